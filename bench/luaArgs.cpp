// The cost of the argument readers: an exported function that reads three
// integer arguments through ZOK::GetArgs against a plain lua_CFunction that
// reads them with lua_tointeger, both called 1,000 times from a script loop
// (the readers' real setting), and the readers alone on a prepared stack.
// Target: GetArgs within 1.5 times the plain function.
#include <benchmark/benchmark.h>

#include "ZOK/lua/luaBase.h"
#include "ZUB/core/crAlloc.h"

namespace {

int SumWithGetArgs(lua_State* L)
{
    int a = 0, b = 0, c = 0;
    ZOK::LuaArgs args = ZOK::GetArgs(L, a, b, c);
    if (args.error) {
        ZOK::LuaReportError(L, args.error);
        return 0;
    }
    return ZOK::PushNumber(L, a + b + c);
}

int SumPlain(lua_State* L)
{
    const int a = static_cast<int>(lua_tointeger(L, 1));
    const int b = static_cast<int>(lua_tointeger(L, 2));
    const int c = static_cast<int>(lua_tointeger(L, 3));
    lua_pushinteger(L, a + b + c);
    return 1;
}

const char* const kLoop = R"(
local f = ...
return function()
  local s = 0
  for i = 1, 1000 do s = s + f(i, 2, 3) end
  return s
end
)";

// The engine's state on a 16 MB heap; null (and the run skipped) when it
// cannot be made.
lua_State* NewEngineState(benchmark::State& state)
{
    ZUB::EnsureAllocator();
    lua_State* L = ZOK::CreateLuaStateWithHeap(16);
    if (!L)
        state.SkipWithError("no Lua state");
    return L;
}

void CallFromScript(benchmark::State& state, lua_CFunction pfn)
{
    lua_State* L = NewEngineState(state);
    if (!L)
        return;
    luaL_loadstring(L, kLoop);
    lua_pushcfunction(L, pfn);
    lua_call(L, 1, 1);
    for (auto _ : state) {
        lua_pushvalue(L, 1);
        lua_call(L, 0, 1);
        benchmark::DoNotOptimize(lua_tointeger(L, -1));
        lua_pop(L, 1);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
    ZOK::CloseLuaState();
}

void BM_ThreeInts_GetArgs_FromScript(benchmark::State& state) { CallFromScript(state, SumWithGetArgs); }
void BM_ThreeInts_Plain_FromScript(benchmark::State& state) { CallFromScript(state, SumPlain); }

// The readers alone: the three arguments stay on the stack.
void ReadOnStack(benchmark::State& state, bool bGetArgs)
{
    lua_State* L = NewEngineState(state);
    if (!L)
        return;
    lua_pushinteger(L, 1);
    lua_pushinteger(L, 2);
    lua_pushinteger(L, 3);
    for (auto _ : state) {
        int a = 0, b = 0, c = 0;
        if (bGetArgs) {
            ZOK::LuaArgs args = ZOK::GetArgs(L, a, b, c);
            benchmark::DoNotOptimize(args);
        } else {
            a = static_cast<int>(lua_tointeger(L, 1));
            b = static_cast<int>(lua_tointeger(L, 2));
            c = static_cast<int>(lua_tointeger(L, 3));
        }
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
        benchmark::DoNotOptimize(c);
    }
    ZOK::CloseLuaState();
}

void BM_ThreeInts_GetArgs_Reader(benchmark::State& state) { ReadOnStack(state, true); }
void BM_ThreeInts_Plain_Reader(benchmark::State& state) { ReadOnStack(state, false); }

} // namespace

BENCHMARK(BM_ThreeInts_GetArgs_FromScript);
BENCHMARK(BM_ThreeInts_Plain_FromScript);
BENCHMARK(BM_ThreeInts_GetArgs_Reader);
BENCHMARK(BM_ThreeInts_Plain_Reader);
