// The files that make up the object interface, in registration order: one
// extern line and one entry per file (see luaGameObject.h).
#include "ZOK/objects/luaGameObject.h"

namespace ZOK {

extern const LuaObjectFunctions g_LuaObjectCore;  // IsValid
extern const LuaObjectFunctions g_LuaObjectFlags; // flags and player
extern const LuaObjectFunctions g_LuaObjectPlacement; // placement, copies, looks, free places
extern const LuaObjectFunctions g_LuaObjectPosition; // position, orientation, distances
extern const LuaObjectFunctions g_LuaObjectMotion; // moving, turning, attaching
extern const LuaObjectFunctions g_LuaObjectUserData; // user data words
extern const LuaObjectFunctions g_LuaObjectAnim; // animation channels
extern const LuaObjectFunctions g_LuaObjectAnimTiming; // animation timing and moments
extern const LuaObjectFunctions g_LuaObjectAppearance; // colour, opacity, render requests
extern const LuaObjectFunctions g_LuaObjectSound; // the object's own sound
extern const LuaObjectFunctions g_LuaObjectGroups; // groups and group ids
extern const LuaObjectFunctions g_LuaObjectSpots; // entity, state and spot queries
extern const LuaObjectFunctions g_LuaObjectExtent; // attachment, extent, distances
extern const LuaObjectFunctions g_LuaObjectSpotsStates; // spots, states, entities by name
extern const LuaObjectFunctions g_LuaObjectSearch; // surfaces, nearest objects, mesh counts
extern const LuaObjectFunctions g_LuaObjectDump; // the map dump of plain objects

namespace {

const LuaObjectFunctions* const s_aModules[] = {
    &g_LuaObjectCore,
    &g_LuaObjectPlacement,
    &g_LuaObjectFlags,
    &g_LuaObjectPosition,
    &g_LuaObjectMotion,
    &g_LuaObjectUserData,
    &g_LuaObjectAnim,
    &g_LuaObjectAnimTiming,
    &g_LuaObjectAppearance,
    &g_LuaObjectSound,
    &g_LuaObjectGroups,
    &g_LuaObjectSpots,
    &g_LuaObjectExtent,
    &g_LuaObjectSpotsStates,
    &g_LuaObjectSearch,
    &g_LuaObjectDump,
};

} // namespace

const LuaObjectFunctions* const* GetLuaObjectModules(int& nCount)
{
    nCount = static_cast<int>(sizeof(s_aModules) / sizeof(s_aModules[0]));
    return s_aModules;
}

} // namespace ZOK
