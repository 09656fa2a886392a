// The "pf" table through the engine's script host, over the pathfinding
// test realm with objects bound to the globals the chunks use.
#include <gtest/gtest.h>

#include <string>

#include "../lua/luaTestUtil.h"
#include "ZOK/pathfinding/pfLua.h"
#include "pfObjectTestUtil.h"

namespace {

using ZOKTest::Centre;
using ZUB::Point;

// Joins the script host of the base class, which supplies the Lua state L, with the realm held in
// m_Objects. PFObjects is itself a test fixture, but as a member gtest does not drive it, so its
// SetUp and TearDown are called by hand here. Tests bind objects to globals with Bind, run chunks
// with Script and count the console reports with Reported.
class PFLua : public ZOKTest::LuaHostTest {
protected:
    void SetUp() override
    {
        // The host comes first because the registration and the chunk at the end of this method
        // need its Lua state. The handle table, classes and realm follow, before a test can make
        // an object.
        LuaHostTest::SetUp();
        m_Objects.SetUp();
        ZOK::RegisterEngineLua();
        // Object lists as the scripts make them.
        Script("function objlist(...) local t = {...} t.userdatatype__ = 'objlist' return t end");
    }
    void TearDown() override
    {
        // Reverse of SetUp: the realm, the classes and the handle table go while the Lua state
        // still stands.
        m_Objects.TearDown();
        LuaHostTest::TearDown();
    }

    // Makes an object and binds it to a global as the scripts see objects.
    ZOK::GameObject* Bind(const char* szGlobal, const char* szClass, const Point& p)
    {
        // The script table made below holds the object as a bare light userdata. Lua never frees
        // what such a pointer names, so collecting the table leaves the object alone.
        ZOK::GameObject* pObject = m_Objects.Make(szClass, p);
        lua_newtable(L);
        lua_pushlightuserdata(L, pObject);
        // The pointer is on top of the stack, so the table sits at -2. This call pops the pointer
        // and the next one pops the table, which leaves the stack as it was.
        lua_setfield(L, -2, "__cobject");
        lua_setglobal(L, szGlobal);
        return pObject;
    }
    // Runs the chunk: it must neither fail nor report a failed assert.
    void Script(const char* szChunk)
    {
        // Clearing first means that Reported, called after a chunk, counts the lines of that chunk
        // alone. Two calls in one chunk share their lines.
        ZOKTest::Console().clear();
        EXPECT_TRUE(ZOK::RunLuaString(L, szChunk)) << szChunk;
        std::string console;
        for (const std::string& line : ZOKTest::Console())
            console += line + "\n";
        // A chunk can run to its end and still have a failed assert, which shows as console text.
        // The run's result is therefore not enough, and the text is searched too.
        EXPECT_EQ(console.find("Assert failed"), std::string::npos) << console;
    }
    // How many console lines hold the text.
    static int Reported(const char* szText)
    {
        int n = 0;
        // Adds one for a matching line, however often the text occurs in it.
        for (const std::string& line : ZOKTest::Console())
            n += line.find(szText) != std::string::npos;
        return n;
    }

    // Realm, handle table and object classes, usable between SetUp and TearDown.
    ZOKTest::PFObjects m_Objects;
};

// Follows one walker through the life of its path: none yet, found, stepped, kept for an equal
// request, replaced for a different one, cleared. Script calls change the path, and the C++ side
// reads its state to tell a kept path from a new one.
TEST_F(PFLua, PathsOfObjects)
{
    // Cells are 50 units wide, so the centre of cell (2, 2) is 2 * 50 + 25 = 125 on both axes. The
    // path to (1025, 125) is then a straight 900 units with two points, which is why 899 counts as
    // longer and 5000 does not.
    ZOK::GameObject* pWalker = Bind("walker", "Walker", Centre(2, 2));
    Script(R"(
        assert(const.pfNotStarted == 0 and const.pfInProgress == 1 and const.pfFinished == 2)
        assert(const.pfDestLocked == 3 and const.pfFailed == 4)
        local status, text = pf.GetNextPoint(walker)
        assert(status == 4 and text == "no path started")
        assert(pf.GetPoint(walker, 1) == false)
        assert(pf.IsPathLonger(walker, 10) == false)
        assert(next(pf.GetCurrentPath(walker)) == nil)
        assert(pf.FindPath(walker, point(1025, 125)) == true)
        assert(pf.GetPoint(walker, 0) == false)
        local last = pf.GetPoint(walker, -1)
        assert(last:x() == 1025 and last:y() == 125, "the last point is the end")
        local first = pf.GetPoint(walker, 1)
        assert(first:x() == 125 and first:y() == 125, "before the first step the first is the start")
        local longer, length = pf.IsPathLonger(walker, 5000)
        assert(longer == false and length == 900)
        assert(pf.IsPathLonger(walker, 899) == true)
        local points, partial = pf.GetCurrentPath(walker)
        assert(#points == 2 and partial == false)
    )");
    // Stepped once and moved there, the walker asks for the same path: the
    // path in progress is kept.
    ZOK::IPath* pPath = pWalker->GetPath();
    ASSERT_NE(pPath, nullptr);
    Point next;
    int32_t nTime = 0;
    // The step takes the path out of kPFNotStarted. Without it a kept path and a new one would
    // show the same status below.
    ASSERT_EQ(pPath->GetNextPoint(next, nTime), ZOK::kPFInProgress);
    pWalker->SetPosNow(next);
    // The kept path is told by its state, not its address: a path made anew
    // may take the address of the one it replaced.
    Script("assert(pf.FindPath(walker, point(1025, 125)) == true)");
    // Must stop the test on a mismatch, since the lines below read through pPath, which a
    // replacement could have left dangling.
    ASSERT_EQ(pWalker->GetPath(), pPath);
    EXPECT_EQ(pPath->GetStatus(), ZOK::kPFInProgress) << "the stepped path is kept";
    EXPECT_EQ(pPath->GetPosition(), next);
    // Another destination, or another destination list: a new path, not
    // yet stepped, to them.
    Script("assert(pf.FindPath(walker, point(1025, 175)) == true)");
    // Fetched again, because the pointer held so far belongs to the replaced path.
    pPath = pWalker->GetPath();
    ASSERT_NE(pPath, nullptr);
    EXPECT_EQ(pPath->GetStatus(), ZOK::kPFNotStarted) << "another destination";
    EXPECT_EQ(pPath->GetEndPoint(), Point(1025, 175));
    // Stepped once more, so that kPFNotStarted after the next request can come from a new path
    // alone.
    ASSERT_EQ(pPath->GetNextPoint(next, nTime), ZOK::kPFInProgress);
    Script("assert(pf.FindPath(walker, {point(1025, 125), point(1025, 125)}) == true)");
    pPath = pWalker->GetPath();
    ASSERT_NE(pPath, nullptr);
    EXPECT_EQ(pPath->GetStatus(), ZOK::kPFNotStarted) << "another destination list";
    const Point* pBegin = nullptr;
    const Point* pEnd = nullptr;
    pPath->GetDestinations(pBegin, pEnd);
    // The range is half open, so the difference is the count. The two equal points stay two
    // destinations and are not merged.
    EXPECT_EQ(pEnd - pBegin, 2);
    Script(R"(
        local status, p, time = pf.GetNextPoint(walker)
        assert(status == 1 and IsPoint(p) and time > 0)
        pf.ClearPath(walker)
        assert(pf.GetNextPoint(walker) == 4)
        assert(pf.FindPathSL(walker, point(600, 900)) == true)
        assert(pf.GetPoint(walker, -1):y() == 900)
    )");
}

TEST_F(PFLua, PathsWithoutObjectsAndBadCalls)
{
    // The calls that start with the walker find it as a global; the others pass start, step
    // length, step time, radius and class instead.
    Bind("walker", "Walker", Centre(2, 2));
    // A wrong element inside a destination list raises a Lua error, which pcall catches here. A
    // wrong argument passed directly gives an error result and a console line, as the table below
    // shows.
    Script(R"(
        local points, partial = pf.GetPath(point(125, 125), 100, 1000, 30, 1, point(1025, 125))
        assert(#points == 2 and partial == false)
        points = pf.GetPath(walker, {point(125, 1025), point(1025, 125)})
        assert(#points == 2)
        assert(next(pf.GetPath(point(125, 125), 100, 1000, 30, 1, point(-500, 125))) == nil, "no path: empty")
        local ok, err = pcall(pf.GetPath, walker, {point(1, 1), 5})
        assert(not ok and string.find(err, "'point' expected", 1, true))
        ok, err = pcall(pf.FindPath, walker, {5})
        assert(not ok and string.find(err, "'point' expected", 1, true))
    )");
    // Bad classes, step lengths and arguments get their error results and a
    // console line each.
    struct Case {
        // Carries its own assert, as the error results differ: GetPoint gives 4, GetCurrentPath no
        // value at all, and the rest false.
        const char* szCall;
        const char* szReport;
    } cases[] = {
        {"assert(pf.GetPath(point(125, 125), 100, 1000, 30, 7, point(1025, 125)) == false)", "class outside 0..6"},
        {"assert(pf.GetPath(point(125, 125), 100, 1000, 30, -1, point(1025, 125)) == false)", "class outside 0..6"},
        {"assert(pf.GetPath(point(125, 125), 0, 1000, 30, 1, point(1025, 125)) == false)", "must be positive"},
        {"assert(pf.GetPath(walker, 5) == false)", "'point' expected"},
        {"assert(pf.FindPath(walker) == false)", "Invalid number of arguments"},
        {"assert(pf.FindPath(5, point(1, 1)) == false)", "'luaGameObject' expected"},
        {"assert(pf.GetPoint(walker, 'x') == 4)", "'number' expected"},
        {"assert(select('#', pf.GetCurrentPath()) == 0)", "Invalid number of arguments"},
        {"assert(pf.CheckCollision(walker) == false)", "Invalid number of arguments"},
    };
    for (const Case& c : cases) {
        Script(c.szCall);
        // Exactly one line is wanted, so a missing report and a doubled one both fail.
        EXPECT_EQ(Reported(c.szReport), 1) << c.szCall;
    }
}

TEST_F(PFLua, Collisions)
{
    // Centre(10, 10) is (525, 525), 75 units below other on the y axis. At (525, 590) the distance
    // is 10, under the radius of 30, and that is a collision.
    ZOK::GameObject* pWalker = Bind("walker", "Walker", Centre(10, 10));
    Bind("other", "Walker", Point(525, 600));
    (void)pWalker;
    Script(R"(
        assert(pf.CheckCollision(walker, point(525, 525)) == false, "other is 75 away, the radius 30")
        assert(pf.CheckCollision(walker, point(525, 590)) == true)
        assert(pf.CheckCollision(other, point(525, 600)) == false, "itself")
        -- Standing on the target: the side vector is (0, 50), and T + S
        -- (525, 575) is within 30 of other; T - S is free.
        local ok, p = pf.RespondCollision(walker, point(525, 525))
        assert(ok == true and p:x() == 525 and p:y() == 475)
        -- Off the world every candidate fails: the target comes back.
        ok, p = pf.RespondCollision(walker, point(-4000, 525))
        assert(ok == true and p:x() == -4000)
    )");
}

TEST_F(PFLua, FormationPreviewOfAnObjectsUnits)
{
    Bind("leader", "Walker", Centre(20, 20));
    Bind("a", "Walker", Centre(10, 10));
    Bind("b", "Walker", Centre(12, 10));
    // The preview function reads leader.units when it is called, so the same call is tried with no
    // units, three and four. Angle 0 leaves the offsets unturned: (1025, 1025) plus (100, 0) gives
    // (1125, 1025).
    Script(R"(
        game.g_LuaObjRefs = {[leader.__cobject] = leader}
        local offsets = {point(0, 0), point(100, 0), point(0, 100)}
        local preview = function() return pf.PlaceSamplePreview(leader, offsets, point(0, 200), point(1025, 1025), 0) end
        assert(select("#", preview()) == 0, "no units: no result")
        leader.units = {a, b, {__cobject = 5}}
        local points = preview()
        assert(#points == 3)
        assert(points[1] == point(1025, 1025) and points[2] == point(1125, 1025))
        assert(points[3] == point(0, 0), "not an object: nothing read through it")
        leader.units = {a, b, a, b}
        assert(preview() == false, "fewer offsets than units")
        assert(pf.PlaceSamplePreview(leader, offsets, point(0, 200), 5, 0) == false)
    )");
    // Both counts refer to the one chunk above, whose last two calls fail for different reasons.
    EXPECT_EQ(Reported("fewer offsets than units"), 1);
    EXPECT_EQ(Reported("'point' expected"), 1);
}

TEST_F(PFLua, FormationPlacement)
{
    Bind("a", "Walker", Centre(10, 10));
    Bind("b", "Walker", Centre(12, 10));
    // Walls off cells 5 to 14 of row 20, which is x 250 to 749 and y 1000 to 1049.
    m_Objects.m_pWorld->Draw({"##########"}, 5, 20);
    // In the first FilterReachable call the points span x 425 to 475, and the margin of 100 makes
    // that 325 to 575. The wall reaches past both sides, so (425, 900) is dropped. With (3000,
    // 3000) in the list the rectangle extends beyond the wall's end at 750, and the flood can go
    // round.
    Script(R"(
        -- One unit on the position: both arrangements have the same
        -- average, and the 180-degree one wins.
        local points, factors, turned = pf.PlaceSample(objlist(a), 0, {point(0, 0)}, point(0, 200), point(1025, 1025), 0)
        assert(turned == 1 and #points == 1 and points[1]:x() == 1025 and factors[1] == 100)
        points, factors, turned = pf.PlaceSample2(objlist(a, b), 0, {point(-100, 0), point(100, 0), point(0, 100)},
                                                 point(0, 300), point(1025, 1025), 90)
        assert(#points == 3 and #factors == 3 and factors[3] == 0 and (turned == 0 or turned == 1))
        assert(points[3]:x() == 0 and points[3]:y() == 0, "extra offsets give empty points")
        points, factors = pf.PlaceSample3(objlist(a), 0, {point(0, 0)}, point(0, 200), point(1025, 1025), 0)
        assert(#points == 1 and #factors == 1)
        -- A position beyond the wall row: the units' slots across it are
        -- unreachable, so each unit keeps a point on the position's side.
        points = pf.PlaceSample3(objlist(a), 0, {point(0, -200)}, point(0, 100), point(425, 1075), 0)
        assert(points[1]:y() >= 1050)
        -- Huge extents and far points are clipped to the grid.
        points = pf.PlaceSample(objlist(a), 0, {point(0, 0)}, point(2000000000, 2000000000), point(1025, 1025), 0)
        assert(#points == 1)
        points = pf.PlaceSample3(objlist(a), 0, {point(2000000000, -2000000000)}, point(0, 100), point(1025, 1025), 0)
        local x, y = points[1]:xyz()
        assert(x > 1025 and x < 1150 and y < 1025 and y >= 850, "the farthest set cell on the way")
        -- The margin rectangle of the points is all the flood may use: the
        -- wall row cuts (425, 900) off, unless a far point widens it.
        local kept = pf.FilterReachable(point(425, 1075), {point(425, 1100), point(425, 900), point(475, 1200)}, 100)
        assert(#kept == 2 and kept[1]:y() == 1100 and kept[2]:y() == 1200)
        kept = pf.FilterReachable(point(425, 1075), {point(425, 900), point(-90000, 5), point(3000, 3000)}, 100)
        assert(#kept == 2 and kept[1]:y() == 900 and kept[2]:y() == 3000)
        assert(#pf.FilterReachable(point(1025, 1025), {point(1, 1)}, 2000000000) == 1)
        -- Impassable position: every unit keeps its own position.
        points, factors = pf.PlaceSample3(objlist(a), 0, {point(0, 0)}, point(0, 100), point(425, 1025), 0)
        assert(points[1]:x() == 525 and points[1]:y() == 525)
    )");
    struct Case {
        // The placing calls answer bad arguments with false, FilterReachable with an empty table.
        const char* szCall;
        const char* szReport;
    } cases[] = {
        {"assert(pf.PlaceSample(objlist(a, b), 0, {point(0, 0)}, point(0, 100), point(1025, 1025), 0) == false)",
         "fewer offsets than objects"},
        {"assert(pf.PlaceSample2(objlist(a), 0, {}, point(0, 100), point(1025, 1025), 0) == false)",
         "fewer offsets than objects"},
        {"assert(pf.PlaceSample3(objlist(a), 0, {point(0, 0)}, point(0, 100), 5, 0) == false)", "'point' expected"},
        {"assert(#pf.FilterReachable(point(1, 1), 5, 0) == 0)", "expected"},
    };
    for (const Case& c : cases) {
        Script(c.szCall);
        EXPECT_EQ(Reported(c.szReport), 1) << c.szCall;
    }
    // No objects and no offsets is not an error, as zero offsets are not fewer than zero objects.
    // The call gives no values, in contrast to the false of the cases above.
    Script("assert(select('#', pf.PlaceSample(objlist(), 0, {}, point(0, 100), point(1025, 1025), 0)) == 0)");
}

} // namespace
