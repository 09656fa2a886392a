// Script-state persistence and SRP handshakes.
//
// Persist/Reload: the image of (0) an array of one million numbers, (1)
// 100,000 small tables, (2) 10,000 closures sharing upvalues, (3) 10,000 and
// (4) one million small tables; the counter "MB/s" is image bytes per
// second, "ns/value" the time per array element. The second argument picks
// the state's allocator: 0 the C run-time's (luaL_newstate), 1 the engine's
// script heap (the TLSF pool every game state runs on). Srp*: one full login
// per side.
#include "bench/benchMemory.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/lua/luaPersistLib.h"
#include "ZUB/core/crSrp.h"
#include "extern/lua/lua.hpp"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

namespace {

struct Case {
    const char* szScript;
    double dValues;
};

const Case s_aCases[] = {
    {"ROOT = {} for i = 1, 1000000 do ROOT[i] = i end", 1e6},
    {"ROOT = {} for i = 1, 100000 do ROOT[i] = {x = i, y = -i, name = 'n'} end", 1e5},
    {"ROOT = {} local a, b = 0, {} for i = 1, 10000 do "
     "ROOT[i] = function() a = a + i; b[i] = a; return a end end",
     1e4},
    {"ROOT = {} for i = 1, 10000 do ROOT[i] = {x = i, y = -i, name = 'n'} end", 1e4},
    {"ROOT = {} for i = 1, 1000000 do ROOT[i] = {x = i, y = -i, name = 'n'} end", 1e6},
};

int Append(void* ud, const void* p, size_t n)
{
    static_cast<std::string*>(ud)->append(static_cast<const char*>(p), n);
    return 0;
}

struct Cursor {
    const std::string* s;
    size_t pos;
};

bool Take(void* ud, void* p, size_t n)
{
    Cursor* c = static_cast<Cursor*>(ud);
    if (c->s->size() - c->pos < n)
        return false;
    std::memcpy(p, c->s->data() + c->pos, n);
    c->pos += n;
    return true;
}

// The engine's heap is sized for the largest case: the state, its image's
// objects and a loaded copy of them.
constexpr int kEngineHeapMB = 1024;

lua_State* MakeState(int nCase, bool bEngineHeap)
{
    lua_State* L = bEngineHeap ? ZOK::CreateLuaStateWithHeap(kEngineHeapMB) : luaL_newstate();
    if (!bEngineHeap) {
        lua_pushcfunction(L, luaopen_base);
        lua_call(L, 0, 0);
    }
    luaL_dostring(L, s_aCases[nCase].szScript);
    lua_settop(L, 0);
    lua_newtable(L);
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    lua_pushliteral(L, "_G");
    lua_rawset(L, -3);
    lua_getglobal(L, "ROOT");
    return L;
}

void CloseState(lua_State* L, bool bEngineHeap)
{
    if (bEngineHeap)
        ZOK::CloseLuaState();
    else
        lua_close(L);
}

// Each benchmark saves (or loads) once untimed first, so that the memory it
// needs has been touched (see bench/benchMemory.h).
void Persist(benchmark::State& state)
{
    lua_State* L = MakeState(int(state.range(0)), state.range(1) != 0);
    if (!L) {
        state.SkipWithError("no script state");
        return;
    }
    std::string image;
    ZOK::PersistLua(L, Append, &image, nullptr, nullptr);
    for (auto _ : state) {
        image.clear();
        ZOK::PersistLua(L, Append, &image, nullptr, nullptr);
    }
    state.counters["MB/s"] = benchmark::Counter(double(image.size()) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["bytes"] = double(image.size());
    state.counters["ns/value"] = benchmark::Counter(s_aCases[state.range(0)].dValues * 1e-9,
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
    CloseState(L, state.range(1) != 0);
}

void Reload(benchmark::State& state)
{
    lua_State* L = MakeState(int(state.range(0)), state.range(1) != 0);
    if (!L) {
        state.SkipWithError("no script state");
        return;
    }
    std::string image;
    ZOK::PersistLua(L, Append, &image, nullptr, nullptr);
    lua_settop(L, 0);
    lua_newtable(L);
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    lua_setfield(L, -2, "_G");
    Cursor warm{&image, 0};
    ZOK::UnpersistLua(L, Take, &warm, nullptr);
    lua_settop(L, 1);
    lua_gc(L, LUA_GCCOLLECT, 0);
    for (auto _ : state) {
        Cursor c{&image, 0};
        ZOK::UnpersistLua(L, Take, &c, nullptr);
        lua_settop(L, 1);
        state.PauseTiming();
        lua_gc(L, LUA_GCCOLLECT, 0);
        state.ResumeTiming();
    }
    state.counters["MB/s"] = benchmark::Counter(double(image.size()) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["ns/value"] = benchmark::Counter(s_aCases[state.range(0)].dValues * 1e-9,
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
    CloseState(L, state.range(1) != 0);
}

void SrpHandshake(benchmark::State& state)
{
    std::string N, g, v, salt;
    ZUB::Srp::GetKnownGroup(size_t(state.range(0)), &N, &g);
    ZUB::Srp::MakePasswordEntry("user", "password", N, g, &v, &salt);
    bool bServer = state.range(1) != 0;
    for (auto _ : state) {
        ZUB::Srp::CSession client(ZUB::Srp::CSession::Side::kClient);
        ZUB::Srp::CSession server(ZUB::Srp::CSession::Side::kServer);
        std::string A, B, kc, ks, m1, m2;
        client.SetUsername("user");
        client.SetParams(N, g, salt);
        server.SetUsername("user");
        server.SetParams(N, g, salt);
        server.SetAuthenticator(v);
        if (!bServer)
            state.PauseTiming();
        server.GenPub(&B);
        if (!bServer)
            state.ResumeTiming();
        else
            state.PauseTiming();
        client.SetPassword("password");
        client.GenPub(&A);
        client.ComputeKey(B, &kc);
        client.Respond(&m1);
        if (bServer)
            state.ResumeTiming();
        else
            state.PauseTiming();
        server.ComputeKey(A, &ks);
        server.Verify(m1);
        server.Respond(&m2);
        if (!bServer)
            state.ResumeTiming();
        else
            state.PauseTiming();
        client.Verify(m2);
        if (bServer)
            state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(Persist)->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(Reload)->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}})->Unit(benchmark::kMillisecond);
// Groups 4 and 8 are the 1024- and 2048-bit groups; the second argument
// picks the side timed (0 client, 1 server).
BENCHMARK(SrpHandshake)->Args({4, 0})->Args({4, 1})->Args({8, 0})->Args({8, 1})->Unit(benchmark::kMillisecond);
