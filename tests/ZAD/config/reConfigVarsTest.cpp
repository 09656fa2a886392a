/*
 * Looks up the renderer's settings by the names scripts use and compares their values with fixed
 * tables. Both tests take the same path: a name goes to ZOK::FindLuaVar, the result is cast to the
 * typed variable, and its value is compared with the row. The tests only read the variables and do
 * not reset them first, so they need a process in which nothing has changed these settings yet. A
 * changed default must be changed in the matching table too.
 */
#include "ZAD/config/reConfigVars.h"

#include <gtest/gtest.h>

#include "ZOK/lua/luaVars.h"

namespace {

// The unsigned value 0xFF000000 (4278190080) is above the largest 32-bit int, so the cast turns it
// into -16777216. The cast is needed because the integer settings hold signed values, and the
// colour rows below compare against them directly.
constexpr int kConfigOpaqueBlack = static_cast<int>(0xFF000000U);

// The renderer's integer settings whose starting value is not 0, as the
// scripts find them by name: a start-up value off by one changes what is
// drawn (sizes, ranges, rates, colours) before any script sets it.
TEST(ConfigVarDefaults, IntegerSettingsStartAtTheirValues)
{
    // One expected setting. The name is the full lookup key with its "zad." prefix, and the value
    // has the signed type that LuaInt holds, so -1 and the colours fit.
    struct Row {
        const char* szName;
        int nValue;
    };
    // Each row is looked up on its own, so the order of rows has no effect. A setting that starts
    // at 0 is not listed, which means a wrong default there goes unnoticed by this test.
    const Row rows[] = {
        {"zad.MaxInstanceCap", 1}, {"zad.InstancingMethod", 2}, {"zad.UseShaderCache", 1}, {"zad.RenderSkinned", 1},
        {"zad.RenderUnskinned", 1}, {"zad.ShadowDarkness", 40}, {"zad.ShadowmapVertexGprs", 64},
        {"zad.SceneVertexGprs", 64}, {"zad.Shadow_AllowATI", 1}, {"zad.ShadowFrustumNearCapOffset", 300},
        {"zad.ShadowMovebackSteps", 40}, {"zad.ShadowDebugMode", 1}, {"zad.RenderTerrain", 1},
        {"zad.RenderTerrainBaked", 1}, {"zad.RenderTerrainSplats", 1}, {"zad.MaxTerrainLights", 7},
        {"zad.MapAOContrast", 500}, {"zad.MapMinAO", 180}, {"zad.ObjMinAO", 180}, {"zad.RenderTerrainNear", 1},
        {"zad.SplatFullCoef", 80}, {"zad.SplatOptimize", 1}, {"zad.SortVis", 1}, {"zad.MinTerrainLOD", 1},
        {"zad.MaxTerrainLOD", 16}, {"zad.TerrainPatchesPerBbPatch", 4}, {"zad.MapObjects", 1}, {"zad.Outsiders", 1},
        {"zad.EnableOC", 1}, {"zad.EnableObjOC", 1}, {"zad.ParallelOC", 1}, {"zad.PatchOC", 1},
        {"zad.RenderFirstN", -1}, {"zad.ObjAnimDefaultCrossfadeTime", 200}, {"zad.WaterAnimDuration", 1300},
        {"zad.WaterAnimFrames", 65}, {"zad.RenderWater", 1}, {"zad.ReflectionRenderTargetSize", 30},
        {"zad.RefractionRenderTargetSize", 50}, {"zad.WaterFresnel", 1}, {"zad.WaterSpecular", 1},
        {"zad.WaterShadow", 1}, {"zad.RenderHorizonWater", 1}, {"zad.RenderShoreWaves", 1},
        {"zad.ShoreFramesPerSec", 12}, {"zad.HorizonWaterRange", 5000}, {"zad.RenderGrass", 1}, {"zad.BuildGrass", 1},
        {"zad.GrassDensity", 100}, {"zad.TreeWind", 1}, {"zad.GrassWind", 1}, {"zad.WaterWind", 1},
        {"zad.TreeWindCoefX", 30}, {"zad.TreeWindCoefY", 30}, {"zad.GrassWindCoefX", 150},
        {"zad.GrassWindCoefY", 150}, {"zad.WaterWindCoefX", 150}, {"zad.WaterWindCoefY", 150},
        {"zad.SkyboxZRange", 1}, {"zad.SunHeightAngle", 90}, {"zad.FogStart", 100}, {"zad.FogEnd", 200},
        {"zad.FarZ", 1000}, {"zad.AnimLodPixelError", 100}, {"zad.SunColor", kConfigOpaqueBlack},
        {"zad.SunBackColor", kConfigOpaqueBlack}, {"zad.SkyColor", kConfigOpaqueBlack}, {"zad.FogColor", kConfigOpaqueBlack},
        {"zad.InvertMouseWheel", 1}, {"zad.MaxObjectLights", 3}, {"zad.MinRopsToInstance", 3},
        {"zad.MaxRopVertsToInstance", 1024}, {"zad.SoftParticles", 1}, {"zad.MaxParticles", 10000},
        {"zad.ParticlesFPS", 8}, {"zad.PartShutdownTime", 1500}, {"zad.RenderTrails", 1},
        {"zad.DefaultParticleSimulFps", 20}, {"zad.ParticlesMinPresimTime", 5000}, {"zad.RenderDecals", 1},
        {"zad.DecalVBStartSize", 50000}, {"zad.DecalVBGrowStep", 10000}, {"zad.DecalIBStartSize", 100000},
        {"zad.DecalIBGrowStep", 20000}, {"zad.StatsInterval", 1500}, {"zad.ShowCollisionsRange", 20},
        {"zad.CRTextDistance", 100}, {"zad.UIL_NumVertices", 1024}, {"zad.UIL_DoGrow", 1}, {"zad.FpsCounterSpan", 10},
        {"zad.uiTextureWidth", 2048}, {"zad.uiTextureHeight", 1024}, {"zad.uiTextCacheWidth", 1024},
        {"zad.MiniMapSize", 256}, {"zad.SunPulsePeriod", 1000}, {"zad.PostProcPhases", 1}, {"zad.UpdateLights", 1},
        {"zad.ShadowUseFrustum", 1}, {"zad.ReflectionSkipDist", 100}, {"zad.ShadowScanObjects", 1},
        {"zad.RenderAttaches", 1}, {"zad.RenderNonAttaches", 1}
    };
    for (const Row& row : rows) {
        // The cast checks the type as well as the name: a variable that exists but is a LuaFloat
        // or LuaStr gives null here, just as a null lookup result does.
        auto* pVar = dynamic_cast<ZOK::LuaInt*>(ZOK::FindLuaVar(row.szName));
        // This must stop the test, because the next line reads through the pointer. The rows after
        // a missing name are then not checked in that run.
        ASSERT_NE(pVar, nullptr) << row.szName;
        // A wrong value does not end the loop, so one run reports all the wrong defaults, each
        // with its name.
        EXPECT_EQ(pVar->m_nValue, row.nValue) << row.szName;
    }
}

// The fractional and text settings that do not start empty or at 0: ranges,
// distance factors in percent, camera speeds and the file stems of the water
// frames and the sky, as the renderer and the scripts find them before any
// script sets them.
TEST(ConfigVarDefaults, FloatAndTextSettingsStartAtTheirValues)
{
    // Same shape as the integer row, kept apart because these settings are a different variable
    // type and need a comparison that suits floats.
    struct FloatRow {
        const char* szName;
        float fValue;
    };
    // Whole numbers carry a decimal point here because the setting itself is fractional. Moving a
    // row to the integer table would fail at the cast, even with an equal value.
    const FloatRow floatRows[] = {
        {"zad.ShadowRange", 120.0f}, {"zad.ShadowSpheresMul", 2.0f}, {"zad.ShadowScanObjectMaxRadius", 50.0f},
        {"zad.ShadowDistObjCoef", 0.06f}, {"zad.ShadowScanObjectPreciseRadius", 10.0f},
        {"zad.ShadowScanObjectPreciseScreenSize", 0.3f}, {"zad.snx", 1.0f}, {"zad.sny", 1.0f},
        {"zad.BakedBlendStart", 200.0f}, {"zad.BakedBlendEnd", 250.0f}, {"zad.BillboardDistanceModifier", 100.0f},
        {"zad.LODDistanceModifier", 100.0f}, {"zad.DistanceModifier", 100.0f}, {"zad.NearZ", 1.0f},
        {"zad.FovAngle", 90.0f}, {"zad.FlyCameraSpeed", 100.0f}, {"zad.FlyCameraScrollSpeed", 8.0f},
        {"zad.MaxCameraSpeed", 100.0f}, {"zad.MaxCameraScrollSpeed", 8.0f}, {"zad.ZPassThreshold", 0.5f},
        {"zad.ParticleMinLODDistance", 20.0f}, {"zad.ParticleMaxLODDistance", 50.0f},
        {"zad.ParticleBoundsModifier", 0.5f}
    };
    for (const FloatRow& row : floatRows) {
        auto* pVar = dynamic_cast<ZOK::LuaFloat*>(ZOK::FindLuaVar(row.szName));
        ASSERT_NE(pVar, nullptr) << row.szName;
        // The comparison allows a difference of a few units in the last place, which suits values
        // such as 0.06 and 0.3 that have no exact binary form.
        EXPECT_FLOAT_EQ(pVar->m_fValue, row.fValue) << row.szName;
    }
    // The text settings are few enough to be checked without a table. Both are looked up before
    // either is tested for null, and both null checks come before the first read.
    auto* pWater = dynamic_cast<ZOK::LuaStr*>(ZOK::FindLuaVar("zad.WaterFilename"));
    auto* pSkybox = dynamic_cast<ZOK::LuaStr*>(ZOK::FindLuaVar("zad.Skybox"));
    ASSERT_NE(pWater, nullptr);
    ASSERT_NE(pSkybox, nullptr);
    // The expected text stops at "water_00" with no file extension, and the sky's stem below has
    // none either.
    EXPECT_EQ(pWater->m_sValue, "Textures/Water/Waves/water_00");
    EXPECT_EQ(pSkybox->m_sValue, "terrain/sky/mountain/morning");
}

} // namespace
