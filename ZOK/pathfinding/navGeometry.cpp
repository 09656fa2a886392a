// Geometric primitives of the navigation mesh (see navGeometry.h).
#include "ZOK/pathfinding/navGeometry.h"

#include <algorithm>
#include <cmath>

namespace ZOK {

namespace {

// The plan cross product u x v.
float Cross2D(const NavVec3& u, const NavVec3& v) { return u.x * v.y - u.y * v.x; }

// Values within kNavEpsilon of zero, the limits included, count as zero, so rounding noise on a
// nearly straight line picks no side.
int SignWithDeadBand(float f)
{
    if (f > kNavEpsilon)
        return 1;
    if (f < -kNavEpsilon)
        return -1;
    return 0;
}

// The bounds may come in either order, and both ends are inclusive after widening by t.
bool Between(float f, float a, float b, float t) { return f >= std::min(a, b) - t && f <= std::max(a, b) + t; }

} // namespace

NavMatrix NavMatrix::Identity()
{
    NavMatrix r;
    for (int i = 0; i < 4; ++i)
        r.m[i][i] = 1.0f;
    return r;
}

// The offset goes in the bottom row because points are row vectors here, as TransformPoint
// multiplies them.
NavMatrix NavMatrix::Translation(float x, float y, float z)
{
    NavMatrix r = Identity();
    r.m[3][0] = x;
    r.m[3][1] = y;
    r.m[3][2] = z;
    return r;
}

// Rotation about an axis through the origin, right-handed for row vectors: a quarter turn about +z
// takes (1,0,0) to (0,1,0). The axis need not have unit length, but it needs a direction.
NavMatrix NavMatrix::RotationAxis(const NavVec3& axis, float fAngle)
{
    const NavVec3 v = Normalize(axis);
    const float c = std::cos(fAngle), s = std::sin(fAngle), t = 1.0f - c;
    NavMatrix r = Identity();
    r.m[0][0] = t * v.x * v.x + c;
    r.m[1][0] = t * v.x * v.y - s * v.z;
    r.m[2][0] = t * v.x * v.z + s * v.y;
    r.m[0][1] = t * v.y * v.x + s * v.z;
    r.m[1][1] = t * v.y * v.y + c;
    r.m[2][1] = t * v.y * v.z - s * v.x;
    r.m[0][2] = t * v.z * v.x - s * v.y;
    r.m[1][2] = t * v.z * v.y + s * v.x;
    r.m[2][2] = t * v.z * v.z + c;
    return r;
}

// With row vectors the product applies a first and b second, so chains read from left to right.
NavMatrix Multiply(const NavMatrix& a, const NavMatrix& b)
{
    NavMatrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
    return r;
}

// Returns false for a singular matrix and leaves out untouched. The input is copied before out is
// written, so both may be the same matrix.
bool Inverse(const NavMatrix& m, NavMatrix& out)
{
    // Gauss-Jordan elimination with partial pivoting, in double precision.
    double a[4][8];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            // The left half holds the matrix and the right half the identity; the row operations
            // that turn the left into the identity turn the right into the inverse.
            a[i][j] = m.m[i][j];
            a[i][j + 4] = i == j ? 1.0 : 0.0;
        }
    for (int col = 0; col < 4; ++col) {
        int nPivot = col;
        for (int row = col + 1; row < 4; ++row)
            if (std::fabs(a[row][col]) > std::fabs(a[nPivot][col]))
                nPivot = row;
        // Even the largest remaining entry of this column is practically zero, so dividing by it
        // would give meaningless numbers.
        if (std::fabs(a[nPivot][col]) < 1e-12)
            return false;
        if (nPivot != col)
            for (int j = 0; j < 8; ++j)
                std::swap(a[col][j], a[nPivot][j]);
        const double fScale = 1.0 / a[col][col];
        for (int j = 0; j < 8; ++j)
            a[col][j] *= fScale;
        for (int row = 0; row < 4; ++row) {
            if (row == col || a[row][col] == 0.0)
                continue;
            const double f = a[row][col];
            for (int j = 0; j < 8; ++j)
                a[row][j] -= f * a[col][j];
        }
    }
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out.m[i][j] = float(a[i][j + 4]);
    return true;
}

// Equal heights in y are settled by the smaller x. An empty outline gives 0, which is then not a
// valid position.
int32_t LowestVertex(const VertexStore& store, const PathPolygon& polygon)
{
    int32_t nBest = 0;
    for (int32_t i = 1; i < int32_t(polygon.m_Outline.size()); ++i) {
        const NavVec3& v = store.Get(polygon.m_Outline[size_t(i)]);
        const NavVec3& best = store.Get(polygon.m_Outline[size_t(nBest)]);
        if (v.y < best.y || (v.y == best.y && v.x < best.x))
            nBest = i;
    }
    return nBest;
}

// Among equal x the first position wins; an empty outline gives 0 here too.
int32_t LeftmostVertex(const VertexStore& store, const PathPolygon& polygon)
{
    int32_t nBest = 0;
    for (int32_t i = 1; i < int32_t(polygon.m_Outline.size()); ++i)
        if (store.Get(polygon.m_Outline[size_t(i)]).x < store.Get(polygon.m_Outline[size_t(nBest)]).x)
            nBest = i;
    return nBest;
}

// Tries every pair, so the cost grows with the square of the count. i and j are written only when
// some distance exceeds zero: with fewer than two ids, or all points coinciding, they keep the
// caller's values. The first of equally distant pairs wins.
void FarthestVertexPair(const VertexStore& store, const std::vector<int32_t>& ids, int32_t& i, int32_t& j)
{
    float fBest = 0.0f;
    for (size_t a = 0; a < ids.size(); ++a)
        for (size_t b = a + 1; b < ids.size(); ++b) {
            const NavVec3 d = store.Get(ids[b]) - store.Get(ids[a]);
            const float f = Dot(d, d);
            if (f > fBest) {
                fBest = f;
                i = int32_t(a);
                j = int32_t(b);
            }
        }
}

// Treats the list as a ring, so a repeat across the end is removed too: 5,5,7,5 becomes 7,5. The
// first element may therefore change. If all ids are equal, one is kept.
void RemoveRepeatedIds(std::vector<int32_t>& ids)
{
    const size_t n = ids.size();
    if (n < 2)
        return;
    std::vector<int32_t> kept;
    kept.reserve(n);
    for (size_t i = 0; i < n; ++i)
        if (ids[i] != ids[(i + n - 1) % n])
            kept.push_back(ids[i]);
    if (kept.empty())
        kept.push_back(ids.front());
    ids.swap(kept);
}

void RemoveRedundantVertices(const VertexStore& store, std::vector<int32_t>& ids)
{
    const size_t n = ids.size();
    if (n == 0)
        return;
    // Compacts in place: ids[0, nKept) are the kept vertices; entries from i
    // on are still the original ones.
    size_t nKept = 0;
    for (size_t i = 0; i < n; ++i) {
        // The previous vertex is the last one kept, not the last one read, so a run of removed
        // vertices is measured from a corner that survives.
        const int32_t nPrev = i == 0 ? ids[n - 1] : (nKept > 0 ? ids[nKept - 1] : ids[0]);
        const int32_t nNext = i + 1 < n ? ids[i + 1] : ids[0];
        const NavVec3& a = store.Get(nPrev);
        const NavVec3& p = store.Get(ids[i]);
        const NavVec3& b = store.Get(nNext);
        // Heights must match exactly: a vertex on a straight plan line stays when the height
        // changes there, since removing it would alter the surface.
        const bool bRedundant =
            PointNearLine(a, p, b, 1.0f) && IsBetweenOnAxis(a, p, b, 0.01f) && a.z == p.z && p.z == b.z;
        if (!bRedundant)
            ids[nKept++] = ids[i];
    }
    ids.resize(nKept);
}

// Boxes that merely touch count as overlapping.
bool BoxesOverlap2D(const NavBox& a, const NavBox& b)
{
    return !(a.m_fMinX > b.m_fMaxX || b.m_fMinX > a.m_fMaxX || a.m_fMinY > b.m_fMaxY || b.m_fMinY > a.m_fMaxY);
}

// Twice the signed area of triangle pqr, positive when r lies left of the line from p to q: (0,0),
// (4,0), (0,3) gives 12.
float Orient2D(const NavVec3& p, const NavVec3& q, const NavVec3& r) { return Cross2D(q - p, r - p); }

int OrientSign(const NavVec3& p, const NavVec3& q, const NavVec3& r) { return SignWithDeadBand(Orient2D(p, q, r)); }

bool IsStrictlyLeft(const NavVec3& p, const NavVec3& q, const NavVec3& r) { return Orient2D(p, q, r) > kNavEpsilon; }

// Unlike IsStrictlyLeft, this accepts points on the line, so the two differ exactly within the
// dead band.
bool IsNotRight(const NavVec3& p, const NavVec3& q, const NavVec3& r) { return !(Orient2D(p, q, r) < -kNavEpsilon); }

// Locates p against the wedge with its apex at a and sides through b and c: 0 inside or on a side,
// -1 beyond the left side, 1 beyond the right side, 2 behind the apex. With a = (0,0), b = (-1,1),
// c = (1,1), the point (0,5) gives 0, (-3,1) gives -1 and (0,-1) gives 2.
int ClassifyAgainstWedge(const NavVec3& a, const NavVec3& b, const NavVec3& c, const NavVec3& p)
{
    // Orders the sides so that first is the left one seen from a, which makes the result
    // independent of the order of b and c.
    const bool bSwap = Cross2D(b - c, a - c) < -kNavEpsilon;
    const NavVec3& first = bSwap ? c : b;
    const NavVec3& second = bSwap ? b : c;
    const int s1 = SignWithDeadBand(Cross2D(first - p, a - p));
    const int s2 = SignWithDeadBand(Cross2D(second - p, a - p));
    if (s1 < 0)
        return s2 > 0 ? 2 : -1;
    return s2 > 0 ? 1 : 0;
}

bool PointNearLine(const NavVec3& a, const NavVec3& p, const NavVec3& b, float t)
{
    const float fLength = Length(a - b);
    if (fLength <= 0.0f) {
        // A line through one point: the plan distance from that point.
        const float dx = p.x - a.x, dy = p.y - a.y;
        return std::sqrt(dx * dx + dy * dy) < 2.0f * t;
    }
    // The cross product is distance times length, so on a level line this compares half the
    // distance with t: a point passes when it is closer than 2t. The single-point case above uses
    // the same 2t.
    return std::fabs(Orient2D(p, b, a)) / (2.0f * fLength) < t;
}

// Compares along the axis on which the segment is longer, since the other coordinate may hardly
// change. It says nothing about the distance from the line, so callers pair it with PointNearLine
// or pass a point already on the line.
bool IsBetweenOnAxis(const NavVec3& a, const NavVec3& p, const NavVec3& b, float t)
{
    if (std::fabs(b.x - a.x) > std::fabs(b.y - a.y))
        return Between(p.x, a.x, b.x, t);
    return Between(p.y, a.y, b.y, t);
}

// t widens the segment only sideways; past its ends the allowance stays at 0.01.
bool PointOnSegment(const NavVec3& p, const NavVec3& a, const NavVec3& b, float t)
{
    return PointNearLine(a, p, b, t) && IsBetweenOnAxis(a, p, b, 0.01f);
}

// Checks only the extent, so p must already lie on the line through a and b. On a level segment
// the height of p is not compared.
bool PointOnSegment3D(const NavVec3& a, const NavVec3& p, const NavVec3& b)
{
    if (a.z != b.z && !Between(p.z, a.z, b.z, 0.0f))
        return false;
    return IsBetweenOnAxis(a, p, b, 0.0f);
}

// Writes both lines as ax + by = c and solves by determinants. For (0,0)-(4,4) and (0,4)-(4,0)
// fDet is -32 and the result (2,2). Parallel lines return false and leave out untouched; the
// height of the result is always 0.
bool LineIntersection2D(const NavVec3& p1, const NavVec3& p2, const NavVec3& p3, const NavVec3& p4, NavVec3& out)
{
    const float a1 = p2.y - p1.y, b1 = p1.x - p2.x;
    const float a2 = p4.y - p3.y, b2 = p3.x - p4.x;
    const float fDet = b2 * a1 - b1 * a2;
    if (std::fabs(fDet) < kNavEpsilon)
        return false;
    const float c1 = a1 * p1.x + b1 * p1.y;
    const float c2 = a2 * p3.x + b2 * p3.y;
    out = {(b2 * c1 - b1 * c2) / fDet, (a1 * c2 - a2 * c1) / fDet, 0.0f};
    return true;
}

bool SegmentsIntersect2D(const NavVec3& p0, const NavVec3& p1, const NavVec3& q0, const NavVec3& q1, NavVec3& out)
{
    NavVec3 x;
    if (!LineIntersection2D(p0, p1, q0, q1, x))
        return false;
    // The lines cross somewhere; the crossing counts only if it falls within both segments.
    if (!IsBetweenOnAxis(p0, x, p1, 0.01f) || !IsBetweenOnAxis(q0, x, q1, 0.01f))
        return false;
    out = x;
    return true;
}

bool SegmentsCrossWithMargin(const NavVec3& b, const NavVec3& a, const NavVec3& d, const NavVec3& c, float& t,
                             float& s)
{
    // l and m tell on which sides of ab the points d and c lie. Only strictly opposite signs go
    // on, so a shared line or a touching end point is no crossing.
    const float l = Cross2D(b - d, a - d);
    const float m = Cross2D(b - c, a - c);
    if (!(l * m < 0.0f))
        return false;
    const float o = Cross2D(d - b, c - b);
    // The side of a against dc follows from the other three products without a fourth one.
    const float oa = o + l - m;
    if (!(o * oa < 0.0f))
        return false;
    // t runs from b to a and s from d to c. Both are written before the margin tests, so they mean
    // something only when the function returns true.
    t = o / (o - oa);
    s = l / (l - m);
    const float fAB = Length(a - b), fCD = Length(c - d);
    constexpr float kMargin = 3.0f;
    if (t * fAB <= kMargin || (1.0f - t) * fAB <= kMargin || s * fCD <= kMargin || (1.0f - s) * fCD <= kMargin)
        return false;
    const NavVec3 onSubject = b + (a - b) * t;
    const NavVec3 onClipper = d + (c - d) * s;
    // Both points have the same plan position, so their distance is the height gap between the two
    // edges.
    return Length(onSubject - onClipper) <= kMargin;
}

bool SegmentsCrossProperly(const NavVec3& p0, const NavVec3& p1, const NavVec3& q0, const NavVec3& q1)
{
    // An end point close to the other segment's line rejects the pair, even if it lies beyond that
    // segment's ends. Past this point the side tests below are not decided by rounding.
    if (PointNearLine(p0, q0, p1, 3.0f) || PointNearLine(p0, q1, p1, 3.0f) || PointNearLine(q0, p0, q1, 3.0f) ||
        PointNearLine(q0, p1, q1, 3.0f))
        return false;
    const bool bQ = IsStrictlyLeft(p0, p1, q0) != IsStrictlyLeft(p0, p1, q1);
    const bool bP = IsStrictlyLeft(q0, q1, p0) != IsStrictlyLeft(q0, q1, p1);
    return bQ && bP;
}

// Adds to the proper crossings the contacts where an end point of one segment lies on the other,
// which SegmentsCrossProperly rejects.
bool SegmentsMeet(const NavVec3& p0, const NavVec3& p1, const NavVec3& q0, const NavVec3& q1)
{
    if (SegmentsCrossProperly(p0, p1, q0, q1))
        return true;
    auto onSegment = [](const NavVec3& a, const NavVec3& p, const NavVec3& b) {
        return PointNearLine(a, p, b, 3.0f) && IsBetweenOnAxis(a, p, b, 0.01f);
    };
    return onSegment(p0, q0, p1) || onSegment(p0, q1, p1) || onSegment(q0, p0, q1) || onSegment(q0, p1, q1);
}

// Sums a fan of triangles from the first vertex, so reflex corners cancel out correctly. A
// counter-clockwise square of side 4 gives 32; fewer than 3 vertices give 0.
float PolygonSignedArea2(const VertexStore& store, const PathPolygon& polygon)
{
    const std::vector<int32_t>& w = polygon.m_Outline;
    float fSum = 0.0f;
    for (size_t k = 1; k + 1 < w.size(); ++k) {
        const NavVec3& last = store.Get(w[k + 1]);
        fSum += Cross2D(store.Get(w[0]) - last, store.Get(w[k]) - last);
    }
    return fSum;
}

bool IsCounterClockwise(const VertexStore& store, const PathPolygon& polygon)
{
    return PolygonSignedArea2(store, polygon) > 0.0f;
}

// The sign is kept: a clockwise outline has a negative area.
float PolygonArea(const VertexStore& store, const PathPolygon& polygon)
{
    return PolygonSignedArea2(store, polygon) * 0.5f;
}

// The mean of the vertices, not the centre of the area: extra vertices along one edge pull it
// towards that edge.
NavVec3 PolygonCentroid(const VertexStore& store, const PathPolygon& polygon)
{
    if (polygon.m_Outline.empty())
        return {};
    double x = 0.0, y = 0.0, z = 0.0;
    for (int32_t nId : polygon.m_Outline) {
        const NavVec3& v = store.Get(nId);
        x += v.x;
        y += v.y;
        z += v.z;
    }
    const double n = double(polygon.m_Outline.size());
    return {float(x / n), float(y / n), float(z / n)};
}

// Newell's method: the normal is summed over all edges, so no single corner decides it and
// slightly uneven outlines still get a plane. A counter-clockwise outline gives an upward normal.
// Besides filling the plane it overwrites the polygon's m_Reference.
void ComputePolygonPlane(const VertexStore& store, PathPolygon& polygon, NavPlane& plane)
{
    const std::vector<int32_t>& w = polygon.m_Outline;
    double nx = 0.0, ny = 0.0, nz = 0.0, sx = 0.0, sy = 0.0, sz = 0.0;
    for (size_t i = 0; i < w.size(); ++i) {
        const NavVec3& p = store.Get(w[(i + w.size() - 1) % w.size()]);
        const NavVec3& v = store.Get(w[i]);
        nx += (double(p.z) + v.z) * (double(p.y) - v.y);
        ny += (double(p.z) - v.z) * (double(p.x) + v.x);
        nz += (double(p.y) + v.y) * (double(p.x) - v.x);
        sx += v.x;
        sy += v.y;
        sz += v.z;
    }
    const double fLength = std::sqrt(nx * nx + ny * ny + nz * nz);
    NavVec3 normal{0.0f, 0.0f, 1.0f}; // a degenerate outline lies level
    if (fLength > 0.0)
        normal = {float(nx / fLength), float(ny / fLength), float(nz / fLength)};
    NavVec3 centroid;
    if (!w.empty()) {
        const double n = double(w.size());
        centroid = {float(sx / n), float(sy / n), float(sz / n)};
    }
    plane.m_Normal = normal;
    plane.m_Centroid = centroid;
    plane.m_fD = Dot(normal, centroid);
    polygon.m_Reference = centroid;
}

bool IsPlanar(const VertexStore& store, PathPolygon& polygon)
{
    const NavPlane& plane = polygon.GetPlane(store);
    for (int32_t nId : polygon.m_Outline)
        if (!PointOnPlane(plane, store.Get(nId)))
            return false;
    return true;
}

// Tests every vertex against every edge, which also rejects outlines that bend left at each corner
// but wind round more than once. Clockwise outlines fail, and fewer than 3 ids pass.
bool IsConvex(const VertexStore& store, const std::vector<int32_t>& ids)
{
    const size_t n = ids.size();
    for (size_t i = 0; i < n; ++i) {
        const NavVec3& from = store.Get(ids[(i + n - 1) % n]);
        const NavVec3& to = store.Get(ids[i]);
        for (int32_t nId : ids)
            if (Orient2D(from, to, store.Get(nId)) < -kNavEpsilon)
                return false;
    }
    return true;
}

// Needs a convex, counter-clockwise outline. A binary search over the spokes from vertex 0 finds
// the sector holding p, and one test against its outer edge decides. In the square (0,0), (4,0),
// (4,4), (0,4) the point (1,2) ends with lo = 2 and hi = 3, inside the edge from (4,4) to (0,4).
bool PointInConvexPolygon(const VertexStore& store, const PathPolygon& polygon, const NavVec3& p)
{
    const std::vector<int32_t>& w = polygon.m_Outline;
    const size_t n = w.size();
    if (n == 0)
        return false;
    const NavVec3& w0 = store.Get(w[0]);
    size_t lo = 0, hi = n;
    while (lo + 1 < hi) {
        const size_t mid = (lo + hi) / 2;
        if (IsStrictlyLeft(w0, store.Get(w[mid]), p))
            lo = mid;
        else
            hi = mid;
    }
    // p is not left of the first spoke or is left of the last one, so it lies outside the fan.
    // Points on the edge from vertex 0 to vertex 1 fall here and count as outside.
    if (lo == 0 || hi == n)
        return false;
    return IsNotRight(store.Get(w[lo]), store.Get(w[hi]), p);
}

bool PolygonsCoplanar(const VertexStore& store, PathPolygon& a, PathPolygon& b)
{
    a.m_Reference = PolygonCentroid(store, a);
    b.m_Reference = PolygonCentroid(store, b);
    const NavPlane& planeA = a.GetPlane(store);
    const NavPlane& planeB = b.GetPlane(store);
    // A small angle alone would accept parallel planes at different heights, so each reference
    // point must also lie on the other plane.
    return std::fabs(AngleBetweenPlanes(planeA, planeB)) < 0.1f && PointOnPlane(planeA, b.m_Reference) &&
           PointOnPlane(planeB, a.m_Reference);
}

// Signed, positive on the side the normal points to; a true distance only for a unit normal.
float PlaneDistance(const NavPlane& plane, const NavVec3& p) { return Dot(plane.m_Normal, p) - plane.m_fD; }

bool PointOnPlane(const NavPlane& plane, const NavVec3& p) { return std::fabs(PlaneDistance(plane, p)) <= 1.0f; }

int ClassifyPointPlane(const NavPlane& plane, const NavVec3& p)
{
    const float e = PlaneDistance(plane, p);
    if (std::fabs(e) <= 1.0f)
        return 0;
    return e > 1.0f ? 1 : -1;
}

// Works on the infinite line, with t = 0 at p1 and t = 1 at p0. For heights 10 at p0 and 0 at p1,
// the plane z = 4 gives t = 0.4. Callers limit t themselves.
bool LinePlaneIntersection(const NavVec3& p0, const NavVec3& p1, const NavPlane& plane, NavVec3& point, float& t)
{
    const NavVec3 dir = p0 - p1;
    const float fDenominator = Dot(plane.m_Normal, dir);
    if (std::fabs(fDenominator) < kNavEpsilon)
        return false;
    t = (plane.m_fD - Dot(plane.m_Normal, p1)) / fDenominator;
    point = p1 + dir * t;
    return true;
}

bool SegmentPlaneCrossing(VertexStore& store, const NavVec3& p0, const NavVec3& p1, const NavPlane& plane,
                          NavVec3& point)
{
    // An end point on the plane is the answer at once, before anything is added to the store.
    if (PointOnPlane(plane, p1)) {
        point = p1;
        return true;
    }
    NavVec3 x;
    float t = 0.0f;
    // The points are passed swapped so that t grows from p0 to p1, and t > 1 lies beyond p1.
    if (!LinePlaneIntersection(p1, p0, plane, x, t) || t > 1.0f)
        return false;
    point = x;
    const int32_t nEnd = FindOrAddVertex(store, p1);
    const int32_t nPoint = FindOrAddVertex(store, x);
    const int32_t nStart = FindOrAddVertex(store, p0);
    // Comparing ids accepts a crossing that the store merges with p1 despite rounding and refuses
    // one merged with p0. The vertices have been looked up or added by now, and point written,
    // even when the result is false.
    return (nPoint == nEnd || PointOnSegment3D(p1, x, p0)) && nPoint != nStart;
}

bool PlanesIntersection(const NavPlane& a, const NavPlane& b, NavLine& line)
{
    const NavVec3& na = a.m_Normal;
    const NavVec3& nb = b.m_Normal;
    // The direction is not normalized; for unit normals its length is the sine of the angle
    // between the planes, so a tiny square means nearly parallel planes.
    line.m_Direction = Cross(nb, na);
    const float fDet = Dot(line.m_Direction, line.m_Direction);
    if (fDet < kNavEpsilon)
        return false;
    // The point of both planes nearest the origin lies in the span of the
    // two normals.
    const float aa = Dot(na, na), bb = Dot(nb, nb), ab = Dot(na, nb);
    // Solves for the weights of the two normals. Planes z = 2 and x = 3 give weights 2 and 3 and
    // the point (3,0,2).
    const float fA = (a.m_fD * bb - b.m_fD * ab) / fDet;
    const float fB = (b.m_fD * aa - a.m_fD * ab) / fDet;
    line.m_Point = na * fA + nb * fB;
    return true;
}

// Rounding can push the dot product of two unit vectors just past 1, where acos would return NaN.
float ClampedAcos(float c) { return std::acos(std::clamp(c, -1.0f, 1.0f)); }

float AngleBetweenPolygons(const VertexStore& store, PathPolygon& a, PathPolygon& b)
{
    return AngleBetweenPlanes(a.GetPlane(store), b.GetPlane(store));
}

// Orders counter-clockwise with the break at the negative x direction, where atan2 jumps from pi
// to -pi.
bool CompareAngleAroundPoint(const VertexStore& store, int32_t a, int32_t b, const NavVec3& centre)
{
    const NavVec3& va = store.Get(a);
    const NavVec3& vb = store.Get(b);
    return std::atan2(va.y - centre.y, va.x - centre.x) < std::atan2(vb.y - centre.y, vb.x - centre.x);
}

bool CompareAngleFromDirection(const VertexStore& store, int32_t a, int32_t b, const NavVec3& origin,
                               const NavVec3& direction)
{
    const NavVec3 da = store.Get(a) - origin;
    const NavVec3 db = store.Get(b) - origin;
    // A vertex at the origin has angle 0 and sorts first.
    const float fAngleA = ClampedAcos(Dot(direction, Normalize(da)));
    const float fAngleB = ClampedAcos(Dot(direction, Normalize(db)));
    // The angle is unsigned, so vertices on either side of the direction can tie; the nearer one
    // then comes first.
    if (fAngleA != fAngleB)
        return fAngleA < fAngleB;
    return Dot(da, da) < Dot(db, db);
}

// Takes p as a row vector with a fourth component of 1 and ignores the last column, so it suits
// rotations and translations but not projections.
NavVec3 TransformPoint(const NavVec3& p, const NavMatrix& m)
{
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
}

// Builds the transform that swings b into the plane of a about the line where their planes meet.
void UnfoldTransform(const VertexStore& store, PathPolygon& a, PathPolygon& b, NavMatrix& out)
{
    if (a.m_nKind >= 0 && b.m_nKind >= 0) {
        out = NavMatrix::Identity();
        return;
    }
    const NavPlane& planeA = a.GetPlane(store);
    const NavPlane& planeB = b.GetPlane(store);
    // The axis below is the cross product of a's normal with b's, so a positive angle would turn
    // a's normal to b's; the minus sign turns b's to a's.
    const float fTheta = -ClampedAcos(Dot(planeA.m_Normal, planeB.m_Normal));
    NavLine line;
    // Nearly parallel planes have no stable axis, so b is only shifted vertically by the
    // difference of the centroid heights.
    if (std::fabs(fTheta) < 0.01f || !PlanesIntersection(planeB, planeA, line)) {
        out = NavMatrix::Translation(0.0f, 0.0f, planeA.m_Centroid.z - planeB.m_Centroid.z);
        return;
    }
    const NavVec3& p = line.m_Point;
    // Moves the axis to the origin, rotates and moves back, since RotationAxis turns only about
    // lines through the origin.
    out = Multiply(Multiply(NavMatrix::Translation(-p.x, -p.y, -p.z),
                            NavMatrix::RotationAxis(Normalize(line.m_Direction), fTheta)),
                   NavMatrix::Translation(p.x, p.y, p.z));
}

} // namespace ZOK
