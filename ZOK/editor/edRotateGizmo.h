// The rotate gizmo: three axis lines and three rings at the selection's
// average position, a ring facing the camera and, while turning freely, a
// sphere. Dragging a ring turns the selection about that ring's axis, the
// camera-facing ring about the line of sight, and a drag inside the rings
// (on no ring) turns it freely about the screen's axes. Objects turn in
// place unless Control is held (then their positions turn about the
// gizmo); members of an editor group turn about their group's centre. In
// world-directions mode objects stay upright and headings snap to
// const.WorldDirections steps. The release returns a rotate operation for
// the undo queue.
//
// Threads: under the game lock.
#pragma once

#include <array>

#include "ZOK/editor/edGizmo.h"

namespace EDIT {

// x in radians snapped to the nearest of const.WorldDirections steps of a
// turn, in [0, 2 pi].
float SnapAngle(float x);

// Of the hit points on the x, y and z rings (a missed ring's very far
// away), the ring whose point lies nearest to the eye: 0, 1 or 2.
int NearestRingHit(const gfx::Vec3& x, const gfx::Vec3& y, const gfx::Vec3& z, const gfx::Vec3& eye);

class GizmoRotateBrush : public IGizmoBrush {
public:
    enum Grab : int { kRingX, kRingY, kRingZ, kFree, kViewRing, kGrabCount };

    void Init(ZOK::Terrain* pTerrain) override;
    // The terrain of the last Init.
    ZOK::Terrain* GetTerrain() const { return m_pTerrain; }
    void Done() override { }
    void BeginDrag(const ZUB::Point& cursor) override;
    void Drag(const ZUB::Point& cursor) override;
    void EndDrag(const ZUB::Point& cursor, ZUB::RCPtr<IEditOp>& out) override;
    void DrawGizmo(const gfx::Vec3& position) override;
    bool HasActiveAxis() override;
    void DrawPreview() override;

    void Rebuild(bool bLocal);
    // Filters the selection, stands at its average position, sizes and
    // rebuilds the handles.
    void PlaceGizmo();
    void BeginRotation();
    void RecordStartOrientations();
    void RecordStartPositions();
    void ResolveStartPositions();
    // Turns the selection by a further angle (radians) about the axis
    // (renderer units).
    void RotateSelection(float fAngle, const gfx::Vec3& axis);
    // "GizmoRotateObjects": turns by d degrees (one snapped step in
    // world-directions mode) and pushes the operation.
    void RotateObjects(const ZUB::Point& axis, int32_t nDegrees);
    void ToggleWorldDirections();

    bool IsLocal() const { return m_bLocal; }
    bool IsWorldDirections() const { return m_bWorldDirections; }
    const gfx::Vec3& GetAxis(int i) const { return m_Axes[static_cast<size_t>(i)]; }
    const ZUB::Point& GetPosition() const { return m_Position; }

private:
    // The hit point of the ring's strips (non-tolerant, then tolerant), or
    // a point very far away.
    gfx::Vec3 HitRing(const Strips& ring, const gfx::Vec3& eye, const gfx::Vec3& direction, const gfx::Vec3& g,
                      bool& bHit);
    void SetupGrab(const gfx::Vec3& g, const gfx::Vec3& eye, const gfx::Vec3& direction, float fRadius,
                   const gfx::Vec3& axis);
    void BuildTangentArrow(const gfx::Vec3& tangent);
    void BuildViewRing(const gfx::Vec3& g);
    gfx::Vec3 Gizmo() const { return ToRenderer(m_Position); }

    std::vector<ZUB::Point> m_OldAxes, m_OldPositions;
    std::vector<int32_t> m_OldAngles;
    ZOK::Terrain* m_pTerrain = nullptr;
    bool m_bLocal = false;
    bool m_bWorldDirections = false;
    std::array<gfx::Vec3, 3> m_Axes;
    std::array<Vertices, 3> m_AxisLines;
    std::array<Strips, 3> m_Rings;
    Strips m_FreeSphere;
    Strips m_ViewRing;
    Vertices m_TangentShaft, m_TangentHeads[2];
    BoundingSphere m_InnerSphere, m_OuterSphere;
    gfx::Vec3 m_GrabPoint, m_Tangent;
    gfx::Vec3 m_LastViewPoint, m_LastTangentPoint, m_TangentOffset;
    float m_fLastMouseX = 0.0f, m_fLastMouseY = 0.0f;
    std::array<bool, kGrabCount> m_Grabbed {};
    gfx::Vec3 m_GrabAxis;
    float m_fTotalAngle = 0.0f;
    float m_fPositionAngle = 0.0f;
    // The accumulated turn of a loaded prefab, radians.
    float m_fPrefabAngle = 0.0f;
    std::vector<ZUB::Point> m_StartAxes, m_StartPositions;
    std::vector<int32_t> m_StartAngles;
    std::array<gfx::Vec3, 3> m_GrabAxes;
    bool m_bStartPositionsResolved = false;
};

} // namespace EDIT
