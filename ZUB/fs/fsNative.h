// The native file system: engine paths onto the folders of the machine.
//
// Paths arrive relative to the working folder unless they carry an absolute
// form (see FS::ToOSPath). Names compare case-insensitively, as on the
// platform the game data was made for. A path whose folder has a cached
// listing is answered from it: the name spelled as on disk, or missing when
// the listing, checked against the folder's modification time, lacks it.
// Other paths are tried exactly as given and, when something on the way is
// missing, resolved component by component against cached folder listings
// (ASCII case folding), so exact paths that exist need no listing at all.
// New files and folders keep the case the caller gave. Creating, renaming
// and deleting through this file system add or remove the one name in the
// cached listing, so the cost of an operation does not grow with the size
// of its folder; a listing is read again only when its folder changed
// outside the engine, at most once per lookup. A folder changed within one
// tick of its file system's clock (two seconds on FAT-like and network file
// systems, a few milliseconds elsewhere) may have changed again without its
// time moving on, so a lookup that misses in it reads it again; creating
// makes the name as given and does not.
//
// Files are opened with POSIX calls; block reads and writes are positioned
// (pread/pwrite), so blocks need no lock and concurrent reads of one file do
// not serialise. Names beginning with '.' are hidden from enumerations.
#pragma once

#include "ZUB/fs/fsFileSystem.h"

namespace ZUB {

class CWinFS : public IFileSystem, public CFSRefCounted {
public:
    ErrorCategory Open(RCPtr<IBlock>& pOut, const char* szPath, uint32_t nFlags) override;
    ErrorCategory CreateEnum(RCPtr<FS::IEnum>& pOut, const char* szFolder) override;
    bool Exists(const char* szPath) override;
    uint32_t GetSize(const char* szPath) override;
    ErrorCategory Delete(const char* szPath) override;
    ErrorCategory Rename(const char* szOldPath, const char* szNewPath) override;
    ErrorCategory GetAttributes(uint32_t& nOut, const char* szPath) override;
    ErrorCategory SetAttributes(const char* szPath, uint32_t nSet, uint32_t nClear) override;
    // Creates missing parents too.
    ErrorCategory CreateFolder(const char* szPath) override;
    ErrorCategory GetMetadataValue(const char* szPath, int32_t nA, int32_t nB) override;
    // "OSPath", "CreationTime" and "ModificationTime"; other keys give null.
    ErrorCategory GetMetadata(const char* szPath, const InternedStr& key, RCPtr<IBlock>& pValue) override;
    ErrorCategory SetMetadataValue(const char* szPath, int32_t nA, int32_t nB) override;
    ErrorCategory SetMetadata(const char* szPath, const InternedStr& key, RCPtr<IBlock> pValue) override;
    ErrorCategory Flush() override;
    RCPtr<IFileSystem> GetBaseFS() override;

    // The 64-bit size of a file, 0 when it is missing or a folder.
    virtual uint64_t GetFileSize64(const char* szPath);
};

// One implementation serves both character sets: names are UTF-8 bytes.
using CWin9xFS = CWinFS;

ErrorCategory CreateNativeFS(RCPtr<IFileSystem>& pOut);

namespace FS {

// The category of the calling thread's last native error (errno).
ErrorCategory MapLastError();

// Tests: the file-system kind (statfs's f_type) that folder listings read
// from now on take as their folder's, 0 for the real one. The kind decides
// how long after a folder's change a lookup that misses reads it again.
void SetFolderKindForTest(unsigned long nKind);

// Tests: how many times a folder's listing has been read from disk so far.
unsigned long GetListingReadsForTest();

} // namespace FS
} // namespace ZUB
