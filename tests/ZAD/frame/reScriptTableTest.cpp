#include "ZAD/frame/reScriptTable.h"

#include "ZAD/config/reConfigVars.h"
#include "ZAD/device/reDeviceInfo.h"
#include "ZAD/frame/reEngine.h"
#include "ZOK/lua/luaBase.h"

#include <string>

#include <gtest/gtest.h>

#include "tests/ZAD/frame/reScriptTestUtil.h"
#include "tests/ZAD/device/reTestDevice.h"

namespace {

class ZadTableTest : public zadtest::RenderDeviceTest {
protected:
    void SetUp() override
    {
        RenderDeviceTest::SetUp();
        ASSERT_TRUE(m_Script.Ok());
        ZAD::RegisterZadLua(m_Script.L());
    }
    void TearDown() override
    {
        ZAD::SetDisplayModeSource(nullptr);
        ZAD::g_Wireframe.m_nValue = 0;
        RenderDeviceTest::TearDown();
    }
    // A display with these modes; the first is the current one.
    static void Display(std::vector<Platform::DisplayMode> modes)
    {
        ZAD::SetDisplayModeSource([modes](int i, Platform::DisplayMode& m) {
            if (i + 1 >= int(modes.size()))
                return false;
            m = modes[size_t(i + 1)];
            return true;
        });
    }

    zadtest::ScriptState m_Script;
};

TEST_F(ZadTableTest, VideoModesAreFilteredMergedAndSorted)
{
    Display({{1024, 768, 32, 60}, {1024, 768, 16, 60}, {1024, 768, 32, 75}, {1024, 768, 16, 75},
             {1024, 768, 32, 60}, {640, 480, 32, 60}});
    zadtest::ScriptState& s = m_Script;
    ASSERT_TRUE(s.Run("m = zad.GetVideoModes(800, 600, {32})"));
    EXPECT_EQ(s.Eval("#m"), "1");
    EXPECT_EQ(s.Eval("m[1].Width .. 'x' .. m[1].Height .. 'x' .. m[1].ColorBits"), "1024x768x32");
    EXPECT_EQ(s.Eval("table.concat(m[1].refresh_rates, ',')"), "60,75");
    // Both depths: sorted by depth first.
    ASSERT_TRUE(s.Run("m = zad.GetVideoModes(0, 0, {32, 16})"));
    EXPECT_EQ(s.Eval("m[1].ColorBits .. ' ' .. m[2].Width .. ' ' .. m[3].Width .. ' ' .. #m"), "16 640 1024 3");
    EXPECT_EQ(s.Eval("#zad.GetVideoModes(0, 0, {})"), "0");
    zadtest::ScriptConsole().clear();
    EXPECT_EQ(s.Eval("select('#', zad.GetVideoModes(800, 600))"), "0");
    EXPECT_TRUE(s.ConsoleHas("Invalid number of arguments - 3 expected, got 2"));
    EXPECT_EQ(s.Eval("table.concat({zad.GetMode()}, ',')"), "1024,768,32,60");
}

TEST_F(ZadTableTest, HardwareInfoMeasuresVideoMemoryOnlyWhenAsked)
{
    zadtest::ScriptState& s = m_Script;
    ASSERT_TRUE(s.Run("off = zad.GetHardwareInfo(false) on = zad.GetHardwareInfo(true)"));
    EXPECT_EQ(s.Eval("off.videomem"), "0");
    EXPECT_EQ(s.Eval("on.videomem"), std::to_string(ZAD::GetVideoMemoryMB()));
    EXPECT_NE(s.Eval("on.videomem"), "0");
    EXPECT_EQ(s.Eval("on.pixelshader"), std::to_string(ZAD::DeviceInfo::GetPixelShaderVersion()));
    EXPECT_EQ(s.Eval("type(on.cpuName) .. type(on.gpu) .. type(on.desktop_hz)"), "stringstringnumber");
    EXPECT_EQ(s.Eval("select('#', zad.GetHardwareInfo())"), "0");
}

TEST_F(ZadTableTest, AfterReloadTheNextFrameAppliesEveryOption)
{
    ZAD::ApplyRendererOptions();
    const uint32_t nGeneration = ZAD::GetShaderGeneration();
    ZAD::g_Wireframe.m_nValue = 1; // set without its changed flag
    ZAD::ApplyRendererOptions();
    EXPECT_EQ(ZAD::GetShaderGeneration(), nGeneration);
    EXPECT_EQ(ZAD::RenderDevice::GetFillMode(), gfx::kFillSolid);
    ASSERT_TRUE(m_Script.Run("zad.Reload()"));
    ZAD::ApplyRendererOptions();
    EXPECT_EQ(ZAD::GetShaderGeneration(), nGeneration + 1);
    EXPECT_EQ(ZAD::RenderDevice::GetFillMode(), gfx::kFillWireframe);
    // The reload flag was cleared.
    ZAD::ApplyRendererOptions();
    EXPECT_EQ(ZAD::GetShaderGeneration(), nGeneration + 1);
    ASSERT_TRUE(m_Script.Run("zad.ReloadShaders()"));
    EXPECT_EQ(ZAD::GetShaderGeneration(), nGeneration + 2);
    ZAD::RenderDevice::SetWireframe(false);
}

TEST_F(ZadTableTest, VideoModeRequestsAreHandedToTheEngine)
{
    zadtest::ScriptState& s = m_Script;
    ZAD::Engine engine;
    ASSERT_TRUE(s.Run("zad.ChangeVideoMode(800, 600, 32, 75, false, true)"));
    EXPECT_EQ(s.Eval("zad.VideoModeChangeStatus()"), "1");
    // A later request replaces the pending one; only it is applied.
    ASSERT_TRUE(s.Run("zad.ChangeVideoMode(640, 480, 32, 60, false, false)"));
    engine.ApplyVideoModeChange();
    EXPECT_EQ(s.Eval("zad.VideoModeChangeStatus()"), "0");
    int nWidth = 0, nHeight = 0;
    ZAD::RenderDevice::GetRenderTargetSize(0, nWidth, nHeight);
    EXPECT_EQ(nWidth, 640);
    EXPECT_EQ(nHeight, 480);
    EXPECT_FALSE(ZAD::RenderDevice::IsVSyncOn());
    // A mode the device refuses leaves the failed state.
    ASSERT_TRUE(s.Run("zad.ChangeVideoMode(0, 480, 32, 60, false, false)"));
    engine.ApplyVideoModeChange();
    EXPECT_EQ(s.Eval("zad.VideoModeChangeStatus()"), "2");
    // Five arguments: refused, nothing requested.
    ASSERT_TRUE(s.Run("zad.ChangeVideoMode(800, 600, 32, 75, false)"));
    EXPECT_EQ(s.Eval("zad.VideoModeChangeStatus()"), "2");
}

TEST_F(ZadTableTest, ATerrainLevelOfDetailChangeWaitsForATerrain)
{
    ZOK::LuaVar* pLod = ZOK::FindLuaVar("zad.UseTerrainLOD");
    ASSERT_NE(pLod, nullptr);
    pLod->Touch();
    ZAD::ApplyRendererOptions();
    EXPECT_TRUE(pLod->m_bChanged);
    ZAD::Engine engine;
    ZAD::g_pEngine = &engine;
    int nTerrain = 0;
    engine.SetWorld(nullptr, &nTerrain);
    ZAD::ApplyRendererOptions();
    ZAD::g_pEngine = nullptr;
    EXPECT_FALSE(pLod->m_bChanged);
}

TEST_F(ZadTableTest, ShadowsAreForcedOffOnTheOldestShaderClass)
{
    zadtest::ScriptState& s = m_Script;
    s.SetInt("zad.Shadowmap", 1);
    ZAD::ApplyRendererOptions();
    EXPECT_EQ(ZAD::GetEffectiveShadowmap(), 1);
    // The class name is compared by its text, whatever string it came from.
    const std::string request = std::string("GPU_") + "DX81";
    ZAD::g_RenderPath.m_sValue = request;
    ZAD::g_RenderPath.Touch();
    ASSERT_STREQ(ZAD::GetCurrentGPUClass().c_str(), "GPU_DX81");
    ZAD::ApplyRendererOptions();
    EXPECT_EQ(ZAD::GetEffectiveShadowmap(), 0);
    ZAD::g_RenderPath.m_sValue.clear();
    ZAD::g_RenderPath.Touch();
}

} // namespace

// Every function the renderer adds to the registration order reaches a
// state made by the engine's registration (a step name that matches no step
// used to drop its functions without a word).
TEST(RendererScripts, EveryAddedFunctionReachesTheScriptState)
{
    ZAD::InstallRendererScripts();
    ASSERT_NE(ZOK::CreateLuaStateWithHeap(32), nullptr);
    ZOK::RegisterEngineLua();
    {
        Platform::CSLock lock(ZOK::g_LuaLock);
        lua_State* L = ZOK::g_L;
        for (const char* szName : {"OpenTerrainStaticDataPack", "ReloadEntity", "ReloadEntityComponent",
                                   "ReloadTexture", "game.GenerateBillboards", "zad.Reload", "DTM.SetDecay"}) {
            const std::string chunk = std::string("return type(") + szName + ")";
            ASSERT_EQ(luaL_dostring(L, chunk.c_str()), 0) << szName;
            EXPECT_STREQ(lua_tostring(L, -1), "function") << szName;
            lua_settop(L, 0);
        }
    }
    ZOK::CloseLuaState();
    EXPECT_FALSE(ZOK::AddRegistrationStep("globals: no such step", nullptr));
}
