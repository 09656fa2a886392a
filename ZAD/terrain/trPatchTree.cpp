/*
 * Covers the terrain with a quadtree of height-bounded nodes, walks it for a view to list the
 * patches in sight, and files render objects by patch. CollectVisible prepares the state kept in
 * members, WalkNode culls and chooses node sizes, and AddPatch writes the records, with
 * m_IndexGrid leading from a cell to its record. A pyramid of water and land bits serves the
 * reflection test and the surface queries. After a height change, UpdateNodeBounds and
 * UpdateWaterGrid each refresh their own structure. m_Lock guards only the object lists, so two
 * walks must not overlap.
 */
#include "ZAD/terrain/trPatchTree.h"

#include <algorithm>
#include <cmath>

#include "ZAD/config/reConfigVars.h"
#include "ZAD/scene/reRenderObj.h"
#include "ZAD/scene/reRenderView.h"
#include "ZAD/terrain/trTerrainPack.h"
#include "ZOK/world/geTerrain.h"

namespace ZAD {

int FloorLog2(uint32_t n)
{
    // 0 gives -1, which lets BitCount return 0 for it; 1 gives 0 and 1000 gives 9.
    int r = -1;
    while (n) {
        n >>= 1;
        ++r;
    }
    return r;
}

int LowestSetBit(uint32_t n)
{
    // Zero counts as aligned to a block of 2^28, so BoxHasSurface can start at cell 0 with a huge
    // block and shrink it to fit; 1 << 28 still fits in an int.
    if (n == 0)
        return 28;
    int r = 0;
    while (!(n & 1)) {
        n >>= 1;
        ++r;
    }
    return r;
}

float PatchRectDistanceSq(float x, float y, float x0, float y0, float x1, float y1)
{
    const float dx = x < x0 ? x0 - x : (x > x1 ? x - x1 : 0.0f);
    const float dy = y < y0 ? y0 - y : (y > y1 ? y - y1 : 0.0f);
    return dx * dx + dy * dy;
}

ZUB::Box PatchRecordBox(const VisiblePatch& p)
{
    return ZUB::Box(ZUB::Point(p.m_nColumn * kPatchUnits, p.m_nRow * kPatchUnits),
                    ZUB::Point((p.m_nColumn + p.m_nSize) * kPatchUnits, (p.m_nRow + p.m_nSize) * kPatchUnits));
}

// Row in the low 9 bits, column in the next 9, list index above: index 2, column 5 and row 7 give
// 526855. Column and row must stay below 512 or they spill into the next field, and an index of
// 8192 would reach the sign bit. The key -1 is kept for objects that are not filed.
int32_t PackPatchKey(int nIndex, int nColumn, int nRow) { return nIndex << 18 | nColumn << 9 | nRow; }

void UnpackPatchKey(int32_t nKey, int& nIndex, int& nColumn, int& nRow)
{
    nIndex = nKey >> 18;
    nColumn = (nKey >> 9) & 511;
    nRow = nKey & 511;
}

namespace {

// The number of bits of n (0 for 0).
int BitCount(uint32_t n) { return FloorLog2(n) + 1; }

} // namespace

TerrainPatchTree::TerrainPatchTree(const ZOK::Terrain& terrain) : m_Terrain(terrain)
{
    const int w = terrain.GetWidth(), h = terrain.GetHeight();
    m_nPatchColumns = w / kPatchSamples;
    m_nPatchRows = h / kPatchSamples;
    const int n = std::max(w, h) - 1;
    // The larger world side, in hundreds of units, goes up to a power of two: 1000 becomes 1 << 10
    // = 1024, a world size of 102400.
    uint32_t d = (uint32_t)std::max(terrain.GetWorldWidth(), terrain.GetWorldHeight()) / 100;
    if (d & (d - 1))
        d = 1u << BitCount(d);
    m_nWorldSize = (int)d * 100;
    // One sample more than a power of two, so that halving a span stays exact and neighbours share
    // their border sample: 501 samples are padded to 513, and 513 stay 513.
    m_nPaddedSamples = (n & (n - 1)) ? (1 << BitCount((uint32_t)n)) + 1 : n + 1;
    m_nPatchesPerSide = std::max(1, m_nPaddedSamples / kPatchSamples);

    // Counts a full tree down to one leaf per patch: 4 patches a side give 1 + 4 + 16 = 21 nodes
    // in 3 levels.
    m_nLevelCount = 1;
    m_nNodeCount = 1;
    for (int c = 1; c < m_nPatchesPerSide * m_nPatchesPerSide;) {
        ++m_nLevelCount;
        c *= 4;
        m_nNodeCount += c;
    }
    m_Nodes.resize(m_nNodeCount);
    ComputeNodeBounds(0, 1, 0, 0, m_nPaddedSamples - 1);

    const size_t nCells = (size_t)m_nPatchesPerSide * m_nPatchesPerSide;
    m_CellLists.resize(nCells);
    m_IndexGrid.assign(nCells, -1);

    m_nWaterWidth = (int)NextPowerOfTwo((uint32_t)(terrain.GetWorldWidth() + 799) / 800);
    m_nWaterHeight = (int)NextPowerOfTwo((uint32_t)(terrain.GetWorldHeight() + 799) / 800);
    // A grid of 16 by 8 cells gets 3 levels, the last one 4 by 2. A grid only one cell wide or
    // high gets none; then UpdateWaterGrid does nothing and BoxHasSurface answers false.
    const int nLevels = std::min(7, std::min(FloorLog2(m_nWaterWidth), FloorLog2(m_nWaterHeight)));
    for (int i = 0; i < nLevels; ++i)
        m_Pyramid.emplace_back((size_t)(m_nWaterWidth >> i) * (size_t)(m_nWaterHeight >> i), 0);
    UpdateWaterGrid(terrain.GetBounds());
}

TerrainPatchTree::~TerrainPatchTree()
{
    // Objects still filed forget their keys: they outlive the tree.
    for (auto& list : m_CellLists)
        for (IRenderObj* p : list)
            p->SetLodIndex(-1);
}

// There is no range check: x and y must lie inside the real grid, not merely the padded one.
int TerrainPatchTree::Sample(int x, int y) const { return m_Terrain.GetVisibleHeights()[x + y * m_Terrain.GetWidth()]; }

void TerrainPatchTree::ComputeNodeBounds(int a, int nDepth, int nColumn, int nRow, int nSpan)
{
    // The children of node a are 4a + 1 to 4a + 4, in the order origin, next column, next row,
    // both. WalkNode and UpdateNodeBoundsIn rely on the same numbering.
    Node& node = m_Nodes[a];
    const int w = m_Terrain.GetWidth(), h = m_Terrain.GetHeight();
    if (nSpan <= kPatchSamples || nDepth >= m_nLevelCount) {
        if (nColumn < w && nRow < h) {
            int nLow = Sample(nColumn, nRow);
            int nHigh = m_Terrain.GetWaterHeightAt(ZUB::Point((nColumn + 8) * 200, (nRow + 8) * 200));
            // The loops include the border samples shared with the next patches; without them a
            // peak on the edge would stick out of the bounds. The water height is taken once, at
            // the patch centre.
            for (int y = nRow; y <= nRow + kPatchSamples && y < h; ++y)
                for (int x = nColumn; x <= nColumn + kPatchSamples && x < w; ++x) {
                    const int v = Sample(x, y);
                    nLow = std::min(nLow, v);
                    nHigh = std::max(nHigh, v);
                }
            node.m_fLowest = nLow * 0.01f;
            node.m_fHighest = nHigh * 0.01f + (float)g_MaxVisHeight.m_nValue;
        } else {
            node.m_fLowest = 0.0f;
            node.m_fHighest = (float)g_MaxVisHeight.m_nValue;
        }
        node.m_nSelected = 1;
        return;
    }
    const int half = nSpan / 2;
    ComputeNodeBounds(4 * a + 1, nDepth + 1, nColumn, nRow, half);
    ComputeNodeBounds(4 * a + 2, nDepth + 1, nColumn + half, nRow, half);
    ComputeNodeBounds(4 * a + 3, nDepth + 1, nColumn, nRow + half, half);
    ComputeNodeBounds(4 * a + 4, nDepth + 1, nColumn + half, nRow + half, half);
    node.m_fLowest = m_Nodes[4 * a + 1].m_fLowest;
    node.m_fHighest = m_Nodes[4 * a + 1].m_fHighest;
    for (int i = 2; i <= 4; ++i) {
        node.m_fLowest = std::min(node.m_fLowest, m_Nodes[4 * a + i].m_fLowest);
        node.m_fHighest = std::max(node.m_fHighest, m_Nodes[4 * a + i].m_fHighest);
    }
    node.m_nSelected = 0;
}

// --- The walk -----------------------------------------------------------

void TerrainPatchTree::CollectVisible(RenderView& view)
{
    std::fill(m_IndexGrid.begin(), m_IndexGrid.end(), -1);
    // These two hold the eye's position in whole metres, not patch numbers; WalkNode compares them
    // with box edges in metres.
    m_nCameraColumn = (int)view.m_Eye.x;
    m_nCameraRow = (int)view.m_Eye.y;
    const float fRange = view.m_State.GetScalar(kScShadowmapRange);
    m_nNearDistanceSq = (int)(fRange * fRange);
    view.m_Patches.clear();
    // Records come from a pool kept per view and reused from its start, so the pointers in
    // m_Patches describe this walk only until the next one for the same view.
    m_pPool = &m_Records[&view];
    m_nPoolUsed = 0;
    // WalkNode, AddPatch and IsReflectionVisible read the view through this member, so they may
    // run only until it is cleared below.
    m_pView = &view;
    const float s = m_nWorldSize * 0.01f;
    WalkNode(0, Box3{0.0f, 0.0f, 0.0f, s, s, 0.0f}, kFrustumAllPlanes, 0, 0, m_nPaddedSamples - 1, false);
    m_pView = nullptr;
    // Sorting has to wait for the end of the walk: AddPatch finds records by their position in
    // m_Patches, and the positions in m_IndexGrid no longer match once the list is reordered.
    if (g_SortVis.m_nValue || g_EnableOC.m_nValue)
        std::sort(view.m_Patches.begin(), view.m_Patches.end(),
                  [](const VisiblePatch* a, const VisiblePatch* b) { return a->m_fDistanceSq < b->m_fDistanceSq; });
}

namespace {

PatchTreeBoxHook s_pfnBoxHook = nullptr;

// The debug colours of the nodes of 2, 4, 8 and 16 patches.
constexpr uint32_t kLodBoxColors[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFF000000u};

} // namespace

void SetPatchTreeBoxHook(PatchTreeBoxHook pfnHook) { s_pfnBoxHook = pfnHook; }
PatchTreeBoxHook GetPatchTreeBoxHook() { return s_pfnBoxHook; }

void TerrainPatchTree::ShowBox(const Box3& box, uint32_t nColor)
{
    if (!g_TerrainAABB.m_nValue || !s_pfnBoxHook)
        return;
    const float aMin[3] = {box.x0, box.y0, box.z0}, aMax[3] = {box.x1, box.y1, box.z1};
    s_pfnBoxHook(aMin, aMax, nColor);
}

void TerrainPatchTree::WalkNode(int a, Box3 box, uint32_t nClip, int nColumn, int nRow, int nSpan,
                                bool bParentSelected)
{
    Node& node = m_Nodes[a];
    const int s = nSpan / kPatchSamples;
    // The heights come from the node itself; those in the box passed by the caller are ignored.
    box.z0 = node.m_fLowest;
    box.z1 = node.m_fHighest;
    RenderView& view = *m_pView;
    // The mask that TestBox returns goes on to the children and into the patch record. Without a
    // valid frustum nothing is culled here and the mask stays as passed in.
    if (view.m_Frustum.m_bValid) {
        nClip = view.m_Frustum.TestBox(gfx::Vec3(box.x0, box.y0, box.z0), gfx::Vec3(box.x1, box.y1, box.z1), nClip);
        if (nClip == kFrustumOutside)
            return;
    }
    if (view.m_Flags[kRvReflection] && !IsReflectionVisible(box))
        return;
    const int w = m_Terrain.GetWidth(), h = m_Terrain.GetHeight();

    const int l = s == 2 ? 0 : s == 4 ? 1 : s == 8 ? 2 : s == 16 ? 3 : -1;
    if (g_BuildTerrainLOD.m_nValue && g_UseTerrainLOD.m_nValue && l >= 0 && g_MinTerrainLOD.m_nValue <= s &&
        s <= g_MaxTerrainLOD.m_nValue) {
        static ZOK::LuaFloat* const s_Distances[4] = {&g_LOD2Distance, &g_LOD4Distance, &g_LOD8Distance,
                                                       &g_LOD16Distance};
        // The modifier is a percentage: a distance of 200 with a modifier of 50 gives t = 100.
        // With a tolerance of 20 the squared limits are then 10000 and 14400.
        const float t = s_Distances[l]->m_fValue * g_DistanceModifier.m_fValue * 0.01f;
        const float fInner = t * t;
        const float fOuter = (g_LODToleranceTerrain.m_fValue + t) * (g_LODToleranceTerrain.m_fValue + t);
        float e = 0.0f;
        const float cx = (float)m_nCameraColumn, cy = (float)m_nCameraRow;
        if (m_nCameraColumn < (int)box.x0)
            e += (cx - box.x0) * (cx - box.x0);
        if (m_nCameraColumn > (int)box.x1)
            e += (cx - box.x1) * (cx - box.x1);
        if (m_nCameraRow < (int)box.y0)
            e += (cy - box.y0) * (cy - box.y0);
        if (m_nCameraRow > (int)box.y1)
            e += (cy - box.y1) * (cy - box.y1);
        const bool bMin = s == g_MinTerrainLOD.m_nValue;
        if (e > fInner || bMin) {
            if (!view.m_Flags[kRvReflection])
                ShowBox(box, kLodBoxColors[l]);
            // A node that reaches into the padding is not drawn as one patch; it is split until
            // its parts lie on the real grid or are single patches.
            const bool bInside = nColumn + nSpan <= w - 1 && nRow + nSpan <= h - 1;
            // Between the two limits a node is drawn whole only if it was chosen in the last walk
            // that reached it and no ancestor was, which keeps patches from flickering between
            // sizes while the eye moves around one limit. Beyond the outer limit, or at the
            // smallest allowed size, it is drawn whole regardless. The flag belongs to the tree,
            // so walks for different views share it.
            if (bInside && ((node.m_nSelected && !bParentSelected) || e > fOuter || bMin)) {
                node.m_nSelected = 1;
                AddPatch(nColumn / kPatchSamples, nRow / kPatchSamples, s, nClip, node.m_fLowest, node.m_fHighest);
                return;
            }
        }
    }
    if (s <= 1) {
        // The filter needs both variables to be nonzero; a zero in either one leaves it off.
        if (g_TPatchX.m_nValue && g_TPatchY.m_nValue &&
            (nColumn / kPatchSamples != g_TPatchX.m_nValue || nRow / kPatchSamples != g_TPatchY.m_nValue))
            return;
        if (!view.IsPlainPass())
            ShowBox(box, 0xFFFFFFFFu);
        if (nColumn < w - 1 && nRow < h - 1)
            AddPatch(nColumn / kPatchSamples, nRow / kPatchSamples, 1, nClip, node.m_fLowest, node.m_fHighest);
        return;
    }
    // Children must learn that this node was drawn whole before, since their own flags were not
    // updated while the walk stopped here. The old flag is therefore read before it is cleared.
    const bool bChildFlag = node.m_nSelected ? true : bParentSelected;
    node.m_nSelected = 0;
    const int half = nSpan / 2;
    const float mx = (box.x0 + box.x1) * 0.5f, my = (box.y0 + box.y1) * 0.5f;
    WalkNode(4 * a + 1, Box3{box.x0, box.y0, box.z0, mx, my, box.z1}, nClip, nColumn, nRow, half, bChildFlag);
    WalkNode(4 * a + 2, Box3{mx, box.y0, box.z0, box.x1, my, box.z1}, nClip, nColumn + half, nRow, half, bChildFlag);
    // Child 4 is visited before child 3, which sets the order of m_Patches when it is not sorted;
    // number, box and sample origin have to stay matched.
    WalkNode(4 * a + 4, Box3{mx, my, box.z0, box.x1, box.y1, box.z1}, nClip, nColumn + half, nRow + half, half,
             bChildFlag);
    WalkNode(4 * a + 3, Box3{box.x0, my, box.z0, mx, box.y1, box.z1}, nClip, nColumn, nRow + half, half, bChildFlag);
}

VisiblePatch* TerrainPatchTree::NewRecord()
{
    // Records are allocated one by one, so pointers already handed out stay valid when the pool
    // grows. Only the lights are cleared here; AddPatch sets the other fields it uses.
    if (m_nPoolUsed == m_pPool->size())
        m_pPool->push_back(std::make_unique<VisiblePatch>());
    VisiblePatch* p = (*m_pPool)[m_nPoolUsed++].get();
    p->m_Lights.clear();
    return p;
}

void TerrainPatchTree::AddPatch(int c, int r, int s, uint32_t nClip, float fLow, float fHigh)
{
    RenderView& view = *m_pView;
    const gfx::Vec3& eye = view.m_Eye;
    const int nCovered = m_nPatchesPerSide * m_nPatchesPerSide;
    int i0 = c, i1 = c, j0 = r, j1 = r;
    // A single patch outside a reflection also gets records for its up to eight neighbours,
    // without kDrawn. If the walk reaches such a neighbour later, its record is found through
    // m_IndexGrid and completed instead of being added twice.
    if (s == 1 && !view.m_Flags[kRvReflection]) {
        i0 = std::max(0, c - 1);
        i1 = std::min(m_nPatchColumns - 1, c + 1);
        j0 = std::max(0, r - 1);
        j1 = std::min(m_nPatchRows - 1, r + 1);
    } else {
        // The other cells under a large patch get a marker that is neither -1 nor a position in
        // the list. A later single patch next to it then adds no record for them, and only the
        // cell at (c, r) leads to the large patch.
        for (int j = r; j < r + s && j < m_nPatchesPerSide; ++j)
            for (int i = c; i < c + s && i < m_nPatchesPerSide; ++i)
                if (i != c || j != r)
                    m_IndexGrid[i + j * m_nPatchesPerSide] = nCovered;
    }
    for (int j = j0; j <= j1; ++j)
        for (int i = i0; i <= i1; ++i) {
            int32_t& idx = m_IndexGrid[i + j * m_nPatchesPerSide];
            if (idx != -1)
                continue;
            idx = (int32_t)view.m_Patches.size();
            VisiblePatch* p = NewRecord();
            p->m_nColumn = i;
            p->m_nRow = j;
            // A neighbour starts with the heights of the patch being added, size 1 and all clip
            // planes; its own visit replaces them below.
            p->m_fLowest = fLow;
            p->m_fHighest = fHigh;
            p->m_fDistanceSq = PatchRectDistanceSq(eye.x, eye.y, i * kPatchMetres, j * kPatchMetres,
                                                   (i + s) * kPatchMetres, (j + s) * kPatchMetres);
            p->m_nClipMask = kFrustumAllPlanes;
            p->m_nSize = 1;
            p->m_nFlags = 0;
            view.m_Patches.push_back(p);
        }
    const int32_t idx = m_IndexGrid[c + r * m_nPatchesPerSide];
    if (idx < 0 || idx >= (int32_t)view.m_Patches.size())
        return;
    VisiblePatch* p = view.m_Patches[idx];
    p->m_nFlags |= VisiblePatch::kDrawn;
    p->m_nClipMask = nClip;
    p->m_nSize = s;
    p->m_fDistanceSq = PatchRectDistanceSq(eye.x, eye.y, c * kPatchMetres, r * kPatchMetres, (c + s) * kPatchMetres,
                                           (r + s) * kPatchMetres);
    p->m_fLowest = fLow;
    p->m_fHighest = fHigh;
    const int hs = s * 16;
    // Distance from the eye to the patch edge along one axis, negative inside: for c = 2 and s = 1
    // the patch spans 64 to 96, so an eye at 100 gives |80 - 100| - 16 = 4.
    const int dx = std::abs(c * 32 + hs - m_nCameraColumn) - hs;
    const int dy = std::abs(r * 32 + hs - m_nCameraRow) - hs;
    const int d = (dx > 0 ? dx * dx : 0) + (dy > 0 ? dy * dy : 0);
    if (d < m_nNearDistanceSq)
        p->m_nFlags |= VisiblePatch::kNear;
    else
        p->m_nFlags &= ~VisiblePatch::kNear;
}

bool TerrainPatchTree::IsReflectionVisible(const Box3& box) const
{
    if (!g_CullReflection.m_nValue)
        return true;
    const float L = m_fReflectionWaterLevel;
    const gfx::Vec3& eye = m_pView->m_RealEye;
    if (eye.z < L || L > box.z1)
        return false;
    float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
    // Only the part of the box above the water can be mirrored, so its lower side is raised to the
    // water level.
    const float zs[2] = {std::max(box.z0, L), box.z1};
    for (float z : zs)
        for (float x : {box.x0, box.x1})
            for (float y : {box.y0, box.y1}) {
                // Finds where the line of sight from the real eye to a corner bounces off the
                // water. An eye 6 above the water and a corner 2 above it give g = 2 / 8, a
                // quarter of the way from the corner to the eye. With both on the water the corner
                // itself is taken.
                const float den = (eye.z - L) + (z - L);
                const float g = den != 0.0f ? (z - L) / den : 0.0f;
                const float ix = x + (eye.x - x) * g, iy = y + (eye.y - y) * g;
                x0 = std::min(x0, ix);
                x1 = std::max(x1, ix);
                y0 = std::min(y0, iy);
                y1 = std::max(y1, iy);
            }
    // The upper clamp keeps the result at 100000000 units, within an int32_t. The added 0.1 stops
    // a product just below a whole number from being cut down to the next lower one.
    auto clamp = [](float v) { return std::clamp(v, 0.0f, 1000000.0f); };
    auto units = [](float v) { return (int32_t)(v * 100.0f + 0.1f); };
    const ZUB::Box rect(ZUB::Point(units(clamp(x0)), units(clamp(y0))), ZUB::Point(units(clamp(x1)), units(clamp(y1))));
    return BoxHasSurface(rect, false);
}

// --- Cell lists ------------------------------------------------------------

int TerrainPatchTree::PositionToCell(float fMetres) const
{
    const int n = (int)(fMetres * 100.0f / kPatchUnits);
    // Positions off the grid are filed in the nearest border cell.
    return std::clamp(n, 0, m_nPatchesPerSide - 1);
}

void TerrainPatchTree::UpdateObject(IRenderObj* pObject, float fX, float fY)
{
    if (!pObject)
        return;
    const int c = PositionToCell(fX), r = PositionToCell(fY);
    // Cells beyond the key's reach cannot be filed (larger than any realm).
    if (c >= kMaxKeyCells || r >= kMaxKeyCells)
        return;
    // The lock covers the key as well as the lists, because removing one object can rewrite the
    // key of another.
    Platform::CSLock lock(m_Lock);
    const int32_t nKey = pObject->GetLodIndex();
    if (nKey != -1) {
        int i, oc, orow;
        UnpackPatchKey(nKey, i, oc, orow);
        if (oc == c && orow == r)
            return;
        RemoveLocked(pObject, nKey);
    }
    std::vector<IRenderObj*>& list = m_CellLists[c + r * m_nPatchesPerSide];
    // The object has already left its old cell here, so with a full list it ends up unfiled, with
    // key -1.
    if ((int)list.size() >= kMaxCellObjects)
        return;
    pObject->SetLodIndex(PackPatchKey((int)list.size(), c, r));
    list.push_back(pObject);
}

void TerrainPatchTree::RemoveObject(IRenderObj* pObject)
{
    if (!pObject)
        return;
    Platform::CSLock lock(m_Lock);
    const int32_t nKey = pObject->GetLodIndex();
    if (nKey != -1)
        RemoveLocked(pObject, nKey);
}

void TerrainPatchTree::RemoveLocked(IRenderObj* pObject, int32_t nKey)
{
    // The caller must hold m_Lock. The key is reset even when it turns out not to match a list
    // entry.
    int i, c, r;
    UnpackPatchKey(nKey, i, c, r);
    pObject->SetLodIndex(-1);
    if (c >= m_nPatchesPerSide || r >= m_nPatchesPerSide)
        return;
    std::vector<IRenderObj*>& list = m_CellLists[c + r * m_nPatchesPerSide];
    // A key that does not name this object is not trusted.
    if (i >= (int)list.size() || list[i] != pObject)
        return;
    // The last entry fills the gap, so no other entry moves: removing index 1 of 4 puts entry 3 at
    // index 1 and gives it a new key. When the object is itself the last one, its key must stay
    // -1, hence the check.
    IRenderObj* pLast = list.back();
    list[i] = pLast;
    list.pop_back();
    if (pLast != pObject)
        pLast->SetLodIndex(PackPatchKey(i, c, r));
}

void TerrainPatchTree::CopyCellList(int nColumn, int nRow, std::vector<IRenderObj*>& out)
{
    out.clear();
    if (nColumn < 0 || nRow < 0 || nColumn >= m_nPatchesPerSide || nRow >= m_nPatchesPerSide)
        return;
    // The copy lets the caller go through the list without holding the lock, but it does not keep
    // the objects alive.
    Platform::CSLock lock(m_Lock);
    const auto& list = m_CellLists[nColumn + nRow * m_nPatchesPerSide];
    out.assign(list.begin(), list.end());
}

size_t TerrainPatchTree::GetCellListSize(int nColumn, int nRow)
{
    // Unlike CopyCellList this does not check the range; column and row must lie inside the grid.
    Platform::CSLock lock(m_Lock);
    return m_CellLists[nColumn + nRow * m_nPatchesPerSide].size();
}

// --- Heights changed ---------------------------------------------------------

void TerrainPatchTree::UpdateNodeBounds(const ZUB::Box& box)
{
    const int w = m_Terrain.GetWidth(), h = m_Terrain.GetHeight();
    // Rounds outwards to whole samples, both ends included: a box from 450 to 450 covers samples 2
    // to 3.
    const int sx0 = std::max(0, box.min.x / 200), sy0 = std::max(0, box.min.y / 200);
    const int sx1 = std::min((box.max.x + 199) / 200, w - 1), sy1 = std::min((box.max.y + 199) / 200, h - 1);
    if (sx1 < sx0 || sy1 < sy0)
        return;
    UpdateNodeBoundsIn(0, 0, 0, m_nPaddedSamples - 1, sx0, sy0, sx1, sy1);
}

void TerrainPatchTree::UpdateNodeBoundsIn(int a, int nColumn, int nRow, int nSpan, int sx0, int sy0, int sx1,
                                          int sy1)
{
    // Nodes that only touch the area are updated too, because a border sample belongs to the
    // patches on both sides.
    if (nColumn > sx1 || nColumn + nSpan < sx0 || nRow > sy1 || nRow + nSpan < sy0)
        return;
    Node& node = m_Nodes[a];
    if (nSpan > kPatchSamples && 4 * a + 4 < m_nNodeCount) {
        const int half = nSpan / 2;
        UpdateNodeBoundsIn(4 * a + 1, nColumn, nRow, half, sx0, sy0, sx1, sy1);
        UpdateNodeBoundsIn(4 * a + 2, nColumn + half, nRow, half, sx0, sy0, sx1, sy1);
        UpdateNodeBoundsIn(4 * a + 4, nColumn + half, nRow + half, half, sx0, sy0, sx1, sy1);
        UpdateNodeBoundsIn(4 * a + 3, nColumn, nRow + half, half, sx0, sy0, sx1, sy1);
        // Bounds only ever widen here, since the old values take part in the minimum and maximum.
        // After ground is lowered they may be looser than needed, but they still enclose the
        // samples.
        for (int i = 1; i <= 4; ++i) {
            node.m_fLowest = std::min(node.m_fLowest, m_Nodes[4 * a + i].m_fLowest);
            node.m_fHighest = std::max(node.m_fHighest, m_Nodes[4 * a + i].m_fHighest);
        }
        return;
    }
    const int x0 = std::max(nColumn, sx0), x1 = std::min(nColumn + nSpan, sx1);
    const int y0 = std::max(nRow, sy0), y1 = std::min(nRow + nSpan, sy1);
    float fLow = node.m_fLowest * 100.0f;
    const int nWater = m_Terrain.GetWaterHeightAt(ZUB::Point((x0 + x1) * 100, (y0 + y1) * 100));
    float fHigh = std::max(node.m_fHighest * 100.0f, (float)nWater);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const float v = (float)Sample(x, y);
            fLow = std::min(fLow, v);
            fHigh = std::max(fHigh, v);
        }
    node.m_fLowest = fLow * 0.01f;
    node.m_fHighest = fHigh * 0.01f;
}

uint8_t TerrainPatchTree::GetPyramidCell(int nLevel, int x, int y) const
{
    if (nLevel < 0 || nLevel >= (int)m_Pyramid.size())
        return 0;
    const int w = m_nWaterWidth >> nLevel, h = m_nWaterHeight >> nLevel;
    if (x < 0 || y < 0 || x >= w || y >= h)
        return 0;
    return m_Pyramid[nLevel][x + (size_t)y * w];
}

void TerrainPatchTree::UpdateWaterGrid(const ZUB::Box& box)
{
    if (m_Pyramid.empty())
        return;
    const int w = m_Terrain.GetWidth(), h = m_Terrain.GetHeight();
    const int x1 = std::min((box.max.x + 199) / 200, w), y1 = std::min((box.max.y + 199) / 200, h);
    // Cells are 800 units, or 4 samples, wide, and the end is exclusive: a box from 1000 to 1800
    // clears cells 1 and 2 and reads samples 3 to 12 again.
    int cx0 = std::max(0, box.min.x / 800), cy0 = std::max(0, box.min.y / 800);
    int cx1 = std::min((x1 * 200 + 799) / 800, m_nWaterWidth), cy1 = std::min((y1 * 200 + 799) / 800, m_nWaterHeight);
    std::vector<uint8_t>& level0 = m_Pyramid[0];
    for (int cy = cy0; cy < cy1; ++cy)
        std::fill(level0.begin() + cx0 + (size_t)cy * m_nWaterWidth, level0.begin() + cx1 + (size_t)cy * m_nWaterWidth,
                  0);
    // Every sample in or next to a cleared cell is read again, so a cell
    // is never left with only part of its samples.
    const int sx0 = std::max(0, cx0 * 4 - 1), sx1 = std::min(w, cx1 * 4 + 1);
    const int sy0 = std::max(0, cy0 * 4 - 1), sy1 = std::min(h, cy1 * 4 + 1);
    for (int y = sy0; y < sy1; ++y)
        for (int x = sx0; x < sx1; ++x) {
            const int nWater = m_Terrain.GetWaterHeightAt(ZUB::Point(x * 200, y * 200));
            // Bit 1 marks a sample below the water height, bit 2 one at or above it; a cell can
            // hold both.
            const uint8_t bit = Sample(x, y) < nWater ? 1 : 2;
            // A sample also marks the cells within one sample spacing of it: sample 4, at 800,
            // reaches from 600 to 1000 and so marks cells 0 and 1. The limits keep it to cells
            // that were cleared above.
            const int ay = std::max(cy0, (y * 200 - 200) / 800), by = std::min(cy1 - 1, (y * 200 + 200) / 800);
            const int ax = std::max(cx0, (x * 200 - 200) / 800), bx = std::min(cx1 - 1, (x * 200 + 200) / 800);
            for (int cy = ay; cy <= by; ++cy)
                for (int cx = ax; cx <= bx; ++cx)
                    level0[cx + (size_t)cy * m_nWaterWidth] |= bit;
        }
    for (int i = 1; i < (int)m_Pyramid.size(); ++i) {
        const int lw = m_nWaterWidth >> (i - 1), lh = m_nWaterHeight >> (i - 1);
        // Whole pairs of lower cells: an upper cell is cleared only when
        // both of its lower rows and columns are ORed in again.
        cx0 &= ~1;
        cy0 &= ~1;
        cx1 = std::min((cx1 + 1) & ~1, lw);
        cy1 = std::min((cy1 + 1) & ~1, lh);
        const std::vector<uint8_t>& lower = m_Pyramid[i - 1];
        std::vector<uint8_t>& upper = m_Pyramid[i];
        const int uw = lw / 2;
        for (int cy = cy0; cy < cy1; ++cy) {
            uint8_t* pUp = upper.data() + (size_t)(cy / 2) * uw;
            // Two lower rows feed one upper row, so it is cleared only on the even one; clearing
            // it again on the odd row would lose the bits of the first.
            if (!(cy & 1))
                std::fill(pUp + cx0 / 2, pUp + cx1 / 2, 0);
            const uint8_t* pLow = lower.data() + (size_t)cy * lw;
            for (int cx = cx0; cx < cx1; ++cx)
                pUp[cx / 2] |= pLow[cx];
        }
        cx0 /= 2;
        cy0 /= 2;
        cx1 /= 2;
        cy1 /= 2;
    }
}

bool TerrainPatchTree::BoxHasSurface(const ZUB::Box& box, bool bLand) const
{
    if (m_Pyramid.empty())
        return false;
    const uint8_t bit = bLand ? 2 : 1;
    const int x0 = std::max(0, box.min.x / 800), y0 = std::max(0, box.min.y / 800);
    // The end is rounded up and exclusive, so a box from 900 to 900 covers cell 1, while one from
    // 800 to 800 covers none and answers false.
    const int x1 = std::min((box.max.x + 799) / 800, m_nWaterWidth);
    const int y1 = std::min((box.max.y + 799) / 800, m_nWaterHeight);
    if (x1 <= x0 || y1 <= y0)
        return false;
    const int nTop = (int)m_Pyramid.size() - 1;
    for (int a = y0; a < y1;) {
        // Cuts the range into aligned blocks of powers of two, each as large as its start and the
        // end allow: rows 0 to 2 become a block of 2 and a block of 1.
        int i = LowestSetBit((uint32_t)a);
        while (a + (1 << i) > y1)
            --i;
        for (int b = x0; b < x1;) {
            int j = LowestSetBit((uint32_t)b);
            while (b + (1 << j) > x1)
                --j;
            // The shorter side of the block sets the level, so that no cell read sticks out of the
            // block and reports a surface outside the box. With i = 3 and j = 1 the level is 1,
            // and 4 rows of 1 cell are read.
            const int L = std::min(std::min(i, j), nTop);
            for (int cy = a >> L; cy < (a + (1 << i)) >> L; ++cy)
                for (int cx = b >> L; cx < (b + (1 << j)) >> L; ++cx)
                    if (GetPyramidCell(L, cx, cy) & bit)
                        return true;
            b += 1 << j;
        }
        a += 1 << i;
    }
    return false;
}

bool TerrainPatchTree::ChunkHasSurface(int nRow, int nColumn, int nLevel, bool bLand) const
{
    // Level 2 cells are 800 << 2 = 3200 units wide, which is the size of a chunk at nLevel 0.
    // Levels the pyramid does not have, and cells outside it, give false. The row comes first
    // here, but second in GetPyramidCell.
    return (GetPyramidCell(nLevel + 2, nColumn, nRow) & (bLand ? 2 : 1)) != 0;
}

} // namespace ZAD
