// Water along the far edge of the realm: the last row and column of the
// water grid are read for the patches that end there.
#include "ZAD/terrain/trTerrainVb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/ZAD/terrain/trTerrainTestUtil.h"

namespace {

TEST(TerrainVbWaterEdge, WaterOnlyOnTheFarEdgeGivesTheLastPatchesTheirTriangles)
{
    // 33 x 33 samples (2 x 2 patches) of ground at 1000 units; water at
    // 1500 only on the last row, or the last column, of the water grid.
    const struct {
        const char* pWhere;
        bool bLastRow;
        int px, py;
        bool bWater;
    } aCases[] = {
        {"last row, far patch", true, 0, 1, true},     {"last row, near patch", true, 0, 0, false},
        {"last column, far patch", false, 1, 0, true}, {"last column, near patch", false, 0, 0, false},
    };
    for (const auto& c : aCases) {
        ZOK::Terrain t;
        terraintest::MakeFlat(t, 33, 33, 1000);
        const int ww = t.GetWaterWidth(), wh = t.GetWaterHeight();
        std::fill_n(t.GetWaterHeights(), size_t(ww) * size_t(wh), 0);
        for (int k = 0; k < (c.bLastRow ? ww : wh); ++k)
            t.GetWaterHeights()[c.bLastRow ? size_t(k) + size_t(wh - 1) * size_t(ww)
                                           : size_t(ww - 1) + size_t(k) * size_t(ww)] = 1500;
        std::vector<uint16_t> indices;
        ZAD::TerrainVb::BuildWaterIndices(c.py, c.px, t, indices);
        EXPECT_EQ(!indices.empty(), c.bWater) << c.pWhere;
    }
}

} // namespace
