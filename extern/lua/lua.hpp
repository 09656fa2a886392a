// The Lua headers for C++ code: the library is compiled as C.
#pragma once

extern "C" {
#include "lua.h"
#include "lualib.h"
#include "lauxlib.h"
}
