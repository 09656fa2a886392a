// The texture streaming's slot overview for the debug interface
// (UIL.l_dbgDrawSlots): the slots of one size class as tiles in a box, each
// framed in its format's colour, showing its state (idle black, loading red,
// loaded with its texture), its priority coloured by whether the texture
// wants a smaller, the same or a larger slot, and its texture's handle.
#include "ZAD/ui/uiSlotOverview.h"

#include <algorithm>
#include <cstdio>

#include "ZAD/textures/reTexture.h"
#include "ZAD/textures/txDynamicTextures.h"
#include "ZAD/ui/uiTextDraw.h"
#include "ZAD/ui/zadUIL.h"

namespace ZAD::UIL {

int SlotTileEdge(int nWidth, int nHeight, int nCount)
{
    if (nCount <= 0)
        return 8;
    int nBest = std::min(nWidth / nCount - 8, nHeight - 22);
    // More rows while they give larger tiles.
    for (int nRows = 2; nRows <= nCount; ++nRows) {
        const int nColumns = (nCount + nRows - 1) / nRows;
        const int n = std::min(nWidth / nColumns - 8, nHeight / nRows - 22);
        if (n <= nBest)
            break;
        nBest = n;
    }
    return nBest;
}

std::vector<ZUB::Point> SlotTilePositions(const ZUB::Box& box, int nEdge, int nCount)
{
    std::vector<ZUB::Point> out;
    int x = box.min.x + 4, y = box.min.y + 4;
    for (int i = 0; i < nCount; ++i) {
        if (i > 0 && x + nEdge > box.max.x) {
            x = box.min.x + 4;
            y += nEdge + 22;
        }
        out.emplace_back(x, y);
        x += nEdge + 8;
    }
    return out;
}

uint32_t SlotFrameColor(gfx::Format format, bool bCurrent)
{
    if (!bCurrent)
        return 0xFFFFFF00u;
    switch (format) {
    case gfx::Format::A8R8G8B8: return 0xBFFF00FFu;
    case gfx::Format::DXT1: return 0xBF7F00FFu;
    case gfx::Format::DXT3:
    case gfx::Format::DXT5: return 0xBF0000FFu;
    default: return 0xBFFFFF00u;
    }
}

void DrawSlots(const CDynamicTextureManager& m, const ZUB::Box& box, int nSizeClass)
{
    // The class by its slot size, else by its place from the smallest.
    const auto& classes = m.SizeClasses();
    auto it = classes.find(nSizeClass);
    if (it == classes.end() && nSizeClass >= 0 && size_t(nSizeClass) < classes.size())
        it = std::next(classes.begin(), nSizeClass);
    static const std::vector<int32_t> s_None;
    const std::vector<int32_t>& slots = it == classes.end() ? s_None : it->second;

    DrawSolidRect(box, 0xBF000000u);
    const int n = SlotTileEdge(box.max.x - box.min.x, box.max.y - box.min.y, int(slots.size()));
    if (n <= 0)
        return;
    const std::vector<ZUB::Point> at = SlotTilePositions(box, n, int(slots.size()));
    for (size_t i = 0; i < slots.size(); ++i) {
        const int32_t nSlot = slots[i];
        if (nSlot < 0 || size_t(nSlot) >= m.Slots().size())
            continue;
        const CDynamicTextureManager::Slot& s = m.Slots()[size_t(nSlot)];
        const int x = at[i].x, y = at[i].y;
        const bool bCurrent = s.m_nHandle < 0 || m.CurrentSlot(s.m_nHandle) == nSlot;
        DrawSolidRect(ZUB::Box(ZUB::Point(x - 2, y - 2), ZUB::Point(x + n + 2, y + n + 16)),
                      SlotFrameColor(s.m_Format, bCurrent));
        const ZUB::Box square(ZUB::Point(x, y), ZUB::Point(x + n, y + n));
        DrawSolidRect(square, s.m_nState == CDynamicTextureManager::kLoading ? 0xFFFF0000u : 0xFF000000u);
        if (s.m_nState == CDynamicTextureManager::kLoaded && s.m_pTexture) {
            Command c;
            c.m_nKind = kCmdTexture;
            c.m_nColor = 0xFFFFFFFFu;
            c.m_pTexture = s.m_pTexture.Get();
            c.m_nTextureId = -1;
            c.m_Dest = square;
            AddCommand(std::move(c));
        }
        uint32_t nColor = 0xFFFFFFFFu;
        if (s.m_nState != CDynamicTextureManager::kIdle && s.m_nHandle >= 0) {
            const int nWanted = DtmWantedSize(TextureManager::GetTextureSize(s.m_nHandle).x, s.m_fPriority);
            nColor = nWanted < s.m_nSize ? 0xFF00FF00u : nWanted == s.m_nSize ? 0xFFFFFF3Fu : 0xFFFF3F3Fu;
        }
        char sz[32];
        std::snprintf(sz, sizeof(sz), "%.01f", double(s.m_fPriority));
        DrawTextAtInFont(ZUB::Point(x, y + n), "tahoma, 12", sz, nColor);
        std::snprintf(sz, sizeof(sz), "%d", s.m_nHandle);
        DrawTextAtInFont(ZUB::Point(x + n / 2, y + n), "tahoma, 12", sz, 0xFFFFFFFFu);
    }
}

} // namespace ZAD::UIL
