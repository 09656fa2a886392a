// Saving and loading game objects: 100,000 objects of one class, every
// other one with its own extension (a sound, user data, a player), written
// through the persist stream with the handle table into memory and read
// back into new records, against copying the same records with memcpy into
// a flat buffer and back out of it, in the same run. Creating the objects
// before a save and deleting them after a load are not timed.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "ZOK/objects/geHandle.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/objects/geObjectClass.h"
#include "ZOK/objects/geObjectPersist.h"
#include "ZUB/core/crPersistStream.h"
#include "ZUB/fs/fsBlockStream.h"

namespace {

constexpr int kObjects = 100000;

struct Setup {
    Setup()
    {
        ZOK::HandleManager::Create(2 * kObjects, 4 * kObjects);
        ZOK::ObjectClass* pClass = ZOK::GetOrCreateClass(ZUB::InternedStr("Rock"));
        pClass->m_nDefaultEnumFlags = 1;
        pClass->m_nFadeDistanceMin = pClass->m_nFadeDistanceMax = pClass->m_nFadeDistanceRange = -1;
        ZOK::g_ObjectClasses[pClass->m_Name] = pClass;
        objectBlock.reset(new uint8_t[ZOK::GameObject::GetObjectBlockSize(2 * kObjects)]);
        exBlock.reset(new uint8_t[ZOK::GameObject::GetExtensionBlockSize(2 * kObjects)]);
        ZOK::GameObject::CreateAllocators(2 * kObjects, 2 * kObjects, ZOK::GameObject::GetPoolStart(objectBlock.get()),
                                          ZOK::GameObject::GetPoolStart(exBlock.get()));
    }
    ~Setup()
    {
        ZOK::GameObject::DestroyAllocators();
        ZOK::ClearClasses();
        ZOK::HandleManager::Destroy();
    }

    std::vector<ZOK::GameObject*> Make() const
    {
        const ZUB::InternedStr rock("Rock");
        std::vector<ZOK::GameObject*> objects(kObjects);
        for (int i = 0; i < kObjects; ++i) {
            objects[i] = ZOK::GameObject::Create(rock, ZUB::Point(i, 2 * i, 10));
            objects[i]->SetUserData(i);
            if (i & 1) {
                objects[i]->PlaySound(ZUB::InternedStr("bell"), ZUB::InternedStr(), i);
                objects[i]->SetUserDataEx(3, i);
                objects[i]->SetPlayer(i & 7);
            }
        }
        return objects;
    }

    std::unique_ptr<uint8_t[]> objectBlock, exBlock;
};

void BM_PersistStreamSaveLoad(benchmark::State& state)
{
    Setup setup;
    size_t nBytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<ZOK::GameObject*> objects = setup.Make();
        ZUB::RCPtr<ZUB::IBlock> pBlock;
        ZUB::CreateMemBlock(pBlock, 64 << 20);
        if (state.range(0)) {
            // Warm: the block's memory is touched once beforehand, as the
            // flat buffer of the reference is, so the first writes into each
            // page cost no page fault.
            pBlock->SetSize(64 << 20);
            std::memset(pBlock->GetMemory(), 0, 64 << 20);
            pBlock->SetSize(1);
        }
        state.ResumeTiming();
        {
            ZUB::RCPtr<ZUB::IPersistStream> pStream;
            ZUB::CreatePersistStream(ZUB::kPersistWrite, pBlock, pStream);
            ZOK::g_pHandleManager->Persist(pStream.Get());
            for (ZOK::GameObject* pObject : objects)
                ZOK::PersistObjectPointer(pStream.Get(), pObject);
        }
        state.PauseTiming();
        nBytes = pBlock->GetSize();
        for (ZOK::GameObject* pObject : objects)
            delete pObject;
        state.ResumeTiming();
        {
            ZUB::RCPtr<ZUB::IPersistStream> pStream;
            ZUB::CreatePersistStream(ZUB::kPersistRead, pBlock, pStream);
            ZOK::g_pHandleManager->Persist(pStream.Get());
            for (ZOK::GameObject*& pObject : objects)
                if (ZOK::PersistObjectPointer(pStream.Get(), pObject))
                    state.SkipWithError("the saved objects did not load");
        }
        state.PauseTiming();
        for (ZOK::GameObject* pObject : objects)
            delete pObject;
        state.ResumeTiming();
    }
    state.counters["bytes"] = static_cast<double>(nBytes);
    state.SetItemsProcessed(state.iterations() * kObjects);
}

// The same records copied whole: each object (and its extension, when it
// has one) into one flat buffer, then back out into other records.
void BM_MemcpyFlatSaveLoad(benchmark::State& state)
{
    Setup setup;
    const std::vector<ZOK::GameObject*> objects = setup.Make();
    const size_t nObject = sizeof(ZOK::GameObject), nEx = sizeof(ZOK::GameObjectEx);
    std::vector<uint8_t> buffer(kObjects * (nObject + nEx));
    std::vector<uint8_t> loaded(buffer.size());
    for (auto _ : state) {
        uint8_t* p = buffer.data();
        for (const ZOK::GameObject* pObject : objects) {
            std::memcpy(p, static_cast<const void*>(pObject), nObject);
            p += nObject;
            if (pObject->HasExtension()) {
                std::memcpy(p, static_cast<const void*>(&pObject->GetEx()), nEx);
                p += nEx;
            }
        }
        const uint8_t* q = buffer.data();
        uint8_t* out = loaded.data();
        for (const ZOK::GameObject* pObject : objects) {
            std::memcpy(out, q, nObject);
            q += nObject;
            out += nObject;
            if (pObject->HasExtension()) {
                std::memcpy(out, q, nEx);
                q += nEx;
                out += nEx;
            }
        }
        benchmark::DoNotOptimize(loaded.data());
        benchmark::ClobberMemory();
    }
    for (ZOK::GameObject* pObject : objects)
        delete pObject;
    state.SetItemsProcessed(state.iterations() * kObjects);
}

} // namespace

// Argument 0: a fresh output block (its pages faulted in while the stream
// writes); 1: the block's memory touched beforehand.
BENCHMARK(BM_PersistStreamSaveLoad)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyFlatSaveLoad)->Unit(benchmark::kMillisecond);
