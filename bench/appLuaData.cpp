// Removing duplicated permanent objects (CleanDuplicates) against
// std::sort plus std::unique over the same keys, in the same run. The map
// holds 100,000 permanent objects at random places, one in ten an exact copy
// of another; each round of CleanDuplicates finds and deletes the 10,000
// copies (they are made again, untimed, before the next round). The
// reference sorts a copy of the same 100,000 keys and drops the repeats; it
// walks no map and deletes nothing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "ZOK/app/appLuaInternal.h"
#include "benchWorld.h"
#include "ZOK/objects/geHandle.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/objects/geObjectClass.h"
#include "ZOK/world/geMap.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geSession.h"

namespace {

constexpr int kObjects = 100000;
constexpr int kCopies = kObjects / 10;
constexpr int32_t kWorld = 102400;

struct World {
    World()
    {
        ZOK::HandleManager::Create(2 * kObjects, 4 * kObjects);
        bench::DefineClass("Rock");
        pSession = bench::StartSession(kWorld);
        pMap = pSession->GetRealm()->GetMap();
        std::mt19937 rng(4321);
        std::uniform_int_distribution<int32_t> coord(0, kWorld - 1);
        for (int i = 0; i < kObjects - kCopies; ++i)
            originals.emplace_back(coord(rng), coord(rng), 0);
        for (const ZUB::Point& p : originals)
            Place(p);
        for (int i = 0; i < kCopies; ++i)
            copies.push_back(originals[rng() % originals.size()]);
        MakeCopies();
    }
    ~World()
    {
        bench::EndSession(pSession);
        ZOK::HandleManager::Destroy();
    }
    void Place(const ZUB::Point& p)
    {
        ZOK::GameObject* pObject = ZOK::GameObject::Create(ZUB::InternedStr("Rock"), p);
        pObject->SetFlags(ZOK::gofPermanent);
    }
    void MakeCopies()
    {
        for (const ZUB::Point& p : copies)
            Place(p);
    }

    ZOK::GameSession* pSession = nullptr;
    ZOK::CMap* pMap = nullptr;
    std::vector<ZUB::Point> originals, copies;
};

World& GetWorld()
{
    static std::unique_ptr<World> s_pWorld;
    if (!s_pWorld)
        s_pWorld = std::make_unique<World>();
    return *s_pWorld;
}

// Collects every object's key.
class KeyCollector : public ZOK::IMapEnum {
public:
    int OnObject(ZOK::GameObject* pObject) override
    {
        keys.push_back(ZOK::MakeDuplicateKey(pObject));
        return 0;
    }
    std::vector<ZOK::DuplicateKey> keys;
};

void BM_CleanDuplicates(benchmark::State& state)
{
    World& world = GetWorld();
    for (auto _ : state) {
        const int nDeleted = ZOK::CleanDuplicates(*world.pMap);
        state.PauseTiming();
        if (nDeleted != kCopies)
            state.SkipWithError("not every copy was found");
        world.MakeCopies();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}

void BM_SortUnique(benchmark::State& state)
{
    World& world = GetWorld();
    KeyCollector collector;
    world.pMap->EnumAll(&collector);
    std::vector<ZOK::DuplicateKey> keys;
    for (auto _ : state) {
        state.PauseTiming();
        keys = collector.keys;
        state.ResumeTiming();
        std::sort(keys.begin(), keys.end());
        auto end = std::unique(keys.begin(), keys.end(),
                               [](const ZOK::DuplicateKey& a, const ZOK::DuplicateKey& b) { return a.SameAs(b); });
        benchmark::DoNotOptimize(end);
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}

} // namespace

BENCHMARK(BM_CleanDuplicates)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortUnique)->Unit(benchmark::kMillisecond);
