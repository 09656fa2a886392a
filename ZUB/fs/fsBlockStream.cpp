/*
 * Keeps bytes in heap memory or in the caller's memory and moves them through sequential streams.
 * Block reads and writes are checked against the current size and never enlarge the block; growth
 * goes through SetSize, which a write stream calls from Reserve before it touches the data. The
 * streams ask the block for its size at each check, so a resize made elsewhere is seen at the next
 * call. A stream's position moves only after the step before it succeeded. A write stream has to
 * be destroyed before the block's size is final.
 */
#include "ZUB/fs/fsBlockStream.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace ZUB {

namespace {

// Large blocks (a saved game is assembled in one of tens of MB) are aligned
// to 2 MB and asked for as huge pages: the first write into a fresh buffer
// then takes a page fault per 2 MB instead of one per 4 KB, which dominates
// the cost of filling the buffer where faults are slow. The kernel may
// ignore the hint; the memory is the same either way.
constexpr size_t kHugePage = size_t(2) << 20;

// Both branches return memory that std::free accepts, which SetSize and the destructor rely on.
// Null means the allocation failed.
uint8_t* AllocateData(size_t nCapacity)
{
    if (nCapacity < kHugePage)
        return static_cast<uint8_t*>(std::malloc(nCapacity));
    // aligned_alloc is given a multiple of the alignment: 5 MB becomes 6 MB. The caller isn't told
    // of the extra room, so m_nCapacity stays at the size it asked for.
    const size_t nRounded = (nCapacity + kHugePage - 1) / kHugePage * kHugePage;
    void* p = std::aligned_alloc(kHugePage, nRounded);
    if (p)
        madvise(p, nRounded, MADV_HUGEPAGE);
    return static_cast<uint8_t*>(p);
}

} // namespace

// SetSize divides by the granularity, so 0 is replaced by 1.
CMemBlock::CMemBlock(uint32_t nGranularity) : m_nGranularity(nGranularity ? nGranularity : 1) {}

CMemBlock::~CMemBlock()
{
    std::free(m_pData);
}

ErrorCategory CMemBlock::Read(uint32_t nOffset, void* pBuffer, uint32_t nLength)
{
    // Comparing with the room left avoids the overflow of nOffset + nLength. With size 100, offset
    // 90 and length 20, 20 > 10 is refused; offset 100 with length 0 passes.
    if (nOffset > m_nSize || nLength > m_nSize - nOffset)
        return SetError(g_szBlockError, "boundary check error");
    // An empty block has a null m_pData, which memcpy must not get even for zero bytes.
    if (nLength)
        std::memcpy(pBuffer, m_pData + nOffset, nLength);
    return nullptr;
}

ErrorCategory CMemBlock::Write(uint32_t nOffset, const void* pBuffer, uint32_t nLength)
{
    if (nOffset > m_nSize || nLength > m_nSize - nOffset)
        return SetError(g_szBlockError, "block size is exceeded");
    if (nLength)
        std::memcpy(m_pData + nOffset, pBuffer, nLength);
    return nullptr;
}

ErrorCategory CMemBlock::SetSize(uint32_t nSize)
{
    if (nSize == 0) {
        std::free(m_pData);
        m_pData = nullptr;
        m_nSize = m_nCapacity = 0;
        return nullptr;
    }
    // The buffer stays where it is, so pointers from GetMemory remain valid and growing back costs
    // no copy.
    if (nSize <= m_nCapacity) {
        m_nSize = nSize;
        return nullptr;
    }
    // Rounded up in 64 bits because the sum can pass 32: size 300 with granularity 256 gives 512.
    // If the result doesn't fit in m_nCapacity, the exact size is used.
    uint64_t nCapacity = (uint64_t(nSize) + m_nGranularity - 1) / m_nGranularity * m_nGranularity;
    if (nCapacity > UINT32_MAX)
        nCapacity = nSize;
    // The old buffer is released only after this succeeds, so a failed growth leaves the block as
    // it was.
    uint8_t* pData = AllocateData(nCapacity);
    if (!pData)
        return ZUB::SetError(g_szAllocationError, "%s", "");
    if (m_nSize)
        std::memcpy(pData, m_pData, m_nSize);
    // Pointers obtained earlier from GetMemory are invalid from here on.
    std::free(m_pData);
    m_pData = pData;
    m_nSize = nSize;
    m_nCapacity = static_cast<uint32_t>(nCapacity);
    return nullptr;
}

CStaticMemBlock::CStaticMemBlock(void* pMemory, uint32_t nSize) : CMemBlock(256)
{
    m_pData = static_cast<uint8_t*>(pMemory);
    m_nSize = nSize;
}

CStaticMemBlock::~CStaticMemBlock()
{
    // The memory is the caller's: keep the base from freeing it.
    m_pData = nullptr;
}

ErrorCategory CStaticMemBlock::SetSize(uint32_t)
{
    return ZUB::SetError(g_szMemBlockNotSizable, "trying to change size of static memory block");
}

ErrorCategory CreateMemBlock(RCPtr<IBlock>& pOut, uint32_t nGranularity)
{
    pOut = new CMemBlock(nGranularity);
    return nullptr;
}

ErrorCategory CreateStaticMemBlock(RCPtr<IBlock>& pOut, void* pMemory, uint32_t nSize)
{
    pOut = new CStaticMemBlock(pMemory, nSize);
    return nullptr;
}

ErrorCategory CopyBlock(IBlock* pSource, IBlock* pDest)
{
    const uint32_t nSize = pSource->GetSize();
    if (ErrorCategory e = pDest->SetSize(nSize))
        return e;
    if (nSize == 0)
        return nullptr;
    // A block of 2.5 MB is copied as 1, 1 and 0.5 MB. An error midway leaves the destination at
    // its new size but only partly filled.
    const uint32_t nChunk = nSize < 1048576 ? nSize : 1048576;
    std::unique_ptr<uint8_t[]> pBuffer(new (std::nothrow) uint8_t[nChunk]);
    if (!pBuffer)
        return SetError(g_szAllocationError, "no memory for a copy buffer of %u bytes", nChunk);
    for (uint32_t nDone = 0; nDone < nSize;) {
        uint32_t n = nSize - nDone < nChunk ? nSize - nDone : nChunk;
        if (ErrorCategory e = pSource->Read(nDone, pBuffer.get(), n))
            return e;
        if (ErrorCategory e = pDest->Write(nDone, pBuffer.get(), n))
            return e;
        nDone += n;
    }
    return nullptr;
}

CReadBlockStream::CReadBlockStream(RCPtr<IBlock> pBlock, uint32_t nPosition)
    : m_pBlock(std::move(pBlock)), m_nPosition(nPosition)
{
}

ErrorCategory CReadBlockStream::CheckLeft(uint32_t nCount)
{
    uint32_t nSize = m_pBlock->GetSize();
    // The position can lie past the end if the block shrank, so it is tested before the
    // subtraction, which would otherwise wrap.
    if (m_nPosition > nSize || nCount > nSize - m_nPosition)
        return SetError(g_szBlockError, "boundary check error");
    return nullptr;
}

ErrorCategory CReadBlockStream::Read(void* pBuffer, uint32_t nCount)
{
    if (ErrorCategory e = CheckLeft(nCount))
        return e;
    if (nCount)
        if (ErrorCategory e = m_pBlock->Read(m_nPosition, pBuffer, nCount))
            return e;
    m_nPosition += nCount;
    return nullptr;
}

uint64_t CReadBlockStream::GetBytesLeft()
{
    const uint32_t nSize = m_pBlock->GetSize();
    return m_nPosition < nSize ? nSize - m_nPosition : 0;
}

ErrorCategory CReadBlockStream::Skip(uint32_t nCount)
{
    if (ErrorCategory e = CheckLeft(nCount))
        return e;
    m_nPosition += nCount;
    return nullptr;
}

CWriteBlockStream::CWriteBlockStream(RCPtr<IBlock> pBlock, uint32_t nPosition)
    : m_pBlock(std::move(pBlock)), m_nPosition(nPosition)
{
}

CWriteBlockStream::~CWriteBlockStream()
{
    // Writing 100 bytes to an empty block grows it to 8192, and this cuts it back to 100. A stream
    // that only overwrote existing bytes leaves the tail alone. A destructor can't return the
    // error, so it is reported.
    if (m_bGrown && m_pBlock->SetSize(m_nPosition))
        ZUB_REPORT_LAST_ERROR();
}

ErrorCategory CWriteBlockStream::Reserve(uint32_t nCount)
{
    const uint32_t nSize = m_pBlock->GetSize();
    if (m_nPosition <= nSize && nCount <= nSize - m_nPosition)
        return nullptr;
    const uint64_t nEnd = uint64_t(m_nPosition) + nCount;
    if (nEnd > UINT32_MAX)
        return SetError(g_szBlockError, "block size is restricted to uint32!");
    // Doubling keeps the number of reallocations low over many small writes: 10000 becomes 20000.
    // If that falls short of the range's end or passes 32 bits, the block grows exactly to the
    // end.
    uint64_t nNewSize = nSize <= 8192 ? uint64_t(nSize) + 8192 : uint64_t(nSize) * 2;
    if (nNewSize < nEnd || nNewSize > UINT32_MAX)
        nNewSize = nEnd;
    if (ErrorCategory e = m_pBlock->SetSize(static_cast<uint32_t>(nNewSize)))
        return e;
    m_bGrown = true;
    return nullptr;
}

ErrorCategory CWriteBlockStream::Write(const void* pBuffer, uint32_t nCount)
{
    if (ErrorCategory e = Reserve(nCount))
        return e;
    if (nCount)
        if (ErrorCategory e = m_pBlock->Write(m_nPosition, pBuffer, nCount))
            return e;
    m_nPosition += nCount;
    return nullptr;
}

ErrorCategory CWriteBlockStream::Skip(uint32_t nCount)
{
    if (ErrorCategory e = Reserve(nCount))
        return e;
    m_nPosition += nCount;
    return nullptr;
}

ErrorCategory CreateReadBlockStream(RCPtr<IReadStream>& pOut, RCPtr<IBlock> pBlock)
{
    pOut = new CReadBlockStream(std::move(pBlock), 0);
    return nullptr;
}

ErrorCategory CreateWriteBlockStream(RCPtr<IWriteStream>& pOut, RCPtr<IBlock> pBlock)
{
    pOut = new CWriteBlockStream(std::move(pBlock), 0);
    return nullptr;
}

ErrorCategory CreateAppendBlockStream(RCPtr<IWriteStream>& pOut, RCPtr<IBlock> pBlock)
{
    // Read before pBlock is moved from.
    uint32_t nSize = pBlock->GetSize();
    pOut = new CWriteBlockStream(std::move(pBlock), nSize);
    return nullptr;
}

} // namespace ZUB
