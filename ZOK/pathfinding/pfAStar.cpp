#include "ZOK/pathfinding/pfAStar.h"

#include <algorithm>
#include <climits>
#include <new>

#include "ZOK/pathfinding/pfConfig.h"
#include "ZOK/world/geMap.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geTerrain.h"

namespace ZOK {

namespace {

struct AStarRegistration {
    AStarRegistration()
    {
        ZUB::CPersistFactory::Get()->Register(AStarPathfinder::kClassTag,
                                              []() -> ZUB::IPersistent* { return new AStarPathfinder(); });
    }
} s_AStarRegistration;

// (dx, dy) of the step back for the direction codes 1..8.
constexpr int kBackStep[9][2] = {{0, 0}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}};

// Path cells ahead of the one being read among which smoothing looks for
// the next corner: more than a 64 x 64 area's paths, and few enough that a
// winding path of any length costs time linear in its length.
constexpr int64_t kLookAhead = 128;

// The searched grid holds road marks on grid 5.
constexpr int kRoadGrid = 5;

// Sums and products of the search wrap in 32 bits, as its costs do.
int32_t Add(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
int32_t Sub(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
int32_t Mul(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)); }

int64_t CellDistSq(const PFCell& a, const PFCell& b)
{
    const int64_t dx = static_cast<int64_t>(a.x) - b.x, dy = static_cast<int64_t>(a.y) - b.y;
    return dx * dx + dy * dy;
}

bool InWorld(const Terrain& terrain, const ZUB::Point& p)
{
    return p.x >= 0 && p.y >= 0 && p.x < terrain.GetWorldWidth() && p.y < terrain.GetWorldHeight();
}

} // namespace

// ---------------------------------------------------------------------------
// Visited map

bool VisitedMap::Init(const Terrain* pTerrain)
{
    m_pTerrain = pTerrain;
    m_nWidth = pTerrain ? pTerrain->GetPassWidth() : 0;
    m_nHeight = pTerrain ? pTerrain->GetPassHeight() : 0;
    m_nRowBytes = (m_nWidth + 1) / 2;
    const size_t nBytes = static_cast<size_t>(m_nRowBytes) * static_cast<size_t>(m_nHeight);
    m_pBits.reset(nBytes ? new (std::nothrow) uint8_t[nBytes] : nullptr);
    if (nBytes && !m_pBits) {
        m_nWidth = m_nHeight = m_nRowBytes = 0;
        return false;
    }
    m_nMinX = m_nMinY = 0;
    m_nMaxX = m_nWidth - 1;
    m_nMaxY = m_nHeight - 1;
    Clear();
    return true;
}

void VisitedMap::Clear()
{
    for (int y = m_nMinY; y <= m_nMaxY; ++y) {
        uint8_t* pRow = m_pBits.get() + static_cast<size_t>(y) * m_nRowBytes;
        std::fill(pRow + m_nMinX / 2, pRow + m_nMaxX / 2 + 1, uint8_t{0});
    }
    m_nMinX = m_nWidth - 1;
    m_nMinY = m_nHeight - 1;
    m_nMaxX = m_nMaxY = 0;
    if (m_nMinX > m_nMaxX || m_nMinY > m_nMaxY) {
        // A grid without cells: nothing to clear next time either.
        m_nMinX = m_nMinY = 0;
        m_nMaxX = m_nMaxY = -1;
    }
}

uint8_t VisitedMap::Get(const PFCell& cell) const
{
    const uint8_t nByte = m_pBits[static_cast<size_t>(cell.y) * m_nRowBytes + cell.x / 2];
    return (cell.x & 1) ? (nByte & 0x0F) : (nByte >> 4);
}

bool VisitedMap::Mark(const PFCell& cell, uint8_t nCode)
{
    auto passable = [this](int x, int y) { return m_pTerrain->IsPassableCell(m_nMode, x, y); };
    return MarkWith(cell.x, cell.y, nCode, passable);
}

// ---------------------------------------------------------------------------
// The pathfinder

AStarPathfinder* CreateAStarPathfinder(Realm* pRealm)
{
    AStarPathfinder* pPathfinder = new (std::nothrow) AStarPathfinder();
    if (pPathfinder && !pPathfinder->Reinit(pRealm)) {
        delete pPathfinder;
        return nullptr;
    }
    return pPathfinder;
}

AStarPathfinder::~AStarPathfinder()
{
    // Paths outlive their pathfinder only without it: they fail their next
    // recomputation.
    while (!m_LivePaths.empty())
        (*m_LivePaths.begin())->SetOwner(nullptr);
}

bool AStarPathfinder::Reinit(Realm* pRealm)
{
    m_pRealm = pRealm;
    m_pTerrain = pRealm ? pRealm->GetTerrain() : nullptr;
    m_pSettings = pRealm ? pRealm->GetPathfindConfig() : nullptr;
    if (!m_pTerrain || !m_pSettings || !m_Visited.Init(m_pTerrain)) {
        m_pTerrain = nullptr;
        return false;
    }
    m_OpenList.Reserve(static_cast<size_t>(std::max(m_pSettings->pqInitSize, 0)));
    return true;
}

bool AStarPathfinder::IsBound()
{
    // The realm may have been given its terrain or settings after this
    // pathfinder was read from a saved game, or have replaced them since.
    if (!m_pRealm)
        return false;
    Terrain* pTerrain = m_pRealm->GetTerrain();
    if (pTerrain != m_pTerrain || m_pRealm->GetPathfindConfig() != m_pSettings || !pTerrain ||
        m_Visited.GetWidth() != pTerrain->GetPassWidth() || m_Visited.GetHeight() != pTerrain->GetPassHeight())
        return Reinit(m_pRealm);
    return true;
}

void AStarPathfinder::AddLivePath(CPath* pPath)
{
    pPath->SetLiveKey(m_nNextLiveKey++);
    m_LivePaths.insert(pPath);
}

void AStarPathfinder::RemoveLivePath(CPath* pPath)
{
    m_LivePaths.erase(pPath);
}

void AStarPathfinder::MoveToEnd(CPath* pPath)
{
    pPath->SetOwner(this);
    m_LivePaths.erase(pPath);
    AddLivePath(pPath);
}

IPath* AStarPathfinder::FindPathToPoint(const ZUB::Point& start, const ZUB::Point& destination,
                                        const PathQuery& query)
{
    return FindPath(start, &destination, &destination + 1, query);
}

IPath* AStarPathfinder::MakePath(const ZUB::Point* pBegin, const ZUB::Point* pEnd, const PathQuery& query,
                                 std::vector<ZUB::Point> waypoints, bool bPartial)
{
    return new CPath(this, query, pBegin, pEnd, std::move(waypoints), bPartial);
}

IPath* AStarPathfinder::FindPath(const ZUB::Point& start, const ZUB::Point* pBegin, const ZUB::Point* pEnd,
                                 const PathQuery& query)
{
    m_nLastExpansions = 0;
    m_nLastRawCells = 0;
    // A class outside 0..6 has no settings: no path, the tables untouched.
    if (!IsValidPFClass(query.m_nPFClass) || !IsBound())
        return nullptr;
    const Terrain& terrain = *m_pTerrain;
    m_pSettings->SelectClass(query.m_nPFClass, m_pTerrain);
    const int nPassMode = m_pSettings->GetCurrentPassMode();
    if (!InWorld(terrain, start) || pBegin == pEnd)
        return nullptr;

    const PFCell startCell = PointToPFCell(start);
    const PFCell snapped = PFFindPassableCellNearby(startCell, -1, terrain, nPassMode);
    if (!snapped.IsValid())
        return nullptr;

    m_Goals.clear();
    const int64_t e = query.m_nOuterRadius / kPFCellSize, f = query.m_nInnerRadius / kPFCellSize;
    const int64_t e2 = e * e, f2 = f * f;
    m_nMode = 0;
    int64_t nSumX = 0, nSumY = 0, nCount = 0;
    for (const ZUB::Point* pDest = pBegin; pDest != pEnd; ++pDest) {
        if (!InWorld(terrain, *pDest))
            continue;
        const PFCell cell = PointToPFCell(*pDest);
        if (cell == startCell) {
            std::vector<ZUB::Point> waypoints;
            if (pDest->x != start.x || pDest->y != start.y)
                waypoints.push_back(*pDest);
            waypoints.push_back(start);
            return MakePath(pBegin, pEnd, query, std::move(waypoints), false);
        }
        if (e2 != 0 || f2 != 0) {
            const int64_t nDist2 = CellDistSq(cell, startCell);
            const bool bInE = e2 == 0 || nDist2 < e2;
            const bool bBeyondF = f2 == 0 || nDist2 > f2;
            if (bInE && bBeyondF)
                return MakePath(pBegin, pEnd, query, {start}, false);
            m_nMode = bInE ? -f2 : e2;
        }
        PFCell goal = cell;
        if (e2 != 0) {
            m_Goals[cell] = *pDest;
        } else {
            const PFCell nearby = PFFindPassableCellNearby(cell, 25, terrain, nPassMode);
            if (!nearby.IsValid() || nearby == cell) {
                m_Goals[cell] = *pDest;
            } else {
                m_Goals[nearby] = PFCellToPoint(nearby);
                goal = nearby;
            }
        }
        nSumX += goal.x;
        nSumY += goal.y;
        ++nCount;
    }
    if (m_Goals.empty())
        return nullptr;
    m_GoalCentre = PFCell(static_cast<int32_t>(nSumX / nCount), static_cast<int32_t>(nSumY / nCount));
    m_bRadiusTest = m_nMode != 0 && m_Goals.size() <= 1;
    m_bOneGoal = m_Goals.size() == 1;

    m_Visited.Clear();
    m_Visited.SetMode(nPassMode);
    m_OpenList.Clear();
    m_Best = snapped;
    m_nBestValue = INT32_MAX;
    bool bPartial = true;
    SearchCells cells{PassCellReader(terrain, nPassMode), PassCellReader::ForGrid(terrain, kRoadGrid),
                      m_pSettings->costTable[PathfindConfig::kRoadCost],
                      m_pSettings->costTable[PathfindConfig::kTerrainCost]};
    OpenCell(snapped, 0, VisitedMap::kStartCode, cells);

    const uint32_t nDepth =
        std::min(static_cast<uint32_t>(m_pSettings->classes[query.m_nPFClass].depth), kSearchBudget);
    uint32_t j = 0;
    while (!m_OpenList.Empty() && j < nDepth) {
        const PFOpenNode node = m_OpenList.Pop();
        const int32_t nStep = Add(cells.Cost(node.x, node.y), node.g);
        if (OpenCell(PFCell(node.x, node.y - 1), nStep, 5, cells) ||
            OpenCell(PFCell(node.x + 1, node.y), nStep, 7, cells) ||
            OpenCell(PFCell(node.x, node.y + 1), nStep, 1, cells) ||
            OpenCell(PFCell(node.x - 1, node.y), nStep, 3, cells)) {
            bPartial = false;
            break;
        }
        ++j;
    }
    m_nLastExpansions = j;
    if (bPartial && m_Best == snapped)
        return nullptr;

    // Back-track from the end cell to the start cell; every code leads to a
    // cell visited before, so the walk ends at the start's 9.
    m_CellPath.clear();
    m_CellPath.reserve(2 * static_cast<size_t>(ChebyshevDistance(m_Best, snapped)));
    PFCell cell = m_Best;
    for (;;) {
        m_CellPath.push_back(cell);
        const uint8_t nCode = m_Visited.Get(cell);
        if (nCode == VisitedMap::kStartCode || nCode == 0 || nCode > 8)
            break;
        cell = PFCell(cell.x + kBackStep[nCode][0], cell.y + kBackStep[nCode][1]);
    }
    m_nLastRawCells = m_CellPath.size();
    if (m_bSmooth)
        SmoothPath();

    ZUB::Point end = g_InvalidPos;
    if (!bPartial) {
        auto it = m_Goals.find(m_Best);
        end = (query.m_nOuterRadius > 0 || it == m_Goals.end()) ? PFCellToPoint(m_Best) : it->second;
    }
    return MakePath(pBegin, pEnd, query, BuildWaypoints(start, end), bPartial);
}

bool AStarPathfinder::PushOpened(const PFCell& cell, int32_t g, SearchCells& cells)
{
    const int32_t nManhattan = static_cast<int32_t>(std::abs(static_cast<int64_t>(cell.x) - m_GoalCentre.x) +
                                                    std::abs(static_cast<int64_t>(cell.y) - m_GoalCentre.y));
    const int32_t h = Mul(Mul(nManhattan, cells.Cost(cell.x, cell.y)), 4);
    if (m_bRadiusTest) {
        const int64_t nDist2 = CellDistSq(m_GoalCentre, cell);
        if (m_nMode > 0) {
            if (nDist2 < m_nMode) {
                m_Best = cell;
                return true;
            }
            m_OpenList.Push({cell.x, cell.y, g, static_cast<uint32_t>(Add(g, h))});
            if (h < m_nBestValue) {
                m_Best = cell;
                m_nBestValue = h;
            }
        } else {
            if (nDist2 > -m_nMode) {
                m_Best = cell;
                return true;
            }
            m_OpenList.Push({cell.x, cell.y, g, static_cast<uint32_t>(Sub(g, h))});
            if (Sub(0, h) < m_nBestValue) {
                m_Best = cell;
                m_nBestValue = Sub(0, h);
            }
        }
        return false;
    }
    m_OpenList.Push({cell.x, cell.y, g, static_cast<uint32_t>(Add(g, h))});
    if (h < m_nBestValue) {
        m_Best = cell;
        m_nBestValue = h;
    }
    const bool bGoal = m_bOneGoal ? cell == m_GoalCentre : m_Goals.count(cell) != 0;
    if (bGoal)
        m_Best = cell;
    return bGoal;
}

// Works through the cell path (end first, start last) one run of equal road
// marks at a time, replacing stretches by straight passable cell lines and
// keeping the corners: w writes the kept cells, k reads the cells ahead, A
// is the point reached on the current line, T the cell aimed at and p the
// farthest candidate corner. Candidates are looked for at most kLookAhead
// cells ahead (farther only while the line stays clear), and every corner
// is checked against the last one both ways, so the work per path cell is
// bounded and no stretch crosses a blocked cell.
void AStarPathfinder::SmoothPath()
{
    std::vector<PFCell>& C = m_CellPath;
    const int64_t n = static_cast<int64_t>(C.size());
    if (n < 2)
        return;
    auto road = [&](const PFCell& c) { return m_pTerrain->GetPassCell(kRoadGrid, c.x, c.y); };
    auto runEnd = [&](int64_t i) {
        const bool s = road(C[i]);
        for (++i; i < n && road(C[i]) == s;)
            ++i;
        return i == n ? n - 1 : i;
    };
    // Walkers go both ways along a stretch, so its line must be clear both
    // ways; the first blocked cell is the one seen from `from`.
    PassCellReader passable(*m_pTerrain, m_pSettings->GetCurrentPassMode());
    auto isClear = [&](const PFCell& from, const PFCell& to, PFCell* pBlocked) {
        return IsCellLineClear(passable, from, to, pBlocked) && IsCellLineClear(passable, to, from, pBlocked);
    };
    int64_t w = 0, k = 1;
    PFCell A = C[0];
    auto advance = [&](uint32_t nBudget) {
        const uint32_t d = static_cast<uint32_t>(ChebyshevDistance(C[w], C[k]));
        if (nBudget < d) {
            A = CellAlongLine(C[w], C[k], nBudget);
        } else {
            ++w;
            C[w] = C[k];
            A = C[k];
            ++k;
        }
    };
    int64_t r = runEnd(0);
    PFCell T;
    int64_t p = 0;
    // Aims at the end of the run, or at the cell kLookAhead cells ahead of
    // the one being read when the run ends farther away: the candidates for
    // the next corner are looked for from there back, so each corner costs
    // a bounded number of line tests however long the path is.
    auto aim = [&]() {
        p = std::min(r + 1, k + kLookAhead);
        T = C[p - 1];
    };
    // When the line reaches the cell aimed at and the run goes on, the
    // candidate moves on along the path in doubling steps while the line
    // still reaches it: a long clear stretch stays one stretch.
    auto reachOn = [&](int64_t q) {
        if (q != std::min(r + 1, k + kLookAhead) - 1 || q >= r)
            return q;
        for (int64_t nStep = kLookAhead; q < r; nStep *= 2) {
            const int64_t i = std::min(r, q + nStep);
            if (!isClear(A, C[i], nullptr))
                break;
            q = i;
        }
        return q;
    };
    aim();
    // Every pass narrows p or moves the reading on; the bound only guards
    // against a cell path no search produces.
    const int64_t nGuard = (n + 2) * (n + 2) + 64;
    for (int64_t nPass = 0;; ++nPass) {
        if (nPass > nGuard || k >= n) {
            // Keep the corners so far and the cells not yet read, which the
            // line from the last corner reaches.
            std::copy(C.begin() + k, C.end(), C.begin() + w + 1);
            w += n - k;
            break;
        }
        if (C[w] == C[r]) {
            if (r == n - 1)
                break;
            r = runEnd(r);
            aim();
        }
        const int64_t D = std::max<int64_t>(ChebyshevDistance(A, T), 1);
        const int64_t E = ChebyshevDistance(A, C[p - 1]);
        p = p - 1 - E / (2 * D);
        PFCell blocked;
        if (p > k && !isClear(A, C[p], &blocked)) {
            T = blocked;
        } else if (p > k && (A == C[w] || isClear(C[w], A, nullptr))) {
            // A becomes a corner only when the line to it from the last
            // corner is walkable too.
            p = reachOn(p);
            if (A != C[w]) {
                ++w;
                C[w] = A;
            }
            k = p;
            advance(static_cast<uint32_t>(D));
            aim();
        } else {
            // At least one step on: with A on the cell aimed at, a budget
            // of no steps would leave everything as it was, pass after pass.
            advance(static_cast<uint32_t>(ChebyshevDistance(C[w], A)) +
                    static_cast<uint32_t>(std::max(ChebyshevDistance(A, T), 1)));
            aim();
        }
    }
    C.resize(static_cast<size_t>(w + 1));
}

std::vector<ZUB::Point> AStarPathfinder::BuildWaypoints(const ZUB::Point& start, const ZUB::Point& end) const
{
    std::vector<ZUB::Point> waypoints;
    waypoints.reserve(m_CellPath.size() + 1);
    for (const PFCell& cell : m_CellPath)
        waypoints.push_back(PFCellToPoint(cell));
    waypoints.back() = start;
    if (end != g_InvalidPos) {
        if (PointToPFCell(end) == m_CellPath.front())
            waypoints.front() = end;
        else
            waypoints.insert(waypoints.begin(), end);
    }
    return waypoints;
}

void AStarPathfinder::InvalidateBox(const ZUB::Box& box)
{
    if (box.min == box.max || box.max.x < box.min.x || box.max.y < box.min.y ||
        (box.HasZ() && box.max.z < box.min.z))
        return;
    for (CPath* pPath : m_LivePaths)
        if (pPath->CrossesBox(box))
            pPath->Invalidate();
}

PFCell PFFindPassableCellNearby(const PFCell& cell, int nLimit, const Terrain& terrain, int nPassMode)
{
    return FindCellOnRings(cell, nLimit, terrain,
                           [&](const PFCell& c) { return terrain.IsPassableCell(nPassMode, c.x, c.y); });
}

ZUB::ErrorCategory AStarPathfinder::Persist(ZUB::IPersistStream* pStream)
{
    ZUB::IPersistent* pRealm = m_pRealm;
    if (auto err = pStream->PersistPointer(pRealm))
        return err;
    if (!pStream->IsWriting()) {
        Realm* pAsRealm = dynamic_cast<Realm*>(pRealm);
        if (!pAsRealm)
            return ZUB::SetError(ZUB::g_szPersistError, "grid pathfinder: no realm");
        // Binding may have to wait until the realm has its terrain and
        // settings; queries bind again when they find it unbound.
        Reinit(pAsRealm);
    }
    uint32_t nCount = static_cast<uint32_t>(m_LivePaths.size());
    if (auto err = pStream->PersistUInt32(nCount))
        return err;
    if (pStream->IsWriting()) {
        for (CPath* pPath : m_LivePaths) {
            ZUB::IPersistent* p = pPath;
            if (auto err = pStream->PersistPointer(p))
                return err;
        }
        return nullptr;
    }
    if (auto err = ZUB::CheckPersistCount(pStream, nCount, 4, "grid pathfinder paths"))
        return err;
    for (uint32_t i = 0; i < nCount; ++i) {
        ZUB::IPersistent* p = nullptr;
        if (auto err = pStream->PersistPointer(p))
            return err;
        CPath* pPath = dynamic_cast<CPath*>(p);
        if (!pPath)
            return ZUB::SetError(ZUB::g_szPersistError, "grid pathfinder: entry %u of its paths is not a path", i);
        MoveToEnd(pPath);
    }
    return nullptr;
}

} // namespace ZOK
