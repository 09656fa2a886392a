#include "ZAD/terrain/trTerrainRenderer.h"
#include "ZAD/terrain/trTerrain.h"
#include "ZUB/core/crBitGrid.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include "Platform/Gfx/Img/gfxImage.h"
#include "ZAD/config/reConfigVars.h"
#include "ZAD/device/reRenderState.h"
#include "ZAD/shaders/reShader.h"
#include "ZAD/terrain/trPatchTree.h"
#include "ZAD/terrain/trTerrainAO.h"
#include "ZAD/terrain/trTerrainSplat.h"
#include "ZAD/textures/reTexture.h"
#include "ZAD/textures/reTexture_ll.h"
#include "ZOK/editor/edHeightBrush.h"
#include "ZOK/editor/edPathBrush.h"
#include "ZOK/editor/edTerrainTypeBrush.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/world/geTerrainTextures.h"
#include "ZUB/core/crBitGrid.h"
#include "tests/Platform/Gfx/gfxTestUtil.h"
#include "tests/ZAD/device/reTestDevice.h"
#include "tests/ZAD/frame/reFrameGlTestUtil.h"
#include "tests/ZAD/mesh/reGlGoldenUtil.h"
#include "tests/ZAD/terrain/trTerrainTestUtil.h"
#include "tests/ZUB/fs/fsTestUtil.h"

namespace {

using ZAD::TerrainRenderer;

ZOK::TerrainTexture Def(bool bVertical, const char* szNormal, const char* szSpec, const char* szEnv, bool bSelfIllum,
                        bool bNoAO)
{
    ZOK::TerrainTexture d;
    d.m_Diffuse = "d.tga";
    d.m_bVertical = bVertical;
    d.m_Normal = szNormal;
    d.m_Specular = szSpec;
    d.m_Envmap = szEnv;
    d.m_bSelfIllum = bSelfIllum;
    d.m_bNoAO = bNoAO;
    return d;
}

class TerrainVariants : public testing::Test {
protected:
    void TearDown() override
    {
        ZAD::g_DisableTerrainNormalmaps.m_nValue = 0;
        ZAD::g_ForceTerrainAmbientOcclusionOff.m_nValue = 0;
        ZAD::g_Shadowmap.m_nValue = 0;
    }
};

TEST_F(TerrainVariants, DefinesFollowTheTypeAndThePatch)
{
    const struct {
        ZOK::TerrainTexture m_Def;
        bool m_bSplat, m_bFog;
        int m_nLights;
        const char* m_szKey;
    } cases[] = {
        {Def(false, "", "", "", false, false), false, false, 0, "|AO"},
        {Def(false, "", "", "", false, true), true, false, 0, "|SPLAT"},
        {Def(true, "n.tga", "s.tga", "e.tga", true, false), true, true, 3,
         "|SPLAT|VERTICAL|NORMALMAP|GLOSSMAP|ENVMAP|SELFILLUM|AO|HFOG|POINTLIGHTS 3"},
        {Def(false, "n.tga", "", "", false, true), false, true, 0, "|NORMALMAP|HFOG"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TerrainRenderer::TypeVariantKey(c.m_Def, c.m_bSplat, c.m_bFog, c.m_nLights),
                  std::string("shaders/ZAD/terrain.fx") + c.m_szKey);
    // Switches of the renderer's settings.
    ZAD::g_DisableTerrainNormalmaps.m_nValue = 1;
    ZAD::g_ForceTerrainAmbientOcclusionOff.m_nValue = 1;
    ZAD::g_Shadowmap.m_nValue = 1;
    EXPECT_EQ(TerrainRenderer::TypeVariantKey(Def(false, "n.tga", "", "", false, false), false, false, 0),
              "shaders/ZAD/terrain.fx|SHADOW");
    EXPECT_EQ(TerrainRenderer::BakedVariantKey(true, true, true, 2),
              "shaders/ZAD/terrain.fx|BAKED|LOD|NORMALMAP|HFOG|SHADOW|POINTLIGHTS 2");
    EXPECT_EQ(TerrainRenderer::BakedVariantKey(false, false, false, 0), "shaders/ZAD/terrain.fx|BAKED");
}

TEST_F(TerrainVariants, TableIndicesSpanBothTables)
{
    // index = splat + 2 (vertical + 2 (normal + 2 (gloss + 2 (selfillum + 2 (fog + 2 (env + 2 (noAO + 2 lights)))))))
    EXPECT_EQ(TerrainRenderer::TypeVariantIndex(true, false, false, false, false, false, false, false, 0), 1);
    EXPECT_EQ(TerrainRenderer::TypeVariantIndex(false, true, false, false, false, false, false, false, 0), 2);
    EXPECT_EQ(TerrainRenderer::TypeVariantIndex(false, false, false, false, false, true, false, false, 0), 32);
    EXPECT_EQ(TerrainRenderer::TypeVariantIndex(false, false, false, false, false, false, true, false, 0), 64);
    EXPECT_EQ(TerrainRenderer::TypeVariantIndex(false, false, false, false, false, false, false, true, 0), 128);
    EXPECT_EQ(TerrainRenderer::TypeVariantIndex(false, false, false, false, false, false, false, false, 1), 256);
    EXPECT_EQ(TerrainRenderer::TypeVariantIndex(true, true, true, true, true, true, true, true, 7), 2047);
    // index = lod + 4 (fog + 2 (shadow + 2 lights))
    EXPECT_EQ(TerrainRenderer::BakedVariantIndex(true, false, false, 0), 1);
    EXPECT_EQ(TerrainRenderer::BakedVariantIndex(false, true, false, 0), 4);
    EXPECT_EQ(TerrainRenderer::BakedVariantIndex(false, false, true, 0), 8);
    EXPECT_EQ(TerrainRenderer::BakedVariantIndex(false, false, false, 1), 16);
    EXPECT_EQ(TerrainRenderer::BakedVariantIndex(true, true, true, 7), 125);
}

TEST(TerrainMath, HeightFogAndTheBakedBandStayFinite)
{
    // A = (L - start) x 0.39215687, B = (L - end) x 0.39215687.
    const gfx::Vec4 f = TerrainRenderer::ComputeHeightFog(10.0f, 0.0f, 5.0f, 0.7f);
    const float A = 10.0f * 0.39215687f, B = 5.0f * 0.39215687f;
    EXPECT_FLOAT_EQ(f.x, 1.0f / (A - B));
    EXPECT_FLOAT_EQ(f.y, B / (B - A));
    EXPECT_FLOAT_EQ(f.z, 0.7f);
    // Equal fog start and end: B is lowered by 1.
    const gfx::Vec4 g = TerrainRenderer::ComputeHeightFog(10.0f, 3.0f, 3.0f, 1.0f);
    EXPECT_FLOAT_EQ(g.x, 1.0f);
    EXPECT_TRUE(std::isfinite(g.y));
    // The band: 0 at S x M / 100, 1 at E x M / 100; an empty band is guarded.
    const gfx::Vec4 b = TerrainRenderer::ComputeBakedData(1.0f, 2.0f, false);
    EXPECT_NEAR(200.0f * b.z + b.w, 0.0f, 1e-5f);
    EXPECT_NEAR(250.0f * b.z + b.w, 1.0f, 1e-5f);
    ZAD::g_BakedBlendStart.m_fValue = 250.0f;
    const gfx::Vec4 e = TerrainRenderer::ComputeBakedData(1.0f, 2.0f, false);
    ZAD::g_BakedBlendStart.m_fValue = 200.0f;
    EXPECT_TRUE(std::isfinite(e.z) && std::isfinite(e.w));
    EXPECT_EQ(TerrainRenderer::ComputeBakedData(1.0f, 2.0f, true), (gfx::Vec4{1.0f, 2.0f, 0.0f, 1.0f}));
    EXPECT_EQ(ZAD::FormatByteSize(1000), "1000");
    EXPECT_EQ(ZAD::FormatByteSize(2048), "2.00 Kb");
    EXPECT_EQ(ZAD::FormatByteSize(3 * 1048576), "3.00 Mb");
}

using zadtest::ReadText;

// 8 x 8 TGA: a checker of two shades of one colour.
std::string CheckerTga(int r, int g, int b)
{
    return zadtest::TgaOf(8, 8, 32, [=](int x, int y) {
        const int k = ((x / 2 + y / 2) & 1) ? 20 : 0;
        return 0xFF000000u | uint32_t(std::max(0, r - k)) << 16 | uint32_t(std::max(0, g - k)) << 8 |
               uint32_t(std::max(0, b - k));
    });
}


// A 64 x 64-cell realm (65 samples a side, 128 m) of two terrain types, its
// renderer and a view; the recording device or OpenGL.
class TerrainDrawing : public testing::Test {
protected:
    static constexpr int kSize = 128;

    bool Start(gfx::BackendKind kind)
    {
        zadtest::ResetOptions();
        m_pDevice = zadtest::MakeDevice(kind, kSize, kSize);
        if (!m_pDevice)
            return false;
        zadtest::MountRoot(m_Tmp.Path() + "/");
        const std::string shaders = std::string(VELLORA_DATA_DIR) + "/../Src/GameData/shaders/ZAD/";
        for (const char* sz : {"terrain.fx", "terrainMisc.fx", "TerrainError.fx"})
            m_Tmp.Write(std::string("shaders/ZAD/") + sz, ReadText(shaders + sz));
        m_Tmp.Write("grass.tga", CheckerTga(70, 170, 60));
        m_Tmp.Write("sand.tga", CheckerTga(210, 180, 120));
        ZAD::Shader::InitModule(&Gfx());
        ZAD::g_bUseAsyncReader = false;
        ZAD::TextureManager::Create(false);
        ZAD::TextureManager::ScanFolders();
        ZAD::TextureManager::SetDevice(&Gfx());
        EXPECT_NE(ZOK::CreateLuaStateWithHeap(8), nullptr);
        EXPECT_TRUE(ZOK::RunLuaString(ZOK::g_L, R"(
            TerrainTextures = { terrains = {
                [0] = { name = "Grass", diffuse = "grass.tga", tiles = 8 },
                [1] = { name = "Sand", diffuse = "sand.tga", tiles = 50, angle = 400 },
                [2] = { name = "Mud", diffuse = "", tiles = -3 },
            } }
        )"));
        ZOK::LoadTerrainTextures();
        terraintest::MakeFlat(m_Terrain, 65, 65, 1000);
        // A gentle hill in the low corner gives the shading something to show.
        for (int y = 0; y < 65; ++y)
            for (int x = 0; x < 65; ++x) {
                const float d = std::hypot(float(x - 16), float(y - 16));
                m_Terrain.GetVisibleHeights()[y * 65 + x] = uint16_t(1000 + std::max(0.0f, 600.0f - d * 50.0f));
            }
        // Grass on the low half of x, sand on the high half.
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                m_Terrain.GetTypes()[y * 64 + x] = x < 32 ? 0 : 1;
        ZAD::g_TerrainTexture.m_nValue = 1;
        m_pRenderer = std::make_unique<TerrainRenderer>(m_Terrain, nullptr);
        m_pRenderer->UpdateChangedTextures();
        // Straight down from 200 m over the centre, 1 m a pixel; screen x is world x.
        m_View.m_State.SetMatrix(ZAD::kMatView, gfx::LookAtLH(gfx::Vec3{64, 64, 200}, gfx::Vec3{64, 64, 0},
                                                                gfx::Vec3{0, -1, 0}));
        m_View.m_State.SetMatrix(ZAD::kMatProjection,
                                 gfx::PerspectiveFovLH(2.0f * std::atan(64.0f / 190.0f), 1.0f, 1.0f, 500.0f));
        m_View.m_State.SetVector(ZAD::kVecSunDirWorld, gfx::Vec4{0.5f, 0.3f, -0.8f, 0.0f});
        m_View.m_State.SetVector(ZAD::kVecSunColor, gfx::Vec4{0.7f, 0.7f, 0.65f, 1.0f});
        m_View.m_State.SetVector(ZAD::kVecSkyColor, gfx::Vec4{0.35f, 0.35f, 0.4f, 1.0f});
        m_View.m_Eye = gfx::Vec3{64, 64, 200};
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                AddPatch(c, r, 1, 0.0f);
        return true;
    }
    void AddPatch(int c, int r, int nSize, float fDistanceSq)
    {
        auto p = std::make_unique<ZAD::VisiblePatch>();
        p->m_nColumn = c;
        p->m_nRow = r;
        p->m_nSize = nSize;
        p->m_fDistanceSq = fDistanceSq;
        p->m_nFlags = ZAD::VisiblePatch::kDrawn;
        m_View.m_Patches.push_back(p.get());
        m_Records.push_back(std::move(p));
    }
    void TearDown() override
    {
        m_pRenderer.reset();
        m_View.m_Patches.clear();
        ZOK::ClearTerrainTextures();
        ZOK::CloseLuaState();
        ZAD::TextureManager::Destroy();
        ZAD::g_bUseAsyncReader = true;
        ZAD::Shader::InitModule(nullptr);
        ZAD::SetCurrentRenderState(nullptr);
        m_pDevice.reset();
        ZAD::g_TerrainTexture.m_nValue = 0;
        ZAD::g_UseBakedTerrain.m_nValue = 0;
        ZAD::g_TerrainDebugDraw.m_nValue = 0;
        zadtest::ResetOptions();
        ZAD::SetGfxSettings(ZAD::GfxSettings());
    }
    static gfx::Device& Gfx() { return *ZAD::RenderDevice::GetGfxDevice(); }
    std::vector<uint32_t> Draw()
    {
        ZAD::RenderDevice::SetClearColor(0xFF000000u);
        ZAD::RenderDevice::BeginScene();
        ZAD::RenderDevice::SetRenderTarget(0);
        ZAD::RenderDevice::Clear(1 | 2);
        m_pRenderer->SetupViewRanges(m_View);
        TerrainRenderer::PreparePatches(m_View);
        m_pRenderer->Render();
        ZAD::RenderDevice::EndScene();
        return gfxtest::ReadPixels(Gfx());
    }

    ZUBTest::TempFolder m_Tmp;
    std::unique_ptr<ZAD::RenderDevice> m_pDevice;
    ZOK::Terrain m_Terrain;
    std::unique_ptr<TerrainRenderer> m_pRenderer;
    ZAD::RenderView m_View;
    std::vector<std::unique_ptr<ZAD::VisiblePatch>> m_Records;
};

// A vertex declaration the device refuses (either of the two) is reported.
TEST_F(TerrainDrawing, ARefusedVertexDeclarationIsReported)
{
    ASSERT_TRUE(Start(gfx::BackendKind::Null));
    for (uint32_t nNth : {1u, 2u}) {
        m_pRenderer.reset();
        Gfx().faults().FailCreate(gfx::ResourceKind::Layout, nNth);
        const std::string log =
            zadtest::LogOf([&] { m_pRenderer = std::make_unique<TerrainRenderer>(m_Terrain, nullptr); });
        Gfx().faults().Clear();
        EXPECT_NE(log.find("Terrain failed to create vertex declaration"), std::string::npos) << nNth << log;
    }
}

TEST_F(TerrainDrawing, TypeRecordsClampTilesAndAngle)
{
    ASSERT_TRUE(Start(gfx::BackendKind::Null));
    ASSERT_EQ(m_pRenderer->GetTypeCount(), 3);
    EXPECT_FLOAT_EQ(m_pRenderer->GetTypeTextures(0).m_fTiles, 8.0f);
    EXPECT_FLOAT_EQ(m_pRenderer->GetTypeTextures(1).m_fTiles, 40.0f);
    EXPECT_EQ(m_pRenderer->GetTypeTextures(1).m_nAngle, 360);
    EXPECT_FLOAT_EQ(m_pRenderer->GetTypeTextures(2).m_fTiles, 0.0f);
    EXPECT_EQ(m_pRenderer->GetTypeTextures(2).m_nDiffuse, -1); // an empty name is no texture
    EXPECT_GE(m_pRenderer->GetTypeTextures(0).m_nDiffuse, 0);
    EXPECT_EQ(m_pRenderer->GetTypeTextureCount(), 2);
}

TEST_F(TerrainDrawing, WithoutBakedTerrainCoarsePatchesAreDrawnByNoPass)
{
    ASSERT_TRUE(Start(gfx::BackendKind::Null));
    AddPatch(0, 0, 2, 1e8f);
    AddPatch(0, 0, 16, 1e8f);
    m_Records[3]->m_fDistanceSq = 1e9f; // far full-detail patches are still drawn
    Draw();
    // 16 base-type patches, 8 sand patches (columns 2 and 3) and the column-1
    // patches whose right edge samples are sand (4).
    EXPECT_EQ(m_pRenderer->GetPatchesDrawnLastRender(), 16 + 8 + 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(m_pRenderer->GetCounters().m_nLod[i], 0) << i;
    EXPECT_EQ(m_pRenderer->GetCounters().m_nBaked, 0);
    // With baked terrain the near pass keeps to the detail range.
    ZAD::g_UseBakedTerrain.m_nValue = 1;
    Draw();
    EXPECT_EQ(m_pRenderer->GetPatchesDrawnLastRender(), 16 + 8 + 4 - 2); // patch (3, 0) is beyond the range
    EXPECT_EQ(m_pRenderer->GetCounters().m_nBaked, 1);
    EXPECT_EQ(m_pRenderer->GetCounters().m_nLod[0], 1);
    EXPECT_EQ(m_pRenderer->GetCounters().m_nLod[3], 1);
}

TEST_F(TerrainDrawing, ADryPatchUsesTheVariantWithoutHeightFog)
{
    ASSERT_TRUE(Start(gfx::BackendKind::Null));
    Draw();
    const int nPlain = TerrainRenderer::TypeVariantIndex(false, false, false, false, false, false, false, false, 0);
    const int nFog = TerrainRenderer::TypeVariantIndex(false, false, false, false, false, true, false, false, 0);
    EXPECT_TRUE(m_pRenderer->HasTypeVariant(nPlain));
    EXPECT_FALSE(m_pRenderer->HasTypeVariant(nFog));
    EXPECT_TRUE(m_pRenderer->HasTypeVariant(nPlain + 1)); // the splat variant of sand
}

TEST_F(TerrainDrawing, StatsTextAndZeroFrames)
{
    ASSERT_TRUE(Start(gfx::BackendKind::Null));
    char sz[2048];
    int n = m_pRenderer->FormatStats(0, true, sz, sizeof sz);
    ASSERT_GT(n, 0);
    const std::string text(sz, size_t(n));
    EXPECT_EQ(text.rfind("Terrain: 0 patches visible, 0 shadow patches, 0(100%) baked patches, ", 0), 0u) << text;
    EXPECT_NE(text.find("\n    LOD patches 2:0 4:0 8:0 16:0, 0 saved, 0 vb+ib allocated, "), std::string::npos)
        << text;
    EXPECT_NE(text.find("\n    Type tex: 2  Splat tex: 1(512.00 Kb)\n    Splat IB: allocated "), std::string::npos)
        << text;
    EXPECT_NE(text.find("\n    Water vb: 0 Kb, Water ib: 0 Kb\n"), std::string::npos) << text;
    EXPECT_EQ(m_pRenderer->FormatStats(0, false, sz, sizeof sz), 0);
    m_pRenderer->GetCounters().m_nVisible = 40;
    m_pRenderer->GetCounters().m_nBaked = 10;
    m_pRenderer->GetCounters().m_nLod[0] = 4;
    m_pRenderer->GetCounters().m_nLod[3] = 2;
    n = m_pRenderer->FormatStats(2, true, sz, sizeof sz);
    const std::string two(sz, size_t(n));
    EXPECT_EQ(two.rfind("Terrain: 20 patches visible, 0 shadow patches, 5(25%) baked patches, ", 0), 0u) << two;
    EXPECT_NE(two.find("LOD patches 2:2 4:0 8:0 16:1, 261 saved"), std::string::npos) << two;
    // Counters are reset by the report; a short buffer gives its size.
    EXPECT_EQ(m_pRenderer->FormatStats(1, true, sz, 10), 10);
    EXPECT_EQ(m_pRenderer->GetCounters().m_nVisible, 0);
}

#define TERRAIN_START_GL()                                                                             \
    if (!Start(gfx::BackendKind::Gl)) {                                                                \
        if (gfxtest::GlRequired())                                                                     \
            FAIL() << "OpenGL is required (ZAD_REQUIRE_GL=1) but the device cannot be made";           \
        GTEST_SKIP() << "no OpenGL through EGL here";                                                  \
    }

bool IsGrass(uint32_t c) { return int((c >> 8) & 0xFF) > int((c >> 16) & 0xFF) + 30; }
bool IsSand(uint32_t c) { return int((c >> 16) & 0xFF) > int((c >> 8) & 0xFF) && int((c >> 16) & 0xFF) > 60; }

TEST_F(TerrainDrawing, TwoTypesSplitDownTheMiddleFromAbove)
{
    TERRAIN_START_GL();
    const std::vector<uint32_t> px = Draw();
    EXPECT_EQ(m_pRenderer->GetPatchesDrawnLastRender(), 16 + 8 + 4);
    ASSERT_EQ(px.size(), size_t(kSize * kSize));
    // The type map changes at cell 32 (64 m, pixel 64): grass to its left,
    // sand to its right, the splat mask's two-metre band between.
    for (int y = 4; y < kSize - 4; y += 9)
        for (int x = 2; x < kSize - 2; ++x) {
            const uint32_t c = px[size_t(y) * kSize + size_t(x)];
            if (x < 61) {
                EXPECT_TRUE(IsGrass(c)) << x << "," << y << std::hex << " " << c;
            } else if (x > 65) {
                EXPECT_TRUE(IsSand(c)) << x << "," << y << std::hex << " " << c;
            }
        }
    meshtest::ExpectGolden(px, kSize, "terrain_two_types.tga");
}

// A drag of an editor brush over the realm's terrain through the points,
// with the editor's settings as the caller sets them; the logic height
// layer starts as the drawn one. False when the brush recorded nothing.
bool EditorStroke(ZOK::Terrain& terrain, EDIT::IEditBrush* pCreated, const std::vector<ZUB::Point>& points,
                  const std::function<void(EDIT::EditorState&)>& settings)
{
    EDIT::Editor editor;
    editor.Enter();
    settings(*editor.GetState());
    std::copy_n(terrain.GetVisibleHeights(), size_t(terrain.GetWidth()) * size_t(terrain.GetHeight()),
                terrain.GetBaseHeights());
    ZUB::RCPtr<EDIT::IEditOp> pOp;
    {
        ZUB::RCPtr<EDIT::IEditBrush> pBrush(pCreated);
        pBrush->Init(&terrain);
        pBrush->BeginDrag(points.front());
        for (size_t i = 1; i + 1 < points.size(); ++i)
            pBrush->Drag(points[i]);
        pBrush->EndDrag(points.back(), pOp);
    }
    editor.Leave();
    return bool(pOp);
}

// A hill raised by the editor's change-height brush on the grass half, seen
// from above: the slopes facing the sun (towards -x and -y) are lit more
// than those facing away, and its flat top like the ground.
TEST_F(TerrainDrawing, AHillRaisedByTheEditorShowsItsSlopes)
{
    TERRAIN_START_GL();
    ASSERT_TRUE(EditorStroke(m_Terrain, EDIT::CreateChangeHeightBrush(), {ZUB::Point(4000, 8000)},
                             [](EDIT::EditorState& s) {
                                 s.BrushSize = 2000;
                                 s.Strength = 1000;
                                 s.HeightChange = 1500;
                             }));
    EXPECT_EQ(m_Terrain.GetVisibleHeights()[20 + 40 * 65], 2500);
    const std::vector<uint32_t> px = Draw();
    ASSERT_EQ(px.size(), size_t(kSize * kSize));
    // Mean brightness of the 5 x 5 pixels around a point (1 m a pixel).
    const auto lum = [&px](int cx, int cy) {
        int n = 0;
        for (int y = cy - 2; y <= cy + 2; ++y)
            for (int x = cx - 2; x <= cx + 2; ++x) {
                const uint32_t c = px[size_t(y) * kSize + size_t(x)];
                n += int(c & 0xFF) + int((c >> 8) & 0xFF) + int((c >> 16) & 0xFF);
            }
        return n / 25;
    };
    // The sun stands high: every steep slope is darker than the flat
    // ground but the one facing it most, and the plateau within half the
    // radius is as flat as the ground around.
    const int nFlat = lum(40, 110), nTop = lum(40, 80), nNorth = lum(40, 66), nSouth = lum(40, 94);
    const int nWest = lum(26, 80), nEast = lum(54, 80);
    EXPECT_NEAR(nTop, nFlat, 6);
    EXPECT_GT(nWest, nEast + 30);
    EXPECT_GT(nNorth, nSouth + 30);
    EXPECT_LT(nEast, nFlat - 30);
    EXPECT_LT(nSouth, nFlat - 30);
    meshtest::ExpectGolden(px, kSize, "editor_raised_hill.tga");
}

// A pre-drawn type shows the realm's own picture "terrain.diff.tga" in
// the near pass, not its own diffuse; the other type keeps its texture.
TEST_F(TerrainDrawing, APreDrawnTypeShowsTheRealmsPicture)
{
    TERRAIN_START_GL();
    m_Tmp.Write("realm/terrain.diff.tga", zadtest::SolidTga(8, 8, 32, 0xFFE01010u));
    ZAD::TextureManager::ScanFolders();
    ASSERT_TRUE(ZOK::RunLuaString(ZOK::g_L, "TerrainTextures.terrains[1].PreDrawnTerrain = true"));
    ZOK::LoadTerrainTextures();
    const ZAD::Terrain owner(m_Terrain, nullptr, "realm");
    // The splat layers are the module's: the old renderer goes first.
    m_pRenderer.reset();
    m_pRenderer = std::make_unique<TerrainRenderer>(m_Terrain, const_cast<ZAD::Terrain*>(&owner));
    m_pRenderer->UpdateChangedTextures();
    const std::vector<uint32_t> px = Draw();
    const auto isRed = [](uint32_t c) {
        return int((c >> 16) & 0xFF) > 2 * int((c >> 8) & 0xFF) + 20 && int((c >> 16) & 0xFF) > 2 * int(c & 0xFF) + 20;
    };
    for (int y = 4; y < kSize - 4; y += 9)
        for (int x = 2; x < kSize - 2; x += 3) {
            const uint32_t c = px[size_t(y) * kSize + size_t(x)];
            if (x < 61) {
                EXPECT_TRUE(IsGrass(c)) << x << "," << y << std::hex << " " << c;
            } else if (x > 65) {
                EXPECT_TRUE(isRed(c)) << x << "," << y << std::hex << " " << c;
            }
        }
    m_pRenderer.reset();
}

// A stroke of sand painted by the editor's type brush down the grass half,
// seen from above: the cells whose corner lies within 10 m of the line
// x = 20 m from y = 40 m to 120 m (pixels 10..31 across, from y = 30 on)
// turn to sand, the grass around stays.
TEST_F(TerrainDrawing, ATypeStrokePaintedByTheEditorShowsFromAbove)
{
    TERRAIN_START_GL();
    ASSERT_TRUE(EditorStroke(m_Terrain, EDIT::CreateTerrainTypeBrush(),
                             {ZUB::Point(2000, 4000), ZUB::Point(2000, 8000), ZUB::Point(2000, 12000)},
                             [](EDIT::EditorState& s) {
                                 s.BrushSize = 1000;
                                 s.HorizontalTerrainType = s.VerticalTerrainType = 1;
                                 s.SecHorizontalTerrainType = s.SecVerticalTerrainType = -1;
                             }));
    EXPECT_EQ(m_Terrain.GetTypes()[10 + 40 * 64], 1);
    m_pRenderer->RebuildSplatInBox(m_Terrain.GetTypeDirty());
    const std::vector<uint32_t> px = Draw();
    ASSERT_EQ(px.size(), size_t(kSize * kSize));
    // Well inside the band, and past its rounded top and 4 m off its sides
    // where the splat mask's blend has settled.
    for (int y = 4; y < kSize - 4; y += 7)
        for (int x = 2; x < 58; ++x) {
            const uint32_t c = px[size_t(y) * kSize + size_t(x)];
            const int dx = std::abs(x - 21), dy = y < 40 ? 40 - y : 0;
            const double d = std::hypot(double(dx), double(dy));
            if (d < 7) {
                EXPECT_TRUE(IsSand(c)) << x << "," << y << std::hex << " " << c;
            } else if (d > 15) {
                EXPECT_TRUE(IsGrass(c)) << x << "," << y << std::hex << " " << c;
            }
        }
    meshtest::ExpectGolden(px, kSize, "editor_painted_type.tga");
}

// A path dragged by the editor's path brush along the row through the
// gentle hill's top (y = 32 m) with a radius of 16 m: within 8 m of it
// the ground is levelled across, so 6 m north and south of the line the
// ground is lit alike, where before the north slope (facing the sun) was
// the brighter.
TEST_F(TerrainDrawing, APathLevelledByTheEditorAcrossTheHill)
{
    TERRAIN_START_GL();
    const auto lum = [](const std::vector<uint32_t>& px, int cx, int cy) {
        int n = 0;
        for (int y = cy - 1; y <= cy + 1; ++y)
            for (int x = cx - 1; x <= cx + 1; ++x) {
                const uint32_t c = px[size_t(y) * kSize + size_t(x)];
                n += int(c & 0xFF) + int((c >> 8) & 0xFF) + int((c >> 16) & 0xFF);
            }
        return n / 9;
    };
    const std::vector<uint32_t> before = Draw();
    ASSERT_EQ(before.size(), size_t(kSize * kSize));
    ASSERT_TRUE(EditorStroke(m_Terrain, EDIT::CreateMakePathBrush(),
                             {ZUB::Point(0, 3200), ZUB::Point(3200, 3200), ZUB::Point(6400, 3200),
                              ZUB::Point(6400, 3200)},
                             [](EDIT::EditorState& s) { s.BrushSize = 1600; }));
    m_pRenderer->OnHeightsChanged(m_Terrain.GetHeightDirty());
    const std::vector<uint32_t> px = Draw();
    ASSERT_EQ(px.size(), size_t(kSize * kSize));
    for (int x : {28, 36}) {
        SCOPED_TRACE(x);
        const int nBefore = lum(before, x, 26) - lum(before, x, 38), nAfter = lum(px, x, 26) - lum(px, x, 38);
        EXPECT_GT(nBefore, 30);
        EXPECT_LT(std::abs(nAfter) * 4, nBefore) << nAfter;
    }
    meshtest::ExpectGolden(px, kSize, "editor_levelled_path.tga");
}

// An "ao.dds" whose quarter of low x and low y is mid grey: the terrain
// there is the picture drawn with the white default AO times that grey,
// everywhere else it is the same picture.
TEST_F(TerrainDrawing, TheAOMapScalesTheLightOfTheGroundItCovers)
{
    TERRAIN_START_GL();
    const std::vector<uint32_t> open = Draw();
    ASSERT_EQ(open.size(), size_t(kSize * kSize));
    ASSERT_NE(ZAD::TerrainAO::GetTexture(), nullptr);

    constexpr int kAO = ZAD::TerrainAO::kSize;
    std::vector<uint8_t> image(size_t(kAO) * kAO * 4, 255);
    for (int y = 0; y < kAO / 2; ++y)
        for (int x = 0; x < kAO / 2; ++x)
            std::fill_n(image.begin() + (ptrdiff_t(y) * kAO + x) * 4, 3, uint8_t(128));
    std::vector<uint8_t> dds;
    ASSERT_EQ(ZAD::TerrainAO::EncodeDds(Gfx(), ZAD::TerrainAO::BuildMipChain(image), dds), nullptr);
    m_Tmp.Write("realm/ao.dds", std::string(dds.begin(), dds.end()));
    ASSERT_EQ(ZAD::TerrainAO::Load("realm"), nullptr) << ZUB::GetLastErrorText();
    // The grey as the compression left it (the red channel is the one used).
    gfx::Ref<gfx::Texture> pRead;
    gfx::img::LoadOptions o;
    o.m_Pool = gfx::Pool::SystemMem;
    o.m_Format = gfx::Format::A8R8G8B8;
    ASSERT_EQ(gfx::img::LoadTexture(Gfx(), dds.data(), dds.size(), o, pRead), gfx::Result::Ok);
    gfx::LockedRect lr;
    ASSERT_EQ(pRead->Lock(0, lr, nullptr, gfx::Lock::ReadOnly), gfx::Result::Ok);
    const int nGrey = int((static_cast<const uint32_t*>(lr.m_pBits)[100 * kAO + 100] >> 16) & 0xFF);
    pRead->Unlock(0);
    EXPECT_NEAR(nGrey, 128, 6);

    const std::vector<uint32_t> px = Draw();
    ASSERT_EQ(px.size(), size_t(kSize * kSize));
    int nDarkened = 0;
    for (int y = 2; y < kSize - 2; ++y)
        for (int x = 2; x < kSize - 2; ++x) {
            if ((x > 58 && x < 70) || (y > 58 && y < 70))
                continue; // the filtered edge of the grey quarter
            const size_t i = size_t(y) * kSize + size_t(x);
            const bool bGrey = x < 64 && y < 64;
            for (int nShift : {0, 8, 16}) {
                const int a = int((open[i] >> nShift) & 0xFF), b = int((px[i] >> nShift) & 0xFF);
                if (bGrey) {
                    ASSERT_NEAR(b, a * nGrey / 255, 2) << x << "," << y << " channel " << nShift;
                } else {
                    ASSERT_NEAR(b, a, 1) << x << "," << y << " channel " << nShift;
                }
            }
            nDarkened += bGrey;
        }
    EXPECT_GT(nDarkened, 50 * 50);
}

// The overlay colour of a cell by its passability grids.
TEST(TerrainDebug, CellColoursFollowThePassabilityGrids)
{
    ZOK::Terrain t;
    terraintest::MakeFlat(t, 65, 65, 1000);
    const struct {
        bool g0, g2, g4, g5;
        uint32_t colour;
    } cases[] = {
        {true, false, false, true, 0xFF00FF00u},  {true, true, true, true, 0xFF00FF00u},
        {true, true, false, false, 0xFFFFFF00u},  {true, false, true, false, 0xFFFFFF00u},
        {true, false, false, false, 0u},          {false, true, false, false, 0xFF0000FFu},
        {false, false, true, true, 0xFFFF0000u},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const uint32_t x = uint32_t(i);
        t.GetPassGrid(0)->Set(0, x, c.g0);
        t.GetPassGrid(2)->Set(0, x, c.g2);
        t.GetPassGrid(4)->Set(0, x, c.g4);
        t.GetPassGrid(5)->Set(0, x, c.g5);
        EXPECT_EQ(TerrainRenderer::DebugTexel(t, int(x), 0), c.colour) << i;
    }
}

// The passability overlay from above, half blended over black where a cell
// has a colour: the low half of x is land (grid 0), green where grid 5
// has it (low y), nothing elsewhere; the high half is not land, blue where
// grid 2 has it (low y), red elsewhere. An edit's box refills its own cells:
// a change outside it stays unseen.
TEST_F(TerrainDrawing, ThePassabilityOverlayShowsTheGridsAndEdits)
{
    TERRAIN_START_GL();
    ZAD::g_TerrainTexture.m_nValue = 0; // the overlay alone
    ZAD::g_TerrainDebugDraw.m_nValue = 1;
    ASSERT_EQ(m_Terrain.GetPassWidth(), 256);
    ASSERT_EQ(m_Terrain.GetPassHeight(), 256);
    auto put = [&](int x, int y, bool g0, bool g2, bool g5) {
        m_Terrain.GetPassGrid(0)->Set(uint32_t(y), uint32_t(x), g0);
        m_Terrain.GetPassGrid(2)->Set(uint32_t(y), uint32_t(x), g2);
        m_Terrain.GetPassGrid(4)->Set(uint32_t(y), uint32_t(x), false);
        m_Terrain.GetPassGrid(5)->Set(uint32_t(y), uint32_t(x), g5);
    };
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            put(x, y, x < 128, x >= 128 && y < 128, x < 128 && y < 128);
    EXPECT_TRUE(Draw()[0] == 0xFF000000u); // no overlay before the frame makes it
    m_pRenderer->UpdateDebugTexture(ZUB::Box());
    ASSERT_NE(m_pRenderer->GetDebugTexture(), nullptr);
    // Metres (= pixels) over the cells of the given colour at half.
    const auto expect = [](const std::vector<uint32_t>& px, int x0, int y0, int x1, int y1, uint32_t half) {
        int nWrong = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const uint32_t c = px[size_t(y) * kSize + size_t(x)];
                for (int k = 0; k < 3; ++k)
                    if (std::abs(int((c >> (8 * k)) & 0xFF) - int((half >> (8 * k)) & 0xFF)) > 2)
                        ++nWrong;
            }
        EXPECT_EQ(nWrong, 0) << x0 << "," << y0 << " " << std::hex << half;
    };
    std::vector<uint32_t> px = Draw();
    expect(px, 4, 4, 60, 60, 0x007F00u);
    expect(px, 4, 68, 60, 124, 0x000000u);
    expect(px, 68, 4, 124, 60, 0x00007Fu);
    expect(px, 68, 68, 124, 124, 0x7F0000u);

    // An edit of 20 x 20 m in the land without colour gets grid 2 (yellow);
    // a cell outside its box changes unreported.
    for (int y = 160; y < 200; ++y)
        for (int x = 40; x < 80; ++x)
            put(x, y, true, true, false);
    for (int y = 216; y < 224; ++y)
        for (int x = 16; x < 24; ++x)
            put(x, y, true, false, true);
    m_pRenderer->UpdateDebugTexture(ZUB::Box(ZUB::Point(2000, 8000), ZUB::Point(4000, 10000)));
    px = Draw();
    expect(px, 22, 82, 38, 98, 0x7F7F00u);
    expect(px, 8, 108, 12, 112, 0x000000u);
    expect(px, 4, 4, 60, 60, 0x007F00u);
    // Off, the overlay is dropped.
    ZAD::g_TerrainDebugDraw.m_nValue = 0;
    m_pRenderer->UpdateDebugTexture(ZUB::Box());
    EXPECT_EQ(m_pRenderer->GetDebugTexture(), nullptr);
}

} // namespace
