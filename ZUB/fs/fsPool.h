// The block pool: many independently growable byte blocks, each named by a
// 32-bit handle, kept inside one underlying block (a file, or a memory block
// holding a whole file). It is the container of pack archives and saved
// games; the pack file system keeps its folder tree in one.
//
// File format ("BPUL"), all integers u32 little-endian:
//   header (28 bytes): magic "BPUL", header size 28 + 8N, N span slots per
//     block, first free handle (0 or 0xFFFFFFFF: none), position and entry
//     count of the stored free-space list, user value (the pack's root);
//   N span entries (position, length) of the allocation table itself.
// The allocation table is a pooled block holding one record of N span
// entries per handle ever issued (handle h at (h - 1) * 8N). A record whose
// first entry has length 0 and a non-zero position is a deleted handle; the
// position links the chain of deleted handles (0xFFFFFFFF ends it). The free
// space list (sorted, non-touching (position, length) pairs) is stored in
// one of the free areas or at the very end of the file.
//
// A block is stored as up to N spans. Growing reserves 1024 bytes of spare
// room at the end of the last span; flushing a block gives it back, so the
// stored spans always add up to the block's size. When all N slots are used
// small spans are merged into a neighbour, two small neighbours combined, or
// the last span moved, whichever moves the fewest bytes.
//
// Everything read from the file is checked before use: a file that is not a
// pool, or a damaged one, gives "Invalid Format" with a detail.
//
// Locks: OpenBlock takes the global file-system lock, then the pool's own
// lock (which guards the list of open blocks). Reading, writing, resizing,
// NewBlock and Flush take no lock: their callers serialise them.
#pragma once

#include "ZUB/fs/fsFileSystem.h"

#include <vector>

namespace ZUB {

class IPool : public virtual IRefCounted {
public:
    // The header's user value.
    virtual uint32_t GetRootHandle() = 0;
    // The header becomes dirty only when the value changes.
    virtual ErrorCategory SetRootHandle(uint32_t nHandle) = 0;
    // A handle whose block is empty; deleted handles are reused, last
    // deleted first. nHandle is 0xFFFFFFFF on failure.
    virtual ErrorCategory NewBlock(uint32_t& nHandle) = 0;
    // Gives the block's space back; the block must not be open.
    virtual ErrorCategory DeleteBlock(uint32_t nHandle) = 0;
    // The block of a handle; one object per open handle, shared by all who
    // open it.
    virtual ErrorCategory OpenBlock(RCPtr<IBlock>& pOut, uint32_t nHandle) = 0;
    // The handle of pBlock when it is a pooled block of this very pool, else
    // 0.
    virtual uint32_t OwnsBlock(IBlock* pBlock) = 0;
    // Writes the allocation table, the free-space list and the header when
    // they changed. Open blocks write their records into the table only when
    // they are flushed or closed: flush them first.
    virtual ErrorCategory Flush() = 0;
};

// Opens the pool stored in pBlock.
ErrorCategory OpenBlockPool(RCPtr<IPool>& pOut, RCPtr<IBlock> pBlock);
// Writes a new empty pool with 8 span slots per block into pBlock (92 bytes)
// and opens it.
ErrorCategory CreateBlockPool(RCPtr<IPool>& pOut, RCPtr<IBlock> pBlock);

class CBlockPool : public IPool, public CFSRefCounted {
public:
    struct Span {
        uint32_t nPos;
        uint32_t nLength;
    };

    static constexpr uint32_t kMagic = 0x4C555042;
    static constexpr uint32_t kHeaderSize = 28;
    static constexpr uint32_t kDefaultSpans = 8;
    // N is refused above this: a record of 8N bytes is kept per open block.
    static constexpr uint32_t kMaxSpans = 1024;
    static constexpr uint32_t kGranularity = 1024;

    class FreeList;
    class FAT;

    // A pooled block: up to N spans of the underlying block.
    class Block : public IBlock, public CFSRefCounted {
    public:
        ~Block() override;
        int32_t Release() override;

        ErrorCategory Read(uint32_t nOffset, void* pBuffer, uint32_t nLength) override;
        ErrorCategory Write(uint32_t nOffset, const void* pBuffer, uint32_t nLength) override;
        uint32_t GetSize() override { return m_nSize; }
        ErrorCategory SetSize(uint32_t nSize) override;
        ErrorCategory Flush() override;
        void* GetMemory() override;

        uint32_t GetHandle() const { return m_nHandle; }
        int32_t GetSpanCount() const { return m_nSpans; }
        Span GetSpan(int32_t i) const { return m_Spans[size_t(i)]; }
        uint32_t GetCapacity() const { return m_nCapacity; }

    protected:
        friend class CBlockPool;
        Block(CBlockPool* pPool, uint32_t nHandle);

        // Takes the spans in use from a record of N entries (see
        // ReadRecord).
        ErrorCategory LoadSpans(const uint8_t* pRecord);
        void StoreSpans(uint8_t* pRecord) const;
        ErrorCategory FreeSpare();
        void DropSpan(int32_t i);
        ErrorCategory Access(uint32_t nOffset, uint8_t* pRead, const uint8_t* pWrite, uint32_t nLength);
        ErrorCategory ExtendInPlace(uint32_t nSize, bool& bDone);
        ErrorCategory AddSpan(uint32_t nSize);
        ErrorCategory Compact(uint32_t nDataOfLast, bool& bFreed);
        ErrorCategory MergeIntoPrevious(int32_t i, uint32_t nDataOfLast, bool& bMerged);
        ErrorCategory MergeIntoNext(int32_t i, bool& bMerged);
        ErrorCategory CombinePair(int32_t i);
        ErrorCategory Relocate(uint32_t nSize, uint32_t nDataOfLast);

        CBlockPool* m_pPool;
        // Counted for every block but the allocation table, which the pool
        // owns.
        RCPtr<CBlockPool> m_pPoolRef;
        uint32_t m_nHandle;
        Block* m_pNextOpen = nullptr;
        std::vector<Span> m_Spans;
        int32_t m_nSpans = 0;
        int32_t m_nN;
        uint32_t m_nRecordSize;
        bool m_bRecordDirty = false;
        uint32_t m_nSize = 0;
        uint32_t m_nCapacity = 0;
        uint32_t m_nGranularity = kGranularity;
    };

    CBlockPool();
    ~CBlockPool() override;

    virtual ErrorCategory Create(RCPtr<IBlock> pBlock, uint32_t nSpans);
    virtual ErrorCategory Open(RCPtr<IBlock> pBlock);

    uint32_t GetRootHandle() override;
    ErrorCategory SetRootHandle(uint32_t nHandle) override;
    ErrorCategory NewBlock(uint32_t& nHandle) override;
    ErrorCategory DeleteBlock(uint32_t nHandle) override;
    ErrorCategory OpenBlock(RCPtr<IBlock>& pOut, uint32_t nHandle) override;
    uint32_t OwnsBlock(IBlock* pBlock) override;
    ErrorCategory Flush() override;

    // For inspection: N, the number of handles issued and the first free
    // handle (0xFFFFFFFF for none).
    uint32_t GetSpanSlots() const { return m_Header[2]; }
    uint32_t GetHandleCount() const;
    uint32_t GetFirstFreeHandle() const;

private:
    void Unlink(Block* pBlock);
    ErrorCategory CheckFreeChain() const;
    // The spans in use of a record: "Invalid Format" when one lies outside
    // the file or two share bytes (or one shares bytes with the allocation
    // table, for records other than the table's own).
    ErrorCategory ReadRecord(const uint8_t* pRecord, uint32_t nHandle, std::vector<Span>& spans) const;

    RCPtr<IBlock> m_pBase;
    bool m_bOpened = false;
    uint32_t m_Header[7] = {};
    bool m_bHeaderDirty = false;
    FreeList* m_pFreeList = nullptr;
    FAT* m_pTable = nullptr;
    Block* m_pOpenBlocks = nullptr;
    Platform::CriticalSection m_Lock;
};

} // namespace ZUB
