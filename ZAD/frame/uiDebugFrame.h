// Debug overlays in the frame: the delayed debug shapes and the code
// renderables drawn after the opaque objects of the main scene pass; the
// value graphs, the cursor and the frame counter drawn after the interface
// layer; the delayed renderer's lists swapped at the end of every frame.
#pragma once

#include <cstdint>

namespace gfx {
class Device;
}

namespace ZOK {
class GameObject;
}

namespace ZAD {

class IRenderObj;

// The views' debug drawing of a collected object (zad.ShowSelectionCollisions,
// zad.RenderBSpheres, zad.RenderOBBs): kind 0 the selection collision shape
// (a game render object's entity geometry, queued for the end of the frame
// that is being built), 1 the world sphere, 2 the oriented bounding box.
void DrawObjectDebugShape(IRenderObj* pObject, int nKind);

// The entity geometry of a game render object's state, drawn at once on
// the device thread: the collision spheres and boxes and the collision
// surfaces (red lines). Nothing for other render objects or without an
// entity.
void DrawEntityCollision(IRenderObj* pGameRenderObj);
// The triangles of the object's state surfaces of the type: lines in the
// type's colour, or filled in a colour made from the object's address.
void DrawEntitySurfaces(ZOK::GameObject* pObject, int32_t nSurfaceType, bool bFilled);

// The terrain walk's node boxes (zad.TerrainAABB), drawn with the next
// frame's scene.
void DrawTerrainNodeBox(const float aMin[3], const float aMax[3], uint32_t nColor);

// Engine start (after the interface) and stop.
void InitDebugOverlays(gfx::Device* pDevice);
void ShutdownDebugOverlays();

} // namespace ZAD
