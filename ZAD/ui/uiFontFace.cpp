// Font faces on FreeType and the font table (design notes in uiFontFace.h).
#include "ZAD/ui/uiFontFace.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "ZOK/lua/luaBase.h"
#include "ZUB/core/crDebug.h"
#include "ZUB/core/crUtf8.h"
#include "ZUB/fs/fsFileSystem.h"
#include "ZUB/fs/fsUtil.h"

namespace ZAD {

// One font file read into memory; faces are opened over its bytes, which
// live until ReleaseFonts.
struct FontFileFace {
    std::string m_Name;
    std::vector<uint8_t> m_Bytes;
    std::string m_Family;
    bool m_bBold = false;
    bool m_bItalic = false;
};

namespace {

// The font lock: the table, the font files, the FreeType library and every
// face (FreeType objects and each face's glyph caches and scratch buffers)
// are used by scripts on the build thread and by code-rendered text on the
// drawing thread. Recursive, since a face's operations call one another.
// Taken last: nothing that holds it takes another lock (style names are
// looked up in the scripts before it is taken).
std::recursive_mutex s_FontLock;
using FontGuard = std::lock_guard<std::recursive_mutex>;

FT_Library s_Library = nullptr;
std::vector<std::unique_ptr<FontFileFace>> s_Files;

struct FontTable {
    std::vector<std::unique_ptr<CFontFace>> m_Faces;
    // A deque: the texts stay where they are as the table grows, so the
    // pointers GetFontString hands out stay valid.
    std::deque<std::string> m_Strings;
    std::unordered_map<std::string, int> m_Map;
};
FontTable s_Table;

FT_Library Library()
{
    if (!s_Library && FT_Init_FreeType(&s_Library))
        s_Library = nullptr;
    return s_Library;
}

FT_Face ToFace(void* p) { return static_cast<FT_Face>(p); }

// A representative character of each character set, used to prefer a file
// that can draw it when the named face is not loaded.
char32_t CharsetProbe(int32_t nCharset)
{
    switch (nCharset) {
    case FontDesc::kCharsetShiftJis: return U'\u3042';
    case FontDesc::kCharsetBig5: return U'\u4E2D';
    default: return U'A';
    }
}

bool FileCovers(const FontFileFace& file, char32_t c)
{
    FT_Face f = nullptr;
    if (FT_New_Memory_Face(Library(), file.m_Bytes.data(), FT_Long(file.m_Bytes.size()), 0, &f))
        return false;
    const bool bHas = FT_Get_Char_Index(f, c) != 0;
    FT_Done_Face(f);
    return bHas;
}

// The file for the face name and style: the family (ignoring case) with the
// closest style, else the first file that covers the character set.
const FontFileFace* ChooseFile(const FontDesc& desc)
{
    const FontFileFace* pBest = nullptr;
    int nBestScore = -1;
    const bool bBold = desc.m_nWeight >= 700;
    for (const auto& f : s_Files) {
        if (strcasecmp(f->m_Family.c_str(), desc.m_Face.c_str()) != 0)
            continue;
        const int nScore = (f->m_bBold == bBold ? 2 : 0) + (f->m_bItalic == desc.m_bItalic ? 1 : 0);
        if (nScore > nBestScore) {
            pBest = f.get();
            nBestScore = nScore;
        }
    }
    if (pBest || s_Files.empty())
        return pBest;
    pBest = s_Files.front().get();
    const char32_t probe = CharsetProbe(desc.m_nCharset);
    for (const auto& f : s_Files)
        if (!f->m_bBold && !f->m_bItalic && FileCovers(*f, probe)) {
            pBest = f.get();
            break;
        }
    ZUB_LOG_INFO(ZUB::g_dcDebug, "Font \"%s\" is not loaded; drawing it with \"%s\"\n", desc.m_Face.c_str(),
                 pBest->m_Family.c_str());
    return pBest;
}

// Index of the scripts' table game.FontStyles with the style name, run
// protected so that a failing metamethod cannot unwind the engine. The name
// is pushed as a value: it is never part of a chunk.
struct StyleLookup {
    const std::string* m_pName;
    std::string m_Result;
    bool m_bFound = false;
};

int LookupStyle(lua_State* L)
{
    auto* p = static_cast<StyleLookup*>(lua_touserdata(L, 1));
    lua_getglobal(L, "game");
    if (!lua_istable(L, -1))
        return 0;
    lua_getfield(L, -1, "FontStyles");
    if (!lua_istable(L, -1))
        return 0;
    lua_pushlstring(L, p->m_pName->data(), p->m_pName->size());
    lua_gettable(L, -2);
    if (lua_type(L, -1) == LUA_TSTRING) {
        size_t n = 0;
        const char* s = lua_tolstring(L, -1, &n);
        p->m_Result.assign(s, n);
        p->m_bFound = true;
    }
    return 0;
}

bool ResolveStyle(const char* szFontDesc, std::string& out)
{
    const char* p = std::strstr(szFontDesc, "style:");
    if (!p) {
        out = szFontDesc;
        return true;
    }
    p += 6;
    const char* pEnd = std::strchr(p, ',');
    StyleLookup lookup;
    const std::string name(p, pEnd ? size_t(pEnd - p) : std::strlen(p));
    lookup.m_pName = &name;
    if (ZOK::g_L) {
        Platform::CSLock lock(ZOK::g_LuaLock);
        const int nTop = lua_gettop(ZOK::g_L);
        if (lua_cpcall(ZOK::g_L, &LookupStyle, &lookup) != 0)
            lookup.m_bFound = false;
        lua_settop(ZOK::g_L, nTop);
    }
    if (!lookup.m_bFound) {
        ZUB_LOG_INFO(ZUB::g_dcDebug, "Font style \"%.64s%s\" (%zu characters) is not a string in game.FontStyles\n",
                     name.c_str(), name.size() > 64 ? "..." : "", name.size());
        return false;
    }
    out = lookup.m_Result;
    return true;
}

// Decodes UTF-8 to code points through the shared UTF-16 conversion,
// joining surrogate pairs.
void Decode(const char* szText, std::u32string& out)
{
    out.clear();
    const std::u16string w = ZUB::Utf8ToWide(szText ? szText : "");
    for (size_t i = 0; i < w.size(); ++i) {
        char32_t c = w[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < w.size() && w[i + 1] >= 0xDC00 && w[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (w[i + 1] - 0xDC00);
            ++i;
        }
        out.push_back(c);
    }
}

int32_t RoundPixels(FT_Pos v) { return int32_t((v + 32) >> 6); }

// The largest glyph drawn: this many ems (the face's pixel height) plus a
// few pixels a side; a larger one counts as a glyph the font lacks.
constexpr int kMaxGlyphEms = 8;
constexpr int kGlyphSlack = 64;

} // namespace

bool ParseFontDesc(const char* szFontDesc, FontDesc& out)
{
    out = FontDesc();
    const char* pComma = szFontDesc ? std::strchr(szFontDesc, ',') : nullptr;
    if (!pComma)
        return false;
    out.m_Face.assign(szFontDesc, std::min(size_t(pComma - szFontDesc), FontDesc::kMaxFaceName));
    const char* pHeight = pComma + 1;
    out.m_nHeight = std::atoi(pHeight);
    const char* pOptions = std::strchr(pHeight, ',');
    if (!pOptions)
        return true;
    auto has = [pOptions](const char* w) { return std::strstr(pOptions, w) != nullptr; };
    if (has("bold"))
        out.m_nWeight = 700;
    out.m_bItalic = has("italic");
    out.m_bUnderline = has("underline");
    out.m_bStrikeout = has("strikeout");
    if (has("noaa"))
        out.m_nAntialias = FontDesc::kAntialiasOff;
    else if (has("aa"))
        out.m_nAntialias = FontDesc::kAntialiasOn;
    if (has("jpn"))
        out.m_nCharset = FontDesc::kCharsetShiftJis;
    else if (has("chn"))
        out.m_nCharset = FontDesc::kCharsetBig5;
    return true;
}

// ---------------------------------------------------------------------------
// CFontFace

CFontFace::CFontFace() : m_LowMetrics(256), m_LowKnown(256, 0) {}

CFontFace::~CFontFace()
{
    FontGuard lock(s_FontLock);
    if (m_pFT)
        FT_Done_Face(ToFace(m_pFT));
}

bool CFontFace::IsAntialiased() const
{
    return m_Desc.m_nAntialias == FontDesc::kAntialiasOn ||
           (m_Desc.m_nAntialias == FontDesc::kAntialiasAuto && m_Desc.m_nHeight > 20);
}

const char* CFontFace::GetFamilyName() const { return m_pFile ? m_pFile->m_Family.c_str() : ""; }

bool CFontFace::Create(const char* szFontDesc)
{
    // The style goes through the scripts (and their lock) before the font
    // lock is taken.
    std::string desc;
    const bool bResolved = szFontDesc && ResolveStyle(szFontDesc, desc);
    FontGuard lock(s_FontLock);
    if (m_pFT) {
        FT_Done_Face(ToFace(m_pFT));
        m_pFT = nullptr;
    }
    if (!bResolved || !ParseFontDesc(desc.c_str(), m_Desc))
        return false;
    // FreeType cannot make a face without pixels; very large ones are refused
    // before they allocate glyph bitmaps of that size.
    if (m_Desc.m_nHeight <= 0 || m_Desc.m_nHeight > 1024 || !Library())
        return false;
    const FontFileFace* pFile = ChooseFile(m_Desc);
    if (!pFile)
        return false;
    FT_Face f = nullptr;
    if (FT_New_Memory_Face(s_Library, pFile->m_Bytes.data(), FT_Long(pFile->m_Bytes.size()), 0, &f))
        return false;
    if (FT_Set_Pixel_Sizes(f, 0, FT_UInt(m_Desc.m_nHeight))) {
        FT_Done_Face(f);
        return false;
    }
    m_pFT = f;
    m_pFile = pFile;
    m_bSynthBold = m_Desc.m_nWeight >= 700 && !pFile->m_bBold;
    m_bSynthItalic = m_Desc.m_bItalic && !pFile->m_bItalic;
    m_nLoadFlags = IsAntialiased() ? FT_LOAD_DEFAULT : FT_LOAD_TARGET_MONO;
    m_nAscent = int32_t((f->size->metrics.ascender + 63) >> 6);
    m_nDescent = int32_t((-f->size->metrics.descender + 63) >> 6);
    const FT_Fixed yScale = f->size->metrics.y_scale;
    m_nUnderlineSize = std::max(1, RoundPixels(FT_MulFix(f->underline_thickness, yScale)));
    m_nUnderlinePos = std::max(0, RoundPixels(FT_MulFix(-f->underline_position, yScale)) - m_nUnderlineSize / 2);
    const auto* pOs2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2));
    if (pOs2 && pOs2->yStrikeoutSize > 0) {
        m_nStrikeoutSize = std::max(1, RoundPixels(FT_MulFix(pOs2->yStrikeoutSize, yScale)));
        m_nStrikeoutPos = RoundPixels(FT_MulFix(pOs2->yStrikeoutPosition, yScale));
    } else {
        m_nStrikeoutSize = m_nUnderlineSize;
        m_nStrikeoutPos = (m_nAscent + 2) / 3;
    }
    std::fill(m_LowKnown.begin(), m_LowKnown.end(), 0);
    m_HighMetrics.clear();
    return true;
}

bool CFontFace::LoadGlyph(char32_t c, bool bGray)
{
    FT_Face f = ToFace(m_pFT);
    if (!f || FT_Load_Glyph(f, FT_Get_Char_Index(f, FT_ULong(c)), m_nLoadFlags))
        return false;
    FT_GlyphSlot slot = f->glyph;
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        if (m_bSynthBold)
            FT_GlyphSlot_Embolden(slot);
        if (m_bSynthItalic)
            FT_GlyphSlot_Oblique(slot);
        // A glyph is drawn within a few ems of its pen. A damaged font's
        // glyph (a tiny em, huge coordinates) could ask for a bitmap of
        // 32767 pixels a side: gigabytes, rendered and copied for seconds.
        FT_BBox box;
        FT_Outline_Get_CBox(&slot->outline, &box);
        const FT_Pos nLimit = FT_Pos(kMaxGlyphEms * m_Desc.m_nHeight + kGlyphSlack) * 64;
        if (box.xMax - box.xMin > nLimit || box.yMax - box.yMin > nLimit)
            return false;
    }
    return FT_Render_Glyph(slot, bGray ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) == 0;
}

void CFontFace::MetricsFromSlot(GlyphMetrics& out) const
{
    const FT_GlyphSlot slot = ToFace(m_pFT)->glyph;
    out.m_nCellIncX = RoundPixels(slot->advance.x);
    if (slot->bitmap.width == 0 || slot->bitmap.rows == 0) {
        // An empty glyph has a black box of one clear texel at the pen.
        out.m_nOriginX = 0;
        out.m_nOriginY = 0;
        out.m_nBlackBoxX = 1;
        out.m_nBlackBoxY = 1;
        return;
    }
    out.m_nOriginX = slot->bitmap_left;
    out.m_nOriginY = slot->bitmap_top;
    out.m_nBlackBoxX = int32_t(slot->bitmap.width);
    out.m_nBlackBoxY = int32_t(slot->bitmap.rows);
}

const GlyphMetrics* CFontFace::FindMetrics(char32_t c) const
{
    if (c < 256)
        return m_LowKnown[c] ? &m_LowMetrics[c] : nullptr;
    auto it = m_HighMetrics.find(c);
    return it == m_HighMetrics.end() ? nullptr : &it->second;
}

void CFontFace::StoreMetrics(char32_t c, const GlyphMetrics& m)
{
    if (c < 256) {
        m_LowMetrics[c] = m;
        m_LowKnown[c] = 1;
    } else {
        m_HighMetrics[c] = m;
    }
}

bool CFontFace::GetGlyphMetrics(char32_t c, GlyphMetrics& out)
{
    FontGuard lock(s_FontLock);
    if (const GlyphMetrics* p = FindMetrics(c)) {
        out = *p;
        return true;
    }
    if (!LoadGlyph(c, IsAntialiased()))
        return false;
    MetricsFromSlot(out);
    StoreMetrics(c, out);
    return true;
}

bool CFontFace::GetGlyphBitmap(char32_t c, bool bGray, GlyphMetrics& out, std::vector<uint8_t>& bits)
{
    FontGuard lock(s_FontLock);
    if (!LoadGlyph(c, bGray))
        return false;
    MetricsFromSlot(out);
    if (bGray == IsAntialiased())
        StoreMetrics(c, out);
    const FT_Bitmap& bm = ToFace(m_pFT)->glyph->bitmap;
    const int nW = out.m_nBlackBoxX, nH = out.m_nBlackBoxY;
    const int nPitch = bGray ? (nW + 3) & ~3 : (nW + 31) / 32 * 4;
    bits.assign(size_t(nPitch) * nH, 0);
    if (bm.width == 0 || bm.rows == 0)
        return true;
    for (int y = 0; y < nH; ++y) {
        const uint8_t* pSrc = bm.buffer + ptrdiff_t(y) * bm.pitch;
        uint8_t* pDst = bits.data() + size_t(y) * nPitch;
        for (int x = 0; x < nW; ++x) {
            // Source texel as 0..255, whichever form FreeType gave.
            const int v = bm.pixel_mode == FT_PIXEL_MODE_MONO ? ((pSrc[x >> 3] >> (7 - (x & 7))) & 1) * 255
                                                              : int(pSrc[x]) * 255 / std::max(1, bm.num_grays - 1);
            if (bGray)
                pDst[x] = uint8_t((v * 64 + 127) / 255);
            else if (v >= 128)
                pDst[x >> 3] |= uint8_t(0x80 >> (x & 7));
        }
    }
    return true;
}

void CFontFace::GetTextExtents(const std::u32string& text, std::vector<int32_t>& out)
{
    FontGuard lock(s_FontLock);
    out.resize(text.size());
    int32_t nSum = 0;
    GlyphMetrics m;
    for (size_t i = 0; i < text.size(); ++i) {
        if (GetGlyphMetrics(text[i], m))
            nSum += m.m_nCellIncX;
        out[i] = nSum;
    }
}

ZUB::Box& CFontFace::MeasureText(ZUB::Box& out, const char* szText, int32_t* pOverhang)
{
    FontGuard lock(s_FontLock);
    Decode(szText, m_Text);
    if (pOverhang)
        *pOverhang = 0;
    out = ZUB::Box(ZUB::Point(0, 0, ZUB::kNoZ), ZUB::Point(0, GetCellHeight(), ZUB::kNoZ));
    if (m_Text.empty())
        return out;
    GetTextExtents(m_Text, m_Extents);
    out.max.x = m_Extents.back();
    if (pOverhang) {
        GlyphMetrics m;
        if (GetGlyphMetrics(m_Text.back(), m))
            *pOverhang = m.m_nOriginX + m.m_nBlackBoxX - m.m_nCellIncX;
        else
            ZUB_LOG_INFO(ZUB::g_dcDebug, "Font error: %s\n", "the last glyph cannot be loaded");
    }
    return out;
}

void CFontFace::RenderText(const char* szText, uint32_t* pPixels, int nPitch, int nRows, int nColumns)
{
    FontGuard lock(s_FontLock);
    Decode(szText, m_Text);
    if (m_Text.empty() || !pPixels || nPitch < 4 || nRows <= 0)
        return;
    GetTextExtents(m_Text, m_Extents);
    const int nStride = nPitch / 4;
    const int nCols = nColumns >= 0 ? std::min(nColumns, nStride) : nStride;
    const bool bGray = IsAntialiased();
    auto put = [&](int x, int y, uint32_t c) {
        if (c > 0 && x >= 0 && x < nCols && y >= 0 && y < nRows)
            pPixels[size_t(y) * nStride + x] = (c << 24) | 0xFFFFFF;
    };
    GlyphMetrics m;
    for (size_t i = 0; i < m_Text.size(); ++i) {
        if (!GetGlyphBitmap(m_Text[i], bGray, m, m_Bits))
            break;
        const int nLeft = m.m_nOriginX + (i ? m_Extents[i - 1] : 0);
        const int nTop = m_Desc.m_nHeight - m.m_nOriginY - 1;
        const int nBitsPitch = bGray ? (m.m_nBlackBoxX + 3) & ~3 : (m.m_nBlackBoxX + 31) / 32 * 4;
        // Only the part of the glyph inside the buffer is walked.
        const int nEndY = std::min(m.m_nBlackBoxY, nRows - nTop), nEndX = std::min(m.m_nBlackBoxX, nCols - nLeft);
        for (int y = std::max(0, -nTop); y < nEndY; ++y) {
            const uint8_t* pRow = m_Bits.data() + size_t(y) * nBitsPitch;
            for (int x = std::max(0, -nLeft); x < nEndX; ++x) {
                uint32_t c;
                if (bGray)
                    c = pRow[x] ? uint32_t(pRow[x]) * 4 - 1 : 0;
                else
                    c = (pRow[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
                put(nLeft + x, nTop + y, c);
            }
        }
    }
    // Underline and strikeout run under the whole text; the baseline is the
    // row below the glyphs' bottom (height - 1).
    const int nBaseline = m_Desc.m_nHeight - 1;
    // Only the rows and columns of the buffer: a damaged font's line may be
    // thousands of pixels thick under a text as long.
    auto line = [&](int nTop, int nHeight) {
        const int nEndY = std::min(nRows, nTop + nHeight), nEndX = std::min(nCols, m_Extents.back());
        for (int y = std::max(0, nTop); y < nEndY; ++y)
            for (int x = 0; x < nEndX; ++x)
                put(x, y, 255);
    };
    if (m_Desc.m_bUnderline)
        line(nBaseline + m_nUnderlinePos, m_nUnderlineSize);
    if (m_Desc.m_bStrikeout)
        line(nBaseline - m_nStrikeoutPos, m_nStrikeoutSize);
}

// ---------------------------------------------------------------------------
// The table and the font files

int CreateFontFace(const char* szFontDesc)
{
    const std::string key = szFontDesc ? szFontDesc : "";
    {
        FontGuard lock(s_FontLock);
        auto it = s_Table.m_Map.find(key);
        if (it != s_Table.m_Map.end())
            return it->second;
    }
    // Made outside the lock (a style asks the scripts); another thread may
    // have entered the same text meanwhile, and its face is kept.
    auto pFace = std::make_unique<CFontFace>();
    if (!pFace->Create(key.c_str())) {
        ZUB_LOG_INFO(ZUB::g_dcDebug, "Error creating font face\n");
        return 0;
    }
    FontGuard lock(s_FontLock);
    auto it = s_Table.m_Map.find(key);
    if (it != s_Table.m_Map.end())
        return it->second;
    const int nIndex = int(s_Table.m_Faces.size());
    s_Table.m_Faces.push_back(std::move(pFace));
    s_Table.m_Strings.push_back(key);
    s_Table.m_Map.emplace(key, nIndex);
    return nIndex;
}

IFontFace* GetOrCreateFontFace(const char* szFontDesc) { return GetFontFace(CreateFontFace(szFontDesc)); }

IFontFace* GetFontFace(int nIndex)
{
    FontGuard lock(s_FontLock);
    return nIndex >= 0 && size_t(nIndex) < s_Table.m_Faces.size() ? s_Table.m_Faces[size_t(nIndex)].get() : nullptr;
}

const char* GetFontString(int nIndex)
{
    FontGuard lock(s_FontLock);
    if (nIndex < 0 || size_t(nIndex) >= s_Table.m_Strings.size())
        return nullptr;
    return s_Table.m_Strings[size_t(nIndex)].c_str();
}

int GetFontCount()
{
    FontGuard lock(s_FontLock);
    return int(s_Table.m_Faces.size());
}

bool AddFontMemory(const void* pData, size_t nSize, const char* szName)
{
    FontGuard lock(s_FontLock);
    auto pFile = std::make_unique<FontFileFace>();
    pFile->m_Name = szName ? szName : "";
    const auto* p = static_cast<const uint8_t*>(pData);
    pFile->m_Bytes.assign(p, p + (p ? nSize : 0));
    FT_Face f = nullptr;
    if (!Library() || pFile->m_Bytes.empty() ||
        FT_New_Memory_Face(s_Library, pFile->m_Bytes.data(), FT_Long(pFile->m_Bytes.size()), 0, &f)) {
        ZUB_LOG_INFO(ZUB::g_dcDebug, "Failed to load font from\n %s (not a font FreeType can open)\n",
                     pFile->m_Name.c_str());
        return false;
    }
    pFile->m_Family = f->family_name ? f->family_name : "";
    pFile->m_bBold = (f->style_flags & FT_STYLE_FLAG_BOLD) != 0;
    pFile->m_bItalic = (f->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    FT_Done_Face(f);
    s_Files.push_back(std::move(pFile));
    return true;
}

int GetFontFileCount()
{
    FontGuard lock(s_FontLock);
    return int(s_Files.size());
}

void LoadFontFiles()
{
    std::vector<std::string> files;
    for (const char* szFolder : {"Fonts/", "Common/Fonts/"})
        for (const char* szPattern : {"*.ttf", "*.otf"})
            ZUB::FS::ListFilesRecursive(szFolder, szPattern, files);
    for (const std::string& path : files) {
        ZUB::RCPtr<ZUB::IBlock> pBlock;
        std::vector<uint8_t> bytes;
        ZUB::ErrorCategory e = ZUB::FS::Open(pBlock, path.c_str(), ZUB::FS::ofRead | ZUB::FS::ofShareRead);
        if (!e) {
            bytes.resize(pBlock->GetSize());
            e = pBlock->Read(0, bytes.data(), uint32_t(bytes.size()));
        }
        if (e) {
            const char* szDetail = ZUB::GetLastErrorText();
            ZUB_LOG_INFO(ZUB::g_dcDebug, "Failed to load font from\n %s (%s)\n", path.c_str(), szDetail ? szDetail : e);
            continue;
        }
        AddFontMemory(bytes.data(), bytes.size(), path.c_str());
    }
}

void ReleaseFonts()
{
    FontGuard lock(s_FontLock);
    s_Table.m_Faces.clear();
    s_Table.m_Strings.clear();
    s_Table.m_Map.clear();
    s_Files.clear();
}

} // namespace ZAD
