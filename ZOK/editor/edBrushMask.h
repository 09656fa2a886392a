// The footprint mask of the object brushes (placing and deleting objects).
//
// One float per 100 x 100-unit cell of the realm, 0 or 1: a stroke from
// one cursor point to the next marks every cell whose corner (x * 100,
// y * 100) lies within the brush radius of the segment. Reads and writes
// outside the grid are refused (a point off the terrain reads 0), so an
// object standing past the realm's edge never reaches past the storage.
// The mask remembers the cell rectangle of its last stroke, so a brush that
// wants only the current step's cells clears that rectangle instead of the
// whole grid.
//
// Threads: the brushes' owner thread (under the game lock).
#pragma once

#include <cstdint>
#include <vector>

#include "ZUB/core/crBox.h"

namespace EDIT {

class BrushMask {
public:
    static constexpr int32_t kCell = 100;

    // Sized to the realm's world extent (width / 100 by height / 100),
    // zeroed; Free drops the storage.
    void Allocate(int32_t nWorldWidth, int32_t nWorldHeight);
    void Free();
    bool IsAllocated() const { return !m_Cells.empty(); }
    int32_t GetWidth() const { return m_nWidth; }
    int32_t GetHeight() const { return m_nHeight; }

    // Every cell back to 0.
    void Zero();
    // Only the cells the last stroke could have marked back to 0.
    void ZeroLastStroke();

    // The cell's value; 0 outside the grid.
    float At(int32_t x, int32_t y) const
    {
        if (x < 0 || y < 0 || x >= m_nWidth || y >= m_nHeight)
            return 0.0f;
        return m_Cells[static_cast<size_t>(y) * static_cast<size_t>(m_nWidth) + static_cast<size_t>(x)];
    }
    // The value of the cell holding the world point (x / 100, y / 100);
    // 0 for a point outside the grid.
    float AtPoint(const ZUB::Point& p) const { return p.x < 0 || p.y < 0 ? 0.0f : At(p.x / kCell, p.y / kCell); }
    bool IsMarked(const ZUB::Point& p) const { return AtPoint(p) == 1.0f; }

    // Marks every cell whose corner lies within nRadius of the segment
    // from a to b (cells are set to 1, never cleared).
    void PaintStroke(const ZUB::Point& a, const ZUB::Point& b, int32_t nRadius);

private:
    struct CellRect {
        int32_t x0 = 0, y0 = 0, x1 = -1, y1 = -1; // inclusive
    };

    int32_t m_nWidth = 0, m_nHeight = 0;
    std::vector<float> m_Cells;
    CellRect m_Last;
};

// The box around a point grown by r on both axes, no height.
ZUB::Box BoxAround(const ZUB::Point& p, int32_t nRadius);

} // namespace EDIT
