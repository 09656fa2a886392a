// The frame and the realm's walkable surfaces: a walk deck stamped while
// the realm holds its pass edits back leaves the walkable store's chunks
// marked, not rebuilt; the next frame the engine builds rebuilds them
// before it reads the world, so heights under the deck are the deck's.
#include <gtest/gtest.h>

#include <memory>

#include "ZAD/device/reMath.h"
#include "ZAD/device/reRenderDevice.h"
#include "ZAD/frame/reEngine.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geWalkable.h"
#include "tests/ZAD/device/reTestDevice.h"
#include "tests/ZAD/frame/reFrameGlTestUtil.h"
#include "tests/ZOK/world/geSurfaceTestUtil.h"

namespace {

using ZUB::Point;

class FrameWalkable : public ZOKTest::SurfaceTest {
protected:
    void SetUp() override
    {
        SurfaceTest::SetUp();
        WriteStateEntity("Deck", Deck(400, 300));
        LoadAll();
        DefineEntityClass("Deck", ZOK::efWalkable | ZOK::efVisible);
        zadtest::ResetOptions();
        ZAD::SetGfxSettings(zadtest::NullSettings());
        m_pEngine = zadtest::StartFrameEngine();
        ASSERT_NE(m_pEngine, nullptr);
        m_pEngine->SetWorld(&m_nWorld, &m_nWorld);
        ZAD::Frame camera;
        camera.m_Pos = gfx::Vec3{40, 40, 20};
        m_pEngine->SetGameCamera(camera);
    }
    void TearDown() override
    {
        m_pEngine.reset();
        zadtest::ResetOptions();
        ZAD::SetGfxSettings(ZAD::GfxSettings());
        SurfaceTest::TearDown();
    }
    static int32_t HeightAt(int x, int y) { return ZOK::WalkableSurfaces::GetHeightAt(Point(x, y), nullptr, false); }

    std::unique_ptr<ZAD::Engine> m_pEngine;
    int m_nWorld = 0;
};

TEST_F(FrameWalkable, TheFrameRebuildsTheWalkableStoreBeforeItReadsTheWorld)
{
    ZOK::Realm* pRealm = ZOK::GameObject::GetRealm();
    ASSERT_NE(pRealm, nullptr);
    pRealm->SuspendPassEdits();
    Place("Deck", Point(4000, 4000, 0));
    EXPECT_EQ(HeightAt(4000, 4000), 0) << "marked, not rebuilt yet";
    m_pEngine->Render();
    EXPECT_EQ(HeightAt(4000, 4000), 300);
    EXPECT_EQ(HeightAt(4600, 4000), 0) << "beside the deck";
    pRealm->ResumePassEdits(ZUB::Box());
}

} // namespace
