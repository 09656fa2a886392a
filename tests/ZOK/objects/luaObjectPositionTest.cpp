// The position, orientation and distance methods of g_CObjectFuncs from Lua.
#include <gtest/gtest.h>

#include "ZOK/objects/geObject.h"
#include "ZOK/objects/luaObjectGeometry.h"
#include "luaObjectScriptTestUtil.h"

namespace {

using ZUB::Point;

class ObjectPosition : public ZOKTest::ObjectScriptTest {
protected:
    void SetUp() override
    {
        ObjectScriptTest::SetUp();
        RunScript("o = g_CObjectFuncs");
    }
};

TEST_F(ObjectPosition, StoredAndVisualPositions)
{
    SetSlope(10); // the ground at x is x / 20
    ZOK::GameObject* pWalker = Bind("walker", "Unit", Point(1000, 1000));
    Bind("flyer", "Unit", Point(3000, 1000, 500));
    RunScript(R"(
        assert(o.GetPos(walker) == point(1000, 1000), "on the ground: no height")
        assert(o.GetVisualPos(walker) == point(1000, 1000, 50))
        assert(o.GetVisualPos2D(walker) == point(1000, 1000))
        assert(o.GetVisualPosPrecise(walker) == point(10000, 10000, 500), "tenths of a unit")
        assert(o.GetVisualPosPrecise(walker, 1) == point(1000, 1000, 50))
        assert(o.VectorTo(walker, flyer) == point(2000, 0, 450), "visual positions have heights")
        assert(o.VectorTo2D(walker, flyer) == point(2000, 0))
        assert(o.destination(walker) == point(1000, 1000, 50), "no path: where it is")
    )");
    // A move of 1000 units over one second from game time 0.
    pWalker->SetPos(Point(2000, 1000), 0, 1000);
    SetTime(500);
    RunScript(R"(
        assert(o.IsNowMovingOrRotating(walker) == true)
        assert(o.GetVisualPos2D(walker) == point(1500, 1000))
        assert(o.PredictPos(walker, 1000, false) == point(2000, 1000, 100), "the move's end")
        assert(o.PredictPos(walker, 1000, true) == point(2500, 1000, 125), "further along the line")
    )");
}

// SetPos with a time moves the shown position along the way from where the
// object is shown to the target over that time (game time runs from 0 here);
// without a time it jumps.
TEST_F(ObjectPosition, SetPosWithATimeMovesTheVisualPositionAlong)
{
    Bind("walker", "Unit", Point(1000, 1000));
    RunScript("o.SetPos(walker, point(3000, 1000), 2000)");
    struct Row {
        int32_t nTime;
        Point visual;
    };
    const Row rows[] = {{0, Point(1000, 1000)}, {500, Point(1500, 1000)}, {1000, Point(2000, 1000)},
                        {2000, Point(3000, 1000)}, {5000, Point(3000, 1000)}};
    for (const Row& r : rows) {
        SetTime(r.nTime);
        RunScript("shown = o.GetVisualPos2D(walker)");
        RunScript(("assert(shown == point(" + std::to_string(r.visual.x) + ", " + std::to_string(r.visual.y) +
                   "), tostring(shown))")
                      .c_str());
    }
    RunScript(R"(
        assert(o.GetPos(walker) == point(3000, 1000), "the stored position is the target at once")
        o.SetPos(walker, point(500, 1000))
        assert(o.GetVisualPos2D(walker) == point(500, 1000), "no time: there at once")
    )");
}

// An object moving at the end of the 32-bit coordinates (an outsider may go
// anywhere) is shown on the ground at that end of the world, as its
// integer visual position is: the shown coordinate rounds to 2^31 in single
// precision there.
TEST_F(ObjectPosition, AnObjectMovingAtTheCoordinatesEndIsShownOnTheGroundThere)
{
    SetSlope(10); // the ground at the world's east edge is about 800
    struct Row {
        Point from, to;
    };
    const Row rows[] = {{Point(2147483600, 1000), Point(2147483600, 2000)},
                        {Point(2147483647, 1000), Point(2147483000, 1000)},
                        {Point(15000, 2147483600), Point(15000, 2147483647)}};
    for (const Row& r : rows) {
        ZOK::GameObject* pWalker = Bind("walker", "Unit", Point(1000, 1000));
        SetTime(0);
        pWalker->SetPos(r.from, 0, 0);
        pWalker->SetPos(r.to, 0, 1000);
        SetTime(500);
        const int32_t nGround = pWalker->GetVisualPos(500).z;
        EXPECT_GT(nGround, 700);
        EXPECT_NEAR(pWalker->GetVisualPosPrecise(500).z * 100.0f, static_cast<float>(nGround), 1.0f)
            << r.from.x << ", " << r.from.y;
    }
}

TEST_F(ObjectPosition, AnglesAndOrientation)
{
    ZOK::GameObject* pObject = Bind("obj", "Unit", Point(1000, 1000));
    pObject->SetAngle(90 * 60 + 30, 0, 0);
    RunScript(R"(
        assert(o.GetAngle(obj) == 90 and o.GetAngleLocal(obj) == 90 and o.GetAnglePrecise(obj) == 5430)
        assert(o.GetVisualAngle(obj) == 90 and o.GetVisualAnglePrecise(obj) == 5430)
        assert(o.GetAxis(obj) == point(0, 0, 4096) and o.GetVisualAxis(obj) == point(0, 0, 4096))
        local up, heading = o.GetOrientation(obj)
        assert(up == point(0, 0, 4096) and heading == 90)
        local f = o.GetFaceDir(obj, 1000)
        assert(f:x() == 0 and f:y() == 1000 and f:z() == 0)
        assert(o.GetWorldScale(obj) == 100)
    )");
    // Turns from heading 90: ahead, behind, to either side, and towards the
    // object's own place (the arc tangent of (0, 0) is 0: -90).
    RunScript(R"(
        local cases = {{point(1000, 2000), 0}, {point(1000, 0), 180}, {point(0, 1000), 90},
                       {point(2000, 1000), -90}, {point(1000, 1000), -90}}
        for i, c in ipairs(cases) do
          assert(o.AngleToPoint(obj, c[1]) == c[2], i .. ": " .. o.AngleToPoint(obj, c[1]))
        end
    )");
}

TEST_F(ObjectPosition, HeadingsAndTurns)
{
    struct Row {
        Point to;
        int32_t nOwn, nTurn;
    };
    // From the origin; own heading 0 unless given.
    const Row rows[] = {
        {Point(-100, 0), 0, 180},  // straight behind
        {Point(0, -100), 0, -90},  // 90 degrees clockwise
        {Point(0, 0), 0, 0},       // the object's own place
        {Point(0, 0), 270, 90},    // negated own heading, folded
        {Point(100, 100), 350, 55},
    };
    for (const Row& r : rows)
        EXPECT_EQ(ZOK::TurnDegrees(ZOK::HeadingDegreesTo(Point(0, 0), r.to), r.nOwn), r.nTurn) << r.to.x << "," << r.to.y;
    EXPECT_EQ(ZOK::HeadingDegreesTo(Point(0, 0), Point(0, -100)), 270);
}

TEST_F(ObjectPosition, DistancesLessTheRadii)
{
    ZOKTest::DefineClass("Big")->m_nRadius = 300;
    Bind("a", "Big", Point(1000, 1000));
    Bind("b", "Big", Point(1500, 1000));
    Bind("c", "Big", Point(2000, 1000, 400));
    RunScript(R"(
        assert(o.GetVisualDist(a, b) == 0, "overlapping radii give 0, not less")
        assert(o.GetVisualDist(a, c) == 477, "3-D: 1077 less 600")
        assert(o.GetVisualDist2D(a, c) == 400)
        assert(o.GetVisualDist(a, point(1000, 1300)) == 300, "no radius to a point")
        assert(o.GetVisualDist(a, point(1000, 1300, 400)) == 500)
        assert(o.GetVisualDist2D(a, point(1000, 1300, 400)) == 300)
        assert(o.AngleToObject(a, b) == 0 and o.AngleToObject(b, a) == 180)
    )");
}

TEST_F(ObjectPosition, BadCallsGiveTheFixedResults)
{
    Bind("obj", "Unit", Point(1000, 1000));
    RunScript(R"(
        local zero, nowhere = point(0, 0, 0), point(0, 0)
        local cases = {
          {"GetPos", {}, zero}, {"GetVisualPos", {5}, zero}, {"GetVisualPos2D", {obj, 1}, zero},
          {"GetVisualPosPrecise", {obj, "x"}, zero}, {"PredictPos", {obj, 5}, nowhere},
          {"destination", {}, zero}, {"IsNowMovingOrRotating", {}, false}, {"GetAngle", {}, 0},
          {"GetAngleLocal", {1}, 0}, {"GetAnglePrecise", {}, 0}, {"GetVisualAngle", {}, 0},
          {"GetVisualAnglePrecise", {}, 0}, {"GetAxis", {}, zero}, {"GetVisualAxis", {}, zero},
          {"GetFaceDir", {obj}, zero}, {"GetWorldScale", {}, -1}, {"VectorTo", {obj, 5}, nowhere},
          {"VectorTo2D", {obj}, nowhere}, {"AngleToPoint", {obj, obj}, 0}, {"AngleToObject", {obj, 1}, 0},
          {"GetVisualDist", {obj, 5}, 0}, {"GetVisualDist2D", {obj, {}}, 0},
        }
        for _, c in ipairs(cases) do
          local results = {o[c[1]](unpack(c[2]))}
          assert(#results == 1 and results[1] == c[3], c[1])
        end
        assert(select("#", o.GetOrientation()) == 1 and o.GetOrientation() == zero)
    )");
    RunScript("g_CObjectFuncs.GetVisualPosPrecise(5)");
    EXPECT_EQ(Reported("Invalid number of arguments - 2 expected, got 1"), 1) << "the two-argument reader";
}

} // namespace
