// The prefab functions of the table "editor". They act on the editor's
// current prefab and its prefab brush; without an editor they do nothing
// and the questions answer false (or nothing).
#include "ZOK/editor/edPrefab.h"
#include "ZOK/editor/edTerrainEditOps.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/lua/luaPoint.h"
#include "ZOK/objects/luaGameObject.h"
#include "ZOK/world/geRealm.h"

namespace EDIT {

// A script number read as a real (angles and scales).
struct LuaNumber {
    // Also the value left behind when the argument is refused.
    double v = 0;
};
// Follows the readers' convention: null on success, otherwise the error text. The type test is
// strict, so the number 45 is read as 45.0 while the string "45" is refused, although Lua itself
// would convert it.
const char* GetArg(lua_State* L, int nIndex, LuaNumber& out)
{
    if (lua_type(L, nIndex) != LUA_TNUMBER) {
        out.v = 0;
        return ZOK::ArgTypeError(L, nIndex, "number");
    }
    out.v = lua_tonumber(L, nIndex);
    return nullptr;
}

namespace {

// May be null, so callers test the result before using it.
Prefab* CurrentPrefab() { return GetEditorPrefab(Editor::s_pEditor); }

// Looks the brush up by its id instead of taking the current one, so the selection can be read and
// set while another brush is in use.
SelectPrefabBrush* PrefabBrush()
{
    Editor* pEditor = Editor::s_pEditor;
    return pEditor ? dynamic_cast<SelectPrefabBrush*>(pEditor->GetBrush(kSelectPrefabBrush).Get()) : nullptr;
}

// Passes the length along, so a zero byte inside a grid does not cut the string short. Returns the
// number of values pushed.
int PushText(lua_State* L, const std::string& s)
{
    lua_pushlstring(L, s.data(), s.size());
    return 1;
}

int l_IsPrefabActive(lua_State* L)
{
    const Prefab* pPrefab = CurrentPrefab();
    lua_pushboolean(L, pPrefab && !pPrefab->IsEmpty());
    return 1;
}

// A missing brush counts as an empty selection, so the answer is then true.
int l_IsPrefabSelectionEmpty(lua_State* L)
{
    const SelectPrefabBrush* pBrush = PrefabBrush();
    lua_pushboolean(L, !pBrush || pBrush->IsSelectionEmpty());
    return 1;
}

int l_SetPrefabSelection(lua_State* L)
{
    ZUB::Point *pA = nullptr, *pB = nullptr;
    // The check has to come before the points are used: a reader that fails leaves its pointer
    // null.
    if (ZOK::BadCall(ZOK::GetArgs(L, pA, pB)))
        return 0;
    if (SelectPrefabBrush* pBrush = PrefabBrush())
        pBrush->SetSelection(*pA, *pB);
    return 0;
}

int l_GetPrefabGrids(lua_State* L)
{
    const SelectPrefabBrush* pBrush = PrefabBrush();
    ZOK::Realm* pRealm = CurrentEditRealm();
    PrefabGrids grids;
    // The order of the tests matters, because the capture dereferences both the brush and the
    // terrain. If one test fails the script gets no values at all, not a partial set.
    if (!pBrush || pBrush->IsSelectionEmpty() || !pRealm || !pRealm->GetTerrain() ||
        !CapturePrefabGrids(*pRealm->GetTerrain(), pBrush->GetSnappedBox(), grids))
        return 0;
    // Seven results, in a fixed order: logic grid, its size, visible grid, type grid, its size,
    // the size in world units, and the centre. The first five match the arguments of
    // l_SetPrefabGrids in order, so a script can pass them straight on.
    PushText(L, grids.logic);
    ZOK::PushPoint(L, ZUB::Point(grids.w, grids.h, ZUB::kNoZ));
    PushText(L, grids.visible);
    PushText(L, grids.types);
    ZOK::PushPoint(L, ZUB::Point(grids.typeW, grids.typeH, ZUB::kNoZ));
    // Cells times cell size: a grid of 10 by 6 cells measures 10 * kPrefabCell by 6 * kPrefabCell.
    ZOK::PushPoint(L, ZUB::Point(grids.w * kPrefabCell, grids.h * kPrefabCell, ZUB::kNoZ));
    ZOK::PushPoint(L, grids.center);
    return 7;
}

int l_SetPrefabGrids(lua_State* L)
{
    const char *szLogic = nullptr, *szVisible = nullptr, *szTypes = nullptr;
    ZUB::Point *pSize = nullptr, *pTypeSize = nullptr;
    if (ZOK::BadCall(ZOK::GetArgs(L, szLogic, pSize, szVisible, szTypes, pTypeSize)))
        return 0;
    if (Prefab* pPrefab = CurrentPrefab())
        pPrefab->Load(szLogic, pSize->x, pSize->y, szVisible, szTypes, pTypeSize->x, pTypeSize->y);
    return 0;
}

// An empty prefab still gives its position; only a missing one returns nothing.
int l_GetPrefabPos(lua_State* L)
{
    const Prefab* pPrefab = CurrentPrefab();
    if (!pPrefab)
        return 0;
    return ZOK::PushPoint(L, pPrefab->GetPosition());
}

int l_ClearPrefab(lua_State*)
{
    if (Prefab* pPrefab = CurrentPrefab())
        pPrefab->Clear();
    return 0;
}

// A bad call returns nothing, while a missing prefab answers false.
int l_PrefabContainsPoint(lua_State* L)
{
    ZUB::Point* pPoint = nullptr;
    bool bExact = false;
    if (ZOK::BadCall(ZOK::GetArgs(L, pPoint, bExact)))
        return 0;
    const Prefab* pPrefab = CurrentPrefab();
    lua_pushboolean(L, pPrefab && pPrefab->ContainsPoint(*pPoint, bExact));
    return 1;
}

int l_PrefabApplyTransform(lua_State* L)
{
    ZUB::Point *pOrigin = nullptr, *pAxis = nullptr, *pPos = nullptr;
    LuaNumber angle, scale;
    if (ZOK::BadCall(ZOK::GetArgs(L, pOrigin, angle, pAxis, scale, pPos)))
        return 0;
    const Prefab* pPrefab = CurrentPrefab();
    if (!pPrefab || pPrefab->IsEmpty())
        return 0;
    auto fAngle = static_cast<float>(angle.v), fScale = static_cast<float>(scale.v);
    // Axis and position are copied because the script's points live in Lua's own memory, and
    // writing through the pointers would change the caller's values. The four locals are pushed
    // back after the call, so the script receives them as ApplyTransform leaves them.
    ZUB::Point axis = *pAxis, pos = *pPos;
    ZOK::Realm* pRealm = CurrentEditRealm();
    // The terrain may be null here, when there is no realm.
    pPrefab->ApplyTransform(pRealm ? pRealm->GetTerrain() : nullptr, *pOrigin, fAngle, axis, fScale, pos);
    lua_pushnumber(L, fAngle);
    ZOK::PushPoint(L, axis);
    lua_pushnumber(L, fScale);
    ZOK::PushPoint(L, pos);
    return 4;
}

int l_PrefabCopyType(lua_State* L)
{
    ZUB::Point *pCenter = nullptr, *pFrom = nullptr;
    LuaNumber radius, angle;
    if (ZOK::BadCall(ZOK::GetArgs(L, pCenter, pFrom, radius, angle)))
        return 0;
    // The radius loses its fraction, so 2.9 becomes 2; the angle keeps its own as a float.
    if (Prefab* pPrefab = CurrentPrefab())
        pPrefab->CopyType(CurrentEditRealm(), *pCenter, *pFrom, static_cast<int>(radius.v),
                          static_cast<float>(angle.v));
    return 0;
}

// Writes the prefab's grids at a point and returns the box that Apply reports. Without a prefab a
// default box is still pushed, so after a good call the script gets a value either way.
int l_ApplyPrefabGrids(lua_State* L)
{
    ZUB::Point* pPoint = nullptr;
    bool bExact = false;
    if (ZOK::BadCall(ZOK::GetArgs(L, pPoint, bExact)))
        return 0;
    ZUB::Box box;
    if (Prefab* pPrefab = CurrentPrefab())
        box = pPrefab->Apply(CurrentEditRealm(), *pPoint, bExact, Editor::s_pEditor->GetUndoQueue());
    return ZOK::PushBox(L, box);
}

const luaL_Reg s_aPrefabFunctions[] = {
    {"IsPrefabActive", l_IsPrefabActive},
    {"IsPrefabSelectionEmpty", l_IsPrefabSelectionEmpty},
    {"SetPrefabSelection", l_SetPrefabSelection},
    {"GetPrefabGrids", l_GetPrefabGrids},
    {"SetPrefabGrids", l_SetPrefabGrids},
    {"GetPrefabPos", l_GetPrefabPos},
    {"ClearPrefab", l_ClearPrefab},
    {"PrefabContainsPoint", l_PrefabContainsPoint},
    {"PrefabApplyTransform", l_PrefabApplyTransform},
    {"PrefabCopyType", l_PrefabCopyType},
    {"ApplyPrefabGrids", l_ApplyPrefabGrids},
    {nullptr, nullptr},
};

} // namespace

void RegisterPrefabLua(lua_State* L) { ZOK::RegisterLuaFunctions(L, "editor", s_aPrefabFunctions); }

} // namespace EDIT
