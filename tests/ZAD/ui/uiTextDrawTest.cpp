// The text cache on the interface page: words placed in the text packer,
// wide words in strips drawn side by side, and the words no command shows
// dropped when the text area is laid out again.
#include "ZAD/ui/uiTextDraw.h"

#include <functional>

#include "ZAD/ui/uiRectPacker.h"
#include "tests/ZAD/ui/uiFontTestUtil.h"
#include "tests/ZAD/ui/uiTestUtil.h"

namespace {

using namespace ZAD;

class DrawingRenderer : public IUILRenderer {
public:
    explicit DrawingRenderer(std::function<void()>* pDraw) : m_pDraw(pDraw) {}
    void Render() override { (*m_pDraw)(); }
    std::function<void()>* m_pDraw;
};

class TextCache : public uitest::UILFixture {
protected:
    void SetUp() override
    {
        m_DejaVu = zadtest::ReadBytes(zadtest::kDejaVuSansPath);
        ASSERT_TRUE(AddFontMemory(m_DejaVu.data(), m_DejaVu.size(), "DejaVuSans.ttf"));
        ASSERT_TRUE(Start());
        UIL::InstallTextHooks();
        m_nFont = CreateFontFace("DejaVu Sans, 16");
        UIL::RegisterRenderer(-1, new DrawingRenderer(&m_Draw));
    }
    void TearDown() override
    {
        uitest::UILFixture::TearDown();
        UIL::ClearTextEntries();
        ReleaseFonts();
    }
    // Rebuilds with the drawing and renders once.
    void Frame(std::function<void()> draw)
    {
        m_Draw = std::move(draw);
        NextFrame();
        UIL::Invalidate();
        UIL::Update();
        UIL::Render();
    }
    std::vector<uint8_t> m_DejaVu;
    std::function<void()> m_Draw;
    int m_nFont = 0;
};

TEST_F(TextCache, AWordWiderThanHalfTheTextAreaIsDrawnInQuarterStrips)
{
    const std::string word(40, 'W'); // wider than 512 pixels, narrower than the screen
    Frame([&] { UIL::DrawTextAt(ZUB::Point(0, 0), word.c_str(), m_nFont, 0xFFFFFFFF); });
    ASSERT_EQ(UIL::Commands().size(), 1u);
    const UIL::TextEntry* p = UIL::GetTextEntry(UIL::Commands()[0].m_nIndex);
    const int nArea = UIL::TextPacker()->Area().max.x - UIL::TextPacker()->Area().min.x;
    ASSERT_GT(p->m_nWidth, nArea / 2);
    ASSERT_EQ(p->m_Slots.size(), size_t((p->m_nWidth + nArea / 4 - 1) / (nArea / 4)));
    EXPECT_FALSE(UIL::HasOwnTextTexture(UIL::Commands()[0].m_nIndex));
    // One quad per strip, side by side from the command's left edge.
    const UIL::VertexArray& v = UIL::BuiltVertices();
    ASSERT_EQ(v.size(), p->m_Slots.size() * 6);
    const int nScreenWidth = 1024;
    float fRight = -1.0f;
    for (size_t i = 0; i < p->m_Slots.size(); ++i) {
        float fMin = 2.0f, fMax = -2.0f;
        for (size_t k = 0; k < 6; ++k) {
            fMin = std::min(fMin, v[i * 6 + k].x);
            fMax = std::max(fMax, v[i * 6 + k].x);
        }
        if (i > 0) {
            EXPECT_FLOAT_EQ(fMin, fRight) << i;
        }
        fRight = fMax;
        const ZUB::Box slot = UIL::TextPacker()->GetSlotRect(p->m_Slots[i]);
        EXPECT_NEAR((fMax - fMin) * nScreenWidth / 2, float(slot.max.x - slot.min.x), 0.01f) << i;
    }
}

TEST_F(TextCache, WordsNoCommandShowsLeaveAtTheNextFullLayout)
{
    Frame([&] { UIL::DrawTextAt(ZUB::Point(0, 0), "alpha beta", m_nFont, 0xFFFFFFFF); });
    EXPECT_EQ(UIL::GetTextEntryCount(), 3);
    Frame([&] { UIL::DrawTextAt(ZUB::Point(0, 0), "gamma", m_nFont, 0xFFFFFFFF); });
    EXPECT_EQ(UIL::GetTextEntryCount(), 4) << "new words are only added";
    // A remade page lays the text area out again with the words in use.
    UIL::MarkChanged();
    UIL::UpdateTextCache(true);
    ASSERT_EQ(UIL::GetTextEntryCount(), 1);
    EXPECT_EQ(UIL::GetTextEntry(0)->m_Text, "gamma");
    EXPECT_EQ(UIL::Commands()[0].m_nIndex, 0);
    EXPECT_EQ(UIL::FindOrAddTextEntry("gamma", m_nFont, UIL::kTextPlain, 0, 0), 0);
}

} // namespace
