// The texture streaming's slot overview, drawn through the interface
// (UIL.l_dbgDrawSlots while streaming is on).
#pragma once

#include <cstdint>
#include <vector>

#include "Platform/Gfx/gfxTypes.h"
#include "ZUB/core/crBox.h"

namespace ZAD {

class CDynamicTextureManager;

namespace UIL {

// The edge of the square tiles of nCount slots in a box of w x h: the one
// row's edge (w / count - 8, at most h - 22), then 2, 3, ... rows while they
// give larger tiles; 8 without slots.
int SlotTileEdge(int nWidth, int nHeight, int nCount);
// Tiles from (min + 4), nEdge + 8 apart, wrapping (down by nEdge + 22) when
// the next would pass the box's right side.
std::vector<ZUB::Point> SlotTilePositions(const ZUB::Box& box, int nEdge, int nCount);
// The frame's colour: by format, yellow for a slot that is not its
// texture's current one.
uint32_t SlotFrameColor(gfx::Format format, bool bCurrent);
// The slots of the size class (its slot size, else its place from the
// smallest) over a dark background in the box.
void DrawSlots(const CDynamicTextureManager& m, const ZUB::Box& box, int nSizeClass);

} // namespace UIL
} // namespace ZAD
