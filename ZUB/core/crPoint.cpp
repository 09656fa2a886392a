/*
 * Does the integer arithmetic of points and measures their lengths and distances. Sums and
 * products pass through unsigned helpers, where wrapping is defined, and squares through 64 bits.
 * Heights need a HasZ() test first, because kNoZ is an ordinary number that arithmetic would turn
 * into a false height.
 */
#include "ZUB/core/crPoint.h"

#include "ZUB/core/crAngle.h"

namespace ZUB {

namespace {

// 32-bit arithmetic that wraps instead of overflowing.
inline int32_t WrapAdd(int32_t a, int32_t b) { return (int32_t)((uint32_t)a + (uint32_t)b); }
inline int32_t WrapSub(int32_t a, int32_t b) { return (int32_t)((uint32_t)a - (uint32_t)b); }
// The low 32 bits of a product are the same signed or unsigned: -2 * 3 becomes 0xFFFFFFFE * 3,
// which wraps to 0xFFFFFFFA, or -6.
inline int32_t WrapMul(int32_t a, int32_t b) { return (int32_t)((uint32_t)a * (uint32_t)b); }
// Truncating division that wraps INT_MIN / -1 instead of trapping.
inline int32_t WrapDiv(int32_t a, int32_t b) { return (int32_t)((int64_t)a / b); }

// Squares wrap in 64 bits rather than overflow for differences near 2^32.
inline int64_t Sq(int64_t v) { return (int64_t)((uint64_t)v * (uint64_t)v); }

} // namespace

Point Point::operator+(const Point& o) const
{
    return Point(WrapAdd(x, o.x), WrapAdd(y, o.y), HasZ() && o.HasZ() ? WrapAdd(z, o.z) : kNoZ);
}

Point Point::operator-(const Point& o) const
{
    return Point(WrapSub(x, o.x), WrapSub(y, o.y), HasZ() && o.HasZ() ? WrapSub(z, o.z) : kNoZ);
}

Point& Point::operator+=(const Point& o)
{
    x = WrapAdd(x, o.x);
    y = WrapAdd(y, o.y);
    if (HasZ() && o.HasZ())
        z = WrapAdd(z, o.z);
    return *this;
}

Point Point::operator*(int32_t n) const
{
    return Point(WrapMul(x, n), WrapMul(y, n), HasZ() ? WrapMul(z, n) : kNoZ);
}

Point Point::operator/(int32_t n) const
{
    // WrapDiv divides by n unchecked, so zero has to be caught here.
    if (n == 0)
        return Point();
    return Point(WrapDiv(x, n), WrapDiv(y, n), HasZ() ? WrapDiv(z, n) : kNoZ);
}

Point Point::Min(const Point& a, const Point& b)
{
    // Each component is picked on its own, so the result can be neither point: (1, 5) and (3, 2)
    // give (1, 2).
    return Point(a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y,
                 a.HasZ() && b.HasZ() ? (a.z < b.z ? a.z : b.z) : kNoZ);
}

Point Point::Max(const Point& a, const Point& b)
{
    return Point(a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y,
                 a.HasZ() && b.HasZ() ? (a.z > b.z ? a.z : b.z) : kNoZ);
}

int64_t Point::DistSq(const Point& o) const
{
    uint64_t d = (uint64_t)Dist2DSq(o);
    if (HasZ() && o.HasZ())
        d += (uint64_t)Sq((int64_t)z - o.z);
    return (int64_t)d;
}

int64_t Point::Dist2DSq(const Point& o) const
{
    // Widening before the subtraction keeps 2000000000 - (-2000000000) at 4000000000, which 32
    // bits cannot hold.
    return (int64_t)((uint64_t)Sq((int64_t)x - o.x) + (uint64_t)Sq((int64_t)y - o.y));
}

int32_t Point::Dist2D(const Point& o) const
{
    return (int32_t)ISqrt64((uint64_t)Dist2DSq(o));
}

uint64_t Point::Len2() const
{
    // Each square is at most 2^62, so three fit in uint64_t but could exceed int64_t.
    uint64_t n = (uint64_t)Sq(x) + (uint64_t)Sq(y);
    if (HasZ())
        n += (uint64_t)Sq(z);
    return n;
}

int32_t Point::Len() const
{
    return (int32_t)ISqrt64(Len2());
}

int32_t Point::Len2D() const
{
    return (int32_t)ISqrt64((uint64_t)Sq(x) + (uint64_t)Sq(y));
}

void Point::SetLen(int32_t n)
{
    int64_t nLen = Len();
    if (nLen == 0) {
        y = n;
        return;
    }
    // Multiplying before dividing keeps the fraction: (3, 4) has length 5 and becomes (6, 8) for n
    // = 10, while 3 / 5 first would give 0.
    x = (int32_t)((int64_t)x * n / nLen);
    y = (int32_t)((int64_t)y * n / nLen);
    if (HasZ())
        z = (int32_t)((int64_t)z * n / nLen);
}

} // namespace ZUB
