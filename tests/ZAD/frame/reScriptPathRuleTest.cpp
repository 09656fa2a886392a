// The path rule over every script function that names a file: the table of
// tests/lua/zad/pathrule.lua runs in a script state registered as the
// program registers it (the engine's tables and the renderer's), and each
// row's refusals are counted in the log.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ZAD/frame/reScriptTable.h"
#include "ZOK/lua/luaBase.h"
#include "ZUB/core/crDebug.h"
#include "tests/ZUB/fs/fsTestUtil.h"
#include "tests/ZAD/frame/reScriptTestUtil.h"

namespace {

// The text of the rule's Lua script.
std::string ReadPathRuleScript(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Refusals(): how many paths the rule has refused so far, from the log.
int l_Refusals(lua_State* L)
{
    lua_pushinteger(L, ZUBTest::CountInLog("Refused path "));
    return 1;
}

class ScriptPathRule : public testing::Test {
protected:
    void SetUp() override
    {
        char szFolder[] = "/tmp/vellora-pathrule-XXXXXX";
        ASSERT_NE(mkdtemp(szFolder), nullptr);
        m_Folder = szFolder;
        std::filesystem::create_directories(m_Folder + "/log");
        std::filesystem::create_directories(m_Folder + "/outside");
        ZUB::Debug::OpenLog((m_Folder + "/log/").c_str(), "", "");
    }
    void TearDown() override
    {
        ZUB::Debug::Done();
        std::filesystem::remove_all(m_Folder);
    }
    std::string m_Folder;
};

TEST_F(ScriptPathRule, EveryFileFunctionRefusesEveryEscapeForm)
{
    ZAD::InstallRendererScripts();
    zadtest::ScriptState script;
    ASSERT_TRUE(script.Ok());
    zadtest::RegisterAsTheProgram();
    Platform::CSLock lock(ZOK::g_LuaLock);
    lua_register(ZOK::g_L, "Refusals", l_Refusals);
    const std::string outside = m_Folder + "/outside";
    lua_pushlstring(ZOK::g_L, outside.data(), outside.size());
    lua_setglobal(ZOK::g_L, "OUTSIDE");
    ASSERT_TRUE(script.Run(ReadPathRuleScript(std::string(VELLORA_DATA_DIR) + "/../tests/lua/zad/pathrule.lua")));
    // The host's assert reports on the console, its message on the next line.
    const std::vector<std::string>& console = zadtest::ScriptConsole();
    for (size_t i = 0; i < console.size(); ++i)
        EXPECT_NE(console[i].rfind("Assert failed", 0), 0u) << (i + 1 < console.size() ? console[i + 1] : "");
    // The table was run whole.
    EXPECT_EQ(script.Eval("ROWS"), "89");
    EXPECT_TRUE(std::filesystem::is_empty(outside));
}

} // namespace
