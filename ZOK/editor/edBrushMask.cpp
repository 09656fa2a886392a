#include "ZOK/editor/edBrushMask.h"

#include <algorithm>

namespace EDIT {

void BrushMask::Allocate(int32_t nWorldWidth, int32_t nWorldHeight)
{
    m_nWidth = std::max(0, nWorldWidth / kCell);
    m_nHeight = std::max(0, nWorldHeight / kCell);
    m_Cells.assign(static_cast<size_t>(m_nWidth) * static_cast<size_t>(m_nHeight), 0.0f);
    m_Last = CellRect();
}

void BrushMask::Free()
{
    m_Cells.clear();
    m_Cells.shrink_to_fit();
    m_nWidth = m_nHeight = 0;
    m_Last = CellRect();
}

void BrushMask::Zero()
{
    std::fill(m_Cells.begin(), m_Cells.end(), 0.0f);
    m_Last = CellRect();
}

void BrushMask::ZeroLastStroke()
{
    for (int32_t y = m_Last.y0; y <= m_Last.y1; ++y)
        std::fill_n(
            m_Cells.begin() + static_cast<ptrdiff_t>(y) * m_nWidth + m_Last.x0, m_Last.x1 - m_Last.x0 + 1, 0.0f);
    m_Last = CellRect();
}

void BrushMask::PaintStroke(const ZUB::Point& a, const ZUB::Point& b, int32_t nRadius)
{
    if (m_Cells.empty())
        return;
    // Bounds divided with truncation towards zero, then clipped to the grid.
    const int64_t r = std::max(0, nRadius);
    const int64_t x0 = (std::min<int64_t>(a.x, b.x) - r) / kCell, x1 = (std::max<int64_t>(a.x, b.x) + r) / kCell;
    const int64_t y0 = (std::min<int64_t>(a.y, b.y) - r) / kCell, y1 = (std::max<int64_t>(a.y, b.y) + r) / kCell;
    CellRect rect;
    rect.x0 = static_cast<int32_t>(std::max<int64_t>(x0, 0));
    rect.y0 = static_cast<int32_t>(std::max<int64_t>(y0, 0));
    rect.x1 = static_cast<int32_t>(std::min<int64_t>(x1, m_nWidth - 1));
    rect.y1 = static_cast<int32_t>(std::min<int64_t>(y1, m_nHeight - 1));
    if (rect.x0 > rect.x1 || rect.y0 > rect.y1)
        return;
    const ZUB::Point from(a.x, a.y, 0), to(b.x, b.y, 0);
    // isqrt(d^2) <= r exactly when d^2 < (r + 1)^2. The stroke is convex, so
    // on each row the marked cells run without a gap: only the cells up to
    // the first marked one from either end are tested.
    const int64_t nLimit = (r + 1) * (r + 1);
    const auto inside = [&](int32_t x, int32_t y) {
        return ZUB::DistSegmentToPointSq2D(from, to, ZUB::Point(x * kCell, y * kCell, 0)) < nLimit;
    };
    for (int32_t y = rect.y0; y <= rect.y1; ++y) {
        int32_t x0 = rect.x0, x1 = rect.x1;
        while (x0 <= x1 && !inside(x0, y))
            ++x0;
        while (x1 > x0 && !inside(x1, y))
            --x1;
        if (x0 <= x1)
            std::fill_n(m_Cells.begin() + static_cast<ptrdiff_t>(y) * m_nWidth + x0, x1 - x0 + 1, 1.0f);
    }
    // The rectangle of everything marked since the last clear.
    if (m_Last.x0 > m_Last.x1) {
        m_Last = rect;
    } else {
        m_Last.x0 = std::min(m_Last.x0, rect.x0);
        m_Last.y0 = std::min(m_Last.y0, rect.y0);
        m_Last.x1 = std::max(m_Last.x1, rect.x1);
        m_Last.y1 = std::max(m_Last.y1, rect.y1);
    }
}

ZUB::Box BoxAround(const ZUB::Point& p, int32_t nRadius)
{
    return ZUB::Box(
        ZUB::Point(p.x - nRadius, p.y - nRadius, ZUB::kNoZ), ZUB::Point(p.x + nRadius, p.y + nRadius, ZUB::kNoZ));
}

} // namespace EDIT
