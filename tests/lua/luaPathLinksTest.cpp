// Runs tests/lua/links/pathlinks.lua in a game folder of its own that holds
// symbolic links: "outgame" leads to a folder outside the game's and the
// user's folders, "inside" to the game's folder "real"; the user folder
// holds "outuser" (outside) and "inuser" (its own "ureal"). The host is
// booted as luaTestMain.cpp boots it, with the log open so that refused
// paths can be counted.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "ZOK/app/appConsole.h"
#include "ZOK/lua/luaBase.h"
#include "ZUB/core/crDebug.h"
#include "tests/ZUB/fs/fsTestUtil.h"
#include "ZUB/core/loc.h"
#include "ZUB/fs/fsEnginePath.h"
#include "ZUB/fs/fsMount.h"
#include "ZUB/fs/fsNative.h"

namespace {

namespace fs = std::filesystem;

// Proves that the file functions offered to Lua scripts cannot read or change anything through a
// link that leaves the allowed folders, while links that stay inside work. MakeTree builds the
// folders and links, and Outside takes a snapshot of the forbidden folder that is kept in
// s_Outside. SetUp boots the script host on that tree and gives the script three helpers to
// rebuild the tree, compare the snapshot and count refusals. The test then runs the script,
// searches the captured console lines for failed asserts and compares the snapshot once more.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces an existing file. The stream is a temporary that closes at the end of its statement, so
// the text is written out before a snapshot can follow.
void WriteText(const std::string& path, const std::string& text)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Shared at file level because the Lua functions and the console callback receive no pointer to
// the fixture.
std::string s_Root;
std::map<std::string, std::string> s_Outside;
std::vector<std::string> s_Console;

// Maps each path below "outside" to its mode, the nanosecond part of its change time and, for a
// regular file, its text. Added, removed and renamed entries alter the keys; edits alter the
// values. lstat describes a link itself and not its target.
std::map<std::string, std::string> Outside()
{
    std::map<std::string, std::string> seen;
    for (const auto& entry : fs::recursive_directory_iterator(s_Root + "/outside")) {
        struct stat st;
        lstat(entry.path().c_str(), &st);
        seen[entry.path().string()] = std::to_string(st.st_mode) + ":" + std::to_string(st.st_mtim.tv_nsec) + ":" +
                                      (entry.is_regular_file() ? ReadText(entry.path().string()) : "");
    }
    return seen;
}

// The same files outside, in the game's "real" and the user's "ureal".
void MakeTree()
{
    // Leaves "game" before it is deleted, since it may be the working folder; the last line enters
    // the new one.
    fs::current_path(s_Root);
    // remove_all deletes links without following them, so clearing "game" and "user" does not
    // reach through them.
    for (const char* szFolder : {"game", "user", "outside"})
        fs::remove_all(s_Root + "/" + szFolder);
    for (const char* szFolder : {"outside", "game/real", "user/ureal"}) {
        const std::string folder = s_Root + "/" + szFolder;
        WriteText(folder + "/secret.lua", "return 'secret'\n");
        WriteText(folder + "/dir/inner.txt", "inner\n");
        fs::create_directories(folder + "/empty");
        fs::create_directories(folder + "/svn/.svn");
    }
    WriteText(s_Root + "/game/local.txt", "local\n");
    // Both directions are covered by both kinds of target: the links out are one absolute and one
    // relative, and so are the links inside. A relative target counts from the link's own folder,
    // so "../outside" starts at "user".
    fs::create_directory_symlink(s_Root + "/outside", s_Root + "/game/outgame");
    fs::create_directory_symlink("real", s_Root + "/game/inside");
    fs::create_directory_symlink("../outside", s_Root + "/user/outuser");
    fs::create_directory_symlink(s_Root + "/user/ureal", s_Root + "/user/inuser");
    fs::current_path(s_Root + "/game");
}

// The snapshot must be taken again because rebuilt files carry new times. Earlier changes are
// forgotten with it, so a script has to call OutsideUntouched before this.
int l_ResetTree(lua_State*)
{
    MakeTree();
    s_Outside = Outside();
    return 0;
}

int l_OutsideUntouched(lua_State* L)
{
    lua_pushboolean(L, Outside() == s_Outside);
    return 1;
}

int l_Refusals(lua_State* L)
{
    lua_pushinteger(L, ZUBTest::CountInLog("Refused path "));
    return 1;
}

class LuaPathLinks : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, which needs a writable array.
        char aFolder[] = "/tmp/vellora-links-XXXXXX";
        ASSERT_NE(mkdtemp(aFolder), nullptr);
        s_Root = aFolder;
        MakeTree();
        s_Outside = Outside();
        // The log lies beside "outside", so writing to it does not disturb the snapshot.
        fs::create_directories(s_Root + "/log");
        ZUB::Debug::OpenLog((s_Root + "/log/").c_str(), "", "");
        ASSERT_NO_FATAL_FAILURE(ZUBTest::MountNativeAtRootAndWrite());
        ZUB::AddUserWriteRoot(s_Root + "/user/");
        ZOK::SetConsoleSink([](const char* szText, bool bError) {
            s_Console.push_back(std::string(bError ? "[error] " : "") + szText);
        });
        ZUB::CreateTranslationTable();
        ASSERT_NE(ZOK::CreateLuaStateWithHeap(32), nullptr);
        ZOK::RegisterEngineLua();
        // s_Root begins with a slash, so the result has two in a row, as in
        // "write//tmp/vellora-links-abc123/user/".
        const std::string writeFolder = "write/" + s_Root + "/user/";
        lua_pushlstring(ZOK::g_L, writeFolder.data(), writeFolder.size());
        lua_setglobal(ZOK::g_L, "TEST_WRITE_FOLDER");
        lua_register(ZOK::g_L, "Refusals", l_Refusals);
        lua_register(ZOK::g_L, "ResetTree", l_ResetTree);
        lua_register(ZOK::g_L, "OutsideUntouched", l_OutsideUntouched);
        // Drops what booting printed, so the test judges the script's own lines.
        s_Console.clear();
    }
    void TearDown() override
    {
        ZOK::CloseLuaState();
        ZUB::DestroyTranslationTable();
        ZOK::SetConsoleSink(nullptr);
        ZUB::FS::Shutdown();
        ZUB::ClearUserWriteRoots();
        ZUB::Debug::Done();
        // Steps out of the temporary tree before deleting it. The error code keeps a failed
        // removal from throwing.
        fs::current_path(VELLORA_LUA_TEST_DIR);
        std::error_code ignored;
        fs::remove_all(s_Root, ignored);
    }
};

TEST_F(LuaPathLinks, EveryFileFunctionRefusesLinksOutAndFollowsLinksInside)
{
    // Held to the end of the test, because the Lua state is still read after the script has run.
    Platform::CSLock lock(ZOK::g_LuaLock);
    const std::string script = ReadText(std::string(VELLORA_LUA_TEST_DIR) + "/links/pathlinks.lua");
    const bool bOk = ZOK::RunLuaString(ZOK::g_L, script.c_str());
    std::string console;
    bool bAssertFailed = false;
    for (const std::string& line : s_Console) {
        console += line + "\n";
        bAssertFailed |= line.rfind("Assert failed", 0) == 0;
    }
    EXPECT_TRUE(bOk) << console;
    EXPECT_FALSE(bAssertFailed) << console;
    lua_getglobal(ZOK::g_L, "ROWS");
    // Catches a script that ends early without an error. A missing ROWS is nil, which
    // lua_tointeger turns into 0. The number has to change along with the script's count.
    EXPECT_EQ(lua_tointeger(ZOK::g_L, -1), 31);
    lua_pop(ZOK::g_L, 1);
    // Also covers whatever the script did after its last own check.
    EXPECT_EQ(Outside(), s_Outside);
}

} // namespace
