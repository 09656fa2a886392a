/*
 * Checks the path from a camera to the objects queued for a view. Camera tests compare matrices,
 * the mirrored camera and the distance factor with worked values; frustum and fade tests then
 * build on an updated camera. The view tests offer quads to a view and look at the return value,
 * the queue count and the quads' queued references. The last ones cover making the queues and the
 * frame's views, including refused allocations. Several settings are globals, which the tests put
 * back when they finish with them.
 */
#include "ZAD/scene/reRenderView.h"

#include <gtest/gtest.h>

#include <cmath>

#include "ZAD/config/reConfigVars.h"
#include "ZUB/core/crAlloc.h"
#include "tests/ZAD/scene/reQueueTestUtil.h"

namespace {

using queuetest::QuadObj;

gfx::Vec3 CameraSpace(const ZAD::CameraRecord& c, const gfx::Vec3& p) { return gfx::TransformCoord(p, c.m_View); }

// A camera at (3, 4, 10) looking along +x and somewhat down.
ZAD::CameraRecord LookingDown()
{
    ZAD::CameraRecord c;
    c.Init();
    // Arguments are the target, the frame to fill, the eye and the up vector; the camera looks 10
    // along x while dropping 5.
    ZAD::Frame::LookAt(gfx::Vec3(13.0f, 4.0f, 5.0f), c.m_Frame, gfx::Vec3(3.0f, 4.0f, 10.0f), gfx::Vec3(0, 0, 1));
    // Has to follow the placing of the frame, as the view matrix the tests use is derived from it.
    c.Update();
    c.UpdateDistanceFactor();
    return c;
}

TEST(CameraRecordTest, TheMirroredCameraSeesTheMirrorImageFlippedInX)
{
    const ZAD::CameraRecord engine = LookingDown();
    ZAD::CameraRecord mirrored;
    // With k = 4 a height z mirrors to 4 - z, so the camera at 10 lands at -6.
    ZAD::MirrorCamera(engine, 1.5f, mirrored); // plane z = 2, k = 4
    EXPECT_FLOAT_EQ(mirrored.m_Frame.m_Pos.x, 3.0f);
    EXPECT_FLOAT_EQ(mirrored.m_Frame.m_Pos.y, 4.0f);
    EXPECT_FLOAT_EQ(mirrored.m_Frame.m_Pos.z, -6.0f);
    EXPECT_FLOAT_EQ(mirrored.m_Frame.m_fScale, 1.0f);
    EXPECT_FLOAT_EQ(mirrored.m_fFovY, 1.287f);
    // One point lies below the plane and one above. Each is reflected with the same 4 - z, and the
    // second camera must see it at the same height and depth but with x negated.
    for (const gfx::Vec3 p : {gfx::Vec3(20.0f, 1.0f, 0.0f), gfx::Vec3(8.0f, -3.0f, 6.0f)}) {
        const gfx::Vec3 a = CameraSpace(engine, p);
        const gfx::Vec3 b = CameraSpace(mirrored, gfx::Vec3(p.x, p.y, 4.0f - p.z));
        EXPECT_NEAR(b.x, -a.x, 1e-4f);
        EXPECT_NEAR(b.y, a.y, 1e-4f);
        EXPECT_NEAR(b.z, a.z, 1e-4f);
    }
    // The mirrored camera looks up as steeply as the first looks down, and the factor does not
    // change.
    EXPECT_FLOAT_EQ(mirrored.m_fDistanceFactor, engine.m_fDistanceFactor);
}

TEST(CameraRecordTest, DefaultsPerspectiveAndDistanceFactor)
{
    ZAD::CameraRecord c;
    c.Init();
    EXPECT_FALSE(c.IsPlaced());
    // Init leaves the camera unplaced, so a position is given before the matrices are built.
    c.m_Frame.m_Pos = gfx::Vec3(0, 0, 0);
    c.Update();
    // Left-handed: the near plane maps to depth 0, the far plane to 1.
    const gfx::Vec4 n = gfx::Transform(gfx::Vec4{0, 0, 1.0f, 1}, gfx::Multiply(c.m_View, c.m_Projection));
    const gfx::Vec4 f = gfx::Transform(gfx::Vec4{0, 0, 2047.0f, 1}, gfx::Multiply(c.m_View, c.m_Projection));
    EXPECT_NEAR(n.z / n.w, 0.0f, 1e-5f);
    EXPECT_NEAR(f.z / f.w, 1.0f, 1e-5f);
    // Looking straight along z (down) gives 1.1 / 0.1; level gives 1.
    c.UpdateDistanceFactor();
    EXPECT_FLOAT_EQ(c.m_fDistanceFactor, 11.0f);
    // Row 2 of the frame is the direction of view, here turned from straight along z to level.
    c.m_Frame.m_Rows[2] = gfx::Vec3(0, 1, 0);
    c.UpdateDistanceFactor();
    EXPECT_FLOAT_EQ(c.m_fDistanceFactor, 1.0f);
}

// Camera at the origin looking along +z: the near plane is z = 1.
TEST(FrustumTest, SpheresWithinAThousandthOfAPlaneIntersectIt)
{
    ZAD::CameraRecord c;
    c.Init();
    c.m_Frame.m_Pos = gfx::Vec3(0, 0, 0);
    c.Update();
    ZAD::Frustum f;
    ZAD::ComputeFrustum(c, f);
    ASSERT_EQ(f.m_nPlanes, 6);
    // The mask selects the planes to test. The result is 0 for a sphere inside them all, a bit for
    // each plane it crosses, or kFrustumOutside.
    struct Case {
        float sphere[4];
        uint32_t nMask;
        uint32_t nExpected;
    };
    const uint32_t all = ZAD::kFrustumAllPlanes;
    // For the second row the sphere reaches z = 0.5 + 0.4995 = 0.9995, within 0.001 of the near
    // plane at 1, and counts as crossing; with radius 0.498 it reaches 0.998 and is outside.
    const Case cases[] = {
        {{0, 0, 10, 1}, all, 0},                            // inside every plane
        {{0, 0, 0.5f, 0.4995f}, 1, 1},                      // 0.0005 short of the near plane: touching
        {{0, 0, 0.5f, 0.498f}, 1, ZAD::kFrustumOutside},    // 0.002 short: outside
        {{0, 0, 1.0f, 0.1f}, all, 1},                       // across the near plane only
        {{0, 0, 2047.5f, 1.0f}, all, 2},                    // across the far plane only
        {{0, 0, 3000.0f, 1.0f}, all, ZAD::kFrustumOutside}, // beyond the far plane
        {{-100, 0, 10, 1}, all, ZAD::kFrustumOutside},      // left of the side plane
    };
    for (const Case& k : cases)
        EXPECT_EQ(f.TestSphere(k.sphere, k.nMask), k.nExpected) << k.sphere[2] << " " << k.sphere[3];
    // Planes outside the mask are not tested.
    const float far[4] = {0, 0, 3000.0f, 1.0f};
    // This sphere is beyond the far plane, but the mask names only the near plane, so the answer
    // is 0 as if it were inside.
    EXPECT_EQ(f.TestSphere(far, 1), 0u);
    EXPECT_EQ(f.TestBox(gfx::Vec3(-1, -1, 9), gfx::Vec3(1, 1, 11), ZAD::kFrustumAllPlanes), 0u);
    EXPECT_EQ(f.TestBox(gfx::Vec3(-1, -1, -5), gfx::Vec3(1, 1, -3), ZAD::kFrustumAllPlanes), ZAD::kFrustumOutside);
}

TEST(DistanceFadeTest, FadesBetweenFadeStartAndFarTimesG)
{
    ZAD::CameraRecord c;
    c.Init();
    c.m_Frame.m_Pos = gfx::Vec3(0, 0, 0);
    c.m_Frame.m_Rows[2] = gfx::Vec3(0, 1, 0);
    c.UpdateDistanceFactor(); // 1
    ZAD::g_DistanceModifier.m_fValue = 200.0f; // g = 2
    struct Case {
        float fDistance, fFar, fStart, fExpected;
    };
    // With g = 2, far 50 and start 40 become 100 and 80. At 90 half the range is left: 0.8 * (100
    // - 90) / (100 - 80) = 0.4. A far distance of 0 means no fading, and equal start and far give
    // full opacity right up to the limit.
    const Case cases[] = {{100.0f, 50.0f, 40.0f, 0.0f},  {80.0f, 50.0f, 40.0f, 0.8f}, {90.0f, 50.0f, 40.0f, 0.4f},
                          {1000.0f, 0.0f, 0.0f, 0.8f},   {99.9f, 50.0f, 50.0f, 0.8f}, {120.0f, 50.0f, 40.0f, 0.0f}};
    // The height of 7 must not count: with it the distance at 90 would be about 90.27 and the
    // result 0.389, outside the tolerance.
    for (const Case& k : cases)
        EXPECT_NEAR(ZAD::ComputeDistanceFade(c, gfx::Vec3(0, k.fDistance, 7.0f), 0.8f, k.fFar, k.fStart, false),
                    k.fExpected, 1e-5f)
            << k.fDistance;
    // Billboards take their own modifier, giving g = 1 and an end at 50, so 60 is past it; under
    // the general g of 2 the result would still be 0.8.
    ZAD::g_BillboardDistanceModifier.m_fValue = 100.0f;
    EXPECT_NEAR(ZAD::ComputeDistanceFade(c, gfx::Vec3(0, 60.0f, 0), 0.8f, 50.0f, 40.0f, true), 0.0f, 1e-6f);
    // The modifier is global and would otherwise carry over into later tests.
    ZAD::g_DistanceModifier.m_fValue = 100.0f;
}

TEST(CollectionStampTest, SkipsOne)
{
    EXPECT_EQ(ZAD::NextCollectionStamp(5), 6u);
    // Counting up from 0 would give 1, the value left out; the largest stamp wraps round to 0,
    // which is allowed.
    EXPECT_EQ(ZAD::NextCollectionStamp(0), 2u);
    EXPECT_EQ(ZAD::NextCollectionStamp(0xFFFFFFFFu), 0u);
}

// A view at the origin looking along +z, with a collection pointing at it, so that a quad's z
// alone decides whether it is in sight.
class AddToViewTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Comes first because the main queue, whose pass index is set below, does not exist until
        // then.
        ASSERT_TRUE(m_View.CreateQueues());
        m_View.m_nPassFlags = ZAD::kPassDrawObjects;
        m_View.m_Camera.m_Frame.m_Pos = gfx::Vec3(0, 0, 0);
        m_View.m_Camera.Update();
        // The planes are computed from the camera, so the camera is placed and updated beforehand.
        ZAD::ComputeFrustum(m_View.m_Camera, m_View.m_Frustum);
        m_View.m_nFrameStamp = 77;
        m_View.m_pMainQueue->SetPassIndex(0);
        m_Collection.m_pView = &m_View;
        m_Collection.m_nStamp = 5;
    }
    void TearDown() override
    {
        // The quads are declared after the view and so destroyed before it; clearing here ends the
        // queue's hold on them while they still exist.
        m_View.Clear();
        ZAD::g_ZPass.m_nValue = 0;
        ZAD::g_ObjectCull.m_nValue = 0;
    }
    QuadObj* Make(bool bBlend = false, float z = 10.0f)
    {
        m_Objects.push_back(std::make_unique<QuadObj>(&m_Geometry, &m_Shader, nullptr, bBlend));
        QuadObj* p = m_Objects.back().get();
        // The bounding sphere and the transform get the same z, so culling and distance agree on
        // where the quad is.
        p->m_Sphere[2] = z;
        p->m_Sphere[3] = 1.0f;
        p->m_Transform.m_Pos = gfx::Vec3(0, 0, z);
        return p;
    }

    ZAD::Shader m_Shader;
    queuetest::QuadGeometry m_Geometry;
    ZAD::RenderView m_View;
    ZAD::ViewCollection m_Collection;
    std::vector<std::unique_ptr<QuadObj>> m_Objects;
};

TEST_F(AddToViewTest, ObjectsAreTakenOncePerCollection)
{
    QuadObj* p = Make();
    EXPECT_TRUE(ZAD::AddRenderObjectToView(m_Collection, p, 0, 0));
    // The collection still has the same stamp, so the second offer is refused and the count stays
    // at 1.
    EXPECT_FALSE(ZAD::AddRenderObjectToView(m_Collection, p, 0, 0));
    EXPECT_EQ(m_View.m_pMainQueue->GetCount(), 1);
    // An accepted object is marked with the view's frame stamp.
    EXPECT_EQ(p->m_nLastViewFrame, 77);
    QuadObj* pOff = Make();
    // The qualified name selects the object's switch, not the one of the operation base.
    pOff->ZAD::IRenderObj::m_nEnabled = 0;
    EXPECT_FALSE(ZAD::AddRenderObjectToView(m_Collection, pOff, 0, 0));
    QuadObj* pClear = Make();
    pClear->SetOpacity(0.0f);
    EXPECT_FALSE(ZAD::AddRenderObjectToView(m_Collection, pClear, 0, 0));
}

TEST_F(AddToViewTest, OnlyOpaqueObjectsOfFullOpacityEnterThePrePass)
{
    ZAD::g_ZPass.m_nValue = 1;
    QuadObj* pSolid = Make();
    QuadObj* pGlass = Make(true);
    QuadObj* pFaded = Make();
    pFaded->SetOpacity(0.5f);
    for (QuadObj* p : {pSolid, pGlass, pFaded})
        EXPECT_TRUE(ZAD::AddRenderObjectToView(m_Collection, p, 0, 0));
    // Two references mean two entries, one in the main queue and one in the pre-pass. The blended
    // quad and the half-faded opaque one are accepted too, but into the main queue only.
    EXPECT_EQ(pSolid->m_nQueued.load(), 2);
    EXPECT_EQ(pGlass->m_nQueued.load(), 1);
    EXPECT_EQ(pFaded->m_nQueued.load(), 1);
}

TEST_F(AddToViewTest, CulledObjectsStayOutUnlessNeverCulled)
{
    ZAD::g_ObjectCull.m_nValue = 1;
    // The camera is at the origin looking along +z, so a sphere of radius 1 at z = -50 is well
    // outside the frustum.
    QuadObj* pBehind = Make(false, -50.0f);
    EXPECT_FALSE(ZAD::AddRenderObjectToView(m_Collection, pBehind, 0, 0));
    QuadObj* pKept = Make(false, -50.0f);
    EXPECT_TRUE(ZAD::AddRenderObjectToView(m_Collection, pKept, 0, ZAD::kPassNoCulling));
    // Being exempt from culling is also noted on the object, as bit 0x20 of its shader flags.
    EXPECT_EQ(pKept->ZAD::IRenderObj::m_nShaderFlags & 0x20u, 0x20u);
}

// Passes every allocation to the allocator it replaces but refuses the
// allocation of a render queue's size it is told to.
class RenderViewQueueRefuser : public ZUB::IAllocator {
public:
    explicit RenderViewQueueRefuser(int nRefused) : m_pOld(ZUB::g_pAllocator), m_nLeft(nRefused) {}
    void* Alloc(size_t nSize) override
    {
        // The size is tested first, so other allocations do not use up the count. With nRefused =
        // 1 the first queue finds 1 and passes, the second finds 0 and is refused; later ones find
        // negative values and pass.
        if (nSize == sizeof(ZAD::RenderQueue) && m_nLeft-- == 0)
            return nullptr;
        return m_pOld->Alloc(nSize);
    }
    // Blocks always come from the replaced allocator, so they can be freed through either one.
    void Free(void* p) override { m_pOld->Free(p); }
    bool IsValidBlock(void* p) override { return m_pOld->IsValidBlock(p); }

    // Public so that the test can put the global pointer back from it.
    ZUB::IAllocator* const m_pOld;

private:
    int m_nLeft;
};

// A view whose main, pre-pass or shadow queue cannot be made reports the
// failure (the frame is then not made).
TEST(RenderViewQueuesTest, AViewMissingAnyOfItsThreeQueuesFails)
{
    for (int nRefused = 0; nRefused < 3; ++nRefused) {
        ZAD::RenderView view;
        RenderViewQueueRefuser refuser(nRefused);
        // Installed only around CreateQueues and taken out before the check, so neither the test
        // framework nor the view's destructor meets the refusing allocator.
        ZUB::g_pAllocator = &refuser;
        const bool bMade = view.CreateQueues();
        ZUB::g_pAllocator = refuser.m_pOld;
        EXPECT_FALSE(bMade) << nRefused;
    }
    // The counterpart with the usual allocator: it shows that the failures above come from the
    // refused allocations.
    ZAD::RenderView view;
    EXPECT_TRUE(view.CreateQueues());
}

TEST(RenderFrameTest, FramesMakeThreeViewsWithTheirPasses)
{
    ZAD::RenderFrame frame;
    ASSERT_TRUE(frame.Create());
    EXPECT_EQ(frame.m_pReflection->m_nPassIndex, 1);
    EXPECT_EQ(frame.m_pShadow->m_pShadowQueue->GetPassIndex(), 2);
    EXPECT_EQ(frame.m_pMain->m_pZPassQueue->GetPassIndex(), 3);
    EXPECT_TRUE(frame.m_pMain->m_Flags[ZAD::kRvActive]);
    EXPECT_TRUE(frame.m_pMain->IsPlainPass());
    // The reflection flag alone is enough to make the view no longer a plain pass.
    frame.m_pMain->m_Flags[ZAD::kRvReflection] = true;
    EXPECT_FALSE(frame.m_pMain->IsPlainPass());
    // Clear switches the view off but keeps it, as the next check still reads through m_pMain;
    // Destroy is what leaves the pointer null.
    frame.Clear();
    EXPECT_FALSE(frame.m_pMain->m_Flags[ZAD::kRvActive]);
    frame.Destroy();
    EXPECT_EQ(frame.m_pMain, nullptr);
}

} // namespace
