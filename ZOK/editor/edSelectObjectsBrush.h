// The select brush and the editor selection.
//
// The selection is held twice, consistently: the editor's selection list
// (handles in the order of selection, each once) and the flag
// gofEditorSelection on every selected object. Selecting a member of an
// editor group selects the whole group. The brush selects by clicking and
// by dragging a rectangle on the ground, and moves, turns, rotates and
// scales the selection, or copies it; while objects are carried they sit
// in the editor's working list flagged gofEditorCursorObj and return to the
// selection when the button goes up. A class filter (the class list and an
// invert flag) decides what it may select. Every drag ends in an undoable
// operation; the script functions of the table "editor" read and change
// the selection with or without undo.
//
// Modes of a drag: 1 rectangle, 2 deselect, 3 move, 4 turn each, 5 rotate
// around, 6 scale, 8 drag for the groups dialog, 10 rotate around in steps
// of 45 degrees.
//
// Threads: under the game lock.
#pragma once

#include <map>
#include <set>
#include <vector>

#include "ZOK/editor/edEditor.h"
#include "ZOK/lua/luaClasses.h"

namespace EDIT {

// Degrees from a to b, 0 .. 359.
int32_t AngleToPoint(const ZUB::Point& a, const ZUB::Point& b);
// x into [1000, width - 1001], y into [1000, height - 1001].
ZUB::Point ClampToMapInterior(const ZUB::Point& p);
// The scale factor in percent for the start and current normalized
// vertical mouse positions (both -1 .. 1).
float ScaleFactor(float s, float c);

class SelectObjectsBrush : public IEditBrush, public ZOK::IMapEnum, public ZUB::CRefCounted {
public:
    SelectObjectsBrush();
    ~SelectObjectsBrush() override;

    void Init(ZOK::Terrain* pTerrain) override;
    void Done() override;
    void BeginDrag(const ZUB::Point& cursor) override;
    void Drag(const ZUB::Point& cursor) override;
    void EndDrag(const ZUB::Point& cursor, ZUB::RCPtr<IEditOp>& out) override;
    int OnObject(ZOK::GameObject* pObject) override;

    // When not locked: every selected object loses its flag and the list
    // empties.
    void ClearSelection();
    // The class is a kind of one of the filter's classes (invert not
    // applied).
    bool AcceptsClass(ZUB::InternedStr name) const;
    // The object passes the filter (with invert) and its map mask has
    // efVisible.
    bool PassesFilter(ZOK::GameObject* pObject) const;
    // Some class of the filter bakes into grass (a name without a class
    // counts as one without the flag), XOR invert: picking then turns the
    // packed grass around the cursor back into objects so it can be hit.
    bool TargetsFlaggedClasses() const;
    void SetFilter(const ZOK::ClassList& filter) { m_Filter = filter; }
    const ZOK::ClassList& GetFilter() const { return m_Filter; }
    void SetInvert(bool b) { m_bInvert = b; }
    bool IsInverted() const { return m_bInvert; }
    bool ToggleLock() { return m_bLocked = !m_bLocked; }
    bool IsLocked() const { return m_bLocked; }
    int GetMode() const { return m_nMode; }

    // The cursor as a small white sphere on the ground; then, by the
    // drag's mode, the outline of the rectangle being dragged (when not
    // empty), the snapping match of the one carried object (unless Shift
    // is held), or a marker at the centre of turning and rotating or at
    // the start of scaling.
    void DrawPreview(const ZUB::Point& cursor, const ZOK::Terrain* pTerrain);

    // Selecting and deselecting one object (list and flag).
    void Select(ZOK::GameObject* pObject);
    void Deselect(ZOK::GameObject* pObject);

private:
    ZOK::GameObject* Pick(bool bCycle);
    void TakeObject(ZOK::GameObject* pObject);
    void TakeSelection();
    void DuplicateSelection();
    void ReturnObjects();
    void ResetCarried();
    // The one live object of the working list; null for none or several.
    ZOK::GameObject* SingleCarried();
    void DragRectangle(const ZUB::Point& cursor);
    void RectangleStep(int nStep);
    void MoveStep(const ZUB::Point& cursor);
    void TurnStep(const ZUB::Point& cursor);
    void RotateStep(const ZUB::Point& cursor);
    void ScaleStep();
    void RecordStartValues(const ZUB::Point& cursor);
    void SelectChanged(ZUB::RCPtr<IEditOp>& out);

    int m_nMode = 0;
    ZUB::Point m_DragStart {-1, -1, ZUB::kNoZ};
    bool m_bAdditive = false;
    ZUB::Box m_Rect;
    ZUB::Point m_Corners[4];
    ZOK::ClassList m_Filter;
    bool m_bInvert = false;
    ZOK::ObjList* m_pSelection = nullptr;
    ZOK::ObjList* m_pPrevious = nullptr;
    ZOK::ObjList* m_pWorking = nullptr;
    std::set<int32_t> m_Taken;
    std::vector<ZUB::Point> m_Offsets;
    ZOK::ObjList m_Pass;
    int m_nStep = 0; // 1 select, 2 deselect, while a rectangle step runs
    ZUB::Point m_Centre {-1, -1, ZUB::kNoZ};
    int32_t m_nStartAngle = 0;
    int32_t m_nCycleIndex = 0;
    std::vector<int32_t> m_StartAngleTo;
    std::vector<ZUB::Point> m_StartPos;
    std::vector<ZUB::Point> m_StartAxis;
    std::vector<int32_t> m_StartAngle;
    std::vector<int32_t> m_StartScale;
    std::map<int32_t, uint32_t> m_SavedMasks;
    bool m_bMoved = false;
    ZUB::RCPtr<IEditOp> m_pPending;
    float m_fScaleStart = 0.0f;
    bool m_bLocked = false;
};

} // namespace EDIT
