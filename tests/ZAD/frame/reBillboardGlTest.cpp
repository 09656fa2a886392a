// The billboard atlas drawn on OpenGL and a billboard object drawn from it:
// the saved atlas files are read back with stb_image and the object's quad
// from the frame buffer, both against values computed from the lighting.
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "ZAD/config/reConfigVars.h"
#include "ZAD/device/reIndexBufferList.h"
#include "ZAD/device/reRenderState.h"
#include "ZAD/device/reVertexBufferList.h"
#include "ZAD/frame/reBillboardGen.h"
#include "ZAD/frame/reBillboardObj.h"
#include "ZAD/mesh/reGrannyCore.h"
#include "ZAD/mesh/reGrannyReader.h"
#include "ZAD/mesh/reStateRenderData.h"
#include "ZAD/mesh/reStaticMesh.h"
#include "ZAD/scene/reRenderView.h"
#include "ZAD/shaders/reMaterial.h"
#include "ZAD/terrain/trPatchTree.h"
#include "ZAD/textures/reTexture.h"
#include "ZAD/textures/reTexture_ll.h"
#include "tests/Platform/Gfx/gfxTestUtil.h"
#include "tests/ZAD/device/reTestDevice.h"
#include "tests/ZAD/mesh/reGrannyTestUtil.h"
#include "tests/ZOK/objects/geObjectTestUtil.h"

namespace {

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct Image {
    int w = 0, h = 0;
    std::vector<uint8_t> rgba;
    // R, G, B, A of a pixel.
    const uint8_t* At(int x, int y) const { return &rgba[(size_t(y) * size_t(w) + size_t(x)) * 4]; }
};

Image LoadImage(const std::filesystem::path& path)
{
    const std::string bytes = ReadText(path.string());
    Image img;
    int n = 0;
    if (stbi_uc* p = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), int(bytes.size()), &img.w,
                                           &img.h, &n, 4)) {
        img.rgba.assign(p, p + size_t(img.w) * size_t(img.h) * 4);
        stbi_image_free(p);
    }
    return img;
}

void ExpectPixel(const uint8_t* p, int r, int g, int b, int a, const char* szWhat)
{
    EXPECT_NEAR(p[0], r, 4) << szWhat;
    EXPECT_NEAR(p[1], g, 4) << szWhat;
    EXPECT_NEAR(p[2], b, 4) << szWhat;
    EXPECT_NEAR(p[3], a, 4) << szWhat;
}

// A realm whose class "Crate" shows the test cube (sphere radius 2 m),
// with a GL device, the static meshes, shaders and textures.
class BillboardGl : public ZOKTest::ObjectTest {
protected:
    static constexpr int kSize = 64;

    bool StartGl()
    {
        zadtest::ResetOptions();
        m_pDevice = zadtest::MakeDevice(gfx::BackendKind::Gl, kSize, kSize);
        if (!m_pDevice)
            return false;
        const std::string src = std::string(VELLORA_DATA_DIR) + "/../Src/GameData/shaders/ZAD/";
        for (const char* sz : {"genbb.fx", "bbobject.fx", "MeshShader.fx"})
            WriteFile(std::string("shaders/ZAD/") + sz, ReadText(src + sz));
        WriteFile("M/cube.smsh", ReadText(std::string(VELLORA_TEST_DATA_DIR) + "/mesh/cube.smsh"));
        WriteFile("M/a.mtl.xml", R"(<Material><Shader Name="shaders/ZAD/MeshShader.fx"/></Material>)");
        WriteEntity("Crate", R"(<entity path="M"><state id="idle"><mesh file="cube.smsh"/>)"
                             R"(<material id="a" file="a.mtl.xml"/><bsphere value="0,0,0,200"/></state></entity>)");
        // A ".gr2" entity whose mesh the test that uses it writes; its
        // material is there before loading, which resolves it in "G".
        WriteFile("G/g.mtl.xml", R"(<Material><Shader Name="shaders/ZAD/MeshShader.fx"/></Material>)");
        WriteEntity("Square", R"(<entity path="G"><state id="idle"><mesh file="square.gr2"/>)"
                              R"(<material id="a" file="g.mtl.xml"/><bsphere value="0,0,0,200"/></state></entity>)");
        LoadFolders();
        ZOK::ObjectClass* p = ZOKTest::DefineClass("Crate", ZOK::cfHasBillboard, &Get("Crate"));
        p->m_nDefaultEnumFlags |= ZOK::efVisible;
        p->m_nFadeDistanceMin = p->m_nFadeDistanceMax = 100;
        p->m_nFadeDistanceRange = 40;
        ZAD::Shader::InitModule(&Gfx());
        m_pVertices = std::make_unique<ZAD::VertexBufferChunkedList>(1u << 16);
        m_pIndices = std::make_unique<ZAD::IndexBufferChunkedList>(1u << 14);
        ZAD::StaticMeshFactory::Init(&Gfx(), m_pVertices.get(), m_pIndices.get());
        ZAD::Granny::Init(m_pVertices.get(), m_pIndices.get(), 0);
        m_pMaterials = std::make_unique<ZAD::MaterialCache>();
        ZAD::SetMaterialCache(m_pMaterials.get());
        ZAD::SetCurrentRenderState(&m_View.m_State);
        m_nSavedOn = ZAD::g_ObjectBillboards.m_nValue;
        return true;
    }
    void TearDown() override
    {
        ZAD::StopBillboardObjects();
        ZAD::g_ObjectBillboards.m_nValue = m_nSavedOn;
        ZAD::SetCurrentRenderState(nullptr);
        if (ZAD::TextureManager::Exists())
            ZAD::TextureManager::Destroy();
        ZAD::g_bUseAsyncReader = true;
        ZAD::ReleaseAllStateRenderData();
        ZAD::SetMaterialCache(nullptr);
        m_pMaterials.reset();
        if (ZAD::Granny::IsInitialised())
            ZAD::Granny::Done();
        if (ZAD::StaticMeshFactory::IsInitialised())
            ZAD::StaticMeshFactory::Done();
        m_pVertices.reset();
        m_pIndices.reset();
        ZOKTest::ObjectTest::TearDown();
        ZAD::Shader::InitModule(nullptr);
        m_pDevice.reset();
        zadtest::ResetOptions();
        ZAD::SetGfxSettings(ZAD::GfxSettings());
    }
    static gfx::Device& Gfx() { return *ZAD::RenderDevice::GetGfxDevice(); }

    void Generate(const char* szClass = "Crate")
    {
        ZUB::InternedStr name(szClass);
        {
            ZAD::CBillboardGenerator colour("AppData/textures/billboards.tga", "AppData/textures/billboards.ini", false);
            colour.OnClass(&name);
        }
        ZAD::CBillboardGenerator normals("AppData/textures/billboards.norm.tga", "", true);
        normals.OnClass(&name);
    }

    std::unique_ptr<ZAD::RenderDevice> m_pDevice;
    std::unique_ptr<ZAD::VertexBufferChunkedList> m_pVertices;
    std::unique_ptr<ZAD::IndexBufferChunkedList> m_pIndices;
    std::unique_ptr<ZAD::MaterialCache> m_pMaterials;
    ZAD::RenderView m_View;
    int m_nSavedOn = 0;
};

#define BILLBOARD_START_GL()                                                                           \
    if (!StartGl()) {                                                                                  \
        if (gfxtest::GlRequired())                                                                     \
            FAIL() << "OpenGL is required (ZAD_REQUIRE_GL=1) but the device cannot be made";           \
        GTEST_SKIP() << "no OpenGL through EGL here";                                                  \
    }

// The cube seen from each side: the face towards the viewer fills the
// middle of the cell. Lit from straight above, a side face gets the sky
// light alone (0.5); in the normal atlas it shows its normal as 0.5 n +
// 0.5. Outside the cube, and in the slots no class took, alpha is 0.
TEST_F(BillboardGl, TheAtlasShowsTheCubeFromEachSide)
{
    BILLBOARD_START_GL();
    Generate();
    const Image colour = LoadImage(m_folder / "AppData/textures/billboards.tga");
    const Image normals = LoadImage(m_folder / "AppData/textures/billboards.norm.tga");
    ASSERT_EQ(colour.w, 2048);
    ASSERT_EQ(colour.h, 2048);
    ASSERT_EQ(normals.w, 2048);
    ExpectPixel(colour.At(32, 32), 128, 128, 128, 255, "view 0, colour");
    ExpectPixel(colour.At(2 * 64 + 32, 32), 128, 128, 128, 255, "view 2, colour");
    ExpectPixel(colour.At(1, 1), 0, 0, 0, 0, "outside the cube");
    ExpectPixel(colour.At(512 + 32, 32), 0, 0, 0, 0, "slot 1 is empty");
    ExpectPixel(normals.At(32, 32), 128, 0, 128, 255, "view 0 sees the face towards -y");
    ExpectPixel(normals.At(2 * 64 + 32, 32), 0, 128, 128, 255, "view 2 sees the face towards -x");
    ExpectPixel(normals.At(4 * 64 + 32, 32), 128, 255, 128, 255, "view 4 sees the face towards +y");
    const std::string ini = ReadText((m_folder / "AppData/textures/billboards.ini").string());
    EXPECT_NE(ini.find("Crate=" + std::to_string(Get("Crate").GetNextState(-1) * 65536)), std::string::npos) << ini;
}

// A ".gr2" class: a 2 m square in the x-z plane facing -y, its positions
// quantised by the loader (the object matrix scales them back). Seen in
// view 0 with the sphere of radius 2 m around the origin, it fills the
// middle half of the cell: grey sky light in the colour atlas, the normal
// -y in the normal atlas; around it alpha stays 0.
TEST_F(BillboardGl, AGr2ClassFillsItsCell)
{
    BILLBOARD_START_GL();
    ZAD::GrannyMesh16 m;
    m.m_Name = "square";
    m.m_VertexType = ZAD::GrannyVF::GetFloatLayout(0); // NUV
    for (float z : {-1.0f, 1.0f})
        for (float x : {-1.0f, 1.0f}) {
            grannytest::VertexBytes v;
            v.F({x, 0.0f, z}).F({0, -1, 0}).F({0, 0});
            m.m_Vertices.insert(m.m_Vertices.end(), v.b.begin(), v.b.end());
        }
    m.m_nVertexCount = 4;
    m.m_Indices = {0, 1, 2, 2, 1, 3};
    m.m_MaterialBindings = {0};
    auto f = grannytest::FileOf({m});
    f->m_Materials = {grannytest::MaterialOf(0, 0, 0)};
    std::vector<uint8_t> bytes;
    ZAD::WriteGrannyFile(*f, bytes);
    WriteFile("G/square.gr2", std::string(bytes.begin(), bytes.end()));
    ZOKTest::DefineClass("Square", ZOK::cfHasBillboard, &Get("Square"));
    ZAD::g_bUseAsyncReader = false;
    Generate("Square");
    const Image colour = LoadImage(m_folder / "AppData/textures/billboards.tga");
    const Image normals = LoadImage(m_folder / "AppData/textures/billboards.norm.tga");
    ASSERT_EQ(colour.w, 2048);
    ASSERT_EQ(normals.w, 2048);
    const struct {
        int x, y;
        bool bCovered;
    } kCases[] = {{32, 32, true}, {18, 18, true}, {46, 46, true}, {32, 12, false},
                  {32, 52, false}, {12, 32, false}, {52, 32, false}};
    for (const auto& c : kCases) {
        const std::string what = "(" + std::to_string(c.x) + ", " + std::to_string(c.y) + ")";
        if (c.bCovered) {
            ExpectPixel(colour.At(c.x, c.y), 128, 128, 128, 255, ("colour " + what).c_str());
            ExpectPixel(normals.At(c.x, c.y), 128, 0, 128, 255, ("normal " + what).c_str());
        } else {
            EXPECT_EQ(colour.At(c.x, c.y)[3], 0) << what;
            EXPECT_EQ(normals.At(c.x, c.y)[3], 0) << what;
        }
    }
}

// Generation draws whole textures and leaves texture streaming as it found
// it, off for a game that runs without it.
TEST_F(BillboardGl, GenerationLeavesStreamingAsItFoundIt)
{
    BILLBOARD_START_GL();
    for (bool bStreaming : {false, true}) {
        ZAD::TextureManager::Create(bStreaming);
        Generate();
        EXPECT_EQ(ZAD::TextureManager::IsStreaming(), bStreaming);
        ZAD::TextureManager::Destroy();
    }
}

// The generated atlas read back from where the index lies, and one crate
// 120 m in front of a camera looking along +y: its quad shows the grey
// side of the cube; 50 m away (inside the near edge of its fade band at
// 80 m) nothing is drawn.
TEST_F(BillboardGl, AnObjectIsDrawnFromTheAtlasBeyondItsFadeDistance)
{
    BILLBOARD_START_GL();
    Generate();
    ZAD::g_bUseAsyncReader = false;
    ZAD::TextureManager::Create(false);
    ZAD::TextureManager::ScanFolders();
    ZAD::TextureManager::SetDevice(&Gfx());
    ZAD::g_ObjectBillboards.m_nValue = 1;
    ZAD::SetBillboardWorld(m_pTerrain, m_pMap, m_pTerrain->GetBounds().max.x - m_pTerrain->GetBounds().min.x);
    ZAD::InitBillboardObjects();
    ASSERT_TRUE(ZAD::IsBillboardModuleInitialised());
    EXPECT_STREQ(ZAD::GetBillboardAtlasFolder(), "AppData/textures");
    // The index pass goes over the scripts' class snapshot, which this
    // realm has not got: the class is given to it here.
    {
        ZAD::CIndexIniter initer;
        ZUB::InternedStr name("Crate");
        initer.OnClass(&name);
    }
    ASSERT_GE(Get("Crate").GetBillboardIndex(), 0);
    Make("Crate", ZUB::Point(8000, 14000, 0));
    ZAD::UpdateBillboardObjects();
    ZAD::UpdateBillboardBuffers();
    for (int i = 0; i < 400; ++i) {
        ZAD::TextureManager::Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ZAD::VisiblePatch all;
    all.m_nSize = 16;
    all.m_nFlags = ZAD::VisiblePatch::kDrawn;
    m_View.m_Patches.push_back(&all);
    m_View.m_Camera.m_Frame.m_Rows[2] = gfx::Vec3{0.0f, 1.0f, 0.0f};
    const auto draw = [&](float fDistance) {
        const gfx::Vec3 eye{80.0f, 140.0f - fDistance, 0.0f}, at{80.0f, 140.0f, 0.0f};
        m_View.m_State.SetMatrix(ZAD::kMatView, gfx::LookAtLH(eye, at, gfx::Vec3{0.0f, 0.0f, 1.0f}));
        m_View.m_State.SetMatrix(ZAD::kMatProjection, gfx::PerspectiveFovLH(4.0f / fDistance, 1.0f, 1.0f, 1000.0f));
        m_View.m_State.SetVector(ZAD::kVecEyePosWorld, gfx::Vec4{eye.x, eye.y, eye.z, 1.0f});
        ZAD::RenderDevice::SetClearColor(0xFF000000u);
        ZAD::RenderDevice::BeginScene();
        ZAD::RenderDevice::SetRenderTarget(0);
        if (!Gfx().GetDepthTarget()) {
            gfx::Ref<gfx::Surface> depth;
            EXPECT_EQ(Gfx().CreateDepthSurface(kSize, kSize, gfx::Format::D24S8, 0, 0, false, depth), gfx::Result::Ok);
            Gfx().SetDepthTarget(depth.Get());
        }
        ZAD::RenderDevice::Clear(1 | 2);
        ZAD::RenderBillboardObjects(m_View);
        ZAD::RenderDevice::EndScene();
        return gfxtest::ReadPixels(Gfx());
    };
    const std::vector<uint32_t> far = draw(120.0f);
    ASSERT_EQ(far.size(), size_t(kSize * kSize));
    ASSERT_NE(ZAD::GetBillboardDrawnPatches(), nullptr);
    EXPECT_EQ(ZAD::GetBillboardDrawnPatches()->size(), 1u) << "one draw for the one patch with objects";
    int nLit = 0;
    for (uint32_t c : far)
        nLit += (c & 0xFFFFFFu) != 0;
    EXPECT_GE(nLit, 14 * 14) << "the 1 m cube in a 4 m quad: about 16 x 16 pixels";
    EXPECT_LE(nLit, 18 * 18);
    const uint32_t centre = far[size_t(kSize / 2) * kSize + kSize / 2] & 0xFFFFFFu;
    EXPECT_NEAR(int(centre & 0xFF), 128, 6);
    EXPECT_NEAR(int(centre >> 8 & 0xFF), 128, 6);
    EXPECT_NEAR(int(centre >> 16 & 0xFF), 128, 6);
    EXPECT_EQ(far[0] & 0xFFFFFFu, 0u) << "the atlas's transparent border is cut out";
    const std::vector<uint32_t> near = draw(50.0f);
    EXPECT_EQ(near[size_t(kSize / 2) * kSize + kSize / 2] & 0xFFFFFFu, 0u) << "inside the fade band: no billboard";
    m_View.m_Patches.clear();
}


// A hand-made atlas (512 pixels a side, so 16-pixel cells in the same
// layout) in the shipped folder: every cell has its own colour, red by
// view, green by whether it belongs to slot 5. The crate is given slot 5
// and seen from several sides: its quad shows the cell of the view nearest
// the direction it is seen from, round((turn - direction to the eye - 90)
// / 45) mod 8, as the generator laid the views out.
TEST_F(BillboardGl, AnObjectShowsTheCellOfItsSlotForTheSideItIsSeenFrom)
{
    BILLBOARD_START_GL();
    constexpr int kAtlas = 512, kCell = kAtlas / 32;
    const auto cellColour = [](int nSlot, int nView) {
        return 0xFF000000u | uint32_t(40 + 25 * nView) << 16 | uint32_t(nSlot == 5 ? 200 : 60) << 8 | 90u;
    };
    const std::string atlas = zadtest::TgaOf(kAtlas, kAtlas, 32, [&](int x, int y) {
        const int cx = x / kCell, cy = y / kCell;
        return cellColour(cy * 4 + cx / 8, cx % 8);
    });
    WriteFile("textures/billboards.tga", atlas);
    WriteFile("textures/billboards.norm.tga", atlas);
    const int nState = Get("Crate").GetNextState(-1);
    WriteFile("textures/billboards.ini", "[BillboardMap]\nCrate=" + std::to_string(nState * 65536 + 5) + "\n");
    ZAD::g_bUseAsyncReader = false;
    ZAD::TextureManager::Create(false);
    ZAD::TextureManager::ScanFolders();
    ZAD::TextureManager::SetDevice(&Gfx());
    ZAD::g_ObjectBillboards.m_nValue = 1;
    ZAD::SetBillboardWorld(m_pTerrain, m_pMap, m_pTerrain->GetBounds().max.x - m_pTerrain->GetBounds().min.x);
    ZAD::InitBillboardObjects();
    ASSERT_TRUE(ZAD::IsBillboardModuleInitialised());
    EXPECT_STREQ(ZAD::GetBillboardAtlasFolder(), "textures");
    {
        ZAD::CIndexIniter initer;
        ZUB::InternedStr name("Crate");
        initer.OnClass(&name);
    }
    ASSERT_EQ(Get("Crate").GetBillboardIndex(), nState * 65536 + 5);
    ZOK::GameObject* pCrate = Make("Crate", ZUB::Point(8000, 14000, 0));
    for (int i = 0; i < 400; ++i) {
        ZAD::TextureManager::Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ZAD::VisiblePatch all;
    all.m_nSize = 16;
    all.m_nFlags = ZAD::VisiblePatch::kDrawn;
    m_View.m_Patches.push_back(&all);
    const int32_t S = ZAD::GetBillboardPatchesPerSide() * 3200;
    struct Case {
        int m_nTurn;      // degrees
        float m_fEyeX, m_fEyeY;
        int m_nView;      // computed from the rule above
    };
    const Case cases[] = {
        {0, 80.0f, 20.0f, 0},    // seen from -y: (0 + 90 - 90) / 45
        {90, 80.0f, 20.0f, 2},   // (90 + 90 - 90) / 45
        {200, 80.0f, 20.0f, 4},  // 4.44
        {0, -40.0f, 140.0f, 2},  // seen from -x: (0 - 180 - 90) / 45 = -6
        {30, 80.0f, 260.0f, 5},  // seen from +y: (30 - 90 - 90) / 45 = -3.33
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_nTurn * 1000 + int(c.m_fEyeX));
        pCrate->SetAngle(c.m_nTurn * 60, pCrate->GetTime(), 0);
        ZAD::RebuildBillboardPatch(S, m_pMap, 8000 / S, 14000 / S);
        ZAD::UpdateBillboardBuffers();
        const gfx::Vec3 eye{c.m_fEyeX, c.m_fEyeY, 0.0f}, at{80.0f, 140.0f, 0.0f};
        const float fDistance = std::hypot(at.x - eye.x, at.y - eye.y);
        m_View.m_Camera.m_Frame.m_Rows[2] = gfx::Vec3{(at.x - eye.x) / fDistance, (at.y - eye.y) / fDistance, 0.0f};
        m_View.m_State.SetMatrix(ZAD::kMatView, gfx::LookAtLH(eye, at, gfx::Vec3{0.0f, 0.0f, 1.0f}));
        m_View.m_State.SetMatrix(ZAD::kMatProjection, gfx::PerspectiveFovLH(8.0f / fDistance, 1.0f, 1.0f, 1000.0f));
        m_View.m_State.SetVector(ZAD::kVecEyePosWorld, gfx::Vec4{eye.x, eye.y, eye.z, 1.0f});
        ZAD::RenderDevice::SetClearColor(0xFF000000u);
        ZAD::RenderDevice::BeginScene();
        ZAD::RenderDevice::SetRenderTarget(0);
        if (!Gfx().GetDepthTarget()) {
            gfx::Ref<gfx::Surface> depth;
            EXPECT_EQ(Gfx().CreateDepthSurface(kSize, kSize, gfx::Format::D24S8, 0, 0, false, depth), gfx::Result::Ok);
            Gfx().SetDepthTarget(depth.Get());
        }
        ZAD::RenderDevice::Clear(1 | 2);
        ZAD::RenderBillboardObjects(m_View);
        ZAD::RenderDevice::EndScene();
        const std::vector<uint32_t> px = gfxtest::ReadPixels(Gfx());
        ASSERT_EQ(px.size(), size_t(kSize * kSize));
        const uint32_t want = cellColour(5, c.m_nView);
        const uint32_t got = px[size_t(kSize / 2) * kSize + kSize / 2];
        EXPECT_NEAR(int(got >> 16 & 0xFF), int(want >> 16 & 0xFF), 6) << "the view's cell";
        EXPECT_NEAR(int(got >> 8 & 0xFF), int(want >> 8 & 0xFF), 6) << "the class's slot";
        EXPECT_NEAR(int(got & 0xFF), int(want & 0xFF), 6);
        // The 4 m quad fills the middle half of the 8 m picture.
        EXPECT_EQ(px[size_t(kSize / 2) * kSize + 4] & 0xFFFFFFu, 0u) << "left of the quad";
    }
    m_View.m_Patches.clear();
}

} // namespace
