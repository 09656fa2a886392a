/*
 * Supplies a game backend that renders nothing and hands out whichever backend is installed. World
 * and interface frames both end in Present, which paces the caller and raises two separate flags.
 * The plain flag answers whether a frame was drawn until the loop clears it, while the atomic one
 * is consumed by the first test that sees it. Callers of the accessor get the static headless
 * instance while no other backend is set, so they need no null check.
 */
#include "ZOK/app/appBackend.h"

#include <time.h>

#include <atomic>
#include <cstdint>

#include "Platform/ptWindow.h"
#include "ZOK/sound/sndGame.h"
#include "ZOK/world/geSession.h"
#include "ZUB/core/crDebug.h"
#include "ZUB/core/crSystem.h"
#include "ZUB/core/crTerminal.h"

namespace ZOK {

namespace {

ZUB::DebugCategory g_dcBackend(5, "render");

// Draws nothing; the sound steps go to the game's sound (sndGame.h).
class CHeadlessBackend : public IGameBackend {
public:
    bool Init(const char* szCaption) override
    {
        // The driver name stays empty when video initialisation fails, so the single test below
        // covers that failure as well as drivers that show nothing.
        const std::string driver = Platform::InitVideo() ? Platform::GetVideoDriverName() : std::string();
        if (driver.empty() || driver == "offscreen" || driver == "dummy") {
            ZUB_LOG_INFO(g_dcBackend, "no display: running headless");
            return true;
        }
        m_bWindow = ZUB::Terminal::Init(0, szCaption, 1024, 768, 0);
        // A missing window is logged but does not fail Init. Start-up goes on, and m_bWindow stays
        // false so that Shutdown skips Terminal::Done.
        if (!m_bWindow)
            ZUB_LOG_ERROR(g_dcBackend, "the main window could not be created");
        return true;
    }
    void FinishStartup() override {}
    void Shutdown() override
    {
        if (m_bWindow)
            ZUB::Terminal::Done();
        // Clearing the flag makes a second Shutdown do nothing.
        m_bWindow = false;
    }
    bool IsThreaded() override { return false; }
    void WaitForRenderView() override {}
    bool CanRender() override { return true; }
    void ApplySettings() override {}
    bool IsScenePreparationBusy() override { return false; }
    // A frame presented since the last test (the object sounds follow it).
    bool TestFrameEvent() override { return m_bFramePresented.exchange(false); }
    bool IsViewCameraPlaced() override { return true; }
    void RenderOnThread() override {}
    void RenderWorldFrame() override { Present(); }
    void RenderInterfaceFrame() override { Present(); }
    void ClearFrameDrawn() override { m_bFrameDrawn = false; }
    bool WasFrameDrawn() override { return m_bFrameDrawn; }
    bool IsSkippingFrame() override { return false; }
    void DropQueuedFrames() override {}
    void UpdateCodeRenderables() override {}
    float GetLastFrameTime() override { return 0.0f; }
    void TakeView(const CameraFrame&, int) override {}
    void SetWorld(Realm*) override {}
    void SyncParticleTime(GameSession* pSession) override
    {
        // Without a session the last particle time stays as it is; only ResetParticleTime sets it
        // back to 0.
        if (!pSession)
            return;
        const int nTime = pSession->GetVisualTime();
        if (nTime != m_nParticleTime.load(std::memory_order_relaxed))
            m_nParticleTime.store(nTime, std::memory_order_relaxed);
    }
    void ResetParticleTime() override { m_nParticleTime.store(0, std::memory_order_relaxed); }
    void UpdateAnimations() override {}
    void UpdateObjectSounds() override { UpdateGameObjectSounds(); }
    void StopAllObjectSounds() override { StopAllGameObjectSounds(); }
    bool UpdateSound(uint32_t nRealTime) override { return UpdateGameSoundSystem(nRealTime); }

private:
    // Nothing is drawn, so frames are paced like a 60 Hz display's instead
    // of letting the loops that render spin on a processor.
    void Present()
    {
        constexpr uint32_t kFrameMs = 16;
        // Unsigned subtraction stays right when the tick count wraps: a last value of 0xFFFFFFFA
        // and a current one of 4 give 10 ms, so the wait is 6 ms.
        const uint32_t nElapsed = ZUB::GetTickCount() - m_nLastPresent;
        if (nElapsed < kFrameMs) {
            const uint32_t nWait = kFrameMs - nElapsed;
            // nWait lies between 1 and 16, so the nanosecond part is at most 16,000,000, well
            // below the full second nanosleep refuses.
            timespec ts{0, static_cast<long>(nWait) * 1000000L};
            nanosleep(&ts, nullptr);
        }
        // The clock is read again after the sleep, so the next interval counts from the end of
        // this wait.
        m_nLastPresent = ZUB::GetTickCount();
        m_bFrameDrawn = true;
        m_bFramePresented.store(true);
    }

    uint32_t m_nLastPresent = 0;
    bool m_bWindow = false;
    bool m_bFrameDrawn = false;
    std::atomic<int> m_nParticleTime{0};
    // Atomic because the thread that presents and the thread that tests differ. Several frames
    // presented between two tests count as one event.
    std::atomic<bool> m_bFramePresented{false};
};

CHeadlessBackend s_Headless;
IGameBackend* s_pBackend = nullptr;

} // namespace

IGameBackend* GetGameBackend() { return s_pBackend ? s_pBackend : &s_Headless; }

void SetGameBackend(IGameBackend* pBackend) { s_pBackend = pBackend; }

} // namespace ZOK
