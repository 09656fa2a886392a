// The shadow map on OpenGL: a pole standing on flat ground under a low sun
// is drawn into the fitted map by the mesh effect's caster variant; the
// ground, drawn with the receiving variant, shows its shadow. The shadow's
// far end is found in the picture along the line the sun throws it on and
// compared with where the pole's top projects on the ground.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ZAD/device/reIndexBufferList.h"
#include "ZAD/device/reRenderState.h"
#include "ZAD/device/reVertexBufferList.h"
#include "ZAD/frame/reConfigVars.h"
#include "ZAD/mesh/reGameRenderObj.h"
#include "ZAD/mesh/reRenderQueue.h"
#include "ZAD/mesh/reStaticMesh.h"
#include "ZAD/particles/reShadowmap.h"
#include "ZAD/shaders/reShader.h"
#include "ZAD/terrain/trPatchTree.h"
#include "tests/Platform/Gfx/gfxTestUtil.h"
#include "tests/ZAD/mesh/reQueueTestUtil.h"

namespace {

constexpr int kSize = 128;
// Used both to place the pole and to predict where its shadow ends, so a new height moves the
// expectation with it.
constexpr float kPoleHeight = 3.0f;
constexpr float kPoleWidth = 0.5f;

// The fixture owns what both passes share: the two shader variants, the buffer lists behind the
// mesh factory, and the render state that carries the shadow map from the first pass to the
// second.
class ShadowmapGl : public queuetest::QueueFixture {
protected:
    // False means only that the device did not start, which the caller may turn into a skip. A
    // shader that fails to compile is recorded as a test failure and still returns true.
    bool StartScene()
    {
        if (!Start(gfx::BackendKind::Gl, kSize, kSize))
            return false;
        // The effect and the cube are copied into the temporary directory under the names they are
        // later loaded by. Binary mode keeps the mesh's bytes unchanged.
        for (const auto& [from, to] :
             {std::pair<std::string, std::string>{
                  std::string(VELLORA_DATA_DIR) + "/../Src/GameData/shaders/ZAD/MeshShader.fx",
                  "shaders/ZAD/MeshShader.fx"},
              {std::string(VELLORA_TEST_DATA_DIR) + "/mesh/cube.smsh", "cube.smsh"}}) {
            std::ifstream in(from, std::ios::binary);
            std::stringstream ss;
            ss << in.rdbuf();
            m_Tmp.Write(to, ss.str());
        }
        ZAD::ShaderDefines receiver, caster;
        receiver.m_nC = 0x2;         // SHADOW
        caster.m_nA = 0x10000000u;   // RT_SHADOWMAP
        m_pReceiver = new ZAD::Shader();
        m_pCaster = new ZAD::Shader();
        EXPECT_TRUE(m_pReceiver->CompileFromSource("shaders/ZAD/MeshShader.fx", 2, receiver));
        EXPECT_TRUE(m_pCaster->CompileFromSource("shaders/ZAD/MeshShader.fx", 3, caster));
        m_pVertices = std::make_unique<ZAD::VertexBufferChunkedList>(1u << 16);
        m_pIndices = std::make_unique<ZAD::IndexBufferChunkedList>(1u << 14);
        // The factory gets plain pointers to the two lists, so the lists have to outlive it;
        // TearDown keeps that order.
        ZAD::StaticMeshFactory::Init(&Gfx(), m_pVertices.get(), m_pIndices.get());
        ZAD::SetCurrentRenderState(&m_State);
        return true;
    }
    // Runs after a failed StartScene too, when the pointers are still null. The global render
    // state is cleared because it points at a member of this fixture, the factory is closed before
    // its lists are freed, and the base class goes last.
    void TearDown() override
    {
        ZAD::g_ShadowmapSize.m_nValue = 0;
        ZAD::g_ShadowmapDepth.m_nValue = 0;
        ZAD::g_Shadowmap.m_nValue = 0;
        ZAD::SetCurrentRenderState(nullptr);
        m_pReceiver = nullptr;
        m_pCaster = nullptr;
        ZAD::StaticMeshFactory::Done();
        m_pVertices.reset();
        m_pIndices.reset();
        queuetest::QueueFixture::TearDown();
    }

    // The cube mesh stretched into the box [min, max].
    void Place(ZAD::GameRenderObj& g, const float* local, gfx::Vec3 lo, gfx::Vec3 hi, uint32_t nColor)
    {
        // Each axis is scaled by wanted size over mesh size, then moved so that the mesh's low
        // corner lands on lo. If the mesh ran from -1 to 1, the ground's z range of -1 to 0 would
        // give scale 1 / 2 = 0.5 and position -1 + 0.5 = -0.5. The mesh must have some extent on
        // every axis, or this divides by zero.
        gfx::Mat4 m = gfx::Mat4::Identity();
        m.m[0][0] = (hi.x - lo.x) / (local[3] - local[0]);
        m.m[1][1] = (hi.y - lo.y) / (local[4] - local[1]);
        m.m[2][2] = (hi.z - lo.z) / (local[5] - local[2]);
        const gfx::Vec3 pos{lo.x - local[0] * m.m[0][0], lo.y - local[1] * m.m[1][1], lo.z - local[2] * m.m[2][2]};
        g.SetPlacement(pos, m, 1.0f);
        g.SetClassColor(nColor);
        g.UpdateBounds();
    }
    static void UseShaders(ZAD::GameRenderObj& g, ZAD::Shader* pMain, ZAD::Shader* pCaster)
    {
        // Slot 0 serves the scene pass and slot 2 the shadow pass, matching the pass indices set
        // on the queues. The parameters are resolved last, once both slots hold their new shaders.
        auto* pOp = g.GetInner()->GetRenderOp(0);
        pOp->m_pShaders[0] = pMain;
        pOp->m_pShaders[2] = pCaster;
        g.GetInner()->ResolveAllPassParams();
    }
    static void DropShaders(ZAD::GameRenderObj& g)
    {
        auto* pOp = g.GetInner()->GetRenderOp(0);
        for (int p = 0; p < ZAD::kRenderPasses; ++p)
            pOp->m_pShaders[p] = nullptr;
    }

    ZAD::RenderState m_State;
    ZUB::RCPtr<ZAD::Shader> m_pReceiver, m_pCaster;
    std::unique_ptr<ZAD::VertexBufferChunkedList> m_pVertices;
    std::unique_ptr<ZAD::IndexBufferChunkedList> m_pIndices;
};

// A macro and not a function, because FAIL and GTEST_SKIP return from the function they stand in,
// and that has to be the test body.
#define SHADOW_START_GL()                                                                              \
    if (!StartScene()) {                                                                               \
        if (gfxtest::GlRequired())                                                                     \
            FAIL() << "OpenGL is required (ZAD_REQUIRE_GL=1) but the device cannot be made";           \
        GTEST_SKIP() << "no OpenGL through EGL here";                                                  \
    }

// Sunlight travelling along (1, 0, -0.5): the pole's shadow runs along +x,
// kPoleHeight / 0.5 = 6 m long.
TEST_F(ShadowmapGl, PoleCastsAShadowOfTheExpectedLengthAndDirection)
{
    SHADOW_START_GL();
    ZAD::g_Shadowmap.m_nValue = 1;
    ZAD::g_ShadowmapSize.m_nValue = 1024;
    ZAD::g_ShadowmapDepth.m_nValue = 1;
    ZAD::Shadowmap map(m_pDevice.get());
    ASSERT_GT(map.GetTarget(), 0);

    ZAD::CameraRecord camera;
    camera.m_fFovX = camera.m_fFovY = 0.9f;
    camera.m_fNear = 0.5f;
    camera.m_fFar = 100.0f;
    ZAD::Frame::LookAt(gfx::Vec3{3, 0, 0}, camera.m_Frame, gfx::Vec3{-3, -10, 8}, gfx::Vec3{0, 0, 1});
    camera.Update();
    ZAD::Frustum frustum;
    ZAD::ComputeFrustum(camera, frustum);
    m_State.SetMatrix(ZAD::kMatView, camera.m_View);
    m_State.SetMatrix(ZAD::kMatProjection, camera.m_Projection);
    // Normalizing gives about (0.894, 0, -0.447). The slope is unchanged, so a point still moves 2
    // m along x for each metre it falls.
    const gfx::Vec3 sun = gfx::Normalize(gfx::Vec3{1.0f, 0.0f, -0.5f});
    m_State.SetVector(ZAD::kVecSunDirWorld, gfx::Vec4{sun.x, sun.y, sun.z, 0.0f});
    m_State.SetVector(ZAD::kVecSunColor, gfx::Vec4{0.8f, 0.8f, 0.8f, 1.0f});
    m_State.SetVector(ZAD::kVecSkyColor, gfx::Vec4{0.2f, 0.2f, 0.2f, 1.0f});
    m_State.SetScalar(ZAD::kScShadowDarkness, 0.75f);

    ZUB::RCPtr<ZAD::IMesh> pMesh = ZAD::StaticMeshFactory::GetMesh("cube.smsh");
    ASSERT_TRUE(pMesh);
    ZAD::GameRenderObj ground(nullptr, 0), pole(nullptr, 0);
    ground.SetMesh(pMesh);
    pole.SetMesh(pMesh);
    const float* local = ground.GetLocalBox();
    ASSERT_TRUE(local);
    // Copied out so that both placements start from the same six numbers, even though the first
    // one updates the bounds of the object that returned the pointer.
    const float fLocal[6] = {local[0], local[1], local[2], local[3], local[4], local[5]};
    Place(ground, fLocal, {-30, -30, -1}, {30, 30, 0}, 0xFFFFFF);
    Place(pole, fLocal, {-kPoleWidth / 2, -kPoleWidth / 2, 0}, {kPoleWidth / 2, kPoleWidth / 2, kPoleHeight},
          0xFF4040);

    // The ground's visible patches, as the terrain collects them.
    std::vector<ZAD::VisiblePatch> records;
    // Four patches of 32 m cover -32 to 32 on both axes, which holds the whole 60 m ground. Patch
    // (-1, -1) spans -32 to 0.
    for (int r = -1; r <= 0; ++r)
        for (int c = -1; c <= 0; ++c) {
            ZAD::VisiblePatch v;
            v.m_nColumn = c;
            v.m_nRow = r;
            v.m_nClipMask = frustum.TestBox({c * 32.0f, r * 32.0f, 0}, {c * 32.0f + 32, r * 32.0f + 32, 0},
                                            ZAD::kFrustumAllPlanes);
            v.m_nFlags = ZAD::VisiblePatch::kDrawn;
            if (v.m_nClipMask != ZAD::kFrustumOutside)
                records.push_back(v);
        }
    // The pointers are taken only once records is complete, since a push_back may move its
    // elements.
    std::vector<ZAD::VisiblePatch*> patches;
    for (ZAD::VisiblePatch& v : records)
        patches.push_back(&v);
    ASSERT_TRUE(map.BeginFrame(camera, frustum, patches, 120.0f));
    // The pole is the only caster; the ground only receives, and so gets no caster shader below.
    map.AddObject(&pole);
    map.Setup(m_State, 0.0f);
    ASSERT_TRUE(map.GetTrapezoid().m_bFitted);

    UseShaders(ground, m_pReceiver.Get(), nullptr);
    UseShaders(pole, m_pReceiver.Get(), m_pCaster.Get());
    ZAD::RenderDevice::BeginScene();
    // The shadow pass: the pole's depth from the sun.
    ASSERT_TRUE(map.BeginPass());
    {
        ZAD::RenderQueue q(2);
        q.SetPassIndex(2);
        EXPECT_TRUE(pole.AddToQueue(&q));
        q.Prepare();
        q.DrawOpaque();
        q.Clear();
    }
    map.EndPass(&m_State);
    ASSERT_NE(m_State.GetShadowMap(), nullptr);
    // The scene pass.
    gfx::Viewport vp;
    // The shadow pass drew into a target of its own size, so the viewport is set to the picture's
    // 128 x 128 before the scene is drawn.
    vp.m_nWidth = vp.m_nHeight = kSize;
    ZAD::RenderDevice::SetViewport(vp);
    ZAD::RenderDevice::SetClearColor(0xFF000000u);
    ZAD::RenderDevice::Clear(1 | 2);
    {
        ZAD::RenderQueue q(1);
        q.SetPassIndex(0);
        EXPECT_TRUE(ground.AddToQueue(&q));
        EXPECT_TRUE(pole.AddToQueue(&q));
        q.Prepare();
        q.DrawOpaque();
        q.Clear();
    }
    ZAD::RenderDevice::EndScene();
    const std::vector<uint32_t> px = gfxtest::ReadPixels(Gfx());
    DropShaders(ground);
    DropShaders(pole);
    ASSERT_EQ(px.size(), size_t(kSize * kSize));

    // World point to pixel; the ground's brightness there (-1 off screen).
    const gfx::Mat4 viewProj = gfx::Multiply(camera.m_View, camera.m_Projection);
    // Points are row vectors, with the translation in the matrix's fourth row. After the division
    // by w, -1 to 1 becomes 0 to 128, and y is flipped because pixel row 0 is at the top: a
    // projected (0, 0) lands on pixel (64, 64). The point must lie in front of the camera.
    const auto pixelOf = [&](gfx::Vec3 p, float& x, float& y) {
        const float cx = p.x * viewProj.m[0][0] + p.y * viewProj.m[1][0] + p.z * viewProj.m[2][0] + viewProj.m[3][0];
        const float cy = p.x * viewProj.m[0][1] + p.y * viewProj.m[1][1] + p.z * viewProj.m[2][1] + viewProj.m[3][1];
        const float cw = p.x * viewProj.m[0][3] + p.y * viewProj.m[1][3] + p.z * viewProj.m[2][3] + viewProj.m[3][3];
        x = (cx / cw + 1.0f) * 0.5f * kSize;
        y = (1.0f - cy / cw) * 0.5f * kSize;
    };
    const auto green = [&](gfx::Vec3 p) {
        float x, y;
        pixelOf(p, x, y);
        if (x < 0 || y < 0 || x >= kSize || y >= kSize)
            return -1;
        return int((px[size_t(y) * kSize + size_t(x)] >> 8) & 0xFF);
    };
    // Shadowed ground keeps the sky's light and a quarter of the sun's:
    // darker than lit ground by far more than its own shading varies.
    const int nLit = green({3, -3, 0});
    EXPECT_GT(nLit, 60);
    // Shadowed means below four fifths of the reference: with nLit at 100, a value of 79 counts
    // and 80 does not. The first test is needed because the off-screen value -1 would otherwise
    // pass as very dark.
    const auto shadowed = [&](gfx::Vec3 p) { return green(p) >= 0 && green(p) < nLit * 4 / 5; };
    EXPECT_TRUE(shadowed({3.0f, 0, 0}));
    EXPECT_TRUE(shadowed({5.0f, 0, 0}));
    // Not beside it, not towards the sun.
    for (gfx::Vec3 p : {gfx::Vec3{3.0f, 1.5f, 0}, gfx::Vec3{3.0f, -1.5f, 0}, gfx::Vec3{-3.0f, 0, 0},
                        gfx::Vec3{8.0f, 0, 0}})
        EXPECT_FALSE(shadowed(p)) << p.x << " " << p.y;
    // The far end of the shadow along the line it is thrown on.
    float fEnd = 0.0f;
    // Walks away from the pole in 2 cm steps and keeps the last shadowed x, so a lit gap on the
    // way does not end the search. If nothing is shadowed, fEnd stays 0.
    for (float x = 1.0f; x < 12.0f; x += 0.02f)
        if (shadowed({x, 0, 0}))
            fEnd = x;
    float ex, ey, gx, gy;
    // The top at 3 m should land at x = 6. Both ends are compared in pixels, the unit in which the
    // picture limits the precision.
    pixelOf({kPoleHeight * 2.0f, 0, 0}, ex, ey);
    pixelOf({fEnd, 0, 0}, gx, gy);
    EXPECT_LE(std::hypot(ex - gx, ey - gy), 3.0f) << "shadow ends at x = " << fEnd;
    RecordProperty("ShadowEnd", std::to_string(fEnd));
}

} // namespace
