#include "ZAD/camera/rePick.h"

#include <gtest/gtest.h>

#include "ZAD/camera/reFrameController.h"
#include "ZAD/scene/reRenderView.h"
#include "ZOK/app/appGame.h"
#include "reCameraTestUtil.h"

namespace {

// A flat 1000 m x 1000 m realm seen through an 800 x 600 view with the
// default lens (tan of the half angles 1 across, 0.75 up).
struct ScreenPickTest : ::testing::Test {
    ScreenPickTest()
    {
        m_Record.Init();
        ZAD::GetGameCameraRecord().Init();
    }
    ~ScreenPickTest() override { ZAD::GetGameCameraRecord().Init(); }

    zadtest::FakeInput m_Input;
    zadtest::FakeGround m_Ground{100000, 100000};
    ZAD::CameraRecord m_Record;
    ZAD::PickContext m_Context;
};

// A screen point whose ray meets no ground gives the map's edge where its
// projection lies nearest the point: over the sky that is the far edge, the
// one seen at the horizon, on every side of the map. A point above the
// window (a script may ask for one) with the far edge above the top and the
// near edge just inside the view is still nearest the far edge. A view along
// a side of the map meets the corner ahead, which is the end of the edge
// across it.
TEST_F(ScreenPickTest, AboveTheHorizonTheCursorPointIsTheMapEdgeNearestOnScreen)
{
    struct Case {
        const char* szName;
        gfx::Vec3 eye, target;
        int nX, nY;
        ZUB::Point expected;
    };
    const Case cases[] = {
        {"from the south, level", {500.0f, -100.0f, 10.0f}, {500.0f, 0.0f, 10.0f}, 400, 100, {50000, 100000, 0}},
        {"from the north, level", {500.0f, 1100.0f, 10.0f}, {500.0f, 1000.0f, 10.0f}, 400, 100, {50000, 0, 0}},
        {"from the west, level", {-100.0f, 500.0f, 10.0f}, {0.0f, 500.0f, 10.0f}, 400, 100, {100000, 50000, 0}},
        {"from the east, level", {1100.0f, 500.0f, 10.0f}, {1000.0f, 500.0f, 10.0f}, 400, 100, {0, 50000, 0}},
        // 70 degrees down: the horizon 800 px above the view, the far edge
        // 550 px above it, the near edge 113 px inside it.
        {"a point above the window", {500.0f, -100.0f, 100.0f}, {500.0f, -60.0f, -10.0f}, 400, -900,
         {50000, 100000, 0}},
        {"along the west side, looking south and up", {0.0f, 500.0f, 10.0f}, {0.0f, 490.0f, 30.0f}, 400, 300,
         {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        ZOK::CameraFrame frame;
        ZAD::SetFrameLookAt(frame, c.target, c.eye, {0.0f, 0.0f, 1.0f});
        const ZUB::Point p = ZAD::ScreenToTerrain(frame, m_Context, c.nX, c.nY, m_Record);
        EXPECT_NEAR(p.x, c.expected.x, 1);
        EXPECT_NEAR(p.y, c.expected.y, 1);
        EXPECT_EQ(p.z, 0);
    }
}

// GameToCamera projects a point for a camera given by eye and target: a
// point between them is the view's centre whichever way the camera looks, a
// point behind the eye is not on the screen.
TEST_F(ScreenPickTest, GameToCameraSeesPointsAheadWhicheverWayTheCameraLooks)
{
    struct Case {
        const char* szName;
        ZUB::Point eye, target, p;
        bool bOnScreen;
    };
    const Case cases[] = {
        {"north", {500, 0, 0}, {500, 2000, 0}, {500, 1000, 0}, true},
        {"south", {500, 2000, 0}, {500, 0, 0}, {500, 1000, 0}, true},
        {"east", {0, 500, 0}, {2000, 500, 0}, {1000, 500, 0}, true},
        {"west", {2000, 500, 0}, {0, 500, 0}, {1000, 500, 0}, true},
        {"west, from far out", {300000, 500, 700}, {0, 500, 700}, {200000, 500, 700}, true},
        {"south, behind the eye", {500, 2000, 0}, {500, 0, 0}, {500, 3000, 0}, false},
        {"west, behind the eye", {2000, 500, 0}, {0, 500, 0}, {2500, 500, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        int nX = -1, nY = -1;
        ASSERT_EQ(ZAD::GameToCamera(c.p, c.eye, c.target, nX, nY), c.bOnScreen);
        if (c.bOnScreen) {
            EXPECT_EQ(nX, 400);
            EXPECT_EQ(nY, 300);
        }
    }
}

} // namespace
