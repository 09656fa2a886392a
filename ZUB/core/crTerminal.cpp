/*
 * Runs the program's single window and turns window-system events into calls on registered
 * targets. PumpMessages polls the queue, HandleEvent first updates the shared State and then
 * dispatches, and the targets are asked in the order they were added until one returns 0. Window
 * size, flags, cursor wishes, buttons and the key map sit in that one State, which the small
 * getters read back. Changing the mode takes two steps: SetVideoMode records size and flags and
 * tells the targets, and ApplyWindowStyle moves the real window. Key names and codes are
 * translated through a map built on demand.
 */
#include "ZUB/core/crTerminal.h"

#include "ZUB/core/crDebug.h"
#include "ZUB/core/crSystem.h"

#include "Platform/ptSync.h"
#include "Platform/ptWindow.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace ZUB {
namespace Terminal {

namespace {

// The largest int stands for a mouse position without a height; it is stored at start, on a mouse
// move and on deactivation.
constexpr int kNoHeight = 2147483647;

struct State {
    Platform::Window m_Window;
    std::string m_ClassName;
    uint8_t m_nFlags = 0;
    // Client area size without borders. It keeps the requested size in full screen too, where
    // GetViewWidth and GetViewHeight answer with the screen size instead.
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nScreenWidth = 0;
    int m_nScreenHeight = 0;
    // Screen position of the client area's top left corner; NormalizePos subtracts it from screen
    // coordinates.
    int m_nOriginX = 0;
    int m_nOriginY = 0;
    bool m_bActive = false;
    // True while SetActive is telling the targets, so that a nested call from a handler is
    // ignored.
    bool m_bActivating = false;
    // One bit per held button, shifted by the event's button number: 1 left, 2 right, 4 middle.
    uint8_t m_nButtons = 0;
    int m_nMouseX = 0;
    int m_nMouseY = 0;
    int m_nMouseZ = kNoHeight;
    bool m_bCursorHidden = false;
    // What the platform was last told. PumpMessages compares it with the wish in m_bCursorHidden
    // and makes the call when the two differ.
    bool m_bCursorHiddenApplied = false;
    bool m_bClipCursor = false;
    // Not owned. The order of the list is the order in which targets are offered events.
    std::vector<Target*> m_Targets;
    Target* m_pCapture = nullptr;
    std::map<std::string, int> m_KeyMap;
};

// A function-local static is built on first use, so targets created during static initialisation
// can already register themselves.
State& S()
{
    static State s_State;
    return s_State;
}

// Guards the target list and the capture pointer. Where the game lock is needed too, the game lock
// is taken first.
Platform::CriticalSection& TerminalLock()
{
    static Platform::CriticalSection s_Lock;
    return s_Lock;
}

// On failure the previous size stays, which is 0 by 0 during Init because Init clears it
// beforehand.
void ReadScreenSize()
{
    int w = 0, h = 0;
    if (Platform::GetDesktopSize(w, h)) {
        S().m_nScreenWidth = w;
        S().m_nScreenHeight = h;
    }
}

// The outer rectangle for the current size, placed by the flags.
void PlaceWindow(int& nLeft, int& nTop, int& nRight, int& nBottom)
{
    // Borders are added before placing so that the whole frame fits the work area. With borders of
    // 8 left, 8 right, 30 top and 8 bottom, an 800 by 600 client area is placed as 816 by 638.
    State& s = S();
    int bl = 0, bt = 0, br = 0, bb = 0;
    s.m_Window.GetBorders(bl, bt, br, bb);
    int outerW = s.m_nWidth + bl + br;
    int outerH = s.m_nHeight + bt + bb;
    int wx = 0, wy = 0, ww = 0, wh = 0;
    if (!Platform::GetWorkArea(wx, wy, ww, wh)) {
        wx = wy = 0;
        ww = s.m_nScreenWidth;
        wh = s.m_nScreenHeight;
    }
    PlaceRect(s.m_nFlags, wx, wy, wx + ww, wy + wh, outerW, outerH, nLeft, nTop, nRight, nBottom);
    // Left and top move from the frame's corner to the client area's corner, the point the callers
    // hand to the window. Right and bottom stay at the frame's outer edges.
    nLeft += bl;
    nTop += bt;
}

void BuildKeyMap(std::map<std::string, int>& map)
{
    // Both cases of a letter map to the upper-case code, so "a" and "A" give 65. GetKeyCode relies
    // on this, since it does not fold single characters.
    for (int c = 'A'; c <= 'Z'; ++c) {
        map[std::string(1, static_cast<char>(c))] = c;
        map[std::string(1, static_cast<char>(c - 'A' + 'a'))] = c;
    }
    for (int d = 0; d <= 9; ++d) {
        map[std::string(1, static_cast<char>('0' + d))] = 48 + d;
        map[std::string("NUMPAD").append(std::to_string(d))] = 96 + d;
    }
    // F1 becomes 112 and F24 becomes 135.
    for (int f = 1; f <= 24; ++f)
        map[std::string(1, 'F').append(std::to_string(f))] = 111 + f;
    // Up to four names per code; unused slots are null and are skipped when the map is filled.
    // Names longer than one character must be upper case, or GetKeyCode, which upper-cases its
    // input, would never find them.
    static const struct {
        int m_nCode;
        const char* m_szNames[4];
    } kNames[] = {
        {1, {"LBUTTON"}},
        {2, {"RBUTTON"}},
        {3, {"CONTROLBREAK"}},
        {4, {"MBUTTON"}},
        {8, {"BACKSPACE"}},
        {9, {"TAB"}},
        {12, {"CLEAR"}},
        {13, {"RETURN", "ENTER"}},
        {16, {"SHIFT"}},
        {17, {"CONTROL"}},
        {18, {"ALT"}},
        {19, {"PAUSE"}},
        {20, {"CAPITAL", "CAPSLOCK"}},
        {27, {"ESC"}},
        {32, {"SPACE", " "}},
        {33, {"PAGEUP"}},
        {34, {"PAGEDOWN"}},
        {35, {"END"}},
        {36, {"HOME"}},
        {37, {"LEFT"}},
        {38, {"UP"}},
        {39, {"RIGHT"}},
        {40, {"DOWN"}},
        {41, {"SELECT"}},
        {43, {"EXECUTE"}},
        {44, {"SNAPSHOT"}},
        {45, {"INSERT"}},
        {46, {"DELETE"}},
        {47, {"HELP"}},
        {106, {"NUMPAD*", "MULTIPLY"}},
        {107, {"NUMPAD+", "ADD"}},
        {108, {"NUMPADENTER", "SEPARATOR"}},
        {109, {"NUMPAD-", "SUBTRACT"}},
        {110, {"NUMPAD.", "DECIMAL"}},
        {111, {"NUMPAD/", "DIVIDE"}},
        {144, {"NUMLOCK"}},
        {145, {"SCROLL"}},
        {160, {"LSHIFT"}},
        {161, {"RSHIFT"}},
        {162, {"LCTRL", "LCONTROL"}},
        {163, {"RCTRL", "RCONTROL"}},
        {164, {"LALT"}},
        {165, {"RALT"}},
        {186, {"SEMICOLON", ":", ";"}},
        {187, {"EQUALS", "PLUS", "+", "="}},
        {188, {"COMMA", "<", ","}},
        {189, {"MINUS", "_", "-"}},
        {190, {"DOT", ">", "."}},
        {191, {"SLASH", "?", "/"}},
        {192, {"TILDE", "~"}},
        {219, {"OPENSQ", "{", "["}},
        {220, {"BACKSLASH", "|", "\\"}},
        {221, {"CLOSESQ", "}", "]"}},
        {222, {"QUOTE", "\"", "'"}},
    };
    for (const auto& entry : kNames)
        for (const char* name : entry.m_szNames)
            if (name)
                map[name] = entry.m_nCode;
}

// The mouse kinds must run in threes per button, in the order down, up, double click. A double
// click of button 1 gives kMouseLButtonDown + 3 + 2.
int MouseKindOf(const Platform::WindowEvent& e)
{
    int step = e.m_Kind == Platform::WindowEvent::kMouseDown ? 0 : e.m_Kind == Platform::WindowEvent::kMouseUp ? 1 : 2;
    return kMouseLButtonDown + e.m_nButton * 3 + step;
}

// One translated window-system event; false for the quit message.
bool HandleEvent(const Platform::WindowEvent& e, bool& bMoved)
{
    State& s = S();
    using WE = Platform::WindowEvent;
    switch (e.m_Kind) {
    case WE::kQuit:
        return false;
    case WE::kClose:
        Quit();
        break;
    case WE::kMoved:
        // The cast keeps the low 16 bits as a signed number, so 65530 is read as -6, a window
        // partly left of or above the screen.
        s.m_nOriginX = static_cast<int16_t>(e.m_nX);
        s.m_nOriginY = static_cast<int16_t>(e.m_nY);
        break;
    case WE::kResized:
        // A size of 0 by 0 is ignored, so the last real size survives and the targets are not
        // told.
        if (e.m_nX != 0 || e.m_nY != 0) {
            s.m_nWidth = e.m_nX;
            s.m_nHeight = e.m_nY;
            // The height is cut where the client area would pass the bottom of the screen: origin
            // 100, height 1000 and screen height 1080 leave 980. Without a known screen height
            // there is nothing to cut against.
            if (s.m_nScreenHeight > 0 && s.m_nOriginY + s.m_nHeight > s.m_nScreenHeight)
                s.m_nHeight = s.m_nScreenHeight - s.m_nOriginY;
            // Sent after the size is stored, so that targets asking for it in OnSystem get the new
            // one.
            DispatchSystemEvent(kSysSize);
        }
        break;
    case WE::kActivated:
        SetActive(true);
        break;
    case WE::kDeactivated:
        SetActive(false);
        break;
    case WE::kKeyDown:
        DispatchKeyboardEvent(kKbKeyDown, e.m_nChar, e.m_nVirtualKey, e.m_bRepeat ? 1 : 0);
        break;
    case WE::kKeyUp:
        DispatchKeyboardEvent(kKbKeyUp, e.m_nChar, e.m_nVirtualKey, 0);
        break;
    case WE::kChar:
        // A character event carries no virtual key, which -1 tells the targets.
        DispatchKeyboardEvent(kKbChar, e.m_nChar, -1, 0);
        break;
    case WE::kCompositionStart:
        // Nobody taking the composition ends it at once.
        if (DispatchKeyboardEvent(kKbCompositionStart, 0, -1, 0) != 0)
            DispatchKeyboardEvent(kKbCompositionEnd, 0, -1, 0);
        break;
    case WE::kCompositionUpdate:
        DispatchKeyboardEvent(kKbCompositionUpdate, 0, -1, 0);
        break;
    case WE::kCompositionEnd:
        DispatchKeyboardEvent(kKbCompositionEnd, 0, -1, 0);
        break;
    case WE::kMouseMove:
        s.m_nMouseX = e.m_nX;
        s.m_nMouseY = e.m_nY;
        s.m_nMouseZ = kNoHeight;
        // Lets the pump send one kMousePosition at its end, however many moves it handled.
        bMoved = true;
        DispatchMouseEvent(kMouseMove, e.m_nX, e.m_nY, 0);
        break;
    case WE::kMouseDown:
    case WE::kMouseDoubleClick:
        // A double click counts as a press too, because a release follows it; the bit is set
        // before dispatch so that handlers see the button as down.
        s.m_nButtons |= static_cast<uint8_t>(1u << e.m_nButton);
        DispatchMouseEvent(MouseKindOf(e), e.m_nX, e.m_nY, 0);
        break;
    case WE::kMouseUp:
        s.m_nButtons &= static_cast<uint8_t>(~(1u << e.m_nButton));
        DispatchMouseEvent(MouseKindOf(e), e.m_nX, e.m_nY, 0);
        break;
    case WE::kMouseWheel:
        DispatchMouseEvent(kMouseWheel, e.m_nX, e.m_nY, e.m_nWheel);
        break;
    }
    return true;
}

} // namespace

// Target --------------------------------------------------------------------

Target::~Target()
{
    // Also ends a capture held by this target. A target that was never added is no problem, as
    // RemoveTarget ignores pointers it does not find.
    RemoveTarget(this);
}

int Target::OnKeyboard(const KbEvent&)
{
    // The default answer 1 means not taken, so the event goes on to the next target; an override
    // returns 0 to stop it.
    return 1;
}

int Target::OnMouse(const Event&)
{
    return 1;
}

int Target::OnSystem(int)
{
    return 1;
}

// Window ----------------------------------------------------------------

bool Init(int, const char* szTitle, int nWidth, int nHeight, uint8_t nFlags)
{
    State& s = S();
    // A second Init while the window is open fails and leaves the open window as it is.
    if (s.m_Window.IsOpen())
        return false;
    s.m_ClassName = szTitle ? szTitle : "";
    // The target list lives for the whole run: the game adds its keyboard,
    // editor and script targets before the window opens, and each target
    // leaves the list in its destructor. Only a stale capture is dropped.
    {
        Platform::CSLock lock(TerminalLock());
        s.m_pCapture = nullptr;
    }
    // The active flag must start false: SetActive ignores a call that changes nothing, so a stale
    // true would swallow the first activation of the new window.
    s.m_nFlags = 0;
    s.m_bActive = false;
    s.m_nScreenWidth = s.m_nScreenHeight = 0;
    if (!Platform::InitVideo()) {
        DebugPrint("Main window class can't be registered!");
        return false;
    }
    // Needed before PlaceWindow, which falls back on the screen size when the work area cannot be
    // read.
    ReadScreenSize();
    s.m_nWidth = nWidth;
    s.m_nHeight = nHeight;
    s.m_nFlags = nFlags;
    int left = 0, top = 0, right = 0, bottom = 0;
    PlaceWindow(left, top, right, bottom);
    std::string error;
    if (!s.m_Window.Create(s.m_ClassName.c_str(), left, top, nWidth, nHeight, (nFlags & kFullScreen) != 0, error)) {
        DebugPrint("RenderWindow::Init(): can not create a window!");
        return false;
    }
    // Runs once the window exists, because the windowed branch does nothing without one; it also
    // fills in the client origin.
    ApplyWindowStyle();
    InitKeyNames();
    return true;
}

// Targets stay registered for a later Init. The key map may be cleared because the lookups rebuild
// it when it is empty.
void Done()
{
    State& s = S();
    s.m_Window.Destroy();
    s.m_KeyMap.clear();
}

// Fits a rectangle into the work area by the flags; top wins over bottom and left over right, and
// without a flag the axis is centred. A height of 600 in a work area from 30 to 1080 gives y = 30
// + (1080 - 600 - 30) / 2 = 255. The top and left flags use 0, not the work area's edge.
void PlaceRect(uint8_t nFlags, int nWorkLeft, int nWorkTop, int nWorkRight, int nWorkBottom, int nWidth, int nHeight,
               int& nLeft, int& nTop, int& nRight, int& nBottom)
{
    int y, x;
    if (nFlags & kPlaceTop)
        y = 0;
    else if (nFlags & kPlaceBottom)
        y = nWorkBottom - nHeight;
    else
        y = nWorkTop + (nWorkBottom - nHeight - nWorkTop) / 2;
    if (nFlags & kPlaceLeft)
        x = 0;
    else if (nFlags & kPlaceRight)
        x = nWorkRight - nWidth;
    else
        x = nWorkLeft + (nWorkRight - nWidth - nWorkLeft) / 2;
    // A rectangle larger than the work area would start at a negative position. With width 2000 in
    // 0 to 1920, centring gives -40, which becomes 0, and the right edge lies at 2000.
    x = std::max(x, 0);
    y = std::max(y, 0);
    nLeft = x;
    nTop = y;
    nRight = x + nWidth;
    nBottom = y + nHeight;
}

void ApplyWindowStyle()
{
    State& s = S();
    if (s.m_nFlags & kFullScreen) {
        s.m_nOriginX = s.m_nOriginY = 0;
        s.m_Window.SetFullScreen(true);
        s.m_Window.SetBounds(0, 0, s.m_nScreenWidth, s.m_nScreenHeight);
    } else if (s.m_Window.IsOpen()) {
        s.m_Window.SetFullScreen(false);
        int left = 0, top = 0, right = 0, bottom = 0;
        PlaceWindow(left, top, right, bottom);
        s.m_Window.SetBounds(left, top, s.m_nWidth, s.m_nHeight);
        // Read back from the window after the move, so the origin is where the client area really
        // is and not where it was asked to be.
        s.m_Window.GetClientOrigin(s.m_nOriginX, s.m_nOriginY);
    }
    // The clip depends on the window's size and is therefore renewed after every style change.
    ApplyCursorClip();
}

// Does not touch the real window; ApplyWindowStyle must follow for that. The origin is zeroed for
// full screen, while a return to windowed mode keeps the old one until ApplyWindowStyle or a move
// event sets it.
void SetVideoMode(int nWidth, int nHeight, bool bFullScreen, bool bSecondStyle)
{
    State& s = S();
    ReadScreenSize();
    if (bFullScreen) {
        s.m_nFlags |= kFullScreen;
        s.m_nOriginX = s.m_nOriginY = 0;
    } else {
        s.m_nFlags &= static_cast<uint8_t>(~kFullScreen);
    }
    if (bSecondStyle)
        s.m_nFlags |= kSecondStyle;
    else
        s.m_nFlags &= static_cast<uint8_t>(~kSecondStyle);
    s.m_nWidth = nWidth;
    s.m_nHeight = nHeight;
    DispatchSystemEvent(kSysSize);
}

void Quit()
{
    Platform::PostQuit();
}

void* GetWindowHandle()
{
    return S().m_Window.GetHandle();
}

bool IsFullScreen()
{
    return (S().m_nFlags & kFullScreen) != 0;
}

bool IsActive()
{
    return S().m_bActive;
}

uint8_t GetFlags()
{
    return S().m_nFlags;
}

int GetScreenWidth()
{
    return S().m_nScreenWidth;
}

int GetScreenHeight()
{
    return S().m_nScreenHeight;
}

void GetClientOrigin(int& nX, int& nY)
{
    nX = S().m_nOriginX;
    nY = S().m_nOriginY;
}

int GetViewWidth()
{
    return IsFullScreen() ? S().m_nScreenWidth : S().m_nWidth;
}

int GetViewHeight()
{
    return IsFullScreen() ? S().m_nScreenHeight : S().m_nHeight;
}

void GetViewOrigin(int& nX, int& nY)
{
    // The view begins at the client area's corner in both modes, so this is not the screen
    // position; GetClientOrigin gives that.
    nX = nY = 0;
}

// Message pump ------------------------------------------------------------

bool PumpMessages()
{
    State& s = S();
    // HideCursor and ShowCursor only record a wish, so hiding and showing again between two pumps
    // causes no platform call.
    if (s.m_bCursorHidden != s.m_bCursorHiddenApplied) {
        Platform::SetCursorVisible(!s.m_bCursorHidden);
        s.m_bCursorHiddenApplied = s.m_bCursorHidden;
    }
    bool moved = false;
    std::vector<Platform::WindowEvent> batch;
    // One queued event at a time: the key state the handlers read is that
    // of the event they handle, not of the last one queued. A round of
    // polling ends where the queue stood when it began (events posted while
    // handling wait behind that mark), so rounds repeat until one takes
    // nothing: events posted while handling (the quit after a close) are
    // taken in the same pump.
    for (bool bTook = true; bTook;) {
        bTook = false;
        for (;;) {
            batch.clear();
            if (!Platform::PollEvent(batch))
                break;
            bTook = true;
            for (const Platform::WindowEvent& e : batch)
                if (!HandleEvent(e, moved))
                    return false;
        }
    }
    if (moved)
        DispatchMouseEvent(kMousePosition, s.m_nMouseX, s.m_nMouseY, 0);
    return true;
}

// Targets see IsActive() as true in both notices: the flag is set before kSysActivate and cleared
// after kSysDeactivate.
void SetActive(bool bActive)
{
    State& s = S();
    if (s.m_bActive == bActive || s.m_bActivating)
        return;
    s.m_bActivating = true;
    if (bActive) {
        s.m_bActive = true;
        DispatchSystemEvent(kSysActivate);
        ApplyCursorClip();
    } else {
        DispatchSystemEvent(kSysDeactivate);
        s.m_bActive = false;
        // Releases made while another window has the focus may not arrive here, so held buttons
        // and keys are forgotten rather than left stuck down.
        s.m_nButtons = 0;
        s.m_nMouseX = s.m_nMouseY = 0;
        s.m_nMouseZ = kNoHeight;
        Platform::ClearKeyState();
        // Frees the mouse but leaves m_bClipCursor alone, so the next activation restores the
        // clip.
        s.m_Window.SetMouseClip(false, 0, 0);
    }
    s.m_bActivating = false;
}

// Cursor and input state ---------------------------------------------------

void HideCursor()
{
    S().m_bCursorHidden = true;
}

void ShowCursor()
{
    S().m_bCursorHidden = false;
}

bool IsCursorHidden()
{
    // An inactive window counts as hidden whatever was asked for; the pump goes by the recorded
    // wish alone.
    return S().m_bCursorHidden || !S().m_bActive;
}

void SetCursorClipping(bool bOn)
{
    // Takes effect at the next ApplyCursorClip, which window styling and activation call.
    S().m_bClipCursor = bOn;
}

void ApplyCursorClip()
{
    State& s = S();
    bool clip = s.m_bClipCursor && s.m_nWidth != 0 && s.m_nHeight != 0;
    s.m_Window.SetMouseClip(clip, s.m_nWidth, s.m_nHeight);
}

void GetMousePos(int& nX, int& nY)
{
    // Asks the window for the position now, whereas GetLastMousePos returns that of the last move
    // handled.
    S().m_Window.GetMousePos(nX, nY);
}

Point GetLastMousePos()
{
    return Point(S().m_nMouseX, S().m_nMouseY, S().m_nMouseZ);
}

// Maps screen coordinates to -1 .. 1 across the client area, with 0 at its centre and y growing
// downwards. With width 800 and origin 100, screen x 700 gives (700 - 400 - 100) / 400 = 0.5.
// Points outside go beyond the range, and a zero size gives 0 instead of a division by zero.
void NormalizePos(int nScreenX, int nScreenY, float& fX, float& fY)
{
    State& s = S();
    float hw = s.m_nWidth / 2.0f, hh = s.m_nHeight / 2.0f;
    fX = hw != 0 ? (nScreenX - hw - s.m_nOriginX) / hw : 0.0f;
    fY = hh != 0 ? (nScreenY - hh - s.m_nOriginY) / hh : 0.0f;
}

void GetMousePosNormalized(float& fX, float& fY)
{
    int x = 0, y = 0;
    GetMousePos(x, y);
    // The origin is added because NormalizePos expects screen coordinates and subtracts it again.
    NormalizePos(x + S().m_nOriginX, y + S().m_nOriginY, fX, fY);
}

void SetMousePosNormalized(float fX, float fY)
{
    State& s = S();
    float hw = s.m_nWidth / 2.0f, hh = s.m_nHeight / 2.0f;
    // The reverse of NormalizePos without the origin, since SetMousePos takes window coordinates:
    // 0.5 at width 800 gives 400 + 200 = 600. Fractions are cut off.
    SetMousePos(static_cast<int>(hw + hw * fX), static_cast<int>(hh + hh * fY));
}

void CenterCursor()
{
    SetMousePos(S().m_nWidth / 2, S().m_nHeight / 2);
}

void SetMousePos(int nX, int nY)
{
    S().m_Window.WarpMouse(nX, nY);
}

bool IsLButtonDown()
{
    return (S().m_nButtons & 1) != 0;
}

bool IsRButtonDown()
{
    return (S().m_nButtons & 2) != 0;
}

bool IsMButtonDown()
{
    return (S().m_nButtons & 4) != 0;
}

bool IsKeyDown(int nVirtualKey)
{
    return Platform::IsKeyDown(nVirtualKey);
}

bool IsKeyToggled(int nVirtualKey)
{
    return Platform::IsKeyToggled(nVirtualKey);
}

// Display modes --------------------------------------------------------------

bool GetDisplayMode(int nIndex, int& nWidth, int& nHeight, int& nBitsPerPixel, int& nRefreshRate)
{
    Platform::DisplayMode mode;
    // Indexes start at 1 here and at 0 in the platform, which leaves 0 free for "no mode" in
    // GetCurrentDisplayMode. On false the outputs are unchanged.
    if (nIndex < 1 || !Platform::GetDisplayMode(nIndex - 1, mode))
        return false;
    nWidth = mode.m_nWidth;
    nHeight = mode.m_nHeight;
    nBitsPerPixel = mode.m_nBitsPerPixel;
    nRefreshRate = mode.m_nRefreshRate;
    return true;
}

int GetCurrentDisplayMode()
{
    Platform::DisplayMode desktop, mode;
    if (!Platform::GetDesktopDisplayMode(desktop))
        return 0;
    // Returns the first mode equal to the desktop in size, depth and refresh rate; a match at
    // platform index 3 is answered as 4.
    for (int i = 0; Platform::GetDisplayMode(i, mode); ++i)
        if (mode.m_nWidth == desktop.m_nWidth && mode.m_nHeight == desktop.m_nHeight &&
            mode.m_nBitsPerPixel == desktop.m_nBitsPerPixel && mode.m_nRefreshRate == desktop.m_nRefreshRate)
            return i + 1;
    return 0;
}

// Targets and dispatch --------------------------------------------------------

void AddTarget(Target* pTarget)
{
    Platform::CSLock lock(TerminalLock());
    // New targets go to the back and are asked last. Add a target once only: duplicates are not
    // checked, and RemoveTarget takes out a single entry.
    S().m_Targets.push_back(pTarget);
}

void RemoveTarget(Target* pTarget)
{
    Platform::CSLock lock(TerminalLock());
    std::vector<Target*>& targets = S().m_Targets;
    auto it = std::find(targets.begin(), targets.end(), pTarget);
    if (it != targets.end())
        targets.erase(it);
    if (S().m_pCapture == pTarget)
        S().m_pCapture = nullptr;
}

void SetCaptureTarget(Target* pTarget)
{
    Platform::CSLock lock(TerminalLock());
    // Null ends the capture. The target need not be in the list to receive captured mouse events.
    S().m_pCapture = pTarget;
}

int DispatchMouseEvent(int nKind, int nX, int nY, int nValue)
{
    // The game lock comes before the terminal lock here and in DispatchKeyboardEvent. Code taking
    // both in the opposite order could deadlock with these two.
    Platform::CSLock game(GetGameLock());
    Platform::CSLock lock(TerminalLock());
    Event e = {nKind, nX, nY, nValue};
    // A capturing target gets the mouse event alone, and its answer is final even when it is 1.
    if (Target* capture = S().m_pCapture)
        return capture->OnMouse(e);
    for (Target* t : S().m_Targets)
        if (t->OnMouse(e) == 0)
            return 0;
    return 1;
}

int DispatchKeyboardEvent(int nKind, uint16_t nChar, int nVirtualKey, uint8_t nRepeat)
{
    Platform::CSLock game(GetGameLock());
    Platform::CSLock lock(TerminalLock());
    // The record holds the virtual key before the character, the reverse of the parameter order.
    // Capture plays no part for the keyboard.
    KbEvent e = {nKind, nVirtualKey, nChar, nRepeat};
    for (Target* t : S().m_Targets)
        if (t->OnKeyboard(e) == 0)
            return 0;
    return 1;
}

// A target that answers 0 keeps the notice from those behind it, so one that merely reacts to a
// size or activation change should return 1.
int DispatchSystemEvent(int nKind)
{
    for (Target* t : S().m_Targets)
        if (t->OnSystem(nKind) == 0)
            return 0;
    return 1;
}

// Key names -----------------------------------------------------------------------

void InitKeyNames()
{
    if (S().m_KeyMap.empty())
        BuildKeyMap(S().m_KeyMap);
}

std::string GetKeyName(int nCode)
{
    InitKeyNames();
    std::string names;
    // The map is sorted by name, which fixes the order of the result: code 13 gives "ENTER,RETURN"
    // and 65 gives "A,a". A code without a name gives an empty text. Since "," is itself a name of
    // 188, the result cannot be split reliably at commas.
    for (const auto& entry : S().m_KeyMap) {
        if (entry.second != nCode)
            continue;
        if (!names.empty())
            names += ',';
        names += entry.first;
    }
    return names;
}

int GetKeyCode(const char* szName)
{
    if (!szName || !*szName)
        return 0;
    InitKeyNames();
    std::string name = szName;
    // Longer names are matched in any case, so "enter" finds 13. A null, empty or unknown name
    // gives 0.
    if (name.size() > 1)
        for (char& c : name)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto it = S().m_KeyMap.find(name);
    return it == S().m_KeyMap.end() ? 0 : it->second;
}

const std::map<std::string, int>& GetKeyMap()
{
    InitKeyNames();
    // This is the live map, not a copy; Done empties it.
    return S().m_KeyMap;
}

} // namespace Terminal
} // namespace ZUB
