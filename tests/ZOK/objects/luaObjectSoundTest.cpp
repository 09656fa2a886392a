// The sound methods of g_CObjectFuncs from Lua.
#include <gtest/gtest.h>

#include "ZOK/objects/geObject.h"
#include "luaObjectCallTestUtil.h"

namespace {

using ZUB::Point;

class ObjectSound : public ZOKTest::ObjectCallTest {
protected:
    // With the clock at 1000, a sound started without a time reads back as 1000. The object has to
    // be audible, since PlayingSound otherwise answers silence whatever is playing.
    void SetUp() override
    {
        ObjectCallTest::SetUp();
        RunScript("o = g_CObjectFuncs");
        SetTime(1000);
        m_pObject = Bind("obj", "Unit", Point(1000, 1000));
        m_pObject->SetFlags(ZOK::gofAudible);
    }
    ZOK::GameObject* m_pObject = nullptr;
};

// The type of the third argument chooses the form: a number is the start time, a string the second
// name, and four arguments give both. Start times are read back as given, be they ahead of the
// clock (5000) or behind it (7).
TEST_F(ObjectSound, TheFormsOfPlaySound)
{
    CheckCalls({
        {"o.PlayingSound(obj)", "{'silence', '', 1000}", "" /* no sound state */},
        {"o.PlaySound(obj, 'bang')", "{}", ""},
        {"o.PlayingSound(obj)", "{'bang', '', 1000}", "" /* starts now */},
        {"o.PlaySound(obj, 'bang', 5000)", "{}", ""},
        {"o.PlayingSound(obj)", "{'bang', '', 5000}", ""},
        {"o.PlaySound(obj, 'horn', 'music')", "{}", ""},
        {"o.PlayingSound(obj)", "{'horn', 'music', 1000}", ""},
        {"o.PlaySound(obj, 'horn', 'music', 7)", "{}", ""},
        {"o.PlayingSound(obj)", "{'horn', 'music', 7}", ""},
    });
    EXPECT_NE(m_pObject->GetFlags() & ZOK::kGofSoundSet, 0u) << "set explicitly";
    // A third argument of another type falls to the two-argument form.
    CheckCalls({
        {"o.PlaySound(obj, 'bang', true)", "{}", "Invalid number of arguments - 2 expected, got 3"},
        {"o.PlayingSound(obj)", "{'horn', 'music', 7}", "" /* nothing started */},
    });
    // An object that is not audible reports silence.
    m_pObject->ClearFlags(ZOK::gofAudible);
    // The horn was started at 7, yet the time reported is 1000: silence comes with the current
    // time and not with that of the hidden sound.
    CheckCalls({{"o.PlayingSound(obj)", "{'silence', '', 1000}", ""}});
}

// Loop points belong to the sound state. Points set before a sound exists are dropped, so the
// sound started afterwards begins with -1, -1, and stopping it discards the points 100, 900 as
// well.
TEST_F(ObjectSound, LoopPointsAndStopping)
{
    CheckCalls({
        {"o.GetSoundLoopPoints(obj)", "{-1, -1}", ""},
        {"o.SetSoundLoopPoints(obj, 100, 900)", "{}", "" /* no sound state: nothing */},
        {"o.GetSoundLoopPoints(obj)", "{-1, -1}", ""},
    });
    EXPECT_TRUE(m_pObject->HasExtension()) << "the extension is made all the same";
    CheckCalls({
        {"o.PlaySound(obj, 'bang')", "{}", ""},
        {"o.GetSoundLoopPoints(obj)", "{-1, -1}", ""},
        {"o.SetSoundLoopPoints(obj, 100, 900)", "{}", ""},
        {"o.GetSoundLoopPoints(obj)", "{100, 900}", ""},
        {"o.StopSound(obj)", "{}", ""},
        {"o.GetSoundLoopPoints(obj)", "{-1, -1}", ""},
        {"o.PlayingSound(obj)", "{'silence', '', 1000}", ""},
    });
    // The flag therefore tells that a sound was once set explicitly, not that one is playing now.
    EXPECT_NE(m_pObject->GetFlags() & ZOK::kGofSoundSet, 0u) << "StopSound leaves the flag";
}

// PlaySound and StopSound return nothing on a bad call, while the three others return one empty
// string, even where a good call gives two numbers or three values.
TEST_F(ObjectSound, BadCallsGiveTheFixedResults)
{
    CheckCalls({
        {"o.PlaySound(obj)", "{}", "Invalid number of arguments - 2 expected, got 1"},
        {"o.PlaySound(obj, 5)", "{}", "arg 2 - 'string' expected, got 'number'"},
        {"o.PlaySound(obj, 'a', 'b', 'c')", "{}", "arg 4 - 'number' expected, got 'string'"},
        {"o.StopSound(obj, 1)", "{}", "Invalid number of arguments - 1 expected, got 2"},
        {"o.PlayingSound(5)", "{''}", "arg 1 - 'luaGameObject' expected, got 'number'"},
        {"o.GetSoundLoopPoints(obj, 1)", "{''}", "Invalid number of arguments - 1 expected, got 2"},
        {"o.SetSoundLoopPoints(obj, 1)", "{''}", "Invalid number of arguments - 3 expected, got 2"},
    });
    // The arguments are checked before any state is made: a well-formed SetSoundLoopPoints would
    // have left an extension behind even without a sound.
    EXPECT_FALSE(m_pObject->HasExtension()) << "nothing changed";
}

} // namespace
