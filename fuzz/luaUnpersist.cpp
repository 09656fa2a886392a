// Restores arbitrary bytes as a persisted script image: any input must
// restore or fail cleanly.
#include "ZOK/lua/luaPersistLib.h"

#include "extern/lua/lua.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Allocations are capped as the engine's script heap caps them.
size_t s_nUsed = 0;

void* CappedAlloc(void*, void* p, size_t nOld, size_t nNew)
{
    if (nNew == 0) {
        s_nUsed -= p ? nOld : 0;
        std::free(p);
        return nullptr;
    }
    size_t nAfter = s_nUsed - (p ? nOld : 0) + nNew;
    if (nAfter > (64u << 20))
        return nullptr;
    void* q = std::realloc(p, nNew);
    if (q)
        s_nUsed = nAfter;
    return q;
}

struct Input {
    const uint8_t* p;
    size_t n;
};

bool Read(void* ud, void* pBuffer, size_t nWanted)
{
    Input* in = static_cast<Input*>(ud);
    if (in->n < nWanted)
        return false;
    std::memcpy(pBuffer, in->p, nWanted);
    in->p += nWanted;
    in->n -= nWanted;
    return true;
}

lua_State* MakeState()
{
    lua_State* L = lua_newstate(CappedAlloc, nullptr);
    lua_pushcfunction(L, luaopen_base);
    lua_call(L, 0, 0);
    lua_settop(L, 0);
    return L;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    static lua_State* L = MakeState();
    lua_newtable(L);
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    lua_setfield(L, -2, "_G");
    Input in{pData, nSize};
    std::string error;
    ZOK::UnpersistLua(L, Read, &in, &error);
    lua_settop(L, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}
