/*
 * Checks how a render queue takes operations in, orders them, merges equal ones into instanced
 * draws and lets them go again. On the Null backend a test makes quads, adds them for a chosen
 * pass index, runs Prepare and the draw calls inside a scene, then compares the recorder's draws
 * or the queue's buckets with hand-worked values. The pass index has to be set before Add, and
 * Prepare has to run before a bucket's order is read. Instancing settings are globals, set ahead
 * of the queue's construction. A last test draws through OpenGL and reads pixels back.
 */
#include "ZAD/scene/reRenderQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <tuple>

#include "tests/Platform/Gfx/gfxTestUtil.h"
#include "tests/ZAD/scene/reQueueTestUtil.h"

namespace {

using queuetest::QuadObj;

// The Null device produces no picture, so what the tests judge is the list of recorded draws and
// the state left on the device.
class RenderQueueTest : public queuetest::QueueFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Start(gfx::BackendKind::Null));
        // Draws() reads this recorder, so it has to be on before the first frame.
        Gfx().recorder().SetEnabled(true);
    }
    // One scene pass of the queue, inside a frame.
    void DrawFrame(ZAD::IRenderQueue& q)
    {
        // Drops the records of earlier frames, so that a test looping over several cases counts
        // the draws of the latest one only.
        Gfx().recorder().Clear();
        ZAD::RenderDevice::BeginScene();
        // Prepare settles the order of the entries, so it comes before the three draw calls that
        // walk them.
        q.Prepare();
        q.DrawZPass();
        q.DrawOpaque();
        q.DrawAlphaBlended();
        ZAD::RenderDevice::EndScene();
    }
    // The list is fetched again at each call and points at the recorder's records, so tests read
    // it before the next DrawFrame clears them.
    std::vector<const gfx::Record*> Draws() { return Gfx().recorder().Draws(); }
};

// Runs start at zad.MinRopsToInstance identical operations.
TEST_F(RenderQueueTest, TwoIdenticalOperationsDrawSinglyThreeAsOneRun)
{
    queuetest::SetInstanceCap(32);
    struct Case {
        int nOps;
        size_t nDraws;
        uint32_t nInstances; // of the first draw
    };
    // Two operations stay below the minimum and give two draws of one instance; three or four
    // collapse into a single draw whose instance count equals the number of operations.
    for (const Case c : {Case{2, 2, 1}, Case{3, 1, 3}, Case{4, 1, 4}}) {
        ZAD::RenderQueue q(1);
        q.SetPassIndex(0);
        for (int i = 0; i < c.nOps; ++i)
            q.Add(Make(true), false);
        DrawFrame(q);
        ASSERT_EQ(Draws().size(), c.nDraws) << c.nOps;
        EXPECT_EQ(Draws()[0]->m_nInstances, c.nInstances) << c.nOps;
        // The counter holds operations drawn through runs, not the number of runs: four operations
        // in one run give 4, two single draws give 0.
        EXPECT_EQ(q.GetShaderBuckets()[0].m_nInstanced, c.nDraws == 1 ? c.nOps : 0);
        // The quads belong to the fixture and outlive this queue, so their queued references are
        // given back before the next case.
        q.Clear();
    }
}

// Method 0 draws the mesh's copies once, method 1 reads instance numbers
// (4 bytes each) from stream 1, method 2 the instance data (64 bytes each).
TEST_F(RenderQueueTest, EachInstancingMethodDrawsARunOnce)
{
    queuetest::SetInstanceCap(32);
    struct Case {
        int nMethod;
        uint32_t nPrimitives, nInstances, nStride1;
    };
    // A quad has two triangles. Method 0 draws three copies as plain geometry, 3 * 2 = 6
    // primitives in one instance; methods 1 and 2 keep 2 primitives and draw them as 3 instances.
    for (const Case c : {Case{0, 6, 1, 0}, Case{1, 2, 3, 4}, Case{2, 2, 3, 64}}) {
        // Set before the queue is made, because the constructor picks the kind of instance stream
        // from this value.
        ZAD::g_InstancingMethod.m_nValue = c.nMethod;
        ZAD::RenderQueue q(1);
        q.SetPassIndex(0);
        for (int i = 0; i < 3; ++i) {
            QuadObj* p = Make(true);
            // Room for a run of four; the run of three uses 6 of the 8 primitives these copies
            // would give.
            p->m_nCopies = 4;
            p->m_nMethod = c.nMethod;
            q.Add(p, false);
        }
        DrawFrame(q);
        ASSERT_EQ(Draws().size(), 1u) << c.nMethod;
        EXPECT_EQ(Draws()[0]->m_nPrimitives, c.nPrimitives) << c.nMethod;
        EXPECT_EQ(Draws()[0]->m_nInstances, c.nInstances) << c.nMethod;
        EXPECT_EQ(Draws()[0]->m_StreamStrides[1], c.nStride1) << c.nMethod;
        q.Clear();
    }
}

TEST_F(RenderQueueTest, TheDefaultInstanceCapOfOneInstancesNothing)
{
    // No cap is set here. The five equal operations would be enough for a run, so the single draws
    // below come from the cap alone.
    ZAD::RenderQueue q(1);
    q.SetPassIndex(0);
    for (int i = 0; i < 5; ++i)
        q.Add(Make(true), false);
    DrawFrame(q);
    ASSERT_EQ(Draws().size(), 5u);
    for (const gfx::Record* r : Draws())
        EXPECT_EQ(r->m_nInstances, 1u);
}

// Operations that differ in light mask or shader flags never share a run.
TEST_F(RenderQueueTest, RunsNeedEqualLightMasksAndShaderFlags)
{
    queuetest::SetInstanceCap(32);
    ZAD::RenderQueue q(1);
    q.SetPassIndex(0);
    for (int i = 0; i < 3; ++i)
        q.Add(Make(true), false);
    const int32_t slot = 5;
    // Make also stores the quad in m_Objects, which is why the two odd ones can be added below as
    // elements 3 and 4.
    Make(true)->SetLightMask(&slot, 1);
    // The cast picks the operation's own flags; the quad is also a render object, and that base
    // has a field of the same name.
    static_cast<ZAD::IRenderOp*>(Make(true))->m_nShaderFlags = 0x40000004u;
    q.Add(m_Objects[3].get(), false);
    q.Add(m_Objects[4].get(), false);
    DrawFrame(q);
    // Five operations become a run of three and two single draws. The odd ones differ from the run
    // and from each other, so they cannot join up either.
    ASSERT_EQ(Draws().size(), 3u);
    EXPECT_EQ(Draws()[0]->m_nInstances, 3u);
    EXPECT_EQ(Draws()[1]->m_nInstances, 1u);
    EXPECT_EQ(Draws()[2]->m_nInstances, 1u);
}

TEST_F(RenderQueueTest, DisabledOperationsNoPassAndMissingShadersAddNothing)
{
    ZAD::RenderQueue q(1);
    QuadObj* pOff = Make(false);
    static_cast<ZAD::IRenderOp*>(pOff)->m_nEnabled = 0;
    // With pass index -1 the queue belongs to no pass. The operation added next is enabled and has
    // its shader, so nothing else can be the reason for its refusal.
    q.SetPassIndex(-1);
    q.Add(Make(false), false);
    q.SetPassIndex(0);
    q.Add(pOff, false);
    QuadObj* pNoShader = Make(false);
    pNoShader->m_pShaders[0] = nullptr;
    q.Add(pNoShader, false);
    EXPECT_EQ(q.GetCount(), 0);
    // A refused operation must not keep a queued reference, as it has no entry through which Clear
    // could give it back.
    for (auto& p : m_Objects)
        EXPECT_EQ(p->m_nQueued.load(), 0);
}

// A viewer distance of 0 is no division by zero, and the thresholds of the
// passes apply to the screen size.
TEST_F(RenderQueueTest, ScreenSizeThresholdsPerPass)
{
    // At distance 10 the quad measures 0.1 and falls below the threshold of 2; at distance 0 the
    // divisor becomes 0.0001 and the size 10000, so only the near quad gets in.
    ZAD::g_SceneThreshold.m_fValue = 2.0f;
    ZAD::RenderQueue q(1);
    q.SetPassIndex(0);
    QuadObj* pNear = Make(false);
    pNear->SetOpsViewerDistance(0.0f); // 1 / 0.0001
    QuadObj* pFar = Make(false);
    pFar->SetOpsViewerDistance(10.0f); // 0.1
    q.Add(pNear, false);
    q.Add(pFar, false);
    EXPECT_EQ(q.GetCount(), 1);
    q.Prepare();
    EXPECT_FLOAT_EQ(q.GetShaderBuckets()[0].m_Entries[0].m_fScreenSize, 1.0f / 0.0001f);
    q.Clear();
    // The same far quad that pass 0 turned away is accepted here, though the threshold is
    // unchanged.
    q.SetPassIndex(2); // no threshold in the shadow pass
    q.Add(pFar, false);
    EXPECT_EQ(q.GetCount(), 1);
}

TEST_F(RenderQueueTest, ZPassKeepsTheLargestAndDropsTheOthersAtOnce)
{
    // Caps the pre-pass at two operations. All distances are 1, so the squared radii alone decide:
    // 16 and 9 stay, which are objects 3 and 1 in that order.
    ZAD::g_ZPassRenderOps.m_nValue = 2;
    ZAD::RenderQueue q(1);
    q.SetPassIndex(3);
    const float radii[5] = {2.0f, 9.0f, 4.0f, 16.0f, 1.0f};
    for (float r : radii) {
        QuadObj* p = Make(false);
        p->m_fSquaredRadius = r;
        p->SetOpsViewerDistance(1.0f);
        q.Add(p, false);
    }
    QuadObj* pBlended = Make(false, true);
    pBlended->m_fSquaredRadius = 100.0f;
    q.Add(pBlended, false); // never in the pre-pass
    // The cap is not applied by Add: all five opaque quads are still counted here, and the cut to
    // two happens during the frame.
    EXPECT_EQ(q.GetCount(), 5);
    DrawFrame(q);
    const ZAD::RenderQueueBucket& b = q.GetZPassBucket();
    ASSERT_EQ(b.m_Entries.size(), 2u);
    EXPECT_EQ(b.m_Entries[b.m_Order[0]].m_pOp, static_cast<ZAD::IRenderOp*>(m_Objects[3].get()));
    EXPECT_EQ(b.m_Entries[b.m_Order[1]].m_pOp, static_cast<ZAD::IRenderOp*>(m_Objects[1].get()));
    // Read before Clear: the three operations cut from the bucket have already lost their queued
    // reference, while the two kept ones hold theirs until Clear.
    const int queued[5] = {0, 1, 0, 1, 0};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(m_Objects[size_t(i)]->m_nQueued.load(), queued[i]) << i;
    EXPECT_EQ(Draws().size(), 2u);
    q.Clear();
    for (auto& p : m_Objects)
        EXPECT_EQ(p->m_nQueued.load(), 0);
}

TEST_F(RenderQueueTest, BlendedOperationsDrawHigherLayersFirstThenFarBeforeNear)
{
    ZAD::RenderQueue q(1);
    q.SetPassIndex(0);
    struct Item {
        uint8_t nLayer;
        float fDistance;
    };
    const Item items[4] = {{1, 5.0f}, {1, 20.0f}, {0, 50.0f}, {2, 1.0f}};
    for (const Item& it : items) {
        QuadObj* p = Make(false, true);
        p->m_nBlendLayer = it.nLayer;
        p->SetOpsViewerDistance(it.fDistance);
        q.Add(p, false);
    }
    q.Prepare();
    // The order is a list of indexes into the entries, so drawing position i is found as
    // m_Entries[m_Order[i]].
    const ZAD::RenderQueueBucket& b = q.GetBlendedBucket();
    // Layer 2 leads although it is nearest, then layer 1 with distance 20 before 5, and layer 0
    // ends the list although it is farthest at 50.
    const int expected[4] = {3, 1, 0, 2};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(b.m_Entries[b.m_Order[size_t(i)]].m_pOp,
                  static_cast<ZAD::IRenderOp*>(m_Objects[size_t(expected[i])].get()))
            << i;
}

TEST_F(RenderQueueTest, OpaqueEntriesSortByKeyThenFlagsThenNearFirst)
{
    ZAD::RenderQueue q(1);
    q.SetPassIndex(0);
    struct Item {
        uint64_t nKey;
        uint32_t nFlags;
        float fDistance;
    };
    // Key 0 comes first in spite of its flags of 9 and distance of 100. Within key 1, flags 0
    // precede flags 8, and distance -3 precedes 9, so distances must compare as signed numbers.
    // Key 2 is last, which reverses the order of adding.
    const Item items[5] = {{2, 0, 1.0f}, {1, 8, 1.0f}, {1, 0, 9.0f}, {1, 0, -3.0f}, {0, 9, 100.0f}};
    for (const Item& it : items) {
        QuadObj* p = Make(false);
        p->m_nSortKey = it.nKey;
        static_cast<ZAD::IRenderOp*>(p)->m_nShaderFlags = it.nFlags;
        p->SetOpsViewerDistance(it.fDistance);
        q.Add(p, false);
    }
    q.Prepare();
    const ZAD::RenderQueueBucket& b = q.GetShaderBuckets()[0];
    const int expected[5] = {4, 3, 2, 1, 0};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(b.m_Entries[b.m_Order[size_t(i)]].m_pOp,
                  static_cast<ZAD::IRenderOp*>(m_Objects[size_t(expected[i])].get()))
            << i;
}

// Large buckets take another sorting path; the order is the same.
TEST_F(RenderQueueTest, LargeBucketsSortLikeSmallOnes)
{
    ZAD::RenderQueue q(1);
    q.SetPassIndex(0);
    uint64_t nSeed = 12345;
    // A linear congruential generator with a fixed seed, so each run sees the same data. Unsigned
    // overflow wraps modulo 2^64, and the callers shift down the high bits because the low ones
    // repeat after short periods.
    auto next = [&] { return nSeed = nSeed * 6364136223846793005ull + 1442695040888963407ull; };
    for (int i = 0; i < 3000; ++i) {
        QuadObj* p = Make(false);
        // Only 50 distinct keys for 3000 entries, so the later criteria decide often. The factor
        // copies the value into all four 16-bit parts: 3 becomes 0x0003000300030003.
        p->m_nSortKey = (next() >> 40) % 50 * 0x0001000100010001ull; // repeats, as shared meshes do
        static_cast<ZAD::IRenderOp*>(p)->m_nShaderFlags = uint32_t(next() >> 60);
        // The shift leaves 14 bits, 0 to 16383, so distances run from -2000 to 2095.75 in steps of
        // a quarter, with many below zero.
        p->SetOpsViewerDistance(float(int64_t(next() >> 50) - 8000) * 0.25f);
        q.Add(p, false);
    }
    q.Prepare();
    const ZAD::RenderQueueBucket& b = q.GetShaderBuckets()[0];
    ASSERT_EQ(b.m_Order.size(), 3000u);
    for (size_t i = 1; i < b.m_Order.size(); ++i) {
        const ZAD::RenderQueueEntry& x = b.m_Entries[b.m_Order[i - 1]];
        const ZAD::RenderQueueEntry& y = b.m_Entries[b.m_Order[i]];
        const auto tx = std::make_tuple(x.m_nSortKey, x.m_pOp->m_nShaderFlags, x.m_fDistance);
        const auto ty = std::make_tuple(y.m_nSortKey, y.m_pOp->m_nShaderFlags, y.m_fDistance);
        // Tuples compare member by member, which is the key, flags, distance order. Equal
        // neighbours are allowed, so the sequence of full ties is left open.
        ASSERT_LE(tx, ty) << i;
    }
}

TEST_F(RenderQueueTest, AfterAFrameNothingStaysBoundAndDepthBiasIsZero)
{
    queuetest::SetInstanceCap(32);
    ZAD::RenderQueue q(1);
    q.SetPassIndex(0);
    for (int i = 0; i < 3; ++i)
        q.Add(Make(true), false);
    // One instanced run, one single opaque draw and one blended draw follow each other, so the
    // cleanup is checked after all three kinds.
    q.Add(Make(false), false);
    q.Add(Make(false, true), false);
    // 0x3F800000 is the bit pattern of 1.0f. Starting from values other than zero shows that the
    // frame itself resets both biases.
    Gfx().SetState(gfx::RS::DepthBias, 0x3F800000u);
    Gfx().SetState(gfx::RS::SlopeScaleDepthBias, 0x3F800000u);
    DrawFrame(q);
    EXPECT_EQ(Draws().size(), 3u);
    EXPECT_EQ(Gfx().GetIndices(), nullptr);
    for (uint32_t s = 0; s < 3; ++s) {
        EXPECT_EQ(Gfx().GetStream(s).m_pBuffer.Get(), nullptr) << s;
        // A frequency other than 1 left on a stream would carry instancing over into later draws
        // that know nothing of it.
        EXPECT_EQ(Gfx().GetStream(s).m_nFrequency, 1u) << s;
    }
    EXPECT_EQ(Gfx().GetLayout(), nullptr);
    EXPECT_EQ(Gfx().GetState(gfx::RS::DepthBias), 0u);
    EXPECT_EQ(Gfx().GetState(gfx::RS::SlopeScaleDepthBias), 0u);
}

// Streams are set only when they change: one stream-0 bind for many draws
// of the same geometry.
TEST_F(RenderQueueTest, EqualGeometryIsBoundOnce)
{
    ZAD::RenderQueue q(1);
    q.SetPassIndex(0);
    for (int i = 0; i < 4; ++i)
        q.Add(Make(false), false);
    int nCalls = 0;
    struct Hook : ZAD::IRenderQueueHook {
        int* p;
        void OnDraw() override { ++*p; }
    } hook;
    hook.p = &nCalls;
    // The queue is handed a pointer to this local object, so the hook has to stay alive until the
    // frame is drawn.
    q.SetDrawHook(&hook);
    DrawFrame(q);
    // The hook runs once per draw, so four quads without instancing give four calls although their
    // streams are shared.
    EXPECT_EQ(nCalls, 4);
    ASSERT_EQ(Draws().size(), 4u);
    for (const gfx::Record* r : Draws())
        EXPECT_EQ(r->m_Streams[0], Draws()[0]->m_Streams[0]);
}

// Method 2: the instance data of 6,144 quads (64 bytes each) fills the
// 0x60000-byte stream; the rest are drawn singly and the frame completes.
TEST_F(RenderQueueTest, InstanceDataBeyondTheStreamIsDrawnSingly)
{
    // The cap divides the stream evenly: 6144 / 128 = 48 full runs, with no shorter run at the end
    // to blur the counts.
    queuetest::SetInstanceCap(128);
    ZAD::RenderQueue q(1);
    ASSERT_EQ(q.GetInstanceStream().m_nCapacity, 0x60000);
    q.SetPassIndex(0);
    const int nFit = 0x60000 / 64;
    // 6344 operations in all, 200 more than the stream can hold.
    for (int i = 0; i < nFit + 200; ++i)
        q.Add(Make(true), false);
    DrawFrame(q);
    EXPECT_TRUE(q.GetInstanceStream().m_bFull);
    size_t nRuns = 0, nSingles = 0;
    uint32_t nInstanced = 0;
    for (const gfx::Record* r : Draws()) {
        if (r->m_nInstances > 1) {
            ++nRuns;
            nInstanced += r->m_nInstances;
            EXPECT_LE(r->m_nInstances, 128u);
        } else {
            ++nSingles;
        }
    }
    // Every place in the stream is used: 48 runs of 128 make 6144 instances, and the 200 left over
    // appear as single draws, 248 draws altogether.
    EXPECT_EQ(nInstanced, uint32_t(nFit));
    EXPECT_EQ(nRuns, size_t(nFit / 128));
    EXPECT_EQ(nSingles, 200u);
    EXPECT_EQ(q.GetInstanceStream().m_nWritten, 0x60000);
}

// Every presented frame adds its draws to the device statistics.
TEST_F(RenderQueueTest, PresentedFramesCountTheirDrawsInTheStatistics)
{
    char sz[512];
    ZAD::RenderDevice::GetStatsText(1.0f, 0, sz, sizeof(sz)); // starts the accumulation afresh
    ZAD::RenderQueue q(1);
    q.SetPassIndex(0);
    for (int i = 0; i < 3; ++i)
        q.Add(Make(false), false);
    for (int nFrame = 0; nFrame < 2; ++nFrame) {
        DrawFrame(q);
        ZAD::RenderDevice::Present();
    }
    int nDraws = 0, nPrimitives = 0, nVertices = 0;
    ZAD::RenderDevice::GetAverageFrameStats(nDraws, nPrimitives, nVertices);
    // An average per presented frame, not a sum: two frames of three draws give 6 / 2 = 3.
    EXPECT_EQ(nDraws, 3);
    ZAD::RenderDevice::GetStatsText(2.0f, 0, sz, sizeof(sz));
    EXPECT_NE(std::string(sz).find("3.00 DIPs/frame"), std::string::npos) << sz;
}

// A queue made off the device thread makes no instance buffer (that would
// be refused and raise the resource-failure flag); it draws singly.
TEST_F(RenderQueueTest, AQueueMadeOffTheDeviceThreadDrawsSingly)
{
    queuetest::SetInstanceCap(32);
    std::unique_ptr<ZAD::RenderQueue> q;
    // The join ends the other thread before the queue is touched, so only the construction happens
    // off the device thread.
    std::thread([&] { q = std::make_unique<ZAD::RenderQueue>(1); }).join();
    EXPECT_EQ(q->GetInstanceStream().m_nCapacity, 0);
    EXPECT_FALSE(ZAD::RenderDevice::HasResourceFailure());
    // From here on the queue is used on the thread that started the device. The cap would allow a
    // run of three, but there is no stream to hold its data.
    q->SetPassIndex(0);
    for (int i = 0; i < 3; ++i)
        q->Add(Make(true), false);
    DrawFrame(*q);
    ASSERT_EQ(Draws().size(), 3u);
    for (const gfx::Record* r : Draws())
        EXPECT_EQ(r->m_nInstances, 1u);
    q->Clear();
}

// zad.InstancingMethod values past 2 make method 2's stream; values below
// 0 make none (method 0).
TEST_F(RenderQueueTest, InstancingMethodsOutsideZeroToTwoAreClamped)
{
    for (const auto& [nValue, nMethod, nCapacity] :
         {std::tuple{3, 2, 0x60000}, std::tuple{9, 2, 0x60000}, std::tuple{-1, 0, 0}}) {
        ZAD::g_InstancingMethod.m_nValue = nValue;
        ZAD::RenderQueue q(1);
        EXPECT_EQ(q.GetInstanceStream().m_nMethod, nMethod) << nValue;
        EXPECT_EQ(q.GetInstanceStream().m_nCapacity, nCapacity) << nValue;
    }
}

// A device reset remakes the queue's instance stream and reports success.
TEST_F(RenderQueueTest, ADeviceResetRemakesTheInstanceStream)
{
    ZAD::RenderQueue q(1);
    ASSERT_EQ(q.GetInstanceStream().m_nCapacity, 0x60000);
    // The queue is alive during the reset, so its stream has to come back in place, with the same
    // capacity and a real buffer.
    EXPECT_TRUE(ZAD::RenderDevice::Reset());
    EXPECT_FALSE(ZAD::RenderDevice::HasResourceFailure());
    EXPECT_EQ(q.GetInstanceStream().m_nCapacity, 0x60000);
    EXPECT_NE(q.GetInstanceStream().m_Buffer.GetBuffer(), nullptr);
}

// An operation with a vertex stream of its own draws with it on stream 2;
// binding it is no failure and logs nothing.
TEST_F(RenderQueueTest, AnOperationsOwnStreamIsBoundToStreamTwoQuietly)
{
    // Overrides the stream query so that it hands out a buffer chosen by the test; with a null
    // pointer it would name no stream.
    struct OwnStreamQuad : QuadObj {
        using QuadObj::QuadObj;
        void GetInstanceStream(ZAD::VertexBuffer*& pStream) override { pStream = m_pOwnStream; }
        ZAD::VertexBuffer* m_pOwnStream = nullptr;
    };
    // Make builds plain quads only, so this one is created by hand and passed to m_Objects, which
    // owns and deletes it.
    auto* p = new OwnStreamQuad(&m_Geometry, m_pShader.Get(), nullptr);
    m_Objects.emplace_back(p);
    // Reuses the geometry's vertex buffer; the Null device draws nothing, so only the binding
    // matters, not the contents.
    p->m_pOwnStream = &m_Geometry.m_Vertices;
    ZAD::RenderQueue q(1);
    q.SetPassIndex(0);
    q.Add(p, false);
    const std::string log = zadtest::LogOf([&] { DrawFrame(q); });
    ASSERT_EQ(Draws().size(), 1u);
    EXPECT_NE(Draws()[0]->m_Streams[2], 0u);
    EXPECT_EQ(Draws()[0]->m_StreamStrides[2], 1u);
    EXPECT_EQ(log.find("activation failed"), std::string::npos) << log;
    q.Clear();
}

// Each entry holds a queued reference from Add until Clear.
TEST_F(RenderQueueTest, QueuedCountsFollowAddAndClear)
{
    ZAD::RenderQueue q(1);
    q.SetPassIndex(0);
    QuadObj* p = Make(false);
    q.Add(p, false);
    // Adding the same operation again is not merged: it makes a second entry with a reference of
    // its own, hence the count of 2.
    q.Add(p, false);
    EXPECT_EQ(p->m_nQueued.load(), 2);
    q.Clear();
    EXPECT_EQ(p->m_nQueued.load(), 0);
    EXPECT_EQ(q.GetCount(), 0);
}

// Past 65,536 entries the order still names every entry once (16-bit
// indexes would wrap and draw some entries twice, others never).
TEST_F(RenderQueueTest, BucketsHoldMoreThan65536Entries)
{
    ZAD::RenderQueue q(1);
    q.SetPassIndex(1);
    // One operation is queued over and over, so the test needs no 65,546 objects; it checks the
    // order without drawing.
    QuadObj* p = Make(false);
    const uint32_t n = 65536 + 10;
    for (uint32_t i = 0; i < n; ++i)
        q.Add(p, false);
    q.Prepare();
    const ZAD::RenderQueueBucket& b = q.GetShaderBuckets()[0];
    ASSERT_EQ(b.m_Order.size(), size_t(n));
    std::vector<uint32_t> order = b.m_Order;
    // Sorted, with no equal neighbours and n - 1 as the largest value, n unsigned numbers can only
    // be 0 to n - 1, each present once.
    std::sort(order.begin(), order.end());
    EXPECT_EQ(std::adjacent_find(order.begin(), order.end()), order.end());
    EXPECT_EQ(order.back(), n - 1);
    q.Clear();
}

} // namespace

namespace {

// Coloured quads through the queue on OpenGL: an opaque single quad, three
// instanced quads (method 2, one draw) and a blended quad; the read-back
// picture holds each colour in its place.
class RenderQueueGl : public queuetest::QueueFixture {};

TEST_F(RenderQueueGl, QueuedQuadsLandInThePicture)
{
    // Without a GL device the test is skipped, unless the environment demands GL; then the same
    // condition is a failure.
    if (!Start(gfx::BackendKind::Gl)) {
        if (gfxtest::GlRequired())
            FAIL() << "OpenGL is required (ZAD_REQUIRE_GL=1) but the device cannot be made";
        GTEST_SKIP() << "no OpenGL through EGL here";
    }
    queuetest::SetInstanceCap(32);
    ZAD::RenderQueue q(1);
    q.SetPassIndex(0);
    QuadObj* pRed = Make(false);
    pRed->m_Color = gfx::Vec4{1.0f, 0.0f, 0.0f, 1.0f};
    q.Add(pRed, false);
    const gfx::Vec4 colours[3] = {{0.0f, 1.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 0.0f, 1.0f}};
    for (int i = 0; i < 3; ++i) {
        QuadObj* p = Make(true);
        // The picture is 64 pixels wide and spans 2 units, so a step of 0.5 moves a quad by 16
        // pixels: the centres lie at x = 24, 40 and 56, beside the red quad at 8.
        p->m_Offset = gfx::Vec4{0.5f * float(i + 1), 0.0f, 0.0f, 0.0f};
        p->m_Color = colours[i];
        q.Add(p, false);
    }
    QuadObj* pGlass = Make(false, true);
    pGlass->m_Offset = gfx::Vec4{0.0f, -0.5f, 0.0f, 0.0f};
    pGlass->m_Color = gfx::Vec4{1.0f, 1.0f, 1.0f, 0.5f};
    q.Add(pGlass, false);

    ZAD::RenderDevice::SetClearColor(0xFF000000u);
    ZAD::RenderDevice::BeginScene();
    ZAD::RenderDevice::SetRenderTarget(0);
    ZAD::RenderDevice::Clear(1);
    // The counter may already hold calls of this frame, so only the difference is checked: red
    // quad, instanced run and blended quad make 3.
    const uint32_t nBefore = ZAD::RenderDevice::GetFrameDrawCalls();
    q.Prepare();
    q.DrawOpaque();
    q.DrawAlphaBlended();
    EXPECT_EQ(ZAD::RenderDevice::GetFrameDrawCalls() - nBefore, 3u);
    ZAD::RenderDevice::EndScene();

    const std::vector<uint32_t> px = gfxtest::ReadPixels(Gfx());
    ASSERT_EQ(px.size(), 64u * 64u);
    // Masks out alpha, leaving red in the top byte of the 24 bits, then green, then blue.
    auto at = [&](int x, int y) { return px[size_t(y) * 64 + size_t(x)] & 0x00FFFFFFu; };
    EXPECT_EQ(at(8, 8), 0xFF0000u);
    EXPECT_EQ(at(24, 8), 0x00FF00u);
    EXPECT_EQ(at(40, 8), 0x0000FFu);
    EXPECT_EQ(at(56, 8), 0xFFFF00u);
    // White at half opacity over the black background gives about 127.5 in each channel, so either
    // rounding passes.
    const uint32_t glass = at(8, 24);
    for (int shift : {0, 8, 16})
        EXPECT_NEAR(int((glass >> shift) & 0xFF), 128, 1) << shift;
    // Two points no quad covers, below and to the right of the blended one, still show the clear
    // colour.
    EXPECT_EQ(at(8, 40), 0u);
    EXPECT_EQ(at(24, 24), 0u);
    q.Clear();
}

} // namespace
