// The pack tool run as a user runs it: a pack is never lost to a failed
// change, errors are said in words and end with status 1, and a pack stored
// inside a codec block (as saved games are) can be listed and extracted.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/ptProcess.h"
#include "ZUB/fs/fsLzis.h"
#include "ZUB/fs/fsNative.h"
#include "ZUB/fs/fsPack.h"
#include "ZUB/fs/fsPool.h"

namespace {

namespace fs = std::filesystem;

// Gives each test a fresh folder holding a small source tree, and runs the tool there, so the
// tests can use short relative names that also appear unchanged in the expected messages.
class PackTool : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X characters, so the pattern has to be a
        // writable array and not a pointer to a literal.
        char szPattern[] = "/tmp/hpktool-XXXXXX";
        ASSERT_NE(mkdtemp(szPattern), nullptr);
        m_Dir = szPattern;
        Write("src/a.txt", "hello\n");
        Write("src/Sub/b.txt", "world\n");
    }
    void TearDown() override { fs::remove_all(m_Dir); }

    // Makes missing parent folders first, so tests can name nested paths directly. The stream is a
    // temporary that closes at the end of its statement, so the text is on disk before the tool is
    // started.
    void Write(const std::string& rel, const std::string& text)
    {
        const fs::path path = m_Dir + "/" + rel;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    // A file that is missing reads as an empty string and raises no failure. The comparisons of a
    // pack before and after a refused command rely on this when the pack did not exist at all.
    std::string Read(const std::string& rel)
    {
        std::ifstream in(m_Dir + "/" + rel, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Runs the tool in the temporary folder; its exit status.
    int Hpk(const std::vector<std::string>& args)
    {
        // Whether the process could be run is checked here, apart from the tool's own exit status,
        // which goes back to the caller. A test that expects status 1 therefore cannot pass
        // because the tool failed to start.
        std::vector<std::string> command = {VELLORA_HPK};
        command.insert(command.end(), args.begin(), args.end());
        Platform::ProcessOutput result;
        EXPECT_EQ(Platform::RunProcess(m_Dir.c_str(), command, std::string(), result), 0);
        m_Output = result.m_Output;
        m_Error = result.m_Error;
        return result.m_nExitCode;
    }

    // The names in the folder (the temporary files of a failed change
    // must not stay behind).
    std::vector<std::string> Names()
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_Dir))
            names.push_back(entry.path().filename().string());
        // A directory iterator gives entries in no set order, so two listings can be compared only
        // once they are sorted.
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string m_Dir;
    // Both texts belong to the latest Hpk call and are overwritten by the next, so a test has to
    // look at them before it runs the tool again.
    std::string m_Output;
    std::string m_Error;
};

TEST_F(PackTool, AFailedChangeLeavesThePackByteForByte)
{
    ASSERT_EQ(Hpk({"create", "p.hpk", "src"}), 0) << m_Error;
    const std::string before = Read("p.hpk");
    // Taken once before the loop: since no failed command may change anything, the same names and
    // bytes must hold after each of them.
    const std::vector<std::string> names = Names();
    struct Case {
        std::vector<std::string> m_Args;
        const char* m_szSaid;
    };
    // The create row names a pack that already exists, so the tool must find the source missing
    // before it gives up the old contents. The delete row has no line end in its text because more
    // may follow on that line.
    const Case cases[] = {
        {{"create", "p.hpk", "missing-folder"}, "hpk: missing-folder: no such file or folder\n"},
        {{"add", "p.hpk", "missing-file"}, "hpk: missing-file: no such file or folder\n"},
        {{"delete", "p.hpk", "not/there"}, "hpk: not/there: cannot be deleted from the pack"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Args[0]);
        EXPECT_EQ(Hpk(c.m_Args), 1);
        // Searching backwards from position 0 can match at position 0 alone, so this tests that
        // standard error starts with the text. Later messages may follow it.
        EXPECT_EQ(m_Error.rfind(c.m_szSaid, 0), 0u) << m_Error;
        // Compared inside EXPECT_TRUE so that a failure prints the short note and not two binary
        // packs.
        EXPECT_TRUE(Read("p.hpk") == before) << "the pack changed";
        EXPECT_EQ(Names(), names);
    }
    // A change that works replaces the pack and keeps its permissions.
    fs::permissions(m_Dir + "/p.hpk", fs::perms(0640));
    // The last argument is the name inside the pack: src/a.txt goes in as more/c.txt, which the
    // listing below must show. The mode set just before differs from what a newly made file would
    // commonly get, so losing it on replacement shows.
    ASSERT_EQ(Hpk({"add", "p.hpk", "src/a.txt", "more/c.txt"}), 0) << m_Error;
    EXPECT_EQ(fs::status(m_Dir + "/p.hpk").permissions(), fs::perms(0640));
    ASSERT_EQ(Hpk({"list", "p.hpk"}), 0);
    EXPECT_NE(m_Output.find("more/c.txt"), std::string::npos) << m_Output;
    EXPECT_EQ(Names(), names);
}

TEST_F(PackTool, BadInputIsSaidInWordsWithStatusOne)
{
    ASSERT_EQ(Hpk({"create", "p.hpk", "src"}), 0) << m_Error;
    Write("plain.txt", "this is no pack");
    // A plain file in the place of a folder makes the extraction fail for any user, whereas a
    // folder without write permission would not stop the superuser.
    Write("blocker", "a file where a folder should be");
    struct Case {
        std::vector<std::string> m_Args;
        const char* m_szSaid;
    };
    const Case cases[] = {
        {{"list", "plain.txt"}, "hpk: not a pack file: plain.txt (Invalid Format"},
        {{"list", "none.hpk"}, "hpk: no such pack file: none.hpk\n"},
        {{"extract", "p.hpk", "blocker/out"}, "hpk: cannot write blocker/out"},
        {{"create", "no/such/folder/p.hpk", "src"}, "hpk: cannot create no/such/folder/p.hpk: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Args[0] + " " + c.m_Args[1]);
        EXPECT_EQ(Hpk(c.m_Args), 1);
        EXPECT_EQ(m_Error.rfind(c.m_szSaid, 0), 0u) << m_Error;
    }
    // This command line ends with 2 and not 1, which lets a script tell a usage message from a
    // failed operation. The help text is expected on standard error.
    EXPECT_EQ(Hpk({"help", "me"}), 2);
    EXPECT_NE(m_Error.find("Files are stored as they are unless --codec names a compression."), std::string::npos);
}

// Pack names are found without regard to case: files whose paths differ
// only by case are refused, both named, and nothing changes; with
// --rename-case the later one gets a numbered name and every file's
// content is kept.
TEST_F(PackTool, NamesThatDifferOnlyByCaseAreRefusedOrRenamed)
{
    ASSERT_EQ(Hpk({"create", "p.hpk", "src"}), 0) << m_Error;
    // These pairs need a file system that tells case apart. On one that does not, the second write
    // would replace the first and there would be no clash to report.
    Write("case/UPPER.TXT", "upper case\n");
    Write("case/upper.txt", "lower case\n");
    Write("case/Dir/x.txt", "x\n");
    Write("case/dir/y.txt", "y\n");
    Write("one/A.TXT", "capital a\n");
    Write("noext/README", "one\n");
    Write("noext/readme", "two\n");
    struct Case {
        std::vector<std::string> m_Args;
        int m_nExit;
        const char* m_szSaid; // the start of standard error
        std::vector<std::pair<std::string, std::string>> m_Content; // extracted path, text
    };
    // The order of the rows matters for p.hpk, which carries over from one to the next: the
    // refused add must leave a.txt alone, the next row replaces it under the very same name
    // without a clash, and the last row still finds it. The number goes before the extension, as
    // in upper~2.txt, or at the end when there is none, as in readme~2. Folders that differ by
    // case are joined: y.txt from dir comes out under Dir.
    const Case cases[] = {
        {{"create", "q.hpk", "case"}, 1, "hpk: \"UPPER.TXT\" and \"upper.txt\" differ only by case", {}},
        {{"add", "p.hpk", "one"}, 1, "hpk: \"a.txt\" and \"A.TXT\" differ only by case", {}},
        {{"add", "p.hpk", "src/a.txt", "a.txt"}, 0, "", {{"a.txt", "hello\n"}}},
        {{"create", "q.hpk", "case", "--rename-case"},
         0,
         "hpk: \"upper.txt\" is stored as \"upper~2.txt\"",
         {{"UPPER.TXT", "upper case\n"}, {"upper~2.txt", "lower case\n"}, {"Dir/x.txt", "x\n"}, {"Dir/y.txt", "y\n"}}},
        {{"create", "q.hpk", "noext", "--rename-case"},
         0,
         "hpk: \"readme\" is stored as \"readme~2\"",
         {{"README", "one\n"}, {"readme~2", "two\n"}}},
        {{"add", "p.hpk", "one", "--rename-case"}, 0, "hpk: \"A.TXT\" is stored as \"A~2.TXT\"",
         {{"a.txt", "hello\n"}, {"A~2.TXT", "capital a\n"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Args[0] + " " + c.m_Args[2]);
        // Each create row starts without a q.hpk, so a pack left by an earlier row cannot pass for
        // its result.
        fs::remove(m_Dir + "/q.hpk");
        const std::string before = Read(c.m_Args[1]);
        EXPECT_EQ(Hpk(c.m_Args), c.m_nExit) << m_Error;
        EXPECT_EQ(m_Error.rfind(c.m_szSaid, 0), 0u) << m_Error;
        if (c.m_nExit != 0) {
            EXPECT_TRUE(Read(c.m_Args[1]) == before) << "the pack changed";
            continue;
        }
        // Clears the last extraction, or a file left from an earlier row could satisfy the content
        // check.
        fs::remove_all(m_Dir + "/out");
        ASSERT_EQ(Hpk({"extract", c.m_Args[1], "out"}), 0) << m_Error;
        for (const auto& [path, text] : c.m_Content)
            EXPECT_EQ(Read("out/" + path), text) << path;
    }
}

TEST_F(PackTool, APackInsideAnLzisBlockIsListedAndExtracted)
{
    {
        // A saved game's layout: the pack's pool stored in an LZIS block.
        ZUB::RCPtr<ZUB::IFileSystem> pNative;
        ASSERT_EQ(ZUB::CreateNativeFS(pNative), nullptr);
        // These handles live in an inner scope so that they are released, and the file with them,
        // before the tool opens it.
        ZUB::RCPtr<ZUB::IBlock> pFile, pLzis, pEntry;
        const std::string path = m_Dir + "/save0000.sav";
        ASSERT_EQ(pNative->Open(pFile, path.c_str(),
                                ZUB::FS::ofRead | ZUB::FS::ofWrite | ZUB::FS::ofCreate | ZUB::FS::ofTruncate),
                  nullptr);
        // The layers stack from the file upwards: file block, LZIS block, pool, pack file system.
        // Whatever the pack writes passes through the codec on its way to the file.
        ASSERT_EQ(ZUB::CreateLZISBlock(pLzis, pFile), nullptr);
        ZUB::RCPtr<ZUB::IPool> pPool;
        ZUB::RCPtr<ZUB::IFileSystem> pPack;
        ASSERT_EQ(ZUB::CreateBlockPool(pPool, pLzis), nullptr);
        ASSERT_EQ(ZUB::CreatePackFS(pPack, pPool), nullptr);
        ASSERT_EQ(pPack->CreateFolder("info"), nullptr);
        // The length is checked twice below: the listing must show 5000, the size of the entry
        // itself and not of its compressed form, and the extracted file must hold all of it.
        const std::string text(5000, 'x');
        ASSERT_EQ(pPack->Open(pEntry, "info/realm.txt", ZUB::FS::ofWrite | ZUB::FS::ofCreate | ZUB::FS::ofTruncate),
                  nullptr);
        ASSERT_EQ(pEntry->SetSize(static_cast<uint32_t>(text.size())), nullptr);
        ASSERT_EQ(pEntry->Write(0, text.data(), static_cast<uint32_t>(text.size())), nullptr);
        // The stack is closed from the top down: the entry is released, the pack flushed, then
        // pack and pool let go. The LZIS block is flushed last, because the layers above it write
        // into it and an earlier flush could miss their data.
        pEntry.Reset();
        ASSERT_EQ(pPack->Flush(), nullptr);
        pPack.Reset();
        pPool.Reset();
        ASSERT_EQ(pLzis->Flush(), nullptr);
    }
    // Makes sure the outer layer really is the codec block. Without this the test could pass on a
    // plain pack.
    ASSERT_EQ(Read("save0000.sav").substr(0, 4), "LZIS");
    ASSERT_EQ(Hpk({"list", "save0000.sav"}), 0) << m_Error;
    EXPECT_EQ(m_Output.rfind("pack stored in a lzis block\n", 0), 0u) << m_Output;
    EXPECT_NE(m_Output.find("5000  info/realm.txt"), std::string::npos) << m_Output;
    ASSERT_EQ(Hpk({"extract", "save0000.sav", "out"}), 0) << m_Error;
    EXPECT_EQ(Read("out/info/realm.txt"), std::string(5000, 'x'));
}

} // namespace
