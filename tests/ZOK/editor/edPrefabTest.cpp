// Terrain prefabs: the selection's snapping, the grid text (exact bytes,
// round trip, short and refused texts), the working heights' border blend,
// exact and relief pastes on heights and types, turned pastes, undo, the
// object transform and the script functions.
#include "ZOK/editor/edPrefab.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "ZOK/editor/edEditOps.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geTerrainTextures.h"
#include "edTerrainBrushTestUtil.h"

namespace {

using ZUB::Box;
using ZUB::Point;

// Types 0 Grass, 1 Sand, 2 Rock, 3 RandomMap (the transparent type).
class PrefabTest : public EDITTest::TerrainBrushTest {
protected:
    void SetUp() override
    {
        TerrainBrushTest::SetUp();
        RunScript(R"(
            TerrainTextures = { terrains = {
                [0] = { name = "Grass" }, [1] = { name = "Sand" }, [2] = { name = "Rock" },
                [3] = { name = "RandomMap" },
            } }
        )");
        ZOK::LoadTerrainTextures();
        Choose(EDIT::g_ebtSelectPrefab);
        ASSERT_NE(Brush(), nullptr);
        ASSERT_NE(EDIT::GetEditorPrefab(m_pEditor), nullptr);
    }
    void TearDown() override
    {
        ZOK::ClearTerrainTextures();
        TerrainBrushTest::TearDown();
    }

    EDIT::SelectPrefabBrush* Brush()
    {
        return dynamic_cast<EDIT::SelectPrefabBrush*>(m_pEditor->GetBrush(EDIT::kSelectPrefabBrush).Get());
    }
    EDIT::Prefab& Prefab() { return *EDIT::GetEditorPrefab(m_pEditor); }
    ZOK::Realm* Realm() { return EDIT::CurrentEditRealm(); }
    int Cells() const { return m_pTerrain->GetCellsX(); }
    uint8_t& Type(int x, int y) { return m_pTerrain->GetLoadedTypes()[x + y * Cells()]; }
    uint8_t Shown(int x, int y) { return m_pTerrain->GetTypes()[x + y * Cells()]; }
    std::vector<uint8_t> Types()
    {
        const size_t n = static_cast<size_t>(Cells()) * m_pTerrain->GetCellsY();
        std::vector<uint8_t> out(m_pTerrain->GetLoadedTypes(), m_pTerrain->GetLoadedTypes() + n);
        out.insert(out.end(), m_pTerrain->GetTypes(), m_pTerrain->GetTypes() + n);
        return out;
    }
    void SetType(int x, int y, uint8_t n)
    {
        Type(x, y) = n;
        m_pTerrain->GetTypes()[x + y * Cells()] = n;
    }
    // Loads a prefab of w x h samples from a function of (i, j) for the
    // heights (both layers) and one for the types.
    template <class H, class T>
    void LoadPrefab(int w, int h, H height, T type)
    {
        std::vector<uint16_t> heights(static_cast<size_t>(w) * h);
        std::vector<uint8_t> types(heights.size());
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) {
                heights[i + j * w] = static_cast<uint16_t>(height(i, j));
                types[i + j * w] = static_cast<uint8_t>(type(i, j));
            }
        const std::string text = EDIT::EncodePrefabGrid(EDIT::HeightsToBytes(heights));
        ASSERT_TRUE(Prefab().Load(text.c_str(), w, h, text.c_str(), EDIT::EncodePrefabGrid(types).c_str(), w, h));
    }
};

TEST_F(PrefabTest, ASelectionSnapsToWholeSamplesAndCapturesThem)
{
    ShapeGround([](int x, int y) { return 100 * x + y; });
    Type(2, 1) = 2;
    Brush()->SetSelection(Point(1050, 649), Point(150, 150));
    EXPECT_EQ(Brush()->GetRawBox(), Box(Point(150, 150), Point(1050, 649)));
    EXPECT_EQ(Brush()->GetSnappedBox(), Box(Point(0, 0), Point(1200, 800)));
    EDIT::PrefabGrids grids;
    ASSERT_TRUE(EDIT::CapturePrefabGrids(*m_pTerrain, Brush()->GetSnappedBox(), grids));
    EXPECT_EQ(grids.w, 6);
    EXPECT_EQ(grids.h, 4);
    EXPECT_EQ(grids.typeW, 6);
    EXPECT_EQ(grids.typeH, 4);
    EXPECT_EQ(grids.center, Point(600, 400));
    const auto logic = EDIT::BytesToHeights(EDIT::DecodePrefabGrid(grids.logic.c_str(), 48));
    ASSERT_EQ(logic.size(), 24u);
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(logic[i + j * 6], 100 * i + j);
    const auto types = EDIT::DecodePrefabGrid(grids.types.c_str(), 24);
    EXPECT_EQ(types[2 + 1 * 6], 2);
    EXPECT_EQ(types[0], 0);
    // Capturing leaves the prefab alone.
    EXPECT_TRUE(Prefab().IsEmpty());
}

TEST_F(PrefabTest, GridTextIsLittleEndianBase64WithABreakEvery76Characters)
{
    EXPECT_EQ(EDIT::EncodePrefabGrid(EDIT::HeightsToBytes({0x1234, 0x00FF})), "NBL/AA==");
    // 57 bytes make exactly 76 characters, then the break.
    const std::vector<uint8_t> bytes(60, 0xFF);
    const std::string text = EDIT::EncodePrefabGrid(bytes);
    EXPECT_EQ(text.substr(76, 2), "\\\n");
    EXPECT_EQ(text.size(), 80u + 2u);
    // The decoder skips the break and any other foreign character.
    EXPECT_EQ(EDIT::DecodePrefabGrid(("!" + text + "#").c_str(), 60), bytes);
}

TEST_F(PrefabTest, CapturedTextsRoundTripByteForByte)
{
    ShapeGround([](int x, int y) { return (x * 977 + y * 131) % 65000; });
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            Type(x, y) = static_cast<uint8_t>((x + y) % 3);
    Brush()->SetSelection(Point(400, 600), Point(7000, 6500));
    EDIT::PrefabGrids grids;
    ASSERT_TRUE(EDIT::CapturePrefabGrids(*m_pTerrain, Brush()->GetSnappedBox(), grids));
    ASSERT_TRUE(Prefab().Load(grids.logic.c_str(), grids.w, grids.h, grids.visible.c_str(), grids.types.c_str(),
                              grids.typeW, grids.typeH));
    EXPECT_EQ(EDIT::EncodePrefabGrid(EDIT::HeightsToBytes(Prefab().GetLoadedLogic())), grids.logic);
    EXPECT_EQ(EDIT::EncodePrefabGrid(EDIT::HeightsToBytes(Prefab().GetLoadedVisible())), grids.visible);
    EXPECT_EQ(EDIT::EncodePrefabGrid(Prefab().GetTypes()), grids.types);
}

TEST_F(PrefabTest, AShortTextLeavesTheRestOfTheGridZero)
{
    // "AQACAA" holds the heights 1 and 2 of a 2 x 2 grid.
    ASSERT_TRUE(Prefab().Load("AQACAA", 2, 2, "", "Aw", 2, 2));
    EXPECT_EQ(Prefab().GetLoadedLogic(), (std::vector<uint16_t> {1, 2, 0, 0}));
    EXPECT_EQ(Prefab().GetLoadedVisible(), (std::vector<uint16_t> {0, 0, 0, 0}));
    EXPECT_EQ(Prefab().GetTypes(), (std::vector<uint8_t> {3, 0, 0, 0}));
    EXPECT_EQ(Prefab().GetBaseHeight(), 0);
}

TEST_F(PrefabTest, BadSizesAreRefusedWithAMessageAndLeaveThePrefabEmpty)
{
    struct Case {
        int w, h, tw, th;
        const char* szLogic;
    } const cases[] = {
        {0, 4, 4, 4, "AAAA"},       {4, -1, 4, 4, "AAAA"},    {5000, 2, 5000, 2, "AAAA"},
        {4, 4, 3, 4, "AAAA"},       {4, 4, 4, 3, "AAAA"},     {4, 4, 4, 100000, "AAAA"},
        {4, 4, 4, 4, nullptr},
    };
    for (const Case& c : cases) {
        LoadPrefab(2, 2, [](int, int) { return 5; }, [](int, int) { return 0; });
        std::string why;
        EXPECT_FALSE(Prefab().Load(c.szLogic, c.w, c.h, "AAAA", "AAAA", c.tw, c.th, &why)) << c.w << "x" << c.h;
        EXPECT_FALSE(why.empty());
        EXPECT_TRUE(Prefab().IsEmpty());
        EXPECT_TRUE(Prefab().GetLoadedLogic().empty());
    }
    EXPECT_EQ(LogCount("Prefab refused"), 7);
}

TEST_F(PrefabTest, ANarrowPrefabKeepsItsHeightsAndAWideOneBlendsItsBorders)
{
    LoadPrefab(29, 40, [](int, int) { return 1000; }, [](int, int) { return 0; });
    Prefab().SetPosition(Point(8000, 8000, 500));
    Prefab().SetPosition(Point(8000, 8000, 800));
    EXPECT_EQ(Prefab().GetVerticalOffset(), 800) << "loading set the height of the realm's middle, 0";
    EXPECT_EQ(Prefab().GetLogic(), Prefab().GetLoadedLogic());

    // 36 x 36 with a base of 0 at one sample: the borders fall to 0.
    LoadPrefab(36, 36, [](int i, int j) { return i == 18 && j == 18 ? 0 : 1000; }, [](int, int) { return 0; });
    Prefab().SetPosition(Point(8000, 8000, 100));
    Prefab().SetPosition(Point(8000, 8000, 300));
    const auto& v = Prefab().GetLogic();
    const auto at = [&v](int i, int j) { return static_cast<int>(v[i + j * 36]); };
    EXPECT_EQ(at(0, 0), 0);
    EXPECT_EQ(at(35, 35), 0);
    EXPECT_EQ(at(17, 10), 1300);
    EXPECT_EQ(at(18, 18), 300);
    // Offset 300 from the first move; depth 6: row 3 of the top band is
    // (1300 - 0) x sin(pi/4), truncated.
    EXPECT_EQ(at(17, 3), 919);
    EXPECT_EQ(at(17, 6), 1300);
    EXPECT_EQ(at(17, 35 - 3), 919);
    EXPECT_EQ(at(3, 17), 919);
}

TEST_F(PrefabTest, AReliefAtAngle0Scale1LandsItsLowestPointOnTheGround)
{
    ShapeGround([](int, int) { return 2000; });
    LoadPrefab(4, 3, [](int i, int j) { return 500 + 10 * i + j; }, [](int, int) { return 1; });
    const Box box = Prefab().Apply(Realm(), Point(4000, 3000), false, m_pEditor->GetUndoQueue());
    EXPECT_FALSE(box.IsEmpty());
    // The prefab's corner lands at sample (20 - 2, 15 - 1).
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(Base(18 + i, 14 + j), 2000 + 10 * i + j) << i << "," << j;
            EXPECT_EQ(Visible(18 + i, 14 + j), 2000 + 10 * i + j);
        }
    EXPECT_EQ(Base(17, 14), 2000);
    EXPECT_EQ(Base(22, 14), 2000);
    EXPECT_EQ(Base(18, 17), 2000);
    EXPECT_EQ(Type(18, 14), 1);
    EXPECT_EQ(Shown(21, 16), 1);
    EXPECT_EQ(Type(22, 14), 0);
}

TEST_F(PrefabTest, AReliefIsClampedNotWrappedAtTheTopOfTheRange)
{
    ShapeGround([](int, int) { return 60000; });
    LoadPrefab(2, 2, [](int i, int) { return i == 0 ? 0 : 20000; }, [](int, int) { return 0; });
    Prefab().Apply(Realm(), Point(4000, 4000), false, nullptr);
    EXPECT_EQ(Base(20, 19), 64999);
    EXPECT_EQ(Base(19, 19), 60000);
}

TEST_F(PrefabTest, AReliefTurnedBy90DegreesSwapsItsSides)
{
    // The base is 100: only the sample (3, 0) rises above the ground.
    LoadPrefab(4, 2, [](int i, int j) { return i == 3 && j == 0 ? 600 : 100; }, [](int, int) { return 0; });
    Prefab().SetAngle(90.0f);
    Prefab().Apply(Realm(), Point(4000, 4000), false, nullptr);
    // Counter-clockwise: the prefab's x side now runs along +y and its
    // y side along -x; the 2 x 4 box is centred on sample (20, 20).
    std::vector<std::pair<int, int>> raised;
    for (int y = 0; y < 81; ++y)
        for (int x = 0; x < 81; ++x)
            if (Base(x, y) != 0)
                raised.push_back({x, y});
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(raised[0], std::make_pair(21, 21));
    EXPECT_EQ(Base(21, 21), 500);
}

TEST_F(PrefabTest, AnExactPasteSkipsRandomMapCellsAndCopiesTypes)
{
    ShapeGround([](int x, int) { return 300 + x; });
    // Column 0 of the prefab is transparent.
    LoadPrefab(3, 3, [](int i, int j) { return 5000 + 10 * i + j; }, [](int i, int) { return i == 0 ? 3 : 2; });
    const Box box = Prefab().Apply(Realm(), Point(2000, 2000), true, m_pEditor->GetUndoQueue());
    EXPECT_EQ(box, Box(Point(1800, 1800), Point(2400, 2400)));
    EXPECT_EQ(Prefab().GetPosition(), Point(2000, 2000));
    for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(Base(9, 9 + j), 300 + 9) << "transparent";
        EXPECT_EQ(Type(9, 9 + j), 0);
        for (int i = 1; i < 3; ++i) {
            EXPECT_EQ(Base(9 + i, 9 + j), 5000 + 10 * i + j);
            EXPECT_EQ(Visible(9 + i, 9 + j), 5000 + 10 * i + j);
            EXPECT_EQ(Type(9 + i, 9 + j), 2);
            EXPECT_EQ(Shown(9 + i, 9 + j), 2);
        }
    }
}

TEST_F(PrefabTest, OneUndoRestoresHeightsWaterAndTypesTogether)
{
    ShapeGround([](int x, int y) { return 100 + x + y; });
    Water(5, 5) = 50;
    SetType(20, 20, 1);
    const auto heights = Heights();
    const auto water = WaterGrid();
    const auto types = Types();
    LoadPrefab(6, 6, [](int i, int j) { return 3000 + i * j; }, [](int, int) { return 2; });
    const size_t nBefore = Queue().GetUndoCount();
    for (bool bExact : {true, false}) {
        Prefab().Apply(Realm(), Point(4000, 4000), bExact, m_pEditor->GetUndoQueue());
        ASSERT_EQ(Queue().GetUndoCount(), nBefore + 1);
        const auto pasted = Heights();
        const auto pastedTypes = Types();
        EXPECT_NE(pasted, heights);
        EXPECT_NE(pastedTypes, types);
        Queue().Undo();
        EXPECT_EQ(Heights(), heights);
        EXPECT_EQ(WaterGrid(), water);
        EXPECT_EQ(Types(), types);
        Queue().Redo();
        EXPECT_EQ(Heights(), pasted);
        EXPECT_EQ(Types(), pastedTypes);
        Queue().Undo();
        EXPECT_EQ(Heights(), heights);
        EXPECT_EQ(Types(), types);
    }
}

TEST_F(PrefabTest, AnEmptyPrefabPastesNothing)
{
    const auto heights = Heights();
    EXPECT_TRUE(Prefab().Apply(Realm(), Point(4000, 4000), true, m_pEditor->GetUndoQueue()).IsEmpty());
    EXPECT_EQ(Heights(), heights);
    EXPECT_EQ(Queue().GetUndoCount(), 0u);
    EXPECT_FALSE(Prefab().ContainsPoint(Point(0, 0), false));
}

TEST_F(PrefabTest, ContainsPointCornersAndObjectTransformFollowOneTurningSense)
{
    LoadPrefab(4, 2, [](int, int) { return 0; }, [](int i, int) { return i == 3 ? 3 : 0; });
    Prefab().SetPosition(Point(8000, 8000));
    // Exact: half sizes 400 x 200; the cell of type 3 is not part of it.
    EXPECT_TRUE(Prefab().ContainsPoint(Point(7600, 7800), true));
    EXPECT_FALSE(Prefab().ContainsPoint(Point(8400, 8000), true));
    EXPECT_FALSE(Prefab().ContainsPoint(Point(8300, 8000), true)) << "transparent cell";
    EXPECT_TRUE(Prefab().ContainsPoint(Point(8300, 8000), false));
    Prefab().SetAngle(90.0f);
    EXPECT_TRUE(Prefab().ContainsPoint(Point(8000, 8350), false));
    EXPECT_FALSE(Prefab().ContainsPoint(Point(8350, 8000), false));
    Point corners[4];
    Prefab().CalcRotatedRectCorners(corners);
    EXPECT_EQ(corners[0], Point(8200, 7600));
    EXPECT_EQ(corners[2], Point(7800, 8400));
    // An object 400 east of the capture centre ends up 400 north, turned.
    float fAngle = 10.0f, fScale = 100.0f;
    Point axis(0, 0, 4096), pos(1400, 1000);
    Prefab().SetScale(1.5f);
    Prefab().ApplyTransform(m_pTerrain, Point(1000, 1000), fAngle, axis, fScale, pos);
    EXPECT_EQ(pos.x, 8000);
    EXPECT_EQ(pos.y, 8600);
    EXPECT_EQ(pos.z, 0);
    EXPECT_NEAR(fAngle, 100.0f, 1.0f);
    EXPECT_EQ(axis, Point(0, 0, 4096));
    EXPECT_EQ(fScale, 150.0f);
}

// The exact test finds a point's own type cell, by its x and by its y: a
// prefab whose one transparent cell sits off both middle lines.
TEST_F(PrefabTest, TheExactTestFindsEachPointsOwnCell)
{
    LoadPrefab(3, 3, [](int, int) { return 0; }, [](int i, int j) { return i == 2 && j == 0 ? 3 : 0; });
    Prefab().SetPosition(Point(8000, 8000));
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            // A point inside cell (i, j), off its centre.
            const Point p(8000 - 300 + 200 * i + 30, 8000 - 300 + 200 * j + 170);
            EXPECT_EQ(Prefab().ContainsPoint(p, true), !(i == 2 && j == 0)) << i << "," << j;
        }
}

// An object keeps its height above the relief it stood on: the relief under
// it is sampled from the prefab's heights at its offset from the capture
// centre, in x and in y.
TEST_F(PrefabTest, AnObjectKeepsItsHeightAboveTheReliefUnderIt)
{
    ShapeGround([](int, int) { return 700; });
    // The relief rises 1000 per sample northwards and 100 per sample
    // eastwards.
    LoadPrefab(4, 4, [](int i, int j) { return 1000 * j + 100 * i; }, [](int, int) { return 0; });
    Prefab().SetPosition(Point(8000, 8000));
    const struct {
        Point m_Offset;
        int32_t m_nRelief;
    } cases[] = {
        {Point(0, 0), 2200},      // sample (2, 2)
        {Point(0, -300), 700},    // half-way between rows 0 and 1
        {Point(0, 150), 2950},    // three quarters of the way to row 3
        {Point(-200, 100), 2600}, // column 1, half-way to row 3
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_Offset.x * 10000 + c.m_Offset.y);
        float fAngle = 0.0f, fScale = 100.0f;
        Point axis(0, 0, 4096);
        Point pos(1000 + c.m_Offset.x, 1000 + c.m_Offset.y, c.m_nRelief + 500);
        Prefab().ApplyTransform(m_pTerrain, Point(1000, 1000), fAngle, axis, fScale, pos);
        EXPECT_EQ(pos.x, 8000 + c.m_Offset.x);
        EXPECT_EQ(pos.y, 8000 + c.m_Offset.y);
        EXPECT_EQ(pos.z, m_pTerrain->GetHeightAt(pos) + 500);
    }
}

// A script's transform arguments may be anything: points far apart differ
// by the wrapped difference, as point arithmetic gives it, and an angle or
// scale beyond the 32-bit range still gives a turn and a number.
TEST_F(PrefabTest, ATransformOfAnyValuesGivesAPlaceATurnAndAScale)
{
    LoadPrefab(4, 2, [](int, int) { return 0; }, [](int, int) { return 0; });
    Prefab().SetPosition(Point(8000, 8000));
    const struct {
        Point m_Origin;
        float m_fAngle;
        float m_fScale;
        Point m_Pos;
        Point m_Expected;
    } cases[] = {
        {Point(INT_MIN + 5, 0), 0.0f, 100.0f, Point(INT_MAX, 0), Point(7994, 8000)},
        {Point(INT_MAX, INT_MAX), 0.0f, 100.0f, Point(INT_MIN, INT_MIN + 10), Point(8001, 8011)},
        {Point(0, 0), 2147483647.0f, 2147483647.0f, Point(10, 20), Point(8010, 8020)},
        {Point(0, 0, INT_MAX), -2147483648.0f, -1e30f, Point(0, 0, INT_MIN), Point(8000, 8000)},
    };
    for (const auto& c : cases) {
        float fAngle = c.m_fAngle, fScale = c.m_fScale;
        Point axis(0, 0, 4096), pos = c.m_Pos;
        Prefab().ApplyTransform(m_pTerrain, c.m_Origin, fAngle, axis, fScale, pos);
        EXPECT_EQ(pos.x, c.m_Expected.x) << c.m_Pos.x;
        EXPECT_EQ(pos.y, c.m_Expected.y) << c.m_Pos.x;
        EXPECT_LE(std::fabs(fAngle), 360.0f);
        EXPECT_FALSE(std::isnan(fScale));
    }
}

TEST_F(PrefabTest, CopyTypeWritesTheTurnedCellsWithinTheRadius)
{
    LoadPrefab(4, 4, [](int, int) { return 0; }, [](int i, int j) { return i == 3 && j == 2 ? 2 : 1; });
    Prefab().CopyType(Realm(), Point(4000, 4000), Point(0, 0), 200, 0.0f);
    // Cell (20 + dx, 20 + dy) reads prefab cell (2 + dx, 2 + dy).
    EXPECT_EQ(Type(21, 20), 2);
    EXPECT_EQ(Shown(21, 20), 2);
    EXPECT_EQ(Type(20, 20), 1);
    EXPECT_EQ(Type(21, 21), 0) << "outside the radius";
    EXPECT_EQ(Queue().GetUndoCount(), 0u);
}

TEST_F(PrefabTest, CopyTypeWithAHugeRadiusCoversTheMapOnly)
{
    LoadPrefab(4, 4, [](int, int) { return 0; }, [](int, int) { return 3; });
    ZOK::RegisterEngineLua();
    // Radii far beyond the map end at once and paint what the largest
    // radius paints; the prefab's one cell here lands on the centre only.
    RunScript("editor.PrefabCopyType(point(4000, 4000), point(0, 0), 2000000000, 0)");
    EXPECT_EQ(Type(18, 20), 3);
    EXPECT_EQ(Type(21, 20), 3);
    EXPECT_EQ(Type(22, 20), 0) << "beyond the prefab";
    Prefab().CopyType(Realm(), Point(-2000000000, 2000000000), Point(0, 0), INT_MAX, 0.0f);
    Prefab().CopyType(Realm(), Point(2000000000, -2000000000), Point(0, 0), INT_MAX, 90.0f);
    EXPECT_EQ(Queue().GetUndoCount(), 0u);
}

TEST_F(PrefabTest, TheScriptFunctionsCaptureLoadAndPasteWithOneUndo)
{
    ShapeGround([](int x, int y) { return 1000 + 10 * x + y; });
    const auto heights = Heights();
    ZOK::RegisterEngineLua();
    RunScript(R"(
        assert(editor.IsPrefabActive() == false)
        assert(editor.IsPrefabSelectionEmpty() == true)
        assert(select('#', editor.GetPrefabGrids()) == 0)
        editor.SetPrefabSelection(point(150, 150), point(1050, 649))
        assert(editor.IsPrefabSelectionEmpty() == false)
        local logic, size, visible, types, tsize, world, center = editor.GetPrefabGrids()
        assert(size:x() == 6 and size:y() == 4 and not size:IsValidZ(), tostring(size))
        assert(tsize:x() == 6 and tsize:y() == 4)
        assert(world:x() == 1200 and world:y() == 800)
        assert(center:x() == 600 and center:y() == 400)
        editor.SetPrefabGrids(logic, size, visible, types, tsize)
        assert(editor.IsPrefabActive() == true)
        local box = editor.ApplyPrefabGrids(point(4000, 4000), true)
        assert(box:minx() == 3400 and box:miny() == 3600, tostring(box))
        assert(editor.PrefabContainsPoint(point(4000, 4000), true) == true)
        assert(editor.PrefabContainsPoint(point(9000, 4000), true) == false)
        local pos = editor.GetPrefabPos()
        assert(pos:x() == 4000 and pos:y() == 4000)
        local a, axis, s, p = editor.PrefabApplyTransform(point(600, 400), 0, point(0, 0, 4096), 100, point(800, 400))
        assert(a == 0 and s == 100 and p:x() == 4200 and p:y() == 4000, tostring(p))
        editor.PrefabCopyType(point(4000, 4000), point(0, 0), 0, 0)
        editor.ClearPrefab()
        assert(editor.IsPrefabActive() == false)
        assert(editor.SetPrefabGrids(logic, point(-1, 4), visible, types, tsize) == nil)
        assert(editor.IsPrefabActive() == false)
    )");
    // The exact paste put the captured samples (0..5, 0..3) at (17.., 18..).
    EXPECT_EQ(Base(17, 18), 1000);
    EXPECT_EQ(Base(22, 21), 1000 + 50 + 3);
    Queue().Undo();
    EXPECT_EQ(Heights(), heights);
}

} // namespace

namespace {

// While a prefab is loaded the gizmos move, turn and scale it instead of
// the selection; with none loaded they are left to the objects.
TEST_F(PrefabTest, TheGizmosMoveTurnAndScaleALoadedPrefab)
{
    ZOK::RegisterEngineLua();
    const auto angle = [this] { return Prefab().GetAngle(); };
    // Nothing loaded: the script functions leave the (empty) prefab alone.
    Choose(EDIT::g_ebtGizmoRotate);
    RunScript("editor.GizmoRotateObjects(point(0, 0, 4096), 45)");
    EXPECT_EQ(angle(), 0.0f);

    LoadPrefab(4, 4, [](int, int) { return 0; }, [](int, int) { return 0; });
    ASSERT_EQ(Prefab().GetPosition(), Point(8000, 8000, 0));
    Choose(EDIT::g_ebtGizmoMove);
    RunScript("editor.GizmoMoveObjects(point(300, -200, 0))");
    EXPECT_EQ(Prefab().GetPosition(), Point(8300, 7800, 0));
    RunScript("editor.GizmoMoveObjects(point(0, 0, 500))");
    EXPECT_EQ(Prefab().GetPosition(), Point(8300, 7800, 500));
    EXPECT_EQ(Prefab().GetVerticalOffset(), 500);

    Choose(EDIT::g_ebtGizmoRotate);
    RunScript("editor.GizmoRotateObjects(point(0, 0, 4096), 45)");
    EXPECT_NEAR(angle(), 45.0f, 0.01f);
    RunScript("editor.GizmoRotateObjects(point(0, 0, 4096), 45)");
    EXPECT_NEAR(angle(), 90.0f, 0.01f);
    // A turn about a level axis does not turn the prefab.
    RunScript("editor.GizmoRotateObjects(point(4096, 0, 0), 30)");
    EXPECT_NEAR(angle(), 90.0f, 0.01f);

    Choose(EDIT::g_ebtGizmoScale);
    RunScript("editor.GizmoScaleObjects(150)");
    EXPECT_NEAR(Prefab().GetScale(), 1.5f, 1e-5f);
    RunScript("editor.GizmoScaleObjects(50)");
    EXPECT_NEAR(Prefab().GetScale(), 0.75f, 1e-5f);
    RunScript("assert(editor.IsPrefabActive())");
}

} // namespace

namespace {

TEST_F(PrefabTest, TheMinimapOutlineShowsOnlyWhileThePrefabHoldsData)
{
    Point corners[4];
    EXPECT_FALSE(EDIT::GetPrefabOutline(corners));
    LoadPrefab(4, 2, [](int, int) { return 0; }, [](int, int) { return 0; });
    Prefab().SetPosition(Point(8000, 8000));
    Prefab().SetScale(2.0f);
    ASSERT_TRUE(EDIT::GetPrefabOutline(corners));
    EXPECT_EQ(corners[0], Point(7200, 7600));
    EXPECT_EQ(corners[1], Point(8800, 7600));
    EXPECT_EQ(corners[2], Point(8800, 8400));
    EXPECT_EQ(corners[3], Point(7200, 8400));
    Prefab().Clear();
    EXPECT_FALSE(EDIT::GetPrefabOutline(corners));
}

} // namespace

namespace {

// The type lookup answers 0 for an unknown name: without a "RandomMap"
// type, cells of type 0 are pasted like any other.
TEST_F(PrefabTest, WithoutARandomMapTypeNoCellIsTransparent)
{
    ZOK::ClearTerrainTextures();
    RunScript(R"(TerrainTextures = { terrains = { [0] = { name = "Grass" }, [1] = { name = "Sand" } } })");
    ZOK::LoadTerrainTextures();
    LoadPrefab(2, 2, [](int, int) { return 700; }, [](int, int) { return 0; });
    EXPECT_EQ(Prefab().GetTransparentType(), -1);
    SetType(20, 20, 1);
    Prefab().Apply(Realm(), Point(4200, 4200), true, nullptr);
    EXPECT_EQ(Base(20, 20), 700);
    EXPECT_EQ(Base(21, 21), 700);
    EXPECT_EQ(Type(20, 20), 0);
    EXPECT_TRUE(Prefab().ContainsPoint(Point(4200, 4200), true));
}

} // namespace
