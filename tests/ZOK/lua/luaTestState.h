// A bare Lua state for the binding tests: base, table and string libraries,
// and chunks run with their error text returned.
#pragma once

#include "extern/lua/lua.hpp"

#include <string>

namespace ZOKTest {

inline lua_State* NewBareState(lua_State* L = nullptr)
{
    if (!L)
        L = luaL_newstate();
    for (lua_CFunction open : {luaopen_base, luaopen_table, luaopen_string}) {
        lua_pushcfunction(L, open);
        lua_call(L, 0, 0);
    }
    return L;
}

// Runs a chunk and empties the stack; returns the error text, "" on success.
inline std::string TryLua(lua_State* L, const char* szScript)
{
    int rc = luaL_loadstring(L, szScript);
    if (rc == 0)
        rc = lua_pcall(L, 0, 0, 0);
    std::string err = rc ? (lua_isstring(L, -1) ? lua_tostring(L, -1) : "(non-string error)") : "";
    lua_settop(L, 0);
    return err;
}

} // namespace ZOKTest
