// Flooding, draining and the two water brushes.
#include "ZOK/editor/edWaterBrush.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "edTerrainBrushTestUtil.h"

namespace {

using ZUB::Point;

class WaterBrush : public EDITTest::TerrainBrushTest {
protected:
    // Water from rows of text over the top-left corner of the grid: a
    // digit d is level 100 d, '.' dry.
    void SetWater(const std::vector<std::string>& rows)
    {
        std::fill_n(m_pTerrain->GetWaterHeights(), W2() * m_pTerrain->GetWaterHeight(), uint16_t{0});
        for (size_t j = 0; j < rows.size(); ++j)
            for (size_t i = 0; i < rows[j].size(); ++i)
                if (rows[j][i] != '.')
                    Water(static_cast<int>(i), static_cast<int>(j)) = static_cast<uint16_t>((rows[j][i] - '0') * 100);
    }
    int GroundAt(int i, int j) const
    {
        return ZOK::SampleHeightGrid(Point(i * 800, j * 800), 200, m_pTerrain->GetVisibleHeights(), W(),
                                     m_pTerrain->GetHeight());
    }
};

TEST_F(WaterBrush, RemoveWaterClearsALakeWithIslandsButNotADiagonalNeighbour)
{
    SetWater({
        "..........",
        ".55555....",
        ".5..35....",
        ".5.555....",
        ".55555....",
        "......7...",
        ".......77.",
    });
    EDIT::IEditBrush* pBrush = Choose(EDIT::g_ebtRemoveWater);
    Stroke(pBrush, {Point(1 * 800 + 100, 1 * 800 + 100), Point(9000, 9000)});
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(Water(i, j), 0) << i << "," << j;
    EXPECT_EQ(Water(6, 5), 700) << "the lake touching only at a corner stays";
    EXPECT_EQ(Water(8, 6), 700);
    Queue().Undo();
    EXPECT_EQ(Water(4, 2), 300) << "undo gives the lake back";
    EXPECT_EQ(Water(1, 1), 500);
}

// Flooding equals a reference built from a scanline fill: the 4-connected
// nodes below the level reached from the start, their orthogonal
// neighbours at the level, and the 8-connected ring of nodes above it.
TEST_F(WaterBrush, FloodFillsExactlyTheNodesBelowTheLevelAndTheirShore)
{
    uint32_t nSeed = 12345;
    const auto next = [&nSeed] {
        nSeed = nSeed * 1103515245u + 12345u;
        return static_cast<int>((nSeed >> 16) % 400);
    };
    std::vector<int> noise(81 * 81);
    for (int& n : noise)
        n = next();
    ShapeGround([&](int x, int y) {
        const int dx = x - 40, dy = y - 40;
        return 200 + (dx * dx + dy * dy) / 4 + noise[x + y * 81];
    });
    const int w2 = W2(), h2 = m_pTerrain->GetWaterHeight();
    for (int nLevel : {300, 500, 900, 1500, 5000}) {
        SCOPED_TRACE(nLevel);
        SetWater({});
        int si = 10, sj = 10;
        if (GroundAt(si, sj) >= nLevel) {
            ASSERT_TRUE(EDIT::FindFloodStart(m_pTerrain, nLevel, si, sj, si, sj) || nLevel <= 300);
        }
        // Scanline fill of the nodes below the level.
        std::vector<char> in(static_cast<size_t>(w2) * h2, 0);
        if (GroundAt(si, sj) < nLevel) {
            std::vector<std::pair<int, int>> stack {{si, sj}};
            while (!stack.empty()) {
                auto [x, y] = stack.back();
                stack.pop_back();
                while (x > 0 && !in[x - 1 + y * w2] && GroundAt(x - 1, y) < nLevel)
                    --x;
                bool bUp = false, bDown = false;
                for (; x < w2 && !in[x + y * w2] && GroundAt(x, y) < nLevel; ++x) {
                    in[x + y * w2] = 1;
                    for (int dy : {-1, 1}) {
                        const int ny = y + dy;
                        bool& bSpan = dy < 0 ? bUp : bDown;
                        const bool bOpen = ny >= 0 && ny < h2 && !in[x + ny * w2] && GroundAt(x, ny) < nLevel;
                        if (bOpen && !bSpan)
                            stack.push_back({x, ny});
                        bSpan = bOpen;
                    }
                }
            }
        }
        std::vector<char> want = in;
        int nWant = 0;
        for (int j = 0; j < h2; ++j)
            for (int i = 0; i < w2; ++i) {
                if (!in[i + j * w2])
                    continue;
                for (int dj = -1; dj <= 1; ++dj)
                    for (int di = -1; di <= 1; ++di) {
                        const int ni = i + di, nj = j + dj;
                        if (ni < 0 || nj < 0 || ni >= w2 || nj >= h2 || in[ni + nj * w2])
                            continue;
                        const int g = GroundAt(ni, nj);
                        if (g > nLevel || (g == nLevel && (di == 0 || dj == 0)))
                            want[ni + nj * w2] = 1;
                    }
            }
        for (char c : want)
            nWant += c;
        ZUB::Box box;
        const int nSet = EDIT::FloodWater(Point(10 * 800, 10 * 800), m_pTerrain, w2 * h2, nLevel, box);
        EXPECT_EQ(nSet, nWant);
        for (int j = 0; j < h2; ++j)
            for (int i = 0; i < w2; ++i)
                ASSERT_EQ(Water(i, j), want[i + j * w2] ? static_cast<uint16_t>(nLevel) : 0) << i << "," << j;
        if (nWant) {
            EXPECT_LE(box.min.x, si * 800);
            EXPECT_GT(box.max.x, si * 800);
        } else {
            EXPECT_TRUE(box.IsEmpty());
        }
    }
}

TEST_F(WaterBrush, AddWaterFillsTheBasinToTheClickedHeightAndUndoRestoresEveryBasinOfTheDrag)
{
    // Two square basins, bottoms at 100, walls rising outwards.
    ShapeGround([](int x, int y) {
        const int a = std::max(std::abs(x - 20), std::abs(y - 40)), b = std::max(std::abs(x - 60), std::abs(y - 40));
        return 100 + 50 * std::min(a, b);
    });
    const std::vector<uint16_t> dry = WaterGrid();
    EDIT::IEditBrush* pBrush = Choose(EDIT::g_ebtAddWater);
    // A click at the lowest point floods nothing: no neighbour lies lower.
    Stroke(pBrush, {Point(4000, 8000), Point(4000, 8000)});
    EXPECT_EQ(WaterGrid(), dry);
    EXPECT_EQ(Queue().GetUndoCount(), 0u);
    // On the slope 8 samples out (ground 500): the basin fills to 500.
    Stroke(pBrush, {Point(5600, 8000), Point(5600, 8000)});
    EXPECT_EQ(Water(5, 10), 500);
    EXPECT_EQ(Water(7, 10), 500) << "the shore node";
    EXPECT_EQ(Water(8, 10), 0);
    Queue().Undo();
    EXPECT_EQ(WaterGrid(), dry);
    // A drag from the first basin to the second leaves water in both;
    // undo takes both away.
    Stroke(pBrush, {Point(5600, 8000), Point(13600, 8000)});
    EXPECT_EQ(Water(5, 10), 500);
    EXPECT_EQ(Water(15, 10), 500);
    const std::vector<uint16_t> wet = WaterGrid();
    Queue().Undo();
    EXPECT_EQ(WaterGrid(), dry);
    Queue().Redo();
    EXPECT_EQ(WaterGrid(), wet);
}

// Pouring at a point replaces the body there: a lake at 900 poured into at
// 500 is emptied first and refilled to 500 only; without a height the
// ground's height at the point is the level; without a realm nothing.
TEST_F(WaterBrush, ApplyWaterReplacesTheBodyAtThePoint)
{
    // A square basin, bottom 100 at sample (20, 40), walls rising 50 a
    // sample: the ground at node (i, 10) is 100 + 200 |i - 5|.
    ShapeGround([](int x, int y) { return 100 + 50 * std::max(std::abs(x - 20), std::abs(y - 40)); });
    struct Case {
        const char* szName;
        Point p;
        bool bRealm;
        // Levels at nodes (3..8, 10) afterwards.
        std::vector<int> levels;
    };
    const Case cases[] = {
        {"a lake at 900", Point(4000, 8000, 900), true, {900, 900, 900, 900, 900, 900}},
        {"refilled lower", Point(4000, 8000, 500), true, {500, 500, 500, 500, 500, 0}},
        {"no height: the ground at node 7", Point(5600, 8000), true, {500, 500, 500, 500, 500, 0}},
        {"no realm", Point(4000, 8000, 1300), false, {500, 500, 500, 500, 500, 0}},
        {"a level past 16 bits is held", Point(4000, 8000, 65536 + 700), true,
         {65535, 65535, 65535, 65535, 65535, 65535}},
    };
    SetWater({});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        const ZUB::Box box = EDIT::ApplyWater(c.bRealm ? g_pGameSession->GetRealm() : nullptr, c.p);
        EXPECT_EQ(box.IsEmpty(), !c.bRealm);
        for (int i = 3; i <= 8; ++i)
            EXPECT_EQ(Water(i, 10), c.levels[static_cast<size_t>(i - 3)]) << i;
    }
}

// A flood stops once it has set as many nodes as its limit allows: on flat
// ground under the level every one of the 21 x 21 nodes is water without a
// limit, and exactly the limit's count with one.
TEST_F(WaterBrush, AFloodSetsNoMoreNodesThanItsLimit)
{
    ShapeGround([](int, int) { return 0; });
    const int nAll = W2() * m_pTerrain->GetWaterHeight();
    ASSERT_EQ(nAll, 441);
    for (const int nLimit : {0, 1, 7, 440, 441, 100000}) {
        SetWater({});
        ZUB::Box box;
        const int nSet = EDIT::FloodWater(Point(4000, 4000), m_pTerrain, nLimit, 500, box);
        const int nWant = std::min(nLimit, nAll);
        EXPECT_EQ(nSet, nWant) << nLimit;
        const uint16_t* pWater = m_pTerrain->GetWaterHeights();
        EXPECT_EQ(std::count(pWater, pWater + nAll, uint16_t{500}), nWant) << nLimit;
    }
}

// Pouring water sets at most as many nodes as the terrain has height cells:
// on the smallest terrains the water grid has more nodes than that.
TEST_F(WaterBrush, ApplyWaterSetsAtMostOneNodeForEachHeightCell)
{
    const struct {
        int w, h;
        int nNodes, nWant;
    } cases[] = {{2, 2, 4, 1}, {3, 3, 4, 4}, {2, 6, 6, 5}, {6, 2, 6, 5}, {3, 6, 6, 6}, {6, 6, 9, 9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        ASSERT_TRUE(m_pTerrain->Allocate(c.w, c.h));
        const int nNodes = W2() * m_pTerrain->GetWaterHeight();
        ASSERT_EQ(nNodes, c.nNodes);
        EXPECT_FALSE(EDIT::ApplyWater(g_pGameSession->GetRealm(), Point(100, 100, 500)).IsEmpty());
        const uint16_t* pWater = m_pTerrain->GetWaterHeights();
        EXPECT_EQ(std::count(pWater, pWater + nNodes, uint16_t{500}), c.nWant);
    }
}

TEST_F(WaterBrush, DrainStaysInsideItsRegion)
{
    SetWater({"........", ".555555.", "........"});
    ZUB::Box box;
    const int n = EDIT::DrainWater(m_pTerrain, Point(800, 800), box, ZUB::Box(Point(0, 0), Point(3200, 3200)));
    EXPECT_EQ(n, 3);
    EXPECT_EQ(Water(3, 1), 0);
    EXPECT_EQ(Water(4, 1), 500) << "outside the region";
    EXPECT_EQ(box, ZUB::Box(Point(800, 800), Point(3200, 1600)));
}

} // namespace
