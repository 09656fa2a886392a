// STAND-IN for the editor's group links; see geEditorGroupsStandIn.h.
// Delete with it.
#include "ZOK/objects/geEditorGroupsStandIn.h"

namespace ZOK {

GroupLinks& GetGroupLinks()
{
    static GroupLinks s_Links;
    return s_Links;
}

void SetGroupLink(GameObject* pObject, GameObject* pNext) { GetGroupLinks()[pObject] = pNext; }

void RemoveFromGroup(GameObject* pObject)
{
    GroupLinks& links = GetGroupLinks();
    auto it = links.find(pObject);
    if (it == links.end())
        return;
    GameObject* pNext = it->second == pObject ? nullptr : it->second;
    links.erase(it);
    if (!pNext)
        return;
    // Walk from the next member to the object's predecessor; a ring that
    // breaks (a missing entry or link) ends the walk.
    for (GameObject* p = pNext; p;) {
        auto link = links.find(p);
        if (link == links.end() || !link->second)
            return;
        if (link->second == pObject) {
            link->second = pNext;
            return;
        }
        p = link->second;
        if (p == pNext)
            return;
    }
}

} // namespace ZOK
