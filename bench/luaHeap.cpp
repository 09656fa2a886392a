// The script state's heap: a Lua workload of table and string churn run in
// the engine's state (every allocation through the TLSF pool, blocks never
// shrunk) against the same workload in a state whose allocation function is
// the C run-time's realloc and free. Both states open the same libraries and
// run the collector with the engine's pause of 100. Target: the TLSF heap
// within 1.2 times the C run-time's time.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "ZOK/lua/luaBase.h"
#include "ZUB/core/crAlloc.h"

extern "C" int luaopen_lfs(lua_State* L);

namespace {

// Builds and drops keyed records, concatenates strings of many lengths and
// grows and shrinks arrays: the allocation pattern of the game's scripts.
const char* const kWorkload = R"(
local rep, concat, insert, remove = string.rep, table.concat, table.insert, table.remove
return function()
  local t = {}
  for i = 1, 2000 do
    local key = "key" .. i
    t[key] = { i, key .. "/value", { x = i, y = -i } }
    if i % 3 == 0 then t["key" .. (i - 2)] = nil end
  end
  local parts = {}
  for i = 1, 500 do parts[#parts + 1] = rep("ab", i % 40) .. i end
  local s = concat(parts, ",")
  local list = {}
  for i = 1, 1000 do insert(list, { i }) end
  while #list > 0 do remove(list) end
  return #s
end
)";

void* CrtAlloc(void*, void* p, size_t, size_t nNewSize)
{
    if (nNewSize == 0) {
        std::free(p);
        return nullptr;
    }
    return std::realloc(p, nNewSize);
}

// The libraries the engine's state opens that exist in this program.
void OpenLibraries(lua_State* L)
{
    for (lua_CFunction open : {luaopen_base, luaopen_table, luaopen_package, luaopen_string, luaopen_debug}) {
        lua_pushcfunction(L, open);
        lua_call(L, 0, 0);
    }
    luaopen_lfs(L);
    lua_settop(L, 0);
    lua_gc(L, LUA_GCSETPAUSE, 100);
}

void RunWorkload(benchmark::State& state, lua_State* L)
{
    if (luaL_loadstring(L, kWorkload) || lua_pcall(L, 0, 1, 0)) {
        state.SkipWithError(lua_tostring(L, -1));
        return;
    }
    const int nFunction = lua_gettop(L);
    for (auto _ : state) {
        lua_pushvalue(L, nFunction);
        if (lua_pcall(L, 0, 1, 0)) {
            state.SkipWithError(lua_tostring(L, -1));
            return;
        }
        benchmark::DoNotOptimize(lua_tointeger(L, -1));
        lua_pop(L, 1);
    }
    lua_settop(L, 0);
}

void BM_LuaChurn_TlsfHeap(benchmark::State& state)
{
    ZUB::EnsureAllocator();
    lua_State* L = ZOK::CreateLuaStateWithHeap(64);
    if (!L) {
        state.SkipWithError("no Lua state");
        return;
    }
    RunWorkload(state, L);
    ZOK::CloseLuaState();
}

void BM_LuaChurn_CrtHeap(benchmark::State& state)
{
    lua_State* L = lua_newstate(CrtAlloc, nullptr);
    OpenLibraries(L);
    RunWorkload(state, L);
    lua_close(L);
}

} // namespace

BENCHMARK(BM_LuaChurn_TlsfHeap)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LuaChurn_CrtHeap)->Unit(benchmark::kMicrosecond);
