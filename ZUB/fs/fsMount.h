// The mount table: each path goes to the file system mounted at its
// longest matching prefix, with the prefix and its '/' removed.
//
// Prefixes compare ignoring case and match whole components only: "write"
// matches "write" and "write/x" but not "writer/x"; a prefix may span
// components ("AppData/Save"). The empty prefix matches every path; among
// equal prefixes the first mounted wins. A path naming a mount point itself
// is a folder of the table: it can be enumerated and its attributes read,
// but not opened, deleted or changed. Renaming between two different
// mounted file systems is refused ("Rename Cross FSs"); two mounts of the
// same file system may rename between each other.
//
// Mounts change under the global file-system lock; lookups run under the
// lock the facade holds.
#pragma once

#include "ZUB/fs/fsFileSystem.h"

namespace ZUB {

class IDispatchFS : public IFileSystem {
public:
    // Appends {prefix, fs}; equal prefixes may coexist.
    virtual void Mount(RCPtr<IFileSystem> pFS, const char* szPrefix) = 0;
    // Removes the first mount whose prefix equals szPrefix ignoring case;
    // "Path Not Found" when none does.
    virtual ErrorCategory Unmount(const char* szPrefix) = 0;
};

ErrorCategory CreateDispatchFS(RCPtr<IDispatchFS>& pOut);

} // namespace ZUB
