// Grass: the density hash, the quantisation cube (the 10 m minimum and the
// reach of large meshes), the clamped light factor, building, refreshing,
// hiding and recycling cells on the recording device, and a tuft on flat
// ground drawn by the engine on OpenGL against computed colours.
#include "ZAD/terrain/trGrass.h"

#include <gtest/gtest.h>

#include <cmath>

#include "ZAD/config/reConfigVars.h"
#include "ZAD/device/reRenderState.h"
#include "ZAD/frame/reEngine.h"
#include "ZAD/scene/reDeferredLists.h"
#include "ZAD/scene/reFrameHooks.h"
#include "ZAD/scene/reFramePasses.h"
#include "ZAD/scene/reLights.h"
#include "ZAD/scene/reRenderQueue.h"
#include "ZAD/scene/reRenderView.h"
#include "ZAD/shaders/reMaterial.h"
#include "ZAD/textures/reTexture_ll.h"
#include "ZAD/textures/txDynamicTextures.h"
#include "tests/Platform/Gfx/gfxTestUtil.h"
#include "tests/ZAD/device/reTestDevice.h"
#include "tests/ZAD/frame/reFrameGlFixture.h"
#include "tests/ZAD/frame/reFrameGlTestUtil.h"
#include "tests/ZAD/scene/reQueueTestUtil.h"
#include "tests/ZAD/terrain/trTerrainTestUtil.h"
#include "tests/ZAD/textures/reTextureTestUtil.h"
#include "tests/ZUB/fs/fsTestUtil.h"

namespace {

using ZAD::GrassRenderer;

// A word at (x, y) of 256 steps across the cell, class c, scale code s
// (percent (s + 1) x 200 / 32), upright, angle code 0.
uint32_t Word(uint32_t x, uint32_t y, uint32_t c = 0, uint32_t s = 15)
{
    return (x << 24) | (y << 16) | (c << 11) | (s << 6) | (1u << 5);
}

// A cross of two upright quads, w wide and h high, facing -y and -x.
ZAD::GrassMeshData Tuft(float w, float h)
{
    ZAD::GrassMeshData m;
    const float half = w * 0.5f;
    const float corners[8][3] = {{-half, 0, 0}, {half, 0, 0}, {half, 0, h}, {-half, 0, h},
                                 {0, -half, 0}, {0, half, 0}, {0, half, h}, {0, -half, h}};
    const float normals[2][3] = {{0, -1, 0}, {-1, 0, 0}};
    const float uvs[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    for (int i = 0; i < 8; ++i) {
        float v[15] = {};
        std::copy(corners[i], corners[i] + 3, v);
        std::copy(normals[i / 4], normals[i / 4] + 3, v + 3);
        v[13] = uvs[i % 4][0];
        v[14] = uvs[i % 4][1];
        m.m_Vertices.insert(m.m_Vertices.end(), v, v + 15);
    }
    m.m_Indices = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    m.m_nVertexCount = 8;
    m.m_nIndexCount = 12;
    m.m_fRadius = std::sqrt(half * half + h * h);
    return m;
}

// ---- Density, cube, light ---------------------------------------------------------------------

TEST(GrassDensity, TheHashOfKnownWords)
{
    const struct {
        uint32_t w, h;
    } cases[] = {{0u, 0u}, {0xFFFu, 3601u}, {0x1000u, 514u}};
    for (const auto& c : cases)
        EXPECT_EQ(ZAD::GrassDensityHash(c.w), c.h) << std::hex << c.w;
}

TEST(GrassDensity, FullDensityKeepsAllButHash4095AndZeroKeepsNone)
{
    int nTop = 0, nKept = 0, nHalf = 0;
    for (uint32_t w = 0; w < (1u << 20); w += 7) {
        const uint32_t h = ZAD::GrassDensityHash(w);
        ASSERT_LE(h, 4095u);
        nTop += h == 4095;
        EXPECT_EQ(ZAD::GrassKeepsInstance(w, 100), h != 4095) << std::hex << w;
        EXPECT_FALSE(ZAD::GrassKeepsInstance(w, 0));
        EXPECT_EQ(ZAD::GrassKeepsInstance(w, 50), h < 2047u);
        nKept += ZAD::GrassKeepsInstance(w, 100);
        nHalf += ZAD::GrassKeepsInstance(w, 50);
    }
    EXPECT_GT(nTop, 0);
    EXPECT_NEAR(double(nHalf) / nKept, 0.5, 0.05);
}

TEST(GrassCube, InstancesSpanningLessThanTenMetresGetATenMetreCube)
{
    const int32_t lo[3] = {100, 300, 1000}, hi[3] = {300, 500, 1040};
    const ZAD::GrassQuantisation q = ZAD::ComputeGrassQuantisation(lo, hi, 0);
    EXPECT_EQ(q.m_nExtent, 1000);
    EXPECT_FLOAT_EQ(q.m_fScale, 11.99f);
    EXPECT_FLOAT_EQ(q.m_Centre[0], 6.0f);
    EXPECT_FLOAT_EQ(q.m_Centre[1], 8.0f);
    EXPECT_FLOAT_EQ(q.m_Centre[2], 15.0f);
    // A wide cell is quantised over its widest side.
    const int32_t wide[3] = {0, 0, 0}, far[3] = {3000, 200, 0};
    EXPECT_EQ(ZAD::ComputeGrassQuantisation(wide, far, 0).m_nExtent, 3000);
}

TEST(GrassCube, TheCubeTakesInTheReachOfTheMeshes)
{
    const int32_t lo[3] = {0, 0, 0}, hi[3] = {200, 200, 0};
    const ZAD::GrassQuantisation q = ZAD::ComputeGrassQuantisation(lo, hi, 3000);
    EXPECT_EQ(q.m_nExtent, 6200);
    EXPECT_FLOAT_EQ(q.m_Centre[0], 1.0f);
    EXPECT_FLOAT_EQ(q.m_Centre[2], 1.0f); // the cube starts 30 m below the ground
}

TEST(GrassLight, TheFactorIsClampedForALowSunAndZeroBelowTheHorizon)
{
    const gfx::Vec3 up{0, 0, 1}, slope{0.6f, 0.0f, 0.8f};
    const struct {
        gfx::Vec3 n, l;
        int nWant;
    } cases[] = {
        {up, {0, 0, 1}, 300},
        {slope, {0, 0, 1}, 240},
        {up, {0.6f, 0.0f, 0.8f}, 300},
        {slope, {0.6f, 0.0f, 0.8f}, 375},
        {slope, {0.9999f, 0.0f, 0.005f}, 32767}, // 300 x 0.604 / 0.005 = 36,240
        {slope, {-0.6f, 0.0f, 0.8f}, 105},
        {slope, {-1.0f, 0.0f, 0.0f}, 0},
        {slope, {0.6f, 0.0f, -0.8f}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZAD::GrassLightFactor(c.n, c.l), c.nWant) << c.l.x << " " << c.l.z;
}

TEST(GrassConstants, WindPhaseAndFadeCoefficients)
{
    ZAD::g_GrassWindCoefX.m_nValue = 150;
    ZAD::g_GrassWindCoefY.m_nValue = 300;
    const float q = 1.0f / 4096.0f;
    const gfx::Vec4 w0 = ZAD::GrassRenderObj::WindPhase(0.0);
    EXPECT_FLOAT_EQ(w0.x, 0.0f);
    EXPECT_FLOAT_EQ(w0.y, 0.15f * q);
    EXPECT_FLOAT_EQ(w0.z, 0.3f * q);
    EXPECT_FLOAT_EQ(w0.w, 0.0f);
    // A quarter turn of the clock (its milliseconds are thousandths of a radian).
    const gfx::Vec4 w1 = ZAD::GrassRenderObj::WindPhase(1000.0 * 3.14159265358979 / 2.0);
    EXPECT_FLOAT_EQ(w1.x, 0.15f * q);
    EXPECT_NEAR(w1.y, 0.0f, 1e-9f);
    EXPECT_NEAR(w1.z, 0.0f, 1e-9f);
    EXPECT_FLOAT_EQ(w1.w, -0.3f * q);
    ZAD::g_GrassWindCoefX.m_nValue = 150;
    ZAD::g_GrassWindCoefY.m_nValue = 150;
    // Whole nearer than 60 m, gone beyond 90 m; the deviation over the
    // world scale.
    const gfx::Vec4 c = ZAD::GrassRenderObj::GrassCoef(60, 90, 3, 0.5f);
    EXPECT_NEAR(c.x + c.y * 3600.0f, 0.0f, 1e-6f);
    EXPECT_NEAR(c.x + c.y * 8100.0f, 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(c.z, 6.0f);
    // An empty range (the built-in defaults) fades nothing and stays finite.
    const gfx::Vec4 none = ZAD::GrassRenderObj::GrassCoef(0, 0, 0, 0.5f);
    EXPECT_EQ(none.x, 0.0f);
    EXPECT_EQ(none.y, 0.0f);
}

// ---- Cells on the recording device --------------------------------------------------------------

class GrassCells : public testing::Test {
protected:
    void SetUp() override
    {
        m_pDevice = zadtest::MakeDevice(gfx::BackendKind::Null, 64, 64);
        ASSERT_TRUE(m_pDevice);
        terraintest::MakeFlat(m_Terrain, 65, 65, 1000);
        ZAD::g_MaxGrassSlots.m_nValue = 2;
        ZAD::g_GrassVertexBufferSize.m_nValue = 24;  // 1024 vertices
        ZAD::g_GrassIndexBufferSize.m_nValue = 4;    // 2048 indices
        ZAD::g_GrassDensity.m_nValue = 100;
    }
    void TearDown() override
    {
        m_pGrass.reset();
        ZAD::ClearDeferred();
        ZAD::g_MaxGrassSlots.m_nValue = 0;
        ZAD::g_GrassVertexBufferSize.m_nValue = 0;
        ZAD::g_GrassIndexBufferSize.m_nValue = 0;
        m_pDevice.reset();
        ZAD::SetGfxSettings(ZAD::GfxSettings());
    }
    void Start(const ZAD::GrassMeshData& mesh, ZAD::Material* pMaterial = nullptr)
    {
        m_pGrass = std::make_unique<GrassRenderer>(m_Terrain, nullptr, false);
        m_pGrass->SetFrameClock([this] { return m_nFrame; });
        ZUB::RCPtr<ZAD::Material> pPlain(new ZAD::Material());
        m_pGrass->SetClass(0, mesh, pMaterial ? pMaterial : pPlain.Get());
    }
    // Metres of a stored vertex in the cell's space.
    gfx::Vec3 Decode(const ZAD::GrassVertex& v) const
    {
        const ZAD::GrassQuantisation& q = m_pGrass->GetLastQuantisation();
        return {float(v.x) / 300.0f / q.m_fScale + q.m_Centre[0], float(v.y) / 300.0f / q.m_fScale + q.m_Centre[1],
                float(v.z) / 300.0f / q.m_fScale + q.m_Centre[2]};
    }

    std::unique_ptr<ZAD::RenderDevice> m_pDevice;
    ZOK::Terrain m_Terrain;
    std::unique_ptr<GrassRenderer> m_pGrass;
    int32_t m_nFrame = 1;
};

TEST_F(GrassCells, ATallMeshOnASmallCellKeepsItsHeight)
{
    // One 30 m blade: a 10 m cube alone would put its tip at 300 x 11.99 x
    // 25 = 89,925, far past the 16-bit range.
    Start(Tuft(1.0f, 30.0f));
    ASSERT_TRUE(m_Terrain.SetChunkGrass(0, 0, {Word(128, 128)}));
    m_pGrass->BuildCell(0, 0, 10.0f);
    const ZAD::GrassVertex& tip = m_pGrass->GetStagingVertices()[2];
    const gfx::Vec3 p = Decode(tip);
    EXPECT_NEAR(p.x, 16.5f, 0.01f);
    EXPECT_NEAR(p.y, 16.0f, 0.01f);
    EXPECT_NEAR(p.z, 40.0f, 0.02f); // ground 10 m plus 30
    EXPECT_NEAR(Decode(m_pGrass->GetStagingVertices()[0]).z, 10.0f, 0.02f);
}

TEST_F(GrassCells, ABuiltCellFilesOneObjectPerBatchWithTheVerticesOfEveryInstance)
{
    Start(Tuft(0.5f, 1.0f));
    ASSERT_TRUE(m_Terrain.SetChunkGrass(0, 0, {Word(10, 10), Word(20, 40), Word(30, 30)}));
    m_pGrass->BuildCell(0, 0, 10.0f);
    const auto& slots = m_pGrass->GetSlots();
    ASSERT_FALSE(slots[0]->m_bFree);
    EXPECT_TRUE(slots[1]->m_bFree);
    EXPECT_EQ(slots[0]->m_nVertexCount, 24);
    EXPECT_EQ(slots[0]->m_nIndexCount, 36);
    ASSERT_EQ(slots[0]->m_Objects.size(), 1u);
    ZAD::GrassRenderObj* o = slots[0]->m_Objects[0];
    EXPECT_EQ(o->GetTypeId(), 0x3F8A);
    uint32_t nVertices = 0, nStart = 0, nCount = 0;
    ZAD::IndexBuffer* pIndices = nullptr;
    gfx::Primitive kind;
    o->GetDrawParams(nVertices, pIndices, nStart, nCount, kind);
    EXPECT_EQ(nVertices, 24u);
    EXPECT_EQ(nStart, 0u);
    EXPECT_EQ(nCount, 36u);
    // The third instance's indices follow its vertices.
    EXPECT_EQ(m_pGrass->GetUploadCount(), 1);
    // The world box holds the three tufts (units), ground at 1000.
    const int32_t* box = o->GetWorldBox();
    EXPECT_LE(box[0], 125 - 25);
    EXPECT_GE(box[3], 375 + 25);
    EXPECT_LE(box[2], 1000);
    EXPECT_GE(box[5], 1100);
}

// A grass material without blending, or any with zad.SinglePassGrass, is
// drawn with the single-pass key flag; a two-sided one with both faces.
TEST_F(GrassCells, TheMaterialChoosesTheSinglePassKeyAndTheFacesDrawn)
{
    struct Case {
        int m_nBlendMode, m_nSinglePass, m_nTwoSided;
        bool m_bSinglePass;
        uint32_t m_nCull;
    };
    const Case cases[] = {
        {0, 0, 0, true, gfx::kCullCCW},
        {1, 0, 1, false, gfx::kCullNone},
        {1, 1, 0, true, gfx::kCullCCW},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_nBlendMode * 100 + c.m_nSinglePass * 10 + c.m_nTwoSided);
        ZAD::MaterialPersist persist;
        persist.m_nBlendMode = c.m_nBlendMode;
        persist.m_nTwoSided = c.m_nTwoSided;
        ZUB::RCPtr<ZAD::Material> pMaterial(new ZAD::Material());
        pMaterial->LoadFromPersist(persist, "grass.mtl.xml");
        ZAD::g_SinglePassGrass.m_nValue = c.m_nSinglePass;
        Start(Tuft(0.5f, 1.0f), pMaterial.Get());
        ASSERT_TRUE(m_Terrain.SetChunkGrass(0, 0, {Word(10, 10)}));
        m_pGrass->BuildCell(0, 0, 10.0f);
        ZAD::g_SinglePassGrass.m_nValue = 0;
        ASSERT_EQ(m_pGrass->GetSlots()[0]->m_Objects.size(), 1u);
        ZAD::GrassRenderObj* o = m_pGrass->GetSlots()[0]->m_Objects[0];
        EXPECT_EQ((o->GetOwnMaterial()->GetDefines().m_nA & ZAD::GrassRenderObj::kSinglePassKey) != 0,
                  c.m_bSinglePass);
        o->OnPreDraw(nullptr, o->GetOwnMaterial());
        EXPECT_EQ(ZAD::RenderDevice::GetGfxDevice()->GetState(gfx::RS::CullMode), c.m_nCull);
    }
}

TEST_F(GrassCells, ARebuiltHeldCellOnlyRefreshes)
{
    Start(Tuft(0.5f, 1.0f));
    ASSERT_TRUE(m_Terrain.SetChunkGrass(0, 0, {Word(10, 10), Word(20, 40)}));
    m_pGrass->BuildCell(0, 0, 10.0f);
    const auto& slots = m_pGrass->GetSlots();
    ASSERT_EQ(slots[0]->m_Objects.size(), 1u);
    ZAD::GrassRenderObj* o = slots[0]->m_Objects[0];
    m_pGrass->HideCells(0, 0, 1);
    EXPECT_TRUE(slots[0]->m_bHidden);
    EXPECT_FALSE(o->IsVisible());
    // New words wait for the dirty-cell queue: the held cell is not rebuilt.
    ASSERT_TRUE(m_Terrain.SetChunkGrass(0, 0, {Word(10, 10), Word(20, 40), Word(50, 50)}));
    m_nFrame = 5;
    m_pGrass->BuildCell(0, 0, 20.0f);
    EXPECT_FALSE(slots[0]->m_bHidden);
    EXPECT_TRUE(o->IsVisible());
    EXPECT_EQ(slots[0]->m_nLastUsed, 5);
    ASSERT_EQ(slots[0]->m_Objects.size(), 1u);
    EXPECT_EQ(slots[0]->m_Objects[0], o);
    EXPECT_EQ(slots[0]->m_nVertexCount, 16);
    EXPECT_EQ(m_pGrass->GetUploadCount(), 1);
    EXPECT_FLOAT_EQ(o->GetViewerDistance(), 20.0f);
    // Once released from the queue, the cell is built with its new words.
    m_pGrass->UpdateDirtyCells();
    EXPECT_TRUE(slots[0]->m_bFree);
    m_pGrass->BuildCell(0, 0, 20.0f);
    EXPECT_EQ(slots[0]->m_nVertexCount, 24);
    EXPECT_EQ(m_pGrass->GetUploadCount(), 2);
}

TEST_F(GrassCells, SlotsAreRecycledOldestFirstButNotWithinAFrame)
{
    ZAD::g_MaxGrassSlots.m_nValue = 1;
    Start(Tuft(0.5f, 1.0f));
    for (int x = 0; x < 3; ++x)
        ASSERT_TRUE(m_Terrain.SetChunkGrass(x, 0, {Word(10, 10)}));
    m_pGrass->BuildCell(0, 0, 10.0f);
    const auto& slots = m_pGrass->GetSlots();
    m_pGrass->BuildCell(1, 0, 10.0f);
    EXPECT_EQ(slots[0]->m_nCellX, 0); // in use this frame
    m_nFrame = 2;
    m_pGrass->BuildCell(1, 0, 10.0f);
    EXPECT_EQ(slots[0]->m_nCellX, 1);
    EXPECT_EQ(slots[0]->m_Objects.size(), 1u);
}

TEST_F(GrassCells, AGrassObjectTakesTheLightsReachingItsBoxOnceItsBoundsAreKnown)
{
    Start(Tuft(0.5f, 1.0f));
    ASSERT_TRUE(m_Terrain.SetChunkGrass(0, 0, {Word(100, 100), Word(120, 120)}));
    const int nNear = ZAD::Lights::Allocate(this), nFar = ZAD::Lights::Allocate(&m_nFrame);
    ZAD::LightSource near;
    near.m_nColor1 = 0xFF8000;
    near.m_nInnerRadius = 200;
    near.m_nOuterRadius = 600;
    near.m_nIntensity = 100u << 16;
    near.m_Pos[0] = 1400, near.m_Pos[1] = 1400, near.m_Pos[2] = 1200;
    ZAD::LightSource far = near;
    far.m_Pos[0] = 6000;
    ZAD::Lights::UpdateFromSource(nNear, near);
    ZAD::Lights::UpdateFromSource(nFar, far);
    m_pGrass->BuildCell(0, 0, 10.0f);
    ZAD::GrassRenderObj* o = m_pGrass->GetSlots()[0]->m_Objects[0];
    // Built: collected again, for its box, at the next refresh.
    m_pGrass->BuildCell(0, 0, 10.0f);
    EXPECT_EQ(o->GetLightCount(), 1);
    ZAD::Lights::Release(nNear);
    ZAD::Lights::Release(nFar);
    // A light found: the next frame looks again and finds none.
    m_nFrame = 2;
    m_pGrass->BuildCell(0, 0, 10.0f);
    EXPECT_EQ(o->GetLightCount(), 0);
}

TEST_F(GrassCells, ASlotHoldsNoMoreVerticesThanSixteenBitIndicesReach)
{
    ZAD::g_GrassVertexBufferSize.m_nValue = 2048; // 87,381 vertices of 24 bytes
    Start(Tuft(0.5f, 1.0f));
    EXPECT_EQ(m_pGrass->GetSlots()[0]->m_nVertexCapacity, 65536);
    EXPECT_EQ(m_pGrass->GetStagingVertices().size(), 65536u);
}

TEST_F(GrassCells, DensityZeroBuildsNothingAndAFullSlotMovesOn)
{
    Start(Tuft(0.5f, 1.0f));
    std::vector<uint32_t> words;
    for (uint32_t i = 0; i < 200; ++i)
        if (ZAD::GrassKeepsInstance(Word(i, i), 100))
            words.push_back(Word(i, i));
    ASSERT_GT(words.size(), 130u);
    ASSERT_TRUE(m_Terrain.SetChunkGrass(0, 0, words));
    ZAD::g_GrassDensity.m_nValue = 0;
    m_pGrass->BuildCell(0, 0, 10.0f);
    EXPECT_TRUE(m_pGrass->GetSlots()[0]->m_bFree);
    ZAD::g_GrassDensity.m_nValue = 100;
    // 1023 vertices a slot: 127 tufts of 8 fill the first, the rest go on.
    m_pGrass->BuildCell(0, 0, 10.0f);
    const auto& slots = m_pGrass->GetSlots();
    EXPECT_EQ(slots[0]->m_nVertexCount, 127 * 8);
    EXPECT_EQ(slots[1]->m_nVertexCount, int32_t(words.size() - 127) * 8);
    EXPECT_EQ(m_pGrass->GetUploadCount(), 2);
    EXPECT_EQ(slots[0]->m_nVertexCapacity, 1024);
    EXPECT_EQ(slots[0]->m_nIndexCapacity, 2048);
    // Both slots have the bounds of the last.
    EXPECT_FLOAT_EQ(slots[0]->m_fRadius, slots[1]->m_fRadius);
}

// ---- Texture streaming --------------------------------------------------------------------------

// A grass renderer over the texture manager with the real streaming
// manager: a held cell seen again on the device thread raises its
// material's streamed texture to radius / max(d, 1) x the screen-size
// factor x 2, when that is above the streaming's boosted minimum.
class GrassStreaming : public zadtest::TextureTest {
protected:
    void SetUp() override
    {
        ZAD::InstallDynamicTextureManager();
        Start(gfx::Caps(), true);
        terraintest::MakeFlat(m_Terrain, 65, 65, 1000);
        ZAD::g_MaxGrassSlots.m_nValue = 1;
        ZAD::g_GrassVertexBufferSize.m_nValue = 24;
        ZAD::g_GrassIndexBufferSize.m_nValue = 4;
        ZAD::g_GrassDensity.m_nValue = 100;
        m_fSavedFactor = ZAD::RenderQueue::GetScreenSizeFactor();
    }
    void TearDown() override
    {
        ZAD::RenderQueue::SetScreenSizeFactor(m_fSavedFactor);
        ZAD::g_MaxGrassSlots.m_nValue = 0;
        ZAD::g_GrassVertexBufferSize.m_nValue = 0;
        ZAD::g_GrassIndexBufferSize.m_nValue = 0;
        ZAD::ClearDeferred();
        TextureTest::TearDown();
    }

    ZOK::Terrain m_Terrain;
    float m_fSavedFactor = 0.0f;
};

TEST_F(GrassStreaming, ASeenCellRaisesItsMaterialsTexturePriority)
{
    const float fBoosted = float(ZAD::GetDynamicTextureManager()->GetBoostedMinSize());
    ASSERT_GT(fBoosted, 0.0f);
    struct Case {
        float m_fFactor, m_fDistance;
        bool m_bRaised;
    };
    // The cell's sphere is about 12 units in its quantised space.
    const Case cases[] = {
        {640.0f, 20.0f, true},   // well above the minimum
        {640.0f, 0.25f, true},   // nearer than a metre counts as one
        {1.0f, 20.0f, false},    // below the minimum: left alone
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        const std::string name = "Textures/blade" + std::to_string(n++) + ".dds";
        WriteDds(name, 64, 64);
        ZAD::TextureManager::ScanFolders();
        const int32_t h = ZAD::TextureManager::LoadTexture(ZAD::kLoadStreamed, name.c_str());
        ASSERT_GE(h, 0);
        ZUB::RCPtr<ZAD::Material> pMaterial(new ZAD::Material());
        pMaterial->SetDiffuseTexture(h);
        pMaterial->SetPriorityScale(-1.5f);
        GrassRenderer grass(m_Terrain, nullptr, false);
        grass.SetClass(0, Tuft(0.5f, 1.0f), pMaterial.Get());
        ASSERT_TRUE(m_Terrain.SetChunkGrass(0, 0, {Word(100, 100), Word(140, 120)}));
        ZAD::RenderQueue::SetScreenSizeFactor(c.m_fFactor);
        grass.BuildCell(0, 0, c.m_fDistance);
        ASSERT_EQ(grass.GetSlots()[0]->m_Objects.size(), 1u);
        ZAD::GrassRenderObj* o = grass.GetSlots()[0]->m_Objects[0];
        const float fRadius = o->GetBoundingSphere()[3];
        ASSERT_GT(fRadius, 1.0f);
        const float fBefore = ZAD::GetDynamicTextureManager()->Priority(h);
        // Seen again: the held cell only refreshes, now with its bounds.
        grass.BuildCell(0, 0, c.m_fDistance);
        const float p = fRadius / std::max(c.m_fDistance, 1.0f) * c.m_fFactor * 2.0f;
        EXPECT_EQ(p > fBoosted, c.m_bRaised) << p;
        const float fAfter = ZAD::GetDynamicTextureManager()->Priority(h);
        if (c.m_bRaised)
            EXPECT_FLOAT_EQ(fAfter, 1.5f * p); // the material's priority scale, taken unsigned
        else
            EXPECT_EQ(fAfter, fBefore);
    }
}

// ---- Pixels -------------------------------------------------------------------------------------


// Puts the visible grass objects into the main queue of every plain view.
class GrassQueuePass : public ZAD::IFramePass {
public:
    void OnFramePass(int, ZAD::RenderView& view) override
    {
        if (!view.IsPlainPass() || !m_pGrass)
            return;
        for (const auto& s : m_pGrass->GetSlots())
            for (ZAD::GrassRenderObj* o : s->m_Objects)
                o->AddToQueue(view.m_pMainQueue.get());
    }
    GrassRenderer* m_pGrass = nullptr;
};

class GrassGl : public zadtest::FrameGlTest {
protected:
    bool Start()
    {
        m_Tmp.Write("blade.tga", zadtest::SolidTga(4, 4, 32, 0xFFFFFFFFu));
        ZAD::g_MaxGrassSlots.m_nValue = 2;
        ZAD::g_GrassVertexBufferSize.m_nValue = 24;
        ZAD::g_GrassIndexBufferSize.m_nValue = 4;
        ZAD::g_GrassDensity.m_nValue = 100;
        if (!StartEngine({"Grass.fx"}, &m_Pass))
            return false;
        ZAD::RenderState* rs = m_pEngine->GetRenderState();
        rs->SetColor(ZAD::kVecSunColor, 0xFF406080u);
        rs->SetVector(ZAD::kVecSunDirWorld, gfx::Vec4{0, 0, -1, 0});
        // At (16, 0, 1) metres looking along +y, +z up.
        ZAD::Frame camera = zadtest::CameraAlongY();
        camera.m_Pos = gfx::Vec3{16, 0, 1};
        m_pEngine->SetGameCamera(camera);
        return true;
    }
    void TearDown() override
    {
        StopFrames();
        m_pGrass.reset();
        m_pMaterial = nullptr;
        FrameGlTest::TearDown();
        ZAD::g_MaxGrassSlots.m_nValue = 0;
        ZAD::g_GrassVertexBufferSize.m_nValue = 0;
        ZAD::g_GrassIndexBufferSize.m_nValue = 0;
    }

    GrassQueuePass m_Pass;
    ZOK::Terrain m_Ground;
    ZUB::RCPtr<ZAD::Material> m_pMaterial;
    std::unique_ptr<GrassRenderer> m_pGrass;
};

// A row of white tufts two metres high, five metres ahead, on flat ground
// with the sun overhead: a terrain-lit material is lit as the ground, sky
// plus the whole sun, (0x20 + 0x40, 0x20 + 0x60, 0x20 + 0x80); above the
// tufts the sky colour shows.
TEST_F(GrassGl, TuftsOnFlatGroundTakeTheGroundsLight)
{
    if (!Start()) {
        if (gfxtest::GlRequired())
            FAIL() << "OpenGL is required (ZAD_REQUIRE_GL=1) but the engine cannot start";
        GTEST_SKIP() << "no OpenGL through EGL here";
    }
    terraintest::MakeFlat(m_Ground, 65, 65, 0);
    ZAD::MaterialPersist persist;
    persist.m_Textures[ZAD::kMtDiffuse] = "blade.tga";
    persist.m_nTerrainShaded = 1;
    persist.m_nTwoSided = 1;
    persist.m_bDtmDisable = true;
    m_pMaterial = new ZAD::Material();
    m_pMaterial->LoadFromPersist(persist, "grass.mtl.xml");
    ASSERT_TRUE(m_pMaterial->GetFlags() & ZAD::kMfTerrainShaded);
    m_pGrass = std::make_unique<GrassRenderer>(m_Ground, nullptr, false);
    m_pGrass->SetClass(0, Tuft(1.0f, 1.0f), m_pMaterial.Get());
    std::vector<uint32_t> words;
    // Tufts 0.5 m apart from x = 12 to 20 m at y = 5 m; scale 200 percent.
    for (uint32_t x = 96; x <= 160; x += 4)
        words.push_back(Word(x, 40, 0, 31));
    ASSERT_TRUE(m_Ground.SetChunkGrass(0, 0, words));
    m_pGrass->BuildCell(0, 0, 5.0f);
    ASSERT_FALSE(m_pGrass->GetSlots()[0]->m_Objects.empty());
    m_Pass.m_pGrass = m_pGrass.get();
    m_pEngine->Render();
    m_pEngine->Render();
    ASSERT_EQ(m_Reader.m_Pixels.size(), 64u * 64u);
    const uint32_t grass = At(32, 36), sky = At(32, 4);
    EXPECT_NEAR(int((grass >> 16) & 0xFF), 0x60, 3) << std::hex << grass;
    EXPECT_NEAR(int((grass >> 8) & 0xFF), 0x80, 3) << std::hex << grass;
    EXPECT_NEAR(int(grass & 0xFF), 0xA0, 3) << std::hex << grass;
    EXPECT_NEAR(int(sky & 0xFF), 0x20, 3) << std::hex << sky;
    EXPECT_NEAR(int((sky >> 16) & 0xFF), 0x20, 3) << std::hex << sky;
}

} // namespace
