#include "ZAD/camera/reCameraRTS.h"

#include <gtest/gtest.h>

#include <cmath>

#include "ZOK/app/appGame.h"
#include "reCameraTestUtil.h"

namespace {

// A strategy camera over a flat 1000 m x 1000 m realm, at its minimum
// height (20 m) looking along +y, already drawn once.
struct RtsTest : ::testing::Test {
    RtsTest()
    {
        m_Cam.SetCamera(ZUB::Point(50000, 40000, 2000), ZUB::Point(50000, 44000, 0), 0.0f, false);
        m_Cam.SetFrame(&m_Frame);
        m_Cam.Update(0.0f);
    }
    zadtest::FakeInput m_Input;
    zadtest::FakeGround m_Ground{100000, 100000};
    ZOK::CameraFrame m_Frame;
    ZAD::RtsCam m_Cam;
};

TEST_F(RtsTest, ForwardKeyForOneSecondMovesFortyMetres)
{
    m_Input.m_Keys.insert(38);
    m_Cam.Update(1.0f);
    EXPECT_NEAR(m_Cam.m_Eye.y, 440.0f, 0.01f);
    EXPECT_NEAR(m_Cam.m_LookAt.y, 480.0f, 0.01f);
    EXPECT_NEAR(m_Cam.m_Eye.x, 500.0f, 0.01f);
}

TEST_F(RtsTest, ScreenEdgePansEvenWithKeyboardFocusKeysDoNot)
{
    m_Input.m_bFocus = true;
    m_Input.m_Keys.insert(38);
    m_Cam.Update(1.0f);
    EXPECT_NEAR(m_Cam.m_Eye.y, 400.0f, 0.01f);
    m_Input.m_nCursorX = 0; // normalized x -1
    m_Cam.Update(1.0f);
    // The view is left-handed: looking along +y, the screen's left is +x.
    EXPECT_NEAR(m_Cam.m_Eye.x, 540.0f, 0.01f);
}

TEST_F(RtsTest, OneWheelNotchRaisesTheHeightByFifteenCentimetres)
{
    ZUB::Terminal::Event wheel{ZUB::Terminal::kMouseWheel, 0, 0, 120};
    EXPECT_EQ(m_Cam.OnMouse(wheel), 0);
    EXPECT_EQ(ZAD::RtsCam::GetWheelAccumulator(), 5);
    m_Input.m_Keys.insert(17); // Ctrl: the whole change at once
    m_Cam.Update(0.01f);
    EXPECT_NEAR(m_Cam.m_fHeight, 20.15f, 1e-4f);
    EXPECT_EQ(ZAD::RtsCam::GetWheelAccumulator(), 0);
}

TEST_F(RtsTest, HeightStaysInsideItsBand)
{
    for (int i = 0; i < 40; ++i)
        m_Cam.OnMouse({ZUB::Terminal::kMouseWheel, 0, 0, 1200});
    m_Cam.Update(1.0f);
    EXPECT_NEAR(m_Cam.m_fHeight, 75.0f, 1e-3f);
    for (int i = 0; i < 80; ++i)
        m_Cam.OnMouse({ZUB::Terminal::kMouseWheel, 0, 0, -1200});
    m_Cam.Update(1.0f);
    EXPECT_NEAR(m_Cam.m_fHeight, 20.0f, 1e-3f);
}

TEST_F(RtsTest, EyeStaysThreeMetresAboveTheTerrain)
{
    // A ridge the walkable ground does not know: 50 m of terrain.
    m_Ground.m_Terrain = [](int, int) { return 5000; };
    m_Ground.m_Ground = [](int, int) { return 0; };
    m_Cam.Update(0.1f);
    EXPECT_GE(m_Frame.m_Position[2], 53.0f - 1e-3f);
}

TEST_F(RtsTest, LookAtOutsideTheMapIsPulledBackInsideTheBorder)
{
    m_Input.m_nCursorX = 800; // the right edge: towards -x
    for (int i = 0; i < 20; ++i)
        m_Cam.Update(1.0f);
    EXPECT_NEAR(m_Cam.m_LookAt.x, 150.0f, 1e-3f);
    // The border is at most a quarter of the smaller side.
    m_Ground.m_nWidth = 20000;
    EXPECT_FLOAT_EQ(m_Cam.GetBorder(), 50.0f);
}

TEST_F(RtsTest, ScriptedMoveRunsOnlyWhileLocked)
{
    m_Cam.SetCamera(ZUB::Point(60000, 40000, 2000), ZUB::Point(60000, 44000, 0), 2.0f, false);
    m_Cam.Update(1.0f);
    EXPECT_NEAR(m_Cam.m_Eye.x, 500.0f, 1e-3f);
    m_Cam.Lock();
    m_Cam.Update(1.0f);
    EXPECT_NEAR(m_Cam.m_Eye.x, 550.0f, 1e-3f);
    EXPECT_TRUE(m_Cam.IsMoving());
    m_Cam.Update(5.0f);
    EXPECT_NEAR(m_Cam.m_Eye.x, 600.0f, 1e-3f);
    EXPECT_FALSE(m_Cam.IsMoving());
}

TEST_F(RtsTest, YawRestoreStopsExactlyBehindTheLookAtPoint)
{
    m_Cam.Rotate(0.5f);
    ASSERT_NE(m_Cam.m_Eye.x, m_Cam.m_LookAt.x);
    m_Cam.Update(0.01f); // 0.12 rad per update
    EXPECT_NE(m_Cam.m_Eye.x, m_Cam.m_LookAt.x);
    m_Cam.Update(1.0f);
    EXPECT_EQ(m_Cam.m_Eye.x, m_Cam.m_LookAt.x);
    EXPECT_LT(m_Cam.m_Eye.y, m_Cam.m_LookAt.y);
}

TEST_F(RtsTest, VerticalViewKeepsAFiniteFrame)
{
    // A frame that looks straight down, as a script may leave it.
    ZOK::CameraFrame down;
    ZAD::SetFrameLookAt(down, {300.0f, 300.0f, 0.0f}, {300.0f, 300.0f, 40.0f}, {0.0f, 1.0f, 0.0f});
    m_Cam.SetFrame(&down);
    m_Cam.m_LookAt.x = m_Cam.m_Eye.x;
    m_Cam.m_LookAt.y = m_Cam.m_Eye.y;
    const gfx::Vec3 c = m_Cam.GetRotateCenter();
    EXPECT_TRUE(std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.z));
    m_Cam.SetLookatDist(30.0f);
    m_Cam.Rotate(0.3f);
    m_Cam.Update(0.1f);
    for (float f : down.m_Rotation)
        EXPECT_TRUE(std::isfinite(f));
    for (float f : down.m_Position)
        EXPECT_TRUE(std::isfinite(f));
}

TEST_F(RtsTest, InactiveWindowIgnoresInput)
{
    m_Input.m_bActive = false;
    m_Input.m_Keys.insert(38);
    m_Cam.Update(1.0f);
    EXPECT_NEAR(m_Cam.m_Eye.y, 400.0f, 1e-3f);
}

} // namespace
