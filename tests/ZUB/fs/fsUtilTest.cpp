/*
 * Covers the path helpers, which work on strings alone, and the helpers that go through the global
 * root. For the latter, a fixture installs a root that maps relative names into a temporary
 * folder, so a test can write a file directly and read it through the root, or the reverse.
 */
#include "ZUB/fs/fsUtil.h"

#include "ZUB/fs/fsBlockStream.h"
#include "ZUB/fs/fsMount.h"
#include "ZUB/fs/fsNative.h"
#include "ZUB/fs/fsTranslate.h"
#include "tests/ZUB/fs/fsTestUtil.h"

using namespace ZUB;

TEST(FsUtil, SplitsPaths)
{
    std::string folder, name, base, ext;
    const char* const aSplit[][3] = {{"a/b/c.txt", "a/b", "c.txt"}, {"c.txt", "", "c.txt"}, {"", "", ""}, {"a/", "a", ""}};
    for (auto& c : aSplit) {
        FS::SplitPath(c[0], folder, name);
        EXPECT_EQ(folder, c[1]) << c[0];
        EXPECT_EQ(name, c[2]) << c[0];
    }
    // Only the last dot starts the extension, and the dot itself is in neither part.
    FS::SplitPathExt("a/b.tar.gz", folder, base, ext);
    EXPECT_EQ(folder + "|" + base + "|" + ext, "a|b.tar|gz");
    FS::SplitPathExt("dir/README", folder, base, ext);
    EXPECT_EQ(folder + "|" + base + "|" + ext, "dir|README|");

    struct Cut {
        const char* szIn;
        bool bResult;
        const char* szOut;
    };
    // A trailing separator is dropped before the cut, so "a/b/" gives "a/". With no parent left
    // the result is false, yet "a/" has still become "a".
    for (const Cut& c : {Cut{"a/b/", true, "a/"}, Cut{"a/b", true, "a/"}, Cut{"b", false, "b"}, Cut{"a/", false, "a"},
                         Cut{"a\\b", true, "a\\"}}) {
        std::string s = c.szIn;
        EXPECT_EQ(FS::CutToParentFolder(s), c.bResult) << c.szIn;
        EXPECT_EQ(s, c.szOut) << c.szIn;
    }

    EXPECT_TRUE(FS::MatchWildcard("a.lua", "*.LUA"));
    // The star has to try again: after the first "ab" the '?' takes 'c' and "abd" is left over, so
    // the match must start at the second "ab".
    EXPECT_TRUE(FS::MatchWildcard("abcabd", "*ab?"));
    EXPECT_TRUE(FS::MatchWildcard("", "*"));
    EXPECT_FALSE(FS::MatchWildcard("a.luac", "*.lua"));
    EXPECT_FALSE(FS::MatchWildcard("ab", "a?b"));
}

namespace {

class FsUtilRoot : public ::testing::Test {
protected:
    void SetUp() override
    {
        RCPtr<IFileSystem> pNative;
        CreateNativeFS(pNative);
        RCPtr<ITransFS> pTrans;
        CreateTransFS(pTrans, (m_Tmp.Path() + "/").c_str(), pNative);
        FS::SetRoot(pTrans);
    }
    void TearDown() override { FS::Shutdown(); }

    // Outlives TearDown, so the root is shut down before the folder is deleted.
    ZUBTest::TempFolder m_Tmp;
};

} // namespace

TEST_F(FsUtilRoot, ListsFilesFlatAndRecursive)
{
    m_Tmp.Write("x/y/z.txt", "");
    m_Tmp.Write("x/w.txt", "");
    m_Tmp.Write("x/a.lua", "");
    m_Tmp.Write("x/empty/.keep", "");
    std::vector<std::string> list;
    ASSERT_EQ(FS::ListFilesRecursive("x/", "*", list), nullptr);
    // Names are sorted within a folder, and a folder follows its own contents. The file .keep is
    // not listed.
    EXPECT_EQ(list, (std::vector<std::string>{"x/a.lua", "x/empty", "x/w.txt", "x/y/z.txt", "x/y"}));
    list.clear();
    ASSERT_EQ(FS::ListFiles("x/", "*.LUA", list), nullptr);
    EXPECT_EQ(list, (std::vector<std::string>{"x/a.lua"}));
    // The list is not cleared first: results are appended after x/a.lua. The search enters y
    // although that name does not match the mask.
    ASSERT_EQ(FS::ListFilesRecursive("x", "*.txt", list), nullptr);
    EXPECT_EQ(list, (std::vector<std::string>{"x/a.lua", "x/w.txt", "x/y/z.txt"}));
    EXPECT_EQ(FS::ListFiles("none", "*", list), g_szPathNotFound);
    RCPtr<FS::IEnum> pEnum;
    EXPECT_EQ(CreateFolderEnum(pEnum, "none/"), g_szPathNotFound);
    // Even on failure the caller gets an enumerator, one that is already at its end.
    ASSERT_TRUE(pEnum);
    EXPECT_FALSE(pEnum->IsValid());
}

TEST_F(FsUtilRoot, WholeFilesTimesAndDownloads)
{
    m_Tmp.Write("z.bin", std::string("ab\0cd", 5));
    std::string text;
    ASSERT_TRUE(FS::ReadFileToString("z.bin", text));
    // The file holds five bytes, but the text stops at the zero byte.
    EXPECT_EQ(text, "ab");
    EXPECT_FALSE(FS::ReadFileToString("none.bin", text));
    ASSERT_TRUE(FS::WriteStringToFile("out.txt", "written"));
    EXPECT_EQ(m_Tmp.Read("out.txt"), "written");
    ASSERT_TRUE(FS::WriteStringToFile("out.txt", "w"));
    EXPECT_EQ(m_Tmp.Read("out.txt"), "w");

    DateTime date{};
    ASSERT_EQ(FS::GetCreationTime("out.txt", date), nullptr);
    EXPECT_GE(date.m_nYear, 2024);
    EXPECT_EQ(FS::GetCreationTime("none.txt", date), g_szFileNotFound);

    // Both outputs start with other values, to show that a file without a memory address clears
    // them and still succeeds.
    const void* pAddress = &date;
    uint32_t nSize = 7;
    ASSERT_EQ(FS::GetMemoryAddress("out.txt", pAddress, nSize), nullptr);
    EXPECT_EQ(pAddress, nullptr);
    EXPECT_EQ(nSize, 0u);

    EXPECT_TRUE(FS::IsNativeFolder(m_Tmp.Path().c_str()));
    EXPECT_FALSE(FS::IsNativeFolder((m_Tmp / "out.txt").c_str()));

    EXPECT_EQ(FS::CommitDownload("dest.txt"), g_szPathNotFound);
    m_Tmp.Write("AppData/download.tmp", "downloaded");
    // Longer than the download, so any leftover tail would show.
    m_Tmp.Write("dest.txt", "old content, longer");
    ASSERT_EQ(FS::CommitDownload("dest.txt"), nullptr);
    EXPECT_EQ(m_Tmp.Read("dest.txt"), "downloaded");
}
