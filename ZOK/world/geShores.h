// Bodies of water: the 4-connected regions of a terrain's water grid (800-
// unit cells whose water height is not 0), labelled by a breadth-first
// flood fill from each unlabelled water cell in row-major order, so regions
// are numbered by the position of their first cell.
//
// Each region comes back as the list of its cells that the fill took from
// its queue with no unreached water neighbour left, as cell corners in
// world units (column x 800, row x 800, no height). Registered for the
// scripts as game.DetectShores.
#pragma once

#include <vector>

#include "ZUB/core/crPoint.h"
#include "extern/lua/lua.hpp"

namespace ZOK {

class Terrain;

// The regions in order; an empty list without water.
void DetectWaterRegions(const Terrain& terrain, std::vector<std::vector<ZUB::Point>>& regions);

// Adds "DetectShores" to the table "game".
void RegisterShoresLua(lua_State* L);

} // namespace ZOK
