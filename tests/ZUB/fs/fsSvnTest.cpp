/*
 * Checks the Subversion helpers without a real client or server. The fixture builds a temporary
 * folder, puts a shell script named svn ahead of the real one on PATH and moves the process into a
 * work folder served by the native root. Tests call the helpers, then read what the script
 * recorded: its arguments, and a copy of the targets file. PATH and the current folder belong to
 * the whole process, so TearDown has to put both back.
 */
#include "ZUB/fs/fsSvn.h"

#include "ZUB/core/crSystem.h"
#include "ZUB/fs/fsFileSystem.h"
#include "ZUB/fs/fsNative.h"

#include "../core/crTestUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

using ZUBTest::ReadText;

// A working folder with a native root, and a stand-in "svn" first on PATH
// that records its arguments one per line and answers status queries.
class Subversion : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // literal pointer.
        char tmpl[] = "/tmp/zub-svn-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_Folder = tmpl;
        ASSERT_NE(getcwd(m_OldCwd, sizeof m_OldCwd), nullptr);
        std::filesystem::create_directories(m_Folder + "/bin");
        std::filesystem::create_directories(m_Folder + "/work");
        // For add and del, the fifth argument is the targets file; it is copied because the helper
        // deletes the original after a successful run. For status, the third argument is the path,
        // and its text picks the reply: unversioned, an error on stderr only, or modified.
        std::ofstream(m_Folder + "/bin/svn") << "#!/bin/sh\n"
                                                "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$ZUB_SVN_ARGS\"\n"
                                                "case \"$1\" in\n"
                                                "  add|del) cat \"$5\" > \"$ZUB_SVN_ARGS.targets\" ;;\n"
                                                "  status) case \"$3\" in\n"
                                                "    *new*) echo \"?       $3\" ;;\n"
                                                "    *broken*) echo 'svn: E155007' >&2 ;;\n"
                                                "    *) echo \"M       $3\" ;; esac ;;\n"
                                                "esac\n";
        std::filesystem::permissions(m_Folder + "/bin/svn", std::filesystem::perms::owner_all);
        m_OldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
        // The old PATH stays behind the fake folder because the script itself needs cat.
        setenv("PATH", (m_Folder + "/bin:" + m_OldPath).c_str(), 1);
        setenv("ZUB_SVN_ARGS", (m_Folder + "/args").c_str(), 1);
        // Relative paths, including the temporary targets file, now resolve inside the work
        // folder.
        ASSERT_EQ(chdir((m_Folder + "/work").c_str()), 0);
        ZUB::RCPtr<ZUB::IFileSystem> native;
        ASSERT_EQ(ZUB::CreateNativeFS(native), nullptr);
        ZUB::FS::SetRoot(native);
    }
    void TearDown() override
    {
        ZUB::FS::Shutdown();
        setenv("PATH", m_OldPath.c_str(), 1);
        // Leaves the work folder before it is deleted.
        ASSERT_EQ(chdir(m_OldCwd), 0);
        std::filesystem::remove_all(m_Folder);
    }
    std::string Args() { return ReadText(m_Folder + "/args"); }
    std::string m_Folder;
    std::string m_OldPath;
    char m_OldCwd[4096];
};

TEST_F(Subversion, WorkingCopyNeedsARealSvnFolder)
{
    std::filesystem::create_directories(m_Folder + "/work/data/.svn");
    std::filesystem::create_directories(m_Folder + "/work/plain");
    std::ofstream(m_Folder + "/work/file/.svn");
    EXPECT_TRUE(ZUB::FS::IsUnderSubversion("data"));
    EXPECT_FALSE(ZUB::FS::IsUnderSubversion("plain"));
    EXPECT_FALSE(ZUB::FS::IsUnderSubversion("missing"));
}

TEST_F(Subversion, WriteLinesEndsEachWithCrLf)
{
    ASSERT_EQ(ZUB::FS::WriteLines("lines.txt", {"a", "", "bc"}), nullptr);
    EXPECT_EQ(ReadText(m_Folder + "/work/lines.txt"), "a\r\n\r\nbc\r\n");
    // An empty list still rewrites the file, leaving it with zero bytes.
    ASSERT_EQ(ZUB::FS::WriteLines("lines.txt", {}), nullptr);
    EXPECT_EQ(ReadText(m_Folder + "/work/lines.txt"), "");
}

TEST_F(Subversion, AddAndRemovePassTargetsFiles)
{
    // The trailing slash is dropped and the folder itself is listed before its files; -N keeps the
    // client from adding the rest of the folder's contents.
    ASSERT_EQ(ZUB::SvnAdd("data/x/", {"a", "b"}), nullptr);
    EXPECT_EQ(Args(), "add\n-q\n-N\n--targets\n__zub_svn_temp_add.txt\n");
    EXPECT_EQ(ReadText(m_Folder + "/args.targets"), "data/x\r\ndata/x/a\r\ndata/x/b\r\n");
    EXPECT_FALSE(std::filesystem::exists(m_Folder + "/work/__zub_svn_temp_add.txt"));

    // Removal lists only the files, not the folder. The inner backslash survives, while the join
    // uses '/'.
    ASSERT_EQ(ZUB::SvnRemove("data\\y\\", {"c"}), nullptr);
    EXPECT_EQ(Args(), "del\n-q\n--force\n--targets\n__zub_svn_temp_remove.txt\n");
    EXPECT_EQ(ReadText(m_Folder + "/args.targets"), "data\\y/c\r\n");
    // With the old record gone, a missing args file proves that an empty list starts no client.
    std::filesystem::remove(m_Folder + "/args");
    EXPECT_EQ(ZUB::SvnRemove("data", {}), nullptr);
    EXPECT_FALSE(std::filesystem::exists(m_Folder + "/args"));
}

TEST_F(Subversion, PathsReachTheClientAsOneArgument)
{
    // Quotes, '&' and '|' would have run other commands through a shell.
    const char* path = "odd \"name\" & del x | y.txt";
    EXPECT_TRUE(ZUB::SvnIsVersioned(path));
    EXPECT_EQ(Args(), std::string("status\n-v\n") + path + "\n");
    EXPECT_FALSE(ZUB::SvnIsVersioned("new file.txt"));
    // The script prints this error on stderr alone, so there is no status line to accept.
    EXPECT_FALSE(ZUB::SvnIsVersioned("broken.txt"));
    // Starts as an error so that the null below can only come from the call.
    ZUB::ErrorCategory result = ZUB::g_szRunProcessError;
    EXPECT_FALSE(ZUB::SvnIsVersioned(path, &result));
    EXPECT_EQ(result, nullptr);
}

TEST_F(Subversion, MissingClientFailsAndKeepsTheTargetsFile)
{
    // No folder on PATH holds svn now, so starting the client fails.
    setenv("PATH", "/nonexistent", 1);
    EXPECT_EQ(ZUB::SvnAdd("data", {"a"}), ZUB::g_szRunProcessError);
    EXPECT_TRUE(std::filesystem::exists(m_Folder + "/work/__zub_svn_temp_add.txt"));
    ZUB::ErrorCategory result = nullptr;
    EXPECT_FALSE(ZUB::SvnIsVersioned("x", &result));
    EXPECT_EQ(result, ZUB::g_szRunProcessError);
}

TEST_F(Subversion, CommitDialogRunsTheRegisteredProgram)
{
    setenv("XDG_CONFIG_HOME", m_Folder.c_str(), 1);
    // No program is registered yet, so there is nothing to run.
    EXPECT_EQ(ZUB::SvnCommitDialog("data"), ZUB::g_szRunProcessError);
    ZUB::RegKey software, tortoise;
    ASSERT_EQ(software.Open(ZUB::RegKey::LocalMachine(), "Software", ZUB::RegKey::kWrite), nullptr);
    ASSERT_EQ(tortoise.Open(software, "TortoiseSVN", ZUB::RegKey::kWrite), nullptr);
    // The fake svn doubles as the dialog program: its first argument matches no case, so it only
    // records what it was given.
    tortoise.SetString("ProcPath", (m_Folder + "/bin/svn").c_str());
    EXPECT_EQ(ZUB::SvnCommitDialog("data/my map"), nullptr);
    EXPECT_EQ(Args(), "/command:commit\n/path:data/my map\n/notempfile\n");
    unsetenv("XDG_CONFIG_HOME");
}

} // namespace
