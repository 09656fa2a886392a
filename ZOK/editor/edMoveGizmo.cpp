/*
 * Builds, draws and picks the handles of the move gizmo and turns the mouse ray into a shift of
 * the selection. PlaceGizmo sets the position and scale and rebuilds the handles around the
 * origin; drawing and hit tests then add the gizmo's position. BeginDrag lets Pick mark handles in
 * m_Grabbed and store the grab offset, Drag moves by what the ray has gained since, and EndDrag
 * snaps, builds the edit operation and clears the marks. m_Grabbed is the drag state: with no mark
 * set, Drag and EndDrag return at once.
 */
#include "ZOK/editor/edMoveGizmo.h"

#include <cfloat>

#include "ZOK/editor/edPrefab.h"
#include "ZOK/objects/geObject.h"

namespace EDIT {

using gfx::Vec3;
using ZOK::GameObject;

namespace {

// Plane lines: the tip axis, the axis along which the line runs, and the
// plane handle that highlights it.
struct PlaneLine {
    int m_nTip, m_nAlong, m_nPlane;
};
// Each line lights the plane of the two axes it does not run along: entry 0 stands at the tip of
// axis 0, runs along axis 2 and lights kXY. kPickLines refers to the lines by their place in this
// table.
constexpr PlaneLine kPlaneLines[6] = {
    {0, 2, GizmoMoveBrush::kXY}, {0, 1, GizmoMoveBrush::kXZ}, {1, 2, GizmoMoveBrush::kXY},
    {1, 0, GizmoMoveBrush::kYZ}, {2, 0, GizmoMoveBrush::kYZ}, {2, 1, GizmoMoveBrush::kXZ},
};
// The two lines of each plane handle that pick it.
constexpr int kPickLines[3][2] = {{0, 2}, {1, 5}, {1, 4}};

} // namespace

void GizmoMoveBrush::Init(ZOK::Terrain* pTerrain)
{
    m_pTerrain = pTerrain;
    // Passing true asks for local axes; m_bLocal keeps the answer, and PlaceGizmo hands that
    // answer back as its next request.
    Rebuild(true);
    m_Grabbed.fill(false);
    m_pSelection = nullptr;
}

bool GizmoMoveBrush::HasActiveAxis()
{
    for (bool b : m_Grabbed)
        if (b)
            return true;
    return false;
}

// Shaft and head are built relative to the gizmo's origin; the cone starts at the origin and is
// then pushed to the shaft's end. The sphere spans the arrow's length and lets Pick skip the
// triangle tests: with the default heights 4 and 1 at scale 1 its centre lies 2.5 along the axis
// and its radius is 2.5.
void GizmoMoveBrush::BuildArrow(int i, const Vec3& axis)
{
    const float s = m_fScale;
    const float fCylH = GizmoFloat("const.AxisCylinderHeight", 4.0f);
    const float fConeH = GizmoFloat("const.AxisConusHeight", 1.0f);
    Arrow& a = m_Arrows[static_cast<size_t>(i)];
    const float r = GizmoFloat("const.AxisCylinderRadius", 0.1f) * s;
    BuildTube(Vec3(), r, r, axis * (fCylH * s), GizmoSegments("const.AxisCylinderSlices", 10), a.m_Shaft);
    BuildCone(Vec3(), GizmoFloat("const.AxisConusRadius", 0.45f) * s, axis * (fConeH * s),
              GizmoSegments("const.AxisConusSlices", 10), a.m_Head);
    TranslateVertices(axis * (fCylH * s), a.m_Head);
    a.m_Sphere.m_Centre = axis * (s * (fConeH + fCylH) * 0.5f);
    a.m_Sphere.m_fRadius = (fConeH + fCylH) * s * 0.5f;
}

void GizmoMoveBrush::Rebuild(bool bLocal)
{
    Vec3 axes[3];
    m_bLocal = FilterAndTakeAxes(bLocal, axes);
    const float s = m_fScale;
    const float PLH = GizmoFloat("const.PlaneLineHeight", 1.0f), PLR = GizmoFloat("const.PlaneLineRadius", 0.05f);
    const int nSlices = GizmoSegments("const.PlaneLineSlices", 10);
    for (int i = 0; i < 3; ++i) {
        // Left unscaled, unlike the drawn parts; ArrowPoint takes the direction of its axis line
        // from these.
        m_HandleVectors[static_cast<size_t>(i)] = axes[i] * PLH;
        BuildArrow(i, axes[i]);
    }
    for (size_t k = 0; k < 6; ++k) {
        const Vec3 tip = axes[kPlaneLines[k].m_nTip] * (PLH * s);
        BuildTube(Vec3(), PLR * s, PLR * s, axes[kPlaneLines[k].m_nAlong] * (PLH * s), nSlices, m_PlaneLines[k]);
        TranslateVertices(tip, m_PlaneLines[k]);
    }
    const Vec3 &X = axes[0], &Y = axes[1], &Z = axes[2];
    // Each square lies a line radius off its plane, towards the third axis.
    const auto square = [&](const Vec3& off, const Vec3& u, const Vec3& v) {
        // The corners go round the square, so they work as a triangle fan and corners 0 and 2 are
        // opposite, which the sphere centres below rely on. For XY on the world's axes with length
        // 1, line radius 0.05 and scale 1 they are (0, 0, 0.05), (0, 1, 0.05), (1, 1, 0.05) and
        // (1, 0, 0.05).
        return Vertices {off * (PLR * s), (off * PLR + v * PLH) * s, (u * PLH + v * PLH + off * PLR) * s,
                         (off * PLR + u * PLH) * s};
    };
    m_PlaneSquares[0] = square(Z, X, Y);
    m_PlaneSquares[1] = square(Y, X, Z);
    m_PlaneSquares[2] = square(X, Y, Z);
    const Vertices& xy = m_PlaneSquares[0];
    const float fRadius = (gfx::Length(xy[2] - xy[0]) * 0.5f + PLR * s) * s;
    for (size_t k = 0; k < 3; ++k) {
        m_SquareSpheres[k].m_Centre = (m_PlaneSquares[k][0] + m_PlaneSquares[k][2]) * 0.5f;
        m_SquareSpheres[k].m_fRadius = fRadius;
    }
    // These planes go through the origin, not the gizmo. Their order must match kXY, kXZ, kYZ,
    // since Pick turns an index here into a handle by adding kXY.
    m_Planes[0] = gfx::PlaneFromPoints(Vec3(), X * PLH, Y * PLH);
    m_Planes[1] = gfx::PlaneFromPoints(Vec3(), X * PLH, Z * PLH);
    m_Planes[2] = gfx::PlaneFromPoints(Vec3(), Y * PLH, Z * PLH);
}

void GizmoMoveBrush::PlaceGizmo()
{
    FilterSelection();
    // A loaded prefab takes the gizmo: it is what the drags move.
    const Prefab* pPrefab = ActivePrefab();
    m_MovePosition = pPrefab ? PrefabGizmoPosition(*pPrefab, m_pTerrain) : AverageVisualPosition(m_pSelection);
    // The scale is taken at the new position, and Rebuild reads m_fScale, so neither line can move
    // up.
    UpdateScale(Gizmo());
    Rebuild(m_bLocal);
}

void GizmoMoveBrush::DrawPreview()
{
    // Stands before the view test, so the position is kept up to date even when nothing can be
    // drawn. During a drag it also takes the position anew from where the clamped objects really
    // are.
    PlaceGizmo();
    GizmoView* pView = GetGizmoView();
    if (!pView)
        return;
    pView->ResetState();
    pView->SetDepthWrite(true);
    DrawGizmo(Gizmo());
    if (HasActiveAxis())
        SnapSingleObject(false);
    pView->ResetState();
}

void GizmoMoveBrush::DrawGizmo(const Vec3& g)
{
    for (int i = 0; i < 3; ++i) {
        const uint32_t nColor = AxisColor(i, m_Grabbed[static_cast<size_t>(i)]);
        DrawVertices(g, m_Arrows[static_cast<size_t>(i)].m_Shaft, 4, nColor);
        DrawVertices(g, m_Arrows[static_cast<size_t>(i)].m_Head, 5, nColor);
    }
    for (size_t k = 0; k < 6; ++k)
        DrawVertices(g, m_PlaneLines[k], 4,
                     AxisColor(kPlaneLines[k].m_nTip, m_Grabbed[static_cast<size_t>(kPlaneLines[k].m_nPlane)]));
    // A square shows just while its plane is grabbed; an idle plane handle is seen by its lines.
    for (size_t k = 0; k < 3; ++k)
        if (m_Grabbed[kXY + k])
            DrawVertices(g, m_PlaneSquares[k], 5, GizmoColor("const.PlaneColor", -922747136));
}

bool GizmoMoveBrush::ArrowPoint(Vec3& out)
{
    // The plane is built for the first grabbed axis of z, x, y; the line
    // runs along the last grabbed one of x, y, z.
    int nPlaneAxis = m_Grabbed[kZ] ? kZ : m_Grabbed[kX] ? kX : kY;
    // Pick can mark several arrows at once, so the two choices may differ: with X and Y grabbed
    // the plane is built for X and the line runs along Y.
    int nLineAxis = m_Grabbed[kZ] ? kZ : m_Grabbed[kY] ? kY : kX;
    Vec3 direction, eye;
    gfx::Plane plane;
    const Vec3 W = m_HandleVectors[static_cast<size_t>(nPlaneAxis)];
    if (!GetPickingRay(direction, eye, &plane, &W))
        return false;
    const Vec3 g = Gizmo();
    return gfx::PlaneIntersectLine(plane, g, g + m_HandleVectors[static_cast<size_t>(nLineAxis)], out);
}

// Marks what the ray hits and stores the grab offset. Arrows come before planes, so once an arrow
// is hit no square is tried. When a handle is hit but no grab point can be computed, the result is
// false and no mark is left; BeginDrag clears older marks beforehand.
bool GizmoMoveBrush::Pick(bool bTolerant)
{
    Vec3 direction, eye;
    if (!GetPickingRay(direction, eye))
        return false;
    const Vec3 g = Gizmo();
    bool bArrow = false;
    for (size_t i = 0; i < 3; ++i) {
        const Arrow& a = m_Arrows[i];
        // There is no break after a hit: where arrows overlap on screen, each one hit is marked.
        if (HitBoundingSphere(a.m_Sphere, g, eye, direction) &&
            (HitTriangleStrip(nullptr, eye, direction, g, a.m_Shaft, bTolerant) ||
             HitTriangleFan(nullptr, eye, direction, g, a.m_Head, bTolerant))) {
            m_Grabbed[i] = true;
            bArrow = true;
        }
    }
    Vec3 grab;
    if (bArrow) {
        if (ArrowPoint(grab)) {
            m_GrabOffset = grab - g;
            return true;
        }
        m_Grabbed.fill(false);
        return false;
    }
    m_Grabbed[kXY] = m_Grabbed[kXZ] = m_Grabbed[kYZ] = false;
    float fDist[3] = {FLT_MAX, FLT_MAX, FLT_MAX};
    bool bHit[3] = {false, false, false};
    for (size_t k = 0; k < 3; ++k) {
        if (!HitBoundingSphere(m_SquareSpheres[k], g, eye, direction))
            continue;
        Vec3 hit;
        bHit[k] = HitTriangleFan(&hit, eye, direction, g, m_PlaneSquares[k], bTolerant) ||
                  HitTriangleStrip(&hit, eye, direction, g, m_PlaneLines[static_cast<size_t>(kPickLines[k][0])],
                                   bTolerant) ||
                  HitTriangleStrip(&hit, eye, direction, g, m_PlaneLines[static_cast<size_t>(kPickLines[k][1])],
                                   bTolerant);
        if (bHit[k])
            fDist[k] = gfx::Length(hit - eye);
    }
    int nWinner = -1;
    // XY wins whenever it is hit, whatever the distances; otherwise the nearer of the other two
    // does, XZ on a tie. A miss keeps FLT_MAX, so with XZ missed and YZ hit at 12 the choice is
    // YZ.
    if (bHit[0])
        nWinner = 0;
    else if (bHit[1] || bHit[2])
        nWinner = fDist[1] <= fDist[2] ? 1 : 2;
    if (nWinner < 0)
        return false;
    const gfx::Plane& p = m_Planes[static_cast<size_t>(nWinner)];
    // Moves the plane from the origin to the gizmo by taking normal times g off d: z = 0 with g.z
    // = 5 gets d = -5, which is z = 5.
    const gfx::Plane moved {p.a, p.b, p.c, p.d - (p.a * g.x + p.b * g.y + p.c * g.z)};
    if (!gfx::PlaneIntersectLine(moved, eye, eye + direction, grab))
        return false;
    m_Grabbed[static_cast<size_t>(kXY + nWinner)] = true;
    m_GrabOffset = grab - g;
    return true;
}

// Makes one slot per selected handle and fills them from the front with the live objects'
// positions; slots left over keep (0, 0) without a height. It must run before the first move, as
// EndDrag gives the list to the edit operation as the old state.
void GizmoMoveBrush::RecordOldPositions()
{
    m_OldPositions.assign(m_pSelection ? m_pSelection->size() : 0, ZUB::Point(0, 0, ZUB::kNoZ));
    size_t i = 0;
    for (GameObject* p : LiveSelection())
        if (i < m_OldPositions.size())
            m_OldPositions[i++] = p->GetVisualPos(p->GetTime());
}

void GizmoMoveBrush::BeginDrag(const ZUB::Point& cursor)
{
    PlaceGizmo();
    m_Grabbed.fill(false);
    // The exact test goes first, so that tolerance cannot take a click away from a handle that was
    // hit squarely.
    if (!Pick(false) && !Pick(true)) {
        m_Grabbed.fill(false);
        CallGizmoMissed(cursor);
        return;
    }
    RecordOldPositions();
    BeginObjectDrag();
}

void GizmoMoveBrush::Drag(const ZUB::Point&)
{
    if (!HasActiveAxis())
        return;
    const Vec3 g = Gizmo();
    Vec3 grab;
    if (m_Grabbed[kX] || m_Grabbed[kY] || m_Grabbed[kZ]) {
        if (!ArrowPoint(grab))
            return;
    } else {
        const size_t k = m_Grabbed[kXY] ? 0 : m_Grabbed[kXZ] ? 1 : 2;
        Vec3 direction, eye;
        if (!GetPickingRay(direction, eye))
            return;
        const gfx::Plane& p = m_Planes[k];
        const gfx::Plane moved {p.a, p.b, p.c, p.d - (p.a * g.x + p.b * g.y + p.c * g.z)};
        if (!gfx::PlaneIntersectLine(moved, eye, eye + direction, grab))
            return;
    }
    // The shift is measured against the gizmo's present position, so it is a step and not a total.
    // Along one axis, with offset 2, gizmo at 10 and ray at 15 it is 3; the gizmo is then at 13
    // and the same ray gives 0.
    MoveSelectionBy(ToWorld(grab - g - m_GrabOffset));
}

void GizmoMoveBrush::MoveSelectionBy(const ZUB::Point& d)
{
    if (!m_pSelection || (d.x == 0 && d.y == 0 && d.z == 0))
        return;
    // The gizmo takes the full shift even when ClampToMap holds an object back; the next
    // PlaceGizmo averages again. With a prefab active the move goes to the prefab and the loop
    // below is not reached.
    m_MovePosition = m_MovePosition + d;
    if (Prefab* pPrefab = ActivePrefab()) {
        pPrefab->SetPosition(m_MovePosition);
        return;
    }
    for (GameObject* p : LiveSelection()) {
        const int32_t t = p->GetTime();
        p->SetPos(ClampToMap(p, p->GetVisualPos(t) + d), t, 0);
    }
}

// Each object goes to the ground under its own point, so height differences between the objects
// are lost.
void GizmoMoveBrush::DropSelectionOnTerrain()
{
    if (!m_pTerrain)
        return;
    m_MovePosition.z = TerrainHeightAt(m_pTerrain, m_MovePosition);
    for (GameObject* p : LiveSelection()) {
        ZUB::Point q = p->GetPos();
        q.z = TerrainHeightAt(m_pTerrain, q);
        p->SetPos(q, 0, 0);
    }
}

// The release point is ignored: the last Drag step stands. Snapping comes before the operation is
// created, so that the snapped position is in place by then. With no handle grabbed, out is left
// untouched.
void GizmoMoveBrush::EndDrag(const ZUB::Point&, ZUB::RCPtr<IEditOp>& out)
{
    if (!HasActiveAxis())
        return;
    SnapSingleObject(true);
    EndObjectDrag();
    m_Grabbed.fill(false);
    CreateGizmoMoveObjectsEditOp(out, m_pSelection, m_OldPositions);
}

IEditBrush* MakeGizmoMoveBrush() { return new GizmoMoveBrush(); }

} // namespace EDIT
