// Axis-aligned integer boxes and the 2-D area tests of the map's queries.
//
// A box covers min <= p < max on each axis: the maximum is exclusive, so the
// box of a single point p is p .. p + (1, 1, 1). When either z bound is
// none (kNoZ) the box has no z range and is a 2-D area. A box whose min
// equals its max in all three coordinates is empty; the default box is.
//
// Circles (centre, radius) and thick segments (two ends, half width) are the
// map's round and line-shaped query areas; only x and y of their points take
// part in the tests.
#pragma once

#include <cstdint>

#include "ZUB/core/crPoint.h"

namespace ZUB {

struct Box {
    Point min;
    Point max;

    Box() = default;
    Box(const Point& pMin, const Point& pMax) : min(pMin), max(pMax) {}

    static Box FromPoint(const Point& p);

    bool operator==(const Box& o) const { return min == o.min && max == o.max; }
    bool operator!=(const Box& o) const { return !(*this == o); }

    bool IsEmpty() const { return min == max; }
    bool HasZ() const { return min.z != kNoZ && max.z != kNoZ; }
    // max >= min on each axis (z only when both bounds are set).
    bool IsValid() const;
    bool Contains2D(const Point& p) const
    {
        return (min.x <= p.x) & (p.x < max.x) & (min.y <= p.y) & (p.y < max.y);
    }
    // Grows x and y by dx, dy on both sides; z by dz only where the bound and
    // dz are set.
    void Inflate(int32_t dx, int32_t dy, int32_t dz = kNoZ);
    Point Center() const;

    // Max of the mins, min of the maxes; z only when all four z bounds are
    // set. The result may be invalid (no overlap): IsValid tells.
    static Box Intersect(const Box& a, const Box& b);
    void IntersectWith(const Box& o) { *this = Intersect(*this, o); }
    // Grows to enclose the other box (or copies it when this one is empty).
    void Add(const Box& o);
    // Grows to enclose the point.
    void AddPoint(const Point& p);

    // 0 when either box is empty or they do not overlap in x, y; 1 when b
    // contains a; 2 when they overlap otherwise.
    static int Classify(const Box& a, const Box& b);
};

struct Circle {
    Point center;
    int32_t r = 0;
};

struct ThickSegment {
    Point a;
    Point b;
    int32_t r = 0;
};

// Squared 2-D distance from p to the segment a-b, exact in 64 bits.
int64_t DistSegmentToPointSq2D(const Point& a, const Point& b, const Point& p);
bool PointInCircle2D(const Point& p, const Circle& c);
// 0 apart, 1 box wholly inside the circle, 2 overlapping.
int ClassifyBoxCircle2D(const Box& box, const Circle& c);
bool PointInThickSegment2D(const ThickSegment& s, const Point& p);
// 0 apart, 1 box wholly inside the thick segment, 2 overlapping.
int ClassifyBoxThickSegment2D(const Box& box, const ThickSegment& s);

} // namespace ZUB
