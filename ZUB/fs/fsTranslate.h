// The translating file system: a folder of another file system seen as a
// file system of its own.
//
// Every path is prefixed with the folder (plain concatenation: the prefix
// carries its own trailing '/') before it goes to the base. Mounted in the
// mount table it gives per-user folders short engine names ("AppData",
// "MyDocuments"); there the base is the mount table itself and the prefix
// "write/" followed by an absolute native folder, so translated paths come
// back into the table and reach the native file system. Enumerated entries
// come back in the mount's terms, without the prefix.
//
// A translating file system holds a reference to its base; mounted in the
// table it is its own base's member, so it must be unmounted before the
// table is let go, or the two keep each other alive.
#pragma once

#include "ZUB/fs/fsFileSystem.h"

namespace ZUB {

class ITransFS : public IFileSystem {};

ErrorCategory CreateTransFS(RCPtr<ITransFS>& pOut, const char* szPrefix, RCPtr<IFileSystem> pBase);

} // namespace ZUB
