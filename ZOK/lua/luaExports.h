// Geometry functions of the scripts over point and box values: 3-D tests of
// boxes, spheres, rays and segments, the Catmull-Rom and Hermite splines,
// 2-D intersections of lines, rays, segments and circles, closest points and
// the crossing of a segment with an upright cylinder.
//
// The 3-D tests and splines work in single precision on world coordinates
// times 0.01 and give points back as trunc(v·100 + 0.1); the 2-D functions
// work on x and y in integers and return points without height. Every
// function reads its arguments with GetArgs and reports a bad call,
// returning false, nothing or 0 (no Lua error).
#pragma once

#include "extern/lua/lua.hpp"

namespace ZOK {

// The 3-D tests and the splines, as globals (the engine's general functions).
void RegisterGeometryLua(lua_State* L);
// The 2-D intersections, closest points and the cylinder test, as globals
// (the engine's script exports).
void RegisterLuaExports(lua_State* L);

} // namespace ZOK
