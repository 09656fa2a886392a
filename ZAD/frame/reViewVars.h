// Configuration variables the render views read (scripts read and assign
// them by name; the views read the values directly).
#pragma once

#include "ZOK/lua/luaVars.h"

namespace ZAD {

extern ZOK::LuaFloat g_DistanceModifier;          // "zad.DistanceModifier": view-distance factor, percent
extern ZOK::LuaFloat g_BillboardDistanceModifier; // "zad.BillboardDistanceModifier": the same for billboards
extern ZOK::LuaInt g_ObjectCull;                  // "zad.ObjectCull": objects outside the frustum are not drawn
extern ZOK::LuaInt g_ZPass;                       // "zad.ZPass": opaque objects also go to the pre-pass
extern ZOK::LuaInt g_ShadowScanObjects;           // "zad.ShadowScanObjects"
extern ZOK::LuaInt g_ShadowUseFrustum;            // "zad.ShadowUseFrustum"
extern ZOK::LuaFloat g_ShadowSpheresMul;          // "zad.ShadowSpheresMul"
extern ZOK::LuaInt g_ShowSelectionCollisions;     // "zad.ShowSelectionCollisions"
extern ZOK::LuaInt g_RenderBSpheres;              // "zad.RenderBSpheres"
extern ZOK::LuaInt g_RenderOBBs;                  // "zad.RenderOBBs"

} // namespace ZAD
