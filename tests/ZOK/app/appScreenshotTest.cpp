#include "ZOK/app/appScreenshot.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "ZOK/app/appBackend.h"
#include "ZOK/app/appLuaInternal.h"
#include "ZUB/fs/fsNative.h"

namespace {

namespace fs = std::filesystem;

// The pictures folder of a temporary root, with the numbers given taken.
class ScreenshotRequestTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "zokshot-XXXXXX").string();
        ASSERT_TRUE(mkdtemp(pattern.data()));
        m_Path = pattern;
        m_OldCwd = fs::current_path();
        fs::current_path(m_Path);
        fs::create_directories(m_Path + "/MyDocuments");
        ZUB::RCPtr<ZUB::IFileSystem> pNative;
        ZUB::CreateNativeFS(pNative);
        ZUB::FS::SetRoot(pNative);
    }
    void TearDown() override
    {
        Serve();
        ZOK::g_InterfaceInScreenshot.m_nValue = 0;
        ZUB::FS::Shutdown();
        fs::current_path(m_OldCwd);
        std::error_code ec;
        fs::remove_all(m_Path, ec);
    }
    void Take(int i) const
    {
        char sz[48];
        std::snprintf(sz, sizeof(sz), "/MyDocuments/shot%04d.jpg", i);
        std::ofstream(m_Path + sz) << "x";
    }
    // What the renderer gets; the request is then served.
    static ZOK::ScreenshotRequest Serve()
    {
        ZOK::ScreenshotRequest r;
        if (ZOK::GetPendingScreenshot(r))
            ZOK::FinishScreenshot(r);
        return r;
    }

    std::string m_Path;
    fs::path m_OldCwd;
};

TEST_F(ScreenshotRequestTest, TheFirstFreeNumberIsTaken)
{
    struct Case {
        std::set<int> taken;
        const char* szExpected;
    } cases[] = {
        {{}, "MyDocuments/shot0000.jpg"},
        {{0, 1}, "MyDocuments/shot0002.jpg"},
        {{1, 2, 3}, "MyDocuments/shot0000.jpg"},
        {{0, 2}, "MyDocuments/shot0001.jpg"},
    };
    for (const Case& c : cases) {
        fs::remove_all(m_Path + "/MyDocuments");
        fs::create_directories(m_Path + "/MyDocuments");
        for (int i : c.taken)
            Take(i);
        ASSERT_TRUE(ZOK::RequestNumberedScreenshot());
        EXPECT_FALSE(ZOK::IsScreenshotDone());
        EXPECT_EQ(Serve().m_sPath, c.szExpected);
        EXPECT_TRUE(ZOK::IsScreenshotDone());
    }
}

TEST_F(ScreenshotRequestTest, WithEveryNameTakenNothingIsRequested)
{
    for (int i = 0; i < 9000; ++i)
        Take(i);
    EXPECT_FALSE(ZOK::RequestNumberedScreenshot());
    EXPECT_TRUE(ZOK::IsScreenshotDone());
    ZOK::ScreenshotRequest r;
    EXPECT_FALSE(ZOK::GetPendingScreenshot(r));
}

TEST_F(ScreenshotRequestTest, RequestsCarryTheInterfaceSwitchAndANewerOneWaits)
{
    ZOK::g_InterfaceInScreenshot.m_nValue = 0;
    ZOK::RequestScreenshot("a.tga");
    ZOK::ScreenshotRequest first;
    ASSERT_TRUE(ZOK::GetPendingScreenshot(first));
    EXPECT_FALSE(first.m_bIncludeInterface);
    EXPECT_EQ(first.m_nCounter, 0);
    // A request posted while the first is written stays pending.
    ZOK::g_InterfaceInScreenshot.m_nValue = 1;
    ZOK::RequestScreenshot("b.tga");
    ZOK::FinishScreenshot(first);
    EXPECT_FALSE(ZOK::IsScreenshotDone());
    const ZOK::ScreenshotRequest second = Serve();
    EXPECT_EQ(second.m_sPath, "b.tga");
    EXPECT_TRUE(second.m_bIncludeInterface);
    EXPECT_TRUE(ZOK::IsScreenshotDone());
}

// The script functions with the headless backend, which has no render
// engine: a named screenshot is never requested (nothing would write it),
// a numbered one is, and ScreenshotWritten stays false.
TEST_F(ScreenshotRequestTest, ScriptsRequestScreenshotsOnlyWhereAnEngineWritesThem)
{
    ASSERT_FALSE(ZOK::GetGameBackend()->HasRenderEngine());
    lua_State* L = luaL_newstate();
    lua_register(L, "WriteScreenshot", ZOK::l_WriteScreenshot);
    lua_register(L, "ScreenshotWritten", ZOK::l_ScreenshotWritten);
    const auto run = [L](const char* szChunk) {
        EXPECT_EQ(luaL_dostring(L, szChunk), 0) << szChunk;
        const bool b = lua_gettop(L) > 0 && lua_toboolean(L, -1) != 0;
        lua_settop(L, 0);
        return b;
    };
    run("WriteScreenshot('AppData/shot.tga')");
    EXPECT_TRUE(ZOK::IsScreenshotDone()) << "no engine: nothing requested";
    run("WriteScreenshot()");
    EXPECT_EQ(Serve().m_sPath, "MyDocuments/shot0000.jpg");
    EXPECT_FALSE(run("return ScreenshotWritten()"));
    lua_close(L);
}

// A request whose file could not be written makes ScreenshotWritten false
// with the reason (with or without a render engine); the next request
// forgets the failure.
TEST_F(ScreenshotRequestTest, AFailedWriteReachesTheScripts)
{
    lua_State* L = luaL_newstate();
    lua_register(L, "ScreenshotWritten", ZOK::l_ScreenshotWritten);
    // The results as "<boolean> <reason or nil>".
    const auto written = [L] {
        EXPECT_EQ(luaL_dostring(L, "return ScreenshotWritten()"), 0);
        std::string result = lua_toboolean(L, 1) ? "true" : "false";
        result += lua_gettop(L) > 1 ? std::string(" ") + lua_tostring(L, 2) : " nil";
        lua_settop(L, 0);
        return result;
    };
    struct Case {
        bool bWritten;
        const char* szResult;
    } cases[] = {
        {false, "false the screenshot MyDocuments/shot0000.jpg could not be written"},
        {true, "false nil"}, // the headless backend has no engine: never true
        {false, "false the screenshot MyDocuments/shot0000.jpg could not be written"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(ZOK::RequestNumberedScreenshot());
        EXPECT_EQ(written(), "false nil") << "pending";
        ZOK::ScreenshotRequest r;
        ASSERT_TRUE(ZOK::GetPendingScreenshot(r));
        ZOK::FinishScreenshot(r, c.bWritten);
        EXPECT_EQ(written(), c.szResult);
    }
    lua_close(L);
}

// A path outside the game's folders comes back as a failure, whether or
// not an engine would write the frame.
TEST_F(ScreenshotRequestTest, PathsOutsideTheGameAreRefusedToTheScript)
{
    lua_State* L = luaL_newstate();
    lua_register(L, "WriteScreenshot", ZOK::l_WriteScreenshot);
    const char* const aPaths[] = {"'write//tmp/x/ESCAPED-shot.tga'", "'write/../x.tga'", "'..\\\\x.tga'",
                                  "'AppData/../../x.tga'", "'/tmp/x.tga'", "'AppData/x.tga\\0.txt'"};
    for (const char* szPath : aPaths) {
        const std::string chunk = std::string("return WriteScreenshot(") + szPath + ")";
        ASSERT_EQ(luaL_dostring(L, chunk.c_str()), 0) << szPath;
        ASSERT_EQ(lua_gettop(L), 2) << szPath;
        EXPECT_TRUE(lua_isnil(L, 1)) << szPath;
        EXPECT_EQ(std::string(lua_tostring(L, 2)).rfind("refused path ", 0), 0u) << lua_tostring(L, 2);
        lua_settop(L, 0);
        EXPECT_TRUE(ZOK::IsScreenshotDone()) << szPath;
    }
    ASSERT_EQ(luaL_dostring(L, "return WriteScreenshot('AppData/shot.tga')"), 0);
    EXPECT_EQ(lua_gettop(L), 0);
    lua_close(L);
}

} // namespace
