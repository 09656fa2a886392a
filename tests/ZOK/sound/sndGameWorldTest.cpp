// The object sounds' view of the game world: objects named by their handles
// in a running realm; a handle whose object is gone is answered neutrally.
#include "ZOK/sound/sndGameWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "ZOK/app/appGame.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/world/geMap.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geSceneParams.h"
#include "ZOK/world/geSession.h"
#include "tests/ZOK/objects/geObjectTestUtil.h"

namespace {

using ZOK::GameObject;
using ZOK::SoundObject;
using ZUB::Point;

class SoundWorldObjects : public ZOKTest::ObjectTest {
protected:
    // The tests name objects by handle value and not by pointer, so they can still ask about an
    // object after it is deleted.
    static SoundObject Of(GameObject* p) { return static_cast<SoundObject>(p->GetHandle().m_nValue); }

    ZOK::CGameSoundWorld m_World;
};

TEST_F(SoundWorldObjects, AudibleObjectsAndGoneOnes)
{
    ZOKTest::DefineClass("Bell");
    ZOKTest::DefineClass("Mute", ZOK::cfSilent);
    GameObject* pBell = Make("Bell", Point(1000, 1000));
    // Only 10 units from the listening point, so distance cannot be what keeps it out; it is left
    // without the visible flag below.
    GameObject* pHidden = Make("Bell", Point(1010, 1000));
    // Visible but 4000 units away, well outside the radius of 500 used below.
    GameObject* pFar = Make("Bell", Point(5000, 1000));
    GameObject* pMute = Make("Mute", Point(1000, 1010));
    for (GameObject* p : {pBell, pFar, pMute})
        p->SetEnumFlags(ZOK::efVisible);

    std::vector<SoundObject> heard;
    m_World.CollectAudible(Point(1000, 1000), 500, heard);
    // The two are the bell and the mute object: a silent class is still collected, and its silence
    // is asked for separately through IsSilentClass.
    EXPECT_EQ(heard.size(), 2u);
    EXPECT_NE(std::find(heard.begin(), heard.end(), Of(pBell)), heard.end());
    EXPECT_EQ(std::find(heard.begin(), heard.end(), Of(pHidden)), heard.end()) << "neither visible nor ESO";
    EXPECT_TRUE(m_World.IsSilentClass(Of(pMute)));
    EXPECT_FALSE(m_World.IsSilentClass(Of(pBell)));
    EXPECT_FALSE(m_World.IsAtInvalidPos(Of(pBell)));
    pBell->SetPosNow(Point(1200, 1300));
    Point seen;
    m_World.GetVisualPos(Of(pBell), 0, seen);
    EXPECT_EQ(seen, Point(1200, 1300, 0)); // flat ground at 0

    // The handle has to be read while the object still exists, because Of goes through the
    // pointer.
    const SoundObject gone = Of(pBell);
    delete pBell;
    // For a gone object the answers are an invalid position, a silent class, no parent, an empty
    // map mask and a default point.
    EXPECT_TRUE(m_World.IsAtInvalidPos(gone));
    EXPECT_TRUE(m_World.IsSilentClass(gone));
    EXPECT_EQ(m_World.GetParent(gone), 0u);
    EXPECT_EQ(m_World.GetMapMask(gone), 0u);
    m_World.GetVisualPos(gone, 0, seen);
    EXPECT_EQ(seen, Point());
}

TEST_F(SoundWorldObjects, TheReverbIsTheCurrentRealmsSceneParameters)
{
    int aValues[ZUB::kReverbPropertyCount] = {};
    EXPECT_FALSE(m_World.GetReverbParameters(0, aValues)) << "a realm without scene parameters has no reverb";
    // The pointer is kept after the hand-over so that the test can look at the realm's record
    // directly; the test does not delete it.
    auto* pScene = new ZOK::SceneParams();
    g_pGameSession->GetRealm()->SetSceneParams(pScene);
    // Entries without a value name no target, so this call asks for two ramps only.
    std::optional<int> targets[ZUB::kReverbPropertyCount];
    targets[ZUB::kReverbRoom] = -1000;
    targets[ZUB::kReverbLFReference] = 400;
    ASSERT_TRUE(m_World.SetReverbParameters(0, targets, 2000));
    // Room starts at -10000 and heads for -1000 over 2000, so halfway it has covered 4500 of the
    // 9000 and stands at -5500.
    EXPECT_EQ(pScene->m_Reverb[ZUB::kReverbRoom].Get(1000), -5500) << "ramped in the realm's own record";
    // At 2000 the full duration has passed and the target itself is reached.
    EXPECT_EQ(pScene->m_Reverb[ZUB::kReverbLFReference].Get(2000), 400);
    ASSERT_TRUE(m_World.GetReverbParameters(1000, aValues));
    EXPECT_EQ(aValues[ZUB::kReverbRoom], -5500);
    EXPECT_EQ(aValues[ZUB::kReverbDryLevel], pScene->m_Reverb[ZUB::kReverbDryLevel].Get(0));
    // Fifteen values are written and nothing past them.
    struct {
        // nAfter lies right behind the array, so a sixteenth int written by the call would change
        // it.
        int aValues[ZUB::kReverbPropertyCount];
        int nAfter = 12345;
    } wide;
    ASSERT_TRUE(m_World.GetReverbParameters(1000, wide.aValues));
    EXPECT_EQ(wide.aValues[ZUB::kReverbRoom], -5500);
    EXPECT_EQ(wide.nAfter, 12345);
    float aProperties[ZUB::kReverbPropertyCount];
    // The float form has to agree with the integer one at the same time: Room is not rescaled.
    ASSERT_TRUE(m_World.GetReverbProperties(1000, aProperties));
    EXPECT_FLOAT_EQ(aProperties[ZUB::kReverbRoom], -5500.0f);
}

// The idle-sound mark is the object's own: set and cleared through the
// world, absent on other objects and on a handle whose object is gone.
TEST_F(SoundWorldObjects, TheIdleSoundMarkIsTheObjectsOwn)
{
    ZOKTest::DefineClass("Bell");
    GameObject* pBell = Make("Bell", Point(1000, 1000));
    GameObject* pOther = Make("Bell", Point(2000, 1000));
    EXPECT_FALSE(m_World.HasIdleSound(Of(pBell)));
    m_World.SetIdleSound(Of(pBell), true);
    EXPECT_TRUE(m_World.HasIdleSound(Of(pBell)));
    // An object of the same class stays unmarked, which shows that the mark does not belong to the
    // class.
    EXPECT_FALSE(m_World.HasIdleSound(Of(pOther)));
    m_World.SetIdleSound(Of(pBell), false);
    EXPECT_FALSE(m_World.HasIdleSound(Of(pBell)));
    // Marked again before the deletion, so that the false below comes from the missing object and
    // not from the mark cleared just above.
    m_World.SetIdleSound(Of(pBell), true);
    const SoundObject gone = Of(pBell);
    delete pBell;
    EXPECT_FALSE(m_World.HasIdleSound(gone));
}

// Until a camera is placed the listener stands at the origin looking along
// +x; each vector's three values are written and nothing past them.
TEST_F(SoundWorldObjects, WithoutAPlacedCameraTheListenerStandsAtTheOrigin)
{
    // The global game is swapped for a new one, in which no camera has been placed.
    ZOK::Game* pOld = ZOK::g_pGame;
    ZOK::g_pGame = new ZOK::Game();
    // The 9s must be overwritten and the 7 in the fourth place must survive.
    float aPos[4] = {9, 9, 9, 7}, aAxis[4] = {9, 9, 9, 7}, aDir[4] = {9, 9, 9, 7};
    const bool bCamera = m_World.GetCamera(aPos, aAxis, aDir);
    // The old game is put back before any check: a failed ASSERT leaves the test at once, and
    // later tests would then find a deleted game.
    delete ZOK::g_pGame;
    ZOK::g_pGame = pOld;
    ASSERT_TRUE(bCamera);
    EXPECT_EQ(std::vector<float>(aPos, aPos + 4), (std::vector<float>{0, 0, 0, 7}));
    EXPECT_EQ(std::vector<float>(aAxis, aAxis + 4), (std::vector<float>{0, -1, 0, 7}));
    EXPECT_EQ(std::vector<float>(aDir, aDir + 4), (std::vector<float>{1, 0, 0, 7}));
}

} // namespace
