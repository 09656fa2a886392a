// Point and box values of the scripts.
//
// A script point is a full userdata holding one ZUB::Point (12 bytes), a
// script box one ZUB::Box (24 bytes). Each type has one metatable, kept in
// the registry under kLuaPointMetatableKey / kLuaBoxMetatableKey, that is
// also its method table ("__index" is the metatable itself): p:x() calls a
// method, p.x is the function. Type identity is metatable identity.
//
// Values are immutable to the scripts: every operation makes a new userdata,
// except RotateAxis and RotateXYZ, which also overwrite their first argument,
// and LimitLen, which may hand back its first argument. All numbers are
// 32-bit integers and arithmetic wraps.
//
// Two argument styles: the methods, metamethods and most global functions
// raise Lua argument errors ("'point' expected"); the others read through
// GetArgs and report a bad call on the console (LuaReportError), returning
// a fallback without raising.
#pragma once

#include <cstdint>

#include "ZUB/core/crBox.h"
#include "ZUB/core/crPoint.h"
#include "extern/lua/lua.hpp"

namespace ZOK {

// A new point (box) userdata on the top of the stack with its metatable
// set; the caller fills the returned payload.
ZUB::Point* PushNewPoint(lua_State* L);
ZUB::Box* PushNewBox(lua_State* L);
// The same, filled; return 1 from the binding.
int PushPoint(lua_State* L, const ZUB::Point& p);
int PushBox(lua_State* L, const ZUB::Box& b);

// Creates the metatable, its methods and the global functions of the type;
// the point registration also sets const.InvalidZ. Points first.
void RegisterPointLua(lua_State* L);
void RegisterBoxLua(lua_State* L);

// The height under a point without height for the point method IncZ: the
// larger of terrain and water height of the current realm. Installed by the
// world while a realm is loaded; false when there is none.
using SurfaceHeightFn = bool (*)(const ZUB::Point& p, int32_t& nHeight);
void SetSurfaceHeightFn(SurfaceHeightFn pfn);

// A float in world units times 0.01 back to world units: trunc(v·100 + 0.1)
// in single precision. Out of range gives -2147483648, as the processor's
// truncating conversion does.
int32_t ScaledToWorld(float v);
// Truncation of a float to 32 bits with the same out-of-range rule.
int32_t TruncToInt32(double v);

} // namespace ZOK
