#pragma once
#include "ZOK/lua/luaLow.h"
