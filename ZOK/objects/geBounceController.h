// Bounce controllers: a small ballistic simulation the scripts attach to a
// thrown or falling object.
//
// A controller is a point with a velocity. Each step it moves by velocity x
// time step, falls under gravity, loses speed to damping, and stops at the
// first thing its path meets: the terrain's height field or a blockpass
// surface of an object near the path. At a hit it bounces: the step's
// displacement is reflected on the surface normal and the speed, less the
// bounce loss, continues in that direction; the step then reports how much
// of its time it used up to the hit. A controller never moves its object:
// the scripts place the object at the position each step returns.
//
// The scripts see a controller as a userdata of the metatable
// "ZOK.BounceController" holding a pointer to the record. A saved game
// keeps it as a 56-byte string (the record's values, little-endian floats)
// with the object beside it; the record itself keeps the object's handle,
// so a controller that outlives its object answers nil for it.
//
// Every value of a controller may come from a saved string and so may be
// NaN, infinite or huge: the arithmetic is plain IEEE float, every
// conversion to an integer goes through TruncToInt32 (out of range gives
// -2147483648), and no step divides by a zero length.
//
// Threads: the script thread, under the game lock (a step enumerates the
// realm's map).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ZOK/objects/geHandle.h"
#include "ZUB/core/crPoint.h"
#include "extern/lua/lua.hpp"

namespace ZOK {

class GameObject;
class IMap;
class IMapArea;
struct WorldSurface;
class Terrain;

struct BounceController {
    static constexpr size_t kPersistSize = 56;

    float m_fGravity = 0.0f;  // units per second squared, downwards
    float m_fDamping = 0.0f;  // share of the speed lost per second
    float m_fLoss = 0.0f;     // share of the speed lost at a bounce
    float m_fTimeStep = 0.0f; // seconds per step
    uint8_t m_bTouching = 0;  // the last step ended on a surface
    ZUB::Vec3F m_Pos;
    ZUB::Vec3F m_Vel;         // units per second
    ZUB::Vec3F m_Normal;      // of the last surface hit; read while touching
    Handle m_hObject;

    // The 56-byte string: gravity, damping, loss, step (floats), touching
    // (one byte and three zero bytes), position, velocity, normal.
    std::string ToPersistString() const;
    // Takes the values of a 56-byte string; false (nothing changed) for any
    // other length.
    bool FromPersistString(const char* pData, size_t nLength);
};

struct BounceStepResult {
    bool m_bAtRest = false;  // the speed after the step is below 50
    float m_fTimeUsed = 0.0f; // seconds until the hit, or the whole step
};

// A float triangle of a blockpass surface.
struct BounceTriangle {
    ZUB::Vec3F m_Points[3];
};

// One step over the terrain and the blockpass surfaces of the map's objects
// near the path; either may be null (no terrain, no surfaces).
BounceStepResult SimulateBounceStep(BounceController& c, const Terrain* pTerrain, IMap* pMap);
// The blockpass triangles of the objects in the line area of half width
// 1100 from start to end whose three corners lie inside that area.
void CollectBounceSurfaces(IMap* pMap, const ZUB::Point& start, const ZUB::Point& end,
                           std::vector<BounceTriangle>& out);

// The world surfaces of one type (GetObjectSurfacesCached) of an object
// the map area may touch; false, with out unchanged, for a template, an
// object with one of the excluded map-mask bits, one without entity, or one
// whose surfaces box the area misses.
bool GetSurfacesNearArea(GameObject* pObject, const IMapArea& area, int nType, uint32_t nExcluded,
                         std::vector<WorldSurface>& out);

// Where the segment from start to end first goes below the terrain's
// visible heights (regula falsi on the height field); false when it starts
// below or ends above it. The hit's z is the ground there.
bool IntersectSegmentTerrain(const Terrain* pTerrain, const ZUB::Vec3F& start, const ZUB::Vec3F& end,
                             ZUB::Vec3F& hit);
// The terrain's normal at a point from the heights 50 units to either side
// (normalised, z up).
ZUB::Vec3F TerrainNormalAt(const Terrain* pTerrain, const ZUB::Vec3F& p);

// The metatable "ZOK.BounceController" with its methods, and the "game"
// functions UnpersistBounceController, CreateBounceController and
// GetBounceControllerMeta. Returns 0.
int RegisterBounceControllerLua(lua_State* L);

} // namespace ZOK
