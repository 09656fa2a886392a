#include "ZOK/world/geTerrain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "../app/appTestLog.h"
#include "../app/appTestWorld.h"
#include "ZOK/world/geMap.h"
#include "ZUB/core/crBitGrid.h"

namespace {

using ZOK::Terrain;
using ZUB::Box;
using ZUB::Point;

// A small terrain: 33 x 33 samples (6400 x 6400 units, 2 x 2 chunks).
class TerrainTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_Terrain.Allocate(33, 33)); }
    uint16_t& Visible(int x, int y) { return m_Terrain.GetVisibleHeights()[x + y * 33]; }
    uint16_t& Base(int x, int y) { return m_Terrain.GetBaseHeights()[x + y * 33]; }
    void Fill(uint16_t v)
    {
        std::fill_n(m_Terrain.GetVisibleHeights(), 33 * 33, v);
        std::fill_n(m_Terrain.GetBaseHeights(), 33 * 33, v);
    }

    Terrain m_Terrain;
};

TEST(TerrainSizes, AllocateSizesEveryGrid)
{
    Terrain terrain;
    ASSERT_TRUE(terrain.Allocate(513, 513));
    EXPECT_EQ(terrain.GetCellsX(), 512);
    EXPECT_EQ(terrain.GetWorldWidth(), 102400);
    EXPECT_EQ(terrain.GetWaterWidth(), 129);
    EXPECT_EQ(terrain.GetWaterHeight(), 129);
    EXPECT_EQ(terrain.GetPassWidth(), 2048);
    EXPECT_EQ(terrain.GetChunksX(), 32);
    EXPECT_EQ(terrain.GetChunksY(), 32);
    for (int i = 0; i < Terrain::kPassGridCount; ++i)
        EXPECT_EQ(terrain.GetPassGrid(i)->Get(2047, 2047), i < 4) << i;
    EXPECT_EQ(terrain.GetRegion(Terrain::kRegionCells), Box(Point(0, 0), Point(512, 512)));
    EXPECT_FALSE(terrain.Allocate(1, 513));
    EXPECT_FALSE(terrain.Allocate(513, Terrain::kMaxSamples + 1));
    EXPECT_EQ(terrain.GetWidth(), 513);
}

TEST(TerrainSizes, SizesBeyondTheMemoryBudgetAreRefusedBeforeAllocating)
{
    // 513 x 513 samples: heights 4 bytes, types 2 bytes a cell, water 2
    // bytes a water sample, seven passability bits for each of 16 cells.
    EXPECT_EQ(Terrain::EstimateBytes(513, 513), size_t(513 * 513 * 4 + 129 * 129 * 2 + 512 * 512 * 2) +
                                                    size_t(2048) * 2048 * Terrain::kPassGridCount / 8);
    // The largest square the budget holds, found from the estimate.
    int nSide = 2;
    while (Terrain::EstimateBytes(nSide + 1, nSide + 1) <= Terrain::kMaxTerrainBytes)
        ++nSide;
    EXPECT_GT(nSide, 4097);
    EXPECT_LT(nSide, Terrain::kMaxSamples);
    Terrain terrain;
    ASSERT_TRUE(terrain.Allocate(513, 513));
    for (const auto& [w, h] : {std::pair{nSide + 1, nSide + 1}, std::pair{Terrain::kMaxSamples, Terrain::kMaxSamples},
                               std::pair{Terrain::kMaxSamples, nSide + 400}}) {
        EXPECT_GT(Terrain::EstimateBytes(w, h), Terrain::kMaxTerrainBytes);
        EXPECT_FALSE(terrain.Allocate(w, h)) << w << " x " << h;
        EXPECT_EQ(terrain.GetWidth(), 513);
    }
    // A long thin realm of the same area is no different.
    EXPECT_TRUE(terrain.Allocate(Terrain::kMaxSamples, 257));
    EXPECT_EQ(terrain.GetWidth(), Terrain::kMaxSamples);
}

// A size the memory budget refuses is logged with the megabytes it needs
// and the budget's.
TEST(TerrainSizes, ASizeBeyondTheBudgetIsLoggedWithWhatItNeeds)
{
    ZOKTest::TempWorld world;
    ZUB::Debug::OpenLog("logs/", "", "");
    Terrain terrain;
    const int nMax = Terrain::kMaxSamples;
    for (const auto& [w, h] : {std::pair{nMax, nMax}, {nMax, 6000}}) {
        const std::string before = ZOKTest::CurrentLogText();
        ASSERT_FALSE(terrain.Allocate(w, h));
        const std::string line = ZOKTest::CurrentLogText().substr(before.size());
        const std::string want = "terrain size " + std::to_string(w) + " x " + std::to_string(h) + " refused: it needs " +
                                 std::to_string(Terrain::EstimateBytes(w, h) >> 20) + " MB, a realm may take " +
                                 std::to_string(Terrain::kMaxTerrainBytes >> 20) + " MB";
        EXPECT_NE(line.find(want), std::string::npos) << line;
    }
}

// A size below 2 or above the largest along either side, or both, is
// refused and the terrain keeps its size and grids.
TEST(TerrainSizes, SizesOutsideTheLimitsAreRefusedAlongEitherSide)
{
    Terrain terrain;
    ASSERT_TRUE(terrain.Allocate(33, 17));
    const int nMax = Terrain::kMaxSamples;
    for (const auto& [w, h] : {std::pair{1, 17}, {33, 1}, {0, 0}, {33, 0}, {33, -5}, {-5, 17}, {nMax + 1, 17},
                               {33, nMax + 1}, {1, nMax + 1}, {nMax + 1, 1}, {INT32_MIN, INT32_MAX}}) {
        EXPECT_FALSE(terrain.Allocate(w, h)) << w << " x " << h;
        EXPECT_EQ(terrain.GetWidth(), 33) << w << " x " << h;
        EXPECT_EQ(terrain.GetHeight(), 17) << w << " x " << h;
        EXPECT_EQ(Terrain::EstimateBytes(w, h), 0u) << w << " x " << h;
    }
    terrain.GetVisibleHeights()[32 + 33 * 16] = 400;
    EXPECT_EQ(terrain.GetHeightAt(Point(6400, 3200)), 398); // the last cell, fx = fy = 199
    EXPECT_TRUE(terrain.GetPassGrid(0)->Get(63, 127));
}

TEST_F(TerrainTest, SamplingSplitsCellsAlongTheDiagonal)
{
    Visible(32, 0) = 200;
    const int nLast = m_Terrain.GetWorldWidth() - 1;
    EXPECT_EQ(m_Terrain.GetHeightAt(Point(nLast, 0)), 199); // the last cell, fx = 199
    EXPECT_EQ(m_Terrain.GetHeightAt(Point(nLast + 5000, -70)), 199);
    Visible(1, 0) = 200;
    EXPECT_EQ(m_Terrain.GetHeightAt(Point(150, 50)), 100);
    EXPECT_EQ(m_Terrain.GetHeightAt(Point(50, 150)), 0);
    EXPECT_EQ(ZOK::SampleHeightGrid(Point(150, 50), 200, m_Terrain.GetVisibleHeights(), 33, 33), 100);
    EXPECT_FALSE(m_Terrain.IsUnderWater(Point(100, 100)));
    m_Terrain.GetWaterHeights()[0] = 300;
    EXPECT_TRUE(m_Terrain.IsUnderWater(Point(10, 10)));
    EXPECT_TRUE(m_Terrain.IsWaterInRange(Point(400, 400), 500));
    EXPECT_FALSE(m_Terrain.IsWaterInRange(Point(10, 10), 0));
    uint16_t nMin = 1, nMax = 1, nAverage = 1;
    m_Terrain.GetAreaHeightStats(0, Point(500, 500), true, &nMin, &nMax, &nAverage);
    EXPECT_EQ(nMin + nMax + nAverage, 0);
}

TEST_F(TerrainTest, DirtyChunksAndRegion)
{
    m_Terrain.QueueDirtyCell(1, 0);
    m_Terrain.QueueDirtyCell(1, 0);
    m_Terrain.QueueDirtyCellsInBox(Box(Point(100, 100), Point(200, 200)));
    std::vector<std::pair<int, int>> cells;
    m_Terrain.CopyDirtyCells(cells);
    EXPECT_EQ(cells, (std::vector<std::pair<int, int>>{{1, 0}, {0, 0}}));
    m_Terrain.ClearDirtyCells();
    m_Terrain.CopyDirtyCells(cells);
    EXPECT_TRUE(cells.empty());

    m_Terrain.BeginEditRegion(Box(Point(1000, 1000, 5), Point(1200, 1100, 9)));
    EXPECT_TRUE(m_Terrain.IsRegionSet());
    EXPECT_EQ(m_Terrain.GetRegion(Terrain::kRegionWorld), Box(Point(400, 400), Point(1800, 1700)));
    EXPECT_EQ(m_Terrain.GetRegion(Terrain::kRegionCells), Box(Point(2, 2), Point(9, 9)));
    EXPECT_EQ(m_Terrain.GetRegion(Terrain::kRegionPass), Box(Point(8, 8), Point(36, 34)));
    m_Terrain.UnionHeightDirty(Box(Point(0, 0), Point(500, 500)));
    EXPECT_EQ(m_Terrain.GetHeightDirty(), Box(Point(400, 400), Point(500, 500)));
    EXPECT_EQ(m_Terrain.GetCachedHeightValue(), -1);
    m_Terrain.EndEditRegion();
    EXPECT_FALSE(m_Terrain.IsRegionSet());
    m_Terrain.ClearHeightDirty();
    EXPECT_TRUE(m_Terrain.GetHeightDirty().IsEmpty());
}

// A box that meets the edited region only along its far edge keeps the one
// unit inside that edge; a box beyond it marks nothing.
TEST_F(TerrainTest, ABoxOnTheFarEdgeMarksItsLastUnit)
{
    const struct {
        Box box;
        Box dirty;
    } cases[] = {
        {Box(Point(1800, 1700), Point(1900, 1800)), Box(Point(1799, 1699), Point(1800, 1700))},
        {Box(Point(1800, 500), Point(1900, 600)), Box(Point(1799, 500), Point(1800, 600))},
        {Box(Point(500, 1700), Point(600, 1800)), Box(Point(500, 1699), Point(600, 1700))},
        {Box(Point(1801, 500), Point(1900, 600)), Box()},
    };
    m_Terrain.BeginEditRegion(Box(Point(1000, 1000, 5), Point(1200, 1100, 9)));
    ASSERT_EQ(m_Terrain.GetRegion(Terrain::kRegionWorld), Box(Point(400, 400), Point(1800, 1700)));
    for (const auto& c : cases) {
        m_Terrain.ClearHeightDirty();
        m_Terrain.UnionHeightDirty(c.box);
        if (c.dirty.IsEmpty())
            EXPECT_TRUE(m_Terrain.GetHeightDirty().IsEmpty()) << c.box.min.x;
        else
            EXPECT_EQ(m_Terrain.GetHeightDirty(), c.dirty) << c.box.min.x << " " << c.box.min.y;
    }
    m_Terrain.EndEditRegion();
}

TEST_F(TerrainTest, TypeCirclePaintsCellsWhoseCentreIsWithinTheRadius)
{
    m_Terrain.SetTypeCircle(Point(300, 300), 100, 7);
    const uint8_t* pTypes = m_Terrain.GetTypes();
    EXPECT_EQ(pTypes[1 + 1 * 32], 7);
    EXPECT_EQ(m_Terrain.GetLoadedTypes()[1 + 1 * 32], 7);
    for (int i : {0, 2, 32, 2 * 32 + 1})
        EXPECT_EQ(pTypes[i], 0) << i;
    EXPECT_EQ(m_Terrain.GetTypeDirty(), Box(Point(200, 200), Point(400, 400)));

    m_Terrain.GetTypes()[5] = 7;
    m_Terrain.SetBaseLayer(7);
    m_Terrain.RemapTypes({{7, 3}, {300, 1}});
    EXPECT_EQ(pTypes[5], 3);
    EXPECT_EQ(m_Terrain.GetLoadedTypes()[1 + 1 * 32], 3);
    EXPECT_EQ(m_Terrain.GetBaseLayer(), 3);

    // A slope leaves the steep type where the normal leans past 0.3535.
    Visible(16, 16) = 3000;
    m_Terrain.SetTypeCircleBySlope(Point(3200, 3200), 200, 1, 2);
    EXPECT_EQ(pTypes[16 + 16 * 32], 1);
    EXPECT_EQ(pTypes[15 + 16 * 32], 2);
}

TEST_F(TerrainTest, HeightBrushAndScale)
{
    m_Terrain.BrushHeightCircle(Point(1000, 1000), 200, 600, 1000);
    for (uint16_t* pLayer : {m_Terrain.GetVisibleHeights(), m_Terrain.GetBaseHeights()}) {
        EXPECT_EQ(pLayer[5 + 5 * 33], 1000);
        EXPECT_EQ(pLayer[7 + 5 * 33], 500);
        EXPECT_EQ(pLayer[8 + 5 * 33], 0);
    }
    EXPECT_EQ(m_Terrain.GetHeightDirty(), Box(Point(400, 400), Point(1600, 1600)));
    // Radii 0: the sample at the centre only.
    m_Terrain.BrushHeightCircle(Point(2000, 2000), 0, 0, 77);
    EXPECT_EQ(Visible(10, 10), 77);
    EXPECT_EQ(Visible(11, 10), 0);

    m_Terrain.GetWaterHeights()[3] = 41;
    EXPECT_TRUE(m_Terrain.ScaleHeights(1, 2));
    EXPECT_EQ(Visible(5, 5), 500);
    EXPECT_EQ(m_Terrain.GetWaterHeights()[3], 20);
    Visible(0, 0) = 40000;
    EXPECT_TRUE(m_Terrain.ScaleHeights(2, 1));
    EXPECT_EQ(Visible(0, 0), 14464); // 80000 wraps in 16 bits
    EXPECT_FALSE(m_Terrain.ScaleHeights(1, 0));
    EXPECT_EQ(Visible(0, 0), 14464);
}

// The water brush on the 9 x 9 water nodes (800 apart, the last on the far
// edge): nodes within the inner radius (its edge included) take the level,
// nodes out to the outer radius blend from it towards what they held by
// their distance, all others stay; circles over every edge and corner and
// one centred beyond the far edge.
TEST_F(TerrainTest, TheWaterBrushTouchesTheNodesWithinItsRadiiAtEveryEdge)
{
    const int nNodes = m_Terrain.GetWaterWidth();
    ASSERT_EQ(nNodes, 9);
    ASSERT_EQ(m_Terrain.GetWaterHeight(), 9);
    const struct {
        Point centre;
        int nInner, nOuter;
    } cases[] = {
        {Point(6400, 6400), 800, 1600}, {Point(0, 0), 800, 1700},   {Point(6400, 0), 1131, 1132},
        {Point(0, 6400), 0, 800},       {Point(6000, 3200), 400, 1200}, {Point(6800, 3200), 400, 1200},
        {Point(3200, 6800), 800, 800},  {Point(3200, 3200), 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.centre.x) + "," + std::to_string(c.centre.y));
        uint16_t* pWater = m_Terrain.GetWaterHeights();
        std::fill_n(pWater, nNodes * nNodes, uint16_t{3000});
        m_Terrain.BrushWaterCircle(c.centre, c.nInner, c.nOuter, 1000);
        int nSet = 0;
        for (int j = 0; j < nNodes; ++j)
            for (int i = 0; i < nNodes; ++i) {
                const int64_t dx = i * 800 - c.centre.x, dy = j * 800 - c.centre.y, d2 = dx * dx + dy * dy;
                int64_t d = static_cast<int64_t>(std::sqrt(static_cast<double>(d2)));
                while (d * d > d2)
                    --d;
                while ((d + 1) * (d + 1) <= d2)
                    ++d;
                int nWant = 3000;
                if (d2 <= int64_t(c.nInner) * c.nInner)
                    nWant = 1000;
                else if (d2 <= int64_t(c.nOuter) * c.nOuter)
                    nWant = static_cast<int>(1000.0f + 2000.0f * float(d - c.nInner) / float(c.nOuter - c.nInner));
                nSet += nWant == 1000;
                EXPECT_EQ(pWater[i + j * nNodes], nWant) << "node " << i << "," << j;
            }
        EXPECT_GT(nSet, 0);
    }
}

TEST_F(TerrainTest, TriangleEdits)
{
    const Point plane[3] = {Point(0, 0, 500), Point(2000, 0, 500), Point(0, 2000, 500)};
    m_Terrain.SetHeightsInTriangle(plane, 2);
    EXPECT_EQ(Visible(1, 1), 500);
    EXPECT_EQ(Base(1, 1), 0);
    EXPECT_EQ(Visible(9, 9), 0);
    m_Terrain.SetHeightsInTriangle(plane, 0);
    EXPECT_EQ(Visible(1, 1), 0);
    const Point below[3] = {Point(0, 0, -500), Point(2000, 0, -500), Point(0, 2000, -500)};
    Fill(100);
    m_Terrain.SetHeightsInTriangle(below, 3);
    EXPECT_EQ(Base(1, 1), 0);
    const Point upright[3] = {Point(0, 0, 0), Point(2000, 0, 0), Point(2000, 0, 900)};
    Fill(100);
    m_Terrain.SetHeightsInTriangle(upright, 1);
    EXPECT_EQ(Base(3, 0), 0);

    // Types: cells whose neighbouring samples are too steep keep theirs;
    // restoring puts back the loaded types.
    Fill(0);
    Visible(4, 4) = 1000;
    const Point area[3] = {Point(0, 0, 0), Point(2400, 0, 0), Point(0, 2400, 0)};
    m_Terrain.GetLoadedTypes()[1] = 9;
    m_Terrain.SetTypeInTriangle(area, 5, false);
    EXPECT_EQ(m_Terrain.GetTypes()[1], 5);
    EXPECT_EQ(m_Terrain.GetTypes()[3 + 3 * 32], 0);
    m_Terrain.SetTypeInTriangle(area, 5, true);
    EXPECT_EQ(m_Terrain.GetTypes()[1], 9);
    // Off the map: rows outside the span table are left out.
    const Point far[3] = {Point(100, -2000000, 0), Point(3000, 2000000, 0), Point(-500, 2000000000, 0)};
    m_Terrain.SetTypeInTriangle(far, 6, false);
    m_Terrain.SetHeightsInTriangle(far, 3);
}

TEST_F(TerrainTest, RayMarch)
{
    Fill(1000);
    ZUB::Point hit;
    ASSERT_TRUE(m_Terrain.IntersectRay(0, ZUB::Vec3F{1000, 3000, 5000}, ZUB::Vec3F{1, 0, -1}, hit));
    EXPECT_NEAR(hit.x, 5000, 2);
    EXPECT_EQ(hit.y, 3000);
    EXPECT_EQ(hit.z, 1000);
    ASSERT_TRUE(m_Terrain.IntersectRay(0, ZUB::Vec3F{3000, 3000, 5000}, ZUB::Vec3F{0, 0, -1}, hit));
    EXPECT_EQ(hit, Point(3000, 3000, 1000));
    EXPECT_FALSE(m_Terrain.IntersectRay(0, ZUB::Vec3F{3000, 3000, 5000}, ZUB::Vec3F{0, 0, 1}, hit));
    EXPECT_FALSE(m_Terrain.IntersectRay(0, ZUB::Vec3F{3000, 3000, 5000}, ZUB::Vec3F{1, 0, -0.01f}, hit));
    EXPECT_FALSE(m_Terrain.IntersectRay(0, ZUB::Vec3F{3000, 3000, 5000}, ZUB::Vec3F{0, 0, 0.1f}, hit));
    // Rays so nearly level, or starting so far away, that their step counts
    // exceed every integer: no limit from that side, not an overflow.
    EXPECT_FALSE(m_Terrain.IntersectRay(0, ZUB::Vec3F{3000, 3000, 5000}, ZUB::Vec3F{1, 0, 1e-30f}, hit));
    EXPECT_FALSE(m_Terrain.IntersectRay(0, ZUB::Vec3F{3000, 3000, 5000}, ZUB::Vec3F{1, 0, -1e-30f}, hit));
    // A ray from beyond the world's 32-bit coordinates, or with no number
    // in its origin or direction (a script or a camera can give either),
    // meets no ground.
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    const float kInf = std::numeric_limits<float>::infinity();
    const ZUB::Vec3F aRays[][2] = {
        {{-1e30f, 3000, 5000}, {1, 0, -1}}, {{3000, 3e9f, 5000}, {0, -1, -1}}, {{kNaN, 3000, 5000}, {1, 0, -1}},
        {{3000, 3000, 5000}, {kNaN, 0, -1}}, {{3000, 3000, 5000}, {kInf, 0, -1}},
        {{2147483648.0f, 3000, 5000}, {-1, 0, -1}}, {{3000, 2147483648.0f, 5000}, {0, -1, -1}},
    };
    for (const auto& ray : aRays)
        EXPECT_FALSE(m_Terrain.IntersectRay(0, ray[0], ray[1], hit)) << ray[0].x << " " << ray[0].y << " " << ray[1].x;
    // A ray from far above every height comes down to them at once.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(m_Terrain.IntersectRay(0, ZUB::Vec3F{3000, 3000, 1e12f}, ZUB::Vec3F{0, 0, -1}, hit));
    EXPECT_EQ(hit, Point(3000, 3000, 1000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    // The surface takes the water above the ground.
    std::fill_n(m_Terrain.GetWaterHeights(), m_Terrain.GetWaterWidth() * m_Terrain.GetWaterHeight(), 2000);
    ASSERT_TRUE(m_Terrain.IntersectRay(3, ZUB::Vec3F{3000, 3000, 5000}, ZUB::Vec3F{0, 0, -1}, hit));
    EXPECT_EQ(hit.z, 2000);
}

TEST_F(TerrainTest, PassabilityModesReadTheLandAndWaterGrids)
{
    // 33 x 33 samples: 128 x 128 cells. Cell (3, 4) is land only, (5, 4)
    // water only, (7, 4) neither.
    m_Terrain.GetPassGrid(2)->Set(4, 3, false);
    m_Terrain.GetPassGrid(0)->Set(4, 5, false);
    m_Terrain.GetPassGrid(0)->Set(4, 7, false);
    m_Terrain.GetPassGrid(2)->Set(4, 7, false);
    struct Case {
        int nMode;
        bool bLand, bWater, bNeither;
    } cases[] = {
        {1, true, false, false}, {2, false, true, false}, {3, false, false, false},
        {8, true, true, true},   {9, true, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(m_Terrain.IsPassableCell(c.nMode, 3, 4), c.bLand) << c.nMode;
        EXPECT_EQ(m_Terrain.IsPassableCell(c.nMode, 5, 4), c.bWater) << c.nMode;
        EXPECT_EQ(m_Terrain.IsPassableCell(c.nMode, 7, 4), c.bNeither) << c.nMode;
        EXPECT_EQ(m_Terrain.IsPassable(c.nMode, Point(3 * 50 + 49, 4 * 50)), c.bLand) << c.nMode;
    }
    // Nothing outside the grid is passable, whatever the mode.
    for (int nMode : {1, 8})
        for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {128, 0}, {0, 128}, {INT32_MIN, INT32_MAX}})
            EXPECT_FALSE(m_Terrain.IsPassableCell(nMode, x, y)) << x << "," << y;
    for (Point p : {Point(-1, 10), Point(10, -49), Point(6400, 10), Point(10, 6400), ZOK::g_InvalidPos})
        EXPECT_FALSE(m_Terrain.IsPassable(1, p)) << p.x << "," << p.y;
    EXPECT_TRUE(m_Terrain.IsPassable(1, Point(6399, 6399)));

    // The first column and row are as passable as any other.
    for (Point p : {Point(0, 0), Point(0, 10), Point(10, 0), Point(49, 49)})
        EXPECT_TRUE(m_Terrain.IsPassable(1, p)) << p.x << "," << p.y;

    // A cell grid that is not a whole number of 64-cell blocks: the cells
    // its bit grids do not cover read as closed.
    Terrain odd;
    ASSERT_TRUE(odd.Allocate(21, 21));
    EXPECT_TRUE(odd.IsPassableCell(1, 63, 63));
    EXPECT_FALSE(odd.IsPassableCell(1, 64, 10));
    EXPECT_FALSE(odd.IsPassableCell(1, 79, 79));
}

// A grid taken away from the terrain (replaced by none) reads as closed in
// every cell, and the other grids as they are.
TEST_F(TerrainTest, APassabilityGridTakenAwayReadsAsClosed)
{
    m_Terrain.SetPassGrid(2, nullptr);
    for (auto [x, y] : {std::pair{0, 0}, {5, 4}, {127, 127}}) {
        EXPECT_FALSE(m_Terrain.GetPassCell(2, x, y)) << x << "," << y;
        EXPECT_FALSE(m_Terrain.IsPassableCell(2, x, y)) << x << "," << y;
        EXPECT_TRUE(m_Terrain.IsPassableCell(1, x, y)) << x << "," << y;
    }
}

// The base layer is read at the nearest sample: a point takes the sample
// whose 200-unit square around it holds the point, along x and along y.
TEST_F(TerrainTest, TheBaseHeightIsTheNearestSamplesAlongBothAxes)
{
    for (int y = 0; y < 33; ++y)
        for (int x = 0; x < 33; ++x)
            Base(x, y) = static_cast<uint16_t>(x + 100 * y);
    const struct {
        Point p;
        int nX, nY;
    } cases[] = {
        {Point(0, 0), 0, 0},     {Point(99, 0), 0, 0},       {Point(100, 0), 1, 0},     {Point(0, 99), 0, 0},
        {Point(0, 100), 0, 1},   {Point(0, 133), 0, 1},      {Point(0, 299), 0, 1},     {Point(0, 300), 0, 2},
        {Point(433, 733), 2, 4}, {Point(-500, 2699), 0, 13}, {Point(2699, -500), 13, 0}, {Point(9000, 9000), 31, 31},
    };
    for (const auto& c : cases)
        EXPECT_EQ(m_Terrain.GetBaseHeightAt(c.p), c.nX + 100 * c.nY) << c.p.x << "," << c.p.y;
}

// The normals of even slopes of one unit up for one unit across, rising
// along x or y either way: 45 degrees from upright, leaning away from the
// rise. The surface normal follows the water where it lies above the
// ground (water nodes 800 apart) and the ground where it does not.
TEST_F(TerrainTest, TheNormalOfAnEvenSlopeLeansAwayFromItsRise)
{
    const float k = 1.0f / std::sqrt(2.0f);
    const struct {
        int nDx, nDy; // the rise for one unit along x and y
        float fX, fY;
    } slopes[] = {{1, 0, -k, 0.0f}, {-1, 0, k, 0.0f}, {0, 1, 0.0f, -k}, {0, -1, 0.0f, k}};
    const Point points[] = {Point(1000, 1000), Point(3050, 2130), Point(4777, 1234)};
    for (const auto& s : slopes) {
        SCOPED_TRACE(std::to_string(s.nDx) + "," + std::to_string(s.nDy));
        // The ground alone: the water lies at 0, below it.
        for (int y = 0; y < 33; ++y)
            for (int x = 0; x < 33; ++x)
                Visible(x, y) = static_cast<uint16_t>(10000 + 200 * (s.nDx * x + s.nDy * y));
        std::fill_n(m_Terrain.GetWaterHeights(), 9 * 9, uint16_t{0});
        for (const Point& p : points)
            for (const ZUB::Vec3F& n : {m_Terrain.GetNormalAt(p), m_Terrain.GetSurfaceNormalAt(p)}) {
                EXPECT_NEAR(n.x, s.fX, 1e-4f) << p.x << "," << p.y;
                EXPECT_NEAR(n.y, s.fY, 1e-4f) << p.x << "," << p.y;
                EXPECT_NEAR(n.z, k, 1e-4f) << p.x << "," << p.y;
            }
        // Water above flat ground: the surface leans with the water.
        std::fill_n(m_Terrain.GetVisibleHeights(), 33 * 33, uint16_t{0});
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 9; ++x)
                m_Terrain.GetWaterHeights()[x + 9 * y] = static_cast<uint16_t>(10000 + 800 * (s.nDx * x + s.nDy * y));
        for (const Point& p : points) {
            const ZUB::Vec3F n = m_Terrain.GetSurfaceNormalAt(p);
            EXPECT_NEAR(n.x, s.fX, 1e-4f) << p.x << "," << p.y;
            EXPECT_NEAR(n.y, s.fY, 1e-4f) << p.x << "," << p.y;
            EXPECT_NEAR(m_Terrain.GetNormalAt(p).z, 1.0f, 1e-6f);
        }
    }
}

// Water is near when a sample of the 100-unit lattice inside the circle
// (its edge included) has water above the ground; water only in the
// square's corners, outside the circle, is not near. The ground stands
// above the water everywhere but at the sample (16, 16), (3200, 3200).
TEST_F(TerrainTest, WaterIsNearOnlyWithinTheCircle)
{
    Fill(2000);
    std::fill_n(m_Terrain.GetWaterHeights(), 9 * 9, uint16_t{1000});
    Visible(16, 16) = 0;
    const struct {
        Point p;
        int nRadius;
        bool bNear;
    } cases[] = {
        {Point(3200, 3200), 100, true},  {Point(3500, 3200), 300, true},  {Point(3200, 3500), 300, true},
        {Point(3400, 3400), 300, true},  {Point(3500, 3500), 300, false}, {Point(3524, 3524), 424, false},
        {Point(3524, 3524), 524, true},  {Point(2900, 3200), 300, false}, {Point(3200, 2900), 300, false},
        {Point(3200, 3200), 0, false},   {Point(1000, 1000), 1500, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(m_Terrain.IsWaterInRange(c.p, c.nRadius), c.bNear) << c.p.x << "," << c.p.y << " r " << c.nRadius;
}

// The water-region fill visits the cells of its own record only: a
// record smaller than the water grid refuses the cells past its width or
// height, and nothing is labelled outside it.
TEST_F(TerrainTest, TheWaterFillVisitsTheCellsOfItsRecordOnly)
{
    std::fill_n(m_Terrain.GetWaterHeights(), 9 * 9, uint16_t{500});
    Terrain::WaterRegionFill fill;
    fill.m_nWidth = 4;
    fill.m_nHeight = 3;
    fill.m_Labels.assign(4 * 3, 0);
    const struct {
        int x, y;
        bool bVisited;
    } cases[] = {
        {0, 0, true},  {3, 2, true},  {4, 0, false}, {4, 2, false}, {0, 3, false},
        {3, 3, false}, {8, 1, false}, {-1, 1, false}, {1, -1, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(m_Terrain.VisitWaterCell(c.x, c.y, fill), c.bVisited) << c.x << "," << c.y;
    EXPECT_EQ(std::count(fill.m_Labels.begin(), fill.m_Labels.end(), 1), 2);
    EXPECT_EQ(fill.m_Labels[0], 1);
    EXPECT_EQ(fill.m_Labels[3 + 2 * 4], 1);
    EXPECT_EQ(fill.m_Queue.size(), 2u);
}

// A level ray meets a wall in front of it whichever zero its height step
// has: a direction's z of -0 (a negated 0, as a camera or a script may
// give) is level, not falling.
TEST_F(TerrainTest, ALevelRayMeetsTheWallInFrontWithEitherZero)
{
    Fill(0);
    for (int y = 0; y < 33; ++y)
        for (int x = 20; x < 33; ++x)
            Visible(x, y) = 3000;
    for (float fZ : {0.0f, -0.0f}) {
        ZUB::Point hit;
        ASSERT_TRUE(m_Terrain.IntersectRay(0, ZUB::Vec3F{1000, 3000, 1000}, ZUB::Vec3F{1, 0, fZ}, hit))
            << std::signbit(fZ);
        EXPECT_GT(hit.x, 3800);
        EXPECT_LE(hit.x, 4000);
        EXPECT_EQ(hit.y, 3000);
        ASSERT_TRUE(m_Terrain.IntersectRay(0, ZUB::Vec3F{3000, 1000, 1000}, ZUB::Vec3F{0.6f, 0.8f, fZ}, hit))
            << std::signbit(fZ);
        EXPECT_GT(hit.x, 3800);
        EXPECT_LE(hit.x, 4000);
    }
}

// Heights written from a triangle lie on its plane: each corner's sample
// takes the corner's height and a sample inside the height the plane has
// there, for triangles away from the origin that slope along x, along y
// or both.
TEST_F(TerrainTest, TriangleHeightsLieOnTheTrianglesPlane)
{
    const struct {
        Point tri[3];
    } cases[] = {
        {{Point(2000, 2000, 1000), Point(4000, 2000, 3000), Point(2000, 4000, 1000)}},
        {{Point(2000, 2000, 1000), Point(4000, 2000, 1000), Point(2000, 4000, 3000)}},
        {{Point(1400, 3000, 5000), Point(5400, 3000, 3000), Point(1400, 6000, 2000)}},
        {{Point(4000, 4000, 800), Point(6000, 4000, 2800), Point(4000, 6000, 4800)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.tri[0].x) + "," + std::to_string(c.tri[0].y));
        Fill(0);
        m_Terrain.ClearHeightDirty();
        m_Terrain.SetHeightsInTriangle(c.tri, 2);
        // What changed: the triangle's bounds grown by 200 (within the map).
        int nMinX = INT32_MAX, nMinY = INT32_MAX, nMaxX = INT32_MIN, nMaxY = INT32_MIN;
        for (const Point& p : c.tri) {
            nMinX = std::min(nMinX, p.x);
            nMinY = std::min(nMinY, p.y);
            nMaxX = std::max(nMaxX, p.x);
            nMaxY = std::max(nMaxY, p.y);
        }
        EXPECT_EQ(m_Terrain.GetHeightDirty(), Box(Point(nMinX - 200, nMinY - 200),
                                                  Point(std::min(nMaxX + 200, 6400), std::min(nMaxY + 200, 6400))));
        for (const Point& p : c.tri)
            EXPECT_NEAR(Visible(p.x / 200, p.y / 200), p.z, 1) << p.x << "," << p.y;
        // A sample inside, 400 along both legs (which run along x and y).
        const Point& a = c.tri[0];
        const double fWant = a.z + (c.tri[1].z - a.z) * 400.0 / (c.tri[1].x - a.x) +
                             (c.tri[2].z - a.z) * 400.0 / (c.tri[2].y - a.y);
        EXPECT_NEAR(Visible((a.x + 400) / 200, (a.y + 400) / 200), fWant, 1);
    }
}

// A ray falling at 45 degrees from 2000 above flat ground meets it 2000
// units away along its heading, to a unit or two, in every heading.
TEST_F(TerrainTest, ARayMeetsFlatGroundWhereItCrossesItInEveryHeading)
{
    Fill(1000);
    const std::pair<float, float> headings[] = {{1, 0},       {-1, 0},      {0, 1},        {0, -1},
                                                {0.6f, 0.8f}, {-0.6f, 0.8f}, {0.6f, -0.8f}, {-0.6f, -0.8f}};
    for (const auto& [fX, fY] : headings) {
        ZUB::Point hit;
        ASSERT_TRUE(m_Terrain.IntersectRay(0, ZUB::Vec3F{3200, 3200, 3000}, ZUB::Vec3F{fX, fY, -1}, hit)) << fX << "," << fY;
        EXPECT_NEAR(hit.x, 3200 + 2000 * fX, 2) << fX << "," << fY;
        EXPECT_NEAR(hit.y, 3200 + 2000 * fY, 2) << fX << "," << fY;
        EXPECT_EQ(hit.z, 1000);
    }
}

// A ray leaving the world over its near edges meets no ground beyond them,
// though the height sampled there (the border's) would be above it; the
// same ray starting 100 units further in meets the ground inside.
TEST_F(TerrainTest, ARayLeavingTheWorldMeetsNoGroundBeyondItsEdge)
{
    Fill(1000);
    const struct {
        ZUB::Vec3F origin, direction;
        bool bHit;
    } cases[] = {
        // 200 along, 20 down a step: it comes down to 1000 50 units
        // beyond the edge, or 50 units inside it.
        {{300, 3000, 1035}, {-1, 0, -0.1f}, false},
        {{3000, 300, 1035}, {0, -1, -0.1f}, false},
        {{400, 3000, 1035}, {-1, 0, -0.1f}, true},
        {{3000, 400, 1035}, {0, -1, -0.1f}, true},
    };
    for (const auto& c : cases) {
        ZUB::Point hit;
        EXPECT_EQ(m_Terrain.IntersectRay(0, c.origin, c.direction, hit), c.bHit) << c.origin.x << "," << c.origin.y;
        if (c.bHit) {
            EXPECT_NEAR(std::min(hit.x, hit.y), 50, 2);
            EXPECT_EQ(hit.z, 1000);
        }
    }
}

// Height statistics sample the square around the point every 100 units
// (its near edges included, its far edges not): the lowest ground, the
// highest of ground and (when asked) water, and the average of the higher
// of the two. The ground here rises one unit for one along x and y.
TEST_F(TerrainTest, HeightStatsSampleTheSquareEvery100Units)
{
    for (int y = 0; y < 33; ++y)
        for (int x = 0; x < 33; ++x)
            Visible(x, y) = static_cast<uint16_t>(200 * (x + y));
    const struct {
        Point p;
        int nRadius, nWater;
        bool bWithWater;
        int nMin, nMax, nAverage;
    } cases[] = {
        // x and y 3000, 3100, 3200, 3300: ground 6000 to 6600.
        {Point(3200, 3200), 200, 6450, false, 6000, 6600, 6300},
        {Point(3200, 3200), 200, 6450, true, 6000, 6600, 6465}, // 13 x 6450, 2 x 6500, 6600
        {Point(3200, 3200), 200, 7000, true, 6000, 7000, 7000},
        {Point(3200, 3200), 50, 0, true, 6300, 6300, 6300},     // 3150 only
        {Point(0, 0), 200, 0, false, 0, 200, 50},               // -200 and -100 read at 0
    };
    for (const auto& c : cases) {
        std::fill_n(m_Terrain.GetWaterHeights(), 9 * 9, static_cast<uint16_t>(c.nWater));
        uint16_t nMin = 1, nMax = 1, nAverage = 1;
        m_Terrain.GetAreaHeightStats(c.nRadius, c.p, c.bWithWater, &nMin, &nMax, &nAverage);
        EXPECT_EQ(nMin, c.nMin) << c.nRadius << " " << c.nWater << " " << c.bWithWater;
        EXPECT_EQ(nMax, c.nMax) << c.nRadius << " " << c.nWater << " " << c.bWithWater;
        EXPECT_EQ(nAverage, c.nAverage) << c.nRadius << " " << c.nWater << " " << c.bWithWater;
    }
}

// A plane whose normal's upright part (in renderer units) is 0.0001 or less
// counts as upright and writes height 0: a triangle of 1-unit legs has
// exactly 0.0001, one of 2-unit legs four times that and writes its height.
TEST_F(TerrainTest, ATriangleOfOneUnitLegsCountsAsUpright)
{
    const struct {
        int nLeg, nWant;
    } cases[] = {{1, 0}, {2, 500}, {-1, 0}, {3, 500}};
    for (const auto& c : cases) {
        Fill(100);
        const Point tri[3] = {Point(0, 0, 500), Point(c.nLeg, 0, 500), Point(0, c.nLeg, 500)};
        m_Terrain.SetHeightsInTriangle(tri, 3);
        EXPECT_EQ(Visible(0, 0), c.nWant) << c.nLeg;
        EXPECT_EQ(Base(0, 0), c.nWant) << c.nLeg;
        EXPECT_EQ(Visible(1, 0), 100) << c.nLeg;
    }
}

// A triangle off the left or top edge, up to one unit short of the first
// samples, writes no height; one that reaches them writes those on its
// edge and inside.
TEST_F(TerrainTest, ATriangleOffTheMapsEdgeWritesNoHeight)
{
    const struct {
        Point tri[3];
        int nWritten;
    } cases[] = {
        {{Point(-150, 0, 500), Point(-10, 0, 500), Point(-10, 2000, 500)}, 0},
        {{Point(-1, 0, 500), Point(-400, 2000, 500), Point(-1, 2000, 500)}, 0},
        {{Point(0, -150, 500), Point(2000, -150, 500), Point(2000, -10, 500)}, 0},
        {{Point(0, -1, 500), Point(2000, -400, 500), Point(2000, -1, 500)}, 0},
        {{Point(-150, -150, 500), Point(-10, -150, 500), Point(-10, -10, 500)}, 0},
        {{Point(-400, 0, 500), Point(0, 0, 500), Point(0, 400, 500)}, 3},
        {{Point(0, -400, 500), Point(400, 0, 500), Point(0, 0, 500)}, 3},
    };
    for (const auto& c : cases) {
        Fill(0);
        m_Terrain.SetHeightsInTriangle(c.tri, 2);
        EXPECT_EQ(std::count(m_Terrain.GetVisibleHeights(), m_Terrain.GetVisibleHeights() + 33 * 33, 500), c.nWritten)
            << c.tri[0].x << "," << c.tri[0].y;
    }
}

// The edit region reaches every grid's sample, cell, water node, pass cell
// and chunk that its box reaches into, by even one unit, along x and y.
TEST_F(TerrainTest, TheEditRegionHoldsWhatItsFarEdgeReachesIntoByOneUnit)
{
    // Grown by 600: world (400, 400) to (2401, 3201).
    m_Terrain.BeginEditRegion(Box(Point(1000, 1000), Point(1801, 2601)));
    EXPECT_EQ(m_Terrain.GetRegion(Terrain::kRegionWorld), Box(Point(400, 400), Point(2401, 3201)));
    EXPECT_EQ(m_Terrain.GetRegion(Terrain::kRegionSamples), Box(Point(2, 2), Point(13, 17)));
    EXPECT_EQ(m_Terrain.GetRegion(Terrain::kRegionCells), Box(Point(2, 2), Point(13, 17)));
    EXPECT_EQ(m_Terrain.GetRegion(Terrain::kRegionWater), Box(Point(0, 0), Point(4, 5)));
    EXPECT_EQ(m_Terrain.GetRegion(Terrain::kRegionPass), Box(Point(8, 8), Point(49, 65)));
    EXPECT_EQ(m_Terrain.GetRegion(Terrain::kRegionChunks), Box(Point(0, 0), Point(1, 2)));
    // One unit less reaches one less.
    m_Terrain.BeginEditRegion(Box(Point(1000, 1000), Point(1800, 2600)));
    EXPECT_EQ(m_Terrain.GetRegion(Terrain::kRegionCells), Box(Point(2, 2), Point(12, 16)));
    EXPECT_EQ(m_Terrain.GetRegion(Terrain::kRegionWater), Box(Point(0, 0), Point(3, 4)));
    EXPECT_EQ(m_Terrain.GetRegion(Terrain::kRegionPass), Box(Point(8, 8), Point(48, 64)));
    EXPECT_EQ(m_Terrain.GetRegion(Terrain::kRegionChunks), Box(Point(0, 0), Point(1, 1)));
    m_Terrain.EndEditRegion();
}

// A triangle painting types reaches every cell under it up to the last row
// and column of the map, or of the edit region when one is set (and none
// outside it).
TEST_F(TerrainTest, TypesFromATriangleReachTheLastRowOfTheMapOrRegion)
{
    const Point whole[3] = {Point(-10000, -10000, 0), Point(30000, -10000, 0), Point(-10000, 30000, 0)};
    const struct {
        bool bRegion;
        Box cells; // painted, max exclusive
    } cases[] = {
        {false, Box(Point(0, 0), Point(32, 32))},
        {true, Box(Point(2, 2), Point(9, 9))},
    };
    for (const auto& c : cases) {
        std::fill_n(m_Terrain.GetTypes(), 32 * 32, uint8_t{0});
        if (c.bRegion)
            m_Terrain.BeginEditRegion(Box(Point(1000, 1000), Point(1200, 1100)));
        m_Terrain.SetTypeInTriangle(whole, 4, false);
        m_Terrain.EndEditRegion();
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const bool bIn = x >= c.cells.min.x && x < c.cells.max.x && y >= c.cells.min.y && y < c.cells.max.y;
                EXPECT_EQ(m_Terrain.GetTypes()[x + 32 * y], bIn ? 4 : 0) << x << "," << y << " region " << c.bRegion;
            }
    }
}

// A cell keeps its type when its own sample or any of its eight
// neighbours differs from the other by more than the slope limit (30: 60
// units over 200 is allowed, 62 is not). One raised sample keeps the 3 x 3
// cells around it, at the map's edges and corners as inside; a triangle
// over the whole map paints all others.
TEST_F(TerrainTest, TypesFromATriangleSkipTheCellsBesideASteepSample)
{
    const Point whole[3] = {Point(-10000, -10000, 0), Point(30000, -10000, 0), Point(-10000, 30000, 0)};
    const struct {
        int x, y, nRise;
        bool bKept;
    } cases[] = {
        {0, 0, 100, true},  {1, 1, 100, true}, {0, 5, 100, true},   {5, 0, 100, true},   {1, 7, 100, true},
        {16, 16, 100, true}, {32, 32, 100, true}, {32, 5, 100, true}, {7, 32, 100, true},
        {16, 16, 62, true},  {16, 16, 60, false}, {0, 9, 62, true},   {0, 9, 60, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " rise " + std::to_string(c.nRise));
        Fill(1000);
        Visible(c.x, c.y) = static_cast<uint16_t>(1000 + c.nRise);
        std::fill_n(m_Terrain.GetTypes(), 32 * 32, uint8_t{0});
        m_Terrain.SetTypeInTriangle(whole, 4, false);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const bool bBeside = std::abs(x - c.x) <= 1 && std::abs(y - c.y) <= 1;
                EXPECT_EQ(m_Terrain.GetTypes()[x + 32 * y], bBeside && c.bKept ? 0 : 4) << x << "," << y;
            }
    }
    // What changed: the triangle's bounds, moved by 100 and grown by 300.
    const Point small[3] = {Point(1000, 1000, 0), Point(2000, 1000, 0), Point(1000, 2000, 0)};
    m_Terrain.ClearTypeDirty();
    m_Terrain.SetTypeInTriangle(small, 5, false);
    EXPECT_EQ(m_Terrain.GetTypeDirty(), Box(Point(800, 800), Point(2400, 2400)));
}

// Type circles over the 32 x 32 cells, in the middle, at the edges and
// corners and centred off the map. By centre: every cell whose centre
// lies within the radius (edge included). By slope: every cell whose
// corner does. Both write the working and the loaded type maps and mark
// the painted cells' bounds as changed.
TEST_F(TerrainTest, TypeCirclesPaintTheCellsWithinTheirRadius)
{
    const struct {
        Point centre;
        int nRadius;
    } cases[] = {
        {Point(1100, 1100), 200}, {Point(1000, 1000), 200}, {Point(1100, 1000), 283}, {Point(6300, 6300), 300},
        {Point(6400, 6400), 400}, {Point(-100, -100), 300}, {Point(6500, 3000), 250}, {Point(3000, -50), 199},
        {Point(0, 0), 0},         {Point(3000, 3000), 0},   {Point(3100, 3100), 0},   {Point(6300, 100), 450},
    };
    for (bool bBySlope : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(c.centre.x) + "," + std::to_string(c.centre.y) + " r " +
                         std::to_string(c.nRadius) + (bBySlope ? " by slope" : ""));
            std::fill_n(m_Terrain.GetTypes(), 32 * 32, uint8_t{0});
            std::fill_n(m_Terrain.GetLoadedTypes(), 32 * 32, uint8_t{0});
            m_Terrain.ClearTypeDirty();
            if (bBySlope)
                m_Terrain.SetTypeCircleBySlope(c.centre, c.nRadius, 3, 8);
            else
                m_Terrain.SetTypeCircle(c.centre, c.nRadius, 3);
            Box bounds;
            for (int y = 0; y < 32; ++y)
                for (int x = 0; x < 32; ++x) {
                    const int nAt = bBySlope ? 0 : 100;
                    const int64_t dx = x * 200 + nAt - c.centre.x, dy = y * 200 + nAt - c.centre.y;
                    const bool bIn = dx * dx + dy * dy <= int64_t(c.nRadius) * c.nRadius;
                    EXPECT_EQ(m_Terrain.GetTypes()[x + 32 * y], bIn ? 3 : 0) << x << "," << y;
                    EXPECT_EQ(m_Terrain.GetLoadedTypes()[x + 32 * y], bIn ? 3 : 0) << x << "," << y;
                    if (bIn)
                        bounds.Add(Box(Point(x * 200, y * 200), Point(x * 200 + 200, y * 200 + 200)));
                }
            if (bounds.IsEmpty())
                EXPECT_TRUE(m_Terrain.GetTypeDirty().IsEmpty());
            else
                EXPECT_EQ(m_Terrain.GetTypeDirty(), bounds);
        }
}

} // namespace
