// Placement fixtures: the object script fixture (luaObjectScriptTestUtil.h)
// with the placement and boids functions registered in "game" and a fixed
// set of entities and classes. The entity records are cached by name for
// the program's life, so every test sees the same entities under the same
// names.
//   Sq100   build square (0, 0)-(100, 100)       class Sq100 (Building)
//   House   build square (-50, -50)-(50, 50)     class House (Building)
//   Wide    build (-200, -100)-(200, 100), service (-200, 100)-(200, 300)
//   Offset  build (-100, -50)-(300, 50)          class Offset (Building)
//   Bare    a selection surface only             class Bare (Building)
//   Mirror  one build, service, walk and terrain triangle each
//   Flat    build square (-100, -100)-(100, 100) at height 0
//   Spotty  Flat with an "Aboveground" spot at height 30
//   Ring409, Ring410  build squares 409 and 410 wide, heights 0 and 10
//   Deck    walk and build square (-300, -300)-(300, 300) at 100; class Deck (Platform, walkable)
//   Tower   House with two "Attackspot" spots, (100, 0, 0) and (0, 100, 0)
//   Stairs  a walk ramp (-100, -100, 0)-(100, 100, 100), top edge at y 100; class Stairs (PlatformStairs)
//   Shore, Pier  Flat with an "Abovesurface" or "Abovewater" spot at height 30
//   Ramp99, Ramp98  Stairs whose top edge runs from 100 at x 100 down to 99 or 98 at x -100
//   LongStairs  Stairs 2800 wide (x -1400..1400); classes of these (PlatformStairs)
//   Trooper a Unit of radius 50 with entity Sq100; Oak a Tree of radius 60; Morph a Shapeshifter
#pragma once

#include <string>

#include "ZOK/objects/luaConstruction.h"
#include "luaObjectScriptTestUtil.h"

namespace ZOKTest {

class PlaceTest : public ObjectScriptTest {
protected:
    void SetUp() override
    {
        ObjectScriptTest::SetUp();
        const auto state = [this](const char* szName, const std::string& body) {
            WriteEntity(szName, "<entity><state id=\"idle\">" + body + "</state></entity>");
        };
        state("Sq100", Square(0, 0, 100, 100));
        state("House", Square(-50, -50, 50, 50));
        state("Wide", Square(-200, -100, 200, 100) + Square(-200, 100, 200, 300, "", "", "service"));
        state("Offset", Square(-100, -50, 300, 50));
        state("Bare", R"(<surf type="selection" points="0,0;10,0;0,10"/>)");
        state("Mirror", R"(<surf type="build" points="10,0;100,0;10,50"/>
                           <surf type="service" points="10,0;100,0;10,-50"/>
                           <surf type="walk" points="10,0,5;100,0,5;10,50,5"/>
                           <surf type="terrain" points="10,0;100,0;10,50"/>)");
        state("Flat", Square(-100, -100, 100, 100, ",0"));
        state("Spotty", Square(-100, -100, 100, 100, ",0") + R"(<attach name="Aboveground" spot_pos="0,0,30"/>)");
        state("Ring409", Square(0, 0, 409, 409, ",0", ",10"));
        state("Ring410", Square(0, 0, 410, 410, ",0", ",10"));
        state("Deck", Square(-300, -300, 300, 300, ",100") + Square(-300, -300, 300, 300, ",100", ",100", "walk"));
        state("Tower", Square(-50, -50, 50, 50) + R"(<attach name="Attackspot" spot_pos="100,0,0"/>
                                                    <attach name="Attackspot" spot_pos="0,100,0"/>)");
        state("Stairs", Square(-100, -100, 100, 100, ",0", ",100", "walk"));
        state("Shore", Square(-100, -100, 100, 100, ",0") + R"(<attach name="Abovesurface" spot_pos="0,0,30"/>)");
        state("Pier", Square(-100, -100, 100, 100, ",0") + R"(<attach name="Abovewater" spot_pos="0,0,30"/>)");
        for (const char* szEnd : {"99", "98"})
            state((std::string("Ramp") + szEnd).c_str(),
                  std::string(R"(<surf type="walk" points="-100,-100,0;100,-100,0;100,100,100"/>)") +
                      R"(<surf type="walk" points="-100,-100,0;100,100,100;-100,100,)" + szEnd + "\"/>");
        state("LongStairs", Square(-1400, -100, 1400, 100, ",0", ",100", "walk"));
        LoadFolders();
        RunScript(R"(
            local function define(name, parent, members)
              members.class, members.__parents, members.__ancestors = name, {parent}, {}
              for _, k in ipairs{"__enumflags", "__gameflags", "__classflags", "pfclass"} do
                members[k] = members[k] or 0
              end
              local p = parent
              while p do members.__ancestors[p] = true p = game.g_Classes[p].__parents[1] end
              members.GetChildren = function() return {} end
              members.GetDescendents = function() return {} end
              game.g_Classes[name] = members
            end
            for _, base in ipairs{"Platform", "PlatformStairs", "PlatformBase", "Bush", "Shapeshifter"} do
              define(base, "Object", {})
            end
            for _, name in ipairs{"Sq100", "House", "Wide", "Offset", "Bare", "Mirror", "Flat", "Spotty",
                                  "Ring409", "Ring410", "Tower", "Shore", "Pier"} do
              define(name, "Building", {entity = name, __enumflags = 0x108})
            end
            define("Deck", "Platform", {entity = "Deck", __enumflags = 0x4008})
            define("Stairs", "PlatformStairs", {entity = "Stairs", __enumflags = 0x8})
            for _, name in ipairs{"Ramp99", "Ramp98", "LongStairs"} do
              define(name, "PlatformStairs", {entity = name, __enumflags = 0x8})
            end
            define("Pedestal", "PlatformBase", {entity = "House", __enumflags = 0x8})
            define("Trooper", "Unit", {entity = "Sq100", radius = 50, __enumflags = 0x208})
            define("Oak", "Tree", {entity = "Sq100", radius = 60, __enumflags = 0x8})
            define("Morph", "Shapeshifter", {__enumflags = 0x8})
        )");
        ZOK::ReloadClassTable();
        delete ZOK::g_pStaticClassManager;
        ZOK::SetStaticClassManager(ZOK::CreateStaticClassManager());
        ZOK::RegisterLuaFunctions(L, "game", ZOK::GetConstructionFunctions());
        ZOK::RegisterLuaFunctions(L, "game", ZOK::GetBoidsFunctions());
    }

    // Two "<surf>" triangles covering the rectangle; z1 is the height of
    // the low-y corners, z2 of the high-y ones (empty: no height).
    static std::string Square(int x0, int y0, int x1, int y1, const std::string& z1 = "",
                              const std::string& z2 = "", const char* szType = "build")
    {
        const std::string zTop = z2.empty() ? z1 : z2;
        const auto pt = [](int x, int y, const std::string& z) { return std::to_string(x) + "," + std::to_string(y) + z; };
        const std::string a = pt(x0, y0, z1), b = pt(x1, y0, z1), c = pt(x1, y1, zTop), d = pt(x0, y1, zTop);
        const std::string type = std::string("<surf type=\"") + szType + "\" points=\"";
        return type + a + ";" + b + ";" + c + "\"/>" + type + a + ";" + c + ";" + d + "\"/>";
    }
};

} // namespace ZOKTest
