// The map dump (game.__DumpObjPropsForSave) against a plain snprintf loop,
// in the same run.
//
// A 102,400-unit square world holds 100,000 permanent objects of four
// classes at random places, a tenth of them turned, a tenth scaled. The
// dump collects them from the map, sorts them (class name, x, y, z) and
// writes the text; the reference formats the same values, already in a
// vector, with snprintf into one std::string, without sorting. Target: the
// dump within 2 times the reference.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ZOK/lua/luaBase.h"
#include "ZOK/objects/geHandle.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/objects/geObjectClass.h"
#include "ZUB/core/crAlloc.h"
#include "benchWorld.h"

namespace {

constexpr int32_t kWorld = 102400;
constexpr int kObjects = 100000;

struct Values {
    const char* szClass;
    int32_t x, y, nHeading, nScale;
};

struct World {
    World()
    {
        ZUB::EnsureAllocator();
        ZOK::HandleManager::Create(kObjects + 4096, kObjects + 8192);
        const char* const aClasses[] = {"Tree", "Bush", "Rock", "Fence"};
        for (const char* szClass : aClasses)
            bench::DefineClass(szClass);
        bench::StartSession(kWorld);
        std::mt19937 rng(4321);
        std::uniform_int_distribution<int32_t> coord(0, kWorld - 1);
        for (int i = 0; i < kObjects; ++i) {
            const char* szClass = aClasses[rng() % 4];
            ZOK::GameObject* pObject = ZOK::GameObject::Create(ZUB::InternedStr(szClass), ZUB::Point(coord(rng), coord(rng)));
            pObject->SetFlags(ZOK::gofPermanent);
            if (i % 10 == 1)
                pObject->SetAngle(static_cast<int32_t>(rng() % 360) * 60, 0, 0);
            if (i % 10 == 2)
                pObject->SetScale(50 + static_cast<int32_t>(rng() % 100));
            values.push_back(Values{szClass, pObject->GetPos().x, pObject->GetPos().y, pObject->GetAngle() / 60,
                                    pObject->GetScale()});
        }
        L = ZOK::CreateLuaStateWithHeap(128);
        ZOK::RegisterEngineLua();
    }
    ~World()
    {
        ZOK::CloseLuaState();
        bench::EndSession(g_pGameSession);
        ZOK::HandleManager::Destroy();
    }

    std::vector<Values> values;
    lua_State* L = nullptr;
};

World& GetWorld()
{
    static std::unique_ptr<World> s_pWorld;
    if (!s_pWorld)
        s_pWorld = std::make_unique<World>();
    return *s_pWorld;
}

void BM_DumpObjPropsForSave(benchmark::State& state)
{
    lua_State* L = GetWorld().L;
    size_t nBytes = 0;
    for (auto _ : state) {
        lua_getglobal(L, "game");
        lua_getfield(L, -1, "__DumpObjPropsForSave");
        lua_call(L, 0, 1);
        nBytes = lua_objlen(L, -1);
        lua_settop(L, 0);
    }
    state.counters["bytes"] = static_cast<double>(nBytes);
}

void BM_SnprintfLoop(benchmark::State& state)
{
    const std::vector<Values>& values = GetWorld().values;
    size_t nBytes = 0;
    for (auto _ : state) {
        std::string text;
        text.reserve(1048576);
        char sz[128];
        const char* szClass = nullptr;
        for (const Values& v : values) {
            if (v.szClass != szClass) {
                szClass = v.szClass;
                text.append(sz, static_cast<size_t>(std::snprintf(sz, sizeof(sz), "c=\"%s\"\n", szClass)));
            }
            const int n = v.nScale != 100
                              ? std::snprintf(sz, sizeof(sz), "l(c,%d,%d,nil,%d,%d)\n", v.x, v.y, v.nHeading, v.nScale)
                          : v.nHeading != 0 ? std::snprintf(sz, sizeof(sz), "l(c,%d,%d,nil,%d)\n", v.x, v.y, v.nHeading)
                                            : std::snprintf(sz, sizeof(sz), "l(c,%d,%d,nil)\n", v.x, v.y);
            text.append(sz, static_cast<size_t>(n));
        }
        nBytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["bytes"] = static_cast<double>(nBytes);
}

BENCHMARK(BM_DumpObjPropsForSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnprintfLoop)->Unit(benchmark::kMillisecond);

} // namespace
