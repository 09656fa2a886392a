// Interface text on the interface renderer: the current font, the text
// drawing operations that add text commands, and the text cache on the
// left part of the texture page (placement in the text packer, strips for
// wide words, rasterisation into the page copy, own textures for words
// that do not fit). Everything runs under the interface lock.
#include <algorithm>
#include <cstring>

#include "ZAD/device/reRenderDevice.h"
#include "ZAD/ui/uiFontFace.h"
#include "ZAD/ui/uiRectPacker.h"
#include "ZAD/ui/uiTextDraw.h"
#include "ZAD/ui/uiUILInternal.h"
#include "ZAD/ui/zadUIL.h"
#include "ZUB/core/crDebug.h"

namespace ZAD::UIL {

namespace {

// Queues text as drawing commands and keeps the bitmaps those commands need. The drawing calls lay
// a text out under the lock and add commands that hold entry indices; the UpdateTextCache hook
// then places and rasterises the entries, and Emit turns a command into one quad per page slot.
// Entries without room on the page get a texture of their own, handed out by OwnTextureOf. The
// shared state is indexed by entry: m_nRasterised separates finished entries from new ones, and
// the own textures must be released whenever entries are renumbered.
struct TextCacheState {
    int m_nCurrentFont = -1;
    int m_nRasterised = 0;
    // Own textures by entry index (null for entries on the page).
    std::vector<gfx::Ref<gfx::Texture>> m_OwnTextures;
    // Scratch bitmap of the entry being rasterised, kept between calls so that its memory can be
    // reused.
    std::vector<uint32_t> m_Bits;
};
TextCacheState s_Text;

// The table grows only when PlaceTextEntry needs it, so an index past its end simply means that
// the entry has no own texture.
gfx::Texture* OwnTexture(int i)
{
    return i >= 0 && size_t(i) < s_Text.m_OwnTextures.size() ? s_Text.m_OwnTextures[size_t(i)].Get() : nullptr;
}

void ReleaseOwnTextures() { s_Text.m_OwnTextures.clear(); }

// Copies the entry's bitmap, strip by strip, into its page slots.
void UploadToPage(const TextEntry& e, const std::vector<uint32_t>& bits)
{
    gfx::Texture* pPage = PageCopy();
    RectPacker* pPacker = TextPacker();
    if (!pPage || !pPacker)
        return;
    int nColumn = 0;
    for (int32_t nSlot : e.m_Slots) {
        const ZUB::Box r = pPacker->GetSlotRect(nSlot);
        // The slot may be taller than the bitmap, so the rows are limited to those the entry
        // really has.
        const int w = r.max.x - r.min.x, h = std::min(r.max.y - r.min.y, e.m_nHeight);
        gfx::Rect rect;
        rect.m_nLeft = r.min.x;
        rect.m_nTop = r.min.y;
        rect.m_nRight = r.min.x + w;
        rect.m_nBottom = r.min.y + h;
        gfx::LockedRect lr;
        if (w > 0 && h > 0 && pPage->Lock(0, lr, &rect, 0) == gfx::Result::Ok) {
            for (int y = 0; y < h; ++y)
                std::memcpy(static_cast<uint8_t*>(lr.m_pBits) + size_t(y) * size_t(lr.m_nPitch),
                            bits.data() + size_t(y) * size_t(e.m_nWidth) + size_t(nColumn),
                            size_t(std::min(w, e.m_nWidth - nColumn)) * 4);
            pPage->Unlock(0);
            pPage->MarkDirty(&rect);
            S().m_bPageDirty = true;
        }
        // Advances even when the lock failed, so the later strips still read their own columns.
        nColumn += w;
    }
}

void UploadToOwnTexture(int i, const TextEntry& e, const std::vector<uint32_t>& bits)
{
    gfx::Texture* pTexture = OwnTexture(i);
    gfx::LockedRect lr;
    if (!pTexture || pTexture->Lock(0, lr, nullptr, 0) != gfx::Result::Ok) {
        ZUB_LOG_INFO(ZUB::g_dcDebug, "Cannot create offscreen surface for text rasterization\n");
        return;
    }
    for (int y = 0; y < e.m_nHeight; ++y)
        std::memcpy(static_cast<uint8_t*>(lr.m_pBits) + size_t(y) * size_t(lr.m_nPitch),
                    bits.data() + size_t(y) * size_t(e.m_nWidth), size_t(e.m_nWidth) * 4);
    pTexture->Unlock(0);
}

void Emit(const Command& c, const ZUB::Box& dest, const ZUB::Box& clip, uint32_t nColor)
{
    const TextEntry* pEntry = GetTextEntry(c.m_nIndex);
    RectPacker* pPacker = TextPacker();
    // The advance is the divisor below, so entries of zero size have to leave here.
    if (!pEntry || !pPacker || pEntry->m_nAdvance <= 0)
        return;
    const int nDestWidth = dest.max.x - dest.min.x;
    int x = dest.min.x;
    for (int32_t nSlot : pEntry->m_Slots) {
        const ZUB::Box texels = pPacker->GetSlotRect(nSlot);
        int w = texels.max.x - texels.min.x;
        // Scales by the advance, not the bitmap width, so the overhang reaches past the
        // destination. With advance 300, width 303 and a destination 150 wide, strips of 128, 128
        // and 47 become 64, 64 and 23, together 151. A destination without width keeps the texel
        // widths.
        if (nDestWidth != 0)
            w = w * nDestWidth / pEntry->m_nAdvance;
        EmitPageQuad(ZUB::Box(ZUB::Point(x, dest.min.y), ZUB::Point(x + w, dest.max.y)), texels, clip, nColor);
        x += w;
    }
}

bool OwnTextureOf(int nEntry, gfx::Texture** ppTexture, int* pnWidth, int* pnHeight)
{
    gfx::Texture* p = OwnTexture(nEntry);
    const TextEntry* pEntry = GetTextEntry(nEntry);
    if (!p || !pEntry)
        return false;
    *ppTexture = p;
    *pnWidth = pEntry->m_nWidth;
    *pnHeight = pEntry->m_nHeight;
    return true;
}

// Zero sends the next UpdateTextCache that gets past its early return into a full layout, which
// writes every kept bitmap again.
void OnDeviceReset()
{
    s_Text.m_nRasterised = 0;
}

} // namespace

bool HasOwnTextTexture(int i) { return OwnTexture(i) != nullptr; }

void InstallTextHooks()
{
    TextHooks hooks;
    hooks.m_pfnUpdateCache = &UpdateTextCache;
    hooks.m_pfnOwnTexture = &OwnTextureOf;
    hooks.m_pfnEmit = &Emit;
    hooks.m_pfnDeviceReset = &OnDeviceReset;
    SetTextHooks(hooks);
}

// Fonts ------------------------------------------------------------------------------

int GetCurrentFont()
{
    // The default face is made on first use. Any negative index given to SetFont also leads back
    // here.
    if (s_Text.m_nCurrentFont < 0)
        s_Text.m_nCurrentFont = CreateFontFace("Arial, 16");
    return s_Text.m_nCurrentFont;
}

void SetFont(int nFont)
{
    Platform::CSLock lock(Lock());
    s_Text.m_nCurrentFont = nFont;
}

void SetFontByName(const char* szFontDesc)
{
    Platform::CSLock lock(Lock());
    s_Text.m_nCurrentFont = CreateFontFace(szFontDesc);
}

const char* GetFontName(int nFont) { return GetFontString(nFont); }

const char* GetCurrentFontName() { return GetFontString(GetCurrentFont()); }

namespace {
int ResolveFont(const char* szFontDesc)
{
    return szFontDesc && *szFontDesc ? CreateFontFace(szFontDesc) : GetCurrentFont();
}
} // namespace

ZUB::Box& MeasureTextInFont(const char* szFontDesc, ZUB::Box& out, const char* szText, int32_t* pOverhang)
{
    Platform::CSLock lock(Lock());
    return MeasureText(out, szText, ResolveFont(szFontDesc), pOverhang);
}

// Drawing ------------------------------------------------------------------------------

void AddTextCommand(const TextRun& run)
{
    if (run.m_nEntry < 0)
        return;
    Command c;
    c.m_nKind = kCmdText;
    c.m_nIndex = run.m_nEntry;
    c.m_nColor = run.m_nColor;
    c.m_Dest = run.Dest();
    AddCommand(std::move(c));
}

namespace {
void AddRuns(const char* szText, const ZUB::Box& box, int nFont, uint32_t nColor, const TextEffect& effect)
{
    // Held from layout to the last command, because UpdateTextCache renumbers entries and would
    // make the indices in the runs stale. Callers such as DrawTextInBoxInFont already hold this
    // lock, so it must allow nesting within a thread.
    Platform::CSLock lock(Lock());
    std::vector<TextRun> runs;
    LayoutText(runs, szText, box, nFont, nColor, effect);
    for (const TextRun& p : runs)
        AddTextCommand(p);
}
int Sign(int n) { return (n > 0) - (n < 0); }
} // namespace

void DrawTextInBox(const char* szText, const ZUB::Box& box, int nFont, uint32_t nColor)
{
    AddRuns(szText, box, nFont, nColor, TextEffect());
}

void DrawTextInBoxInFont(const char* szFontDesc, const char* szText, const ZUB::Box& box, uint32_t nColor)
{
    Platform::CSLock lock(Lock());
    AddRuns(szText, box, ResolveFont(szFontDesc), nColor, TextEffect());
}

void DrawTextAt(const ZUB::Point& at, const char* szText, int nFont, uint32_t nColor)
{
    const ZUB::Point p(at.x, at.y);
    // A box without width or height makes LayoutText keep the natural widths and Dest take the
    // entry's height.
    AddRuns(szText, ZUB::Box(p, p), nFont, nColor, TextEffect());
}

void DrawTextAtInFont(const ZUB::Point& at, const char* szFontDesc, const char* szText, uint32_t nColor)
{
    Platform::CSLock lock(Lock());
    DrawTextAt(at, szText, ResolveFont(szFontDesc), nColor);
}

void DrawTextEffect(const char* szText, const ZUB::Box& box, int nFont, uint32_t nColor, int nKind,
                    uint32_t nEffectColor, int nSize, int nDx, int nDy)
{
    TextEffect e;
    e.m_nKind = nKind;
    e.m_nColor = nEffectColor;
    e.m_nSize = nSize;
    // Only the sign counts, as size is multiplied by direction in the key and the rasteriser: (5,
    // -3) becomes (1, -1), and nSize alone sets the shadow's length.
    e.m_nDx = Sign(nDx);
    e.m_nDy = Sign(nDy);
    AddRuns(szText, box, nFont, nColor, e);
}

void DrawTextEffectInFont(const char* szFontDesc, const char* szText, const ZUB::Box& box, uint32_t nColor, int nKind,
                          uint32_t nEffectColor, int nSize, int nDx, int nDy)
{
    Platform::CSLock lock(Lock());
    DrawTextEffect(szText, box, ResolveFont(szFontDesc), nColor, nKind, nEffectColor, nSize, nDx, nDy);
}

// The cache on the page ----------------------------------------------------------------

bool PlaceTextEntry(int i)
{
    // Returns true when the entry needs nothing beyond its page slots. False means it did not fit,
    // even if an own texture was made for it, and lets UpdateTextCache decide on a full layout.
    TextEntry* pEntry = GetTextEntry(i);
    RectPacker* pPacker = TextPacker();
    if (!pEntry || !pPacker)
        return false;
    pEntry->m_Slots.clear();
    const int32_t nArea = pPacker->Area().max.x - pPacker->Area().min.x;
    // An empty entry counts as placed with no slots; otherwise a font without a face would force a
    // full layout.
    if (pEntry->m_nWidth <= 0 || pEntry->m_nHeight <= 0)
        return true;
    if (pEntry->m_nWidth <= nArea / 2) {
        const int32_t n = pPacker->Allocate(pEntry->m_nWidth, pEntry->m_nHeight, i);
        if (n >= 0) {
            pEntry->m_Slots.push_back(n);
            return true;
        }
    } else {
        std::vector<ZUB::Point> sizes;
        const std::vector<int32_t> strips = TextStripWidths(pEntry->m_nWidth, nArea);
        for (int32_t w : strips)
            sizes.emplace_back(w, pEntry->m_nHeight);
        // Asks for all strips at once before taking any, so that a word is never left half on the
        // page.
        if (pPacker->TryAll(sizes)) {
            // Slots are stored left to right, the order in which UploadToPage and Emit walk
            // through the bitmap.
            for (int32_t w : strips)
                pEntry->m_Slots.push_back(pPacker->Allocate(w, pEntry->m_nHeight, i));
            return true;
        }
    }
    if (s_Text.m_OwnTextures.size() <= size_t(i))
        s_Text.m_OwnTextures.resize(size_t(i) + 1);
    // An existing texture is kept as it is, which is why a full layout has to release the old ones
    // first.
    if (!s_Text.m_OwnTextures[size_t(i)] && RenderDevice::GetGfxDevice())
        RenderDevice::GetGfxDevice()->CreateTexture(uint32_t(pEntry->m_nWidth), uint32_t(pEntry->m_nHeight), 1, 0,
                                                    gfx::Format::A8R8G8B8, gfx::Pool::Managed,
                                                    s_Text.m_OwnTextures[size_t(i)]);
    return false;
}

void RasterizeTextEntryToPage(int i)
{
    const TextEntry* pEntry = GetTextEntry(i);
    if (!pEntry)
        return;
    RasterizeTextEntry(*pEntry, s_Text.m_Bits);
    // Page slots take precedence; an entry with neither slots nor a texture is left undrawn.
    if (!pEntry->m_Slots.empty())
        UploadToPage(*pEntry, s_Text.m_Bits);
    else if (OwnTexture(i))
        UploadToOwnTexture(i, *pEntry, s_Text.m_Bits);
}

void UpdateTextCache(bool bPageRemade)
{
    // Leaving early loses nothing: new entries stay at or above m_nRasterised and are handled by a
    // later call.
    if (!GpuPage() || !IsChanged() || !TextPacker())
        return;
    int nCount = GetTextEntryCount();
    bool bFull = bPageRemade || s_Text.m_nRasterised == 0;
    // Tries to add only the new entries and stops at the first that does not fit, since the full
    // layout places them all again anyway.
    for (int i = s_Text.m_nRasterised; !bFull && i < nCount; ++i)
        bFull = !PlaceTextEntry(i);
    if (bFull) {
        // Only the words that commands show stay; the commands follow their
        // entries' new places.
        std::vector<uint8_t> used(size_t(nCount), 0);
        for (const Command& c : S().m_Commands)
            if (c.m_nKind == kCmdText && c.m_nIndex >= 0 && c.m_nIndex < nCount)
                used[size_t(c.m_nIndex)] = 1;
        std::vector<int> remap;
        KeepTextEntries(used, remap);
        // Each of these commands marked its entry as used above, so remap cannot give -1 here. If
        // commands show entries 1 and 3 of four, remap is -1, 0, -1, 1.
        for (Command& c : S().m_Commands)
            if (c.m_nKind == kCmdText && c.m_nIndex >= 0 && c.m_nIndex < nCount)
                c.m_nIndex = remap[size_t(c.m_nIndex)];
        nCount = GetTextEntryCount();
        // The textures are still indexed by the old numbers, so they must go before PlaceTextEntry
        // runs with the new ones.
        ReleaseOwnTextures();
        RectPacker* pPacker = TextPacker();
        pPacker->Reset();
        // Reset starts the packer over, so the reserved place is taken again, ahead of any word.
        pPacker->Allocate(3, 3, RectPacker::kReservedOwner);
        // The result is ignored on purpose: a word that fails even now uses its own texture, and
        // another full layout would not help.
        for (int i = 0; i < nCount; ++i)
            PlaceTextEntry(i);
    }
    // After a full layout every entry may have moved, so all bitmaps are written again; otherwise
    // only the new ones are.
    for (int i = bFull ? 0 : s_Text.m_nRasterised; i < nCount; ++i)
        RasterizeTextEntryToPage(i);
    s_Text.m_nRasterised = nCount;
}

} // namespace ZAD::UIL
