#include "ZAD/camera/reCameraFly.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "ZAD/camera/reCamera3p.h"
#include "ZOK/app/appGame.h"
#include "ZOK/editor/edEditor.h"
#include "ZOK/lua/luaVars.h"
#include "ZOK/objects/geObject.h"
#include "reCameraTestUtil.h"
#include "tests/ZOK/world/geSurfaceTestUtil.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

struct FreeCameraTest : ::testing::Test {
    FreeCameraTest()
    {
        ZAD::SetFrameLookAt(m_Frame, {0.0f, 10.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
    }
    zadtest::FakeInput m_Input;
    ZOK::CameraFrame m_Frame;
};

TEST_F(FreeCameraTest, MaxCameraWheelNotchMovesAlongTheView)
{
    for (const auto& [bCtrl, fExpected] : {std::pair{false, 3.6f}, std::pair{true, 18.0f}}) {
        ZAD::SetFrameLookAt(m_Frame, {0.0f, 10.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
        ZAD::MaxCam cam;
        cam.SetFrame(&m_Frame);
        if (bCtrl)
            m_Input.m_Keys.insert(17);
        EXPECT_EQ(cam.OnMouse({ZUB::Terminal::kMouseWheel, 0, 0, 120}), 0);
        cam.Update(0.02f);
        EXPECT_NEAR(m_Frame.m_Position[1], fExpected, 1e-4f) << bCtrl;
        m_Input.m_Keys.clear();
    }
}

TEST_F(FreeCameraTest, MaxCameraRefusesAPitchPastTheVertical)
{
    ZAD::MaxCam cam;
    cam.SetFrame(&m_Frame);
    m_Input.m_Buttons.insert(2);
    m_Input.m_Keys.insert(18);
    // The view looks exactly along y: every pitch step is refused.
    m_Input.m_nCursorY = 100;
    cam.Update(0.02f);
    EXPECT_FLOAT_EQ(ZAD::FrameForward(m_Frame).z, 0.0f);
    // Turned a little: a small step passes, a large one does not.
    ZAD::SetFrameLookAt(m_Frame, {1.0f, 10.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
    cam.m_fPrevMouseY = (m_Input.m_nCursorY - 10) / 300.0f - 1.0f;
    cam.Update(0.02f);
    const float fSmall = ZAD::FrameForward(m_Frame).z;
    EXPECT_NE(fSmall, 0.0f);
    cam.m_fPrevMouseY = -1.0f; // a step of 1.5 rad: within 17.5 degrees of the vertical
    m_Input.m_nCursorY = 300;
    cam.Update(0.02f);
    EXPECT_FLOAT_EQ(ZAD::FrameForward(m_Frame).z, fSmall);
}

// Two balls 20 m apart in the editor's selection.
class MaxCamSelection : public ZOKTest::SurfaceTest {
protected:
    void SetUp() override
    {
        SurfaceTest::SetUp();
        WriteEntity("Ball", R"(<entity><mesh_description id="d"><collision_sphere value="0,0,100,50"/>
            </mesh_description><state id="idle"><mesh_ref ref="d"/></state></entity>)");
        LoadAll();
        DefineEntityClass("Ball", 0);
        a = Make("Ball", ZUB::Point(5000, 5000, 0));
        b = Make("Ball", ZUB::Point(7000, 5000, 0));
    }
    void Select()
    {
        for (ZOK::GameObject* p : {a, b})
            m_pEditor->GetSelection()->push_back(p->GetHandle());
    }
    // The camera d metres south of (60, 50), looking north.
    void LookNorthFrom(float d) { ZAD::SetFrameLookAt(m_Frame, {60.0f, 60.0f, 0.0f}, {60.0f, 50.0f - d, 0.0f},
                                                      {0.0f, 0.0f, 1.0f}); }

    ZOK::GameObject *a = nullptr, *b = nullptr;
    zadtest::FakeInput m_Input;
    ZOK::CameraFrame m_Frame;
};

TEST_F(MaxCamSelection, TheSelectionIsTheOrbitCentre)
{
    LookNorthFrom(40.0f);
    ZAD::MaxCam cam;
    cam.SetFrame(&m_Frame);
    ZOK::GameObject* pFirst = a;
    gfx::Vec3 centre = cam.GetOrbitCentre(&pFirst);
    EXPECT_EQ(pFirst, nullptr);
    EXPECT_NEAR(centre.y, 40.0f, 1e-4f) << "30 m ahead without a selection";
    // The distance is the setting CameraMAXCenterDist (no prefix), as the
    // scripts set it by name.
    ZOK::LuaFloat* pDist = dynamic_cast<ZOK::LuaFloat*>(ZOK::FindLuaVar("CameraMAXCenterDist"));
    ASSERT_NE(pDist, nullptr);
    pDist->m_fValue = 12.0f;
    centre = cam.GetOrbitCentre(&pFirst);
    pDist->m_fValue = 30.0f;
    EXPECT_NEAR(centre.y, 22.0f, 1e-4f) << "12 m ahead";
    Select();
    centre = cam.GetOrbitCentre(&pFirst);
    EXPECT_EQ(pFirst, a);
    EXPECT_NEAR(centre.x, 60.0f, 1e-4f);
    EXPECT_NEAR(centre.y, 50.0f, 1e-4f);
}

// One wheel notch moves 3.6 m times (clamp(d / 15, 0.2, 1))^2 near the
// selection (no render object: e is 15 m).
TEST_F(MaxCamSelection, TheWheelSlowsNearTheSelection)
{
    Select();
    const std::pair<float, float> cases[] = {{30.0f, 3.6f}, {7.5f, 0.9f}, {1.5f, 0.144f}};
    for (const auto& [d, fStep] : cases) {
        LookNorthFrom(d);
        ZAD::MaxCam cam;
        cam.SetFrame(&m_Frame);
        cam.OnMouse({ZUB::Terminal::kMouseWheel, 0, 0, 120});
        cam.Update(0.02f);
        EXPECT_NEAR(m_Frame.m_Position[1], 50.0f - d + fStep, 1e-4f) << d;
    }
}

// Z frames the selection: the camera steps back 30 m from its centre along
// the view; with Ctrl, or without a selection, the key is passed on.
TEST_F(MaxCamSelection, ZFramesTheSelection)
{
    struct Case {
        bool bSelected, bCtrl;
        int nResult;
        float fY;
    };
    const Case cases[] = {{true, false, 0, 20.0f}, {true, true, 1, -40.0f}, {false, false, 1, -40.0f}};
    for (const Case& c : cases) {
        m_pEditor->GetSelection()->Tidy();
        if (c.bSelected)
            Select();
        m_Input.m_Keys.clear();
        if (c.bCtrl)
            m_Input.m_Keys.insert(17);
        LookNorthFrom(90.0f);
        ZAD::MaxCam cam;
        cam.SetFrame(&m_Frame);
        EXPECT_EQ(cam.OnKeyboard({ZUB::Terminal::kKbKeyUp, 90, 0, 0}), c.nResult);
        EXPECT_NEAR(m_Frame.m_Position[0], 60.0f, 1e-4f);
        EXPECT_NEAR(m_Frame.m_Position[1], c.fY, 1e-4f) << c.bSelected << c.bCtrl;
    }
}

TEST_F(FreeCameraTest, FlyingPitchStopsAtTheVerticalAndYawWraps)
{
    ZAD::FlyingCam cam;
    cam.SetFrame(&m_Frame);
    for (int i = 0; i < 3; ++i) {
        m_Input.m_nCursorY = 600; // dy = 1; the update puts the cursor back at the centre
        cam.Update(0.02f);
    }
    EXPECT_FLOAT_EQ(cam.m_fPitch, kPi / 2.0f);
    cam.m_fYaw = kPi - 0.1f;
    m_Input.m_nCursorX = 480; // dx = 0.2
    cam.Update(0.02f);
    EXPECT_NEAR(cam.m_fYaw, -kPi + 0.1f, 1e-4f);
    for (float f : m_Frame.m_Rotation)
        EXPECT_TRUE(std::isfinite(f));
}

TEST_F(FreeCameraTest, FlyingKeysStopWithShiftButTheMouseStillTurns)
{
    ZAD::FlyingCam cam;
    cam.SetFrame(&m_Frame);
    EXPECT_FALSE(m_Input.m_bCursorShown);
    m_Input.m_Keys = {'W'};
    cam.Update(0.5f);
    EXPECT_NEAR(m_Frame.m_Position[1], 40.0f, 1e-3f); // 80 m/s, looking along +y
    m_Input.m_Keys = {'W', 16};
    m_Input.m_nCursorX = 480;
    cam.Update(0.5f);
    EXPECT_NEAR(m_Frame.m_Position[1], 40.0f, 1e-3f);
    // Looking along +y is yaw pi; 0.2 further wraps.
    EXPECT_NEAR(cam.m_fYaw, -kPi + 0.2f, 1e-4f);
    cam.SetFrame(nullptr);
    EXPECT_TRUE(m_Input.m_bCursorShown);
}

// The middle button pans in the view's plane, sideways as well as up and
// down; with Alt it orbits the point ahead, and the cursor is put back
// where the move began.
TEST_F(FreeCameraTest, MaxCameraMiddleButtonPansAndAltOrbitsInPlace)
{
    ZAD::MaxCam cam;
    cam.SetFrame(&m_Frame);
    m_Input.m_Buttons.insert(2);
    m_Input.m_nCursorX = 440; // 0.1 of the half width
    cam.Update(0.02f);
    const gfx::Vec3 right = ZAD::FrameRight(m_Frame);
    EXPECT_NEAR(m_Frame.m_Position[0], -3.2f * right.x, 1e-4f);
    EXPECT_NEAR(m_Frame.m_Position[1], -3.2f * right.y, 1e-4f);
    EXPECT_NEAR(m_Frame.m_Position[2], 0.0f, 1e-4f);
    const gfx::Vec3 centre = ZAD::FramePosition(m_Frame) + ZAD::FrameForward(m_Frame) * 30.0f;
    m_Input.m_Keys.insert(18);
    m_Input.m_nCursorX = 520; // 0.2 further: a turn of 0.4 rad
    cam.Update(0.02f);
    EXPECT_EQ(m_Input.m_nCursorX, 440);
    EXPECT_EQ(m_Input.m_nCursorY, 300);
    const gfx::Vec3 toCentre = centre - ZAD::FramePosition(m_Frame);
    EXPECT_NEAR(gfx::Length(toCentre), 30.0f, 1e-3f);
    EXPECT_NEAR(gfx::Dot(gfx::Normalize(toCentre), ZAD::FrameForward(m_Frame)), 1.0f, 1e-5f);
    EXPECT_NEAR(gfx::Dot(gfx::Normalize(toCentre), gfx::Vec3(0.0f, 1.0f, 0.0f)), std::cos(0.4f), 1e-4f);
}

struct ThirdPersonTest : ::testing::Test {
    ThirdPersonTest() { ZAD::SetCameraClocks(true, 0, 0); }
    ~ThirdPersonTest() override { ZAD::SetCameraClocks(false, 0, 0); }
};

TEST_F(ThirdPersonTest, RampsFollowTheirClocks)
{
    ZAD::ThirdPersonCam cam;
    cam.SetEye(ZUB::Point(1000, 0, 0), 1000);
    cam.SetEyeOffset(ZUB::Point(100, 0, 0), 1000);
    ZAD::SetCameraClocks(true, 0, 500); // game paused, real time goes on
    EXPECT_EQ(cam.GetEye().x, 0);
    EXPECT_EQ(cam.GetEyeOffset().x, 50);
    ZAD::SetCameraClocks(true, 500, 500);
    EXPECT_EQ(cam.GetEye().x, 500);
    // A new target mid-way starts from where the ramp is.
    cam.SetEye(ZUB::Point(0, 0, 0), 500);
    EXPECT_EQ(cam.GetEye().x, 500);
    cam.SetEyePrecise(ZUB::Point(12345, 0, 0), 0);
    EXPECT_EQ(cam.GetEye().x, 1234);
}

TEST_F(ThirdPersonTest, LongMovesOfFarPointsDoNotOverflow)
{
    ZAD::ThirdPersonCam cam;
    cam.SetEyePrecise(ZUB::Point(-2000000000, 0, 0), 0);
    cam.SetEyePrecise(ZUB::Point(2000000000, 0, 0), 100000);
    ZAD::SetCameraClocks(true, 50000, 0);
    EXPECT_EQ(cam.GetEye().x, 0);
}

TEST_F(ThirdPersonTest, FrameFollowsEyeLookAtRollAndRollOffset)
{
    ZOK::CameraFrame frame;
    ZAD::ThirdPersonCam cam;
    cam.SetFrame(&frame);
    cam.SetEye(ZUB::Point(0, 0, 1000), 0);
    cam.SetLookAt(ZUB::Point(1000, 500, 0), 0);
    cam.Update(0.0f);
    EXPECT_NEAR(ZAD::FrameRight(frame).z, 0.0f, 1e-6f);
    EXPECT_NEAR(frame.m_Position[2], 10.0f, 1e-4f);
    // The roll offset turns the view as the roll does.
    cam.SetRollOffset(30.0f, 0);
    cam.Update(0.0f);
    const float fWithOffset = ZAD::FrameRight(frame).z;
    cam.SetRollOffset(0.0f, 0);
    cam.SetRoll(30.0f, 0);
    cam.Update(0.0f);
    EXPECT_NE(fWithOffset, 0.0f);
    EXPECT_NEAR(ZAD::FrameRight(frame).z, fWithOffset, 1e-6f);
}

// A roll (and its offset) turns linearly from where it is to the new angle
// over the time given, each on its clock.
TEST_F(ThirdPersonTest, RollRampsFromItsCurrentAngle)
{
    ZAD::ThirdPersonCam cam;
    cam.SetRoll(10.0f, 0);
    cam.SetRoll(30.0f, 400);
    cam.SetRollOffset(-20.0f, 0);
    cam.SetRollOffset(20.0f, 1000);
    const struct {
        int32_t nGame, nReal;
        float fRoll, fOffset;
    } cases[] = {{0, 0, 10.0f, -20.0f}, {100, 250, 15.0f, -10.0f}, {200, 500, 20.0f, 0.0f}, {600, 2000, 30.0f, 20.0f}};
    for (const auto& c : cases) {
        ZAD::SetCameraClocks(true, c.nGame, c.nReal);
        EXPECT_FLOAT_EQ(cam.GetRoll(), c.fRoll) << c.nGame;
        EXPECT_FLOAT_EQ(cam.GetRollOffset(), c.fOffset) << c.nReal;
    }
}

} // namespace
