/*
 * Checks how terrain types are read from the scripts' tables, found by name, shown as one another
 * and translated for surfaces. The fixture gives each test a fresh script state whose tables hold
 * three named types with gaps between them. A test may change those tables first; loading then
 * turns them into records that the lookups read. The records, the display remap with its changed
 * flags and the startup flags are global, so teardown clears them before the next test.
 */
#include "ZOK/world/geTerrainTextures.h"

#include <gtest/gtest.h>

#include "ZOK/app/appConfig.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/world/geTerrain.h"

namespace {

// A script state holding the scripts' terrain tables.
class TerrainTypes : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(ZOK::CreateLuaStateWithHeap(8), nullptr);
        ASSERT_TRUE(ZOK::RunLuaString(ZOK::g_L, R"(
            TerrainTextures = { terrains = {
                [0] = { name = "Grass", diffuse = "grass.dds", tiles = 2, angle = 45, vertical = 7 },
                [1] = { name = "Sand", diffuse = "sand.dds", noAO = 1 },
                [5] = { name = "Rock", normal = "rock_n.dds", selfillum = 0 },
            } }
            TransitionTerrains = { ["Grass:Rock"] = "Sand", ["Nope"] = "Sand", [":Rock"] = "Sand" }
        )"));
    }
    void TearDown() override
    {
        ZOK::ClearTerrainTextures();
        ZOK::CloseLuaState();
        ZOK::g_FastStartupFlags = 0;
    }
};

TEST_F(TerrainTypes, RecordsGapsAndLookups)
{
    ZOK::LoadTerrainTextures();
    // The count is the highest key plus one: keys 0, 1 and 5 give 6 records, and the gaps 2, 3 and
    // 4 hold records with empty names.
    ASSERT_EQ(ZOK::GetTerrainTypeCount(), 6);
    const ZOK::TerrainTexture& grass = ZOK::GetTerrainTexture(0);
    EXPECT_EQ(grass.m_Name, "Grass");
    EXPECT_EQ(grass.m_Icon, "UI/editor/grass.dds");
    EXPECT_FLOAT_EQ(grass.m_fTiles, 2.0f);
    EXPECT_EQ(grass.m_nAngle, 45);
    // The script's vertical = 7 is stored as 1: a non-zero number becomes a flag.
    EXPECT_EQ(grass.m_bVertical, 1);
    EXPECT_EQ(ZOK::GetTerrainTexture(1).m_bNoAO, 1);
    // Rock sets no tiles, so it gets the default of 4.
    EXPECT_FLOAT_EQ(ZOK::GetTerrainTexture(5).m_fTiles, 4.0f);
    EXPECT_EQ(ZOK::GetTerrainTexture(5).m_Normal, "rock_n.dds");
    EXPECT_EQ(ZOK::GetTerrainTexture(3).m_Name, "");
    // Type bytes past the table read record 0.
    EXPECT_EQ(ZOK::GetTerrainTexture(6).m_Name, "Grass");
    EXPECT_EQ(ZOK::GetTerrainTexture(255).m_Name, "Grass");

    EXPECT_EQ(ZOK::GetTerrainTypeIndex("Rock"), 5);
    // An empty name matches the first gap, record 2. A name that matches nothing gives 0, the same
    // answer as a real match on type 0.
    EXPECT_EQ(ZOK::GetTerrainTypeIndex(""), 2);
    EXPECT_EQ(ZOK::GetTerrainTypeIndex("Lava", "house"), 0);

    int nOut = 0;
    // Type 5 is Rock and type 0 is Grass, so this call finds the key "Grass:Rock" though Rock is
    // passed first. The value "Sand" comes back as its index, 1.
    EXPECT_TRUE(ZOK::GetTransitionTerrain(5, 0, nOut));
    EXPECT_EQ(nOut, 1);
    EXPECT_FALSE(ZOK::GetTransitionTerrain(0, 0, nOut));
    EXPECT_FALSE(ZOK::GetTransitionTerrain(0, 1, nOut));
}

TEST_F(TerrainTypes, DisplayRemapAndChangedFlags)
{
    ZOK::LoadTerrainTextures();
    // Loading marks all six types as changed. Taking a flag also clears it, so a second read is
    // false, and an index past the table reads false.
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(ZOK::TakeTerrainChanged(i)) << i;
    EXPECT_FALSE(ZOK::TakeTerrainChanged(0));
    EXPECT_FALSE(ZOK::TakeTerrainChanged(6));

    ZOK::RemapTerrain(3, 1);
    EXPECT_EQ(ZOK::GetTerrainTexture(3).m_Name, "Sand");
    EXPECT_TRUE(ZOK::TakeTerrainChanged(3));
    EXPECT_FALSE(ZOK::TakeTerrainChanged(3));
    // Lookups go through the remap: type 0 now shows "Sand", no type
    // shows "Rock" once type 5 shows "Sand" too.
    ZOK::RemapTerrain(0, 1);
    EXPECT_EQ(ZOK::GetTerrainTypeIndex("Sand"), 0);
    ZOK::RemapTerrain(5, 1);
    EXPECT_EQ(ZOK::GetTerrainTypeIndex("Rock"), 0);

    ZOK::RemapTerrain(6, 1);
    // A negative target is refused and leaves type 2 unflagged.
    ZOK::RemapTerrain(2, -1);
    EXPECT_FALSE(ZOK::TakeTerrainChanged(2));
    ZOK::ResetTerrainRemap();
    EXPECT_EQ(ZOK::GetTerrainTexture(3).m_Name, "");
    // Type 2 was never remapped, yet the reset flags it as changed.
    EXPECT_TRUE(ZOK::TakeTerrainChanged(2));
}

TEST_F(TerrainTypes, FastStartupKeepsTheFirstNamedRecord)
{
    ZOK::g_FastStartupFlags = ZOK::kFastStartupNoTerrainTypes;
    // With type 0 removed, record 0 has no name and Sand at 1 is the first named one. Loading ends
    // there, which gives a count of 2.
    ASSERT_TRUE(ZOK::RunLuaString(ZOK::g_L, "TerrainTextures.terrains[0] = nil"));
    ZOK::LoadTerrainTextures();
    EXPECT_EQ(ZOK::GetTerrainTypeCount(), 2);
    EXPECT_EQ(ZOK::GetTerrainTexture(1).m_Name, "Sand");
}

TEST_F(TerrainTypes, SurfaceRemaps)
{
    EXPECT_EQ(ZOK::RemapSurfaceTerrainType(4), 4);
    ZOK::AddSurfacesTerrainRemap({{4, 9}}, "winter");
    // Adding a remap only stores it under its name; it takes effect once that name is set. Adding
    // to the name in use changes the answer at once, and setting a name without entries maps types
    // to themselves.
    EXPECT_EQ(ZOK::RemapSurfaceTerrainType(4), 4);
    ZOK::SetSurfacesTerrainRemap("winter");
    EXPECT_EQ(ZOK::RemapSurfaceTerrainType(4), 9);
    EXPECT_EQ(ZOK::RemapSurfaceTerrainType(5), 5);
    ZOK::AddSurfacesTerrainRemap({{4, 2}}, "winter");
    EXPECT_EQ(ZOK::RemapSurfaceTerrainType(4), 2);
    ZOK::SetSurfacesTerrainRemap("summer");
    EXPECT_EQ(ZOK::RemapSurfaceTerrainType(4), 4);
}

// Two lookups of a type by name: a realm's "BaseLayer" matches without
// regard to case and takes the last type that matches; entities and the
// editor name a type exactly and get the first.
TEST_F(TerrainTypes, TheBaseLayerMatchesAnyCaseAndEntitiesTheExactName)
{
    // Fills two gaps with names that differ from Rock and Sand just in case. "rock" then has base
    // layer 5, the later of 2 and 5, but no exact match, so 0. The empty name is exact only at the
    // remaining gap, 4.
    ASSERT_TRUE(ZOK::RunLuaString(ZOK::g_L, R"(
        TerrainTextures.terrains[2] = { name = "ROCK" }
        TerrainTextures.terrains[3] = { name = "sand" }
    )"));
    ZOK::LoadTerrainTextures();
    const struct {
        const char* szName;
        int nBaseLayer, nExact;
    } cases[] = {
        {"Rock", 5, 5}, {"rock", 5, 0}, {"ROCK", 5, 2}, {"Sand", 3, 1}, {"SAND", 3, 0}, {"sand", 3, 3},
        {"grass", 0, 0}, {"Grass", 0, 0},  {"Lava", 0, 0}, {"", 0, 4},     {"Rocks", 0, 0}, {"Roc", 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ZOK::Terrain::FindBaseLayer(c.szName), c.nBaseLayer) << c.szName;
        EXPECT_EQ(ZOK::GetTerrainTypeIndex(c.szName), c.nExact) << c.szName;
    }
}

// Uses no fixture, so no script state exists and nothing is loaded. Type 3 is then past the table
// and reads the default record 0.
TEST(TerrainTypesEmpty, WithoutScriptsOneDefaultRecord)
{
    EXPECT_EQ(ZOK::GetTerrainTexture(3).m_Name, "");
    EXPECT_FLOAT_EQ(ZOK::GetTerrainTexture(0).m_fTiles, 4.0f);
    EXPECT_EQ(ZOK::GetTerrainTypeIndex("x"), 0);
    int nOut = 0;
    EXPECT_FALSE(ZOK::GetTransitionTerrain(0, 1, nOut));
}

} // namespace
