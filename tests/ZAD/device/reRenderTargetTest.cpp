// The render-target table and the main render target.
#include <gtest/gtest.h>

#include "tests/ZAD/device/reTestDevice.h"

namespace {

using namespace ZAD;
using zadtest::RenderDeviceTest;

// The tests build render targets from small descriptions and check what the device's table then
// holds. Entry 0 is the back buffer, created targets get positive indices, and a failed build
// returns -1. The fixture supplies the device, and its recording backend lets a test script a
// failed creation and inspect what is bound. The later tests follow the main target as the scene
// width option moves it between the back buffer and an entry of its own, and check how
// antialiasing modes become sample counts.
RenderTargetDesc Desc(const char* szName, int nColorKind = 0, int nDepthMode = 0)
{
    RenderTargetDesc d;
    d.m_nWidth = 64;
    d.m_nHeight = 32;
    d.m_nColorKind = nColorKind;
    // Mode 1 asks for a depth texture and mode 2 for a depth surface without one.
    d.m_nDepthMode = nDepthMode;
    d.m_Name = ZUB::InternedStr(szName);
    return d;
}

TEST_F(RenderDeviceTest, ReleasedEntriesAreReusedAndTheCurrentTargetFallsBackToTheBackBuffer)
{
    for (int i = 1; i <= 4; ++i)
        ASSERT_EQ(RenderDevice::CreateRenderTarget(Desc("t")), i);
    RenderDevice::ReleaseRenderTarget(3);
    // Entries 1, 2 and 4 are still taken, so the new target fills the gap at 3; a table that only
    // grew would answer 5.
    EXPECT_EQ(RenderDevice::CreateRenderTarget(Desc("again")), 3);
    RenderDevice::SetRenderTarget(2);
    EXPECT_EQ(RenderDevice::GetCurrentRenderTarget(), 2);
    // The bound surface belongs to the target's texture, so what is drawn to it can be sampled
    // through that texture.
    EXPECT_EQ(Gfx().GetColorTarget()->Parent(), RenderDevice::GetRenderTargetTexture(2));
    RenderDevice::ReleaseRenderTarget(2);
    EXPECT_EQ(RenderDevice::GetCurrentRenderTarget(), 0);
    // Entry 2 was bound when it was released, so the device itself must be moved to the back
    // buffer's surface, not just the current index.
    EXPECT_EQ(Gfx().GetColorTarget(), RenderDevice::GetRenderTargetEntry(0)->m_pColorSurface.Get());
    RenderDevice::ReleaseRenderTarget(0);
    // Releasing entry 0 is ignored, because the fallback above needs the back buffer to be there.
    ASSERT_NE(RenderDevice::GetRenderTargetEntry(0), nullptr);
    // A missing entry reads as 0 x 0 and format 0.
    int w = -1, h = -1;
    // Both sizes start at -1, so the zeros show that a missing entry writes its outputs rather
    // than leaving them alone.
    RenderDevice::GetRenderTargetSize(2, w, h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    RenderDevice::GetRenderTargetSize(99, w, h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(RenderDevice::GetRenderTargetFormat(-5), gfx::Format::Unknown);
}

TEST_F(RenderDeviceTest, TargetsHoldTheResourcesOfTheirKindAndSurviveAReset)
{
    // An unrenderable colour format quietly becomes A8R8G8B8.
    RenderTargetDesc d = Desc("odd", 1, 2);
    d.m_ColorFormat = gfx::Format::L8;
    const int nOdd = RenderDevice::CreateRenderTarget(d);
    ASSERT_GT(nOdd, 0);
    EXPECT_EQ(RenderDevice::GetRenderTargetFormat(nOdd), gfx::Format::A8R8G8B8);
    // This pointer is used again after the reset below, which relies on the entry staying in place
    // while its resources are rebuilt.
    RenderTarget* p = RenderDevice::GetRenderTargetEntry(nOdd);
    EXPECT_TRUE(p->m_pColorSurface);
    EXPECT_FALSE(p->m_pColorTexture);
    ASSERT_TRUE(p->m_pDepthSurface);
    EXPECT_EQ(p->m_pDepthSurface->GetFormat(), gfx::Format::D16);

    // A depth texture with antialiasing mode 2 pairs with a separate
    // 4-sample D24S8 surface.
    RenderTargetDesc aa = Desc("aa", 0, 1);
    aa.m_nAntialiasing = 2;
    aa.m_DepthFormat = gfx::Format::INTZ;
    const int nAa = RenderDevice::CreateRenderTarget(aa);
    ASSERT_GT(nAa, 0);
    RenderTarget* q = RenderDevice::GetRenderTargetEntry(nAa);
    ASSERT_TRUE(q->m_pDepthTexture && q->m_pDepthSurface);
    // No parent means that the surface is not a level of the depth texture. A Direct3D 9 texture
    // cannot be multisampled, so the four samples need a surface of their own.
    EXPECT_EQ(q->m_pDepthSurface->Parent(), nullptr);
    EXPECT_EQ(q->m_pDepthSurface->GetFormat(), gfx::Format::D24S8);
    EXPECT_EQ(q->m_pDepthSurface->GetDesc().m_nMultisample, 4u);
    EXPECT_EQ(RenderDevice::GetDepthTexture(nAa), q->m_pDepthTexture.Get());

    RenderDevice::MarkRenderTargetContent(nOdd);
    EXPECT_TRUE(RenderDevice::HasRenderTargetContent(nOdd));
    EXPECT_TRUE(RenderDevice::Reset());
    EXPECT_TRUE(p->m_pColorSurface);
    // The rebuilt surface no longer holds what was drawn before, so the content mark must go with
    // the reset.
    EXPECT_FALSE(RenderDevice::HasRenderTargetContent(nOdd));
}

TEST_F(RenderDeviceTest, AFailedBuildReturnsMinusOneAndFlagsTheFailure)
{
    Gfx().faults().FailCreate(gfx::ResourceKind::RenderSurface, 1);
    // Colour kind 1 makes a bare surface, which is the kind of resource the scripted fault
    // refuses.
    const std::string log = zadtest::LogOf([] { EXPECT_EQ(RenderDevice::CreateRenderTarget(Desc("broken", 1)), -1); });
    EXPECT_TRUE(RenderDevice::HasResourceFailure());
    EXPECT_NE(log.find("failed to allocate render target 'broken':\n\t64 x 32 x A8R8G8B8\n 'D3DERR_OUTOFVIDEOMEMORY'."),
              std::string::npos)
        << log;
}

TEST_F(RenderDeviceTest, TheMainTargetFollowsTheSceneSizeOptions)
{
    // A negative option is a percentage of the back buffer's 1024 and a positive one a width in
    // pixels. -50 gives 512; the other shares come out as multiples of 8, so -33 (337.92) gives
    // 344 and -97 (993.28) gives 992.
    struct Case {
        int m_nOption;
        int m_nWidth;
    } cases[] = {{-50, 512}, {-33, 344}, {-4, 40}, {-97, 992}, {640, 640}};
    for (const Case& c : cases) {
        g_SceneWidth.m_nValue = c.m_nOption;
        RenderDevice::CreateMainRenderTarget();
        const int n = RenderDevice::GetMainRenderTarget();
        ASSERT_GT(n, 0);
        int w = 0, h = 0;
        RenderDevice::GetRenderTargetSize(n, w, h);
        EXPECT_EQ(w, c.m_nWidth) << c.m_nOption;
        EXPECT_EQ(h, 768);
        // While the scene has a target of its own, the back buffer carries no depth.
        EXPECT_EQ(RenderDevice::GetRenderTargetEntry(0)->m_Desc.m_nDepthMode, 0);
    }
    // Back to the back buffer, which then gets a depth surface.
    const int nOld = RenderDevice::GetMainRenderTarget();
    g_SceneWidth.m_nValue = 0;
    RenderDevice::CreateMainRenderTarget();
    EXPECT_EQ(RenderDevice::GetMainRenderTarget(), 0);
    // The old index was read before the switch so that this can check that the former main target
    // was released.
    EXPECT_EQ(RenderDevice::GetRenderTargetEntry(nOld), nullptr);
    RenderTarget* pBack = RenderDevice::GetRenderTargetEntry(0);
    ASSERT_TRUE(pBack->m_pDepthSurface);
    EXPECT_EQ(pBack->m_Desc.m_nDepthMode, 2);
    EXPECT_EQ(pBack->m_pDepthSurface->GetFormat(), gfx::Format::D24S8);
}

// A target's multisampling comes from its antialiasing mode; a mode outside
// the table (an option set out of range) asks for none.
TEST_F(RenderDeviceTest, TargetsOfAnUnknownAntialiasingModeAreNotMultisampled)
{
    // Modes 1 and 2 give 2 and 4 samples. The last three lie past either end of the table and must
    // give 0 without failing the build.
    struct Case {
        int m_nMode;
        uint32_t m_nSamples;
    } cases[] = {{0, 0}, {1, 2}, {2, 4}, {4, 0}, {-1, 0}, {1000, 0}};
    for (const Case& c : cases) {
        RenderTargetDesc d = Desc("aa", 1, 2);
        d.m_nAntialiasing = c.m_nMode;
        const int n = RenderDevice::CreateRenderTarget(d);
        ASSERT_GT(n, 0) << c.m_nMode;
        const RenderTarget* p = RenderDevice::GetRenderTargetEntry(n);
        // Colour and depth are compared with the same number because Direct3D 9 wants both bound
        // surfaces to have the same multisampling.
        EXPECT_EQ(p->m_pColorSurface->GetDesc().m_nMultisample, c.m_nSamples) << c.m_nMode;
        EXPECT_EQ(p->m_pDepthSurface->GetDesc().m_nMultisample, c.m_nSamples) << c.m_nMode;
        RenderDevice::ReleaseRenderTarget(n);
    }
}

} // namespace
