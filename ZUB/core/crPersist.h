// The persistent object stream: the form of saved games, terrain data and
// editor data.
//
// One Persist function per class serves reading and writing: it visits the
// class's fields in a fixed order and calls one stream operation per field;
// the writer stores the field's bytes, the reader fills the field. The
// stream itself is headerless: little-endian values in the widths of the
// operations, nothing between them. Objects are stored as records:
//
//   null object              uint32 'inva'
//   object seen before       uint32 'escr' (counted) or 'esca' (plain), uint32 index
//   object seen first        uint32 class tag, then what its Persist writes
//
// Indices count objects in order of first appearance, separately for
// reference-counted objects (PersistObject) and plain objects
// (PersistPointer). A reader makes objects from their tag through the
// persistence factory, enters them in its table before calling their
// Persist (so their fields may refer back to them) and returns the first
// error of the underlying stream or of a Persist. A tag the factory does not
// know is an error: the bytes after it cannot be interpreted.
#pragma once

#include <cstdint>
#include <map>

#include "ZUB/core/crDebug.h"
#include "ZUB/core/crRefCounted.h"

namespace ZUB {

extern const char* const g_szPersistError; // "Persist Error"

// A class tag from four characters, the first in the most significant byte.
constexpr uint32_t MakePersistTag(const char (&sz)[5])
{
    return ((uint32_t)(uint8_t)sz[0] << 24) | ((uint32_t)(uint8_t)sz[1] << 16) | ((uint32_t)(uint8_t)sz[2] << 8) |
           (uint32_t)(uint8_t)sz[3];
}

// Stream markers; never class tags.
constexpr uint32_t kPersistTagNull = MakePersistTag("inva");
constexpr uint32_t kPersistTagRefRC = MakePersistTag("escr");
constexpr uint32_t kPersistTagRefPlain = MakePersistTag("esca");

class IPersistStream;

class IPersistent {
public:
    // Visits every field through the stream; returns the first error.
    virtual ErrorCategory Persist(IPersistStream* pStream) = 0;
    virtual uint32_t GetClassTag() = 0;
    virtual ~IPersistent() = default;
};

// A persistent class owned through reference counts.
class IPersistentRC : public IPersistent, public virtual IRefCounted {};

class IPersistStream : public virtual IRefCounted {
public:
    virtual ErrorCategory PersistObject(RCPtr<IPersistentRC>& pObject) = 0;
    virtual ErrorCategory PersistPointer(IPersistent*& pObject) = 0;
    virtual ErrorCategory PersistFloat(float& v) = 0;
    virtual ErrorCategory PersistInt32(int32_t& v) = 0;
    virtual ErrorCategory PersistInt16(int16_t& v) = 0;
    virtual ErrorCategory PersistInt8(int8_t& v) = 0;
    virtual ErrorCategory PersistUInt32(uint32_t& v) = 0;
    virtual ErrorCategory PersistUInt16(uint16_t& v) = 0;
    virtual ErrorCategory PersistUInt8(uint8_t& v) = 0;
    // One byte: written as 0 or 1; any non-zero byte reads as true.
    virtual ErrorCategory PersistBool(bool& v) = 0;
    // The bytes as they are.
    virtual ErrorCategory PersistBytes(void* pData, uint32_t nCount) = 0;
    // A name for the fields that follow; stores nothing.
    virtual ErrorCategory Label(const char* szName) = 0;
    virtual bool IsWriting() = 0;
    // A reader's bytes left to read; UINT64_MAX for writers and for readers
    // that do not know their end.
    virtual uint64_t GetBytesLeft() { return UINT64_MAX; }
};

// Bounds a count read from a stream before it sizes anything: reading, it
// fails with "Persist Error" ("%s: %llu items do not fit in the %llu bytes
// left") unless nCount items of at least nItemBytes each fit in the bytes
// the stream has left. Writing, it passes.
ErrorCategory CheckPersistCount(IPersistStream* pStream, uint64_t nCount, uint32_t nItemBytes, const char* szWhat);

using PersistCreator = IPersistent* (*)();
using PersistCreatorRC = IPersistentRC* (*)();

class IPersistFactory {
public:
    // Store or replace the creator of a tag.
    virtual void RegisterRC(uint32_t nTag, PersistCreatorRC creator) = 0;
    virtual void Register(uint32_t nTag, PersistCreator creator) = 0;
    // A new object of the class, null for an unknown or reserved tag.
    virtual IPersistent* Create(uint32_t nTag) = 0;
    virtual RCPtr<IPersistentRC> CreateRC(uint32_t nTag) = 0;
    virtual ~IPersistFactory() = default;
};

// The one factory, filled by the static initialisers of the persistent
// classes before the program proper starts and only read afterwards.
class CPersistFactory : public IPersistFactory {
public:
    // Made on first use; destroyed at program exit.
    static CPersistFactory* Get();

    void RegisterRC(uint32_t nTag, PersistCreatorRC creator) override;
    void Register(uint32_t nTag, PersistCreator creator) override;
    IPersistent* Create(uint32_t nTag) override;
    RCPtr<IPersistentRC> CreateRC(uint32_t nTag) override;

private:
    CPersistFactory();

    std::map<uint32_t, PersistCreator> m_Plain;
    std::map<uint32_t, PersistCreatorRC> m_Counted;
};

// Writes a tag as four characters where they are printable, for details.
void FormatPersistTag(uint32_t nTag, char (&szOut)[5]);

} // namespace ZUB
