// Debug text objects: their text buffer, the rebuilds they ask for, and the
// commands their renderer adds for the objects shown before a rebuild.
#include "ZAD/ui/uiDebugText.h"

#include <memory>

#include "ZAD/ui/uiTextDraw.h"
#include "tests/ZAD/ui/uiFontTestUtil.h"
#include "tests/ZAD/ui/uiTestUtil.h"

namespace {

using namespace ZAD;

// Tests text objects that draw through the interface's rebuilds. A counting renderer is registered
// beside the text renderer, and the fixture reads a rise in its count as proof that an update
// rebuilt the interface. Tests change or show a text, run one frame through the fixture, then
// inspect the resulting command list and text entries. The count lives in the fixture, so the
// registered renderer must not run after the fixture is gone.
class CountingRenderer : public IUILRenderer {
public:
    explicit CountingRenderer(int* pCount) : m_pCount(pCount) {}
    void Render() override { ++*m_pCount; }
    int* m_pCount;
};

class DebugText : public uitest::UILFixture {
protected:
    void SetUp() override
    {
        m_DejaVu = zadtest::ReadBytes(zadtest::kDejaVuSansPath);
        ASSERT_TRUE(ZAD::AddFontMemory(m_DejaVu.data(), m_DejaVu.size(), "DejaVuSans.ttf"));
        ASSERT_TRUE(Start());
        UIL::InstallTextHooks();
        UIL::RegisterRenderer(-1, new CountingRenderer(&m_nRebuilds));
    }
    void TearDown() override
    {
        uitest::UILFixture::TearDown();
        UIL::ClearTextEntries();
        ReleaseFonts();
    }
    // Runs the next frame's update; true when the interface was rebuilt.
    bool Rebuilt()
    {
        // The count is read before the frame advances, so just the rebuilds of this one update are
        // seen; earlier ones don't matter.
        const int n = m_nRebuilds;
        NextFrame();
        UIL::Update();
        return m_nRebuilds != n;
    }
    std::vector<uint8_t> m_DejaVu;
    int m_nRebuilds = 0;
};

TEST_F(DebugText, ATextIsCopiedIntoABufferWithRoomToGrow)
{
    std::unique_ptr<CDrawText> p(CreateDrawText());
    EXPECT_EQ(p->GetText(), nullptr);
    EXPECT_EQ(p->GetX(), 5.0f);
    EXPECT_EQ(p->GetY(), 1.0f);
    EXPECT_STREQ(GetFontString(p->GetFont()), "Lucida Console,12,bold");
    p->SetText("abc");
    EXPECT_STREQ(p->GetText(), "abc");
    // Three characters give 103, and the six of the next text fit in that, so the capacity stays
    // put.
    EXPECT_EQ(p->GetCapacity(), 103);
    p->SetText("abcdef");
    EXPECT_EQ(p->GetCapacity(), 103);
    p->SetText("");
    EXPECT_STREQ(p->GetText(), "");
    EXPECT_EQ(p->GetWidth(), 0);
    EXPECT_GT(p->GetLineHeight(), 12);
}

TEST_F(DebugText, OnlyAChangedTextAsksForARebuild)
{
    std::unique_ptr<CDrawText> p(CreateDrawText());
    // Forces and uses up one rebuild first, so that a request still pending from setup can't be
    // mistaken for one made by SetText.
    UIL::Invalidate();
    Rebuilt();
    p->SetText("");
    EXPECT_FALSE(Rebuilt()) << "empty stays empty";
    p->SetText("fps 60");
    EXPECT_TRUE(Rebuilt());
    p->SetText("fps 60");
    EXPECT_FALSE(Rebuilt()) << "the same text draws the same picture";
    p->SetText("fps 59");
    EXPECT_TRUE(Rebuilt());
    // A null text replaces "fps 59", so it counts as a change.
    p->SetText(nullptr);
    EXPECT_TRUE(Rebuilt());
}

TEST_F(DebugText, ShownLinesAreWhiteOverABlackCopyOnePixelRightAndDown)
{
    std::unique_ptr<CDrawText> p(CreateDrawText());
    p->SetText("one\ntwo");
    p->SetPosition(5.0f, 1.0f);
    const int nLine = p->GetLineHeight();
    p->Show();
    ASSERT_TRUE(Rebuilt());
    const std::vector<UIL::Command>& c = UIL::Commands();
    ASSERT_EQ(c.size(), 4u);
    const int ys[] = {1, 1 + nLine};
    for (int i = 0; i < 2; ++i) {
        const UIL::Command& shadow = c[size_t(2 * i)];
        const UIL::Command& text = c[size_t(2 * i + 1)];
        EXPECT_EQ(shadow.m_nColor, 0xFF000000u);
        EXPECT_EQ(text.m_nColor, 0xFFFFFFFFu);
        // Both commands share one position; the one-pixel shift is held in the shadow's text
        // entry.
        EXPECT_EQ(shadow.m_Dest.min, ZUB::Point(5, ys[i]));
        EXPECT_EQ(text.m_Dest.min, ZUB::Point(5, ys[i]));
        const UIL::TextEntry* pShadow = UIL::GetTextEntry(shadow.m_nIndex);
        EXPECT_EQ(pShadow->m_nKind, UIL::kTextShadow);
        EXPECT_EQ(pShadow->m_nSize, 1);
        EXPECT_EQ(pShadow->m_nDx, 1);
        EXPECT_EQ(pShadow->m_nDy, 1);
    }
    // Not shown again: gone at the next rebuild.
    UIL::Invalidate();
    ASSERT_TRUE(Rebuilt());
    EXPECT_TRUE(UIL::Commands().empty());
    EXPECT_EQ(GetTextDrawRenderer()->ShownCount(), 0u);
}

TEST_F(DebugText, TheRendererIsMadeOnceAndForgottenAtShutdown)
{
    std::unique_ptr<CDrawText> a(CreateDrawText()), b(CreateDrawText());
    TextDrawRenderer* pRenderer = GetTextDrawRenderer();
    ASSERT_NE(pRenderer, nullptr);
    a->Show();
    b->Show();
    // Showing the same object twice before a rebuild lists it once, hence 2 and not 3.
    a->Show();
    EXPECT_EQ(pRenderer->ShownCount(), 2u);
    UIL::Shutdown();
    EXPECT_EQ(GetTextDrawRenderer(), nullptr);
    a->Show(); // harmless without a renderer
}

} // namespace
