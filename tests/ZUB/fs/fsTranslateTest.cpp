/*
 * Runs the path-translating and the statistics file systems over real files in a temporary folder.
 * Both are wrappers: calls enter at the top, the translator puts its prefix before each path, and
 * the native file system does the work. The statistics layer sits above the translator, so its log
 * and load order show the short names the caller used.
 */
#include "ZUB/fs/fsTranslate.h"

#include "ZUB/fs/fsBlockStream.h"
#include "ZUB/fs/fsNative.h"
#include "ZUB/fs/fsStats.h"
#include "tests/ZUB/fs/fsTestUtil.h"

using namespace ZUB;

TEST(FsTranslate, PrefixesPathsAndStripsThemFromEntries)
{
    ZUBTest::TempFolder tmp;
    tmp.Write("root/logs/x.log", "x");
    RCPtr<IFileSystem> pNative;
    CreateNativeFS(pNative);
    RCPtr<ITransFS> pTrans;
    CreateTransFS(pTrans, (tmp / "root/").c_str(), pNative);
    EXPECT_EQ(pTrans->GetBaseFS().Get(), pNative.Get());
    EXPECT_TRUE(pTrans->Exists("logs/x.log"));
    ASSERT_EQ(pTrans->CreateFolder("new/deep"), nullptr);
    // Both names need the prefix; reading the result through the temporary folder shows where the
    // file really went.
    ASSERT_EQ(pTrans->Rename("logs/x.log", "new/deep/y.log"), nullptr);
    EXPECT_EQ(tmp.Read("root/new/deep/y.log"), "x");
    RCPtr<FS::IEnum> pEnum;
    ASSERT_EQ(pTrans->CreateEnum(pEnum, "new/deep"), nullptr);
    ASSERT_TRUE(pEnum->IsValid());
    // The entry's path comes back without the prefix, so it can be passed to the same file system
    // again.
    EXPECT_STREQ(pEnum->GetPath(), "new/deep/y.log");
    EXPECT_STREQ(pEnum->GetName(), "y.log");
    EXPECT_EQ(pTrans->CreateEnum(pEnum, "none"), g_szPathNotFound);
}

TEST(FsStats, CountsLogsAndReports)
{
    ZUBTest::TempFolder tmp;
    tmp.Write("a.txt", std::string(1023, 'a'));
    tmp.Write("big.bin", std::string(4096, 'b'));
    tmp.Write("data.HPK", "pack");
    RCPtr<ITransFS> pTrans;
    RCPtr<IFileSystem> pNative;
    CreateNativeFS(pNative);
    CreateTransFS(pTrans, (tmp.Path() + "/").c_str(), pNative);
    RCPtr<IStatFS> pStats;
    CreateStatFS(pStats, pTrans);

    // With no reads yet, the averages come out as zero rather than dividing by zero.
    EXPECT_EQ(pStats->GetReport(), "Calls (Open/Exists/FindFirst: 0 / 0 / 0\n"
                                   "Total reads: 0\n"
                                   "Whole file reads: 0\n"
                                   "Total size/time of reads: 0 KB, 0.00 sec\n"
                                   "Average read rate: 0 bytes/s\n"
                                   "Average read size: 0 bytes\n");

    std::vector<char> buffer(4096);
    for (const char* szName : {"a.txt", "data.HPK", "big.bin", "a.txt"}) {
        RCPtr<IBlock> pBlock;
        ASSERT_EQ(pStats->Open(pBlock, szName, 17), nullptr);
        ASSERT_EQ(pBlock->Read(0, buffer.data(), pBlock->GetSize()), nullptr);
        EXPECT_EQ(pBlock->GetMemory(), nullptr);
    }
    RCPtr<IBlock> pBlock;
    ASSERT_EQ(pStats->Open(pBlock, "big.bin", 17), nullptr);
    ASSERT_EQ(pBlock->Read(1024, buffer.data(), 2048), nullptr);
    // 4000 + 2048 is 6048, past the 4096-byte end. The read fails, and the totals below leave it
    // out: four whole reads and one partial make 5.
    EXPECT_NE(pBlock->Read(4000, buffer.data(), 2048), nullptr);
    EXPECT_TRUE(pStats->Exists("a.txt"));
    RCPtr<FS::IEnum> pEnum;
    pStats->CreateEnum(pEnum, "");

    const std::string report = pStats->GetReport();
    EXPECT_NE(report.find("Calls (Open/Exists/FindFirst: 5 / 1 / 1\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Total reads: 5\n"), std::string::npos);
    EXPECT_NE(report.find("Whole file reads: 4\n"), std::string::npos);
    // 1023-byte reads add nothing to the kilobytes: 4 + 2.
    EXPECT_NE(report.find("Total size/time of reads: 6 KB, "), std::string::npos);
    // 6 KB over 5 reads is a little above 1 KB and is rounded down.
    EXPECT_NE(report.find("Average read size: 1 KB\n"), std::string::npos);
    // Each file appears once, at its first opening, though both were opened twice; the .HPK file
    // is left out.
    EXPECT_EQ(pStats->GetLoadOrder(), "a.txt\nbig.bin\n");
    const std::string log = pStats->GetLog();
    EXPECT_NE(log.find(", open, a.txt\n"), std::string::npos) << log;
    // The numbers are the offset, the length and the file's size.
    EXPECT_NE(log.find(", read, big.bin, 1024, 2048, 4096\n"), std::string::npos) << log;

    pStats->Reset();
    EXPECT_EQ(pStats->GetLog(), "");
    EXPECT_NE(pStats->GetReport().find("Average read rate: 0 bytes/s\nAverage read size: 0 bytes\n"),
              std::string::npos);
}
