// The navigation mesh of a realm: generation (sectors, water, steep
// ground), the neighbourhood rebuild, vertex compaction, point location,
// restoring the base lists and applying surfaces and wings.
#include "ZOK/pathfinding/navMesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "navTestUtil.h"
#include "pfTestRealm.h"

namespace {

using ZOK::GetNavMesh;
using ZOK::GetNavVertexStore;
using ZOK::NavLocation;
using ZOK::NavMesh;
using ZOK::NavVec3;
using ZOK::PathPolygon;
using ZOK::PolygonList;
using ZOK::kNavSectorsPerSide;
using ZOKTest::MakePolygon;

constexpr float kNoHeight = 2147483647.0f;

// A realm of 17 x 17 height samples (3400 x 3400 units for the mesh, so
// sectors are 212.5 units wide), flat and dry unless a test shapes it.
class NavMeshTest : public testing::Test {
protected:
    void SetUp() override { ZOKTest::ClearNavModule(); }
    void TearDown() override { ZOKTest::ClearNavModule(); }

    NavMesh& Mesh() { return GetNavMesh(0); }
    void Generate(bool bSlopes = false) { Mesh().GenerateMeshes(*m_Realm.m_pRealm, bSlopes); }
    // Sets a sample of a 17-wide height layer.
    static void SetSample(uint16_t* pLayer, int x, int y, uint16_t v) { pLayer[x + y * 17] = v; }

    // Summed in double: the realm's area is too large for float sums.
    double CurrentArea()
    {
        double fArea = 0.0;
        for (const PolygonList& list : Mesh().m_CurrentLists)
            for (const PathPolygon& polygon : list)
                fArea += ZOK::PolygonArea(GetNavVertexStore(), polygon);
        return fArea;
    }
    bool Locate(const NavVec3& p, NavLocation& at) { return Mesh().Locate(*m_Realm.m_pRealm, p, at); }

    ZOKTest::PFRealm m_Realm{64};
};

TEST_F(NavMeshTest, FlatDryRealmGivesOneSquarePerSectorWithItsSideSectorsAsNeighbours)
{
    Generate();
    EXPECT_FALSE(ZOK::IsNavNeighbourhoodStale());
    EXPECT_EQ(Mesh().m_fUnitRadius, 70.0f);
    ASSERT_EQ(ZOK::GetNavSectorOutlines().size(), 256u);
    ASSERT_EQ(Mesh().m_IdTable.size(), 256u);
    EXPECT_EQ(GetNavVertexStore().Size(), ZOK::GetNavCompactionMark());
    const ZOK::NavBox& world = ZOK::GetNavWorldOutline().GetBox(GetNavVertexStore());
    EXPECT_EQ(world.m_fMaxX, 3400.0f);
    EXPECT_EQ(world.m_fMaxY, 3400.0f);
    for (int32_t sx = 0; sx < kNavSectorsPerSide; ++sx) {
        for (int32_t sy = 0; sy < kNavSectorsPerSide; ++sy) {
            const int32_t nSector = sx * kNavSectorsPerSide + sy;
            const PolygonList& list = Mesh().m_CurrentLists[size_t(nSector)];
            ASSERT_EQ(list.size(), 1u) << nSector;
            ASSERT_EQ(Mesh().m_BaseLists[size_t(nSector)].size(), 1u);
            const PathPolygon& square = list[0];
            EXPECT_EQ(square.m_nKind, nSector);
            EXPECT_EQ(square.m_nId, nSector);
            EXPECT_EQ(square.m_Outline.size(), 4u);
            std::set<int32_t> expected;
            if (sx > 0)
                expected.insert(nSector - kNavSectorsPerSide);
            if (sx < kNavSectorsPerSide - 1)
                expected.insert(nSector + kNavSectorsPerSide);
            if (sy > 0)
                expected.insert(nSector - 1);
            if (sy < kNavSectorsPerSide - 1)
                expected.insert(nSector + 1);
            std::set<int32_t> found;
            for (const auto& [nId, nEdge] : square.m_Neighbours) {
                found.insert(nId);
                // Each side sector lies across its own edge.
                EXPECT_EQ(square.m_Edges.at(nEdge), std::vector<int32_t>{nId});
            }
            EXPECT_EQ(found, expected) << nSector;
        }
    }
    EXPECT_NEAR(CurrentArea(), 3400.0 * 3400.0, 1.0);
}

TEST_F(NavMeshTest, WaterCellsAreCutWhereTheSurfaceLiesAboveTheGround)
{
    struct Case {
        int i, j;
        uint16_t nWater, nGround;
        bool bCut;
    };
    const Case cases[] = {
        {1, 1, 500, 0, true},    // water above the ground
        {2, 2, 500, 600, false}, // ground above the water
        {3, 3, 0, 0, false},     // a sample of 0 is never water
        {1, 2, 500, 500, false}, // ground exactly at the water level stays dry
    };
    ZOK::Terrain* pTerrain = m_Realm.m_pTerrain;
    const int nWaterW = pTerrain->GetWaterWidth();
    double fCut = 0.0;
    for (const Case& c : cases) {
        pTerrain->GetWaterHeights()[c.i + c.j * nWaterW] = c.nWater;
        SetSample(pTerrain->GetBaseHeights(), c.i * 4, c.j * 4, c.nGround);
        fCut += c.bCut ? 800.0 * 800.0 : 0.0;
    }
    Generate();
    EXPECT_NEAR(CurrentArea(), 3400.0 * 3400.0 - fCut, 1.0);
    NavLocation at;
    EXPECT_FALSE(Locate({1200.0f, 1200.0f, 0.0f}, at)) << "inside the water cell";
    EXPECT_TRUE(Locate({2000.0f, 2000.0f, 0.0f}, at));
    EXPECT_TRUE(Locate({2800.0f, 2800.0f, 0.0f}, at));
    // Polygons round the cell still find their side neighbours: the cell's
    // corners split the sector borders they fall on.
    for (const PolygonList& list : Mesh().m_CurrentLists) {
        for (const PathPolygon& polygon : list) {
            EXPECT_GE(polygon.m_Outline.size(), 3u);
            EXPECT_TRUE(ZOK::IsConvex(GetNavVertexStore(), polygon));
        }
    }
    size_t nWithNeighbours = 0, nPolygons = 0;
    for (const PolygonList& list : Mesh().m_CurrentLists)
        for (const PathPolygon& polygon : list) {
            ++nPolygons;
            nWithNeighbours += !polygon.m_Neighbours.empty();
        }
    EXPECT_EQ(nWithNeighbours, nPolygons);
}

// 129 samples: sectors 1612.5 wide, so a water cell fits inside one. The
// cuts round it end on the sector's sides, where the side sectors have no
// vertex until the rebuild splits their edges.
TEST_F(NavMeshTest, AHoleInsideASectorSplitsTheEdgesOfItsSideSectors)
{
    ZOKTest::PFRealm realm(512);
    realm.m_pTerrain->GetWaterHeights()[3 + 3 * realm.m_pTerrain->GetWaterWidth()] = 100;
    Mesh().GenerateMeshes(*realm.m_pRealm, false);
    const PolygonList& hole = Mesh().m_CurrentLists[1 * 16 + 1];
    ASSERT_EQ(hole.size(), 4u) << "strips below and above, pieces left and right of the cell";
    for (const PathPolygon& polygon : hole)
        EXPECT_FALSE(polygon.m_Neighbours.empty());
    // The side sectors' squares and how many pieces lie across their edges.
    for (const auto& [nSector, nPieces] : {std::pair{0 * 16 + 1, 3}, std::pair{2 * 16 + 1, 2}, std::pair{1 * 16 + 2, 2}}) {
        ASSERT_EQ(Mesh().m_CurrentLists[size_t(nSector)].size(), 1u);
        int nAcross = 0;
        for (const auto& [nId, nEdge] : Mesh().m_CurrentLists[size_t(nSector)][0].m_Neighbours) {
            const ZOK::NavIdEntry& at = Mesh().m_IdTable[size_t(nId)];
            nAcross += at.m_nSectorX == 1 && at.m_nSectorY == 1;
        }
        EXPECT_EQ(nAcross, nPieces) << nSector;
    }
    double fArea = 0.0;
    for (const PathPolygon& polygon : hole)
        fArea += ZOK::PolygonArea(GetNavVertexStore(), polygon);
    EXPECT_NEAR(fArea, 1612.5 * 1612.5 - 800.0 * 800.0, 1.0);
}

// A peak of 1000 at sample (8, 8): the six triangles round it are steep.
TEST_F(NavMeshTest, SteepGroundIsCutGrownByTheUnitRadiusOnlyWhenAsked)
{
    SetSample(m_Realm.m_pTerrain->GetVisibleHeights(), 8, 8, 1000);
    const NavVec3 peak{1600.0f, 1600.0f, 0.0f}, nearPeak{1600.0f, 2050.0f, 0.0f};
    NavLocation at;

    Generate(false);
    EXPECT_TRUE(Locate(peak, at)) << "the slope flag clear keeps steep ground walkable";
    EXPECT_TRUE(Mesh().m_ObstacleOutlines.empty());
    EXPECT_NEAR(CurrentArea(), 3400.0 * 3400.0, 1.0);

    Generate(true);
    EXPECT_FALSE(Locate(peak, at));
    EXPECT_FALSE(Locate(nearPeak, at)) << "50 units from the steep cells: inside the grown outline";
    EXPECT_FALSE(Mesh().m_ObstacleOutlines.empty());
    // The hexagon of the six triangles (area 480000, perimeter 2731.4)
    // grown by 70: more than its side strips, less than with round corners.
    const double fGrown = 3400.0 * 3400.0 - CurrentArea();
    EXPECT_GT(fGrown, 480000.0 + 2731.4 * 70.0);
    EXPECT_LT(fGrown, 480000.0 + 2731.4 * 70.0 + 3.1416 * 70.0 * 70.0);

    // Without a radius the merged triangles themselves are cut and kept as
    // the obstacles (once for every sector whose cells reach them).
    ZOKTest::ClearNavModule();
    Mesh().m_fUnitRadius = 0.0f;
    Mesh().BuildFromTerrain(*m_Realm.m_pRealm, true);
    EXPECT_NEAR(3400.0 * 3400.0 - CurrentArea(), 480000.0, 2.0);
    ASSERT_FALSE(Mesh().m_ObstacleOutlines.empty());
    for (PathPolygon& obstacle : Mesh().m_ObstacleOutlines) {
        const ZOK::NavBox& box = obstacle.GetBox(GetNavVertexStore());
        EXPECT_GE(box.m_fMinX, 1200.0f);
        EXPECT_LE(box.m_fMaxX, 2000.0f);
        EXPECT_GE(box.m_fMinY, 1200.0f);
        EXPECT_LE(box.m_fMaxY, 2000.0f);
    }
}

TEST_F(NavMeshTest, TerrainTrianglesCoverTheCellsUnderABox)
{
    SetSample(m_Realm.m_pTerrain->GetVisibleHeights(), 8, 8, 1000);
    PolygonList triangles;
    ZOK::NavBox box;
    box.m_fMinX = box.m_fMinY = 0.0f;
    box.m_fMaxX = box.m_fMaxY = 5000.0f;
    // 17 samples give 8 x 8 cells of 400 units; a box past the grid stops
    // at its last cell.
    ZOK::CollectTerrainTriangles(m_Realm.m_pRealm, 0, box, triangles, nullptr);
    EXPECT_EQ(triangles.size(), 2u * 8 * 8);
    EXPECT_NEAR(ZOKTest::TotalArea(GetNavVertexStore(), triangles), 3200.0f * 3200.0f, 1.0f);
    ZOK::CollectTerrainTriangles(nullptr, 0, box, triangles, ZOK::IsSteepTriangle);
    ASSERT_EQ(triangles.size(), 6u) << "the current realm's steep triangles round the peak";
    for (const PathPolygon& triangle : triangles)
        EXPECT_EQ(triangle.m_nKind, -3);
    // One cell and its ring of neighbours.
    box.m_fMinX = box.m_fMinY = 1300.0f;
    box.m_fMaxX = box.m_fMaxY = 1500.0f;
    ZOK::CollectTerrainTriangles(nullptr, 1, box, triangles, nullptr);
    EXPECT_EQ(triangles.size(), 2u * 3 * 3);
}

TEST_F(NavMeshTest, CompactionWaitsForTwoThousandNewVerticesUnlessForced)
{
    Generate();
    ZOK::VertexStore& store = GetNavVertexStore();
    const size_t nMark = ZOK::GetNavCompactionMark();
    ASSERT_EQ(store.Size(), nMark);
    const NavVec3 corner = store.Get(Mesh().m_CurrentLists[17][0].m_Outline[2]);
    for (int i = 0; i < 1999; ++i)
        store.FindOrAdd({5000.0f + float(i) * 10.0f, 5000.0f, 0.0f});
    ZOK::CompactVertices(false);
    EXPECT_EQ(store.Size(), nMark + 1999);
    ZOK::CompactVertices(true);
    EXPECT_EQ(store.Size(), nMark);
    for (int i = 0; i < 2000; ++i)
        store.FindOrAdd({5000.0f + float(i) * 10.0f, 5000.0f, 0.0f});
    ZOK::CompactVertices(false);
    EXPECT_EQ(store.Size(), nMark);
    // The polygons follow their vertices to their new ids.
    const NavVec3 moved = store.Get(Mesh().m_CurrentLists[17][0].m_Outline[2]);
    EXPECT_EQ(moved.x, corner.x);
    EXPECT_EQ(moved.y, corner.y);
}

TEST_F(NavMeshTest, LocateTakesTheContainingPolygonNearestInHeight)
{
    Generate();
    ZOK::VertexStore& store = GetNavVertexStore();
    // A platform at height 500 over part of sector (5, 5).
    const float x0 = 5 * 212.5f, y0 = 5 * 212.5f;
    Mesh().m_CurrentLists[5 * 16 + 5].push_back(MakePolygon(
        store, {{x0 + 50, y0 + 50, 500}, {x0 + 150, y0 + 50, 500}, {x0 + 150, y0 + 150, 500}, {x0 + 50, y0 + 150, 500}},
        -2));
    struct Case {
        NavVec3 p;
        bool bFound;
        int32_t nSector, nIndex;
    };
    const Case cases[] = {
        {{x0 + 100, y0 + 100, 480}, true, 5 * 16 + 5, 1},
        {{x0 + 100, y0 + 100, 100}, true, 5 * 16 + 5, 0},
        {{x0 + 100, y0 + 100, kNoHeight}, true, 5 * 16 + 5, 1},
        {{x0 + 10, y0 + 100, 500}, true, 5 * 16 + 5, 0},
        {{3399.0f, 3399.0f, 0}, true, 255, 0},
        {{-1.0f, 100.0f, 0}, false, 0, 0},
        {{100.0f, 3400.5f, 0}, false, 0, 0},
        {{100.0f, 0.0f, 0}, false, 0, 0}, // the first edge of a polygon counts as outside
    };
    for (const Case& c : cases) {
        NavLocation at;
        ASSERT_EQ(Locate(c.p, at), c.bFound) << c.p.x << ", " << c.p.y << ", " << c.p.z;
        if (c.bFound) {
            EXPECT_EQ(NavMesh::SectorIndex(at), c.nSector);
            EXPECT_EQ(at.m_nIndex, c.nIndex);
        }
    }
    EXPECT_EQ(Mesh().GetPolygonById(17), &Mesh().m_CurrentLists[17][0]);
    EXPECT_EQ(Mesh().GetPolygonById(256), nullptr);
    EXPECT_EQ(Mesh().GetPolygonById(-1), nullptr);
}

// Sector (3, 3) cut in two halves: terrain on the left, a level surface on
// the right at a given height.
TEST_F(NavMeshTest, SurfaceAndTerrainAreNeighboursOnlyWhenTheirHeightsMeet)
{
    for (const auto& [fHeight, bNeighbours] : {std::pair{50.0f, true}, std::pair{150.0f, false}}) {
        Generate();
        ZOK::VertexStore& store = GetNavVertexStore();
        const float x0 = 3 * 212.5f, x1 = 4 * 212.5f, xm = (x0 + x1) / 2, y0 = x0, y1 = x1;
        PolygonList& list = Mesh().m_CurrentLists[3 * 16 + 3];
        list.clear();
        list.push_back(MakePolygon(store, {{x0, y0, 0}, {xm, y0, 0}, {xm, y1, 0}, {x0, y1, 0}}, 51));
        list.push_back(MakePolygon(
            store, {{xm, y0, fHeight}, {x1, y0, fHeight}, {x1, y1, fHeight}, {xm, y1, fHeight}}, -2));
        ZOK::MarkNavNeighbourhoodStale();
        Mesh().RebuildNeighbourhood();
        const PathPolygon& terrain = list[0];
        const PathPolygon& surface = list[1];
        EXPECT_EQ(terrain.m_Neighbours.count(surface.m_nId) == 1, bNeighbours) << fHeight;
        EXPECT_EQ(surface.m_Neighbours.count(terrain.m_nId) == 1, bNeighbours) << fHeight;
        // The sector to the left always borders the terrain half.
        const PathPolygon& left = Mesh().m_CurrentLists[2 * 16 + 3][0];
        EXPECT_EQ(left.m_Neighbours.count(terrain.m_nId), 1u);
    }
}

TEST_F(NavMeshTest, RebuildDoesNothingUntilMarkedStaleAndRestoreDropsWhatWasApplied)
{
    Generate();
    PathPolygon& square = Mesh().m_CurrentLists[40][0];
    square.m_Neighbours.clear();
    Mesh().RebuildNeighbourhood();
    EXPECT_TRUE(square.m_Neighbours.empty()) << "not stale: nothing rebuilt";
    ZOK::MarkNavNeighbourhoodStale();
    Mesh().RebuildNeighbourhood();
    EXPECT_EQ(Mesh().m_CurrentLists[40][0].m_Neighbours.size(), 4u);
    EXPECT_FALSE(ZOK::IsNavNeighbourhoodStale());

    Mesh().m_CurrentLists[40].push_back(Mesh().m_CurrentLists[40][0]);
    Mesh().m_ObstacleOutlines.push_back(Mesh().m_CurrentLists[40][0]);
    Mesh().RestoreBaseMeshes();
    EXPECT_TRUE(ZOK::IsNavNeighbourhoodStale());
    EXPECT_EQ(Mesh().m_CurrentLists[40].size(), 1u);
    EXPECT_TRUE(Mesh().m_ObstacleOutlines.empty());
}

TEST_F(NavMeshTest, ApplyAllObjectsWithoutRecordsOnlyCompactsAndMarksStale)
{
    Generate();
    ZOK::VertexStore& store = GetNavVertexStore();
    const size_t nMark = ZOK::GetNavCompactionMark();
    for (int i = 0; i < 3000; ++i)
        store.FindOrAdd({5000.0f + float(i) * 10.0f, 5000.0f, 0.0f});
    const double fArea = CurrentArea();
    Mesh().ApplyAllObjects();
    EXPECT_TRUE(ZOK::IsNavNeighbourhoodStale());
    EXPECT_EQ(store.Size(), nMark);
    EXPECT_EQ(CurrentArea(), fArea);
    for (const PolygonList& list : Mesh().m_CurrentLists)
        EXPECT_EQ(list.size(), 1u);
}

// A surface record standing on the ground in sector (8, 8) cuts its
// footprint out of the terrain there.
TEST_F(NavMeshTest, SurfaceRecordsCutTheirFootprintOutOfTheTerrain)
{
    Generate();
    ZOK::VertexStore& store = GetNavVertexStore();
    const float c = 8 * 212.5f + 106.0f;
    ZOK::SurfaceRecord record;
    record.m_nId = -7;
    // A vertical wall standing on the ground across the sector's middle.
    record.m_Polygons.push_back(
        MakePolygon(store, {{c - 60, c - 60, 0}, {c + 60, c + 60, 0}, {c + 60, c + 60, 300}, {c - 60, c - 60, 300}}, -7));
    // A box standing on the ground: four walls meet the terrain in a square.
    record.m_Polygons.push_back(
        MakePolygon(store, {{c - 60, c + 60, 0}, {c + 60, c - 60, 0}, {c + 60, c - 60, 300}, {c - 60, c + 60, 300}}, -7));
    Mesh().m_SurfaceRecords.push_back(record);
    Mesh().ApplyAllObjects();
    EXPECT_TRUE(ZOK::IsNavNeighbourhoodStale());
    ASSERT_FALSE(Mesh().m_ObstacleOutlines.empty()) << "the footprint is kept as an obstacle";
    for (const PolygonList& list : Mesh().m_CurrentLists)
        for (const PathPolygon& polygon : list)
            EXPECT_GE(polygon.m_Outline.size(), 3u);
    NavLocation at;
    EXPECT_FALSE(Locate({c, c, 0.0f}, at)) << "inside the footprint";
    EXPECT_TRUE(Locate({c - 100, c + 20, 0.0f}, at)) << "beside it";
    Mesh().RebuildNeighbourhood();
    EXPECT_FALSE(ZOK::IsNavNeighbourhoodStale());
}

// A ramp (kind -4, rising 5 units per 3 along x from height 100 at
// x = 1760) applied through a platform at height 200 (kind -2) in sector
// (8, 8): the ramp is split where it passes the platform's plane, each
// surface gets a wing strip along the crossing (x = 1820) turned away from
// the other, and the strips cut the platform beyond the crossing and the
// ramp below it.
TEST_F(NavMeshTest, SurfacePolygonsCrossingASurfaceAreSplitAndGetWings)
{
    Generate();
    ZOK::VertexStore& store = GetNavVertexStore();
    PolygonList& sector = Mesh().m_CurrentLists[8 * 16 + 8];
    sector.push_back(
        MakePolygon(store, {{1720, 1720, 200}, {1860, 1720, 200}, {1860, 1900, 200}, {1720, 1900, 200}}, -2));
    auto rampZ = [](float x) { return 100.0f + (x - 1760.0f) * 5.0f / 3.0f; };
    PolygonList ramp{MakePolygon(
        store, {{1760, 1720, rampZ(1760)}, {1880, 1720, rampZ(1880)}, {1880, 1900, rampZ(1880)}, {1760, 1900, rampZ(1760)}},
        -4)};
    ZOK::MarkNavNeighbourhoodFresh();
    Mesh().ApplySurfacePolygons(ramp, nullptr, false, false);
    EXPECT_TRUE(ZOK::IsNavNeighbourhoodStale());
    int nWings = 0;
    for (const PathPolygon& obstacle : Mesh().m_ObstacleOutlines)
        nWings += obstacle.m_nKind == -1;
    EXPECT_EQ(nWings, 2);
    double fPlatform = 0.0, fRampAbove = 0.0, fRampBelow = 0.0;
    for (PathPolygon& polygon : sector) {
        const ZOK::NavBox& box = polygon.GetBox(store);
        if (polygon.m_nKind == -2)
            fPlatform += ZOK::PolygonArea(store, polygon);
        if (polygon.m_nKind == -4)
            (box.m_fMinX >= 1819.0f ? fRampAbove : fRampBelow) += ZOK::PolygonArea(store, polygon);
    }
    EXPECT_NEAR(fPlatform, 100.0 * 180.0, 400.0) << "the platform ends at the crossing";
    EXPECT_NEAR(fRampAbove, 60.0 * 180.0, 400.0) << "the ramp above the platform stays whole";
    // The strip is 100 long in the ramp's plane, 51.4 across in plan: the
    // ramp's lowest 8.6 units stay.
    EXPECT_NEAR(fRampBelow, 8.6 * 180.0, 200.0) << "the strip cuts the ramp below the platform";
    NavLocation at;
    ASSERT_TRUE(Locate({1840.0f, 1800.0f, 200.0f}, at));
    EXPECT_EQ(Mesh().GetPolygon(at).m_nKind, -4);
    ASSERT_TRUE(Locate({1790.0f, 1800.0f, 200.0f}, at));
    EXPECT_EQ(Mesh().GetPolygon(at).m_nKind, -2);
    ASSERT_TRUE(Locate({1890.0f, 1800.0f, 0.0f}, at));
    EXPECT_GE(Mesh().GetPolygon(at).m_nKind, 0);
}

// A ramp rising from the ground at x = 1720 in sector (8, 8): a level
// strip along the line where it meets the ground is cut out of the terrain
// and kept as an obstacle; the ramp itself stays whole.
TEST_F(NavMeshTest, SurfacePolygonsMeetingTheGroundCutALevelStripOutOfTheTerrain)
{
    Generate();
    ZOK::VertexStore& store = GetNavVertexStore();
    PolygonList ramp{
        MakePolygon(store, {{1720, 1740, 0}, {1880, 1740, 160}, {1880, 1880, 160}, {1720, 1880, 0}}, -4)};
    Mesh().ApplySurfacePolygons(ramp, nullptr, false, false);
    PolygonList& sector = Mesh().m_CurrentLists[8 * 16 + 8];
    double fTerrain = 0.0, fRamp = 0.0;
    for (PathPolygon& polygon : sector)
        (polygon.m_nKind >= 0 ? fTerrain : fRamp) += ZOK::PolygonArea(store, polygon);
    EXPECT_NEAR(fRamp, 160.0 * 140.0, 1.0);
    // The strip runs from the contact line to the side where the ramp's
    // plane lies above it: under the ramp's first 100 units.
    EXPECT_NEAR(fTerrain, 212.5 * 212.5 - 100.0 * 140.0, 1.0);
    ASSERT_EQ(Mesh().m_ObstacleOutlines.size(), 1u);
    PathPolygon& strip = Mesh().m_ObstacleOutlines[0];
    EXPECT_EQ(strip.m_nKind, 0);
    const ZOK::NavBox& box = strip.GetBox(store);
    EXPECT_NEAR(box.m_fMinX, 1720.0f, 0.01f);
    EXPECT_NEAR(box.m_fMaxX, 1820.0f, 0.01f);
    EXPECT_NEAR(box.m_fMinY, 1740.0f, 0.01f);
    EXPECT_NEAR(box.m_fMaxY, 1880.0f, 0.01f);
    EXPECT_EQ(box.m_fMaxZ, 0.0f);
    NavLocation at;
    ASSERT_TRUE(Locate({1760.0f, 1800.0f, 40.0f}, at));
    EXPECT_EQ(Mesh().GetPolygon(at).m_nKind, -4);
}

// A level platform at height 100 in sector (8, 8): wings hang on the open
// edges and the neighbourhood is rebuilt.
TEST_F(NavMeshTest, TryWingsHangsStripsOnOpenEdgesAndRebuilds)
{
    Generate();
    ZOK::VertexStore& store = GetNavVertexStore();
    const float c = 8 * 212.5f + 106.0f;
    PolygonList& list = Mesh().m_CurrentLists[8 * 16 + 8];
    list.push_back(MakePolygon(
        store, {{c - 40, c - 40, 100}, {c + 40, c - 40, 100}, {c + 40, c + 40, 100}, {c - 40, c + 40, 100}}, -2));
    ZOK::MarkNavNeighbourhoodStale();
    size_t nBefore = 0;
    for (const PolygonList& sector : Mesh().m_CurrentLists)
        nBefore += sector.size();
    Mesh().TryWings();
    EXPECT_FALSE(ZOK::IsNavNeighbourhoodStale());
    size_t nAfter = 0, nSurfaces = 0;
    for (const PolygonList& sector : Mesh().m_CurrentLists)
        for (const PathPolygon& polygon : sector) {
            ++nAfter;
            nSurfaces += polygon.m_nKind < 0;
            EXPECT_GE(polygon.m_Outline.size(), 3u);
        }
    EXPECT_GT(nAfter, nBefore);
    EXPECT_GT(nSurfaces, 1u) << "wing strips beside the platform";
    EXPECT_FALSE(Mesh().m_ObstacleOutlines.empty());
    NavLocation at;
    ASSERT_TRUE(Locate({c, c, 100.0f}, at));
    EXPECT_LT(Mesh().GetPolygon(at).m_nKind, 0) << "the platform is found at its height";
}

// A strip in the level plane along the y axis lies on the side of the
// vertical reference plane x = 0 that its normal points away from.
TEST_F(NavMeshTest, WingQuadsPointAwayFromTheReferencePlane)
{
    ZOK::NavPlane level;
    level.m_Normal = {0.0f, 0.0f, 1.0f};
    for (const float fFacing : {1.0f, -1.0f}) {
        ZOK::NavPlane wall;
        wall.m_Normal = {fFacing, 0.0f, 0.0f};
        for (const bool bFlat : {false, true}) {
            PathPolygon quad;
            ZOK::MakeWingQuad(level, wall, {0.0f, 0.0f, 10.0f}, {0.0f, 300.0f, 10.0f}, quad, bFlat);
            ASSERT_EQ(quad.m_Outline.size(), 4u);
            const ZOK::NavBox& box = quad.GetBox(GetNavVertexStore());
            EXPECT_FLOAT_EQ(box.m_fMinX, fFacing > 0 ? -100.0f : 0.0f) << fFacing;
            EXPECT_FLOAT_EQ(box.m_fMaxX, fFacing > 0 ? 0.0f : 100.0f) << fFacing;
            EXPECT_FLOAT_EQ(box.m_fMaxY, 300.0f);
            EXPECT_FLOAT_EQ(box.m_fMaxZ, bFlat ? 0.0f : 10.0f);
            EXPECT_GT(ZOK::PolygonSignedArea2(GetNavVertexStore(), quad), 0.0f);
        }
    }
}

TEST_F(NavMeshTest, SplitEdgesInsertsVerticesLyingOnEdges)
{
    ZOK::VertexStore& store = GetNavVertexStore();
    PolygonList list{MakePolygon(store, {{0, 0, 0}, {100, 0, 0}, {100, 100, 0}, {0, 100, 0}})};
    // A border polygon with corners on the right edge (one 1.5 units off
    // it) and one beyond its end.
    PolygonList border{MakePolygon(store, {{100, 30, 0}, {101.5f, 60, 0}, {100, 130, 0}})};
    ZOK::SplitEdgesAtVertices(list, border);
    ASSERT_EQ(list[0].m_Outline.size(), 6u);
    EXPECT_EQ(store.Get(list[0].m_Outline[2]).y, 30.0f);
        EXPECT_EQ(list[0].m_Outline[3], border[0].m_Outline[1]) << "the point on the edge merges with the vertex";
}

// A triangle is steep when any two of its corners differ in height by more
// than the factor times 150, whichever two they are.
TEST_F(NavMeshTest, ATriangleIsSteepWhenAnyTwoCornersDifferByMoreThanTheLimit)
{
    struct Case {
        float z0, z1, z2;
        bool bSteep;
    };
    const Case cases[] = {
        {0, 0, 0, false},    {0, 301, 0, true},   {0, 0, 301, true},  {301, 0, 0, true},      {0, 200, 400, true},
        {400, 200, 0, true}, {0, 300, 0, false},  {150, 0, 300, false}, {1000, 1000, 700, false},
    };
    for (const Case& c : cases) {
        // A store of its own: corners of one case must not merge with
        // another's 1 unit higher.
        ZOK::VertexStore store;
        const PathPolygon triangle = MakePolygon(store, {{0, 0, c.z0}, {400, 0, c.z1}, {400, 400, c.z2}}, -3);
        EXPECT_EQ(ZOK::IsSteepTriangle(store, triangle, 2.0f), c.bSteep) << c.z0 << ", " << c.z1 << ", " << c.z2;
    }
}

// Two polygons of sector (3, 3) meeting along a run of collinear edges
// (both have the run's inner vertices): the rebuild makes them neighbours
// of each other across one edge each and drops the run's inner vertices,
// also when the left one is left a triangle.
TEST_F(NavMeshTest, PolygonsSharingARunOfEdgesBecomeNeighboursAcrossOneEdge)
{
    for (const bool bTriangle : {false, true}) {
        for (const int nInner : {1, 2, 3}) {
            SCOPED_TRACE(testing::Message() << (bTriangle ? "triangle, " : "rectangle, ") << nInner);
            Generate();
            ZOK::VertexStore& store = GetNavVertexStore();
            const float x0 = 3 * 212.5f, x1 = 4 * 212.5f, xm = (x0 + x1) / 2, y0 = x0, y1 = x1;
            auto inner = [&](int k) { return store.FindOrAdd({xm, y0 + (y1 - y0) * float(k) / float(nInner + 1), 0}); };
            // The shared side x = xm runs up along the left polygon and down
            // along the right one.
            PathPolygon left, right;
            left.m_nKind = right.m_nKind = 51;
            if (bTriangle)
                left.m_Outline = {store.FindOrAdd({x0, (y0 + y1) / 2, 0}), store.FindOrAdd({xm, y0, 0})};
            else
                left.m_Outline = {store.FindOrAdd({x0, y0, 0}), store.FindOrAdd({xm, y0, 0})};
            for (int k = 1; k <= nInner; ++k)
                left.m_Outline.push_back(inner(k));
            left.m_Outline.push_back(store.FindOrAdd({xm, y1, 0}));
            if (!bTriangle)
                left.m_Outline.push_back(store.FindOrAdd({x0, y1, 0}));
            right.m_Outline = {store.FindOrAdd({xm, y0, 0}), store.FindOrAdd({x1, y0, 0}), store.FindOrAdd({x1, y1, 0}),
                               store.FindOrAdd({xm, y1, 0})};
            for (int k = nInner; k >= 1; --k)
                right.m_Outline.push_back(inner(k));
            PolygonList& list = Mesh().m_CurrentLists[3 * 16 + 3];
            list = {left, right};
            ZOK::MarkNavNeighbourhoodStale();
            Mesh().RebuildNeighbourhood();
            const PathPolygon& l = list[0];
            const PathPolygon& r = list[1];
            EXPECT_EQ(l.m_Outline.size(), bTriangle ? 3u : 4u);
            EXPECT_EQ(r.m_Outline.size(), 4u);
            ASSERT_EQ(l.m_Neighbours.count(r.m_nId), 1u);
            ASSERT_EQ(r.m_Neighbours.count(l.m_nId), 1u);
            // Across the shared edge each finds the other and only the other.
            const int32_t nLeftEdge = l.m_Neighbours.at(r.m_nId), nRightEdge = r.m_Neighbours.at(l.m_nId);
            EXPECT_EQ(l.m_Edges.at(nLeftEdge), std::vector<int32_t>{r.m_nId});
            EXPECT_EQ(r.m_Edges.at(nRightEdge), std::vector<int32_t>{l.m_nId});
            EXPECT_EQ(store.Get(l.m_Outline[size_t(nLeftEdge)]).y, y0);
            EXPECT_EQ(store.Get(r.m_Outline[size_t(nRightEdge)]).y, y1);
        }
    }
}

// A platform at height 200 in sector (8, 8) and records of walls standing
// through its plane: the walls' crossings with the plane outline the
// footprint the platform loses. A record of the platform's own kind, one
// that meets the plane in a single segment and one elsewhere cut nothing.
TEST_F(NavMeshTest, SurfacePolygonsLoseTheFootprintOfRecordsPassingThroughTheirPlane)
{
    Generate();
    ZOK::VertexStore& store = GetNavVertexStore();
    const float c = 1790.0f;
    auto wall = [&](float xa, float ya, float xb, float yb) {
        return MakePolygon(store, {{xa, ya, 0}, {xb, yb, 0}, {xb, yb, 300}, {xa, ya, 300}}, -7);
    };
    struct Case {
        const char* szName;
        int32_t nId;
        std::vector<PathPolygon> walls;
        bool bFootprint;
    };
    Case cases[] = {
        {"two crossing walls", -7, {wall(c - 30, c - 30, c + 30, c + 30), wall(c - 30, c + 30, c + 30, c - 30)}, true},
        {"the platform's own kind", -2,
         {wall(c - 30, c - 30, c + 30, c + 30), wall(c - 30, c + 30, c + 30, c - 30)}, false},
        {"one wall", -7, {wall(c - 30, c - 30, c + 30, c + 30)}, false},
        {"elsewhere", -7, {wall(400, 400, 460, 460), wall(400, 460, 460, 400)}, false},
    };
    for (Case& test : cases) {
        SCOPED_TRACE(test.szName);
        PathPolygon platform = MakePolygon(
            store, {{c - 70, c - 70, 200}, {c + 70, c - 70, 200}, {c + 70, c + 70, 200}, {c - 70, c + 70, 200}}, -2);
        ZOK::SurfaceRecord record;
        record.m_nId = test.nId;
        record.m_Polygons = test.walls;
        PathPolygon footprint;
        EXPECT_EQ(ZOK::MakePlaneFootprint(platform, record, footprint), test.bFootprint);
        PolygonList pieces;
        ZOK::CutByRecord(platform, record, pieces);
        // The footprint is the square of the walls' ends, 60 x 60.
        EXPECT_NEAR(ZOKTest::TotalArea(store, pieces), 140.0f * 140.0f - (test.bFootprint ? 3600.0f : 0.0f), 1.0f);
        for (const PathPolygon& piece : pieces) {
            EXPECT_EQ(piece.m_nKind, -2);
            EXPECT_EQ(ZOK::PointInConvexPolygon(store, piece, {c, c, 200}), !test.bFootprint);
        }
    }
}

// A small platform at height 100 near one side of sector (8, 8), more than
// a wing's reach (99 units in plan) from the others: the wing hung on its
// edge toward that side reaches into the side sector, which takes the
// wing's part on its side.
TEST_F(NavMeshTest, WingsReachIntoTheSideSectorTheyHangTowards)
{
    const float s0 = 8 * 212.5f, s1 = 9 * 212.5f, m0 = s0 + 100, m1 = s0 + 112;
    struct Case {
        const char* szName;
        float x0, y0, x1, y1;
        int32_t nSide;
    };
    const Case cases[] = {
        {"left", s0 + 20, m0, s0 + 60, m1, 7 * 16 + 8},
        {"right", s1 - 60, m0, s1 - 20, m1, 9 * 16 + 8},
        {"below", m0, s0 + 20, m1, s0 + 60, 8 * 16 + 7},
        {"above", m0, s1 - 60, m1, s1 - 20, 8 * 16 + 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        Generate();
        Mesh().m_CurrentLists[8 * 16 + 8].push_back(MakePolygon(
            GetNavVertexStore(), {{c.x0, c.y0, 100}, {c.x1, c.y0, 100}, {c.x1, c.y1, 100}, {c.x0, c.y1, 100}}, -2));
        ZOK::MarkNavNeighbourhoodStale();
        Mesh().TryWings();
        int nSurfaces = 0;
        for (const PathPolygon& polygon : Mesh().m_CurrentLists[size_t(c.nSide)])
            nSurfaces += polygon.m_nKind < 0;
        EXPECT_GT(nSurfaces, 0);
    }
}

} // namespace
