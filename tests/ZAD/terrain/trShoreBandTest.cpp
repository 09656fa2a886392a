// The outer edge of the shore band at a bend: relaxed toward its
// neighbours, except where the band has no width or spokes were merged.
#include "ZAD/terrain/trShore.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct ShoreBendCase {
    const char* pName;
    std::vector<ZAD::ShoreMarker> markers;
    float fOuterX[3], fOuterY[3]; // metres, the outer vertex of each point
};

// A V-shaped shore (0,0) -> (1000,1000) -> (2000,0) units, one polyline.
TEST(ShoreBand, TheOuterEdgeAtABendIsRelaxedOnlyWhereTheBandHasWidth)
{
    const std::vector<ZAD::ShorePoint> vee{{0, 0, 900, 0}, {1000, 1000, 900, 0}, {2000, 0, 900, 1}};
    const ShoreBendCase aCases[] = {
        // Without markers every outer point stays on its shore point, also
        // at the bend (relaxing it would pull it off the shoreline).
        {"no markers", {}, {0.0f, 10.0f, 20.0f}, {0.0f, 10.0f, 0.0f}},
        // A 1000-unit band: the ends move 1000 units to the left of the
        // line ((-707, 707) and (2707, 707)); the bend's outer point
        // (1000, 2000) moves halfway to its neighbours' midpoint (1000, 707):
        // ((707 + 707) / 2 + 2000) / 2 = 1353.
        {"a 1000-unit band", {{1000, 500, 0, 1000, 100000}}, {-7.07f, 10.0f, 27.07f}, {7.07f, 13.53f, 7.07f}},
    };
    for (const ShoreBendCase& c : aCases) {
        std::vector<ZAD::ShoreVertex> v;
        ZAD::BuildShoreStrip(vee, c.markers, v);
        ASSERT_EQ(v.size(), 6u) << c.pName;
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(v[size_t(2 * i + 1)].x, c.fOuterX[i], 1e-4f) << c.pName << " point " << i;
            EXPECT_NEAR(v[size_t(2 * i + 1)].y, c.fOuterY[i], 1e-4f) << c.pName << " point " << i;
        }
    }
}

} // namespace
