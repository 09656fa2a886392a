// The map editor inside the running game.
//
// One Editor owns what editing a realm needs: one instance of every brush,
// the brush that receives the mouse, the undo queue, the selection list,
// the working list (objects a brush carries under the cursor) and the last
// placed list, the group maps (edGroups.h) and the pending script
// operation. It is a terminal target, so the main window's mouse and
// keyboard events reach it, and the scripts drive it: they set the
// "EditorState." variables (edConfigVars.h) and call editor.Reload; the
// editor answers by choosing the current brush from EditorState.BrushType,
// writing status texts back into the variables, feeding mouse events to the
// brush and pushing the operation each drag returns onto the undo queue.
//
// Mouse positions become ground points through the world picker
// (ZOK::GetWorldPicker, installed by the renderer, or by tests); key state
// and mouse capture come from the terminal.
//
// Threads: the mouse and keyboard handlers run on the main thread and take
// the game lock for their whole body; script functions run under it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "ZOK/editor/edEditOps.h"
#include "ZOK/editor/edGroups.h"
#include "ZOK/editor/edUndoQueue.h"
#include "ZUB/core/crTerminal.h"
#include "extern/lua/lua.hpp"

namespace ZOK {
class Terrain;
}

namespace EDIT {

// A tool that the editor feeds with mouse drags over the terrain.
class IEditBrush : public virtual ZUB::IRefCounted {
public:
    virtual void Init(ZOK::Terrain* pTerrain) = 0;
    virtual void Done() = 0;
    virtual void BeginDrag(const ZUB::Point& cursor) = 0;
    virtual void Drag(const ZUB::Point& cursor) = 0;
    // Leaves out empty when nothing changed.
    virtual void EndDrag(const ZUB::Point& cursor, ZUB::RCPtr<IEditOp>& out) = 0;
    virtual bool OnWheel(int32_t) { return false; }
    virtual void UpdateDirty() { }
};

// The editor's copy of the "EditorState." variables.
struct EditorState {
    bool Active = false;
    int32_t Mode = 0;
    int32_t BrushSize = 0;
    int32_t BrushType = 0;
    int32_t BrushRadius = 0;
    int32_t BrushPattern = 1;
    int32_t HorizontalTerrainType = 0;
    int32_t VerticalTerrainType = 0;
    int32_t SecHorizontalTerrainType = 0;
    int32_t SecVerticalTerrainType = 0;
    int32_t BrushDiameter = 0;
    int32_t Strength = 0;
    int32_t HeightChange = 0;
    int32_t ObjectsDensity = 0;
    std::string ObjClassList, StatusText1, StatusText2, StatusText3, StatusIcon1, StatusIcon2;

    void ReadVariables();
    // Writes the integers back (each only when it differs, then its change
    // callback runs), except the two secondary terrain types, then the six
    // strings.
    void WriteVariables();
    bool ClassListChanged() const;
    bool StatusTextChanged(int n) const;
};

// The interface the game sees.
class IEditor {
public:
    virtual ~IEditor() = default;
    virtual void Enter() = 0;
    virtual void Leave() = 0;
    virtual void DrawPreview() = 0;
    virtual bool IsActive() = 0;
    virtual void SetRealm(ZOK::Realm* pRealm) = 0;
    virtual ZUB::Terminal::Target* GetTarget() = 0;
};

// The seventeen brush slots, in the order of the brush table.
enum BrushSlot : int {
    kTerrainTypeBrush,
    kSetHeightBrush,
    kChangeHeightBrush,
    kSmoothHeightBrush,
    kAddWaterBrush,
    kRemoveWaterBrush,
    kSelectObjectsBrush,
    kSelectPrefabBrush,
    kDeleteObjectsBrush,
    kPlaceObjectsBrush,
    kPlaceSingleObjectBrush,
    kGizmoMoveBrush,
    kGizmoScaleBrush,
    kGizmoRotateBrush,
    kVertexPushBrush,
    kMakePathBrush,
    kTerrainRampBrush,
    kBrushCount
};

// A brush factory: null when the brush class is not part of this build.
using BrushFactory = IEditBrush* (*)();
// The factory of each slot.
const std::array<BrushFactory, kBrushCount>& GetBrushFactories();

class SelectObjectsBrush;

class Editor : public ZUB::Terminal::Target, public IEditor, public ZUB::CRefCounted {
public:
    Editor();
    ~Editor() override;

    // IEditor
    void Enter() override
    {
        s_pEditor = this;
        SetEditorGroups(&m_Groups);
    }
    void Leave() override;
    void DrawPreview() override;
    bool IsActive() override { return m_pState && m_pState->Active; }
    void SetRealm(ZOK::Realm* pRealm) override;
    ZUB::Terminal::Target* GetTarget() override { return this; }
    // The realm goes away: a running drag is dropped, the undo history is
    // emptied and every brush lets go of the terrain (Init with null), so
    // nothing points into the freed realm until the next SetRealm.
    void DropRealm();
    // Ends a running drag as the left button's release does: the brush's
    // operation goes onto the undo queue and "OnStopDrawing" runs.
    void FinishDrag();

    // Terminal target
    int OnKeyboard(const ZUB::Terminal::KbEvent& event) override { return OnKeyboardEvent(event); }
    int OnMouse(const ZUB::Terminal::Event& event) override { return OnMouseEvent(event); }
    int OnKeyboardEvent(const ZUB::Terminal::KbEvent& event);
    int OnMouseEvent(const ZUB::Terminal::Event& event);

    void Reload(bool bReset);
    void ApplyState();
    void CreateBrushes();
    void InitBrushes(ZOK::Realm* pRealm);
    void ShutdownBrushes();
    void UpdateCurrentBrush();

    // editor.BegOperation / editor.EndOperation.
    void BeginScriptOperation(ZOK::ObjList& before);
    void EndScriptOperation(ZOK::ObjList& after);

    // Groups.
    void SetGroupId(ZOK::GameObject* pObject, int32_t nId) { m_Groups.SetGroupId(pObject, nId); }
    void RemoveFromGroup(ZOK::GameObject* pObject) { m_Groups.RemoveFromGroup(pObject); }
    void GenerateGroupIDs() { m_Groups.GenerateGroupIDs(); }
    int32_t GetGroupId(const ZOK::GameObject* pObject) const { return m_Groups.GetGroupId(pObject); }
    void SetGroupLink(ZOK::GameObject* pObject, ZOK::GameObject* pNext) { m_Groups.SetGroupLink(pObject, pNext); }
    void ClearGroupHeads() { m_Groups.ClearGroupHeads(); }
    GroupLinks GetGroupLinks() const { return m_Groups.m_Links; }
    ObjectGroups GetObjectGroups() const { return m_Groups.m_Groups; }
    GroupHeads GetGroupHeads() const { return m_Groups.m_Heads; }
    void SetGroupLinks(GroupLinks links) { m_Groups.m_Links = std::move(links); }
    void SetObjectGroups(ObjectGroups groups) { m_Groups.m_Groups = std::move(groups); }
    void SetGroupHeads(GroupHeads heads) { m_Groups.m_Heads = std::move(heads); }
    EditorGroups& GetGroups() { return m_Groups; }

    ZOK::ObjList* GetSelection() { return m_pSelection; }
    ZOK::ObjList* GetWorkingList() { return m_pWorking; }
    ZOK::ObjList* GetLastPlaced() { return m_pLastPlaced; }
    IUndoQueue* GetUndoQueue() { return m_pUndoQueue; }
    EditorState* GetState() { return m_pState; }
    ZUB::RCPtr<IEditBrush> GetCurrentBrush() { return m_pCurrentBrush; }
    ZUB::RCPtr<IEditBrush> GetBrush(BrushSlot slot) { return m_Brushes[slot]; }
    SelectObjectsBrush* GetSelectBrush();
    bool AreBrushesCreated() const { return m_bBrushesCreated; }
    const ZUB::Point& GetCursorPoint() const { return m_Cursor; }
    bool IsDragging() const { return m_bDragging; }
    // The client position of the last mouse event.
    void GetMousePos(int& nX, int& nY) const
    {
        nX = m_nMouseX;
        nY = m_nMouseY;
    }
    BrushSlot GetCurrentSlot() const { return m_nCurrentSlot; }
    // "SetPatternsAngleScale": keeps the angle (degrees) and scale
    // (percent) and gives them to the selected pattern; every reload gives
    // them to the pattern selected then, so a newly chosen pattern is
    // turned and scaled alike.
    void SetPatternAngleScale(int32_t nScalePercent, int32_t nAngle);
    void GetPatternAngleScale(int32_t& nScalePercent, int32_t& nAngle) const
    {
        nScalePercent = m_nPatternScale;
        nAngle = m_nPatternAngle;
    }

    static Editor* s_pEditor;

private:
    // Ends a running drag without asking the brush for an operation.
    void ForgetDrag();

    bool m_bBrushesCreated = false;
    bool m_bDragging = false;
    ZUB::Point m_Cursor {0, 0, ZUB::kNoZ};
    ZUB::Point m_DragStart {-1, -1, ZUB::kNoZ};
    int m_nMouseX = 0, m_nMouseY = 0;
    BrushSlot m_nCurrentSlot = kSelectObjectsBrush;
    int32_t m_nPatternScale = 100;
    int32_t m_nPatternAngle = 0;
    ZUB::RCPtr<IEditBrush> m_pCurrentBrush;
    std::array<ZUB::RCPtr<IEditBrush>, kBrushCount> m_Brushes;
    ZOK::ObjList* m_pSelection = nullptr;
    ZOK::ObjList* m_pWorking = nullptr;
    ZOK::ObjList* m_pLastPlaced = nullptr;
    EditorGroups m_Groups;
    ZUB::RCPtr<IEditOp> m_pPendingScriptOp;
    IUndoQueue* m_pUndoQueue = nullptr;
    EditorState* m_pState = nullptr;
};

// A new editor; null when it cannot be allocated.
IEditor* CreateEditor();

// Object list helpers: whether the handle is in the list, and taking every
// copy of it out.
bool ListContains(ZOK::ObjList& list, ZOK::Handle handle);
void ListRemove(ZOK::ObjList& list, ZOK::Handle handle);

// Calls the function of the global table (a global function when the
// table is null) without arguments, protected, when it exists; an error is
// reported on the script console.
void CallScriptHook(const char* szTable, const char* szFunction);

// Registers the editor's script functions into the table "editor".
int RegisterLua(lua_State* L);

} // namespace EDIT
