// The grid pathfinder's search, pinned: the back-tracked cell paths, the
// expansion counts, partial answers and the smoothed waypoints of queries
// over every passability mode, road costs cheaper and dearer than the
// terrain, costs large enough to wrap, a bounded class, several
// destinations and approach and flee radii must stay exactly as they are
// however the search is made faster.
#include "ZOK/pathfinding/pfAStar.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "pfTestRealm.h"

namespace {

using ZOKTest::Centre;
using ZOKTest::Query;
using ZUB::Point;

// Every value is folded as 64 bits.
uint64_t Fnv(uint64_t h, int64_t v)
{
    return ZOKTest::FoldFnv(h, v);
}

// The classes of the table: {pass mode, road cost, terrain cost, depth}.
struct ClassCase {
    uint8_t nPassMode;
    int32_t nRoad, nTerrain, nDepth;
};
constexpr ClassCase kClasses[ZOK::kPFClassCount] = {
    {9, 1, 1, 100000},       // land, uniform costs
    {9, 1, 10, 100000},      // land, roads cheaper
    {2, 1, 1, 100000},       // water
    {3, 5, 2, 100000},       // land and water, roads dearer
    {0, 1, 3, 100000},       // every cell
    {9, 7, 3000000, 100000}, // costs that wrap in 32 bits
    {1, 1, 1, 300},          // a small budget: partial paths
};

// A 128 x 128 grid (two blocks each way) of land rocks, water and roads;
// each query's answer for every class folded into one digest, once with
// smoothing off (the cells as searched) and once with it on (the corners).
uint64_t SearchDigest(bool bSmooth, int& nPartial)
{
    ZOKTest::PFRealm world(128);
    world.m_pAStar->SetSmoothing(bSmooth);
    for (int i = 0; i < ZOK::kPFClassCount; ++i) {
        ZOK::PFClassSettings& c = world.m_pConfig->classes[i];
        c.passMode = kClasses[i].nPassMode;
        c.road0 = kClasses[i].nRoad;
        c.terrain = kClasses[i].nTerrain;
        c.depth = kClasses[i].nDepth;
    }
    std::mt19937 rng(77);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            const uint32_t r = rng() % 100;
            if (r < 22)
                world.Block(x, y);
            else if (r < 40)
                world.m_pTerrain->GetPassGrid(2)->Set(static_cast<uint32_t>(y), static_cast<uint32_t>(x), false);
        }
    for (int nRoad = 0; nRoad < 12; ++nRoad) {
        const int x0 = static_cast<int>(rng() % 128), y0 = static_cast<int>(rng() % 128);
        const bool bAcross = rng() % 2 == 0;
        for (int i = 0; i < 20 + static_cast<int>(rng() % 60); ++i) {
            const int x = bAcross ? std::min(x0 + i, 127) : x0, y = bAcross ? y0 : std::min(y0 + i, 127);
            world.m_pTerrain->GetPassGrid(5)->Set(static_cast<uint32_t>(y), static_cast<uint32_t>(x), true);
        }
    }

    uint64_t h = 0xCBF29CE484222325ull;
    nPartial = 0;
    auto fold = [&](const Point& start, const std::vector<Point>& dests, const ZOK::PathQuery& query) {
        std::unique_ptr<ZOK::IPath> pPath(world.m_pAStar->FindPath(start, dests.data(), dests.data() + dests.size(), query));
        h = Fnv(h, pPath ? 1 : 0);
        h = Fnv(h, world.m_pAStar->GetLastExpansions());
        if (!pPath)
            return;
        h = Fnv(h, pPath->IsPartial() ? 1 : 0);
        nPartial += pPath->IsPartial() ? 1 : 0;
        h = Fnv(h, static_cast<int64_t>(world.m_pAStar->GetLastRawCellCount()));
        for (const ZOK::PFCell& c : world.m_pAStar->GetLastCellPath())
            h = Fnv(Fnv(h, c.x), c.y);
        for (int i = 0; i < pPath->GetPointCount(); ++i)
            h = Fnv(Fnv(h, pPath->GetPoint(i).x), pPath->GetPoint(i).y);
    };
    auto cell = [&]() { return Centre(static_cast<int>(rng() % 128), static_cast<int>(rng() % 128)); };
    for (int nQuery = 0; nQuery < 24; ++nQuery) {
        const Point start = cell();
        std::vector<Point> dests{cell()};
        // Some queries have two or three destinations.
        for (uint32_t n = rng() % 4; n >= 2; --n)
            dests.push_back(cell());
        for (int32_t nClass = 0; nClass < ZOK::kPFClassCount; ++nClass)
            fold(start, dests, Query(100, 1000, nClass));
        // Approach within 6 cells, and flee from a destination 3 cells away
        // beyond 9 cells.
        fold(start, {dests[0]}, Query(100, 1000, nQuery % 4, 300));
        fold(start, {Point(start.x + 150, start.y)}, Query(100, 1000, nQuery % 4, 0, 450));
    }
    return h;
}

TEST(PFAStarSearch, CellPathsOfTodaysSearchAreUnchanged)
{
    const struct {
        bool bSmooth;
        uint64_t nDigest;
    } cases[] = {{false, 0xF83AD360B37C7BDFull}, {true, 0x9A35682B38B82C8Cull}};
    for (const auto& c : cases) {
        int nPartial = 0;
        const uint64_t h = SearchDigest(c.bSmooth, nPartial);
        if (std::getenv("VELLORA_SEARCH_GOLDEN"))
            std::printf("search digest (smoothing %d): 0x%016llXull, %d partial\n", c.bSmooth,
                        static_cast<unsigned long long>(h), nPartial);
        EXPECT_EQ(h, c.nDigest) << "smoothing " << c.bSmooth;
        EXPECT_GT(nPartial, 0) << "the table reaches partial paths";
    }
}

} // namespace
