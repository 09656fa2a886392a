// Bodies of water: the regions of the water grid as game.DetectShores
// returns them, over a terrain of 33 x 33 height samples (9 x 9 water
// samples).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ZOK/world/geShores.h"
#include "geTestRealm.h"
#include "luaWorldTestUtil.h"

namespace {

using ZUB::Point;

class Shores : public ZOKTest::WorldLuaTest {
protected:
    void SetUp() override
    {
        WorldLuaTest::SetUp();
        m_pOwned = std::make_unique<ZOK::Terrain>();
        m_pTerrain = m_pOwned.get();
        m_pTerrain->Allocate(33, 33);
    }
    // One string per water row: '~' a water cell.
    void Draw(const std::vector<std::string>& rows)
    {
        std::fill_n(m_pTerrain->GetWaterHeights(), 81, 0);
        for (size_t y = 0; y < rows.size(); ++y)
            for (size_t x = 0; x < rows[y].size(); ++x)
                m_pTerrain->GetWaterHeights()[y * 9 + x] = rows[y][x] == '~' ? 500 : 0;
    }
    std::vector<std::vector<Point>> Regions()
    {
        std::vector<std::vector<Point>> regions;
        ZOK::DetectWaterRegions(*m_pTerrain, regions);
        return regions;
    }
    static Point Cell(int x, int y) { return Point(x * 800, y * 800, INT32_MAX); }

    std::unique_ptr<ZOK::Terrain> m_pOwned;
    ZOK::Terrain* m_pTerrain = nullptr;
};

TEST_F(Shores, NoWaterAndSingleCells)
{
    ASSERT_EQ(m_pTerrain->GetWaterWidth(), 9);
    EXPECT_TRUE(Regions().empty());
    Draw({"", "", "...~"});
    EXPECT_EQ(Regions(), (std::vector<std::vector<Point>>{{Cell(3, 2)}}));
    Draw({"~", "", "", "", "", "", "", "", "........~"});
    EXPECT_EQ(Regions(), (std::vector<std::vector<Point>>{{Cell(0, 0)}, {Cell(8, 8)}})) << "the grid's corners";
}

TEST_F(Shores, RegionsAreFourConnectedInRowMajorOrder)
{
    // Two lakes touching only at a corner are two regions; regions follow
    // the row-major order of their first cells, so the lake reaching
    // furthest left comes last.
    Draw({".....~~",
          ".....~~",
          "....~..",
          "~~.....",
          "~......"});
    // A cell enters its region's list when, taken from the queue, it has no
    // unreached water neighbour left.
    EXPECT_EQ(Regions(), (std::vector<std::vector<Point>>{
                             {Cell(5, 1), Cell(6, 1)}, {Cell(4, 2)}, {Cell(1, 3), Cell(0, 4)}}));
}

TEST_F(Shores, FromScripts)
{
    Run("assert(#game.DetectShores() == 0)");
    EXPECT_NE(ZOKTest::Console().front().find("pRealm != 0"), std::string::npos) << "no realm: reported";
    ZOKTest::RealmSession session(Point(6400, 6400), m_pOwned.release());
    Draw({"~~", "", "...~"});
    Run(R"(
        local regions = game.DetectShores()
        assert(#regions == 2 and #regions[1] == 1 and #regions[2] == 1)
        assert(regions[1][1] == point(800, 0) and regions[2][1] == point(2400, 1600))
    )");
}

} // namespace
