// The terrain's grids, sampling, ray march and edits; see geTerrain.h. The
// grass words live in geGrass.cpp.
#include "ZOK/world/geTerrain.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "ZOK/lua/luaVars.h"
#include "ZUB/core/crAngle.h"
#include "ZUB/core/crBitGrid.h"
#include "ZUB/core/crDebug.h"

namespace ZOK {

// Holds a map's ground heights, water heights, cell types and passability as grids over one world
// rectangle, and answers point, area and ray queries from them. Heights and types are kept twice,
// as a loaded layer and a visible one, so a stamp on the visible layer can be undone from the
// loaded one. Triangle edits turn the triangle into column spans per row, write the samples or
// cells inside, and add a box, clipped to the current edit region, to a dirty box. g_TerrainLock
// covers the chunk lists and the queue of dirty cells; the grids themselves are read and written
// without it.
Platform::CriticalSection g_TerrainLock;
bool g_bEditorActive = false;

namespace {

ZUB::DebugCategory g_dcTerrain(5, "Terrain");

// Cells whose neighbouring samples rise more steeply (percent) keep their
// type when a triangle paints types.
LuaInt s_ApplyTypeMaxSlope("const.ApplyTypeMaxSlope", 30);

// Rounds towards minus infinity where plain division rounds towards zero: -150 over 200 gives -1,
// not 0. Without this, points just left of or above the map would fall into column or row 0.
int64_t FloorDiv(int64_t a, int64_t b)
{
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The fraction is cut off, not rounded: 1400.9 is stored as 1400.
uint16_t ClampHeight(double v) { return v <= 0.0 ? 0 : (v >= 65535.0 ? 65535 : static_cast<uint16_t>(v)); }

// The two-triangle interpolation of one cell; x and y already clamped.
int SampleCell(const uint16_t* pGrid, int nPerRow, int nRows, int s, int x, int y)
{
    // A grid with a single row or column has no cell to interpolate in, so its first sample stands
    // for everything.
    if (nPerRow < 2 || nRows < 2)
        return pGrid && nPerRow > 0 && nRows > 0 ? pGrid[0] : 0;
    int c = x / s, r = y / s, fx = x % s, fy = y % s;
    // On or past the last column the last cell is used with its full width as offset, so the
    // sample at c + 1 exists and takes the whole weight. Rows do the same below.
    if (c >= nPerRow - 1) {
        c = nPerRow - 2;
        fx = s;
    }
    if (r >= nRows - 1) {
        r = nRows - 2;
        fy = s;
    }
    auto v = [&](int cc, int rr) { return static_cast<int64_t>(pGrid[cc + static_cast<size_t>(rr) * nPerRow]); };
    int64_t n;
    // The cell is split along the diagonal from (c, r) to (c + 1, r + 1). The three weights add up
    // to s, hence the division at the end. With s 200, fx 150, fy 50 and corner heights 0, 100
    // (right) and 200 (diagonal), n is 50 * 200 + 100 * 100 + 50 * 0 = 20000, giving 100. The
    // products are 64-bit.
    if (fy < fx)
        n = fy * v(c + 1, r + 1) + (fx - fy) * v(c + 1, r) + (s - fx) * v(c, r);
    else
        n = (s - fy) * v(c, r) + (fy - fx) * v(c, r + 1) + fx * v(c + 1, r + 1);
    return static_cast<int>(n / s);
}

ZUB::Vec3F Normalised(float x, float y, float z)
{
    const float fLen = std::sqrt(x * x + y * y + z * z);
    // A vector of zero length has no direction and comes back as straight up instead of dividing
    // by zero.
    return fLen > 0.0f ? ZUB::Vec3F{x / fLen, y / fLen, z / fLen} : ZUB::Vec3F{0.0f, 0.0f, 1.0f};
}

// The heights of the points are ignored. Growing happens in 64 bits and is clamped back, so a
// triangle near the end of the 32-bit range does not wrap round to the other side.
ZUB::Box TriangleBounds(const ZUB::Point (&tri)[3], int nGrow)
{
    int64_t x0 = tri[0].x, y0 = tri[0].y, x1 = tri[0].x, y1 = tri[0].y;
    for (const ZUB::Point& p : tri) {
        x0 = std::min<int64_t>(x0, p.x);
        y0 = std::min<int64_t>(y0, p.y);
        x1 = std::max<int64_t>(x1, p.x);
        y1 = std::max<int64_t>(y1, p.y);
    }
    return ZUB::Box(ZUB::Point(ZUB::ClampToInt32(x0 - nGrow), ZUB::ClampToInt32(y0 - nGrow)), ZUB::Point(ZUB::ClampToInt32(x1 + nGrow), ZUB::ClampToInt32(y1 + nGrow)));
}

} // namespace

int SampleHeightGrid(const ZUB::Point& p, int nSpacing, const uint16_t* pGrid, int nPerRow, int nRows)
{
    if (!pGrid || nPerRow <= 0 || nRows <= 0 || nSpacing <= 0)
        return 0;
    // Points are held one unit inside the last sample: 3 samples at spacing 200 allow 0 to 399. A
    // grid one sample wide would give -1 here, so the limit is raised to 0.
    const int nMaxX = std::max(0, (nPerRow - 1) * nSpacing - 1);
    const int nMaxY = std::max(0, (nRows - 1) * nSpacing - 1);
    return SampleCell(pGrid, nPerRow, nRows, nSpacing, Clamp(p.x, 0, nMaxX), Clamp(p.y, 0, nMaxY));
}

// ---------------------------------------------------------------------------
// Spans

void TerrainSpans::Rasterize(const ZUB::Point (&tri)[3], int nCell, int& nFirstRow, int& nLastRow)
{
    // Finds the rows the triangle touches, empties them and lets the three edges widen each row's
    // column range. The caller gets the first and last row and reads the ranges through GetRow.
    int64_t nMinY = tri[0].y, nMaxY = tri[0].y;
    for (const ZUB::Point& p : tri) {
        nMinY = std::min<int64_t>(nMinY, p.y);
        nMaxY = std::max<int64_t>(nMaxY, p.y);
    }
    // Rows of objects off the map lie outside the table: the range is
    // clamped, and adds outside it are dropped.
    const int64_t nFirst = std::max<int64_t>(0, FloorDiv(nMinY, nCell));
    // The last row is rounded up: with cells of 200, a lowest point at 450 gives row 3 although
    // the edges reach row 2 only. Such an extra row stays empty, its minimum above its maximum, so
    // loops over its columns do not run.
    const int64_t nLast = std::min<int64_t>(kRows - 1, FloorDiv(nMaxY + nCell - 1, nCell));
    if (nFirst > nLast) {
        // A triangle wholly outside the table returns rows 0 to -1, which makes the callers' row
        // loops end at once.
        nFirstRow = 0;
        nLastRow = -1;
        return;
    }
    nFirstRow = static_cast<int>(nFirst);
    nLastRow = static_cast<int>(nLast);
    // The table grows but never shrinks, and only the rows of this triangle are reset. Rows
    // outside the returned range may still hold an earlier triangle, so they must not be read, and
    // the spans must be used before the next call.
    if (m_Rows.size() <= static_cast<size_t>(nLastRow))
        m_Rows.resize(static_cast<size_t>(nLastRow) + 1);
    for (int r = nFirstRow; r <= nLastRow; ++r)
        m_Rows[r] = Row();
    AddEdge(tri[0], tri[1], nCell);
    AddEdge(tri[1], tri[2], nCell);
    AddEdge(tri[2], tri[0], nCell);
}

void TerrainSpans::Add(int64_t nRow, int32_t nColumn, int32_t nValue)
{
    if (nRow < 0 || nRow >= static_cast<int64_t>(m_Rows.size()))
        return;
    Row& row = m_Rows[nRow];
    // The first column added to an empty row sets the minimum alone. A second one that is equal or
    // smaller moves the old minimum over to the maximum: 5 then 3 gives 3 to 5, and 5 then 5 gives
    // 5 to 5. A row needs two adds before its maximum is set, which AddEdge provides by adding
    // both ends of each piece.
    if (row.nMin >= nColumn) {
        if (row.nMax == INT32_MIN && row.nMin != INT32_MAX) {
            row.nMax = row.nMin;
            row.nMaxValue = row.nMinValue;
        }
        row.nMin = nColumn;
        row.nMinValue = nValue;
    } else if (row.nMax < nColumn) {
        row.nMax = nColumn;
        row.nMaxValue = nValue;
    }
}

// Row by row: each row's piece of the edge adds the columns (and values) of
// both its ends.
void TerrainSpans::AddEdge(const ZUB::Point& a, const ZUB::Point& b, int nCell)
{
    const int64_t nRowA = FloorDiv(a.y, nCell), nRowB = FloorDiv(b.y, nCell);
    if (nRowA == nRowB) {
        Add(nRowA, static_cast<int32_t>(FloorDiv(a.x, nCell)), a.z);
        Add(nRowB, static_cast<int32_t>(FloorDiv(b.x, nCell)), b.z);
        return;
    }
    // p is the end in the lower row number, so dy is above zero and the loop can run upwards
    // whichever way the edge was given.
    const ZUB::Point& p = nRowA < nRowB ? a : b;
    const ZUB::Point& q = nRowA < nRowB ? b : a;
    const int64_t nRowP = std::min(nRowA, nRowB), nRowQ = std::max(nRowA, nRowB);
    const double dy = static_cast<double>(q.y) - p.y;
    // Finds the edge's column position and height where it crosses the row border y. The position
    // is floored so that points left of the map stay negative.
    auto at = [&](int64_t y, int32_t& x, int32_t& z) {
        const double t = (static_cast<double>(y) - p.y) / dy;
        x = ZUB::ClampToInt32(static_cast<int64_t>(std::floor(p.x + t * (static_cast<double>(q.x) - p.x))));
        z = ZUB::ClampToInt32(static_cast<int64_t>(p.z + t * (static_cast<double>(q.z) - p.z)));
    };
    // From (0, 0) to (400, 400) with cells of 200, row 0 gets columns 0 and 1, row 1 gets 1 and 2,
    // and row 2 gets 2 twice. Limiting r to the table keeps an edge that runs far off the map from
    // costing a step for each row out there.
    for (int64_t r = std::max<int64_t>(nRowP, 0); r <= std::min<int64_t>(nRowQ, kRows - 1); ++r) {
        int32_t x0 = p.x, z0 = p.z, x1 = q.x, z1 = q.z;
        if (r > nRowP)
            at(r * nCell, x0, z0);
        if (r < nRowQ)
            at((r + 1) * nCell, x1, z1);
        Add(r, static_cast<int32_t>(FloorDiv(x0, nCell)), z0);
        Add(r, static_cast<int32_t>(FloorDiv(x1, nCell)), z1);
    }
}

// ---------------------------------------------------------------------------
// Sizing and region

Terrain::Terrain() { EndEditRegion(); }

Terrain::~Terrain() { FreeArrays(); }

// The passability grids are owned here and set to null after deletion, so a second call does no
// harm. Sizes, dirty boxes and the queue of dirty cells keep their values.
void Terrain::FreeArrays()
{
    for (ZUB::HierarchicalBitGrid*& pGrid : m_PassGrids) {
        delete pGrid;
        pGrid = nullptr;
    }
    m_BaseHeights.clear();
    m_Heights.clear();
    m_WaterHeights.clear();
    m_LoadedTypes.clear();
    m_Types.clear();
    Platform::CSLock lock(g_TerrainLock);
    m_Chunks.clear();
}

// Both refusals come before anything is freed, so a terrain that was already there survives a
// refused size. On success all heights and types start at 0.
bool Terrain::Allocate(int w, int h)
{
    if (w < 2 || h < 2 || w > kMaxSamples || h > kMaxSamples) {
        ZUB_LOG_INFO(g_dcTerrain, "terrain size %d x %d refused (2 to %d samples a side)", w, h, kMaxSamples);
        return false;
    }
    if (const size_t nBytes = EstimateBytes(w, h); nBytes > kMaxTerrainBytes) {
        ZUB_LOG_ERROR(g_dcTerrain, "terrain size %d x %d refused: it needs %zu MB, a realm may take %zu MB", w, h,
                      nBytes >> 20, kMaxTerrainBytes >> 20);
        return false;
    }
    FreeArrays();
    // The order matters: EndEditRegion derives its boxes from the sizes, so the new sizes must be
    // in place first.
    SetSizes(w, h);
    EndEditRegion();
    // The passability grids cover whole blocks of 64 cells (16 samples): a
    // remainder along the right and bottom edges can never be walked.
    const int nBlockCells = static_cast<int>(ZUB::HierarchicalBitGrid::kBlockSize);
    const int nBlockSamples = nBlockCells * kPassCell / kHeightSpacing;
    if ((w - 1) % nBlockSamples || (h - 1) % nBlockSamples) {
        // Rounds the size up to whole blocks plus the closing sample. For 20 samples, (19 + 15) /
        // 16 * 16 + 1 is 33; as it stands, 20 samples make 76 cells, of which the last 76 % 64 =
        // 12 are lost.
        const auto whole = [&](int n) { return (n - 1 + nBlockSamples - 1) / nBlockSamples * nBlockSamples + 1; };
        ZUB_LOG_INFO(g_dcTerrain,
                     "terrain size %d x %d leaves the last %d cell columns and %d cell rows unwalkable "
                     "(passability covers blocks of 16 samples); %d x %d would not",
                     w, h, m_PassWidth % nBlockCells, m_PassHeight % nBlockCells, whole(w), whole(h));
    }
    const size_t nSamples = static_cast<size_t>(w) * h;
    m_BaseHeights.assign(nSamples, 0);
    m_Heights.assign(nSamples, 0);
    m_WaterHeights.assign(static_cast<size_t>(m_WaterWidth) * m_WaterHeight, 0);
    m_LoadedTypes.assign(static_cast<size_t>(m_CellsX) * m_CellsY, 0);
    m_Types.assign(static_cast<size_t>(m_CellsX) * m_CellsY, 0);
    // FreeArrays has left these pointers null, so nothing leaks. Rows come before columns in the
    // constructor, as they do in the Get call of GetPassCell.
    for (int i = 0; i < kPassGridCount; ++i)
        m_PassGrids[i] = new ZUB::HierarchicalBitGrid(static_cast<uint32_t>(m_PassHeight),
                                                      static_cast<uint32_t>(m_PassWidth), i < 4);
    Platform::CSLock lock(g_TerrainLock);
    m_Chunks.assign(static_cast<size_t>(m_ChunksX) * m_ChunksY, std::vector<uint32_t>());
    return true;
}

// Adds up two height layers, the water nodes, two type layers and one bit per cell for each
// passability grid. What the chunk lists hold is not counted. The formulas repeat those of
// SetSizes and Allocate and have to change with them, or the memory limit in Allocate tests the
// wrong figure. A size outside the limits gives 0.
size_t Terrain::EstimateBytes(int w, int h)
{
    if (w < 2 || h < 2 || w > kMaxSamples || h > kMaxSamples)
        return 0;
    // The grid sizes as SetSizes makes them.
    const size_t nSamples = size_t(w) * size_t(h);
    const size_t nCells = size_t(w - 1) * size_t(h - 1);
    const size_t nWater = size_t((w * kHeightSpacing + 599) / kWaterSpacing + 1) *
                          size_t((h * kHeightSpacing + 599) / kWaterSpacing + 1);
    const size_t nPass = size_t((w - 1) * kHeightSpacing / kPassCell) * size_t((h - 1) * kHeightSpacing / kPassCell);
    return nSamples * 2 * sizeof(uint16_t) + nWater * sizeof(uint16_t) + nCells * 2 * sizeof(uint8_t) +
           nPass * kPassGridCount / 8;
}

// Sets sizes only; the arrays and the region boxes are left to the caller. A side of w samples has
// w - 1 cells between them, so 257 samples make a world 51200 units wide with 1024 passability
// cells.
bool Terrain::SetSizes(int w, int h)
{
    if (w < 2 || h < 2 || w > kMaxSamples || h > kMaxSamples)
        return false;
    m_Width = w;
    m_Height = h;
    m_CellsX = w - 1;
    m_CellsY = h - 1;
    // The 599 makes the last water node stand on or beyond the world's far edge, so each point
    // inside has a node on both sides. For 18 samples the world ends at 3400 and (3600 + 599) /
    // 800 + 1 = 6 nodes reach 4000; for 17 samples 5 nodes end exactly at 3200.
    m_WaterWidth = (w * kHeightSpacing + 599) / kWaterSpacing + 1;
    m_WaterHeight = (h * kHeightSpacing + 599) / kWaterSpacing + 1;
    m_PassWidth = (w - 1) * kHeightSpacing / kPassCell;
    m_PassHeight = (h - 1) * kHeightSpacing / kPassCell;
    m_ChunksX = (w - 1) * kHeightSpacing / kChunkSize;
    m_ChunksY = (h - 1) * kHeightSpacing / kChunkSize;
    m_WorldWidth = (w - 1) * kHeightSpacing;
    m_WorldHeight = (h - 1) * kHeightSpacing;
    return true;
}

// Takes ownership of the grid and deletes the one it replaces; handing in the grid already held
// changes nothing. The index must be within the grid count. Null is allowed, as GetPassCell reads
// a missing grid as clear.
void Terrain::SetPassGrid(int nIndex, ZUB::HierarchicalBitGrid* pGrid)
{
    if (pGrid != m_PassGrids[nIndex])
        delete m_PassGrids[nIndex];
    m_PassGrids[nIndex] = pGrid;
}

bool Terrain::GetPassCell(int nGrid, int x, int y) const
{
    if (nGrid < 0 || nGrid >= kPassGridCount || x < 0 || y < 0 || x >= m_PassWidth || y >= m_PassHeight)
        return false;
    const ZUB::HierarchicalBitGrid* pGrid = m_PassGrids[nGrid];
    if (!pGrid)
        return false;
    // A bit grid covers whole 64-cell blocks only; a remainder it does not
    // cover reads as clear rather than from a neighbouring block.
    const uint32_t nCovered = ZUB::HierarchicalBitGrid::kBlockSize;
    if (static_cast<uint32_t>(x) >= pGrid->GetBlockColumns() * nCovered ||
        static_cast<uint32_t>(y) >= pGrid->GetBlockRows() * nCovered)
        return false;
    return pGrid->Get(static_cast<uint32_t>(y), static_cast<uint32_t>(x));
}

// Each of the two low mode bits asks for a set cell in its own grid, bit 1 in grid 0 and bit 2 in
// grid 2; with both bits both cells must be set. A mode with neither bit accepts every cell inside
// the map.
bool Terrain::IsPassableCell(int nMode, int x, int y) const
{
    if (x < 0 || y < 0 || x >= m_PassWidth || y >= m_PassHeight)
        return false;
    if ((nMode & 1) && !GetPassCell(0, x, y))
        return false;
    if ((nMode & 2) && !GetPassCell(2, x, y))
        return false;
    return true;
}

bool Terrain::IsPassable(int nMode, const ZUB::Point& p) const
{
    // Tested before dividing, because -30 / kPassCell is 0 and would be taken for the first cell.
    if (p.x < 0 || p.y < 0)
        return false;
    return IsPassableCell(nMode, p.x / kPassCell, p.y / kPassCell);
}

ZUB::Box Terrain::GetBounds() const { return ZUB::Box(ZUB::Point(0, 0), ZUB::Point(m_WorldWidth, m_WorldHeight)); }

bool Terrain::IsInBounds(const ZUB::Point& p) const
{
    // The far edges are outside: in a world 3200 wide, 3199 is in bounds and 3200 is not.
    return p.x >= 0 && p.x < m_WorldWidth && p.y >= 0 && p.y < m_WorldHeight;
}

// Box k: the world box at scale k, min = max(0, min / scale) and max =
// min((max + scale - 1) / scale, limit) when set; the whole range when not.
void Terrain::SetRegionBoxes(const ZUB::Box& world, bool bSet)
{
    struct Scale {
        int nScale, nLimitX, nLimitY;
    };
    const Scale scales[kRegionBoxes] = {{1, m_WorldWidth, m_WorldHeight},
                                        {kHeightSpacing, m_Width, m_Height},
                                        {kHeightSpacing, m_CellsX, m_CellsY},
                                        {kWaterSpacing, m_WaterWidth, m_WaterHeight},
                                        {kPassCell, m_PassWidth, m_PassHeight},
                                        {kChunkSize, m_ChunksX, m_ChunksY}};
    m_Region[kRegionWorld] = world;
    for (int k = 1; k < kRegionBoxes; ++k) {
        const Scale& s = scales[k];
        if (bSet) {
            // The maximum is rounded up and exclusive. A world box from 150 to 450 becomes 0 to 3
            // at spacing 200, which covers cells 0, 1 and 2. The sum is made in 64 bits so that a
            // maximum near the top of the range does not overflow.
            m_Region[k] = ZUB::Box(
                ZUB::Point(std::max(0, world.min.x / s.nScale), std::max(0, world.min.y / s.nScale)),
                ZUB::Point(static_cast<int32_t>(std::min<int64_t>((int64_t(world.max.x) + s.nScale - 1) / s.nScale, s.nLimitX)),
                           static_cast<int32_t>(std::min<int64_t>((int64_t(world.max.y) + s.nScale - 1) / s.nScale, s.nLimitY))));
        } else {
            m_Region[k] = ZUB::Box(ZUB::Point(0, 0), ZUB::Point(m_WorldWidth / s.nScale, m_WorldHeight / s.nScale));
        }
    }
    m_bRegionSet = bSet;
}

// While the region is set, type stamps change cells inside it only and dirty boxes are clipped to
// it, so it must cover the whole edit. The 600 units of margin leave room for the half-cell shift
// and the grown dirty boxes of triangles. Regions do not nest: a second call replaces the first,
// so a caller inside someone else's region tests IsRegionSet first.
void Terrain::BeginEditRegion(const ZUB::Box& box)
{
    ZUB::Box grown = box;
    grown.min.z = grown.max.z = ZUB::kNoZ;
    grown.Inflate(600, 600);
    grown = ZUB::Box::Intersect(grown, GetBounds());
    if (!grown.IsValid())
        grown = ZUB::Box();
    SetRegionBoxes(grown, true);
}

// Without a region the boxes span the whole map, so edits made outside a Begin and End pair are
// limited by the map alone.
void Terrain::EndEditRegion() { SetRegionBoxes(GetBounds(), false); }

// ---------------------------------------------------------------------------
// Dirty bookkeeping

void Terrain::UnionDirty(ZUB::Box& dirty, const ZUB::Box& box)
{
    // Dirty boxes are flat; heights carried in by an object's box are dropped before clipping.
    ZUB::Box flat = box;
    flat.min.z = flat.max.z = ZUB::kNoZ;
    const ZUB::Box& world = m_Region[kRegionWorld];
    ZUB::Box clipped = ZUB::Box::Intersect(flat, world);
    // A box that meets the world only along its far edge still changed what
    // lies on that edge (the last column or row of water nodes, 800 apart,
    // stands on it): it keeps the last unit inside.
    if (clipped.min.x == world.max.x && clipped.max.x == world.max.x && world.max.x > world.min.x)
        clipped.min.x = world.max.x - 1;
    if (clipped.min.y == world.max.y && clipped.max.y == world.max.y && world.max.y > world.min.y)
        clipped.min.y = world.max.y - 1;
    // A box without width or depth after clipping covers nothing, since the maximum is exclusive,
    // and must not widen the dirty box.
    if (clipped.min.x >= clipped.max.x || clipped.min.y >= clipped.max.y)
        return;
    dirty.Add(clipped);
}

void Terrain::UnionHeightDirty(const ZUB::Box& box)
{
    UnionDirty(m_HeightDirty, box);
    // Reset on each call, even when the box is clipped away, so a value remembered from before the
    // edit is not used again.
    m_CachedHeightValue = -1;
}

void Terrain::UnionTypeDirty(const ZUB::Box& box) { UnionDirty(m_TypeDirty, box); }

void Terrain::UnionPassDirty(const ZUB::Box& box) { UnionDirty(m_PassDirty, box); }

void Terrain::QueueDirtyCell(int x, int y)
{
    // QueueDirtyCellsInBox calls this with the lock already held, so the lock has to allow the
    // same thread in twice. The search keeps each chunk in the queue once, in the order of first
    // arrival.
    Platform::CSLock lock(g_TerrainLock);
    const std::pair<int, int> cell(x, y);
    if (std::find(m_DirtyCells.begin(), m_DirtyCells.end(), cell) == m_DirtyCells.end())
        m_DirtyCells.push_back(cell);
}

// The chunks the box touches: its max is exclusive, so the last one holds
// max - 1.
void Terrain::QueueDirtyCellsInBox(const ZUB::Box& box)
{
    Platform::CSLock lock(g_TerrainLock);
    const int x0 = std::max(0, box.min.x / kChunkSize), y0 = std::max(0, box.min.y / kChunkSize);
    // A box ending exactly at 2 * kChunkSize gives 2 here, so chunks 0 and 1 are queued and chunk
    // 2 is not. Limiting to the chunk counts drops whatever lies off the map.
    const int x1 = static_cast<int>(std::min<int64_t>(m_ChunksX, (int64_t(box.max.x) + kChunkSize - 1) / kChunkSize));
    const int y1 = static_cast<int>(std::min<int64_t>(m_ChunksY, (int64_t(box.max.y) + kChunkSize - 1) / kChunkSize));
    for (int x = x0; x < x1; ++x)
        for (int y = y0; y < y1; ++y)
            QueueDirtyCell(x, y);
}

// Copying and clearing take the lock separately. A caller that must not lose cells queued between
// the two holds g_TerrainLock around both calls.
void Terrain::CopyDirtyCells(std::vector<std::pair<int, int>>& out) const
{
    Platform::CSLock lock(g_TerrainLock);
    out = m_DirtyCells;
}

void Terrain::ClearDirtyCells()
{
    Platform::CSLock lock(g_TerrainLock);
    m_DirtyCells.clear();
}

// ---------------------------------------------------------------------------
// Queries

int Terrain::SampleHeights(const std::vector<uint16_t>& grid, int nPerRow, int nRows, int nSpacing,
                           const ZUB::Point& p) const
{
    // The grid is empty before Allocate and after FreeArrays. Points off the map are moved to its
    // edge, so callers may sample anywhere and get the height at the nearest border point.
    if (grid.empty() || m_WorldWidth <= 0 || m_WorldHeight <= 0)
        return 0;
    return SampleCell(grid.data(), nPerRow, nRows, nSpacing, Clamp(p.x, 0, m_WorldWidth - 1),
                      Clamp(p.y, 0, m_WorldHeight - 1));
}

int Terrain::GetHeightAt(const ZUB::Point& p) const
{
    return SampleHeights(m_Heights, m_Width, m_Height, kHeightSpacing, p);
}

int Terrain::GetWaterHeightAt(const ZUB::Point& p) const
{
    return SampleHeights(m_WaterHeights, m_WaterWidth, m_WaterHeight, kWaterSpacing, p);
}

int Terrain::GetSurfaceHeightAt(const ZUB::Point& p) const { return std::max(GetHeightAt(p), GetWaterHeightAt(p)); }

int Terrain::GetBaseHeightAt(const ZUB::Point& p) const
{
    if (m_BaseHeights.empty())
        return 0;
    // Takes the nearest sample without interpolating: with samples 200 apart, 290 reads sample 1
    // and 310 reads sample 2. Base heights therefore change in steps where GetHeightAt slopes.
    const int x = Clamp(p.x + kHeightSpacing / 2, 0, m_WorldWidth - 1) / kHeightSpacing;
    const int y = Clamp(p.y + kHeightSpacing / 2, 0, m_WorldHeight - 1) / kHeightSpacing;
    return m_BaseHeights[x + static_cast<size_t>(y) * m_Width];
}

// The two differences are taken over 100 units, so a factor of 0.01 turns them into slopes. On
// ground rising one unit per unit of x, dx is -100 and the result is about (-0.71, 0, 0.71),
// leaning away from the rise. At the map's edge one of the samples is moved inwards, which makes
// the slope read flatter.
ZUB::Vec3F Terrain::GetNormalAt(const ZUB::Point& p) const
{
    const float dx = static_cast<float>(GetHeightAt(ZUB::Point(p.x - 50, p.y)) - GetHeightAt(ZUB::Point(p.x + 50, p.y)));
    const float dy = static_cast<float>(GetHeightAt(ZUB::Point(p.x, p.y - 50)) - GetHeightAt(ZUB::Point(p.x, p.y + 50)));
    return Normalised(dx * 0.01f, dy * 0.01f, 1.0f);
}

// As GetNormalAt, but on the higher of ground and water, so a level lake gives a normal pointing
// straight up whatever its bed looks like.
ZUB::Vec3F Terrain::GetSurfaceNormalAt(const ZUB::Point& p) const
{
    const float dx = static_cast<float>(GetSurfaceHeightAt(ZUB::Point(p.x - 50, p.y)) -
                                        GetSurfaceHeightAt(ZUB::Point(p.x + 50, p.y)));
    const float dy = static_cast<float>(GetSurfaceHeightAt(ZUB::Point(p.x, p.y - 50)) -
                                        GetSurfaceHeightAt(ZUB::Point(p.x, p.y + 50)));
    return Normalised(dx * 0.01f, dy * 0.01f, 1.0f);
}

bool Terrain::IsUnderWater(const ZUB::Point& p) const { return GetHeightAt(p) < GetWaterHeightAt(p); }

// Probes points 100 apart within the circle and stops at the first with water above the ground.
// The far end of each axis is left out: radius 100 probes offsets -100 and 0, and the corner
// (-100, -100) fails the circle test. Radius 0 probes nothing and returns false.
bool Terrain::IsWaterInRange(const ZUB::Point& p, int nRadius) const
{
    const int64_t r2 = int64_t(nRadius) * nRadius;
    for (int64_t dx = -int64_t(nRadius); dx < nRadius; dx += 100)
        for (int64_t dy = -int64_t(nRadius); dy < nRadius; dy += 100) {
            if (dx * dx + dy * dy > r2)
                continue;
            const ZUB::Point q(ZUB::ClampToInt32(p.x + dx), ZUB::ClampToInt32(p.y + dy));
            if (GetWaterHeightAt(q) - GetHeightAt(q) > 0)
                return true;
        }
    return false;
}

// Covers a square, not a circle, in steps of 100. With water on, the maximum and the average use
// the higher of ground and water while the minimum stays that of the ground: ground 500 under
// water at 800 gives 500, 800 and 800. Radius 0 takes no samples and yields zeros. Null outputs
// are skipped.
void Terrain::GetAreaHeightStats(int nRadius, const ZUB::Point& p, bool bWithWater, uint16_t* pMin, uint16_t* pMax,
                                 uint16_t* pAverage) const
{
    int nMin = 65535, nMax = 0;
    int64_t nSum = 0, nCount = 0;
    for (int64_t dy = -int64_t(nRadius); dy < nRadius; dy += 100)
        for (int64_t dx = -int64_t(nRadius); dx < nRadius; dx += 100) {
            const ZUB::Point q(ZUB::ClampToInt32(p.x + dx), ZUB::ClampToInt32(p.y + dy));
            const int h = GetHeightAt(q);
            const int w = bWithWater ? GetWaterHeightAt(q) : 0;
            nMin = std::min(nMin, h);
            nMax = std::max(nMax, std::max(h, w));
            nSum += std::max(h, w);
            ++nCount;
        }
    if (!nCount)
        nMin = 0;
    if (pMin)
        *pMin = static_cast<uint16_t>(nMin);
    if (pMax)
        *pMax = static_cast<uint16_t>(nMax);
    if (pAverage)
        *pAverage = static_cast<uint16_t>(nCount ? nSum / nCount : 0);
}

uint8_t Terrain::GetTypeAt(const ZUB::Point& p) const
{
    if (m_Types.empty())
        return 0;
    const int x = Clamp(p.x, 0, m_WorldWidth - 1) / kHeightSpacing;
    const int y = Clamp(p.y, 0, m_WorldHeight - 1) / kHeightSpacing;
    return m_Types[static_cast<size_t>(y) * m_CellsX + x];
}

// One step of a flood fill over water nodes: true when the node was newly labelled and queued.
// Nodes off either grid, already labelled or with water height 0 are refused. The label is written
// on queueing, so a node enters the queue once; for that the region number must not be 0, which
// means unvisited.
bool Terrain::VisitWaterCell(int x, int y, WaterRegionFill& fill) const
{
    if (x < 0 || y < 0 || x >= fill.m_nWidth || y >= fill.m_nHeight || x >= m_WaterWidth || y >= m_WaterHeight)
        return false;
    // The label grid may have another width than the water grid, so each index uses its own row
    // length.
    int32_t& nLabel = fill.m_Labels[x + static_cast<size_t>(y) * fill.m_nWidth];
    if (nLabel != 0 || m_WaterHeights[x + static_cast<size_t>(y) * m_WaterWidth] == 0)
        return false;
    nLabel = fill.m_nRegion;
    fill.m_Queue.emplace_back(x, y);
    return true;
}

// ---------------------------------------------------------------------------
// Ray

bool Terrain::MarchRay(const ZUB::Vec3F& origin, const ZUB::Vec3F& direction, int nWorldWidth, int nWorldHeight,
                       const HeightFunction& height, ZUB::Point& hit)
{
    // A ray from beyond the world's 32-bit coordinates, or with no number in
    // its origin or direction (a script or a camera can give either), has
    // no ground to meet: its points would not convert to world positions.
    const auto inWorldRange = [](float f) { return f > -2147483648.0f && f < 2147483647.0f; };
    const float fLen2 = direction.x * direction.x + direction.y * direction.y + direction.z * direction.z;
    // Written as a negated comparison so that a direction that is not a number is refused too. The
    // direction need not have unit length, but its squared length must be at least 0.1.
    if (!(fLen2 >= 0.1f) || std::isinf(fLen2) || !std::isfinite(origin.z))
        return false;
    const float fLen = std::sqrt(fLen2);
    const ZUB::Vec3F d{direction.x / fLen, direction.y / fLen, direction.z / fLen};
    // Above every height a falling ray meets nothing: it starts where it
    // comes down to the highest height, so that a ray from far up takes no
    // more steps than one from there (far up a float step would not even
    // move it).
    ZUB::Vec3F start = origin;
    if (start.z > 65536.0f && d.z < 0.0f) {
        const float t = (start.z - 65536.0f) / -d.z;
        start = ZUB::Vec3F{start.x + d.x * t, start.y + d.y * t, 65536.0f};
    }
    if (!inWorldRange(start.x) || !inWorldRange(start.y))
        return false;
    const float fHorizontal = std::sqrt(d.x * d.x + d.y * d.y);
    // A step covers 200 units across the ground, one height sample, or 2000 units along the ray
    // when it is nearly vertical. Direction (0.6, 0, -0.8) gives k = 333.3 and a step of (200, 0,
    // -266.7). Ground is tested at step ends only.
    const float k = fHorizontal > 0.1f ? 200.0f / fHorizontal : 2000.0f;
    const ZUB::Vec3F step{d.x * k, d.y * k, d.z * k};
    // Steps that keep the ray inside the world rectangle and heights
    // 0..65536. A falling ray may take the step that ends below 0, where
    // it is below any ground: stopping short of it would miss grounds lower
    // than one step (2000 units for a vertical ray).
    int64_t nLimit = INT32_MAX;
    // A step count as an integer: a nearly flat or vertical step makes the
    // quotient larger than any integer (or not a number), which is no limit.
    auto steps = [](float f) -> int64_t {
        // The negated test also catches a quotient that is not a number.
        if (!(f < 2147483647.0f))
            return INT32_MAX;
        return f < -1.0f ? -1 : static_cast<int64_t>(f);
    };
    // Counts the steps that end inside the world on one axis. In a world 3200 wide, from 1000 a
    // step of +200 allows 2200 / 200 - 1 = 10 steps, ending at 3000, and a step of -200 allows 5,
    // ending at 0. An axis that hardly moves sets no limit.
    auto limitAxis = [&nLimit, &steps](float fStart, float fStep, float fSize) {
        if (fStep < -0.01f)
            nLimit = std::min<int64_t>(nLimit, steps(fStart / -fStep));
        else if (fStep > 0.01f)
            nLimit = std::min<int64_t>(nLimit, steps((fSize - fStart) / fStep) - 1);
    };
    limitAxis(start.x, step.x, static_cast<float>(nWorldWidth));
    limitAxis(start.y, step.y, static_cast<float>(nWorldHeight));
    // From height 1000 with -266.7 a step, 3.75 is cut to 3 and one is added: the fourth step ends
    // at about -67, below any ground.
    if (step.z < 0.0f)
        nLimit = std::min<int64_t>(nLimit, steps(-start.z / step.z) + 1);
    else if (step.z > 0.0f)
        nLimit = std::min<int64_t>(nLimit, steps(65536.0f / step.z));
    auto below = [&height](const ZUB::Vec3F& p) {
        return p.z < static_cast<float>(height(ZUB::Point(static_cast<int32_t>(p.x), static_cast<int32_t>(p.y))));
    };
    // upper is kept at the last point not below the ground and lower becomes the first point below
    // it. A start already below the ground leaves both at the start, so the hit is the ground at
    // that spot.
    ZUB::Vec3F upper = start, lower = start;
    bool bFound = below(start);
    for (int64_t i = 0; !bFound && i < nLimit; ++i) {
        const ZUB::Vec3F next{upper.x + step.x, upper.y + step.y, upper.z + step.z};
        if (below(next)) {
            lower = next;
            bFound = true;
        } else {
            upper = next;
        }
    }
    if (!bFound)
        return false;
    // Halves the piece between the two points until it spans at most 0.05 units across the ground,
    // 12 rounds from 200. A vertical ray has no such span and skips the loop; its x and y are
    // already exact.
    for (float fSpan = std::sqrt((lower.x - upper.x) * (lower.x - upper.x) + (lower.y - upper.y) * (lower.y - upper.y));
         fSpan > 0.05f; fSpan *= 0.5f) {
        const ZUB::Vec3F mid{(upper.x + lower.x) * 0.5f, (upper.y + lower.y) * 0.5f, (upper.z + lower.z) * 0.5f};
        if (below(mid))
            lower = mid;
        else
            upper = mid;
    }
    const ZUB::Point at(static_cast<int32_t>((upper.x + lower.x) * 0.5f), static_cast<int32_t>((upper.y + lower.y) * 0.5f));
    // The height returned is the ground's at that position, not the ray's. hit is written on
    // success only.
    hit = ZUB::Point(at.x, at.y, height(at));
    return true;
}

bool Terrain::IntersectRay(int nFlags, const ZUB::Vec3F& origin, const ZUB::Vec3F& direction, ZUB::Point& hit) const
{
    HeightFunction height;
    // Bit 4 wins over the others and tests the base layer. Bits 1 and 2 together test the higher
    // of ground and water; any other combination, 0 included, tests the visible ground.
    if (nFlags & 4)
        height = [this](const ZUB::Point& p) { return GetBaseHeightAt(p); };
    else if ((nFlags & 3) == 3)
        height = [this](const ZUB::Point& p) { return GetSurfaceHeightAt(p); };
    else
        height = [this](const ZUB::Point& p) { return GetHeightAt(p); };
    return MarchRay(origin, direction, m_WorldWidth, m_WorldHeight, height, hit);
}

// ---------------------------------------------------------------------------
// Edits

void Terrain::SetHeightsInTriangle(const ZUB::Point (&tri)[3], int nLayerMask)
{
    if (m_Heights.empty())
        return;
    int r0, r1;
    // Rows and columns are sample numbers here. A sample at the low corner of a cell the triangle
    // only touches is written as well, with the plane extended to it. The spans are one shared
    // table, so this result lasts until the next Rasterize.
    m_Spans.Rasterize(tri, kHeightSpacing, r0, r1);
    // The plane in renderer units (world / 100): a X + b Y + c Z + d = 0.
    const double ax = tri[0].x * 0.01, ay = tri[0].y * 0.01, az = tri[0].z * 0.01;
    const double ux = tri[1].x * 0.01 - ax, uy = tri[1].y * 0.01 - ay, uz = tri[1].z * 0.01 - az;
    const double vx = tri[2].x * 0.01 - ax, vy = tri[2].y * 0.01 - ay, vz = tri[2].z * 0.01 - az;
    // The cross product of two sides gives the plane's normal. For points (0, 0, 1000), (400, 0,
    // 1000) and (0, 400, 1800) it is a 0, b -32, c 16, with d -160; row 1 then gets (64 + 160) /
    // 16 * 100 = 1400, halfway between 1000 and 1800. All three points must have a height.
    const double a = uy * vz - uz * vy, b = uz * vx - ux * vz, c = ux * vy - uy * vx;
    const double d = -(a * ax + b * ay + c * az);
    for (int r = r0; r <= std::min(r1, m_Height - 1); ++r) {
        const TerrainSpans::Row& row = m_Spans.GetRow(r);
        for (int x = std::max(row.nMin, 0); x <= std::min(row.nMax, m_Width - 1); ++x) {
            const size_t i = x + static_cast<size_t>(r) * m_Width;
            // Mask 0 puts the base height back, which is how RemoveSurfaces lifts a stamp.
            // ApplySurfaces passes 2, so the base layer stays as it was for that purpose.
            if (nLayerMask == 0) {
                m_Heights[i] = m_BaseHeights[i];
                continue;
            }
            const uint16_t h =
                std::fabs(c) <= 0.0001 ? 0 : ClampHeight(-(a * (x * 2.0) + b * (r * 2.0) + d) / c * 100.0);
            if (nLayerMask & 1)
                m_BaseHeights[i] = h;
            if (nLayerMask & 2)
                m_Heights[i] = h;
        }
    }
    // Grown by one sample spacing, because a changed sample also bends the cells on its other
    // side.
    UnionHeightDirty(TriangleBounds(tri, kHeightSpacing));
}

void Terrain::SetTypeInTriangle(const ZUB::Point (&tri)[3], uint8_t nType, bool bRestore)
{
    if (m_Types.empty())
        return;
    // The shift by half a cell makes the floor in the spans pick the nearest cell corner: an edge
    // at x 150 falls in column 1, one at 90 in column 0. Painting and restoring share it, so a
    // lift covers the cells the stamp covered.
    const ZUB::Point moved[3] = {tri[0] + ZUB::Point(100, 100, 0), tri[1] + ZUB::Point(100, 100, 0),
                                 tri[2] + ZUB::Point(100, 100, 0)};
    int r0, r1;
    m_Spans.Rasterize(moved, kHeightSpacing, r0, r1);
    const ZUB::Box& cells = m_Region[kRegionCells];
    const int nMaxSlope = s_ApplyTypeMaxSlope.m_nValue;
    for (int r = std::max(r0, cells.min.y); r <= std::min({r1, cells.max.y - 1, m_CellsY - 1}); ++r) {
        const TerrainSpans::Row& row = m_Spans.GetRow(r);
        const int x0 = std::max({row.nMin, cells.min.x, 0});
        const int x1 = std::min({row.nMax, cells.max.x - 1, m_CellsX - 1});
        for (int x = x0; x <= x1; ++x) {
            const size_t i = x + static_cast<size_t>(r) * m_CellsX;
            // Restoring ignores the type and the slope, so each covered cell returns to its loaded
            // type even if the ground has changed since it was painted.
            if (bRestore) {
                m_Types[i] = m_LoadedTypes[i];
                continue;
            }
            const int h0 = m_Heights[x + static_cast<size_t>(r) * m_Width];
            bool bSteep = false;
            for (int dy = -1; dy <= 1 && !bSteep; ++dy)
                for (int dx = -1; dx <= 1 && !bSteep; ++dx) {
                    const int nx = x + dx, ny = r + dy;
                    if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= m_Width || ny >= m_Height)
                        continue;
                    const int h = m_Heights[nx + static_cast<size_t>(ny) * m_Width];
                    // Integer arithmetic decides the border: at the default 30 a difference of 61
                    // gives 30 and is painted, while 62 gives 31 and the cell keeps its type.
                    // Diagonal neighbours are measured with the same spacing. Visible heights are
                    // read, and ApplySurfaces paints types before it writes heights.
                    bSteep = std::abs(h - h0) * 100 / kHeightSpacing > nMaxSlope;
                }
            if (!bSteep)
                m_Types[i] = nType;
        }
    }
    UnionTypeDirty(TriangleBounds(moved, 300));
}

// Where triangles overlap, the later one wins. The type array is read when restoring as well, so
// it must hold one entry per triangle in both cases.
void Terrain::SetTypeInTriangles(const ZUB::Point (*pTris)[3], int nCount, const uint8_t* pTypes, bool bRestore)
{
    for (int i = 0; i < nCount; ++i)
        SetTypeInTriangle(pTris[i], pTypes[i], bRestore);
}

// Writes the loaded layer too, so lifting an object later restores the painted type, not the one
// before it. The cell must lie on the map.
void Terrain::PaintCell(int x, int y, uint8_t nType)
{
    const size_t i = x + static_cast<size_t>(y) * m_CellsX;
    m_Types[i] = nType;
    m_LoadedTypes[i] = nType;
}

void Terrain::SetTypeCircle(const ZUB::Point& center, int nRadius, uint8_t nType)
{
    if (m_Types.empty() || nRadius < 0)
        return;
    const int64_t r2 = int64_t(nRadius) * nRadius;
    const int x0 = ZUB::ClampToInt32(std::max<int64_t>(0, FloorDiv(int64_t(center.x) - nRadius - 100, kHeightSpacing)));
    const int y0 = ZUB::ClampToInt32(std::max<int64_t>(0, FloorDiv(int64_t(center.y) - nRadius - 100, kHeightSpacing)));
    const int x1 = ZUB::ClampToInt32(std::min<int64_t>(m_CellsX - 1, FloorDiv(int64_t(center.x) + nRadius - 100, kHeightSpacing)));
    const int y1 = ZUB::ClampToInt32(std::min<int64_t>(m_CellsY - 1, FloorDiv(int64_t(center.y) + nRadius - 100, kHeightSpacing)));
    ZUB::Box painted;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            // A cell is painted when its centre lies within the radius, the border included.
            // Around x 500 with radius 150 the loop visits columns 1 and 2; centre 300 is 200 away
            // and fails, centre 500 passes.
            const int64_t dx = int64_t(x) * kHeightSpacing + 100 - center.x;
            const int64_t dy = int64_t(y) * kHeightSpacing + 100 - center.y;
            if (dx * dx + dy * dy > r2)
                continue;
            PaintCell(x, y, nType);
            painted.Add(ZUB::Box(ZUB::Point(x * kHeightSpacing, y * kHeightSpacing),
                                 ZUB::Point((x + 1) * kHeightSpacing, (y + 1) * kHeightSpacing)));
        }
    if (!painted.IsEmpty())
        UnionTypeDirty(painted);
}

void Terrain::SetTypeCircleBySlope(const ZUB::Point& center, int nRadius, uint8_t nFlatType, uint8_t nSteepType)
{
    if (m_Types.empty() || nRadius < 0)
        return;
    const int64_t r2 = int64_t(nRadius) * nRadius;
    // Rounded up, unlike in SetTypeCircle, because the cell's low corner is tested here and not
    // its centre.
    const int x0 = ZUB::ClampToInt32(std::max<int64_t>(0, FloorDiv(int64_t(center.x) - nRadius + kHeightSpacing - 1, kHeightSpacing)));
    const int y0 = ZUB::ClampToInt32(std::max<int64_t>(0, FloorDiv(int64_t(center.y) - nRadius + kHeightSpacing - 1, kHeightSpacing)));
    const int x1 = ZUB::ClampToInt32(std::min<int64_t>(m_CellsX - 1, FloorDiv(int64_t(center.x) + nRadius, kHeightSpacing)));
    const int y1 = ZUB::ClampToInt32(std::min<int64_t>(m_CellsY - 1, FloorDiv(int64_t(center.y) + nRadius, kHeightSpacing)));
    ZUB::Box painted;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const ZUB::Point corner(x * kHeightSpacing, y * kHeightSpacing);
            const int64_t dx = int64_t(corner.x) - center.x, dy = int64_t(corner.y) - center.y;
            if (dx * dx + dy * dy > r2)
                continue;
            // The limit on the normal's z lies at a slope of roughly 69 degrees. The surface
            // normal includes water, so a cell under level water gets the flat type.
            PaintCell(x, y, GetSurfaceNormalAt(corner).z > 0.3535f ? nFlatType : nSteepType);
            painted.Add(ZUB::Box(corner, ZUB::Point((x + 1) * kHeightSpacing, (y + 1) * kHeightSpacing)));
        }
    if (!painted.IsEmpty())
        UnionTypeDirty(painted);
}

// Each old type is looked up once in a table, so a swap such as 1 to 2 and 2 to 1 works and does
// not chain. Types without an entry stay. The loaded layer and the base layer's type are mapped as
// well, or a later restore would bring back old numbers.
void Terrain::RemapTypes(const std::map<int, int>& remap)
{
    uint8_t aTable[256];
    for (int i = 0; i < 256; ++i) {
        auto it = remap.find(i);
        aTable[i] = static_cast<uint8_t>(it == remap.end() ? i : it->second);
    }
    for (uint8_t& n : m_Types)
        n = aTable[n];
    for (uint8_t& n : m_LoadedTypes)
        n = aTable[n];
    auto it = remap.find(m_BaseLayer);
    if (it != remap.end())
        m_BaseLayer = static_cast<uint8_t>(it->second);
    UnionTypeDirty(GetBounds());
}

void Terrain::BrushCircle(uint16_t* pGrid, int nPerRow, int nRows, int nSpacing, const ZUB::Point& center, int nInner,
                          int nOuter, int nHeight)
{
    if (!pGrid || nPerRow <= 0 || nRows <= 0)
        return;
    // One spacing more than the radius makes up for the division below rounding towards zero. The
    // range may be a little wide; the distance test decides.
    const int64_t nReach = int64_t(std::abs(nOuter)) + nSpacing;
    const int x0 = static_cast<int>(std::clamp<int64_t>((center.x - nReach) / nSpacing, 0, nPerRow - 1));
    const int x1 = static_cast<int>(std::clamp<int64_t>((center.x + nReach) / nSpacing, 0, nPerRow - 1));
    const int y0 = static_cast<int>(std::clamp<int64_t>((center.y - nReach) / nSpacing, 0, nRows - 1));
    const int y1 = static_cast<int>(std::clamp<int64_t>((center.y + nReach) / nSpacing, 0, nRows - 1));
    const int64_t nInner2 = int64_t(nInner) * nInner, nOuter2 = int64_t(nOuter) * nOuter;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const int64_t dx = int64_t(x) * nSpacing - center.x, dy = int64_t(y) * nSpacing - center.y;
            const int64_t d2 = dx * dx + dy * dy;
            uint16_t& v = pGrid[x + static_cast<size_t>(y) * nPerRow];
            if (d2 <= nInner2) {
                v = static_cast<uint16_t>(nHeight);
            } else if (d2 <= nOuter2) {
                // Blends linearly from the new height at the inner radius to the old one at the
                // outer. With radii 100 and 300, height 1000 and old height 500, distance 200
                // gives 1000 - 500 * 100 / 200 = 750. Equal radii never get here, so the divisor
                // is not 0. The inner radius must not exceed the outer, and the height must fit 16
                // bits.
                const float d = static_cast<float>(ZUB::ISqrt64(static_cast<uint64_t>(d2)));
                const float f = static_cast<float>(nHeight) + (static_cast<float>(v) - nHeight) * (d - nInner) /
                                                                  static_cast<float>(nOuter - nInner);
                v = static_cast<uint16_t>(static_cast<int32_t>(f));
            }
        }
}

// Bit 1 brushes the base layer and bit 2 the visible one. Unlike in SetHeightsInTriangle, mask 0
// restores nothing; it only marks the box dirty.
void Terrain::BrushHeightCircle(const ZUB::Point& center, int nInner, int nOuter, int nHeight, int nLayerMask)
{
    if (nLayerMask & 1)
        BrushCircle(m_BaseHeights.data(), m_Width, m_Height, kHeightSpacing, center, nInner, nOuter, nHeight);
    if (nLayerMask & 2)
        BrushCircle(m_Heights.data(), m_Width, m_Height, kHeightSpacing, center, nInner, nOuter, nHeight);
    ZUB::Box box(center, center);
    box.min.z = box.max.z = ZUB::kNoZ;
    box.Inflate(nOuter, nOuter);
    UnionHeightDirty(box);
}

void Terrain::BrushWaterCircle(const ZUB::Point& center, int nInner, int nOuter, int nHeight)
{
    BrushCircle(m_WaterHeights.data(), m_WaterWidth, m_WaterHeight, kWaterSpacing, center, nInner, nOuter, nHeight);
    ZUB::Box box(center, center);
    box.min.z = box.max.z = ZUB::kNoZ;
    box.Inflate(nOuter, nOuter);
    // Water has no dirty box of its own and shares the one for heights.
    UnionHeightDirty(box);
}

// Scales ground, base and water alike so that they keep their relation; fractions are cut, 1001 at
// 3 / 2 becoming 1501. The scaled heights must stay within 0 to 65535, as the cast would wrap
// them. A zero denominator changes nothing and returns false.
bool Terrain::ScaleHeights(int nNumerator, int nDenominator)
{
    if (nDenominator == 0)
        return false;
    for (std::vector<uint16_t>* pGrid : {&m_BaseHeights, &m_Heights, &m_WaterHeights})
        for (uint16_t& v : *pGrid)
            v = static_cast<uint16_t>(int64_t(nNumerator) * v / nDenominator);
    UnionHeightDirty(GetBounds());
    return true;
}

} // namespace ZOK
