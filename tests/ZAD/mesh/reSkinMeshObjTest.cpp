#include "ZAD/mesh/reSkinMeshObj.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "ZAD/device/reIndexBufferList.h"
#include "ZAD/device/reRenderState.h"
#include "ZAD/device/reVertexBufferList.h"
#include "ZAD/objects/reGameRenderObj.h"
#include "ZAD/scene/reRenderQueue.h"
#include "ZAD/mesh/reStaticMesh.h"
#include "ZAD/shaders/reMaterial.h"
#include "ZOK/objects/geObject.h"
#include "tests/Platform/Gfx/gfxTestUtil.h"
#include "tests/ZAD/mesh/reGlGoldenUtil.h"
#include "tests/ZAD/mesh/reGlPixelUtil.h"
#include "tests/ZAD/mesh/reAnimMeshTestUtil.h"
#include "tests/ZAD/mesh/reMeshTestUtil.h"
#include "tests/ZAD/scene/reQueueTestUtil.h"

namespace {

using meshtest::Bytes;
using namespace meshtest;





// The skinned-mesh module over a recording device and a temporary root.
class SkinMeshObjTest : public testing::Test {
protected:
    void SetUp() override
    {
        zadtest::ResetOptions();
        ZAD::SetGfxSettings(zadtest::NullSettings());
        m_pDevice = std::make_unique<ZAD::RenderDevice>();
        ASSERT_TRUE(m_pDevice->Init(64, 64, 0, 0));
        zadtest::MountRoot(m_Tmp.Path() + "/");
        m_pVertices = std::make_unique<ZAD::VertexBufferChunkedList>(1u << 16);
        m_pIndices = std::make_unique<ZAD::IndexBufferChunkedList>(1u << 14);
        ZAD::SkinMeshFactory::Init(ZAD::RenderDevice::GetGfxDevice(), m_pVertices.get(), m_pIndices.get());
        m_Tmp.Write("bar.skmsh", BarMesh());
        m_Tmp.Write("bend.skanm", BendAnim());
    }
    void TearDown() override
    {
        ZAD::SkinMeshFactory::Done();
        m_pVertices.reset();
        m_pIndices.reset();
        ZUB::FS::Shutdown();
        m_pDevice.reset();
        ZAD::SetGfxSettings(ZAD::GfxSettings());
    }

    ZUBTest::TempFolder m_Tmp;
    std::unique_ptr<ZAD::RenderDevice> m_pDevice;
    std::unique_ptr<ZAD::VertexBufferChunkedList> m_pVertices;
    std::unique_ptr<ZAD::IndexBufferChunkedList> m_pIndices;
};

TEST_F(SkinMeshObjTest, MeshAndAnimationComeFromTheirCaches)
{
    ZUB::RCPtr<ZAD::IMesh> pMesh = ZAD::SkinMeshFactory::GetMesh("bar.skmsh");
    ASSERT_TRUE(pMesh);
    EXPECT_EQ(pMesh->GetType(), ZAD::kMeshSkinned);
    EXPECT_EQ(pMesh->GetVertexCount(), 48);
    EXPECT_EQ(pMesh->GetTriangleCount(), 24);
    EXPECT_FALSE(pMesh->IsRigid());
    EXPECT_EQ(ZAD::SkinMeshFactory::GetMesh("bar.skmsh").Get(), pMesh.Get());
    ZUB::RCPtr<ZAD::IRenderAnim> pAnim = ZAD::SkinMeshFactory::GetAnim("bend.skanm");
    ASSERT_TRUE(pAnim);
    EXPECT_EQ(pAnim->m_nDuration, 1000);
    EXPECT_TRUE(pAnim->IsCompatible(pMesh.Get()));
    std::unique_ptr<ZAD::IRenderObj> pObj(pMesh->CreateRenderObj());
    EXPECT_EQ(pObj->GetTypeId(), 0x9C1);
    // The caches keep their entries until nothing else holds them.
    ZUB::RCPtr<ZAD::IMesh> pHeld = pMesh;
    ZAD::SkinMeshFactory::ReleaseIfUnused(pMesh, pAnim);
    EXPECT_FALSE(pMesh);
    EXPECT_FALSE(pAnim);
    EXPECT_EQ(ZAD::SkinMeshFactory::GetMesh("bar.skmsh").Get(), pHeld.Get());
}

TEST_F(SkinMeshObjTest, AFailedLoadLeavesNoEntryAndNoUploads)
{
    std::string bad = BarMesh();
    bad[bad.size() - 2] = char(200); // the last index past the vertices
    m_Tmp.Write("bad.skmsh", bad);
    const std::string log = zadtest::LogOf([] { EXPECT_FALSE(ZAD::SkinMeshFactory::GetMesh("bad.skmsh")); });
    EXPECT_NE(log.find("SkinMesh 'bad.skmsh' is damaged"), std::string::npos) << log;
    EXPECT_FALSE(ZAD::SkinMeshFactory::GetMesh("missing.skmsh"));
    EXPECT_FALSE(ZAD::SkinMeshFactory::GetAnim("missing.skanm"));
}

// The palette at clock c: Tip's row form is the key after its bone matrix,
// so a mesh point (2, 0, 0) (the bar's end) lands at the joint plus the turned
// arm.
TEST_F(SkinMeshObjTest, PaletteFollowsTheClockAndBoneMatricesGiveTheKeys)
{
    ZUB::RCPtr<ZAD::IMesh> pMesh = ZAD::SkinMeshFactory::GetMesh("bar.skmsh");
    ZUB::RCPtr<ZAD::IRenderAnim> pAnim = ZAD::SkinMeshFactory::GetAnim("bend.skanm");
    ASSERT_TRUE(pMesh && pAnim);
    ZAD::SkinMeshRenderObj obj;
    obj.SetMesh(pMesh);
    ZOK::AnimChannel c;
    c.m_nStart = 100;
    obj.StartAnim(pAnim.Get(), &c, 100);
    ASSERT_TRUE(obj.HasBoneMap());
    EXPECT_EQ(obj.GetAnimLength(), 1000);
    EXPECT_EQ(obj.FindBone("TIP"), 1);
    EXPECT_EQ(obj.FindBone("hand"), -1);
    struct Case {
        int32_t nTime;
        float fDegrees;
    };
    for (const Case& k : {Case{100, 0.0f}, Case{600, 45.0f}, Case{900, 90.0f}, Case{1600, 45.0f}}) {
        obj.SetTime(k.nTime);
        obj.UpdatePose();
        const float a = k.fDegrees * kPi / 180.0f;
        const float* tip = obj.GetPalette()[1];
        // Tip applied to the bar's end (2, 0, 0, 1).
        EXPECT_NEAR(tip[0] * 2 + tip[3], 1 + std::cos(a), 1e-4f) << k.nTime;
        EXPECT_NEAR(tip[4] * 2 + tip[7], std::sin(a), 1e-4f) << k.nTime;
        gfx::Mat4 m;
        obj.GetBoneMatrix(1, m);
        EXPECT_NEAR(m.m[3][0], 1.0f, 1e-4f); // the joint
        EXPECT_NEAR(m.m[0][1], std::sin(a), 1e-4f);
        EXPECT_FLOAT_EQ(obj.GetPalette()[0][0], 1.0f);
    }
    // Speed 0 holds the pose.
    obj.SetAnimSpeed(0);
    obj.SetTime(5000);
    EXPECT_EQ(obj.GetClock().m_nClock, 500); // wrapped by the last pose
    // Sphere and box come from the animation.
    EXPECT_FLOAT_EQ(obj.GetBoundingSphere()[3], 2.5f);
    EXPECT_FLOAT_EQ(obj.GetLocalBox()[0], -1.5f);
    EXPECT_FLOAT_EQ(obj.GetLocalBox()[3], 3.5f);
}

// A bone record holds 63 characters and a terminator: a name that fills the
// record is cut to 63 when the mesh is read, and a name asked for is cut the
// same way, so the name as the exporter wrote it finds its bone.
TEST_F(SkinMeshObjTest, ANameFillingItsBoneRecordFindsTheBone)
{
    const std::string full(64, 'k');
    std::string bytes = BarMesh();
    // Tip's name: after the 32-byte header and Root's 136-byte record.
    bytes.replace(32 + 136, 64, full);
    m_Tmp.Write("long.skmsh", bytes);
    ZUB::RCPtr<ZAD::IMesh> pMesh = ZAD::SkinMeshFactory::GetMesh("long.skmsh");
    ASSERT_TRUE(pMesh);
    ZAD::SkinMeshRenderObj obj;
    obj.SetMesh(pMesh);
    const struct {
        std::string name;
        int32_t bone;
    } cases[] = {
        {full, 1}, {full.substr(0, 63), 1}, {full + "kkkk", 1}, {std::string(64, 'K'), 1}, {full.substr(0, 62), -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(obj.FindBone(c.name.c_str()), c.bone) << c.name.size() << " characters";
}

TEST_F(SkinMeshObjTest, AnAnimationWithoutTheMeshsBonesLeavesNoBoneMap)
{
    Bytes b;
    b.U32(ZAD::kSkinMeshAnimMagic).U32(3).U32(0).U32(1).U32(2).U32(1000).Fs({0, 0, 0, 1});
    BoneRecord(b, "root", -1, TurnAndMove(0, 0, 0, 0));
    BoneRecord(b, "hand", -1, TurnAndMove(0, 0, 0, 0));
    b.Fs(std::vector<float>(24, 0.0f));
    m_Tmp.Write("other.skanm", b.s);
    ZUB::RCPtr<ZAD::IMesh> pMesh = ZAD::SkinMeshFactory::GetMesh("bar.skmsh");
    ZUB::RCPtr<ZAD::IRenderAnim> pAnim = ZAD::SkinMeshFactory::GetAnim("other.skanm");
    ASSERT_TRUE(pMesh && pAnim);
    EXPECT_FALSE(pAnim->IsCompatible(pMesh.Get()));
    ZAD::SkinMeshRenderObj obj;
    obj.SetMesh(pMesh);
    const std::string log = zadtest::LogOf([&] { obj.StartAnim(pAnim.Get(), nullptr, 0); });
    EXPECT_FALSE(obj.HasBoneMap());
    EXPECT_NE(log.find("Mesh 'bar.skmsh' can not use 'other.skanm' animation!"), std::string::npos) << log;
    obj.UpdatePose(); // nothing sampled without a map
    EXPECT_FLOAT_EQ(obj.GetPalette()[1][0], 0.0f);
}

// The material picks the layout (its effect variant reads it): the tangent
// frame with either normal-map bit, else the plain one. A mesh whose own
// vertices are the other layout is not queued, with one log line.
TEST_F(SkinMeshObjTest, TheMaterialsNormalMapPicksTheLayoutAndAMismatchIsNotDrawn)
{
    m_Tmp.Write("plate.skmsh", PlateMesh());
    const struct {
        const char* mesh;
        uint32_t materialBits; // ~0u: no material
        bool tangent, queued;
        const char* log;
    } cases[] = {
        {"bar.skmsh", ~0u, false, true, nullptr},
        {"bar.skmsh", 0x1, false, true, nullptr},
        {"plate.skmsh", 0x2, true, true, nullptr},
        {"plate.skmsh", 0x4 | 0x1, true, true, nullptr},
        {"bar.skmsh", 0x2, true, false, "vertices have no tangent frame for the normal-mapped material"},
        {"plate.skmsh", 0x1, false, false, "tangent-frame vertices need a normal-mapped material"},
        {"plate.skmsh", ~0u, false, false, "tangent-frame vertices need a normal-mapped material"},
    };
    for (const auto& c : cases) {
        ZUB::RCPtr<ZAD::IMesh> pMesh = ZAD::SkinMeshFactory::GetMesh(c.mesh);
        ASSERT_TRUE(pMesh) << c.mesh;
        ZAD::Material mat;
        ZAD::ShaderDefines d;
        d.m_nA = c.materialBits;
        mat.SetShader("", d);
        ZAD::SkinMeshRenderObj obj;
        obj.SetMesh(pMesh);
        obj.m_pMaterial = c.materialBits == ~0u ? nullptr : &mat;
        EXPECT_EQ(obj.GetVertexDeclaration(0, 0), c.tangent ? ZAD::SkinMeshFactory::GetTangentDeclaration()
                                                            : ZAD::SkinMeshFactory::GetPlainDeclaration())
            << c.mesh << " " << c.materialBits;
        ZAD::RenderQueue q(1);
        q.SetPassIndex(0);
        bool bQueued = false;
        const std::string log = zadtest::LogOf([&] { bQueued = obj.AddToQueue(&q); });
        EXPECT_EQ(bQueued, c.queued) << c.mesh << " " << c.materialBits;
        if (c.log) {
            EXPECT_NE(log.find(std::string("SkinMesh '") + c.mesh + "' is not drawn: its " + c.log),
                      std::string::npos) << log;
            // Reported once per object.
            EXPECT_EQ(zadtest::LogOf([&] { obj.AddToQueue(&q); }), "");
        }
        q.Clear();
    }
}

// The GPU side: the bar drawn through a game render object with the
// skinning effect, seen from above.
class SkinMeshGl : public queuetest::QueueFixture {
protected:
    static constexpr int kSize = 128;

    bool StartScene()
    {
        if (!Start(gfx::BackendKind::Gl, kSize, kSize))
            return false;
        std::ifstream in(std::string(VELLORA_DATA_DIR) + "/../Src/GameData/shaders/ZAD/SkinMeshShader.fx",
                         std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        m_Tmp.Write("shaders/ZAD/SkinMeshShader.fx", ss.str());
        m_Tmp.Write("bar.skmsh", BarMesh());
        m_Tmp.Write("bend.skanm", BendAnim());
        m_pSkinShader = new ZAD::Shader();
        EXPECT_TRUE(m_pSkinShader->CompileFromSource("shaders/ZAD/SkinMeshShader.fx", 2, ZAD::ShaderDefines()));
        EXPECT_EQ(m_pSkinShader->GetSkeletonCapacity(), 70);
        m_pVertices = std::make_unique<ZAD::VertexBufferChunkedList>(1u << 16);
        m_pIndices = std::make_unique<ZAD::IndexBufferChunkedList>(1u << 14);
        ZAD::SkinMeshFactory::Init(&Gfx(), m_pVertices.get(), m_pIndices.get());
        ZAD::SetCurrentRenderState(&m_State);
        m_View = gfx::LookAtLH(gfx::Vec3{1.0f, 0.5f, 5.0f}, gfx::Vec3{1.0f, 0.5f, 0.0f}, gfx::Vec3{0, 1, 0});
        m_Proj = gfx::PerspectiveFovLH(0.8f, 1.0f, 0.1f, 50.0f);
        m_State.SetMatrix(ZAD::kMatView, m_View);
        m_State.SetMatrix(ZAD::kMatProjection, m_Proj);
        m_State.SetVector(ZAD::kVecSunDirWorld, gfx::Vec4{0.2f, 0.3f, -1.0f, 0.0f});
        m_State.SetVector(ZAD::kVecSunColor, gfx::Vec4{0.7f, 0.7f, 0.6f, 1.0f});
        m_State.SetVector(ZAD::kVecSkyColor, gfx::Vec4{0.15f, 0.15f, 0.2f, 1.0f});
        return true;
    }
    void TearDown() override
    {
        ZAD::SetCurrentRenderState(nullptr);
        m_pSkinShader = nullptr;
        ZAD::SkinMeshFactory::Done();
        m_pVertices.reset();
        m_pIndices.reset();
        queuetest::QueueFixture::TearDown();
    }
    // The mesh posed at time t of the animation started at 0, drawn with the
    // shader (and the material, when given) in the class colour.
    std::vector<uint32_t> Draw(const char* szMesh, const char* szAnim, int32_t t, ZAD::Shader* pShader,
                               ZAD::Material* pMaterial, uint32_t nClassColor)
    {
        ZUB::RCPtr<ZAD::IMesh> pMesh = ZAD::SkinMeshFactory::GetMesh(szMesh);
        ZUB::RCPtr<ZAD::IRenderAnim> pAnim = ZAD::SkinMeshFactory::GetAnim(szAnim);
        EXPECT_TRUE(pMesh && pAnim);
        if (!pMesh || !pAnim)
            return {};
        ZAD::GameRenderObj g(nullptr, 0);
        g.SetMesh(pMesh);
        g.SetClassColor(nClassColor);
        auto* pSkin = static_cast<ZAD::SkinMeshRenderObj*>(g.GetInner());
        pSkin->m_pMaterial = pMaterial;
        pSkin->StartAnim(pAnim.Get(), nullptr, 0);
        g.SetTime(t);
        std::vector<uint32_t> px = queuetest::DrawOnce(g, *pSkin, *pSkin->GetRenderOp(0), pShader);
        pSkin->m_pMaterial = nullptr;
        return px;
    }
    std::vector<uint32_t> DrawBar(int32_t t)
    {
        return Draw("bar.skmsh", "bend.skanm", t, m_pSkinShader.Get(), nullptr, 0xC0E080u);
    }
    // The pixel under a world point.
    uint32_t PixelAt(const std::vector<uint32_t>& px, float x, float y, float z) const
    {
        int col = 0, row = 0;
        meshtest::PixelOf(gfx::Vec3{x, y, z}, m_View, m_Proj, kSize, col, row);
        return meshtest::RgbAt(px, kSize, col, row);
    }
    // Whether the pixel under the world point (top face, z = 0.15) is lit.
    bool Covered(const std::vector<uint32_t>& px, float x, float y) const { return PixelAt(px, x, y, 0.15f) != 0; }

    ZAD::RenderState m_State;
    gfx::Mat4 m_View, m_Proj;
    ZUB::RCPtr<ZAD::Shader> m_pSkinShader;
    std::unique_ptr<ZAD::VertexBufferChunkedList> m_pVertices;
    std::unique_ptr<ZAD::IndexBufferChunkedList> m_pIndices;
};

// The plate (tangent-frame vertices) drawn with the NORMALMAP variant,
// straight down from (1, 0, 6), "tip" turned about x by 60 degrees. Turned
// point (x, y, 0) of the tip half lies at (x, y cos 60, y sin 60) and its
// normal at (0, -sin 60, cos 60).
class SkinTangentGl : public SkinMeshGl {
protected:
    bool StartPlate()
    {
        if (!StartScene())
            return false;
        m_Tmp.Write("plate.skmsh", PlateMesh());
        m_Tmp.Write("tilt.skanm", TiltAnim(60.0f));
        ZAD::ShaderDefines d;
        d.m_nA = 0x2;
        m_pTangentShader = new ZAD::Shader();
        EXPECT_TRUE(m_pTangentShader->CompileFromSource("shaders/ZAD/SkinMeshShader.fx", 2, d));
        m_Material.SetShader("", d);
        m_View = gfx::LookAtLH(gfx::Vec3{1.0f, 0.0f, 6.0f}, gfx::Vec3{1.0f, 0.0f, 0.0f}, gfx::Vec3{0, 1, 0});
        m_State.SetMatrix(ZAD::kMatView, m_View);
        m_State.SetVector(ZAD::kVecSunDirWorld, gfx::Vec4{0.0f, 0.6f, -0.8f, 0.0f});
        m_State.SetVector(ZAD::kVecSunColor, gfx::Vec4{0.6f, 0.5f, 0.4f, 1.0f});
        m_State.SetVector(ZAD::kVecSkyColor, gfx::Vec4{0.2f, 0.25f, 0.3f, 1.0f});
        return true;
    }
    void TearDown() override
    {
        m_pTangentShader = nullptr;
        SkinMeshGl::TearDown();
    }
    // Sky plus the sun on a face of normal n (the class colour is white).
    static uint32_t Lit(float ny, float nz)
    {
        const float d = std::max(0.0f, -0.6f * ny + 0.8f * nz);
        const float r = 0.2f + 0.6f * d, g = 0.25f + 0.5f * d, b = 0.3f + 0.4f * d;
        auto byte = [](float f) { return uint32_t(std::lround(std::min(f, 1.0f) * 255.0f)); };
        return byte(r) << 16 | byte(g) << 8 | byte(b);
    }

    ZUB::RCPtr<ZAD::Shader> m_pTangentShader;
    ZAD::Material m_Material;
};

#define SKIN_START_GL(start)                                                                           \
    if (!(start)) {                                                                                    \
        if (gfxtest::GlRequired())                                                                     \
            FAIL() << "OpenGL is required (ZAD_REQUIRE_GL=1) but the device cannot be made";           \
        GTEST_SKIP() << "no OpenGL through EGL here";                                                  \
    }

// Straight at 0, bent by 90 degrees at the joint from 750 ms, 45 degrees
// at 500 ms: the pixels over the arm move with the bone.
TEST_F(SkinMeshGl, BarBendsAtItsMiddleBone)
{
    SKIN_START_GL(StartScene());
    const std::vector<uint32_t> straight = DrawBar(0);
    ASSERT_EQ(straight.size(), size_t(kSize * kSize));
    EXPECT_TRUE(Covered(straight, 0.5f, 0.0f));
    EXPECT_TRUE(Covered(straight, 1.8f, 0.0f));
    EXPECT_FALSE(Covered(straight, 1.0f, 0.8f));

    const std::vector<uint32_t> bent = DrawBar(800);
    ASSERT_EQ(bent.size(), size_t(kSize * kSize));
    EXPECT_TRUE(Covered(bent, 0.5f, 0.0f));
    EXPECT_FALSE(Covered(bent, 1.8f, 0.0f));
    EXPECT_TRUE(Covered(bent, 1.0f, 0.8f));
    meshtest::ExpectGolden(bent, kSize, "skin_bar_bent.tga");

    const std::vector<uint32_t> half = DrawBar(500);
    ASSERT_EQ(half.size(), size_t(kSize * kSize));
    const float d = 0.8f * std::sqrt(0.5f);
    EXPECT_TRUE(Covered(half, 1.0f + d, d));
    EXPECT_FALSE(Covered(half, 1.8f, 0.0f));
    EXPECT_FALSE(Covered(half, 1.0f, 0.8f));
    meshtest::ExpectGolden(half, kSize, "skin_bar_half.tga");
}

// Where the turned tip half is and how the sun lights it, from the tangent
// frame (handedness -1 there), against the flat root half.
TEST_F(SkinTangentGl, TangentFrameMeshIsSkinnedAndLitFromItsFrame)
{
    SKIN_START_GL(StartPlate());
    const std::vector<uint32_t> px =
        Draw("plate.skmsh", "tilt.skanm", 100, m_pTangentShader.Get(), &m_Material, 0xFFFFFFu);
    ASSERT_EQ(px.size(), size_t(kSize * kSize));
    const float c = 0.5f, s = std::sqrt(3.0f) / 2.0f;
    auto near = [](uint32_t got, uint32_t want) {
        for (int k = 0; k < 24; k += 8)
            if (std::abs(int((got >> k) & 0xFF) - int((want >> k) & 0xFF)) > 2)
                return false;
        return true;
    };
    const uint32_t flat = Lit(0, 1), tilted = Lit(-s, c);
    struct Case {
        float x, y, z;
        uint32_t want;
    };
    const Case cases[] = {
        {0.5f, 0.0f, 0.0f, flat},
        {0.5f, 0.4f, 0.0f, flat},
        {0.5f, -0.4f, 0.0f, flat},
        {1.5f, 0.0f, 0.0f, tilted},
        {1.5f, 0.4f * c, 0.4f * s, tilted},
        {1.5f, -0.4f * c, -0.4f * s, tilted},
        {1.5f, 0.4f, 0.0f, 0}, // beyond the turned half's edge at 0.5 cos 60
        {1.5f, -0.4f, 0.0f, 0},
    };
    for (const Case& k : cases)
        EXPECT_TRUE(near(PixelAt(px, k.x, k.y, k.z), k.want))
            << k.x << ", " << k.y << ": " << std::hex << PixelAt(px, k.x, k.y, k.z) << " want " << k.want;
    EXPECT_NE(flat, tilted);
}

} // namespace
