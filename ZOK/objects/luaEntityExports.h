// The scripts' functions of the table "game" over entities, classes,
// diplomacy and the session's two time factors.
//
// Every function reads its arguments through the shared readers and reports
// a bad call on the console (no script error), then returns its failure
// value. Entities are named by their loaded name, classes by their name in
// the class table, states by global state index. The diplomacy functions
// act on the current realm's record and the time functions on the session:
// without a session (or realm) they report a bad call, as they do for a
// player outside 0..7.
#pragma once

#include "extern/lua/lua.hpp"

namespace ZOK {

// Adds the functions to the table "game".
void RegisterEntityGameLua(lua_State* L);

} // namespace ZOK
