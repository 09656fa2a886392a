// The object deletion brush.
//
// Painting over objects deletes them: every object of the classes named in
// EditorState.ObjClassList whose root object stands under the stroke is
// taken into the doomed list and hidden at once; the release records them
// all in one deletion operation (one undo brings them all back) and ends
// them. The stroke stays marked in the footprint mask for the whole drag,
// so painting a place twice adds nothing twice.
//
// Hidden objects are recorded visible: the deletion operation stores each
// object's enum flags, and undo recreates the objects from those records,
// so the flag the drag took away is given back before recording (only to
// the objects that had it).
//
// Threads: under the game lock (the editor's mouse handler).
#pragma once

#include <set>

#include "ZOK/editor/edBrushMask.h"
#include "ZOK/editor/edEditor.h"
#include "ZOK/lua/luaClasses.h"

namespace EDIT {

class DeleteObjectsBrush : public IEditBrush, public ZOK::IMapEnum, public ZUB::CRefCounted {
public:
    ~DeleteObjectsBrush() override { Done(); }

    void Init(ZOK::Terrain* pTerrain) override;
    void Done() override;
    void BeginDrag(const ZUB::Point& cursor) override;
    void Drag(const ZUB::Point& cursor) override;
    void EndDrag(const ZUB::Point& cursor, ZUB::RCPtr<IEditOp>& out) override;
    void UpdateDirty() override;
    int OnObject(ZOK::GameObject* pObject) override;

    ZOK::ObjList& GetDoomed() { return m_Doomed; }
    const BrushMask& GetMask() const { return m_Mask; }

private:
    BrushMask m_Mask;
    ZUB::Point m_Prev {ZUB::kNoZ, ZUB::kNoZ, ZUB::kNoZ};
    ZUB::Point m_Last {ZUB::kNoZ, ZUB::kNoZ, ZUB::kNoZ};
    ZUB::Box m_Dirty;
    int32_t m_nRadius = 0;
    ZOK::ClassList m_Classes;
    ZOK::ObjList m_Doomed;
    // The handles of doomed objects this drag made invisible.
    std::set<int32_t> m_Hidden;
};

} // namespace EDIT
