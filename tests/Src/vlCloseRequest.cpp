/*
 * Parses a decimal window id, then opens a display connection just for this call to post one
 * client message.
 */
#include "vlCloseRequest.h"

#include <X11/Xlib.h>

#include <cstdlib>

namespace ProgramTest {

bool SendCloseRequest(const std::string& display, const std::string& windowId)
{
    char* szEnd = nullptr;
    const unsigned long nWindow = std::strtoul(windowId.c_str(), &szEnd, 10);
    // Base 10 stops at the x of "0x1f", so hexadecimal ids are refused; 0 is X11's None.
    if (windowId.empty() || *szEnd != '\0' || nWindow == 0)
        return false;
    ::Display* pDisplay = XOpenDisplay(display.c_str());
    if (!pDisplay)
        return false;
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = nWindow;
    event.xclient.message_type = XInternAtom(pDisplay, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(pDisplay, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers to the client that created the window. Nonzero
    // does not prove delivery: a bad window id arrives later as an X error.
    const bool bSent = XSendEvent(pDisplay, nWindow, False, NoEventMask, &event) != 0;
    XFlush(pDisplay);
    XCloseDisplay(pDisplay);
    return bSent;
}

} // namespace ProgramTest
