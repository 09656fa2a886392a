// Interface text in pixels on OpenGL (llvmpipe): words from the text cache
// on the page, drawn by the interface's batches, against goldens.
#include <algorithm>
#include <functional>
#include <memory>

#include "ZAD/ui/uiDebugText.h"
#include "ZAD/ui/uiTextDraw.h"
#include "tests/Platform/Gfx/gfxTestUtil.h"
#include "tests/ZAD/ui/uiFontTestUtil.h"
#include "tests/ZAD/ui/uiTestUtil.h"

namespace {

using namespace ZAD;

class CallbackRenderer : public IUILRenderer {
public:
    explicit CallbackRenderer(std::function<void()> draw) : m_Draw(std::move(draw)) {}
    void Render() override { m_Draw(); }
    std::function<void()> m_Draw;
};

class TextGl : public uitest::UILFixture {
protected:
    static constexpr int kSize = 128;

    void SetUp() override
    {
        m_DejaVu = zadtest::ReadBytes(zadtest::kDejaVuSansPath);
        ASSERT_TRUE(AddFontMemory(m_DejaVu.data(), m_DejaVu.size(), "DejaVuSans.ttf"));
        if (!Start(gfx::BackendKind::Gl, kSize, kSize, true)) {
            if (gfxtest::GlRequired())
                FAIL() << "OpenGL is required (ZAD_REQUIRE_GL=1) but the device cannot be made";
            GTEST_SKIP() << "no OpenGL through EGL here";
        }
        UIL::InstallTextHooks();
    }
    void TearDown() override
    {
        uitest::UILFixture::TearDown();
        UIL::ClearTextEntries();
        ReleaseFonts();
    }
    // Rebuilds the interface and draws it over a cleared frame.
    std::vector<uint32_t> Draw()
    {
        NextFrame();
        UIL::Invalidate();
        UIL::Update();
        RenderDevice::SetClearColor(0xFF4060A0u);
        RenderDevice::BeginScene();
        RenderDevice::SetRenderTarget(0);
        RenderDevice::Clear(1);
        UIL::Render();
        RenderDevice::EndScene();
        std::vector<uint32_t> px = gfxtest::ReadPixels(Gfx());
        for (uint32_t& p : px)
            p |= 0xFF000000u;
        return px;
    }
    std::vector<uint8_t> m_DejaVu;
};

TEST_F(TextGl, HelloWorldWithAnOutline)
{
    UIL::RegisterRenderer(0, new CallbackRenderer([] {
        // The box the outlined text takes at its natural size: the measured
        // text with its overhang and one pixel of outline on each side.
        const int nFont = CreateFontFace("DejaVu Sans, 16");
        ZUB::Box box;
        int32_t nOverhang = 0;
        UIL::MeasureText(box, "Hello, world", nFont, &nOverhang);
        box = ZUB::Box(ZUB::Point(6, 20), ZUB::Point(6 + box.max.x + nOverhang + 2, 20 + box.max.y + 2));
        UIL::DrawTextEffect("Hello, world", box, nFont, 0xFFFFFF00, UIL::kTextOutline, 0xFF000000, 1, 0, 0);
    }));
    const std::vector<uint32_t> px = Draw();
    ASSERT_EQ(px.size(), size_t(kSize) * kSize);
    zadtest::ExpectMatchesGolden("uiTextGlHelloWorldOutline", px, kSize, kSize);
}

TEST_F(TextGl, DebugTextAtItsEnginePosition)
{
    std::unique_ptr<CDrawText> p(CreateDrawText());
    p->SetText("fps 60\nframe 1234");
    p->SetPosition(5.0f, 90.0f);
    p->Show();
    const std::vector<uint32_t> px = Draw();
    ASSERT_EQ(px.size(), size_t(kSize) * kSize);
    zadtest::ExpectMatchesGolden("uiTextGlDebugText", px, kSize, kSize);
}

// A page only 64 texels high: a word taller than the text area fits
// neither whole nor in strips and is drawn from a texture of its own.
class TextGlLowPage : public TextGl {
protected:
    void SetUp() override
    {
        m_nHeightBefore = g_uiTextureHeight.m_nValue;
        g_uiTextureHeight.m_nValue = 64;
        TextGl::SetUp();
    }
    void TearDown() override
    {
        TextGl::TearDown();
        g_uiTextureHeight.m_nValue = m_nHeightBefore;
    }
    int m_nHeightBefore = 0;
};

TEST_F(TextGlLowPage, AWordInATextureOfItsOwnIsDrawnAtItsPlaceAndSize)
{
    const ZUB::Point at(20, 8);
    UIL::RegisterRenderer(0, new CallbackRenderer([at] {
        UIL::DrawTextAt(at, "IL", CreateFontFace("DejaVu Sans, 72"), 0xFFFFFFFF);
    }));
    const std::vector<uint32_t> px = Draw();
    ASSERT_EQ(px.size(), size_t(kSize) * kSize);
    ASSERT_EQ(UIL::Commands().size(), 1u);
    const int nEntry = UIL::Commands()[0].m_nIndex;
    ASSERT_TRUE(UIL::HasOwnTextTexture(nEntry));
    const UIL::TextEntry* p = UIL::GetTextEntry(nEntry);
    ASSERT_GT(p->m_nHeight, 64);
    // Lit texels only inside the word's rectangle from the point given, and
    // the letters as wide as the font makes them.
    int nLit = 0, xMin = kSize, xMax = -1, yMin = kSize;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            if ((px[size_t(y) * kSize + x] & 0xFFFFFFu) == 0x4060A0u)
                continue;
            ++nLit;
            xMin = std::min(xMin, x);
            xMax = std::max(xMax, x);
            yMin = std::min(yMin, y);
        }
    ASSERT_GT(nLit, 200);
    EXPECT_GE(xMin, at.x);
    EXPECT_GE(yMin, at.y);
    EXPECT_LT(xMax, at.x + p->m_nWidth);
    EXPECT_GT(xMax - xMin, p->m_nAdvance / 2) << "both letters, not squeezed";
}

} // namespace
