/*
 * Follows a string on its way to pixels. FindOrAddTextEntry caches a word under its font and
 * effect and returns an index, LayoutText turns a text into runs that refer to entries by that
 * index and add place, size and colour, and RasterizeTextEntry produces an entry's coverage. The
 * entries live in one shared table, so the test that counts them needs it to be empty at the
 * start. Compose blends runs in software so that a whole text can be compared with a stored image.
 */
#include "ZAD/ui/uiText.h"

#include <string>
#include <vector>

#include "tests/ZAD/ui/uiFontTestUtil.h"

namespace {

using namespace ZAD::UIL;
using zadtest::FontTest;

// The base class prepares the fonts first, and the face used by the tests is created after that.
class TextTest : public FontTest {
protected:
    void SetUp() override
    {
        FontTest::SetUp();
        m_nFont = ZAD::CreateFontFace("DejaVu Sans, 16, aa");
    }
    // Dereferences the entry at once, so the index must name an existing one. The -1 returned for
    // an empty word must not be passed here.
    const TextEntry& Entry(int i) { return *GetTextEntry(i); }
    int m_nFont = 0;
};

TEST_F(TextTest, KeysNameWordFontAndEffect)
{
    // A plain word needs just its text and font index. An effect appends both offsets and its
    // kind, so shadow offsets -3 and 3 with kind 2 end the key in "_-3_3_2".
    EXPECT_EQ(MakeTextKey("Hello", 3, kTextPlain, 0, 0), "Hello_3");
    EXPECT_EQ(MakeTextKey("Hello", 3, kTextOutline, 2, 2), "Hello_3_2_2_1");
    EXPECT_EQ(MakeTextKey("Hello", 3, kTextShadow, -3, 3), "Hello_3_-3_3_2");
}

TEST_F(TextTest, WordsAreCachedPerFontAndEffect)
{
    const int nOther = ZAD::CreateFontFace("DejaVu Sans, 12");
    const int a = FindOrAddTextEntry("word", m_nFont, kTextPlain, 0, 0);
    EXPECT_EQ(FindOrAddTextEntry("word", m_nFont, kTextPlain, 0, 0), a);
    EXPECT_NE(FindOrAddTextEntry("word", nOther, kTextPlain, 0, 0), a);
    EXPECT_NE(FindOrAddTextEntry("word", m_nFont, kTextOutline, 1, 1), a);
    EXPECT_EQ(FindOrAddTextEntry("", m_nFont, kTextPlain, 0, 0), -1);
    // The plain word, the other font and the outline make three. The repeated lookup and the empty
    // word add nothing.
    EXPECT_EQ(GetTextEntryCount(), 3);

    ZUB::Box box;
    int32_t nOverhang = 0;
    MeasureText(box, "word", m_nFont, &nOverhang);
    // An entry is one texel larger than the measured maximum on both axes, and its width also
    // holds the overhang. A maximum x of 29 with an overhang of 2 gives advance 30 and width 32.
    EXPECT_EQ(Entry(a).m_nAdvance, box.max.x + 1);
    EXPECT_EQ(Entry(a).m_nWidth, box.max.x + 1 + nOverhang);
    EXPECT_EQ(Entry(a).m_nHeight, box.max.y + 1);

    // A font index without a face enters the word with zero size.
    const int nNone = FindOrAddTextEntry("word", 77, kTextPlain, 0, 0);
    EXPECT_EQ(Entry(nNone).m_nWidth, 0);
    EXPECT_EQ(Entry(nNone).m_nHeight, 0);
    std::vector<uint32_t> px;
    RasterizeTextEntry(Entry(nNone), px);
    EXPECT_TRUE(px.empty());
}

TEST_F(TextTest, OutlineGrowsTheEntryAndInsetsTheWord)
{
    std::vector<TextRun> runs;
    TextEffect outline{kTextOutline, 0xFF000000, 2, 0, 0};
    // Equal corners make a box without size: it gives the position, and the text keeps its natural
    // size.
    const ZUB::Box box(ZUB::Point(10, 20), ZUB::Point(10, 20));
    LayoutText(runs, "Hi", box, m_nFont, 0xFFFFFFFF, outline);
    // The effect's run comes first so that the word is drawn over it.
    ASSERT_EQ(runs.size(), 2u);
    const TextEntry& eff = Entry(runs[0].m_nEntry);
    const TextEntry& word = Entry(runs[1].m_nEntry);
    // An outline of 2 adds 2 texels on each side, hence 4 in both directions, and the word moves
    // in by 2, from (10, 20) to (12, 22).
    EXPECT_EQ(eff.m_nWidth, word.m_nWidth + 4);
    EXPECT_EQ(eff.m_nHeight, word.m_nHeight + 4);
    EXPECT_EQ(eff.m_nKind, kTextOutline);
    EXPECT_EQ(eff.m_nSize, 2);
    EXPECT_EQ(runs[0].m_nColor, 0xFF000000u);
    EXPECT_EQ(runs[0].Dest().min, ZUB::Point(10, 20));
    EXPECT_EQ(runs[1].Dest().min, ZUB::Point(12, 22));
    EXPECT_EQ(runs[1].m_nColor, 0xFFFFFFFFu);

    // Every covered texel of the word is covered in the outline, shifted by
    // every offset up to 2s.
    std::vector<uint32_t> w, o;
    RasterizeTextEntry(word, w);
    RasterizeTextEntry(eff, o);
    for (int y = 0; y < word.m_nHeight; ++y)
        for (int x = 0; x < word.m_nWidth; ++x)
            if (w[size_t(y) * word.m_nWidth + x]) {
                // The word sits at (2, 2) inside the outline's entry, so shifts of -2 to 2 become
                // offsets 0 to 4. The entry is 4 texels larger, which keeps the largest offset
                // inside the image.
                for (int v = 0; v <= 4; ++v)
                    for (int u = 0; u <= 4; ++u)
                        EXPECT_GE(o[size_t(y + v) * eff.m_nWidth + x + u], w[size_t(y) * word.m_nWidth + x]);
            }
}

TEST_F(TextTest, ShadowIsTheWordShiftedAlongItsDirection)
{
    std::vector<TextRun> runs;
    TextEffect shadow{kTextShadow, 0xFF000000, 3, 1, 1};
    LayoutText(runs, "l", ZUB::Box(ZUB::Point(0, 0), ZUB::Point(0, 0)), m_nFont, 0xFFFFFFFF, shadow);
    ASSERT_EQ(runs.size(), 2u);
    const TextEntry& eff = Entry(runs[0].m_nEntry);
    const TextEntry& word = Entry(runs[1].m_nEntry);
    // A shadow grows the entry along its direction alone, here 3 to the right and 3 down, so the
    // word stays at the box's corner and is not inset.
    EXPECT_EQ(eff.m_nAdvance, word.m_nAdvance + 3);
    EXPECT_EQ(eff.m_nHeight, word.m_nHeight + 3);
    EXPECT_EQ(runs[1].Dest().min, ZUB::Point(0, 0));

    std::vector<uint32_t> w, s;
    RasterizeTextEntry(word, w);
    RasterizeTextEntry(eff, s);
    auto at = [](const std::vector<uint32_t>& px, int nW, int x, int y) { return px[size_t(y) * nW + x]; };
    // The shadow is the word at offsets 1, 2 and 3 and nowhere else (the
    // word itself, offset 0, is drawn by its own command).
    std::vector<uint32_t> expect(s.size(), 0);
    for (int y = 0; y < word.m_nHeight; ++y)
        for (int x = 0; x < word.m_nWidth; ++x)
            for (int j = 1; j <= 3; ++j) {
                // Up to three shifted copies can fall on one texel. The strongest coverage wins;
                // they are not added up.
                uint32_t& e = expect[size_t(y + j) * eff.m_nWidth + x + j];
                e = std::max(e, at(w, word.m_nWidth, x, y));
            }
    EXPECT_EQ(s, expect);
}

TEST_F(TextTest, StretchedWordsAndSpacesScaleAndOverlapByOne)
{
    std::vector<TextRun> natural, stretched;
    LayoutText(natural, "i i", ZUB::Box(ZUB::Point(0, 0), ZUB::Point(0, 0)), m_nFont, 0xFFFFFFFF);
    ZUB::Box text;
    int32_t nOverhang = 0;
    MeasureText(text, "i i", m_nFont, &nOverhang);
    // The box below is made exactly twice this width, so the horizontal scale is 2 and each run is
    // twice its entry's advance.
    const int nTextWidth = text.max.x + nOverhang;
    LayoutText(stretched, "i i", ZUB::Box(ZUB::Point(5, 5), ZUB::Point(5 + 2 * nTextWidth, 40)), m_nFont,
               0xFFFFFFFF);
    ASSERT_EQ(stretched.size(), 3u);
    ASSERT_EQ(natural.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(stretched[i].m_nWidth, Entry(stretched[i].m_nEntry).m_nAdvance * 2) << i;
        EXPECT_EQ(stretched[i].Dest().min.y, 5);
        EXPECT_EQ(stretched[i].Dest().max.y, 40) << "each word covers the box's height";
        if (i > 0) {
            // Neighbours share one column, so scaling leaves no gap between a word and the space
            // beside it.
            EXPECT_EQ(stretched[i].Dest().min.x, stretched[i - 1].Dest().max.x - 1) << i;
        }
    }
    // Without a box height the words keep their own.
    EXPECT_EQ(natural[0].Dest().max.y, Entry(natural[0].m_nEntry).m_nHeight);
    EXPECT_EQ(natural[0].m_nWidth, Entry(natural[0].m_nEntry).m_nAdvance);
    std::vector<TextRun> none;
    LayoutText(none, "", ZUB::Box(), m_nFont, 0xFFFFFFFF);
    EXPECT_TRUE(none.empty());
}

TEST(TextStrips, WideWordsAreCutIntoQuarterAreaStrips)
{
    struct Case {
        int nWidth;
        std::vector<int32_t> strips;
    };
    // In an area 1024 wide a word of up to half, 512, stays whole. A wider one is cut into strips
    // of 256 with the rest in the last: 600 gives 256, 256 and 88.
    for (const Case& c : {Case{512, {512}}, Case{513, {256, 256, 1}}, Case{600, {256, 256, 88}},
                          Case{1024, {256, 256, 256, 256}}, Case{3, {3}}})
        EXPECT_EQ(TextStripWidths(c.nWidth, 1024), c.strips) << c.nWidth;
}

// The runs of a text drawn at natural size over a background, each entry's
// coverage blended in its colour (what the interface renderer draws).
std::vector<uint32_t> Compose(const std::vector<TextRun>& runs, int w, int h, uint32_t nBackground)
{
    std::vector<uint32_t> img(size_t(w) * h, nBackground);
    for (const TextRun& p : runs) {
        const TextEntry& e = *GetTextEntry(p.m_nEntry);
        std::vector<uint32_t> bits;
        RasterizeTextEntry(e, bits);
        const ZUB::Box d = p.Dest();
        for (int y = 0; y < e.m_nHeight; ++y)
            for (int x = 0; x < e.m_nWidth; ++x) {
                const int tx = d.min.x + x, ty = d.min.y + y;
                // Texels outside the image are dropped, so a run may reach past any side.
                if (tx < 0 || ty < 0 || tx >= w || ty >= h)
                    continue;
                // The coverage is in the top byte and is scaled by the alpha of the run's colour.
                const uint32_t a = (bits[size_t(y) * e.m_nWidth + x] >> 24) * (p.m_nColor >> 24) / 255;
                uint32_t& t = img[size_t(ty) * w + tx];
                uint32_t out = 0xFF000000;
                for (int c = 0; c < 24; c += 8) {
                    const uint32_t src = (p.m_nColor >> c) & 0xFF, dst = (t >> c) & 0xFF;
                    // Adding 127 rounds to the nearest value. Source 255 over 64 at alpha 128
                    // gives 40895 / 255 = 160, where plain division would give 159.
                    out |= ((src * a + dst * (255 - a) + 127) / 255) << c;
                }
                t = out;
            }
    }
    return img;
}

TEST_F(TextTest, HelloWorldWithAnOutlineMatchesItsGolden)
{
    std::vector<TextRun> runs;
    TextEffect outline{kTextOutline, 0xFF000000, 1, 0, 0};
    LayoutText(runs, "Hello, world", ZUB::Box(ZUB::Point(4, 4), ZUB::Point(4, 4)), m_nFont, 0xFFFFFF00, outline);
    // Runs are blended in order, the outlines under their words, so a change of order in
    // LayoutText also shows up here.
    zadtest::ExpectMatchesGolden("uiTextHelloWorldOutline", Compose(runs, 128, 32, 0xFF4060A0), 128, 32);
}

} // namespace
