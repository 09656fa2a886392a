// The main window over SDL2: the video system, one top-level window, its
// events in the terms the engine's terminal expects (Windows virtual-key
// codes, UTF-16 characters, composition start/update/end, mouse buttons
// with double clicks, wheel deltas of 120 per notch), the keyboard state and
// the cursor.
//
// Without a display (no DISPLAY and no WAYLAND_DISPLAY) and without an
// explicit SDL_VIDEODRIVER, SDL's "offscreen" driver is chosen, falling back
// to "dummy", so windows open headless in tests and CI. Events pushed into
// SDL's queue by a test travel the same road as real ones.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SDL_Window;

namespace Platform {

// Starts SDL's video (and event) system once; true when it runs.
bool InitVideo();
// Stops it again (tests); windows must be destroyed first.
void QuitVideo();
// The name of the video driver in use, empty when none.
std::string GetVideoDriverName();

bool GetDesktopSize(int& nWidth, int& nHeight);
// The usable area of the primary display (without panels and docks).
bool GetWorkArea(int& nX, int& nY, int& nWidth, int& nHeight);

struct DisplayMode {
    int m_nWidth;
    int m_nHeight;
    int m_nBitsPerPixel;
    int m_nRefreshRate;
};
// Mode nIndex (from 0) of the primary display; false past the last.
bool GetDisplayMode(int nIndex, DisplayMode& mode);
bool GetDesktopDisplayMode(DisplayMode& mode);

// A message box with an OK button and no owner; headless drivers only get
// the text on standard error.
void ShowMessageBox(const char* szCaption, const char* szText);

struct WindowEvent {
    enum Kind {
        kQuit,
        kClose,
        kMoved,       // m_nX, m_nY: the client area's new screen position
        kResized,     // m_nX, m_nY: the new client width and height
        kActivated,
        kDeactivated,
        kKeyDown,     // m_nVirtualKey, m_nChar (the key's unshifted character), m_bRepeat
        kKeyUp,       // m_nVirtualKey
        kChar,        // m_nChar: one UTF-16 code unit
        kCompositionStart,
        kCompositionUpdate,
        kCompositionEnd,
        kMouseMove,   // m_nX, m_nY in client coordinates
        kMouseDown,   // m_nButton 0 left, 1 right, 2 middle; m_nX, m_nY
        kMouseUp,
        kMouseDoubleClick,
        kMouseWheel,  // m_nWheel: 120 per notch, positive away from the user; m_nX, m_nY
    };
    Kind m_Kind = kQuit;
    int m_nVirtualKey = 0;
    uint16_t m_nChar = 0;
    bool m_bRepeat = false;
    int m_nX = 0;
    int m_nY = 0;
    int m_nButton = 0;
    int m_nWheel = 0;
};

class Window {
public:
    Window() = default;
    ~Window() { Destroy(); }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Creates and shows the window with its client area at (x, y) of size
    // w x h; bFullScreen makes a borderless window covering the display.
    // On failure the reason is in error.
    bool Create(const char* szTitle, int nX, int nY, int nWidth, int nHeight, bool bFullScreen, std::string& error);
    void Destroy();
    bool IsOpen() const { return m_pWindow != nullptr; }
    // The SDL window, for the renderer.
    void* GetHandle() const { return m_pWindow; }

    void SetBounds(int nX, int nY, int nWidth, int nHeight);
    void SetFullScreen(bool bFullScreen);
    // Screen position of the client area.
    void GetClientOrigin(int& nX, int& nY) const;
    // Widths of the frame around the client area.
    void GetBorders(int& nLeft, int& nTop, int& nRight, int& nBottom) const;
    // Confines the cursor to the client rectangle, or releases it.
    void SetMouseClip(bool bOn, int nWidth, int nHeight);
    void WarpMouse(int nX, int nY);
    // The cursor in client coordinates.
    void GetMousePos(int& nX, int& nY) const;

private:
    SDL_Window* m_pWindow = nullptr;
};

// Takes the next queued event, updates the key state by it and appends its
// translation (none, one or more window events) to out; false when the
// queue was empty. Callers handle what one event gave before taking the
// next, so the key state they read is the state of the event handled.
bool PollEvent(std::vector<WindowEvent>& out);
void PostQuit();
void SetCursorVisible(bool bVisible);

// Keyboard ----------------------------------------------------------------

// The Windows virtual-key code of an SDL key (scan code and key code), or 0.
// Shift, control and alt of either side give the generic codes 16, 17, 18
// as key events do; the side-specific codes 160 to 165 appear in the key
// state only.
int VirtualKeyFromSdl(int nScancode, int nKeycode);
// The state as seen through the events taken so far, by virtual-key code
// (1, 2 and 4 are the mouse buttons).
bool IsKeyDown(int nVirtualKey);
// Flips with each press, as the original platform's toggle bit does; caps,
// num and scroll lock follow their lights.
bool IsKeyToggled(int nVirtualKey);
// Forgets every held key and button (focus lost).
void ClearKeyState();

} // namespace Platform
