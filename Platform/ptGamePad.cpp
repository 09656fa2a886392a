/*
 * Reads up to four game controllers through SDL and presents them as numbered pads. Open starts
 * SDL's controller subsystem, GetState fills the slots and converts the readings, and Close
 * releases everything. One mutex guards the slots in each public call, and the private Refresh
 * relies on its caller holding it.
 */
#include "Platform/ptGamePad.h"

#include "Platform/ptSdl.h"


#include <cstring>
#include <mutex>

namespace Platform {

namespace {

constexpr int kPads = 4;

class CSdlPadSource : public IPadSource {
public:
    ~CSdlPadSource() override { Close(); }

    bool Open() override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_bOpen)
            return true;
        // A failed start leaves the flag false, so a later Open tries again.
        m_bOpen = Sdl().m_bLoaded && Sdl().SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
        return m_bOpen;
    }

    void Close() override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (!m_bOpen)
            return;
        // Controllers are closed before the subsystem that serves them is shut down.
        for (Slot& s : m_Slots) {
            if (s.m_pController)
                Sdl().SDL_GameControllerClose(s.m_pController);
            s = Slot();
        }
        Sdl().SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
        m_bOpen = false;
    }

    bool GetState(int nPad, PadState& state) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (!m_bOpen || nPad < 0 || nPad >= kPads)
            return false;
        // Only a query for pad 0 updates SDL and looks for changed hardware, so a polling round
        // should begin with pad 0; the other pads report what that update left.
        if (nPad == 0)
            Refresh();
        Slot& s = m_Slots[nPad];
        if (!s.m_pController)
            return false;
        SDL_GameController* c = s.m_pController;
        PadState now = {};
        static const struct {
            SDL_GameControllerButton m_Button;
            uint16_t m_nBit;
        } kButtons[] = {
            {SDL_CONTROLLER_BUTTON_DPAD_UP, kPadDPadUp},       {SDL_CONTROLLER_BUTTON_DPAD_DOWN, kPadDPadDown},
            {SDL_CONTROLLER_BUTTON_DPAD_LEFT, kPadDPadLeft},   {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, kPadDPadRight},
            {SDL_CONTROLLER_BUTTON_START, kPadStart},          {SDL_CONTROLLER_BUTTON_BACK, kPadBack},
            {SDL_CONTROLLER_BUTTON_LEFTSTICK, kPadLeftThumb},  {SDL_CONTROLLER_BUTTON_RIGHTSTICK, kPadRightThumb},
            {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, kPadLeftShoulder},
            {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, kPadRightShoulder},
            {SDL_CONTROLLER_BUTTON_A, kPadA},                  {SDL_CONTROLLER_BUTTON_B, kPadB},
            {SDL_CONTROLLER_BUTTON_X, kPadX},                  {SDL_CONTROLLER_BUTTON_Y, kPadY},
        };
        for (const auto& b : kButtons)
            if (Sdl().SDL_GameControllerGetButton(c, b.m_Button))
                now.m_nButtons |= b.m_nBit;
        now.m_nLeftTrigger = Trigger(Sdl().SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
        now.m_nRightTrigger = Trigger(Sdl().SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
        now.m_nLeftX = Sdl().SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
        now.m_nLeftY = Flip(Sdl().SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY));
        now.m_nRightX = Sdl().SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX);
        now.m_nRightY = Flip(Sdl().SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY));
        // The packet number counts changes, as the original's does.
        now.m_nPacket = s.m_Last.m_nPacket;
        // Compares everything from m_nButtons on, which needs m_nPacket to lie in front of it. The
        // first reading of a slot counts as a change even if nothing is pressed, so its packet
        // number starts at 1.
        if (std::memcmp(&now.m_nButtons, &s.m_Last.m_nButtons, sizeof now - sizeof now.m_nPacket) != 0 || !s.m_bSeen)
            ++now.m_nPacket;
        s.m_Last = now;
        s.m_bSeen = true;
        state = now;
        return true;
    }

    void SetVibration(int nPad, uint16_t nLeft, uint16_t nRight) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (!m_bOpen || nPad < 0 || nPad >= kPads || !m_Slots[nPad].m_pController)
            return;
        // The last argument is the duration in milliseconds, so rumble fades out after about 65
        // seconds unless it is set again.
        Sdl().SDL_GameControllerRumble(m_Slots[nPad].m_pController, nLeft, nRight, 0xFFFF);
    }

private:
    struct Slot {
        // Null marks the slot as free.
        SDL_GameController* m_pController = nullptr;
        SDL_JoystickID m_nId = -1;
        PadState m_Last = {};
        bool m_bSeen = false;
    };

    // Scales 0..32767 to 0..255, rounding down: 16384 gives 127 and 32767 gives 255.
    static uint8_t Trigger(int16_t v) { return static_cast<uint8_t>(v <= 0 ? 0 : v * 255 / 32767); }
    // SDL's vertical axis grows downwards, so the sign is turned to make up positive. -32768 has
    // no positive counterpart in 16 bits and becomes 32767.
    static int16_t Flip(int16_t v) { return static_cast<int16_t>(v == -32768 ? 32767 : -v); }

    // Drops pads that went away and gives new ones free slots.
    void Refresh()
    {
        Sdl().SDL_GameControllerUpdate();
        // Detached pads are dropped first, so that their slots can be taken by new ones in the
        // same pass.
        for (Slot& s : m_Slots) {
            if (s.m_pController && !Sdl().SDL_GameControllerGetAttached(s.m_pController)) {
                Sdl().SDL_GameControllerClose(s.m_pController);
                s = Slot();
            }
        }
        int count = Sdl().SDL_NumJoysticks();
        for (int i = 0; i < count; ++i) {
            if (!Sdl().SDL_IsGameController(i))
                continue;
            // The index i can shift as devices come and go; the instance id stays with a connected
            // device and shows whether it already has a slot.
            SDL_JoystickID id = Sdl().SDL_JoystickGetDeviceInstanceID(i);
            bool known = false;
            for (const Slot& s : m_Slots)
                known = known || (s.m_pController && s.m_nId == id);
            if (known)
                continue;
            for (Slot& s : m_Slots) {
                if (s.m_pController)
                    continue;
                // A failed open leaves the pointer null, so the slot stays free and the next
                // refresh tries again. With all four slots taken, further controllers are ignored.
                s.m_pController = Sdl().SDL_GameControllerOpen(i);
                s.m_nId = id;
                break;
            }
        }
    }

    std::mutex m_Mutex;
    bool m_bOpen = false;
    Slot m_Slots[kPads];
};

} // namespace

// The caller owns the returned object and must call Open before GetState can succeed.
IPadSource* CreateSdlPadSource()
{
    return new CSdlPadSource;
}

} // namespace Platform
