// Integer number functions of the scripts: clamps and extremes, flags,
// whole-degree trigonometry with sines scaled by 4096, roots, the two random
// streams and packed colours 0xAARRGGBB.
//
// The asynchronous stream is the engine-wide generator ZUB::g_pRandom; the
// synchronous stream is the game session's generator, installed with
// SetSyncRandomGenerator while a session exists. Without a session the
// synchronous functions report the bad call and give 0.
#pragma once

#include "extern/lua/lua.hpp"

namespace ZUB {
class IRandomGenerator;
}

namespace ZOK {

// The game session's generator (null when there is no session); not owned.
void SetSyncRandomGenerator(ZUB::IRandomGenerator* pGenerator);
ZUB::IRandomGenerator* GetSyncRandomGenerator();

// Registers the functions as globals.
void RegisterNumbersLua(lua_State* L);

} // namespace ZOK
