/*
 * Computes planes, triangles and closest points in single precision, and lines, segments, circles
 * and convex polygons on integer points. No state is kept between calls; the larger tests are
 * built from the smaller ones. Polygon overlap goes from edge against polygon down to segment
 * against segment, and falls back on an inside test when no edges cross. Inflating starts from an
 * enlarged bounding box and cuts it with one clip per polygon edge; the clip takes its new corners
 * from the line intersection.
 */
#include "ZUB/core/crGeometry.h"

#include <cmath>

#include "ZUB/core/crAngle.h"
#include "ZUB/core/crBox.h"

namespace ZUB {

namespace {

inline Vec3F Sub(const Vec3F& a, const Vec3F& b) { return Vec3F{a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3F Add(const Vec3F& a, const Vec3F& b) { return Vec3F{a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3F Scale(const Vec3F& a, float f) { return Vec3F{a.x * f, a.y * f, a.z * f}; }

// base + delta in wrapping 32-bit arithmetic; a delta outside the 64-bit
// range (or not a number) counts as 0 rather than overflowing.
inline int32_t OffsetBy(int32_t base, long double delta)
{
    const int64_t d = delta > -9.2e18L && delta < 9.2e18L ? (int64_t)delta : 0;
    return (int32_t)((uint32_t)base + (uint32_t)(uint64_t)d);
}

inline bool SameXY(const Point& a, const Point& b) { return a.x == b.x && a.y == b.y; }

// Side of v against the line from a with direction (dx, dy): negative on the
// right (with y up). 64 bits, so that no coordinate range makes it wrap.
inline int64_t Side(const Point& v, const Point& a, int64_t dx, int64_t dy)
{
    // Gives the same value as Cross64(a, a + d, v). With a at the origin and direction (1, 0), the
    // point (0, -1) gives -1 * 1 - 0 * 0 = -1, the right-hand side.
    return ((int64_t)v.y - a.y) * dx - ((int64_t)v.x - a.x) * dy;
}

// Cross product of (b - a) and (c - a), 64-bit.
inline int64_t Cross64(const Point& a, const Point& b, const Point& c)
{
    return ((int64_t)b.x - a.x) * ((int64_t)c.y - a.y) - ((int64_t)b.y - a.y) * ((int64_t)c.x - a.x);
}

} // namespace

float DotF(const Vec3F& a, const Vec3F& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vec3F CrossF(const Vec3F& a, const Vec3F& b)
{
    return Vec3F{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float PlaneConstant(const Plane& plane)
{
    return -DotF(plane.normal, plane.point);
}

Vec3F ProjectPointOnPlane(const Plane& plane, const Vec3F& q)
{
    // Steps back along the normal by the signed distance of q. This needs a unit normal; otherwise
    // the distance and the step would both be scaled by its length.
    return Sub(q, Scale(plane.normal, DotF(plane.normal, Sub(q, plane.point))));
}

Vec3F ClosestPointOnLine3D(const Vec3F& a, const Vec3F& b, const Vec3F& p, float& t)
{
    Vec3F d = Sub(b, a);
    t = DotF(Sub(p, a), d) / DotF(d, d);
    return Add(a, Scale(d, t));
}

bool IntersectSegmentPlane(const Plane& plane, const Vec3F& s, const Vec3F& e, float& t, Vec3F& out)
{
    const Vec3F& n = plane.normal;
    float nT = (DotF(n, plane.point) - DotF(n, s)) / DotF(n, Sub(e, s));
    // The range test is negated so that NaN is refused too: a segment parallel to the plane
    // divides by zero and gives an infinity or NaN. t and out stay untouched on failure.
    if (!(nT >= 0.0f && nT <= 1.0f))
        return false;
    t = nT;
    out = Add(s, Scale(Sub(e, s), nT));
    return true;
}

Plane PlaneFromTriangle(const Vec3F& a, const Vec3F& b, const Vec3F& c)
{
    // In right-handed axes the normal points to the side from which a, b, c run clockwise: a (0,
    // 0, 0), b (1, 0, 0), c (0, 1, 0) give (0, 0, -1).
    Vec3F n = CrossF(Sub(c, a), Sub(b, a));
    float len = std::sqrt(DotF(n, n));
    return Plane{a, Scale(n, 1.0f / len)};
}

bool PointInTriangle3D(const Vec3F& q, const Vec3F& a, const Vec3F& b, const Vec3F& c)
{
    Vec3F qa = Sub(a, q), qb = Sub(b, q), qc = Sub(c, q);
    // These are the normals of the triangles that q forms with the three edges. Inside they point
    // the same way; q on an edge makes one of them zero, which passes the >= tests while the other
    // two still have to agree.
    Vec3F u = CrossF(qa, qb), v = CrossF(qb, qc), w = CrossF(qc, qa);
    return DotF(u, v) >= 0.0f && DotF(v, w) >= 0.0f && DotF(u, w) >= 0.0f;
}

bool IntersectSegmentTriangle3D(const Vec3F& a, const Vec3F& b, const Vec3F& c, const Vec3F& s, const Vec3F& e,
                                Vec3F& out)
{
    float t;
    Vec3F hit;
    if (!IntersectSegmentPlane(PlaneFromTriangle(a, b, c), s, e, t, hit))
        return false;
    if (!PointInTriangle3D(hit, a, b, c))
        return false;
    out = hit;
    return true;
}

float DistSqPointTriangle3D(const Vec3F& q, const Vec3F& a, const Vec3F& b, const Vec3F& c)
{
    // Minimum of the quadratic form |a + s e0 + t e1 - q|² over the triangle
    // s, t >= 0, s + t <= 1, by the region of the unconstrained minimum.
    Vec3F e0 = Sub(c, a), e1 = Sub(b, a), D = Sub(a, q);
    float A = DotF(e0, e0), B = DotF(e0, e1), C = DotF(e1, e1);
    float d = DotF(e0, D), e = DotF(e1, D), f = DotF(D, D);
    float det = std::fabs(A * C - B * B);
    // The point where A s + B t + d and B s + C t + e both vanish, still multiplied by det.
    // Leaving the division out lets the region tests run while det may still be zero. s weighs c -
    // a and t weighs b - a.
    float s = B * e - C * d, t = B * d - A * e;
    auto form = [&](float ss, float tt) { return ss * (A * ss + B * tt + 2 * d) + tt * (B * ss + C * tt + 2 * e) + f; };
    // Minimum along the edge t = 0 (s in [0, 1]) or s = 0 (t in [0, 1]).
    auto edgeS = [&]() { return d >= 0 ? f : (-d >= A ? A + 2 * d + f : d * (-d / A) + f); };
    auto edgeT = [&]() { return e >= 0 ? f : (-e >= C ? C + 2 * e + f : e * (-e / C) + f); };
    // Minimum along the edge s + t = 1.
    auto edgeST = [&]() {
        // With t = 1 - s the form is smallest at s = numer / denom, where 0 is corner b and 1 is
        // corner c. When b equals c, denom is 0 and one of the two tests returns before the
        // division.
        float numer = C + e - B - d;
        if (numer <= 0)
            return C + 2 * e + f;
        float denom = A - 2 * B + C;
        if (numer >= denom)
            return A + 2 * d + f;
        float ss = numer / denom;
        return form(ss, 1 - ss);
    };
    float r;
    if (s + t <= det) {
        if (s < 0) {
            if (t < 0)
                r = d < 0 ? edgeS() : edgeT();
            else
                r = edgeT();
        } else if (t < 0) {
            r = edgeS();
        } else if (det > 0) {
            r = form(s / det, t / det);
        } else {
            r = f;
        }
    } else if (s < 0) {
        // Beyond corner b. tmp1 - tmp0 equals the numer of edgeST, so a positive difference moves
        // the minimum off b onto the edge b-c. Otherwise C + e, half the slope along a-b at b,
        // tells whether b or a point before it is nearest.
        float tmp0 = B + d, tmp1 = C + e;
        r = tmp1 > tmp0 ? edgeST() : (tmp1 <= 0 ? C + 2 * e + f : edgeT());
    } else if (t < 0) {
        float tmp0 = B + e, tmp1 = A + d;
        r = tmp1 > tmp0 ? edgeST() : (tmp1 <= 0 ? A + 2 * d + f : edgeS());
    } else {
        r = edgeST();
    }
    // Rounding can push a value near 0 slightly below it.
    return r < 0 ? 0.0f : r;
}

float Sin(float x)
{
    return std::sin(x);
}

float Cos(float x)
{
    return std::cos(x);
}

float Floor(float x)
{
    return std::floor(x);
}

int32_t Cross2D(const Point& a, const Point& b)
{
    return (int32_t)((uint32_t)a.y * (uint32_t)b.x - (uint32_t)a.x * (uint32_t)b.y);
}

int32_t RoundAwayFromZero(double x)
{
    return (int32_t)(x > 0 ? std::ceil(x) : std::floor(x));
}

bool IntersectLineWithLine2D(const Point& p1, const Point& p2, const Point& p3, const Point& p4, Point& out)
{
    // Formed in 128 bits: the products of differences reach 2^96 for
    // coordinates at the ends of the 32-bit range.
    using I128 = __int128;
    I128 den = ((I128)p3.x - p4.x) * ((I128)p2.y - p1.y) - ((I128)p4.y - p3.y) * ((I128)p1.x - p2.x);
    if (den == 0)
        return false;
    I128 r = (I128)p1.y * p2.x - (I128)p1.x * p2.y;
    I128 u = (I128)p3.y * p4.x - (I128)p3.x * p4.y;
    // Cramer's rule with the line constants r and u. For (0, 0)-(2, 2) and (0, 2)-(2, 0), den is
    // -8, r is 0 and u is 4, so x = 4 * -2 / -8 = 1 and y = -4 * 2 / -8 = 1. The division cuts
    // toward zero.
    out.x = (int32_t)(uint32_t)(uint64_t)((u * ((I128)p1.x - p2.x) - r * ((I128)p3.x - p4.x)) / den);
    out.y = (int32_t)(uint32_t)(uint64_t)((r * ((I128)p4.y - p3.y) - u * ((I128)p2.y - p1.y)) / den);
    return true;
}

bool IntersectLineWithSegment2D(const Point& a, const Point& b, const Point& c, const Point& d, float& t)
{
    if (a == b)
        return false;
    Point x;
    if (!IntersectLineWithLine2D(a, b, c, d, x))
        return false;
    int64_t minX = c.x < d.x ? c.x : d.x, maxX = c.x < d.x ? d.x : c.x;
    int64_t minY = c.y < d.y ? c.y : d.y, maxY = c.y < d.y ? d.y : c.y;
    // The crossing already lies on the line c-d, so the bounding box is enough to place it on the
    // segment. Both ends count: on whole numbers x >= maxX + 1 means x > maxX.
    if (x.x < minX || x.x >= maxX + 1 || x.y < minY || x.y >= maxY + 1)
        return false;
    int64_t dx = (int64_t)b.x - a.x, dy = (int64_t)b.y - a.y;
    // Measures along the longer axis, which is not zero once the lines have crossed. For a (0, 0),
    // b (10, 2) and a crossing at x = 5, t is 5 / 10.
    if (dy * dy < dx * dx)
        t = (float)((int64_t)x.x - a.x) / (float)dx;
    else
        t = (float)((int64_t)x.y - a.y) / (float)dy;
    return true;
}

bool IntersectLineWithCircle2D(const Point& p1, const Point& p2, const Point& center, int32_t r, Point& out1,
                               Point& out2)
{
    double cx = center.x, cy = center.y;
    double dx = (double)p2.x - p1.x, dy = (double)p2.y - p1.y;
    double L2 = dx * dx + dy * dy;
    // The cross product of p1 and p2 relative to the centre; |D| / sqrt(L2) is the distance from
    // the centre to the line, so disc is positive when that is below the radius. With p1 = p2 both
    // L2 and D are 0, and the test on disc returns before L2 is divided by.
    double D = ((double)p2.y - cy) * ((double)p1.x - cx) - ((double)p1.y - cy) * ((double)p2.x - cx);
    double disc = L2 * (double)r * (double)r - D * D;
    if (disc <= 0)
        return false;
    double S = std::sqrt(disc);
    double sg = dy > 0 ? 1.0 : -1.0;
    double ady = std::fabs(dy);
    // For centre (0, 0), r 5 and the line (-10, 3)-(10, 3), L2 is 400, D is -60 and S is 80, which
    // gives out1 (-4, 3) and out2 (4, 3). The offsets are rounded away from the centre.
    out1 = Point(center.x + RoundAwayFromZero((dy * D + sg * dx * S) / L2),
                 center.y + RoundAwayFromZero((ady * S - dx * D) / L2));
    out2 = Point(center.x + RoundAwayFromZero((dy * D - sg * dx * S) / L2),
                 center.y + RoundAwayFromZero((-ady * S - dx * D) / L2));
    return true;
}

Point ProjectPointOnLine2D(const Point& a, const Point& b, const Point& p)
{
    int64_t dx = (int64_t)b.x - a.x, dy = (int64_t)b.y - a.y;
    int64_t nLenSq = dx * dx + dy * dy;
    if (nLenSq == 0)
        return Point(a.x, a.y);
    int64_t nDot = ((int64_t)p.x - a.x) * dx + ((int64_t)p.y - a.y) * dy;
    // Multiplies first, since nDot / nLenSq alone would be cut to a whole number: a (0, 0), b (10,
    // 0), p (3, 7) give 10 * 30 / 100 = 3. The product of the three differences has to fit 64
    // bits.
    return Point((int32_t)(a.x + dx * nDot / nLenSq), (int32_t)(a.y + dy * nDot / nLenSq));
}

bool ClosestPointsOfLines(const Point& p1, const Point& p2, const Point& p3, const Point& p4, Point& out1,
                          Point& out2, double& s, double& t)
{
    using LD = long double;
    LD d1[3] = {(LD)p2.x - p1.x, (LD)p2.y - p1.y, (LD)p2.z - p1.z};
    LD d2[3] = {(LD)p4.x - p3.x, (LD)p4.y - p3.y, (LD)p4.z - p3.z};
    LD w[3] = {(LD)p1.x - p3.x, (LD)p1.y - p3.y, (LD)p1.z - p3.z};
    auto dot = [](const LD* u, const LD* v) { return u[0] * v[0] + u[1] * v[1] + u[2] * v[2]; };
    LD d11 = dot(d1, d1), d22 = dot(d2, d2), d12 = dot(d1, d2);
    if (d11 == 0 || d22 == 0)
        return false;
    LD den = d22 * d11 - d12 * d12;
    if (den == 0)
        return false;
    LD d2w = dot(d2, w), d1w = dot(d1, w);
    // The connecting vector must be perpendicular to both directions, which gives two equations.
    // For (0, 0, 0)-(8, 0, 0) and (4, -5, 4)-(4, 5, 4), ss = 32 * 100 / 6400 = 0.5 and tt = 50 /
    // 100 = 0.5, so the points are (4, 0, 0) and (4, 0, 4).
    LD ss = (d12 * d2w - d1w * d22) / den;
    LD tt = (d2w + ss * d12) / d22;
    out1 = Point(OffsetBy(p1.x, d1[0] * ss), OffsetBy(p1.y, d1[1] * ss), OffsetBy(p1.z, d1[2] * ss));
    out2 = Point(OffsetBy(p3.x, d2[0] * tt), OffsetBy(p3.y, d2[1] * tt), OffsetBy(p3.z, d2[2] * tt));
    s = (double)ss;
    t = (double)tt;
    return true;
}

bool SegmentsIntersect2D(const Point& p, const Point& q, const Point& r, const Point& s)
{
    // The products of the cross products are formed in 128 bits, exact for
    // every coordinate.
    __int128 c1 = Cross64(p, q, r), c2 = Cross64(p, q, s);
    // c1 and c2 place r and s against the line p-q; c3 and c4 place p and q against r-s. c1 * c2
    // has to be strictly negative, so segments on one common line give false even where they
    // overlap.
    __int128 c3 = Cross64(r, s, p), c4 = Cross64(r, s, q);
    return c1 * c2 < 0 && c3 * c4 <= 1;
}

bool SegmentIntersectsPolygon2D(const Point* pPolygon, int nCount, const Point& p, const Point& q)
{
    if (!pPolygon || nCount < 3)
        return false;
    const Point* pPrev = &pPolygon[nCount - 1];
    for (int i = 0; i < nCount; ++i) {
        if (SegmentsIntersect2D(p, q, *pPrev, pPolygon[i]))
            return true;
        pPrev = &pPolygon[i];
    }
    return false;
}

Point Centroid(const Point* pPoints, int nCount)
{
    if (!pPoints || nCount <= 0)
        return Point();
    int64_t sx = 0, sy = 0, sz = 0;
    for (int i = 0; i < nCount; ++i) {
        sx += pPoints[i].x;
        sy += pPoints[i].y;
        if (pPoints[i].HasZ())
            sz += pPoints[i].z;
    }
    Point c((int32_t)(sx / nCount), (int32_t)(sy / nCount));
    if (pPoints[0].HasZ())
        c.z = (int32_t)(sz / nCount);
    return c;
}

bool PointInConvexPolygon2D(int nCount, const Point* pPoints, const Point& p)
{
    if (!pPoints || nCount < 3)
        return false;
    // An inside point lies on the same side of every edge, so a count of all or none accepts both
    // windings. A point on an edge has side 0 and counts as non-negative: it is inside a
    // counter-clockwise polygon (y up) but outside a clockwise one.
    int nNonNegative = 0;
    const Point* v = &pPoints[nCount - 1];
    for (int i = 0; i < nCount; ++i) {
        const Point* w = &pPoints[i];
        if (Side(p, *v, (int64_t)w->x - v->x, (int64_t)w->y - v->y) >= 0)
            ++nNonNegative;
        v = w;
    }
    return nNonNegative == nCount || nNonNegative == 0;
}

bool ConvexPolygonsIntersect2D(const Point* pA, int nA, const Point* pB, int nB)
{
    if (!pA || !pB || nA < 3 || nB < 3)
        return false;
    const Point* pPrev = &pA[nA - 1];
    for (int i = 0; i < nA; ++i) {
        if (SegmentIntersectsPolygon2D(pB, nB, *pPrev, pA[i]))
            return true;
        pPrev = &pA[i];
    }
    // When no edges cross, one polygon lies within the other or they are apart, so one point of
    // each is enough to tell.
    return PointInConvexPolygon2D(nB, pB, pA[0]) || PointInConvexPolygon2D(nA, pA, Centroid(pB, nB));
}

void ConvexHull2D(const Point* pPoints, int nCount, std::vector<Point>& out)
{
    out.clear();
    if (!pPoints || nCount <= 0)
        return;
    if (nCount <= 2) {
        out.push_back(pPoints[0]);
        if (nCount == 2 && !SameXY(pPoints[0], pPoints[1]))
            out.push_back(pPoints[1]);
        return;
    }
    int nStart = 0;
    for (int i = 1; i < nCount; ++i)
        if (pPoints[i].y < pPoints[nStart].y || (pPoints[i].y == pPoints[nStart].y && pPoints[i].x < pPoints[nStart].x))
            nStart = i;
    const Point start = pPoints[nStart];
    out.push_back(start);
    Point c = start;
    // Candidates are compared with the current point in x and y only: with
    // z taking part, two points differing only in height could be chosen in
    // turn for ever. A hull never has more points than the input, which also
    // bounds the walk.
    while ((int)out.size() <= nCount) {
        const Point* pBest = nullptr;
        for (int i = 0; i < nCount; ++i) {
            const Point& q = pPoints[i];
            if (SameXY(q, c))
                continue;
            if (!pBest) {
                pBest = &q;
                continue;
            }
            int64_t nCross = Cross64(c, *pBest, q);
            // A positive cross product puts q to the left of the direction to pBest. Taking the
            // leftmost leaves the other points on the right, hence the clockwise order. On a tie
            // the farther point wins, which skips points in the middle of an edge.
            if (nCross > 0 || (nCross == 0 && c.Dist2DSq(q) > c.Dist2DSq(*pBest)))
                pBest = &q;
        }
        // Without a candidate the points share one x and y, and the hull is that single point.
        if (!pBest || SameXY(*pBest, start))
            return;
        out.push_back(*pBest);
        c = *pBest;
    }
}

void ClipConvexPolygonByLine2D(const Point& a, const Point& b, const Point* pPolygon, int nCount,
                               std::vector<Point>& out)
{
    out.clear();
    if (!pPolygon || nCount <= 0)
        return;
    int64_t dx = (int64_t)b.x - a.x, dy = (int64_t)b.y - a.y;
    for (int i = 0; i < nCount; ++i) {
        const Point& v = pPolygon[i];
        // A corner exactly on the line counts as outside; it comes back as the computed crossing
        // when a neighbour is inside.
        bool bInside = Side(v, a, dx, dy) < 0;
        if (bInside)
            out.push_back(v);
        int j = i + 1;
        if (j == nCount) {
            if (nCount < 3)
                break;
            j = 0;
        }
        const Point& w = pPolygon[j];
        if (bInside != (Side(w, a, dx, dy) < 0)) {
            Point x;
            if (IntersectLineWithLine2D(a, b, v, w, x)) {
                x.z = kNoZ;
                out.push_back(x);
            }
        }
    }
}

void InflatePolygon2D(const Point* pPoints, int nCount, int32_t d, std::vector<Point>& out)
{
    out.clear();
    if (!pPoints || nCount <= 0)
        return;
    Box box(Point(pPoints[0].x, pPoints[0].y), Point(pPoints[0].x, pPoints[0].y));
    for (int i = 1; i < nCount; ++i) {
        box.min = Point::Min(box.min, Point(pPoints[i].x, pPoints[i].y));
        box.max = Point::Max(box.max, Point(pPoints[i].x, pPoints[i].y));
    }
    box.Inflate(d, d);
    if (!box.IsValid())
        return;
    // Clockwise with y up, so the clips below, which keep the right-hand side, keep the inside.
    out = {Point(box.min.x, box.min.y), Point(box.min.x, box.max.y), Point(box.max.x, box.max.y),
           Point(box.max.x, box.min.y)};
    int64_t d2 = (int32_t)((uint32_t)d * (uint32_t)d);
    std::vector<Point> clipped;
    const Point* v = &pPoints[nCount - 1];
    for (int i = 0; i < nCount; ++i) {
        const Point* w = &pPoints[i];
        // Repeated points have no direction and would make nLenSq a zero divisor.
        if (!SameXY(*v, *w)) {
            int64_t ex = (int64_t)w->x - v->x, ey = (int64_t)w->y - v->y;
            int64_t nLenSq = ex * ex + ey * ey;
            // The edge's normal scaled to length d, worked out in squares, with half the divisor
            // added to round to nearest. For an edge (30, 40) and d 10 these are 100 * 1600 / 2500
            // = 64 and 100 * 900 / 2500 = 36, so the offsets are 8 and 6.
            __int128 nNumX = (__int128)d2 * ey * ey + nLenSq / 2, nNumY = (__int128)d2 * ex * ex + nLenSq / 2;
            int32_t ox = (int32_t)ISqrt((uint32_t)(nNumX / nLenSq));
            int32_t oy = (int32_t)ISqrt((uint32_t)(nNumY / nLenSq));
            // The roots carry no sign. A positive d moves the line to the left of the edge, which
            // is outward: (30, 40) gets (-8, 6). A negative d turns both signs and moves it
            // inward.
            if ((int64_t)d * ((int64_t)v->y - w->y) < 0)
                ox = -ox;
            if ((int64_t)d * ex < 0)
                oy = -oy;
            Point from(v->x + ox, v->y + oy), to(w->x + ox, w->y + oy);
            ClipConvexPolygonByLine2D(from, to, out.data(), (int)out.size(), clipped);
            // The clip empties its output before it reads its input, so the two vectors must
            // differ; the swap makes this result the input of the next cut.
            out.swap(clipped);
            if (out.empty())
                return;
        }
        v = w;
    }
}

} // namespace ZUB

