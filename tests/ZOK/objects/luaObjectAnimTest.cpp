// The animation channel methods of g_CObjectFuncs from Lua.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ZOK/objects/geObject.h"
#include "ZUB/core/crDebug.h"
#include "luaObjectCallTestUtil.h"

namespace {

using ZUB::Point;

// Units show a dancer: idle loops 1000 phase units, walk loops 2000,
// attack runs 1000 once. Trees have no entity.
class ObjectAnim : public ZOKTest::ObjectCallTest {
protected:
    // Every test in this fixture relies on the order of these steps. The entity file is written
    // before the folders are loaded, the class is pointed at the entity before the class table is
    // reloaded, and the state indices are looked up last, once the states "idle", "walk" and
    // "attack" exist. A new state has to go in before LoadFolders.
    void SetUp() override
    {
        ObjectCallTest::SetUp();
        WriteEntity("Dancer", R"(<entity>
            <state id="idle"><anim file="i" duration="1000" looping="1"/></state>
            <state id="walk"><anim file="w" duration="2000" looping="1"/></state>
            <state id="attack"><anim file="a" duration="1000" looping="0"/></state>
        </entity>)");
        LoadFolders();
        RunScript(R"(
            game.g_Classes.Unit.entity = "Dancer"
            o = g_CObjectFuncs
        )");
        ZOK::ReloadClassTable();
        // The clock stands at 1000 until a test moves it, which is why an animation set without a
        // further SetTime has the start time 1000.
        SetTime(1000);
        m_nIdle = ZOK::GetStateIndex("idle");
        m_nWalk = ZOK::GetStateIndex("walk");
        m_nAttack = ZOK::GetStateIndex("attack");
        // The scripts get the indices as globals, so they can write walk or attack and compare
        // with the same numbers that the C++ checks use.
        lua_pushinteger(L, m_nIdle);
        lua_setglobal(L, "idle");
        lua_pushinteger(L, m_nWalk);
        lua_setglobal(L, "walk");
        lua_pushinteger(L, m_nAttack);
        lua_setglobal(L, "attack");
    }
    // Filled at the end of SetUp, because the indices come from the loaded states; the tests
    // compare them with what GameObject::GetAnim returns.
    int m_nIdle = 0, m_nWalk = 0, m_nAttack = 0;
};

// Scripts count channels from 1 and GameObject counts them from 0, so script channel n is channel
// n - 1 of the object, and channel 1 is the base one that is used when no number is given. A
// channel that plays nothing reads as state -1, flags -1, phase 0 and not looping.
TEST_F(ObjectAnim, ChannelsFromOne)
{
    ZOK::GameObject* pObject = Bind("obj", "Unit", Point(1000, 1000));
    // The optional arguments of SetAnim are flags, speed and weight, in that order, and the last
    // two default to 100. Channel 4 is filled before 3 and 2, so channels need not be taken in
    // sequence. FindAnimChannel answers with a script number, which leaves 0 free for "not found".
    // It also gives 0 for state -1, although an unused channel reads as -1, so it can't be used to
    // look for a free channel.
    RunScript(R"(
        assert(o.GetAnim(obj, 2) == -1 and o.GetAnimFlags(obj, 2) == -1, "no extra channels yet")
        assert(o.GetAnimPhase(obj, 2) == 0 and o.IsAnimLooping(obj, 2) == false)
        o.SetAnim(obj, 1, walk)
        assert(o.GetAnim(obj) == walk and o.GetAnim(obj, 1) == walk, "the base channel plays the state")
        o.SetAnim(obj, 4, attack)
        o.SetAnim(obj, 3, idle, const.eReverse, 50, 30)
        assert(o.FindAnimChannel(obj, attack) == 4 and o.HasAnim(obj, attack) == true)
        assert(o.FindAnimChannel(obj, -1) == 0 and o.HasAnim(obj, -1) == false)
        assert(o.GetAnim(obj, 3) == idle and o.GetAnimFlags(obj, 3) == const.eReverse)
        assert(o.GetAnimSpeed(obj, 3) == 50 and o.GetAnimWeight(obj, 3) == 30)
        assert(o.GetAnimSpeed(obj) == 100 and o.GetAnimWeight(obj) == 100)
        assert(o.IsAnimLooping(obj, 3) == true and o.IsAnimLooping(obj, 4) == false)
        assert(o.GetAnimStartTime(obj, 4) == 1000)
        o.SetAnim(obj, 2, idle)
        o.SetAnimPhase(obj, 2, 300)
        assert(o.GetAnimPhase(obj, 2) == 300)
        o.SetAnimSpeed(obj, 2, 200, 0)
        o.SetAnimWeight(obj, 2, 40)
        assert(o.GetAnimSpeed(obj, 2) == 200 and o.GetAnimWeight(obj, 2) == 40)
        o.ClearAnim(obj, 4)
        assert(o.GetAnim(obj, 4) == -1 and o.FindAnimChannel(obj, attack) == 0)
    )");
    EXPECT_EQ(pObject->GetAnim(2), m_nIdle) << "script channel 3 is the object's channel 2";
    EXPECT_EQ(pObject->GetAnimFlags(2), static_cast<int>(ZOK::eReverse));
    // Ramps run on the object's clock.
    RunScript("o.SetAnimWeight(obj, 2, 100, 1000)");
    // The ramp began at 1000 with the weight 40 and takes 1000 to reach 100. Half of it has passed
    // at 1500, so the weight is 40 + 60 * 500 / 1000 = 70.
    SetTime(1500);
    RunScript("assert(o.GetAnimWeight(obj, 2) == 70)");
}

// A channel number outside 1 to 8 is ignored without a report: getters give the values of an
// unused channel or 0, and setters do nothing.
TEST_F(ObjectAnim, ChannelNumbersOutsideOneToEight)
{
    ZOK::GameObject* pObject = Bind("obj", "Unit", Point(1000, 1000));
    // Channels 1 and 7 of the object are script channels 2 and 8, the latter being the last valid
    // one. They play something so that a write which strayed into them would show in the checks
    // below.
    pObject->SetAnim(1, m_nWalk);
    pObject->SetAnim(7, m_nAttack);
    // Every number a script can give that names no channel, the unsigned
    // ends included: no channel is read or written.
    for (const char* szChannel : {"0", "9", "-1", "-2147483648", "2147483647"}) {
        // Adds the channel number to any failure message, since all five rounds run the same
        // checks.
        SCOPED_TRACE(szChannel);
        lua_pushinteger(L, std::atoi(szChannel));
        lua_setglobal(L, "ch");
        RunScript(R"(
            assert(o.GetAnim(obj, ch) == -1 and o.GetAnimFlags(obj, ch) == -1 and o.IsAnimLooping(obj, ch) == false)
            assert(o.GetAnimPhase(obj, ch) == 0 and o.GetAnimStartTime(obj, ch) == 0)
            assert(o.GetAnimSpeed(obj, ch) == 0 and o.GetAnimWeight(obj, ch) == 0)
            o.ClearAnim(obj, ch)
            o.SetAnim(obj, ch, idle)
            o.SetAnimSpeed(obj, ch, 300)
            o.SetAnimWeight(obj, ch, 10)
            o.SetAnimPhase(obj, ch, 10)
        )");
        // The argument count and types are right in these calls, so the common report with its
        // call trace must not appear.
        EXPECT_EQ(Reported("--- Called from"), 0);
        EXPECT_EQ(pObject->GetAnim(1), m_nWalk);
        EXPECT_EQ(pObject->GetAnim(7), m_nAttack);
        // The script asked for speed 300 on the bad channel; the last valid channel must still
        // have the default 100.
        EXPECT_EQ(pObject->GetChannelSpeed(7), 100);
        EXPECT_EQ(pObject->GetState(), m_nIdle);
    }
}

// The modifier is kept between 1 and 255: 0 is raised to 1 and 1000 is cut to 255. The rows run in
// order on one object, so each getter reads what the setter above it left. GetLastFrame gives -1
// with and without an entity.
TEST_F(ObjectAnim, SpeedModifierStaticAnimationsAndTheLastFrame)
{
    Bind("obj", "Unit", Point(1000, 1000));
    Bind("tree", "Tree", Point(2000, 1000));
    CheckCalls({
        {"o.GetAnimSpeedModifier(obj)", "{100}", ""},
        {"o.SetAnimSpeedModifier(obj, 0)", "{}", ""},
        {"o.GetAnimSpeedModifier(obj)", "{1}", ""},
        {"o.SetAnimSpeedModifier(obj, 1000)", "{}", ""},
        {"o.GetAnimSpeedModifier(obj)", "{255}", ""},
        {"o.IsStaticAnim(obj)", "{false}", ""},
        {"o.IsStaticAnim(tree)", "{true}", "" /* no entity */},
        {"o.IsAnimLooping(tree)", "{false}", ""},
        {"o.GetLastFrame(obj)", "{-1}", ""},
        {"o.GetLastFrame(tree)", "{-1}", ""},
    });
}

TEST_F(ObjectAnim, SettersAnswerAWrongCountWithAUsageLine)
{
    ZOK::GameObject* pObject = Bind("obj", "Unit", Point(1000, 1000));
    const ZUB::DebugCategory* pChannel = ZUB::Debug::FindCategory("LuaGO");
    // An assertion that ends the test, because the lines below read through the pointer.
    ASSERT_NE(pChannel, nullptr);
    EXPECT_TRUE(pChannel->m_bEnabled);
    EXPECT_EQ(pChannel->m_nFlags, 3u);
    // SetAnim takes three to six arguments with the object counted, so two and seven both miss.
    // SetAnimSpeed and SetAnimWeight take three or four and get two and five here. None of these
    // calls returns a value.
    CheckCalls({
        {"o.SetAnim(obj, 1)", "{}", ""},
        {"o.SetAnim(obj, 1, walk, 0, 100, 100, 1)", "{}", ""},
        {"o.SetAnimSpeed(obj, 1)", "{}", ""},
        {"o.SetAnimWeight(obj, 1, 50, 0, 0)", "{}", ""},
    });
    EXPECT_EQ(LogCount("object:SetAnim - wrong number of parameters, must be object:SetAnim( channel, state [, "
                       "flags=0 [, speed=100 [, weight=100 ]]] )!"),
              2);
    EXPECT_EQ(LogCount("object:SetAnimSpeed - wrong number of parameters, must be object:SetAnimSpeed( channel, "
                       "speed [, time=0 ] );"),
              1);
    EXPECT_EQ(LogCount("object:SetAnimWeight - wrong number of parameters, must be object:SetAnimWeight( channel, "
                       "weight [, time=0 ] );"),
              1);
    // The call with seven arguments named channel 1 and walk, so the base channel would have left
    // idle if the surplus argument had merely been dropped.
    EXPECT_EQ(pObject->GetAnim(0), ZOK::GetIdleState()) << "nothing changed";
    // A matching count with a bad type is the common report.
    CheckCalls({
        {"o.SetAnim(obj, 1, 'walk')", "{}", "arg 3 - 'number' expected, got 'string'"},
        {"o.SetAnimSpeed(obj, 1, 50, false)", "{}", "arg 4 - 'number' expected, got 'boolean'"},
        {"o.SetAnimWeight({}, 1, 50)", "{}", "arg 1 - 'luaGameObject' expected, got 'table'"},
    });
}

// The failure results differ by method: two boolean queries answer true and
// HasAnim the number -1.
TEST_F(ObjectAnim, BadCallsGiveTheMixedFailureResults)
{
    Bind("obj", "Unit", Point(1000, 1000));
    // These getters take the object and an optional channel. A third argument is reported against
    // the form without the channel, hence "1 expected" although two would be accepted.
    const char* szCount1 = "Invalid number of arguments - 1 expected, got 3";
    // Setters return nothing even when they fail. Some failure results are also ordinary answers:
    // GetAnimPhase gives 0 for an unused channel too, and IsStaticAnim gives true for an object
    // without an entity. Only the report tells the cases apart, so each row checks both.
    CheckCalls({
        {"o.ClearAnim(obj)", "{}", "Invalid number of arguments - 2 expected, got 1"},
        {"o.SetAnimPhase(obj, 1)", "{}", "Invalid number of arguments - 3 expected, got 2"},
        {"o.FindAnimChannel(obj)", "{-1}", "Invalid number of arguments - 2 expected, got 1"},
        {"o.HasAnim(obj, 'walk')", "{-1}", "arg 2 - 'number' expected, got 'string'"},
        {"o.GetAnim(obj, 1, 2)", "{-1}", szCount1},
        {"o.GetAnimFlags(obj, 'x')", "{-1}", "arg 2 - 'number' expected, got 'string'"},
        {"o.GetAnimPhase(obj, 1, 2)", "{0}", szCount1},
        {"o.GetAnimStartTime()", "{0}", "Invalid number of arguments - 1 expected, got 0"},
        {"o.GetAnimSpeed(obj, 1, 2)", "{0}", szCount1},
        {"o.GetAnimWeight(5)", "{0}", "arg 1 - 'luaGameObject' expected, got 'number'"},
        {"o.IsStaticAnim(obj, 1)", "{true}", "Invalid number of arguments - 1 expected, got 2"},
        {"o.IsAnimLooping(obj, 1, 2)", "{true}", szCount1},
        {"o.SetAnimSpeedModifier(obj)", "{}", "Invalid number of arguments - 2 expected, got 1"},
        {"o.GetAnimSpeedModifier(obj, 1)", "{0}", "Invalid number of arguments - 1 expected, got 2"},
        {"o.GetLastFrame({__cobject = false})", "{0}", "'luaGameObject' expected, got 'table'"},
    });
}

} // namespace
