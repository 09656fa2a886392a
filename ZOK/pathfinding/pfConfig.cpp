/*
 * Loads the path classes' settings from the Lua script and turns those of one class into the cost
 * table that a search reads. The loader fills the base step costs and the classes' multipliers and
 * passability modes; SelectClass later multiplies costs and multipliers into costTable. The record
 * holds a single table, so a query has to select its class before it reads a cost or the current
 * mode, and the next selection overwrites both.
 */
#include "ZOK/pathfinding/pfConfig.h"

#include <cstdio>

#include "ZOK/lua/luaBase.h"
#include "ZOK/lua/luaVars.h"

namespace ZOK {

namespace {

// For the scripts; the engine does not read it.
LuaInt s_FallFromEdges("const.FallFromEdges", 1);

// Products of script values wrap instead of overflowing.
int32_t WrapMul(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)); }

} // namespace

bool PathfindConfig::SelectClass(int32_t nClass, Terrain* pTerrain)
{
    if (!IsValidPFClass(nClass))
        return false;
    const PFClassSettings& c = classes[nClass];
    // In the first ten entries even indices are straight steps and odd ones diagonal. With hor 10,
    // road0 1 and terrain 3, entry kRoadCost (0) is 10 and entry kTerrainCost (8) is 30.
    const int32_t table[kCostEntries] = {
        WrapMul(hor, c.road0),   WrapMul(diag, c.road0), WrapMul(hor, c.road1), WrapMul(diag, c.road1),
        WrapMul(hor, c.road0),   WrapMul(diag, c.road0), WrapMul(hor, c.road1), WrapMul(diag, c.road1),
        WrapMul(hor, c.terrain), WrapMul(diag, c.terrain), INT32_MAX,       INT32_MAX,
    };
    for (int i = 0; i < kCostEntries; ++i)
        costTable[i] = table[i];
    currentClass = nClass;
    terrain = pTerrain;
    return true;
}

void LoadPathfindConfig(PathfindConfig& config)
{
    Platform::CSLock lock(g_LuaLock);
    const int nTop = lua_gettop(g_L);
    const bool bRan = RunLuaFile("data/pathfind.lua", nullptr, true);
    // Restored before the result is looked at, so a failed run leaves nothing on the shared Lua
    // stack either.
    lua_settop(g_L, nTop);
    if (!bRan)
        return;
    config.hor = LuaEvalInt(0, "return pathfind.basedefs.hor");
    config.diag = LuaEvalInt(0, "return pathfind.basedefs.diag");
    config.pqInitSize = LuaEvalInt(0, "return pathfind.basedefs.pqInitSize");
    for (int i = 0; i < kPFClassCount; ++i) {
        char szName[16];
        std::snprintf(szName, sizeof(szName), "stat%d", i);
        if (LuaEvalInt(0, "return pathfind.%s and 1 or 0", szName) == 0)
            break;
        PFClassSettings& c = config.classes[i];
        c.depth = LuaEvalInt(0, "return pathfind.%s.depth", szName);
        c.road0 = LuaEvalInt(0, "return pathfind.%s.road0", szName);
        c.road1 = LuaEvalInt(0, "return pathfind.%s.road1", szName);
        c.terrain = LuaEvalInt(0, "return pathfind.%s.terrain", szName);
        c.gates = LuaEvalInt(0, "return pathfind.%s.gates", szName) != 0;
        c.water = LuaEvalInt(0, "return pathfind.%s.water", szName) != 0;
        c.destlock = LuaEvalInt(1, "return pathfind.%s.destlock", szName) != 0;
        c.maxRadius = LuaEvalInt(200, "return pathfind.%s.max_radius", szName);
        // Water wins over gates: a class with both gets 2, one with neither gets 9.
        c.passMode = c.water ? 2 : (c.gates ? 1 : 9);
    }
    config.subtractTerrainSlope = LuaEvalInt(0, "return pathfind.pfGeometric.SubtractTerrainSlope") != 0;
}

} // namespace ZOK
