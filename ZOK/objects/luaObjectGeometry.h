// The small geometric steps of the object methods that place, turn and
// measure objects for the scripts (luaObjectPosition.cpp,
// luaObjectMotion.cpp, luaObjectPlacement.cpp). The transforms themselves
// belong to the object (geObjectMotion.cpp); these only turn script
// arguments into what its setters take, and its state into what the
// scripts read.
#pragma once

#include <cstdint>

#include "ZUB/core/crPoint.h"
#include "extern/lua/lua.hpp"

namespace ZOK {

class Realm;

// Whole degrees to arc minutes, wrapping like the 32-bit integers the
// scripts pass (a script may give any number).
inline int32_t DegreesToArcMinutes(int32_t nDegrees)
{
    return static_cast<int32_t>(static_cast<uint32_t>(nDegrees) * 60u);
}

// The heading from one point to another in whole degrees 0..360, rounded:
// the arc tangent in arc minutes (0 for equal x and y), made positive,
// plus 30, divided by 60.
int32_t HeadingDegreesTo(const ZUB::Point& from, const ZUB::Point& to);
// The turn from the own heading to the heading, both in whole degrees,
// folded into -179..180.
int32_t TurnDegrees(int32_t nHeading, int32_t nOwn);
// An orientation (axis, 4096 = 1.0, and angle in arc minutes) split into
// the up direction and the heading in whole degrees 0..360.
void SplitOrientation(const ZUB::Point& axis, int32_t nAngle, ZUB::Point& up, int32_t& nHeading);
// The orientation whose up direction is dir (any length) and whose heading
// about it is nDegrees: the axis and the angle in arc minutes, already cut
// to whole degrees.
void OrientationFromDirection(const ZUB::Point& dir, int32_t nDegrees, ZUB::Point& axis, int32_t& nAngle);
// GetDist and its kin: arguments (object, object) give the distance of the
// two positions less both radii (never below 0), (object, point) the
// distance to the point; 3-D where both have a height unless b2D. Stored
// positions, or with bVisual those at the first object's clock. A bad call
// is reported and answered 0.
int PushObjectDistance(lua_State* L, bool b2D, bool bVisual);
// The first free place on rings around the centre where a building of the
// radius fits: inside the terrain, passable on land and with no visible
// building within the radius; z is the ground height there. (0, 0, no
// height) when the radius is not positive, there is no realm or terrain,
// or no sample is free.
ZUB::Point FindBuildingPlace(Realm* pRealm, const ZUB::Point& center, int32_t nRadius);

} // namespace ZOK
