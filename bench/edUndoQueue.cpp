// Undo and redo of a deletion of 10,000 objects through the editor's undo
// queue, against deleting and recreating the same objects directly, in the
// same run. Each iteration restores all objects and deletes them again;
// the map's deletion generations are flushed after each deletion on both
// sides. The counters report the memory one recorded object costs in an
// undo entry (heap growth of making the deletion operation, divided by the
// objects), which is what an unbounded history holds per deleted object.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <vector>

#include "ZOK/editor/edEditor.h"
#include "ZOK/objects/geHandle.h"
#include "ZOK/objects/geObject.h"
#include "benchMemory.h"
#include "benchWorld.h"

namespace {

constexpr int kObjects = 10000;
constexpr int32_t kWorld = 204800;

struct World {
    World()
    {
        ZOK::SetConsoleSink([](const char*, bool) {});
        ZOK::CreateLuaStateWithHeap(16);
        ZOK::HandleManager::Create(4 * kObjects, 8 * kObjects);
        ZOK::ObjectClass* pClass = bench::DefineClass("Rock");
        pClass->m_nDefaultEnumFlags = 1;
        pSession = bench::StartSession(kWorld);
        pEditor = new EDIT::Editor();
        pEditor->Enter();
        for (int i = 0; i < kObjects; ++i)
            ZOK::GameObject::Create(rock, Pos(i));
    }
    ~World()
    {
        pEditor->Leave();
        delete pEditor;
        bench::EndSession(pSession);
        ZOK::HandleManager::Destroy();
    }
    static ZUB::Point Pos(int i) { return ZUB::Point(1000 + (i % 100) * 2000, 1000 + (i / 100) * 2000, ZUB::kNoZ); }
    // The live objects, in the map.
    ZOK::ObjList Live()
    {
        struct Collect : ZOK::IMapEnum {
            int OnObject(ZOK::GameObject* p) override
            {
                list.push_back(p->GetHandle());
                return 1;
            }
            ZOK::ObjList list;
        } collect;
        const ZUB::Box all(ZUB::Point(0, 0, ZUB::kNoZ), ZUB::Point(kWorld, kWorld, ZUB::kNoZ));
        pSession->GetRealm()->GetMap()->EnumBox(all, &collect);
        return collect.list;
    }
    // Deletes the retired objects (the map keeps three generations).
    void Flush()
    {
        for (int i = 0; i < 4; ++i)
            pSession->GetRealm()->GetMap()->SwapChangeLists();
    }

    const ZUB::InternedStr rock {"Rock"};
    ZOK::GameSession* pSession = nullptr;
    EDIT::Editor* pEditor = nullptr;
};

void BM_UndoRedoDeletion(benchmark::State& state)
{
    World world;
    ZOK::ObjList doomed = world.Live();
    const size_t nBefore = mallinfo2().uordblks;
    ZUB::RCPtr<EDIT::IEditOp> pOp;
    EDIT::CreateDeleteObjectsEditOp(pOp, &doomed);
    const size_t nAfter = mallinfo2().uordblks;
    for (ZOK::GameObject* p : doomed)
        p->Done(false);
    world.Flush();
    EDIT::IUndoQueue* pQueue = world.pEditor->GetUndoQueue();
    pQueue->Push(pOp);
    pOp.Reset();
    for (auto _ : state) {
        pQueue->Undo();
        pQueue->Redo();
        world.Flush();
    }
    state.counters["bytes_per_object"] = double(nAfter - nBefore) / kObjects;
    state.counters["record_bytes"] = double(sizeof(EDIT::ObjectRecord));
    state.SetItemsProcessed(state.iterations() * kObjects);
}

void BM_DeleteRecreateDirectly(benchmark::State& state)
{
    World world;
    std::vector<ZUB::Point> positions;
    std::vector<int> states;
    for (ZOK::GameObject* p : world.Live()) {
        positions.push_back(p->GetPos());
        states.push_back(p->GetState());
    }
    for (ZOK::GameObject* p : world.Live())
        p->Done(false);
    world.Flush();
    for (auto _ : state) {
        ZOK::ObjList made;
        for (size_t i = 0; i < positions.size(); ++i)
            if (ZOK::GameObject* p = ZOK::GameObject::Create(world.rock, positions[i])) {
                p->SetState(states[i], 0, 100, nullptr);
                p->SetFlags(ZOK::gofPermanent);
                made.push_back(p->GetHandle());
            }
        for (ZOK::GameObject* p : made)
            p->Done(false);
        world.Flush();
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}

BENCHMARK(BM_UndoRedoDeletion)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteRecreateDirectly)->Unit(benchmark::kMillisecond);

} // namespace
