// Symbolic links and the game's folders.
//
// The path rule (fsEnginePath.h) is lexical: it keeps the names scripts and
// data give inside the working folder (the game's folder) and the folders
// the engine registered for its user. A symbolic link inside those folders,
// such as one that came with a downloaded world or mod, would still lead a
// read, a write, a deletion or a listing anywhere on the machine. So every
// native path that lies lexically in one of those folders is resolved
// before the operating system is handed it: each component is looked at in
// turn and every link on the way is read and followed (also a link to a
// link, up to 40), and the place reached must lie in one of the folders
// again, compared with their own resolved names. The operation then runs
// on the resolved path, so what was checked is what is used. A link that
// stays in the folders keeps working; one that leads out is refused with
// the "Path Refused" error and a log line naming the path.
//
// The folders are the working folder, the native roots (FS::AddNativeRoot)
// and the user folders (AddUserWriteRoot). A path outside all of them (the
// engine's own files, a temporary folder) is taken as it is: no script or
// data file can name one.
//
// The last component is followed or kept as the operation treats it:
// opening, reading the attributes and listing follow it; deleting,
// renaming and making a folder act on the name itself, so a link there is
// removed or moved, never what it leads to.
#pragma once

#include <string>

namespace ZUB::FS {

enum class LastLink { kFollow, kKeep };

// The path to hand the operating system for native (relative to the
// working folder or absolute). False when a link leads out of the game's
// and the user's folders: the refusal is logged, errno is EACCES and
// WasRefusedByLink() answers true until the thread's next call.
bool ResolveConfined(const std::string& native, LastLink eLast, std::string& out);

// Whether the calling thread's last ResolveConfined refused its path.
bool WasRefusedByLink();

} // namespace ZUB::FS
