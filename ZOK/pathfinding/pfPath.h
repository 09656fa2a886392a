// Pathfinding: how walkers get from here to there.
//
// Every realm owns a small family of pathfinders behind one interface,
// IPathfinder: a straight-line one that ignores passability (pfStraightLine),
// the grid A* over the terrain's 50-unit passability cells (pfAStar), and a
// destination-lock wrapper around the A* that keeps walkers from ending
// their paths on top of each other (pfDestlock). A measuring wrapper
// (pfStats) counts requests by distance. The behaviour of each kind of
// walker (a pathfinding class 0..6: budget, costs, which grid it may use) is
// data read from "data/pathfind.lua" into one PathfindConfig per realm
// (pfConfig).
//
// A query (start, one or more destinations, the walker's step length, step
// time, radius and class, an outer and an inner radius) gives an IPath owned
// by the caller. The owner walks it step by step with GetNextPoint, which
// reports where to go next and how long the step takes, and a status:
//   0 not started, 1 in progress, 2 finished, 3 finished with the
//   destination locked, 4 failed.
// A path that crosses an area whose passability changed is invalidated by
// the pathfinder that made it (InvalidateBox) and recomputes itself from
// where the walker stands at its next step; so does a partial path whose
// end has been reached. A failed recomputation is final: every later step
// reports 4.
//
// CPath, the A*'s result, is a list of corner points stored in reverse (the
// next point last). A step jumps onto the next corner when it is at most one
// and a half steps away, and otherwise moves one step length towards it; the
// time of a step is proportional to the distance actually moved.
//
// Lifetimes. A pathfinder that keeps its paths (the A*, the destination-lock
// wrapper) lists the live ones; a path leaves that list when it is
// destroyed, and a pathfinder that goes first detaches the paths it lists,
// which then fail their next recomputation instead of reaching a freed
// owner.
//
// Saved games: every pathfinder and path is persistent under its class tag
// ('path', 'ptfr', 'slpf', 'slpt', 'dlpf', 'dlpt', 'pfst'). Reading checks
// what the bytes claim: classes lie in 0..6, every count fits in the bytes
// left, each pointer has the type its field needs, an owned object has one
// owner, and wrappers never wrap themselves.
//
// Threads: pathfinders and paths take no lock; they are used under the game
// lock, one thread at a time.
#pragma once

#include <climits>
#include <cstdint>
#include <vector>

#include "ZUB/core/crBitGrid.h"
#include "ZUB/core/crBox.h"
#include "ZUB/core/crPersist.h"
#include "ZUB/core/crPoint.h"

namespace ZOK {

class AStarPathfinder;
class GameObject;
class Realm;
class Terrain;
struct PathfindConfig;

// Statuses of IPath::GetNextPoint and IPath::GetStatus (const.pf*).
enum PathStatus : int {
    kPFNotStarted = 0,
    kPFInProgress = 1,
    kPFFinished = 2,
    kPFDestLocked = 3,
    kPFFailed = 4,
};

constexpr int kPFCellSize = 50;
constexpr int kPFClassCount = 7;

inline bool IsValidPFClass(int32_t nClass) { return nClass >= 0 && nClass < kPFClassCount; }

// A 50 x 50 unit pathfinding cell; (-1, -1) is the invalid cell.
struct PFCell {
    int32_t x = -1;
    int32_t y = -1;

    constexpr PFCell() = default;
    constexpr PFCell(int32_t nX, int32_t nY) : x(nX), y(nY) {}
    bool IsValid() const { return !(x == -1 && y == -1); }
    bool operator==(const PFCell& o) const { return x == o.x && y == o.y; }
    bool operator!=(const PFCell& o) const { return !(*this == o); }
    // x first, then y.
    bool operator<(const PFCell& o) const { return x != o.x ? x < o.x : y < o.y; }
};

constexpr PFCell kInvalidPFCell{};

// (x / 50, y / 50) truncating toward zero; g_InvalidPos gives the invalid
// cell.
PFCell PointToPFCell(const ZUB::Point& p);
// The cell's centre without height; the invalid cell gives g_InvalidPos.
ZUB::Point PFCellToPoint(const PFCell& c);
// max(|dx|, |dy|).
inline int32_t ChebyshevDistance(const PFCell& a, const PFCell& b)
{
    const int64_t dx = a.x < b.x ? int64_t{b.x} - a.x : int64_t{a.x} - b.x;
    const int64_t dy = a.y < b.y ? int64_t{b.y} - a.y : int64_t{a.y} - b.y;
    const int64_t d = dx > dy ? dx : dy;
    return static_cast<int32_t>(d < INT32_MAX ? d : INT32_MAX);
}

// The walker's side of a query (the a, b, c, d, e, f of the interface).
struct PathQuery {
    int32_t m_nStepLength = 0; // largest distance of one step
    int32_t m_nStepTime = 0;   // time one full step takes
    int32_t m_nRadius = 0;     // the walker's radius
    int32_t m_nPFClass = 0;    // 0..6
    int32_t m_nOuterRadius = 0; // > 0: coming within it of a destination is enough
    int32_t m_nInnerRadius = 0; // > 0: a walker within it must get farther away
};

class IPath;

// The pathfinder interface. Every query answers null rather than an empty
// path when no path can be made.
class IPathfinder : public ZUB::IPersistent {
public:
    // A new path owned by the caller, or null. The destinations are the run
    // [pBegin, pEnd); reaching any one of them will do.
    virtual IPath* FindPath(const ZUB::Point& start, const ZUB::Point* pBegin, const ZUB::Point* pEnd,
                            const PathQuery& query) = 0;
    virtual IPath* FindPathToPoint(const ZUB::Point& start, const ZUB::Point& destination, const PathQuery& query) = 0;
    // An area changed its passability: live paths crossing it recompute at
    // their next step. Wrappers forward it.
    virtual void InvalidateBox(const ZUB::Box& box) = 0;
    // The realm the pathfinder serves (wrappers forward it).
    virtual Realm* GetData() = 0;
    // The pathfinder a wrapper forwards to; null for the others.
    virtual IPathfinder* GetWrapped() const { return nullptr; }

    // Loading only: marks the pathfinder owned by the field being read;
    // false when another field owns it already (a damaged save).
    bool ClaimOnLoad();
    // Whether a field read from a save owns it.
    bool IsClaimed() const { return m_bClaimed; }

private:
    bool m_bClaimed = false;
};

// A pathfinder that wraps (and owns) another one and forwards to it what it
// does not do itself.
class WrappingPathfinder : public IPathfinder {
public:
    explicit WrappingPathfinder(IPathfinder* pWrapped) : m_pWrapped(pWrapped) {}
    // Destroys the wrapped pathfinder.
    ~WrappingPathfinder() override { delete m_pWrapped; }
    WrappingPathfinder(const WrappingPathfinder&) = delete;
    WrappingPathfinder& operator=(const WrappingPathfinder&) = delete;

    void InvalidateBox(const ZUB::Box& box) override;
    Realm* GetData() override;
    IPathfinder* GetWrapped() const override { return m_pWrapped; }

protected:
    // The wrapped pathfinder as a pointer field. Loading fails when it is
    // not there, is owned by another field already, or wraps (through
    // further wrappers) this one.
    ZUB::ErrorCategory PersistWrapped(ZUB::IPersistStream* pStream, const char* szWhat);

    IPathfinder* m_pWrapped;
};

// A path being walked. Slot order and meaning as the file comment says;
// the "before the first step" operations change nothing afterwards.
class IPath : public ZUB::IPersistent {
public:
    // Advances the walker by one step: the point to go to and the time the
    // step takes; the status.
    virtual int GetNextPoint(ZUB::Point& out, int32_t& nTime) = 0;
    // Without height.
    virtual ZUB::Point GetPosition() const = 0;
    virtual ZUB::Point GetTarget() const = 0;
    // The path ends short of every destination.
    virtual bool IsPartial() const = 0;
    // The last point of the path, without height.
    virtual ZUB::Point GetEndPoint() const = 0;
    virtual void GetDestinations(const ZUB::Point*& pBegin, const ZUB::Point*& pEnd) const = 0;
    virtual int GetStatus() const = 0;
    virtual void GetQueryParams(int32_t& nStepLength, int32_t& nStepTime, int32_t& nRadius,
                                int32_t& nPFClass) const = 0;
    virtual int32_t GetOuterRadius() const = 0;
    virtual int32_t GetInnerRadius() const = 0;
    // The destination marker of a destination-lock path; null otherwise.
    virtual GameObject* GetDestlockObject() const = 0;
    // Shortens a destination-lock path before its first step.
    virtual void LimitLength(int32_t nLength) = 0;
    virtual bool CrossesBox(const ZUB::Box& box) = 0;
    virtual void Invalidate() = 0;
    virtual bool NeedsRecompute() const = 0;
    virtual void Recompute() = 0;
    // Point 0 is the current target once started; the invalid position
    // where there is no such point.
    virtual ZUB::Point GetPoint(int nIndex) const = 0;
    virtual int GetPointCount() const = 0;
    // Before the first step: the points in reverse order (next point last)
    // and the partial flag.
    virtual void GetPoints(std::vector<ZUB::Point>& out, bool& bPartial) const = 0;
    virtual void SetPoints(const std::vector<ZUB::Point>& points, bool bPartial) = 0;

    // Loading only: as IPathfinder::ClaimOnLoad.
    bool ClaimOnLoad();
    bool IsClaimed() const { return m_bClaimed; }

private:
    bool m_bClaimed = false;
};

// The state and behaviour shared by the paths that keep their remaining
// waypoints in reverse order (the next point last) behind a position and a
// target: status, end point, bounds, the box test and the point numbering.
class WaypointPath : public IPath {
public:
    ZUB::Point GetTarget() const override { return m_Target; }
    bool IsPartial() const override { return m_bPartial; }
    // The end of the path without height.
    ZUB::Point GetEndPoint() const override;
    void GetDestinations(const ZUB::Point*& pBegin, const ZUB::Point*& pEnd) const override;
    int GetStatus() const override;
    // Whether a segment of the remaining path crosses the box, in walking
    // order: position to target, then on to each waypoint
    // (SegmentCrossesBox2D). When none does, the bounds are recomputed.
    bool CrossesBox(const ZUB::Box& box) override;
    void Invalidate() override { m_bInvalidated = true; }
    bool NeedsRecompute() const override;
    // Started, 0 is the target and 1..n the waypoints after it; not
    // started, 0..n-1 the waypoints from the first and -1 the target;
    // g_InvalidPos elsewhere.
    ZUB::Point GetPoint(int nIndex) const override;
    int GetPointCount() const override;
    // Before the first step only.
    void GetPoints(std::vector<ZUB::Point>& out, bool& bPartial) const override;
    void SetPoints(const std::vector<ZUB::Point>& points, bool bPartial) override;

    bool IsStarted() const { return m_bStarted; }
    bool IsFailed() const { return m_bFailed; }
    const ZUB::Box& GetBounds() const { return m_Bounds; }
    // Reverse order: the next point is the last element.
    const std::vector<ZUB::Point>& GetWaypoints() const { return m_Waypoints; }

protected:
    WaypointPath() = default;
    WaypointPath(const ZUB::Point* pDestBegin, const ZUB::Point* pDestEnd, std::vector<ZUB::Point> waypoints,
                 bool bPartial)
        : m_Destinations(pDestBegin, pDestEnd), m_Waypoints(std::move(waypoints)), m_bPartial(bPartial)
    {
    }

    // The next waypoint becomes the target (none left: nothing changes).
    void PopWaypoint();
    // Min and max x and y of the position, the target and the waypoints;
    // both corners without height.
    void UpdateBounds();
    // The first step: the walker stands on the first waypoint, heads for
    // the next one, and the path is started.
    void StartWalk();
    // Takes over a recomputed path's waypoints, position, target, bounds
    // and flags (not the started flag: the caller starts again).
    void TakeOver(WaypointPath& other);

    std::vector<ZUB::Point> m_Destinations;
    // Reverse order: the next point is the last element.
    std::vector<ZUB::Point> m_Waypoints;
    ZUB::Point m_Position{0, 0};
    ZUB::Point m_Target{0, 0};
    // 2-D, both ends inclusive, no height.
    ZUB::Box m_Bounds{ZUB::Point(0, 0), ZUB::Point(0, 0)};
    bool m_bPartial = false;
    bool m_bStarted = false;
    bool m_bInvalidated = false;
    bool m_bFailed = false;
};

// The A*'s point-list path ('path').
class CPath final : public WaypointPath {
public:
    static constexpr uint32_t kClassTag = ZUB::MakePersistTag("path");

    // Empty (the persistence factory's path): not started, no owner.
    CPath();
    // A path of the owner (listed in its live paths when not null); the
    // waypoints in reverse order.
    CPath(AStarPathfinder* pOwner, const PathQuery& query, const ZUB::Point* pDestBegin, const ZUB::Point* pDestEnd,
          std::vector<ZUB::Point> waypoints, bool bPartial);
    // Leaves the owner's live paths.
    ~CPath() override;
    CPath(const CPath&) = delete;
    CPath& operator=(const CPath&) = delete;

    ZUB::ErrorCategory Persist(ZUB::IPersistStream* pStream) override;
    uint32_t GetClassTag() override { return kClassTag; }

    int GetNextPoint(ZUB::Point& out, int32_t& nTime) override;
    ZUB::Point GetPosition() const override;
    void GetQueryParams(int32_t& nStepLength, int32_t& nStepTime, int32_t& nRadius, int32_t& nPFClass) const override;
    int32_t GetOuterRadius() const override { return m_Query.m_nOuterRadius; }
    int32_t GetInnerRadius() const override { return m_Query.m_nInnerRadius; }
    GameObject* GetDestlockObject() const override { return nullptr; }
    void LimitLength(int32_t) override {}
    void Recompute() override;

    AStarPathfinder* GetOwner() const { return m_pOwner; }

    // Moves the path into another owner's live list (null: none). Used by
    // the owner's destructor and by loading.
    void SetOwner(AStarPathfinder* pOwner);
    // The order key of the owner's live list.
    uint64_t GetLiveKey() const { return m_nLiveKey; }
    void SetLiveKey(uint64_t n) { m_nLiveKey = n; }

private:
    void Start();

    AStarPathfinder* m_pOwner = nullptr;
    PathQuery m_Query;
    int32_t m_nSpeedFactor = 0;
    uint64_t m_nLiveKey = 0;
};


// The 2-D test of a segment against a box (both box ends exclusive as the
// path's bounds test uses them): the segment's extent must overlap the box
// strictly, then the box corners must not all lie on one side of its line.
bool SegmentCrossesBox2D(const ZUB::Point& a, const ZUB::Point& b, const ZUB::Box& box);

// uint32 count, then x, y, z per point; reading replaces the vector and
// bounds the count by the bytes left.
ZUB::ErrorCategory PersistPointVector(ZUB::IPersistStream* pStream, std::vector<ZUB::Point>& points);
// uint32 count, then the int32 items; reading as above.
ZUB::ErrorCategory PersistIntVector(ZUB::IPersistStream* pStream, std::vector<int32_t>& values);
// A class index read from a save must lie in 0..6 ("Persist Error").
ZUB::ErrorCategory CheckLoadedPFClass(ZUB::IPersistStream* pStream, int32_t nClass, const char* szWhat);

// ---------------------------------------------------------------------------
// Cell lines: Bresenham stepping along the major axis (x when |dy| < |dx|,
// else y) with an error term, used by path smoothing.

// Visits from, then every cell of the line up to and including to, until
// the visitor answers false.
template <class Visitor>
void WalkCellLine(const PFCell& from, const PFCell& to, Visitor&& visit);

// The answers of Terrain::IsPassableCell for one mode, read straight from
// the land and water bit grids' 64 x 64 blocks; the blocks of the last cell
// read are kept, so that walking a line costs a few instructions a cell.
class PassCellReader {
public:
    PassCellReader(const Terrain& terrain, int nMode);
    // The answers of Terrain::GetPassCell for one bit grid (the road marks).
    static PassCellReader ForGrid(const Terrain& terrain, int nGrid);
    bool operator()(int x, int y)
    {
        if (x < 0 || y < 0 || x >= m_nWidth || y >= m_nHeight)
            return false;
        const uint32_t bx = static_cast<uint32_t>(x) / kBlock, by = static_cast<uint32_t>(y) / kBlock;
        if (bx != m_nBlockX || by != m_nBlockY)
            Load(bx, by);
        for (int i = 0; i < m_nGrids; ++i) {
            const uintptr_t nCell = m_Cells[i];
            if (nCell <= 1) {
                if (nCell == 0)
                    return false;
                continue;
            }
            // Row r of a block is two 32-bit words; bit c % 32 of word
            // (c % 64) / 32 holds column c.
            const uint32_t* pRow = reinterpret_cast<const uint32_t*>(nCell) + (static_cast<uint32_t>(y) % kBlock) * 2;
            const uint32_t c = static_cast<uint32_t>(x) % kBlock;
            if (!((pRow[c / 32] >> (c % 32)) & 1))
                return false;
        }
        return true;
    }

private:
    static constexpr uint32_t kBlock = 64;
    PassCellReader() = default;
    // Without the grid no cell reads as set.
    void AddGrid(const ZUB::HierarchicalBitGrid* pGrid);
    void Load(uint32_t bx, uint32_t by);

    const ZUB::HierarchicalBitGrid* m_pGrids[2] = {nullptr, nullptr};
    int m_nGrids = 0;
    int m_nWidth = 0, m_nHeight = 0;
    uint32_t m_nBlockX = UINT32_MAX, m_nBlockY = UINT32_MAX;
    uintptr_t m_Cells[2] = {0, 0};
};

// Stops at the first cell whose centre is not passable for a mode, and
// keeps it.
struct PassableCellVisitor {
    const Terrain& m_Terrain;
    int m_nMode;
    bool m_bBlocked = false;
    PFCell m_Blocked;
    bool operator()(const PFCell& cell);
};

// True when no cell of the line is blocked for the settings' current class,
// or when the first blocked cell is the to cell itself; otherwise false
// with the first blocked cell.
bool IsCellLineClear(const PathfindConfig& settings, const Terrain& terrain, const PFCell& from, const PFCell& to,
                     PFCell* pBlocked);
// The same with a reader made for the current class's mode (inline: path
// smoothing makes millions of these tests, most of them blocked within a
// few cells).
inline bool IsCellLineClear(PassCellReader& passable, const PFCell& from, const PFCell& to, PFCell* pBlocked);
// The cell n Bresenham steps from `from` towards `towards`.
PFCell CellAlongLine(const PFCell& from, const PFCell& towards, uint32_t n);

// ---------------------------------------------------------------------------

namespace PFDetail {

struct LineStepper {
    int64_t major, minor, majorEnd;
    int64_t majorStep, minorStep;
    int64_t absMajor, absMinor, decision;
    bool bMajorIsX;

    LineStepper(const PFCell& from, const PFCell& to)
    {
        const int64_t dx = static_cast<int64_t>(to.x) - from.x;
        const int64_t dy = static_cast<int64_t>(to.y) - from.y;
        const int64_t ax = dx < 0 ? -dx : dx;
        const int64_t ay = dy < 0 ? -dy : dy;
        bMajorIsX = ay < ax;
        major = bMajorIsX ? from.x : from.y;
        minor = bMajorIsX ? from.y : from.x;
        majorEnd = bMajorIsX ? to.x : to.y;
        majorStep = (bMajorIsX ? dx : dy) < 0 ? -1 : 1;
        minorStep = (bMajorIsX ? dy : dx) < 0 ? -1 : 1;
        absMajor = bMajorIsX ? ax : ay;
        absMinor = bMajorIsX ? ay : ax;
        decision = absMajor - 2 * absMinor;
    }
    PFCell Cell() const
    {
        return bMajorIsX ? PFCell(static_cast<int32_t>(major), static_cast<int32_t>(minor))
                         : PFCell(static_cast<int32_t>(minor), static_cast<int32_t>(major));
    }
    void Step()
    {
        if (decision <= 0) {
            minor += minorStep;
            decision += 2 * absMajor - 2 * absMinor;
        } else {
            decision -= 2 * absMinor;
        }
        major += majorStep;
    }
    bool PastEnd() const { return majorStep > 0 ? major > majorEnd : major < majorEnd; }
};

} // namespace PFDetail

template <class Visitor>
void WalkCellLine(const PFCell& from, const PFCell& to, Visitor&& visit)
{
    PFDetail::LineStepper line(from, to);
    while (!line.PastEnd()) {
        const PFCell cell = line.Cell();
        if (!visit(cell) || cell == to)
            return;
        line.Step();
    }
}

inline bool IsCellLineClear(PassCellReader& passable, const PFCell& from, const PFCell& to, PFCell* pBlocked)
{
    // WalkCellLine's walk, with the to cell's own passability never read:
    // a line blocked only there counts as clear.
    PFDetail::LineStepper line(from, to);
    while (!line.PastEnd()) {
        const PFCell cell = line.Cell();
        if (cell == to)
            return true;
        if (!passable(cell.x, cell.y)) {
            if (pBlocked)
                *pBlocked = cell;
            return false;
        }
        line.Step();
    }
    return true;
}

} // namespace ZOK
