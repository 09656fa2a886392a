// Pack file system (see fsPack.h for the folder format).
//
// Folder objects (CDir) hold a folder's whole content and are cached by the
// path through which they were first reached. Every folder handle reached is
// recorded with its parent and its name (m_Folders): a second entry leading
// to the same folder, which could make a small pack walk as a huge tree or
// loop back up, is refused when it is followed, and the record answers
// whether one folder lies inside another without reading anything.
// Enumerators list a private copy of a folder's content taken when they are
// created. Open files (CBlock) forward to the shared pooled block.
#include "ZUB/fs/fsPack.h"

#include "ZUB/fs/fsBlockStream.h"
#include "ZUB/fs/fsBytesInternal.h"
#include "ZUB/fs/fsForwardInternal.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace ZUB {

namespace {

// An entry is the block handle (4 bytes), the attributes (4) and the name length (2), all
// little-endian, followed by the name without a terminator. A five-letter name thus takes 15
// bytes.
constexpr uint32_t kEntryHeader = 10;
constexpr size_t kMaxNameLength = 65535;
constexpr uint32_t kNoParent = 0xFFFFFFFF;
// Also the hash of the empty path, so the root folder is filed in the cache under this value.
constexpr uint64_t kHashSeed = 0xcbf29ce484222325ull;

inline char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// FNV-1a over lower-cased bytes, continued from h: paths and names that
// compare equal ignoring case hash equal.
uint64_t HashFolded(uint64_t h, const char* p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        h = (h ^ uint8_t(LowerAscii(p[i]))) * 0x100000001b3ull;
    return h;
}

bool NameEquals(const char* a, const char* b, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    return true;
}

// The last '/' that is not the final character splits a path into its
// folder part and its name (a trailing '/' dropped).
void SplitPath(const char* szPath, size_t& nFolder, const char*& pName, size_t& nName)
{
    // "a/b/c.txt" gives folder "a/b" (3 bytes) and name "c.txt"; "a/b/" gives folder "a" and name
    // "b". The name is not terminated in the second case, so its length must travel with it. A
    // folder length of 0 means the root.
    size_t n = strlen(szPath);
    size_t nEnd = (n > 0 && szPath[n - 1] == '/') ? n - 1 : n;
    size_t nSlash = nEnd;
    while (nSlash > 0 && szPath[nSlash - 1] != '/')
        --nSlash;
    if (nSlash == 0) {
        nFolder = 0;
        pName = szPath;
        nName = nEnd;
    } else {
        nFolder = nSlash - 1;
        pName = szPath + nSlash;
        nName = nEnd - nSlash;
    }
}

// Cached folder paths carry no trailing slash, so Delete and Rename strip one before they compare
// against them.
std::string StripTrailingSlash(const char* szPath)
{
    std::string s(szPath);
    if (!s.empty() && s.back() == '/')
        s.pop_back();
    return s;
}

// Folders deeper than the limit are refused before anything is read.
ErrorCategory CheckDepth(const char* szPath, size_t nLength)
{
    int nDepth = 0;
    // A component is counted at its first character, so doubled and trailing slashes add nothing:
    // "a//b/" has depth 2.
    for (size_t i = 0; i < nLength; ++i)
        if ((i == 0 || szPath[i - 1] == '/') && szPath[i] != '/')
            ++nDepth;
    if (nDepth <= CPackFS::kMaxFolderDepth)
        return nullptr;
    return SetError(g_szInvalidFormat, "folders nested deeper than %d levels: %.*s", CPackFS::kMaxFolderDepth,
                    int(std::min<size_t>(nLength, 256)), szPath);
}

} // namespace

// The entries of one folder by name ignoring case: an open-addressing table
// of entry offsets (linear probing, at most half full), built when the
// folder is read and kept up to date as entries are added and removed, so a
// lookup costs the same in a folder of ten entries or of a hundred thousand.
// A folder never lists one name twice (the operations check before adding,
// and a stored folder that does is refused), so every name has one slot.
class NameIndex {
public:
    static uint32_t HashName(const char* p, size_t n)
    {
        uint64_t h = HashFolded(kHashSeed, p, n);
        return uint32_t(h ^ (h >> 32));
    }

    // False, with nDuplicate the offset of the second entry, when a name is
    // listed twice.
    bool Build(const std::vector<uint8_t>& c, uint32_t& nDuplicate)
    {
        // The walk trusts the stored name lengths, so the content must have passed the checks in
        // Load first.
        size_t nEntries = 0;
        for (size_t nAt = 0; nAt < c.size(); nAt += kEntryHeader + GetLE16(&c[nAt + 8]))
            ++nEntries;
        // A power of two lets a mask replace the modulo. Seven entries need 15 and get 16 slots,
        // ten need 21 and get 32; as this is more than twice the count, Add does not have to grow
        // the table during the build.
        m_Slots.assign(std::max<size_t>(16, std::bit_ceil(2 * nEntries + 1)), Slot{0, kEmpty});
        m_nCount = 0;
        for (size_t nAt = 0; nAt < c.size(); nAt += kEntryHeader + GetLE16(&c[nAt + 8])) {
            uint32_t nFirst;
            if (Find(c, reinterpret_cast<const char*>(&c[nAt + kEntryHeader]), GetLE16(&c[nAt + 8]), nFirst)) {
                nDuplicate = uint32_t(nAt);
                return false;
            }
            Add(c, uint32_t(nAt));
        }
        return true;
    }

    bool Find(const std::vector<uint8_t>& c, const char* pName, size_t nLength, uint32_t& nOffset) const
    {
        return Lookup(c, HashName(pName, nLength), pName, nLength, nOffset);
    }

    // The entry just appended at nOffset, whose name the folder did not
    // hold.
    void Add(const std::vector<uint8_t>& c, uint32_t nOffset)
    {
        const char* pName = reinterpret_cast<const char*>(&c[nOffset + kEntryHeader]);
        uint32_t nHash = HashName(pName, GetLE16(&c[nOffset + 8]));
        // Sixteen slots take eight entries; the ninth makes 18 > 16 and doubles the table. The
        // hashes kept in the slots allow the move without reading any names. An index that was
        // never built has no slots and gets its first 16 here.
        if (2 * (m_nCount + 1) > m_Slots.size()) {
            std::vector<Slot> old(std::max<size_t>(16, m_Slots.size() * 2), Slot{0, kEmpty});
            old.swap(m_Slots);
            for (const Slot& s : old)
                if (s.nOffset != kEmpty)
                    Place(s);
        }
        Place(Slot{nHash, nOffset});
        ++m_nCount;
    }

    // The entry of name hash nHash that stood at nOffset, nLength bytes
    // long, has been removed; the entries after it moved down.
    void Remove(uint32_t nHash, uint32_t nOffset, uint32_t nLength)
    {
        // RemoveEntry has already erased the bytes, so the name cannot be read here: the hash
        // leads to the probe run and the old offset identifies the slot. The entry must be in the
        // index, as the search stops only on a match.
        size_t nMask = m_Slots.size() - 1;
        size_t i = nHash & nMask;
        while (m_Slots[i].nOffset != nOffset)
            i = (i + 1) & nMask;
        // Backward-shift deletion keeps every probe sequence unbroken.
        for (size_t j = (i + 1) & nMask; m_Slots[j].nOffset != kEmpty; j = (j + 1) & nMask) {
            size_t nHome = m_Slots[j].nHash & nMask;
            // The entry at j may fill the hole at i unless its home lies cyclically after i and up
            // to j, where a search would begin past i and miss it. With i = 3 and j = 5, homes 4
            // and 5 stay and home 3 moves; with i = 15 and j = 1 in 16 slots, homes 0 and 1 stay.
            bool bMovable = (i <= j) ? (nHome <= i || nHome > j) : (nHome <= i && nHome > j);
            if (bMovable) {
                m_Slots[i] = m_Slots[j];
                i = j;
            }
        }
        m_Slots[i] = Slot{0, kEmpty};
        --m_nCount;
        // Entries behind the gap have slid down: with entries at 0, 15 and 30, removing 15 bytes
        // at 15 turns 30 into 15. Empty slots are tested for because kEmpty would otherwise pass
        // the comparison and be changed.
        for (Slot& s : m_Slots)
            if (s.nOffset != kEmpty && s.nOffset > nOffset)
                s.nOffset -= nLength;
    }

private:
    static constexpr uint32_t kEmpty = 0xFFFFFFFF;

    struct Slot {
        uint32_t nHash;
        uint32_t nOffset;
    };

    bool Lookup(const std::vector<uint8_t>& c, uint32_t nHash, const char* pName, size_t nLength,
                uint32_t& nOffset) const
    {
        if (m_Slots.empty())
            return false;
        size_t nMask = m_Slots.size() - 1;
        // The table is at most half full, so the probe reaches an empty slot when the name is
        // absent. The stored hash and the length are tested first, as they are cheaper than
        // comparing names.
        for (size_t i = nHash & nMask; m_Slots[i].nOffset != kEmpty; i = (i + 1) & nMask) {
            const Slot& s = m_Slots[i];
            if (s.nHash == nHash && GetLE16(&c[s.nOffset + 8]) == nLength &&
                NameEquals(reinterpret_cast<const char*>(&c[s.nOffset + kEntryHeader]), pName, nLength)) {
                nOffset = s.nOffset;
                return true;
            }
        }
        return false;
    }

    void Place(const Slot& s)
    {
        size_t nMask = m_Slots.size() - 1;
        size_t i = s.nHash & nMask;
        while (m_Slots[i].nOffset != kEmpty)
            i = (i + 1) & nMask;
        m_Slots[i] = s;
    }

    std::vector<Slot> m_Slots;
    size_t m_nCount = 0;
};

// Membership of a list whose head the file system keeps (open files,
// enumerators); the list holds no references.
template <class T>
struct CPackFSLink {
    T* m_pNext = nullptr;
    // Points at whichever pointer leads here, the list head or the previous element's m_pNext, so
    // Unlink needs neither the head nor a special case for the first element.
    T** m_ppPrev = nullptr;

    void LinkAt(T* pSelf, T*& pHead)
    {
        m_pNext = pHead;
        if (m_pNext)
            m_pNext->m_ppPrev = &m_pNext;
        m_ppPrev = &pHead;
        pHead = pSelf;
    }
    void Unlink()
    {
        *m_ppPrev = m_pNext;
        if (m_pNext)
            m_pNext->m_ppPrev = m_ppPrev;
    }
};

// ------------------------------------------------------------ folders

class CPackFS::CDir : public CFSRefCounted {
public:
    CDir(RCPtr<IPool> pPool, uint32_t nHandle, std::string path)
        : m_pPool(std::move(pPool)), m_nHandle(nHandle), m_Path(std::move(path))
    {
    }

    ~CDir() override
    {
        // A destructor cannot return the error, so it is only reported; a caller that must know of
        // a failed write has to use Flush. Enumerator copies are never dirty and write nothing.
        if (WriteBack())
            ZUB_REPORT_LAST_ERROR();
    }

    ErrorCategory Load()
    {
        m_Content.clear();
        if (m_nHandle == 0)
            return nullptr;
        RCPtr<IBlock> pBlock;
        if (ErrorCategory err = m_pPool->OpenBlock(pBlock, m_nHandle))
            return err;
        m_Content.resize(pBlock->GetSize());
        if (!m_Content.empty())
            if (ErrorCategory err = pBlock->Read(0, m_Content.data(), uint32_t(m_Content.size())))
                return err;
        // Every entry must lie wholly inside the content, with a block and a
        // name that a path can reach: a name holding '/' or a zero byte
        // would list a path leading somewhere else (back into the folder
        // itself for a name cut short at the zero), and a second entry of a
        // name listed already could not be reached at all.
        size_t nAt = 0;
        while (nAt < m_Content.size()) {
            if (m_Content.size() - nAt < kEntryHeader)
                return Damaged(nAt);
            uint16_t nName = GetLE16(&m_Content[nAt + 8]);
            // Handle 0 is refused because Resolve uses it to say that a name was not found. The
            // length test subtracts from what is left, so it cannot overflow: with 12 bytes left
            // and a name of 5, 12 - 10 = 2 is too short.
            if (nName == 0 || GetLE32(&m_Content[nAt]) == 0 || m_Content.size() - nAt - kEntryHeader < nName)
                return Damaged(nAt);
            const uint8_t* pName = &m_Content[nAt + kEntryHeader];
            if (memchr(pName, 0, nName) || memchr(pName, '/', nName))
                return Damaged(nAt);
            nAt += kEntryHeader + nName;
        }
        uint32_t nDuplicate = 0;
        if (!m_Index.Build(m_Content, nDuplicate))
            return SetError(g_szInvalidFormat, "folder '%s' lists the name at byte %u twice", m_Path.c_str(),
                            nDuplicate);
        return nullptr;
    }

    ErrorCategory WriteBack()
    {
        if (!m_bDirty)
            return nullptr;
        RCPtr<IBlock> pBlock;
        if (ErrorCategory err = m_pPool->OpenBlock(pBlock, m_nHandle))
            return err;
        // The size is set first because the folder may have grown or shrunk; an emptied folder
        // leaves a block of size 0, which Delete takes as the sign that it is empty.
        if (ErrorCategory err = pBlock->SetSize(uint32_t(m_Content.size())))
            return err;
        if (!m_Content.empty())
            if (ErrorCategory err = pBlock->Write(0, m_Content.data(), uint32_t(m_Content.size())))
                return err;
        // Cleared only after everything was written, so a failed attempt is repeated by the next
        // Flush or by the destructor.
        m_bDirty = false;
        return nullptr;
    }

    // The entry at nAt; false at the end of the content.
    bool EntryAt(uint32_t nAt, Entry& e) const
    {
        if (nAt >= m_Content.size())
            return false;
        // pName points into m_Content and is valid only until the folder's content changes or the
        // folder is released.
        const uint8_t* p = &m_Content[nAt];
        e.nOffset = nAt;
        e.nHandle = GetLE32(p);
        e.nAttributes = GetLE32(p + 4);
        e.nNameLength = GetLE16(p + 8);
        e.pName = reinterpret_cast<const char*>(p + kEntryHeader);
        return true;
    }

    bool Find(const char* pName, size_t nLength, Entry& e) const
    {
        uint32_t nAt;
        return m_Index.Find(m_Content, pName, nLength, nAt) && EntryAt(nAt, e);
    }

    RCPtr<IPool> m_pPool;
    uint32_t m_nHandle;
    // Path from the root without a trailing slash, empty for the root itself; Rename rewrites it.
    std::string m_Path;
    std::vector<uint8_t> m_Content;
    bool m_bDirty = false;
    NameIndex m_Index;
    // Links of the folder cache, newest first, and the hash of the path.
    CDir* m_pNewer = nullptr;
    CDir* m_pOlder = nullptr;
    uint64_t m_nPathHash = 0;

private:
    ErrorCategory Damaged(size_t nAt)
    {
        return SetError(g_szInvalidFormat, "folder '%s' is damaged at byte %zu", m_Path.c_str(), nAt);
    }
};

// ------------------------------------------------------------ open files

class CPackFS::CBlock : public CForwardBlock, public CPackFSLink<CPackFS::CBlock> {
public:
    CBlock(CPackFS* pFS, uint32_t nHandle, RCPtr<IBlock> pBlock, uint32_t nFlags)
        : CForwardBlock(std::move(pBlock)), m_pFS(pFS), m_nHandle(nHandle), m_nFlags(nFlags)
    {
        LinkAt(this, pFS->m_pOpenFiles);
    }

    // Unlink runs before the members are destroyed: releasing m_pFS may destroy the file system,
    // and with it the list head that Unlink may have to write to.
    ~CBlock() override { Unlink(); }

    RCPtr<CPackFS> m_pFS;
    // Identifies the file independently of its path, so an open file survives being renamed.
    uint32_t m_nHandle;
    uint32_t m_nFlags;
};

// ------------------------------------------------------------ enumerators

class CPackFS::CEnum : public FS::IEnum, public CFSRefCounted, public CPackFSLink<CPackFS::CEnum> {
public:
    CEnum(CPackFS* pFS, const CDir& listed) : m_pFS(pFS), m_nFolderHandle(listed.m_nHandle)
    {
        m_pCopy = new CDir(listed.m_pPool, 0, listed.m_Path);
        // Entry offsets in the copy stay put while the folder itself gains or loses entries. The
        // index is not copied, as only EntryAt is used on it.
        m_pCopy->m_Content = listed.m_Content;
        m_bValid = m_pCopy->EntryAt(0, m_Current);
        LinkAt(this, pFS->m_pEnums);
    }

    ~CEnum() override { Unlink(); }

    bool IsValid() override { return m_bValid; }

    ErrorCategory Next() override
    {
        if (!m_bValid)
            return SetError(g_szFileSystemError, "enum is not valid");
        m_bValid = m_pCopy->EntryAt(m_Current.nOffset + kEntryHeader + m_Current.nNameLength, m_Current);
        return nullptr;
    }

    const char* GetName() override
    {
        if (!m_bValid)
            return nullptr;
        // Stored names have no terminator, hence the copy; the returned pointer is good until the
        // next GetName.
        m_Name.assign(m_Current.pName, m_Current.nNameLength);
        return m_Name.c_str();
    }

    const char* GetPath() override
    {
        if (!m_bValid)
            return "";
        m_PathText.clear();
        if (!m_pCopy->m_Path.empty()) {
            m_PathText = m_pCopy->m_Path;
            m_PathText += '/';
        }
        m_PathText.append(m_Current.pName, m_Current.nNameLength);
        return m_PathText.c_str();
    }

    uint32_t GetAttributes() override { return m_bValid ? m_Current.nAttributes : 0; }

    RCPtr<CPackFS> m_pFS;
    RCPtr<CDir> m_pCopy;
    bool m_bValid = false;
    Entry m_Current{};
    std::string m_Name;
    std::string m_PathText;
    // The listed folder's real handle, which the copy does not carry; Delete looks for it to
    // refuse removing a folder that is being enumerated.
    uint32_t m_nFolderHandle;
};

// ------------------------------------------------------------ the file system

CPackFS::CPackFS(RCPtr<IPool> pPool) : m_pPool(std::move(pPool)) {}

// Emptying the cache releases its folders, and a changed one writes itself back as it is
// destroyed.
CPackFS::~CPackFS() { SetDirCacheSize(0); }

void CPackFS::SetDirCacheSize(int32_t n)
{
    m_nCacheLimit = n < 0 ? 0 : n;
    while (m_nCacheCount > m_nCacheLimit)
        CacheRemove(m_pOldest);
}

CPackFS::CDir* CPackFS::CacheFind(const char* szPath, size_t nLength, uint64_t nHash) const
{
    auto range = m_Cache.equal_range(nHash);
    for (auto it = range.first; it != range.second; ++it) {
        CDir* d = it->second.Get();
        // Different paths may share a hash, so the path itself decides. The pointer returned is
        // owned by the cache; a caller that goes on to insert folders must hold its own reference,
        // as an insertion may evict it.
        if (d->m_Path.size() == nLength && NameEquals(d->m_Path.data(), szPath, nLength))
            return d;
    }
    return nullptr;
}

void CPackFS::CacheInsert(const RCPtr<CDir>& pDir)
{
    // Room is made first, so the new folder is not the one evicted. A limit of 0 would keep this
    // condition true with nothing left to remove, so the loop is skipped and the cache is then
    // unbounded. An evicted folder still held by a caller lives on and writes itself back when
    // released.
    if (m_nCacheLimit != 0)
        while (m_nCacheCount >= m_nCacheLimit)
            CacheRemove(m_pOldest);
    CDir* d = pDir.Get();
    d->m_nPathHash = HashFolded(kHashSeed, d->m_Path.data(), d->m_Path.size());
    m_Cache.emplace(d->m_nPathHash, pDir);
    d->m_pNewer = nullptr;
    d->m_pOlder = m_pNewest;
    if (m_pNewest)
        m_pNewest->m_pNewer = d;
    m_pNewest = d;
    if (!m_pOldest)
        m_pOldest = d;
    ++m_nCacheCount;
}

void CPackFS::CacheTouch(CDir* d)
{
    if (d == m_pNewest)
        return;
    d->m_pNewer->m_pOlder = d->m_pOlder;
    if (d->m_pOlder)
        d->m_pOlder->m_pNewer = d->m_pNewer;
    else
        m_pOldest = d->m_pNewer;
    d->m_pNewer = nullptr;
    d->m_pOlder = m_pNewest;
    m_pNewest->m_pNewer = d;
    m_pNewest = d;
}

void CPackFS::CacheRemove(CDir* d)
{
    if (d->m_pNewer)
        d->m_pNewer->m_pOlder = d->m_pOlder;
    else
        m_pNewest = d->m_pOlder;
    if (d->m_pOlder)
        d->m_pOlder->m_pNewer = d->m_pNewer;
    else
        m_pOldest = d->m_pNewer;
    d->m_pNewer = d->m_pOlder = nullptr;
    --m_nCacheCount;
    // Last: dropping the map's reference may destroy the folder.
    auto range = m_Cache.equal_range(d->m_nPathHash);
    // Several folders can sit under one hash, so the entry is picked by identity. m_nPathHash must
    // still be the key it was filed under, or the folder would stay in the map without list links.
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second.Get() == d) {
            m_Cache.erase(it);
            return;
        }
    }
}

bool CPackFS::IsInside(uint32_t nFolder, uint32_t nAncestor) const
{
    // Every folder on the way up was recorded when it was reached; the
    // depth limit bounds the walk.
    for (int n = 0; n <= kMaxFolderDepth && nFolder != kNoParent; ++n) {
        // A folder counts as inside itself, which lets Rename refuse to move a folder directly
        // into itself. If folder 7 lies in 5 and 5 in the root 1, IsInside(7, 1) climbs 7, 5, 1
        // and finds it.
        if (nFolder == nAncestor)
            return true;
        auto it = m_Folders.find(nFolder);
        if (it == m_Folders.end())
            return false;
        nFolder = it->second.nParent;
    }
    return false;
}

ErrorCategory CPackFS::MakeDir(RCPtr<CDir>& pOut, uint32_t nHandle, const char* szPath, size_t nPath,
                               const CDir* pParent, const char* pName, size_t nName)
{
    // One parent and one name per folder handle.
    uint32_t nParent = pParent ? pParent->m_nHandle : kNoParent;
    auto it = m_Folders.find(nHandle);
    // Reading a folder again after it left the cache passes, because its parent and name are
    // unchanged. The root is recorded with kNoParent and an empty name, so an entry that points
    // back at it is refused.
    if (it == m_Folders.end()) {
        FolderHome home{nParent, std::string(pName, nName)};
        for (char& c : home.name)
            c = LowerAscii(c);
        m_Folders.emplace(nHandle, std::move(home));
    } else if (it->second.nParent != nParent || it->second.name.size() != nName ||
               !NameEquals(it->second.name.data(), pName, nName)) {
        return SetError(g_szInvalidFormat, "folder block %u is listed more than once ('%.*s')", nHandle,
                        int(std::min<size_t>(nPath, 256)), szPath);
    }
    RCPtr<CDir> pDir = new CDir(m_pPool, nHandle, std::string(szPath, nPath));
    if (ErrorCategory err = pDir->Load())
        return err;
    pOut = pDir;
    return nullptr;
}

// Finds the longest cached prefix of the path, then reads the remaining folders one by one and
// caches each. A missing folder is a success with pOut null, unless bCreate is set, in which case
// it is added along with everything below it.
ErrorCategory CPackFS::LookupFolder(RCPtr<CDir>& pOut, const char* szPath, size_t nLength, bool bCreate)
{
    pOut.Reset();
    if (ErrorCategory err = CheckDepth(szPath, nLength))
        return err;
    // The hash of every folder prefix of the path, in one pass.
    struct Prefix {
        size_t nEnd;
        uint64_t nHash;
    };
    std::vector<Prefix> prefixes;
    // "a/b/c" yields the ends 0, 1, 3 and 5. The hash runs over the slashes too, so each prefix
    // hash equals the one CacheInsert computes for that path.
    prefixes.push_back({0, kHashSeed});
    uint64_t h = kHashSeed;
    for (size_t i = 0; i < nLength; ++i) {
        if (szPath[i] == '/' && i > 0)
            prefixes.push_back({i, h});
        h = HashFolded(h, szPath + i, 1);
    }
    if (nLength > 0 && szPath[nLength - 1] != '/')
        prefixes.push_back({nLength, h});

    RCPtr<CDir> pCur;
    size_t nPos = 0;
    for (size_t k = prefixes.size(); k-- > 0;) {
        if (CDir* d = CacheFind(szPath, prefixes[k].nEnd, prefixes[k].nHash)) {
            CacheTouch(d);
            pCur = d;
            if (prefixes[k].nEnd == nLength) {
                pOut = pCur;
                return nullptr;
            }
            // Skips the slash after the hit: "a" found in "a/b/c" continues at 2. The root has no
            // slash to skip.
            nPos = k == 0 ? 0 : prefixes[k].nEnd + 1;
            break;
        }
    }
    if (!pCur) {
        uint32_t nRoot = m_pPool->GetRootHandle();
        if (nRoot == 0) {
            if (ErrorCategory err = m_pPool->NewBlock(nRoot))
                return err;
            m_pPool->SetRootHandle(nRoot);
        }
        if (ErrorCategory err = MakeDir(pCur, nRoot, "", 0, nullptr, "", 0))
            return err;
        CacheInsert(pCur);
    }

    // A folder just created is empty, so the components below it are added without searching.
    bool bAdding = false;
    while (nPos < nLength) {
        size_t nEnd = nPos;
        while (nEnd < nLength && szPath[nEnd] != '/')
            ++nEnd;
        const char* pName = szPath + nPos;
        size_t nName = nEnd - nPos;
        uint32_t nHandle = 0;
        Entry e;
        if (!bAdding && pCur->Find(pName, nName, e)) {
            if (!(e.nAttributes & FS::faDirectory))
                return SetError(g_szAccessDenied, "the resolved entry must be directory");
            nHandle = e.nHandle;
        } else {
            if (!bCreate)
                return nullptr;
            if (ErrorCategory err = AddEntry(pCur.Get(), pName, nName, FS::faDirectory, nHandle))
                return err;
            bAdding = true;
        }
        RCPtr<CDir> pNext;
        if (ErrorCategory err = MakeDir(pNext, nHandle, szPath, nEnd, pCur.Get(), pName, nName))
            return err;
        CacheInsert(pNext);
        pCur = pNext;
        nPos = nEnd + 1;
    }
    pOut = pCur;
    return nullptr;
}

ErrorCategory CPackFS::AddEntry(CDir* pDir, const char* pName, size_t nLength, uint32_t nAttributes,
                                uint32_t& nHandle)
{
    // Tested before a block is allocated, so a refused name leaves nothing behind. Callers have
    // checked that the folder does not hold the name yet.
    if (nLength == 0 || nLength > kMaxNameLength)
        return SetError(g_szFileSystemError, "invalid name %.*s or name length %d", int(std::min<size_t>(nLength, 256)),
                        pName, int(nLength));
    // Zero asks for a new block; Rename and SetAttributes pass the existing handle to keep the
    // content.
    if (nHandle == 0)
        if (ErrorCategory err = m_pPool->NewBlock(nHandle))
            return err;
    std::vector<uint8_t>& c = pDir->m_Content;
    size_t nAt = c.size();
    // Growing by more than needed keeps repeated adding cheap: a first five-letter name in an
    // empty folder needs 15 bytes and reserves 2 * (0 + 8 * 15) = 240.
    if (c.capacity() < nAt + kEntryHeader + nLength)
        c.reserve(2 * (nAt + 8 * (kEntryHeader + nLength)));
    c.resize(nAt + kEntryHeader + nLength);
    PutLE32(&c[nAt], nHandle);
    PutLE32(&c[nAt + 4], nAttributes);
    PutLE16(&c[nAt + 8], uint16_t(nLength));
    memcpy(&c[nAt + kEntryHeader], pName, nLength);
    // Add reads the name from the content, so the entry must be complete before this call.
    pDir->m_Index.Add(c, uint32_t(nAt));
    pDir->m_bDirty = true;
    return nullptr;
}

ErrorCategory CPackFS::RemoveEntry(CDir* pDir, const Entry& e, bool bDeleteBlock)
{
    // Done first, so a block that cannot be deleted leaves its entry in place.
    if (bDeleteBlock)
        if (ErrorCategory err = m_pPool->DeleteBlock(e.nHandle))
            return err;
    std::vector<uint8_t>& c = pDir->m_Content;
    // Taken before the erase, because e.pName points into the bytes about to go.
    uint32_t nHash = NameIndex::HashName(e.pName, e.nNameLength);
    auto first = c.begin() + std::ptrdiff_t(e.nOffset);
    c.erase(first, first + std::ptrdiff_t(kEntryHeader + e.nNameLength));
    pDir->m_Index.Remove(nHash, e.nOffset, kEntryHeader + e.nNameLength);
    if (c.empty())
        c.shrink_to_fit();
    pDir->m_bDirty = true;
    return nullptr;
}

ErrorCategory CPackFS::Resolve(const char* szPath, RCPtr<CDir>& pDir, Entry& e, bool bCreateFolders,
                               const char** ppName, size_t* pnName)
{
    size_t nFolder, nName;
    const char* pName;
    SplitPath(szPath, nFolder, pName, nName);
    if (ppName)
        *ppName = pName;
    if (pnName)
        *pnName = nName;
    if (ErrorCategory err = LookupFolder(pDir, szPath, nFolder, bCreateFolders))
        return err;
    if (!pDir)
        return SetError(g_szPathNotFound, "%s", szPath);
    // A missing name is not an error here: handle 0 reports it, and no stored entry has that
    // handle. The other fields of e are then meaningless. An error means the folder itself could
    // not be reached.
    if (!pDir->Find(pName, nName, e))
        e.nHandle = 0;
    return nullptr;
}

ErrorCategory CPackFS::ResolveExisting(const char* szPath, RCPtr<CDir>& pDir, Entry& e)
{
    if (ErrorCategory err = Resolve(szPath, pDir, e))
        return err;
    if (e.nHandle == 0)
        return SetError(g_szFileNotFound, "%s", szPath);
    return nullptr;
}

ErrorCategory CPackFS::Open(RCPtr<IBlock>& pOut, const char* szPath, uint32_t nFlags)
{
    if ((nFlags & (FS::ofWrite | FS::ofTruncate)) == FS::ofTruncate)
        return SetError(g_szAccessDenied, "cannot truncate a file without write permission %s", szPath);
    RCPtr<CDir> pDir;
    Entry e;
    const char* pName;
    size_t nName;
    if (ErrorCategory err = Resolve(szPath, pDir, e, false, &pName, &nName))
        return err;
    uint32_t nHandle = 0;
    if (e.nHandle == 0) {
        if (!(nFlags & FS::ofCreate))
            return SetError(g_szFileNotFound, "%s", szPath);
        if (ErrorCategory err = AddEntry(pDir.Get(), pName, nName, 0, nHandle))
            return err;
    } else {
        if (e.nAttributes & FS::faDirectory)
            return SetError(g_szAccessDenied, "the file exists %s", szPath);
        nHandle = e.nHandle;
    }

    // nAllowed keeps the sharing that all current openers grant, nUsed gathers the access they
    // have. Both sides must agree: with the file open as ofRead | ofShareRead, a writer is refused
    // for lack of ofShareWrite, while another ofRead | ofShareRead passes.
    uint32_t nAllowed = FS::ofShareRead | FS::ofShareWrite;
    uint32_t nUsed = 0;
    CBlock* pShared = nullptr;
    CBlock* pSame = nullptr;
    for (CBlock* f = m_pOpenFiles; f; f = f->m_pNext) {
        if (f->m_nHandle != nHandle)
            continue;
        pSame = f;
        nAllowed &= f->m_nFlags;
        nUsed |= f->m_nFlags;
        if (f->m_nFlags == nFlags)
            pShared = f;
    }
    if (((nFlags & FS::ofWrite) && !(nAllowed & FS::ofShareWrite)) ||
        ((nFlags & FS::ofRead) && !(nAllowed & FS::ofShareRead)) ||
        ((nUsed & FS::ofWrite) && !(nFlags & FS::ofShareWrite)) ||
        ((nUsed & FS::ofRead) && !(nFlags & FS::ofShareRead)))
        return SetError(g_szSharingViolation, "%s", szPath);
    if (pShared) {
        pOut = pShared;
        return nullptr;
    }

    RCPtr<IBlock> pBlock;
    // Other flags get their own CBlock around the same pooled block, so all openers work on the
    // same data.
    if (pSame)
        pBlock = pSame->m_pBlock;
    else if (ErrorCategory err = m_pPool->OpenBlock(pBlock, nHandle))
        return err;
    if (nFlags & FS::ofTruncate)
        if (ErrorCategory err = pBlock->SetSize(0))
            return err;
    pOut = new CBlock(this, nHandle, pBlock, nFlags);
    return nullptr;
}

ErrorCategory CPackFS::CreateEnum(RCPtr<FS::IEnum>& pOut, const char* szFolder)
{
    RCPtr<CDir> pDir;
    if (ErrorCategory err = LookupFolder(pDir, szFolder, strlen(szFolder), false))
        return err;
    if (!pDir)
        return SetError(g_szPathNotFound, "%s", szFolder);
    pOut = new CEnum(this, *pDir);
    return nullptr;
}

bool CPackFS::Exists(const char* szPath)
{
    RCPtr<CDir> pDir;
    Entry e;
    return !Resolve(szPath, pDir, e) && e.nHandle != 0;
}

uint32_t CPackFS::GetSize(const char*) { return 0; }

ErrorCategory CPackFS::Delete(const char* szPath)
{
    RCPtr<CDir> pDir;
    Entry e;
    if (ErrorCategory err = ResolveExisting(szPath, pDir, e))
        return err;
    if (!(e.nAttributes & FS::faDirectory)) {
        for (CBlock* f = m_pOpenFiles; f; f = f->m_pNext)
            if (f->m_nHandle == e.nHandle)
                return SetError(g_szAccessDenied, "the file is opened %s", szPath);
        return RemoveEntry(pDir.Get(), e, true);
    }
    for (CEnum* en = m_pEnums; en; en = en->m_pNext)
        if (en->m_nFolderHandle == e.nHandle)
            return SetError(g_szAccessDenied, "there is an enumerator to deleted dir %s", szPath);
    std::string path = StripTrailingSlash(szPath);
    // The cached folder may hold changes not yet written, so it is asked first; only without it
    // does the size of the stored block tell whether the folder is empty.
    if (CDir* cached = CacheFind(path.data(), path.size(), HashFolded(kHashSeed, path.data(), path.size()))) {
        if (!cached->m_Content.empty())
            return SetError(g_szAccessDenied, "directory is not empty %s", szPath);
        // Its block is about to be deleted: nothing to write back.
        cached->m_bDirty = false;
        CacheRemove(cached);
    } else {
        RCPtr<IBlock> pBlock;
        if (ErrorCategory err = m_pPool->OpenBlock(pBlock, e.nHandle))
            return err;
        if (pBlock->GetSize() != 0)
            return SetError(g_szAccessDenied, "directory is not empty %s", szPath);
    }
    // Forgotten so that the handle, should it be given out again, does not meet the old parent and
    // name in MakeDir.
    m_Folders.erase(e.nHandle);
    return RemoveEntry(pDir.Get(), e, true);
}

ErrorCategory CPackFS::Rename(const char* szOldPath, const char* szNewPath)
{
    size_t nOldFolder, nOldName, nNewFolder, nNewName;
    const char *pOldName, *pNewName;
    SplitPath(szOldPath, nOldFolder, pOldName, nOldName);
    SplitPath(szNewPath, nNewFolder, pNewName, nNewName);
    RCPtr<CDir> pOld;
    if (ErrorCategory err = LookupFolder(pOld, szOldPath, nOldFolder, false))
        return err;
    if (!pOld)
        return SetError(g_szPathNotFound, "%s", szOldPath);
    Entry e;
    if (!pOld->Find(pOldName, nOldName, e))
        return SetError(g_szFileNotFound, "there is not such entry in the the directory %s", szOldPath);
    RCPtr<CDir> pTarget = pOld;
    if (nOldFolder != nNewFolder || !NameEquals(szOldPath, szNewPath, nOldFolder)) {
        if (ErrorCategory err = LookupFolder(pTarget, szNewPath, nNewFolder, false))
            return err;
        if (!pTarget)
            return SetError(g_szPathNotFound, "%s", szNewPath);
    }
    Entry existing;
    if (pTarget->Find(pNewName, nNewName, existing))
        return SetError(g_szAccessDenied, "entry with that name already exists %s", szNewPath);
    bool bFolder = (e.nAttributes & FS::faDirectory) != 0;
    // Moving a folder below itself would cut it off from the root.
    if (bFolder && IsInside(pTarget->m_nHandle, e.nHandle))
        return SetError(g_szAccessDenied, "a folder cannot be moved into itself %s", szNewPath);

    uint32_t nHandle = e.nHandle, nAttributes = e.nAttributes;
    // Has to come before RemoveEntry: if AddEntry refused the name afterwards, the entry would
    // already be gone.
    if (nNewName == 0 || nNewName > kMaxNameLength)
        return SetError(g_szFileSystemError, "invalid name %.*s or name length %d",
                        int(std::min<size_t>(nNewName, 256)), pNewName, int(nNewName));
    if (ErrorCategory err = RemoveEntry(pOld.Get(), e, false))
        return err;
    if (ErrorCategory err = AddEntry(pTarget.Get(), pNewName, nNewName, nAttributes, nHandle))
        return err;
    if (!bFolder)
        return nullptr;

    // Also creates the record for a folder that was never read, so MakeDir will later expect it at
    // its new place.
    FolderHome& home = m_Folders[nHandle];
    home.nParent = pTarget->m_nHandle;
    home.name.assign(pNewName, nNewName);
    for (char& c : home.name)
        c = LowerAscii(c);
    std::string oldPath = StripTrailingSlash(szOldPath), newPath = StripTrailingSlash(szNewPath);
    // Matches the folder and what lies below it, at component borders only: for "a/b" it takes
    // "a/b/c" but not "a/bc".
    auto moves = [&](const std::string& p) {
        return p.size() >= oldPath.size() && (p.size() == oldPath.size() || p[oldPath.size()] == '/') &&
               NameEquals(p.data(), oldPath.data(), oldPath.size());
    };
    // The references keep the folders alive while their map entries are taken out and put back.
    std::vector<RCPtr<CDir>> moved;
    for (CDir* d = m_pNewest; d; d = d->m_pOlder)
        if (moves(d->m_Path))
            moved.push_back(d);
    // Re-filed under their new paths, keeping their place in the cache.
    for (RCPtr<CDir>& d : moved) {
        auto range = m_Cache.equal_range(d->m_nPathHash);
        for (auto it = range.first; it != range.second; ++it) {
            if (it->second.Get() == d.Get()) {
                m_Cache.erase(it);
                break;
            }
        }
        // Moving "a/b" to "d" turns "a/b/c" into "d" + "/c"; the hash must follow, as it is the
        // key for the cache.
        d->m_Path = newPath + d->m_Path.substr(oldPath.size());
        d->m_nPathHash = HashFolded(kHashSeed, d->m_Path.data(), d->m_Path.size());
        m_Cache.emplace(d->m_nPathHash, d);
    }
    // Running enumerators report paths under the new name from here on.
    for (CEnum* en = m_pEnums; en; en = en->m_pNext)
        if (moves(en->m_pCopy->m_Path))
            en->m_pCopy->m_Path = newPath + en->m_pCopy->m_Path.substr(oldPath.size());
    return nullptr;
}

ErrorCategory CPackFS::GetAttributes(uint32_t& nOut, const char* szPath)
{
    RCPtr<CDir> pDir;
    Entry e;
    if (ErrorCategory err = ResolveExisting(szPath, pDir, e))
        return err;
    nOut = e.nAttributes;
    return nullptr;
}

ErrorCategory CPackFS::SetAttributes(const char* szPath, uint32_t nSet, uint32_t nClear)
{
    RCPtr<CDir> pDir;
    Entry e;
    if (ErrorCategory err = ResolveExisting(szPath, pDir, e))
        return err;
    // A bit in both masks ends up cleared: attributes 1 with set 6 and clear 2 give 7 & ~2 = 5.
    uint32_t nNew = (e.nAttributes | nSet) & ~nClear;
    if (nNew == e.nAttributes)
        return nullptr;
    if ((nNew ^ e.nAttributes) & FS::faDirectory)
        return SetError(g_szAccessDenied, "client can not change FS::faDirectory attribute %s", szPath);
    // RemoveEntry erases the bytes e.pName points at, so the name is copied. The entry returns at
    // the end of the folder, which changes its place in later enumerations.
    std::string name(e.pName, e.nNameLength);
    uint32_t nHandle = e.nHandle;
    if (ErrorCategory err = RemoveEntry(pDir.Get(), e, false))
        return err;
    return AddEntry(pDir.Get(), name.data(), name.size(), nNew, nHandle);
}

ErrorCategory CPackFS::CreateFolder(const char* szPath)
{
    // Resolve only measures the parent part; without this test, the parents of a path that is one
    // level too deep would be created and the folder added.
    if (ErrorCategory err = CheckDepth(szPath, strlen(szPath)))
        return err;
    RCPtr<CDir> pDir;
    Entry e;
    const char* pName;
    size_t nName;
    if (ErrorCategory err = Resolve(szPath, pDir, e, true, &pName, &nName))
        return err;
    if (e.nHandle == 0) {
        uint32_t nHandle = 0;
        return AddEntry(pDir.Get(), pName, nName, FS::faDirectory, nHandle);
    }
    if (e.nAttributes & FS::faDirectory)
        return nullptr;
    return SetError(g_szAccessDenied, "%s", szPath);
}

ErrorCategory CPackFS::GetMetadataValue(const char*, int32_t, int32_t) { return nullptr; }

ErrorCategory CPackFS::SetMetadataValue(const char*, int32_t, int32_t) { return nullptr; }

ErrorCategory CPackFS::GetMetadata(const char* szPath, const InternedStr& key, RCPtr<IBlock>& pValue)
{
    pValue.Reset();
    if (key != FS::KeyMemoryAddress())
        return nullptr;
    RCPtr<IBlock> pMem;
    if (ErrorCategory err = CreateMemBlock(pMem, 256))
        return err;
    uint8_t value[FS::kMemoryAddressValueSize] = {};
    if (ErrorCategory err = pMem->SetSize(sizeof(value)))
        return err;
    pMem->Write(0, value, sizeof(value));
    RCPtr<IBlock> pFile;
    if (ErrorCategory err = Open(pFile, szPath, FS::ofRead | FS::ofShareRead))
        return err;
    // Stored as low half, high half and size, four bytes each: address 0x180002000 becomes
    // 0x80002000 and 1.
    uint64_t nAddress = reinterpret_cast<uintptr_t>(pFile->GetMemory());
    PutLE32(value, uint32_t(nAddress));
    PutLE32(value + 4, uint32_t(nAddress >> 32));
    PutLE32(value + 8, pFile->GetSize());
    if (ErrorCategory err = pMem->Write(0, value, sizeof(value)))
        return err;
    pValue = pMem;
    return nullptr;
}

ErrorCategory CPackFS::SetMetadata(const char*, const InternedStr&, RCPtr<IBlock>) { return nullptr; }

ErrorCategory CPackFS::Flush()
{
    // Folders and open files are written into the pool's blocks first, so that the final pool
    // flush includes them. The first failure ends the call.
    for (CDir* d = m_pNewest; d; d = d->m_pOlder)
        if (ErrorCategory err = d->WriteBack())
            return err;
    for (CBlock* f = m_pOpenFiles; f; f = f->m_pNext)
        if (ErrorCategory err = f->m_pBlock->Flush())
            return err;
    return m_pPool->Flush();
}

ErrorCategory CreatePackFS(RCPtr<IFileSystem>& pOut, RCPtr<IPool> pPool)
{
    // Nothing is read here; a damaged root folder shows up at the first lookup.
    pOut = new CPackFS(std::move(pPool));
    return nullptr;
}

} // namespace ZUB
