/*
 * Builds composite file operations from single calls to the file-system facade. The two listing
 * functions differ only in the enumerator they make, flat or recursive, and share one loop that
 * filters by wildcard. The whole-file and metadata helpers open or query a block first and then
 * work on it; a non-null error category means failure throughout, and the bool functions reduce it
 * to false.
 */
#include "ZUB/fs/fsUtil.h"

#include "ZUB/fs/fsBlockStream.h"
#include "ZUB/fs/fsBytesInternal.h"
#include "ZUB/fs/fsNative.h"

#include <cstring>
#include <memory>
#include <new>

namespace ZUB {

// ---------------------------------------------------------------------------
// CFolderEnum

ErrorCategory CFolderEnum::Start(const char* szFolder)
{
    // If the starting folder cannot be enumerated, nothing is pushed, and the empty stack makes
    // the accessors return their defaults.
    RCPtr<FS::IEnum> pFirst;
    if (ErrorCategory e = FS::CreateEnum(pFirst, szFolder))
        return e;
    m_Stack.push_back(pFirst);
    return Descend();
}

// Brings the stack to the next entry to report. With a folder "d" holding only "x", the enumerator
// of "d" is pushed and "x" is current; the following Next exhausts it, it is popped, and "d"
// itself becomes current. The loop is not run again after the pop, or "d" would be entered twice.
// An empty folder is pushed and popped in one call. The bottom enumerator is kept when finished,
// so that IsValid reports the end.
ErrorCategory CFolderEnum::Descend()
{
    FS::IEnum* pTop = m_Stack.back().Get();
    while (pTop->IsValid() && (pTop->GetAttributes() & FS::faDirectory)) {
        RCPtr<FS::IEnum> pInner;
        if (ErrorCategory e = FS::CreateEnum(pInner, pTop->GetPath()))
            return e;
        m_Stack.push_back(pInner);
        pTop = pInner.Get();
    }
    // A finished folder: the enumerator below stands on its entry, which
    // becomes the current one.
    if (!pTop->IsValid() && m_Stack.size() > 1)
        m_Stack.pop_back();
    return nullptr;
}

bool CFolderEnum::IsValid()
{
    return !m_Stack.empty() && m_Stack.back()->IsValid();
}

ErrorCategory CFolderEnum::Next()
{
    if (m_Stack.empty())
        return SetError(g_szFileSystemError, "enum is not valid");
    if (ErrorCategory e = m_Stack.back()->Next())
        return e;
    return Descend();
}

const char* CFolderEnum::GetName()
{
    return m_Stack.empty() ? "" : m_Stack.back()->GetName();
}

const char* CFolderEnum::GetPath()
{
    return m_Stack.empty() ? nullptr : m_Stack.back()->GetPath();
}

uint32_t CFolderEnum::GetAttributes()
{
    return m_Stack.empty() ? 0 : m_Stack.back()->GetAttributes();
}

ErrorCategory CreateFolderEnum(RCPtr<FS::IEnum>& pOut, const char* szFolder)
{
    std::string folder = szFolder ? szFolder : "";
    if (!folder.empty() && (folder.back() == '/' || folder.back() == '\\'))
        folder.pop_back();
    // The raw pointer stays usable because pOut holds the reference while Start runs.
    CFolderEnum* pEnum = new CFolderEnum;
    pOut = pEnum;
    return pEnum->Start(folder.c_str());
}

namespace FS {

// The outputs are cleared before the path is read, so neither may be the same string as path.
// "a/b/c" gives "a/b" and "c"; "a/" gives "a" and an empty name.
void SplitPath(const std::string& path, std::string& folder, std::string& name)
{
    folder.clear();
    name.clear();
    size_t nSlash = path.rfind('/');
    if (nSlash == std::string::npos) {
        name = path;
        return;
    }
    folder = path.substr(0, nSlash);
    name = path.substr(nSlash + 1);
}

void SplitPathExt(const std::string& path, std::string& folder, std::string& baseName, std::string& extension)
{
    extension.clear();
    SplitPath(path, folder, baseName);
    // Only the name is searched, so the dot in "a.b/c" does not count. "x.tar.gz" gives "x.tar"
    // and "gz", ".cfg" an empty base name and "cfg"; "x." and "x" both give an empty extension.
    size_t nDot = baseName.rfind('.');
    if (nDot != std::string::npos) {
        extension = baseName.substr(nDot + 1);
        baseName.resize(nDot);
    }
}

// Repeated calls climb the tree: "a/b/c" becomes "a/b/", then "a/". The next call returns false
// but has already cut the trailing separator, leaving "a".
bool CutToParentFolder(std::string& path)
{
    if (!path.empty() && (path.back() == '/' || path.back() == '\\'))
        path.pop_back();
    size_t nSeparator = path.find_last_of("/\\");
    if (nSeparator == std::string::npos)
        return false;
    path.resize(nSeparator + 1);
    return true;
}

bool MatchWildcard(const char* szName, const char* szPattern)
{
    // Greedy match with one backtracking point: the last '*' seen.
    const char* pStar = nullptr;
    const char* pResume = nullptr;
    while (*szName) {
        if (*szPattern == '*') {
            pStar = ++szPattern;
            pResume = szName;
        } else if (*szPattern == '?' || (*szPattern && CharEqualNoCase(*szPattern, *szName))) {
            ++szPattern;
            ++szName;
        } else if (pStar) {
            // The last '*' takes one more character and the rest of the pattern is tried again.
            // For "a.b.ogg" against "*.ogg", the try at the first '.' fails on 'b', and the star
            // grows until it covers "a.b".
            szPattern = pStar;
            szName = ++pResume;
        } else {
            return false;
        }
    }
    // The name is used up; stars left over match nothing, so "a*" accepts "a".
    while (*szPattern == '*')
        ++szPattern;
    return *szPattern == 0;
}

// Attributes are not looked at, so folders with matching names are listed too. The pattern is
// tested against the entry's name, not its path. On an error the paths found so far stay in the
// list.
ErrorCategory CollectMatches(IEnum* pEnum, const char* szPattern, std::vector<std::string>& list)
{
    while (pEnum->IsValid()) {
        if (MatchWildcard(pEnum->GetName(), szPattern))
            list.emplace_back(pEnum->GetPath());
        ErrorCategory e;
        {
            CFSLock lock;
            e = pEnum->Next();
        }
        if (e)
            return e;
    }
    return nullptr;
}

ErrorCategory ListFiles(const char* szFolder, const char* szPattern, std::vector<std::string>& list)
{
    std::string folder = szFolder ? szFolder : "";
    if (!folder.empty() && folder.back() == '/')
        folder.pop_back();
    RCPtr<IEnum> pEnum;
    if (ErrorCategory e = CreateEnum(pEnum, folder.c_str()))
        return e;
    return CollectMatches(pEnum.Get(), szPattern, list);
}

ErrorCategory ListFilesRecursive(const char* szFolder, const char* szPattern, std::vector<std::string>& list)
{
    RCPtr<IEnum> pEnum;
    if (ErrorCategory e = CreateFolderEnum(pEnum, szFolder))
        return e;
    return CollectMatches(pEnum.Get(), szPattern, list);
}

bool ReadFileToString(const char* szPath, std::string& out)
{
    RCPtr<IBlock> pBlock;
    if (Open(pBlock, szPath, ofRead | ofShareRead))
        return false;
    CFSLock lock;
    const uint32_t nSize = pBlock->GetSize();
    // The extra byte holds the terminator that strlen needs below. The size is widened before the
    // addition so that 32-bit arithmetic cannot wrap, and a failed allocation gives false instead
    // of an exception.
    std::unique_ptr<char[]> pBuffer(new (std::nothrow) char[size_t(nSize) + 1]);
    if (!pBuffer || pBlock->Read(0, pBuffer.get(), nSize))
        return false;
    pBuffer[nSize] = 0;
    out.assign(pBuffer.get(), std::strlen(pBuffer.get()));
    return true;
}

bool WriteStringToFile(const char* szPath, const std::string& text)
{
    RCPtr<IBlock> pBlock;
    if (Open(pBlock, szPath, ofWrite | ofCreate | ofTruncate))
        return false;
    CFSLock lock;
    const uint32_t nSize = static_cast<uint32_t>(text.size());
    // The write is skipped when the size cannot be set. The file was truncated on opening, so its
    // old contents are gone even when this returns false.
    return !pBlock->SetSize(nSize) && !pBlock->Write(0, text.data(), nSize);
}

ErrorCategory GetCreationTime(const char* szPath, DateTime& out)
{
    RCPtr<IBlock> pValue;
    if (ErrorCategory e = GetMetadata(szPath, KeyCreationTime(), pValue))
        return e;
    // A missing value or one of another size still returns success with out untouched; a caller
    // that must tell the difference has to preset out.
    if (!pValue || pValue->GetSize() != kDateTimeBytes)
        return nullptr;
    uint8_t a[kDateTimeBytes];
    if (ErrorCategory e = pValue->Read(0, a, kDateTimeBytes))
        return e;
    GetDateTime(a, out);
    return nullptr;
}

ErrorCategory GetMemoryAddress(const char* szPath, const void*& pAddress, uint32_t& nSize)
{
    pAddress = nullptr;
    nSize = 0;
    RCPtr<IBlock> pValue;
    if (ErrorCategory e = GetMetadata(szPath, KeyMemoryAddress(), pValue))
        return e;
    if (!pValue)
        return nullptr;
    uint8_t a[kMemoryAddressValueSize];
    if (ErrorCategory e = pValue->Read(0, a, sizeof(a)))
        return e;
    // The value holds a 64-bit address, low half first, then a 32-bit size. Halves of 0x1000 and 1
    // give the address 0x100001000. The address is returned bare, with no reference that keeps the
    // memory alive.
    uint64_t nAddress = GetLE32(a) | uint64_t(GetLE32(a + 4)) << 32;
    pAddress = reinterpret_cast<const void*>(static_cast<uintptr_t>(nAddress));
    nSize = GetLE32(a + 8);
    return nullptr;
}

bool IsNativeFolder(const char* szPath)
{
    RCPtr<IFileSystem> pNative;
    if (CreateNativeFS(pNative))
        return false;
    uint32_t nAttributes = 0;
    return !pNative->GetAttributes(nAttributes, szPath) && (nAttributes & faDirectory);
}

ErrorCategory CommitDownload(const char* szDestPath)
{
    // The source is opened first, so a missing download leaves the destination as it was. Once the
    // destination is open its old contents are lost, even if the copy then fails. The source file
    // is not removed.
    RCPtr<IBlock> pSource, pDest;
    if (ErrorCategory e = Open(pSource, "AppData/download.tmp", ofRead | ofShareRead | ofShareWrite))
        return e;
    if (ErrorCategory e = Open(pDest, szDestPath, ofWrite | ofCreate | ofTruncate))
        return e;
    CFSLock lock;
    return CopyBlock(pSource.Get(), pDest.Get());
}

} // namespace FS
} // namespace ZUB
