// A script host for the tests: the native file system over a temporary
// folder as the root, the console captured into Console(), and a fresh Lua
// state on an 8 MB heap. Nothing is registered; each test registers what it
// uses. A failed script assert fails the test (luaScriptAsserts.h).
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ZOK/app/appConsole.h"
#include "ZOK/lua/luaBase.h"
#include "ZUB/fs/fsNative.h"
#include "tests/ZOK/lua/luaScriptAsserts.h"

namespace ZOKTest {

inline std::vector<std::string>& Console()
{
    static std::vector<std::string> s_aLines;
    return s_aLines;
}

class LuaHostTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_folder = std::filesystem::temp_directory_path() / ("luahost-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_folder / "data");
        m_oldCwd = std::filesystem::current_path();
        std::filesystem::current_path(m_folder);
        ZUB::RCPtr<ZUB::IFileSystem> pNative;
        ASSERT_EQ(ZUB::CreateNativeFS(pNative), nullptr);
        ZUB::FS::SetRoot(pNative);
        ZOK::SetConsoleSink([](const char* sz, bool) {
            Console().push_back(sz);
            WatchScriptAsserts(sz);
        });
        Console().clear();
        L = ZOK::CreateLuaStateWithHeap(8);
        ASSERT_NE(L, nullptr);
    }
    void TearDown() override
    {
        ZOK::CloseLuaState();
        ZOK::SetConsoleSink(nullptr);
        ZUB::FS::Shutdown();
        std::filesystem::current_path(m_oldCwd);
        std::filesystem::remove_all(m_folder);
    }
    void Write(const char* szName, const std::string& text) { std::ofstream(m_folder / szName) << text; }
    void Run(const char* szChunk) { ASSERT_TRUE(ZOK::RunLuaString(L, szChunk)) << szChunk; }

    std::filesystem::path m_folder, m_oldCwd;
    lua_State* L = nullptr;
};

} // namespace ZOKTest
