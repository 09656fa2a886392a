// A pad source the game-pad tests drive, and helpers around it.
#pragma once

#include "Platform/ptGamePad.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

namespace XInputTest {

// A pad source the test drives: pad 0 connected, the others absent.
class FakePads : public Platform::IPadSource {
public:
    explicit FakePads(bool bAvailable = true) : m_bAvailable(bAvailable) {}
    bool Open() override { return m_bAvailable; }
    void Close() override {}
    bool GetState(int nPad, Platform::PadState& state) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (nPad != 0)
            return false;
        state = m_State;
        return true;
    }
    void SetVibration(int nPad, uint16_t nLeft, uint16_t nRight) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        ++m_nVibrations;
        m_nLeft = nLeft;
        m_nRight = nRight;
    }
    void Push(const Platform::PadState& s)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_State = s;
        m_State.m_nPacket = ++m_nPacket;
    }
    int Vibrations()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_nVibrations;
    }

    bool m_bAvailable;
    std::mutex m_Mutex;
    Platform::PadState m_State = {};
    uint32_t m_nPacket = 0;
    int m_nVibrations = 0;
    uint16_t m_nLeft = 0, m_nRight = 0;
};

// Waits until the poller's live state satisfies the test; the minute's bound
// only stops a poller that never gets there, however slow a loaded machine.
inline bool WaitFor(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline Platform::PadState Pad(uint16_t buttons, uint8_t lt, int16_t lx, int16_t ly, int16_t rx = 0, int16_t ry = 0)
{
    Platform::PadState s = {};
    s.m_nButtons = buttons;
    s.m_nLeftTrigger = lt;
    s.m_nLeftX = lx;
    s.m_nLeftY = ly;
    s.m_nRightX = rx;
    s.m_nRightY = ry;
    return s;
}

} // namespace XInputTest
