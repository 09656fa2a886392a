// The vertex push and ramp brushes: the grabbed vertex, the disc footprint,
// exact heights after a push (clamped to 0..64999), the mouse-driven drag,
// editor.VertexPushHeight with undo and redo, the ramp's preview, its
// border margin, plain clicks, and undo restoring heights and passability.
#include "ZOK/editor/edVertexBrushes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "ZOK/world/geTerrain.h"
#include "ZUB/core/crAngle.h"
#include "ZUB/core/crTerminal.h"
#include "edTerrainBrushTestUtil.h"

namespace {

using ZUB::Point;

// Adds typed access to the two brushes and a stand-alone version of the disc formula, so that
// expected heights are computed apart from the brush code.
class VertexBrushes : public EDITTest::TerrainBrushTest {
protected:
    // The surface fixture's script host has no editor table of its own.
    void SetUp() override
    {
        TerrainBrushTest::SetUp();
        // Needs the script state L, so it follows the base SetUp.
        EDIT::RegisterLua(L);
    }
    void TearDown() override
    {
        // The mouse functions are static pointers that a test may replace, and a test that stops
        // in mid-drag leaves the cursor hidden. Both outlive the fixture, so they are put back
        // here.
        EDIT::VertexPushBrush::s_pfnGetMousePos = &ZUB::Terminal::GetMousePos;
        EDIT::VertexPushBrush::s_pfnSetMousePos = &ZUB::Terminal::SetMousePos;
        ZUB::Terminal::ShowCursor();
        TerrainBrushTest::TearDown();
    }
    EDIT::VertexPushBrush* Push(const EDITTest::BrushSettings& s)
    {
        // The cast relies on Choose having just made the brush of this type id current.
        return static_cast<EDIT::VertexPushBrush*>(Choose(EDIT::g_ebtVertexPushHeight, s));
    }
    EDIT::TerrainRampBrush* Ramp(int nSize)
    {
        return static_cast<EDIT::TerrainRampBrush*>(Choose(EDIT::g_ebtTerrainRamp, {nSize}));
    }
    // The disc weight at squared distance d2 (no shifts below 2^32).
    static float Weight(int64_t d2, int r, int R)
    {
        const int64_t d = ZUB::ISqrt(static_cast<uint32_t>(d2));
        if (d <= r)
            return 1.0f;
        // Between r and R the weight falls in a straight line: with r 1000 and R 2000, a distance
        // of 1600 gives 0.4. If R equals r the division by zero is never reached, since any d up
        // to r has already returned.
        return d <= R ? 1.0f - static_cast<float>(d - r) / static_cast<float>(R - r) : 0.0f;
    }

    // Static because the replacement mouse functions are lambdas without captures, the only kind
    // that converts to a plain function pointer.
    static int s_nMouseY;
    static int s_nSetX, s_nSetY;
};

int VertexBrushes::s_nMouseY = 0;
int VertexBrushes::s_nSetX = -1;
int VertexBrushes::s_nSetY = -1;

TEST_F(VertexBrushes, TheNearestVertexIsGrabbedFirstOnATie)
{
    // Indexes stay below 100, so each vertex gets its own height and the z check identifies it as
    // well as x and y do.
    ShapeGround([](int x, int y) { return 100 * x + y; });
    EDIT::VertexPushBrush* pBrush = Push({1000, 1000});
    struct Case {
        Point click, vertex;
    };
    // Point (300, 300) is equally far from four vertices and takes (200, 200). Point (8100, 8101)
    // is equally near (8000, 8200) and (8200, 8200) and takes the second, so the order behind a
    // tie isn't simply the lowest x first.
    const Case cases[] = {
        {Point(250, 390), Point(200, 400)},   {Point(300, 300), Point(200, 200)},
        {Point(399, 201), Point(400, 200)},   {Point(8100, 8101), Point(8200, 8200)},
        {Point(15899, 15801), Point(15800, 15800)},
    };
    for (const Case& c : cases) {
        pBrush->GrabNearest(c.click);
        EXPECT_EQ(pBrush->GetVertex().x, c.vertex.x) << c.click.x << "," << c.click.y;
        EXPECT_EQ(pBrush->GetVertex().y, c.vertex.y) << c.click.x << "," << c.click.y;
        EXPECT_EQ(pBrush->GetVertex().z, 100 * (c.vertex.x / 200) + c.vertex.y / 200);
    }
}

TEST_F(VertexBrushes, APushMovesEverySampleByItsDiscWeightWithinTheClamps)
{
    struct Case {
        int nGround, nAmount, nStrength, R;
        Point at;
    };
    // The cases are full strength, partial strength, a clamp at each end, a disc cut off by the
    // terrain's corner, and a size of 0 that moves the vertex alone. Each point is itself a
    // vertex, so the grabbed vertex and the disc's centre coincide.
    const Case cases[] = {
        {1000, 100, 1000, 2000, Point(8000, 8000)},     {1000, 100, 300, 2000, Point(8000, 8000)},
        {60000, 100000, 1000, 1600, Point(8000, 8000)}, {3000, -100000, 1000, 1600, Point(8000, 8000)},
        {1000, -400, 1000, 2000, Point(0, 16000)},      {1000, 250, 1000, 0, Point(8000, 8000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nGround << " " << c.nAmount << " " << c.nStrength << " " << c.R);
        ShapeGround([&](int, int) { return c.nGround; });
        EDIT::VertexPushBrush* pBrush = Push({c.R, c.nStrength});
        // The vertex gives the push its centre and the snapshot the heights it starts from, so
        // both calls come before Push.
        pBrush->GrabNearest(c.at);
        pBrush->Snapshot();
        pBrush->Push(c.nAmount);
        const int r = c.R / 2;
        for (int y = 0; y < 81; ++y)
            for (int x = 0; x < 81; ++x) {
                const int64_t d2 = Point(x * 200, y * 200).Dist2DSq(c.at);
                // Strength counts in thousandths. With strength 300, size 2000 and a distance of
                // 1600 the mask is 300 * 0.4 * 0.001 = 0.12, so a push of 100 lifts 1000 to 1012.
                const float fMask = std::min(1.0f, c.nStrength * Weight(d2, r, c.R) * 0.001f);
                // The ground is added before the cast cuts off the fraction. The comparison is
                // exact, so rounding each part on its own could differ by one.
                const int nWant = std::clamp(static_cast<int>(fMask * c.nAmount + c.nGround), 0, 64999);
                ASSERT_EQ(Base(x, y), nWant) << x << "," << y;
                ASSERT_EQ(Visible(x, y), nWant) << x << "," << y;
                // At full strength the inner half must move by the whole amount, checked here
                // without the weight formula.
                if (c.nStrength == 1000 && d2 <= static_cast<int64_t>(r) * r) {
                    ASSERT_EQ(Base(x, y), std::clamp(c.nGround + c.nAmount, 0, 64999)) << "within half the size";
                }
            }
        // The disc weight is 1 at the vertex itself, so strength alone scales its move.
        const float fFull = std::min(1.0f, c.nStrength * 0.001f);
        EXPECT_EQ(pBrush->GetVertex().z, std::clamp(static_cast<int>(fFull * c.nAmount + c.nGround), 0, 64999))
            << "the grabbed vertex";
    }
}

TEST_F(VertexBrushes, TheDiscHalvesHugeDistancesBeforeTheRoot)
{
    // 70001² is above 2^32: shifted right by 2, rooted and doubled it
    // reads as 70000.
    struct Case {
        int nCenterX;
        float fWant;
    };
    // With r 0 and R 100000 the weight is 1 - d / 100000. The square of 40000 is 1.6e9, below
    // 2^32, so that case takes the root directly.
    for (const Case& c : {Case {-70000, 0.3f}, Case {-70001, 0.3f}, Case {-40000, 0.6f}}) {
        // The mask is 1 x 1; the second element is a guard that shows a write past its end.
        float mask[2] = {0.0f, 0.0f};
        EDIT::PaintBrushDisc(mask, 1, 1, Point(c.nCenterX, 0), 0, 100000, 1000.0f);
        EXPECT_FLOAT_EQ(mask[0], c.fWant) << c.nCenterX;
        EXPECT_EQ(mask[1], 0.0f);
    }
    // The disc adds to what the mask already holds. The four samples lie at (0, 0), (200, 0), (0,
    // 200) and (200, 200), and the last is 282 away after the root is cut to a whole number: 1 -
    // 182 / 200 = 0.09.
    float mask[4] = {0.9f, 0.9f, 0.9f, 0.9f};
    EDIT::PaintBrushDisc(mask, 2, 2, Point(0, 0), 100, 300, 1000.0f);
    EXPECT_EQ(mask[0], 1.0f) << "clamped to 1";
    EXPECT_FLOAT_EQ(mask[1], 1.0f) << "d 200: 0.9 + 0.5, clamped";
    EXPECT_FLOAT_EQ(mask[3], 0.99f) << "d 282: 0.9 + 0.09";
}

TEST_F(VertexBrushes, DraggingPushesByTheMouseMovementAndTheReleaseRestoresTheCursor)
{
    // The test supplies the mouse position and records where the cursor is put, so the real mouse
    // plays no part.
    EDIT::VertexPushBrush::s_pfnGetMousePos = [](int& x, int& y) {
        x = 10;
        y = s_nMouseY;
    };
    EDIT::VertexPushBrush::s_pfnSetMousePos = [](int x, int y) {
        s_nSetX = x;
        s_nSetY = y;
    };
    ShapeGround([](int, int) { return 5000; });
    const std::vector<uint16_t> before = Heights();
    EDIT::VertexPushBrush* pBrush = Push({1000, 1000});
    s_nMouseY = 300;
    // The click is nearest to the vertex at (8000, 8000), sample (40, 40). The mouse's y of 300 at
    // this moment is the zero point for the whole drag.
    pBrush->BeginDrag(Point(8050, 7950));
    EXPECT_TRUE(pBrush->IsDragging());
    EXPECT_TRUE(ZUB::Terminal::IsCursorHidden());
    s_nMouseY = 250;
    // The terrain point passed to Drag doesn't matter, only the mouse does: 300 - 250 = 50 pixels
    // up raise the ground by 50.
    pBrush->Drag(Point(1, 1));
    EXPECT_EQ(Base(40, 40), 5050) << "50 pixels up";
    s_nMouseY = 420;
    pBrush->Drag(Point(1, 1));
    EXPECT_EQ(Base(40, 40), 4880) << "120 pixels down from where the drag began";
    EXPECT_EQ(Base(43, 40), 4880 + 0) << "within half the size";
    ZUB::RCPtr<EDIT::IEditOp> pOp;
    pBrush->EndDrag(Point(1, 1), pOp);
    EXPECT_FALSE(pBrush->IsDragging());
    EXPECT_EQ(s_nSetX, 10);
    EXPECT_EQ(s_nSetY, 300) << "the cursor goes back where the drag began";
    ASSERT_TRUE(pOp);
    m_pEditor->GetUndoQueue()->Push(pOp);
    const std::vector<uint16_t> after = Heights();
    Queue().Undo();
    EXPECT_EQ(Heights(), before);
    Queue().Redo();
    EXPECT_EQ(Heights(), after);
}

TEST_F(VertexBrushes, VertexPushHeightIsOneUndoableEditAndNeedsTheBrush)
{
    // Sloped ground gives neighbouring samples different heights, so a push that set one common
    // height instead of adding would show.
    ShapeGround([](int x, int y) { return 2000 + 10 * x + 5 * y; });
    const std::vector<uint16_t> before = Heights();
    Choose(EDIT::g_ebtTerrainChangeHeight, {1000, 1000});
    RunScript("editor.VertexPushHeight(300)");
    EXPECT_EQ(Heights(), before) << "another brush is current";
    EXPECT_EQ(Queue().GetUndoCount(), 0u);

    EDIT::VertexPushBrush* pBrush = Push({1000, 1000});
    // The script function takes only an amount, so the vertex has to be grabbed beforehand.
    pBrush->GrabNearest(Point(8000, 8000));
    RunScript("editor.VertexPushHeight(300)");
    EXPECT_EQ(Base(40, 40), before[40 + 40 * 81] + 300);
    EXPECT_EQ(Base(42, 40), before[42 + 40 * 81] + 300);
    // Sample 46 is 1200 from the vertex, while sample 42 above is 400 away and inside the half
    // size of 500.
    EXPECT_EQ(Base(46, 40), before[46 + 40 * 81]) << "beyond the brush size";
    EXPECT_EQ(Queue().GetUndoCount(), 1u);
    const std::vector<uint16_t> after = Heights();
    RunScript("editor.Undo()");
    EXPECT_EQ(Heights(), before);
    RunScript("editor.Redo()");
    EXPECT_EQ(Heights(), after);
    // A second push starts from the heights as they are.
    RunScript("editor.VertexPushHeight(-300)");
    EXPECT_EQ(Base(40, 40), before[40 + 40 * 81]);
    EXPECT_EQ(Queue().GetUndoCount(), 2u);
    RunScript("editor.Undo()");
    // One undo takes back the second push alone and leaves the first in place.
    EXPECT_EQ(Heights(), after);
}

TEST_F(VertexBrushes, TheRampIsPreviewedOnTheVisibleLayerAndWrittenOnRelease)
{
    // Ground rising along x: the ramp from x 4000 to 12000 on row 40 joins
    // the heights there with a plane, 2 W wide.
    ShapeGround([](int x, int y) { return 1000 + 50 * x + (y % 4) * 300; });
    const std::vector<uint16_t> before = Heights();
    const int W = 1000;
    EDIT::TerrainRampBrush* pBrush = Ramp(W);
    pBrush->BeginDrag(Point(4000, 8000));
    EXPECT_EQ(Heights(), before) << "nothing is drawn at the click";
    // This first target lies off to the side. The next Drag must wipe its preview, which the loop
    // below checks in column 30.
    pBrush->Drag(Point(6000, 12000));
    EXPECT_NE(Heights(), before);
    pBrush->Drag(Point(12000, 8000));
    // Row 40 has no ripple (40 % 4 is 0), so the end heights are 1000 + 50 * 20 = 2000 and 1000 +
    // 50 * 60 = 4000.
    const int z0 = 1000 + 50 * 20, z1 = 1000 + 50 * 60;
    EXPECT_EQ(pBrush->GetStart().z, z0);
    EXPECT_EQ(pBrush->GetEnd().z, z1);
    for (int y = 0; y < 81; ++y)
        for (int x = 0; x < 81; ++x) {
            ASSERT_EQ(Base(x, y), before[x + y * 81]) << "the logic layer waits for the release " << x << "," << y;
            if (y * 200 > 12000 - W && x == 30) {
                ASSERT_EQ(Visible(x, y), Base(x, y)) << "the first preview is gone " << y;
            }
        }
    // At sample 40 this gives 2000 + 4000 * 2000 / 8000 = 3000. The other rows had ripples of up
    // to 900, so matching it across the width proves that they were levelled.
    const auto plane = [&](int x) { return z0 + (x * 200 - 4000) * (z1 - z0) / 8000; };
    for (int x = 21; x < 60; ++x)
        for (int y = 37; y <= 43; ++y)
            ASSERT_NEAR(Visible(x, y), plane(x), 1) << x << "," << y;

    ZUB::RCPtr<EDIT::IEditOp> pOp;
    pBrush->EndDrag(Point(12000, 8000), pOp);
    ASSERT_TRUE(pOp);
    for (int y = 0; y < 81; ++y)
        for (int x = 0; x < 81; ++x) {
            // Strictly inside the ramp: rows 36..44 for a half width of 5 samples. The samples
            // between this area and the outside test below are left unchecked, apart from both
            // layers being equal.
            const bool bOnRamp = x > 20 && x < 60 && std::abs(y - 40) < W / 200;
            if (bOnRamp) {
                ASSERT_NEAR(Base(x, y), plane(x), 1) << x << "," << y;
            }
            if (x < 18 || x > 62 || std::abs(y - 40) > W / 200 + 2) {
                ASSERT_EQ(Base(x, y), before[x + y * 81]) << "outside the ramp " << x << "," << y;
            }
            ASSERT_EQ(Visible(x, y), Base(x, y)) << x << "," << y;
        }
    m_pEditor->GetUndoQueue()->Push(pOp);
    const std::vector<uint16_t> after = Heights();
    Queue().Undo();
    EXPECT_EQ(Heights(), before);
    Queue().Redo();
    EXPECT_EQ(Heights(), after);
}

TEST_F(VertexBrushes, APlainClickLaysNoRampEvenAfterAnotherDrag)
{
    ShapeGround([](int x, int) { return 1000 + 50 * x; });
    EDIT::TerrainRampBrush* pBrush = Ramp(800);
    // A real ramp comes first so that the brush holds an old start and end, which the clicks below
    // must not reuse.
    Stroke(pBrush, {Point(4000, 4000), Point(9000, 4000), Point(9000, 4000)});
    ASSERT_EQ(Queue().GetUndoCount(), 1u);
    const std::vector<uint16_t> before = Heights();
    struct Case {
        const char* szName;
        std::vector<Point> points;
    };
    // First: a release off the terrain after the drag that laid a ramp.
    const Case cases[] = {
        {"a release off the terrain", {Point(8000, 12000), Point(ZUB::kNoZ, ZUB::kNoZ)}},
        {"a click", {Point(8000, 12000), Point(8000, 12000)}},
        {"a jitter within one sample", {Point(8000, 12000), Point(8100, 12100), Point(8150, 12050)}},
    };
    // Each stroke must leave both the heights and the undo count of the first ramp as they were.
    for (const Case& c : cases) {
        Stroke(pBrush, c.points);
        EXPECT_EQ(Heights(), before) << c.szName;
        EXPECT_EQ(Queue().GetUndoCount(), 1u) << c.szName;
    }
    // Events without a begun drag are ignored.
    ZUB::RCPtr<EDIT::IEditOp> pOp;
    // The last stroke has ended its drag, so these two calls arrive with none in progress.
    pBrush->Drag(Point(2000, 2000));
    pBrush->EndDrag(Point(2000, 2000), pOp);
    EXPECT_FALSE(pOp);
    EXPECT_EQ(Heights(), before);
}

TEST_F(VertexBrushes, ARampKeepsTwiceItsHalfWidthFromTheBorder)
{
    // On flat ground the ramp has the height of the land, yet the release must still return an
    // operation.
    ShapeGround([](int, int) { return 2000; });
    const int W = 1000;
    EDIT::TerrainRampBrush* pBrush = Ramp(W);
    struct Case {
        Point from, to, start, end;
    };
    // The margin is 2 * 1000, so both coordinates are held within 2000 .. 14000. For example 15990
    // becomes 14000, 100 becomes 2000, and so do the negative values outside the terrain.
    const Case cases[] = {
        {Point(8000, 8000), Point(15990, 8000), Point(8000, 8000), Point(14000, 8000)},
        {Point(100, 100), Point(8000, 16000), Point(2000, 2000), Point(8000, 14000)},
        {Point(8000, -50), Point(-300, 8000), Point(8000, 2000), Point(2000, 8000)},
    };
    for (const Case& c : cases) {
        pBrush->BeginDrag(c.from);
        pBrush->Drag(c.to);
        EXPECT_EQ(pBrush->GetStart().x, c.start.x);
        EXPECT_EQ(pBrush->GetStart().y, c.start.y);
        EXPECT_EQ(pBrush->GetEnd().x, c.end.x);
        EXPECT_EQ(pBrush->GetEnd().y, c.end.y);
        ZUB::RCPtr<EDIT::IEditOp> pOp;
        pBrush->EndDrag(c.to, pOp);
        EXPECT_TRUE(pOp);
        // An end at 14000 plus the half width of 1000 reaches 15000; the limit allows one unit
        // more for the box's max.
        EXPECT_LE(pBrush->GetChangedBox().max.x, 16000 - W + 1);
        EXPECT_GE(pBrush->GetChangedBox().min.x, W);
    }
}

TEST_F(VertexBrushes, UndoOfARampRestoresPassability)
{
    auto* pSlope = dynamic_cast<ZOK::LuaInt*>(ZOK::FindLuaVar("const.MaxPassableTerrainSlope"));
    ASSERT_NE(pSlope, nullptr);
    pSlope->m_nValue = 30;
    // Called after each change of the slope constant, so that the terrain takes up the new limit.
    ZOK::Terrain::ResetPassLimits();
    // Puts the limit back in its destructor, which also runs when a failed assertion leaves the
    // test early.
    struct Restore {
        ZOK::LuaInt* p;
        ~Restore()
        {
            p->m_nValue = 0;
            ZOK::Terrain::ResetPassLimits();
        }
    } restore {pSlope};
    // A ramp up a cliff is steeper than the land may be.
    ShapeGround([](int x, int) { return x > 50 ? 9000 : 1000; });
    // ShapeGround writes the height grids directly, so passability is rebuilt here before it is
    // saved for the comparison.
    g_pGameSession->GetRealm()->ReapplySurfaces(m_pTerrain->GetBounds(), 0xFFFFFFFFu, INT32_MIN);
    const std::vector<uint16_t> before = Heights();
    const std::vector<bool> pass = Passability();
    EDIT::TerrainRampBrush* pBrush = Ramp(1000);
    // The ramp climbs from 1000 at x 8000 to 9000 at x 11000, a rise of 8000 over 3000 units.
    Stroke(pBrush, {Point(8000, 8000), Point(11000, 8000), Point(11000, 8000)});
    // Without this check the comparison after the undo could pass on a ramp that never changed
    // passability.
    ASSERT_NE(Passability(), pass) << "the ramp's slope blocks the land";
    Queue().Undo();
    EXPECT_EQ(Heights(), before);
    EXPECT_EQ(Passability(), pass);
}

} // namespace
