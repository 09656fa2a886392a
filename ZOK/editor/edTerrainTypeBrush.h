// The terrain type brush: paints terrain types into both type maps.
//
// Every cell whose corner lies within the brush radius of the drag path
// gets a type from four settings: a primary and a secondary type for flat
// ground and for steep ground (steep where const.VerticalTextureZThreshold
// is at least |normal z| at the cell's corner and four points around it).
// Unless Alt is held, a cell at the edge of the painted area takes the
// transition type between the primary and its unpainted neighbour. The
// selected brush pattern mixes the secondary type in where it is dark
// (below 129); a negative secondary type leaves those cells as they were.
// With Ctrl held only cells of the type under the first click are painted.
//
// The types come from the scripts' variables and index the terrain-type
// table: a drag whose primary types lie outside 0..N-1 paints nothing, and
// a secondary type outside that range counts as none.
//
// The brush reads the working type map and writes both; the drag ends in
// a TypeEditOp over the loaded type map.
//
// Threads: under the game lock.
#pragma once

#include <cstdint>
#include <vector>

#include "ZOK/editor/edEditor.h"
#include "ZUB/core/crBox.h"

namespace EDIT {

class TerrainTypeBrush : public IEditBrush, public ZUB::CRefCounted {
public:
    TerrainTypeBrush();
    ~TerrainTypeBrush() override { TerrainTypeBrush::Done(); }
    void Init(ZOK::Terrain* pTerrain) override;
    void Done() override;
    void BeginDrag(const ZUB::Point& cursor) override;
    void Drag(const ZUB::Point& cursor) override { Step(cursor); }
    void EndDrag(const ZUB::Point& cursor, ZUB::RCPtr<IEditOp>& out) override;
    void UpdateDirty() override;

    int32_t GetLastType() const { return m_nLastType; }

private:
    void Step(const ZUB::Point& q);
    bool IsSteep(int x, int y) const;
    // A secondary type that names a type, else -1.
    int32_t Secondary(int32_t nSetting) const;

    ZOK::Terrain* m_pTerrain = nullptr;
    std::vector<uint8_t> m_Snapshot;
    std::vector<float> m_Mask;
    ZUB::Point m_Previous {0, 0, ZUB::kNoZ};
    ZUB::Point m_Current {0, 0, ZUB::kNoZ};
    ZUB::Point m_Start {0, 0, ZUB::kNoZ};
    ZUB::Box m_DirtyBox;
    int32_t m_nRadius = 0;
    int32_t m_nHorizontal = 0;
    int32_t m_nVertical = 0;
    uint8_t m_nStartType = 0;
    int32_t m_nLastType = -1;
    float m_fSlopeThreshold = 0.0f;
    bool m_bDragging = false;
    // The primaries were out of range at drag start: nothing is painted.
    bool m_bRefused = false;
};

IEditBrush* CreateTerrainTypeBrush();

} // namespace EDIT
