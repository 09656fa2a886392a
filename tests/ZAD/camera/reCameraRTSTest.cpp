#include "ZAD/camera/reCameraRTS.h"

#include <gtest/gtest.h>

#include <cmath>

#include "ZOK/app/appGame.h"
#include "ZUB/core/xInput.h"
#include "reCameraTestUtil.h"
#include "tests/ZAD/frame/reScriptTestUtil.h"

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

TEST_F(RtsTest, PageUpAndPageDownStepTheHeightOutsideTheEditor)
{
    struct Case {
        int nKey;
        bool bEditor;
        int nResult, nWheel;
    } cases[] = {{33, false, 0, 2}, {34, false, 0, -2}, {33, true, 1, 0}, {34, true, 1, 0}};
    for (const Case& c : cases) {
        m_Input.m_bEditor = c.bEditor;
        EXPECT_EQ(m_Cam.OnKeyboard({ZUB::Terminal::kKbKeyDown, c.nKey, 0, 0}), c.nResult) << c.nKey;
        EXPECT_EQ(ZAD::RtsCam::GetWheelAccumulator(), c.nWheel) << c.nKey << c.bEditor;
        m_Cam.Update(0.0f); // the steps are used up
    }
}

// The middle button looks around: the cursor is hidden at the centre, its
// vertical moves raise or lower the camera and the turn keys turn it; let
// go, the cursor comes back where it was.
TEST_F(RtsTest, MiddleButtonLooksAroundAndGivesTheCursorBack)
{
    m_Input.m_nCursorX = 600;
    m_Input.m_nCursorY = 100;
    m_Input.m_Buttons.insert(2);
    m_Cam.Update(0.01f);
    EXPECT_TRUE(m_Cam.m_bMouseLook);
    EXPECT_FALSE(m_Input.m_bCursorShown);
    EXPECT_EQ(m_Input.m_nCursorX, 400);
    EXPECT_EQ(m_Input.m_nCursorY, 300);
    m_Input.m_nCursorY = 240; // a fifth of the half height up: 8 m higher
    m_Cam.Update(0.01f);
    EXPECT_NEAR(m_Cam.m_fHeight, 28.0f, 1e-3f);
    // Still cursor, no key: no turn; the left and right keys turn opposite ways.
    m_Cam.Update(0.01f);
    EXPECT_NEAR(m_Cam.m_Eye.x, 500.0f, 1e-4f);
    m_Input.m_Keys = {37};
    m_Cam.Update(0.01f);
    const float fLeft = m_Cam.m_Eye.x - 500.0f;
    m_Input.m_Keys = {39};
    m_Cam.Update(0.01f);
    m_Cam.Update(0.01f);
    EXPECT_GT(std::fabs(fLeft), 1e-3f);
    EXPECT_LT((m_Cam.m_Eye.x - 500.0f) * fLeft, 0.0f);
    m_Input.m_Keys.clear();
    m_Input.m_Buttons.clear();
    m_Cam.Update(0.01f);
    EXPECT_FALSE(m_Cam.m_bMouseLook);
    EXPECT_TRUE(m_Input.m_bCursorShown);
    EXPECT_EQ(m_Input.m_nCursorX, 600);
    EXPECT_EQ(m_Input.m_nCursorY, 100);
}

// In the editor, Space and the left button drag the view with the cursor:
// a still cursor leaves it where it is.
TEST_F(RtsTest, SpaceDragInTheEditorFollowsTheCursor)
{
    m_Input.m_bEditor = true;
    m_Input.m_Keys = {32};
    m_Input.m_Buttons = {0};
    m_Input.m_nCursorX = 500; // a quarter of the half width right
    m_Cam.Update(0.0f);
    EXPECT_NEAR(m_Cam.m_Eye.x, 506.25f, 1e-3f);
    EXPECT_NEAR(m_Cam.m_LookAt.x, 506.25f, 1e-3f);
    m_Cam.Update(0.0f);
    EXPECT_NEAR(m_Cam.m_Eye.x, 506.25f, 1e-3f);
    m_Input.m_nCursorX = 400;
    m_Cam.Update(0.0f);
    EXPECT_NEAR(m_Cam.m_Eye.x, 500.0f, 1e-3f);
    EXPECT_NEAR(m_Cam.m_Eye.y, 400.0f, 1e-3f);
}

// The drag needs all three: Space, the left button and the editor.
TEST_F(RtsTest, WithoutSpaceTheLeftButtonOrTheEditorTheCursorDragsNothing)
{
    struct Case {
        std::set<int> keys, buttons;
        bool bEditor;
    } cases[] = {
        {{32}, {}, true},
        {{}, {0}, true},
        {{32}, {0}, false},
    };
    for (const Case& c : cases) {
        m_Input.m_bEditor = c.bEditor;
        m_Input.m_Keys = c.keys;
        m_Input.m_Buttons = c.buttons;
        const gfx::Vec3 eye = m_Cam.m_Eye;
        m_Input.m_nCursorX = 500;
        m_Cam.Update(0.0f);
        m_Input.m_nCursorX = 300;
        m_Cam.Update(0.0f);
        EXPECT_EQ(m_Cam.m_Eye.x, eye.x) << c.keys.size() << c.buttons.size() << c.bEditor;
        EXPECT_EQ(m_Cam.m_Eye.y, eye.y) << c.keys.size() << c.buttons.size() << c.bEditor;
    }
}

TEST_F(RtsTest, LookAtDistanceMovesTheEyeAlongItsLine)
{
    m_Cam.SetLookatDist(80.0f);
    EXPECT_NEAR(m_Cam.m_Eye.x, 500.0f, 1e-4f);
    EXPECT_NEAR(m_Cam.m_Eye.y, 360.0f, 1e-4f);
    EXPECT_NEAR(m_Cam.m_Eye.z, 40.0f, 1e-4f);
    EXPECT_EQ(m_Cam.m_fLookAtDist, 80.0f);
}

// Bound to a frame with a view, the look-at point goes 40 m ahead on the
// ground; a frame looking straight down takes its up row as ahead.
TEST_F(RtsTest, BindingPutsTheLookAtPointAheadOnTheGround)
{
    struct Case {
        gfx::Vec3 target, up;
        float fX, fY;
    } cases[] = {
        {{100.0f, 260.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, 100.0f, 240.0f},
        {{40.0f, 200.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, 60.0f, 200.0f},
        {{100.0f, 200.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, 140.0f, 200.0f},
        {{100.0f, 200.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, 100.0f, 160.0f},
    };
    for (const Case& c : cases) {
        ZOK::CameraFrame frame;
        ZAD::SetFrameLookAt(frame, c.target, {100.0f, 200.0f, 30.0f}, c.up);
        m_Cam.SetFrame(&frame);
        EXPECT_NEAR(m_Cam.m_LookAt.x, c.fX, 1e-3f) << c.target.x << " " << c.up.x;
        EXPECT_NEAR(m_Cam.m_LookAt.y, c.fY, 1e-3f) << c.target.x << " " << c.up.y;
        EXPECT_NEAR(m_Cam.m_fHeight, 30.0f, 1e-4f);
        m_Cam.SetFrame(nullptr);
    }
}

// With const.CameraRTSZoomingMode the wheel zooms instead of changing the
// height: in and out by the same steps comes back to the same zoom.
TEST_F(RtsTest, InZoomingModeTheWheelZoomsInAndBackOut)
{
    zadtest::ScriptState script;
    ASSERT_TRUE(script.Run("const = {CameraRTSZoomingMode = 1}"));
    m_Cam.OnMouse({ZUB::Terminal::kMouseWheel, 0, 0, 360}); // 15 steps
    m_Cam.Update(0.01f);
    EXPECT_NEAR(m_Cam.m_fZoom, 1.0f / 0.985f, 1e-5f);
    m_Cam.OnMouse({ZUB::Terminal::kMouseWheel, 0, 0, -360});
    m_Cam.Update(0.01f);
    EXPECT_NEAR(m_Cam.m_fZoom, 1.0f, 1e-5f);
    EXPECT_NEAR(m_Cam.m_fHeight, 20.0f, 1e-4f);
}

// While the window is inactive the frame stays where the camera left it; a
// frame without a view yet gets one at the origin.
TEST_F(RtsTest, InactiveWindowLeavesTheFrameWhereItIs)
{
    m_Input.m_bActive = false;
    m_Cam.Update(1.0f);
    EXPECT_NEAR(m_Frame.m_Position[1], 400.0f, 1e-3f);
    ZOK::CameraFrame fresh;
    m_Cam.SetFrame(&fresh);
    m_Cam.Update(1.0f);
    EXPECT_EQ(ZAD::FramePosition(fresh), gfx::Vec3(0.0f, 0.0f, 0.0f));
    m_Cam.SetFrame(nullptr);
}

// Game pads as the poller reports them.
class RtsFakePads : public ZUB::IXInput, public ZUB::CRefCounted {
public:
    int Start() override { return 1; }
    void Stop() override {}
    int GetPadCount() override { return 2; }
    bool IsConnected(int nPad) override { return m_bConnected[nPad]; }
    void SetVibration(int, uint16_t, uint16_t) override {}
    void Update(int) override {}
    bool IsButtonPressedLive(int, uint16_t) override { return false; }
    bool IsButtonPressed(int, uint16_t) override { return false; }
    int GetLeftTriggerLive(int) override { return 0; }
    int GetLeftTrigger(int) override { return 0; }
    int GetRightTriggerLive(int) override { return 0; }
    int GetRightTrigger(int) override { return 0; }
    ZUB::Point GetLeftStickLive(int nPad) override { return m_Left[nPad]; }
    ZUB::Point GetLeftStick(int nPad) override { return m_Left[nPad]; }
    ZUB::Point GetRightStickLive(int) override { return ZUB::Point(0, 0, 0); }
    ZUB::Point GetRightStick(int) override { return ZUB::Point(0, 0, 0); }
    const ZUB::PadState* GetState(int) override { return nullptr; }
    const ZUB::PadState* GetStateLive(int) override { return nullptr; }

    bool m_bConnected[2] = {true, false};
    ZUB::Point m_Left[2];
};

class RtsPadInput : public zadtest::FakeInput {
public:
    ZUB::IXInput* GetPads() override { return &m_Pads; }
    RtsFakePads m_Pads;
};

// A connected pad the scripts' XInput.IsViewController accepts pans the
// view with its left stick and reports the change to XInput.ViewChanged; a
// disconnected one does nothing, and a script error goes to the console.
TEST_F(RtsTest, PadsTheScriptsAcceptPanTheView)
{
    RtsPadInput pads;
    zadtest::ScriptState script;
    ASSERT_TRUE(script.Run("changed = 0 XInput = {IsViewController = function(i) return true end, "
                           "ViewChanged = function() changed = changed + 1 end}"));
    m_Cam.Update(1000.0f); // the pads are asked again
    pads.m_Pads.m_Left[0] = ZUB::Point(0, 20000, 0);
    pads.m_Pads.m_Left[1] = ZUB::Point(20000, 0, 0);
    m_Cam.Update(0.5f);
    // 20 m a second at this height, at 20000 / 32768 of the stick.
    EXPECT_NEAR(m_Cam.m_Eye.y, 400.0f + 20.0f * 20000.0f / 32768.0f, 1e-3f);
    EXPECT_NEAR(m_Cam.m_Eye.x, 500.0f, 1e-4f);
    EXPECT_EQ(script.Eval("changed"), "1");
    ASSERT_TRUE(script.Run("XInput.IsViewController = function(i) error('pad check broke') end"));
    m_Cam.Update(1000.0f);
    EXPECT_TRUE(zadtest::ScriptState::ConsoleHas("pad check broke"));
    const float fY = m_Cam.m_Eye.y;
    m_Cam.Update(0.5f);
    EXPECT_NEAR(m_Cam.m_Eye.y, fY, 1e-4f);
}

} // namespace
