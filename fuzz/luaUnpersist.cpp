// Restores arbitrary bytes as a persisted script image into the engine's
// own script state (its heap, libraries and script tables), with the load
// permanents table the saved-game loader uses: any input must restore or
// fail cleanly.
#include "ZOK/lua/luaBase.h"
#include "ZOK/lua/luaPersist.h"
#include "ZOK/lua/luaPersistLib.h"
#include "ZUB/core/crAlloc.h"

#include "extern/lua/lua.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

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

// The engine's state with every script table registered; without a file
// system the start-up scripts are not found, so nothing else runs.
lua_State* MakeState()
{
    ZUB::EnsureAllocator();
    lua_State* L = ZOK::CreateLuaStateWithHeap(64);
    if (!L)
        std::abort();
    ZOK::RegisterEngineLua();
    lua_settop(L, 0);
    lua_getglobal(L, "PlutoPermanentTableLoad");
    if (!lua_istable(L, -1))
        std::abort();
    lua_settop(L, 0);
    return L;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    static lua_State* L = MakeState();
    lua_settop(L, 0);
    lua_getglobal(L, "PlutoPermanentTableLoad");
    ZOK::RefreshGamePermanents(L, false);
    Input in{pData, nSize};
    std::string error;
    ZOK::UnpersistLua(L, Read, &in, &error);
    lua_settop(L, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}
