// The table "game"'s entity, class, diplomacy and time functions, driven
// from Lua through the engine's script host.
#include "ZOK/objects/luaEntityExports.h"

#include <gtest/gtest.h>

#include "ZOK/app/appEntityFiles.h"
#include "ZOK/app/appLuaTables.h"
#include "ZOK/lua/luaPoint.h"
#include "ZOK/objects/geObjectClass.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geSession.h"
#include "geEntityTestUtil.h"

namespace {

// One entity, Knight, serves two script classes, Soldier and Tower, so a change made through one
// class shows through the other. The game session stays unset until a test makes one.
class GameFunctions : public ZOKTest::EntityTest {
protected:
    void SetUp() override
    {
        EntityTest::SetUp();
        // The values return in the asserts: the sphere at z 100 with radius 50 gives a box from 50
        // to 150 in z and from -50 in x, while attack has no sphere and yields a zero box.
        WriteEntity("Knight", R"(<entity>
            <state id="idle"><bsphere value="0,0,100,50"/><attach name="Helm"/></state>
            <state id="attack"><anim file="a" duration="1200"/><moment id="a" time="600"/></state>
        </entity>)");
        LoadFolders();
        ZOK::RegisterPointLua(L);
        ZOK::RegisterBoxLua(L);
        ZOK::RegisterEntityGameLua(L);
        // define files a class with only its direct parent among the ancestors, which is enough
        // for this one level; a deeper tree would need the parent's ancestors copied too.
        // GetDescendents looks through g_Classes when called, so the order of the definitions does
        // not matter to it, but ReloadStaticClasses must follow them all.
        RunScript(R"(game.g_Classes = {}
            local function define(name, parent, members)
              members.class, members.__parents, members.__ancestors = name, {parent}, {}
              if parent then members.__ancestors[parent] = true end
              members.GetChildren = function() return {} end
              members.GetDescendents = function(self)
                local out = {}
                for n, c in pairs(game.g_Classes) do if c.__ancestors[self.class] then out[n] = true end end
                return out
              end
              game.g_Classes[name] = members
            end
            define("Object", nil, {})
            define("Soldier", "Object", {entity = "Knight"})
            define("Tower", "Object", {entity = "Knight"})
            game.ReloadStaticClasses())");
        ZOK::SetStaticClassManager(ZOK::CreateStaticClassManager());
    }
    void TearDown() override
    {
        // Deleting a null session does nothing, which covers the tests that make none. The pointer
        // must be reset, as a later test may expect to start without a session.
        delete g_pGameSession;
        g_pGameSession = nullptr;
        ZOK::ClearClasses();
        EntityTest::TearDown();
    }

    // Finds text anywhere in a console line and clears nothing, so a report made early in a test
    // still satisfies a check at its end, whichever call wrote it.
    bool Reported(const std::string& text)
    {
        for (const std::string& line : ZOKTest::Console())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
};

TEST_F(GameFunctions, EntitiesStatesAndClasses)
{
    // The speed modifier is a percentage: 1200 at 200 plays in 1200 * 100 / 200 = 600. A modifier
    // of 0 is refused and 200 stays. AnimMoments has to be set before ReloadEntityStateMoments
    // reads it, and the reloaded moment carries the type "resABM" in place of "x". Names given to
    // GetClassList may be split by commas or spaces, and a filter error drops the name it was
    // raised for.
    RunScript(R"(
        assert(game.IsValidEntity("Knight") == true and game.IsValidEntity("Nobody") == false)
        assert(select("#", game.IsValidEntity(5)) == 0, "a bad call returns nothing")
        local states = game.GetEntityStates("Knight")
        assert(#states == 2 and states[1] == "idle" and states[2] == "attack")
        assert(#game.GetEntityStates("Nobody") == 0)

        local box = game.GetEntityBoundingBox("Knight")
        assert(box:minx() == -50 and box:minz() == 50 and box:maxz() == 150)
        assert(game.GetEntityBoundingBox("Knight", const.esAttack):maxx() == 0)
        assert(game.GetEntityBoundingBox("Nobody"):maxz() == 0)
        assert(game.GetEntityBoundingBox():maxz() == 0, "a bad call gives the zero box")

        assert(game.GetStateName(const.esAttack) == "attack" and game.GetStateName(-1) == "--invalid state--")
        assert(game.GetStateNameFormat(0) == "esIdle" and game.GetStateNameFormat(99) == "es--invalid state--")
        assert(game.GetStateIdx("attack") == const.esAttack and game.GetStateIdx("nope") == -1)
        assert(game.GetStateIdx() == -1)
        assert(game.GetSpotNameByType(0x100000) == "spHelm" and game.GetSpotNameByType(5) == "sp")

        local moments = game.GetStateMoments("Knight", const.esAttack)
        assert(#moments == 1 and moments[1].type == "a" and moments[1].time == 600)
        assert(#game.GetStateMoments("Knight", 99) == 0)
        AnimMoments = {Knight = {attack = {{type = "x", time = 5}}}}
        assert(game.ReloadEntityStateMoments("Knight", "attack") == true)
        assert(game.GetStateMoments("Knight", const.esAttack)[1].type == "resABM")
        assert(game.ReloadEntityStateMoments("Knight", "nope") == false)

        assert(game.GetStateAnimDuration("Soldier", const.esAttack) == 1200)
        game.SetStateAnimSpeedModifier("Soldier", const.esAttack, 200)
        assert(game.GetStateAnimDuration("Soldier", const.esAttack) == 600)
        assert(game.GetStateAnimSpeedModifier("Tower", const.esAttack) == 200, "the entity is shared")
        game.SetStateAnimSpeedModifier("Soldier", const.esAttack, 0)
        assert(game.GetStateAnimSpeedModifier("Soldier", const.esAttack) == 200)
        assert(game.GetStateAnimDuration("Nobody", 0) == 0 and game.GetStateAnimSpeedModifier("Nobody", 0) == 100)

        local all = game.GetClassList("Object, Bogus")
        assert(#all == 2, "Object itself is abstract, the unknown name is dropped")
        assert(#game.GetClassList("Object", function() return 1 end) == 0, "only the boolean true keeps")
        local kept = game.GetClassList("Soldier Tower", function(name) return true end)
        assert(#kept == 2 and kept[1] == "Soldier" and kept[2] == "Tower")
        local partial = game.GetClassList("Tower,Soldier", function(name)
          if name == "Soldier" then error("boom") end
          return true
        end)
        assert(#partial == 1 and partial[1] == "Tower")
        assert(game.GetClassList() == "" and game.GetClassList(5) == "" and game.GetClassList("A", 5) == "")
    )");
    EXPECT_TRUE(Reported("boom while executing filter function"));
    EXPECT_TRUE(Reported("Invalid number of arguments - 1 or 2 expected, got 0"));
    EXPECT_TRUE(Reported("the speed modifier must be at least 1"));
}

TEST_F(GameFunctions, DiplomacyAndTimeNeedASession)
{
    // Without a session the queries answer 0 and the script runs on; two different reports tell a
    // missing realm from a missing session.
    RunScript(R"(
        game.MakeEnemies(2, 5)
        assert(game.GetRelation(2, 5) == 0 and game.PlayerMask(1) == 0 and game.GetEnemies(2) == 0)
        game.SetTimeFactor(50)
    )");
    EXPECT_TRUE(Reported("no realm is loaded"));
    EXPECT_TRUE(Reported("no game session"));

    g_pGameSession = new ZOK::GameSession;
    g_pGameSession->Init(new ZOK::Realm("missions/w/r/"));
    // A player's bit is 24 plus its number: player 5 has 1 << 29 = 0x20000000, player 1 has
    // 0x02000000. PlayerMask(8) gives 1, as bit 32 wraps to bit 0, while the relation calls refuse
    // 8 and -1. MakeEnemies and MakeNeutrals set both directions; SetRelation sets one, so player
    // 1 has no enemy after SetRelation(0, 1, 1).
    RunScript(R"(
        game.MakeEnemies(2, 5)
        assert(game.GetRelation(2, 5) == 1 and game.GetRelation(5, 2) == 1)
        assert(game.GetEnemies(2) == 0x20000000)
        game.MakeNeutrals(5, 2)
        assert(game.GetEnemies(2) == 0 and game.GetRelation(5, 2) == 0)
        game.SetRelation(0, 1, 1)
        assert(game.GetEnemies(0) == 0x02000000 and game.GetEnemies(1) == 0)
        assert(game.PlayerMask(8) == 1 and game.PlayerMask(0) == 0x01000000)
        game.SetRelation(0, 8, 1)
        game.MakeEnemies(-1, 3)
        assert(game.GetRelation(9, 0) == 0 and game.GetEnemies(8) == 0)
        assert(game.GetEnemies(3) == 0, "a bad player changes nothing")
        game.SetTimeFactor(50)
        game.SetAnimTimeFactor(0)
    )");
    EXPECT_TRUE(Reported("player 8 outside 0..7"));
    EXPECT_TRUE(Reported("player -1 outside 0..7"));
    // The 50 and the 0 passed by the script do not stick: the factors read back as 100 and 1.
    EXPECT_EQ(g_pGameSession->GetTimeFactor(), 100);
    EXPECT_EQ(g_pGameSession->GetAnimTimeFactor(), 1);
    EXPECT_EQ(g_pGameSession->GetRealm()->GetDiplomacy()->GetEnemies(0), 0x02000000u);
}

// game.GetEntityFiles: the texture files of the main mesh's materials of
// every state, as the renderer's lister names them (sorted, once each, no
// empty names), the meshes and the animations.
class EntityFiles : public ZOKTest::EntityTest {
protected:
    void SetUp() override
    {
        EntityTest::SetUp();
        WriteEntity("Archer", R"(<entity path="M">
            <state id="idle"><mesh file="a.smsh"/><material id="x" file="a.mtl.xml"/>
              <material id="y" file="b.mtl.xml"/></state>
            <state id="walk"><mesh file="w.smsh"/><material id="x" file="a.mtl.xml"/>
              <anim file="walk.anm" duration="100"/></state></entity>)");
        LoadFolders();
        ZOK::RegisterAppGameLua(L);
    }
    void TearDown() override
    {
        // The lister outlives the fixture; left set, it would give a later test textures where it
        // expects none.
        ZOK::SetMaterialTextureLister(nullptr);
        EntityTest::TearDown();
    }
};

TEST_F(EntityFiles, TexturesComeFromTheRenderersLister)
{
    // With no lister set, the texture list is empty and no error is raised.
    RunScript("local t = game.GetEntityFiles('Archer') assert(#t == 0)");
    // It is given the material's file name without the entity's path M and returns finished
    // texture names, which reach the script unchanged. The stone texture comes from both materials
    // and must appear once, and bark sorts before it.
    ZOK::SetMaterialTextureLister([](const char* szMaterial, std::vector<std::string>& out) {
        const std::string material = szMaterial;
        if (material == "a.mtl.xml")
            out.insert(out.end(), {"M/stone.tga", "", "M/bark.tga"});
        else if (material == "b.mtl.xml")
            out.push_back("M/stone.tga");
    });
    RunScript("local t, m, a = game.GetEntityFiles('Archer')\n"
              "assert(table.concat(t, ' ') == 'M/bark.tga M/stone.tga', table.concat(t, ' '))\n"
              "assert(table.concat(m, ' ') == 'M/a.smsh M/w.smsh', table.concat(m, ' '))");
}

} // namespace
