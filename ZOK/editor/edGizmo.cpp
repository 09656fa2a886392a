/*
 * Shared base for the move, scale and rotate gizmos: picking, ray tests, handle geometry, drawing
 * and selection handling. A cursor position becomes a ray through the installed view's camera, and
 * that ray is tested against vertex lists which the Build functions make and DrawVertices sends to
 * the same view. Vertices are relative to the gizmo's position, in renderer units of 100 world
 * units each. Script settings for the class filter are kept in file statics, so they reach both
 * existing gizmos and ones made later. A brush filters the selection first, since axes, snapping
 * and the object drag work on the list which that step stores.
 */
#include "ZOK/editor/edGizmo.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "Platform/ptVirtualKeys.h"
#include "ZOK/app/appConsole.h"
#include "ZOK/editor/edSnap.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/lua/luaPoint.h"
#include "ZOK/lua/luaVars.h"
#include "ZOK/lua/luaWatchdog.h"
#include "ZOK/objects/geEntity.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geTerrain.h"
#include "ZUB/core/crTerminal.h"

namespace ZOK {

// Solves the quadratic for a ray from o along d against the sphere at c. Returns 1 when o is
// inside or on the sphere, 0 when the sphere lies ahead, 2 when the ray just touches it and -1 on
// a miss.
int RaySphereTest(const gfx::Vec3& o, const gfx::Vec3& d, const gfx::Vec3& c, float r)
{
    const gfx::Vec3 e = o - c;
    const float k = gfx::Dot(e, e) - r * r;
    // k is the squared distance from the centre less the squared radius, so a value near or below
    // zero means that the ray starts inside and no root is needed.
    if (k < 0.001f)
        return 1;
    const float B = 2.0f * gfx::Dot(d, e), A = gfx::Dot(d, d);
    const float D = B * B - 4.0f * A * k;
    if (D > 0.001f) {
        // The sign of B tells ahead from behind. With o at the origin, d = (0,0,1) and r = 1, a
        // centre at z = 5 gives k = 24, B = -10, D = 100 - 96 = 4 and the result 0; a centre at z
        // = -5 gives the same D but B = 10, so -1.
        if (A > 0.0f ? (B < 0.001f || (B > 0.0f && D >= B * B + 0.001f)) : D <= B * B + 0.001f)
            return 0;
        return -1;
    }
    // A discriminant within 0.001 of zero is a tangent, which counts only when the touching point
    // is not behind the start.
    return D > -0.001f && D < 0.001f && -B >= -0.001f ? 2 : -1;
}

} // namespace ZOK

namespace EDIT {

using gfx::Vec3;
using ZOK::GameObject;

namespace {

constexpr float kTwoPi = 6.2831855f;

// Not owned here. While it is null nothing is drawn, and picking reports failure or falls back to
// fixed values.
GizmoView* s_pView = nullptr;
// The class list last given to the gizmos; empty until the scripts set one.
std::string s_ClassFilterText;
// The last switch of "SetInvertSelectionFilter", for gizmos made later.
bool s_bInvertFilter = false;

Vec3 Centroid(const Vec3& a, const Vec3& b, const Vec3& c) { return (a + b + c) * 0.33333334f; }

} // namespace

void SetGizmoView(GizmoView* pView) { s_pView = pView; }
GizmoView* GetGizmoView() { return s_pView; }

// Accepts a float or an integer variable. FindLuaVar's result goes through dynamic_cast, so a
// missing variable or one of another type ends at the default.
float GizmoFloat(const char* szName, float fDefault)
{
    if (auto* p = dynamic_cast<ZOK::LuaFloat*>(ZOK::FindLuaVar(szName)))
        return p->m_fValue;
    if (auto* p = dynamic_cast<ZOK::LuaInt*>(ZOK::FindLuaVar(szName)))
        return static_cast<float>(p->m_nValue);
    return fDefault;
}

// Unlike GizmoFloat this does not convert: a float variable of that name yields the default.
int32_t GizmoInt(const char* szName, int32_t nDefault)
{
    if (auto* p = dynamic_cast<ZOK::LuaInt*>(ZOK::FindLuaVar(szName)))
        return p->m_nValue;
    return nDefault;
}

// Only the upper end is limited. Zero and negative counts pass through, so the builders have to
// cope with them.
int32_t GizmoSegments(const char* szName, int32_t nDefault) { return std::min(GizmoInt(szName, nDefault), kMaxGizmoSegments); }

// Colours with the top bit set are negative as script integers; the cast keeps the bits, so -65536
// becomes 0xFFFF0000.
uint32_t GizmoColor(const char* szName, int32_t nDefault) { return static_cast<uint32_t>(GizmoInt(szName, nDefault)); }

// nAxis indexes the tables unchecked and must be 0, 1 or 2 for x, y and z.
uint32_t AxisColor(int nAxis, bool bSelected)
{
    static constexpr const char* kNames[3] = {"const.XAxisColor", "const.YAxisColor", "const.ZAxisColor"};
    static constexpr const char* kSelectedNames[3] = {"const.XAxisColorSelected", "const.YAxisColorSelected",
                                                      "const.ZAxisColorSelected"};
    static constexpr int32_t kDefaults[3] = {-4194304, -16728064, -16777025};
    static constexpr int32_t kSelectedDefaults[3] = {-65536, -16711936, -16776961};
    return bSelected ? GizmoColor(kSelectedNames[nAxis], kSelectedDefaults[nAxis])
                     : GizmoColor(kNames[nAxis], kDefaults[nAxis]);
}

ZUB::Point ToWorld(const Vec3& v)
{
    // The cast cuts off the fraction, so 0.1 is added first: a positive product that rounding left
    // at 122.99999 still becomes 123 rather than 122.
    return ZUB::Point(static_cast<int32_t>(v.x * 100.0f + 0.1f), static_cast<int32_t>(v.y * 100.0f + 0.1f),
                      static_cast<int32_t>(v.z * 100.0f + 0.1f));
}

// A point without a height lands at renderer height 0, so callers that need the ground must fill
// in z beforehand.
Vec3 ToRenderer(const ZUB::Point& p)
{
    return Vec3(static_cast<float>(p.x) * 0.01f, static_cast<float>(p.y) * 0.01f,
                p.HasZ() ? static_cast<float>(p.z) * 0.01f : 0.0f);
}

// Without a terrain or its height grid the point's own z comes back unchanged, which may be the
// "no height" value.
int32_t TerrainHeightAt(ZOK::Terrain* pTerrain, const ZUB::Point& p)
{
    if (!pTerrain || !pTerrain->GetBaseHeights())
        return p.z;
    return ZOK::SampleHeightGrid(p, ZOK::Terrain::kHeightSpacing, pTerrain->GetBaseHeights(), pTerrain->GetWidth(),
                                 pTerrain->GetHeight());
}

bool IsShiftDown() { return ZUB::Terminal::IsKeyDown(Platform::kVkShift); }
bool IsControlDown() { return ZUB::Terminal::IsKeyDown(Platform::kVkControl); }

// ----- Camera and picking
// -------------------------------------------------------------

bool GetPickingRay(Vec3& direction, Vec3& eye, gfx::Plane* pPlane, const Vec3* pAxis)
{
    GizmoCamera cam;
    if (!s_pView || !s_pView->GetCamera(cam))
        return false;
    int nX = 0, nY = 0;
    if (Editor::s_pEditor)
        Editor::s_pEditor->GetMousePos(nX, nY);
    // Half sizes are kept at 1 or more, so a view of zero size cannot cause a division by zero.
    const int hw = cam.m_nWidth / 2 > 0 ? cam.m_nWidth / 2 : 1, hh = cam.m_nHeight / 2 > 0 ? cam.m_nHeight / 2 : 1;
    // The offsets run from about -1 to 1 across the view: at width 800 and mouse x 600, sx = (600
    // - 400) / 400 = 0.5. Mouse y grows downwards, which is why the Up term below is subtracted.
    const float sx = static_cast<float>(nX - hw) / static_cast<float>(hw);
    const float sy = static_cast<float>(nY - hh) / static_cast<float>(hh);
    const float n = cam.m_fNear;
    direction = gfx::Normalize(cam.m_Forward * n + cam.m_Right * (n * std::tan(cam.m_fFovX * 0.5f) * sx) -
                               cam.m_Up * (n * std::tan(cam.m_fFovY * 0.5f) * sy));
    eye = cam.m_Eye;
    // This plane holds the ray and the direction square to both ray and axis. A line along the
    // axis therefore crosses it at the line's closest point to the ray, which turns a mouse
    // position into a place on that axis. An axis parallel to the ray gives no usable plane.
    if (pPlane && pAxis)
        *pPlane = gfx::PlaneFromPoints(eye, eye + direction, eye + gfx::Cross(direction, *pAxis));
    return true;
}

// Gives the cursor as offsets from the view's centre, with y positive downwards. Both stay 0
// without a camera or an editor, and a zero view size also yields 0 instead of dividing by it.
void GetCursorNormalized(float& fX, float& fY)
{
    fX = fY = 0.0f;
    GizmoCamera cam;
    if (!s_pView || !s_pView->GetCamera(cam) || !Editor::s_pEditor)
        return;
    int nX = 0, nY = 0;
    Editor::s_pEditor->GetMousePos(nX, nY);
    const float hw = static_cast<float>(cam.m_nWidth) / 2.0f, hh = static_cast<float>(cam.m_nHeight) / 2.0f;
    fX = hw != 0.0f ? (static_cast<float>(nX) - hw) / hw : 0.0f;
    fY = hh != 0.0f ? (static_cast<float>(nY) - hh) / hh : 0.0f;
}

// The vectors reach from the centre of the near plane to its right and upper edges. Without a
// camera they fall back to unit x and z.
void GetViewHalfExtents(Vec3& right, Vec3& up)
{
    GizmoCamera cam;
    if (!s_pView || !s_pView->GetCamera(cam)) {
        right = Vec3(1, 0, 0);
        up = Vec3(0, 0, 1);
        return;
    }
    right = cam.m_Right * (cam.m_fNear * std::tan(cam.m_fFovX * 0.5f));
    up = cam.m_Up * (cam.m_fNear * std::tan(cam.m_fFovY * 0.5f));
}

void GetWorldAxes(Vec3& x, Vec3& y, Vec3& z)
{
    x = Vec3(1, 0, 0);
    // The y handle points along negative y, whereas GetObjectAxes turns positive y, so the two
    // sets differ even for an object that is not rotated.
    y = Vec3(0, -1, 0);
    z = Vec3(0, 0, 1);
}

void GetObjectAxes(GameObject* pObject, Vec3& x, Vec3& y, Vec3& z)
{
    const ZUB::Point a = pObject->GetAxis();
    const Vec3 axis = gfx::Normalize(Vec3(a.x * 0.01f, a.y * 0.01f, a.z * 0.01f));
    // Dividing by 60 turns the stored angle into degrees and 0.0174533 turns those into radians:
    // 5400 becomes 90 and then about 1.5708.
    const float fAngle = static_cast<float>(pObject->GetAngle() / 60) * 0.0174533f;
    const gfx::Mat4 m = gfx::RotationAxis(axis, fAngle);
    x = gfx::Normalize(gfx::TransformCoord(Vec3(1, 0, 0), m));
    y = gfx::Normalize(gfx::TransformCoord(Vec3(0, 1, 0), m));
    z = gfx::Normalize(gfx::TransformCoord(Vec3(0, 0, 1), m));
}

// Finds a unit vector square to d by picking a second point q in the plane through p. Two
// coordinates of q are p's plus 1 and the third is solved from the plane equation. For d = (0,0,1)
// and p at the origin, q is (1,1,0) and out is about (0.707, 0.707, 0).
void MakePerpendicular(const Vec3& d, Vec3& out, const Vec3& p)
{
    // The plane through p with normal d: a x + b y + c z + w = 0.
    const float a = d.x, b = d.y, c = d.z, w = -gfx::Dot(d, p);
    Vec3 q;
    // The solved coordinate is divided by its component of d, so the first component that is not
    // close to zero is chosen.
    if (a < -0.001f || a > 0.001f) {
        q.y = p.y + 1.0f;
        q.z = p.z + 1.0f;
        q.x = -(b * q.y + c * q.z + w) / a;
    } else if (b < -0.001f || b > 0.001f) {
        q.x = p.x + 1.0f;
        q.z = p.z + 1.0f;
        q.y = -(a * q.x + c * q.z + w) / b;
    } else if (c < -0.001f || c > 0.001f) {
        q.x = p.x + 1.0f;
        q.y = p.y + 1.0f;
        q.z = -(a * q.x + b * q.y + w) / c;
    } else {
        // A near-zero d has no plane, and out keeps its old value. The builders set their vector
        // to (1,0,0) before the call for this reason.
        return;
    }
    out = gfx::Normalize(q - p);
}

// ----- Hit tests
// ----------------------------------------------------------------------

bool HitBoundingSphere(const BoundingSphere& sphere, const Vec3& gizmo, const Vec3& eye, const Vec3& direction)
{
    const int r = ZOK::RaySphereTest(eye, direction, sphere.m_Centre + gizmo, sphere.m_fRadius);
    // Everything but -1 counts, so a camera inside the sphere also hits.
    return r == 0 || r == 1 || r == 2;
}

// The Moller-Trumbore test with c as the base corner: u is the weight of b, v the weight of a and
// t the distance along d in units of d's length. Both sides of the triangle can be hit, because
// the sign of det is not tested.
bool IntersectRayTriangle(const Vec3& a, const Vec3& b, const Vec3& c, Vec3* pHit, const Vec3& o, const Vec3& d)
{
    const Vec3 e1 = a - c, e2 = b - c;
    const Vec3 q = gfx::Cross(d, e1);
    const float det = gfx::Dot(e2, q);
    // A determinant near zero means that the ray runs parallel to the triangle or that the
    // triangle has almost no area; dividing by it would give meaningless weights.
    if (det > -0.001f && det < 0.001f)
        return false;
    const Vec3 s = o - c;
    const float u = gfx::Dot(s, q) / det;
    if (u < 0.0f || u > 1.0f)
        return false;
    const Vec3 r = gfx::Cross(s, e2);
    const float v = gfx::Dot(d, r) / det;
    if (v < 0.0f || v > 1.0f || u + v > 1.0f)
        return false;
    const float t = gfx::Dot(e1, r) / det;
    // The crossing lies behind the start of the ray.
    if (t < 0.0f)
        return false;
    if (pHit)
        *pHit = o + d * t;
    return true;
}

bool HitScaledTriangle(Vec3* pHit, const Vec3& eye, const Vec3& direction, const Vec3& gizmo, const Vec3& a,
                       const Vec3& b, const Vec3& c, bool bTolerant)
{
    // Tolerant tests enlarge the triangle about its own centroid, so a corner 1.0 away moves to
    // 1.4. Thin handles become easier to grab, and the hit point stays in the triangle's plane.
    const float f = bTolerant ? 1.4f : 1.0f;
    const Vec3 m = Centroid(a, b, c);
    const Vec3 a2 = m + (a - m) * f + gizmo, b2 = m + (b - m) * f + gizmo, c2 = m + (c - m) * f + gizmo;
    return IntersectRayTriangle(a2, b2, c2, pHit, eye, direction);
}

bool HitTriangleFan(Vec3* pHit, const Vec3& eye, const Vec3& direction, const Vec3& gizmo, const Vertices& v,
                    bool bTolerant)
{
    // The first pass uses v[0] twice and can never hit, as its determinant is zero. The result is
    // the first triangle hit in list order, not the nearest one.
    for (size_t i = 0; i + 1 < v.size(); ++i)
        if (HitScaledTriangle(pHit, eye, direction, gizmo, v[i + 1], v[i], v[0], bTolerant))
            return true;
    return false;
}

bool HitTriangleStrip(Vec3* pHit, const Vec3& eye, const Vec3& direction, const Vec3& gizmo, const Vertices& v,
                      bool bTolerant)
{
    for (size_t i = 0; i + 2 < v.size(); ++i) {
        // Odd triangles swap two corners so that all of them keep the same winding. As with the
        // fan, the first hit in strip order wins.
        const bool bHit = (i & 1) == 0
                              ? HitScaledTriangle(pHit, eye, direction, gizmo, v[i + 2], v[i + 1], v[i], bTolerant)
                              : HitScaledTriangle(pHit, eye, direction, gizmo, v[i + 1], v[i + 2], v[i], bTolerant);
        if (bHit)
            return true;
    }
    return false;
}

// ----- Geometry
// -----------------------------------------------------------------------

void BuildTube(const Vec3& start, float fRadiusStart, float fRadiusEnd, const Vec3& end, int nSlices, Vertices& out)
{
    out.clear();
    if (nSlices <= 0)
        return;
    const Vec3 axis = gfx::Normalize(end - start);
    Vec3 p(1, 0, 0);
    MakePerpendicular(axis, p, start);
    const auto at = [&](int i) {
        return gfx::TransformNormal(p, gfx::RotationAxis(axis, kTwoPi * static_cast<float>(i) / nSlices));
    };
    // Each pass adds two slices, so an odd count is rounded up: with 5 slices the last pass
    // reaches i + 1 = 5, a full turn. Counts of 5 and 6 both give 12 vertices plus the closing
    // pair.
    for (int i = 0; i < nSlices; i += 2) {
        const Vec3 r0 = at(i), r1 = at(i + 1);
        out.push_back(end + r0 * fRadiusEnd);
        out.push_back(start + r0 * fRadiusStart);
        out.push_back(end + r1 * fRadiusEnd);
        out.push_back(start + r1 * fRadiusStart);
    }
    // Repeating the first pair closes the tube. The early return above guarantees that these
    // elements exist.
    const Vec3 first = out[0], second = out[1];
    out.push_back(first);
    out.push_back(second);
}

// Makes a triangle fan with the apex first, the order HitTriangleFan expects. The first rim point
// is repeated at the end to close it, so there are nSlices + 2 vertices and no base disc.
void BuildCone(const Vec3& base, float fRadius, const Vec3& apex, int nSlices, Vertices& out)
{
    out.clear();
    const Vec3 axis = gfx::Normalize(apex - base);
    Vec3 p(1, 0, 0);
    MakePerpendicular(axis, p, base);
    out.push_back(apex);
    for (int i = 0; i < nSlices; ++i)
        out.push_back(base +
                      gfx::TransformNormal(p, gfx::RotationAxis(axis, kTwoPi * static_cast<float>(i) / nSlices)) *
                          fRadius);
    out.push_back(base + p * fRadius);
}

// Cuts the sphere into bands along x and makes each one a tube between its two circles. With r = 1
// and 4 bands the cuts are at -1, -0.5, 0, 0.5 and 1, with radii 0, 0.866, 1, 0.866 and 0.
void BuildSphere(float r, const Vec3& c, int nSlices, int nBands, Strips& out)
{
    out.assign(nBands > 0 ? static_cast<size_t>(nBands) : 0, Vertices());
    const auto radiusAt = [&](float x) {
        // Where a ray from (x, c.y, c.z) along z leaves the sphere.
        const float dx = x - c.x, q = r * r - dx * dx;
        // Rounding at the poles can push q slightly below zero, where the square root would be
        // NaN.
        return q > 0.0f ? std::sqrt(q) : 0.0f;
    };
    for (int h = 0; h < nBands; ++h) {
        const float x0 = c.x - r + 2.0f * r * static_cast<float>(h) / nBands;
        const float x1 = c.x - r + 2.0f * r * static_cast<float>(h + 1) / nBands;
        BuildTube(Vec3(x0, c.y, c.z), radiusAt(x0), radiusAt(x1), Vec3(x1, c.y, c.z), nSlices,
                  out[static_cast<size_t>(h)]);
    }
}

// Each strip joins the tube's cross-section at step h to the one at h + 1. With no slices the
// result still has nRings strips, all of them empty.
void BuildTorus(const Vec3& axisPoint, float fMajor, float fMinor, const Vec3& centre, int nSlices, int nRings,
                Strips& out)
{
    out.assign(nRings > 0 ? static_cast<size_t>(nRings) : 0, Vertices());
    if (nSlices <= 0)
        return;
    const Vec3 axis = gfx::Normalize(axisPoint - centre);
    Vec3 p(1, 0, 0);
    MakePerpendicular(axis, p, centre);
    const auto circlePoint = [&](int h, int j) {
        const Vec3 radial = gfx::TransformNormal(p, gfx::RotationAxis(axis, kTwoPi * static_cast<float>(h) / nRings));
        const float phi = kTwoPi * static_cast<float>(j) / nSlices;
        // fMajor leads to the middle of the tube, and phi then runs round it in the plane of
        // radial and axis; phi = 0 is the outermost point, at fMajor + fMinor.
        return centre + radial * fMajor + radial * (fMinor * std::cos(phi)) + axis * (fMinor * std::sin(phi));
    };
    for (int h = 0; h < nRings; ++h) {
        Vertices& strip = out[static_cast<size_t>(h)];
        // The loop includes nSlices to close the cross-section. In the same way h + 1 reaches
        // nRings in the last strip, a full turn that meets the first.
        for (int j = 0; j <= nSlices; ++j) {
            strip.push_back(circlePoint(h + 1, j));
            strip.push_back(circlePoint(h, j));
        }
    }
}

// Gives four corner points and no triangle list: three base corners at a distance of fSize *
// sqrt(3) from the centre, 120 degrees apart, then the apex. For fSize = 1 the apex is at about
// 1.732 + 0.915 = 2.647.
void BuildPyramid(Vertices& out, float fSize)
{
    out.clear();
    const Vec3 a(0.0f, fSize * std::sqrt(3.0f), 0.0f);
    out.push_back(a);
    out.push_back(gfx::TransformCoord(a, gfx::RotationZ(kTwoPi / 3.0f)));
    out.push_back(gfx::TransformCoord(a, gfx::RotationZ(-kTwoPi / 3.0f)));
    // The apex: a turned up onto the z axis and raised; 0.5768461 is the
    // engine's fast inverse square root of 3.
    const Vec3 up = gfx::TransformCoord(a, gfx::RotationX(kTwoPi / 4.0f));
    out.push_back(Vec3(0.0f, 0.0f, std::fabs(up.z) + fSize * (3.0f - std::sqrt(2.0f)) * 0.5768461f));
}

// Returns a static buffer of 36 vertices that the next call refills, so a caller that needs two
// cubes at once must copy the first.
const Vertices& BuildCubeTriangles(float a)
{
    static Vertices s_Cube;
    s_Cube.clear();
    const float h = a * 0.5f;
    const auto corner = [h](int i) {
        // The bits of the index choose the sides of x, y and z: corner 5 (binary 101) of a cube
        // with edge 2 is (1, -1, 1).
        return Vec3((i & 1) ? h : -h, (i & 2) ? h : -h, (i & 4) ? h : -h);
    };
    // Two triangles per face, by corner indices.
    static const int kFaces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    for (const auto& f : kFaces)
        for (int i : {f[0], f[1], f[2], f[0], f[2], f[3]})
            s_Cube.push_back(corner(i));
    return s_Cube;
}

void TranslateVertices(const Vec3& offset, Vertices& vertices)
{
    for (Vec3& v : vertices)
        v = v + offset;
}

void DrawVertices(const Vec3& gizmo, const Vertices& vertices, int32_t nKind, uint32_t nColor)
{
    if (!s_pView || vertices.empty())
        return;
    s_pView->Begin(1, 0, nKind);
    s_pView->SetColor(nColor);
    for (const Vec3& v : vertices)
        s_pView->Vertex(gizmo.x + v.x, gizmo.y + v.y, gizmo.z + v.z);
    s_pView->End();
}

void DrawStrips(const Vec3& gizmo, const Strips& strips)
{
    // The top byte is forced to 0xFF, whatever the variable holds there.
    const uint32_t nColor = static_cast<uint32_t>(GizmoInt("const.SphereColor", 0x00C0C0C0)) | 0xFF000000u;
    for (const Vertices& strip : strips)
        DrawVertices(gizmo, strip, 4, nColor);
}

// ----- The realm
// ----------------------------------------------------------------------

int32_t GetAttachRadius(GameObject* pObject)
{
    if (!pObject || !pObject->HasExtension() || pObject->GetNumAttaches() == 0)
        return 0;
    const ZOK::Entity* pEntity = pObject->GetEntity();
    if (!pEntity)
        return 0;
    int32_t nBest = 0;
    for (int i = 0; i < pObject->GetNumAttaches(); ++i) {
        GameObject* pAttach = pObject->GetAttach(i);
        if (!pAttach)
            continue;
        const ZUB::Point s = pEntity->GetSpotPos(pAttach->GetAttachSpot());
        const double z = s.HasZ() ? s.z : 0.0;
        const auto nLength = static_cast<int64_t>(std::sqrt(double(s.x) * s.x + double(s.y) * s.y + z * z));
        const auto nRadius = static_cast<int32_t>(pObject->GetScale() * nLength / 100) + GetAttachRadius(pAttach);
        nBest = std::max(nBest, nRadius);
    }
    return nBest;
}

ZUB::Point ClampToMap(GameObject* pObject, const ZUB::Point& p)
{
    // Objects of this class flag may stand outside the border and are not limited.
    if (pObject->GetClassFlags() & ZOK::cfOutsider)
        return p;
    ZOK::Realm* pRealm = GameObject::GetRealm();
    ZOK::Terrain* pTerrain = pRealm ? pRealm->GetTerrain() : nullptr;
    if (!pTerrain)
        return p;
    const int32_t e = GetAttachRadius(pObject);
    const int32_t W = pTerrain->GetWorldWidth(), H = pTerrain->GetWorldHeight();
    ZUB::Point out = p;
    // The margin is 1000 plus the attachment reach: with a reach of 0 and a height of 10000, y
    // stays within 1000 to 8999. The lower limit is tested first, so it wins on a map too small
    // for both. z is left alone.
    out.y = out.y < e + 1000 ? e + 1000 : std::min(out.y, H - e - 1001);
    out.x = out.x < e + 1000 ? e + 1000 : std::min(out.x, W - e - 1001);
    return out;
}

void CallGizmoMissed(const ZUB::Point& p)
{
    lua_State* L = ZOK::g_L;
    if (!L)
        return;
    // The old stack top is restored at the end, which clears the table, the function or an error
    // message whichever branch was taken.
    const int nTop = lua_gettop(L);
    lua_getglobal(L, "editor");
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "GizmoMissed");
        if (lua_isfunction(L, -1)) {
            *ZOK::PushNewPoint(L) = p;
            ZOK::ScriptCallWatch watch(L, "editor.GizmoMissed");
            if (lua_pcall(L, 1, 0, 0) != 0) {
                const char* szError = lua_tostring(L, -1);
                ZOK::ConsoleLogInfo(szError ? szError : "(error object is not a string)");
            }
        }
    }
    lua_settop(L, nTop);
}

// ----- The base brush
// -----------------------------------------------------------------

IGizmoBrush::IGizmoBrush()
{
    if (!s_ClassFilterText.empty())
        SetClassFilter(s_ClassFilterText.c_str());
    m_bInvertFilter = s_bInvertFilter;
}

// Stores the switch for later gizmos and passes it to those already made. An empty slot, or a
// brush that is no gizmo, fails the cast and is skipped.
void SetGizmoFilterInverts(bool bInvert)
{
    s_bInvertFilter = bInvert;
    Editor* pEditor = Editor::s_pEditor;
    if (!pEditor)
        return;
    for (BrushSlot slot : {kGizmoMoveBrush, kGizmoScaleBrush, kGizmoRotateBrush})
        if (auto* pGizmo = dynamic_cast<IGizmoBrush*>(pEditor->GetBrush(slot).Get()))
            pGizmo->SetInvertFilter(bInvert);
}

void SetGizmoClassFilters(const char* szClasses)
{
    s_ClassFilterText = szClasses ? szClasses : "";
    Editor* pEditor = Editor::s_pEditor;
    if (!pEditor)
        return;
    for (BrushSlot slot : {kGizmoMoveBrush, kGizmoScaleBrush, kGizmoRotateBrush})
        if (auto* pGizmo = dynamic_cast<IGizmoBrush*>(pEditor->GetBrush(slot).Get()))
            pGizmo->SetClassFilter(s_ClassFilterText.c_str());
}

// Fetches the editor's own selection list and drops from it dead handles and objects that the
// filter rejects, so the editor sees the change too. Returns null, and stores null, without an
// editor.
ZOK::ObjList* IGizmoBrush::FilterSelection()
{
    Editor* pEditor = Editor::s_pEditor;
    m_pSelection = pEditor ? pEditor->GetSelection() : nullptr;
    if (!m_pSelection)
        return nullptr;
    ZOK::ObjList kept;
    bool bChanged = false;
    for (size_t i = 0; i < m_pSelection->size(); ++i) {
        ZOK::Handle handle = (*m_pSelection)[i];
        GameObject* pObject = ZOK::ResolveHandle(handle);
        if (!pObject) {
            bChanged = true;
            continue;
        }
        // Without inversion an object that matches no listed class is dropped; with inversion a
        // matching one is. Its selection flag is cleared as well, so that flag and list agree.
        if (ZOK::StaticIsKindOfAny(pObject->GetClassName(), m_ClassFilter) == m_bInvertFilter) {
            pObject->ClearFlags(ZOK::gofEditorSelection);
            bChanged = true;
            continue;
        }
        kept.push_back(handle);
    }
    if (bChanged) {
        m_pSelection->Tidy();
        for (size_t i = 0; i < kept.size(); ++i)
            m_pSelection->push_back(kept[i]);
    }
    return m_pSelection;
}

void IGizmoBrush::SetClassFilter(const char* szClasses) { m_ClassFilter = ZOK::ParseClassSet(szClasses); }

bool IGizmoBrush::FilterAndTakeAxes(bool bLocal, gfx::Vec3 axes[3])
{
    // Filtering comes first because it can change the count: of two selected objects one may be
    // dropped, and the other then supplies its own axes.
    FilterSelection();
    const bool bOne = bLocal && m_pSelection && m_pSelection->size() == 1;
    GameObject* pFirst = bOne ? m_pSelection->begin().GetObject() : nullptr;
    if (pFirst)
        GetObjectAxes(pFirst, axes[0], axes[1], axes[2]);
    else
        GetWorldAxes(axes[0], axes[1], axes[2]);
    return bOne;
}

// Uses the list stored by the last FilterSelection call. Holding Shift turns snapping off. With
// bApply false this is the preview, which also draws the snap points.
void IGizmoBrush::SnapSingleObject(bool bApply)
{
    if (!m_pSelection || m_pSelection->size() != 1 || IsShiftDown())
        return;
    GameObject* pObject = m_pSelection->begin().GetObject();
    if (!pObject)
        return;
    if (!bApply)
        DrawSnapPoints(*m_pSelection);
    SnapObject(pObject, bApply);
}

// Gives a copy of the list as plain pointers for immediate use; they hold no reference and should
// not be kept.
std::vector<GameObject*> IGizmoBrush::LiveSelection() const
{
    std::vector<GameObject*> out;
    if (m_pSelection)
        for (GameObject* p : *m_pSelection)
            out.push_back(p);
    return out;
}

ZUB::Point IGizmoBrush::AverageVisualPosition(ZOK::ObjList* pList)
{
    if (!pList)
        return ZUB::Point(0, 0, 0);
    // The sums are 64-bit because many map coordinates together could overflow 32 bits.
    int64_t x = 0, y = 0, z = 0;
    for (GameObject* p : *pList) {
        const ZUB::Point v = p->GetVisualPos(p->GetTime());
        x += v.x;
        y += v.y;
        // A missing height adds nothing, but the object still counts in the divisor: heights 100
        // and none average to 50.
        if (v.z != ZUB::kNoZ)
            z += v.z;
    }
    const auto n = static_cast<int64_t>(pList->size());
    if (n > 0) {
        x /= n;
        y /= n;
        z /= n;
    }
    return ZUB::Point(static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(z));
}

void IGizmoBrush::UpdateScale(const Vec3& position)
{
    Vec3 direction, eye;
    if (!GetPickingRay(direction, eye))
        return;
    const float fDist = GizmoFloat("const.RenderGizmoScreenDist", 20.0f);
    // The scale grows with the distance from the eye, so the gizmo keeps its size on screen: at
    // the default of 20, a gizmo 40 units away gets scale 2. A setting of 0 keeps the previous
    // scale.
    if (fDist != 0.0f)
        m_fScale = gfx::Length(position - eye) / fDist;
}

// Takes the selected objects' surfaces away for the length of the drag. EndObjectDrag must run
// before the next call, or the changed flags would be saved as the originals.
void IGizmoBrush::BeginObjectDrag()
{
    m_SavedEnumFlags.clear();
    for (GameObject* p : LiveSelection()) {
        // Flags are saved by handle before SetHierarchyEnumFlags changes them, for the object and
        // its direct attachments.
        m_SavedEnumFlags[p->GetHandle()] = p->GetEnumFlags();
        for (int i = 0; p->HasExtension() && i < p->GetNumAttaches(); ++i)
            if (GameObject* pAttach = p->GetAttach(i))
                m_SavedEnumFlags[pAttach->GetHandle()] = pAttach->GetEnumFlags();
        p->RemoveSurfaces();
        p->SetHierarchyEnumFlags(ZOK::efNoGeometricSurf | ZOK::efNoSurfaces);
    }
    m_bObjectsPrepared = true;
}

// Puts surfaces and flags back after the drag. The selection has to stay the same in between, as
// an object without a saved entry ends with flags 0.
void IGizmoBrush::EndObjectDrag()
{
    if (!m_bObjectsPrepared)
        return;
    const auto restore = [this](GameObject* p) {
        const auto it = m_SavedEnumFlags.find(p->GetHandle());
        const uint32_t nSaved = it == m_SavedEnumFlags.end() ? 0 : it->second;
        // An object that had no surfaces before the drag loses those that ApplySurfaces has just
        // given it.
        if (nSaved & ZOK::efNoSurfaces)
            p->RemoveSurfaces();
        p->SetEnumFlags(nSaved);
    };
    for (GameObject* p : LiveSelection()) {
        const uint32_t nDefault = p->GetClass() ? p->GetClass()->m_nDefaultEnumFlags : 0;
        const uint32_t nBits = ZOK::efNoGeometricSurf | ZOK::efNoSurfaces;
        // Bits that the class sets by default stay on: if the default holds efNoSurfaces, only
        // efNoGeometricSurf is cleared. This comes before ApplySurfaces so that the flags of the
        // drag are gone by then, and the exact saved flags are written last.
        p->ClearHierarchyEnumFlags(nBits & ~(nDefault & nBits));
        p->ApplySurfaces();
        restore(p);
        for (int i = 0; p->HasExtension() && i < p->GetNumAttaches(); ++i)
            if (GameObject* pAttach = p->GetAttach(i))
                restore(pAttach);
    }
}

} // namespace EDIT
