/*
 * Turns the selected objects, or a loaded prefab, while a ring or the space inside the rings is
 * dragged, and returns the finished turn as an undoable operation. PlaceGizmo settles position,
 * size and handles; BeginDrag tests the cursor ray against them and records the objects; Drag
 * makes angles out of cursor movement for RotateSelection; EndDrag builds the operation.
 * RotateSelection works from recorded start values and running angles, so BeginRotation must come
 * before it. Handles are built around the origin and shifted to the gizmo's position when drawn or
 * hit.
 */
#include "ZOK/editor/edRotateGizmo.h"

#include <cfloat>
#include <cmath>
#include <map>

#include "ZOK/editor/edPrefab.h"
#include "ZOK/objects/geObject.h"
#include "ZUB/core/crAngle.h"

namespace EDIT {

using gfx::Vec3;
using ZOK::GameObject;

namespace {

constexpr double kTurn = 6.28318530717958;
// As a float this lies slightly above the true value. An eighth of it therefore divides back to
// 45.000001 degrees, and the truncating conversions to whole degrees give 45 instead of 44.
constexpr float kTwoPiF = 6.2831855f;
constexpr double kDegree = 3.14159265358979 / 180.0;

float LengthSq(const Vec3& v) { return gfx::Dot(v, v); }

// The line from the eye through p crossed with the plane one unit ahead
// of the eye, facing the camera.
Vec3 ProjectToViewPlane(const Vec3& p)
{
    GizmoCamera cam;
    GizmoView* pView = GetGizmoView();
    if (!pView || !pView->GetCamera(cam))
        return p;
    const Vec3 F = gfx::Normalize(cam.m_Forward), E = cam.m_Eye;
    const Vec3 q = E + F;
    const gfx::Plane plane {F.x, F.y, F.z, -gfx::Dot(F, q)};
    Vec3 out = p;
    gfx::PlaneIntersectLine(plane, E, p, out);
    return out;
}

// Sets the orientation composed of the start orientation (axis, whole
// degrees) and a turn of whole degrees about the axis.
void ComposeOrientation(GameObject* pObject, const ZUB::Point& startAxis, int32_t nStartAngle, const ZUB::Point& axis,
                        int32_t nDegrees)
{
    ZUB::Point axisOut;
    int32_t nAngle = 0;
    ZUB::ComposeRotations(startAxis, nStartAngle * 60, axis, nDegrees * 60, axisOut, nAngle);
    const int32_t t = pObject->GetTime();
    pObject->SetAxis(axisOut.x, axisOut.y, axisOut.z, t, 0);
    // Objects store angles in sixtieths of a degree. The composed angle is first cut to whole
    // degrees: 2730 is 45.5 degrees, becomes 45 and is stored as 2700.
    pObject->SetAngle(static_cast<int32_t>(static_cast<float>(nAngle) * 0.016666668f) * 60, t, 0);
}

// Puts the object at its start position turned about the centre.
void RotatePositionAbout(GameObject* pObject, const ZUB::Point& p, const ZUB::Point& c, const ZUB::Point& axis,
                         int32_t nDegrees)
{
    // Callers pass the recorded start as p, not the object's present place, so a repeated call
    // during a drag replaces the earlier result instead of adding to it.
    ZUB::Point offset = p - c;
    const bool bNoZ = !offset.HasZ();
    // A tilted axis needs a height to turn; a ground offset turns level.
    if (bNoZ)
        offset.z = 0;
    ZUB::Point turned = ZUB::RotateAroundAxis(offset, axis, ZUB::SinDegF(nDegrees), ZUB::CosDegF(nDegrees));
    if (bNoZ && axis.x == 0 && axis.y == 0)
        turned.z = ZUB::kNoZ;
    ZUB::Point out(c.x + turned.x, c.y + turned.y,
                   c.HasZ() && turned.HasZ() ? c.z + turned.z : ZUB::kNoZ);
    if (!pObject->GetPos().HasZ())
        out.z = ZUB::kNoZ;
    pObject->SetPos(out, pObject->GetTime(), 0);
}

} // namespace

float SnapAngle(float x)
{
    // The second remainder brings negative angles into range: -0.5 becomes about 5.78.
    const double a = std::fmod(std::fmod(static_cast<double>(x), kTurn) + kTwoPiF, kTurn);
    const int32_t nSteps = GizmoInt("const.WorldDirections", 8);
    const double step = static_cast<double>(kTwoPiF) / (nSteps > 0 ? nSteps : 1);
    const double c = std::floor(a / step);
    // With 8 directions a step is 0.785 and half of it 0.393. For 1.2, c is 1 and the remainder
    // 0.415, so the result is 2 steps, 1.571. Exactly half a step rounds down. An angle just short
    // of a full turn gives 2 pi and not 0: 6.1 goes up to 8 steps.
    return static_cast<float>(std::fmod(a, step) > step * 0.5 ? (c + 1) * step : c * step);
}

int NearestRingHit(const Vec3& hx, const Vec3& hy, const Vec3& hz, const Vec3& eye)
{
    // Measured from the eye: the lengths of the points themselves would
    // depend on where in the realm the gizmo stands.
    const float x = LengthSq(hx - eye), y = LengthSq(hy - eye), z = LengthSq(hz - eye);
    // Squared distances rank like real ones, so no root is needed. With 9, 4 and 1e30 for x, y and
    // z, the last being a missed ring, y exceeds neither of the others and the Y ring wins.
    if (y > x)
        return x > z ? GizmoRotateBrush::kRingZ : GizmoRotateBrush::kRingX;
    return y > z ? GizmoRotateBrush::kRingZ : GizmoRotateBrush::kRingY;
}

void GizmoRotateBrush::Init(ZOK::Terrain* pTerrain)
{
    m_pTerrain = pTerrain;
    Rebuild(true);
    m_Grabbed.fill(false);
}

bool GizmoRotateBrush::HasActiveAxis()
{
    for (bool b : m_Grabbed)
        if (b)
            return true;
    return false;
}

// Has to run again whenever the axes or m_fScale change, since both are built into the vertices.
// bLocal is only a request: m_bLocal keeps what FilterAndTakeAxes answers.
void GizmoRotateBrush::Rebuild(bool bLocal)
{
    m_bLocal = FilterAndTakeAxes(bLocal, m_Axes.data());
    const float s = m_fScale;
    const float fRadius = GizmoFloat("const.AxisRadius", 0.1f);
    const float fR1 = GizmoFloat("const.TorusRadius1", 5.0f), fR2 = GizmoFloat("const.TorusRadius2", 0.3f);
    for (size_t i = 0; i < 3; ++i) {
        BuildTube(Vec3(), fRadius, fRadius, m_Axes[i] * (GizmoFloat("const.AxisLength", 2.0f) * s),
                  GizmoSegments("const.AxisSlices", 10), m_AxisLines[i]);
        BuildTorus(m_Axes[i] * s, fR1 * s, fR2 * s, Vec3(), GizmoSegments("const.TorusSlices", 10),
                   GizmoSegments("const.TorusRings", 10), m_Rings[i]);
    }
    BuildSphere((fR1 - fR2 - 0.001f) * s, Vec3(), GizmoSegments("const.SphereSlices", 20),
                GizmoSegments("const.SphereRings", 30), m_FreeSphere);
    // Coarse tests for BeginDrag. With the default radii the rings reach out to 5.3 times the
    // scale, this sphere to 5.5 and the outer one to 7.5, so a ray that misses this sphere cannot
    // meet an axis ring.
    m_InnerSphere = {Vec3(), fR1 * s * 1.1f};
    m_OuterSphere = {Vec3(), fR1 * s * 1.5f};
}

void GizmoRotateBrush::BuildViewRing(const Vec3& g)
{
    Vec3 direction, eye;
    if (!GetPickingRay(direction, eye))
        eye = g + Vec3(0, 0, 1);
    BuildTorus(g - eye, GizmoFloat("const.BigTorusRadius", 3.0f) * m_fScale,
               GizmoFloat("const.BigTorusRadius2", 0.3f) * m_fScale, Vec3(), GizmoSegments("const.BigTorusSlices", 15),
               GizmoSegments("const.BigTorusRings", 15), m_ViewRing);
}

void GizmoRotateBrush::BuildTangentArrow(const Vec3& T)
{
    const float fLength = GizmoFloat("const.TangentLength", 2.0f);
    const float fHead = GizmoFloat("const.TangentConusHeight", 0.5f);
    const float fHeadRadius = GizmoFloat("const.TangentConusRadius", 0.225f);
    const int nSlices = GizmoSegments("const.TangentSlices", 3);
    const float fRadius = GizmoFloat("const.TangentRadius", 0.1f);
    const Vec3 back = T * -1.0f;
    BuildTube(back * fLength, fRadius, fRadius, T * fLength, nSlices, m_TangentShaft);
    BuildCone(T * fLength, fHeadRadius, T * (fLength + fHead), nSlices, m_TangentHeads[0]);
    BuildCone(back * fLength, fHeadRadius, back * (fLength + fHead), nSlices, m_TangentHeads[1]);
}

// The order matters: the selection is filtered before its average is taken, the scale is computed
// from the new position, and Rebuild reads that scale.
void GizmoRotateBrush::PlaceGizmo()
{
    FilterSelection();
    const Prefab* pPrefab = ActivePrefab();
    m_Position = pPrefab ? PrefabGizmoPosition(*pPrefab, m_pTerrain) : AverageVisualPosition(m_pSelection);
    UpdateScale(Gizmo());
    Rebuild(m_bLocal);
}

void GizmoRotateBrush::DrawPreview()
{
    PlaceGizmo();
    DrawGizmo(Gizmo());
    if (HasActiveAxis())
        SnapSingleObject(false);
}

void GizmoRotateBrush::DrawGizmo(const Vec3& g)
{
    GizmoView* pView = GetGizmoView();
    if (!pView)
        return;
    pView->ResetState();
    pView->SetDepthWrite(true);
    for (int i = 0; i < 3; ++i)
        DrawVertices(g, m_AxisLines[static_cast<size_t>(i)], 4, AxisColor(i, m_Grabbed[static_cast<size_t>(i)]));
    // A loaded prefab turns about the vertical only: its Z ring alone.
    if (ActivePrefab()) {
        for (const Vertices& strip : m_Rings[2])
            DrawVertices(g, strip, 4, AxisColor(2, m_Grabbed[2]));
        pView->ResetState();
        return;
    }
    for (int i = 0; i < 3; ++i)
        for (const Vertices& strip : m_Rings[static_cast<size_t>(i)])
            DrawVertices(g, strip, 4, AxisColor(i, m_Grabbed[static_cast<size_t>(i)]));
    // Built anew at each draw because its axis depends on where the eye stands. BeginDrag tests
    // the strips left by the last such draw.
    BuildViewRing(g);
    const uint32_t nView = m_Grabbed[kViewRing] ? GizmoColor("const.BigTorusColorSelected", -256)
                                                : GizmoColor("const.BigTorusColor", -4145152);
    for (const Vertices& strip : m_ViewRing)
        DrawVertices(g, strip, 4, nView);
    if (m_Grabbed[kRingX] || m_Grabbed[kRingY] || m_Grabbed[kRingZ] || m_Grabbed[kViewRing]) {
        const float h = m_Grabbed[kViewRing]
                            ? GizmoFloat("const.BigTorusRadius", 3.0f) + GizmoFloat("const.BigTorusRadius2", 0.3f)
                            : GizmoFloat("const.TorusRadius1", 5.0f) + GizmoFloat("const.TorusRadius2", 0.3f);
        const Vec3 at = g + gfx::Normalize(m_GrabPoint - g) * h;
        const uint32_t nTangent = GizmoColor("const.TangentColor", -256);
        DrawVertices(at, m_TangentHeads[0], 5, nTangent);
        DrawVertices(at, m_TangentHeads[1], 5, nTangent);
        DrawVertices(at, m_TangentShaft, 4, nTangent);
    }
    if (m_Grabbed[kFree])
        DrawStrips(g, m_FreeSphere);
    pView->ResetState();
}

Vec3 GizmoRotateBrush::HitRing(const Strips& ring, const Vec3& eye, const Vec3& direction, const Vec3& g, bool& bHit)
{
    Vec3 hit;
    bHit = true;
    // Tries the exact test on all strips before the tolerant one on any, so a near miss on one
    // strip cannot win over a true hit on a later one.
    for (bool bTolerant : {false, true})
        for (const Vertices& strip : ring)
            if (HitTriangleStrip(&hit, eye, direction, g, strip, bTolerant))
                return hit;
    bHit = false;
    return eye + direction * 1.0e15f;
}

// Sets a new base for orientations. RotateSelection applies m_fTotalAngle to these values, so the
// total returns to zero with them. Entries follow the order of LiveSelection and are later found
// by index.
void GizmoRotateBrush::RecordStartOrientations()
{
    m_StartAxes.clear();
    m_StartAngles.clear();
    for (GameObject* p : LiveSelection()) {
        m_StartAxes.push_back(p->GetAxis());
        m_StartAngles.push_back(p->GetAngle() / 60);
    }
    m_fTotalAngle = 0.0f;
    if (const Prefab* pPrefab = ActivePrefab())
        m_fPrefabAngle = static_cast<float>(pPrefab->GetAngle() * kDegree);
}

// Positions have a running angle of their own because a free drag renews the orientation base at
// each step, while the position base stays as it was at the grab.
void GizmoRotateBrush::RecordStartPositions()
{
    m_StartPositions.clear();
    for (GameObject* p : LiveSelection())
        m_StartPositions.push_back(p->GetPos());
    m_fPositionAngle = 0.0f;
    m_bStartPositionsResolved = false;
}

// Fills in missing start heights from the terrain, once per recording. m_OldPositions was copied
// earlier in BeginRotation, so the undo operation still knows which objects had no height.
void GizmoRotateBrush::ResolveStartPositions()
{
    if (m_bStartPositionsResolved)
        return;
    m_bStartPositionsResolved = true;
    for (ZUB::Point& p : m_StartPositions)
        if (!p.HasZ())
            p.z = TerrainHeightAt(m_pTerrain, p);
    PlaceGizmo();
}

// Keeps two copies of the starting state. The start lists may be renewed or given heights during
// the drag, while the old lists stay untouched for the undo operation.
void GizmoRotateBrush::BeginRotation()
{
    RecordStartOrientations();
    RecordStartPositions();
    m_OldPositions = m_StartPositions;
    m_OldAngles = m_StartAngles;
    m_OldAxes = m_StartAxes;
}

void GizmoRotateBrush::RotateSelection(float a, const Vec3& A)
{
    m_fTotalAngle += a;
    m_fPositionAngle += a;
    m_fPrefabAngle += a;
    // Only a copy of the total is snapped, so small movements still add up. With 8 directions a
    // first 0.3 snaps to 0; a second makes the total 0.6, which snaps to 0.785.
    const float fTotal = m_bWorldDirections ? SnapAngle(m_fTotalAngle) : m_fTotalAngle;
    if (Prefab* pPrefab = ActivePrefab()) {
        // Only a turn about the gizmo's vertical turns the prefab.
        const gfx::Vec3& Z = m_Axes[2];
        // Comparing the squared cosine with 1 needs no unit vectors and accepts an axis pointing
        // either way. The tolerance allows a tilt of about 0.57 degrees, and the length checks
        // prevent a division by zero.
        const float fZ = gfx::Dot(Z, Z), fA = gfx::Dot(A, A), fAZ = gfx::Dot(A, Z);
        if (fZ > 0.0f && fA > 0.0f && std::fabs(fAZ * fAZ / (fZ * fA) - 1.0f) < 0.0001f)
            pPrefab->SetAngle((m_bWorldDirections ? SnapAngle(m_fPrefabAngle) : m_fPrefabAngle) * 57.29578f);
    }
    const float fPosition = m_bWorldDirections ? SnapAngle(m_fPositionAngle) : m_fPositionAngle;
    // Components become whole hundredths. The added 0.1 keeps a value just under a whole number
    // from losing one: 0.999999 gives 100.0999 and then 100, not 99.
    const ZUB::Point axis(static_cast<int32_t>(0.1f + A.x * 100.0f), static_cast<int32_t>(0.1f + A.y * 100.0f),
                          static_cast<int32_t>(0.1f + A.z * 100.0f));
    // Cuts towards zero, so a total of 0.03, or 1.7 degrees, turns objects by 1 degree. The
    // fraction is still held in the running total.
    const auto dO = static_cast<int32_t>(static_cast<double>(fTotal) / kDegree);
    const auto dP = static_cast<int32_t>(static_cast<double>(fPosition) / kDegree);
    const std::vector<GameObject*> live = LiveSelection();
    std::map<GameObject*, size_t> index;
    bool bGrouped = false;
    for (size_t i = 0; i < live.size(); ++i) {
        index[live[i]] = i;
        bGrouped = bGrouped || live[i]->IsGrouped();
    }
    const bool bAroundCentre = IsControlDown();
    if (bAroundCentre || bGrouped)
        ResolveStartPositions();
    const auto startPos = [&](size_t i) {
        return i < m_StartPositions.size() ? m_StartPositions[i] : live[i]->GetPos();
    };
    const auto orient = [&](GameObject* p, size_t i) {
        if (i < m_StartAxes.size() && i < m_StartAngles.size())
            ComposeOrientation(p, m_StartAxes[i], m_StartAngles[i], axis, dO);
    };
    // A group is turned as a whole when its first selected member is met; these marks keep the
    // others from being turned again when the loop reaches them.
    std::vector<bool> handled(live.size(), false);
    for (size_t i = 0; i < live.size(); ++i) {
        if (handled[i])
            continue;
        GameObject* p = live[i];
        if (p->IsGrouped()) {
            std::vector<size_t> members;
            ZUB::RCPtr<GameObject::IGroupEnum> pEnum;
            p->GetGroupEnum(pEnum);
            while (pEnum && pEnum->Next()) {
                const auto it = index.find(pEnum->GetCurrent());
                if (it != index.end() && !handled[it->second])
                    members.push_back(it->second);
            }
            if (members.empty())
                members.push_back(i);
            // The sums are 64-bit because several 32-bit coordinates together could overflow. One
            // member without a height leaves the centre without one.
            int64_t x = 0, y = 0, z = 0;
            bool bNoZ = false;
            for (size_t m : members) {
                const ZUB::Point s = startPos(m);
                x += s.x;
                y += s.y;
                bNoZ = bNoZ || !s.HasZ();
                z += s.HasZ() ? s.z : 0;
            }
            const auto n = static_cast<int64_t>(members.size());
            const ZUB::Point centre(static_cast<int32_t>(x / n), static_cast<int32_t>(y / n),
                                    bNoZ ? ZUB::kNoZ : static_cast<int32_t>(z / n));
            for (size_t m : members) {
                handled[m] = true;
                orient(live[m], m);
                RotatePositionAbout(live[m], startPos(m), centre, axis, dO);
                // Starts again from the recorded position, so with Control held the turn about the
                // gizmo replaces the one about the group's centre.
                if (bAroundCentre)
                    RotatePositionAbout(live[m], startPos(m), m_Position, axis, dP);
            }
        } else {
            handled[i] = true;
            orient(p, i);
            if (bAroundCentre)
                RotatePositionAbout(p, startPos(i), m_Position, axis, dP);
        }
    }
}

void GizmoRotateBrush::RotateObjects(const ZUB::Point& P, int32_t d)
{
    PlaceGizmo();
    BeginRotation();
    // In world-directions mode the angle is one step less 0.1. With 8 directions that is 0.685,
    // which SnapAngle rounds up to one step; -0.685 wraps to 5.598 and snaps to 7 steps, which is
    // one step back. Only the sign of d counts here, and zero turns back.
    const float fAngle = m_bWorldDirections
                             ? (d <= 0 ? -1.0f : 1.0f) *
                                   (kTwoPiF / static_cast<float>(std::max(1, GizmoInt("const.WorldDirections", 8))) -
                                    0.1f)
                             : static_cast<float>(d) * 0.0174533f;
    RecordStartOrientations();
    RotateSelection(fAngle, ToRenderer(P));
    ZUB::RCPtr<IEditOp> pOp;
    CreateGizmoRotateObjectsEditOp(pOp, m_pSelection, m_OldPositions, m_OldAxes, m_OldAngles);
    if (Editor::s_pEditor && Editor::s_pEditor->GetUndoQueue())
        Editor::s_pEditor->GetUndoQueue()->Push(pOp);
}

void GizmoRotateBrush::ToggleWorldDirections()
{
    m_bWorldDirections = !m_bWorldDirections;
    if (!m_bWorldDirections)
        return;
    FilterSelection();
    for (GameObject* p : LiveSelection()) {
        const int32_t t = p->GetTime();
        const ZUB::Point axis = p->GetAxis();
        // A tilted object is set upright and its heading restarts at 0, since an angle about a
        // tilted axis is not a heading.
        if (axis.x != 0 || axis.y != 0) {
            p->SetAxis(0, 0, 4096, t, 0);
            p->SetAngle(0, t, 0);
        }
        const auto fHeading = static_cast<float>((p->GetAngle() / 60) * kDegree);
        const float fSnapped = SnapAngle(fHeading);
        // For example, 50 degrees is 0.873, snaps to 0.785 and is stored as 45 * 60 = 2700. A
        // heading already on a step is not written again.
        if (fSnapped != fHeading)
            p->SetAngle(static_cast<int32_t>(static_cast<double>(fSnapped) / kDegree) * 60, t, 0);
    }
}

void GizmoRotateBrush::SetupGrab(const Vec3& g, const Vec3& eye, const Vec3& direction, float R, const Vec3& N)
{
    // Cuts the cursor ray with the ring's plane; the direction from the centre to that point,
    // stretched to R, gives the grab point. With N = (0, 0, 1) and a cut along x, the tangent is
    // (0, 1, 0).
    const gfx::Plane plane {N.x, N.y, N.z, -gfx::Dot(N, g)};
    Vec3 q = g;
    gfx::PlaneIntersectLine(plane, eye, eye + direction, q);
    const Vec3 u = gfx::Normalize(q - g);
    m_GrabPoint = g + u * R;
    m_Tangent = gfx::Normalize(gfx::Cross(N, m_GrabPoint - g));
    Vec3 d2, e2, onTangent = m_GrabPoint;
    gfx::Plane picking;
    if (GetPickingRay(d2, e2, &picking, &m_Tangent))
        gfx::PlaneIntersectLine(picking, m_GrabPoint, m_GrabPoint + m_Tangent, onTangent);
    // The cursor's point on the tangent need not be the grab point itself. Starting the last
    // points from the cursor's point makes the first Drag measure from zero instead of jumping by
    // this offset.
    m_TangentOffset = onTangent - m_GrabPoint;
    m_LastTangentPoint = m_GrabPoint + m_TangentOffset;
    m_LastViewPoint = ProjectToViewPlane(m_LastTangentPoint);
    BuildTangentArrow(m_Tangent);
}

void GizmoRotateBrush::BeginDrag(const ZUB::Point& cursor)
{
    PlaceGizmo();
    m_Grabbed.fill(false);
    const Vec3 g = Gizmo();
    Vec3 direction, eye;
    // Outside the outer sphere the click is passed on as a miss. Inside it, a click that meets no
    // handle grabs nothing, and Drag and EndDrag then return at once.
    if (!GetPickingRay(direction, eye) || !HitBoundingSphere(m_OuterSphere, g, eye, direction)) {
        CallGizmoMissed(cursor);
        return;
    }
    BeginRotation();
    float fRadius = 0.0f;
    if (HitBoundingSphere(m_InnerSphere, g, eye, direction)) {
        bool bZ = false, bY = false, bX = false;
        // World-directions mode accepts the Z ring alone, because a turn about another axis would
        // tilt the objects.
        const Vec3 hz = HitRing(m_Rings[2], eye, direction, g, bZ);
        if (m_bWorldDirections && !bZ)
            return;
        const Vec3 hy = HitRing(m_Rings[1], eye, direction, g, bY);
        const Vec3 hx = HitRing(m_Rings[0], eye, direction, g, bX);
        if (!bX && !bY && !bZ) {
            m_Grabbed[kFree] = true;
            GetCursorNormalized(m_fLastMouseX, m_fLastMouseY);
            BeginObjectDrag();
            return;
        }
        const int nRing = m_bWorldDirections ? static_cast<int>(kRingZ) : NearestRingHit(hx, hy, hz, eye);
        m_Grabbed[static_cast<size_t>(nRing)] = true;
        // Rebuild takes m_Axes anew while the drag goes on, so the axes of the moment of the grab
        // are kept for Drag.
        m_GrabAxes = m_Axes;
        m_GrabAxis = m_Axes[static_cast<size_t>(nRing)];
        fRadius = GizmoFloat("const.TorusRadius1", 5.0f);
    } else {
        bool bHit = false;
        if (m_bWorldDirections)
            return;
        HitRing(m_ViewRing, eye, direction, g, bHit);
        if (!bHit)
            return;
        m_Grabbed[kViewRing] = true;
        m_GrabAxis = gfx::Normalize(eye - g);
        fRadius = GizmoFloat("const.BigTorusRadius", 3.0f);
    }
    SetupGrab(g, eye, direction, fRadius, m_GrabAxis);
    BeginObjectDrag();
}

void GizmoRotateBrush::Drag(const ZUB::Point&)
{
    if (!HasActiveAxis())
        return;
    const Vec3 g = Gizmo();
    if (m_Grabbed[kFree]) {
        float x = 0.0f, y = 0.0f;
        GetCursorNormalized(x, y);
        // A cursor movement of 1 in normalised units is a full turn, so 0.1 is about 36 degrees.
        const auto ay = static_cast<float>((m_fLastMouseY - y) * kTurn);
        const auto ax = static_cast<float>((m_fLastMouseX - x) * kTurn);
        m_fLastMouseX = x;
        m_fLastMouseY = y;
        Vec3 right, up;
        GetViewHalfExtents(right, up);
        RecordStartOrientations();
        RotateSelection(ay, right);
        // RotateSelection composes from the recorded base, so without renewing it here the second
        // turn would overwrite the first.
        RecordStartOrientations();
        RotateSelection(ax, up);
    } else {
        Vec3 direction, eye;
        gfx::Plane picking;
        if (!GetPickingRay(direction, eye, &picking, &m_Tangent))
            return;
        Vec3 N = m_GrabPoint;
        if (!gfx::PlaneIntersectLine(picking, m_GrabPoint, m_GrabPoint + m_Tangent, N))
            return;
        const Vec3 N2 = ProjectToViewPlane(N);
        // Measured in the view plane, so the speed follows the movement as seen and not the
        // gizmo's distance: 0.25 makes a quarter turn.
        float fAngle = gfx::Length(N2 - m_LastViewPoint) * static_cast<float>(kTurn);
        const Vec3 R = m_GrabPoint + m_TangentOffset;
        // A length has no sign, so two tests supply it: one flips it when the point comes closer
        // to the start R, the other when the point lies on the side of R away from the tangent.
        // Going from 2 to 3 along the tangent stays positive, 3 to 2 and -2 to -3 flip once, and
        // -3 to -2 flips twice and is positive again.
        if (LengthSq(m_LastTangentPoint - R) > LengthSq(N - R))
            fAngle = -fAngle;
        const Vec3 v = gfx::Normalize(N - R);
        if (LengthSq(m_Tangent - v) >= 0.0001f)
            fAngle = -fAngle;
        m_LastViewPoint = N2;
        m_LastTangentPoint = N;
        const Vec3 axis = m_Grabbed[kViewRing] ? g - eye
                          : m_Grabbed[kRingX]  ? m_GrabAxes[0]
                          : m_Grabbed[kRingY]  ? m_GrabAxes[1]
                                               : m_GrabAxes[2];
        RotateSelection(fAngle, axis);
    }
    if (m_bLocal)
        Rebuild(true);
}

void GizmoRotateBrush::EndDrag(const ZUB::Point&, ZUB::RCPtr<IEditOp>& out)
{
    // With nothing grabbed, out is left as the caller passed it.
    if (!HasActiveAxis())
        return;
    SnapSingleObject(true);
    EndObjectDrag();
    m_Grabbed.fill(false);
    CreateGizmoRotateObjectsEditOp(out, m_pSelection, m_OldPositions, m_OldAxes, m_OldAngles);
}

IEditBrush* MakeGizmoRotateBrush() { return new GizmoRotateBrush(); }

} // namespace EDIT
