// Block pool (see fsPool.h for the file format).
//
// Free space: the free areas of the underlying block are kept as a sorted
// list of (position, length) pairs, read from the file on first use. Beyond
// the "used end" everything is free without limit: allocating there grows
// the file, and freeing the area that reaches the used end shrinks it. The
// list is written back by Flush into the first free area large enough to
// hold it, or appended at the used end.
//
// Lifetime: the pool owns its allocation table; every open block holds a
// reference to the pool, so the pool outlives its blocks, and destroying the
// pool flushes the table, the free-space list and the header.
#include "ZUB/fs/fsPool.h"

#include "ZUB/fs/fsBytesInternal.h"

#include <algorithm>
#include <cstring>

namespace ZUB {

DebugCategory g_dcFsPool(5, "fsPool");

namespace {

// Marks the end of the chain of deleted handles and the absence of a handle. It is nonzero, so
// even the last record on the chain has a nonzero first field, which tells it from an empty block
// in use.
constexpr uint32_t kNoHandle = 0xFFFFFFFF;
// Room reported at the used end. It exceeds any 32-bit length, so taking the minimum with it
// leaves a request unchanged.
constexpr uint64_t kUnbounded = ~uint64_t(0);
constexpr uint64_t kPoolMaxU32 = 0xFFFFFFFFu;

ErrorCategory PoolError(const char* szDetail) { return SetError(g_szPoolError, "%s", szDetail); }

} // namespace

// ------------------------------------------------------------ free space

class CBlockPool::FreeList {
public:
    // Reads nothing yet: the stored position and number come from the pool header and are checked
    // by Load on first use. The base is held as a plain pointer, so the pool must keep it alive as
    // long as this list.
    FreeList(IBlock* pBase, uint32_t nStoredPos, uint32_t nStoredNumber, uint32_t nHeaderSize)
        : m_nStoredNumber(nStoredNumber), m_nStoredPos(nStoredPos), m_pBase(pBase), m_nHeaderSize(nHeaderSize)
    {
    }

    uint32_t GetStoredPos() const { return m_nStoredPos; }
    uint32_t GetStoredNumber() const { return m_nStoredNumber; }

    // First fit: takes the lowest area that is long enough and grows the base only when there is
    // none.
    ErrorCategory Alloc(uint32_t nLength, uint32_t& nPos)
    {
        if (nLength == 0)
            return PoolError("NewSpan with zeto size");
        if (ErrorCategory err = Load())
            return err;
        for (size_t i = 0; i < m_Entries.size(); ++i) {
            Span& e = m_Entries[i];
            if (e.nLength < nLength)
                continue;
            nPos = e.nPos;
            if (e.nLength == nLength) {
                m_Entries.erase(m_Entries.begin() + std::ptrdiff_t(i));
            } else {
                // Cutting from the front keeps the list sorted without moving entries. Taking 20
                // bytes from the area (100, 50) returns 100 and leaves (120, 30).
                e.nPos += nLength;
                e.nLength -= nLength;
            }
            m_bDirty = true;
            return nullptr;
        }
        return AllocAtEnd(nLength, nPos);
    }

    // Tells how many free bytes start at nPos without claiming them: zero when the byte is in use,
    // kUnbounded at the used end. ExtendInPlace asks this first and then claims with TakeAt.
    ErrorCategory RoomAt(uint32_t nPos, uint64_t& nRoom)
    {
        nRoom = 0;
        if (ErrorCategory err = Load())
            return err;
        if (nPos > m_nUsedEnd)
            return nullptr;
        if (nPos == m_nUsedEnd) {
            nRoom = kUnbounded;
            return nullptr;
        }
        // The entry before the upper bound is the last one starting at or before nPos, so it is
        // the only one that can contain it.
        size_t i = UpperBound(nPos);
        if (i > 0) {
            const Span& e = m_Entries[i - 1];
            if (uint64_t(e.nPos) + e.nLength > nPos)
                nRoom = uint64_t(e.nPos) + e.nLength - nPos;
        }
        return nullptr;
    }

    // Claims exactly the bytes at nPos. A place that is not free is no error: bTaken stays false
    // and the caller tries another way to find room.
    ErrorCategory TakeAt(uint32_t nPos, uint32_t nLength, bool& bTaken)
    {
        bTaken = false;
        if (ErrorCategory err = Load())
            return err;
        if (nLength == 0 || nPos > m_nUsedEnd)
            return PoolError("boundary check error");
        if (nPos == m_nUsedEnd) {
            uint32_t nAt;
            if (ErrorCategory err = AllocAtEnd(nLength, nAt))
                return err;
            bTaken = true;
            return nullptr;
        }
        size_t i = LowerBound(nPos);
        // The area has to start at nPos itself; one that merely contains nPos is not split here.
        if (i < m_Entries.size() && m_Entries[i].nPos == nPos && m_Entries[i].nLength >= nLength) {
            if (m_Entries[i].nLength == nLength) {
                m_Entries.erase(m_Entries.begin() + std::ptrdiff_t(i));
            } else {
                m_Entries[i].nPos += nLength;
                m_Entries[i].nLength -= nLength;
            }
            m_bDirty = true;
            bTaken = true;
        }
        return nullptr;
    }

    // Returns an area to the list and joins it with the neighbours it touches, so that areas freed
    // piece by piece can again serve a large request.
    ErrorCategory Free(uint32_t nPos, uint32_t nLength)
    {
        if (ErrorCategory err = Load())
            return err;
        if (nLength == 0)
            return nullptr;
        if (uint64_t(nPos) + nLength > m_nUsedEnd)
            return PoolError("invalid spanr");
        // Set before the list changes, since each successful path below makes the stored copy
        // stale.
        m_bDirty = true;
        uint32_t nEnd = nPos + nLength;
        if (m_Entries.empty()) {
            m_Entries.push_back({nPos, nLength});
        } else {
            size_t i = LowerBound(nPos);
            Span* pPrev = i > 0 ? &m_Entries[i - 1] : nullptr;
            Span* pNext = i < m_Entries.size() ? &m_Entries[i] : nullptr;
            // An overlap with a listed area means that some of these bytes are already free.
            // Accepting it would let Alloc hand out the same bytes twice.
            if ((pPrev && pPrev->nPos + pPrev->nLength > nPos) || (pNext && nEnd > pNext->nPos))
                return PoolError("invalid span");
            if (pPrev && pPrev->nPos + pPrev->nLength == nPos) {
                // The freed area may close the gap between two entries. With (100, 20) and (150,
                // 10) listed, freeing (120, 30) first gives (100, 50) and then (100, 60), and the
                // second entry is erased.
                pPrev->nLength += nLength;
                if (pNext && pPrev->nPos + pPrev->nLength == pNext->nPos) {
                    pPrev->nLength += pNext->nLength;
                    m_Entries.erase(m_Entries.begin() + std::ptrdiff_t(i));
                }
            } else if (pNext && nEnd == pNext->nPos) {
                pNext->nPos = nPos;
                pNext->nLength += nLength;
            } else {
                m_Entries.insert(m_Entries.begin() + std::ptrdiff_t(i), Span{nPos, nLength});
            }
        }
        // Free space that reaches the used end shrinks the file.
        const Span& last = m_Entries.back();
        // With a used end of 500 and a last area of (450, 50), the base is cut to 450 bytes and
        // the entry dropped. One step is enough, because areas that touch have been joined above.
        // The cut also removes a list stored behind the used end; the dirty flag makes Save write
        // it again.
        if (uint64_t(last.nPos) + last.nLength >= m_nUsedEnd) {
            uint32_t nCut = last.nPos;
            if (ErrorCategory err = m_pBase->SetSize(nCut))
                return err;
            m_nUsedEnd = m_nBaseSize = nCut;
            m_Entries.pop_back();
        }
        return nullptr;
    }

    // Writes the list and remembers where it went; the pool copies position and number into its
    // header afterwards. If the list was never loaded it is not dirty either, and the stored
    // values stay as the header gave them.
    ErrorCategory Save()
    {
        if (!m_bDirty)
            return nullptr;
        // Each entry takes 8 bytes, position and length, so three entries need an area of at least
        // 24 bytes.
        uint64_t nNeed = uint64_t(m_Entries.size()) * 8;
        uint32_t nPos = 0;
        bool bInside = false;
        for (const Span& e : m_Entries) {
            // The list may lie inside an area it describes as free: those bytes hold no block
            // data. An Alloc that later takes them sets the dirty flag, so the list is written
            // anew.
            if (e.nLength >= nNeed) {
                nPos = e.nPos;
                bInside = true;
                break;
            }
        }
        if (bInside || m_Entries.empty()) {
            // A copy appended at the end earlier is no longer needed.
            if (m_nBaseSize > m_nUsedEnd) {
                if (ErrorCategory err = m_pBase->SetSize(m_nUsedEnd))
                    return err;
                m_nBaseSize = m_nUsedEnd;
            }
        } else {
            // An appended list lies behind the used end and is not counted as used, so the next
            // allocation at the end may overwrite it.
            if (m_nUsedEnd + nNeed > kPoolMaxU32)
                return PoolError("overflow");
            nPos = m_nUsedEnd;
            if (m_nBaseSize != m_nUsedEnd + nNeed) {
                if (ErrorCategory err = m_pBase->SetSize(uint32_t(m_nUsedEnd + nNeed)))
                    return err;
                m_nBaseSize = uint32_t(m_nUsedEnd + nNeed);
            }
        }
        if (!m_Entries.empty()) {
            std::vector<uint8_t> bytes(static_cast<size_t>(nNeed));
            for (size_t i = 0; i < m_Entries.size(); ++i) {
                PutLE32(&bytes[i * 8], m_Entries[i].nPos);
                PutLE32(&bytes[i * 8 + 4], m_Entries[i].nLength);
            }
            if (ErrorCategory err = m_pBase->Write(nPos, bytes.data(), uint32_t(nNeed)))
                return err;
        }
        m_nStoredPos = m_Entries.empty() ? 0 : nPos;
        m_nStoredNumber = uint32_t(m_Entries.size());
        m_bDirty = false;
        return nullptr;
    }

private:
    // Runs once, at the first operation that needs the list. The entries are built in a local
    // vector and swapped in at the end, so after a failure the list counts as not loaded and the
    // next call tries again.
    ErrorCategory Load()
    {
        if (m_bLoaded)
            return nullptr;
        uint32_t nSize = m_pBase->GetSize();
        m_nUsedEnd = m_nBaseSize = nSize;
        std::vector<Span> entries;
        if (m_nStoredNumber != 0) {
            uint64_t nBytes = uint64_t(m_nStoredNumber) * 8;
            // Bounding the list by the base size also bounds the buffer allocated below, whatever
            // number the header claims.
            if (m_nStoredPos < m_nHeaderSize || m_nStoredPos + nBytes > nSize)
                return SetError(g_szInvalidFormat, "free-space list of %u entries at %u lies outside the pool",
                                m_nStoredNumber, m_nStoredPos);
            uint32_t nUsedEnd = nSize;
            // A list that ends exactly at the end of the base was appended by Save, so its own
            // bytes are not in use. In a base of 1016 bytes with two entries stored at 1000, the
            // used end is 1000.
            if (m_nStoredPos + nBytes == nSize)
                nUsedEnd = uint32_t(nSize - nBytes);
            std::vector<uint8_t> bytes(static_cast<size_t>(nBytes));
            if (ErrorCategory err = m_pBase->Read(m_nStoredPos, bytes.data(), uint32_t(nBytes)))
                return err;
            entries.resize(m_nStoredNumber);
            uint64_t nPrevEnd = m_nHeaderSize;
            for (uint32_t i = 0; i < m_nStoredNumber; ++i) {
                Span e{GetLE32(&bytes[i * 8]), GetLE32(&bytes[i * 8 + 4])};
                // Each entry must be non-empty and start no earlier than the previous one ends.
                // That proves the order the binary searches need, and it rules out overlaps and
                // the pool header.
                if (e.nLength == 0 || e.nPos < nPrevEnd || uint64_t(e.nPos) + e.nLength > nUsedEnd)
                    return SetError(g_szInvalidFormat, "free-space entry %u (%u, %u) is out of order or out of bounds",
                                    i, e.nPos, e.nLength);
                nPrevEnd = uint64_t(e.nPos) + e.nLength;
                entries[i] = e;
            }
            m_nUsedEnd = nUsedEnd;
        }
        m_Entries.swap(entries);
        m_bLoaded = true;
        return nullptr;
    }

    // Hands out the bytes at the used end and moves that end up. Bytes of an appended list are
    // reused first; the base grows only if they are not enough.
    ErrorCategory AllocAtEnd(uint32_t nLength, uint32_t& nPos)
    {
        nPos = m_nUsedEnd;
        if (nLength > m_nBaseSize - m_nUsedEnd) {
            if (uint64_t(m_nUsedEnd) + nLength > kPoolMaxU32)
                return PoolError("overflow");
            if (ErrorCategory err = m_pBase->SetSize(m_nUsedEnd + nLength))
                return err;
            m_nBaseSize = m_nUsedEnd + nLength;
        }
        m_nUsedEnd += nLength;
        // The new area may cover the stored list while the entries in memory are unchanged, so the
        // list must be marked for rewriting. With two entries stored at 1000, allocating 8 bytes
        // at 1000 needs no growth but destroys the first entry.
        if (!m_bDirty && m_nStoredNumber != 0) {
            uint64_t nListEnd = uint64_t(m_nStoredPos) + uint64_t(m_nStoredNumber) * 8;
            if (nPos < nListEnd && uint64_t(nPos) + nLength > m_nStoredPos)
                m_bDirty = true;
        }
        return nullptr;
    }

    // First entry whose position is not below nPos.
    size_t LowerBound(uint32_t nPos) const
    {
        return size_t(std::lower_bound(m_Entries.begin(), m_Entries.end(), nPos,
                                       [](const Span& e, uint32_t p) { return e.nPos < p; }) -
                      m_Entries.begin());
    }
    // First entry whose position is above nPos.
    size_t UpperBound(uint32_t nPos) const
    {
        return size_t(std::upper_bound(m_Entries.begin(), m_Entries.end(), nPos,
                                       [](uint32_t p, const Span& e) { return p < e.nPos; }) -
                      m_Entries.begin());
    }

    // Until this is set, the entries, the used end and the base size are meaningless; Alloc,
    // RoomAt, TakeAt and Free therefore call Load first.
    bool m_bLoaded = false;
    bool m_bDirty = false;
    // Sorted by position and free of overlaps; LowerBound and UpperBound depend on it.
    std::vector<Span> m_Entries;
    uint32_t m_nStoredNumber;
    uint32_t m_nStoredPos;
    IBlock* m_pBase;
    // End of the area managed for blocks. It never exceeds m_nBaseSize; the difference between the
    // two is the room of an appended list.
    uint32_t m_nUsedEnd = 0;
    uint32_t m_nBaseSize = 0;
    uint32_t m_nHeaderSize;
};

// ------------------------------------------------------------ allocation table

class CBlockPool::FAT : public CBlockPool::Block {
public:
    // The table is itself stored in spans of the pool, as a block with handle 0. That handle keeps
    // it off the open list and stops it from referencing the pool, which would otherwise keep
    // itself alive.
    explicit FAT(CBlockPool* pPool) : Block(pPool, 0) {}

    ~FAT() override
    {
        // Has to happen here, because the destructor of Block skips handle 0.
        if (Flush())
            ZUB_REPORT_LAST_ERROR();
    }

    // Writes the records held in memory into the table's own spans, then those spans into the
    // record behind the fixed header. The order matters: SetSize may move spans and Block::Flush
    // trims them, so the record is only final after both.
    ErrorCategory Flush() override
    {
        if (!m_bContentDirty)
            return nullptr;
        if (m_Content.size() > kPoolMaxU32)
            return PoolError("overflow");
        uint32_t nBytes = uint32_t(m_Content.size());
        // Write never grows a block, so the size has to be set first.
        if (ErrorCategory err = SetSize(nBytes))
            return err;
        if (nBytes)
            if (ErrorCategory err = Write(0, m_Content.data(), nBytes))
                return err;
        m_bContentDirty = false;
        if (ErrorCategory err = Block::Flush())
            return err;
        std::vector<uint8_t> record(m_nRecordSize);
        StoreSpans(record.data());
        if (ErrorCategory err = m_pPool->m_pBase->Write(kHeaderSize, record.data(), m_nRecordSize))
            return err;
        // The head of the deleted chain lives in the pool header, which CBlockPool::Flush writes
        // after the table.
        if (m_pPool->m_Header[3] != m_nFirstFree) {
            m_pPool->m_Header[3] = m_nFirstFree;
            m_pPool->m_bHeaderDirty = true;
        }
        return nullptr;
    }

    uint32_t GetCount() const { return uint32_t(m_Content.size() / m_nRecordSize); }
    // Handles count from 1, so the caller must rule out 0 and values above GetCount. With 32-byte
    // records, handle 3 starts at byte 64. The pointer is valid only until m_Content is resized,
    // as NewBlock does.
    uint8_t* Record(uint32_t nHandle) { return m_Content.data() + size_t(nHandle - 1) * m_nRecordSize; }
    const uint8_t* Record(uint32_t nHandle) const
    {
        return m_Content.data() + size_t(nHandle - 1) * m_nRecordSize;
    }

    uint32_t m_nFirstFree = kNoHandle;
    // The whole table as one run of records. Blocks and handles are changed here, and the base
    // sees it only when Flush runs.
    std::vector<uint8_t> m_Content;
    bool m_bContentDirty = false;
};

// ------------------------------------------------------------ pooled blocks

CBlockPool::Block::Block(CBlockPool* pPool, uint32_t nHandle)
    : m_pPool(pPool), m_nHandle(nHandle), m_nN(int32_t(pPool->m_Header[2])), m_nRecordSize(8 * pPool->m_Header[2])
{
    // Keeps the pool alive while the block is open. The raw m_pPool is what the methods use, and
    // the table has nothing else.
    if (nHandle != 0)
        m_pPoolRef = pPool;
    // The vector always has all slots; only the first m_nSpans are in use and the rest are zero.
    m_Spans.assign(size_t(m_nN), Span{0, 0});
}

CBlockPool::Block::~Block()
{
    if (m_nHandle != 0 && Flush())
        ZUB_REPORT_LAST_ERROR();
}

int32_t CBlockPool::Block::Release()
{
    // The open list is left before the last reference goes, under the same
    // lock that OpenBlock holds while it hands out listed blocks.
    FS::CFSLock lock;
    // A count of 1 means that this call gives up the last reference. OpenBlock must not find the
    // block in the list once it is about to be deleted.
    if (GetRefCount() == 1 && m_nHandle != 0)
        m_pPool->Unlink(this);
    return CFSRefCounted::Release();
}

// The record holds no size of its own: the size of a block is the sum of its span lengths. Spare
// capacity must therefore be freed before a record is stored, or it would read back as data.
ErrorCategory CBlockPool::Block::LoadSpans(const uint8_t* pRecord)
{
    std::vector<Span> spans;
    if (ErrorCategory err = m_pPool->ReadRecord(pRecord, m_nHandle, spans))
        return err;
    uint64_t nTotal = 0;
    m_nSpans = int32_t(spans.size());
    for (size_t i = 0; i < spans.size(); ++i) {
        m_Spans[i] = spans[i];
        nTotal += spans[i].nLength;
    }
    // The sum fits in 32 bits because ReadRecord has checked that the spans lie within the base
    // and do not overlap.
    m_nSize = m_nCapacity = uint32_t(nTotal);
    return nullptr;
}

void CBlockPool::Block::StoreSpans(uint8_t* pRecord) const
{
    // Unused slots must be zero, since ReadRecord stops at the first slot of length 0.
    memset(pRecord, 0, m_nRecordSize);
    for (int32_t i = 0; i < m_nSpans; ++i) {
        PutLE32(pRecord + 8 * i, m_Spans[size_t(i)].nPos);
        PutLE32(pRecord + 8 * i + 4, m_Spans[size_t(i)].nLength);
    }
}

void CBlockPool::Block::DropSpan(int32_t i)
{
    for (int32_t j = i; j + 1 < m_nSpans; ++j)
        m_Spans[size_t(j)] = m_Spans[size_t(j + 1)];
    m_Spans[size_t(m_nSpans - 1)] = Span{0, 0};
    --m_nSpans;
}

// Shared path of Read and Write; the direction follows from which pointer is set. It walks the
// spans in order and turns the block offset into positions in the base. With spans of 100 and 50
// bytes, offset 120 skips the first and starts 20 bytes into the second.
ErrorCategory CBlockPool::Block::Access(uint32_t nOffset, uint8_t* pRead, const uint8_t* pWrite, uint32_t nLength)
{
    // Compares with the size and not the capacity, so spare bytes stay out of reach. Subtracting
    // instead of adding keeps the test from overflowing.
    if (nOffset > m_nSize || nLength > m_nSize - nOffset)
        return PoolError("block boundaries check");
    IBlock* pBase = m_pPool->m_pBase.Get();
    uint32_t nSkip = nOffset;
    for (int32_t i = 0; i < m_nSpans && nLength > 0; ++i) {
        const Span& s = m_Spans[size_t(i)];
        if (nSkip >= s.nLength) {
            nSkip -= s.nLength;
            continue;
        }
        uint32_t nChunk = std::min(nLength, s.nLength - nSkip);
        ErrorCategory err = pRead ? pBase->Read(s.nPos + nSkip, pRead, nChunk)
                                  : pBase->Write(s.nPos + nSkip, pWrite, nChunk);
        if (err)
            return err;
        if (pRead)
            pRead += nChunk;
        else
            pWrite += nChunk;
        nLength -= nChunk;
        // Only the first span touched is entered in the middle; the following ones are read or
        // written from their start.
        nSkip = 0;
    }
    return nullptr;
}

ErrorCategory CBlockPool::Block::Read(uint32_t nOffset, void* pBuffer, uint32_t nLength)
{
    return Access(nOffset, static_cast<uint8_t*>(pBuffer), nullptr, nLength);
}

ErrorCategory CBlockPool::Block::Write(uint32_t nOffset, const void* pBuffer, uint32_t nLength)
{
    return Access(nOffset, nullptr, static_cast<const uint8_t*>(pBuffer), nLength);
}

void* CBlockPool::Block::GetMemory()
{
    // A direct pointer is possible only when the block is contiguous. An empty block has no span
    // and gives null too.
    if (m_nSpans != 1)
        return nullptr;
    uint8_t* pMem = static_cast<uint8_t*>(m_pPool->m_pBase->GetMemory());
    return pMem ? pMem + m_Spans[0].nPos : nullptr;
}

// Gives back all capacity beyond the size. With spans of 100 and 30 bytes and a size of 90, the
// spare is 40: the second span goes entirely, then the last 10 bytes of the first.
ErrorCategory CBlockPool::Block::FreeSpare()
{
    FreeList& fl = *m_pPool->m_pFreeList;
    while (m_nSpans > 0 && m_Spans[size_t(m_nSpans - 1)].nLength <= m_nCapacity - m_nSize) {
        Span& last = m_Spans[size_t(m_nSpans - 1)];
        if (ErrorCategory err = fl.Free(last.nPos, last.nLength))
            return err;
        m_nCapacity -= last.nLength;
        DropSpan(m_nSpans - 1);
    }
    uint32_t nSpare = m_nCapacity - m_nSize;
    if (nSpare > 0) {
        // A span is certain to exist here and to be longer than the spare, because the loop above
        // ended with spare left over.
        Span& last = m_Spans[size_t(m_nSpans - 1)];
        if (ErrorCategory err = fl.Free(last.nPos + last.nLength - nSpare, nSpare))
            return err;
        last.nLength -= nSpare;
        m_nCapacity = m_nSize;
    }
    return nullptr;
}

// Growing tries the cheap ways first: spare capacity, free space behind the last span, a further
// span, joining spans to win a slot, and finally moving the last span. The spare always lies in
// the last span and is shorter than it, which keeps the subtractions below from underflowing.
ErrorCategory CBlockPool::Block::SetSize(uint32_t nSize)
{
    if (nSize == m_nSize)
        return nullptr;
    m_bRecordDirty = true;
    FreeList& fl = *m_pPool->m_pFreeList;

    if (nSize <= m_nCapacity) {
        // Whole spans beyond the new size are freed at once; for size 0 this removes all of them.
        while (m_nSpans > 0 && m_Spans[size_t(m_nSpans - 1)].nLength <= m_nCapacity - nSize) {
            Span& last = m_Spans[size_t(m_nSpans - 1)];
            if (ErrorCategory err = fl.Free(last.nPos, last.nLength))
                return err;
            m_nCapacity -= last.nLength;
            DropSpan(m_nSpans - 1);
        }
        // Some spare is kept so that small changes of size do not reach the free list each time.
        // Spare of three granules is cut to one, while spare of two is left alone.
        if (m_nCapacity - nSize > 2 * m_nGranularity) {
            uint32_t nCut = m_nCapacity - nSize - m_nGranularity;
            Span& last = m_Spans[size_t(m_nSpans - 1)];
            if (ErrorCategory err = fl.Free(last.nPos + last.nLength - nCut, nCut))
                return err;
            last.nLength -= nCut;
            m_nCapacity -= nCut;
        }
        m_nSize = nSize;
        return nullptr;
    }

    bool bDone = false;
    if (ErrorCategory err = ExtendInPlace(nSize, bDone))
        return err;
    if (bDone)
        return nullptr;
    if (m_nSpans < m_nN)
        return AddSpan(nSize);
    // Bytes of real data in the last span; only these need copying when it is moved.
    uint32_t nDataOfLast = m_Spans[size_t(m_nSpans - 1)].nLength - (m_nCapacity - m_nSize);
    bool bFreed = false;
    if (ErrorCategory err = Compact(nDataOfLast, bFreed))
        return err;
    if (bFreed) {
        // Joining spans may have changed the last span or freed the space behind it, so growing in
        // place gets another chance before the new slot is spent.
        if (ErrorCategory err = ExtendInPlace(nSize, bDone))
            return err;
        if (bDone)
            return nullptr;
        return AddSpan(nSize);
    }
    return Relocate(nSize, nDataOfLast);
}

// Leaves bDone false without an error when the space behind the last span is too small or in use;
// the block is then unchanged.
ErrorCategory CBlockPool::Block::ExtendInPlace(uint32_t nSize, bool& bDone)
{
    bDone = false;
    if (m_nSpans == 0)
        return nullptr;
    Span& last = m_Spans[size_t(m_nSpans - 1)];
    uint32_t nEnd = last.nPos + last.nLength;
    uint64_t nRoom;
    if (ErrorCategory err = m_pPool->m_pFreeList->RoomAt(nEnd, nRoom))
        return err;
    if (nRoom != kUnbounded && uint64_t(m_nCapacity) + nRoom < nSize)
        return nullptr;
    // Asks for the growth plus one granule and settles for less of the granule if the area is
    // short. Growing a capacity of 100 to 130 with 35 bytes free takes at most 35, and at least
    // the 30 required.
    uint64_t nTake = std::min(uint64_t(nSize) - m_nCapacity + m_nGranularity, nRoom);
    if (uint64_t(last.nLength) + nTake > kPoolMaxU32 || uint64_t(m_nCapacity) + nTake > kPoolMaxU32)
        return PoolError("overflow");
    bool bTaken;
    if (ErrorCategory err = m_pPool->m_pFreeList->TakeAt(nEnd, uint32_t(nTake), bTaken))
        return err;
    if (!bTaken)
        return nullptr;
    last.nLength += uint32_t(nTake);
    m_nCapacity += uint32_t(nTake);
    m_nSize = nSize;
    bDone = true;
    return nullptr;
}

ErrorCategory CBlockPool::Block::AddSpan(uint32_t nSize)
{
    // Access treats each span before the last as full of data, so the current last span must lose
    // its spare before another one follows it.
    if (ErrorCategory err = FreeSpare())
        return err;
    // From here the capacity equals the old size. Growing from 100 to 150 bytes allocates 50 plus
    // one granule, and the granule becomes the new spare.
    uint64_t nWant = uint64_t(nSize) - m_nSize + m_nGranularity;
    if (nWant > kPoolMaxU32 || uint64_t(m_nSize) + nWant > kPoolMaxU32)
        return PoolError("overflow");
    uint32_t nPos = 0;
    if (ErrorCategory err = m_pPool->m_pFreeList->Alloc(uint32_t(nWant), nPos))
        return err;
    m_Spans[size_t(m_nSpans++)] = Span{nPos, uint32_t(nWant)};
    m_nCapacity = m_nSize + uint32_t(nWant);
    m_nSize = nSize;
    return nullptr;
}

// Last resort when all slots are taken: the last span moves to a new area that also holds the
// growth and one granule. The earlier spans stay where they are.
ErrorCategory CBlockPool::Block::Relocate(uint32_t nSize, uint32_t nDataOfLast)
{
    uint64_t nWant = uint64_t(nDataOfLast) + (nSize - m_nSize) + m_nGranularity;
    if (nWant > kPoolMaxU32 || uint64_t(nSize) + m_nGranularity > kPoolMaxU32)
        return PoolError("overflow");
    FreeList& fl = *m_pPool->m_pFreeList;
    uint32_t nPos = 0;
    if (ErrorCategory err = fl.Alloc(uint32_t(nWant), nPos))
        return err;
    Span old = m_Spans[size_t(m_nSpans - 1)];
    // The old area is still allocated during the copy, so the two cannot overlap, and a failed
    // copy leaves the block as it was.
    if (ErrorCategory err = m_pPool->m_pBase->Move(nPos, old.nPos, nDataOfLast)) {
        fl.Free(nPos, uint32_t(nWant));
        return err;
    }
    m_Spans[size_t(m_nSpans - 1)] = Span{nPos, uint32_t(nWant)};
    m_nSize = nSize;
    m_nCapacity = nSize + m_nGranularity;
    return fl.Free(old.nPos, old.nLength);
}

// Wins a slot by joining two spans, but only if that copies no more bytes than Relocate would.
// bFreed stays false when no such way exists.
ErrorCategory CBlockPool::Block::Compact(uint32_t nDataOfLast, bool& bFreed)
{
    bFreed = false;
    if (m_nSpans < 2)
        return nullptr;
    int32_t nLast = m_nSpans - 1;
    // Starts as the cost of Relocate and drops to the cheapest neighbouring pair before the last
    // span. With spans of 10, 20 and 50 and 40 bytes of data in the last, the pair 10 + 20 wins at
    // 30, so only the spans of 10 and 20 remain candidates for a single move.
    uint64_t nBest = nDataOfLast;
    int32_t nPair = -1;
    for (int32_t i = 0; i + 1 < nLast; ++i) {
        uint64_t nSum = uint64_t(m_Spans[size_t(i)].nLength) + m_Spans[size_t(i + 1)].nLength;
        if (nSum < nBest) {
            nBest = nSum;
            nPair = i;
        }
    }
    struct Candidate {
        int32_t nIndex;
        uint32_t nLength;
    };
    std::vector<Candidate> candidates;
    for (int32_t i = 0; i < nLast; ++i)
        if (m_Spans[size_t(i)].nLength <= nBest)
            candidates.push_back({i, m_Spans[size_t(i)].nLength});
    if (nDataOfLast <= nBest)
        candidates.push_back({nLast, nDataOfLast});
    // Shortest first, so the first merge that succeeds is the one that copies the fewest bytes.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.nLength < b.nLength; });

    for (const Candidate& c : candidates) {
        bool bMerged = false;
        if (c.nIndex >= 1) {
            if (ErrorCategory err = MergeIntoPrevious(c.nIndex, nDataOfLast, bMerged))
                return err;
        }
        if (!bMerged && c.nIndex < nLast) {
            if (ErrorCategory err = MergeIntoNext(c.nIndex, bMerged))
                return err;
        }
        if (bMerged) {
            bFreed = true;
            return nullptr;
        }
    }
    // Reached only when no single span could be moved next to a neighbour; both spans of the pair
    // then go to a new area.
    if (nPair >= 0) {
        if (ErrorCategory err = CombinePair(nPair))
            return err;
        bFreed = true;
    }
    return nullptr;
}

// Moves span i down to directly behind its predecessor. bMerged tells whether the space there
// could be claimed.
ErrorCategory CBlockPool::Block::MergeIntoPrevious(int32_t i, uint32_t nDataOfLast, bool& bMerged)
{
    bMerged = false;
    FreeList& fl = *m_pPool->m_pFreeList;
    bool bLast = i == m_nSpans - 1;
    Span cur = m_Spans[size_t(i)];
    Span& prev = m_Spans[size_t(i - 1)];
    uint32_t nMoved = bLast ? nDataOfLast : cur.nLength;
    uint32_t nTarget = prev.nPos + prev.nLength;
    uint32_t nClaim = nMoved;
    // Source and target may overlap, and then only the gap between them is free to claim. If the
    // previous span ends at 100 and this one is (130, 50), the data goes to 100 to 150 but only 30
    // bytes are claimed. The base's Move must cope with overlapping ranges.
    if (nTarget < cur.nPos && cur.nPos < uint64_t(nTarget) + nMoved)
        nClaim = cur.nPos - nTarget;
    bool bTaken;
    if (ErrorCategory err = fl.TakeAt(nTarget, nClaim, bTaken))
        return err;
    if (!bTaken)
        return nullptr;
    if (ErrorCategory err = m_pPool->m_pBase->Move(nTarget, cur.nPos, nMoved)) {
        fl.Free(nTarget, nClaim);
        return err;
    }
    prev.nLength += nMoved;
    DropSpan(i);
    // The spare of the last span is not carried over: it is freed with the rest of the old area
    // below.
    if (bLast)
        m_nCapacity = m_nSize;
    bMerged = true;
    uint32_t nStillUsed = nMoved - nClaim;
    // Frees the part of the old area that the moved data does not cover. In the example above 20
    // bytes remain in use, so (150, 30) is returned.
    return fl.Free(cur.nPos + nStillUsed, cur.nLength - nStillUsed);
}

// Moves span i up so that it ends where its successor starts. The successor stays in place, and so
// does any spare at its end, so the capacity does not change.
ErrorCategory CBlockPool::Block::MergeIntoNext(int32_t i, bool& bMerged)
{
    bMerged = false;
    FreeList& fl = *m_pPool->m_pFreeList;
    Span cur = m_Spans[size_t(i)];
    Span next = m_Spans[size_t(i + 1)];
    // Without this test the subtraction below would wrap around.
    if (cur.nLength > next.nPos)
        return nullptr;
    uint32_t nTarget = next.nPos - cur.nLength;
    bool bTaken;
    if (ErrorCategory err = fl.TakeAt(nTarget, cur.nLength, bTaken))
        return err;
    if (!bTaken)
        return nullptr;
    if (m_pPool->m_pBase->Move(nTarget, cur.nPos, cur.nLength))
        return fl.Free(nTarget, cur.nLength);
    m_Spans[size_t(i)] = Span{nTarget, cur.nLength + next.nLength};
    DropSpan(i + 1);
    bMerged = true;
    return fl.Free(cur.nPos, cur.nLength);
}

// Copies two neighbouring spans, in their order, into one new area. Compact passes only pairs
// before the last span, which are full of data, so size and capacity stay the same.
ErrorCategory CBlockPool::Block::CombinePair(int32_t i)
{
    FreeList& fl = *m_pPool->m_pFreeList;
    Span a = m_Spans[size_t(i)];
    Span b = m_Spans[size_t(i + 1)];
    uint32_t nSum = a.nLength + b.nLength;
    uint32_t nPos = 0;
    if (ErrorCategory err = fl.Alloc(nSum, nPos))
        return err;
    IBlock* pBase = m_pPool->m_pBase.Get();
    ErrorCategory err = pBase->Move(nPos, a.nPos, a.nLength);
    if (!err)
        err = pBase->Move(nPos + a.nLength, b.nPos, b.nLength);
    if (err) {
        fl.Free(nPos, nSum);
        return err;
    }
    // The old areas are freed only after the span list points to the copy.
    m_Spans[size_t(i)] = Span{nPos, nSum};
    DropSpan(i + 1);
    if (ErrorCategory e = fl.Free(a.nPos, a.nLength))
        return e;
    return fl.Free(b.nPos, b.nLength);
}

// Brings the span list into the table in memory, not into the base; that follows when the pool is
// flushed. Block data needs no flush here, as Write passes it straight to the base.
ErrorCategory CBlockPool::Block::Flush()
{
    if (!m_bRecordDirty)
        return nullptr;
    if (ErrorCategory err = FreeSpare())
        return err;
    // The table has no record within itself; FAT::Flush stores its spans behind the header.
    if (m_nHandle != 0) {
        StoreSpans(m_pPool->m_pTable->Record(m_nHandle));
        m_pPool->m_pTable->m_bContentDirty = true;
    }
    m_bRecordDirty = false;
    return nullptr;
}

// ------------------------------------------------------------ the pool

CBlockPool::CBlockPool() = default;

// The table goes before the free list because its destructor may flush, which allocates and frees
// space. After a failed Open nothing is written back.
CBlockPool::~CBlockPool()
{
    if (m_bOpened && Flush())
        ZUB_REPORT_LAST_ERROR();
    delete m_pTable;
    delete m_pFreeList;
}

// Writes a header without table, free list or root, followed by an empty record for the table,
// then reads it back through Open so that both ways of starting share the same checks.
ErrorCategory CBlockPool::Create(RCPtr<IBlock> pBlock, uint32_t nSpans)
{
    if (nSpans == 0 || nSpans > kMaxSpans)
        return SetError(g_szPoolError, "%u span slots per block is out of range", nSpans);
    uint32_t nHeaderSize = kHeaderSize + 8 * nSpans;
    std::vector<uint8_t> bytes(nHeaderSize, 0);
    PutLE32(&bytes[0], kMagic);
    PutLE32(&bytes[4], nHeaderSize);
    PutLE32(&bytes[8], nSpans);
    if (ErrorCategory err = pBlock->SetSize(nHeaderSize))
        return err;
    if (ErrorCategory err = pBlock->Write(0, bytes.data(), nHeaderSize))
        return err;
    return Open(pBlock);
}

// Checks the header before anything is built from it, since the table takes its record size from
// there. The table is read completely, while the free list is only noted and read on first use.
ErrorCategory CBlockPool::Open(RCPtr<IBlock> pBlock)
{
    m_pBase = pBlock;
    uint32_t nSize = m_pBase->GetSize();
    if (nSize < kHeaderSize)
        return SetError(g_szInvalidFormat, "the block is too small to be a block pool (%u bytes)", nSize);
    uint8_t header[kHeaderSize];
    if (ErrorCategory err = m_pBase->Read(0, header, kHeaderSize))
        return err;
    for (int i = 0; i < 7; ++i)
        m_Header[i] = GetLE32(header + 4 * i);
    if (m_Header[0] != kMagic)
        return SetError(g_szInvalidFormat, "not a block pool (magic %08x)", m_Header[0]);
    uint32_t nSpans = m_Header[2];
    // The upper limit also keeps the 8 * nSpans products below small.
    if (nSpans == 0 || nSpans > kMaxSpans)
        return SetError(g_szInvalidFormat, "%u span slots per block is out of range", nSpans);
    if (m_Header[1] != kHeaderSize + 8 * nSpans || m_Header[1] > nSize)
        return SetError(g_szInvalidFormat, "header size %u does not fit %u span slots in a block of %u bytes",
                        m_Header[1], nSpans, nSize);

    m_pFreeList = new FreeList(m_pBase.Get(), m_Header[4], m_Header[5], m_Header[1]);
    m_pTable = new FAT(this);
    std::vector<uint8_t> record(8 * nSpans);
    if (ErrorCategory err = m_pBase->Read(kHeaderSize, record.data(), 8 * nSpans))
        return err;
    if (ErrorCategory err = m_pTable->LoadSpans(record.data()))
        return err;
    uint32_t nTableSize = m_pTable->GetSize();
    if (nTableSize % (8 * nSpans) != 0)
        return SetError(g_szInvalidFormat, "allocation table of %u bytes is not a whole number of %u-byte records",
                        nTableSize, 8 * nSpans);
    m_pTable->m_Content.resize(nTableSize);
    if (nTableSize)
        if (ErrorCategory err = m_pTable->Read(0, m_pTable->m_Content.data(), nTableSize))
            return err;
    // A freshly created header holds 0 here; both 0 and kNoHandle mean that the chain is empty.
    m_pTable->m_nFirstFree = (m_Header[3] == 0) ? kNoHandle : m_Header[3];
    if (ErrorCategory err = CheckFreeChain())
        return err;
    // Set last, so that a pool rejected halfway is never flushed over the base.
    m_bOpened = true;
    return nullptr;
}

// A deleted record holds the next handle in its first field and 0 in the second. An empty block in
// use has 0 in both, and a block with data has a position and a length.
ErrorCategory CBlockPool::CheckFreeChain() const
{
    uint32_t nCount = m_pTable->GetCount();
    uint32_t nSteps = 0;
    for (uint32_t h = m_pTable->m_nFirstFree; h != kNoHandle;) {
        // A sound chain visits each handle at most once, so more steps than handles means a loop.
        if (h == 0 || h > nCount || ++nSteps > nCount)
            return SetError(g_szInvalidFormat, "the chain of deleted handles is broken at %u", h);
        const uint8_t* pRecord = m_pTable->Record(h);
        uint32_t nNext = GetLE32(pRecord), nLength = GetLE32(pRecord + 4);
        if (nLength != 0 || nNext == 0)
            return SetError(g_szInvalidFormat, "handle %u on the chain of deleted handles is in use", h);
        h = nNext;
    }
    return nullptr;
}

// Decodes a record and checks it before any span is used. Slots count up to the first length of 0.
// LoadSpans and DeleteBlock both rely on this, so a damaged record can neither be opened nor
// freed.
ErrorCategory CBlockPool::ReadRecord(const uint8_t* pRecord, uint32_t nHandle, std::vector<Span>& spans) const
{
    uint32_t nBaseSize = m_pBase->GetSize();
    uint32_t nHeaderSize = m_Header[1];
    spans.clear();
    for (uint32_t i = 0; i < GetSpanSlots(); ++i) {
        Span s{GetLE32(pRecord + 8 * i), GetLE32(pRecord + 8 * i + 4)};
        if (s.nLength == 0)
            break;
        if (s.nPos < nHeaderSize || uint64_t(s.nPos) + s.nLength > nBaseSize)
            return SetError(g_szInvalidFormat, "span %u (%u, %u) of handle %u lies outside the pool", i, s.nPos,
                            s.nLength, nHandle);
        spans.push_back(s);
    }
    // Spans may not share bytes with each other or with the allocation
    // table: a block listing one area many times would read as a block far
    // larger than the file, and writing it would corrupt other blocks.
    std::vector<Span> sorted = spans;
    // The table's own spans join the comparison, except when the table itself is being read.
    if (nHandle != 0)
        for (int32_t i = 0; i < m_pTable->m_nSpans; ++i)
            sorted.push_back(m_pTable->m_Spans[size_t(i)]);
    // Once sorted by position, comparing each span with the one before it is enough to find an
    // overlap.
    std::sort(sorted.begin(), sorted.end(), [](const Span& a, const Span& b) { return a.nPos < b.nPos; });
    for (size_t i = 1; i < sorted.size(); ++i)
        if (uint64_t(sorted[i - 1].nPos) + sorted[i - 1].nLength > sorted[i].nPos)
            return SetError(g_szInvalidFormat, "spans of handle %u overlap at %u", nHandle, sorted[i].nPos);
    return nullptr;
}

uint32_t CBlockPool::GetHandleCount() const { return m_pTable ? m_pTable->GetCount() : 0; }

uint32_t CBlockPool::GetFirstFreeHandle() const { return m_pTable ? m_pTable->m_nFirstFree : kNoHandle; }

uint32_t CBlockPool::GetRootHandle() { return m_Header[6]; }

// Changes only the header in memory, which reaches the base with the next Flush. The handle is not
// checked against the table.
ErrorCategory CBlockPool::SetRootHandle(uint32_t nHandle)
{
    if (m_Header[6] != nHandle) {
        m_Header[6] = nHandle;
        m_bHeaderDirty = true;
    }
    return nullptr;
}

// Reuses the handle deleted last, or else appends a record. No space is allocated: the new block
// is empty until its size is set.
ErrorCategory CBlockPool::NewBlock(uint32_t& nHandle)
{
    nHandle = kNoHandle;
    FAT& t = *m_pTable;
    if (t.m_nFirstFree != kNoHandle) {
        uint32_t h = t.m_nFirstFree;
        if (h == 0 || h > t.GetCount())
            return SetError(g_szInvalidFormat, "the chain of deleted handles is broken at %u", h);
        uint8_t* pRecord = t.Record(h);
        uint32_t nPos = GetLE32(pRecord), nLength = GetLE32(pRecord + 4);
        uint32_t nNext = (nPos != 0 && nLength == 0) ? nPos : kNoHandle;
        // With both fields 0 the record reads as an empty block in use instead of a link in the
        // chain.
        PutLE32(pRecord, 0);
        PutLE32(pRecord + 4, 0);
        t.m_nFirstFree = nNext;
        t.m_bContentDirty = true;
        nHandle = h;
        return nullptr;
    }
    // The new handle is the record count plus 1, so the first block of an empty pool gets handle
    // 1. It must stay below kNoHandle, which is reserved.
    uint64_t h = uint64_t(t.GetCount()) + 1;
    if (h >= kNoHandle || t.m_Content.size() + t.m_nRecordSize > kPoolMaxU32)
        return PoolError("pool can not support more handles");
    t.m_Content.resize(t.m_Content.size() + t.m_nRecordSize, 0);
    t.m_bContentDirty = true;
    nHandle = uint32_t(h);
    return nullptr;
}

// Frees the spans and puts the handle at the head of the chain. After deleting 3 and then 5,
// record 5 holds 3 and record 3 holds the end mark, so NewBlock returns 5 first.
ErrorCategory CBlockPool::DeleteBlock(uint32_t nHandle)
{
    Platform::CSLock lock(m_Lock);
    // An open block has its own copy of the spans and would go on using, and later storing, areas
    // that had been freed.
    for (Block* b = m_pOpenBlocks; b; b = b->m_pNextOpen)
        if (b->m_nHandle == nHandle)
            return PoolError("not closed!");
    FAT& t = *m_pTable;
    if (nHandle == 0 || nHandle > t.GetCount())
        return PoolError("invalid handle");
    uint8_t* pRecord = t.Record(nHandle);
    uint32_t nFirstPos = GetLE32(pRecord), nFirstLength = GetLE32(pRecord + 4);
    // A deleted handle is refused too: putting it on the chain again would
    // hand it out twice.
    if ((nFirstPos == 0) != (nFirstLength == 0))
        return PoolError("invalid handle");
    std::vector<Span> spans;
    if (ErrorCategory err = ReadRecord(pRecord, nHandle, spans))
        return err;
    for (const Span& span : spans)
        if (ErrorCategory err = m_pFreeList->Free(span.nPos, span.nLength))
            return err;
    memset(pRecord, 0, t.m_nRecordSize);
    PutLE32(pRecord, t.m_nFirstFree);
    t.m_nFirstFree = nHandle;
    t.m_bContentDirty = true;
    return nullptr;
}

// Opening a handle that is already open returns the same object. Two objects would each keep a
// span list and overwrite each other's record.
ErrorCategory CBlockPool::OpenBlock(RCPtr<IBlock>& pOut, uint32_t nHandle)
{
    // The file system lock is taken before the pool's lock, in the same order as Release followed
    // by Unlink; reversing it in one place could deadlock.
    FS::CFSLock fsLock;
    Platform::CSLock lock(m_Lock);
    for (Block* b = m_pOpenBlocks; b; b = b->m_pNextOpen) {
        if (b->m_nHandle == nHandle) {
            pOut = b;
            return nullptr;
        }
    }
    FAT& t = *m_pTable;
    if (nHandle == 0 || nHandle > t.GetCount())
        return PoolError("invalid handle");
    const uint8_t* pRecord = t.Record(nHandle);
    uint32_t nFirstPos = GetLE32(pRecord), nFirstLength = GetLE32(pRecord + 4);
    // A deleted handle is refused: writing its record would cut the chain.
    if ((nFirstPos == 0) != (nFirstLength == 0))
        return PoolError("invalid handle");
    Block* pBlock = new Block(this, nHandle);
    if (ErrorCategory err = pBlock->LoadSpans(pRecord)) {
        // The block is not in the open list yet and its record is not dirty, so deleting it
        // changes nothing in the pool.
        delete pBlock;
        return err;
    }
    pBlock->m_pNextOpen = m_pOpenBlocks;
    m_pOpenBlocks = pBlock;
    pOut = pBlock;
    return nullptr;
}

void CBlockPool::Unlink(Block* pBlock)
{
    Platform::CSLock lock(m_Lock);
    // Walking the links instead of the blocks lets the first block be removed in the same way as
    // one further down.
    for (Block** pp = &m_pOpenBlocks; *pp; pp = &(*pp)->m_pNextOpen) {
        if (*pp == pBlock) {
            *pp = pBlock->m_pNextOpen;
            pBlock->m_pNextOpen = nullptr;
            return;
        }
    }
    SetError(g_szPoolError, "block is not in list");
    ZUB_REPORT_LAST_ERROR();
}

// Returns 0 for a null pointer, for other kinds of blocks and for blocks of another pool; 0 is
// never the handle of an opened block.
uint32_t CBlockPool::OwnsBlock(IBlock* pBlock)
{
    Block* b = dynamic_cast<Block*>(pBlock);
    return (b && b->m_pPool == this) ? b->m_nHandle : 0;
}

// The order is required: storing the table may allocate or free space, so the free list follows
// it, and the header comes last because it records where the list went. Open blocks are not
// visited, so their size changes are included only once they have been flushed themselves.
ErrorCategory CBlockPool::Flush()
{
    if (!m_bOpened)
        return nullptr;
    if (ErrorCategory err = m_pTable->Flush())
        return err;
    if (ErrorCategory err = m_pFreeList->Save())
        return err;
    if (m_pFreeList->GetStoredPos() != m_Header[4] || m_pFreeList->GetStoredNumber() != m_Header[5]) {
        m_Header[4] = m_pFreeList->GetStoredPos();
        m_Header[5] = m_pFreeList->GetStoredNumber();
        m_bHeaderDirty = true;
    }
    if (m_bHeaderDirty) {
        uint8_t header[kHeaderSize];
        for (int i = 0; i < 7; ++i)
            PutLE32(header + 4 * i, m_Header[i]);
        if (ErrorCategory err = m_pBase->Write(0, header, kHeaderSize))
            return err;
        m_bHeaderDirty = false;
    }
    return nullptr;
}

ErrorCategory OpenBlockPool(RCPtr<IPool>& pOut, RCPtr<IBlock> pBlock)
{
    // The pool is held by a reference from the start, so a failed Open releases it on return,
    // along with what it had built.
    RCPtr<CBlockPool> pPool = new CBlockPool();
    if (ErrorCategory err = pPool->Open(pBlock)) {
        pOut.Reset();
        return err;
    }
    pOut = pPool;
    return nullptr;
}

ErrorCategory CreateBlockPool(RCPtr<IPool>& pOut, RCPtr<IBlock> pBlock)
{
    RCPtr<CBlockPool> pPool = new CBlockPool();
    if (ErrorCategory err = pPool->Create(pBlock, CBlockPool::kDefaultSpans)) {
        pOut.Reset();
        return err;
    }
    pOut = pPool;
    return nullptr;
}

} // namespace ZUB
