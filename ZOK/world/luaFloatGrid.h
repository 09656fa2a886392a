// The scripts' float grids: the userdata type "ZOK.grid" (one pointer to a
// ZOK::FloatGrid, null for the empty grid) with its methods and
// metamethods, and the globals grid, gridscale, GetHeightGrid,
// GetTerrainGrid and GetWaterMaskGrid.
//
// Scripts see cell values in a fixed-point scale of 1024: a script value v
// is the cell value v / 1024, and a cell is returned truncated x 1024.
// Methods raise real script errors for arguments of the wrong type ("bad
// argument #n to 'name' ('grid' expected)"), and for sides outside
// 0..8192. The grids' memory is invisible to the script collector, so every
// sixteenth grid made runs a full collection.
#pragma once

#include "extern/lua/lua.hpp"

namespace ZOK {

struct FloatGrid;

// The registry entry of the metatable.
constexpr const char* kFloatGridMetatable = "ZOK.grid";

// Registers the metatable and the global functions.
void RegisterFloatGridLua(lua_State* L);
// The grid held by a "ZOK.grid" value at the index (null for the empty
// grid); pbIsGrid tells whether the value is one.
FloatGrid* ToFloatGrid(lua_State* L, int nIndex, bool* pbIsGrid = nullptr);

} // namespace ZOK
