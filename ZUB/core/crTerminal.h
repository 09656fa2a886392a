// The terminal: the program's single main window, its message pump, the
// mouse, button and cursor state, and the ordered list of event receivers.
//
// Window-system events (from Platform/ptWindow.h, over SDL2) are turned
// into the engine's own records: keyboard events (characters, key up/down
// with Windows virtual-key codes, input-method composition) and mouse
// events (move, position, wheel, three buttons with double clicks), plus
// the system events size, activate and deactivate. Each event is offered to
// the targets in registration order until one consumes it (returns 0); a
// capture target, when set, receives every mouse event alone. Keyboard and
// mouse dispatch run under the game lock and then the terminal lock, so a
// target may call into the scripts and the world; targets must not add or
// remove targets from inside a handler.
//
// The key-name table maps the names that key bindings and scripts use
// ("ENTER", "NUMPAD+", "a", ...) to virtual-key codes.
#pragma once

#include "ZUB/core/crPoint.h"

#include <cstdint>
#include <map>
#include <string>

namespace ZUB {
namespace Terminal {

enum KbKind : int32_t {
    kKbChar = 0,
    kKbKeyUp = 1,
    kKbKeyDown = 2,
    kKbCompositionUpdate = 3,
    kKbCompositionStart = 4,
    kKbCompositionEnd = 5,
};

struct KbEvent {
    int32_t m_nKind;
    int32_t m_nVirtualKey; // -1 for characters and composition events
    uint16_t m_nChar;
    uint8_t m_nRepeat;     // 1 when the key was already down
};

enum MouseKind : int32_t {
    kMouseMove = 0,
    kMousePosition = 1,
    kMouseWheel = 2,
    kMouseLButtonDown = 3,
    kMouseLButtonUp = 4,
    kMouseLButtonDblClk = 5,
    kMouseRButtonDown = 6,
    kMouseRButtonUp = 7,
    kMouseRButtonDblClk = 8,
    kMouseMButtonDown = 9,
    kMouseMButtonUp = 10,
    kMouseMButtonDblClk = 11,
};

struct Event {
    int32_t m_nKind;
    int32_t m_nX; // client coordinates
    int32_t m_nY;
    int32_t m_nValue; // wheel delta, 120 per notch, positive away from the user
};

enum SystemKind : int { kSysSize = 0, kSysActivate = 1, kSysDeactivate = 2 };

enum Flags : uint8_t {
    kFullScreen = 1,
    kPlaceTop = 8,
    kPlaceBottom = 16,
    kPlaceLeft = 32,
    kPlaceRight = 64,
    kSecondStyle = 128,
};

// A receiver of terminal events. Each handler returns 0 to consume the
// event, anything else to pass it on; the base versions pass. The
// destructor takes the target out of the list.
class Target {
public:
    virtual ~Target();
    virtual int OnKeyboard(const KbEvent& event);
    virtual int OnMouse(const Event& event);
    virtual int OnSystem(int nKind);
};

// Window ----------------------------------------------------------------

// Creates the main window with a client area of width x height; false when
// a window already exists or it cannot be made. The icon id has no meaning
// here (the window system takes the program's icon from its desktop file).
bool Init(int nIconId, const char* szTitle, int nWidth, int nHeight, uint8_t nFlags);
void Done();
// Places the window again for the current size and style (or covers the
// screen in full screen), then applies the cursor clipping.
void ApplyWindowStyle();
void SetVideoMode(int nWidth, int nHeight, bool bFullScreen, bool bSecondStyle);
void Quit();

// The window system's window (an SDL_Window), null without a window.
void* GetWindowHandle();
bool IsFullScreen();
bool IsActive();
uint8_t GetFlags();
int GetScreenWidth();
int GetScreenHeight();
void GetClientOrigin(int& nX, int& nY);
int GetViewWidth();
int GetViewHeight();
void GetViewOrigin(int& nX, int& nY);

// Places an outer rectangle of w x h in the work area by the placement
// flags; the result is (x, y, x + w, y + h).
void PlaceRect(uint8_t nFlags, int nWorkLeft, int nWorkTop, int nWorkRight, int nWorkBottom, int nWidth, int nHeight,
               int& nLeft, int& nTop, int& nRight, int& nBottom);

// Message pump ------------------------------------------------------------

// Handles every queued window-system event; false when the quit message
// arrived.
bool PumpMessages();
void SetActive(bool bActive);

// Cursor and input state ---------------------------------------------------

void HideCursor();
void ShowCursor();
bool IsCursorHidden();
void SetCursorClipping(bool bOn);
void ApplyCursorClip();
void GetMousePos(int& nX, int& nY);
// The last stored mouse position (no height).
Point GetLastMousePos();
void GetMousePosNormalized(float& fX, float& fY);
void NormalizePos(int nScreenX, int nScreenY, float& fX, float& fY);
void SetMousePosNormalized(float fX, float fY);
void CenterCursor();
void SetMousePos(int nX, int nY);
bool IsLButtonDown();
bool IsRButtonDown();
bool IsMButtonDown();
bool IsKeyDown(int nVirtualKey);
bool IsKeyToggled(int nVirtualKey);

// Display modes --------------------------------------------------------------

// Mode nIndex counted from 1; false when there is none.
bool GetDisplayMode(int nIndex, int& nWidth, int& nHeight, int& nBitsPerPixel, int& nRefreshRate);
// The index from 1 of the first mode equal to the desktop's; 0 when none.
int GetCurrentDisplayMode();

// Targets and dispatch --------------------------------------------------------

void AddTarget(Target* pTarget);
void RemoveTarget(Target* pTarget);
void SetCaptureTarget(Target* pTarget);
int DispatchMouseEvent(int nKind, int nX, int nY, int nValue);
int DispatchKeyboardEvent(int nKind, uint16_t nChar, int nVirtualKey, uint8_t nRepeat);
int DispatchSystemEvent(int nKind);

// Key names -----------------------------------------------------------------------

void InitKeyNames();
// Every name of the code in table order, joined by ","; empty when none.
std::string GetKeyName(int nCode);
// 0 for a null, empty or unknown name; names longer than one character
// are looked up in capitals.
int GetKeyCode(const char* szName);
const std::map<std::string, int>& GetKeyMap();

} // namespace Terminal
} // namespace ZUB
