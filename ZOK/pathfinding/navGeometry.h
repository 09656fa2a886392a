// Geometric primitives of the navigation mesh: orientation and proximity
// predicates with fixed tolerances, segment, line and plane intersections,
// polygon measures, angle orderings and the transforms that unfold one
// polygon onto the plane of another.
//
// Everything works in floats. "Plan" means x and y only; orient(p, q, r) is
// the plan cross product (q - p) x (r - p), positive when p, q, r turn
// counter-clockwise (x to the right, y up). Strictly left or right uses a
// dead band of 0.0001; proximity and plane tests use the tolerances named at
// each function. Those tolerances decide which vertices merge and which
// edges count as crossing, so they are part of the results, not tuning.
//
// Matrices are 4 x 4 floats applied to row vectors (p' = p x M, the
// translation in the fourth row). Degenerate input (a zero-length edge, an
// empty or collinear outline) never divides by zero: it falls into the
// tolerance bands or gets a defined fallback noted at the function.
#pragma once

#include <cstdint>
#include <vector>

#include "ZOK/pathfinding/navPolygon.h"

namespace ZOK {

constexpr float kNavEpsilon = 0.0001f;

// A 4 x 4 matrix for row vectors.
struct NavMatrix {
    float m[4][4] = {};

    static NavMatrix Identity();
    static NavMatrix Translation(float x, float y, float z);
    // Rotation by fAngle radians about the axis through the origin,
    // counter-clockwise when the axis points at the viewer.
    static NavMatrix RotationAxis(const NavVec3& axis, float fAngle);
};

// a x b: first a's transform, then b's.
NavMatrix Multiply(const NavMatrix& a, const NavMatrix& b);
// False (and the output untouched) when the matrix is singular.
bool Inverse(const NavMatrix& m, NavMatrix& out);

// A line: a point and a direction.
struct NavLine {
    NavVec3 m_Point;
    NavVec3 m_Direction;
};

// Cyclic indices and outlines.
inline int32_t PrevIndex(int32_t i, int32_t n) { return (i + n - 1) % n; }
inline int32_t NextIndex(int32_t i, int32_t n) { return (i + 1) % n; }
// Position of the vertex with the smallest y, ties to the smaller x.
int32_t LowestVertex(const VertexStore& store, const PathPolygon& polygon);
// Position of the vertex with the smallest x.
int32_t LeftmostVertex(const VertexStore& store, const PathPolygon& polygon);
// Positions i < j of the two vertices farthest apart (3-D); the outputs stay
// untouched when no pair is farther apart than 0.
void FarthestVertexPair(const VertexStore& store, const std::vector<int32_t>& ids, int32_t& i, int32_t& j);
// Drops every id equal to its cyclic predecessor; keeps the first id when
// nothing would stay.
void RemoveRepeatedIds(std::vector<int32_t>& ids);
// Drops vertices that lie on the level segment between their neighbours.
void RemoveRedundantVertices(const VertexStore& store, std::vector<int32_t>& ids);
bool BoxesOverlap2D(const NavBox& a, const NavBox& b);

// Orientation.
float Orient2D(const NavVec3& p, const NavVec3& q, const NavVec3& r);
int OrientSign(const NavVec3& p, const NavVec3& q, const NavVec3& r);
bool IsStrictlyLeft(const NavVec3& p, const NavVec3& q, const NavVec3& r);
bool IsNotRight(const NavVec3& p, const NavVec3& q, const NavVec3& r);
// Where p lies against the wedge from apex a through b and c: -1, 0, 1 or 2
// (used by the funnel of the geometric pathfinder).
int ClassifyAgainstWedge(const NavVec3& a, const NavVec3& b, const NavVec3& c, const NavVec3& p);

// Proximity.
// The plan distance of p from the line a-b is below 2t.
bool PointNearLine(const NavVec3& a, const NavVec3& p, const NavVec3& b, float t);
// p lies between a and b on the dominant plan axis of a-b, bounds widened by t.
bool IsBetweenOnAxis(const NavVec3& a, const NavVec3& p, const NavVec3& b, float t);
bool PointOnSegment(const NavVec3& p, const NavVec3& a, const NavVec3& b, float t);
bool PointOnSegment3D(const NavVec3& a, const NavVec3& p, const NavVec3& b);

// Intersections.
bool LineIntersection2D(const NavVec3& p1, const NavVec3& p2, const NavVec3& p3, const NavVec3& p4, NavVec3& out);
bool SegmentsIntersect2D(const NavVec3& p0, const NavVec3& p1, const NavVec3& q0, const NavVec3& q1, NavVec3& out);
// Proper crossing of the subject edge b->a and the clipper edge d->c, at
// least 3 units from every end and within 3 units in height; t and s are the
// positions on b->a and d->c (written once both lines are known to cross).
bool SegmentsCrossWithMargin(const NavVec3& b, const NavVec3& a, const NavVec3& d, const NavVec3& c, float& t,
                             float& s);
bool SegmentsCrossProperly(const NavVec3& p0, const NavVec3& p1, const NavVec3& q0, const NavVec3& q1);
bool SegmentsMeet(const NavVec3& p0, const NavVec3& p1, const NavVec3& q0, const NavVec3& q1);

// Polygon measures.
float PolygonSignedArea2(const VertexStore& store, const PathPolygon& polygon);
bool IsCounterClockwise(const VertexStore& store, const PathPolygon& polygon);
float PolygonArea(const VertexStore& store, const PathPolygon& polygon);
NavVec3 PolygonCentroid(const VertexStore& store, const PathPolygon& polygon);
// Newell's plane; also stores the centroid as the polygon's reference point.
// A degenerate outline gets the upward normal.
void ComputePolygonPlane(const VertexStore& store, PathPolygon& polygon, NavPlane& plane);
bool IsPlanar(const VertexStore& store, PathPolygon& polygon);
bool IsConvex(const VertexStore& store, const std::vector<int32_t>& ids);
inline bool IsConvex(const VertexStore& store, const PathPolygon& polygon) { return IsConvex(store, polygon.m_Outline); }
// The point lies in the counter-clockwise convex polygon: the edge w0-w1
// counts as outside, the closing edge w(n-1)-w0 as inside.
bool PointInConvexPolygon(const VertexStore& store, const PathPolygon& polygon, const NavVec3& p);
bool PolygonsCoplanar(const VertexStore& store, PathPolygon& a, PathPolygon& b);

// Planes.
float PlaneDistance(const NavPlane& plane, const NavVec3& p);
bool PointOnPlane(const NavPlane& plane, const NavVec3& p);
int ClassifyPointPlane(const NavPlane& plane, const NavVec3& p);
bool LinePlaneIntersection(const NavVec3& p0, const NavVec3& p1, const NavPlane& plane, NavVec3& point, float& t);
// Where the segment p0-p1 meets the plane (the point is written whenever it
// exists); the result says whether that point counts as a new crossing,
// deciding by the vertex ids it enters into the store.
bool SegmentPlaneCrossing(VertexStore& store, const NavVec3& p0, const NavVec3& p1, const NavPlane& plane,
                          NavVec3& point);
// The common line of two planes; the direction (nb x na) is written even when
// the planes are parallel.
bool PlanesIntersection(const NavPlane& a, const NavPlane& b, NavLine& line);

// Angles and orderings.
float ClampedAcos(float c);
inline float AngleBetweenUnitVectors(const NavVec3& u, const NavVec3& v) { return ClampedAcos(Dot(u, v)); }
inline float AngleBetweenPlanes(const NavPlane& a, const NavPlane& b) { return ClampedAcos(Dot(a.m_Normal, b.m_Normal)); }
float AngleBetweenPolygons(const VertexStore& store, PathPolygon& a, PathPolygon& b);
bool CompareAngleAroundPoint(const VertexStore& store, int32_t a, int32_t b, const NavVec3& centre);
bool CompareAngleFromDirection(const VertexStore& store, int32_t a, int32_t b, const NavVec3& origin,
                               const NavVec3& direction);

// Transforms.
NavVec3 TransformPoint(const NavVec3& p, const NavMatrix& m);
// The matrix that lays b onto a's plane about the planes' common line.
void UnfoldTransform(const VertexStore& store, PathPolygon& a, PathPolygon& b, NavMatrix& out);

} // namespace ZOK
