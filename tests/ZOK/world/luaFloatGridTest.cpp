// Float grids against a realm's terrain and the file system: the terrain
// copies, writing terrain types back and the TGA image. The grid
// arithmetic itself is tested from tests/lua/grid.lua.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/ZOK/world/geTestRealm.h"
#include "ZOK/world/geTerrain.h"
#include "ZOK/world/luaFloatGrid.h"
#include "luaWorldTestUtil.h"

namespace {

class FloatGridLua : public ZOKTest::WorldLuaTest {
protected:
    // A terrain of 17 x 17 samples (16 x 16 cells, 5 x 5 water samples):
    // base height x x 100 + y, water 500 over the first two water columns,
    // type (x + y) % 7 in the loaded types.
    static ZOK::Terrain* MakeTerrain()
    {
        auto* pTerrain = new ZOK::Terrain();
        pTerrain->Allocate(17, 17);
        for (int y = 0; y < 17; ++y)
            for (int x = 0; x < 17; ++x)
                pTerrain->GetBaseHeights()[y * 17 + x] = static_cast<uint16_t>(x * 100 + y);
        for (int y = 0; y < pTerrain->GetWaterHeight(); ++y)
            for (int x = 0; x < 2; ++x)
                pTerrain->GetWaterHeights()[y * pTerrain->GetWaterWidth() + x] = 500;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                pTerrain->GetLoadedTypes()[y * 16 + x] = static_cast<uint8_t>((x + y) % 7);
        return pTerrain;
    }
};

TEST_F(FloatGridLua, TerrainCopies)
{
    ZOKTest::RealmSession session(ZUB::Point(3200, 3200), MakeTerrain());
    Script(R"(
        local h = GetHeightGrid()
        assert(h:size() == 16)
        for _, c in ipairs({{0, 0}, {3, 5}, {15, 15}, {15, 0}}) do
            local expected = (c[1] * 100 + c[2]) * 1024 / 100
            local diff = h(c[1], c[2]) - expected
            assert(diff <= 1 and diff >= -1, "height x 0.01 at " .. c[1] .. "," .. c[2])
        end
        local t = GetTerrainGrid()
        assert(t:size() == 16 and t(3, 5) == 1 and t(6, 0) == 6 and t(15, 15) == 2)
        -- Keep as stated: the mask is 1024.0 (a script value of 1024 x 1024).
        local w = GetWaterMaskGrid()
        assert(w:size() == 16, "17 samples: 16 is a power of two")
        -- Water 500 falls to 0 between x = 800 and 1600; the ground rises by
        -- 100 a sample: columns 0 to 4 lie under water.
        assert(w(0, 0) == 1024 * 1024 and w(3, 9) == 1024 * 1024 and w(4, 15) == 1024 * 1024)
        assert(w(5, 0) == 0 and w(15, 15) == 0, "water at or below the ground")
    )");
}

TEST_F(FloatGridLua, SetTerrainTypeLeavesCellsOutsideTheGrids)
{
    ZOKTest::RealmSession session(ZUB::Point(3200, 3200), MakeTerrain());
    ZOK::Terrain* pTerrain = g_pGameSession->GetRealm()->GetTerrain();
    std::vector<uint8_t> before(pTerrain->GetLoadedTypes(), pTerrain->GetLoadedTypes() + 256);
    // A side-8 grid over a 16-cell terrain: the threshold picks its
    // diagonal half; cells beyond the grid are not read.
    Script(R"(
        local g = grid(8)
        for y = 0, 7 do for x = 0, 7 do g:set(x, y, x >= y and 1024 or 0) end end
        g:SetTerrainType(512, 9)
    )");
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const uint8_t nExpected = (x < 8 && y < 8 && x >= y) ? 9 : before[y * 16 + x];
            EXPECT_EQ(pTerrain->GetLoadedTypes()[y * 16 + x], nExpected) << x << "," << y;
            EXPECT_EQ(pTerrain->GetTypes()[y * 16 + x], x < 8 && y < 8 && x >= y ? 9 : 0) << x << "," << y;
        }
    EXPECT_EQ(pTerrain->GetTypeDirty().min, ZUB::Point(0, 0, INT32_MAX));
    EXPECT_EQ(pTerrain->GetTypeDirty().max, ZUB::Point(3200, 3200, INT32_MAX));
    // A type grid of side 4 limits the cells again; its cells are cut to 8
    // bits.
    Script(R"(
        local types = grid(4) + 300
        local all = grid(16) + 1024
        all:SetTerrainType(0, types)
    )");
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            if (x < 4 && y < 4)
                EXPECT_EQ(pTerrain->GetTypes()[y * 16 + x], 300 % 256);
            else
                EXPECT_NE(pTerrain->GetTypes()[y * 16 + x], 300 % 256);
}

TEST_F(FloatGridLua, WritesA32BitImage)
{
    Script(R"(
        local g = grid(2)
        g:set(0, 0, -1)
        g:set(1, 0, 2048)
        g:set(0, 1, 512)
        g:set(1, 1, 1024)
        assert(g:write("grid.tga") == nil)
        local empty = grid(0)
        assert(empty:write("empty.tga") == nil)
    )");
    std::ifstream file(m_folder / "grid.tga", std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    ASSERT_EQ(bytes.size(), 18u + 2 * 2 * 4);
    EXPECT_EQ(bytes[2], 2);
    EXPECT_EQ(bytes[12], 2);
    EXPECT_EQ(bytes[14], 2);
    EXPECT_EQ(bytes[16], 32);
    // Bottom row first, blue-green-red-alpha: grey 127, white; then blue
    // (below 0) and red (above 1).
    const std::vector<uint8_t> pixels(bytes.begin() + 18, bytes.end());
    EXPECT_EQ(pixels, (std::vector<uint8_t>{127, 127, 127, 255, 255, 255, 255, 255, 255, 0, 0, 255, 0, 0, 255, 255}));
    EXPECT_EQ(std::filesystem::file_size(m_folder / "empty.tga"), 18u);
}

// The generation pipeline on the sample game's realm: the realm's folder
// is copied from data/ and loaded as the game loads it.
TEST_F(FloatGridLua, PipelineOnTheSampleRealm)
{
    const std::filesystem::path sample = std::filesystem::path(VELLORA_DATA_DIR) / "missions/sample/meadow";
    ASSERT_TRUE(std::filesystem::exists(sample / "meadow.terrain")) << "the build writes the sample realm";
    std::filesystem::create_directories(m_folder / "meadow");
    std::filesystem::copy(sample, m_folder / "meadow", std::filesystem::copy_options::recursive);
    auto* pRealm = new ZOK::Realm("meadow/", ZOK::Realm::kLoad);
    ASSERT_NE(pRealm->GetTerrain(), nullptr) << pRealm->GetLoadError();
    g_pGameSession = new ZOK::GameSession();
    g_pGameSession->Init(pRealm);
    ZOK::Terrain* pTerrain = pRealm->GetTerrain();
    Script(R"(
        local heights = GetHeightGrid()
        assert(heights:size() == 64, heights:size())
        local lo, hi = heights:minmax()
        assert(hi >= lo)
        -- Noise, normalised, the top quarter kept, the distance to it.
        local noise = grid(heights:size(), 11):normalize()
        local nlo, nhi = noise:minmax()
        assert(nlo == 0 and nhi == 1024)
        local peaks = noise:band(768, 2048)
        local distance = peaks:DistanceTransform()
        local dlo, dhi = distance:minmax()
        assert(dlo == 0 and dhi > 0 and dhi <= 4 * 64 * 1024)
        assert(distance:normalize():write("pipeline.tga") == nil)
        -- Type 5 near the peaks (within two steps of 2).
        local near = -distance
        near:SetTerrainType(-4 * 1024, 5)
        local water = GetWaterMaskGrid()
        assert(water:size() == 64)
    )");
    EXPECT_EQ(std::filesystem::file_size(m_folder / "pipeline.tga"), 18u + 64u * 64u * 4u);
    int nPainted = 0;
    for (int i = 0; i < pTerrain->GetCellsX() * pTerrain->GetCellsY(); ++i)
        nPainted += pTerrain->GetTypes()[i] == 5;
    EXPECT_GT(nPainted, 64 * 64 / 4) << "the peaks and their near cells";
    EXPECT_LT(nPainted, 64 * 64);
    g_pGameSession->Done();
    delete g_pGameSession;
    g_pGameSession = nullptr;
}

} // namespace
