// TLSF pool heap; the design is described in memTlsf.h.
#include "ZUB/core/memTlsf.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace ZUB {
namespace {

constexpr int kSlLog2 = 5;
constexpr int kSlCount = 1 << kSlLog2;
constexpr int kAlignLog2 = 3;
// Equals 8, so blocks under 256 bytes share first-level row 0 in 8-byte steps. Above that, each
// power of two has its own row of 32 lists.
constexpr int kFlShift = kSlLog2 + kAlignLog2;
constexpr int kFlMax = 30;
constexpr int kFlCount = kFlMax - kFlShift + 1;
constexpr size_t kSmallBlock = size_t(1) << kFlShift;

// Sizes are multiples of 8, which leaves the low bits of the size word free for these flags.
constexpr size_t kFreeBit = 1;
constexpr size_t kPrevFreeBit = 2;

// Neighbouring headers overlap payloads: m_pPrevPhys occupies the last 8 payload bytes of the
// block before, and the free links occupy this block's own payload. A used block therefore costs
// just its 8-byte size word.
struct BlockHeader {
    BlockHeader* m_pPrevPhys; // valid only while the previous block is free
    size_t m_nSize;           // payload bytes | flags
    BlockHeader* m_pNextFree; // valid only while this block is free
    BlockHeader* m_pPrevFree;
};

// The size word follows the previous-block pointer; the payload follows it.
constexpr size_t kOverhead = sizeof(size_t);
constexpr size_t kPayloadOffset = offsetof(BlockHeader, m_nSize) + sizeof(size_t);

// A second-level bit is set exactly while its list is not empty, and a first-level bit while its
// row has any second-level bit. The search relies on both.
struct Control {
    uint32_t m_nFlBitmap;
    uint32_t m_anSlBitmap[kFlCount];
    BlockHeader* m_apBlocks[kFlCount][kSlCount];
};

static_assert(kFlCount == 23);
static_assert(sizeof(Control) == kTlsfControlSize);
static_assert(2 * kOverhead == kTlsfPoolOverhead);
// A free block must hold its two links and the next block's back pointer, 24 bytes together.
static_assert(sizeof(BlockHeader) - sizeof(BlockHeader*) == kTlsfBlockMin);
static_assert(kSmallBlock / kSlCount == kTlsfAlign);

// The empty-list marker of every pool. Its links are never written, so the
// pools of different threads share it without a race.
BlockHeader s_NullBlock = {nullptr, 0, &s_NullBlock, &s_NullBlock};

// Index of the highest set bit, and below it that of the lowest; neither accepts zero.
int Fls(size_t n) { return 63 - __builtin_clzll(n); }
int Ffs(uint32_t n) { return __builtin_ctz(n); }

size_t BlockSize(const BlockHeader* b) { return b->m_nSize & ~(kFreeBit | kPrevFreeBit); }
// Keeps the old flags, so the size word must already hold valid ones.
void SetSize(BlockHeader* b, size_t n) { b->m_nSize = n | (b->m_nSize & (kFreeBit | kPrevFreeBit)); }
bool IsLast(const BlockHeader* b) { return BlockSize(b) == 0; }
bool IsFree(const BlockHeader* b) { return (b->m_nSize & kFreeBit) != 0; }
void SetFree(BlockHeader* b) { b->m_nSize |= kFreeBit; }
void SetUsed(BlockHeader* b) { b->m_nSize &= ~kFreeBit; }
bool IsPrevFree(const BlockHeader* b) { return (b->m_nSize & kPrevFreeBit) != 0; }
void SetPrevFree(BlockHeader* b) { b->m_nSize |= kPrevFreeBit; }
void SetPrevUsed(BlockHeader* b) { b->m_nSize &= ~kPrevFreeBit; }

BlockHeader* FromPtr(void* p) { return reinterpret_cast<BlockHeader*>(static_cast<char*>(p) - kPayloadOffset); }
void* ToPtr(BlockHeader* b) { return reinterpret_cast<char*>(b) + kPayloadOffset; }
BlockHeader* OffsetToBlock(void* p, ptrdiff_t nOffset)
{
    return reinterpret_cast<BlockHeader*>(static_cast<char*>(p) + nOffset);
}
BlockHeader* NextBlock(BlockHeader* b)
{
    // Steps back 8 bytes because the next header starts inside this payload. A 24-byte payload at
    // 0x1000 puts the next header at 0x1010 and its payload at 0x1020.
    return OffsetToBlock(ToPtr(b), static_cast<ptrdiff_t>(BlockSize(b) - kOverhead));
}
BlockHeader* LinkNext(BlockHeader* b)
{
    BlockHeader* next = NextBlock(b);
    next->m_pPrevPhys = b;
    return next;
}
// Overwrites the last 8 payload bytes with the back pointer, so the block's data must no longer be
// needed.
void MarkAsFree(BlockHeader* b)
{
    BlockHeader* next = LinkNext(b);
    SetPrevFree(next);
    SetFree(b);
}
void MarkAsUsed(BlockHeader* b)
{
    // Changes just the flag; the back pointer's bytes now belong to the caller.
    SetPrevUsed(NextBlock(b));
    SetUsed(b);
}

size_t AlignUp(size_t n) { return (n + kTlsfAlign - 1) & ~(kTlsfAlign - 1); }

// The payload size that serves a request, 0 when the request is invalid.
size_t AdjustRequest(size_t nSize)
{
    if (nSize == 0 || nSize >= kTlsfBlockMax)
        return 0;
    size_t aligned = AlignUp(nSize);
    return aligned < kTlsfBlockMin ? kTlsfBlockMin : aligned;
}

// Finds the list whose size range contains nSize. For 1000, the top bit is 9, 1000 >> 4 is 62, and
// the result is row 2, list 30, which covers 992 to 1007.
void MappingInsert(size_t nSize, int* pFl, int* pSl)
{
    if (nSize < kSmallBlock) {
        *pFl = 0;
        *pSl = static_cast<int>(nSize / (kSmallBlock / kSlCount));
    } else {
        int f = Fls(nSize);
        *pSl = static_cast<int>((nSize >> (f - kSlLog2)) ^ (size_t(1) << kSlLog2));
        *pFl = f - (kFlShift - 1);
    }
}

// Rounds up to the next list boundary so that any block of the list found
// is large enough.
void MappingSearch(size_t nSize, int* pFl, int* pSl)
{
    // For 1000 this adds 15 and leads to list 31, which starts at 1008; list 30 could hold a block
    // of just 992. Sizes under 32 are skipped because the shift would be negative.
    if (nSize >= (size_t(1) << kSlLog2))
        nSize += (size_t(1) << (Fls(nSize) - kSlLog2)) - 1;
    MappingInsert(nSize, pFl, pSl);
}

BlockHeader* SearchSuitable(Control* c, int* pFl, int* pSl)
{
    int fl = *pFl;
    // Looks first in the same row from the wanted list upwards, then takes the smallest list of
    // the next row that has one.
    uint32_t slMap = c->m_anSlBitmap[fl] & (~0u << *pSl);
    if (!slMap) {
        uint32_t flMap = c->m_nFlBitmap & (~0u << (fl + 1));
        if (!flMap)
            return nullptr;
        fl = Ffs(flMap);
        *pFl = fl;
        slMap = c->m_anSlBitmap[fl];
    }
    *pSl = Ffs(slMap);
    return c->m_apBlocks[fl][*pSl];
}

void RemoveFree(Control* c, BlockHeader* b, int fl, int sl)
{
    BlockHeader* prev = b->m_pPrevFree;
    BlockHeader* next = b->m_pNextFree;
    // The shared marker must not be written, hence the test before each link update.
    if (next != &s_NullBlock)
        next->m_pPrevFree = prev;
    if (prev != &s_NullBlock)
        prev->m_pNextFree = next;
    if (c->m_apBlocks[fl][sl] == b) {
        c->m_apBlocks[fl][sl] = next;
        if (next == &s_NullBlock) {
            c->m_anSlBitmap[fl] &= ~(1u << sl);
            if (!c->m_anSlBitmap[fl])
                c->m_nFlBitmap &= ~(1u << fl);
        }
    }
}

void InsertFree(Control* c, BlockHeader* b, int fl, int sl)
{
    BlockHeader* current = c->m_apBlocks[fl][sl];
    b->m_pNextFree = current;
    b->m_pPrevFree = &s_NullBlock;
    if (current != &s_NullBlock)
        current->m_pPrevFree = b;
    c->m_apBlocks[fl][sl] = b;
    c->m_nFlBitmap |= 1u << fl;
    c->m_anSlBitmap[fl] |= 1u << sl;
}

// Must run before the block's size changes, since the size tells which list it is in.
void BlockRemove(Control* c, BlockHeader* b)
{
    int fl, sl;
    MappingInsert(BlockSize(b), &fl, &sl);
    RemoveFree(c, b, fl, sl);
}

void BlockInsert(Control* c, BlockHeader* b)
{
    int fl, sl;
    MappingInsert(BlockSize(b), &fl, &sl);
    InsertFree(c, b, fl, sl);
}

// The remainder needs its size word and a 24-byte payload. A 128-byte block splits for a request
// of 96, leaving 24, but is handed out whole for 104.
bool CanSplit(BlockHeader* b, size_t nSize) { return BlockSize(b) >= sizeof(BlockHeader) + nSize; }

// Cuts b down to nSize bytes; returns the free remainder (not yet filed).
BlockHeader* Split(BlockHeader* b, size_t nSize)
{
    BlockHeader* rest = OffsetToBlock(ToPtr(b), static_cast<ptrdiff_t>(nSize - kOverhead));
    size_t restSize = BlockSize(b) - (nSize + kOverhead);
    // Clears stale payload bytes first, as SetSize would keep their low bits as flags.
    rest->m_nSize = 0;
    SetSize(rest, restSize);
    SetSize(b, nSize);
    MarkAsFree(rest);
    return rest;
}

BlockHeader* Absorb(BlockHeader* prev, BlockHeader* b)
{
    // Gains the absorbed block's size word too: 64 and 40 become 112. The flags of prev survive
    // because the added amount is a multiple of 8.
    prev->m_nSize += BlockSize(b) + kOverhead;
    LinkNext(prev);
    return prev;
}

BlockHeader* MergePrev(Control* c, BlockHeader* b)
{
    // The back pointer is valid only under this flag; otherwise those bytes are the neighbour's
    // data.
    if (IsPrevFree(b)) {
        BlockHeader* prev = b->m_pPrevPhys;
        BlockRemove(c, prev);
        b = Absorb(prev, b);
    }
    return b;
}

BlockHeader* MergeNext(Control* c, BlockHeader* b)
{
    BlockHeader* next = NextBlock(b);
    if (IsFree(next)) {
        BlockRemove(c, next);
        b = Absorb(b, next);
    }
    return b;
}

// Used while b still counts as free, so the remainder is marked accordingly until MarkAsUsed
// clears the flag. No merge is needed, because free blocks are never adjacent.
void TrimFree(Control* c, BlockHeader* b, size_t nSize)
{
    if (CanSplit(b, nSize)) {
        BlockHeader* rest = Split(b, nSize);
        LinkNext(b);
        SetPrevFree(rest);
        BlockInsert(c, rest);
    }
}

// Here b holds live data, so no back pointer is written into it. The block behind may be free and
// is merged to keep free blocks apart.
void TrimUsed(Control* c, BlockHeader* b, size_t nSize)
{
    if (CanSplit(b, nSize)) {
        BlockHeader* rest = Split(b, nSize);
        SetPrevUsed(rest);
        rest = MergeNext(c, rest);
        BlockInsert(c, rest);
    }
}

BlockHeader* FirstBlock(TlsfPool pool)
{
    return OffsetToBlock(static_cast<char*>(pool) + sizeof(Control), -static_cast<ptrdiff_t>(kOverhead));
}

void PrintWalker(void* p, size_t nSize, bool bUsed, void*)
{
    std::printf("\t%p %s size: %x\n", p, bUsed ? "used" : "free", static_cast<unsigned>(nSize));
}

} // namespace

TlsfPool tlsf_create(void* pMemory, size_t nBytes)
{
    size_t aligned = nBytes & ~(kTlsfAlign - 1);
    // The 16 bytes of overhead are the size words of the first block and the sentinel. The
    // comparison prevents the subtraction from wrapping for small pools.
    size_t usable = aligned >= sizeof(Control) + kTlsfPoolOverhead ? aligned - sizeof(Control) - kTlsfPoolOverhead : 0;
    if (usable < kTlsfBlockMin || usable > kTlsfBlockMax) {
        std::printf("tlsf_create: Pool size must be between %d and %d bytes.\n", static_cast<int>(kTlsfPoolMin),
                    static_cast<int>(kTlsfPoolMax));
        return nullptr;
    }
    if (!pMemory || reinterpret_cast<uintptr_t>(pMemory) % kTlsfAlign != 0)
        return nullptr;

    Control* c = static_cast<Control*>(pMemory);
    c->m_nFlBitmap = 0;
    for (int i = 0; i < kFlCount; ++i) {
        c->m_anSlBitmap[i] = 0;
        for (int j = 0; j < kSlCount; ++j)
            c->m_apBlocks[i][j] = &s_NullBlock;
    }

    // The first block's previous-block pointer would lie in the control
    // structure's last word; it is never read because no block precedes it.
    BlockHeader* b = FirstBlock(pMemory);
    b->m_nSize = usable;
    SetFree(b);
    SetPrevUsed(b);
    BlockInsert(c, b);

    // A used block of size 0 ends the pool: walks stop there and merges never run past it.
    BlockHeader* sentinel = LinkNext(b);
    sentinel->m_nSize = 0;
    SetUsed(sentinel);
    SetPrevFree(sentinel);
    return pMemory;
}

void* TlsfMalloc(TlsfPool pool, size_t nSize)
{
    Control* c = static_cast<Control*>(pool);
    size_t adjusted = AdjustRequest(nSize);
    if (!adjusted)
        return nullptr;
    int fl, sl;
    MappingSearch(adjusted, &fl, &sl);
    // Rounding up can carry a size just under 2^30 into row 23, past the table.
    if (fl >= kFlCount)
        return nullptr;
    BlockHeader* b = SearchSuitable(c, &fl, &sl);
    if (!b || b == &s_NullBlock)
        return nullptr;
    RemoveFree(c, b, fl, sl);
    TrimFree(c, b, adjusted);
    // Comes after trimming, because it clears the flag in whichever block now follows b.
    MarkAsUsed(b);
    return ToPtr(b);
}

void TlsfFree(TlsfPool pool, void* p)
{
    if (!p)
        return;
    Control* c = static_cast<Control*>(pool);
    BlockHeader* b = FromPtr(p);
    // Both merges must precede the insertion, as the final size decides the list.
    MarkAsFree(b);
    b = MergePrev(c, b);
    b = MergeNext(c, b);
    BlockInsert(c, b);
}

// Grows in place when the next block is free and large enough, otherwise moves the data. Size 0
// frees the block and returns null; when a request is invalid or the move finds no room, null is
// returned and the old block stays valid.
void* TlsfRealloc(TlsfPool pool, void* p, size_t nSize)
{
    if (p && nSize == 0) {
        TlsfFree(pool, p);
        return nullptr;
    }
    if (!p)
        return TlsfMalloc(pool, nSize);
    size_t adjusted = AdjustRequest(nSize);
    if (!adjusted)
        return nullptr;

    Control* c = static_cast<Control*>(pool);
    BlockHeader* b = FromPtr(p);
    BlockHeader* next = NextBlock(b);
    size_t current = BlockSize(b);
    size_t combined = current + BlockSize(next) + kOverhead;

    if (adjusted > current && (!IsFree(next) || adjusted > combined)) {
        void* moved = TlsfMalloc(pool, nSize);
        if (moved) {
            std::memcpy(moved, p, current < nSize ? current : nSize);
            TlsfFree(pool, p);
        }
        return moved;
    }
    if (adjusted > current) {
        MergeNext(c, b);
        // The block behind still carries the previous-free flag from the absorbed neighbour.
        MarkAsUsed(b);
    }
    TrimUsed(c, b, adjusted);
    return p;
}

// Visits used and free blocks in address order. The next block is computed after the callback
// returns, so the callback must leave the current header intact.
void TlsfWalk(TlsfPool pool, TlsfWalker walker, void* pUser)
{
    if (!walker)
        walker = PrintWalker;
    for (BlockHeader* b = FirstBlock(pool); b && !IsLast(b); b = NextBlock(b))
        walker(ToPtr(b), BlockSize(b), !IsFree(b), pUser);
}

// A walker that expects pUser to point to an int and adds at most one per block, when the free
// flag disagrees with the next block's flag or with the reported state.
void TlsfCheckBlock(void* pPayload, size_t nSize, bool bUsed, void* pUser)
{
    BlockHeader* b = FromPtr(pPayload);
    bool bFree = IsFree(b);
    bool bNextSeesFree = IsPrevFree(NextBlock(b));
    if (bNextSeesFree != bFree || BlockSize(b) != nSize || bUsed == bFree)
        ++*static_cast<int*>(pUser);
}

} // namespace ZUB
