// The interpreter's own speed on loop-bound script code: numeric for loops
// around integer arithmetic, nested loops over table slots, and a loop of
// Lua calls. It measures what the interpreter's run-time operand checks
// (extern/lua/patches) cost; compare a run against one built without them.
// Target: within run-to-run noise of the unchecked interpreter.
#include <benchmark/benchmark.h>

#include "extern/lua/lua.hpp"

namespace {

const char* const kSum = R"(
return function()
  local s = 0
  for i = 1, 100000 do s = s + i % 7 end
  return s
end
)";

const char* const kGrid = R"(
return function()
  local grid = {}
  for y = 1, 100 do
    local row = {}
    for x = 1, 100 do row[x] = x * y end
    grid[y] = row
  end
  local s = 0
  for y = 100, 1, -1 do
    local row = grid[y]
    for x = 1, 100, 2 do s = s + row[x] end
  end
  return s
end
)";

const char* const kCalls = R"(
local function step(a, b) return a + b, a - b end
return function()
  local a, b = 1, 2
  for i = 1, 50000 do a, b = step(b, i) end
  return a
end
)";

void RunScript(benchmark::State& state, const char* szScript)
{
    lua_State* L = luaL_newstate();
    lua_pushcfunction(L, luaopen_base);
    lua_call(L, 0, 0);
    if (luaL_loadstring(L, szScript) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
        state.SkipWithError("script does not load");
        lua_close(L);
        return;
    }
    for (auto _ : state) {
        lua_pushvalue(L, -1);
        lua_call(L, 0, 1);
        benchmark::DoNotOptimize(lua_tointeger(L, -1));
        lua_pop(L, 1);
    }
    lua_close(L);
}

void BM_Lua_ForSum(benchmark::State& state) { RunScript(state, kSum); }
void BM_Lua_ForGrid(benchmark::State& state) { RunScript(state, kGrid); }
void BM_Lua_ForCalls(benchmark::State& state) { RunScript(state, kCalls); }

} // namespace

BENCHMARK(BM_Lua_ForSum)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Lua_ForGrid)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Lua_ForCalls)->Unit(benchmark::kMicrosecond);
