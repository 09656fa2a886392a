// STAND-IN for the editor's group maps, until the editor exists: delete
// this file and geEditorGroupsStandIn.cpp when the editor owns the group
// maps (its SetGroupLink, SetGroupId, RemoveFromGroup, GenerateGroupIDs),
// and point the object groups and their script functions at it.
//
// Three maps describe the groups:
// - links: object -> next member of its group ring (a ring of one maps an
//   object to itself); an object is grouped while it has a link;
// - ids: object -> group id, for the objects of numbered groups (the map
//   files and the editor number groups; a ring formed from an object list
//   has no number until GenerateGroupIDs gives it one);
// - heads: group id -> one member, through which a newly numbered object
//   finds the ring of its group.
#pragma once

#include <map>

namespace ZOK {

class GameObject;

using GroupLinks = std::map<GameObject*, GameObject*>;
using GroupIds = std::map<GameObject*, int>;
using GroupHeads = std::map<int, GameObject*>;

// The maps (one set for the run).
GroupLinks& GetGroupLinks();
GroupIds& GetGroupIds();
GroupHeads& GetGroupHeads();
// Empties all three maps.
void ClearGroups();

void SetGroupLink(GameObject* pObject, GameObject* pNext);
// Takes the object out of its ring and closes the ring without it; its
// group id goes, and a group whose head it was keeps the next member as
// head (or loses its head with its last member). A walk that meets a
// broken ring stops there.
void RemoveFromGroup(GameObject* pObject);

// The object's group id; -1 when it has none.
int GetGroupId(const GameObject* pObject);
// -1 does nothing. Otherwise the object leaves the group it is in (unless
// it is already in group nId) and joins the ring of group nId, becoming its
// head when the group has none.
void SetGroupId(GameObject* pObject, int nId);
// Numbers every ring densely from 0: rings that had ids keep their order,
// rings without one follow in the order of their members' lowest handle.
// Every member carries its ring's new id; the head of each id is its member
// of the lowest handle.
void GenerateGroupIDs();

} // namespace ZOK
