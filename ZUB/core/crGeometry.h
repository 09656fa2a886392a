// Geometry helpers over points: single-precision 3-D helpers for surfaces
// and picking, and the integer 2-D geometry of lines, segments, circles and
// convex polygons used by building placement, picking and the editor.
//
// Every function is pure. The integer functions look at x and y only unless
// they say otherwise. Functions that produce a polygon empty the caller's
// vector first and append to it.
#pragma once

#include <cstdint>
#include <vector>

#include "ZUB/core/crPoint.h"

namespace ZUB {

// A point on the plane and the plane's unit normal.
struct Plane {
    Vec3F point;
    Vec3F normal;
};

float DotF(const Vec3F& a, const Vec3F& b);
Vec3F CrossF(const Vec3F& a, const Vec3F& b);
float PlaneConstant(const Plane& plane);
Vec3F ProjectPointOnPlane(const Plane& plane, const Vec3F& q);
// The foot of p on the line a-b (t not clamped to the segment).
Vec3F ClosestPointOnLine3D(const Vec3F& a, const Vec3F& b, const Vec3F& p, float& t);
bool IntersectSegmentPlane(const Plane& plane, const Vec3F& s, const Vec3F& e, float& t, Vec3F& out);
// The plane through a with normal (c - a) x (b - a), normalised.
Plane PlaneFromTriangle(const Vec3F& a, const Vec3F& b, const Vec3F& c);
// q in the triangle's plane, inside or on an edge.
bool PointInTriangle3D(const Vec3F& q, const Vec3F& a, const Vec3F& b, const Vec3F& c);
bool IntersectSegmentTriangle3D(const Vec3F& a, const Vec3F& b, const Vec3F& c, const Vec3F& s, const Vec3F& e,
                                Vec3F& out);
float DistSqPointTriangle3D(const Vec3F& q, const Vec3F& a, const Vec3F& b, const Vec3F& c);
float Sin(float x);
float Cos(float x);
float Floor(float x);

// a.y b.x - a.x b.y, wrapping in 32 bits.
int32_t Cross2D(const Point& a, const Point& b);
int32_t RoundAwayFromZero(double x);
// Intersection of the lines p1-p2 and p3-p4 (out's z not written); false
// when they are parallel.
bool IntersectLineWithLine2D(const Point& p1, const Point& p2, const Point& p3, const Point& p4, Point& out);
// The line a-b cut with the segment c-d; t is the parameter along a-b (not
// limited to [0, 1]).
bool IntersectLineWithSegment2D(const Point& a, const Point& b, const Point& c, const Point& d, float& t);
// The two crossings of the line p1-p2 with a circle; false when it misses
// or only touches.
bool IntersectLineWithCircle2D(const Point& p1, const Point& p2, const Point& center, int32_t r, Point& out1,
                               Point& out2);
// The foot of p on the line a-b, without height (a itself when a = b).
Point ProjectPointOnLine2D(const Point& a, const Point& b, const Point& p);
// The closest points of the 3-D lines p1-p2 and p3-p4 and their parameters.
bool ClosestPointsOfLines(const Point& p1, const Point& p2, const Point& p3, const Point& p4, Point& out1,
                          Point& out2, double& s, double& t);
// Segments p-q and r-s cross (an end of r-s touching p-q does not count;
// p or q on r-s does).
bool SegmentsIntersect2D(const Point& p, const Point& q, const Point& r, const Point& s);
bool SegmentIntersectsPolygon2D(const Point* pPolygon, int nCount, const Point& p, const Point& q);
Point Centroid(const Point* pPoints, int nCount);
// Inside test for a convex polygon of either winding.
bool PointInConvexPolygon2D(int nCount, const Point* pPoints, const Point& p);
bool ConvexPolygonsIntersect2D(const Point* pA, int nA, const Point* pB, int nB);
// Gift-wrapping hull starting at the lowest point, clockwise with y up;
// collinear points on an edge are left out.
void ConvexHull2D(const Point* pPoints, int nCount, std::vector<Point>& out);
// The part of the polygon on the right of the line a->b (with y up).
void ClipConvexPolygonByLine2D(const Point& a, const Point& b, const Point* pPolygon, int nCount,
                               std::vector<Point>& out);
// The convex polygon grown by d; its inside must lie to the right of every
// edge (clockwise with y up), else the result is empty.
void InflatePolygon2D(const Point* pPoints, int nCount, int32_t d, std::vector<Point>& out);

} // namespace ZUB
