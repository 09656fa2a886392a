// The "terrain" table through the engine's script host, over the
// pathfinding test realm: 17 x 17 height samples (a 3200-unit world, 5 x 5
// water samples, one grass cell), flat at height 1000 unless a test shapes
// it.
#include <gtest/gtest.h>

#include <filesystem>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "../app/appIdleBackend.h"
#include "../pathfinding/pfTestRealm.h"
#include "ZOK/app/appBackend.h"
#include "ZOK/app/appMainLoop.h"
#include "ZOK/world/luaTerrain.h"
#include "luaWorldTestUtil.h"

namespace {

using ZUB::Point;

// Fixture for the tests that run Lua against the terrain table. A test that leaves out MakeRealm
// runs its scripts with no realm at all, which is itself one of the tested cases. The tests mostly
// shape or read the layers through raw pointers in C++, run a script between, and compare; the
// script's own assert calls check what comes back to Lua.
class TerrainLua : public ZOKTest::WorldLuaTest {
protected:
    // The realm is dropped first and the base class is torn down last. The grass class list is
    // kept outside the fixture, so it is emptied here too; otherwise the names one test adds would
    // still be registered in the next.
    void TearDown() override
    {
        m_pWorld.reset();
        ZOK::ClearGrassClasses();
        WorldLuaTest::TearDown();
    }
    // The realm, its heights flat at 1000 in both layers.
    ZOK::Terrain& MakeRealm()
    {
        // The fixture owns the realm, so the reference returned below stays valid until TearDown
        // or until another call of this method replaces the realm.
        m_pWorld = std::make_unique<ZOKTest::PFRealm>(64);
        ZOK::Terrain& t = *m_pWorld->m_pTerrain;
        std::fill_n(t.GetBaseHeights(), 17 * 17, 1000);
        std::fill_n(t.GetVisibleHeights(), 17 * 17, 1000);
        // Start with empty dirty boxes, so that a box found filled later was marked by the calls
        // under test and not by the setup.
        t.ClearHeightDirty();
        t.ClearPassDirty();
        t.ClearTypeDirty();
        return t;
    }
    // Returns a copy, so a snapshot taken before a script call keeps its values while the terrain
    // changes underneath.
    static std::vector<uint16_t> Heights(const ZOK::Terrain& t, bool bVisible)
    {
        const uint16_t* p = bVisible ? t.GetVisibleHeights() : t.GetBaseHeights();
        return std::vector<uint16_t>(p, p + 17 * 17);
    }
    // True when the box spans exactly the whole map: 16 cells of 200 units make 3200. A merely
    // non-empty box does not pass.
    static bool IsWhole(const ZUB::Box& b) { return b.min.x == 0 && b.min.y == 0 && b.max.x == 3200 && b.max.y == 3200; }

    // Null until MakeRealm.
    std::unique_ptr<ZOKTest::PFRealm> m_pWorld;
};

// Checks names and order against a fixed list, then the same functions as a script sees them.
TEST_F(TerrainLua, RegistersTheTableInOrder)
{
    static const char* const kNames[] = {
        "UpdateTerrainDebugDraw", "IsPointInBounds", "IsPointUnderWater", "IsWaterInRange", "IsVerticalTerrain",
        "GetHeight", "GetWaterHeight", "GetSurfaceHeight", "GetSurfaceNormal", "GetTerrainNormal", "GetTerrainType",
        "GetIntersection", "GetAreaHeight", "GetAreaHeightRange", "GetAreaHeightMin", "GetAreaHeightMax",
        "GetAreaSurfaceMax", "GetMapWidth", "GetMapHeight", "GetMapSize", "GetGrassMapWidth", "GetGrassMapHeight",
        "GetGrassMapSize", "GetGrassVector", "GetGrassClassList", "PlaceGrassVector", "SetHeightCircle",
        "SetWaterCircle", "SmoothHeightCircle", "ChangeHeightCircle", "PackGrass", "UnpackGrass", "IsPassable",
        "SetTerrainType", "SetTypeCircle", "RemapType", "SaveHeightMap", "SaveMapObjects", "LoadMapObjects",
        "LoadHeightMap", "ImportHeightMap",
        "SaveWaterHeightMap", "LoadWaterHeightMap", "SaveTypeMap", "LoadTypeMap", "SaveRoadMap", "LoadRoadMap",
        "SaveHeightMapUncompressed", "SetNewRealmTerrain", "SaveBakedTerrainToFile", "GameUnitsInMeter",
        "HeightTileSize", "WaterTileSize", "TypeTileSize", "RemapTerrain", "ResetTerrains", "ScaleHeight",
        "OpenTerrainStaticDataPack", "CloseTerrainStaticDataPack", "SaveBakedTexture", "LoadBakedTexture",
        "SaveAOTexture", "LoadAOTexture", "SaveSplatTextures", "LoadSplatTextures", "SaveTerrainVb", "LoadTerrainVb",
        "GetLowestWaterLevel", "SaveTerrainTextures", "InvalidateBakedTerrain", "RecreateLOD", "RebuildPassability",
        "RaiseUnderwaterEdges", "CalcDeepWaterPass", "UpdateShore"};
    // The array has no length of its own; an entry with a null name ends it, which is what the
    // loop below stops at.
    const luaL_Reg* pTable = ZOK::GetTerrainLuaFunctions();
    size_t i = 0;
    for (; pTable[i].name; ++i) {
        // ASSERT, not EXPECT: with more entries than names the test has to stop here, before
        // kNames is read past its end.
        ASSERT_LT(i, std::size(kNames));
        EXPECT_STREQ(pTable[i].name, kNames[i]) << i;
    }
    // The loop alone would accept a table that ends early, since it compares just the entries it
    // meets. The count closes that gap.
    EXPECT_EQ(i, 75u);
    // Keys of a Lua table are unique, so two entries under one name would leave fewer than 75 here
    // even if the array itself has the right length.
    Script(R"(
        local n = 0
        for name, f in pairs(terrain) do n = n + 1 assert(type(f) == "function", name) end
        assert(n == 75, n)
        assert(terrain.GameUnitsInMeter() == 100 and terrain.HeightTileSize() == 200)
        assert(terrain.WaterTileSize() == 800 and terrain.TypeTileSize() == 200)
    )");
}

// Failing calls do not raise a Lua error: they report and return a neutral value (0, false, an
// upright normal of length 4096, an empty table or no value), so the script runs on. If one of
// them raised instead, the calls after it would not be reached.
TEST_F(TerrainLua, ErrorResultsWithoutARealmOrWithBadArguments)
{
    Script(R"(
        local none = point(0, 0, 4096)
        assert(terrain.GetHeight(point(10, 10)) == 0 and terrain.IsPointInBounds(point(10, 10)) == false)
        assert(terrain.GetTerrainNormal(point(10, 10)) == none and terrain.GetSurfaceNormal(point(1, 1)) == none)
        assert(terrain.GetIntersection(point(0, 0, 5), point(9, 9, -5)) == 0)
        assert(select("#", terrain.GetMapSize()) == 0 and terrain.GetMapWidth() == 0)
        assert(terrain.GetLowestWaterLevel() == 0 and terrain.GetAreaHeight(point(5, 5), 100) == 0)
        assert(next(terrain.GetGrassVector(0, 0)) == nil)
        terrain.SetHeightCircle(point(0, 0), 0, 100, 5)
        terrain.ScaleHeight(1, 2)
    )");
    // The script makes twelve calls that need a realm. The bound asks for nine reports, so it does
    // not pin down which calls speak up.
    EXPECT_GE(Reported("pRealm != 0"), 9);
    MakeRealm();
    Script(R"(
        local none = point(0, 0, 4096)
        assert(terrain.GetHeight("here") == 0 and terrain.IsPointUnderWater() == false)
        assert(terrain.GetSurfaceNormal(1) == none and terrain.GetTerrainNormal(point(1, 1), 2) == none)
        assert(terrain.GetIntersection(point(1, 1)) == 0 and terrain.IsWaterInRange(point(1, 1)) == false)
        assert(select("#", terrain.GetGrassVector("x", 0)) == 0)
        assert(terrain.CalcDeepWaterPass("far") == false)
        assert(terrain.GetAreaHeightMin(point(1, 1), "r") == 0)
    )");
    // The four calls with a wrong count are IsPointUnderWater with none, GetTerrainNormal with
    // two, and GetIntersection and IsWaterInRange with one each.
    EXPECT_EQ(Reported("Invalid number of arguments"), 4);
    // Five calls pass a value of the wrong type. This is a lower bound because the wrong-count
    // message also contains the words "expected, got", as the text checked in LayerFiles shows.
    EXPECT_GE(Reported("expected, got"), 5);
}

// One shaped terrain serves all the point queries, so the expected numbers depend on each other: a
// change to the water, the type cell or the slope moves several of them.
TEST_F(TerrainLua, PointQueries)
{
    ZOK::Terrain& t = MakeRealm();
    // Water 1500 over the first water column (x = 0, so samples up to 800
    // see it fall off), a type in one cell, a slope of 45 degrees along x
    // from sample 10 on.
    for (int y = 0; y < 5; ++y)
        t.GetWaterHeights()[y * 5] = 1500;
    // Types are stored per cell, 16 to a row, not per sample. Cell x 12, y 3 covers 2400 to 2599
    // by 600 to 799, which is why the script asks at (2450, 650).
    t.GetTypes()[3 * 16 + 12] = 7;
    // Only the visible layer gets the slope, 200 up for each 200 along. The base layer stays at
    // 1000, and the lowest water level is measured against that one.
    for (int y = 0; y < 17; ++y)
        for (int x = 10; x < 17; ++x)
            t.GetVisibleHeights()[y * 17 + x] = static_cast<uint16_t>(1000 + (x - 10) * 200);
    // Water falls in a straight line from 1500 at x = 0 to 0 at x = 800, so it is 750 at 400. At x
    // = 100 it stands at about 1312, above the ground at 1000; at 600 it is 375, below it. Of the
    // base samples, x = 200 has water at 1125 and x = 400 at 750, so 1125 is the lowest level that
    // still covers ground.
    Script(R"(
        assert(terrain.GetMapWidth() == 3200 and terrain.GetMapHeight() == 3200)
        local w, h = terrain.GetMapSize()
        assert(w == 3200 and h == 3200)
        local gw, gh = terrain.GetGrassMapSize()
        assert(gw == 1 and gh == 1 and terrain.GetGrassMapWidth() == 1 and terrain.GetGrassMapHeight() == 1)
        -- x = width lies outside the map.
        assert(terrain.IsPointInBounds(point(3199, 0)) and not terrain.IsPointInBounds(point(3200, 0)))
        assert(terrain.GetHeight(point(3200, 100)) == 0 and terrain.GetHeight(point(100, 100)) == 1000)
        assert(not terrain.IsPointInBounds(point(-1, 5)))
        assert(terrain.GetTerrainNormal(point(500, 500)) == point(0, 0, 100), "flat ground")
        assert(terrain.GetTerrainNormal(point(3300, 500)) == point(0, 0, 4096))
        -- Keep as stated: components are truncated after adding 0.1, so the
        -- 45-degree slope reads (-70, 0, 70), not (-71, 0, 71).
        assert(terrain.GetTerrainNormal(point(2500, 1000)) == point(-70, 0, 70), tostring(terrain.GetTerrainNormal(point(2500, 1000))))
        assert(terrain.GetTerrainType(point(2450, 650)) == 7 and terrain.GetTerrainType(point(3250, 650)) == 0)
        assert(terrain.GetWaterHeight(point(0, 300)) == 1500 and terrain.GetWaterHeight(point(400, 300)) == 750)
        assert(terrain.GetSurfaceHeight(point(0, 300)) == 1500 and terrain.GetSurfaceHeight(point(1600, 300)) == 1000)
        assert(terrain.IsPointUnderWater(point(100, 100)) and not terrain.IsPointUnderWater(point(600, 100)))
        assert(terrain.IsWaterInRange(point(900, 900), 800) and not terrain.IsWaterInRange(point(2000, 900), 800))
        assert(terrain.IsWaterInRange(point(0, 0), 0) == false, "radius 0 samples nothing")
        assert(terrain.GetLowestWaterLevel() == 1125, "the lowest water standing above a base sample")
        assert(terrain.IsVerticalTerrain(point(500, 500)) == false)
    )");
    // With water at 0 no sample is covered, and the answer is -1, which a script can tell from a
    // real level; without a realm the same call gives 0.
    std::fill_n(t.GetWaterHeights(), 25, 0);
    Script("assert(terrain.GetLowestWaterLevel() == -1, 'a dry map')");
}

// The ground is 1000 everywhere, so each expected point can be worked out by hand.
TEST_F(TerrainLua, Intersection)
{
    MakeRealm();
    // In the third call both ends lie under the ground, by 200 and by 10, and the closer one is
    // lifted onto it. The crossing segment falls from 2000 to 0 over 2000 units of x, so it meets
    // 1000 halfway, at x = 1500; one unit either way is allowed for rounding, and the reversed
    // segment must land on the same spot.
    Script(R"(
        -- Both ends above: the nearer one (smaller height above ground),
        -- dropped onto the ground.
        assert(terrain.GetIntersection(point(500, 500, 1500), point(1500, 1500, 1100)) == point(1500, 1500, 1000))
        assert(terrain.GetIntersection(point(500, 500, 1100), point(1500, 1500, 1100)) == point(1500, 1500, 1000), "b on a tie")
        assert(terrain.GetIntersection(point(500, 500, 800), point(900, 500, 990)) == point(900, 500, 1000))
        -- Across the ground: where the segment meets it.
        local hit = terrain.GetIntersection(point(500, 500, 2000), point(2500, 500, 0))
        assert(hit:x() >= 1499 and hit:x() <= 1501 and hit:y() == 500, tostring(hit))
        local back = terrain.GetIntersection(point(2500, 500, 0), point(500, 500, 2000))
        assert(back:x() >= 1499 and back:x() <= 1501, tostring(back))
        -- Straight down: no horizontal move, no ray.
        assert(terrain.GetIntersection(point(700, 700, 3000), point(700, 700, -10)) == point(700, 700, 1000))
    )");
}

TEST_F(TerrainLua, AreaStatistics)
{
    ZOK::Terrain& t = MakeRealm();
    // A single peak at sample (5, 5), which lies at world position (1000, 1000), the centre of the
    // area queried below.
    t.GetVisibleHeights()[5 * 17 + 5] = 1400;
    for (int i = 0; i < 25; ++i)
        t.GetWaterHeights()[i] = 1200;
    // The average is (1400 + 6 x 1200 + 9 x 1000) / 16 = 17600 / 16 = 1100. Water at 1200 covers
    // the flat ground, yet the height queries still give 1000 there; GetAreaSurfaceMax alone takes
    // it into account, hence 1200 around (2000, 2000), away from the peak.
    Script(R"(
        local p = point(1000, 1000)
        assert(terrain.GetAreaHeightMin(p, 200) == 1000 and terrain.GetAreaHeightMax(p, 200) == 1400)
        assert(terrain.GetAreaHeightRange(p, 200) == 400 and terrain.GetAreaSurfaceMax(p, 200) == 1400)
        -- The 16 lattice points: the peak, six at 1200 around it, nine at 1000.
        assert(terrain.GetAreaHeight(p, 200) == 1100, terrain.GetAreaHeight(p, 200))
        assert(terrain.GetAreaSurfaceMax(point(2000, 2000), 200) == 1200)
        -- No samples: all five are 0 (not 57600 for the minimum, no
        -- division by zero for the average).
        for _, r in ipairs({0, -300}) do
            assert(terrain.GetAreaHeight(p, r) == 0 and terrain.GetAreaHeightMin(p, r) == 0)
            assert(terrain.GetAreaHeightMax(p, r) == 0 and terrain.GetAreaHeightRange(p, r) == 0)
            assert(terrain.GetAreaSurfaceMax(p, r) == 0)
        end
    )");
    // Keep as stated: minimum and average are unsigned 16-bit values.
    std::fill_n(t.GetVisibleHeights(), 17 * 17, 65535);
    // 65535 is the largest sample. It has to come back as a positive number, and the sum behind
    // the average needs more than 16 bits as soon as two such samples are added.
    Script(R"(
        assert(terrain.GetAreaHeight(point(1000, 1000), 300) == 65535)
        assert(terrain.GetAreaHeightMin(point(1000, 1000), 300) == 65535)
    )");
}

// The passability class is an optional second argument that picks the grid to be asked.
TEST_F(TerrainLua, PassabilityClasses)
{
    MakeRealm();
    // Passability cells are 50 units wide, so cell 10 covers 500 to 549, and (525, 525) in the
    // script is its middle.
    m_pWorld->Block(10, 10);
    Script(R"(
        assert(terrain.IsPassable(point(100, 100)) and terrain.IsPassable(point(100, 100), 0))
        assert(terrain.IsPassable(point(525, 525)) == false, "a closed land cell")
        assert(terrain.IsPassable(point(525, 525), 2), "class 2 walks the water grid")
        assert(terrain.IsPassable(point(3300, 100)) == false)
        assert(terrain.IsPassable(point(100, 100), 7) == false and terrain.IsPassable(point(100, 100), -1) == false)
    )");
    // Classes 7 and -1 are reported. The point beyond the map edge also gives false, but without
    // this message.
    EXPECT_EQ(Reported("pathfinding class outside 0..6"), 2);
}

// A grass word carries its class index from bit 11 up. Indices in a script's words refer to the
// name list passed along with them, so placing grass has to translate each index by name into the
// engine's own order.
TEST_F(TerrainLua, Grass)
{
    ZOK::Terrain& t = MakeRealm();
    for (const char* sz : {"Fern", "Tuft"})
        ZOK::AddGrassClass(ZUB::InternedStr(sz));
    // The class order, and with it the index stored in a word, is settled by this sort: Fern
    // becomes 0 and Tuft 1. The constants below rely on that.
    ZOK::SortGrassClasses();
    const uint32_t kFern = 0u << 11, kTuft = 1u << 11;
    // Words in script order; the script's class 0 is "Tuft", 1 unknown, 2
    // "Fern".
    Script(R"(
        local list = terrain.GetGrassClassList()
        assert(#list == 2 and list[1] == "Fern" and list[2] == "Tuft")
        words = {0x10200000 + 0 * 2048, 0x20300000 + 1 * 2048, 0x30400000 + 2 * 2048, 0x01000000 + 0 * 2048}
        terrain.PlaceGrassVector(0, 0, words, {"Tuft", "Nettle", "Fern"})
    )");
    std::vector<uint32_t> words;
    ASSERT_TRUE(t.GetChunkGrass(0, 0, words));
    // Three of the four words survive. The second names Nettle, which is no registered class, and
    // is dropped; script index 0 turns into engine index 1 and script index 2 into 0. The stored
    // order is still the order given.
    EXPECT_EQ(words, (std::vector<uint32_t>{0x10200000 | kTuft, 0x30400000 | kFern, 0x01000000 | kTuft}));
    // Reading back sorts by the whole word, so the word placed last comes first. Reading outside
    // the one-cell map gives an empty table, while placing there is refused. Column 256 is a
    // telling case: cut to 8 bits it would be 0, a valid cell, and the grass there would be
    // replaced.
    Script(R"(
        local v = terrain.GetGrassVector(0, 0)
        assert(#v == 3 and v[1] == 0x01000000 + 2048 and v[2] == 0x10200000 + 2048 and v[3] == 0x30400000, "sorted")
        assert(next(terrain.GetGrassVector(1, 0)) == nil and next(terrain.GetGrassVector(-1, 0)) == nil)
        assert(next(terrain.GetGrassVector(0, -1)) == nil)
        -- Three arguments: nothing, silently. A cell outside the map: refused.
        terrain.PlaceGrassVector(0, 0, {})
        terrain.PlaceGrassVector("0", 0, {}, {})
        terrain.PlaceGrassVector(256, 0, {0x01000000}, {"Fern"})
        terrain.PlaceGrassVector(-1, 0, {0x01000000}, {"Fern"})
        assert(#terrain.GetGrassVector(0, 0) == 3)
        -- No class table: every word is dropped.
        terrain.PlaceGrassVector(0, 0, {0x01000000}, nil)
        assert(#terrain.GetGrassVector(0, 0) == 0)
    )");
    // The two refusals are columns 256 and -1 of PlaceGrassVector. The three reads outside the map
    // add none.
    EXPECT_EQ(Reported("cell outside the grass map"), 2);
    EXPECT_EQ(Reported("Invalid number of arguments") + Reported("expected, got"), 0) << "the bad calls stay silent";
}

TEST_F(TerrainLua, HeightBrushesAndScaling)
{
    ZOK::Terrain& t = MakeRealm();
    std::vector<uint16_t> base = Heights(t, false);
    Script("terrain.SetHeightCircle(point(1000, 1000), 0, 0, 500)");
    std::vector<uint16_t> expected = base;
    // Index 5 * 17 + 5 is the sample at (1000, 1000), rows first, 200 units apart.
    expected[5 * 17 + 5] = 500;
    EXPECT_EQ(Heights(t, false), expected) << "radii 0 and 0: only the centre sample";
    // The brush writes both height layers, so one expected grid serves for both.
    EXPECT_EQ(Heights(t, true), expected);
    // Equal radii leave no falloff band, so a sample is either set to 300 or left alone.
    Script("terrain.SetHeightCircle(point(1000, 1000), 400, 400, 300)");
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 17; ++x) {
            const int dx = x * 200 - 1000, dy = y * 200 - 1000;
            // The rim counts as inside: a sample two steps away along an axis is exactly 400 off
            // and is set. With 200-unit spacing, 13 samples fall within the circle.
            EXPECT_EQ(t.GetBaseHeights()[y * 17 + x], dx * dx + dy * dy <= 400 * 400 ? 300 : 1000) << x << "," << y;
        }
    EXPECT_TRUE(t.GetHeightDirty().max.x > 0);

    // Three different values, so that each layer shows by its own result that it was scaled.
    std::fill_n(t.GetBaseHeights(), 17 * 17, 40000);
    std::fill_n(t.GetVisibleHeights(), 17 * 17, 1000);
    std::fill_n(t.GetWaterHeights(), 25, 600);
    Script("terrain.ScaleHeight(1, 2)");
    EXPECT_EQ(t.GetBaseHeights()[7], 20000);
    EXPECT_EQ(t.GetVisibleHeights()[7], 500);
    EXPECT_EQ(t.GetWaterHeights()[7], 300);
    Script("terrain.ScaleHeight(2, 1) terrain.ScaleHeight(2, 1)");
    // 20000 becomes 40000 and then 80000, which no longer fits: 80000 - 65536 = 14464.
    EXPECT_EQ(t.GetBaseHeights()[7], (20000 * 4) % 65536) << "values wrap in 16 bits";
    EXPECT_EQ(t.GetVisibleHeights()[7], 2000);
    // Denominator 0: an argument error, nothing changes.
    Script("terrain.ScaleHeight(5, 0)");
    EXPECT_EQ(t.GetVisibleHeights()[7], 2000);
    EXPECT_EQ(Reported("denominator"), 1);

    // Smoothing blends toward the average of the square of half the radius.
    std::fill_n(t.GetBaseHeights(), 17 * 17, 1000);
    std::fill_n(t.GetVisibleHeights(), 17 * 17, 1000);
    // Only the visible layer gets the bump, so this checks the smoothing of that layer.
    t.GetVisibleHeights()[5 * 17 + 5] = 1800;
    Script("terrain.SmoothHeightCircle(point(1000, 1000), 400)");
    EXPECT_EQ(t.GetVisibleHeights()[5 * 17 + 5], 1200) << "(1800 + 3 x 1000) / 4 at the centre";
    Script("terrain.ChangeHeightCircle(point(2000, 2000), 200, 400, 50)");
    // The centre lies inside the inner radius and takes the full change, 1000 + 50.
    EXPECT_EQ(t.GetBaseHeights()[10 * 17 + 10], 1050);
    Script("terrain.SetWaterCircle(point(1600, 1600), 0, 0, 900)");
    // Water samples are 800 units apart, so (1600, 1600) is column 2 of row 2 in the 5 x 5 grid.
    EXPECT_EQ(t.GetWaterHeights()[2 * 5 + 2], 900);
}

// The first argument is how far below the water the edge ends up, the second how many rings of
// samples from the border inwards are raised. Both may be left out.
TEST_F(TerrainLua, RaiseUnderwaterEdges)
{
    ZOK::Terrain& t = MakeRealm();
    std::vector<uint16_t> before = Heights(t, false);
    Script("terrain.RaiseUnderwaterEdges()");
    EXPECT_EQ(Heights(t, false), before) << "no water, no change";
    // Empty the boxes again, or the check after the next call could pass on marks left by the
    // first one.
    t.ClearHeightDirty();
    t.ClearPassDirty();
    std::fill_n(t.GetWaterHeights(), 25, 1500);
    Script("terrain.RaiseUnderwaterEdges(10, 0)");
    EXPECT_EQ(Heights(t, false), before) << "rings 0 only marks the boxes";
    EXPECT_TRUE(IsWhole(t.GetHeightDirty()));
    EXPECT_TRUE(IsWhole(t.GetPassDirty()));
    Script("terrain.RaiseUnderwaterEdges(100, 2)");
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 17; ++x) {
            // A sample's ring is its distance to the nearest border. Sample (1, 8) is in ring 1
            // and is raised to 1500 - 100 = 1400; (2, 8) is in ring 2 and keeps 1000.
            const bool bEdge = std::min({x, y, 16 - x, 16 - y}) < 2;
            EXPECT_EQ(t.GetBaseHeights()[y * 17 + x], bEdge ? 1400 : 1000) << x << "," << y;
            EXPECT_EQ(t.GetVisibleHeights()[y * 17 + x], bEdge ? 1400 : 1000) << x << "," << y;
        }
    // Any ring count stays on the grid: the rings stop at the middle.
    Script("terrain.RaiseUnderwaterEdges(0, 1000000) terrain.RaiseUnderwaterEdges(0, -5)");
    // The middle sample is ring 8, the ninth and last, so an endless ring count reaches it and
    // lifts it to the water level, 1500 - 0. The call with -5 rings then leaves it there.
    EXPECT_EQ(t.GetBaseHeights()[8 * 17 + 8], 1500);
}

// There are two type maps, the working one and the loaded one, and the edits differ in which of
// them they touch and whether they mark the dirty box.
TEST_F(TerrainLua, TypeEdits)
{
    ZOK::Terrain& t = MakeRealm();
    Script("terrain.SetTerrainType(point(450, 250), 4)");
    // (450, 250) divided by the 200-unit cell size gives column 2, row 1.
    EXPECT_EQ(t.GetTypes()[1 * 16 + 2], 4);
    EXPECT_EQ(t.GetLoadedTypes()[1 * 16 + 2], 0) << "the working map only";
    EXPECT_TRUE(t.GetTypeDirty().max.x == 0);
    // A cell is painted when its centre (corner + 100) lies within r.
    Script("terrain.SetTypeCircle(point(1000, 1000), 150, 6)");
    // Cell centres near the brush lie at 700, 900, 1100 and 1300. An offset of 100 both ways gives
    // 20000, within 150 x 150 = 22500, while an offset of 300 does not fit. So four cells are
    // painted, and unlike SetTerrainType the brush writes both maps.
    for (int y = 3; y < 7; ++y)
        for (int x = 3; x < 7; ++x) {
            const int dx = x * 200 + 100 - 1000, dy = y * 200 + 100 - 1000;
            const int nExpected = dx * dx + dy * dy <= 150 * 150 ? 6 : 0;
            EXPECT_EQ(t.GetTypes()[y * 16 + x], nExpected) << x << "," << y;
            EXPECT_EQ(t.GetLoadedTypes()[y * 16 + x], nExpected) << x << "," << y;
        }
    // Keys are old types and values new ones. Cell (4, 4) was painted 6 by the circle and cell (2,
    // 1) was set to 4 before it, so this step depends on both edits above.
    Script("terrain.RemapType({[6] = 2, [4] = 3})");
    EXPECT_EQ(t.GetTypes()[4 * 16 + 4], 2);
    EXPECT_EQ(t.GetTypes()[1 * 16 + 2], 3);
    EXPECT_TRUE(IsWhole(t.GetTypeDirty()));
}

// How a height file is read depends on the mapdata.lua beside it, so the same heights are saved
// into two folders: one without that file and one that gets two versions of it in turn.
TEST_F(TerrainLua, HeightFiles)
{
    ZOK::Terrain& t = MakeRealm();
    std::filesystem::create_directories(m_folder / "a");
    std::filesystem::create_directories(m_folder / "b");
    // A ramp gives each sample its own value, up to 288 x 3 = 864, so shifted or swapped samples
    // would show.
    for (int i = 0; i < 17 * 17; ++i)
        t.GetBaseHeights()[i] = static_cast<uint16_t>(i * 3);
    ASSERT_TRUE(t.SaveHeightMap("a/h.terrain", false));
    ASSERT_TRUE(t.SaveHeightMap("b/h.terrain", false));
    const std::vector<uint16_t> saved = Heights(t, false);
    // Overwrite the layer first; otherwise the comparison after loading would pass even if nothing
    // was read.
    std::fill_n(t.GetBaseHeights(), 17 * 17, 7);
    // No mapdata.lua: the file is read as it is, into the base layer.
    Script("terrain.LoadHeightMap('a/h.terrain')");
    EXPECT_EQ(Heights(t, false), saved);
    Script("terrain.LoadHeightMap('a/h.terrain', true)");
    EXPECT_EQ(Heights(t, true), saved);
    // The map data runs without libraries: a file that reaches for os or
    // io fails and counts as missing.
    Write("victim.txt", "keep");
    Write("b/mapdata.lua", "os.remove('victim.txt') game.mapdata = {XORed = 0}");
    std::fill_n(t.GetVisibleHeights(), 17 * 17, 7);
    Script("terrain.LoadHeightMap('b/h.terrain', true)");
    // This check carries the case: the map data sets XORed to 0, so the heights below would come
    // out the same whether or not the file ran to its end.
    EXPECT_TRUE(std::filesystem::exists(m_folder / "victim.txt"));
    EXPECT_EQ(Heights(t, true), saved);
    // With XORed map data the visible layer is base XOR file.
    Write("b/mapdata.lua", "game.mapdata = {XORed = 1}");
    std::fill_n(t.GetBaseHeights(), 17 * 17, 0x0F0F);
    Script("terrain.LoadHeightMap('b/h.terrain')");
    // Sample 1 was saved as 3, and 3 XOR 0x0F0F is 0x0F0C. The result goes to the visible layer
    // although the script passes no second argument.
    for (int i = 0; i < 17 * 17; ++i)
        ASSERT_EQ(t.GetVisibleHeights()[i], saved[i] ^ 0x0F0F) << i;
    EXPECT_TRUE(IsWhole(t.GetHeightDirty()));

    Script("terrain.SaveHeightMapUncompressed('raw.terrain', true) terrain.SaveHeightMap('x.terrain', true, 1)");
    // The raw file is the bare samples, 289 of two bytes each, 578 in all. The SaveHeightMap call
    // with a third argument is refused, so x.terrain is not created.
    EXPECT_EQ(std::filesystem::file_size(m_folder / "raw.terrain"), 17u * 17u * 2u);
    EXPECT_FALSE(std::filesystem::exists(m_folder / "x.terrain"));
    // Import: (w - 1) x (h - 1) bytes are 8-bit samples over min..max; any
    // other size is refused and changes nothing.
    Write("img.raw", std::string(16 * 16, char(255)));
    Write("bad.raw", std::string(100, char(1)));
    Script("terrain.ImportHeightMap('bad.raw', 0, 1000)");
    EXPECT_EQ(Reported("no other information available"), 1);
    EXPECT_EQ(t.GetBaseHeights()[0], 0x0F0F);
    Script("terrain.ImportHeightMap('img.raw', 100, 1100)");
    EXPECT_EQ(t.GetBaseHeights()[0], 1100);
    // The far corner has no byte of its own in the image, yet it must be filled too, and in the
    // visible layer as well as the base layer.
    EXPECT_EQ(t.GetVisibleHeights()[16 * 17 + 16], 1100);
}

// The map's objects file from the scripts: what SaveMapObjects writes,
// LoadMapObjects gives back field by field; an entry outside the ranges the
// reader takes writes nothing (the old file stays), and a file the reader
// refuses gives nil and the reason, never running anything of it.
TEST_F(TerrainLua, MapObjectsFileRoundTripAndRefusals)
{
    MakeRealm();
    std::filesystem::create_directories(m_folder / "m");
    Write("m/run.lua", "return {\n  {class = \"Tree\", x = 1, y = os.exit()},\n}\n-- end of objects\n");
    // The tree leaves out most fields, so it shows the defaults: no z, scale 100, and 4096 as the
    // third axis part. The house's axis is tilted by 45 degrees, 4096 / 1.414 being about 2896. x
    // = 3200 is accepted here although IsPointInBounds excludes it, and 3201 is the first value
    // refused. check runs again after each refusal to show that the old file is intact.
    Script(R"(
        local n = terrain.SaveMapObjects('m/objects.lua', {{class = 'House', x = 3200, y = 10, z = 1500, angle = 90,
            scale = 120, color = -8372160, axis = {0, 2896, 2896}}, {class = 'Tree', x = 0, y = 3000}})
        assert(n == 2, tostring(n))
        local function check()
            local t = assert(terrain.LoadMapObjects('m/objects.lua'))
            local h, r = t[1], t[2]
            assert(#t == 2 and h.class == 'House' and h.x == 3200 and h.y == 10 and h.z == 1500 and h.angle == 90)
            assert(h.scale == 120 and h.color == -8372160 and h.axis[1] == 0 and h.axis[2] == 2896)
            assert(r.class == 'Tree' and r.z == nil and r.scale == 100 and r.axis[3] == 4096)
        end
        check()
        -- Beyond the 3200-unit map, scaled to nothing, no entry: nothing is
        -- written, the old file stays.
        local cases = {
            {{{class = 'Tree', x = 3201, y = 0}}, 'line 3: x 3201 is outside 0 .. 3200'},
            {{{class = 'Tree', x = 1, y = 0, scale = 0}}, 'line 3: scale 0 is outside 10 .. 1000'},
            {{5}, 'entry 1 is no object entry'},
        }
        for _, c in ipairs(cases) do
            local none, why = terrain.SaveMapObjects('m/objects.lua', c[1])
            assert(none == nil and why == c[2], tostring(why))
            check()
        end
        local none, why = terrain.LoadMapObjects('m/none.lua')
        assert(none == nil and why == 'no such file', why)
        none, why = terrain.LoadMapObjects('m/run.lua')
        assert(none == nil and why == 'line 2: y: a whole number expected', why)
    )");
}

// Saves the water, type and road layers, wipes them in memory and loads them back, so what is
// found afterwards came from the files.
TEST_F(TerrainLua, LayerFiles)
{
    ZOK::Terrain& t = MakeRealm();
    std::fill_n(t.GetWaterHeights(), 25, 321);
    // Set in the loaded map alone, which is the one SaveTypeMap writes. Loading then fills both
    // maps, as the two checks on cell 5 show.
    t.GetLoadedTypes()[5] = 9;
    t.GetPassGrid(3)->Set(2, 3, false);
    Script(R"(
        terrain.SaveWaterHeightMap('w.water')
        terrain.SaveTypeMap('t.type')
        terrain.SaveRoadMap('r')
        terrain.SaveTypeMap('t.type', 2)
    )");
    EXPECT_EQ(Reported("Invalid number of arguments - 1 expected, got 2"), 1);
    // SaveRoadMap takes a base path and adds the extension itself; grid 3, changed above, is the
    // one stored here.
    EXPECT_TRUE(std::filesystem::exists(m_folder / "r.deepwatr")) << "the sailable grid";
    std::fill_n(t.GetWaterHeights(), 25, 0);
    t.GetLoadedTypes()[5] = 0;
    t.GetPassGrid(3)->Set(2, 3, true);
    Script("terrain.LoadWaterHeightMap('w.water') terrain.LoadTypeMap('t.type') terrain.LoadRoadMap('r')");
    EXPECT_EQ(t.GetWaterHeights()[24], 321);
    EXPECT_EQ(t.GetLoadedTypes()[5], 9);
    EXPECT_EQ(t.GetTypes()[5], 9);
    // Set was called with (2, 3) while this asks for (3, 2): after the grid number, GetPassCell
    // takes the two coordinates in the opposite order.
    EXPECT_FALSE(t.GetPassCell(3, 3, 2));
    Script("terrain.LoadWaterHeightMap('')");
    EXPECT_EQ(t.GetWaterHeights()[24], 0) << "an empty path clears the water";
    Script("terrain.SaveSplatTextures('splat')");
    EXPECT_FALSE(std::filesystem::exists(m_folder / "splat"));
}

// Records the requests that reach the renderer.
struct RecordingBackend {
    struct Backend : public ZOKTest::IdleBackend {
        // Null means accepted, anything else is the error. A refused request is recorded as well,
        // so the list shows what was asked and not what succeeded.
        const char* RequestTerrainRender(ZOK::TerrainRenderRequest n, const char* szPath) override
        {
            m_Requests.push_back(std::to_string(static_cast<int>(n)) + ":" + szPath);
            // The counter drops with each request: starting from 2, the first two are refused and
            // the third sees 0 and passes. From 0 on it merely goes negative, and nothing more is
            // refused.
            return m_nRefused-- > 0 ? ZUB::SetError("Terrain Request Error", "refused by the test") : nullptr;
        }
        std::vector<std::string> m_Requests;
        // The next requests refused.
        int m_nRefused = 0;
    } m_Backend;
    RecordingBackend() { ZOK::SetGameBackend(&m_Backend); }
    ~RecordingBackend() { ZOK::SetGameBackend(nullptr); }
};

// Compares the full list of requests in order, so a missing, extra or swapped one fails the test.
TEST_F(TerrainLua, RendererRequests)
{
    MakeRealm();
    RecordingBackend recorder;
    using R = ZOK::TerrainRenderRequest;
    auto req = [](R n, const char* sz) { return std::to_string(static_cast<int>(n)) + ":" + sz; };
    // Both flags are globals that another test may have left set, so they are cleared before the
    // script as well as after the checks.
    ZOK::g_bBakeTerrainRequested = false;
    ZOK::g_bShoreUpdateRequested = false;
    // Opens are counted: the second open just raises the count, the second close brings it to zero
    // and sends the one close request, and the third has nothing left to close. That leaves one
    // open and one close in the list.
    Script(R"(
        terrain.OpenTerrainStaticDataPack('maps/one')
        terrain.OpenTerrainStaticDataPack('maps/two')
        terrain.CloseTerrainStaticDataPack()
        terrain.CloseTerrainStaticDataPack()
        terrain.CloseTerrainStaticDataPack()
        terrain.LoadAOTexture('ao.dds') terrain.SaveAOTexture('ao2.dds')
        terrain.LoadTerrainVb('vb') terrain.SaveTerrainVb('vb2')
        terrain.LoadBakedTexture('baked.dds') terrain.SaveBakedTerrainToFile('shot.tga')
        terrain.SaveTerrainTextures() terrain.RecreateLOD() terrain.ResetTerrains() terrain.RemapTerrain(0, 0)
        terrain.UpdateShore()
        terrain.SaveBakedTexture('bake.dds')
        terrain.LoadAOTexture()
    )");
    // ResetTerrains and RemapTerrain end in the same request, hence the two equal entries at the
    // end. UpdateShore and SaveBakedTexture do not appear, since they set the flags checked below
    // instead.
    EXPECT_EQ(recorder.m_Backend.m_Requests,
              (std::vector<std::string>{req(R::kOpenStaticDataPack, "maps/one/terrain.hpk"),
                                        req(R::kCloseStaticDataPack, ""), req(R::kLoadAOTexture, "ao.dds"),
                                        req(R::kSaveAOTexture, "ao2.dds"), req(R::kLoadTerrainVb, "vb"),
                                        req(R::kSaveTerrainVb, "vb2"), req(R::kLoadBakedTexture, "baked.dds"),
                                        req(R::kSaveBakedTerrainToFile, "shot.tga"), req(R::kSaveTerrainTextures, ""),
                                        req(R::kRecreateLOD, ""), req(R::kResetTerrainTextures, ""),
                                        req(R::kResetTerrainTextures, "")}));
    EXPECT_TRUE(ZOK::g_bShoreUpdateRequested);
    EXPECT_TRUE(ZOK::g_bBakeTerrainRequested);
    EXPECT_EQ(ZOK::g_BakedTextureSavePath, "bake.dds");
    // From the last call, LoadAOTexture with no path, which sends no request.
    EXPECT_EQ(Reported("Invalid number of arguments - 1 expected, got 0"), 1);
    ZOK::g_bBakeTerrainRequested = false;
    ZOK::g_bShoreUpdateRequested = false;
    ZOK::g_BakedTextureSavePath.clear();
}

// A request the renderer refuses is reported to the script, and a pack
// that could not be opened is not counted: the next open asks again.
TEST_F(TerrainLua, RefusedRendererRequestsAreReported)
{
    MakeRealm();
    RecordingBackend recorder;
    using R = ZOK::TerrainRenderRequest;
    auto req = [](R n, const char* sz) { return std::to_string(static_cast<int>(n)) + ":" + sz; };
    // Covers the first open and SaveTerrainTextures; the second open is the first request to be
    // accepted.
    recorder.m_Backend.m_nRefused = 2;
    Script(R"(
        terrain.OpenTerrainStaticDataPack('maps/one')
        terrain.SaveTerrainTextures()
        terrain.OpenTerrainStaticDataPack('maps/one')
        terrain.CloseTerrainStaticDataPack()
    )");
    // Had the refused open been counted, the second open would be missing from this list. The
    // close goes out at once because just one open counts.
    EXPECT_EQ(recorder.m_Backend.m_Requests,
              (std::vector<std::string>{req(R::kOpenStaticDataPack, "maps/one/terrain.hpk"),
                                        req(R::kSaveTerrainTextures, ""),
                                        req(R::kOpenStaticDataPack, "maps/one/terrain.hpk"),
                                        req(R::kCloseStaticDataPack, "")}));
    EXPECT_EQ(Reported("refused by the test"), 2);
}

TEST_F(TerrainLua, FilePathsOutsideTheGameAreRefused)
{
    MakeRealm();
    RecordingBackend recorder;
    ZOK::g_bBakeTerrainRequested = false;
    // Each path breaks the rule in its own way: an absolute path behind an allowed folder, steps
    // upwards with either kind of slash, a plain absolute path, and a zero byte in the middle,
    // where a C string would end at ".dds" although Lua's string goes on.
    Script(R"(
        for _, path in ipairs({"write//tmp/x/ESCAPED.dds", "write/../x", "..\\x", "AppData/../../x", "/tmp/x",
                               "AppData/x.dds\0.txt"}) do
            terrain.SaveBakedTexture(path) terrain.SaveAOTexture(path) terrain.SaveBakedTerrainToFile(path)
            terrain.SaveTerrainVb(path) terrain.LoadAOTexture(path)
        end
    )");
    EXPECT_TRUE(recorder.m_Backend.m_Requests.empty());
    // SaveBakedTexture sends no request but raises this flag, so an empty request list would not
    // show that it was refused.
    EXPECT_FALSE(ZOK::g_bBakeTerrainRequested);
    // Six paths through five functions.
    EXPECT_EQ(Reported("refused path "), 30);
}

// The height, water, type and road map files go by the same rule: with a
// terrain to save, nothing is written or read outside the game's folders.
TEST_F(TerrainLua, MapFilePathsOutsideTheGameAreRefused)
{
    MakeRealm();
    // The folder really exists, so a write that got through would leave a file in it to be found.
    const std::filesystem::path outside = std::filesystem::temp_directory_path() / "vellora-hostile-terrain";
    std::filesystem::create_directories(outside);
    Script(("OUTSIDE = 'write/" + outside.string() + "/'").c_str());
    // OUTSIDE begins with the six characters "write/", so sub(7) leaves the bare absolute path.
    Script(R"(
        local paths = {OUTSIDE .. "ESCAPED", "write/../ESCAPED", "..\\ESCAPED", "AppData/../../ESCAPED",
                       OUTSIDE:sub(7) .. "ESCAPED", "AppData/x.hm\0.txt"}
        for _, name in ipairs{"SaveHeightMap", "SaveHeightMapUncompressed", "LoadHeightMap", "SaveWaterHeightMap",
                              "LoadWaterHeightMap", "SaveTypeMap", "LoadTypeMap", "SaveRoadMap", "LoadRoadMap"} do
            for _, path in ipairs(paths) do terrain[name](path) end
        end
        for _, path in ipairs(paths) do terrain.ImportHeightMap(path, 0, 100) end
        for _, path in ipairs(paths) do terrain.SaveMapObjects(path, {}) terrain.LoadMapObjects(path) end
    )");
    // Nine functions by six paths are 54, ImportHeightMap adds 6, and saving and loading map
    // objects adds 12.
    EXPECT_EQ(Reported("refused path "), 72);
    EXPECT_TRUE(std::filesystem::is_empty(outside));
    // The checks above do not end the test when they fail, so the folder is removed either way.
    std::filesystem::remove_all(outside);
}

TEST_F(TerrainLua, PassabilityAndNewRealm)
{
    ZOK::Terrain& t = MakeRealm();
    // The call's visible effect here is that the whole map is marked for a new passability pass.
    Script("terrain.UpdateTerrainDebugDraw()");
    EXPECT_TRUE(IsWhole(t.GetPassDirty()));
    // Water over the whole map, deep enough to sail: the sailable grid is
    // the water grid eroded by 100 / 50 cells.
    t.GetPassGrid(3)->Set(30, 30, false);
    Script("terrain.CalcDeepWaterPass(100)");
    // The cell was closed by hand just before, so finding it open shows that the grid was computed
    // anew. It lies well over two cells from any border, out of reach of the erosion.
    EXPECT_TRUE(t.GetPassCell(3, 30, 30));
    // The call does not build a terrain; it stores the request in globals, raises a flag and
    // returns the sample counts the new terrain will have, 65 for 100 and 33 for 60.
    Script(R"(
        local w, h = terrain.SetNewRealmTerrain(point(100, 60), 10, 2, "missions/w/", "R", "save", "maps/r/")
        assert(w == 65 and h == 33, w .. " " .. h)
    )");
    EXPECT_TRUE(ZOK::g_bSettingNewTerrain.load());
    EXPECT_EQ(ZOK::g_NewRealmTerrain.m_Size, Point(100, 60));
    EXPECT_EQ(ZOK::g_NewRealmTerrain.m_nHeight, 10);
    EXPECT_EQ(ZOK::g_NewRealmTerrain.m_nTerrainType, 2);
    EXPECT_EQ(ZOK::g_NewRealmTerrain.m_SaveName, "save");
    EXPECT_EQ(ZOK::g_NewRealmTerrain.m_RealmFolder, "maps/r/");
    // Take the stored request back. The flag must be down before the next script, whose check is
    // that a call with six arguments instead of seven returns nothing and does not raise it.
    ZOK::g_bSettingNewTerrain.store(false);
    ZOK::g_NewRealmTerrain = ZOK::NewRealmTerrainRequest();
    ZOK::RequestWorld("", "");
    Script("assert(select('#', terrain.SetNewRealmTerrain(point(1, 1), 1, 1, 'a', 'b', 'c')) == 0)");
    EXPECT_FALSE(ZOK::g_bSettingNewTerrain.load());
}

// The samples a new terrain gets for a size coordinate, which a script
// gives: ordinary sizes as before, and any integer without overflow.
TEST(NewTerrain, SamplesForEverySizeCoordinate)
{
    const struct {
        int m_nCoordinate;
        int m_nSamples;
    } cases[] = {
        {100, 65}, {60, 33}, {34, 33}, {33, 17}, {32, 17}, {1, 1}, {0, 1}, {-100, -31},
        {INT_MAX, 1073741825}, {INT_MIN, -1073741807},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZOK::NewTerrainSamples(c.m_nCoordinate), c.m_nSamples) << c.m_nCoordinate;
}

} // namespace
