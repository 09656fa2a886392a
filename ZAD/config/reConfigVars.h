// ZAD/config: the renderer's configuration variables, the one thing every
// renderer folder reads, so it sits below all of them and uses nothing of
// ZAD (only the script host's variable types). This header is the folder.
//
// The renderer's configuration variables (scripts read and assign them by
// name; the renderer reads the values directly).
#pragma once

#include "ZOK/lua/luaVars.h"

namespace ZAD {

// Device and render targets.
extern ZOK::LuaInt g_ForceReset;           // "zad.ForceReset": a change resets the device once
extern ZOK::LuaInt g_EvictManagedAtReset;  // "zad.EvictManagedAtReset"
extern ZOK::LuaInt g_EvictManagedAtCreate; // "zad.EvictManagedAtCreate"
extern ZOK::LuaInt g_RenderSingleTriangle; // "zad.RenderSingleTriangle"
extern ZOK::LuaInt g_Anisotropy;           // "zad.Anisotropy"
extern ZOK::LuaInt g_UseCustomDepth;       // "zad.UseCustomDepth"
extern ZOK::LuaInt g_SceneWidth;           // "zad.SceneWidth"
extern ZOK::LuaInt g_SceneHeight;          // "zad.SceneHeight"
extern ZOK::LuaInt g_Antialiasing;         // "zad.Antialiasing"
extern ZOK::LuaInt g_ResumeFailedRender;   // "zad.ResumeFailedRender"
extern ZOK::LuaInt g_ReportDefaultPool;    // "zad.ReportDefaultPool": DEFAULT-pool buffer creations are logged

// Textures: the texture-set folder below "Textures/" and the streaming switch.
extern ZOK::LuaStr g_TextureSet; // "zad.TextureSet": a change reloads every texture
extern ZOK::LuaInt g_UseDtm;     // "zad.UseDtm"

// Render path and instancing (change callbacks in reDeviceInfo.cpp).
extern ZOK::LuaStr g_RenderPath;        // "zad.RenderPath"
extern ZOK::LuaInt g_MaxInstanceCap;    // "zad.MaxInstanceCap"
extern ZOK::LuaInt g_InstancingMethod;  // "zad.InstancingMethod"

// Shaders and materials.
extern ZOK::LuaInt g_SaveShaderState;   // "zad.SaveShaderState": effects save and restore device state
extern ZOK::LuaInt g_SoftShadows;       // "zad.SoftShadows"
extern ZOK::LuaInt g_ForceGlossMapsOff; // "zad.ForceGlossMapsOff"
extern ZOK::LuaInt g_UseShaderCache;    // "zad.UseShaderCache": 0 compiles every effect from source

// ".gr2" meshes: registered for scripts; the renderer does not read them.
extern ZOK::LuaInt g_RenderSkinned;   // "zad.RenderSkinned"
extern ZOK::LuaInt g_RenderUnskinned; // "zad.RenderUnskinned"
extern ZOK::LuaInt g_AnimDebug;       // "zad.AnimDebug"
extern ZOK::LuaInt g_AnimDebugSkel;   // "zad.AnimDebugSkel"

// The remaining settings, by subject (defined in reConfigVars.cpp).

// Shadows

extern ZOK::LuaInt g_Shadowmap;
extern ZOK::LuaInt g_ShadowmapSize;
extern ZOK::LuaInt g_ShadowmapBlur;
extern ZOK::LuaInt g_ShowShadowmap;
extern ZOK::LuaInt g_ShowDepthBuffer;
extern ZOK::LuaInt g_ShadowmapDepth;
extern ZOK::LuaInt g_ShadowOnTerrain;
extern ZOK::LuaInt g_ShadowOnWater;
extern ZOK::LuaInt g_ShadowFromTerrain;
extern ZOK::LuaInt g_ShadowFromTransparent;
extern ZOK::LuaFloat g_ShadowRange;
extern ZOK::LuaFloat g_ShadowSpheresMul;
extern ZOK::LuaInt g_ShadowDarkness;
extern ZOK::LuaInt g_NewTerrainShadow;
extern ZOK::LuaInt g_NoAdditionalShadowPrecision;
extern ZOK::LuaInt g_ShadowmapVertexGprs;
extern ZOK::LuaInt g_ForceFPSMap;
extern ZOK::LuaInt g_ShadowAllowATI;
extern ZOK::LuaInt g_ShadowNoTerrain;
extern ZOK::LuaInt g_ShadowFrustumNearCapOffset;
extern ZOK::LuaFloat g_ShadowScanObjectMaxRadius;
extern ZOK::LuaFloat g_ShadowDistObjCoef;
extern ZOK::LuaFloat g_ShadowScanObjectPreciseRadius;
extern ZOK::LuaFloat g_ShadowScanObjectPreciseScreenSize;
extern ZOK::LuaInt g_ShadowMovebackSteps;
extern ZOK::LuaFloat g_ShadowNormalX;
extern ZOK::LuaFloat g_ShadowNormalY;
extern ZOK::LuaInt g_ShadowShowFrustum;
extern ZOK::LuaInt g_ShadowShowPoints;
extern ZOK::LuaStr g_ShadowPointClass;
extern ZOK::LuaInt g_ShadowDebugMode;
extern ZOK::LuaInt g_ShadowCameraOffset;
extern ZOK::LuaInt g_SceneVertexGprs;

// Terrain

extern ZOK::LuaInt g_TerrainAABB;
extern ZOK::LuaInt g_RenderTerrain;
extern ZOK::LuaInt g_RenderTerrainBaked;
extern ZOK::LuaInt g_RenderTerrainSplats;
extern ZOK::LuaInt g_TerrainUseSmartBlur;
extern ZOK::LuaInt g_DrawTerrainGrid;
extern ZOK::LuaInt g_TerrainTexture;
extern ZOK::LuaInt g_TerrainCloudsShadow;
extern ZOK::LuaInt g_TerrainLayerShadowing;
extern ZOK::LuaInt g_TerrainDebugDraw;
extern ZOK::LuaInt g_TerrainIsoRender;
extern ZOK::LuaInt g_DisableTerrainNormalmaps;
extern ZOK::LuaInt g_ForceTerrainAmbientOcclusionOff;
extern ZOK::LuaInt g_MaxTerrainLights;
extern ZOK::LuaInt g_UseBakedTerrain;
extern ZOK::LuaFloat g_BakedBlendStart;
extern ZOK::LuaFloat g_BakedBlendEnd;
extern ZOK::LuaInt g_SortPatches;
extern ZOK::LuaInt g_MaxVisHeight;
extern ZOK::LuaInt g_MapAOContrast;
extern ZOK::LuaInt g_MapMinAO;
extern ZOK::LuaInt g_ObjMinAO;
extern ZOK::LuaInt g_RenderTerrainNear;
extern ZOK::LuaInt g_uiTriggerSaveSplatmaps;
extern ZOK::LuaInt g_SplatFullCoef;
extern ZOK::LuaInt g_SplatOptimize;
extern ZOK::LuaInt g_SortVis;
extern ZOK::LuaInt g_TPatchX;
extern ZOK::LuaInt g_TPatchY;

// Terrain levels of detail

extern ZOK::LuaInt g_BuildTerrainLOD;
extern ZOK::LuaInt g_UseTerrainLOD;
extern ZOK::LuaFloat g_LODToleranceTerrain;
extern ZOK::LuaInt g_LODSkirts;
extern ZOK::LuaFloat g_LOD2Distance;
extern ZOK::LuaFloat g_LOD4Distance;
extern ZOK::LuaFloat g_LOD8Distance;
extern ZOK::LuaFloat g_LOD16Distance;
extern ZOK::LuaInt g_MinTerrainLOD;
extern ZOK::LuaInt g_MaxTerrainLOD;

// Objects, visibility and occlusion

extern ZOK::LuaInt g_TerrainPatchesPerBbPatch;
extern ZOK::LuaInt g_MapObjects;
extern ZOK::LuaInt g_Outsiders;
extern ZOK::LuaInt g_ObjectCull;
extern ZOK::LuaInt g_MapRenderObjects;
extern ZOK::LuaInt g_ObjectBillboards;
extern ZOK::LuaFloat g_BillboardDistanceModifier;
extern ZOK::LuaFloat g_LODDistanceModifier;
extern ZOK::LuaFloat g_DistanceModifier;
extern ZOK::LuaInt g_EnableOC;
extern ZOK::LuaInt g_EnableObjOC;
extern ZOK::LuaInt g_ParallelOC;
extern ZOK::LuaInt g_RenderOC;
extern ZOK::LuaInt g_RenderSurfOC;
extern ZOK::LuaInt g_RenderTestOC;
extern ZOK::LuaInt g_PatchOC;
extern ZOK::LuaInt g_RenderFirstN;
extern ZOK::LuaInt g_RenderOCFreeze;

// Object levels of detail and animation

extern ZOK::LuaInt g_ObjectBlending;
extern ZOK::LuaInt g_UseObjectLOD;
extern ZOK::LuaInt g_LODToleranceObjects;
extern ZOK::LuaInt g_ObjectLODCapMin;
extern ZOK::LuaInt g_ObjectLODCapMax;
extern ZOK::LuaInt g_ObjAnimDefaultCrossfadeTime;

// Water and shores

extern ZOK::LuaInt g_WaterAnimType;
extern ZOK::LuaInt g_WaterAnimDuration;
extern ZOK::LuaInt g_WaterAnimFrames;
extern ZOK::LuaStr g_WaterFilename;
extern ZOK::LuaInt g_RenderWater;
extern ZOK::LuaFloat g_WaterClipPlaneOffset;
extern ZOK::LuaInt g_CullReflection;
extern ZOK::LuaInt g_WaterReflection;
extern ZOK::LuaInt g_ReflectionRenderTargetSize;
extern ZOK::LuaInt g_RefractionRenderTargetSize;
extern ZOK::LuaInt g_WaterFresnel;
extern ZOK::LuaInt g_WaterSpecular;
extern ZOK::LuaInt g_WaterShadow;
extern ZOK::LuaInt g_RenderHorizonWater;
extern ZOK::LuaInt g_RenderShoreWaves;
extern ZOK::LuaFloat g_ReflectionThreshold;
extern ZOK::LuaInt g_ShoreOverrideFrame;
extern ZOK::LuaInt g_ShoreFramesPerSec;
extern ZOK::LuaInt g_HorizonWaterRange;

// Grass

extern ZOK::LuaInt g_RenderGrass;
extern ZOK::LuaInt g_BuildGrass;
extern ZOK::LuaInt g_SinglePassGrass;
extern ZOK::LuaInt g_GrassFadeRangeMin;
extern ZOK::LuaInt g_GrassFadeRangeMax;
extern ZOK::LuaInt g_GrassDeviation;
extern ZOK::LuaInt g_MaxGrassSlots;
extern ZOK::LuaInt g_GrassVertexBufferSize;
extern ZOK::LuaInt g_GrassIndexBufferSize;
extern ZOK::LuaInt g_GrassDensity;

// Wind

extern ZOK::LuaInt g_TreeWind;
extern ZOK::LuaInt g_GrassWind;
extern ZOK::LuaInt g_WaterWind;
extern ZOK::LuaInt g_TreeWindPeriod;
extern ZOK::LuaInt g_GrassWindPeriod;
extern ZOK::LuaInt g_WaterWindPeriod;
extern ZOK::LuaInt g_TreeWindCoefX;
extern ZOK::LuaInt g_TreeWindCoefY;
extern ZOK::LuaInt g_GrassWindCoefX;
extern ZOK::LuaInt g_GrassWindCoefY;
extern ZOK::LuaInt g_WaterWindCoefX;
extern ZOK::LuaInt g_WaterWindCoefY;
extern ZOK::LuaInt g_WindGameTime;

// Sky, sun, fog and camera

extern ZOK::LuaInt g_DisableSunColor;
extern ZOK::LuaInt g_DisableBackColor;
extern ZOK::LuaInt g_DisableSkyColor;
extern ZOK::LuaInt g_DisableSkySprites;
extern ZOK::LuaInt g_SkyboxZRange;
extern ZOK::LuaInt g_HeightFog;
extern ZOK::LuaInt g_HeightFogThreshold;
extern ZOK::LuaInt g_SunHeightAngle;
extern ZOK::LuaInt g_SunWidthAngle;
extern ZOK::LuaInt g_FogStart;
extern ZOK::LuaInt g_FogEnd;
extern ZOK::LuaFloat g_NearZ;
extern ZOK::LuaInt g_FarZ;
extern ZOK::LuaFloat g_FovAngle;
extern ZOK::LuaInt g_AnimLodPixelError; // screen error of animation LOD, hundredths of a pixel
extern ZOK::LuaInt g_GrannyUseLOD;      // ".gr2" skeletons sampled with level of detail
extern ZOK::LuaInt g_SunColor;
extern ZOK::LuaInt g_SunBackColor;
extern ZOK::LuaInt g_SkyColor;
extern ZOK::LuaInt g_FogColor;
extern ZOK::LuaStr g_Skybox;
extern ZOK::LuaInt g_InvertMouseWheel;       // 1 or -1: the direction the wheel zooms
extern ZOK::LuaFloat g_FlyCameraSpeed;       // free-flying camera, fast move
extern ZOK::LuaFloat g_FlyCameraScrollSpeed; // free-flying camera, move
extern ZOK::LuaFloat g_MaxCameraSpeed;       // orbit camera, fast move
extern ZOK::LuaFloat g_MaxCameraScrollSpeed; // orbit camera, move

// Materials, textures and lights

extern ZOK::LuaInt g_PrecacheTextures;
extern ZOK::LuaInt g_DisableDiffuseMaps;
extern ZOK::LuaInt g_DisableNormalMaps;
extern ZOK::LuaInt g_DisableGlossMaps;
extern ZOK::LuaInt g_DisableAOMaps;
extern ZOK::LuaInt g_DisableSIMaps;
extern ZOK::LuaInt g_DisableRimLight;
extern ZOK::LuaInt g_DisableEyeSpecular;
extern ZOK::LuaInt g_DisableEnvMap;
extern ZOK::LuaInt g_CountPointLights;
extern ZOK::LuaInt g_MaxObjectLights;
extern ZOK::LuaInt g_MipmapLodBias;

// Render path, passes and post-processing

extern ZOK::LuaStr g_ForceMode;
extern ZOK::LuaInt g_EnablePostprocess;
extern ZOK::LuaStr g_Postprocess;
extern ZOK::LuaInt g_ZPass;
extern ZOK::LuaInt g_ZPassRenderOps;
extern ZOK::LuaFloat g_ZPassThreshold;
extern ZOK::LuaFloat g_SceneThreshold;
extern ZOK::LuaInt g_PostprocBeforeScale;

// Instancing

extern ZOK::LuaInt g_MinRopsToInstance;
extern ZOK::LuaInt g_MaxRopVertsToInstance;

// Particles and trails

extern ZOK::LuaInt g_RenderParticles;
extern ZOK::LuaInt g_SimulateParticles;
extern ZOK::LuaInt g_SoftParticles;
extern ZOK::LuaInt g_MaxParticles;
extern ZOK::LuaFloat g_ParticleMinLODDistance;
extern ZOK::LuaFloat g_ParticleMaxLODDistance;
extern ZOK::LuaInt g_ParticlesFPS;
extern ZOK::LuaInt g_PartShutdownTime;
extern ZOK::LuaInt g_MaxTrails;
extern ZOK::LuaInt g_MaxTrailLength;
extern ZOK::LuaInt g_TrailSamplingTime;
extern ZOK::LuaInt g_RenderTrails;
extern ZOK::LuaInt g_ParticlesGameTime;
extern ZOK::LuaInt g_DefaultParticleSimulFps;
extern ZOK::LuaInt g_ParticlesMinPresimTime;
// The rain tilt and intensity in percent (the particle core keeps the
// scaled values as Particles::g_RainOffset and g_RainIntensity).
extern ZOK::LuaInt g_RainOffsetVar;
extern ZOK::LuaInt g_RainIntensityVar;
extern ZOK::LuaFloat g_ParticleBoundsModifier;

// Decals

extern ZOK::LuaInt g_RenderDecals;
extern ZOK::LuaInt g_DecalVBStartSize;
extern ZOK::LuaInt g_DecalVBGrowStep;
extern ZOK::LuaInt g_DecalIBStartSize;
extern ZOK::LuaInt g_DecalIBGrowStep;

// Interface, statistics and debugging

extern ZOK::LuaInt g_RenderBSpheres;
extern ZOK::LuaInt g_RenderOBBs;
extern ZOK::LuaInt g_RenderTerrainCursor;
extern ZOK::LuaInt g_RenderStatistics;
extern ZOK::LuaInt g_StatsInterval;
extern ZOK::LuaInt g_ShowBlockPass;
extern ZOK::LuaInt g_ShowCollisions;
extern ZOK::LuaInt g_ShowCollisionsRange;
extern ZOK::LuaInt g_ShowSelectionCollisions;
extern ZOK::LuaInt g_ShowSpots;
extern ZOK::LuaInt g_ShowDebugInfo;
extern ZOK::LuaInt g_RenderUnfocused;
extern ZOK::LuaInt g_DisableUILayer;
extern ZOK::LuaStr g_ShowRT;
extern ZOK::LuaInt g_ShowRTSize;
extern ZOK::LuaInt g_MaxTimers;
extern ZOK::LuaInt g_RCounters;
extern ZOK::LuaInt g_DetailReport;
extern ZOK::LuaInt g_RenderMT;
extern ZOK::LuaInt g_PauseRQ;
extern ZOK::LuaInt g_CRTextDistance;
extern ZOK::LuaInt g_UIL_NumVertices;
extern ZOK::LuaInt g_UIL_DoGrow;
extern ZOK::LuaInt g_FpsCounter;
extern ZOK::LuaInt g_FpsCounterPos;
extern ZOK::LuaInt g_FpsCounterSpan;
extern ZOK::LuaInt g_MaxFps;
extern ZOK::LuaInt g_uiTextureWidth;
extern ZOK::LuaInt g_uiTextureHeight;
extern ZOK::LuaInt g_uiTextCacheWidth;
extern ZOK::LuaInt g_uiTriggerSave;

// Engine frame, shadow and reflection settings

extern ZOK::LuaInt g_MiniMapSize;
extern ZOK::LuaInt g_LockCamera;
extern ZOK::LuaInt g_SunPulseStrength;
extern ZOK::LuaInt g_SunPulsePeriod;
extern ZOK::LuaInt g_TestPostProcAllocationFailure;
extern ZOK::LuaInt g_PostProcPhases;
extern ZOK::LuaInt g_UpdateLights;
extern ZOK::LuaInt g_ShowFrustum;
extern ZOK::LuaInt g_ShadowUseFrustum;
extern ZOK::LuaInt g_EnableShadowTweak;
extern ZOK::LuaInt g_ReflectionSkipFrames;
extern ZOK::LuaInt g_ReflectionSkipDist;
extern ZOK::LuaInt g_GR_ShowFrameTime;
extern ZOK::LuaInt g_ShadowScanObjects;
extern ZOK::LuaInt g_RenderAttaches;
extern ZOK::LuaInt g_RenderNonAttaches;

void OnRenderPathChanged(ZOK::LuaVar* pVar);
void OnMaxInstanceCapChanged(ZOK::LuaVar* pVar);
void OnInstancingMethodChanged(ZOK::LuaVar* pVar);

} // namespace ZAD
