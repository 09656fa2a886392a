// Script functions on object groups: form and dissolve groups from object
// lists, renumber the group ids, and per object ask or set its group and
// list the members of its group.
//
// Groups are rings of members kept in the editor's group maps (edGroups.h)
// with a group id per numbered member; ids are what the map files store.
// Without an editor there are no groups. Group and Ungroup work on the rings, SetGroupID
// and the numbering on the ids.
#include <vector>

#include "ZOK/lua/luaBase.h"
#include "ZOK/editor/edGroups.h"
#include "ZOK/objects/geGroup.h"
#include "ZOK/objects/geObjList.h"
#include "ZOK/objects/luaGameObject.h"

namespace ZOK {

namespace {

// Reads exactly one object list and applies the group operation to the
// handles of its objects, in list order.
template <void (*kOperation)(ObjList&)>
int OnList(lua_State* L)
{
    std::vector<GameObject*> objects;
    if (BadCall(GetArgs(L, objects)))
        return 0;
    ObjList list;
    for (GameObject* pObject : objects)
        list.push_back(pObject->GetHandle());
    kOperation(list);
    return 0;
}

int l_GenerateGroupIDs(lua_State*)
{
    if (EDIT::EditorGroups* pGroups = EDIT::GetEditorGroups())
        pGroups->GenerateGroupIDs();
    return 0;
}

// Only the map group id -> member is emptied; the ids per object and the
// rings stay.
int l_CleanupGroupIDs(lua_State*)
{
    if (EDIT::EditorGroups* pGroups = EDIT::GetEditorGroups())
        pGroups->ClearGroupHeads();
    return 0;
}

int l_SetGroupID(lua_State* L)
{
    GameObject* pObject;
    int nId;
    if (BadCall(GetArgs(L, pObject, nId)))
        return 0;
    if (EDIT::EditorGroups* pGroups = EDIT::GetEditorGroups())
        pGroups->SetGroupId(pObject, nId);
    return 0;
}

int l_GetGroupID(lua_State* L)
{
    GameObject* pObject;
    if (BadCall(GetArgs(L, pObject)))
        return PushBool(L, false);
    const EDIT::EditorGroups* pGroups = EDIT::GetEditorGroups();
    return PushNumber(L, pGroups ? pGroups->GetGroupId(pObject) : -1);
}

int l_IsGrouped(lua_State* L)
{
    GameObject* pObject;
    if (BadCall(GetArgs(L, pObject)))
        return PushBool(L, false);
    return PushBool(L, pObject->IsGrouped());
}

int l_GetObjectsInGroup(lua_State* L)
{
    GameObject* pObject;
    if (BadCall(GetArgs(L, pObject)))
        return 0;
    ZUB::RCPtr<GameObject::IGroupEnum> pEnum;
    pObject->GetGroupEnum(pEnum);
    std::vector<GameObject*> members;
    while (pEnum->Next())
        if (GameObject* pMember = pEnum->GetCurrent())
            members.push_back(pMember);
    return ReturnObjList(L, members);
}

const luaL_Reg s_aObjectGroupsGame[] = {
    {"Group", OnList<GroupObjects>},
    {"Ungroup", OnList<UngroupObjects>},
    {"GenerateGroupIDs", l_GenerateGroupIDs},
    {"CleanupGroupIDs", l_CleanupGroupIDs},
    {nullptr, nullptr},
};

const luaL_Reg s_aObjectGroupsMethods[] = {
    {"IsGrouped", l_IsGrouped},
    {"GetGroupID", l_GetGroupID},
    {"SetGroupID", l_SetGroupID},
    {"GetObjectsInGroup", l_GetObjectsInGroup},
    {nullptr, nullptr},
};

} // namespace

extern const LuaObjectFunctions g_LuaObjectGroups;
const LuaObjectFunctions g_LuaObjectGroups = {s_aObjectGroupsGame, s_aObjectGroupsMethods};

} // namespace ZOK
