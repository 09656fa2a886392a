// Building placement: the snap search over 20, 50 and 100 neighbours (time
// and candidates found, to show the growth with the neighbour count), and
// the footprint overlap test (octagon pre-test, then convex outlines)
// against Boost.Geometry's intersects on the same outline pairs, in the
// same run.
//
// Snap world: halls 400 x 300 with a 100-deep service strip, on a grid
// 500 apart around the mover (every third one turned by an odd octant, so
// the diagonal search runs too), two gap values per neighbour; the snap
// distance reaches the near neighbours or all of them.
// Overlap pairs: 4096 pairs of convex outlines of 3 to 8 points within 300
// units of random centres, scattered over a 4000-unit square (few pairs
// meet: the octagon pre-test answers most) or crowded into a 600-unit
// square (over half of the pairs meet: the outline test runs for most).
#include <benchmark/benchmark.h>

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/polygon.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ZOK/app/appConsole.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/objects/geEntity.h"
#include "ZOK/objects/geHandle.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/objects/geObjectClass.h"
#include "ZOK/objects/gePlace.h"
#include "ZOK/world/geMap.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geSession.h"
#include "ZOK/world/geTerrain.h"
#include "ZUB/core/crGeometry.h"
#include "ZUB/fs/fsFileSystem.h"
#include "ZUB/fs/fsNative.h"
#include "benchWorld.h"

namespace {

namespace bg = boost::geometry;

using BPoint = bg::model::d2::point_xy<double>;
using BPolygon = bg::model::polygon<BPoint>; // clockwise, closed

struct World {
    World()
    {
        m_Root = (std::filesystem::temp_directory_path() / "vellora_bench_place").string();
        std::filesystem::remove_all(m_Root);
        const std::filesystem::path ent = std::filesystem::path(m_Root) / "Ents/Hall.ent.xml";
        std::filesystem::create_directories(ent.parent_path());
        std::ofstream(ent) << "<entity><state id=\"idle\">"
                              "<surf type=\"build\" points=\"-200,-150;200,-150;200,150\"/>"
                              "<surf type=\"build\" points=\"-200,-150;200,150;-200,150\"/>"
                              "<surf type=\"service\" points=\"-200,150;200,150;200,250\"/>"
                              "<surf type=\"service\" points=\"-200,150;200,250;-200,250\"/>"
                              "</state></entity>";
        bench::MountFolder(m_Root, true);
        bench::LoadAllEntities();
        ZOK::HandleManager::Create(4096, 8192);
        ZOK::ObjectClass* pClass = ZOK::GetOrCreateClass(ZUB::InternedStr("Hall"));
        pClass->m_nDefaultEnumFlags = 0x1 | ZOK::efVisible;
        pClass->m_nFadeDistanceMin = pClass->m_nFadeDistanceMax = pClass->m_nFadeDistanceRange = -1;
        pClass->m_pEntity = ZOK::FindEntity("Hall");
        ZOK::g_ObjectClasses[pClass->m_Name] = pClass;
        ZOK::Terrain* pTerrain = new ZOK::Terrain();
        pTerrain->Allocate(129, 129);
        g_pGameSession = new ZOK::GameSession();
        ZOK::Realm* pRealm = new ZOK::Realm("");
        pRealm->SetTerrain(pTerrain);
        const int32_t nWorld = pTerrain->GetWorldWidth();
        pRealm->SetMap(ZOK::CreateMap(ZUB::Point(nWorld, nWorld)));
        g_pGameSession->Init(pRealm);

        m_pMover = ZOK::GameObject::Create(pClass->m_Name, ZUB::Point(12820, 12840));
        // Neighbours on a grid 500 apart, nearest to the mover first.
        std::vector<ZUB::Point> cells;
        for (int y = -6; y <= 6; ++y)
            for (int x = -6; x <= 6; ++x)
                if (x != 0 || y != 0)
                    cells.emplace_back(12800 + 500 * x, 12800 + 500 * y);
        std::stable_sort(cells.begin(), cells.end(), [](const ZUB::Point& a, const ZUB::Point& b) {
            return a.Dist2DSq(ZUB::Point(12800, 12800)) < b.Dist2DSq(ZUB::Point(12800, 12800));
        });
        for (int i = 0; i < 100; ++i) {
            ZOK::GameObject* pObject = ZOK::GameObject::Create(pClass->m_Name, cells[static_cast<size_t>(i)]);
            pObject->SetAngle((i % 3 == 0 ? 45 : 90 * (i % 4)) * 60, 0, 0);
            m_Neighbours.push_back(pObject);
        }
    }
    ~World()
    {
        bench::EndSession(g_pGameSession);
        ZOK::HandleManager::Destroy();
        ZOK::EntityManager::Done();
        ZOK::CloseLuaState();
        ZUB::FS::Shutdown();
        std::filesystem::remove_all(m_Root);
    }

    std::string m_Root;
    ZOK::GameObject* m_pMover = nullptr;
    std::vector<ZOK::GameObject*> m_Neighbours;
};

World& GetWorld()
{
    static World s_World;
    return s_World;
}

void BM_FindSnapPositions(benchmark::State& state)
{
    World& world = GetWorld();
    const size_t n = static_cast<size_t>(state.range(0));
    const std::vector<ZOK::GameObject*> neighbours(world.m_Neighbours.begin(), world.m_Neighbours.begin() + n);
    const std::vector<std::vector<int>> gaps(n, std::vector<int>{0, 50});
    std::vector<ZOK::SnapCandidate> out;
    for (auto _ : state) {
        ZOK::FindSnapPositions({world.m_pMover}, neighbours, static_cast<int32_t>(state.range(1)), gaps, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["candidates"] = static_cast<double>(out.size());
}
// Snap distance 2000 reaches the neighbours near the mover; 8000 all of
// them, so every neighbour adds candidates that every other one tests.
BENCHMARK(BM_FindSnapPositions)
    ->ArgsProduct({{20, 50, 100}, {2000, 8000}})
    ->ArgNames({"neighbours", "distance"})
    ->Unit(benchmark::kMicrosecond);

// ----- Overlap of outlines ---------------------------------------------------

struct Pairs {
    explicit Pairs(int32_t nSpread)
    {
        std::mt19937 rng(27);
        std::uniform_int_distribution<int32_t> centre(0, nSpread), offset(-300, 300), count(3, 8);
        for (int i = 0; i < 2 * kPairs; ++i) {
            const int32_t cx = centre(rng), cy = centre(rng);
            std::vector<ZUB::Point> cloud;
            for (int k = count(rng); k > 0; --k)
                cloud.emplace_back(cx + offset(rng), cy + offset(rng));
            ZOK::PlaceInfo info;
            ZOK::Outline hull;
            ZUB::ConvexHull2D(cloud.data(), static_cast<int>(cloud.size()), hull);
            ZOK::CleanOutline(hull);
            BPolygon polygon;
            for (const ZUB::Point& p : hull)
                bg::append(polygon.outer(), BPoint(p.x, p.y));
            bg::append(polygon.outer(), BPoint(hull[0].x, hull[0].y));
            bg::correct(polygon);
            info.m_Build = {hull};
            info.m_Bounds = ZOK::OutlinesOctagon(info, true, false, false, false);
            m_Records.push_back(std::move(info));
            m_Polygons.push_back(std::move(polygon));
        }
    }
    static constexpr int kPairs = 4096;
    std::vector<ZOK::PlaceInfo> m_Records;
    std::vector<BPolygon> m_Polygons;
};

const Pairs& GetPairs(int64_t nSpread)
{
    static const Pairs s_Scattered(4000), s_Crowded(600);
    return nSpread == 600 ? s_Crowded : s_Scattered;
}

void BM_OutlineOverlap(benchmark::State& state)
{
    const Pairs& pairs = GetPairs(state.range(0));
    int nHits = 0;
    for (auto _ : state) {
        nHits = 0;
        for (int i = 0; i < Pairs::kPairs; ++i) {
            const ZOK::PlaceInfo& a = pairs.m_Records[static_cast<size_t>(2 * i)];
            const ZOK::PlaceInfo& b = pairs.m_Records[static_cast<size_t>(2 * i + 1)];
            nHits += ZOK::PlaceInfosOverlap(a, b, false, false);
        }
        benchmark::DoNotOptimize(nHits);
    }
    state.counters["pairs_meeting"] = nHits;
    state.SetItemsProcessed(state.iterations() * Pairs::kPairs);
}
BENCHMARK(BM_OutlineOverlap)->Arg(4000)->Arg(600)->Unit(benchmark::kMicrosecond);

void BM_OutlineOverlap_BoostIntersects(benchmark::State& state)
{
    const Pairs& pairs = GetPairs(state.range(0));
    int nHits = 0, nDiffer = 0;
    for (auto _ : state) {
        nHits = 0;
        for (int i = 0; i < Pairs::kPairs; ++i)
            nHits += bg::intersects(pairs.m_Polygons[static_cast<size_t>(2 * i)],
                                    pairs.m_Polygons[static_cast<size_t>(2 * i + 1)]);
        benchmark::DoNotOptimize(nHits);
    }
    // Pairs the two tests answer differently (outlines that only touch).
    for (int i = 0; i < Pairs::kPairs; ++i)
        nDiffer += bg::intersects(pairs.m_Polygons[static_cast<size_t>(2 * i)],
                                  pairs.m_Polygons[static_cast<size_t>(2 * i + 1)]) !=
                   ZOK::PlaceInfosOverlap(pairs.m_Records[static_cast<size_t>(2 * i)],
                                          pairs.m_Records[static_cast<size_t>(2 * i + 1)], false, false);
    state.counters["pairs_meeting"] = nHits;
    state.counters["answers_differing"] = nDiffer;
    state.SetItemsProcessed(state.iterations() * Pairs::kPairs);
}
BENCHMARK(BM_OutlineOverlap_BoostIntersects)->Arg(4000)->Arg(600)->Unit(benchmark::kMicrosecond);

} // namespace
