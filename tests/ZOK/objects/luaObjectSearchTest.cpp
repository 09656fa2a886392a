// Object surfaces, searches and render queries from Lua.
#include <gtest/gtest.h>

#include "ZOK/objects/geObject.h"
#include "ZOK/objects/geRenderObj.h"
#include "ZOK/world/geTerrain.h"
#include "luaObjectScriptTestUtil.h"

namespace {

using ZUB::Point;

// Answers with three different fixed numbers, so a script method that forwarded to the wrong
// getter would show up as a wrong value.
class CountingRenderObj : public ZOK::IRenderObj {
public:
    void GetSpotTransform(int, Point& out, int) override { out = Point(0, 0, 0); }
    int GetCurrentLOD() override { return 2; }
    int GetTriangleCount() override { return 120; }
    int GetVertexCount() override { return 64; }
};

// "Rug": a terrain surface 1000 units square and a walk deck 200 square,
// 50 high.
class ObjectSearch : public ZOKTest::ObjectScriptTest {
protected:
    // The base SetUp comes first because it registers the script interface and makes the class
    // table that the rest relies on. The entity must be written and loaded before FindEntity can
    // hand it to DefineClass.
    void SetUp() override
    {
        ObjectScriptTest::SetUp();
        // Two triangles sharing a diagonal make each square. The terrain square reaches 500 from
        // the origin and the deck only 100, so a point 400 out lies on the grass but not on the
        // deck.
        WriteEntity("Rug", R"(<entity><state id="idle">
            <surf type="terrain" name="grass" points="-500,-500;500,-500;500,500"/>
            <surf type="terrain" name="grass" points="-500,-500;500,500;-500,500"/>
            <surf type="walk" points="-100,-100,50;100,-100,50;100,100,50"/>
            <surf type="walk" points="-100,-100,50;100,100,50;-100,100,50"/>
            </state></entity>)");
        LoadFolders();
        ZOKTest::DefineClass("Rug", 0, ZOK::FindEntity("Rug"));
        RunScript("o = g_CObjectFuncs");
    }
};

// Tells two kinds of failure apart: a search that finds nothing returns the single value false,
// while a call with a wrong argument returns no value.
TEST_F(ObjectSearch, NearestObjectOfAList)
{
    Bind("a", "Tree", Point(1000, 1000));
    Bind("b", "Tree", Point(3000, 1000));
    Bind("c", "Tree", Point(1000, 3000));
    Bind("nowhere", "Tree");
    // From (3000, 3000) both b and c are exactly 2000 away, so only the list order decides, and a
    // later object must be strictly nearer to win. The last call passes an object where a list
    // belongs.
    RunScript(R"(
        assert(game.FindNearestObject(objlist(a, b, c), point(2900, 1200)) == b)
        assert(game.FindNearestObject(objlist(b, c), point(3000, 3000)) == b, "a tie: the first of the list")
        assert(game.FindNearestObject(objlist(c, b), point(3000, 3000)) == c)
        assert(game.FindNearestObject(objlist(), point(0, 0)) == false)
        assert(game.FindNearestObject(objlist(nowhere), point(0, 0)) == false, "never placed: beyond the bound")
        assert(select("#", game.FindNearestObject(a, point(0, 0))) == 0)
    )");
    // Only the call without a list reports; the empty list and the unplaced object are valid
    // input.
    EXPECT_EQ(Reported("'objlist' expected"), 1);
}

// The cylinder starts at the object's base and runs 2000 along its own up axis, with the base
// inside and the top outside. Its width is the "radius" field of the object's Lua table, and
// without that field the sides are unbounded.
TEST_F(ObjectSearch, PointsInsideTheObjectsCylinder)
{
    Bind("post", "Tree", Point(1000, 1000));
    Bind("bare", "Tree", Point(5000, 5000));
    ZOK::GameObject* pTilted = Bind("tilted", "Tree", Point(8000, 8000));
    // The axis is x, and the angle is in minutes, so 90 * 60 is a quarter turn. It carries the up
    // axis to -y: (8000, 7000) is then 1000 along the cylinder and inside, while (8000, 9000) is
    // 1000 behind the base.
    pTilted->SetAxis(4096, 0, 0, 0, 0);
    pTilted->SetAngle(90 * 60, 0, 0);
    RunScript(R"(
        post.radius, tilted.radius = 300, 300
        local cases = {
          {post, point(1200, 1000, 100), true},
          {post, point(1300, 1000), false},        -- on the wall: outside
          {post, point(1299, 1000), true},         -- no height: the base's height
          {post, point(1000, 1000, 1999), true},
          {post, point(1000, 1000, 2000), false},  -- the top of the band
          {post, point(1000, 1000, -1), false},
          {bare, point(90000, 90000, 100), true},  -- no radius: only the band decides
          {bare, point(5000, 5000, 2500), false},
          {tilted, point(8000, 7000, 0), true},    -- turned onto its side towards -y
          {tilted, point(8000, 9000, 0), false},
        }
        for i, c in ipairs(cases) do
          assert(game.IsObjInsideCylinder(c[1], c[2]) == c[3], i)
        end
    )");
}

TEST_F(ObjectSearch, RenderStatistics)
{
    ZOK::GameObject* pRug = Bind("rug", "Rug", Point(1000, 1000));
    Bind("bare", "Tree", Point(3000, 1000));
    RunScript(R"(
        assert(o.GetCurrentLOD(rug) == -1, "never drawn")
        assert(o.GetNumTris(rug) == 0 and o.GetNumVertices(bare) == 0)
    )");
    // Until an object has a render object the level is -1 and the counts are 0; from here on the
    // answers come from the attached one.
    pRug->SetRenderObj(new CountingRenderObj);
    RunScript("assert(o.GetCurrentLOD(rug) == 2 and o.GetNumTris(rug) == 120 and o.GetNumVertices(rug) == 64)");
}

// The mask picks which surface kinds paint. The centre lies under both the deck and the grass,
// while the second point, 400 along x, lies on the grass only.
TEST_F(ObjectSearch, TerrainTypesUnderTheSurfaces)
{
    Bind("rug", "Rug", Point(2000, 2000));
    const Point under(2000, 2000);
    // One reading serves for all three points, because the ground has the same type throughout
    // before anything is painted.
    const uint8_t nBefore = m_pTerrain->GetTypeAt(under);
    RunScript("o.SetSurfacesTerrainType(rug, 0, 7)");
    EXPECT_EQ(m_pTerrain->GetTypeAt(under), nBefore) << "kinds 0 paints nothing";
    // Every kind asked paints its own triangles.
    const Point beside(2400, 2000);
    RunScript("o.SetSurfacesTerrainType(rug, const.asWalk, 9)");
    EXPECT_EQ(m_pTerrain->GetTypeAt(under), 9);
    EXPECT_EQ(m_pTerrain->GetTypeAt(beside), nBefore);
    // 263 is 256 + 7, so 7 is stored. The terrain square also covers the centre, where it replaces
    // the 9 painted through the walk surface.
    RunScript("o.SetSurfacesTerrainType(rug, const.asTerrain, 263)");
    EXPECT_EQ(m_pTerrain->GetTypeAt(under), 7) << "the low 8 bits";
    EXPECT_EQ(m_pTerrain->GetTypeAt(beside), 7);
    EXPECT_EQ(m_pTerrain->GetTypeAt(Point(3000, 2000)), nBefore) << "outside the surface";
}

// The question is whether a walk surface lies above the point. The second point is 150 from the
// centre, off the deck but still within the terrain square, so terrain surfaces do not count.
TEST_F(ObjectSearch, PointsOverTheWalkSurfaces)
{
    Bind("rug", "Rug", Point(2000, 2000));
    RunScript(R"(
        assert(o.IsPointOverObject(rug, point(2000, 2000, 0)) == true, "the deck 50 above")
        assert(o.IsPointOverObject(rug, point(2150, 2000, 0)) == false, "beside the deck")
        assert(o.IsPointOverObject(rug, point(2000, 2000, 60)) == false, "above it")
    )");
}

TEST_F(ObjectSearch, BadCalls)
{
    Bind("rug", "Rug", Point(2000, 2000));
    RunScript(R"(
        for i, f in ipairs{o.ApplySurfaces, o.ClearSurfaces, o.SetSurfacesTerrainType, o.IsPointOverObject,
                           o.GetCurrentLOD, game.FindNearestObject, game.IsObjInsideCylinder} do
          assert(select("#", f()) == 0, i)
        end
        assert(o.GetNumTris() == 0 and o.GetNumVertices(rug, 1) == 0)
        assert(select("#", o.ApplySurfaces(rug, "x")) == 0 and select("#", o.ClearSurfaces(rug, 1, 2)) == 0)
    )");
    // Seven calls without arguments, the two counting calls and the two surface calls with wrong
    // arguments make 11, one report apiece.
    EXPECT_EQ(Reported("expected"), 11);
}

} // namespace
