// Object methods that time scripts to animations: how long a state's
// animation lasts, how far the base channel has run, where the named
// moments of a state lie and how long until the next ones come, and how long
// the object's position, angle and axis interpolations still run.
//
// All answers are milliseconds on the object's clock at its animation speed,
// computed by the object. Counts n (the n-th moment) and channel numbers
// come from scripts counted from 1 and reach the object less one, in
// unsigned arithmetic so that no script number overflows. A moment search
// that finds nothing answers false, not -1.
#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>

#include "ZOK/lua/luaBase.h"
#include "ZOK/objects/geEntity.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/objects/luaGameObject.h"

namespace ZOK {

namespace {

int Less1(int n) { return static_cast<int>(static_cast<uint32_t>(n) - 1u); }

// (object) or, with exactly two arguments, (object, value); any other count
// is held against the short form ("1 expected").
LuaArgs ReadOptional(lua_State* L, GameObject*& pObject, int& nValue)
{
    return lua_gettop(L) == 2 ? GetArgs(L, pObject, nValue) : GetArgs(L, pObject);
}

int l_AnimDuration(lua_State* L)
{
    GameObject* pObject = nullptr;
    int nState = 0;
    if (BadCall(ReadOptional(L, pObject, nState)))
        return PushNumber(L, -1);
    if (lua_gettop(L) != 2)
        nState = pObject->GetState();
    return PushNumber(L, pObject->GetStateAnimDuration(nState, true));
}

int l_TimeFromAnimStart(lua_State* L)
{
    GameObject* pObject;
    if (BadCall(GetArgs(L, pObject)))
        return PushNumber(L, -1);
    const int64_t nElapsed =
        int64_t{pObject->GetStateAnimDuration(pObject->GetState(), true)} - pObject->TimeToAnimEnd(0);
    return PushNumber(L, static_cast<int>(std::clamp<int64_t>(nElapsed, INT32_MIN, INT32_MAX)));
}

int l_TimeToAnimEnd(lua_State* L)
{
    GameObject* pObject = nullptr;
    int nChannel = 1;
    if (BadCall(ReadOptional(L, pObject, nChannel)))
        return PushNumber(L, -1);
    if (!pObject->GetEntity()) {
        const std::string message = std::string("GetTimeToAnimEnd called for object of class ") +
                                    pObject->GetClassName().c_str() + " with no entity";
        LuaReportError(L, message.c_str());
        return PushNumber(L, 1000);
    }
    return PushNumber(L, pObject->TimeToAnimEnd(Less1(nChannel)));
}

int l_GetAnimMomentsCount(lua_State* L)
{
    GameObject* pObject;
    int nState = 0;
    const char* szType = nullptr;
    // Any count but 3 is held against the short form ("2 expected").
    const LuaArgs args = lua_gettop(L) == 3 ? GetArgs(L, pObject, nState, szType) : GetArgs(L, pObject, nState);
    if (BadCall(args))
        return PushNumber(L, -1);
    // Without an entity, or for a state it lacks, there are no moments.
    const Entity* pEntity = pObject->GetEntity();
    if (!pEntity)
        return PushNumber(L, 0);
    return PushNumber(L, szType ? pEntity->CountMomentsOfType(nState, ZUB::InternedStr(szType))
                                : pEntity->GetMomentCount(nState));
}

// A phase or time, or false for the -1 of a search that found nothing.
int PushFound(lua_State* L, int nValue) { return nValue == -1 ? PushBool(L, false) : PushNumber(L, nValue); }

int l_GetAnimMoment(lua_State* L)
{
    GameObject* pObject = nullptr;
    int nState = 0, n = 1;
    const char* szType = nullptr;
    if (BadCall(GetArgsWithOptional(L, std::tie(pObject, nState, szType), std::tie(n))))
        return PushBool(L, false);
    return PushFound(L, pObject->GetAnimMoment(nState, ZUB::InternedStr(szType), Less1(n)));
}

int l_TypeOfMoment(lua_State* L)
{
    GameObject* pObject;
    int nChannel = 0, n = 1;
    if (BadCall(GetArgsWithOptional(L, std::tie(pObject, nChannel), std::tie(n))))
        return PushBool(L, false);
    const ZUB::InternedStr type = pObject->TypeOfMoment(Less1(nChannel), Less1(n));
    if (type == ZUB::InternedStr())
        return PushBool(L, false);
    return PushString(L, type.c_str());
}

int l_TimeToMoment(lua_State* L)
{
    GameObject* pObject = nullptr;
    int nChannel = 0, n = 1;
    const char* szType = nullptr;
    if (BadCall(GetArgsWithOptional(L, std::tie(pObject, nChannel, szType), std::tie(n))))
        return PushBool(L, false);
    return PushFound(L, pObject->TimeToMoment(Less1(nChannel), ZUB::InternedStr(szType), Less1(n)));
}

int l_TimeOfActionMoment(lua_State* L)
{
    GameObject* pObject = nullptr;
    int nState = 0;
    if (BadCall(ReadOptional(L, pObject, nState)))
        return PushNumber(L, -1);
    if (lua_gettop(L) != 2)
        nState = pObject->GetState();
    return PushNumber(L, pObject->TimeOfActionMoment(nState));
}

int l_TimeToActionMoment(lua_State* L)
{
    GameObject* pObject;
    if (BadCall(GetArgs(L, pObject)))
        return PushNumber(L, -1);
    return PushNumber(L, pObject->TimeToActionMoment(pObject->GetState()));
}

template <int32_t (GameObject::*kQuery)() const>
int InterpolationEnd(lua_State* L)
{
    GameObject* pObject;
    if (BadCall(GetArgs(L, pObject)))
        return PushNumber(L, -1);
    return PushNumber(L, (pObject->*kQuery)());
}

int l_GetBornTime(lua_State* L)
{
    GameObject* pObject;
    if (BadCall(GetArgs(L, pObject)))
        return PushNumber(L, 0);
    return PushNumber(L, pObject->GetBornTime());
}

const luaL_Reg s_aObjectAnimTimingMethods[] = {
    {"AnimDuration", l_AnimDuration},
    {"TimeFromAnimStart", l_TimeFromAnimStart},
    {"TimeToAnimEnd", l_TimeToAnimEnd},
    {"GetAnimMomentsCount", l_GetAnimMomentsCount},
    {"GetAnimMoment", l_GetAnimMoment},
    {"TypeOfMoment", l_TypeOfMoment},
    {"TimeToMoment", l_TimeToMoment},
    {"TimeOfActionMoment", l_TimeOfActionMoment},
    {"TimeToActionMoment", l_TimeToActionMoment},
    {"TimeToPosInterpolationEnd", InterpolationEnd<&GameObject::TimeToPosInterpolationEnd>},
    {"TimeToAngleInterpolationEnd", InterpolationEnd<&GameObject::TimeToAngleInterpolationEnd>},
    {"TimeToAxisInterpolationEnd", InterpolationEnd<&GameObject::TimeToAxisInterpolationEnd>},
    {"GetBornTime", l_GetBornTime},
    {nullptr, nullptr},
};

} // namespace

extern const LuaObjectFunctions g_LuaObjectAnimTiming;
const LuaObjectFunctions g_LuaObjectAnimTiming = {nullptr, s_aObjectAnimTimingMethods};

} // namespace ZOK
