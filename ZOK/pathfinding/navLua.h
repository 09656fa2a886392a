// The scripts' side of the navigation mesh: ten functions that generate,
// restore and extend the mesh of the current realm, locate a point in it
// and report the one unit class the mesh is built for.
//
// They form one registration table. The program does not install it: the
// mesh is not part of what the shipped scripts use; a host that wants the
// functions adds the table where it likes (tests install it as globals).
#pragma once

#include "extern/lua/lua.hpp"

namespace ZOK {

// Null-terminated, in this order: GenerateRealmMeshes, RestoreRealmBaseMeshes,
// ApplyAllObjects, TryWings, RebuildGlobalNeighbourhoodInformation,
// GetContainingPolygon, IsPFGeometric, GetNumPFClasses, GetPFClassRadius,
// GetPFClassHeight.
extern const luaL_Reg g_NavMeshLuaFunctions[];

} // namespace ZOK
