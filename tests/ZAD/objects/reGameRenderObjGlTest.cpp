// Game render objects of game objects drawn on OpenGL: an object hanging
// on a parent's spot or bone, the level of detail chosen for the viewer's
// distance, the material's texture times the light and a texture override,
// each checked in the read-back picture against places and colours computed
// here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "ZAD/config/reConfigVars.h"
#include "ZAD/device/reRenderState.h"
#include "ZAD/device/reTextureSource.h"
#include "ZAD/mesh/reStaticMesh.h"
#include "ZAD/objects/reGameRenderObj.h"
#include "ZAD/scene/reRenderQueue.h"
#include "tests/Platform/Gfx/gfxTestUtil.h"
#include "tests/ZAD/device/reTestDevice.h"
#include "tests/ZAD/frame/reFrameGlTestUtil.h"
#include "tests/ZAD/mesh/reEntityMeshTestUtil.h"
#include "tests/ZAD/mesh/reGlPixelUtil.h"
#include "tests/ZAD/terrain/trBoundsObj.h"
#include "tests/ZOK/objects/geObjectTestUtil.h"

namespace {

constexpr int kSize = 64;
constexpr uint32_t kBackground = 0x000000u;

// 4 x 4 textures: handle 0 green (the material's), 1 red (the override), 2
// four quarters of 2 x 2 texels in the colours of kQuarters (upper left,
// upper right, lower left, lower right); releases are counted.
constexpr uint32_t kQuarters[4] = {0x804000u, 0x40FF80u, 0x8040FFu, 0xC8C8C8u};

// Shows the object's "MiscInstancedParams" as its colour: red = the first
// height-fog coefficient x -8, green = the second, blue = the terrain
// light ratio.
const char* const kMiscEffect = R"(
param mat4 WorldViewProjection;
param vec4 MiscInstancedParams = {0, 0, 1, 1};
glsl vertex MiscVS (in vec4 pos : POSITION0) {
    void main() { gl_Position = WorldViewProjection * vec4(pos.xyz / 300.0, 1.0); }
}
glsl fragment MiscPS (out vec4 color : COLOR0) {
    void main() {
        color = vec4(-8.0 * MiscInstancedParams.x, MiscInstancedParams.y, MiscInstancedParams.w, 1.0);
    }
}
technique T { pass P0 { VertexProgram = MiscVS; FragmentProgram = MiscPS; ZEnable = true; ZFunc = LessEqual;
                        AlphaBlendEnable = false; } }
)";

class ColorTextures : public ZAD::ITextureSource {
public:
    void Create(gfx::Device& d)
    {
        for (int i = 0; i < 3; ++i) {
            d.CreateTexture(4, 4, 1, 0, gfx::Format::A8R8G8B8, gfx::Pool::Managed, m_Tex[i]);
            gfx::LockedRect r;
            if (!m_Tex[i] || m_Tex[i]->Lock(0, r, nullptr, 0) != gfx::Result::Ok)
                continue;
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x)
                    static_cast<uint32_t*>(r.m_pBits)[y * (r.m_nPitch / 4) + x] =
                        0xFF000000u | (i == 0 ? 0x00FF00u : i == 1 ? 0xFF0000u : kQuarters[y / 2 * 2 + x / 2]);
            m_Tex[i]->Unlock(0);
        }
    }
    int LoadTexture(int, const char* szName) override
    {
        const std::string name(szName);
        return name.find("green") != std::string::npos ? 0 : name.find("quarters") != std::string::npos ? 2 : -1;
    }
    void ReleaseTexture(int) override { ++m_nReleases; }
    gfx::Texture* GetD3DTexture(int n) override { return n >= 0 && n < 3 ? m_Tex[n].Get() : nullptr; }
    void GetUVRect(int, float rect[4]) override { rect[0] = rect[1] = 0, rect[2] = rect[3] = 1; }

    gfx::Ref<gfx::Texture> m_Tex[3];
    int m_nReleases = 0;
};

// A parent's render object: placed by its world matrix, with one bone
// ("hand") whose matrix the test sets.
class BonedParent : public terraintest::BoundsObj {
public:
    int32_t FindBone(const char* szName) override { return std::strcmp(szName, "hand") == 0 ? 0 : -1; }
    void GetBoneMatrix(int32_t, gfx::Mat4& out) override { out = m_Bone; }
    gfx::Mat4 m_Bone = gfx::Mat4::Identity();
};

class GameRenderObjObjectsGl : public ZOKTest::ObjectTest {
protected:
    bool Start()
    {
        zadtest::ResetOptions();
        m_pDevice = zadtest::MakeDevice(gfx::BackendKind::Gl, kSize, kSize);
        if (!m_pDevice)
            return false;
        gfx::Device& d = *ZAD::RenderDevice::GetGfxDevice();
        ZAD::Shader::InitModule(&d);
        const std::string shaders = std::string(VELLORA_DATA_DIR) + "/../Src/GameData/shaders/ZAD/";
        WriteFile("shaders/ZAD/MeshShader.fx", zadtest::ReadText(shaders + "MeshShader.fx"));
        WriteFile("shaders/ZAD/MiscMesh.fx", kMiscEffect);
        WriteFile("M/cube.smsh", zadtest::ReadText(std::string(VELLORA_TEST_DATA_DIR) + "/mesh/cube.smsh"));
        for (const char* szTexture : {"green", "quarters"})
            WriteFile(std::string("M/") + szTexture + ".mtl.xml",
                      std::string(R"(<Material><Shader Name="shaders/ZAD/MeshShader.fx"/><DiffuseMap Name=")") +
                          szTexture + R"(.tga"/></Material>)");
        m_pLit = new ZAD::Shader();
        m_pTextured = new ZAD::Shader();
        m_pMisc = new ZAD::Shader();
        EXPECT_TRUE(m_pMisc->CompileFromSource("shaders/ZAD/MiscMesh.fx", 2, ZAD::ShaderDefines()));
        // The variant of a material with a diffuse texture.
        ZAD::ShaderDefines textured;
        textured.m_nA = 0x1;
        EXPECT_TRUE(m_pLit->CompileFromSource("shaders/ZAD/MeshShader.fx", 0, ZAD::ShaderDefines()));
        EXPECT_TRUE(m_pTextured->CompileFromSource("shaders/ZAD/MeshShader.fx", 1, textured));
        m_pVertices = std::make_unique<ZAD::VertexBufferChunkedList>(1u << 16);
        m_pIndices = std::make_unique<ZAD::IndexBufferChunkedList>(1u << 14);
        ZAD::StaticMeshFactory::Init(&d, m_pVertices.get(), m_pIndices.get());
        m_pMaterials = std::make_unique<ZAD::MaterialCache>();
        ZAD::SetMaterialCache(m_pMaterials.get());
        m_Textures.Create(d);
        ZAD::SetTextureSource(&m_Textures);
        ZAD::SetCurrentRenderState(&m_State);
        // Looking along +y from 10 m before the origin, 1 m up.
        m_View = gfx::LookAtLH(gfx::Vec3{80, 70, 1}, gfx::Vec3{80, 80, 1}, gfx::Vec3{0, 0, 1});
        m_Projection = gfx::PerspectiveFovLH(0.8f, 1.0f, 0.5f, 100.0f);
        m_State.SetMatrix(ZAD::kMatView, m_View);
        m_State.SetMatrix(ZAD::kMatProjection, m_Projection);
        m_State.SetVector(ZAD::kVecSunDirWorld, gfx::Vec4{0.0f, 1.0f, 0.0f, 0.0f});
        m_State.SetVector(ZAD::kVecSunColor, gfx::Vec4{0.0f, 0.0f, 0.0f, 1.0f});
        m_State.SetVector(ZAD::kVecSkyColor, gfx::Vec4{1.0f, 1.0f, 1.0f, 1.0f});
        ZAD::SetObjectViewerPosition(gfx::Vec3{80, 70, 1});
        return true;
    }
    void TearDown() override
    {
        ZAD::ReleaseAllStateRenderData();
        ZAD::SetCurrentRenderState(nullptr);
        m_pLit = nullptr;
        m_pTextured = nullptr;
        m_pMisc = nullptr;
        ZAD::SetMaterialCache(nullptr);
        m_pMaterials.reset();
        ZAD::SetTextureSource(nullptr);
        if (m_pDevice)
            ZAD::StaticMeshFactory::Done();
        m_pVertices.reset();
        m_pIndices.reset();
        ZOKTest::ObjectTest::TearDown();
        for (auto& t : m_Textures.m_Tex)
            t = nullptr;
        ZAD::Shader::InitModule(nullptr);
        m_pDevice.reset();
        ZAD::g_UseObjectLOD.m_nValue = 0;
        ZAD::g_ObjectLODCapMax.m_nValue = 0;
        ZAD::SetObjectViewerPosition(gfx::Vec3{0, 0, 0});
        ZAD::SetGfxSettings(ZAD::GfxSettings());
    }
    // The game object's game render object, installed as its render object.
    ZAD::GameRenderObj* Show(ZOK::GameObject* o)
    {
        auto* g = ZAD::CreateGameRenderObj(o, 0);
        o->SetRenderObj(g);
        g->UpdateBounds();
        return g;
    }
    // The objects' inner operations drawn with the shader, read back.
    std::vector<uint32_t> Draw(std::initializer_list<ZAD::IRenderObj*> objects, ZAD::Shader* pShader)
    {
        ZAD::RenderQueue q(1);
        q.SetPassIndex(0);
        for (ZAD::IRenderObj* p : objects) {
            ZAD::IRenderOp* pOp = p->GetRenderOp(0);
            EXPECT_NE(pOp, nullptr);
            if (!pOp)
                return {};
            for (auto& s : pOp->m_pShaders)
                s = pShader;
            p->ResolveAllPassParams();
            EXPECT_TRUE(p->AddToQueue(&q));
        }
        ZAD::RenderDevice::SetClearColor(0xFF000000u | kBackground);
        ZAD::RenderDevice::BeginScene();
        ZAD::RenderDevice::SetRenderTarget(0);
        ZAD::RenderDevice::Clear(1);
        q.Prepare();
        q.DrawOpaque();
        ZAD::RenderDevice::EndScene();
        q.Clear();
        for (ZAD::IRenderObj* p : objects)
            for (auto& s : p->GetRenderOp(0)->m_pShaders)
                s = nullptr;
        return gfxtest::ReadPixels(*ZAD::RenderDevice::GetGfxDevice());
    }
    // The pixel a world point (metres) lands on.
    void PixelOf(const gfx::Vec3& p, int& x, int& y) const { meshtest::PixelOf(p, m_View, m_Projection, kSize, x, y); }
    static uint32_t At(const std::vector<uint32_t>& px, int x, int y) { return meshtest::RgbAt(px, kSize, x, y); }

    std::unique_ptr<ZAD::RenderDevice> m_pDevice;
    ZAD::RenderState m_State;
    gfx::Mat4 m_View, m_Projection;
    ZUB::RCPtr<ZAD::Shader> m_pLit, m_pTextured, m_pMisc;
    std::unique_ptr<ZAD::VertexBufferChunkedList> m_pVertices;
    std::unique_ptr<ZAD::IndexBufferChunkedList> m_pIndices;
    std::unique_ptr<ZAD::MaterialCache> m_pMaterials;
    ColorTextures m_Textures;
};

#define OBJECTS_START_GL()                                                                             \
    if (!Start()) {                                                                                    \
        if (gfxtest::GlRequired())                                                                     \
            FAIL() << "OpenGL is required (ZAD_REQUIRE_GL=1) but the device cannot be made";           \
        GTEST_SKIP() << "no OpenGL through EGL here";                                                  \
    }

// A gem hangs on the parent's "Top" spot (2 m up) or on its "Hand" spot,
// which lies on the bone "hand" (1.5 m along x from the bone, which sits
// 3.5 m the other way and 1 m up): drawn at spot x bone x the parent's
// world matrix, wherever the game places the gem itself.
TEST_F(GameRenderObjObjectsGl, AttachedObjectIsDrawnAtItsSpot)
{
    OBJECTS_START_GL();
    WriteEntity("Base", R"(<entity path="M"><state id="idle"><mesh file="cube.smsh"/>
        <attach name="Top" spot_pos="0,0,200"/><attach name="Hand" bone="hand" spot_pos="150,0,0"/></state></entity>)");
    WriteEntity("Gem", R"(<entity path="M"><state id="idle"><mesh file="cube.smsh"/></state></entity>)");
    LoadFolders();
    ZOKTest::DefineClass("BaseObject", 0, &Get("Base"));
    ZOKTest::DefineClass("GemObject", 0, &Get("Gem"));
    struct Case {
        const char* m_szSpot;
        bool m_bBone;
        gfx::Vec3 m_Expected;
    };
    // The parent's render object stands 1 m off in x from the game's
    // parent: the picture follows the render object.
    for (const Case& c : {Case{"Top", false, {79.0f, 80.0f, 2.0f}}, Case{"Hand", true, {77.0f, 80.0f, 1.0f}}}) {
        SCOPED_TRACE(c.m_szSpot);
        ZOK::GameObject* pBase = Make("BaseObject", ZUB::Point(8000, 8000, 0));
        ZOK::GameObject* pGem = Make("GemObject", ZUB::Point(8000, 8000, 0));
        ASSERT_TRUE(pBase && pGem);
        auto* pParent = new BonedParent();
        pParent->m_Transform.SetPosition(gfx::Vec3{79.0f, 80.0f, 0.0f});
        pParent->RebuildWorldMatrix();
        pParent->m_Bone = gfx::Translation(-3.5f, 0.0f, 1.0f);
        pBase->SetRenderObj(pParent);
        int nSpot = -1, nBegin = 0, nEnd = 0;
        Get("Base").GetAllSpotsRange(ZOK::GetStateIndex("idle"), nBegin, nEnd);
        for (int i = nBegin; i < nEnd; ++i)
            if (Get("Base").GetSpotName(i) == ZUB::InternedStr(c.m_szSpot))
                nSpot = i;
        ASSERT_GE(nSpot, 0);
        pBase->Attach(pGem, nSpot);
        pGem->SetBoneAttached(c.m_bBone);
        ZAD::GameRenderObj* g = Show(pGem);
        ASSERT_NE(g->GetInner(), nullptr);
        const std::vector<uint32_t> px = Draw({g->GetInner()}, m_pLit.Get());
        ASSERT_EQ(px.size(), size_t(kSize * kSize));
        int x = 0, y = 0;
        PixelOf(c.m_Expected, x, y);
        EXPECT_NE(At(px, x, y), kBackground) << "the gem at " << x << ", " << y;
        const ZUB::Vec3F game = pGem->GetVisualPosPrecise(pGem->GetTime());
        PixelOf(gfx::Vec3{game.x, game.y, game.z}, x, y);
        EXPECT_EQ(At(px, x, y), kBackground) << "nothing where the game put the gem";
        pGem->SetRenderObj(nullptr);
        delete pGem;
        delete pBase;
    }
}

// Two levels of detail, the second from 15 m: the cube near, a triangle
// off to the side far. At 10 m the first is chosen; past 15 m the check asks for the
// render object anew, which then starts at the second.
TEST_F(GameRenderObjObjectsGl, LevelOfDetailFollowsTheDistance)
{
    OBJECTS_START_GL();
    ZAD::g_UseObjectLOD.m_nValue = 1;
    ZAD::g_ObjectLODCapMax.m_nValue = 1;
    // The far level: a triangle 3 m to the side.
    WriteFile("M/far.smsh", meshtest::NativeMesh(1, {3, 0, 0, 0, -1, 0, 0, 0, 4, 0, 0, 0, -1, 0, 1, 0,
                                                    3, 0, 1, 0, -1, 0, 0, 1}, {0, 1, 2}));
    WriteEntity("Tree", R"(<entity path="M"><mesh_description id="m"><mesh file="cube.smsh"/>
        <lod idx="1" distance="15"><mesh file="far.smsh"/></lod></mesh_description>
        <state id="idle"><mesh_ref ref="m"/></state></entity>)");
    LoadFolders();
    ZOKTest::DefineClass("TreeObject", 0, &Get("Tree"));
    ZOK::GameObject* o = Make("TreeObject", ZUB::Point(8000, 8000, 0));
    ASSERT_NE(o, nullptr);
    ZAD::GameRenderObj* g = Show(o);
    EXPECT_EQ(g->GetCurrentLOD(), 0);
    std::vector<uint32_t> px = Draw({g->GetInner()}, m_pLit.Get());
    int x = 0, y = 0;
    PixelOf(gfx::Vec3{80.0f, 80.0f, 0.0f}, x, y);
    EXPECT_NE(At(px, x, y), kBackground) << "the cube near";
    EXPECT_EQ(o->GetFlags() & ZOK::kGofWantsRenderObj, 0u);

    ZAD::SetObjectViewerPosition(gfx::Vec3{80.0f, 65.1f, 1.0f});
    g->UpdateBounds();
    EXPECT_EQ(o->GetFlags() & ZOK::kGofWantsRenderObj, 0u) << "14.9 m: not yet past the start";
    ZAD::SetObjectViewerPosition(gfx::Vec3{80.0f, 64.0f, 1.0f});
    g->UpdateBounds();
    EXPECT_NE(o->GetFlags() & ZOK::kGofWantsRenderObj, 0u) << "16 m: the next level is due";
    g = Show(o);
    EXPECT_EQ(g->GetCurrentLOD(), 1);
    px = Draw({g->GetInner()}, m_pLit.Get());
    EXPECT_EQ(At(px, x, y), kBackground) << "the far mesh has nothing there";
    // Without zad.UseObjectLOD the first level is drawn at any distance.
    ZAD::g_UseObjectLOD.m_nValue = 0;
    g = Show(o);
    EXPECT_EQ(g->GetCurrentLOD(), 0) << "16 m, levels off";
    o->SetRenderObj(nullptr);
}

// A quad 4 m wide facing the viewer, its texture coordinates running over
// the whole texture, drawn with the mesh effect under a grey sun 45 degrees
// up behind the viewer and a bluish sky: each quarter shows its texel
// colour times the light, sky + sun x cos 45; the effect without the
// texture (a material without one) shows the light alone, as from white.
TEST_F(GameRenderObjObjectsGl, TheTextureIsModulatedByTheLight)
{
    OBJECTS_START_GL();
    // Normal (0, -1, 0) towards the viewer; both windings, so either side
    // is drawn whatever the cull mode.
    WriteFile("M/quad.smsh", meshtest::NativeMesh(1, {-2, 0, 3, 0, -1, 0, 0, 0, 2, 0, 3, 0, -1, 0, 1, 0,
                                                     2, 0, -1, 0, -1, 0, 1, 1, -2, 0, -1, 0, -1, 0, 0, 1},
                                                  {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2}, 3, 4.0f));
    WriteEntity("Sign", R"(<entity path="M"><state id="idle"><mesh file="quad.smsh"/>
        <material id="a" file="quarters.mtl.xml"/></state></entity>)");
    LoadFolders();
    ZOKTest::DefineClass("SignObject", 0, &Get("Sign"));
    ZOK::GameObject* o = Make("SignObject", ZUB::Point(8000, 8000, 0));
    ASSERT_NE(o, nullptr);
    ZAD::GameRenderObj* g = Show(o);
    ASSERT_NE(g->GetInner(), nullptr);
    const float c45 = std::sqrt(0.5f);
    const float light[3] = {0.2f + 0.6f * c45, 0.3f + 0.6f * c45, 0.4f + 0.6f * c45};
    m_State.SetVector(ZAD::kVecSunDirWorld, gfx::Vec4{0.0f, c45, -c45, 0.0f});
    m_State.SetVector(ZAD::kVecSunColor, gfx::Vec4{0.6f, 0.6f, 0.6f, 1.0f});
    m_State.SetVector(ZAD::kVecSkyColor, gfx::Vec4{0.2f, 0.3f, 0.4f, 1.0f});
    for (bool bTextured : {true, false}) {
        SCOPED_TRACE(bTextured ? "textured" : "untextured");
        const std::vector<uint32_t> px = Draw({g->GetInner()}, bTextured ? m_pTextured.Get() : m_pLit.Get());
        ASSERT_EQ(px.size(), size_t(kSize * kSize));
        for (int q = 0; q < 4; ++q) {
            // The middle of the quarter: texture coordinates 0.25 or 0.75.
            int x = 0, y = 0;
            PixelOf(gfx::Vec3{80.0f - 1.0f + 2.0f * float(q % 2), 80.0f, 2.0f - 2.0f * float(q / 2)}, x, y);
            const uint32_t got = At(px, x, y);
            for (int k = 0; k < 3; ++k) {
                const int nShift = 16 - 8 * k;
                const float texel = bTextured ? float((kQuarters[q] >> nShift) & 0xFF) : 255.0f;
                const int nExpected = int(std::lround(std::min(texel * light[k], 255.0f)));
                EXPECT_NEAR(int((got >> nShift) & 0xFF), nExpected, 2)
                    << "quarter " << q << " channel " << k << " at " << x << ", " << y;
            }
        }
    }
    o->SetRenderObj(nullptr);
}

// The override texture replaces the material's in a private copy: red
// where the material is green, and the copy releases no texture handle.
TEST_F(GameRenderObjObjectsGl, TextureOverrideChangesTheColour)
{
    OBJECTS_START_GL();
    WriteEntity("Crate", R"(<entity path="M"><state id="idle"><mesh file="cube.smsh"/>
        <material id="a" file="green.mtl.xml"/></state></entity>)");
    LoadFolders();
    ZOKTest::DefineClass("CrateObject", 0, &Get("Crate"));
    ZOK::GameObject* o = Make("CrateObject", ZUB::Point(8000, 8000, 0));
    ASSERT_NE(o, nullptr);
    ZAD::GameRenderObj* g = Show(o);
    ASSERT_NE(g->GetInner(), nullptr);
    int x = 0, y = 0;
    PixelOf(gfx::Vec3{80.0f, 80.0f, 0.0f}, x, y);
    EXPECT_EQ(At(Draw({g->GetInner()}, m_pTextured.Get()), x, y), 0x00FF00u);

    g->SetTextureOverride(1, 250, 0, 2000);
    g->UpdateBounds();
    ASSERT_NE(g->GetPrivateMaterial(), nullptr);
    EXPECT_EQ(g->GetPrivateMaterial()->GetTexture(ZAD::kMtDiffuse), 1);
    EXPECT_EQ(g->GetTexCoordParam(), (gfx::Vec4{0.25f, 0.0f, 0.0f, 2.0f}));
    EXPECT_EQ(At(Draw({g->GetInner()}, m_pTextured.Get()), x, y), 0xFF0000u);

    const int nReleases = m_Textures.m_nReleases;
    const ZAD::Material* pReplaced = g->GetPrivateMaterial();
    g->SetTextureOverride(-1, 0, 0, 1000);
    g->UpdateBounds();
    EXPECT_EQ(g->GetPrivateMaterial(), nullptr);
    // A frame drawn on another thread may still read the replaced copy: it
    // stays until that frame is over.
    EXPECT_EQ(pReplaced->GetTexture(ZAD::kMtDiffuse), 1);
    EXPECT_EQ(m_Textures.m_nReleases, nReleases) << "the copy borrowed its handles";
    EXPECT_EQ(At(Draw({g->GetInner()}, m_pTextured.Get()), x, y), 0x00FF00u);
    o->SetRenderObj(nullptr);
}

// Standing in 5 m of water on ground sloped towards x, with the scene's
// fog heights 2 m and 6 m: the object's fog coefficients and terrain light
// ratio reach the effect and end in its pixels.
TEST_F(GameRenderObjObjectsGl, HeightFogAndLightRatioReachThePixels)
{
    OBJECTS_START_GL();
    WriteFile("M/misc.mtl.xml", R"(<Material><Shader Name="shaders/ZAD/MiscMesh.fx"/>
        <Property TerrainShaded="1"/></Material>)");
    WriteEntity("Buoy", R"(<entity path="M"><state id="idle"><mesh file="cube.smsh"/>
        <material id="a" file="misc.mtl.xml"/></state></entity>)");
    LoadFolders();
    ZOKTest::DefineClass("BuoyObject", 0, &Get("Buoy"));
    ZAD::ObjectTerrainAccess access;
    access.m_Normal = [](int32_t, int32_t) { return gfx::Vec3{1, 0, 1}; };
    access.m_PatchWater = [](int32_t, int32_t) { return 500; };
    ZAD::SetObjectTerrainAccess(access);
    ZAD::SetObjectFrameScene(2.0f, 6.0f, gfx::Vec3{0, 0, 1}, false);
    ZAD::g_HeightFog.m_nValue = 1;
    ZOK::GameObject* o = Make("BuoyObject", ZUB::Point(8000, 8000, 0));
    ASSERT_NE(o, nullptr);
    ZAD::GameRenderObj* g = Show(o);
    ASSERT_NE(g->GetInner(), nullptr);
    const std::vector<uint32_t> px = Draw({g->GetInner()}, m_pMisc.Get());
    ZAD::g_HeightFog.m_nValue = 0;
    ZAD::SetObjectTerrainAccess(ZAD::ObjectTerrainAccess());
    ZAD::SetObjectFrameScene(0.0f, 0.0f, gfx::Vec3{0, 0, 1}, false);
    int x = 0, y = 0;
    PixelOf(gfx::Vec3{80.0f, 80.0f, 0.0f}, x, y);
    // f0 = 5 - 2 = 3, f1 = 5 - 6 = -1: -0.125 / 4 and 0.625 - 0.125 / 4.
    const float expected[3] = {8.0f * 0.125f / 4.0f, 0.625f - 0.125f / 4.0f, std::sqrt(0.5f)};
    const uint32_t c = At(px, x, y);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(float((c >> (16 - 8 * i)) & 0xFF), expected[i] * 255.0f, 1.01f) << "channel " << i;
    o->SetRenderObj(nullptr);
}

} // namespace
