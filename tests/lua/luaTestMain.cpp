// Runs every tests/lua/*.lua as one GoogleTest case through the engine's
// script host, booted headless: the test folder (tests/lua) is the working
// folder and the native file system over it is the root, so scripts and
// their fixtures are reached by engine paths relative to it (the host
// lower-cases script paths: name test files in lower case). A case fails
// when the script does not compile, raises an error or reports a failed
// assert on the console. As in the program, the native file system is also
// mounted at "write"; a fresh temporary folder is the one user folder
// scripts may write below, named to them as the global TEST_WRITE_FOLDER
// ("write/" + the folder + "/").
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "ZOK/app/appConsole.h"
#include "ZOK/app/appGameApp.h"
#include "ZOK/lua/luaBase.h"
#include "ZUB/core/loc.h"
#include "ZUB/fs/fsEnginePath.h"
#include "tests/ZUB/fs/fsTestUtil.h"

namespace {

// Made on first use, after the global allocator, so it dies before it.
std::vector<std::string>& Console()
{
    static std::vector<std::string> s_aLines;
    return s_aLines;
}

void CaptureConsole(const char* szText, bool bError)
{
    Console().push_back(std::string(bError ? "[error] " : "") + szText);
}

std::vector<std::string> ListScripts()
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(VELLORA_LUA_TEST_DIR))
        if (entry.is_regular_file() && entry.path().extension() == ".lua")
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class LuaScript : public testing::TestWithParam<std::string> {
protected:
    void SetUp() override
    {
        ASSERT_EQ(chdir(VELLORA_LUA_TEST_DIR), 0);
        ASSERT_NO_FATAL_FAILURE(ZUBTest::MountNativeAtRootAndWrite());
        char aFolder[] = "/tmp/vellora-lua-XXXXXX";
        ASSERT_NE(mkdtemp(aFolder), nullptr);
        m_WriteFolder = aFolder;
        ZUB::AddUserWriteRoot(m_WriteFolder + "/");
        ZOK::SetConsoleSink(CaptureConsole);
        ZUB::CreateTranslationTable();
        ASSERT_NE(ZOK::CreateLuaStateWithHeap(32), nullptr);
        // As after a run that did not end cleanly: the scripts start in
        // safe mode, so that clearing it can be seen.
        ZOK::g_bSafeMode = true;
        ZOK::RegisterEngineLua();
        const std::string writeFolder = "write/" + m_WriteFolder + "/";
        lua_pushlstring(ZOK::g_L, writeFolder.data(), writeFolder.size());
        lua_setglobal(ZOK::g_L, "TEST_WRITE_FOLDER");
        Console().clear();
    }
    void TearDown() override
    {
        ZOK::CloseLuaState();
        ZUB::DestroyTranslationTable();
        ZOK::SetConsoleSink(nullptr);
        ZUB::FS::Shutdown();
        ZUB::ClearUserWriteRoots();
        std::error_code ignored;
        std::filesystem::remove_all(m_WriteFolder, ignored);
    }
    std::string m_WriteFolder;
};

TEST_P(LuaScript, Runs)
{
    Platform::CSLock lock(ZOK::g_LuaLock);
    const bool bOk = ZOK::RunLuaFile(GetParam().c_str(), nullptr, true);
    std::string console;
    bool bAssertFailed = false;
    for (const std::string& line : Console()) {
        console += line + "\n";
        bAssertFailed |= line.rfind("Assert failed", 0) == 0;
    }
    EXPECT_TRUE(bOk) << console;
    EXPECT_FALSE(bAssertFailed) << console;
}

std::string CaseName(const testing::TestParamInfo<std::string>& info)
{
    std::string name = info.param.substr(0, info.param.size() - 4);
    std::replace_if(name.begin(), name.end(), [](char c) { return !isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Scripts, LuaScript, testing::ValuesIn(ListScripts()), CaseName);

} // namespace
