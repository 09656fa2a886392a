// The horizon water of realms too narrow to have an inside: with fewer
// than three samples across either way, no edge is scanned.
#include "ZAD/terrain/trWater.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/ZAD/terrain/trTerrainTestUtil.h"

namespace {

TEST(HorizonWaterNarrow, ARealmUnderThreeSamplesAcrossEitherWayHasNoHorizonWater)
{
    const struct {
        int w, h;
        bool bWater;
    } aCases[] = {{2, 33, false}, {33, 2, false}, {2, 2, false}, {3, 33, true}, {33, 33, true}};
    for (const auto& c : aCases) {
        ZOK::Terrain t;
        terraintest::MakeFlat(t, c.w, c.h, 500);
        std::fill_n(t.GetWaterHeights(), size_t(t.GetWaterWidth()) * size_t(t.GetWaterHeight()), 1500);
        int32_t out[ZAD::kHorizonQuads];
        std::fill_n(out, ZAD::kHorizonQuads, -1);
        ZAD::ComputeHorizonWaterHeights(t, out);
        const bool bAny = std::any_of(out, out + ZAD::kHorizonQuads, [](int32_t v) { return v != 0; });
        EXPECT_EQ(bAny, c.bWater) << c.w << " x " << c.h;
    }
}

} // namespace
