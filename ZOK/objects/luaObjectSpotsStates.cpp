// Spots, states and entities from scripts: where an object's spots are and
// how they are turned, its extents, its states (asked, set and frozen),
// and the functions of "game" ending in "Ent" that read an entity's spots
// by the entity's name.
//
// Spot -1 is the object itself where an object is asked, and no spot at all
// where an entity is asked by name. An entity asked for a spot it lacks logs
// "Invalid spot accessed for entity %s" once per entity name and answers
// the missing-spot value; an unknown entity name answers it silently.
#include <cstdint>
#include <vector>

#include "ZOK/lua/luaBase.h"
#include "ZOK/lua/luaPoint.h"
#include "ZOK/objects/geEntity.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/objects/geObjectClass.h"
#include "ZOK/objects/luaGameObject.h"
#include "ZUB/core/crDebug.h"

namespace ZOK {

namespace {

using ZUB::InternedStr;
using ZUB::kNoZ;
using ZUB::Point;

// Shared answer of the point getters when their arguments fail or, for the functions that take an
// entity name, when the entity or the spot is missing.
const Point kZeroPoint(0, 0, 0);

// ----- Spots of an object -------------------------------------------------

int l_GetSpotPos(lua_State* L)
{
    GameObject* pObject;
    int nSpot;
    // Neither variable has a value until GetArgs fills it, so this test must come before any use
    // of them. A failed call hands the script no value here, while most getters below answer a
    // default.
    if (BadCall(GetArgs(L, pObject, nSpot)))
        return 0;
    return PushPoint(L, pObject->GetSpotPos(nSpot));
}

// Differs from GetSpotPos in failure too: the script still gets a point, (0, 0, 0), and not an
// absent value.
int l_GetSpotVisualPos(lua_State* L)
{
    GameObject* pObject;
    int nSpot;
    if (BadCall(GetArgs(L, pObject, nSpot)))
        return PushPoint(L, kZeroPoint);
    Point p;
    pObject->GetSpotVisualPos(nSpot, p);
    return PushPoint(L, p);
}

// Common tail of the two rotation getters. The push order is the result order, angle first and
// axis second, and the returned 2 counts both.
int PushAngleAndAxis(lua_State* L, int32_t nDegrees, const Point& axis)
{
    lua_pushinteger(L, nDegrees);
    PushPoint(L, axis);
    return 2;
}

// Success gives two results, failure the single number 0, so after a failed call a script that
// takes both finds nil for the axis.
int l_GetSpotRotation(lua_State* L)
{
    GameObject* pObject;
    int nSpot;
    if (BadCall(GetArgs(L, pObject, nSpot)))
        return PushNumber(L, 0);
    int32_t nDegrees = 0;
    // Angle and axis hold defaults before the lookup, so whatever it leaves unwritten reaches the
    // script as 0 degrees around (0, 0, kNoZ).
    Point axis(0, 0, kNoZ);
    pObject->GetSpotRotation(nSpot, nDegrees, axis);
    return PushAngleAndAxis(L, nDegrees, axis);
}

int l_GetSpotVisualRotation(lua_State* L)
{
    GameObject* pObject;
    int nSpot;
    if (BadCall(GetArgs(L, pObject, nSpot)))
        return PushPoint(L, kZeroPoint);
    int32_t nDegrees = 0;
    Point axis(0, 0, kNoZ);
    pObject->GetSpotVisualRotation(nSpot, nDegrees, axis);
    return PushAngleAndAxis(L, nDegrees, axis);
}

// The argument count, object included, picks the form: three values are (object, spot type, point)
// with the object's current state, and every other count is read as (object, state, spot type,
// point). Failed arguments answer -1.
int l_GetNearestSpot(lua_State* L)
{
    GameObject* pObject;
    int nState = 0, nType = 0;
    Point* pPoint;
    if (lua_gettop(L) == 3) {
        if (BadCall(GetArgs(L, pObject, nType, pPoint)))
            return PushNumber(L, -1);
        // The current state can be asked only here, after the argument check has filled pObject.
        nState = pObject->GetState();
    } else if (BadCall(GetArgs(L, pObject, nState, nType, pPoint))) {
        return PushNumber(L, -1);
    }
    return PushNumber(L, pObject->GetNearestSpot(nState, nType, *pPoint));
}

// GetRandomSpotPos and its synchronous twin: (object, spot type) with the
// current state, or (object, state, spot type); no result without a spot.
int RandomSpotPos(lua_State* L, bool bSync)
{
    GameObject* pObject;
    int nState = 0, nType = 0;
    if (lua_gettop(L) == 2) {
        // Bad arguments answer the number -1, while a type without spots answers nothing, so a
        // script can tell the two apart.
        if (BadCall(GetArgs(L, pObject, nType)))
            return PushNumber(L, -1);
        nState = pObject->GetState();
    } else if (BadCall(GetArgs(L, pObject, nState, nType))) {
        return PushNumber(L, -1);
    }
    // The flag changes this lookup and nothing else; an edit elsewhere in the function reaches
    // both script functions.
    const int nSpot = bSync ? pObject->GetRandomSpotSync(nState, nType) : pObject->GetRandomSpot(nState, nType);
    // The -1 must not go on to GetSpotPos: there it stands for the object itself, and the script
    // would take the object's position for that of a spot it had found.
    if (nSpot == -1)
        return 0;
    return PushPoint(L, pObject->GetSpotPos(nSpot));
}

int l_GetRandomSpotPos(lua_State* L) { return RandomSpotPos(L, false); }
int l_GetRandomSpotPosSync(lua_State* L) { return RandomSpotPos(L, true); }

// Has three outcomes: an empty string for bad arguments, a report and no value for an object
// without an entity, and otherwise the name the entity gives for the index.
int l_GetSpotName(lua_State* L)
{
    GameObject* pObject;
    int nSpot;
    if (BadCall(GetArgs(L, pObject, nSpot)))
        return PushString(L, "");
    const Entity* pEntity = pObject->GetEntity();
    if (!pEntity) {
        LuaReportError(L, "pEntity");
        return 0;
    }
    return PushString(L, pEntity->GetSpotName(nSpot).c_str());
}

// The reach is taken from the entity of a class record, not from the entity the object has now, so
// it does not follow entity changes of a single object.
int l_GetMaxRadius(lua_State* L)
{
    GameObject* pObject;
    if (BadCall(GetArgs(L, pObject)))
        return PushNumber(L, 0);
    const ObjectClass* pClass = pObject->GetClass();
    if (pClass && (pClass->m_nClassFlags & cfShapeshifter)) {
        // A shapeshifter shows the class its script names; a name without a
        // class record has no reach.
        const char* szClass = pObject->GetLuaMemberString("current_class");
        // The assignment happens even when it yields null, so a shapeshifter without a usable
        // class name ends at 0 and never falls back to the reach of its own class.
        pClass = szClass ? FindClass(InternedStr(szClass)) : nullptr;
    }
    // The condition covers both a missing class and a class without an entity; either one answers
    // 0.
    return PushNumber(L, pClass && pClass->m_pEntity ? pClass->m_pEntity->GetMaxReach() : 0);
}

int l_GetBBox(lua_State* L)
{
    GameObject* pObject;
    if (BadCall(GetArgs(L, pObject)))
        return 0;
    Point min, max;
    pObject->GetBBox(min, max);
    return PushBox(L, ZUB::Box(min, max));
}

// ----- States -------------------------------------------------------------

// The object's entity, or null after the report "pEntity".
const Entity* EntityOrReport(lua_State* L, const GameObject* pObject)
{
    const Entity* pEntity = pObject->GetEntity();
    if (!pEntity)
        LuaReportError(L, "pEntity");
    return pEntity;
}

// Without an entity this returns nothing, where GetNumStates answers 0 and HasState false after
// the same report.
int l_EnumValidStates(lua_State* L)
{
    GameObject* pObject;
    if (BadCall(GetArgs(L, pObject)))
        return 0;
    const Entity* pEntity = EntityOrReport(L, pObject);
    if (!pEntity)
        return 0;
    std::vector<int> states;
    pEntity->GetValidStates(states);
    return PushIntVector(L, states);
}

// Asks the entity for its total, which is a separate call from the list behind EnumValidStates; do
// not take one for the length of the other.
int l_GetNumStates(lua_State* L)
{
    GameObject* pObject;
    if (BadCall(GetArgs(L, pObject)))
        return PushNumber(L, 0);
    const Entity* pEntity = EntityOrReport(L, pObject);
    return PushNumber(L, pEntity ? pEntity->GetTotalStateCount() : 0);
}

int l_ObjectHasState(lua_State* L)
{
    GameObject* pObject;
    int nState;
    if (BadCall(GetArgs(L, pObject, nState)))
        return PushNumber(L, 0);
    const Entity* pEntity = EntityOrReport(L, pObject);
    // The order of the tests matters: a null entity stops first, then a negative state, so
    // IsValidState gets neither. State -1 is therefore false without asking the entity.
    return PushBool(L, pEntity && nState >= 0 && pEntity->IsValidState(nState));
}

int l_GetState(lua_State* L)
{
    GameObject* pObject;
    if (BadCall(GetArgs(L, pObject)))
        return PushNumber(L, -1);
    return PushNumber(L, pObject->GetState());
}

int l_SetState(lua_State* L)
{
    GameObject* pObject;
    // Values for the arguments a script may leave out; a shorter call reads fewer of them and the
    // rest stay as set here.
    int nState = 0, nFlags = 0, nSpeed = 100;
    const char* szSound = nullptr; // the state's own sound
    // Starts without an error just to have a value: the four numbered cases overwrite it, and the
    // default case leaves before it is read.
    LuaArgs args{nullptr, L};
    // The count includes the object. object:SetState(5, 1) arrives as three values and takes case
    // 3: state 5, flags 1, speed 100 and a null sound.
    switch (lua_gettop(L)) {
    case 2:
        args = GetArgs(L, pObject, nState);
        break;
    case 3:
        args = GetArgs(L, pObject, nState, nFlags);
        break;
    case 4:
        args = GetArgs(L, pObject, nState, nFlags, nSpeed);
        break;
    case 5:
        args = GetArgs(L, pObject, nState, nFlags, nSpeed, szSound);
        break;
    default:
        // A wrong count is only logged, and only while this debug category is enabled; the state
        // stays as it was in either case.
        if (ZUB::g_dcDebug.m_bEnabled)
            ZUB::LogInfo(ZUB::g_dcDebug, "object:SetState - wrong number of parameters, must be object:SetState( "
                                         "state [, flags=0 [, speed=100 [, sound = '' ]]] )!");
        return 0;
    }
    if (BadCall(args))
        return 0;
    // The cast keeps the bit pattern, so flags of -1 from a script become 0xFFFFFFFF.
    pObject->SetState(nState, static_cast<uint32_t>(nFlags), nSpeed, szSound);
    return 0;
}

// Holds an object on one frame: it enters the state, pauses the animation and stores the given
// time as the animation's start. The pause flag is set and not cleared again here, so it outlasts
// the call.
int l_SetStaticFrame(lua_State* L)
{
    GameObject* pObject;
    int nState = 0, nTime = 0;
    if (BadCall(GetArgs(L, pObject, nState, nTime)))
        return 0;
    // Flags 0, speed 100 and a null sound are the values a two-argument SetState call uses as
    // well.
    pObject->SetState(nState, 0, 100, nullptr);
    pObject->SetFlags(gofPauseAnim);
    // Time 0 needs no extension of its own: the shared default starts at 0.
    pObject->SetBaseAnimStartTime(nTime);
    return 0;
}

// ----- Entities by name ---------------------------------------------------

// Reads (entity name, spot index); the entity, or null when it is unknown.
LuaArgs ReadEntitySpot(lua_State* L, const Entity*& pEntity, int& nSpot)
{
    InternedStr name;
    const LuaArgs args = GetArgs(L, name, nSpot);
    // An unknown name is no argument error: the result then passes BadCall and only pEntity is
    // null. After a real error nSpot may be unset, so callers test the returned value before they
    // use it.
    pEntity = args.error ? nullptr : FindEntity(name);
    return args;
}

// The spot of a known entity; a missing one other than -1 is reported once
// per entity (by the entity's lookup).
const Entity::Spot* SpotOf(const Entity* pEntity, int nSpot)
{
    // Folds an unknown entity and a missing spot into one null, so the callers need a single test
    // for both.
    return pEntity ? pEntity->GetSpot(nSpot) : nullptr;
}

int l_GetSpotNameEnt(lua_State* L)
{
    const Entity* pEntity;
    int nSpot;
    if (BadCall(ReadEntitySpot(L, pEntity, nSpot)))
        return PushString(L, "");
    const Entity::Spot* pSpot = SpotOf(pEntity, nSpot);
    return PushString(L, pSpot ? pSpot->m_Name.c_str() : "");
}

// The answer for a missing spot, (0, 0, 0), can also be the position of a real one, so a script
// cannot tell them apart by the value.
int l_GetSpotPosEnt(lua_State* L)
{
    const Entity* pEntity;
    int nSpot;
    if (BadCall(ReadEntitySpot(L, pEntity, nSpot)))
        return PushPoint(L, kZeroPoint);
    const Entity::Spot* pSpot = SpotOf(pEntity, nSpot);
    return PushPoint(L, pSpot ? pSpot->m_Pos : kZeroPoint);
}

int l_GetSpotAngleEnt(lua_State* L)
{
    const Entity* pEntity;
    int nSpot;
    if (BadCall(ReadEntitySpot(L, pEntity, nSpot)))
        return PushPoint(L, kZeroPoint);
    const Entity::Spot* pSpot = SpotOf(pEntity, nSpot);
    return PushNumber(L, pSpot ? pSpot->m_nAngle : 0);
}

int l_GetSpotAnglePreciseEnt(lua_State* L)
{
    const Entity* pEntity;
    int nSpot;
    if (BadCall(ReadEntitySpot(L, pEntity, nSpot)))
        return PushPoint(L, kZeroPoint);
    const Entity::Spot* pSpot = SpotOf(pEntity, nSpot);
    // Takes m_nRotation where GetSpotAngleEnt takes m_nAngle; the lookup is otherwise the same.
    return PushNumber(L, pSpot ? pSpot->m_nRotation : 0);
}

int l_GetSpotScaleEnt(lua_State* L)
{
    const Entity* pEntity;
    int nSpot;
    if (BadCall(ReadEntitySpot(L, pEntity, nSpot)))
        return PushNumber(L, 0);
    const Entity::Spot* pSpot = SpotOf(pEntity, nSpot);
    // A missing spot or unknown entity answers 100, while bad arguments answer 0.
    return PushNumber(L, pSpot ? pSpot->m_nScale : 100);
}

// Goes past SpotOf straight to the entity, so an unknown name has to be caught here; it gives no
// value at all, and bad arguments give -1.
int l_GetSpotsTypeByEnt(lua_State* L)
{
    const Entity* pEntity;
    int nSpot;
    if (BadCall(ReadEntitySpot(L, pEntity, nSpot)))
        return PushNumber(L, -1);
    if (!pEntity)
        return 0;
    return PushNumber(L, pEntity->GetSpotTypeOf(nSpot));
}

int l_EntityIsErrorState(lua_State* L)
{
    InternedStr name;
    int nState;
    if (BadCall(GetArgs(L, name, nState)))
        return PushNumber(L, -1);
    const Entity* pEntity = FindEntity(name);
    // True is kept for a valid state whose render data is an error state. An unknown entity, an
    // invalid state or absent render data is false, and the state is validated before its data is
    // fetched.
    if (!pEntity || !pEntity->IsValidState(nState))
        return PushBool(L, false);
    const Entity::StateRenderData* pData = pEntity->GetStateRenderData(nState, false);
    return PushBool(L, pData && pData->IsErrorState());
}

// Functions of the "game" table. The null pair ends the list, so new entries go above it.
const luaL_Reg s_aObjectSpotsStatesGame[] = {
    {"GetSpotNameEnt", l_GetSpotNameEnt},
    {"GetSpotPosEnt", l_GetSpotPosEnt},
    {"GetSpotAngleEnt", l_GetSpotAngleEnt},
    {"GetSpotAnglePreciseEnt", l_GetSpotAnglePreciseEnt},
    {"GetSpotScaleEnt", l_GetSpotScaleEnt},
    {"GetSpotsTypeByEnt", l_GetSpotsTypeByEnt},
    {"EntityIsErrorState", l_EntityIsErrorState},
    {nullptr, nullptr},
};

// Script names of the object methods. HasState is the one entry bound to a function of a different
// name, l_ObjectHasState.
const luaL_Reg s_aObjectSpotsStatesMethods[] = {
    {"GetState", l_GetState},
    {"SetState", l_SetState},
    {"SetStaticFrame", l_SetStaticFrame},
    {"HasState", l_ObjectHasState},
    {"GetNumStates", l_GetNumStates},
    {"EnumValidStates", l_EnumValidStates},
    {"GetSpotPos", l_GetSpotPos},
    {"GetSpotVisualPos", l_GetSpotVisualPos},
    {"GetSpotRotation", l_GetSpotRotation},
    {"GetSpotVisualRotation", l_GetSpotVisualRotation},
    {"GetNearestSpot", l_GetNearestSpot},
    {"GetRandomSpotPos", l_GetRandomSpotPos},
    {"GetRandomSpotPosSync", l_GetRandomSpotPosSync},
    {"GetSpotName", l_GetSpotName},
    {"GetMaxRadius", l_GetMaxRadius},
    {"GetBBox", l_GetBBox},
    {nullptr, nullptr},
};

} // namespace

// A const object at namespace scope is local to its source file in C++; this prior extern
// declaration gives it external linkage so that other sources can refer to it.
extern const LuaObjectFunctions g_LuaObjectSpotsStates;
// The order of the two lists counts: functions of "game" first, object methods second.
const LuaObjectFunctions g_LuaObjectSpotsStates = {s_aObjectSpotsStatesGame, s_aObjectSpotsStatesMethods};

} // namespace ZOK
