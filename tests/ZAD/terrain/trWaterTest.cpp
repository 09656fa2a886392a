// Water: tiles over the water-and-land pyramid, bump frames by time, the
// water variants, the horizon ring, SetWater, the draws on the recording
// device and a lake drawn from above on OpenGL.
#include "ZAD/terrain/trWater.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "ZAD/device/reRenderState.h"
#include "ZAD/config/reConfigVars.h"
#include "ZAD/scene/reRenderView.h"
#include "ZAD/shaders/reShader.h"
#include "ZAD/terrain/trPatchTree.h"
#include "ZAD/terrain/trShore.h"
#include "ZAD/terrain/trTerrain.h"
#include "ZAD/terrain/trTerrainRenderer.h"
#include "ZAD/terrain/trTerrainVb.h"
#include "ZAD/textures/reTexture.h"
#include "Platform/Gfx/Test/gfxRecorder.h"
#include "tests/Platform/Gfx/gfxTestUtil.h"
#include "tests/ZAD/device/reTestDevice.h"
#include "tests/ZAD/mesh/reGlGoldenUtil.h"
#include "tests/ZAD/terrain/trTerrainTestUtil.h"
#include "tests/ZOK/world/geTestRealm.h"
#include "tests/ZUB/fs/fsTestUtil.h"

namespace {

using HeightFn = std::function<uint16_t(int x, int y)>;

// n x n samples shaped by ground(x, y) (units), the water grid by
// water(wx, wy).
void MakeRealm(ZOK::Terrain& t, int n, const HeightFn& ground, const HeightFn& water)
{
    terraintest::MakeFlat(t, n, n, 0);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            t.GetVisibleHeights()[x + y * n] = t.GetBaseHeights()[x + y * n] = ground(x, y);
    for (int y = 0; y < t.GetWaterHeight(); ++y)
        for (int x = 0; x < t.GetWaterWidth(); ++x)
            t.GetWaterHeights()[x + y * t.GetWaterWidth()] = water(x, y);
}

HeightFn Constant(uint16_t v)
{
    return [v](int, int) { return v; };
}

void ResetWaterOptions()
{
    ZAD::g_WaterReflection.m_nValue = 0;
    ZAD::g_WaterFresnel.m_nValue = 1;
    ZAD::g_WaterSpecular.m_nValue = 1;
    ZAD::g_WaterShadow.m_nValue = 1;
    ZAD::g_Shadowmap.m_nValue = 0;
    ZAD::g_WaterAnimType.m_nValue = 0;
    ZAD::g_WaterAnimDuration.m_nValue = 1300;
    ZAD::g_WaterAnimFrames.m_nValue = 65;
    ZAD::g_RenderWater.m_nValue = 1;
    ZAD::g_RenderHorizonWater.m_nValue = 1;
    ZAD::g_HorizonWaterRange.m_nValue = 5000;
    ZAD::WaterRenderer::OverrideWaterTime(false, 0);
}

// ---- Tiles ----

// A square of 16 x 16 patches wholly under water is split down to 64
// open tiles of 2 x 2 patches, each patch covered once; on a realm whose
// pyramid has no level for the whole square (257 samples) as on one that
// has (513).
TEST(WaterTiles, ASubmergedSixteenPatchSquareIsSixtyFourTilesOfTwo)
{
    for (int n : {257, 513}) {
        ZOK::Terrain t;
        MakeRealm(t, n, Constant(1000), Constant(2000));
        ZAD::TerrainPatchTree tree(t);
        std::vector<ZAD::WaterTile> tiles;
        ZAD::CollectWaterTiles(tree, 0, 0, 16, tiles);
        ASSERT_EQ(tiles.size(), 64u) << n;
        std::set<int> covered;
        for (const ZAD::WaterTile& tile : tiles) {
            EXPECT_EQ(tile.m_nSize, 2);
            EXPECT_EQ(tile.m_nShore, 0);
            EXPECT_EQ(tile.m_nColumn % 2, 0);
            EXPECT_EQ(tile.m_nRow % 2, 0);
            for (int j = 0; j < 2; ++j)
                for (int i = 0; i < 2; ++i)
                    covered.insert((tile.m_nColumn + i) + (tile.m_nRow + j) * 16);
        }
        EXPECT_EQ(covered.size(), 256u) << n;
    }
}

// 65 x 65 samples (4 x 4 patches) at 1000: no water gives no tile, water
// over one corner of patch (1, 1) gives that patch alone as a shore tile,
// water over everything one open tile per 2 x 2 square.
TEST(WaterTiles, ShorelineGivesSinglePatchShoreTiles)
{
    const struct {
        const char* szName;
        HeightFn water;
        std::vector<std::array<int, 4>> expected; // column, row, size, shore
    } cases[] = {
        {"none", Constant(500), {}},
        {"corner", [](int x, int y) { return uint16_t(x == 5 && y == 5 ? 1500 : 500); }, {{1, 1, 1, 1}}},
        {"all", Constant(1500), {{0, 0, 2, 0}, {2, 0, 2, 0}, {0, 2, 2, 0}, {2, 2, 2, 0}}},
    };
    for (const auto& c : cases) {
        ZOK::Terrain t;
        MakeRealm(t, 65, Constant(1000), c.water);
        ZAD::TerrainPatchTree tree(t);
        std::vector<ZAD::WaterTile> tiles;
        ZAD::CollectWaterTiles(tree, 0, 0, 4, tiles);
        ASSERT_EQ(tiles.size(), c.expected.size()) << c.szName;
        for (size_t i = 0; i < tiles.size(); ++i) {
            const std::array<int, 4> got = {tiles[i].m_nColumn, tiles[i].m_nRow, tiles[i].m_nSize, tiles[i].m_nShore};
            EXPECT_EQ(got, c.expected[i]) << c.szName << " " << i;
        }
    }
}

// ---- Bumps ----

// Type 0 follows the time; type 1 shows the frames 00, 17, 34 (the first
// three of its list) with the phase; any other type moves three frames 17
// apart with the time instead of showing frame 0 three times.
TEST(WaterBumps, FramesFollowTheTime)
{
    const struct {
        int32_t t;
        int type, duration, frames, list;
        int count, f0, f1, f2;
        bool phase;
    } cases[] = {
        {1299, 0, 1300, 65, 65, 1, 64, -1, -1, false}, {1300, 0, 1300, 65, 65, 1, 0, -1, -1, false},
        {650, 0, 1300, 65, 65, 1, 32, -1, -1, false},  {-20, 0, 1300, 65, 65, 1, 64, -1, -1, false},
        {500, 0, 0, 65, 65, 1, 0, -1, -1, false},      {1299, 1, 1300, 65, 3, 3, 0, 1, 2, true},
        {1299, 2, 1300, 65, 65, 3, 64, 16, 33, true},  {0, 2, 1300, 65, 65, 3, 0, 17, 34, true},
        {1300, 7, 1300, 65, 65, 3, 0, 17, 34, true},   {100, 0, 1300, 65, 0, 0, -1, -1, -1, false},
    };
    for (const auto& c : cases) {
        const ZAD::WaterBumps b = ZAD::SelectWaterBumps(c.t, c.type, c.duration, c.frames, c.list);
        EXPECT_EQ(b.m_nCount, c.count) << c.t << " type " << c.type;
        EXPECT_EQ(b.m_nFrames[0], c.f0) << c.t << " type " << c.type;
        EXPECT_EQ(b.m_nFrames[1], c.f1) << c.t << " type " << c.type;
        EXPECT_EQ(b.m_nFrames[2], c.f2) << c.t << " type " << c.type;
        EXPECT_EQ(b.m_bPhase, c.phase) << c.t << " type " << c.type;
    }
    EXPECT_FLOAT_EQ(ZAD::SelectWaterBumps(45000 + 22500, 1, 1300, 65, 3).m_fPhase, 0.5f);
}

// The current water texture's weight in a cross-fade: 0 at the start,
// rising evenly to 1 at the end; 1 without a fade.
TEST(WaterFade, TheNewTexturesWeightRisesOverTheFade)
{
    const struct {
        int32_t t, start, end;
        float weight;
    } cases[] = {
        {1000, 1000, 2000, 0.0f}, {1250, 1000, 2000, 0.25f}, {1999, 1000, 2000, 0.999f}, {2000, 1000, 2000, 1.0f},
        {5000, 1000, 2000, 1.0f}, {900, 1000, 2000, 0.0f},   {700, 0, 0, 1.0f},           {100, 500, 500, 1.0f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(ZAD::WaterFadeWeight(c.t, c.start, c.end), c.weight, 1e-6f)
            << c.t << " " << c.start << ".." << c.end;
}

// ---- Variants ----

TEST(WaterVariants, DefinesFollowTheOptions)
{
    const struct {
        int reflection, fresnel, specular, shadow, anim;
        bool shadowsOn, horizon;
        const char* expected;
    } cases[] = {
        {0, 1, 1, 1, 0, false, false, "|FRESNEL|SPECULAR"},
        {1, 1, 1, 1, 1, true, false, "|REFLECTION|FRESNEL|SPECULAR|SHIFTANIM|SHADOW"},
        {0, 0, 0, 1, 2, true, false, "|SHADOW"},
        {0, 0, 0, 0, 1, true, false, "|SHIFTANIM"},
        {1, 0, 1, 1, 0, true, true, "|HORIZON|REFLECTION|SPECULAR"},
        {0, 0, 0, 0, 0, false, true, "|HORIZON"},
    };
    for (const auto& c : cases) {
        ZAD::g_WaterReflection.m_nValue = c.reflection;
        ZAD::g_WaterFresnel.m_nValue = c.fresnel;
        ZAD::g_WaterSpecular.m_nValue = c.specular;
        ZAD::g_WaterShadow.m_nValue = c.shadow;
        ZAD::g_WaterAnimType.m_nValue = c.anim;
        EXPECT_EQ(ZAD::WaterShaderDefines(c.horizon, c.shadowsOn), c.expected);
    }
    ResetWaterOptions();
}

// ---- Horizon ----

// Water along the left edge, short of the bottom and top edges' samples.
uint16_t LeftWater(int x, int y) { return uint16_t(x == 0 && y > 0 && y < 16 ? 1500 : 500); }

// 65 x 65 samples at 1000, dry water (500) except along the edges given:
// each edge takes the water of its first sample below it, the water
// sampled on its 800-unit grid there (between two water nodes it lies
// between their heights); corners take the bottom or top side over the
// left one and the right side over the bottom or top one.
TEST(HorizonWater, EdgesTakeTheirWaterAndCornersTheSides)
{
    const struct {
        const char* szName;
        HeightFn water;
        std::array<int32_t, ZAD::kHorizonQuads> expected; // LL, L, UL, B, T, LR, R, UR
    } cases[] = {
        {"dry", Constant(500), {0, 0, 0, 0, 0, 0, 0, 0}},
        // Node 1 of the left edge at 1500: the first wet sample is sample 3,
        // under 500 x 1/4 + 1500 x 3/4.
        {"left", LeftWater, {1250, 1250, 1250, 0, 0, 0, 0, 0}},
        // The bottom edge's node 1 at 1200: sample 3 lies under 1025.
        {"left and bottom",
         [](int x, int y) { return uint16_t(LeftWater(x, y) == 1500 ? 1500 : y == 0 && x > 0 && x < 16 ? 1200 : 500); },
         {1025, 1250, 1250, 1025, 0, 1025, 0, 0}},
        // The right column's corner node (1300) wets the bottom edge's
        // last scanned sample (1100). The top and right edges are sampled a
        // unit inside the world, a thousandth of the way to the drier
        // nodes before them.
        {"top and right",
         [](int x, int y) { return uint16_t(x == 16 ? 1300 : y == 16 ? 1100 : 500); },
         {1100, 0, 1099, 1100, 1099, 1299, 1299, 1299}},
        // Only the corner node is wet: sample 0 is not scanned, its
        // neighbours lie under 1500 x 3/4 + 500 x 1/4.
        {"corner only", [](int x, int y) { return uint16_t(x == 0 && y == 0 ? 1500 : 500); }, {1250, 1250, 1250, 1250, 0, 1250, 0, 0}},
    };
    for (const auto& c : cases) {
        ZOK::Terrain t;
        MakeRealm(t, 65, Constant(1000), c.water);
        std::array<int32_t, ZAD::kHorizonQuads> got{};
        ZAD::ComputeHorizonWaterHeights(t, got.data());
        EXPECT_EQ(got, c.expected) << c.szName;
    }
    float q[ZAD::kHorizonQuads][4];
    ZAD::GetHorizonWaterQuads(128.0f, 64.0f, 320.0f, q);
    const float upperRight[4] = {128.0f, 64.0f, 448.0f, 384.0f}, left[4] = {-320.0f, 0.0f, 0.0f, 64.0f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(q[ZAD::kHorizonUpperRight][i], upperRight[i]);
        EXPECT_FLOAT_EQ(q[ZAD::kHorizonLeft][i], left[i]);
    }
}

// ---- The renderer ----

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// An uncompressed A8R8G8B8 DDS of w x h texels of one colour (0xAARRGGBB).
std::string SolidDds(int w, int h, uint32_t argb)
{
    std::string s = "DDS ";
    auto put = [&s](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            s += char((v >> (8 * i)) & 0xFF);
    };
    const uint32_t head[31] = {124, 0x1007, uint32_t(h), uint32_t(w), uint32_t(w * 4), 0, 1, 0, 0, 0, 0, 0, 0, 0,
                               0,   0,      0,           0,           32,              0x41, 0, 32, 0x00FF0000u,
                               0x0000FF00u, 0x000000FFu, 0xFF000000u, 0x1000, 0, 0, 0, 0};
    for (uint32_t v : head)
        put(v);
    for (int i = 0; i < w * h; ++i)
        put(argb);
    return s;
}


// Flat bumps (straight up) for every frame but the one given, which leans
// towards the half-way vector of the test's sun and a viewer overhead.
constexpr uint32_t kFlatBump = 0xFF8080FFu;
constexpr uint32_t kGlintBump = 0xFFA194F9u;

class WaterRendererTest : public testing::Test {
protected:
    bool Start(gfx::BackendKind kind, int nSize)
    {
        zadtest::ResetOptions();
        ResetWaterOptions();
        m_pDevice = zadtest::MakeDevice(kind, nSize, nSize);
        if (!m_pDevice)
            return false;
        zadtest::MountRoot(m_Tmp.Path() + "/");
        m_Tmp.Write("shaders/ZAD/water.fx",
                    ReadFile(std::string(VELLORA_DATA_DIR) + "/../Src/GameData/shaders/ZAD/water.fx"));
        for (int i = 0; i < 65; ++i) {
            char sz[64];
            std::snprintf(sz, sizeof(sz), "Textures/Water/Waves/water_00%02i.dds", i);
            m_Tmp.Write(sz, SolidDds(4, 4, i == 64 ? kGlintBump : kFlatBump));
        }
        m_Tmp.Write("Textures/water/global-bump.norm.tga", zadtest::SolidTga(4, 4, 24, 0x8080FFu));
        ZAD::Shader::InitModule(&Gfx());
        ZAD::g_bUseAsyncReader = false;
        ZAD::TextureManager::Create(false);
        ZAD::TextureManager::ScanFolders();
        ZAD::TextureManager::SetDevice(&Gfx());
        ZAD::SetCurrentRenderState(&m_View.m_State);
        return true;
    }
    void TearDown() override
    {
        m_pWater.reset();
        m_pTerrain.reset();
        ZAD::SetCurrentRenderState(nullptr);
        ZAD::TextureManager::Destroy();
        ZAD::g_bUseAsyncReader = true;
        ZAD::Shader::InitModule(nullptr);
        ZUB::FS::Shutdown();
        m_pDevice.reset();
        ResetWaterOptions();
        zadtest::ResetOptions();
        ZAD::SetGfxSettings(ZAD::GfxSettings());
    }
    static gfx::Device& Gfx() { return *ZAD::RenderDevice::GetGfxDevice(); }

    void MakeWater(int n, const HeightFn& ground, const HeightFn& water)
    {
        MakeRealm(m_Terrain, n, ground, water);
        m_pTerrain = std::make_unique<ZAD::Terrain>(m_Terrain, nullptr);
        m_pWater = std::make_unique<ZAD::WaterRenderer>(*m_pTerrain);
    }
    // One drawn record per patch square of the size.
    void SeePatches(int nPatches, int nSize)
    {
        m_Records.clear();
        m_View.m_Patches.clear();
        for (int r = 0; r < nPatches; r += nSize)
            for (int c = 0; c < nPatches; c += nSize) {
                auto p = std::make_unique<ZAD::VisiblePatch>();
                p->m_nColumn = c;
                p->m_nRow = r;
                p->m_nSize = nSize;
                p->m_nFlags = ZAD::VisiblePatch::kDrawn;
                m_View.m_Patches.push_back(p.get());
                m_Records.push_back(std::move(p));
            }
        m_View.m_Flags[ZAD::kRvHasWater] = true;
    }
    std::vector<const gfx::Record*> DrawsOf(const std::function<void()>& body)
    {
        Gfx().recorder().SetEnabled(true);
        Gfx().recorder().Clear();
        ZAD::RenderDevice::BeginScene();
        body();
        ZAD::RenderDevice::EndScene();
        return Gfx().recorder().Draws();
    }

    ZUBTest::TempFolder m_Tmp;
    std::unique_ptr<ZAD::RenderDevice> m_pDevice;
    ZOK::Terrain m_Terrain;
    std::unique_ptr<ZAD::Terrain> m_pTerrain;
    std::unique_ptr<ZAD::WaterRenderer> m_pWater;
    ZAD::RenderView m_View;
    std::vector<std::unique_ptr<ZAD::VisiblePatch>> m_Records;
};

// Open water: one draw of 4 x 32 triangles over 100 vertices per aligned
// 2 x 2 square, its water words found at the square's first Morton slot.
// Without the view's water flag, or with zad.RenderWater 0, nothing.
TEST_F(WaterRendererTest, OpenWaterIsOneDrawPerSquareAtItsMortonSlot)
{
    ASSERT_TRUE(Start(gfx::BackendKind::Null, 64));
    MakeWater(257, Constant(1000), Constant(2000));
    SeePatches(16, 16);
    auto draws = DrawsOf([&] { m_pWater->RenderWater(m_View); });
    ASSERT_EQ(draws.size(), 64u);
    std::set<uint32_t> offsets;
    for (size_t i = 0; i < draws.size(); ++i) {
        EXPECT_EQ(draws[i]->m_nPrimitives, 128u);
        EXPECT_EQ(draws[i]->m_nNumVertices, 100u);
        EXPECT_EQ(draws[i]->m_nStartIndex, 0u);
        const ZAD::WaterTile& t = m_pWater->GetTiles()[i];
        EXPECT_EQ(draws[i]->m_StreamOffsets[1],
                  uint32_t(ZAD::TerrainVb::WaterSlotIndex(t.m_nColumn, t.m_nRow, 16) * 100));
        EXPECT_EQ(draws[i]->m_StreamStrides[1], 4u);
        offsets.insert(draws[i]->m_StreamOffsets[1]);
    }
    EXPECT_EQ(offsets.size(), 64u);

    m_View.m_Flags[ZAD::kRvHasWater] = false;
    EXPECT_TRUE(DrawsOf([&] { m_pWater->RenderWater(m_View); }).empty());
    m_View.m_Flags[ZAD::kRvHasWater] = true;
    ZAD::g_RenderWater.m_nValue = 0;
    EXPECT_TRUE(DrawsOf([&] { m_pWater->RenderWater(m_View); }).empty());
}

// A shore patch is drawn with its own water triangles from its record in
// the shore index buffer; a patch whose water lies under its ground draws
// nothing.
TEST_F(WaterRendererTest, ShorePatchesDrawTheirOwnTriangles)
{
    ASSERT_TRUE(Start(gfx::BackendKind::Null, 64));
    MakeWater(65, Constant(1000), [](int x, int y) { return uint16_t(x == 5 && y == 5 ? 1500 : 500); });
    SeePatches(4, 1);
    auto draws = DrawsOf([&] { m_pWater->RenderWater(m_View); });
    ASSERT_EQ(draws.size(), 1u);
    std::vector<uint16_t> expected;
    ZAD::TerrainVb::BuildWaterIndices(1, 1, m_Terrain, expected);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(draws[0]->m_nPrimitives, expected.size() / 3);
    EXPECT_EQ(draws[0]->m_nNumVertices, 25u);
    EXPECT_EQ(draws[0]->m_StreamOffsets[1], uint32_t(ZAD::TerrainVb::WaterSlotIndex(1, 1, 4) * 100));
    EXPECT_EQ(m_pWater->GetShoreIndexCount(), expected.size());
}

// A realm of 5 x 4 patches sits in a tree of 8 x 8: the square reaching
// past the last column is drawn patch by patch, and nothing past the realm
// is drawn.
TEST_F(WaterRendererTest, NothingPastTheRealmsLastPatchIsDrawn)
{
    ASSERT_TRUE(Start(gfx::BackendKind::Null, 64));
    ZOK::Terrain wide;
    terraintest::MakeFlat(wide, 81, 65, 1000);
    std::fill_n(wide.GetWaterHeights(), wide.GetWaterWidth() * wide.GetWaterHeight(), 2000);
    m_pTerrain = std::make_unique<ZAD::Terrain>(wide, nullptr);
    m_pWater = std::make_unique<ZAD::WaterRenderer>(*m_pTerrain);
    ASSERT_EQ(m_pTerrain->GetPatchTree().GetPatchesPerSide(), 8);
    SeePatches(8, 2);
    auto draws = DrawsOf([&] { m_pWater->RenderWater(m_View); });
    std::set<int> covered;
    for (const ZAD::WaterTile& t : m_pWater->GetTiles()) {
        EXPECT_LE(t.m_nColumn + t.m_nSize, 5) << t.m_nColumn << "," << t.m_nRow;
        EXPECT_LE(t.m_nRow + t.m_nSize, 4) << t.m_nColumn << "," << t.m_nRow;
        for (int j = 0; j < t.m_nSize; ++j)
            for (int i = 0; i < t.m_nSize; ++i)
                covered.insert(t.m_nColumn + i + (t.m_nRow + j) * 8);
    }
    EXPECT_EQ(covered.size(), 20u);
    EXPECT_EQ(draws.size(), 8u); // four squares of 2 x 2, column 4 patch by patch
}

// The frame pass draws the water and the horizon water of the realm set,
// in ordinary views only; without a realm, nothing.
TEST_F(WaterRendererTest, ThePassDrawsOrdinaryViewsOfTheRealmSet)
{
    ASSERT_TRUE(Start(gfx::BackendKind::Null, 64));
    MakeWater(65, Constant(1000), Constant(1500));
    SeePatches(4, 1);
    ZAD::SetWaterTerrain(m_pTerrain.get());
    ZAD::IFramePass& pass = ZAD::GetWaterPass();
    // 16 patches under water, and the 8 horizon quads (every edge is wet).
    EXPECT_EQ(DrawsOf([&] { pass.OnFramePass(ZAD::kFrameSlotWater, m_View); }).size(), 24u);
    m_View.m_Flags[ZAD::kRvReflection] = true;
    EXPECT_TRUE(DrawsOf([&] { pass.OnFramePass(ZAD::kFrameSlotWater, m_View); }).empty());
    m_View.m_Flags[ZAD::kRvReflection] = false;
    ZAD::SetWaterTerrain(nullptr);
    EXPECT_TRUE(DrawsOf([&] { pass.OnFramePass(ZAD::kFrameSlotWater, m_View); }).empty());
    ZAD::ShutdownWater();
}

// Stands in for the shadow map's frame pass: with it registered and
// zad.Shadowmap set, shadows are on.
struct ShadowPassStub final : ZAD::IFramePass {
    void OnFramePass(int, ZAD::RenderView&) override {}
};

// The water shader is asked again only when an option it depends on
// changes; the horizon variant has its own.
TEST_F(WaterRendererTest, TheShaderChangesOnlyWithItsOptions)
{
    ASSERT_TRUE(Start(gfx::BackendKind::Null, 64));
    MakeWater(65, Constant(1000), Constant(1500));
    ZAD::Shader* p = m_pWater->GetWaterShader();
    ASSERT_NE(p, nullptr);
    ASSERT_NE(p->GetEffect(), nullptr);
    ZUB::RCPtr<ZAD::Shader> keep(p);
    EXPECT_EQ(m_pWater->GetWaterShader(), p);
    ZAD::g_WaterAnimDuration.m_nValue = 900; // not an option of the variant
    EXPECT_EQ(m_pWater->GetWaterShader(), p);
    ZAD::g_WaterAnimType.m_nValue = 1;
    ZAD::Shader* q = m_pWater->GetWaterShader();
    ASSERT_NE(q, nullptr);
    EXPECT_NE(q, p);
    std::string text;
    ZAD::ShaderDefinesToText(q->GetDefines(), text);
    EXPECT_NE(text.find("SHIFTANIM"), std::string::npos) << text;
    ZAD::Shader* h = m_pWater->GetHorizonWaterShader();
    ASSERT_NE(h, nullptr);
    text.clear();
    ZAD::ShaderDefinesToText(h->GetDefines(), text);
    EXPECT_NE(text.find("HORIZON"), std::string::npos) << text;

    // Shadow wanted = zad.WaterShadow and shadows on: the SHADOW variant
    // comes and goes with it, and a change that leaves it as it was (or
    // nothing changing) keeps the shader.
    ShadowPassStub stub;
    ZAD::AddFramePass(ZAD::kFrameSlotShadowMap, &stub);
    const struct {
        int m_nShadowmap, m_nWaterShadow;
        bool m_bRebuilt, m_bShadow;
    } steps[] = {{1, 1, true, true}, {1, 1, false, true}, {1, 0, true, false},
                 {0, 0, false, false}, {0, 1, false, false}, {1, 1, true, true}};
    ZUB::RCPtr<ZAD::Shader> prev(m_pWater->GetWaterShader());
    for (const auto& st : steps) {
        ZAD::g_Shadowmap.m_nValue = st.m_nShadowmap;
        ZAD::g_WaterShadow.m_nValue = st.m_nWaterShadow;
        ZUB::RCPtr<ZAD::Shader> cur(m_pWater->GetWaterShader());
        ASSERT_NE(cur.Get(), nullptr);
        EXPECT_EQ(cur.Get() != prev.Get(), st.m_bRebuilt) << st.m_nShadowmap << st.m_nWaterShadow;
        text.clear();
        ZAD::ShaderDefinesToText(cur->GetDefines(), text);
        EXPECT_EQ(text.find("SHADOW") != std::string::npos, st.m_bShadow) << text;
        prev = cur;
    }
    ZAD::RemoveFramePass(ZAD::kFrameSlotShadowMap, &stub);
}

// The horizon quads with water are drawn, each a strip of two triangles
// from its own four vertices.
TEST_F(WaterRendererTest, HorizonQuadsWithWaterAreDrawn)
{
    ASSERT_TRUE(Start(gfx::BackendKind::Null, 64));
    MakeWater(65, Constant(1000), LeftWater);
    auto draws = DrawsOf([&] { m_pWater->RenderWaterPlane(&m_View.m_State); });
    ASSERT_EQ(draws.size(), 3u); // lower-left, left, upper-left
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(draws[i]->m_Primitive, gfx::Primitive::TriangleStrip);
        EXPECT_EQ(draws[i]->m_nPrimitives, 2u);
        EXPECT_EQ(draws[i]->m_StreamOffsets[0], uint32_t(i * 32));
    }
    ZAD::g_RenderHorizonWater.m_nValue = 0;
    EXPECT_TRUE(DrawsOf([&] { m_pWater->RenderWaterPlane(&m_View.m_State); }).empty());
}

// SetWater: a fade keeps the previous texture and the fade times; fade 0
// leaves no previous texture.
TEST_F(WaterRendererTest, SetWaterCrossFadesOnlyWithAFade)
{
    ASSERT_TRUE(Start(gfx::BackendKind::Null, 64));
    MakeWater(65, Constant(1000), Constant(1500));
    m_pWater->SetWater(0, "Sky/clear", 100);
    const int nFirst = m_pWater->GetWaterTexture();
    EXPECT_GE(nFirst, 0);
    EXPECT_EQ(ZAD::TextureManager::GetTextureName(nFirst).find("Sky/clear.water.tga") != std::string::npos, true)
        << ZAD::TextureManager::GetTextureName(nFirst);
    EXPECT_EQ(m_pWater->GetPreviousWaterTexture(), -1);
    m_pWater->SetWater(500, "Sky/dusk", 2000);
    EXPECT_EQ(m_pWater->GetPreviousWaterTexture(), nFirst);
    EXPECT_NE(m_pWater->GetWaterTexture(), nFirst);
    EXPECT_EQ(m_pWater->GetFadeStart(), 2000);
    EXPECT_EQ(m_pWater->GetFadeEnd(), 2500);
    m_pWater->SetWater(0, "Sky/night", 3000);
    EXPECT_EQ(m_pWater->GetPreviousWaterTexture(), -1);
    EXPECT_EQ(m_pWater->GetFadeStart(), 0);
    EXPECT_EQ(m_pWater->GetFadeEnd(), 0);
}

// The terrain's frame update carries a water edit into the shoreline in the
// same frame: the shore update runs after the changed boxes are taken.
TEST_F(WaterRendererTest, AWaterEditMovesTheShorelineInTheSameFrame)
{
    ASSERT_TRUE(Start(gfx::BackendKind::Null, 64));
    // Ground falling 50 units a sample along x from 1600, water at 900: the
    // shoreline is x = 2800.
    MakeWater(65, [](int x, int) { return uint16_t(std::max(0, 1600 - 50 * x)); }, Constant(900));
    ZOKTest::RealmSession session(ZUB::Point(12800, 12800));
    ZAD::ResetShore();
    m_pTerrain->Update();
    ASSERT_FALSE(ZAD::GetShorePoints().empty());
    EXPECT_EQ(ZAD::GetShorePoints()[0].x, 2800);
    // More than the second between rebuilds passes.
    const uint32_t nStart = g_pGameSession->GetRealTime();
    while (g_pGameSession->GetRealTime() - nStart < 1500)
        g_pGameSession->Advance(g_pGameSession->GetRealTime() + 100);
    // Water down to 850 and the edit's box: the shoreline moves to 3000.
    std::fill_n(m_Terrain.GetWaterHeights(), size_t(m_Terrain.GetWaterWidth()) * m_Terrain.GetWaterHeight(),
                uint16_t(850));
    m_Terrain.UnionHeightDirty(m_Terrain.GetBounds());
    m_pTerrain->Update();
    ASSERT_FALSE(ZAD::GetShorePoints().empty());
    EXPECT_EQ(ZAD::GetShorePoints()[0].x, 3000);
    ZAD::ResetShore();
}

// Showing a sky asks for its water texture; the sample's sky has none. A
// prefetch of that sky (and then of another) still completes: the missing
// water file leaves nothing to wait for.
TEST_F(WaterRendererTest, ASkyShownWithoutWaterTextureStillPrefetches)
{
    ASSERT_TRUE(Start(gfx::BackendKind::Null, 64));
    MakeWater(65, Constant(1000), Constant(1500));
    for (const char* sz : {"Textures/Sky/meadow", "Textures/Sky/dusk"})
        for (const char* szSuffix : {".tga", ".top.tga"})
            m_Tmp.Write(std::string(sz) + szSuffix, zadtest::SolidTga(4, 4, 24, 0x6080C0u));
    m_pWater->SetWater(0, "Textures/Sky/meadow", 0);
    ASSERT_TRUE(ZAD::TextureManager::IsSkyboxFetched());
    for (const char* sz : {"Textures/Sky/meadow", "Textures/Sky/dusk"}) {
        ZAD::TextureManager::PrefetchSkybox(sz);
        EXPECT_FALSE(ZAD::TextureManager::IsSkyboxFetched()) << sz;
        for (int i = 0; i < 8 && !ZAD::TextureManager::IsSkyboxFetched(); ++i)
            ZAD::TextureManager::Tick();
        EXPECT_TRUE(ZAD::TextureManager::IsSkyboxFetched()) << sz;
        const int32_t h = ZAD::TextureManager::FindTexture((std::string(sz) + ".top.tga").c_str());
        ASSERT_GE(h, 0) << sz;
        EXPECT_NE(ZAD::TextureManager::GetLoadedTexture(h), nullptr) << sz;
    }
}

// A water edit inside one patch uploads that patch's 25 water words and
// rewrites its own shore triangles, nothing of the other patches; the
// patch then draws its new triangles.
TEST_F(WaterRendererTest, AWaterEditUploadsOnlyItsPatches)
{
    ASSERT_TRUE(Start(gfx::BackendKind::Null, 64));
    MakeWater(65, Constant(1000), [](int x, int y) { return uint16_t(x == 5 && y == 5 ? 1500 : 500); });
    SeePatches(4, 1);
    Gfx().recorder().SetEnabled(true);
    auto uploads = [&] {
        std::vector<uint32_t> sizes;
        for (const gfx::Record& r : Gfx().recorder().Records())
            if (r.m_Kind == gfx::Cmd::Upload)
                sizes.push_back(r.m_nBytes);
        return sizes;
    };
    DrawsOf([&] { m_pWater->RenderWater(m_View); });
    const ZAD::TerrainVb::WaterIndexPool& pool = m_pWater->GetIndexPool();
    std::vector<ZAD::TerrainVb::WaterIndexPool::Run> runs;
    std::vector<std::vector<uint16_t>> indices;
    auto snapshot = [&] {
        runs.clear();
        indices.clear();
        for (size_t n = 0; n < pool.GetPatchCount(); ++n) {
            const auto run = pool.GetRun(n);
            runs.push_back(run);
            indices.emplace_back(pool.GetCopy().begin() + run.m_nFirst,
                                 pool.GetCopy().begin() + run.m_nFirst + run.m_nCount);
        }
    };
    snapshot();
    const auto runsBefore = runs;
    const auto indicesBefore = indices;
    // Water over a corner of patch (2, 2) (water samples 8 .. 12 a side),
    // away from its low edges so the patch alone is rebuilt.
    const int ww = m_Terrain.GetWaterWidth();
    m_Terrain.GetWaterHeights()[10 + 10 * ww] = 1500;
    m_Terrain.UnionHeightDirty(ZUB::Box(ZUB::Point(7800, 7800), ZUB::Point(8200, 8200)));
    m_pTerrain->Update();
    auto draws = DrawsOf([&] { m_pWater->RenderWater(m_View); });
    std::vector<uint32_t> sizes = uploads();
    std::sort(sizes.begin(), sizes.end());
    std::vector<uint16_t> expected;
    ZAD::TerrainVb::BuildWaterIndices(2, 2, m_Terrain, expected);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(sizes, (std::vector<uint32_t>{uint32_t(expected.size() * 2), 100u}));
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[1]->m_nPrimitives, expected.size() / 3);
    EXPECT_EQ(draws[1]->m_StreamOffsets[1], uint32_t(ZAD::TerrainVb::WaterSlotIndex(2, 2, 4) * 100));
    EXPECT_EQ(draws[1]->m_nStartIndex, pool.GetRun(2 + 2 * 4).m_nFirst);
    // In the pool only the patch's run is new; every other run and its
    // indices are as they were.
    snapshot();
    for (size_t n = 0; n < runs.size(); ++n) {
        if (n == 2 + 2 * 4) {
            EXPECT_EQ(indices[n], expected);
            continue;
        }
        EXPECT_EQ(runs[n].m_nFirst, runsBefore[n].m_nFirst) << n;
        EXPECT_EQ(runs[n].m_nCount, runsBefore[n].m_nCount) << n;
        EXPECT_EQ(indices[n], indicesBefore[n]) << n;
    }
    // Nothing changed, nothing uploaded.
    DrawsOf([&] { m_pWater->RenderWater(m_View); });
    EXPECT_TRUE(uploads().empty());
}

// The water index pool: runs given out first-fit, growth by the larger of
// the count and 10240 indices when no run is free, the buffer made anew at
// the new size with every index of the memory copy, freed runs used again.
TEST_F(WaterRendererTest, TheIndexPoolGrowsAndKeepsItsIndices)
{
    ASSERT_TRUE(Start(gfx::BackendKind::Null, 64));
    ZAD::TerrainVb::WaterIndexPool pool;
    pool.Reset(3);
    auto pattern = [](size_t nPatch, uint32_t nCount) {
        std::vector<uint16_t> v(nCount);
        for (uint32_t k = 0; k < nCount; ++k)
            v[k] = uint16_t((k * 7 + nPatch) % 25);
        return v;
    };
    const struct {
        size_t m_nPatch;
        uint32_t m_nCount, m_nFirst, m_nCapacity, m_nUsed;
    } steps[] = {
        {0, 10000, 0, 10240, 10000},     // an empty pool grows by 10240
        {1, 300, 10000, 20480, 10300},   // 240 free: grows by 10240
        {2, 15000, 10300, 35480, 25300}, // 10180 free: grows by the count
        {0, 0, 0, 35480, 15300},         // freed
        {1, 20, 0, 35480, 15020},        // its old run freed, first fit at 0
        {0, 9000, 20, 35480, 24020},     // into the hole before patch 2
    };
    // Every patch's run holds its indices, in the copy and the buffer.
    auto expectRuns = [&](const char* szWhen) {
        void* p = nullptr;
        ASSERT_NE(pool.GetBuffer(), nullptr) << szWhen;
        ASSERT_EQ(pool.GetBuffer()->Lock(0, 0, &p, gfx::Lock::ReadOnly), gfx::Result::Ok);
        const auto* pBuffer = static_cast<const uint16_t*>(p);
        for (size_t n = 0; n < 3; ++n) {
            const auto& r = pool.GetRun(n);
            const std::vector<uint16_t> want = pattern(n, r.m_nCount);
            EXPECT_TRUE(std::equal(want.begin(), want.end(), pool.GetCopy().begin() + r.m_nFirst)) << szWhen << n;
            EXPECT_TRUE(std::equal(want.begin(), want.end(), pBuffer + r.m_nFirst)) << szWhen << n;
        }
        pool.GetBuffer()->Unlock();
    };
    for (const auto& st : steps) {
        const std::vector<uint16_t> v = pattern(st.m_nPatch, st.m_nCount);
        ASSERT_TRUE(pool.SetPatch(st.m_nPatch, v.data(), st.m_nCount));
        const auto& run = pool.GetRun(st.m_nPatch);
        EXPECT_EQ(run.m_nFirst, st.m_nFirst) << st.m_nPatch << " " << st.m_nCount;
        EXPECT_EQ(run.m_nCount, st.m_nCount);
        EXPECT_EQ(pool.GetCapacity(), st.m_nCapacity);
        EXPECT_EQ(pool.GetUsedIndices(), st.m_nUsed);
        ASSERT_NE(pool.GetBuffer(), nullptr);
        EXPECT_EQ(pool.GetBuffer()->Size(), st.m_nCapacity * 2);
        EXPECT_EQ(pool.GetBytes(), st.m_nCapacity * 2);
        expectRuns("after a step ");
    }
    // A device reset leaves the buffer with every run.
    ASSERT_TRUE(ZAD::RenderDevice::Reset());
    expectRuns("after a reset ");
    // A reset empties it.
    pool.Reset(3);
    EXPECT_EQ(pool.GetCapacity(), 0u);
    EXPECT_EQ(pool.GetBuffer(), nullptr);
    EXPECT_EQ(pool.GetRun(2).m_nCount, 0u);
}

// "Water ib" of the terrain statistics is the index pool of the renderer
// drawing that terrain: 10240 indices (20 Kb) for the one shore patch.
TEST_F(WaterRendererTest, TheStatisticsShowThePoolsBytes)
{
    ASSERT_TRUE(Start(gfx::BackendKind::Null, 64));
    MakeWater(65, Constant(1000), [](int x, int y) { return uint16_t(x == 5 && y == 5 ? 1500 : 500); });
    SeePatches(4, 1);
    ZAD::SetWaterTerrain(m_pTerrain.get());
    EXPECT_EQ(ZAD::GetWaterIndexBytes(m_pTerrain.get()), 0u); // no renderer yet
    DrawsOf([&] { ZAD::GetWaterPass().OnFramePass(ZAD::kFrameSlotWater, m_View); });
    EXPECT_EQ(ZAD::GetWaterIndexBytes(m_pTerrain.get()), 20480u);
    EXPECT_EQ(ZAD::GetWaterIndexBytes(nullptr), 0u);
    {
        ZAD::TerrainRenderer renderer(m_Terrain, m_pTerrain.get());
        char sz[2048];
        const int n = renderer.FormatStats(0, true, sz, sizeof sz);
        ASSERT_GT(n, 0);
        const std::string text(sz, size_t(n));
        EXPECT_NE(text.find("Water ib: 20 Kb\n"), std::string::npos) << text;
    }
    ZAD::SetWaterTerrain(nullptr);
    ZAD::ShutdownWater();
}

// ---- Pixels ----


class WaterGl : public WaterRendererTest {
protected:
    static constexpr int kSize = 128;
    static constexpr uint32_t kGround = 0xFF6A5438u;

    // 65 x 65 samples (128 m a side) at 10 m with a round dip around the
    // centre down to 4 m; water at 9 m everywhere, so the lake is the part
    // of the dip below 9 m (within about 36.5 m of the centre).
    void MakeLake()
    {
        MakeWater(
            65,
            [](int x, int y) {
                const float dx = x * 2.0f - 64.0f, dy = y * 2.0f - 64.0f, r2 = (dx * dx + dy * dy) / (40.0f * 40.0f);
                return uint16_t(r2 < 1.0f ? 1000.0f - 600.0f * (1.0f - r2) : 1000.0f);
            },
            Constant(900));
        SeePatches(4, 1);
        // From 1000 m above the centre, looking down, 140 m across.
        const gfx::Vec3 eye{64.0f, 64.0f, 1000.0f};
        m_View.m_State.SetMatrix(ZAD::kMatView,
                                 gfx::LookAtLH(eye, gfx::Vec3{64.0f, 64.0f, 0.0f}, gfx::Vec3{0.0f, 1.0f, 0.0f}));
        m_View.m_State.SetMatrix(ZAD::kMatProjection,
                                 gfx::PerspectiveFovLH(2.0f * std::atan(70.0f / 991.0f), 1.0f, 900.0f, 1100.0f));
        m_View.m_State.SetVector(ZAD::kVecEyePosWorld, gfx::Vec4{eye.x, eye.y, eye.z, 1.0f});
        m_View.m_State.SetVector(ZAD::kVecSunDirWorld, gfx::Vec4{-0.5f, -0.3f, -0.8f, 0.0f});
        m_View.m_State.SetVector(ZAD::kVecSunColor, gfx::Vec4{0.8f, 0.75f, 0.6f, 1.0f});
        m_View.m_State.SetVector(ZAD::kVecSkyColor, gfx::Vec4{0.3f, 0.35f, 0.4f, 1.0f});
    }
    std::vector<uint32_t> Draw(int32_t t, uint32_t nClear = kGround)
    {
        ZAD::WaterRenderer::OverrideWaterTime(true, t);
        ZAD::RenderDevice::SetClearColor(nClear);
        ZAD::RenderDevice::BeginScene();
        ZAD::RenderDevice::SetRenderTarget(0);
        ZAD::RenderDevice::Clear(1 | 2);
        m_pWater->RenderWater(m_View);
        m_pWater->RenderWaterPlane(&m_View.m_State);
        ZAD::RenderDevice::EndScene();
        return gfxtest::ReadPixels(Gfx());
    }
    // The world distance (metres) from the lake's centre under a pixel;
    // the picture is symmetric about the centre, so the screen's
    // orientation does not matter.
    static float Radius(int i, int j)
    {
        const float k = 70.0f / 991.0f * 991.0f / (kSize / 2.0f);
        const float dx = (i + 0.5f - kSize / 2.0f) * k, dy = (j + 0.5f - kSize / 2.0f) * k;
        return std::sqrt(dx * dx + dy * dy);
    }
};

#define WATER_START_GL()                                                                      \
    if (!Start(gfx::BackendKind::Gl, kSize)) {                                                \
        if (gfxtest::GlRequired())                                                            \
            FAIL() << "OpenGL is required (ZAD_REQUIRE_GL=1) but the device cannot be made"; \
        GTEST_SKIP() << "no OpenGL through EGL here";                                         \
    }

// The lake seen from above: water over the dip, the cleared ground
// untouched well outside it (no horizon water: every map edge is dry).
TEST_F(WaterGl, ALakeOverADipSeenFromAbove)
{
    WATER_START_GL();
    MakeLake();
    const std::vector<uint32_t> px = Draw(1300);
    ASSERT_EQ(px.size(), size_t(kSize * kSize));
    int nWater = 0, nGround = 0;
    for (int j = 0; j < kSize; ++j)
        for (int i = 0; i < kSize; ++i) {
            const uint32_t c = px[size_t(j) * kSize + i] & 0xFFFFFFu;
            const float r = Radius(i, j);
            if (r < 30.0f) {
                // Blue-green water blended over the brown ground.
                EXPECT_NE(c, kGround & 0xFFFFFFu) << i << "," << j;
                EXPECT_GT(int(c & 0xFF), int((c >> 16) & 0xFF)) << i << "," << j;
                ++nWater;
            } else if (r > 56.0f) {
                EXPECT_EQ(c, kGround & 0xFFFFFFu) << i << "," << j;
                ++nGround;
            }
        }
    EXPECT_GT(nWater, 2000);
    EXPECT_GT(nGround, 3000);
    for (const ZAD::WaterTile& t : m_pWater->GetTiles())
        EXPECT_EQ(t.m_nShore, 1) << t.m_nColumn << "," << t.m_nRow;
    meshtest::ExpectGolden(px, kSize, "water_lake.tga");
}

// The bump frame follows the time: at 1299 ms the last frame (64), whose
// normal mirrors the sun into the eye, makes the lake glint; at 1300 ms
// frame 0 (flat) does not.
TEST_F(WaterGl, TheBumpFrameFollowsTheTime)
{
    WATER_START_GL();
    MakeLake();
    const size_t nCentre = size_t(kSize / 2) * kSize + kSize / 2;
    const uint32_t glint = Draw(1299)[nCentre], flat = Draw(1300)[nCentre];
    auto sum = [](uint32_t c) { return int(c & 0xFF) + int((c >> 8) & 0xFF) + int((c >> 16) & 0xFF); };
    EXPECT_GT(sum(glint), sum(flat) + 150) << std::hex << glint << " " << flat;
    EXPECT_EQ(Draw(0)[nCentre], flat);
}

// A sky without a water texture shows the plain sky colour in the water.
// The sky's water texture cross-fades: a quarter into the fade from a red
// sky to a blue one the lake shows a quarter of the blue sky's water and
// three quarters of the red one's (the shading is linear in the sky).
TEST_F(WaterGl, TheSkysWaterTextureCrossFades)
{
    WATER_START_GL();
    m_Tmp.Write("Sky/red.water.tga", zadtest::SolidTga(4, 4, 24, 0xFF0000u));
    m_Tmp.Write("Sky/blue.water.tga", zadtest::SolidTga(4, 4, 24, 0x0000FFu));
    // What the texture manager shows for a texture without a file.
    m_Tmp.Write("Common/ui/system/error.dds", SolidDds(4, 4, 0xFFFF00FFu));
    ZAD::TextureManager::ScanFolders();
    ZAD::g_WaterFresnel.m_nValue = 0;
    MakeLake();
    const size_t nCentre = size_t(kSize / 2) * kSize + kSize / 2;
    // A sky without a water texture leaves the plain sky in the water.
    const uint32_t plain = Draw(0)[nCentre];
    m_pWater->SetWater(0, "Sky/none", 0);
    EXPECT_EQ(Draw(0)[nCentre], plain);
    // Both water textures load (they are read in the background; the
    // minute's bound only stops a load that never ends).
    for (const char* sz : {"Sky/blue", "Sky/red"}) {
        m_pWater->SetWater(0, sz, 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!ZAD::TextureManager::GetLoadedTexture(m_pWater->GetWaterTexture()) &&
               std::chrono::steady_clock::now() < deadline) {
            ZAD::TextureManager::Tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_NE(ZAD::TextureManager::GetLoadedTexture(m_pWater->GetWaterTexture()), nullptr) << sz;
    }
    m_pWater->SetWater(0, "Sky/red", 0);
    const uint32_t red = Draw(0)[nCentre];
    m_pWater->SetWater(0, "Sky/blue", 0);
    const uint32_t blue = Draw(0)[nCentre];
    m_pWater->SetWater(0, "Sky/red", 0);
    m_pWater->SetWater(1000, "Sky/blue", 1000);
    const uint32_t start = Draw(1000)[nCentre], quarter = Draw(1250)[nCentre], end = Draw(2500)[nCentre];
    auto channel = [](uint32_t c, int k) { return int((c >> (8 * k)) & 0xFF); };
    EXPECT_GT(channel(red, 2) - channel(blue, 2), 40) << std::hex << red << " " << blue;
    for (int k = 0; k < 3; ++k) {
        const float expected = 0.75f * float(channel(red, k)) + 0.25f * float(channel(blue, k));
        EXPECT_NEAR(channel(quarter, k), expected, 2.0f) << k << std::hex << " " << quarter;
        EXPECT_NEAR(channel(start, k), channel(red, k), 1) << k;
        EXPECT_NEAR(channel(end, k), channel(blue, k), 1) << k;
    }
}

// A refraction target of the frame's size, filled with one colour.
int MakeRefraction(int nSize, uint32_t argb)
{
    ZAD::RenderTargetDesc desc;
    desc.m_nWidth = desc.m_nHeight = nSize;
    const int n = ZAD::RenderDevice::CreateRenderTarget(desc);
    ZAD::RenderDevice::SetRenderTarget(n);
    ZAD::RenderDevice::SetClearColor(argb);
    ZAD::RenderDevice::Clear(1);
    ZAD::RenderDevice::SetRenderTarget(0);
    return n;
}

// With a refraction target the ground under the water comes from it: over
// a frame of another colour the lake looks as it does blended over the
// refraction's colour. The frame pass fills the refraction target from
// the frame first, so there the lake shows the frame's ground again.
TEST_F(WaterGl, TheWaterShowsTheGroundOfTheRefractionTarget)
{
    WATER_START_GL();
    MakeLake();
    const size_t nCentre = size_t(kSize / 2) * kSize + kSize / 2;
    constexpr uint32_t kOther = 0xFF20A040u;
    const uint32_t overGround = Draw(1300)[nCentre];
    ZAD::RenderDevice::SetClearColor(kOther);
    ZAD::RenderDevice::BeginScene();
    ZAD::RenderDevice::SetRenderTarget(0);
    ZAD::RenderDevice::Clear(1 | 2);
    m_pWater->RenderWater(m_View);
    ZAD::RenderDevice::EndScene();
    const uint32_t overOther = gfxtest::ReadPixels(Gfx())[nCentre];
    auto near = [](uint32_t a, uint32_t b) {
        for (int k = 0; k < 3; ++k)
            if (std::abs(int((a >> (8 * k)) & 0xFF) - int((b >> (8 * k)) & 0xFF)) > 2)
                return false;
        return true;
    };
    ASSERT_FALSE(near(overGround, overOther)) << std::hex << overGround << " " << overOther;

    // Drawn over the ground, seeing the other colour through the target.
    const int nRefraction = MakeRefraction(kSize / 2, kOther);
    m_pWater->SetTargets(-1, nRefraction);
    const std::vector<uint32_t> px = Draw(1300);
    EXPECT_TRUE(near(px[nCentre], overOther)) << std::hex << px[nCentre] << " " << overOther;
    EXPECT_EQ(px[0] & 0xFFFFFFu, kGround & 0xFFFFFFu); // no water in the corner

    // The pass: the target (still the other colour) takes the frame first.
    const int targets[3] = {-1, -1, nRefraction};
    ZAD::SetWaterTargets(targets);
    ZAD::SetWaterTerrain(m_pTerrain.get());
    ZAD::WaterRenderer::OverrideWaterTime(true, 1300);
    ZAD::RenderDevice::SetClearColor(kGround);
    ZAD::RenderDevice::BeginScene();
    ZAD::RenderDevice::SetRenderTarget(0);
    ZAD::RenderDevice::Clear(1 | 2);
    ZAD::GetWaterPass().OnFramePass(ZAD::kFrameSlotWater, m_View);
    ZAD::RenderDevice::EndScene();
    const uint32_t viaPass = gfxtest::ReadPixels(Gfx())[nCentre];
    ZAD::SetWaterTerrain(nullptr);
    ZAD::ShutdownWater();
    ZAD::RenderDevice::ReleaseRenderTarget(nRefraction);
    EXPECT_TRUE(near(viaPass, overGround)) << std::hex << viaPass << " " << overGround;
}

// A caster 20 m up over the west half of the lake, held in a shadow map
// seen straight down by the sun: with shadows on the water under it is
// darkened by 1 - ShadowDarkness (over black ground, a shadowed pixel is
// the lit pixel mirrored across the centre times 0.4); with
// zad.WaterShadow 0 both are alike.
TEST_F(WaterGl, ACasterShadowsTheWaterUnderIt)
{
    WATER_START_GL();
    ZAD::g_WaterFresnel.m_nValue = 0;
    ZAD::g_WaterSpecular.m_nValue = 0;
    MakeLake();
    // The light's camera is the view's; its orthographic projection spans
    // 140 m and depths 900 .. 1100 m from it, as 0 .. 1.
    const gfx::Vec3 eye{64.0f, 64.0f, 1000.0f};
    gfx::Mat4 ortho = gfx::Mat4::Identity();
    ortho.m[0][0] = ortho.m[1][1] = 2.0f / 140.0f;
    ortho.m[2][2] = 1.0f / 200.0f;
    ortho.m[3][2] = -900.0f / 200.0f;
    m_View.m_State.SetMatrix(ZAD::kMatLightView,
                             gfx::LookAtLH(eye, gfx::Vec3{64.0f, 64.0f, 0.0f}, gfx::Vec3{0.0f, 1.0f, 0.0f}));
    m_View.m_State.SetMatrix(ZAD::kMatLightProjection, ortho);
    m_View.m_State.SetScalar(ZAD::kScShadowDarkness, 0.6f);
    // The map: the caster's light depth (980 m away) in its west half,
    // nothing (1) in the east half; the water lies 991 m away (0.455).
    constexpr int kMap = 16;
    gfx::Ref<gfx::Texture> pMap;
    ASSERT_EQ(Gfx().CreateTexture(kMap, kMap, 1, 0, gfx::Format::R32F, gfx::Pool::Managed, pMap), gfx::Result::Ok);
    gfx::LockedRect rect;
    ASSERT_EQ(pMap->Lock(0, rect, nullptr, 0), gfx::Result::Ok);
    for (int y = 0; y < kMap; ++y)
        for (int x = 0; x < kMap; ++x)
            reinterpret_cast<float*>(static_cast<uint8_t*>(rect.m_pBits) + y * rect.m_nPitch)[x] =
                x < kMap / 2 ? 80.0f / 200.0f : 1.0f;
    pMap->Unlock(0);
    m_View.m_State.SetShadowMap(pMap.Get(), kMap);
    ShadowPassStub stub;
    ZAD::AddFramePass(ZAD::kFrameSlotShadowMap, &stub);
    ZAD::g_Shadowmap.m_nValue = 1;
    // Two pixels of the lake mirrored across its centre, 25.7 m from it.
    const size_t nWest = size_t(kSize / 2) * kSize + 40, nEast = size_t(kSize / 2) * kSize + 87;
    auto channel = [](uint32_t c, int k) { return int((c >> (8 * k)) & 0xFF); };
    std::vector<uint32_t> px = Draw(1300, 0xFF000000u);
    const uint32_t shadowed = px[nWest], lit = px[nEast];
    for (int k = 0; k < 3; ++k) {
        EXPECT_GT(channel(lit, k), 30) << k << std::hex << " " << lit;
        EXPECT_NEAR(channel(shadowed, k), channel(lit, k) * 0.4f, 1.5f)
            << k << std::hex << " " << shadowed << " " << lit;
    }
    ZAD::g_WaterShadow.m_nValue = 0;
    px = Draw(1300, 0xFF000000u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(channel(px[nWest], k), channel(px[nEast], k), 1) << k;
        EXPECT_NEAR(channel(px[nEast], k), channel(lit, k), 1) << k;
    }
    ZAD::RemoveFramePass(ZAD::kFrameSlotShadowMap, &stub);
    m_View.m_State.SetShadowMap(nullptr, 0);
}

} // namespace
