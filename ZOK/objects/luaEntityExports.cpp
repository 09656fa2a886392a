/*
 * Gives scripts their functions for entities and their states, object classes, diplomacy between
 * players, and the session's time factors, all registered into the table "game". A typical call
 * reads its arguments into locals, reports a failure and answers a fixed fallback, and otherwise
 * looks up the entity, realm or session and pushes the result. Reporting does not leave the
 * function, so each caller of a guard has to test its answer and return by itself. The session
 * pointer is read afresh in each call that needs it, so registration does not depend on a loaded
 * game.
 */
#include "ZOK/objects/luaEntityExports.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ZOK/lua/luaBase.h"
#include "ZOK/lua/luaPoint.h"
#include "ZOK/objects/geDiplomacy.h"
#include "ZOK/objects/geEntity.h"
#include "ZOK/objects/geObjectClass.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geSession.h"

namespace ZOK {

namespace {

// Reports a bad call when the reader failed; true when it did.
bool Failed(const LuaArgs& args)
{
    if (!args.error)
        return false;
    LuaReportError(args.L, args.error);
    return true;
}

// Checks a count of 1 or 2 arguments; reports and returns false otherwise.
bool OneOrTwoArgs(lua_State* L)
{
    const int nArgs = lua_gettop(L);
    if (nArgs == 1 || nArgs == 2)
        return true;
    std::string message;
    ZUB::FormatString(message, "Invalid number of arguments - 1 or 2 expected, got %d", nArgs);
    LuaReportError(L, message.c_str());
    return false;
}

int PushNames(lua_State* L, const std::vector<ZUB::InternedStr>& names)
{
    // Holds borrowed text pointers, so the names have to stay alive until the push is done.
    std::vector<const char*> texts;
    texts.reserve(names.size());
    for (const ZUB::InternedStr& name : names)
        texts.push_back(name.c_str());
    return PushCStringVector(L, texts);
}

// The current realm's diplomacy, or a reported bad call.
IDiplomacy* DiplomacyOrReport(lua_State* L)
{
    // A missing session and a session without a realm are treated alike and give the same message.
    Realm* pRealm = g_pGameSession ? g_pGameSession->GetRealm() : nullptr;
    if (!pRealm) {
        LuaReportError(L, "no realm is loaded");
        return nullptr;
    }
    return pRealm->GetDiplomacy();
}

bool ValidPlayers(lua_State* L, IDiplomacy* pDiplomacy, std::initializer_list<int> players)
{
    // Stops at the first number out of range, so one call reports at most one player. With a
    // maximum of 8 players, 0 to 7 pass and 8 is reported.
    for (int nPlayer : players)
        if (nPlayer < 0 || nPlayer >= pDiplomacy->GetMaxPlayers()) {
            std::string message;
            ZUB::FormatString(message, "player %d outside 0..%d", nPlayer, pDiplomacy->GetMaxPlayers() - 1);
            LuaReportError(L, message.c_str());
            return false;
        }
    return true;
}

GameSession* SessionOrReport(lua_State* L)
{
    if (!g_pGameSession)
        LuaReportError(L, "no game session");
    return g_pGameSession;
}

// The entity of a class record; null for a class without record or entity.
Entity* ClassEntity(const char* szClass) { return GetClassEntity(ZUB::InternedStr(szClass)); }

// Expands a class text into a list of names. An optional second argument is a function called with
// each name, and only names it answers with true are kept. Bad arguments answer an empty string,
// not an empty table.
int LuaGetClassList(lua_State* L)
{
    if (!OneOrTwoArgs(L))
        return PushString(L, "");
    const char* szText = nullptr;
    const bool bFilter = lua_gettop(L) == 2;
    LuaArgs args{GetArg(L, 1, szText), L};
    // The function argument is checked by hand, and only if the text was read well, so the first
    // bad argument is the one reported.
    if (!args.error && bFilter && !lua_isfunction(L, 2))
        args.error = ArgTypeError(L, 2, "function");
    if (Failed(args))
        return PushString(L, "");
    const ClassList classes = ExpandClassList(ParseClassSet(szText));
    if (!bFilter)
        return PushNames(L, classes);
    ClassList kept;
    for (const ZUB::InternedStr& name : classes) {
        // The call uses up the function and its argument, so a copy of the function is pushed for
        // each name and the original stays at index 2.
        lua_pushvalue(L, 2);
        lua_pushstring(L, name.c_str());
        // A protected call keeps an error in the script's filter from unwinding past the C++
        // objects here. It leaves one value on success and on failure alike, which is popped on
        // both paths.
        if (lua_pcall(L, 1, 1, 0) != 0) {
            const char* szError = lua_tostring(L, -1);
            // The message is copied before the pop, since Lua may free its string once it is off
            // the stack.
            const std::string message = std::string(szError ? szError : "") + " while executing filter function";
            lua_pop(L, 1);
            LuaReportError(L, message.c_str());
            // The first error ends the filtering, but the names kept so far are still returned.
            break;
        }
        // Only the boolean true keeps a name; other values Lua treats as true, such as 1, do not.
        if (lua_type(L, -1) == LUA_TBOOLEAN && lua_toboolean(L, -1))
            kept.push_back(name);
        lua_pop(L, 1);
    }
    // Sorts by the text, byte by byte, so capitals come before small letters. The unfiltered list
    // above is returned in the order of the expansion.
    std::sort(kept.begin(), kept.end(),
              [](const ZUB::InternedStr& a, const ZUB::InternedStr& b) { return std::strcmp(a.c_str(), b.c_str()) < 0; });
    return PushNames(L, kept);
}

int LuaIsValidEntity(lua_State* L)
{
    const char* szName = nullptr;
    if (Failed(GetArgs(L, szName)))
        return 0;
    return PushBool(L, FindEntity(szName) != nullptr);
}

// An unknown entity gives an empty table, while a bad argument gives no result at all.
int LuaGetEntityStates(lua_State* L)
{
    const char* szName = nullptr;
    if (Failed(GetArgs(L, szName)))
        return 0;
    std::vector<const char*> names;
    // Starting from -1 yields the first state, and a negative answer ends the walk.
    if (const Entity* pEntity = FindEntity(szName))
        for (int nState = pEntity->GetNextState(-1); nState >= 0; nState = pEntity->GetNextState(nState))
            names.push_back(pEntity->GetStateSubName(nState));
    return PushCStringVector(L, names);
}

// Always returns a box. Bad arguments and unknown entities leave both corners at (0, 0, 0), so
// scripts cannot tell these cases from an empty box.
int LuaGetEntityBoundingBox(lua_State* L)
{
    const char* szName = nullptr;
    // The idle state is used when the script names no state.
    int nState = GetIdleState();
    ZUB::Point min(0, 0, 0), max(0, 0, 0);
    if (OneOrTwoArgs(L)) {
        LuaArgs args{GetArg(L, 1, szName), L};
        if (!args.error && lua_gettop(L) == 2)
            args.error = GetArg(L, 2, nState);
        if (!Failed(args))
            if (const Entity* pEntity = FindEntity(szName))
                pEntity->GetStateBoundingBox(nState, min, max);
    }
    return PushBox(L, ZUB::Box(min, max));
}

int LuaGetStateMoments(lua_State* L)
{
    const char* szName = nullptr;
    int nState = 0;
    if (Failed(GetArgs(L, szName, nState)))
        return 0;
    int nCount = 0;
    const Entity* pEntity = FindEntity(szName);
    // For an unknown entity nCount stays 0, so the loop never touches the null pointer and the
    // script gets an empty table.
    const Entity::Moment* pMoments = pEntity ? pEntity->GetMoments(nState, nCount) : nullptr;
    lua_createtable(L, nCount, 0);
    for (int i = 0; i < nCount; ++i) {
        lua_createtable(L, 0, 2);
        lua_pushstring(L, pMoments[i].m_Type.c_str());
        lua_setfield(L, -2, "type");
        lua_pushinteger(L, pMoments[i].m_nTime);
        lua_setfield(L, -2, "time");
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}

int LuaGetStateName(lua_State* L)
{
    int nState = 0;
    if (Failed(GetArgs(L, nState)))
        return 0;
    return PushString(L, GetStateName(nState));
}

// Builds the "es" form of a state name with a capital first letter: "idle" becomes "esIdle". An
// empty name gives just "es".
int LuaGetStateNameFormat(lua_State* L)
{
    int nState = 0;
    if (Failed(GetArgs(L, nState)))
        return 0;
    std::string name = GetStateName(nState);
    // Only the letters a to z are raised, independent of the locale; a name starting with another
    // character stays as it is.
    if (!name.empty() && name[0] >= 'a' && name[0] <= 'z')
        name[0] = static_cast<char>(name[0] - 'a' + 'A');
    return PushString(L, ("es" + name).c_str());
}

int LuaGetStateIdx(lua_State* L)
{
    const char* szName = nullptr;
    // A bad argument answers -1 rather than nothing, so the script still receives a number.
    if (Failed(GetArgs(L, szName)))
        return PushNumber(L, -1);
    return PushNumber(L, GetStateIndex(szName));
}

// Takes a class name, unlike the state queries above that take an entity name. A class without an
// entity gives 0.
int LuaGetStateAnimDuration(lua_State* L)
{
    const char* szClass = nullptr;
    int nState = 0;
    if (Failed(GetArgs(L, szClass, nState)))
        return 0;
    const Entity* pEntity = ClassEntity(szClass);
    return PushNumber(L, pEntity ? pEntity->GetStateAnimDuration(nState) : 0);
}

int LuaGetStateAnimSpeedModifier(lua_State* L)
{
    const char* szClass = nullptr;
    int nState = 0;
    if (Failed(GetArgs(L, szClass, nState)))
        return 0;
    const Entity* pEntity = ClassEntity(szClass);
    // The modifier is a percentage, so 100 is the neutral answer for a class without an entity.
    return PushNumber(L, pEntity ? pEntity->GetStateAnimSpeedModifier(nState) : 100);
}

int LuaSetStateAnimSpeedModifier(lua_State* L)
{
    const char* szClass = nullptr;
    int nState = 0, nPercent = 0;
    if (Failed(GetArgs(L, szClass, nState, nPercent)))
        return 0;
    // Values below 1 are refused before the entity is looked up, so a rejected call changes
    // nothing.
    if (nPercent < 1) {
        LuaReportError(L, "the speed modifier must be at least 1");
        return 0;
    }
    // The value is stored on the entity and not per class, so classes that share the entity share
    // the change. A class without an entity is passed over silently.
    if (Entity* pEntity = ClassEntity(szClass))
        pEntity->SetStateAnimSpeedModifier(nState, nPercent);
    return 0;
}

int LuaGetSpotNameByType(lua_State* L)
{
    int nSpotType = 0;
    if (Failed(GetArgs(L, nSpotType)))
        return 0;
    // Puts "sp" before the type's name, so "Attackspot" becomes "spAttackspot".
    return PushString(L, (std::string("sp") + GetSpotTypeName(nSpotType).c_str()).c_str());
}

int LuaReloadEntityStateMoments(lua_State* L)
{
    const char* szEntity = nullptr;
    const char* szState = nullptr;
    if (Failed(GetArgs(L, szEntity, szState)))
        return 0;
    return PushBool(L, ReloadEntityStateMoments(ZUB::InternedStr(szEntity), ZUB::InternedStr(szState)));
}

// Sets the same relation in both directions, where LuaSetRelation sets one. Its callers pass 0 for
// neutral and 1 for enemy.
int LuaMakeRelation(lua_State* L, int nValue)
{
    int a = 0, b = 0;
    if (Failed(GetArgs(L, a, b)))
        return 0;
    IDiplomacy* pDiplomacy = DiplomacyOrReport(L);
    // Both players are checked before either write, so a bad number cannot leave the relation set
    // on one side only.
    if (pDiplomacy && ValidPlayers(L, pDiplomacy, {a, b})) {
        pDiplomacy->SetRelation(b, a, nValue);
        pDiplomacy->SetRelation(a, b, nValue);
    }
    return 0;
}

int LuaMakeNeutrals(lua_State* L) { return LuaMakeRelation(L, 0); }

int LuaMakeEnemies(lua_State* L) { return LuaMakeRelation(L, 1); }

// Failures answer 0, which is also the value for neutral, so only the report tells them apart.
int LuaGetRelation(lua_State* L)
{
    int a = 0, b = 0;
    if (Failed(GetArgs(L, a, b)))
        return PushNumber(L, 0);
    IDiplomacy* pDiplomacy = DiplomacyOrReport(L);
    if (!pDiplomacy || !ValidPlayers(L, pDiplomacy, {a, b}))
        return PushNumber(L, 0);
    return PushNumber(L, pDiplomacy->GetRelation(a, b));
}

int LuaSetRelation(lua_State* L)
{
    int a = 0, b = 0, nValue = 0;
    if (Failed(GetArgs(L, a, b, nValue)))
        return 0;
    IDiplomacy* pDiplomacy = DiplomacyOrReport(L);
    // Only the relation from a to b changes; the one from b to a keeps its value.
    if (pDiplomacy && ValidPlayers(L, pDiplomacy, {a, b}))
        pDiplomacy->SetRelation(a, b, nValue);
    return 0;
}

int LuaPlayerMask(lua_State* L)
{
    int nPlayer = 0;
    if (Failed(GetArgs(L, nPlayer)))
        return PushNumber(L, 0);
    IDiplomacy* pDiplomacy = DiplomacyOrReport(L);
    return PushNumber(L, pDiplomacy ? static_cast<int>(pDiplomacy->PlayerMask(nPlayer)) : 0);
}

// Returns the value from the diplomacy object as a number; a bad argument, a missing realm or a
// player out of range gives 0.
int LuaGetEnemies(lua_State* L)
{
    int nPlayer = 0;
    if (Failed(GetArgs(L, nPlayer)))
        return PushNumber(L, 0);
    IDiplomacy* pDiplomacy = DiplomacyOrReport(L);
    if (!pDiplomacy || !ValidPlayers(L, pDiplomacy, {nPlayer}))
        return PushNumber(L, 0);
    return PushNumber(L, static_cast<int>(pDiplomacy->GetEnemies(nPlayer)));
}

int LuaSetTimeFactor(lua_State* L)
{
    int nFactor = 0;
    if (Failed(GetArgs(L, nFactor)))
        return 0;
    // Without a session the call is reported and the factor is dropped, not kept for a later
    // session.
    if (GameSession* pSession = SessionOrReport(L))
        pSession->SetTimeFactor(nFactor);
    return 0;
}

int LuaSetAnimTimeFactor(lua_State* L)
{
    int nFactor = 0;
    if (Failed(GetArgs(L, nFactor)))
        return 0;
    if (GameSession* pSession = SessionOrReport(L))
        pSession->SetAnimTimeFactor(nFactor);
    return 0;
}

int LuaReloadStaticClasses(lua_State*)
{
    ReloadClassTable();
    return 0;
}

const luaL_Reg s_aEntityGame[] = {
    {"GetClassList", LuaGetClassList},
    {"IsValidEntity", LuaIsValidEntity},
    {"GetEntityStates", LuaGetEntityStates},
    {"GetEntityBoundingBox", LuaGetEntityBoundingBox},
    {"GetStateMoments", LuaGetStateMoments},
    {"GetStateName", LuaGetStateName},
    {"GetStateNameFormat", LuaGetStateNameFormat},
    {"GetStateIdx", LuaGetStateIdx},
    {"GetStateAnimDuration", LuaGetStateAnimDuration},
    {"GetStateAnimSpeedModifier", LuaGetStateAnimSpeedModifier},
    {"SetStateAnimSpeedModifier", LuaSetStateAnimSpeedModifier},
    {"GetSpotNameByType", LuaGetSpotNameByType},
    {"GetEnemies", LuaGetEnemies},
    {"PlayerMask", LuaPlayerMask},
    {"SetRelation", LuaSetRelation},
    {"GetRelation", LuaGetRelation},
    {"MakeEnemies", LuaMakeEnemies},
    {"MakeNeutrals", LuaMakeNeutrals},
    {"SetTimeFactor", LuaSetTimeFactor},
    {"SetAnimTimeFactor", LuaSetAnimTimeFactor},
    {"ReloadStaticClasses", LuaReloadStaticClasses},
    {"ReloadEntityStateMoments", LuaReloadEntityStateMoments},
    {nullptr, nullptr},
};

} // namespace

// Has to run on a Lua state before its scripts call these functions. The table's null entry marks
// where registration stops.
void RegisterEntityGameLua(lua_State* L) { RegisterLuaFunctions(L, "game", s_aEntityGame); }

} // namespace ZOK
