// Game-object churn: creating and destroying objects with their records and
// extensions from the fixed-size pools, against the same objects taken from
// the general allocator (new/delete), in the same run. Each round creates
// 1,000 objects of one class (outside any map), gives every other one its
// extension and destroys them in shuffled order, so the free lists are
// walked out of order as a running game does.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "ZOK/objects/geHandle.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/objects/geObjectClass.h"

namespace {

constexpr int kObjects = 1000;

struct Setup {
    explicit Setup(bool bPools)
    {
        ZOK::HandleManager::Create(4 * kObjects, 8 * kObjects);
        ZOK::ObjectClass* pClass = ZOK::GetOrCreateClass(ZUB::InternedStr("Rock"));
        pClass->m_nDefaultEnumFlags = 1;
        pClass->m_nFadeDistanceMin = pClass->m_nFadeDistanceMax = pClass->m_nFadeDistanceRange = -1;
        ZOK::g_ObjectClasses[pClass->m_Name] = pClass;
        if (bPools) {
            objectBlock.reset(new uint8_t[ZOK::GameObject::GetObjectBlockSize(2 * kObjects)]);
            exBlock.reset(new uint8_t[ZOK::GameObject::GetExtensionBlockSize(2 * kObjects)]);
            ZOK::GameObject::CreateAllocators(2 * kObjects, 2 * kObjects,
                                              ZOK::GameObject::GetPoolStart(objectBlock.get()),
                                              ZOK::GameObject::GetPoolStart(exBlock.get()));
        }
        order.resize(kObjects);
        for (int i = 0; i < kObjects; ++i)
            order[i] = i;
        std::shuffle(order.begin(), order.end(), std::mt19937(11));
    }
    ~Setup()
    {
        ZOK::GameObject::DestroyAllocators();
        ZOK::ClearClasses();
        ZOK::HandleManager::Destroy();
    }

    std::unique_ptr<uint8_t[]> objectBlock, exBlock;
    std::vector<int> order;
};

void Churn(benchmark::State& state, bool bPools)
{
    Setup setup(bPools);
    const ZUB::InternedStr rock("Rock");
    std::vector<ZOK::GameObject*> objects(kObjects);
    for (auto _ : state) {
        for (int i = 0; i < kObjects; ++i) {
            objects[i] = ZOK::GameObject::Create(rock, ZOK::g_InvalidPos);
            if (i & 1)
                objects[i]->MakeExtension();
        }
        for (int i : setup.order)
            delete objects[i];
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}

void BM_PooledObjectChurn(benchmark::State& state) { Churn(state, true); }
void BM_NewDeleteObjectChurn(benchmark::State& state) { Churn(state, false); }

} // namespace

BENCHMARK(BM_PooledObjectChurn);
BENCHMARK(BM_NewDeleteObjectChurn);
