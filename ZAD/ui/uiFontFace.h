// Font faces: every text the renderer draws is measured and rasterised by a
// face made from a short description such as "Arial, 16".
//
// A font description is a face name, a comma, a height in pixels (leading
// blanks allowed) and optionally a second comma followed by option words:
// "bold", "italic", "underline", "strikeout", "noaa" (antialiasing off),
// "aa" (antialiasing on, unless "noaa" is there), "jpn" (character set 128)
// and "chn" (character set 136, unless "jpn" is there). "style:NAME" takes
// the font description from the scripts' table game.FontStyles[NAME].
//
// Faces live in one table for the program's lifetime; the table index (the
// font index) is what commands and scripts store. The map compares the exact
// text, so "Arial, 16" and "Arial,16" are two entries. A font description that
// cannot be made into a face answers index 0 after "Error creating font
// face" on the "Debug" channel.
//
// The font files are TrueType and OpenType files of the game ("*.ttf" and
// "*.otf" below "Fonts/" and "Common/Fonts/"), read into memory at start-up
// and opened from there with FreeType. A face name is matched against the
// family names of those files (ignoring case); a name no file carries is
// drawn with the first loaded file, said once on the "Debug" channel. Bold
// and italic come from a file of the family with that style when one is
// loaded, else they are made from the outlines.
//
// Metrics follow the glyph-outline model: a glyph has an origin (left
// bearing and height above the baseline), a black box and a cell increment
// (advance, whole pixels); the extent of a text is the sum of its cell
// increments and the font's cell height (ascent + descent). Glyph bitmaps
// are either grey with 65 levels (0..64, one byte per texel) or 1-bit (most
// significant bit first), rows padded to 4 bytes. A face is antialiased with
// "aa", or without either word when its height is more than 20 pixels.
//
// Threads: scripts use the table and the faces on the build thread and
// code-rendered text on the drawing thread, so every function here and every
// face operation takes the font lock (one recursive lock over the table, the
// font files, FreeType and the faces). It is taken last: a "style:" name is
// looked up in the scripts before it. A face pointer stays valid until
// ReleaseFonts.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "ZUB/core/crBox.h"

namespace ZAD {

// What a face measures and draws.
class IFontFace {
public:
    // The text's box (0, 0)-(width, cell height), z = 2147483647 in both
    // corners; an empty text has zero width and the height of a space.
    // pOverhang, when given, receives the last glyph's origin x + black box
    // width - cell increment (0 for an empty text).
    virtual ZUB::Box& MeasureText(ZUB::Box& out, const char* szText, int32_t* pOverhang) = 0;
    // Draws the UTF-8 text into an ARGB buffer of nPitch bytes per row and
    // nRows rows: texels a glyph covers become (coverage << 24) | 0xFFFFFF,
    // the others stay. Glyphs are cut at the buffer's edges: at nColumns
    // texels when given, else at the pitch. A caller that starts inside a
    // row (a centred line) passes the width left in the row, so that no
    // glyph runs on into the next row or past the buffer.
    virtual void RenderText(const char* szText, uint32_t* pPixels, int nPitch, int nRows, int nColumns = -1) = 0;
    virtual ~IFontFace() = default;
};

// A font description taken apart.
struct FontDesc {
    enum : int32_t { kCharsetAnsi = 0, kCharsetShiftJis = 128, kCharsetBig5 = 136 };
    enum : int32_t { kAntialiasAuto = 0, kAntialiasOn = 1, kAntialiasOff = 2 };
    static constexpr size_t kMaxFaceName = 31;

    std::string m_Face;
    int32_t m_nHeight = 0;
    int32_t m_nWeight = 400;
    bool m_bItalic = false;
    bool m_bUnderline = false;
    bool m_bStrikeout = false;
    int32_t m_nAntialias = kAntialiasAuto;
    int32_t m_nCharset = kCharsetAnsi;
};

// Splits "name, height[, options]"; false when there is no comma. "style:"
// is not resolved here.
bool ParseFontDesc(const char* szFontDesc, FontDesc& out);

// A glyph's measures in pixels.
struct GlyphMetrics {
    int32_t m_nOriginX = 0;  // left edge of the black box from the pen position
    int32_t m_nOriginY = 0;  // top of the black box above the baseline
    int32_t m_nBlackBoxX = 0;
    int32_t m_nBlackBoxY = 0;
    int32_t m_nCellIncX = 0; // advance
};

struct FontFileFace;

// The FreeType face of one font description.
class CFontFace : public IFontFace {
public:
    CFontFace();
    ~CFontFace() override;
    CFontFace(const CFontFace&) = delete;
    CFontFace& operator=(const CFontFace&) = delete;

    // Resolves "style:", parses the font description and opens the matching
    // loaded font file at the height; false (nothing kept) on any failure.
    bool Create(const char* szFontDesc);

    ZUB::Box& MeasureText(ZUB::Box& out, const char* szText, int32_t* pOverhang) override;
    void RenderText(const char* szText, uint32_t* pPixels, int nPitch, int nRows, int nColumns = -1) override;

    const FontDesc& GetDesc() const { return m_Desc; }
    bool IsAntialiased() const;
    // The family name of the font file in use.
    const char* GetFamilyName() const;
    // Cell height: ascent + descent in pixels.
    int32_t GetCellHeight() const { return m_nAscent + m_nDescent; }

    // Cumulative extents: out[i] = sum of the cell increments of
    // characters 0..i.
    void GetTextExtents(const std::u32string& text, std::vector<int32_t>& out);
    // False when the character cannot be loaded.
    bool GetGlyphMetrics(char32_t c, GlyphMetrics& out);
    // The glyph's bitmap in the grey (0..64) or 1-bit form, rows padded to
    // 4 bytes; an empty glyph gives a 1 x 1 black box of one clear texel.
    bool GetGlyphBitmap(char32_t c, bool bGray, GlyphMetrics& out, std::vector<uint8_t>& bits);

private:
    // Loads, synthesises and renders the glyph into FreeType's slot.
    bool LoadGlyph(char32_t c, bool bGray);
    void MetricsFromSlot(GlyphMetrics& out) const;
    const GlyphMetrics* FindMetrics(char32_t c) const;
    void StoreMetrics(char32_t c, const GlyphMetrics& m);

    FontDesc m_Desc;
    void* m_pFT = nullptr; // FT_Face
    const FontFileFace* m_pFile = nullptr;
    bool m_bSynthBold = false;
    bool m_bSynthItalic = false;
    int32_t m_nLoadFlags = 0;
    int32_t m_nAscent = 0;
    int32_t m_nDescent = 0;
    int32_t m_nUnderlinePos = 0; // rows below the baseline
    int32_t m_nUnderlineSize = 1;
    int32_t m_nStrikeoutPos = 0; // rows above the baseline (top of the stroke)
    int32_t m_nStrikeoutSize = 1;
    // Metrics of the glyphs met so far, in the face's own rendering mode.
    std::vector<GlyphMetrics> m_LowMetrics;
    std::vector<uint8_t> m_LowKnown;
    std::unordered_map<char32_t, GlyphMetrics> m_HighMetrics;
    // Scratch buffers of measuring and rendering.
    std::u32string m_Text;
    std::vector<int32_t> m_Extents;
    std::vector<uint8_t> m_Bits;
};

// The table.
int CreateFontFace(const char* szFontDesc);
IFontFace* GetOrCreateFontFace(const char* szFontDesc);
// Null for an index without a face.
IFontFace* GetFontFace(int nIndex);
// The font description of the index; null for an index without a face.
const char* GetFontString(int nIndex);
int GetFontCount();

// Reads every "*.ttf" and "*.otf" below "Fonts/" and "Common/Fonts/"; a file
// that cannot be read or is not a font is logged ("Failed to load font
// from\n %s") and skipped.
void LoadFontFiles();
// Adds one font file's bytes (copied); false, with a log line, when FreeType
// cannot open them. szName names the file in log lines.
bool AddFontMemory(const void* pData, size_t nSize, const char* szName);
int GetFontFileCount();
// Deletes every face, empties the table and forgets the font files.
void ReleaseFonts();

} // namespace ZAD
