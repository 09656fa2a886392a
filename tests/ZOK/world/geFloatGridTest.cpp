// Float grids through their C++ operations: the operands they refuse, the
// flat grid's level, and the cells on the last row and column.
#include <gtest/gtest.h>

#include "ZOK/world/geFloatGrid.h"

#include <limits>

namespace {

using ZOK::FloatGrid;
using ZOK::GridArith;

FloatGrid Filled(int nSide, float fValue)
{
    FloatGrid grid(nSide);
    for (float& c : grid.m_Cells)
        c = fValue;
    return grid;
}

TEST(FloatGrid, GridsOfOtherSidesOrEmptyOnesAreNotCombined)
{
    const FloatGrid four = Filled(4, 3.0f), eight = Filled(8, 2.0f), empty(0);
    for (GridArith op : {GridArith::kAdd, GridArith::kSub, GridArith::kMul, GridArith::kDiv}) {
        EXPECT_EQ(ZOK::GridWithGrid(&four, op, &eight), nullptr) << int(op);
        EXPECT_EQ(ZOK::GridWithGrid(&eight, op, &four), nullptr) << int(op);
        EXPECT_EQ(ZOK::GridWithGrid(&four, op, &empty), nullptr) << int(op);
        EXPECT_EQ(ZOK::GridWithGrid(&empty, op, &four), nullptr) << int(op);
        EXPECT_EQ(ZOK::GridWithGrid(&four, op, nullptr), nullptr) << int(op);
    }
    const ZOK::FloatGridPtr pSum = ZOK::GridWithGrid(&four, GridArith::kAdd, &four);
    ASSERT_NE(pSum, nullptr);
    EXPECT_EQ(pSum->m_nSide, 4);
    EXPECT_EQ(pSum->At(3, 3), 6.0f);
}

// A level is a value between the grid's own minimum and maximum, also when
// the minimum is not 0: 16 values 10..25, half of them at or below 18.
TEST(FloatGrid, ALevelLiesBetweenTheGridsMinimumAndMaximum)
{
    FloatGrid ramp = Filled(4, 0.0f);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            ramp.At(x, y) = 10.0f + static_cast<float>(y * 4 + x);
    EXPECT_EQ(ZOK::GridLevel(&ramp, 0.0f), 10.0f);
    EXPECT_NEAR(ZOK::GridLevel(&ramp, 0.5f), 18.0f, 0.05f);
    EXPECT_EQ(ZOK::GridLevel(&ramp, 1.0f), 25.0f);
}

TEST(FloatGrid, AFlatGridIsEveryLevel)
{
    const FloatGrid flat = Filled(8, 5.0f);
    for (float f : {0.0f, 0.5f, 1.0f})
        EXPECT_EQ(ZOK::GridLevel(&flat, f), 5.0f) << f;
    // Two values: the level halfway lies at the lower one.
    FloatGrid two = Filled(2, 0.0f);
    two.At(1, 1) = 4.0f;
    EXPECT_EQ(ZOK::GridLevel(&two, 0.5f), 0.0f);
    EXPECT_EQ(ZOK::GridLevel(&two, 1.0f), 4.0f);
    const FloatGrid empty(0);
    EXPECT_EQ(ZOK::GridLevel(&empty, 0.5f), 0.0f);
}

// Cells a script's division can make (NaN from 0 / 0, infinities from
// n / 0) and a spread wider than a float holds still give a level: the
// lowest one here, where most cells lie at the minimum.
TEST(FloatGrid, UndefinedInfiniteAndHugeCellsStillGiveALevel)
{
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    const float kInf = std::numeric_limits<float>::infinity();
    const struct {
        float fOdd;
        float fMin;
    } aCases[] = {{kNaN, 0.0f}, {kInf, 0.0f}, {3e38f, -3e38f}};
    for (const auto& c : aCases) {
        FloatGrid grid = Filled(4, c.fMin);
        grid.At(1, 0) = 4.0f;
        grid.At(2, 2) = c.fOdd;
        EXPECT_EQ(ZOK::GridLevel(&grid, 0.5f), c.fMin) << c.fOdd;
    }
}

// Normalising maps the minimum to 0 and the maximum to 1; a flat grid,
// with no spread to divide by, becomes 0 everywhere (not NaN).
TEST(FloatGrid, NormalisingSpansZeroToOneAndAFlatGridGivesZero)
{
    FloatGrid spread = Filled(2, -2.0f);
    spread.At(1, 0) = 6.0f;
    spread.At(0, 1) = 0.0f;
    const struct {
        const char* szWhat;
        FloatGrid grid;
        float aWant[4];
    } cases[] = {{"spread", spread, {0.0f, 1.0f, 0.25f, 0.0f}},
                 {"flat", Filled(2, 5.0f), {0.0f, 0.0f, 0.0f, 0.0f}},
                 {"flat at zero", Filled(2, 0.0f), {0.0f, 0.0f, 0.0f, 0.0f}}};
    for (const auto& c : cases) {
        const ZOK::FloatGridPtr p = ZOK::GridApply(&c.grid, ZOK::GridUnary::kNormalize);
        ASSERT_NE(p, nullptr) << c.szWhat;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(p->At(i % 2, i / 2), c.aWant[i]) << c.szWhat << " cell " << i;
    }
}

TEST(FloatGrid, BoundsReachTheLastRowAndColumn)
{
    struct {
        int m_nX, m_nY;
    } const aCells[] = {{0, 0}, {7, 7}, {7, 0}, {0, 7}, {3, 5}};
    for (const auto& c : aCells) {
        FloatGrid grid(8);
        grid.At(c.m_nX, c.m_nY) = 1.0f;
        int nMinX = -1, nMinY = -1, nMaxX = -1, nMaxY = -1;
        ASSERT_TRUE(ZOK::GridBounds(&grid, 0.5f, nMinX, nMinY, nMaxX, nMaxY)) << c.m_nX << "," << c.m_nY;
        EXPECT_EQ(nMinX, c.m_nX);
        EXPECT_EQ(nMaxX, c.m_nX);
        EXPECT_EQ(nMinY, c.m_nY);
        EXPECT_EQ(nMaxY, c.m_nY);
        // The threshold itself is not above it.
        EXPECT_FALSE(ZOK::GridBounds(&grid, 1.0f, nMinX, nMinY, nMaxX, nMaxY));
        EXPECT_EQ(nMaxX, 0) << "a zero box when nothing is above";
    }
}

TEST(FloatGrid, ExtendingToASmallerSideIsRefused)
{
    const FloatGrid four = Filled(4, 1.0f);
    EXPECT_EQ(ZOK::GridExtend(&four, 2, 0.0f), nullptr);
    const ZOK::FloatGridPtr pSame = ZOK::GridExtend(&four, 3, 9.0f); // rounds up to 4
    ASSERT_NE(pSame, nullptr);
    EXPECT_EQ(pSame->m_nSide, 4);
    EXPECT_EQ(pSame->At(3, 3), 1.0f);
    const ZOK::FloatGridPtr pBig = ZOK::GridExtend(&four, 8, 9.0f);
    ASSERT_NE(pBig, nullptr);
    EXPECT_EQ(pBig->At(3, 3), 1.0f);
    EXPECT_EQ(pBig->At(4, 3), 9.0f);
    EXPECT_EQ(pBig->At(3, 4), 9.0f);
}

} // namespace
