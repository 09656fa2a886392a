// The scale gizmo: a triangular pyramid at the selection's average
// position. Grabbing one of its four sides and moving the mouse vertically
// multiplies every selected object's scale by a factor that follows the
// cursor, limited per drag by const.MaxSingleScale and per object to
// 10000 / const.MaxScale .. const.MaxScale percent. The release returns a
// scale operation for the undo queue.
//
// Threads: under the game lock.
#pragma once

#include <array>

#include "ZOK/editor/edGizmo.h"

namespace EDIT {

class GizmoScaleBrush : public IGizmoBrush {
public:
    void Init(ZOK::Terrain* pTerrain) override;
    // The terrain of the last Init.
    ZOK::Terrain* GetTerrain() const { return m_pTerrain; }
    void Done() override { }
    void BeginDrag(const ZUB::Point& cursor) override;
    void Drag(const ZUB::Point& cursor) override;
    void EndDrag(const ZUB::Point& cursor, ZUB::RCPtr<IEditOp>& out) override;
    void DrawGizmo(const gfx::Vec3& position) override;
    bool HasActiveAxis() override { return m_bSideGrabbed; }
    void DrawPreview() override;

    void Rebuild();
    void PlaceGizmo();
    void RecordOldScales();
    // "GizmoScaleObjects": each object's old scale times the factor, at
    // least one step towards it, within 0 .. 255.
    void ScaleSelectionBy(float f);
    // The drag's factor for the normalised cursor y.
    float FactorAt(float y) const;

    const std::vector<int32_t>& GetOldScales() const { return m_OldScales; }
    float GetFactor() const { return m_fFactor; }
    const ZUB::Point& GetPosition() const { return m_Position; }

private:
    gfx::Vec3 Gizmo() const { return ToRenderer(m_Position); }

    std::vector<int32_t> m_OldScales;
    ZOK::Terrain* m_pTerrain = nullptr;
    Vertices m_Corners;
    std::array<Vertices, 6> m_Edges;
    bool m_bSideGrabbed = false;
    std::array<gfx::Vec3, 3> m_GrabbedSide;
    gfx::Vec3 m_HitPoint;
    float m_fFactor = 1.0f;
    float m_fPrefabStartScale = 1.0f;
    float m_fStartY = 0.0f;
    float m_fRange = 1.0f;
};

} // namespace EDIT
