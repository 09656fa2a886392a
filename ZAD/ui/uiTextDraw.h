// Interface text on the interface renderer: the current font, the drawing
// operations that add text commands (one per word, effect copy and space,
// laid out by LayoutText) and the text cache on the left part of the
// texture page. Words of up to half the text area's width take one place
// in the text packer, wider ones quarter-width strips; a word that fits in
// neither is drawn from a texture of its own. New words are placed and
// rasterised one by one; when one does not fit, or the page was remade,
// the whole text area is laid out again.
//
// Everything runs under the interface lock (the operations take it).
#pragma once

#include <cstdint>

#include "ZAD/ui/uiText.h"
#include "ZUB/core/crBox.h"

struct lua_State;

namespace ZAD::UIL {

// Plugs the text cache into the interface renderer (after its Init).
void InstallTextHooks();

// The current font: "Arial, 16" until set.
int GetCurrentFont();
void SetFont(int nFont);
void SetFontByName(const char* szFontDesc);
const char* GetFontName(int nFont);
const char* GetCurrentFontName();

// Measures in the described font, or the current font for none.
ZUB::Box& MeasureTextInFont(const char* szFontDesc, ZUB::Box& out, const char* szText, int32_t* pOverhang);

// Plain text stretched over the box width (a box without height keeps the
// words' height).
void DrawTextInBox(const char* szText, const ZUB::Box& box, int nFont, uint32_t nColor);
void DrawTextInBoxInFont(const char* szFontDesc, const char* szText, const ZUB::Box& box, uint32_t nColor);
// Plain text at its natural size, its top-left corner at the point.
void DrawTextAt(const ZUB::Point& at, const char* szText, int nFont, uint32_t nColor);
void DrawTextAtInFont(const ZUB::Point& at, const char* szFontDesc, const char* szText, uint32_t nColor);
// Outline (kind kTextOutline) or shadow (kTextShadow) text stretched over
// the box; dx and dy count by their signs.
void DrawTextEffect(const char* szText, const ZUB::Box& box, int nFont, uint32_t nColor, int nKind,
                    uint32_t nEffectColor, int nSize, int nDx, int nDy);
void DrawTextEffectInFont(const char* szFontDesc, const char* szText, const ZUB::Box& box, uint32_t nColor, int nKind,
                          uint32_t nEffectColor, int nSize, int nDx, int nDy);
// One text command for a laid-out run (nothing for entry -1).
void AddTextCommand(const TextRun& run);

// The per-render cache work (the interface's text hook).
void UpdateTextCache(bool bPageRemade);
bool PlaceTextEntry(int i);
// True when the entry is drawn from a texture of its own.
bool HasOwnTextTexture(int i);

} // namespace ZAD::UIL

namespace ZAD {
// Adds the text functions to the script table "UIL".
void RegisterUILTextLua(lua_State* L);
} // namespace ZAD
