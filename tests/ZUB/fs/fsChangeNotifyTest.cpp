/*
 * Drives the change notifications with real files in a temporary folder: files are written,
 * renamed and deleted, and a poll hands the collected changes to a monitor that records them as
 * "path kind" strings. The fixture installs a native file system as the root before it starts the
 * watcher, because a new file must open through that root to be reported. The notify interval is
 * set to 0 and polling is done by hand, so each test decides where one batch ends and the next
 * begins. TearDown undoes the global state.
 */
#include "ZUB/fs/fsChangeNotify.h"

#include "ZUB/fs/fsFileSystem.h"
#include "ZUB/fs/fsNative.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace {

// Calls are counted apart from the changes, because a batch can arrive empty and would leave no
// trace in m_Seen.
class Recorder : public ZUB::IChangeNotificationsMonitor {
public:
    void OnChange(const std::vector<ZUB::FileChange>& changes) override
    {
        ++m_nCalls;
        for (const ZUB::FileChange& c : changes)
            m_Seen.push_back(c.m_Path + " " + ZUB::CChangeNotifications::GetKindName(c.m_nKind));
    }
    int m_nCalls = 0;
    std::vector<std::string> m_Seen;
};

// A game folder with a native root over it, watched with an empty prefix,
// and an "AppData" folder watched under its mount name.
class ChangeNotify : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a string literal pointer.
        char tmpl[] = "/tmp/zub-notify-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_Folder = tmpl;
        ASSERT_NE(getcwd(m_OldCwd, sizeof m_OldCwd), nullptr);
        std::filesystem::create_directories(m_Folder + "/game/Data/Sub");
        std::filesystem::create_directories(m_Folder + "/appdata/ShaderCache");
        // Relative names resolve against the working folder, so it becomes the game folder for the
        // length of a test; TearDown goes back before it deletes the tree.
        ASSERT_EQ(chdir((m_Folder + "/game").c_str()), 0);
        ZUB::RCPtr<ZUB::IFileSystem> native;
        ASSERT_EQ(ZUB::CreateNativeFS(native), nullptr);
        ZUB::FS::SetRoot(native);
        *ZUB::g_pFSChangeNotifyTimeMs = 0;
        ZUB::CChangeNotifications::Init({{m_Folder + "/game", ""}, {m_Folder + "/appdata", "AppData"}},
                                        {"AppData/ShaderCache"});
        // Counts the two entries given to Init, not the subfolders such as Data/Sub below them.
        ASSERT_EQ(ZUB::CChangeNotifications::GetFolderCount(), 2);
        ASSERT_EQ(ZUB::CChangeNotifications::RegisterMonitor(&m_Monitor), 0);
        // Registering the same monitor again gives the same index and adds no second entry: the
        // tests see one call per dispatch.
        ASSERT_EQ(ZUB::CChangeNotifications::RegisterMonitor(&m_Monitor), 0);
    }
    void TearDown() override
    {
        // The watcher is stopped first, while the root and the folders it works on still exist, so
        // removing the tree is not watched.
        ZUB::CChangeNotifications::Done();
        *ZUB::g_pFSChangeNotifyTimeMs = 2000;
        ZUB::FS::Shutdown();
        ASSERT_EQ(chdir(m_OldCwd), 0);
        std::filesystem::remove_all(m_Folder);
    }
    // One dispatch: at least a millisecond after the previous one.
    void Dispatch()
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ZUB::CChangeNotifications::Poll();
    }
    void WriteFile(const std::string& path, const char* text)
    {
        // The temporary stream closes the file at the end of the statement. That matters here,
        // since a file still open for writing is held back.
        std::ofstream(m_Folder + "/" + path) << text;
    }
    std::string m_Folder;
    char m_OldCwd[4096];
    Recorder m_Monitor;
};

TEST_F(ChangeNotify, RepeatsCollapseIntoOneChangePerPath)
{
    WriteFile("game/Data/a.lua", "1"); // created, then modified
    WriteFile("game/Data/Sub/b.lua", "x");
    Dispatch();
    WriteFile("game/Data/Sub/b.lua", "y"); // two saves
    WriteFile("game/Data/Sub/b.lua", "z");
    WriteFile("game/Data/a.lua", "2"); // modified, then deleted
    std::remove((m_Folder + "/game/Data/a.lua").c_str());
    Dispatch();
    // The list spans both batches. In the second, two saves of b.lua become one Modified, and the
    // modification of a.lua gives way to its deletion.
    const std::vector<std::string> expected = {
        "Data\\a.lua Created", "Data\\Sub\\b.lua Created", "Data\\Sub\\b.lua Modified", "Data\\a.lua Deleted"};
    EXPECT_EQ(m_Monitor.m_Seen, expected);
    EXPECT_EQ(m_Monitor.m_nCalls, 2);
    // Nothing pending: no call.
    Dispatch();
    EXPECT_EQ(m_Monitor.m_nCalls, 2);
}

TEST_F(ChangeNotify, IgnoredPrefixesRenamesAndNewFolders)
{
    // Falls under the ignored prefix given to Init, which is spelled with a forward slash although
    // reported paths use backslashes.
    WriteFile("appdata/ShaderCache/s.bin", "x");
    WriteFile("appdata/user.ini", "x");
    std::filesystem::create_directories(m_Folder + "/game/New/Deeper");
    Dispatch(); // the new folders are watched from here on
    WriteFile("game/New/Deeper/c.txt", "x");
    std::filesystem::rename(m_Folder + "/appdata/user.ini", m_Folder + "/appdata/user2.ini");
    Dispatch();
    // The opening test goes through the root, where "AppData" is no mount:
    // that change cannot be opened and is dropped.
    const std::vector<std::string> expected = {"New\\Deeper\\c.txt Created"};
    EXPECT_EQ(m_Monitor.m_Seen, expected);
}

TEST_F(ChangeNotify, FileStillBeingWrittenIsReportedOnceClosed)
{
    std::string path = m_Folder + "/game/Data/big.dat";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("partial", f);
    // Pushes the text out of the stdio buffer, so the file has content on disk while the handle is
    // still open.
    std::fflush(f);
    Dispatch();
    // Retried: the monitors hear of an empty batch.
    EXPECT_EQ(m_Monitor.m_nCalls, 1);
    EXPECT_TRUE(m_Monitor.m_Seen.empty());
    std::fputs(" and the rest", f);
    std::fclose(f);
    Dispatch();
    // The change held back earlier keeps its kind: it arrives as Created, once, although more was
    // written in between.
    EXPECT_EQ(m_Monitor.m_Seen, std::vector<std::string>{"Data\\big.dat Created"});
}

// Runs without the fixture, so Init has not been called: registering gives -1, polling is harmless
// and the folder count is 0. A kind outside the known ones is named "Unknown".
TEST(ChangeNotifyWithoutManager, DoesNothing)
{
    Recorder r;
    EXPECT_EQ(ZUB::CChangeNotifications::RegisterMonitor(&r), -1);
    ZUB::CChangeNotifications::Poll();
    EXPECT_EQ(ZUB::CChangeNotifications::GetFolderCount(), 0);
    EXPECT_STREQ(ZUB::CChangeNotifications::GetKindName(7), "Unknown");
}

} // namespace
