/*
 * Drives objects through animation states against a clock that the tests set by hand, and checks
 * what they report: phases, remaining times, terrain surfaces and sound. A phase is computed on
 * request from the start time, the channel's speed and the object's speed modifier, so a test
 * moves the clock with SetTime and asks again. At speed 100 one clock unit is one phase unit.
 * Channel 0 shows the object's state and cannot be cleared; higher channels can be.
 */
#include <gtest/gtest.h>

#include <string>

#include "ZOK/objects/geEntity.h"
#include "ZOK/objects/geObject.h"
#include "ZUB/core/crBitGrid.h"
#include "ZUB/snd/sndSystem.h"
#include "geObjectTestUtil.h"

namespace {

using ZOK::GameObject;
using ZUB::Point;

// A dancer whose idle loops 1000 phase units (with a moment that is not the
// action moment), walk loops 2000 and attack runs 1000 once with its action
// moment at 400; a statue with one state; a stage with walk and blockpass
// surfaces.
class Animation : public ZOKTest::ObjectTest {
protected:
    // The order matters: entity files are written before LoadFolders reads them, and the classes
    // are bound to entities that FindEntity can then find. State numbers are looked up by name
    // because they are assigned outside this test.
    void SetUp() override
    {
        ObjectTest::SetUp();
        WriteEntity("Dancer", R"(<entity>
            <state id="idle"><anim file="i" duration="1000" looping="1"/><moment id="step" time="100"/>
                <surf type="walk" points="0,0;10,0;0,10"/><surf type="selection" points="0,0;5,0;0,5"/></state>
            <state id="walk"><anim file="w" duration="2000" looping="1"/>
                <surf type="walk" points="0,0;20,0;0,20"/><surf type="selection" points="0,0;5,0;0,5"/></state>
            <state id="attack"><anim file="a" duration="1000" looping="0"/><moment id="a" time="400"/></state>
        </entity>)");
        WriteEntity("Statue", R"(<entity><state id="idle"><anim file="s" duration="500"/></state></entity>)");
        // Both stage states use this one string, so their blockpass surfaces are identical and a
        // state change has no reason to touch them.
        const std::string wall = R"(<surf type="blockpass" points="-200,-200,-50;-100,-200,100;-200,-100,100"/>)";
        WriteEntity("Stage", R"(<entity><state id="idle"><anim file="i" duration="1000"/>)" + wall +
                                 R"(<surf type="walk" points="0,0,100;0,200,100;200,0,100"/></state>
                <state id="walk"><anim file="w" duration="1000"/>)" + wall +
                                 R"(<surf type="walk" points="0,0,100;0,600,100;600,0,100"/></state></entity>)");
        LoadFolders();
        ZOKTest::DefineClass("Dancer", 0, ZOK::FindEntity("Dancer"));
        ZOKTest::DefineClass("Statue", 0, ZOK::FindEntity("Statue"));
        ZOKTest::DefineClass("Rock");
        m_nIdle = ZOK::GetStateIndex("idle");
        m_nWalk = ZOK::GetStateIndex("walk");
        m_nAttack = ZOK::GetStateIndex("attack");
        // Animations started right after this count from 1000, so at time 1500 they have run for
        // 500.
        SetTime(1000);
    }
    int m_nIdle = 0, m_nWalk = 0, m_nAttack = 0;
};

TEST_F(Animation, PhasesFollowTheSpeedRamp)
{
    GameObject* p = Make("Dancer", Point(100, 100));
    p->SetAnim(0, m_nWalk);
    p->SetAnimSpeed(0, 200, 1000);
    // The speed climbs from 100 to 200 over 1000 units, so the phase after t units is t + t * t /
    // 2000: 625 at t = 500 and 1500 at t = 1000. From there it gains 2 per unit, so t = 1500 gives
    // 2500, which wraps at the length 2000 to 500.
    const int cases[][2] = {{1000, 0}, {1500, 625}, {2000, 1500}, {2500, 500}};
    for (const auto& c : cases) {
        SetTime(c[0]);
        EXPECT_EQ(p->GetAnimPhase(0), c[1]) << c[0];
    }
    // A long run: the products of the phase formula pass 32 bits.
    SetTime(1000 + 20000123);
    // The sum is 39999746, which leaves a phase of 1746.
    EXPECT_EQ(p->GetAnimPhase(0), (1500 + 2 * (20000123 - 1000)) % 2000);
}

TEST_F(Animation, AOneShotChannelStopsAtItsLastPhase)
{
    GameObject* p = Make("Dancer", Point(100, 100));
    p->SetAnim(0, m_nAttack);
    // 1500 units have passed, but a one-shot animation of length 1000 holds at 999 instead of
    // wrapping.
    SetTime(2500);
    EXPECT_EQ(p->GetAnimPhase(0), 999);
    // Setting the state that is already playing starts it again from the current time, 2500.
    // Reversed phases mirror the forward ones: 100 units later the forward phase is 100 and the
    // reported one 999 - 100 = 899.
    p->SetAnim(0, m_nAttack, ZOK::eReverse);
    SetTime(2600);
    EXPECT_EQ(p->GetAnimPhase(0), 1000 - 100 - 1);
    SetTime(9000);
    EXPECT_EQ(p->GetAnimPhase(0), 0) << "reversed: D - 1 - (D - 1)";
    EXPECT_EQ(p->TimeToAnimEnd(0), 0);
}

TEST_F(Animation, KeepPhaseScalesThePhaseToTheNewLength)
{
    GameObject* p = Make("Dancer", Point(100, 100));
    p->SetAnim(1, m_nIdle);
    SetTime(1250);
    EXPECT_EQ(p->GetAnimPhase(1), 250);
    // Idle is at 250 of 1000, a quarter of its length, and a quarter of walk's 2000 is 500.
    p->SetAnim(1, m_nWalk, ZOK::eKeepPhase);
    EXPECT_EQ(p->GetAnimPhase(1), 500);
    EXPECT_EQ(p->FindAnimChannel(m_nWalk), 1);
    p->ClearAnim(1);
    EXPECT_EQ(p->GetAnim(1), -1);
    // Channel 0 must go on showing a state, so the call is logged and changes nothing.
    p->ClearAnim(0);
    EXPECT_EQ(LogCount("object::ClearAnim() can be used on channels > 0 only!"), 1);
    EXPECT_EQ(p->GetAnim(0), m_nIdle);
}

TEST_F(Animation, TheSpeedModifierIsClampedAndNeverMakesTheAnimationJump)
{
    GameObject* p = Make("Dancer", Point(100, 100));
    p->SetAnim(0, m_nWalk);
    SetTime(1700);
    const int nBefore = p->GetAnimPhase(0);
    // The phase is 700 here. A change of the modifier must take effect from now on; applied to the
    // 700 units already played, it would move the phase at once.
    p->SetAnimSpeedModifier(0);
    EXPECT_EQ(p->GetAnimSpeedModifier(), 1);
    EXPECT_EQ(p->GetAnimPhase(0), nBefore);
    p->SetAnimSpeedModifier(300);
    EXPECT_EQ(p->GetAnimSpeedModifier(), 255);
    EXPECT_EQ(p->GetAnimPhase(0), nBefore);
    SetTime(1800);
    // 100 units at a modifier of 255 percent add 255 phase units, and 700 + 255 is still below the
    // wrap at 2000.
    EXPECT_EQ(p->GetAnimPhase(0), nBefore + 255);
}

TEST_F(Animation, AnInvalidStateFallsBackAndIsReportedOncePerClass)
{
    // The reports are kept for the whole process: every run of this test
    // files classes of its own, so their pairs have not been reported yet.
    static int s_nRun = 0;
    const std::string run = "Run" + std::to_string(++s_nRun);
    const std::string statue = "Statue" + run, dancer = "Dancer" + run, statue9 = statue + "9";
    ZOKTest::DefineClass(statue.c_str(), 0, ZOK::FindEntity("Statue"));
    ZOKTest::DefineClass(dancer.c_str(), 0, ZOK::FindEntity("Dancer"));
    GameObject* p = Make(statue.c_str(), Point(100, 100));
    p->SetState(m_nAttack);
    p->SetState(m_nAttack);
    // A second object of the same class with the same bad state must not add a report: what counts
    // is the class and the state, not the object.
    Make(statue.c_str())->SetState(m_nAttack);
    EXPECT_EQ(p->GetState(), m_nIdle);
    EXPECT_EQ(LogCount("Invalid state attack set for object [" + statue + "@"), 1);
    Make(dancer.c_str())->SetState(999);
    EXPECT_EQ(LogCount("Invalid state --invalid state-- set for object [" + dancer + "@"), 1);
    // Pairs whose class name and state number run together alike are apart.
    ZOKTest::DefineClass(statue9.c_str(), 0, ZOK::FindEntity("Statue"));
    // In the first run these are StatueRun1 with 999 and StatueRun19 with 99. Both join to
    // StatueRun1999, so a key made by plain joining would drop the second report. The '@' in the
    // pattern ends the class name and keeps the two classes apart in the log.
    Make(statue.c_str())->SetState(999);
    Make(statue9.c_str())->SetState(99);
    EXPECT_EQ(LogCount("Invalid state --invalid state-- set for object [" + statue9 + "@"), 1);
}

// A stage whose walk surface grows from idle to walk while its blockpass
// surface stays: the state change lifts the old walk surface and stamps
// the new one, and leaves the blockpass stamp alone (a cell cleared by
// hand stays clear).
TEST_F(Animation, AStateChangeRestampsOnlyTheSurfacesThatDiffer)
{
    ZOKTest::DefineClass("Stage", 0, ZOK::FindEntity("Stage"))->m_nDefaultEnumFlags |= ZOK::efWalkable | ZOK::efVisible;
    GameObject* p = Make("Stage");
    p->SetPosNow(Point(4000, 4000, 0)); // stamped with the whole map mask
    // Cells are 50 units wide. Seen from the stage at (4000, 4000), the walk triangle has legs of
    // 200 in idle and 600 in walk: (4050, 4050) is 50 + 50 away and lies in both, while (4300,
    // 4050) is 300 + 50 away and lies in the larger one alone. Grid 5 takes the walk surfaces and
    // grid 6 the blockpass ones.
    const auto cell = [this](int nGrid, int x, int y) { return m_pTerrain->GetPassCell(nGrid, x / 50, y / 50); };
    ASSERT_TRUE(cell(6, 3840, 3840));
    EXPECT_TRUE(cell(5, 4050, 4050));
    EXPECT_FALSE(cell(5, 4300, 4050));
    // The cleared cell is a marker: a fresh blockpass stamp would set it again.
    m_pTerrain->GetPassGrid(6)->Set(3840 / 50, 3840 / 50, false);
    p->SetState(m_nWalk);
    EXPECT_TRUE(cell(5, 4300, 4050)) << "the walk state's surface";
    EXPECT_FALSE(cell(6, 3840, 3840)) << "the blockpass surfaces are the same: not stamped again";
    p->SetState(m_nIdle);
    EXPECT_FALSE(cell(5, 4300, 4050)) << "lifted";
    EXPECT_EQ(p->GetAnim(0), m_nIdle);
}

TEST_F(Animation, ChannelSettersNeverWriteTheSharedDefault)
{
    GameObject* p = Make("Rock", Point(100, 100));
    p->SetAnimSpeed(0, 150, 0);
    p->SetAnimWeight(3, 40, 0);
    EXPECT_TRUE(p->HasExtension());
    EXPECT_EQ(p->GetChannelSpeed(0), 150);
    EXPECT_EQ(p->GetChannelWeight(3), 40);
    // An object made afterwards still reads 100, so the 150 went into p's own extension and not
    // into the values that objects without one share.
    GameObject* pFresh = Make("Rock", Point(100, 100));
    EXPECT_EQ(pFresh->GetChannelSpeed(0), 100);
    EXPECT_FALSE(ZOK::GameObjectEx::CheckDefaultComparison());
}

TEST_F(Animation, TheTimeToTheActionMomentCountsFromTheCurrentPhase)
{
    GameObject* p = Make("Dancer", Point(100, 100));
    EXPECT_EQ(p->TimeOfActionMoment(m_nAttack), 400);
    EXPECT_EQ(p->TimeToActionMoment(m_nAttack), 400) << "not playing: the whole way";
    p->SetAnim(0, m_nAttack);
    // Attack has reached phase 100, so 300 of the 400 remain. At 1500 the phase is 500, past the
    // moment, and a one-shot state will not come round to it again.
    SetTime(1100);
    EXPECT_EQ(p->TimeToActionMoment(m_nAttack), 300);
    SetTime(1500);
    EXPECT_EQ(p->TimeToActionMoment(m_nAttack), 0) << "a one-shot state past its moment";
    EXPECT_EQ(p->TimeToActionMoment(m_nIdle), -1) << "moments, but no action moment";
}

TEST_F(Animation, TheObjectsSound)
{
    GameObject* p = Make("Dancer", Point(100, 100));
    p->PlaySoundNow(ZUB::InternedStr("bell"));
    ZOK::PlayingObjectSound sound;
    p->GetPlayingSound(sound);
    // The sound is stored even while the object is not audible: once the flag is set, it is
    // reported with its original start time.
    EXPECT_EQ(sound.m_Name, ZUB::Sound::Silence()) << "without gofAudible";
    p->SetFlags(ZOK::gofAudible);
    p->GetPlayingSound(sound);
    EXPECT_EQ(sound.m_Name, ZUB::InternedStr("bell"));
    EXPECT_EQ(sound.m_nStart, 1000);
    p->SetSoundLoopPoints(10, 20);
    int nStart, nEnd;
    p->GetSoundLoopPoints(nStart, nEnd);
    EXPECT_EQ(nEnd, 20);
    p->StopSound();
    p->GetSoundLoopPoints(nStart, nEnd);
    // Stopping the sound also resets its loop points, to -1.
    EXPECT_EQ(nStart, -1);
}

} // namespace
