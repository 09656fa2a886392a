/*
 * Scales the selected objects, or a loaded prefab, when a side of a small pyramid is dragged up or
 * down. BeginDrag picks the side nearest to the eye and records the scales; Drag turns the
 * cursor's height into one factor through FactorAt and applies it to the recorded scales; EndDrag
 * returns the undo operation. Because the recorded scales are the base, RecordOldScales must run
 * before Drag or ScaleSelectionBy. The same factor also stretches the pyramid when it is drawn.
 */
#include "ZOK/editor/edScaleGizmo.h"

#include <algorithm>

#include "ZOK/editor/edConfigVars.h"
#include "ZOK/editor/edPrefab.h"
#include "ZOK/objects/geObject.h"

namespace EDIT {

using gfx::Vec3;
using ZOK::GameObject;

namespace {

// Corner indices of the six edges and the four sides, in test order.
constexpr int kEdges[6][2] = {{0, 1}, {1, 2}, {2, 0}, {0, 3}, {3, 1}, {3, 2}};
constexpr int kSides[4][3] = {{0, 1, 3}, {1, 2, 3}, {2, 0, 3}, {0, 2, 1}};

} // namespace

void GizmoScaleBrush::Init(ZOK::Terrain* pTerrain)
{
    m_pTerrain = pTerrain;
    m_fFactor = 1.0f;
    m_bSideGrabbed = false;
}

// Corners come first, as the edge tubes run between them. The drag factor is left out here and
// applied by DrawGizmo, so the stored geometry stays at its resting size.
void GizmoScaleBrush::Rebuild()
{
    const float s = m_fScale;
    BuildPyramid(m_Corners, GizmoFloat("const.PyramidSize", 1.5f) * s);
    const float r = GizmoFloat("const.PyramidSideRadius", 0.1f) * s;
    const int nSlices = GizmoSegments("const.PyramidSideSlices", 10);
    for (size_t i = 0; i < 6; ++i)
        BuildTube(m_Corners[static_cast<size_t>(kEdges[i][0])], r, r, m_Corners[static_cast<size_t>(kEdges[i][1])],
                  nSlices, m_Edges[i]);
}

void GizmoScaleBrush::PlaceGizmo()
{
    FilterSelection();
    const Prefab* pPrefab = ActivePrefab();
    m_Position = pPrefab ? PrefabGizmoPosition(*pPrefab, m_pTerrain) : AverageVisualPosition(m_pSelection);
    UpdateScale(Gizmo());
    Rebuild();
}

void GizmoScaleBrush::DrawPreview()
{
    PlaceGizmo();
    GizmoView* pView = GetGizmoView();
    if (!pView)
        return;
    pView->ResetState();
    pView->SetDepthWrite(true);
    DrawGizmo(Gizmo());
    if (m_bSideGrabbed)
        SnapSingleObject(false);
    pView->ResetState();
}

void GizmoScaleBrush::DrawGizmo(const Vec3& g)
{
    const auto nColor = static_cast<uint32_t>(GizmoInt("const.PyramidColor", -16727872));
    for (const Vertices& edge : m_Edges) {
        // Works on a copy; scaling m_Edges itself would multiply the factor in again at each draw.
        Vertices scaled = edge;
        for (Vec3& v : scaled)
            v = v * m_fFactor;
        DrawVertices(g, scaled, 4, nColor);
    }
    if (m_bSideGrabbed) {
        const Vertices side {m_GrabbedSide[0] * m_fFactor, m_GrabbedSide[1] * m_fFactor,
                             m_GrabbedSide[2] * m_fFactor};
        DrawVertices(g, side, 3, static_cast<uint32_t>(GizmoInt("const.SelectedSideColor", -922747136)));
    }
}

void GizmoScaleBrush::RecordOldScales()
{
    m_OldScales.clear();
    for (GameObject* p : LiveSelection())
        m_OldScales.push_back(p->GetScale());
    if (const Prefab* pPrefab = ActivePrefab())
        m_fPrefabStartScale = pPrefab->GetScale();
}

void GizmoScaleBrush::BeginDrag(const ZUB::Point& cursor)
{
    PlaceGizmo();
    const Vec3 g = Gizmo();
    m_bSideGrabbed = false;
    Vec3 direction, eye;
    if (GetPickingRay(direction, eye) && m_Corners.size() == 4) {
        float fBest = 0.0f;
        for (const auto& side : kSides) {
            const Vec3 a = m_Corners[static_cast<size_t>(side[0])], b = m_Corners[static_cast<size_t>(side[1])],
                       c = m_Corners[static_cast<size_t>(side[2])];
            Vec3 hit;
            if (!HitScaledTriangle(&hit, eye, direction, g, a, b, c, false))
                continue;
            const float fDist = gfx::Dot(hit - eye, hit - eye);
            // The sides are tested in no order of depth, so the smallest squared distance from the
            // eye decides which one is grabbed.
            if (!m_bSideGrabbed || fDist < fBest) {
                m_bSideGrabbed = true;
                fBest = fDist;
                m_GrabbedSide = {a, b, c};
                m_HitPoint = hit;
            }
        }
    }
    if (!m_bSideGrabbed) {
        CallGizmoMissed(cursor);
        return;
    }
    float x = 0.0f;
    GetCursorNormalized(x, m_fStartY);
    // The larger way from the start to either end of -1 to 1: a start at 0.5 gives 1.5. It is
    // never below 1 and keeps FactorAt's fraction within -1 to 1 for a cursor in that range.
    m_fRange = std::max(1.0f + m_fStartY, 1.0f - m_fStartY);
    RecordOldScales();
    BeginObjectDrag();
}

float GizmoScaleBrush::FactorAt(float y) const
{
    const float fMax = GizmoFloat("const.MaxSingleScale", 3.0f);
    float a = (m_fStartY - y) / (m_fRange != 0.0f ? m_fRange : 1.0f);
    // With a maximum of 3, a start at 0.5 and a range of 1.5, y = -1 gives a = 1 and the factor 3,
    // while y = 1 gives a = -0.333 and the factor 0.889. The smallest factor, at a = -1, is 0.667.
    a = a < 0.0f ? a / fMax : (fMax - 1.0f) * a;
    return a + 1.0f;
}

void GizmoScaleBrush::Drag(const ZUB::Point&)
{
    if (!m_bSideGrabbed)
        return;
    float x = 0.0f, y = 0.0f;
    GetCursorNormalized(x, y);
    m_fFactor = FactorAt(y);
    // While a prefab is loaded the drag scales the prefab alone.
    if (Prefab* pPrefab = ActivePrefab()) {
        // The factor's change is added to a prefab's scale, not multiplied: a start of 2 and a
        // factor of 1.5 give 2.5.
        pPrefab->SetScale(m_fPrefabStartScale + m_fFactor - 1.0f);
        return;
    }
    const int32_t nMax = g_MaxScale.m_nValue;
    // The limits mirror each other around 100: a maximum of 400 gives a minimum of 25. A maximum
    // of zero or less skips the division.
    const int32_t nMin = nMax > 0 ? 10000 / nMax : 0;
    size_t i = 0;
    for (GameObject* p : LiveSelection()) {
        if (i >= m_OldScales.size())
            break;
        auto d = static_cast<int32_t>(static_cast<float>(m_OldScales[i++]) * m_fFactor);
        d = std::min(d, nMax);
        d = std::max(d, nMin);
        p->SetScale(d);
    }
}

void GizmoScaleBrush::ScaleSelectionBy(float f)
{
    if (Prefab* pPrefab = ActivePrefab())
        pPrefab->SetScale(f * m_fPrefabStartScale);
    size_t i = 0;
    for (GameObject* p : LiveSelection()) {
        if (i >= m_OldScales.size())
            break;
        const int32_t nOld = m_OldScales[i++];
        auto c = static_cast<int32_t>(f * static_cast<float>(nOld));
        // Truncation can swallow a small factor, so the scale is moved by at least one: 10 times
        // 1.05 is cut to 10 and becomes 11.
        if (c == nOld)
            c += f > 1.0f ? 1 : -1;
        p->SetScale(std::clamp(c, 0, 255));
    }
}

void GizmoScaleBrush::EndDrag(const ZUB::Point&, ZUB::RCPtr<IEditOp>& out)
{
    if (!m_bSideGrabbed)
        return;
    // Scaling leaves positions alone, but letting go of one object may snap
    // it to a neighbour: the operation then also records where the objects
    // stood, so that undo puts them back.
    std::vector<ZUB::Point> before;
    for (GameObject* p : LiveSelection())
        before.push_back(p->GetPos());
    SnapSingleObject(true);
    EndObjectDrag();
    m_bSideGrabbed = false;
    m_fFactor = 1.0f;
    ZUB::RCPtr<IEditOp> pScale;
    CreateScaleObjectsEditOp(pScale, m_pSelection, m_OldScales);
    bool bMoved = false;
    size_t i = 0;
    // Stops advancing i once a difference is found, as the rest no longer matters. An object with
    // no recorded position counts as moved.
    for (GameObject* p : LiveSelection())
        bMoved = bMoved || i >= before.size() || p->GetPos() != before[i++];
    if (!bMoved) {
        out = pScale;
        return;
    }
    ZUB::RCPtr<IEditOp> pMove;
    CreateGizmoMoveObjectsEditOp(pMove, m_pSelection, before);
    // Joins both operations into one, so the caller receives a single entry for the scaling and
    // the snap.
    CreateTupleEditOp(out, pScale, pMove);
}

IEditBrush* MakeGizmoScaleBrush() { return new GizmoScaleBrush(); }

} // namespace EDIT
