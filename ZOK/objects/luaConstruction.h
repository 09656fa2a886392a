// The scripts' building-placement functions (footprint overlaps, allowed
// heights, stairs, snap positions, build boxes) and their boids and
// attack-point helpers, both registered into the scripts' table "game" by
// the game application.
#pragma once

#include "extern/lua/lua.hpp"

namespace ZOK {

// Null-terminated registration tables.
const luaL_Reg* GetConstructionFunctions();
const luaL_Reg* GetBoidsFunctions();

} // namespace ZOK
