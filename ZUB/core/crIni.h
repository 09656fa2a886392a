// INI files: configuration, saved-game descriptions and several data files.
//
// CHashIni keeps a file as it was read: sections and their lines in file
// order, with the comment written after each value, so a file that is loaded,
// changed and saved keeps its layout and comments. Look-ups go through two
// hash tables, one keyed by section name and one by (section, key), both
// ignoring ASCII case. Repeated sections and keys are all kept; a look-up
// finds the last one read, the others are reached only by enumeration.
//
// Line syntax: "[name] ;comment" opens a section, "key = value ;comment" is
// an entry, ";comment" alone is a comment line. The first ';' of a line
// starts its comment; key and value are trimmed of blanks and tabs, the
// comment is kept as written. Lines before the first section are ignored.
// Saving writes "\r\n" line ends and a blank line after every section.
//
// What is saved reads back the same: lines are read whole whatever their
// length, and texts holding a line break are not stored. A line holding a
// NUL byte cannot be stored either: it is ignored and reported ("Invalid
// Format" in the error slot and on the "Core" log channel); when it is a
// section header, the lines of that section are ignored with it.
#pragma once

#include "ZUB/core/crDebug.h"
#include "ZUB/core/crRefCounted.h"

#include <cstddef>
#include <cstdint>

namespace ZUB {

class IAllocator;
class IBlock;

extern const ErrorCategory g_szIniError;

// An intrusive chained hash table over records its owner allocates. The
// table knows where the chain link (a pointer) and the key lie inside a
// record; the callbacks hash and compare keys (given by their address inside
// the record, or a caller's key of the same shape) and release records.
class CHashTable {
public:
    using HashFunc = uint32_t (*)(const void* pKey, uint32_t nBuckets);
    // 0 when the keys are equal.
    using CompareFunc = int (*)(const void* pKeyA, const void* pKeyB);
    using ReleaseFunc = void (*)(void* pRecord, IAllocator* pAllocator);

    CHashTable(uint32_t nBuckets, HashFunc hash, CompareFunc compare, ReleaseFunc release, size_t nLinkOffset,
               size_t nKeyOffset, IAllocator* pAllocator = nullptr);
    virtual ~CHashTable();
    CHashTable(const CHashTable&) = delete;
    CHashTable& operator=(const CHashTable&) = delete;

    // Puts the record at the head of its bucket's chain.
    virtual void Insert(void* pRecord);
    // The first record of the key's chain whose key compares equal; null
    // when there is none.
    virtual void* Find(const void* pKey);
    virtual void* FindInBucket(uint32_t nBucket, const void* pKey);
    // Adds nOffset to every stored pointer (bucket heads and chain links),
    // for records moved as a whole to another address.
    virtual void Relocate(ptrdiff_t nOffset);

    // Unlinks the record and hands it to the release callback; "INI error"
    // when it is not in the table.
    ErrorCategory Remove(void* pRecord);
    // Unlinks the record without releasing it; false when it is not in the
    // table.
    bool Unlink(void* pRecord);
    // Releases every record, or only forgets them without a release callback.
    void Clear();

    uint32_t GetCount() const { return m_nCount; }
    uint32_t GetBucketCount() const { return m_nBuckets; }
    uint64_t GetLookups() const { return m_nLookups; }
    uint64_t GetChainSteps() const { return m_nChainSteps; }

private:
    void*& Link(void* pRecord) const;
    const void* Key(void* pRecord) const;

    void** m_ppBuckets;
    uint32_t m_nBuckets;
    uint32_t m_nCount = 0;
    HashFunc m_Hash;
    CompareFunc m_Compare;
    ReleaseFunc m_Release;
    size_t m_nLinkOffset;
    size_t m_nKeyOffset;
    IAllocator* m_pAllocator;
    uint64_t m_nLookups = 0;
    uint64_t m_nChainSteps = 0;
};

// The hash of both INI tables: the name's bytes (ASCII letters upper-cased,
// taken as signed) shifted into a 32-bit value, summed at every step.
uint32_t IniHash(const char* szName);

class IIni : public virtual IRefCounted {
public:
    // Walks sections or the keys of one section in file order. Call Next
    // before each item, the first included: the first call only reports
    // whether there is an item. The INI must not change meanwhile.
    class IEnum : public virtual IRefCounted {
    public:
        virtual bool Next() = 0;
        // The current section name or key; null when there is none.
        virtual const char* GetName() = 0;
    };

    // The stored value text, valid until the entry changes; null when the
    // section or key is missing.
    virtual const char* GetString(const char* szSection, const char* szKey) = 0;
    // Decimal, or hexadecimal after "0x", with an optional sign; 0 when
    // missing ("INI error") or malformed ("Invalid Format").
    virtual int GetInt(const char* szSection, const char* szKey) = 0;
    // Replaces the value in place keeping the comment, or appends the entry
    // (and the section) at the end. Texts holding CR or LF are refused ("INI
    // error"), the INI unchanged.
    virtual void SetString(const char* szSection, const char* szKey, const char* szValue) = 0;
    virtual void SetInt(const char* szSection, const char* szKey, int nValue) = 0;
    // False ("INI error") when missing.
    virtual bool DeleteSection(const char* szSection) = 0;
    virtual bool DeleteKey(const char* szSection, const char* szKey) = 0;
    virtual bool GetFloat(const char* szSection, const char* szKey, float& fOut) = 0;
    virtual float GetFloatValue(const char* szSection, const char* szKey) = 0;
    // Reads nCount comma-separated floats; false when the key is missing
    // (pOut untouched) or fewer numbers are there (those read are stored).
    virtual bool GetFloats(const char* szSection, const char* szKey, float* pOut, int nCount) = 0;
    // The floats with 48 significant digits, joined by ", ".
    virtual void SetFloats(const char* szSection, const char* szKey, const float* pValues, int nCount) = 0;
    // "r, g, b[, a]" as 0xFFRRGGBB (the alpha is not used); 0 when missing.
    virtual uint32_t GetColor(const char* szSection, const char* szKey) = 0;
    virtual bool HasSection(const char* szSection) = 0;
    virtual bool HasKey(const char* szSection, const char* szKey) = 0;
    virtual RCPtr<IEnum> EnumSections() = 0;
    // Skips comment lines; yields nothing for a missing section.
    virtual RCPtr<IEnum> EnumKeys(const char* szSection) = 0;
    // Writes the text from offset 0, growing the block line by line.
    virtual bool Save(IBlock* pBlock) = 0;
    // Opens the path for writing (created or truncated) through the global
    // file system and saves.
    virtual bool SaveFile(const char* szPath) = 0;
    // Replaces the contents by the block's text; a failed read leaves what
    // was read before it.
    virtual bool Load(IBlock* pBlock) = 0;
    virtual bool LoadFile(const char* szPath) = 0;
};

void CreateIni(RCPtr<IIni>& out);
// A new INI loaded from the path; null when loading failed.
void LoadIni(RCPtr<IIni>& out, const char* szPath);
// Sets every key of every section of the source on the target, in file
// order: existing entries keep their place and comment, new ones are added
// at the end.
void MergeIni(IIni& target, IIni& source);

} // namespace ZUB
