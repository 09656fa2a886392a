// Polygon subtraction for cutting obstacles out of the navigation mesh.
//
// SubtractPolygon appends the convex pieces covering the part of a subject
// polygon outside a clipper. A relation test picks one of four cases: apart
// (the subject stays whole), covered (nothing stays), clipper strictly
// inside (a keyhole outline runs round the subject, over a bridge between
// the two leftmost vertices, backwards round the clipper and back over the
// bridge, and is decomposed into convex pieces) and contact, the general
// case: a boundary walk of the Weiler-Atherton / Greiner-Hormann family.
//
// The general case builds one entry list per polygon, inserts the proper
// crossings of their edges (at least 3 units from every end point and within
// 3 units in height) into both, marks vertices that lie on the other
// polygon's boundary (with a tolerance that widens where the outline runs
// straight on), classifies every shared point by whether the boundary enters
// or leaves the other polygon on either side of it, pairs consecutive points
// of the same kind, and walks: along the subject outside the clipper,
// across to the clipper at each shared point and back along the clipper
// inside the subject. Each closed walk is made counter-clockwise and cut
// into convex pieces. Every new point goes through the vertex store, so
// pieces share corner ids with their neighbours.
//
// The walk is bounded by the entry counts, so degenerate input ends it
// rather than looping; outlines that cannot form a polygon (fewer than 3
// ids, or a path that goes out and comes back the same way) are dropped.
#pragma once

#include <vector>

#include "ZOK/pathfinding/navPolygon.h"

namespace ZOK {

enum ClipFlag : int32_t { kClipUndef = 0, kClipExit = 1, kClipEnter = 2, kClipExitEnter = 3, kClipEnterExit = 4 };

// How a clip entry arose.
enum ClipEntryKind : int32_t {
    kClipOutline = 0,          // an outline vertex
    kClipCrossing = 1,         // a proper crossing of two edges (in both lists)
    kClipSubjectOnVertex = 2,  // a subject vertex on a clipper vertex
    kClipSubjectOnEdge = 3,    // a subject vertex on a clipper edge
    kClipClipperOnVertex = 4,  // a clipper vertex on a subject vertex
    kClipClipperOnEdge = 5,    // a clipper vertex on a subject edge
};

struct ClipEntry {
    int32_t m_nId = 0;
    bool m_bIntersection = false;
    float m_fPosition = 0.0f; // fraction along the entry's edge
    int32_t m_nFlag = kClipUndef;
    int32_t m_nPartner = -1; // the entry of the same point in the other list
    int32_t m_nLink = -1;    // the paired entry of the same flag in this list
    bool m_bLinkFirst = false;
    int32_t m_nEdge = 0; // the outline vertex that starts the entry's edge
    int32_t m_nKind = kClipOutline;
};

using ClipList = std::vector<ClipEntry>;

enum PolygonRelationCode : int32_t {
    kRelationApart = 0,
    kRelationContact = 1,
    kRelationClipperInside = 2,
    kRelationSubjectCovered = 3,
};

// Appends the pieces of subject minus clipper. In the apart case the
// subject's neighbour maps are emptied.
void SubtractPolygon(VertexStore& store, PathPolygon& subject, PathPolygon& clipper, std::vector<PathPolygon>& out);
int32_t PolygonRelation(const VertexStore& store, PathPolygon& subject, PathPolygon& clipper);
// The general case; appends convex pieces.
void ClipPolygons(VertexStore& store, PathPolygon& subject, PathPolygon& clipper, std::vector<PathPolygon>& out);

// Steps of the general case.
// Flags the marked entries of the classified list by where the boundary
// runs before and after them against the polygon (inside and outside
// exchanged when inverting), unmarks the ones that only touch, and links
// consecutive entries of the same entering or leaving flag.
void ClassifyClipEntries(const VertexStore& store, const PathPolygon& polygon, const ClipList& other,
                         ClipList& classified, bool bInvert);
// The subject entry a walk starts at, or -1 when none is left.
int32_t FindClipStart(const ClipList& subject);
void MarkClipEntryUsed(ClipEntry& entry, bool bForward);
int32_t StepClipForward(const ClipList& list, int32_t nIndex);
int32_t StepClipBackward(const ClipList& list, int32_t nIndex);
// The entry of the same point in the other list.
int32_t JumpToPartner(const ClipList& list, int32_t nIndex);

// Writes the classified entry lists to the "Debug" channel before each walk
// when set (and the channel is enabled).
extern bool g_bDumpClipEntries;

} // namespace ZOK
