// The minimap: the camera footprint's corners, the changed boxes and icon
// queue over a small realm, the layer pixels of a world box, and the whole
// element drawn through an interface batch on OpenGL (the terrain's types
// baked into the terrain minimap) against a stored picture
// (tests/data/ui/minimap_realm.png; VELLORA_UPDATE_GOLDEN=1 writes it
// instead) and against colours computed on flat ground.
#include "ZAD/ui/uiMinimap.h"

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Platform/Gfx/Img/gfxImage.h"
#include "ZAD/device/reRenderDevice.h"
#include "ZAD/shaders/reShader.h"
#include "ZAD/config/reConfigVars.h"
#include "ZAD/terrain/trTerrain.h"
#include "ZAD/terrain/trTerrainAO.h"
#include "ZAD/terrain/trTerrainBaked.h"
#include "ZAD/terrain/trTerrainRenderer.h"
#include "ZAD/textures/reTexture.h"
#include "ZAD/ui/uiScriptUIL.h"
#include "ZAD/ui/zadUIL.h"
#include "ZOK/lua/luaPoint.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/world/geTerrainTextures.h"
#include "tests/Platform/Gfx/gfxTestUtil.h"
#include "tests/ZAD/device/reTestDevice.h"
#include "tests/ZAD/terrain/trTerrainTestUtil.h"
#include "tests/ZOK/objects/geObjectTestUtil.h"

namespace {

using ZAD::Minimap::Corner;
using ZUB::Box;
using ZUB::Point;

// The six planes of a camera at eye looking at target.
void CameraPlanes(const gfx::Vec3& eye, const gfx::Vec3& target, gfx::Plane (&planes)[6])
{
    ZAD::RenderView view;
    terraintest::PlaceView(view, eye, target);
    for (int i = 0; i < 6; ++i)
        planes[i] = view.m_Frustum.m_Planes[i];
}

float Length(const Corner& a, const Corner& b) { return std::hypot(a.x - b.x, a.y - b.y); }

TEST(MinimapFootprint, ARealmTallerThanWideKeepsTheFootprintInsideAtItsPlace)
{
    // Steep cameras well inside realms of other widths than heights: the
    // footprint lies inside the minimap, around the point looked at.
    struct Case {
        gfx::Vec3 eye, target;
        float fWidth, fHeight;
    };
    const Case cases[] = {
        {{50, 300, 30}, {50, 310, 0}, 100, 400},
        {{50, 100, 20}, {50, 105, 0}, 100, 400},
        {{200, 50, 20}, {200, 55, 0}, 400, 100},
    };
    for (const Case& c : cases) {
        gfx::Plane planes[6];
        CameraPlanes(c.eye, c.target, planes);
        Corner k[4];
        ASSERT_TRUE(ZAD::Minimap::ComputeFootprint(planes, 0.0f, c.fWidth, c.fHeight, 0.8f, k));
        // The point looked at lies inside the outline.
        const Corner t{1.0f - 2.0f * c.target.x / c.fWidth, 2.0f * c.target.y / c.fHeight - 1.0f};
        for (int i = 0; i < 4; ++i) {
            const Corner& p = k[i];
            EXPECT_GE(p.x, -1.0f) << c.eye.x << "," << c.eye.y;
            EXPECT_LE(p.x, 1.0f) << c.eye.x << "," << c.eye.y;
            EXPECT_GE(p.y, -1.0f) << c.eye.x << "," << c.eye.y;
            EXPECT_LE(p.y, 1.0f) << c.eye.x << "," << c.eye.y;
            const Corner& q = k[(i + 1) & 3];
            // Clockwise on the minimap: the inside is on the right.
            EXPECT_LE((q.x - p.x) * (t.y - p.y) - (q.y - p.y) * (t.x - p.x), 0.0f) << c.eye.x << "," << c.eye.y;
        }
    }
}

TEST(MinimapFootprint, DepthLimitFoldingAndParallelPlanes)
{
    gfx::Plane planes[6];
    Corner k[4];
    // Looking nearly level: the upper planes meet the ground behind the
    // camera; the far corners are brought to the depth limit in front.
    CameraPlanes({100, 100, 10}, {100, 300, 9}, planes);
    ASSERT_TRUE(ZAD::Minimap::ComputeFootprint(planes, 0.0f, 400.0f, 400.0f, 0.3f, k));
    EXPECT_NEAR(Length(k[0], k[3]), 0.3f, 1e-4f);
    EXPECT_NEAR(Length(k[1], k[2]), 0.3f, 1e-4f);
    EXPECT_GT(k[0].y, k[3].y); // ahead of the camera (y grows upwards)
    // A long footprint looking far ahead is cut to the limit too.
    CameraPlanes({100, 100, 60}, {100, 200, 0}, planes);
    ASSERT_TRUE(ZAD::Minimap::ComputeFootprint(planes, 0.0f, 200.0f, 200.0f, 0.05f, k));
    EXPECT_NEAR(Length(k[0], k[3]), 0.05f, 1e-4f);
    // Two planes whose ground lines are parallel: no footprint.
    for (gfx::Plane& p : planes)
        p = gfx::Plane{1.0f, 0.0f, 0.5f, -1.0f};
    EXPECT_FALSE(ZAD::Minimap::ComputeFootprint(planes, 0.0f, 200.0f, 200.0f, 0.8f, k));
}

// A realm of 65 x 33 height samples (128 x 64 m) with a hill near its low
// corner, a pond at its far one, and minimap classes.
class MinimapRealm : public ZOKTest::EntityTest {
protected:
    void SetUp() override
    {
        EntityTest::SetUp();
        ASSERT_EQ(ZOK::HandleManager::Create(2048, 4096), nullptr);
        m_pTerrain = new ZOK::Terrain();
        terraintest::MakeFlat(*m_pTerrain, 65, 33, 1000);
        uint16_t* h = m_pTerrain->GetVisibleHeights();
        for (int y = 0; y < 33; ++y)
            for (int x = 0; x < 65; ++x) {
                const float d = std::hypot(float(x - 16), float(y - 12));
                if (d < 10.0f)
                    h[x + y * 65] = uint16_t(1000 + (10.0f - d) * 150.0f);
                const float e = std::hypot(float(x - 52), float(y - 24));
                if (e < 7.0f)
                    h[x + y * 65] = uint16_t(1000 - (7.0f - e) * 100.0f);
            }
        uint16_t* w = m_pTerrain->GetWaterHeights();
        for (int i = 0; i < m_pTerrain->GetWaterWidth() * m_pTerrain->GetWaterHeight(); ++i)
            w[i] = 900;
        std::copy_n(h, 65 * 33, m_pTerrain->GetBaseHeights());
        m_pSession = std::make_unique<ZOKTest::RealmSession>(Point(12800, 6400), m_pTerrain);
        m_pMap = m_pSession->GetMap();
        ZOK::ObjectClass* pHouse = ZOKTest::DefineClass("House");
        pHouse->m_nMinimapSize = 800;
        pHouse->m_nMinimapColor = int32_t(0xFFFF2020u);
        ZOK::ObjectClass* pTree = ZOKTest::DefineClass("Tree");
        pTree->m_nMinimapSize = 400;
        pTree->m_nMinimapColor = int32_t(0xFF20FF20u);
        ZOKTest::DefineClass("Rock");
        m_pTerrainR = std::make_unique<ZAD::Terrain>(*m_pTerrain, m_pMap);
    }
    void TearDown() override
    {
        ZAD::TerrainBaked::Release();
        m_pRenderer.reset();
        // The frame begin makes the occlusion texture with the module.
        ZAD::TerrainAO::Release();
        if (ZAD::TextureManager::Exists()) {
            ZOK::ClearTerrainTextures();
            ZAD::TextureManager::Destroy();
        }
        ZAD::g_bUseAsyncReader = true;
        ZAD::Minimap::Done();
        ZAD::Minimap::SetEditorRectHook(nullptr);
        ZAD::Shader::InitModule(nullptr);
        m_pTerrainR.reset();
        m_pSession.reset();
        ZOK::ClearClasses();
        ZOK::HandleManager::Destroy();
        m_pDevice.reset();
        zadtest::ResetOptions();
        ZAD::SetGfxSettings(ZAD::GfxSettings());
        EntityTest::TearDown();
    }
    bool StartDevice(gfx::BackendKind kind, int w, int h)
    {
        m_pDevice = zadtest::MakeDevice(kind, w, h);
        if (!m_pDevice)
            return false;
        EXPECT_TRUE(ZAD::Minimap::Init(64));
        ZAD::Minimap::SetWorld(m_pTerrainR.get(), m_pMap);
        return true;
    }
    ZOK::GameObject* Place(const char* szClass, int x, int y)
    {
        // Made beside its place and moved there: the map grows its
        // objects-dirty box by both points for minimap objects.
        ZOK::GameObject* p = ZOK::GameObject::Create(ZUB::InternedStr(szClass), Point(x + 1, y, 0));
        uint32_t nMask = ZOK::efVisible;
        if (p->GetClass()->m_nMinimapSize > 0)
            nMask |= ZOK::efVisibleOnMinimap;
        m_pMap->SetObjectMask(p, nMask);
        p->SetPosNow(Point(x, y, 0));
        return p;
    }

    ZOK::Terrain* m_pTerrain = nullptr;
    std::unique_ptr<ZOKTest::RealmSession> m_pSession;
    ZOK::CMap* m_pMap = nullptr;
    std::unique_ptr<ZAD::Terrain> m_pTerrainR;
    std::unique_ptr<ZAD::TerrainRenderer> m_pRenderer;
    std::unique_ptr<ZAD::RenderDevice> m_pDevice;
};

TEST_F(MinimapRealm, ANewRealmOrADeviceResetRedrawsAllAnAddedObjectItsBox)
{
    ASSERT_TRUE(StartDevice(gfx::BackendKind::Null, 64, 64));
    const Box all(Point(0, 0), Point(12800, 6400));
    Place("House", 3000, 3000);
    Box b;
    // The layer has nothing yet: the whole terrain, the map's box dropped.
    ASSERT_TRUE(ZAD::Minimap::GetChangedBox(b));
    EXPECT_EQ(b, all);
    EXPECT_FALSE(ZAD::Minimap::GetChangedBox(b));
    EXPECT_TRUE(b.IsEmpty());
    ZAD::Minimap::Update(all);
    EXPECT_EQ(ZAD::Minimap::Icons().size(), 1u);
    ZAD::Minimap::DrawObjects();
    EXPECT_TRUE(ZAD::Minimap::PendingArea().IsEmpty());

    // One new object: only its box, widened by 2000 and kept on the terrain.
    Place("House", 11000, 1000);
    Place("Rock", 11500, 1200); // not on the minimap
    Place("Tree", 5000, 5000);  // outside the redrawn area and its margin
    ASSERT_TRUE(ZAD::Minimap::GetChangedBox(b));
    EXPECT_TRUE(b.Contains2D(Point(11000, 1000)));
    Box one(Point(11000, 1000), Point(11001, 1001));
    ZAD::Minimap::Update(one);
    const Box pending = ZAD::Minimap::PendingArea();
    EXPECT_EQ(pending.min.x, 9000);
    EXPECT_EQ(pending.min.y, 0);
    EXPECT_EQ(pending.max.x, 12800);
    EXPECT_EQ(pending.max.y, 3001);
    ASSERT_EQ(ZAD::Minimap::Icons().size(), 1u);
    const ZAD::Minimap::Icon icon = ZAD::Minimap::Icons()[0];
    EXPECT_EQ(icon.x, 11000);
    EXPECT_EQ(icon.y, 1000);
    EXPECT_EQ(icon.nHalfSize, 400);
    EXPECT_EQ(icon.nColor, 0xFFFF2020u);
    ZAD::Minimap::ClearQueue();
    EXPECT_TRUE(ZAD::Minimap::Icons().empty());
    ZAD::Minimap::DrawObjects();

    // A device reset: the whole terrain again.
    EXPECT_FALSE(ZAD::Minimap::GetChangedBox(b));
    ASSERT_TRUE(ZAD::RenderDevice::Reset());
    ASSERT_TRUE(ZAD::Minimap::GetChangedBox(b));
    EXPECT_EQ(b, all);
}

TEST_F(MinimapRealm, LayerPixelsOfAWorldBoxAndTheRectangle)
{
    ASSERT_TRUE(StartDevice(gfx::BackendKind::Null, 64, 64));
    struct Case {
        Box world;
        Box cells;
    };
    // 64 texels over 12800 x 6400 units: 200 units a texel across, 100 down.
    const Case cases[] = {
        {Box(Point(0, 0), Point(12800, 6400)), Box(Point(0, 0), Point(64, 64))},
        {Box(Point(250, 150), Point(401, 301)), Box(Point(1, 1), Point(3, 4))},
        {Box(Point(-500, -500), Point(20000, 9000)), Box(Point(0, 0), Point(64, 64))},
        {Box(Point(200, 100), Point(400, 200)), Box(Point(1, 1), Point(2, 2))},
    };
    for (const Case& c : cases) {
        const Box r = ZAD::Minimap::GetVisibleCellRect(c.world);
        EXPECT_EQ(r.min.x, c.cells.min.x);
        EXPECT_EQ(r.min.y, c.cells.min.y);
        EXPECT_EQ(r.max.x, c.cells.max.x);
        EXPECT_EQ(r.max.y, c.cells.max.y);
    }
    // An empty rectangle draws nothing.
    Corner k[4];
    gfx::Device& d = *ZAD::RenderDevice::GetGfxDevice();
    d.recorder().SetEnabled(true);
    d.recorder().Clear();
    ZAD::Minimap::SetRect(Box(Point(10, 10), Point(10, 40)));
    ZAD::Minimap::Compose();
    ZAD::Minimap::DrawViewFootprint();
    EXPECT_TRUE(d.recorder().Draws().empty());
    EXPECT_FALSE(ZAD::Minimap::LastFootprint(k));
}

// The rectangle is given in main-target pixels and drawn in back-buffer
// pixels: a main target of half the back buffer doubles it.
TEST_F(MinimapRealm, TheRectangleFollowsTheBackBufferWhenTheMainTargetDiffers)
{
    ASSERT_TRUE(StartDevice(gfx::BackendKind::Null, 200, 100));
    ZAD::Minimap::SetRect(Box(Point(10, 20), Point(50, 40)));
    EXPECT_EQ(ZAD::Minimap::Rect(), Box(Point(10, 20), Point(50, 40)));
    ZAD::g_SceneWidth.m_nValue = 100;
    ZAD::g_SceneHeight.m_nValue = 50;
    ZAD::RenderDevice::CreateMainRenderTarget();
    ASSERT_NE(ZAD::RenderDevice::GetMainRenderTarget(), 0);
    ZAD::Minimap::SetRect(Box(Point(10, 20), Point(50, 40)));
    EXPECT_EQ(ZAD::Minimap::Rect(), Box(Point(20, 40), Point(100, 80)));
}

// The editor's prefab rectangle: two more triangles after the icons while
// the editor holds a prefab.
TEST_F(MinimapRealm, TheEditorsPrefabRectangleIsDrawnAfterTheIcons)
{
    ASSERT_TRUE(StartDevice(gfx::BackendKind::Null, 64, 64));
    const std::string data = std::string(VELLORA_DATA_DIR) + "/../Src/GameData/shaders/ZAD/";
    std::filesystem::create_directories(m_folder / "shaders/ZAD");
    for (const char* sz : {"minimap.fx", "ErrorShader.fx"})
        std::filesystem::copy_file(data + sz, m_folder / "shaders/ZAD" / sz);
    ZAD::Shader::InitModule(ZAD::RenderDevice::GetGfxDevice());
    Place("House", 2000, 1500);
    Place("Tree", 6400, 3200);
    static bool s_bPrefab = false;
    ZAD::Minimap::SetEditorRectHook([](Point (&c)[4]) {
        c[0] = Point(1000, 1000);
        c[1] = Point(3000, 1000);
        c[2] = Point(3000, 2000);
        c[3] = Point(1000, 2000);
        return s_bPrefab;
    });
    gfx::Device& d = *ZAD::RenderDevice::GetGfxDevice();
    d.recorder().SetEnabled(true);
    for (bool bPrefab : {false, true}) {
        s_bPrefab = bPrefab;
        ZAD::Minimap::Update(Box(Point(0, 0), Point(12800, 6400)));
        d.recorder().Clear();
        ZAD::RenderDevice::BeginScene();
        ZAD::Minimap::DrawObjects();
        ZAD::RenderDevice::EndScene();
        const auto draws = d.recorder().Draws();
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0]->m_nPrimitives, bPrefab ? 6u : 4u);
    }
}

// The element drawn by an interface batch into a 128 x 128 frame: terrain,
// icons and the footprint of a camera looking over the hill.
TEST_F(MinimapRealm, TheMinimapOfTheRealmMatchesItsPicture)
{
    if (!StartDevice(gfx::BackendKind::Gl, 128, 128)) {
        if (gfxtest::GlRequired())
            FAIL() << "OpenGL is required (ZAD_REQUIRE_GL=1) but the device cannot be made";
        GTEST_SKIP() << "no OpenGL through EGL here";
    }
    const std::string data = std::string(VELLORA_DATA_DIR) + "/../Src/GameData/shaders/ZAD/";
    std::filesystem::create_directories(m_folder / "shaders/ZAD");
    for (const char* sz : {"minimap.fx", "ErrorShader.fx", "TerrainBake.fx"})
        std::filesystem::copy_file(data + sz, m_folder / "shaders/ZAD" / sz);
    ZAD::Shader::InitModule(ZAD::RenderDevice::GetGfxDevice());
    ASSERT_TRUE(ZAD::UIL::Init());
    // Grass on the low half of x, sand on the high half, baked into the
    // terrain minimap by the frame begin.
    Write("grass.tga", zadtest::SolidTga(8, 8, 32, 0xFF46AA3Cu));
    Write("sand.tga", zadtest::SolidTga(8, 8, 32, 0xFFD2B478u));
    ZAD::g_bUseAsyncReader = false;
    ZAD::TextureManager::Create(false);
    ZAD::TextureManager::ScanFolders();
    ZAD::TextureManager::SetDevice(ZAD::RenderDevice::GetGfxDevice());
    Run(R"(TerrainTextures = { terrains = {
            [0] = { name = "Grass", diffuse = "grass.tga", tiles = 8 },
            [1] = { name = "Sand", diffuse = "sand.tga", tiles = 4 },
        } })");
    ZOK::LoadTerrainTextures();
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x)
            m_pTerrain->GetTypes()[y * 64 + x] = x < 32 ? 0 : 1;
    m_pRenderer = std::make_unique<ZAD::TerrainRenderer>(*m_pTerrain, m_pTerrainR.get());
    m_pRenderer->UpdateChangedTextures();
    ZAD::TerrainBaked::OnFrameBegin(*m_pTerrainR, *m_pRenderer, Box());
    ASSERT_NE(ZAD::TerrainBaked::GetMinimapTexture(), nullptr);

    Place("House", 2000, 1500);
    Place("House", 11000, 5000);
    Place("Tree", 6400, 3200);
    ZAD::RenderView view;
    terraintest::PlaceView(view, gfx::Vec3(60.0f, 25.0f, 40.0f), gfx::Vec3(70.0f, 40.0f, 0.0f));
    view.m_State.SetColor(ZAD::kVecSkyColor, 0xFF505050u);
    view.m_State.SetColor(ZAD::kVecSunColor, 0xFFB0B0B0u);
    view.m_State.SetVector3(ZAD::kVecSunDirWorld, gfx::Vec3(0.6f, 0.0f, -0.8f));
    view.m_State.SetScalar(ZAD::kScFogEnd, 200.0f);
    ZAD::Minimap::SetView(&view);

    ZAD::RenderDevice::BeginScene();
    ZAD::RenderDevice::EndScene();
    ZAD::RenderDevice::Present();
    ZAD::UIL::Update(); // the whole terrain is queued
    EXPECT_EQ(ZAD::Minimap::Icons().size(), 3u);
    // The element added by the scripts (tests/lua/zad/minimap.lua).
    ZOK::RegisterPointLua(L);
    ZOK::RegisterBoxLua(L);
    ZOK::RegisterUILLua(L);
    std::ifstream in(std::string(VELLORA_DATA_DIR) + "/../tests/lua/zad/minimap.lua", std::ios::binary);
    const std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(script.empty());
    Run(script.c_str());
    ASSERT_EQ(ZAD::UIL::Commands().size(), 1u);
    EXPECT_EQ(ZAD::UIL::Commands()[0].m_nKind, ZAD::UIL::kCmdMinimap);
    EXPECT_EQ(ZAD::UIL::Commands()[0].m_Dest, Box(Point(0, 32), Point(128, 96)));
    // Both calls without a box reported, neither raised.
    int nReports = 0;
    for (const std::string& line : ZOKTest::Console())
        nReports += line.find("function 'DrawMinimap' - ") != std::string::npos;
    EXPECT_EQ(nReports, 2);
    EXPECT_NE(ZOKTest::Console()[0].find("Invalid number of arguments - 1 expected, got 0"), std::string::npos);
    ZAD::RenderDevice::SetClearColor(0xFF000000u);
    ZAD::RenderDevice::BeginScene();
    ZAD::RenderDevice::SetRenderTarget(0);
    ZAD::RenderDevice::Clear(1);
    ZAD::UIL::Render();
    ZAD::RenderDevice::EndScene();
    ZAD::Minimap::SetView(nullptr);
    ZAD::UIL::Shutdown();
    const std::vector<uint32_t> px = gfxtest::ReadPixels(*ZAD::RenderDevice::GetGfxDevice());
    ASSERT_EQ(px.size(), 128u * 128u);
    auto at = [&](int x, int y) { return px[size_t(y) * 128 + size_t(x)] & 0x00FFFFFFu; };
    // Outside the element: untouched.
    EXPECT_EQ(at(64, 10), 0u);
    EXPECT_EQ(at(64, 120), 0u);
    // The world turned half a turn: world (x, y) shows at
    // (128 - x / 100, 96 - y / 100).
    auto red = [](uint32_t c) { return int(c >> 16 & 0xFF); };
    auto green = [](uint32_t c) { return int(c >> 8 & 0xFF); };
    auto blue = [](uint32_t c) { return int(c & 0xFF); };
    EXPECT_GT(red(at(128 - 20, 96 - 15)), 200) << std::hex << at(108, 81); // the first house
    EXPECT_GT(red(at(128 - 110, 96 - 50)), 200) << std::hex << at(18, 46); // the second
    EXPECT_GT(green(at(64, 64)), 200) << std::hex << at(64, 64);           // the tree
    // The pond (world 52 x 24 samples = 10400, 4800 units) is water.
    const uint32_t pond = at(128 - 104, 96 - 48);
    EXPECT_GT(blue(pond), red(pond)) << std::hex << pond;
    // The hill's slopes are lit differently (sun from +x).
    const uint32_t east = at(128 - 44, 96 - 24), west = at(128 - 20, 96 - 24);
    EXPECT_NE(green(east), green(west));
    Corner k[4];
    EXPECT_TRUE(ZAD::Minimap::LastFootprint(k));
    // Flat ground away from the hill, the pond, the icons and the footprint:
    // the type's colour as the RGB565 target holds it (within one step of
    // each channel), times the sky plus the sun (0.8 of it falls on level
    // ground).
    const float fLight = float(0x50) / 255.0f + float(0xB0) / 255.0f * 0.8f;
    auto lit = [&](int c, int nBits) {
        const int m = (1 << nBits) - 1, q = (c * m + 127) / 255;
        return float(q) / float(m) * fLight * 255.0f;
    };
    const float fStep5 = 2.0f + fLight * 255.0f / 31.0f, fStep6 = 2.0f + fLight * 255.0f / 63.0f;
    struct Ground {
        int x, y;
        int r, g, b;
    };
    const Ground grounds[] = {{120, 40, 70, 170, 60}, {8, 88, 210, 180, 120}, {40, 40, 210, 180, 120}};
    for (const Ground& g : grounds) {
        const uint32_t c = at(g.x, g.y);
        EXPECT_NEAR(red(c), lit(g.r, 5), fStep5) << g.x << "," << g.y << std::hex << " " << c;
        EXPECT_NEAR(green(c), lit(g.g, 6), fStep6) << g.x << "," << g.y << std::hex << " " << c;
        EXPECT_NEAR(blue(c), lit(g.b, 5), fStep5) << g.x << "," << g.y << std::hex << " " << c;
    }

    const std::string golden = std::string(VELLORA_TEST_DATA_DIR) + "/ui/minimap_realm.png";
    gfx::img::Pixels shot;
    shot.m_nWidth = 128;
    shot.m_nHeight = 128;
    shot.m_Bytes.resize(px.size() * 4);
    std::memcpy(shot.m_Bytes.data(), px.data(), shot.m_Bytes.size());
    for (size_t i = 3; i < shot.m_Bytes.size(); i += 4)
        shot.m_Bytes[i] = 255;
    if (const char* sz = std::getenv("VELLORA_UPDATE_GOLDEN"); sz && std::string(sz) == "1") {
        std::vector<uint8_t> png;
        ASSERT_EQ(gfx::img::EncodeImage(gfx::img::FileFormat::Png, shot, png), gfx::Result::Ok);
        std::ofstream(golden, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
    }
    int w = 0, h = 0, n = 0;
    stbi_uc* pStored = stbi_load(golden.c_str(), &w, &h, &n, 4);
    ASSERT_NE(pStored, nullptr) << golden;
    ASSERT_EQ(w, 128);
    ASSERT_EQ(h, 128);
    int nDiffer = 0;
    for (size_t i = 0; i < px.size(); ++i) {
        // Stored as R, G, B, A; the read-back as B, G, R, A.
        const uint8_t* s = pStored + i * 4;
        const uint8_t* o = shot.m_Bytes.data() + i * 4;
        if (std::abs(int(s[0]) - int(o[2])) > 2 || std::abs(int(s[1]) - int(o[1])) > 2 ||
            std::abs(int(s[2]) - int(o[0])) > 2)
            ++nDiffer;
    }
    stbi_image_free(pStored);
    EXPECT_EQ(nDiffer, 0);
}

// Only a first side longer than the depth limit is cut: a footprint whose
// first side is exactly the limit keeps its corners. Upright planes through
// x = 64 and a slanted x on the right, and y = 96 and y = 32, on a realm of
// 256 x 256: the first side runs from y' -0.25 to -0.75 (0.5 long), the
// second is longer.
TEST(MinimapFootprint, TheDepthLimitCutsOnlyAFirstSideLongerThanIt)
{
    gfx::Plane planes[6];
    planes[0] = gfx::Plane{0.0f, 1.0f, 0.0f, 0.0f}; // the near plane: looking along +y
    planes[1] = planes[0];
    planes[2] = gfx::Plane{1.0f, 0.0f, 0.0f, -64.0f};
    planes[3] = gfx::Plane{1.0f, -0.5f, 0.0f, -160.0f};
    planes[4] = gfx::Plane{0.0f, 1.0f, 0.0f, -96.0f};
    planes[5] = gfx::Plane{0.0f, 1.0f, 0.0f, -32.0f};
    Corner free[4];
    ASSERT_TRUE(ZAD::Minimap::ComputeFootprint(planes, 0.0f, 256.0f, 256.0f, 100.0f, free));
    ASSERT_EQ(Length(free[0], free[3]), 0.5f);
    ASSERT_GT(Length(free[1], free[2]), 0.5f);
    const struct {
        float fLimit;
        bool bCut;
    } kCases[] = {{0.75f, false}, {0.5f, false}, {0.375f, true}};
    for (const auto& c : kCases) {
        Corner k[4];
        ASSERT_TRUE(ZAD::Minimap::ComputeFootprint(planes, 0.0f, 256.0f, 256.0f, c.fLimit, k));
        for (int i = 0; i < 4; ++i) {
            if (c.bCut && i < 2)
                continue;
            EXPECT_EQ(k[i].x, free[i].x) << c.fLimit << ", corner " << i;
            EXPECT_EQ(k[i].y, free[i].y) << c.fLimit << ", corner " << i;
        }
        if (c.bCut) {
            EXPECT_NEAR(Length(k[0], k[3]), c.fLimit, 1e-5f);
            EXPECT_NEAR(Length(k[1], k[2]), c.fLimit, 1e-5f);
        }
    }
}

// Drawing the objects layer gives the render target back as it found it:
// the back buffer (target 0) stays current also when the scene has a main
// target of its own, so the interface after the minimap still reaches the
// screen.
TEST_F(MinimapRealm, DrawingTheObjectsGivesTheCurrentTargetBack)
{
    ASSERT_TRUE(StartDevice(gfx::BackendKind::Null, 200, 100));
    ZAD::g_SceneWidth.m_nValue = 100;
    ZAD::g_SceneHeight.m_nValue = 50;
    ZAD::RenderDevice::CreateMainRenderTarget();
    const int nMain = ZAD::RenderDevice::GetMainRenderTarget();
    ASSERT_NE(nMain, 0);
    Place("House", 3000, 3000);
    for (int nBefore : {0, nMain}) {
        ZAD::Minimap::Update(Box(Point(0, 0), Point(12800, 6400)));
        ZAD::RenderDevice::BeginScene();
        ZAD::RenderDevice::SetRenderTarget(nBefore);
        ZAD::Minimap::DrawObjects();
        EXPECT_TRUE(ZAD::Minimap::PendingArea().IsEmpty()) << "drawn";
        EXPECT_EQ(ZAD::RenderDevice::GetCurrentRenderTarget(), nBefore);
        ZAD::RenderDevice::EndScene();
    }
}

} // namespace
