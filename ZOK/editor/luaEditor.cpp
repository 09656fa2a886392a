// The editor's script functions in the table "editor": the selection, the
// undo queue and the mode functions Enter, Leave and Reload. Every one does
// nothing, and returns its "none" result, while no editor exists.
#include <set>

#include "ZOK/editor/edEditor.h"
#include "ZOK/editor/edPrefab.h"
#include "ZOK/editor/edGizmo.h"
#include "ZOK/editor/edPlaceBrush.h"
#include "ZOK/editor/edSelectObjectsBrush.h"
#include "ZOK/editor/edTerrainBrushes.h"
#include "ZOK/editor/edVertexBrushes.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/lua/luaVars.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/objects/geObjectClass.h"
#include "ZOK/objects/luaGameObject.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geSession.h"
#include "ZOK/world/geTerrain.h"
#include "ZUB/core/crTerminal.h"

namespace EDIT {

using ZOK::GameObject;
using ZOK::ObjList;

namespace {

// The undo, script operation and Leave functions go through this check, so they do nothing while
// an editor exists but is not active. The selection, filter and dirty flag functions read
// Editor::s_pEditor directly and need only that it exists.
Editor* Active()
{
    Editor* pEditor = Editor::s_pEditor;
    return pEditor && pEditor->IsActive() ? pEditor : nullptr;
}

// A non-null result implies that Editor::s_pEditor is set; callers rely on this and dereference
// the editor after testing only the brush.
SelectObjectsBrush* SelectBrush() { return Editor::s_pEditor ? Editor::s_pEditor->GetSelectBrush() : nullptr; }

// Reads exactly one object list; reports a bad call. False on failure.
bool ReadObjects(lua_State* L, std::vector<GameObject*>& objects) { return !ZOK::BadCall(ZOK::GetArgs(L, objects)); }

// The listed objects and, for each grouped one, its whole group, each once.
void WithGroups(const std::vector<GameObject*>& objects, ObjList& out)
{
    // Keyed by handle, because two listed objects of one group each enumerate that whole group.
    // With a and b listed from the group a, b, c, the first pass adds all three and the second
    // adds none. The output keeps the order of first appearance.
    std::set<int32_t> seen;
    for (GameObject* p : objects) {
        std::vector<GameObject*> members {p};
        if (p->IsGrouped()) {
            members.clear();
            // The enumerator starts before the first member, so Next() has to succeed before each
            // GetCurrent(). The list was emptied first, so a grouped object comes in through the
            // enumeration alone and not twice.
            ZUB::RCPtr<GameObject::IGroupEnum> pEnum;
            p->GetGroupEnum(pEnum);
            while (pEnum->Next())
                members.push_back(pEnum->GetCurrent());
        }
        for (GameObject* m : members)
            if (seen.insert(m->GetHandle()).second)
                out.push_back(m->GetHandle());
    }
}

// Turns an object list into plain pointers for the Lua return helpers; a null list gives an empty
// vector, so callers can pass an editor list without testing it.
std::vector<GameObject*> Live(ObjList* pList)
{
    std::vector<GameObject*> out;
    if (pList)
        for (GameObject* p : *pList)
            out.push_back(p);
    return out;
}

// ----- Undo queue
// -----------------------------------------------------------------

int l_Undo(lua_State*)
{
    if (Editor* pEditor = Active())
        if (IUndoQueue* pQueue = pEditor->GetUndoQueue())
            pQueue->Undo();
    return 0;
}

int l_Redo(lua_State*)
{
    if (Editor* pEditor = Active())
        if (IUndoQueue* pQueue = pEditor->GetUndoQueue())
            pQueue->Redo();
    return 0;
}

// True when at least one bit of the mask is set in the queue's flags: with flags 6, mask 4 gives
// true and mask 1 gives false. A mask of 0, no editor or no queue gives false.
int l_GetDirtyFlag(lua_State* L)
{
    int nMask = 0;
    if (ZOK::BadCall(ZOK::GetArgs(L, nMask))) {
        lua_pushnumber(L, 0);
        return 1;
    }
    Editor* pEditor = Editor::s_pEditor;
    IUndoQueue* pQueue = pEditor ? pEditor->GetUndoQueue() : nullptr;
    lua_pushboolean(L, pQueue && (pQueue->GetDirtyFlags() & nMask) != 0);
    return 1;
}

int l_ClearDirtyFlag(lua_State* L)
{
    int nMask = 0;
    if (ZOK::BadCall(ZOK::GetArgs(L, nMask))) {
        lua_pushnumber(L, 0);
        return 1;
    }
    if (Editor* pEditor = Editor::s_pEditor)
        if (IUndoQueue* pQueue = pEditor->GetUndoQueue())
            pQueue->ClearDirtyFlags(nMask);
    return 0;
}

// Taking the Editor method as a template argument makes each instance a plain function that fits
// the luaL_Reg table, so BegOperation and EndOperation share one body. The method gets a local
// list of handles, so whatever it does to that list does not reach the script's table.
template <void (Editor::*Fn)(ObjList&)>
int l_ScriptOperation(lua_State* L)
{
    std::vector<GameObject*> objects;
    if (!ReadObjects(L, objects)) {
        lua_pushnumber(L, 0);
        return 1;
    }
    if (Editor* pEditor = Active()) {
        ObjList list;
        for (GameObject* p : objects)
            list.push_back(p->GetHandle());
        (pEditor->*Fn)(list);
    }
    return 0;
}

// ----- Selection
// ---------------------------------------------------------------------

int l_GetSel(lua_State* L)
{
    return ZOK::ReturnObjList(L, Live(Editor::s_pEditor ? Editor::s_pEditor->GetSelection() : nullptr));
}

int l_GetDraggingObjects(lua_State* L)
{
    // The brush test also guards the dereference of the editor in the next line.
    const bool bBrush = SelectBrush() != nullptr;
    return ZOK::ReturnObjList(L, Live(bBrush ? Editor::s_pEditor->GetWorkingList() : nullptr));
}

int l_ClearSel(lua_State*)
{
    if (SelectObjectsBrush* pBrush = SelectBrush())
        pBrush->ClearSelection();
    return 0;
}

int l_AddToSel(lua_State* L)
{
    std::vector<GameObject*> objects;
    if (!ReadObjects(L, objects))
        return 0;
    SelectObjectsBrush* pBrush = SelectBrush();
    if (!pBrush)
        return 0;
    // Objects are selected exactly as listed, without widening to their groups as
    // ChangeSelWithUndoRedo does. The hook runs once after the whole list, so script code sees the
    // finished selection rather than each step.
    for (GameObject* p : objects)
        pBrush->Select(p);
    CallScriptHook(nullptr, "EditorSelChangedHook");
    return 0;
}

int l_ChangeSelWithUndoRedo(lua_State* L)
{
    std::vector<GameObject*> objects;
    if (!ReadObjects(L, objects))
        return 0;
    SelectObjectsBrush* pBrush = SelectBrush();
    Editor* pEditor = Editor::s_pEditor;
    if (!pBrush)
        return 0;
    // The new set is widened to whole groups first, and the same list then serves both the undo
    // operation and the selecting below, so what is recorded matches what gets selected.
    ObjList newSet;
    WithGroups(objects, newSet);
    ZUB::RCPtr<IEditOp> pOp;
    // Built before ClearSelection(), while the editor's selection still holds the old set that
    // undo has to bring back.
    CreateChangeSelectionEditOp(pOp, &newSet, pEditor->GetSelection());
    if (IUndoQueue* pQueue = pEditor->GetUndoQueue())
        pQueue->Push(pOp);
    pBrush->ClearSelection();
    for (GameObject* p : newSet)
        pBrush->Select(p);
    return 0;
}

int l_ClearSelWithUndoRedo(lua_State*)
{
    SelectObjectsBrush* pBrush = SelectBrush();
    // A locked brush is refused before anything is recorded, so the undo queue gets no entry for a
    // selection that stays as it was.
    if (!pBrush || pBrush->IsLocked())
        return 0;
    Editor* pEditor = Editor::s_pEditor;
    ObjList empty;
    ZUB::RCPtr<IEditOp> pOp;
    CreateChangeSelectionEditOp(pOp, &empty, pEditor->GetSelection());
    if (IUndoQueue* pQueue = pEditor->GetUndoQueue())
        pQueue->Push(pOp);
    pBrush->ClearSelection();
    return 0;
}

int l_DelSelWithUndoRedo(lua_State*)
{
    Editor* pEditor = Editor::s_pEditor;
    if (!SelectBrush())
        return 0;
    ObjList* pSelection = pEditor->GetSelection();
    // Evaluated on every call, so a script's change to the ignored classes counts from the next
    // deletion. An empty class list means that nothing is ignored.
    const std::string ignored = ZOK::LuaEvalString("", "return editor.sBrushesIgnoreClasses");
    const ZOK::ClassList ignoredClasses = ZOK::ParseClassSet(ignored.c_str());
    if (Live(pSelection).empty())
        return 0;
    // The operations are made while the selected objects still exist, since the loop below
    // destroys them. The tuple joins the selection change and the deletion, so one undo step
    // covers both.
    ZUB::RCPtr<IEditOp> pChange, pDelete, pTuple;
    CreateChangeSelectionEditOp(pChange, pSelection, pSelection);
    CreateDeleteObjectsEditOp(pDelete, pSelection);
    CreateTupleEditOp(pTuple, pChange, pDelete);
    // The test comes before the decrement because the index is unsigned: a size of 3 visits 2, 1,
    // 0, and an empty list is never entered. Each handle is resolved at its own turn, so an object
    // that has gone in the meantime comes back null and is skipped.
    for (size_t n = pSelection->size(); n-- > 0;) {
        ZOK::Handle h = (*pSelection)[n];
        GameObject* p = h.GetObject();
        if (p && (ignoredClasses.empty() || !ZOK::StaticIsKindOfAny(p->GetClassName(), ignoredClasses))) {
            // The flag is cleared first, because the object must not be touched after Done().
            p->ClearFlags(ZOK::gofEditorSelection);
            p->Done(false);
        }
    }
    pSelection->Tidy();
    if (IUndoQueue* pQueue = pEditor->GetUndoQueue())
        pQueue->Push(pTuple);
    return 0;
}

// Terrain picking unpacks the grass around the cursor while the select
// brush targets grass classes; when a filter change ends that, the grass of
// the whole terrain is packed again.
void RepackGrassWhenNoLongerTargeted(bool bTargetedBefore, const SelectObjectsBrush& brush)
{
    // Acts only on the change from targeted to not targeted, so callers must read the old state
    // before they alter the filter.
    if (!bTargetedBefore || brush.TargetsFlaggedClasses())
        return;
    ZOK::Realm* pRealm = ::g_pGameSession ? ::g_pGameSession->GetRealm() : nullptr;
    if (ZOK::Terrain* pTerrain = pRealm ? pRealm->GetTerrain() : nullptr)
        pTerrain->PackGrass(ZUB::Box(ZUB::Point(0, 0), ZUB::Point(pTerrain->GetWorldWidth(), pTerrain->GetWorldHeight())));
}

int l_SetSelectionFilter(lua_State* L)
{
    const char* szList = nullptr;
    if (ZOK::BadCall(ZOK::GetArgs(L, szList)))
        return 0;
    if (SelectObjectsBrush* pBrush = SelectBrush()) {
        ZOK::ClassList filter = ZOK::ParseClassSet(szList);
        // An empty list is replaced by the class "Object", so the brush is never handed an empty
        // filter here.
        if (filter.empty())
            filter.push_back(ZUB::InternedStr("Object"));
        const bool bTargeted = pBrush->TargetsFlaggedClasses();
        pBrush->SetFilter(filter);
        RepackGrassWhenNoLongerTargeted(bTargeted, *pBrush);
    }
    // Outside the brush test on purpose of order: the gizmo filters are set even while there is no
    // select brush, with the same "Object" default for a null or empty string.
    SetGizmoClassFilters(szList && *szList ? szList : "Object");
    return 0;
}

int l_GetSelectionFilter(lua_State* L)
{
    SelectObjectsBrush* pBrush = SelectBrush();
    // The table is made before the brush is tested, so scripts get a table in either case, holding
    // at least "Object". Each lua_rawseti pops the pushed name, which leaves the table on top for
    // the next round and for the return.
    lua_newtable(L);
    if (!pBrush || pBrush->GetFilter().empty()) {
        lua_pushstring(L, "Object");
        lua_rawseti(L, -2, 1);
        return 1;
    }
    int i = 1;
    for (const ZUB::InternedStr& name : pBrush->GetFilter()) {
        lua_pushstring(L, name.c_str());
        lua_rawseti(L, -2, i++);
    }
    return 1;
}

int l_SetInvertSelectionFilter(lua_State* L)
{
    bool bInvert = false;
    if (ZOK::BadCall(ZOK::GetArgs(L, bInvert)))
        return 0;
    if (SelectObjectsBrush* pBrush = SelectBrush()) {
        const bool bTargeted = pBrush->TargetsFlaggedClasses();
        pBrush->SetInvert(bInvert);
        RepackGrassWhenNoLongerTargeted(bTargeted, *pBrush);
    }
    SetGizmoFilterInverts(bInvert);
    return 0;
}

int l_IsSelectionFilterInverted(lua_State* L)
{
    SelectObjectsBrush* pBrush = SelectBrush();
    lua_pushboolean(L, pBrush && pBrush->IsInverted());
    return 1;
}

int l_ToggleSelectionLock(lua_State* L)
{
    Editor* pEditor = Editor::s_pEditor;
    SelectObjectsBrush* pBrush = SelectBrush();
    // The lock toggles only while the select brush is the current brush; otherwise the result is
    // false and the lock is left alone. The cast makes both sides IEditBrush pointers, and the
    // brush test first keeps a missing editor from being dereferenced.
    const bool bCurrent = pBrush && pEditor->GetCurrentBrush().Get() == static_cast<IEditBrush*>(pBrush);
    lua_pushboolean(L, bCurrent && pBrush->ToggleLock());
    return 1;
}

int l_AcceptedBySelectionFilter(lua_State* L)
{
    const char* szClass = nullptr;
    if (ZOK::BadCall(ZOK::GetArgs(L, szClass)))
        return 0;
    SelectObjectsBrush* pBrush = SelectBrush();
    lua_pushboolean(L, pBrush && pBrush->AcceptsClass(ZUB::InternedStr(szClass)));
    return 1;
}

// ----- Mode
// ---------------------------------------------------------------------------

// Whether the session was paused when the editor was entered.
bool s_bWasPaused = false;

int l_Enter(lua_State*)
{
    if (!Editor::s_pEditor || !::g_pGameSession)
        return 0;
    // Must be read before SetPaused(true), or it would always say paused and l_Leave would never
    // resume the session.
    s_bWasPaused = ::g_pGameSession->IsPaused();
    if (!s_bWasPaused)
        ::g_pGameSession->SetPaused(true);
    return 0;
}

int l_Leave(lua_State*)
{
    Editor* pEditor = Active();
    if (!pEditor)
        return 0;
    // Leaving in the middle of a drag ends it, so the editor stops taking
    // the mouse.
    pEditor->FinishDrag();
    ZUB::Terminal::SetCaptureTarget(nullptr);
    if (SelectObjectsBrush* pBrush = pEditor->GetSelectBrush())
        pBrush->ClearSelection();
    // Resumes only a pause that l_Enter caused: a session running on entry runs again, while one
    // already paused on entry stays paused.
    if (::g_pGameSession && ::g_pGameSession->IsPaused() && !s_bWasPaused)
        ::g_pGameSession->SetPaused(false);
    return 0;
}

int l_Reload(lua_State*)
{
    if (Editor::s_pEditor)
        Editor::s_pEditor->Reload(false);
    return 0;
}

// The names are what scripts call in the table "editor". The null pair ends the scan of
// luaL_register, so new entries go above it.
const luaL_Reg s_aEditorFunctions[] = {
    // Selection.
    {"GetSel", l_GetSel},
    {"GetDraggingObjects", l_GetDraggingObjects},
    {"ClearSel", l_ClearSel},
    {"AddToSel", l_AddToSel},
    {"ChangeSelWithUndoRedo", l_ChangeSelWithUndoRedo},
    {"ClearSelWithUndoRedo", l_ClearSelWithUndoRedo},
    {"DelSelWithUndoRedo", l_DelSelWithUndoRedo},
    {"SetSelectionFilter", l_SetSelectionFilter},
    {"GetSelectionFilter", l_GetSelectionFilter},
    {"SetInvertSelectionFilter", l_SetInvertSelectionFilter},
    {"IsSelectionFilterInverted", l_IsSelectionFilterInverted},
    {"ToggleSelectionLock", l_ToggleSelectionLock},
    {"AcceptedBySelectionFilter", l_AcceptedBySelectionFilter},
    // Undo queue.
    {"Undo", l_Undo},
    {"Redo", l_Redo},
    {"GetDirtyFlag", l_GetDirtyFlag},
    {"ClearDirtyFlag", l_ClearDirtyFlag},
    {"BegOperation", l_ScriptOperation<&Editor::BeginScriptOperation>},
    {"EndOperation", l_ScriptOperation<&Editor::EndScriptOperation>},
    // Mode.
    {"Enter", l_Enter},
    {"Leave", l_Leave},
    {"Reload", l_Reload},
    {nullptr, nullptr},
};

} // namespace

int RegisterLua(lua_State* L)
{
    // Leaves the "editor" table on the stack, which the pop after it removes again.
    luaL_register(L, "editor", s_aEditorFunctions);
    lua_pop(L, 1);
    RegisterGizmoLua(L);
    RegisterPlaceBrushLua(L);
    lua_pop(L, 1);
    RegisterTerrainBrushLua(L);
    RegisterPrefabLua(L);
    RegisterVertexBrushLua(L);
    return 0;
}

} // namespace EDIT
