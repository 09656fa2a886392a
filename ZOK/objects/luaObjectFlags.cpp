// Object methods for the two flag words and the player: GetFlags, SetFlags,
// ClearFlags, their hierarchy forms, the same for the map mask (enum
// flags), GetPlayer and SetPlayer. A bad call is reported and changes
// nothing; the getters then answer 0. Also the constants of the player and
// under-construction enum flags.
#include "ZOK/objects/geObject.h"
#include "ZOK/objects/luaGameObject.h"
#include "ZOK/objects/luaObjectFlags.h"
#include "ZOK/world/geRealm.h"

namespace ZOK {

namespace {

// The getters' optional mask: exactly (object, mask), or exactly (object).
template <uint32_t (*Get)(const GameObject&)>
int GetMasked(lua_State* L)
{
    GameObject* pObject = nullptr;
    int nMask = -1;
    const LuaArgs args = lua_gettop(L) == 2 ? GetArgs(L, pObject, nMask) : GetArgs(L, pObject);
    if (BadCall(args))
        return PushNumber(L, 0);
    return PushNumber(L, static_cast<int>(Get(*pObject) & static_cast<uint32_t>(nMask)));
}

uint32_t FlagsOf(const GameObject& o) { return o.GetFlags(); }
uint32_t EnumFlagsOf(const GameObject& o) { return o.GetEnumFlags(); }

template <void (GameObject::*Set)(uint32_t)>
int SetMasked(lua_State* L)
{
    GameObject* pObject = nullptr;
    int nMask = 0;
    if (BadCall(GetArgs(L, pObject, nMask)))
        return 0;
    (pObject->*Set)(static_cast<uint32_t>(nMask));
    return 0;
}

int GetPlayer(lua_State* L)
{
    GameObject* pObject = nullptr;
    if (BadCall(GetArgs(L, pObject)))
        return PushNumber(L, 0);
    return PushNumber(L, pObject->GetPlayer());
}

// The player's bit comes from the current realm's diplomacy, so a player
// is set only while a realm is loaded, and only to one of its eight
// players: any other number would give a bit outside the player bits.
int SetPlayer(lua_State* L)
{
    GameObject* pObject = nullptr;
    int nPlayer = 0;
    if (BadCall(GetArgs(L, pObject, nPlayer)))
        return 0;
    Realm* pRealm = GameObject::GetRealm();
    if (!pRealm || !pRealm->GetDiplomacy()) {
        LuaReportError(L, "SetPlayer - no realm is loaded");
        return 0;
    }
    if (nPlayer < 0 || nPlayer > 7) {
        std::string text;
        ZUB::FormatString(text, "SetPlayer - player %d is outside 0..7", nPlayer);
        LuaReportError(L, text.c_str());
        return 0;
    }
    pObject->SetPlayer(nPlayer);
    return 0;
}

const luaL_Reg s_aObjectFlagsMethods[] = {
    {"GetFlags", GetMasked<FlagsOf>},
    {"SetFlags", SetMasked<&GameObject::SetFlags>},
    {"ClearFlags", SetMasked<&GameObject::ClearFlags>},
    {"SetHierarchyFlags", SetMasked<&GameObject::SetHierarchyFlags>},
    {"ClearHierarchyFlags", SetMasked<&GameObject::ClearHierarchyFlags>},
    {"GetEnumFlags", GetMasked<EnumFlagsOf>},
    {"SetEnumFlags", SetMasked<&GameObject::SetEnumFlags>},
    {"ClearEnumFlags", SetMasked<&GameObject::ClearEnumFlags>},
    {"SetHierarchyEnumFlags", SetMasked<&GameObject::SetHierarchyEnumFlags>},
    {"ClearHierarchyEnumFlags", SetMasked<&GameObject::ClearHierarchyEnumFlags>},
    {"GetPlayer", GetPlayer},
    {"SetPlayer", SetPlayer},
    {nullptr, nullptr},
};

} // namespace

extern const LuaObjectFunctions g_LuaObjectFlags;
const LuaObjectFunctions g_LuaObjectFlags = {nullptr, s_aObjectFlagsMethods};

// The constants hold the 32-bit words as the getters give them: the bits
// above 0x7FFFFFFF read as negative numbers.
int RegisterObjectFlagConstantsLua(lua_State* L)
{
    SetConstInt(L, "efUnderConstructionForbid", static_cast<int>(efUnderConstructionForbid));
    SetConstInt(L, "efUnderConstructionRemove", static_cast<int>(efUnderConstructionRemove));
    SetConstInt(L, "efPlayerFlags", static_cast<int>(efPlayerFlags));
    char szName[] = "efPlayerFlag0";
    for (int nPlayer = 0; nPlayer < 8; ++nPlayer) {
        szName[sizeof(szName) - 2] = static_cast<char>('0' + nPlayer);
        SetConstInt(L, szName, static_cast<int>(PlayerFlag(nPlayer)));
    }
    return 0;
}

} // namespace ZOK
