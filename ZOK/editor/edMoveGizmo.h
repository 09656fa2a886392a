// The move gizmo: three arrows and three plane squares at the selection's
// average position. Dragging an arrow moves the selection along its axis,
// dragging a square moves it within its plane; the axes are the world's
// or, in local mode with one object selected, that object's own. The
// release returns a move operation for the undo queue.
//
// Threads: under the game lock.
#pragma once

#include <array>

#include "ZOK/editor/edGizmo.h"

namespace EDIT {

class GizmoMoveBrush : public IGizmoBrush {
public:
    enum Handle : int { kX, kY, kZ, kXY, kXZ, kYZ, kHandleCount };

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
    // Filters the selection, stands at its average position, sizes the
    // handles for the camera and rebuilds them.
    void PlaceGizmo();
    void MoveSelectionBy(const ZUB::Point& d);
    void DropSelectionOnTerrain();
    void RecordOldPositions();
    bool Pick(bool bTolerant);

    bool IsLocal() const { return m_bLocal; }
    // The x, y or z handle vector (unit axis times const.PlaneLineHeight).
    const gfx::Vec3& GetHandleVector(int i) const { return m_HandleVectors[static_cast<size_t>(i)]; }
    const ZUB::Point& GetPosition() const { return m_MovePosition; }
    const std::vector<ZUB::Point>& GetOldPositions() const { return m_OldPositions; }

private:
    struct Arrow {
        Vertices m_Shaft, m_Head;
        BoundingSphere m_Sphere;
    };
    void BuildArrow(int i, const gfx::Vec3& axis);
    // The arrow drag's axis line crossed with the picking plane.
    bool ArrowPoint(gfx::Vec3& out);
    gfx::Vec3 Gizmo() const { return ToRenderer(m_MovePosition); }

    std::vector<ZUB::Point> m_OldPositions;
    bool m_bLocal = false;
    ZOK::Terrain* m_pTerrain = nullptr;
    ZUB::Point m_MovePosition {0, 0, ZUB::kNoZ};
    gfx::Vec3 m_GrabOffset;
    std::array<gfx::Vec3, 3> m_HandleVectors;
    std::array<Arrow, 3> m_Arrows;
    std::array<Vertices, 6> m_PlaneLines;
    std::array<Vertices, 3> m_PlaneSquares;
    std::array<BoundingSphere, 3> m_SquareSpheres;
    std::array<gfx::Plane, 3> m_Planes;
    std::array<bool, kHandleCount> m_Grabbed {};
};

} // namespace EDIT
