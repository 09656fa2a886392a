// The height brushes: the footprint, change/set/smooth, the stroke's end at
// the release point, water following the ground, and undo restoring
// heights, passability and object surfaces.
#include "ZOK/editor/edHeightBrush.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ZOK/lua/luaVars.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geWalkable.h"
#include "ZUB/core/crAngle.h"
#include "ZUB/core/crBox.h"
#include "edHeldKeysTestUtil.h"
#include "edTerrainBrushTestUtil.h"

namespace {

using ZUB::Point;

class HeightBrush : public EDITTest::TerrainBrushTest { };

// The footprint weight of a sample at squared distance d2 from a point.
float Weight(int64_t d2, int r, int R)
{
    // The root is cut to a whole number before it is compared. With r 1000 and R 2000, a squared
    // distance of 1040000 gives 1019, so the weight is 1 - 19 / 1000 = 0.981.
    const int d = static_cast<int>(ZUB::ISqrt64(static_cast<uint64_t>(d2)));
    if (d <= r)
        return 1.0f;
    // When r equals R the division is not reached: a distance above r is then above R as well and
    // gives 0.
    return d <= R ? 1.0f - static_cast<float>(d - r) / static_cast<float>(R - r) : 0.0f;
}

TEST_F(HeightBrush, AClickChangesEverySampleWithinTheRadiusByItsWeight)
{
    struct Case {
        int nGround, nChange, nStrength, nMode;
    };
    // The cases cover full and partial strength, both ends of the height range (30000 + 100000
    // stops at 64999, 30000 - 100000 at 0), and modes 1 and 2 with a change in the direction they
    // allow and in the one they hold back.
    const Case cases[] = {
        {1000, 500, 1000, 0},   {1000, 500, 300, 0}, {30000, 100000, 1000, 0}, {30000, -100000, 1000, 0},
        {1000, -500, 1000, 1},  {1000, 500, 1000, 2}, {1000, 500, 1000, 1},     {1000, -500, 1000, 2},
    };
    const Point p(8000, 8000);
    const int R = 2000, r = R / 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nGround << " " << c.nChange << " " << c.nStrength << " " << c.nMode);
        // The ground is shaped anew for each case, since the heights left by the previous stroke
        // would otherwise be the starting point of this one.
        ShapeGround([&](int, int) { return c.nGround; });
        auto* pBrush = static_cast<EDIT::ChangeHeightBrush*>(
            Choose(EDIT::g_ebtTerrainChangeHeight, {R, c.nStrength, c.nChange}));
        pBrush->SetMode(c.nMode);
        Stroke(pBrush, {p, p});
        for (int y = 0; y < m_pTerrain->GetHeight(); ++y)
            for (int x = 0; x < W(); ++x) {
                const int64_t d2 = Point(x * 200, y * 200).Dist2DSq(p);
                // Strength counts in thousandths. At 300 and full weight the mask is about 0.3, so
                // a change of 500 lifts ground of 1000 to 1150.
                const float fMask = std::min(1.0f, c.nStrength * Weight(d2, r, R) * 0.001f);
                int nWant = std::clamp(static_cast<int>(c.nChange * fMask + c.nGround), 0, 64999);
                // Mode 1 lets the ground rise but not sink, and mode 2 the reverse. A change of
                // -500 in mode 1 therefore leaves 1000 as it was.
                if (c.nMode == 1)
                    nWant = std::max(nWant, c.nGround);
                if (c.nMode == 2)
                    nWant = std::min(nWant, c.nGround);
                ASSERT_EQ(Base(x, y), nWant) << x << "," << y;
                ASSERT_EQ(Visible(x, y), nWant) << x << "," << y;
                // A second check that does without the float weight: within half the radius a
                // full-strength click in mode 0 must give the whole change, up to the clamp.
                if (c.nStrength == 1000 && c.nMode == 0 && d2 <= static_cast<int64_t>(r) * r) {
                    ASSERT_EQ(Base(x, y), std::clamp(c.nGround + c.nChange, 0, 64999)) << "within R/2";
                }
            }
    }
}

TEST_F(HeightBrush, TheStrokeReachesTheReleasePoint)
{
    struct Case {
        const char* szName;
        std::vector<Point> points;
    };
    // A drag that ends with a move to the release point, and a release
    // away from the last move.
    const Case cases[] = {
        {"released at the last move", {Point(3000, 8000), Point(8000, 8000), Point(13000, 8000), Point(13000, 8000)}},
        {"released beyond the last move", {Point(3000, 8000), Point(8000, 8000), Point(13000, 8000)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        ShapeGround([](int, int) { return 0; });
        EDIT::IEditBrush* pBrush = Choose(EDIT::g_ebtTerrainChangeHeight, {1000, 1000, 400});
        Stroke(pBrush, c.points);
        // y 8000 is row 40 at 200 units a sample. Both drag segments cover the samples around x
        // 8000, yet these must read 400 and not 800: one drag applies its change to a sample once,
        // however often it passes over it.
        for (int x = 3000; x <= 13000; x += 200)
            ASSERT_EQ(Base(x / 200, 40), 400) << "along the stroke at x " << x;
    }
}

TEST_F(HeightBrush, SetHeightFlattensToTheFirstClickAndAClickAloneChangesNothing)
{
    // Column 40, under the click at x 8000, has height 400, which becomes the target of the second
    // stroke.
    ShapeGround([](int x, int) { return x * 10; });
    EDIT::IEditBrush* pBrush = Choose(EDIT::g_ebtTerrainSetHeight, {1000, 1000});
    const std::vector<uint16_t> before = Heights();
    Stroke(pBrush, {Point(8000, 8000), Point(8000, 8000)});
    EXPECT_EQ(Heights(), before);
    EXPECT_EQ(Queue().GetUndoCount(), 1u) << "one operation per drag";
    Stroke(pBrush, {Point(8000, 8000), Point(9000, 8000)});
    // Columns 40 to 45 lie on the stroke from x 8000 to 9000 and stood at 400 to 450 before it.
    // Column 60 is at x 12000, 3000 beyond the end and well outside the radius of 1000.
    for (int x = 40; x <= 45; ++x)
        EXPECT_EQ(Base(x, 40), 400) << x;
    EXPECT_EQ(Base(60, 40), 600) << "outside the stroke";
}

TEST_F(HeightBrush, SmoothingBlendsTowardsTheMeanAndKeepsTheLastRowAndColumn)
{
    // A spike: smoothing lowers it and raises its neighbours.
    ShapeGround([](int x, int y) { return x == 40 && y == 40 ? 10000 : (x == 80 || y == 80 ? 3000 : 0); });
    EDIT::IEditBrush* pBrush = Choose(EDIT::g_ebtTerrainSmoothHeight, {1000, 1000});
    Stroke(pBrush, {Point(8000, 8000), Point(8000, 8000)});
    EXPECT_LT(Base(40, 40), 10000);
    EXPECT_GT(Base(41, 40), 0);
    EXPECT_EQ(Base(40, 40), Visible(40, 40));
    // The click falls on sample (79, 79), and its radius of 1000 reaches past the last row and
    // column, index 80. Those must keep their 3000 while the samples just inside them change.
    Stroke(pBrush, {Point(15800, 15800), Point(15800, 15800)});
    for (int i = 0; i < 81; ++i) {
        EXPECT_EQ(Base(80, i), 3000) << i;
        EXPECT_EQ(Base(i, 80), 3000) << i;
    }
    EXPECT_GT(Base(79, 79), 0) << "the row before the last is smoothed";
}

// With Shift held the smooth brush leaves the samples under water alone
// and smooths the dry ones: a spike in a lake (water node (10, 10) at
// 12000, over the spike's 10000) and a dry one 4 samples east of it.
TEST_F(HeightBrush, SmoothingWithShiftKeepsTheGroundUnderWater)
{
    struct Case {
        std::vector<EDITTest::Key> keys;
        bool bWetKept;
    };
    for (const Case& c : {Case {{}, false}, Case {{EDITTest::kLeftShift}, true}}) {
        SCOPED_TRACE(c.bWetKept);
        ShapeGround([](int x, int y) { return y == 40 && (x == 40 || x == 44) ? 10000 : 0; });
        // The water is cleared for each case, so that the lake set below is the same one whatever
        // the stroke before did to it.
        std::fill_n(m_pTerrain->GetWaterHeights(), W2() * m_pTerrain->GetWaterHeight(), uint16_t {0});
        Water(10, 10) = 12000;
        EDIT::IEditBrush* pBrush = Choose(EDIT::g_ebtTerrainSmoothHeight, {1000, 1000});
        {
            const EDITTest::HeldKeys keys(c.keys);
            ASSERT_TRUE(keys.IsRunning());
            // The click at x 8400 is column 42, 400 units from both spikes. They get the same
            // weight, so a difference between them comes from the water and not from the distance.
            Stroke(pBrush, {Point(8400, 8000), Point(8400, 8000)});
        }
        EXPECT_EQ(Base(40, 40) == 10000, c.bWetKept) << Base(40, 40);
        EXPECT_EQ(Base(41, 40) == 0, c.bWetKept) << Base(41, 40);
        EXPECT_LT(Base(44, 40), 10000) << "the dry spike is smoothed";
        EXPECT_EQ(Water(10, 10), 12000);
    }
}

// A crate's blocking wall and a bridge's deck stand where a hill is
// raised; undoing the stroke must give back the heights, the passability
// grids and the walkable deck exactly as they were.
TEST_F(HeightBrush, UndoRestoresHeightsPassabilityAndSurfaces)
{
    WriteStateEntity("Bridge", Deck(300, 200));
    WriteStateEntity("Crate", Surf("blockpass", "-100,-100,-50;100,-100,100;-100,100,100") +
                                  Surf("blockpass", "100,-100,-50;100,100,-50;-100,100,100"));
    LoadAll();
    DefineEntityClass("Bridge", ZOK::efWalkable | ZOK::efVisible);
    DefineEntityClass("Crate", 0);
    // Slopes above 200 tan 30 per sample block the land.
    auto* pSlope = dynamic_cast<ZOK::LuaInt*>(ZOK::FindLuaVar("const.MaxPassableTerrainSlope"));
    ASSERT_NE(pSlope, nullptr);
    // The new limit is followed by ResetPassLimits, here and in the restorer. It allows a rise of
    // about 115 per sample: the ground rises by 1 and passes, while the hill drops 3000 over 1200
    // units, 500 per sample, and blocks.
    pSlope->m_nValue = 30;
    ZOK::Terrain::ResetPassLimits();
    struct Restore {
        ZOK::LuaInt* p;
        // Runs on an early return from a failed ASSERT too, so the changed limit does not leak
        // into later tests.
        ~Restore()
        {
            p->m_nValue = 0;
            ZOK::Terrain::ResetPassLimits();
        }
    } restore {pSlope};
    ShapeGround([](int x, int y) { return 100 + x + y; });
    Place("Crate", Point(8400, 8000, 0));
    Place("Bridge", Point(7600, 8000));
    // The crate and the deck are applied before the snapshots below are taken, so that the
    // snapshots hold the state undo has to return to.
    g_pGameSession->GetRealm()->ReapplySurfaces(m_pTerrain->GetBounds(), 0xFFFFFFFFu, INT32_MIN);

    const std::vector<uint16_t> heights = Heights();
    const std::vector<bool> pass = Passability();
    const int nDeck = ZOK::WalkableSurfaces::GetHeightAt(Point(7600, 8000));
    EDIT::IEditBrush* pBrush = Choose(EDIT::g_ebtTerrainChangeHeight, {2400, 1000, 3000});
    Stroke(pBrush, {Point(8000, 8000), Point(8200, 8200)});
    // These three checks show that the stroke touched the heights, the passability and the deck.
    // Without them the comparisons after Undo would also pass for a stroke that did nothing.
    ASSERT_NE(Heights(), heights);
    ASSERT_NE(Passability(), pass) << "the hill's slopes block the land";
    ASSERT_NE(ZOK::WalkableSurfaces::GetHeightAt(Point(7600, 8000)), nDeck) << "the deck rose with the ground";

    Queue().Undo();
    EXPECT_EQ(Heights(), heights);
    EXPECT_EQ(Passability(), pass);
    EXPECT_EQ(ZOK::WalkableSurfaces::GetHeightAt(Point(7600, 8000)), nDeck);

    // A second round trip: redo must block the land again, and the operation must still hold what
    // undo needs after being used once.
    Queue().Redo();
    EXPECT_NE(Passability(), pass);
    Queue().Undo();
    EXPECT_EQ(Passability(), pass);
}

TEST_F(HeightBrush, LoweringTheGroundUnderALakeKeepsItsLevel)
{
    // A basin around (8000, 8000) filled to 500; the ground is 300 at the
    // bottom and 1000 outside.
    ShapeGround([](int x, int y) { return std::abs(x - 40) <= 8 && std::abs(y - 40) <= 8 ? 300 : 1000; });
    for (int j = 0; j < 21; ++j)
        for (int i = 0; i < 21; ++i)
            Water(i, j) = std::abs(i - 10) <= 3 && std::abs(j - 10) <= 3 ? 500 : 0;
    // Lowering the east rim below the level lets the lake spread there.
    EDIT::IEditBrush* pBrush = Choose(EDIT::g_ebtTerrainChangeHeight, {1600, 1000, -800});
    // x 11200 is column 56, which is water node 14 at four samples a node. The ground there drops
    // from 1000 to 200, below the lake's 500, and its neighbour node 13 already holds water at
    // that level.
    Stroke(pBrush, {Point(11200, 8000), Point(11200, 8000)});
    EXPECT_EQ(Water(10, 10), 500) << "the lake keeps its level";
    EXPECT_EQ(Water(14, 10), 500) << "and reaches the lowered ground";
    Queue().Undo();
    EXPECT_EQ(Water(14, 10), 0) << "undo takes the water back";
    EXPECT_EQ(Water(10, 10), 500);
}

TEST_F(HeightBrush, FootprintWeightsAndClipping)
{
    std::vector<float> grid(10 * 10, 0.0f);
    // Returns the weight and ignores the value already in the grid, so the grid shows the
    // footprint itself.
    const auto set = [](float w, float, const void*) { return w; };
    // The segment starts off the grid at x -1000 and runs along row 2 to column 2. Column 4 is 400
    // from its end, between the radii 200 and 600, and gets 1 - 200 / 400 = 0.5; column 6 is 800
    // away and gets nothing.
    EDIT::PaintBrushStroke(grid.data(), 10, 10, Point(-1000, 400), Point(400, 400), 200, 600, set, nullptr);
    EXPECT_EQ(grid[2 + 2 * 10], 1.0f) << "on the segment";
    EXPECT_EQ(grid[0 + 2 * 10], 1.0f);
    EXPECT_FLOAT_EQ(grid[4 + 2 * 10], 1.0f - 200.0f / 400.0f) << "400 from the end";
    EXPECT_EQ(grid[6 + 2 * 10], 0.0f) << "beyond the outer radius";
    const auto over = [](float, float, const void*) { return 5.0f; };
    // With both radii 0 the sample exactly under the point is still painted, here the last one of
    // the grid.
    EDIT::PaintBrushStroke(grid.data(), 10, 10, Point(1800, 1800), Point(1800, 1800), 0, 0, over, nullptr);
    EXPECT_EQ(grid[9 + 9 * 10], 1.0f) << "clamped to 1";
}

} // namespace
