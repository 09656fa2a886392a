// Map placement, destruction and the free-place search from Lua.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "ZOK/editor/edEditor.h"
#include "ZOK/objects/geEntity.h"
#include "ZUB/core/crBitGrid.h"
#include "ZOK/objects/geObject.h"
#include "luaObjectScriptTestUtil.h"

namespace {

using ZUB::Point;

// The fixture gives class Building a two-state entity and sets enum flags on class Tree, and the
// tests then place objects from Lua and read them back from the map. Placement calls fill
// position, angle, scale, axis, color, state and group. The other tests cover bad class names and
// arguments, destruction, the free-place search, cloning and entity changes. Placed is how most of
// them find what a script made.
class ObjectPlacement : public ZOKTest::ObjectScriptTest {
protected:
    void SetUp() override
    {
        ObjectScriptTest::SetUp();
        WriteEntity("Hut", R"(<entity><state id="idle"><anim file="i" duration="500"/></state><state id="burning"><anim file="b" duration="500"/></state></entity>)");
        // The entity file has to be written before the folders are loaded, and the Lua class edits
        // have to precede the class table reload, which picks them up.
        LoadFolders();
        RunScript(R"(
            game.g_Classes.Building.entity = "Hut"
            game.g_Classes.Tree.__enumflags = 0x18
        )");
        ZOK::ReloadClassTable();
    }

    // The objects of a class in the map, in map order.
    std::vector<ZOK::GameObject*> Placed(const char* szClass)
    {
        std::vector<ZOK::GameObject*> all, out;
        m_pMap->CollectAll(all, 0, 0xFFFFFFFFu);
        // The class name itself is compared, so an object of a derived class is not counted under
        // its base.
        for (ZOK::GameObject* p : all)
            if (p->GetClassName() == ZUB::InternedStr(szClass))
                out.push_back(p);
        return out;
    }
};

TEST_F(ObjectPlacement, MapObjectsTakeEveryArgument)
{
    // The three forms differ in layout: the first takes the position and axis as points, the
    // others as separate numbers. In the first and third the group comes last, and -1 there leaves
    // the building ungrouped.
    RunScript(R"(
        game.PlaceAndInit("Building", point(1000, 2000), 90, 150, nil, "burning", -1)
        game.PlaceAndInit2("Unit", 3000, 4000)
        game.PlaceAndInit3("Unit", 5000, 6000, 7, 45, 80, 0x7F112233, 0, 0, 4096, 5, 3)
    )");
    const auto buildings = Placed("Building");
    ASSERT_EQ(buildings.size(), 1u);
    const ZOK::GameObject* pHut = buildings[0];
    EXPECT_EQ(pHut->GetPos(), Point(1000, 2000));
    // Scripts give whole degrees while the object stores sixtieths of a degree: 90 becomes 5400,
    // and 45 below becomes 2700.
    EXPECT_EQ(pHut->GetAngle(), 90 * 60);
    EXPECT_EQ(pHut->GetScale(), 150);
    EXPECT_EQ(pHut->GetAxis(), Point(0, 0, 4096)) << "nil: upright";
    EXPECT_EQ(pHut->GetState(), ZOK::GetStateIndex("burning"));
    EXPECT_TRUE(pHut->GetFlags() & ZOK::gofPermanent);

    const auto units = Placed("Unit");
    // Stops the test here if a unit is missing, since the lines below index both entries. Map
    // order puts the unit at (3000, 4000) first.
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units[0]->GetPos(), Point(3000, 4000)) << "z omitted: on the ground";
    EXPECT_EQ(units[0]->GetColorModifier(), 0x64646464u);
    EXPECT_EQ(units[1]->GetPos(), Point(5000, 6000, 7));
    EXPECT_EQ(units[1]->GetAngle(), 45 * 60);
    EXPECT_EQ(units[1]->GetScale(), 80);
    EXPECT_EQ(units[1]->GetAxis(), Point(0, 0, 4096));
    // The script passed 0x7F112233. Its top byte 0x7F is dropped and the 0x64 of the default
    // 0x64646464 stays, giving 0x64112233.
    EXPECT_EQ(units[1]->GetColorModifier(), 0x64112233u) << "low 24 bits; the opacity byte stays";
    EXPECT_EQ(m_pEditor->GetGroupId(units[1]), 3) << "the editor's group";
    EXPECT_TRUE(units[1]->IsGrouped());
    EXPECT_EQ(m_pEditor->GetGroupId(pHut), -1);
    EXPECT_FALSE(pHut->IsGrouped());
}

TEST_F(ObjectPlacement, StatesAndSurfaceBits)
{
    RunScript(R"(
        game.PlaceAndInit2("Building", 1000, 1000, 0, 0, 100, 0, 0, 4096, "nosuchstate")
        game.PlaceAndInit2("Tree", 2000, 1000)
        game.PlaceAndInit2("Unit", 3000, 1000)
    )");
    const ZOK::GameObject* pHut = Placed("Building").at(0);
    // The fixture's entity lists idle before burning, so the fallback is idle.
    EXPECT_EQ(pHut->GetState(), ZOK::GetStateIndex("idle")) << "an unknown state: the entity's first";
    EXPECT_TRUE(Placed("Tree").at(0)->GetEnumFlags() & ZOK::efNoSurfaces) << "the class suppresses surfaces";
    // The counterpart to the tree: neither of the two bits is set on a class whose enum flags the
    // fixture left alone.
    EXPECT_FALSE(Placed("Unit").at(0)->GetEnumFlags() & (ZOK::efNoSurfaces | ZOK::efNoGeometricSurf));
}

// A report is suppressed only while the same name directly follows itself. Of the five Bogus calls
// the second is silent, the one after the table argument reports again, and so does the one after
// the valid Unit, which makes three.
TEST_F(ObjectPlacement, UnknownClassesAreReportedOncePerRun)
{
    RunScript(R"(
        game.PlaceAndInit2("Bogus", 1000, 1000)
        game.PlaceAndInit2("Bogus", 1000, 1000)
        game.PlaceAndInit2({}, 1000, 1000)
        game.PlaceAndInit2("Bogus", 1000, 1000)
        game.PlaceAndInit2("Unit", 1000, 1000)
        game.PlaceAndInit2("Bogus", 1000, 1000)
    )");
    EXPECT_EQ(Reported("Object of invalid class 'Bogus' present on map"), 3);
    // A table in place of the class name counts as an empty name; it is reported, not raised as an
    // error.
    EXPECT_EQ(Reported("Object of invalid class '' present on map"), 1);
    EXPECT_EQ(Placed("Unit").size(), 1u);
}

TEST_F(ObjectPlacement, PointArgumentsRaiseScriptErrors)
{
    struct Row {
        const char* szCall;
        const char* szError;
    };
    // The first call leaves out the axis, which fails although an explicit nil is accepted as
    // upright. The second has a wrong position and no axis either, and the error names the
    // position.
    const Row rows[] = {
        {"game.PlaceAndInit('Unit', point(1, 1), 0, 100)", "bad argument #5 to 'PlaceAndInit' ('point' expected)"},
        {"game.PlaceAndInit('Unit', 5)", "bad argument #2 to 'PlaceAndInit' ('point' expected)"},
    };
    for (const Row& row : rows) {
        // The calls are loaded and run by hand because they must raise an error, which pcall
        // catches and leaves on top of the stack for the text check.
        ASSERT_EQ(luaL_loadstring(L, row.szCall), 0);
        ASSERT_NE(lua_pcall(L, 0, 0, 0), 0) << row.szCall;
        EXPECT_NE(std::string(lua_tostring(L, -1)).find(row.szError), std::string::npos) << lua_tostring(L, -1);
        // Removes the error text so that the next row starts with a balanced stack.
        lua_pop(L, 1);
    }
    // A call that fails on its arguments leaves no object in the map, even though the class is
    // valid.
    EXPECT_EQ(Placed("Unit").size(), 0u);
}

TEST_F(ObjectPlacement, DestroyedObjectsWaitForCollection)
{
    ZOK::GameObject* pUnit = Bind("unit", "Unit", Point(1000, 1000));
    // Destroying only marks the object, so the pointer can still be read afterwards. The call
    // without an argument is reported and returns normally.
    RunScript("game.__DestroyObject(unit) game.__DestroyObject()");
    EXPECT_TRUE(pUnit->GetFlags() & ZOK::gofWaitingGC);
    EXPECT_EQ(Reported("Invalid number of arguments - 1 expected, got 0"), 1);
}

TEST_F(ObjectPlacement, FreePlacesForBuildings)
{
    // The first sample lies at the radius in direction 60 degrees, cut to whole units: 500 * 0.5 =
    // 250 and 500 * 0.866 = 433, so the expected place is (5250, 5433).
    const int32_t nDx = static_cast<int32_t>(500 * std::cos(M_PI / 3)), nDy = static_cast<int32_t>(500 * std::sin(M_PI / 3));
    const std::string first = "point(" + std::to_string(5000 + nDx) + ", " + std::to_string(5000 + nDy) + ", 0)";
    RunScript(("assert(game.FindPlace(point(5000, 5000), 0) == point(0, 0))\n"
               "assert(game.FindPlace(point(5000, 5000), 500) == " + first + ", 'the first sample, at 60 degrees')\n"
               "assert(game.FindPlace(point(5000, 5000)) == point(0, 0, 0), 'a bad call')")
                  .c_str());
    // A visible building there pushes the place to the next free sample.
    Make("Building", Point(5000 + nDx, 5000 + nDy));
    // Only the difference from the first sample is checked, so the test does not depend on the
    // order of the later ones.
    RunScript(("assert(game.FindPlace(point(5000, 5000), 500) ~= " + first + ")").c_str());
    // No passable land anywhere: no place.
    m_pTerrain->GetPassGrid(0)->Fill(false);
    RunScript("assert(game.FindPlace(point(5000, 5000), 4000) == point(0, 0))");
    // Nor with the smallest radius, whose search ends at once: its samples
    // are spread so that a large world does not ask for billions.
    const auto start = std::chrono::steady_clock::now();
    RunScript("assert(game.FindPlace(point(5000, 5000), 1) == point(0, 0))");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
}

} // namespace

namespace {

TEST_F(ObjectPlacement, ScriptObjectsCopiesAndLooks)
{
    // Shifter carries the shapeshifter flag that ChangeEntity requires; the plain unit lacks it
    // and is refused below even with an entity that exists.
    ZOKTest::DefineClass("Shifter", ZOK::cfShapeshifter)->m_pEntity = ZOK::FindEntity("Hut");
    ZOK::GameObject* pShifter = Bind("shifter", "Shifter", Point(1000, 1000));
    ZOK::GameObject* pUnit = Bind("unit", "Unit", Point(2000, 1000));
    RunScript(R"(
        local o = game.PlaceObject("Spirit")
        assert(type(o.__cobject) == "userdata" and game.g_LuaObjRefs[o.__cobject] == o)
        local x, y, z = o:GetPos():xyz()
        assert(x < -2000000000 and y == x and z == x, "made outside the map")
        assert(game.__PlaceObject("Nobody", {}) == nil, "no class record: nil, not a null pointer")
        local copy = unit:Clone()
        assert(copy ~= unit and copy.name == "unit" and copy:GetPos() == unit:GetPos())
        assert(unit:Clone(1) == 0, "a bad call gives 0")
        assert(unit:ChangeEntity("Hut") == false, "not a shapeshifter")
        assert(shifter:ChangeEntity("Nothing") == false)
        assert(shifter:ChangeEntity("Building") == true and shifter.current_class == "Building")
        assert(shifter:ChangeEntity("Walker") == false, "no such entity loaded")
    )");
    // The accepted change to Building leaves the bit set on the shifter, while the refused change
    // leaves the unit without it.
    EXPECT_TRUE(pShifter->GetEnumFlags() & ZOK::efNoSurfaces);
    EXPECT_FALSE(pUnit->GetEnumFlags() & ZOK::efNoSurfaces);
    // A class argument that is a table and a missing second argument both raise errors, unlike the
    // well-formed call with an unknown class above, which returns nil.
    for (const char* szCall : {"game.__PlaceObject({}, {})", "game.__PlaceObject('Spirit')"}) {
        ASSERT_EQ(luaL_loadstring(L, szCall), 0);
        ASSERT_NE(lua_pcall(L, 0, 0, 0), 0) << szCall;
        const std::string error = lua_tostring(L, -1);
        EXPECT_TRUE(error.find("string expected, got table") != std::string::npos ||
                    error.find("table expected, got no value") != std::string::npos)
            << error;
        lua_pop(L, 1);
    }
}

} // namespace
