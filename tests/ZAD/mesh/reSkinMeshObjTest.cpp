#include "ZAD/mesh/reSkinMeshObj.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "ZAD/device/reIndexBufferList.h"
#include "ZAD/device/reRenderState.h"
#include "ZAD/device/reVertexBufferList.h"
#include "ZAD/mesh/reGameRenderObj.h"
#include "ZAD/mesh/reStaticMesh.h"
#include "ZOK/objects/geObject.h"
#include "tests/Platform/Gfx/gfxTestUtil.h"
#include "tests/ZAD/mesh/reGlGoldenUtil.h"
#include "tests/ZAD/mesh/reGlPixelUtil.h"
#include "tests/ZAD/mesh/reAnimMeshTestUtil.h"
#include "tests/ZAD/mesh/reMeshTestUtil.h"
#include "tests/ZAD/mesh/reQueueTestUtil.h"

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
    // The bar posed at time t of the animation started at 0.
    std::vector<uint32_t> DrawBar(int32_t t)
    {
        ZUB::RCPtr<ZAD::IMesh> pMesh = ZAD::SkinMeshFactory::GetMesh("bar.skmsh");
        ZUB::RCPtr<ZAD::IRenderAnim> pAnim = ZAD::SkinMeshFactory::GetAnim("bend.skanm");
        EXPECT_TRUE(pMesh && pAnim);
        if (!pMesh || !pAnim)
            return {};
        ZAD::GameRenderObj g(nullptr, 0);
        g.SetMesh(pMesh);
        g.SetClassColor(0xC0E080u);
        auto* pSkin = static_cast<ZAD::SkinMeshRenderObj*>(g.GetInner());
        pSkin->StartAnim(pAnim.Get(), nullptr, 0);
        g.SetTime(t);
        auto* pOp = pSkin->GetRenderOp(0);
        for (int p = 0; p < ZAD::kRenderPasses; ++p)
            pOp->m_pShaders[p] = m_pSkinShader.Get();
        pSkin->ResolveAllPassParams();
        g.UpdateBounds();
        ZAD::RenderQueue q(1);
        q.SetPassIndex(0);
        EXPECT_TRUE(g.AddToQueue(&q));
        ZAD::RenderDevice::SetClearColor(0xFF000000u);
        ZAD::RenderDevice::BeginScene();
        ZAD::RenderDevice::SetRenderTarget(0);
        ZAD::RenderDevice::Clear(1);
        q.Prepare();
        q.DrawOpaque();
        ZAD::RenderDevice::EndScene();
        q.Clear();
        for (int p = 0; p < ZAD::kRenderPasses; ++p)
            pOp->m_pShaders[p] = nullptr;
        return gfxtest::ReadPixels(Gfx());
    }
    // Whether the pixel under the world point (top face, z = 0.15) is lit.
    bool Covered(const std::vector<uint32_t>& px, float x, float y) const
    {
        int col = 0, row = 0;
        meshtest::PixelOf(gfx::Vec3{x, y, 0.15f}, m_View, m_Proj, kSize, col, row);
        return meshtest::RgbAt(px, kSize, col, row) != 0;
    }

    ZAD::RenderState m_State;
    gfx::Mat4 m_View, m_Proj;
    ZUB::RCPtr<ZAD::Shader> m_pSkinShader;
    std::unique_ptr<ZAD::VertexBufferChunkedList> m_pVertices;
    std::unique_ptr<ZAD::IndexBufferChunkedList> m_pIndices;
};

#define SKIN_START_GL()                                                                                \
    if (!StartScene()) {                                                                               \
        if (gfxtest::GlRequired())                                                                     \
            FAIL() << "OpenGL is required (ZAD_REQUIRE_GL=1) but the device cannot be made";           \
        GTEST_SKIP() << "no OpenGL through EGL here";                                                  \
    }

// Straight at 0, bent by 90 degrees at the joint from 750 ms, 45 degrees
// at 500 ms: the pixels over the arm move with the bone.
TEST_F(SkinMeshGl, BarBendsAtItsMiddleBone)
{
    SKIN_START_GL();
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

} // namespace
