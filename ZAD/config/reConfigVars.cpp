/*
 * Defines the renderer's configuration variables as namespace-scope objects, each built from the
 * name scripts use, a default value and, for three of them, a change callback. Control passes
 * through the objects themselves: a script assigns by name, and engine code that includes the
 * header reads the same object through its extern declaration. Objects in this file are
 * constructed in the order they appear, but C++ gives no order against globals of other source
 * files, so no other global's initialiser should read one. Type, name and default are fixed here,
 * while the header repeats only the type and the C++ name.
 */
#include "ZAD/config/reConfigVars.h"

namespace ZAD {

// The string is the contract with scripts. Renaming the C++ variable is checked by the compiler,
// but changing the string breaks scripts without a build error. This variable works by change
// rather than by value: moving from 0 to 1 asks for one device reset, and a further reset needs
// another change.
ZOK::LuaInt g_ForceReset("zad.ForceReset", 0);
ZOK::LuaInt g_EvictManagedAtReset("zad.EvictManagedAtReset", 0);
ZOK::LuaInt g_EvictManagedAtCreate("zad.EvictManagedAtCreate", 0);
ZOK::LuaInt g_RenderSingleTriangle("zad.RenderSingleTriangle", 0);
ZOK::LuaInt g_Anisotropy("zad.Anisotropy", 0);
ZOK::LuaInt g_UseCustomDepth("zad.UseCustomDepth", 0);
// Width and height are separate variables, so a script changes the scene size in two assignments,
// and code running between them would see the new width with the old height. The zero defaults are
// no usable size in themselves, so a reader has to handle them apart from real dimensions.
ZOK::LuaInt g_SceneWidth("zad.SceneWidth", 0);
ZOK::LuaInt g_SceneHeight("zad.SceneHeight", 0);
ZOK::LuaInt g_Antialiasing("zad.Antialiasing", 0);
ZOK::LuaInt g_ResumeFailedRender("zad.ResumeFailedRender", 0);
ZOK::LuaInt g_ReportDefaultPool("zad.ReportDefaultPool", 0);

ZOK::LuaStr g_TextureSet("zad.TextureSet", "");
ZOK::LuaInt g_UseDtm("zad.UseDtm", 0);

// The third argument is the change callback, a plain function that takes the base ZOK::LuaVar
// pointer. The callbacks need a declaration before this point, which the header supplies. Code
// that caches something derived from one of these three values depends on its callback to keep the
// cache in step.
ZOK::LuaStr g_RenderPath("zad.RenderPath", "", OnRenderPathChanged);
ZOK::LuaInt g_MaxInstanceCap("zad.MaxInstanceCap", 1, OnMaxInstanceCapChanged);
ZOK::LuaInt g_InstancingMethod("zad.InstancingMethod", 2, OnInstancingMethodChanged);

ZOK::LuaInt g_SaveShaderState("zad.SaveShaderState", 0);
ZOK::LuaInt g_SoftShadows("zad.SoftShadows", 0);
ZOK::LuaInt g_ForceGlossMapsOff("zad.ForceGlossMapsOff", 0);
// On by default, unlike the three switches before it. A script sets it to 0 to have effects
// compiled from source, for example while shaders are being edited.
ZOK::LuaInt g_UseShaderCache("zad.UseShaderCache", 1);

// These defaults of 1 do not mean that the variables control drawing: the renderer reads none of
// this group, so setting either one to 0 hides no mesh.
ZOK::LuaInt g_RenderSkinned("zad.RenderSkinned", 1);
ZOK::LuaInt g_RenderUnskinned("zad.RenderUnskinned", 1);
ZOK::LuaInt g_AnimDebug("zad.AnimDebug", 0);
ZOK::LuaInt g_AnimDebugSkel("zad.AnimDebugSkel", 0);


// The renderer's remaining settings, by subject. Scripts (the game's option
// and configuration scripts) set many of them at start; several are read by
// renderer modules still to come, and some by nothing at all, but every one
// is registered so that scripts can read and assign it by name.

// Shadows

ZOK::LuaInt g_Shadowmap("zad.Shadowmap", 0);
ZOK::LuaInt g_ShadowmapSize("zad.ShadowmapSize", 0);
ZOK::LuaInt g_ShadowmapBlur("zad.ShadowmapBlur", 0);
ZOK::LuaInt g_ShowShadowmap("zad.ShowShadowmap", 0);
ZOK::LuaInt g_ShowDepthBuffer("zad.ShowDepthBuffer", 0);
ZOK::LuaInt g_ShadowmapDepth("zad.ShadowmapDepth", 0);
ZOK::LuaInt g_ShadowOnTerrain("zad.ShadowOnTerrain", 0);
ZOK::LuaInt g_ShadowOnWater("zad.ShadowOnWater", 0);
ZOK::LuaInt g_ShadowFromTerrain("zad.ShadowFromTerrain", 0);
ZOK::LuaInt g_ShadowFromTransparent("zad.ShadowFromTransparent", 0);
// The variable type decides what a script can set: a LuaFloat such as this range can take
// fractions, while the LuaInt settings around it hold whole numbers. Changing a type means
// changing the extern declaration in the header too, or the two declarations conflict.
ZOK::LuaFloat g_ShadowRange("zad.ShadowRange", 120.0f);
ZOK::LuaFloat g_ShadowSpheresMul("zad.ShadowSpheresMul", 2.0f);
ZOK::LuaInt g_ShadowDarkness("zad.ShadowDarkness", 40);
ZOK::LuaInt g_NewTerrainShadow("zad.NewTerrainShadow", 0);
ZOK::LuaInt g_NoAdditionalShadowPrecision("zad.NoAdditionalShadowPrecision", 0);
ZOK::LuaInt g_ShadowmapVertexGprs("zad.ShadowmapVertexGprs", 64);
ZOK::LuaInt g_SceneVertexGprs("zad.SceneVertexGprs", 64);
// The shadow map's fit and format choice; the last five are for debugging
// and registered for the scripts only.
ZOK::LuaInt g_ForceFPSMap("zad.ForceFPSMap", 0);
// The script names of this setting and the next contain an underscore that the C++ names lack, so
// a script must write "zad.Shadow_AllowATI". Deriving the script name from the variable name fails
// here.
ZOK::LuaInt g_ShadowAllowATI("zad.Shadow_AllowATI", 1);
ZOK::LuaInt g_ShadowNoTerrain("zad.Shadow_NoTerrain", 0);
ZOK::LuaInt g_ShadowFrustumNearCapOffset("zad.ShadowFrustumNearCapOffset", 300);
ZOK::LuaFloat g_ShadowScanObjectMaxRadius("zad.ShadowScanObjectMaxRadius", 50.0f);
ZOK::LuaFloat g_ShadowDistObjCoef("zad.ShadowDistObjCoef", 0.06f);
ZOK::LuaFloat g_ShadowScanObjectPreciseRadius("zad.ShadowScanObjectPreciseRadius", 10.0f);
ZOK::LuaFloat g_ShadowScanObjectPreciseScreenSize("zad.ShadowScanObjectPreciseScreenSize", 0.3f);
ZOK::LuaInt g_ShadowMovebackSteps("zad.ShadowMovebackSteps", 40);
// This pair has short script names that share nothing with the C++ names. When looking for uses in
// scripts, search for "zad.snx" and "zad.sny".
ZOK::LuaFloat g_ShadowNormalX("zad.snx", 1.0f);
ZOK::LuaFloat g_ShadowNormalY("zad.sny", 1.0f);
ZOK::LuaInt g_ShadowShowFrustum("zad.ShadowShowFrustum", 0);
ZOK::LuaInt g_ShadowShowPoints("zad.ShadowShowPoints", 0);
ZOK::LuaStr g_ShadowPointClass("zad.ShadowPointClass", "");
ZOK::LuaInt g_ShadowDebugMode("zad.ShadowDebugMode", 1);
ZOK::LuaInt g_ShadowCameraOffset("zad.ShadowCameraOffset", 0);

// Terrain

ZOK::LuaInt g_TerrainAABB("zad.TerrainAABB", 0);
ZOK::LuaInt g_RenderTerrain("zad.RenderTerrain", 1);
ZOK::LuaInt g_RenderTerrainBaked("zad.RenderTerrainBaked", 1);
ZOK::LuaInt g_RenderTerrainSplats("zad.RenderTerrainSplats", 1);
ZOK::LuaInt g_TerrainUseSmartBlur("zad.TerrainUseSmartBlur", 0);
ZOK::LuaInt g_DrawTerrainGrid("zad.DrawTerrainGrid", 0);
ZOK::LuaInt g_TerrainTexture("zad.TerrainTexture", 0);
ZOK::LuaInt g_TerrainCloudsShadow("zad.TerrainCloudsShadow", 0);
ZOK::LuaInt g_TerrainLayerShadowing("zad.TerrainLayerShadowing", 0);
ZOK::LuaInt g_TerrainDebugDraw("zad.TerrainDebugDraw", 0);
ZOK::LuaInt g_TerrainIsoRender("zad.TerrainIsoRender", 0);
ZOK::LuaInt g_DisableTerrainNormalmaps("zad.DisableTerrainNormalmaps", 0);
ZOK::LuaInt g_ForceTerrainAmbientOcclusionOff("zad.ForceTerrainAmbientOcclusionOff", 0);
ZOK::LuaInt g_MaxTerrainLights("zad.MaxTerrainLights", 7);
// Separate from g_RenderTerrainBaked above, which starts at 1 while this one starts at 0. Check
// both when working out whether baked terrain is in play.
ZOK::LuaInt g_UseBakedTerrain("zad.UseBakedTerrain", 0);
// The two distances bound a blend band, 50 units wide by default; a linear blend would be halfway
// at 225. Nothing here ties them together, so a script that moves one must keep the start below
// the end, since an empty band leaves a linear blend with a zero divisor.
ZOK::LuaFloat g_BakedBlendStart("zad.BakedBlendStart", 200.0f);
ZOK::LuaFloat g_BakedBlendEnd("zad.BakedBlendEnd", 250.0f);
ZOK::LuaInt g_SortPatches("zad.SortPatches", 0);
ZOK::LuaInt g_MaxVisHeight("zad.MaxVisHeight", 0);
ZOK::LuaInt g_MapAOContrast("zad.MapAOContrast", 500);
ZOK::LuaInt g_MapMinAO("zad.MapMinAO", 180);
ZOK::LuaInt g_ObjMinAO("zad.ObjMinAO", 180);
ZOK::LuaInt g_RenderTerrainNear("zad.RenderTerrainNear", 1);
ZOK::LuaInt g_uiTriggerSaveSplatmaps("zad.uiTriggerSaveSplatmaps", 0);
ZOK::LuaInt g_SplatFullCoef("zad.SplatFullCoef", 80);
ZOK::LuaInt g_SplatOptimize("zad.SplatOptimize", 1);
ZOK::LuaInt g_SortVis("zad.SortVis", 1);
ZOK::LuaInt g_TPatchX("zad.TPatchX", 0);
ZOK::LuaInt g_TPatchY("zad.TPatchY", 0);

// Terrain levels of detail

ZOK::LuaInt g_BuildTerrainLOD("zad.BuildTerrainLOD", 0);
ZOK::LuaInt g_UseTerrainLOD("zad.UseTerrainLOD", 0);
// A float, whereas g_LODToleranceObjects is an integer, so a fractional tolerance suits terrain
// only.
ZOK::LuaFloat g_LODToleranceTerrain("zad.LODToleranceTerrain", 0.0f);
ZOK::LuaInt g_LODSkirts("zad.LODSkirts", 0);
// The numbers in these four names double from 2 to 16 and, with 1, span the default range from
// g_MinTerrainLOD to g_MaxTerrainLOD. Level 1 has no distance variable. All four distances start
// at zero, so useful thresholds have to be assigned together and in rising order.
ZOK::LuaFloat g_LOD2Distance("zad.LOD2Distance", 0.0f);
ZOK::LuaFloat g_LOD4Distance("zad.LOD4Distance", 0.0f);
ZOK::LuaFloat g_LOD8Distance("zad.LOD8Distance", 0.0f);
ZOK::LuaFloat g_LOD16Distance("zad.LOD16Distance", 0.0f);
ZOK::LuaInt g_MinTerrainLOD("zad.MinTerrainLOD", 1);
ZOK::LuaInt g_MaxTerrainLOD("zad.MaxTerrainLOD", 16);

// Objects, visibility and occlusion

ZOK::LuaInt g_TerrainPatchesPerBbPatch("zad.TerrainPatchesPerBbPatch", 4);
ZOK::LuaInt g_MapObjects("zad.MapObjects", 1);
ZOK::LuaInt g_Outsiders("zad.Outsiders", 1);
ZOK::LuaInt g_ObjectCull("zad.ObjectCull", 0);
ZOK::LuaInt g_MapRenderObjects("zad.MapRenderObjects", 0);
ZOK::LuaInt g_ObjectBillboards("zad.ObjectBillboards", 0);
ZOK::LuaFloat g_BillboardDistanceModifier("zad.BillboardDistanceModifier", 100.0f);
ZOK::LuaFloat g_LODDistanceModifier("zad.LODDistanceModifier", 100.0f);
ZOK::LuaFloat g_DistanceModifier("zad.DistanceModifier", 100.0f);
ZOK::LuaInt g_EnableOC("zad.EnableOC", 1);
ZOK::LuaInt g_EnableObjOC("zad.EnableObjOC", 1);
ZOK::LuaInt g_ParallelOC("zad.ParallelOC", 1);
ZOK::LuaInt g_RenderOC("zad.RenderOC", 0);
ZOK::LuaInt g_RenderSurfOC("zad.RenderSurfOC", 0);
ZOK::LuaInt g_RenderTestOC("zad.RenderTestOC", 0);
ZOK::LuaInt g_PatchOC("zad.PatchOC", 1);
// The default of -1 lies outside the range of a real count, so it is distinct from 0. Restore -1,
// not 0, to return to the default behaviour.
ZOK::LuaInt g_RenderFirstN("zad.RenderFirstN", -1);
ZOK::LuaInt g_RenderOCFreeze("zad.RenderOCFreeze", 0);

// Object levels of detail and animation

ZOK::LuaInt g_ObjectBlending("zad.ObjectBlending", 0);
ZOK::LuaInt g_UseObjectLOD("zad.UseObjectLOD", 0);
ZOK::LuaInt g_LODToleranceObjects("zad.LODToleranceObjects", 0);
ZOK::LuaInt g_ObjectLODCapMin("zad.ObjectLODCapMin", 0);
ZOK::LuaInt g_ObjectLODCapMax("zad.ObjectLODCapMax", 0);
ZOK::LuaInt g_ObjAnimDefaultCrossfadeTime("zad.ObjAnimDefaultCrossfadeTime", 200);

// Water and shores

ZOK::LuaInt g_WaterAnimType("zad.WaterAnimType", 0);
// Duration and frame count belong together: 1300 over 65 frames gives 20 duration units for each
// frame. Changing the frame count alone also changes the pace; 130 frames in the same duration
// would leave 10 units each.
ZOK::LuaInt g_WaterAnimDuration("zad.WaterAnimDuration", 1300);
ZOK::LuaInt g_WaterAnimFrames("zad.WaterAnimFrames", 65);
// This path includes the "Textures/" folder and has no file extension, while the default of
// g_Skybox starts below that folder. Keep each variable's own form when assigning a new path.
ZOK::LuaStr g_WaterFilename("zad.WaterFilename", "Textures/Water/Waves/water_00");
ZOK::LuaInt g_RenderWater("zad.RenderWater", 1);
ZOK::LuaFloat g_WaterClipPlaneOffset("zad.WaterClipPlaneOffset", 0.0f);
ZOK::LuaInt g_CullReflection("zad.CullReflection", 0);
ZOK::LuaInt g_WaterReflection("zad.WaterReflection", 0);
ZOK::LuaInt g_ReflectionRenderTargetSize("zad.ReflectionRenderTargetSize", 30);
ZOK::LuaInt g_RefractionRenderTargetSize("zad.RefractionRenderTargetSize", 50);
ZOK::LuaInt g_WaterFresnel("zad.WaterFresnel", 1);
ZOK::LuaInt g_WaterSpecular("zad.WaterSpecular", 1);
ZOK::LuaInt g_WaterShadow("zad.WaterShadow", 1);
ZOK::LuaInt g_RenderHorizonWater("zad.RenderHorizonWater", 1);
ZOK::LuaInt g_RenderShoreWaves("zad.RenderShoreWaves", 1);
ZOK::LuaFloat g_ReflectionThreshold("zad.ReflectionThreshold", 0.0f);
ZOK::LuaInt g_ShoreOverrideFrame("zad.ShoreOverrideFrame", 0);
// A rate, not a duration: 12 frames per second is about 83 ms per frame. The water animation above
// is instead described by a total duration and a frame count.
ZOK::LuaInt g_ShoreFramesPerSec("zad.ShoreFramesPerSec", 12);
ZOK::LuaInt g_HorizonWaterRange("zad.HorizonWaterRange", 5000);

// Grass

ZOK::LuaInt g_RenderGrass("zad.RenderGrass", 1);
ZOK::LuaInt g_BuildGrass("zad.BuildGrass", 1);
ZOK::LuaInt g_SinglePassGrass("zad.SinglePassGrass", 0);
// The grass switches start at 1, but the fade range, slot count and buffer sizes start at 0.
// Turning grass on is therefore only part of its setup; these values need assigning as well.
ZOK::LuaInt g_GrassFadeRangeMin("zad.GrassFadeRangeMin", 0);
ZOK::LuaInt g_GrassFadeRangeMax("zad.GrassFadeRangeMax", 0);
ZOK::LuaInt g_GrassDeviation("zad.GrassDeviation", 0);
ZOK::LuaInt g_MaxGrassSlots("zad.MaxGrassSlots", 0);
ZOK::LuaInt g_GrassVertexBufferSize("zad.GrassVertexBufferSize", 0);
ZOK::LuaInt g_GrassIndexBufferSize("zad.GrassIndexBufferSize", 0);
ZOK::LuaInt g_GrassDensity("zad.GrassDensity", 100);

// Wind

ZOK::LuaInt g_TreeWind("zad.TreeWind", 1);
ZOK::LuaInt g_GrassWind("zad.GrassWind", 1);
ZOK::LuaInt g_WaterWind("zad.WaterWind", 1);
// The three periods start at 0 although the wind switches and coefficients do not. Code that
// divides a time by a period must test for zero first.
ZOK::LuaInt g_TreeWindPeriod("zad.TreeWindPeriod", 0);
ZOK::LuaInt g_GrassWindPeriod("zad.GrassWindPeriod", 0);
ZOK::LuaInt g_WaterWindPeriod("zad.WaterWindPeriod", 0);
ZOK::LuaInt g_TreeWindCoefX("zad.TreeWindCoefX", 30);
ZOK::LuaInt g_TreeWindCoefY("zad.TreeWindCoefY", 30);
ZOK::LuaInt g_GrassWindCoefX("zad.GrassWindCoefX", 150);
ZOK::LuaInt g_GrassWindCoefY("zad.GrassWindCoefY", 150);
ZOK::LuaInt g_WaterWindCoefX("zad.WaterWindCoefX", 150);
ZOK::LuaInt g_WaterWindCoefY("zad.WaterWindCoefY", 150);
ZOK::LuaInt g_WindGameTime("zad.WindGameTime", 0);

// Sky, sun, fog and camera

ZOK::LuaInt g_DisableSunColor("zad.DisableSunColor", 0);
ZOK::LuaInt g_DisableBackColor("zad.DisableBackColor", 0);
ZOK::LuaInt g_DisableSkyColor("zad.DisableSkyColor", 0);
ZOK::LuaInt g_DisableSkySprites("zad.DisableSkySprites", 0);
ZOK::LuaInt g_SkyboxZRange("zad.SkyboxZRange", 1);
ZOK::LuaInt g_HeightFog("zad.HeightFog", 0);
ZOK::LuaInt g_HeightFogThreshold("zad.HeightFogThreshold", 0);
ZOK::LuaInt g_SunHeightAngle("zad.SunHeightAngle", 90);
ZOK::LuaInt g_SunWidthAngle("zad.SunWidthAngle", 0);
// The defaults keep the order near plane 1, fog start 100, fog end 200, far plane 1000. Preserve
// it when changing one: fog that ends beyond the far plane would let geometry be clipped before it
// is fully fogged.
ZOK::LuaInt g_FogStart("zad.FogStart", 100);
ZOK::LuaInt g_FogEnd("zad.FogEnd", 200);
// A perspective projection needs a near distance above zero. It is a float so that values below 1
// are possible, while the far distance is a whole number.
ZOK::LuaFloat g_NearZ("zad.NearZ", 1.0f);
ZOK::LuaInt g_FarZ("zad.FarZ", 1000);
ZOK::LuaFloat g_FovAngle("zad.FovAngle", 90.0f);
// Counted in hundredths, so the default of 100 allows an error of one pixel and 50 would allow
// half a pixel. Level-of-detail sampling itself is off by default through g_GrannyUseLOD.
ZOK::LuaInt g_AnimLodPixelError("zad.AnimLodPixelError", 100);
ZOK::LuaInt g_GrannyUseLOD("zad.GrannyUseLOD", 0);
// The literal 0xFF000000 is 4278190080, too large for a signed 32-bit int, so the cast makes the
// conversion explicit. The bits are kept and the stored number is -16777216. With alpha in the top
// byte this is opaque black. Compare or unpack colours as unsigned, because shifting the negative
// value right would normally drag the sign bit along.
ZOK::LuaInt g_SunColor("zad.SunColor", int(0xFF000000U));
ZOK::LuaInt g_SunBackColor("zad.SunBackColor", int(0xFF000000U));
ZOK::LuaInt g_SkyColor("zad.SkyColor", int(0xFF000000U));
ZOK::LuaInt g_FogColor("zad.FogColor", int(0xFF000000U));
ZOK::LuaStr g_Skybox("zad.Skybox", "terrain/sky/mountain/morning");
// This is a direction factor rather than an on/off switch. The opposite of the default 1 is -1,
// not 0, which gives no direction at all.
ZOK::LuaInt g_InvertMouseWheel("zad.InvertMouseWheel", 1);
// The plain speed is the fast move and the scroll speed the ordinary one, for both cameras. At the
// defaults the fast move is 12.5 times the ordinary one, 100 against 8.
ZOK::LuaFloat g_FlyCameraSpeed("zad.FlyCameraSpeed", 100.0f);
ZOK::LuaFloat g_FlyCameraScrollSpeed("zad.FlyCameraScrollSpeed", 8.0f);
ZOK::LuaFloat g_MaxCameraSpeed("zad.MaxCameraSpeed", 100.0f);
ZOK::LuaFloat g_MaxCameraScrollSpeed("zad.MaxCameraScrollSpeed", 8.0f);

// Materials, textures and lights

ZOK::LuaInt g_PrecacheTextures("zad.PrecacheTextures", 0);
ZOK::LuaInt g_DisableDiffuseMaps("zad.DisableDiffuseMaps", 0);
ZOK::LuaInt g_DisableNormalMaps("zad.DisableNormalMaps", 0);
ZOK::LuaInt g_DisableGlossMaps("zad.DisableGlossMaps", 0);
ZOK::LuaInt g_DisableAOMaps("zad.DisableAOMaps", 0);
ZOK::LuaInt g_DisableSIMaps("zad.DisableSIMaps", 0);
ZOK::LuaInt g_DisableRimLight("zad.DisableRimLight", 0);
ZOK::LuaInt g_DisableEyeSpecular("zad.DisableEyeSpecular", 0);
ZOK::LuaInt g_DisableEnvMap("zad.DisableEnvMap", 0);
ZOK::LuaInt g_CountPointLights("zad.CountPointLights", 0);
ZOK::LuaInt g_MaxObjectLights("zad.MaxObjectLights", 3);
ZOK::LuaInt g_MipmapLodBias("zad.MipmapLodBias", 0);

// Render path, passes and post-processing

ZOK::LuaStr g_ForceMode("zad.ForceMode", "");
ZOK::LuaInt g_EnablePostprocess("zad.EnablePostprocess", 0);
ZOK::LuaStr g_Postprocess("zad.Postprocess", "");
ZOK::LuaInt g_ZPass("zad.ZPass", 0);
ZOK::LuaInt g_ZPassRenderOps("zad.ZPassRenderOps", 0);
ZOK::LuaFloat g_ZPassThreshold("zad.ZPassThreshold", 0.5f);
ZOK::LuaFloat g_SceneThreshold("zad.SceneThreshold", 0.0f);
ZOK::LuaInt g_PostprocBeforeScale("zad.PostprocBeforeScale", 0);

// Instancing

ZOK::LuaInt g_MinRopsToInstance("zad.MinRopsToInstance", 3);
ZOK::LuaInt g_MaxRopVertsToInstance("zad.MaxRopVertsToInstance", 1024);

// Particles and trails

ZOK::LuaInt g_RenderParticles("zad.RenderParticles", 0);
ZOK::LuaInt g_SimulateParticles("zad.SimulateParticles", 0);
ZOK::LuaInt g_SoftParticles("zad.SoftParticles", 1);
ZOK::LuaInt g_MaxParticles("zad.MaxParticles", 10000);
ZOK::LuaFloat g_ParticleMinLODDistance("zad.ParticleMinLODDistance", 20.0f);
ZOK::LuaFloat g_ParticleMaxLODDistance("zad.ParticleMaxLODDistance", 50.0f);
// Not the same setting as g_DefaultParticleSimulFps: 8 per second is a step of 125 ms, and 20 per
// second is a step of 50 ms. Check which of the two a piece of code reads before tuning it.
ZOK::LuaInt g_ParticlesFPS("zad.ParticlesFPS", 8);
ZOK::LuaInt g_PartShutdownTime("zad.PartShutdownTime", 1500);
// The trail count, length and sampling time start at 0 even though g_RenderTrails starts at 1, so
// the render switch alone provides no trail capacity.
ZOK::LuaInt g_MaxTrails("zad.MaxTrails", 0);
ZOK::LuaInt g_MaxTrailLength("zad.MaxTrailLength", 0);
ZOK::LuaInt g_TrailSamplingTime("zad.TrailSamplingTime", 0);
ZOK::LuaInt g_RenderTrails("zad.RenderTrails", 1);
ZOK::LuaInt g_ParticlesGameTime("zad.ParticlesGameTime", 0);
ZOK::LuaInt g_DefaultParticleSimulFps("zad.DefaultParticleSimulFps", 20);
ZOK::LuaInt g_ParticlesMinPresimTime("zad.ParticlesMinPresimTime", 5000);
// The Var suffix keeps this integer percentage apart from the scaled value in the particle core;
// the script name has no suffix. Whole percent is the finest step a script can set.
ZOK::LuaInt g_RainOffsetVar("zad.RainOffset", 0);
ZOK::LuaInt g_RainIntensityVar("zad.RainIntensity", 0);
ZOK::LuaFloat g_ParticleBoundsModifier("zad.ParticleBoundsModifier", 0.5f);

// Decals

ZOK::LuaInt g_RenderDecals("zad.RenderDecals", 1);
// The index figures are twice the vertex figures in both start size and step, so equal numbers of
// growth steps keep the ratio: after two steps, 70000 and 140000. Change the four together to
// preserve it.
ZOK::LuaInt g_DecalVBStartSize("zad.DecalVBStartSize", 50000);
ZOK::LuaInt g_DecalVBGrowStep("zad.DecalVBGrowStep", 10000);
ZOK::LuaInt g_DecalIBStartSize("zad.DecalIBStartSize", 100000);
ZOK::LuaInt g_DecalIBGrowStep("zad.DecalIBGrowStep", 20000);

// Interface, statistics and debugging

ZOK::LuaInt g_RenderBSpheres("zad.RenderBSpheres", 0);
ZOK::LuaInt g_RenderOBBs("zad.RenderOBBs", 0);
ZOK::LuaInt g_RenderTerrainCursor("zad.RenderTerrainCursor", 0);
ZOK::LuaInt g_RenderStatistics("zad.RenderStatistics", 0);
ZOK::LuaInt g_StatsInterval("zad.StatsInterval", 1500);
ZOK::LuaInt g_ShowBlockPass("zad.ShowBlockPass", 0);
ZOK::LuaInt g_ShowCollisions("zad.ShowCollisions", 0);
ZOK::LuaInt g_ShowCollisionsRange("zad.ShowCollisionsRange", 20);
ZOK::LuaInt g_ShowSelectionCollisions("zad.ShowSelectionCollisions", 0);
ZOK::LuaInt g_ShowSpots("zad.ShowSpots", 0);
ZOK::LuaInt g_ShowDebugInfo("zad.ShowDebugInfo", 0);
ZOK::LuaInt g_RenderUnfocused("zad.RenderUnfocused", 0);
ZOK::LuaInt g_DisableUILayer("zad.DisableUILayer", 0);
ZOK::LuaStr g_ShowRT("zad.ShowRT", "");
ZOK::LuaInt g_ShowRTSize("zad.ShowRTSize", 0);
ZOK::LuaInt g_MaxTimers("zad.MaxTimers", 0);
ZOK::LuaInt g_RCounters("zad.RCounters", 0);
ZOK::LuaInt g_DetailReport("zad.DetailReport", 0);
ZOK::LuaInt g_RenderMT("zad.RenderMT", 0);
ZOK::LuaInt g_PauseRQ("zad.PauseRQ", 0);
ZOK::LuaInt g_CRTextDistance("zad.CRTextDistance", 100);
ZOK::LuaInt g_UIL_NumVertices("zad.UIL_NumVertices", 1024);
ZOK::LuaInt g_UIL_DoGrow("zad.UIL_DoGrow", 1);
ZOK::LuaInt g_FpsCounter("zad.FpsCounter", 0);
ZOK::LuaInt g_FpsCounterPos("zad.FpsCounterPos", 0);
ZOK::LuaInt g_FpsCounterSpan("zad.FpsCounterSpan", 10);
// Zero is not a usable frame rate, so code that turns this into a frame time must handle it before
// dividing. A cap of 50, for example, gives 20 ms per frame.
ZOK::LuaInt g_MaxFps("zad.MaxFps", 0);
// The interface page's size and its text part, read once when the interface starts.
ZOK::LuaInt g_uiTextureWidth("zad.uiTextureWidth", 2048);
ZOK::LuaInt g_uiTextureHeight("zad.uiTextureHeight", 1024);
ZOK::LuaInt g_uiTextCacheWidth("zad.uiTextCacheWidth", 1024);
// Reachable by the scripts; the engine does not read it.
ZOK::LuaInt g_uiTriggerSave("zad.uiTriggerSave", 0);

// Engine frame, shadow and reflection settings

ZOK::LuaInt g_MiniMapSize("zad.MiniMapSize", 256);
ZOK::LuaInt g_LockCamera("zad.LockCamera", 0);
// The pulse is neutral through its zero strength, not through its period, which already holds a
// nonzero 1000. Setting the strength is enough to try it.
ZOK::LuaInt g_SunPulseStrength("zad.SunPulseStrength", 0);
ZOK::LuaInt g_SunPulsePeriod("zad.SunPulsePeriod", 1000);
ZOK::LuaInt g_TestPostProcAllocationFailure("zad.TestPostProcAllocationFailure", 0);
ZOK::LuaInt g_PostProcPhases("zad.PostProcPhases", 1);
ZOK::LuaInt g_UpdateLights("zad.UpdateLights", 1);
// Easily confused with two others: g_ShadowShowFrustum is a shadow debugging setting, and
// g_ShadowUseFrustum below starts at 1 and is about use, not display.
ZOK::LuaInt g_ShowFrustum("zad.ShowFrustum", 0);
ZOK::LuaInt g_ShadowUseFrustum("zad.ShadowUseFrustum", 1);
ZOK::LuaInt g_EnableShadowTweak("zad.EnableShadowTweak", 0);
ZOK::LuaInt g_ReflectionSkipFrames("zad.ReflectionSkipFrames", 0);
ZOK::LuaInt g_ReflectionSkipDist("zad.ReflectionSkipDist", 100);
ZOK::LuaInt g_GR_ShowFrameTime("zad.GR_ShowFrameTime", 0);
ZOK::LuaInt g_ShadowScanObjects("zad.ShadowScanObjects", 1);
// A complementary pair, both on by default. Clearing one isolates the other group for inspection.
ZOK::LuaInt g_RenderAttaches("zad.RenderAttaches", 1);
ZOK::LuaInt g_RenderNonAttaches("zad.RenderNonAttaches", 1);

} // namespace ZAD
