#include "ZOK/pathfinding/navPath.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <random>
#include <queue>
#include <map>
#include <string>

#include "../world/geTestStreams.h"
#include "navTestUtil.h"
#include "ZOK/pathfinding/navGeometry.h"
#include "ZUB/core/crPersistStream.h"
#include "ZUB/fs/fsNative.h"
#include "pfTestRealm.h"

namespace {

using ZOK::NavVec3;
using ZUB::Point;
using ZOKTest::Query;

// The class-0 mesh built by hand over the 3200 x 3200 test realm: 256
// sector squares of 200 units, polygons added to the sectors' current lists
// with global ids in order, neighbours across edges whose vertex ids match
// in reverse, centroids as reference points, the neighbourhood marked up to
// date. Everything is emptied again at the end of the scope.
class HandMesh {
public:
    static constexpr float kSector = 200.0f;

    HandMesh()
    {
        Reset();
        ZOK::VertexStore& store = ZOK::GetNavVertexStore();
        for (int sx = 0; sx < ZOK::kNavSectorsPerSide; ++sx)
            for (int sy = 0; sy < ZOK::kNavSectorsPerSide; ++sy)
                ZOK::GetNavSectorOutlines().push_back(Square(store, sx * kSector, sy * kSector, kSector, 0.0f));
        ZOK::GetNavWorldOutline() = Square(store, 0.0f, 0.0f, 16 * kSector, 0.0f);
    }
    ~HandMesh() { Reset(); }
    HandMesh(const HandMesh&) = delete;
    HandMesh& operator=(const HandMesh&) = delete;

    static ZOK::PathPolygon Square(ZOK::VertexStore& store, float x, float y, float fSize, float z, int32_t nKind = 0)
    {
        ZOK::PathPolygon polygon;
        polygon.m_nKind = nKind;
        for (const NavVec3& p : {NavVec3{x, y, z}, NavVec3{x + fSize, y, z}, NavVec3{x + fSize, y + fSize, z},
                                 NavVec3{x, y + fSize, z}})
            polygon.m_Outline.push_back(store.FindOrAdd(p));
        return polygon;
    }

    // Adds a polygon (counter-clockwise in plan) to a sector; its id.
    int32_t Add(int sx, int sy, std::initializer_list<NavVec3> points, int32_t nKind = 0)
    {
        ZOK::PathPolygon polygon;
        polygon.m_nKind = nKind;
        for (const NavVec3& p : points)
            polygon.m_Outline.push_back(ZOK::GetNavVertexStore().FindOrAdd(p));
        return Add(sx, sy, std::move(polygon));
    }
    // The terrain square of a sector at height z.
    int32_t AddSector(int sx, int sy, float z = 0.0f)
    {
        return Add(sx, sy, Square(ZOK::GetNavVertexStore(), sx * kSector, sy * kSector, kSector, z));
    }
    int32_t Add(int sx, int sy, ZOK::PathPolygon polygon)
    {
        ZOK::NavMesh& mesh = ZOK::GetNavMesh(0);
        ZOK::PolygonList& list = mesh.m_CurrentLists[size_t(sx * ZOK::kNavSectorsPerSide + sy)];
        polygon.m_nId = static_cast<int32_t>(mesh.m_IdTable.size());
        mesh.m_IdTable.push_back(ZOK::NavIdEntry{static_cast<int32_t>(list.size()), sx, sy});
        list.push_back(std::move(polygon));
        return list.back().m_nId;
    }

    // Neighbours and reference points.
    void Link()
    {
        ZOK::NavMesh& mesh = ZOK::GetNavMesh(0);
        const ZOK::VertexStore& store = ZOK::GetNavVertexStore();
        for (ZOK::NavIdEntry& a : mesh.m_IdTable) {
            ZOK::PathPolygon& pa = mesh.GetPolygon({a.m_nSectorX, a.m_nSectorY, a.m_nIndex});
            pa.GetPlane(store);
            const size_t n = pa.m_Outline.size();
            for (size_t e = 0; e < n; ++e) {
                pa.m_Edges[int32_t(e)];
                for (ZOK::NavIdEntry& b : mesh.m_IdTable) {
                    ZOK::PathPolygon& pb = mesh.GetPolygon({b.m_nSectorX, b.m_nSectorY, b.m_nIndex});
                    if (&pa == &pb)
                        continue;
                    const size_t m = pb.m_Outline.size();
                    for (size_t f = 0; f < m; ++f)
                        if (pb.m_Outline[f] == pa.m_Outline[(e + 1) % n] && pb.m_Outline[(f + 1) % m] == pa.m_Outline[e]) {
                            pa.m_Neighbours[pb.m_nId] = int32_t(e);
                            pa.m_Edges[int32_t(e)].push_back(pb.m_nId);
                        }
                }
            }
        }
        // Filled in by hand: nothing to rebuild.
        ZOK::MarkNavNeighbourhoodFresh();
    }

    // Empties the navigation module, as the mesh tests leave it.
    static void Reset() { ZOKTest::ClearNavModule(); }
};

// The path's points in walking order (before its first step).
std::vector<Point> WalkingOrder(const ZOK::IPath& path)
{
    std::vector<Point> points;
    for (int i = 0; i < path.GetPointCount(); ++i)
        points.push_back(path.GetPoint(i));
    return points;
}

double Length3D(const Point& a, const Point& b)
{
    const double dz = (a.HasZ() ? a.z : 0) - (b.HasZ() ? b.z : 0);
    return std::sqrt(double(a.x - b.x) * (a.x - b.x) + double(a.y - b.y) * (a.y - b.y) + dz * dz);
}

TEST(GeometricPathfinder, OnePolygonGivesTwoWaypointsAndPointsOffTheMeshNone)
{
    ZOKTest::PFRealm world;
    HandMesh hand;
    hand.AddSector(0, 0);
    hand.AddSector(1, 0);
    hand.Add(5, 5, {{1000, 1000, 0}, {1100, 1000, 0}, {1100, 1100, 0}});
    hand.Link();
    ZOK::GeometricPathfinder pathfinder(world.m_pRealm);

    std::unique_ptr<ZOK::IPath> pPath(pathfinder.FindPathToPoint(Point(50, 60), Point(150, 120), Query()));
    ASSERT_NE(pPath, nullptr);
    EXPECT_EQ(WalkingOrder(*pPath), (std::vector<Point>{Point(50, 60), Point(150, 120)}))
        << "projected onto the ground plane at height 0: no height";
    EXPECT_EQ(pPath->GetStatus(), ZOK::kPFNotStarted);
    EXPECT_FALSE(pPath->IsPartial());

    // Off the terrain, in a sector without polygons, in an unconnected
    // polygon: no path, never a partial one.
    for (const Point& to : {Point(-10, 100), Point(3300, 100), Point(100, 3201), Point(700, 700), Point(1050, 1020)})
        EXPECT_EQ(pathfinder.FindPathToPoint(Point(50, 60), to, Query()), nullptr) << to.x << "," << to.y;
    EXPECT_EQ(pathfinder.FindPathToPoint(Point(-1, 60), Point(50, 60), Query()), nullptr);
}

TEST(GeometricPathfinder, NeighbourIdsAndEdgesOutsideTheMeshAreSkipped)
{
    ZOKTest::PFRealm world;
    HandMesh hand;
    for (int sx = 0; sx < 3; ++sx)
        hand.AddSector(sx, 0);
    hand.Link();
    ZOK::NavMesh& mesh = ZOK::GetNavMesh(0);
    // The first square names polygons past both ends of the id table; the
    // middle one crosses to the last through an edge it does not have.
    // The memory just past the table's end holds the last square's entry,
    // so a search that read id 3 would walk from the first square straight
    // into the last one.
    ASSERT_EQ(mesh.m_IdTable.size(), 3u);
    mesh.m_IdTable.reserve(4);
    mesh.m_IdTable.push_back(mesh.m_IdTable.back());
    mesh.m_IdTable.pop_back();
    ZOK::PathPolygon& first = mesh.GetPolygon({0, 0, 0});
    ZOK::PathPolygon& middle = mesh.GetPolygon({1, 0, 0});
    ASSERT_EQ(middle.m_Neighbours.count(2), 1u);
    first.m_Neighbours[3] = 1;
    first.m_Neighbours[-1] = 1;
    middle.m_Neighbours[2] = 4;
    ZOK::GeometricPathfinder pathfinder(world.m_pRealm);
    std::unique_ptr<ZOK::IPath> pPath(pathfinder.FindPathToPoint(Point(50, 60), Point(350, 120), Query()));
    ASSERT_NE(pPath, nullptr) << "the middle square is still reached";
    EXPECT_EQ(WalkingOrder(*pPath).back(), Point(350, 120));
    EXPECT_EQ(pathfinder.FindPathToPoint(Point(50, 60), Point(550, 120), Query()), nullptr)
        << "no way through an edge outside the outline";
    middle.m_Neighbours[2] = -1;
    EXPECT_EQ(pathfinder.FindPathToPoint(Point(50, 60), Point(550, 120), Query()), nullptr);
    // Without its own way to the middle square the first square has only
    // the ids outside the table: it reaches nothing.
    first.m_Neighbours.erase(1);
    EXPECT_EQ(pathfinder.FindPathToPoint(Point(50, 60), Point(350, 120), Query()), nullptr);
}

TEST(GeometricPathfinder, TheSearchTakesTheShorterWayRoundAHole)
{
    ZOKTest::PFRealm world;
    HandMesh hand;
    for (int sx = 0; sx < 3; ++sx)
        for (int sy = 0; sy < 3; ++sy)
            if (sx != 1 || sy != 1)
                hand.AddSector(sx, sy);
    hand.Link();
    // Just above the middle row's foot the way below is shorter, just
    // below its top the way above.
    struct Case {
        float y;
        int nRow;
    } cases[] = {{210.0f, 0}, {390.0f, 2}};
    for (const Case& c : cases) {
        std::vector<ZOK::PathPolygon> corridor;
        ASSERT_TRUE(ZOK::NavPathDetail::FindCorridor(ZOK::GetNavMesh(0), *world.m_pRealm, {100, c.y, 0},
                                                     {500, c.y, 0}, corridor));
        std::vector<std::pair<int, int>> sectors;
        for (const ZOK::PathPolygon& polygon : corridor) {
            const ZOK::NavIdEntry& at = ZOK::GetNavMesh(0).m_IdTable[size_t(polygon.m_nId)];
            sectors.emplace_back(at.m_nSectorX, at.m_nSectorY);
        }
        EXPECT_EQ(sectors, (std::vector<std::pair<int, int>>{{0, 1}, {0, c.nRow}, {1, c.nRow}, {2, c.nRow}, {2, 1}}))
            << c.y;
    }
}

// On a 3 x 2 block of sectors the first route found to sector (2, 1) runs
// through (2, 0); the one through (1, 1), found later, is cheaper and
// takes the node over.
TEST(GeometricPathfinder, ACheaperRouteFoundLaterTakesTheNodeOver)
{
    ZOKTest::PFRealm world;
    HandMesh hand;
    for (int sx = 0; sx < 3; ++sx)
        for (int sy = 0; sy < 2; ++sy)
            hand.AddSector(sx, sy);
    hand.Link();
    std::vector<ZOK::PathPolygon> corridor;
    ASSERT_TRUE(ZOK::NavPathDetail::FindCorridor(ZOK::GetNavMesh(0), *world.m_pRealm, {10, 10, 0}, {570, 290, 0},
                                                 corridor));
    std::vector<int32_t> ids;
    for (const ZOK::PathPolygon& polygon : corridor)
        ids.push_back(polygon.m_nId);
    EXPECT_EQ(ids, (std::vector<int32_t>{0, 2, 3, 5})) << "(0,0) (1,0) (1,1) (2,1)";
}

// The midpoint of the polygon's edge toward a neighbour.
NavVec3 PortalMidpoint(const ZOK::PathPolygon& p, int32_t nToward)
{
    const ZOK::VertexStore& store = ZOK::GetNavVertexStore();
    const size_t e = size_t(p.m_Neighbours.at(nToward));
    const NavVec3 a = store.Get(p.m_Outline[e]), b = store.Get(p.m_Outline[(e + 1) % p.m_Outline.size()]);
    return NavVec3{(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f};
}

float FlatDistance(const NavVec3& a, const NavVec3& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

// The search's own cost of one leg: from where the walker entered the
// polygon to the midpoint of its edge toward the next one, on to the
// destination when the next one holds it; truncated.
uint32_t LegCost(const NavVec3& entry, const ZOK::PathPolygon& here, int32_t nNext, const NavVec3* pEnd)
{
    const NavVec3 m = PortalMidpoint(here, nNext);
    float f = FlatDistance(entry, m);
    if (pEnd)
        f += FlatDistance(m, *pEnd);
    return static_cast<uint32_t>(f);
}

// The cost of walking a corridor: the legs from the start, each polygon
// entered at the midpoint of its edge toward the one before.
uint32_t CorridorCost(const std::vector<ZOK::PathPolygon>& polygons, const NavVec3& start, const NavVec3& end)
{
    uint32_t nCost = 0;
    for (size_t i = 0; i + 1 < polygons.size(); ++i) {
        const NavVec3 entry = i == 0 ? start : PortalMidpoint(polygons[i], polygons[i - 1].m_nId);
        nCost += LegCost(entry, polygons[i], polygons[i + 1].m_nId, i + 2 == polygons.size() ? &end : nullptr);
    }
    return nCost;
}

// Against an exhaustive search on random grids of 100-unit squares with
// holes (every walker state: the polygon and the one it came from): the
// corridor found exists exactly when a way does, and costs what the
// cheapest way costs by the search's own measure.
TEST(GeometricPathfinder, TheCorridorIsTheCheapestOnRandomGrids)
{
    ZOKTest::PFRealm world;
    constexpr int kCells = 12; // over 6 x 6 sectors
    for (uint32_t nSeed = 1; nSeed <= 40; ++nSeed) {
        SCOPED_TRACE("seed " + std::to_string(nSeed));
        HandMesh hand;
        std::mt19937 rng(nSeed);
        std::vector<int32_t> ids(kCells * kCells, -1);
        for (int cy = 0; cy < kCells; ++cy)
            for (int cx = 0; cx < kCells; ++cx)
                if (rng() % 100 >= 28)
                    ids[size_t(cx + cy * kCells)] = hand.Add(cx / 2, cy / 2, HandMesh::Square(ZOK::GetNavVertexStore(), cx * 100.0f, cy * 100.0f, 100.0f, 0.0f));
        hand.Link();
        const auto randomOpen = [&]() {
            for (;;) {
                const int c = static_cast<int>(rng() % (kCells * kCells));
                if (ids[size_t(c)] >= 0)
                    return std::pair<int32_t, NavVec3>{ids[size_t(c)], NavVec3{(c % kCells) * 100.0f + 10 + float(rng() % 80),
                                                                             (c / kCells) * 100.0f + 10 + float(rng() % 80), 0}};
            }
        };
        const auto [nFrom, start] = randomOpen();
        const auto [nTo, end] = randomOpen();
        if (nFrom == nTo)
            continue;
        ZOK::NavMesh& mesh = ZOK::GetNavMesh(0);
        const auto polygonOf = [&](int32_t nId) -> const ZOK::PathPolygon& {
            const ZOK::NavIdEntry& at = mesh.m_IdTable[size_t(nId)];
            return mesh.GetPolygon({at.m_nSectorX, at.m_nSectorY, at.m_nIndex});
        };
        // Dijkstra over (polygon, polygon before), with the same legs.
        std::map<std::pair<int32_t, int32_t>, uint32_t> best;
        using Entry = std::pair<uint32_t, std::pair<int32_t, int32_t>>;
        std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open;
        best[{nFrom, -1}] = 0;
        open.push({0, {nFrom, -1}});
        uint32_t nCheapest = UINT32_MAX;
        while (!open.empty()) {
            const auto [g, state] = open.top();
            open.pop();
            if (g != best[state])
                continue;
            if (state.first == nTo) {
                nCheapest = std::min(nCheapest, g);
                continue;
            }
            const ZOK::PathPolygon& here = polygonOf(state.first);
            const NavVec3 entry = state.second < 0 ? start : PortalMidpoint(here, state.second);
            for (const auto& [nNext, nEdge] : here.m_Neighbours) {
                (void)nEdge;
                const uint32_t nLeg = LegCost(entry, here, nNext, nNext == nTo ? &end : nullptr);
                const std::pair<int32_t, int32_t> next{nNext, state.first};
                const auto it = best.find(next);
                if (it == best.end() || g + nLeg < it->second) {
                    best[next] = g + nLeg;
                    open.push({g + nLeg, next});
                }
            }
        }
        std::vector<ZOK::PathPolygon> corridor;
        const bool bReached = ZOK::NavPathDetail::FindCorridor(mesh, *world.m_pRealm, start, end, corridor);
        ASSERT_EQ(bReached, nCheapest != UINT32_MAX);
        if (!bReached)
            continue;
        EXPECT_EQ(CorridorCost(corridor, start, end), nCheapest) << corridor.size() << " polygons";
    }
}

// A chain of strips 4 units wide, all listed in sector (0, 0) whose outline
// is stretched over them: reaching the last of n strips takes n - 1
// expansions before the destination is taken from the open list, and the
// search has 10000.
TEST(GeometricPathfinder, TheSearchGivesUpAfterTenThousandExpansions)
{
    ZOKTest::PFRealm world;
    ZOK::GeometricPathfinder pathfinder(world.m_pRealm);
    for (int32_t n : {10000, 10001}) {
        HandMesh hand;
        ZOK::VertexStore& store = ZOK::GetNavVertexStore();
        ZOK::GetNavSectorOutlines()[0] = HandMesh::Square(store, 0.0f, 0.0f, 4.0f * float(n), 0.0f);
        for (int32_t i = 0; i < n; ++i) {
            const float x = 4.0f * float(i);
            hand.Add(0, 0, {{x, 0, 0}, {x + 4, 0, 0}, {x + 4, 200, 0}, {x, 200, 0}});
        }
        ZOK::PolygonList& strips = ZOK::GetNavMesh(0).m_CurrentLists[0];
        for (int32_t i = 0; i < n; ++i) {
            ZOK::PathPolygon& strip = strips[size_t(i)];
            strip.GetPlane(store);
            if (i + 1 < n)
                strip.m_Neighbours[i + 1] = 1;
            if (i > 0)
                strip.m_Neighbours[i - 1] = 3;
        }
        ZOK::MarkNavNeighbourhoodFresh();
        std::unique_ptr<ZOK::IPath> pPath(
            pathfinder.FindPathToPoint(Point(1, 100), Point(4 * n - 1, 100), Query()));
        EXPECT_EQ(pPath != nullptr, n == 10000) << n;
        if (pPath) {
            EXPECT_EQ(pPath->GetPointCount(), n + 1) << "a point on each of the n - 1 borders";
        }
    }
}

TEST(GeometricPathfinder, PointsWithoutHeightAreSearchedFromHighUp)
{
    ZOKTest::PFRealm world;
    HandMesh hand;
    hand.AddSector(0, 0);
    hand.Add(0, 0, HandMesh::Square(ZOK::GetNavVertexStore(), 20, 20, 160, 500, -1));
    hand.Link();
    ZOK::GeometricPathfinder pathfinder(world.m_pRealm);
    struct Case {
        int32_t nZ;
        int32_t nExpected;
    } cases[] = {{ZUB::kNoZ, 500}, {10, ZUB::kNoZ}, {400, 500}};
    for (const Case& c : cases) {
        std::unique_ptr<ZOK::IPath> pPath(
            pathfinder.FindPathToPoint(Point(50, 50, c.nZ), Point(150, 150, c.nZ), Query()));
        ASSERT_NE(pPath, nullptr);
        EXPECT_EQ(WalkingOrder(*pPath), (std::vector<Point>{Point(50, 50, c.nExpected), Point(150, 150, c.nExpected)}))
            << c.nZ;
    }
}

TEST(GeometricPathfinder, WaypointsAreTruncatedAndLoseHeightsNearZero)
{
    struct Case {
        NavVec3 p;
        Point expected;
    } cases[] = {
        {{1.9f, -1.9f, 0.00005f}, Point(1, -1)},
        {{5.0f, 5.0f, -0.00009f}, Point(5, 5)},
        {{5.0f, 5.0f, 0.5f}, Point(5, 5, 0)},
        {{5.0f, 5.0f, -250.7f}, Point(5, 5, -250)},
        {{5.0f, 5.0f, 2147483647.0f}, Point(5, 5)}, // searched without height, kept so
        {{3e9f, -3e9f, 7.0f}, Point(INT32_MAX - 128, INT32_MIN + 128, 7)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZOK::NavPathDetail::ToPoint(c.p), c.expected) << c.p.x << " " << c.p.z;
}

// An L of terrain sectors (0,0) (1,0) (2,0) sloping up from height 0 at
// y = 0 to 100 at y = 200, then a steeper ramp rising from 100 to 400 over
// sector (2,1) and a raised surface at 400 over sector (2,2): the way from
// (100, 100) to (500, 500) turns at the inner corner (400, 200) and climbs.
class Corridor : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int sx = 0; sx < 3; ++sx) {
            const float x = sx * HandMesh::kSector;
            m_Hand.Add(sx, 0, {{x, 0, 0}, {x + 200, 0, 0}, {x + 200, 200, 100}, {x, 200, 100}});
        }
        m_Hand.Add(2, 1, {{400, 200, 100}, {600, 200, 100}, {600, 400, 400}, {400, 400, 400}}, -1);
        m_Hand.Add(2, 2, {{400, 400, 400}, {600, 400, 400}, {600, 600, 400}, {400, 600, 400}}, -1);
        m_Hand.Link();
    }

    ZOKTest::PFRealm m_World;
    HandMesh m_Hand;
    ZOK::GeometricPathfinder m_Pathfinder{m_World.m_pRealm};
};

TEST_F(Corridor, WaypointsOnEveryBorderFollowTheSurfaces)
{
    std::unique_ptr<ZOK::IPath> pPath(m_Pathfinder.FindPathToPoint(Point(100, 100), Point(500, 500), Query()));
    ASSERT_NE(pPath, nullptr);
    const std::vector<Point> points = WalkingOrder(*pPath);
    ASSERT_GE(points.size(), 6u);
    EXPECT_EQ(points.front(), Point(100, 100, 50)) << "projected onto the sloping ground";
    EXPECT_EQ(points.back(), Point(500, 500, 400)) << "the destination lies on the raised surface";

    // A point on each border, in walking order: x = 200 and x = 400 on the
    // ground (crossings of ground borders keep no height: walkers follow
    // the ground), y = 200 at the foot of the ramp (the inner corner is on
    // both), y = 400 at its top, on the surface. The climb runs straight in
    // the unfolded ramp (length 360.6): the top border is crossed at
    // x = 400 + 100 * 360.6 / 460.6.
    constexpr int32_t kAnyHeight = -1;
    struct Border {
        bool bVertical;
        int32_t nAt, nAlong, nZ;
    } borders[] = {{true, 200, 133, ZUB::kNoZ},
                   {true, 400, 200, kAnyHeight},
                   {false, 200, 400, kAnyHeight},
                   {false, 400, 478, 400}};
    size_t nNext = 1;
    for (const Border& b : borders) {
        bool bFound = false;
        for (; nNext < points.size() && !bFound; ++nNext) {
            const Point& p = points[nNext];
            const int32_t nAt = b.bVertical ? p.x : p.y, nAlong = b.bVertical ? p.y : p.x;
            bFound = std::abs(nAt - b.nAt) <= 1 && std::abs(nAlong - b.nAlong) <= 1 &&
                     (b.nZ == kAnyHeight || (b.nZ == ZUB::kNoZ ? !p.HasZ() : std::abs(p.z - b.nZ) <= 1));
        }
        EXPECT_TRUE(bFound) << (b.bVertical ? "x = " : "y = ") << b.nAt;
    }
    // The turn is the mesh corner itself, with its height.
    EXPECT_NE(std::find(points.begin(), points.end(), Point(400, 200, 100)), points.end());

    double fLength = 0.0;
    for (size_t i = 1; i < points.size(); ++i)
        fLength += Length3D(points[i - 1], points[i]);
    EXPECT_GE(fLength, Length3D(Point(100, 100, 50), Point(500, 500, 400)));
}

TEST_F(Corridor, BackDownTheSameWay)
{
    std::unique_ptr<ZOK::IPath> pUp(m_Pathfinder.FindPathToPoint(Point(100, 100), Point(500, 500), Query()));
    std::unique_ptr<ZOK::IPath> pDown(m_Pathfinder.FindPathToPoint(Point(500, 500), Point(100, 100), Query()));
    ASSERT_NE(pUp, nullptr);
    ASSERT_NE(pDown, nullptr);
    // Down from the surface the ground is unfolded flat at the height of
    // the ramp's foot: the same points in plan, in reverse.
    std::vector<Point> up, down;
    for (const Point& p : WalkingOrder(*pUp))
        up.push_back(Point(p.x, p.y));
    for (const Point& p : WalkingOrder(*pDown))
        down.insert(down.begin(), Point(p.x, p.y));
    EXPECT_EQ(down, up);
    EXPECT_EQ(pDown->GetPoint(1), Point(478, 400, 400));
    // The ground crossing at x = 200 lies in that flat ground, at 100.
    const Point crossing = pDown->GetPoint(pDown->GetPointCount() - 2);
    EXPECT_EQ(Point(crossing.x, crossing.y), Point(200, 133));
    EXPECT_NEAR(crossing.z, 100, 1);
}

TEST_F(Corridor, TheCorridorRunsFromTheStartPolygonToTheDestination)
{
    std::vector<ZOK::PathPolygon> corridor;
    ASSERT_TRUE(ZOK::NavPathDetail::FindCorridor(ZOK::GetNavMesh(0), *m_World.m_pRealm, {100, 100, 2147483647.0f},
                                                 {500, 500, 2147483647.0f}, corridor));
    std::vector<int32_t> ids;
    for (const ZOK::PathPolygon& polygon : corridor)
        ids.push_back(polygon.m_nId);
    EXPECT_EQ(ids, (std::vector<int32_t>{0, 1, 2, 3, 4}));
    // One node per reached polygon, all closed but the destination's.
    EXPECT_EQ(ZOK::GetNavMesh(0).m_NodeMap.size(), 5u);

    // A point not on the mesh: no corridor at all.
    EXPECT_FALSE(ZOK::NavPathDetail::FindCorridor(ZOK::GetNavMesh(0), *m_World.m_pRealm, {100, 100, 0},
                                                  {900, 900, 0}, corridor));
    EXPECT_TRUE(corridor.empty());
}

TEST(GeometricPathfinder, FactoryMadeServesTheSessionsRealm)
{
    std::unique_ptr<ZUB::IPersistent> pMade(ZUB::CPersistFactory::Get()->Create(ZUB::MakePersistTag("gptf")));
    auto* pPathfinder = dynamic_cast<ZOK::GeometricPathfinder*>(pMade.get());
    ASSERT_NE(pPathfinder, nullptr);
    {
        ZOKTest::PFRealm world;
        HandMesh hand;
        hand.AddSector(0, 0);
        hand.Link();
        EXPECT_EQ(pPathfinder->GetData(), world.m_pRealm);
        std::unique_ptr<ZOK::IPath> pPath(pPathfinder->FindPathToPoint(Point(10, 10), Point(190, 190), Query()));
        ASSERT_NE(pPath, nullptr);
        EXPECT_EQ(pPath->GetClassTag(), ZUB::MakePersistTag("gpth"));
    }
    if (!g_pGameSession || !g_pGameSession->GetRealm()) {
        EXPECT_EQ(pPathfinder->GetData(), nullptr);
        EXPECT_EQ(pPathfinder->FindPathToPoint(Point(10, 10), Point(190, 190), Query()), nullptr);
    }
}

// The sample game's realm, copied from data/ into a folder of its own and
// loaded as the game loads it, made the session's realm, with its meshes
// generated.
class SampleRealm : public ::testing::Test {
protected:
    void SetUp() override
    {
        HandMesh::Reset();
        const std::filesystem::path sample = std::filesystem::path(VELLORA_DATA_DIR) / "missions/sample/meadow";
        ASSERT_TRUE(std::filesystem::exists(sample / "meadow.terrain")) << "the build writes the sample realm";
        m_Folder = std::filesystem::temp_directory_path() / ("navpath-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_Folder / "meadow");
        std::filesystem::copy(sample, m_Folder / "meadow", std::filesystem::copy_options::recursive);
        m_OldCwd = std::filesystem::current_path();
        std::filesystem::current_path(m_Folder);
        ZUB::RCPtr<ZUB::IFileSystem> pNative;
        ASSERT_EQ(ZUB::CreateNativeFS(pNative), nullptr);
        ZUB::FS::SetRoot(pNative);
        m_pRealm = new ZOK::Realm("meadow/", ZOK::Realm::kLoad);
        m_pOldSession = g_pGameSession;
        m_pSession = new ZOK::GameSession();
        m_pSession->Init(m_pRealm);
        g_pGameSession = m_pSession;
        ASSERT_NE(m_pRealm->GetTerrain(), nullptr) << m_pRealm->GetLoadError();
        ZOK::GetNavMesh(0).GenerateMeshes(*m_pRealm, false);
    }
    void TearDown() override
    {
        HandMesh::Reset();
        if (m_pSession) {
            m_pSession->Done();
            delete m_pSession;
        }
        g_pGameSession = m_pOldSession;
        ZUB::FS::Shutdown();
        if (!m_OldCwd.empty())
            std::filesystem::current_path(m_OldCwd);
        std::filesystem::remove_all(m_Folder);
    }

    // The plan distance from the point to the polygon (0 inside).
    static float Distance(ZOK::PathPolygon& polygon, const Point& p)
    {
        const ZOK::VertexStore& store = ZOK::GetNavVertexStore();
        const NavVec3 q{float(p.x), float(p.y), 0.0f};
        if (ZOK::PointInConvexPolygon(store, polygon, q))
            return 0.0f;
        float fBest = 3.4e38f;
        const size_t n = polygon.m_Outline.size();
        for (size_t i = 0; i < n; ++i) {
            const NavVec3 a = store.Get(polygon.m_Outline[i]), b = store.Get(polygon.m_Outline[(i + 1) % n]);
            const float dx = b.x - a.x, dy = b.y - a.y, fLen2 = dx * dx + dy * dy;
            const float t = fLen2 > 0.0f ? std::clamp(((q.x - a.x) * dx + (q.y - a.y) * dy) / fLen2, 0.0f, 1.0f) : 0.0f;
            const float ex = a.x + t * dx - q.x, ey = a.y + t * dy - q.y;
            fBest = std::min(fBest, std::sqrt(ex * ex + ey * ey));
        }
        return fBest;
    }

    std::filesystem::path m_Folder, m_OldCwd;
    ZOK::Realm* m_pRealm = nullptr;
    ZOK::GameSession* m_pSession = nullptr;
    ZOK::GameSession* m_pOldSession = nullptr;
};

// The pond around (3000, 6000) lies across the straight way from the west
// to the east bank: the path goes round it, and no piece of it between two
// waypoints leaves a polygon of the mesh (each lies in one convex polygon,
// ends within 2 units of it for the rounding of waypoints to integers).
TEST_F(SampleRealm, APathRoundTheLakeHasAWaypointOnEveryBorderItCrosses)
{
    const Point from(300, 6200), to(6200, 6200);
    ZOK::GeometricPathfinder pathfinder; // serves the session's realm
    std::unique_ptr<ZOK::IPath> pPath(pathfinder.FindPathToPoint(from, to, Query()));
    ASSERT_NE(pPath, nullptr);
    const std::vector<Point> points = WalkingOrder(*pPath);
    ASSERT_GE(points.size(), 3u);
    EXPECT_EQ(Point(points.front().x, points.front().y), from);
    EXPECT_EQ(Point(points.back().x, points.back().y), to);

    ZOK::NavMesh& mesh = ZOK::GetNavMesh(0);
    double fLength = 0.0;
    for (size_t i = 1; i < points.size(); ++i) {
        const Point& a = points[i - 1];
        const Point& b = points[i];
        const Point mid((a.x + b.x) / 2, (a.y + b.y) / 2);
        bool bInOne = false;
        for (ZOK::PolygonList& list : mesh.m_CurrentLists)
            for (ZOK::PathPolygon& polygon : list)
                bInOne = bInOne || (Distance(polygon, a) <= 2.0f && Distance(polygon, b) <= 2.0f &&
                                    Distance(polygon, mid) <= 2.0f);
        EXPECT_TRUE(bInOne) << "(" << a.x << ", " << a.y << ") -> (" << b.x << ", " << b.y << ")";
        fLength += std::hypot(double(b.x - a.x), double(b.y - a.y));
    }
    const double fStraight = std::hypot(double(to.x - from.x), double(to.y - from.y));
    EXPECT_GT(fLength, fStraight + 100.0) << "round the water, not across it";
}

// ---------------------------------------------------------------------------
// Walking

// A path of the given points (walking order) with the owner.
std::unique_ptr<ZOK::GeometricPath> MakePath(ZOK::GeometricPathfinder* pOwner, std::vector<Point> points,
                                             int32_t nStep = 100, int32_t nTime = 1000)
{
    std::reverse(points.begin(), points.end());
    const Point destination = points.front();
    return std::make_unique<ZOK::GeometricPath>(pOwner, Query(nStep, nTime), &destination, &destination + 1,
                                                std::move(points));
}

TEST(GeometricPath, StepsJumpTheLastStepAndAHalfAndFinish)
{
    // Steps of 100 until at most 150 are left, then a jump whose time is
    // proportional to the distance; 151 away is one more step.
    struct Case {
        std::vector<Point> path;
        std::vector<std::pair<Point, int32_t>> steps;
    } cases[] = {
        {{Point(0, 0), Point(0, 400), Point(350, 400)},
         {{Point(0, 100), 1000},
          {Point(0, 200), 1000},
          {Point(0, 300), 1000},
          {Point(0, 400), 1000},
          {Point(100, 400), 1000},
          {Point(200, 400), 1000},
          {Point(350, 400), 1500}}},
        {{Point(0, 0), Point(0, 151)}, {{Point(0, 100), 1000}, {Point(0, 151), 510}}},
        {{Point(7, 7)}, {}},
    };
    for (const Case& c : cases) {
        auto pPath = MakePath(nullptr, c.path);
        Point out;
        int32_t nTime = 0;
        for (const auto& [at, nExpectedTime] : c.steps) {
            ASSERT_EQ(pPath->GetNextPoint(out, nTime), ZOK::kPFInProgress);
            EXPECT_EQ(out, at);
            EXPECT_EQ(nTime, nExpectedTime) << at.x << "," << at.y;
        }
        EXPECT_EQ(pPath->GetNextPoint(out, nTime), ZOK::kPFFinished);
        EXPECT_EQ(pPath->GetStatus(), ZOK::kPFFinished);
    }
}

TEST(GeometricPath, HeightsComeFromTheWaypointsOrTheGround)
{
    ZOKTest::PFRealm world;
    std::fill_n(world.m_pTerrain->GetVisibleHeights(), 17 * 17, uint16_t{300});
    ZOK::GeometricPathfinder pathfinder(world.m_pRealm);
    // From the ground (no height: 300) up a surface point at 700, 400 away.
    auto pPath = MakePath(&pathfinder, {Point(1000, 1000), Point(1000, 1400, 700), Point(1000, 1800)});
    Point out;
    int32_t nTime = 0;
    ASSERT_EQ(pPath->GetNextPoint(out, nTime), ZOK::kPFInProgress);
    EXPECT_EQ(out, Point(1000, 1100, 400)) << "a quarter of the climb";
    EXPECT_EQ(pPath->GetPosition(), out);
    ASSERT_EQ(pPath->GetNextPoint(out, nTime), ZOK::kPFInProgress);
    ASSERT_EQ(pPath->GetNextPoint(out, nTime), ZOK::kPFInProgress);
    EXPECT_EQ(out, Point(1000, 1300, 600));
    ASSERT_EQ(pPath->GetNextPoint(out, nTime), ZOK::kPFInProgress);
    EXPECT_EQ(out, Point(1000, 1400, 700)) << "jumped onto the waypoint";
    // Down to a point without height: the ground's 300.
    ASSERT_EQ(pPath->GetNextPoint(out, nTime), ZOK::kPFInProgress);
    EXPECT_EQ(out, Point(1000, 1500, 600));
    // Two points without height keep none.
    auto pFlat = MakePath(&pathfinder, {Point(0, 0), Point(400, 0)});
    ASSERT_EQ(pFlat->GetNextPoint(out, nTime), ZOK::kPFInProgress);
    EXPECT_EQ(out, Point(100, 0));
}

TEST(GeometricPath, PointsCountsAndTheInvalidPointPastTheEnd)
{
    auto pPath = MakePath(nullptr, {Point(0, 0), Point(500, 0), Point(500, 500)});
    EXPECT_EQ(pPath->GetPointCount(), 3);
    EXPECT_EQ(pPath->GetPoint(0), Point(0, 0));
    EXPECT_EQ(pPath->GetPoint(2), Point(500, 500));
    EXPECT_EQ(pPath->GetPoint(-1), Point(0, 0)) << "the target before the start";
    for (int i : {3, 4, 1000})
        EXPECT_EQ(pPath->GetPoint(i), ZOK::g_InvalidPos) << i;
    std::vector<Point> saved;
    bool bPartial = true;
    pPath->GetPoints(saved, bPartial);
    EXPECT_EQ(saved, (std::vector<Point>{Point(500, 500), Point(500, 0), Point(0, 0)}));
    EXPECT_FALSE(bPartial);

    Point out;
    int32_t nTime = 0;
    pPath->GetNextPoint(out, nTime);
    EXPECT_EQ(pPath->GetPointCount(), 2);
    EXPECT_EQ(pPath->GetPoint(0), Point(500, 0)) << "started: the target first";
    EXPECT_EQ(pPath->GetPoint(1), Point(500, 500));
    EXPECT_EQ(pPath->GetPoint(2), ZOK::g_InvalidPos);
    pPath->SetPoints({Point(9, 9)}, true);
    EXPECT_EQ(pPath->GetPoint(1), Point(500, 500)) << "nothing changes once started";
    EXPECT_EQ(pPath->GetEndPoint(), Point(500, 500));
}

TEST(GeometricPath, CrossesBoxFarOutInTheWorld)
{
    // Coordinates near 100,000 (a 513-sample realm is 102,400 wide): the
    // line values exceed 32 bits.
    auto pPath = MakePath(nullptr, {Point(99000, 1000), Point(101000, 3000), Point(101000, 90000)});
    Point out;
    int32_t nTime = 0;
    pPath->GetNextPoint(out, nTime); // bounds are set when the walk starts
    struct Case {
        ZUB::Box box;
        bool bCrosses;
    } cases[] = {
        {ZUB::Box(Point(99900, 1500), Point(100100, 2500)), true},    // on the diagonal
        {ZUB::Box(Point(99000, 2500), Point(99800, 2900)), false},    // above it, inside the bounds
        {ZUB::Box(Point(100500, 50000), Point(101500, 50100)), true}, // on the long leg
        {ZUB::Box(Point(100000, 40000), Point(100900, 60000)), false},
        {ZUB::Box(Point(1000, 1000), Point(2000, 2000)), false},      // outside the bounds
        {ZUB::Box(Point(100000, 2000), Point(100000, 2000)), false},  // empty
    };
    for (const Case& c : cases)
        EXPECT_EQ(pPath->CrossesBox(c.box), c.bCrosses) << c.box.min.x << "," << c.box.min.y;
}

TEST(GeometricPath, RecomputeFailsForGoodWithoutAWay)
{
    ZOKTest::PFRealm world;
    HandMesh hand;
    hand.AddSector(0, 0);
    hand.AddSector(1, 0);
    hand.Link();
    ZOK::GeometricPathfinder pathfinder(world.m_pRealm);
    std::unique_ptr<ZOK::IPath> pPath(pathfinder.FindPathToPoint(Point(20, 100), Point(380, 100), Query(100, 500)));
    ASSERT_NE(pPath, nullptr);
    Point out;
    int32_t nTime = 0;
    ASSERT_EQ(pPath->GetNextPoint(out, nTime), ZOK::kPFInProgress);
    EXPECT_EQ(out, Point(120, 100));
    pPath->Invalidate();
    ASSERT_EQ(pPath->GetNextPoint(out, nTime), ZOK::kPFInProgress) << "recomputed from where the walker stands";
    EXPECT_EQ(out, Point(200, 100)) << "the border point, 80 away";
    EXPECT_EQ(nTime, 400);

    ZOK::GetNavMesh(0).m_CurrentLists[16].clear(); // sector (1, 0) gone
    pPath->Invalidate();
    EXPECT_EQ(pPath->GetNextPoint(out, nTime), ZOK::kPFFailed);
    EXPECT_EQ(pPath->GetNextPoint(out, nTime), ZOK::kPFFailed);
    EXPECT_EQ(pPath->GetStatus(), ZOK::kPFFailed);
}

// ---------------------------------------------------------------------------
// Saved games

using ZOKTest::Bytes;

Bytes SavePath(ZUB::IPersistent* pPath)
{
    return ZOKTest::WriteBytes([&](ZUB::IPersistStream* pStream) { return pStream->PersistPointer(pPath); });
}

// The path read back with its owner (both to delete), or null with the
// error after deleting whatever was read.
ZOK::GeometricPath* LoadPath(const Bytes& bytes, ZUB::ErrorCategory* pError = nullptr)
{
    ZOK::GeometricPath* pPath = nullptr;
    const ZUB::ErrorCategory err = ZOKTest::ReadBytes(bytes, [&](ZUB::IPersistStream* pStream) {
        ZUB::IPersistent* p = nullptr;
        const ZUB::ErrorCategory e = pStream->PersistPointer(p);
        pPath = dynamic_cast<ZOK::GeometricPath*>(p);
        if (e || !pPath) {
            for (ZUB::IPersistent* pMade : dynamic_cast<ZUB::CStreamPSRead*>(pStream)->GetPlainObjects())
                delete pMade;
            pPath = nullptr;
        }
        return e;
    });
    if (pError)
        *pError = err;
    return pPath;
}

TEST(GeometricPathSaves, RoundTripAndDamagedCountsAreRefused)
{
    ZOKTest::PFRealm world;
    ZOK::GeometricPathfinder pathfinder(world.m_pRealm);
    auto pPath = MakePath(&pathfinder, {Point(0, 0), Point(400, 0, 30), Point(400, 400)}, 100, 700);
    Point out;
    int32_t nTime = 0;
    pPath->GetNextPoint(out, nTime);
    pPath->Invalidate();
    const Bytes saved = SavePath(pPath.get());
    ASSERT_EQ(saved.size(), 4u + 4 + 16 + 4 + 12 + 4 + 12 + 4 + 4 * 12 + 4);

    ZUB::ErrorCategory err = nullptr;
    ZOK::GeometricPath* pLoaded = LoadPath(saved, &err);
    ASSERT_NE(pLoaded, nullptr) << (err ? ZUB::GetLastErrorText() : "");
    std::unique_ptr<ZOK::GeometricPathfinder> pOwner(pLoaded->GetOwner());
    std::unique_ptr<ZOK::GeometricPath> pCopy(pLoaded);
    ASSERT_NE(pOwner, nullptr);
    EXPECT_EQ(pOwner->GetData(), world.m_pRealm) << "a loaded pathfinder serves the session's realm";
    EXPECT_EQ(SavePath(pCopy.get()), saved);
    EXPECT_EQ(pCopy->GetStatus(), pPath->GetStatus());
    EXPECT_EQ(pCopy->GetPosition(), pPath->GetPosition());
    EXPECT_TRUE(pCopy->NeedsRecompute());

    for (size_t n = 0; n < saved.size(); ++n)
        EXPECT_EQ(LoadPath(Bytes(saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(n))), nullptr) << n;

    // The destination count sits after the tags and the four query
    // parameters, the waypoint count after the one destination. A count
    // one too large runs out of bytes; one larger than the bytes left is
    // refused before anything is reserved.
    for (size_t nAt : {size_t(24), size_t(24 + 4 + 12)})
        for (uint32_t nCount : {2u, 8u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
            Bytes damaged = saved;
            ZOKTest::PutU32(damaged, nAt, nCount);
            EXPECT_EQ(LoadPath(damaged, &err), nullptr) << nAt << " " << nCount;
            if (nCount > 2) {
                EXPECT_EQ(err, ZUB::g_szPersistError) << nAt << " " << nCount << " " << ZUB::GetLastErrorText();
            }
        }
}

} // namespace
