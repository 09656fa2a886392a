// Object methods on an object's own sound: start it (by name, with an
// optional second name and start time), stop it, ask what plays, and set
// its loop points. They only fill or clear the object's sound state; the
// object sounds notice the change on their next update.
//
// PlayingSound, GetSoundLoopPoints and SetSoundLoopPoints answer a bad call
// with one empty string.
#include <cstdint>

#include "ZOK/lua/luaBase.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/objects/luaGameObject.h"

namespace ZOK {

namespace {

// (object, name), (object, name, start time), (object, name, second name)
// or (object, name, second name, start time); a third argument that is
// neither number nor string falls to the two-argument form and fails its
// count.
int l_PlaySound(lua_State* L)
{
    GameObject* pObject = nullptr;
    const char* szName = nullptr;
    const char* szType = "";
    int nStart = 0;
    bool bStartGiven = true;
    LuaArgs args;
    const int nTop = lua_gettop(L);
    if (nTop == 4) {
        args = GetArgs(L, pObject, szName, szType, nStart);
    } else if (nTop == 3 && lua_type(L, 3) == LUA_TNUMBER) {
        args = GetArgs(L, pObject, szName, nStart);
    } else if (nTop == 3 && lua_type(L, 3) == LUA_TSTRING) {
        args = GetArgs(L, pObject, szName, szType);
        bStartGiven = false;
    } else {
        args = GetArgs(L, pObject, szName);
        bStartGiven = false;
    }
    if (BadCall(args))
        return 0;
    if (!bStartGiven)
        nStart = pObject->GetTime();
    pObject->SetFlags(kGofSoundSet);
    pObject->PlaySound(ZUB::InternedStr(szName), ZUB::InternedStr(szType), nStart);
    return 0;
}

int l_StopSound(lua_State* L)
{
    GameObject* pObject;
    if (BadCall(GetArgs(L, pObject)))
        return 0;
    pObject->StopSound();
    return 0;
}

int l_PlayingSound(lua_State* L)
{
    GameObject* pObject;
    if (BadCall(GetArgs(L, pObject)))
        return PushString(L, "");
    PlayingObjectSound sound;
    pObject->GetPlayingSound(sound);
    PushString(L, sound.m_Name.c_str());
    PushString(L, sound.m_Type.c_str());
    PushNumber(L, sound.m_nStart);
    return 3;
}

int l_GetSoundLoopPoints(lua_State* L)
{
    GameObject* pObject;
    if (BadCall(GetArgs(L, pObject)))
        return PushString(L, "");
    int32_t nStart, nEnd;
    pObject->GetSoundLoopPoints(nStart, nEnd);
    PushNumber(L, nStart);
    PushNumber(L, nEnd);
    return 2;
}

int l_SetSoundLoopPoints(lua_State* L)
{
    GameObject* pObject;
    int nStart = 0, nEnd = 0;
    if (BadCall(GetArgs(L, pObject, nStart, nEnd)))
        return PushString(L, "");
    pObject->SetSoundLoopPoints(nStart, nEnd);
    return 0;
}

const luaL_Reg s_aObjectSoundMethods[] = {
    {"PlaySound", l_PlaySound},
    {"StopSound", l_StopSound},
    {"PlayingSound", l_PlayingSound},
    {"SetSoundLoopPoints", l_SetSoundLoopPoints},
    {"GetSoundLoopPoints", l_GetSoundLoopPoints},
    {nullptr, nullptr},
};

} // namespace

extern const LuaObjectFunctions g_LuaObjectSound;
const LuaObjectFunctions g_LuaObjectSound = {nullptr, s_aObjectSoundMethods};

} // namespace ZOK
