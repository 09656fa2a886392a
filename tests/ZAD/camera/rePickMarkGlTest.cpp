// The bounding sphere of the object under the cursor, in pixels on OpenGL:
// picked through the game's camera and drawn as an opaque red wire sphere.
#include <gtest/gtest.h>

#include "ZAD/camera/rePick.h"
#include "ZAD/camera/reFrameController.h"
#include "ZAD/scene/reRenderView.h"
#include "ZOK/app/appGame.h"
#include "reCameraTestUtil.h"
#include "tests/ZAD/ui/uiDebugDrawTestUtil.h"
#include "tests/ZOK/world/geSurfaceTestUtil.h"

namespace {

using ZUB::Point;

// A ball whose bounding sphere has radius 2 m about a point 1 m above its
// place, under a game camera looking straight down on (50 m, 50 m) with the
// cursor in the middle of the view; the picture is drawn by a camera 10 m
// south of the sphere's centre looking north.
class CursorMarkGl : public ZOKTest::SurfaceTest, public ddtest::DebugDrawSetup {
protected:
    void SetUp() override
    {
        SurfaceTest::SetUp();
        WriteEntity("Ball", R"(<entity><mesh_description id="d"><collision_sphere value="0,0,100,50"/>
            <bsphere value="0,0,100,200"/></mesh_description><state id="idle"><mesh_ref ref="d"/></state></entity>)");
        LoadAll();
        DefineEntityClass("Ball", 0);
        ZAD::GetGameCameraRecord().Init();
        ZAD::SetFrameLookAt(ZAD::GetGameCameraFrame(), {50.0f, 50.0f, 0.0f}, {50.0f, 50.0f, 40.0f},
                            {0.0f, 1.0f, 0.0f});
        ZAD::UpdateTerrainCursor(ZAD::GetGameCameraFrame(), ZAD::GetPickContext(), ZAD::GetGameCameraRecord());
        m_bGl = Start(gfx::BackendKind::Gl, 128, 128);
        if (m_bGl)
            m_State.SetMatrix(ZAD::kMatView, gfx::LookAtLH(gfx::Vec3(50, 40, 1), gfx::Vec3(50, 50, 1),
                                                           gfx::Vec3(0, 0, 1)));
    }
    void TearDown() override
    {
        ZAD::ClearCursorObjectMark();
        if (m_bGl)
            Stop();
        ZAD::GetGameCameraFrame() = ZOK::CameraFrame();
        SurfaceTest::TearDown();
    }
    // The mark drawn over a dark picture, read back.
    std::vector<uint32_t> DrawMark()
    {
        ZAD::RenderDevice::SetClearColor(0xFF202020u);
        ZAD::RenderDevice::BeginScene();
        ZAD::RenderDevice::SetRenderTarget(0);
        ZAD::RenderDevice::Clear(1 | 2);
        ZAD::DebugDraw::ResetState();
        ZAD::DrawCursorObjectMark();
        ZAD::RenderDevice::EndScene();
        return gfxtest::ReadPixels(Gfx());
    }

    zadtest::FakeInput m_Input;
    bool m_bGl = false;
};

TEST_F(CursorMarkGl, TheObjectUnderTheCursorShowsItsSphereInRed)
{
    if (!m_bGl) {
        if (gfxtest::GlRequired())
            FAIL() << "OpenGL is required (ZAD_REQUIRE_GL=1) but the device cannot be made";
        GTEST_SKIP() << "no OpenGL through EGL here";
    }
    // Nothing under the cursor: no mark, a dark picture.
    ZOK::GameObject* pFar = Make("Ball", Point(9000, 9000, 0));
    ZAD::RefreshCursorObjectMark();
    EXPECT_FALSE(ZAD::GetCursorObjectMark().m_bValid);
    for (uint32_t nPixel : DrawMark())
        ASSERT_EQ(nPixel & 0x00FFFFFFu, 0x202020u);
    delete pFar;

    Make("Ball", Point(5000, 5000, 0));
    ZAD::RefreshCursorObjectMark();
    const ZAD::CursorObjectMark mark = ZAD::GetCursorObjectMark();
    ASSERT_TRUE(mark.m_bValid);
    EXPECT_EQ(mark.m_Centre, Point(5000, 5000, 100));
    EXPECT_EQ(mark.m_nRadius, 200);
    const std::vector<uint32_t> px = DrawMark();
    ASSERT_EQ(px.size(), 128u * 128u);
    auto at = [&](int x, int y) { return px[size_t(y) * 128 + size_t(x)] & 0x00FFFFFFu; };
    // Radius 2 m at 10 m through a 0.9 rad field on 128 pixels: 64 / (10 tan
    // 0.45) = 13.25 pixels a metre, so the outline's top and bottom lie
    // 26.5 pixels above and below the centre row, its sides as far left and
    // right; nothing red lies beyond them.
    auto redIn = [&](int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                n += at(x, y) == 0xFF0000u;
        return n;
    };
    EXPECT_GT(redIn(60, 35, 67, 40), 0) << "top";
    EXPECT_GT(redIn(60, 88, 67, 93), 0) << "bottom";
    EXPECT_GT(redIn(35, 60, 40, 67), 0) << "left";
    EXPECT_GT(redIn(88, 60, 93, 67), 0) << "right";
    EXPECT_EQ(redIn(0, 0, 127, 32), 0) << "above the outline";
    EXPECT_EQ(redIn(0, 0, 32, 127), 0) << "left of the outline";
}

} // namespace
