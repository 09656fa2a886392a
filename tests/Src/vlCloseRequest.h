// A window manager's close request (the close button of the window's frame)
// sent to a window of an X display.
#pragma once

#include <string>

namespace ProgramTest {

// Sends WM_DELETE_WINDOW to the window (its id as xdotool prints it) on the
// display, as a window manager does when the window's close button is
// pressed; false when the display cannot be opened or the id is not a
// number.
bool SendCloseRequest(const std::string& display, const std::string& windowId);

} // namespace ProgramTest
