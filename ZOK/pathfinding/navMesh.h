// The navigation mesh of a realm: walkable ground as convex polygons over a
// fixed 16 x 16 grid of sectors.
//
// Generation cuts the terrain rectangle into sector squares, subtracts the
// water cells and (when the pathfinding settings ask for it) the steep
// terrain grown by the unit radius; the result is kept as the base lists.
// Surface polygons and wings are applied to the current lists, which the
// geometric pathfinder searches; restoring copies the base lists back.
// After every change the neighbourhood (global polygon ids, centroids and
// adjacency across shared edges) is marked stale and rebuilt on demand.
//
// There is one mesh per pathfinding class; only the mesh of class 0 is ever
// built or searched. The meshes, the world and sector outlines and the
// vertex store are module state without a lock: generation, application and
// path queries run on one thread under the game lock and never overlap.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "ZOK/pathfinding/navOps.h"

namespace ZOK {

class Realm;

constexpr int32_t kNavSectorsPerSide = 16;
constexpr int32_t kNavSectorCount = kNavSectorsPerSide * kNavSectorsPerSide;
constexpr int32_t kNavMeshCount = 7; // one per pathfinding class
constexpr float kNavUnitRadius = 70.0f;
constexpr int32_t kNavUnitHeight = 200;

// A search node of the geometric pathfinder, one per reached polygon.
struct NavSearchNode {
    int32_t m_nPolygonId = -1;
    int32_t m_nSectorX = 0;
    int32_t m_nSectorY = 0;
    int32_t m_nIndex = 0;        // position in the sector's current list
    uint32_t m_nH = 0;           // 0 never reached, 0xFFFFFFFF closed
    uint32_t m_nG = 0xFFFFFFFFu;
    NavSearchNode* m_pParent = nullptr;
};

// Where the polygon with a given global id lives.
struct NavIdEntry {
    int32_t m_nIndex = 0; // position in the sector's current list
    int32_t m_nSectorX = 0;
    int32_t m_nSectorY = 0;
};

// A group of surface polygons that cuts applied surfaces, with the key of an
// object box and the kind it leaves uncut.
struct SurfaceRecord : PolygonGroup {
    const void* m_pBoxKey = nullptr;
    int32_t m_nId = 0;
};

// Where a point was located: the sector and the polygon's position in the
// sector's current list.
struct NavLocation {
    int32_t m_nSectorX = 0;
    int32_t m_nSectorY = 0;
    int32_t m_nIndex = 0;
};

class NavMesh {
public:
    // Rebuilds everything from the realm's terrain.
    void GenerateMeshes(Realm& realm, bool bSubtractSlopes);
    void BuildFromTerrain(Realm& realm, bool bSubtractSlopes);
    void SubtractObstacles(PolygonList& obstacles, bool bClipMode);
    void SubtractTerrainSlopes(Realm& realm);
    // Ids, centroids and adjacency; does nothing unless stale.
    void RebuildNeighbourhood();
    void CollectBorderPolygons(int32_t nSectorX, int32_t nSectorY, PolygonList& out);
    void RestoreBaseMeshes();
    void ApplySurfacePolygons(PolygonList& polygons, const std::vector<int32_t>* pSectors, bool bRestrict,
                              bool bCutByRecords);
    void ApplySurfaceRecords(std::vector<SurfaceRecord>& records, const NavBox& box, bool bUseBox);
    void ApplyRecordToSector(SurfaceRecord& record, PathPolygon& footprint, bool bFootprintMade, const NavBox& box,
                             int32_t nSector);
    void ApplyAllObjects();
    void TryWings();

    // Locates a point (z 2147483647.0 for a point without height) in the
    // current lists: the first sector outline whose box holds it, then the
    // containing polygon nearest in height. The terrain heights come from
    // the realm. False when no polygon contains it.
    bool Locate(const Realm& realm, const NavVec3& p, NavLocation& out);

    // The polygon at a location or with a global id (after a rebuild).
    PathPolygon& GetPolygon(const NavLocation& at) { return m_CurrentLists[size_t(SectorIndex(at))][size_t(at.m_nIndex)]; }
    PathPolygon* GetPolygonById(int32_t nId);

    static int32_t SectorIndex(const NavLocation& at) { return at.m_nSectorX * kNavSectorsPerSide + at.m_nSectorY; }

    std::array<PolygonList, kNavSectorCount> m_CurrentLists;
    std::array<PolygonList, kNavSectorCount> m_BaseLists;
    std::map<int32_t, NavSearchNode> m_NodeMap;
    std::vector<NavIdEntry> m_IdTable;
    PolygonList m_ObstacleOutlines;
    std::vector<SurfaceRecord> m_SurfaceRecords;
    float m_fUnitRadius = 0.0f;
};

// The mesh of a pathfinding class (0 to 6; any other class gets class 0's).
NavMesh& GetNavMesh(int32_t nPfClass);

// Decides whether a terrain triangle is kept; called with the factor 2.
using TerrainTriangleFilter = bool (*)(const VertexStore& store, const PathPolygon& triangle, float fFactor);
// Accepts a triangle when two of its corner heights differ by more than
// factor x 150.
bool IsSteepTriangle(const VertexStore& store, const PathPolygon& triangle, float fFactor);
// out := the terrain triangles (kind -3, visible height layer) of the
// 400-unit cells under the box grown by nGrowth cells, two per cell, that
// the filter accepts (all without a filter). A null realm means the game
// session's current realm; without a terrain out stays empty.
void CollectTerrainTriangles(const Realm* pRealm, int32_t nGrowth, const NavBox& box, PolygonList& out,
                             TerrainTriangleFilter pfnFilter);
// Inserts into the polygons of the list every vertex of the list or of the
// border polygons that lies on one of their edges (T-junctions).
void SplitEdgesAtVertices(PolygonList& polygons, PolygonList& border);
// Drops the vertices no mesh polygon uses and renumbers the rest; unless
// forced, only once the store has grown by 2000 vertices and by half since
// the last compaction.
void CompactVertices(bool bForce);
// The convex outline where the record's polygons touch the triangles (at
// height 0 when bFlat); true when it has 3 vertices or more.
bool MakeTerrainFootprint(PolygonList& triangles, PolygonGroup& record, PathPolygon& out, bool bFlat);
// The outline where the record's polygons touch the polygon's plane; true
// when it has 3 vertices or more.
bool MakePlaneFootprint(PathPolygon& polygon, SurfaceRecord& record, PathPolygon& out);
// Appends the polygon's pieces outside the record's footprint in its plane.
void CutByRecord(PathPolygon& polygon, SurfaceRecord& record, PolygonList& out);
void CutListByRecords(std::vector<SurfaceRecord>& records, PolygonList& polygons);
// A 100-unit strip along from-to in the plane, on the side away from the
// reference plane; level when bFlat.
void MakeWingQuad(const NavPlane& plane, const NavPlane& reference, const NavVec3& from, const NavVec3& to,
                  PathPolygon& out, bool bFlat);
// Cuts every polygon of the list by each cutter in turn, in the cutter's
// plane (polygons in other planes stay whole).
void SubtractPolygonList(PolygonList& polygons, PolygonList& cutters);

// The object surfaces ApplyAllObjects applies, and the boxes of objects
// that surface records name by key.
std::vector<PolygonGroup>& GetNavObjectSurfaces();
std::map<const void*, NavBox>& GetNavObjectBoxes();
// The store's vertex count after the last compaction.
size_t GetNavCompactionMark();

// Module state beside the meshes.
PathPolygon& GetNavWorldOutline();
std::vector<PathPolygon>& GetNavSectorOutlines();
bool IsNavNeighbourhoodStale();
void MarkNavNeighbourhoodStale();
// Clears the flag without a rebuild: for meshes whose ids and adjacency were
// filled in by hand.
void MarkNavNeighbourhoodFresh();

} // namespace ZOK
