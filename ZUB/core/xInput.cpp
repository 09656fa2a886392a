/*
 * Polls game pads on a worker thread and hands the game one settled record per pad and frame.
 * Start opens the source and launches PollLoop, which has PollPad filter each changed sample and
 * merge it into a live and an accumulated record. Update, called by the game, copies one of the
 * two into the latched record behind the plain getters, while the Live getters read the newest
 * sample. A per-pad flag, changed under PadLock, tells PollPad when the accumulation has been
 * consumed and must start afresh.
 */
#include "ZUB/core/xInput.h"

#include "ZUB/core/crDebug.h"
#include "ZUB/core/crIni.h"

#include "Platform/ptSync.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

namespace ZUB {

namespace {

constexpr int kPads = 4;
constexpr uint8_t kTriggerThreshold = 30;
constexpr int kLeftDeadZone = 7849;
constexpr int kRightDeadZone = 8689;
constexpr int kPollPeriodMs = 16;

// Guards the accumulated records and the latched flags between the polling
// thread and Update.
Platform::CriticalSection& PadLock()
{
    // One lock serves all pads and all CXInput objects.
    static Platform::CriticalSection s_Lock;
    return s_Lock;
}

int16_t DeadZone(int16_t v, int nZone)
{
    // Both bounds are exclusive and nothing is rescaled: with zone 7849, 7848 becomes 0 while 7849
    // passes unchanged.
    return (v > -nZone && v < nZone) ? 0 : v;
}

int64_t Length2(int16_t x, int16_t y)
{
    // Widened first because a full diagonal of (-32768, -32768) gives 2147483648, one more than a
    // 32-bit int holds.
    return static_cast<int64_t>(x) * x + static_cast<int64_t>(y) * y;
}

class CXInput : public IXInput, public CRefCounted {
public:
    CXInput(IIni* pConfig, Platform::IPadSource* pSource)
        : m_pConfig(pConfig), m_pSource(pSource ? pSource : Platform::CreateSdlPadSource())
    {
        std::memset(m_Live, 0, sizeof m_Live);
        std::memset(m_Latched, 0, sizeof m_Latched);
        std::memset(m_Accum, 0, sizeof m_Accum);
        std::memset(m_bLatched, 0, sizeof m_bLatched);
    }
    ~CXInput() override { Stop(); }

    int Start() override
    {
        if (m_bLoaded)
            return 1;
        if (!m_pSource->Open())
            return 0;
        // Set before the thread exists, since PollLoop reads it through GetPadCount.
        m_bLoaded = true;
        m_bStop = false;
        m_Thread = std::thread([this] { PollLoop(); });
        return 1;
    }

    void Stop() override
    {
        if (m_Thread.joinable()) {
            m_bStop = true;
            // Cuts the poll wait short; the flag is set first so the woken loop sees it and exits.
            m_Wake.Set();
            ZUB_LOG_INFO(g_dcDebug, "Waiting for the XBox 360 Controller refresh thread to end...");
            m_Thread.join();
            m_bStop = false;
            ZUB_LOG_INFO(g_dcDebug, "XBox 360 Controller refresh thread closed!");
        }
        if (m_bLoaded) {
            // Closed only after the join, because PollPad uses the source until the thread ends.
            m_pSource->Close();
            m_bLoaded = false;
        }
    }

    int GetPadCount() override { return m_bLoaded ? kPads : 0; }

    bool IsConnected(int nPad) override
    {
        if (!Valid(nPad))
            return false;
        Platform::PadState s;
        return m_pSource->GetState(nPad, s);
    }

    void SetVibration(int nPad, uint16_t nLeft, uint16_t nRight) override
    {
        if (!Valid(nPad))
            return;
        if (m_pConfig && m_pConfig->GetInt("Game", "NoVibration") != 0)
            return;
        m_pSource->SetVibration(nPad, nLeft, nRight);
    }

    void Update(int nPad) override
    {
        if (!Valid(nPad))
            return;
        Platform::CSLock lock(PadLock());
        // If no new packet came since the last Update, the accumulation is stale and the live
        // state is taken instead. That is how a release shows: press and release between two
        // frames latch as pressed once, then the next Update copies the released live state.
        m_Latched[nPad] = m_bLatched[nPad] ? m_Live[nPad] : m_Accum[nPad];
        m_bLatched[nPad] = 1;
    }

    bool IsButtonPressedLive(int nPad, uint16_t nMask) override
    {
        const PadState* s = GetStateLive(nPad);
        return s && (s->m_nButtons & nMask) != 0;
    }
    bool IsButtonPressed(int nPad, uint16_t nMask) override
    {
        const PadState* s = GetState(nPad);
        return s && (s->m_nButtons & nMask) != 0;
    }
    int GetLeftTriggerLive(int nPad) override { return Get(GetStateLive(nPad), &PadState::m_nLeftTrigger); }
    int GetLeftTrigger(int nPad) override { return Get(GetState(nPad), &PadState::m_nLeftTrigger); }
    int GetRightTriggerLive(int nPad) override { return Get(GetStateLive(nPad), &PadState::m_nRightTrigger); }
    int GetRightTrigger(int nPad) override { return Get(GetState(nPad), &PadState::m_nRightTrigger); }
    Point GetLeftStickLive(int nPad) override { return Stick(GetStateLive(nPad), true); }
    Point GetLeftStick(int nPad) override { return Stick(GetState(nPad), true); }
    Point GetRightStickLive(int nPad) override { return Stick(GetStateLive(nPad), false); }
    Point GetRightStick(int nPad) override { return Stick(GetState(nPad), false); }

    const PadState* GetState(int nPad) override { return Valid(nPad) ? &m_Latched[nPad] : nullptr; }
    const PadState* GetStateLive(int nPad) override { return Valid(nPad) ? &m_Live[nPad] : nullptr; }

private:
    // The count is 0 while the source is closed, so this one test also keeps callers away from a
    // closed source.
    bool Valid(int nPad) { return nPad >= 0 && nPad < GetPadCount(); }

    static int Get(const PadState* s, uint8_t PadState::*field) { return s ? s->*field : 0; }

    static Point Stick(const PadState* s, bool bLeft)
    {
        if (!s)
            return Point(0, 0);
        return bLeft ? Point(s->m_nLeftX, s->m_nLeftY) : Point(s->m_nRightX, s->m_nRightY);
    }

    void PollLoop()
    {
        while (!m_bStop) {
            for (int pad = 0; pad < GetPadCount(); ++pad)
                PollPad(pad);
            m_Wake.Wait(kPollPeriodMs);
        }
    }

    void PollPad(int nPad)
    {
        PadState now;
        if (!m_pSource->GetState(nPad, now))
            return;
        // An unchanged packet number means no new input, so the latched flag stays set and Update
        // keeps using the live state.
        if (now.m_nPacket == m_Accum[nPad].m_nPacket)
            return;
        Platform::CSLock lock(PadLock());
        // The reset waits for the next new packet rather than happening in Update, so the old
        // packet number survives for the comparison above.
        if (m_bLatched[nPad]) {
            std::memset(&m_Accum[nPad], 0, sizeof m_Accum[nPad]);
            m_bLatched[nPad] = 0;
        }
        if (now.m_nLeftTrigger < kTriggerThreshold)
            now.m_nLeftTrigger = 0;
        if (now.m_nRightTrigger < kTriggerThreshold)
            now.m_nRightTrigger = 0;
        now.m_nLeftX = DeadZone(now.m_nLeftX, kLeftDeadZone);
        now.m_nLeftY = DeadZone(now.m_nLeftY, kLeftDeadZone);
        now.m_nRightX = DeadZone(now.m_nRightX, kRightDeadZone);
        now.m_nRightY = DeadZone(now.m_nRightY, kRightDeadZone);
        m_Live[nPad] = now;
        PadState& acc = m_Accum[nPad];
        acc.m_nPacket = now.m_nPacket;
        acc.m_nButtons |= now.m_nButtons;
        if (now.m_nLeftTrigger > acc.m_nLeftTrigger)
            acc.m_nLeftTrigger = now.m_nLeftTrigger;
        if (now.m_nRightTrigger > acc.m_nRightTrigger)
            acc.m_nRightTrigger = now.m_nRightTrigger;
        // Both axes are replaced together so the result is a position the stick really had:
        // (10000, 0) followed by (0, 20000) gives (0, 20000), not (10000, 20000). On equal length
        // the earlier one stays.
        if (Length2(now.m_nLeftX, now.m_nLeftY) > Length2(acc.m_nLeftX, acc.m_nLeftY)) {
            acc.m_nLeftX = now.m_nLeftX;
            acc.m_nLeftY = now.m_nLeftY;
        }
        if (Length2(now.m_nRightX, now.m_nRightY) > Length2(acc.m_nRightX, acc.m_nRightY)) {
            acc.m_nRightX = now.m_nRightX;
            acc.m_nRightY = now.m_nRightY;
        }
    }

    RCPtr<IIni> m_pConfig;
    std::unique_ptr<Platform::IPadSource> m_pSource;
    PadState m_Live[kPads];
    PadState m_Latched[kPads];
    PadState m_Accum[kPads];
    // 1 once Update has consumed the pad's accumulation, 0 while it holds unread input.
    uint8_t m_bLatched[kPads];
    std::thread m_Thread;
    std::atomic<bool> m_bStop{false};
    Platform::Event m_Wake;
    bool m_bLoaded = false;
};

} // namespace

void CreateXInput(RCPtr<IXInput>& out, IIni* pConfig, Platform::IPadSource* pSource)
{
    out = RCPtr<IXInput>(new CXInput(pConfig, pSource));
}

} // namespace ZUB
