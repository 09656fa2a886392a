/*
 * Keeps the editor's object rings by splicing circular links, with a number per object and an
 * entry point per number kept in step. SetGroupId first calls RemoveFromGroup, so an object is cut
 * out of its old ring before it is linked into another. GenerateGroupIDs instead takes the links
 * as given and derives the numbers from them. Lookups use find, so asking about an unknown object
 * adds no entry.
 */
#include "ZOK/editor/edGroups.h"

#include <set>

namespace EDIT {

using ZOK::GameObject;

namespace {

EditorGroups* s_pGroups = nullptr;

} // namespace

EditorGroups* GetEditorGroups() { return s_pGroups; }

// Stores the pointer only: whoever sets it must keep the maps alive and reset it before they go.
void SetEditorGroups(EditorGroups* pGroups) { s_pGroups = pGroups; }

void EditorGroups::Clear()
{
    m_Links.clear();
    m_Groups.clear();
    m_Heads.clear();
}

GameObject* EditorGroups::GetGroupLink(const GameObject* pObject) const
{
    auto it = m_Links.find(const_cast<GameObject*>(pObject));
    return it == m_Links.end() ? nullptr : it->second;
}

int32_t EditorGroups::GetGroupId(const GameObject* pObject) const
{
    auto it = m_Groups.find(const_cast<GameObject*>(pObject));
    return it == m_Groups.end() ? -1 : it->second;
}

void EditorGroups::SetGroupId(GameObject* pObject, int32_t nId)
{
    if (nId == -1 || !pObject)
        return;
    RemoveFromGroup(pObject);
    m_Groups[pObject] = nId;
    // Looked up after the removal, which may have moved or erased this very head.
    auto head = m_Heads.find(nId);
    if (head == m_Heads.end()) {
        m_Heads[nId] = pObject;
        m_Links[pObject] = pObject;
        return;
    }
    GameObject* pHead = head->second;
    // The new member takes the head's old link before the head is redirected; swapped, it would
    // link to itself. With A->B->A headed by A, adding C gives A->C->B->A.
    m_Links[pObject] = m_Links[pHead];
    m_Links[pHead] = pObject;
}

void EditorGroups::RemoveFromGroup(GameObject* pObject)
{
    auto it = m_Links.find(pObject);
    if (it == m_Links.end())
        return;
    // Null stands for no other member. In a ring of two, A and B, removing A leaves B linked to
    // itself.
    GameObject* pNext = it->second == pObject ? nullptr : it->second;
    m_Links.erase(it);
    if (pNext) {
        // From the next member round to the object's predecessor; the walk
        // ends at a break or when it comes back to where it started.
        for (GameObject* p = pNext;;) {
            auto link = m_Links.find(p);
            if (link == m_Links.end() || !link->second)
                break;
            if (link->second == pObject) {
                link->second = pNext;
                break;
            }
            p = link->second;
            if (p == pNext)
                break;
        }
    }
    auto group = m_Groups.find(pObject);
    if (group == m_Groups.end())
        return;
    const int32_t nId = group->second;
    m_Groups.erase(group);
    auto head = m_Heads.find(nId);
    if (head != m_Heads.end() && head->second == pObject) {
        if (pNext)
            head->second = pNext;
        else
            m_Heads.erase(head);
    }
}

void EditorGroups::GenerateGroupIDs()
{
    // Numbers are taken from this copy while m_Groups is rewritten. Erasing a whole ring from it
    // keeps a later member of that ring from claiming a second number.
    ObjectGroups working = m_Groups;
    std::set<int32_t> used;
    int32_t nMax = 0;
    // Walks the ring from the object, calling fn on each member, until it
    // comes back, meets a null link or an object without a link entry.
    const auto walk = [this](GameObject* pFirst, auto&& fn) {
        GameObject* p = pFirst;
        do {
            fn(p);
            auto link = m_Links.find(p);
            if (link == m_Links.end() || !link->second)
                return;
            p = link->second;
        } while (p != pFirst);
    };
    for (const auto& [pObject, pNext] : m_Links) {
        if (!pNext || pNext == pObject)
            continue;
        auto it = working.find(pObject);
        if (it == working.end())
            continue;
        const int32_t g = it->second;
        if (used.count(g))
            continue;
        walk(pObject, [&](GameObject* p) {
            m_Groups[p] = g;
            working.erase(p);
        });
        if (g >= nMax)
            nMax = g;
        used.insert(g);
    }
    for (const auto& [pObject, pNext] : m_Links) {
        if (!pNext || pNext == pObject || m_Groups.count(pObject))
            continue;
        // With 5 the largest number kept, the next rings get 6 and 7. The walk numbers the whole
        // ring, so its later members fail the count test above.
        ++nMax;
        walk(pObject, [&](GameObject* p) { m_Groups[p] = nMax; });
    }
}

} // namespace EDIT
