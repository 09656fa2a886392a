// The rendering game backend: what the game loop asks of the renderer,
// carried out with the render device until the engine's frame code exists.
// At start-up it opens the main window when a display exists (an OpenGL
// capable one) and the render device in it, or renders offscreen without a
// display; each frame it checks the device (resetting it when needed),
// clears the main target and presents. Sound, particles and animation are
// left to their own subsystems (nothing here).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "ZAD/reRenderDevice.h"
#include "ZOK/app/appBackend.h"

namespace ZAD {

class CRenderBackend : public ZOK::IGameBackend {
public:
    CRenderBackend();
    ~CRenderBackend() override;

    // The window and the device; false (after the fatal-error line) when
    // the device cannot be made.
    bool Init(const char* szCaption) override;
    void FinishStartup() override {}
    void Shutdown() override;

    bool IsThreaded() override { return false; }
    void WaitForRenderView() override {}
    // Checks the device once per pass of the loop (a reset runs here).
    bool CanRender() override;
    void ApplySettings() override {}
    bool IsScenePreparationBusy() override { return false; }
    bool TestFrameEvent() override { return false; }
    bool IsViewCameraPlaced() override { return true; }
    void RenderOnThread() override {}
    void RenderWorldFrame() override { Frame(); }
    void RenderInterfaceFrame() override { Frame(); }
    void ClearFrameDrawn() override { m_bFrameDrawn = false; }
    bool WasFrameDrawn() override { return m_bFrameDrawn; }
    bool IsSkippingFrame() override { return m_bSkipping; }
    void DropQueuedFrames() override {}
    void UpdateCodeRenderables() override {}
    float GetLastFrameTime() override { return m_fLastFrameTime; }
    void TakeView(const ZOK::CameraFrame&, int) override {}
    void SetWorld(ZOK::Realm*) override {}
    void SyncParticleTime(ZOK::GameSession* pSession) override;
    void ResetParticleTime() override { m_nParticleTime.store(0, std::memory_order_relaxed); }
    void UpdateAnimations() override {}
    void UpdateObjectSounds() override {}
    void StopAllObjectSounds() override {}
    bool UpdateSound(uint32_t) override { return true; }

private:
    void Frame();
    void Pace();

    std::unique_ptr<RenderDevice> m_pDevice;
    bool m_bWindow = false;
    bool m_bChecked = false;
    bool m_bCanRender = true;
    bool m_bFrameDrawn = false;
    bool m_bSkipping = false;
    int m_nSkippedFrames = 0;
    uint32_t m_nLastPresent = 0;
    float m_fLastFrameTime = 0.0f;
    std::atomic<int> m_nParticleTime{0};
};

} // namespace ZAD
