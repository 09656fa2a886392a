// The script side of game objects: twins, object arguments, results and the
// registration of the object interface.
//
// Every game object the scripts see is a Lua table, its twin, whose raw
// field "__cobject" holds the object's address as a light userdata. The
// scripts keep the twins in game.g_LuaObjRefs (light userdata -> twin) and
// make and end them themselves: the engine only calls game.PlaceObject to
// make one (at construction for classes with cfLuaObject, otherwise the
// first time an object is handed to the scripts) and game.DoneObject when
// the object is destroyed, after which "__cobject" is false.
//
// Reading an object argument never trusts the field: a script can store
// any light userdata there, or keep a twin after its object went. The value
// must name a live record of the object pool whose own handle resolves back
// to it; anything else is not an object.
//
// The interface's functions live in several files. Each file gives one
// LuaObjectFunctions (its "game" and "g_CObjectFuncs" arrays); the list of
// them is in luaGameObjectList.cpp, and RegisterLuaGameObject opens "game"
// with every file's game array, then "g_CObjectFuncs" with every file's
// methods, then writes the object constants into "const".
//
// Everything here runs on the thread that runs scripts, under the game
// lock.
#pragma once

#include <vector>

#include "ZOK/lua/luaBase.h"

namespace ZOK {

class GameObject;

// ---------------------------------------------------------------------------
// Twins

// Pushes game.g_LuaObjRefs[object] (nil when there is none); returns the
// stack top before the call.
int PushLuaObjectRef(lua_State* L, const GameObject* pObject);
// Calls game.PlaceObject(class name, nil, object, bLate) protected. A
// script error is logged; with bKeepResult the twin (nil after an error)
// stays on the stack, otherwise nothing does.
void CallPlaceObject(lua_State* L, GameObject* pObject, bool bKeepResult, bool bLate);
// Pushes the object's twin, making it late when it has none (nil for a
// null object); returns the stack top before the call.
int PushLuaObject(lua_State* L, GameObject* pObject);
// PushLuaObject for a binding's result: returns 1.
int ReturnLuaObject(lua_State* L, GameObject* pObject);
// Pushes a new script object list (game.objlist:new()) holding the twins
// in order; nil when the list cannot be made (logged).
void PushObjList(lua_State* L, const std::vector<GameObject*>& objects);
int ReturnObjList(lua_State* L, const std::vector<GameObject*>& objects);
// Ends the object's twin, when it has one, through game.DoneObject(twin,
// true); then twin.__cobject = false and the scripts' entry is cleared.
// Nothing without a script state.
void DestroyLuaObject(GameObject* pObject);
// Calls game.CopyObj(destination twin, source twin) protected; a script
// error is logged.
void CopyLuaObject(GameObject* pDest, GameObject* pSource);

// ---------------------------------------------------------------------------
// Object arguments

// True when the address is a live object record: inside the object pool (or
// a record made without one) and named by its own handle. Ended objects
// waiting for release are live.
bool IsLiveObject(const void* p);
// The live object of the table at nIndex (raw "__cobject"), or null for any
// other value.
GameObject* ObjectOfTable(lua_State* L, int nIndex);
// Reports a failed read through LuaReportError; true when it failed.
inline bool BadCall(const LuaArgs& args)
{
    if (!args.error)
        return false;
    LuaReportError(args.L, args.error);
    return true;
}

// ---------------------------------------------------------------------------
// Registration

// One file's share of the interface: null-terminated arrays, either may be
// null.
struct LuaObjectFunctions {
    const luaL_Reg* m_pGame;
    const luaL_Reg* m_pMethods;
};
// The files' shares in registration order (luaGameObjectList.cpp).
const LuaObjectFunctions* const* GetLuaObjectModules(int& nCount);

// Registers the interface and writes the constants; returns 1.
int RegisterLuaGameObject(lua_State* L);

} // namespace ZOK
