// Object methods on the animation channels: start, stop and retime the
// states that play on a game object's eight channels, and ask what plays
// where.
//
// Scripts number channels from 1 (the base channel, which plays the
// object's own state) to 8; the object counts from 0. The conversion wraps
// in unsigned arithmetic, so no script number overflows, and the queries
// of the state, flags and looping of a channel answer for a number outside
// 1..8 as for a missing channel (-1, -1, false) without touching one.
//
// Most methods report a bad call the common way and answer a fixed value;
// the failure values differ by method and are part of the contract (two
// boolean queries answer true, HasAnim the number -1). SetAnim, SetAnimSpeed
// and SetAnimWeight answer a wrong argument count with a usage line on the
// "LuaGO" log channel instead.
#include <cstdint>
#include <tuple>

#include "ZOK/lua/luaBase.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/objects/luaGameObject.h"
#include "ZUB/core/crDebug.h"

namespace ZOK {

namespace {

// "LuaGO": usage lines of the animation setters; on from the start, flags 3
// (echoed to the console).
ZUB::DebugCategory g_dcLuaGO(3, "LuaGO");

// The object's channel for a script channel number.
int Channel(int nScriptChannel) { return static_cast<int>(static_cast<uint32_t>(nScriptChannel) - 1u); }

bool IsChannel(int k) { return static_cast<uint32_t>(k) < static_cast<uint32_t>(kAnimChannels); }

// (object) or, with exactly two arguments, (object, channel); the channel
// defaults to the base channel. Any other count is held against the short
// form ("1 expected"), so the optional reader does not serve here.
LuaArgs ReadChannel(lua_State* L, GameObject*& pObject, int& k)
{
    int nChannel = 1;
    const LuaArgs args = lua_gettop(L) == 2 ? GetArgs(L, pObject, nChannel) : GetArgs(L, pObject);
    k = Channel(nChannel);
    return args;
}

int l_SetAnim(lua_State* L)
{
    const int nCount = lua_gettop(L);
    if (nCount < 3 || nCount > 6) {
        ZUB_LOG_ERROR(g_dcLuaGO, "object:SetAnim - wrong number of parameters, must be object:SetAnim( channel, "
                                 "state [, flags=0 [, speed=100 [, weight=100 ]]] )!");
        return 0;
    }
    GameObject* pObject;
    int nChannel = 0, nState = 0, nFlags = 0, nSpeed = 100, nWeight = 100;
    if (BadCall(GetArgsWithOptional(L, std::tie(pObject, nChannel, nState), std::tie(nFlags, nSpeed, nWeight))))
        return 0;
    pObject->SetAnim(Channel(nChannel), nState, static_cast<uint32_t>(nFlags), nSpeed, nWeight, nullptr);
    return 0;
}

int l_ClearAnim(lua_State* L)
{
    GameObject* pObject;
    int nChannel;
    if (BadCall(GetArgs(L, pObject, nChannel)))
        return 0;
    pObject->ClearAnim(Channel(nChannel));
    return 0;
}

int l_SetAnimPhase(lua_State* L)
{
    GameObject* pObject;
    int nChannel = 0, nPhase = 0;
    if (BadCall(GetArgs(L, pObject, nChannel, nPhase)))
        return 0;
    pObject->SetAnimPhase(Channel(nChannel), nPhase);
    return 0;
}

// SetAnimSpeed and SetAnimWeight: (object, channel, value [, time=0]).
template <void (GameObject::*kSetter)(int, int, int)>
int SetChannelRamp(lua_State* L, const char* szUsage)
{
    const int nCount = lua_gettop(L);
    if (nCount != 3 && nCount != 4) {
        ZUB_LOG_ERROR(g_dcLuaGO, "%s", szUsage);
        return 0;
    }
    GameObject* pObject = nullptr;
    int nChannel = 0, nValue = 0, nTime = 0;
    if (BadCall(GetArgsWithOptional(L, std::tie(pObject, nChannel, nValue), std::tie(nTime))))
        return 0;
    (pObject->*kSetter)(Channel(nChannel), nValue, nTime);
    return 0;
}

int l_SetAnimSpeed(lua_State* L)
{
    return SetChannelRamp<&GameObject::SetAnimSpeed>(
        L, "object:SetAnimSpeed - wrong number of parameters, must be "
           "object:SetAnimSpeed( channel, speed [, time=0 ] );");
}

int l_SetAnimWeight(lua_State* L)
{
    return SetChannelRamp<&GameObject::SetAnimWeight>(
        L, "object:SetAnimWeight - wrong number of parameters, must be "
           "object:SetAnimWeight( channel, weight [, time=0 ] );");
}

int l_FindAnimChannel(lua_State* L)
{
    GameObject* pObject;
    int nState;
    if (BadCall(GetArgs(L, pObject, nState)))
        return PushNumber(L, -1);
    return PushNumber(L, pObject->FindAnimChannel(nState) + 1);
}

int l_HasAnim(lua_State* L)
{
    GameObject* pObject;
    int nState;
    if (BadCall(GetArgs(L, pObject, nState)))
        return PushNumber(L, -1);
    return PushBool(L, pObject->HasAnim(nState));
}

int l_GetAnim(lua_State* L)
{
    GameObject* pObject;
    int k;
    if (BadCall(ReadChannel(L, pObject, k)))
        return PushNumber(L, -1);
    return PushNumber(L, IsChannel(k) ? pObject->GetAnim(k) : -1);
}

int l_GetAnimFlags(lua_State* L)
{
    GameObject* pObject;
    int k;
    if (BadCall(ReadChannel(L, pObject, k)))
        return PushNumber(L, -1);
    return PushNumber(L, IsChannel(k) ? pObject->GetAnimFlags(k) : -1);
}

// The phase, start time, speed and weight of a channel; 0 on a bad call and
// for a channel number outside 1..8 (the object's answer).
template <int (GameObject::*kQuery)(int)>
int ChannelValue(lua_State* L)
{
    GameObject* pObject;
    int k;
    if (BadCall(ReadChannel(L, pObject, k)))
        return PushNumber(L, 0);
    return PushNumber(L, (pObject->*kQuery)(k));
}

int l_IsStaticAnim(lua_State* L)
{
    GameObject* pObject;
    if (BadCall(GetArgs(L, pObject)))
        return PushBool(L, true);
    return PushBool(L, pObject->IsStaticAnim());
}

int l_IsAnimLooping(lua_State* L)
{
    GameObject* pObject;
    int k;
    if (BadCall(ReadChannel(L, pObject, k)))
        return PushBool(L, true);
    return PushBool(L, IsChannel(k) && pObject->IsAnimLooping(k));
}

int l_SetAnimSpeedModifier(lua_State* L)
{
    GameObject* pObject;
    int nPercent;
    if (BadCall(GetArgs(L, pObject, nPercent)))
        return 0;
    pObject->SetAnimSpeedModifier(nPercent);
    return 0;
}

int l_GetAnimSpeedModifier(lua_State* L)
{
    GameObject* pObject;
    if (BadCall(GetArgs(L, pObject)))
        return PushNumber(L, 0);
    return PushNumber(L, pObject->GetAnimSpeedModifier());
}

// Objects keep no frame counter: the answer is always -1.
int l_GetLastFrame(lua_State* L)
{
    GameObject* pObject;
    if (BadCall(GetArgs(L, pObject)))
        return PushNumber(L, 0);
    return PushNumber(L, -1);
}

const luaL_Reg s_aObjectAnimMethods[] = {
    {"SetAnim", l_SetAnim},
    {"ClearAnim", l_ClearAnim},
    {"SetAnimPhase", l_SetAnimPhase},
    {"SetAnimSpeed", l_SetAnimSpeed},
    {"SetAnimWeight", l_SetAnimWeight},
    {"FindAnimChannel", l_FindAnimChannel},
    {"HasAnim", l_HasAnim},
    {"GetAnim", l_GetAnim},
    {"GetAnimFlags", l_GetAnimFlags},
    {"GetAnimPhase", ChannelValue<&GameObject::GetAnimPhase>},
    {"GetAnimStartTime", ChannelValue<&GameObject::GetAnimStartTime>},
    {"GetAnimSpeed", ChannelValue<&GameObject::GetChannelSpeed>},
    {"GetAnimWeight", ChannelValue<&GameObject::GetChannelWeight>},
    {"IsStaticAnim", l_IsStaticAnim},
    {"IsAnimLooping", l_IsAnimLooping},
    {"SetAnimSpeedModifier", l_SetAnimSpeedModifier},
    {"GetAnimSpeedModifier", l_GetAnimSpeedModifier},
    {"GetLastFrame", l_GetLastFrame},
    {nullptr, nullptr},
};

} // namespace

extern const LuaObjectFunctions g_LuaObjectAnim;
const LuaObjectFunctions g_LuaObjectAnim = {nullptr, s_aObjectAnimMethods};

} // namespace ZOK
