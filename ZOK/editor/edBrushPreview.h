// The brush previews: what a terrain, placement or deletion brush will
// touch, drawn over the ground under the cursor once per frame.
//
// A preview is made of debug-drawing lines through the installed gizmo
// view (edGizmo.h): markers (a vertical stick from the ground and a small
// cross) on a grid of terrain points inside the brush circle, and line
// strips that follow the ground. Positions are world units; every vertex
// is divided by 100 (renderer units) when it is drawn. The ground is the
// visible height layer sampled on its 200-unit grid; the functions take
// the terrain to follow, or the current realm's when given none, and draw
// over height 0 without any.
//
// Threads: under the game lock, on the thread that draws the editor's
// preview. Without a gizmo view nothing is drawn.
#pragma once

#include <cstdint>

#include "ZUB/core/crBox.h"
#include "ZUB/core/crPoint.h"

namespace ZOK {
class Terrain;
}

namespace EDIT {

struct EditorState;

// How the markers of one preview kind look.
struct MarkerStyle {
    uint32_t m_nColor = 0xFFFFFFFFu;
    bool m_bStick = false;
    bool m_bCross = false;
    // The stick is length x value units high.
    float m_fLength = 1.0f;
    // The cross sits at this fraction of the stick's height.
    float m_fCrossHeight = 0.0f;
    // The cross's half-size is this x 0.2 renderer units.
    float m_fCrossSize = 1.0f;
};

// The markers of one brush field are at most this many grid points a
// side: a finer step is widened so the field keeps to it.
constexpr int32_t kMaxMarkersPerSide = 256;

// The visible ground height at a point (200-unit cells); 0 without a
// terrain.
int32_t PreviewGroundAt(const ZOK::Terrain* pTerrain, int32_t x, int32_t y);

// The marker field of a round brush of outer radius nOuter centred on
// (cx, cy): one marker on every point of the nStep grid inside the
// circle, whose value is 300 inside the inner radius (or for brushes of
// radius 100 and less) and falls off to 0 at the rim outside it. A step
// below 1 counts as 1. All markers go into one line batch.
void DrawBrushMarkers(int32_t nInner, int32_t cx, int32_t cy, int32_t nOuter, int32_t nStep, const MarkerStyle& style,
                      const ZOK::Terrain* pTerrain = nullptr);
// One marker on the ground height z at (x, y) with value v, into the open
// line batch.
void DrawMarker(const MarkerStyle& style, int32_t x, int32_t y, int32_t z, int32_t v);

// A line strip from a to b one unit above the ground, with a vertex at
// least every 200 units.
void DrawTerrainLine(const ZUB::Point& a, const ZUB::Point& b, uint32_t nColor,
                     const ZOK::Terrain* pTerrain = nullptr);
// The four edges of the box as white terrain lines.
void DrawTerrainBox(const ZUB::Box& box, const ZOK::Terrain* pTerrain = nullptr);
// Terrain lines from the second point to the third, the third to the
// fourth, the fourth to the first and the second to the first.
void DrawTerrainQuad(const ZUB::Point (&points)[4], uint32_t nColor, const ZOK::Terrain* pTerrain = nullptr);

// The prefab selection brush's preview: while the selection snapped to
// whole cells is under 100 cells wide and high, its cell grid as red
// terrain lines every 200 units; then the outline of the raw selection.
void DrawPrefabSelection(const ZUB::Box& snapped, const ZUB::Box& raw, const ZOK::Terrain* pTerrain = nullptr);

// The vertex push brush's markers around its grabbed vertex for a brush
// of size nSize.
void DrawVertexPushMarkers(const ZUB::Point& vertex, int32_t nSize, const ZOK::Terrain* pTerrain = nullptr);

// What the relief preview needs of a prefab: its size in samples, its
// working visible heights (w x h, row by row), scale, angle in degrees,
// centre and base height.
struct PrefabRelief {
    int32_t m_nWidth = 0, m_nHeight = 0;
    const uint16_t* m_pHeights = nullptr;
    float m_fScale = 1.0f;
    float m_fAngle = 0.0f;
    ZUB::Point m_Position;
    int32_t m_nBaseHeight = 0;
};
// The prefab's relief over the ground as a grid of lines, thinned to a
// line every max(w, h) / 200 + 1 samples with the last row and column
// closed: a sample (i, j) lies at its offset from the prefab's centre
// (scaled, turned by the angle) at the ground's height there plus its
// scaled height over the base height (at least 0). A prefab below 200
// samples a side is first drawn grey through everything, then white where
// it is not hidden; larger ones only white. Depth writes stay off.
void DrawPrefabRelief(const PrefabRelief& relief, const ZOK::Terrain* pTerrain = nullptr);

// The footprint of the brush the state's brush type names at the cursor,
// for the terrain, water, placement and deletion brushes (the gizmos, the
// select, prefab, vertex push and single-object brushes draw their own).
// Nothing when the cursor lies outside the terrain.
void DrawBrushFootprint(const EditorState& state, const ZUB::Point& cursor, const ZOK::Terrain* pTerrain);

} // namespace EDIT
