// Text in the interface: the word cache, the layout of a text over a box
// and the rasterisation of cached words.
//
// Interface text is drawn word by word. A word is rasterised once per font
// and effect (plain, outline or shadow) into a text entry and reused by
// every command that shows it. The key of an entry is "%s_%d" (word, font)
// for a plain word and "%s_%d_%d_%d_%d" (word, font, a, b, kind) for an
// effect, with (a, b) = (size, size) for an outline and (size * dx,
// size * dy) for a shadow.
//
// An entry's bitmap is its measured box grown by the effect (an outline of
// size s by 2s in both directions, a shadow of length s by s along its
// direction): advance = max x + 1, width = advance + the last glyph's
// overhang, height = max y + 1. A bitmap wider than half the text area T is
// stored in strips of T/4 (TextStripWidths).
//
// Laying a text out (LayoutText) splits it at its spaces; each word gives
// its effect run (for effect texts), then its plain run, and each space
// a run of the entry " ". Stretched over a box, every width is scaled by
// the box width over the text's measured width (with its overhang and the
// effect margins); a box without width keeps the natural sizes. A run
// becomes one text command of the interface renderer.
//
// Everything here runs under the interface lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ZUB/core/crBox.h"

namespace ZAD::UIL {

enum TextKind : int32_t {
    kTextPlain = int32_t(0x80000000),
    kTextOutline = 1,
    kTextShadow = 2,
};

struct TextEntry {
    std::string m_Text;   // the word (UTF-8), or a single space
    int32_t m_nFont = 0;
    int32_t m_nWidth = 0;   // bitmap width: advance + overhang
    int32_t m_nHeight = 0;  // bitmap height
    int32_t m_nAdvance = 0; // layout width
    std::vector<int32_t> m_Slots; // text-area places of the bitmap, left to right
    int32_t m_nKind = kTextPlain;
    int32_t m_nSize = 0;          // outline width or shadow length
    int32_t m_nDx = 0, m_nDy = 0; // shadow direction, each -1, 0 or 1
};

std::string MakeTextKey(const char* szText, int32_t nFont, int32_t nKind, int32_t a, int32_t b);

// The entry of the word in the font and effect, made (measured, not yet
// rasterised) when new; -1 for an empty word.
int FindOrAddTextEntry(const char* szWord, int32_t nFont, int32_t nKind, int32_t a, int32_t b);
TextEntry* GetTextEntry(int nIndex);
int GetTextEntryCount();
// Forgets every entry.
void ClearTextEntries();
// Keeps the entries whose flag is set, in their order, and rebuilds the key
// map; remap receives each old index's new one (-1 for a dropped entry).
void KeepTextEntries(const std::vector<uint8_t>& keep, std::vector<int>& remap);

// The text's box in the font and its last glyph's overhang; a font index
// without a face gives (0, 0)-(0, 0) and 0.
ZUB::Box& MeasureText(ZUB::Box& out, const char* szText, int32_t nFont, int32_t* pOverhang);

// One text command: the entry drawn at box min + (x offset, 0), nWidth wide,
// over the box's height (or the entry's height when the box has none).
struct TextRun {
    int32_t m_nEntry = -1;
    ZUB::Box m_Box;
    int32_t m_nOffset = 0;
    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;
    uint32_t m_nColor = 0;
    // The destination rectangle of the command.
    ZUB::Box Dest() const;
};

// An effect of a text: kind kTextPlain for none.
struct TextEffect {
    int32_t m_nKind = kTextPlain;
    uint32_t m_nColor = 0;
    int32_t m_nSize = 0;
    int32_t m_nDx = 0, m_nDy = 0; // signs of the caller's direction
};

// Appends the runs of the text laid over the box (see above); the text
// colour goes to plain runs, the effect colour to effect runs. An empty
// text adds nothing.
void LayoutText(std::vector<TextRun>& out, const char* szText, const ZUB::Box& box, int32_t nFont,
                uint32_t nColor, const TextEffect& effect = TextEffect());

// Widths of the strips an entry's bitmap is stored in, left to right.
std::vector<int32_t> TextStripWidths(int32_t nWidth, int32_t nTextAreaWidth);

// The entry's bitmap (width x height ARGB, white texels whose alpha is the
// coverage): the word itself, or its outline or shadow.
void RasterizeTextEntry(const TextEntry& entry, std::vector<uint32_t>& out);

} // namespace ZAD::UIL
