// The placement brushes: the scatter's grid candidates and jitter, the
// realm's margin, undo of a scatter over objects, the single-object brush's
// cursor objects and group files, the enrich table and the script
// functions.
#include "ZOK/editor/edPlaceBrush.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "ZOK/lua/luaBase.h"
#include "ZOK/lua/luaClasses.h"
#include "ZOK/objects/geEntity.h"
#include "ZOK/objects/geObjectClass.h"
#include "ZUB/core/crAngle.h"
#include "ZUB/core/crBox.h"
#include "ZOK/objects/geObject.h"
#include "edEditorTestUtil.h"
#include "edHeldKeysTestUtil.h"

namespace {

using EDIT::PlaceObjectsBrush;
using ZOK::GameObject;
using ZUB::Point;

// The jitter of a cell worked out by hand: the table, the cell hash, the
// random word and the diagonal offset.
int32_t JitterOf(uint32_t nSeed, int32_t nSpacing, int32_t i, int32_t j)
{
    // The table is a chain in which each word comes from the one before it, so the seed alone
    // fixes all 100 words. The arithmetic is unsigned and relies on wrapping at 32 bits.
    uint32_t t[100];
    t[0] = nSeed;
    // The shift is done on the signed value and copies the top bit downwards: 0x80000000 gives
    // 0xFFFFFFFE, where an unsigned shift would give 2. Dropping the cast would change the table.
    for (uint32_t k = 1; k < 100; ++k)
        t[k] = 1812433253u * (t[k - 1] ^ static_cast<uint32_t>(static_cast<int32_t>(t[k - 1]) >> 30)) + k;
    // The two indices swap places in the hash when i is odd. For seed 12345, i 2 and j 3 it is
    // ((12641280 ^ 2) * 4) ^ 3 = 50565131.
    const uint32_t h = i % 2 == 0 ? (((nSeed << 10) ^ uint32_t(i)) * 4) ^ uint32_t(j)
                                  : (((nSeed << 10) ^ uint32_t(j)) * 4) ^ uint32_t(i);
    // The product has to stay 32 bits wide, so that it wraps before the remainder is taken. The
    // hash 50565131 times 32 is 1618084192, which picks word 92.
    const uint32_t v = t[(h * 32) % 100];
    const int32_t nHalf = nSpacing / 2;
    // The result runs from -nHalf to nHalf - 1, so -1000 to 999 for a spacing of 2000. The spacing
    // must be at least 2, or the remainder would be taken by zero.
    return -nHalf + static_cast<int32_t>(v % static_cast<uint32_t>(2 * nHalf));
}

TEST(BrushMask, AStepClearsOnlyWhatThePreviousStepMarked)
{
    EDIT::BrushMask mask;
    mask.Allocate(10000, 10000);
    mask.PaintStroke(Point(2000, 2000, 0), Point(2000, 2000, 0), 300);
    EXPECT_TRUE(mask.IsMarked(Point(2000, 2000, 0)));
    EXPECT_TRUE(mask.IsMarked(Point(2300, 2000, 0)));
    EXPECT_FALSE(mask.IsMarked(Point(2400, 2000, 0)));
    // ZeroLastStroke goes before the next PaintStroke. It clears what the latest stroke marked, so
    // the cells around (2000, 2000) would stay set if the second stroke were painted first.
    mask.ZeroLastStroke();
    mask.PaintStroke(Point(6000, 6000, 0), Point(7000, 6000, 0), 200);
    EXPECT_FALSE(mask.IsMarked(Point(2000, 2000, 0))) << "the previous step's cells are cleared";
    EXPECT_TRUE(mask.IsMarked(Point(6500, 6200, 0)));
    mask.ZeroLastStroke();
    // The whole grid is scanned, because a cell left over anywhere would count as painted in the
    // next step.
    for (int32_t y = 0; y < mask.GetHeight(); ++y)
        for (int32_t x = 0; x < mask.GetWidth(); ++x)
            ASSERT_EQ(mask.At(x, y), 0.0f) << x << ", " << y;
    EXPECT_EQ(mask.At(-1, 0), 0.0f);
    EXPECT_EQ(mask.At(100, 5), 0.0f) << "outside the grid reads 0";
}

TEST(BrushMask, AStrokeMarksExactlyTheCellsWhoseCornerIsWithinTheRadius)
{
    struct Case {
        Point a, b;
        int32_t r;
    };
    // A single point, two slanted strokes in opposite directions, and one that starts outside the
    // grid with radius 0.
    const Case cases[] = {
        {Point(2000, 2000, 0), Point(2000, 2000, 0), 300},
        {Point(1000, 1500, 0), Point(6300, 4100, 0), 450},
        {Point(7000, 200, 0), Point(300, 9000, 0), 1000},
        {Point(-500, 50, 0), Point(9950, 9990, 0), 0},
    };
    for (const Case& c : cases) {
        EDIT::BrushMask mask;
        mask.Allocate(10000, 10000);
        mask.PaintStroke(c.a, c.b, c.r);
        for (int32_t y = 0; y < mask.GetHeight(); ++y)
            for (int32_t x = 0; x < mask.GetWidth(); ++x) {
                const int64_t d2 = ZUB::DistSegmentToPointSq2D(c.a, c.b, Point(x * 100, y * 100, 0));
                // The root is truncated, so with radius 450 a squared distance of up to 203400
                // still counts as inside, although 450 squared is 202500. With radius 0 a cell is
                // marked when the squared distance comes out as 0.
                const bool bIn = static_cast<int64_t>(ZUB::ISqrt64(static_cast<uint64_t>(d2))) <= c.r;
                ASSERT_EQ(mask.At(x, y), bIn ? 1.0f : 0.0f) << x << ", " << y << " r " << c.r;
            }
    }
}

// Fixture for the brushes that place objects. It starts on the scatter brush with a known seed,
// class, size and spacing, and tests that need other settings change the state variables
// afterwards.
class PlaceBrush : public EDITTest::EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        // The fixed seed makes the scatter repeatable, so that JitterOf can work out the same
        // positions independently.
        PlaceObjectsBrush::SetFixedSeed(12345);
        EDIT::g_StateObjClassList.m_sValue = "Tree";
        EDIT::g_StateBrushSize.m_nValue = 3000;
        // The density value is the distance between grid points in units, so a smaller number
        // places more objects.
        EDIT::g_StateBrushObjectsDensity.m_nValue = 2000;
        Use(EDIT::g_ebtPlaceObjects);
    }
    void TearDown() override
    {
        // The seed is shared by all brushes of the class and outlives the fixture, so it is set
        // back to 0 here.
        PlaceObjectsBrush::SetFixedSeed(0);
        EditorTest::TearDown();
    }
    // Switches brushes the way the editor's state does: the type variable is written first, then
    // Reload makes the editor act on it.
    void Use(const ZOK::LuaInt& id)
    {
        EDIT::g_StateBrushType.m_nValue = id.m_nValue;
        m_pEditor->Reload(false);
    }
    // Gives null when the brush in that slot is of another class.
    PlaceObjectsBrush* Scatter()
    {
        return dynamic_cast<PlaceObjectsBrush*>(m_pEditor->GetBrush(EDIT::kPlaceObjectsBrush).Get());
    }
    // The first point starts the drag, the last one ends it and those between are drag steps, so
    // two points make a plain click. The list must not be empty.
    void Stroke(EDIT::IEditBrush* pBrush, const std::vector<Point>& points)
    {
        pBrush->BeginDrag(points.front());
        for (size_t i = 1; i + 1 < points.size(); ++i)
            pBrush->Drag(points[i]);
        ZUB::RCPtr<EDIT::IEditOp> pOp;
        pBrush->EndDrag(points.back(), pOp);
        ASSERT_TRUE(pOp);
        // EndDrag hands the operation back without queueing it. Pushing it here is what lets the
        // tests call editor.Undo() afterwards.
        m_pEditor->GetUndoQueue()->Push(pOp);
    }
    static bool Visible(GameObject* p) { return (p->GetEnumFlags() & ZOK::efVisible) != 0; }
};

TEST_F(PlaceBrush, Spacing2000OverRadius3000PlacesTheJitteredGridOnce)
{
    const Point c(8000, 8000, ZUB::kNoZ);
    // Painting the same place again in the drag finds the same points.
    Stroke(Scatter(), {c, c, c});
    // Every cell of the stroke's box whose jittered point lies on a marked
    // 100-unit cell (its corner within 3000 of the centre).
    std::set<std::pair<int32_t, int32_t>> expected;
    // The box spans 8000 - 3000 to 8000 + 3000, and the integer divisions give cells 2 to 5 each
    // way, 16 candidates before the distance test.
    for (int32_t j = 5000 / 2000; j <= 11000 / 2000; ++j)
        for (int32_t i = 5000 / 2000; i <= 11000 / 2000; ++i) {
            const int32_t o = JitterOf(12345, 2000, i, j);
            const int32_t x = 2000 * i + o, y = 2000 * j + o;
            // The distance is measured from the corner of the 100-unit cell and not from the point
            // itself. A point at x 11050 counts as 11000, exactly 3000 from the centre, and is
            // still taken.
            const int64_t dx = x / 100 * 100 - c.x, dy = y / 100 * 100 - c.y;
            if (dx * dx + dy * dy <= int64_t {3000} * 3000)
                expected.insert({x, y});
        }
    // Guards against an empty or tiny expectation, with which the comparison below would prove
    // little.
    ASSERT_GE(expected.size(), 4u);
    std::set<std::pair<int32_t, int32_t>> placed;
    for (GameObject* p : InMap("Tree"))
        placed.insert({p->GetPos().x, p->GetPos().y});
    EXPECT_EQ(placed, expected);
    // The set above merges objects on the same spot, so duplicates from the repeated painting
    // would show up just in this count.
    EXPECT_EQ(InMap("Tree").size(), expected.size()) << "no candidate placed twice";
    for (GameObject* p : InMap("Tree")) {
        // With one shared jitter the difference is 2000 * (i - j), whatever the jitter was.
        EXPECT_EQ((p->GetPos().x - p->GetPos().y) % 2000, 0) << "x and y move by the same jitter";
        EXPECT_TRUE(p->GetFlags() & ZOK::gofPermanent);
        EXPECT_TRUE(Visible(p));
    }
    RunScript(("assert(#editor.GetLastPlacedObjects() == " + std::to_string(expected.size()) + ")").c_str());
}

TEST_F(PlaceBrush, CandidatesNearTheRealmsEdgeAreNeverUsed)
{
    EDIT::g_StateBrushObjectsDensity.m_nValue = 300;
    // The centre lies 500 from two edges, inside the margin of 1000, while the radius of 3000
    // reaches well into the open part of the map. That is why some trees must appear and none may
    // stand in the margin.
    Stroke(Scatter(), {Point(500, 15500, ZUB::kNoZ), Point(500, 15500, ZUB::kNoZ)});
    const auto trees = InMap("Tree");
    EXPECT_FALSE(trees.empty());
    for (GameObject* p : trees) {
        EXPECT_GE(p->GetPos().x, 1000);
        EXPECT_LT(p->GetPos().y, 15000);
    }
}

TEST_F(PlaceBrush, AScatterOverObjectsUndoesToThemVisible)
{
    // Trees off the grid points are replaced; a unit stays.
    GameObject* pOld = Make("Tree", Point(8050, 8050));
    // The unit is inside the footprint too, but its class is not in the brush's list, so the
    // scatter must leave it alone.
    Make("Unit", Point(8000, 8100));
    Stroke(Scatter(), {Point(8000, 8000, ZUB::kNoZ), Point(8000, 8000, ZUB::kNoZ)});
    const size_t nPlaced = InMap("Tree").size();
    EXPECT_TRUE(pOld->GetFlags() & ZOK::gofWaitingGC) << "a tree found off the grid is ended";
    EXPECT_EQ(InMap("Unit").size(), 1u);
    RunScript("editor.Undo()");
    // The tree is looked up again by class and recognised by its position, without relying on the
    // old pointer after the undo.
    const auto trees = InMap("Tree");
    ASSERT_EQ(trees.size(), 1u);
    EXPECT_EQ(trees[0]->GetPos().x, 8050);
    EXPECT_TRUE(Visible(trees[0])) << "undo brings the replaced tree back visible";
    RunScript("editor.Redo()");
    EXPECT_EQ(InMap("Tree").size(), nPlaced);
}

// The keys held during a scatter: Control keeps placing and removing to the
// terrain type under the drag's first point; either Shift tilts the new
// objects to the ground; Alt changes nothing. Each stroke undoes to the
// trees that stood there before.
TEST_F(PlaceBrush, ControlKeepsToTheStartTypeAndShiftTiltsToTheGround)
{
    // The ground rises along x; the type grid's cells from x = 8000 on are
    // of type 1, the rest of type 0.
    SetSlope(20);
    for (int32_t y = 0; y < m_pTerrain->GetCellsY(); ++y)
        for (int32_t x = 0; x < m_pTerrain->GetCellsX(); ++x)
            m_pTerrain->GetTypes()[y * m_pTerrain->GetCellsX() + x] = x * 200 >= 8000 ? 1 : 0;
    // One tree on each type, both within 3000 of the stroke's centre (7000, 8000). Which of them
    // survives tells whether the stroke kept to its start type.
    const std::set<std::pair<int32_t, int32_t>> before {{6050, 8050}, {9050, 8050}};
    for (const auto& [x, y] : before)
        Make("Tree", Point(x, y));
    struct Case {
        const char* szName;
        std::vector<EDITTest::Key> keys;
        bool bStartTypeOnly, bTilted;
    };
    const Case cases[] = {
        {"no key", {}, false, false},
        {"Control", {EDITTest::kLeftControl}, true, false},
        {"left Shift", {EDITTest::kLeftShift}, false, true},
        {"right Shift", {EDITTest::kRightShift}, false, true},
        {"Control and Shift", {EDITTest::kLeftControl, EDITTest::kLeftShift}, true, true},
        {"Alt", {EDITTest::kLeftAlt}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        {
            // The keys are held for the stroke alone and released at the end of this block, before
            // the checks and the undo.
            EDITTest::HeldKeys held(c.keys);
            ASSERT_TRUE(held.IsRunning());
            // From type 0 over both types.
            Stroke(Scatter(), {Point(7000, 8000, ZUB::kNoZ), Point(7000, 8000, ZUB::kNoZ)});
        }
        size_t nOnStartType = 0, nOnOtherType = 0;
        bool bOldOnOtherTypeKept = false;
        for (GameObject* p : InMap("Tree")) {
            const Point pos = p->GetPos();
            const bool bOther = m_pTerrain->GetTypeAt(pos) != 0;
            EXPECT_NE(pos.x, 6050) << "the old tree on the start type goes";
            // This position can belong just to the old tree: new ones have x - y divisible by
            // 2000, and here the difference is 1000. It was made without keys held, so it is left
            // out of the counts and the axis checks.
            if (pos.x == 9050 && pos.y == 8050) {
                bOldOnOtherTypeKept = true;
                continue;
            }
            ++(bOther ? nOnOtherType : nOnStartType);
            const Point axis = p->GetAxis();
            if (c.bTilted) {
                // The ground falls towards -x: the axis leans that way.
                EXPECT_LT(axis.x, 0);
                EXPECT_EQ(axis.y, 0);
                EXPECT_GT(axis.z, 0);
            } else {
                // An upright axis is (0, 0, 4096), with 4096 standing for length 1.
                EXPECT_EQ(axis, Point(0, 0, 4096));
            }
        }
        EXPECT_GT(nOnStartType, 0u);
        // Without Control the stroke must also place on type 1, and with Control it must not. The
        // line after it asks the same of the removal of old trees.
        EXPECT_EQ(nOnOtherType > 0, !c.bStartTypeOnly);
        EXPECT_EQ(bOldOnOtherTypeKept, c.bStartTypeOnly);
        // Undoing inside the loop gives every case the same two trees to start from.
        RunScript("editor.Undo()");
        std::set<std::pair<int32_t, int32_t>> after;
        for (GameObject* p : InMap("Tree")) {
            after.insert({p->GetPos().x, p->GetPos().y});
            EXPECT_TRUE(Visible(p));
        }
        EXPECT_EQ(after, before);
    }
}

TEST_F(PlaceBrush, DensityZeroDoesNothing)
{
    EDIT::g_StateBrushObjectsDensity.m_nValue = 0;
    // A spacing of 0 describes no grid, so nothing is placed, but the drag must still return an
    // operation: Stroke asserts that there is one.
    Stroke(Scatter(), {Point(8000, 8000, ZUB::kNoZ), Point(8000, 8000, ZUB::kNoZ)});
    EXPECT_TRUE(InMap("Tree").empty());
}

TEST_F(PlaceBrush, TheEnrichTableIsReadAsKeysNeverAsScript)
{
    // One key holds text that would raise an error if it were run as script. "Soldier" has no key
    // of its own and so counts with weight 1, and Sand is a plain number instead of a table.
    RunScript(
        R"lua(editor.EnrichTerrain = {Grass = {Tree = 3, ["Unit or error('ran')"] = 2, "Soldier"}, Sand = 5})lua");
    Use(EDIT::g_ebtEnrichTerrain);
    ASSERT_TRUE(Scatter()->IsEnrich());
    RunScript("editor.LoadEnrichTerrainTable()");
    const auto& table = Scatter()->GetEnrichTable();
    ASSERT_EQ(table.size(), 1u) << "a type without a table of classes is no entry";
    EXPECT_EQ(table[0].m_Type, "Grass");
    // Compared as a set, because Lua gives no fixed order when it walks a table's keys.
    std::set<std::pair<std::string, int32_t>> classes;
    for (const auto& c : table[0].m_Classes)
        classes.insert({c.first.c_str(), c.second});
    EXPECT_EQ(classes,
        (std::set<std::pair<std::string, int32_t>> {{"Tree", 3}, {"Unit or error('ran')", 2}, {"Soldier", 1}}));
    // The total is the sum of the weights, 3 + 2 + 1.
    EXPECT_EQ(table[0].m_nTotal, 6);
    EXPECT_EQ(Reported("ran"), 0);
}

TEST_F(PlaceBrush, ScriptFunctions)
{
    Use(EDIT::g_ebtObjects);
    CheckCalls({
        {"editor.GetRandomizeRotation(), editor.GetRandomizeSize()", "{true, true}", ""},
        {"editor.SetRandomizeRotation(false)", "{}", ""},
    });
    Use(EDIT::g_ebtPlaceObjects);
    // The setters follow Lua's idea of truth: the string 'no' counts as true, and so does a call
    // without an argument, which is why both getters are back at true afterwards. The next and
    // previous calls must be harmless with a brush that has no cursor object.
    CheckCalls({
        {"editor.SetRandomizeRotation(false)", "{}", ""},
        {"editor.SetRandomizeSize(false)", "{}", ""},
        {"editor.GetRandomizeRotation(), editor.GetRandomizeSize()", "{false, false}", ""},
        {"editor.SetRandomizeSize('no')", "{}", ""},
        {"editor.SetRandomizeRotation()", "{}", ""},
        {"editor.GetRandomizeRotation(), editor.GetRandomizeSize()", "{true, true}", ""},
        {"#editor.GetLastPlacedObjects()", "{0}", ""},
        {"editor.SetNextObject()", "{}", ""},
        {"editor.SetPrevObject()", "{}", ""},
        {"editor.LoadEnrichTerrainTable()", "{}", ""},
    });
}

// Adds the single-object brush to the fixture. Reloading with this brush already creates one
// cursor object, so tests start with a Tree waiting under the cursor.
class PlaceSingle : public PlaceBrush {
protected:
    void SetUp() override
    {
        PlaceBrush::SetUp();
        EDIT::g_StateObjClassList.m_sValue = "Tree";
        Use(EDIT::g_ebtPlaceSingleObject);
        m_pSingle = dynamic_cast<EDIT::PlaceSingleObjectBrush*>(m_pEditor->GetCurrentBrush().Get());
        ASSERT_NE(m_pSingle, nullptr);
    }
    // The cursor objects are the members of the editor's working list. The copy stays valid as a
    // list when the brush changes its own.
    std::vector<GameObject*> Cursor()
    {
        std::vector<GameObject*> out;
        for (GameObject* p : *m_pEditor->GetWorkingList())
            out.push_back(p);
        return out;
    }
    EDIT::PlaceSingleObjectBrush* m_pSingle = nullptr;
};

TEST_F(PlaceSingle, ACursorObjectFollowsAndIsPlacedSelectedAndUndone)
{
    ASSERT_EQ(Cursor().size(), 1u);
    GameObject* pCursor = Cursor()[0];
    EXPECT_TRUE(pCursor->GetFlags() & ZOK::gofEditorCursorObj);
    m_pSingle->MoveCursorObjects(Point(6000, 7000, ZUB::kNoZ));
    EXPECT_EQ(pCursor->GetPos().x, 6000);
    EXPECT_EQ(pCursor->GetPos().y, 7000);
    // Holding the button and moving round the anchor turns the object.
    m_pSingle->BeginDrag(Point(7000, 7000, ZUB::kNoZ));
    m_pSingle->Drag(Point(6000, 8000, ZUB::kNoZ));
    EXPECT_EQ(pCursor->GetAngle(), 90 * 60);
    Stroke(m_pSingle, {Point(6000, 8000, ZUB::kNoZ), Point(6000, 8000, ZUB::kNoZ)});
    // The cursor object itself becomes the placed one: the same pointer is now selected, permanent
    // and no longer marked as a cursor object.
    EXPECT_EQ(Selection(), (std::vector<GameObject*> {pCursor}));
    EXPECT_TRUE(pCursor->GetFlags() & ZOK::gofPermanent);
    EXPECT_FALSE(pCursor->GetFlags() & ZOK::gofEditorCursorObj);
    ASSERT_EQ(Cursor().size(), 1u) << "the next cursor object comes at once";
    EXPECT_NE(Cursor()[0], pCursor);
    RunScript("editor.Undo()");
    // InMap counts cursor objects as well, so one Tree remains after the placed one is gone.
    EXPECT_EQ(InMap("Tree").size(), 1u) << "only the new cursor object is left";
}

// The map's edge holds the cursor object back while the cursor is beyond
// it (or within the margin that keeps objects on the map); once the cursor
// is back on open ground the object stands under it again, not off by what
// the edge held back.
TEST_F(PlaceSingle, ACursorObjectHeldAtTheMapsEdgeComesBackUnderTheCursor)
{
    ASSERT_EQ(Cursor().size(), 1u);
    GameObject* pCursor = Cursor()[0];
    const struct {
        const char* m_szWhere;
        Point m_Beyond;
    } cases[] = {
        {"the map's corner", Point(0, 0, ZUB::kNoZ)},
        {"inside the margin of the near edge", Point(400, 7000, ZUB::kNoZ)},
        {"beyond the far edge", Point(15900, 17000, ZUB::kNoZ)},
        {"beyond both far edges", Point(20000, 20000, ZUB::kNoZ)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_szWhere);
        m_pSingle->MoveCursorObjects(c.m_Beyond);
        const Point held = pCursor->GetPos();
        // The map is 16000 wide with a margin of 1000, which allows positions from 1000 up to, but
        // not including, 15000.
        EXPECT_TRUE(held.x >= 1000 && held.x < 15000 && held.y >= 1000 && held.y < 15000)
            << held.x << " " << held.y << ": the edge holds the object on the map";
        // Each case returns to the same open point. If the brush kept the distance by which the
        // edge had held the object back, it would land beside (6000, 7000).
        m_pSingle->MoveCursorObjects(Point(6000, 7000, ZUB::kNoZ));
        EXPECT_EQ(pCursor->GetPos().x, 6000);
        EXPECT_EQ(pCursor->GetPos().y, 7000);
    }
    // Placed where the cursor is.
    Stroke(m_pSingle, {Point(6000, 7000, ZUB::kNoZ), Point(6000, 7000, ZUB::kNoZ)});
    EXPECT_EQ(pCursor->GetPos().x, 6000);
    EXPECT_EQ(pCursor->GetPos().y, 7000);
}

TEST_F(PlaceSingle, AClassPlaceFunctionRunsAndItsErrorIsLogged)
{
    RunScript("function game.g_Classes.Tree.__place(o) placed = o.class error('boom') end");
    // The cursor object from SetUp was created before __place existed. It is removed and created
    // again so that the function runs, once, for the new one.
    m_pSingle->RemoveCursorObjects();
    m_pSingle->CreateCursorObjects();
    EXPECT_EQ(Cursor().size(), 1u) << "the object stays";
    RunScript("assert(placed == 'Tree')");
    EXPECT_EQ(LogCount("Error callin '__place' function for object of class Tree : "), 1);
}

TEST_F(PlaceSingle, TheWheelCyclesTheClassList)
{
    EDIT::g_StateObjClassList.m_sValue = "Tree, Unit";
    m_pEditor->Reload(false);
    const ZOK::ClassList classes = m_pSingle->GetClasses();
    ASSERT_GE(classes.size(), 2u);
    const auto cls = [&] { return Cursor().at(0)->GetClassName(); };
    // The order is taken from GetClasses and not from the text of the list, so the test does not
    // depend on how the names are sorted.
    EXPECT_EQ(cls(), classes[0]);
    m_pSingle->OnWheel(1);
    EXPECT_EQ(cls(), classes[1]);
    // Two steps back from index 1 go to 0 and then wrap round to the last class.
    RunScript("editor.SetPrevObject() editor.SetPrevObject()");
    EXPECT_EQ(cls(), classes.back()) << "back past the first to the last";
    // Changing class replaces the cursor object and does not add another.
    EXPECT_EQ(Cursor().size(), 1u);
    EDIT::g_StateObjClassList.m_sValue = "Nothing";
    m_pEditor->Reload(false);
    EXPECT_TRUE(Cursor().empty()) << "no known class: nothing to place";
}

// With no object under the cursor (placing stopped after the first one,
// or the objects were taken away) the class keys and the wheel change
// nothing: no object appears and the class stays.
TEST_F(PlaceSingle, WithoutACursorObjectTheClassKeysDoNothing)
{
    EDIT::g_StateObjClassList.m_sValue = "Tree, Unit";
    m_pEditor->Reload(false);
    const ZOK::ClassList classes = m_pSingle->GetClasses();
    ASSERT_GE(classes.size(), 2u);
    const struct {
        const char* m_szKey;
        std::function<void()> m_Press;
    } keys[] = {
        {"next", [&] { RunScript("editor.SetNextObject()"); }},
        {"previous", [&] { RunScript("editor.SetPrevObject()"); }},
        {"wheel up", [&] { m_pSingle->OnWheel(1); }},
        {"wheel down", [&] { m_pSingle->OnWheel(-1); }},
    };
    for (const auto& k : keys) {
        SCOPED_TRACE(k.m_szKey);
        m_pSingle->RemoveCursorObjects();
        k.m_Press();
        EXPECT_TRUE(Cursor().empty());
        m_pSingle->CreateCursorObjects();
        ASSERT_EQ(Cursor().size(), 1u);
        // The new object shows the class the brush still has selected. Had a key moved the
        // selection while nothing was under the cursor, it would not be the first class.
        EXPECT_EQ(Cursor()[0]->GetClassName(), classes[0]);
    }
}

TEST_F(PlaceSingle, GroupFilesComeFromTheGroupsFolderOnly)
{
    Bind("a", "Tree", Point(3000, 3000));
    Bind("b", "Unit", Point(3100, 3000));
    // The file stores __pt in a global, so a set "seen" proves both that it ran and that it was
    // given a value there.
    WriteFile("data/groups/pair.lua", "seen = __pt return objlist(a, b)");
    WriteFile("data/evil.lua", "ran = true return objlist(a)");
    struct Case {
        const char* szList;
        size_t nCursor;
        const char* szRan; // the global the file sets
        int nLogLines;
    };
    // The names that climb out of the folder, with either kind of slash or by way of the folder's
    // own name, are refused with one log line each. A plain name without a file gives no objects
    // and no refusal.
    const Case cases[] = {
        {":pair", 2, "seen", 0},
        {":../evil", 0, "ran", 1},
        {":..\\evil", 0, "ran", 1},
        {":Groups/../../evil", 0, "ran", 1},
        {":missing", 0, "seen", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szList);
        // The globals are cleared for each case, or a file that ran earlier would make this one
        // look as if it had run.
        RunScript("seen, ran = nil, nil");
        // The log keeps growing through the loop, so the lines are counted as a difference.
        const int nBefore = LogCount("Group file name refused");
        m_pSingle->RemoveCursorObjects();
        EDIT::g_StateObjClassList.m_sValue = c.szList;
        m_pEditor->Reload(false);
        EXPECT_EQ(Cursor().size(), c.nCursor);
        EXPECT_EQ(LogCount("Group file name refused") - nBefore, c.nLogLines);
        // Builds "assert(seen)" for the file that must run, and "assert(not ran)" or "assert(not
        // seen)" for those that must not.
        RunScript((std::string("assert(") + (c.nCursor ? "" : "not ") + c.szRan + ")").c_str());
    }
}

// A wall class whose entity carries two snap points, known to the class
// scripts so that the class list names it.
class PlaceSingleWall : public PlaceSingle {
protected:
    void SetUp() override
    {
        PlaceSingle::SetUp();
        // The snap points lie 200 to either side of the wall's middle along x.
        WriteEntity("Wall", R"(<entity><state id="idle">
            <attach name="snap" spot_pos="200,0,0"/><attach name="snap" spot_pos="-200,0,0"/></state></entity>)");
        LoadFolders();
        RunScript(R"(game.g_Classes.Wall = {class = "Wall", __parents = {"Object"}, __ancestors = {Object = true},
            __enumflags = 0x29, __gameflags = 0, __classflags = 0, pfclass = 0, entity = "Wall",
            GetChildren = function() return {} end, GetDescendents = function() return {} end})");
        // The class table is read again before the manager is replaced, so that the new manager is
        // created when Wall is already known.
        ZOK::ReloadClassTable();
        ZOK::IClassManager* pOld = ZOK::g_pStaticClassManager;
        ZOK::SetStaticClassManager(ZOK::CreateStaticClassManager());
        // The old manager is deleted after the new one is in place, so the global pointer does not
        // refer to a deleted object in between.
        delete pOld;
        ZOK::ObjectClass* pClass = ZOK::GetOrCreateClass(ZUB::InternedStr("Wall"));
        pClass->m_pEntity = ZOK::FindEntity("Wall");
        pClass->m_nDefaultEnumFlags = 0x29;
        EDIT::g_StateObjClassList.m_sValue = "Wall";
        // Reloading comes last, when class, entity and flags are complete, and swaps the Tree
        // under the cursor for a Wall.
        m_pEditor->Reload(false);
    }
};

TEST_F(PlaceSingleWall, ReleasingOneObjectSnapsItToItsNeighbour)
{
    Make("Wall", Point(5000, 5000, 0));
    ASSERT_EQ(Cursor().size(), 1u);
    GameObject* pWall = Cursor()[0];
    ASSERT_EQ(pWall->GetClassName(), ZUB::InternedStr("Wall"));
    m_pSingle->MoveCursorObjects(Point(5700, 5100, ZUB::kNoZ));
    RunScript("editor.sbStopAfterFirstPlaced = true");
    Stroke(m_pSingle, {Point(5700, 5100, ZUB::kNoZ), Point(5700, 5100, ZUB::kNoZ)});
    // The neighbour's right point is at 5000 + 200 = 5200. The wall's left point moves from (5500,
    // 5100) onto it, which puts the middle at 5200 + 200 = 5400 and y at 5000.
    EXPECT_EQ(pWall->GetPos().x, 5400) << "its left point on the neighbour's right one";
    EXPECT_EQ(pWall->GetPos().y, 5000);
    EXPECT_TRUE(Cursor().empty()) << "editor.sbStopAfterFirstPlaced: no next cursor object";
    RunScript("editor.sbStopAfterFirstPlaced = nil");
}

TEST_F(PlaceSingleWall, ShiftKeepsTheReleasedObjectWhereTheTurnLeftIt)
{
    Make("Wall", Point(5000, 5000, 0));
    RunScript("editor.sbStopAfterFirstPlaced = true");
    struct Case {
        const char* szName;
        std::vector<EDITTest::Key> keys;
        int32_t nX, nY;
    };
    const Case cases[] = {
        {"no key", {}, 5400, 5000},
        {"left Shift", {EDITTest::kLeftShift}, 5700, 5100},
        {"right Shift", {EDITTest::kRightShift}, 5700, 5100},
        {"Control", {EDITTest::kLeftControl}, 5400, 5000},
        {"Alt", {EDITTest::kLeftAlt}, 5400, 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        // Placing stops after one object in this test, so a round may begin with nothing under the
        // cursor and has to create its own wall.
        if (Cursor().empty())
            m_pSingle->CreateCursorObjects();
        ASSERT_EQ(Cursor().size(), 1u);
        GameObject* pWall = Cursor()[0];
        m_pSingle->MoveCursorObjects(Point(5700, 5100, ZUB::kNoZ));
        {
            EDITTest::HeldKeys held(c.keys);
            ASSERT_TRUE(held.IsRunning());
            // The release must happen while the keys are down, since that is when the brush
            // decides whether to snap.
            Stroke(m_pSingle, {Point(5700, 5100, ZUB::kNoZ), Point(5700, 5100, ZUB::kNoZ)});
        }
        EXPECT_EQ(pWall->GetPos().x, c.nX);
        EXPECT_EQ(pWall->GetPos().y, c.nY);
        // Takes the placed wall away before the next case, so that the neighbour at (5000, 5000)
        // is again the one wall to snap to.
        RunScript("editor.Undo()");
        EXPECT_EQ(InMap("Wall").size(), 1u) << "undo takes the placed wall away";
    }
    RunScript("editor.sbStopAfterFirstPlaced = nil");
}

} // namespace
