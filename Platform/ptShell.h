// Desktop services of the user's session: the single-instance lock, the
// shell's "open" of an address, the standard file dialogs and the network
// connection state.
//
// The file dialogs and "open" hand the work to the desktop's own programs
// (zenity, xdg-open), started from an argument vector, never through a
// shell. Without a display (tests, CI) the dialogs report a cancel and
// "open" does nothing.
#pragma once

#include <string>

namespace Platform {

// Takes the per-user instance lock named szName: an flock on a file of that
// name in the user's runtime folder ($XDG_RUNTIME_DIR, else the temporary
// folder). Returns the lock's descriptor; kInstanceLockHeld when another
// process holds it, kInstanceLockUnavailable when the file cannot be made.
enum : int { kInstanceLockHeld = -1, kInstanceLockUnavailable = -2 };
int AcquireInstanceLock(const std::string& name);
// The file that lock is taken on.
std::string GetInstanceLockPath(const std::string& name);
void ReleaseInstanceLock(int nLock);

// True when a display is available for dialogs and windows.
bool HasDisplay();

// Opens an address (a web address or a file) with the desktop's handler.
void OpenAddress(const std::string& address);

struct FileDialog {
    bool m_bSave = false;
    // Native folder the dialog starts in; may be empty.
    std::string m_Folder;
    // Pairs of description and patterns ("Maps", "*.map;*.xml").
    std::string m_Filters[16][2];
    int m_nFilterCount = 0;
    // The name the dialog proposes.
    std::string m_FileName;
    bool m_bMustExist = false;
};
// Shows the dialog; true with the chosen native path, false on cancel or
// when no dialog can be shown.
bool ShowFileDialog(const FileDialog& dialog, std::string& path);

// True when a network interface other than loopback is up with an address.
bool IsInternetConnected();

} // namespace Platform
