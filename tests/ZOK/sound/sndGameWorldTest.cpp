// The object sounds' view of the game world: objects named by their handles
// in a running realm; a handle whose object is gone is answered neutrally.
#include "ZOK/sound/sndGameWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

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
    static SoundObject Of(GameObject* p) { return static_cast<SoundObject>(p->GetHandle().m_nValue); }

    ZOK::CGameSoundWorld m_World;
};

TEST_F(SoundWorldObjects, AudibleObjectsAndGoneOnes)
{
    ZOKTest::DefineClass("Bell");
    ZOKTest::DefineClass("Mute", ZOK::cfSilent);
    GameObject* pBell = Make("Bell", Point(1000, 1000));
    GameObject* pHidden = Make("Bell", Point(1010, 1000));
    GameObject* pFar = Make("Bell", Point(5000, 1000));
    GameObject* pMute = Make("Mute", Point(1000, 1010));
    for (GameObject* p : {pBell, pFar, pMute})
        p->SetEnumFlags(ZOK::efVisible);

    std::vector<SoundObject> heard;
    m_World.CollectAudible(Point(1000, 1000), 500, heard);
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

    const SoundObject gone = Of(pBell);
    delete pBell;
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
    auto* pScene = new ZOK::SceneParams();
    g_pGameSession->GetRealm()->SetSceneParams(pScene);
    std::optional<int> targets[ZUB::kReverbPropertyCount];
    targets[ZUB::kReverbRoom] = -1000;
    targets[ZUB::kReverbLFReference] = 400;
    ASSERT_TRUE(m_World.SetReverbParameters(0, targets, 2000));
    EXPECT_EQ(pScene->m_Reverb[ZUB::kReverbRoom].Get(1000), -5500) << "ramped in the realm's own record";
    EXPECT_EQ(pScene->m_Reverb[ZUB::kReverbLFReference].Get(2000), 400);
    ASSERT_TRUE(m_World.GetReverbParameters(1000, aValues));
    EXPECT_EQ(aValues[ZUB::kReverbRoom], -5500);
    EXPECT_EQ(aValues[ZUB::kReverbDryLevel], pScene->m_Reverb[ZUB::kReverbDryLevel].Get(0));
    float aProperties[ZUB::kReverbPropertyCount];
    ASSERT_TRUE(m_World.GetReverbProperties(1000, aProperties));
    EXPECT_FLOAT_EQ(aProperties[ZUB::kReverbRoom], -5500.0f);
}

} // namespace
