// The sun's shadow map (see reShadowmap.h).
#include "ZAD/shadows/reShadowmap.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

#include "ZAD/config/reConfigVars.h"
#include "ZAD/device/reRenderState.h"
#include "ZAD/scene/reEngineServices.h"
#include "ZAD/scene/reFrameHooks.h"
#include "ZAD/scene/reFramePasses.h"
#include "ZAD/scene/reRenderObj.h"
#include "ZAD/scene/reRenderQueue.h"
#include "ZAD/scene/reVisiblePatch.h"
#include "ZAD/shaders/reShader.h"
#include "ZAD/shadows/reShadowBias.h"
#include "ZOK/lua/luaBase.h"

namespace ZAD {

// Fits the sun's shadow map to what the camera sees and draws the casters into it. BeginFrame cuts
// visible terrain and the camera's body into points, AddObjectBox adds those of objects, and Setup
// turns them into light matrices: hull, trapezoid, normalisation, then a projective map onto the
// square. ShadowFrame runs these steps in AfterFrame, and on the render hooks binds the target,
// draws the shadow queue and binds the result. Objects can register before the view's points
// exist, so they wait in m_Pending. m_Lock guards the points and the fit; Init and the pass
// methods do not take it.
ZUB::DebugCategory g_dcShadowmap(5, "Shadowmap");

namespace {

std::atomic<uint32_t> s_nModeChanges{0};

// Positive on the inner side. The result is a distance only when the plane's normal has unit
// length, which Clip does not need but the sphere test in Cull does.
float Dist(const gfx::Plane& p, const gfx::Vec3& v) { return p.a * v.x + p.b * v.y + p.c * v.z + p.d; }

// Row vector times matrix, with the translation in row 3. The w column is ignored, so this fits
// affine matrices only, not the finished shadow matrix.
gfx::Vec3 TransformPoint(const gfx::Vec3& v, const gfx::Mat4& m)
{
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0] + m.m[3][0],
            v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1] + m.m[3][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2] + m.m[3][2]};
}

gfx::Vec3 TransformDir(const gfx::Vec3& v, const gfx::Mat4& m)
{
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0], v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]};
}

float Dot2(const gfx::Vec3& a, const gfx::Vec3& b) { return a.x * b.x + a.y * b.y; }
float Cross2(const gfx::Vec3& a, const gfx::Vec3& b) { return a.x * b.y - a.y * b.x; }
float Length2(const gfx::Vec3& a) { return std::sqrt(a.x * a.x + a.y * a.y); }

// Gives the zero vector for one without length instead of dividing by zero; FitTrapezoid and
// NormalizeTrapezoid test for that and put a fixed direction in its place.
gfx::Vec3 Normalize2(const gfx::Vec3& a)
{
    const float l = Length2(a);
    return l > 0.0f ? gfx::Vec3(a.x / l, a.y / l, 0.0f) : gfx::Vec3(0.0f, 0.0f, 0.0f);
}

// The faces of a box by corner index (bits: 1 x, 2 y, 4 z).
constexpr int kBoxFaces[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 3, 7, 6}};

// Corner i takes the greater x, y or z where bit 1, 2 or 4 is set, so corner 5 has the greatest x,
// the least y and the greatest z. fTopRaise lifts corners 4 to 7 and gives a flat box enough
// height for usable side planes.
void BoxCorners(const float box[6], const gfx::Mat4& world, gfx::Vec3 out[8], float fTopRaise)
{
    for (int i = 0; i < 8; ++i) {
        const gfx::Vec3 local((i & 1) ? box[3] : box[0], (i & 2) ? box[4] : box[1],
                              (i & 4) ? box[5] + fTopRaise : box[2]);
        out[i] = TransformPoint(local, world);
    }
}

void BoxPlanesOf(const gfx::Vec3 corners[8], gfx::Plane out[6])
{
    gfx::Vec3 centre;
    for (int i = 0; i < 8; ++i)
        centre = centre + corners[i] * 0.125f;
    for (int f = 0; f < 6; ++f) {
        const gfx::Vec3& a = corners[kBoxFaces[f][0]];
        gfx::Vec3 n = gfx::Cross(corners[kBoxFaces[f][1]] - a, corners[kBoxFaces[f][3]] - a);
        // When the first and last edges of the face span no area, the diagonal takes the place of
        // the first edge. A box without height still gets no normals for its sides this way, which
        // is why callers raise its top.
        if (gfx::Length(n) == 0.0f)
            n = gfx::Cross(corners[kBoxFaces[f][2]] - a, corners[kBoxFaces[f][3]] - a);
        n = gfx::Normalize(n);
        // The corner lists in kBoxFaces do not wind alike (the bottom and the top run the same way
        // round), so the normal is turned towards the centre to make inside positive for all six.
        if (gfx::Dot(n, centre - a) < 0.0f)
            n = n * -1.0f;
        out[f] = gfx::Plane{n.x, n.y, n.z, -gfx::Dot(n, a)};
    }
}

} // namespace

// Convex geometry ---------------------------------------------------------------------------

ConvexBody ConvexBody::FromBox(const gfx::Vec3 corners[8], bool bFlat)
{
    ConvexBody body;
    // A flat box is its bottom face alone; the top would repeat it and the sides would have no
    // area.
    const int nFaces = bFlat ? 1 : 6;
    for (int f = 0; f < nFaces; ++f)
        body.m_Faces.push_back({corners[kBoxFaces[f][0]], corners[kBoxFaces[f][1]], corners[kBoxFaces[f][2]],
                                corners[kBoxFaces[f][3]]});
    return body;
}

void ConvexBody::BoxPlanes(const gfx::Vec3 corners[8], gfx::Plane out[6]) { BoxPlanesOf(corners, out); }

// Cuts the faces one by one, keeping the side where the distance is not negative, then closes the
// hole with a new face made of the cut points. Returns false once nothing is left.
bool ConvexBody::Clip(const gfx::Plane& plane)
{
    constexpr float kOn = 1e-5f;
    std::vector<std::vector<gfx::Vec3>> faces;
    std::vector<gfx::Vec3> cap;
    for (const std::vector<gfx::Vec3>& face : m_Faces) {
        std::vector<gfx::Vec3> out;
        const size_t n = face.size();
        for (size_t i = 0; i < n; ++i) {
            const gfx::Vec3& a = face[i];
            const gfx::Vec3& b = face[(i + 1) % n];
            const float da = Dist(plane, a), db = Dist(plane, b);
            if (da >= 0.0f) {
                out.push_back(a);
                // Corners lying on the plane belong to the cut face too; without them a plane
                // through existing corners would leave the body open.
                if (da <= kOn)
                    cap.push_back(a);
            }
            if ((da >= 0.0f) != (db >= 0.0f)) {
                // The two distances differ in sign, so the divisor is never zero. With da = 3 and
                // db = -1 the point lies 3/4 of the way from a to b.
                const gfx::Vec3 p = a + (b - a) * (da / (da - db));
                out.push_back(p);
                cap.push_back(p);
            }
        }
        if (out.size() >= 3)
            faces.push_back(std::move(out));
    }
    // The cut face: the points on the plane in order around their centre.
    std::vector<gfx::Vec3> ring;
    // Neighbouring faces share the edge that is cut, so its cut point arrives once from each;
    // points closer than 1e-4 are merged.
    for (const gfx::Vec3& p : cap) {
        bool bKnown = false;
        for (const gfx::Vec3& q : ring)
            bKnown = bKnown || gfx::Length(p - q) < 1e-4f;
        if (!bKnown)
            ring.push_back(p);
    }
    // Cutting a lone flat face across leaves two points here, which make no new face, so a flat
    // patch stays a single polygon.
    if (ring.size() >= 3) {
        gfx::Vec3 centre;
        for (const gfx::Vec3& p : ring)
            centre = centre + p * (1.0f / float(ring.size()));
        const gfx::Vec3 n(plane.a, plane.b, plane.c);
        // u and v span the plane. The helper axis changes to x when the normal is close to z,
        // where the cross product with z would be almost zero.
        gfx::Vec3 u = gfx::Normalize(gfx::Cross(n, std::fabs(n.z) < 0.9f ? gfx::Vec3(0, 0, 1) : gfx::Vec3(1, 0, 0)));
        const gfx::Vec3 v = gfx::Cross(n, u);
        // Sorting by angle around the centre puts the points of a convex cut in order round its
        // edge; their order of arrival depends on the faces.
        std::sort(ring.begin(), ring.end(), [&](const gfx::Vec3& a, const gfx::Vec3& b) {
            return std::atan2(gfx::Dot(a - centre, v), gfx::Dot(a - centre, u)) <
                   std::atan2(gfx::Dot(b - centre, v), gfx::Dot(b - centre, u));
        });
        faces.push_back(std::move(ring));
    }
    m_Faces = std::move(faces);
    return !m_Faces.empty();
}

// Bit i of the mask selects plane i, so mask 13 cuts with planes 0, 2 and 3 only. Stops as soon as
// the body is empty.
bool ConvexBody::ClipByPlanes(const gfx::Plane* pPlanes, int nPlanes, uint32_t nMask)
{
    for (int i = 0; i < nPlanes && !m_Faces.empty(); ++i)
        if (nMask & (1u << i))
            Clip(pPlanes[i]);
    return !m_Faces.empty();
}

void ConvexBody::AppendCorners(std::vector<gfx::Vec3>& out) const
{
    // Compares only with the corners this call has added, which keeps the cost independent of the
    // points already gathered. BeginFrame removes equal points across patches afterwards.
    const size_t nStart = out.size();
    for (const std::vector<gfx::Vec3>& face : m_Faces)
        for (const gfx::Vec3& p : face) {
            bool bKnown = false;
            for (size_t i = nStart; i < out.size() && !bKnown; ++i)
                bKnown = gfx::Length(p - out[i]) < 1e-4f;
            if (!bKnown)
                out.push_back(p);
        }
}

// Builds the hull in x and y as a lower chain and then an upper one over the sorted points
// (Andrew's monotone chain). The result runs counter-clockwise, has z set to zero and does not
// repeat its first point.
void ConvexHull2D(std::vector<gfx::Vec3> points, std::vector<gfx::Vec3>& hull)
{
    hull.clear();
    for (gfx::Vec3& p : points)
        p.z = 0.0f;
    // Points strictly inside the octagon of the extreme points (least and
    // greatest x, y, x + y and x - y, in counter-clockwise order) are not on
    // the hull: they are dropped before the sort.
    if (points.size() > 16) {
        // Directions in counter-clockwise order; the extreme is the point
        // furthest along each.
        static const float kDir[8][2] = {{0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}};
        gfx::Vec3 q[8];
        float best[8];
        for (int k = 0; k < 8; ++k) {
            q[k] = points[0];
            best[k] = kDir[k][0] * points[0].x + kDir[k][1] * points[0].y;
        }
        for (const gfx::Vec3& p : points)
            for (int k = 0; k < 8; ++k) {
                const float v = kDir[k][0] * p.x + kDir[k][1] * p.y;
                if (v > best[k]) {
                    best[k] = v;
                    q[k] = p;
                }
            }
        const auto inside = [&](const gfx::Vec3& p) {
            for (int k = 0; k < 8; ++k) {
                const gfx::Vec3& a = q[k];
                const gfx::Vec3& b = q[(k + 1) % 8];
                // A repeated corner makes no edge.
                if (a.x == b.x && a.y == b.y)
                    continue;
                // A point on an edge counts as outside and is kept; only points strictly left of
                // each real edge are dropped, so no hull corner can be lost here.
                if (Cross2(b - a, p - a) <= 0.0f)
                    return false;
            }
            return true;
        };
        points.erase(std::remove_if(points.begin(), points.end(), inside), points.end());
    }
    std::sort(points.begin(), points.end(),
              [](const gfx::Vec3& a, const gfx::Vec3& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    // The sort has put equal points side by side. Repeats have to go, or they would count towards
    // the three points a hull needs.
    points.erase(std::unique(points.begin(), points.end(),
                             [](const gfx::Vec3& a, const gfx::Vec3& b) { return a.x == b.x && a.y == b.y; }),
                 points.end());
    if (points.size() < 3) {
        hull = points;
        return;
    }
    std::vector<gfx::Vec3> h(points.size() * 2);
    size_t k = 0;
    const auto turn = [](const gfx::Vec3& o, const gfx::Vec3& a, const gfx::Vec3& b) {
        return Cross2(a - o, b - o);
    };
    for (size_t i = 0; i < points.size(); ++i) {
        // Drops the last point while the turn at it is to the right or straight, so of (0,0),
        // (1,0), (2,0) the middle one goes and only true corners remain.
        while (k >= 2 && turn(h[k - 2], h[k - 1], points[i]) <= 0.0f)
            --k;
        h[k++] = points[i];
    }
    // The way back starts at the last but one point. The limit t keeps the finished lower chain
    // from being popped.
    for (size_t i = points.size() - 1, t = k + 1; i-- > 0;) {
        while (k >= t && turn(h[k - 2], h[k - 1], points[i]) <= 0.0f)
            --k;
        h[k++] = points[i];
    }
    // The upper chain ends on the starting point again, so the last entry is cut off.
    h.resize(k - 1);
    hull = std::move(h);
}

// Fits a trapezoid around the hull, its parallel sides square to the viewing direction on the
// ground and its slanted sides touching the hull as seen from an apex behind it. Several apex
// distances are tried, and the one whose far to near ratio comes closest to the target is kept. A
// hull with fewer than four points, or no usable apex, returns the 100 by 100 square with
// m_bFitted not set here.
ShadowTrapezoid FitTrapezoid(const std::vector<gfx::Vec3>& hull, const gfx::Mat4& lightView,
                             const ShadowFitInput& input)
{
    ShadowTrapezoid result;
    const gfx::Vec3 square[4] = {{0, 0, 0}, {100, 0, 0}, {100, 100, 0}, {0, 100, 0}};
    std::copy(square, square + 4, result.m_Corners);
    if (hull.size() < 4)
        return result;

    gfx::Vec3 d = TransformDir(input.m_GroundForward, lightView);
    d.z = 0.0f;
    // Seen along the light, the ground direction can shrink to almost nothing; world up is used
    // then, and a fixed y direction if that vanishes as well.
    if (d.x * d.x + d.y * d.y < 0.1f) {
        d = TransformDir(gfx::Vec3(0.0f, 0.0f, 1.0f), lightView);
        d.z = 0.0f;
    }
    d = Normalize2(d);
    if (d.x == 0.0f && d.y == 0.0f)
        d = gfx::Vec3(0.0f, 1.0f, 0.0f);
    gfx::Vec3 P = TransformPoint(input.m_GroundPos, lightView);
    P.z = 0.0f;

    float fNear = std::numeric_limits<float>::max(), fFar = -std::numeric_limits<float>::max();
    for (const gfx::Vec3& h : hull) {
        const float s = Dot2(h, d);
        fNear = std::min(fNear, s);
        fFar = std::max(fFar, s);
    }
    // Pulls the camera's ground point back until no hull point lies behind it. With the further
    // unit in start, each apex tried lies behind the hull and sees it all ahead.
    if (Dot2(P, d) > fNear)
        P = P - d * (Dot2(P, d) - fNear);
    const gfx::Vec3 start = P - d;

    // The ratio the far edge should have to the near one: the ground the
    // camera sees far away against near by.
    const float R = input.m_fRange;
    const float h = std::max(input.m_fCameraHeight, 0.01f);
    const float fHalf = input.m_fFovY * 0.5f;
    const float cf = std::cos(fHalf + input.m_fTilt);
    // The tilt counts from straight down, so h / cos is the slant distance to the ground along the
    // upper edge of the view, capped at the range. For h = 10, tilt 60 and half angle 20 degrees
    // it is 10 / cos 80 = 57.6; the lower edge gives 10 / cos 40 = 13.1, so the target is about
    // 4.4 when the range allows it.
    const float f = cf > 0.001f && h / cf <= R ? h / cf : R;
    const float cn = std::cos(input.m_fTilt - fHalf);
    const float n = cn > 0.001f ? std::min(R, h / cn) : R;
    const float t = f / n;
    result.m_fTarget = t;

    float fBest = 1e9f;
    gfx::Vec3 best[4];
    bool bFound = false;
    const int nSteps = std::max(1, input.m_nSteps);
    for (int i = 1; i <= nSteps; ++i) {
        // Steps the apex back in equal parts of the hull's depth; the last step lies one whole
        // depth behind start. An apex further away gives a trapezoid closer to a rectangle.
        const gfx::Vec3 apex = start - d * (float(i) / float(nSteps) * (fFar - fNear));
        if (Dot2(apex, d) > fNear)
            continue;
        // The sine of each point's angle from d, compared as sin x |sin|
        // (= cross x |cross| / length^2, no square root).
        float cMax = -2.0f, cMin = 2.0f;
        gfx::Vec3 tL, tR;
        for (const gfx::Vec3& q : hull) {
            const gfx::Vec3 v = q - apex;
            const float l2 = v.x * v.x + v.y * v.y;
            if (l2 < 0.01f)
                continue;
            const float c = Cross2(d, v);
            // Multiplying by |c| keeps the sign, so left and right stay apart. The value lies
            // between -1 and 1, which makes -2 and 2 usable as starting values that any point
            // replaces.
            const float k = c * std::fabs(c) / l2;
            if (k > cMax) {
                cMax = k;
                tL = v;
            }
            if (k < cMin) {
                cMin = k;
                tR = v;
            }
        }
        // cMax still holds its starting value, so each hull point was too close to the apex to
        // give a direction.
        if (cMax < -1.5f)
            continue;
        tL = Normalize2(tL);
        tR = Normalize2(tR);
        // A side almost at right angles to d would meet the near and far levels extremely far
        // away, and the division below would blow up.
        if (std::fabs(Dot2(tL, d)) < 0.01f || std::fabs(Dot2(tR, d)) < 0.01f)
            continue;
        const float a = Dot2(apex, d);
        // Follows a side from the apex until its part along d reaches the level asked for.
        const auto at = [&](const gfx::Vec3& tangent, float fLevel) {
            return apex + tangent * ((fLevel - a) / Dot2(tangent, d));
        };
        const gfx::Vec3 nl = at(tL, fNear), nr = at(tR, fNear), fr = at(tR, fFar), fl = at(tL, fFar);
        const float fNearLen = Length2(nl - nr);
        if (fNearLen < 0.00001f)
            continue;
        // By similar triangles this equals (fFar - a) / (fNear - a). With near 10 and far 110, an
        // apex at -10 gives 120 / 20 = 6 and one at -90 gives 200 / 100 = 2.
        const float r = Length2(fl - fr) / fNearLen;
        if (std::fabs(r - t) < std::fabs(fBest - t)) {
            fBest = r;
            best[0] = nl;
            best[1] = nr;
            best[2] = fr;
            best[3] = fl;
            bFound = true;
        }
    }
    if (!bFound)
        return result;
    // One winding for every fit (clockwise): a counter-clockwise one is
    // mirrored by exchanging its left and right corners, which keeps it a
    // simple quadrilateral.
    float fArea = 0.0f;
    // The shoelace sum: twice the signed area, positive for counter-clockwise corners.
    for (int k = 0; k < 4; ++k)
        fArea += Cross2(best[k], best[(k + 1) % 4]);
    if (fArea > 0.0f) {
        std::swap(best[0], best[1]);
        std::swap(best[2], best[3]);
    }
    std::copy(best, best + 4, result.m_Corners);
    result.m_fRatio = fBest;
    result.m_bFitted = true;
    return result;
}

// Moves corner 0 to the origin and turns the trapezoid so that the bisector of that corner's two
// edges points along (fNx, fNy). The corners are changed in place, and the returned matrix does
// the same to light-space points, so the two must be used together.
gfx::Mat4 NormalizeTrapezoid(gfx::Vec3 corners[4], float fNx, float fNy)
{
    const gfx::Vec3 origin = corners[0];
    // The sum of the two unit edges points along the bisector of the corner.
    const gfx::Vec3 b = Normalize2(corners[1] - origin) + Normalize2(corners[3] - origin);
    gfx::Vec3 target = Normalize2(gfx::Vec3(fNx, fNy, 0.0f));
    if (target.x == 0.0f && target.y == 0.0f)
        target = gfx::Vec3(1.0f, 0.0f, 0.0f);
    // The turn still missing: a bisector at 30 degrees and a target at 45 give 15. A bisector
    // without length counts as angle 0.
    const float fAngle = std::atan2(target.y, target.x) - (b.x == 0.0f && b.y == 0.0f ? 0.0f : std::atan2(b.y, b.x));
    const float c = std::cos(fAngle), s = std::sin(fAngle);
    gfx::Mat4 rotation = gfx::Mat4::Identity();
    rotation.m[0][0] = c;
    rotation.m[0][1] = s;
    rotation.m[1][0] = -s;
    rotation.m[1][1] = c;
    // The move has to come first, so that the turn is about corner 0.
    const gfx::Mat4 m = gfx::Multiply(gfx::Translation(-origin.x, -origin.y, 0.0f), rotation);
    for (int i = 0; i < 4; ++i) {
        const float z = corners[i].z;
        corners[i] = TransformPoint(corners[i], m);
        corners[i].z = z;
    }
    return m;
}

// Finds the projective matrix that takes the four corners to those of the square from -1 to 1. It
// writes down the map from the unit square to the corners, which has a closed form, inverts it,
// then rescales the result. Doubles are used because the differences and the determinant lose
// digits.
gfx::Mat4 TrapezoidToSquare(const gfx::Vec3 corners[4])
{
    // The corner that starts the mapping: the one whose edges give the
    // largest measure (sum of components over squared length).
    int k = 0;
    float fBest = -std::numeric_limits<float>::max();
    for (int i = 0; i < 4; ++i) {
        const gfx::Vec3 e1 = corners[(i + 1) % 4] - corners[i], e2 = corners[(i + 3) % 4] - corners[i];
        const float l1 = e1.x * e1.x + e1.y * e1.y, l2 = e2.x * e2.x + e2.y * e2.y;
        const float m = std::max(l1 > 0.0f ? (e1.x + e1.y) / l1 : -1e30f, l2 > 0.0f ? (e2.x + e2.y) / l2 : -1e30f);
        if (m > fBest) {
            fBest = m;
            k = i;
        }
    }
    gfx::Vec3 q[4];
    // Renumbers the corners from k but keeps their cyclic order, so the winding stays the same and
    // the chosen corner lands on (-1, -1).
    for (int i = 0; i < 4; ++i)
        q[i] = corners[(k + i) % 4];

    // The unit square onto the quadrilateral: [u v 1] x S = [X Y W].
    double S[3][3];
    // Both sums are zero for a parallelogram. No perspective is needed then, and g = h = 0 leaves
    // an affine map.
    const double sx = double(q[0].x) - q[1].x + q[2].x - q[3].x, sy = double(q[0].y) - q[1].y + q[2].y - q[3].y;
    double g = 0.0, h = 0.0;
    if (std::fabs(sx) > 1e-9 || std::fabs(sy) > 1e-9) {
        const double dx1 = double(q[1].x) - q[2].x, dx2 = double(q[3].x) - q[2].x;
        const double dy1 = double(q[1].y) - q[2].y, dy2 = double(q[3].y) - q[2].y;
        const double den = dx1 * dy2 - dx2 * dy1;
        if (std::fabs(den) > 1e-12) {
            g = (sx * dy2 - dx2 * sy) / den;
            h = (dx1 * sy - sx * dy1) / den;
        }
    }
    // The rows are set so that (0,0), (1,0), (1,1) and (0,1) reach q[0] to q[3]. For u = 1, v = 0,
    // X is q[1].x * (1 + g) and W is 1 + g, which divides to q[1].x.
    S[0][0] = q[1].x - q[0].x + g * q[1].x;
    S[1][0] = q[3].x - q[0].x + h * q[3].x;
    S[2][0] = q[0].x;
    S[0][1] = q[1].y - q[0].y + g * q[1].y;
    S[1][1] = q[3].y - q[0].y + h * q[3].y;
    S[2][1] = q[0].y;
    S[0][2] = g;
    S[1][2] = h;
    S[2][2] = 1.0;
    // Its inverse (the adjugate over the determinant).
    const double det = S[0][0] * (S[1][1] * S[2][2] - S[1][2] * S[2][1]) -
                       S[0][1] * (S[1][0] * S[2][2] - S[1][2] * S[2][0]) +
                       S[0][2] * (S[1][0] * S[2][1] - S[1][1] * S[2][0]);
    // Corners without area have no inverse; the identity keeps infinities out of the matrices.
    if (std::fabs(det) < 1e-12)
        return gfx::Mat4::Identity();
    double Q[3][3];
    Q[0][0] = (S[1][1] * S[2][2] - S[1][2] * S[2][1]) / det;
    Q[0][1] = (S[0][2] * S[2][1] - S[0][1] * S[2][2]) / det;
    Q[0][2] = (S[0][1] * S[1][2] - S[0][2] * S[1][1]) / det;
    Q[1][0] = (S[1][2] * S[2][0] - S[1][0] * S[2][2]) / det;
    Q[1][1] = (S[0][0] * S[2][2] - S[0][2] * S[2][0]) / det;
    Q[1][2] = (S[0][2] * S[1][0] - S[0][0] * S[1][2]) / det;
    Q[2][0] = (S[1][0] * S[2][1] - S[1][1] * S[2][0]) / det;
    Q[2][1] = (S[0][1] * S[2][0] - S[0][0] * S[2][1]) / det;
    Q[2][2] = (S[0][0] * S[1][1] - S[0][1] * S[1][0]) / det;
    // [0, 1] to [-1, 1]: X' = 2X - W, Y' = 2Y - W.
    for (int r = 0; r < 3; ++r) {
        // After the division by W, 0 becomes -1 and 1 becomes 1. Column 2 is W itself and stays as
        // it is.
        const double w = Q[r][2];
        Q[r][0] = 2.0 * Q[r][0] - w;
        Q[r][1] = 2.0 * Q[r][1] - w;
    }
    // w positive inside the quadrilateral.
    double cx = 0.0, cy = 0.0;
    for (const gfx::Vec3& c : q) {
        cx += c.x * 0.25;
        cy += c.y * 0.25;
    }
    // Turning the sign of the whole matrix leaves X / W and Y / W alone, so it can be used freely
    // to make w positive at the centre.
    const double sign = cx * Q[0][2] + cy * Q[1][2] + Q[2][2] < 0.0 ? -1.0 : 1.0;
    // The 3 x 3 map works on x, y and w. Its rows and columns go to 0, 1 and 3, and z passes
    // through until the division by w.
    const int index[3] = {0, 1, 3};
    gfx::Mat4 m;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m.m[index[r]][index[c]] = float(sign * Q[r][c]);
    m.m[2][2] = 1.0f;
    return m;
}

// Aims the light at a point 30% of the range ahead of the camera, at the camera's height, so that
// the map favours what lies in front; a range of 100 aims 30 ahead. The eye stands fNearCapOffset
// back against the sun's direction.
gfx::Mat4 ComputeLightView(const gfx::Vec3& cameraPos, const gfx::Vec3& viewDir, const gfx::Vec3& sunDir,
                           float fRange, float fNearCapOffset)
{
    gfx::Vec3 h(viewDir.x, viewDir.y, 0.0f);
    // A camera looking nearly straight up or down has no usable horizontal direction, so y stands
    // in for it.
    h = h.x * h.x + h.y * h.y < 0.01f ? gfx::Vec3(0.0f, 1.0f, 0.0f) : gfx::Normalize(h);
    gfx::Vec3 target = cameraPos + h * (fRange * 0.3f);
    target.z = cameraPos.z;
    const gfx::Vec3 eye = target - sunDir * fNearCapOffset;
    gfx::Vec3 up = target - eye;
    up.z = 0.0f;
    // With the sun almost overhead the light's direction has no horizontal part to serve as up;
    // the fixed y axis avoids a zero vector there.
    up = up.x * up.x + up.y * up.y < 0.01f ? gfx::Vec3(0.0f, 1.0f, 0.0f) : gfx::Normalize(up);
    return gfx::LookAtLH(eye, target, up);
}

// Reads the planes from the columns of a row-vector matrix: a point is inside where -w <= x <= w,
// -w <= y <= w and 0 <= z <= w. Each becomes a sum or difference of columns that is positive
// inside.
void LightFrustumPlanes(const gfx::Mat4& m, gfx::Plane out[6])
{
    const auto column = [&](int c) { return gfx::Plane{m.m[0][c], m.m[1][c], m.m[2][c], m.m[3][c]}; };
    const auto sum = [](const gfx::Plane& a, const gfx::Plane& b, float s) {
        return gfx::Plane{a.a + s * b.a, a.b + s * b.b, a.c + s * b.c, a.d + s * b.d};
    };
    const gfx::Plane x = column(0), y = column(1), z = column(2), w = column(3);
    out[0] = sum(w, x, 1.0f);
    out[1] = sum(w, x, -1.0f);
    out[2] = sum(w, y, 1.0f);
    out[3] = sum(w, y, -1.0f);
    // The near plane is z alone because depth runs from 0, not from -w.
    out[4] = z;
    out[5] = sum(w, z, -1.0f);
    // Unit normals: distances are metres, comparable with radii.
    for (int i = 0; i < 6; ++i) {
        const float l = std::sqrt(out[i].a * out[i].a + out[i].b * out[i].b + out[i].c * out[i].c);
        if (l > 0.0f)
            out[i] = gfx::Plane{out[i].a / l, out[i].b / l, out[i].c / l, out[i].d / l};
    }
}

// Caster cells -----------------------------------------------------------------------------

namespace {

// Bit p of the result: the box straddles plane p (of those in nMask);
// kFrustumOutside when it lies wholly outside one of them.
uint32_t ClassifyBox(const gfx::Vec3& lo, const gfx::Vec3& hi, const gfx::Plane* pPlanes, int nPlanes, uint32_t nMask)
{
    // Tests two corners per plane, picked by the signs of the normal, instead of eight. A result
    // of 0 means the box is inside all the planes asked for.
    uint32_t nStraddled = 0;
    for (int p = 0; p < nPlanes; ++p) {
        if (!(nMask & (1u << p)))
            continue;
        const gfx::Plane& pl = pPlanes[p];
        // The corner furthest inside and the one furthest out.
        const float fIn = pl.a * (pl.a >= 0 ? hi.x : lo.x) + pl.b * (pl.b >= 0 ? hi.y : lo.y) +
                          pl.c * (pl.c >= 0 ? hi.z : lo.z) + pl.d;
        if (fIn < 0.0f)
            return kFrustumOutside;
        const float fOut = pl.a * (pl.a >= 0 ? lo.x : hi.x) + pl.b * (pl.b >= 0 ? lo.y : hi.y) +
                           pl.c * (pl.c >= 0 ? lo.z : hi.z) + pl.d;
        if (fOut < 0.0f)
            nStraddled |= 1u << p;
    }
    return nStraddled;
}

void Grow(gfx::Vec3& lo, gfx::Vec3& hi, const gfx::Vec3& a, const gfx::Vec3& b)
{
    lo = gfx::Vec3(std::min(lo.x, a.x), std::min(lo.y, a.y), std::min(lo.z, a.z));
    hi = gfx::Vec3(std::max(hi.x, b.x), std::max(hi.y, b.y), std::max(hi.z, b.z));
}

} // namespace

// Sorts the spheres into square ground cells with a counting sort, then stores bounds for each
// occupied cell and each occupied block of 4 x 4 cells. Cull can then accept or reject many
// spheres with one test. m_Index leads back to the caller's order.
void ShadowCasterCells::Build(const std::vector<gfx::Vec4>& spheres)
{
    m_Cells.clear();
    m_Blocks.clear();
    m_Spheres.clear();
    m_Index.clear();
    if (spheres.empty())
        return;
    float x0 = spheres[0].x, y0 = spheres[0].y, x1 = x0, y1 = y0;
    for (const gfx::Vec4& s : spheres) {
        x0 = std::min(x0, s.x);
        y0 = std::min(y0, s.y);
        x1 = std::max(x1, s.x);
        y1 = std::max(y1, s.y);
    }
    // Cells of m_fCell metres, grouped in blocks of 4 x 4; a cell's key
    // orders the cells block by block.
    const int nx = std::min(1024, int((x1 - x0) / m_fCell) + 1), ny = std::min(1024, int((y1 - y0) / m_fCell) + 1);
    const int nbx = (nx + 3) / 4, nby = (ny + 3) / 4;
    const auto keyOf = [&](const gfx::Vec4& s) {
        // The grid has at most 1024 cells a side, so spheres beyond it are put in the last row or
        // column. Culling stays right, because the bounds are taken from the spheres and not from
        // the grid.
        const int cx = std::clamp(int((s.x - x0) / m_fCell), 0, nx - 1);
        const int cy = std::clamp(int((s.y - y0) / m_fCell), 0, ny - 1);
        // With three blocks a row, cell (5, 2) lies in block 1 and gets 1 * 16 + 2 * 4 + 1 = 25.
        return ((cy / 4) * nbx + cx / 4) * 16 + (cy % 4) * 4 + cx % 4;
    };
    std::vector<int32_t> counts(size_t(nbx) * size_t(nby) * 16 + 1, 0);
    for (const gfx::Vec4& s : spheres)
        ++counts[size_t(keyOf(s)) + 1];
    // Each cell was counted one slot too high, so after summing, counts[k] is the first index of
    // cell k and counts[k + 1] its end.
    for (size_t i = 1; i < counts.size(); ++i)
        counts[i] += counts[i - 1];
    m_Spheres.resize(spheres.size());
    m_Index.resize(spheres.size());
    // A running copy of the starts; counts itself must stay unchanged for the loop over the cells
    // below.
    std::vector<int32_t> fill(counts.begin(), counts.end() - 1);
    for (size_t i = 0; i < spheres.size(); ++i) {
        const int32_t n = fill[size_t(keyOf(spheres[i]))]++;
        m_Spheres[size_t(n)] = spheres[i];
        m_Index[size_t(n)] = int32_t(i);
    }
    const float inf = std::numeric_limits<float>::max();
    for (size_t k = 0; k + 1 < counts.size(); ++k) {
        if (counts[k + 1] == counts[k])
            continue;
        Cell cell;
        cell.m_nFirst = counts[k];
        cell.m_nCount = counts[k + 1] - counts[k];
        cell.m_Min = gfx::Vec3(inf, inf, inf);
        cell.m_Max = gfx::Vec3(-inf, -inf, -inf);
        for (int32_t i = cell.m_nFirst; i < cell.m_nFirst + cell.m_nCount; ++i) {
            const gfx::Vec4& s = m_Spheres[size_t(i)];
            // The radius is included, so the bounds may reach beyond the cell's square and those
            // of neighbouring cells may overlap.
            Grow(cell.m_Min, cell.m_Max, gfx::Vec3(s.x - s.w, s.y - s.w, s.z - s.w),
                 gfx::Vec3(s.x + s.w, s.y + s.w, s.z + s.w));
        }
        const int32_t nBlock = int32_t(k / 16);
        // Keys rise block by block, so the cells of one block follow each other and a first index
        // with a count describes them.
        if (m_Blocks.empty() || m_Blocks.back().m_nKey != nBlock) {
            Cell block;
            block.m_nKey = nBlock;
            block.m_nFirst = int32_t(m_Cells.size());
            block.m_Min = cell.m_Min;
            block.m_Max = cell.m_Max;
            m_Blocks.push_back(block);
        }
        Cell& block = m_Blocks.back();
        ++block.m_nCount;
        Grow(block.m_Min, block.m_Max, cell.m_Min, cell.m_Max);
        m_Cells.push_back(cell);
    }
}

// Goes from blocks to cells to spheres and hands down only the planes that the larger box
// straddles. The indices come out in cell order, not in the caller's order.
void ShadowCasterCells::Cull(const gfx::Plane* pPlanes, int nPlanes, std::vector<int32_t>& out) const
{
    out.clear();
    const uint32_t nAll = (1u << nPlanes) - 1;
    const auto takeCell = [&](const Cell& cell, uint32_t nMask) {
        const int32_t nEnd = cell.m_nFirst + cell.m_nCount;
        // No plane is straddled, so the whole cell is inside and its indices are copied without
        // testing a sphere.
        if (!nMask) {
            out.insert(out.end(), m_Index.begin() + cell.m_nFirst, m_Index.begin() + nEnd);
            return;
        }
        for (int32_t i = cell.m_nFirst; i < nEnd; ++i) {
            const gfx::Vec4& s = m_Spheres[size_t(i)];
            bool bIn = true;
            // A sphere stays while its centre is no more than its radius outside. This relies on
            // unit normals such as LightFrustumPlanes makes.
            for (int p = 0; p < nPlanes && bIn; ++p)
                if (nMask & (1u << p))
                    bIn = Dist(pPlanes[p], gfx::Vec3(s.x, s.y, s.z)) >= -s.w;
            if (bIn)
                out.push_back(m_Index[size_t(i)]);
        }
    };
    for (const Cell& block : m_Blocks) {
        const uint32_t nBlock = ClassifyBox(block.m_Min, block.m_Max, pPlanes, nPlanes, nAll);
        if (nBlock == kFrustumOutside)
            continue;
        for (int32_t c = block.m_nFirst; c < block.m_nFirst + block.m_nCount; ++c) {
            const Cell& cell = m_Cells[size_t(c)];
            // A block fully inside makes all its cells inside as well, so they are not classified.
            const uint32_t nCell = nBlock ? ClassifyBox(cell.m_Min, cell.m_Max, pPlanes, nPlanes, nBlock) : 0;
            if (nCell != kFrustumOutside)
                takeCell(cell, nCell);
        }
    }
}

// The shadow map --------------------------------------------------------------------------

uint32_t GetShadowModeChangeCount() { return s_nModeChanges.load(); }

Shadowmap::Shadowmap(RenderDevice* pDevice) : ZUB::StatsSender(300), m_pDevice(pDevice)
{
    m_Desc.m_Name = ZUB::InternedStr("shadowmap");
    Init();
}

Shadowmap::~Shadowmap()
{
    for (int n : {m_nTarget, m_nSecondTarget})
        if (n > 0)
            RenderDevice::ReleaseRenderTarget(n);
}

// Creates the render target for the configured size and depth mode, and returns at once while the
// size, the mode and the device's reset count are as they were. ShadowFrame can therefore call it
// before each shadow pass.
void Shadowmap::Init()
{
    const int nSize = g_ShadowmapSize.m_nValue;
    const uint8_t bDepth = g_ShadowmapDepth.m_nValue != 0;
    const uint32_t nReset = RenderDevice::GetResetCount();
    if (!m_bFirst && nSize == m_nSize && bDepth == m_bDepthMode && nReset == m_nResetCount)
        return;
    // Releases the old targets first and sets both numbers to -1, so a failed creation leaves no
    // stale number and BeginPass refuses to draw.
    for (int* p : {&m_nTarget, &m_nSecondTarget}) {
        if (*p > 0)
            RenderDevice::ReleaseRenderTarget(*p);
        *p = -1;
    }
    // Sets the description back to its defaults, since the format chosen by an earlier call may
    // have changed it.
    m_Desc.m_nWidth = m_Desc.m_nHeight = nSize;
    m_Desc.m_ColorFormat = gfx::Format::A8R8G8B8;
    m_Desc.m_DepthFormat = gfx::Format::D16;
    m_Desc.m_nDepthMode = 1;
    m_nMode = 0;
    ZUB_LOG_INFO(g_dcShadowmap, "[*] Shadowmap initialization...\n");
    ZUB_LOG_INFO(g_dcShadowmap, "\t%d x %d\n", nSize, nSize);
    if (bDepth) {
        gfx::System* pSystem = RenderDevice::GetGfxSystem();
        const auto supports = [&](gfx::Format f, gfx::FormatUse use) {
            return pSystem && pSystem->SupportsFormat(f, use);
        };
        const bool bFloat = supports(gfx::Format::R16F, gfx::FormatUse::RenderTargetTexture);
        const bool bForced = g_ForceFPSMap.m_nValue != 0 && bFloat;
        int nRow = -1; // 0 NV16, 1 NV24, 2 DF24, 3 DF16, 4 floating point
        // The first supported format wins. The floating-point colour map is the fallback, unless
        // the configuration forces it, which works only where the format is supported.
        if (!bForced) {
            if (supports(gfx::Format::D16, gfx::FormatUse::DepthTexture))
                nRow = 0;
            else if (supports(gfx::Format::D24S8, gfx::FormatUse::DepthTexture))
                nRow = 1;
            else if (g_ShadowAllowATI.m_nValue) {
                const bool b24 = supports(gfx::Format::DF24, gfx::FormatUse::DepthTexture);
                if (b24 || supports(gfx::Format::DF16, gfx::FormatUse::DepthTexture))
                    nRow = b24 ? 2 : 3;
            }
        }
        if (nRow < 0 && bFloat)
            nRow = 4;
        switch (nRow) {
        case 0:
            m_Desc.m_ColorFormat = gfx::Format::R5G6B5;
            ZUB_LOG_INFO(g_dcShadowmap, "\tNV 16-bit depth texture\n");
            break;
        case 1:
            m_Desc.m_DepthFormat = gfx::Format::D24S8;
            ZUB_LOG_INFO(g_dcShadowmap, "\tNV 24-bit depth texture\n");
            break;
        case 2:
        case 3:
            m_nMode = 2;
            m_Desc.m_ColorFormat = gfx::Format::R5G6B5;
            m_Desc.m_DepthFormat = nRow == 2 ? gfx::Format::DF24 : gfx::Format::DF16;
            ZUB_LOG_INFO(g_dcShadowmap, nRow == 2 ? "\tATI 24-bit depth texture\n" : "\tATI 16-bit depth texture\n");
            break;
        case 4:
            m_nMode = 1;
            m_Desc.m_ColorFormat = gfx::Format::R16F;
            m_Desc.m_nDepthMode = 2;
            ZUB_LOG_INFO(g_dcShadowmap, "\t16-bit floating point color buffer, 16-bit depth buffer\n");
            if (bForced)
                ZUB_LOG_INFO(g_dcShadowmap, "\tFORCED!\n");
            break;
        default: break;
        }
        if (nRow >= 0) {
            // Must come before m_bBlur is read from the same variable further down, so that the
            // map goes without blur as soon as one of these formats is chosen.
            g_ShadowmapBlur.m_nValue = 0;
            g_ShadowmapBlur.Touch();
        }
    }
    // Counts changes of the depth mode only; a new size or a device reset recreates the target
    // without raising the count.
    if (!m_bFirst && bDepth != m_bDepthMode)
        ++s_nModeChanges;
    m_bFirst = false;
    m_nSize = nSize;
    m_bBlur = uint8_t(g_ShadowmapBlur.m_nValue != 0);
    m_nResetCount = nReset;
    m_bDepthMode = bDepth;
    if (nSize > 0 && m_pDevice) {
        const int n = RenderDevice::CreateRenderTarget(m_Desc);
        m_nTarget = n > 0 ? n : -1;
    }
}

void Shadowmap::AppendBox(const gfx::Vec3 corners[8], bool bFlat, const gfx::Plane* pPlanes, int nPlanes,
                          uint32_t nMask)
{
    ConvexBody body = ConvexBody::FromBox(corners, bFlat);
    if (body.ClipByPlanes(pPlanes, nPlanes, nMask))
        body.AppendCorners(m_Points);
}

// Starts a frame's set of points: the corners of what the camera sees of each terrain patch.
// Returns false when there are none. It must run before AddObjectBox and Setup, which do nothing
// without m_bCamera.
bool Shadowmap::BeginFrame(const CameraRecord& camera, const Frustum& frustum,
                           const std::vector<VisiblePatch*>& patches, float fShadowRange)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Points.clear();
    m_Camera = camera;
    m_Frustum = frustum;
    m_bCamera = true;
    const float c = fShadowRange * 1.5f;

    // The camera's body, cut at distance c.
    const Frame& f = camera.m_Frame;
    const float tx = std::tan(camera.m_fFovX * 0.5f), ty = std::tan(camera.m_fFovY * 0.5f);
    gfx::Vec3 corners[8];
    for (int i = 0; i < 8; ++i) {
        // Corners 4 to 7 lie at distance c and the others at the near distance. The width grows
        // with distance: a half-angle tangent of 0.5 at 100 metres puts the sides 50 metres from
        // the axis.
        const float fDist = (i & 4) ? c : camera.m_fNear;
        corners[i] = f.m_Pos + f.m_Rows[2] * fDist + f.m_Rows[0] * (((i & 1) ? tx : -tx) * fDist) +
                     f.m_Rows[1] * (((i & 2) ? ty : -ty) * fDist);
    }
    m_CameraBody = ConvexBody::FromBox(corners, false);

    for (const VisiblePatch* p : patches) {
        // Compares squares to save a root; patches beyond one and a half times the shadow range
        // add no points.
        if (!p || !(p->m_nFlags & VisiblePatch::kDrawn) || p->m_fDistanceSq > c * c)
            continue;
        const float x0 = float(p->m_nColumn) * kPatchMetres, x1 = float(p->m_nColumn + p->m_nSize) * kPatchMetres;
        const float y0 = float(p->m_nRow) * kPatchMetres, y1 = float(p->m_nRow + p->m_nSize) * kPatchMetres;
        const float z0 = p->m_fLowest, z1 = p->m_fHighest;
        const bool bFlat = z1 - z0 < 0.01f;
        const float box[6] = {x0, y0, z0, x1, y1, z1};
        BoxCorners(box, gfx::Mat4::Identity(), corners, 0.0f);
        // Plane 1 is added to the planes the patch is already known to cross, so it always cuts.
        AppendBox(corners, bFlat, frustum.m_Planes, frustum.m_nPlanes, p->m_nClipMask | 2u);
        // Flat ground gets half a metre of height for the second cut only; without it the box
        // would have no side planes.
        if (bFlat)
            BoxCorners(box, gfx::Mat4::Identity(), corners, 0.5f);
        gfx::Plane planes[6];
        ConvexBody::BoxPlanes(corners, planes);
        // The corners of the patch inside the view are not enough: where the ground fills the
        // view, the outline comes from the camera's body. Cutting that body by the box supplies
        // those points.
        ConvexBody body = m_CameraBody;
        if (body.ClipByPlanes(planes, 6, 0x3F))
            body.AppendCorners(m_Points);
    }
    // Neighbouring patches share corners: each point once.
    std::sort(m_Points.begin(), m_Points.end(), [](const gfx::Vec3& a, const gfx::Vec3& b) {
        return a.x < b.x || (a.x == b.x && (a.y < b.y || (a.y == b.y && a.z < b.z)));
    });
    m_Points.erase(std::unique(m_Points.begin(), m_Points.end()), m_Points.end());
    return !m_Points.empty();
}

void Shadowmap::AddObject(IRenderObj* pObject)
{
    if (!pObject)
        return;
    gfx::Mat4 world;
    pObject->m_Transform.ToMatrix(world);
    AddObjectBox(pObject->m_Sphere, pObject->GetLocalBox(), world);
}

// Adds the points of one object, unless it is too large or looks too small. Small objects give
// their top face only, larger ones the same two-way cut as a terrain patch.
void Shadowmap::AddObjectBox(const float sphere[4], const float localBox[6], const gfx::Mat4& world)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    if (!m_bCamera || m_Points.empty() || !localBox)
        return;
    const float r = sphere[3];
    if (r > g_ShadowScanObjectMaxRadius.m_fValue)
        return;
    const gfx::Vec3 centre(sphere[0], sphere[1], sphere[2]);
    const gfx::Vec3 toCentre = centre - m_Camera.m_Frame.m_Pos;
    const float fDistSq = gfx::Dot(toCentre, toCentre);
    // The squared ratio of radius to distance, a measure of size on screen without a root: radius
    // 2 at 50 metres gives 0.0016, which a coefficient of 0.05 (0.0025 squared) skips. At distance
    // zero the largest float counts as very big.
    const float s = fDistSq > 0.0f ? r * r / fDistSq : std::numeric_limits<float>::max();
    const float fCoef = g_ShadowDistObjCoef.m_fValue;
    // A negative coefficient turns this limit off; squaring it without the test would lose the
    // sign.
    if (fCoef >= 0.0f && s < fCoef * fCoef)
        return;
    const size_t nBefore = m_Points.size();
    gfx::Vec3 corners[8];
    BoxCorners(localBox, world, corners, 0.0f);
    const float fPrecise = g_ShadowScanObjectPreciseScreenSize.m_fValue;
    if (r <= g_ShadowScanObjectPreciseRadius.m_fValue && s <= fPrecise * fPrecise) {
        // The top face, cut by the camera's near, left and right planes.
        ConvexBody face;
        face.m_Faces.push_back({corners[4], corners[5], corners[7], corners[6]});
        if (face.ClipByPlanes(m_Frustum.m_Planes, m_Frustum.m_nPlanes, 1u | 4u | 8u))
            face.AppendCorners(m_Points);
    } else {
        const bool bFlat = localBox[5] - localBox[2] < 0.01f;
        AppendBox(corners, bFlat, m_Frustum.m_Planes, m_Frustum.m_nPlanes, kFrustumAllPlanes);
        if (bFlat)
            BoxCorners(localBox, world, corners, 0.5f);
        gfx::Plane planes[6];
        ConvexBody::BoxPlanes(corners, planes);
        ConvexBody body = m_CameraBody;
        if (body.ClipByPlanes(planes, 6, 0x3F))
            body.AppendCorners(m_Points);
    }
    // Counts objects that really added points; GetStats turns the number into an average.
    if (m_Points.size() > nBefore)
        ++m_nObjectsAdded;
}

// Computes the fit from the points without touching any member, so Setup can decide what to keep.
// The light view is filled in even when it returns false for fewer than four points.
bool FitLightProjection(const std::vector<gfx::Vec3>& points, const CameraRecord& camera, const gfx::Vec3& sunDir,
                        float fGroundHeight, ShadowFit& out)
{
    const Frame& f = camera.m_Frame;
    const float fRange = g_ShadowRange.m_fValue;
    const float fOffset = float(g_ShadowFrustumNearCapOffset.m_nValue);
    out.m_LightView = ComputeLightView(f.m_Pos, f.m_Rows[2], sunDir, fRange, fOffset);
    if (points.size() <= 3)
        return false;
    std::vector<gfx::Vec3> light(points.size());
    float zMin = std::numeric_limits<float>::max(), zMax = -zMin;
    for (size_t i = 0; i < points.size(); ++i) {
        light[i] = TransformPoint(points[i], out.m_LightView);
        // The depth range has to be measured here, because the points are moved into ConvexHull2D,
        // which sets z to zero.
        zMin = std::min(zMin, light[i].z);
        zMax = std::max(zMax, light[i].z);
    }
    ConvexHull2D(std::move(light), out.m_Hull);

    ShadowFitInput in;
    const gfx::Vec3 right = f.m_Rows[0];
    // A quarter turn of the camera's right axis. Unlike the view direction, it keeps its length
    // when the camera looks straight down.
    in.m_GroundForward = gfx::Normalize(gfx::Vec3(right.y, -right.x, 0.0f));
    in.m_GroundPos = gfx::Vec3(f.m_Pos.x, f.m_Pos.y, fGroundHeight);
    in.m_fCameraHeight = f.m_Pos.z - fGroundHeight;
    in.m_fFovY = camera.m_fFovY;
    const gfx::Vec3 dir = gfx::Normalize(f.m_Rows[2]);
    const float fHorizontal = std::clamp(std::sqrt(dir.x * dir.x + dir.y * dir.y), 0.0f, 1.0f);
    // This is the arcsine of the horizontal part: 0 when looking straight down and half pi when
    // level, the measure FitTrapezoid expects.
    in.m_fTilt = std::clamp(1.5707964f - std::acos(fHorizontal), 0.0f, 1.5707964f);
    in.m_fRange = fRange;
    in.m_nSteps = g_ShadowMovebackSteps.m_nValue;
    out.m_Trapezoid = FitTrapezoid(out.m_Hull, out.m_LightView, in);

    // The near cap: light-space depth of the nearest point less the offset,
    // as a world plane (kept for effects that cut with it).
    const float zCap = std::max(0.0f, zMin - fOffset);
    const gfx::Mat4& lv = out.m_LightView;
    out.m_NearCap = gfx::Plane{lv.m[0][2], lv.m[1][2], lv.m[2][2], lv.m[3][2] - zCap};

    gfx::Vec3 corners[4];
    // A copy, because NormalizeTrapezoid moves the corners while the stored trapezoid must stay in
    // light space.
    std::copy(out.m_Trapezoid.m_Corners, out.m_Trapezoid.m_Corners + 4, corners);
    const gfx::Mat4 normal = NormalizeTrapezoid(corners, g_ShadowNormalX.m_fValue, g_ShadowNormalY.m_fValue);
    const gfx::Mat4 square = TrapezoidToSquare(corners);
    // Depth from the near cap to the farthest point, scaled by the smallest
    // w over the trapezoid so that depth / w stays in [0, 1].
    float wMin = std::numeric_limits<float>::max();
    // w changes linearly over the trapezoid, so its least value is found at a corner.
    for (const gfx::Vec3& c : corners)
        wMin = std::min(wMin, c.x * square.m[0][3] + c.y * square.m[1][3] + square.m[3][3]);
    wMin = std::max(wMin, 1e-6f);
    // With the cap at 10, the farthest point at 109 and wMin 0.5, s is 0.5 / 100 = 0.005. That
    // point gets 99 * 0.005 = 0.495, and dividing by a w of at least 0.5 gives at most 0.99.
    const float s = wMin / std::max(zMax + 1.0f - zCap, 0.001f);
    gfx::Mat4 depth = gfx::Mat4::Identity();
    depth.m[2][2] = s;
    depth.m[3][2] = -zCap * s;
    // Row vectors apply the left matrix first: depth, then the move and turn, then the projective
    // map, which expects normalised corners.
    out.m_ShadowMatrix = gfx::Multiply(gfx::Multiply(depth, normal), square);
    return true;
}

void Shadowmap::Setup(RenderState& rs, float fGroundHeight)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    if (!m_bCamera)
        return;
    ShadowFit fit;
    const bool bFitted = FitLightProjection(m_Points, m_Camera, rs.GetSunDir(), fGroundHeight, fit);
    m_LightView = fit.m_LightView;
    rs.SetMatrix(kMatLightView, m_LightView);
    // When the fit fails, the hull and the matrix of an earlier frame stay in use; m_bHasMatrix is
    // not cleared again.
    if (bFitted) {
        m_Hull = std::move(fit.m_Hull);
        m_Trapezoid = fit.m_Trapezoid;
        m_NearCap = fit.m_NearCap;
        m_ShadowMatrix = fit.m_ShadowMatrix;
        m_nVisiblePoints = int(m_Hull.size());
        m_bHasMatrix = true;
    }
    if (m_bHasMatrix)
        rs.SetMatrix(kMatLightProjection, m_ShadowMatrix);
    m_nCullMode = rs.GetLightProjectionKind();
    // The frame's points are used up; AddObjectBox ignores objects until the next BeginFrame.
    m_bCamera = false;
}

void Shadowmap::SetShadowMatrices(RenderState& rs) const
{
    rs.SetMatrix(kMatLightView, m_LightView);
    if (m_bHasMatrix)
        rs.SetMatrix(kMatLightProjection, m_ShadowMatrix);
}

void Shadowmap::BindTexture(RenderState& rs) const
{
    if (m_nTarget <= 0)
        return;
    // The floating-point mode keeps depth in the colour texture; the others read the depth texture
    // itself.
    gfx::Texture* p =
        m_nMode == 1 ? RenderDevice::GetRenderTargetTexture(m_nTarget) : RenderDevice::GetDepthTexture(m_nTarget);
    rs.SetShadowMap(p, m_nSize);
    rs.SetScalar(kScShadowmapInvRes, m_nSize > 0 ? 1.0f / float(m_nSize) : 0.0f);
    rs.SetScalar(kScShadowmapBlur, m_bBlur ? 1.0f : 0.0f);
}

// Makes the shadow map the render target and swaps the sun's matrices into the current render
// state. EndPass must follow only when this returned true, which ShadowFrame tracks in m_bDrawing.
bool Shadowmap::BeginPass()
{
    m_pPassState = nullptr;
    if (!g_Shadowmap.m_nValue || m_nTarget <= 0)
        return false;
    m_nSavedTarget = RenderDevice::GetCurrentRenderTarget();
    RenderDevice::SetRenderTarget(m_nTarget);
    gfx::Viewport vp;
    vp.m_nWidth = uint32_t(m_nSize);
    vp.m_nHeight = uint32_t(m_nSize);
    RenderDevice::SetViewport(vp);
    if (m_nMode == 0) {
        RenderDevice::Clear(2);
    } else {
        // White makes texels of the floating-point map that no caster covers read as the largest
        // value, so nothing counts as shadowed there.
        RenderDevice::SetClearColor(0xFFFFFFFFu);
        RenderDevice::Clear(1 | 2);
    }
    // Only the floating-point map is read from its colour; the others are
    // read from their depth, and the casters' colour would be written for
    // nothing (a forest fills the map many times over).
    if (m_nMode != 1)
        RenderDevice::SetRenderState(gfx::RS::ColorWriteEnable, 0);
    // Casters and terrain draw their WorldViewProjection from the sun.
    if (RenderState* rs = GetCurrentRenderState()) {
        // Remembers the state object itself, so EndPass restores the matrices to the one they were
        // taken from even if another has become current.
        m_pPassState = rs;
        m_SavedView = rs->GetMatrix(kMatView);
        m_SavedProjection = rs->GetMatrix(kMatProjection);
        rs->SetMatrix(kMatView, rs->GetMatrix(kMatLightView));
        rs->SetMatrix(kMatProjection, rs->GetMatrix(kMatLightProjection));
    }
    return true;
}

void Shadowmap::EndPass(RenderState* pBindTo)
{
    if (m_pPassState) {
        m_pPassState->SetMatrix(kMatView, m_SavedView);
        m_pPassState->SetMatrix(kMatProjection, m_SavedProjection);
        m_pPassState = nullptr;
    }
    RenderDevice::SetRenderState(gfx::RS::DepthBias, 0);
    RenderDevice::SetRenderState(gfx::RS::SlopeScaleDepthBias, 0);
    RenderDevice::SetRenderState(gfx::RS::CullMode, gfx::kCullCCW);
    RenderDevice::SetRenderState(gfx::RS::ColorWriteEnable, 0xF);
    // The map must be resolved while drawing into it is finished but before BindTexture offers it
    // for reading.
    RenderDevice::ResolveRenderTarget(m_nTarget);
    RenderDevice::MarkRenderTargetContent(m_nTarget);
    const int nMain = RenderDevice::GetMainRenderTarget();
    RenderDevice::SetRenderTarget(nMain > 0 ? nMain : 0);
    if (pBindTo)
        BindTexture(*pBindTo);
}

int Shadowmap::GetStats(float, void*, int nFrameCount, char* szBuffer, int nBufferSize)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    if (!g_Shadowmap.m_nValue || !m_Camera.m_Frame.IsValid() || !szBuffer || nBufferSize <= 0)
        return 0;
    // The average since the last call, as the counter starts again at zero: 30 objects over 300
    // frames print as 0.10.
    const float fObjects = nFrameCount > 0 ? float(m_nObjectsAdded) / float(nFrameCount) : 0.0f;
    m_nObjectsAdded = 0;
    const char* szCull = m_nCullMode == 3 ? "CCW" : m_nCullMode == 2 ? "CW" : "NONE";
    const int n = std::snprintf(szBuffer, size_t(nBufferSize), "SwMap: %0.2f int, cull: %s, VisPts: %d\n", fObjects,
                                szCull, m_nVisiblePoints);
    // snprintf returns the length it wanted to write, so a cut text has to be limited to what the
    // buffer holds.
    return n < 0 ? 0 : std::min(n, nBufferSize - 1);
}

// The engine's shadows ---------------------------------------------------------------------

namespace {

// The depth bias of a set's one-sided faces and its cull mode: what the
// shadow queue starts with (objects of an entity set their own set's values
// as they draw).
void SetBias(const ShadowBiasValues& v)
{
    // Render states take 32-bit integers, so the bits of the float are passed on unchanged: 0.75
    // goes as 0x3F400000. Converting the number would turn it into 0.
    uint32_t nSlope = 0, nDepth = 0;
    std::memcpy(&nSlope, &v.m_fSlope, 4);
    std::memcpy(&nDepth, &v.m_fDepth, 4);
    RenderDevice::SetRenderState(gfx::RS::SlopeScaleDepthBias, nSlope);
    RenderDevice::SetRenderState(gfx::RS::DepthBias, nDepth);
    RenderDevice::SetRenderState(gfx::RS::CullMode, uint32_t(v.m_nCullMode));
}

// An object's points, taken when it is collected and added once the view's
// visible points exist.
struct PendingObject {
    // Values are copied instead of keeping the object, so AfterFrame does not depend on the object
    // still being there or unchanged.
    float m_Sphere[4];
    float m_Box[6];
    gfx::Mat4 m_World;
};

// Connects the map to the engine. BeforeFrame empties the waiting list, Register fills it,
// AfterFrame computes the matrices, and OnRender brackets the pass in which OnFramePass draws.
class ShadowFrame final : public IFrameHooks, public IRenderHook, public IFramePass {
public:
    ShadowFrame(IEngineServices* pEngine, float (*pfnGround)(float, float))
        : m_pEngine(pEngine), m_pfnGround(pfnGround), m_Map(RenderDevice::GetInstance())
    {
        m_pBias.reset(CreateShadowBias());
        SetShadowBias(m_pBias.get());
        AddRenderHook(this);
        AddFramePass(kFrameSlotShadowMap, this);
        if (m_pEngine)
            m_pEngine->GetViewCollection().m_pfnRegisterShadowReceiver = &ShadowFrame::Register;
    }
    ~ShadowFrame() override
    {
        if (m_pEngine)
            m_pEngine->GetViewCollection().m_pfnRegisterShadowReceiver = nullptr;
        RemoveFramePass(kFrameSlotShadowMap, this);
        // Clears the shared pointer while m_pBias still exists; the members are destroyed only
        // after this body.
        SetShadowBias(nullptr);
    }

    static void Register(IRenderObj* pObject);

    void BeforeFrame() override
    {
        {
            std::lock_guard<std::mutex> lock(m_PendingLock);
            m_Pending.clear();
        }
        // The tweak step: the values again, as the scripts have them now.
        if (g_EnableShadowTweak.m_nValue) {
            // LoadClassSets reads the script table, so the Lua lock must be held.
            Platform::CSLock lock(ZOK::g_LuaLock);
            m_pBias->LoadClassSets();
        }
    }
    void AfterFrame() override
    {
        RenderView* pView = m_pEngine ? m_pEngine->GetViewCollection().m_pView : nullptr;
        std::vector<PendingObject> pending;
        {
            std::lock_guard<std::mutex> lock(m_PendingLock);
            // Takes the list in one swap, so registering objects do not wait for the fit.
            pending.swap(m_Pending);
        }
        if (!pView || !m_pEngine->GetViewCollection().m_bShadows)
            return;
        RenderView& view = *pView;
        if (!view.m_Camera.IsPlaced())
            return;
        if (m_Map.BeginFrame(view.m_Camera, view.m_Frustum, view.m_Patches, g_ShadowRange.m_fValue))
            for (const PendingObject& p : pending)
                m_Map.AddObjectBox(p.m_Sphere, p.m_Box, p.m_World);
        const gfx::Vec3& pos = view.m_Camera.m_Frame.m_Pos;
        m_Map.Setup(view.m_State, m_pfnGround ? m_pfnGround(pos.x, pos.y) : 0.0f);
        // Comes after Setup, because the cull modes depend on the light projection Setup has just
        // put into this state.
        m_pBias->ApplyCullMode(view.m_State);
        // The casters are collected in the light's frustum.
        RenderFrame* pFrame = m_pEngine->GetBuildFrame();
        if (pFrame && pFrame->m_pShadow && pFrame->m_pShadow != pView) {
            RenderView& shadow = *pFrame->m_pShadow;
            m_Map.SetShadowMatrices(shadow.m_State);
            // Without a fit in the stored trapezoid the shadow view keeps the frustum it has,
            // instead of one made from the default square.
            if (m_Map.GetTrapezoid().m_bFitted) {
                // World to light view, then to the map's clip space, so the planes come out in
                // world space.
                const gfx::Mat4 m = gfx::Multiply(m_Map.GetLightView(), m_Map.GetShadowMatrix());
                LightFrustumPlanes(m, shadow.m_Frustum.m_Planes);
                shadow.m_Frustum.m_nPlanes = 6;
                shadow.m_Frustum.m_bValid = true;
            }
        }
    }
    void OnRender(int nPhase) override
    {
        if (nPhase == kHookShadowBefore) {
            // Settings changed since the last pass take effect here, before the target is bound.
            m_Map.Init();
            m_bDrawing = m_Map.BeginPass();
        } else if (nPhase == kHookShadowAfter && m_bDrawing) {
            m_bDrawing = false;
            RenderFrame* pFrame = m_pEngine ? m_pEngine->GetRenderFrame() : nullptr;
            m_Map.EndPass(pFrame && pFrame->m_pMain ? &pFrame->m_pMain->m_State : nullptr);
        }
    }
    void OnFramePass(int, RenderView& view) override
    {
        if (!m_bDrawing || !view.m_pShadowQueue)
            return;
        // Set 0 is the starting state for the queue and must be set before anything is drawn.
        SetBias(m_pBias->GetValues(0, false));
        IRenderQueue& q = *view.m_pShadowQueue;
        q.Prepare();
        q.DrawOpaque();
        if (g_ShadowFromTransparent.m_nValue)
            q.DrawAlphaBlended();
        // The terrain sets its own set's bias for its depth.
    }

    IEngineServices* m_pEngine;
    float (*m_pfnGround)(float, float);
    Shadowmap m_Map;
    std::unique_ptr<IShadowBias> m_pBias;
    bool m_bDrawing = false;
    std::mutex m_PendingLock;
    std::vector<PendingObject> m_Pending;
};

std::unique_ptr<ShadowFrame> s_pShadows;

// Static because the view collection holds a plain function pointer; the object is found through
// s_pShadows. Calls without running shadows or without a local box do nothing.
void ShadowFrame::Register(IRenderObj* pObject)
{
    ShadowFrame* p = s_pShadows.get();
    const float* pBox = pObject ? pObject->GetLocalBox() : nullptr;
    if (!p || !pBox)
        return;
    PendingObject o;
    std::copy(pObject->m_Sphere, pObject->m_Sphere + 4, o.m_Sphere);
    std::copy(pBox, pBox + 6, o.m_Box);
    pObject->m_Transform.ToMatrix(o.m_World);
    // Locks only for the append; the copying above works on a local record.
    std::lock_guard<std::mutex> lock(p->m_PendingLock);
    p->m_Pending.push_back(o);
}

} // namespace

bool IsShadowPassDrawing() { return s_pShadows && s_pShadows->m_bDrawing; }

void StartShadowDrawing(IEngineServices* pEngine, float (*pfnGroundHeight)(float, float))
{
    if (s_pShadows)
        return;
    // Assigned only when the constructor has finished, so objects registered until then are
    // ignored.
    s_pShadows = std::make_unique<ShadowFrame>(pEngine, pfnGroundHeight);
    // Both loading steps read script data, so the Lua lock is held until the function returns.
    Platform::CSLock lock(ZOK::g_LuaLock);
    s_pShadows->m_pBias->Load();
    s_pShadows->m_pBias->LoadClassSets();
}

void StopShadowDrawing() { s_pShadows.reset(); }

// The map lives inside the ShadowFrame, so the pointer is good only until StopShadowDrawing.
Shadowmap* GetShadowmap() { return s_pShadows ? &s_pShadows->m_Map : nullptr; }

} // namespace ZAD
