// Building placement: footprints of entities and objects as convex integer
// outlines, and the questions the placement scripts ask about them.
//
// A placement record (PlaceInfo) holds an object's footprint in four lists
// of convex outlines taken from its entity's surfaces: build (the
// footprint proper, from the "build" surfaces, else the "blockpass" ones,
// else the walk outline), service (the area kept free in front of it),
// walk (its walkable top) and terrain (the ground it reshapes), plus an
// extent outline (the box of every state). Around the build, service and
// walk outlines lies a cheap octagonal bound, PlaceOctagon: an axis box and
// a box in the diagonal coordinates u = x + y, v = x - y. Every overlap test
// checks the octagons first and only then the convex outlines.
//
// Records of entities are built once in entity space (scale 100, angle 0)
// and kept by entity name for the program's life: entities do not change
// after loading. A world record is the entity's record scaled, mirrored,
// turned and moved to the object (TransformPlaceInfo). Units get no
// surfaces: their footprint is an octagon around the position grown by
// "const.UnitsPlaceBorder". Several objects moved as one (a group being
// placed) merge into a composite record: the convex hulls of all their
// outlines.
//
// On top of the records: overlap tests between records and object lists,
// the allowed height range of a building from the ground, the water and its
// place-kind spots, the stairs connection test, and the snap positions of a
// dragged group beside its neighbours (FindSnapPositions).
//
// Arithmetic is 32-bit integer arithmetic with truncating division, as the
// scripts expect it to the unit; squares that can pass 2^31 are formed in
// 64 bits. A z of ZUB::kNoZ means "no height" and survives every step.
//
// Threads: the script thread under the game lock; the record cache has no
// lock of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ZUB/core/crBox.h"
#include "ZUB/core/crPoint.h"
#include "ZUB/core/crString.h"

namespace ZOK {

class GameObject;

using Outline = std::vector<ZUB::Point>;
using OutlineList = std::vector<Outline>;

// An axis box and a diagonal box (u = x + y, v = x - y). A point is inside
// when it lies in both, maxima exclusive. Empty while the box's min equals
// its max (the reset state).
struct PlaceOctagon {
    ZUB::Box m_Box;
    ZUB::Box m_Diag;

    bool IsEmpty() const { return m_Box.min == m_Box.max; }
    bool Contains(const ZUB::Point& p) const;
    // Both boxes meet (ZUB::Box::Classify not 0 for either).
    bool Meets(const PlaceOctagon& o) const;
};

PlaceOctagon OctagonOfPoint(const ZUB::Point& p);
// Tightens the two boxes against each other.
void NormalizeOctagon(PlaceOctagon& o);
// Grows by d on every side (the diagonal box by d x 1.14); negative shrinks.
void GrowOctagon(PlaceOctagon& o, int32_t d);
void GrowOctagon(PlaceOctagon& o, int32_t dx, int32_t dy);
// The 8 corners, counter-clockwise from the low-y edge, without height.
void OctagonVertices(const PlaceOctagon& o, ZUB::Point (&out)[8]);
// Neither box inverted and each box within the other's circumscription.
bool IsOctagonConsistent(const PlaceOctagon& o);

// One object as the placement code sees it.
struct PlaceQuery {
    ZUB::InternedStr m_ClassName;
    std::string m_EntityName;
    ZUB::Point m_Pos;
    int32_t m_nAngle = 0; // whole degrees 0..359
    ZUB::Point m_Axis{0, 0, 4096};
    int32_t m_nScale = 100;
    uint8_t m_bMirrored = 0;
};

struct PlaceInfo {
    PlaceOctagon m_Bounds;
    int32_t m_nZMin = ZUB::kNoZ;
    int32_t m_nZMax = ZUB::kNoZ;
    OutlineList m_Build;
    OutlineList m_Service;
    OutlineList m_Walk;
    OutlineList m_Terrain;
    Outline m_Extent;

    void Reset() { *this = PlaceInfo(); }
};

// Class names the placement code tests object classes against.
struct PlaceNames {
    ZUB::InternedStr shapeshifter, currentClass, platform, platformStairs, platformBase, tree, bush, unit,
        attackspot, simPos;
};
// Interned on each call: callers take them once per operation.
PlaceNames GetPlaceNames();
// The class the object counts as: the script member "current_class" for a
// shapeshifter, else its class.
ZUB::InternedStr PlaceClassOf(GameObject* pObject, const PlaceNames& names);
bool IsPlaceKindOf(ZUB::InternedStr className, ZUB::InternedStr base);

// ----- Records ---------------------------------------------------------------

PlaceQuery MakePlaceQuery(GameObject* pObject);
// A copy of the entity's record in entity space; empty for an empty name.
PlaceInfo GetEntityPlaceInfo(const std::string& entityName);
void BuildEntityPlaceInfo(const std::string& entityName, PlaceInfo& out);
PlaceInfo GetPlaceInfo(const PlaceQuery& query);
void TransformPlaceInfo(PlaceInfo& info, const ZUB::Point& pos, int32_t nAngle, const ZUB::Point& axis,
                        int32_t nScale, bool bMirrored);
// The merged record of the objects (those at the invalid position left
// out), its outlines grown by nGrowth; false when no object counts.
bool MakeCompositePlaceInfo(const std::vector<GameObject*>& objects, int32_t nGrowth, bool bTerrain,
                            PlaceInfo& out);
// Adds the extent and terrain outlines to the build outlines.
void FoldIntoBuildOutlines(PlaceInfo& info);
PlaceOctagon OutlinesOctagon(const PlaceInfo& info, bool bBuild, bool bService, bool bWalk, bool bTerrain);
// The union of the outlines' boxes, maxima inclusive (empty without points).
ZUB::Box OutlinesBox(const OutlineList& list);

Outline BoxToOutline(const ZUB::Box& box);
// Drops repeated points; leaves at least 3 points (a tiny triangle for a
// point or a segment) unless the outline was empty.
void CleanOutline(Outline& outline);
void SnapOutlineToHeightCells(int32_t a, Outline& outline);

// ----- Tests and heights -----------------------------------------------------

enum GroundKind { kGroundWalkable = 0, kGroundSurface = 1, kGroundWater = 2 };

// n = 1: some outline holds the point; else some outline overlaps the
// polygon of the n points.
bool OutlineListHits(const OutlineList& list, const ZUB::Point* pPoints, int n);
bool OutlineListsOverlap(const OutlineList& a, const OutlineList& b);
bool PlaceInfosOverlap(const PlaceInfo& a, const PlaceInfo& b, bool bServiceToo, bool bHeights);
std::vector<GameObject*> FindIntersectingObjects(const PlaceQuery& query, const std::vector<GameObject*>& objects,
                                                 bool bServiceToo);
// Ground height minus the point's z over the points: min and max; false
// when no point counted. For the walkable kind pObjects receives, per
// point, the object whose walk surface gave the height.
bool GetHeightRangeAt(const std::vector<ZUB::Point>& points, int32_t& nMin, int32_t& nMax, int nKind,
                      std::vector<GameObject*>* pObjects = nullptr);
bool GetSpotHeightRange(int nSpotType, const PlaceQuery& query, int32_t& nMin, int32_t& nMax, int nKind);
void SamplePlaceOutline(int32_t a, const PlaceQuery& query, std::vector<ZUB::Point>* pEdge,
                        std::vector<ZUB::Point>* pInner);
void AssignOctagonHeights(const PlaceOctagon& o, ZUB::Point (&corners)[8], const OutlineList& list);
// Narrows [zMin, zMax] (passed in as INT_MIN and INT_MAX) to the heights
// the object may stand at.
void GetPlaceZRange(GameObject* pObject, int32_t& nZMin, int32_t& nZMax);
bool GetStairsEnds(const PlaceQuery& query, ZUB::Point& a, ZUB::Point& b);
// Whether the stairs' top edge leads onto one level walkable object other
// than the one they stand on; false when there is no top edge or no ground
// beyond it, else the result with the ground range beyond the top edge.
bool GetStairsConnection(const PlaceQuery& query, bool& bConnected, int32_t& nMin, int32_t& nMax);

// ----- Snapping --------------------------------------------------------------

struct SnapCandidate {
    int32_t m_nX = 0, m_nY = 0, m_nZ = ZUB::kNoZ;
    int64_t m_nDist2 = 0; // halved for candidates found in diagonal coordinates
    int32_t m_nGap = 0;
    // 0 corner or combined, 1 moved along x, 2 along y only, 3 and 4 the
    // same in diagonal coordinates.
    int32_t m_nSide = 0;
    uint8_t m_nCornerByte = 0; // 1: made against a point-like octagon
    GameObject* m_pTarget = nullptr;
    GameObject* m_pTarget2 = nullptr;
};

// The ordering key: smaller is better (64-bit, so far candidates do not
// wrap).
int64_t SnapCandidateKey(const SnapCandidate& c);
bool CompareSnapCandidates(const SnapCandidate& a, const SnapCandidate& b);
void AddSnapCandidate(int32_t dx, int32_t dy, std::vector<SnapCandidate>& out, bool bDiagonal, int64_t nMaxDist2,
                      int32_t nGap, int32_t z, bool bCorner, uint8_t nCornerByte, GameObject* pTarget,
                      GameObject* pTarget2);
// tb, tbs: the neighbour's build octagon and bounds; mb, mbs the movers'
// (all in diagonal form when bDiagonal). nSectors selects the sides: 0x01
// movers on the neighbour's low-x side, 0x10 high x, 0x04 low y, 0x40 high y.
void AddEdgeSnapCandidates(int32_t a, int64_t nMaxDist2, std::vector<SnapCandidate>& out, bool bDiagonal,
                           const PlaceOctagon& tb, const PlaceOctagon& tbs, const PlaceOctagon& mb,
                           const PlaceOctagon& mbs, int32_t z, GameObject* pTarget, uint8_t nSectors, bool bFull);
// The offsets by which the movers can be shifted to snap beside the
// neighbours, best first; gaps holds one list of gap values per neighbour.
void FindSnapPositions(const std::vector<GameObject*>& movers, const std::vector<GameObject*>& neighbours,
                       int32_t nSnapDistance, const std::vector<std::vector<int>>& gaps,
                       std::vector<SnapCandidate>& out);

} // namespace ZOK
