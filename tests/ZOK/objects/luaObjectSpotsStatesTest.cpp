// Spots, states and entities by name from Lua.
#include <gtest/gtest.h>

#include "ZOK/objects/geObject.h"
#include "ZOK/objects/geObjectClass.h"
#include "ZUB/core/crDebug.h"
#include "ZUB/core/crRandom.h"
#include "luaObjectScriptTestUtil.h"

namespace {

using ZUB::kNoZ;
using ZUB::Point;

// "Post": idle with the origin, a lamp 100 ahead turned 90 degrees and a
// flag at half scale; walk with two lamps.
class ObjectSpotsStates : public ZOKTest::ObjectScriptTest {
protected:
    // Loading has to follow WriteEntity and precede FindEntity. The Lua globals set at the end are
    // shared by the scripts of all tests in this fixture.
    void SetUp() override
    {
        ObjectScriptTest::SetUp();
        // The lamp's offset and its turn are both visible after a rotation, and the flag's scale
        // of 50 differs from the default of 100. Two lamps in walk give the nearest and random
        // searches a real choice.
        WriteEntity("Post", R"(<entity>
            <state id="idle"><bsphere value="0,0,100,50"/>
              <attach name="lamp" spot_pos="100,0,0" spot_angle="90" spot_rot="0,0,1,90"/>
              <attach name="flag" spot_pos="0,0,200" spot_scale="50"/></state>
            <state id="walk"><attach name="lamp" spot_pos="10,0,0"/><attach name="lamp" spot_pos="20,0,0"/></state>
            </entity>)");
        LoadFolders();
        ZOKTest::DefineClass("Post", 0, ZOK::FindEntity("Post"));
        RunScript(R"(
            o = g_CObjectFuncs
            idle, walk, spLamp, spFlag = const.esIdle, const.esWalk, const.spLamp, const.spFlag
        )");
    }

    // GetRandomSpotPos draws from this generator, whereas the Sync form uses the one of the game
    // session.
    ZOKTest::ScopedAppRandom m_Random;
};

// Index -1 stands for the object itself, so it gives the object's own position and rotation. An
// index that is out of range gives an empty name.
TEST_F(ObjectSpotsStates, SpotsOfAnObject)
{
    ZOK::GameObject* pPost = Bind("post", "Post", Point(1000, 1000));
    // A quarter turn carries the lamp from (100, 0) to (0, 100), hence y = 1100 in the world. The
    // lamp's own 90 degrees add to the object's 90, which makes 180. Scripts get whole degrees,
    // while SetAngle takes minutes.
    pPost->SetAngle(90 * 60, 0, 0);
    Bind("bare", "Tree", Point(3000, 1000));
    // In walk the turned lamps stand at y = 1010 and 1020, so the point at 1020 selects the second
    // one. The end index is one past the last spot, hence the - 1.
    RunScript(R"(
        local lamp = o.GetSpotBeginIndex(post, spLamp)
        assert(o.GetSpotPos(post, lamp) == point(1000, 1100, 0), "turned with the object")
        assert(o.GetSpotPos(post, -1) == point(1000, 1000, 0) and o.GetSpotVisualPos(post, lamp) == point(1000, 1100, 0))
        local angle, axis = o.GetSpotRotation(post, -1)
        assert(angle == 90 and axis == point(0, 0, 4096), "the object's own")
        angle, axis = o.GetSpotRotation(post, lamp)
        assert(angle == 180, angle)
        angle, axis = o.GetSpotVisualRotation(post, lamp)
        assert(angle == 180)
        assert(o.GetSpotName(post, lamp) == "Lamp" and o.GetSpotName(post, 99) == "")
        assert(o.GetNearestSpot(post, spLamp, point(0, 0)) == lamp)
        assert(o.GetNearestSpot(post, walk, spLamp, point(1000, 1020)) == o.GetSpotEndIndex(post, walk, spLamp) - 1)
        assert(o.GetRandomSpotPos(post, spLamp) == point(1000, 1100, 0))
        assert(o.GetRandomSpotPosSync(post, walk, spLamp))
        assert(select("#", o.GetRandomSpotPos(bare, spLamp)) == 0, "no spot: no result")
        local box = o.GetBBox(post)
        assert(box)
    )");
    RunScript("assert(select('#', o.GetSpotName(bare, 0)) == 0)");
    // Only asking for the name of a spot reports the missing entity; the random search on the same
    // object returned no value without this report.
    EXPECT_EQ(Reported("pEntity"), 1);
}

// Synchronised draws must come from the session's generator alone and local ones from the
// program's alone, so that a local choice does not shift the numbers of the session.
TEST_F(ObjectSpotsStates, RandomSpotPositionsDrawFromTheirOwnGenerators)
{
    Bind("post", "Post", Point(1000, 1000));
    // The next number a generator would give, read from a copy.
    const auto peek = [](ZUB::IRandomGenerator* p) {
        // Next() advances the copy, so peeking leaves the real generator where it was. The cast is
        // unchecked and requires both generators to be of this concrete type.
        return ZUB::RandomGenMercenneTwister(*static_cast<ZUB::RandomGenMercenneTwister*>(p)).Next();
    };
    ZUB::IRandomGenerator* pSession = g_pGameSession->GetSyncRandom();
    ZUB::IRandomGenerator* pApp = &m_Random.m_Random;
    int nSession = peek(pSession), nApp = peek(pApp);
    // The walk state is named because its two lamps leave something to choose.
    RunScript("o.GetRandomSpotPosSync(post, walk, spLamp)");
    EXPECT_EQ(peek(pApp), nApp) << "the program's generator untouched";
    EXPECT_NE(peek(pSession), nSession);
    // The Sync call has moved the session's generator, so its value is read afresh; nApp still
    // holds because that generator has not been touched yet.
    nSession = peek(pSession);
    RunScript("o.GetRandomSpotPos(post, walk, spLamp)");
    EXPECT_EQ(peek(pSession), nSession) << "the session's generator untouched";
    EXPECT_NE(peek(pApp), nApp);
}

// The same queries by entity name, with no object involved: positions, angles and scales are those
// of the entity itself. An unknown name mostly gives a neutral value, but GetSpotsTypeByEnt
// returns nothing.
TEST_F(ObjectSpotsStates, EntitiesByName)
{
    // Counting down lets the lowest index win, which is idle's lamp at (100, 0, 0) and not one of
    // walk's. The precise angle is in minutes: 90 * 60 = 5400.
    RunScript(R"(
        local lamp, flag
        for i = 5, 0, -1 do
          local name = game.GetSpotNameEnt("Post", i)
          if name == "Lamp" then lamp = i elseif name == "Flag" then flag = i end
        end
        assert(game.GetSpotNameEnt("Post", lamp) == "Lamp" and game.GetSpotNameEnt("Nobody", 0) == "")
        assert(game.GetSpotPosEnt("Post", lamp) == point(100, 0, 0) and game.GetSpotPosEnt("Post", -1) == point(0, 0, 0))
        assert(game.GetSpotAngleEnt("Post", lamp) == 90 and game.GetSpotAnglePreciseEnt("Post", lamp) == 5400)
        assert(game.GetSpotScaleEnt("Post", flag) == 50 and game.GetSpotScaleEnt("Post", -1) == 100)
        assert(game.GetSpotsTypeByEnt("Post", lamp) == spLamp and game.GetSpotsTypeByEnt("Post", -1) == -1)
        assert(select("#", game.GetSpotsTypeByEnt("Nobody", 0)) == 0, "an unknown entity: no result")
        assert(game.EntityIsErrorState("Post", idle) == false and game.EntityIsErrorState("Nobody", idle) == false)
    )");
    EXPECT_EQ(LogCount("Invalid spot accessed for entity Post"), 0) << "-1 is no spot, not a bad one";
    RunScript(R"(
        assert(game.GetSpotScaleEnt("Post", 99) == 100 and game.GetSpotNameEnt("Post", 98) == "")
    )");
    // The indices 99 and 98 are both bad, but the second one adds no line.
    EXPECT_EQ(LogCount("Invalid spot accessed for entity Post"), 1) << "once per entity";
}

// SetState counts the object as an argument and takes two to five. Outside that range it leaves
// the state alone and logs the usage only while "Debug" is on.
TEST_F(ObjectSpotsStates, StatesAndTheirCounts)
{
    ZOK::GameObject* pPost = Bind("post", "Post", Point(1000, 1000));
    Bind("bare", "Tree", Point(3000, 1000));
    RunScript(R"(
        local states = o.EnumValidStates(post)
        assert(#states == 2 and states[1] == idle and states[2] == walk)
        assert(o.GetNumStates(post) == 2)
        assert(o.HasState(post, walk) and not o.HasState(post, -1) and not o.HasState(post, 500))
        o.SetState(post, walk)
        assert(o.GetState(post) == walk)
        o.SetState(post, idle, 0, 100, "")
        assert(o.GetState(post) == idle)
        o.SetState(post, walk, 0, 100, "", 1) -- six arguments: nothing
        assert(o.GetState(post) == idle)
    )");
    RunScript("assert(o.HasState(bare, idle) == false and o.GetNumStates(bare) == 0)");
    // HasState and GetNumStates report the missing entity once each, besides returning false and
    // 0.
    EXPECT_EQ(Reported("pEntity"), 2);

    EXPECT_EQ(LogCount("object:SetState - wrong number of parameters, must be object:SetState( state [, "
                       "flags=0 [, speed=100 [, sound = '' ]]] )!"),
              1) << "the six-argument call, with \"Debug\" on";
    // The switch is global to the program, so its value is saved and put back for whatever runs
    // later.
    const uint8_t bWasEnabled = ZUB::g_dcDebug.m_bEnabled;
    ZUB::g_dcDebug.m_bEnabled = 0;
    RunScript("o.SetState(post)");
    ZUB::g_dcDebug.m_bEnabled = bWasEnabled;
    // This shorter text also matches the line logged earlier, so a count of 1 means that the call
    // with too few arguments added none.
    EXPECT_EQ(LogCount("object:SetState - wrong number of parameters"), 1) << "silent with \"Debug\" off";
    // Idle is state 0, set by the last valid call; neither refused call changed it.
    EXPECT_EQ(pPost->GetState(), 0);
}

// A static frame is a state with its animation paused, and a time other than 0 is kept as the
// start of the base channel in the extension. Time 0 is tried first, while the object still has no
// extension.
TEST_F(ObjectSpotsStates, StaticFramesPauseTheAnimation)
{
    ZOK::GameObject* pPost = Bind("post", "Post", Point(1000, 1000));
    RunScript("o.SetStaticFrame(post, idle, 0)");
    EXPECT_EQ(pPost->GetState(), 0);
    EXPECT_TRUE(pPost->GetFlags() & ZOK::gofPauseAnim);
    EXPECT_FALSE(pPost->HasExtension()) << "time 0 needs no extension";
    RunScript("o.SetStaticFrame(post, idle, 500)");
    EXPECT_TRUE(pPost->HasExtension());
    EXPECT_EQ(pPost->GetEx().m_BaseChannel.m_nStart, 500);
}

// A shapeshifter takes its radius from the class named in the Lua field current_class. Its own
// class shows the Post entity too, yet without a usable name the answer is 0, so its own entity is
// no fallback.
TEST_F(ObjectSpotsStates, MaxRadiusFollowsTheShapeshiftersClass)
{
    ZOKTest::DefineClass("Shifter", ZOK::cfShapeshifter, ZOK::FindEntity("Post"));
    ZOKTest::DefineClass("Pole", 0, ZOK::FindEntity("Post"));
    Bind("post", "Post", Point(1000, 1000));
    Bind("shifter", "Shifter", Point(2000, 1000));
    Bind("bare", "Tree", Point(3000, 1000));
    const int nReach = ZOK::FindEntity("Post")->GetMaxReach();
    // With a reach of 0 the checks could not tell a found entity from a missing one, as both would
    // give 0.
    ASSERT_GT(nReach, 0);
    lua_pushinteger(L, nReach);
    lua_setglobal(L, "reach");
    RunScript(R"(
        assert(o.GetMaxRadius(post) == reach and o.GetMaxRadius(bare) == 0)
        shifter.current_class = "Pole"
        assert(o.GetMaxRadius(shifter) == reach)
        shifter.current_class = "NoSuchClass"
        assert(o.GetMaxRadius(shifter) == 0, "a name without a class record")
        shifter.current_class = nil
        assert(o.GetMaxRadius(shifter) == 0)
    )");
}

// The failure value follows the function and not the type of its normal result: GetSpotRotation
// gives the number 0 and GetSpotAngleEnt a zero point.
TEST_F(ObjectSpotsStates, BadCallsGiveTheirMixedFailureResults)
{
    Bind("post", "Post", Point(1000, 1000));
    // Values are compared exactly because 0 counts as true in Lua, so a plain truth test would not
    // tell HasState's failure value 0 from true. The result count also separates one returned
    // value from none.
    RunScript(R"(
        local zero = point(0, 0, 0)
        local cases = {
          {o.GetSpotVisualPos, {post}, zero}, {o.GetSpotRotation, {post}, 0},
          {o.GetSpotVisualRotation, {post, "x"}, zero}, {o.GetNearestSpot, {post, 1, 2, 3, 4}, -1},
          {o.GetRandomSpotPos, {post}, -1}, {o.GetRandomSpotPosSync, {}, -1}, {o.GetSpotName, {post}, ""},
          {o.GetMaxRadius, {}, 0}, {o.GetNumStates, {5}, 0}, {o.HasState, {post}, 0}, {o.GetState, {}, -1},
          {game.GetSpotNameEnt, {"Post"}, ""}, {game.GetSpotPosEnt, {}, zero}, {game.GetSpotAngleEnt, {1, 1}, zero},
          {game.GetSpotAnglePreciseEnt, {"Post"}, zero}, {game.GetSpotScaleEnt, {}, 0},
          {game.GetSpotsTypeByEnt, {"Post"}, -1}, {game.EntityIsErrorState, {"Post"}, -1},
        }
        for i, c in ipairs(cases) do
          local results = {c[1](unpack(c[2]))}
          assert(#results == 1 and results[1] == c[3], i)
        end
        for i, f in ipairs{o.GetSpotPos, o.GetBBox, o.EnumValidStates, o.SetStaticFrame} do
          assert(select("#", f()) == 0, i)
        end
        assert(select("#", o.SetState(post, "walk")) == 0)
    )");
    // The table makes 18 reports, the four functions called without arguments 4, and SetState with
    // a state name in place of a number 1.
    EXPECT_EQ(Reported("expected"), 23);
}

} // namespace
