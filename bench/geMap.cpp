// Object map queries and moves against Boost.Geometry's R-tree and a linear
// scan, in the same run. A 102,400-unit square world (64 x 64 slots) holds
// 10,000 or 100,000 objects at random places with mixed masks: every
// object is visible, a quarter are units and a quarter buildings. Box and
// circle queries of several sizes collect either every object or the units
// only; the R-tree and the scan apply the same mask test to what their
// area finds.
#include <benchmark/benchmark.h>

#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>
#include <boost/iterator/function_output_iterator.hpp>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "ZOK/world/geMap.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/objects/geObjectClass.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geSession.h"
#include "benchWorld.h"

namespace {

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;

using BPoint = bg::model::point<int32_t, 2, bg::cs::cartesian>;
using BBox = bg::model::box<BPoint>;
using RValue = std::pair<BPoint, uint32_t>; // position, object index
using RTree = bgi::rtree<RValue, bgi::rstar<16>>;

constexpr int32_t kWorld = 102400;
constexpr uint32_t kUnit = 0x200, kBuilding = 0x100, kVisible = 0x8;
constexpr int kQueries = 1024;

struct ScanEntry {
    int32_t x, y;
    uint32_t nMask;
    ZOK::GameObject* pObject;
};

// One world, shared by every benchmark of an object count.
struct World {
    explicit World(int nObjects)
    {
        bench::DefineClass("Thing");
        pSession = bench::StartSession(kWorld);
        pMap = pSession->GetRealm()->GetMap();
        std::mt19937 rng(1234);
        std::uniform_int_distribution<int32_t> coord(0, kWorld - 1);
        std::vector<RValue> values;
        for (int i = 0; i < nObjects; ++i) {
            const ZUB::Point p(coord(rng), coord(rng));
            const uint32_t nKind = rng() % 4;
            const uint32_t nMask = kVisible | (nKind == 0 ? kUnit : 0) | (nKind == 1 ? kBuilding : 0);
            ZOK::GameObject* pObject = ZOK::GameObject::Create(ZUB::InternedStr("Thing"), p);
            pMap->SetObjectMask(pObject, nMask);
            scan.push_back(ScanEntry{p.x, p.y, nMask, pObject});
            values.emplace_back(BPoint(p.x, p.y), static_cast<uint32_t>(i));
            mapMoved.push_back(p);
            treeMoved.push_back(p);
        }
        rtree = RTree(values.begin(), values.end());
        for (int i = 0; i < kQueries; ++i)
            centres.emplace_back(coord(rng), coord(rng));
    }
    ~World() { bench::EndSession(pSession); }

    // Objects move through the current session's map: each world makes its
    // own session current when it is used.
    ZOK::GameSession* pSession = nullptr;
    ZOK::CMap* pMap = nullptr;
    std::vector<ScanEntry> scan;
    // Where the move benchmarks have put the objects, in the map and in the
    // R-tree (they run after the queries).
    std::vector<ZUB::Point> mapMoved, treeMoved;
    RTree rtree;
    std::vector<ZUB::Point> centres;
};

World& GetWorld(int nObjects)
{
    static std::unique_ptr<World> s_p10k, s_p100k;
    std::unique_ptr<World>& p = nObjects == 10000 ? s_p10k : s_p100k;
    if (!p)
        p = std::make_unique<World>(nObjects);
    g_pGameSession = p->pSession;
    return *p;
}

bool Passes(uint32_t nMask, uint32_t nRequired) { return (nMask & nRequired) == nRequired; }

using Found = std::vector<ZOK::GameObject*>;

// Arguments: objects, query half size (box) or radius (circle), required
// mask. Each iteration is one query around the next of the random centres;
// "found" is the average number of objects a query returns.
template <class Query>
void RunQueries(benchmark::State& state, Query query)
{
    World& w = GetWorld(static_cast<int>(state.range(0)));
    const int32_t r = static_cast<int32_t>(state.range(1));
    const uint32_t nRequired = static_cast<uint32_t>(state.range(2));
    Found out;
    size_t i = 0, nFound = 0;
    for (auto _ : state) {
        out.clear();
        query(w, w.centres[i++ % kQueries], r, nRequired, out);
        nFound += out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["found"] = benchmark::Counter(static_cast<double>(nFound), benchmark::Counter::kAvgIterations);
}

// The R-tree's query by a box and a further test of each value it finds.
template <class Test>
void QueryRTree(World& w, const BBox& box, Found& out, Test test)
{
    w.rtree.query(bgi::intersects(box) && bgi::satisfies(test),
                  boost::make_function_output_iterator([&](const RValue& v) { out.push_back(w.scan[v.second].pObject); }));
}

bool InCircle(int64_t x, int64_t y, const ZUB::Point& c, int32_t r)
{
    return (x - c.x) * (x - c.x) + (y - c.y) * (y - c.y) <= int64_t(r) * r;
}

void BM_MapBox(benchmark::State& state)
{
    RunQueries(state, [](World& w, const ZUB::Point& c, int32_t r, uint32_t nRequired, Found& out) {
        w.pMap->CollectBox(ZUB::Box(ZUB::Point(c.x - r, c.y - r), ZUB::Point(c.x + r, c.y + r)), out, nRequired,
                           0xFFFFFFFFu);
    });
}

void BM_RTreeBox(benchmark::State& state)
{
    RunQueries(state, [](World& w, const ZUB::Point& c, int32_t r, uint32_t nRequired, Found& out) {
        // Max exclusive like the map's box: the R-tree's box is closed.
        QueryRTree(w, BBox(BPoint(c.x - r, c.y - r), BPoint(c.x + r - 1, c.y + r - 1)), out,
                   [&](const RValue& v) { return Passes(w.scan[v.second].nMask, nRequired); });
    });
}

void BM_ScanBox(benchmark::State& state)
{
    RunQueries(state, [](World& w, const ZUB::Point& c, int32_t r, uint32_t nRequired, Found& out) {
        for (const ScanEntry& e : w.scan)
            if (e.x >= c.x - r && e.x < c.x + r && e.y >= c.y - r && e.y < c.y + r && Passes(e.nMask, nRequired))
                out.push_back(e.pObject);
    });
}

void BM_MapCircle(benchmark::State& state)
{
    RunQueries(state, [](World& w, const ZUB::Point& c, int32_t r, uint32_t nRequired, Found& out) {
        w.pMap->CollectCircle(c, r, out, nRequired, 0xFFFFFFFFu);
    });
}

void BM_RTreeCircle(benchmark::State& state)
{
    RunQueries(state, [](World& w, const ZUB::Point& c, int32_t r, uint32_t nRequired, Found& out) {
        QueryRTree(w, BBox(BPoint(c.x - r, c.y - r), BPoint(c.x + r, c.y + r)), out, [&](const RValue& v) {
            return InCircle(bg::get<0>(v.first), bg::get<1>(v.first), c, r) && Passes(w.scan[v.second].nMask, nRequired);
        });
    });
}

void BM_ScanCircle(benchmark::State& state)
{
    RunQueries(state, [](World& w, const ZUB::Point& c, int32_t r, uint32_t nRequired, Found& out) {
        for (const ScanEntry& e : w.scan)
            if (InCircle(e.x, e.y, c, r) && Passes(e.nMask, nRequired))
                out.push_back(e.pObject);
    });
}

// Moves: every step moves one object by up to 400 units (mostly within its
// slot, sometimes into the next). The map and the R-tree each keep where
// their moves put the objects.
template <class Move>
void RunMoves(benchmark::State& state, std::vector<ZUB::Point> World::*pMoved, Move move)
{
    World& w = GetWorld(static_cast<int>(state.range(0)));
    std::mt19937 rng(99);
    std::uniform_int_distribution<int32_t> step(-400, 400);
    size_t i = 0;
    for (auto _ : state) {
        const uint32_t n = static_cast<uint32_t>(i++ % w.scan.size());
        ZUB::Point& at = (w.*pMoved)[n];
        const ZUB::Point to(std::clamp(at.x + step(rng), 0, kWorld - 1), std::clamp(at.y + step(rng), 0, kWorld - 1));
        move(w, n, at, to);
        at = to;
    }
}

void BM_MapMove(benchmark::State& state)
{
    RunMoves(state, &World::mapMoved,
             [](World& w, uint32_t n, const ZUB::Point&, const ZUB::Point& to) { w.scan[n].pObject->SetPosNow(to); });
}

void BM_RTreeMove(benchmark::State& state)
{
    RunMoves(state, &World::treeMoved, [](World& w, uint32_t n, const ZUB::Point& at, const ZUB::Point& to) {
        w.rtree.remove(RValue(BPoint(at.x, at.y), n));
        w.rtree.insert(RValue(BPoint(to.x, to.y), n));
    });
}

void QueryArgs(benchmark::internal::Benchmark* b)
{
    for (int64_t nObjects : {10000, 100000})
        for (int64_t nSize : {200, 800, 3200, 12800})
            for (int64_t nRequired : {int64_t(0), int64_t(kUnit)})
                b->Args({nObjects, nSize, nRequired});
}

BENCHMARK(BM_MapBox)->Apply(QueryArgs);
BENCHMARK(BM_RTreeBox)->Apply(QueryArgs);
BENCHMARK(BM_ScanBox)->Apply(QueryArgs);
BENCHMARK(BM_MapCircle)->Apply(QueryArgs);
BENCHMARK(BM_RTreeCircle)->Apply(QueryArgs);
BENCHMARK(BM_ScanCircle)->Apply(QueryArgs);
BENCHMARK(BM_MapMove)->Arg(10000)->Arg(100000);
BENCHMARK(BM_RTreeMove)->Arg(10000)->Arg(100000);

} // namespace
