// Code renderables in pixels on OpenGL: a progress bar's back and filled
// part at the columns its width and progress give, faded with the camera's
// distance, and a floating text with its shadow one pixel right and down.
#include <gtest/gtest.h>

#include "ZAD/config/reConfigVars.h"
#include "ZAD/textures/reTexture.h"
#include "ZAD/ui/uiCodeRenderables.h"
#include "ZAD/ui/uiFontFace.h"
#include "tests/ZAD/ui/uiDebugDrawTestUtil.h"
#include "tests/ZAD/ui/uiFontTestUtil.h"
#include "tests/ZAD/ui/uiTestUtil.h"
#include "tests/ZOK/objects/geObjectTestUtil.h"

namespace {

using namespace ZAD;

constexpr int kW = 128, kH = 64;
constexpr uint32_t kBackground = 0x202020u;

class CodeRenderablesGl : public ZOKTest::ObjectTest {
protected:
    void SetUp() override
    {
        ZOKTest::ObjectTest::SetUp();
        ZOKTest::DefineClass("Bar", ZOK::cfCodeRenderable);
        if (!m_Gl.Start(gfx::BackendKind::Gl, kW, kH, {"billboard.fx"})) {
            if (gfxtest::GlRequired())
                ADD_FAILURE() << "OpenGL is required (ZAD_REQUIRE_GL=1) but the device cannot be made";
            return;
        }
        m_Gl.m_Tmp.Write("ui/white.png", uitest::Png(4, 4, 0xFFFFFFFFu));
        TextureManager::Create(false);
        TextureManager::SetDevice(&DD().Gfx());
        ICodeRenderable::InitModule();
        m_nTextDistance = g_CRTextDistance.m_nValue;
    }
    void TearDown() override
    {
        g_CRTextDistance.m_nValue = m_nTextDistance;
        ICodeRenderable::ShutdownModule();
        TextureManager::Destroy();
        m_Gl.Stop();
        ZOKTest::ObjectTest::TearDown();
    }
    struct Setup : ddtest::DebugDrawSetup {
        using DebugDrawSetup::Gfx;
    };
    Setup& DD() { return m_Gl; }
    bool HasGl() const { return m_Gl.m_pDevice != nullptr; }

    // The camera fDistance renderer units south of the anchor, looking at it.
    void LookAt(const gfx::Vec3& at, float fDistance)
    {
        m_Gl.m_State.SetMatrix(kMatView, gfx::LookAtLH(gfx::Vec3(at.x, at.y - fDistance, at.z), at,
                                                        gfx::Vec3(0, 0, 1)));
    }
    std::vector<uint32_t> Draw(ICodeRenderable& cr)
    {
        RenderDevice::SetClearColor(0xFF000000u | kBackground);
        RenderDevice::BeginScene();
        RenderDevice::SetRenderTarget(0);
        RenderDevice::Clear(1 | 2);
        cr.Render();
        RenderDevice::EndScene();
        std::vector<uint32_t> px = gfxtest::ReadPixels(DD().Gfx());
        for (uint32_t& p : px)
            p &= 0x00FFFFFFu;
        return px;
    }

    Setup m_Gl;
    int32_t m_nTextDistance = 0;
};

// One channel of a colour drawn with alpha a over another.
uint32_t Over(uint32_t top, uint32_t below, float a)
{
    uint32_t c = 0;
    for (int s = 0; s < 24; s += 8) {
        const float v = float((top >> s) & 0xFF) * a + float((below >> s) & 0xFF) * (1.0f - a);
        c |= uint32_t(v + 0.5f) << s;
    }
    return c;
}

bool Near(uint32_t a, uint32_t b)
{
    for (int s = 0; s < 24; s += 8)
        if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > 2)
            return false;
    return true;
}

TEST_F(CodeRenderablesGl, AProgressBarFillsItsFractionOfItsWidthInItsColourFadedWithDistance)
{
    if (!HasGl())
        GTEST_SKIP() << "no OpenGL through EGL here";
    ZOK::GameObject* o = Make("Bar", ZUB::Point(1000, 1000, 0));
    ASSERT_NE(o, nullptr);
    ProgressBarCR bar;
    bar.SetObject(o);
    bar.m_BackTexture = bar.m_ProgressTexture = "ui/white.png";
    bar.m_nWidth = 64;
    bar.m_nHeight = 8;
    bar.m_nColor1 = 0xFF00FF00u; // filled part
    bar.m_nColor2 = 0xFF0000FFu; // back
    g_CRTextDistance.m_nValue = 8;
    const struct {
        int nProgress;
        float fDistance; // renderer units
        float fFade;
    } kCases[] = {{25, 4.0f, 1.0f}, {75, 4.0f, 1.0f}, {50, 12.0f, (256.0f - 144.0f) / 192.0f}, {40, 17.0f, -1.0f}};
    const gfx::Vec3 anchor(10.0f, 10.0f, 0.0f);
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << "progress " << c.nProgress << " at " << c.fDistance);
        bar.m_nProgress = c.nProgress;
        LookAt(anchor, c.fDistance);
        const std::vector<uint32_t> px = Draw(bar);
        ASSERT_EQ(px.size(), size_t(kW) * kH);
        auto at = [&](int x, int y) { return px[size_t(y) * kW + size_t(x)]; };
        if (c.fFade < 0.0f) {
            EXPECT_EQ(at(kW / 2, kH / 2), kBackground);
            continue;
        }
        // The bar is centred on the anchor's projection (the view's centre):
        // columns 32..95, eight rows from 28 (the read-back on OpenGL may
        // put them one row lower, as with the cursor quad, so the rows are
        // found and counted); the filled part its first 64 x progress / 100
        // columns.
        const uint32_t back = Over(0x0000FFu, kBackground, c.fFade);
        const uint32_t fill = Over(0x00FF00u, back, c.fFade);
        const int nLeft = kW / 2 - 32, nFilled = 64 * c.nProgress / 100;
        int nTop = -1, nRows = 0;
        for (int y = 0; y < kH; ++y)
            if (at(kW - nLeft - 1, y) != kBackground) {
                nTop = nTop < 0 ? y : nTop;
                ++nRows;
            }
        EXPECT_EQ(nRows, 8);
        EXPECT_TRUE(nTop == kH / 2 - 4 || nTop == kH / 2 - 3) << nTop;
        for (int y : {nTop, nTop + 4, nTop + 7}) {
            int nFill = 0, nBack = 0, nFirstBack = -1;
            for (int x = 0; x < kW; ++x) {
                if (Near(at(x, y), fill) && at(x, y) != kBackground)
                    ++nFill;
                else if (Near(at(x, y), back)) {
                    ++nBack;
                    nFirstBack = nFirstBack < 0 ? x : nFirstBack;
                }
            }
            EXPECT_EQ(nFill, nFilled) << "row " << y;
            EXPECT_EQ(nBack, 64 - nFilled) << "row " << y;
            EXPECT_EQ(nFirstBack, nLeft + nFilled) << "row " << y;
            EXPECT_TRUE(Near(at(nLeft, y), fill)) << "row " << y;
            EXPECT_EQ(at(nLeft - 1, y), kBackground) << "row " << y;
            EXPECT_EQ(at(nLeft + 64, y), kBackground) << "row " << y;
        }
    }
}

TEST_F(CodeRenderablesGl, ATextIsDrawnCentredInItsColourOverItsShadowOnePixelRightAndDown)
{
    if (!HasGl())
        GTEST_SKIP() << "no OpenGL through EGL here";
    const std::vector<uint8_t> font = zadtest::ReadBytes(zadtest::kDejaVuSansPath);
    ASSERT_FALSE(font.empty()) << "fonts-dejavu-core is not installed (tools/setup.sh)";
    ASSERT_TRUE(AddFontMemory(font.data(), font.size(), "DejaVuSans.ttf"));
    ZOK::GameObject* o = Make("Bar", ZUB::Point(1000, 1000, 0));
    ASSERT_NE(o, nullptr);
    TextCR text;
    text.SetObject(o);
    text.m_Text = "I";
    text.m_Font = "DejaVu Sans, 20";
    text.m_bFontChanged = text.m_bTextChanged = true;
    text.m_nColor1 = 0xFFFFFF00u;
    text.m_nColor2 = 0xFF000000u;
    g_CRTextDistance.m_nValue = 100;
    LookAt(gfx::Vec3(10.0f, 10.0f, 0.0f), 4.0f);
    const std::vector<uint32_t> px = Draw(text);
    ASSERT_EQ(px.size(), size_t(kW) * kH);
    ASSERT_GT(text.m_nWidth, 0u);
    // The text's box is m_nWidth x m_nHeight pixels centred on the view;
    // yellow pixels only inside it, each yellow pixel's shadow (black) one
    // to the right and one down unless covered by yellow.
    const int x0 = kW / 2 - int(text.m_nWidth) / 2 - 1, x1 = kW / 2 + int(text.m_nWidth) / 2 + 1;
    const int y0 = kH / 2 - int(text.m_nHeight) / 2 - 1, y1 = kH / 2 + int(text.m_nHeight) / 2 + 2;
    int nYellow = 0, nShadow = 0, nOutside = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const uint32_t p = px[size_t(y) * kW + size_t(x)];
            const bool bInside = x >= x0 && x <= x1 && y >= y0 && y <= y1;
            if (p == 0xFFFF00u) {
                ++nYellow;
                nOutside += !bInside;
                const uint32_t below = px[size_t(y + 1) * kW + size_t(x + 1)];
                nShadow += below == 0x000000u;
            } else if (p != kBackground)
                nOutside += !bInside;
        }
    EXPECT_GT(nYellow, 10);
    EXPECT_GT(nShadow, 0);
    EXPECT_EQ(nOutside, 0);
    ReleaseFonts();
}

} // namespace
