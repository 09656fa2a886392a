// Object queries of the scripts against a linear scan, in the same run.
//
// A 102,400-unit square world holds 100,000 objects at random places: a
// quarter of class "Unit" (units, visible), the rest "Tree" (visible). The
// query is the one a script makes with game.GetObjects{classes = "Unit",
// area = box}: the description is parsed from its Lua table and run over
// the realm's map (slot masks, the class test against the class snapshot,
// the per-object tests). The reference scans a std::vector of (x, y, mask,
// class, flags, object) with the same tests: inside the box, the class's
// mask bits, the class, not ended, not a template, not the editor cursor.
// Target: no slower than the scan.
//
// bench_luaObjectQueries also times obj:GetPos() from Lua against a plain
// lua_CFunction that reads a table field and pushes a point (target within
// 1.5 times), both called 1,000 times from a script loop; GetPos includes
// the check that its argument names a live object.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "ZOK/lua/luaBase.h"
#include "ZOK/lua/luaClasses.h"
#include "ZOK/lua/luaPoint.h"
#include "ZOK/objects/geHandle.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/objects/geObjectClass.h"
#include "ZOK/objects/luaGameObject.h"
#include "ZOK/objects/luaObjectQueries.h"
#include "ZOK/world/geMap.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geSession.h"
#include "ZUB/core/crAlloc.h"
#include "benchWorld.h"

namespace {

constexpr int32_t kWorld = 102400;
constexpr int kObjects = 100000;
constexpr int kQueries = 256;

// Two classes without a common ancestor: the snapshot answers by name.
class FlatClasses : public ZOK::IClassManager {
public:
    bool IsKindOf(const ZUB::InternedStr* pClass, const ZUB::InternedStr* pBase) override { return *pClass == *pBase; }
    bool IsKindOfAny(const ZUB::InternedStr* pClass, const ZOK::ClassList& bases) override
    {
        for (const ZUB::InternedStr& base : bases)
            if (*pClass == base)
                return true;
        return false;
    }
    bool InheritsFrom(const ZUB::InternedStr*, const ZUB::InternedStr*) override { return false; }
    bool InheritsFromAny(const ZUB::InternedStr*, const ZOK::ClassList&) override { return false; }
    void GetParents(const ZUB::InternedStr*, ZOK::ClassList& out) override { out.clear(); }
    void GetChildren(const ZUB::InternedStr*, ZOK::ClassList& out) override { out.clear(); }
    void GetAncestors(const ZUB::InternedStr*, ZOK::ClassList& out) override { out.clear(); }
    void GetDescendants(const ZUB::InternedStr*, ZOK::ClassList& out) override { out.clear(); }
    bool IsClass(const ZUB::InternedStr* pClass) override { return ZOK::FindClass(*pClass) != nullptr; }
    bool HasDescendants(const ZUB::InternedStr*) override { return false; }
    void EnumClasses(ZOK::IClassEnum*) override {}
    void EnumDescendants(const ZUB::InternedStr*, ZOK::IClassEnum*) override {}
};

struct ScanEntry {
    int32_t x, y;
    uint32_t nMask;
    ZUB::InternedStr className;
    ZOK::GameObject* pObject;
};

struct World {
    World()
    {
        ZUB::EnsureAllocator();
        ZOK::HandleManager::Create(kObjects + 4096, kObjects + 8192);
        const auto define = [](const char* szName, uint32_t nMask) {
            ZOK::ObjectClass* pClass = bench::DefineClass(szName);
            pClass->m_nDefaultEnumFlags = nMask | 0x1;
            pClass->m_nClassFlags = 0;
        };
        define("Unit", ZOK::efUnit | ZOK::efVisible);
        define("Tree", ZOK::efVisible);
        ZOK::SetStaticClassManager(new FlatClasses());
        bench::StartSession(kWorld);
        std::mt19937 rng(1234);
        std::uniform_int_distribution<int32_t> coord(0, kWorld - 1);
        for (int i = 0; i < kObjects; ++i) {
            const ZUB::Point p(coord(rng), coord(rng));
            const ZUB::InternedStr name(rng() % 4 == 0 ? "Unit" : "Tree");
            ZOK::GameObject* pObject = ZOK::GameObject::Create(name, p);
            scan.push_back(ScanEntry{p.x, p.y, pObject->GetEnumFlags(), name, pObject});
        }
        for (int i = 0; i < kQueries; ++i)
            centres.emplace_back(coord(rng), coord(rng));
        L = ZOK::CreateLuaStateWithHeap(64);
        ZOK::RegisterEngineLua();
        // The scripts' twins: a table naming the object.
        luaL_dostring(L, R"(
            game.g_LuaObjRefs = {}
            function game.PlaceObject(class, twin, object)
              twin = twin or {}
              twin.__cobject = object
              game.g_LuaObjRefs[object] = twin
              return twin
            end)");
    }
    ~World()
    {
        ZOK::CloseLuaState();
        bench::EndSession(g_pGameSession);
        ZOK::HandleManager::Destroy();
    }

    std::vector<ScanEntry> scan;
    std::vector<ZUB::Point> centres;
    lua_State* L = nullptr;
};

World& GetWorld()
{
    static std::unique_ptr<World> s_pWorld;
    if (!s_pWorld)
        s_pWorld = std::make_unique<World>();
    return *s_pWorld;
}

ZUB::Box QueryBox(const ZUB::Point& c, int32_t nHalf)
{
    return ZUB::Box(ZUB::Point(c.x - nHalf, c.y - nHalf), ZUB::Point(c.x + nHalf, c.y + nHalf));
}

// Argument: half the box side. "found" counts the objects per query.
void BM_GetObjects_ClassAndBox(benchmark::State& state)
{
    World& w = GetWorld();
    lua_State* L = w.L;
    const int32_t nHalf = static_cast<int32_t>(state.range(0));
    size_t i = 0, nFound = 0;
    for (auto _ : state) {
        lua_settop(L, 0);
        lua_createtable(L, 0, 2);
        lua_pushstring(L, "Unit");
        lua_setfield(L, 1, "classes");
        ZOK::PushBox(L, QueryBox(w.centres[i++ % kQueries], nHalf));
        lua_setfield(L, 1, "area");
        ZOK::CLuaQuery query;
        query.Parse(L);
        query.Run(ZOK::GameObject::GetRealm());
        nFound += query.m_Results.size();
        benchmark::DoNotOptimize(query.m_Results.data());
    }
    lua_settop(L, 0);
    state.counters["found"] = benchmark::Counter(static_cast<double>(nFound), benchmark::Counter::kAvgIterations);
}

void BM_LinearScan_ClassAndBox(benchmark::State& state)
{
    World& w = GetWorld();
    const int32_t nHalf = static_cast<int32_t>(state.range(0));
    const ZOK::ClassList classes{ZUB::InternedStr("Unit")};
    const uint32_t nRequired = ZOK::efUnit | ZOK::efVisible;
    std::vector<ZOK::GameObject*> out;
    size_t i = 0, nFound = 0;
    for (auto _ : state) {
        out.clear();
        out.reserve(512);
        const ZUB::Box box = QueryBox(w.centres[i++ % kQueries], nHalf);
        for (const ScanEntry& e : w.scan) {
            if (!box.Contains2D(ZUB::Point(e.x, e.y)) || (e.nMask & nRequired) != nRequired ||
                (e.nMask & ZOK::efTemplate))
                continue;
            if (e.pObject->GetFlags() & (ZOK::gofEditorCursorObj | ZOK::gofWaitingGC))
                continue;
            if (!ZOK::StaticIsKindOfAny(e.className, classes))
                continue;
            out.push_back(e.pObject);
        }
        nFound += out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["found"] = benchmark::Counter(static_cast<double>(nFound), benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_GetObjects_ClassAndBox)->Arg(1600)->Arg(6400)->Arg(25600)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LinearScan_ClassAndBox)->Arg(1600)->Arg(6400)->Arg(25600)->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------------------
// obj:GetPos() from a script loop

const char* const kGetPosLoop = R"(
local obj = ...
return function()
  local p
  for i = 1, 1000 do p = obj:GetPos() end
  return p
end
)";

// The reference: the point behind the table's "__cobject" field.
int PlainGetPos(lua_State* L)
{
    lua_pushstring(L, "__cobject");
    lua_rawget(L, 1);
    const auto* p = static_cast<const ZUB::Point*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return ZOK::PushPoint(L, p ? *p : ZUB::Point(0, 0, 0));
}

// Runs the loop over the table on top of the stack (with its metatable
// set); the loop function stays at index 1.
void RunGetPosLoop(benchmark::State& state, lua_State* L)
{
    luaL_loadstring(L, kGetPosLoop);
    lua_insert(L, -2);
    lua_call(L, 1, 1);
    const int nLoop = lua_gettop(L);
    for (auto _ : state) {
        lua_pushvalue(L, nLoop);
        lua_call(L, 0, 1);
        benchmark::DoNotOptimize(lua_touserdata(L, -1));
        lua_pop(L, 1);
        lua_gc(L, LUA_GCSTEP, 0);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
    lua_settop(L, 0);
}

void BM_GetPos_Object(benchmark::State& state)
{
    World& w = GetWorld();
    lua_State* L = w.L;
    lua_settop(L, 0);
    ZOK::PushLuaObject(L, w.scan[0].pObject);
    lua_newtable(L);
    lua_getglobal(L, "g_CObjectFuncs");
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
    RunGetPosLoop(state, L);
}

void BM_GetPos_PlainTableField(benchmark::State& state)
{
    World& w = GetWorld();
    lua_State* L = w.L;
    lua_settop(L, 0);
    static ZUB::Point s_Pos(1000, 2000);
    lua_newtable(L);
    lua_pushlightuserdata(L, &s_Pos);
    lua_setfield(L, -2, "__cobject");
    lua_newtable(L);
    lua_newtable(L);
    lua_pushcfunction(L, PlainGetPos);
    lua_setfield(L, -2, "GetPos");
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
    RunGetPosLoop(state, L);
}

BENCHMARK(BM_GetPos_Object)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetPos_PlainTableField)->Unit(benchmark::kMicrosecond);

} // namespace
