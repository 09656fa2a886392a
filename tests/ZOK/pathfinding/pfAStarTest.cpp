// The grid pathfinder: trivial and routed queries, budgets, partial paths,
// approach and flee radii, road costs, invalidation, the open list and the
// ring search.
#include "ZOK/pathfinding/pfAStar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <queue>
#include <random>

#include "pfTestRealm.h"

namespace {

using ZOKTest::Centre;
using ZOKTest::Query;
using ZUB::Point;

// The path's points from the start to the end, before the first step.
std::vector<Point> PointsOf(const ZOK::IPath& path)
{
    std::vector<Point> points;
    // Reading the points does not step the path, so a test can collect them and still walk the
    // same path afterwards.
    for (int i = 0; i < path.GetPointCount(); ++i)
        points.push_back(path.GetPoint(i));
    return points;
}

// Steps the path until it stops being in progress; its last status.
int WalkToTheEnd(ZOK::IPath& path, Point* pLast = nullptr)
{
    Point out;
    int32_t nTime = 0;
    int nStatus = ZOK::kPFInProgress;
    // The cap keeps a path that does not finish from hanging the test; the status returned is then
    // still kPFInProgress, which a caller expecting an end sees as a failure. pLast takes a point
    // only from a step in progress, so it holds the last point handed out and not what the closing
    // call left in out.
    for (int i = 0; i < 10000 && nStatus == ZOK::kPFInProgress; ++i)
        if ((nStatus = path.GetNextPoint(out, nTime)) == ZOK::kPFInProgress && pLast)
            *pLast = out;
    return nStatus;
}

// Every straight stretch between two points of the path crosses passable
// cells only.
void ExpectClearLines(ZOKTest::PFRealm& world, const std::vector<Point>& points, int nClass = 0)
{
    // The line test reads the class currently selected in the shared configuration, so nClass has
    // to be the class the path was searched with. The selection stays in force after the return.
    world.m_pConfig->SelectClass(nClass, world.m_pTerrain);
    for (size_t i = 1; i < points.size(); ++i) {
        ZOK::PFCell blocked;
        const ZOK::PFCell from = ZOK::PointToPFCell(points[i - 1]), to = ZOK::PointToPFCell(points[i]);
        // The far cell is asked for separately, in the pass mode of the class. The near cell of a
        // later stretch was the far cell of the one before it, so only the very first cell goes
        // unasked.
        EXPECT_TRUE(ZOK::IsCellLineClear(*world.m_pConfig, *world.m_pTerrain, from, to, &blocked) &&
                    world.m_pTerrain->IsPassableCell(world.m_pConfig->GetPassMode(nClass), to.x, to.y))
            << "stretch " << i << " is blocked at " << blocked.x << "," << blocked.y;
    }
}

using PathPtr = std::unique_ptr<ZOK::IPath>;

// The shortest 8-connected way over passable land cells, in cells (a
// diagonal step costs the square root of 2); infinite when there is none.
double EightConnectedOptimum(const ZOK::Terrain& terrain, const ZOK::PFCell& from, const ZOK::PFCell& to)
{
    const int nWidth = terrain.GetPassWidth(), nHeight = terrain.GetPassHeight();
    std::vector<double> dist(static_cast<size_t>(nWidth) * nHeight, std::numeric_limits<double>::infinity());
    using Entry = std::pair<double, int>;
    // Smallest distance first. An entry cannot be lowered once it is queued, so a cell whose
    // distance improves is simply queued again.
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open;
    dist[static_cast<size_t>(from.y) * nWidth + from.x] = 0;
    open.emplace(0.0, from.y * nWidth + from.x);
    while (!open.empty()) {
        const auto [d, i] = open.top();
        open.pop();
        // An older entry of a cell that has since been reached more cheaply; expanding it again
        // would gain nothing.
        if (d > dist[static_cast<size_t>(i)])
            continue;
        const int x = i % nWidth, y = i / nWidth;
        // Step costs are positive, so the distance of a cell is final when it leaves the queue and
        // the first arrival at the goal is the shortest.
        if (x == to.x && y == to.y)
            return d;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int nx = x + dx, ny = y + dy;
                if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= nWidth || ny >= nHeight ||
                    !terrain.IsPassableCell(1, nx, ny))
                    continue;
                // A diagonal step is taken even between two blocked cells. That can only shorten
                // the result, which keeps it usable as a lower bound for a search that is stricter
                // about corners.
                const double nd = d + (dx != 0 && dy != 0 ? std::sqrt(2.0) : 1.0);
                if (nd < dist[static_cast<size_t>(ny) * nWidth + nx]) {
                    dist[static_cast<size_t>(ny) * nWidth + nx] = nd;
                    open.emplace(nd, ny * nWidth + nx);
                }
            }
    }
    return std::numeric_limits<double>::infinity();
}

// Random 64 x 64 grids of scattered rocks and a few walls: every straight
// stretch of every path is clear both ways by the engine's own line test;
// a complete path is no shorter than walkable lines allow, no longer than
// its cell path, and on average close to the 8-connected optimum.
TEST(PFAStar, SmoothedStretchesAreClearBothWaysOnRandomGrids)
{
    ZOKTest::PFRealm world;
    // A reference to the live grid: the blocks set for each seed below are seen through it.
    const ZOK::Terrain& terrain = *world.m_pTerrain;
    // IsCellLineClear is called directly in this test, so class 0 has to be the selected one.
    world.m_pConfig->SelectClass(0, world.m_pTerrain);
    int nPaths = 0, nComplete = 0;
    double fRatioSum = 0;
    // The most an octile length exceeds the straight one (at tan 22.5 degrees).
    const double kOctileFactor = std::sqrt(4 - 2 * std::sqrt(2.0));
    for (uint32_t nSeed = 1; nSeed <= 300; ++nSeed) {
        std::mt19937 rng(nSeed);
        // Each cell is set or cleared, so nothing of the previous seed's grid remains. The share
        // of rocks runs from 8 to 24 percent: seed 5 gives 8, seed 1 gives 12 and seed 4 gives 24.
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                world.Block(x, y, rng() % 100 < 8 + nSeed % 5 * 4);
        for (int nWall = static_cast<int>(rng() % 4); nWall > 0; --nWall) {
            const int x0 = static_cast<int>(rng() % 64), y0 = static_cast<int>(rng() % 64);
            const int nLength = 5 + static_cast<int>(rng() % 30);
            const bool bAcross = rng() % 2 == 0;
            // A wall that would leave the grid is held at 63 and blocks its last cell repeatedly.
            for (int i = 0; i < nLength; ++i)
                world.Block(bAcross ? std::min(x0 + i, 63) : x0, bAcross ? y0 : std::min(y0 + i, 63));
        }
        ZOK::PFCell from, to;
        // Both ends must be passable and differ. With equal cells the optimum would be 0, and the
        // ratio below would divide by it.
        do {
            from = ZOK::PFCell(static_cast<int32_t>(rng() % 64), static_cast<int32_t>(rng() % 64));
            to = ZOK::PFCell(static_cast<int32_t>(rng() % 64), static_cast<int32_t>(rng() % 64));
        } while (!terrain.IsPassableCell(1, from.x, from.y) || !terrain.IsPassableCell(1, to.x, to.y) || from == to);

        PathPtr pPath(world.m_pAStar->FindPathToPoint(Centre(from.x, from.y), Centre(to.x, to.y), Query()));
        // A null result means that the search had nothing to offer, not even a cell better than
        // the start; such a grid is left out of both counts.
        if (!pPath)
            continue;
        ++nPaths;
        std::vector<Point> points = PointsOf(*pPath);
        // Both directions are tested because a line drawn from b to a may pass through other cells
        // than one drawn from a to b. Partial paths are held to this as well, since they are only
        // skipped further down.
        for (size_t i = 1; i < points.size(); ++i) {
            const ZOK::PFCell a = ZOK::PointToPFCell(points[i - 1]), b = ZOK::PointToPFCell(points[i]);
            ZOK::PFCell blocked;
            EXPECT_TRUE(terrain.IsPassableCell(1, a.x, a.y) && terrain.IsPassableCell(1, b.x, b.y) &&
                        ZOK::IsCellLineClear(*world.m_pConfig, terrain, a, b, &blocked) &&
                        ZOK::IsCellLineClear(*world.m_pConfig, terrain, b, a, &blocked))
                << "seed " << nSeed << ": stretch (" << a.x << "," << a.y << ") to (" << b.x << "," << b.y
                << ") is blocked at (" << blocked.x << "," << blocked.y << ")";
        }
        // A partial path ends short of the destination, so its length cannot be compared with the
        // optimum for the whole way.
        if (pPath->IsPartial())
            continue;
        ++nComplete;
        double fLength = 0;
        // A cell is 50 units wide, so the division gives the length in cells, the unit of the
        // optimum. For a clear way of 4 cells by 3 the straight length is 5 and the optimum 1 + 3
        // * 1.414 = 5.243, a ratio of 1.049, inside the octile factor of about 1.082.
        for (size_t i = 1; i < points.size(); ++i)
            fLength += std::hypot(points[i].x - points[i - 1].x, points[i].y - points[i - 1].y) / 50.0;
        const double fOptimum = EightConnectedOptimum(terrain, from, to);
        // An infinite optimum would make the bounds below meaningless, so the test stops here.
        ASSERT_TRUE(std::isfinite(fOptimum)) << "seed " << nSeed << ": a complete path where none exists";
        // No walkable polyline beats the 8-connected optimum by more than
        // the octile factor, and smoothing never lengthens the cell path.
        EXPECT_GE(fLength, fOptimum / kOctileFactor - 1e-9) << "seed " << nSeed;
        // The raw count includes both ends, so n cells are n - 1 steps, each counted as one cell
        // long. The small margin absorbs rounding.
        EXPECT_LE(fLength, static_cast<double>(world.m_pAStar->GetLastRawCellCount() - 1) + 1e-9) << "seed " << nSeed;
        fRatioSum += fLength / fOptimum;
    }
    // Requires enough complete paths for the average below to mean something; it also rules out a
    // division by zero.
    EXPECT_GT(nComplete, 250) << "most grids give complete paths (" << nPaths << " paths)";
    EXPECT_LE(fRatioSum / nComplete, 1.05) << "on average within 5 % of the 8-connected optimum";
}

// The fewest 4-connected steps over passable land cells from a cell to the
// nearest of the goal cells; -1 when none is reachable.
int FourConnectedSteps(const ZOK::Terrain& terrain, const ZOK::PFCell& from, const std::vector<ZOK::PFCell>& goals)
{
    const int nWidth = terrain.GetPassWidth(), nHeight = terrain.GetPassHeight();
    // -1 marks a cell not reached yet, so the start needs its 0 before the loop or it would be
    // entered again from a neighbour.
    std::vector<int> steps(static_cast<size_t>(nWidth) * nHeight, -1);
    std::queue<int> open;
    steps[static_cast<size_t>(from.y) * nWidth + from.x] = 0;
    open.push(from.y * nWidth + from.x);
    while (!open.empty()) {
        const int i = open.front();
        open.pop();
        const int x = i % nWidth, y = i / nWidth;
        // Cells leave the queue in order of their step count, so the first goal taken out is the
        // nearest. The test also covers the start itself, which gives 0.
        if (std::find(goals.begin(), goals.end(), ZOK::PFCell(x, y)) != goals.end())
            return steps[static_cast<size_t>(i)];
        for (const auto& d : {std::pair{0, -1}, std::pair{1, 0}, std::pair{0, 1}, std::pair{-1, 0}}) {
            const int nx = x + d.first, ny = y + d.second;
            if (nx < 0 || ny < 0 || nx >= nWidth || ny >= nHeight || !terrain.IsPassableCell(1, nx, ny) ||
                steps[static_cast<size_t>(ny) * nWidth + nx] >= 0)
                continue;
            // The count is written when the cell is queued, not when it is taken out, so no cell
            // is queued twice.
            steps[static_cast<size_t>(ny) * nWidth + nx] = steps[static_cast<size_t>(i)] + 1;
            open.push(ny * nWidth + nx);
        }
    }
    return -1;
}

// Against an exhaustive search on random grids of rocks and walls, with
// equal cell costs (a path's cost is its steps times the cell cost): the
// search finds a path exactly when one exists, its cell path is a walk of
// at least the fewest steps, and at most four times as many (the weight of
// its heuristic). With several destinations close together the path ends
// at one of them, within the same bound of the nearest.
TEST(PFAStar, CellPathsAreWithinTheWeightOfTheCheapestOnRandomGrids)
{
    ZOKTest::PFRealm world;
    const ZOK::Terrain& terrain = *world.m_pTerrain;
    world.m_pConfig->SelectClass(0, world.m_pTerrain);
    // Everything outside the 24 x 24 corner is blocked, which keeps the exhaustive search small
    // and confines both searches to the same area.
    constexpr int kSide = 24;
    for (uint32_t nSeed = 1; nSeed <= 60; ++nSeed) {
        SCOPED_TRACE("seed " + std::to_string(nSeed));
        std::mt19937 rng(nSeed);
        // The random number is drawn only for cells inside the corner, because the conditions
        // before it end the evaluation. Reordering them would change the grid of every seed. Rocks
        // take 22, 28 or 34 percent, by the seed modulo 3.
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                world.Block(x, y, x >= kSide || y >= kSide || static_cast<int>(rng() % 100) < 22 + int(nSeed % 3) * 6);
        for (int nWall = static_cast<int>(rng() % 5); nWall > 0; --nWall) {
            const int x0 = static_cast<int>(rng() % kSide), y0 = static_cast<int>(rng() % kSide);
            const bool bAcross = rng() % 2 == 0;
            for (int i = 0; i < 4 + static_cast<int>(rng() % 14); ++i)
                world.Block(bAcross ? std::min(x0 + i, kSide - 1) : x0, bAcross ? y0 : std::min(y0 + i, kSide - 1));
        }
        // Draws from a square of nSpan cells whose top left is x0, y0; draws beyond the corner
        // area are moved to its edge. It repeats until the cell is passable, so the square must
        // hold at least one passable cell.
        const auto randomCell = [&](int x0, int y0, int nSpan) {
            for (;;) {
                const ZOK::PFCell c(std::clamp(x0 + static_cast<int>(rng() % nSpan), 0, kSide - 1),
                                    std::clamp(y0 + static_cast<int>(rng() % nSpan), 0, kSide - 1));
                if (terrain.IsPassableCell(1, c.x, c.y))
                    return c;
            }
        };
        const ZOK::PFCell from = randomCell(0, 0, kSide);
        // One destination, then three within a few cells of each other.
        const ZOK::PFCell around = randomCell(0, 0, kSide);
        std::vector<std::vector<ZOK::PFCell>> queries{{randomCell(0, 0, kSide)}};
        queries.push_back({});
        // The 5 x 5 square is centred on a cell already known to be passable, so the draw can end.
        // The same cell may come up more than once.
        for (int i = 0; i < 3; ++i)
            queries.back().push_back(randomCell(around.x - 2, around.y - 2, 5));
        for (const std::vector<ZOK::PFCell>& goals : queries) {
            // A goal in the start cell is answered without a cell search, so there would be no
            // step count to compare.
            if (std::find(goals.begin(), goals.end(), from) != goals.end())
                continue;
            std::vector<Point> destinations;
            for (const ZOK::PFCell& c : goals)
                destinations.push_back(Centre(c.x, c.y));
            PathPtr pPath(world.m_pAStar->FindPath(Centre(from.x, from.y), destinations.data(),
                                                   destinations.data() + destinations.size(), Query()));
            const int nFewest = FourConnectedSteps(terrain, from, goals);
            // Checked in both directions: a complete path where the goals are reachable, and
            // either no path or a partial one where they are not.
            ASSERT_EQ(pPath != nullptr && !pPath->IsPartial(), nFewest >= 0) << goals.size() << " goals";
            if (nFewest < 0)
                continue;
            // The path has to end on one of the points as given, not merely in the right cell.
            EXPECT_NE(std::find(destinations.begin(), destinations.end(), pPath->GetEndPoint()), destinations.end());
            const int nSteps = static_cast<int>(world.m_pAStar->GetLastRawCellCount()) - 1;
            EXPECT_GE(nSteps, nFewest) << goals.size() << " goals";
            // With a nearest goal 10 steps away, for example, a walk of 10 to 40 steps is
            // accepted.
            EXPECT_LE(nSteps, 4 * nFewest) << goals.size() << " goals";
        }
    }
}

TEST(PFAStar, ADestinationInTheStartCellGivesTheTwoPoints)
{
    ZOKTest::PFRealm world;
    // With cells of 50 units both points lie in cell (2, 2), so the answer is just the two points,
    // unchanged.
    PathPtr pPath(world.m_pAStar->FindPathToPoint(Point(110, 120), Point(130, 140), Query()));
    ASSERT_NE(pPath, nullptr);
    EXPECT_EQ(PointsOf(*pPath), (std::vector<Point>{Point(110, 120), Point(130, 140)}));
    EXPECT_FALSE(pPath->IsPartial());
    // Only the height differs, so the two points count as one place: the path has a single point,
    // and it is the start with its own height.
    pPath.reset(world.m_pAStar->FindPathToPoint(Point(110, 120, 5), Point(110, 120), Query()));
    EXPECT_EQ(PointsOf(*pPath), (std::vector<Point>{Point(110, 120, 5)}));
}

TEST(PFAStar, AnOpenFieldGivesOneStraightStretch)
{
    ZOKTest::PFRealm world;
    PathPtr pPath(world.m_pAStar->FindPathToPoint(Point(110, 120), Point(2010, 1520), Query()));
    ASSERT_NE(pPath, nullptr);
    // The ends keep their exact positions and are not moved to the centres of their cells.
    EXPECT_EQ(PointsOf(*pPath), (std::vector<Point>{Point(110, 120), Point(2010, 1520)}));
    Point last;
    // The last step in progress hands out the destination itself; only the call after it reports
    // the end.
    EXPECT_EQ(WalkToTheEnd(*pPath, &last), ZOK::kPFFinished);
    EXPECT_EQ(last, Point(2010, 1520));
}

TEST(PFAStar, RoutesAroundWallsWithCornersJoinedByClearLines)
{
    ZOKTest::PFRealm world;
    // The first wall leaves rows 59 to 63 open and the second rows 0 to 4, so the path has to go
    // down and then up again.
    for (int y = 0; y < 59; ++y)
        world.Block(20, y);
    for (int y = 5; y < 64; ++y)
        world.Block(40, y);
    PathPtr pPath(world.m_pAStar->FindPathToPoint(Centre(10, 10), Centre(50, 10), Query()));
    ASSERT_NE(pPath, nullptr);
    const std::vector<Point> points = PointsOf(*pPath);
    EXPECT_FALSE(pPath->IsPartial());
    EXPECT_LE(points.size(), 8u) << "smoothed to a few corners";
    EXPECT_EQ(points.front(), Centre(10, 10));
    EXPECT_EQ(points.back(), Centre(50, 10));
    ExpectClearLines(world, points);
    EXPECT_EQ(WalkToTheEnd(*pPath), ZOK::kPFFinished);
}

TEST(PFAStar, AWindingPathFarLongerThanTheLookAheadStaysClear)
{
    ZOKTest::PFRealm world;
    // A serpentine: walls every third row, open at alternate ends.
    for (int y = 2; y < 62; y += 3)
        for (int x = 0; x < 64; ++x)
            if ((y / 3) % 2 == 0 ? x < 62 : x > 1)
                world.Block(x, y);
    PathPtr pPath(world.m_pAStar->FindPathToPoint(Centre(1, 0), Centre(1, 63), Query()));
    ASSERT_NE(pPath, nullptr);
    EXPECT_FALSE(pPath->IsPartial());
    // Twenty walls, at rows 2, 5 and so on to 59, force twenty crossings of about 60 cells each,
    // well over 1000 in total.
    EXPECT_GT(world.m_pAStar->GetLastRawCellCount(), 1000u);
    const std::vector<Point> points = PointsOf(*pPath);
    EXPECT_LE(points.size(), 4u * 21 + 2) << "a few corners a turn";
    EXPECT_EQ(points.back(), Centre(1, 63));
    ExpectClearLines(world, points);
}

TEST(PFAStar, ABudgetOfZeroFindsOnlyTheTrivialPaths)
{
    ZOKTest::PFRealm world;
    // The depth limits how many cells a search may expand. At 0 no route can be searched, while a
    // destination in the start cell needs no expansion and is still answered.
    world.m_pConfig->classes[0].depth = 0;
    EXPECT_EQ(PathPtr(world.m_pAStar->FindPathToPoint(Centre(2, 2), Centre(20, 2), Query())), nullptr);
    EXPECT_NE(PathPtr(world.m_pAStar->FindPathToPoint(Point(110, 120), Point(120, 130), Query())), nullptr);
}

TEST(PFAStar, NoClassExpandsMoreThanTheSearchBudget)
{
    ZOKTest::PFRealm world(1024);
    // A goal walled in, away from the start's side of the map.
    for (int i = 900; i <= 910; ++i) {
        world.Block(i, 900);
        world.Block(i, 910);
        world.Block(900, i);
        world.Block(910, i);
    }
    // Each of these depths, the negative one included, ends at the same fixed budget. The count
    // can be compared exactly because the goal cannot be reached and the open map is large enough
    // to use the budget up.
    for (int32_t nDepth : {-1, INT32_MAX, 300000}) {
        world.m_pConfig->classes[0].depth = nDepth;
        PathPtr pPath(world.m_pAStar->FindPathToPoint(Centre(10, 10), Centre(905, 905), Query()));
        ASSERT_NE(pPath, nullptr) << nDepth;
        EXPECT_TRUE(pPath->IsPartial());
        EXPECT_EQ(world.m_pAStar->GetLastExpansions(), ZOK::kSearchBudget) << nDepth;
    }
    world.m_pConfig->classes[0].depth = 1000;
    // The caller owns the returned path; only the expansion count matters here, so it is deleted
    // at once.
    delete world.m_pAStar->FindPathToPoint(Centre(10, 10), Centre(905, 905), Query());
    EXPECT_EQ(world.m_pAStar->GetLastExpansions(), 1000u) << "a smaller depth still holds";
}

TEST(PFAStar, AnUnreachableGoalGivesAPartialPathThatFailsAtItsEnd)
{
    ZOKTest::PFRealm world;
    // A closed ring of walls around the destination.
    for (int i = 30; i <= 40; ++i) {
        world.Block(i, 30);
        world.Block(i, 40);
        world.Block(30, i);
        world.Block(40, i);
    }
    PathPtr pPath(world.m_pAStar->FindPathToPoint(Centre(10, 35), Centre(35, 35), Query()));
    ASSERT_NE(pPath, nullptr);
    EXPECT_TRUE(pPath->IsPartial());
    // The ring's left wall is at x 30, so (29, 35) is the last open cell on the start's side, 6
    // cells from the goal.
    EXPECT_EQ(ZOK::PointToPFCell(pPath->GetEndPoint()), ZOK::PFCell(29, 35)) << "the cell nearest the goal";
    ExpectClearLines(world, PointsOf(*pPath));
    EXPECT_EQ(WalkToTheEnd(*pPath), ZOK::kPFFailed) << "from the nearest cell nothing better is found";

    // A destination deep inside a block keeps its own cell as the goal.
    world.Draw(std::vector<std::string>(27, std::string(27, '#')), 5, 5);
    // The block covers cells 5 to 31 each way, so its centre (18, 18) is 13 cells from the nearest
    // edge cells. The closest open cell on the start's side is (32, 18).
    pPath.reset(world.m_pAStar->FindPathToPoint(Centre(50, 18), Centre(18, 18), Query()));
    ASSERT_NE(pPath, nullptr);
    EXPECT_TRUE(pPath->IsPartial());
    EXPECT_EQ(ZOK::PointToPFCell(pPath->GetEndPoint()), ZOK::PFCell(32, 18));
    // The start is already the cell where the partial path above ended, and the answer is then
    // null and not a path of one point.
    EXPECT_EQ(PathPtr(world.m_pAStar->FindPathToPoint(Centre(32, 18), Centre(18, 18), Query())), nullptr)
        << "no cell better than the start";
}

TEST(PFAStar, OuterAndInnerRadiiEndTheSearchEarly)
{
    ZOKTest::PFRealm world;
    // Within the outer radius and beyond the inner one: nowhere to go.
    PathPtr pPath(world.m_pAStar->FindPathToPoint(Centre(10, 10), Centre(15, 10), Query(100, 1000, 0, 500, 100)));
    ASSERT_NE(pPath, nullptr);
    // The destination is 250 units away, between the inner 100 and the outer 500, so the answer is
    // a path holding only the start, not null.
    EXPECT_EQ(PointsOf(*pPath), (std::vector<Point>{Centre(10, 10)}));

    // Approaching: the path ends at the first cell within the radius.
    pPath.reset(world.m_pAStar->FindPathToPoint(Centre(5, 10), Centre(40, 10), Query(100, 1000, 0, 500)));
    ASSERT_NE(pPath, nullptr);
    // 500 units are 10 cells. Cell 30 is exactly that far from cell 40 and does not count yet;
    // cell 31, at 450 units, is the first that does.
    EXPECT_EQ(pPath->GetEndPoint(), Centre(31, 10));

    // Fleeing: the path ends at the centre of the first cell opened beyond
    // the inner radius.
    pPath.reset(world.m_pAStar->FindPathToPoint(Centre(31, 30), Centre(30, 30), Query(100, 1000, 0, 0, 500)));
    ASSERT_NE(pPath, nullptr);
    EXPECT_FALSE(pPath->IsPartial());
    const Point end = pPath->GetEndPoint();
    const ZOK::PFCell endCell = ZOK::PointToPFCell(end);
    EXPECT_EQ(end, ZOK::PFCellToPoint(endCell));
    const int64_t dx = endCell.x - 30, dy = endCell.y - 30;
    // In squared cells: the end lies more than 10 cells from the destination but at most 11, so
    // the flight stops soon after it leaves the radius.
    EXPECT_GT(dx * dx + dy * dy, 100);
    EXPECT_LE(dx * dx + dy * dy, 121);
}

TEST(PFAStar, RoadsAreCheaperWhenTheClassSaysSo)
{
    ZOKTest::PFRealm world;
    // A wall with a short way round in the south and a road round the
    // longer way in the north.
    for (int y = 1; y <= 16; ++y)
        world.Block(21, y);
    // Drawn at (2, 0), the rows put road on row 0 from x 2 to 40 and down both sides to row 10,
    // where the start and the destination lie. The road takes 10 + 38 + 10 = 58 steps, the way
    // under the wall 7 + 38 + 7 = 52, so only a cost difference makes the road win.
    std::vector<std::string> rows(11, std::string(39, '.'));
    rows[0] = std::string(39, 'R');
    for (std::string& row : rows)
        row.front() = row.back() = 'R';
    world.Draw(rows, 2, 0);
    // Only class 1 is changed; class 0 keeps equal costs and serves as the comparison.
    world.m_pConfig->classes[1].terrain = 10;
    PathPtr pPlain(world.m_pAStar->FindPathToPoint(Centre(2, 10), Centre(40, 10), Query()));
    PathPtr pRoad(world.m_pAStar->FindPathToPoint(Centre(2, 10), Centre(40, 10), Query(100, 1000, 1)));
    ASSERT_NE(pPlain, nullptr);
    ASSERT_NE(pRoad, nullptr);
    const std::vector<Point> plain = PointsOf(*pPlain), road = PointsOf(*pRoad);
    // The wall reaches down to row 16, so a path round its lower end must have a corner below y
    // 800. A corner with y under 50 is in row 0, on the road.
    EXPECT_TRUE(std::any_of(plain.begin(), plain.end(), [](const Point& p) { return p.y > 16 * 50; }))
        << "equal costs: the short way";
    EXPECT_TRUE(std::any_of(road.begin(), road.end(), [](const Point& p) { return p.y < 50; }))
        << "the cheap road";
    ExpectClearLines(world, plain);
    ExpectClearLines(world, road, 1);
}

TEST(PFAStar, InvalidatedPathsRecomputeAroundTheChange)
{
    ZOKTest::PFRealm world;
    PathPtr pPath(world.m_pAStar->FindPathToPoint(Centre(2, 10), Centre(40, 10), Query()));
    ASSERT_NE(pPath, nullptr);
    Point out;
    int32_t nTime = 0;
    // One step is taken first, so that the change meets a path already under way.
    ASSERT_EQ(pPath->GetNextPoint(out, nTime), ZOK::kPFInProgress);

    // Both boxes lie across the path, which runs along y 525, and would hit it if they were not
    // inverted, the first in x and the second in height.
    world.m_pAStar->InvalidateBox(ZUB::Box(Point(1100, 500), Point(1000, 600)));
    world.m_pAStar->InvalidateBox(ZUB::Box(Point(1000, 500, 10), Point(1100, 600, 5)));
    EXPECT_FALSE(pPath->NeedsRecompute()) << "inverted boxes are ignored";
    world.m_pAStar->InvalidateBox(ZUB::Box(Point(1000, 1000), Point(1100, 1100)));
    EXPECT_FALSE(pPath->NeedsRecompute()) << "a box away from the path";

    for (int y = 0; y < 20; ++y)
        world.Block(20, y);
    // The box is in world units: cell column 20 is x 1000 to 1050. The wall has to stand before
    // the next step, because that step searches again.
    world.m_pAStar->InvalidateBox(ZUB::Box(Point(1000, 0), Point(1050, 1000)));
    EXPECT_TRUE(pPath->NeedsRecompute());
    // InvalidateBox only marks the path. The next step does the new search, clears the mark and
    // goes on as usual.
    EXPECT_EQ(pPath->GetNextPoint(out, nTime), ZOK::kPFInProgress);
    EXPECT_FALSE(pPath->NeedsRecompute());
    // The point just handed out goes first, so that the stretch leading on from it is checked too.
    std::vector<Point> points{out};
    for (int i = 0; i < pPath->GetPointCount(); ++i)
        points.push_back(pPath->GetPoint(i));
    ExpectClearLines(world, points);
    EXPECT_EQ(WalkToTheEnd(*pPath), ZOK::kPFFinished);
}

TEST(PFAStar, RefusesBadQueries)
{
    ZOKTest::PFRealm world;
    // A class other than 0 is selected beforehand, so that a refused query which switched the
    // class would show.
    world.m_pConfig->SelectClass(3, world.m_pTerrain);
    const int32_t nBefore = world.m_pConfig->costTable[0];
    for (int32_t nClass : {-1, 7, 1000})
        EXPECT_EQ(PathPtr(world.m_pAStar->FindPathToPoint(Centre(2, 2), Centre(20, 2), Query(100, 1000, nClass))),
                  nullptr);
    EXPECT_EQ(world.m_pConfig->currentClass, 3) << "a bad class touches no table";
    EXPECT_EQ(world.m_pConfig->costTable[0], nBefore);
    // Integer division cuts -1 / 50 to 0, so a coordinate just below zero can look like cell 0;
    // the query has to be refused all the same.
    EXPECT_EQ(PathPtr(world.m_pAStar->FindPathToPoint(Point(-1, 5), Centre(20, 2), Query())), nullptr);
    // 64 cells of 50 units end at 3200, the first x outside the world.
    EXPECT_EQ(PathPtr(world.m_pAStar->FindPathToPoint(Centre(2, 2), Point(3200, 5), Query())), nullptr);
    const Point none;
    // An empty range of destinations, with pointers that are valid but equal.
    EXPECT_EQ(PathPtr(world.m_pAStar->FindPath(Centre(2, 2), &none, &none, Query())), nullptr);
}

// The world is [0, width) by [0, height): a start or a destination on any
// edge's outer side is refused, one on the last point inside is searched.
TEST(PFAStar, StartsAndDestinationsOutsideTheWorldAreRefusedAtEveryEdge)
{
    ZOKTest::PFRealm world;
    const int32_t W = world.m_pTerrain->GetWorldWidth(), H = world.m_pTerrain->GetWorldHeight();
    // The cases use 100 as a coordinate well inside and Centre(2, 2) as the other end, so the
    // world must be larger than both.
    ASSERT_GT(W, 200);
    ASSERT_GT(H, 200);
    const struct {
        Point p;
        bool bInside;
    } cases[] = {{Point(-1, 100), false},    {Point(100, -1), false},    {Point(W, 100), false},
                 {Point(100, H), false},     {Point(0, 100), true},      {Point(100, 0), true},
                 {Point(W - 1, 100), true},  {Point(100, H - 1), true},  {Point(W - 1, H - 1), true}};
    for (const auto& c : cases) {
        // Each point is tried as a start and as a destination, since both have to be held to the
        // same limits.
        PathPtr pFrom(world.m_pAStar->FindPathToPoint(c.p, Centre(2, 2), Query()));
        EXPECT_EQ(pFrom != nullptr, c.bInside) << "start " << c.p.x << "," << c.p.y;
        PathPtr pTo(world.m_pAStar->FindPathToPoint(Centre(2, 2), c.p, Query()));
        EXPECT_EQ(pTo != nullptr, c.bInside) << "destination " << c.p.x << "," << c.p.y;
    }
}

TEST(PFAStar, OpenListKeepsEqualPrioritiesInPushOrderAndComparesUnsigned)
{
    ZOK::PFOpenList list;
    list.Push({1, 0, 0, 5});
    list.Push({2, 0, 0, 5});
    EXPECT_EQ(list.Pop().x, 1);
    EXPECT_EQ(list.Pop().x, 2);

    std::srand(3);
    std::vector<uint32_t> priorities;
    for (int i = 0; i < 500; ++i) {
        // Multiplying every third number by 0x10001 wraps in 32 bits and can set the top bit:
        // 0x8000 becomes 0x80008000. A signed comparison would take such a priority for negative
        // and pop it first.
        const uint32_t n = static_cast<uint32_t>(std::rand()) * (i % 3 == 0 ? 0x10001u : 1u);
        priorities.push_back(n);
        list.Push({i, 0, 0, n});
    }
    std::sort(priorities.begin(), priorities.end());
    // Only the priorities are compared, so entries that happen to share one do not matter here.
    for (uint32_t n : priorities)
        ASSERT_EQ(list.Pop().priority, n);
    EXPECT_TRUE(list.Empty());
}

TEST(PFAStar, RingSearchStartsAtTheTopLeftCorner)
{
    ZOKTest::PFRealm world;
    world.Block(10, 10);
    // The ring round (10, 10) is searched from (9, 9) along its top row; once that cell is blocked
    // too, (10, 9) comes next.
    EXPECT_EQ(ZOK::PFFindPassableCellNearby({10, 10}, -1, *world.m_pTerrain, 1), ZOK::PFCell(9, 9));
    world.Block(9, 9);
    EXPECT_EQ(ZOK::PFFindPassableCellNearby({10, 10}, -1, *world.m_pTerrain, 1), ZOK::PFCell(10, 9));
    // The limit does not count whole rings: (10, 9) is passable and in the first ring, yet a limit
    // of 2 gives up before it.
    EXPECT_EQ(ZOK::PFFindPassableCellNearby({10, 10}, 2, *world.m_pTerrain, 1), ZOK::kInvalidPFCell);
    // The search may start off the grid. The third ring round (-3, 0) is the first to touch the
    // grid, and (0, 0) is the first of its cells that lies on it.
    EXPECT_EQ(ZOK::PFFindPassableCellNearby({-3, 0}, -1, *world.m_pTerrain, 1), ZOK::PFCell(0, 0))
        << "cells off the grid are never taken";
    EXPECT_EQ(ZOK::PFFindPassableCellNearby(ZOK::kInvalidPFCell, -1, *world.m_pTerrain, 1), ZOK::kInvalidPFCell);
}

} // namespace
