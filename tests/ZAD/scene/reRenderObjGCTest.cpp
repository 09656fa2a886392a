/*
 * Tests the collector that destroys render objects no view has taken for a while, and the queue of
 * debug drawings for entities. The collector has two lists: render objects tied to a game object,
 * and render objects registered alone. Tests give objects a last view frame, call CollectIdle with
 * a later frame number, and read the result from the list counts, the game objects and a shared
 * counter of destructions. Hooks and the debug drawer are global and go back to empty ones at the
 * end.
 */
#include "ZAD/scene/reRenderObjGC.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ZOK/objects/geObject.h"
#include "tests/ZAD/scene/reQueueTestUtil.h"

namespace {

using queuetest::QuadObj;

// Game objects with quad render objects that count their destruction.
class RenderObjGCTest : public testing::Test {
protected:
    void TearDown() override
    {
        // What is left is destroyed while the hooks, the geometry and the counter still exist.
        m_GC.Collect();
        ZAD::SetRenderObjGCHooks(ZAD::RenderObjGCHooks());
    }
    // The caller gets a bare pointer. Once registered, the object is destroyed by the collector,
    // so a test must not delete it.
    QuadObj* NewRenderObj(int32_t nLastView)
    {
        auto* r = new QuadObj(&m_Geometry, nullptr, nullptr);
        r->m_pDestroyed = &m_nDestroyed;
        r->m_nLastViewFrame = nLastView;
        return r;
    }
    ZOK::GameObject* Track(int32_t nLastView)
    {
        m_Objects.push_back(std::make_unique<ZOK::GameObject>());
        ZOK::GameObject* g = m_Objects.back().get();
        QuadObj* r = NewRenderObj(nLastView);
        g->SetRenderObj(r);
        // Set so that a test can see the collector clear it along with the render object.
        g->SetFlags(ZOK::kGofRebuildRenderObj);
        m_GC.Register(g, r);
        return g;
    }

    // Never filled with buffers: these objects are not drawn, they only need a geometry to point
    // to.
    queuetest::QuadGeometry m_Geometry;
    ZAD::RenderObjGC m_GC;
    std::vector<std::unique_ptr<ZOK::GameObject>> m_Objects;
    int m_nDestroyed = 0;
};

TEST_F(RenderObjGCTest, EachSweepExaminesABoundedShareOfTheList)
{
    struct Case {
        int nObjects;
        int32_t nExamined;
    };
    // The counts fit 63 + n / 32 in whole numbers, limited to the length of the list: 100 gives 63
    // + 3 = 66 and 3200 gives 163, while 64 would give 65 and stops at 64.
    for (const Case c : {Case{100, 66}, Case{64, 64}, Case{10, 10}, Case{3200, 163}}) {
        for (int i = 0; i < c.nObjects; ++i)
            Track(1000);
        // The frame equals the last view, so nothing is idle and the list keeps its length.
        m_GC.CollectIdle(1000);
        EXPECT_EQ(m_GC.GetLastExamined(), c.nExamined) << c.nObjects;
        EXPECT_EQ(m_GC.GetObjectCount(), c.nObjects);
        // Empties the list so that the next case starts from its own count.
        m_GC.Collect();
    }
}

TEST_F(RenderObjGCTest, ObjectsUntakenFor200FramesAreKeptAndCollectedAt201)
{
    ZOK::GameObject* g = Track(10);
    ZOK::GameObject* pFresh = Track(300);
    // 210 - 10 = 200 frames is still kept; one frame more and the object goes. The other was last
    // seen at 300, ahead of both sweeps, and stays.
    m_GC.CollectIdle(210);
    EXPECT_NE(g->GetRenderObj(), nullptr);
    m_GC.CollectIdle(211);
    EXPECT_EQ(g->GetRenderObj(), nullptr);
    EXPECT_EQ(g->GetFlags() & ZOK::kGofRebuildRenderObj, 0u);
    EXPECT_EQ(m_nDestroyed, 1);
    EXPECT_EQ(m_GC.GetObjectCount(), 1);
    // The moved entry knows its new place.
    EXPECT_EQ(static_cast<ZAD::IRenderObj*>(pFresh->GetRenderObj())->m_nCollectorIndex, 0);
}

TEST_F(RenderObjGCTest, CollectDestroysEverythingAndUnlinkOfAStrangerDoesNothing)
{
    for (int i = 0; i < 5; ++i)
        Track(1000);
    // Lives on the stack and was never registered, so the collector must neither remove nor delete
    // anything for it.
    QuadObj stranger(&m_Geometry, nullptr, nullptr);
    m_GC.Unlink(&stranger);
    m_GC.UnlinkRenderObj(&stranger);
    EXPECT_EQ(m_GC.GetObjectCount(), 5);
    static int s_nRemoved;
    // The initial value of a static is set only once, so a repeated run of the test needs this.
    s_nRemoved = 0;
    ZAD::RenderObjGCHooks hooks;
    hooks.m_pfnRemoveFromPatchTree = [](ZAD::IRenderObj*) { ++s_nRemoved; };
    ZAD::SetRenderObjGCHooks(hooks);
    m_GC.RegisterRenderObj(NewRenderObj(0));
    m_GC.Collect();
    // Five objects tied to game objects and one registered alone. The hook ran only for the last.
    EXPECT_EQ(m_nDestroyed, 6);
    EXPECT_EQ(s_nRemoved, 1);
    for (auto& g : m_Objects) {
        EXPECT_EQ(g->GetRenderObj(), nullptr);
        EXPECT_EQ(g->GetFlags() & ZOK::kGofRebuildRenderObj, 0u);
    }
}

// Patch-tree objects never taken by a view stay; finished particle systems
// go ten frames after their last view.
TEST_F(RenderObjGCTest, RenderObjectListRules)
{
    // Differs from a quad only in its type, which is what the collector goes by.
    struct Particles : QuadObj {
        using QuadObj::QuadObj;
        int32_t GetTypeId() override { return ZAD::kRoParticles; }
    };
    ZAD::RenderObjGCHooks hooks;
    hooks.m_pfnIsParticleSystemFinished = [](ZAD::IRenderObj*) { return true; };
    ZAD::SetRenderObjGCHooks(hooks);
    // A last view frame of 0 stands for never taken.
    QuadObj* pNever = NewRenderObj(0);
    auto* pSparks = new Particles(&m_Geometry, nullptr, nullptr);
    pSparks->m_pDestroyed = &m_nDestroyed;
    pSparks->m_nLastViewFrame = 100;
    m_GC.RegisterRenderObj(pNever);
    m_GC.RegisterRenderObj(pSparks);
    // 110 - 100 = 10 frames, still kept; at 111 the finished particles go.
    m_GC.CollectIdle(110);
    EXPECT_EQ(m_GC.GetRenderObjCount(), 2);
    m_GC.CollectIdle(111);
    EXPECT_EQ(m_GC.GetRenderObjCount(), 1);
    // Even after 100000 frames the object that was never taken remains.
    m_GC.CollectIdle(100000);
    EXPECT_EQ(m_GC.GetRenderObjCount(), 1);
    EXPECT_EQ(pNever->m_nCollectorIndex, 0);
}

TEST(EntityDebugTest, RequestsOffTheDeviceThreadAreDrawnAfterTheNextFlip)
{
    static std::vector<ZAD::IRenderObj*> s_Drawn;
    s_Drawn.clear();
    ZAD::EntityDebugDrawer drawer;
    drawer.m_pfnDrawEntity = [](ZAD::IRenderObj* p) { s_Drawn.push_back(p); };
    ZAD::SetEntityDebugDrawer(drawer);
    // Made-up addresses are enough, because the drawer only stores the pointers and nothing reads
    // through them.
    auto* pA = reinterpret_cast<ZAD::IRenderObj*>(uintptr_t(0x100));
    auto* pB = reinterpret_cast<ZAD::IRenderObj*>(uintptr_t(0x200));
    // With true the request is queued and not drawn; with false, as further down, it is drawn at
    // once and leaves no entry.
    ZAD::DrawEntityDebug(pA, true);
    ZAD::DrawQueuedEntityDebug(); // the other half: nothing yet
    EXPECT_TRUE(s_Drawn.empty());
    ZAD::FlipEntityDebugParity();
    ZAD::DrawQueuedEntityDebug();
    ASSERT_EQ(s_Drawn.size(), 1u);
    EXPECT_EQ(s_Drawn[0], pA);
    // Both halves are counted, so drawing has emptied the queue and not merely skipped an entry.
    EXPECT_EQ(ZAD::GetQueuedEntityDebugCount(0) + ZAD::GetQueuedEntityDebugCount(1), 0);
    ZAD::DrawEntityDebug(pB, false);
    EXPECT_EQ(s_Drawn.back(), pB);
    EXPECT_EQ(ZAD::GetQueuedEntityDebugCount(0) + ZAD::GetQueuedEntityDebugCount(1), 0);
    ZAD::SetEntityDebugDrawer(ZAD::EntityDebugDrawer());
}

} // namespace
