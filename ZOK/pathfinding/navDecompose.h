// Convex decomposition of navigation outlines.
//
// Mesh polygons must be convex: the point location, the corridor search and
// the funnel of the geometric pathfinder rely on it. DecomposeConvex cuts a
// simple counter-clockwise outline into convex pieces in three steps:
// TriangulationInit loads the outline into a circular work list,
// TriangulateByEars clips ears and records every diagonal it cuts, and
// MergeTriangles drops the diagonals that join two corners that would stay
// convex without them and emits the pieces between the remaining ones.
//
// The ear test is the classic one: the candidate diagonal starts inside the
// polygon's angle at both ends (InCone) and meets no edge of the remaining
// outline (IsDiagonalFree), with the plan tolerances of navGeometry in place
// of exact predicates. Edges that share a vertex id with the diagonal are
// not tested, so a keyhole outline whose bridge vertices appear twice
// decomposes. When no ear can be found the triangulation stops and the merge
// emits pieces from the diagonals found so far; the last piece may then be
// non-convex. The work tables grow with the outline.
#pragma once

#include <vector>

#include "ZOK/pathfinding/navPolygon.h"

namespace ZOK {

// One decomposition's work tables; reused between calls to save allocations.
struct TriangulationWork {
    struct Vertex {
        float x = 0.0f;
        float y = 0.0f;
        int32_t nId = 0;
    };
    struct Node {
        int32_t nIndex = 0; // outline position
        int32_t nPrev = 0;  // work-list links (node indices)
        int32_t nNext = 0;
        bool bEar = false;
    };
    struct Diagonal {
        bool bInUse = false;
        int32_t nA = 0;
        bool bANotReflex = false;
        int32_t nB = 0;
        bool bBNotReflex = false;
    };
    std::vector<Vertex> m_Vertices;
    std::vector<Node> m_Nodes;
    std::vector<Diagonal> m_Diagonals;
    int32_t m_nFirst = 0;     // the first node of the work list
    int32_t m_nRemaining = 0; // nodes still in the work list
};

// Appends the convex pieces of the outline to the list. Outlines of fewer
// than 3 vertices give nothing.
void DecomposeConvex(const VertexStore& store, const PathPolygon& outline, std::vector<PathPolygon>& out,
                     TriangulationWork& work);
void DecomposeConvex(const VertexStore& store, const PathPolygon& outline, std::vector<PathPolygon>& out);

// The steps, in the order DecomposeConvex runs them.
void TriangulationInit(const VertexStore& store, const PathPolygon& outline, TriangulationWork& work);
void TriangulateByEars(TriangulationWork& work);
void MergeTriangles(const PathPolygon& outline, TriangulationWork& work, std::vector<PathPolygon>& out);

// The segment from node a towards node b starts inside the polygon's angle
// at a.
bool InCone(const TriangulationWork& work, int32_t a, int32_t b);
// The segment from node a to node b meets no edge of the work list that does
// not share a vertex id with it.
bool IsDiagonalFree(const TriangulationWork& work, int32_t a, int32_t b);
// Recomputes every node's ear mark.
void UpdateEarMarks(TriangulationWork& work);

} // namespace ZOK
