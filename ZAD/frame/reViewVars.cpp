/*
 * Defines the variables the render views read, each tied to its script name and starting value:
 * both distance factors start at 100 percent, and the debug shapes for spheres, boxes and
 * selection collisions start off.
 */
#include "ZAD/frame/reViewVars.h"

namespace ZAD {

ZOK::LuaFloat g_DistanceModifier("zad.DistanceModifier", 100.0f);
ZOK::LuaFloat g_BillboardDistanceModifier("zad.BillboardDistanceModifier", 100.0f);
ZOK::LuaInt g_ObjectCull("zad.ObjectCull", 0);
ZOK::LuaInt g_ZPass("zad.ZPass", 0);
ZOK::LuaInt g_ShadowScanObjects("zad.ShadowScanObjects", 1);
ZOK::LuaInt g_ShadowUseFrustum("zad.ShadowUseFrustum", 1);
ZOK::LuaFloat g_ShadowSpheresMul("zad.ShadowSpheresMul", 2.0f);
ZOK::LuaInt g_ShowSelectionCollisions("zad.ShowSelectionCollisions", 0);
ZOK::LuaInt g_RenderBSpheres("zad.RenderBSpheres", 0);
ZOK::LuaInt g_RenderOBBs("zad.RenderOBBs", 0);

} // namespace ZAD
