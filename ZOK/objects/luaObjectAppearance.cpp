// Object methods on how an object looks: the colour modifier and opacity
// (both can fade over a time), the colour value, modulation byte and
// material override the renderer reads, the particle file, the mirrored
// state, and two requests to the render side: build the render object anew,
// and keep the object's textures at full resolution.
//
// The fades start at the session's game time, also for objects with
// real-time animation, while the getters read at the object's own clock.
// A negative fade time is taken as 0 (the change is immediate): a fade has
// no sense backwards, and the interpolation needs a positive length.
#include <algorithm>
#include <cstdint>
#include <tuple>

#include "ZOK/lua/luaBase.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/objects/geRenderObj.h"
#include "ZOK/objects/luaGameObject.h"
#include "ZOK/world/geSession.h"

namespace ZOK {

namespace {

int32_t GameTime() { return g_pGameSession ? g_pGameSession->GetGameTime() : 0; }

// (object, value) with time 0, or (object, value, time).
LuaArgs ReadTimed(lua_State* L, GameObject*& pObject, int& nValue, int& nTime)
{
    nTime = 0;
    const LuaArgs args = GetArgsWithOptional(L, std::tie(pObject, nValue), std::tie(nTime));
    nTime = std::max(nTime, 0);
    return args;
}

// The object's own opacity at t: the fade from the start colour's opacity
// byte to the colour word's, truncated toward zero; the opacity of the
// objects it is attached to does not count. A fade not begun yet shows its
// start value.
int OwnOpacity(const GameObject& object, int32_t t)
{
    const GameObjectEx& ex = object.GetEx();
    const int nTarget = static_cast<int>(object.GetColorModifier() >> 24);
    const int32_t d = ex.m_timeOpacityDelta;
    if (d <= 0 || int64_t{t} >= int64_t{ex.m_timeOpacity} + d)
        return nTarget;
    const int nStart = static_cast<int>(ex.m_StartColor >> 24);
    const int64_t u = std::max<int64_t>(int64_t{t} - ex.m_timeOpacity, 0);
    return static_cast<int>((nStart + u * (nTarget - nStart) / d) & 0xFF);
}

int l_GetColorModifier(lua_State* L)
{
    GameObject* pObject;
    if (BadCall(GetArgs(L, pObject)))
        return PushNumber(L, 0);
    return PushNumber(L, static_cast<int>(pObject->GetVisualColorModifier(pObject->GetTime())));
}

int l_SetColorModifier(lua_State* L)
{
    GameObject* pObject = nullptr;
    int nColor = 0, nTime = 0;
    if (BadCall(ReadTimed(L, pObject, nColor, nTime)))
        return 0;
    pObject->SetColorModifier(static_cast<uint32_t>(nColor), GameTime(), nTime);
    return 0;
}

int l_GetOpacity(lua_State* L)
{
    GameObject* pObject;
    if (BadCall(GetArgs(L, pObject)))
        return PushNumber(L, 0);
    return PushNumber(L, OwnOpacity(*pObject, pObject->GetTime()));
}

int l_SetOpacity(lua_State* L)
{
    GameObject* pObject = nullptr;
    int nOpacity = 0, nTime = 0;
    if (BadCall(ReadTimed(L, pObject, nOpacity, nTime)))
        return 0;
    pObject->SetOpacity(std::clamp(nOpacity, 0, 100), GameTime(), nTime);
    return 0;
}

int l_GetColor(lua_State* L)
{
    GameObject* pObject;
    if (BadCall(GetArgs(L, pObject)))
        return PushNumber(L, 0);
    return PushNumber(L, static_cast<int>(pObject->GetColor()));
}

int l_SetColor(lua_State* L)
{
    GameObject* pObject;
    int nValue;
    if (BadCall(GetArgs(L, pObject, nValue)))
        return 0;
    pObject->SetColor(static_cast<uint32_t>(nValue));
    return 0;
}

int l_GetSIModulation(lua_State* L)
{
    GameObject* pObject;
    if (BadCall(GetArgs(L, pObject)))
        return PushNumber(L, 0);
    return PushNumber(L, pObject->GetSIModulation());
}

int l_SetSIModulation(lua_State* L)
{
    GameObject* pObject;
    int nValue;
    if (BadCall(GetArgs(L, pObject, nValue)))
        return 0;
    pObject->SetSIModulation(static_cast<uint8_t>(nValue & 0xFF));
    return 0;
}

int l_GetMaterialID(lua_State* L)
{
    GameObject* pObject;
    if (BadCall(GetArgs(L, pObject)))
        return PushBool(L, false);
    return PushString(L, pObject->GetMaterialID().c_str());
}

int l_SetMaterialID(lua_State* L)
{
    GameObject* pObject;
    const char* szName;
    if (BadCall(GetArgs(L, pObject, szName)))
        return 0;
    pObject->SetMaterialID(ZUB::InternedStr(szName));
    return 0;
}

int l_GetParticlesName(lua_State* L)
{
    GameObject* pObject;
    if (BadCall(GetArgs(L, pObject)))
        return 0;
    return PushString(L, pObject->GetParticles().c_str());
}

int l_GetMirrored(lua_State* L)
{
    GameObject* pObject;
    if (BadCall(GetArgs(L, pObject)))
        return PushBool(L, false);
    return PushBool(L, pObject->IsMirrored());
}

// The flag stays only on an object that has a render object; the render
// side rebuilds that the next time it prepares the object.
int l_DestroyRenderObj(lua_State* L)
{
    GameObject* pObject;
    if (BadCall(GetArgs(L, pObject)))
        return 0;
    pObject->SetFlags(kGofWantsRenderObj);
    return 0;
}

int l_ForceHiResTextures(lua_State* L)
{
    GameObject* pObject;
    bool bOn;
    if (BadCall(GetArgs(L, pObject, bOn)))
        return 0;
    if (g_pObjectRenderer)
        g_pObjectRenderer->ForceHiResTextures(pObject, bOn);
    return 0;
}

const luaL_Reg s_aObjectAppearanceMethods[] = {
    {"GetColor", l_GetColor},
    {"SetColor", l_SetColor},
    {"GetOpacity", l_GetOpacity},
    {"SetOpacity", l_SetOpacity},
    {"GetSIModulation", l_GetSIModulation},
    {"SetSIModulation", l_SetSIModulation},
    {"GetColorModifier", l_GetColorModifier},
    {"SetColorModifier", l_SetColorModifier},
    {"GetMaterialID", l_GetMaterialID},
    {"SetMaterialID", l_SetMaterialID},
    {"GetMirrored", l_GetMirrored},
    {"DestroyRenderObj", l_DestroyRenderObj},
    {"ForceHiResTextures", l_ForceHiResTextures},
    {"GetParticlesName", l_GetParticlesName},
    {nullptr, nullptr},
};

} // namespace

extern const LuaObjectFunctions g_LuaObjectAppearance;
const LuaObjectFunctions g_LuaObjectAppearance = {nullptr, s_aObjectAppearanceMethods};

} // namespace ZOK
