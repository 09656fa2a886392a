// The scripts' game pads: the table "XInput" over the game-pad service.
//
// The service exists only when the application created it at start-up
// ([Engine] XInput non-zero) and handed it over with SetLuaXInput; every
// function copes with its absence (false, 0 or no results). A controller
// state becomes a table with "packetId", one true field per button that is
// down (absent otherwise), the two trigger values and the two sticks as
// points without height.
#pragma once

#include "ZUB/core/xInput.h"
#include "extern/lua/lua.hpp"

namespace ZOK {

// The game-pad service the scripts use; null when there is none.
void SetLuaXInput(ZUB::IXInput* pService);
ZUB::IXInput* GetLuaXInput();

void RegisterXInputLua(lua_State* L);

} // namespace ZOK
