// The animation timing, moment and interpolation methods of g_CObjectFuncs
// from Lua.
#include <gtest/gtest.h>

#include "ZOK/objects/geObject.h"
#include "luaObjectCallTestUtil.h"

namespace {

using ZUB::Point;

// Units show a dancer: idle loops 1000 phase units with a "step" at 100,
// walk loops 2000 without moments, attack runs 1000 once with its action
// moment "a" at 400 and "hit" at 600 and 800. Buildings have a tower with
// a door spot. Trees have no entity.
class ObjectAnimTiming : public ZOKTest::ObjectCallTest {
protected:
    // The entities are written before LoadFolders and assigned to their classes before
    // ReloadClassTable, and the tests bind their objects only after that. The state indices are
    // read last, when the states are loaded.
    void SetUp() override
    {
        ObjectCallTest::SetUp();
        WriteEntity("Dancer", R"(<entity>
            <state id="idle"><anim file="i" duration="1000" looping="1"/><moment id="step" time="100"/></state>
            <state id="walk"><anim file="w" duration="2000" looping="1"/></state>
            <state id="attack"><anim file="a" duration="1000" looping="0"/><moment id="a" time="400"/>
                <moment id="hit" time="600"/><moment id="hit" time="800"/></state>
        </entity>)");
        WriteEntity("Tower", R"(<entity><state id="idle"><attach name="Door"/></state></entity>)");
        LoadFolders();
        RunScript(R"(
            game.g_Classes.Unit.entity = "Dancer"
            game.g_Classes.Building.entity = "Tower"
            o = g_CObjectFuncs
        )");
        ZOK::ReloadClassTable();
        SetTime(1000);
        // Each state index becomes a Lua global with the name of the state, so a new state needs
        // only its name added to this list.
        for (const char* szState : {"idle", "walk", "attack"}) {
            lua_pushinteger(L, ZOK::GetStateIndex(szState));
            lua_setglobal(L, szState);
        }
    }
};

// AnimDuration without a state measures the one being played, and with a state it measures that
// one even if it is not playing. The times are those of the base channel, and channel 1 names the
// same channel explicitly.
TEST_F(ObjectAnimTiming, DurationsAndTheBaseChannelsRun)
{
    ZOK::GameObject* pObject = Bind("obj", "Unit", Point(1000, 1000));
    // Idle starts at 1000, so at 1250 it has run 250 of its 1000 units and 750 remain.
    pObject->SetAnim(0, ZOK::GetStateIndex("idle"));
    SetTime(1250);
    CheckCalls({
        {"o.AnimDuration(obj)", "{1000}", ""},
        {"o.AnimDuration(obj, idle)", "{1000}", ""},
        {"o.AnimDuration(obj, walk)", "{2000}", ""},
        {"o.TimeToAnimEnd(obj)", "{750}", ""},
        {"o.TimeToAnimEnd(obj, 1)", "{750}", ""},
        {"o.TimeFromAnimStart(obj)", "{250}", ""},
    });
    // Twice the speed: every time halves.
    RunScript("o.SetAnimSpeedModifier(obj, 200)");
    // At modifier 200 the duration is 1000 * 100 / 200 = 500. The elapsed 250 becomes 125 and the
    // remaining 750 becomes 375, which still add up to the duration. TimeFromAnimStart therefore
    // follows the present speed and not the clock, which moved by 250.
    CheckCalls({
        {"o.AnimDuration(obj)", "{500}", ""},
        {"o.TimeToAnimEnd(obj)", "{375}", ""},
        {"o.TimeFromAnimStart(obj)", "{125}", ""},
    });
}

// Without an entity TimeToAnimEnd answers 1000 and reports the class of the object, whichever
// channel is asked for. The moment queries take the same object as one that simply has no moments
// and answer 0 or false.
TEST_F(ObjectAnimTiming, AnObjectWithoutEntityHasNoAnimationEnd)
{
    Bind("tree", "Tree", Point(1000, 1000));
    CheckCalls({
        {"o.TimeToAnimEnd(tree)", "{1000}", "GetTimeToAnimEnd called for object of class Tree with no entity"},
        {"o.TimeToAnimEnd(tree, 2)", "{1000}", "GetTimeToAnimEnd called for object of class Tree with no entity"},
        {"o.GetAnimMomentsCount(tree, idle)", "{0}", ""},
        {"o.GetAnimMoment(tree, idle, 'step')", "{false}", ""},
        {"o.TypeOfMoment(tree, 1)", "{false}", ""},
    });
}

// These queries take the state as an argument, so attack is examined although the object was never
// told to play it. The optional number picks among moments of the same name and counts from 1,
// which is also its default: "hit" alone gives 600 and number 2 gives 800. Numbers below 1 or past
// the last give false.
TEST_F(ObjectAnimTiming, MomentsOfAState)
{
    Bind("obj", "Unit", Point(1000, 1000));
    CheckCalls({
        {"o.GetAnimMomentsCount(obj, attack)", "{3}", ""},
        {"o.GetAnimMomentsCount(obj, attack, 'hit')", "{2}", ""},
        {"o.GetAnimMomentsCount(obj, attack, 'nothing')", "{0}", ""},
        {"o.GetAnimMomentsCount(obj, 999)", "{0}", "" /* a state the entity lacks */},
        {"o.GetAnimMoment(obj, attack, 'hit')", "{600}", ""},
        {"o.GetAnimMoment(obj, attack, 'hit', 2)", "{800}", ""},
        {"o.GetAnimMoment(obj, attack, 'hit', 3)", "{false}", "" /* past the last: false, not -1 */},
        {"o.GetAnimMoment(obj, attack, 'hit', 0)", "{false}", ""},
        {"o.GetAnimMoment(obj, attack, 'hit', -2147483648)", "{false}", ""},
        {"o.TimeOfActionMoment(obj, attack)", "{400}", ""},
    });
}

TEST_F(ObjectAnimTiming, MomentsAheadOnAChannel)
{
    ZOK::GameObject* pObject = Bind("obj", "Unit", Point(1000, 1000));
    // Attack starts at 1000 and the clock then moves to 1100, so the object is 100 units into the
    // state with all three moments still ahead.
    pObject->SetAnim(0, ZOK::GetStateIndex("attack"));
    SetTime(1100);
    // Times to a moment count from the present phase: the hits at 600 and 800 are 500 and 700
    // away. TimeOfActionMoment counts from the start of the state and gives 400, while
    // TimeToActionMoment gives what is left, 400 - 100 = 300. Channel 9 does not exist and answers
    // false like a missing moment.
    CheckCalls({
        {"o.TypeOfMoment(obj, 1)", "{'a'}", ""},
        {"o.TypeOfMoment(obj, 1, 2)", "{'hit'}", ""},
        {"o.TypeOfMoment(obj, 1, 4)", "{false}", "" /* a one-shot state has three */},
        {"o.TimeToMoment(obj, 1, 'hit')", "{500}", ""},
        {"o.TimeToMoment(obj, 1, 'hit', 2)", "{700}", ""},
        {"o.TimeToMoment(obj, 1, 'nothing')", "{false}", ""},
        {"o.TimeToMoment(obj, 9, 'hit')", "{false}", ""},
        {"o.TimeOfActionMoment(obj)", "{400}", ""},
        {"o.TimeToActionMoment(obj)", "{300}", ""},
    });
    // Channel 0 of the object is script channel 1, so walk replaces attack on the channel that the
    // next call asks about.
    pObject->SetAnim(0, ZOK::GetStateIndex("walk"));
    CheckCalls({{"o.TypeOfMoment(obj, 1)", "{false}", "" /* no moments at all */}});
}

// An attached object answers with the interpolations of its root. The guard is given no movement
// of its own, so its 600 and 100 can come only from the tower.
TEST_F(ObjectAnimTiming, InterpolationsEndAtTheRoot)
{
    ZOK::GameObject* pTower = Bind("tower", "Building", Point(3000, 3000));
    ZOK::GameObject* pGuard = Bind("guard", "Unit", Point(1000, 1000));
    Bind("still", "Unit", Point(5000, 1000));
    pTower->Attach(pGuard, 0);
    // In these three calls the last two numbers add up to the end time: 2000 for the position,
    // 1500 for the angle and 3000 for the axis. At 1400 that leaves 600, 100 and 1600. An object
    // that isn't moving gives 0.
    pTower->SetPos(Point(4000, 3000), 1000, 1000);
    pTower->SetAngle(60 * 60, 1000, 500);
    pTower->SetAxis(0, 4096, 0, 1000, 2000);
    SetTime(1400);
    CheckCalls({
        {"o.TimeToPosInterpolationEnd(tower)", "{600}", ""},
        {"o.TimeToPosInterpolationEnd(guard)", "{600}", "" /* its root moves */},
        {"o.TimeToAngleInterpolationEnd(guard)", "{100}", ""},
        {"o.TimeToAxisInterpolationEnd(tower)", "{1600}", ""},
        {"o.TimeToPosInterpolationEnd(still)", "{0}", ""},
        {"o.TimeToAngleInterpolationEnd(still)", "{0}", ""},
        {"o.TimeToAxisInterpolationEnd(still)", "{0}", ""},
    });
}

TEST_F(ObjectAnimTiming, BirthTimes)
{
    ZOK::GameObject* pObject = Bind("obj", "Unit", Point(1000, 1000));
    Bind("plain", "Tree", Point(2000, 1000));
    // The clock has to move before the extension is made. The unit was bound at 1000 but its born
    // time is 2500, the time at which it got an extension of its own; with these two lines swapped
    // it would not be.
    SetTime(2500);
    pObject->SetUserDataEx(0, 1); // its own extension, made now
    CheckCalls({
        {"o.GetBornTime(obj)", "{2500}", ""},
        {"o.GetBornTime(plain)", "{0}", "" /* the shared default extension's */},
    });
}

// Durations, times and counts fail with -1, moment lookups with false and GetBornTime with 0.
// False is also the answer for a moment that does not exist, and 0 the born time of a plain
// object, so for those methods only the report shows that the call was bad.
TEST_F(ObjectAnimTiming, BadCallsGiveTheFixedResults)
{
    Bind("obj", "Unit", Point(1000, 1000));
    const char* szCount1 = "Invalid number of arguments - 1 expected, got 3";
    // Where an argument is optional, the report names just one of the accepted counts.
    // GetAnimMoment works with three or four arguments but asks for 4, and AnimDuration works with
    // one or two but asks for 1.
    CheckCalls({
        {"o.AnimDuration(obj, 1, 2)", "{-1}", szCount1},
        {"o.AnimDuration(obj, 'idle')", "{-1}", "arg 2 - 'number' expected, got 'string'"},
        {"o.TimeFromAnimStart(obj, 1)", "{-1}", "Invalid number of arguments - 1 expected, got 2"},
        {"o.TimeToAnimEnd(obj, 1, 2)", "{-1}", szCount1},
        {"o.GetAnimMomentsCount(obj)", "{-1}", "Invalid number of arguments - 2 expected, got 1"},
        {"o.GetAnimMomentsCount(obj, attack, 5)", "{-1}", "arg 3 - 'string' expected, got 'number'"},
        {"o.GetAnimMoment(obj, attack)", "{false}", "Invalid number of arguments - 4 expected, got 2"},
        {"o.TypeOfMoment(obj)", "{false}", "Invalid number of arguments - 3 expected, got 1"},
        {"o.TimeToMoment(obj, 1)", "{false}", "Invalid number of arguments - 4 expected, got 2"},
        {"o.TimeOfActionMoment(obj, 1, 2)", "{-1}", szCount1},
        {"o.TimeToActionMoment(obj, attack)", "{-1}", "Invalid number of arguments - 1 expected, got 2"},
        {"o.TimeToPosInterpolationEnd()", "{-1}", "Invalid number of arguments - 1 expected, got 0"},
        {"o.TimeToAngleInterpolationEnd(1)", "{-1}", "arg 1 - 'luaGameObject' expected, got 'number'"},
        {"o.TimeToAxisInterpolationEnd({})", "{-1}", "arg 1 - 'luaGameObject' expected, got 'table'"},
        {"o.GetBornTime(obj, 1)", "{0}", "Invalid number of arguments - 1 expected, got 2"},
    });
}

} // namespace
