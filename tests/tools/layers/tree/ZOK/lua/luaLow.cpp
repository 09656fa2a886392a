#include "ZOK/lua/luaLow.h"
#include "ZOK/app/appTop.h"
