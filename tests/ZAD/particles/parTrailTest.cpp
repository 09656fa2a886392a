// Trails: the ribbon's index buffers, sampling at the fixed interval, the
// ring of rows, history, and a ribbon behind a moving spot drawn by the
// engine's frames on OpenGL against a golden picture.
#include "ZAD/particles/parTrail.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "ZAD/device/reRenderDevice.h"
#include "ZAD/device/reRenderState.h"
#include "ZAD/config/reConfigVars.h"
#include "ZAD/frame/reEngine.h"
#include "ZAD/scene/reFramePasses.h"
#include "ZAD/scene/reFrameHooks.h"
#include "ZAD/scene/reRenderView.h"
#include "ZAD/scene/reRenderQueue.h"
#include "ZUB/fs/fsNative.h"
#include "tests/Platform/Gfx/gfxTestUtil.h"
#include "tests/ZAD/frame/reFrameGlFixture.h"
#include "tests/ZAD/frame/reFrameGlTestUtil.h"
#include "tests/ZAD/device/reTestDevice.h"
#include "tests/ZAD/mesh/reGlGoldenUtil.h"
#include "tests/ZAD/scene/reQueueTestUtil.h"
#include "tests/ZUB/fs/fsTestUtil.h"

namespace {

using ZAD::TrailRenderObj;
using ZAD::TrailSettings;

// Spots that move along x at a metre a second from x = -2 at time 0: spot
// k at height k - 0.5 (metres), five metres ahead of the origin.
class MovingSpots : public ZAD::ITrailSource {
public:
    bool IsAnimPaused() override { return m_bPaused; }
    void SetTime(int32_t n) override
    {
        m_nTime = n;
        ++m_nSetTimes;
    }
    gfx::Vec3 GetSpotPosition(int32_t nSpot) override
    {
        return {-2.0f + float(m_nTime) * m_fSpeed, 5.0f, float(nSpot) - 0.5f};
    }
    bool GetBounds(float sphere[4], float box[6]) override
    {
        const float s[4] = {0, 5, 0, 3}, b[6] = {-1, -1, -1, 1, 1, 1};
        std::copy(s, s + 4, sphere);
        std::copy(b, b + 6, box);
        return true;
    }
    gfx::Vec3 GetCameraDirection() override { return {0, 1, 0}; }

    bool m_bPaused = false;
    int32_t m_nTime = 0;
    int32_t m_nSetTimes = 0;
    float m_fSpeed = 0.004f;
};

TrailSettings TwoSpots(int32_t nCapacity)
{
    TrailSettings s;
    s.m_Spots = {0, 1};
    s.m_nCapacity = nCapacity;
    return s;
}

// The shared resources on the recording device.
class TrailTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_pDevice = zadtest::MakeDevice(gfx::BackendKind::Null, 64, 64);
        ASSERT_TRUE(m_pDevice);
        Start(4, 8);
    }
    void TearDown() override
    {
        ZAD::TrailRenderer::Done();
        ZAD::g_MaxTrails.m_nValue = 0;
        ZAD::g_MaxTrailLength.m_nValue = 0;
        ZAD::g_TrailSamplingTime.m_nValue = 0;
        m_pDevice.reset();
        ZAD::SetGfxSettings(ZAD::GfxSettings());
    }
    void Start(int nSlots, int nRing)
    {
        ZAD::TrailRenderer::Done();
        ZAD::g_MaxTrails.m_nValue = nSlots;
        ZAD::g_MaxTrailLength.m_nValue = nRing;
        ASSERT_TRUE(ZAD::TrailRenderer::Init());
    }

    std::unique_ptr<ZAD::RenderDevice> m_pDevice;
};

TEST(TrailIndices, EveryTransitionJoinsARingRowToTheNext)
{
    std::vector<uint16_t> v;
    // Three columns over a ring of three rows: 12 x 2 x 2 indices; the
    // third transition joins row 2 to row 0.
    ZAD::BuildTrailIndices(3, 3, v);
    ASSERT_EQ(v.size(), 48u);
    const std::vector<uint16_t> first(v.begin(), v.begin() + 6), wrap(v.begin() + 24, v.begin() + 30);
    EXPECT_EQ(first, (std::vector<uint16_t>{0, 1, 4, 0, 4, 3}));
    EXPECT_EQ(wrap, (std::vector<uint16_t>{6, 7, 1, 6, 1, 0}));
}

TEST_F(TrailTest, EveryColumnCountASpotSearchCanGiveHasItsIndexBuffer)
{
    const int32_t L = ZAD::TrailRenderer::GetRingLength();
    ASSERT_EQ(L, 8);
    for (int a = 2; a <= 8; ++a) {
        ZAD::IndexBuffer* p = ZAD::TrailRenderer::GetIndices(a);
        ASSERT_TRUE(p) << a << " columns";
        EXPECT_EQ(p->GetCount(), uint32_t(12 * (L - 1) * (a - 1))) << a << " columns";
    }
    EXPECT_FALSE(ZAD::TrailRenderer::GetIndices(1));
    EXPECT_FALSE(ZAD::TrailRenderer::GetIndices(9));
    // An eight-spot trail sets up and draws with its own buffer.
    TrailRenderObj trail;
    TrailSettings s = TwoSpots(4);
    s.m_Spots = {0, 1, 2, 3, 4, 5, 6, 7};
    ASSERT_TRUE(trail.Setup(s, {0, 1, 0}));
    MovingSpots spots;
    trail.Update(spots, 1);
    trail.Update(spots, 100);
    uint32_t nVertices = 0, nStart = 0, nCount = 0;
    ZAD::IndexBuffer* pIndices = nullptr;
    gfx::Primitive kind;
    trail.GetDrawParams(nVertices, pIndices, nStart, nCount, kind);
    EXPECT_EQ(pIndices, ZAD::TrailRenderer::GetIndices(8));
    EXPECT_GT(nCount, 0u);
}

// A frame gap of one second at 20 ms sampling takes 50 samples, each at its
// own time; a paused animation takes none and restarts the clock.
TEST_F(TrailTest, AGapIsFilledWithSamplesAtTheSamplingInterval)
{
    Start(4, 64);
    ZAD::g_TrailSamplingTime.m_nValue = 20;
    TrailRenderObj trail;
    ASSERT_TRUE(trail.Setup(TwoSpots(64), {0, 1, 0}));
    MovingSpots spots;
    trail.Update(spots, 1000);
    EXPECT_EQ(trail.GetSampleCount(), 0);
    trail.Update(spots, 2000);
    EXPECT_EQ(trail.GetSampleCount(), 50);
    EXPECT_EQ(trail.GetRowsUsed(), 50);
    EXPECT_EQ(trail.GetLastSampleTime(), 2000);
    // The last row is the spot at 2000 ms; the object is left at the
    // frame's time.
    const ZAD::TrailVertex& v = trail.GetRows()[49 * 2];
    EXPECT_NEAR(v.x, -2.0f + 2000 * 0.004f, 1e-4f);
    EXPECT_EQ(spots.m_nTime, 2000);

    spots.m_bPaused = true;
    trail.Update(spots, 5000);
    EXPECT_EQ(trail.GetSampleCount(), 50);
    spots.m_bPaused = false;
    trail.Update(spots, 5019);
    EXPECT_EQ(trail.GetSampleCount(), 50);
    trail.Update(spots, 5020);
    EXPECT_EQ(trail.GetSampleCount(), 51);
    // Below 5 ms the interval is 5 ms.
    ZAD::g_TrailSamplingTime.m_nValue = 1;
    trail.Update(spots, 5040);
    EXPECT_EQ(trail.GetSampleCount(), 55);
}

// A full ring overwrites its oldest row: the draw starts one row later.
TEST_F(TrailTest, AFullTrailOverwritesItsOldestRow)
{
    ZAD::g_TrailSamplingTime.m_nValue = 10;
    TrailRenderObj trail;
    ASSERT_TRUE(trail.Setup(TwoSpots(3), {0, 1, 0}));
    MovingSpots spots;
    trail.Update(spots, 1);
    struct Case {
        int32_t nTime, nRows, nStart;
        uint32_t nStartIndex, nCount;
    } cases[] = {{11, 1, 0, 0, 0}, {21, 2, 0, 0, 6}, {31, 3, 0, 0, 12}, {41, 3, 1, 6, 12}, {51, 3, 2, 12, 12}};
    for (const Case& c : cases) {
        trail.Update(spots, c.nTime);
        EXPECT_EQ(trail.GetRowsUsed(), c.nRows) << c.nTime;
        EXPECT_EQ(trail.GetRingStart(), c.nStart) << c.nTime;
        uint32_t nVertices = 0, nStart = 0, nCount = 0;
        ZAD::IndexBuffer* pIndices = nullptr;
        gfx::Primitive kind;
        trail.GetDrawParams(nVertices, pIndices, nStart, nCount, kind);
        EXPECT_EQ(nStart, c.nStartIndex) << c.nTime;
        EXPECT_EQ(nCount, c.nCount) << c.nTime;
    }
}

// The trail is culled with its object's bounds grown to hold the ribbon
// behind it: the object's sphere about the same centre at twice the
// radius, and its box twice as large about the box's centre.
TEST_F(TrailTest, TheBoundsAreTheObjectsGrownAboutTheirCentres)
{
    class Bounded : public MovingSpots {
    public:
        bool GetBounds(float sphere[4], float box[6]) override
        {
            const float s[4] = {1, 2, 3, 4}, b[6] = {-1, -2, -3, 3, 2, 1};
            std::copy(s, s + 4, sphere);
            std::copy(b, b + 6, box);
            return true;
        }
    } spots;
    TrailRenderObj trail;
    ASSERT_TRUE(trail.Setup(TwoSpots(4), {0, 1, 0}));
    trail.Update(spots, 1);
    const float* s = trail.GetBoundingSphere();
    const float* b = trail.GetLocalBox();
    EXPECT_EQ(std::vector<float>(s, s + 4), (std::vector<float>{1, 2, 3, 8}));
    EXPECT_EQ(std::vector<float>(b, b + 6), (std::vector<float>{-3, -4, -5, 5, 4, 3}));
}

// A trail without an object, or before the trail resources exist, gets no
// slot and reports so.
TEST_F(TrailTest, ATrailWithoutAnObjectOrResourcesGetsNoSlot)
{
    TrailRenderObj trail;
    EXPECT_FALSE(trail.Setup(static_cast<ZOK::GameObject*>(nullptr)));
    ZAD::TrailRenderer::Done();
    EXPECT_FALSE(trail.Setup(static_cast<ZOK::GameObject*>(nullptr)));
}

// One row spans no length: its length scale is 0, never a division by 0;
// such a trail is not queued.
TEST_F(TrailTest, OneRowHasAFiniteLengthScaleAndIsNotDrawn)
{
    ZAD::g_TrailSamplingTime.m_nValue = 10;
    TrailRenderObj trail;
    ASSERT_TRUE(trail.Setup(TwoSpots(4), {0, 1, 0}));
    MovingSpots spots;
    trail.Update(spots, 1);
    trail.Update(spots, 11);
    ASSERT_EQ(trail.GetRowsUsed(), 1);
    EXPECT_TRUE(std::isfinite(trail.GetLengthScale()));
    EXPECT_EQ(trail.GetLengthScale(), 0.0f);
    ZAD::RenderQueue queue(0);
    EXPECT_FALSE(trail.AddToQueue(&queue));
    trail.Update(spots, 21);
    EXPECT_FLOAT_EQ(trail.GetLengthScale(), 7.0f); // (L - 1) / (2 - 1)
}

// History longer than the trail keeps (here 40 rows for a ring of 8) keeps
// the newest rows, inside the trail's own slot; the trail in the next slot
// keeps its rows.
TEST_F(TrailTest, HistoryLongerThanTheSlotKeepsTheNewestRows)
{
    TrailRenderObj neighbour;
    TrailSettings n = TwoSpots(8);
    n.m_History = {{700, 0, 0}, {700, 0, 100}, {800, 0, 0}, {800, 0, 100}};
    TrailRenderObj trail;
    TrailSettings s = TwoSpots(100);
    for (int r = 0; r < 40; ++r)
        for (int k = 0; k < 2; ++k)
            s.m_History.push_back(gfx::Vec3{float(r) * 100.0f, 0.0f, float(k) * 100.0f});
    // A partial row at the end is dropped.
    s.m_History.push_back(gfx::Vec3{9999, 9999, 9999});
    ASSERT_TRUE(trail.Setup(s, {0, 1, 0}));
    ASSERT_TRUE(neighbour.Setup(n, {0, 1, 0}));
    EXPECT_EQ(trail.GetSlot(), 0);
    EXPECT_EQ(neighbour.GetSlot(), 1);
    EXPECT_EQ(trail.GetCapacity(), 8);
    EXPECT_EQ(trail.GetRowsUsed(), 8);
    const auto& rows = trail.GetRows();
    ASSERT_EQ(rows.size(), 16u);
    for (int r = 0; r < 8; ++r) {
        EXPECT_FLOAT_EQ(rows[size_t(r) * 2].x, float(32 + r)) << r;
        EXPECT_FLOAT_EQ(rows[size_t(r) * 2 + 1].z, 1.0f) << r;
        EXPECT_EQ(rows[size_t(r) * 2].u, int16_t(r * 2048 / 7)) << r;
        EXPECT_EQ(rows[size_t(r) * 2 + 1].v, 2048) << r;
    }
    EXPECT_FLOAT_EQ(neighbour.GetRows()[0].x, 7.0f);
    EXPECT_FLOAT_EQ(neighbour.GetRows()[2].x, 8.0f);
    EXPECT_EQ(neighbour.GetRowsUsed(), 2);
}

// What a draw reads exists once per frame copy; every frame's update writes
// its own, so a trail whose rows did not change is drawn in every frame.
TEST_F(TrailTest, EveryFrameCopyHoldsTheRowsToDraw)
{
    TrailRenderObj trail;
    TrailSettings s = TwoSpots(8);
    s.m_History = {{0, 0, 0}, {0, 0, 100}, {100, 0, 0}, {100, 0, 100}};
    ASSERT_TRUE(trail.Setup(s, {0, 1, 0}));
    MovingSpots spots;
    ZAD::RenderQueue queue(0);
    for (int nFrame = 0; nFrame < 3; ++nFrame) {
        ZAD::FlipFrameParity();
        trail.Update(spots, 0);
        EXPECT_TRUE(trail.AddToQueue(&queue)) << "frame " << nFrame;
    }
    queue.Clear();
}

// No free slot: no trail; a freed slot is taken again.
TEST_F(TrailTest, SlotsAreTakenUntilNoneIsFree)
{
    Start(1, 8);
    auto a = std::make_unique<TrailRenderObj>();
    TrailRenderObj b;
    ASSERT_TRUE(a->Setup(TwoSpots(4), {0, 1, 0}));
    EXPECT_FALSE(b.Setup(TwoSpots(4), {0, 1, 0}));
    a.reset();
    EXPECT_TRUE(b.Setup(TwoSpots(4), {0, 1, 0}));
    // Two equal spots make a trail only as a single-spot trail.
    TrailRenderObj c;
    TrailSettings same = TwoSpots(4);
    same.m_Spots = {3, 3};
    Start(2, 8);
    EXPECT_FALSE(c.Setup(same, {0, 1, 0}));
}

// ---- Pixels -----------------------------------------------------------------------------------

class TrailQueuePass : public ZAD::IFramePass {
public:
    void OnFramePass(int, ZAD::RenderView& view) override
    {
        if (view.IsPlainPass() && m_pObject)
            m_pObject->AddToQueue(view.m_pMainQueue.get());
    }
    ZAD::IRenderObj* m_pObject = nullptr;
};

class TrailGl : public zadtest::FrameGlTest {
protected:
    bool Start()
    {
        m_Tmp.Write("ribbon.tga", zadtest::SolidTga(4, 4, 32, 0xFFFFFFFFu));
        ZAD::g_MaxTrails.m_nValue = 2;
        ZAD::g_MaxTrailLength.m_nValue = 64;
        ZAD::g_TrailSamplingTime.m_nValue = 20;
        return StartEngine({"trail.fx"}, &m_Pass);
    }
    void TearDown() override
    {
        StopFrames();
        m_pTrail.reset();
        FrameGlTest::TearDown();
        ZAD::g_MaxTrails.m_nValue = 0;
        ZAD::g_MaxTrailLength.m_nValue = 0;
        ZAD::g_TrailSamplingTime.m_nValue = 0;
    }

    TrailQueuePass m_Pass;
    std::unique_ptr<TrailRenderObj> m_pTrail;
};

// A white ribbon between two spots a metre apart that moved from x = -2 to
// x = 2 five metres ahead over a second: opaque at the spots' place now, on
// the right, fading to the sky towards where they were, on the left.
TEST_F(TrailGl, ATrailBehindAMovingSpotMatchesTheGolden)
{
    if (!Start()) {
        if (gfxtest::GlRequired())
            FAIL() << "OpenGL is required (ZAD_REQUIRE_GL=1) but the engine cannot start";
        GTEST_SKIP() << "no OpenGL through EGL here";
    }
    m_pTrail = std::make_unique<TrailRenderObj>();
    TrailSettings s = TwoSpots(64);
    s.m_Texture = "ribbon.tga";
    ASSERT_TRUE(m_pTrail->Setup(s, {0, 1, 0}));
    MovingSpots spots;
    m_pTrail->Update(spots, 1);
    m_pTrail->Update(spots, 1001);
    ASSERT_EQ(m_pTrail->GetRowsUsed(), 50);
    m_Pass.m_pObject = m_pTrail.get();
    m_pEngine->Render();
    m_pEngine->Render();
    ASSERT_EQ(m_Reader.m_Pixels.size(), 64u * 64u);
    // Newest end (x = 2 m at 5 m) to the right of the middle, the oldest
    // near the left, the sky above the ribbon.
    const uint32_t newest = At(47, 32), older = At(24, 32), sky = At(32, 10);
    EXPECT_GT(int(newest & 0xFF), 200) << std::hex << newest;
    EXPECT_GT(int(newest & 0xFF), int(older & 0xFF) + 40) << std::hex << newest << " " << older;
    EXPECT_NEAR(int(sky & 0xFF), 0x20, 3) << std::hex << sky;
    meshtest::ExpectGolden(m_Reader.m_Pixels, 64, "trail-moving-spot.tga");
}

} // namespace
