// Blocks that live in memory, the operations all blocks share, and the
// sequential streams over a block.
//
// CMemBlock is a growable buffer (saved games are assembled in one before
// they are written; packs loaded whole are held in one); CStaticMemBlock
// exposes memory that belongs to its caller. CReadBlockStream and
// CWriteBlockStream turn any block into a stream with a current position. A
// write stream grows its block geometrically and trims the spare room once,
// when it is destroyed.
#pragma once

#include "ZUB/fs/fsFileSystem.h"

namespace ZUB {

// A growable byte buffer. Counts its references without the file-system
// lock: a memory block is used by one thread at a time.
class CMemBlock : public IBlock, public CRefCounted {
public:
    // nGranularity: a power of two; the capacity grows in its multiples.
    explicit CMemBlock(uint32_t nGranularity);
    ~CMemBlock() override;

    ErrorCategory Read(uint32_t nOffset, void* pBuffer, uint32_t nLength) override;
    ErrorCategory Write(uint32_t nOffset, const void* pBuffer, uint32_t nLength) override;
    uint32_t GetSize() override { return m_nSize; }
    // 0 frees the data; up to the capacity only the size changes; beyond it
    // the buffer is reallocated (new bytes have no defined content).
    ErrorCategory SetSize(uint32_t nSize) override;
    ErrorCategory Flush() override { return nullptr; }
    void* GetMemory() override { return m_pData; }

    uint32_t GetCapacity() const { return m_nCapacity; }

protected:
    uint8_t* m_pData = nullptr;
    uint32_t m_nSize = 0;
    uint32_t m_nCapacity = 0;
    uint32_t m_nGranularity;
};

// The caller's memory as a block of fixed size; the memory is never freed
// here and must outlive the block.
class CStaticMemBlock : public CMemBlock {
public:
    CStaticMemBlock(void* pMemory, uint32_t nSize);
    ~CStaticMemBlock() override;
    // Always "Memory block is not sizable".
    ErrorCategory SetSize(uint32_t nSize) override;
};

ErrorCategory CreateMemBlock(RCPtr<IBlock>& pOut, uint32_t nGranularity);
ErrorCategory CreateStaticMemBlock(RCPtr<IBlock>& pOut, void* pMemory, uint32_t nSize);

// Sets the destination's size to the source's and copies all bytes through
// a buffer of at most 1 MB.
ErrorCategory CopyBlock(IBlock* pSource, IBlock* pDest);

class CReadBlockStream : public IReadStream, public CFSRefCounted {
public:
    CReadBlockStream(RCPtr<IBlock> pBlock, uint32_t nPosition);

    // "Block Error" when fewer than nCount bytes are left; a failed call
    // leaves the position unchanged.
    ErrorCategory Read(void* pBuffer, uint32_t nCount) override;
    ErrorCategory Skip(uint32_t nCount) override;
    uint64_t GetBytesLeft() override;

    uint32_t GetPosition() const { return m_nPosition; }

private:
    // "Block Error" unless nCount bytes are left after the position.
    ErrorCategory CheckLeft(uint32_t nCount);

    RCPtr<IBlock> m_pBlock;
    uint32_t m_nPosition;
};

class CWriteBlockStream : public IWriteStream, public CFSRefCounted {
public:
    CWriteBlockStream(RCPtr<IBlock> pBlock, uint32_t nPosition);
    // Cuts the block to the position when this stream enlarged it.
    ~CWriteBlockStream() override;

    // Both enlarge the block when the range passes its end: to twice its
    // size, at least by 8 KB, at least to the range's end.
    ErrorCategory Write(const void* pBuffer, uint32_t nCount) override;
    ErrorCategory Skip(uint32_t nCount) override;

    uint32_t GetPosition() const { return m_nPosition; }

private:
    ErrorCategory Reserve(uint32_t nCount);

    RCPtr<IBlock> m_pBlock;
    bool m_bGrown = false;
    uint32_t m_nPosition;
};

ErrorCategory CreateReadBlockStream(RCPtr<IReadStream>& pOut, RCPtr<IBlock> pBlock);
ErrorCategory CreateWriteBlockStream(RCPtr<IWriteStream>& pOut, RCPtr<IBlock> pBlock);
// A write stream positioned at the block's current end.
ErrorCategory CreateAppendBlockStream(RCPtr<IWriteStream>& pOut, RCPtr<IBlock> pBlock);

} // namespace ZUB
