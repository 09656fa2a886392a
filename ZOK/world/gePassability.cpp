// The seven passability grids of 50-unit cells: their reset, their rebuild
// from heights, water and walkable surfaces, the stamping of object
// surfaces and the sailable-water erosion.
//
// Grids: 0 land (walkable), 1 deep water (deeper than the depth limit),
// 2 water (passable by water: a copy of 3 after a rebuild, or the
// ".grid.watr" file), 3 sailable (deep water far enough from the shore, the
// ".deepwatr" file), 4 gate surface, 5 raised surface (walk or road surface
// at or above the ground), 6 blocked by a blockpass surface.
//
// A cell is impassable on land when the water over it is deeper than the
// depth limit, or when the heights around it differ by more than the slope
// limit (terrain) or the height-difference limit (walkable surfaces). The
// outermost ring of cells is never passable.
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "ZOK/app/appConfig.h"
#include "ZOK/lua/luaVars.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geSession.h"
#include "ZOK/world/geWalkable.h"
#include "ZOK/world/geTerrain.h"
#include "ZUB/core/crAngle.h"
#include "ZUB/core/crBitGrid.h"

namespace ZOK {

namespace {

void OnPassLimitChanged(LuaVar* pVar);

LuaInt s_MaxPassableTerrainSlope("const.MaxPassableTerrainSlope", 0, OnPassLimitChanged);
LuaInt s_MaxPassableWaterDepth("const.MaxPassableWaterDepth", 0, OnPassLimitChanged);
LuaInt s_MaxPassableHeightDiff("const.MaxPassableHeightDiff", 60, OnPassLimitChanged);

struct PassLimits {
    bool m_bRead = false;
    uint16_t m_nSlope = 0;   // L: base-sample difference over one 200-unit step
    uint16_t m_nDepth = 0;   // D: water depth still walkable
    int m_nHeightDiff = 60;  // S: walkable-surface height difference

    bool SameAs(const PassLimits& o) const
    {
        return m_nSlope == o.m_nSlope && m_nDepth == o.m_nDepth && m_nHeightDiff == o.m_nHeightDiff;
    }
};
PassLimits s_Limits;

PassLimits ReadPassLimits()
{
    PassLimits limits;
    const int a = std::clamp(s_MaxPassableTerrainSlope.m_nValue, 0, 80);
    int nSin = 0, nCos = 4096;
    ZUB::SinCosDeg(a, nSin, nCos);
    limits.m_nSlope = static_cast<uint16_t>(nCos ? 200 * nSin / nCos : 0);
    limits.m_nDepth = static_cast<uint16_t>(s_MaxPassableWaterDepth.m_nValue);
    limits.m_nHeightDiff = s_MaxPassableHeightDiff.m_nValue;
    limits.m_bRead = true;
    return limits;
}

// The limits the rebuilds use: read by the first rebuild after they were
// set, so a rebuild made before the scripts set them does not keep the
// defaults for the rest of the run.
const PassLimits& GetPassLimits()
{
    if (!s_Limits.m_bRead)
        s_Limits = ReadPassLimits();
    return s_Limits;
}

// A script changed a limit (a mission's scripts run after the realm's
// passability was first built): the current realm's passability is built
// again with it, over the whole terrain, and its paths are told.
void OnPassLimitChanged(LuaVar*)
{
    if (s_Limits.m_bRead && ReadPassLimits().SameAs(s_Limits))
        return;
    s_Limits.m_bRead = false;
    Realm* pRealm = g_pGameSession ? g_pGameSession->GetRealm() : nullptr;
    if (!pRealm || !pRealm->GetTerrain() || (g_FastStartupFlags & kFastStartupNoPassability))
        return;
    const ZUB::Box bounds = pRealm->GetTerrainBounds();
    if (pRealm->IsPassEditsSuspended())
        pRealm->AddToPendingPassBox(bounds);
    else
        pRealm->ReapplySurfaces(bounds, 0xFFFFFFFFu, INT32_MIN);
}

// The walkable height at a point and the object whose walk surface gives
// it (null for the ground).
int WalkableHeight(const ZUB::Point& p, GameObject*& pOwner)
{
    pOwner = nullptr;
    return WalkableSurfaces::GetHeightAt(p, &pOwner);
}

} // namespace

void Terrain::ResetPassLimits() { s_Limits.m_bRead = false; }

void Terrain::ResetPassGrids()
{
    for (int i = 0; i < kPassGridCount; ++i)
        if (m_PassGrids[i])
            m_PassGrids[i]->Fill(i == 0);
}

void Terrain::PutPass(int nGrid, int x, int y, bool bValue)
{
    ZUB::HierarchicalBitGrid* pGrid = m_PassGrids[nGrid];
    const uint32_t nBlock = ZUB::HierarchicalBitGrid::kBlockSize;
    if (!pGrid || x < 0 || y < 0 || static_cast<uint32_t>(x) >= pGrid->GetBlockColumns() * nBlock ||
        static_cast<uint32_t>(y) >= pGrid->GetBlockRows() * nBlock)
        return;
    pGrid->Set(static_cast<uint32_t>(y), static_cast<uint32_t>(x), bValue);
}

void Terrain::RebuildPassability(const ZUB::Box& box, bool bWithSurfaces)
{
    if (m_PassWidth <= 0 || m_PassHeight <= 0)
        return;
    const PassLimits& limits = GetPassLimits();
    const auto first = [](int v) { return v < kPassCell ? 0 : (v - kPassCell) / kPassCell; };
    const auto last = [](int v, int n) {
        const int64_t e = (static_cast<int64_t>(v) + kPassCell) / kPassCell;
        return static_cast<int>(std::clamp<int64_t>(e, 0, n));
    };
    int x0 = first(box.min.x), x1 = last(box.max.x, m_PassWidth);
    int y0 = first(box.min.y), y1 = last(box.max.y, m_PassHeight);
    x0 = std::min(x0, m_PassWidth);
    y0 = std::min(y0, m_PassHeight);
    if (x0 >= x1 || y0 >= y1)
        return;

    // The outermost ring is cleared in the land, deep-water and water grids.
    const int ox0 = x0, ox1 = x1;
    const auto clearBorder = [this](int x, int y) {
        PutPass(0, x, y, false);
        PutPass(2, x, y, false);
        PutPass(1, x, y, false);
    };
    if (x0 == 0) {
        for (int y = y0; y < y1; ++y)
            clearBorder(0, y);
        x0 = 1;
    }
    if (x1 == m_PassWidth) {
        for (int y = y0; y < y1; ++y)
            clearBorder(m_PassWidth - 1, y);
        x1 = m_PassWidth - 1;
    }
    if (y0 == 0) {
        for (int x = ox0; x < ox1; ++x)
            clearBorder(x, 0);
        y0 = 1;
    }
    if (y1 == m_PassHeight) {
        for (int x = ox0; x < ox1; ++x)
            clearBorder(x, m_PassHeight - 1);
        y1 = m_PassHeight - 1;
    }

    const int nStep = kHeightSpacing / kPassCell;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            int m = 0;
            if (bWithSurfaces) {
                GameObject* pOwner = nullptr;
                const ZUB::Point centre(x * kPassCell + 25, y * kPassCell + 25);
                const int h0 = WalkableHeight(centre, pOwner);
                // A surface turned off the axes steps in coarser stairs.
                const int nDivisor = pOwner && pOwner->GetAngleDeg() % 90 != 0 ? 2000 : 1000;
                for (int j = 0; j < 3; ++j)
                    for (int i = 0; i < 3; ++i) {
                        const ZUB::Point p(x * kPassCell - 25 + 50 * i, y * kPassCell - 25 + 50 * j);
                        GameObject* pOther = nullptr;
                        m = std::max(m, static_cast<int>(std::abs(int64_t{WalkableHeight(p, pOther)} - h0) * 1000 /
                                                         nDivisor));
                    }
            } else {
                const int col = x / nStep, row = y / nStep;
                const int p = m_BaseHeights[static_cast<size_t>(row) * m_Width + col];
                const int pDown = m_BaseHeights[static_cast<size_t>(row + 1) * m_Width + col];
                const int pRight = m_BaseHeights[static_cast<size_t>(row) * m_Width + col + 1];
                m = std::max(std::abs(pDown - p), std::abs(pRight - p));
            }
            if (!GetPassCell(6, x, y))
                PutPass(0, x, y, true);
            PutPass(1, x, y, true);
            const ZUB::Point corner(x * kPassCell, y * kPassCell);
            const int w = GetWaterHeightAt(corner);
            bool bSurface = false;
            int h;
            if (bWithSurfaces) {
                GameObject* pOwner = nullptr;
                h = WalkableHeight(corner, pOwner);
                bSurface = pOwner != nullptr;
                PutPass(5, x, y, bSurface);
            } else {
                h = GetHeightAt(corner);
                PutPass(4, x, y, false);
                PutPass(5, x, y, false);
            }
            if (w - h > limits.m_nDepth)
                PutPass(0, x, y, false);
            else
                PutPass(1, x, y, false);
            PutPass(2, x, y, GetPassCell(3, x, y));
            if (m > (bSurface ? limits.m_nHeightDiff : static_cast<int>(limits.m_nSlope)))
                PutPass(0, x, y, false);
        }
    }

    const ZUB::Box whole = GetBounds();
    if (box.min.x == whole.min.x && box.min.y == whole.min.y && box.max.x == whole.max.x &&
        box.max.y == whole.max.y && !box.HasZ())
        for (ZUB::HierarchicalBitGrid* pGrid : m_PassGrids)
            if (pGrid)
                for (size_t i = 0; i < pGrid->GetCellCount(); ++i)
                    pGrid->CompactBlock(i);
}

void Terrain::StampPassTriangles(const ZUB::Point (*pTris)[3], int nCount, uint8_t nKeep, uint8_t nSet)
{
    const ZUB::Box& region = m_Region[kRegionPass];
    for (int t = 0; t < nCount; ++t) {
        int nFirst = 0, nLast = -1;
        m_Spans.Rasterize(pTris[t], kPassCell, nFirst, nLast);
        const int r0 = std::max(nFirst, region.min.y), r1 = std::min(nLast, region.max.y - 1);
        for (int y = r0; y <= r1; ++y) {
            const TerrainSpans::Row& row = m_Spans.GetRow(y);
            if (row.nMax < row.nMin)
                continue;
            const int n = row.nMax - row.nMin + 1;
            const int c0 = std::max(row.nMin, region.min.x), c1 = std::min(row.nMax, region.max.x - 1);
            for (int x = c0; x <= c1; ++x) {
                if (!(nKeep & 2))
                    PutPass(2, x, y, false);
                if (!(nKeep & 1) && !(nSet & 4)) {
                    PutPass(0, x, y, true);
                    PutPass(6, x, y, false);
                }
                if (!(nKeep & 8))
                    PutPass(4, x, y, false);
                if (!(nKeep & 4))
                    PutPass(5, x, y, false);
                if (nSet & 2)
                    PutPass(2, x, y, true);
                if (nSet & 1) {
                    PutPass(0, x, y, false);
                    PutPass(6, x, y, true);
                }
                if (nSet & 8)
                    PutPass(4, x, y, true);
                if (nSet & 4) {
                    const int k = x - row.nMin;
                    const int64_t z = row.nMinValue + static_cast<int64_t>(k + 1) * (row.nMaxValue - row.nMinValue) / n;
                    if (z >= GetHeightAt(ZUB::Point(x * kPassCell + 25, y * kPassCell + 25))) {
                        PutPass(5, x, y, true);
                        if (!(nKeep & 1)) {
                            PutPass(0, x, y, true);
                            PutPass(6, x, y, false);
                        }
                    }
                }
            }
        }
        ZUB::Box bounds = ZUB::Box::FromPoint(pTris[t][0]);
        bounds.AddPoint(pTris[t][1]);
        bounds.AddPoint(pTris[t][2]);
        bounds.Inflate(kPassCell, kPassCell);
        UnionPassDirty(bounds);
    }
}

void Terrain::CopyPassGrid(int nFrom, int nTo)
{
    for (int y = 0; y < m_PassHeight; ++y)
        for (int x = 0; x < m_PassWidth; ++x)
            PutPass(nTo, x, y, GetPassCell(nFrom, x, y));
}

void Terrain::ComputeSailableWater(int nRadius)
{
    if (m_PassWidth < 3 || m_PassHeight < 3)
        return;
    nRadius = std::clamp(nRadius, 0, std::max(m_PassWidth, m_PassHeight));
    std::vector<std::pair<int, int>> shore;
    for (int y = 1; y <= m_PassHeight - 2; ++y)
        for (int x = 1; x <= m_PassWidth - 2; ++x) {
            const bool bDeep = GetPassCell(1, x, y);
            PutPass(3, x, y, bDeep);
            if (bDeep && (!GetPassCell(1, x - 1, y) || !GetPassCell(1, x + 1, y) || !GetPassCell(1, x, y - 1) ||
                          !GetPassCell(1, x, y + 1)))
                shore.emplace_back(x, y);
        }
    std::vector<int> halfWidth(static_cast<size_t>(nRadius));
    for (int j = 0; j < nRadius; ++j)
        halfWidth[j] = static_cast<int>(ZUB::ISqrt64(static_cast<uint64_t>(nRadius) * nRadius - static_cast<uint64_t>(j) * j));
    ZUB::HierarchicalBitGrid* pGrid = m_PassGrids[3];
    const auto clearRun = [&](int y, int cx, int hw) {
        const int a = std::max(cx - hw, 0), b = std::min(cx + hw, m_PassWidth - 1);
        const uint32_t nCovered = pGrid->GetBlockColumns() * ZUB::HierarchicalBitGrid::kBlockSize;
        if (static_cast<uint32_t>(y) >= pGrid->GetBlockRows() * ZUB::HierarchicalBitGrid::kBlockSize || nCovered == 0)
            return;
        const uint32_t e = std::min<uint32_t>(static_cast<uint32_t>(b), nCovered - 1);
        if (static_cast<uint32_t>(a) <= e)
            pGrid->SetRun(static_cast<uint32_t>(y), static_cast<uint32_t>(a), e, false);
    };
    for (const auto& [cx, cy] : shore)
        for (int j = 0; j < nRadius; ++j) {
            if (cy - j > 0)
                clearRun(cy - j, cx, halfWidth[j]);
            if (j > 0 && cy + j < m_PassHeight)
                clearRun(cy + j, cx, halfWidth[j]);
        }
    UnionPassDirty(GetBounds());
}

} // namespace ZOK
