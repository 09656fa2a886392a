#include "ZAD/objects/reGameRenderObj.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ZAD/config/reConfigVars.h"
#include "ZAD/device/reIndexBufferList.h"
#include "ZAD/device/reRenderState.h"
#include "ZAD/device/reVertexBufferList.h"
#include "ZAD/mesh/reStateRenderData.h"
#include "ZAD/mesh/reStaticMesh.h"
#include "ZAD/scene/reRenderView.h"
#include "ZAD/shaders/reMaterial.h"
#include "ZOK/objects/geObject.h"
#include "ZUB/core/crAlloc.h"
#include "tests/Platform/Gfx/gfxTestUtil.h"
#include "tests/ZAD/mesh/reGlGoldenUtil.h"
#include "tests/ZAD/mesh/reMeshTestUtil.h"
#include "tests/ZAD/device/reTestDevice.h"
#include "tests/ZAD/scene/reQueueTestUtil.h"

namespace {

// Each wind kind's vector from its own period and amplitudes: phase = t x
// period x 0.001, (X s, X c, Y c, -Y s) with s, c = sin, cos / 4096.
TEST(GameRenderObjMath, WindVectorsPerKind)
{
    const int32_t nTime = 1000;
    ZAD::g_TreeWindPeriod.m_nValue = 2;
    ZAD::g_WaterWindPeriod.m_nValue = 3;
    ZAD::UpdateWindPhases(nTime);
    const struct {
        int m_nKind;
        float m_fPhase, m_fX, m_fY;
    } cases[] = {{1, 0.0f, 0.150f, 0.150f}, {2, 2.0f, 0.030f, 0.030f}, {3, 3.0f, 0.150f, 0.150f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_nKind);
        const float s = std::sin(c.m_fPhase) / 4096.0f, co = std::cos(c.m_fPhase) / 4096.0f;
        const gfx::Vec4 v = ZAD::GetWindPhase(c.m_nKind);
        EXPECT_NEAR(v.x, c.m_fX * s, 1e-9);
        EXPECT_NEAR(v.y, c.m_fX * co, 1e-9);
        EXPECT_NEAR(v.z, c.m_fY * co, 1e-9);
        EXPECT_NEAR(v.w, -c.m_fY * s, 1e-9);
    }
    EXPECT_EQ(ZAD::GetWindPhase(0), gfx::Vec4()) << "no wind for a material without a kind";
    ZAD::g_TreeWindPeriod.m_nValue = 0;
    ZAD::g_WaterWindPeriod.m_nValue = 0;
    ZAD::UpdateWindPhases(0);
}

// The water bump frame of objects with water materials: type 0 spreads the
// frames over the duration, other types count them with the clock; both
// wrap into the frames loaded.
TEST(GameRenderObjMath, WaterBumpFrameOfTheMoment)
{
    const struct {
        int32_t m_nTime;
        int m_nType, m_nDuration, m_nFrames, m_nLoaded, m_nFrame;
    } cases[] = {
        {650, 0, 1300, 65, 65, 32},  {1300, 0, 1300, 65, 65, 0}, {-650, 0, 1300, 65, 65, 32},
        {650, 0, 1300, 65, 10, 2},   {650, 0, 0, 65, 65, 0},     {650, 0, 1300, 65, 0, -1},
        {4, 1, 1300, 65, 3, 1},      {-1, 1, 1300, 65, 3, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZAD::ComputeObjectWaterBumpFrame(c.m_nTime, c.m_nType, c.m_nDuration, c.m_nFrames, c.m_nLoaded),
                  c.m_nFrame)
            << c.m_nTime << " ms, type " << c.m_nType << ", " << c.m_nLoaded << " loaded";
}

TEST(GameRenderObjMath, EqualFogHeightsDivideByOne)
{
    float coef[2];
    ZAD::ComputeHeightFogCoefficients(10.0f, 2.0f, 6.0f, coef);
    EXPECT_FLOAT_EQ(coef[0], -0.125f / 4.0f); // f0 = 8, f1 = 4
    EXPECT_FLOAT_EQ(coef[1], 0.625f - 4.0f * 0.125f / -4.0f);
    ZAD::ComputeHeightFogCoefficients(10.0f, 3.0f, 3.0f, coef); // taken as 3 and 4
    EXPECT_TRUE(std::isfinite(coef[0]) && std::isfinite(coef[1]));
    EXPECT_FLOAT_EQ(coef[0], -0.125f);
}

TEST(GameRenderObjMath, SunAtOrBelowTheHorizonGivesAnEvenTerrainRatio)
{
    const gfx::Vec3 up{0, 0, 1};
    EXPECT_FLOAT_EQ(ZAD::ComputeTerrainLightRatio(up, gfx::Vec3{0, 0, 1}), 1.0f);
    EXPECT_FLOAT_EQ(ZAD::ComputeTerrainLightRatio(gfx::Vec3{1, 0, 1}, gfx::Vec3{0, 0, 1}), std::sqrt(0.5f));
    for (const gfx::Vec3& sun : {gfx::Vec3{1, 0, 0}, gfx::Vec3{1, 0, -1}, gfx::Vec3{0, 0, 0}})
        EXPECT_FLOAT_EQ(ZAD::ComputeTerrainLightRatio(gfx::Vec3{1, 0, 0}, sun), 1.0f);
    // A sun as high as 1e-4 (its unit vector's z) still counts as on the
    // horizon: the slope facing it stays even instead of 7000 times as bright;
    // just above, the ratio is the slope's light over the flat ground's.
    const struct {
        float m_fSunZ;
        float m_fRatio;
    } edge[] = {{1e-4f, 1.0f}, {2e-4f, std::sqrt(0.5f) / 2e-4f}};
    for (const auto& c : edge)
        EXPECT_NEAR(ZAD::ComputeTerrainLightRatio(gfx::Vec3{0, 1, 1}, gfx::Vec3{0, 1, c.m_fSunZ}), c.m_fRatio,
                    c.m_fRatio * 1e-3f)
            << c.m_fSunZ;
}

// Three rows starting at 0, 100 and 250: the first choice is the last row
// whose start is not above the distance, the start itself included.
TEST(GameRenderObjLod, TheInitialRowIsTheLastOneStartedAtTheDistance)
{
    ZAD::StateRenderData data;
    data.m_Lods.resize(3);
    data.m_Lods[1].m_nStartDistance = 100;
    data.m_Lods[2].m_nStartDistance = 250;
    const struct {
        float m_fDistance;
        int m_nLod;
    } cases[] = {{-1.0f, 0}, {0.0f, 0}, {99.9f, 0}, {100.0f, 1}, {249.0f, 1}, {250.0f, 2}, {1e6f, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(ZAD::GameRenderObj::ChooseInitialLod(data, c.m_fDistance), c.m_nLod) << c.m_fDistance;
    // Rows out of order: still the last one started, not the farthest.
    data.m_Lods[2].m_nStartDistance = 50;
    EXPECT_EQ(ZAD::GameRenderObj::ChooseInitialLod(data, 120.0f), 2);
}

// The per-frame check on the same rows with caps 0, 1 and 2: on past the
// next row's start plus the tolerance while the next cap is within the
// maximum (or at once when the current cap is below the minimum), back
// below the current row's start while the previous cap reaches the
// minimum; never from a row that does not exist.
TEST(GameRenderObjLod, ARowChangeIsDueOnlyPastTheNeighboursBounds)
{
    ZAD::StateRenderData data;
    data.m_Lods.resize(3);
    for (int i = 0; i < 3; ++i)
        data.m_Lods[size_t(i)].m_nCap = i;
    data.m_Lods[1].m_nStartDistance = 100;
    data.m_Lods[2].m_nStartDistance = 250;
    const struct {
        int m_nCapMin, m_nCapMax, m_nTolerance, m_nLod;
        float m_fDistance;
        bool m_bDue;
    } cases[] = {
        {0, 2, 0, 0, 100.0f, false}, {0, 2, 0, 0, 100.5f, true},  {0, 2, 10, 0, 110.0f, false},
        {0, 2, 10, 0, 110.5f, true}, {0, 0, 0, 0, 500.0f, false}, {0, 1, 0, 0, 500.0f, true},
        {1, 2, 0, 0, 50.0f, true},   {1, 0, 0, 0, 50.0f, false},  {0, 2, 0, 1, 100.0f, false},
        {0, 2, 0, 1, 99.5f, true},   {1, 2, 0, 1, 99.5f, false},  {0, 2, 0, 2, 250.0f, false},
        {0, 2, 0, 2, 249.5f, true},  {2, 2, 0, 2, 249.5f, false}, {0, 2, 0, 2, 1e6f, false},
        {0, 2, 0, -1, 1e6f, false},  {0, 2, 0, 3, 0.0f, false},
    };
    for (const auto& c : cases) {
        ZAD::g_ObjectLODCapMin.m_nValue = c.m_nCapMin;
        ZAD::g_ObjectLODCapMax.m_nValue = c.m_nCapMax;
        ZAD::g_LODToleranceObjects.m_nValue = c.m_nTolerance;
        EXPECT_EQ(ZAD::GameRenderObj::IsLodChangeDue(data, c.m_nLod, c.m_fDistance), c.m_bDue)
            << "caps " << c.m_nCapMin << ".." << c.m_nCapMax << " tolerance " << c.m_nTolerance << " row "
            << c.m_nLod << " at " << c.m_fDistance;
    }
    ZAD::g_ObjectLODCapMin.m_nValue = 0;
    ZAD::g_ObjectLODCapMax.m_nValue = 0;
    ZAD::g_LODToleranceObjects.m_nValue = 0;
}

TEST(GameRenderObjMath, MirrorFlipsTheSecondRowAndTurnsTheCullMode)
{
    ZAD::GameRenderObj g(nullptr, 0);
    g.SetPlacement(gfx::Vec3{1, 2, 3}, gfx::RotationZ(0.5f), 1.0f);
    const gfx::Vec3 row1 = g.m_Transform.m_Rows[1];
    EXPECT_EQ(g.CullModeFor(0), uint32_t(gfx::kCullCCW));
    g.SetMirrored(true);
    g.SetMirrored(true); // once per change
    EXPECT_EQ(g.m_Transform.m_Rows[1], row1 * -1.0f);
    EXPECT_EQ(g.CullModeFor(0), uint32_t(gfx::kCullCW));
    EXPECT_EQ(g.CullModeFor(ZAD::kMfTwoSided), uint32_t(gfx::kCullNone));
    EXPECT_FLOAT_EQ(g.m_World.m[1][1], -row1.y);
    g.SetMirrored(false);
    EXPECT_EQ(g.m_Transform.m_Rows[1], row1);
    EXPECT_EQ(g.CullModeFor(0), uint32_t(gfx::kCullCCW));
}

// Game render objects come from the "GameRenderObj" pool while it exists:
// a full pool makes no more (logged once); a record given back is taken
// again; the pool destroyed with a record still out goes with that record.
TEST(GameRenderObjPool, RecordsComeFromThePoolOfTheConfiguredSize)
{
    ZAD::CreateGameRenderObjPool(2);
    ZUB::FixedSizeAllocator* pPool = ZAD::GetGameRenderObjPool();
    ASSERT_NE(pPool, nullptr);
    EXPECT_STREQ(pPool->GetName(), "GameRenderObj");
    EXPECT_EQ(pPool->GetItemCount(), 2);
    ZAD::GameRenderObj* a = ZAD::CreateGameRenderObj(nullptr, 0);
    ZAD::GameRenderObj* b = ZAD::CreateGameRenderObj(nullptr, 0);
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(pPool->IsValidBlock(a) && pPool->IsValidBlock(b));
    ZAD::GameRenderObj* c = nullptr;
    const std::string log = zadtest::LogOf([&] {
        c = ZAD::CreateGameRenderObj(nullptr, 0);
        EXPECT_EQ(ZAD::CreateGameRenderObj(nullptr, 0), nullptr);
    });
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(log.find("Out of game render objects: all 2 records of [Engine] MaxGameRenderObjCount are in use"),
              log.rfind("Out of game render objects"))
        << log;
    EXPECT_NE(log.find("Out of game render objects"), std::string::npos) << log;
    delete b;
    ZAD::GameRenderObj* d = ZAD::CreateGameRenderObj(nullptr, 0);
    EXPECT_TRUE(pPool->IsValidBlock(d));
    delete d;
    ZAD::DestroyGameRenderObjPool();
    EXPECT_EQ(ZAD::GetGameRenderObjPool(), nullptr);
    delete a; // the last record: the pool goes with it
    // Without a pool the records come from the general allocator.
    ZAD::GameRenderObj* e = ZAD::CreateGameRenderObj(nullptr, 0);
    EXPECT_NE(e, nullptr);
    delete e;
}

class GameRenderObjGl : public queuetest::QueueFixture {
protected:
    static constexpr int kSize = 128;

    bool StartScene()
    {
        if (!Start(gfx::BackendKind::Gl, kSize, kSize))
            return false;
        for (const auto& [from, to] : {std::pair<std::string, std::string>{std::string(VELLORA_DATA_DIR) +
                                                                               "/../Src/GameData/shaders/ZAD/MeshShader.fx",
                                                                           "shaders/ZAD/MeshShader.fx"},
                                       {std::string(VELLORA_TEST_DATA_DIR) + "/mesh/cube.smsh", "cube.smsh"}}) {
            std::ifstream in(from, std::ios::binary);
            std::stringstream ss;
            ss << in.rdbuf();
            m_Tmp.Write(to, ss.str());
        }
        m_pMeshShader = new ZAD::Shader();
        EXPECT_TRUE(m_pMeshShader->CompileFromSource("shaders/ZAD/MeshShader.fx", 2, ZAD::ShaderDefines()));
        m_pVertices = std::make_unique<ZAD::VertexBufferChunkedList>(1u << 16);
        m_pIndices = std::make_unique<ZAD::IndexBufferChunkedList>(1u << 14);
        ZAD::StaticMeshFactory::Init(&Gfx(), m_pVertices.get(), m_pIndices.get());
        ZAD::SetCurrentRenderState(&m_State);
        m_State.SetMatrix(ZAD::kMatView, gfx::LookAtLH(gfx::Vec3{1.6f, -2.4f, 1.8f}, gfx::Vec3{0, 0, 0}, gfx::Vec3{0, 0, 1}));
        m_State.SetMatrix(ZAD::kMatProjection, gfx::PerspectiveFovLH(0.8f, 1.0f, 0.1f, 50.0f));
        m_State.SetVector(ZAD::kVecSunDirWorld, gfx::Vec4{-0.3f, 0.5f, -0.8f, 0.0f});
        m_State.SetVector(ZAD::kVecSunColor, gfx::Vec4{0.7f, 0.7f, 0.6f, 1.0f});
        m_State.SetVector(ZAD::kVecSkyColor, gfx::Vec4{0.15f, 0.15f, 0.2f, 1.0f});
        return true;
    }
    void TearDown() override
    {
        ZAD::SetCurrentRenderState(nullptr);
        m_pMeshShader = nullptr;
        ZAD::StaticMeshFactory::Done();
        m_pVertices.reset();
        m_pIndices.reset();
        queuetest::QueueFixture::TearDown();
    }
    // The cube through a game render object, lit by the sun and one red
    // point light in front of the face towards -y.
    std::vector<uint32_t> DrawCube(bool bMirrored)
    {
        ZUB::RCPtr<ZAD::IMesh> pMesh = ZAD::StaticMeshFactory::GetMesh("cube.smsh");
        EXPECT_TRUE(pMesh);
        if (!pMesh)
            return {};
        ZAD::GameRenderObj g(nullptr, 0);
        g.SetMesh(pMesh);
        g.SetMirrored(bMirrored);
        g.SetPlacement(gfx::Vec3{0, 0, 0}, gfx::RotationZ(0.3f), 1.0f);
        g.SetClassColor(0xE0C080u);
        const gfx::Vec4 pos{0.2f, -1.2f, 0.1f, 1.5f * 2.0f}, colour{0.9f, 0.1f, 0.1f, -2.0f};
        g.SetLights(&pos, &colour, 1);
        return queuetest::DrawOnce(g, *g.GetInner(), *g.GetInner()->GetRenderOp(0), m_pMeshShader.Get());
    }
    void ExpectGolden(const std::vector<uint32_t>& px, const char* szName) { meshtest::ExpectGolden(px, kSize, szName); }

    ZAD::RenderState m_State;
    ZUB::RCPtr<ZAD::Shader> m_pMeshShader;
    std::unique_ptr<ZAD::VertexBufferChunkedList> m_pVertices;
    std::unique_ptr<ZAD::IndexBufferChunkedList> m_pIndices;
};

#define MESH_START_GL()                                                                                \
    if (!StartScene()) {                                                                               \
        if (gfxtest::GlRequired())                                                                     \
            FAIL() << "OpenGL is required (ZAD_REQUIRE_GL=1) but the device cannot be made";           \
        GTEST_SKIP() << "no OpenGL through EGL here";                                                  \
    }

// The game object's flags reach its render object and the inner object
// with each update, and the views take them: an object opted out of casting
// shadows answers that it stays off the shadow queue, and its stipple flag
// gives the stippled shader flags the view sets.
TEST_F(GameRenderObjGl, TheGameObjectsFlagsReachTheViews)
{
    MESH_START_GL();
    ZUB::RCPtr<ZAD::IMesh> pMesh = ZAD::StaticMeshFactory::GetMesh("cube.smsh");
    ASSERT_TRUE(pMesh);
    ZAD::RenderView view;
    ASSERT_TRUE(view.CreateQueues());
    view.m_nPassFlags = ZAD::kPassDrawObjects | ZAD::kPassShadowCasters;
    view.m_pMainQueue->SetPassIndex(0);
    const struct {
        uint32_t nFlags;
        bool bOptedOut;
    } aCases[] = {{0, false}, {ZOK::gofNoShadowCast | ZOK::gofStippleDraw, true}};
    uint32_t nStamp = 5;
    for (const auto& k : aCases) {
        ZOK::GameObject o;
        o.SetFlags(k.nFlags);
        ZAD::GameRenderObj g(&o, 0);
        g.SetMesh(pMesh);
        g.SetPlacement(gfx::Vec3{0, 0, 0}, gfx::Mat4::Identity(), 1.0f);
        g.SetTime(0);
        EXPECT_EQ(g.m_nGameFlags, o.GetFlags()) << k.nFlags;
        ASSERT_NE(g.GetInner(), nullptr);
        EXPECT_EQ(g.GetInner()->m_nGameFlags, o.GetFlags()) << k.nFlags;
        ZAD::ViewCollection c;
        c.m_pView = &view;
        c.m_nStamp = ++nStamp;
        EXPECT_TRUE(ZAD::AddRenderObjectToView(c, &g, g.m_nGameFlags, ZAD::kPassNoCulling)) << k.nFlags;
        EXPECT_EQ(g.GetOptionalFlag(), k.bOptedOut) << k.nFlags;
        EXPECT_EQ((g.ZAD::IRenderObj::m_nShaderFlags & 0x80u) != 0, k.bOptedOut) << k.nFlags;
        view.Clear();
    }
}

TEST_F(GameRenderObjGl, LitCubeMatchesItsPicture)
{
    MESH_START_GL();
    const std::vector<uint32_t> px = DrawCube(false);
    ASSERT_EQ(px.size(), size_t(kSize * kSize));
    EXPECT_EQ(px[0] & 0xFFFFFFu, 0u);
    EXPECT_NE(px[size_t(kSize / 2) * kSize + kSize / 2] & 0xFFFFFFu, 0u);
    ExpectGolden(px, "mesh_lit_cube.tga");
}

// Mirroring the cube about its centre gives the same solid: drawn with the
// turned cull mode it looks the same; with the plain one its inside would
// show.
TEST_F(GameRenderObjGl, MirroredCubeCullsTheOtherFaces)
{
    MESH_START_GL();
    const std::vector<uint32_t> px = DrawCube(true);
    ASSERT_EQ(px.size(), size_t(kSize * kSize));
    ExpectGolden(px, "mesh_lit_cube.tga");
}

} // namespace
