// The object sounds' view of the game world: objects named by their handles
// in a running realm; a handle whose object is gone is answered neutrally.
#include "ZOK/sound/sndGameWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ZOK/objects/geObject.h"
#include "ZOK/world/geMap.h"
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

} // namespace
