// Handle resolution and object lists against the standard containers they
// stand in for.
//
// Resolve: 100,000 live handles resolved in random order, against
// std::unordered_map<int32_t, GameObject*>::find on the same handle values
// and plain std::vector indexing with the same random order (the floor: no
// staleness test at all). Target: no slower than the map, within 2 times of
// the vector.
//
// ObjList: appending 100,000 handles and walking the live ones (every tenth
// dead), against std::deque<int32_t> appends and a walk that only skips
// zeros.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <deque>
#include <numeric>
#include <random>
#include <unordered_map>
#include <vector>

#include "ZOK/objects/geHandle.h"
#include "ZOK/objects/geObjList.h"

namespace {

constexpr int kCount = 100000;

ZOK::GameObject* FakeObject(int n) { return reinterpret_cast<ZOK::GameObject*>(static_cast<uintptr_t>(n + 1) * 64); }

// A table with kCount live objects and their handles in random order.
struct LiveTable {
    LiveTable()
    {
        ZOK::HandleManager::Create(kCount + kCount / 2, 2 * kCount);
        for (int i = 0; i < kCount; ++i)
            handles.push_back(ZOK::g_pHandleManager->MakeHandle(ZOK::g_pHandleManager->AllocAsync(FakeObject(i))));
        order.resize(kCount);
        std::iota(order.begin(), order.end(), 0);
        std::shuffle(order.begin(), order.end(), std::mt19937(7));
    }
    ~LiveTable() { ZOK::HandleManager::Destroy(); }

    std::vector<ZOK::Handle> handles;
    std::vector<int> order;
};

void BM_ResolveHandle(benchmark::State& state)
{
    LiveTable table;
    std::vector<ZOK::Handle> shuffled;
    for (int i : table.order)
        shuffled.push_back(table.handles[i]);
    for (auto _ : state) {
        uintptr_t nSum = 0;
        for (ZOK::Handle& h : shuffled)
            nSum += reinterpret_cast<uintptr_t>(ZOK::ResolveHandle(h));
        benchmark::DoNotOptimize(nSum);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_UnorderedMapFind(benchmark::State& state)
{
    LiveTable table;
    std::unordered_map<int32_t, ZOK::GameObject*> map;
    for (int i = 0; i < kCount; ++i)
        map.emplace(table.handles[i], FakeObject(i));
    std::vector<int32_t> shuffled;
    for (int i : table.order)
        shuffled.push_back(table.handles[i]);
    for (auto _ : state) {
        uintptr_t nSum = 0;
        for (int32_t h : shuffled) {
            auto it = map.find(h);
            nSum += it == map.end() ? 0 : reinterpret_cast<uintptr_t>(it->second);
        }
        benchmark::DoNotOptimize(nSum);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_VectorIndex(benchmark::State& state)
{
    LiveTable table;
    std::vector<ZOK::GameObject*> objects;
    for (int i = 0; i < kCount; ++i)
        objects.push_back(FakeObject(i));
    for (auto _ : state) {
        uintptr_t nSum = 0;
        for (int i : table.order)
            nSum += reinterpret_cast<uintptr_t>(objects[i]);
        benchmark::DoNotOptimize(nSum);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

// Every tenth handle dead (its slot freed) and reset to its stale value
// before each pass, so the walk repairs it again.
void BM_ObjListAppendAndWalk(benchmark::State& state)
{
    LiveTable table;
    for (int i = 0; i < kCount; i += 10)
        ZOK::g_pHandleManager->FreeAsync(table.handles[i] >> 8);
    for (auto _ : state) {
        ZOK::ObjList list;
        for (ZOK::Handle h : table.handles)
            list.push_back(h);
        uintptr_t nSum = 0;
        for (ZOK::GameObject* pObject : list)
            nSum += reinterpret_cast<uintptr_t>(pObject);
        benchmark::DoNotOptimize(nSum);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_DequeAppendAndWalk(benchmark::State& state)
{
    std::vector<int32_t> values(kCount);
    for (int i = 0; i < kCount; ++i)
        values[i] = i % 10 == 0 ? 0 : (i + 1) * 64;
    for (auto _ : state) {
        std::deque<int32_t> list;
        for (int32_t v : values)
            list.push_back(v);
        uintptr_t nSum = 0;
        for (int32_t v : list)
            if (v != 0)
                nSum += static_cast<uintptr_t>(v);
        benchmark::DoNotOptimize(nSum);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

} // namespace

BENCHMARK(BM_ResolveHandle);
BENCHMARK(BM_UnorderedMapFind);
BENCHMARK(BM_VectorIndex);
BENCHMARK(BM_ObjListAppendAndWalk);
BENCHMARK(BM_DequeAppendAndWalk);
