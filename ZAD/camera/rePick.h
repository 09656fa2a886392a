// Terrain cursor picking: a screen position to the ground point under it.
//
// ScreenToTerrain casts the ray from the camera through the screen
// position (on the near plane of the camera record's fields of view) and
// meets the ground. A ray that misses the ground still gives a point: on
// the map's outline where its projection is nearest the position, else
// where the view's centre line leaves the map or meets the ceiling
// (655.35 m). Heights come from CameraGround (reFrameController.h): today
// the world's terrain, walk surfaces and water; the renderer's sampling can
// take its place there.
//
// The pick context keeps the last refresh: the cursor's ground point
// (INT_MAX three times while the window is inactive), the eye and the ray
// vector, all in game units.
#pragma once

#include <vector>

#include "Platform/Gfx/gfxMath.h"
#include "ZUB/core/crPoint.h"

namespace ZOK {
struct CameraFrame;
class GameObject;
}

namespace ZAD {

struct CameraRecord;

struct PickContext {
    ZUB::Point m_CursorPoint{0, 0, 0x7FFFFFFF};
    ZUB::Point m_CameraPos{0, 0, 0x7FFFFFFF};
    ZUB::Point m_RayVector{0, 0, 0x7FFFFFFF};
    ZUB::Point m_Spare[2] = {{0, 0, 0x7FFFFFFF}, {0, 0, 0x7FFFFFFF}};

    void Init() { *this = PickContext(); }
};

// The game's pick context.
PickContext& GetPickContext();

// The ground point under the screen pixel (x, y) of a view of the camera
// record's size (GetCameraInput's view size); writes the context's ray
// vector.
ZUB::Point ScreenToTerrain(const ZOK::CameraFrame& frame, PickContext& context, int nX, int nY,
                           const CameraRecord& projection);
// The screen pixel of a game point seen through the frame and the record;
// false behind the eye.
bool ProjectToScreen(const ZOK::CameraFrame& frame, const CameraRecord& projection, const ZUB::Point& p, float& fX,
                     float& fY);
// Game units to view pixels through a view and projection (the viewport is
// the view's size, depths 0 to 1): false when the point is not in front of
// the eye (its distance along forward below 0.0001) or its depth is not
// above 0.
bool ProjectGamePoint(const ZUB::Point& p, const gfx::Vec3& eye, const gfx::Vec3& forward, const gfx::Mat4& view,
                      const gfx::Mat4& projection, int& nX, int& nY);
// The same through the game's camera record.
bool GameToScreen(const ZUB::Point& p, int& nX, int& nY);
// The pixel back into the world at the middle depth (0.5), in game units.
ZUB::Point ScreenToGame(int nX, int nY);
// p through a camera at eye looking at target (up z) with the game's
// projection.
bool GameToCamera(const ZUB::Point& p, const ZUB::Point& eye, const ZUB::Point& target, int& nX, int& nY);

// The objects the cursor ray meets around the ground point under a pixel:
// the nearest (for selection: the selectable object standing for it), the
// nearest that is in the editor's selection, and the hit point (the ground
// point when nothing is hit). The lists, when given, receive every object
// hit and its hit point. Searches the current realm's map within twice the
// largest selection radius of the entities.
struct PickResult {
    ZOK::GameObject* m_pNearest = nullptr;
    ZOK::GameObject* m_pNearestSelected = nullptr;
    ZUB::Point m_Hit;
};
PickResult PickAtScreen(PickContext& context, int nX, int nY, bool bForSelection, bool bWalkSurfaces,
                        std::vector<ZOK::GameObject*>* pObjects = nullptr, std::vector<ZUB::Point>* pPoints = nullptr);

// The per-frame refresh at the terminal's cursor: nothing but an INT_MAX
// cursor point while the window is inactive.
void UpdateTerrainCursor(const ZOK::CameraFrame& frame, PickContext& context, const CameraRecord& projection);

// Convenience forms at a given position or at the cursor (the camera
// input's cursor) -------------------------------------------------------------------
ZOK::GameObject* PickSelectableAt(int nX, int nY);
PickResult PickAtCursorFull(bool bForSelection, bool bWalkSurfaces, std::vector<ZOK::GameObject*>* pObjects = nullptr,
                            std::vector<ZUB::Point>* pPoints = nullptr);
ZUB::Point PickWalkPointAtCursor();
ZUB::Point PickPointAtCursor();
ZOK::GameObject* PickSelectableAtCursor();
ZOK::GameObject* PickListsAtCursor(std::vector<ZOK::GameObject*>& objects, std::vector<ZUB::Point>& points);
ZOK::GameObject* PickAtCursor();
ZOK::GameObject* PickWithSelectedAtCursor(ZOK::GameObject** ppSelected);

// A wire sphere of 1.2 m around the context's cursor point (nothing while
// it is unknown, z INT_MAX); device thread.
void DrawTerrainCursor(const PickContext& context);

// The bounding sphere (world units) of the object under the cursor, shown
// in opaque red beside the terrain cursor while zad.RenderTerrainCursor is
// on. The camera step refreshes it under the game lock (picking reads the
// map and may unpack grass); the overlay on the drawing thread only draws
// the kept sphere.
struct CursorObjectMark {
    bool m_bValid = false;
    ZUB::Point m_Centre;
    int32_t m_nRadius = 0;
};
// Picks the object under the cursor and keeps its sphere (none when
// nothing is hit); the caller holds the game lock or takes none.
void RefreshCursorObjectMark();
CursorObjectMark GetCursorObjectMark();
void ClearCursorObjectMark();
// A wire sphere in 0xFFFF0000 around the kept sphere; nothing without one.
void DrawCursorObjectMark();

// The renderer's picking behind the scripts' cursor queries
// (GetTerrainCursorObj and its neighbours) and the editor; installed at
// engine start, removed at its stop.
void InstallWorldPicker();
void RemoveWorldPicker();

} // namespace ZAD
