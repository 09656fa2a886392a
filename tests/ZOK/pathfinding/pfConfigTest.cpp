// The pathfinding settings read from "data/pathfind.lua" and the cost table
// a class derives.
#include "ZOK/pathfinding/pfConfig.h"

#include <gtest/gtest.h>

#include "../lua/luaTestUtil.h"
#include "ZOK/lua/luaVars.h"

namespace {

class PathfindConfigFile : public ZOKTest::LuaHostTest {};

TEST_F(PathfindConfigFile, ReadsClassesUntilTheFirstMissingOne)
{
    // stat2 is left out, so reading stops after stat1 and the depth of 99 in stat3 must not reach
    // the record.
    Write("data/pathfind.lua", R"(pathfind = {
        basedefs = {hor = 10, diag = 14, pqInitSize = 4096},
        stat0 = {depth = 20000, road0 = 1, road1 = 2, terrain = 3, gates = 1, water = 1},
        stat1 = {depth = -1, gates = 1, destlock = 0, max_radius = 50},
        stat3 = {depth = 99},
        pfGeometric = {SubtractTerrainSlope = 1},
    })");
    ZOK::PathfindConfig config;
    // If 7 survives the load, stat3 was not read; 99 would mean the gap had been stepped over.
    config.classes[3].depth = 7;
    ZOK::LoadPathfindConfig(config);
    EXPECT_EQ(config.hor, 10);
    EXPECT_EQ(config.diag, 14);
    EXPECT_EQ(config.pqInitSize, 4096);
    EXPECT_TRUE(config.subtractTerrainSlope);
    const ZOK::PFClassSettings& c0 = config.classes[0];
    EXPECT_EQ(c0.depth, 20000);
    EXPECT_EQ(c0.road1, 2);
    EXPECT_EQ(c0.terrain, 3);
    EXPECT_EQ(c0.passMode, 2) << "gates and water: water wins";
    EXPECT_TRUE(c0.destlock) << "locks unless told";
    EXPECT_EQ(c0.maxRadius, 200);
    const ZOK::PFClassSettings& c1 = config.classes[1];
    EXPECT_EQ(c1.depth, -1);
    EXPECT_EQ(c1.passMode, 1);
    EXPECT_FALSE(c1.destlock);
    EXPECT_EQ(c1.maxRadius, 50);
    // A class that is read with neither gates nor water gets 9, so 0 shows that stat2 was not even
    // filled with defaults.
    EXPECT_EQ(config.classes[2].passMode, 0) << "stat2 is missing: the list ends";
    EXPECT_EQ(config.classes[3].depth, 7) << "classes after the gap keep their values";

    EXPECT_TRUE(config.SelectClass(0, nullptr));
    // The entries go in pairs, hor then diag, each times a weight: road0 gives 10 and 14, road1 at
    // 2 gives 20 and 28, terrain at 3 gives 30 and 42.
    EXPECT_EQ(std::vector<int32_t>(config.costTable, config.costTable + 12),
              (std::vector<int32_t>{10, 14, 20, 28, 10, 14, 20, 28, 30, 42, INT32_MAX, INT32_MAX}));
    EXPECT_FALSE(config.SelectClass(7, nullptr));
    EXPECT_EQ(config.currentClass, 0);
    EXPECT_EQ(ZOK::FindLuaVar("const.FallFromEdges") != nullptr, true);
}

TEST_F(PathfindConfigFile, AMissingOrFailingFileLeavesTheRecordAsItWas)
{
    ZOK::PathfindConfig config;
    config.hor = 5;
    ZOK::LoadPathfindConfig(config);
    EXPECT_EQ(config.hor, 5);
    // The script assigns hor = 1 before it raises the error, so keeping 5 shows that nothing from
    // a failed run is taken over.
    Write("data/pathfind.lua", "pathfind = {basedefs = {hor = 1}} error('broken')");
    ZOK::LoadPathfindConfig(config);
    EXPECT_EQ(config.hor, 5);
    // This script runs to its end, so hor is overwritten rather than kept at 5, and the empty
    // stat0 still counts as a present class.
    Write("data/pathfind.lua", "pathfind = {basedefs = {hor = 'many'}, stat0 = {}}");
    ZOK::LoadPathfindConfig(config);
    EXPECT_EQ(config.hor, 0) << "not a number: the default";
    EXPECT_EQ(config.classes[0].passMode, 9) << "neither gates nor water";
}

} // namespace
