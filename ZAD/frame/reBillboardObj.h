// Billboard objects: map objects of billboarded classes also drawn as one
// camera-facing quad each, textured from the billboard atlas
// (reBillboardGen.h), so that they still show past their own visibility
// distance. The effect "shaders/ZAD/bbobject.fx" fades a quad in beyond the
// near edge of the object's fade band.
//
// Quads live in one CPU vertex array, grouped by billboard patch (a square
// of P x P terrain patches, P = zad.TerrainPatchesPerBbPatch taken when the
// world is initialised): each patch owns one range of a BWList. A patch is
// rebuilt when the map reports a change inside it (its marked dirty box);
// changed ranges are copied into one vertex buffer at the start of the
// render half, and every billboard patch touching a visible terrain patch
// is drawn with one indexed call in the scene pass after the opaque
// objects. zad.ObjectBillboards switches building and drawing.
//
// Vertex (32 bytes): SHORT4 position relative to the patch's low corner
// (units) with w = d^2 x 0.01 (d the near edge of the fade band); SHORT4
// atlas u, v (8192 = the atlas side) with cos and sin of the turn x 8192;
// the colour modifier; the packed ground normal; SHORT4 corner offset with
// the signed half width.
//
// Threads: the update runs in the build half under the game lock; the
// buffer step and the drawing on the device thread in the render half.
#pragma once

#include <cstdint>
#include <vector>

#include "ZUB/core/crPoint.h"

namespace ZOK {
class IMap;
class Terrain;
} // namespace ZOK

namespace ZAD {

class RenderView;

struct BillboardVertex {
    int16_t m_Pos[4];
    int16_t m_Tex[4];
    uint32_t m_nColor;
    uint32_t m_nNormal;
    int16_t m_Offset[4];
};
static_assert(sizeof(BillboardVertex) == 32, "the billboard vertex is 32 bytes");

// What one object contributes to its quad.
struct BillboardSource {
    ZUB::Point m_Pos;            // render position, units; z may be kNoZ
    int32_t m_nAngle = 0;        // visual angle, arc minutes
    ZUB::Point m_Axis{0, 0, 4096};
    int32_t m_nScale = 100;      // world scale, percent
    ZUB::Point m_SphereCentre;   // of the state, units
    int32_t m_nRadius = 0;
    uint16_t m_nVisibility = 0;  // bits 6-15 far distance, 0-5 fade band
    int32_t m_nBillboardIndex = -1;
    uint32_t m_nColorModifier = 0x646464u;
    uint32_t m_nGroundNormal = 0;
    // The terrain height under the position, used when the position has
    // no height of its own.
    int32_t m_nGroundZ = 0;
};

// The four vertices of the object's quad in the patch whose low corner is
// the origin; false (nothing written) for an object without billboard
// index or visibility limit.
bool WriteBillboardQuad(const BillboardSource& src, const ZUB::Point& origin, BillboardVertex out[4]);

// (zad.BillboardDistanceModifier x 0.011 / (h + 0.1))^2 x 100, h the
// horizontal share of the view direction.
float ComputeBillboardDistanceModifier(float fModifier, float fx, float fy, float fz);

// The world the objects are built for; the terrain's width in units is the
// realm's terrain bounds. Null pointers: none.
void SetBillboardWorld(const ZOK::Terrain* pTerrain, ZOK::IMap* pMap, int32_t nWidthUnits);

void InitBillboardObjects();
void ReleaseBillboardObjects();
void UpdateBillboardObjects();
void RebuildBillboardPatch(int32_t nPatchSize, ZOK::IMap* pMap, int nColumn, int nRow);
void UpdateBillboardBuffers();
void RenderBillboardObjects(RenderView& view);

// The frame passes (collect: update; begin: generation request and
// buffers; opaque: drawing), added at engine start and removed at its end.
void StartBillboardObjects();
void StopBillboardObjects();

// Read-only views of the module for tests and diagnostics.
struct BillboardPatchRecord {
    int32_t m_nFirst = 0;
    int32_t m_nQuads = 0;
};
bool IsBillboardModuleInitialised();
int GetBillboardGridSize(int& nColumns, int& nRows);
// The P the grid was sized with.
int GetBillboardPatchesPerSide();
BillboardPatchRecord GetBillboardPatch(int nColumn, int nRow);
const BillboardVertex* GetBillboardVertices(uint32_t& nCapacity);
int GetBillboardLargestPatch();
int GetBillboardDirtyRangeCount();
const char* GetBillboardAtlasFolder();
// The billboard patches the last draw visited, in draw order.
const std::vector<int>* GetBillboardDrawnPatches();

} // namespace ZAD
