// The pathfinding settings of a realm: per pathfinding class (0..6) the
// search budget, cost multipliers, the grids it may use and whether it
// locks its destination, read from "data/pathfind.lua" into one record per
// realm when the realm is loaded or restored. The realm's pathfinders share
// the record; each query selects its class, which derives the class's cost
// table.
#pragma once

#include <cstdint>

#include "ZOK/pathfinding/pfPath.h"

namespace ZOK {

class Terrain;

struct PFClassSettings {
    int32_t depth = 0;   // expanded nodes per query (compared unsigned)
    int32_t road0 = 0;   // cost multiplier on road cells
    int32_t road1 = 0;   // second road multiplier (derived table only)
    int32_t terrain = 0; // cost multiplier off roads
    bool gates = false;
    bool water = false;
    bool destlock = false;
    // Handed to Terrain::IsPassable: 2 when water, else 1 when gates, else 9
    // (bit value 8 is not tested, so 9 reads the land grid like 1).
    uint8_t passMode = 0;
    int32_t maxRadius = 0; // added to the walker's radius by the destination test
};

struct PathfindConfig {
    static constexpr int kCostEntries = 12;
    // Entries of the derived table the grid search reads.
    static constexpr int kRoadCost = 0;
    static constexpr int kTerrainCost = 8;

    PFClassSettings classes[kPFClassCount];
    int32_t hor = 0;  // base cost of a straight step
    int32_t diag = 0; // base cost of a diagonal step
    int32_t pqInitSize = 0;
    int32_t costTable[kCostEntries] = {};
    int32_t currentClass = 0;
    Terrain* terrain = nullptr;
    bool subtractTerrainSlope = false;

    // Derives the cost table of the class and makes it current; false (and
    // nothing changed) for a class outside 0..6.
    bool SelectClass(int32_t nClass, Terrain* pTerrain);
    // The passability mode of the current class.
    int GetCurrentPassMode() const { return classes[currentClass].passMode; }
    // The passability mode of a class; 0 outside 0..6.
    int GetPassMode(int32_t nClass) const { return IsValidPFClass(nClass) ? classes[nClass].passMode : 0; }
};

// Fills the record from "data/pathfind.lua" (run under the game lock in the
// scripts' state). A file that is missing or fails leaves the record as it
// was; a missing class ends the class list, leaving it and those after it
// as they were; a value that is missing or not a number gets its default.
void LoadPathfindConfig(PathfindConfig& config);

} // namespace ZOK
