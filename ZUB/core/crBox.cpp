/*
 * Integer box arithmetic and the 2-D overlap tests built on it. Box methods keep the half-open
 * convention, with kNoZ marking a missing height bound, and the area tests answer with the codes 0
 * (apart), 1 (wholly inside) and 2 (overlapping). Cheap bounding rejections run first, then
 * squared distances are compared so that no root is needed. Both thick-segment tests rest on
 * DistSegmentToPointSq2D, while the circle tests work from the centre directly. Products are
 * widened to 128 bits where coordinates could overflow 64.
 */
#include "ZUB/core/crBox.h"

#include <utility>

namespace ZUB {

namespace {

inline int32_t Min32(int32_t a, int32_t b) { return a < b ? a : b; }
inline int32_t Max32(int32_t a, int32_t b) { return a > b ? a : b; }
// Squares of coordinate differences (up to 2^33) need more than 64 bits.
inline __int128 Sq(int64_t v) { return (__int128)v * v; }
// The sum is formed unsigned because signed overflow is undefined; INT32_MAX + 1 wraps to
// INT32_MIN.
inline int32_t WrapAdd(int32_t a, int32_t b) { return (int32_t)((uint32_t)a + (uint32_t)b); }
inline int32_t WrapSub(int32_t a, int32_t b) { return (int32_t)((uint32_t)a - (uint32_t)b); }

} // namespace

Box Box::FromPoint(const Point& p)
{
    return Box(p, p + Point(1, 1, 1));
}

bool Box::IsValid() const
{
    // Equal bounds pass, so intersecting x ranges 0..5 and 5..9 gives 5..5, which still counts as
    // valid.
    if (max.x < min.x || max.y < min.y)
        return false;
    return !HasZ() || max.z >= min.z;
}

void Box::Inflate(int32_t dx, int32_t dy, int32_t dz)
{
    min.x = WrapSub(min.x, dx);
    min.y = WrapSub(min.y, dy);
    max.x = WrapAdd(max.x, dx);
    max.y = WrapAdd(max.y, dy);
    // kNoZ is a marker, not a height: arithmetic on it would turn a missing bound into a real one.
    if (dz != kNoZ) {
        if (min.z != kNoZ)
            min.z = WrapSub(min.z, dz);
        if (max.z != kNoZ)
            max.z = WrapAdd(max.z, dz);
    }
}

Point Box::Center() const
{
    // Summed in 64 bits so that large bounds cannot overflow. The division truncates toward zero:
    // bounds -3 and 0 give -1.
    return Point((int32_t)(((int64_t)min.x + max.x) / 2), (int32_t)(((int64_t)min.y + max.y) / 2),
                 HasZ() ? (int32_t)(((int64_t)min.z + max.z) / 2) : kNoZ);
}

Box Box::Intersect(const Box& a, const Box& b)
{
    Box r(Point(Max32(a.min.x, b.min.x), Max32(a.min.y, b.min.y)),
          Point(Min32(a.max.x, b.max.x), Min32(a.max.y, b.max.y)));
    if (a.HasZ() && b.HasZ()) {
        r.min.z = Max32(a.min.z, b.min.z);
        r.max.z = Min32(a.max.z, b.max.z);
    }
    return r;
}

void Box::Add(const Box& o)
{
    if (o.IsEmpty())
        return;
    // An empty box's own position must not count: one lying at 0 joined with 50..60 would
    // otherwise become 0..60.
    if (IsEmpty()) {
        *this = o;
        return;
    }
    min.x = Min32(min.x, o.min.x);
    min.y = Min32(min.y, o.min.y);
    max.x = Max32(max.x, o.max.x);
    max.y = Max32(max.y, o.max.y);
    if (HasZ() && o.HasZ()) {
        min.z = Min32(min.z, o.min.z);
        max.z = Max32(max.z, o.max.z);
    } else {
        // One side without heights makes the union a 2-D area, and adding boxes with heights later
        // does not bring the range back.
        min.z = max.z = kNoZ;
    }
}

void Box::AddPoint(const Point& p)
{
    if (IsEmpty()) {
        *this = FromPoint(p);
        return;
    }
    min.x = Min32(min.x, p.x);
    min.y = Min32(min.y, p.y);
    // The maximum is exclusive, so it must lie one past the point for the point to be covered.
    max.x = Max32(max.x, WrapAdd(p.x, 1));
    max.y = Max32(max.y, WrapAdd(p.y, 1));
    if (HasZ() && p.HasZ()) {
        min.z = Min32(min.z, p.z);
        max.z = Max32(max.z, WrapAdd(p.z, 1));
    } else {
        min.z = max.z = kNoZ;
    }
}

int Box::Classify(const Box& a, const Box& b)
{
    if (a.IsEmpty() || b.IsEmpty())
        return 0;
    if (b.min.x >= a.max.x || b.min.y >= a.max.y || a.min.x >= b.max.x || a.min.y >= b.max.y)
        return 0;
    // The last covered cell of a is max - 1. Testing max itself would deny that a box contains an
    // equal one: for 0..10 in 0..10, 9 passes but 10 does not.
    if (b.Contains2D(a.min) && b.Contains2D(Point(WrapSub(a.max.x, 1), WrapSub(a.max.y, 1))))
        return 1;
    return 2;
}

int64_t DistSegmentToPointSq2D(const Point& a, const Point& b, const Point& p)
{
    // Formed in 128 bits and saturated: with 32-bit squares the result would
    // only be right for distances below 46,341, and differences of extreme
    // coordinates overflow even 64-bit squares.
    using Wide = __int128;
    Wide dx = (Wide)b.x - a.x, dy = (Wide)b.y - a.y;
    Wide ex = (Wide)p.x - a.x, ey = (Wide)p.y - a.y;
    Wide nDot = ex * dx + ey * dy;
    Wide nResult;
    Wide nLenSq = dx * dx + dy * dy;
    // Projection falls before a, so a is nearest. A segment with a equal to b also lands here with
    // a dot product of 0, which keeps the division below from seeing a zero length.
    if (nDot <= 0) {
        nResult = ex * ex + ey * ey;
    } else if (nDot >= nLenSq) {
        Wide fx = (Wide)p.x - b.x, fy = (Wide)p.y - b.y;
        nResult = fx * fx + fy * fy;
    } else {
        // The foot of the perpendicular is cut to whole units toward zero. For a (0,0), b (3,1), p
        // (1,2) the dot product is 5 and the squared length 10, so the foot is (1,0) and the
        // result 4.
        Wide ux = dx * nDot / nLenSq, uy = dy * nDot / nLenSq;
        nResult = (ex - ux) * (ex - ux) + (ey - uy) * (ey - uy);
    }
    return nResult > (Wide)INT64_MAX ? INT64_MAX : (int64_t)nResult;
}

bool PointInCircle2D(const Point& p, const Circle& c)
{
    return Sq(c.r) >= Sq((int64_t)p.x - c.center.x) + Sq((int64_t)p.y - c.center.y);
}

int ClassifyBoxCircle2D(const Box& box, const Circle& c)
{
    int64_t cx = c.center.x, cy = c.center.y, r = c.r;
    if (cx + r < box.min.x || cy + r < box.min.y || cx - r >= box.max.x || cy - r >= box.max.y)
        return 0;
    int64_t ax = cx - box.min.x, bx = cx - box.max.x;
    int64_t ay = cy - box.min.y, by = cy - box.max.y;
    // Per axis, the distances from the centre to the nearer and farther box edge; together they
    // describe the nearest and farthest corner. If the farthest corner is within the radius, the
    // whole box is.
    int64_t nearX = ax < 0 ? -ax : ax, farX = bx < 0 ? -bx : bx;
    if (nearX > farX)
        std::swap(nearX, farX);
    int64_t nearY = ay < 0 ? -ay : ay, farY = by < 0 ? -by : by;
    if (nearY > farY)
        std::swap(nearY, farY);
    // Squares of values below 2^31 add up within 64 bits; wider ones need
    // 128.
    constexpr int64_t kWide = int64_t(1) << 31;
    if (farX < kWide && farY < kWide && r < kWide && r >= 0) {
        const int64_t r2 = r * r;
        if (r2 >= farX * farX + farY * farY)
            return 1;
        if (r2 >= nearX * nearX + nearY * nearY)
            return 2;
    } else {
        const __int128 r2 = Sq(r);
        if (r2 >= Sq(farX) + Sq(farY))
            return 1;
        if (r2 >= Sq(nearX) + Sq(nearY))
            return 2;
    }
    // No corner is reached, but the circle may still cut a side or lie within the box. With box
    // 0..10 and radius 4, centre (5,-3) falls in the box widened in y and gives 2; centre (-3,-3)
    // falls in neither and gives 0.
    Box wideX = box, wideY = box;
    wideX.Inflate(c.r, 0);
    wideY.Inflate(0, c.r);
    if (wideX.Contains2D(c.center) || wideY.Contains2D(c.center))
        return 2;
    return 0;
}

bool PointInThickSegment2D(const ThickSegment& s, const Point& p)
{
    // The squared radius is at most 2^62, so a distance saturated at INT64_MAX can never pass as
    // inside.
    return Sq(s.r) >= DistSegmentToPointSq2D(s.a, s.b, p);
}

namespace {

// Whether the segment a-b meets the closed rectangle [x0, x1] x [y0, y1]:
// their bounding boxes overlap and the rectangle's corners do not all lie
// strictly on one side of the segment's line.
bool SegmentMeetsRect(const Point& a, const Point& b, int64_t x0, int64_t y0, int64_t x1, int64_t y1)
{
    if ((a.x < x0 && b.x < x0) || (a.x > x1 && b.x > x1) || (a.y < y0 && b.y < y0) || (a.y > y1 && b.y > y1))
        return false;
    const __int128 dx = (__int128)b.x - a.x, dy = (__int128)b.y - a.y;
    int nBelow = 0, nAbove = 0;
    const int64_t xs[2] = {x0, x1}, ys[2] = {y0, y1};
    for (int64_t x : xs)
        for (int64_t y : ys) {
            // Cross product whose sign tells the corner's side of the line. A corner on the line
            // gives 0 and counts for neither side, so touching is meeting; a zero-length segment
            // gives 0 throughout, leaving the decision to the bounding test above.
            const __int128 nSide = dx * ((__int128)y - a.y) - dy * ((__int128)x - a.x);
            nBelow += nSide < 0;
            nAbove += nSide > 0;
        }
    return nBelow < 4 && nAbove < 4;
}

} // namespace

int ClassifyBoxThickSegment2D(const Box& box, const ThickSegment& s)
{
    if (box.Contains2D(s.a) || box.Contains2D(s.b))
        return 2;
    const Point corners[4] = {Point(box.min.x, box.min.y), Point(box.min.x, box.max.y),
                              Point(box.max.x, box.min.y), Point(box.max.x, box.max.y)};
    __int128 r2 = Sq(s.r);
    int nInside = 0;
    for (const Point& corner : corners)
        if (DistSegmentToPointSq2D(s.a, s.b, corner) < r2)
            ++nInside;
    // A thick segment is convex, so having all four corners inside puts the whole box inside.
    if (nInside == 4)
        return 1;
    if (nInside > 0)
        return 2;
    // Apart only when the segment misses the box grown by the width; a thin
    // segment crossing the box with every corner and side far from its ends
    // still meets it.
    const int64_t r = s.r < 0 ? 0 : s.r;
    if (!SegmentMeetsRect(s.a, s.b, (int64_t)box.min.x - r, (int64_t)box.min.y - r, (int64_t)box.max.x + r,
                          (int64_t)box.max.y + r))
        return 0;
    return 2;
}

} // namespace ZUB
