/*
 * Defines the render queue's six tuning variables, binding each one to its script name and giving
 * it a starting value.
 */
#include "ZAD/mesh/reQueueVars.h"

namespace ZAD {

ZOK::LuaInt g_MinRopsToInstance("zad.MinRopsToInstance", 3);
ZOK::LuaInt g_MaxRopVertsToInstance("zad.MaxRopVertsToInstance", 1024);
ZOK::LuaInt g_ZPassRenderOps("zad.ZPassRenderOps", 0);
ZOK::LuaFloat g_ZPassThreshold("zad.ZPassThreshold", 0.5f);
ZOK::LuaFloat g_SceneThreshold("zad.SceneThreshold", 0.0f);
ZOK::LuaFloat g_ReflectionThreshold("zad.ReflectionThreshold", 0.0f);

} // namespace ZAD
