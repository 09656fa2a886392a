// Walkable surfaces: the ground that object "walk" surfaces add above the
// terrain (bridge decks, walls, platforms).
//
// One store for the program, bound to the current realm. GetHeightAt
// answers the larger of the ground height and every walk polygon over a
// point, and whose polygon gave it. The world is cut into chunks of 3200
// units, each 16 x 16 cells of 200 units. A chunk exists only where walk
// polygons are near; it keeps the polygons of the objects around it (walk
// triangles in world space, pairs of coplanar neighbours merged into convex
// quads) and, per cell, a record of at most 8 candidate polygons: a
// positive number means the polygon covers the whole cell, a negative one
// that a point must be tested against it. Two int16 cell arrays lead to the
// records: the exact array (used when the caller wants the owner) and the
// fast array, which additionally stores the height itself for cells that
// came out flat when the chunk was built, so most queries read one value.
//
// All polygons share one winding (clockwise seen from above): a point lies
// inside when it lies on no edge's outer side, edges included. The point
// test and the plane height are computed in 64 bits.
//
// Chunks are rebuilt lazily: stamping marks the chunks an object's walk
// surfaces touch (MarkDirty), and RebuildDirty rebuilds the marked ones from
// the objects with efWalkable and efVisible the realm's map holds around
// each chunk. A query between marking and rebuilding sees the old chunk.
//
// Threads: the walkable lock (re-entrant) guards the chunk table, the dirty
// bytes and the chunks; every query, mark and rebuild takes it. A rebuild
// reads the object map, which belongs to the game lock, so RebuildDirty
// takes the game lock first and then the walkable lock; no code takes them
// the other way round.
#pragma once

#include <cstdint>
#include <vector>

#include "ZUB/core/crBox.h"
#include "ZUB/core/crPoint.h"

namespace ZOK {

class GameObject;
class Realm;

// One convex walk polygon of a chunk: a triangle (3 vertices) or a merged
// quad (4), clockwise seen from above, with its height plane
// (a x + b y) / 10000 + c and the object it belongs to.
struct WalkablePolygon {
    ZUB::Point m_Points[4];
    int32_t m_nVertices = 3;
    int64_t m_nA = 0;
    int64_t m_nB = 0;
    int32_t m_nC = 0;
    GameObject* m_pObject = nullptr;

    // Inside or on an edge, in 64-bit arithmetic.
    bool Contains(int32_t x, int32_t y) const;
    int32_t HeightAt(int32_t x, int32_t y) const
    {
        return static_cast<int32_t>((int64_t{x} * m_nA + int64_t{y} * m_nB) / 10000 + m_nC);
    }
};

class WalkableSurfaces {
public:
    static constexpr int kChunkSize = 3200;
    static constexpr int kCellSize = 200;
    static constexpr int kCells = 16;
    static constexpr int kMaxCandidates = 8;
    static constexpr int kMaxObjectTriangles = 64;
    static constexpr int kStatsOrderKey = 850;

    struct Chunk {
        int16_t m_Exact[kCells * kCells] = {};
        int16_t m_Fast[kCells * kCells] = {};
        std::vector<WalkablePolygon> m_Polygons;
        std::vector<int32_t> m_Index;
    };

    // Binds the store to the realm (its map gives the world size): every
    // chunk is dirty and none exists yet. A store bound before is shut down
    // first.
    static void Init(Realm* pRealm);
    // Frees every chunk and forgets the realm.
    static void Shutdown();
    static bool IsBound();
    // The realm the store is bound to, or null.
    static Realm* GetBoundRealm();

    // Marks the chunks the box touches (clamped to the table) for
    // rebuilding; nothing for a box wholly before or past the world.
    static void MarkDirty(const ZUB::Box& box);
    // Rebuilds every marked chunk (game lock, then walkable lock); nothing
    // without a realm or a game session, or when nothing is marked.
    static void RebuildDirty();

    // The walkable height at the point (clamped into the world): the ground
    // (the visible height layer; with bSurface the larger of it and the
    // water) or the highest walk polygon over it. ppObject, when given,
    // receives the polygon's object, or null for the ground or an owner
    // waiting for deletion. 0 while no realm is bound.
    static int32_t GetHeightAt(const ZUB::Point& p, GameObject** ppObject = nullptr, bool bSurface = false);

    // A ray against the walkable heights within the terrain's extent (the
    // terrain's ray march with this height function); false when it meets
    // nothing.
    static bool IntersectRay(const ZUB::Vec3F& origin, const ZUB::Vec3F& direction, bool bSurface, ZUB::Point& hit);
    // The ray from start toward end (direction end - start).
    static bool IntersectRayInRealm(ZUB::Point& out, const ZUB::Point& start, const ZUB::Point& end);

    // The chunk at a column and row, or null (for tests and statistics; the
    // pointer is valid until the next rebuild of that chunk).
    static const Chunk* GetChunk(int nColumn, int nRow);
    static int GetChunkColumns();
    static int GetChunkRows();
    // The statistics text; 0 and nothing written for a frame count of 0 or
    // less, the buffer size when the text does not fit.
    static int FormatStats(int nFrameCount, char* szBuffer, int nBufferSize);
    // A chunk's memory in bytes: both cell arrays, the polygon vector's and
    // the index list's capacity.
    static size_t GetChunkMemory(const Chunk& chunk);
};

} // namespace ZOK
