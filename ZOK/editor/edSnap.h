// Snapping: objects attach to each other's snap points while the editor
// places, moves, turns or scales them.
//
// A snap point is a spot of the object's idle state (its first state when
// the entity has no idle state) whose name contains "Snap". A snap point of
// the moving object attaches to a snap point of the same name on a
// neighbour found within the snap radius (const.SnapRadius x 100 plus the
// object's bounding-sphere radius) among the objects whose map mask has
// efEditorSnappable. Every candidate pair within the horizontal, vertical,
// angle and scale tolerances gets a fitness, a weighted mean of its
// distances, angle difference and scale ratio:
//   (|dxy| cXY + |dz| cZ + angle cA + ratio cS) / (cXY + cZ + cA + cS);
// the lowest fitness wins when it is below
// const.SnapDrawWarningFitnessTreshold. A perfect pair (same place, same
// angle, same scale) scores (2 x 100) / 7 = 28 with the default weights.
// Names holding "Noorient" ignore the angle; applying a "Snaporient" pair
// also turns the object to the partner's heading before the move.
//
// Angle differences are taken the short way round the circle (359 and 1
// degrees are 2 apart). Records of a neighbour scaled to nothing cannot be
// compared by ratio and are skipped; object scales are read within the
// editor's scaling limits (const.MaxScale), whatever a script set.
//
// Drawing goes through a sink the renderer installs (SetSnapDrawSink):
// cubes of edge const.SnapBoxSize at snap points and a line to the chosen
// partner, in the colour named in the point's name (const.CustomGameColors).
// Without a sink nothing is drawn.
//
// Threads: one snapping lock guards the matching and the cached settings
// and colours; callers hold the game lock.
#pragma once

#include <cstdint>
#include <vector>

#include "ZOK/objects/geObjList.h"
#include "ZUB/core/crPoint.h"
#include "ZUB/core/crString.h"

namespace ZOK {
class GameObject;
}

namespace EDIT {

struct SnapPoint {
    ZUB::InternedStr m_Name;
    ZUB::Point m_Pos {0, 0, 0}; // world units
    ZUB::Point m_Axis {0, 0, 4096}; // rotation axis, 4096 = 1
    int32_t m_nAngle = 0; // arc minutes
    int32_t m_nScale = 100; // percent
    int32_t m_nSpot = -1;
    bool m_bHasZ = true; // the spot's own height was known
};

// The cached settings (refreshed by UpdateSnapTolerances).
struct SnapTolerances {
    int32_t m_nRadius = 2000;
    int64_t m_nXYLimit = 1000000;
    int64_t m_nZLimit = 1000000;
};

// Recomputes the cached radius and squared distance limits from
// const.SnapRadius, const.SnapDistXYTolerance and const.SnapDistZTolerance.
void UpdateSnapTolerances();
SnapTolerances GetSnapTolerances();

// The fitness of attaching own point s to partner p; false when a tolerance
// refuses the pair (or p has no scale). Reads the tolerances and weights.
bool SnapFitness(const SnapPoint& s, const SnapPoint& p, uint64_t& nFitness);

struct SnapMatch {
    int nOwn = -1; // index into the own points
    int nPartner = -1; // index into the partners
    uint64_t nFitness = 0;
};
// The best pair of equal names: the lowest fitness, the first found on a
// tie (partners outer, own points inner). nOwn -1 when none.
SnapMatch FindBestSnap(const std::vector<SnapPoint>& own, const std::vector<SnapPoint>& partners);

// The object's snap points.
void CollectSnapPoints(ZOK::GameObject* pObject, std::vector<SnapPoint>& out);

// Matches the object's snap points against its neighbours; with bApply the
// object moves (and for "Snaporient" turns) onto the best partner, without
// it the match is drawn. Nothing for a null object or one whose map mask
// lacks efEditorSnappable. Returns whether a partner under the threshold
// was found.
bool SnapObject(ZOK::GameObject* pObject, bool bApply);
// A cube at every snap point of the listed objects.
void DrawSnapPoints(ZOK::ObjList& objects);
// The colour whose name (const.CustomGameColors, lower case, blanks as
// '_') occurs in the lower-cased spot name, the first in name order; else
// the entry "red" (colour 0 when the table names none).
uint32_t GetSnapColor(const char* szName);
// Forgets the loaded colours (a new script state, tests).
void ResetSnapColors();

// Where snapping draws; positions in renderer units (world / 100).
class ISnapDrawSink {
public:
    virtual ~ISnapDrawSink() = default;
    virtual void DrawCube(float x, float y, float z, float fEdge, uint32_t nColor) = 0;
    virtual void DrawLine(float x0, float y0, float z0, float x1, float y1, float z1, uint32_t nColor) = 0;
};
void SetSnapDrawSink(ISnapDrawSink* pSink);

} // namespace EDIT
