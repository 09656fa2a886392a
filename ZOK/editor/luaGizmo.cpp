// The gizmos' script functions in the table "editor". Each does nothing,
// and returns nothing, unless the editor's current brush is its gizmo.
#include "ZOK/editor/edMoveGizmo.h"
#include "ZOK/editor/edRotateGizmo.h"
#include "ZOK/editor/edScaleGizmo.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/lua/luaPoint.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/objects/luaGameObject.h"

namespace EDIT {

namespace {

// Finds the current brush as a T. The result is null both without an editor and when the current
// brush is of another class, because dynamic_cast gives null on a mismatch, so callers test a
// single pointer. The pointer is borrowed from the editor and is used within one call, not kept.
template <typename T>
T* Current()
{
    Editor* pEditor = Editor::s_pEditor;
    if (!pEditor)
        return nullptr;
    return dynamic_cast<T*>(pEditor->GetCurrentBrush().Get());
}

// Hands a finished operation to the undo queue. Without an editor or a queue the operation is
// dropped, but the change already made to the objects stays.
void PushOp(const ZUB::RCPtr<IEditOp>& pOp)
{
    if (Editor* pEditor = Editor::s_pEditor)
        if (IUndoQueue* pQueue = pEditor->GetUndoQueue())
            pQueue->Push(pOp);
}

// ----- Move
// ---------------------------------------------------------------------------

template <int Axis>
int l_GizmoGetMoveAxis(lua_State* L)
{
    GizmoMoveBrush* pBrush = Current<GizmoMoveBrush>();
    if (!pBrush)
        return 0;
    return ZOK::PushPoint(L, ToWorld(pBrush->GetHandleVector(Axis)));
}

// Moves the selection by an offset as one undoable step. The arguments are read before the brush
// is looked up, so a bad call is reported even while another brush is current.
int l_GizmoMoveObjects(lua_State* L)
{
    ZUB::Point* pOffset = nullptr;
    const ZOK::LuaArgs args = ZOK::GetArgs(L, pOffset);
    if (args.error) {
        ZOK::LuaReportError(L, args.error);
        return 0;
    }
    GizmoMoveBrush* pBrush = Current<GizmoMoveBrush>();
    if (!pBrush)
        return 0;
    pBrush->PlaceGizmo();
    // The old positions must be taken before the move, since the undo operation below is built
    // from them; recorded later, they would equal the new ones and undo would change nothing.
    pBrush->RecordOldPositions();
    pBrush->MoveSelectionBy(*pOffset);
    ZUB::RCPtr<IEditOp> pOp;
    CreateGizmoMoveObjectsEditOp(pOp, pBrush->FilterSelection(), pBrush->GetOldPositions());
    PushOp(pOp);
    return 0;
}

// The move and rotate gizmos' local axes: whether they are in use, and a
// toggle (local axes need exactly one object in the selection).
template <typename Brush>
int l_IsInLocalCoordinateSystem(lua_State* L)
{
    Brush* pBrush = Current<Brush>();
    if (!pBrush)
        return 0;
    lua_pushboolean(L, pBrush->IsLocal());
    return 1;
}

template <typename Brush>
int l_ToggleLocalCoordinateSystem(lua_State*)
{
    Brush* pBrush = Current<Brush>();
    if (!pBrush)
        return 0;
    // Going back from the local axes has no condition. Only the switch to them looks at the
    // selection, so a null list, or one with 0 or 2 objects, leaves the gizmo as it was.
    if (pBrush->IsLocal()) {
        pBrush->Rebuild(false);
    } else {
        ZOK::ObjList* pList = pBrush->FilterSelection();
        if (pList && pList->size() == 1)
            pBrush->Rebuild(true);
    }
    return 0;
}

// Runs the same sequence as l_GizmoMoveObjects with a drop in place of the offset. It records the
// same kind of operation, so undo treats the drop as a move.
int l_SetObjectsOnTerrain(lua_State*)
{
    GizmoMoveBrush* pBrush = Current<GizmoMoveBrush>();
    if (!pBrush)
        return 0;
    pBrush->PlaceGizmo();
    pBrush->RecordOldPositions();
    pBrush->DropSelectionOnTerrain();
    ZUB::RCPtr<IEditOp> pOp;
    CreateGizmoMoveObjectsEditOp(pOp, pBrush->FilterSelection(), pBrush->GetOldPositions());
    PushOp(pOp);
    return 0;
}

// ----- Rotate
// -------------------------------------------------------------------------

template <int Axis>
int l_GizmoGetRotAxis(lua_State* L)
{
    GizmoRotateBrush* pBrush = Current<GizmoRotateBrush>();
    if (!pBrush)
        return 0;
    return ZOK::PushPoint(L, ToWorld(pBrush->GetAxis(Axis)));
}

// The brush is tested but not read, as both vectors come from the view. Right picks one at compile
// time: true gives the first vector, false the second.
template <bool Right>
int l_GizmoGetRotScreenAxis(lua_State* L)
{
    if (!Current<GizmoRotateBrush>())
        return 0;
    gfx::Vec3 right, up;
    GetViewHalfExtents(right, up);
    return ZOK::PushPoint(L, ToWorld(Right ? right : up));
}

int l_GizmoGetRotRayToCenterAxis(lua_State* L)
{
    GizmoRotateBrush* pBrush = Current<GizmoRotateBrush>();
    if (!pBrush)
        return 0;
    gfx::Vec3 direction, eye;
    GetPickingRay(direction, eye);
    // Centre minus eye, taken in renderer space and converted to world afterwards. With the eye at
    // (0, 0, 10) and the centre at (0, 0, 4) the difference is (0, 0, -6); it is not normalized
    // here.
    return ZOK::PushPoint(L, ToWorld(ToRenderer(pBrush->GetPosition()) - eye));
}

int l_GizmoRotateObjects(lua_State* L)
{
    ZUB::Point* pAxis = nullptr;
    int nDegrees = 0;
    const ZOK::LuaArgs args = ZOK::GetArgs(L, pAxis, nDegrees);
    if (args.error) {
        ZOK::LuaReportError(L, args.error);
        return 0;
    }
    if (GizmoRotateBrush* pBrush = Current<GizmoRotateBrush>())
        pBrush->RotateObjects(*pAxis, nDegrees);
    return 0;
}

int l_IsGizmoRotateInWorldDirections(lua_State* L)
{
    GizmoRotateBrush* pBrush = Current<GizmoRotateBrush>();
    if (!pBrush)
        return 0;
    lua_pushboolean(L, pBrush->IsWorldDirections());
    return 1;
}

int l_GizmoRotateToggleWorldDirections(lua_State*)
{
    if (GizmoRotateBrush* pBrush = Current<GizmoRotateBrush>())
        pBrush->ToggleWorldDirections();
    return 0;
}

// ----- Scale
// --------------------------------------------------------------------------

int l_GizmoScaleObjects(lua_State* L)
{
    int nPercent = 0;
    const ZOK::LuaArgs args = ZOK::GetArgs(L, nPercent);
    if (args.error) {
        ZOK::LuaReportError(L, args.error);
        return 0;
    }
    GizmoScaleBrush* pBrush = Current<GizmoScaleBrush>();
    if (!pBrush)
        return 0;
    pBrush->PlaceGizmo();
    // Read before scaling for the same reason as the old positions of a move: the operation needs
    // the values that undo brings back.
    pBrush->RecordOldScales();
    // Turns percent into a factor: 150 gives 50 * 0.01 + 1 = 1.5, 50 gives 0.5, and 100 gives 1.0,
    // which leaves the size alone.
    pBrush->ScaleSelectionBy(static_cast<float>(nPercent - 100) * 0.01f + 1.0f);
    ZUB::RCPtr<IEditOp> pOp;
    CreateScaleObjectsEditOp(pOp, pBrush->FilterSelection(), pBrush->GetOldScales());
    PushOp(pOp);
    return 0;
}

// Each template argument makes a separate C function, so one body serves three axes or two
// brushes. The null pair ends the list and must stay last.
const luaL_Reg s_aGizmoFunctions[] = {
    {"GizmoGetMoveAxisX", l_GizmoGetMoveAxis<0>},
    {"GizmoGetMoveAxisY", l_GizmoGetMoveAxis<1>},
    {"GizmoGetMoveAxisZ", l_GizmoGetMoveAxis<2>},
    {"GizmoMoveObjects", l_GizmoMoveObjects},
    {"SetObjectsOnTerrain", l_SetObjectsOnTerrain},
    {"IsGizmoMoveInLocalCoordinateSystem", l_IsInLocalCoordinateSystem<GizmoMoveBrush>},
    {"GizmoMoveToggleLocalCoordinateSystem", l_ToggleLocalCoordinateSystem<GizmoMoveBrush>},
    {"GizmoGetRotAxisX", l_GizmoGetRotAxis<0>},
    {"GizmoGetRotAxisY", l_GizmoGetRotAxis<1>},
    {"GizmoGetRotAxisZ", l_GizmoGetRotAxis<2>},
    {"GizmoGetRotScreenAxisX", l_GizmoGetRotScreenAxis<true>},
    {"GizmoGetRotScreenAxisY", l_GizmoGetRotScreenAxis<false>},
    {"GizmoGetRotRayToCenterAxis", l_GizmoGetRotRayToCenterAxis},
    {"GizmoRotateObjects", l_GizmoRotateObjects},
    {"IsGizmoRotateInLocalCoordinateSystem", l_IsInLocalCoordinateSystem<GizmoRotateBrush>},
    {"GizmoRotateToggleLocalCoordinateSystem", l_ToggleLocalCoordinateSystem<GizmoRotateBrush>},
    {"IsGizmoRotateInWorldDirections", l_IsGizmoRotateInWorldDirections},
    {"GizmoRotateToggleWorldDirections", l_GizmoRotateToggleWorldDirections},
    {"GizmoScaleObjects", l_GizmoScaleObjects},
    {nullptr, nullptr},
};

} // namespace

void RegisterGizmoLua(lua_State* L)
{
    luaL_register(L, "editor", s_aGizmoFunctions);
    // luaL_register leaves the table on the stack; the pop gives the caller its stack back
    // unchanged.
    lua_pop(L, 1);
}

} // namespace EDIT
