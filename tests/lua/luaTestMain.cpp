// Runs every tests/lua/*.lua as one GoogleTest case in a fresh Lua state.
// A case fails when the script does not compile or raises an error (a
// failed assert raises).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "extern/lua/lua.hpp"

extern "C" int luaopen_lfs(lua_State* L);

namespace {

std::vector<std::string> ListScripts()
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(VELLORA_LUA_TEST_DIR))
        if (entry.is_regular_file() && entry.path().extension() == ".lua")
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class LuaScript : public testing::TestWithParam<std::string> {};

TEST_P(LuaScript, Runs)
{
    lua_State* L = luaL_newstate();
    ASSERT_NE(L, nullptr);
    for (lua_CFunction open : {luaopen_base, luaopen_table, luaopen_string, luaopen_debug, luaopen_lfs}) {
        lua_pushcfunction(L, open);
        lua_call(L, 0, 0);
    }
    const std::string path = std::string(VELLORA_LUA_TEST_DIR) + "/" + GetParam();
    int rc = luaL_loadfile(L, path.c_str());
    if (rc == 0)
        rc = lua_pcall(L, 0, 0, 0);
    EXPECT_EQ(rc, 0) << (lua_isstring(L, -1) ? lua_tostring(L, -1) : "(error value is not a string)");
    lua_close(L);
}

std::string CaseName(const testing::TestParamInfo<std::string>& info)
{
    std::string name = info.param.substr(0, info.param.size() - 4);
    std::replace_if(name.begin(), name.end(), [](char c) { return !isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Scripts, LuaScript, testing::ValuesIn(ListScripts()), CaseName);

} // namespace
