// The virtual file system: interfaces shared by every layer, the engine's
// path form, the error categories and the global facade.
//
// Every file the program touches is reached through one root IFileSystem,
// assembled at start-up from layers: a decompressing layer over a mount
// table whose empty-prefix mount is an overlay of packs with the native
// folders on top, plus translating mounts for the per-user folders. The rest
// of the program calls the root through the ZUB::FS facade functions, which
// run each call inside one global recursive lock (g_pLock). Objects shared
// with the asynchronous reader (file systems, enumerators, file blocks,
// streams) count their references through CFSRefCounted under that same lock.
//
// Engine paths are UTF-8, relative to the root, with '/' as separator ('\'
// is accepted too); the first component names a mount or an overlay entry;
// folders carry no trailing '/'; the empty path is the root itself. Names
// compare case-insensitively like on the platform the data was made for.
//
// Error handling: every fallible call returns an ErrorCategory (null on
// success, else one of the static category texts below, compared by
// pointer) and leaves "category -> detail" in the thread's error slot.
#pragma once

#include "Platform/ptSync.h"
#include "ZUB/core/crDebug.h"
#include "ZUB/core/crRefCounted.h"
#include "ZUB/core/crString.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ZUB {

// Error categories of the file-system, block, pool and codec layers. Each
// text exists once; callers may compare results with them by pointer.
extern const char* const g_szFileSystemError;     // "File Sytem Error"
extern const char* const g_szFileNotFound;        // "File Not Found"
extern const char* const g_szPathNotFound;        // "Path Not Found"
extern const char* const g_szTooManyOpenFiles;    // "Too Many Open Files"
extern const char* const g_szVolumeNotFound;      // "Volume Not Found"
extern const char* const g_szNoMoreFiles;         // "No More Files"
extern const char* const g_szNotReady;            // "Not Ready"
extern const char* const g_szDiskFull;            // "Disk Full"
extern const char* const g_szAccessDenied;        // "Access Denied"
extern const char* const g_szWriteProtect;        // "Write Protect"
extern const char* const g_szSharingViolation;    // "Sharing Violation"
extern const char* const g_szNoUnicodeTranslation; // "No Unicode Translation"
extern const char* const g_szInvalidChar;         // "Invalid Char"
extern const char* const g_szEndsWithDot;         // "Ends With Dot"
extern const char* const g_szReservedWinName;     // "Reserved Win Name"
extern const char* const g_szBeginsWithSpace;     // "Begins With Space"
extern const char* const g_szRenameCrossFSs;      // "Rename Cross FSs"
extern const char* const g_szBlockError;          // "Block Error"
extern const char* const g_szPoolError;           // "Pool Error"
extern const char* const g_szInvalidFormat;       // "Invalid Format"
extern const char* const g_szAllocationError;     // "Allocation Error"
extern const char* const g_szMemBlockNotSizable;  // "Memory block is not sizable"

class IFileSystem;

namespace FS {

// Open flags (bit set of IFileSystem::Open). Neither create nor truncate:
// open an existing file.
enum : uint32_t {
    ofRead = 1,
    ofWrite = 2,
    ofCreate = 4,     // with ofTruncate create or overwrite, alone fail when the file exists
    ofTruncate = 8,   // without ofCreate: open an existing file and cut it to zero
    ofShareRead = 16,
    ofShareWrite = 32,
    ofRaw = 64,       // the decompressing layer returns the stored bytes undecoded
};

// Attribute bits; clients may change only faReadOnly and faHidden.
enum : uint32_t {
    faDirectory = 1,
    faReadOnly = 2,
    faHidden = 4,
};

// The global lock, null before SetRoot and after Shutdown.
extern Platform::CriticalSection* g_pLock;
// The root file system (holding one reference), null outside start-up and
// shutdown.
extern IFileSystem* g_pRoot;

// Holds the global file-system lock for one scope when it exists. Code that
// calls the root obtained through GetRoot wraps each call in one.
class CFSLock {
public:
    CFSLock() : m_pLock(g_pLock)
    {
        if (m_pLock)
            m_pLock->Enter();
    }
    ~CFSLock()
    {
        if (m_pLock)
            m_pLock->Leave();
    }
    CFSLock(const CFSLock&) = delete;
    CFSLock& operator=(const CFSLock&) = delete;

private:
    Platform::CriticalSection* m_pLock;
};

// Metadata keys. A key a file system does not know yields success and an
// empty (null) value.
// "OSPath": the full native path as UTF-8 text without terminating zero.
const InternedStr& KeyOSPath();
// "CreationTime", "ModificationTime": one 16-byte DateTime in local time.
const InternedStr& KeyCreationTime();
const InternedStr& KeyModificationTime();
// "MemoryAddress": 12 bytes, the u64 address of a memory-resident file's
// bytes followed by its u32 size (little-endian). Offered by file systems
// whose files live in memory.
const InternedStr& KeyMemoryAddress();
constexpr uint32_t kMemoryAddressValueSize = 12;

// Folder enumerator, standing on one entry at a time. Returned strings stay
// valid until the next call on the enumerator.
class IEnum : public virtual IRefCounted {
public:
    // True while the enumerator stands on an entry.
    virtual bool IsValid() = 0;
    // Moves on; past the end it becomes invalid and still succeeds. Called
    // while invalid: "File Sytem Error", "enum is not valid".
    virtual ErrorCategory Next() = 0;
    // The entry's name (UTF-8).
    virtual const char* GetName() = 0;
    // The folder given at creation, '/', and the name (no '/' when the
    // folder is empty or already ends with one).
    virtual const char* GetPath() = 0;
    virtual uint32_t GetAttributes() = 0;
};

} // namespace FS

// Shared-object base of file systems, enumerators, file blocks and streams:
// counts under the global file-system lock when it exists, since these
// objects are shared with the asynchronous reader thread.
class CFSRefCounted : public virtual IRefCounted {
public:
    int32_t AddRef() override;
    int32_t Release() override;
    int32_t GetRefCount() const override { return m_nRefCount; }

protected:
    CFSRefCounted() = default;
    CFSRefCounted(const CFSRefCounted&) : m_nRefCount(0) {}
    CFSRefCounted& operator=(const CFSRefCounted&) { return *this; }

private:
    int32_t m_nRefCount = 0;
};

// Random-access bytes with u32 offsets and sizes.
class IBlock : public virtual IRefCounted {
public:
    // The range must lie wholly inside the block.
    virtual ErrorCategory Read(uint32_t nOffset, void* pBuffer, uint32_t nLength) = 0;
    // The range must lie wholly inside the current size: a block never grows
    // by writing; callers call SetSize first.
    virtual ErrorCategory Write(uint32_t nOffset, const void* pBuffer, uint32_t nLength) = 0;
    virtual uint32_t GetSize() = 0;
    // Grows or truncates.
    virtual ErrorCategory SetSize(uint32_t nSize) = 0;
    virtual ErrorCategory Flush() = 0;
    // Copies nLength bytes inside the block (overlapping ranges allowed)
    // through a buffer of at most 64 KB; "Block Error" when a range leaves
    // the block.
    virtual ErrorCategory Move(uint32_t nDestOffset, uint32_t nSrcOffset, uint32_t nLength);
    // The bytes when the block lives in memory, else null.
    virtual void* GetMemory() { return nullptr; }
};

// Sequential reading and writing with a current position.
class IReadStream : public virtual IRefCounted {
public:
    virtual ErrorCategory Read(void* pBuffer, uint32_t nCount) = 0;
    virtual ErrorCategory Skip(uint32_t nCount) = 0;
    // The bytes that can still be read; UINT64_MAX when the stream does not
    // know its end.
    virtual uint64_t GetBytesLeft() { return UINT64_MAX; }
};

class IWriteStream : public virtual IRefCounted {
public:
    virtual ErrorCategory Write(const void* pBuffer, uint32_t nCount) = 0;
    virtual ErrorCategory Skip(uint32_t nCount) = 0;
};

// A file system. Every path is an engine path relative to this file system.
// Callers hold the global lock around each call (the facade does this).
class IFileSystem : public virtual IRefCounted {
public:
    virtual ErrorCategory Open(RCPtr<IBlock>& pOut, const char* szPath, uint32_t nFlags) = 0;
    virtual ErrorCategory CreateEnum(RCPtr<FS::IEnum>& pOut, const char* szFolder) = 0;
    // A file or folder is there.
    virtual bool Exists(const char* szPath) = 0;
    // 0 when missing.
    virtual uint32_t GetSize(const char* szPath) = 0;
    // A folder is removed only when empty.
    virtual ErrorCategory Delete(const char* szPath) = 0;
    virtual ErrorCategory Rename(const char* szOldPath, const char* szNewPath) = 0;
    virtual ErrorCategory GetAttributes(uint32_t& nOut, const char* szPath) = 0;
    // Only faReadOnly and faHidden: other bits fail with "not supported
    // attribs". Setting is applied before clearing.
    virtual ErrorCategory SetAttributes(const char* szPath, uint32_t nSet, uint32_t nClear) = 0;
    // An existing folder is success.
    virtual ErrorCategory CreateFolder(const char* szPath) = 0;
    // Routed like GetMetadata; ends without effect.
    virtual ErrorCategory GetMetadataValue(const char* szPath, int32_t nA, int32_t nB) = 0;
    // Null value and success for a key the file system does not know.
    virtual ErrorCategory GetMetadata(const char* szPath, const InternedStr& key, RCPtr<IBlock>& pValue) = 0;
    virtual ErrorCategory SetMetadataValue(const char* szPath, int32_t nA, int32_t nB) = 0;
    virtual ErrorCategory SetMetadata(const char* szPath, const InternedStr& key, RCPtr<IBlock> pValue) = 0;
    // Writes pending changes.
    virtual ErrorCategory Flush() = 0;
    // The wrapped file system of a wrapper, else null.
    virtual RCPtr<IFileSystem> GetBaseFS() = 0;
};

namespace FS {

// The facade. Every function but GetRoot runs its call into the root inside
// the global lock; all but Exists, GetRoot and the "OSPath" answer of
// GetMetadataString need a root.

// Stores fs as root (with a reference, releasing the previous one), then
// creates the global lock. Called once at start-up.
void SetRoot(RCPtr<IFileSystem> pFS);
// The root with an added reference, or null; takes no lock.
void GetRoot(RCPtr<IFileSystem>& pOut);
// Deletes the lock, then releases the root.
void Shutdown();

// On failure the out pointer is released and left null.
ErrorCategory Open(RCPtr<IBlock>& pOut, const char* szPath, uint32_t nFlags);
ErrorCategory CreateEnum(RCPtr<IEnum>& pOut, const char* szFolder);
// False without a root or for a null or empty path.
bool Exists(const char* szPath);
uint32_t GetSize(const char* szPath);
ErrorCategory Delete(const char* szPath);
ErrorCategory Rename(const char* szOldPath, const char* szNewPath);
ErrorCategory GetAttributes(uint32_t& nOut, const char* szPath);
ErrorCategory CreateFolder(const char* szPath);
ErrorCategory GetMetadata(const char* szPath, const InternedStr& key, RCPtr<IBlock>& pValue);
ErrorCategory Flush();
// The value's bytes as a string (empty for no value). Without a root and
// for key "OSPath", the path itself.
ErrorCategory GetMetadataString(const char* szPath, const InternedStr& key, std::string& out);

// Engine path to the native path of this machine. The path rules of the
// platform the data is shared with are enforced ("Invalid Char", "Ends With
// Dot", "Begins With Space", "Reserved Win Name"); a refused path gives an
// empty result. Recognised absolute forms: a leading '/', "./", "../", a UNC
// pair of backslashes, a drive letter, and "game:" (the working folder).
// Both '/' and '\' separate components; the result uses '/'. A path that
// begins with a native root (below) is checked only after the root.
ErrorCategory ToOSPath(const char* szPath, std::string& out);
// Registers a native root: a folder of this machine handed to the engine
// whole, such as the per-user folder (a home folder may be named " me."):
// its names are the operating system's, not the engine's. The text must end
// in '/'; it is matched byte for byte, and also without that '/' for the
// folder itself. At most kMaxNativeRoots are kept for the rest of the run;
// roots are registered during start-up, before other threads use paths.
constexpr int kMaxNativeRoots = 16;
void AddNativeRoot(const char* szFolder);
// The registered native roots, each ending in '/'.
std::vector<std::string> GetNativeRoots();
// Native path to engine path: every '\' becomes '/', except a leading UNC
// pair.
void FromOSPath(const char* szPath, std::string& out);
// Collapses runs of '/', "/./" and "/x/../" in place.
void NormalizePath(char* szPath);

} // namespace FS
} // namespace ZUB
