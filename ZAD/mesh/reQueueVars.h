// The render queue's configuration variables (scripts read and assign
// them by name; the queue reads the values directly).
#pragma once

#include "ZOK/lua/luaVars.h"

namespace ZAD {

extern ZOK::LuaInt g_MinRopsToInstance;     // "zad.MinRopsToInstance": shortest run drawn instanced
extern ZOK::LuaInt g_MaxRopVertsToInstance; // "zad.MaxRopVertsToInstance": largest instanced vertex count
extern ZOK::LuaInt g_ZPassRenderOps;        // "zad.ZPassRenderOps": operations kept for the depth pre-pass
extern ZOK::LuaFloat g_ZPassThreshold;      // "zad.ZPassThreshold": smallest screen size of the pre-pass
extern ZOK::LuaFloat g_SceneThreshold;      // "zad.SceneThreshold": smallest screen size of the scene pass
extern ZOK::LuaFloat g_ReflectionThreshold; // "zad.ReflectionThreshold": smallest screen size reflected

} // namespace ZAD
