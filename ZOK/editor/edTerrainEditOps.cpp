/*
 * Records rectangles of terrain grids before and after an edit and writes one side back on undo or
 * redo. The constructors clip the box, turn world units into grid indices and copy rows out of
 * whole grids; Apply copies them into the terrain, marks the box dirty and updates what depends on
 * it. Empty vectors carry meaning throughout: they mark an operation that does nothing, or a layer
 * to leave alone. Grids must be written before the refresh steps, which work on the terrain as it
 * then stands.
 */
#include "ZOK/editor/edTerrainEditOps.h"

#include <algorithm>
#include <cstring>

#include "ZOK/objects/geObject.h"
#include "ZOK/world/geMap.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geSession.h"
#include "ZOK/world/geTerrain.h"

namespace EDIT {

namespace {

constexpr int kSpacing = ZOK::Terrain::kHeightSpacing;
constexpr int kWaterSpacing = ZOK::Terrain::kWaterSpacing;

// The box clipped to the world extent; false when it is empty (max below
// min on an axis, or an inverted z range).
bool ClipBox(const ZUB::Box& in, int nWorldWidth, int nWorldHeight, ZUB::Box& out)
{
    // Height only serves to reject an inverted box; the clipped result is built from x and y
    // alone.
    if (in.HasZ() && in.max.z < in.min.z)
        return false;
    out.min = ZUB::Point(std::max(in.min.x, 0), std::max(in.min.y, 0));
    out.max = ZUB::Point(std::min(in.max.x, nWorldWidth), std::min(in.max.y, nWorldHeight));
    // Equality is allowed, so a box touching the world's edge survives with max equal to min. On a
    // world 12800 wide, 12700 to 13000 becomes 12700 to 12800.
    return out.max.x >= out.min.x && out.max.y >= out.min.y;
}

// Samples sit on both edges, hence one more than the cells: 12800 / 200 + 1 = 65.
int SamplesOf(int nWorld) { return nWorld / kSpacing + 1; }
// For a width of 12800 this is (65 * 200 + 599) / 800 + 1 = 17. The constructor uses it as the row
// stride of the water grids, so it must agree with their real width.
int NodesOf(int nWorld) { return (SamplesOf(nWorld) * kSpacing + 599) / kWaterSpacing + 1; }

template <class T>
void CopyOut(const T* pGrid, int nStride, int x0, int y0, int w, int h, std::vector<T>& out)
{
    // The copy is packed with stride w, whatever the stride of the grid. The caller must keep the
    // rectangle inside the grid, as nothing is checked here.
    out.resize(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        std::memcpy(&out[static_cast<size_t>(y) * w], pGrid + static_cast<size_t>(y0 + y) * nStride + x0,
                    sizeof(T) * w);
}

template <class T>
void CopyIn(const std::vector<T>& rect, int nStride, int x0, int y0, int w, int h, T* pGrid)
{
    // The reverse of CopyOut: w and h must be those the rectangle was cut with, or rows shift and
    // reads pass its end.
    for (int y = 0; y < h; ++y)
        std::memcpy(pGrid + static_cast<size_t>(y0 + y) * nStride + x0, &rect[static_cast<size_t>(y) * w],
                    sizeof(T) * w);
}

bool SameSize(const ZOK::Terrain* pTerrain, int nWorldWidth, int nWorldHeight)
{
    // A null terrain counts as a mismatch, so callers may use the pointer once this returns true.
    return pTerrain && pTerrain->GetWorldWidth() == nWorldWidth && pTerrain->GetWorldHeight() == nWorldHeight;
}

// The edit changed what lies under objects: passability over the box is
// rebuilt and the surfaces of the objects there stamped again.
void ReapplyAfterEdit(ZOK::Realm* pRealm, const ZUB::Box& box, uint32_t nMask)
{
    // ClipBox lets max equal min; the added unit keeps such an area from being zero wide.
    ZUB::Box area = box;
    area.max.x += 1;
    area.max.y += 1;
    pRealm->GetTerrain()->UnionPassDirty(area);
    pRealm->ReapplySurfaces(area, nMask, kEveryStamp);
}

} // namespace

ZOK::Realm* CurrentEditRealm() { return ::g_pGameSession ? ::g_pGameSession->GetRealm() : nullptr; }

// ----- Heights
// ----------------------------------------------------------------------

HeightEditOp::HeightEditOp(const uint16_t* pLogicBefore, const uint16_t* pVisibleBefore,
                           const uint16_t* pWaterBefore, const uint16_t* pLogicAfter, const uint16_t* pVisibleAfter,
                           const uint16_t* pWaterAfter, const ZUB::Box& box, int nWorldWidth, int nWorldHeight,
                           uint32_t nSurfaceMask)
    : m_nWorldWidth(nWorldWidth), m_nWorldHeight(nWorldHeight), m_nSurfaceMask(nSurfaceMask)
{
    // The logic grids are required even for a water edit, because an empty logic rectangle marks
    // the whole operation as empty.
    if (nWorldWidth <= 0 || nWorldHeight <= 0 || !pLogicBefore || !pLogicAfter
        || !ClipBox(box, nWorldWidth, nWorldHeight, m_Box)) {
        // ClipBox may already have stored an inverted box, so it is reset. The vectors stay empty
        // and Apply returns at once.
        m_Box = ZUB::Box();
        return;
    }
    const int nStride = SamplesOf(nWorldWidth);
    m_nX0 = m_Box.min.x / kSpacing;
    m_nY0 = m_Box.min.y / kSpacing;
    // Both end samples are kept: a box from 350 to 650 covers samples 1 to 3, so the width is 3. A
    // box ending at 12800 reaches sample 64, the last of 65.
    m_nW = m_Box.max.x / kSpacing - m_nX0 + 1;
    m_nH = m_Box.max.y / kSpacing - m_nY0 + 1;
    CopyOut(pLogicBefore, nStride, m_nX0, m_nY0, m_nW, m_nH, m_LogicBefore);
    CopyOut(pLogicAfter, nStride, m_nX0, m_nY0, m_nW, m_nH, m_LogicAfter);
    if (pVisibleBefore && pVisibleAfter) {
        CopyOut(pVisibleBefore, nStride, m_nX0, m_nY0, m_nW, m_nH, m_VisibleBefore);
        CopyOut(pVisibleAfter, nStride, m_nX0, m_nY0, m_nW, m_nH, m_VisibleAfter);
    }
    if (pWaterBefore && pWaterAfter) {
        const int nWaterStride = NodesOf(nWorldWidth);
        // The coarser water grid needs its own rectangle: the same box from 350 to 650 covers only
        // node 0.
        m_nWX0 = m_Box.min.x / kWaterSpacing;
        m_nWY0 = m_Box.min.y / kWaterSpacing;
        m_nWW = m_Box.max.x / kWaterSpacing - m_nWX0 + 1;
        m_nWH = m_Box.max.y / kWaterSpacing - m_nWY0 + 1;
        CopyOut(pWaterBefore, nWaterStride, m_nWX0, m_nWY0, m_nWW, m_nWH, m_WaterBefore);
        CopyOut(pWaterAfter, nWaterStride, m_nWX0, m_nWY0, m_nWW, m_nWH, m_WaterAfter);
    }
}

void HeightEditOp::Apply(ZOK::Realm* pRealm, const std::vector<uint16_t>& logic, const std::vector<uint16_t>& visible,
                         const std::vector<uint16_t>& water)
{
    ZOK::Terrain* pTerrain = pRealm ? pRealm->GetTerrain() : nullptr;
    if (logic.empty() || !SameSize(pTerrain, m_nWorldWidth, m_nWorldHeight))
        return;
    // The stride now comes from the terrain, and SameSize has made sure its extent is the one the
    // rectangle was cut for.
    CopyIn(logic, pTerrain->GetWidth(), m_nX0, m_nY0, m_nW, m_nH, pTerrain->GetBaseHeights());
    // Empty means this layer was not recorded, so the terrain keeps what it has.
    if (!visible.empty())
        CopyIn(visible, pTerrain->GetWidth(), m_nX0, m_nY0, m_nW, m_nH, pTerrain->GetVisibleHeights());
    if (!water.empty())
        CopyIn(water, pTerrain->GetWaterWidth(), m_nWX0, m_nWY0, m_nWW, m_nWH, pTerrain->GetWaterHeights());
    pTerrain->UnionHeightDirty(m_Box);
    RefreshGroundInBox(m_Box, pRealm);
    ReapplyAfterEdit(pRealm, m_Box, m_nSurfaceMask);
}

ZUB::RCPtr<IEditOp> CreateHeightEditOp(const uint16_t* pLogicBefore, const uint16_t* pVisibleBefore,
                                       const uint16_t* pWaterBefore, const uint16_t* pLogicAfter,
                                       const uint16_t* pVisibleAfter, const uint16_t* pWaterAfter,
                                       const ZUB::Box& box, int nWorldWidth, int nWorldHeight, uint32_t nSurfaceMask)
{
    return ZUB::RCPtr<IEditOp>(new HeightEditOp(pLogicBefore, pVisibleBefore, pWaterBefore, pLogicAfter,
                                                pVisibleAfter, pWaterAfter, box, nWorldWidth, nWorldHeight,
                                                nSurfaceMask));
}

// ----- Types
// ------------------------------------------------------------------------

TypeEditOp::TypeEditOp(const uint8_t* pBefore, const uint8_t* pAfter, const ZUB::Box& box, int nWorldWidth,
                       int nWorldHeight)
    : m_nWorldWidth(nWorldWidth), m_nWorldHeight(nWorldHeight)
{
    if (nWorldWidth <= 0 || nWorldHeight <= 0 || !pBefore || !pAfter
        || !ClipBox(box, nWorldWidth, nWorldHeight, m_Box)) {
        m_Box = ZUB::Box();
        return;
    }
    const int nCellsX = nWorldWidth / kSpacing, nCellsY = nWorldHeight / kSpacing;
    // Gives the first cell after the box. A max of 650 touches cell 3 and gives 4, a max of 600
    // gives 3, and a box with min and max both 600 still gets cell 3 through an end of 4.
    const auto end = [](int nMin, int nMax) {
        return nMax / kSpacing + ((nMax % kSpacing) != 0 || nMax == nMin ? 1 : 0);
    };
    m_nX0 = m_Box.min.x / kSpacing;
    m_nY0 = m_Box.min.y / kSpacing;
    // A one-unit box on the far edge would reach one cell past the grid.
    const int x1 = std::min(end(m_Box.min.x, m_Box.max.x), nCellsX);
    const int y1 = std::min(end(m_Box.min.y, m_Box.max.y), nCellsY);
    // A box lying wholly on the far edge has no cell: at 12800 of 12800 the start is 64 and the
    // clipped end also 64, so the operation becomes empty.
    if (x1 <= m_nX0 || y1 <= m_nY0) {
        m_Box = ZUB::Box();
        return;
    }
    m_nW = x1 - m_nX0;
    m_nH = y1 - m_nY0;
    CopyOut(pBefore, nCellsX, m_nX0, m_nY0, m_nW, m_nH, m_Before);
    CopyOut(pAfter, nCellsX, m_nX0, m_nY0, m_nW, m_nH, m_After);
}

void TypeEditOp::Apply(ZOK::Realm* pRealm, const std::vector<uint8_t>& types)
{
    ZOK::Terrain* pTerrain = pRealm ? pRealm->GetTerrain() : nullptr;
    if (types.empty() || !SameSize(pTerrain, m_nWorldWidth, m_nWorldHeight))
        return;
    CopyIn(types, pTerrain->GetCellsX(), m_nX0, m_nY0, m_nW, m_nH, pTerrain->GetTypes());
    // Both type grids receive the same cells, so they agree over the rectangle after an undo or
    // redo.
    CopyIn(types, pTerrain->GetCellsX(), m_nX0, m_nY0, m_nW, m_nH, pTerrain->GetLoadedTypes());
    pTerrain->UnionTypeDirty(m_Box);
    ReapplyAfterEdit(pRealm, m_Box, kSurfacesTypes);
}

ZUB::RCPtr<IEditOp> CreateTypeEditOp(const uint8_t* pBefore, const uint8_t* pAfter, const ZUB::Box& box,
                                     int nWorldWidth, int nWorldHeight)
{
    return ZUB::RCPtr<IEditOp>(new TypeEditOp(pBefore, pAfter, box, nWorldWidth, nWorldHeight));
}

// ----- Ground refresh
// ---------------------------------------------------------------

void RefreshGroundInBox(const ZUB::Box& box, ZOK::Realm* pRealm)
{
    if (!pRealm)
        pRealm = CurrentEditRealm();
    ZOK::Terrain* pTerrain = pRealm ? pRealm->GetTerrain() : nullptr;
    if (!pTerrain)
        return;
    // Must come before the collection, or grass still packed would be missing from the objects
    // found in the box.
    pTerrain->UnpackGrass(box);
    if (ZOK::CMap* pMap = pRealm->GetMap()) {
        ZOK::CMap::ObjectVector objects;
        pMap->CollectBox(box, objects, 0, 0xFFFFFFFFu);
        for (ZOK::GameObject* pObject : objects)
            if (!pObject->GetPos().HasZ())
                pObject->SetFlags(ZOK::kGofPosChanged);
    }
    // Pairs with the unpacking above and runs even without a map, so a new early return between
    // the two would leave the grass unpacked.
    pTerrain->PackGrass(box);
}

} // namespace EDIT
