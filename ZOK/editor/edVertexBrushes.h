// Two height brushes that do not paint along a stroke.
//
// VertexPushBrush grabs the height sample nearest to the click and pushes
// it, with a soft neighbourhood (PaintBrushDisc: weight 1 within half the
// brush size, falling linearly to 0 at the brush size, strength S per
// mille per push), up or down by the vertical mouse movement while the
// cursor is hidden: a sample becomes truncate(mask x A + old), clamped to
// 0..64999, where A is the number of pixels the mouse moved up since the
// drag began. The script function editor.VertexPushHeight(amount) does the
// same by a given amount and records it for undo.
//
// TerrainRampBrush lays a straight ramp, 2 W wide (W = EditorState.
// BrushSize), between the point where the drag began and the current
// point: two triangles whose corners carry the logic heights at both ends.
// During the drag the ramp is only previewed on the visible layer (the
// logic layer, passability and object heights stay as they were); the
// release writes it into both layers. Both ends keep 2 W away from the
// world's border. A click without a drag, or a ramp shorter than one
// sample spacing, writes nothing.
//
// Both return one HeightEditOp per drag.
//
// Threads: under the game lock.
#pragma once

#include <cstdint>
#include <vector>

#include "ZOK/editor/edHeightBrush.h"

namespace EDIT {

// The disc footprint around the centre into a grid of nWidth x nHeight
// samples 200 units apart: weight 1 within the inner radius, falling
// linearly to 0 at the outer radius; a sample's value grows by
// strength x weight x 0.001, clamped to 0..1.
void PaintBrushDisc(float* pMask, int nWidth, int nHeight, const ZUB::Point& center, int nInner, int nOuter,
                    float fStrength);

class VertexPushBrush : public HeightBrushBase {
public:
    // Where the mouse is, in client coordinates; replaceable by tests.
    using MousePosFn = void (*)(int& nX, int& nY);
    using SetMousePosFn = void (*)(int nX, int nY);

    VertexPushBrush() { Init(nullptr); }
    ~VertexPushBrush() override { VertexPushBrush::Done(); }
    // Ends a push in progress: the cursor shows again.
    void Done() override;
    void BeginDrag(const ZUB::Point& cursor) override;
    void Drag(const ZUB::Point& cursor) override;
    void EndDrag(const ZUB::Point& cursor, ZUB::RCPtr<IEditOp>& out) override;
    void UpdateDirty() override { }
    virtual void Draw(int) { }
    virtual bool IsDragging() const { return m_bPushing; }

    // The height sample nearest to p becomes the grabbed vertex, with the
    // visible height there.
    void GrabNearest(const ZUB::Point& p);
    const ZUB::Point& GetVertex() const { return m_Vertex; }
    // Copies the grids, zeroes the mask, reads the radii and the strength;
    // the dirty box is the brush's square around the grabbed vertex.
    void Snapshot();
    // Pushes the grabbed vertex by nAmount height units from its snapshot
    // height, with the neighbourhood.
    void Push(int32_t nAmount);
    // The operation for the last snapshot; empty without a terrain.
    ZUB::RCPtr<IEditOp> MakeOperation() const;

    static MousePosFn s_pfnGetMousePos;
    static SetMousePosFn s_pfnSetMousePos;

protected:
    void Step(const ZUB::Point&) override { }

private:
    ZUB::Point m_Vertex {0, 0, ZUB::kNoZ};
    int m_nMouseX = 0, m_nMouseY = 0;
    bool m_bPushing = false;
};

class TerrainRampBrush : public IEditBrush, public ZUB::CRefCounted {
public:
    // Ramps shorter than one sample spacing are not built.
    static constexpr int64_t kMinLengthSq = 200 * 200;

    TerrainRampBrush() = default;
    ~TerrainRampBrush() override { TerrainRampBrush::Done(); }
    void Init(ZOK::Terrain* pTerrain) override;
    void Done() override;
    void BeginDrag(const ZUB::Point& cursor) override;
    void Drag(const ZUB::Point& cursor) override;
    void EndDrag(const ZUB::Point& cursor, ZUB::RCPtr<IEditOp>& out) override;

    // p clamped to 2 W inside the world, with the logic height there.
    ZUB::Point RampEndPoint(const ZUB::Point& p) const;
    const ZUB::Point& GetStart() const { return m_Start; }
    const ZUB::Point& GetEnd() const { return m_End; }
    const ZUB::Box& GetChangedBox() const { return m_Changed; }
    bool IsDragging() const { return m_bDragging; }

private:
    // Writes the ramp from the start to the end point: nMode 2 into the
    // visible layer, 3 into both layers. False when it is too short.
    bool Build(int nMode);
    // Puts the logic heights back into the visible layer under the
    // preview.
    void RemovePreview();

    ZOK::Terrain* m_pTerrain = nullptr;
    std::vector<uint16_t> m_LogicSnapshot, m_VisibleSnapshot;
    ZUB::Point m_Start {0, 0, ZUB::kNoZ};
    ZUB::Point m_End {0, 0, ZUB::kNoZ};
    int32_t m_nHalfWidth = 0;
    ZUB::Point m_Triangles[2][3] {};
    ZUB::Box m_Changed;
    bool m_bDragging = false;
    // Whether the triangles hold a preview on the visible layer.
    bool m_bPreview = false;
};

IEditBrush* CreateVertexPushBrush();
IEditBrush* CreateTerrainRampBrush();

// The slots of the path, vertex push and ramp brushes.
void AddPathAndVertexBrushFactories(std::array<BrushFactory, kBrushCount>& factories);
// editor.VertexPushHeight(amount).
void RegisterVertexBrushLua(lua_State* L);

} // namespace EDIT
