// Modifier keys held down for the editor tests: real key events through the
// window system's queue and the terminal's pump, so the brushes read them
// from the terminal's key state as they do in the game.
#pragma once

#include <SDL.h>

#include <vector>

#include "../../ZUB/core/crTerminalTestEvents.h"
#include "Platform/ptWindow.h"
#include "ZUB/core/crTerminal.h"

namespace EDITTest {

struct Key {
    SDL_Scancode m_Scancode;
    SDL_Keycode m_Keycode;
};

inline constexpr Key kLeftControl {SDL_SCANCODE_LCTRL, SDLK_LCTRL};
inline constexpr Key kLeftShift {SDL_SCANCODE_LSHIFT, SDLK_LSHIFT};
inline constexpr Key kRightShift {SDL_SCANCODE_RSHIFT, SDLK_RSHIFT};
inline constexpr Key kLeftAlt {SDL_SCANCODE_LALT, SDLK_LALT};

// Holds the keys down from construction to destruction. The window
// system's events run without a window (the terminal's targets and state
// stay as the test set them); they stop again afterwards when they were
// not running before, which also forgets the key state.
class HeldKeys {
public:
    explicit HeldKeys(std::vector<Key> keys) : m_Keys(std::move(keys))
    {
        m_bStarted = Platform::GetVideoDriverName().empty();
        m_bRunning = Platform::InitVideo();
        for (const Key& k : m_Keys)
            TerminalTest::PushKey(true, k.m_Scancode, k.m_Keycode);
        ZUB::Terminal::PumpMessages();
    }
    ~HeldKeys()
    {
        for (const Key& k : m_Keys)
            TerminalTest::PushKey(false, k.m_Scancode, k.m_Keycode);
        ZUB::Terminal::PumpMessages();
        if (m_bStarted)
            Platform::QuitVideo();
    }
    HeldKeys(const HeldKeys&) = delete;
    HeldKeys& operator=(const HeldKeys&) = delete;

    bool IsRunning() const { return m_bRunning; }

private:
    std::vector<Key> m_Keys;
    bool m_bStarted = false;
    bool m_bRunning = false;
};

} // namespace EDITTest
