#include "ZUB/core/crPersistStream.h"

#include <bit>

#include "ZUB/fs/fsBlockStream.h"

namespace ZUB {

namespace {

// The bytes after a tag the factory cannot make belong to a class this
// program does not know: reading cannot go on.
ErrorCategory UnknownTag(uint32_t nTag)
{
    char szTag[5];
    FormatPersistTag(nTag, szTag);
    return SetError(g_szPersistError, "unknown class tag '%s' (0x%08X)", szTag, nTag);
}

} // namespace

CStreamPSWrite::CStreamPSWrite(RCPtr<IWriteStream> pStream) : m_pStream(std::move(pStream)) {}

ErrorCategory CStreamPSWrite::WriteLE(uint64_t v, uint32_t nSize)
{
    uint8_t bytes[8];
    for (uint32_t i = 0; i < nSize; ++i)
        bytes[i] = (uint8_t)(v >> (8 * i));
    return m_pStream->Write(bytes, nSize);
}

ErrorCategory CStreamPSWrite::WriteRecord(IPersistent* pObject, std::unordered_map<const void*, uint32_t>& known,
                                          uint32_t nRefTag)
{
    if (!pObject)
        return WriteLE(kPersistTagNull, 4);
    auto it = known.find(pObject);
    if (it != known.end()) {
        if (ErrorCategory err = WriteLE(nRefTag, 4))
            return err;
        return WriteLE(it->second, 4);
    }
    uint32_t nTag = pObject->GetClassTag();
    known.emplace(pObject, (uint32_t)known.size());
    if (ErrorCategory err = WriteLE(nTag, 4))
        return err;
    return pObject->Persist(this);
}

int64_t CStreamPSWrite::FindPlainIndex(const void* pObject) const
{
    auto it = m_Plain.find(pObject);
    return it == m_Plain.end() ? -1 : int64_t(it->second);
}

ErrorCategory CStreamPSWrite::PersistObject(RCPtr<IPersistentRC>& pObject)
{
    return WriteRecord(pObject.Get(), m_Counted, kPersistTagRefRC);
}

ErrorCategory CStreamPSWrite::PersistPointer(IPersistent*& pObject)
{
    return WriteRecord(pObject, m_Plain, kPersistTagRefPlain);
}

ErrorCategory CStreamPSWrite::PersistFloat(float& v) { return WriteLE(std::bit_cast<uint32_t>(v), 4); }
ErrorCategory CStreamPSWrite::PersistInt32(int32_t& v) { return WriteLE((uint32_t)v, 4); }
ErrorCategory CStreamPSWrite::PersistInt16(int16_t& v) { return WriteLE((uint16_t)v, 2); }
ErrorCategory CStreamPSWrite::PersistInt8(int8_t& v) { return WriteLE((uint8_t)v, 1); }
ErrorCategory CStreamPSWrite::PersistUInt32(uint32_t& v) { return WriteLE(v, 4); }
ErrorCategory CStreamPSWrite::PersistUInt16(uint16_t& v) { return WriteLE(v, 2); }
ErrorCategory CStreamPSWrite::PersistUInt8(uint8_t& v) { return WriteLE(v, 1); }
ErrorCategory CStreamPSWrite::PersistBool(bool& v) { return WriteLE(v ? 1 : 0, 1); }

ErrorCategory CStreamPSWrite::PersistBytes(void* pData, uint32_t nCount)
{
    return m_pStream->Write(pData, nCount);
}

CStreamPSRead::CStreamPSRead(RCPtr<IReadStream> pStream) : m_pStream(std::move(pStream))
{
    m_Plain.reserve(1024);
}

ErrorCategory CStreamPSRead::ReadLE(uint64_t& v, uint32_t nSize)
{
    uint8_t bytes[8];
    if (ErrorCategory err = m_pStream->Read(bytes, nSize))
        return err;
    v = 0;
    for (uint32_t i = 0; i < nSize; ++i)
        v |= (uint64_t)bytes[i] << (8 * i);
    return nullptr;
}

ErrorCategory CStreamPSRead::ReadIndex(size_t nTableSize, uint32_t& nIndex)
{
    if (ErrorCategory err = PersistUInt32(nIndex))
        return err;
    if (nIndex >= nTableSize)
        return SetError(g_szPersistError, "<>");
    return nullptr;
}

ErrorCategory CStreamPSRead::PersistObject(RCPtr<IPersistentRC>& pObject)
{
    uint32_t nTag;
    if (ErrorCategory err = PersistUInt32(nTag))
        return err;
    if (nTag == kPersistTagNull) {
        pObject.Reset();
        return nullptr;
    }
    if (nTag == kPersistTagRefRC) {
        uint32_t nIndex;
        if (ErrorCategory err = ReadIndex(m_Counted.size(), nIndex))
            return err;
        pObject = m_Counted[nIndex];
        return nullptr;
    }
    pObject = CPersistFactory::Get()->CreateRC(nTag);
    if (!pObject)
        return UnknownTag(nTag);
    m_Counted.push_back(pObject);
    return PersistNested(pObject.Get());
}

ErrorCategory CStreamPSRead::PersistPointer(IPersistent*& pObject)
{
    pObject = nullptr;
    uint32_t nTag;
    if (ErrorCategory err = PersistUInt32(nTag))
        return err;
    if (nTag == kPersistTagNull)
        return nullptr;
    if (nTag == kPersistTagRefPlain) {
        uint32_t nIndex;
        if (ErrorCategory err = ReadIndex(m_Plain.size(), nIndex))
            return err;
        pObject = m_Plain[nIndex];
        return nullptr;
    }
    pObject = CPersistFactory::Get()->Create(nTag);
    if (!pObject)
        return UnknownTag(nTag);
    m_Plain.push_back(pObject);
    return PersistNested(pObject);
}

ErrorCategory CStreamPSRead::PersistNested(IPersistent* pObject)
{
    if (m_nNesting >= kMaxNesting)
        return SetError(g_szPersistError, "objects nested more than %d deep", kMaxNesting);
    ++m_nNesting;
    ErrorCategory err = pObject->Persist(this);
    --m_nNesting;
    return err;
}

ErrorCategory CStreamPSRead::PersistFloat(float& v)
{
    uint64_t n;
    ErrorCategory err = ReadLE(n, 4);
    if (!err)
        v = std::bit_cast<float>((uint32_t)n);
    return err;
}

#define ZUB_PERSIST_READ(Name, Type, Unsigned)          \
    ErrorCategory CStreamPSRead::Name(Type& v)          \
    {                                                   \
        uint64_t n;                                     \
        ErrorCategory err = ReadLE(n, sizeof(Type));    \
        if (!err)                                       \
            v = (Type)(Unsigned)n;                      \
        return err;                                     \
    }
ZUB_PERSIST_READ(PersistInt32, int32_t, uint32_t)
ZUB_PERSIST_READ(PersistInt16, int16_t, uint16_t)
ZUB_PERSIST_READ(PersistInt8, int8_t, uint8_t)
ZUB_PERSIST_READ(PersistUInt32, uint32_t, uint32_t)
ZUB_PERSIST_READ(PersistUInt16, uint16_t, uint16_t)
ZUB_PERSIST_READ(PersistUInt8, uint8_t, uint8_t)
#undef ZUB_PERSIST_READ

ErrorCategory CStreamPSRead::PersistBool(bool& v)
{
    uint64_t n;
    ErrorCategory err = ReadLE(n, 1);
    if (!err)
        v = n != 0;
    return err;
}

ErrorCategory CStreamPSRead::PersistBytes(void* pData, uint32_t nCount)
{
    return m_pStream->Read(pData, nCount);
}

ErrorCategory CreatePersistStream(int nMode, RCPtr<IBlock> pBlock, RCPtr<IPersistStream>& pOut)
{
    pOut.Reset();
    if (nMode == kPersistRead) {
        RCPtr<IReadStream> pStream;
        if (ErrorCategory err = CreateReadBlockStream(pStream, pBlock))
            return err;
        pOut = new CStreamPSRead(pStream);
    } else if (nMode == kPersistWrite) {
        RCPtr<IWriteStream> pStream;
        if (ErrorCategory err = CreateWriteBlockStream(pStream, pBlock))
            return err;
        pOut = new CStreamPSWrite(pStream);
    }
    return nullptr;
}

} // namespace ZUB
