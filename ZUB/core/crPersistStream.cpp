/*
 * Writes and reads object graphs as little-endian bytes, each direction through a buffer of its
 * own. The writer numbers objects by address as they first appear and the reader rebuilds the same
 * numbering in its tables, so a reference is just an index. Nested fields collect in the writer's
 * buffer until the outermost call ends or the buffer fills; the reader fetches ahead only when the
 * stream knows its end. A failed write sticks, and later calls return that error.
 * CreatePersistStream puts either one on top of a block.
 */
#include "ZUB/core/crPersistStream.h"

#include <algorithm>
#include <bit>
#include <cstring>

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

CStreamPSWrite::~CStreamPSWrite()
{
    // Every outermost call hands its bytes on before it returns; this only
    // catches what a failed call left behind.
    if (Drain())
        ZUB_REPORT_LAST_ERROR();
}

// Once a write has failed nothing more is sent, since the bytes after a gap would be misread. The
// count is cleared before the write, so a failed batch is not sent again.
ErrorCategory CStreamPSWrite::Drain()
{
    if (m_errFailed)
        return m_errFailed;
    if (!m_nBuffered)
        return nullptr;
    const uint32_t nCount = m_nBuffered;
    m_nBuffered = 0;
    m_errFailed = m_pStream->Write(m_Buffer, nCount);
    return m_errFailed;
}

// Depth 0 means no object's Persist is running, so the caller of the stream sees its bytes handed
// on when the call returns. Deeper down only the earlier error, if any, comes back.
ErrorCategory CStreamPSWrite::DrainAtTop()
{
    return m_nDepth == 0 ? Drain() : m_errFailed;
}

// Only stores into the buffer, draining it first when the room is short; the caller decides when
// to hand on. 0x12345678 goes out as 78 56 34 12.
template <uint32_t nSize> ErrorCategory CStreamPSWrite::Put(uint64_t v)
{
    if (kBufferSize - m_nBuffered < nSize)
        if (ErrorCategory err = Drain())
            return err;
    uint8_t* p = m_Buffer + m_nBuffered;
    for (uint32_t i = 0; i < nSize; ++i)
        p[i] = (uint8_t)(v >> (8 * i));
    m_nBuffered += nSize;
    return nullptr;
}

template <uint32_t nSize> ErrorCategory CStreamPSWrite::WriteLE(uint64_t v)
{
    if (ErrorCategory err = Put<nSize>(v))
        return err;
    return DrainAtTop();
}

// Objects are recognised by address, so each must stay alive while the stream is in use: a new
// object at a freed address would be written as a reference to the old one.
ErrorCategory CStreamPSWrite::WriteRecord(IPersistent* pObject, std::unordered_map<const void*, uint32_t>& known,
                                          uint32_t nRefTag)
{
    if (!pObject)
        return WriteLE<4>(kPersistTagNull);
    auto it = known.find(pObject);
    if (it != known.end()) {
        if (ErrorCategory err = Put<4>(nRefTag))
            return err;
        return WriteLE<4>(it->second);
    }
    uint32_t nTag = pObject->GetClassTag();
    // Entered before Persist runs, so a cycle back to this object writes a reference instead of
    // recursing forever. The size is taken before the insertion, which numbers objects 0, 1, 2 and
    // so on.
    known.emplace(pObject, (uint32_t)known.size());
    if (ErrorCategory err = Put<4>(nTag))
        return err;
    // Holds back draining while the fields are written, so that many small fields become few
    // stream writes.
    ++m_nDepth;
    ErrorCategory err = pObject->Persist(this);
    --m_nDepth;
    // Runs after a failed Persist too, so the bytes before the failure still go out; the error of
    // Persist takes precedence.
    ErrorCategory errDrain = DrainAtTop();
    return err ? err : errDrain;
}

// Gives the index a plain object was written under, or -1 if it has not been written.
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

// Stores the bit pattern, so the value comes back exactly.
ErrorCategory CStreamPSWrite::PersistFloat(float& v) { return WriteLE<4>(std::bit_cast<uint32_t>(v)); }
ErrorCategory CStreamPSWrite::PersistInt32(int32_t& v) { return WriteLE<4>((uint32_t)v); }
ErrorCategory CStreamPSWrite::PersistInt16(int16_t& v) { return WriteLE<2>((uint16_t)v); }
ErrorCategory CStreamPSWrite::PersistInt8(int8_t& v) { return WriteLE<1>((uint8_t)v); }
ErrorCategory CStreamPSWrite::PersistUInt32(uint32_t& v) { return WriteLE<4>(v); }
ErrorCategory CStreamPSWrite::PersistUInt16(uint16_t& v) { return WriteLE<2>(v); }
ErrorCategory CStreamPSWrite::PersistUInt8(uint8_t& v) { return WriteLE<1>(v); }
ErrorCategory CStreamPSWrite::PersistBool(bool& v) { return WriteLE<1>(v ? 1 : 0); }

ErrorCategory CStreamPSWrite::PersistBytes(void* pData, uint32_t nCount)
{
    if (nCount <= kBufferSize - m_nBuffered) {
        if (m_errFailed)
            return m_errFailed;
        // With a count of 0, pData may be null, and memcpy must not see it.
        if (nCount)
            std::memcpy(m_Buffer + m_nBuffered, pData, nCount);
        m_nBuffered += nCount;
        return DrainAtTop();
    }
    // Too large for the room left: what is buffered goes first, then the
    // bytes straight from the caller.
    if (ErrorCategory err = Drain())
        return err;
    // Goes out at any depth. The buffer was drained just before, so the order of the bytes holds.
    m_errFailed = m_pStream->Write(pData, nCount);
    return m_errFailed;
}

CStreamPSRead::CStreamPSRead(RCPtr<IReadStream> pStream) : m_pStream(std::move(pStream))
{
    // Saves early regrowth; it is no limit.
    m_Plain.reserve(1024);
}

uint64_t CStreamPSRead::GetBytesLeft()
{
    // The underlying stream has already moved past the bytes held in the buffer, so they are added
    // back. UINT64_MAX means an unknown end and must pass unchanged, as adding to it would wrap.
    const uint64_t nLeft = m_pStream->GetBytesLeft();
    return nLeft == UINT64_MAX ? nLeft : nLeft + (m_nBufferEnd - m_nBufferPos);
}

// The common case is a plain copy out of the buffer; anything not wholly held goes to TakeSlow.
inline ErrorCategory CStreamPSRead::Take(void* pOut, uint32_t nCount)
{
    if (nCount <= m_nBufferEnd - m_nBufferPos) {
        std::memcpy(pOut, m_Buffer + m_nBufferPos, nCount);
        m_nBufferPos += nCount;
        return nullptr;
    }
    return TakeSlow(static_cast<uint8_t*>(pOut), nCount);
}

// Called only when nCount exceeds the bytes held, so nCount - nHeld cannot wrap.
ErrorCategory CStreamPSRead::TakeSlow(uint8_t* pOut, uint32_t nCount)
{
    const uint32_t nHeld = m_nBufferEnd - m_nBufferPos;
    const uint64_t nLeft = m_pStream->GetBytesLeft();
    if (nLeft == UINT64_MAX || nCount > kBufferSize || nLeft < nCount - nHeld) {
        // The stream's end is unknown, the request is larger than the
        // buffer or runs past the end: the bytes held go out first and the
        // stream reads (or refuses) the rest itself.
        if (nHeld)
            std::memcpy(pOut, m_Buffer + m_nBufferPos, nHeld);
        m_nBufferPos = m_nBufferEnd = 0;
        return m_pStream->Read(pOut + nHeld, nCount - nHeld);
    }
    // Moves the unread tail to the front to make room: with 3 bytes held, 4 wanted and 100 left,
    // the 3 move, the fill follows them, and reading resumes at position 4. memmove is needed
    // because the ranges may overlap.
    if (nHeld)
        std::memmove(m_Buffer, m_Buffer + m_nBufferPos, nHeld);
    m_nBufferPos = 0;
    // Set before the read, so that if it fails the buffer still describes just the bytes held.
    m_nBufferEnd = nHeld;
    // Asks for no more than the stream has left, so reading ahead does not cause an error at the
    // end. The test above ensures the fill covers nCount.
    const uint32_t nFill = static_cast<uint32_t>(std::min<uint64_t>(kBufferSize - nHeld, nLeft));
    if (ErrorCategory err = m_pStream->Read(m_Buffer + nHeld, nFill))
        return err;
    m_nBufferEnd = nHeld + nFill;
    std::memcpy(pOut, m_Buffer, nCount);
    m_nBufferPos = nCount;
    return nullptr;
}

// nSize is at most 8. On failure v keeps its old value.
ErrorCategory CStreamPSRead::ReadLE(uint64_t& v, uint32_t nSize)
{
    uint8_t bytes[8];
    if (ErrorCategory err = Take(bytes, nSize))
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
    // Only objects already met can be referred to: with 3 in the table, 0 to 2 are valid.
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
    // The position must match the writer's number, so the object goes in before any object nested
    // in its fields.
    m_Counted.push_back(pObject);
    return PersistNested(pObject.Get());
}

ErrorCategory CStreamPSRead::PersistPointer(IPersistent*& pObject)
{
    // Cleared without deleting, so an early failure leaves null rather than the caller's old
    // pointer.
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
    // From here on a failure leaves the caller and the table pointing to an object that may be
    // only partly filled.
    m_Plain.push_back(pObject);
    return PersistNested(pObject);
}

// Limits recursion, because the depth comes from the data and deep nesting would otherwise exhaust
// the stack. The counter drops again on failure as well.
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

// Each reader takes sizeof(Type) bytes and assigns the field only on success. The cast through the
// unsigned type of the same width restores the sign: bytes FF FF give 65535, which becomes -1 as
// int16_t.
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
    // A count of 0 succeeds without touching pData, which may then be null.
    return nCount ? Take(pData, nCount) : nullptr;
}

// pOut is cleared first, so it is null after an error. A mode other than read or write also leaves
// it null but returns no error, so callers must check the pointer as well.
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
