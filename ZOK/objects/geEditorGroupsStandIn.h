// STAND-IN for the editor's group links, until the editor exists: delete
// this file and geEditorGroupsStandIn.cpp when the editor owns the group
// maps (its SetGroupLink and RemoveFromGroup), and point the object groups
// at it.
//
// The links map an object to the next member of its group ring; a ring of
// one maps an object to itself. Group numbers and heads are the editor's
// and are not kept here.
#pragma once

#include <map>

namespace ZOK {

class GameObject;

using GroupLinks = std::map<GameObject*, GameObject*>;

// The link map (one for the run).
GroupLinks& GetGroupLinks();
void SetGroupLink(GameObject* pObject, GameObject* pNext);
// Takes the object out of its ring and closes the ring without it; a walk
// that meets a broken ring stops there.
void RemoveFromGroup(GameObject* pObject);

} // namespace ZOK
