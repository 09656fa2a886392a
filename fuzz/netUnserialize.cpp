// Unserializes arbitrary bytes as a network message: any input must decode
// to some values or stop cleanly.
#include "ZOK/lua/luaNetSerialize.h"

#include "extern/lua/lua.hpp"

#include <cstddef>
#include <cstdint>

namespace {

lua_State* MakeState()
{
    lua_State* L = luaL_newstate();
    lua_pushcfunction(L, luaopen_base);
    lua_call(L, 0, 0);
    lua_newtable(L);
    lua_rawseti(L, LUA_REGISTRYINDEX, static_cast<int>(0xB8000001u));
    ZOK::RegisterNetworkLua(L);
    luaL_dostring(L, "Network.SyncHandles = {} Network.PlayerResolve = function(a) return {Handles = {}} end");
    lua_settop(L, 0);
    return L;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    static lua_State* L = MakeState();
    lua_getglobal(L, "Network");
    lua_getfield(L, -1, "Unserialize");
    lua_pushlstring(L, reinterpret_cast<const char*>(pData), nSize);
    lua_pcall(L, 1, LUA_MULTRET, 0);
    lua_settop(L, 0);
    lua_gc(L, LUA_GCSTEP, 0);
    return 0;
}
