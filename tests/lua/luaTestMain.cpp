// Runs every tests/lua/*.lua as one GoogleTest case through the engine's
// script host, booted headless: the test folder (tests/lua) is the working
// folder and the native file system over it is the root, so scripts and
// their fixtures are reached by engine paths relative to it (the host
// lower-cases script paths: name test files in lower case). A case fails
// when the script does not compile, raises an error or reports a failed
// assert on the console.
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
#include "ZUB/fs/fsNative.h"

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
        ZUB::RCPtr<ZUB::IFileSystem> pNative;
        ASSERT_EQ(ZUB::CreateNativeFS(pNative), nullptr);
        ZUB::FS::SetRoot(pNative);
        ZOK::SetConsoleSink(CaptureConsole);
        ZUB::CreateTranslationTable();
        ASSERT_NE(ZOK::CreateLuaStateWithHeap(32), nullptr);
        // As after a run that did not end cleanly: the scripts start in
        // safe mode, so that clearing it can be seen.
        ZOK::g_bSafeMode = true;
        ZOK::RegisterEngineLua();
        Console().clear();
    }
    void TearDown() override
    {
        ZOK::CloseLuaState();
        ZUB::DestroyTranslationTable();
        ZOK::SetConsoleSink(nullptr);
        ZUB::FS::Shutdown();
    }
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
