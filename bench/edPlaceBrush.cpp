// The editor's scatter brush placing about 2,000 objects over a 100 m
// (10,000-unit) radius in one click, against creating the same objects at
// the same points with the same angle, size and shade directly, in the same
// run. The brush's side includes what a click costs: the footprint mask,
// the enumeration of the stroke, the jittered grid and the undo records.
// Each iteration's objects are ended and flushed outside the timing on
// both sides.
#include <benchmark/benchmark.h>

#include <vector>

#include "ZOK/editor/edConfigVars.h"
#include "ZOK/editor/edPlaceBrush.h"
#include "ZOK/lua/luaClasses.h"
#include "ZOK/objects/geHandle.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/objects/geObjectClass.h"
#include "ZOK/world/geTerrain.h"
#include "benchWorld.h"

namespace {

constexpr int32_t kWorld = 32000;
constexpr int32_t kRadius = 10000;
// About pi r^2 / 2,000 per candidate.
constexpr int32_t kSpacing = 396;

struct World {
    World()
    {
        ZOK::SetConsoleSink([](const char*, bool) {});
        ZOK::CreateLuaStateWithHeap(16);
        ZOK::HandleManager::Create(16384, 32768);
        ZOK::RunLuaString(ZOK::g_L, R"(
            game = {g_Classes = {}}
            for _, name in ipairs{"Object", "Rock"} do
              game.g_Classes[name] = {class = name, __parents = {name ~= "Object" and "Object" or nil},
                __ancestors = name ~= "Object" and {Object = true} or {}, __enumflags = 9, __gameflags = 0,
                __classflags = 0, pfclass = 0, GetChildren = function() return {} end,
                GetDescendents = function() return {} end}
            end)");
        ZOK::ReloadClassTable();
        ZOK::SetStaticClassManager(ZOK::CreateStaticClassManager());
        bench::DefineClass("Rock")->m_nDefaultEnumFlags = 9;
        pTerrain = new ZOK::Terrain();
        pTerrain->Allocate(kWorld / 200 + 1, kWorld / 200 + 1);
        pSession = bench::StartSession(kWorld);
        pSession->GetRealm()->SetTerrain(pTerrain);
        pEditor = new EDIT::Editor();
        pEditor->Enter();
        EDIT::g_StateObjClassList.m_sValue = "Rock";
        EDIT::g_StateBrushSize.m_nValue = kRadius;
        EDIT::g_StateBrushObjectsDensity.m_nValue = kSpacing;
        EDIT::PlaceObjectsBrush::SetFixedSeed(777);
        pBrush = new EDIT::PlaceObjectsBrush();
        pBrush->AddRef();
        pBrush->Init(pTerrain);
    }
    ~World()
    {
        pBrush->Done();
        pBrush->Release();
        EDIT::PlaceObjectsBrush::SetFixedSeed(0);
        pEditor->Leave();
        delete pEditor;
        bench::EndSession(pSession);
        ZOK::HandleManager::Destroy();
    }
    // Ends the listed objects and deletes them (the map keeps three
    // generations of retired objects).
    void Clear(ZOK::ObjList& list)
    {
        for (ZOK::GameObject* p : list)
            p->Done(false);
        list.Tidy();
        for (int i = 0; i < 4; ++i)
            pSession->GetRealm()->GetMap()->SwapChangeLists();
    }

    const ZUB::InternedStr rock {"Rock"};
    const ZUB::Point centre {kWorld / 2, kWorld / 2, ZUB::kNoZ};
    ZOK::Terrain* pTerrain = nullptr;
    ZOK::GameSession* pSession = nullptr;
    EDIT::Editor* pEditor = nullptr;
    EDIT::PlaceObjectsBrush* pBrush = nullptr;
};

void BM_ScatterBrushClick(benchmark::State& state)
{
    World world;
    size_t nPlaced = 0;
    for (auto _ : state) {
        world.pBrush->BeginDrag(world.centre);
        ZUB::RCPtr<EDIT::IEditOp> pOp;
        world.pBrush->EndDrag(world.centre, pOp);
        state.PauseTiming();
        pOp.Reset();
        ZOK::ObjList placed;
        for (ZOK::GameObject* p : *world.pEditor->GetLastPlaced())
            placed.push_back(p->GetHandle());
        nPlaced = placed.size();
        world.Clear(placed);
        state.ResumeTiming();
    }
    state.counters["placed"] = double(nPlaced);
    state.SetItemsProcessed(state.iterations() * int64_t(nPlaced));
}

void BM_PlaceDirectly(benchmark::State& state)
{
    World world;
    // The brush's own points, angles, sizes and shades.
    struct Placement {
        ZUB::Point pos;
        int32_t nAngle, nScale;
        uint32_t nColor;
    };
    std::vector<Placement> placements;
    world.pBrush->BeginDrag(world.centre);
    ZUB::RCPtr<EDIT::IEditOp> pOp;
    world.pBrush->EndDrag(world.centre, pOp);
    pOp.Reset();
    ZOK::ObjList first;
    for (ZOK::GameObject* p : *world.pEditor->GetLastPlaced()) {
        placements.push_back({p->GetPos(), p->GetAngle(), p->GetScale(), p->GetColorModifier()});
        first.push_back(p->GetHandle());
    }
    world.Clear(first);
    for (auto _ : state) {
        ZOK::ObjList made;
        for (const Placement& m : placements)
            if (ZOK::GameObject* p = ZOK::GameObject::Create(world.rock, m.pos)) {
                const int32_t t = p->GetTime();
                p->SetAngle(m.nAngle, t, 0);
                p->SetScale(m.nScale);
                p->SetColorModifier(m.nColor, t, 0);
                p->SetFlags(ZOK::gofPermanent);
                made.push_back(p->GetHandle());
            }
        state.PauseTiming();
        world.Clear(made);
        state.ResumeTiming();
    }
    state.counters["placed"] = double(placements.size());
    state.SetItemsProcessed(state.iterations() * int64_t(placements.size()));
}

BENCHMARK(BM_ScatterBrushClick)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlaceDirectly)->Unit(benchmark::kMillisecond);

} // namespace
