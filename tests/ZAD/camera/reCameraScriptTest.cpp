/*
 * Runs short Lua snippets against the registered camera functions and reads the results back as
 * text, then calls the terrain picking functions directly with frames built by hand. A snippet's
 * Activate installs a frame controller that later snippets query, while the screen conversions use
 * the frame last passed to RunCameraStep, so that step has to come before them. Scripts and picked
 * points count in centimetres and camera frames in metres, so 500 m in a frame is 50000 in a
 * script. Controller, game camera frame and camera clocks live outside the test objects and are
 * put back around the tests that change them.
 */
#include "ZAD/camera/reCameraScript.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>

#include "ZAD/camera/reCamera3p.h"
#include "ZAD/camera/reCameraRTS.h"
#include "ZAD/camera/rePick.h"
#include "ZAD/scene/reRenderView.h"
#include "ZOK/app/appGame.h"
#include "ZUB/core/crTerminal.h"
#include "ZOK/lua/luaPoint.h"
#include "reCameraTestUtil.h"
#include "tests/ZAD/frame/reScriptTestUtil.h"
#include "tests/ZAD/device/reTestDevice.h"

namespace {

// The members are built before the constructor body runs, so the Lua state exists when the point
// and camera functions are registered in it.
struct CameraScriptTest : ::testing::Test {
    CameraScriptTest()
    {
        // Controller and game frame are reached through free functions, so a camera activated by
        // an earlier test would otherwise still answer here.
        ZAD::ClearFrameController();
        ZAD::GetGameCameraFrame() = ZOK::CameraFrame();
        ZOK::RegisterPointLua(m_Script.L());
        ZAD::RegisterCameraLua(m_Script.L());
    }
    // The destructor body runs before the members go, so the controller is dropped while the fake
    // input, ground and Lua state still exist.
    ~CameraScriptTest() override { ZAD::ClearFrameController(); }
    std::string Eval(const std::string& s) { return m_Script.Eval(s); }

    zadtest::FakeInput m_Input;
    zadtest::FakeGround m_Ground{100000, 100000};
    zadtest::ScriptState m_Script;
};

TEST_F(CameraScriptTest, YawOfTheFrameInWholeDegrees)
{
    ASSERT_TRUE(m_Script.Run("cameraMax.Activate()"));
    // x and y are the target seen from an eye at the origin. Yaw counts from +x towards +y and
    // stays in 0 to 359: a target at (0, -10) gives 270, not -90.
    struct Case {
        float x, y;
        const char* szYaw;
    } cases[] = {{-10.0f, 0.0f, "180"}, {0.0f, -10.0f, "270"}, {10.0f, 0.0f, "0"}, {0.0f, 10.0f, "90"}};
    for (const Case& c : cases) {
        ZAD::SetFrameLookAt(ZAD::GetGameCameraFrame(), {c.x, c.y, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
        EXPECT_EQ(Eval("camera.GetYaw()"), c.szYaw) << c.x << " " << c.y;
    }
}

TEST_F(CameraScriptTest, StrategyCameraFromScripts)
{
    ASSERT_TRUE(m_Script.Run("cameraRTS.Activate()"));
    EXPECT_EQ(Eval("cameraRTS.IsActive()"), "true");
    EXPECT_EQ(Eval("camera3p.IsActive()"), "false");
    ASSERT_TRUE(m_Script.Run("cameraRTS.SetZoom(1250)"));
    EXPECT_EQ(Eval("cameraRTS.GetZoom()"), "1250");
    // Two arguments: at once.
    ASSERT_TRUE(m_Script.Run("cameraRTS.SetCamera(point(50000, 40000, 2000), point(50000, 44000, 0))"));
    // GetPosLookAt returns the eye first and the look-at point second, so select(2, ...) reaches
    // the look-at point.
    EXPECT_EQ(Eval("select(2, cameraRTS.GetPosLookAt()):x()"), "50000");
    EXPECT_EQ(Eval("cameraRTS.GetHeight()"), "2000");
    // Only MinHeight: both are needed, nothing changes.
    ASSERT_TRUE(m_Script.Run("cameraRTS.SetProperties({MinHeight = 5})"));
    EXPECT_EQ(Eval("select(1, cameraRTS.GetHeightInterval())"), "2000");
    // The table takes metres and the getter returns centimetres, so 5 reads back as 500. A numeric
    // string is accepted as a number.
    ASSERT_TRUE(m_Script.Run("cameraRTS.SetProperties({MinHeight = '5', MaxHeight = 90})"));
    EXPECT_EQ(Eval("select(1, cameraRTS.GetHeightInterval())"), "500");
    // A second Activate keeps the camera and its state.
    ASSERT_TRUE(m_Script.Run("cameraRTS.Activate()"));
    EXPECT_EQ(Eval("cameraRTS.GetZoom()"), "1250");
    // Third-person getters give nothing while another kind is active.
    EXPECT_EQ(Eval("select('#', camera3p.GetEye())"), "0");
}

TEST_F(CameraScriptTest, CameraKeysComeFromTheScriptsKeyNames)
{
    ZUB::Terminal::InitKeyNames();
    ASSERT_TRUE(m_Script.Run("game = game or {} game.MiscKeys = {CameraForward = {key = 'W'}, CameraBack = {key = "
                             "'NoSuchKey'}}"));
    // The keys are checked with no update in between, so the key names and the script table must
    // be in place before the camera is constructed.
    ZAD::RtsCam cam;
    EXPECT_EQ(cam.m_nKeyForward, 'W');
    EXPECT_EQ(cam.m_nKeyBack, 0); // unknown: that direction is off
    // Left and right are not in the table and keep their defaults, the arrow key codes 37 and 39.
    EXPECT_EQ(cam.m_nKeyLeft, 37);
    EXPECT_EQ(cam.m_nKeyRight, 39);
}

TEST_F(CameraScriptTest, ArgumentErrorsAreReported)
{
    // Run still succeeds with a bad call: the complaint goes to the console and does not stop the
    // script.
    ASSERT_TRUE(m_Script.Run("cameraRTS.Activate() cameraRTS.SetProperties(1, 2)"));
    EXPECT_TRUE(zadtest::ScriptState::ConsoleHas("Invalid number of arguments for function 'CameraRTS.SetProperties'"));
    ASSERT_TRUE(m_Script.Run("cameraRTS.SetProperties(1)"));
    EXPECT_TRUE(zadtest::ScriptState::ConsoleHas("'CameraRTS.SetProperties' - table expected as parameter"));
    ASSERT_TRUE(m_Script.Run("cameraRTS.SetZoom()"));
    EXPECT_TRUE(zadtest::ScriptState::ConsoleHas("Invalid number of arguments - 1 expected, got 0"));
}

TEST_F(CameraScriptTest, ThirdPersonFromScripts)
{
    ZAD::SetCameraClocks(true, 0, 0);
    // SetEyePrecise takes tenths of a script unit, so 12345 reads back as 1234 with the last digit
    // cut off. A time of 0 applies it at once.
    ASSERT_TRUE(m_Script.Run("camera3p.Activate() camera3p.SetEyePrecise(point(12345, 0, 0), 0)"));
    EXPECT_EQ(Eval("camera3p.GetEye():x()"), "1234");
    // This fixture does not restore the clocks itself, so the override is switched off here.
    ZAD::SetCameraClocks(false, 0, 0);
}

TEST_F(CameraScriptTest, EachKindReportsItselfActiveAndNoOther)
{
    const char* const aKinds[] = {"cameraRTS", "cameraFly", "cameraMax", "camera3p"};
    for (const char* szActive : aKinds) {
        ASSERT_TRUE(m_Script.Run(std::string(szActive) + ".Activate()"));
        // The expected value compares pointers, not text; that works because both loops take their
        // names from the same array.
        for (const char* szKind : aKinds)
            EXPECT_EQ(Eval(std::string(szKind) + ".IsActive()"), szKind == szActive ? "true" : "false")
                << szActive << " " << szKind;
    }
}

// CameraYawRestore in the properties table turns the restore on or off; a
// table without it leaves it as it was.
TEST_F(CameraScriptTest, YawRestoreFromThePropertiesTable)
{
    ASSERT_TRUE(m_Script.Run("cameraRTS.Activate()"));
    EXPECT_EQ(Eval("cameraRTS.GetYawRestore()"), "true");
    // The cases share one camera and depend on their order: the second expects the false left by
    // the first, the fourth the true left by the third.
    const std::pair<const char*, const char*> cases[] = {
        {"{CameraYawRestore = 0}", "false"},
        {"{MinHeight = 5, MaxHeight = 90}", "false"},
        {"{CameraYawRestore = 1}", "true"},
        {"{InvertX = 0, InvertY = 0}", "true"},
    };
    for (const auto& [szTable, szExpected] : cases) {
        ASSERT_TRUE(m_Script.Run(std::string("cameraRTS.SetProperties(") + szTable + ")"));
        EXPECT_EQ(Eval("cameraRTS.GetYawRestore()"), szExpected) << szTable;
    }
}

// Without a camera of the kind the pair getters still give two points, of
// no height.
TEST_F(CameraScriptTest, PairGettersGiveTwoPointsWithoutTheirCamera)
{
    // No camera is activated in this test, so the getters run with the controller the fixture
    // cleared.
    for (const char* szCall : {"cameraRTS.GetPosLookAt()", "cameraRTS.GetFramePosLookAt()", "cameraMax.GetPosLookAt()"}) {
        EXPECT_EQ(Eval(std::string("select('#', ") + szCall + ")"), "2") << szCall;
        EXPECT_EQ(Eval(std::string("select(2, ") + szCall + "):z()"), "nil") << szCall;
    }
}

TEST_F(CameraScriptTest, CameraLHAndTheLastRenderedPosition)
{
    ASSERT_TRUE(m_Script.Run("a, b = GetCameraLH(0, 500) c, d = GetCameraLH(90, 4096)"));
    // The angle is in degrees and the second argument is the length: at 0 all of it lands in the
    // first result, at 90 in the second.
    EXPECT_EQ(Eval("a .. ',' .. b"), "500,0");
    EXPECT_EQ(Eval("d"), "4096");
    ZOK::CameraFrame frame;
    ZAD::SetFrameLookAt(frame, {1.0f, 2.0f, 0.0f}, {1.0f, 1.0f, 3.0f}, {0.0f, 0.0f, 1.0f});
    ZAD::RunCameraStep(frame, 0.0f);
    // The position is the eye's, 1 m along y and so 100; the target's y would give 200.
    EXPECT_EQ(Eval("CameraPosLastRenderedFrame():y()"), "100");
}

TEST_F(CameraScriptTest, GameToScreenAndBack)
{
    ZOK::CameraFrame frame;
    ZAD::SetFrameLookAt(frame, {0.0f, 10.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
    ZAD::RunCameraStep(frame, 0.0f);
    // Both sides go through tostring in Lua, so the test does not depend on how a point is
    // printed.
    EXPECT_EQ(Eval("tostring(GameToScreen(point(0, 1000, 0)))"), Eval("tostring(point(400, 300))"));
    EXPECT_EQ(Eval("GameToScreen(point(0, -1000, 0))"), "false");
    ASSERT_TRUE(m_Script.Run("p = ScreenToGame(point(400, 300))"));
    EXPECT_EQ(Eval("p:x()"), "0");
    // A screen point only fixes a line of sight, so the distance along +y is left open and just
    // has to be in front.
    EXPECT_GT(std::stoi(Eval("p:y()")), 0);
    // The second and third points are the eye and look-at of a camera of their own. Seen from the
    // stepped frame at x = 0 this point would be 5 m off the axis, not at the centre.
    EXPECT_EQ(Eval("tostring(GameToCamera(point(500, 1000, 0), point(500, 0, 0), point(500, 2000, 0)))"),
              Eval("tostring(point(400, 300))"));
    EXPECT_EQ(Eval("GameToCamera(point(500, -1000, 0), point(500, 0, 0), point(500, 2000, 0))"), "false");
}

// A camera straight above the middle of a flat map.
TEST_F(CameraScriptTest, StraightDownTheCentrePicksTheGroundBelow)
{
    m_Ground.m_Terrain = [](int, int) { return 1000; };
    ZOK::CameraFrame frame;
    // The view runs along z, so +y serves as up; a vertical up would be parallel to the view.
    ZAD::SetFrameLookAt(frame, {500.0f, 500.0f, 0.0f}, {500.0f, 500.0f, 80.0f}, {0.0f, 1.0f, 0.0f});
    ZAD::CameraRecord record;
    record.Init();
    ZAD::PickContext context;
    const ZUB::Point p = ZAD::ScreenToTerrain(frame, context, 400, 300, record);
    EXPECT_NEAR(p.x, 50000, 1);
    EXPECT_NEAR(p.y, 50000, 1);
    EXPECT_NEAR(p.z, 1000, 1);
    // The top of the screen: 70 m down at tan(fovY / 2) = 0.75 towards the up row (+y).
    const ZUB::Point top = ZAD::ScreenToTerrain(frame, context, 400, 0, record);
    // 70 m times 0.75 is 52.5 m, which puts the point 5250 beyond 50000.
    EXPECT_NEAR(top.y, 55250, 5);
    EXPECT_NEAR(top.x, 50000, 1);
}

TEST_F(CameraScriptTest, SkyWithTheMapEdgeInViewPicksTheEdge)
{
    // Looking along +x, level, from inside near the east edge: the upper
    // part of the screen is sky.
    ZOK::CameraFrame frame;
    // The eye is 10 m inside the edge at 1000 m. With a level view, a cursor at y 100, above the
    // centre at 300, looks upwards and meets no ground.
    ZAD::SetFrameLookAt(frame, {1100.0f, 500.0f, 10.0f}, {990.0f, 500.0f, 10.0f}, {0.0f, 0.0f, 1.0f});
    ZAD::CameraRecord record;
    record.Init();
    ZAD::PickContext context;
    const ZUB::Point p = ZAD::ScreenToTerrain(frame, context, 700, 100, record);
    EXPECT_EQ(p.x, 100000);
    // The edge point whose projection is nearest the cursor.
    float fX = 0.0f, fY = 0.0f;
    ASSERT_TRUE(ZAD::ProjectToScreen(frame, record, p, fX, fY));
    // Only the horizontal position is compared, since the edge point lies on the ground and the
    // cursor is up in the sky.
    EXPECT_NEAR(fX, 700.0f, 2.0f);
}

TEST_F(CameraScriptTest, InactiveWindowLeavesNoCursorPoint)
{
    ZOK::CameraFrame frame;
    ZAD::SetFrameLookAt(frame, {500.0f, 510.0f, 0.0f}, {500.0f, 500.0f, 80.0f}, {0.0f, 0.0f, 1.0f});
    ZAD::CameraRecord record;
    record.Init();
    ZAD::PickContext context;
    ZAD::UpdateTerrainCursor(frame, context, record);
    // A real point has to be there first, so that INT_MAX below shows the inactive window clearing
    // it.
    EXPECT_NE(context.m_CursorPoint.x, INT_MAX);
    m_Input.m_bActive = false;
    ZAD::UpdateTerrainCursor(frame, context, record);
    EXPECT_EQ(context.m_CursorPoint, ZUB::Point(INT_MAX, INT_MAX, INT_MAX));
}

} // namespace

// Without a window (a headless run) the screen is the back buffer: the point
// looked at is its centre, and the centre's point lies on the line of sight.
TEST(ScreenConversions, HeadlessTheScreenIsTheBackBuffer)
{
    zadtest::ResetOptions();
    std::unique_ptr<ZAD::RenderDevice> pDevice = zadtest::MakeDevice(gfx::BackendKind::Null, 1280, 720);
    ASSERT_TRUE(pDevice);
    // With a window the screen size could come from there, and the expected centre of 640, 360
    // would no longer follow from the 1280 x 720 back buffer.
    ASSERT_EQ(ZUB::Terminal::GetWindowHandle(), nullptr);
    {
        // The inner block ends the Lua state before the device is destroyed.
        zadtest::ScriptState script;
        ZOK::RegisterPointLua(script.L());
        ZAD::RegisterCameraLua(script.L());
        ZAD::ClearFrameController();
        ZOK::CameraFrame frame;
        ZAD::SetFrameLookAt(frame, {0.0f, 10.0f, 2.0f}, {0.0f, 0.0f, 2.0f}, {0.0f, 0.0f, 1.0f});
        ZAD::RunCameraStep(frame, 0.0f);
        EXPECT_EQ(script.Eval("tostring(GameToScreen(point(0, 1000, 200)))"), script.Eval("tostring(point(640, 360))"));
        ASSERT_TRUE(script.Run("p = ScreenToGame(point(640, 360))"));
        EXPECT_NEAR(std::stoi(script.Eval("p:x()")), 0, 1);
        // The line of sight is level at 2 m, so z stays 200 and x stays 0 however far along it the
        // point lies.
        EXPECT_NEAR(std::stoi(script.Eval("p:z()")), 200, 1);
        EXPECT_GT(std::stoi(script.Eval("p:y()")), 0);
    }
    pDevice.reset();
    // Options and graphics settings are global, so they return to their defaults for the tests
    // that follow.
    zadtest::ResetOptions();
    ZAD::SetGfxSettings(ZAD::GfxSettings());
}
