// Convex decomposition of outlines: ear clipping, then merging across the
// diagonals that are not needed.
#include "ZOK/pathfinding/navDecompose.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "ZOK/pathfinding/navGeometry.h"
#include "navTestUtil.h"

namespace {

using ZOK::NavVec3;
using ZOK::PathPolygon;
using ZOK::VertexStore;
using ZOKTest::ExpectConvexCounterClockwise;
using ZOKTest::MakePolygon;
using ZOKTest::TotalArea;

// Judges a split by its properties instead of by the diagonals chosen, so a different but valid
// split still passes. PolygonArea is signed, so the demand for a positive area also refuses pieces
// that run clockwise.
void ExpectConvexCover(const VertexStore& store, const PathPolygon& outline, const std::vector<PathPolygon>& pieces)
{
    for (size_t i = 0; i < pieces.size(); ++i) {
        EXPECT_GE(pieces[i].m_Outline.size(), 3u);
        EXPECT_TRUE(ZOK::IsConvex(store, pieces[i])) << "piece " << i;
        EXPECT_GT(ZOK::PolygonArea(store, pieces[i]), 0.0f) << "piece " << i;
        EXPECT_EQ(pieces[i].m_nKind, outline.m_nKind);
    }
    // Sums the pieces against the outline, so a lost ear or a triangle emitted twice shows up even
    // when each piece is fine on its own.
    EXPECT_NEAR(TotalArea(store, pieces), ZOK::PolygonArea(store, outline), 0.5f);
}

TEST(NavDecompose, ConvexOutlinesStayWhole)
{
    VertexStore store;
    const PathPolygon cases[] = {
        MakePolygon(store, {{0, 0, 0}, {100, 0, 0}, {50, 80, 0}}, 5),
        MakePolygon(store, {{0, 0, 0}, {100, 0, 0}, {150, 50, 0}, {100, 100, 0}, {0, 100, 0}, {-50, 50, 0}}, 5),
        // A collinear corner counts as convex.
        MakePolygon(store, {{0, 0, 0}, {50, 0, 0}, {100, 0, 0}, {100, 100, 0}, {0, 100, 0}}, 5),
    };
    for (const PathPolygon& outline : cases) {
        std::vector<PathPolygon> pieces;
        ZOK::DecomposeConvex(store, outline, pieces);
        ASSERT_EQ(pieces.size(), 1u);
        // Compares order and starting vertex too, not just the set of ids: an outline that is
        // already convex comes back unchanged.
        EXPECT_EQ(pieces[0].m_Outline, outline.m_Outline);
        EXPECT_EQ(pieces[0].m_nId, 0);
    }
    std::vector<PathPolygon> pieces;
    // Two vertices enclose nothing, so the list stays empty instead of getting a degenerate piece.
    ZOK::DecomposeConvex(store, MakePolygon(store, {{0, 0, 0}, {100, 0, 0}}), pieces);
    EXPECT_TRUE(pieces.empty());
}

TEST(NavDecompose, ReflexCornersKeepTheirDiagonals)
{
    VertexStore store;
    struct Case {
        PathPolygon outline;
        size_t nPieces;
    };
    const Case cases[] = {
        // An L-shaped hexagon.
        {MakePolygon(store, {{0, 0, 0}, {200, 0, 0}, {200, 100, 0}, {100, 100, 0}, {100, 200, 0}, {0, 200, 0}}, 2), 2},
        // A U: two reflex corners.
        {MakePolygon(store, {{0, 0, 0},
                             {300, 0, 0},
                             {300, 200, 0},
                             {200, 200, 0},
                             {200, 100, 0},
                             {100, 100, 0},
                             {100, 200, 0},
                             {0, 200, 0}}),
         3},
    };
    for (const Case& c : cases) {
        std::vector<PathPolygon> pieces;
        ZOK::DecomposeConvex(store, c.outline, pieces);
        // Clipping leaves n - 2 triangles: 4 for the L's six corners, 6 for the U's eight. The
        // exact counts therefore hold only if merging removes 2 of the L's 3 diagonals and 3 of
        // the U's 5.
        EXPECT_EQ(pieces.size(), c.nPieces);
        ExpectConvexCover(store, c.outline, pieces);
        // Ids match positions in the output list, counted from 0 after merging, with no gaps left
        // by merged triangles.
        for (size_t i = 0; i < pieces.size(); ++i)
            EXPECT_EQ(pieces[i].m_nId, int32_t(i));
    }
}

TEST(NavDecompose, KeyholeOutlineThroughABridge)
{
    VertexStore store;
    // A square with a square hole, joined over the bridge between their
    // leftmost vertices: both bridge ends appear twice.
    const int32_t s0 = store.FindOrAdd({0, 0, 0}), s1 = store.FindOrAdd({300, 0, 0});
    const int32_t s2 = store.FindOrAdd({300, 300, 0}), s3 = store.FindOrAdd({0, 300, 0});
    const int32_t h0 = store.FindOrAdd({100, 100, 0}), h1 = store.FindOrAdd({200, 100, 0});
    const int32_t h2 = store.FindOrAdd({200, 200, 0}), h3 = store.FindOrAdd({100, 200, 0});
    PathPolygon keyhole;
    // The outer square runs counter-clockwise and the hole clockwise (h0, h3, h2, h1), so the
    // interior stays on the left all the way round. The bridge is walked once each way and adds no
    // area.
    keyhole.m_Outline = {s0, s1, s2, s3, s0, h0, h3, h2, h1, h0};
    std::vector<PathPolygon> pieces;
    ZOK::DecomposeConvex(store, keyhole, pieces);
    // A ring can't be one convex piece, but several splits are valid, so only a lower bound is
    // set.
    EXPECT_GE(pieces.size(), 2u);
    ExpectConvexCover(store, keyhole, pieces);
    // 300 x 300 less the 100 x 100 hole. The cover check compares against the keyhole's own
    // measured area; this number pins that area as well.
    EXPECT_NEAR(TotalArea(store, pieces), 80000.0f, 0.5f);
}

TEST(NavDecompose, RandomStarOutlinesGiveConvexCovers)
{
    std::mt19937 random(29);
    std::uniform_real_distribution<float> radius(200.0f, 1000.0f);
    for (int nCase = 0; nCase < 100; ++nCase) {
        // A new store for each star, because FindOrAdd can merge nearby vertices and earlier stars
        // must not lend theirs to this one.
        VertexStore store;
        PathPolygon outline;
        // Runs through 5 to 24 corners. Angles grow steadily round one centre, so each outline is
        // simple and counter-clockwise whatever the radii, while uneven radii produce the reflex
        // corners.
        const int n = 5 + nCase % 20;
        for (int i = 0; i < n; ++i) {
            const float fAngle = float(i) * 6.2831853f / float(n);
            const float r = radius(random);
            outline.m_Outline.push_back(
                store.FindOrAdd({5000.0f + r * std::cos(fAngle), 5000.0f + r * std::sin(fAngle), 0.0f}));
        }
        std::vector<PathPolygon> pieces;
        ZOK::DecomposeConvex(store, outline, pieces);
        SCOPED_TRACE(nCase);
        ExpectConvexCover(store, outline, pieces);
        // A simple outline of n corners triangulates into n - 2 triangles, and merging can only
        // lower that: at most 3 pieces for n = 5.
        EXPECT_LE(pieces.size(), size_t(n - 2));
    }
}

TEST(NavDecompose, OutlinesBeyondAThousandVertices)
{
    // A comb of 1200 vertices: more than a fixed table of 1000 would hold.
    VertexStore store;
    PathPolygon comb;
    const int nTeeth = 300;
    // Lays the bottom side from left to right; the second loop returns along the top, which makes
    // the outline counter-clockwise. All 600 bottom vertices are collinear, so three in a row span
    // no triangle of positive area.
    for (int i = 0; i < nTeeth; ++i) {
        const float x = float(i) * 40.0f;
        comb.m_Outline.push_back(store.FindOrAdd({x, 0, 0}));
        comb.m_Outline.push_back(store.FindOrAdd({x + 20.0f, 0, 0}));
    }
    for (int i = nTeeth - 1; i >= 0; --i) {
        const float x = float(i) * 40.0f;
        // Tops alternate between 100 for even i and 150 for odd i, so a low top has a reflex
        // corner wherever it adjoins a high one.
        comb.m_Outline.push_back(store.FindOrAdd({x + 20.0f, 100.0f + float(i % 2) * 50.0f, 0}));
        comb.m_Outline.push_back(store.FindOrAdd({x, 100.0f + float(i % 2) * 50.0f, 0}));
    }
    ASSERT_EQ(comb.m_Outline.size(), 1200u);
    std::vector<PathPolygon> pieces;
    ZOK::DecomposeConvex(store, comb, pieces);
    ExpectConvexCover(store, comb, pieces);
}

} // namespace
