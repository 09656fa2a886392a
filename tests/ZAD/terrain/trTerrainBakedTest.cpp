#include "ZAD/terrain/trTerrainBaked.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Platform/Gfx/Img/gfxImage.h"
#include "ZAD/device/reRenderState.h"
#include "ZAD/config/reConfigVars.h"
#include "ZAD/scene/reRenderView.h"
#include "ZAD/terrain/trPatchTree.h"
#include "ZAD/shaders/reShader.h"
#include "ZAD/terrain/trTerrain.h"
#include "ZAD/terrain/trTerrainPack.h"
#include "ZAD/terrain/trTerrainRenderer.h"
#include "ZAD/textures/reTexture.h"
#include "ZAD/textures/reTexture_ll.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/world/geTerrainTextures.h"
#include "ZUB/fs/fsEnginePath.h"
#include "tests/Platform/Gfx/gfxTestUtil.h"
#include "tests/ZAD/frame/reFrameGlTestUtil.h"
#include "tests/ZAD/device/reTestDevice.h"
#include "tests/ZAD/terrain/trTerrainTestUtil.h"
#include "tests/ZUB/fs/fsTestUtil.h"

namespace {

namespace Baked = ZAD::TerrainBaked;

using zadtest::ReadText;


TEST(TerrainBakedMath, AveragesRoundEachChannelAndColoursRoundTo565)
{
    // Red 31 + 30 + 30 + 30 = 121 -> 30.75 -> 30 with (121 + 2) / 4; green
    // 1 + 2 + 2 + 2 -> 2; blue 0 + 0 + 0 + 1 -> 0.
    const auto px = [](int r, int g, int b) { return uint16_t(r << 11 | g << 5 | b); };
    EXPECT_EQ(Baked::Average565(px(31, 1, 0), px(30, 2, 0), px(30, 2, 0), px(30, 2, 1)), px(30, 2, 0));
    EXPECT_EQ(Baked::Average565(px(31, 63, 31), px(31, 63, 31), px(31, 63, 30), px(31, 63, 31)), px(31, 63, 31));
    EXPECT_EQ(Baked::To565(0, 0, 255), 0xF800);
    EXPECT_EQ(Baked::To565(255, 255, 255), 0xFFFF);
    EXPECT_EQ(Baked::To565(4, 2, 4), 0x0000);
    EXPECT_EQ(Baked::To565(5, 3, 5), px(1, 1, 1));
}

// Whole refreshes: each dirty one waits for its own last refresh to be more
// than 1000 ms old and the other's more than 500 ms; a lost target is
// refreshed at once. Steps in order on one rule.
TEST(TerrainBakedRefreshRule, WholeRefreshesAreSpacedOut)
{
    struct Step {
        uint32_t nNow;
        bool bMarkMinimap, bMarkBaked, bMinimapLost, bBakedLost;
        bool bMinimap, bBaked;
    };
    const Step steps[] = {
        // The first frame: both targets lost; the new realm's dirty
        // minimap is refreshed with its target.
        {100, false, false, true, true, true, true},
        // Baked dirty twice within 1000 ms of its refresh: once, at 1101.
        {400, false, true, false, false, false, false},
        {900, false, true, false, false, false, false},
        {1100, false, false, false, false, false, false},
        {1101, false, false, false, false, false, true},
        {1102, false, false, false, false, false, false},
        // The minimap: its own time is old, but the baked refresh is not
        // more than 500 ms old until 1602.
        {1200, true, false, false, false, false, false},
        {1601, false, false, false, false, false, false},
        {1602, false, false, false, false, true, false},
        // Both dirty: the minimap goes first (its 1000 ms pass at 2603),
        // then the baked texture waits 500 ms after it.
        {2000, true, true, false, false, false, false},
        {2603, false, false, false, false, true, false},
        {3103, false, false, false, false, false, false},
        {3104, false, false, false, false, false, true},
        // A lost target is redrawn whatever the times.
        {3105, false, false, true, false, true, false},
        {3106, false, false, false, true, false, true},
        // A clock that starts again (a new session) does not hold a dirty
        // refresh back.
        {10, true, false, false, false, true, false},
    };
    Baked::RefreshRule rule;
    for (const Step& st : steps) {
        if (st.bMarkMinimap)
            rule.MarkMinimapDirty();
        if (st.bMarkBaked)
            rule.MarkBakedDirty();
        const Baked::RefreshRule::Due due = rule.Step(st.nNow, st.bMinimapLost, st.bBakedLost);
        EXPECT_EQ(due.m_bMinimap, st.bMinimap) << st.nNow;
        EXPECT_EQ(due.m_bBaked, st.bBaked) << st.nNow;
    }
}

TEST(TerrainBakedMath, TheReaderTakesOnlyRgb565OfTheSize)
{
    // A 4 x 4 file as the DDS writer makes it.
    std::vector<uint8_t> f(128 + 32, 0);
    auto put = [&](size_t o, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            f[o + size_t(i)] = uint8_t(v >> (8 * i));
    };
    put(0, 0x20534444), put(4, 124), put(12, 4), put(16, 4), put(76, 32), put(80, 0x40), put(88, 16);
    put(92, 0xF800), put(96, 0x07E0), put(100, 0x001F);
    f[128] = 0x34, f[129] = 0x12;
    std::vector<uint16_t> out;
    ASSERT_TRUE(Baked::ReadBakedDds(f.data(), f.size(), 4, 4, out));
    EXPECT_EQ(out[0], 0x1234);
    EXPECT_FALSE(Baked::ReadBakedDds(f.data(), f.size(), 8, 4, out));
    EXPECT_FALSE(Baked::ReadBakedDds(f.data(), f.size() - 1, 4, 4, out));
    EXPECT_FALSE(Baked::ReadBakedDds(f.data(), 100, 4, 4, out));
    put(88, 32);
    EXPECT_FALSE(Baked::ReadBakedDds(f.data(), f.size(), 4, 4, out));
}

// A 64 x 64-cell realm (4 x 4 patches) of grass on the low half of x and
// sand on the high half, its renderer, and the baked module over it.
class TerrainBakedTest : public testing::Test {
protected:
    bool Start(gfx::BackendKind kind)
    {
        zadtest::ResetOptions();
        m_pDevice = zadtest::MakeDevice(kind, 128, 128);
        if (!m_pDevice)
            return false;
        zadtest::MountRoot(m_Tmp.Path() + "/");
        const std::string shaders = std::string(VELLORA_DATA_DIR) + "/../Src/GameData/shaders/ZAD/";
        for (const char* sz : {"terrain.fx", "terrainMisc.fx", "TerrainError.fx", "TerrainBake.fx"})
            m_Tmp.Write(std::string("shaders/ZAD/") + sz, ReadText(shaders + sz));
        m_Tmp.Write("grass.tga", zadtest::SolidTga(8, 8, 32, 0xFF46AA3Cu));
        m_Tmp.Write("sand.tga", zadtest::SolidTga(8, 8, 32, 0xFFD2B478u));
        std::filesystem::create_directories(m_Tmp.Path() + "/realm");
        std::filesystem::create_directories(m_Tmp.Path() + "/realm2");
        ZAD::Shader::InitModule(&Gfx());
        ZAD::g_bUseAsyncReader = false;
        ZAD::TextureManager::Create(false);
        ZAD::TextureManager::ScanFolders();
        ZAD::TextureManager::SetDevice(&Gfx());
        EXPECT_NE(ZOK::CreateLuaStateWithHeap(8), nullptr);
        EXPECT_TRUE(ZOK::RunLuaString(ZOK::g_L, R"(
            TerrainTextures = { terrains = {
                [0] = { name = "Grass", diffuse = "grass.tga", tiles = 8 },
                [1] = { name = "Sand", diffuse = "sand.tga", tiles = 4 },
            } }
        )"));
        ZOK::LoadTerrainTextures();
        terraintest::MakeFlat(m_Terrain, 65, 65, 1000);
        SplitTypes(32);
        m_pRenderer = std::make_unique<ZAD::TerrainRenderer>(m_Terrain, nullptr);
        m_pRenderer->UpdateChangedTextures();
        return true;
    }
    // Grass left of cell column x, sand from it.
    void SplitTypes(int x0)
    {
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                m_Terrain.GetTypes()[y * 64 + x] = x < x0 ? 0 : 1;
    }
    void TearDown() override
    {
        Baked::SetClock(nullptr);
        Baked::GetRefreshRule() = Baked::RefreshRule();
        Baked::Release();
        // The frame begin makes the occlusion texture with the module.
        ZAD::TerrainAO::Release();
        m_pRenderer.reset();
        ZOK::ClearTerrainTextures();
        ZOK::CloseLuaState();
        ZAD::TextureManager::Destroy();
        ZAD::g_bUseAsyncReader = true;
        ZAD::Shader::InitModule(nullptr);
        ZAD::SetCurrentRenderState(nullptr);
        m_pDevice.reset();
        ZAD::g_UseBakedTerrain.m_nValue = 0;
        zadtest::ResetOptions();
        ZAD::SetGfxSettings(ZAD::GfxSettings());
        ZUB::FS::Shutdown();
    }
    static gfx::Device& Gfx() { return *ZAD::RenderDevice::GetGfxDevice(); }
    void BakeAll() { Baked::Update(m_Terrain.GetBounds(), m_Terrain, *m_pRenderer); }
    // The "baked.dds" bytes in the pack of the folder.
    std::string PackedFile(const char* szFolder, const char* szName = Baked::kBakedFile)
    {
        ZUB::RCPtr<ZUB::IFileSystem> pPack;
        EXPECT_EQ(ZAD::OpenTerrainPack(szFolder, pPack), nullptr) << ZUB::GetLastErrorText();
        std::string s;
        ZUB::RCPtr<ZUB::IBlock> pEntry;
        if (pPack && !pPack->Open(pEntry, szName, ZUB::FS::ofRead)) {
            s.resize(pEntry->GetSize());
            pEntry->Read(0, s.data(), uint32_t(s.size()));
        }
        pEntry = nullptr;
        pPack = nullptr;
        ZAD::CloseTerrainPack();
        return s;
    }
    void WritePacked(const char* szFolder, const std::string& bytes)
    {
        ZUB::RCPtr<ZUB::IFileSystem> pPack;
        ASSERT_EQ(ZAD::OpenTerrainPack(szFolder, pPack), nullptr);
        ZUB::RCPtr<ZUB::IBlock> pEntry;
        ASSERT_EQ(pPack->Open(pEntry, Baked::kBakedFile, ZUB::FS::ofWrite | ZUB::FS::ofCreate | ZUB::FS::ofTruncate),
                  nullptr);
        pEntry->SetSize(uint32_t(bytes.size()));
        pEntry->Write(0, bytes.data(), uint32_t(bytes.size()));
        pEntry = nullptr;
        pPack = nullptr;
        ZAD::CloseTerrainPack();
    }

    ZUBTest::TempFolder m_Tmp;
    std::unique_ptr<ZAD::RenderDevice> m_pDevice;
    ZOK::Terrain m_Terrain;
    std::unique_ptr<ZAD::TerrainRenderer> m_pRenderer;
};

#define BAKED_START_GL()                                                                               \
    if (!Start(gfx::BackendKind::Gl)) {                                                                \
        if (gfxtest::GlRequired())                                                                     \
            FAIL() << "OpenGL is required (ZAD_REQUIRE_GL=1) but the device cannot be made";           \
        GTEST_SKIP() << "no OpenGL through EGL here";                                                  \
    }

// Channels of an RGB565 texel within one step of the colour's.
void ExpectNear565(uint16_t v, uint8_t r, uint8_t g, uint8_t b, const std::string& where)
{
    const uint16_t e = Baked::To565(b, g, r);
    EXPECT_LE(std::abs((v >> 11) - (e >> 11)), 1) << where << std::hex << " " << v << " " << e;
    EXPECT_LE(std::abs(((v >> 5) & 63) - ((e >> 5) & 63)), 1) << where << std::hex << " " << v << " " << e;
    EXPECT_LE(std::abs((v & 31) - (e & 31)), 1) << where << std::hex << " " << v << " " << e;
}

TEST_F(TerrainBakedTest, ATileOfTwoTypesIsPaintedWithTheirColours)
{
    BAKED_START_GL();
    ASSERT_TRUE(Baked::Init(256, 256, m_Terrain, nullptr));
    EXPECT_FALSE(Baked::IsLoaded());
    EXPECT_EQ(Baked::GetTexture(), nullptr);
    BakeAll();
    ASSERT_NE(Baked::GetTexture(), nullptr);
    // The type map changes at cell 32: texel 128 of 256; the splat mask's
    // band of a few texels around it blends (and so does the mask's last
    // texel row and column at the map's edges). No texel keeps the clear
    // colour.
    const std::vector<uint16_t>& l0 = Baked::GetLevel(0);
    for (int y = 0; y < 248; y += 13)
        for (int x = 0; x < 256; x += 3) {
            const uint16_t v = l0[size_t(y) * 256 + size_t(x)];
            if (x < 120)
                ExpectNear565(v, 70, 170, 60, std::to_string(x) + "," + std::to_string(y));
            else if (x > 136 && x < 248)
                ExpectNear565(v, 210, 180, 120, std::to_string(x) + "," + std::to_string(y));
        }
    EXPECT_EQ(std::count(l0.begin(), l0.end(), uint16_t(0x07FF)), 0);
    // Level 1 averages level 0.
    const std::vector<uint16_t>& l1 = Baked::GetLevel(1);
    EXPECT_EQ(l1[10 * 128 + 5], Baked::Average565(l0[20 * 256 + 10], l0[20 * 256 + 11], l0[21 * 256 + 10],
                                                   l0[21 * 256 + 11]));
}

TEST_F(TerrainBakedTest, ASavedFileIsRgb565AndALoadKeepsItUntilTheFirstUpdate)
{
    BAKED_START_GL();
    ASSERT_TRUE(Baked::Init(256, 256, m_Terrain, nullptr));
    ASSERT_EQ(Baked::RequestSave("realm"), nullptr);
    BakeAll();
    EXPECT_TRUE(Baked::GetSavePath().empty());
    const std::string file = PackedFile("realm/");
    ASSERT_EQ(file.size(), 128u + 256 * 256 * 2);
    auto at = [&](size_t o) { return uint32_t(uint8_t(file[o])) | uint32_t(uint8_t(file[o + 1])) << 8; };
    EXPECT_EQ(at(88), 16u);          // bits per texel
    EXPECT_EQ(at(92), 0xF800u);      // red mask
    EXPECT_EQ(at(96), 0x07E0u);      // green mask
    EXPECT_EQ(at(100), 0x001Fu);     // blue mask
    EXPECT_EQ(file.substr(128, 4), std::string(reinterpret_cast<const char*>(Baked::GetLevel(0).data()), 4));
    const std::vector<uint16_t> saved = Baked::GetLevel(0);

    // Loaded with the realm; the sand moves left, but the first Update keeps
    // the file's texels; the second bakes them.
    ASSERT_TRUE(Baked::Init(256, 256, m_Terrain, "realm"));
    EXPECT_TRUE(Baked::IsLoaded());
    EXPECT_EQ(Baked::GetLevel(0), saved);
    SplitTypes(8);
    m_pRenderer->RebuildSplatInBox(m_Terrain.GetBounds());
    BakeAll();
    EXPECT_FALSE(Baked::IsLoaded());
    EXPECT_EQ(Baked::GetLevel(0), saved);
    BakeAll();
    EXPECT_NE(Baked::GetLevel(0), saved);
    ExpectNear565(Baked::GetLevel(0)[100 * 256 + 100], 210, 180, 120, "100,100");
}

TEST_F(TerrainBakedTest, ASaveRightAfterALoadWritesTheLoadedTexture)
{
    BAKED_START_GL();
    ASSERT_TRUE(Baked::Init(256, 256, m_Terrain, nullptr));
    ASSERT_EQ(Baked::RequestSave("realm"), nullptr);
    BakeAll();
    ASSERT_TRUE(Baked::Init(256, 256, m_Terrain, "realm"));
    ASSERT_TRUE(Baked::IsLoaded());
    ASSERT_EQ(Baked::RequestSave("realm2"), nullptr);
    BakeAll();
    EXPECT_TRUE(Baked::GetSavePath().empty());
    EXPECT_EQ(PackedFile("realm2/"), PackedFile("realm/"));
    // Outside the game's folders nothing is asked to be written.
    for (const char* sz : {"../up", "write/x", "/abs"})
        EXPECT_EQ(Baked::RequestSave(sz), ZUB::g_szPathRefused) << sz;
    EXPECT_TRUE(Baked::GetSavePath().empty());
}

TEST_F(TerrainBakedTest, ADamagedFileFailsTheLoadWithALogLineAndTheFirstUpdateBakes)
{
    BAKED_START_GL();
    std::string file(128 + 256 * 256 * 2, '\x55');
    file.replace(0, 4, "DDS ");
    WritePacked("realm/", file);
    bool bLoaded = true;
    const std::string log = zadtest::LogOf([&] {
        ASSERT_TRUE(Baked::Init(256, 256, m_Terrain, "realm"));
        bLoaded = Baked::IsLoaded();
    });
    EXPECT_FALSE(bLoaded);
    EXPECT_NE(log.find("failed to load baked terrain texture!"), std::string::npos) << log;
    EXPECT_EQ(Baked::GetTexture(), nullptr);
    EXPECT_NE(Baked::Load("realm"), nullptr);
    BakeAll();
    ASSERT_NE(Baked::GetTexture(), nullptr);
    ExpectNear565(Baked::GetLevel(0)[10 * 256 + 10], 70, 170, 60, "10,10");
}

// Distant patches draw from the baked texture: the realm seen from above at
// 1 m a pixel, every record beyond the detail range (one full-detail row
// and one coarse 2 x 2 block), the blend band empty so the baked colours
// are opaque.
// A view straight down from 200 m over the realm's centre (1 m a pixel,
// screen x is world x), lit by sky and sun of half each from above, with
// records of the patches given to it.
class TerrainBakedView : public TerrainBakedTest {
protected:
    void SetUpView()
    {
        if (m_fEnd < 0.0f)
            m_fEnd = ZAD::g_BakedBlendEnd.m_fValue;
        ZAD::g_BakedBlendEnd.m_fValue = ZAD::g_BakedBlendStart.m_fValue;
        ZAD::g_TerrainTexture.m_nValue = 1;
        LookAt(gfx::Vec3{64, 64, 200}, gfx::Vec3{64, 64, 0}, gfx::Vec3{0, -1, 0});
        m_View.m_State.SetVector(ZAD::kVecSunDirWorld, gfx::Vec4{0.0f, 0.0f, -1.0f, 0.0f});
        m_View.m_State.SetVector(ZAD::kVecSunColor, gfx::Vec4{0.5f, 0.5f, 0.5f, 1.0f});
        m_View.m_State.SetVector(ZAD::kVecSkyColor, gfx::Vec4{0.5f, 0.5f, 0.5f, 1.0f});
    }
    void LookAt(const gfx::Vec3& eye, const gfx::Vec3& at, const gfx::Vec3& up)
    {
        m_View.m_State.SetMatrix(ZAD::kMatView, gfx::LookAtLH(eye, at, up));
        m_View.m_State.SetMatrix(ZAD::kMatProjection,
                                 gfx::PerspectiveFovLH(2.0f * std::atan(64.0f / 190.0f), 1.0f, 1.0f, 500.0f));
        m_View.m_Eye = eye;
    }
    void TearDown() override
    {
        if (m_fEnd >= 0.0f)
            ZAD::g_BakedBlendEnd.m_fValue = m_fEnd;
        ZAD::g_TerrainTexture.m_nValue = 0;
        ZAD::g_BuildTerrainLOD.m_nValue = 0;
        ZAD::g_LODSkirts.m_nValue = 0;
        m_View.m_Patches.clear();
        TerrainBakedTest::TearDown();
    }
    // The renderer made again with level-of-detail buffers, and the realm
    // baked.
    void StartLod()
    {
        ZAD::g_BuildTerrainLOD.m_nValue = 1;
        Baked::Release();
        m_pRenderer.reset(); // one renderer at a time: they share the splat module
        m_pRenderer = std::make_unique<ZAD::TerrainRenderer>(m_Terrain, nullptr);
        m_pRenderer->UpdateChangedTextures();
        ASSERT_TRUE(Baked::Init(256, 256, m_Terrain, nullptr));
        BakeAll();
        SetUpView();
    }
    void Add(int c, int r, int n)
    {
        auto p = std::make_unique<ZAD::VisiblePatch>();
        p->m_nColumn = c, p->m_nRow = r, p->m_nSize = n;
        p->m_fDistanceSq = 1e8f;
        p->m_nFlags = ZAD::VisiblePatch::kDrawn;
        m_View.m_Patches.push_back(p.get());
        m_Records.push_back(std::move(p));
    }
    void Clear()
    {
        m_View.m_Patches.clear();
        m_Records.clear();
    }
    std::vector<uint32_t> Draw()
    {
        ZAD::RenderDevice::SetClearColor(0xFF000000u);
        ZAD::RenderDevice::BeginScene();
        ZAD::RenderDevice::SetRenderTarget(0);
        ZAD::RenderDevice::Clear(1 | 2);
        m_pRenderer->SetupViewRanges(m_View);
        m_pRenderer->Render();
        ZAD::RenderDevice::EndScene();
        return gfxtest::ReadPixels(Gfx());
    }
    static bool Near(uint32_t c, int r, int g, int b, int nTolerance = 12)
    {
        return std::abs(int((c >> 16) & 0xFF) - r) <= nTolerance && std::abs(int((c >> 8) & 0xFF) - g) <= nTolerance &&
               std::abs(int(c & 0xFF) - b) <= nTolerance;
    }

    ZAD::RenderView m_View;
    std::vector<std::unique_ptr<ZAD::VisiblePatch>> m_Records;
    float m_fEnd = -1.0f;
};

TEST_F(TerrainBakedView, FarPatchesAreDrawnFromTheBakedTexture)
{
    BAKED_START_GL();
    StartLod();
    for (int c = 0; c < 4; ++c)
        Add(c, 0, 1);
    Add(0, 2, 2);
    Add(2, 2, 2);
    ZAD::g_UseBakedTerrain.m_nValue = 1;
    const std::vector<uint32_t> px = Draw();
    ASSERT_EQ(px.size(), size_t(128 * 128));
    EXPECT_EQ(m_pRenderer->GetPatchesDrawnLastRender(), 4 + 2); // two blocks of 2 x 2 patches
    // Full light (sky + sun = 1): the baked colours themselves, grass left
    // of x = 64 m, sand right of it; the unlisted patch row 1 stays black.
    for (int y : {5, 20, 70, 100, 120})
        for (int x = 4; x < 124; x += 7) {
            const uint32_t c = px[size_t(y) * 128 + size_t(x)];
            if (x < 58) {
                EXPECT_TRUE(Near(c, 70, 170, 60)) << x << "," << y << std::hex << " " << c;
            } else if (x > 70) {
                EXPECT_TRUE(Near(c, 210, 180, 120)) << x << "," << y << std::hex << " " << c;
            }
        }
    EXPECT_EQ(px[size_t(48) * 128 + 30] & 0xFFFFFF, 0u);
    // Without the baked terrain the coarse blocks are drawn by no pass.
    ZAD::g_UseBakedTerrain.m_nValue = 0;
    const std::vector<uint32_t> off = Draw();
    for (int x = 4; x < 124; x += 7)
        EXPECT_EQ(off[size_t(100) * 128 + size_t(x)] & 0xFFFFFF, 0u) << x;
    ZAD::SetCurrentRenderState(nullptr);
}

// Flat and planar ground seen from above: the one block of step 4 drawn
// from its level-of-detail buffer gives the picture of its sixteen
// full-detail patches, the baked colour times the light of the plane's
// normal (sky 0.5 + sun 0.5 x n.z).
TEST_F(TerrainBakedView, ACoarseBlockOfFlatOrPlanarGroundLooksLikeItsFullDetailPatches)
{
    BAKED_START_GL();
    ZAD::g_UseBakedTerrain.m_nValue = 1;
    const struct {
        const char* szName;
        int nSlopeX, nSlopeY; // units per sample
    } cases[] = {{"flat", 0, 0}, {"planar", 20, -12}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.szName);
        for (int y = 0; y < 65; ++y)
            for (int x = 0; x < 65; ++x)
                m_Terrain.GetVisibleHeights()[y * 65 + x] = uint16_t(3000 + k.nSlopeX * x + k.nSlopeY * y);
        StartLod();
        Clear();
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                Add(c, r, 1);
        const std::vector<uint32_t> full = Draw();
        Clear();
        Add(0, 0, 4);
        const std::vector<uint32_t> coarse = Draw();
        EXPECT_EQ(m_pRenderer->GetPatchesDrawnLastRender(), 1);
        ASSERT_EQ(coarse.size(), size_t(128 * 128));
        // n.z = 2 / sqrt(gx^2 + gy^2 + 4), g = 2 x slope x 0.01.
        const float gx = k.nSlopeX * 0.02f, gy = k.nSlopeY * 0.02f;
        const float fLight = 0.5f + 0.5f * 2.0f / std::sqrt(gx * gx + gy * gy + 4.0f);
        int nCompared = 0;
        for (int y = 2; y < 126; ++y)
            for (int x = 2; x < 126; ++x) {
                const size_t i = size_t(y) * 128 + size_t(x);
                ASSERT_TRUE(Near(coarse[i], int((full[i] >> 16) & 0xFF), int((full[i] >> 8) & 0xFF),
                                 int(full[i] & 0xFF), 2))
                    << x << "," << y << std::hex << " " << coarse[i] << " " << full[i];
                if (x < 56 || x > 72) {
                    const bool bGrass = x < 56;
                    ASSERT_TRUE(Near(coarse[i], int((bGrass ? 70 : 210) * fLight), int((bGrass ? 170 : 180) * fLight),
                                     int((bGrass ? 60 : 120) * fLight)))
                        << x << "," << y << std::hex << " " << coarse[i];
                    ++nCompared;
                }
            }
        EXPECT_GT(nCompared, 100 * 100);
    }
    ZAD::SetCurrentRenderState(nullptr);
}

// Blocks of step 2 in patch columns 0 and 1 against full-detail patches in
// columns 2 and 3, on flat ground with a 10 m dip at every odd sample of
// their common edge (x = 64 m): the block's edge passes over the dips, so
// looking down at the edge from the fine side the gap under the block
// shows the background, until the block's skirt hangs 10 m down into it.
TEST_F(TerrainBakedView, ASkirtFillsTheCrackAgainstFinerPatches)
{
    BAKED_START_GL();
    ZAD::g_UseBakedTerrain.m_nValue = 1;
    for (int y = 1; y < 65; y += 2)
        m_Terrain.GetVisibleHeights()[y * 65 + 32] = 0;
    StartLod();
    Add(0, 0, 2);
    Add(0, 2, 2);
    for (int r = 0; r < 4; ++r)
        for (int c = 2; c < 4; ++c)
            Add(c, r, 1);
    LookAt(gfx::Vec3{71, 64, 40}, gfx::Vec3{61, 64, 0}, gfx::Vec3{-1, 0, 0});
    const auto background = [](const std::vector<uint32_t>& px) {
        return std::count_if(px.begin(), px.end(), [](uint32_t c) { return (c & 0xFFFFFF) == 0; });
    };
    const std::vector<uint32_t> open = Draw();
    ASSERT_EQ(open.size(), size_t(128 * 128));
    EXPECT_GT(background(open), 20);
    ZAD::g_LODSkirts.m_nValue = 12; // below the dips' bottom: no T-junction on the skirt's lower edge
    m_pRenderer->RecreateLOD();
    const std::vector<uint32_t> closed = Draw();
    EXPECT_EQ(background(closed), 0);
    ZAD::SetCurrentRenderState(nullptr);
}

TEST_F(TerrainBakedTest, TheTwoSmallestLevelsAreNeverRewritten)
{
    ASSERT_TRUE(Start(gfx::BackendKind::Null));
    ASSERT_TRUE(Baked::Init(2048, 2048, m_Terrain, nullptr));
    EXPECT_EQ(Baked::GetLevelCount(), 10);
    BakeAll();
    gfx::Texture* p = Baked::GetTexture();
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->LevelCount(), 12u);
    for (uint32_t i : {9u, 10u, 11u}) {
        gfx::LockedRect lr;
        ASSERT_EQ(p->Lock(i, lr, nullptr, 0), gfx::Result::Ok);
        std::memset(lr.m_pBits, 0xA7, 8);
        p->Unlock(i);
    }
    BakeAll();
    for (uint32_t i : {9u, 10u, 11u}) {
        gfx::LockedRect lr;
        ASSERT_EQ(p->Lock(i, lr, nullptr, gfx::Lock::ReadOnly), gfx::Result::Ok);
        const uint8_t* b = static_cast<const uint8_t*>(lr.m_pBits);
        int nMarked = 0;
        for (int k = 0; k < 8; ++k)
            nMarked += b[k] == 0xA7;
        EXPECT_EQ(nMarked, i == 9u ? 0 : 8) << "level " << i;
        p->Unlock(i);
    }
}

// The baker takes a pre-drawn type's picture from the realm too.
TEST_F(TerrainBakedTest, ThePreDrawnTypeIsBakedFromTheRealmsPicture)
{
    BAKED_START_GL();
    m_Tmp.Write("realm/terrain.diff.tga", zadtest::SolidTga(8, 8, 32, 0xFFE01010u));
    ZAD::TextureManager::ScanFolders();
    ASSERT_TRUE(ZOK::RunLuaString(ZOK::g_L, "TerrainTextures.terrains[1].PreDrawnTerrain = true"));
    ZOK::LoadTerrainTextures();
    ZAD::Terrain owner(m_Terrain, nullptr, "realm/");
    // The splat layers are the module's: the old renderer goes first.
    m_pRenderer.reset();
    m_pRenderer = std::make_unique<ZAD::TerrainRenderer>(m_Terrain, &owner);
    m_pRenderer->UpdateChangedTextures();
    ASSERT_TRUE(Baked::Init(256, 256, m_Terrain, nullptr));
    BakeAll();
    const std::vector<uint16_t>& l0 = Baked::GetLevel(0);
    for (int y = 0; y < 248; y += 31)
        for (int x = 0; x < 248; x += 17) {
            const std::string where = std::to_string(x) + "," + std::to_string(y);
            if (x < 120) {
                ExpectNear565(l0[size_t(y) * 256 + size_t(x)], 70, 170, 60, where);
            } else if (x > 136) {
                ExpectNear565(l0[size_t(y) * 256 + size_t(x)], 0xE0, 0x10, 0x10, where);
            }
        }
    m_pRenderer.reset();
}

// The scripts' terrain pictures are written at the next frame begin: the
// baked image and the normal map for the map tools, and the baked image
// at a path of their own, each a 24-bit TGA of the image's texels.
TEST_F(TerrainBakedTest, TheScriptsTerrainPicturesAreWrittenAtTheFrameBegin)
{
    BAKED_START_GL();
    std::filesystem::create_directories(m_Tmp.Path() + "/AppData");
    ZAD::Terrain owner(m_Terrain, nullptr);
    Baked::PostRequest(Baked::Request::kSaveTerrainTextures, "");
    Baked::PostRequest(Baked::Request::kSaveBakedImage, "AppData/picture.tga");
    Baked::OnFrameBegin(owner, *m_pRenderer, ZUB::Box());
    struct Expected {
        const char* m_szFile;
        int m_nSize;
    };
    for (const Expected& e : {Expected{Baked::kTerrainDiffuseFile, 2048}, Expected{"AppData/picture.tga", 2048},
                              Expected{ZAD::kTerrainNormalFile, 64}}) {
        const std::string tga = ReadText(m_Tmp.Path() + "/" + e.m_szFile);
        ASSERT_GE(tga.size(), 18u + size_t(e.m_nSize) * e.m_nSize * 3) << e.m_szFile;
        EXPECT_EQ(uint8_t(tga[16]), 24) << e.m_szFile;
        EXPECT_EQ(uint8_t(tga[12]) | uint8_t(tga[13]) << 8, e.m_nSize) << e.m_szFile;
    }
    // Blue, green, red bytes of a grass texel and a sand texel (rows run
    // either way; both halves are one colour from top to bottom).
    const std::string diff = ReadText(m_Tmp.Path() + "/" + Baked::kTerrainDiffuseFile);
    const auto texel = [&diff](int x, int y) {
        const size_t i = 18 + (size_t(y) * 2048 + size_t(x)) * 3;
        return Baked::To565(uint8_t(diff[i]), uint8_t(diff[i + 1]), uint8_t(diff[i + 2]));
    };
    ExpectNear565(texel(200, 1000), 70, 170, 60, "grass");
    ExpectNear565(texel(1800, 1000), 210, 180, 120, "sand");
    // A flat terrain's normal points up: blue 254 or 255 (the fast inverse
    // square root), green and red 128.
    const std::string norm = ReadText(m_Tmp.Path() + "/" + ZAD::kTerrainNormalFile);
    EXPECT_GE(uint8_t(norm[18 + 3 * 100]), 254);
    EXPECT_EQ(uint8_t(norm[18 + 3 * 100 + 1]), 128);
    EXPECT_EQ(uint8_t(norm[18 + 3 * 100 + 2]), 128);
}

// RGB565 to blue, green, red bytes repeats each channel's top bits.
TEST(TerrainBakedMath, TexelsExpandToBytesWithTheirTopBitsRepeated)
{
    struct Case {
        uint16_t m_nTexel;
        uint8_t m_aBgr[3];
    };
    for (const Case& c : {Case{0x0000, {0, 0, 0}}, Case{0xFFFF, {255, 255, 255}}, Case{0xF800, {0, 0, 255}},
                          Case{0x07E0, {0, 255, 0}}, Case{0x001F, {255, 0, 0}}, Case{0x8410, {132, 132, 132}}}) {
        uint8_t out[3] = {};
        Baked::ExpandRGB565(c.m_nTexel, out);
        EXPECT_EQ(out[0], c.m_aBgr[0]) << std::hex << c.m_nTexel;
        EXPECT_EQ(out[1], c.m_aBgr[1]) << std::hex << c.m_nTexel;
        EXPECT_EQ(out[2], c.m_aBgr[2]) << std::hex << c.m_nTexel;
    }
}

uint32_t s_nNow = 0;

// The terrain minimap texel (x, y) (RGB565).
uint16_t MinimapTexel(int x, int y)
{
    std::vector<uint8_t> bytes;
    EXPECT_EQ(gfx::img::ReadLevelBytes(*ZAD::RenderDevice::GetGfxDevice(), Baked::GetMinimapTexture(), 0, bytes),
              gfx::Result::Ok);
    if (bytes.size() < size_t(Baked::kMinimapSize) * Baked::kMinimapSize * 2)
        return 0;
    const size_t i = (size_t(y) * Baked::kMinimapSize + size_t(x)) * 2;
    return uint16_t(bytes[i] | bytes[i + 1] << 8);
}

// The frame begin bakes the terrain minimap: every patch in its place, whole
// when its target is new or lost, else when it is dirty and the clock
// allows (the baked texture's refresh holding it back 500 ms).
TEST_F(TerrainBakedTest, TheFrameBeginBakesTheMinimapWholeAsTheClockAllows)
{
    BAKED_START_GL();
    Baked::GetRefreshRule() = Baked::RefreshRule();
    Baked::SetClock([] { return s_nNow; });
    ZAD::Terrain owner(m_Terrain, nullptr);
    auto frame = [&](uint32_t nNow) {
        s_nNow = nNow;
        Baked::OnFrameBegin(owner, *m_pRenderer, ZUB::Box());
    };
    auto split = [&](int x0) {
        SplitTypes(x0);
        m_pRenderer->RebuildSplatInBox(m_Terrain.GetBounds());
    };
    // 64 cells on 256 texels: the sand from cell 32 starts at texel 128.
    frame(100);
    ASSERT_NE(Baked::GetMinimapTexture(), nullptr);
    ExpectNear565(MinimapTexel(60, 20), 70, 170, 60, "60,20");
    ExpectNear565(MinimapTexel(200, 230), 210, 180, 120, "200,230");
    // The sand moves to cell 8 (texel 32). A bake request takes the baked
    // texture's turn at 1050, which holds the dirty minimap back to 1551.
    split(8);
    Baked::PostRequest(Baked::Request::kBake, "");
    frame(1050);
    EXPECT_FALSE(Baked::GetRefreshRule().IsBakedDirty());
    Baked::GetRefreshRule().MarkMinimapDirty();
    frame(1550);
    EXPECT_TRUE(Baked::GetRefreshRule().IsMinimapDirty());
    ExpectNear565(MinimapTexel(60, 20), 70, 170, 60, "60,20 at 1550");
    frame(1551);
    EXPECT_FALSE(Baked::GetRefreshRule().IsMinimapDirty());
    ExpectNear565(MinimapTexel(60, 20), 210, 180, 120, "60,20 at 1551");
    // A type edit re-bakes its own patches at once.
    split(64);
    frame(1552);
    ExpectNear565(MinimapTexel(60, 20), 210, 180, 120, "60,20 without a box");
    Baked::OnFrameBegin(owner, *m_pRenderer, ZUB::Box(ZUB::Point(0, 0), ZUB::Point(3200, 3200)));
    ExpectNear565(MinimapTexel(60, 20), 70, 170, 60, "60,20 in the box");
    ExpectNear565(MinimapTexel(60, 100), 210, 180, 120, "60,100 outside it");
    // A device reset loses the target's texels: redrawn on the next frame.
    ASSERT_TRUE(ZAD::RenderDevice::Reset());
    frame(1553);
    ExpectNear565(MinimapTexel(60, 100), 70, 170, 60, "60,100 after the reset");
}

// The statistics count the coarse blocks drawn from the baked texture by
// their size: 2, 4, 8 and 16 patches a side each in their own column.
TEST_F(TerrainBakedView, TheStatisticsCountTheCoarseBlocksOfEachSize)
{
    BAKED_START_GL();
    StartLod();
    ZAD::g_UseBakedTerrain.m_nValue = 1;
    Add(0, 0, 2);
    Add(2, 0, 2);
    Add(0, 2, 2);
    Add(0, 0, 4);
    Add(0, 0, 8);
    Add(0, 0, 16);
    Draw();
    char sz[2048];
    const int n = m_pRenderer->FormatStats(1, true, sz, sizeof sz);
    ASSERT_GT(n, 0);
    const std::string text(sz, size_t(n));
    // Saved: 3 x 3 + 15 + 63 + 255.
    EXPECT_NE(text.find("LOD patches 2:3 4:1 8:1 16:1, 342 saved"), std::string::npos) << text;
    ZAD::SetCurrentRenderState(nullptr);
}

// An edit's bake is uploaded in whole 4 x 4 blocks at the blocks it covers:
// a box starting off the block grid, across the grass-to-sand border (texel
// 128), leaves the unchanged realm's texture byte for byte as it was.
TEST_F(TerrainBakedTest, AnEditOffTheBlockGridUploadsTheSameBlocks)
{
    BAKED_START_GL();
    ASSERT_TRUE(Baked::Init(256, 256, m_Terrain, nullptr)); // 50 units a texel
    BakeAll();
    gfx::Texture* p = Baked::GetTexture();
    ASSERT_NE(p, nullptr);
    auto levelBytes = [p](uint32_t i) {
        gfx::LockedRect lr;
        std::string s;
        if (p->Lock(i, lr, nullptr, gfx::Lock::ReadOnly) != gfx::Result::Ok)
            return s;
        s.assign(static_cast<const char*>(lr.m_pBits), size_t(lr.m_nPitch) * size_t(std::max(1, (256 >> i) / 4)));
        p->Unlock(i);
        return s;
    };
    std::string before[3];
    for (uint32_t i = 0; i < 3; ++i)
        before[i] = levelBytes(i);
    ASSERT_FALSE(before[0].empty());
    for (const int x0 : {125, 126, 127, 129}) { // texels; low bits set at level 0 or 1
        Baked::Update(ZUB::Box(ZUB::Point(x0 * 50, 0), ZUB::Point(132 * 50, 400)), m_Terrain, *m_pRenderer);
        for (uint32_t i = 0; i < 3; ++i)
            EXPECT_TRUE(levelBytes(i) == before[i]) << "from texel " << x0 << ", level " << i;
    }
}

} // namespace
