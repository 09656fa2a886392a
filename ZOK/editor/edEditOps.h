// Undoable edit operations on game objects.
//
// Every change an editor brush or editor script function makes to objects
// becomes an IEditOp handed to the undo queue (edUndoQueue.h), which calls
// Undo and Redo on it later. An operation is made after the change it
// describes (a deletion records the objects first and the caller destroys
// them right after) and is immutable: Undo and Redo only read it, so they
// may alternate any number of times.
//
// Every object an operation refers to is kept by its undo name
// (ObjectName): a number the editor gives the object the first time an
// operation records it. Destroying and recreating an object changes its
// handle, so the operation that recreates it (undoing a deletion, redoing a
// placement) gives the new object the old name; the later operations of
// the history then find it under that name, and never another object that
// happens to stand in its place or in its place in the selection.
//
// Two families:
// - operations on the selection (gizmo move, gizmo rotate, rotate, scale)
//   keep the names of the objects they changed and one old and one new
//   value per object, and apply each value to the object of its name (an
//   object that no longer exists is left out);
// - operations on identity (place, delete, selection change) keep an
//   ObjectRecord per object and find the objects again by name; a record
//   without a name is found in the realm's map by class name and stored
//   position (CEnumObjs).
// TupleEditOp groups up to three operations: Redo runs them in order,
// Undo in reverse.
//
// Threads: under the game lock (the editor's mouse handler and script
// functions).
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "ZOK/objects/geObjList.h"
#include "ZOK/world/geMap.h"
#include "ZUB/core/crBox.h"
#include "ZUB/core/crRefCounted.h"
#include "ZUB/core/crString.h"

namespace ZOK {
class GameObject;
class Realm;
} // namespace ZOK

namespace EDIT {

class IEditOp : public virtual ZUB::IRefCounted {
public:
    virtual void Redo(ZOK::Realm* pRealm) = 0;
    virtual void Undo(ZOK::Realm* pRealm) = 0;
    // Bits the undo queue ORs into its dirty flags; every bit by default.
    virtual int32_t GetDirtyFlags() { return -1; }
};

// One recorded object. A record holding a script undo entry owns it:
// a copy asks the scripts for a copy of the entry, destruction frees it
// (edUndoEntries.h); a move hands the entry over without asking them.
struct ObjectRecord {
    ObjectRecord() = default;
    // Without an undo entry; the map mask from the current realm's map.
    explicit ObjectRecord(ZOK::GameObject* pObject);
    ObjectRecord(const ObjectRecord& other);
    ObjectRecord(ObjectRecord&& other) noexcept;
    ObjectRecord& operator=(const ObjectRecord& other);
    ObjectRecord& operator=(ObjectRecord&& other) noexcept;
    ~ObjectRecord();

    ZUB::InternedStr m_Class;
    int32_t m_nX = 0, m_nY = 0, m_nZ = ZUB::kNoZ;
    int32_t m_nState = 0;
    uint32_t m_nEnumFlags = 1;
    bool m_bSelected = false;
    int32_t m_nIndex = -1;
    int32_t m_nNextInGroup = -1;
    int32_t m_nUndoEntry = 0;
    bool m_bHasEntry = false;
    uint32_t m_nName = 0; // the object's undo name; 0: found by class and position

private:
    // Frees this record's own undo entry and takes the other's class,
    // place, state, flags and selection.
    void TakeObjectFields(const ObjectRecord& other);
};

using RecordVector = std::vector<ObjectRecord>;

// Finds recorded objects: a named record by its name, an unnamed one in the
// map, where each object offered is matched to the first unmatched record
// of equal x, y and class (z is not compared); each found object
// in select mode (0) joins the selection, in deselect mode (1) leaves it,
// when its record was selected.
class CEnumObjs : public ZOK::IMapEnum {
public:
    CEnumObjs(const RecordVector& records, int nMode, ZOK::ObjList* pSelection)
        : m_Records(records), m_Matched(records.size(), false), m_nMode(nMode), m_pSelection(pSelection)
    {
    }
    int OnObject(ZOK::GameObject* pObject) override;
    // Matches every named record to the live object of its name, if any.
    void TakeNamed();
    // The record matched to the object, which joins the found ones once.
    void Take(size_t nIndex, ZOK::GameObject* pObject);
    // Flags the changed objects and empties the changed list.
    void Finish();

    const RecordVector& m_Records;
    std::vector<bool> m_Matched; // per record
    int m_nMode;
    ZOK::ObjList m_Objects;
    ZOK::ObjList* m_pSelection;
    ZOK::ObjList m_Changed;
};

// Undo names. The name of a live object, given when it has none yet; the
// live object of a name, or null; the name moved onto a recreated object.
// ForgetObjectNames drops every binding (a new realm, a new history); names
// are never given twice, so a name kept by an older operation then finds
// nothing.
uint32_t ObjectName(ZOK::GameObject* pObject);
ZOK::GameObject* NamedObject(uint32_t nName);
void RenameObject(uint32_t nName, ZOK::GameObject* pObject);
void ForgetObjectNames();

// Helpers shared by the operations and the brushes.
void CaptureObjectRecords(RecordVector& out, ZOK::ObjList* pList, ZUB::Box& box, bool bUndoEntries);
void RecreateObjects(const RecordVector& records);
void SelectRecordedObjects(const RecordVector& records, const ZUB::Box& box, ZOK::Realm* pRealm);
void DeselectRecordedObjects(const RecordVector& records, const ZUB::Box& box, ZOK::Realm* pRealm);
void DestroyRecordedObjects(const RecordVector& records, const ZUB::Box& box, ZOK::Realm* pRealm);
// The i-th value goes to the object named names[i].
void ApplyPositions(const std::vector<uint32_t>& names, const std::vector<ZUB::Point>& positions);
void ApplyOrientations(const std::vector<uint32_t>& names, const std::vector<ZUB::Point>& positions,
                       const std::vector<int32_t>& axes, const std::vector<int32_t>& angles);
void ApplyAngles(const std::vector<uint32_t>& names, const std::vector<int32_t>& angles);
void ApplyScales(const std::vector<uint32_t>& names, const std::vector<int32_t>& scales);

// Factories: the out pointer holds the one reference. A null list makes an
// operation with empty vectors.
void CreateGizmoMoveObjectsEditOp(ZUB::RCPtr<IEditOp>& out, ZOK::ObjList* pSelection,
                                  const std::vector<ZUB::Point>& oldPositions);
// Axes: three int32 per object, 4096 = 1.0.
void CreateGizmoRotateObjectsEditOp(ZUB::RCPtr<IEditOp>& out, ZOK::ObjList* pSelection,
                                    const std::vector<ZUB::Point>& oldPositions, const std::vector<ZUB::Point>& oldAxes,
                                    const std::vector<int32_t>& oldAngles);
void CreateRotateObjectsEditOp(ZUB::RCPtr<IEditOp>& out, ZOK::ObjList* pSelection,
                               const std::vector<int32_t>& oldAngles);
void CreateScaleObjectsEditOp(ZUB::RCPtr<IEditOp>& out, ZOK::ObjList* pSelection,
                              const std::vector<int32_t>& oldScales);
void CreatePlaceObjectsEditOp(ZUB::RCPtr<IEditOp>& out, ZOK::ObjList* pPlaced);
void CreateDeleteObjectsEditOp(ZUB::RCPtr<IEditOp>& out, ZOK::ObjList* pDoomed);
void CreateChangeSelectionEditOp(ZUB::RCPtr<IEditOp>& out, ZOK::ObjList* pNew, ZOK::ObjList* pOld);
void CreateTupleEditOp(ZUB::RCPtr<IEditOp>& out, const ZUB::RCPtr<IEditOp>& a, const ZUB::RCPtr<IEditOp>& b,
                       const ZUB::RCPtr<IEditOp>& c = ZUB::RCPtr<IEditOp>());

} // namespace EDIT
