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

void OnRenderPathChanged(ZOK::LuaVar* pVar);
void OnMaxInstanceCapChanged(ZOK::LuaVar* pVar);
void OnInstancingMethodChanged(ZOK::LuaVar* pVar);

} // namespace ZAD
