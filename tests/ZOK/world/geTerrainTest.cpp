#include "ZOK/world/geTerrain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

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

    // A cell grid that is not a whole number of 64-cell blocks: the cells
    // its bit grids do not cover read as closed.
    Terrain odd;
    ASSERT_TRUE(odd.Allocate(21, 21));
    EXPECT_TRUE(odd.IsPassableCell(1, 63, 63));
    EXPECT_FALSE(odd.IsPassableCell(1, 64, 10));
    EXPECT_FALSE(odd.IsPassableCell(1, 79, 79));
}

} // namespace
