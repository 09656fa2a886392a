// The scripts' game-time functions and the game-flow requests.
#pragma once

#include "extern/lua/lua.hpp"

namespace ZOK {

// Pause, resume, clocks and performance timers in the table "game".
void RegisterGameTimeLua(lua_State* L);
// quit, SaveGame, LoadGame, ChangeWorld and the other flow requests and
// queries as globals; the speed functions in the table "game".
void RegisterGameFlowLua(lua_State* L);

} // namespace ZOK
