#include "ZAD/ui/uiFontFace.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ZUB/core/crDebug.h"
#include "ZUB/core/crUtf8.h"
#include "ZUB/fs/fsNative.h"
#include "tests/ZAD/frame/reScriptTestUtil.h"
#include "tests/ZAD/shaders/reShaderTestUtil.h"
#include "tests/ZAD/ui/uiFontTestUtil.h"

namespace {

using zadtest::FontTest;

// FreeType's own advance sum of a text, loading each glyph with the flags.
int FreeTypeAdvanceSum(const std::vector<uint8_t>& font, int nHeight, FT_Int32 nFlags, const char* szText)
{
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    EXPECT_EQ(FT_Init_FreeType(&lib), 0);
    EXPECT_EQ(FT_New_Memory_Face(lib, font.data(), FT_Long(font.size()), 0, &face), 0);
    FT_Set_Pixel_Sizes(face, 0, FT_UInt(nHeight));
    int nSum = 0;
    for (const char* p = szText; *p; ++p) {
        EXPECT_EQ(FT_Load_Char(face, FT_ULong(uint8_t(*p)), nFlags), 0);
        nSum += int((face->glyph->advance.x + 32) >> 6);
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return nSum;
}

TEST_F(FontTest, FontStringsAreTableEntriesByExactText)
{
    ZADTest::LogCatcher log({&ZUB::g_dcDebug});
    EXPECT_EQ(ZAD::CreateFontFace("Arial, 16"), 0);
    EXPECT_EQ(ZAD::CreateFontFace("Arial,16"), 1);
    EXPECT_EQ(ZAD::CreateFontFace("Arial, 16"), 0);
    EXPECT_EQ(ZAD::GetFontCount(), 2);
    EXPECT_STREQ(ZAD::GetFontString(1), "Arial,16");
    // Arial is not among the loaded files: drawn with DejaVu Sans, said once per face.
    EXPECT_TRUE(log.Has("Font \"Arial\" is not loaded; drawing it with \"DejaVu Sans\""));
    EXPECT_FALSE(log.Has("Error creating font face"));

    for (const char* szBad : {"Arial16", "", "DejaVu Sans, 0"}) {
        log.m_Lines.clear();
        EXPECT_EQ(ZAD::CreateFontFace(szBad), 0) << szBad;
        EXPECT_TRUE(log.Has("Error creating font face")) << szBad;
    }
    EXPECT_EQ(ZAD::GetFontCount(), 2);
    EXPECT_EQ(ZAD::GetFontFace(2), nullptr);
    EXPECT_EQ(ZAD::GetOrCreateFontFace("Arial,16"), ZAD::GetFontFace(1));
}

TEST(FontDesc, OptionsAreSearchedInTheOptionsPart)
{
    struct Case {
        const char* szFontDesc;
        const char* szFace;
        int nHeight, nWeight;
        bool bItalic, bUnderline, bStrikeout;
        int nAntialias, nCharset;
    };
    const Case cases[] = {
        {"Arial, 16", "Arial", 16, 400, false, false, false, 0, 0},
        {"Arial, 10, bold aa", "Arial", 10, 700, false, false, false, 1, 0},
        {"Arial,30,noaa", "Arial", 30, 400, false, false, false, 2, 0},
        {"Arial, 12, italic,underline strikeout", "Arial", 12, 400, true, true, true, 0, 0},
        {"Arial, 12, chn", "Arial", 12, 400, false, false, false, 0, 136},
        {"Arial, 12, chn jpn", "Arial", 12, 400, false, false, false, 0, 128},
        // Options only count after the second comma.
        {"bold, 12", "bold", 12, 400, false, false, false, 0, 0},
        {"A234567890123456789012345678901234567890, 9", "A234567890123456789012345678901", 9, 400, false, false,
         false, 0, 0},
    };
    for (const Case& c : cases) {
        ZAD::FontDesc s;
        ASSERT_TRUE(ZAD::ParseFontDesc(c.szFontDesc, s)) << c.szFontDesc;
        EXPECT_EQ(s.m_Face, c.szFace) << c.szFontDesc;
        EXPECT_EQ(s.m_nHeight, c.nHeight) << c.szFontDesc;
        EXPECT_EQ(s.m_nWeight, c.nWeight) << c.szFontDesc;
        EXPECT_EQ(s.m_bItalic, c.bItalic) << c.szFontDesc;
        EXPECT_EQ(s.m_bUnderline, c.bUnderline) << c.szFontDesc;
        EXPECT_EQ(s.m_bStrikeout, c.bStrikeout) << c.szFontDesc;
        EXPECT_EQ(s.m_nAntialias, c.nAntialias) << c.szFontDesc;
        EXPECT_EQ(s.m_nCharset, c.nCharset) << c.szFontDesc;
    }
    ZAD::FontDesc s;
    EXPECT_FALSE(ZAD::ParseFontDesc("Arial 16", s));
}

TEST_F(FontTest, AntialiasingFollowsOptionsAndHeight)
{
    struct Case {
        const char* szFontDesc;
        bool bAntialiased;
    };
    for (const Case& c : {Case{"DejaVu Sans, 10, bold aa", true}, Case{"DejaVu Sans, 20", false},
                          Case{"DejaVu Sans, 30", true}, Case{"DejaVu Sans, 30, noaa", false}}) {
        auto* pFace = static_cast<ZAD::CFontFace*>(ZAD::GetOrCreateFontFace(c.szFontDesc));
        ASSERT_NE(pFace, nullptr);
        EXPECT_EQ(pFace->IsAntialiased(), c.bAntialiased) << c.szFontDesc;
    }
}

TEST_F(FontTest, ExtentsAreFreeTypesAdvanceSum)
{
    const char* szText = "Hello, world! The quick brown fox.";
    struct Case {
        const char* szFontDesc;
        FT_Int32 nFlags;
    };
    for (const Case& c : {Case{"DejaVu Sans, 16", FT_LOAD_TARGET_MONO}, Case{"DejaVu Sans, 16, aa", FT_LOAD_DEFAULT}}) {
        auto* pFace = static_cast<ZAD::CFontFace*>(ZAD::GetOrCreateFontFace(c.szFontDesc));
        ZUB::Box box;
        int32_t nOverhang = 99;
        pFace->MeasureText(box, szText, &nOverhang);
        EXPECT_EQ(box.max.x, FreeTypeAdvanceSum(m_DejaVu, 16, c.nFlags, szText)) << c.szFontDesc;
        EXPECT_EQ(box.min, ZUB::Point(0, 0, ZUB::kNoZ));
        EXPECT_EQ(box.max.z, ZUB::kNoZ);
        EXPECT_EQ(box.max.y, pFace->GetCellHeight());
        EXPECT_GE(box.max.y, 16);

        // Cumulative extents end at the width; the overhang is the last glyph's.
        std::vector<int32_t> ext;
        pFace->GetTextExtents(U"He.", ext);
        ZAD::GlyphMetrics h, e, dot;
        ASSERT_TRUE(pFace->GetGlyphMetrics(U'H', h) && pFace->GetGlyphMetrics(U'e', e) &&
                    pFace->GetGlyphMetrics(U'.', dot));
        EXPECT_EQ(ext, (std::vector<int32_t>{h.m_nCellIncX, h.m_nCellIncX + e.m_nCellIncX,
                                             h.m_nCellIncX + e.m_nCellIncX + dot.m_nCellIncX}));
        pFace->MeasureText(box, "He.", &nOverhang);
        EXPECT_EQ(nOverhang, dot.m_nOriginX + dot.m_nBlackBoxX - dot.m_nCellIncX);
        EXPECT_LT(nOverhang, 0);

        // An empty text: zero width, the height of a space, no overhang.
        pFace->MeasureText(box, "", &nOverhang);
        EXPECT_EQ(box.max.x, 0);
        EXPECT_EQ(box.max.y, pFace->GetCellHeight());
        EXPECT_EQ(nOverhang, 0);
    }
}

TEST_F(FontTest, GlyphBitmapsHave65GreyLevelsOrOneBitInPaddedRows)
{
    auto* pFace = static_cast<ZAD::CFontFace*>(ZAD::GetOrCreateFontFace("DejaVu Sans, 27"));
    ZAD::GlyphMetrics m;
    std::vector<uint8_t> bits;
    ASSERT_TRUE(pFace->GetGlyphBitmap(U'g', true, m, bits));
    const int nGrayPitch = (m.m_nBlackBoxX + 3) & ~3;
    ASSERT_EQ(bits.size(), size_t(nGrayPitch) * m.m_nBlackBoxY);
    EXPECT_NE(m.m_nBlackBoxX % 4, 0) << "pick a glyph whose rows need padding";
    int nMax = 0, nMid = 0;
    for (int y = 0; y < m.m_nBlackBoxY; ++y)
        for (int x = 0; x < nGrayPitch; ++x) {
            const int v = bits[size_t(y) * nGrayPitch + x];
            if (x >= m.m_nBlackBoxX) {
                EXPECT_EQ(v, 0) << "padding";
            }
            nMax = std::max(nMax, v);
            nMid += v > 0 && v < 64;
        }
    EXPECT_EQ(nMax, 64);
    EXPECT_GT(nMid, 0);
    EXPECT_LT(m.m_nOriginY, m.m_nBlackBoxY) << "g descends below the baseline";

    ASSERT_TRUE(pFace->GetGlyphBitmap(U'g', false, m, bits));
    EXPECT_EQ(bits.size(), size_t((m.m_nBlackBoxX + 31) / 32 * 4) * m.m_nBlackBoxY);

    // An empty glyph has a one-texel black box.
    ASSERT_TRUE(pFace->GetGlyphMetrics(U' ', m));
    EXPECT_EQ(m.m_nBlackBoxX, 1);
    EXPECT_EQ(m.m_nBlackBoxY, 1);
    EXPECT_GT(m.m_nCellIncX, 1);
}

// Renders a text into a fresh w x h buffer.
std::vector<uint32_t> Render(ZAD::IFontFace* pFace, const char* szText, int w, int h)
{
    std::vector<uint32_t> px(size_t(w) * h, 0);
    pFace->RenderText(szText, px.data(), w * 4, h);
    return px;
}

TEST_F(FontTest, RenderedTexelsAreWhiteWithCoverageAlpha)
{
    struct Case {
        const char* szFontDesc;
        bool bGray;
    };
    for (const Case& c : {Case{"DejaVu Sans, 24", true}, Case{"DejaVu Sans, 16", false}}) {
        const auto px = Render(ZAD::GetOrCreateFontFace(c.szFontDesc), "Hag", 64, 32);
        int nSet = 0;
        for (uint32_t p : px) {
            if (!p)
                continue;
            ++nSet;
            EXPECT_EQ(p & 0xFFFFFF, 0xFFFFFFu);
            const uint32_t a = p >> 24;
            if (c.bGray) {
                EXPECT_EQ((a + 1) % 4, 0u) << a; // grey g gives 4g - 1
            } else {
                EXPECT_EQ(a, 255u);
            }
        }
        EXPECT_GT(nSet, 40) << c.szFontDesc;
    }
}

TEST_F(FontTest, GlyphsAreCutAtTheBufferEdges)
{
    ZAD::IFontFace* pFace = ZAD::GetOrCreateFontFace("DejaVu Sans, 40");
    // A buffer inside a larger one: nothing may be written past its rows or
    // its pitch (the sanitizer also watches the small buffer on its own).
    const int w = 8, h = 6;
    std::vector<uint32_t> big(size_t(64) * 64, 0);
    pFace->RenderText("WM", big.data(), 64 * 4, 64);
    std::vector<uint32_t> cut(size_t(64) * 64, 0);
    pFace->RenderText("WM", cut.data(), 64 * 4, h);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            EXPECT_EQ(cut[size_t(y) * 64 + x], y < h ? big[size_t(y) * 64 + x] : 0u) << x << "," << y;
    std::vector<uint32_t> small(size_t(w) * h, 0);
    pFace->RenderText("WM", small.data(), w * 4, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            EXPECT_EQ(small[size_t(y) * w + x], big[size_t(y) * 64 + x]);
}

TEST_F(FontTest, ALineStartedInsideARowStopsAtTheRowsEnd)
{
    // A texture of two 24-texel rows; a line centred with a left offset of
    // 10 gets the 14 texels left in its row. Nothing reaches row 1 (where a
    // glyph cut only at the pitch would run on) and nothing leaves the
    // buffer (the sanitizer watches its end).
    ZAD::IFontFace* pFace = ZAD::GetOrCreateFontFace("DejaVu Sans, 16");
    const int w = 24, h = 19, nLeft = 10;
    std::vector<uint32_t> px(size_t(w) * h, 0);
    pFace->RenderText("WWWW", px.data() + nLeft, w * 4, h, w - nLeft);
    int nInside = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (x < nLeft) {
                EXPECT_EQ(px[size_t(y) * w + x], 0u) << x << "," << y;
            } else {
                nInside += px[size_t(y) * w + x] != 0;
            }
        }
    EXPECT_GT(nInside, 20);
}

// Rows of an image that have any covered texel.
std::vector<int> CoveredRows(const std::vector<uint32_t>& px, int w, int h)
{
    std::vector<int> rows;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (px[size_t(y) * w + x]) {
                rows.push_back(y);
                break;
            }
    return rows;
}

// "bold" asks for weight 700, which takes the family's bold file when one is
// loaded: its own advances, not the regular file's made bolder; without it
// the regular file is chosen.
TEST_F(FontTest, Weight700TakesTheFamilysBoldFile)
{
    const std::vector<uint8_t> bold = zadtest::ReadBytes("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf");
    ASSERT_FALSE(bold.empty()) << "fonts-dejavu-core is not installed (tools/setup.sh)";
    ASSERT_TRUE(ZAD::AddFontMemory(bold.data(), bold.size(), "DejaVuSans-Bold.ttf"));
    const char* szText = "Hello, world! The quick brown fox.";
    struct Case {
        const char* szFontDesc;
        const std::vector<uint8_t>* pFile;
    };
    for (const Case& c : {Case{"DejaVu Sans, 20, aa bold", &bold}, Case{"DejaVu Sans, 20, aa", &m_DejaVu}}) {
        ZAD::FontDesc desc;
        ASSERT_TRUE(ZAD::ParseFontDesc(c.szFontDesc, desc));
        EXPECT_EQ(desc.m_nWeight, c.pFile == &bold ? 700 : 400) << c.szFontDesc;
        ZUB::Box box;
        ZAD::GetOrCreateFontFace(c.szFontDesc)->MeasureText(box, szText, nullptr);
        EXPECT_EQ(box.max.x, FreeTypeAdvanceSum(*c.pFile, 20, FT_LOAD_DEFAULT, szText)) << c.szFontDesc;
    }
    EXPECT_NE(FreeTypeAdvanceSum(bold, 20, FT_LOAD_DEFAULT, szText),
              FreeTypeAdvanceSum(m_DejaVu, 20, FT_LOAD_DEFAULT, szText));
}

TEST_F(FontTest, BoldItalicUnderlineAndStrikeoutChangeTheGlyphs)
{
    const int w = 96, h = 32;
    const char* szText = "Hxn";
    const auto plain = Render(ZAD::GetOrCreateFontFace("DejaVu Sans, 20, aa"), szText, w, h);
    ZUB::Box plainBox, box;
    ZAD::GetOrCreateFontFace("DejaVu Sans, 20, aa")->MeasureText(plainBox, szText, nullptr);

    // Bold is made from the outlines when no bold file is loaded: wider.
    ZAD::GetOrCreateFontFace("DejaVu Sans, 20, aa bold")->MeasureText(box, szText, nullptr);
    EXPECT_GT(box.max.x, plainBox.max.x);
    // Italic keeps the advances and slants the glyphs.
    ZAD::GetOrCreateFontFace("DejaVu Sans, 20, aa italic")->MeasureText(box, szText, nullptr);
    EXPECT_EQ(box.max.x, plainBox.max.x);
    EXPECT_NE(Render(ZAD::GetOrCreateFontFace("DejaVu Sans, 20, aa italic"), szText, w, h), plain);

    // Underline: full rows below the baseline (row 19); strikeout: a full row
    // through the middle of the lower-case letters.
    const auto under = Render(ZAD::GetOrCreateFontFace("DejaVu Sans, 20, aa underline"), szText, w, h);
    const auto struck = Render(ZAD::GetOrCreateFontFace("DejaVu Sans, 20, aa strikeout"), szText, w, h);
    auto fullRow = [&](const std::vector<uint32_t>& px, int y) {
        for (int x = 0; x < plainBox.max.x; ++x)
            if ((px[size_t(y) * w + x] >> 24) != 255)
                return false;
        return true;
    };
    const std::vector<int> plainRows = CoveredRows(plain, w, h);
    int nUnder = -1, nStrike = -1;
    for (int y = 0; y < h; ++y) {
        if (fullRow(under, y) && nUnder < 0)
            nUnder = y;
        if (fullRow(struck, y) && nStrike < 0)
            nStrike = y;
    }
    EXPECT_GE(nUnder, 19);
    EXPECT_GT(nUnder, plainRows.back()) << "below every glyph";
    EXPECT_GT(nStrike, plainRows.front());
    EXPECT_LT(nStrike, 19);
    EXPECT_FALSE(fullRow(plain, nUnder));
    EXPECT_FALSE(fullRow(plain, nStrike));
}

TEST_F(FontTest, CharacterSetPrefersAFileThatCoversIt)
{
    // With only Latin files loaded, "jpn" still makes a face (the first file).
    const int n = ZAD::CreateFontFace("Nonexistent, 14, jpn");
    auto* pFace = static_cast<ZAD::CFontFace*>(ZAD::GetFontFace(n));
    ASSERT_NE(pFace, nullptr);
    EXPECT_EQ(pFace->GetDesc().m_nCharset, 128);
    EXPECT_STREQ(pFace->GetFamilyName(), "DejaVu Sans");
}

// Styles come from game.FontStyles, indexed through the C API: the name is
// never part of a chunk.
class FontStyleTest : public FontTest {
protected:
    void SetUp() override
    {
        FontTest::SetUp();
        ASSERT_TRUE(m_State.Ok());
        ASSERT_TRUE(m_State.Run("game = {FontStyles = {Title = 'DejaVu Sans, 20', ['a\"]b'] = 'DejaVu Sans, 9'}}"));
    }
    zadtest::ScriptState m_State;
};

TEST_F(FontStyleTest, StyleNamesIndexTheTable)
{
    const int n = ZAD::CreateFontFace("style:Title, ignored");
    auto* pFace = static_cast<ZAD::CFontFace*>(ZAD::GetFontFace(n));
    ASSERT_NE(pFace, nullptr);
    EXPECT_EQ(pFace->GetDesc().m_nHeight, 20);
    // A name with quote and bracket is simply a key.
    pFace = static_cast<ZAD::CFontFace*>(ZAD::GetOrCreateFontFace("style:a\"]b"));
    ASSERT_NE(pFace, nullptr);
    EXPECT_EQ(pFace->GetDesc().m_nHeight, 9);
}

TEST_F(FontStyleTest, HostileStyleNamesRunNoScript)
{
    ZADTest::LogCatcher log({&ZUB::g_dcDebug});
    ZAD::CreateFontFace("DejaVu Sans, 12");
    // Spliced into "return game.FontStyles[\"%s\"]" this would set hit and
    // answer the style Title (the name ends at the first comma, so it has none).
    const std::string inject = "style:x\"] or (function() hit = 1 end)() or game.FontStyles[\"Title";
    EXPECT_EQ(ZAD::CreateFontFace(inject.c_str()), 0);
    EXPECT_EQ(m_State.Eval("hit"), "nil");
    EXPECT_TRUE(log.Has("Font style \"x\"] or (function() hit = 1"));
    EXPECT_TRUE(log.Has("Error creating font face"));

    log.m_Lines.clear();
    const std::string huge = "style:" + std::string(5000, 'n');
    EXPECT_EQ(ZAD::CreateFontFace(huge.c_str()), 0);
    EXPECT_TRUE(log.Has("(5000 characters) is not a string in game.FontStyles"));
    EXPECT_TRUE(log.Has("Error creating font face"));
    EXPECT_EQ(ZAD::GetFontCount(), 1);
}

// Font files come from "Fonts/" and "Common/Fonts/" of the file system.
// A damaged font's glyph may ask for a bitmap of thousands of pixels a side;
// a glyph beyond 8 ems and 64 pixels is taken as one the font lacks.
TEST_F(FontTest, GlyphsOfAbsurdSizeCountAsMissing)
{
    // DejaVu Sans with an em of 64 units instead of 2048: every glyph 32
    // times its size.
    std::vector<uint8_t> big = m_DejaVu;
    const auto u16 = [&](size_t n) { return size_t(big[n]) << 8 | big[n + 1]; };
    const auto u32 = [&](size_t n) { return u16(n) << 16 | u16(n + 2); };
    size_t nHead = 0;
    for (size_t i = 0; i < u16(4); ++i)
        if (std::memcmp(&big[12 + 16 * i], "head", 4) == 0)
            nHead = u32(12 + 16 * i + 8);
    ASSERT_NE(nHead, 0u);
    ASSERT_EQ(u16(nHead + 18), 2048u);
    big[nHead + 18] = 0;
    big[nHead + 19] = 64;
    ZAD::ReleaseFonts();
    ASSERT_TRUE(ZAD::AddFontMemory(big.data(), big.size(), "big.ttf"));
    auto* pFace = static_cast<ZAD::CFontFace*>(ZAD::GetOrCreateFontFace("DejaVu Sans, 16, aa"));
    ASSERT_NE(pFace, nullptr);
    struct Case {
        char32_t c;
        bool bDrawn;
    };
    // 'H' is 373 pixels high at 16 pixels an em (the bound: 192); '.' 55.
    for (const Case& c : {Case{U'H', false}, Case{U'W', false}, Case{U'.', true}, Case{U' ', true}}) {
        ZAD::GlyphMetrics m;
        EXPECT_EQ(pFace->GetGlyphMetrics(c.c, m), c.bDrawn) << char(c.c);
    }
}

TEST_F(FontTest, DamagedAndUnreadableFontFilesAreLoggedAndSkipped)
{
    ZAD::ReleaseFonts();
    const auto root = std::filesystem::temp_directory_path() / ("uifonts-" + std::to_string(getpid()));
    std::filesystem::create_directories(root / "Fonts/sub");
    std::filesystem::create_directories(root / "Common/Fonts");
    std::filesystem::copy_file(zadtest::kDejaVuSansPath, root / "Common/Fonts/DejaVuSans.ttf");
    std::ofstream(root / "Fonts/sub/broken.ttf") << "this is not a font";
    std::ofstream(root / "Fonts/notes.txt") << "ignored";
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(root);
    ZUB::RCPtr<ZUB::IFileSystem> pNative;
    ZUB::CreateNativeFS(pNative);
    ZUB::FS::SetRoot(pNative);
    {
        ZADTest::LogCatcher log({&ZUB::g_dcDebug});
        ZAD::LoadFontFiles();
        EXPECT_EQ(ZAD::GetFontFileCount(), 1);
        EXPECT_TRUE(log.Has("Failed to load font from\n Fonts/sub/broken.ttf")) << log.All();
        // The broken file leaves the family missing: drawn with what loaded.
        EXPECT_NE(ZAD::GetOrCreateFontFace("Broken, 12"), nullptr);
        EXPECT_TRUE(log.Has("is not loaded; drawing it with \"DejaVu Sans\""));
    }
    ZUB::FS::Shutdown();
    std::filesystem::current_path(old);
    std::filesystem::remove_all(root);

    // No font file at all: nothing can be made.
    ZAD::ReleaseFonts();
    EXPECT_EQ(ZAD::CreateFontFace("DejaVu Sans, 12"), 0);
    EXPECT_EQ(ZAD::GetFontFace(0), nullptr);
}

// A grey glyph is drawn texel for texel from its bitmap, whatever its width:
// rows of widths that are a multiple of 4 carry no padding, the others do.
TEST_F(FontTest, EachGreyGlyphIsDrawnRowByRowFromItsBitmapForEveryWidth)
{
    const int nHeight = 24, w = 64, h = 40;
    auto* pFace = static_cast<ZAD::CFontFace*>(ZAD::GetOrCreateFontFace("DejaVu Sans, 24"));
    ASSERT_TRUE(pFace->IsAntialiased());
    bool bSeen[4] = {};
    for (char c = '!'; c <= '~'; ++c) {
        ZAD::GlyphMetrics m;
        std::vector<uint8_t> bits;
        ASSERT_TRUE(pFace->GetGlyphBitmap(char32_t(c), true, m, bits)) << c;
        const int nWidthMod4 = m.m_nBlackBoxX % 4;
        if (bSeen[nWidthMod4])
            continue;
        bSeen[nWidthMod4] = true;
        SCOPED_TRACE(testing::Message() << "'" << c << "', " << m.m_nBlackBoxX << " texels wide");
        const char sz[2] = {c, 0};
        std::vector<uint32_t> px(size_t(w) * h, 0);
        pFace->RenderText(sz, px.data(), w * 4, h);
        // Left edge at the origin x, top row at height - origin y - 1.
        const int nPitch = (m.m_nBlackBoxX + 3) & ~3, nTop = nHeight - m.m_nOriginY - 1;
        int nWrong = 0, nCovered = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int bx = x - m.m_nOriginX, by = y - nTop;
                uint32_t want = 0;
                if (bx >= 0 && bx < m.m_nBlackBoxX && by >= 0 && by < m.m_nBlackBoxY) {
                    const uint32_t g = bits[size_t(by) * nPitch + size_t(bx)];
                    want = g ? ((g * 4 - 1) << 24) | 0xFFFFFFu : 0u;
                }
                nWrong += px[size_t(y) * w + x] != want;
                nCovered += want != 0;
            }
        EXPECT_EQ(nWrong, 0);
        EXPECT_GT(nCovered, 10);
    }
    EXPECT_TRUE(bSeen[0] && bSeen[1] && bSeen[2] && bSeen[3]) << "glyph widths of every remainder by 4";
}

// Text is decoded into characters before it is measured: pairs of UTF-16
// surrogates make one character, and characters from U+E000 on are
// characters of their own like the ones below the surrogates.
TEST_F(FontTest, TextIsMeasuredByItsCharactersAboveAndBelowTheSurrogates)
{
    auto* pFace = static_cast<ZAD::CFontFace*>(ZAD::GetOrCreateFontFace("DejaVu Sans, 16"));
    const struct {
        const char* szUtf8;
        std::u32string chars;
    } kCases[] = {
        {"\xEF\xAC\x81x", U"\uFB01x"},             // a ligature, then a letter
        {"\xEF\xBF\xBD!", U"\uFFFD!"},             // the replacement character
        {"\xEE\x80\x80z", U"\uE000z"},             // the first private character
        {"a\xED\x9F\xBF" "b", U"a\uD7FFb"},        // the last before the surrogates
        {"\xF0\x9D\x90\x80" "A", U"\U0001D400A"},  // beyond 16 bits: one character
    };
    for (const auto& c : kCases) {
        ZUB::Box box;
        pFace->MeasureText(box, c.szUtf8, nullptr);
        std::vector<int32_t> ext;
        pFace->GetTextExtents(c.chars, ext);
        ASSERT_FALSE(ext.empty());
        EXPECT_GT(ext.back(), 0);
        EXPECT_EQ(box.max.x, ext.back()) << c.szUtf8;
    }
}

} // namespace
