// The scripts' collision functions (see luaCollision.cpp).
#pragma once

struct lua_State;

namespace ZOK {

// Registers the global functions Collide, CollidePF, CollideUnits,
// CollideEllipsoid, CollideSphere, CollideSphereAndObject,
// CollideRealPosContainer, CloneRealPosContainer, RealPosContainerToString
// and GetTeleportPoint, and the containers' metatable.
int RegisterCollisionFunctions(lua_State* L);

} // namespace ZOK
