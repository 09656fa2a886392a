// Polygon operations of the navigation mesh: transforming and flattening
// polygons, joining two along a shared edge, merging a list into fewer
// convex polygons, convex hulls, offset outlines, wings along open borders,
// splitting by a plane, convex subtraction by successive half-plane cuts,
// cutting by the sides of a box and the segment where two polygons in
// different planes meet.
//
// Every point they make is entered into the vertex store, so results share
// vertex ids with their neighbours. A derived polygon takes its source's
// kind unless a function says otherwise. Degenerate pieces (fewer than 3
// ids) are dropped silently.
#pragma once

#include <vector>

#include "ZOK/pathfinding/navGeometry.h"

namespace ZOK {

using PolygonList = std::vector<PathPolygon>;

// out's outline := the source's vertices transformed by the matrix; out's
// kind is left as it is.
void TransformPolygon(const PathPolygon& source, VertexStore& store, const NavMatrix& m, PathPolygon& out);
// A surface polygon (kind below 0) is copied whole; a terrain polygon gets
// its vertices at the given height appended to out's outline.
void FlattenPolygonAt(VertexStore& store, const PathPolygon& source, float fHeight, PathPolygon& out);
// Tilts the polygon about the point where the line p0-p1 meets its plane so
// that level ground follows the line's slope; a copy when the line runs
// along the plane.
void TiltPolygonAlongLine(VertexStore& store, const NavVec3& p0, const NavVec3& p1, PathPolygon& polygon,
                          PathPolygon& out);
// The world outline laid onto the polygon's plane, its corners sorted
// counter-clockwise round their centroid.
void WorldOutlineOnPlane(VertexStore& store, PathPolygon& world, PathPolygon& polygon, PathPolygon& out);
// a and b joined across a's edge ea and b's edge eb (the same edge, run in
// opposite directions); vertices left on a straight level run are dropped.
void JoinAlongEdge(const VertexStore& store, const PathPolygon& a, int32_t ea, const PathPolygon& b, int32_t eb,
                   PathPolygon& out);
// Graham scan from the lowest vertex; reorders the source's outline.
void ConvexHull(const VertexStore& store, PathPolygon& source, PathPolygon& out);
// Three vertices per source vertex, r units outward: along the incoming
// edge's normal, away from the corner and along the outgoing edge's normal.
void OffsetOutline(VertexStore& store, PathPolygon& out, const PathPolygon& source, float r);
// Appends to out the offset outline of every polygon of the list.
void OffsetPolygonList(VertexStore& store, const PolygonList& polygons, PolygonList& out, float fDistance);
// Ids are positions in the list, reference points the centroids; polygons
// are neighbours across an edge when both of its ends are vertices of the
// other.
void RebuildListNeighbourhood(const VertexStore& store, PolygonList& polygons);
// Joins neighbours of one kind while the result stays convex and planar, in
// passes until a pass merges nothing (at most 100). The input is left empty.
void MergePolygons(const VertexStore& store, PolygonList& input, PolygonList& output);
// A quad of the given length on every open border edge, tilted 45 degrees
// about the edge, pointing away from its polygon.
void BuildWings(VertexStore& store, PolygonList& polygons, float fLength, PolygonList& out);
// The parts of the polygon below (negative) and on or above (positive) the
// plane, points within 1 of it counting as on it.
void SplitByPlane(PathPolygon& negative, PathPolygon& positive, const PathPolygon& polygon, const NavPlane& plane,
                  VertexStore& store);
// Appends the convex pieces of the subject outside the convex
// counter-clockwise clipper.
void SubtractConvex(PathPolygon& subject, PathPolygon& clipper, VertexStore& store, PolygonList& out);
// SubtractConvex in the plane the two share, laid flat first; a clipper in
// another plane leaves the subject whole.
void SubtractConvexOnPlane(PathPolygon& subject, PathPolygon& clipper, PathPolygon& world, VertexStore& store,
                           PolygonList& out);
// Appends a copy of every polygon whose box overlaps the box in plan.
void CollectOverlapping(const VertexStore& store, PolygonList& polygons, const NavBox& box, PolygonList& out);
// result := source cut by the four sides of the box; with bKeepInsideOnly
// the parts outside are dropped.
void CutByBox(VertexStore& store, PolygonList& result, const NavBox& box, const PolygonList& source,
              bool bKeepInsideOnly);
// The subject cut by the sides of the box grown by 20 when their boxes touch
// or overlap in plan, else the subject whole.
void CutByGrownBox(VertexStore& store, const NavBox& box, PathPolygon& subject, PolygonList& out);
// The vertex ids of the ends of the segment where two polygons in different
// planes meet; true when the ends differ.
bool PolygonIntersectionSegment(VertexStore& store, PathPolygon& a, PathPolygon& b, int32_t& nEnd1, int32_t& nEnd2);

} // namespace ZOK
