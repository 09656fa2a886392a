/*
 * Places objects in two ways: one class or group carried under the cursor, and a scatter that
 * fills the brush's stroke. The carried objects live in the editor's working list;
 * MoveCursorObjects shifts them with m_Anchor, a drag turns them about it, and the release makes
 * them permanent and creates the next set. The scatter derives its points from a seed and a grid,
 * so each step of a drag finds the same points again. It hides matching objects it meets, keeps
 * those standing exactly on a point, and deletes the rest at release. Both hand back one combined
 * edit operation.
 */
#include "ZOK/editor/edPlaceBrush.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Platform/ptVirtualKeys.h"
#include "ZOK/editor/edBrushPreview.h"
#include "ZOK/editor/edConfigVars.h"
#include "ZOK/editor/edGizmo.h"
#include "ZOK/editor/edSelectObjectsBrush.h"
#include "ZOK/editor/edSnap.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/lua/luaPoint.h"
#include "ZOK/lua/luaVars.h"
#include "ZOK/lua/luaWatchdog.h"
#include "ZOK/objects/geEntity.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/objects/geObjectClass.h"
#include "ZOK/objects/luaGameObject.h"
#include "ZOK/world/geMap.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geTerrain.h"
#include "ZOK/world/geTerrainTextures.h"
#include "ZUB/core/crAngle.h"
#include "ZUB/core/crDebug.h"
#include "ZUB/core/crRandom.h"
#include "ZUB/core/crSystem.h"
#include "ZUB/core/crTerminal.h"
#include "ZUB/fs/fsFileSystem.h"

namespace EDIT {

using ZOK::GameObject;
using ZOK::ObjList;

ZUB::DebugCategory g_dcEditorPlace(1, "EditorPlace");

namespace {

constexpr uint32_t kCursorEnumFlags = ZOK::efNoSurfaces | ZOK::efVisible | ZOK::efNoGeometricSurf; // 0x1C
constexpr uint32_t kNoSurfaceFlags = ZOK::efNoSurfaces | ZOK::efNoGeometricSurf; // 0x14
// The scatter leaves this margin free along each side of the map.
constexpr int32_t kEdge = 1000;

// Shared by the static scatter functions: FillJitterTable must have run before Candidate reads it,
// which BeginDrag sees to.
uint32_t s_JitterTable[100];
// 0 means no fixed seed; BeginDrag then takes the tick count.
uint32_t s_nFixedSeed = 0;

// The live object of a handle; null when it is gone or going.
GameObject* Resolve(ZOK::Handle handle)
{
    GameObject* pObject = ZOK::ResolveHandle(handle);
    return pObject && !(pObject->GetFlags() & ZOK::gofWaitingGC) ? pObject : nullptr;
}

bool ShiftHeld()
{
    return ZUB::Terminal::IsKeyDown(Platform::kVkShift) || ZUB::Terminal::IsKeyDown(Platform::kVkLShift)
        || ZUB::Terminal::IsKeyDown(Platform::kVkRShift);
}

ZOK::Terrain* CurrentTerrain()
{
    ZOK::Realm* pRealm = GameObject::GetRealm();
    return pRealm ? pRealm->GetTerrain() : nullptr;
}

// The terrain height at a point on the 200-unit grid; no height without a
// terrain or a point.
int32_t GroundAt(const ZUB::Point& p)
{
    ZOK::Terrain* pTerrain = CurrentTerrain();
    if (!pTerrain || p.x == ZUB::kNoZ)
        return ZUB::kNoZ;
    return ZOK::SampleHeightGrid(p, 200, pTerrain->GetVisibleHeights(), pTerrain->GetWidth(), pTerrain->GetHeight());
}

// The world box of the object's surfaces in its current state.
ZUB::Box SurfaceBox(GameObject* pObject)
{
    ZUB::Box box;
    if (const ZOK::Entity* pEntity = pObject->GetEntity())
        pEntity->GetStateSurfacesBox(pObject->GetState(), box);
    // An object without an entity or without surfaces gives a default box, so that no empty box is
    // carried into world coordinates.
    return box.IsEmpty() ? ZUB::Box() : pObject->LocalBoxToWorld(box);
}

void Reapply(const ZUB::Box& box)
{
    if (box.IsEmpty())
        return;
    if (ZOK::Realm* pRealm = GameObject::GetRealm())
        pRealm->ReapplySurfaces(box, 0xFFFFFFFFu, static_cast<int32_t>(0x80000000u));
}

// A group file name: one plain name, nothing that leads out of the folder.
bool IsPlainName(const std::string& name)
{
    return !name.empty() && name.find('/') == std::string::npos && name.find('\\') == std::string::npos
        && name.find("..") == std::string::npos;
}

// Calls the class's "__place" with the object, when the class has one.
void CallPlace(GameObject* pObject)
{
    lua_State* L = ZOK::g_L;
    if (!L)
        return;
    // The stack height is restored at the end whichever table or function turns out to be absent,
    // so the nested tests need no pops of their own. A script error is logged and the object
    // stays; the message has to be read before the stack is cut back.
    const int nTop = lua_gettop(L);
    lua_getglobal(L, "game");
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "g_Classes");
        if (lua_istable(L, -1)) {
            lua_getfield(L, -1, pObject->GetClassName().c_str());
            if (lua_istable(L, -1)) {
                lua_getfield(L, -1, "__place");
                if (lua_isfunction(L, -1)) {
                    ZOK::PushLuaObject(L, pObject);
                    ZOK::ScriptCallWatch watch(L, "__place");
                    if (lua_pcall(L, 1, 0, 0) != 0)
                        ZUB::LogError(g_dcEditorPlace, "Error callin '__place' function for object of class %s : %s",
                            pObject->GetClassName().c_str(), lua_tostring(L, -1));
                }
            }
        }
    }
    lua_settop(L, nTop);
}

} // namespace

// ----- Single object
// ---------------------------------------------------------------

void PlaceSingleObjectBrush::Init(ZOK::Terrain* pTerrain)
{
    m_bRotating = false;
    // Without a terrain or editor the list is null, which switches the brush off: HasCursorObjects
    // then answers false and CreateCursorObjects returns at once.
    m_pWorking = pTerrain && Editor::s_pEditor ? Editor::s_pEditor->GetWorkingList() : nullptr;
}

void PlaceSingleObjectBrush::Done() { RemoveCursorObjects(); }

bool PlaceSingleObjectBrush::HasCursorObjects()
{
    if (!m_pWorking)
        return false;
    return m_pWorking->begin().GetObject() != nullptr;
}

// Takes an object into the working list by handle and marks it as carried by the cursor. The
// enumeration flags set here are taken off again in EndDrag, apart from those the object's class
// has by default.
void PlaceSingleObjectBrush::AddCursorObject(GameObject* pObject)
{
    pObject->SetHierarchyEnumFlags(kCursorEnumFlags);
    pObject->SetFlags(ZOK::gofEditorCursorObj);
    if (m_pWorking)
        m_pWorking->push_back(pObject->GetHandle());
}

void PlaceSingleObjectBrush::RemoveCursorObjects()
{
    if (!m_pWorking)
        return;
    // The pointers are copied first so that the list is not being walked while its objects are
    // destroyed; Tidy follows once they are gone.
    std::vector<GameObject*> objects;
    for (GameObject* pObject : *m_pWorking)
        objects.push_back(pObject);
    for (GameObject* pObject : objects)
        pObject->Done();
    m_pWorking->Tidy();
}

// Fills the working list at m_Anchor, so the anchor has to be up to date beforehand. A class list
// that starts with ':' names a group script, so ":Camp" runs Data/Groups/Camp.lua; otherwise one
// object of the class at m_nClass is made. A refused name, a file that does not exist or an empty
// list creates nothing.
void PlaceSingleObjectBrush::CreateCursorObjects()
{
    if (!m_pWorking)
        return;
    const std::string& list = g_StateObjClassList.m_sValue;
    if (!list.empty() && list[0] == ':') {
        const std::string name = list.substr(1);
        if (!IsPlainName(name)) {
            ZUB::LogError(g_dcEditorPlace, "Group file name refused (not a plain name): %s", name.c_str());
        } else {
            const std::string path = "Data/Groups/" + name + ".lua";
            lua_State* L = ZOK::g_L;
            if (L && ZUB::FS::Exists(path.c_str())) {
                const int nTop = lua_gettop(L);
                // The script finds the anchor, with its ground height, in the global __pt.
                ZUB::Point* pPoint = ZOK::PushNewPoint(L);
                *pPoint = ZUB::Point(m_Anchor.x, m_Anchor.y, GroundAt(m_Anchor));
                lua_setglobal(L, "__pt");
                // A script that returns nothing leaves the stack at nTop and is skipped. Of
                // several results the last one is read as the object list.
                if (ZOK::RunLuaFile(path.c_str(), nullptr, true) && lua_gettop(L) > nTop) {
                    std::vector<GameObject*> objects;
                    if (ZOK::LuaToObjList(L, lua_gettop(L), objects))
                        for (GameObject* pObject : objects)
                            AddCursorObject(pObject);
                }
                lua_settop(L, nTop);
            }
        }
    } else if (!m_Classes.empty()) {
        // The modulo keeps the index inside the list; the test for an empty list above keeps it
        // from dividing by zero.
        const ZUB::InternedStr cls = m_Classes[static_cast<size_t>(m_nClass) % m_Classes.size()];
        if (GameObject* pObject = GameObject::Create(cls, ZUB::Point(m_Anchor.x, m_Anchor.y, ZUB::kNoZ))) {
            pObject->SetHierarchyEnumFlags(ZOK::efNoGeometricSurf);
            pObject->SetHierarchyEnumFlags(ZOK::efNoSurfaces);
            pObject->SetPosNow(m_Anchor);
            AddCursorObject(pObject);
            CallPlace(pObject);
            // The rest of the object's editor group comes along.
            if (EditorGroups* pGroups = GetEditorGroups())
                for (GameObject* p = pGroups->GetGroupLink(pObject); p && p != pObject; p = pGroups->GetGroupLink(p)) {
                    // The group links form a ring: the walk ends when it comes back to the first
                    // object or meets a null link.
                    p->SetPosNow(m_Anchor);
                    AddCursorObject(p);
                }
        }
    }
    if (ZOK::Realm* pRealm = GameObject::GetRealm())
        pRealm->ResumePassEdits(ZUB::Box());
}

void PlaceSingleObjectBrush::OnClassListChanged()
{
    m_Classes.clear();
    m_nClass = 0;
    const std::string& list = g_StateObjClassList.m_sValue;
    if (list.empty() || list[0] != ':') {
        ZOK::ClassList parsed;
        std::string error;
        ZOK::ParseClassList(list.c_str(), parsed, error);
        m_Classes = ZOK::ExpandClassList(parsed);
        // The whole text is also tried as one class name: when it names a class in the expanded
        // list, the brush starts on that class and not on the first entry.
        const ZUB::InternedStr whole(list.c_str());
        for (size_t i = 0; i < m_Classes.size(); ++i)
            if (m_Classes[i] == whole) {
                m_nClass = static_cast<int32_t>(i);
                break;
            }
    }
    // Objects are replaced only if some are already on the cursor, so a change of the list alone
    // does not make any appear.
    if (HasCursorObjects()) {
        RemoveCursorObjects();
        CreateCursorObjects();
    }
}

void PlaceSingleObjectBrush::NextClass()
{
    if (!HasCursorObjects() || m_Classes.empty())
        return;
    // Wraps round: with three classes the index goes 0, 1, 2, 0. The old objects must go before
    // the new ones are made, as both use the same working list.
    m_nClass = m_nClass + 1 >= static_cast<int32_t>(m_Classes.size()) ? 0 : m_nClass + 1;
    RemoveCursorObjects();
    CreateCursorObjects();
}

void PlaceSingleObjectBrush::PrevClass()
{
    if (!HasCursorObjects() || m_Classes.empty())
        return;
    // The same ring backwards: from 0 it goes to the last class.
    m_nClass = m_nClass - 1 < 0 ? static_cast<int32_t>(m_Classes.size()) - 1 : m_nClass - 1;
    RemoveCursorObjects();
    CreateCursorObjects();
}

// A delta of 0 counts as backwards. The result is true even when there was no class to change to.
bool PlaceSingleObjectBrush::OnWheel(int32_t nDelta)
{
    if (nDelta < 1)
        PrevClass();
    else
        NextClass();
    return true;
}

// Starts the turn. Positions and angles are saved in the order of the working list, and Drag pairs
// them up again by that order, so the list must not be reordered while the drag runs.
void PlaceSingleObjectBrush::BeginDrag(const ZUB::Point& cursor)
{
    if (!HasCursorObjects())
        return;
    m_bRotating = true;
    m_nStartAngle = AngleToPoint(m_Anchor, cursor);
    m_SavedPos.clear();
    m_SavedAngles.clear();
    for (GameObject* pObject : *m_pWorking) {
        pObject->ClearFlags(ZOK::gofEditorCursorObj);
        m_SavedPos.push_back(pObject->GetPos());
        // Kept in whole units of 60: an angle of 5430 is saved as 90, and the remaining 30 is
        // dropped when Drag writes it back.
        m_SavedAngles.push_back(pObject->GetAngle() / 60);
    }
    Drag(cursor);
}

// Turns the objects about m_Anchor from their saved state and not from their present one, so
// rounding and clamping do not add up over the steps. With a start angle of 30 and the cursor now
// at 120, d is 90 and a saved angle of 45 becomes 135 * 60 = 8100. Heights stay as saved.
void PlaceSingleObjectBrush::Drag(const ZUB::Point& cursor)
{
    if (cursor.x == ZUB::kNoZ || !m_pWorking)
        return;
    const int32_t d = AngleToPoint(m_Anchor, cursor) - m_nStartAngle;
    size_t i = 0;
    for (GameObject* pObject : *m_pWorking) {
        // Objects beyond the saved entries have no start state to turn from.
        if (i >= m_SavedPos.size())
            break;
        const int32_t t = pObject->GetTime();
        pObject->SetAngle((m_SavedAngles[i] + d) * 60, t, 0);
        const ZUB::Point& saved = m_SavedPos[i];
        const ZUB::Point r = ZUB::RotateZ(ZUB::Point(saved.x - m_Anchor.x, saved.y - m_Anchor.y, 0), d);
        ZUB::Point p(m_Anchor.x + r.x, m_Anchor.y + r.y, saved.z);
        pObject->SetPos(ClampToMap(pObject, p), t, 0);
        ++i;
    }
}

// Ends the turn and makes the carried objects part of the map. The old selection is recorded
// before it is cleared, then the placed objects become the new selection, from which the placement
// operation is built. Both operations go out as one, so a single undo covers them.
void PlaceSingleObjectBrush::EndDrag(const ZUB::Point& cursor, ZUB::RCPtr<IEditOp>& out)
{
    Editor* pEditor = Editor::s_pEditor;
    if (!pEditor || !m_pWorking || !HasCursorObjects()) {
        m_bRotating = false;
        return;
    }
    Drag(cursor);
    std::vector<GameObject*> objects;
    for (GameObject* pObject : *m_pWorking)
        objects.push_back(pObject);
    // Snapping works on one object; a group, or a held Shift key, leaves the position as dragged.
    if (!ShiftHeld() && objects.size() == 1) {
        ObjList one;
        one.push_back(objects[0]->GetHandle());
        DrawSnapPoints(one);
        SnapObject(objects[0], true);
    }
    ZUB::RCPtr<IEditOp> pSelection;
    CreateChangeSelectionEditOp(pSelection, nullptr, pEditor->GetSelection());
    if (SelectObjectsBrush* pSelect = pEditor->GetSelectBrush())
        pSelect->ClearSelection();
    ZUB::Box changed;
    for (GameObject* pObject : objects) {
        pObject->SetFlags(ZOK::gofEditorSelection | ZOK::gofPermanent);
        const uint32_t nDefault = pObject->GetClass() ? pObject->GetClass()->m_nDefaultEnumFlags : 0;
        // Flags that the class has by default stay set: with 0x14 to clear and a default of 0x10,
        // only 0x04 is cleared.
        pObject->ClearHierarchyEnumFlags(kNoSurfaceFlags & ~nDefault);
        changed.Add(SurfaceBox(pObject));
    }
    // Done once for the joined box, after the flags of all the objects have been cleared.
    Reapply(changed);
    ObjList* pSelected = pEditor->GetSelection();
    ObjList* pLast = pEditor->GetLastPlaced();
    pLast->Tidy();
    for (GameObject* pObject : objects) {
        if (!ListContains(*pSelected, pObject->GetHandle()))
            pSelected->push_back(pObject->GetHandle());
        pLast->push_back(pObject->GetHandle());
    }
    m_pWorking->Tidy();
    ZUB::RCPtr<IEditOp> pPlaced;
    CreatePlaceObjectsEditOp(pPlaced, pSelected);
    CreateTupleEditOp(out, pSelection, pPlaced);
    m_Anchor = cursor;
    m_bRotating = false;
    // Unless the script variable is set, a new set is created at the release point and placing
    // goes on.
    if (!ZOK::LuaEvalInt(0, "if editor.sbStopAfterFirstPlaced then return 1 end"))
        CreateCursorObjects();
}

void PlaceSingleObjectBrush::MoveCursorObjects(const ZUB::Point& cursor)
{
    if (!m_pWorking || cursor.x == ZUB::kNoZ)
        return;
    std::vector<GameObject*> objects;
    for (GameObject* pObject : *m_pWorking)
        objects.push_back(pObject);
    // While turning, the objects stay with their anchor and just the line and the snap preview are
    // drawn; Drag does the turning.
    if (m_bRotating) {
        // The turning line from the anchor to the cursor.
        DrawTerrainLine(m_Anchor, cursor, 0xFFFFFFFFu);
        if (!ShiftHeld() && objects.size() == 1) {
            ObjList one;
            one.push_back(objects[0]->GetHandle());
            DrawSnapPoints(one);
            SnapObject(objects[0], false);
        }
        return;
    }
    // The whole group moves by what its most constrained member can.
    int32_t dx = cursor.x - m_Anchor.x, dy = cursor.y - m_Anchor.y;
    // Each object passes on the shift it can follow: if the cursor asks for 500 and the second
    // object stops after 200, the group moves 200. Its shape is kept this way.
    for (GameObject* pObject : objects) {
        const ZUB::Point& pos = pObject->GetPos();
        const ZUB::Point kept = ClampToMap(pObject, ZUB::Point(pos.x + dx, pos.y + dy, pos.z));
        dx = kept.x - pos.x;
        dy = kept.y - pos.y;
    }
    const ZUB::Point next(m_Anchor.x + dx, m_Anchor.y + dy, m_Anchor.z);
    const int32_t hOld = GroundAt(m_Anchor), hNew = GroundAt(next);
    // One height difference, taken at the anchor, goes to the whole group, so the objects keep
    // their heights relative to each other: ground 1200 to 1350 lifts each by 150. Where either
    // height is unknown, or an object has none, its z is left as it is.
    const int32_t dz = hOld == ZUB::kNoZ || hNew == ZUB::kNoZ ? ZUB::kNoZ : hNew - hOld;
    for (GameObject* pObject : objects) {
        const ZUB::Point& pos = pObject->GetPos();
        ZUB::Point p(pos.x + dx, pos.y + dy, pos.z == ZUB::kNoZ || dz == ZUB::kNoZ ? pos.z : pos.z + dz);
        if (!(pObject->GetClassFlags() & ZOK::cfOutsider))
            p = ClampToMapInterior(p);
        pObject->SetPos(p, pObject->GetTime(), 0);
    }
    // The anchor moves with the objects: where the map's edge stopped them,
    // it stops too, so that they come back under the cursor as soon as it
    // returns (the cursor's own point would leave them offset by what the
    // edge held back, from then on).
    m_Anchor = next;
}

// ----- Scatter
// ---------------------------------------------------------------------

void PlaceObjectsBrush::SetFixedSeed(uint32_t nSeed) { s_nFixedSeed = nSeed; }

// Fills the table from the seed, each entry from the one before, so the same seed gives the same
// scatter points.
void PlaceObjectsBrush::FillJitterTable(uint32_t nSeed)
{
    s_JitterTable[0] = nSeed;
    for (uint32_t k = 1; k < 100; ++k) {
        const uint32_t p = s_JitterTable[k - 1];
        // The shift is on a signed value: with the top bit set, ones move in, so 0x80000000 gives
        // 0xFFFFFFFE. An unsigned shift would change the table and with it where a given seed puts
        // its objects.
        const uint32_t shifted = static_cast<uint32_t>(static_cast<int32_t>(p) >> 30);
        s_JitterTable[k] = 1812433253u * (p ^ shifted) + k;
    }
}

// Maps v to lo..hi-1; hi itself is not reached. Equal bounds are answered first, as the modulo
// would divide by zero. Unsigned arithmetic lets lo be negative: Range(7, -3, 3) is -3 + 7 % 6 =
// -2.
int32_t PlaceObjectsBrush::Range(uint32_t v, int32_t lo, int32_t hi)
{
    if (lo == hi)
        return lo;
    return static_cast<int32_t>(static_cast<uint32_t>(lo) + v % static_cast<uint32_t>(hi - lo));
}

// The point of grid cell (i, j), which depends on nothing but the seed, table, spacing and cell;
// that is how later steps recognise it. The same offset goes to x and y, so a point moves along
// the diagonal. Spacing 200, cell (3, 5) and value 250 give -100 + 250 % 200 = -50, so (550, 950).
// The value is handed back for PlaceAt.
ZUB::Point PlaceObjectsBrush::Candidate(uint32_t nSeed, int32_t nSpacing, int32_t i, int32_t j, uint32_t& nValue)
{
    const uint32_t ui = static_cast<uint32_t>(i), uj = static_cast<uint32_t>(j);
    const uint32_t h = (i & 1) == 0 ? (((nSeed << 10) ^ ui) * 4) ^ uj : (((nSeed << 10) ^ uj) * 4) ^ ui;
    nValue = s_JitterTable[(h * 32) % 100];
    const int32_t nHalf = nSpacing / 2;
    const int32_t o = nSpacing < 2 ? 0 : Range(nValue, -nHalf, nHalf);
    return ZUB::Point(nSpacing * i + o, nSpacing * j + o, ZUB::kNoZ);
}

void PlaceObjectsBrush::Init(ZOK::Terrain* pTerrain)
{
    Done();
    // A spacing of 0 makes Drag return until BeginDrag has read the settings.
    m_nRadius = m_nSpacing = 0;
    m_bEnrich = false;
    m_nStartType = 0;
    m_bRandomizeRotation = m_bRandomizeSize = true;
    if (pTerrain) {
        m_Mask.Allocate(pTerrain->GetWorldWidth(), pTerrain->GetWorldHeight());
        LoadEnrichTerrainTable();
    }
}

void PlaceObjectsBrush::Done() { m_Mask.Free(); }

void PlaceObjectsBrush::LoadEnrichTerrainTable()
{
    m_Enrich.clear();
    lua_State* L = ZOK::g_L;
    if (!L)
        return;
    // Read through table access: the names are keys, never script text.
    const int nTop = lua_gettop(L);
    lua_getglobal(L, "editor");
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "EnrichTerrain");
        if (lua_istable(L, -1)) {
            lua_pushnil(L);
            while (lua_next(L, -2)) {
                // The key's type is tested before lua_tostring, which would turn a number key into
                // a string in place and upset lua_next. The same holds for the inner loop.
                if (lua_type(L, -2) == LUA_TSTRING && lua_istable(L, -1)) {
                    EnrichEntry entry;
                    entry.m_Type = lua_tostring(L, -2);
                    lua_pushnil(L);
                    while (lua_next(L, -2)) {
                        // {Class = weight}; a class listed without a value
                        // ({"Class"}) counts 1.
                        const char* szClass = nullptr;
                        int nWeight = 1;
                        if (lua_type(L, -2) == LUA_TSTRING) {
                            szClass = lua_tostring(L, -2);
                            if (!ZOK::LuaValueToInt(L, lua_gettop(L), nWeight))
                                nWeight = 1;
                        } else if (lua_type(L, -1) == LUA_TSTRING) {
                            szClass = lua_tostring(L, -1);
                        }
                        if (szClass) {
                            entry.m_Classes.emplace_back(ZUB::InternedStr(szClass), nWeight);
                            entry.m_nTotal += nWeight;
                        }
                        lua_pop(L, 1);
                    }
                    m_Enrich.push_back(std::move(entry));
                }
                // Only the value is popped; the key stays for the next lua_next.
                lua_pop(L, 1);
            }
        }
    }
    lua_settop(L, nTop);
}

// Picks the classes for one ground type by weight, from the first entry of that type that has
// classes. Without such an entry m_Classes stays empty, and UpdateDirty places nothing there.
void PlaceObjectsBrush::ChooseEnrichClasses(uint8_t nType)
{
    m_Classes.clear();
    const std::string& name = ZOK::GetTerrainTexture(nType).m_Name;
    for (const EnrichEntry& entry : m_Enrich) {
        if (entry.m_Type != name || entry.m_Classes.empty())
            continue;
        int32_t r = ZUB::g_pRandom ? ZUB::g_pRandom->Below(entry.m_nTotal + 1) : 0;
        size_t k = 0;
        // Walks down the weights: with 3 and 5, r = 4 exceeds 3, becomes 1 and stops at the second
        // class. The size test stops the walk at the last class whatever is left of r.
        while (k + 1 < entry.m_Classes.size() && r > entry.m_Classes[k].second) {
            r -= entry.m_Classes[k].second;
            ++k;
        }
        m_Classes = ZOK::ExpandClassList(ZOK::ParseClassSet(entry.m_Classes[k].first.c_str()));
        return;
    }
}

void PlaceObjectsBrush::BeginDrag(const ZUB::Point& cursor)
{
    m_Mask.Zero();
    // Both points are equal, so the first step paints the brush's footprint around the click
    // alone.
    m_Prev = m_Last = cursor;
    m_nRadius = g_StateBrushSize.m_nValue;
    m_Classes = ZOK::ExpandClassList(ZOK::ParseClassSet(g_StateObjClassList.m_sValue.c_str()));
    m_nSeed = s_nFixedSeed ? s_nFixedSeed : ZUB::GetTickCount();
    // Seeded too, because the weighted choice of classes draws from it and should follow the
    // drag's seed.
    if (ZUB::g_pRandom)
        ZUB::g_pRandom->Seed(m_nSeed);
    FillJitterTable(m_nSeed);
    m_nSpacing = g_StateBrushObjectsDensity.m_nValue;
    m_nStartType = 0;
    // The ground type under the first click is what a held Control key confines the scatter to;
    // out of bounds it stays 0.
    if (ZOK::Terrain* pTerrain = CurrentTerrain())
        if (pTerrain->IsInBounds(cursor))
            m_nStartType = pTerrain->GetTypeAt(cursor);
    m_Dirty = BoxAround(cursor, m_nRadius);
    if (ZOK::Terrain* pTerrain = CurrentTerrain())
        pTerrain->UnpackGrass(m_Dirty);
    for (GameObject* pObject : m_Placeholders) {
        m_PlacedSet.erase(pObject->GetHandle());
        pObject->Done();
    }
    m_Placeholders.Tidy();
    m_Placed.Tidy();
    m_PlacedSet.clear();
    m_PlacedAt.clear();
    m_PointMap.clear();
    Drag(cursor);
}

void PlaceObjectsBrush::Drag(const ZUB::Point& cursor)
{
    if (cursor.x == ZUB::kNoZ || m_Prev.x == ZUB::kNoZ || m_nSpacing == 0)
        return;
    // Only the cells the previous step marked go back to 0.
    m_Mask.ZeroLastStroke();
    m_Mask.PaintStroke(m_Prev, cursor, m_nRadius);
    // The mask holds just the latest stroke, while this box grows over the whole drag. UpdateDirty
    // therefore walks all the ground touched so far but acts on marked cells alone.
    m_Dirty.Add(BoxAround(cursor, m_nRadius));
    if (ZOK::Terrain* pTerrain = CurrentTerrain()) {
        m_Dirty.IntersectWith(pTerrain->GetBounds());
        if (!m_Dirty.IsValid())
            m_Dirty = ZUB::Box();
        pTerrain->UnpackGrass(m_Dirty);
    }
    UpdateDirty();
    // As in the path brush, the start of the next stroke trails by one point, so strokes overlap.
    m_Prev = m_Last;
    m_Last = cursor;
}

// Called by EnumBox for the objects in the dirty box; collects those the brush replaces. An object
// counts if its class fits, its position is marked and, with Control held, its ground is of the
// starting type. When enriching, the class must instead be listed for the ground it stands on.
int PlaceObjectsBrush::OnObject(GameObject* pObject)
{
    if (!m_bEnrich && !ZOK::StaticIsKindOfAny(pObject->GetClassName(), m_Classes))
        return 1;
    const ZUB::Point& pos = pObject->GetPos();
    if (!m_Mask.IsMarked(pos))
        return 1;
    ZOK::Terrain* pTerrain = CurrentTerrain();
    if (ZUB::Terminal::IsKeyDown(Platform::kVkControl) && pTerrain && pTerrain->GetTypeAt(pos) != m_nStartType)
        return 1;
    if (m_bEnrich) {
        const std::string& name = ZOK::GetTerrainTexture(pTerrain ? pTerrain->GetTypeAt(pos) : 0).m_Name;
        bool bListed = false;
        for (const EnrichEntry& entry : m_Enrich)
            if (entry.m_Type == name)
                for (const auto& c : entry.m_Classes)
                    bListed = bListed || ZOK::StaticIsKindOf(pObject->GetClassName(), c.first);
        if (!bListed)
            return 1;
    }
    const PointKey key {pos.x, pos.y};
    // One object per exact point: a second one at the same x and y is left alone.
    if (m_PointMap.count(key))
        return 1;
    m_PointMap[key] = pObject->GetHandle();
    m_Found.push_back(pObject->GetHandle());
    const int32_t nHandle = pObject->GetHandle();
    // Objects this drag placed itself are kept out of the deletion list, which is for those that
    // stood there before.
    if (!m_DoomedSet.count(nHandle) && !m_PlacedSet.count(nHandle)) {
        m_Doomed.push_back(nHandle);
        m_DoomedSet.insert(nHandle);
    }
    return 1;
}

void PlaceObjectsBrush::PlaceAt(const ZUB::Point& p, uint32_t v, bool bTilt)
{
    // The caller must make sure m_Classes is not empty. The single value v decides class, angle,
    // size and shade, so a point looks the same for the same seed and settings. With v = 1234567,
    // three classes and a scale deviation of 20, the class is number 1, the angle 325 and the size
    // 90 + 7 = 97.
    const ZUB::InternedStr cls = m_Classes[static_cast<size_t>(Range(v, 0, static_cast<int32_t>(m_Classes.size())))];
    GameObject* pObject = GameObject::Create(cls, p);
    if (!pObject)
        return;
    pObject->SetHierarchyEnumFlags(kNoSurfaceFlags);
    const int32_t nAngle = m_bRandomizeRotation ? Range(v, 0, 359) : 0;
    const ZOK::ObjectClass* pClass = pObject->GetClass();
    const int32_t s = pClass && pClass->m_nScaleDev != -1 ? pClass->m_nScaleDev : 0;
    const int32_t c = pClass && pClass->m_nColorDev != -1 ? pClass->m_nColorDev : 0;
    const int32_t nSize = m_bRandomizeSize ? Range(v, 100 - s / 2, 100 + s / 2) : 100;
    const int32_t nShade = Range(v, 100 - c / 2, 100 + c / 2);
    const int32_t t = pObject->GetTime();
    pObject->SetAngle(nAngle * 60, t, 0);
    pObject->SetScale(nSize);
    const uint32_t nShadeByte = static_cast<uint32_t>(nShade) & 0xFF;
    // The shade is copied into the three low bytes and the top byte is kept: 100 gives 0x646464.
    pObject->SetColorModifier((pObject->GetColorModifier() & 0xFF000000u) | nShadeByte * 0x010101u, t, 0);
    if (bTilt)
        if (ZOK::Terrain* pTerrain = CurrentTerrain()) {
            const ZUB::Vec3F n = pTerrain->GetNormalAt(p);
            // The axis is the ground normal times 100; the added 0.1 lifts a product such as 99.95
            // over the whole number before the cast cuts it off.
            pObject->SetAxis(static_cast<int32_t>(n.x * 100 + 0.1f), static_cast<int32_t>(n.y * 100 + 0.1f),
                static_cast<int32_t>(n.z * 100 + 0.1f), t, 0);
        }
    if (m_PlacedSet.insert(pObject->GetHandle()).second)
        m_Placed.push_back(pObject->GetHandle());
    m_PlacedAt.insert(Key(p.x, p.y));
    static const ZUB::InternedStr s_Empty("empty");
    // An object of class "empty" holds its point without being seen. Its entry in m_PlacedAt keeps
    // the point free for the rest of the drag, which leaves a gap, and EndDrag destroys it.
    if (pObject->GetClassName() == s_Empty) {
        pObject->ClearEnumFlags(ZOK::efVisible);
        m_Placeholders.push_back(pObject->GetHandle());
    }
}

// One step of the scatter: matching objects are first hidden, then the grid points under the
// stroke are filled. An object found exactly on a point is shown again and kept, otherwise a new
// one is made.
void PlaceObjectsBrush::UpdateDirty()
{
    if (ZOK::CMap* pMap = GameObject::GetMap())
        pMap->EnumBox(m_Dirty, this);
    for (GameObject* pObject : m_Found)
        if (pObject->GetEnumFlags() & ZOK::efVisible) {
            // Only objects that were visible are noted, so RestoreHidden does not reveal ones that
            // were invisible before the drag.
            m_Hidden.insert(pObject->GetHandle());
            pObject->ClearEnumFlags(ZOK::efVisible);
        }
    m_Found.Tidy();
    ZOK::Terrain* pTerrain = CurrentTerrain();
    if (!pTerrain || m_nSpacing <= 0 || m_Dirty.IsEmpty())
        return;
    const int32_t w = pTerrain->GetWorldWidth(), h = pTerrain->GetWorldHeight();
    const bool bControl = ZUB::Terminal::IsKeyDown(Platform::kVkControl);
    static const ZUB::InternedStr s_Empty("empty");
    // With a Shift key held the new objects are tilted to the ground.
    const bool bTilt = ZUB::Terminal::IsKeyDown(Platform::kVkLShift) || ZUB::Terminal::IsKeyDown(Platform::kVkRShift);
    // ChooseEnrichClasses overwrites m_Classes at each point, so the drag's own list is put back
    // after the loop.
    const ZOK::ClassList fixedClasses = m_Classes;
    // Room in the lookups for one object per grid cell of the box (bounded),
    // so that they do not grow step by step while the cells are filled.
    const int64_t nCells = (int64_t {m_Dirty.max.x / m_nSpacing - m_Dirty.min.x / m_nSpacing} + 1)
                         * (int64_t {m_Dirty.max.y / m_nSpacing - m_Dirty.min.y / m_nSpacing} + 1);
    // Capped at 65536, so that a tiny spacing over a large box does not reserve memory for each
    // cell.
    const auto nRoom = static_cast<size_t>(std::clamp<int64_t>(nCells, 0, 1 << 16));
    m_PlacedSet.reserve(nRoom);
    m_PlacedAt.reserve(nRoom);
    for (int32_t j = m_Dirty.min.y / m_nSpacing; j <= m_Dirty.max.y / m_nSpacing; ++j)
        for (int32_t i = m_Dirty.min.x / m_nSpacing; i <= m_Dirty.max.x / m_nSpacing; ++i) {
            uint32_t v = 0;
            const ZUB::Point p = Candidate(m_nSeed, m_nSpacing, i, j, v);
            if (p.x < kEdge || p.x >= w - kEdge || p.y < kEdge || p.y >= h - kEdge || !m_Mask.IsMarked(p))
                continue;
            auto found = m_PointMap.find(PointKey {p.x, p.y});
            if (found != m_PointMap.end()) {
                GameObject* pObject = Resolve(found->second);
                if (pObject) {
                    if (!ZOK::StaticIsKindOf(pObject->GetClassName(), s_Empty)) {
                        pObject->SetEnumFlags(ZOK::efVisible);
                        m_Hidden.erase(pObject->GetHandle());
                    }
                    if (m_PlacedSet.insert(pObject->GetHandle()).second)
                        m_Placed.push_back(pObject->GetHandle());
                    m_PlacedAt.insert(Key(p.x, p.y));
                    pObject->SetHierarchyEnumFlags(kNoSurfaceFlags);
                    // Taking the entry out is what saves the object: whatever is still in
                    // m_PointMap at the end of the drag is destroyed.
                    m_PointMap.erase(found);
                    continue;
                }
            }
            const uint8_t nType = pTerrain->GetTypeAt(p);
            if (bControl && nType != m_nStartType)
                continue;
            if (m_bEnrich)
                ChooseEnrichClasses(nType);
            // Strokes overlap and the box is walked again at each step; without this lookup a
            // point would be filled a second time.
            if (!m_Classes.empty() && !m_PlacedAt.count(Key(p.x, p.y)))
                PlaceAt(p, v, bTilt);
        }
    if (m_bEnrich)
        m_Classes = fixedClasses;
}

void PlaceObjectsBrush::RestoreHidden()
{
    // Goes by handle, as an object may have gone since it was hidden.
    for (int32_t nHandle : m_Hidden)
        if (GameObject* pObject = Resolve(nHandle))
            pObject->SetEnumFlags(ZOK::efVisible);
    m_Hidden.clear();
}

void PlaceObjectsBrush::EndDrag(const ZUB::Point&, ZUB::RCPtr<IEditOp>& out)
{
    // Placeholders go first, so that they are not made permanent or recorded as placed.
    for (GameObject* pObject : m_Placeholders) {
        m_PlacedSet.erase(pObject->GetHandle());
        pObject->Done();
    }
    m_Placeholders.Tidy();
    ZUB::Box changed;
    for (GameObject* pObject : m_Placed) {
        pObject->ClearHierarchyEnumFlags(kNoSurfaceFlags);
        pObject->SetFlags(ZOK::gofPermanent);
        changed.Add(SurfaceBox(pObject));
    }
    if (Editor* pEditor = Editor::s_pEditor) {
        ObjList* pLast = pEditor->GetLastPlaced();
        pLast->Tidy();
        for (size_t i = 0; i < m_Placed.size(); ++i)
            pLast->push_back(m_Placed[i]);
    }
    // The objects this drag hid are recorded as they stood, visible.
    RestoreHidden();
    ZUB::RCPtr<IEditOp> pDeleted;
    // The deletion is recorded while the objects still exist; the loop below destroys them. It
    // gathers their surface boxes first, since they cannot be asked afterwards.
    CreateDeleteObjectsEditOp(pDeleted, &m_Doomed);
    for (const auto& [key, nHandle] : m_PointMap)
        if (GameObject* pObject = Resolve(nHandle)) {
            changed.Add(SurfaceBox(pObject));
            pObject->Done();
        }
    // One pass for old and new objects together, after the old ones are gone.
    Reapply(changed);
    ZUB::RCPtr<IEditOp> pPlaced;
    CreatePlaceObjectsEditOp(pPlaced, &m_Placed);
    CreateTupleEditOp(out, pDeleted, pPlaced);
    m_Placed.Tidy();
    m_Doomed.Tidy();
    m_Found.Tidy();
    m_PointMap.clear();
    m_PlacedSet.clear();
    m_DoomedSet.clear();
    m_PlacedAt.clear();
}

// ----- The editor's calls
// ------------------------------------------------------------

namespace {

PlaceSingleObjectBrush* SingleBrush(Editor& editor)
{
    // Null when the slot holds no brush of this type, which each caller tests for.
    return dynamic_cast<PlaceSingleObjectBrush*>(editor.GetBrush(kPlaceSingleObjectBrush).Get());
}

} // namespace

// Runs before the switch, so that no carried object is left on the map when another brush takes
// over. PlaceBrushesAfterBrushChange creates a new set if the single-object brush is then the
// current one.
void PlaceBrushesBeforeBrushChange(Editor& editor)
{
    if (PlaceSingleObjectBrush* pBrush = SingleBrush(editor))
        pBrush->RemoveCursorObjects();
}

void PlaceBrushesAfterBrushChange(Editor& editor)
{
    if (auto* pScatter = dynamic_cast<PlaceObjectsBrush*>(editor.GetBrush(kPlaceObjectsBrush).Get()))
        pScatter->SetEnrich(editor.GetState()->BrushType == g_ebtEnrichTerrain.m_nValue);
    if (editor.GetCurrentSlot() == kPlaceSingleObjectBrush)
        if (PlaceSingleObjectBrush* pBrush = SingleBrush(editor)) {
            // The move comes first: with the working list empty it just brings m_Anchor to the
            // cursor, and the new objects are then created there.
            pBrush->MoveCursorObjects(editor.GetCursorPoint());
            pBrush->CreateCursorObjects();
        }
}

void PlaceBrushesClassListChanged(Editor& editor)
{
    if (PlaceSingleObjectBrush* pBrush = SingleBrush(editor))
        pBrush->OnClassListChanged();
}

void PlaceBrushesEditingOff(Editor& editor)
{
    if (PlaceSingleObjectBrush* pBrush = SingleBrush(editor))
        pBrush->RemoveCursorObjects();
}

void PlaceBrushesDrawPreview(Editor& editor)
{
    // Objects follow the cursor through this call, at each preview, and only while their brush is
    // the current one.
    if (editor.GetCurrentSlot() == kPlaceSingleObjectBrush)
        if (PlaceSingleObjectBrush* pBrush = SingleBrush(editor))
            pBrush->MoveCursorObjects(editor.GetCursorPoint());
}

} // namespace EDIT
