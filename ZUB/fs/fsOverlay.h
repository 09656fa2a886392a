// The overlay file system: several members seen as one tree.
//
// A read goes to the newest member that has the path, so members registered
// later override earlier ones (loose files are registered last and win over
// every pack; later packs win over earlier ones). Changes that would have to
// pick a member (creating, renaming, deleting files, making folders) are
// refused with "Access Denied": they go to a concrete file system through
// the "write" mount or a translating mount instead. Writing to an existing
// file is forwarded to the member that owns it. A folder enumeration merges
// the members from newest to oldest and reports each name once, from the
// newest member that has it (names that differ only in case are distinct).
//
// Members change under the global file-system lock; lookups run under the
// lock the facade holds.
#pragma once

#include "ZUB/fs/fsFileSystem.h"

namespace ZUB {

class IMultiFS : public IFileSystem {
public:
    // Appends a member, which becomes the newest.
    virtual void Register(RCPtr<IFileSystem> pMember) = 0;
    // Removes the member with that identity; "Path Not Found" when absent.
    virtual ErrorCategory Unregister(IFileSystem* pMember) = 0;
    // The newest member that has the path, else null.
    virtual RCPtr<IFileSystem> FindOwner(const char* szPath) = 0;
};

ErrorCategory CreateMultiFS(RCPtr<IMultiFS>& pOut);

} // namespace ZUB
