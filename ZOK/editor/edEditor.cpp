#include "ZOK/editor/edEditor.h"

#include <cstdio>
#include <mutex>
#include <new>
#include <string>

#include "Platform/ptVirtualKeys.h"
#include "ZOK/editor/edBrushPattern.h"
#include "ZOK/editor/edBrushPreview.h"
#include "ZOK/editor/edConfigVars.h"
#include "ZOK/editor/edGizmo.h"
#include "ZOK/editor/edRotateGizmo.h"
#include "ZOK/editor/edDeleteBrush.h"
#include "ZOK/editor/edPlaceBrush.h"
#include "ZOK/editor/edPrefab.h"
#include "ZOK/editor/edSelectObjectsBrush.h"
#include "ZOK/editor/edTerrainBrushes.h"
#include "ZOK/editor/edVertexBrushes.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/lua/luaVars.h"
#include "ZOK/lua/luaWatchdog.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/objects/luaWorldUtil.h"
#include "ZOK/world/geCameraHooks.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geSession.h"
#include "ZOK/world/geTerrain.h"

namespace EDIT {

using ZOK::GameObject;
using ZOK::ObjList;

Editor* Editor::s_pEditor = nullptr;

namespace {

constexpr const char* kIconFolder = "Common/ui/editor/status/";

ZOK::Realm* CurrentRealm() { return ::g_pGameSession ? ::g_pGameSession->GetRealm() : nullptr; }

IEditBrush* MakeSelectObjectsBrush() { return new SelectObjectsBrush(); }
IEditBrush* MakeDeleteObjectsBrush() { return new DeleteObjectsBrush(); }
IEditBrush* MakePlaceObjectsBrush() { return new PlaceObjectsBrush(); }
IEditBrush* MakePlaceSingleObjectBrush() { return new PlaceSingleObjectBrush(); }

} // namespace

const std::array<BrushFactory, kBrushCount>& GetBrushFactories()
{
    // Slots without a factory stay empty: those brush classes are not part
    // of this build, and their brush type ids fall to no brush.
    static const std::array<BrushFactory, kBrushCount> s_Factories = [] {
        std::array<BrushFactory, kBrushCount> a {};
        a[kSelectObjectsBrush] = MakeSelectObjectsBrush;
        a[kGizmoMoveBrush] = MakeGizmoMoveBrush;
        a[kGizmoScaleBrush] = MakeGizmoScaleBrush;
        a[kGizmoRotateBrush] = MakeGizmoRotateBrush;
        a[kDeleteObjectsBrush] = MakeDeleteObjectsBrush;
        a[kPlaceObjectsBrush] = MakePlaceObjectsBrush;
        a[kPlaceSingleObjectBrush] = MakePlaceSingleObjectBrush;
        a[kSelectPrefabBrush] = CreateSelectPrefabBrush;
        AddTerrainBrushFactories(a);
        AddPathAndVertexBrushFactories(a);
        return a;
    }();
    return s_Factories;
}

// ----- Object list helpers
// ------------------------------------------------------

bool ListContains(ObjList& list, ZOK::Handle handle)
{
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == handle)
            return true;
    return false;
}

void ListRemove(ObjList& list, ZOK::Handle handle)
{
    ObjList kept;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] != handle)
            kept.push_back(list[i]);
    list.Tidy();
    for (size_t i = 0; i < kept.size(); ++i)
        list.push_back(kept[i]);
}

// ----- State record
// --------------------------------------------------------------

void EditorState::ReadVariables()
{
    Active = g_StateActive.m_nValue != 0;
    Mode = g_StateMode.m_nValue;
    BrushSize = g_StateBrushSize.m_nValue;
    BrushType = g_StateBrushType.m_nValue;
    BrushPattern = g_StateBrushPattern.m_nValue;
    HorizontalTerrainType = g_StateBrushHorizontalTerrainType.m_nValue;
    VerticalTerrainType = g_StateBrushVerticalTerrainType.m_nValue;
    SecHorizontalTerrainType = g_StateBrushSecHorizontalTerrainType.m_nValue;
    SecVerticalTerrainType = g_StateBrushSecVerticalTerrainType.m_nValue;
    Strength = g_StateBrushStrength.m_nValue;
    HeightChange = g_StateBrushHeightChange.m_nValue;
    ObjectsDensity = g_StateBrushObjectsDensity.m_nValue;
    ObjClassList = g_StateObjClassList.m_sValue;
    StatusText1 = g_StateStatusText1.m_sValue;
    StatusText2 = g_StateStatusText2.m_sValue;
    StatusText3 = g_StateStatusText3.m_sValue;
    StatusIcon1 = g_StateStatusIcon1.m_sValue;
    StatusIcon2 = g_StateStatusIcon2.m_sValue;
    BrushRadius = BrushSize / 2;
    BrushDiameter = BrushSize;
}

void EditorState::WriteVariables()
{
    SetValue(Active ? 1 : 0, g_StateActive);
    SetValue(Mode, g_StateMode);
    SetValue(BrushType, g_StateBrushType);
    SetValue(BrushSize, g_StateBrushSize);
    SetValue(BrushPattern, g_StateBrushPattern);
    SetValue(HorizontalTerrainType, g_StateBrushHorizontalTerrainType);
    SetValue(VerticalTerrainType, g_StateBrushVerticalTerrainType);
    SetValue(Strength, g_StateBrushStrength);
    SetValue(HeightChange, g_StateBrushHeightChange);
    SetValue(ObjectsDensity, g_StateBrushObjectsDensity);
    SetValue(ObjClassList, g_StateObjClassList);
    SetValue(StatusText1, g_StateStatusText1);
    SetValue(StatusText2, g_StateStatusText2);
    SetValue(StatusText3, g_StateStatusText3);
    SetValue(StatusIcon1, g_StateStatusIcon1);
    SetValue(StatusIcon2, g_StateStatusIcon2);
}

bool EditorState::ClassListChanged() const { return ObjClassList != g_StateObjClassList.m_sValue; }

bool EditorState::StatusTextChanged(int n) const
{
    switch (n) {
    case 1:
        return StatusText1 != g_StateStatusText1.m_sValue;
    case 2:
        return StatusText2 != g_StateStatusText2.m_sValue;
    case 3:
        return StatusText3 != g_StateStatusText3.m_sValue;
    default:
        return false;
    }
}

// ----- Editor
// -----------------------------------------------------------------------

Editor::Editor()
    : m_pSelection(new ObjList()),
      m_pWorking(new ObjList()),
      m_pLastPlaced(new ObjList()),
      m_pUndoQueue(CreateUndoQueue()),
      m_pState(new EditorState())
{
    LoadBrushPatterns(GetBrushPatterns());
}

Editor::~Editor()
{
    ShutdownBrushes();
    m_pCurrentBrush.Reset();
    for (auto& pBrush : m_Brushes)
        pBrush.Reset();
    m_pPendingScriptOp.Reset();
    delete m_pUndoQueue;
    ForgetObjectNames();
    delete m_pSelection;
    delete m_pWorking;
    delete m_pLastPlaced;
    delete m_pState;
    DestroyEditorPrefab(this);
    ZUB::Terminal::RemoveTarget(this);
    if (s_pEditor == this)
        s_pEditor = nullptr;
    if (GetEditorGroups() == &m_Groups)
        SetEditorGroups(nullptr);
}

IEditor* CreateEditor()
{
    auto* pEditor = new (std::nothrow) Editor();
    if (pEditor)
        pEditor->AddRef();
    return pEditor;
}

void Editor::Leave()
{
    if (m_bBrushesCreated)
        ShutdownBrushes();
    s_pEditor = nullptr;
    SetEditorGroups(nullptr);
}

void Editor::SetRealm(ZOK::Realm* pRealm)
{
    if (!pRealm)
        return;
    ForgetDrag();
    delete m_pUndoQueue;
    ForgetObjectNames();
    m_pUndoQueue = CreateUndoQueue();
    InitBrushes(pRealm);
}

void Editor::ForgetDrag()
{
    // The editor holds the mouse only while it drags.
    if (m_bDragging)
        ZUB::Terminal::SetCaptureTarget(nullptr);
    m_bDragging = false;
    m_DragStart = ZUB::Point(-1, -1, ZUB::kNoZ);
    m_pPendingScriptOp.Reset();
}

void Editor::DropRealm()
{
    ForgetDrag();
    delete m_pUndoQueue;
    ForgetObjectNames();
    m_pUndoQueue = CreateUndoQueue();
    if (!m_bBrushesCreated)
        return;
    for (auto& pBrush : m_Brushes)
        if (pBrush)
            pBrush->Init(nullptr);
}

void Editor::CreateBrushes()
{
    if (m_bBrushesCreated || !m_pState || !m_pState->Active)
        return;
    const auto& factories = GetBrushFactories();
    for (int i = 0; i < kBrushCount; ++i)
        if (factories[static_cast<size_t>(i)])
            m_Brushes[static_cast<size_t>(i)] = factories[static_cast<size_t>(i)]();
    m_bBrushesCreated = true;
    InitBrushes(nullptr);
    UpdateCurrentBrush();
}

void Editor::InitBrushes(ZOK::Realm* pRealm)
{
    if (!pRealm)
        pRealm = CurrentRealm();
    if (!pRealm || !m_bBrushesCreated)
        return;
    for (auto& pBrush : m_Brushes)
        if (pBrush)
            pBrush->Init(pRealm->GetTerrain());
}

void Editor::ShutdownBrushes()
{
    if (!m_bBrushesCreated)
        return;
    for (auto& pBrush : m_Brushes)
        if (pBrush)
            pBrush->Done();
    m_bBrushesCreated = false;
}

SelectObjectsBrush* Editor::GetSelectBrush()
{
    return dynamic_cast<SelectObjectsBrush*>(m_Brushes[kSelectObjectsBrush].Get());
}

void Editor::ApplyState()
{
    CreateBrushes();
    const bool bTextsDiffered = m_pState->StatusTextChanged(1) || m_pState->StatusTextChanged(2);
    const bool bClassListChanged = m_pState->ClassListChanged();
    if (!m_bDragging) {
        m_pState->ReadVariables();
        CreateBrushes();
        if (bClassListChanged && m_bBrushesCreated)
            PlaceBrushesClassListChanged(*this);
        UpdateCurrentBrush();
    }
    if (bTextsDiffered)
        CreateBrushes();
    if (!m_pState->Active && m_bBrushesCreated)
        PlaceBrushesEditingOff(*this);
}

void Editor::Reload(bool bReset)
{
    if (bReset) {
        ShutdownBrushes();
        CreateBrushes();
    }
    ApplyState();
    // The gizmos take the selection and the terrain anew: the realm may
    // have changed under them since they were initialised.
    if (m_bBrushesCreated)
        if (ZOK::Realm* pRealm = CurrentRealm())
            for (BrushSlot slot : {kGizmoMoveBrush, kGizmoScaleBrush, kGizmoRotateBrush})
                if (m_Brushes[slot])
                    m_Brushes[slot]->Init(pRealm->GetTerrain());
    if (m_pState)
        ApplyPatternAngleScale(m_nPatternAngle, m_nPatternScale, m_pState->BrushPattern);
}

void Editor::SetPatternAngleScale(int32_t nScalePercent, int32_t nAngle)
{
    m_nPatternScale = nScalePercent;
    m_nPatternAngle = nAngle;
    if (m_pState)
        ApplyPatternAngleScale(m_nPatternAngle, m_nPatternScale, m_pState->BrushPattern);
}

void Editor::UpdateCurrentBrush()
{
    CreateBrushes();
    if (!m_bBrushesCreated)
        return;
    PlaceBrushesBeforeBrushChange(*this);
    EditorState& s = *m_pState;
    s.StatusIcon1.clear();
    s.StatusText1.clear();
    s.StatusText3.clear();
    char szText[256];
    const auto icon = [&s](const char* szFile) { s.StatusIcon2 = std::string(kIconFolder) + szFile; };
    const auto text3 = [&s, &szText](const char* szFormat, auto... values) {
        std::snprintf(szText, sizeof(szText), szFormat, values...);
        s.StatusText3 = szText;
    };
    const int32_t t = s.BrushType;
    BrushSlot slot = kSelectObjectsBrush;
    if (t == g_ebtTerrainType.m_nValue) {
        slot = kTerrainTypeBrush;
        text3("Brush Size %d", s.BrushSize);
    } else if (t == g_ebtTerrainSetHeight.m_nValue) {
        slot = kSetHeightBrush;
        icon("set height.tga");
        s.StatusText2 = "Height";
        text3("Brush Size %d; Strength %d", s.BrushSize, s.Strength);
    } else if (t == g_ebtTerrainChangeHeight.m_nValue) {
        slot = kChangeHeightBrush;
        icon(s.HeightChange >= 0 ? "change height up.tga" : "change height down.tga");
        s.StatusText2 = "Height change";
        text3("Brush Size %d; Height change %d; Strength %d", s.BrushSize, s.HeightChange, s.Strength);
    } else if (t == g_ebtTerrainSmoothHeight.m_nValue) {
        slot = kSmoothHeightBrush;
        icon("smooth terrain.tga");
        s.StatusText2 = "Smooth";
        text3("Brush Size %d; Strength %d", s.BrushSize, s.Strength);
    } else if (t == g_ebtAddWater.m_nValue) {
        slot = kAddWaterBrush;
        icon("add water.tga");
        s.StatusText2 = "Add water";
    } else if (t == g_ebtSelectPrefab.m_nValue) {
        slot = kSelectPrefabBrush;
        s.StatusText2 = "Select prefab";
    } else if (t == g_ebtRemoveWater.m_nValue) {
        slot = kRemoveWaterBrush;
        icon("remove water.tga");
        s.StatusText2 = "Remove water";
    } else if (t == g_ebtObjects.m_nValue) {
        icon("select objects.tga");
        s.StatusText2 = "Select objects";
    } else if (t == g_ebtDeleteObjects.m_nValue) {
        slot = kDeleteObjectsBrush;
        icon("delete objects.tga");
        const std::string& list = s.ObjClassList;
        s.StatusText2 = "Delete [" + (list.size() > 35 ? list.substr(0, 35) + "..." : list) + "]";
        text3("Brush Size %d", s.BrushSize);
    } else if (t == g_ebtPlaceObjects.m_nValue) {
        slot = kPlaceObjectsBrush;
        icon("place objects.tga");
        s.StatusText2 = "Place [" + s.ObjClassList + "]";
        text3("Brush Size %d; Density %d", s.BrushSize, s.ObjectsDensity);
    } else if (t == g_ebtEnrichTerrain.m_nValue) {
        slot = kPlaceObjectsBrush;
        icon("place objects.tga");
        s.StatusText2 = "Enrich Terrain";
        text3("Brush Size %d; Density %d", s.BrushSize, s.ObjectsDensity);
    } else if (t == g_ebtPlaceSingleObject.m_nValue) {
        slot = kPlaceSingleObjectBrush;
        icon("place single object.tga");
        if (s.StatusText2.empty())
            s.StatusText2 = "Place Single Object";
    } else if (t == g_ebtGizmoMove.m_nValue) {
        slot = kGizmoMoveBrush;
        icon("place single object.tga");
        s.StatusText2 = "Move Gizmo";
    } else if (t == g_ebtGizmoScale.m_nValue) {
        slot = kGizmoScaleBrush;
        icon("place single object.tga");
        s.StatusText2 = "Scale Gizmo";
    } else if (t == g_ebtGizmoRotate.m_nValue) {
        slot = kGizmoRotateBrush;
        icon("place single object.tga");
        s.StatusText2 = "Rotate Gizmo";
    } else if (t == g_ebtVertexPushHeight.m_nValue) {
        slot = kVertexPushBrush;
        icon("set height.tga");
        s.StatusText2 = "Vertex Push";
        text3("Brush Size %d; Strength %d", s.BrushSize, s.Strength);
    } else if (t == g_ebtTerrainMakePath.m_nValue) {
        slot = kMakePathBrush;
        icon("set height.tga");
        s.StatusText2 = "Make Path Tool";
        text3("Brush Size %d", s.BrushSize);
    } else if (t == g_ebtTerrainRamp.m_nValue) {
        slot = kTerrainRampBrush;
        icon("ramp.tga");
        s.StatusText2 = "Ramp Tool";
        text3("Brush Size %d", s.BrushSize);
    } else {
        s.StatusText2.clear();
    }
    m_nCurrentSlot = slot;
    m_pCurrentBrush = m_Brushes[slot];
    PlaceBrushesAfterBrushChange(*this);
    s.WriteVariables();
}

// ----- Input
// ---------------------------------------------------------------------------

int Editor::OnMouseEvent(const ZUB::Terminal::Event& event)
{
    if (!m_pState || !m_pState->Active || !m_pCurrentBrush || m_pState->Mode != 0 || !CurrentRealm())
        return 1;
    std::lock_guard<Platform::CriticalSection> lock(ZOK::g_LuaLock);
    ZUB::Point ground {0, 0, ZUB::kNoZ};
    if (ZOK::IWorldPicker* pPicker = ZOK::GetWorldPicker())
        if (pPicker->ScreenToTerrain(event.m_nX, event.m_nY, ground))
            m_Cursor = ground;
    m_Cursor.z = ZUB::kNoZ;
    m_nMouseX = event.m_nX;
    m_nMouseY = event.m_nY;
    switch (event.m_nKind) {
    case ZUB::Terminal::kMousePosition:
        if (!m_bDragging)
            return 1;
        m_pCurrentBrush->Drag(m_Cursor);
        return 0;
    case ZUB::Terminal::kMouseWheel:
        return m_pCurrentBrush->OnWheel(event.m_nValue) ? 0 : 1;
    case ZUB::Terminal::kMouseLButtonDown:
        if (ZUB::Terminal::IsKeyDown(Platform::kVkSpace))
            return 1;
        ZUB::Terminal::SetCaptureTarget(this);
        m_DragStart = m_Cursor;
        m_bDragging = true;
        // The camera ignores the user while a brush drags.
        ZOK::ActivateFrameController();
        // The single-object preview follows the cursor frame by frame; a
        // press that comes before the next frame (a slow frame, a quick
        // move and click) places the objects at its own point, not where
        // the last frame left them.
        PlaceBrushesDrawPreview(*this);
        m_pCurrentBrush->BeginDrag(m_Cursor);
        return 0;
    case ZUB::Terminal::kMouseLButtonUp:
        if (!m_bDragging)
            return 1;
        FinishDrag();
        return 0;
    default:
        return 1;
    }
}

void Editor::FinishDrag()
{
    if (!m_bDragging)
        return;
    ZUB::Terminal::SetCaptureTarget(nullptr);
    ZUB::RCPtr<IEditOp> pOp;
    if (m_pCurrentBrush)
        m_pCurrentBrush->EndDrag(m_Cursor, pOp);
    if (pOp && m_pUndoQueue)
        m_pUndoQueue->Push(pOp);
    m_DragStart = ZUB::Point(-1, -1, ZUB::kNoZ);
    m_bDragging = false;
    CallScriptHook("editor", "OnStopDrawing");
    if (ZOK::LuaEvalInt(0, "if UI.IsCameraEditorLocked() then return 1 end") == 0)
        ZOK::DeactivateFrameController();
}

int Editor::OnKeyboardEvent(const ZUB::Terminal::KbEvent& event)
{
    // The game thread may be running scripts and brushes: nothing is read
    // from the brushes without the game lock.
    std::lock_guard<Platform::CriticalSection> lock(ZOK::g_LuaLock);
    if (m_pState && m_pState->Active && m_nCurrentSlot == kGizmoRotateBrush && m_pCurrentBrush
        && event.m_nKind == ZUB::Terminal::kKbKeyDown && ZUB::Terminal::IsKeyDown(Platform::kVkControl)) {
        if (auto* pRotate = dynamic_cast<GizmoRotateBrush*>(m_pCurrentBrush.Get()))
            pRotate->RecordStartPositions();
    }
    return 1;
}

void Editor::DrawPreview()
{
    // The gizmos draw their handles and the single-object brush's cursor
    // objects follow the cursor; the terrain, water, placement and deletion
    // brushes show their footprint at the cursor.
    auto* pGizmo = dynamic_cast<IGizmoBrush*>(m_pCurrentBrush.Get());
    if (pGizmo)
        pGizmo->DrawPreview();
    if (!m_bBrushesCreated || !m_pState || !m_pState->Active)
        return;
    PlaceBrushesDrawPreview(*this);
    ZOK::Realm* pRealm = CurrentRealm();
    if (!pRealm)
        return;
    const ZOK::Terrain* pTerrain = pRealm->GetTerrain();
    DrawBrushFootprint(*m_pState, m_Cursor, pTerrain);
    if (auto* pPush = dynamic_cast<VertexPushBrush*>(m_pCurrentBrush.Get())) {
        // Between pushes the vertex nearest the cursor is grabbed and shown;
        // nothing during a push.
        if (!pPush->IsDragging()) {
            pPush->GrabNearest(m_Cursor);
            DrawVertexPushMarkers(pPush->GetVertex(), m_pState->BrushSize, pTerrain);
        }
    } else if (auto* pSelect = dynamic_cast<SelectPrefabBrush*>(m_pCurrentBrush.Get())) {
        DrawPrefabSelection(pSelect->GetSnappedBox(), pSelect->GetRawBox(), pTerrain);
    } else if (m_pState->BrushType == g_ebtObjects.m_nValue && pTerrain && m_nCurrentSlot == kSelectObjectsBrush) {
        // The select brush shows its cursor and rectangle only for its own
        // brush type, and only over the terrain.
        if (pTerrain->GetBounds().Contains2D(m_Cursor))
            if (SelectObjectsBrush* pObjects = GetSelectBrush())
                pObjects->DrawPreview(m_Cursor, pTerrain);
    }
    // The gizmos show the prefab's relief while it holds data.
    if (const Prefab* pPrefab = pGizmo ? ActivePrefab() : nullptr) {
        PrefabRelief relief;
        relief.m_nWidth = pPrefab->GetWidth();
        relief.m_nHeight = pPrefab->GetHeight();
        relief.m_pHeights = pPrefab->GetVisible().data();
        relief.m_fScale = pPrefab->GetScale();
        relief.m_fAngle = pPrefab->GetAngle();
        relief.m_Position = pPrefab->GetPosition();
        relief.m_nBaseHeight = pPrefab->GetBaseHeight();
        if (pPrefab->GetVisible().size() >= size_t(relief.m_nWidth) * size_t(relief.m_nHeight))
            DrawPrefabRelief(relief, pTerrain);
    }
}

void CallScriptHook(const char* szTable, const char* szFunction)
{
    lua_State* L = ZOK::g_L;
    if (!L)
        return;
    const int nTop = lua_gettop(L);
    ZOK::PushGlobalFunction(L, szTable, szFunction);
    if (lua_isfunction(L, -1)) {
        ZOK::PushErrorHandler(L, "__pcall_error_handler");
        const int nHandler = lua_isnil(L, -1) ? 0 : lua_gettop(L);
        lua_insert(L, -2);
        const std::string callback = szTable ? std::string(szTable) + "." + szFunction : std::string(szFunction);
        ZOK::ScriptCallWatch watch(L, callback.c_str());
        if (lua_pcall(L, 0, 0, nHandler ? nHandler - 1 : 0) != 0)
            ZOK::LuaReportError(L, lua_tostring(L, -1));
    }
    lua_settop(L, nTop);
}

// ----- Script operations
// -----------------------------------------------------------------

void Editor::BeginScriptOperation(ObjList& before) { CreateDeleteObjectsEditOp(m_pPendingScriptOp, &before); }

void Editor::EndScriptOperation(ObjList& after)
{
    ZUB::RCPtr<IEditOp> pPlaced;
    CreatePlaceObjectsEditOp(pPlaced, &after);
    ZUB::RCPtr<IEditOp> pTuple;
    CreateTupleEditOp(pTuple, m_pPendingScriptOp, pPlaced);
    // The "before" snapshot belongs to this one operation: a second
    // EndOperation without a new BegOperation must not pair with it again,
    // or undoing both would recreate the same objects twice.
    m_pPendingScriptOp.Reset();
    if (m_pUndoQueue)
        m_pUndoQueue->Push(pTuple);
}

} // namespace EDIT
