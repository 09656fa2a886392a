// The navigation mesh: generation from the terrain, application of object
// surfaces and wings, the neighbourhood rebuild, vertex compaction and
// point location.
//
// Generation works sector by sector: each of the 16 x 16 sector squares
// starts as one polygon; water cells (merged in batches of 256) and, when
// asked for, steep terrain triangles grown by the unit radius are cut out
// of every sector whose box they touch, and each sector's pieces are merged
// back into few convex polygons. The result is the base list of each
// sector; the current lists start as copies and take the surfaces.
//
// The neighbourhood rebuild first splits edges at vertices of the sector
// and its four side sectors that lie on them, so that polygons on both
// sides of a border share their corner ids; then polygons become
// neighbour candidates across an edge when both ends lie within 3 units of
// their vertices, and the candidates are checked (edges run opposite ways,
// heights match, the shared run has as many steps on both sides).
//
// Every vertex index lives in the shared vertex store, which only grows
// while polygons are cut; the compaction renumbers it from time to time to
// the vertices the mesh still uses.
#include "ZOK/pathfinding/navMesh.h"

#include <algorithm>
#include <cmath>

#include "ZOK/pathfinding/navClip.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geSession.h"
#include "ZOK/world/geTerrain.h"

namespace ZOK {

namespace {

constexpr float kSectorShare = 0.0625f; // 1 / 16
constexpr size_t kWaterBatch = 256;

// State shared by the meshes. The outlines here hold ids into the one vertex store, so a polygon
// list added to this struct has to be visited by ForEachStoredPolygon too, unless it is refilled
// before its next use as the two obstacle lists are.
struct NavModule {
    std::array<NavMesh, kNavMeshCount> meshes;
    PathPolygon world;
    std::vector<PathPolygon> sectors;
    bool bStale = false;
    // Store size right after the last compaction. CompactVertices measures growth against it, and
    // GenerateMeshes sets it back to 0.
    size_t nCompactionMark = 0;
    std::vector<PolygonGroup> objectSurfaces;
    std::map<const void*, NavBox> objectBoxes;
    PolygonList mergedObstacles; // refilled for every sector by SubtractTerrainSlopes
    PolygonList offsetObstacles;
};

NavModule& Module()
{
    // Built on the first call, so the order in which other static objects are initialised does not
    // matter.
    static NavModule s_Module;
    return s_Module;
}

// Both maps refer to edge positions of the outline and to ids from the last rebuild. They lose
// their meaning once the outline is cut or merged, so code that reuses a polygon clears them.
void ClearMaps(PathPolygon& polygon)
{
    polygon.m_Neighbours.clear();
    polygon.m_Edges.clear();
}

// Sector squares carry their sector index as kind, and water cells and ground strips carry 0, so
// all of these count as terrain. Surface strips (-1) and raw terrain triangles (-3) do not.
// Terrain outlines are kept at z = 0 and take their height from the terrain when it is needed.
bool IsTerrain(const PathPolygon& polygon) { return polygon.m_nKind >= 0; }

// The logic-layer terrain height at a point truncated to whole units; 0
// without a terrain.
int TerrainHeightAt(const Terrain* pTerrain, float x, float y)
{
    if (!pTerrain)
        return 0;
    return SampleHeightGrid(ZUB::Point(int32_t(x), int32_t(y), 0), Terrain::kHeightSpacing, pTerrain->GetBaseHeights(),
                            pTerrain->GetWidth(), pTerrain->GetHeight());
}

const Terrain* CurrentTerrain()
{
    const Realm* pRealm = g_pGameSession ? g_pGameSession->GetRealm() : nullptr;
    return pRealm ? pRealm->GetTerrain() : nullptr;
}

// With x0 < x1 and y0 < y1 the corners run counter-clockwise from the lower left, the order
// PointInConvexPolygon expects. The corners are at z = 0.
PathPolygon MakeRectangle(VertexStore& store, float x0, float y0, float x1, float y1, int32_t nKind)
{
    PathPolygon polygon;
    polygon.m_nKind = nKind;
    polygon.m_Outline = {store.FindOrAdd({x0, y0, 0.0f}), store.FindOrAdd({x1, y0, 0.0f}),
                         store.FindOrAdd({x1, y1, 0.0f}), store.FindOrAdd({x0, y1, 0.0f})};
    return polygon;
}

// Orders loose points into an outline by their angle around the plain mean of the points, so a
// repeated id pulls the centre towards itself. For (0,0), (4,4), (4,0), (0,4) the centre is (2,2)
// and the diagonal jumps disappear. An empty list returns before the division by its size.
void SortAroundCentroid(const VertexStore& store, std::vector<int32_t>& ids)
{
    if (ids.empty())
        return;
    NavVec3 centre;
    for (int32_t nId : ids)
        centre = centre + store.Get(nId);
    centre = centre * (1.0f / float(ids.size()));
    std::sort(ids.begin(), ids.end(),
              [&](int32_t a, int32_t b) { return CompareAngleAroundPoint(store, a, b, centre); });
}

bool HasOutline(const PathPolygon& polygon) { return polygon.m_Outline.size() >= 3; }

void Append(PolygonList& to, const PolygonList& from) { to.insert(to.end(), from.begin(), from.end()); }

bool Contains(const std::vector<int32_t>& ids, int32_t nId) { return std::find(ids.begin(), ids.end(), nId) != ids.end(); }

// Every polygon of the module whose vertex ids the compaction rewrites.
template <typename Fn>
void ForEachStoredPolygon(Fn&& fn)
{
    // Whatever keeps vertex ids across a compaction has to be walked here. A list left out would
    // keep its old numbers, which name other vertices afterwards.
    NavModule& module = Module();
    fn(module.world);
    for (PathPolygon& polygon : module.sectors)
        fn(polygon);
    for (NavMesh& mesh : module.meshes) {
        for (PolygonList& list : mesh.m_CurrentLists)
            for (PathPolygon& polygon : list)
                fn(polygon);
        for (PolygonList& list : mesh.m_BaseLists)
            for (PathPolygon& polygon : list)
                fn(polygon);
        for (PathPolygon& polygon : mesh.m_ObstacleOutlines)
            fn(polygon);
        for (SurfaceRecord& record : mesh.m_SurfaceRecords)
            for (PathPolygon& polygon : record.m_Polygons)
                fn(polygon);
    }
    for (PolygonGroup& group : module.objectSurfaces)
        for (PathPolygon& polygon : group.m_Polygons)
            fn(polygon);
}

} // namespace

NavMesh& GetNavMesh(int32_t nPfClass)
{
    // An index out of range selects mesh 0, so the caller gets a usable reference for any number.
    if (nPfClass < 0 || nPfClass >= kNavMeshCount)
        nPfClass = 0;
    return Module().meshes[size_t(nPfClass)];
}

PathPolygon& GetNavWorldOutline() { return Module().world; }
std::vector<PathPolygon>& GetNavSectorOutlines() { return Module().sectors; }
bool IsNavNeighbourhoodStale() { return Module().bStale; }
void MarkNavNeighbourhoodStale() { Module().bStale = true; }
void MarkNavNeighbourhoodFresh() { Module().bStale = false; }
std::vector<PolygonGroup>& GetNavObjectSurfaces() { return Module().objectSurfaces; }
std::map<const void*, NavBox>& GetNavObjectBoxes() { return Module().objectBoxes; }
size_t GetNavCompactionMark() { return Module().nCompactionMark; }

// --- Generation ---

void NavMesh::GenerateMeshes(Realm& realm, bool bSubtractSlopes)
{
    NavModule& module = Module();
    // With the mark at 0 the forced compaction in RebuildNeighbourhood runs whenever the store
    // holds anything, and drops vertices that belonged to the old lists. The store is not cleared
    // here, because object surfaces, surface records and other meshes still hold ids into it.
    module.nCompactionMark = 0;
    for (size_t i = 0; i < size_t(kNavSectorCount); ++i) {
        m_CurrentLists[i].clear();
        m_BaseLists[i].clear();
    }
    m_ObstacleOutlines.clear();
    module.world.m_Outline.clear();
    module.world.Invalidate();
    module.sectors.clear();
    // Set here explicitly because a terrain without water or slopes reaches no SubtractObstacles
    // call, and RebuildNeighbourhood returns at once when the flag is clear.
    MarkNavNeighbourhoodStale();
    // Must precede BuildFromTerrain, where SubtractTerrainSlopes grows its obstacles by this
    // radius.
    m_fUnitRadius = kNavUnitRadius;
    BuildFromTerrain(realm, bSubtractSlopes);
    RebuildNeighbourhood();
}

void NavMesh::BuildFromTerrain(Realm& realm, bool bSubtractSlopes)
{
    NavModule& module = Module();
    VertexStore& store = GetNavVertexStore();
    m_NodeMap.clear();
    Terrain* pTerrain = realm.GetTerrain();
    if (!pTerrain)
        return;
    // Height samples are 200 units apart. A width of 512 samples gives 102400 units, and a
    // sixteenth of that makes sectors 6400 units wide.
    const float fW = float(pTerrain->GetWidth()) * 200.0f;
    const float fH = float(pTerrain->GetHeight()) * 200.0f;

    module.world = MakeRectangle(store, 0.0f, 0.0f, fW, fH, 0);
    module.sectors.clear();
    module.sectors.reserve(size_t(kNavSectorCount));
    const float fSectorW = fW * kSectorShare, fSectorH = fH * kSectorShare;
    for (int32_t sx = 0; sx < kNavSectorsPerSide; ++sx) {
        for (int32_t sy = 0; sy < kNavSectorsPerSide; ++sy) {
            // The sector index counts along y first: sx = 2, sy = 3 gives 2 * 16 + 3 = 35. The
            // current and base lists and the sector outlines are indexed this way, and Locate
            // takes the number apart again.
            const int32_t nSector = sx * kNavSectorsPerSide + sy;
            PathPolygon square = MakeRectangle(store, float(sx) * fSectorW, float(sy) * fSectorH,
                                               float(sx + 1) * fSectorW, float(sy + 1) * fSectorH, nSector);
            module.sectors.push_back(square);
            // The base list starts as the whole square. Water and slopes then eat into this list,
            // while the outline in module.sectors stays uncut as the sector's boundary.
            m_BaseLists[size_t(nSector)].assign(1, square);
        }
    }

    // Water cells whose surface lies above the ground at their corner.
    const int32_t nWaterW = pTerrain->GetWaterWidth(), nWaterH = pTerrain->GetWaterHeight();
    const uint16_t* pWater = pTerrain->GetWaterHeights();
    PolygonList batch, merged;
    // Merges the collected cells first, so that a stretch of water is subtracted as a few larger
    // outlines and not cell by cell. The batch is emptied because the loop goes on filling the
    // same list.
    auto flush = [&]() {
        merged.clear();
        MergePolygons(store, batch, merged);
        batch.clear();
        SubtractObstacles(merged, false);
    };
    for (int32_t i = 0; i < nWaterW; ++i) {
        for (int32_t j = 0; j < nWaterH; ++j) {
            const uint16_t v = pWater[size_t(i) + size_t(j) * size_t(nWaterW)];
            // A height of 0 means the cell has no water.
            if (v == 0)
                continue;
            // A tie counts as dry: with water at 500, ground at 500 skips the cell and ground at
            // 499 keeps it.
            if (TerrainHeightAt(pTerrain, float(i * 800), float(j * 800)) >= int(v))
                continue;
            batch.push_back(MakeRectangle(store, float(i * 800), float(j * 800), float((i + 1) * 800),
                                          float((j + 1) * 800), 0));
            if (batch.size() >= kWaterBatch)
                flush();
        }
    }
    // The remainder below a full batch. With 600 wet cells the loop flushes at 256 and 512, and
    // the last 88 are cut here.
    if (!batch.empty())
        flush();

    if (bSubtractSlopes)
        SubtractTerrainSlopes(realm);
    // Copied last, when water and slopes have been cut from the base lists. RestoreBaseMeshes
    // repeats this copy to take applied surfaces off again.
    for (size_t i = 0; i < size_t(kNavSectorCount); ++i)
        m_CurrentLists[i] = m_BaseLists[i];
}

// Cuts the obstacles one after another, each from the base lists the previous one left behind. In
// clip mode a polygon is first cut by the box around the whole obstacle list, and the obstacle is
// then subtracted from the resulting pieces. The current lists are not touched, so a caller has to
// copy the base lists over them.
void NavMesh::SubtractObstacles(PolygonList& obstacles, bool bClipMode)
{
    NavModule& module = Module();
    VertexStore& store = GetNavVertexStore();
    NavBox unionBox;
    if (bClipMode && !obstacles.empty())
        PolygonListBox(store, obstacles, unionBox);
    PolygonList pieces, cut, merged;
    for (PathPolygon& obstacle : obstacles) {
        if (!HasOutline(obstacle))
            continue;
        const NavBox box = obstacle.GetBox(store);
        for (size_t nSector = 0; nSector < module.sectors.size(); ++nSector) {
            // Tested against the sector square, so an obstacle that reaches over a border is cut
            // from the sectors on both sides.
            if (!BoxesOverlap2D(module.sectors[nSector].GetBox(store), box))
                continue;
            PolygonList& base = m_BaseLists[nSector];
            pieces.clear();
            for (PathPolygon& polygon : base) {
                if (!bClipMode) {
                    SubtractConvex(polygon, obstacle, store, pieces);
                    continue;
                }
                cut.clear();
                CutByGrownBox(store, unionBox, polygon, cut);
                for (PathPolygon& piece : cut)
                    SubtractPolygon(store, piece, obstacle, pieces);
            }
            // Subtracting from a convex polygon can leave several pieces. Merging them before the
            // next obstacle keeps the list from growing with each cut.
            merged.clear();
            MergePolygons(store, pieces, merged);
            base.swap(merged);
        }
    }
    MarkNavNeighbourhoodStale();
}

// Steep when two corners differ by more than fFactor * 150 in height. CollectTerrainTriangles
// passes 2, so the limit is 300 over cell sides of 400: corners at 100, 250 and 410 differ by up
// to 310 and count as steep, while a difference of exactly 300 does not.
bool IsSteepTriangle(const VertexStore& store, const PathPolygon& triangle, float fFactor)
{
    const std::vector<int32_t>& w = triangle.m_Outline;
    for (size_t i = 0; i < w.size(); ++i)
        for (size_t j = i + 1; j < w.size(); ++j)
            if (std::fabs(store.Get(w[i]).z - store.Get(w[j]).z) > fFactor * 150.0f)
                return true;
    return false;
}

// Turns the terrain cells around a box into triangles, two per cell of 400 x 400 units, and keeps
// those the filter accepts, or all of them without a filter. A null realm stands for the session's
// realm. The output is emptied first, so it is also empty when there is no terrain.
void CollectTerrainTriangles(const Realm* pRealm, int32_t nGrowth, const NavBox& box, PolygonList& out,
                             TerrainTriangleFilter pfnFilter)
{
    out.clear();
    if (!pRealm && g_pGameSession)
        pRealm = g_pGameSession->GetRealm();
    const Terrain* pTerrain = pRealm ? pRealm->GetTerrain() : nullptr;
    if (!pTerrain)
        return;
    const int32_t nW = pTerrain->GetWidth(), nH = pTerrain->GetHeight();
    const uint16_t* pHeights = pTerrain->GetVisibleHeights();
    // A cell's far corners are samples 2c + 2, which must lie in the grid.
    const int32_t nLastX = (nW - 1) / 2 - 1, nLastY = (nH - 1) / 2 - 1;
    // Box limits become cell numbers, widened by nGrowth and clamped to the grid. A box from x =
    // 1000 to 1700 with a growth of 1 gives 2 - 1 = 1 to 4 + 1 = 5.
    const int32_t x0 = std::max(0, int32_t(box.m_fMinX) / 400 - nGrowth);
    const int32_t y0 = std::max(0, int32_t(box.m_fMinY) / 400 - nGrowth);
    const int32_t x1 = std::min(nLastX, int32_t(box.m_fMaxX) / 400 + nGrowth);
    const int32_t y1 = std::min(nLastY, int32_t(box.m_fMaxY) / 400 + nGrowth);
    // The range is empty for a box beyond the grid or a grid under three samples wide. Going on
    // would turn a negative count into a huge size for reserve.
    if (x1 < x0 || y1 < y0)
        return;
    out.reserve(size_t(x1 - x0 + 1) * size_t(y1 - y0 + 1) * 2);
    VertexStore& store = GetNavVertexStore();
    // The corners enter the vertex store before the filter sees the triangle, so rejected
    // triangles leave vertices behind as well. A later compaction removes the ones no stored
    // polygon uses.
    auto corner = [&](int32_t sx, int32_t sy) {
        const float z = float(pHeights[size_t(sx) + size_t(sy) * size_t(nW)]);
        return store.FindOrAdd({float(sx * 200), float(sy * 200), z});
    };
    for (int32_t cx = x0; cx <= x1; ++cx) {
        for (int32_t cy = y0; cy <= y1; ++cy) {
            const int32_t a = corner(2 * cx, 2 * cy), b = corner(2 * cx + 2, 2 * cy);
            const int32_t c = corner(2 * cx + 2, 2 * cy + 2), d = corner(2 * cx, 2 * cy + 2);
            // Both triangles share the diagonal a-c and run counter-clockwise: a is the lower left
            // corner, b the lower right, c the upper right and d the upper left.
            const int32_t corners[2][3] = {{a, c, d}, {a, b, c}};
            for (const auto& ids : corners) {
                PathPolygon triangle;
                triangle.m_nKind = -3;
                triangle.m_Outline.assign(std::begin(ids), std::end(ids));
                if (!pfnFilter || pfnFilter(store, triangle, 2.0f))
                    out.push_back(std::move(triangle));
            }
        }
    }
}

// Works through the sectors: collect the steep triangles, lay them flat, merge them, grow them by
// the unit radius and cut the result from the base lists.
void NavMesh::SubtractTerrainSlopes(Realm& realm)
{
    NavModule& module = Module();
    VertexStore& store = GetNavVertexStore();
    PolygonList triangles, flat;
    for (size_t nSector = 0; nSector < module.sectors.size(); ++nSector) {
        const NavBox box = module.sectors[nSector].GetBox(store);
        CollectTerrainTriangles(&realm, 0, box, triangles, IsSteepTriangle);
        flat.clear();
        for (const PathPolygon& triangle : triangles) {
            PathPolygon level;
            level.m_nKind = triangle.m_nKind;
            for (int32_t nId : triangle.m_Outline) {
                const NavVec3 p = store.Get(nId);
                // The base outlines lie at z = 0, so the obstacle needs corners at that height
                // too. The steepness test has already used the real heights.
                level.m_Outline.push_back(store.FindOrAdd({p.x, p.y, 0.0f}));
            }
            flat.push_back(std::move(level));
        }
        module.mergedObstacles.clear();
        // Merging comes before growing, so the offset applies to the outline of a joined slope and
        // not to the edges its triangles share.
        MergePolygons(store, flat, module.mergedObstacles);
        module.offsetObstacles.clear();
        if (m_fUnitRadius > 0.0001f)
            OffsetPolygonList(store, module.mergedObstacles, module.offsetObstacles, m_fUnitRadius);
        else
            module.mergedObstacles.swap(module.offsetObstacles);
        // This goes through all sectors again, not just nSector: a slope close to a border, once
        // grown, can reach into the next square.
        SubtractObstacles(module.offsetObstacles, false);
        Append(m_ObstacleOutlines, module.offsetObstacles);
        // Has to follow the append above. The compaction rewrites m_ObstacleOutlines but not the
        // two scratch lists, whose ids are stale from here until the next round refills them.
        CompactVertices(false);
    }
}

// --- Neighbourhood ---

void NavMesh::CollectBorderPolygons(int32_t nSectorX, int32_t nSectorY, PolygonList& out)
{
    // Gathers the polygons of the side sectors that come near this one, looking 100 units beyond
    // its box. Diagonal sectors are left out. The results are added to out, which the caller
    // empties.
    VertexStore& store = GetNavVertexStore();
    NavModule& module = Module();
    const size_t nSector = size_t(nSectorX * kNavSectorsPerSide + nSectorY);
    if (nSector >= module.sectors.size())
        return;
    NavBox box = module.sectors[nSector].GetBox(store);
    box.m_fMinX -= 100.0f;
    box.m_fMinY -= 100.0f;
    box.m_fMaxX += 100.0f;
    box.m_fMaxY += 100.0f;
    // The first column says whether the side exists, the other two are the steps in x and y.
    // Sector (0, 5) has no left side and takes (1, 5), (0, 4) and (0, 6).
    const int32_t sides[4][3] = {{nSectorX > 0, -1, 0},
                                 {nSectorX < kNavSectorsPerSide - 1, 1, 0},
                                 {nSectorY > 0, 0, -1},
                                 {nSectorY < kNavSectorsPerSide - 1, 0, 1}};
    for (const auto& side : sides)
        if (side[0])
            CollectOverlapping(store, m_CurrentLists[size_t((nSectorX + side[1]) * kNavSectorsPerSide + nSectorY +
                                                            side[2])],
                               box, out);
}

// Inserts a corner into an edge wherever a vertex of either list lies on it. The border polygons
// lend their vertices but are not changed here; their own sector's turn does that.
void SplitEdgesAtVertices(PolygonList& polygons, PolygonList& border)
{
    VertexStore& store = GetNavVertexStore();
    std::vector<int32_t> ids;
    for (const PolygonList* pList : {&polygons, &border})
        for (const PathPolygon& polygon : *pList)
            ids.insert(ids.end(), polygon.m_Outline.begin(), polygon.m_Outline.end());
    // Makes the ids unique, so a vertex shared by several polygons is tried once.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    for (int32_t v : ids) {
        const NavVec3 pv = store.Get(v);
        for (PathPolygon& polygon : polygons) {
            if (polygon.m_Outline.empty())
                continue;
            const NavBox& box = polygon.GetBox(store);
            if (pv.x < box.m_fMinX - 2.0f || pv.x > box.m_fMaxX + 2.0f || pv.y < box.m_fMinY - 2.0f ||
                pv.y > box.m_fMaxY + 2.0f || Contains(polygon.m_Outline, v))
                continue;
            const size_t n = polygon.m_Outline.size();
            for (size_t e = 0; e < n; ++e) {
                const NavVec3 d = store.Get(polygon.m_Outline[e]), g = store.Get(polygon.m_Outline[(e + 1) % n]);
                const float fLength = std::hypot(g.x - d.x, g.y - d.y);
                // PointNearLine accepts distances below twice its argument, so a vertex up to 4
                // units off the line still splits the edge. Edges of almost no length are passed
                // over first, as the length is the divisor below.
                if (fLength <= 0.0001f || !PointNearLine(d, pv, g, 2.0f) || !IsBetweenOnAxis(d, pv, g, 0.01f))
                    continue;
                // The new corner is placed on the edge itself, at the vertex's share of the
                // length, and takes its height from the edge. For an edge from (0,0) to (400,0)
                // and a vertex at (100,0), f is 0.25 and the corner falls at (100,0).
                const float f = std::hypot(pv.x - d.x, pv.y - d.y) / fLength;
                const int32_t nId = store.FindOrAdd(d + (g - d) * f);
                if (!Contains(polygon.m_Outline, nId)) {
                    // Position e + 1 lies between the two ends. For the closing edge, e = n - 1,
                    // this is the end of the outline, which is also right.
                    polygon.m_Outline.insert(polygon.m_Outline.begin() + std::ptrdiff_t(e + 1), nId);
                    polygon.Invalidate();
                }
                // One split per vertex and polygon. Leaving the loop is also necessary because n
                // no longer matches the outline after the insertion.
                break;
            }
        }
    }
}

// Gives the polygons new ids and works out who borders whom, in passes that depend on each other:
// compact, split edges, number, find candidates, check them, simplify the outlines. It does
// nothing unless the stale flag is set, so code that changes the current lists must set it.
void NavMesh::RebuildNeighbourhood()
{
    NavModule& module = Module();
    if (!module.bStale)
        return;
    VertexStore& store = GetNavVertexStore();
    // Has to come before users is sized and filled below, since it renumbers the vertices that
    // table is indexed by.
    CompactVertices(true);
    module.bStale = false;
    m_IdTable.clear();

    PolygonList border;
    // Splitting is finished for all sectors before anything is numbered, because it adds vertices
    // to the store and shifts edge positions.
    for (int32_t sx = 0; sx < kNavSectorsPerSide; ++sx) {
        for (int32_t sy = 0; sy < kNavSectorsPerSide; ++sy) {
            border.clear();
            CollectBorderPolygons(sx, sy, border);
            SplitEdgesAtVertices(m_CurrentLists[size_t(sx * kNavSectorsPerSide + sy)], border);
        }
    }

    // Ids, centroids and which polygons have a vertex near each vertex.
    std::vector<std::vector<int32_t>> users(store.Size());
    std::vector<int32_t> near;
    int32_t nCounter = 0;
    for (int32_t sx = 0; sx < kNavSectorsPerSide; ++sx) {
        for (int32_t sy = 0; sy < kNavSectorsPerSide; ++sy) {
            PolygonList& list = m_CurrentLists[size_t(sx * kNavSectorsPerSide + sy)];
            for (size_t i = 0; i < list.size(); ++i) {
                PathPolygon& polygon = list[i];
                // Ids run on through the sectors, and the entry pushed next to it has the same
                // position in m_IdTable. An id is therefore good until the lists change or the
                // next rebuild.
                polygon.m_nId = nCounter++;
                m_IdTable.push_back({int32_t(i), sx, sy});
                polygon.m_Reference = PolygonCentroid(store, polygon);
                ClearMaps(polygon);
                for (int32_t v : polygon.m_Outline) {
                    const NavVec3 p = store.Get(v);
                    // The polygon is entered at the vertices around its corner, not just at the
                    // corner's own id, so polygons can match without sharing ids. The search goes
                    // by x and y; heights are checked during validation. Two corners close
                    // together can enter a polygon twice at one vertex.
                    FindVerticesNear(store, p.x, p.y, near);
                    for (int32_t u : near)
                        users[size_t(u)].push_back(polygon.m_nId);
                }
            }
        }
    }
    // The vertex store does not change below: users stays valid.
    auto polygonById = [&](int32_t nId) -> PathPolygon& {
        const NavIdEntry& at = m_IdTable[size_t(nId)];
        return m_CurrentLists[size_t(at.m_nSectorX * kNavSectorsPerSide + at.m_nSectorY)][size_t(at.m_nIndex)];
    };

    // Candidates: both ends of an edge near vertices of the other polygon.
    for (PolygonList& list : m_CurrentLists) {
        for (PathPolygon& polygon : list) {
            const int32_t n = int32_t(polygon.m_Outline.size());
            for (int32_t e = 0; e < n; ++e) {
                const std::vector<int32_t>& from = users[size_t(polygon.m_Outline[size_t(e)])];
                const std::vector<int32_t>& to = users[size_t(polygon.m_Outline[size_t(NextIndex(e, n))])];
                for (int32_t nOther : from) {
                    // The count test keeps the first edge found for a pair and ignores later ones,
                    // including repeats from the vertex table. A shared border of several steps is
                    // thus entered at one edge, and the validation walks the rest of it.
                    if (nOther == polygon.m_nId || polygon.m_Neighbours.count(nOther) || !Contains(to, nOther))
                        continue;
                    polygon.m_Edges[e].push_back(nOther);
                    polygon.m_Neighbours[nOther] = e;
                }
            }
        }
    }

    // Validation. Edges of a polygon to drop, by global id.
    std::vector<std::vector<uint8_t>> dropped(static_cast<size_t>(nCounter));
    for (int32_t nId = 0; nId < nCounter; ++nId)
        dropped[size_t(nId)].assign(polygonById(nId).m_Outline.size(), 0);
    const Terrain* pTerrain = CurrentTerrain();
    auto samePlace = [&](int32_t a, int32_t b) {
        if (a == b)
            return true;
        // Compares x and y and ignores z, so corners above one another count as the same place.
        const NavVec3 pa = store.Get(a), pb = store.Get(b);
        const float dx = pa.x - pb.x, dy = pa.y - pb.y;
        return dx * dx + dy * dy < kVertexMergeRadius * kVertexMergeRadius;
    };
    // Steps along w from position nFrom until a vertex at the place of
    // nTarget; -1 when none is.
    auto stepsTo = [&](const std::vector<int32_t>& w, int32_t nFrom, int32_t nTarget, int32_t& nFound) {
        const int32_t n = int32_t(w.size());
        for (int32_t k = 0; k < n; ++k) {
            const int32_t nAt = (nFrom + k) % n;
            if (samePlace(w[size_t(nAt)], nTarget)) {
                nFound = nAt;
                return k;
            }
        }
        return -1;
    };
    // Undoes one candidate on one side. The edge entry may stay behind with an empty list, which
    // is why the simplification tests for emptiness before it calls front().
    auto separate = [](PathPolygon& polygon, int32_t nEdge, int32_t nOther) {
        auto edge = polygon.m_Edges.find(nEdge);
        if (edge != polygon.m_Edges.end())
            edge->second.erase(std::remove(edge->second.begin(), edge->second.end(), nOther), edge->second.end());
        polygon.m_Neighbours.erase(nOther);
    };
    for (int32_t nK = 0; nK < nCounter; ++nK) {
        PathPolygon& k = polygonById(nK);
        const int32_t nk = int32_t(k.m_Outline.size());
        for (int32_t s = 0; s < nk; ++s) {
            const auto edge = k.m_Edges.find(s);
            if (edge == k.m_Edges.end())
                continue;
            // A copy, because separate erases from the list being walked.
            const std::vector<int32_t> candidates = edge->second;
            for (int32_t nM : candidates) {
                PathPolygon& m = polygonById(nM);
                const auto back = m.m_Neighbours.find(nK);
                // The other polygon found no matching edge of its own, so there is just this side
                // to undo.
                if (back == m.m_Neighbours.end()) {
                    separate(k, s, nM);
                    continue;
                }
                const int32_t nEdge = back->second;
                const int32_t nm = int32_t(m.m_Outline.size());
                int32_t nAtK = 0, nA = 0;
                // Walks the shared border from both sides. If k runs A, M, B and m runs B, M, A,
                // with the matched edges A-M and B-M, k goes from M to B in one step and m from M
                // to A in one step. Equal counts pass. For a plain shared edge A-B both counts are
                // 0.
                const int32_t nStepsK = stepsTo(k.m_Outline, NextIndex(s, nk), m.m_Outline[size_t(nEdge)], nAtK);
                const int32_t nStepsM = stepsTo(m.m_Outline, NextIndex(nEdge, nm), k.m_Outline[size_t(s)], nA);
                // The two edges must also start at different places, since neighbours run along
                // their border in opposite directions.
                bool bPass = nStepsK >= 0 && nStepsM >= 0 && nStepsK == nStepsM &&
                             !samePlace(k.m_Outline[size_t(s)], m.m_Outline[size_t(nEdge)]);
                if (bPass) {
                    const int32_t a = m.m_Outline[size_t(nA)];
                    const NavVec3 pa = store.Get(a), ps = store.Get(k.m_Outline[size_t(s)]);
                    // Terrain outlines carry no height, so a surface corner is compared with the
                    // ground: 340 over ground at 250 differs by 90 and passes, 350 differs by 100
                    // and fails. Two surfaces must share the very same vertex. Two terrain
                    // polygons need no height test.
                    if (IsTerrain(k) && !IsTerrain(m))
                        bPass = std::fabs(pa.z - float(TerrainHeightAt(pTerrain, ps.x, ps.y))) < 100.0f;
                    else if (!IsTerrain(k) && IsTerrain(m))
                        bPass = std::fabs(ps.z - float(TerrainHeightAt(pTerrain, pa.x, pa.y))) < 100.0f;
                    else if (!IsTerrain(k) && !IsTerrain(m))
                        bPass = a == k.m_Outline[size_t(s)];
                }
                if (!bPass) {
                    separate(k, s, nM);
                    separate(m, nEdge, nK);
                    continue;
                }
                // Marks the steps after the matched edge on both sides. In the run A, M, B this
                // marks M in both outlines, so that A-B becomes a single edge. With 0 steps
                // nothing is marked.
                for (int32_t i = 1; i <= nStepsK; ++i) {
                    dropped[size_t(nK)][size_t((s + i) % nk)] = 1;
                    dropped[size_t(nM)][size_t((nEdge + i) % nm)] = 1;
                }
            }
        }
    }

    // Simplification: drop the marked edges unless fewer than 3 would stay.
    for (int32_t nId = 0; nId < nCounter; ++nId) {
        PathPolygon& polygon = polygonById(nId);
        const std::vector<uint8_t>& marks = dropped[size_t(nId)];
        const size_t n = polygon.m_Outline.size();
        const size_t nKept = size_t(std::count(marks.begin(), marks.end(), uint8_t(0)));
        // Rebuilt from m_Edges below, because the positions it held may shift. For an edge with
        // several candidates, just the first goes into this map, while m_Edges keeps the whole
        // list.
        polygon.m_Neighbours.clear();
        if (nKept < 3 || nKept == n) {
            for (const auto& [nEdge, ids] : polygon.m_Edges)
                if (!ids.empty())
                    polygon.m_Neighbours.emplace(ids.front(), nEdge);
            continue;
        }
        std::vector<int32_t> outline;
        std::map<int32_t, std::vector<int32_t>> edges;
        for (size_t e = 0; e < n; ++e) {
            // Dropping a marked position removes its start vertex, and the previous kept edge runs
            // on to the next kept vertex. With position 2 of 0 to 5 marked, 0, 1, 3, 4, 5 become 0
            // to 4, and new edge 1 spans old edges 1 and 2.
            if (marks[e])
                continue;
            const int32_t nNew = int32_t(outline.size());
            outline.push_back(polygon.m_Outline[e]);
            const auto found = polygon.m_Edges.find(int32_t(e));
            if (found == polygon.m_Edges.end())
                continue;
            // Must read the list before the next statement moves it away.
            if (!found->second.empty())
                polygon.m_Neighbours.emplace(found->second.front(), nNew);
            edges[nNew] = std::move(found->second);
        }
        polygon.m_Outline.swap(outline);
        polygon.m_Edges.swap(edges);
        polygon.Invalidate();
    }
}

// --- Compaction ---

void CompactVertices(bool bForce)
{
    // Renumbers the store to the vertices still in use and rewrites the ids in all stored
    // polygons. Vertex ids held in local variables or local lists are invalid after a call that
    // compacts, so call it when none are needed any more.
    NavModule& module = Module();
    VertexStore& store = GetNavVertexStore();
    const size_t n = store.Size();
    // Applies to forced calls too: a store that has not grown past the mark is left as it is.
    if (n == 0 || n <= module.nCompactionMark)
        return;
    // An unforced call waits until the store has gained 2000 vertices and also half its marked
    // size. A mark of 3000 waits for 5000 (the second limit is 4500), a mark of 10000 for 15000.
    if (!bForce && (n < module.nCompactionMark + 2000 || n < size_t(1.5 * double(module.nCompactionMark))))
        return;
    // Serves two purposes in turn: first -1 for unused and 0 for used, then the new index of each
    // used vertex.
    std::vector<int32_t> remap(n, -1);
    ForEachStoredPolygon([&](PathPolygon& polygon) {
        for (int32_t nId : polygon.m_Outline)
            if (nId >= 0 && size_t(nId) < n)
                remap[size_t(nId)] = 0;
    });
    std::vector<NavVec3> kept;
    for (size_t i = 0; i < n; ++i) {
        if (remap[i] < 0)
            continue;
        remap[i] = int32_t(kept.size());
        // Kept in ascending order, so the ids change but their order relative to each other does
        // not. Positions stay exactly the same.
        kept.push_back(store.Get(int32_t(i)));
    }
    ForEachStoredPolygon([&](PathPolygon& polygon) {
        for (int32_t& nId : polygon.m_Outline)
            nId = (nId >= 0 && size_t(nId) < n) ? remap[size_t(nId)] : -1;
        // An id the store never held cannot stay: drop it.
        polygon.m_Outline.erase(std::remove(polygon.m_Outline.begin(), polygon.m_Outline.end(), -1),
                                polygon.m_Outline.end());
    });
    // Refilled with Append and not FindOrAdd, because the vertex at position i of kept must get
    // index i, the number the outlines already hold.
    store.Clear();
    for (const NavVec3& p : kept)
        store.Append(p);
    module.nCompactionMark = store.Size();
}

// --- Restoring and location ---

void NavMesh::RestoreBaseMeshes()
{
    // Drops applied surfaces by copying the base lists back. The surface records and object
    // surfaces stay, so ApplyAllObjects can put them on again. Ids from the last rebuild no longer
    // fit the lists until RebuildNeighbourhood has run.
    for (size_t i = 0; i < size_t(kNavSectorCount); ++i)
        m_CurrentLists[i] = m_BaseLists[i];
    m_ObstacleOutlines.clear();
    MarkNavNeighbourhoodStale();
}

// Finds the polygon under or over p whose height is closest. The first sector whose box holds the
// point decides, borders included, so a point on a shared border belongs to the lower index. If
// that sector has no polygon at the point, the result is false and out is untouched.
bool NavMesh::Locate(const Realm& realm, const NavVec3& p, NavLocation& out)
{
    NavModule& module = Module();
    VertexStore& store = GetNavVertexStore();
    for (size_t nSector = 0; nSector < module.sectors.size(); ++nSector) {
        const NavBox& box = module.sectors[nSector].GetBox(store);
        if (p.x < box.m_fMinX || p.x > box.m_fMaxX || p.y < box.m_fMinY || p.y > box.m_fMaxY)
            continue;
        PolygonList& list = m_CurrentLists[nSector];
        float fBest = 3.4028235e38f;
        int32_t nBest = -1;
        const Terrain* pTerrain = realm.GetTerrain();
        for (size_t i = 0; i < list.size(); ++i) {
            PathPolygon& polygon = list[i];
            if (!PointInConvexPolygon(store, polygon, p))
                continue;
            float fDistance;
            if (IsTerrain(polygon)) {
                fDistance = std::fabs(float(TerrainHeightAt(pTerrain, p.x, p.y)) - p.z);
            } else {
                const NavPlane& plane = polygon.GetPlane(store);
                // For a surface this is the distance at right angles to its plane, not the
                // vertical one: 100 units straight above a 45 degree slope count as about 71.
                fDistance = std::fabs(Dot(plane.m_Normal, p) - plane.m_fD);
            }
            // The strict comparison leaves the earlier polygon in place on a tie.
            if (fDistance < fBest) {
                fBest = fDistance;
                nBest = int32_t(i);
            }
        }
        if (nBest < 0)
            return false;
        // Reverses the index formula: sector 35 gives 35 / 16 = 2 and 35 % 16 = 3.
        out.m_nSectorX = int32_t(nSector) / kNavSectorsPerSide;
        out.m_nSectorY = int32_t(nSector) % kNavSectorsPerSide;
        out.m_nIndex = nBest;
        return true;
    }
    return false;
}

// Looks up an id from the last rebuild. The index check catches a list that has become shorter
// since then, but a changed list may hold another polygon at the same place. The pointer lasts
// until that sector's list changes.
PathPolygon* NavMesh::GetPolygonById(int32_t nId)
{
    if (nId < 0 || size_t(nId) >= m_IdTable.size())
        return nullptr;
    const NavIdEntry& at = m_IdTable[size_t(nId)];
    PolygonList& list = m_CurrentLists[size_t(at.m_nSectorX * kNavSectorsPerSide + at.m_nSectorY)];
    return size_t(at.m_nIndex) < list.size() ? &list[size_t(at.m_nIndex)] : nullptr;
}

// --- Surfaces ---

bool MakeTerrainFootprint(PolygonList& triangles, PolygonGroup& record, PathPolygon& out, bool bFlat)
{
    // Collects the points where the record's polygons cut through or lie on the ground triangles
    // and wraps them in a convex hull. With bFlat they are put at z = 0, the height of terrain
    // outlines. Kind is the one field of out that is read, so the caller sets it beforehand.
    VertexStore& store = GetNavVertexStore();
    out.m_Outline.clear();
    ClearMaps(out);
    out.Invalidate();
    record.RefreshBox(store);
    std::vector<int32_t> points;
    auto add = [&](const NavVec3& p) { points.push_back(store.FindOrAdd({p.x, p.y, bFlat ? 0.0f : p.z})); };
    for (PathPolygon& triangle : triangles) {
        if (!BoxesOverlap2D(triangle.GetBox(store), record.m_Box))
            continue;
        for (PathPolygon& q : record.m_Polygons) {
            // A polygon lying in the triangle's plane has no single crossing line, so its whole
            // outline counts as contact.
            if (PolygonsCoplanar(store, q, triangle)) {
                for (int32_t nId : q.m_Outline)
                    add(store.Get(nId));
                continue;
            }
            int32_t nEnd1 = -1, nEnd2 = -1;
            if (PolygonIntersectionSegment(store, q, triangle, nEnd1, nEnd2)) {
                add(store.Get(nEnd1));
                add(store.Get(nEnd2));
            }
        }
    }
    // A bare contact line is no area, hence false, but its two ends are handed out.
    // ApplySurfacePolygons relies on this and looks at the outline instead of the result.
    if (points.size() == 2) {
        out.m_Outline = points;
        return false;
    }
    if (points.size() < 3)
        return false;
    // Sorting brings equal ids next to each other, which RemoveRepeatedIds needs because it
    // compares neighbours in the list.
    SortAroundCentroid(store, points);
    RemoveRepeatedIds(points);
    RemoveRedundantVertices(store, points);
    PathPolygon source;
    source.m_nKind = out.m_nKind;
    source.m_Outline = std::move(points);
    ConvexHull(store, source, out);
    return true;
}

// Finds the area in which a record's surfaces meet the plane of a polygon. That plane is taken
// across the whole world outline, so the footprint does not depend on where the polygon's own
// edges run. On false, out may still hold one or two ids.
bool MakePlaneFootprint(PathPolygon& polygon, SurfaceRecord& record, PathPolygon& out)
{
    VertexStore& store = GetNavVertexStore();
    out.m_Outline.clear();
    ClearMaps(out);
    out.Invalidate();
    // A polygon whose kind is the record's id belongs to that record and must not be cut by its
    // own surface.
    if (record.m_nId == polygon.m_nKind || polygon.m_Outline.empty())
        return false;
    record.RefreshBox(store);
    if (!BoxesOverlap2D(record.m_Box, polygon.GetBox(store)))
        return false;
    PathPolygon world;
    WorldOutlineOnPlane(store, GetNavWorldOutline(), polygon, world);
    for (PathPolygon& q : record.m_Polygons) {
        if (PolygonsCoplanar(store, q, world)) {
            out.m_Outline.insert(out.m_Outline.end(), q.m_Outline.begin(), q.m_Outline.end());
            continue;
        }
        int32_t nEnd1 = -1, nEnd2 = -1;
        if (PolygonIntersectionSegment(store, world, q, nEnd1, nEnd2)) {
            out.m_Outline.push_back(nEnd1);
            out.m_Outline.push_back(nEnd2);
        }
    }
    if (out.m_Outline.size() < 3)
        return false;
    SortAroundCentroid(store, out.m_Outline);
    RemoveRepeatedIds(out.m_Outline);
    RemoveRedundantVertices(store, out.m_Outline);
    // The outline was filled after the earlier Invalidate, so anything cached since then has to go
    // as well.
    out.Invalidate();
    return true;
}

// Appends what the record leaves of the polygon. Without a footprint the whole polygon is passed
// on as a copy, so the caller can replace its list with the output in either case.
void CutByRecord(PathPolygon& polygon, SurfaceRecord& record, PolygonList& out)
{
    PathPolygon footprint;
    if (MakePlaneFootprint(polygon, record, footprint)) {
        SubtractConvexOnPlane(polygon, footprint, GetNavWorldOutline(), GetNavVertexStore(), out);
        return;
    }
    PathPolygon whole = polygon;
    ClearMaps(whole);
    out.push_back(std::move(whole));
}

// The records take effect one after another, each on the merged pieces the previous one left.
void CutListByRecords(std::vector<SurfaceRecord>& records, PolygonList& polygons)
{
    PolygonList pieces, merged;
    for (SurfaceRecord& record : records) {
        pieces.clear();
        for (PathPolygon& polygon : polygons)
            CutByRecord(polygon, record, pieces);
        merged.clear();
        MergePolygons(GetNavVertexStore(), pieces, merged);
        polygons.swap(merged);
    }
}

void MakeWingQuad(const NavPlane& plane, const NavPlane& reference, const NavVec3& from, const NavVec3& to,
                  PathPolygon& out, bool bFlat)
{
    VertexStore& store = GetNavVertexStore();
    // Builds a strip 100 units wide along the line, lying in plane and on the side of reference
    // that is not positive. For a level plane and a line from (0,0) to (200,0), w is (0,100); if
    // that is the positive side of reference, the strip turns to (0,-100).
    const NavVec3 d = Normalize(to - from);
    NavVec3 w = Normalize(Cross(plane.m_Normal, d)) * 100.0f;
    if (ClassifyPointPlane(reference, from + w) > 0)
        w = w * -1.0f;
    NavVec3 p = from, q = to;
    // Flattened after the side test, which needs the real heights. On a tilted plane the strip may
    // then be narrower than 100 in plan.
    if (bFlat)
        w.z = p.z = q.z = 0.0f;
    out.m_Outline = {store.FindOrAdd(p), store.FindOrAdd(p + w), store.FindOrAdd(q + w), store.FindOrAdd(q)};
    ClearMaps(out);
    SortAroundCentroid(store, out.m_Outline);
    out.Invalidate();
}

// Removes the cutters from the list in turn, merging after each. A cutter with fewer than 3
// vertices has no area and is skipped.
void SubtractPolygonList(PolygonList& polygons, PolygonList& cutters)
{
    VertexStore& store = GetNavVertexStore();
    PolygonList pieces, merged;
    for (PathPolygon& cutter : cutters) {
        if (!HasOutline(cutter))
            continue;
        pieces.clear();
        for (PathPolygon& polygon : polygons)
            SubtractConvexOnPlane(polygon, cutter, GetNavWorldOutline(), store, pieces);
        merged.clear();
        MergePolygons(store, pieces, merged);
        polygons.swap(merged);
    }
}

// Adds new surface polygons to the current lists, sector by sector: clip them to the sector, split
// them at existing surfaces, trim them at the ground, cut the strips out of both sides and append
// the rest. With bRestrict set, sectors not in pSectors are skipped, and a null list skips them
// all. The neighbourhood must be rebuilt afterwards.
void NavMesh::ApplySurfacePolygons(PolygonList& polygons, const std::vector<int32_t>* pSectors, bool bRestrict,
                                   bool bCutByRecords)
{
    NavModule& module = Module();
    VertexStore& store = GetNavVertexStore();
    for (size_t nSector = 0; nSector < module.sectors.size(); ++nSector) {
        if (bRestrict && (!pSectors || !Contains(*pSectors, int32_t(nSector))))
            continue;
        PolygonList& current = m_CurrentLists[nSector];
        PolygonList list, wingsA, wingsB, terrainWings;
        const NavBox sectorBox = module.sectors[nSector].GetBox(store);
        CutByBox(store, list, sectorBox, polygons, true);

        // Where a new polygon passes through a surface, the part above it
        // stays and both planes get a wing strip along the crossing.
        for (PathPolygon& a : current) {
            if (IsTerrain(a))
                continue;
            PolygonList next;
            for (PathPolygon& b : list) {
                int32_t nEnd1 = -1, nEnd2 = -1;
                if (!PolygonIntersectionSegment(store, a, b, nEnd1, nEnd2)) {
                    // A new polygon in the surface's own plane acts as a cutter itself, so the
                    // shared area is not in the mesh twice. The copy must be taken before b is
                    // moved on the next statement.
                    if (PolygonsCoplanar(store, a, b))
                        wingsA.push_back(b);
                    next.push_back(std::move(b));
                    continue;
                }
                const NavPlane planeA = a.GetPlane(store), planeB = b.GetPlane(store);
                PathPolygon below, above;
                SplitByPlane(below, above, b, planeA, store);
                if (HasOutline(above)) {
                    next.push_back(std::move(above));
                    const NavVec3 p = store.Get(nEnd1), q = store.Get(nEnd2);
                    PathPolygon wing;
                    wing.m_nKind = -1;
                    // The first strip lies in the surface's plane and is later cut from the
                    // current list. The second lies in the new polygon's plane, on the surface's
                    // non-positive side, and is cut from the new pieces. The first is pushed as a
                    // copy because wing is used again.
                    MakeWingQuad(planeA, planeB, p, q, wing, false);
                    wingsA.push_back(wing);
                    MakeWingQuad(planeB, planeA, p, q, wing, false);
                    wingsB.push_back(std::move(wing));
                }
                // The lower half is kept too, as a separate piece. Both halves go on to be tested
                // against the next surface through list.
                if (HasOutline(below))
                    next.push_back(std::move(below));
            }
            list.swap(next);
        }
        SubtractPolygonList(current, wingsA);
        Append(m_ObstacleOutlines, wingsA);

        // Where a new polygon meets the ground, the part under the plane
        // through the contact line is dropped and a level strip joins the
        // rest to the terrain.
        PolygonList next, triangles;
        for (PathPolygon& u : list) {
            CollectTerrainTriangles(nullptr, 1, u.GetBox(store), triangles, nullptr);
            PolygonGroup alone;
            alone.m_Polygons.push_back(u);
            PathPolygon footprint;
            // Called for the contact points at their real heights. The result is ignored because
            // two points, for which it returns false, are enough for a contact line.
            MakeTerrainFootprint(triangles, alone, footprint, false);
            if (footprint.m_Outline.size() < 2) {
                next.push_back(std::move(u));
                continue;
            }
            // Valid starting positions, since FarthestVertexPair leaves its outputs alone when the
            // points coincide.
            int32_t i = 0, j = 1;
            FarthestVertexPair(store, footprint.m_Outline, i, j);
            const NavVec3 e1 = store.Get(footprint.m_Outline[size_t(i)]);
            const NavVec3 e2 = store.Get(footprint.m_Outline[size_t(j)]);
            PathPolygon level, cutter;
            // Starts from the sector outline at the mean height of the contact ends, 150 for ends
            // at 120 and 180, and tilts it along the line. The result stands in for the ground
            // when the polygon is split.
            FlattenPolygonAt(store, module.sectors[nSector], (e1.z + e2.z) * 0.5f, level);
            TiltPolygonAlongLine(store, e1, e2, level, cutter);
            const NavPlane planeC = cutter.GetPlane(store);
            PathPolygon below, above;
            SplitByPlane(below, above, u, planeC, store);
            // Nothing of the polygon lies above the ground plane, so it is left out of the mesh.
            if (!HasOutline(above))
                continue;
            int32_t nEnd1 = -1, nEnd2 = -1;
            if (PolygonIntersectionSegment(store, u, cutter, nEnd1, nEnd2)) {
                PathPolygon wing;
                wing.m_nKind = 0;
                // Kind 0 and z = 0 make the strip match the terrain polygons it is subtracted
                // from.
                MakeWingQuad(planeC, u.GetPlane(store), store.Get(nEnd1), store.Get(nEnd2), wing, true);
                terrainWings.push_back(std::move(wing));
            }
            next.push_back(std::move(above));
        }
        list.swap(next);
        PolygonList pieces, merged;
        for (PathPolygon& wing : terrainWings) {
            pieces.clear();
            for (PathPolygon& polygon : current) {
                // Ground strips cut terrain only. Surfaces in the same list are carried over
                // unchanged, since a flat strip at z = 0 does not relate to their height.
                if (IsTerrain(polygon))
                    SubtractConvex(polygon, wing, store, pieces);
                else
                    pieces.push_back(polygon);
            }
            merged.clear();
            MergePolygons(store, pieces, merged);
            current.swap(merged);
        }
        Append(m_ObstacleOutlines, terrainWings);

        SubtractPolygonList(list, wingsB);
        Append(m_ObstacleOutlines, wingsB);
        if (bCutByRecords)
            CutListByRecords(m_SurfaceRecords, list);
        // Appended at the end, so the new polygons are not treated as existing surfaces in the
        // steps above. A later call does find them as such.
        Append(current, list);
    }
    MarkNavNeighbourhoodStale();
}

// Cuts one record out of one sector's current list. Terrain loses the flat ground footprint, and
// surfaces are cut in their own plane whether or not there is a footprint. The pieces are then
// merged and replace the list.
void NavMesh::ApplyRecordToSector(SurfaceRecord& record, PathPolygon& footprint, bool bFootprintMade,
                                  const NavBox& box, int32_t nSector)
{
    VertexStore& store = GetNavVertexStore();
    PolygonList& current = m_CurrentLists[size_t(nSector)];
    PolygonList going;
    for (PathPolygon& polygon : current) {
        if (IsTerrain(polygon) && bFootprintMade) {
            // Terrain is divided at the object's box first, and the footprint is then subtracted
            // from the resulting pieces.
            CutByGrownBox(store, box, polygon, going);
            continue;
        }
        PathPolygon copy = polygon;
        ClearMaps(copy);
        going.push_back(std::move(copy));
    }
    PolygonList results;
    for (PathPolygon& polygon : going) {
        if (!IsTerrain(polygon)) {
            CutByRecord(polygon, record, results);
        } else if (bFootprintMade) {
            SubtractConvex(polygon, footprint, store, results);
            m_ObstacleOutlines.push_back(footprint);
        } else {
            ClearMaps(polygon);
            results.push_back(std::move(polygon));
        }
    }
    PolygonList merged;
    MergePolygons(store, results, merged);
    current.swap(merged);
}

// Cuts records out of the current lists. The area searched for ground triangles is the given box
// with bUseBox, else the box stored under the record's key, else the record's own box.
void NavMesh::ApplySurfaceRecords(std::vector<SurfaceRecord>& records, const NavBox& box, bool bUseBox)
{
    NavModule& module = Module();
    VertexStore& store = GetNavVertexStore();
    PolygonList triangles;
    for (SurfaceRecord& record : records) {
        if (record.m_Polygons.empty())
            continue;
        record.RefreshBox(store);
        // The object box; a record without one is bounded by its own box.
        NavBox objectBox = record.m_Box;
        if (bUseBox) {
            objectBox = box;
        } else if (record.m_pBoxKey) {
            const auto found = module.objectBoxes.find(record.m_pBoxKey);
            if (found != module.objectBoxes.end())
                objectBox = found->second;
        }
        PathPolygon footprint;
        bool bMade = false, bFirst = true;
        for (size_t nSector = 0; nSector < module.sectors.size(); ++nSector) {
            if (!BoxesOverlap2D(module.sectors[nSector].GetBox(store), record.m_Box))
                continue;
            // The footprint depends on the record and not on the sector, so it is made at the
            // first sector touched and used for the others. A record that touches no sector skips
            // this work.
            if (bFirst) {
                bFirst = false;
                CollectTerrainTriangles(nullptr, 1, objectBox, triangles, nullptr);
                bMade = MakeTerrainFootprint(triangles, record, footprint, true);
            }
            ApplyRecordToSector(record, footprint, bMade, objectBox, int32_t(nSector));
        }
    }
    MarkNavNeighbourhoodStale();
    // Waits until the loop is done, because footprint and triangles hold vertex ids that the
    // compaction would not rewrite.
    CompactVertices(false);
}

void NavMesh::ApplyAllObjects()
{
    // Surfaces go in before the records, so the records cut them together with the terrain. This
    // is why cutting by records is switched off here. The neighbourhood is left stale, so a
    // rebuild has to follow.
    for (PolygonGroup& group : Module().objectSurfaces)
        ApplySurfacePolygons(group.m_Polygons, nullptr, false, false);
    ApplySurfaceRecords(m_SurfaceRecords, NavBox(), false);
}

// Builds strips of twice the unit radius from a sector's polygons and applies them to that sector
// and its side sectors. The changes go straight into the current lists, so sectors handled later
// start from lists that may already hold strips from earlier ones.
void NavMesh::TryWings()
{
    VertexStore& store = GetNavVertexStore();
    PolygonList wings;
    std::vector<int32_t> sectors;
    for (int32_t sx = 0; sx < kNavSectorsPerSide; ++sx) {
        for (int32_t sy = 0; sy < kNavSectorsPerSide; ++sy) {
            wings.clear();
            BuildWings(store, m_CurrentLists[size_t(sx * kNavSectorsPerSide + sy)], 2.0f * m_fUnitRadius, wings);
            // A strip can reach over the border, so the existing side sectors are listed too: four
            // in the middle of the map, two at a corner.
            sectors.assign(1, sx * kNavSectorsPerSide + sy);
            if (sx > 0)
                sectors.push_back((sx - 1) * kNavSectorsPerSide + sy);
            if (sy > 0)
                sectors.push_back(sx * kNavSectorsPerSide + sy - 1);
            if (sx < kNavSectorsPerSide - 1)
                sectors.push_back((sx + 1) * kNavSectorsPerSide + sy);
            if (sy < kNavSectorsPerSide - 1)
                sectors.push_back(sx * kNavSectorsPerSide + sy + 1);
            ApplySurfacePolygons(wings, &sectors, true, true);
        }
    }
    // Runs once after the loop, as the ids it hands out would be outdated by the next change to a
    // list.
    RebuildNeighbourhood();
}

} // namespace ZOK
