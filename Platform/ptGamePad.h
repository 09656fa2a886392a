// Game pads: a source of up to four pad states in the layout of the
// original's pad library (packet number, button bits, two trigger bytes,
// four signed stick axes with up and right positive), and their rumble
// motors. The real source stands on SDL's game-controller API; tests hand
// the poller a source of their own.
#pragma once

#include <cstdint>

namespace Platform {

struct PadState {
    uint32_t m_nPacket;
    uint16_t m_nButtons;
    uint8_t m_nLeftTrigger;
    uint8_t m_nRightTrigger;
    int16_t m_nLeftX;
    int16_t m_nLeftY;
    int16_t m_nRightX;
    int16_t m_nRightY;
};

// Button bits.
enum : uint16_t {
    kPadDPadUp = 0x0001,
    kPadDPadDown = 0x0002,
    kPadDPadLeft = 0x0004,
    kPadDPadRight = 0x0008,
    kPadStart = 0x0010,
    kPadBack = 0x0020,
    kPadLeftThumb = 0x0040,
    kPadRightThumb = 0x0080,
    kPadLeftShoulder = 0x0100,
    kPadRightShoulder = 0x0200,
    kPadA = 0x1000,
    kPadB = 0x2000,
    kPadX = 0x4000,
    kPadY = 0x8000,
};

class IPadSource {
public:
    virtual ~IPadSource() = default;
    // Makes the pads readable; false when no pad system is available.
    virtual bool Open() = 0;
    virtual void Close() = 0;
    // The state of pad 0..3; false when no pad is connected there. The
    // packet number changes whenever the state does. Called from the
    // polling thread.
    virtual bool GetState(int nPad, PadState& state) = 0;
    // Motor speeds 0..65535; they stay until changed.
    virtual void SetVibration(int nPad, uint16_t nLeft, uint16_t nRight) = 0;
};

// The source over SDL's game controllers (pads fill slots in the order they
// are found; a pad that goes away frees its slot).
IPadSource* CreateSdlPadSource();

} // namespace Platform
