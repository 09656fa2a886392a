/*
 * Drives the free cameras and the third-person camera without a window and reads the result back
 * from a camera frame. The free cameras get keys, buttons and cursor positions from a fake input,
 * and one update call turns these into movement or rotation. The third-person camera gets no
 * input: its targets are ramps over two clocks that the tests set by hand, so each value can be
 * worked out exactly.
 */
#include "ZAD/frame/reCameraFly.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "ZAD/frame/reCamera3p.h"
#include "ZOK/app/appGame.h"
#include "reCameraTestUtil.h"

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
        // Set anew for each case, because the case before has already moved the frame.
        ZAD::SetFrameLookAt(m_Frame, {0.0f, 10.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
        ZAD::MaxCam cam;
        cam.SetFrame(&m_Frame);
        if (bCtrl)
            m_Input.m_Keys.insert(17);
        EXPECT_EQ(cam.OnMouse({ZUB::Terminal::kMouseWheel, 0, 0, 120}), 0);
        cam.Update(0.02f);
        EXPECT_NEAR(m_Frame.m_Position[1], fExpected, 1e-4f) << bCtrl;
        // Clears Ctrl again, so a held key never carries over into another case.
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
    // The cursor is normalised as y / 300 - 1, so 100 gives -0.667. The previous value set here is
    // 90 / 300 - 1 = -0.7, which leaves a step of only 0.033.
    cam.m_fPrevMouseY = (m_Input.m_nCursorY - 10) / 300.0f - 1.0f;
    cam.Update(0.02f);
    const float fSmall = ZAD::FrameForward(m_Frame).z;
    EXPECT_NE(fSmall, 0.0f);
    cam.m_fPrevMouseY = -1.0f; // a step of 1.5 rad: within 17.5 degrees of the vertical
    // Cursor 300 normalises to 0, so the step from -1 is a whole unit. The refused step must leave
    // the view as the small one set it, not move it part of the way.
    m_Input.m_nCursorY = 300;
    cam.Update(0.02f);
    EXPECT_FLOAT_EQ(ZAD::FrameForward(m_Frame).z, fSmall);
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
    // Adding 0.2 gives pi + 0.1, past the end of the range, which comes back as -pi + 0.1.
    cam.m_fYaw = kPi - 0.1f;
    m_Input.m_nCursorX = 480; // dx = 0.2
    cam.Update(0.02f);
    EXPECT_NEAR(cam.m_fYaw, -kPi + 0.1f, 1e-4f);
    // With the pitch at the vertical the view runs parallel to the up axis. A cross product of the
    // two has no length, and normalising it would put NaN into the rotation.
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
    // Shift joins the held W. The position must stay at 40, while the cursor offset, 480 / 400 - 1
    // = 0.2, still reaches the yaw.
    m_Input.m_Keys = {'W', 16};
    m_Input.m_nCursorX = 480;
    cam.Update(0.5f);
    EXPECT_NEAR(m_Frame.m_Position[1], 40.0f, 1e-3f);
    // Looking along +y is yaw pi; 0.2 further wraps.
    EXPECT_NEAR(cam.m_fYaw, -kPi + 0.2f, 1e-4f);
    cam.SetFrame(nullptr);
    EXPECT_TRUE(m_Input.m_bCursorShown);
}

// Fixes both clocks at 0 before each test and lets go of them afterwards, so no other test runs on
// a stopped clock.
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
    // The offset ramp runs on real time: 100 * 500 / 1000 = 50. The eye ramp runs on game time,
    // which has not moved yet.
    EXPECT_EQ(cam.GetEyeOffset().x, 50);
    ZAD::SetCameraClocks(true, 500, 500);
    EXPECT_EQ(cam.GetEye().x, 500);
    // A new target mid-way starts from where the ramp is.
    cam.SetEye(ZUB::Point(0, 0, 0), 500);
    EXPECT_EQ(cam.GetEye().x, 500);
    cam.SetEyePrecise(ZUB::Point(12345, 0, 0), 0);
    // Precise points are in tenths of the plain unit, and the division drops the remainder: 12345
    // becomes 1234.
    EXPECT_EQ(cam.GetEye().x, 1234);
}

TEST_F(ThirdPersonTest, LongMovesOfFarPointsDoNotOverflow)
{
    ZAD::ThirdPersonCam cam;
    cam.SetEyePrecise(ZUB::Point(-2000000000, 0, 0), 0);
    // The ends lie 4,000,000,000 apart, more than a signed 32-bit integer holds, and scaling by
    // the elapsed time makes the product larger still. Halfway, at 50000 of 100000, the result
    // must be exactly 0.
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
    // Eye points are in hundredths of the frame's unit: 1000 becomes 10.0.
    EXPECT_NEAR(frame.m_Position[2], 10.0f, 1e-4f);
    // The roll offset turns the view as the roll does.
    cam.SetRollOffset(30.0f, 0);
    cam.Update(0.0f);
    const float fWithOffset = ZAD::FrameRight(frame).z;
    // The offset is taken back first, so the second measurement shows the roll alone.
    cam.SetRollOffset(0.0f, 0);
    cam.SetRoll(30.0f, 0);
    cam.Update(0.0f);
    // Without this check the comparison below would also pass if neither call turned the view.
    EXPECT_NE(fWithOffset, 0.0f);
    EXPECT_NEAR(ZAD::FrameRight(frame).z, fWithOffset, 1e-6f);
}

} // namespace
