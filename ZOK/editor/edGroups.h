// Editor groups: rings of objects that the map maker binds together, each
// ring with a group number.
//
// Three ordered maps describe them:
// - links: object -> next member of its ring; following the links from any
//   member comes back to it; a link to itself (a ring of one) or a null
//   link means the object forms no group with others;
// - object groups: object -> group number;
// - heads: group number -> one member through which the ring is entered.
// SetGroupId and RemoveFromGroup keep every member of a ring carrying the
// ring's number, each head a member of its ring, and every object in at
// most one ring. A broken ring (a link to an object without an entry, or a
// null link) ends every walk at the break instead of looping.
//
// The maps belong to the editor (edEditor.h). Keys are object addresses:
// objects leave their ring when they are destroyed, and the realm saves the
// maps by handle.
//
// Threads: only code under the game lock touches the maps.
#pragma once

#include <cstdint>
#include <map>

namespace ZOK {
class GameObject;
}

namespace EDIT {

using GroupLinks = std::map<ZOK::GameObject*, ZOK::GameObject*>;
using ObjectGroups = std::map<ZOK::GameObject*, int32_t>;
using GroupHeads = std::map<int32_t, ZOK::GameObject*>;

class EditorGroups {
public:
    // -1 does nothing. Otherwise the object leaves its ring and joins the
    // ring of the number right after its head, or starts it.
    void SetGroupId(ZOK::GameObject* pObject, int32_t nId);
    // Takes the object out of its ring and closes the ring without it; a
    // group it headed is headed by the next member, or goes with it.
    void RemoveFromGroup(ZOK::GameObject* pObject);
    // Every ring whose members carry numbers takes, for all members, the
    // number of its first member (in key order) that no earlier ring took;
    // rings without numbers get fresh numbers above the largest one kept.
    // Rings of one are left as they are.
    void GenerateGroupIDs();
    // The object's number; -1 when it has none.
    int32_t GetGroupId(const ZOK::GameObject* pObject) const;
    void SetGroupLink(ZOK::GameObject* pObject, ZOK::GameObject* pNext) { m_Links[pObject] = pNext; }
    // The object's link; null when it has none.
    ZOK::GameObject* GetGroupLink(const ZOK::GameObject* pObject) const;
    void ClearGroupHeads() { m_Heads.clear(); }
    void Clear();

    GroupLinks m_Links;
    ObjectGroups m_Groups;
    GroupHeads m_Heads;
};

// The game's editor's maps (set while an editor is entered); null without
// one, and then objects form no groups.
EditorGroups* GetEditorGroups();
void SetEditorGroups(EditorGroups* pGroups);

} // namespace EDIT
