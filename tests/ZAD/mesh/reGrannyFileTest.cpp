#include "ZAD/mesh/reGrannyFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using ZAD::GrannyTransform;

} // namespace

// The matrix is whole whatever the buffer held before: the caller's storage
// is often reused, and a stale value in the last row would shear every
// vertex the bone moves.
TEST(GrannyComposeTransform, FillsEveryElementOfTheColumnMajorMatrix)
{
    const float s = std::sqrt(0.5f);
    struct Case {
        const char* szWhat;
        GrannyTransform transform;
        float expected[16];
    };
    GrannyTransform turned;
    turned.m_Position[0] = 1.0f;
    turned.m_Position[1] = 2.0f;
    turned.m_Position[2] = 3.0f;
    turned.m_Orientation[2] = s; // a quarter turn about z
    turned.m_Orientation[3] = s;
    turned.m_ScaleShear[0] = 2.0f; // x doubled before the turn
    turned.m_ScaleShear[8] = 3.0f; // z tripled
    const Case cases[] = {
        {"identity", GrannyTransform(), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
        // x scaled by 2 turns onto y; y onto -x; z scaled by 3.
        {"turned, scaled and placed", turned, {0, 2, 0, 0, -1, 0, 0, 0, 0, 0, 3, 0, 1, 2, 3, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        float out[16];
        for (float& f : out)
            f = std::numeric_limits<float>::quiet_NaN();
        ZAD::GrannyComposeTransform(c.transform, out);
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(out[i], c.expected[i], 1e-6f) << "element " << i;
    }
}
