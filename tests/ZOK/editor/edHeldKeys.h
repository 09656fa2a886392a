// Modifier keys held down for a scope, as the platform's key state sees
// them after the key events were read: the brushes ask the key state, not
// the events.
#pragma once

#include <SDL.h>

#include <utility>
#include <vector>

#include "Platform/ptWindow.h"
#include "tests/ZUB/core/crTerminalTestEvents.h"

namespace EDITTest {

enum class Mod { Shift, Ctrl, Alt };

class HeldKeys {
public:
    // False when no video driver can be started (no key events then).
    static bool Available() { return Platform::InitVideo(); }
    explicit HeldKeys(std::vector<Mod> keys) : m_Keys(std::move(keys)) { Send(true); }
    ~HeldKeys() { Send(false); }
    HeldKeys(const HeldKeys&) = delete;
    HeldKeys& operator=(const HeldKeys&) = delete;

private:
    void Send(bool bDown)
    {
        for (Mod m : m_Keys) {
            const SDL_Scancode sc = m == Mod::Shift ? SDL_SCANCODE_LSHIFT
                                    : m == Mod::Ctrl ? SDL_SCANCODE_LCTRL
                                                     : SDL_SCANCODE_LALT;
            TerminalTest::PushKey(bDown, sc, SDL_GetKeyFromScancode(sc));
        }
        std::vector<Platform::WindowEvent> events;
        Platform::PollEvents(events);
    }
    std::vector<Mod> m_Keys;
};

} // namespace EDITTest
