// Convenience forms of the picking, the terrain cursor's debug sphere and
// the world picker the scripts' cursor queries go through (see rePick.h).
#include <climits>
#include <mutex>

#include "ZAD/camera/reFrameController.h"
#include "ZAD/camera/rePick.h"
#include "ZAD/ui/uiDebugDraw.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/objects/luaWorldUtil.h"

namespace ZAD {

namespace {

// Every cursor form goes through here, so each call is a full pick that also moves the shared
// context's cursor point.
PickResult AtCursor(bool bForSelection, bool bWalkSurfaces, std::vector<ZOK::GameObject*>* pObjects = nullptr,
                    std::vector<ZUB::Point>* pPoints = nullptr)
{
    int nX = 0, nY = 0;
    GetCameraInput().GetCursor(nX, nY);
    return PickAtScreen(GetPickContext(), nX, nY, bForSelection, bWalkSurfaces, pObjects, pPoints);
}

// Adapter without state of its own. Its methods bear the same names as the namespace's functions
// and hide them, so the calls inside need the ZAD:: prefix to reach the functions.
class RendererPicker final : public ZOK::IWorldPicker {
public:
    void PickAtScreen(int nX, int nY, bool bSelection, bool bWalkable, ZOK::PickResult& out) override
    {
        const ZAD::PickResult r = ZAD::PickAtScreen(GetPickContext(), nX, nY, bSelection, bWalkable);
        out.m_pObject = r.m_pNearest;
        out.m_pSecond = r.m_pNearestSelected;
        // Tells of an object hit only. When it is false m_Hit is still filled, with the ground
        // point.
        out.m_bHit = r.m_pNearest != nullptr;
        out.m_Hit = r.m_Hit;
    }
    bool ScreenToTerrain(int nX, int nY, ZUB::Point& out) override
    {
        out = ZAD::ScreenToTerrain(GetGameCameraFrame(), GetPickContext(), nX, nY, GetGameCameraRecord());
        // ScreenToTerrain falls back to the map's outline or the view's centre line, so there is a
        // point to return for any pixel.
        return true;
    }
};

RendererPicker s_Picker;

// Written by the camera step, read by the drawing thread.
std::mutex s_MarkMutex;
// Read and replaced as a whole under s_MarkMutex, so a reader cannot see the centre of one object
// with the radius of another.
CursorObjectMark s_Mark;

} // namespace

ZOK::GameObject* PickSelectableAt(int nX, int nY)
{
    return PickAtScreen(GetPickContext(), nX, nY, true, false).m_pNearest;
}

PickResult PickAtCursorFull(bool bForSelection, bool bWalkSurfaces, std::vector<ZOK::GameObject*>* pObjects,
                            std::vector<ZUB::Point>* pPoints)
{
    return AtCursor(bForSelection, bWalkSurfaces, pObjects, pPoints);
}

// This and the next form return the ground point when no object is hit, and otherwise the point on
// the object.
ZUB::Point PickWalkPointAtCursor() { return AtCursor(false, true).m_Hit; }
ZUB::Point PickPointAtCursor() { return AtCursor(false, false).m_Hit; }
ZOK::GameObject* PickSelectableAtCursor() { return AtCursor(true, false).m_pNearest; }

ZOK::GameObject* PickListsAtCursor(std::vector<ZOK::GameObject*>& objects, std::vector<ZUB::Point>& points)
{
    return AtCursor(false, false, &objects, &points).m_pNearest;
}

ZOK::GameObject* PickAtCursor() { return AtCursor(false, false).m_pNearest; }

ZOK::GameObject* PickWithSelectedAtCursor(ZOK::GameObject** ppSelected)
{
    const PickResult r = AtCursor(false, false);
    // A caller may pass null. Otherwise the target is always written, with null when no selected
    // object is hit.
    if (ppSelected)
        *ppSelected = r.m_pNearestSelected;
    return r.m_pNearest;
}

void RefreshCursorObjectMark()
{
    CursorObjectMark mark;
    // The pick runs before the mutex is taken, so the drawing thread waits only for the copy and
    // not for the search or the game lock. Without a hit the fresh, invalid mark replaces the old
    // one.
    if (ZOK::GameObject* pObject = PickAtCursor()) {
        mark.m_bValid = true;
        pObject->GetBSphere(mark.m_Centre, mark.m_nRadius);
    }
    std::lock_guard<std::mutex> lock(s_MarkMutex);
    s_Mark = mark;
}

CursorObjectMark GetCursorObjectMark()
{
    std::lock_guard<std::mutex> lock(s_MarkMutex);
    return s_Mark;
}

void ClearCursorObjectMark()
{
    std::lock_guard<std::mutex> lock(s_MarkMutex);
    s_Mark = CursorObjectMark();
}

void DrawCursorObjectMark()
{
    // Works on a copy, so the mutex is already released while the sphere is drawn.
    const CursorObjectMark mark = GetCursorObjectMark();
    if (!mark.m_bValid)
        return;
    const ZUB::Point& c = mark.m_Centre;
    // Game units to metres: a radius of 250 is drawn as 2.5.
    DebugDraw::Sphere(float(c.x) * 0.01f, float(c.y) * 0.01f, float(c.z) * 0.01f, float(mark.m_nRadius) * 0.01f,
                      0xFFFF0000u, 0);
}

void DrawTerrainCursor(const PickContext& context)
{
    const ZUB::Point& p = context.m_CursorPoint;
    // INT_MAX stands both in a context never refreshed and in one refreshed while the window was
    // inactive.
    if (p.z == INT_MAX)
        return;
    DebugDraw::Sphere(float(p.x) * 0.01f, float(p.y) * 0.01f, float(p.z) * 0.01f, 1.2f, 0xFFFFFFFFu, 0);
}

void InstallWorldPicker() { ZOK::SetWorldPicker(&s_Picker); }

void RemoveWorldPicker()
{
    // Removes only this picker; another one installed in the meantime stays in place.
    if (ZOK::GetWorldPicker() == &s_Picker)
        ZOK::SetWorldPicker(nullptr);
}

} // namespace ZAD
