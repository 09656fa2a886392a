/*
 * Projects line segments through a horizon camera and either raises the column heights with them
 * or tests them against those heights. Setup comes first for a view, as it empties the buffer and
 * stores the camera and scales that Segment reads. Segment clips at the near plane, divides by
 * depth and passes the ends to Span. The polyline, box and sphere tests pass no insert flag, so
 * they leave the heights unchanged.
 */
#include "ZAD/terrain/trHorizon.h"

#include <algorithm>
#include <cmath>

namespace ZAD {

void HorizonBuffer::Reset(HorizonBuffer* pBuffer)
{
    if (!pBuffer)
        return;
    std::fill(pBuffer->m_Heights.begin(), pBuffer->m_Heights.end(), kEmpty);
    pBuffer->m_nTests = 0;
    pBuffer->m_nInserts = 0;
}

HorizonBuffer* CreateHorizonBuffer()
{
    HorizonBuffer* p = new HorizonBuffer;
    // Span indexes the heights up to m_nColumns - 1 without a size check, and Reset only refills
    // what is there, so the vector gets its full length here.
    p->m_Heights.assign(HorizonBuffer::kColumns, HorizonBuffer::kEmpty);
    return p;
}

void DestroyHorizonBuffer(HorizonBuffer* pBuffer) { delete pBuffer; }

int HorizonBuffer::Span(HorizonBuffer* pBuffer, float xA, float xB, float yA, float yB, uint32_t nFlags)
{
    ++pBuffer->m_nTests;
    float xL = xA, yL = yA, xR = xB, yR = yB;
    if (xB < xA) {
        xL = xB;
        yL = yB;
        xR = xA;
        yR = yA;
    }
    const float uL = xL * (1.0f / 3.0f) + 0.5f, uR = xR * (1.0f / 3.0f) + 0.5f;
    if (uR < 0.0f || uL > 1.0f)
        return kOutside;
    if (yL < -300.0f && yR < -300.0f)
        return kOutside;
    const int n = pBuffer->m_nColumns;
    int cL = (int)(n * uL), cR = (int)(n * uR);
    if (cL == cR)
        return kHidden;
    if (cL < 0) {
        yL = yL + (yR - yL) * uL / (uL - uR);
        cL = 0;
    }
    if (cR >= n) {
        yR = yR + (yL - yR) * (uR - 1.0f) / (uR - uL);
        cR = n - 1;
    }
    // Clamping can bring both ends into one column, and the slope below would then divide by zero.
    if (cL == cR)
        return kHidden;
    const float d = (yR - yL) / (float)(cR - cL);
    float* h = pBuffer->m_Heights.data();
    if (!(nFlags & kInsert)) {
        float y = yL;
        for (int c = cL; c <= cR; ++c, y += d)
            if (y > h[c])
                return kVisible;
        return kHidden;
    }
    ++pBuffer->m_nInserts;
    bool bRaised = false;
    float y = yL;
    for (int c = cL; c <= cR; ++c, y += d)
        if (y > h[c]) {
            h[c] = y;
            bRaised = true;
        }
    return bRaised ? kVisible : kHidden;
}

HorizonView* CreateHorizonView()
{
    HorizonView* p = new HorizonView;
    p->m_pBuffer = CreateHorizonBuffer();
    return p;
}

void DestroyHorizonView(HorizonView* pView)
{
    if (!pView)
        return;
    DestroyHorizonBuffer(pView->m_pBuffer);
    delete pView;
}

bool HorizonView::Setup(HorizonView* pView, const gfx::Mat4& V, const gfx::Mat4& P, bool bLevelled)
{
    if (!pView)
        return false;
    HorizonBuffer::Reset(pView->m_pBuffer);
    gfx::Mat4 inv;
    if (!gfx::Inverse(V, inv))
        inv = gfx::Mat4::Identity();
    const float fx = inv.m[2][0], fy = inv.m[2][1], fz = inv.m[2][2];
    const float h2 = fx * fx + fy * fy;
    const bool bResult = h2 > (h2 + fz * fz) * 0.5f;
    // A view straight up or down has no heading, so it keeps the view camera and the divisions by
    // h2 are avoided. Otherwise a view axis of (0.6, 0, 0.8) gives h2 = 0.36 and a third row of
    // (0.6, 0, 0).
    if (bLevelled && h2 > 0.0f) {
        gfx::Mat4 cam = gfx::Mat4::Identity();
        const float rx = -fy / h2, ry = fx / h2;
        const float r2 = rx * rx + ry * ry;
        const float row[3][3] = {{rx, ry, 0.0f}, {0.0f, 0.0f, 1.0f}, {ry / r2, -rx / r2, 0.0f}};
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j)
                cam.m[i][j] = row[i][j];
            cam.m[i][3] = 0.0f;
        }
        for (int j = 0; j < 4; ++j)
            cam.m[3][j] = inv.m[3][j];
        if (!gfx::Inverse(cam, pView->m_View))
            pView->m_View = V;
    } else {
        pView->m_View = V;
    }
    pView->m_ViewProjection = gfx::Multiply(pView->m_View, P);
    pView->m_fScaleX = P.m[0][0];
    pView->m_fScaleY = P.m[1][1];
    // The depth that P maps to 0: m[2][2] = 1.25 and m[3][2] = -2.5 give a near distance of 2.
    pView->m_fNear = P.m[2][2] != 0.0f ? -P.m[3][2] / P.m[2][2] : 0.0f;
    const auto& v = V.m;
    pView->m_Eye = gfx::Vec3(-(v[0][0] * v[3][0] + v[0][1] * v[3][1] + v[0][2] * v[3][2]),
                             -(v[1][0] * v[3][0] + v[1][1] * v[3][1] + v[1][2] * v[3][2]),
                             -(v[2][0] * v[3][0] + v[2][1] * v[3][1] + v[2][2] * v[3][2]));
    ++pView->m_nSetups;
    return bResult;
}

int HorizonView::Segment(const gfx::Vec3& a, HorizonView* pView, const gfx::Vec3& b, uint32_t nFlags)
{
    if (!pView)
        return HorizonBuffer::kHidden;
    gfx::Vec3 A = a, B = b;
    if (!(nFlags & HorizonBuffer::kCameraSpace)) {
        A = gfx::TransformCoord(a, pView->m_View);
        B = gfx::TransformCoord(b, pView->m_View);
    }
    const float n = pView->m_fNear;
    if (A.z < n && B.z < n)
        return HorizonBuffer::kOutside;
    // With n = 1, A.z = -1 and B.z = 3, t is 0.5 and A lands on depth 1. Unclipped, a point behind
    // the camera would be divided by a negative z and come out mirrored.
    if (A.z < n) {
        const float t = (A.z - n) / (A.z - B.z);
        A = A + (B - A) * t;
    } else if (B.z < n) {
        const float t = (B.z - n) / (B.z - A.z);
        B = B + (A - B) * t;
    }
    const float xA = A.x / A.z * pView->m_fScaleX, yA = A.y / A.z * pView->m_fScaleY;
    const float xB = B.x / B.z * pView->m_fScaleX, yB = B.y / B.z * pView->m_fScaleY;
    return HorizonBuffer::Span(pView->m_pBuffer, xA, xB, yA, yB, nFlags);
}

bool HorizonView::IsPolylineHidden(HorizonView* pView, const gfx::Vec3* p, int nCount)
{
    // One piece outside the buffer makes the answer false, since no column was compared for it.
    // With fewer than two points nothing is tested and the answer is true.
    bool bOutside = false;
    for (int i = 0; i + 1 < nCount; ++i) {
        const int r = Segment(p[i], pView, p[i + 1], 0);
        if (r == HorizonBuffer::kVisible)
            return false;
        if (r == HorizonBuffer::kOutside)
            bOutside = true;
    }
    return !bOutside;
}

bool HorizonView::IsBoxTopHidden(const gfx::Vec3 (&c)[4], const gfx::Vec3& d, HorizonView* pView)
{
    const gfx::Vec3 ring[6] = {c[0], c[1], c[2], c[3], c[0], c[1]};
    // Bits 0 and 1 tell which corner of the face is nearest the eye, bit 2 whether the eye is
    // level with the centre or below it. From above, the two edges at the far corner form the
    // upper outline, from below the two at the near corner: index 0 starts at 3 and tests c3, c0,
    // c1, while index 4 starts at 1 and tests c1, c2, c3.
    const int i = (d.x * (c[1].x - c[0].x) + d.y * (c[1].y - c[0].y) > 0.0f ? 0 : 1) +
                  (d.x * (c[3].x - c[0].x) + d.y * (c[3].y - c[0].y) > 0.0f ? 0 : 2) + (d.z > 0.0f ? 0 : 4);
    static const int kStart[8] = {3, 0, 2, 1, 1, 2, 0, 3};
    return IsPolylineHidden(pView, ring + kStart[i], 3);
}

bool HorizonView::IsSphereHidden(const gfx::Vec3& eye, const gfx::Vec3& s, float r, HorizonView* pView)
{
    float nx = s.x - eye.x, ny = s.y - eye.y;
    const float len = std::sqrt(nx * nx + ny * ny);
    if (len > 0.0f) {
        nx /= len;
        ny /= len;
    }
    const gfx::Vec3 p(-ny, nx, 0.0f);
    const gfx::Vec3 up(0.0f, 0.0f, r);
    // The upper half of a regular hexagon drawn around the sphere's circle, facing the eye: r = 3
    // gives corners 3.46 to either side at centre height and 1.73 to either side at height 3.
    const gfx::Vec3 pts[4] = {s + p * (1.1547f * r), s + p * (0.57735f * r) + up, s - p * (0.57735f * r) + up,
                              s - p * (1.1547f * r)};
    return IsPolylineHidden(pView, pts, 4);
}

} // namespace ZAD
