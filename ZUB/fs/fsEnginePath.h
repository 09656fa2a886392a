// The one rule for paths that scripts and data files name.
//
// Such a path is resolved by the mount table like any other, so it must not
// be able to leave the game's folders: the overlay at the empty prefix ends
// in the native file system, which takes absolute and parent paths, and the
// "write" mount is the native file system itself. A named path is therefore
// taken only when
//   - it is not empty, holds no NUL byte, and fits the length limits below;
//   - it has no leading separator, no ':' (drives, "game:"), and no ".."
//     component, with '/' and '\' both counted as separators;
//   - when its first component is "write" (in any case), what follows is
//     below one of the per-user folders the engine registered at start-up
//     (AddUserWriteRoot), matched byte for byte, and the rest obeys the
//     rules above.
// A refusal is logged on the debug channel and comes back as the error
// "Path Refused", whose detail names the path and the reason.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "ZUB/core/crDebug.h"

namespace ZUB {

// "Path Refused"
extern const char* const g_szPathRefused;

// The whole path: far above any real name in the game, and below the
// native path limit (4096) once a user folder is put in front.
constexpr size_t kMaxEnginePathLength = 1024;
// One component: the longest name the native file systems store.
constexpr size_t kMaxEngineNameLength = 255;

// Registers a native folder the engine owns for its user (the per-user
// application folder, the pictures folder); the text ends in '/'. Called
// during start-up; the folders stay for the rest of the run.
void AddUserWriteRoot(std::string_view folder);
// The registered folders, as given.
std::vector<std::string> GetUserWriteRoots();
// Forgets the registered folders (tests).
void ClearUserWriteRoots();

// Null when the path may be used; otherwise logs the refusal and returns
// g_szPathRefused. The length form sees NUL bytes a C string would hide.
ErrorCategory CheckEnginePath(std::string_view path);
ErrorCategory CheckEnginePath(const char* szPath);

// The same rule as a yes or no (a refusal is still logged).
bool IsRelativeEnginePath(const char* szPath);

} // namespace ZUB
