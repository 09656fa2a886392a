// The enum-flag constants the game layer registers for scripts: the
// under-construction flags and the eight player flags.
#pragma once

struct lua_State;

namespace ZOK {

// Writes const.efUnderConstructionForbid, efUnderConstructionRemove,
// efPlayerFlag0 to 7 and efPlayerFlags; returns 0.
int RegisterObjectFlagConstantsLua(lua_State* L);

} // namespace ZOK
