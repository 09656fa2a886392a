// The shadow map on OpenGL: a pole standing on flat ground under a low sun
// is drawn into the fitted map by the mesh effect's caster variant; the
// ground, drawn with the receiving variant, shows its shadow. The shadow's
// far end is found in the picture along the line the sun throws it on and
// compared with where the pole's top projects on the ground.
//
// The bias sets, the near cap and the blur are checked on the same scene
// against values computed from the fitted map's matrices: the depth gap
// between a ground point and the caster surface the sun's ray through it
// meets first, and where a shadow's edge lies in the map, in texels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ZAD/config/reConfigVars.h"
#include "ZAD/device/reIndexBufferList.h"
#include "ZAD/device/reRenderState.h"
#include "ZAD/device/reVertexBufferList.h"
#include "ZAD/mesh/reStaticMesh.h"
#include "ZAD/objects/reGameRenderObj.h"
#include "ZAD/scene/reRenderQueue.h"
#include "ZAD/shaders/reShader.h"
#include "ZAD/shadows/reShadowBias.h"
#include "ZAD/shadows/reShadowmap.h"
#include "ZAD/terrain/trPatchTree.h"
#include "tests/Platform/Gfx/gfxTestUtil.h"
#include "tests/ZAD/scene/reQueueTestUtil.h"

namespace {

constexpr int kSize = 128;
constexpr float kPoleHeight = 3.0f;
constexpr float kPoleWidth = 0.5f;

class ShadowmapGl : public queuetest::QueueFixture {
protected:
    bool StartScene()
    {
        if (!Start(gfx::BackendKind::Gl, kSize, kSize))
            return false;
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
        ZAD::StaticMeshFactory::Init(&Gfx(), m_pVertices.get(), m_pIndices.get());
        ZAD::SetCurrentRenderState(&m_State);
        return true;
    }
    void TearDown() override
    {
        ZAD::g_ShadowmapSize.m_nValue = 0;
        ZAD::g_ShadowmapDepth.m_nValue = 0;
        ZAD::g_ShadowmapBlur.m_nValue = 0;
        ZAD::g_Shadowmap.m_nValue = 0;
        ZAD::SetShadowBias(nullptr);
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

    // A box casting onto the ground: its bias set, and whether it adds
    // points to the fit (as an object in view does).
    struct Caster {
        gfx::Vec3 m_Lo, m_Hi;
        int m_nSet = 0;
        bool m_bFit = true;
    };
    // The camera and sun of every scene here: sunlight along (1, 0, -0.5),
    // the camera south-west of the origin looking at (3, 0, 0).
    void SetUpView()
    {
        m_Camera.m_fFovX = m_Camera.m_fFovY = 0.9f;
        m_Camera.m_fNear = 0.5f;
        m_Camera.m_fFar = 100.0f;
        ZAD::Frame::LookAt(gfx::Vec3{3, 0, 0}, m_Camera.m_Frame, gfx::Vec3{-3, -10, 8}, gfx::Vec3{0, 0, 1});
        m_Camera.Update();
        ZAD::ComputeFrustum(m_Camera, m_Frustum);
        m_State.SetMatrix(ZAD::kMatView, m_Camera.m_View);
        m_State.SetMatrix(ZAD::kMatProjection, m_Camera.m_Projection);
        const gfx::Vec3 sun = Sun();
        m_State.SetVector(ZAD::kVecSunDirWorld, gfx::Vec4{sun.x, sun.y, sun.z, 0.0f});
        m_State.SetVector(ZAD::kVecSunColor, gfx::Vec4{0.8f, 0.8f, 0.8f, 1.0f});
        m_State.SetVector(ZAD::kVecSkyColor, gfx::Vec4{0.2f, 0.2f, 0.2f, 1.0f});
        m_State.SetScalar(ZAD::kScShadowDarkness, 0.75f);
    }
    static gfx::Vec3 Sun() { return gfx::Normalize(gfx::Vec3{1.0f, 0.0f, -0.5f}); }

    // Fits the map around the ground and the casters marked for it, draws
    // the casters into it and the ground (with set nGroundSet) into the
    // picture (the casters are left out of it: only their shadows show);
    // false when a step failed.
    bool DrawScene(ZAD::Shadowmap& map, const std::vector<Caster>& casters, int nGroundSet)
    {
        SetUpView();
        ZUB::RCPtr<ZAD::IMesh> pMesh = ZAD::StaticMeshFactory::GetMesh("cube.smsh");
        if (!pMesh)
            return false;
        ZAD::GameRenderObj ground(nullptr, 0);
        ground.SetMesh(pMesh);
        const float* local = ground.GetLocalBox();
        if (!local)
            return false;
        const float fLocal[6] = {local[0], local[1], local[2], local[3], local[4], local[5]};
        Place(ground, fLocal, {-30, -30, -1}, {30, 30, 0}, 0xFFFFFF);
        ground.SetShadowBiasSet(nGroundSet);
        std::vector<std::unique_ptr<ZAD::GameRenderObj>> objects;
        for (const Caster& c : casters) {
            objects.push_back(std::make_unique<ZAD::GameRenderObj>(nullptr, 0));
            objects.back()->SetMesh(pMesh);
            Place(*objects.back(), fLocal, c.m_Lo, c.m_Hi, 0xFF4040);
            objects.back()->SetShadowBiasSet(c.m_nSet);
        }
        std::vector<ZAD::VisiblePatch> records;
        for (int r = -1; r <= 0; ++r)
            for (int c = -1; c <= 0; ++c) {
                ZAD::VisiblePatch v;
                v.m_nColumn = c;
                v.m_nRow = r;
                v.m_nClipMask = m_Frustum.TestBox({c * 32.0f, r * 32.0f, 0}, {c * 32.0f + 32, r * 32.0f + 32, 0},
                                                  ZAD::kFrustumAllPlanes);
                v.m_nFlags = ZAD::VisiblePatch::kDrawn;
                if (v.m_nClipMask != ZAD::kFrustumOutside)
                    records.push_back(v);
            }
        std::vector<ZAD::VisiblePatch*> patches;
        for (ZAD::VisiblePatch& v : records)
            patches.push_back(&v);
        if (!map.BeginFrame(m_Camera, m_Frustum, patches, 120.0f))
            return false;
        for (size_t i = 0; i < casters.size(); ++i)
            if (casters[i].m_bFit)
                map.AddObject(objects[i].get());
        map.Setup(m_State, 0.0f);
        if (!map.GetTrapezoid().m_bFitted)
            return false;
        m_Light = gfx::Multiply(map.GetLightView(), map.GetShadowMatrix());

        UseShaders(ground, m_pReceiver.Get(), nullptr);
        for (auto& o : objects)
            UseShaders(*o, m_pReceiver.Get(), m_pCaster.Get());
        ZAD::RenderDevice::BeginScene();
        bool bOk = map.BeginPass();
        if (bOk) {
            ZAD::RenderQueue q(2);
            q.SetPassIndex(2);
            for (auto& o : objects)
                bOk = o->AddToQueue(&q) && bOk;
            q.Prepare();
            q.DrawOpaque();
            q.Clear();
            map.EndPass(&m_State);
            bOk = bOk && m_State.GetShadowMap() != nullptr;
        }
        gfx::Viewport vp;
        vp.m_nWidth = vp.m_nHeight = kSize;
        ZAD::RenderDevice::SetViewport(vp);
        ZAD::RenderDevice::SetClearColor(0xFF000000u);
        ZAD::RenderDevice::Clear(1 | 2);
        {
            ZAD::RenderQueue q(1);
            q.SetPassIndex(0);
            bOk = ground.AddToQueue(&q) && bOk;
            q.Prepare();
            q.DrawOpaque();
            q.Clear();
        }
        ZAD::RenderDevice::EndScene();
        m_Pixels = gfxtest::ReadPixels(Gfx());
        DropShaders(ground);
        for (auto& o : objects)
            DropShaders(*o);
        return bOk && m_Pixels.size() == size_t(kSize * kSize);
    }

    // A world point's place in the picture.
    void PixelOf(gfx::Vec3 p, float& x, float& y) const
    {
        const gfx::Mat4 m = gfx::Multiply(m_Camera.m_View, m_Camera.m_Projection);
        const gfx::Vec4 c = Clip(m, p);
        x = (c.x / c.w + 1.0f) * 0.5f * kSize;
        y = (1.0f - c.y / c.w) * 0.5f * kSize;
    }
    // The picture's green at a world point (-1 off screen).
    int Green(gfx::Vec3 p) const
    {
        float x, y;
        PixelOf(p, x, y);
        if (x < 0 || y < 0 || x >= kSize || y >= kSize)
            return -1;
        return int((m_Pixels[size_t(y) * kSize + size_t(x)] >> 8) & 0xFF);
    }
    static gfx::Vec4 Clip(const gfx::Mat4& m, gfx::Vec3 p)
    {
        return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
                p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
                p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2],
                p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + m.m[3][3]};
    }
    // A world point's depth in the map and its place in texels.
    float MapDepth(gfx::Vec3 p) const
    {
        const gfx::Vec4 c = Clip(m_Light, p);
        return c.z / c.w;
    }
    gfx::Vec3 MapTexel(gfx::Vec3 p, int nSize) const
    {
        const gfx::Vec4 c = Clip(m_Light, p);
        return {(c.x / c.w * 0.5f + 0.5f) * float(nSize), (0.5f - c.y / c.w * 0.5f) * float(nSize), 0.0f};
    }
    // Bias sets: the built-in two (sets 0 and 1) and those given.
    void InstallSets(std::vector<ZAD::ShadowBiasSet> extra)
    {
        std::vector<ZAD::ShadowBiasSet> sets(2);
        sets[0].m_Name = "Default";
        sets[1].m_Name = "Terrain";
        for (ZAD::ShadowBiasSet& s : extra)
            sets.push_back(std::move(s));
        m_Bias.Install(std::move(sets));
        ZAD::SetShadowBias(&m_Bias);
    }

    ZAD::CameraRecord m_Camera;
    ZAD::Frustum m_Frustum;
    gfx::Mat4 m_Light = gfx::Mat4::Identity();
    std::vector<uint32_t> m_Pixels;
    ZAD::ShadowBias m_Bias;

    ZAD::RenderState m_State;
    ZUB::RCPtr<ZAD::Shader> m_pReceiver, m_pCaster;
    std::unique_ptr<ZAD::VertexBufferChunkedList> m_pVertices;
    std::unique_ptr<ZAD::IndexBufferChunkedList> m_pIndices;
};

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
    ASSERT_TRUE(DrawScene(map, {{{-kPoleWidth / 2, -kPoleWidth / 2, 0}, {kPoleWidth / 2, kPoleWidth / 2, kPoleHeight}}},
                          0));

    // Shadowed ground keeps the sky's light and a quarter of the sun's:
    // darker than lit ground by far more than its own shading varies.
    const int nLit = Green({3, -3, 0});
    EXPECT_GT(nLit, 60);
    const auto shadowed = [&](gfx::Vec3 p) { return Green(p) >= 0 && Green(p) < nLit * 4 / 5; };
    EXPECT_TRUE(shadowed({3.0f, 0, 0}));
    EXPECT_TRUE(shadowed({5.0f, 0, 0}));
    // Not beside it, not towards the sun.
    for (gfx::Vec3 p : {gfx::Vec3{3.0f, 1.5f, 0}, gfx::Vec3{3.0f, -1.5f, 0}, gfx::Vec3{-3.0f, 0, 0},
                        gfx::Vec3{8.0f, 0, 0}})
        EXPECT_FALSE(shadowed(p)) << p.x << " " << p.y;
    // The far end of the shadow along the line it is thrown on.
    float fEnd = 0.0f;
    for (float x = 1.0f; x < 12.0f; x += 0.02f)
        if (shadowed({x, 0, 0}))
            fEnd = x;
    float ex, ey, gx, gy;
    PixelOf({kPoleHeight * 2.0f, 0, 0}, ex, ey);
    PixelOf({fEnd, 0, 0}, gx, gy);
    EXPECT_LE(std::hypot(ex - gx, ey - gy), 3.0f) << "shadow ends at x = " << fEnd;
    RecordProperty("ShadowEnd", std::to_string(fEnd));
}

// A wall's sun-facing side (x = -0.25) is what the map holds along the
// shadow's centre line: a ray from the ground point (x, 0, 0) back to the
// sun meets it at height (x + 0.25) / 2. The gap between the two depths
// grows with x, so a receiver bias b (the ground's set) or a constant
// depth offset b of the wall (its own set) starts the shadow where the gap
// is b. The edges are measured against the one of a first bias (the gap at
// x = 1), so that where the mesh's faces lie exactly does not count: the
// shift between them is computed from the map's matrices and found in the
// picture.
TEST_F(ShadowmapGl, BiasSetsMoveTheShadowsNearEdgeByTheComputedGap)
{
    SHADOW_START_GL();
    ZAD::g_Shadowmap.m_nValue = 1;
    ZAD::g_ShadowmapSize.m_nValue = 1024;
    ZAD::g_ShadowmapDepth.m_nValue = 1;
    struct Case {
        float m_fEdge;  // where the gap reaches the bias
        bool m_bOffset; // the wall's depth offset rather than the ground's receiver bias
    };
    // A wall as deep as the pole but 3 m wide.
    const std::vector<Caster> wall = {{{-kPoleWidth / 2, -1.5f, 0}, {kPoleWidth / 2, 1.5f, kPoleHeight}, 2, true}};
    float fReference = -1.0f;
    for (const Case& c : {Case{1.0f, false}, Case{2.0f, false}, Case{3.5f, false}, Case{2.0f, true}}) {
        ZAD::Shadowmap map(m_pDevice.get());
        ASSERT_GT(map.GetTarget(), 0);
        // The gap needs the fitted matrices: a first scene fits them, the
        // sets follow from it (the fit does not depend on the sets).
        InstallSets({});
        ASSERT_TRUE(DrawScene(map, wall, 3));
        const auto gap = [&](float x) {
            return MapDepth({x, 0, 0}) - MapDepth({-kPoleWidth / 2, 0, (x + kPoleWidth / 2) * 0.5f});
        };
        const float b = gap(c.m_fEdge);
        ZAD::ShadowBiasSet wallSet, groundSet;
        wallSet.m_Name = "wall";
        wallSet.m_fSSDB = c.m_bOffset ? b : 0.0f;
        groundSet.m_Name = "ground";
        groundSet.m_fSSRB = c.m_bOffset ? 0.0f : b;
        InstallSets({wallSet, groundSet});
        ASSERT_TRUE(DrawScene(map, wall, 3));

        const int nLit = Green({3, -3, 0});
        EXPECT_GT(nLit, 60);
        const auto shadowed = [&](gfx::Vec3 p) { return Green(p) >= 0 && Green(p) < nLit * 4 / 5; };
        float fStart = -1.0f;
        for (float x = 0.3f; x < 6.0f && fStart < 0.0f; x += 0.02f)
            if (shadowed({x, 0, 0}))
                fStart = x;
        ASSERT_GT(fStart, 0.0f) << c.m_fEdge;
        // The rest of the shadow stays.
        EXPECT_TRUE(shadowed({5.0f, 0, 0})) << c.m_fEdge;
        if (fReference < 0.0f) {
            fReference = fStart;
            EXPECT_GT(fReference, 0.5f) << "the first bias moves the edge off the wall";
            continue;
        }
        // Expected: the reference edge moved by the distance the gap takes
        // to grow to b. A constant depth offset goes through the device's
        // polygon offset, whose step the driver may take as twice the depth
        // buffer's (Mesa does): the edge may then lie as far as where the
        // gap reaches 2 b.
        float fLast = c.m_fEdge;
        if (c.m_bOffset)
            for (float x = c.m_fEdge; x < 5.5f && gap(x) < 2.0f * b; x += 0.01f)
                fLast = x;
        const float fExpected = std::clamp(fStart - fReference + 1.0f, c.m_fEdge, fLast) + fReference - 1.0f;
        float ex, ey, gx, gy;
        PixelOf({fExpected, 0, 0}, ex, ey);
        PixelOf({fStart, 0, 0}, gx, gy);
        EXPECT_LE(std::hypot(ex - gx, ey - gy), 3.0f)
            << "gap of x = " << c.m_fEdge << ".." << fLast << (c.m_bOffset ? " (offset)" : " (receiver)")
            << ": edge at " << fStart << ", the first at " << fReference;
    }
}

// A caster between the sun and the near cap (its depth in the map below
// 0) is flattened onto the cap and still shades the ground its ray meets;
// it would be cut away otherwise.
TEST_F(ShadowmapGl, CasterBeforeTheNearCapStillCastsItsShadow)
{
    SHADOW_START_GL();
    ZAD::g_Shadowmap.m_nValue = 1;
    ZAD::g_ShadowmapSize.m_nValue = 1024;
    ZAD::g_ShadowmapDepth.m_nValue = 1;
    InstallSets({});
    ZAD::Shadowmap map(m_pDevice.get());
    ASSERT_GT(map.GetTarget(), 0);
    const gfx::Vec3 target{3.0f, 0.0f, 0.0f};
    const gfx::Vec3 high = target - Sun() * 400.0f;
    const gfx::Vec3 half{0.75f, 0.75f, 0.75f};
    ASSERT_TRUE(DrawScene(map, {{high - half, high + half, 0, false}}, 0));
    ASSERT_LT(MapDepth(high), 0.0f) << "the box must lie before the near cap";
    ASSERT_GT(MapDepth(target), 0.0f);
    const int nLit = Green({3, -3, 0});
    EXPECT_GT(nLit, 60);
    EXPECT_LT(Green(target), nLit * 4 / 5);
    EXPECT_GT(Green({3, 3, 0}), nLit * 4 / 5);
}

// A roof 3 m above the ground (x -1..1, y -1.5..1.5) throws its shadow on
// x 5..8; its sides along x (the sunlight has no y part) are the ground
// lines y = -1.5 and y = 1.5, straight lines in the map too. Every pixel's
// ground point there is classed by d, its distance in texels from the edge
// in the map (positive on the lit side), with k = |n.u| + |n.v| for the
// edge's unit normal n: a point is within k / 2 of the nearest texel
// corner across the edge, and a tap one texel away in u and v moves it by
// up to k. A texel holds its corner's depth, and the receivers fetch the
// texel nearest to the point. Unblurred, a pixel is lit or shadowed, never
// in between, decided within k / 2 of the edge. Blurred, within a quarter
// texel of the edge at least one tap of nine falls on either side, and the
// fade stays within 2.5 k (the taps' reach, 1.5 k, and a texel of what the
// fetch rounds over on the coarse map): the core stays dark, the lit
// ground lit. A coarse map makes a texel several pixels wide.
TEST_F(ShadowmapGl, BlurSoftensTheShadowsEdgeOverAboutATexel)
{
    SHADOW_START_GL();
    constexpr int kMapSize = 64;
    ZAD::g_Shadowmap.m_nValue = 1;
    ZAD::g_ShadowmapSize.m_nValue = kMapSize;
    // The blur is kept with the default map only.
    ZAD::g_ShadowmapDepth.m_nValue = 0;
    InstallSets({});
    const std::vector<Caster> roof = {{{-1.0f, -1.5f, 3.0f}, {1.0f, 1.5f, 3.5f}, 0, true}};
    for (int nBlur : {0, 1}) {
        SCOPED_TRACE(nBlur ? "blurred" : "unblurred");
        ZAD::g_ShadowmapBlur.m_nValue = nBlur;
        ZAD::Shadowmap map(m_pDevice.get());
        ASSERT_GT(map.GetTarget(), 0);
        ASSERT_EQ(map.GetMode(), 0);
        ASSERT_TRUE(DrawScene(map, roof, 0));
        EXPECT_EQ(m_State.GetScalar(ZAD::kScShadowmapBlur), float(nBlur));
        const int nLit = Green({6.5f, -3, 0}), nDark = Green({6.5f, 0, 0});
        ASSERT_GT(nLit - nDark, 25) << nLit << " " << nDark;
        const int nStep = (nLit - nDark) / 9; // one tap of nine, rounded down
        gfx::Mat4 toWorld;
        ASSERT_TRUE(gfx::Inverse(gfx::Multiply(m_Camera.m_View, m_Camera.m_Projection), toWorld));
        const auto unproject = [&](float nx, float ny, float nz) {
            const gfx::Vec4 c = Clip(toWorld, {nx, ny, nz});
            return gfx::Vec3{c.x / c.w, c.y / c.w, c.z / c.w};
        };
        int nNearEdge = 0, nBetween = 0;
        for (float fEdge : {-1.5f, 1.5f}) {
            const gfx::Vec3 a = MapTexel({5.5f, fEdge, 0}, kMapSize), b = MapTexel({7.5f, fEdge, 0}, kMapSize);
            gfx::Vec3 n = gfx::Normalize(gfx::Vec3{b.y - a.y, a.x - b.x, 0.0f});
            const gfx::Vec3 out = MapTexel({6.5f, fEdge * 1.5f, 0}, kMapSize);
            if ((out.x - a.x) * n.x + (out.y - a.y) * n.y < 0.0f)
                n = gfx::Vec3{-n.x, -n.y, 0.0f};
            const float k = std::fabs(n.x) + std::fabs(n.y);
            // The texels must be seen: several pixels across one.
            const gfx::Vec3 t0 = MapTexel({6.5f, fEdge, 0}, kMapSize), t1 = MapTexel({6.5f, fEdge + 0.1f, 0}, kMapSize);
            float x0, y0, x1, y1;
            PixelOf({6.5f, fEdge, 0}, x0, y0);
            PixelOf({6.5f, fEdge + 0.1f, 0}, x1, y1);
            const float fPixelsPerTexel = std::hypot(x1 - x0, y1 - y0) / std::hypot(t1.x - t0.x, t1.y - t0.y);
            EXPECT_GT(fPixelsPerTexel, 1.5f) << fEdge;
            for (int py = 0; py < kSize; ++py)
                for (int px = 0; px < kSize; ++px) {
                    // Pixel centres lie on whole coordinates.
                    const float nx = float(px) / kSize * 2.0f - 1.0f;
                    const float ny = 1.0f - float(py) / kSize * 2.0f;
                    const gfx::Vec3 p0 = unproject(nx, ny, 0.0f), p1 = unproject(nx, ny, 1.0f);
                    const gfx::Vec3 g = p0 + (p1 - p0) * (p0.z / (p0.z - p1.z));
                    if (g.x < 5.5f || g.x > 7.5f || std::fabs(g.y - fEdge) > 1.0f)
                        continue;
                    const gfx::Vec3 t = MapTexel(g, kMapSize);
                    const float d = (t.x - a.x) * n.x + (t.y - a.y) * n.y;
                    // Away from the shadow's ends (x = 5 and x = 8) by more
                    // than any tap reaches.
                    bool bNearEnd = false;
                    for (float fEnd : {5.0f, 8.0f}) {
                        const gfx::Vec3 e0 = MapTexel({fEnd, -1.5f, 0}, kMapSize);
                        const gfx::Vec3 e1 = MapTexel({fEnd, 1.5f, 0}, kMapSize);
                        const gfx::Vec3 m = gfx::Normalize(gfx::Vec3{e1.y - e0.y, e0.x - e1.x, 0.0f});
                        const float fReach = 1.5f * (std::fabs(m.x) + std::fabs(m.y)) + 0.1f;
                        bNearEnd = bNearEnd || std::fabs((t.x - e0.x) * m.x + (t.y - e0.y) * m.y) < fReach;
                    }
                    if (bNearEnd)
                        continue;
                    const int nGreen = int((m_Pixels[size_t(py) * kSize + size_t(px)] >> 8) & 0xFF);
                    const auto where = [&] {
                        return testing::Message() << "(" << g.x << ", " << g.y << ") texel " << t.x << " " << t.y
                                                  << " d " << d << " k " << k << ": green " << nGreen << ", lit "
                                                  << nLit << ", dark " << nDark;
                    };
                    const float fSure = (nBlur ? 2.5f * k : 0.5f * k) + 0.05f;
                    if (std::fabs(d) > fSure) {
                        EXPECT_NEAR(nGreen, d > 0.0f ? nLit : nDark, 2) << where();
                        continue;
                    }
                    const bool bBetween = nGreen > nDark + 2 && nGreen < nLit - 2;
                    nBetween += bBetween;
                    if (std::fabs(d) > 0.25f)
                        continue;
                    ++nNearEdge;
                    if (nBlur)
                        EXPECT_TRUE(nGreen >= nDark + nStep && nGreen <= nLit - nStep) << where();
                    else
                        EXPECT_FALSE(bBetween) << where();
                }
        }
        EXPECT_GT(nNearEdge, 10);
        if (nBlur)
            EXPECT_GT(nBetween, nNearEdge);
        else
            EXPECT_EQ(nBetween, 0);
        RecordProperty(nBlur ? "BetweenBlurred" : "BetweenUnblurred", nBetween);
    }
}

} // namespace
