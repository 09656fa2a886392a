// The realm functions of the scripts' table "game" (names, folder, extent,
// passability-edit batches, nearby points, path distances and path
// traces); described in luaRealmFuncs.cpp.
#pragma once

#include <cstdint>

#include "extern/lua/lua.hpp"

namespace ZOK {

// The integer length of a 64-bit squared length: shifted right by 2 until
// it fits in 32 bits, its square root shifted back (exact below 2^32).
int64_t RealmLength64(int64_t nSquared);

// Adds the sixteen functions to the table "game".
void RegisterRealmLua(lua_State* L);

} // namespace ZOK
