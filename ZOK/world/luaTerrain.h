// The scripts' table "terrain": 73 functions over the terrain of the
// current realm (g_pGameSession's). The queries (luaTerrain.cpp) read
// heights, water, normals, types, passability, area statistics, a segment's
// meeting with the ground and the grass cells; the edits and files
// (luaTerrainEdit.cpp) change the layers through the Terrain's own
// operations, move them to and from files, and pass the scripts' requests
// on to the terrain renderer.
//
// Every function reads its arguments with the engine's readers. A bad
// call, or a missing realm or terrain ("pRealm != 0", "pTerrain != 0"), is
// reported on the console without a script error, and the function returns
// its error result: 0 for numbers, false for bools, nothing for functions
// without results, the number 0 for GetIntersection's point and (0, 0,
// 4096) for normals. A point outside the map has no terrain: heights and
// types 0, bools false, normals (0, 0, 4096).
//
// Requests the renderer reads later are kept here as process-wide values:
// the baked-texture save path with the bake request, and the shore-update
// request. Immediate requests go through the game backend
// (IGameBackend::RequestTerrainRender).
#pragma once

#include <atomic>
#include <string>

#include "extern/lua/lua.hpp"

namespace ZOK {

// Set by SaveBakedTexture and InvalidateBakedTerrain; the renderer bakes
// the terrain texture and, when the path is set, saves it there.
extern std::atomic<bool> g_bBakeTerrainRequested;
extern std::string g_BakedTextureSavePath;
// Set by UpdateShore; the renderer rebuilds the water shores.
extern std::atomic<bool> g_bShoreUpdateRequested;

// Registers the table "terrain".
void RegisterTerrainLua(lua_State* L);
// The table's 73 functions in registration order, null-terminated.
const luaL_Reg* GetTerrainLuaFunctions();

} // namespace ZOK
