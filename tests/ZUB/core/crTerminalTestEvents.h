// Synthetic window-system events for the terminal tests: each call puts one
// SDL event on the queue that the terminal's message pump reads.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <cstring>

namespace TerminalTest {

// The zero fill means that fields not set here, such as the window ID, reach the queue as 0.
// SDL_PushEvent copies the event, so the local one may go out of scope.
inline void PushKey(bool bDown, SDL_Scancode sc, SDL_Keycode sym, bool bRepeat = false, uint16_t mod = 0)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = bDown ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = bDown ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = bRepeat ? 1 : 0;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
}

// The type picks the union member: SDL_TEXTINPUT fills the text event, and any other type is
// written as an editing event with start and length 0.
inline void PushText(Uint32 type, const char* szText)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = type;
    // Copying one byte less than the array keeps the last zero from the memset as terminator, so
    // longer text is cut.
    if (type == SDL_TEXTINPUT)
        std::strncpy(e.text.text, szText, sizeof e.text.text - 1);
    else
        std::strncpy(e.edit.text, szText, sizeof e.edit.text - 1);
    SDL_PushEvent(&e);
}

inline void PushButton(bool bDown, Uint8 button, Uint8 clicks, int x, int y)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = bDown ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = button;
    e.button.clicks = clicks;
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
}

inline void PushMotion(int x, int y)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    SDL_PushEvent(&e);
}

// Here y is the scroll amount, while x0 and y0 are the pointer position. Horizontal scroll stays
// 0.
inline void PushWheel(int y, int x0, int y0)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = y;
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    e.wheel.mouseX = x0;
    e.wheel.mouseY = y0;
    SDL_PushEvent(&e);
}

// The argument is the SDL_WINDOWEVENT_ subtype; data1 and data2 stay 0.
inline void PushWindow(Uint8 event)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_WINDOWEVENT;
    e.window.event = event;
    SDL_PushEvent(&e);
}

} // namespace TerminalTest
