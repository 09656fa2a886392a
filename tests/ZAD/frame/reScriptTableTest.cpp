/*
 * Runs short Lua chunks in a script state and checks what they did on the C++ side: the display
 * modes listed, the shader generation, the fill mode, the engine's video mode and the work asked
 * of the world. Scripts mostly leave a request or a changed option behind, and a later call such
 * as ApplyRendererOptions, ApplyVideoModeChange or ServePrecompileRequest carries it out, so the
 * tests check the state before and after that call. The Lua state, the options, the engine pointer
 * and the hooks are globals, so each test puts back what it replaced. The last two tests make
 * their own Lua state, to go through the registration the program uses.
 */
#include "ZAD/frame/reScriptTable.h"

#include "ZAD/config/reConfigVars.h"
#include "ZAD/device/reDeviceInfo.h"
#include "ZAD/frame/reEngine.h"
#include "ZAD/shaders/reShaderCache.h"
#include "ZAD/scene/reFramePasses.h"
#include "ZOK/lua/luaBase.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/ZAD/frame/reScriptNames.h"
#include "tests/ZAD/frame/reScriptTestUtil.h"
#include "tests/ZAD/shaders/reShaderTestUtil.h"
#include "tests/ZAD/device/reTestDevice.h"

namespace {

// The script state is a member, so it is made before SetUp runs and closed only after TearDown;
// SetUp therefore only has to check it and add the renderer's table.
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
        // The mode source and the wireframe option are globals that outlive the fixture and would
        // leak into the next test.
        ZAD::SetDisplayModeSource(nullptr);
        ZAD::g_Wireframe.m_nValue = 0;
        RenderDeviceTest::TearDown();
    }
    // A display with these modes; the first is the current one.
    static void Display(std::vector<Platform::DisplayMode> modes)
    {
        // Index -1 yields the first entry, the current mode, and 0 onwards the listed ones: with
        // six modes, -1 to 4 succeed and 5 returns false, which ends the list. The lambda holds
        // its own copy of the modes because it is called after Display has returned.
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
    // At 32 bits 1024x768 is listed at 75 Hz before 60 Hz, so the result "60,75" shows that rates
    // are sorted as well as merged into one entry. 640x480 falls below the 800x600 minimum of the
    // first query.
    Display({{1024, 768, 32, 60}, {1024, 768, 16, 60}, {1024, 768, 32, 75}, {1024, 768, 16, 75},
             {1024, 768, 32, 60}, {640, 480, 32, 60}});
    zadtest::ScriptState& s = m_Script;
    ASSERT_TRUE(s.Run("m = zad.GetVideoModes(800, 600, {32})"));
    EXPECT_EQ(s.Eval("#m"), "1");
    EXPECT_EQ(s.Eval("m[1].Width .. 'x' .. m[1].Height .. 'x' .. m[1].ColorBits"), "1024x768x32");
    EXPECT_EQ(s.Eval("table.concat(m[1].refresh_rates, ',')"), "60,75");
    // Both depths: sorted by depth first.
    ASSERT_TRUE(s.Run("m = zad.GetVideoModes(0, 0, {32, 16})"));
    // Depth 16 has only 1024x768; depth 32 follows with 640 and then 1024, which makes three
    // entries.
    EXPECT_EQ(s.Eval("m[1].ColorBits .. ' ' .. m[2].Width .. ' ' .. m[3].Width .. ' ' .. #m"), "16 640 1024 3");
    EXPECT_EQ(s.Eval("#zad.GetVideoModes(0, 0, {})"), "0");
    zadtest::ScriptConsole().clear();
    // select('#') counts the returned values, so "0" means nothing came back at all, not even a
    // nil.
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
    // Without this the comparison above would also pass if both sides were 0.
    EXPECT_NE(s.Eval("on.videomem"), "0");
    EXPECT_EQ(s.Eval("on.pixelshader"), std::to_string(ZAD::DeviceInfo::GetPixelShaderVersion()));
    EXPECT_EQ(s.Eval("type(on.cpuName) .. type(on.gpu) .. type(on.desktop_hz)"), "stringstringnumber");
    EXPECT_EQ(s.Eval("select('#', zad.GetHardwareInfo())"), "0");
}

TEST_F(ZadTableTest, AfterReloadTheNextFrameAppliesEveryOption)
{
    // Serves the changes already pending, so that the generation read next is a steady baseline.
    ZAD::ApplyRendererOptions();
    const uint32_t nGeneration = ZAD::GetShaderGeneration();
    // Only a flagged option is looked at, so the next check leaves both the generation and the
    // fill mode alone until zad.Reload asks for everything.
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
    // Unlike zad.Reload, this takes effect within the script call, with no settings check in
    // between.
    EXPECT_EQ(ZAD::GetShaderGeneration(), nGeneration + 2);
    // TearDown resets only the option; the device's own fill mode has to be put back here.
    ZAD::RenderDevice::SetWireframe(false);
}

TEST_F(ZadTableTest, VideoModeRequestsAreHandedToTheEngine)
{
    zadtest::ScriptState& s = m_Script;
    ZAD::Engine engine;
    ASSERT_TRUE(s.Run("zad.ChangeVideoMode(800, 600, 32, 75, false, true)"));
    // The status reads 1 while a request waits, 0 once it was applied and 2 after it failed.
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
    // The status stays at 2 until another request is accepted, which is how the five-argument call
    // below is seen to request nothing: it would otherwise read 1.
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
    // The flag stays set while there is no terrain, so the change is kept for a later check
    // instead of being lost.
    EXPECT_TRUE(pLod->m_bChanged);
    ZAD::Engine engine;
    ZAD::g_pEngine = &engine;
    int nTerrain = 0;
    engine.SetWorld(nullptr, &nTerrain);
    ZAD::ApplyRendererOptions();
    // The global must not keep pointing at the local engine once the test ends.
    ZAD::g_pEngine = nullptr;
    EXPECT_FALSE(pLod->m_bChanged);
}

// The settings check hands the world what the terrain options rebuild:
// a baked-texture bake, all grass (either grass option), the levels of
// detail (only once a terrain exists); zad.Reload asks for all of it.
TEST_F(ZadTableTest, TerrainOptionsAskTheWorldToRebuildWhatDependsOnThem)
{
    // Static, so that the hook can reach it without a capture; the hook ORs its bits in, so work
    // handed over in several calls adds up.
    static int s_nWork = 0;
    ZAD::FrameWorldHooks world;
    world.m_pfnTerrainWork = [](int nWork) { s_nWork |= nWork; };
    ZAD::SetFrameWorldHooks(world);
    ZAD::ApplyRendererOptions();
    s_nWork = 0;
    ZAD::Engine engine;
    ZAD::g_pEngine = &engine;
    int nTerrain = 0;
    engine.SetWorld(nullptr, &nTerrain);
    const struct {
        std::vector<const char*> m_Touched;
        int m_nWork;
    } cases[] = {
        {{}, 0},
        {{"zad.GrassDensity"}, ZAD::kTerrainWorkRegrow},
        {{"zad.SinglePassGrass"}, ZAD::kTerrainWorkRegrow},
        {{"zad.GrassDensity", "zad.SinglePassGrass"}, ZAD::kTerrainWorkRegrow},
        {{"zad.UseTerrainLOD"}, ZAD::kTerrainWorkRecreateLod},
        {{"zad.UseBakedTerrain"}, ZAD::kTerrainWorkRebake},
    };
    for (const auto& c : cases) {
        for (const char* szName : c.m_Touched)
            ZOK::FindLuaVar(szName)->Touch();
        // Cleared for every case, so the bits seen come from this case's options alone.
        s_nWork = 0;
        ZAD::ApplyRendererOptions();
        EXPECT_EQ(s_nWork, c.m_nWork) << (c.m_Touched.empty() ? "none" : c.m_Touched[0]);
        for (const char* szName : c.m_Touched)
            EXPECT_FALSE(ZOK::FindLuaVar(szName)->m_bChanged) << szName;
    }
    ASSERT_TRUE(m_Script.Run("zad.Reload()"));
    s_nWork = 0;
    ZAD::ApplyRendererOptions();
    EXPECT_EQ(s_nWork, ZAD::kTerrainWorkRebake | ZAD::kTerrainWorkRegrow | ZAD::kTerrainWorkRecreateLod);
    ZAD::g_pEngine = nullptr;
    ZAD::SetFrameWorldHooks(ZAD::FrameWorldHooks());
}

TEST_F(ZadTableTest, ShadowsAreForcedOffOnTheOldestShaderClass)
{
    zadtest::ScriptState& s = m_Script;
    // This writes the value without raising the changed flag; the script state restores it when it
    // is destroyed.
    s.SetInt("zad.Shadowmap", 1);
    ZAD::ApplyRendererOptions();
    EXPECT_EQ(ZAD::GetEffectiveShadowmap(), 1);
    // The class name is compared by its text, whatever string it came from.
    const std::string request = std::string("GPU_") + "DX81";
    // Joined at run time, so the text lies at another address than any literal and a comparison of
    // pointers would not match.
    ZAD::g_RenderPath.m_sValue = request;
    ZAD::g_RenderPath.Touch();
    ASSERT_STREQ(ZAD::GetCurrentGPUClass().c_str(), "GPU_DX81");
    ZAD::ApplyRendererOptions();
    // The script's setting is still the 1 from above; only the effective value derived from it
    // drops to 0.
    EXPECT_EQ(ZAD::GetEffectiveShadowmap(), 0);
    ZAD::g_RenderPath.m_sValue.clear();
    // Flagged again so that the next settings check takes up the cleared value.
    ZAD::g_RenderPath.Touch();
}

} // namespace

namespace {

// A shader cache that only records its precompilations.
class PrecompileRecorder : public ZADTest::NullShaderCache {
public:
    ZUB::ErrorCategory Precompile(const char* szSettingsFile) override
    {
        // Stored as a std::string copy, so the record does not depend on how long the caller's
        // text lives.
        m_Files.emplace_back(szSettingsFile);
        return nullptr;
    }

    std::vector<std::string> m_Files;
};

} // namespace

// game.PrecompileShaders, as the program registers it, asks the next
// frame's device steps to precompile from "shaders.ini", once.
TEST(RendererScripts, PrecompileShadersIsServedOnceByTheDeviceSteps)
{
    // Has to come before RegisterEngineLua, which runs the steps added here.
    ZAD::InstallRendererScripts();
    ASSERT_NE(ZOK::CreateLuaStateWithHeap(8), nullptr);
    ZOK::RegisterEngineLua();
    PrecompileRecorder cache;
    ZAD::IShaderCache* pBefore = ZAD::GetShaderCache();
    ZAD::SetShaderCache(&cache);
    // Shows that no request was left over, so the one served below comes from the script.
    EXPECT_FALSE(ZAD::ServePrecompileRequest());
    {
        Platform::CSLock lock(ZOK::g_LuaLock);
        // Two requests before a frame count as one: the first serve returns true, the second
        // false, and the recorder holds a single file.
        ASSERT_TRUE(ZOK::RunLuaString(ZOK::g_L, "game.PrecompileShaders() game.PrecompileShaders()"));
    }
    EXPECT_TRUE(ZAD::ServePrecompileRequest());
    EXPECT_FALSE(ZAD::ServePrecompileRequest());
    // The recorder is a local, so the global pointer must be put back before it goes away.
    ZAD::SetShaderCache(pBefore);
    ZOK::CloseLuaState();
    EXPECT_EQ(cache.m_Files, std::vector<std::string>{"shaders.ini"});
}

// Every function the design lists for a script table is a function of that
// table in a state made by the engine's registration, the renderer's steps
// added as the program adds them (a step name that matches no step used to
// drop its functions without a word).
TEST(RendererScripts, EveryListedFunctionReachesTheScriptState)
{
    ZAD::InstallRendererScripts();
    ASSERT_NE(ZOK::CreateLuaStateWithHeap(32), nullptr);
    zadtest::RegisterAsTheProgram();
    std::vector<std::string> missing;
    size_t nChecked = 0;
    {
        Platform::CSLock lock(ZOK::g_LuaLock);
        lua_State* L = ZOK::g_L;
        for (const scriptnames::Table& table : scriptnames::RegisteredTables())
            for (const char* szName : table.m_Names) {
                const std::string name = *table.m_szTable ? std::string(table.m_szTable) + "." + szName : szName;
                // An empty table name stands for the globals, and a leading '@' marks a table kept
                // in the Lua registry under the rest of the name.
                const std::string owner = table.m_szTable[0] == '@'
                                              ? "debug.getregistry()['" + std::string(table.m_szTable + 1) + "']"
                                              : *table.m_szTable ? std::string(table.m_szTable) : std::string("_G");
                // For table "zad" and name "Reload" the chunk is: local t = zad return type(t) ==
                // 'table' and type(t['Reload']) or 'no table'. A missing function gives "nil" and
                // a missing table "no table", so neither raises a Lua error and both are collected
                // as missing.
                const std::string chunk = "local t = " + owner + " return type(t) == 'table' and type(t['" + szName +
                                          "']) or 'no table'";
                ASSERT_EQ(luaL_dostring(L, chunk.c_str()), 0) << name;
                if (std::string(lua_tostring(L, -1)) != "function")
                    missing.push_back(name);
                // Each chunk leaves its result on the stack, which would otherwise grow by one
                // slot per name.
                lua_settop(L, 0);
                ++nChecked;
            }
    }
    ZOK::CloseLuaState();
    // Guards against passing with an empty or shortened list, where nothing could be missing.
    EXPECT_GT(nChecked, 800u);
    EXPECT_TRUE(missing.empty()) << missing.size() << " not registered: " << [&missing] {
        std::string s;
        for (const std::string& name : missing)
            s += name + " ";
        return s;
    }();
    // An unknown step name is reported through the return value, so a misspelt one can be noticed.
    EXPECT_FALSE(ZOK::AddRegistrationStep("globals: no such step", nullptr));
}
