// Cells, the point-list path (stepping, numbering, recomputation, the box
// test) and the cell lines that path smoothing walks.
#include "ZOK/pathfinding/pfPath.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "../world/geTestStreams.h"
#include "ZOK/pathfinding/pfStats.h"
#include "pfTestRealm.h"

namespace {

using ZOKTest::Centre;
using ZOKTest::Query;
using ZUB::Point;

// A path without owner over reversed waypoints.
ZOK::CPath MakePath(std::vector<Point> waypoints, bool bPartial = false, int32_t nStepLength = 100)
{
    // Waypoints run from the end back to the start, so the front one is the destination. It is
    // copied out before the vector is moved from, and the pair of pointers passes it as a list of
    // one. An empty vector gets a default point.
    const Point dest = waypoints.empty() ? Point() : waypoints.front();
    return ZOK::CPath(nullptr, Query(nStepLength), &dest, &dest + 1, std::move(waypoints), bPartial);
}

TEST(PFCells, ConvertTruncatingTowardZero)
{
    // A cell is 50 units wide: 49 / 50 is 0 and 50 / 50 is 1. Integer division drops the fraction,
    // so -1 also lands in cell 0, where rounding down would give -1.
    EXPECT_EQ(ZOK::PointToPFCell(Point(-1, -1)), ZOK::PFCell(0, 0));
    EXPECT_EQ(ZOK::PointToPFCell(Point(49, 50)), ZOK::PFCell(0, 1));
    EXPECT_EQ(ZOK::PointToPFCell(ZOK::g_InvalidPos), ZOK::kInvalidPFCell);
    // The way back gives the centre of the cell, 3 * 50 + 25 = 175 and 4 * 50 + 25 = 225, so a
    // point does not generally survive the trip to a cell and back.
    EXPECT_EQ(ZOK::PFCellToPoint(ZOK::PFCell(3, 4)), Point(175, 225));
    EXPECT_EQ(ZOK::PFCellToPoint(ZOK::kInvalidPFCell), ZOK::g_InvalidPos);
}

TEST(PFPath, StepsJumpWithinOneAndAHalfStepsAndScaleBeyond)
{
    // Time is distance * 1000 / step length with the default step time of 1000. The jump limit for
    // a step of 100 is 150, so a target at 150 is reached in 1500, while one at 151 gets a plain
    // step of 100 in 1000.
    struct Case {
        int32_t nTargetX;
        int32_t nStepLength;
        Point expected;
        int32_t nTime;
    } cases[] = {
        {150, 100, Point(150, 0), 1500}, // 1.5 steps: jumps onto the waypoint
        {151, 100, Point(100, 0), 1000}, // one unit more: one full step
        {60, 100, Point(60, 0), 600},    // time follows the distance moved
    };
    for (const Case& c : cases) {
        // The target comes first and the start last, as the waypoints are reversed.
        ZOK::CPath path = MakePath({Point(c.nTargetX, 0), Point(0, 0)}, false, c.nStepLength);
        Point out;
        int32_t nTime = 0;
        EXPECT_EQ(path.GetNextPoint(out, nTime), ZOK::kPFInProgress) << c.nTargetX;
        EXPECT_EQ(out, c.expected) << c.nTargetX;
        EXPECT_EQ(nTime, c.nTime) << c.nTargetX;
    }
}

TEST(PFPath, FinishesAfterTheLastWaypointAndOnlyThen)
{
    // The one waypoint is the start itself, which leaves nothing to walk to, so the first call
    // already finishes.
    ZOK::CPath single = MakePath({Point(7, 8)});
    Point out;
    int32_t nTime = 0;
    EXPECT_EQ(single.GetStatus(), ZOK::kPFNotStarted);
    EXPECT_EQ(single.GetNextPoint(out, nTime), ZOK::kPFFinished) << "only the start: done at once";

    ZOK::CPath path = MakePath({Point(300, 0), Point(100, 0), Point(0, 0)});
    std::vector<Point> points;
    int nStatus;
    // Collects the point of a call that reports progress; the call that finishes adds none. From
    // (0, 0) the path reaches (100, 0). The next target is 200 away, over the limit of 150, so one
    // full step leads to (200, 0), and the last 100 are a jump onto (300, 0).
    while ((nStatus = path.GetNextPoint(out, nTime)) == ZOK::kPFInProgress)
        points.push_back(out);
    EXPECT_EQ(nStatus, ZOK::kPFFinished);
    EXPECT_EQ(points, (std::vector<Point>{Point(100, 0), Point(200, 0), Point(300, 0)}));
    EXPECT_EQ(path.GetStatus(), ZOK::kPFFinished);
}

TEST(PFPath, AStepLengthOfZeroOrLessFails)
{
    // Such a step could never bring the path nearer to its target. Failing ends a loop that runs
    // while the path is in progress, like the one in the test above.
    for (int32_t nStep : {0, -5}) {
        ZOK::CPath path = MakePath({Point(300, 0), Point(0, 0)}, false, nStep);
        Point out;
        int32_t nTime = 0;
        EXPECT_EQ(path.GetNextPoint(out, nTime), ZOK::kPFFailed) << nStep;
        EXPECT_EQ(path.GetStatus(), ZOK::kPFFailed) << nStep;
    }
}

TEST(PFPath, PointsAreNumberedFromTheStartThenFromTheTarget)
{
    // Read from the back, the path is (0, 0), (100, 0), (300, 0). Before the first step index 0 is
    // the start, and the indices past either end give the invalid position.
    ZOK::CPath path = MakePath({Point(300, 0), Point(100, 0), Point(0, 0)});
    EXPECT_EQ(path.GetPointCount(), 3);
    EXPECT_EQ(path.GetPoint(0), Point(0, 0));
    EXPECT_EQ(path.GetPoint(2), Point(300, 0));
    EXPECT_EQ(path.GetPoint(3), ZOK::g_InvalidPos);
    // The target still has its default value here, which happens to equal the start point.
    EXPECT_EQ(path.GetPoint(-1), Point(0, 0)) << "the target, not yet set";
    EXPECT_EQ(path.GetPoint(-2), ZOK::g_InvalidPos);

    Point out;
    int32_t nTime = 0;
    // The step jumps onto (100, 0) and uses up the start. Numbering now begins at the current
    // target, which leaves two points, and -1 no longer names anything.
    path.GetNextPoint(out, nTime);
    EXPECT_EQ(path.GetPointCount(), 2);
    EXPECT_EQ(path.GetPoint(0), Point(100, 0)) << "the current target";
    EXPECT_EQ(path.GetPoint(1), Point(300, 0));
    EXPECT_EQ(path.GetPoint(2), ZOK::g_InvalidPos);
    EXPECT_EQ(path.GetPoint(-1), ZOK::g_InvalidPos);

    // Has no effect on a path that has been stepped: the partial flag passed as true is not taken
    // over either, as the last check shows.
    path.SetPoints({Point(5, 5)}, true);
    std::vector<Point> points;
    bool bPartial = false;
    path.GetPoints(points, bPartial);
    EXPECT_TRUE(points.empty()) << "nothing read or changed after the first step";
    EXPECT_FALSE(path.IsPartial());
}

TEST(PFPath, AFailedRecomputationIsFinal)
{
    // A partial path whose end is reached recomputes; without a pathfinder
    // that fails, and every later step fails too.
    ZOK::CPath path = MakePath({Point(100, 0), Point(0, 0)}, true);
    Point out;
    int32_t nTime = 0;
    // The end is 100 away, so one step reaches it. The path is partial, and arriving there marks
    // it for recomputation instead of finishing it.
    EXPECT_EQ(path.GetNextPoint(out, nTime), ZOK::kPFInProgress);
    EXPECT_TRUE(path.NeedsRecompute());
    EXPECT_EQ(path.GetNextPoint(out, nTime), ZOK::kPFFailed);
    EXPECT_EQ(path.GetNextPoint(out, nTime), ZOK::kPFFailed);
    EXPECT_EQ(path.GetStatus(), ZOK::kPFFailed);
}

TEST(PFPath, APathOutlivingItsPathfinderFailsItsRecomputation)
{
    ZOKTest::PFRealm world;
    ZOK::AStarPathfinder* pAStar = ZOK::CreateAStarPathfinder(world.m_pRealm);
    ZOK::IPath* pPath = pAStar->FindPathToPoint(Centre(2, 2), Centre(20, 2), Query());
    ASSERT_NE(pPath, nullptr);
    // The path stays alive when its pathfinder goes. Its owner must be cleared at that moment, or
    // the recomputation below would call into a deleted object.
    delete pAStar;
    EXPECT_EQ(static_cast<ZOK::CPath*>(pPath)->GetOwner(), nullptr);
    // Asks for a recomputation at the next step, though the path is neither partial nor at its
    // end.
    pPath->Invalidate();
    Point out;
    int32_t nTime = 0;
    EXPECT_EQ(pPath->GetNextPoint(out, nTime), ZOK::kPFFailed);
    // Deleting the pathfinder did not delete its path, so the test has to.
    delete pPath;
}

TEST(PFPath, SegmentsCrossBoxesOnlyThroughTheirInside)
{
    // The corner cases follow from the sums of the coordinates. The line x + y = 250 passes
    // between the box corners with sums 200 and 400 and cuts it, while x + y = 410 stays outside.
    // Touching an edge, as the segment ending at (150, 100) does, is no crossing.
    const ZUB::Box box(Point(100, 100), Point(200, 200));
    struct Case {
        Point a, b;
        bool bCrosses;
    } cases[] = {
        {Point(0, 150), Point(300, 150), true},   // straight through
        {Point(0, 0), Point(300, 300), true},     // the diagonal
        {Point(0, 250), Point(250, 0), true},     // cuts a corner
        {Point(0, 410), Point(410, 0), false},    // passes the corner outside
        {Point(0, 50), Point(300, 50), false},    // below
        {Point(150, 0), Point(150, 100), false},  // ends on the edge
        {Point(120, 120), Point(180, 180), true}, // inside
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZOK::SegmentCrossesBox2D(c.a, c.b, box), c.bCrosses) << c.a.x << "," << c.a.y;

    // Runs from (0, 0) to (0, 150) and on to (300, 150). The single step covers 150 units, just
    // within the jump limit, and puts the path on (0, 150), so it is the segment still ahead that
    // passes through the box.
    ZOK::CPath path = MakePath({Point(300, 150), Point(0, 150), Point(0, 0)});
    Point out;
    int32_t nTime = 0;
    path.GetNextPoint(out, nTime);
    EXPECT_TRUE(path.CrossesBox(box)) << "a later segment crosses";
    EXPECT_FALSE(path.CrossesBox(ZUB::Box(Point(400, 400), Point(500, 500))));
}

TEST(PFCellLines, WalkEveryCellFromStartToEnd)
{
    // A fixed seed repeats the same lines on each run with the same library.
    std::srand(7);
    for (int i = 0; i < 200; ++i) {
        // Coordinates lie between -10 and 10, so lines run in all directions, through negative
        // cells too, and may have equal ends.
        const ZOK::PFCell from(std::rand() % 21 - 10, std::rand() % 21 - 10);
        const ZOK::PFCell to(std::rand() % 21 - 10, std::rand() % 21 - 10);
        std::vector<ZOK::PFCell> cells;
        // Returning true lets the walk go on to the next cell.
        ZOK::WalkCellLine(from, to, [&](const ZOK::PFCell& c) {
            cells.push_back(c);
            return true;
        });
        ASSERT_FALSE(cells.empty());
        EXPECT_EQ(cells.front(), from);
        EXPECT_EQ(cells.back(), to);
        // A line advances one cell along its longer axis per step: from (0, 0) to (3, 1) the
        // distance is 3 and there are 4 cells. Equal ends give one cell.
        EXPECT_EQ(cells.size(), static_cast<size_t>(ZOK::ChebyshevDistance(from, to)) + 1);
        for (size_t k = 0; k < cells.size(); ++k) {
            // The direct lookup by index has to agree with the walk at each position, so code may
            // use either.
            EXPECT_EQ(ZOK::CellAlongLine(from, to, static_cast<uint32_t>(k)), cells[k]);
            if (k > 0) {
                // A distance of 1 rules out both a gap and a repeated cell; diagonal neighbours
                // count as 1.
                EXPECT_EQ(ZOK::ChebyshevDistance(cells[k - 1], cells[k]), 1);
            }
        }
    }
}

TEST(PFCellLines, AreClearUnlessBlockedBeforeTheirEnd)
{
    ZOKTest::PFRealm world;
    // The line test reads passability through the configuration, so a class is selected on this
    // terrain beforehand.
    world.m_pConfig->SelectClass(0, world.m_pTerrain);
    world.Block(5, 2);
    ZOK::PFCell blocked;
    EXPECT_TRUE(ZOK::IsCellLineClear(*world.m_pConfig, *world.m_pTerrain, {0, 0}, {8, 0}, &blocked));
    // The walk along row 2 meets the blocked cell (5, 2) before its end at (8, 2) and hands it
    // back through the last argument.
    EXPECT_FALSE(ZOK::IsCellLineClear(*world.m_pConfig, *world.m_pTerrain, {0, 2}, {8, 2}, &blocked));
    EXPECT_EQ(blocked, ZOK::PFCell(5, 2));
    EXPECT_TRUE(ZOK::IsCellLineClear(*world.m_pConfig, *world.m_pTerrain, {0, 2}, {5, 2}, &blocked))
        << "the end cell itself may be blocked";
    EXPECT_FALSE(ZOK::IsCellLineClear(*world.m_pConfig, *world.m_pTerrain, {1, 1}, {-3, 1}, &blocked))
        << "cells off the grid are blocked";
    // Going left from (1, 1), cell (0, 1) is still on the grid and (-1, 1) is the first one off
    // it.
    EXPECT_EQ(blocked, ZOK::PFCell(-1, 1));
}

// ---------------------------------------------------------------------------
// Saved games

using ZOKTest::Bytes;
using ZOKTest::PFSavedRealm;

Bytes Save(ZOK::Realm* pRealm)
{
    return ZOKTest::WriteBytes([&](ZUB::IPersistStream* pStream) {
        // PersistPointer takes a reference to a base-class pointer, so the realm pointer is first
        // copied into a variable of that type.
        ZUB::IPersistent* p = pRealm;
        return pStream->PersistPointer(p);
    });
}

// Deletes what a reader made: the realms with what they hold, then every
// path and pathfinder no field took.
void DeleteLoaded(const std::vector<ZUB::IPersistent*>& objects)
{
    // The roots are gathered before anything is deleted. Deleting a realm also deletes what it
    // holds, and casting or asking such an object afterwards would read freed memory.
    std::vector<ZUB::IPersistent*> roots;
    for (ZUB::IPersistent* p : objects) {
        auto* pPath = dynamic_cast<ZOK::IPath*>(p);
        auto* pPathfinder = dynamic_cast<ZOK::IPathfinder*>(p);
        // A claimed path or pathfinder is left out, since its holder deletes it and a second
        // delete would follow.
        if (dynamic_cast<PFSavedRealm*>(p) || (pPath && !pPath->IsClaimed()) ||
            (pPathfinder && !pPathfinder->IsClaimed()))
            roots.push_back(p);
    }
    for (ZUB::IPersistent* p : roots)
        delete p;
}

// Reads a realm; null (everything read deleted) on an error.
PFSavedRealm* Load(const Bytes& bytes, ZUB::ErrorCategory* pError = nullptr)
{
    PFSavedRealm* pRealm = nullptr;
    const ZUB::ErrorCategory err = ZOKTest::ReadBytes(bytes, [&](ZUB::IPersistStream* pStream) {
        ZUB::IPersistent* p = nullptr;
        ZUB::ErrorCategory e = pStream->PersistPointer(p);
        pRealm = dynamic_cast<PFSavedRealm*>(p);
        if (e || !pRealm) {
            // On an error the objects read so far may hang on no realm at all, so they are taken
            // from the reader's own list. This has to happen in the callback, while the stream
            // exists.
            DeleteLoaded(dynamic_cast<ZUB::CStreamPSRead*>(pStream)->GetPlainObjects());
            pRealm = nullptr;
        }
        return e;
    });
    if (pError)
        *pError = err;
    return pRealm;
}

size_t FindTag(const Bytes& bytes, const char (&szTag)[5], size_t nFrom = 0)
{
    // The tag is compared as a little-endian number at every byte position, aligned or not. When
    // nothing matches the result is the size of the buffer, which callers test for.
    const uint32_t nTag = ZUB::MakePersistTag(szTag);
    for (size_t i = nFrom; i + 4 <= bytes.size(); ++i)
        if ((bytes[i] | bytes[i + 1] << 8 | bytes[i + 2] << 16 | static_cast<uint32_t>(bytes[i + 3]) << 24) == nTag)
            return i;
    return bytes.size();
}

// A realm (made with a destination-lock pathfinder) holding one of each:
// two grid paths (one under way), a straight-line path under way, a
// statistics wrapper with counts and a destination-lock path under way
// (without a marker: the test has no marker class).
void Populate(ZOKTest::PFRealm& world)
{
    Point out;
    int32_t nTime = 0;
    ZOK::IPath* pFirst = world.m_pAStar->FindPathToPoint(Centre(2, 2), Centre(30, 20), Query());
    // One step puts the path under way, so the save holds a position and a target in the middle of
    // a path as well as the untouched state of the second one.
    pFirst->GetNextPoint(out, nTime);
    // Values other than the defaults, so that a query field lost or swapped in the save makes a
    // difference.
    ZOK::IPath* pSecond = world.m_pAStar->FindPathToPoint(Centre(5, 40), Centre(6, 2), Query(80, 500, 4, 300, 0));
    ZOK::IPath* pStraight = world.m_pStraight->FindPathToPoint(Point(100, 100, 20), Point(900, 700), Query());
    pStraight->GetNextPoint(out, nTime);
    auto* pStats = new ZOK::StatsPathfinder(new ZOK::StraightLinePF(world.m_pRealm));
    // The path is deleted at once, but the wrapper has counted the search, and those counts are
    // what the save should carry.
    delete pStats->FindPathToPoint(Point(10, 10), Point(500, 10), Query());
    ZOK::IPath* pLocked = world.m_pDestlock->FindPathToPoint(Centre(3, 3), Centre(9, 30), Query());
    pLocked->GetNextPoint(out, nTime);
    // The order matters to the tests below: they take the first path at index 0 and skip index 3,
    // the wrapper, which is not a path.
    for (ZUB::IPersistent* p :
         std::initializer_list<ZUB::IPersistent*>{pFirst, pSecond, pStraight, pStats, pLocked})
        world.m_pSavedRealm->Keep(p);
}

TEST(PFCellLines, TheBlockReaderAnswersAsTheTerrainDoes)
{
    // 20 x 20 samples: 76 cells a side, of which the grids cover 64.
    ZOK::Terrain terrain;
    ASSERT_TRUE(terrain.Allocate(20, 20));
    terrain.ResetPassGrids();
    std::srand(11);
    for (int i = 0; i < 600; ++i) {
        // Grid 0 gets cleared bits and grids 2 and 5 get set ones, so the random cells can change
        // the answer in either direction.
        terrain.GetPassGrid(0)->Set(static_cast<uint32_t>(std::rand() % 64), static_cast<uint32_t>(std::rand() % 64),
                                    false);
        terrain.GetPassGrid(2)->Set(static_cast<uint32_t>(std::rand() % 64), static_cast<uint32_t>(std::rand() % 64),
                                    true);
        terrain.GetPassGrid(5)->Set(static_cast<uint32_t>(std::rand() % 64), static_cast<uint32_t>(std::rand() % 64),
                                    true);
    }
    for (int nMode = 0; nMode < 4; ++nMode) {
        ZOK::PassCellReader passable(terrain, nMode);
        // Covers cells before the origin, cells 64 to 75, which the terrain has but the grids do
        // not, and cells past 75, outside the terrain. The reader must agree with the terrain at
        // those borders too.
        for (int y = -2; y < 80; ++y)
            for (int x = -2; x < 80; ++x)
                ASSERT_EQ(passable(x, y), terrain.IsPassableCell(nMode, x, y)) << nMode << ": " << x << "," << y;
    }
    // One grid's bits (a grid index the terrain does not have reads clear).
    for (int nGrid : {-1, 0, 2, 5, ZOK::Terrain::kPassGridCount}) {
        ZOK::PassCellReader bits = ZOK::PassCellReader::ForGrid(terrain, nGrid);
        for (int y = -2; y < 80; ++y)
            for (int x = -2; x < 80; ++x)
                ASSERT_EQ(bits(x, y), terrain.GetPassCell(nGrid, x, y)) << nGrid << ": " << x << "," << y;
    }
}

TEST(PFSaves, EveryPathfinderAndPathRoundTripsByteForByte)
{
    ZOKTest::PFRealm world(64, true);
    Populate(world);
    const Bytes saved = Save(world.m_pRealm);
    // FindTag takes an array of five characters. The cast is valid as long as each entry here has
    // four letters and its terminator.
    for (const char* szTag : {"tRlm", "path", "ptfr", "slpf", "slpt", "pfst", "dlpf", "dlpt"})
        EXPECT_LT(FindTag(saved, reinterpret_cast<const char(&)[5]>(*szTag)), saved.size()) << szTag;

    ZUB::ErrorCategory err = nullptr;
    std::unique_ptr<PFSavedRealm> pLoaded(Load(saved, &err));
    ASSERT_NE(pLoaded, nullptr) << (err ? ZUB::GetLastErrorText() : "");
    // Saving the loaded realm again must give the same bytes, which also compares fields that have
    // no accessor.
    EXPECT_EQ(Save(pLoaded.get()), saved);

    // The paths go on as the originals do.
    auto* pAStar = static_cast<ZOK::AStarPathfinder*>(pLoaded->GetAStarPF());
    auto* pDestlock = static_cast<ZOK::DestlockPF*>(pLoaded->GetDestlockPF());
    EXPECT_EQ(pDestlock->GetWrapped(), pAStar);
    // Two of them are the kept grid paths. The third belongs to the destination-lock path, whose
    // pathfinder wraps this one.
    EXPECT_EQ(pAStar->GetLivePaths().size(), 3u);
    EXPECT_EQ(pDestlock->GetLivePaths().size(), 1u);
    // Index 3 is the statistics wrapper, and the static cast to a path would be wrong for it.
    for (size_t i : {0, 1, 2, 4}) {
        auto* pOriginal = static_cast<ZOK::IPath*>(world.m_pSavedRealm->GetKept()[i]);
        auto* pCopy = static_cast<ZOK::IPath*>(pLoaded->GetKept()[i]);
        Point a, b;
        int32_t nTimeA = 0, nTimeB = 0;
        // Original and copy are stepped side by side, so status, point and time must match at each
        // step and not just at the end.
        for (int nStep = 0; nStep < 5; ++nStep) {
            EXPECT_EQ(pOriginal->GetNextPoint(a, nTimeA), pCopy->GetNextPoint(b, nTimeB));
            EXPECT_EQ(a, b);
            EXPECT_EQ(nTimeA, nTimeB);
        }
    }
}

TEST(PFSaves, DamagedSavesAreRefused)
{
    ZOKTest::PFRealm world(64, true);
    Populate(world);
    const Bytes saved = Save(world.m_pRealm);
    // Cuts the save at each length short of the whole. Load must return null wherever the data
    // stops, with the objects read up to there deleted.
    for (size_t n = 0; n < saved.size(); ++n)
        EXPECT_EQ(Load(Bytes(saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(n))), nullptr) << n;

    // Overwrites four bytes at a distance from the first byte of the tag. The class is read as a
    // signed number, so 0xFFFFFFFF is reported as -1. The null tag at offset 4 takes the place of
    // the wrapped pathfinder, which follows the wrapper's tag directly.
    struct Patch {
        const char* szTag;
        size_t nOffset; // from the tag
        uint32_t nValue;
        const char* szError;
    } patches[] = {
        {"ptfr", 12, 0x7FFFFFFF, "do not fit"},              // the live path count
        {"slpt", 41, 7, "pathfinding class 7"},              // the straight-line path's class
        {"slpt", 41, 0xFFFFFFFF, "pathfinding class -1"},
        {"pfst", 16, 0x40000000, "do not fit"},              // the histogram's length
        {"pfst", 4, ZUB::kPersistTagNull, "wraps no pathfinder"},
        {"dlpf", 4, ZUB::kPersistTagNull, "wraps no pathfinder"},
    };
    for (const Patch& patch : patches) {
        Bytes damaged = saved;
        const size_t nAt = FindTag(damaged, reinterpret_cast<const char(&)[5]>(*patch.szTag));
        // Keeps the write inside the buffer, and also stops the test when the tag was not found.
        ASSERT_LT(nAt + patch.nOffset + 4, damaged.size());
        ZOKTest::PutU32(damaged, nAt + patch.nOffset, patch.nValue);
        ZUB::ErrorCategory err = nullptr;
        EXPECT_EQ(Load(damaged, &err), nullptr) << patch.szTag;
        EXPECT_EQ(err, ZUB::g_szPersistError) << patch.szTag;
        // The text is checked along with the category, as a save refused for some other reason
        // would have the same category.
        EXPECT_NE(std::string(ZUB::GetLastErrorText()).find(patch.szError), std::string::npos)
            << ZUB::GetLastErrorText();
    }

    // A wrapper wrapping itself: the realm (object 0) keeps a statistics
    // wrapper (object 1) whose wrapped pathfinder is object 1.
    Bytes selfish(4 * 9);
    // The second word is the number of kept objects. The wrapper's tag follows, and where its
    // wrapped pathfinder would stand there is a reference to object 1, the wrapper being read at
    // that moment.
    const uint32_t words[] = {ZUB::MakePersistTag("tRlm"), 1, ZUB::MakePersistTag("pfst"), ZUB::kPersistTagRefPlain,
                              1, 0, ZUB::kPersistTagNull, ZUB::kPersistTagNull, ZUB::kPersistTagNull};
    for (size_t i = 0; i < 9; ++i)
        ZOKTest::PutU32(selfish, 4 * i, words[i]);
    EXPECT_EQ(Load(selfish), nullptr);
    EXPECT_NE(std::string(ZUB::GetLastErrorText()).find("wraps itself"), std::string::npos);

    // One path kept twice: the second owner is refused.
    ZOKTest::PFSavedRealm twice;
    // The path still belongs to the realm of world; here it is borrowed to write a save in which
    // two entries refer to one object.
    twice.Keep(world.m_pSavedRealm->GetKept()[0]);
    twice.Keep(world.m_pSavedRealm->GetKept()[0]);
    twice.SetPathfinders(new ZOK::StraightLinePF(&twice), ZOK::CreateAStarPathfinder(&twice), nullptr);
    const Bytes shared = Save(&twice);
    twice.SetPathfinders(nullptr, nullptr, nullptr);
    // Empties the list before the realm is destroyed, since a realm deletes what it holds and this
    // path is held by another one, and here even twice.
    const_cast<std::vector<ZUB::IPersistent*>&>(twice.GetKept()).clear();
    EXPECT_EQ(Load(shared), nullptr);
    EXPECT_NE(std::string(ZUB::GetLastErrorText()).find("owned twice"), std::string::npos);
}

TEST(PFSaves, AGridPathKeepsToTheSevenClasses)
{
    ZOKTest::PFRealm world(64, true);
    Populate(world);
    const Bytes saved = Save(world.m_pRealm);
    auto u32 = [&](size_t n) {
        // The top byte is widened before the shift, as shifting a byte of 128 or more by 24 would
        // overflow a signed int.
        return saved[n] | saved[n + 1] << 8 | saved[n + 2] << 16 | static_cast<uint32_t>(saved[n + 3]) << 24;
    };
    // The first grid path's query after its tag: step length 100, step time
    // 1000, radius, class.
    size_t nQuery = FindTag(saved, "path");
    // Looks for the pair 100 and 1000 byte by byte from the tag on, so the test does not depend on
    // what stands between them. The bound leaves room for all four words of the query.
    while (nQuery + 16 <= saved.size() && !(u32(nQuery) == 100 && u32(nQuery + 4) == 1000))
        ++nQuery;
    ASSERT_LT(nQuery + 16, saved.size());
    // Confirms that the word about to be patched holds the default class, so the search has not
    // stopped at some other pair.
    ASSERT_EQ(u32(nQuery + 12), 0u) << "class 0";
    const struct {
        uint32_t nClass;
        // Class 6 is the highest allowed and must load. 7 is the first above the range, and
        // 0xFFFFFFFF reads as -1, just below it.
        const char* szError; // null: loads
    } aCases[] = {{6, nullptr}, {7, "pathfinding class 7"}, {0xFFFFFFFF, "pathfinding class -1"}};
    for (const auto& c : aCases) {
        Bytes damaged = saved;
        ZOKTest::PutU32(damaged, nQuery + 12, c.nClass);
        ZUB::ErrorCategory err = nullptr;
        std::unique_ptr<PFSavedRealm> pLoaded(Load(damaged, &err));
        if (!c.szError) {
            EXPECT_NE(pLoaded, nullptr) << (err ? ZUB::GetLastErrorText() : "");
            continue;
        }
        EXPECT_EQ(pLoaded, nullptr) << c.nClass;
        EXPECT_EQ(err, ZUB::g_szPersistError) << c.nClass;
        EXPECT_NE(std::string(ZUB::GetLastErrorText()).find(c.szError), std::string::npos)
            << ZUB::GetLastErrorText();
    }
}

} // namespace
