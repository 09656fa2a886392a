// The native file system: engine paths onto the folders of the machine.
//
// Paths arrive relative to the working folder unless they carry an absolute
// form (see FS::ToOSPath). Names compare case-insensitively, as on the
// platform the game data was made for: every lookup first tries the path
// exactly as given and, when something on the way is missing, resolves the
// path component by component against cached folder listings (ASCII case
// folding). New files and folders keep the case the caller gave. Changes
// made through this file system drop the listings they affect; a listing is
// also re-read when a lookup misses and its folder changed on disk.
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

} // namespace FS
} // namespace ZUB
