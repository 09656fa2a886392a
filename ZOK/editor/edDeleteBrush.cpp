/*
 * Collects objects under a dragged brush stroke, hides them while the drag lasts and turns them
 * into one undoable deletion at its end. Each drag step paints the mask, grows the dirty box and
 * enumerates the map in that box; the enumeration callback fills the doomed list. Init must have
 * allocated the mask for a terrain before a drag begins.
 */
#include "ZOK/editor/edDeleteBrush.h"

#include "ZOK/editor/edConfigVars.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/objects/geObjectClass.h"
#include "ZOK/world/geMap.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geTerrain.h"

namespace EDIT {

using ZOK::GameObject;

void DeleteObjectsBrush::Init(ZOK::Terrain* pTerrain)
{
    // Frees the mask of an earlier terrain first; with a null terrain the brush is left without
    // one.
    Done();
    m_nRadius = 0;
    if (pTerrain)
        m_Mask.Allocate(pTerrain->GetWorldWidth(), pTerrain->GetWorldHeight());
}

void DeleteObjectsBrush::Done() { m_Mask.Free(); }

void DeleteObjectsBrush::BeginDrag(const ZUB::Point& cursor)
{
    m_Mask.Zero();
    m_Hidden.clear();
    m_Prev = m_Last = cursor;
    // Size and classes are read once, so changing them in the editor state affects the next drag,
    // not this one.
    m_nRadius = g_StateBrushSize.m_nValue;
    m_Classes = ZOK::ParseClassSet(g_StateObjClassList.m_sValue.c_str());
    m_Dirty = BoxAround(cursor, m_nRadius);
    if (ZOK::Realm* pRealm = GameObject::GetRealm())
        if (ZOK::Terrain* pTerrain = pRealm->GetTerrain())
            pTerrain->UnpackGrass(m_Dirty);
    Drag(cursor);
}

void DeleteObjectsBrush::Drag(const ZUB::Point& cursor)
{
    if (cursor.x == ZUB::kNoZ || m_Prev.x == ZUB::kNoZ)
        return;
    // The mask keeps the whole stroke: it is cleared only at the start.
    m_Mask.PaintStroke(m_Prev, cursor, m_nRadius);
    m_Dirty.Add(BoxAround(cursor, m_nRadius));
    if (ZOK::Realm* pRealm = GameObject::GetRealm())
        if (ZOK::Terrain* pTerrain = pRealm->GetTerrain())
            pTerrain->UnpackGrass(m_Dirty);
    UpdateDirty();
    m_Prev = m_Last;
    m_Last = cursor;
}

void DeleteObjectsBrush::UpdateDirty()
{
    if (ZOK::CMap* pMap = GameObject::GetMap())
        pMap->EnumBox(m_Dirty, this);
    for (GameObject* pObject : m_Doomed)
        if (pObject->GetEnumFlags() & ZOK::efVisible) {
            // Only objects that were visible enter m_Hidden; one already invisible stays out and
            // is recorded invisible.
            m_Hidden.insert(pObject->GetHandle());
            pObject->ClearEnumFlags(ZOK::efVisible);
        }
}

int DeleteObjectsBrush::OnObject(GameObject* pObject)
{
    // An attached part stands for its root, whose class and position decide.
    while (pObject->GetParent())
        pObject = pObject->GetParent();
    if (!ZOK::StaticIsKindOfAny(pObject->GetClassName(), m_Classes))
        return 1;
    // A root outside the terrain has no cell: it reads as unmarked.
    if (!m_Mask.IsMarked(pObject->GetPos()))
        return 1;
    if (!ListContains(m_Doomed, pObject->GetHandle()))
        m_Doomed.push_back(pObject->GetHandle());
    return 1;
}

void DeleteObjectsBrush::EndDrag(const ZUB::Point& cursor, ZUB::RCPtr<IEditOp>& out)
{
    Drag(cursor);
    // The drag hid the doomed objects; they are recorded as they were, so
    // undo brings them back visible.
    for (GameObject* pObject : m_Doomed)
        if (m_Hidden.count(pObject->GetHandle()))
            pObject->SetEnumFlags(ZOK::efVisible);
    m_Hidden.clear();
    CreateDeleteObjectsEditOp(out, &m_Doomed);
    // Ending comes after recording, because the records read class, position and flags from the
    // live objects.
    for (GameObject* pObject : m_Doomed)
        pObject->Done();
    m_Doomed.Tidy();
}

} // namespace EDIT
