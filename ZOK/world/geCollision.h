// Collision of moving bodies with the world, for the scripts that move
// units themselves.
//
// Two collectors walk the object map (both need efCollision):
// - EnumCollectObstacles turns the "collision" surfaces of the objects in an
//   area into flat obstacle triangles and, for objects of a circle class
//   (a class or its subclasses, optionally passed through a script filter),
//   unit circles. A surface triangle blocks only where it lies in the band
//   from 5 below to 200 above the ground under it: it is halved along its
//   longest side while that is longer than 150 (at most six times), and
//   each piece that leaves the band is clipped to it and added as a fan.
//   Triangles wholly above (bridge decks) or below the band do not block.
// - EnumCollectCollisionNorm sums the unit normals of the collision spheres
//   and collision triangles that an ellipsoid (radii a, a, b) touches;
//   heights are scaled by a / b so the ellipsoid is tested as a sphere.
//
// Obstacle geometry is kept in tenths of a world unit (world x 10), as
// floats. A move sweeps a circle along a segment against the triangles'
// corners and edges and the unit circles (the contact tests below), ends at
// the nearest contact and reports its direction, so a caller can slide.
// Terrain adds obstacles too: grid triangles that are steep or under more
// than 60 units of water.
//
// Threads: the game thread, under the game lock (the map, the objects and
// the filter's script calls all belong to it).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "ZOK/world/geMap.h"
#include "ZUB/core/crPoint.h"
#include "ZUB/core/crString.h"

namespace ZOK {

class GameObject;
class IMapArea;
class Terrain;

struct Vec2 {
    float x = 0.0f;
    float y = 0.0f;
};

// Obstacles of one move, in tenths of a world unit.
struct ObstacleTriangle {
    Vec2 m_Points[3];
    GameObject* m_pObject = nullptr; // none for terrain
};
struct UnitCircle {
    Vec2 m_Center;
    float m_fRadius = 0.0f;
    GameObject* m_pObject = nullptr;
};
struct ObstacleSet {
    std::vector<ObstacleTriangle> m_Triangles;
    std::vector<UnitCircle> m_Circles;
};

// Height band of blocking surfaces, relative to the ground under them.
constexpr int kObstacleBandLow = -5;
constexpr int kObstacleBandHigh = 200;

// Adds the parts of a world triangle that lie in the band over the visible
// ground, times 10, owned by the object.
void SliceObstacleTriangle(const Terrain* pTerrain, const ZUB::Point (&tri)[3], GameObject* pOwner,
                           std::vector<ObstacleTriangle>& out);

// Decides whether a circle-class object becomes a unit circle; empty: all
// do.
using CircleFilter = std::function<bool(GameObject*)>;

class EnumCollectObstacles final : public IMapEnum {
public:
    // circleClass empty: no unit circles. Further kinds are surface types
    // whose triangles count only when the start lies farther than
    // const.BridgeHeightTreshold from their plane while the ground under it
    // lies below the plane.
    EnumCollectObstacles(const ZUB::Point& start, const IMapArea* pArea, ObstacleSet& out,
                         ZUB::InternedStr circleClass, CircleFilter filter = {},
                         std::vector<int> furtherKinds = {});
    uint32_t GetRequiredMask() override;
    uint32_t GetAnyMask() override;
    int OnObject(GameObject* pObject) override;

private:
    void AddFurtherKind(GameObject* pObject, int nType);

    ZUB::Point m_Start;
    const IMapArea* m_pArea;
    ObstacleSet& m_Out;
    ZUB::InternedStr m_CircleClass;
    CircleFilter m_Filter;
    std::vector<int> m_FurtherKinds;
    const Terrain* m_pTerrain;
};

class EnumCollectCollisionNorm final : public IMapEnum {
public:
    EnumCollectCollisionNorm(const ZUB::Point& center, const ZUB::Point& direction, int32_t nRadiusA,
                             int32_t nRadiusB, bool bReverse);
    uint32_t GetRequiredMask() override;
    uint32_t GetAnyMask() override;
    int OnObject(GameObject* pObject) override;

    // The raw sum of the unit normals found and their count.
    const ZUB::Vec3F& GetSum() const { return m_Sum; }
    int GetCount() const { return m_nCount; }
    // The sum flattened (z = 0), normalised and scaled by 4096; false when
    // nothing was touched or the flattened sum is zero.
    bool GetResult(ZUB::Point& out) const;

private:
    bool SphereTouches(const ZUB::Vec3F& s, float fRadius) const;

    ZUB::Vec3F m_Center;
    ZUB::Vec3F m_Direction;
    float m_fA;
    float m_fB;
    float m_fK;
    bool m_bReverse;
    ZUB::Vec3F m_ScaledCenter;
    ZUB::Vec3F m_Sum;
    int m_nCount = 0;
};

// ----- Plane geometry (floats, 2-D) -----------------------------------------

// The crossing of two lines and the parameter along each (0 at the first
// point, 1 at the second); false for parallel lines.
bool IntersectLines2D(const Vec2& a0, const Vec2& a1, const Vec2& b0, const Vec2& b1, Vec2& out, float& ta, float& tb);
// The two points where the line crosses the circle; false when it misses or
// only touches it.
bool CircleLineIntersections(const Vec2& center, float fRadius, const Vec2& p0, const Vec2& p1, Vec2& q0, Vec2& q1);
float DistPointSegment(const Vec2& p, const Vec2& a, const Vec2& b);
// Inside or on the triangle; a triangle with two equal corners holds
// nothing.
bool PointInTriangle(const ObstacleTriangle& tri, const Vec2& p);
// No triangle holds the point or comes nearer than the radius.
bool IsCircleFree(const Vec2& p, float fRadius, const std::vector<ObstacleTriangle>& triangles);

// Contact tests of a circle of radius r moving from s to t; on contact t is
// moved back to where the circle stops and dir is the contact direction.
bool ContactCorner(const Vec2& s, float r, Vec2& t, const Vec2& corner, Vec2& dir);
bool ContactEdge(const Vec2& s, float r, Vec2& t, const Vec2& a, const Vec2& b, Vec2& dir);
bool ContactCircle(const Vec2& s, float r, Vec2& t, const Vec2& center, float r2, Vec2& dir);

// Each circle that overlaps the circle at the point shrinks until it just
// does not touch it (never below 0).
void ShrinkOverlappingCircles(std::vector<UnitCircle>& circles, const Vec2& p, float fRadius);

struct SweepContact {
    bool m_bHit = false;
    bool m_bTriangle = false;
    GameObject* m_pObject = nullptr;
    Vec2 m_Direction;
};
// Sweeps the circle from s toward t (shortened in place) against the
// triangles, then the circles, whose boxes meet the move's box.
SweepContact SweepCircle(const Vec2& s, float r, Vec2& t, const ObstacleSet& obstacles);
SweepContact SweepCircleAgainstCircles(const Vec2& s, float r, Vec2& t, const std::vector<UnitCircle>& circles);

// Adds the terrain's steep and deeply flooded grid triangles near the
// segment (width = half thickness), in tenths.
void AddTerrainObstacles(const Terrain* pTerrain, const ZUB::Point& start, const ZUB::Point& end, int32_t nWidth,
                         std::vector<ObstacleTriangle>& out);
// A grid triangle (the square's diagonal and its own corner) blocks as a
// slope: one of its two square sides rises more than 200, or the diagonal
// more than 282.8.
bool IsSteepTriangle(int32_t hDiagonal0, int32_t hDiagonal1, int32_t hCorner);

// The first point, from the destination back toward the position in steps
// of 500, that lies on the terrain and is free for the radius; the last
// one tried when none is.
Vec2 FindFreePointOnLine(const Vec2& position, const Vec2& destination, float fRadius,
                         const std::vector<ObstacleTriangle>& triangles, int32_t nWorldWidth, int32_t nWorldHeight);

} // namespace ZOK
