/*
 * Moves an object along a list of waypoints one step per call, and supplies the cell, line and
 * persistence helpers this needs. A path stores its waypoints backwards, so the back element comes
 * next and the front element is the end. StartWalk sets the position and first target from that
 * list, GetNextPoint then advances towards the target and pops the next one on arrival. When a box
 * change has invalidated the path, or a partial path runs out, CPath asks its owning pathfinder
 * for a new route and continues on it. The remaining code reads passability grids block by block
 * and forwards calls from wrapping pathfinders to the one they wrap.
 */
#include "ZOK/pathfinding/pfPath.h"

#include <algorithm>

#include "ZOK/pathfinding/pfAStar.h"
#include "ZOK/pathfinding/pfConfig.h"
#include "ZOK/world/geMap.h"
#include "ZOK/world/geTerrain.h"
#include "ZUB/core/crAngle.h"

namespace ZOK {

namespace {

// Constructing the static object below registers the factory before main runs, so a stream that
// meets the class tag can create an empty CPath and then fill it through Persist.
struct PathRegistration {
    PathRegistration()
    {
        ZUB::CPersistFactory::Get()->Register(CPath::kClassTag, []() -> ZUB::IPersistent* { return new CPath(); });
    }
} s_PathRegistration;

// floor(sqrt(x² + y²)) of a vector.
int32_t PathLength2D(int64_t x, int64_t y)
{
    // The root is rounded down: (30, 40) gives 50, (200, 200) gives 282.
    return static_cast<int32_t>(ZUB::ISqrt64(static_cast<uint64_t>(x * x) + static_cast<uint64_t>(y * y)));
}

// -1, 0 or 1.
int Sign(__int128 v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

} // namespace

PFCell PointToPFCell(const ZUB::Point& p)
{
    // The marker must be caught before the division, which would turn it into an ordinary cell.
    if (p == g_InvalidPos)
        return kInvalidPFCell;
    return PFCell(p.x / kPFCellSize, p.y / kPFCellSize);
}

ZUB::Point PFCellToPoint(const PFCell& c)
{
    if (!c.IsValid())
        return g_InvalidPos;
    // Gives the middle of the cell, so a round trip does not return the same point: x = 149 lies
    // in cell 2, and cell 2 gives 2 * 50 + 25 = 125.
    return ZUB::Point(static_cast<int32_t>(static_cast<int64_t>(c.x) * kPFCellSize + kPFCellSize / 2),
                      static_cast<int32_t>(static_cast<int64_t>(c.y) * kPFCellSize + kPFCellSize / 2));
}

// Only the first call succeeds. An object reached through two owners in a loaded stream is noticed
// by the second claim, as PersistWrapped does.
bool IPathfinder::ClaimOnLoad()
{
    if (m_bClaimed)
        return false;
    m_bClaimed = true;
    return true;
}

bool IPath::ClaimOnLoad()
{
    if (m_bClaimed)
        return false;
    m_bClaimed = true;
    return true;
}

// ---------------------------------------------------------------------------
// CPath

// A new grid path's box is all zero (the corners of the paths' later boxes
// have no height).
static const ZUB::Box s_NewPathBounds{ZUB::Point(0, 0, 0), ZUB::Point(0, 0, 0)};

CPath::CPath()
{
    m_Bounds = s_NewPathBounds;
}

CPath::CPath(AStarPathfinder* pOwner, const PathQuery& query, const ZUB::Point* pDestBegin,
             const ZUB::Point* pDestEnd, std::vector<ZUB::Point> waypoints, bool bPartial)
    : WaypointPath(pDestBegin, pDestEnd, std::move(waypoints), bPartial), m_Query(query)
{
    m_Bounds = s_NewPathBounds;
    // Set through SetOwner, not in the initializer list, so that the pathfinder also gets to know
    // this path.
    SetOwner(pOwner);
}

CPath::~CPath()
{
    // Withdraws the path from its pathfinder, which would otherwise keep a pointer to a destroyed
    // object.
    SetOwner(nullptr);
}

void CPath::SetOwner(AStarPathfinder* pOwner)
{
    // Without this test, setting the same owner again would remove and re-add the path.
    if (pOwner == m_pOwner)
        return;
    if (m_pOwner)
        m_pOwner->RemoveLivePath(this);
    m_pOwner = pOwner;
    if (m_pOwner)
        m_pOwner->AddLivePath(this);
}

void CPath::Start()
{
    m_nSpeedFactor = m_Query.m_nStepTime;
    StartWalk();
}

// Each call makes at most one move. The outputs are written only when the result is kPFInProgress;
// on finished or failed they keep the caller's values.
int CPath::GetNextPoint(ZUB::Point& out, int32_t& nTime)
{
    if (!m_bStarted)
        Start();
    // A step length of 0 or less cannot be walked: the time of a step
    // divides by it.
    if (m_Query.m_nStepLength <= 0) {
        m_bFailed = true;
        return kPFFailed;
    }
    // Tested before the failed and invalidated flags, so a complete path already standing on its
    // end is not searched again.
    if (!m_bPartial && m_Waypoints.empty() && m_Position == m_Target)
        return kPFFinished;
    if (m_bFailed)
        return kPFFailed;
    if (NeedsRecompute()) {
        Recompute();
        if (m_bFailed)
            return kPFFailed;
    }
    // A new route of a single point leaves nothing to pop. The step then has length 0 and time 0,
    // and the next call finds a complete path finished.
    if (m_Position == m_Target)
        PopWaypoint();

    ZUB::Point v = m_Target - m_Position;
    int64_t nDist = PathLength2D(v.x, v.y);
    const int64_t nStep = m_Query.m_nStepLength;
    // A full step is made only when more than one and a half remain, which avoids a tiny last
    // step. With step 100, a distance of 150 is covered at once, while 160 is split into 100 and
    // about 60. The test also keeps nDist above zero for the divisions below.
    if (nStep + nStep / 2 < nDist) {
        v.x = static_cast<int32_t>(nStep * v.x / nDist);
        v.y = static_cast<int32_t>(nStep * v.y / nDist);
        if (v.HasZ())
            v.z = static_cast<int32_t>(nStep * v.z / nDist);
        // Truncation shortens the move, so its length is measured again for the time. With step
        // 100 and v = (200, 200), nDist is 282, v becomes (70, 70) and the new length is 98.
        nDist = PathLength2D(v.x, v.y);
        m_Position += v;
    } else {
        // Landing exactly on the target matters: popping, finishing and recomputing all compare
        // the position with it for equality.
        m_Position = m_Target;
        m_nSpeedFactor = m_Query.m_nStepTime;
    }
    out = ZUB::Point(m_Position.x, m_Position.y);
    // The factor is the time of one full step, so 98 units at step 100 and factor 1000 take 980.
    nTime = static_cast<int32_t>(nDist * m_nSpeedFactor / nStep);
    return kPFInProgress;
}

ZUB::Point CPath::GetPosition() const
{
    return ZUB::Point(m_Position.x, m_Position.y);
}

void CPath::GetQueryParams(int32_t& nStepLength, int32_t& nStepTime, int32_t& nRadius, int32_t& nPFClass) const
{
    nStepLength = m_Query.m_nStepLength;
    nStepTime = m_Query.m_nStepTime;
    nRadius = m_Query.m_nRadius;
    nPFClass = m_Query.m_nPFClass;
}

// Searches again from the present position with the original destinations and query. Failure is
// reported only through m_bFailed, which the caller must test.
void CPath::Recompute()
{
    // A path whose pathfinder is gone cannot be recomputed.
    IPath* pNew = m_pOwner ? m_pOwner->FindPath(m_Position, m_Destinations.data(),
                                                m_Destinations.data() + m_Destinations.size(), m_Query)
                           : nullptr;
    // The cast yields null both for no path and for a path of another kind, and either counts as
    // failure.
    if (CPath* pPath = dynamic_cast<CPath*>(pNew)) {
        TakeOver(*pPath);
        m_nSpeedFactor = pPath->m_nSpeedFactor;
        // Must follow TakeOver: position and target are set anew from the waypoints just taken.
        Start();
    } else {
        m_bFailed = true;
    }
    // The new path only lent its contents; deleting it also withdraws it from the pathfinder.
    delete pNew;
}

bool SegmentCrossesBox2D(const ZUB::Point& a, const ZUB::Point& b, const ZUB::Box& box)
{
    // The comparisons are strict, so a segment that merely touches an edge of the box does not
    // cross it.
    if (!(std::min(a.x, b.x) < box.max.x && std::min(a.y, b.y) < box.max.y && box.min.x < std::max(a.x, b.x) &&
          box.min.y < std::max(a.y, b.y)))
        return false;
    // The line through the segment at the four corners, in 128 bits: the
    // segment crosses when two corners lie strictly on opposite sides. (A
    // line through a corner crosses too, which a test against the first
    // corner's side alone would miss.)
    const __int128 A = static_cast<__int128>(a.y) - b.y;
    const __int128 B = static_cast<__int128>(b.x) - a.x;
    // C makes L zero at b, and so at a too. For a = (-5, 5), b = (15, 5) and a box from (0, 0) to
    // (10, 10), A = 0, B = 20 and C = -100; the lower corners give -100, the upper ones 100, so
    // the segment crosses.
    const __int128 C = -static_cast<__int128>(b.x) * A - static_cast<__int128>(b.y) * B;
    auto L = [&](int32_t x, int32_t y) { return A * x + B * y + C; };
    const int s0 = Sign(L(box.min.x, box.min.y));
    const int s1 = Sign(L(box.max.x, box.min.y));
    const int s2 = Sign(L(box.max.x, box.max.y));
    const int s3 = Sign(L(box.min.x, box.max.y));
    // A segment of length zero gives 0 at every corner and so never crosses.
    return std::min({s0, s1, s2, s3}) < 0 && std::max({s0, s1, s2, s3}) > 0;
}

// One routine both writes and reads, so the order of the calls is the stream's layout, with the
// two radii last. Null means success; a failed read returns at once and leaves the later fields as
// they were.
ZUB::ErrorCategory CPath::Persist(ZUB::IPersistStream* pStream)
{
    ZUB::IPersistent* pOwner = m_pOwner;
    if (auto err = pStream->PersistPointer(pOwner))
        return err;
    if (!pStream->IsWriting()) {
        AStarPathfinder* pAStar = dynamic_cast<AStarPathfinder*>(pOwner);
        if (pOwner && !pAStar)
            return ZUB::SetError(ZUB::g_szPersistError, "path: its owner is not a grid pathfinder");
        // Reading registers the path with its pathfinder too. A null owner is accepted, and such a
        // path fails when it next needs a recompute.
        SetOwner(pAStar);
    }
    for (int32_t* p : {&m_Query.m_nStepLength, &m_Query.m_nStepTime, &m_Query.m_nRadius, &m_Query.m_nPFClass})
        if (auto err = pStream->PersistInt32(*p))
            return err;
    if (auto err = CheckLoadedPFClass(pStream, m_Query.m_nPFClass, "path"))
        return err;
    if (auto err = PersistPointVector(pStream, m_Destinations))
        return err;
    if (auto err = PersistPointVector(pStream, m_Waypoints))
        return err;
    if (auto err = pStream->PersistInt32(m_nSpeedFactor))
        return err;
    if (auto err = ZUB::PersistPoint(pStream, m_Position))
        return err;
    if (auto err = ZUB::PersistPoint(pStream, m_Target))
        return err;
    if (auto err = ZUB::PersistPoint(pStream, m_Bounds.min))
        return err;
    if (auto err = ZUB::PersistPoint(pStream, m_Bounds.max))
        return err;
    for (bool* p : {&m_bPartial, &m_bStarted, &m_bInvalidated, &m_bFailed})
        if (auto err = pStream->PersistBool(*p))
            return err;
    if (auto err = pStream->PersistInt32(m_Query.m_nOuterRadius))
        return err;
    return pStream->PersistInt32(m_Query.m_nInnerRadius);
}

// ---------------------------------------------------------------------------
// Waypoint paths

void WaypointPath::PopWaypoint()
{
    // With nothing left the target stays as it is, which StartWalk and GetNextPoint rely on for
    // paths of one point.
    if (m_Waypoints.empty())
        return;
    m_Target = m_Waypoints.back();
    m_Waypoints.pop_back();
}

// Covers only what is still to be walked, so the box shrinks as the walk goes on.
void WaypointPath::UpdateBounds()
{
    int32_t nMinX = std::min(m_Position.x, m_Target.x), nMaxX = std::max(m_Position.x, m_Target.x);
    int32_t nMinY = std::min(m_Position.y, m_Target.y), nMaxY = std::max(m_Position.y, m_Target.y);
    for (const ZUB::Point& p : m_Waypoints) {
        nMinX = std::min(nMinX, p.x);
        nMaxX = std::max(nMaxX, p.x);
        nMinY = std::min(nMinY, p.y);
        nMaxY = std::max(nMaxY, p.y);
    }
    m_Bounds = ZUB::Box(ZUB::Point(nMinX, nMinY), ZUB::Point(nMaxX, nMaxY));
}

// Waypoints {C, B, A} put the position on A and the target on B, leaving {C}. With a single point,
// position and target coincide.
void WaypointPath::StartWalk()
{
    PopWaypoint();
    m_Position = m_Target;
    if (!m_Waypoints.empty())
        PopWaypoint();
    UpdateBounds();
    m_bStarted = true;
}

// Destinations and m_bStarted stay those of this path. The other path loses its waypoints and is
// fit only for deletion.
void WaypointPath::TakeOver(WaypointPath& other)
{
    m_Waypoints = std::move(other.m_Waypoints);
    m_Position = other.m_Position;
    m_Target = other.m_Target;
    m_Bounds = other.m_Bounds;
    m_bPartial = other.m_bPartial;
    m_bInvalidated = other.m_bInvalidated;
    m_bFailed = other.m_bFailed;
}

ZUB::Point WaypointPath::GetEndPoint() const
{
    const ZUB::Point& p = m_Waypoints.empty() ? m_Target : m_Waypoints.front();
    return ZUB::Point(p.x, p.y);
}

// The pointers lead into this path's own vector and hold only while the path lives and its
// destinations are unchanged.
void WaypointPath::GetDestinations(const ZUB::Point*& pBegin, const ZUB::Point*& pEnd) const
{
    pBegin = m_Destinations.data();
    pEnd = m_Destinations.data() + m_Destinations.size();
}

int WaypointPath::GetStatus() const
{
    if (!m_bStarted)
        return kPFNotStarted;
    if (m_bFailed)
        return kPFFailed;
    if (!m_bPartial && m_Waypoints.empty() && m_Position == m_Target)
        return kPFFinished;
    return kPFInProgress;
}

bool WaypointPath::NeedsRecompute() const
{
    // A partial path stops short of the destinations, so its end calls for another search, not for
    // a finish.
    return m_bInvalidated || (m_bPartial && m_Waypoints.empty() && m_Position == m_Target);
}

bool WaypointPath::CrossesBox(const ZUB::Box& box)
{
    // The stored box may be older than the position, but walking only shortens the route, so it is
    // at worst too large.
    if (ZUB::Box::Classify(box, m_Bounds) == 0)
        return false;
    // Walking order: position, target, then the waypoints from the last
    // element (the next one) to the first (the end). The segment test forms
    // its products in wide integers: world coordinates pass what 32-bit
    // products hold.
    if (SegmentCrossesBox2D(m_Position, m_Target, box))
        return true;
    ZUB::Point from = m_Target;
    for (size_t i = m_Waypoints.size(); i-- > 0;) {
        if (SegmentCrossesBox2D(from, m_Waypoints[i], box))
            return true;
        from = m_Waypoints[i];
    }
    // The box came near but missed. Tightening the bounds now lets later tests reject more boxes
    // early.
    UpdateBounds();
    return false;
}

ZUB::Point WaypointPath::GetPoint(int nIndex) const
{
    // Signed, so that a negative index compares as negative and is not converted to a huge
    // unsigned value.
    const int64_t n = static_cast<int64_t>(m_Waypoints.size());
    if (nIndex > n)
        return g_InvalidPos;
    if (m_bStarted) {
        if (nIndex == 0)
            return m_Target;
        // Index 1 is the next waypoint and n the end: with n = 3 they are elements 2 and 0. Before
        // the start the numbering is one lower, as the target is not yet part of the route.
        if (nIndex >= 1)
            return m_Waypoints[static_cast<size_t>(n - nIndex)];
        return g_InvalidPos;
    }
    if (nIndex >= 0 && nIndex < n)
        return m_Waypoints[static_cast<size_t>(n - 1 - nIndex)];
    if (nIndex == -1)
        return m_Target;
    return g_InvalidPos;
}

int WaypointPath::GetPointCount() const
{
    // Matches GetPoint: indices 0 to count - 1 are valid in both states. The current position is
    // not counted.
    return static_cast<int>(m_Waypoints.size()) + (m_bStarted ? 1 : 0);
}

void WaypointPath::GetPoints(std::vector<ZUB::Point>& out, bool& bPartial) const
{
    // A started path has already used up waypoints, so nothing is handed out and the caller's
    // values stay untouched.
    if (m_bStarted)
        return;
    out = m_Waypoints;
    bPartial = m_bPartial;
}

void WaypointPath::SetPoints(const std::vector<ZUB::Point>& points, bool bPartial)
{
    // Position, target and bounds already depend on the old list once the walk has begun, so a new
    // one is ignored.
    if (m_bStarted)
        return;
    m_Waypoints = points;
    m_bPartial = bPartial;
}

// ---------------------------------------------------------------------------
// Persistence helpers

ZUB::ErrorCategory PersistPointVector(ZUB::IPersistStream* pStream, std::vector<ZUB::Point>& points)
{
    uint32_t nCount = static_cast<uint32_t>(points.size());
    if (auto err = pStream->PersistUInt32(nCount))
        return err;
    if (pStream->IsWriting()) {
        for (ZUB::Point& p : points)
            if (auto err = ZUB::PersistPoint(pStream, p))
                return err;
        return nullptr;
    }
    // The count comes from the stream and must be checked before it sizes an allocation.
    if (auto err = ZUB::CheckPersistCount(pStream, nCount, 12, "point list"))
        return err;
    points.clear();
    points.reserve(nCount);
    for (uint32_t i = 0; i < nCount; ++i) {
        ZUB::Point p;
        if (auto err = ZUB::PersistPoint(pStream, p))
            return err;
        points.push_back(p);
    }
    return nullptr;
}

ZUB::ErrorCategory PersistIntVector(ZUB::IPersistStream* pStream, std::vector<int32_t>& values)
{
    uint32_t nCount = static_cast<uint32_t>(values.size());
    if (auto err = pStream->PersistUInt32(nCount))
        return err;
    if (pStream->IsWriting()) {
        for (int32_t& n : values)
            if (auto err = pStream->PersistInt32(n))
                return err;
        return nullptr;
    }
    if (auto err = ZUB::CheckPersistCount(pStream, nCount, 4, "integer list"))
        return err;
    // Unlike the point list, this one has its full length from the start; a failed read leaves
    // zeros in the values not reached.
    values.assign(nCount, 0);
    for (int32_t& n : values)
        if (auto err = pStream->PersistInt32(n))
            return err;
    return nullptr;
}

ZUB::ErrorCategory CheckLoadedPFClass(ZUB::IPersistStream* pStream, int32_t nClass, const char* szWhat)
{
    if (pStream->IsWriting() || IsValidPFClass(nClass))
        return nullptr;
    return ZUB::SetError(ZUB::g_szPersistError, "%s: pathfinding class %d is not one of 0..%d", szWhat, nClass,
                         kPFClassCount - 1);
}

// ---------------------------------------------------------------------------
// Cell lines

bool PassableCellVisitor::operator()(const PFCell& cell)
{
    if (m_Terrain.IsPassableCell(m_nMode, cell.x, cell.y))
        return true;
    m_bBlocked = true;
    m_Blocked = cell;
    return false;
}

PassCellReader::PassCellReader(const Terrain& terrain, int nMode)
{
    m_nWidth = terrain.GetPassWidth();
    m_nHeight = terrain.GetPassHeight();
    for (int nGrid : {0, 2}) {
        // Bit 1 of the mode selects grid 0 and bit 2 selects grid 2, so mode 3 reads both.
        if (!(nMode & (nGrid == 0 ? 1 : 2)))
            continue;
        AddGrid(terrain.GetPassGrid(nGrid));
    }
}

PassCellReader PassCellReader::ForGrid(const Terrain& terrain, int nGrid)
{
    PassCellReader reader;
    reader.m_nWidth = terrain.GetPassWidth();
    reader.m_nHeight = terrain.GetPassHeight();
    // An index out of range becomes null, which AddGrid turns into an empty reader.
    reader.AddGrid(nGrid >= 0 && nGrid < Terrain::kPassGridCount ? terrain.GetPassGrid(nGrid) : nullptr);
    return reader;
}

void PassCellReader::AddGrid(const ZUB::HierarchicalBitGrid* pGrid)
{
    if (!pGrid) {
        // No grid: no cell reads as set (the width stays 0 whatever grid
        // is added after).
        m_nWidth = m_nHeight = 0;
        return;
    }
    // A grid covers whole blocks only; cells beyond read as clear.
    m_nWidth = static_cast<int>(std::min<int64_t>(m_nWidth, int64_t{pGrid->GetBlockColumns()} * kBlock));
    m_nHeight = static_cast<int>(std::min<int64_t>(m_nHeight, int64_t{pGrid->GetBlockRows()} * kBlock));
    m_pGrids[m_nGrids++] = pGrid;
}

void PassCellReader::Load(uint32_t bx, uint32_t by)
{
    m_nBlockX = bx;
    m_nBlockY = by;
    for (int i = 0; i < m_nGrids; ++i)
        m_Cells[i] = m_pGrids[i]->GetCell(static_cast<size_t>(by) * m_pGrids[i]->GetBlockColumns() + bx);
}

bool IsCellLineClear(const PathfindConfig& settings, const Terrain& terrain, const PFCell& from, const PFCell& to,
                     PFCell* pBlocked)
{
    PassCellReader passable(terrain, settings.GetCurrentPassMode());
    return IsCellLineClear(passable, from, to, pBlocked);
}

PFCell CellAlongLine(const PFCell& from, const PFCell& towards, uint32_t n)
{
    // The line is stepped cell by cell, so the cost grows with n.
    PFDetail::LineStepper line(from, towards);
    for (uint32_t i = 0; i < n; ++i)
        line.Step();
    return line.Cell();
}

// ---------------------------------------------------------------------------
// Wrappers

void WrappingPathfinder::InvalidateBox(const ZUB::Box& box)
{
    if (m_pWrapped)
        m_pWrapped->InvalidateBox(box);
}

Realm* WrappingPathfinder::GetData()
{
    return m_pWrapped ? m_pWrapped->GetData() : nullptr;
}

ZUB::ErrorCategory WrappingPathfinder::PersistWrapped(ZUB::IPersistStream* pStream, const char* szWhat)
{
    ZUB::IPersistent* pRead = m_pWrapped;
    if (auto err = pStream->PersistPointer(pRead))
        return err;
    if (pStream->IsWriting())
        return nullptr;
    IPathfinder* pWrapped = dynamic_cast<IPathfinder*>(pRead);
    // Catches a null pointer as well as an object of another kind.
    if (!pWrapped)
        return ZUB::SetError(ZUB::g_szPersistError, "%s: it wraps no pathfinder", szWhat);
    // Follows the chain down from the loaded pathfinder. If it led back here, forwarded calls such
    // as InvalidateBox would recurse without end.
    for (IPathfinder* p = pWrapped; p; p = p->GetWrapped())
        if (p == this)
            return ZUB::SetError(ZUB::g_szPersistError, "%s: it wraps itself", szWhat);
    if (!pWrapped->ClaimOnLoad())
        return ZUB::SetError(ZUB::g_szPersistError, "%s: its pathfinder is owned twice", szWhat);
    // Assigned only after every check, so a refused pathfinder is never kept.
    m_pWrapped = pWrapped;
    return nullptr;
}

} // namespace ZOK
