// The building-placement functions of "game" from Lua.
#include "ZOK/objects/luaConstruction.h"

#include <gtest/gtest.h>

#include "ZOK/objects/geObject.h"
#include "ZOK/world/geWalkable.h"
#include "gePlaceTestUtil.h"

namespace {

using ZUB::Box;
using ZUB::Point;

// The tests that place objects leave the checking to asserts in the script, so the positions given
// to Bind and the numbers in the script must change together.
class Construction : public ZOKTest::PlaceTest {
protected:
    // Objects moved here mark no walkable chunks themselves.
    static void RebuildWalkable()
    {
        // Marking comes first because RebuildDirty works on what is marked. The box must cover the
        // objects placed, and the call must follow the last Bind, or the walkable queries miss
        // them.
        ZOK::WalkableSurfaces::MarkDirty(Box(Point(0, 0), Point(16000, 16000)));
        ZOK::WalkableSurfaces::RebuildDirty();
    }
};

TEST_F(Construction, BuildCenterBoxAndBorderPoints)
{
    Bind("offset", "Offset", Point(1000, 2000))->SetAngle(90 * 60, 0, 0);
    Bind("wide", "Wide", Point(1000, 1000));
    // The wide box is 400 by 200 around (1000, 1000), so a border of 10 moves its left side from
    // 800 to 790 and its right side from 1200 to 1210. A border of -1000 would put the left side
    // at 1800 and the right at 200, hence the unit box. By entity name the box lies around the
    // origin: -200 - 10 = -210.
    RunScript(R"(
        assert(game.GetBuildCenter(offset) == point(1000, 2100), tostring(game.GetBuildCenter(offset)))
        local function same(b, x0, y0, x1, y1)
          return b:minx() == x0 and b:miny() == y0 and b:maxx() == x1 and b:maxy() == y1
        end
        assert(same(game.GetBuildBox(wide), 800, 900, 1200, 1100))
        assert(same(game.GetBuildBox(wide, 10), 790, 890, 1210, 1110))
        -- A border that shrinks the box away leaves the unit box at its centre.
        assert(same(game.GetBuildBox(wide, -1000), 1000, 1000, 1001, 1001))
        assert(same(game.GetBuildBoxEntity("Wide", 10), -210, -110, 210, 110))
        local pts = game.GetBorderBuildPoints(wide)
        assert(#pts == 8 and pts[1] == point(800, 900) and pts[5] == point(1200, 1100), tostring(pts[1]))
        pts = game.GetBorderBuildPoints(wide, 50)
        assert(#pts == 8 and pts[1]:y() == 850)
        pts = game.GetBorderBuildPoints(wide, -1000)
        assert(#pts == 8 and pts[1]:x() < 1002 and pts[5]:x() > 999, "the octagon of the centre")
    )");
}

TEST_F(Construction, PointInsideObjectWithAndWithoutBorder)
{
    Bind("house", "House", Point(1000, 1000));
    // The house reaches 50 to each side, up to x = 1050, so 1060 is outside. A border of 50 around
    // that point starts at 1010 and overlaps the house, while around 1200 it starts at 1150.
    RunScript(R"(
        assert(game.IsPointInsideObject(house, point(1000, 1000), 0, false))
        assert(not game.IsPointInsideObject(house, point(1060, 1000), 0, false))
        assert(game.IsPointInsideObject(house, point(1060, 1000), 50, false), "a small octagon around the point")
        assert(not game.IsPointInsideObject(house, point(1200, 1000), 50, false))
    )");
}

TEST_F(Construction, HeightRangeAndStairs)
{
    Bind("trooper", "Trooper", Point(1000, 1000));
    Bind("flat", "Flat", Point(3000, 1000));
    Bind("stairs", "Stairs", Point(3000, 3000));
    Bind("deck", "Deck", Point(3000, 3420));
    Bind("onDeck", "Flat", Point(3000, 3500));
    RebuildWalkable();
    // A missing answer has two forms here: two false values for a unit without bounds, and no
    // value at all for an object that is not stairs.
    RunScript(R"(
        local lo, hi = game.GetPlaceZMinMax(trooper)
        assert(lo == false and hi == false, "a unit without place-kind spots has no bounds")
        lo, hi = game.GetPlaceZMinMax(flat)
        assert(lo == -50 and hi == 0)
        local connected, zmin, zmax = game.GetStairsConnectedZMinMax(stairs)
        assert(connected == true and zmin == 0 and zmax == 0)
        assert(select("#", game.GetStairsConnectedZMinMax(flat)) == 0, "not stairs: nothing")
        assert(names(game.GetWalkablePlaceObjects(objlist(onDeck), 0)) == "deck")
        assert(names(game.GetWalkablePlaceObjects(objlist(flat), 0)) == "", "bare ground")
        -- A growth far beyond the world samples the world once over.
        assert(names(game.GetWalkablePlaceObjects(objlist(flat), 100000000)) == "deck")
    )");
}

TEST_F(Construction, IntersectionsKeepTheOrderOfTheOthers)
{
    Bind("a", "House", Point(1000, 1000));
    Bind("b", "House", Point(1080, 1000));
    Bind("c", "House", Point(2000, 1000));
    Bind("d", "House", Point(940, 1000));
    Bind("oak", "Oak", Point(915, 915));
    // Houses span 50 to each side, so b ends at 1130 and c begins at 1950, a gap of 820. A border
    // of 860 grows the group by 840 and closes it; 800 gives 780 and does not. With a border of 20
    // nothing is added: a begins at 950, the oak's footprint runs from 915 to 1015, its tree
    // square only from 885 to 945.
    RunScript(R"(
        assert(names(game.GetIntersections(a, objlist(c, b, d), false)) == "b d")
        assert(names(game.GetCompositeIntersections(objlist(a, b), objlist(c, d, b), 20, true)) == "d b")
        -- Grown by 860 - 20 the group reaches the house 820 to its right.
        assert(names(game.GetCompositeIntersections(objlist(a, b), objlist(c), 860, false)) == "c")
        assert(names(game.GetCompositeIntersections(objlist(a, b), objlist(c), 800, false)) == "")
        -- The oak's footprint (0..100 from its position) reaches the house;
        -- as a tree square (half its radius, 30, around it) it does not.
        assert(names(game.GetCompositeIntersections(objlist(a), objlist(oak), 20, true)) == "oak")
        assert(names(game.GetCompositeIntersections(objlist(a), objlist(oak), 20, true, true)) == "")
        assert(names(game.GetCompositeSurfaceIntersections(objlist(a), objlist(c, b), 20, false)) == "b")
    )");
}

TEST_F(Construction, TheNameGetPlatfromIntersectionsIsSpelledSo)
{
    // Scripts reach the function by this exact key, so registering it under the usual spelling, in
    // place of this one or beside it, fails the assert.
    RunScript(R"(assert(type(game.GetPlatfromIntersections) == "function" and game.GetPlatformIntersections == nil))");
}

TEST_F(Construction, ATreeSquareHasNoHeightRangeSoTheHeightTestLetsItThrough)
{
    // Both stand on the same spot, so the areas overlap and the height test alone could drop the
    // oak.
    Bind("flat", "Flat", Point(1000, 1000));
    Bind("oak", "Oak", Point(1000, 1000));
    RunScript(R"(
        -- The flat's record stands at 0..0; the oak's square carries no range.
        assert(names(game.GetCompositeIntersections(objlist(flat), objlist(oak), 20, true, true)) == "oak")
    )");
}

TEST_F(Construction, PlatformIntersectionsNeedHeightsBelowTheTop)
{
    Bind("deck", "Deck", Point(5000, 5000, 0));
    Bind("high", "Deck", Point(9000, 5000, 1000));
    Bind("near", "Flat", Point(5200, 5000));
    Bind("far", "Flat", Point(7000, 5000));
    // It shares the deck's x and y, so nothing but its height of 400 can keep it out, whereas the
    // far one is kept out by distance.
    Bind("flying", "Flat", Point(5000, 5000, 400));
    Bind("house", "House", Point(5000, 5000));
    RunScript(R"(
        assert(names(game.GetPlatfromIntersections(objlist(deck), objlist(far, flying, near, house))) == "near",
               "a footprint without heights never meets a platform")
        -- The high deck raises the top, but the one under "flying" stands too low.
        assert(names(game.GetPlatfromIntersections(objlist(deck, high), objlist(far, flying, near))) == "near")
    )");
}

TEST_F(Construction, SnapPositionsAsScriptTables)
{
    Bind("mover", "House", Point(1000, 800));
    Bind("n", "House", Point(1000, 1000));
    // Each snap to the single neighbour names it in object and leaves object2 nil. An empty group
    // of movers gives an empty table.
    RunScript(R"(
        local snaps = game.GetSnapPositions(objlist(mover), objlist(n), 2000, {{0}})
        assert(#snaps > 0)
        for i = 1, #snaps do
          assert(snaps[i].object == n and snaps[i].object2 == nil and IsPoint(snaps[i].pt))
        end
        assert(#game.GetSnapPositions(objlist(), objlist(n), 2000, {{0}}) == 0)
    )");
}

TEST_F(Construction, BadCallsAreReportedAndAnswerTheFixedFailure)
{
    Bind("house", "House", Point(1000, 1000));
    // count tells no value from a nil: select counts the results, and (...) cuts them to the
    // first. The script holds three forms of failure apart: an empty objlist from the list
    // functions, a single false from the four in the loop, and no value from the build functions.
    RunScript(R"(
        local function count(...) return select("#", ...), (...) end
        local function empty(list) return type(list) == "table" and list.userdatatype__ == "objlist" and #list == 0 end
        assert(empty(game.GetIntersections(house)))
        assert(empty(game.GetCompositeIntersections(objlist(house), objlist(), "x", true)))
        assert(empty(game.GetPlatfromIntersections({}, objlist())))
        assert(empty(game.GetCompositeSurfaceIntersections(objlist(house))))
        assert(empty(game.GetWalkablePlaceObjects(house, 0)))
        for _, f in ipairs{"GetPlaceZMinMax", "GetStairsConnectedZMinMax", "GetSnapPositions", "IsPointInsideObject"} do
          local n, v = count(game[f]({}))
          assert(n == 1 and v == false, f)
        end
        assert(count(game.GetBorderBuildPoints(house, 1, 2)) == 0)
        assert(count(game.GetBuildBox(house, "x")) == 0)
        assert(count(game.GetBuildCenter()) == 0)
        assert(count(game.GetBuildBoxEntity(5)) == 0)
        assert(count(game.GetBuildCenter({__cobject = 12})) == 0, "a forged object")
    )");
    // The two reports come from the call without arguments and the one with the forged object; the
    // one below comes from GetBorderBuildPoints(house, 1, 2).
    EXPECT_EQ(Reported("function 'GetBuildCenter'"), 2);
    EXPECT_EQ(Reported("Invalid number of arguments - 2 expected, got 3"), 1);
}

} // namespace
