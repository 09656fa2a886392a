// Query areas of the object map: a box, a circle and a thick segment.
//
// An area knows its bounding box, whether a point lies inside it and how a
// box (a map slot) relates to it: 0 outside, 1 wholly inside (the slot's
// objects need no point test), 2 partly inside or undecided (each object is
// tested). Areas are two-dimensional: z of every point is ignored and the
// bounding boxes carry no height (INT_MAX at both corners).
//
// The box contains its min corner but not its max corner; the circle and
// the segment contain their rims. Exact integer arithmetic throughout: the
// circle uses 32-bit squares while they cannot overflow and wider ones
// beyond; the segment's distances are exact.
#pragma once

#include <cstdint>

#include "ZUB/core/crBox.h"

namespace ZOK {

class IMapArea {
public:
    virtual ~IMapArea() = default;
    virtual void GetBBox(ZUB::Box& out) const = 0;
    virtual bool IsPointInside(const ZUB::Point& p) const = 0;
    virtual int IntersectsBox(const ZUB::Box& box) const = 0;
};

class CMapAreaBox final : public IMapArea {
public:
    CMapAreaBox(const ZUB::Point& min, const ZUB::Point& max) : m_Box(min, max) {}
    explicit CMapAreaBox(const ZUB::Box& box) : m_Box(box) {}

    void GetBBox(ZUB::Box& out) const override { out = m_Box; }
    bool IsPointInside(const ZUB::Point& p) const override { return m_Box.Contains2D(p); }
    // ZUB::Box::Classify of the box against this one.
    int IntersectsBox(const ZUB::Box& box) const override { return ZUB::Box::Classify(box, m_Box); }

private:
    ZUB::Box m_Box;
};

class CMapAreaCircle final : public IMapArea {
public:
    CMapAreaCircle(const ZUB::Point& center, int32_t nRadius) { Set(center, nRadius); }

    void GetBBox(ZUB::Box& out) const override { out = m_BBox; }
    // 32-bit squares while the radius and the distance along x and y stay
    // at most 46340 (the largest value whose square fits), wider beyond.
    bool IsPointInside(const ZUB::Point& p) const override
    {
        const int64_t dx = p.x > m_Circle.center.x ? int64_t(p.x) - m_Circle.center.x : int64_t(m_Circle.center.x) - p.x;
        const int64_t dy = p.y > m_Circle.center.y ? int64_t(p.y) - m_Circle.center.y : int64_t(m_Circle.center.y) - p.y;
        if (m_Circle.r <= 46340 && dx + dy <= 46340) {
            const int32_t x = static_cast<int32_t>(dx), y = static_cast<int32_t>(dy);
            return m_Circle.r * m_Circle.r >= x * x + y * y;
        }
        return ZUB::PointInCircle2D(p, m_Circle);
    }
    int IntersectsBox(const ZUB::Box& box) const override;
    // Replaces the circle (the centre's height is dropped).
    void Set(const ZUB::Point& center, int32_t nRadius);

private:
    ZUB::Circle m_Circle;
    ZUB::Box m_BBox;
};

class CMapAreaLine final : public IMapArea {
public:
    // nWidth is the half thickness.
    CMapAreaLine(const ZUB::Point& start, const ZUB::Point& end, int32_t nWidth) { Set(start, end, nWidth); }

    void GetBBox(ZUB::Box& out) const override { out = m_BBox; }
    bool IsPointInside(const ZUB::Point& p) const override;
    // 2 when an end lies in the box, 1 when every corner is nearer the
    // segment than the width, 0 when the segment misses the box grown by the
    // width, else 2.
    int IntersectsBox(const ZUB::Box& box) const override;
    void Set(const ZUB::Point& start, const ZUB::Point& end, int32_t nWidth);

private:
    ZUB::ThickSegment m_Segment;
    ZUB::Box m_BBox;
};

// Heap areas for callers that keep them; the caller deletes them. Null when
// memory runs out.
CMapAreaBox* CreateMapAreaBox(const ZUB::Point& min, const ZUB::Point& max);
CMapAreaCircle* CreateMapAreaCircle(const ZUB::Point& center, int32_t nRadius);
CMapAreaLine* CreateMapAreaLine(const ZUB::Point& start, const ZUB::Point& end, int32_t nWidth);

} // namespace ZOK
