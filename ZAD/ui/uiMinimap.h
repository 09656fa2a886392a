// The minimap: an element of the scripts' interface (UIL.DrawMinimap) that
// shows the whole terrain from above, lit by the sky and the sun, an icon
// for every object whose class is visible on the minimap, and the ground
// footprint of the camera's view.
//
// Icons live in an off-screen layer (the render target "minimap", size x
// size, A4R4G4B4) that is redrawn only where the world changed: the map
// reports the box where minimap objects were added, removed or moved; the
// interface update hands it to Update, which widens it by 2000 units into
// the pending area and queues the icons of the objects around it; the next
// draw of the element clears the pending area's texels of the layer and
// draws the queued icons there. A device reset (the layer lost its texels)
// or a new realm queues the whole terrain.
//
// The terrain's pictures come from the renderer-side terrain: its normal
// map, uploaded here whenever it changed, and its colours, the terrain
// minimap target (256 x 256) into which the terrain's patches are baked
// with every terrain type painted in (TerrainBaked::RenderMinimap); Compose
// lights the colours by the sky and the sun through the normal map.
//
// Drawing (one interface batch of type 2): SetRect, DrawObjects, Compose,
// DrawViewFootprint. The footprint is where the four side planes of the
// camera's frustum meet the ground under the camera, mapped with
// x' = 1 - 2 X / W and y' = 2 Y / H - 1 (W, H the terrain's width and
// height in metres).
//
// Threads: Update runs on the interface update (the game lock, then the
// interface lock held); drawing runs on the device thread under the
// interface lock, which orders the two.
#pragma once

#include <cstdint>
#include <vector>

#include "Platform/Gfx/gfxMath.h"
#include "ZUB/core/crBox.h"

namespace ZOK {
class IMap;
}

namespace ZAD {

class Terrain;
class RenderView;
class RenderState;

namespace Minimap {

// A point in minimap coordinates.
struct Corner {
    float x;
    float y;
};

// One queued icon (world units).
struct Icon {
    int32_t x;
    int32_t y;
    int32_t z;
    int32_t nHalfSize;
    uint32_t nColor;
};

// The editor's prefab rectangle: true and the four corners while the
// editor holds a prefab (installed by the editor; none: never shown).
using EditorRectFn = bool (*)(ZUB::Point (&corners)[4]);
void SetEditorRectHook(EditorRectFn pfn);

// Engine start: the layer (size x size), the icon texture and the vertex
// declaration. False without a render device.
bool Init(int nSize);
// Engine stop: releases the layer, the textures, the declaration and the
// shaders.
void Done();
bool IsInitialised();

// The realm shown (the renderer-side terrain and its map); null for none.
// A new realm redraws the whole layer. Takes the interface lock: set null
// before the terrain is freed.
void SetWorld(Terrain* pTerrain, ZOK::IMap* pMap);
// The view whose camera the footprint shows (the frame's main view) and
// whose render state lights the terrain; null for none.
void SetView(RenderView* pView);

// The next box of the world whose icons changed: the whole terrain after a
// device reset or a new realm, else the map's objects-dirty box. False
// when nothing changed (out is then the empty box).
bool GetChangedBox(ZUB::Box& out);
// Widens the box into the pending area and queues the icons around it.
void Update(const ZUB::Box& box);

// One minimap batch, in this order.
void SetRect(const ZUB::Box& rect);
void DrawObjects();
void Compose();
void DrawViewFootprint();

// Layer pixels of a box of the world: mins rounded down, maxes up.
ZUB::Box GetVisibleCellRect(const ZUB::Box& box);
void ClearQueue();

// The footprint in minimap coordinates (x', y' in -1 .. 1) of a camera
// with its six frustum planes (near, far, left, right, top, bottom; a, b,
// c, d each, metres) over ground at fGround metres, on a terrain of W x H
// metres; fDepthLimit caps the length of its sides. False when two planes
// meet the ground in parallel lines (nothing is drawn).
bool ComputeFootprint(const gfx::Plane (&planes)[6], float fGround, float fWidth, float fHeight, float fDepthLimit,
                      Corner (&corners)[4]);

// Inspection (tests).
const std::vector<Icon>& Icons();
ZUB::Box PendingArea();
const ZUB::Box& Rect();
int LayerTarget();
// The last footprint drawn (valid after DrawViewFootprint drew one).
bool LastFootprint(Corner (&corners)[4]);

} // namespace Minimap
} // namespace ZAD
