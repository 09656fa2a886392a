/*
 * Checks an allocator that wraps blocks in guard bytes and logs leaks, and a second one that
 * counts requests by size. The log tests share a fixture that opens a log in a fresh folder and
 * closes it before deleting that folder. Each allocator under test sits on a CStdAllocator
 * declared before it, so the parent is destroyed last. The statistics tests read a local allocator
 * directly or through a global pointer, which has to be null again before that local goes out of
 * scope.
 */
#include "ZUB/core/memDbgAlloc.h"

#include "ZUB/fs/fsFileSystem.h"
#include "ZUB/fs/fsNative.h"

#include "crTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

using ZUBTest::ReadText;

// Opens a log in a temporary folder and gives back what was written.
class LogCapture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/zub-dbg-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_Folder = tmpl;
        ZUB::Debug::OpenLog((m_Folder + "/").c_str(), "", "");
        m_LogName = ZUB::Debug::GetLogFileName();
    }
    void TearDown() override
    {
        ZUB::Debug::Done();
        std::filesystem::remove_all(m_Folder);
    }
    std::string Log()
    {
        // ReadText opens the file on its own, so text still buffered by the log would be missing
        // without this flush.
        ZUB::Debug::FlushLog();
        return ReadText(m_LogName);
    }
    std::string m_Folder;
    std::string m_LogName;
};

TEST_F(LogCapture, BlocksCarryGuardsAndFills)
{
    ZUB::CStdAllocator parent;
    ZUB::CDbgAllocator dbg(&parent);
    EXPECT_EQ(ZUB::CDbgAllocator::kHeaderSize, 64u);
    // The 64-byte header plus a 4-byte guard behind the payload gives 68.
    EXPECT_EQ(ZUB::CDbgAllocator::kOverhead, 68u);
    auto* p = static_cast<unsigned char*>(dbg.Alloc(10));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(p[i], 0xCE);
    uint32_t guard;
    // Copied with memcpy because p is a multiple of 16, which leaves p + 10 misaligned for a
    // uint32_t.
    std::memcpy(&guard, p - 4, 4);
    EXPECT_EQ(guard, 0xCDCDCDCDu);
    std::memcpy(&guard, p + 10, 4);
    EXPECT_EQ(guard, 0xCDCDCDCDu);
    EXPECT_TRUE(dbg.IsValidBlock(p));
    // Only the requested bytes count, so this is 10 and not 10 + 68.
    EXPECT_EQ(dbg.GetUsedMemory(), 10u);
    void* q = dbg.Alloc(100);
    dbg.Free(p);
    dbg.Free(nullptr);
    EXPECT_EQ(dbg.GetUsedMemory(), 100u);
    // Both blocks were live at once, 10 + 100 = 110. Freeing p lowers the used figure to 100 but
    // leaves the peak.
    EXPECT_EQ(dbg.GetPeakBytes(), 110u);
    EXPECT_EQ(dbg.GetPeakBlockCount(), 2u);
    EXPECT_EQ(dbg.GetLargestBlock(), 100u);
    dbg.Free(q);
    EXPECT_EQ(dbg.GetBlockCount(), 0u);
}

TEST_F(LogCapture, OverwriteIsCaughtAndLeakReportListsTheBlock)
{
    ZUB::CStdAllocator parent;
    ZUB::CDbgAllocator dbg(&parent);
    dbg.Init();
    // Freed and allocated again: listed nowhere.
    dbg.Free(dbg.Alloc(8));
    // Serials count from 0: the freed 8-byte block took 0, so this one is 1 and the next is 2.
    auto* leaked = static_cast<char*>(dbg.Alloc(20));
    std::memcpy(leaked, "leaked block text!!!", 20);
    void* sited = dbg.Alloc(4, "Data/ZOK/thing.lua", 42, "MakeThing");
    EXPECT_TRUE(dbg.CheckHeap());
    leaked[20] = 'X'; // one byte past the payload
    EXPECT_FALSE(dbg.IsValidBlock(leaked));
    EXPECT_FALSE(dbg.CheckHeap());
    EXPECT_TRUE(dbg.IsValidBlock(sited));

    dbg.Checkpoint();
    void* later = dbg.Alloc(16); // after the checkpoint: not reported
    dbg.ReportLeaks();
    std::string log = Log();
    EXPECT_NE(log.find("[memDbgAlloc Error] <unknown>: allocation leak, size 20 bytes, serial allocation 1\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("[memDbgAlloc Error]       (block damaged)\n"), std::string::npos);
    // The dump shows 16 characters a row in two groups of 8. The 20 bytes fill one row and leave
    // "t!!!" for the second, padded with 12 dots.
    EXPECT_NE(log.find(": leaked b lock tex\n"), std::string::npos);
    EXPECT_NE(log.find(": t!!!.... ........\n"), std::string::npos);
    size_t sitedAt = log.find("Data/ZOK/thing.lua(42): [memDbgAlloc Error]");
    EXPECT_NE(sitedAt, std::string::npos);
    EXPECT_NE(log.find("MakeThing allocation leak, size 4 bytes, serial allocation 2\n", sitedAt), std::string::npos);
    EXPECT_EQ(log.find("size 16 bytes"), std::string::npos);
    EXPECT_EQ(log.find("size 8 bytes"), std::string::npos);
    // The maxima include the block made after the checkpoint, 20 + 4 + 16 = 40 bytes in 3 blocks,
    // while only the two older ones count as leaks.
    EXPECT_NE(log.find("MaxNumBlocks allocated : 3, MaxMem used : 40, MaxMemBlock allocated : 20\r\n\tAll allocations : 3, "
                       "Allocation leaks : 2\r\n"),
              std::string::npos)
        << log;

    // Quiet after a crash: no more reports.
    dbg.SetFlag();
    size_t before = Log().size();
    dbg.ReportLeaks();
    dbg.ReportStats();
    EXPECT_EQ(Log().size(), before);
    // Puts the guard byte back to its fill value, so the block is whole again before the allocator
    // is used further.
    leaked[20] = static_cast<char>(0xCD);
    dbg.Free(later);
}

TEST(AllocStats, BucketsAndText)
{
    struct Case {
        // Bucket 0 holds sizes under 8 and each later bucket doubles the bound, so 16 to 31 land
        // in 2. From 32 MB upwards everything shares bucket 23.
        size_t m_nSize;
        int m_nBucket;
    } cases[] = {{0, 0}, {7, 0}, {8, 1}, {15, 1}, {16, 2}, {31, 2}, {32, 3}, {(32u << 20) - 1, 22}, {32u << 20, 23},
                 {size_t(1) << 40, 23}};
    for (const Case& c : cases)
        EXPECT_EQ(ZUB::GetAllocBucket(c.m_nSize), c.m_nBucket) << c.m_nSize;

    ZUB::CStdAllocator inner;
    ZUB::CStatsAllocator stats(&inner);
    for (size_t size : {7, 8, 15, 16, 2048})
        stats.Free(stats.Alloc(size));
    ZUB::AllocStats s = stats.GetStats();
    EXPECT_EQ(s.m_nTotalAllocs, 5u);
    EXPECT_EQ(s.m_TotalHistogram[0], 1u);
    EXPECT_EQ(s.m_TotalHistogram[1], 2u);
    EXPECT_EQ(s.m_TotalHistogram[2], 1u);
    std::string text;
    ZUB::FormatAllocStats(s, text);
    // rfind with position 0 can match only at the very start, which makes this a "begins with"
    // test.
    EXPECT_EQ(text.rfind("Total number of allocations: 5\nTotal size of memory allocated: 2KB\nDistribution:\n"
                         "size under 8 bytes : 1 allocations\nsize under 16 bytes : 2 allocations\n",
                         0),
              0u);
    EXPECT_NE(text.find("size under 33554432 bytes : 0 allocations\nlarger sizes : 0 allocations\n"), std::string::npos);

    std::string rate;
    // A last argument of 0 gives empty text and leaves the interval counts alone, as the next call
    // still sees all five allocations.
    stats.FormatRate(rate, 2.0f, 0);
    EXPECT_EQ(rate, "");
    stats.FormatRate(rate, 2.0f, 1);
    // Five allocations over 2 seconds give 2.50. The per-size rates are whole numbers: 2 / 2 = 1
    // under 16 bytes, but 1 / 2 = 0 under 8.
    EXPECT_EQ(rate.rfind("2.50 (0) allocations per second\n   <8:0><16:1><32:0>", 0), 0u) << rate;
    EXPECT_EQ(stats.GetStats().m_nIntervalAllocs, 0u);
    EXPECT_EQ(stats.GetStats().m_nTotalAllocs, 5u);
}

TEST(AllocStats, NothingInstalledMeansNothingSaved)
{
    ASSERT_EQ(ZUB::g_pStatsAllocator, nullptr);
    // Null comes back here as well as after a successful save, so the file's text below is what
    // proves that something was written.
    EXPECT_EQ(ZUB::SaveAllocStats("stats.txt"), nullptr);
    ZUB::ResetAllocStats();

    char tmpl[] = "/tmp/zub-stats-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    ZUB::RCPtr<ZUB::IFileSystem> native;
    ASSERT_EQ(ZUB::CreateNativeFS(native), nullptr);
    ZUB::FS::SetRoot(native);
    ZUB::CStdAllocator inner;
    ZUB::CStatsAllocator stats(&inner);
    stats.Free(stats.Alloc(100));
    ZUB::g_pStatsAllocator = &stats;
    std::string path = std::string(tmpl) + "/stats.txt";
    EXPECT_EQ(ZUB::SaveAllocStats(path.c_str()), nullptr);
    ZUB::g_pStatsAllocator = nullptr;
    ZUB::FS::Shutdown();
    EXPECT_EQ(ReadText(path).rfind("Total number of allocations: 1\n", 0), 0u);
    std::filesystem::remove_all(tmpl);
}

} // namespace
