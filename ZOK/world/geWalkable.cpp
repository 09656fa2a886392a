/*
 * Answers how high a walker stands at a world point, taking the higher of the ground and the
 * walkable surfaces of objects. The world is cut into chunks of small cells, and each cell lists
 * the polygons that may cover it. Init binds a realm and marks every chunk dirty, MarkDirty flags
 * changed areas, and RebuildDirty collects the objects and builds the flagged chunks. GetHeightAt
 * reads the result through LookupHeight, and the ray tests march over GetHeightAt. They all share
 * one store guarded by s_Lock; a chunk not built yet simply answers the ground.
 */
#include "ZOK/world/geWalkable.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "Platform/ptSync.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/lua/luaVars.h"
#include "ZOK/objects/geEntity.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/world/geMap.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geSession.h"
#include "ZOK/world/geTerrain.h"
#include "ZUB/core/crStats.h"

namespace ZOK {

namespace {

using ZUB::Box;
using ZUB::Point;

// Registered for the scripts' debug views; the engine does not read it.
LuaInt s_DebugWalkableSurfaces("zad.DebugWalkableSurfaces", 0);

constexpr int kCellCount = WalkableSurfaces::kCells * WalkableSurfaces::kCells;

// m_Dirty and m_Chunks run in parallel, both indexed column + row * m_nColumns. A null m_pRealm
// means unbound, and the realm is not owned.
struct Store {
    Realm* m_pRealm = nullptr;
    int32_t m_nWorldX = 0;
    int32_t m_nWorldY = 0;
    int m_nColumns = 0;
    int m_nRows = 0;
    std::vector<uint8_t> m_Dirty;
    // Null where no walkable polygon reaches the chunk or it has not been built yet; lookups there
    // fall back to the ground.
    std::vector<std::unique_ptr<WalkableSurfaces::Chunk>> m_Chunks;
};

// Guards s_Store. RebuildChunk, LookupHeight and GroundHeight expect the caller to hold it. Code
// that needs g_LuaLock as well must take that one first, as RebuildDirty does, or two threads
// could block each other.
Platform::CriticalSection s_Lock;
Store s_Store;
// True when some chunk may be dirty. It lets RebuildDirty return without taking a lock when
// nothing has changed.
std::atomic<bool> s_bDirty{false};

class WalkableStatsSender final : public ZUB::StatsSender {
public:
    WalkableStatsSender() : ZUB::StatsSender(WalkableSurfaces::kStatsOrderKey) {}
    int GetStats(float, void*, int nFrameCount, char* szBuffer, int nBufferSize) override
    {
        return WalkableSurfaces::FormatStats(nFrameCount, szBuffer, nBufferSize);
    }
};
WalkableStatsSender s_StatsSender;

// Which side of the directed edge u -> v the point lies on: positive on the
// outer side of a clockwise polygon.
int64_t EdgeSide(const Point& u, const Point& v, int64_t x, int64_t y)
{
    // For the edge (0,0) -> (10,0), the point (5,3) gives 30 and is outside, while (5,-3) gives
    // -30 and is inside. A point on the edge gives 0. The 64-bit products keep large world
    // coordinates from overflowing.
    return (y - u.y) * (int64_t{v.x} - u.x) - (x - u.x) * (int64_t{v.y} - u.y);
}

// The ground under a point of the world.
int32_t GroundHeight(const Point& p, bool bSurface)
{
    const Terrain* pTerrain = s_Store.m_pRealm ? s_Store.m_pRealm->GetTerrain() : nullptr;
    if (!pTerrain)
        return 0;
    return bSurface ? pTerrain->GetSurfaceHeightAt(p) : pTerrain->GetHeightAt(p);
}

// The plane of a triangle: normal (length 10000) and offset, from the cross
// product of two edges in 64 bits.
struct PlaneI {
    // Points of the plane satisfy nx*x + ny*y + nz*z + d = 0. All four stay 0 for a triangle
    // without area.
    int64_t nx = 0, ny = 0, nz = 0, d = 0;
};

// The sign of nz tells the winding: (0,0,0), (100,0,0), (0,100,0) runs counter-clockwise seen from
// above and gives nz = 10000. RebuildChunk uses this to turn all triangles the same way.
PlaneI PlaneFromTriangle(const Point (&t)[3])
{
    const int64_t ax = int64_t{t[1].x} - t[0].x, ay = int64_t{t[1].y} - t[0].y, az = int64_t{t[1].z} - t[0].z;
    const int64_t bx = int64_t{t[2].x} - t[0].x, by = int64_t{t[2].y} - t[0].y, bz = int64_t{t[2].z} - t[0].z;
    const double cx = static_cast<double>(ay * bz - az * by);
    const double cy = static_cast<double>(az * bx - ax * bz);
    const double cz = static_cast<double>(ax * by - ay * bx);
    const double fLen = std::sqrt(cx * cx + cy * cy + cz * cz);
    PlaneI plane;
    if (fLen <= 0.0)
        return plane;
    plane.nx = std::llround(cx * 10000.0 / fLen);
    plane.ny = std::llround(cy * 10000.0 / fLen);
    plane.nz = std::llround(cz * 10000.0 / fLen);
    // The offset is computed from the rounded normal, so the plane still passes exactly through
    // the first corner.
    plane.d = -(plane.nx * t[0].x + plane.ny * t[0].y + plane.nz * t[0].z);
    return plane;
}

bool Near(const Point& a, const Point& b)
{
    // Corners of neighbouring triangles need not match exactly: 100 and 104 on one axis count as
    // the same, 100 and 105 do not.
    return std::llabs(int64_t{a.x} - b.x) <= 4 && std::llabs(int64_t{a.y} - b.y) <= 4 &&
           std::llabs(int64_t{a.z} - b.z) <= 4;
}

// A clockwise polygon (seen from above) is convex when no corner turns the
// other way.
bool IsConvexClockwise(const Point* p, int n)
{
    for (int i = 0; i < n; ++i) {
        const Point& a = p[i];
        const Point& b = p[(i + 1) % n];
        const Point& c = p[(i + 2) % n];
        // Only x and y matter here. A right turn is negative, a straight corner gives 0 and is
        // accepted, and a left turn rejects the shape.
        const int64_t cross = (int64_t{b.x} - a.x) * (int64_t{c.y} - b.y) - (int64_t{b.y} - a.y) * (int64_t{c.x} - b.x);
        if (cross > 0)
            return false;
    }
    return true;
}

// Merges the second triangle into the first as a quad when both lie in one
// plane (within 10 units summed over the first triangle's corners), share
// exactly two corners and form a convex quad.
bool MergeTriangles(WalkablePolygon& first, const WalkablePolygon& second)
{
    // The second triangle's plane is evaluated at the first one's corners, so the test also covers
    // points outside the second triangle.
    int32_t nDiff = 0;
    for (int i = 0; i < 3; ++i) {
        const Point& c = first.m_Points[i];
        nDiff += std::abs(first.HeightAt(c.x, c.y) - second.HeightAt(c.x, c.y));
    }
    if (nDiff > 10)
        return false;
    int nShared = 0, nSharedMask = 0, nExtra = -1;
    // nShared counts matched corners of the second triangle, while nSharedMask has a bit for each
    // matched corner of the first. nExtra is left holding the corner that the first triangle
    // lacks.
    for (int j = 0; j < 3; ++j) {
        bool bShared = false;
        for (int i = 0; i < 3; ++i)
            if (Near(first.m_Points[i], second.m_Points[j])) {
                bShared = true;
                nSharedMask |= 1 << i;
            }
        if (bShared)
            ++nShared;
        else
            nExtra = j;
    }
    if (nShared != 2 || nExtra < 0)
        return false;
    // The shared edge runs from corner i to corner i + 1 of the first
    // triangle; the other triangle's third corner goes between them.
    int i = 0;
    // The step from i to i + 1 wraps round: for shared corners 0 and 2 the mask is 5 and the loop
    // stops at i = 2, the edge from corner 2 to corner 0. It reaches 3 when no two neighbouring
    // corners were matched.
    while (i < 3 && !((nSharedMask >> i & 1) && (nSharedMask >> ((i + 1) % 3) & 1)))
        ++i;
    if (i == 3)
        return false;
    // Placing the extra corner between the two shared ones keeps the clockwise order, which
    // Contains depends on.
    Point quad[4] = {first.m_Points[i], second.m_Points[nExtra], first.m_Points[(i + 1) % 3],
                     first.m_Points[(i + 2) % 3]};
    if (!IsConvexClockwise(quad, 4))
        return false;
    // The first change made to the polygon: every refusal above leaves it a usable triangle. The
    // quad keeps the first triangle's plane and object.
    std::copy(quad, quad + 4, first.m_Points);
    first.m_nVertices = 4;
    return true;
}

// The span of cell columns the polygon reaches in each cell row of the
// chunk, rows -1 .. 16 (index 0 .. 17); columns relative to the chunk.
struct RowSpan {
    // An untouched span is empty. Its column loop runs zero times, and as a neighbour it fails
    // each "strictly inside" comparison, so no cell beside it counts as full.
    int32_t nLeft = INT32_MAX;
    int32_t nRight = INT32_MIN;
};

// Clips each edge to the y range of a row and widens the span by the x values at both clipped
// ends. The extra rows above and below the chunk exist so that the border rows also have
// neighbours to compare with.
void TracePolygonRows(const WalkablePolygon& poly, int32_t nChunkX, int32_t nChunkY, RowSpan (&rows)[18])
{
    const int n = poly.m_nVertices;
    for (int r = -1; r <= WalkableSurfaces::kCells; ++r) {
        const double y0 = nChunkY + static_cast<double>(r) * WalkableSurfaces::kCellSize;
        // The last whole unit of the row: with 200-unit cells and nChunkY = 3200, row 2 covers
        // 3600 to 3799.
        const double y1 = y0 + WalkableSurfaces::kCellSize - 1;
        double fMin = INFINITY, fMax = -INFINITY;
        for (int i = 0; i < n; ++i) {
            const Point& a = poly.m_Points[i];
            const Point& b = poly.m_Points[(i + 1) % n];
            const double lo = std::max<double>(std::min(a.y, b.y), y0);
            const double hi = std::min<double>(std::max(a.y, b.y), y1);
            if (lo > hi)
                continue;
            // A level edge would divide by zero below, so both its ends are taken as they are.
            if (a.y == b.y) {
                fMin = std::min({fMin, static_cast<double>(a.x), static_cast<double>(b.x)});
                fMax = std::max({fMax, static_cast<double>(a.x), static_cast<double>(b.x)});
                continue;
            }
            for (double y : {lo, hi}) {
                // For the edge (0,0) -> (100,400) and the row 200 to 399, the clipped ends give x
                // = 50 and x = 99.75.
                const double x = a.x + (b.x - static_cast<double>(a.x)) * (y - a.y) / (static_cast<double>(b.y) - a.y);
                fMin = std::min(fMin, x);
                fMax = std::max(fMax, x);
            }
        }
        if (fMin > fMax)
            continue;
        RowSpan& span = rows[r + 1];
        // The floor matters left of the chunk: 50 units before it, with 200-unit cells, is column
        // -1, where a plain cast would give 0. Column 0 can then still count as lying inside the
        // span.
        span.nLeft = static_cast<int32_t>(std::floor((fMin - nChunkX) / WalkableSurfaces::kCellSize));
        span.nRight = static_cast<int32_t>(std::floor((fMax - nChunkX) / WalkableSurfaces::kCellSize));
    }
}

// Each number is a polygon's position in the chunk plus one. Negative means that the polygon
// covers the cell only in part, so a lookup must test the point.
struct CellRecord {
    int32_t nCount = 0;
    int32_t aNumbers[WalkableSurfaces::kMaxCandidates] = {};
};

// Whether the object or one of its ancestors is a template or carries no
// surfaces.
bool HasNoWalkSurfaces(GameObject* pObject)
{
    for (GameObject* p = pObject; p; p = p->GetParent())
        if (p->GetEnumFlags() & (efTemplate | efNoSurfaces))
            return true;
    return false;
}

int32_t LookupHeight(const Point& p, GameObject** ppObject, bool bSurface);

// Rebuilds one chunk in stages: collect nearby objects, turn their triangles into upright
// polygons, merge pairs into quads, record them per cell, pack the records, then flatten level
// cells. Call it with the realm bound and s_Lock held.
void RebuildChunk(int nColumn, int nRow)
{
    const int nSlot = nColumn + nRow * s_Store.m_nColumns;
    // Dropped first, so that each early return below leaves the chunk answering plain ground.
    s_Store.m_Chunks[nSlot].reset();
    CMap* pMap = s_Store.m_pRealm->GetMap();
    if (!pMap)
        return;
    const int32_t nChunkX = nColumn * WalkableSurfaces::kChunkSize;
    const int32_t nChunkY = nRow * WalkableSurfaces::kChunkSize;
    const Box square(Point(nChunkX, nChunkY), Point(nChunkX + WalkableSurfaces::kChunkSize,
                                                    nChunkY + WalkableSurfaces::kChunkSize));
    Box query = square;
    // An object standing outside the chunk can still reach into it, so the search is wider than
    // the square. The reach test below discards those whose surfaces stay outside.
    query.Inflate(4000, 4000);
    query.IntersectWith(Box(Point(0, 0), Point(s_Store.m_nWorldX, s_Store.m_nWorldY)));
    if (!query.IsValid())
        return;
    IMap::ObjectVector objects;
    pMap->CollectBox(query, objects, efWalkable | efVisible, 0xFFFFFFFFu);
    if (objects.empty())
        return;

    auto pChunk = std::make_unique<WalkableSurfaces::Chunk>();
    CellRecord cells[kCellCount];
    for (GameObject* pObject : objects) {
        const Entity* pEntity = pObject->GetEntity();
        if (!pEntity || HasNoWalkSurfaces(pObject))
            continue;
        const int nState = pObject->GetState();
        const int nCount = std::min(pEntity->GetSurfaceCount(nState, kSurfWalk), WalkableSurfaces::kMaxObjectTriangles);
        const Entity::Surface* pSurfaces = pEntity->GetSurfaces(nState, kSurfWalk);
        if (nCount <= 0 || !pSurfaces)
            continue;
        const Point& pos = pObject->GetPos();
        const int32_t r = pEntity->GetStateSurfacesRadius(nState);
        const Box reach(Point(pos.x - r, pos.y - r), Point(pos.x + r + 1, pos.y + r + 1));
        if (Box::Classify(reach, square) == 0)
            continue;

        std::vector<WalkablePolygon> polygons;
        for (int i = 0; i < nCount; ++i) {
            Point tri[3];
            for (int k = 0; k < 3; ++k)
                tri[k] = pObject->LocalToWorld(pSurfaces[i].m_Points[k]);
            if (!tri[0].HasZ() || !tri[1].HasZ() || !tri[2].HasZ())
                continue;
            PlaneI plane = PlaneFromTriangle(tri);
            // Makes every triangle clockwise seen from above, with nz negative. Swapping two
            // corners reverses the winding, so the whole plane must change sign with them.
            if (plane.nz > 0) {
                std::swap(tri[0], tri[1]);
                plane.nx = -plane.nx;
                plane.ny = -plane.ny;
                plane.nz = -plane.nz;
                plane.d = -plane.d;
            }
            // Drops near-vertical triangles, whose height would change too steeply with x and y.
            // This also removes triangles without area and keeps nz from being zero in the
            // divisions below.
            if (std::llabs(plane.nz) <= 100)
                continue;
            WalkablePolygon poly;
            std::copy(tri, tri + 3, poly.m_Points);
            poly.m_Points[3] = tri[2];
            // The plane solved for z, with slopes scaled by 10000. A surface rising 1 for every 2
            // units of x has nx = 4472 and nz = -8944, which gives A = 5000.
            poly.m_nA = -plane.nx * 10000 / plane.nz;
            poly.m_nB = -plane.ny * 10000 / plane.nz;
            poly.m_nC = static_cast<int32_t>(-plane.d / plane.nz);
            // The polygon keeps a plain pointer that LookupHeight follows later, so the object
            // must outlive the chunk's polygons.
            poly.m_pObject = pObject;
            polygons.push_back(poly);
        }
        std::vector<WalkablePolygon> merged;
        for (size_t i = 0; i < polygons.size(); ++i) {
            WalkablePolygon poly = polygons[i];
            // Only neighbours in the surface list are paired. If 0 and 1 merge, the next attempt
            // is 2 with 3; if they do not, it is 1 with 2.
            if (i + 1 < polygons.size() && MergeTriangles(poly, polygons[i + 1]))
                ++i;
            merged.push_back(poly);
        }

        for (const WalkablePolygon& poly : merged) {
            RowSpan rows[18];
            TracePolygonRows(poly, nChunkX, nChunkY, rows);
            // The position the polygon will take if it is pushed below. Counting from 1 leaves the
            // sign free to mark partial cover, which 0 could not carry.
            const int32_t nNumber = static_cast<int32_t>(pChunk->m_Polygons.size()) + 1;
            bool bReached = false;
            for (int row = 0; row < WalkableSurfaces::kCells; ++row) {
                const RowSpan& span = rows[row + 1];
                const RowSpan& above = rows[row];
                const RowSpan& below = rows[row + 2];
                const int32_t nFrom = std::max(span.nLeft, 0);
                const int32_t nTo = std::min(span.nRight, WalkableSurfaces::kCells - 1);
                for (int32_t col = nFrom; col <= nTo; ++col) {
                    bReached = true;
                    // Full cover needs the column strictly inside the spans of this row and of
                    // both neighbouring rows. With spans 2..8 above, 3..9 here and 4..9 below,
                    // columns 5 to 7 are full, while 3, 4, 8 and 9 are partial.
                    const bool bFull = col > span.nLeft && col < span.nRight && col > above.nLeft &&
                                       col < above.nRight && col > below.nLeft && col < below.nRight;
                    CellRecord& cell = cells[col + row * WalkableSurfaces::kCells];
                    // Once a cell is full, later polygons are not recorded for it, so the order of
                    // objects decides which ones are kept.
                    if (cell.nCount < WalkableSurfaces::kMaxCandidates)
                        cell.aNumbers[cell.nCount++] = bFull ? nNumber : -nNumber;
                }
            }
            // Pushed only when a cell was reached; otherwise the next polygon takes over the same
            // number.
            if (bReached)
                pChunk->m_Polygons.push_back(poly);
        }
    }
    if (pChunk->m_Polygons.empty())
        return;
    for (int i = 0; i < kCellCount; ++i) {
        if (cells[i].nCount == 0)
            continue;
        // Encodes where the record starts as a negative value, leaving 0 for "no candidates" and
        // positive values for flat heights. A first record with 3 candidates fills entries 0 to 3
        // and is stored as -1; the next starts at 4 and is stored as -5.
        const int32_t nValue = -static_cast<int32_t>(pChunk->m_Index.size()) - 1;
        pChunk->m_Exact[i] = pChunk->m_Fast[i] = static_cast<int16_t>(std::max<int32_t>(nValue, INT16_MIN));
        pChunk->m_Index.push_back(cells[i].nCount);
        pChunk->m_Index.insert(pChunk->m_Index.end(), cells[i].aNumbers, cells[i].aNumbers + cells[i].nCount);
    }
    WalkableSurfaces::Chunk* pBuilt = pChunk.get();
    // Must be in the store before the flattening below, because LookupHeight finds the chunk
    // there. Otherwise it would sample bare ground.
    s_Store.m_Chunks[nSlot] = std::move(pChunk);

    // Flat cells answer from the fast array. Only cells with candidates are
    // flattened: the others answer the ground, which terrain edits may
    // change without marking the chunk.
    for (int row = 0; row < WalkableSurfaces::kCells; ++row)
        for (int col = 0; col < WalkableSurfaces::kCells; ++col) {
            const int i = col + row * WalkableSurfaces::kCells;
            if (pBuilt->m_Fast[i] >= 0)
                continue;
            const int32_t x = nChunkX + col * WalkableSurfaces::kCellSize;
            const int32_t y = nChunkY + row * WalkableSurfaces::kCellSize;
            const int32_t h = LookupHeight(Point(x, y), nullptr, false);
            bool bFlat = true;
            // The other three corners, at the last unit inside the cell, so every sample reads
            // this cell's own record. Each must lie within 3 units of the first corner.
            for (const Point& corner : {Point(x + 199, y), Point(x, y + 199), Point(x + 199, y + 199)})
                if (std::abs(LookupHeight(corner, nullptr, false) - h) >= 4) {
                    bFlat = false;
                    break;
                }
            // Heights below 1 cannot be stored, since 0 and negative values already have a
            // meaning, and larger ones do not fit in 16 bits. Such cells keep their record.
            if (bFlat && h >= 1 && h <= INT16_MAX)
                pBuilt->m_Fast[i] = static_cast<int16_t>(h);
        }
}

// GetHeightAt under the lock, bound store assumed.
int32_t LookupHeight(const Point& pIn, GameObject** ppObject, bool bSurface)
{
    // Points outside the world read its nearest edge. The inner max keeps the upper bound from
    // falling below 0 when the world has no size.
    const Point p(std::clamp(pIn.x, 0, std::max(s_Store.m_nWorldX - 1, 0)),
                  std::clamp(pIn.y, 0, std::max(s_Store.m_nWorldY - 1, 0)));
    if (ppObject)
        *ppObject = nullptr;
    const int nColumn = p.x / WalkableSurfaces::kChunkSize, nRow = p.y / WalkableSurfaces::kChunkSize;
    const WalkableSurfaces::Chunk* pChunk =
        (nColumn < s_Store.m_nColumns && nRow < s_Store.m_nRows)
            ? s_Store.m_Chunks[nColumn + nRow * s_Store.m_nColumns].get()
            : nullptr;
    if (!pChunk)
        return GroundHeight(p, bSurface);
    // With 16 cells of 200 units to a side, x = 3650 and y = 250 lie in chunk column 1, cell
    // column 2 and cell row 1, which is cell 18.
    const int nCell = (p.x % WalkableSurfaces::kChunkSize) / WalkableSurfaces::kCellSize +
                      (p.y % WalkableSurfaces::kChunkSize) / WalkableSurfaces::kCellSize * WalkableSurfaces::kCells;
    // A caller asking for the object needs the exact array, because a flattened height no longer
    // tells which object it came from.
    const int32_t nValue = ppObject ? pChunk->m_Exact[nCell] : pChunk->m_Fast[nCell];
    if (nValue > 0)
        return nValue;
    int32_t nResult = GroundHeight(p, bSurface);
    if (nValue == 0)
        return nResult;
    // Reverses the encoding made in RebuildChunk: -5 becomes entry 4, which holds the count, with
    // the polygon numbers right after it.
    const size_t nRecord = static_cast<size_t>(-nValue - 1);
    const int32_t nCount = pChunk->m_Index[nRecord];
    for (int32_t i = 1; i <= nCount; ++i) {
        const int32_t nNumber = pChunk->m_Index[nRecord + i];
        const WalkablePolygon& poly = pChunk->m_Polygons[static_cast<size_t>(std::abs(nNumber) - 1)];
        if (nNumber < 0 && !poly.Contains(p.x, p.y))
            continue;
        const int32_t h = poly.HeightAt(p.x, p.y);
        // The highest surface wins. On a tie the ground or the earlier candidate stays, and a
        // surface below the ground is ignored and reports no object.
        if (h > nResult) {
            nResult = h;
            if (ppObject)
                *ppObject = (poly.m_pObject->GetFlags() & gofWaitingGC) ? nullptr : poly.m_pObject;
        }
    }
    return nResult;
}

} // namespace

bool WalkablePolygon::Contains(int32_t x, int32_t y) const
{
    // Works for convex clockwise polygons, which RebuildChunk and MergeTriangles provide. A point
    // on an edge counts as inside, so no gap opens between neighbours.
    for (int i = 0; i < m_nVertices; ++i)
        if (EdgeSide(m_Points[i], m_Points[(i + 1) % m_nVertices], x, y) > 0)
            return false;
    return true;
}

void WalkableSurfaces::Init(Realm* pRealm)
{
    Platform::CSLock lock(s_Lock);
    // Frees the chunks of the previous realm. With no realm or no map the store stays unbound, and
    // heights read 0.
    s_Store = Store();
    CMap* pMap = pRealm ? pRealm->GetMap() : nullptr;
    if (!pMap)
        return;
    const Point size = pMap->GetSize();
    s_Store.m_pRealm = pRealm;
    s_Store.m_nWorldX = std::max(size.x, 0);
    s_Store.m_nWorldY = std::max(size.y, 0);
    // Rounded up so that a partial chunk at the edge is included: a world 6500 wide with chunks of
    // 3200 gets 3 columns.
    s_Store.m_nColumns = static_cast<int>((int64_t{s_Store.m_nWorldX} + kChunkSize - 1) / kChunkSize);
    s_Store.m_nRows = static_cast<int>((int64_t{s_Store.m_nWorldY} + kChunkSize - 1) / kChunkSize);
    const size_t nChunks = static_cast<size_t>(s_Store.m_nColumns) * static_cast<size_t>(s_Store.m_nRows);
    // Nothing is built here. Until RebuildDirty has run, the null chunks answer the ground.
    s_Store.m_Dirty.assign(nChunks, 1);
    s_Store.m_Chunks.resize(nChunks);
    s_bDirty.store(true, std::memory_order_relaxed);
}

void WalkableSurfaces::Shutdown()
{
    Platform::CSLock lock(s_Lock);
    s_Store = Store();
    s_bDirty.store(false, std::memory_order_relaxed);
}

Realm* WalkableSurfaces::GetBoundRealm()
{
    Platform::CSLock lock(s_Lock);
    return s_Store.m_pRealm;
}

bool WalkableSurfaces::IsBound()
{
    Platform::CSLock lock(s_Lock);
    return s_Store.m_pRealm != nullptr;
}

void WalkableSurfaces::MarkDirty(const Box& box)
{
    Platform::CSLock lock(s_Lock);
    // Also leaves when there are no chunks, because the clamps below need an upper bound of at
    // least 0.
    if (!s_Store.m_pRealm || box.max.x < 0 || box.max.y < 0 || box.min.x > s_Store.m_nWorldX ||
        box.min.y > s_Store.m_nWorldY || s_Store.m_Dirty.empty())
        return;
    // A box partly outside the world is cut to the border chunks. Only chunks the box touches are
    // marked, so it must cover the full reach of the changed surfaces. With chunks of 3200, x from
    // 3000 to 6500 marks columns 0 to 2.
    const int c0 = std::clamp(box.min.x / kChunkSize, 0, s_Store.m_nColumns - 1);
    const int c1 = std::clamp(box.max.x / kChunkSize, 0, s_Store.m_nColumns - 1);
    const int r0 = std::clamp(box.min.y / kChunkSize, 0, s_Store.m_nRows - 1);
    const int r1 = std::clamp(box.max.y / kChunkSize, 0, s_Store.m_nRows - 1);
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c)
            s_Store.m_Dirty[c + r * s_Store.m_nColumns] = 1;
    s_bDirty.store(true, std::memory_order_relaxed);
}

void WalkableSurfaces::RebuildDirty()
{
    if (!s_bDirty.load(std::memory_order_relaxed) || !g_pGameSession)
        return;
    // Rebuilding reads game objects, so the game lock is held throughout, and it is taken before
    // s_Lock.
    Platform::CSLock gameLock(g_LuaLock);
    Platform::CSLock lock(s_Lock);
    // Checked again because another thread may have rebuilt the chunks or unbound the store while
    // this one waited for the locks.
    if (!s_Store.m_pRealm || !s_bDirty.load(std::memory_order_relaxed))
        return;
    s_bDirty.store(false, std::memory_order_relaxed);
    for (int r = 0; r < s_Store.m_nRows; ++r)
        for (int c = 0; c < s_Store.m_nColumns; ++c) {
            uint8_t& dirty = s_Store.m_Dirty[c + r * s_Store.m_nColumns];
            if (!dirty)
                continue;
            dirty = 0;
            RebuildChunk(c, r);
        }
}

int32_t WalkableSurfaces::GetHeightAt(const Point& p, GameObject** ppObject, bool bSurface)
{
    Platform::CSLock lock(s_Lock);
    if (ppObject)
        *ppObject = nullptr;
    if (!s_Store.m_pRealm)
        return 0;
    return LookupHeight(p, ppObject, bSurface);
}

bool WalkableSurfaces::IntersectRay(const ZUB::Vec3F& origin, const ZUB::Vec3F& direction, bool bSurface, Point& hit)
{
    int32_t nWidth = 0, nHeight = 0;
    {
        // Held only to copy the world size. GetHeightAt takes the lock for each sample, so the
        // chunks may be rebuilt between two steps of one ray.
        Platform::CSLock lock(s_Lock);
        if (!s_Store.m_pRealm)
            return false;
        const Terrain* pTerrain = s_Store.m_pRealm->GetTerrain();
        nWidth = pTerrain ? pTerrain->GetWorldWidth() : s_Store.m_nWorldX;
        nHeight = pTerrain ? pTerrain->GetWorldHeight() : s_Store.m_nWorldY;
    }
    return Terrain::MarchRay(origin, direction, nWidth, nHeight,
                             [bSurface](const Point& p) { return GetHeightAt(p, nullptr, bSurface); }, hit);
}

bool WalkableSurfaces::IntersectRayInRealm(Point& out, const Point& start, const Point& end)
{
    const ZUB::Vec3F origin{static_cast<float>(start.x), static_cast<float>(start.y), static_cast<float>(start.z)};
    // Subtracted in 64 bits, since the difference of two far-apart coordinates may not fit in 32.
    // The direction keeps its full length and is not normalised.
    const ZUB::Vec3F direction{static_cast<float>(int64_t{end.x} - start.x), static_cast<float>(int64_t{end.y} - start.y),
                               static_cast<float>(int64_t{end.z} - start.z)};
    return IntersectRay(origin, direction, false, out);
}

const WalkableSurfaces::Chunk* WalkableSurfaces::GetChunk(int nColumn, int nRow)
{
    Platform::CSLock lock(s_Lock);
    if (nColumn < 0 || nRow < 0 || nColumn >= s_Store.m_nColumns || nRow >= s_Store.m_nRows)
        return nullptr;
    // The lock ends with this call, so the pointer is good only until the chunk is rebuilt or the
    // store is reset.
    return s_Store.m_Chunks[nColumn + nRow * s_Store.m_nColumns].get();
}

int WalkableSurfaces::GetChunkColumns() { return s_Store.m_nColumns; }

int WalkableSurfaces::GetChunkRows() { return s_Store.m_nRows; }

size_t WalkableSurfaces::GetChunkMemory(const Chunk& chunk)
{
    // Counts capacity rather than size, because that is what the vectors really hold in memory.
    return sizeof(chunk.m_Exact) + sizeof(chunk.m_Fast) + sizeof(WalkablePolygon) * chunk.m_Polygons.capacity() +
           sizeof(int32_t) * chunk.m_Index.capacity();
}

int WalkableSurfaces::FormatStats(int nFrameCount, char* szBuffer, int nBufferSize)
{
    if (nFrameCount <= 0 || !szBuffer || nBufferSize <= 0)
        return 0;
    int nChunks = 0;
    size_t nMemory = 0, nPolygons = 0, nIndex = 0;
    {
        Platform::CSLock lock(s_Lock);
        for (const auto& pChunk : s_Store.m_Chunks) {
            if (!pChunk)
                continue;
            ++nChunks;
            nMemory += GetChunkMemory(*pChunk);
            nPolygons += pChunk->m_Polygons.size();
            // Index entries include the count at the head of each record, so the "tiles" figure is
            // larger than the number of cells with candidates.
            nIndex += pChunk->m_Index.size();
        }
    }
    const int n = std::snprintf(szBuffer, static_cast<size_t>(nBufferSize), "Walk surf: %d patches, %d kb, %d surfaces\n   %d tiles\n",
                                nChunks, static_cast<int>(nMemory / 1024), static_cast<int>(nPolygons),
                                static_cast<int>(nIndex));
    // snprintf returns the length it wanted to write. A failure or a cut-off text is reported as a
    // full buffer, otherwise the length without the closing zero.
    return (n < 0 || n >= nBufferSize) ? nBufferSize : n;
}

} // namespace ZOK
