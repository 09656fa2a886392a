// Registration of the scripts' sound functions: the globals with the
// constants const.SoundMaxVolume and const.MAX_SOUND_MOMENTS, and the
// sound and reverb functions of the table "game". Both are steps of the
// script host's registration order (lua_CFunction form, no results).
#pragma once

#include "extern/lua/lua.hpp"

namespace ZOK {

int RegisterSoundGlobalsLua(lua_State* L);
int RegisterSoundGameLua(lua_State* L);

} // namespace ZOK
