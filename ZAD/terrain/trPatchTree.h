// The terrain patch tree: the terrain of the current realm cut into square
// patches of 16 height intervals (17 x 17 samples, 3200 units, 32 m) and
// arranged in a complete quadtree whose leaves are single patches.
//
// Node 0 is the root; the children of node a are 4a+1 (low x, low y),
// 4a+2 (high x, low y), 4a+3 (low x, high y) and 4a+4 (high x, high y).
// Each node keeps the lowest and highest height (metres) under it and a
// selected byte: 1 when it was drawn as one patch of its size in the last
// walk, which gives the level-of-detail hysteresis.
//
// Once per render view CollectVisible walks the tree: nodes outside the
// view's frustum (and, in reflection views, nodes no water can mirror) are
// dropped, a level of detail is picked per node, and one VisiblePatch
// record per drawn patch goes into the view, plus the eight neighbours of
// every drawn single patch (flags 0 unless drawn themselves). The records
// belong to the tree (one pool per view, reused); the view holds pointers
// to them until its next walk or until the tree is destroyed.
//
// The tree also keeps, per patch, a list of render objects standing on it
// (filed under a key in the object's renderer base), and a pyramid of
// 800-unit cells telling where water and dry ground lie: bit 0 (1) some
// sample in or next to the cell lies below the water surface, bit 1 (2)
// some sample lies at or above it; each level ORs four cells of the one
// below.
//
// Filing keys hold the list index (13 bits), the patch column and row
// (9 bits each): every realm size up to 8193 samples (512 patches a side)
// fits, and a list holds at most 8191 objects; more stay unfiled (key -1).
//
// Threads: the cell lists are shared between the threads that create and
// move render objects and the thread that prepares views; every list
// operation holds the tree's lock. CollectVisible runs on the thread that
// prepares views, one view at a time.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "Platform/ptSync.h"
#include "ZAD/scene/reVisiblePatch.h"
#include "ZUB/core/crBox.h"

namespace ZOK {
class Terrain;
}

namespace ZAD {

class IRenderObj;
class RenderView;

// The index of the highest set bit (-1 for 0).
int FloorLog2(uint32_t n);
// The index of the lowest set bit; 28 for 0.
int LowestSetBit(uint32_t n);
// Squared 2-D distance from (x, y) to the rectangle [x0, x1] x [y0, y1].
float PatchRectDistanceSq(float x, float y, float x0, float y0, float x1, float y1);
// The unit box of a record's square, no z range.
ZUB::Box PatchRecordBox(const VisiblePatch& p);

// zad.TerrainAABB: the walk shows the boxes of the nodes it takes (corners in
// metres, A8R8G8B8 colour) through this hook, which the engine points at its
// debug drawing; none by default.
using PatchTreeBoxHook = void (*)(const float aMin[3], const float aMax[3], uint32_t nColor);
void SetPatchTreeBoxHook(PatchTreeBoxHook pfnHook);
PatchTreeBoxHook GetPatchTreeBoxHook();

// Filing key of a render object in a cell list.
constexpr int kMaxCellObjects = 8191;
constexpr int kMaxKeyCells = 512;
int32_t PackPatchKey(int nIndex, int nColumn, int nRow);
void UnpackPatchKey(int32_t nKey, int& nIndex, int& nColumn, int& nRow);

class TerrainPatchTree {
public:
    struct Node {
        float m_fLowest = 0.0f;
        float m_fHighest = 0.0f;
        uint8_t m_nSelected = 0;
    };

    explicit TerrainPatchTree(const ZOK::Terrain& terrain);
    ~TerrainPatchTree();
    TerrainPatchTree(const TerrainPatchTree&) = delete;
    TerrainPatchTree& operator=(const TerrainPatchTree&) = delete;

    // Fills the view's visible-patch list (see the file comment).
    void CollectVisible(RenderView& view);

    // Files the object in the list of the patch under (x, y) metres; an
    // object already there is left alone.
    void UpdateObject(IRenderObj* pObject, float fX, float fY);
    void RemoveObject(IRenderObj* pObject);
    // A copy of a patch's list, taken under the lock.
    void CopyCellList(int nColumn, int nRow, std::vector<IRenderObj*>& out);
    size_t GetCellListSize(int nColumn, int nRow);

    // Heights changed in the unit box: bounds widen (never shrink) and the
    // water pyramid is rebuilt there.
    void UpdateNodeBounds(const ZUB::Box& box);
    void UpdateWaterGrid(const ZUB::Box& box);
    // Water (bLand false) or dry ground (true) anywhere in the unit box.
    bool BoxHasSurface(const ZUB::Box& box, bool bLand) const;
    // The same for one cell of pyramid level (level + 2): level 0 cells are
    // single patches.
    bool ChunkHasSurface(int nRow, int nColumn, int nLevel, bool bLand) const;

    // The reflection view's water plane (metres), set by the renderer-side
    // terrain before the reflection view is walked.
    void SetReflectionWaterLevel(float f) { m_fReflectionWaterLevel = f; }

    int GetNodeCount() const { return m_nNodeCount; }
    int GetLevelCount() const { return m_nLevelCount; }
    int GetPatchesPerSide() const { return m_nPatchesPerSide; }
    int GetPaddedSamples() const { return m_nPaddedSamples; }
    int GetWorldSize() const { return m_nWorldSize; }
    int GetPatchColumns() const { return m_nPatchColumns; }
    int GetPatchRows() const { return m_nPatchRows; }
    const Node& GetNode(int n) const { return m_Nodes[n]; }
    int GetWaterGridWidth() const { return m_nWaterWidth; }
    int GetWaterGridHeight() const { return m_nWaterHeight; }
    int GetPyramidLevels() const { return (int)m_Pyramid.size(); }
    uint8_t GetPyramidCell(int nLevel, int x, int y) const;
    // metres x 100 / 3200, clamped to the patches a side.
    int PositionToCell(float fMetres) const;

private:
    struct Box3 {
        float x0, y0, z0, x1, y1, z1;
    };

    void ComputeNodeBounds(int a, int nDepth, int nColumn, int nRow, int nSpan);
    void WalkNode(int a, Box3 box, uint32_t nClip, int nColumn, int nRow, int nSpan, bool bParentSelected);
    // Hands the node's box to the debug drawing when zad.TerrainAABB is set.
    void ShowBox(const Box3& box, uint32_t nColor);
    void AddPatch(int c, int r, int s, uint32_t nClip, float fLow, float fHigh);
    VisiblePatch* NewRecord();
    bool IsReflectionVisible(const Box3& box) const;
    void UpdateNodeBoundsIn(int a, int nColumn, int nRow, int nSpan, int sx0, int sy0, int sx1, int sy1);
    void RemoveLocked(IRenderObj* pObject, int32_t nKey);
    int Sample(int x, int y) const;

    Platform::CriticalSection m_Lock;
    RenderView* m_pView = nullptr;
    const ZOK::Terrain& m_Terrain;
    std::vector<Node> m_Nodes;
    int m_nNodeCount = 0;
    int m_nLevelCount = 0;
    int m_nPatchesPerSide = 0;
    int m_nPatchColumns = 0;
    int m_nPatchRows = 0;
    std::vector<int32_t> m_IndexGrid;
    std::vector<std::vector<IRenderObj*>> m_CellLists;
    int m_nCameraColumn = 0;
    int m_nCameraRow = 0;
    int m_nNearDistanceSq = 0;
    int m_nWorldSize = 0;
    int m_nPaddedSamples = 0;
    int m_nWaterWidth = 0;
    int m_nWaterHeight = 0;
    std::vector<std::vector<uint8_t>> m_Pyramid;
    float m_fReflectionWaterLevel = 0.0f;
    // Records of each view walked, reused from walk to walk.
    std::map<const RenderView*, std::vector<std::unique_ptr<VisiblePatch>>> m_Records;
    std::vector<std::unique_ptr<VisiblePatch>>* m_pPool = nullptr;
    size_t m_nPoolUsed = 0;
};

} // namespace ZAD
