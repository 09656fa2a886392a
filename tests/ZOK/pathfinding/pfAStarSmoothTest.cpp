// The grid pathfinder's smoothing, pinned: the corner cells of paths over
// random grids and a maze must stay exactly as they are however the
// smoothing is made faster; with smoothing turned off a query leaves the
// back-tracked cell path as it is.
#include "ZOK/pathfinding/pfAStar.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>

#include "pfTestRealm.h"

namespace {

using ZOKTest::Centre;
using ZOKTest::FoldFnv;
using ZOKTest::Query;

// Random grids of rocks and walls (as the smoothing test of the search
// uses), then a serpentine maze of one-cell corridors; the corner cells of
// every path, with the raw cell counts, folded into one digest.
uint64_t SmoothedCornersDigest(bool bSmooth, bool& bRawPaths)
{
    ZOKTest::PFRealm world;
    world.m_pAStar->SetSmoothing(bSmooth);
    const ZOK::Terrain& terrain = *world.m_pTerrain;
    uint64_t h = 0xCBF29CE484222325ull;
    bRawPaths = true;
    auto fold = [&](const ZOK::PFCell& from, const ZOK::PFCell& to) {
        std::unique_ptr<ZOK::IPath> pPath(
            world.m_pAStar->FindPathToPoint(Centre(from.x, from.y), Centre(to.x, to.y), Query()));
        if (!pPath)
            return;
        const std::vector<ZOK::PFCell>& cells = world.m_pAStar->GetLastCellPath();
        h = FoldFnv(h, static_cast<int32_t>(world.m_pAStar->GetLastRawCellCount()));
        h = FoldFnv(h, static_cast<int32_t>(cells.size()));
        for (const ZOK::PFCell& c : cells) {
            h = FoldFnv(h, c.x);
            h = FoldFnv(h, c.y);
        }
        // A back-tracked path goes from cell to neighbouring cell.
        bRawPaths = bRawPaths && cells.size() == world.m_pAStar->GetLastRawCellCount();
        for (size_t i = 1; i < cells.size(); ++i)
            bRawPaths = bRawPaths && ZOK::ChebyshevDistance(cells[i - 1], cells[i]) == 1;
    };
    for (uint32_t nSeed = 1; nSeed <= 60; ++nSeed) {
        std::mt19937 rng(nSeed);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                world.Block(x, y, rng() % 100 < 10 + nSeed % 4 * 6);
        for (int nWall = static_cast<int>(rng() % 5); nWall > 0; --nWall) {
            const int x0 = static_cast<int>(rng() % 64), y0 = static_cast<int>(rng() % 64);
            const bool bAcross = rng() % 2 == 0;
            for (int i = 0; i < 5 + static_cast<int>(rng() % 40); ++i)
                world.Block(bAcross ? std::min(x0 + i, 63) : x0, bAcross ? y0 : std::min(y0 + i, 63));
        }
        ZOK::PFCell from, to;
        do {
            from = ZOK::PFCell(static_cast<int32_t>(rng() % 64), static_cast<int32_t>(rng() % 64));
            to = ZOK::PFCell(static_cast<int32_t>(rng() % 64), static_cast<int32_t>(rng() % 64));
        } while (!terrain.IsPassableCell(1, from.x, from.y) || !terrain.IsPassableCell(1, to.x, to.y) || from == to);
        fold(from, to);
    }
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            world.Block(x, y, y % 2 == 1 && ((y / 2) % 2 == 0 ? x < 63 : x > 0));
    fold(ZOK::PFCell(0, 0), ZOK::PFCell(63, 62));
    fold(ZOK::PFCell(5, 62), ZOK::PFCell(60, 2));
    return h;
}

TEST(PFAStarSmoothing, CornersOfTodaysPathsAreUnchanged)
{
    bool bRaw = false;
    const uint64_t h = SmoothedCornersDigest(true, bRaw);
    if (std::getenv("VELLORA_SMOOTHING_GOLDEN"))
        std::printf("smoothed corners: 0x%016llXull\n", static_cast<unsigned long long>(h));
    EXPECT_EQ(h, 0x4113C8FDEA62CFECull);
    EXPECT_FALSE(bRaw) << "smoothing leaves corners, not neighbouring cells";
}

TEST(PFAStarSmoothing, TurnedOffTheQueryKeepsTheBackTrackedCells)
{
    bool bRaw = false;
    SmoothedCornersDigest(false, bRaw);
    EXPECT_TRUE(bRaw);
}

} // namespace
