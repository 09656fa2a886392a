// Object groups: rings of objects the map maker binds together.
//
// The editor keeps the rings as links object -> next member (a ring of one
// links an object to itself). The object core answers whether an object
// is grouped, walks a group from any member, and forms groups from object
// lists; taking an object out of its ring is the editor's RemoveFromGroup,
// which every object also passes through when it is destroyed.
//
// Threads: game thread only, no lock.
#pragma once

#include "ZOK/objects/geObject.h"

namespace ZOK {

class ObjList;

// A walk over one group, from its first member round the ring once.
class GroupEnum : public GameObject::IGroupEnum, public ZUB::CRefCounted {
public:
    // A null first member makes an empty walk.
    explicit GroupEnum(GameObject* pFirst) : m_bActive(pFirst != nullptr), m_pFirst(pFirst) {}

    // The first step lands on the first member; a step back to it, or from
    // a member that lost its link, ends the walk.
    bool Next() override;
    GameObject* GetCurrent() override { return m_bActive ? m_pCurrent : nullptr; }
    void Reset() override;

private:
    bool m_bActive;
    GameObject* m_pFirst;
    GameObject* m_pCurrent = nullptr;
};

// Every live object of the list leaves its group.
void UngroupObjects(ObjList& list);
void UngroupHandle(Handle handle);
// Every live object of the list leaves its group; then the distinct live
// objects, in list order, form one ring.
void GroupObjects(ObjList& list);

} // namespace ZOK
