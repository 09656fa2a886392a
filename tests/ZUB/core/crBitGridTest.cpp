/*
 * Tests a bit grid split into blocks of 64 by 64, where a cell holds either a marker for an
 * all-clear or all-set block or a larger value for an allocated one. Run tests apply each change
 * to a plain bit vector too and compare every bit. Other tests watch the number of allocated
 * blocks, which grows when a uniform block becomes mixed and falls through CompactBlock or Fill.
 * Persistence tests go through a memory block, so the stored bytes can be compared, cut short or
 * replaced before loading.
 */
#include "ZUB/core/crBitGrid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "ZUB/core/crPersistStream.h"
#include "ZUB/fs/fsBlockStream.h"

using ZUB::HierarchicalBitGrid;

namespace {

// Counts the cells above kSet, which are those with an allocated block; kClear and kSet themselves
// cost no memory.
size_t CountBlocks(const HierarchicalBitGrid& g)
{
    size_t n = 0;
    for (size_t i = 0; i < g.GetCellCount(); ++i)
        n += g.GetCell(i) > HierarchicalBitGrid::kSet;
    return n;
}

// Saves through PersistPointer, which puts the type tag before the content. The checks are EXPECT,
// since ASSERT cannot be used in a function that returns a value.
ZUB::RCPtr<ZUB::IBlock> Save(HierarchicalBitGrid& g)
{
    ZUB::RCPtr<ZUB::IBlock> pBlock;
    EXPECT_EQ(ZUB::CreateMemBlock(pBlock, 256), nullptr);
    ZUB::RCPtr<ZUB::IPersistStream> w;
    EXPECT_EQ(ZUB::CreatePersistStream(ZUB::kPersistWrite, pBlock, w), nullptr);
    ZUB::IPersistent* p = &g;
    EXPECT_EQ(w->PersistPointer(p), nullptr);
    return pBlock;
}

std::vector<uint8_t> BytesOf(ZUB::IBlock* pBlock)
{
    std::vector<uint8_t> v(pBlock->GetSize());
    pBlock->Read(0, v.data(), (uint32_t)v.size());
    return v;
}

// Returns null on success. The static_cast relies on the bytes starting with the grid's tag, as
// they do in all callers here. pOut takes over whatever object the stream leaves in p, even when
// the load fails, so nothing leaks.
ZUB::ErrorCategory Load(const std::vector<uint8_t>& bytes, std::unique_ptr<HierarchicalBitGrid>& pOut)
{
    ZUB::RCPtr<ZUB::IBlock> pBlock;
    ZUB::CreateMemBlock(pBlock, 256);
    pBlock->SetSize((uint32_t)bytes.size());
    pBlock->Write(0, bytes.data(), (uint32_t)bytes.size());
    ZUB::RCPtr<ZUB::IPersistStream> r;
    ZUB::CreatePersistStream(ZUB::kPersistRead, pBlock, r);
    ZUB::IPersistent* p = nullptr;
    ZUB::ErrorCategory err = r->PersistPointer(p);
    pOut.reset(static_cast<HierarchicalBitGrid*>(p));
    return err;
}

// Appends the lowest byte first: 192 becomes C0 00 00 00.
void PutU32(std::vector<uint8_t>& v, uint32_t n)
{
    for (int i = 0; i < 4; ++i)
        v.push_back((uint8_t)(n >> (8 * i)));
}

} // namespace

TEST(crBitGrid, BlocksAreAllocatedOnlyWhenMixed)
{
    HierarchicalBitGrid g(128, 128, false);
    EXPECT_EQ(g.GetCellCount(), 4u);
    for (uint32_t r = 0; r < 128; r += 7)
        for (uint32_t c = 0; c < 128; c += 5)
            ASSERT_FALSE(g.Get(r, c));
    EXPECT_EQ(CountBlocks(g), 0u);
    // Writing the value a uniform block already has must not allocate.
    g.Set(10, 10, false);
    EXPECT_EQ(CountBlocks(g), 0u);
    g.Set(70, 3, true);
    EXPECT_EQ(CountBlocks(g), 1u);
    EXPECT_GT(g.GetCell(2), HierarchicalBitGrid::kSet); // block row 1, column 0
    EXPECT_TRUE(g.Get(70, 3));
    EXPECT_FALSE(g.Get(70, 2));
    EXPECT_FALSE(g.Get(71, 3));

    HierarchicalBitGrid s(64, 64, true);
    EXPECT_TRUE(s.Get(63, 63));
    s.Set(5, 5, true);
    EXPECT_EQ(CountBlocks(s), 0u);
    // The first differing bit turns the block into a mixed one, whose other bits must keep the old
    // uniform value.
    s.Set(5, 5, false);
    EXPECT_FALSE(s.Get(5, 5));
    EXPECT_TRUE(s.Get(5, 6));

    // Only whole blocks are counted: 100 / 64 gives one block column.
    HierarchicalBitGrid narrow(64, 100, false);
    EXPECT_EQ(narrow.GetBlockColumns(), 1u);
    EXPECT_EQ(narrow.GetCellCount(), 1u);
}

TEST(crBitGrid, RunsMatchABitVector)
{
    // Both ends of a run are included.
    struct Run {
        uint32_t row, first, last;
        bool value;
    } runs[] = {
        {5, 10, 200, true}, {5, 17, 17, false}, {6, 64, 127, true}, {7, 0, 255, true}, {7, 63, 64, false},
        {8, 3, 3, true},    {9, 100, 101, true}, {7, 30, 33, false}, {10, 0, 63, true}, {10, 0, 0, false},
        // Runs ending exactly at a block's end and one column past it.
        {11, 5, 63, true},  {12, 0, 128, true},  {13, 70, 191, true},
    };
    HierarchicalBitGrid g(256, 256, false);
    std::vector<bool> ref(256 * 256, false);
    for (const Run& run : runs) {
        g.SetRun(run.row, run.first, run.last, run.value);
        for (uint32_t c = run.first; c <= run.last; ++c)
            ref[run.row * 256 + c] = run.value;
        // The whole grid is compared after each run, so a stray write in another row or block is
        // caught at the run that made it.
        for (uint32_t r = 0; r < 256; ++r)
            for (uint32_t c = 0; c < 256; ++c)
                ASSERT_EQ(g.Get(r, c), ref[r * 256 + c]) << r << "," << c << " after run on row " << run.row;
    }
    // The first run sets exactly 191 bits (less the one cleared after it).
    int n = 0;
    for (uint32_t c = 0; c < 256; ++c)
        n += g.Get(5, c);
    EXPECT_EQ(n, 190);

    // Fill makes every block uniform again and drops the allocated ones.
    g.Fill(true);
    EXPECT_EQ(CountBlocks(g), 0u);
    EXPECT_TRUE(g.Get(5, 17));
}

TEST(crBitGrid, LongRunsOverClearSetAndMixedBlocksMatchABitVector)
{
    // Blocks of both uniform values and mixed ones along every row.
    const uint32_t nRows = 128, nColumns = 640;
    HierarchicalBitGrid g(nRows, nColumns, true);
    std::vector<bool> ref(nRows * nColumns, true);
    auto run = [&](uint32_t r, uint32_t first, uint32_t last, bool v) {
        g.SetRun(r, first, last, v);
        for (uint32_t c = first; c <= last; ++c)
            ref[r * nColumns + c] = v;
    };
    // Columns 128 to 319 are blocks 2 to 4 of the upper block row, so later runs there start from
    // cleared bits while their neighbours start set.
    for (uint32_t r = 0; r < 64; ++r)
        run(r, 128, 319, false);
    uint32_t x = 12345;
    // A fixed seed repeats the same runs every time. The low eight bits are dropped because in
    // such a generator they repeat after short periods.
    auto next = [&] { return x = x * 1103515245u + 12345u, x >> 8; };
    for (int i = 0; i < 3000; ++i) {
        uint32_t r = next() % nRows, first = next() % nColumns;
        // Clamped to the last column; first is at most 639, so the run is never empty.
        uint32_t last = std::min(nColumns - 1, first + next() % 400);
        run(r, first, last, (next() & 1) != 0);
    }
    for (uint32_t r = 0; r < nRows; ++r)
        for (uint32_t c = 0; c < nColumns; ++c)
            ASSERT_EQ(g.Get(r, c), ref[r * nColumns + c]) << r << "," << c;

    // Runs that change nothing in uniform blocks allocate nothing.
    HierarchicalBitGrid u(64, 640, false);
    u.SetRun(3, 0, 639, false);
    u.SetRun(4, 70, 500, false);
    EXPECT_EQ(CountBlocks(u), 0u);
    // Columns 60 to 130 touch blocks 0, 1 and 2. The middle one is covered over its full width but
    // in one row of 64, so it becomes mixed too.
    u.SetRun(5, 60, 130, true);
    EXPECT_EQ(CountBlocks(u), 3u);
}

TEST(crBitGrid, CompactBlock)
{
    HierarchicalBitGrid g(64, 128, false);
    for (uint32_t r = 0; r < 64; ++r)
        for (uint32_t c = 64; c < 128; ++c)
            g.Set(r, c, true);
    // Setting the last missing bit does not fold the block by itself; it stays allocated until
    // CompactBlock finds it uniform.
    EXPECT_EQ(CountBlocks(g), 1u);
    EXPECT_EQ(g.CompactBlock(1), HierarchicalBitGrid::kSet);
    EXPECT_EQ(CountBlocks(g), 0u);
    EXPECT_TRUE(g.Get(0, 64));
    EXPECT_EQ(g.CompactBlock(0), HierarchicalBitGrid::kClear);

    g.Set(3, 3, true);
    uintptr_t cell = g.GetCell(0);
    // A mixed block is left alone and its cell value comes back unchanged.
    EXPECT_EQ(g.CompactBlock(0), cell);
    g.Set(3, 3, false);
    EXPECT_EQ(g.CompactBlock(0), HierarchicalBitGrid::kClear);
    EXPECT_EQ(CountBlocks(g), 0u);

    // Every word is read: a block differing only in its last bit stays.
    for (uint32_t r = 0; r < 64; ++r)
        g.SetRun(r, 0, 63, true);
    g.Set(63, 63, false);
    EXPECT_EQ(g.CompactBlock(0), g.GetCell(0));
    EXPECT_EQ(CountBlocks(g), 1u);
    g.Fill(false);

    // A block is an array of 32-bit words, two for each row, so row 2 is words 4 and 5. The
    // pointer stays usable below because the calls write into this same block.
    uint32_t* pBlock = g.GetBlockForWrite(0, 0);
    EXPECT_EQ(pBlock[0], 0u);
    // The column only selects the block: all 64 bits of the row are set, not just column 10.
    g.SetBlockRow(2, 10, true);
    EXPECT_EQ(pBlock[4], 0xFFFFFFFFu);
    EXPECT_EQ(pBlock[5], 0xFFFFFFFFu);
    // Column 0 is the lowest bit, so columns 30 and 31 are the top two bits of word 4, and 32 and
    // 33 the lowest two of word 5.
    g.SetRowBits(2, 30, 33, false);
    EXPECT_EQ(pBlock[4], 0x3FFFFFFFu);
    EXPECT_EQ(pBlock[5], 0xFFFFFFFCu);
}

TEST(crBitGrid, PersistenceRoundTrip)
{
    HierarchicalBitGrid g(128, 192, false);
    g.SetRun(0, 64, 127, true);
    for (uint32_t r = 0; r < 64; ++r)
        g.SetRun(r, 64, 127, true);
    g.CompactBlock(1); // cell 1 all set
    // Row 100, column 150 falls in cell 5 and row 127, column 0 in cell 3, which makes two mixed
    // blocks among the six cells.
    g.Set(100, 150, true);
    g.Set(127, 0, true);
    ZUB::RCPtr<ZUB::IBlock> pBlock = Save(g);
    // Tag, five counts, six kinds and two mixed blocks of 512 bytes.
    EXPECT_EQ(pBlock->GetSize(), 4u + 20 + 6 * 4 + 2 * 512);
    std::vector<uint8_t> bytes = BytesOf(pBlock.Get());
    std::vector<uint8_t> head;
    PutU32(head, HierarchicalBitGrid::kTag);
    // Columns, rows, block columns, block rows and block size, then the kinds of cells 0 to 3:
    // clear, set, clear, mixed. The list stops there because the bits of a mixed block directly
    // follow its kind.
    for (uint32_t n : {192u, 128u, 3u, 2u, 64u, 0u, 1u, 0u, 2u})
        PutU32(head, n);
    EXPECT_TRUE(std::equal(head.begin(), head.end(), bytes.begin()));
    // Bit (127, 0) is row 63 of its block, word 0, bit 0.
    EXPECT_EQ(bytes[head.size() + 63 * 8], 1);

    std::unique_ptr<HierarchicalBitGrid> pLoaded;
    ASSERT_EQ(Load(bytes, pLoaded), nullptr);
    ASSERT_TRUE(pLoaded);
    EXPECT_EQ(pLoaded->GetRowCount(), 128u);
    EXPECT_EQ(pLoaded->GetColumnCount(), 192u);
    for (uint32_t r = 0; r < 128; ++r)
        for (uint32_t c = 0; c < 192; ++c)
            ASSERT_EQ(pLoaded->Get(r, c), g.Get(r, c)) << r << "," << c;
    // Uniform cells must come back as markers and not as allocated blocks.
    EXPECT_EQ(CountBlocks(*pLoaded), 2u);

    // Loading again into a grid that has blocks replaces them (no leak).
    ZUB::RCPtr<ZUB::IBlock> pAgain = Save(*pLoaded);
    ZUB::RCPtr<ZUB::IPersistStream> r;
    ZUB::CreatePersistStream(ZUB::kPersistRead, pAgain, r);
    uint32_t tag;
    // Persist expects the stream to be past the tag, which PersistPointer would otherwise have
    // read, so it is read by hand here.
    ASSERT_EQ(r->PersistUInt32(tag), nullptr);
    ASSERT_EQ(pLoaded->Persist(r.Get()), nullptr);
    EXPECT_TRUE(pLoaded->Get(100, 150));
}

TEST(crBitGrid, DamagedStreamsAreRejected)
{
    HierarchicalBitGrid g(64, 128, false);
    g.Set(1, 1, true);
    // The pointer Save returns lives to the end of this statement, long enough for the bytes to be
    // copied.
    std::vector<uint8_t> good = BytesOf(Save(g).Get());

    auto withHeader = [](std::initializer_list<uint32_t> values) {
        std::vector<uint8_t> v;
        PutU32(v, HierarchicalBitGrid::kTag);
        for (uint32_t n : values)
            PutU32(v, n);
        return v;
    };
    // The good bytes end with the kind of cell 1, so cutting 4 bytes removes just that, and
    // cutting 100 also removes 96 bytes of the block. In the first made-up header 64 rows cannot
    // hold two block rows. In the second the block counts do match the size, 0xFFFFFFFF / 64, but
    // call for about 2^52 cells.
    struct Case {
        const char* szName;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"cut in the header", std::vector<uint8_t>(good.begin(), good.begin() + 10)},
        {"cut in a block", std::vector<uint8_t>(good.begin(), good.end() - 100)},
        {"cut before the last kind", std::vector<uint8_t>(good.begin(), good.end() - 4)},
        {"block counts larger than the size", withHeader({128, 64, 2, 2, 64, 0, 0, 0, 0})},
        {"huge block counts", withHeader({0xFFFFFFFF, 0xFFFFFFFF, 0x3FFFFFF, 0x3FFFFFF, 64, 0})},
    };
    for (const Case& k : cases) {
        std::unique_ptr<HierarchicalBitGrid> p;
        EXPECT_NE(Load(k.bytes, p), nullptr) << k.szName;
    }
    std::unique_ptr<HierarchicalBitGrid> p;
    ASSERT_EQ(Load(good, p), nullptr);

    // A failed load leaves the grid's content as it was.
    HierarchicalBitGrid target(64, 64, true);
    ZUB::RCPtr<ZUB::IBlock> pBlock;
    ZUB::CreateMemBlock(pBlock, 256);
    // The first four bytes are the tag, which Persist does not read. Without the last four the
    // failure comes only after a whole block has been read, so the new content must not replace
    // the old before everything has loaded.
    std::vector<uint8_t> bad(good.begin() + 4, good.end() - 4);
    pBlock->SetSize((uint32_t)bad.size());
    pBlock->Write(0, bad.data(), (uint32_t)bad.size());
    ZUB::RCPtr<ZUB::IPersistStream> r;
    ZUB::CreatePersistStream(ZUB::kPersistRead, pBlock, r);
    EXPECT_NE(target.Persist(r.Get()), nullptr);
    EXPECT_EQ(target.GetColumnCount(), 64u);
    EXPECT_TRUE(target.Get(1, 1));
}
