/*
 * Checks how scene parameters are written by Lua calls, how they ramp over game time, and how they
 * reach the render state and camera. SceneScriptTest points the script bindings at its own
 * parameter block and fixes the clock, so a test runs a script and then reads the block or asks a
 * getter. ApplyTest skips the scripts: its tests fill the block directly or change configuration
 * values, then mostly call ApplySceneParams and inspect the camera, the state or the SceneApply
 * record. The bound block, the camera clocks and the configuration variables outlive a test, so
 * the fixtures put them back when they are destroyed.
 */
#include "ZAD/scene/reSceneParams.h"

#include <gtest/gtest.h>

#include <cmath>

#include "ZAD/camera/reCamera3p.h"
#include "ZAD/config/reConfigVars.h"
#include "ZAD/device/reRenderState.h"
#include "ZAD/scene/reRenderView.h"
#include "ZOK/world/geSceneParams.h"
#include "tests/ZAD/frame/reScriptTestUtil.h"

namespace {

struct SceneScriptTest : ::testing::Test {
    SceneScriptTest()
    {
        // The bindings keep this address, so the block must be bound before a script runs and
        // unbound before the block is destroyed.
        ZAD::SetScriptSceneParams(&m_Params);
        ZAD::RegisterSceneParamsLua(m_Script.L());
        At(0);
    }
    ~SceneScriptTest() override
    {
        ZAD::SetScriptSceneParams(nullptr);
        ZAD::SetCameraClocks(false, 0, 0);
    }
    // Ramps started or read by scripts use this time, so a test moves the clock instead of
    // waiting.
    static void At(int nGameTime) { ZAD::SetCameraClocks(true, nGameTime, 0); }
    std::string Eval(const std::string& s) { return m_Script.Eval(s); }

    ZOK::SceneParams m_Params;
    zadtest::ScriptState m_Script;
};

TEST(TimedValue, RampsTruncateTowardZeroAndHoldTheirEnds)
{
    ZAD::TimedValue v(100);
    v.Set(0, 0, 3);
    // The change is truncated, not the result: -100 * 1 / 3 is cut to -33, which gives 67, while
    // flooring it would give 66.
    EXPECT_EQ(v.Get(1), 67);
    ZAD::TimedValue w(0);
    w.Set(1000, 1000, 1000);
    // The ramp goes from 0 to 1000 over times 1000 to 2000. Time 1250 is a quarter of the way, 500
    // is before the start and 2500 is after the end.
    struct Case {
        int t, expected;
    } cases[] = {{1250, 250}, {500, 0}, {2500, 1000}};
    for (const Case& c : cases)
        EXPECT_EQ(w.Get(c.t), c.expected) << c.t;
}

TEST_F(SceneScriptTest, RampsFromScripts)
{
    ASSERT_TRUE(m_Script.Run("game.SetFarZ(200000, 0)"));
    EXPECT_EQ(Eval("game.GetFarZ()"), "200000");
    ASSERT_TRUE(m_Script.Run("game.SetSunPos(45, -10, 0)"));
    EXPECT_EQ(Eval("game.GetSunWidth() .. ',' .. game.GetSunHeight()"), "45,-10");
    // Heights are stored in thousandths, and the getter cuts -10.5 toward zero to -10 instead of
    // rounding down to -11.
    m_Params.m_SunHeight = ZAD::TimedValue(-10500);
    EXPECT_EQ(Eval("game.GetSunHeight()"), "-10");
    // From all channels 0: alpha 128, red 255 over 2000 ms, read at 1000.
    m_Params.m_FogColor = ZAD::TimedColor(0);
    ASSERT_TRUE(m_Script.Run("game.SetFogColor(0x80FF0000, 2000)"));
    At(1000);
    // At half time alpha is 64 (0x40), and red is 127.5, cut to 127 (0x7F).
    EXPECT_EQ(Eval("string.format('%08X', game.GetFogColor())"), "407F0000");
}

// A realm that never sets a far distance, or sets 0, draws with the
// camera's default far plane; any other distance is the camera's.
TEST_F(SceneScriptTest, AFarDistanceOfZeroLeavesTheDefaultFarPlane)
{
    // The cases share m_Params, so their order matters: the empty script must run while the
    // distance is still untouched, and the last case must undo the 100000 set before it. Script
    // distances are in hundredths, so 100000 becomes 1000.
    const struct {
        const char* szScript;
        float fFar;
    } aCases[] = {{"", ZAD::CameraRecord::kDefaultFar},
                  {"game.SetFarZ(100000, 0)", 1000.0f},
                  {"game.SetFarZ(0, 0)", ZAD::CameraRecord::kDefaultFar}};
    for (const auto& c : aCases) {
        ASSERT_TRUE(m_Script.Run(c.szScript));
        ZAD::RenderState state;
        ZAD::CameraRecord camera;
        camera.Init();
        ZAD::SceneApply apply;
        apply.m_pCamera = &camera;
        ZAD::ApplySceneParams(m_Params, state, apply);
        EXPECT_FLOAT_EQ(camera.m_fFar, c.fFar) << c.szScript;
        EXPECT_FLOAT_EQ(state.GetScalar(ZAD::kScFarZ), c.fFar) << c.szScript;
    }
}

TEST_F(SceneScriptTest, SkyAndCubemapRequests)
{
    At(10000);
    ASSERT_TRUE(m_Script.Run("game.SetCubemap('env', 3000)"));
    // The stored value is the time halfway through the request: 10000 + 3000 / 2 = 11500. Without
    // a duration the value is 1, as the next call shows.
    EXPECT_EQ(m_Params.m_CubemapParam, 11500);
    ASSERT_TRUE(m_Script.Run("game.SetCubemap('env')"));
    EXPECT_EQ(m_Params.m_CubemapParam, 1);
    ASSERT_TRUE(m_Script.Run("game.SetSkybox('clouds')"));
    EXPECT_EQ(m_Params.m_Skybox, "clouds");
    EXPECT_EQ(m_Params.m_SkyboxParam1, 0);
    EXPECT_EQ(m_Params.m_SkyboxParam2, 255);
    EXPECT_EQ(m_Params.m_bSkyboxChanged, 1);
    // A wrong argument count is reported on the console but does not fail the script, so Run still
    // returns true.
    ASSERT_TRUE(m_Script.Run("game.SetSkybox()"));
    EXPECT_TRUE(zadtest::ScriptState::ConsoleHas("Invalid number of arguments - 3 expected, got 0"));
}

TEST_F(SceneScriptTest, IndexOutOfRangeIsReportedAndChangesNothing)
{
    // Index 12 is one past the last bloom parameter. The getter reports it and the script goes on
    // with nil.
    ASSERT_TRUE(m_Script.Run("r = game.GetPostProcBloomParam(12)"));
    EXPECT_TRUE(zadtest::ScriptState::ConsoleHas("nParam>=0 && nParam<ArrSize(GetSceneParams()->m_ppBloom)"));
    EXPECT_EQ(Eval("r"), "nil");
    ASSERT_TRUE(m_Script.Run("game.SetPostProcSSAOParam(-1, 5)"));
    EXPECT_TRUE(zadtest::ScriptState::ConsoleHas("nParam>=0 && nParam<ArrSize(GetSceneParams()->m_ppSSAO)"));
    ASSERT_TRUE(m_Script.Run("game.SetPostProcSSAOParam(3, 5)"));
    EXPECT_EQ(Eval("game.GetPostProcSSAOParam(3)"), "5");
    ASSERT_TRUE(m_Script.Run("game.SetPostProcessingParam(1)"));
    EXPECT_TRUE(zadtest::ScriptState::ConsoleHas("Invalid number of arguments - 3 expected, got 1"));
}

// Each indexed setter refuses the first index past its array (the one a
// count-for-last-index slip would write past the end) and reports it.
TEST_F(SceneScriptTest, SettersRefuseTheIndexJustPastTheirArray)
{
    const struct {
        const char* szCall;
        const char* szMessage;
    } aCases[] = {
        {"game.SetPostProcessingParam(4, 7, 0)", "nParam>=0 && nParam<=3"},
        {"game.SetPostProcSSAOParam(4, 7, 0)", "nParam>=0 && nParam<ArrSize(GetSceneParams()->m_ppSSAO)"},
        {"game.SetPostProcBloomParam(12, 7, 0)", "nParam>=0 && nParam<ArrSize(GetSceneParams()->m_ppBloom)"},
        {"game.SetShaderDebugConst(4, 7, 0)", "nParam>=0 && nParam<=3"},
    };
    // The arrays' neighbours, which such a write would change.
    const int32_t aBefore[3] = {m_Params.m_ppSSAO[0].Get(0), m_Params.m_ppBloom[0].Get(0),
                                m_Params.m_ShaderDebugConsts[0].Get(0)};
    for (const auto& c : aCases) {
        // Two of the cases expect the same message, so without this the last one could pass on
        // text left by the first.
        zadtest::ScriptConsole().clear();
        ASSERT_TRUE(m_Script.Run(c.szCall));
        EXPECT_TRUE(zadtest::ScriptState::ConsoleHas(c.szMessage)) << c.szCall;
    }
    EXPECT_EQ(m_Params.m_ppSSAO[0].Get(0), aBefore[0]);
    EXPECT_EQ(m_Params.m_ppBloom[0].Get(0), aBefore[1]);
    EXPECT_EQ(m_Params.m_ShaderDebugConsts[0].Get(0), aBefore[2]);
}

struct ApplyTest : ::testing::Test {
    ~ApplyTest() override
    {
        ZAD::g_FovAngle.m_fValue = m_fFov;
        ZAD::g_SunPulseStrength.m_nValue = m_nPulse;
    }
    // These initialisers run before the test body and so save the values that the destructor
    // writes back.
    float m_fFov = ZAD::g_FovAngle.m_fValue;
    int m_nPulse = ZAD::g_SunPulseStrength.m_nValue;
    ZOK::SceneParams m_Params;
    ZAD::RenderState m_State;
};

TEST_F(ApplyTest, WideTargetGivesTheVerticalFieldOfView)
{
    ZAD::g_FovAngle.m_fValue = 90.0f;
    ZAD::CameraRecord camera;
    camera.Init();
    ZAD::SceneApply apply;
    apply.m_pCamera = &camera;
    apply.m_nTargetWidth = 1920;
    apply.m_nTargetHeight = 1080;
    ZAD::ApplySceneParams(m_Params, m_State, apply);
    // The configured 90 degrees are horizontal. The vertical angle is 2 * atan(tan(45) * 1080 /
    // 1920), about 58.7 degrees, and the camera holds it in radians.
    EXPECT_NEAR(camera.m_fFovY * 180.0f / 3.14159265f, 58.7f, 0.05f);
    EXPECT_FLOAT_EQ(camera.m_fFar, ZAD::CameraRecord::kDefaultFar);
    EXPECT_FLOAT_EQ(m_State.GetScalar(ZAD::kScFogEnd), 2.0f);
}

TEST_F(ApplyTest, HeightFogChangesBelowOnePercentAreNotAChange)
{
    ZAD::SceneApply apply;
    m_Params.m_HeightFogDensity = ZAD::TimedValue(5000); // 50.00
    ZAD::ApplySceneParams(m_Params, m_State, apply);
    // The second call has an unchanged density to compare with the one just applied, so the flag
    // must be false whatever the first call reported.
    ZAD::ApplySceneParams(m_Params, m_State, apply);
    EXPECT_FALSE(apply.m_bHeightFogChanged);
    m_Params.m_HeightFogDensity = ZAD::TimedValue(5040); // 0.8 %
    ZAD::ApplySceneParams(m_Params, m_State, apply);
    EXPECT_FALSE(apply.m_bHeightFogChanged);
    // This is over the threshold against either earlier density: 60 / 5040 is 1.2 % and 100 / 5000
    // is 2 %.
    m_Params.m_HeightFogDensity = ZAD::TimedValue(5100); // 1.2 % above the last applied
    ZAD::ApplySceneParams(m_Params, m_State, apply);
    EXPECT_TRUE(apply.m_bHeightFogChanged);
}

TEST_F(ApplyTest, FullPulseGivesTheHalvedSkyColour)
{
    ZAD::g_SunPulseStrength.m_nValue = 1000;
    // The first argument is a weight in thousandths: 1000 gives the second argument and 0 the
    // third. A weight of 2000 would extrapolate to 200 - 400 = -200, but the channel stays at 0.
    EXPECT_EQ(ZAD::BlendChannel(1000, 100, 200), 100);
    EXPECT_EQ(ZAD::BlendChannel(0, 100, 200), 200);
    EXPECT_EQ(ZAD::BlendChannel(2000, 0, 200), 0);
    ZAD::g_SunPulseStrength.m_nValue = 0;
    // With strength 0 the first colour comes through unchanged, except that its alpha is forced to
    // 0xFF.
    EXPECT_EQ(ZAD::SunPulseColor(0x00123456u, 0x00FFFFFFu, 12345), 0xFF123456u);
}

TEST_F(ApplyTest, SkyChangeIsConsumedOnce)
{
    m_Params.m_Skybox = "clouds";
    m_Params.m_SkyboxParam1 = 500;
    m_Params.m_bSkyboxChanged = 1;
    int nLoads = 0;
    ZAD::SceneApply apply;
    // The fade comes from m_SkyboxParam1. The opacity is not set in this test and arrives as 255.
    apply.m_LoadSky = [&](const char* sz, int nFade, int nOpacity) {
        ++nLoads;
        EXPECT_STREQ(sz, "clouds");
        EXPECT_EQ(nFade, 500);
        EXPECT_EQ(nOpacity, 255);
    };
    ZAD::ApplySceneParams(m_Params, m_State, apply);
    ZAD::ApplySceneParams(m_Params, m_State, apply);
    EXPECT_EQ(nLoads, 1);
}

} // namespace
