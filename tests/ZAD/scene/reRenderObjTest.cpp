/*
 * Tests the base of render objects and their operations: choice of shaders by flags, parameters,
 * sort keys, light masks, world matrices and viewer distances. The recurring question is what
 * happens away from the device thread. Work that can be finished there is done at once; the rest
 * goes into a deferred list that DrainDeferred carries out on the device thread. The fixture
 * supplies a fake shader cache, which decides what is ready, and helper threads play the build
 * thread. The deferred lists and the frame parity are global, so tests have to leave them as they
 * found them.
 */
#include "ZAD/scene/reRenderObj.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <thread>

#include "ZAD/scene/reDeferredLists.h"
#include "ZAD/shaders/reMaterial.h"
#include "ZAD/shaders/reShaderCache.h"
#include "tests/ZAD/scene/reQueueTestUtil.h"
#include "tests/ZAD/shaders/reShaderTestUtil.h"

namespace {

using queuetest::QuadObj;

// A shader cache that has the variants it was given, makes the others only
// where it may (the device thread), and remembers what it made.
class FakeShaderCache : public ZADTest::NullShaderCache {
public:
    // Looks the variant up by m_nC alone. A missing one is made only if the caller may create;
    // otherwise the result is null, which is how an object learns that it has to wait.
    void GetShader(ZUB::RCPtr<ZAD::Shader>& out, const char*, const ZAD::ShaderDefines& d, bool bMayCreate) override
    {
        // Counts hits as well as misses, so a test can prove that the cache was not asked at all.
        ++m_nLookups;
        auto it = m_Ready.find(d.m_nC);
        if (it != m_Ready.end())
            out = it->second;
        else if (bMayCreate)
            out = m_Ready[d.m_nC] = ZUB::RCPtr<ZAD::Shader>(new ZAD::Shader());
        else
            out = nullptr;
    }
    void GetShaderByName(ZUB::RCPtr<ZAD::Shader>& out, const char*) override { out = nullptr; }
    void GetDefaultShader(ZUB::InternedStr& out) override { out = ZUB::InternedStr(""); }

    std::map<uint16_t, ZUB::RCPtr<ZAD::Shader>> m_Ready;
    int m_nLookups = 0;
};

class RenderObjTest : public zadtest::RenderDeviceTest {
protected:
    void SetUp() override
    {
        zadtest::RenderDeviceTest::SetUp();
        ZAD::SetShaderCache(&m_Cache);
        // Entries left by another test would spoil the counts.
        ZAD::ClearDeferred();
        m_pMaterial = new ZAD::Material();
        m_pMaterial->SetShader("shaders/test.fx", ZAD::ShaderDefines());
        // Variant 0 is ready from the start, so a material with the initial flags can be set on
        // either thread.
        m_Cache.m_Ready[0] = new ZAD::Shader(); // flags 0x40000000
    }
    void TearDown() override
    {
        // Waiting entries are dropped while the fixture's objects and the device still exist.
        ZAD::ClearDeferred();
        ZAD::SetShaderCache(nullptr);
        zadtest::RenderDeviceTest::TearDown();
    }
    // Runs f on another thread and waits for it. Only the thread's identity matters: nothing runs
    // at the same time, so the tests need no locks.
    template <class F>
    static void OffDeviceThread(F f)
    {
        std::thread t(f);
        t.join();
    }

    FakeShaderCache m_Cache;
    ZUB::RCPtr<ZAD::Material> m_pMaterial;
    queuetest::QuadGeometry m_Geometry;
};

TEST_F(RenderObjTest, ShaderFlagsWaitForTheDeviceThreadWhenTheShaderIsMissing)
{
    QuadObj obj(&m_Geometry, nullptr, nullptr);
    OffDeviceThread([&] { obj.SetMaterial(m_pMaterial.Get()); });
    ZAD::IRenderOp& op = obj;
    ASSERT_EQ(op.GetShader(0), m_Cache.m_Ready[0].Get());
    // List 4 counts waiting materials, list 5 waiting shader flags and list 6 waiting world
    // matrices.
    EXPECT_EQ(ZAD::GetDeferredCount(4), 0);

    // The same flags again: nothing happens.
    OffDeviceThread([&] { obj.ZAD::IRenderObj::SetShaderFlags(ZAD::kInitialShaderFlags); });
    EXPECT_FALSE(ZAD::HasDeferredWork());

    // Variant 8 (flag 2) is not compiled: off the device thread nothing changes
    // and exactly one entry waits.
    OffDeviceThread([&] { obj.ZAD::IRenderObj::SetShaderFlags(0x40000002u); });
    // Flags and shaders change together or not at all, so the object can still be drawn with the
    // old pair.
    EXPECT_EQ(obj.ZAD::IRenderObj::m_nShaderFlags, ZAD::kInitialShaderFlags);
    EXPECT_EQ(op.GetShader(0), m_Cache.m_Ready[0].Get());
    EXPECT_EQ(ZAD::GetDeferredCount(5), 1);
    // Asked with count, because the index operator would add an empty entry and make the variant
    // look present.
    EXPECT_EQ(m_Cache.m_Ready.count(8), 0u);

    // The device thread's drain carries it out: the cache makes the shader.
    ZAD::DrainDeferred();
    EXPECT_EQ(obj.ZAD::IRenderObj::m_nShaderFlags, 0x40000002u);
    ASSERT_EQ(m_Cache.m_Ready.count(8), 1u);
    EXPECT_EQ(op.GetShader(0), m_Cache.m_Ready[8].Get());
    // The second pass has taken the new shader as well.
    EXPECT_EQ(op.GetShader(1), m_Cache.m_Ready[8].Get());
    EXPECT_FALSE(ZAD::HasDeferredWork());

    // On the device thread the same kind of call succeeds at once.
    obj.ZAD::IRenderObj::SetShaderFlags(0x40000040u);
    EXPECT_EQ(obj.ZAD::IRenderObj::m_nShaderFlags, 0x40000040u);
    EXPECT_FALSE(ZAD::HasDeferredWork());
}

// An object drawn by the main view and cast into the shadow map gets flags
// 0x14 and 0x10 in turn every frame (the shadow view keeps the receiving
// bits but bit 4); both select the same shaders, which the object keeps
// without asking the cache again. Flags of another variant and a new
// material ask again.
TEST_F(RenderObjTest, FlagsOfTheSameShaderVariantsKeepTheShadersWithoutALookup)
{
    QuadObj obj(&m_Geometry, nullptr, nullptr);
    ZAD::IRenderOp& op = obj;
    obj.SetMaterial(m_pMaterial.Get());
    // Called on the device thread, so the missing variant 2 is made on the spot.
    obj.ZAD::IRenderObj::SetShaderFlags(0x40000014u);
    ZAD::Shader* pReceiving = op.GetShader(0);
    ASSERT_NE(pReceiving, nullptr);
    ASSERT_EQ(pReceiving, m_Cache.m_Ready[2].Get()); // variant 2: bit 0x10
    EXPECT_EQ(op.GetShader(1), m_Cache.m_Ready[0].Get()); // the reflection drops 0x10
    // Taken after the first lookups; the loop must not raise it.
    const int nLookups = m_Cache.m_nLookups;
    for (int i = 0; i < 3; ++i) {
        // Alternates between the threads, as the new flags must be taken over on both without a
        // deferred entry.
        OffDeviceThread([&] { obj.ZAD::IRenderObj::SetShaderFlags(0x40000010u); });
        EXPECT_EQ(obj.ZAD::IRenderObj::m_nShaderFlags, 0x40000010u);
        obj.ZAD::IRenderObj::SetShaderFlags(0x40000014u);
        EXPECT_EQ(obj.ZAD::IRenderObj::m_nShaderFlags, 0x40000014u);
    }
    EXPECT_EQ(m_Cache.m_nLookups, nLookups);
    EXPECT_EQ(op.GetShader(0), pReceiving);
    EXPECT_FALSE(ZAD::HasDeferredWork());

    struct Case {
        const char* szWhat;
        std::function<void()> change;
        uint32_t nFlags;
        uint16_t nVariant;
    };
    // The order matters, as each case starts from the flags of the one before. The last repeats
    // the flags 0x40000010, so only its new material can account for the lookups.
    const Case cases[] = {
        {"another variant", [] {}, 0x40000040u, 1},
        {"back to the first", [] {}, 0x40000010u, 2},
        {"a new material",
         [this, &obj] {
             m_pMaterial = new ZAD::Material();
             m_pMaterial->SetShader("shaders/test.fx", ZAD::ShaderDefines());
             obj.SetMaterial(m_pMaterial.Get());
         },
         0x40000010u, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        const int nBefore = m_Cache.m_nLookups;
        // The change comes first and the flags after it; the count was taken before both.
        c.change();
        obj.ZAD::IRenderObj::SetShaderFlags(c.nFlags);
        EXPECT_GT(m_Cache.m_nLookups, nBefore);
        EXPECT_EQ(op.GetShader(0), m_Cache.m_Ready[c.nVariant].Get());
    }
}

TEST_F(RenderObjTest, AMaterialWhoseShaderIsMissingIsDeferredWithAReference)
{
    // Now even variant 0 is missing, so the material can't be resolved off the device thread.
    m_Cache.m_Ready.clear();
    QuadObj obj(&m_Geometry, nullptr, nullptr);
    const int32_t nRefs = m_pMaterial->GetRefCount();
    OffDeviceThread([&] { obj.SetMaterial(m_pMaterial.Get()); });
    EXPECT_EQ(ZAD::GetDeferredCount(4), 1);
    // The waiting entry holds a reference, so the material can't vanish before the drain.
    // Afterwards the count is back where it was: the object itself adds none.
    EXPECT_EQ(m_pMaterial->GetRefCount(), nRefs + 1);
    ZAD::DrainDeferred();
    EXPECT_EQ(m_pMaterial->GetRefCount(), nRefs);
    EXPECT_NE(static_cast<ZAD::IRenderOp&>(obj).GetShader(0), nullptr);
}

TEST_F(RenderObjTest, AnEleventhOrRepeatedParameterIsIgnored)
{
    QuadObj obj(&m_Geometry, nullptr, nullptr); // has Offset and Color
    float values[12] = {};
    // The name is taken, so the new address is dropped; the last check shows that the first one
    // stayed.
    obj.AddOpsParam("Color", 0, &values[0]);
    EXPECT_EQ(obj.m_nParams, 2u);
    // Two parameters exist, so P0 to P7 fill the ten places and P8 and P9 are ignored. The last
    // entry, index 9, is P7.
    for (int i = 0; i < 10; ++i)
        obj.AddOpsParam(("P" + std::to_string(i)).c_str(), 0, &values[i]);
    EXPECT_EQ(obj.m_nParams, 10u);
    EXPECT_EQ(obj.m_Params[9].m_Name, ZUB::InternedStr("P7"));
    EXPECT_EQ(obj.m_Params[1].m_pValue, &obj.m_Color);
}

TEST_F(RenderObjTest, SortKeysAreEqualForEqualGeometry)
{
    // Both hold the same quad but in buffers of their own, and it is the buffers that tell the
    // keys apart.
    queuetest::QuadGeometry one, other;
    ASSERT_TRUE(one.Create(Gfx()));
    ASSERT_TRUE(other.Create(Gfx()));
    QuadObj a(&one, nullptr, nullptr), b(&one, nullptr, nullptr), c(&other, nullptr, nullptr);
    EXPECT_EQ(a.m_nSortKey, b.m_nSortKey);
    EXPECT_NE(a.m_nSortKey, c.m_nSortKey);
    // Only the third argument changes, from 0 to 4. It belongs to the vertex side, so the lower
    // half of the key stays equal.
    a.ComputeSortKey(&one.m_Vertices, &one.m_Indices, 4, 0);
    EXPECT_NE(a.m_nSortKey, b.m_nSortKey);
    // The halves keep their layout: vertex side high, index side low.
    EXPECT_EQ(a.m_nSortKey & 0xFFFFFFFFu, b.m_nSortKey & 0xFFFFFFFFu);
    // The 16-bit pieces are combined by exclusive or: 0x1234 with 0x5678 gives 0x444C, and the
    // four pieces below give 0x4444.
    EXPECT_EQ(ZAD::FoldKeyPart(0x12345678u), 0x1234u ^ 0x5678u);
    EXPECT_EQ(ZAD::FoldKeyPart(0x1111222233334444ull), 0x1111u ^ 0x2222u ^ 0x3333u ^ 0x4444u);
}

TEST_F(RenderObjTest, LightMasksToggleBitsModulo64)
{
    struct Case {
        std::vector<int32_t> slots;
        uint64_t nMask;
    };
    // Slot 67 is bit 3 modulo 64, so it cancels slot 3; -1 lands on bit 63. In the fourth case the
    // two ones cancel and bit 0 remains.
    const Case cases[] = {{{3, 67}, 0}, {{3}, 8}, {{-1}, 1ull << 63}, {{0, 1, 1}, 1}, {{}, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(ZAD::LightMaskOf(c.slots.data(), int(c.slots.size())), c.nMask);
}

TEST_F(RenderObjTest, WorldMatricesOfQueuedObjectsWaitForTheDrain)
{
    QuadObj obj(&m_Geometry, nullptr, nullptr);
    obj.m_Transform.SetPosition(gfx::Vec3{1.0f, 2.0f, 3.0f});
    // The object is in no queue, so the matrix changes at once even off the device thread.
    OffDeviceThread([&] { obj.UpdateWorldMatrix(); });
    EXPECT_FLOAT_EQ(obj.m_World.m[3][1], 2.0f);

    // Stands in for a queue that holds the object. Its matrix may be in use for drawing, so the
    // old value 2 has to stay until the drain.
    obj.m_nQueued = 1;
    obj.m_Transform.SetPosition(gfx::Vec3{5.0f, 6.0f, 7.0f});
    OffDeviceThread([&] { obj.UpdateWorldMatrix(); });
    EXPECT_FLOAT_EQ(obj.m_World.m[3][1], 2.0f);
    EXPECT_EQ(ZAD::GetDeferredCount(6), 1);
    ZAD::DrainDeferred();
    EXPECT_FLOAT_EQ(obj.m_World.m[3][1], 6.0f);
    // No queue will release this made-up reference, so the test takes it back.
    obj.m_nQueued = 0;
}

// The device thread and the build thread use opposite copies; a flip hands
// the build side's copy to the device thread.
TEST_F(RenderObjTest, ViewerDistancesAreKeptPerFrameParity)
{
    QuadObj obj(&m_Geometry, nullptr, nullptr);
    // The test itself runs on the device thread and writes that side's copy; the helper thread
    // then writes the other.
    obj.SetOpsViewerDistance(1.0f);
    OffDeviceThread([&] { obj.SetOpsViewerDistance(2.0f); });
    EXPECT_EQ(obj.GetViewerDistance(), 1.0f);
    ZAD::FlipFrameParity();
    EXPECT_EQ(obj.GetViewerDistance(), 2.0f);
    float fBuild = 0.0f;
    OffDeviceThread([&] { fBuild = obj.GetViewerDistance(); });
    EXPECT_EQ(fBuild, 1.0f);
    // The parity is global, so a second flip restores it for later tests.
    ZAD::FlipFrameParity();
}

TEST_F(RenderObjTest, ObjectsStartUnplacedOpaqueAndUnfiled)
{
    // Other objects may be alive, so the count is compared with this starting value.
    const int nLive = ZAD::GetLiveRenderObjectCount();
    {
        QuadObj obj(&m_Geometry, nullptr, nullptr);
        EXPECT_EQ(ZAD::GetLiveRenderObjectCount(), nLive + 1);
        // Not a number marks an object without a place. It differs even from itself, so it has to
        // be tested with isnan.
        EXPECT_TRUE(std::isnan(obj.m_Transform.m_Pos.x));
        EXPECT_EQ(obj.GetLodIndex(), -1);
        EXPECT_EQ(obj.m_nCollectorIndex, -1);
        EXPECT_EQ(obj.GetOpacity(), 1.0f);
        EXPECT_EQ(obj.ZAD::IRenderObj::m_nShaderFlags, 0x40000000u);
        EXPECT_EQ(obj.m_nBlendLayer, 1);
        obj.m_Transform.SetPosition(gfx::Vec3{10.0f, 0.0f, 0.0f});
        obj.m_Transform.SetScale(2.0f);
        obj.RebuildWorldMatrix();
        obj.UpdateBounds();
        // The local sphere has its centre at 0 and radius 1: moved by 10 and scaled by 2 it has
        // its centre at x = 10 and radius 2.
        EXPECT_FLOAT_EQ(obj.m_Sphere[0], 10.0f);
        EXPECT_FLOAT_EQ(obj.m_Sphere[3], 2.0f);
    }
    // The object has gone out of scope, and its destructor has taken it off the count.
    EXPECT_EQ(ZAD::GetLiveRenderObjectCount(), nLive);
}

} // namespace
