/*
 * Implements the editor's undoable operations on objects. Deletion, placement and selection
 * changes keep records of the objects, which are found again or recreated from those records;
 * moves, rotations and scalings keep object names with old and new values. The names tie it
 * together: a handle dies with its object, while a name is moved to the recreated object, so older
 * operations in the undo history still reach it. Capture sorts records by x and links group
 * members by record index, and both the search and the recreation rely on that.
 */
#include "ZOK/editor/edEditOps.h"

#include <algorithm>
#include <climits>
#include <new>
#include <unordered_map>

#include "ZOK/editor/edEditor.h"
#include "ZOK/editor/edUndoEntries.h"
#include "ZOK/lua/luaVars.h"
#include "ZOK/objects/geGroup.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/objects/geObjectClass.h"
#include "ZOK/world/geRealm.h"

namespace EDIT {

using ZOK::GameObject;
using ZOK::ObjList;

// ----- Records
// -----------------------------------------------------------------

ObjectRecord::ObjectRecord(GameObject* pObject)
    : m_Class(pObject->GetClassName()),
      m_nX(pObject->GetPos().x),
      m_nY(pObject->GetPos().y),
      m_nZ(pObject->GetPos().z),
      m_nState(static_cast<int16_t>(pObject->GetState())),
      m_nEnumFlags(GameObject::GetMap() ? GameObject::GetMap()->GetObjectMask(pObject) : 1u),
      m_bSelected((pObject->GetFlags() & ZOK::gofEditorSelection) != 0)
{
}

// The assignment first frees an entry the target claims to own, so m_bHasEntry must already be
// false in a fresh record when it runs.
ObjectRecord::ObjectRecord(const ObjectRecord& other) { *this = other; }

ObjectRecord::ObjectRecord(ObjectRecord&& other) noexcept { *this = std::move(other); }

// Releases this record's own undo entry, then copies the fields that copy and move treat alike. It
// leaves m_bHasEntry and m_nUndoEntry stale, so the caller must set both afterwards; otherwise the
// destructor would free the same entry a second time.
void ObjectRecord::TakeObjectFields(const ObjectRecord& other)
{
    if (m_bHasEntry)
        CallFreeUndoEntry(m_nUndoEntry);
    m_Class = other.m_Class;
    m_nX = other.m_nX;
    m_nY = other.m_nY;
    m_nZ = other.m_nZ;
    m_nState = other.m_nState;
    m_nEnumFlags = other.m_nEnumFlags;
    m_bSelected = other.m_bSelected;
    m_nName = other.m_nName;
}

ObjectRecord& ObjectRecord::operator=(const ObjectRecord& other)
{
    if (this == &other)
        return *this;
    TakeObjectFields(other);
    m_nIndex = other.m_nIndex;
    m_nNextInGroup = other.m_nNextInGroup;
    m_bHasEntry = other.m_bHasEntry;
    // The entry is duplicated, not shared, because each record frees the one it holds.
    m_nUndoEntry = other.m_bHasEntry ? CallCopyUndoEntry(other.m_nUndoEntry) : other.m_nUndoEntry;
    return *this;
}

ObjectRecord& ObjectRecord::operator=(ObjectRecord&& other) noexcept
{
    if (this == &other)
        return *this;
    TakeObjectFields(other);
    m_nIndex = other.m_nIndex;
    m_nNextInGroup = other.m_nNextInGroup;
    m_bHasEntry = other.m_bHasEntry;
    m_nUndoEntry = other.m_nUndoEntry;
    // Ownership moves with the entry: the source keeps the number, but the cleared flag stops its
    // destructor from freeing it.
    other.m_bHasEntry = false;
    return *this;
}

ObjectRecord::~ObjectRecord()
{
    if (m_bHasEntry)
        CallFreeUndoEntry(m_nUndoEntry);
}

// ----- Undo names
// ------------------------------------------------------------------------

namespace {

// Both directions of the binding between names and handles. A binding whose
// object has died stays until the name moves onto a recreated object or the
// names are forgotten; it resolves to nothing meanwhile.
struct NameTable {
    // Counting starts at 1 because 0 means "no name" throughout.
    uint32_t nNext = 1;
    std::unordered_map<int32_t, uint32_t> nameOf;   // handle value -> name
    std::unordered_map<uint32_t, int32_t> handleOf; // name -> handle value
};

NameTable& Names()
{
    static NameTable table;
    return table;
}

bool Dying(const GameObject* pObject) { return (pObject->GetFlags() & ZOK::gofWaitingGC) != 0; }

} // namespace

// Returns the object's name, giving it one on first request: the first object asked for gets 1,
// the next 2, and asking again for the first gives 1 again. A stored name is reused only if both
// tables agree on the pair.
uint32_t ObjectName(GameObject* pObject)
{
    if (!pObject)
        return 0;
    NameTable& t = Names();
    const int32_t nHandle = pObject->GetHandle();
    auto it = t.nameOf.find(nHandle);
    if (it != t.nameOf.end()) {
        auto back = t.handleOf.find(it->second);
        if (back != t.handleOf.end() && back->second == nHandle)
            return it->second;
    }
    const uint32_t nName = t.nNext++;
    t.nameOf[nHandle] = nName;
    t.handleOf[nName] = nHandle;
    return nName;
}

// Gives null for name 0, for an unknown name, for a dead handle and for an object already waiting
// for garbage collection, so callers need only one test.
GameObject* NamedObject(uint32_t nName)
{
    NameTable& t = Names();
    auto it = t.handleOf.find(nName);
    if (nName == 0 || it == t.handleOf.end())
        return nullptr;
    ZOK::Handle handle(it->second);
    GameObject* pObject = handle.GetObject();
    return pObject && !Dying(pObject) ? pObject : nullptr;
}

// Moves a name onto a recreated object. Say name 5 belonged to handle 100 and undo creates handle
// 200: the entry for 100 is erased, then 200 and 5 are bound both ways. Every operation that
// stored 5 now reaches the new object without being changed itself.
void RenameObject(uint32_t nName, GameObject* pObject)
{
    if (nName == 0 || !pObject)
        return;
    NameTable& t = Names();
    auto old = t.handleOf.find(nName);
    if (old != t.handleOf.end())
        t.nameOf.erase(old->second);
    const int32_t nHandle = pObject->GetHandle();
    t.nameOf[nHandle] = nName;
    t.handleOf[nName] = nHandle;
}

// The counter nNext is deliberately left alone by the code here: a name still held by some
// operation then resolves to nothing, instead of to an unrelated object that was given the same
// number.
void ForgetObjectNames()
{
    NameTable& t = Names();
    t.nameOf.clear();
    t.handleOf.clear();
}

// ----- Finding recorded objects
// ------------------------------------------------------

int CEnumObjs::OnObject(GameObject* pObject)
{
    const ZUB::Point& pos = pObject->GetPos();
    const ZUB::InternedStr name = pObject->GetClassName();
    // Needs the records sorted by x. With recorded x values 5, 8, 8, 12, an object at x 8 starts
    // at index 1 and the loop ends at index 3.
    auto it = std::lower_bound(m_Records.begin(), m_Records.end(), pos.x,
                               [](const ObjectRecord& r, int32_t x) { return r.m_nX < x; });
    for (; it != m_Records.end() && it->m_nX == pos.x; ++it) {
        const size_t nIndex = static_cast<size_t>(it - m_Records.begin());
        // Place means x and y; z is not compared. Skipping matched records lets two objects of one
        // class at the same spot pair with two records, one each.
        if (it->m_nY != pos.y || it->m_Class != name || m_Matched[nIndex])
            continue;
        Take(nIndex, pObject);
        break;
    }
    return 1;
}

// Pairs a record with an object found for it. Mode 0 adds the object to the selection and mode 1
// removes it, but only if the record says it was selected; m_Changed collects those whose
// membership really changed. The object enters m_Objects either way.
void CEnumObjs::Take(size_t nIndex, GameObject* pObject)
{
    const ObjectRecord& r = m_Records[nIndex];
    m_Matched[nIndex] = true;
    const ZOK::Handle handle = pObject->GetHandle();
    // Two records can lead to the same object, for instance when a list named it twice; it is
    // collected once, though both records count as matched.
    if (ListContains(m_Objects, handle))
        return;
    if (r.m_bSelected && m_pSelection) {
        if (m_nMode == 0 && !ListContains(*m_pSelection, handle)) {
            m_pSelection->push_back(handle);
            m_Changed.push_back(handle);
        } else if (m_nMode == 1 && ListContains(*m_pSelection, handle)) {
            ListRemove(*m_pSelection, handle);
            m_Changed.push_back(handle);
        }
    }
    m_Objects.push_back(handle);
}

void CEnumObjs::TakeNamed()
{
    for (size_t i = 0; i < m_Records.size(); ++i) {
        const ObjectRecord& r = m_Records[i];
        if (r.m_nName == 0)
            continue;
        // A named object is found by its name or not at all: whatever stands
        // at its recorded place now is another object.
        m_Matched[i] = true;
        GameObject* pObject = NamedObject(r.m_nName);
        // The class must agree as well as the name, or the record finds nothing.
        if (pObject && pObject->GetClassName() == r.m_Class)
            Take(i, pObject);
    }
}

// Sets or clears the selection flag on the objects whose list membership changed, so flag and list
// agree. It runs after the map enumeration has ended.
void CEnumObjs::Finish()
{
    for (GameObject* pObject : m_Changed) {
        if (m_nMode == 1)
            pObject->ClearFlags(ZOK::gofEditorSelection);
        else
            pObject->SetFlags(ZOK::gofEditorSelection);
    }
    m_Changed.Tidy();
}

namespace {

// Null when no editor exists; the finder then still collects objects but leaves selection list and
// flags alone.
ObjList* EditorSelection() { return Editor::s_pEditor ? Editor::s_pEditor->GetSelection() : nullptr; }

// Objects made or removed together: passability and the neighbours'
// surfaces are rebuilt once over all of them at the end, not once per object
// over every neighbour (undoing a scatter of a hundred houses standing close
// re-stamped each house a hundred times and ran for many seconds). An edit
// already inside such a batch leaves it to the outer one.
class PassEditsBatch {
public:
    // Holds the realm only when this batch is the one that suspended it. With no realm, or one
    // already suspended, the pointer stays null and the destructor does nothing, which is how
    // nested batches leave the rebuild to the outer one.
    explicit PassEditsBatch(ZOK::Realm* pRealm)
        : m_pRealm(pRealm && !pRealm->IsPassEditsSuspended() ? pRealm : nullptr)
    {
        if (m_pRealm)
            m_pRealm->SuspendPassEdits();
    }
    ~PassEditsBatch()
    {
        if (m_pRealm)
            m_pRealm->ResumePassEdits(ZUB::Box());
    }
    // A copy would resume the same realm twice.
    PassEditsBatch(const PassEditsBatch&) = delete;
    PassEditsBatch& operator=(const PassEditsBatch&) = delete;

private:
    ZOK::Realm* m_pRealm;
};

ZOK::CMap* MapOf(ZOK::Realm* pRealm) { return pRealm ? pRealm->GetMap() : GameObject::GetMap(); }

// Runs the enumerator over the records' box: the map's slots, then its
// shared slot.
void FindRecorded(CEnumObjs& finder, const ZUB::Box& box, ZOK::Realm* pRealm)
{
    // Goes first so that named records are already marked as matched when the search by position
    // starts.
    finder.TakeNamed();
    // Capture names each object it records, so for its records the map is not enumerated at all;
    // the search by position serves records without a name.
    const bool bUnnamed = std::any_of(finder.m_Records.begin(), finder.m_Records.end(),
                                      [](const ObjectRecord& r) { return r.m_nName == 0; });
    if (ZOK::CMap* pMap = MapOf(pRealm); pMap && bUnnamed) {
        pMap->EnumBox(box, &finder);
        pMap->EnumGlobalInBox(box, &finder);
    }
    finder.Finish();
}

} // namespace

void SelectRecordedObjects(const RecordVector& records, const ZUB::Box& box, ZOK::Realm* pRealm)
{
    if (records.empty())
        return;
    CEnumObjs finder(records, 0, EditorSelection());
    FindRecorded(finder, box, pRealm);
}

// The same search as for selecting, with mode 1, which takes the objects out of the selection.
void DeselectRecordedObjects(const RecordVector& records, const ZUB::Box& box, ZOK::Realm* pRealm)
{
    if (records.empty())
        return;
    CEnumObjs finder(records, 1, EditorSelection());
    FindRecorded(finder, box, pRealm);
}

void DestroyRecordedObjects(const RecordVector& records, const ZUB::Box& box, ZOK::Realm* pRealm)
{
    if (records.empty())
        return;
    // Mode 1 takes objects recorded as selected out of the selection before they end.
    CEnumObjs finder(records, 1, EditorSelection());
    FindRecorded(finder, box, pRealm);
    PassEditsBatch batch(pRealm ? pRealm : GameObject::GetRealm());
    // Runs over the collected list, after the search is over, so the map does not lose objects
    // while it is being enumerated. The batch above lasts until the function returns and rebuilds
    // once.
    for (GameObject* pObject : finder.m_Objects)
        pObject->Done(false);
}

// ----- Recording and recreating
// --------------------------------------------------------

void CaptureObjectRecords(RecordVector& out, ObjList* pList, ZUB::Box& box, bool bUndoEntries)
{
    // An empty list records nothing; a scatter with nothing under it records
    // its empty deletion this way on every click.
    if (!pList || pList->empty())
        return;
    // The scripts name classes the brushes must leave alone; objects of those classes or of
    // classes derived from them get no record.
    const std::string ignored = ZOK::LuaEvalString("", "return editor.sBrushesIgnoreClasses");
    const ZOK::ClassList ignoredClasses = ZOK::ParseClassSet(ignored.c_str());
    // The objects sorted by x, equal x in list order: their x is read once
    // into the sort keys.
    struct Entry {
        int32_t nX;
        GameObject* pObject;
    };
    std::vector<Entry> entries;
    entries.reserve(pList->size());
    for (GameObject* pObject : *pList)
        if (ignoredClasses.empty() || !ZOK::StaticIsKindOfAny(pObject->GetClassName(), ignoredClasses))
            entries.push_back({pObject->GetPos().x, pObject});
    // This order is what the binary search in CEnumObjs::OnObject depends on.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.nX < b.nX; });
    // Without the scripts' function no object gets an entry call (entry 0).
    const bool bCallEntries = bUndoEntries && HasUndoEntryFunction("CreateUndoEntrty");
    const size_t nFirst = out.size();
    out.reserve(nFirst + entries.size());
    for (const Entry& e : entries) {
        ObjectRecord record(e.pObject);
        record.m_nName = ObjectName(e.pObject);
        if (bUndoEntries) {
            record.m_nUndoEntry = bCallEntries ? CallCreateUndoEntry(e.pObject) : 0;
            record.m_bHasEntry = true;
        }
        // The index is the record's position in the output, counted on from records already there:
        // with three present, the first new one gets 3. The group links below are such indices.
        record.m_nIndex = static_cast<int32_t>(out.size());
        out.push_back(std::move(record));
    }
    // Group links: only objects with a group successor need the lookup from
    // an object to its record (the last one when listed twice), built once
    // as a sorted table.
    if (const EditorGroups* pGroups = GetEditorGroups()) {
        std::vector<std::pair<GameObject*, int32_t>> indexOf;
        // Searching for the object with INT32_MAX lands just past its last pair. With (A,0),
        // (A,2), (B,1) a search for A stops at (B,1), and one step back gives index 2. An object
        // without a record gives -1.
        const auto recordOf = [&indexOf](GameObject* pObject) {
            auto it = std::upper_bound(indexOf.begin(), indexOf.end(), std::make_pair(pObject, INT32_MAX));
            return it != indexOf.begin() && (--it)->first == pObject ? it->second : -1;
        };
        for (const Entry& e : entries) {
            GameObject* pNext = pGroups->GetGroupLink(e.pObject);
            if (!pNext)
                continue;
            if (indexOf.empty()) {
                indexOf.reserve(entries.size());
                for (size_t k = 0; k < entries.size(); ++k)
                    indexOf.emplace_back(entries[k].pObject, out[nFirst + k].m_nIndex);
                std::sort(indexOf.begin(), indexOf.end());
            }
            const int32_t nNext = recordOf(pNext);
            // A successor that was not recorded leaves the link as it was, so links lead only to
            // records in this vector.
            if (nNext != -1)
                out[static_cast<size_t>(recordOf(e.pObject))].m_nNextInGroup = nNext;
        }
    }
    // The box around the recorded objects. An object out of the map (a
    // retired one, one never placed) stands nowhere: its record is kept but
    // adds nothing (INT_MIN - 1 is no coordinate).
    bool bFirst = true;
    // Covers each record in the output, also those there before the call. An object at x 100, y 50
    // contributes 99 to 101 by 49 to 51; the upper edge is clamped so that INT_MAX does not
    // overflow.
    for (const ObjectRecord& r : out) {
        if (r.m_nX == INT_MIN || r.m_nY == INT_MIN)
            continue;
        const ZUB::Box around(ZUB::Point(r.m_nX - 1, r.m_nY - 1, ZUB::kNoZ),
                              ZUB::Point(r.m_nX == INT_MAX ? INT_MAX : r.m_nX + 1,
                                         r.m_nY == INT_MAX ? INT_MAX : r.m_nY + 1, ZUB::kNoZ));
        // The first placed record replaces whatever the box held. If none has a place, the box is
        // left untouched.
        if (bFirst)
            box = around;
        else
            box.Add(around);
        bFirst = false;
    }
}

// Works in two passes: the first creates each object and restores its properties, the second
// rebuilds the groups, which needs the handles of all members. The slot handles[i] belongs to
// records[i] and stays 0 if creation failed.
void RecreateObjects(const RecordVector& records)
{
    std::vector<ZOK::Handle> handles(records.size(), ZOK::Handle(0));
    ObjList* pSelection = EditorSelection();
    const bool bApplyEntries = HasUndoEntryFunction("ApplyUndoEntrty");
    PassEditsBatch batch(GameObject::GetRealm());
    for (size_t i = 0; i < records.size(); ++i) {
        const ObjectRecord& r = records[i];
        GameObject* pObject = GameObject::Create(r.m_Class, ZUB::Point(r.m_nX, r.m_nY, r.m_nZ));
        if (!pObject)
            continue;
        handles[i] = pObject->GetHandle();
        // Rebinds the recorded name before anything else looks the object up; with name 0 it does
        // nothing.
        RenameObject(r.m_nName, pObject);
        pObject->SetState(r.m_nState, 0, 100, nullptr);
        // The new object has nothing attached yet: its mask changes only
        // when it differs from the recorded one.
        ZOK::CMap* pMap = GameObject::GetMap();
        const uint32_t nMask = pMap ? pMap->GetObjectMask(pObject) : 1u;
        if (nMask != r.m_nEnumFlags) {
            // The new object's own bits are cleared first, so that none missing from the record
            // survives.
            pObject->ClearHierarchyEnumFlags(nMask);
            pObject->SetHierarchyEnumFlags(r.m_nEnumFlags);
        }
        pObject->SetFlags(ZOK::gofPermanent);
        // Applied after state and mask are back, so the scripts see the object with both restored.
        if (r.m_bHasEntry && bApplyEntries)
            CallApplyUndoEntry(pObject, r.m_nUndoEntry);
        if (r.m_bSelected) {
            // Flag and selection list are restored together, and the check avoids a second
            // listing.
            pObject->SetFlags(ZOK::gofEditorSelection);
            if (pSelection && !ListContains(*pSelection, handles[i]))
                pSelection->push_back(handles[i]);
        }
    }
    // Groups: follow each record's chain of next members.
    std::vector<bool> processed(records.size(), false);
    // Marks a record as handled and reports whether it was new; an index outside the vector counts
    // as not new.
    const auto mark = [&processed](int32_t n) {
        if (n < 0 || static_cast<size_t>(n) >= processed.size() || processed[static_cast<size_t>(n)])
            return false;
        processed[static_cast<size_t>(n)] = true;
        return true;
    };
    const auto isProcessed = [&processed](int32_t n) {
        return n >= 0 && static_cast<size_t>(n) < processed.size() && processed[static_cast<size_t>(n)];
    };
    // Looks for the stored index instead of using it as a position, so it also holds where the two
    // differ. It scans the records once per link.
    const auto recordOf = [&records](int32_t nIndex) -> const ObjectRecord* {
        for (const ObjectRecord& r : records)
            if (r.m_nIndex == nIndex)
                return &r;
        return nullptr;
    };
    for (size_t i = 0; i < records.size(); ++i) {
        const ObjectRecord& r = records[i];
        // A record already collected into an earlier record's ring is skipped, as is one without a
        // link. For A(0), B(1), C(2) linked in a circle, the first turn collects B and C, stops
        // because 0 is marked, and adds A last; the turns for 1 and 2 end here.
        if (!mark(r.m_nIndex) || r.m_nNextInGroup == -1)
            continue;
        ObjList ring;
        for (int32_t n = r.m_nNextInGroup; n != -1 && !isProcessed(n);) {
            const ObjectRecord* pNext = recordOf(n);
            if (!pNext)
                break;
            // The distance from the start of the vector is the record's position, which is also
            // its slot in handles.
            ring.push_back(handles[static_cast<size_t>(pNext - records.data())]);
            mark(n);
            n = pNext->m_nNextInGroup;
        }
        ring.push_back(handles[i]);
        if (handles[i].GetObject())
            ZOK::GroupObjects(ring);
    }
}

// ----- Applying values to the selection
// ------------------------------------------------------

namespace {

// Calls fn(object, i) for the live object of each name i below nCount.
template <class Fn>
void ForNamed(const std::vector<uint32_t>& names, size_t nCount, Fn&& fn)
{
    // The index advances past names whose object is gone, so the remaining objects keep their own
    // values. Surplus names or values are ignored.
    for (size_t i = 0; i < std::min(nCount, names.size()); ++i)
        if (GameObject* pObject = NamedObject(names[i]))
            fn(pObject, i);
}

} // namespace

void ApplyPositions(const std::vector<uint32_t>& names, const std::vector<ZUB::Point>& positions)
{
    ForNamed(names, positions.size(), [&](GameObject* p, size_t i) { p->SetPos(positions[i], p->GetTime(), 0); });
}

void ApplyOrientations(const std::vector<uint32_t>& names, const std::vector<ZUB::Point>& positions,
                       const std::vector<int32_t>& axes, const std::vector<int32_t>& angles)
{
    // Axes lie flat, three integers per object. With 3 positions, 8 axis integers and 3 angles the
    // count is min(3, 2, 3) = 2, and object 1 reads axes 3 to 5.
    const size_t nCount = std::min({positions.size(), axes.size() / 3, angles.size()});
    ForNamed(names, nCount, [&](GameObject* p, size_t i) {
        p->SetPos(positions[i], p->GetTime(), 0);
        p->SetAxis(axes[3 * i], axes[3 * i + 1], axes[3 * i + 2], p->GetTime(), 0);
        // Turns stored degrees back into the object's unit, the reverse of AngleDeg.
        p->SetAngle(angles[i] * 60, p->GetTime(), 0);
    });
}

void ApplyAngles(const std::vector<uint32_t>& names, const std::vector<int32_t>& angles)
{
    ForNamed(names, angles.size(), [&](GameObject* p, size_t i) { p->SetAngle(angles[i] * 60, p->GetTime(), 0); });
}

void ApplyScales(const std::vector<uint32_t>& names, const std::vector<int32_t>& scales)
{
    ForNamed(names, scales.size(), [&](GameObject* p, size_t i) { p->SetScale(scales[i]); });
}

// ----- The operations
// ------------------------------------------------------------------------

namespace {

// The objects changed, by name, in the order of their values.
class NamedObjectsEditOp : public IEditOp, public ZUB::CRefCounted {
public:
    // Entry i of the value vectors in the derived classes belongs to name i, so both must be
    // filled in the same order.
    std::vector<uint32_t> m_Names;
};

// Stores absolute positions, not offsets, so replaying a direction ends at the same place wherever
// the objects stand now.
class GizmoMoveObjectsEditOp : public NamedObjectsEditOp {
public:
    void Redo(ZOK::Realm*) override { ApplyPositions(m_Names, m_New); }
    void Undo(ZOK::Realm*) override { ApplyPositions(m_Names, m_Old); }
    std::vector<ZUB::Point> m_New, m_Old;
};

class GizmoRotateObjectsEditOp : public NamedObjectsEditOp {
public:
    void Redo(ZOK::Realm*) override { ApplyOrientations(m_Names, m_NewPos, m_NewAxes, m_NewAngles); }
    void Undo(ZOK::Realm*) override { ApplyOrientations(m_Names, m_OldPos, m_OldAxes, m_OldAngles); }
    std::vector<ZUB::Point> m_NewPos, m_OldPos;
    // Both axis vectors hold x, y and z of each object in turn.
    std::vector<int32_t> m_NewAxes, m_OldAxes, m_NewAngles, m_OldAngles;
};

class RotateObjectsEditOp : public NamedObjectsEditOp {
public:
    void Redo(ZOK::Realm*) override { ApplyAngles(m_Names, m_New); }
    void Undo(ZOK::Realm*) override { ApplyAngles(m_Names, m_Old); }
    std::vector<int32_t> m_Old, m_New;
};

class ScaleObjectsEditOp : public NamedObjectsEditOp {
public:
    void Redo(ZOK::Realm*) override { ApplyScales(m_Names, m_New); }
    void Undo(ZOK::Realm*) override { ApplyScales(m_Names, m_Old); }
    std::vector<int32_t> m_Old, m_New;
};

// Place and delete: one record vector with undo entries.
class RecordsEditOp : public IEditOp, public ZUB::CRefCounted {
public:
    // Frees the undo entries of all the records in one call. The vector is destroyed after this
    // body, and each record's destructor then frees an entry it still claims.
    ~RecordsEditOp() override { FreeRecordUndoEntries(m_Records.data(), m_Records.data() + m_Records.size()); }
    RecordVector m_Records;
    ZUB::Box m_Box;
};

// Mirror image of the deletion below: redo creates from the records, undo destroys what they find.
class PlaceObjectsEditOp : public RecordsEditOp {
public:
    void Redo(ZOK::Realm*) override { RecreateObjects(m_Records); }
    void Undo(ZOK::Realm* pRealm) override { DestroyRecordedObjects(m_Records, m_Box, pRealm); }
};

class DeleteObjectsEditOp : public RecordsEditOp {
public:
    void Redo(ZOK::Realm* pRealm) override { DestroyRecordedObjects(m_Records, m_Box, pRealm); }
    void Undo(ZOK::Realm*) override { RecreateObjects(m_Records); }
};

// Deselects before it selects, because an object may be in both sets. Going from {A, B} to {B, C},
// redo removes A and B, then adds B and C; in the other order B would end up unselected.
class ChangeSelectionEditOp : public IEditOp, public ZUB::CRefCounted {
public:
    void Redo(ZOK::Realm* pRealm) override
    {
        DeselectRecordedObjects(m_Old, m_OldBox, pRealm);
        SelectRecordedObjects(m_New, m_NewBox, pRealm);
    }
    void Undo(ZOK::Realm* pRealm) override
    {
        DeselectRecordedObjects(m_New, m_NewBox, pRealm);
        SelectRecordedObjects(m_Old, m_OldBox, pRealm);
    }
    // A selection change reports nothing dirty.
    int32_t GetDirtyFlags() override { return 0; }
    RecordVector m_New, m_Old;
    ZUB::Box m_NewBox, m_OldBox;
};

// Runs up to three operations as one step. Undo goes backwards, so each part meets the state it
// left behind; empty slots are skipped.
class TupleEditOp : public IEditOp, public ZUB::CRefCounted {
public:
    void Redo(ZOK::Realm* pRealm) override
    {
        for (auto& p : m_Parts)
            if (p)
                p->Redo(pRealm);
    }
    void Undo(ZOK::Realm* pRealm) override
    {
        for (int i = 2; i >= 0; --i)
            if (m_Parts[i])
                m_Parts[i]->Undo(pRealm);
    }
    ZUB::RCPtr<IEditOp> m_Parts[3];
};

// The live objects of the list, their names appended to the names.
std::vector<GameObject*> NamedLiveObjects(ObjList* pList, std::vector<uint32_t>& names)
{
    std::vector<GameObject*> objects;
    if (pList)
        for (GameObject* p : *pList) {
            // Object and name are appended together, which keeps the two lists parallel.
            objects.push_back(p);
            names.push_back(ObjectName(p));
        }
    return objects;
}

// Integer division drops the remainder: 5430 gives 90, and 90 is applied as 5400.
int32_t AngleDeg(const GameObject* p) { return p->GetAngle() / 60; }

} // namespace

// Call it after the move: the new positions are read from the objects now, the old ones come from
// the caller. Those must follow the selection's order, one for each live object, because they are
// paired with the names by index.
void CreateGizmoMoveObjectsEditOp(ZUB::RCPtr<IEditOp>& out, ObjList* pSelection,
                                  const std::vector<ZUB::Point>& oldPositions)
{
    auto* pOp = new GizmoMoveObjectsEditOp();
    pOp->m_Old = oldPositions;
    for (GameObject* p : NamedLiveObjects(pSelection, pOp->m_Names))
        pOp->m_New.push_back(p->GetPos());
    out = pOp;
}

void CreateGizmoRotateObjectsEditOp(ZUB::RCPtr<IEditOp>& out, ObjList* pSelection,
                                    const std::vector<ZUB::Point>& oldPositions, const std::vector<ZUB::Point>& oldAxes,
                                    const std::vector<int32_t>& oldAngles)
{
    auto* pOp = new GizmoRotateObjectsEditOp();
    pOp->m_OldPos = oldPositions;
    // Flattens each axis into three integers, the layout ApplyOrientations reads.
    for (const ZUB::Point& a : oldAxes)
        pOp->m_OldAxes.insert(pOp->m_OldAxes.end(), {a.x, a.y, a.z});
    pOp->m_OldAngles = oldAngles;
    for (GameObject* p : NamedLiveObjects(pSelection, pOp->m_Names)) {
        pOp->m_NewPos.push_back(p->GetPos());
        const ZUB::Point axis = p->GetAxis();
        pOp->m_NewAxes.insert(pOp->m_NewAxes.end(), {axis.x, axis.y, axis.z});
        pOp->m_NewAngles.push_back(AngleDeg(p));
    }
    out = pOp;
}

// The old angles must be in degrees, the unit AngleDeg gives the new ones.
void CreateRotateObjectsEditOp(ZUB::RCPtr<IEditOp>& out, ObjList* pSelection, const std::vector<int32_t>& oldAngles)
{
    auto* pOp = new RotateObjectsEditOp();
    pOp->m_Old = oldAngles;
    for (GameObject* p : NamedLiveObjects(pSelection, pOp->m_Names))
        pOp->m_New.push_back(AngleDeg(p));
    out = pOp;
}

void CreateScaleObjectsEditOp(ZUB::RCPtr<IEditOp>& out, ObjList* pSelection, const std::vector<int32_t>& oldScales)
{
    auto* pOp = new ScaleObjectsEditOp();
    pOp->m_Old = oldScales;
    for (GameObject* p : NamedLiveObjects(pSelection, pOp->m_Names))
        pOp->m_New.push_back(p->GetScale());
    out = pOp;
}

// Call it once the placed objects stand in their final state, since the records for redo are taken
// from them here.
void CreatePlaceObjectsEditOp(ZUB::RCPtr<IEditOp>& out, ObjList* pPlaced)
{
    auto* pOp = new PlaceObjectsEditOp();
    CaptureObjectRecords(pOp->m_Records, pPlaced, pOp->m_Box, true);
    out = pOp;
}

// Call it while the doomed objects still live; the caller ends them afterwards.
void CreateDeleteObjectsEditOp(ZUB::RCPtr<IEditOp>& out, ObjList* pDoomed)
{
    auto* pOp = new DeleteObjectsEditOp();
    CaptureObjectRecords(pOp->m_Records, pDoomed, pOp->m_Box, true);
    out = pOp;
}

void CreateChangeSelectionEditOp(ZUB::RCPtr<IEditOp>& out, ObjList* pNew, ObjList* pOld)
{
    auto* pOp = new ChangeSelectionEditOp();
    // No undo entries are made, as this operation finds its objects again and never recreates
    // them.
    CaptureObjectRecords(pOp->m_New, pNew, pOp->m_NewBox, false);
    CaptureObjectRecords(pOp->m_Old, pOld, pOp->m_OldBox, false);
    // Capture noted whether each object is selected at this moment, but membership in the two
    // lists is what counts here, and the finder leaves the selection alone for records not marked
    // selected.
    for (ObjectRecord& r : pOp->m_New)
        r.m_bSelected = true;
    for (ObjectRecord& r : pOp->m_Old)
        r.m_bSelected = true;
    out = pOp;
}

void CreateTupleEditOp(ZUB::RCPtr<IEditOp>& out, const ZUB::RCPtr<IEditOp>& a, const ZUB::RCPtr<IEditOp>& b,
                       const ZUB::RCPtr<IEditOp>& c)
{
    auto* pOp = new TupleEditOp();
    // The slot order is the redo order, so a part that builds on another must come after it.
    pOp->m_Parts[0] = a;
    pOp->m_Parts[1] = b;
    pOp->m_Parts[2] = c;
    out = pOp;
}

} // namespace EDIT
