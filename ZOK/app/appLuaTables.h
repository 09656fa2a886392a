// The application's script tables: the general globals, the application
// globals, the table "Utf8", the folder queries, the application's part of
// the table "game" and the integer constants beside them. The central
// registration calls the register functions once at start-up, in its fixed
// order, after the script state exists and before the start-up scripts run.
//
// Each table lists the functions of this build in their registration order;
// the functions of the world, the renderer and the other subsystems join
// their tables as those subsystems arrive.
#pragma once

#include "extern/lua/lua.hpp"

namespace ZOK {

// The general globals table into the globals.
void RegisterGeneralGlobalsLua(lua_State* L);
// The application globals, "Utf8", the folder queries and the constants.
void RegisterAppExportsLua(lua_State* L);
// The application's functions of the table "game".
void RegisterAppGameLua(lua_State* L);

} // namespace ZOK
