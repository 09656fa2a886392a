// The frame's inspection switches on OpenGL. zad.ShowDepthBuffer draws the
// main target's depth over the finished scene: without a depth texture as
// 256 grey quads stacked in depth, so a pixel shows the grey of the last
// quad not behind what the scene left there; with one, the texture as grey.
// zad.ShowShadowmap draws the main view through the shadow map's light
// transform.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ZAD/config/reConfigVars.h"
#include "ZAD/device/reRenderDevice.h"
#include "ZAD/device/reRenderState.h"
#include "ZAD/scene/reFramePasses.h"
#include "ZAD/scene/reRenderView.h"
#include "ZAD/shadows/reShadowmap.h"
#include "ZAD/ui/uiDebugDraw.h"
#include "tests/ZAD/frame/reFrameGlFixture.h"

namespace {

class NoCollect : public ZAD::IFramePass {
public:
    void OnFramePass(int, ZAD::RenderView&) override {}
};

// Writes solid quads of the scene at known depths (clip space, the
// top-left, top-right and bottom-left 32 x 32 pixels) after the opaque
// objects of the main view.
class DepthQuads : public ZAD::IFramePass {
public:
    void OnFramePass(int, ZAD::RenderView& view) override
    {
        if (!view.IsPlainPass())
            return;
        namespace DD = ZAD::DebugDraw;
        DD::ResetState();
        DD::SetDepthTest(true);
        DD::SetDepthWrite(true);
        const float corners[3][2] = {{-1, 0}, {0, 0}, {-1, -1}};
        for (int q = 0; q < 3; ++q) {
            DD::Begin(ZAD::kDDColor, 4, 4);
            DD::SetColor(0xFFFF0000u);
            const float x = corners[q][0], y = corners[q][1];
            const float strip[4][2] = {{0, 1}, {1, 1}, {0, 0}, {1, 0}};
            for (const auto& c : strip)
                DD::Vertex(x + c[0], y + c[1], m_Depths[q]);
            DD::End();
        }
        DD::ResetState();
    }
    float m_Depths[3] = {0.3f, 0.9f, 0.99f};
};

// Where the quads lie in the picture and their depths; the sky keeps the
// cleared depth 1.
const struct DepthCase {
    int x, y;
    float fDepth;
} kDepthCases[] = {{16, 16, 0.3f}, {48, 16, 0.9f}, {16, 48, 0.99f}, {48, 48, 1.0f}};

// The grey the stacked quads give a pixel of depth d: the largest i whose
// quad at 1 - 1 / (i^1.5 + 1) is not behind it.
uint32_t StackedGrey(float d)
{
    int nGrey = 0;
    for (int i = 0; i < 256; ++i)
        if (1.0 - 1.0 / (std::pow(double(i), 1.5) + 1.0) <= double(d))
            nGrey = i;
    return uint32_t(nGrey) * 0x010101u;
}

class FrameInspectGl : public zadtest::FrameGlTest {
protected:
    void TearDown() override
    {
        ZAD::g_ShowDepthBuffer.m_nValue = 0;
        ZAD::g_ShowShadowmap.m_nValue = 0;
        ZAD::g_UseCustomDepth.m_nValue = 0;
        ZAD::g_Shadowmap.m_nValue = 0;
        ZAD::g_ShadowmapSize.m_nValue = 0;
        ZAD::StopShadowDrawing();
        zadtest::FrameGlTest::TearDown();
    }
    NoCollect m_NoCollect;
};

#define INSPECT_START_GL()                                                                          \
    if (!StartEngine({"gr.fx"}, &m_NoCollect)) {                                                       \
        if (gfxtest::GlRequired())                                                                     \
            FAIL() << "OpenGL is required (ZAD_REQUIRE_GL=1) but the engine cannot start";             \
        GTEST_SKIP() << "no OpenGL through EGL here";                                                  \
    }

TEST_F(FrameInspectGl, DepthBufferWithoutADepthTextureShowsStackedGreys)
{
    INSPECT_START_GL();
    ASSERT_EQ(ZAD::RenderDevice::GetDepthTexture(0), nullptr);
    DepthQuads quads;
    ZAD::AddFramePass(ZAD::kFrameSlotOpaque, &quads);
    m_pEngine->Render();
    // Off: the scene as drawn.
    EXPECT_EQ(At(16, 16), 0xFF0000u);
    EXPECT_EQ(At(48, 48), 0x202020u);

    ZAD::g_ShowDepthBuffer.m_nValue = 1;
    m_pEngine->Render();
    ZAD::RemoveFramePass(ZAD::kFrameSlotOpaque, &quads);
    for (const auto& c : kDepthCases)
        EXPECT_EQ(At(c.x, c.y), StackedGrey(c.fDepth)) << c.fDepth;
    // The table's own values: 0, 4, 21 and the cleared depth's 255.
    EXPECT_EQ(StackedGrey(0.9f), 0x040404u);
    EXPECT_EQ(StackedGrey(0.99f), 0x151515u);
    EXPECT_EQ(StackedGrey(1.0f), 0xFFFFFFu);
}

TEST_F(FrameInspectGl, DepthBufferWithADepthTextureShowsItAsGrey)
{
    ZAD::g_UseCustomDepth.m_nValue = 1;
    INSPECT_START_GL();
    if (!ZAD::RenderDevice::GetDepthTexture(0))
        GTEST_SKIP() << "no depth texture format on this device";
    DepthQuads quads;
    ZAD::AddFramePass(ZAD::kFrameSlotOpaque, &quads);
    ZAD::g_ShowDepthBuffer.m_nValue = 1;
    m_pEngine->Render();
    ZAD::RemoveFramePass(ZAD::kFrameSlotOpaque, &quads);
    for (const auto& c : kDepthCases) {
        const uint32_t p = At(c.x, c.y);
        for (int shift : {0, 8, 16})
            EXPECT_NEAR(int((p >> shift) & 0xFF), int(std::lround(c.fDepth * 255.0f)), 1) << c.fDepth;
    }
}

// The matrices the main view's scene is drawn with, seen by the opaque
// slot (the render state the device draws with is the view's).
class MatrixProbe : public ZAD::IFramePass {
public:
    void OnFramePass(int, ZAD::RenderView& view) override
    {
        if (!view.IsPlainPass())
            return;
        m_View = view.m_State.GetMatrix(ZAD::kMatView);
        m_Projection = view.m_State.GetMatrix(ZAD::kMatProjection);
        m_bSeen = true;
    }
    gfx::Mat4 m_View, m_Projection;
    bool m_bSeen = false;
};

bool SameMatrix(const gfx::Mat4& a, const gfx::Mat4& b)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (a.m[r][c] != b.m[r][c])
                return false;
    return true;
}

TEST_F(FrameInspectGl, ShadowmapSwitchDrawsTheMainViewThroughTheLightTransform)
{
    INSPECT_START_GL();
    ZAD::g_Shadowmap.m_nValue = 1;
    ZAD::g_ShadowmapSize.m_nValue = 256;
    ZAD::StartShadowDrawing(m_pEngine.get(), nullptr);
    ZAD::Shadowmap* pMap = ZAD::GetShadowmap();
    ASSERT_NE(pMap, nullptr);
    MatrixProbe probe;
    ZAD::AddFramePass(ZAD::kFrameSlotOpaque, &probe);
    for (int nShow : {0, 1}) {
        ZAD::g_ShowShadowmap.m_nValue = nShow;
        probe.m_bSeen = false;
        m_pEngine->Render();
        ASSERT_TRUE(probe.m_bSeen);
        ASSERT_FALSE(SameMatrix(pMap->GetLightView(), gfx::Mat4::Identity())) << "the map was set up";
        EXPECT_EQ(SameMatrix(probe.m_View, pMap->GetLightView()), nShow == 1) << nShow;
        EXPECT_EQ(SameMatrix(probe.m_Projection, pMap->GetShadowMatrix()), nShow == 1) << nShow;
    }
    ZAD::RemoveFramePass(ZAD::kFrameSlotOpaque, &probe);
}

} // namespace
