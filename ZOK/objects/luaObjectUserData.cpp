// Object methods that keep script integers in a game object: the user data
// word of the object record (also the radius of objects with
// gofUserRadius) and the eight extension words, whole or as two 16-bit
// halves.
//
// The halves are formed in unsigned arithmetic: a value shifted into the
// upper half drops its own upper bits, a lower half is cut to 16 bits. The
// record's halves come back unsigned (0..65535), the extension's signed
// (-32768..32767). An extension index outside 0..7 (tested unsigned, so
// negative ones too) reads 0 and writes nothing, without a report.
#include <cstdint>

#include "ZOK/lua/luaBase.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/objects/luaGameObject.h"

namespace ZOK {

namespace {

int32_t Word(uint32_t nUpper, uint32_t nLower) { return static_cast<int32_t>((nUpper << 16) | (nLower & 0xFFFF)); }

bool IsExIndex(int i) { return static_cast<unsigned>(i) < 8; }

int l_GetUserData(lua_State* L)
{
    GameObject* pObject;
    if (BadCall(GetArgs(L, pObject)))
        return 0;
    return PushNumber(L, pObject->GetUserData());
}

int l_SetUserData(lua_State* L)
{
    GameObject* pObject;
    int nValue;
    if (BadCall(GetArgs(L, pObject, nValue)))
        return 0;
    pObject->SetUserData(nValue);
    return 0;
}

int l_GetUserData16(lua_State* L)
{
    GameObject* pObject;
    if (BadCall(GetArgs(L, pObject)))
        return 0;
    const uint32_t n = static_cast<uint32_t>(pObject->GetUserData());
    PushNumber(L, static_cast<int>(n >> 16));
    PushNumber(L, static_cast<int>(n & 0xFFFF));
    return 2;
}

int l_SetUserData16(lua_State* L)
{
    GameObject* pObject;
    int nUpper = 0, nLower = 0;
    if (BadCall(GetArgs(L, pObject, nUpper, nLower)))
        return 0;
    pObject->SetUserData(Word(static_cast<uint32_t>(nUpper), static_cast<uint32_t>(nLower)));
    return 0;
}

int l_SetUserData16Hi(lua_State* L)
{
    GameObject* pObject;
    int nValue;
    if (BadCall(GetArgs(L, pObject, nValue)))
        return 0;
    pObject->SetUserData(Word(static_cast<uint32_t>(nValue), static_cast<uint32_t>(pObject->GetUserData())));
    return 0;
}

int l_SetUserData16Lo(lua_State* L)
{
    GameObject* pObject;
    int nValue;
    if (BadCall(GetArgs(L, pObject, nValue)))
        return 0;
    pObject->SetUserData(Word(static_cast<uint32_t>(pObject->GetUserData()) >> 16, static_cast<uint32_t>(nValue)));
    return 0;
}

int l_GetUserDataEx(lua_State* L)
{
    GameObject* pObject;
    int i;
    if (BadCall(GetArgs(L, pObject, i)))
        return 0;
    return PushNumber(L, IsExIndex(i) ? pObject->GetUserDataEx(i) : 0);
}

int l_SetUserDataEx(lua_State* L)
{
    GameObject* pObject;
    int i = 0, nValue = 0;
    if (BadCall(GetArgs(L, pObject, i, nValue)))
        return 0;
    if (IsExIndex(i))
        pObject->SetUserDataEx(i, nValue);
    return 0;
}

int l_GetUserDataEx16(lua_State* L)
{
    GameObject* pObject;
    int i;
    if (BadCall(GetArgs(L, pObject, i)))
        return 0;
    const uint32_t n = IsExIndex(i) ? static_cast<uint32_t>(pObject->GetUserDataEx(i)) : 0;
    PushNumber(L, static_cast<int16_t>(n >> 16));
    PushNumber(L, static_cast<int16_t>(n & 0xFFFF));
    return 2;
}

int l_SetUserDataEx16(lua_State* L)
{
    GameObject* pObject;
    int i = 0, nUpper = 0, nLower = 0;
    if (BadCall(GetArgs(L, pObject, i, nUpper, nLower)))
        return 0;
    if (IsExIndex(i))
        pObject->SetUserDataEx(i, Word(static_cast<uint32_t>(nUpper), static_cast<uint32_t>(nLower)));
    return 0;
}

const luaL_Reg s_aObjectUserDataMethods[] = {
    {"GetUserData", l_GetUserData},
    {"SetUserData", l_SetUserData},
    {"GetUserData16", l_GetUserData16},
    {"SetUserData16", l_SetUserData16},
    {"SetUserData16Hi", l_SetUserData16Hi},
    {"SetUserData16Lo", l_SetUserData16Lo},
    {"GetUserDataEx", l_GetUserDataEx},
    {"SetUserDataEx", l_SetUserDataEx},
    {"GetUserDataEx16", l_GetUserDataEx16},
    {"SetUserDataEx16", l_SetUserDataEx16},
    {nullptr, nullptr},
};

} // namespace

extern const LuaObjectFunctions g_LuaObjectUserData;
const LuaObjectFunctions g_LuaObjectUserData = {nullptr, s_aObjectUserDataMethods};

} // namespace ZOK
