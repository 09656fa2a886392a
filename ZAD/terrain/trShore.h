// Shore waves: one long textured triangle strip along every shoreline of
// the realm, the line where the water surface meets the ground, drawn with
// "shaders/ZAD/shore.fx" and 41 wave textures that animate over time.
//
// The shoreline (UpdateShore, from the terrain's per-frame update, at most
// once per second of real time after a water change):
//   1. crossings: every 200-unit cell of the height grid whose corners go
//      from dry to wet exactly once (counter-clockwise) gets an entry and an
//      exit point on its edges where ground minus water is zero; saddles
//      are skipped. The cells are (width - 1) x (height - 1), so a realm
//      that is not square stays inside its grid.
//   2. trace: from each unvisited crossing cell, forward along the exit
//      directions to the chain's far end, then back along the entry
//      directions, emitting exit points and, at the start, the entry point
//      (with the end flag). A polyline is stored from its far end back.
//   3. simplify (turns above 4000 and more than 200 units apart) and
//      4. smooth (a distance-weighted mean of each point and its two
//      neighbours, x and y only).
// The band's width comes from "ShoreMarker" objects (members
// "waves_size" and "waves_radius"), collected under the game lock after a
// rebuild; without markers the band has no width.
//
// The strip (BuildShoreStrip, at the next draw): per point a shore vertex
// and an outer vertex moved seawards (to the left of the line) by the wave
// size there; crossing spokes are merged, the outer line relaxed; the
// polylines are joined into one strip by repeated vertices. The distance
// coordinate wraps every 7000 units of walked length.
//
// Threads: the shoreline is rebuilt on the thread that updates the
// terrain and drawn on the device thread; the module lock guards the
// points and markers between them.
#pragma once

#include <cstdint>
#include <vector>

namespace ZOK {
class IMap;
class Terrain;
} // namespace ZOK

namespace ZAD {

class RenderView;

// A point of the shoreline (units); z may be INT_MAX (no height).
struct ShorePoint {
    int32_t x = 0;
    int32_t y = 0;
    int32_t z = 0;
    uint8_t m_bEnd = 0; // last point of its polyline
};

struct ShoreMarker {
    int32_t x = 0;
    int32_t y = 0;
    int32_t z = 0;
    int32_t m_nWavesSize = 0;
    int32_t m_nWavesRadius = 0;
};

// The 16-byte vertex: FLOAT2 POSITION0, SHORT4 TEXCOORD0.
struct ShoreVertex {
    float x; // metres
    float y;
    int16_t m_nEdge;     // 32 on the shoreline, 0 on the band's outer edge
    int16_t m_nDistance; // along the shore
    int16_t m_nHeight;   // 1/128 metre
    int16_t m_nZero;
};
static_assert(sizeof(ShoreVertex) == 16, "the shore vertex is 16 bytes");

constexpr int kShoreFrames = 41;
constexpr int32_t kShoreCell = 200;

// Steps 1 and 2 of the shoreline: the traced polylines, unsimplified.
void TraceShoreContours(const ZOK::Terrain& terrain, std::vector<ShorePoint>& out);
// Steps 3 and 4 on every polyline of the list, in place.
void SimplifyShoreline(std::vector<ShorePoint>& points);
void SmoothShoreline(std::vector<ShorePoint>& points);
// All four steps.
void ExtractShoreline(const ZOK::Terrain& terrain, std::vector<ShorePoint>& out);

// The wave size at a point from the markers: the nearest markers (each
// nearer than all counted before it) within 10000 units and their radius,
// full weight inside 0.8 of the squared radius, fading outside it.
int32_t ShoreWaveSizeAt(const std::vector<ShoreMarker>& markers, int32_t x, int32_t y, int32_t z);
// The distance coordinate d x N / L x 32 of a polyline of length L with N
// texture repeats; 0 for a polyline without length.
int32_t ShoreDistanceCoordinate(float d, int N, float L);
// The strip of every polyline joined into one (see the file comment).
void BuildShoreStrip(const std::vector<ShorePoint>& points, const std::vector<ShoreMarker>& markers,
                     std::vector<ShoreVertex>& out);
// The two wave frames shown at time t (ms): f by the frame rate, or the
// override when non-zero; the second 22 frames on.
void SelectShoreFrames(int64_t t, int nFramesPerSec, int nOverride, int& f, int& g);

// ---- The module (one terrain at a time) ----

// Water changed (or a new terrain): the next due update rebuilds.
void MarkShoreDirty();
// A new terrain: the old shoreline and markers are dropped, a rebuild is
// due at once.
void ResetShore();
// Per frame from the terrain update: rebuilds when dirty and 1000 ms of
// session real time passed since the last rebuild (nNow: that time).
void UpdateShore(const ZOK::Terrain& terrain, ZOK::IMap* pMap);
void UpdateShoreAt(const ZOK::Terrain& terrain, ZOK::IMap* pMap, uint32_t nNow);
// The markers of the map, under the game lock.
void CollectShoreMarkers(ZOK::IMap* pMap);
int32_t ShoreWaveSizeAt(int32_t x, int32_t y, int32_t z);
// Draws the band (scene pass of an ordinary view).
void RenderShoreWaves(RenderView& view);
// Shader, layout, vertex buffer and shoreline (engine shutdown).
void ReleaseShoreResources();

// Tests: copies of the module's state, the strip's vertex count, the
// frames of the last draw and the clock the draws read.
std::vector<ShorePoint> GetShorePoints();
std::vector<ShoreMarker> GetShoreMarkers();
uint32_t GetShoreVertexCount();
void GetLastShoreFrames(int& f, int& g);
void OverrideShoreTime(bool bOn, int32_t t);
// Tests and tools without a map: the markers the next strip uses.
void SetShoreMarkers(const std::vector<ShoreMarker>& markers);

} // namespace ZAD
