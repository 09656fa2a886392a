#include "ZUB/fs/fsPool.h"

#include "ZUB/fs/fsBlockStream.h"
#include "ZUB/fs/fsBytesInternal.h"
#include "tests/ZUB/fs/fsCodecTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <vector>

namespace {

using ZUB::CBlockPool;
using ZUB::IBlock;
using ZUB::IPool;
using ZUB::RCPtr;

using ZUBTest::Bytes;
using ZUBTest::LastError;
using ZUBTest::NewMem;

uint32_t U32(const std::vector<uint8_t>& v, size_t at) { return ZUB::GetLE32(&v[at]); }

CBlockPool::Block* AsPooled(IBlock* p) { return dynamic_cast<CBlockPool::Block*>(p); }

TEST(BlockPool, NewPoolIsHeaderAndEmptyTable)
{
    RCPtr<IBlock> mem = NewMem();
    RCPtr<IPool> pool;
    ASSERT_EQ(ZUB::CreateBlockPool(pool, mem), nullptr);
    std::vector<uint8_t> v = Bytes(mem.Get());
    ASSERT_EQ(v.size(), 92u);
    EXPECT_EQ(std::string(v.begin(), v.begin() + 4), "BPUL");
    EXPECT_EQ(U32(v, 4), 92u);
    EXPECT_EQ(U32(v, 8), 8u);
    for (size_t i = 12; i < 92; ++i)
        EXPECT_EQ(v[i], 0) << i;

    // The first handle grows the table by one record of 64 bytes; the table
    // gets its span in the file at the next flush, and "no free handle" is
    // then written as 0xFFFFFFFF.
    uint32_t h = 0;
    ASSERT_EQ(pool->NewBlock(h), nullptr);
    EXPECT_EQ(h, 1u);
    EXPECT_EQ(static_cast<CBlockPool*>(pool.Get())->GetHandleCount(), 1u);
    EXPECT_EQ(mem->GetSize(), 92u);
    ASSERT_EQ(pool->Flush(), nullptr);
    v = Bytes(mem.Get());
    EXPECT_EQ(U32(v, 12), 0xFFFFFFFFu);
    EXPECT_EQ(U32(v, 28), 92u);
    EXPECT_EQ(U32(v, 32), 64u);
    EXPECT_EQ(v.size(), 92u + 64u);
}

TEST(BlockPool, DeletedHandlesAreReusedLastDeletedFirst)
{
    RCPtr<IPool> pool;
    ASSERT_EQ(ZUB::CreateBlockPool(pool, NewMem()), nullptr);
    uint32_t h[3];
    for (uint32_t& x : h)
        ASSERT_EQ(pool->NewBlock(x), nullptr);
    EXPECT_EQ(h[2], 3u);
    ASSERT_EQ(pool->DeleteBlock(h[0]), nullptr);
    uint32_t again = 0;
    ASSERT_EQ(pool->NewBlock(again), nullptr);
    EXPECT_EQ(again, h[0]);

    ASSERT_EQ(pool->DeleteBlock(h[0]), nullptr);
    ASSERT_EQ(pool->DeleteBlock(h[1]), nullptr);
    // A deleted handle can be neither deleted nor opened again.
    EXPECT_EQ(pool->DeleteBlock(h[1]), ZUB::g_szPoolError);
    RCPtr<IBlock> b;
    EXPECT_EQ(pool->OpenBlock(b, h[0]), ZUB::g_szPoolError);
    EXPECT_NE(LastError().find("invalid handle"), std::string::npos);

    uint32_t order[3];
    for (uint32_t& x : order)
        ASSERT_EQ(pool->NewBlock(x), nullptr);
    EXPECT_EQ(order[0], h[1]);
    EXPECT_EQ(order[1], h[0]);
    EXPECT_EQ(order[2], 4u);
}

TEST(BlockPool, HandleAndOpenErrors)
{
    RCPtr<IPool> pool;
    ASSERT_EQ(ZUB::CreateBlockPool(pool, NewMem()), nullptr);
    RCPtr<IBlock> b;
    for (uint32_t h : {0u, 1u, 77u}) {
        EXPECT_EQ(pool->OpenBlock(b, h), ZUB::g_szPoolError);
        EXPECT_EQ(pool->DeleteBlock(h), ZUB::g_szPoolError);
    }
    uint32_t h;
    ASSERT_EQ(pool->NewBlock(h), nullptr);
    ASSERT_EQ(pool->OpenBlock(b, h), nullptr);
    RCPtr<IBlock> same;
    ASSERT_EQ(pool->OpenBlock(same, h), nullptr);
    EXPECT_EQ(b.Get(), same.Get());
    EXPECT_EQ(pool->OwnsBlock(b.Get()), h);
    RCPtr<IPool> other;
    ASSERT_EQ(ZUB::CreateBlockPool(other, NewMem()), nullptr);
    EXPECT_EQ(other->OwnsBlock(b.Get()), 0u);
    EXPECT_EQ(pool->OwnsBlock(NewMem().Get()), 0u);

    EXPECT_EQ(pool->DeleteBlock(h), ZUB::g_szPoolError);
    EXPECT_NE(LastError().find("not closed!"), std::string::npos);
    same.Reset();
    b.Reset();
    EXPECT_EQ(pool->DeleteBlock(h), nullptr);
}

TEST(BlockPool, GrowthReservesSpareRoomThatFlushGivesBack)
{
    RCPtr<IBlock> mem = NewMem();
    RCPtr<IPool> pool;
    ASSERT_EQ(ZUB::CreateBlockPool(pool, mem), nullptr);
    uint32_t h;
    ASSERT_EQ(pool->NewBlock(h), nullptr);
    RCPtr<IBlock> b;
    ASSERT_EQ(pool->OpenBlock(b, h), nullptr);
    CBlockPool::Block* pb = AsPooled(b.Get());
    ASSERT_TRUE(pb);

    ASSERT_EQ(b->SetSize(100), nullptr);
    ASSERT_EQ(pb->GetSpanCount(), 1);
    EXPECT_EQ(pb->GetSpan(0).nLength, 1124u);
    EXPECT_EQ(pb->GetCapacity(), 1124u);
    std::vector<uint8_t> data(100);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 7);
    ASSERT_EQ(b->Write(0, data.data(), 100), nullptr);
    ASSERT_EQ(b->Flush(), nullptr);
    EXPECT_EQ(pb->GetSpan(0).nLength, 100u);

    // Boundaries: nothing may be read or written past the size.
    uint8_t one = 1;
    EXPECT_EQ(b->Write(100, &one, 1), ZUB::g_szPoolError);
    EXPECT_NE(LastError().find("block boundaries check"), std::string::npos);
    EXPECT_EQ(b->Read(100, &one, 0), nullptr);
    EXPECT_EQ(b->Read(99, &one, 2), ZUB::g_szPoolError);

    b.Reset();
    pool.Reset();
    ASSERT_EQ(ZUB::OpenBlockPool(pool, mem), nullptr);
    ASSERT_EQ(pool->OpenBlock(b, h), nullptr);
    ASSERT_EQ(b->GetSize(), 100u);
    EXPECT_EQ(Bytes(b.Get()), data);
}

TEST(BlockPool, ShrinkingKeepsUpTo2048SpareBytes)
{
    RCPtr<IPool> pool;
    ASSERT_EQ(ZUB::CreateBlockPool(pool, NewMem()), nullptr);
    uint32_t h;
    ASSERT_EQ(pool->NewBlock(h), nullptr);
    RCPtr<IBlock> b;
    ASSERT_EQ(pool->OpenBlock(b, h), nullptr);
    CBlockPool::Block* pb = AsPooled(b.Get());
    ASSERT_EQ(b->SetSize(10000), nullptr);
    ASSERT_EQ(pb->GetCapacity(), 11024u);
    ASSERT_EQ(b->SetSize(10000 - 1024), nullptr);
    EXPECT_EQ(pb->GetCapacity(), 11024u);
    ASSERT_EQ(b->SetSize(5000), nullptr);
    EXPECT_EQ(pb->GetCapacity(), 6024u);
    EXPECT_EQ(pb->GetSpanCount(), 1);
    ASSERT_EQ(b->SetSize(0), nullptr);
    EXPECT_EQ(pb->GetSpanCount(), 0);
    EXPECT_EQ(pb->GetCapacity(), 0u);
}

TEST(BlockPool, FreeingTheLastAreaShortensTheFile)
{
    RCPtr<IBlock> mem = NewMem();
    RCPtr<IPool> pool;
    ASSERT_EQ(ZUB::CreateBlockPool(pool, mem), nullptr);
    uint32_t h1, h2;
    ASSERT_EQ(pool->NewBlock(h1), nullptr);
    ASSERT_EQ(pool->NewBlock(h2), nullptr);
    {
        RCPtr<IBlock> b1, b2;
        ASSERT_EQ(pool->OpenBlock(b1, h1), nullptr);
        ASSERT_EQ(pool->OpenBlock(b2, h2), nullptr);
        ASSERT_EQ(b1->SetSize(500), nullptr);
        ASSERT_EQ(b2->SetSize(700), nullptr);
    }
    // 500 bytes at 92, the spare room after them free, 700 bytes at 1616.
    EXPECT_EQ(mem->GetSize(), 1616u + 700u);
    ASSERT_EQ(pool->DeleteBlock(h2), nullptr);
    EXPECT_EQ(mem->GetSize(), 592u);
    ASSERT_EQ(pool->DeleteBlock(h1), nullptr);
    EXPECT_EQ(mem->GetSize(), 92u);
}

// Many blocks grown in small interleaved steps fragment into all their span
// slots; growth then merges and moves spans. Contents must survive every
// step, a flush and a reopen, and the free-space list must account for
// every byte of the file.
TEST(BlockPool, FragmentedBlocksKeepTheirContentThroughCompactionAndReopen)
{
    RCPtr<IBlock> mem = NewMem();
    RCPtr<IPool> pool;
    ASSERT_EQ(ZUB::CreateBlockPool(pool, mem), nullptr);
    std::mt19937 rng(42);
    std::map<uint32_t, std::vector<uint8_t>> model;
    std::map<uint32_t, RCPtr<IBlock>> open;
    int nMaxSpans = 0;
    for (int round = 0; round < 1500; ++round) {
        uint32_t nOp = rng() % 10;
        if (model.size() < 3 || nOp == 0) {
            uint32_t h;
            ASSERT_EQ(pool->NewBlock(h), nullptr);
            model[h];
            ASSERT_EQ(pool->OpenBlock(open[h], h), nullptr);
            continue;
        }
        auto it = model.begin();
        std::advance(it, rng() % model.size());
        uint32_t h = it->first;
        std::vector<uint8_t>& content = it->second;
        if (!open[h]) {
            ASSERT_EQ(pool->OpenBlock(open[h], h), nullptr);
        }
        IBlock* b = open[h].Get();
        if (nOp == 1 && model.size() > 4) {
            open.erase(h);
            ASSERT_EQ(pool->DeleteBlock(h), nullptr) << LastError();
            model.erase(it);
        } else if (nOp == 2) {
            ASSERT_EQ(b->Flush(), nullptr);
            open.erase(h);
        } else {
            uint32_t nNew = nOp == 3 ? uint32_t(rng() % (content.size() + 1)) : uint32_t(content.size() + rng() % 3000);
            ASSERT_EQ(b->SetSize(nNew), nullptr) << LastError();
            size_t nOld = content.size();
            content.resize(nNew);
            for (size_t i = nOld; i < nNew; ++i)
                content[i] = uint8_t(rng());
            if (nNew > nOld) {
                ASSERT_EQ(b->Write(uint32_t(nOld), content.data() + nOld, uint32_t(nNew - nOld)), nullptr);
            }
            nMaxSpans = std::max(nMaxSpans, AsPooled(b)->GetSpanCount());
        }
        if (round % 100 == 99) {
            ASSERT_EQ(pool->Flush(), nullptr);
        }
    }
    EXPECT_EQ(nMaxSpans, 8);
    for (auto& [h, content] : model) {
        if (open[h]) {
            EXPECT_EQ(Bytes(open[h].Get()), content) << h;
        }
    }
    open.clear();
    pool.Reset();

    ASSERT_EQ(ZUB::OpenBlockPool(pool, mem), nullptr) << LastError();
    uint64_t nTotal = 0;
    for (auto& [h, content] : model) {
        RCPtr<IBlock> b;
        ASSERT_EQ(pool->OpenBlock(b, h), nullptr);
        EXPECT_EQ(Bytes(b.Get()), content) << h;
        nTotal += content.size();
    }
    // Stored spans add up exactly to the sizes: what is not data, table,
    // header or free list is listed as free.
    std::vector<uint8_t> v = Bytes(mem.Get());
    uint64_t nFree = 0;
    for (uint32_t i = 0; i < U32(v, 20); ++i)
        nFree += U32(v, U32(v, 16) + 8 * i + 4);
    uint64_t nTable = 0;
    for (int i = 0; i < 8; ++i)
        nTable += U32(v, 28 + 8 * i + 4);
    uint64_t nListAtEnd = (U32(v, 16) + 8ull * U32(v, 20) == v.size()) ? 8ull * U32(v, 20) : 0;
    EXPECT_EQ(92 + nTable + nTotal + nFree + nListAtEnd, v.size());
}

// Header fields of a pool of N = 1 with one block of 16 bytes; damaged
// copies of it are built from these.
std::vector<uint8_t> SmallPool()
{
    RCPtr<IBlock> mem = NewMem();
    {
        RCPtr<CBlockPool> pool = new CBlockPool();
        EXPECT_EQ(pool->Create(mem, 1), nullptr);
        uint32_t h1, h2, h3;
        pool->NewBlock(h1);
        pool->NewBlock(h2);
        pool->NewBlock(h3);
        RCPtr<IBlock> b;
        pool->OpenBlock(b, h1);
        b->SetSize(16);
        b->Write(0, "0123456789abcdef", 16);
        b.Reset();
        pool->DeleteBlock(h3);
        pool->DeleteBlock(h2);
        // Leave a free area so that a free-space list is stored.
        RCPtr<IBlock> c;
        pool->NewBlock(h2);
        pool->OpenBlock(c, h2);
        c->SetSize(40);
        c.Reset();
        pool->NewBlock(h3);
        pool->OpenBlock(c, h3);
        c->SetSize(40);
        c.Reset();
        pool->DeleteBlock(h2);
    }
    return Bytes(mem.Get());
}

// A pool of N = 1 whose free-space list holds two entries: five blocks of
// 40 bytes, the second and the fourth deleted.
std::vector<uint8_t> TwoGapPool()
{
    RCPtr<IBlock> mem = NewMem();
    {
        RCPtr<CBlockPool> pool = new CBlockPool();
        EXPECT_EQ(pool->Create(mem, 1), nullptr);
        uint32_t h[5];
        for (uint32_t& n : h) {
            pool->NewBlock(n);
            RCPtr<IBlock> b;
            pool->OpenBlock(b, n);
            b->SetSize(40);
        }
        pool->DeleteBlock(h[1]);
        pool->DeleteBlock(h[3]);
        EXPECT_EQ(pool->Flush(), nullptr);
    }
    return Bytes(mem.Get());
}

// A pool of N = 1 with 36 handles: handle 1 holds 4 bytes at byte 36, the
// first after the header, and handle 36, the only deleted one, ends the
// chain. A used handle's span position can thus name a handle.
std::vector<uint8_t> ManyHandlesPool()
{
    RCPtr<IBlock> mem = NewMem();
    {
        RCPtr<CBlockPool> pool = new CBlockPool();
        EXPECT_EQ(pool->Create(mem, 1), nullptr);
        uint32_t h = 0;
        for (int i = 0; i < 36; ++i)
            EXPECT_EQ(pool->NewBlock(h), nullptr);
        RCPtr<IBlock> b;
        EXPECT_EQ(pool->OpenBlock(b, 1), nullptr);
        EXPECT_EQ(b->SetSize(4), nullptr);
        b.Reset();
        EXPECT_EQ(pool->DeleteBlock(36), nullptr);
        EXPECT_EQ(pool->Flush(), nullptr);
    }
    return Bytes(mem.Get());
}

TEST(BlockPool, DamagedPoolsAreRefused)
{
    std::vector<uint8_t> good = SmallPool();
    const std::vector<uint8_t> twoGaps = TwoGapPool();
    ASSERT_EQ(U32(twoGaps, 20), 2u) << "the fixture must store two free entries";
    const uint32_t nGaps = U32(twoGaps, 16);
    const std::vector<uint8_t> manyHandles = ManyHandlesPool();
    ASSERT_EQ(U32(manyHandles, U32(manyHandles, 28)), 36u) << "handle 1 must start at byte 36";
    ASSERT_EQ(U32(good, 8), 1u);
    ASSERT_NE(U32(good, 20), 0u) << "the fixture must store a free-space list";
    {
        RCPtr<IBlock> mem = NewMem();
        mem->SetSize(uint32_t(good.size()));
        mem->Write(0, good.data(), uint32_t(good.size()));
        RCPtr<IPool> pool;
        ASSERT_EQ(ZUB::OpenBlockPool(pool, mem), nullptr) << LastError();
        RCPtr<IBlock> b;
        ASSERT_EQ(pool->OpenBlock(b, 1), nullptr);
        std::string text = "0123456789abcdef";
        EXPECT_EQ(Bytes(b.Get()), std::vector<uint8_t>(text.begin(), text.end()));
    }

    uint32_t nTablePos = U32(good, 28);
    uint32_t nListPos = U32(good, 16);
    uint32_t nFirstFree = U32(good, 12);
    struct Case {
        const char* szName;
        size_t nAt;      // offset of a u32 to overwrite, or SIZE_MAX
        uint32_t nValue;
        size_t nCut;     // new file size, or 0
        bool bOnOpen;    // refused by OpenBlockPool (else by the first use)
        const std::vector<uint8_t>* pPool = nullptr;  // the fixture; null: the small pool
        size_t nAt2 = SIZE_MAX;                        // a second u32 to overwrite
        uint32_t nValue2 = 0;
    };
    const size_t kNone = SIZE_MAX;
    Case cases[] = {
        {"too small", kNone, 0, 27, true},
        {"magic", 0, 0x4C555043, 0, true},
        {"no span slots", 8, 0, 0, true},
        {"huge span count", 8, 0x10000000, 0, true},
        {"header size", 4, 44, 0, true},
        {"table beyond the file", 28, 0xFFFFFF00, 0, true},
        {"table length beyond the file", 32, 0x7FFFFFFF, 0, true},
        {"table not whole records", 32, 12, 0, true},
        {"table in the header", 28, 4, 0, true},
        {"free handle out of range", 12, 99, 0, true},
        {"free handle in use", 12, 1, 0, true},
        {"free chain loops", nTablePos + 8 * (nFirstFree - 1), nFirstFree, 0, true},
        {"free list beyond the file", 16, 0xFFFFFFF0, 0, false},
        {"free list too long", 20, 0x20000000, 0, false},
        {"free entry beyond the used end", nListPos, 0x7FFFFFF0, 0, false},
        {"free entry of length 0", nListPos + 4, 0, 0, false},
        {"header past the file", kNone, 0, 30, true},
        {"used handle further on the free chain", nTablePos + 8 * (nFirstFree - 1), 1, 0, true},
        // Handle 1's span starts at 36, which would lead on to handle 36.
        {"used handle leading on to a free one", 12, 1, 0, true, &manyHandles},
        // The table's span in the header read as a free entry.
        {"free list in the header", 16, 28, 0, false},
        {"free entries out of order", nGaps, U32(twoGaps, nGaps + 8), 0, false, &twoGaps, nGaps + 8,
         U32(twoGaps, nGaps)},
        {"free entries overlapping", nGaps + 8, U32(twoGaps, nGaps) + 1, 0, false, &twoGaps},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = c.pPool ? *c.pPool : good;
        if (c.nAt != kNone)
            ZUB::PutLE32(&bad[c.nAt], c.nValue);
        if (c.nAt2 != kNone)
            ZUB::PutLE32(&bad[c.nAt2], c.nValue2);
        if (c.nCut)
            bad.resize(c.nCut);
        RCPtr<IBlock> mem = NewMem();
        mem->SetSize(uint32_t(bad.size()));
        mem->Write(0, bad.data(), uint32_t(bad.size()));
        RCPtr<IPool> pool;
        ZUB::ErrorCategory err = ZUB::OpenBlockPool(pool, mem);
        if (!c.bOnOpen && !err) {
            // The free-space list is read on the first allocation.
            uint32_t h;
            pool->NewBlock(h);
            RCPtr<IBlock> b;
            ASSERT_EQ(pool->OpenBlock(b, h), nullptr) << c.szName;
            err = b->SetSize(10);
        }
        EXPECT_EQ(err, ZUB::g_szInvalidFormat) << c.szName << ": " << LastError();
        EXPECT_EQ(bool(pool), !c.bOnOpen) << c.szName;
    }

    // A block whose span is listed as free cannot be deleted: its bytes
    // would be freed twice.
    {
        std::vector<uint8_t> twice = twoGaps;
        const uint32_t nRecord3 = U32(twoGaps, 28) + 8 * 2;
        ZUB::PutLE32(&twice[nRecord3], U32(twoGaps, nGaps));
        ZUB::PutLE32(&twice[nRecord3 + 4], U32(twoGaps, nGaps + 4));
        RCPtr<IPool> pool;
        ASSERT_EQ(ZUB::OpenBlockPool(pool, ZUBTest::MemOf(twice)), nullptr);
        EXPECT_EQ(pool->DeleteBlock(3), ZUB::g_szPoolError);
        EXPECT_NE(LastError().find("invalid span"), std::string::npos) << LastError();
    }
    // A block whose span lies outside the file or in the header cannot be
    // opened.
    for (uint32_t nSpanPos : {uint32_t(good.size()) - 4, 8u}) {
        std::vector<uint8_t> bad = good;
        ZUB::PutLE32(&bad[nTablePos], nSpanPos);
        RCPtr<IPool> pool;
        ASSERT_EQ(ZUB::OpenBlockPool(pool, ZUBTest::MemOf(bad)), nullptr);
        RCPtr<IBlock> b;
        EXPECT_EQ(pool->OpenBlock(b, 1), ZUB::g_szInvalidFormat) << nSpanPos;
        EXPECT_FALSE(b);
    }
}

// A pool of N span slots with one 4 KiB block (handle 1) that begins like a
// page-compressed file claiming 4 GiB in 8-byte pages.
struct OneBlockPool {
    std::vector<uint8_t> bytes;
    uint32_t nTablePos, nTableLength, nData;

    explicit OneBlockPool(uint32_t nSlots)
    {
        RCPtr<IBlock> mem = NewMem();
        RCPtr<CBlockPool> pool = new CBlockPool();
        EXPECT_EQ(pool->Create(mem, nSlots), nullptr);
        uint32_t h = 0;
        EXPECT_EQ(pool->NewBlock(h), nullptr);
        RCPtr<IBlock> b;
        EXPECT_EQ(pool->OpenBlock(b, h), nullptr);
        std::vector<uint8_t> data(4096);
        memcpy(data.data(), "ZLIB\xff\xff\xff\xff\x08\0\0\0", 12);
        EXPECT_EQ(b->SetSize(uint32_t(data.size())), nullptr);
        EXPECT_EQ(b->Write(0, data.data(), uint32_t(data.size())), nullptr);
        b.Reset();
        EXPECT_EQ(pool->Flush(), nullptr);
        bytes = Bytes(mem.Get());
        nTablePos = U32(bytes, 28);
        nTableLength = U32(bytes, 32);
        nData = U32(bytes, nTablePos);
        EXPECT_EQ(U32(bytes, nTablePos + 4), 4096u);
    }

    // The bytes with handle 1's record rewritten.
    std::vector<uint8_t> With(const std::vector<CBlockPool::Span>& spans) const
    {
        std::vector<uint8_t> v = bytes;
        for (size_t i = 0; i < spans.size(); ++i) {
            ZUB::PutLE32(&v[nTablePos + 8 * i], spans[i].nPos);
            ZUB::PutLE32(&v[nTablePos + 8 * i + 4], spans[i].nLength);
        }
        return v;
    }
};

TEST(BlockPool, SpansSharingBytesAreRefused)
{
    // 1,023 listings of one 4 KiB area would make a block of 4 MB (of 4 GB
    // with 4 MiB areas) out of a small file.
    OneBlockPool wide(1023);
    OneBlockPool p(8);
    const uint32_t d = p.nData;
    struct Case {
        const char* szName;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"one area listed 1,023 times", wide.With(std::vector<CBlockPool::Span>(1023, {wide.nData, 4096}))},
        {"partly overlapping spans", p.With({{d, 2048}, {d + 1024, 2048}})},
        {"span over the allocation table", p.With({{d, 4096}, {p.nTablePos, p.nTableLength}})},
    };
    for (const Case& c : cases) {
        RCPtr<IPool> pool;
        ASSERT_EQ(ZUB::OpenBlockPool(pool, ZUBTest::MemOf(c.bytes)), nullptr) << c.szName << LastError();
        RCPtr<IBlock> b;
        EXPECT_EQ(pool->OpenBlock(b, 1), ZUB::g_szInvalidFormat) << c.szName;
        EXPECT_NE(LastError().find("overlap"), std::string::npos) << c.szName << ": " << LastError();
        EXPECT_FALSE(b);
        EXPECT_EQ(pool->DeleteBlock(1), ZUB::g_szInvalidFormat) << c.szName;
    }
    // Adjacent spans are fine.
    RCPtr<IPool> pool;
    ASSERT_EQ(ZUB::OpenBlockPool(pool, ZUBTest::MemOf(p.With({{d, 2048}, {d + 2048, 2048}}))), nullptr);
    RCPtr<IBlock> b;
    ASSERT_EQ(pool->OpenBlock(b, 1), nullptr) << LastError();
    EXPECT_EQ(b->GetSize(), 4096u);
}

} // namespace

namespace {

// The stored free-space list of pool bytes: (position, length) entries.
std::vector<std::pair<uint32_t, uint32_t>> FreeEntries(const std::vector<uint8_t>& v)
{
    std::vector<std::pair<uint32_t, uint32_t>> entries;
    for (uint32_t i = 0; i < U32(v, 20); ++i)
        entries.push_back({U32(v, U32(v, 16) + 8 * i), U32(v, U32(v, 16) + 8 * i + 4)});
    return entries;
}

// A pool of N = 1 with blocks of the given sizes, each closed after it is
// written, so they lie one after the other from byte 36.
struct SmallBlocks {
    RCPtr<IBlock> mem = NewMem();
    RCPtr<CBlockPool> pool = new CBlockPool();
    std::vector<uint32_t> handles;

    explicit SmallBlocks(const std::vector<uint32_t>& sizes)
    {
        EXPECT_EQ(pool->Create(mem, 1), nullptr);
        for (uint32_t nSize : sizes) {
            uint32_t h = 0;
            EXPECT_EQ(pool->NewBlock(h), nullptr);
            RCPtr<IBlock> b;
            EXPECT_EQ(pool->OpenBlock(b, h), nullptr);
            EXPECT_EQ(b->SetSize(nSize), nullptr);
            std::vector<uint8_t> fill(nSize, uint8_t(0xFF));
            EXPECT_EQ(b->Write(0, fill.data(), nSize), nullptr);
            handles.push_back(h);
        }
    }
    std::vector<std::pair<uint32_t, uint32_t>> Stored()
    {
        EXPECT_EQ(pool->Flush(), nullptr);
        return FreeEntries(Bytes(mem.Get()));
    }
};

TEST(BlockPool, FreeSpaceIsMergedReusedAndStoredOnce)
{
    using Entries = std::vector<std::pair<uint32_t, uint32_t>>;
    {
        // Freeing the block between two free areas leaves one area.
        SmallBlocks p({100, 100, 100, 100, 100});
        ASSERT_EQ(p.pool->DeleteBlock(p.handles[1]), nullptr);
        ASSERT_EQ(p.pool->DeleteBlock(p.handles[3]), nullptr);
        EXPECT_EQ(p.Stored(), (Entries{{136, 100}, {336, 100}}));
        ASSERT_EQ(p.pool->DeleteBlock(p.handles[2]), nullptr);
        EXPECT_EQ(p.Stored(), (Entries{{136, 300}}));
    }
    {
        // A new block's first span (its size and 1,024 spare bytes) fills a
        // free area of exactly that length: no empty entry is left.
        SmallBlocks p({100, 1124, 100});
        uint32_t h = 0;
        ASSERT_EQ(p.pool->NewBlock(h), nullptr);
        ASSERT_EQ(p.pool->Flush(), nullptr) << "the allocation table takes its new record first";
        ASSERT_EQ(p.pool->DeleteBlock(p.handles[1]), nullptr);
        EXPECT_EQ(p.Stored(), (Entries{{136, 1124}}));
        RCPtr<IBlock> b;
        ASSERT_EQ(p.pool->OpenBlock(b, h), nullptr);
        ASSERT_EQ(b->SetSize(100), nullptr);
        EXPECT_EQ(AsPooled(b.Get())->GetSpan(0).nPos, 136u);
        EXPECT_EQ(p.Stored(), Entries{});
    }
    {
        // Areas of 4 bytes cannot hold the 16-byte list: it goes after the
        // used end. Once an area can hold it, the copy at the end is cut.
        SmallBlocks p({4, 4, 4, 4, 4});
        ASSERT_EQ(p.pool->DeleteBlock(p.handles[1]), nullptr);
        ASSERT_EQ(p.pool->DeleteBlock(p.handles[3]), nullptr);
        EXPECT_EQ(p.Stored(), (Entries{{40, 4}, {48, 4}}));
        const uint32_t nWithList = p.mem->GetSize();
        EXPECT_EQ(ZUB::GetLE32(&Bytes(p.mem.Get())[16]) + 16, nWithList) << "stored after the used end";
        ASSERT_EQ(p.pool->DeleteBlock(p.handles[2]), nullptr);
        EXPECT_EQ(p.Stored(), (Entries{{40, 12}}));
        EXPECT_EQ(p.mem->GetSize(), nWithList - 16) << "the copy at the end is gone";
    }
    {
        // A new block placed at the used end, over the list stored after
        // it: nothing else changed the free space, yet the list is stored
        // again.
        SmallBlocks p({4, 4, 4, 4, 4});
        ASSERT_EQ(p.pool->DeleteBlock(p.handles[1]), nullptr);
        ASSERT_EQ(p.pool->DeleteBlock(p.handles[3]), nullptr);
        const std::vector<std::pair<uint32_t, uint32_t>> before = p.Stored();
        const uint32_t nListPos = ZUB::GetLE32(&Bytes(p.mem.Get())[16]);
        uint32_t h = 0;
        ASSERT_EQ(p.pool->NewBlock(h), nullptr);
        RCPtr<IBlock> b;
        ASSERT_EQ(p.pool->OpenBlock(b, h), nullptr);
        ASSERT_EQ(b->SetSize(100), nullptr);
        ASSERT_EQ(AsPooled(b.Get())->GetSpan(0).nPos, nListPos);
        const std::vector<uint8_t> fill(100, uint8_t(0xFF));
        ASSERT_EQ(b->Write(0, fill.data(), 100), nullptr);
        EXPECT_EQ(p.Stored(), before);
    }
}

} // namespace
