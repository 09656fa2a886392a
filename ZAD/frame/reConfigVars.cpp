/*
 * Defines the renderer's settings as script variables, each tied to its script name and a starting
 * value. The three for render path and instancing also hand over a function for changes.
 */
#include "ZAD/frame/reConfigVars.h"

namespace ZAD {

ZOK::LuaInt g_ForceReset("zad.ForceReset", 0);
ZOK::LuaInt g_EvictManagedAtReset("zad.EvictManagedAtReset", 0);
ZOK::LuaInt g_EvictManagedAtCreate("zad.EvictManagedAtCreate", 0);
ZOK::LuaInt g_RenderSingleTriangle("zad.RenderSingleTriangle", 0);
ZOK::LuaInt g_Anisotropy("zad.Anisotropy", 0);
ZOK::LuaInt g_UseCustomDepth("zad.UseCustomDepth", 0);
ZOK::LuaInt g_SceneWidth("zad.SceneWidth", 0);
ZOK::LuaInt g_SceneHeight("zad.SceneHeight", 0);
ZOK::LuaInt g_Antialiasing("zad.Antialiasing", 0);
ZOK::LuaInt g_ResumeFailedRender("zad.ResumeFailedRender", 0);

ZOK::LuaStr g_TextureSet("zad.TextureSet", "");
ZOK::LuaInt g_UseDtm("zad.UseDtm", 0);

ZOK::LuaStr g_RenderPath("zad.RenderPath", "", OnRenderPathChanged);
ZOK::LuaInt g_MaxInstanceCap("zad.MaxInstanceCap", 1, OnMaxInstanceCapChanged);
ZOK::LuaInt g_InstancingMethod("zad.InstancingMethod", 2, OnInstancingMethodChanged);

ZOK::LuaInt g_SaveShaderState("zad.SaveShaderState", 0);
ZOK::LuaInt g_SoftShadows("zad.SoftShadows", 0);
ZOK::LuaInt g_ForceGlossMapsOff("zad.ForceGlossMapsOff", 0);
// Starts at 1, so effects may come from the cache unless the options or a script set it to 0.
ZOK::LuaInt g_UseShaderCache("zad.UseShaderCache", 1);

} // namespace ZAD
