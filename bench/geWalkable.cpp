// Walkable heights against Boost.Geometry's R-tree, in the same run. A
// 51,200-unit square realm over sloped terrain holds 500 walkable objects
// (bridges with ramps, flat platforms and two-level towers) at random
// places and angles. The store answers GetHeightAt in its fast form (no
// owner) and its exact form (with the owner); the reference keeps the same
// walk polygons (the store's own, so the geometry is identical) in an
// R-tree of their boxes, tests each candidate with covered_by (edges
// count) and takes the same plane, over the same ground. Query points are
// random, half of them on the objects. Also measured: a Collide-style sweep
// with sliding among 200 obstacle triangles, and a prune of 10,000 cache
// entries.
#include <benchmark/benchmark.h>

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/polygon.hpp>
#include <boost/geometry/index/rtree.hpp>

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
#include "ZOK/world/geCollision.h"
#include "ZOK/world/geMap.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geSession.h"
#include "ZOK/world/geSurfaceCache.h"
#include "ZOK/world/geTerrain.h"
#include "ZOK/world/geWalkable.h"
#include "ZUB/fs/fsFileSystem.h"
#include "ZUB/fs/fsNative.h"
#include "benchWorld.h"

namespace {

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;

using BPoint = bg::model::d2::point_xy<double>;
using BPolygon = bg::model::polygon<BPoint>; // clockwise, closed
using BBox = bg::model::box<BPoint>;
using RValue = std::pair<BBox, uint32_t>;
using RTree = bgi::rtree<RValue, bgi::rstar<16>>;

// 257 samples a side make 256 cells, so each cell is 200 units wide (51,200 / 256).
constexpr int kSamples = 257; // 51,200 units
constexpr int kObjects = 500;
constexpr int kQueries = 4096;

// One walk triangle as a surf element for an entity file, its three corners written as "x,y,z" and
// separated by semicolons.
std::string Walk(int x0, int y0, int z0, int x1, int y1, int z1, int x2, int y2, int z2)
{
    auto p = [](int x, int y, int z) { return std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(z); };
    return "<surf type=\"walk\" points=\"" + p(x0, y0, z0) + ";" + p(x1, y1, z1) + ";" + p(x2, y2, z2) + "\"/>";
}
// A quad as two triangles, counter-clockwise seen from above.
std::string Quad(int x0, int y0, int x1, int y1, int z0, int z1)
{
    // Both triangles start at (x0, y0) and share the diagonal to (x1, y1). The height changes
    // along x only: z0 holds on the whole x0 edge and z1 on the x1 edge, so Quad(-1200, -150,
    // -600, 150, 0, 300) climbs from 0 at x = -1200 to 300 at x = -600. The winding holds only
    // while x0 < x1 and y0 < y1.
    return Walk(x0, y0, z0, x1, y0, z1, x1, y1, z1) + Walk(x0, y0, z0, x1, y1, z1, x0, y1, z0);
}

// The three members are tied by index: the number stored with each box in the tree selects the
// outline in polygons and the plane in planes, so both vectors must grow together and keep their
// order.
struct Reference {
    std::vector<BPolygon> polygons;
    std::vector<ZOK::WalkablePolygon> planes;
    RTree tree;
};

struct World {
    // The order matters: the entity files must exist before the folder is mounted and loaded, the
    // entities before the classes look them up, and the session and surface store before the
    // objects are placed. The reference is copied from the store last, once the objects have their
    // final angles. The fixed seed repeats the same random sequence on each run.
    World()
    {
        m_Root = (std::filesystem::temp_directory_path() / "vellora_bench_walkable").string();
        std::filesystem::remove_all(m_Root);
        // The ramps meet the deck at x = -600 and x = 600 with the same height of 300, so the
        // walkable surface has no step along the bridge.
        Write("Ents/Bridge.ent.xml", "<entity><state id=\"idle\">" + Quad(-1200, -150, -600, 150, 0, 300) +
                                         Quad(-600, -150, 600, 150, 300, 300) + Quad(600, -150, 1200, 150, 300, 0) +
                                         "</state></entity>");
        Write("Ents/Platform.ent.xml",
              "<entity><state id=\"idle\">" + Quad(-400, -400, 400, 400, 150, 150) + "</state></entity>");
        Write("Ents/Tower.ent.xml", "<entity><state id=\"idle\">" + Quad(-300, -300, 300, 300, 200, 200) +
                                        Quad(-150, -150, 150, 150, 600, 600) + "</state></entity>");
        bench::MountFolder(m_Root, true);
        bench::LoadAllEntities();
        ZOK::HandleManager::Create(4096, 8192);
        const char* aNames[] = {"Bridge", "Platform", "Tower"};
        for (const char* szName : aNames) {
            ZOK::ObjectClass* pClass = ZOK::GetOrCreateClass(ZUB::InternedStr(szName));
            pClass->m_nDefaultEnumFlags = 0x1 | ZOK::efWalkable | ZOK::efVisible;
            pClass->m_nFadeDistanceMin = pClass->m_nFadeDistanceMax = pClass->m_nFadeDistanceRange = -1;
            pClass->m_pEntity = ZOK::FindEntity(szName);
            ZOK::g_ObjectClasses[pClass->m_Name] = pClass;
        }
        m_pTerrain = new ZOK::Terrain();
        m_pTerrain->Allocate(kSamples, kSamples);
        uint16_t* pHeights = m_pTerrain->GetVisibleHeights();
        // A sawtooth of heights from 0 to 96, stored row by row. The reference starts from this
        // same terrain, so both sides see the same ground.
        for (int y = 0; y < kSamples; ++y)
            for (int x = 0; x < kSamples; ++x)
                pHeights[x + y * kSamples] = static_cast<uint16_t>((x * 7 + y * 3) % 97);
        g_pGameSession = new ZOK::GameSession();
        ZOK::Realm* pRealm = new ZOK::Realm("");
        pRealm->SetTerrain(m_pTerrain);
        const int32_t nWorld = m_pTerrain->GetWorldWidth();
        pRealm->SetMap(ZOK::CreateMap(ZUB::Point(nWorld, nWorld)));
        g_pGameSession->Init(pRealm);
        ZOK::WalkableSurfaces::Init(pRealm);

        std::mt19937 rng(77);
        // The margin of 2000 keeps whole objects on the map at any angle: the farthest corner of a
        // bridge lies about 1,209 units from its centre. Query points near an object stay inside
        // too, at 1,400 or more from the border.
        std::uniform_int_distribution<int32_t> coord(2000, nWorld - 2000);
        for (int i = 0; i < kObjects; ++i) {
            ZOK::GameObject* pObject =
                ZOK::GameObject::Create(ZUB::InternedStr(aNames[i % 3]), ZUB::Point(coord(rng), coord(rng), 0));
            // Whole degrees, 60 angle units to each: 359 degrees gives 21,540.
            pObject->SetAngle(static_cast<int32_t>(rng() % 360) * 60, 0, 0);
            m_Objects.push_back(pObject);
        }
        // The objects are placed and turned by now; the chunks read below must already hold their
        // polygons.
        ZOK::WalkableSurfaces::RebuildDirty();

        // The reference holds the store's own polygons, once each.
        std::vector<RValue> values;
        for (int r = 0; r < ZOK::WalkableSurfaces::GetChunkRows(); ++r)
            for (int c = 0; c < ZOK::WalkableSurfaces::GetChunkColumns(); ++c) {
                const ZOK::WalkableSurfaces::Chunk* pChunk = ZOK::WalkableSurfaces::GetChunk(c, r);
                if (!pChunk)
                    continue;
                for (const ZOK::WalkablePolygon& poly : pChunk->m_Polygons) {
                    // A polygon can turn up in more than one chunk. Owner and first two points are
                    // enough to recognise it: the two triangles of a Quad share their first corner
                    // but differ in the second. The search is quadratic, but runs during setup,
                    // outside the timed loops.
                    bool bSeen = false;
                    for (const ZOK::WalkablePolygon& known : m_Ref.planes)
                        bSeen = bSeen || (known.m_pObject == poly.m_pObject && known.m_Points[0] == poly.m_Points[0] &&
                                          known.m_Points[1] == poly.m_Points[1]);
                    if (bSeen)
                        continue;
                    BPolygon bp;
                    for (int k = 0; k < poly.m_nVertices; ++k)
                        bg::append(bp.outer(), BPoint(poly.m_Points[k].x, poly.m_Points[k].y));
                    // The ring type is closed, so the first vertex is repeated at the end.
                    bg::append(bp.outer(), BPoint(poly.m_Points[0].x, poly.m_Points[0].y));
                    BBox box;
                    bg::envelope(bp, box);
                    // The index is taken before the two push_backs below, so it names the entry
                    // they are about to add.
                    values.emplace_back(box, static_cast<uint32_t>(m_Ref.polygons.size()));
                    m_Ref.polygons.push_back(bp);
                    m_Ref.planes.push_back(poly);
                }
            }
        // Building from the whole range lets Boost pack the tree in bulk instead of inserting the
        // boxes one at a time.
        m_Ref.tree = RTree(values.begin(), values.end());

        for (int i = 0; i < kQueries; ++i) {
            if (i % 2 == 0) {
                const ZUB::Point p = m_Objects[rng() % m_Objects.size()]->GetPos();
                // Offsets run from -600 to 599 in x and -300 to 299 in y and do not turn with the
                // object, so some of these points land beside it: a tower's lower level reaches
                // only 300 from its centre along its own axes.
                m_Queries.emplace_back(p.x + static_cast<int32_t>(rng() % 1200) - 600,
                                       p.y + static_cast<int32_t>(rng() % 600) - 300);
            } else {
                m_Queries.emplace_back(coord(rng), coord(rng));
            }
        }
    }
    // Runs at program exit, since the world is a function-local static. Users go before what they
    // use: the surface store before the session, and the classes before the entities they point
    // to.
    ~World()
    {
        ZOK::WalkableSurfaces::Shutdown();
        g_pGameSession->Done();
        delete g_pGameSession;
        g_pGameSession = nullptr;
        ZOK::ClearClasses();
        ZOK::HandleManager::Destroy();
        ZOK::EntityManager::Done();
        ZOK::CloseLuaState();
        ZUB::FS::Shutdown();
        std::filesystem::remove_all(m_Root);
    }
    void Write(const std::string& path, const std::string& text)
    {
        const std::filesystem::path full = m_Root + "/" + path;
        std::filesystem::create_directories(full.parent_path());
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before the folder is mounted.
        std::ofstream(full) << text;
    }
    // Highest surface at p, starting from the ground. The tree only narrows the search to boxes
    // containing p; covered_by then decides on the real outline. With ground at 50 and covering
    // polygons at 200 and 600 the answer is 600, in whatever order the tree yields them. A polygon
    // level with the ground does not replace it, and pOwner stays null.
    int32_t ReferenceHeight(const ZUB::Point& p, ZOK::GameObject*& pOwner) const
    {
        int32_t h = m_pTerrain->GetHeightAt(p);
        pOwner = nullptr;
        const BPoint q(p.x, p.y);
        for (auto it = m_Ref.tree.qbegin(bgi::intersects(q)); it != m_Ref.tree.qend(); ++it) {
            if (!bg::covered_by(q, m_Ref.polygons[it->second]))
                continue;
            const ZOK::WalkablePolygon& poly = m_Ref.planes[it->second];
            const int32_t z = poly.HeightAt(p.x, p.y);
            if (z > h) {
                h = z;
                pOwner = poly.m_pObject;
            }
        }
        return h;
    }

    std::string m_Root;
    ZOK::Terrain* m_pTerrain = nullptr;
    std::vector<ZOK::GameObject*> m_Objects;
    std::vector<ZUB::Point> m_Queries;
    Reference m_Ref;
};

// Built on first use, before the caller's timed loop, and shared by the three height benchmarks;
// the sweep and prune benchmarks do not need it.
World& GetWorld()
{
    static World s_World;
    return s_World;
}

void BM_WalkableFast(benchmark::State& state)
{
    World& w = GetWorld();
    size_t i = 0;
    for (auto _ : state) {
        // One lookup per iteration, cycling through the query points; DoNotOptimize keeps the
        // compiler from dropping the unused result.
        benchmark::DoNotOptimize(ZOK::WalkableSurfaces::GetHeightAt(w.m_Queries[i]));
        i = (i + 1) % w.m_Queries.size();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_WalkableExact(benchmark::State& state)
{
    World& w = GetWorld();
    size_t i = 0;
    ZOK::GameObject* pOwner = nullptr;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ZOK::WalkableSurfaces::GetHeightAt(w.m_Queries[i], &pOwner));
        benchmark::DoNotOptimize(pOwner);
        i = (i + 1) % w.m_Queries.size();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_RTreeWithin(benchmark::State& state)
{
    World& w = GetWorld();
    // Both answer the same heights.
    for (const ZUB::Point& p : w.m_Queries) {
        ZOK::GameObject* pOwner = nullptr;
        ZOK::GameObject* pStoreOwner = nullptr;
        // Checked before timing starts. Only heights are compared: where two objects are equally
        // high, the reference keeps whichever the tree yields first, so owners may differ.
        if (w.ReferenceHeight(p, pOwner) != ZOK::WalkableSurfaces::GetHeightAt(p, &pStoreOwner)) {
            state.SkipWithError("the R-tree and the store disagree");
            return;
        }
    }
    size_t i = 0;
    ZOK::GameObject* pOwner = nullptr;
    for (auto _ : state) {
        benchmark::DoNotOptimize(w.ReferenceHeight(w.m_Queries[i], pOwner));
        benchmark::DoNotOptimize(pOwner);
        i = (i + 1) % w.m_Queries.size();
    }
    state.SetItemsProcessed(state.iterations());
}

// A circle of radius 400 (tenths) swept 6000 across a field of 200 obstacle
// triangles, sliding along the first contact.
void BM_SweepWithSlide(benchmark::State& state)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> coord(0.0f, 20000.0f);
    ZOK::ObstacleSet set;
    for (int i = 0; i < 200; ++i) {
        const ZOK::Vec2 c{coord(rng), coord(rng)};
        ZOK::ObstacleTriangle t;
        t.m_Points[0] = c;
        t.m_Points[1] = ZOK::Vec2{c.x + 600.0f, c.y + 100.0f};
        // Corners at (0, 0), (600, 100) and (200, 700) from c: counter-clockwise, with an area of
        // 200,000.
        t.m_Points[2] = ZOK::Vec2{c.x + 200.0f, c.y + 700.0f};
        set.m_Triangles.push_back(t);
    }
    std::vector<std::pair<ZOK::Vec2, ZOK::Vec2>> moves;
    for (int i = 0; i < 256; ++i) {
        const ZOK::Vec2 s{coord(rng), coord(rng)};
        // The move number serves as the angle in radians, which spreads the directions around the
        // circle. Ends may lie outside the field.
        moves.emplace_back(s, ZOK::Vec2{s.x + 6000.0f * std::cos(float(i)), s.y + 6000.0f * std::sin(float(i))});
    }
    size_t i = 0;
    for (auto _ : state) {
        const auto& [s, e] = moves[i];
        ZOK::Vec2 t = e;
        ZOK::SweepContact c = ZOK::SweepCircle(s, 400.0f, t, set);
        if (c.m_bHit) {
            // The second sweep starts from t as the first one left it and heads along the
            // contact's direction. Its own contact is ignored, so an iteration costs one sweep or
            // two, and the reported time averages both cases.
            ZOK::Vec2 slide{t.x + c.m_Direction.x, t.y + c.m_Direction.y};
            ZOK::SweepCircle(t, 400.0f, slide, set);
            benchmark::DoNotOptimize(slide);
        }
        benchmark::DoNotOptimize(t);
        i = (i + 1) % moves.size();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_PruneSurfaceCache10000(benchmark::State& state)
{
    // Only the addresses matter: they give 10,000 distinct keys with no objects behind them, so
    // these pointers must never be dereferenced.
    static char s_Keys[10000];
    for (auto _ : state) {
        // The cache is refilled untimed on each pass, so every prune starts from the same 10,000
        // entries.
        state.PauseTiming();
        ZOK::ClearSurfaceCache();
        for (int i = 0; i < 10000; ++i) {
            // Ten entries share each frame: i = 0 is stored in frame 1 and i = 9999 in frame 1000.
            // At frame 2000 their ages therefore run from 1,000 to 1,999 frames.
            ZOK::SetSurfaceCacheFrame(static_cast<uint32_t>(1 + i / 10));
            ZOK::StoreObjectSurfaces(reinterpret_cast<ZOK::GameObject*>(s_Keys + i), ZOK::kSurfWalk, {});
        }
        ZOK::SetSurfaceCacheFrame(2000);
        state.ResumeTiming();
        ZOK::PruneSurfaceCache();
    }
    // Leaves no entries under the made-up keys for code that runs later.
    ZOK::ClearSurfaceCache();
}

BENCHMARK(BM_WalkableFast);
BENCHMARK(BM_WalkableExact);
BENCHMARK(BM_RTreeWithin);
BENCHMARK(BM_SweepWithSlide);
BENCHMARK(BM_PruneSurfaceCache10000);

} // namespace
