// An object's surfaces in the world: gathered for stamping and picked by a
// segment.
//
// GameObject::GetWorldSurfaces collects the world surfaces of an object and
// of everything attached to it, per surface type, the way stamping needs
// them: only triangles wholly on the terrain, blockpass triangles only
// where they reach the walkable ground (within const.IgnoreHeightHackMin
// and const.IgnoreHeightHackMax of it), terrain values through the current
// surface terrain remap, and pass values (types 10 to 21) offset by the
// attach counter, which numbers the attached objects in visiting order.
//
// IsPointOverObject intersects a segment with one object: its box, then
// (when the state has them) its collision volumes and triangles, or only
// its walk triangles.
//
// Threads: the game thread under the game lock.
#pragma once

#include <cstdint>
#include <vector>

#include "ZOK/objects/geEntityFile.h"
#include "ZUB/core/crBox.h"
#include "ZUB/core/crPoint.h"

namespace ZOK {

class GameObject;

// What GetWorldSurfaces gathers: per surface type the points (three per
// triangle, in order), one value per triangle and the triangle count, and
// the box around the world boxes of the objects visited.
struct ObjectWorldSurfaces {
    std::vector<ZUB::Point> m_Points[kSurfaceTypeCount];
    std::vector<uint8_t> m_Values[kSurfaceTypeCount];
    int m_nCounts[kSurfaceTypeCount] = {};
    ZUB::Box m_Box;

    void Clear();
};

// The types that change passability: gate, blockpass, walk, sail and road.
constexpr uint32_t kAllPassSurfaces = 0x3C20;

// The stamp record: what ApplySurfaces stamped of an object and no lift
// removed yet (geSurfaceStamp.cpp). The object destructor forgets it.
void ForgetStampedSurfaces(const GameObject* pObject);
bool HasStampedSurfaces(const GameObject* pObject);

// Intersects the segment from start to start + vector with the object; out
// receives the nearest hit in world units. With bWalk only the state's walk
// triangles count.
bool IsPointOverObject(GameObject* pObject, const ZUB::Vec3F& start, const ZUB::Vec3F& vector, ZUB::Point& out,
                       bool bWalk);

} // namespace ZOK
