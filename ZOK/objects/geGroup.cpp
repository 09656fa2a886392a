/*
 * Reads and edits group membership through the editor's group store, keeping no links of its own.
 * Without that store every object counts as ungrouped and edits do nothing. A walk needs a call to
 * Next before GetCurrent gives an object. GroupObjects clears old links first, because it then
 * takes a link as the sign that an object is already placed.
 */
#include "ZOK/objects/geGroup.h"

#include "ZOK/editor/edGroups.h"
#include "ZOK/objects/geObjList.h"

namespace ZOK {

namespace {

// The next member of a grouped object; null when it has no link.
GameObject* NextMember(GameObject* pObject)
{
    const EDIT::EditorGroups* pGroups = EDIT::GetEditorGroups();
    return pGroups ? pGroups->GetGroupLink(pObject) : nullptr;
}

void RemoveFromGroup(GameObject* pObject)
{
    if (EDIT::EditorGroups* pGroups = EDIT::GetEditorGroups())
        pGroups->RemoveFromGroup(pObject);
}

void SetGroupLink(GameObject* pObject, GameObject* pNext)
{
    if (EDIT::EditorGroups* pGroups = EDIT::GetEditorGroups())
        pGroups->SetGroupLink(pObject, pNext);
}

} // namespace

bool GameObject::IsGrouped() const { return NextMember(const_cast<GameObject*>(this)) != nullptr; }

void GameObject::GetGroupEnum(ZUB::RCPtr<IGroupEnum>& out)
{
    out = new GroupEnum(IsGrouped() ? this : nullptr);
}

bool GroupEnum::Next()
{
    if (!m_bActive)
        return false;
    if (!m_pCurrent) {
        m_pCurrent = m_pFirst;
        return true;
    }
    m_pCurrent = NextMember(m_pCurrent);
    // Back at the first member, or the ring changed under the walk.
    if (m_pCurrent == m_pFirst || !m_pCurrent) {
        m_bActive = false;
        return false;
    }
    return true;
}

void GroupEnum::Reset()
{
    // An empty walk stays empty; made active, its first Next would return true with no object.
    if (!m_pFirst)
        return;
    m_pCurrent = nullptr;
    m_bActive = true;
}

void UngroupObjects(ObjList& list)
{
    for (GameObject* pObject : list)
        RemoveFromGroup(pObject);
}

void UngroupHandle(Handle handle)
{
    if (GameObject* pObject = ResolveHandle(handle))
        RemoveFromGroup(pObject);
}

void GroupObjects(ObjList& list)
{
    UngroupObjects(list);
    GameObject* pPrev = nullptr;
    GameObject* pHead = nullptr;
    for (GameObject* pObject : list) {
        // The newest member has no link yet, so its repeat is caught here, and earlier ones by
        // their link: A, B, B, A gives A to B to A.
        if (pObject == pPrev)
            continue;
        if (!pPrev) {
            pPrev = pHead = pObject;
        } else if (!NextMember(pObject)) {
            SetGroupLink(pPrev, pObject);
            pPrev = pObject;
        }
    }
    if (pPrev)
        SetGroupLink(pPrev, pHead);
}

} // namespace ZOK
