/*
 * Turns mouse drags into changes of the editor selection and of the objects in it. BeginDrag picks
 * what lies under the mouse, reads the keys and settles on a mode; Drag repeats that mode's step;
 * EndDrag runs the final step and hands out an undoable operation. For moving, turning, rotating
 * and scaling, TakeObject puts objects on the working list and ReturnObjects gives them back to
 * the selection. Offsets and start values sit in arrays that run parallel to that list, so its
 * order must not change during a drag. Init has to come first, because it fetches the lists
 * everything here works on.
 */
#include "ZOK/editor/edSelectObjectsBrush.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "Platform/ptVirtualKeys.h"
#include "ZOK/editor/edBrushPreview.h"
#include "ZOK/editor/edConfigVars.h"
#include "ZOK/editor/edGizmo.h"
#include "ZOK/editor/edSnap.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/lua/luaWatchdog.h"
#include "ZOK/objects/geGroup.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/objects/geObjectClass.h"
#include "ZOK/objects/luaGameObject.h"
#include "ZOK/objects/luaObjectQueries.h"
#include "ZOK/objects/luaWorldUtil.h"
#include "ZOK/world/geCameraHooks.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geTerrain.h"
#include "ZUB/core/crAngle.h"
#include "ZUB/core/crTerminal.h"

namespace EDIT {

using ZOK::GameObject;
using ZOK::ObjList;

namespace {

// Enumeration flags an object wears while it is carried. TakeObject sets them over the whole
// hierarchy, and ReturnObjects removes only those the object did not have before.
constexpr uint32_t kCarriedEnumFlags = ZOK::efNoGeometricSurf | ZOK::efNoSurfaces;

bool Key(int nVk) { return ZUB::Terminal::IsKeyDown(nVk); }

// "game".ParticleOnClick(particle system): the object a click on the
// particle system stands for (the table's "__cobject"), or null.
GameObject* CallParticleOnClick(GameObject* pSystem)
{
    lua_State* L = ZOK::g_L;
    if (!L)
        return nullptr;
    // The stack height is noted before anything is pushed and restored below, so the pushed
    // function, its result or an error message never stays on the shared Lua stack.
    const int nTop = lua_gettop(L);
    GameObject* pResult = nullptr;
    ZOK::PushGlobalFunction(L, "game", "ParticleOnClick");
    if (lua_isfunction(L, -1)) {
        ZOK::PushLuaObject(L, pSystem);
        ZOK::ScriptCallWatch watch(L, "game.ParticleOnClick");
        if (lua_pcall(L, 1, 1, 0) != 0) {
            const char* szError = lua_tostring(L, -1);
            ZOK::LuaReportError(L, (std::string("Error while calling LUA function: ParticleOnClick\n") +
                                    (szError ? szError : ""))
                                       .c_str());
        } else {
            pResult = ZOK::ObjectOfTable(L, -1);
        }
    }
    lua_settop(L, nTop);
    return pResult;
}

// Climbs the attach chain to its top object. Null goes in and comes out as null, so Pick can pass
// on an empty pick result unchecked.
GameObject* RootOf(GameObject* pObject)
{
    while (pObject && pObject->GetParent())
        pObject = pObject->GetParent();
    return pObject;
}

uint32_t MaskOf(const GameObject* pObject)
{
    ZOK::CMap* pMap = GameObject::GetMap();
    return pMap ? pMap->GetObjectMask(pObject) : 1u;
}

// The members of the object's group, the object first; the object alone
// when it has no group.
std::vector<GameObject*> GroupOf(GameObject* pObject)
{
    std::vector<GameObject*> members;
    if (!pObject->IsGrouped())
        return {pObject};
    ZUB::RCPtr<GameObject::IGroupEnum> pEnum;
    pObject->GetGroupEnum(pEnum);
    while (pEnum->Next())
        members.push_back(pEnum->GetCurrent());
    return members;
}

bool InCorners(const ZUB::Point* c, const ZUB::Point& p)
{
    // Point in polygon by the crossing rule; the corners run round.
    bool bInside = false;
    for (int i = 0, j = 3; i < 4; j = i++) {
        // An edge counts only when its ends lie on different sides of the point's height. A corner
        // exactly at that height therefore belongs to one side only, and c[j].y - c[i].y cannot be
        // zero in the division.
        if ((c[i].y > p.y) != (c[j].y > p.y)) {
            const double x = c[i].x + double(c[j].x - c[i].x) * (p.y - c[i].y) / double(c[j].y - c[i].y);
            if (p.x < x)
                bInside = !bInside;
        }
    }
    // The edges themselves count as inside.
    const int32_t minX = std::min({c[0].x, c[1].x, c[2].x, c[3].x}), maxX = std::max({c[0].x, c[1].x, c[2].x, c[3].x});
    const int32_t minY = std::min({c[0].y, c[1].y, c[2].y, c[3].y}), maxY = std::max({c[0].y, c[1].y, c[2].y, c[3].y});
    // With corner 0 straight above, below or beside corner 3, the rectangle lies along the axes
    // and a plain range test is enough. It also accepts points on the border and a rectangle
    // shrunk to a single point, which the crossing rule would miss.
    const bool bAxisAligned = (c[0].x == c[3].x || c[0].y == c[3].y);
    if (bAxisAligned)
        return p.x >= minX && p.x <= maxX && p.y >= minY && p.y <= maxY;
    return bInside;
}

ZUB::Point RotateAbout(const ZUB::Point& p, const ZUB::Point& centre, int32_t nDegrees)
{
    // Rotates by whole degrees and rounds to the nearest unit: (100, 0) about (0, 0) by 90 gives
    // (0, 100). The height passes through unchanged.
    const double a = nDegrees * M_PI / 180.0;
    const double dx = p.x - centre.x, dy = p.y - centre.y;
    return ZUB::Point(centre.x + static_cast<int32_t>(std::lround(dx * std::cos(a) - dy * std::sin(a))),
                      centre.y + static_cast<int32_t>(std::lround(dx * std::sin(a) + dy * std::cos(a))), p.z);
}

ZOK::Terrain* CurrentTerrain()
{
    ZOK::Realm* pRealm = GameObject::GetRealm();
    return pRealm ? pRealm->GetTerrain() : nullptr;
}

} // namespace

int32_t AngleToPoint(const ZUB::Point& a, const ZUB::Point& b)
{
    const double dx = b.x - a.x, dy = b.y - a.y;
    // atan covers only the half circle from -90 to 90, so a point to the left gets 180 added:
    // straight left is 0 + 180 = 180. Straight down the y axis gives -90, which the last line
    // wraps to 270. Fractions of a degree are cut off, and two equal points give 90.
    int32_t n = dx == 0 ? (dy >= 0 ? 90 : -90) : static_cast<int32_t>(std::atan(dy / dx) * 180.0 / M_PI);
    if (dx < 0)
        n += 180;
    return ((n % 360) + 360) % 360;
}

ZUB::Point ClampToMapInterior(const ZUB::Point& p)
{
    ZOK::Terrain* pTerrain = CurrentTerrain();
    if (!pTerrain)
        return p;
    const ZUB::Box bounds = GameObject::GetRealm()->GetTerrainBounds();
    ZUB::Point out = p;
    // The inner max keeps the upper limit from falling below 1000, which std::clamp does not
    // allow. On a map 1500 wide, 1500 - 1001 = 499 is raised to 1000, so every x becomes 1000.
    out.x = std::clamp(p.x, 1000, std::max(1000, bounds.max.x - 1001));
    out.y = std::clamp(p.y, 1000, std::max(1000, bounds.max.y - 1001));
    return out;
}

float ScaleFactor(float s, float c)
{
    if (s > c)
        return (s - c) / (s + 1) * 300 + (c + 1) / (s + 1) * 100;
    // At the very edge (s = 1) the mouse cannot move further that way: no
    // change, instead of a division by zero.
    if (1 - s <= 0)
        return 100;
    return (c - s) / (1 - s) * 30 + (1 - c) / (1 - s) * 100;
}

SelectObjectsBrush::SelectObjectsBrush() : m_Filter {ZUB::InternedStr("Object")} { }

SelectObjectsBrush::~SelectObjectsBrush() { Done(); }

void SelectObjectsBrush::Init(ZOK::Terrain* pTerrain)
{
    // Frees the list of an earlier Init before a new one is made. Only m_pPrevious is owned by the
    // brush; the selection and the working list are borrowed from the editor. Without a terrain or
    // an editor m_pPrevious stays null, and BeginDrag then refuses to start.
    Done();
    m_nMode = 0;
    m_bMoved = false;
    m_Centre = ZUB::Point(-1, -1, ZUB::kNoZ);
    if (pTerrain && Editor::s_pEditor) {
        m_pSelection = Editor::s_pEditor->GetSelection();
        m_pWorking = Editor::s_pEditor->GetWorkingList();
        m_pPrevious = new ObjList();
    }
}

void SelectObjectsBrush::Done()
{
    delete m_pPrevious;
    m_pPrevious = nullptr;
}

bool SelectObjectsBrush::AcceptsClass(ZUB::InternedStr name) const { return ZOK::StaticIsKindOfAny(name, m_Filter); }

bool SelectObjectsBrush::TargetsFlaggedClasses() const
{
    bool bFlagged = false;
    for (const ZUB::InternedStr& name : m_Filter) {
        const ZOK::ObjectClass* pClass = ZOK::FindClass(name);
        if (pClass && (pClass->m_nClassFlags & ZOK::cfBakeInGrass)) {
            bFlagged = true;
            break;
        }
    }
    return bFlagged != m_bInvert;
}

bool SelectObjectsBrush::PassesFilter(GameObject* pObject) const
{
    return (AcceptsClass(pObject->GetClassName()) != m_bInvert) && (MaskOf(pObject) & ZOK::efVisible) != 0;
}

void SelectObjectsBrush::Select(GameObject* pObject)
{
    pObject->SetFlags(ZOK::gofEditorSelection);
    if (m_pSelection && !ListContains(*m_pSelection, pObject->GetHandle()))
        m_pSelection->push_back(pObject->GetHandle());
}

void SelectObjectsBrush::Deselect(GameObject* pObject)
{
    pObject->ClearFlags(ZOK::gofEditorSelection);
    if (m_pSelection)
        ListRemove(*m_pSelection, pObject->GetHandle());
}

void SelectObjectsBrush::ClearSelection()
{
    if (m_bLocked || !m_pSelection)
        return;
    // The flags have to go while the list still names the objects; once it is emptied there is no
    // way from here back to them.
    for (GameObject* pObject : *m_pSelection)
        pObject->ClearFlags(ZOK::gofEditorSelection);
    m_pSelection->Tidy();
}

GameObject* SelectObjectsBrush::Pick(bool bCycle)
{
    ZOK::IWorldPicker* pPicker = ZOK::GetWorldPicker();
    if (!pPicker || !Editor::s_pEditor)
        return nullptr;
    int nX = 0, nY = 0;
    Editor::s_pEditor->GetMousePos(nX, nY);
    ZOK::PickResult result;
    pPicker->PickAtScreen(nX, nY, true, false, result);
    // The candidates, roots of their attach chains, the farthest from the
    // cursor first.
    std::vector<GameObject*> candidates;
    for (GameObject* p : {result.m_pObject, result.m_pSecond}) {
        // A hit on an attached part stands for the whole chain. Both hits can lead to the same
        // root, so the search below keeps a root from being listed twice.
        p = RootOf(p);
        if (p && (MaskOf(p) & ZOK::efVisible) && std::find(candidates.begin(), candidates.end(), p) == candidates.end())
            candidates.push_back(p);
    }
    const ZUB::Point cursor = Editor::s_pEditor->GetCursorPoint();
    const auto dist2 = [&cursor](GameObject* p) {
        const double dx = p->GetPos().x - cursor.x, dy = p->GetPos().y - cursor.y;
        return dx * dx + dy * dy;
    };
    // Tries the candidates in order of falling distance, beginning one past nStart and wrapping
    // round, so the start itself comes last. With two candidates and nStart = 0 the order is 1,
    // then 0. The index found is remembered for the next cycling press; with no candidates the
    // loop does not run and the result is null.
    const auto cycled = [&](int32_t nStart) -> GameObject* {
        std::vector<GameObject*> sorted = candidates;
        std::stable_sort(sorted.begin(), sorted.end(),
                         [&](GameObject* a, GameObject* b) { return dist2(a) > dist2(b); });
        const int32_t n = static_cast<int32_t>(sorted.size());
        for (int32_t k = 1; k <= n; ++k) {
            const int32_t i = (nStart + k) % n;
            if (PassesFilter(sorted[static_cast<size_t>(i)])) {
                m_nCycleIndex = i;
                return sorted[static_cast<size_t>(i)];
            }
        }
        return nullptr;
    };
    GameObject* pPicked = candidates.empty() ? nullptr : candidates.front();
    if (bCycle)
        pPicked = cycled(m_nCycleIndex);
    else
        m_nCycleIndex = 0;
    // When the first hit fails the filter, the other candidate gets its chance, so a filtered
    // object does not hide an acceptable one that was hit along with it.
    if (pPicked && !PassesFilter(pPicked))
        pPicked = cycled(0);
    return pPicked;
}

void SelectObjectsBrush::TakeObject(GameObject* pObject)
{
    // A particle system is taken only when the filter names its class (the
    // invert switch aside), and then as the object the scripts say it
    // stands for.
    static const ZUB::InternedStr s_ParSystem("ParSystem");
    if (ZOK::StaticIsKindOf(pObject->GetClassName(), s_ParSystem)) {
        if (!AcceptsClass(pObject->GetClassName()))
            return;
        pObject = CallParticleOnClick(pObject);
        if (!pObject)
            return;
    }
    for (GameObject* p : GroupOf(pObject)) {
        const int32_t nHandle = p->GetHandle();
        // Two selected members of one group both lead here with the same group. The set lets each
        // object through once; otherwise it would be on the working list twice, and its already
        // changed mask would be saved over the original.
        if (!m_Taken.insert(nHandle).second)
            continue;
        // Must be read before the carried flags are set below, because ReturnObjects restores from
        // this value.
        m_SavedMasks[nHandle] = MaskOf(p);
        p->RemoveSurfaces();
        p->SetFlags(ZOK::gofEditorCursorObj);
        p->SetHierarchyEnumFlags(kCarriedEnumFlags);
        if (m_pWorking)
            m_pWorking->push_back(p->GetHandle());
        const ZUB::Point& pos = p->GetPos();
        // The offset from the press point, added to the cursor in MoveStep, so an object grabbed
        // off its centre does not jump. If either height is unset the offset's height is unset
        // too, as a difference with kNoZ would be meaningless.
        m_Offsets.emplace_back(pos.x - m_DragStart.x, pos.y - m_DragStart.y,
                               pos.z == ZUB::kNoZ || m_DragStart.z == ZUB::kNoZ ? ZUB::kNoZ : pos.z - m_DragStart.z);
    }
}

void SelectObjectsBrush::TakeSelection()
{
    if (!m_pSelection)
        return;
    std::vector<GameObject*> objects;
    for (GameObject* p : *m_pSelection)
        objects.push_back(p);
    for (GameObject* p : objects)
        TakeObject(p);
}

void SelectObjectsBrush::DuplicateSelection()
{
    if (!m_pSelection)
        return;
    std::vector<GameObject*> objects;
    for (GameObject* p : *m_pSelection)
        objects.push_back(p);
    for (GameObject* p : objects) {
        if (m_Taken.count(p->GetHandle()))
            continue;
        if (!p->IsGrouped()) {
            if (GameObject* pClone = GameObject::Clone(p, ZUB::InternedStr()))
                TakeObject(pClone);
            continue;
        }
        ObjList clones;
        for (GameObject* pMember : GroupOf(p))
            if (GameObject* pClone = GameObject::Clone(pMember, ZUB::InternedStr()))
                clones.push_back(pClone->GetHandle());
        // Grouping comes before taking: the first TakeObject then picks up the whole new group
        // through GroupOf, and the calls for the other clones find their handles already taken.
        ZOK::GroupObjects(clones);
        for (GameObject* pClone : clones)
            TakeObject(pClone);
    }
}

void SelectObjectsBrush::ReturnObjects()
{
    if (!m_pWorking)
        return;
    for (GameObject* p : *m_pWorking) {
        auto saved = m_SavedMasks.find(p->GetHandle());
        if (saved != m_SavedMasks.end()) {
            // Clears only the carried flags that are absent from the saved mask. An object that
            // already had efNoSurfaces before the drag therefore keeps it.
            p->ClearHierarchyEnumFlags(kCarriedEnumFlags & ~saved->second);
            p->SetHierarchyEnumFlags(saved->second);
        }
        // Objects found in the selection list are passed over here, which is why EndDrag calls
        // ClearSelection before this method.
        if (!m_pSelection || !ListContains(*m_pSelection, p->GetHandle())) {
            p->ClearFlags(ZOK::gofEditorCursorObj);
            p->ApplySurfaces();
            Select(p);
        }
    }
}

GameObject* SelectObjectsBrush::SingleCarried()
{
    if (!m_pWorking)
        return nullptr;
    GameObject* pOnly = nullptr;
    int nCarried = 0;
    for (GameObject* p : *m_pWorking) {
        pOnly = p;
        ++nCarried;
    }
    return nCarried == 1 ? pOnly : nullptr;
}

// Forgets everything about the last carry: the working list, the set of taken handles, the offsets
// and the saved masks. ReturnObjects must have run by then, since it needs both the list and the
// masks.
void SelectObjectsBrush::ResetCarried()
{
    if (m_pSelection)
        for (GameObject* p : *m_pSelection)
            p->ClearFlags(ZOK::gofEditorCursorObj);
    if (m_pWorking)
        m_pWorking->Tidy();
    m_Taken.clear();
    m_Offsets.clear();
    m_SavedMasks.clear();
}

void SelectObjectsBrush::RecordStartValues(const ZUB::Point& cursor)
{
    m_StartAngleTo.clear();
    m_StartPos.clear();
    m_StartAxis.clear();
    m_StartAngle.clear();
    m_StartScale.clear();
    if (!m_pWorking)
        return;
    // Fills all five arrays in working list order. TurnStep, RotateStep and ScaleStep look up
    // their values by the same position, and each step works from these start values, so rounding
    // does not build up over a long drag.
    for (GameObject* p : *m_pWorking) {
        m_StartAngleTo.push_back(AngleToPoint(p->GetPos(), cursor));
        m_StartPos.push_back(p->GetPos());
        m_StartAxis.push_back(p->GetAxis());
        // Object angles count 60 to the degree, while the steps work in whole degrees: 5430 is
        // kept as 90. The steps multiply by 60 again when they set the angle.
        m_StartAngle.push_back(p->GetAngle() / 60);
        m_StartScale.push_back(p->GetScale());
    }
}

// The order of the tests below decides which mode wins. Turning and rotating are checked first and
// need only a selection, wherever the press lands; the other modes depend on whether the picked
// object is missing, selected or unselected.
void SelectObjectsBrush::BeginDrag(const ZUB::Point& cursor)
{
    if (!ZUB::Terminal::IsActive() || !m_pSelection || !m_pPrevious)
        return;
    GameObject* pPicked = Pick(Key(Platform::kVkRAlt));
    m_DragStart = cursor;
    m_Rect = ZUB::Box(ZUB::Point(cursor.x, cursor.y, ZUB::kNoZ), ZUB::Point(cursor.x, cursor.y, ZUB::kNoZ));
    for (ZUB::Point& c : m_Corners)
        c = cursor;
    // Copies the selection before the press changes it. EndDrag compares against this copy to
    // build the undoable selection change, and an additive rectangle restores objects from it.
    m_pPrevious->Tidy();
    for (size_t i = 0; i < m_pSelection->size(); ++i)
        m_pPrevious->push_back((*m_pSelection)[i]);
    m_pPending.Reset();
    m_bAdditive = false;
    if (m_nMode != 0) {
        // A rectangle or move whose button-up was lost: the press frees the
        // camera that the lost release would have freed.
        if ((m_nMode == 1 || m_nMode == 3) && ZOK::GetActiveCameraController())
            ZOK::DeactivateFrameController();
        return;
    }
    ResetCarried();
    const bool bControl = Key(Platform::kVkControl), bLShift = Key(Platform::kVkLShift), bRShift = Key(Platform::kVkRShift);
    const bool bCaps = Key(Platform::kVkCapital), bLAlt = Key(Platform::kVkLAlt);
    bool bSelectionEmpty = true;
    for (GameObject* p : *m_pSelection) {
        (void)p;
        bSelectionEmpty = false;
        break;
    }
    if (!bSelectionEmpty) {
        if (bLShift && bLAlt) {
            m_nMode = 4;
            TakeSelection();
            RecordStartValues(cursor);
            TurnStep(cursor);
            // The objects are on the working list by now, so the selection can be emptied;
            // ReturnObjects fills it again at the release.
            ClearSelection();
            return;
        }
        if (bLAlt || bCaps) {
            m_nMode = bCaps ? 10 : 5;
            // Created while the objects still stand at their old places. EndDrag joins it with a
            // place operation created after the last step, and together they cover the state
            // before and after.
            CreateDeleteObjectsEditOp(m_pPending, m_pSelection);
            TakeSelection();
            // Summed in 64 bits, since the coordinates of many objects could overflow 32. The
            // centre is the plain average of the positions, or the cursor when nothing was taken.
            int64_t sx = 0, sy = 0, n = 0;
            for (GameObject* p : *m_pWorking) {
                sx += p->GetPos().x;
                sy += p->GetPos().y;
                ++n;
            }
            m_Centre = n ? ZUB::Point(static_cast<int32_t>(sx / n), static_cast<int32_t>(sy / n), 0) : cursor;
            RecordStartValues(cursor);
            m_nStartAngle = AngleToPoint(m_Centre, cursor);
            // Prepares the 45 degree steps so that the first object ends on a multiple of 45. If
            // it stands at 30 and the press is at 100, the press rounds down to 90 and the start
            // angle becomes 90 - 30 = 60; RotateStep continues from there.
            if (m_nMode == 10 && !m_StartAngle.empty())
                m_nStartAngle = ((m_nStartAngle + 3600) / 45 * 45) % 360 - m_StartAngle.front();
            RotateStep(cursor);
            ClearSelection();
            return;
        }
    }
    if (!pPicked) {
        m_nMode = 1;
        m_bAdditive = bLShift && bControl;
        if (!m_bAdditive)
            ClearSelection();
        return;
    }
    const bool bSelected = ListContains(*m_pSelection, pPicked->GetHandle());
    if (bSelected) {
        // Deselects the whole group, to match selecting, which also takes groups whole. A locked
        // selection skips this branch and the press goes on to the tests below.
        if (bRShift && !m_bLocked) {
            m_nMode = 2;
            for (GameObject* p : GroupOf(pPicked))
                if (ListContains(*m_pSelection, p->GetHandle()))
                    Deselect(p);
            return;
        }
        if (ZOK::LuaEvalInt(0,
                            "if UI and UI.IsGroupsDlgOpen and "
                            "UI.IsGroupsDlgOpen() then return 1 end")
            != 0) {
            // While the groups dialog is open it handles the drag itself. Drag does nothing in
            // this mode, and EndDrag only tells the dialog that the drag is over.
            m_nMode = 8;
            ZOK::LuaEvalInt(0, "UI.GroupsDlgSetDrag(true, %s, %s)", bLShift ? "true" : "false",
                            bControl ? "true" : "false");
            return;
        }
        if (bLShift && bControl) {
            m_nMode = 1;
            return;
        }
        if (bLShift) {
            m_nMode = 6;
            TakeSelection();
            RecordStartValues(cursor);
            float fX = 0;
            // Scaling follows the mouse's height on the screen, not the cursor on the ground, so
            // the horizontal value is dropped.
            ZUB::Terminal::GetMousePosNormalized(fX, m_fScaleStart);
            ScaleStep();
            ClearSelection();
            return;
        }
        m_nMode = 3;
        // No delete operation is prepared for copies, because the originals do not move.
        // m_pPending stays null and EndDrag passes it on like that.
        if (bControl) {
            DuplicateSelection();
            // The copies move; the originals stay where they are and lose
            // their selection.
            ClearSelection();
            return;
        }
        CreateDeleteObjectsEditOp(m_pPending, m_pSelection);
        TakeSelection();
        ClearSelection();
        return;
    }
    // With a locked selection, a press on an unselected object leaves the mode at 0, so the
    // following drag has no effect.
    if (m_bLocked)
        return;
    if (bLShift) {
        m_nMode = 1;
        for (GameObject* p : GroupOf(pPicked))
            Select(p);
        return;
    }
    m_nMode = 3;
    ObjList alone;
    alone.push_back(pPicked->GetHandle());
    CreateDeleteObjectsEditOp(m_pPending, &alone);
    TakeObject(pPicked);
    ClearSelection();
    CallScriptHook(nullptr, "EditorStartDraggingHook");
    if (pPicked->IsGrouped())
        for (GameObject* p : GroupOf(pPicked))
            if (!ListContains(*m_pSelection, p->GetHandle()))
                Select(p);
}

void SelectObjectsBrush::Drag(const ZUB::Point& cursor)
{
    switch (m_nMode) {
    case 1:
        DragRectangle(cursor);
        break;
    case 3:
        MoveStep(cursor);
        break;
    case 4:
        TurnStep(cursor);
        break;
    case 5:
    case 10:
        RotateStep(cursor);
        break;
    case 6:
        ScaleStep();
        break;
    default:
        break;
    }
}

void SelectObjectsBrush::MoveStep(const ZUB::Point& cursor)
{
    if (!m_pWorking)
        return;
    // Separates a real move from a mere click. EndDrag snaps and records a placement only when
    // this is set; otherwise it records just the change of selection.
    m_bMoved = true;
    size_t i = 0;
    // Both indexes advance even over a handle whose object is gone, so the objects after it keep
    // their own offsets.
    for (size_t n = 0; n < m_pWorking->size(); ++n, ++i) {
        ZOK::Handle h = (*m_pWorking)[n];
        GameObject* p = h.GetObject();
        if (!p || i >= m_Offsets.size())
            continue;
        const ZUB::Point& o = m_Offsets[i];
        ZUB::Point to(cursor.x + o.x, cursor.y + o.y,
                      cursor.z == ZUB::kNoZ || o.z == ZUB::kNoZ ? ZUB::kNoZ : cursor.z + o.z);
        // As everywhere in the editor, only classes that may stand outside
        // the map leave its interior.
        if (!(p->GetClassFlags() & ZOK::cfOutsider))
            to = ClampToMapInterior(to);
        p->SetPos(to, p->GetTime(), 0);
    }
}

void SelectObjectsBrush::TurnStep(const ZUB::Point& cursor)
{
    size_t i = 0;
    for (GameObject* p : *m_pWorking) {
        if (i >= m_StartAngle.size())
            break;
        // Each object turns in place by as much as the direction from it to the cursor has changed
        // since the press. From 30 to 75 is a turn of 45; an object that started at 350 then gets
        // 395, wrapped to 35. The double modulo also brings negative sums into 0 .. 359.
        const int32_t nTurn = AngleToPoint(p->GetPos(), cursor) - m_StartAngleTo[i];
        p->SetAngle(((m_StartAngle[i] + nTurn) % 360 + 360) % 360 * 60, p->GetTime(), 0);
        ++i;
    }
}

void SelectObjectsBrush::RotateStep(const ZUB::Point& cursor)
{
    int32_t nTurn = AngleToPoint(m_Centre, cursor) - m_nStartAngle;
    // Adding 3600, a multiple of both 45 and 360, keeps the value positive so that the division
    // rounds down. Continuing the example with the first object at 30 and a start angle of 60: a
    // cursor at 140 gives 80, rounded down to 45, less 30 is a turn of 15, and the object stands
    // at 45. The others turn by the same 15.
    if (m_nMode == 10 && !m_StartAngle.empty())
        nTurn = ((nTurn + 3600) / 45 * 45) % 360 - m_StartAngle.front();
    size_t i = 0;
    for (GameObject* p : *m_pWorking) {
        if (i >= m_StartPos.size())
            break;
        p->SetAngle(((m_StartAngle[i] + nTurn) % 360 + 360) % 360 * 60, p->GetTime(), 0);
        // Rotates the recorded start position, not the current one, so that neither rounding nor
        // an earlier clamp at the map's edge carries over into the next step.
        ZUB::Point to = RotateAbout(m_StartPos[i], m_Centre, nTurn);
        if (!(p->GetClassFlags() & ZOK::cfOutsider))
            to = ClampToMapInterior(to);
        p->SetPos(to, p->GetTime(), 0);
        ++i;
    }
}

void SelectObjectsBrush::ScaleStep()
{
    float fX = 0, fC = 0;
    ZUB::Terminal::GetMousePosNormalized(fX, fC);
    const float fFactor = ScaleFactor(m_fScaleStart, fC);
    const int32_t nMax = std::max(1, g_MaxScale.m_nValue);
    size_t i = 0;
    for (GameObject* p : *m_pWorking) {
        if (i >= m_StartScale.size())
            break;
        const int32_t nScale = static_cast<int32_t>(m_StartScale[i] * fFactor * 0.01f);
        // The limits are 10000 / nMax to nMax percent, so 500 allows 20 .. 500. For a maximum
        // below 100 the quotient would exceed it, as 10000 / 50 = 200 does, so the lower limit is
        // capped at nMax to keep the clamp valid.
        p->SetScale(std::clamp(nScale, std::min(10000 / nMax, nMax), nMax));
        ++i;
    }
}

void SelectObjectsBrush::DragRectangle(const ZUB::Point& cursor)
{
    if (m_bLocked)
        return;
    // Must run before m_Rect and m_Corners are replaced: it takes out what the previous rectangle
    // had selected, and step 1 at the end then selects what the new one covers.
    RectangleStep(2);
    const ZUB::Point s(m_DragStart.x, m_DragStart.y, ZUB::kNoZ), e(cursor.x, cursor.y, ZUB::kNoZ);
    ZUB::Point corners[4] = {s, ZUB::Point(e.x, s.y, ZUB::kNoZ), e, ZUB::Point(s.x, e.y, ZUB::kNoZ)};
    // Under a turned strategy camera the rectangle is the one the user sees
    // on the screen: its two other corners are the start and end corners
    // turned about its centre.
    if (const int32_t nYaw = ZOK::GetRtsCameraYaw()) {
        const ZUB::Point centre((s.x + e.x) / 2, (s.y + e.y) / 2, 0);
        const int32_t nTurn = 2 * (90 - nYaw);
        // Corner 1 comes from the start and corner 3 from the end. Both are equally far from the
        // centre and turn by the same angle, so the four points still form a rectangle with start
        // and end on one diagonal.
        for (int i : {1, 3}) {
            const ZUB::Point from = i == 1 ? s : e;
            const ZUB::Point turned = ZUB::RotateZ(ZUB::Point(from.x - centre.x, from.y - centre.y, 0), nTurn);
            corners[i] = ZUB::Point(centre.x + turned.x, centre.y + turned.y, ZUB::kNoZ);
        }
    }
    int32_t nMinX = s.x, nMinY = s.y, nMaxX = s.x, nMaxY = s.y;
    for (const ZUB::Point& c : corners) {
        nMinX = std::min(nMinX, c.x);
        nMinY = std::min(nMinY, c.y);
        nMaxX = std::max(nMaxX, c.x);
        nMaxY = std::max(nMaxY, c.y);
    }
    // One unit is added on the far sides so that a press without movement still has an extent:
    // start and end at 500 give 500 .. 501.
    const ZUB::Box rect(ZUB::Point(nMinX, nMinY, ZUB::kNoZ), ZUB::Point(nMaxX + 1, nMaxY + 1, ZUB::kNoZ));
    if (rect != m_Rect) {
        m_Rect = rect;
        std::copy(std::begin(corners), std::end(corners), m_Corners);
    }
    RectangleStep(1);
}

void SelectObjectsBrush::RectangleStep(int nStep)
{
    ZOK::CMap* pMap = GameObject::GetMap();
    if (!pMap || !m_pSelection)
        return;
    // Tells OnObject, which both enumerations call back, whether to select or to deselect. It
    // returns to 0 afterwards so that a call outside a step does nothing.
    m_nStep = nStep;
    pMap->EnumBox(m_Rect, this);
    pMap->EnumGlobalInBox(m_Rect, this);
    m_nStep = 0;
    // The flags change only after both enumerations, from the objects collected in m_Pass. While
    // enumerating, OnObject thus tests flags as they were when the step began.
    for (GameObject* p : m_Pass) {
        if (nStep == 1)
            p->SetFlags(ZOK::gofEditorSelection);
        else
            p->ClearFlags(ZOK::gofEditorSelection);
    }
    // Step 2 may have removed objects that were selected before the drag. In an additive drag they
    // are put back here, so the rectangle only ever adds to the earlier selection.
    if (nStep == 1 && m_bAdditive && m_pPrevious)
        for (GameObject* p : *m_pPrevious)
            if (!(p->GetFlags() & ZOK::gofEditorSelection))
                Select(p);
    m_Pass.Tidy();
}

int SelectObjectsBrush::OnObject(GameObject* pObject)
{
    static const ZUB::InternedStr s_ParSystem("ParSystem");
    if (m_nStep == 1) {
        if (pObject->GetFlags() & ZOK::gofEditorSelection)
            return 1;
        pObject = RootOf(pObject);
        // The root's position decides, so an attached part inside the rectangle does not select a
        // root that stands outside. Particle systems are left out here; only a click can resolve
        // them to the object they stand for.
        if (!InCorners(m_Corners, pObject->GetPos()) || ListContains(*m_pSelection, pObject->GetHandle())
            || pObject->GetClassName() == s_ParSystem || !PassesFilter(pObject))
            return 1;
        // The rest of the group comes along without being tested for position or filter, so a
        // group is never selected in part.
        for (GameObject* p : GroupOf(pObject))
            if (!ListContains(*m_pSelection, p->GetHandle())) {
                m_Pass.push_back(p->GetHandle());
                m_pSelection->push_back(p->GetHandle());
            }
    } else if (m_nStep == 2) {
        if (!(pObject->GetFlags() & ZOK::gofEditorSelection) || !InCorners(m_Corners, pObject->GetPos()))
            return 1;
        for (GameObject* p : GroupOf(pObject)) {
            m_Pass.push_back(p->GetHandle());
            ListRemove(*m_pSelection, p->GetHandle());
        }
    }
    return 1;
}

void SelectObjectsBrush::SelectChanged(ZUB::RCPtr<IEditOp>& out)
{
    CreateChangeSelectionEditOp(out, m_pSelection, m_pPrevious);
}

void SelectObjectsBrush::EndDrag(const ZUB::Point& cursor, ZUB::RCPtr<IEditOp>& out)
{
    const bool bLocked = m_bLocked;
    switch (m_nMode) {
    case 1:
    case 2:
        DragRectangle(cursor);
        SelectChanged(out);
        m_Rect = ZUB::Box();
        break;
    case 3: {
        // ClearSelection does nothing while locked, and ReturnObjects would then skip objects
        // still on the list, leaving them flagged as carried and without their surfaces. The lock
        // is lifted just for this call.
        m_bLocked = false;
        ClearSelection();
        m_bLocked = bLocked;
        ReturnObjects();
        if (m_bMoved) {
            // One object let go of snaps onto its best neighbour unless a
            // Shift key holds it where it was dropped.
            if (!Key(Platform::kVkLShift) && !Key(Platform::kVkRShift))
                if (GameObject* pOnly = SingleCarried())
                    SnapObject(pOnly, true);
            ZUB::RCPtr<IEditOp> pPlaced, pSelection;
            CreatePlaceObjectsEditOp(pPlaced, m_pWorking);
            // Compares the two lists as sets: with each handle listed once, equal size and every
            // handle found means the same selection, whatever the order. No selection change is
            // recorded then.
            bool bSame = m_pSelection->size() == m_pPrevious->size();
            for (size_t i = 0; bSame && i < m_pSelection->size(); ++i)
                bSame = ListContains(*m_pPrevious, (*m_pSelection)[i]);
            if (!bSame)
                SelectChanged(pSelection);
            // The parts stand in the order selection, old state, new placement. The first is null
            // for an unchanged selection and the second for copies.
            CreateTupleEditOp(out, pSelection, m_pPending, pPlaced);
        } else {
            SelectChanged(out);
        }
        m_bMoved = false;
        break;
    }
    case 4: {
        ClearSelection();
        ReturnObjects();
        // Applies the release position once more. The working list and the start values are still
        // valid, since they are cleared only after the switch.
        TurnStep(cursor);
        // ReturnObjects adds to the emptied selection in working list order, so the selection
        // lines up with m_StartAngle entry by entry.
        CreateRotateObjectsEditOp(out, m_pSelection, m_StartAngle);
        break;
    }
    case 5:
    case 10: {
        ClearSelection();
        ReturnObjects();
        RotateStep(cursor);
        ZUB::RCPtr<IEditOp> pPlaced;
        CreatePlaceObjectsEditOp(pPlaced, m_pWorking);
        CreateTupleEditOp(out, m_pPending, pPlaced);
        break;
    }
    case 6:
        ClearSelection();
        ReturnObjects();
        ScaleStep();
        CreateScaleObjectsEditOp(out, m_pSelection, m_StartScale);
        break;
    case 8:
        ZOK::LuaEvalInt(0, "UI.GroupsDlgSetDrag(false, false, false)");
        break;
    default:
        break;
    }
    // Only modes that carry objects have something to reset, and only now, because the cases above
    // still read the working list and the start values.
    if (m_nMode == 3 || m_nMode == 4 || m_nMode == 5 || m_nMode == 6 || m_nMode == 10)
        ResetCarried();
    m_nMode = 0;
    m_pPending.Reset();
    // Runs after every mode, so scripts are also called when the selection turned out unchanged.
    CallScriptHook(nullptr, "EditorSelChangedHook");
}

void SelectObjectsBrush::DrawPreview(const ZUB::Point& cursor, const ZOK::Terrain* pTerrain)
{
    GizmoView* pView = GetGizmoView();
    if (!pView)
        return;
    // Map units are divided by 100 for the renderer; the sphere's radius of 0.15 is already in
    // renderer units, so it corresponds to 15 map units.
    const float fGround = static_cast<float>(PreviewGroundAt(pTerrain, cursor.x, cursor.y));
    Strips sphere;
    BuildSphere(0.15f, gfx::Vec3(cursor.x / 100.0f, cursor.y / 100.0f, fGround / 100.0f), 12, 6, sphere);
    for (const Vertices& strip : sphere)
        DrawVertices(gfx::Vec3(0, 0, 0), strip, 4, 0xFFFFFFFFu);
    switch (m_nMode) {
    case 1:
        if (!m_Rect.IsEmpty())
            DrawTerrainQuad(m_Corners, 0xFFFFFFFFu, pTerrain);
        break;
    case 3:
        // The same condition as in EndDrag, so a match is shown exactly when the release would
        // snap. The false marks this as the preview, where EndDrag passes true.
        if (!Key(Platform::kVkLShift) && !Key(Platform::kVkRShift))
            if (GameObject* pOnly = SingleCarried())
                SnapObject(pOnly, false);
        break;
    case 4:
    case 5:
    case 10:
        pView->PointMarker(m_Centre);
        break;
    case 6:
        pView->PointMarker(m_DragStart);
        break;
    default:
        break;
    }
}

} // namespace EDIT
