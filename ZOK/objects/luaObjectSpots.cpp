// Entity, state and spot queries: the functions of "game" that take an
// entity by name, for planning before an object exists, and the object
// methods that ask about the entity an object shows.
//
// States are global state indexes, spot types the "sp" numbers, spot
// ranges [begin, end). The spot-type methods take the spot type last:
// (object, spot type) asks about the object's current state, (object,
// state, spot type) about any state. Unknown entity names are answered with
// the fixed values below, without a report (GetRandomSpotEnt excepted).
// GetSpotRange alone answers a bad call without reporting it: scripts use
// it as a loop bound and call it with whatever they hold.
#include <cstdint>
#include <vector>

#include "ZOK/lua/luaBase.h"
#include "ZOK/lua/luaPoint.h"
#include "ZOK/objects/geEntity.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/objects/luaGameObject.h"
#include "ZUB/core/crRandom.h"

namespace ZOK {

namespace {

using ZUB::InternedStr;
using ZUB::Point;

// ----- Entities by name -------------------------------------------------

int l_HasState(lua_State* L)
{
    InternedStr name;
    int nState;
    if (BadCall(GetArgs(L, name, nState)))
        return PushBool(L, false);
    const Entity* pEntity = FindEntity(name);
    return PushBool(L, pEntity && nState >= 0 && pEntity->IsValidState(nState));
}

// The entity when it is found and has the state, else null.
const Entity* EntityWithState(InternedStr name, int nState)
{
    const Entity* pEntity = FindEntity(name);
    return pEntity && nState >= 0 && pEntity->IsValidState(nState) ? pEntity : nullptr;
}

int l_StepLength(lua_State* L)
{
    InternedStr name;
    int nState;
    if (BadCall(GetArgs(L, name, nState)))
        return PushNumber(L, 0);
    const Entity* pEntity = EntityWithState(name, nState);
    return PushNumber(L, pEntity ? pEntity->GetStepLength(nState) : 0);
}

int l_StepVector(lua_State* L)
{
    InternedStr name;
    int nState;
    if (BadCall(GetArgs(L, name, nState)))
        return PushNumber(L, 0);
    const Entity* pEntity = EntityWithState(name, nState);
    return PushPoint(L, pEntity ? pEntity->GetStepVector(nState) : Point(0, 0, 0));
}

int l_HasSpotEnt(lua_State* L)
{
    InternedStr name;
    int nState = 0, nType = 0;
    if (BadCall(GetArgs(L, name, nState, nType)))
        return PushBool(L, false);
    const Entity* pEntity = FindEntity(name);
    if (!pEntity)
        return PushBool(L, false);
    if (nType == GetOriginSpotType())
        return PushBool(L, true);
    int nBegin, nEnd;
    pEntity->GetSpotRange(nState, nType, nBegin, nEnd);
    return PushBool(L, nBegin < nEnd);
}

int l_GetRandomSpotEnt(lua_State* L)
{
    InternedStr name;
    int nState = 0, nType = 0;
    if (BadCall(GetArgs(L, name, nState, nType)))
        return PushNumber(L, -1);
    const Entity* pEntity = FindEntity(name);
    if (!pEntity) {
        LuaReportError(L, "entity");
        return PushNumber(L, -1);
    }
    int nBegin, nEnd;
    pEntity->GetSpotRange(nState, nType, nBegin, nEnd);
    if (nBegin >= nEnd || !ZUB::g_pRandom)
        return PushNumber(L, -1);
    return PushNumber(L, ZUB::g_pRandom->Range(nBegin, nEnd));
}

int AllSpotsEnt(lua_State* L, bool bEnd)
{
    InternedStr name;
    int nState;
    if (BadCall(GetArgs(L, name, nState)))
        return PushNumber(L, -1);
    const Entity* pEntity = FindEntity(name);
    if (!pEntity)
        return PushNumber(L, -1);
    int nBegin, nEnd;
    pEntity->GetAllSpotsRange(nState, nBegin, nEnd);
    return PushNumber(L, bEnd ? nEnd : nBegin);
}

int l_GetAllSpotsBeginIndexEnt(lua_State* L) { return AllSpotsEnt(L, false); }
int l_GetAllSpotsEndIndexEnt(lua_State* L) { return AllSpotsEnt(L, true); }

int l_EntityIsAnimLooping(lua_State* L)
{
    InternedStr name;
    int nState;
    if (BadCall(GetArgs(L, name, nState)))
        return PushNumber(L, -1);
    const Entity* pEntity = FindEntity(name);
    return PushBool(L, pEntity && pEntity->IsStateLooping(nState));
}

int l_EntityGetAnimDuration(lua_State* L)
{
    InternedStr name;
    int nState;
    if (BadCall(GetArgs(L, name, nState)))
        return PushNumber(L, -1);
    // The index is not tested: -1 asks for the default state.
    const Entity* pEntity = FindEntity(name);
    return PushNumber(L, pEntity ? pEntity->GetStateAnimDuration(nState) : 0);
}

int l_HasSurfaces(lua_State* L)
{
    InternedStr name;
    int nMask;
    if (BadCall(GetArgs(L, name, nMask)))
        return PushBool(L, false);
    const Entity* pEntity = FindEntity(name);
    return PushBool(L, pEntity && pEntity->HasSurfaceTypes(static_cast<uint32_t>(nMask)));
}

int l_GetSurfacesConvexBoundsEnt(lua_State* L)
{
    InternedStr name;
    int nState = 0, nMask = 0, nMargin = 0;
    if (BadCall(GetArgs(L, name, nState, nMask, nMargin)))
        return 0;
    const uint32_t nBits = static_cast<uint32_t>(nMask);
    if (nBits == 0 || (nBits & (nBits - 1)) != 0)
        return 0; // one surface type only
    const Entity* pEntity = FindEntity(name);
    if (!pEntity)
        return 0;
    std::vector<Point> corners;
    pEntity->GetSurfacesConvexBounds(__builtin_ctz(nBits), nState, nMargin < 0 ? 0 : nMargin, corners);
    // The rectangle's maximum is exclusive: one past the largest coordinate
    // (corners 2 and 3 hold the largest x, corners 1 and 2 the largest y).
    if (corners.size() == 4) {
        const auto past = [](int32_t& n) { n = n == INT32_MAX ? n : n + 1; };
        past(corners[2].x);
        past(corners[3].x);
        past(corners[1].y);
        past(corners[2].y);
    }
    return PushPointVector(L, corners);
}

int l_GetSurfacesRadiusEnt(lua_State* L)
{
    InternedStr name;
    int nState;
    if (BadCall(GetArgs(L, name, nState)))
        return 0;
    const Entity* pEntity = FindEntity(name);
    if (!pEntity)
        return 0;
    return PushNumber(L, pEntity->GetStateSurfacesRadius(nState));
}

// ----- Object methods ---------------------------------------------------

// (object, spot type) with the current state, or (object, state, spot type).
LuaArgs ReadSpotTypeArgs(lua_State* L, GameObject*& pObject, int& nState, int& nType)
{
    if (lua_gettop(L) == 2) {
        const LuaArgs args = GetArgs(L, pObject, nType);
        if (!args.error)
            nState = pObject->GetState();
        return args;
    }
    return GetArgs(L, pObject, nState, nType);
}

int PushFirstAndLast(lua_State* L, int nFirst, int nLast)
{
    lua_pushinteger(L, nFirst);
    lua_pushinteger(L, nLast);
    return 2;
}

int l_GetSpotRange(lua_State* L)
{
    GameObject* pObject = nullptr;
    int nState = 0, nType = 0;
    if (ReadSpotTypeArgs(L, pObject, nState, nType).error)
        return PushFirstAndLast(L, -1, -1);
    int nBegin = -1, nEnd = -1;
    if (const Entity* pEntity = pObject->GetEntity()) {
        pEntity->GetSpotRange(nState, nType, nBegin, nEnd);
        if (nBegin == nEnd)
            nBegin = nEnd = -1;
    }
    // The origin without spots of its own: one pass with -1, the object's
    // own place.
    if (nType == GetOriginSpotType() && nBegin == -1)
        nEnd = 0;
    return PushFirstAndLast(L, nBegin, nEnd - 1);
}

int SpotIndex(lua_State* L, bool bEnd)
{
    GameObject* pObject = nullptr;
    int nState = 0, nType = 0;
    if (BadCall(ReadSpotTypeArgs(L, pObject, nState, nType)))
        return PushNumber(L, -1);
    const Entity* pEntity = pObject->GetEntity();
    if (!pEntity)
        return PushNumber(L, -1);
    int nBegin, nEnd;
    pEntity->GetSpotRange(nState, nType, nBegin, nEnd);
    if (nBegin >= nEnd)
        return PushNumber(L, -1);
    return PushNumber(L, bEnd ? nEnd : nBegin);
}

int l_GetSpotBeginIndex(lua_State* L) { return SpotIndex(L, false); }
int l_GetSpotEndIndex(lua_State* L) { return SpotIndex(L, true); }

int AllSpotsIndex(lua_State* L, bool bEnd)
{
    GameObject* pObject = nullptr;
    int nState = 0;
    if (BadCall(GetArgs(L, pObject, nState)))
        return PushNumber(L, -1);
    int nBegin, nEnd;
    pObject->GetAllSpotsRange(nState, nBegin, nEnd);
    return PushNumber(L, bEnd ? nEnd : nBegin);
}

int l_GetAllSpotsBeginIndex(lua_State* L) { return AllSpotsIndex(L, false); }
int l_GetAllSpotsEndIndex(lua_State* L) { return AllSpotsIndex(L, true); }

int l_HasSpot(lua_State* L)
{
    GameObject* pObject = nullptr;
    int nState = 0, nType = 0;
    if (BadCall(ReadSpotTypeArgs(L, pObject, nState, nType)))
        return PushBool(L, false);
    if (nType == GetOriginSpotType())
        return PushBool(L, true);
    int nBegin, nEnd;
    return PushBool(L, pObject->HasSpot(nState, nType, nBegin, nEnd));
}

int RandomSpot(lua_State* L, bool bSync)
{
    GameObject* pObject = nullptr;
    int nState = 0, nType = 0;
    if (BadCall(ReadSpotTypeArgs(L, pObject, nState, nType)))
        return PushNumber(L, -1);
    return PushNumber(L, bSync ? pObject->GetRandomSpotSync(nState, nType) : pObject->GetRandomSpot(nState, nType));
}

int l_GetRandomSpot(lua_State* L) { return RandomSpot(L, false); }
int l_GetRandomSpotSync(lua_State* L) { return RandomSpot(L, true); }

int l_HasEntity(lua_State* L)
{
    GameObject* pObject;
    if (BadCall(GetArgs(L, pObject)))
        return PushBool(L, false);
    return PushBool(L, pObject->GetEntity() != nullptr);
}

int l_GetStateName(lua_State* L)
{
    GameObject* pObject;
    int nState;
    if (BadCall(GetArgs(L, pObject, nState)))
        return 0;
    const Entity* pEntity = pObject->GetEntity();
    if (!pEntity) {
        LuaReportError(L, "pEntity");
        return 0;
    }
    if (!pEntity->GetState(nState, false)) {
        lua_pushnil(L);
        return 1;
    }
    // The state's own name ("default" for the entity's default state), not
    // the global one.
    return PushString(L, pEntity->GetStateSubName(nState));
}

// (object, state), or the object alone with its current state.
LuaArgs ReadOptionalState(lua_State* L, GameObject*& pObject, int& nState)
{
    if (lua_gettop(L) == 2)
        return GetArgs(L, pObject, nState);
    const LuaArgs args = GetArgs(L, pObject);
    if (!args.error)
        nState = pObject->GetState();
    return args;
}

int l_GetStepVector(lua_State* L)
{
    GameObject* pObject;
    int nState;
    if (BadCall(ReadOptionalState(L, pObject, nState)))
        return PushNumber(L, 0);
    return PushPoint(L, pObject->GetStepVector(nState, pObject->GetAngleDeg()));
}

int l_GetStepVectorWithAngle(lua_State* L)
{
    GameObject* pObject;
    int nState = 0, nDegrees = 0;
    if (lua_gettop(L) == 3) {
        if (BadCall(GetArgs(L, pObject, nState, nDegrees)))
            return PushNumber(L, 0);
    } else {
        if (BadCall(GetArgs(L, pObject, nDegrees)))
            return PushNumber(L, 0);
        nState = pObject->GetState();
    }
    return PushPoint(L, pObject->GetStepVector(nState, nDegrees));
}

int l_GetStepLength(lua_State* L)
{
    GameObject* pObject;
    int nState;
    if (BadCall(ReadOptionalState(L, pObject, nState)))
        return PushNumber(L, 0);
    const Entity* pEntity = pObject->GetEntity();
    if (!pEntity)
        return PushNumber(L, 0);
    const Entity::State* pRecord = pEntity->GetState(nState, false);
    const int64_t nLength = pRecord ? pRecord->m_nStepLength : -1;
    // Truncated toward zero: a missing record gives -1 at scales of 100 to
    // 199 and 0 below.
    return PushNumber(L, static_cast<int32_t>(nLength * pObject->GetScale() / 100));
}

const luaL_Reg s_aObjectSpotsGame[] = {
    {"HasState", l_HasState},
    {"StepLength", l_StepLength},
    {"StepVector", l_StepVector},
    {"HasSpotEnt", l_HasSpotEnt},
    {"GetRandomSpotEnt", l_GetRandomSpotEnt},
    {"GetAllSpotsBeginIndexEnt", l_GetAllSpotsBeginIndexEnt},
    {"GetAllSpotsEndIndexEnt", l_GetAllSpotsEndIndexEnt},
    {"EntityIsAnimLooping", l_EntityIsAnimLooping},
    {"EntityGetAnimDuration", l_EntityGetAnimDuration},
    {"HasSurfaces", l_HasSurfaces},
    {"GetSurfacesConvexBoundsEnt", l_GetSurfacesConvexBoundsEnt},
    {"GetSurfacesRadiusEnt", l_GetSurfacesRadiusEnt},
    {nullptr, nullptr},
};

const luaL_Reg s_aObjectSpotsMethods[] = {
    {"GetStateName", l_GetStateName},
    {"GetSpotRange", l_GetSpotRange},
    {"GetSpotBeginIndex", l_GetSpotBeginIndex},
    {"GetSpotEndIndex", l_GetSpotEndIndex},
    {"GetAllSpotsBeginIndex", l_GetAllSpotsBeginIndex},
    {"GetAllSpotsEndIndex", l_GetAllSpotsEndIndex},
    {"HasSpot", l_HasSpot},
    {"GetRandomSpot", l_GetRandomSpot},
    {"GetRandomSpotSync", l_GetRandomSpotSync},
    {"HasEntity", l_HasEntity},
    {"GetStepVector", l_GetStepVector},
    {"GetStepVectorWithAngle", l_GetStepVectorWithAngle},
    {"GetStepLength", l_GetStepLength},
    {nullptr, nullptr},
};

} // namespace

extern const LuaObjectFunctions g_LuaObjectSpots;
const LuaObjectFunctions g_LuaObjectSpots = {s_aObjectSpotsGame, s_aObjectSpotsMethods};

} // namespace ZOK
