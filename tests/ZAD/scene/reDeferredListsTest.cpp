#include "ZAD/scene/reDeferredLists.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "tests/ZAD/scene/reQueueTestUtil.h"
#include "ZAD/device/crLog.h"
#include "tests/ZAD/shaders/reShaderTestUtil.h"

namespace {

using queuetest::QuadObj;

class DeferredListsTest : public zadtest::RenderDeviceTest {
protected:
    void SetUp() override
    {
        zadtest::RenderDeviceTest::SetUp();
        ZAD::ClearDeferred();
        ASSERT_TRUE(m_Geometry.Create(Gfx()));
    }
    void TearDown() override
    {
        ZAD::SetUploadAttempt(nullptr);
        ZAD::ClearDeferred();
        m_Geometry.~QuadGeometry();
        new (&m_Geometry) queuetest::QuadGeometry();
        zadtest::RenderDeviceTest::TearDown();
    }
    // The first vertex of the quad's buffer.
    float FirstX()
    {
        float f = 0.0f;
        std::memcpy(&f, m_Geometry.m_Vertices.Lock(0, 1, 0), 4);
        m_Geometry.m_Vertices.Unlock();
        return f;
    }

    queuetest::QuadGeometry m_Geometry;
};

TEST_F(DeferredListsTest, AReleasedObjectIsDestroyedAtTheSecondDrain)
{
    int nDestroyed = 0;
    auto* p = new QuadObj(&m_Geometry, nullptr, nullptr);
    p->m_pDestroyed = &nDestroyed;
    std::thread([&] { ZAD::DeferRelease(p); }).join();
    EXPECT_TRUE(ZAD::HasDeferredWork());
    ZAD::DrainDeferred();
    EXPECT_EQ(nDestroyed, 0);
    EXPECT_TRUE(ZAD::HasDeferredWork()); // now in the destroy list
    ZAD::DrainDeferred();
    EXPECT_EQ(nDestroyed, 1);
    EXPECT_FALSE(ZAD::HasDeferredWork());
}

TEST_F(DeferredListsTest, ObjectUpdatesAloneAreNoDeferredWork)
{
    int nUpdates = 0;
    static int* s_pUpdates;
    s_pUpdates = &nUpdates;
    ZAD::DeferredHooks hooks;
    hooks.m_pfnUpdateObject = [](ZOK::GameObject*) { ++*s_pUpdates; };
    ZAD::SetDeferredHooks(hooks);
    auto* pObject = reinterpret_cast<ZOK::GameObject*>(uintptr_t(0x1000));
    ZAD::DeferObjectUpdate(pObject);
    EXPECT_FALSE(ZAD::HasDeferredWork());
    ZAD::DrainDeferred();
    EXPECT_EQ(nUpdates, 1);
    ZAD::DeferCreation(pObject);
    ZAD::DeferCreation(pObject); // a set: once per half
    EXPECT_EQ(ZAD::GetDeferredCount(2), 1);
    EXPECT_TRUE(ZAD::HasDeferredWork());
    ZAD::DeferRecreation(pObject);
    EXPECT_TRUE(ZAD::IsQueuedForRecreation(pObject));
    ZAD::SetDeferredHooks(ZAD::DeferredHooks());
}

TEST_F(DeferredListsTest, ACopiedUploadIgnoresLaterChangesOfTheSource)
{
    float v[12] = {7.0f};
    std::thread([&] { ZAD::QueueVertexUpload(&m_Geometry.m_Vertices, 0, 4, v, 2, 0, false); }).join();
    v[0] = 9.0f;
    EXPECT_EQ(ZAD::GetUploadCount(), 1);
    EXPECT_EQ(FirstX(), -1.0f);
    ZAD::DrainDeferred();
    EXPECT_EQ(FirstX(), 7.0f);
    // Immediate uploads write at once and queue nothing.
    ZAD::QueueVertexUpload(&m_Geometry.m_Vertices, 0, 4, v, 2, 0, true);
    EXPECT_EQ(FirstX(), 9.0f);
    EXPECT_EQ(ZAD::GetUploadCount(), 0);
}

// An upload queued without a copy (mode 0) writes what the source holds
// when the drain runs, and the drain leaves the caller's memory alone.
TEST_F(DeferredListsTest, AnUncopiedUploadWritesTheSourceAsTheDrainFindsIt)
{
    float v[12] = {5.0f};
    std::thread([&] { ZAD::QueueVertexUpload(&m_Geometry.m_Vertices, 0, 4, v, 0, 0, false); }).join();
    v[0] = 6.0f;
    EXPECT_EQ(ZAD::GetUploadCount(), 1);
    ZAD::DrainDeferred();
    EXPECT_EQ(FirstX(), 6.0f);
    EXPECT_EQ(ZAD::GetUploadCount(), 0);
}

// Objects waiting for a render object reach the creation hook once per
// drain however often they were queued; re-creations reach theirs.
TEST_F(DeferredListsTest, CreationsAndRecreationsReachTheirHooksOnce)
{
    static std::vector<std::pair<char, ZOK::GameObject*>> s_Calls;
    s_Calls.clear();
    ZAD::DeferredHooks hooks;
    hooks.m_pfnEnsureRenderObject = [](ZOK::GameObject* p) { s_Calls.emplace_back('c', p); };
    hooks.m_pfnRecreateRenderObject = [](ZOK::GameObject* p) { s_Calls.emplace_back('r', p); };
    ZAD::SetDeferredHooks(hooks);
    auto* pA = reinterpret_cast<ZOK::GameObject*>(uintptr_t(0x2000));
    auto* pB = reinterpret_cast<ZOK::GameObject*>(uintptr_t(0x3000));
    std::thread([&] {
        ZAD::DeferCreation(pA);
        ZAD::DeferCreation(pB);
        ZAD::DeferCreation(pA);
        ZAD::DeferRecreation(pB);
    }).join();
    ZAD::DrainDeferred();
    const std::vector<std::pair<char, ZOK::GameObject*>> expected = {{'c', pA}, {'c', pB}, {'r', pB}};
    EXPECT_EQ(s_Calls, expected);
    ZAD::DrainDeferred();
    EXPECT_EQ(s_Calls.size(), 3u) << "carried out once";
    // Without hooks the lists are emptied all the same.
    ZAD::SetDeferredHooks(ZAD::DeferredHooks());
    ZAD::DeferCreation(pA);
    ZAD::DeferRecreation(pA);
    ZAD::DrainDeferred();
    EXPECT_EQ(s_Calls.size(), 3u);
    EXPECT_FALSE(ZAD::HasDeferredWork());
}

// A load's rollback removes its own uploads, not those another producer
// queued meanwhile.
TEST_F(DeferredListsTest, RollbackRemovesExactlyTheLoadsUploads)
{
    float a[12] = {1.0f}, b[12] = {2.0f};
    int nRemoved = -1;
    std::thread([&] {
        ZAD::UploadRollback load;
        ZAD::QueueVertexUpload(&m_Geometry.m_Vertices, 0, 4, a, 2, 0, false);
        std::thread([&] { ZAD::QueueVertexUpload(&m_Geometry.m_Vertices, 0, 4, b, 2, 0, false); }).join();
        ZAD::QueueIndexUpload(&m_Geometry.m_Indices, 0, 1, a, 2, 0, false);
        EXPECT_EQ(load.GetRecordedCount(), 2);
        nRemoved = load.CancelUploads();
    }).join();
    EXPECT_EQ(nRemoved, 2);
    EXPECT_EQ(ZAD::GetUploadCount(), 1);
    ZAD::DrainDeferred();
    EXPECT_EQ(FirstX(), 2.0f);
}

// Uploads that keep failing are tried ten rounds, once more, then dropped
// with a log line.
TEST_F(DeferredListsTest, AnUploadThatKeepsFailingIsDroppedWithALogLine)
{
    static int s_nTries;
    s_nTries = 0;
    ZAD::SetUploadAttempt([](ZAD::DeferredUpload&) {
        ++s_nTries;
        return false;
    });
    float v[12] = {};
    std::thread([&] { ZAD::QueueVertexUpload(&m_Geometry.m_Vertices, 0, 4, v, 2, 0, false); }).join();
    ZADTest::LogCatcher log({&ZAD::g_dcZAD});
    ZAD::DrainDeferred();
    EXPECT_EQ(s_nTries, 11);
    EXPECT_TRUE(log.Has("dropped after 10 failed rounds")) << log.All();
    EXPECT_EQ(ZAD::GetUploadCount(), 0);
    ZAD::DrainDeferred();
    EXPECT_EQ(s_nTries, 11);
}

// Producers on other threads append while the device thread drains: every
// entry is carried out exactly once (the append and the flip exclude each
// other).
TEST_F(DeferredListsTest, AppendsFromOtherThreadsNeverGetLost)
{
    static std::atomic<int> s_nUpdates;
    s_nUpdates = 0;
    ZAD::DeferredHooks hooks;
    hooks.m_pfnUpdateObject = [](ZOK::GameObject*) { ++s_nUpdates; };
    ZAD::SetDeferredHooks(hooks);
    std::atomic<bool> bDone{false};
    const int nEach = 20000;
    std::thread producers[2];
    for (std::thread& t : producers)
        t = std::thread([&] {
            for (int i = 0; i < nEach; ++i)
                ZAD::DeferObjectUpdate(reinterpret_cast<ZOK::GameObject*>(uintptr_t(0x1000 + i)));
        });
    std::thread watcher([&] {
        for (std::thread& t : producers)
            t.join();
        bDone = true;
    });
    while (!bDone)
        ZAD::DrainDeferred();
    watcher.join();
    ZAD::DrainDeferred();
    ZAD::DrainDeferred();
    EXPECT_EQ(s_nUpdates.load(), 2 * nEach);
    ZAD::SetDeferredHooks(ZAD::DeferredHooks());
}

} // namespace
