/*
 * Prepares circles and thick segments for map queries: Set stores the shape without heights
 * together with its bounding box, and the slot classification and the segment's point test pass
 * the stored shape on to the ZUB geometry functions.
 */
#include "ZOK/world/geMapArea.h"

#include <cstdint>
#include <new>

#include "ZUB/core/crAngle.h"

namespace ZOK {

namespace {

ZUB::Point Flat(const ZUB::Point& p) { return ZUB::Point(p.x, p.y, ZUB::kNoZ); }

// Bounding-box corners of huge shapes stop at the ends of the int32 range.
ZUB::Box BBox(int64_t nMinX, int64_t nMinY, int64_t nMaxX, int64_t nMaxY)
{
    return ZUB::Box(ZUB::Point(ZUB::ClampToInt32(nMinX), ZUB::ClampToInt32(nMinY)), ZUB::Point(ZUB::ClampToInt32(nMaxX), ZUB::ClampToInt32(nMaxY)));
}

} // namespace

void CMapAreaCircle::Set(const ZUB::Point& center, int32_t nRadius)
{
    m_Circle.center = Flat(center);
    m_Circle.r = nRadius;
    // Widened to 64 bits before the radius is applied, because a sum near the int32 limits would
    // overflow: centre x 2147483000 with radius 1000 gives 2147484000, which BBox then stops at
    // 2147483647.
    m_BBox = BBox(static_cast<int64_t>(center.x) - nRadius, static_cast<int64_t>(center.y) - nRadius,
                  static_cast<int64_t>(center.x) + nRadius, static_cast<int64_t>(center.y) + nRadius);
}

int CMapAreaCircle::IntersectsBox(const ZUB::Box& box) const { return ZUB::ClassifyBoxCircle2D(box, m_Circle); }

void CMapAreaLine::Set(const ZUB::Point& start, const ZUB::Point& end, int32_t nWidth)
{
    m_Segment.a = Flat(start);
    m_Segment.b = Flat(end);
    m_Segment.r = nWidth;
    // The ends may come in either order, so the smaller and larger coordinate is picked per axis:
    // from (500, 100) to (200, 300) with width 50 the box runs from (150, 50) to (550, 350).
    m_BBox = BBox(static_cast<int64_t>(start.x < end.x ? start.x : end.x) - nWidth,
                  static_cast<int64_t>(start.y < end.y ? start.y : end.y) - nWidth,
                  static_cast<int64_t>(start.x > end.x ? start.x : end.x) + nWidth,
                  static_cast<int64_t>(start.y > end.y ? start.y : end.y) + nWidth);
}

bool CMapAreaLine::IsPointInside(const ZUB::Point& p) const { return ZUB::PointInThickSegment2D(m_Segment, p); }

int CMapAreaLine::IntersectsBox(const ZUB::Box& box) const { return ZUB::ClassifyBoxThickSegment2D(box, m_Segment); }

CMapAreaBox* CreateMapAreaBox(const ZUB::Point& min, const ZUB::Point& max)
{
    return new (std::nothrow) CMapAreaBox(min, max);
}

CMapAreaCircle* CreateMapAreaCircle(const ZUB::Point& center, int32_t nRadius)
{
    return new (std::nothrow) CMapAreaCircle(center, nRadius);
}

CMapAreaLine* CreateMapAreaLine(const ZUB::Point& start, const ZUB::Point& end, int32_t nWidth)
{
    return new (std::nothrow) CMapAreaLine(start, end, nWidth);
}

} // namespace ZOK
