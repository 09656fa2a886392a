// Error categories, reference counting under the global lock, the default
// block move, the global facade and the path functions.
#include "ZUB/fs/fsFileSystem.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

namespace ZUB {

// The header's extern declarations give these const pointers external linkage. Since results are
// compared by pointer, code must return these variables and not a literal with the same text.
const char* const g_szFileSystemError = "File Sytem Error";
const char* const g_szFileNotFound = "File Not Found";
const char* const g_szPathNotFound = "Path Not Found";
const char* const g_szTooManyOpenFiles = "Too Many Open Files";
const char* const g_szVolumeNotFound = "Volume Not Found";
const char* const g_szNoMoreFiles = "No More Files";
const char* const g_szNotReady = "Not Ready";
const char* const g_szDiskFull = "Disk Full";
const char* const g_szAccessDenied = "Access Denied";
const char* const g_szWriteProtect = "Write Protect";
const char* const g_szSharingViolation = "Sharing Violation";
const char* const g_szNoUnicodeTranslation = "No Unicode Translation";
const char* const g_szInvalidChar = "Invalid Char";
const char* const g_szEndsWithDot = "Ends With Dot";
const char* const g_szReservedWinName = "Reserved Win Name";
const char* const g_szBeginsWithSpace = "Begins With Space";
const char* const g_szRenameCrossFSs = "Rename Cross FSs";
const char* const g_szBlockError = "Block Error";
const char* const g_szPoolError = "Pool Error";
const char* const g_szInvalidFormat = "Invalid Format";
const char* const g_szAllocationError = "Allocation Error";
const char* const g_szMemBlockNotSizable = "Memory block is not sizable";

namespace FS {

Platform::CriticalSection* g_pLock = nullptr;
IFileSystem* g_pRoot = nullptr;

// The key is a function-local static, built on the first call, so code that runs during static
// initialisation can use it whatever the order of the source files. The other key functions work
// the same way.
const InternedStr& KeyOSPath()
{
    static const InternedStr s_Key("OSPath");
    return s_Key;
}

const InternedStr& KeyCreationTime()
{
    static const InternedStr s_Key("CreationTime");
    return s_Key;
}

const InternedStr& KeyModificationTime()
{
    static const InternedStr s_Key("ModificationTime");
    return s_Key;
}

const InternedStr& KeyMemoryAddress()
{
    static const InternedStr s_Key("MemoryAddress");
    return s_Key;
}

namespace {

// The path and time keys exist from program start; "MemoryAddress" is
// interned on first use.
struct KeyInit {
    KeyInit()
    {
        KeyOSPath();
        KeyCreationTime();
        KeyModificationTime();
    }
} s_KeyInit;

} // namespace
} // namespace FS

// The count starts at 0, so the first holder brings it to 1. Before SetRoot has created the lock,
// CFSLock does nothing and the count changes without locking.
int32_t CFSRefCounted::AddRef()
{
    FS::CFSLock lock;
    return ++m_nRefCount;
}

int32_t CFSRefCounted::Release()
{
    // The object may be destroyed here, so the lock is held through a local.
    FS::CFSLock lock;
    // The new count is kept in a local because m_nRefCount no longer exists after the delete, yet
    // the value must still be returned.
    int32_t n = --m_nRefCount;
    if (n == 0)
        delete this;
    return n;
}

ErrorCategory IBlock::Move(uint32_t nDestOffset, uint32_t nSrcOffset, uint32_t nLength)
{
    // Each offset is tested against the size before it is subtracted, so no unsigned difference
    // can wrap. With a size of 100, a source offset of 90 and a length of 20, the test is 20 > 10
    // and the move is refused, while a sum of offset and length could overflow for large values.
    uint32_t nSize = GetSize();
    if (nSrcOffset > nSize || nLength > nSize - nSrcOffset || nDestOffset > nSize || nLength > nSize - nDestOffset)
        return SetError(g_szBlockError, "boundary check error");
    if (nLength == 0)
        return nullptr;
    const uint32_t nChunk = nLength < 65536 ? nLength : 65536;
    std::unique_ptr<uint8_t[]> pBuffer(new (std::nothrow) uint8_t[nChunk]);
    if (!pBuffer)
        return SetError(g_szAllocationError, "no memory for a move buffer of %u bytes", nChunk);
    // Copying from the end when the source lies below the destination keeps
    // overlapping ranges intact.
    const bool bBackwards = nSrcOffset < nDestOffset;
    // Moving 150000 bytes backwards takes chunks at offsets 84464 and 18928 of 65536 bytes each,
    // then the remaining 18928 bytes at 0. Forwards, the offsets are 0, 65536 and 131072. Each
    // chunk is read whole before it is written, so overlap inside a chunk does no harm.
    uint32_t nDone = 0;
    while (nDone < nLength) {
        uint32_t n = nLength - nDone < nChunk ? nLength - nDone : nChunk;
        uint32_t nAt = bBackwards ? nLength - nDone - n : nDone;
        if (ErrorCategory e = Read(nSrcOffset + nAt, pBuffer.get(), n))
            return e;
        // An error stops the move at once; chunks already written stay in the block and are not
        // rolled back.
        if (ErrorCategory e = Write(nDestOffset + nAt, pBuffer.get(), n))
            return e;
        nDone += n;
    }
    return nullptr;
}

namespace FS {

namespace {

// Lets log messages name files of the virtual file system by native path.
bool ResolveOSPath(const char* szEnginePath, char* szOut, size_t nOutSize)
{
    // Fails when there is no path, no room for the terminating zero, or no native path. A result
    // that is too long is cut to nOutSize - 1 bytes, so a buffer of 8 receives at most 7 bytes and
    // the zero.
    std::string native;
    if (!szEnginePath || nOutSize == 0 || GetMetadataString(szEnginePath, KeyOSPath(), native) || native.empty())
        return false;
    size_t n = native.size() < nOutSize - 1 ? native.size() : nOutSize - 1;
    std::memcpy(szOut, native.data(), n);
    szOut[n] = 0;
    return true;
}

} // namespace

void SetRoot(RCPtr<IFileSystem> pFS)
{
    IFileSystem* pNew = pFS.Get();
    // g_pRoot is a plain pointer and needs a reference of its own, since pFS gives up its
    // reference when the function returns.
    if (pNew)
        pNew->AddRef();
    IFileSystem* pOld = g_pRoot;
    g_pRoot = pNew;
    if (pOld)
        pOld->Release();
    // The lock is made once and kept when a later call replaces the root, so a CFSLock alive at
    // that time still leaves the lock it entered.
    if (!g_pLock)
        g_pLock = new Platform::CriticalSection;
    Debug::SetPathResolver(&ResolveOSPath);
}

void GetRoot(RCPtr<IFileSystem>& pOut)
{
    pOut = g_pRoot;
}

// No other thread may be inside the facade or hold a CFSLock by now, because the lock is destroyed
// first. With g_pLock null, the final Release and the destructors it triggers run without locking,
// and g_pRoot is cleared before them so that facade calls made from there find no root.
void Shutdown()
{
    delete g_pLock;
    g_pLock = nullptr;
    IFileSystem* pOld = g_pRoot;
    g_pRoot = nullptr;
    if (pOld)
        pOld->Release();
}

namespace {

ErrorCategory NoRoot(const char* szPath)
{
    return SetError(g_szFileSystemError, "no root file system for %s", szPath ? szPath : "");
}

} // namespace

// The lock covers the whole call into the root. Reference counting inside the call enters the same
// lock again, which works only because it is recursive.
ErrorCategory Open(RCPtr<IBlock>& pOut, const char* szPath, uint32_t nFlags)
{
    CFSLock lock;
    ErrorCategory e = g_pRoot ? g_pRoot->Open(pOut, szPath, nFlags) : NoRoot(szPath);
    if (e)
        pOut.Reset();
    return e;
}

ErrorCategory CreateEnum(RCPtr<IEnum>& pOut, const char* szFolder)
{
    CFSLock lock;
    ErrorCategory e = g_pRoot ? g_pRoot->CreateEnum(pOut, szFolder) : NoRoot(szFolder);
    if (e)
        pOut.Reset();
    return e;
}

bool Exists(const char* szPath)
{
    // The empty path names the root folder itself, yet it is answered with false here without
    // asking the root.
    if (!szPath || !*szPath)
        return false;
    CFSLock lock;
    return g_pRoot && g_pRoot->Exists(szPath);
}

uint32_t GetSize(const char* szPath)
{
    CFSLock lock;
    return g_pRoot ? g_pRoot->GetSize(szPath) : 0;
}

ErrorCategory Delete(const char* szPath)
{
    CFSLock lock;
    return g_pRoot ? g_pRoot->Delete(szPath) : NoRoot(szPath);
}

ErrorCategory Rename(const char* szOldPath, const char* szNewPath)
{
    CFSLock lock;
    return g_pRoot ? g_pRoot->Rename(szOldPath, szNewPath) : NoRoot(szOldPath);
}

ErrorCategory GetAttributes(uint32_t& nOut, const char* szPath)
{
    CFSLock lock;
    return g_pRoot ? g_pRoot->GetAttributes(nOut, szPath) : NoRoot(szPath);
}

ErrorCategory CreateFolder(const char* szPath)
{
    CFSLock lock;
    return g_pRoot ? g_pRoot->CreateFolder(szPath) : NoRoot(szPath);
}

ErrorCategory GetMetadata(const char* szPath, const InternedStr& key, RCPtr<IBlock>& pValue)
{
    CFSLock lock;
    return g_pRoot ? g_pRoot->GetMetadata(szPath, key, pValue) : NoRoot(szPath);
}

ErrorCategory Flush()
{
    CFSLock lock;
    return g_pRoot ? g_pRoot->Flush() : NoRoot("");
}

// The value is read into a local string and moved to out at the end, so a failed lookup or read
// leaves out unchanged. pValue is declared after the lock and therefore released while the lock is
// still held.
ErrorCategory GetMetadataString(const char* szPath, const InternedStr& key, std::string& out)
{
    CFSLock lock;
    if (!g_pRoot) {
        if (key == KeyOSPath()) {
            out = szPath ? szPath : "";
            return nullptr;
        }
        return NoRoot(szPath);
    }
    RCPtr<IBlock> pValue;
    if (ErrorCategory e = g_pRoot->GetMetadata(szPath, key, pValue))
        return e;
    if (!pValue) {
        out.clear();
        return nullptr;
    }
    std::string text(pValue->GetSize(), '\0');
    if (ErrorCategory e = pValue->Read(0, text.data(), static_cast<uint32_t>(text.size())))
        return e;
    out = std::move(text);
    return nullptr;
}

namespace {

bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

bool IsAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsReservedBaseName(const char* pStart, size_t nLength)
{
    static const char* const s_aNames[] = {"CON", "PRN", "AUX", "NUL", "CLOCK$"};
    // Lengths are compared first because the name is not zero-terminated at nLength; this also
    // keeps "CONSOLE" from matching "CON".
    for (const char* szName : s_aNames)
        if (std::strlen(szName) == nLength && StrNICmp(pStart, szName, nLength) == 0)
            return true;
    // Only the digits 1 to 9 make a port name: "com1" is refused, while "com0" and "com10" pass.
    if (nLength == 4 && (StrNICmp(pStart, "COM", 3) == 0 || StrNICmp(pStart, "LPT", 3) == 0))
        return pStart[3] >= '1' && pStart[3] <= '9';
    return false;
}

// Tests one component [p, p + n) of the path after its prefix.
ErrorCategory TestComponent(const char* szPath, const char* p, size_t n, bool bLast)
{
    for (size_t i = 0; i < n; ++i) {
        // The cast to unsigned keeps the bytes of multi-byte UTF-8 characters at 128 or above; as
        // negative chars they would fall below 32 and be refused.
        unsigned char c = static_cast<unsigned char>(p[i]);
        if (c < 32 || std::strchr("\"*:<>?|", c))
            return SetError(g_szInvalidChar, "file %s, char %c", szPath, c);
    }
    // An empty component arises when a separator directly follows the prefix, as in "//x". It must
    // be let through here, before p[n - 1] is read.
    if (n == 0)
        return nullptr;
    // Only the last component is refused for a closing dot, so ".." may stand inside a path:
    // "a/../b" passes and "a/.." does not.
    if (bLast && p[n - 1] == '.')
        return SetError(g_szEndsWithDot, "file %s", szPath);
    if (p[0] == ' ' || p[n - 1] == ' ')
        return SetError(g_szBeginsWithSpace, "file %s", szPath);
    // The base name ends at the first dot, so "nul.tar.gz" is tested as "nul" and refused.
    size_t nBase = 0;
    while (nBase < n && p[nBase] != '.')
        ++nBase;
    if (IsReservedBaseName(p, nBase))
        return SetError(g_szReservedWinName, "file %s", szPath);
    return nullptr;
}

// The native roots: written before the count that publishes them.
char s_aNativeRoots[kMaxNativeRoots][4096];
std::atomic<int> s_nNativeRoots{0};
std::mutex s_NativeRootsLock;

// The length of the registered root the path begins with (without its
// final '/' when the path is the root folder itself), or 0.
size_t NativeRootLength(const char* szPath)
{
    const int nRoots = s_nNativeRoots.load(std::memory_order_acquire);
    for (int i = 0; i < nRoots; ++i) {
        const char* szRoot = s_aNativeRoots[i];
        const size_t n = std::strlen(szRoot);
        if (std::strncmp(szPath, szRoot, n) == 0)
            return n;
        if (std::strncmp(szPath, szRoot, n - 1) == 0 && szPath[n - 1] == '\0')
            return n - 1;
    }
    return 0;
}

} // namespace

void AddNativeRoot(const char* szFolder)
{
    const size_t n = szFolder ? std::strlen(szFolder) : 0;
    // Besides text without a closing '/', this refuses a lone "/" and any folder that would leave
    // no room in its row for the terminating zero.
    if (n < 2 || szFolder[n - 1] != '/' || n >= sizeof s_aNativeRoots[0])
        return;
    std::lock_guard<std::mutex> lock(s_NativeRootsLock);
    // Writers are serialised by the mutex, so a relaxed load is enough here; readers take no lock
    // and rely on the acquire load.
    const int nRoots = s_nNativeRoots.load(std::memory_order_relaxed);
    for (int i = 0; i < nRoots; ++i)
        if (std::strcmp(s_aNativeRoots[i], szFolder) == 0)
            return;
    if (nRoots == kMaxNativeRoots)
        return;
    std::memcpy(s_aNativeRoots[nRoots], szFolder, n + 1);
    // The release store comes after the copy, so a reader that sees the new count also sees the
    // complete text of the row.
    s_nNativeRoots.store(nRoots + 1, std::memory_order_release);
}

std::vector<std::string> GetNativeRoots()
{
    const int nRoots = s_nNativeRoots.load(std::memory_order_acquire);
    return std::vector<std::string>(s_aNativeRoots, s_aNativeRoots + nRoots);
}

ErrorCategory ToOSPath(const char* szPath, std::string& out)
{
    out.clear();
    if (!szPath || !*szPath)
        return nullptr;

    // The path is built in a local, so out stays empty when a component is refused halfway.
    std::string result;
    size_t nPrefix = 0;
    // Native roots are matched before the other forms. Otherwise "/home/ me./x" would take the
    // plain '/' branch and be refused for the component " me.".
    if (size_t nRoot = NativeRootLength(szPath)) {
        result.assign(szPath, nRoot);
        nPrefix = nRoot;
    } else if (szPath[0] == '\\' && szPath[1] == '\\') {
        result = "//";
        nPrefix = 2;
    } else if (IsAsciiLetter(szPath[0]) && szPath[1] == ':') {
        // Drive letters mean nothing here; the text is kept as given.
        result.assign(szPath, 2);
        // The drive prefix is skipped by the component test, which would refuse its ':'. "C:\a\b"
        // becomes "C:/a/b", while "C:a" keeps its form without a separator.
        nPrefix = 2;
        if (IsSeparator(szPath[2])) {
            result += '/';
            nPrefix = 3;
        }
    } else if (StrNICmp(szPath, "game:", 5) == 0) {
        // The game folder is the working folder.
        nPrefix = IsSeparator(szPath[5]) ? 6 : 5;
    } else if (szPath[0] == '/') {
        result.assign(1, '/');
        nPrefix = 1;
    } else if (szPath[0] == '.' && szPath[1] == '/') {
        result = "./";
        nPrefix = 2;
    } else if (szPath[0] == '.' && szPath[1] == '.' && szPath[2] == '/') {
        result = "../";
        nPrefix = 3;
    }

    const char* p = szPath + nPrefix;
    while (*p) {
        const char* pEnd = p;
        while (*pEnd && !IsSeparator(*pEnd))
            ++pEnd;
        const char* pNext = pEnd;
        while (IsSeparator(*pNext))
            ++pNext;
        // pNext stands behind the whole run of separators, so a component followed only by
        // separators still counts as the last: "a./" is refused just like "a.".
        if (ErrorCategory e = TestComponent(szPath, p, static_cast<size_t>(pEnd - p), *pNext == 0))
            return e;
        result.append(p, static_cast<size_t>(pEnd - p));
        // Runs of separators are kept; the native calls treat them as one.
        result.append(static_cast<size_t>(pNext - pEnd), '/');
        p = pNext;
    }
    out = std::move(result);
    return nullptr;
}

void FromOSPath(const char* szPath, std::string& out)
{
    out = szPath ? szPath : "";
    // The leading pair of backslashes is stepped over, so "\\srv\a" becomes "\\srv/a".
    size_t i = (out.size() >= 2 && out[0] == '\\' && out[1] == '\\') ? 2 : 0;
    for (; i < out.size(); ++i)
        if (out[i] == '\\')
            out[i] = '/';
}

// Works in one pass with a read index r and a write index w. w never passes r, which is why the
// text can be rewritten in its own buffer. A closing "/.." or "/." has no '/' behind it and is
// kept as it stands.
void NormalizePath(char* szPath)
{
    size_t r = 0;
    size_t w = 0;
    while (szPath[r]) {
        if (szPath[r] == '/') {
            // Set when ".." took away the first component of a relative
            // path: its separator must go too, or "a/../b" would come out
            // as the absolute "/b".
            bool bDropSeparator = false;
            for (;;) {
                // Characters ahead are tested one by one from the left, so the terminating zero
                // stops a test before anything beyond it is read.
                while (szPath[r + 1] == '/')
                    ++r;
                if (szPath[r + 1] == '.' && szPath[r + 2] == '/') {
                    r += 2;
                    continue;
                }
                if (szPath[r + 1] == '.' && szPath[r + 2] == '.' && szPath[r + 3] == '/') {
                    // Steps back over the last component written and its separator. For
                    // "a/b/../c", w goes from 3 to 1, leaving "a"; r then stands on the '/' before
                    // "c", and the result is "a/c".
                    size_t p = w;
                    while (p > 0 && szPath[p - 1] != '/')
                        --p;
                    if (p == 0 && w > 0)
                        bDropSeparator = true;
                    w = p > 0 ? p - 1 : 0;
                    r += 3;
                    continue;
                }
                break;
            }
            // Skipping the separator applies only while nothing is left in the output; for
            // "a/../b" w is 0 here, and the result is "b".
            if (bDropSeparator && w == 0) {
                ++r;
                continue;
            }
        }
        szPath[w++] = szPath[r++];
    }
    szPath[w] = 0;
}

} // namespace FS
} // namespace ZUB
