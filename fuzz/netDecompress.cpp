// Runs the scripts' IsCompressed and Decompress over arbitrary bytes, with
// the compressed-string signature put in front when the first byte is odd,
// and Compress followed by Decompress, which must give the bytes back. The
// state's memory is capped as the engine's script heap is, so a stated
// length the heap cannot hold meets a memory error.
#include "ZOK/lua/luaNetSerialize.h"

#include "extern/lua/lua.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

size_t s_nUsed = 0;

void* CappedAlloc(void*, void* p, size_t nOld, size_t nNew)
{
    if (nNew == 0) {
        s_nUsed -= p ? nOld : 0;
        std::free(p);
        return nullptr;
    }
    size_t nAfter = s_nUsed - (p ? nOld : 0) + nNew;
    if (nAfter > (32u << 20))
        return nullptr;
    void* q = std::realloc(p, nNew);
    if (q)
        s_nUsed = nAfter;
    return q;
}

lua_State* MakeState()
{
    lua_State* L = lua_newstate(CappedAlloc, nullptr);
    lua_pushcfunction(L, luaopen_base);
    lua_call(L, 0, 0);
    lua_pushcfunction(L, ZOK::RegisterNetworkLua);
    lua_call(L, 0, 0);
    lua_settop(L, 0);
    return L;
}

// Calls the global function on the string; leaves its results (or the
// error) on the stack.
void Call(lua_State* L, const char* szName, const std::string& arg)
{
    lua_getglobal(L, szName);
    lua_pushlstring(L, arg.data(), arg.size());
    lua_pcall(L, 1, LUA_MULTRET, 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    static lua_State* L = MakeState();
    if (nSize == 0)
        return 0;
    std::string input(reinterpret_cast<const char*>(pData) + 1, nSize - 1);
    if (pData[0] & 1)
        input.insert(0, "TSCLGL-J");
    Call(L, "IsCompressed", input);
    lua_settop(L, 0);
    Call(L, "Decompress", input);
    lua_settop(L, 0);

    Call(L, "Compress", input);
    if (lua_type(L, -1) == LUA_TSTRING) {
        size_t n = 0;
        const char* p = lua_tolstring(L, -1, &n);
        Call(L, "Decompress", std::string(p, n));
        size_t nBack = 0;
        const char* pBack = lua_type(L, -1) == LUA_TSTRING ? lua_tolstring(L, -1, &nBack) : nullptr;
        if (!pBack || nBack != input.size() || std::memcmp(pBack, input.data(), nBack) != 0)
            std::abort();
    }
    lua_settop(L, 0);
    lua_gc(L, LUA_GCSTEP, 0);
    return 0;
}
