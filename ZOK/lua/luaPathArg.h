// The path rule for the script functions that name a file.
#pragma once

#include "ZUB/core/crDebug.h"
#include "extern/lua/lua.hpp"

namespace ZOK {

// The rule of ZUB::CheckEnginePath for the string argument at nIndex,
// whole (a NUL byte inside is seen): null when the path may be used;
// otherwise the refusal is logged, named on the console with the calling
// function, and "Path Refused" comes back. An argument that is no string
// passes: the function's own argument reading reports it.
ZUB::ErrorCategory CheckScriptPath(lua_State* L, int nIndex);
// The same rule for an argument where the empty string names no file (a
// cursor or sky reset to none): an empty string passes.
ZUB::ErrorCategory CheckOptionalScriptPath(lua_State* L, int nIndex);

} // namespace ZOK
