// Twins, object arguments and results, the object's script members, the
// registration of the object interface with its constants, and IsValid
// (design in luaGameObject.h).
#include "ZOK/objects/luaGameObject.h"

#include <cstdio>
#include <cstring>

#include "ZOK/lua/luaPoint.h"
#include "ZOK/lua/luaWatchdog.h"
#include "ZOK/objects/geEntityFile.h"
#include "ZOK/objects/geObjList.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/objects/geObjectClass.h"
#include "ZUB/core/crDebug.h"

namespace ZOK {

namespace {

// Pushes the raw global table "game"'s raw field szName (nil when "game" is
// no table).
void PushGameField(lua_State* L, const char* szName)
{
    lua_pushstring(L, "game");
    lua_rawget(L, LUA_GLOBALSINDEX);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_pushnil(L);
        return;
    }
    lua_pushstring(L, szName);
    lua_rawget(L, -2);
    lua_remove(L, -2);
}

// The error value on top as text (a string or a number; otherwise its type).
const char* ErrorText(lua_State* L)
{
    const char* sz = lua_isstring(L, -1) ? lua_tostring(L, -1) : nullptr;
    return sz ? sz : luaL_typename(L, -1);
}

// lua_pcall under the script watchdog, szCallback naming the function.
// The watch covers the protected call alone: its error must never be raised
// where nothing would catch it.
int WatchedPCall(lua_State* L, int nArgs, int nResults, const char* szCallback)
{
    ScriptCallWatch watch(L, szCallback);
    return lua_pcall(L, nArgs, nResults, 0);
}

// Calls the function under its nArgs arguments protected and watched
// (szCallback names it), without results; a failure is logged with szFormat
// and popped.
void CallLogged(lua_State* L, int nArgs, const char* szCallback, const char* szFormat)
{
    if (WatchedPCall(L, nArgs, 0, szCallback) != 0) {
        ZUB_LOG_ERROR(ZUB::g_dcDebug, szFormat, ErrorText(L));
        lua_pop(L, 1);
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Twins

int PushLuaObjectRef(lua_State* L, const GameObject* pObject)
{
    const int nTop = lua_gettop(L);
    PushGameField(L, "g_LuaObjRefs");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_pushnil(L);
        return nTop;
    }
    lua_pushlightuserdata(L, const_cast<GameObject*>(pObject));
    lua_rawget(L, -2);
    lua_remove(L, -2);
    return nTop;
}

void CallPlaceObject(lua_State* L, GameObject* pObject, bool bKeepResult, bool bLate)
{
    PushGameField(L, "PlaceObject");
    lua_pushstring(L, pObject->GetClassName().c_str());
    lua_pushnil(L);
    lua_pushlightuserdata(L, pObject);
    lua_pushboolean(L, bLate);
    if (WatchedPCall(L, 4, 1, "game.PlaceObject") != 0) {
        ZUB_LOG_ERROR(ZUB::g_dcDebug, "Error creating game object - couldn't call 'PlaceObject' Lua function: %s",
                      ErrorText(L));
        lua_pop(L, 1);
        if (bKeepResult)
            lua_pushnil(L);
        return;
    }
    if (!bKeepResult)
        lua_pop(L, 1);
}

int PushLuaObject(lua_State* L, GameObject* pObject)
{
    const int nTop = lua_gettop(L);
    if (!pObject) {
        lua_pushnil(L);
        return nTop;
    }
    PushLuaObjectRef(L, pObject);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        CallPlaceObject(L, pObject, true, true);
    }
    return nTop;
}

int ReturnLuaObject(lua_State* L, GameObject* pObject)
{
    PushLuaObject(L, pObject);
    return 1;
}

void PushObjList(lua_State* L, const std::vector<GameObject*>& objects)
{
    PushGameField(L, "objlist");
    if (lua_istable(L, -1)) {
        lua_pushstring(L, "new");
        lua_rawget(L, -2);
        lua_insert(L, -2);
    } else {
        lua_pushnil(L);
    }
    // objlist.new(objlist)
    if (WatchedPCall(L, 1, 1, "game.objlist.new") != 0) {
        ZUB_LOG_ERROR(ZUB::g_dcDebug, "Error creating objlist - couldn't call 'objlist:new' Lua function: %s",
                      ErrorText(L));
        lua_pop(L, 1);
        lua_pushnil(L);
        return;
    }
    if (!lua_istable(L, -1))
        return;
    for (size_t i = 0; i < objects.size(); ++i) {
        lua_pushinteger(L, static_cast<lua_Integer>(i + 1));
        PushLuaObject(L, objects[i]);
        lua_settable(L, -3);
    }
}

int ReturnObjList(lua_State* L, const std::vector<GameObject*>& objects)
{
    PushObjList(L, objects);
    return 1;
}

void DestroyLuaObject(GameObject* pObject)
{
    lua_State* L = g_L;
    if (!L)
        return;
    const int nTop = PushLuaObjectRef(L, pObject);
    if (!lua_isnil(L, -1)) {
        const int nTwin = lua_gettop(L);
        PushGameField(L, "DoneObject");
        lua_pushvalue(L, nTwin);
        lua_pushboolean(L, 1);
        CallLogged(L, 2, "game.DoneObject", "Error destructing game object - couldn't call 'DoneObject' Lua function: %s");
        if (lua_istable(L, nTwin)) {
            lua_pushstring(L, "__cobject");
            lua_pushboolean(L, 0);
            lua_rawset(L, nTwin);
        }
        PushGameField(L, "g_LuaObjRefs");
        if (lua_istable(L, -1)) {
            lua_pushlightuserdata(L, pObject);
            lua_pushnil(L);
            lua_rawset(L, -3);
        }
    }
    lua_settop(L, nTop);
}

void CopyLuaObject(GameObject* pDest, GameObject* pSource)
{
    lua_State* L = g_L;
    if (!L)
        return;
    const int nTop = lua_gettop(L);
    PushGameField(L, "CopyObj");
    PushLuaObject(L, pDest);
    PushLuaObject(L, pSource);
    CallLogged(L, 2, "game.CopyObj", "Error while copying objects - couldn't call 'CopyObj()' Lua function: %s");
    lua_settop(L, nTop);
}

// ---------------------------------------------------------------------------
// Object arguments

bool IsLiveObject(const void* p) { return GameObject::IsLiveRecord(p); }

GameObject* ObjectOfTable(lua_State* L, int nIndex)
{
    if (!lua_istable(L, nIndex))
        return nullptr;
    lua_pushstring(L, "__cobject");
    lua_rawget(L, nIndex < 0 && nIndex > LUA_REGISTRYINDEX ? nIndex - 1 : nIndex);
    // A light userdata's address or a full userdata's payload; either must
    // name a live record (a payload never does, being script memory).
    void* p = lua_touserdata(L, -1);
    lua_pop(L, 1);
    return GameObject::IsLiveRecord(p) ? static_cast<GameObject*>(p) : nullptr;
}

const char* GetArg(lua_State* L, int nIndex, GameObject*& out)
{
    out = ObjectOfTable(L, nIndex);
    return out ? nullptr : ArgTypeError(L, nIndex, "luaGameObject");
}

// ---------------------------------------------------------------------------
// Script members of an object's twin

namespace {

// twin[name] with the twin at 1 and the name's text at 2 (a light userdata),
// the member as the one result; run protected, as __index may be a script.
int ReadMember(lua_State* L)
{
    lua_getfield(L, 1, static_cast<const char*>(lua_touserdata(L, 2)));
    return 1;
}

// twin[name] = value with the twin at 1, the name's text at 2 (a light
// userdata) and the value at 3; run protected, as __newindex may be a script.
int WriteMember(lua_State* L)
{
    lua_settop(L, 3);
    lua_setfield(L, 1, static_cast<const char*>(lua_touserdata(L, 2)));
    return 0;
}

// Pushes twin[name] (the twin at nTwin, a table) and returns true when the
// read runs no script: the twin or a table on its chain of __index tables
// (a class and its bases) holds the member, or the chain ends without it
// (nil). Returns false, pushing nothing, when a function or another value
// stands on the chain, or the chain is longer than any class hierarchy.
bool PushPlainMember(lua_State* L, int nTwin, const char* szName)
{
    constexpr int kMaxChain = 64;
    lua_pushvalue(L, nTwin);
    for (int i = 0; i < kMaxChain; ++i) {
        lua_pushstring(L, szName);
        lua_rawget(L, -2);
        if (!lua_isnil(L, -1) || !lua_getmetatable(L, -2)) {
            lua_remove(L, -2);
            return true;
        }
        lua_pushliteral(L, "__index");
        lua_rawget(L, -2);
        lua_replace(L, -4);
        lua_pop(L, 2);
        if (lua_isnil(L, -1))
            return true;
        if (!lua_istable(L, -1))
            break;
    }
    lua_pop(L, 1);
    return false;
}

// True when twin[name] = value (the twin at nTwin) runs no script: the twin
// holds the member itself, or has no __newindex.
bool IsPlainWrite(lua_State* L, int nTwin, const char* szName)
{
    lua_pushstring(L, szName);
    lua_rawget(L, nTwin);
    const bool bHeld = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (bHeld || !lua_getmetatable(L, nTwin))
        return true;
    lua_pushliteral(L, "__newindex");
    lua_rawget(L, -2);
    const bool bPlain = lua_isnil(L, -1);
    lua_pop(L, 2);
    return bPlain;
}

// "Class.member", the name a stopped read or write is reported by.
struct MemberCallback {
    MemberCallback(const char* szClass, const char* szName)
    {
        std::snprintf(m_szText, sizeof m_szText, "%s.%s", szClass, szName);
    }
    char m_szText[128];
};

// Sets twin[name] (the twin at nTwin) to the value on top, which is popped;
// through the twin's metamethods protected and watched as a member read.
void SetMember(lua_State* L, int nTwin, const char* szName, const char* szClass)
{
    if (IsPlainWrite(L, nTwin, szName)) {
        lua_setfield(L, nTwin, szName);
        return;
    }
    const MemberCallback callback(szClass, szName);
    lua_pushcfunction(L, WriteMember);
    lua_pushvalue(L, nTwin);
    lua_pushlightuserdata(L, const_cast<char*>(szName));
    lua_pushvalue(L, -4);
    lua_remove(L, -5);
    if (WatchedPCall(L, 3, 0, callback.m_szText) != 0) {
        ZUB_LOG_ERROR(ZUB::g_dcDebug, "Error writing member '%s' of a '%s' object: %s", szName, szClass,
                      ErrorText(L));
        lua_pop(L, 1);
    }
}

} // namespace

int GameObject::GetLuaMember(const char* szName)
{
    lua_State* L = g_L;
    const int nTop = PushLuaObject(L, this);
    if (lua_isnil(L, -1))
        return nTop;
    // A member the twin or its class tables hold, or a missing one, reads
    // without a script; only an __index function runs script code.
    if (lua_istable(L, -1) && PushPlainMember(L, lua_gettop(L), szName)) {
        lua_remove(L, -2);
        return nTop;
    }
    // Through the metamethods, protected and watched: a script error or a
    // stop by the watchdog leaves nil, so the reader gives its default.
    const MemberCallback callback(GetClassName().c_str(), szName);
    lua_pushcfunction(L, ReadMember);
    lua_insert(L, -2);
    lua_pushlightuserdata(L, const_cast<char*>(szName));
    if (WatchedPCall(L, 2, 1, callback.m_szText) != 0) {
        ZUB_LOG_ERROR(ZUB::g_dcDebug, "Error reading member '%s' of a '%s' object: %s", szName,
                      GetClassName().c_str(), ErrorText(L));
        lua_pop(L, 1);
        lua_pushnil(L);
    }
    return nTop;
}

int32_t GameObject::GetLuaMemberInt(const char* szName)
{
    lua_State* L = g_L;
    const int nTop = GetLuaMember(szName);
    int32_t n = static_cast<int32_t>(0x80000001u);
    if (lua_type(L, -1) == LUA_TNUMBER)
        n = static_cast<int32_t>(lua_tointeger(L, -1));
    else if (lua_type(L, -1) == LUA_TBOOLEAN)
        n = lua_toboolean(L, -1) ? 1 : 0;
    lua_settop(L, nTop);
    return n;
}

bool GameObject::GetLuaMemberBool(const char* szName)
{
    lua_State* L = g_L;
    const int nTop = GetLuaMember(szName);
    const bool b = lua_type(L, -1) == LUA_TBOOLEAN && lua_toboolean(L, -1);
    lua_settop(L, nTop);
    return b;
}

const char* GameObject::GetLuaMemberString(const char* szName)
{
    lua_State* L = g_L;
    const int nTop = GetLuaMember(szName);
    // The text stays valid while the twin holds the string.
    const char* sz = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr;
    lua_settop(L, nTop);
    return sz;
}

ZUB::Point GameObject::GetLuaMemberPoint(const char* szName)
{
    lua_State* L = g_L;
    const int nTop = GetLuaMember(szName);
    ZUB::Point p(INT32_MIN, INT32_MIN, INT32_MAX);
    if (const ZUB::Point* pValue = static_cast<const ZUB::Point*>(ToUserdataOfType(L, -1, kLuaPointMetatableKey)))
        p = *pValue;
    lua_settop(L, nTop);
    return p;
}

void GameObject::GetLuaMemberPointList(const char* szName, std::vector<ZUB::Point>& out)
{
    lua_State* L = g_L;
    out.clear();
    const int nTop = GetLuaMember(szName);
    if (lua_istable(L, -1)) {
        const int nTable = lua_gettop(L);
        const int n = static_cast<int>(lua_objlen(L, nTable));
        for (int i = 1; i <= n; ++i) {
            lua_rawgeti(L, nTable, i);
            const ZUB::Point* p = static_cast<const ZUB::Point*>(ToUserdataOfType(L, -1, kLuaPointMetatableKey));
            if (!p) {
                lua_settop(L, nTop);
                std::vector<ZUB::Point>().swap(out);
                // Read by the engine itself (no script function runs), an
                // error would have nothing to catch it and end the game:
                // it is logged and the list is empty.
                lua_Debug ar;
                if (!lua_getstack(L, 0, &ar)) {
                    ZUB_LOG_ERROR(ZUB::g_dcDebug, "Member '%s' of a '%s' object: element %d is no point", szName,
                                  GetClassName().c_str(), i);
                    return;
                }
                // Raises a script error in the calling script: the member
                // holds something that is not a point. The error unwinds
                // past the caller's locals without destroying them, so the
                // caller's vector is left holding no memory.
                luaL_argerror(L, i, "'point' expected");
                return;
            }
            out.push_back(*p);
            lua_pop(L, 1);
        }
    }
    lua_settop(L, nTop);
}

void GameObject::GetLuaMemberIntList(const char* szName, std::vector<int>& out)
{
    lua_State* L = g_L;
    out.clear();
    const int nTop = GetLuaMember(szName);
    if (lua_istable(L, -1)) {
        const int nTable = lua_gettop(L);
        const int n = static_cast<int>(lua_objlen(L, nTable));
        for (int i = 1; i <= n; ++i) {
            lua_rawgeti(L, nTable, i);
            if (lua_isnumber(L, -1))
                out.push_back(static_cast<int>(lua_tointeger(L, -1)));
            lua_pop(L, 1);
        }
    }
    lua_settop(L, nTop);
}

ObjList* GameObject::GetLuaMemberObjList(const char* szName)
{
    lua_State* L = g_L;
    const int nTop = GetLuaMember(szName);
    ObjList* pList = nullptr;
    if (lua_istable(L, -1)) {
        const int nTable = lua_gettop(L);
        pList = new ObjList();
        const int n = static_cast<int>(lua_objlen(L, nTable));
        for (int i = 1; i <= n; ++i) {
            lua_rawgeti(L, nTable, i);
            if (GameObject* pObject = ObjectOfTable(L, -1))
                pList->push_back(pObject->GetHandle());
            lua_pop(L, 1);
        }
    }
    lua_settop(L, nTop);
    return pList;
}

void GameObject::SetLuaMemberObjList(const char* szName, ObjList* pList)
{
    lua_State* L = g_L;
    const int nTop = PushLuaObject(L, this);
    if (lua_istable(L, -1)) {
        const int nTwin = lua_gettop(L);
        PushGameField(L, "objlist");
        if (lua_istable(L, -1)) {
            lua_getfield(L, -1, "new");
            lua_remove(L, -2);
        }
        if (WatchedPCall(L, 0, 1, "game.objlist.new") != 0) {
            ZUB_LOG_ERROR(ZUB::g_dcDebug, "Error creating objlist - couldn't call 'objlist:new' Lua function: %s",
                          ErrorText(L));
        } else if (lua_istable(L, -1)) {
            const int nList = lua_gettop(L);
            lua_pushvalue(L, nList);
            SetMember(L, nTwin, szName, GetClassName().c_str());
            int i = 0;
            if (pList)
                for (GameObject* pObject : *pList) {
                    lua_pushinteger(L, ++i);
                    PushLuaObject(L, pObject);
                    lua_settable(L, nList);
                }
        }
    }
    lua_settop(L, nTop);
}

void GameObject::SetLuaMemberFalse(const char* szName)
{
    lua_State* L = g_L;
    const int nTop = PushLuaObject(L, this);
    if (lua_istable(L, -1)) {
        lua_pushboolean(L, 0);
        SetMember(L, nTop + 1, szName, GetClassName().c_str());
    }
    lua_settop(L, nTop);
}

void GameObject::SetLuaCurrentClass(const char* szText)
{
    lua_State* L = g_L;
    const int nTop = PushLuaObject(L, this);
    if (lua_istable(L, -1)) {
        lua_pushstring(L, szText);
        SetMember(L, nTop + 1, "current_class", GetClassName().c_str());
    }
    lua_settop(L, nTop);
}

// ---------------------------------------------------------------------------
// IsValid and registration

namespace {

// IsValid(value): an object table whose object was not ended by the
// scripts. Never reports.
int IsValid(lua_State* L)
{
    const GameObject* pObject = ObjectOfTable(L, 1);
    return PushBool(L, pObject && !(pObject->GetFlags() & kGofDoneMarked));
}

const luaL_Reg s_aCoreGame[] = {
    {"IsValid", IsValid},
    {nullptr, nullptr},
};

struct NamedConst {
    const char* m_szName;
    int32_t m_nValue;
};

constexpr int32_t SurfaceMask(int nType) { return static_cast<int32_t>(1u << nType); }

const NamedConst s_aConstants[] = {
    {"asBlockPass", SurfaceMask(kSurfBlockPass)},
    {"asTerrain", SurfaceMask(kSurfTerrain)},
    {"asCollision", SurfaceMask(kSurfCollision)},
    {"asClearRoad", SurfaceMask(kSurfClearRoad)},
    {"asHeight", SurfaceMask(kSurfHeight)},
    {"asGate", SurfaceMask(kSurfGate)},
    {"asSail", SurfaceMask(kSurfSail)},
    {"asRoad", SurfaceMask(kSurfRoad)},
    {"asWalk", SurfaceMask(kSurfWalk)},
    {"asBuild", SurfaceMask(kSurfBuild)},
    {"asSelection", SurfaceMask(kSurfSelection)},
    {"asAll", -1},
    {"asAllPass", SurfaceMask(kSurfGate) + SurfaceMask(kSurfBlockPass) + SurfaceMask(kSurfWalk) +
                      SurfaceMask(kSurfSail) + SurfaceMask(kSurfRoad)},
    {"gofEditorSelection", gofEditorSelection},
    {"gofEditorCursorObj", gofEditorCursorObj},
    {"gofPermanent", gofPermanent},
    {"gofAlwaysRenderable", gofAlwaysRenderable},
    {"gofRealTimeAnim", gofRealTimeAnim},
    {"gofReceiveShadow", gofReceiveShadow},
    {"gofRedColored", gofRedColored},
    {"gofAudible", gofAudible},
    {"gofNoShadowCast", gofNoShadowCast},
    {"gofSyncState", gofSyncState},
    {"gofOnGround", gofOnGround},
    {"gofOnWater", gofOnWater},
    {"gofKeepRender", gofKeepRender},
    {"gofKeepRenderAnimated", gofKeepRenderAnimated},
    {"gofPauseAnim", gofPauseAnim},
    {"gofUserRadius", gofUserRadius},
    {"gofLockedOrientation", gofLockedOrientation},
    {"gofStippleDraw", gofStippleDraw},
    {"gofCDTChanged", gofCDTChanged},
    {"efVisible", efVisible},
    {"efNoGeometricSurf", efNoGeometricSurf},
    {"efNoSurfaces", efNoSurfaces},
    {"efVisibleOnMinimap", efVisibleOnMinimap},
    {"efResting", efResting},
    {"efBuilding", efBuilding},
    {"efUnit", efUnit},
    {"efESO", efESO},
    {"efDontMakeTransparent", efDontMakeTransparent},
    {"efDestlock", efDestlock},
    {"efVisibleInRefl", efVisibleInRefl},
    {"efHasBillboard", efHasBillboard},
    {"efDontSelectByChildren", efDontSelectByChildren},
    {"efSelectable", efSelectable},
    {"efTemplate", efTemplate},
    {"efCollision", efCollision},
    {"efVisibleAfterFCR", efVisibleAfterFCR},
    {"efEditorSnappable", efEditorSnappable},
    {"efMapArea", efMapArea},
    {"efWalkable", efWalkable},
    {"cfLuaObject", cfLuaObject},
    {"cfBakeInGrass", cfBakeInGrass},
    {"cfHasBillboard", cfHasBillboard},
    {"cfNoCulling", cfNoCulling},
    {"cfShapeshifter", cfShapeshifter},
    {"cfTrail", cfTrail},
    {"cfCodeRenderable", cfCodeRenderable},
    {"cfOwned", cfOwned},
    {"cfPointLight", cfPointLight},
    {"cfSilent", cfSilent},
    {"cfNoHeightSurfs", cfNoHeightSurfs},
    {"cfOutsider", cfOutsider},
    {"cfNoAmbientOcclusion", cfNoAmbientOcclusion},
    {"eReverse", eReverse},
    {"eDontCrossfade", eDontCrossfade},
    {"eIgnoreMask", eIgnoreMask},
    {"eIgnoreSyncState", eIgnoreSyncState},
    {"eKeepPhase", eKeepPhase},
    {"eKeepSpeed", eKeepSpeed},
    {"eKeepWeight", eKeepWeight},
};

} // namespace

extern const LuaObjectFunctions g_LuaObjectCore;
const LuaObjectFunctions g_LuaObjectCore = {s_aCoreGame, nullptr};

int RegisterLuaGameObject(lua_State* L)
{
    int nCount = 0;
    const LuaObjectFunctions* const* ppModules = GetLuaObjectModules(nCount);
    for (int i = 0; i < nCount; ++i)
        if (ppModules[i]->m_pGame)
            RegisterLuaFunctions(L, "game", ppModules[i]->m_pGame);
    // The method table exists even when no file has methods.
    static const luaL_Reg s_aNone[] = {{nullptr, nullptr}};
    RegisterLuaFunctions(L, "g_CObjectFuncs", s_aNone);
    for (int i = 0; i < nCount; ++i)
        if (ppModules[i]->m_pMethods)
            RegisterLuaFunctions(L, "g_CObjectFuncs", ppModules[i]->m_pMethods);
    for (const NamedConst& c : s_aConstants)
        SetConstInt(L, c.m_szName, c.m_nValue);
    return 1;
}

} // namespace ZOK
