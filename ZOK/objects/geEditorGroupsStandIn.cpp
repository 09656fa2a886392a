// STAND-IN for the editor's group maps; see geEditorGroupsStandIn.h.
// Delete with it.
#include "ZOK/objects/geEditorGroupsStandIn.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <set>
#include <tuple>
#include <vector>

#include "ZOK/objects/geObject.h"

namespace ZOK {

GroupLinks& GetGroupLinks()
{
    static GroupLinks s_Links;
    return s_Links;
}

GroupIds& GetGroupIds()
{
    static GroupIds s_Ids;
    return s_Ids;
}

GroupHeads& GetGroupHeads()
{
    static GroupHeads s_Heads;
    return s_Heads;
}

void ClearGroups()
{
    GetGroupLinks().clear();
    GetGroupIds().clear();
    GetGroupHeads().clear();
}

void SetGroupLink(GameObject* pObject, GameObject* pNext) { GetGroupLinks()[pObject] = pNext; }

namespace {

// The object's next member; null when it has no link.
GameObject* NextOf(GameObject* pObject)
{
    const GroupLinks& links = GetGroupLinks();
    auto it = links.find(pObject);
    return it == links.end() ? nullptr : it->second;
}

// Forgets the object's id; a group it headed is headed by pNext (or has no
// head when pNext is null).
void DropId(GameObject* pObject, GameObject* pNext)
{
    GroupIds& ids = GetGroupIds();
    auto it = ids.find(pObject);
    if (it == ids.end())
        return;
    GroupHeads& heads = GetGroupHeads();
    auto head = heads.find(it->second);
    if (head != heads.end() && head->second == pObject) {
        if (pNext)
            head->second = pNext;
        else
            heads.erase(head);
    }
    ids.erase(it);
}

} // namespace

void RemoveFromGroup(GameObject* pObject)
{
    GroupLinks& links = GetGroupLinks();
    auto it = links.find(pObject);
    if (it == links.end()) {
        DropId(pObject, nullptr);
        return;
    }
    GameObject* pNext = it->second == pObject ? nullptr : it->second;
    links.erase(it);
    DropId(pObject, pNext);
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

int GetGroupId(const GameObject* pObject)
{
    const GroupIds& ids = GetGroupIds();
    auto it = ids.find(const_cast<GameObject*>(pObject));
    return it == ids.end() ? -1 : it->second;
}

void SetGroupId(GameObject* pObject, int nId)
{
    if (nId == -1 || !pObject)
        return;
    if (GetGroupId(pObject) == nId && NextOf(pObject))
        return;
    RemoveFromGroup(pObject);
    GroupHeads& heads = GetGroupHeads();
    auto head = heads.find(nId);
    GameObject* pHead = head == heads.end() ? nullptr : head->second;
    GroupLinks& links = GetGroupLinks();
    if (pHead && NextOf(pHead)) {
        // Into the ring right after the head.
        links[pObject] = links[pHead];
        links[pHead] = pObject;
    } else {
        links[pObject] = pObject;
        heads[nId] = pObject;
    }
    GetGroupIds()[pObject] = nId;
}

void GenerateGroupIDs()
{
    struct Ring {
        int m_nOldId = INT_MAX;
        uint32_t m_nLowHandle = UINT32_MAX;
        GameObject* m_pHead = nullptr; // the member of the lowest handle
        std::vector<GameObject*> m_Members;
    };
    const GroupLinks& links = GetGroupLinks();
    GroupIds& ids = GetGroupIds();
    std::vector<Ring> rings;
    std::set<GameObject*> seen;
    for (const auto& [pFirst, pLink] : links) {
        if (!pLink || seen.count(pFirst))
            continue;
        Ring ring;
        // Round the ring once; a broken ring ends at its last linked member.
        for (GameObject* p = pFirst; p && seen.insert(p).second;) {
            GameObject* pNext = NextOf(p);
            if (!pNext)
                break;
            ring.m_Members.push_back(p);
            auto id = ids.find(p);
            if (id != ids.end())
                ring.m_nOldId = std::min(ring.m_nOldId, id->second);
            const uint32_t nHandle = static_cast<uint32_t>(p->GetHandle().m_nValue);
            if (nHandle < ring.m_nLowHandle) {
                ring.m_nLowHandle = nHandle;
                ring.m_pHead = p;
            }
            p = pNext;
        }
        if (!ring.m_Members.empty())
            rings.push_back(std::move(ring));
    }
    std::sort(rings.begin(), rings.end(), [](const Ring& a, const Ring& b) {
        return std::tie(a.m_nOldId, a.m_nLowHandle) < std::tie(b.m_nOldId, b.m_nLowHandle);
    });
    GroupHeads& heads = GetGroupHeads();
    ids.clear();
    heads.clear();
    for (size_t i = 0; i < rings.size(); ++i) {
        const int nId = static_cast<int>(i);
        for (GameObject* p : rings[i].m_Members)
            ids[p] = nId;
        heads[nId] = rings[i].m_pHead;
    }
}

} // namespace ZOK
