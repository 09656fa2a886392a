/*
 * Checks how the FS layer converts paths between their engine and operating system forms, how a
 * memory block moves overlapping bytes, and how the FS facade answers with and without a root file
 * system. The path tests run tables of inputs, where a null ErrorCategory means success. The
 * facade tests share process-wide state: the first expects no root to be set, while the second
 * installs one and ends with Shutdown, which clears it again.
 */
#include "ZUB/fs/fsFileSystem.h"

#include "ZUB/fs/fsBlockStream.h"
#include "ZUB/fs/fsNative.h"
#include "tests/ZUB/fs/fsTestUtil.h"

#include <cstring>

using namespace ZUB;

TEST(FsPaths, ToOSPathConvertsAndRefuses)
{
    struct Case {
        const char* szIn;
        ErrorCategory expected;
        const char* szOut;
    };
    // Device names are refused in upper or lower case, with an extension, and as any path
    // component, but com0 and lpt0 pass. A component "." is accepted although "file." is not. A
    // colon passes after a drive letter or the game prefix, which is stripped along with a
    // following slash, but not inside "a:b".
    const Case aCases[] = {
        {"", nullptr, ""},
        {"data/a.con", nullptr, "data/a.con"},
        {"data/com0", nullptr, "data/com0"},
        {"data/lpt0.txt", nullptr, "data/lpt0.txt"},
        {"data/./file", nullptr, "data/./file"},
        {"data\\sub\\x.lua", nullptr, "data/sub/x.lua"},
        {"C:/Games/a", nullptr, "C:/Games/a"},
        {"game:/data/x", nullptr, "data/x"},
        {"GAME:data", nullptr, "data"},
        {"\\\\server\\share/x", nullptr, "//server/share/x"},
        {"/abs/x", nullptr, "/abs/x"},
        {"../up/x", nullptr, "../up/x"},
        {"data/\xc3\xa9t\xc3\xa9.txt", nullptr, "data/\xc3\xa9t\xc3\xa9.txt"},
        {"data/con.txt", g_szReservedWinName, ""},
        {"data/CLOCK$", g_szReservedWinName, ""},
        {"Lpt9/x", g_szReservedWinName, ""},
        {"data/file.", g_szEndsWithDot, ""},
        {"data/ x", g_szBeginsWithSpace, ""},
        {"data/x /y", g_szBeginsWithSpace, ""},
        {"data/a*b", g_szInvalidChar, ""},
        {"data/a:b", g_szInvalidChar, ""},
        {"data/a\x01", g_szInvalidChar, ""},
        {"data/a\"b", g_szInvalidChar, ""},
    };
    for (const Case& c : aCases) {
        // Starts non-empty so that a refused path must be seen to clear the output, not leave it
        // alone.
        std::string out = "junk";
        EXPECT_EQ(FS::ToOSPath(c.szIn, out), c.expected) << c.szIn;
        EXPECT_EQ(out, c.szOut) << c.szIn;
    }
    std::string out;
    ASSERT_EQ(FS::ToOSPath("data/a|b", out), g_szInvalidChar);
    EXPECT_STREQ(GetLastErrorText(), "Invalid Char -> file data/a|b, char |");
}

TEST(FsPaths, ANativeRootsOwnNamesAreTheMachinesOnlyWhatFollowsIsChecked)
{
    // Registered with a trailing slash, yet the second case matches without it. The last case
    // leaves the root after " home.", so checking starts from the beginning and its leading space
    // is refused.
    FS::AddNativeRoot("/tmp/ home./data./");
    struct Case {
        const char* szIn;
        ErrorCategory expected;
    };
    const Case aCases[] = {
        {"/tmp/ home./data./Save/a.sav", nullptr},
        {"/tmp/ home./data.", nullptr},
        {"/tmp/ home./data./Save/ a", g_szBeginsWithSpace},
        {"/tmp/ home./data./con", g_szReservedWinName},
        {"/tmp/ home./other/x", g_szBeginsWithSpace},
    };
    for (const Case& c : aCases) {
        std::string out;
        EXPECT_EQ(FS::ToOSPath(c.szIn, out), c.expected) << c.szIn;
        EXPECT_EQ(out, c.expected ? "" : c.szIn) << c.szIn;
    }
}

TEST(FsPaths, NormalizeAndFromOSPath)
{
    // A leading "./" and a final "." or ".." are kept. A ".." with nothing left to remove is
    // dropped, so "a/b/../../../c" gives "c".
    const char* const aCases[][2] = {
        {"a//b/./c/../d", "a/b/d"},
        {"./x/y", "./x/y"},
        {"a/.", "a/."},
        {"a/b/..", "a/b/.."},
        {"a/../b", "b"},
        {"a/b/../../../c", "c"},
        {"/../x", "/x"},
        {"a/b/../../c", "c"},
        {"x", "x"},
    };
    for (auto& c : aCases) {
        char sz[64];
        std::strcpy(sz, c[0]);
        FS::NormalizePath(sz);
        EXPECT_STREQ(sz, c[1]) << c[0];
    }
    std::string out;
    FS::FromOSPath("\\\\srv\\share\\x", out);
    EXPECT_EQ(out, "\\\\srv/share/x");
    FS::FromOSPath("C:\\a\\b", out);
    EXPECT_EQ(out, "C:/a/b");
}

TEST(FsBlock, DefaultMoveMatchesCopyThroughBuffer)
{
    // Source and destination overlap in each pair: moving 10 bytes from 0 to 4 shares bytes 4 to
    // 9, so a plain front-to-back copy would overwrite bytes not yet read.
    for (auto [nDest, nSrc] : {std::pair<uint32_t, uint32_t>{4, 0}, {0, 4}, {5, 0}}) {
        RCPtr<IBlock> pBlock;
        CreateMemBlock(pBlock, 16);
        ASSERT_EQ(pBlock->SetSize(20), nullptr);
        uint8_t aData[20], aExpected[20];
        for (int i = 0; i < 20; ++i)
            aData[i] = aExpected[i] = static_cast<uint8_t>(i + 1);
        std::memmove(aExpected + nDest, aData + nSrc, 10);
        ASSERT_EQ(pBlock->Write(0, aData, 20), nullptr);
        // The qualified call bypasses virtual dispatch, so the base class's Move runs even if the
        // memory block overrides it.
        ASSERT_EQ(pBlock->IBlock::Move(nDest, nSrc, 10), nullptr);
        EXPECT_EQ(std::memcmp(pBlock->GetMemory(), aExpected, 20), 0) << nDest << " " << nSrc;
    }
    RCPtr<IBlock> pBlock;
    CreateMemBlock(pBlock, 16);
    pBlock->SetSize(15);
    // 6 + 10 = 16 passes the size of 15, while an empty move to 15 ends exactly on it and is
    // allowed.
    EXPECT_EQ(pBlock->Move(6, 0, 10), g_szBlockError);
    EXPECT_STREQ(GetLastErrorText(), "Block Error -> boundary check error");
    EXPECT_EQ(pBlock->Move(15, 0, 0), nullptr);
}

TEST(FsFacade, WorksWithoutRootWhereAllowed)
{
    EXPECT_FALSE(FS::Exists(nullptr));
    EXPECT_FALSE(FS::Exists(""));
    EXPECT_FALSE(FS::Exists("config.ini"));
    std::string s;
    // The OS path key is answered from the path itself, so it needs neither a root nor an existing
    // file.
    EXPECT_EQ(FS::GetMetadataString("a/b.txt", FS::KeyOSPath(), s), nullptr);
    EXPECT_EQ(s, "a/b.txt");
    RCPtr<FS::IEnum> pEnum;
    EXPECT_NE(FS::CreateEnum(pEnum, ""), nullptr);
    EXPECT_FALSE(pEnum);
}

TEST(FsFacade, ForwardsToRootUnderLock)
{
    ZUBTest::TempFolder tmp;
    tmp.Write("a.txt", "hello");
    RCPtr<IFileSystem> pNative;
    ASSERT_EQ(CreateNativeFS(pNative), nullptr);
    FS::SetRoot(pNative);
    ASSERT_NE(FS::g_pLock, nullptr);
    RCPtr<IFileSystem> pRoot;
    FS::GetRoot(pRoot);
    EXPECT_EQ(pRoot.Get(), pNative.Get());

    const std::string path = tmp / "a.txt";
    EXPECT_TRUE(FS::Exists(path.c_str()));
    EXPECT_EQ(FS::GetSize(path.c_str()), 5u);

    RCPtr<IBlock> pBlock;
    ASSERT_EQ(FS::Open(pBlock, path.c_str(), FS::ofRead | FS::ofShareRead), nullptr);
    EXPECT_EQ(ZUBTest::ReadAll(pBlock.Get()), "hello");
    // A failing open leaves no object behind.
    EXPECT_EQ(FS::Open(pBlock, (tmp / "missing.txt").c_str(), FS::ofRead), g_szFileNotFound);
    // The pointer still held the block of a.txt before the failing call, so this also shows that
    // the old reference is dropped.
    EXPECT_FALSE(pBlock);

    // An unknown key is no error: the call succeeds and empties the old value.
    std::string value = "x";
    EXPECT_EQ(FS::GetMetadataString(path.c_str(), InternedStr("NoSuchKey"), value), nullptr);
    EXPECT_EQ(value, "");
    EXPECT_EQ(FS::GetMetadataString(path.c_str(), FS::KeyOSPath(), value), nullptr);
    EXPECT_EQ(value, path);

    char szNative[256];
    EXPECT_STREQ(Debug::ResolveSourcePath(path.c_str(), szNative, sizeof(szNative)), path.c_str());

    // The test's own references go first, so none of its pointers holds the file system past
    // Shutdown.
    pRoot.Reset();
    pNative.Reset();
    FS::Shutdown();
    EXPECT_EQ(FS::g_pLock, nullptr);
    EXPECT_EQ(FS::g_pRoot, nullptr);
    // The file is still on disk here, as the temporary folder is in scope; the answer is false
    // because the root is gone.
    EXPECT_FALSE(FS::Exists(path.c_str()));
}
