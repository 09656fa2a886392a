/*
 * Holds INI text as a list of sections, each with a list of entries in file order, and finds them
 * by name through two hash tables over the same records. The tables chain records through a link
 * inside the record, and removing a record from its table also frees it, so list links are mended
 * first. Loading cuts a block into lines and appends records; saving walks the lists and formats
 * them again. The getters return pointers into the records, which stay valid until the entry is
 * replaced, deleted or the object reloaded. Failed lookups and refused lines leave their detail
 * through SetError.
 */
#include "ZUB/core/crIni.h"

#include "ZUB/core/crAlloc.h"
#include "ZUB/fs/fsFileSystem.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

namespace ZUB {

const ErrorCategory g_szIniError = "INI error";

// ---------------------------------------------------------------------------
// CHashTable

CHashTable::CHashTable(uint32_t nBuckets, HashFunc hash, CompareFunc compare, ReleaseFunc release,
                       size_t nLinkOffset, size_t nKeyOffset, IAllocator* pAllocator)
    : m_ppBuckets(new void*[nBuckets ? nBuckets : 1]()), m_nBuckets(nBuckets ? nBuckets : 1), m_Hash(hash),
      m_Compare(compare), m_Release(release), m_nLinkOffset(nLinkOffset), m_nKeyOffset(nKeyOffset),
      m_pAllocator(pAllocator)
{
}

CHashTable::~CHashTable()
{
    Clear();
    delete[] m_ppBuckets;
}

// The chain link is a field of the record itself, so inserting allocates nothing, but a record can
// sit in just one table per link field.
void*& CHashTable::Link(void* pRecord) const
{
    return *reinterpret_cast<void**>(static_cast<char*>(pRecord) + m_nLinkOffset);
}

// Returns the address of the key field, not the key's text. For a section that is a pointer to the
// szName pointer, which is why the hash and compare functions dereference once more and why
// lookups pass the address of a pointer.
const void* CHashTable::Key(void* pRecord) const
{
    return static_cast<const char*>(pRecord) + m_nKeyOffset;
}

// Puts the record at the head of its chain without looking for an equal key. Of two records with
// the same key, lookups find the one inserted last, and the older one shows again once that is
// removed.
void CHashTable::Insert(void* pRecord)
{
    uint32_t nBucket = m_Hash(Key(pRecord), m_nBuckets) % m_nBuckets;
    Link(pRecord) = m_ppBuckets[nBucket];
    m_ppBuckets[nBucket] = pRecord;
    ++m_nCount;
}

void* CHashTable::Find(const void* pKey)
{
    return FindInBucket(m_Hash(pKey, m_nBuckets) % m_nBuckets, pKey);
}

void* CHashTable::FindInBucket(uint32_t nBucket, const void* pKey)
{
    ++m_nLookups;
    for (void* p = m_ppBuckets[nBucket % m_nBuckets]; p; p = Link(p)) {
        ++m_nChainSteps;
        if (m_Compare(Key(p), pKey) == 0)
            return p;
    }
    return nullptr;
}

// Mends the pointers after the records were moved together by nOffset bytes. The move must already
// be done: a pointer is corrected before it is followed, so the links are read at the new
// addresses.
void CHashTable::Relocate(ptrdiff_t nOffset)
{
    for (uint32_t i = 0; i < m_nBuckets; ++i) {
        if (!m_ppBuckets[i])
            continue;
        m_ppBuckets[i] = static_cast<char*>(m_ppBuckets[i]) + nOffset;
        for (void* p = m_ppBuckets[i]; Link(p); p = Link(p))
            Link(p) = static_cast<char*>(Link(p)) + nOffset;
    }
}

// Looks for this very record, not for an equal key. The key must be the same as at Insert, or the
// wrong chain is searched. pp points at the pointer that leads to the record, so the head of a
// chain needs no case of its own.
bool CHashTable::Unlink(void* pRecord)
{
    uint32_t nBucket = m_Hash(Key(pRecord), m_nBuckets) % m_nBuckets;
    for (void** pp = &m_ppBuckets[nBucket]; *pp; pp = &Link(*pp)) {
        if (*pp == pRecord) {
            *pp = Link(pRecord);
            Link(pRecord) = nullptr;
            --m_nCount;
            return true;
        }
    }
    return false;
}

ErrorCategory CHashTable::Remove(void* pRecord)
{
    if (!Unlink(pRecord))
        return SetError(g_szIniError, "hash key not found");
    if (m_Release)
        m_Release(pRecord, m_pAllocator);
    return nullptr;
}

void CHashTable::Clear()
{
    for (uint32_t i = 0; i < m_nBuckets; ++i) {
        void* p = m_ppBuckets[i];
        m_ppBuckets[i] = nullptr;
        while (m_Release && p) {
            // The link lies inside the record, so it has to be read before the record is released.
            void* pNext = Link(p);
            m_Release(p, m_pAllocator);
            p = pNext;
        }
    }
    m_nCount = 0;
}

uint32_t IniHash(const char* szName)
{
    uint32_t h = 0, sum = 0;
    for (const char* p = szName; *p; ++p) {
        char c = *p;
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        // h holds the last four characters, as older ones are shifted out of the 32 bits. Going
        // through int8_t gives bytes above 127 the same negative value whether or not plain char
        // is signed.
        h = h * 256u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(c)));
        sum += h;
    }
    // Shifts the remaining characters out, adding each stage, in at most four rounds. For "a",
    // folded to 65, sum collects 65 times 1, 256, 65536 and 16777216, which is 0x41414141. An
    // empty name gives 0.
    while (h) {
        h *= 256u;
        sum += h;
    }
    return sum;
}

namespace {

// ---------------------------------------------------------------------------
// Records. Each lives in one allocation of the global allocator with its
// texts behind it.

struct IniEntry;

// A section is in the table through pHashNext and in the file-order list through pPrev and pNext.
// Its texts lie in the same allocation, so freeing the record frees them.
struct IniSection {
    IniSection* pHashNext;
    const char* szName;  // the section table's key
    const char* szComment;
    IniSection* pPrev;
    IniSection* pNext;
    IniEntry* pFirst;
    IniEntry* pLast;
};

// Names the section by address, so two sections with the same name keep their entries apart.
struct EntryKey {
    IniSection* pSection;
    const char* szKey;
};

// An empty szKey marks a comment line: it lives in the section's list only, is not in the entry
// table and has to be freed directly.
struct IniEntry {
    IniEntry* pHashNext;
    EntryKey key;  // the entry table's key
    const char* szValue;
    const char* szComment;
    IniEntry* pPrev;
    IniEntry* pNext;
};

constexpr uint32_t kChunkSize = 32768;

// Returns the place behind the written NUL, where the next text of the record goes. The source
// needs no NUL of its own.
char* CopyText(char* pOut, const char* p, size_t n)
{
    std::memcpy(pOut, p, n);
    pOut[n] = 0;
    return pOut + n + 1;
}

IniSection* NewSection(const char* pName, size_t nName, const char* pComment, size_t nComment)
{
    // The 2 is for the two closing NULs: a name of 5 characters and a comment of 1 need 8 bytes
    // behind the struct.
    auto* pSection = static_cast<IniSection*>(EnsureAllocator()->Alloc(sizeof(IniSection) + nName + nComment + 2));
    *pSection = IniSection{};
    char* pText = reinterpret_cast<char*>(pSection + 1);
    pSection->szName = pText;
    pSection->szComment = CopyText(pText, pName, nName);
    CopyText(const_cast<char*>(pSection->szComment), pComment, nComment);
    return pSection;
}

IniEntry* NewEntry(IniSection* pSection, const char* pKey, size_t nKey, const char* pValue, size_t nValue,
                   const char* pComment, size_t nComment)
{
    auto* pEntry =
        static_cast<IniEntry*>(EnsureAllocator()->Alloc(sizeof(IniEntry) + nKey + nValue + nComment + 3));
    *pEntry = IniEntry{};
    pEntry->key.pSection = pSection;
    char* pText = reinterpret_cast<char*>(pEntry + 1);
    pEntry->key.szKey = pText;
    pText = CopyText(pText, pKey, nKey);
    pEntry->szValue = pText;
    pText = CopyText(pText, pValue, nValue);
    pEntry->szComment = pText;
    CopyText(pText, pComment, nComment);
    return pEntry;
}

// A null allocator stands for the global one, which is where NewSection and NewEntry take the
// records from.
void ReleaseRecord(void* pRecord, IAllocator* pAllocator)
{
    (pAllocator ? pAllocator : EnsureAllocator())->Free(pRecord);
}

uint32_t HashSectionKey(const void* pKey, uint32_t nBuckets)
{
    return IniHash(*static_cast<const char* const*>(pKey)) % nBuckets;
}

int CompareSectionKey(const void* pA, const void* pB)
{
    return strcasecmp(*static_cast<const char* const*>(pA), *static_cast<const char* const*>(pB));
}

// Reads the name of the entry's section, so the section must still exist whenever an entry is
// inserted, looked up or removed.
uint32_t HashEntryKey(const void* pKey, uint32_t nBuckets)
{
    auto* k = static_cast<const EntryKey*>(pKey);
    return (IniHash(k->pSection->szName) + IniHash(k->szKey)) % nBuckets;
}

int CompareEntryKey(const void* pA, const void* pB)
{
    auto* a = static_cast<const EntryKey*>(pA);
    auto* b = static_cast<const EntryKey*>(pB);
    // The table only asks whether the result is 0, so 1 merely means different and gives no order.
    if (a->pSection != b->pSection)
        return 1;
    return strcasecmp(a->szKey, b->szKey);
}

void Trim(const char*& p, size_t& n)
{
    // Only moves the ends of the range; the text is not changed, so it works on the read-only
    // line.
    while (n && (*p == ' ' || *p == '\t')) {
        ++p;
        --n;
    }
    while (n && (p[n - 1] == ' ' || p[n - 1] == '\t'))
        --n;
}

// The value syntax of GetInt; false when malformed.
bool ParseInt(const char* p, int& nOut)
{
    while (*p == ' ' || *p == '\t')
        ++p;
    bool bNegative = false;
    if (*p == '+' || *p == '-')
        bNegative = *p++ == '-';
    uint32_t n = 0;
    // Only a lower-case x starts a hex number, while the digits may have either case. "0X10" goes
    // to the decimal branch and is refused at the X. An empty text or a lone sign gives 0 and
    // counts as well formed.
    if (p[0] == '0' && p[1] == 'x') {
        for (p += 2; *p; ++p) {
            char c = *p;
            uint32_t d;
            if (c >= '0' && c <= '9')
                d = static_cast<uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                d = static_cast<uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                d = static_cast<uint32_t>(c - 'A' + 10);
            else
                return false;
            n = n * 16u + d;
        }
    } else {
        for (; *p; ++p) {
            if (*p < '0' || *p > '9')
                return false;
            n = n * 10u + static_cast<uint32_t>(*p - '0');
        }
    }
    // Unsigned arithmetic wraps instead of overflowing, so 0xFFFFFFFF becomes -1 and -2147483648
    // can be negated.
    nOut = static_cast<int>(bNegative ? 0u - n : n);
    return true;
}

// atoi without its undefined behaviour on overflow.
int AtoI(const char* p)
{
    return static_cast<int>(std::strtol(p, nullptr, 10));
}

// ---------------------------------------------------------------------------

class CHashIni : public IIni, public CRefCounted {
public:
    // Both tables get ReleaseRecord, so Remove and Clear free what they hold. The key offsets must
    // match the types the hash and compare functions expect: a text pointer for sections, an
    // EntryKey for entries.
    CHashIni()
        : m_Sections(32, HashSectionKey, CompareSectionKey, ReleaseRecord, offsetof(IniSection, pHashNext),
                     offsetof(IniSection, szName)),
          m_Entries(128, HashEntryKey, CompareEntryKey, ReleaseRecord, offsetof(IniEntry, pHashNext),
                    offsetof(IniEntry, key))
    {
    }
    // The tables' own destructors would miss the comment lines, which are in neither table.
    ~CHashIni() override { ReleaseAll(); }

    const char* GetString(const char* szSection, const char* szKey) override
    {
        IniEntry* pEntry = FindEntry(szSection, szKey);
        return pEntry ? pEntry->szValue : nullptr;
    }

    // Returns 0 both for a missing key and for a malformed value; only the thread's error text
    // tells them apart from a stored 0.
    int GetInt(const char* szSection, const char* szKey) override
    {
        const char* szValue = GetString(szSection, szKey);
        if (!szValue) {
            SetError(g_szIniError, "key not found %s - %s", szSection ? szSection : "", szKey ? szKey : "");
            return 0;
        }
        int n;
        if (!ParseInt(szValue, n)) {
            SetError(g_szInvalidFormat, "no other information available");
            return 0;
        }
        return n;
    }

    void SetString(const char* szSection, const char* szKey, const char* szValue) override
    {
        if (!szSection || !szKey)
            return;
        if (!szValue)
            szValue = "";
        // A line break would end the line on reading and make the rest a
        // line of its own (a new key or section).
        for (const char* sz : {szSection, szKey, szValue})
            if (std::strpbrk(sz, "\r\n")) {
                SetError(g_szIniError, "line break in %s - %s: not set", szSection, szKey);
                return;
            }
        IniSection* pSection = FindSection(szSection);
        if (!pSection) {
            pSection = NewSection(szSection, std::strlen(szSection), "", 0);
            AppendSection(pSection);
        }
        EntryKey key{pSection, szKey};
        auto* pOld = static_cast<IniEntry*>(m_Entries.Find(&key));
        // The texts are part of the allocation, so a changed value needs a new record. It is built
        // before the old one is freed, because the comment, and possibly szValue from an earlier
        // GetString, still point into the old one. The new record takes over the old place in the
        // list.
        IniEntry* pEntry = NewEntry(pSection, szKey, std::strlen(szKey), szValue, std::strlen(szValue),
                                    pOld ? pOld->szComment : "", pOld ? std::strlen(pOld->szComment) : 0);
        if (pOld) {
            pEntry->pPrev = pOld->pPrev;
            pEntry->pNext = pOld->pNext;
            (pOld->pPrev ? pOld->pPrev->pNext : pSection->pFirst) = pEntry;
            (pOld->pNext ? pOld->pNext->pPrev : pSection->pLast) = pEntry;
            m_Entries.Remove(pOld);
            m_Entries.Insert(pEntry);
        } else {
            AppendEntry(pEntry);
        }
    }

    void SetInt(const char* szSection, const char* szKey, int nValue) override
    {
        char szText[16];
        std::snprintf(szText, sizeof(szText), "%d", nValue);
        SetString(szSection, szKey, szText);
    }

    bool DeleteSection(const char* szSection) override
    {
        IniSection* pSection = FindSection(szSection);
        if (!pSection) {
            SetError(g_szIniError, "section not found");
            return false;
        }
        // The entries go first: removing them hashes the section's name, which is freed with the
        // section below.
        ReleaseEntries(pSection);
        (pSection->pPrev ? pSection->pPrev->pNext : m_pFirst) = pSection->pNext;
        (pSection->pNext ? pSection->pNext->pPrev : m_pLast) = pSection->pPrev;
        return m_Sections.Remove(pSection) == nullptr;
    }

    bool DeleteKey(const char* szSection, const char* szKey) override
    {
        IniEntry* pEntry = FindEntry(szSection, szKey);
        if (!pEntry) {
            SetError(g_szIniError, "key not found %s - %s", szSection ? szSection : "", szKey ? szKey : "");
            return false;
        }
        // Kept in a local because the list ends are mended through it before Remove frees the
        // entry.
        IniSection* pSection = pEntry->key.pSection;
        (pEntry->pPrev ? pEntry->pPrev->pNext : pSection->pFirst) = pEntry->pNext;
        (pEntry->pNext ? pEntry->pNext->pPrev : pSection->pLast) = pEntry->pPrev;
        return m_Entries.Remove(pEntry) == nullptr;
    }

    bool GetFloat(const char* szSection, const char* szKey, float& fOut) override
    {
        return GetFloats(szSection, szKey, &fOut, 1);
    }

    float GetFloatValue(const char* szSection, const char* szKey) override
    {
        float f = 0.0f;
        GetFloat(szSection, szKey, f);
        return f;
    }

    bool GetFloats(const char* szSection, const char* szKey, float* pOut, int nCount) override
    {
        const char* p = GetString(szSection, szKey);
        if (!p)
            return false;
        for (int i = 0; i < nCount; ++i) {
            // Numbers are taken one after another, so a short list leaves the leading ones
            // written: "1, 2" with nCount 3 sets pOut[0] and pOut[1] and returns false. Numbers
            // beyond nCount are ignored, and strtod skips the blank after a comma.
            pOut[i] = static_cast<float>(std::strtod(p, nullptr));
            if (i + 1 == nCount)
                break;
            p = std::strchr(p, ',');
            if (!p)
                return false;
            ++p;
        }
        return true;
    }

    void SetFloats(const char* szSection, const char* szKey, const float* pValues, int nCount) override
    {
        std::string text;
        for (int i = 0; i < nCount; ++i) {
            char szNumber[80];
            // Enough digits for a float to read back as the same value: 0.1f is written as
            // 0.100000001490116119384765625. The buffer leaves room for the sign, the leading
            // zeros and an exponent.
            std::snprintf(szNumber, sizeof(szNumber), "%.48g", static_cast<double>(pValues[i]));
            if (i)
                text += ", ";
            text += szNumber;
        }
        SetString(szSection, szKey, text.c_str());
    }

    uint32_t GetColor(const char* szSection, const char* szKey) override
    {
        const char* p = GetString(szSection, szKey);
        if (!p)
            return 0;
        uint32_t rgb[3] = {0, 0, 0};
        for (int i = 0; i < 3 && p; ++i) {
            // Keeps the low 8 bits, so 256 becomes 0 and -1 becomes 255. "255,128,0" gives
            // 0xFFFF8000, and missing parts stay 0: "10" gives 0xFF0A0000. A missing key returns
            // plain 0, which differs from black by its alpha.
            rgb[i] = static_cast<uint32_t>(AtoI(p)) & 255u;
            p = std::strchr(p, ',');
            if (p)
                ++p;
        }
        return 0xFF000000u | rgb[0] << 16 | rgb[1] << 8 | rgb[2];
    }

    bool HasSection(const char* szSection) override { return FindSection(szSection) != nullptr; }
    bool HasKey(const char* szSection, const char* szKey) override { return FindEntry(szSection, szKey) != nullptr; }

    RCPtr<IEnum> EnumSections() override;
    RCPtr<IEnum> EnumKeys(const char* szSection) override;

    bool Save(IBlock* pBlock) override
    {
        if (!pBlock)
            return false;
        // The whole text is formatted first and stored with one resize and
        // one write: the block grows by the text's length and holds it from
        // offset 0, as a line-by-line store would leave it.
        std::string text;
        // Writes what AddLine reads: an entry w with value 800 and comment px becomes "w=800 ;px".
        // The blank before the semicolon is trimmed off again on loading, so it does not pile up
        // over repeated saves.
        for (IniSection* pSection = m_pFirst; pSection; pSection = pSection->pNext) {
            text += '[';
            text += pSection->szName;
            text += ']';
            if (*pSection->szComment) {
                text += " ;";
                text += pSection->szComment;
            }
            text += "\r\n";
            for (IniEntry* pEntry = pSection->pFirst; pEntry; pEntry = pEntry->pNext) {
                if (!*pEntry->key.szKey) {
                    text += ';';
                    text += pEntry->szComment;
                } else {
                    text += pEntry->key.szKey;
                    text += '=';
                    text += pEntry->szValue;
                    if (*pEntry->szComment) {
                        text += " ;";
                        text += pEntry->szComment;
                    }
                }
                text += "\r\n";
            }
            text += "\r\n";
        }
        uint32_t nLength = static_cast<uint32_t>(text.size());
        if (pBlock->SetSize(pBlock->GetSize() + nLength))
            return false;
        return !pBlock->Write(0, text.data(), nLength);
    }

    bool SaveFile(const char* szPath) override
    {
        RCPtr<IBlock> pBlock;
        // Asks for truncation because Save adds the text's length to the size the block already
        // has.
        if (FS::Open(pBlock, szPath, FS::ofWrite | FS::ofCreate | FS::ofTruncate))
            return false;
        return Save(pBlock.Get());
    }

    bool Load(IBlock* pBlock) override
    {
        // The old content goes before anything is read, so a failed load does not bring it back.
        // If a later read fails, the lines added up to then stay.
        ReleaseAll();
        if (!pBlock)
            return false;
        uint32_t nSize = pBlock->GetSize();
        std::string chunk(nSize < kChunkSize ? nSize : kChunkSize, '\0');
        // A line is read whole whatever its length, so a long value that was
        // written on one line cannot turn into lines of its own.
        std::string line;
        uint32_t nLineStart = 0;
        IniSection* pSection = nullptr;
        for (uint32_t nOffset = 0; nOffset < nSize;) {
            uint32_t nRead = nSize - nOffset < kChunkSize ? nSize - nOffset : kChunkSize;
            if (pBlock->Read(nOffset, chunk.data(), nRead))
                return false;
            for (uint32_t i = 0; i < nRead; ++i) {
                char c = chunk[i];
                // CR and LF both end a line; the LF of a CR LF pair then finds an empty line and
                // adds nothing.
                if (c == '\r' || c == '\n') {
                    if (!line.empty())
                        AddLine(pSection, line.data(), line.size(), nLineStart);
                    line.clear();
                    continue;
                }
                // line lives across chunks, so a line that starts at byte 32760 and runs into the
                // second chunk is still reported at 32760.
                if (line.empty())
                    nLineStart = nOffset + i;
                line += c;
            }
            nOffset += nRead;
        }
        // The last line may end with the file instead of a line break.
        if (!line.empty())
            AddLine(pSection, line.data(), line.size(), nLineStart);
        return true;
    }

    bool LoadFile(const char* szPath) override
    {
        RCPtr<IBlock> pBlock;
        if (FS::Open(pBlock, szPath, FS::ofRead))
            return false;
        return Load(pBlock.Get());
    }

    IniSection* GetFirstSection() const { return m_pFirst; }

    IniSection* FindSection(const char* szSection)
    {
        if (!szSection)
            return nullptr;
        return static_cast<IniSection*>(m_Sections.Find(&szSection));
    }

private:
    IniEntry* FindEntry(const char* szSection, const char* szKey)
    {
        IniSection* pSection = FindSection(szSection);
        if (!pSection || !szKey)
            return nullptr;
        EntryKey key{pSection, szKey};
        return static_cast<IniEntry*>(m_Entries.Find(&key));
    }

    void AppendSection(IniSection* pSection)
    {
        pSection->pPrev = m_pLast;
        (m_pLast ? m_pLast->pNext : m_pFirst) = pSection;
        m_pLast = pSection;
        // Duplicates are not merged: a header that appears twice in a file makes two sections,
        // both are saved again, and lookups by name reach the second.
        m_Sections.Insert(pSection);
    }

    // Links the entry at the end of its section; comment lines (empty key)
    // stay out of the entry table.
    void AppendEntry(IniEntry* pEntry)
    {
        IniSection* pSection = pEntry->key.pSection;
        pEntry->pPrev = pSection->pLast;
        (pSection->pLast ? pSection->pLast->pNext : pSection->pFirst) = pEntry;
        pSection->pLast = pEntry;
        if (*pEntry->key.szKey)
            m_Entries.Insert(pEntry);
    }

    // One line of a file, starting at byte nOffset: a section header, an
    // entry, a comment line, or nothing worth keeping.
    void AddLine(IniSection*& pSection, const char* p, size_t n, uint32_t nOffset)
    {
        const bool bHasNul = std::memchr(p, 0, n) != nullptr;
        // The first semicolon starts the comment, wherever it stands. "speed = 12 ; fast" gives
        // the key "speed", the value "12" and the comment " fast", which is not trimmed.
        const char* pSemicolon = static_cast<const char*>(std::memchr(p, ';', n));
        size_t nContent = pSemicolon ? static_cast<size_t>(pSemicolon - p) : n;
        const char* pComment = pSemicolon ? pSemicolon + 1 : "";
        size_t nComment = pSemicolon ? n - nContent - 1 : 0;

        const char* pKey = p;
        size_t nKey = nContent;
        const char* pValue = "";
        size_t nValue = 0;
        // Searches only the part before the comment and splits at the first equals sign, so
        // "a=b=c" has the value "b=c". A line without one is a key with an empty value.
        if (const char* pEquals = static_cast<const char*>(std::memchr(p, '=', nContent))) {
            nKey = static_cast<size_t>(pEquals - p);
            pValue = pEquals + 1;
            nValue = nContent - nKey - 1;
            Trim(pValue, nValue);
        }
        Trim(pKey, nKey);

        // The length test keeps a lone bracket from matching as both ends and nKey - 2 from going
        // below zero; "[]" is a section with an empty name.
        const bool bHeader = nKey >= 2 && pKey[0] == '[' && pKey[nKey - 1] == ']';
        if (bHasNul) {
            // Stored texts end at a NUL, so such a line cannot be kept as it
            // is. A refused header refuses its section's lines with it,
            // rather than adding them to the section before.
            SetError(g_szInvalidFormat, "the INI line at byte %u holds a NUL byte and is ignored", nOffset);
            ZUB_LOG_ERROR(g_dcCore, "INI line at byte %u holds a NUL byte and is ignored\n", nOffset);
            if (bHeader)
                pSection = nullptr;
            return;
        }
        if (bHeader) {
            // pSection is the caller's variable, so the lines that follow go to this section.
            pSection = NewSection(pKey + 1, nKey - 2, pComment, nComment);
            AppendSection(pSection);
            return;
        }
        // Drops lines before the first header, and lines with neither key nor comment, such as
        // blanks or "=5".
        if (!pSection || (nKey == 0 && nComment == 0))
            return;
        AppendEntry(NewEntry(pSection, pKey, nKey, pValue, nValue, pComment, nComment));
    }

    void ReleaseEntries(IniSection* pSection)
    {
        for (IniEntry* pEntry = pSection->pFirst; pEntry;) {
            // Read first, since both branches free the entry.
            IniEntry* pNext = pEntry->pNext;
            if (*pEntry->key.szKey)
                m_Entries.Remove(pEntry);
            else
                ReleaseRecord(pEntry, nullptr);
            pEntry = pNext;
        }
        pSection->pFirst = pSection->pLast = nullptr;
    }

    void ReleaseAll()
    {
        // Comment lines can be reached only through the lists, so they are freed while sections
        // and keyed entries still exist. Clear then frees those two kinds through the tables.
        for (IniSection* pSection = m_pFirst; pSection; pSection = pSection->pNext)
            for (IniEntry* pEntry = pSection->pFirst; pEntry;) {
                IniEntry* pNext = pEntry->pNext;
                if (!*pEntry->key.szKey)
                    ReleaseRecord(pEntry, nullptr);
                pEntry = pNext;
            }
        m_Entries.Clear();
        m_Sections.Clear();
        m_pFirst = m_pLast = nullptr;
    }

    CHashTable m_Sections;
    CHashTable m_Entries;
    IniSection* m_pFirst = nullptr;
    IniSection* m_pLast = nullptr;
};

// Starts on the first section, and the first Next only reports whether there is one; later calls
// move on. The reference keeps the INI object alive but not the current record, so that section
// must not be deleted, nor the object reloaded, during the walk.
class CSectionEnum : public IIni::IEnum, public CRefCounted {
public:
    explicit CSectionEnum(CHashIni* pIni) : m_pIni(pIni), m_pCurrent(pIni->GetFirstSection()) {}

    bool Next() override
    {
        if (m_bFirst)
            m_bFirst = false;
        else if (m_pCurrent)
            m_pCurrent = m_pCurrent->pNext;
        return m_pCurrent != nullptr;
    }
    const char* GetName() override { return m_pCurrent ? m_pCurrent->szName : nullptr; }

private:
    RCPtr<CHashIni> m_pIni;
    IniSection* m_pCurrent;
    bool m_bFirst = true;
};

// Walks one section's entries in file order. SetString on an existing key replaces its record, so
// the key the walk stands on must not be set or deleted before the next step.
class CKeyEnum : public IIni::IEnum, public CRefCounted {
public:
    CKeyEnum(CHashIni* pIni, IniSection* pSection) : m_pIni(pIni)
    {
        m_pCurrent = pSection ? SkipComments(pSection->pFirst) : nullptr;
    }

    bool Next() override
    {
        if (m_bFirst)
            m_bFirst = false;
        else if (m_pCurrent)
            m_pCurrent = SkipComments(m_pCurrent->pNext);
        return m_pCurrent != nullptr;
    }
    const char* GetName() override { return m_pCurrent ? m_pCurrent->key.szKey : nullptr; }

private:
    // Comment lines have no name to report, so both the start and each step pass over them.
    static IniEntry* SkipComments(IniEntry* pEntry)
    {
        while (pEntry && !*pEntry->key.szKey)
            pEntry = pEntry->pNext;
        return pEntry;
    }

    RCPtr<CHashIni> m_pIni;
    IniEntry* m_pCurrent;
    bool m_bFirst = true;
};

RCPtr<IIni::IEnum> CHashIni::EnumSections()
{
    return RCPtr<IEnum>(new CSectionEnum(this));
}

RCPtr<IIni::IEnum> CHashIni::EnumKeys(const char* szSection)
{
    // An unknown section gives an enumerator without keys rather than a null pointer.
    return RCPtr<IEnum>(new CKeyEnum(this, FindSection(szSection)));
}

} // namespace

void CreateIni(RCPtr<IIni>& out)
{
    out = new CHashIni;
}

void LoadIni(RCPtr<IIni>& out, const char* szPath)
{
    CreateIni(out);
    // A null out is the sign of failure; partly loaded content is not handed on.
    if (!out->LoadFile(szPath))
        out.Reset();
}

void MergeIni(IIni& target, IIni& source)
{
    RCPtr<IIni::IEnum> pSections = source.EnumSections();
    while (pSections->Next()) {
        const char* szSection = pSections->GetName();
        RCPtr<IIni::IEnum> pKeys = source.EnumKeys(szSection);
        // Goes through SetString, so keys already in target keep their place and their comment and
        // take the new value, and new ones are appended. Comments of source are not carried over,
        // and a section without keys is not created in target.
        while (pKeys->Next())
            target.SetString(szSection, pKeys->GetName(), source.GetString(szSection, pKeys->GetName()));
    }
}

} // namespace ZUB
