// Water in the editor: flooding basins, draining bodies of water, and the
// two water brushes.
//
// Water is a level per node of the terrain's water grid (w2 x h2 nodes,
// node (i, j) at world point (i x 800, j x 800), 0 = dry). The ground at a
// node is the visible height layer sampled there.
//
// FloodWater pours water of level L breadth-first from a start node: it
// covers every node reachable through 4-connected nodes whose ground lies
// below L, and gives one ring of shore nodes (8-connected neighbours whose
// ground lies above L) the level too, so the water surface meets the
// shore; shore nodes are not expanded. DrainWater clears every node with
// water 4-connected to the start, whatever its level. Both return how many
// nodes they set and the box of the nodes they changed in world units
// (node box x 800, max exclusive).
//
// AddWaterBrush replaces the body under the cursor with one whose level is
// the ground height at the cursor (dragging uphill raises it step by step);
// RemoveWaterBrush drains the body under the cursor. Both end their drag
// with a HeightEditOp over the water they changed.
//
// Threads: under the game lock.
#pragma once

#include <cstdint>

#include "ZOK/editor/edEditor.h"
#include "ZUB/core/crBox.h"

namespace ZOK {
class Realm;
class Terrain;
}

namespace EDIT {

// Nodes set; out gets the changed nodes' box (empty when none changed).
int FloodWater(const ZUB::Point& start, ZOK::Terrain* pTerrain, int nLimit, int nLevel, ZUB::Box& out);
// The first neighbour of node (i, j), orthogonal ones first, that lies in
// the grid with its ground below the level.
bool FindFloodStart(const ZOK::Terrain* pTerrain, int nLevel, int i, int j, int& outI, int& outJ);
// Nodes cleared; an empty region means the whole grid, else only nodes
// inside it (region / 800, max exclusive) are visited.
int DrainWater(ZOK::Terrain* pTerrain, const ZUB::Point& start, ZUB::Box& out, const ZUB::Box& region);

// "ApplyWater": the body of water holding the node of p is drained and
// water is poured from p at p's height; a point without a height pours at
// the ground's height there, and heights beyond a water level's range are
// held to 0..65535. The terrain's height and passability boxes and the
// surfaces on water are renewed over what changed. No undo is recorded.
// Returns the changed box (empty without a realm terrain or a change).
ZUB::Box ApplyWater(ZOK::Realm* pRealm, const ZUB::Point& p);

// The ground under node (i, j): the visible layer sampled at the node.
int GroundAtNode(const ZOK::Terrain* pTerrain, int i, int j);

class WaterBrushBase : public IEditBrush, public ZUB::CRefCounted {
public:
    ~WaterBrushBase() override { WaterBrushBase::Done(); }
    void Init(ZOK::Terrain* pTerrain) override;
    void Done() override;
    void EndDrag(const ZUB::Point& cursor, ZUB::RCPtr<IEditOp>& out) override;

    const ZUB::Box& GetChangeBox() const { return m_ChangeBox; }

protected:
    // The water under the cursor changed in the box: the renderer, the
    // passability and the surfaces on water are told.
    void AfterChange();
    void Snapshot();

    ZOK::Terrain* m_pTerrain = nullptr;
    std::vector<uint16_t> m_WaterSnapshot;
    // The last application's box, and every application's of this drag.
    ZUB::Box m_ChangeBox;
    ZUB::Box m_DragBox;
};

class AddWaterBrush : public WaterBrushBase {
public:
    AddWaterBrush() { Init(nullptr); }
    void BeginDrag(const ZUB::Point& cursor) override;
    void Drag(const ZUB::Point& cursor) override { Apply(cursor); }
    void EndDrag(const ZUB::Point& cursor, ZUB::RCPtr<IEditOp>& out) override;

private:
    void Apply(const ZUB::Point& p);
};

class RemoveWaterBrush : public WaterBrushBase {
public:
    RemoveWaterBrush() { Init(nullptr); }
    void BeginDrag(const ZUB::Point& cursor) override;
    void Drag(const ZUB::Point&) override { }
};

IEditBrush* CreateAddWaterBrush();
IEditBrush* CreateRemoveWaterBrush();

} // namespace EDIT
