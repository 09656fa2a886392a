#include "Platform/ptWindow.h"

#include "Platform/ptSdl.h"
#include "Platform/ptShell.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace Platform {

namespace {

std::mutex s_VideoMutex;
bool s_bVideo = false;

// Key state by virtual-key code, as the events taken so far left it: one
// event is taken at a time, so the state a handler reads is the one of the
// event it handles.
bool s_KeyDown[256];
bool s_KeyToggled[256];
bool s_bComposing = false;

bool TryDriver(const char* szDriver)
{
    if (szDriver)
        Sdl().SDL_SetHint(SDL_HINT_VIDEODRIVER, szDriver);
    if (Sdl().SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0)
        return true;
    return false;
}

bool IsHeadless()
{
    const char* driver = Sdl().SDL_GetCurrentVideoDriver();
    return !driver || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0;
}

void SetKey(int vk, bool bDown)
{
    if (vk <= 0 || vk > 255)
        return;
    if (bDown && !s_KeyDown[vk])
        s_KeyToggled[vk] = !s_KeyToggled[vk];
    s_KeyDown[vk] = bDown;
}

// The side-specific code of a modifier scan code, else 0.
int SideSpecificKey(int nScancode)
{
    switch (nScancode) {
    case SDL_SCANCODE_LSHIFT: return 160;
    case SDL_SCANCODE_RSHIFT: return 161;
    case SDL_SCANCODE_LCTRL: return 162;
    case SDL_SCANCODE_RCTRL: return 163;
    case SDL_SCANCODE_LALT: return 164;
    case SDL_SCANCODE_RALT: return 165;
    default: return 0;
    }
}

// The character a key gives unshifted, as the original's keyboard map
// reports it (letters in capitals); 0 for keys without one.
uint16_t UnshiftedChar(int vk, int nKeycode)
{
    if (vk == 8 || vk == 9 || vk == 13 || vk == 27)
        return static_cast<uint16_t>(vk);
    if (nKeycode >= 32 && nKeycode < 127) {
        if (nKeycode >= 'a' && nKeycode <= 'z')
            return static_cast<uint16_t>(nKeycode - 'a' + 'A');
        return static_cast<uint16_t>(nKeycode);
    }
    return 0;
}

void AppendUtf16(const char* szUtf8, std::vector<WindowEvent>& out)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(szUtf8);
    while (*p) {
        uint32_t cp;
        int extra;
        if (*p < 0x80) {
            cp = *p;
            extra = 0;
        } else if ((*p & 0xE0) == 0xC0) {
            cp = *p & 0x1F;
            extra = 1;
        } else if ((*p & 0xF0) == 0xE0) {
            cp = *p & 0x0F;
            extra = 2;
        } else if ((*p & 0xF8) == 0xF0) {
            cp = *p & 0x07;
            extra = 3;
        } else {
            ++p;
            continue;
        }
        ++p;
        bool bad = false;
        for (int i = 0; i < extra; ++i) {
            if ((*p & 0xC0) != 0x80) {
                bad = true;
                break;
            }
            cp = (cp << 6) | (*p++ & 0x3F);
        }
        if (bad || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            continue;
        WindowEvent e;
        e.m_Kind = WindowEvent::kChar;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            e.m_nChar = static_cast<uint16_t>(0xD800 + (cp >> 10));
            out.push_back(e);
            e.m_nChar = static_cast<uint16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            e.m_nChar = static_cast<uint16_t>(cp);
        }
        out.push_back(e);
    }
}

int ButtonIndex(int nSdlButton)
{
    switch (nSdlButton) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    default: return -1;
    }
}

const int kButtonKeys[3] = {1, 2, 4};

void Translate(const SDL_Event& ev, std::vector<WindowEvent>& out)
{
    WindowEvent e;
    switch (ev.type) {
    case SDL_QUIT:
        e.m_Kind = WindowEvent::kQuit;
        out.push_back(e);
        break;
    case SDL_WINDOWEVENT:
        switch (ev.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            e.m_Kind = WindowEvent::kClose;
            break;
        case SDL_WINDOWEVENT_MOVED:
            e.m_Kind = WindowEvent::kMoved;
            e.m_nX = ev.window.data1;
            e.m_nY = ev.window.data2;
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            e.m_Kind = WindowEvent::kResized;
            e.m_nX = ev.window.data1;
            e.m_nY = ev.window.data2;
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            e.m_Kind = WindowEvent::kActivated;
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
        case SDL_WINDOWEVENT_MINIMIZED:
            e.m_Kind = WindowEvent::kDeactivated;
            break;
        default:
            return;
        }
        out.push_back(e);
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        int sc = ev.key.keysym.scancode;
        int vk = VirtualKeyFromSdl(sc, ev.key.keysym.sym);
        if (!vk)
            return;
        bool down = ev.type == SDL_KEYDOWN;
        // Control with Pause is the break key.
        if (vk == 19 && (ev.key.keysym.mod & KMOD_CTRL))
            vk = 3;
        bool wasDown = s_KeyDown[vk];
        SetKey(vk, down);
        SetKey(SideSpecificKey(sc), down);
        e.m_Kind = down ? WindowEvent::kKeyDown : WindowEvent::kKeyUp;
        e.m_nVirtualKey = vk;
        e.m_nChar = UnshiftedChar(vk, ev.key.keysym.sym);
        e.m_bRepeat = down && (ev.key.repeat != 0 || wasDown);
        out.push_back(e);
        // Keys that the original's message translation turns into
        // characters without text input: backspace, tab, enter, escape
        // and the control letters.
        if (down) {
            uint16_t ch = 0;
            if (vk == 8 || vk == 9 || vk == 13 || vk == 27)
                ch = static_cast<uint16_t>(vk);
            else if (vk >= 'A' && vk <= 'Z' && (ev.key.keysym.mod & KMOD_CTRL) && !(ev.key.keysym.mod & KMOD_ALT))
                ch = static_cast<uint16_t>(vk - 'A' + 1);
            if (ch) {
                WindowEvent c;
                c.m_Kind = WindowEvent::kChar;
                c.m_nChar = ch;
                out.push_back(c);
            }
        }
        break;
    }
    case SDL_TEXTINPUT:
        AppendUtf16(ev.text.text, out);
        if (s_bComposing) {
            s_bComposing = false;
            e.m_Kind = WindowEvent::kCompositionEnd;
            out.push_back(e);
        }
        break;
    case SDL_TEXTEDITING:
        if (ev.edit.text[0]) {
            if (!s_bComposing) {
                s_bComposing = true;
                e.m_Kind = WindowEvent::kCompositionStart;
                out.push_back(e);
            }
            e.m_Kind = WindowEvent::kCompositionUpdate;
            out.push_back(e);
        } else if (s_bComposing) {
            s_bComposing = false;
            e.m_Kind = WindowEvent::kCompositionEnd;
            out.push_back(e);
        }
        break;
    case SDL_MOUSEMOTION:
        e.m_Kind = WindowEvent::kMouseMove;
        e.m_nX = ev.motion.x;
        e.m_nY = ev.motion.y;
        out.push_back(e);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        int b = ButtonIndex(ev.button.button);
        if (b < 0)
            return;
        bool down = ev.type == SDL_MOUSEBUTTONDOWN;
        SetKey(kButtonKeys[b], down);
        // The second press of a double click arrives as the double click,
        // as the original platform reports it.
        if (down)
            e.m_Kind = (ev.button.clicks >= 2 && ev.button.clicks % 2 == 0) ? WindowEvent::kMouseDoubleClick
                                                                            : WindowEvent::kMouseDown;
        else
            e.m_Kind = WindowEvent::kMouseUp;
        e.m_nButton = b;
        e.m_nX = ev.button.x;
        e.m_nY = ev.button.y;
        out.push_back(e);
        break;
    }
    case SDL_MOUSEWHEEL: {
        int y = ev.wheel.y;
        if (ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED)
            y = -y;
        if (!y)
            return;
        e.m_Kind = WindowEvent::kMouseWheel;
        e.m_nWheel = y * 120;
        e.m_nX = ev.wheel.mouseX;
        e.m_nY = ev.wheel.mouseY;
        out.push_back(e);
        break;
    }
    default:
        break;
    }
}

} // namespace

bool InitVideo()
{
    std::lock_guard<std::mutex> lock(s_VideoMutex);
    if (s_bVideo)
        return true;
    if (!Sdl().m_bLoaded)
        return false;
    // A close of the window is one quit message, the one the close event
    // posts (Translate, kClose): SDL's own quit on the last window's close
    // would be a second one, which would end whatever runs after the first
    // (the end splash, which may ask before quitting) at once.
    Sdl().SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    const char* env = std::getenv("SDL_VIDEODRIVER");
    if (env && *env)
        s_bVideo = TryDriver(nullptr);
    else if (HasDisplay())
        s_bVideo = TryDriver(nullptr) || TryDriver("offscreen") || TryDriver("dummy");
    else
        s_bVideo = TryDriver("offscreen") || TryDriver("dummy");
    return s_bVideo;
}

void QuitVideo()
{
    std::lock_guard<std::mutex> lock(s_VideoMutex);
    if (!s_bVideo)
        return;
    Sdl().SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    s_bVideo = false;
    s_bComposing = false;
    ClearKeyState();
}

std::string GetVideoDriverName()
{
    const char* driver = s_bVideo ? Sdl().SDL_GetCurrentVideoDriver() : nullptr;
    return driver ? driver : "";
}

bool GetDesktopSize(int& nWidth, int& nHeight)
{
    DisplayMode mode;
    if (!GetDesktopDisplayMode(mode))
        return false;
    nWidth = mode.m_nWidth;
    nHeight = mode.m_nHeight;
    return true;
}

bool GetWorkArea(int& nX, int& nY, int& nWidth, int& nHeight)
{
    if (!InitVideo())
        return false;
    SDL_Rect r;
    if (Sdl().SDL_GetDisplayUsableBounds(0, &r) != 0 && Sdl().SDL_GetDisplayBounds(0, &r) != 0)
        return false;
    nX = r.x;
    nY = r.y;
    nWidth = r.w;
    nHeight = r.h;
    return true;
}

bool GetDisplayMode(int nIndex, DisplayMode& mode)
{
    if (!InitVideo())
        return false;
    SDL_DisplayMode m;
    if (nIndex < 0 || nIndex >= Sdl().SDL_GetNumDisplayModes(0) || Sdl().SDL_GetDisplayMode(0, nIndex, &m) != 0)
        return false;
    mode = {m.w, m.h, static_cast<int>(SDL_BITSPERPIXEL(m.format)), m.refresh_rate};
    return true;
}

bool GetDesktopDisplayMode(DisplayMode& mode)
{
    if (!InitVideo())
        return false;
    SDL_DisplayMode m;
    if (Sdl().SDL_GetDesktopDisplayMode(0, &m) != 0)
        return false;
    mode = {m.w, m.h, static_cast<int>(SDL_BITSPERPIXEL(m.format)), m.refresh_rate};
    return true;
}

namespace {

// The box's wake-up pipe and the signal that ended it (0 while none did).
int s_aBoxWake[2] = {-1, -1};
volatile sig_atomic_t s_nBoxSignal = 0;

void OnSignalDuringBox(int nSignal)
{
    const int nSaved = errno;
    s_nBoxSignal = nSignal;
    const char c = 's';
    [[maybe_unused]] const ssize_t n = write(s_aBoxWake[1], &c, 1);
    errno = nSaved;
}

// Ends the processes a thread started: the window library shows its box in
// a child of the calling thread and waits for it.
void KillChildrenOf(pid_t nThread)
{
    const std::string path = "/proc/self/task/" + std::to_string(nThread) + "/children";
    FILE* pFile = std::fopen(path.c_str(), "r");
    if (!pFile)
        return;
    for (long nChild; std::fscanf(pFile, "%ld", &nChild) == 1;)
        kill(static_cast<pid_t>(nChild), SIGKILL);
    std::fclose(pFile);
}

// Shows the box on a thread of its own while this one waits for it or for
// SIGTERM or SIGINT: the box would otherwise keep the program from ending
// until someone clicks it. A signal closes the box and is delivered once
// the previous handlers are back, as if it had come after the box. False
// when the box could not be shown.
bool ShowBoxUntilSignal(const char* szCaption, const char* szText)
{
    if (pipe2(s_aBoxWake, O_CLOEXEC) != 0)
        return Sdl().SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, szCaption, szText, nullptr) == 0;
    s_nBoxSignal = 0;
    struct sigaction action = {}, oldTerm = {}, oldInt = {};
    action.sa_handler = OnSignalDuringBox;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, &oldTerm);
    sigaction(SIGINT, &action, &oldInt);

    std::atomic<pid_t> nBoxThread{0};
    std::atomic<int> nResult{-1};
    std::thread box([&] {
        nBoxThread = static_cast<pid_t>(syscall(SYS_gettid));
        nResult = Sdl().SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, szCaption, szText, nullptr);
        const char c = 'd';
        [[maybe_unused]] const ssize_t n = write(s_aBoxWake[1], &c, 1);
    });
    // After a signal the box's process is ended again every tenth of a
    // second: the box may not have been made yet when it came.
    for (bool bDone = false; !bDone;) {
        pollfd wake = {s_aBoxWake[0], POLLIN, 0};
        const int nReady = poll(&wake, 1, s_nBoxSignal ? 100 : -1);
        char c = 0;
        if (nReady > 0 && read(s_aBoxWake[0], &c, 1) != 1)
            bDone = true;
        else if (c == 'd')
            bDone = true;
        else if (s_nBoxSignal && nBoxThread != 0)
            KillChildrenOf(nBoxThread);
        else if (nReady < 0 && errno != EINTR)
            bDone = true;
    }
    box.join();

    sigaction(SIGTERM, &oldTerm, nullptr);
    sigaction(SIGINT, &oldInt, nullptr);
    close(s_aBoxWake[0]);
    close(s_aBoxWake[1]);
    s_aBoxWake[0] = s_aBoxWake[1] = -1;
    if (const int nSignal = s_nBoxSignal) {
        raise(nSignal);
        return true;
    }
    return nResult == 0;
}

} // namespace

void ShowMessageBox(const char* szCaption, const char* szText)
{
    if (InitVideo() && !IsHeadless() && ShowBoxUntilSignal(szCaption, szText))
        return;
    std::fprintf(stderr, "%s: %s\n", szCaption ? szCaption : "", szText ? szText : "");
}

bool Window::Create(const char* szTitle, int nX, int nY, int nWidth, int nHeight, bool bFullScreen,
                    std::string& error)
{
    if (m_pWindow) {
        error = "window exists";
        return false;
    }
    if (!InitVideo()) {
        error = Sdl().m_bLoaded ? Sdl().SDL_GetError() : "no SDL library (libSDL2-2.0.so.0)";
        return false;
    }
    uint32_t flags = SDL_WINDOW_SHOWN | SDL_WINDOW_INPUT_FOCUS;
    if (bFullScreen)
        flags |= SDL_WINDOW_BORDERLESS;
    // A window on a display can carry the renderer's OpenGL context; a
    // display without OpenGL still gets its window.
    if (!IsHeadless())
        m_pWindow = Sdl().SDL_CreateWindow(szTitle ? szTitle : "", nX, nY, nWidth, nHeight, flags | SDL_WINDOW_OPENGL);
    if (!m_pWindow)
        m_pWindow = Sdl().SDL_CreateWindow(szTitle ? szTitle : "", nX, nY, nWidth, nHeight, flags);
    if (!m_pWindow) {
        error = Sdl().SDL_GetError();
        return false;
    }
    Sdl().SDL_RaiseWindow(m_pWindow);
    Sdl().SDL_StartTextInput();
    return true;
}

void Window::Destroy()
{
    if (!m_pWindow)
        return;
    Sdl().SDL_DestroyWindow(m_pWindow);
    m_pWindow = nullptr;
}

void Window::SetBounds(int nX, int nY, int nWidth, int nHeight)
{
    if (!m_pWindow)
        return;
    Sdl().SDL_SetWindowSize(m_pWindow, nWidth, nHeight);
    Sdl().SDL_SetWindowPosition(m_pWindow, nX, nY);
}

void Window::SetFullScreen(bool bFullScreen)
{
    if (m_pWindow)
        Sdl().SDL_SetWindowBordered(m_pWindow, bFullScreen ? SDL_FALSE : SDL_TRUE);
}

void Window::GetClientOrigin(int& nX, int& nY) const
{
    nX = nY = 0;
    if (m_pWindow)
        Sdl().SDL_GetWindowPosition(m_pWindow, &nX, &nY);
}

void Window::GetBorders(int& nLeft, int& nTop, int& nRight, int& nBottom) const
{
    nLeft = nTop = nRight = nBottom = 0;
    if (m_pWindow && Sdl().SDL_GetWindowBordersSize(m_pWindow, &nTop, &nLeft, &nBottom, &nRight) != 0)
        nLeft = nTop = nRight = nBottom = 0;
}

void Window::SetMouseClip(bool bOn, int nWidth, int nHeight)
{
    if (!m_pWindow)
        return;
    if (bOn) {
        SDL_Rect r = {0, 0, nWidth, nHeight};
        Sdl().SDL_SetWindowMouseRect(m_pWindow, &r);
    } else {
        Sdl().SDL_SetWindowMouseRect(m_pWindow, nullptr);
    }
}

void Window::WarpMouse(int nX, int nY)
{
    if (m_pWindow)
        Sdl().SDL_WarpMouseInWindow(m_pWindow, nX, nY);
}

void Window::GetMousePos(int& nX, int& nY) const
{
    nX = nY = 0;
    if (!m_pWindow)
        return;
    // Over the window, the position its own motion events brought: the
    // desktop-wide state is refreshed only by some pointer devices (under
    // X11 not by every device's motion), so the screen's edge would go
    // unnoticed. Outside the window, the desktop-wide position (the edge
    // scroll goes on past the window's border).
    if (Sdl().SDL_GetMouseFocus() == m_pWindow) {
        Sdl().SDL_GetMouseState(&nX, &nY);
        return;
    }
    int gx = 0, gy = 0, wx = 0, wy = 0;
    Sdl().SDL_GetGlobalMouseState(&gx, &gy);
    Sdl().SDL_GetWindowPosition(m_pWindow, &wx, &wy);
    nX = gx - wx;
    nY = gy - wy;
}

// SDL ends each round of polling at the queue's end as the round began:
// events pushed during the round (a quit posted by a handler) come with the
// next round, after one false.
bool PollEvent(std::vector<WindowEvent>& out)
{
    if (!s_bVideo)
        return false;
    SDL_Event ev;
    if (!Sdl().SDL_PollEvent(&ev))
        return false;
    Translate(ev, out);
    return true;
}

void PostQuit()
{
    if (!InitVideo())
        return;
    SDL_Event ev;
    std::memset(&ev, 0, sizeof ev);
    ev.type = SDL_QUIT;
    Sdl().SDL_PushEvent(&ev);
}

void SetCursorVisible(bool bVisible)
{
    if (s_bVideo)
        Sdl().SDL_ShowCursor(bVisible ? SDL_ENABLE : SDL_DISABLE);
}

int VirtualKeyFromSdl(int nScancode, int nKeycode)
{
    // Letters follow the layout (the key code), as the original's letter
    // codes do; everything else follows the key's position.
    if (nKeycode >= 'a' && nKeycode <= 'z')
        return nKeycode - 'a' + 'A';
    if (nScancode >= SDL_SCANCODE_A && nScancode <= SDL_SCANCODE_Z)
        return 'A' + (nScancode - SDL_SCANCODE_A);
    if (nScancode >= SDL_SCANCODE_1 && nScancode <= SDL_SCANCODE_9)
        return '1' + (nScancode - SDL_SCANCODE_1);
    if (nScancode >= SDL_SCANCODE_F1 && nScancode <= SDL_SCANCODE_F12)
        return 112 + (nScancode - SDL_SCANCODE_F1);
    if (nScancode >= SDL_SCANCODE_F13 && nScancode <= SDL_SCANCODE_F24)
        return 124 + (nScancode - SDL_SCANCODE_F13);
    if (nScancode >= SDL_SCANCODE_KP_1 && nScancode <= SDL_SCANCODE_KP_9)
        return 97 + (nScancode - SDL_SCANCODE_KP_1);
    switch (nScancode) {
    case SDL_SCANCODE_0: return '0';
    case SDL_SCANCODE_KP_0: return 96;
    case SDL_SCANCODE_RETURN: return 13;
    case SDL_SCANCODE_RETURN2: return 13;
    case SDL_SCANCODE_KP_ENTER: return 13;
    case SDL_SCANCODE_ESCAPE: return 27;
    case SDL_SCANCODE_BACKSPACE: return 8;
    case SDL_SCANCODE_TAB: return 9;
    case SDL_SCANCODE_SPACE: return 32;
    case SDL_SCANCODE_MINUS: return 189;
    case SDL_SCANCODE_EQUALS: return 187;
    case SDL_SCANCODE_LEFTBRACKET: return 219;
    case SDL_SCANCODE_RIGHTBRACKET: return 221;
    case SDL_SCANCODE_BACKSLASH: return 220;
    case SDL_SCANCODE_NONUSHASH: return 220;
    case SDL_SCANCODE_SEMICOLON: return 186;
    case SDL_SCANCODE_APOSTROPHE: return 222;
    case SDL_SCANCODE_GRAVE: return 192;
    case SDL_SCANCODE_COMMA: return 188;
    case SDL_SCANCODE_PERIOD: return 190;
    case SDL_SCANCODE_SLASH: return 191;
    case SDL_SCANCODE_NONUSBACKSLASH: return 226;
    case SDL_SCANCODE_CAPSLOCK: return 20;
    case SDL_SCANCODE_PRINTSCREEN: return 44;
    case SDL_SCANCODE_SCROLLLOCK: return 145;
    case SDL_SCANCODE_PAUSE: return 19;
    case SDL_SCANCODE_CANCEL: return 3;
    case SDL_SCANCODE_INSERT: return 45;
    case SDL_SCANCODE_HOME: return 36;
    case SDL_SCANCODE_PAGEUP: return 33;
    case SDL_SCANCODE_DELETE: return 46;
    case SDL_SCANCODE_END: return 35;
    case SDL_SCANCODE_PAGEDOWN: return 34;
    case SDL_SCANCODE_RIGHT: return 39;
    case SDL_SCANCODE_LEFT: return 37;
    case SDL_SCANCODE_DOWN: return 40;
    case SDL_SCANCODE_UP: return 38;
    case SDL_SCANCODE_NUMLOCKCLEAR: return 144;
    case SDL_SCANCODE_KP_DIVIDE: return 111;
    case SDL_SCANCODE_KP_MULTIPLY: return 106;
    case SDL_SCANCODE_KP_MINUS: return 109;
    case SDL_SCANCODE_KP_PLUS: return 107;
    case SDL_SCANCODE_KP_PERIOD: return 110;
    case SDL_SCANCODE_KP_COMMA: return 108;
    case SDL_SCANCODE_KP_CLEAR: return 12;
    case SDL_SCANCODE_CLEAR: return 12;
    case SDL_SCANCODE_HELP: return 47;
    case SDL_SCANCODE_SELECT: return 41;
    case SDL_SCANCODE_EXECUTE: return 43;
    case SDL_SCANCODE_APPLICATION: return 93;
    case SDL_SCANCODE_LGUI: return 91;
    case SDL_SCANCODE_RGUI: return 92;
    case SDL_SCANCODE_LSHIFT:
    case SDL_SCANCODE_RSHIFT: return 16;
    case SDL_SCANCODE_LCTRL:
    case SDL_SCANCODE_RCTRL: return 17;
    case SDL_SCANCODE_LALT:
    case SDL_SCANCODE_RALT: return 18;
    default: return 0;
    }
}

bool IsKeyDown(int nVirtualKey)
{
    return nVirtualKey > 0 && nVirtualKey < 256 && s_KeyDown[nVirtualKey];
}

bool IsKeyToggled(int nVirtualKey)
{
    if (s_bVideo) {
        SDL_Keymod mod = Sdl().SDL_GetModState();
        if (nVirtualKey == 20)
            return (mod & KMOD_CAPS) != 0;
        if (nVirtualKey == 144)
            return (mod & KMOD_NUM) != 0;
        if (nVirtualKey == 145)
            return (mod & KMOD_SCROLL) != 0;
    }
    return nVirtualKey > 0 && nVirtualKey < 256 && s_KeyToggled[nVirtualKey];
}

void ClearKeyState()
{
    std::memset(s_KeyDown, 0, sizeof s_KeyDown);
}

} // namespace Platform
