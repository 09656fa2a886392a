// The grid pathfinder of a realm: a bounded best-first (A*) search over the
// terrain's 50-unit passability cells.
//
// The search opens the four side neighbours of each cell it expands, at the
// cost of the expanded cell (the class's road cost on road cells, its
// terrain cost elsewhere) and with a Manhattan heuristic towards the mean of
// the goal cells, weighted by four. Each query may expand at most the
// class's depth cells, and never more than kSearchBudget whatever the
// class says (a depth of -1 would otherwise let a query for an unreachable
// goal explore a whole large map); a search that runs out of budget (or of
// cells) ends at the cell with the best heuristic seen and gives a partial
// path to it,
// which recomputes itself once its end is reached. The cell path is
// smoothed into a few corner cells joined by passable straight lines, taken
// one run of equal road marks at a time, and the corners' centres become
// the path's waypoints.
//
// The visited map keeps half a byte per cell: the direction back to the
// cell a cell was reached from (9 for the start). Only its dirty rectangle
// is cleared between queries, and the open list keeps its storage. The
// search reads passability and road marks straight from the terrain's bit
// grids through readers that keep the last 64 x 64 block they read (the
// terrain's own checks are made once per query), marks a neighbour inline
// and looks at its passability only when it is unvisited.
//
// The pathfinder lists the paths it made that are still alive so that a
// change of passability can invalidate those crossing it; the list is
// ordered by when each path joined it, which keeps saved games the same
// from run to run.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "ZOK/pathfinding/pfPath.h"
#include "ZOK/world/geTerrain.h"

namespace ZOK {

// The most cells one query expands, whatever its class's depth: a class
// cannot exceed it. It is as many cells as a 512 x 512 cell map has (a
// maze that size is searched whole) and keeps a query for an unreachable
// goal on the largest maps to tens of milliseconds.
constexpr uint32_t kSearchBudget = 1u << 18;

// An entry of the open list: the heap orders by priority compared as
// unsigned numbers, smallest first.
struct PFOpenNode {
    int32_t x;
    int32_t y;
    int32_t g;
    uint32_t priority;
};

// A binary min-heap on priority in which a node pushed later never passes
// an equal one on its way up; popping takes the right child unless the left
// one is smaller.
class PFOpenList {
public:
    void Reserve(size_t n) { m_Nodes.reserve(n); }
    void Clear() { m_Nodes.clear(); }
    bool Empty() const { return m_Nodes.empty(); }
    size_t Size() const { return m_Nodes.size(); }
    // Inline: the search pushes and pops once per cell.
    void Push(const PFOpenNode& node)
    {
        size_t i = m_Nodes.size();
        m_Nodes.push_back(node);
        PFOpenNode* pNodes = m_Nodes.data();
        while (i > 0) {
            const size_t nParent = (i - 1) / 2;
            if (pNodes[nParent].priority <= node.priority)
                break;
            pNodes[i] = pNodes[nParent];
            i = nParent;
        }
        pNodes[i] = node;
    }
    // The list must not be empty.
    PFOpenNode Pop()
    {
        PFOpenNode* pNodes = m_Nodes.data();
        const PFOpenNode top = pNodes[0];
        const PFOpenNode last = m_Nodes.back();
        m_Nodes.pop_back();
        const size_t n = m_Nodes.size();
        if (n == 0)
            return top;
        size_t i = 0;
        for (;;) {
            const size_t l = 2 * i + 1, r = l + 1;
            if (l >= n)
                break;
            const size_t c = (r < n && !(pNodes[r].priority > pNodes[l].priority)) ? r : l;
            if (!(pNodes[c].priority < last.priority))
                break;
            pNodes[i] = pNodes[c];
            i = c;
        }
        pNodes[i] = last;
        return top;
    }

private:
    std::vector<PFOpenNode> m_Nodes;
};

// Four bits per cell of the terrain's cell grid, two cells per byte (even x
// in the high nibble): 0 unvisited, 1..8 the direction code of the step
// back, 9 the start cell.
class VisitedMap {
public:
    static constexpr uint8_t kStartCode = 9;

    // Sized for the terrain's cell grid; false when the memory cannot be had.
    bool Init(const Terrain* pTerrain);
    void Clear();
    // False when the cell is outside the grid, not passable for the current
    // mode, or already visited; else stores the code.
    bool Mark(const PFCell& cell, uint8_t nCode);
    // The same with the passability of the current mode asked of
    // passable(x, y) (the search's reader of the terrain's grids), which is
    // asked only about unvisited cells inside the grid.
    template <class Passable>
    bool MarkWith(int x, int y, uint8_t nCode, Passable& passable)
    {
        if (x < 0 || y < 0 || x >= m_nWidth || y >= m_nHeight)
            return false;
        uint8_t& nByte = m_pBits[static_cast<size_t>(y) * m_nRowBytes + x / 2];
        const int nShift = (x & 1) ? 0 : 4;
        if ((nByte >> nShift) & 0x0F)
            return false;
        if (!passable(x, y))
            return false;
        nByte = static_cast<uint8_t>(nByte | (nCode << nShift));
        m_nMinX = x < m_nMinX ? x : m_nMinX;
        m_nMinY = y < m_nMinY ? y : m_nMinY;
        m_nMaxX = x > m_nMaxX ? x : m_nMaxX;
        m_nMaxY = y > m_nMaxY ? y : m_nMaxY;
        return true;
    }
    // The code of a cell inside the grid.
    uint8_t Get(const PFCell& cell) const;
    void SetMode(int nMode) { m_nMode = nMode; }
    const Terrain* GetTerrain() const { return m_pTerrain; }
    int GetWidth() const { return m_nWidth; }
    int GetHeight() const { return m_nHeight; }

private:
    const Terrain* m_pTerrain = nullptr;
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nRowBytes = 0;
    std::unique_ptr<uint8_t[]> m_pBits;
    int m_nMode = 0;
    // Inclusive; empty when min > max.
    int m_nMinX = 0, m_nMinY = 0, m_nMaxX = -1, m_nMaxY = -1;
};

class AStarPathfinder final : public IPathfinder {
public:
    static constexpr uint32_t kClassTag = ZUB::MakePersistTag("ptfr");

    // Unbound (the persistence factory's pathfinder).
    AStarPathfinder() = default;
    // Detaches the live paths (they stay alive, without an owner).
    ~AStarPathfinder() override;
    AStarPathfinder(const AStarPathfinder&) = delete;
    AStarPathfinder& operator=(const AStarPathfinder&) = delete;

    ZUB::ErrorCategory Persist(ZUB::IPersistStream* pStream) override;
    uint32_t GetClassTag() override { return kClassTag; }

    IPath* FindPath(const ZUB::Point& start, const ZUB::Point* pBegin, const ZUB::Point* pEnd,
                    const PathQuery& query) override;
    IPath* FindPathToPoint(const ZUB::Point& start, const ZUB::Point& destination, const PathQuery& query) override;
    // Ignores a box whose corners are equal or whose maximum lies below its
    // minimum (z only when both are set).
    void InvalidateBox(const ZUB::Box& box) override;
    Realm* GetData() override { return m_pRealm; }

    // Binds to the realm's terrain and settings; false when the realm has
    // neither or the visited map cannot be had.
    bool Reinit(Realm* pRealm);

    // The live paths, in the order they joined.
    struct ByLiveKey {
        bool operator()(const CPath* a, const CPath* b) const { return a->GetLiveKey() < b->GetLiveKey(); }
    };
    using LivePaths = std::set<CPath*, ByLiveKey>;
    const LivePaths& GetLivePaths() const { return m_LivePaths; }
    // Called by CPath::SetOwner only.
    void AddLivePath(CPath* pPath);
    void RemoveLivePath(CPath* pPath);

    // Statistics of the last query: cells expanded, cells of the path
    // before smoothing, and the smoothed corner cells.
    uint32_t GetLastExpansions() const { return m_nLastExpansions; }
    size_t GetLastRawCellCount() const { return m_nLastRawCells; }
    const std::vector<PFCell>& GetLastCellPath() const { return m_CellPath; }
    // Queries smooth their cell paths unless this is turned off, which
    // leaves the back-tracked cell paths as they are; the benchmark times
    // the search apart from the smoothing with it.
    void SetSmoothing(bool bSmooth) { m_bSmooth = bSmooth; }

private:
    // What a query's search reads of the terrain: passability for the
    // query's mode and the road marks, through readers that keep the last
    // bit-grid block they read, and the class's two cell costs.
    struct SearchCells {
        PassCellReader passable;
        PassCellReader road;
        int32_t nRoadCost;
        int32_t nTerrainCost;
        // The road cost on a road cell, the terrain cost elsewhere (no road
        // mark is read when the two are equal).
        int32_t Cost(int x, int y)
        {
            return nRoadCost == nTerrainCost || !road(x, y) ? nTerrainCost : nRoadCost;
        }
    };

    bool IsBound();
    // Marks the cell visited with the code and, when it was not yet and is
    // passable, pushes it (the mark is inline: most neighbours fail it).
    bool OpenCell(const PFCell& cell, int32_t g, uint8_t nCode, SearchCells& cells)
    {
        return m_Visited.MarkWith(cell.x, cell.y, nCode, cells.passable) && PushOpened(cell, g, cells);
    }
    // A newly marked cell: pushes it (unless it ends the search) and keeps
    // the best cell; true when it is a goal.
    bool PushOpened(const PFCell& cell, int32_t g, SearchCells& cells);
    void SmoothPath();
    std::vector<ZUB::Point> BuildWaypoints(const ZUB::Point& start, const ZUB::Point& end) const;
    IPath* MakePath(const ZUB::Point* pBegin, const ZUB::Point* pEnd, const PathQuery& query,
                    std::vector<ZUB::Point> waypoints, bool bPartial);
    // Re-lists a path read from the live list at its end.
    void MoveToEnd(CPath* pPath);

    Realm* m_pRealm = nullptr;
    Terrain* m_pTerrain = nullptr;
    PathfindConfig* m_pSettings = nullptr;
    LivePaths m_LivePaths;
    uint64_t m_nNextLiveKey = 1;
    VisitedMap m_Visited;
    PFOpenList m_OpenList;
    PFCell m_Best;
    int32_t m_nBestValue = 0;
    PFCell m_GoalCentre;
    int64_t m_nMode = 0; // 0 plain, > 0 approach within, < 0 flee beyond
    // The query's goal tests: a radius mode with at most one goal cell, or
    // one goal cell (the goal centre).
    bool m_bRadiusTest = false;
    bool m_bOneGoal = false;
    std::map<PFCell, ZUB::Point> m_Goals;
    std::vector<PFCell> m_CellPath;
    uint32_t m_nLastExpansions = 0;
    size_t m_nLastRawCells = 0;
    bool m_bSmooth = true;
};

// A new pathfinder bound to the realm's terrain and settings; null when the
// realm has neither or memory is short.
AStarPathfinder* CreateAStarPathfinder(Realm* pRealm);

// The cell itself when inside the grid and passable for the mode; else the
// first passable cell inside the grid on the square rings of side 2, 4, ...
// (below nLimit; -1 means the larger grid side) around it, each walked from
// its top-left corner along +x, +y, -x, -y; else the invalid cell.
PFCell PFFindPassableCellNearby(const PFCell& cell, int nLimit, const Terrain& terrain, int nPassMode);
// The same search with any test of a cell inside the grid (limit -1: the
// larger grid side).
template <class Test>
PFCell FindCellOnRings(const PFCell& cell, int64_t nLimit, const Terrain& terrain, Test&& test)
{
    if (!cell.IsValid())
        return kInvalidPFCell;
    const int64_t nWidth = terrain.GetPassWidth(), nHeight = terrain.GetPassHeight();
    auto tryCell = [&](int64_t x, int64_t y) {
        return x >= 0 && y >= 0 && x < nWidth && y < nHeight &&
               test(PFCell(static_cast<int32_t>(x), static_cast<int32_t>(y)));
    };
    if (tryCell(cell.x, cell.y))
        return cell;
    if (nLimit == -1)
        nLimit = nWidth > nHeight ? nWidth : nHeight;
    static constexpr int64_t kStep[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    for (int64_t nSide = 2; nSide < nLimit; nSide += 2) {
        int64_t x = static_cast<int64_t>(cell.x) - nSide / 2, y = static_cast<int64_t>(cell.y) - nSide / 2;
        for (const auto& step : kStep)
            for (int64_t i = 0; i < nSide; ++i, x += step[0], y += step[1])
                if (tryCell(x, y))
                    return PFCell(static_cast<int32_t>(x), static_cast<int32_t>(y));
    }
    return kInvalidPFCell;
}

} // namespace ZOK
