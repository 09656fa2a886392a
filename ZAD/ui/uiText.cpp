// The word cache, text layout and word rasterisation (design notes in
// uiText.h).
#include "ZAD/ui/uiText.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "ZAD/ui/uiFontFace.h"
#include "ZUB/core/crString.h"

namespace ZAD::UIL {

namespace {

// Turns text into cached word entries, runs laid over a box, and bitmaps. LayoutText cuts a text
// at its spaces, gets an entry index for each non-empty piece from FindOrAddTextEntry and emits
// runs that hold that index; RasterizeTextEntry draws an entry from its stored fields. The key map
// holds positions in the entry vector, so the two must change together. Indices stay valid until
// ClearTextEntries or KeepTextEntries, while a pointer from GetTextEntry can dangle as soon as
// another entry is added.
struct TextCache {
    std::vector<TextEntry> m_Entries;
    std::unordered_map<std::string, int> m_Map;
};
TextCache s_Cache;

// The entry's width w scaled by the box width over the text width.
int32_t ScaleWidth(int32_t w, int32_t nBoxWidth, int32_t nTextWidth)
{
    // The product is taken in 64 bits so that it cannot overflow, and the quotient is truncated: a
    // width of 11 in a box of 200 over a text of 150 gives 14.
    return nBoxWidth > 0 && nTextWidth > 0 ? int32_t(int64_t(w) * nBoxWidth / nTextWidth) : w;
}

void AddRun(std::vector<TextRun>& out, int nEntry, const ZUB::Box& box, int32_t nOffset, int32_t nWidth,
              uint32_t nColor)
{
    if (nEntry < 0)
        return;
    TextRun p;
    p.m_nEntry = nEntry;
    p.m_Box = box;
    p.m_nOffset = nOffset;
    p.m_nWidth = nWidth;
    p.m_nHeight = s_Cache.m_Entries[size_t(nEntry)].m_nHeight;
    p.m_nColor = nColor;
    out.push_back(p);
}

} // namespace

// A plain key leaves out a and b. In font 2, "Play" gives "Play_2", with an outline of size 1
// "Play_2_1_1_1", and with a shadow of size 3 to the right "Play_2_3_0_2".
std::string MakeTextKey(const char* szText, int32_t nFont, int32_t nKind, int32_t a, int32_t b)
{
    std::string key;
    if (nKind == kTextPlain)
        ZUB::FormatString(key, "%s_%d", szText, nFont);
    else
        ZUB::FormatString(key, "%s_%d_%d_%d_%d", szText, nFont, a, b, nKind);
    return key;
}

ZUB::Box& MeasureText(ZUB::Box& out, const char* szText, int32_t nFont, int32_t* pOverhang)
{
    if (IFontFace* pFace = GetFontFace(nFont))
        return pFace->MeasureText(out, szText, pOverhang);
    out = ZUB::Box();
    if (pOverhang)
        *pOverhang = 0;
    return out;
}

int FindOrAddTextEntry(const char* szWord, int32_t nFont, int32_t nKind, int32_t a, int32_t b)
{
    if (!szWord || !*szWord)
        return -1;
    std::string key = MakeTextKey(szWord, nFont, nKind, a, b);
    auto it = s_Cache.m_Map.find(key);
    if (it != s_Cache.m_Map.end())
        return it->second;
    TextEntry e;
    e.m_Text = szWord;
    e.m_nFont = nFont;
    e.m_nKind = nKind;
    if (GetFontFace(nFont)) {
        ZUB::Box box;
        int32_t nOverhang = 0;
        MeasureText(box, szWord, nFont, &nOverhang);
        if (nKind == kTextOutline) {
            // An outline adds its size on both sides, so a box reaching (30, 14) with a = b = 2
            // grows to (34, 18): advance 35, height 19. A shadow adds its length once, and its a
            // and b may be negative, hence the absolute values.
            box.max.x += std::abs(2 * a);
            box.max.y += std::abs(2 * b);
        } else if (nKind == kTextShadow) {
            box.max.x += std::abs(a);
            box.max.y += std::abs(b);
        }
        e.m_nAdvance = box.max.x + 1;
        e.m_nWidth = e.m_nAdvance + nOverhang;
        e.m_nHeight = box.max.y + 1;
    }
    // A font without a face enters the word with zero size: it draws nothing.
    const int nIndex = int(s_Cache.m_Entries.size());
    s_Cache.m_Entries.push_back(std::move(e));
    s_Cache.m_Map.emplace(std::move(key), nIndex);
    return nIndex;
}

TextEntry* GetTextEntry(int nIndex)
{
    return nIndex >= 0 && size_t(nIndex) < s_Cache.m_Entries.size() ? &s_Cache.m_Entries[size_t(nIndex)] : nullptr;
}

int GetTextEntryCount() { return int(s_Cache.m_Entries.size()); }

void ClearTextEntries()
{
    s_Cache.m_Entries.clear();
    s_Cache.m_Map.clear();
}

// Flags missing at the end of a short keep vector count as unset. Every index held elsewhere must
// be passed through remap afterwards.
void KeepTextEntries(const std::vector<uint8_t>& keep, std::vector<int>& remap)
{
    remap.assign(s_Cache.m_Entries.size(), -1);
    std::vector<TextEntry> kept;
    s_Cache.m_Map.clear();
    for (size_t i = 0; i < s_Cache.m_Entries.size(); ++i) {
        if (i >= keep.size() || !keep[i])
            continue;
        TextEntry& e = s_Cache.m_Entries[i];
        int32_t a = 0, b = 0;
        // The key's a and b are not stored, so they are rebuilt from size and direction. They must
        // equal what LayoutText passes, or the kept word would no longer be found: size 3 with
        // direction (-1, 1) gives (-3, 3).
        if (e.m_nKind == kTextOutline) {
            a = b = e.m_nSize;
        } else if (e.m_nKind == kTextShadow) {
            a = e.m_nSize * e.m_nDx;
            b = e.m_nSize * e.m_nDy;
        }
        remap[i] = int(kept.size());
        // The key has to be built before the entry is moved out below, since that takes its text
        // away.
        s_Cache.m_Map.emplace(MakeTextKey(e.m_Text.c_str(), e.m_nFont, e.m_nKind, a, b), remap[i]);
        kept.push_back(std::move(e));
    }
    s_Cache.m_Entries = std::move(kept);
}

// The run's width is already scaled, so only the height depends on the box. A box (10, 5)-(110, 5)
// with offset 20, width 30 and height 16 gives (30, 5)-(60, 21).
ZUB::Box TextRun::Dest() const
{
    ZUB::Box d = m_Box;
    d.min.x = m_Box.min.x + m_nOffset;
    d.min.y = m_Box.min.y;
    d.max.x = d.min.x + m_nWidth;
    d.max.y = m_Box.max.y == m_Box.min.y ? m_Box.min.y + m_nHeight : m_Box.max.y;
    return d;
}

void LayoutText(std::vector<TextRun>& out, const char* szText, const ZUB::Box& box, int32_t nFont,
                uint32_t nColor, const TextEffect& effect)
{
    if (!szText || !*szText)
        return;
    const bool bOutline = effect.m_nKind == kTextOutline;
    const bool bShadow = effect.m_nKind == kTextShadow;
    const int32_t s = effect.m_nSize;
    ZUB::Box measured;
    int32_t nOverhang = 0;
    MeasureText(measured, szText, nFont, &nOverhang);
    measured.max.x += nOverhang;
    if (bOutline) {
        measured.min.x -= s;
        measured.min.y -= s;
        measured.max.x += s;
        measured.max.y += s;
    } else if (bShadow) {
        // A shadow widens the measured text only on the side it falls to, and not at all along an
        // axis whose direction is 0.
        if (effect.m_nDx > 0)
            measured.max.x += s;
        else if (effect.m_nDx < 0)
            measured.min.x -= s;
        if (effect.m_nDy > 0)
            measured.max.y += s;
        else if (effect.m_nDy < 0)
            measured.min.y -= s;
    }
    const int32_t nTextWidth = measured.max.x - measured.min.x;
    const int32_t nBoxWidth = box.max.x - box.min.x;

    // The box of the plain words: for effects, moved inward by the margin
    // and grown by one texel at the far corner.
    ZUB::Box plainBox = box;
    int32_t a = 0, b = 0, nSpaceCorrection = 0;
    if (bOutline) {
        a = b = s;
        plainBox.min.x += s;
        plainBox.min.y += s;
        plainBox.max.x -= s;
        plainBox.max.y -= s;
        // Taken off the offset of each space, which also draws the following words closer. With
        // outline size 2, a first word 31 wide leaves x at 30; the space then starts at 26, and if
        // it is 6 wide the next word starts at 31.
        nSpaceCorrection = 2 * s;
    } else if (bShadow) {
        a = s * effect.m_nDx;
        b = s * effect.m_nDy;
        // A shadow to the left needs room there, so the plain word moves right by its length; this
        // matches the offset that RasterizeTextEntry gives the word within the shadow bitmap.
        if (a <= 0)
            plainBox.min.x += std::abs(a);
        else
            plainBox.max.x -= a;
        if (b > 0)
            plainBox.max.y -= b;
        else
            plainBox.min.y += std::abs(b);
        nSpaceCorrection = s;
    }
    ZUB::Box effectBox = box;
    if (bOutline || bShadow) {
        plainBox.max.x += 1;
        plainBox.max.y += 1;
        effectBox.max.x += 1;
        effectBox.max.y += 1;
    }

    int32_t x = 0;
    const char* p = szText;
    for (;;) {
        const char* pSpace = std::strchr(p, ' ');
        const std::string word(p, pSpace ? size_t(pSpace - p) : std::strlen(p));
        if (bOutline || bShadow) {
            const int nEffect = FindOrAddTextEntry(word.c_str(), nFont, effect.m_nKind, a, b);
            if (nEffect >= 0) {
                TextEntry& e = s_Cache.m_Entries[size_t(nEffect)];
                // FindOrAddTextEntry does not record size and direction, yet KeepTextEntries and
                // RasterizeTextEntry depend on them, so they are filled in here. The reference
                // must not be used past the next lookup, which may grow the vector.
                e.m_nSize = s;
                e.m_nDx = effect.m_nDx;
                e.m_nDy = effect.m_nDy;
                AddRun(out, nEffect, effectBox, x, ScaleWidth(e.m_nAdvance, nBoxWidth, nTextWidth),
                         effect.m_nColor);
            }
        }
        const int nPlain = FindOrAddTextEntry(word.c_str(), nFont, kTextPlain, 0, 0);
        if (nPlain >= 0) {
            const int32_t w = ScaleWidth(s_Cache.m_Entries[size_t(nPlain)].m_nAdvance, nBoxWidth, nTextWidth);
            AddRun(out, nPlain, plainBox, x, w, nColor);
            // An advance is the largest x plus 1, so stepping by one less lets neighbouring runs
            // share a column. The effect run does not move x, because the plain run is laid over
            // it.
            x += w - 1;
        }
        if (!pSpace)
            break;
        // A space is never an empty word, so this index is valid without a check. Two spaces in a
        // row give an empty word between them, which adds no run.
        const int nSpace = FindOrAddTextEntry(" ", nFont, kTextPlain, 0, 0);
        const int32_t w = ScaleWidth(s_Cache.m_Entries[size_t(nSpace)].m_nAdvance, nBoxWidth, nTextWidth);
        const int32_t nOffset = x - nSpaceCorrection;
        AddRun(out, nSpace, box, nOffset, w, nColor);
        x = nOffset + w - 1;
        p = pSpace + 1;
    }
}

std::vector<int32_t> TextStripWidths(int32_t nWidth, int32_t nTextAreaWidth)
{
    std::vector<int32_t> strips;
    const int32_t nStrip = nTextAreaWidth / 4;
    // With a text area of 512, a width of 256 stays whole, while 300 becomes 128, 128 and 44. The
    // check on nStrip also keeps the loop below from stepping by 0 forever.
    if (nWidth <= nTextAreaWidth / 2 || nStrip <= 0) {
        strips.push_back(nWidth);
        return strips;
    }
    for (int32_t x = 0; x < nWidth; x += nStrip)
        strips.push_back(std::min(nStrip, nWidth - x));
    return strips;
}

void RasterizeTextEntry(const TextEntry& entry, std::vector<uint32_t>& out)
{
    const int32_t w = entry.m_nWidth, h = entry.m_nHeight;
    out.assign(size_t(std::max(0, w)) * size_t(std::max(0, h)), 0);
    IFontFace* pFace = GetFontFace(entry.m_nFont);
    if (!pFace || w <= 0 || h <= 0)
        return;
    if (entry.m_nKind == kTextPlain) {
        pFace->RenderText(entry.m_Text.c_str(), out.data(), w * 4, h);
        return;
    }
    const int32_t s = entry.m_nSize;
    const bool bOutline = entry.m_nKind == kTextOutline;
    // Takes the effect's growth off again to get the size of the bare word: an outline bitmap 36
    // wide with size 2 holds a word 32 wide.
    const int32_t w2 = bOutline ? w - 2 * s : w - (entry.m_nDx ? s : 0);
    const int32_t h2 = bOutline ? h - 2 * s : h - (entry.m_nDy ? s : 0);
    if (w2 <= 0 || h2 <= 0)
        return;
    std::vector<uint32_t> word(size_t(w2) * size_t(h2), 0);
    pFace->RenderText(entry.m_Text.c_str(), word.data(), w2 * 4, h2);
    auto raise = [&](int32_t x, int32_t y, uint32_t v) {
        if (x >= 0 && x < w && y >= 0 && y < h) {
            uint32_t& t = out[size_t(y) * size_t(w) + size_t(x)];
            // Overlapping copies keep the larger value instead of adding up. Alpha is the top
            // byte, so for white texels this is the stronger coverage.
            t = std::max(t, v);
        }
    };
    // For a shadow to the left or up the word starts s texels in, so that its farthest copy lands
    // at 0 and not outside the bitmap.
    const int32_t ox = !bOutline && entry.m_nDx < 0 ? s : 0;
    const int32_t oy = !bOutline && entry.m_nDy < 0 ? s : 0;
    for (int32_t y = 0; y < h2; ++y)
        for (int32_t x = 0; x < w2; ++x) {
            const uint32_t v = word[size_t(y) * size_t(w2) + size_t(x)];
            if (!v)
                continue;
            if (bOutline) {
                // Each texel fills a square of 2 * s + 1, which centres the outline on the word
                // moved by (s, s), just where LayoutText puts the plain run.
                for (int32_t v2 = 0; v2 <= 2 * s; ++v2)
                    for (int32_t u = 0; u <= 2 * s; ++u)
                        raise(x + u, y + v2, v);
            } else {
                // Starts at 1, as the plain run covers the unmoved position; size 3 smears copies
                // at distances 1, 2 and 3.
                for (int32_t j = 1; j <= s; ++j)
                    raise(ox + x + j * entry.m_nDx, oy + y + j * entry.m_nDy, v);
            }
        }
}

} // namespace ZAD::UIL
