#include "ZOK/world/luaCollision.h"

#include <gtest/gtest.h>

#include "ZOK/lua/luaPoint.h"
#include "ZOK/objects/luaGameObject.h"
#include "ZUB/core/crBitGrid.h"
#include "geSurfaceTestUtil.h"

namespace {

using ZOK::GameObject;
using ZUB::Point;

// The collision globals over a running realm with the scripts' side of
// object twins (as a game writes it) and a class tree
// Object <- Unit <- Soldier, Object <- Hut.
class LuaCollision : public ZOKTest::SurfaceTest {
protected:
    void SetUp() override
    {
        SurfaceTest::SetUp();
        ZOK::RegisterPointLua(L);
        ZOK::RegisterBoxLua(L);
        RunScript("game = {}");
        ZOK::RegisterLuaGameObject(L);
        ZOK::RegisterCollisionFunctions(L);
        RunScript(R"(
            game.g_LuaObjRefs = {}
            function game.PlaceObject(class, t, ptr, late)
                local o = setmetatable({ __cobject = ptr, class = class }, { __index = g_CObjectFuncs })
                game.g_LuaObjRefs[ptr] = o
                return o
            end
            game.objlist = {}
            function game.objlist.new(self) return { userdatatype__ = "objlist" } end
            game.g_Classes = {}
            local Class = {}
            function Class:GetChildren()
              local out = {}
              for name, class in pairs(game.g_Classes) do
                if class.__parents[1] == self.class then out[#out + 1] = name end
              end
              return out
            end
            function Class:GetDescendents()
              local out = {}
              for name, class in pairs(game.g_Classes) do if class.__ancestors[self.class] then out[name] = true end end
              return out
            end
            local function define(name, parents, ancestors)
              game.g_Classes[name] = setmetatable({class = name, __parents = parents, __ancestors = ancestors},
                                                  {__index = Class})
            end
            define("Object", {}, {})
            define("Unit", {"Object"}, {Object = true})
            define("Soldier", {"Unit"}, {Unit = true, Object = true})
            define("Hut", {"Object"}, {Object = true})
        )");
        ZOK::SetStaticClassManager(ZOK::CreateStaticClassManager());
        WriteEntity("Hut", R"(<entity><state id="idle"><bsphere value="0,0,200,400"/>
              <surf type="collision" points="-100,-100,0;100,-100,0;100,-100,300"/>
              <surf type="collision" points="-100,-100,0;100,-100,300;-100,-100,300"/>
            </state></entity>)");
        WriteEntity("Soldier", R"(<entity><mesh_description id="d"><collision_sphere value="0,0,50,40"/></mesh_description>
            <state id="idle"><mesh_ref ref="d"/><bsphere value="0,0,50,60"/></state></entity>)");
        LoadAll();
        DefineEntityClass("Hut", ZOK::efCollision, ZOK::cfLuaObject);
        DefineEntityClass("Soldier", ZOK::efCollision, ZOK::cfLuaObject)->m_nRadius = 50;
    }
    // Makes the object and its twin the script global of that name.
    GameObject* Place(const char* szGlobal, const char* szClass, const Point& p)
    {
        GameObject* pObject = Make(szClass, p);
        ZOK::PushLuaObject(L, pObject);
        lua_setglobal(L, szGlobal);
        return pObject;
    }
    std::string Errors()
    {
        std::string text;
        for (const std::string& line : ZOKTest::Console())
            text += line + "\n";
        ZOKTest::Console().clear();
        return text;
    }
};

TEST_F(LuaCollision, CollidePFWalksTheLandGrid)
{
    ZUB::HierarchicalBitGrid* pLand = m_pTerrain->GetPassGrid(0);
    pLand->Set(2, 10, false); // the cell of (500 .. 549, 100 .. 149)
    RunScript(R"(
        local function eq(p, x, y) return p:x() == x and p:y() == y end
        assert(eq(CollidePF(point(510, 110), point(20, 10)), 530, 120), "one cell: the end, blocked or not")
        assert(eq(CollidePF(point(320, 110), point(190, 0)), 320, 110), "the end cell is blocked: the start")
        assert(eq(CollidePF(point(310, 110), point(200, 0)), 460, 110), "a step in the blocked cell: the one before")
        local p = CollidePF(point(310, 120), point(400, 0))
        assert(p:x() < 500 and p:x() >= 440, "stops before the blocked cell")
        assert(eq(CollidePF(point(310, 60), point(400, 0)), 710, 60), "a free row")
        local off = CollidePF(point(100, 100), point(-400, 0))
        assert(off:x() >= 0, "the walk stops at the map's edge")
        local far = CollidePF(point(15900, 100), point(5000, 0))
        assert(far:x() < 16000, "and at its far edge")
        assert(eq(CollidePF(point(-500, -500), point(-300, -10)), -500, -500), "wholly off the map")
        assert(eq(CollidePF(point(30, 100), point(-60, 0)), 30, 100), "an end just left of the map is off the grid")
    )");
    RunScript("assert(CollidePF(point(1, 1)):x() == 0)");
    EXPECT_NE(Errors().find("Invalid number of arguments - 2 expected, got 1"), std::string::npos);
}

TEST_F(LuaCollision, CollideStopsAtWallsAndUnitsAndSlides)
{
    Place("hut", "Hut", Point(5000, 5000, 0));
    Place("soldier", "Soldier", Point(6000, 4500, 0));
    RunScript(R"(
        -- Script values in tenths: scale 10.
        local p, tri, obj = Collide(point(50000, 45000), 200, point(0, 10000), 10, false, false)
        assert(p:y() <= 49000 - 200 and p:y() > 48500, "stops before the wall " .. p:y())
        assert(tri == true and obj == hut, "met the hut's wall")
        assert(p:z() == point(1, 1):z(), "no height")

        local q = Collide(point(55000, 45000), 200, point(10000, 0), 10, false, false)
        assert(q:x() == 65000, "false: no unit circles " .. q:x())
        local r, isTri, who = Collide(point(55000, 45000), 200, point(5500, 0), 10, true, false)
        assert(r:x() < 60000 - 500 - 200 + 2 and isTri == false and who == soldier, "true: units stop the move")
        local r2 = Collide(point(55000, 45000), 200, point(5500, 0), 10, "Hut", false)
        assert(r2:x() == 60500, "a class without instances nearby")
        local r3 = Collide(point(55000, 45000), 200, point(5500, 0), 10, "Unit", false, nil,
                           function(o) return o ~= soldier end)
        assert(r3:x() == 60500, "the filter drops the soldier")

        -- Sliding along the wall from an oblique move.
        local s = Collide(point(48000, 45000), 200, point(4000, 8000), 10, false, true)
        local n = Collide(point(48000, 45000), 200, point(4000, 8000), 10, false, false)
        assert(s:x() > n:x() + 100, "the slide goes on along the wall")
        assert(s:y() <= 49000 - 200, "without entering it")
    )");
    EXPECT_EQ(Errors(), "");
}

TEST_F(LuaCollision, ContainersKeepPositionsAndOnlyTheirOwnPayload)
{
    RunScript(R"(
        local c = CollideRealPosContainer()
        assert(RealPosContainerToString(c) == "0.0000, 0.0000, 0.0000")
        Collide(point(10000, 10000), 100, point(1234, 0), 10, false, false, c)
        assert(RealPosContainerToString(c) == "11234.0000, 10000.0000, 0.0000", RealPosContainerToString(c))
        local d = CloneRealPosContainer(c)
        assert(RealPosContainerToString(d) == RealPosContainerToString(c) and d ~= c)
        -- Near the container (within three radii) the move starts there.
        local p = Collide(point(11000, 10000), 100, point(10, 0), 10, false, false, c)
        assert(p:x() == 11244, "from the container " .. p:x())
        -- Farther: from the position.
        local q = Collide(point(20000, 10000), 100, point(10, 0), 10, false, false, c)
        assert(q:x() == 20010)
        assert(RealPosContainerToString() == "" and RealPosContainerToString(5) == "")
        assert(CloneRealPosContainer(5) == nil and CloneRealPosContainer(c, c) == nil)
    )");
    EXPECT_EQ(Errors(), "");
    // Any other userdata is refused: a pointer would otherwise be written.
    GameObject* pObject = Make("Hut", Point(9000, 9000, 0));
    lua_pushlightuserdata(L, pObject);
    lua_setglobal(L, "raw");
    RunScript(R"(
        local p = Collide(point(10000, 10000), 100, point(10, 0), 10, false, false, raw)
        assert(p:x() == 0 and p:y() == 0, "refused")
        assert(RealPosContainerToString(raw) == "")
        assert(CloneRealPosContainer(raw) == nil)
        assert(RealPosContainerToString(point(1, 2)) == "")
    )");
    const std::string errors = Errors();
    EXPECT_NE(errors.find("arg 7 - 'RealPosContainer' expected, got 'userdata'"), std::string::npos) << errors;
}

TEST_F(LuaCollision, DeepWaterBlocksOnFlatGround)
{
    uint16_t* pWater = m_pTerrain->GetWaterHeights();
    for (int y = 0; y < m_pTerrain->GetWaterHeight(); ++y)
        for (int x = m_pTerrain->GetWaterWidth() / 2; x < m_pTerrain->GetWaterWidth(); ++x)
            pWater[x + y * m_pTerrain->GetWaterWidth()] = 61;
    RunScript(R"(
        local p = Collide(point(60000, 50000), 300, point(30000, 0), 10, false, false)
        assert(p:x() < 80000, "water over 60 deep blocks " .. p:x())
        local q = Collide(point(20000, 50000), 300, point(10000, 0), 10, false, false)
        assert(q:x() == 30000, "dry ground does not")
    )");
}

TEST_F(LuaCollision, CollideUnitsPassesOverUnitsAtOtherHeightsAndTemplates)
{
    Place("a", "Soldier", Point(6000, 5000, 0));
    GameObject* pHigh = Place("b", "Soldier", Point(6000, 5600, 30));
    GameObject* pTemplate = Place("t", "Soldier", Point(6000, 6200, 0));
    pTemplate->SetEnumFlags(ZOK::efTemplate);
    (void)pHigh;
    // Positions and displacements meet the circles in tenths; heights are
    // compared in world units.
    RunScript(R"(
        local function list(...) return {userdatatype__ = "objlist", ...} end
        local function move(units, y)
            return CollideUnits(units, point(50000, y * 10, 0), 300, point(9500, 0), false)
        end
        local d = move(list(a), 5000)
        assert(d:x() == 60000 - 500 - 300 - 1 - 50000, "a unit on the same level stops the move " .. d:x())
        assert(move(list(b), 5600):x() == 9500, "30 above: passed over")
        b.collision_height = -10
        assert(move(list(b), 5600):x() < 9500, "its collision height brings it within 25")
        assert(move(list(t, a), 6200):x() == 9500, "a template is passed over")
        assert(move(list(t, a), 5000):x() == d:x(), "and the rest still counts")
        local e = CollideUnits(list(a), point(50000, 50000, 0), 300, point(9500, 0), true)
        assert(e:x() == d:x() and e:y() ~= 0, "the slide turns along the circle")
        local z = CollideUnits(list(a), point(1, 1), 3)
        assert(z:x() == 0 and z:y() == 0, "argument errors: the zero point")
    )");
    EXPECT_NE(Errors().find("Invalid number of arguments - 5 expected, got 3"), std::string::npos);
}

TEST_F(LuaCollision, NormalsAndTeleportPoints)
{
    Place("hut", "Hut", Point(5000, 5000, 0));
    RunScript(R"(
        assert(CollideSphere(point(9000, 9000, 100), 50, point(0, 0)) == nil, "nothing nearby: nothing")
        local n = CollideSphere(point(5000, 4850, 100), 60, point(0, 0))
        assert(n:x() == 0 and n:y() == -4096, "the wall's normal")
        assert(CollideEllipsoid(point(5000, 4850, 100), 60, 20, point(0, 100)):y() == -4096)
        local r = CollideSphereAndObject(point(5000, 4850, 100), 60, point(0, 0), true, hut)
        assert(r:y() == 4096, "reversed, against that object only")
        assert(CollideSphere("x") == 0, "argument errors give 0")
        local t = GetTeleportPoint(point(15800, 1000), 50, point(1000, 0), false)
        assert(t:x() == 0 and t:y() == 0, "off the terrain: searched back to the position " .. t:x())
        local u = GetTeleportPoint(point(1000, 1000), 50, point(300, 0), false)
        assert(u:x() == 300 and u:y() == 0)
    )");
}

} // namespace

namespace {

// Positions, displacements and radii at the ends of the coordinate range (a
// script's arithmetic gone wrong) give a point along the asked direction, not
// an overflowed sum or length.
TEST_F(LuaCollision, MovesOfAnyLengthGiveAPointAlongTheirDirection)
{
    Place("hut", "Hut", Point(5000, 5000, 0));
    RunScript(R"(
        local big, low = 2147483647, -2147483648
        local units = {userdatatype__ = "objlist"}
        local function sign(n) return n > 0 and 1 or (n < 0 and -1 or 0) end
        -- The directions below are along an axis or the diagonal: the
        -- point's signs are the displacement's, a diagonal stays one.
        local function along(p, dx, dy, what, x0, y0)
            local x, y = p:x() - (x0 or 0), p:y() - (y0 or 0)
            assert(x == 0 and y == 0 or sign(x) == sign(dx) and sign(y) == sign(dy) and (dx ~= dy or x == y),
                   what .. ": " .. p:x() .. ", " .. p:y())
        end
        for _, d in ipairs({ {big, 0}, {0, low}, {big, big}, {low, low} }) do
            local what = d[1] .. ", " .. d[2]
            along(CollideUnits(units, point(1000, 1000), 50, point(d[1], d[2]), true), d[1], d[2], "units " .. what)
            along(CollideUnits(units, point(big, low), big, point(d[1], d[2]), false), d[1], d[2], "units far " .. what)
            local t = GetTeleportPoint(point(1000, 1000), 50, point(d[1], d[2]), false)
            along(t, d[1], d[2], "teleport " .. what)
            assert(t:x() >= -1000 and t:y() >= -1000, "teleport lands on the map: " .. what)
            GetTeleportPoint(point(big, big), big, point(d[1], d[2]), true)
            Collide(point(1000, 1000), 50, point(d[1], d[2]), 1, false, false)
            Collide(point(low, low), big, point(d[1], d[2]), 1, false, true, CollideRealPosContainer())
            along(CollidePF(point(510, 110), point(d[1], d[2])), d[1], d[2], "land " .. what, 510, 110)
            CollidePF(point(low, big), point(d[1], d[2]))
        end
    )");
    EXPECT_EQ(Errors(), "");
}

} // namespace
