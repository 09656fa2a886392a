// Joining, merging, splitting, subtracting and cutting navigation polygons.
#include "ZOK/pathfinding/navOps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "navTestUtil.h"

namespace {

using ZOK::NavVec3;
using ZOK::PathPolygon;
using ZOK::PolygonList;
using ZOK::VertexStore;
using ZOKTest::ExpectConvexCounterClockwise;
using ZOKTest::MakePolygon;
using ZOKTest::TotalArea;

// The corners go counter-clockwise from the low one, so edge 0 is the bottom, 1 the right side, 2
// the top and 3 the left. Edge e runs from corner e to corner e + 1, and the tests rely on this
// numbering when they name an edge or a corner.
PathPolygon Square(VertexStore& store, float x, float y, float fSize, int32_t nKind = 0, float z = 0.0f)
{
    return MakePolygon(store, {{x, y, z}, {x + fSize, y, z}, {x + fSize, y + fSize, z}, {x, y + fSize, z}}, nKind);
}

TEST(NavOps, JoinAlongEdgeDropsTheSharedCorners)
{
    VertexStore store;
    // The squares touch along x = 100. Their corners there have to come back from the store as the
    // same vertex ids, since polygons are matched by id and not by position.
    const PathPolygon left = Square(store, 0, 0, 100, 3), right = Square(store, 100, 0, 100, 3);
    PathPolygon joined;
    // Edge 1 of the left square runs up x = 100, edge 3 of the right one down.
    ZOK::JoinAlongEdge(store, left, 1, right, 3, joined);
    // The walk starts at the left square's corner 0 and passes through (0, 0), (200, 0), (200,
    // 100) and (0, 100). The corners (100, 0) and (100, 100) would lie in the middle of straight
    // sides, so neither may remain.
    EXPECT_EQ(joined.m_Outline,
              (std::vector<int32_t>{left.m_Outline[0], right.m_Outline[1], right.m_Outline[2], left.m_Outline[3]}));
    EXPECT_EQ(joined.m_nKind, 3);
    EXPECT_FLOAT_EQ(ZOK::PolygonArea(store, joined), 20000.0f);
}

TEST(NavOps, MergePolygonsJoinsNeighboursOfOneKind)
{
    VertexStore store;
    // The four tiles form a 200 by 200 block. Pairwise joining needs two rounds, four tiles to two
    // halves and then to one square, so a single round would leave two polygons here.
    PolygonList input{Square(store, 0, 0, 100), Square(store, 100, 0, 100), Square(store, 0, 100, 100),
                      Square(store, 100, 100, 100)};
    PolygonList output;
    ZOK::MergePolygons(store, input, output);
    EXPECT_TRUE(input.empty());
    ASSERT_EQ(output.size(), 1u);
    EXPECT_EQ(output[0].m_Outline.size(), 4u);
    EXPECT_FLOAT_EQ(ZOK::PolygonArea(store, output[0]), 40000.0f);

    // Different kinds, a step in height or an L that would not be convex stay apart.
    struct Case {
        // The merge empties its input list, so each case owns its own and the loop below takes the
        // cases by non-const reference.
        PolygonList input;
        size_t nOut;
    };
    // In the second case the height step gives the squares different vertices at x = 100, so they
    // share no edge. In the third, two squares join into a 200 by 100 rectangle, and adding the
    // last one would make an inward corner.
    Case cases[] = {
        {{Square(store, 0, 0, 100, 0), Square(store, 100, 0, 100, 1)}, 2},
        {{Square(store, 0, 0, 100, -1), Square(store, 100, 0, 100, -1, 50)}, 2},
        {{Square(store, 0, 0, 100), Square(store, 100, 0, 100), Square(store, 0, 100, 100)}, 2},
    };
    for (Case& c : cases) {
        output.clear();
        ZOK::MergePolygons(store, c.input, output);
        EXPECT_EQ(output.size(), c.nOut);
        ExpectConvexCounterClockwise(store, output);
        for (const PathPolygon& polygon : output)
            EXPECT_TRUE(polygon.m_Neighbours.empty());
    }
}

// The list neighbourhood straight from its rule: q is a neighbour of p across
// p's first edge whose two ends are both vertices of q.
void DirectNeighbourhood(const VertexStore& store, PolygonList& polygons)
{
    // Ids and centroids are set for the whole list before any neighbour is looked up, because the
    // search below tells polygons apart by m_nId. Stale ids from an earlier list could make two
    // polygons look like one. An id equals the list position, which lets DirectMerge use it as an
    // index.
    for (size_t i = 0; i < polygons.size(); ++i) {
        polygons[i].m_nId = int32_t(i);
        polygons[i].m_Reference = ZOK::PolygonCentroid(store, polygons[i]);
        polygons[i].m_Neighbours.clear();
        polygons[i].m_Edges.clear();
    }
    // Only membership is tested, not whether the two vertices follow each other in the other
    // outline. This makes the relation one-sided when one polygon has an extra corner in the
    // middle of the shared edge.
    auto uses = [](const PathPolygon& polygon, int32_t nId) {
        return std::find(polygon.m_Outline.begin(), polygon.m_Outline.end(), nId) != polygon.m_Outline.end();
    };
    // Every edge is tried against every polygon, slow but with no search structure that could hide
    // a mistake. The modulo closes the outline: in a square, edge 3 runs from corner 3 back to
    // corner 0. A polygon sharing several edges is recorded once, for the lowest edge, so an exact
    // repeat is a neighbour across edge 0.
    for (PathPolygon& p : polygons) {
        const int32_t n = int32_t(p.m_Outline.size());
        for (int32_t e = 0; e < n; ++e)
            for (const PathPolygon& q : polygons)
                if (q.m_nId != p.m_nId && uses(q, p.m_Outline[size_t(e)]) &&
                    uses(q, p.m_Outline[size_t((e + 1) % n)]) && !p.m_Neighbours.count(q.m_nId)) {
                    p.m_Edges[e].push_back(q.m_nId);
                    p.m_Neighbours[q.m_nId] = e;
                }
    }
}

// The merge step by step as its rule states it, on the direct neighbourhood.
void DirectMerge(const VertexStore& store, PolygonList& input, PolygonList& output)
{
    // A lone polygon is handed over untouched, so it keeps whatever id and neighbour maps it came
    // with. In the general path below they would be rebuilt and cleared.
    if (input.size() == 1) {
        input.swap(output);
        return;
    }
    PolygonList a, b;
    // Taking the contents by swap leaves the caller's input empty, which the tests check for the
    // real merge too. An empty list falls through to the first pass, where 0 >= 0 ends the loop.
    a.swap(input);
    for (int nPass = 1;; ++nPass) {
        // Neighbour ids are positions in a and edge numbers are positions in an outline. Both
        // change when polygons are joined, so the maps are rebuilt at the start of each pass.
        DirectNeighbourhood(store, a);
        // A polygon takes part in at most one join per pass. A joined result goes to b and can
        // grow again only in the next pass, when it has neighbour maps of its own.
        std::vector<uint8_t> taken(a.size(), 0);
        for (size_t t = 0; t < a.size(); ++t) {
            if (taken[t])
                continue;
            taken[t] = 1;
            bool bMerged = false;
            for (const auto& [nOther, nEdge] : a[t].m_Neighbours) {
                PathPolygon& other = a[size_t(nOther)];
                // The join needs the edge number on both sides. A one-sided neighbour has no entry
                // leading back, so there is no edge to join along and the pair is skipped.
                const auto back = other.m_Neighbours.find(int32_t(t));
                if (taken[size_t(nOther)] || other.m_nKind != a[t].m_nKind || back == other.m_Neighbours.end())
                    continue;
                PathPolygon joined;
                ZOK::JoinAlongEdge(store, a[t], nEdge, other, back->second, joined);
                // The first neighbour that gives a convex and planar result wins, not the best
                // one. The outcome therefore depends on the order of the list and of the neighbour
                // map, and the real merge has to follow the same order to match.
                if (ZOK::IsConvex(store, joined) && ZOK::IsPlanar(store, joined)) {
                    b.push_back(joined);
                    taken[size_t(nOther)] = 1;
                    bMerged = true;
                    break;
                }
            }
            if (!bMerged) {
                // The maps refer to positions in a, which mean nothing in the output. The id and
                // reference point stay as the pass set them, and ExpectSamePolygons compares those
                // as well.
                a[t].m_Neighbours.clear();
                a[t].m_Edges.clear();
                b.push_back(a[t]);
            }
        }
        // A join replaces two polygons by one, so b being no shorter than a means that nothing was
        // joined and another pass would repeat this one. The cap of 100 passes bounds the loop,
        // and b holds the result on either exit.
        if (nPass == 100 || b.size() >= a.size())
            break;
        a.swap(b);
        b.clear();
    }
    output.swap(b);
}

// The comparison is exact, with no tolerance, so even a last-digit rounding difference between the
// two computations fails.
void ExpectSameVec(const NavVec3& expected, const NavVec3& actual)
{
    EXPECT_EQ(expected.x, actual.x);
    EXPECT_EQ(expected.y, actual.y);
    EXPECT_EQ(expected.z, actual.z);
}

// Every field alike, bit for bit.
void ExpectSamePolygons(const PolygonList& expected, const PolygonList& actual)
{
    // The sizes must agree before the loop indexes both lists. A failed ASSERT leaves only this
    // function, and the calling test carries on with its next check.
    ASSERT_EQ(expected.size(), actual.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const PathPolygon &e = expected[i], &a = actual[i];
        EXPECT_EQ(e.m_Outline, a.m_Outline);
        EXPECT_EQ(e.m_nKind, a.m_nKind);
        EXPECT_EQ(e.m_nId, a.m_nId);
        EXPECT_EQ(e.m_Neighbours, a.m_Neighbours);
        // The lists of ids in m_Edges are compared in order, so the order in which neighbours are
        // found counts as well as the set.
        EXPECT_EQ(e.m_Edges, a.m_Edges);
        ExpectSameVec(e.m_Reference, a.m_Reference);
        // Plane values are compared only where they are marked valid, as they carry no meaning
        // otherwise. The flags themselves must agree, so a plane computed on one side only is
        // reported.
        ASSERT_EQ(e.m_bPlaneValid, a.m_bPlaneValid);
        if (e.m_bPlaneValid) {
            ExpectSameVec(e.m_Plane.m_Normal, a.m_Plane.m_Normal);
            ExpectSameVec(e.m_Plane.m_Centroid, a.m_Plane.m_Centroid);
            EXPECT_EQ(e.m_Plane.m_fD, a.m_Plane.m_fD);
        }
        const ZOK::NavBox &eb = e.m_Box, &ab = a.m_Box;
        EXPECT_TRUE(eb.m_fMinX == ab.m_fMinX && eb.m_fMinY == ab.m_fMinY && eb.m_fMinZ == ab.m_fMinZ &&
                    eb.m_fMaxX == ab.m_fMaxX && eb.m_fMaxY == ab.m_fMaxY && eb.m_fMaxZ == ab.m_fMaxZ);
    }
}

// Tiles of a random convex polygon cut along the sides of one or two boxes,
// in shuffled order: some of another kind, some dropped or repeated, some
// carrying stale neighbour maps or an extra corner on an edge, and sometimes the tiles right of the first
// box folded upward so joins across the fold are not planar.
PolygonList RandomTiling(VertexStore& store, std::mt19937& random)
{
    // Cuts start between 100 and 800 and boxes are 60 to 300 wide, so a box may reach past 1000
    // and have sides that miss the polygon. That varies the number of tiles.
    std::uniform_real_distribution<float> coordinate(0.0f, 1000.0f), cut(100.0f, 800.0f), size(60.0f, 300.0f);
    PathPolygon points;
    // All points lie at height 0, so the tiles are level unless the fold below raises some.
    for (int i = 0; i < 12; ++i)
        points.m_Outline.push_back(store.FindOrAdd({coordinate(random), coordinate(random), 0.0f}));
    PolygonList tiles(1);
    ZOK::ConvexHull(store, points, tiles[0]);
    const int nBoxes = 1 + int(random() % 2);
    float fFold = 0.0f;
    for (int nBox = 0; nBox < nBoxes; ++nBox) {
        ZOK::NavBox box;
        box.m_fMinX = cut(random);
        box.m_fMaxX = box.m_fMinX + size(random);
        box.m_fMinY = cut(random);
        box.m_fMaxY = box.m_fMinY + size(random);
        if (nBox == 0)
            fFold = box.m_fMinX;
        PolygonList pieces;
        // With false as the last argument the pieces outside the box are kept too, so the tiles
        // still cover the whole hull. A second box cuts the pieces left by the first.
        ZOK::CutByBox(store, pieces, box, tiles, false);
        tiles.swap(pieces);
    }
    const bool bFold = random() % 3 == 0;
    PolygonList out;
    for (PathPolygon& tile : tiles) {
        if (bFold && ZOK::PolygonCentroid(store, tile).x > fFold)
            for (int32_t& nId : tile.m_Outline) {
                // Height grows by half the distance past the fold: a corner 100 to the right of it
                // rises to 50, while one on the fold stays at 0. Tiles on both sides thus keep
                // sharing the fold's vertices and remain neighbours, and only the planarity test
                // can stop their join. Equal positions are raised equally, so folded tiles stay
                // connected among themselves.
                const NavVec3 v = store.Get(nId);
                nId = store.FindOrAdd({v.x, v.y, std::max(0.0f, v.x - fFold) * 0.5f});
            }
        // One roll out of 20 decides everything about a tile, so the special cases exclude each
        // other: 0 drops it, 1 to 3 give kind 1, 4 gives kind -1, and 5, 6 and 7 pick the oddities
        // below. The rest are plain tiles of kind 0.
        const unsigned nRoll = random() % 20;
        if (nRoll == 0)
            continue; // dropped
        tile.m_nKind = nRoll < 4 ? 1 : (nRoll == 4 ? -1 : 0);
        if (nRoll == 5) {
            // This entry is made up and need not match any real neighbour. It shows whether a
            // rebuild clears old maps before filling them.
            tile.m_Neighbours[7] = 1;
            tile.m_Edges[1] = {7};
        }
        if (nRoll == 7) {
            // A corner in the middle of the first edge: the tile across that
            // edge sees this one as a neighbour, not the other way round.
            const NavVec3 v0 = store.Get(tile.m_Outline[0]), v1 = store.Get(tile.m_Outline[1]);
            // Inserting before position 1 puts the midpoint between corners 0 and 1, so the shape
            // is the same but the old edge 0 is now two edges.
            tile.m_Outline.insert(tile.m_Outline.begin() + 1, store.FindOrAdd((v0 + v1) * 0.5f));
        }
        out.push_back(tile);
        if (nRoll == 6)
            out.push_back(tile); // repeated
    }
    // List order sets the ids and decides which polygon looks for a partner first, so shuffling
    // keeps the tests from depending on the order in which the cuts produce tiles.
    std::shuffle(out.begin(), out.end(), random);
    return out;
}

TEST(NavOps, MergeAndListNeighbourhoodFollowTheirRulesOnRandomTilings)
{
    // The fixed seed repeats the same cases from run to run with a given standard library. The
    // distributions and std::shuffle may give other values in another library. All cases draw from
    // this one generator, so a change to one case alters those after it.
    std::mt19937 random(29);
    // These totals guard the comparison itself: if the tilings hardly ever merged, both sides
    // would agree without the joining being exercised. With 3000 tiles in, fewer than 2000 may
    // come out.
    size_t nIn = 0, nOut = 0;
    for (int nCase = 0; nCase < 300; ++nCase) {
        SCOPED_TRACE(nCase);
        VertexStore store;
        const PolygonList tiles = RandomTiling(store, random);

        // Both copies start from the same tiles, stale maps included, and use one store. Their
        // outlines hold vertex ids, which can be compared only within the same store.
        PolygonList expected = tiles, actual = tiles;
        DirectNeighbourhood(store, expected);
        ZOK::RebuildListNeighbourhood(store, actual);
        ExpectSamePolygons(expected, actual);

        PolygonList directIn = tiles, mergeIn = tiles, directOut, mergeOut;
        DirectMerge(store, directIn, directOut);
        ZOK::MergePolygons(store, mergeIn, mergeOut);
        EXPECT_TRUE(mergeIn.empty());
        ExpectSamePolygons(directOut, mergeOut);
        nIn += tiles.size();
        nOut += mergeOut.size();
    }
    // The tilings do merge: a third of the tiles or more are joined into others.
    EXPECT_LT(nOut * 3, nIn * 2);
}

TEST(NavOps, SplitByPlaneSeparatesTheSides)
{
    VertexStore store;
    const PathPolygon square = Square(store, 0, 0, 100);
    ZOK::NavPlane plane;
    // The plane is the set of points whose dot product with the normal equals m_fD, here the line
    // x = 40 seen from above. Below is the side with smaller x, 40 by 100, and above is the
    // remaining 60 by 100.
    plane.m_Normal = {1, 0, 0};
    plane.m_fD = 40.0f;
    PathPolygon below, above;
    ZOK::SplitByPlane(below, above, square, plane, store);
    EXPECT_FLOAT_EQ(ZOK::PolygonArea(store, below), 4000.0f);
    EXPECT_FLOAT_EQ(ZOK::PolygonArea(store, above), 6000.0f);
    plane.m_fD = -10.0f; // the whole square lies above
    ZOK::SplitByPlane(below, above, square, plane, store);
    // The previous call left a strip in below, so this also checks that old output is replaced.
    EXPECT_TRUE(below.m_Outline.empty());
    EXPECT_EQ(above.m_Outline, square.m_Outline);
    plane.m_fD = 0.5f; // an edge within 1 of the plane counts as on it
    ZOK::SplitByPlane(below, above, square, plane, store);
    // The edge at x = 0 is 0.5 below the plane. Taken strictly, it would split off a sliver half a
    // unit wide.
    EXPECT_TRUE(below.m_Outline.empty());
    EXPECT_EQ(above.m_Outline.size(), 4u);
}

TEST(NavOps, SubtractConvexLeavesThePartsOutsideTheClipper)
{
    VertexStore store;
    PathPolygon subject = Square(store, 0, 0, 100, 2);
    struct Case {
        PathPolygon clipper;
        float fArea;
        // An upper bound rather than an exact count, as the same remainder can be divided in
        // several ways. Area, convexity and winding are what must hold.
        size_t nMaxPieces;
    };
    // Inside, 10000 - 2500 leaves 7500. Over the corner, the overlap is 50 by 50, again 7500. The
    // last clipper is a diamond reaching 70 from the centre (50, 50), which leaves a right
    // triangle with legs of 30 at each corner, 4 * 450 = 1800.
    Case cases[] = {
        {Square(store, -10, -10, 120), 0.0f, 0},        // covers the subject
        {Square(store, 25, 25, 50), 7500.0f, 4},       // strictly inside
        {Square(store, 50, -50, 100), 7500.0f, 2},     // over a corner
        {Square(store, 500, 500, 100), 10000.0f, 1},   // apart
        {MakePolygon(store, {{50, -20, 0}, {120, 50, 0}, {50, 120, 0}, {-20, 50, 0}}), 1800.0f, 4},
    };
    for (Case& c : cases) {
        PolygonList out;
        ZOK::SubtractConvex(subject, c.clipper, store, out);
        EXPECT_LE(out.size(), c.nMaxPieces);
        EXPECT_NEAR(TotalArea(store, out), c.fArea, 1.0f);
        ExpectConvexCounterClockwise(store, out);
        for (const PathPolygon& piece : out)
            EXPECT_EQ(piece.m_nKind, 2);
    }
}

TEST(NavOps, SubtractConvexOnPlaneWorksInTheSharedPlane)
{
    VertexStore store;
    PathPolygon world = Square(store, 0, 0, 10000);
    // A ramp rising 1 in 2 along x, and a clipper in the same plane.
    PathPolygon ramp = MakePolygon(store, {{0, 0, 0}, {200, 0, 100}, {200, 200, 100}, {0, 200, 0}}, -1);
    // The hole's corners satisfy z = x / 2 like the ramp's, which puts both in one plane. Seen
    // from above it is 100 by 100.
    PathPolygon hole = MakePolygon(store, {{50, 50, 25}, {150, 50, 75}, {150, 150, 75}, {50, 150, 25}}, -1);
    PolygonList out;
    ZOK::SubtractConvexOnPlane(ramp, hole, world, store, out);
    ASSERT_FALSE(out.empty());
    float fPlanArea = 0.0f;
    for (PathPolygon& piece : out) {
        // The area is the one seen from above. Measured along the slope it would be about 1.118
        // times as large, some 33541 in total, and miss the expected 30000 by far more than the
        // tolerance.
        fPlanArea += ZOK::PolygonArea(store, piece);
        EXPECT_EQ(piece.m_nKind, -1);
        for (int32_t nId : piece.m_Outline) // still on the ramp
            EXPECT_NEAR(store.Get(nId).z, store.Get(nId).x * 0.5f, 2.0f);
    }
    EXPECT_NEAR(fPlanArea, 40000.0f - 10000.0f, 300.0f);
    // A clipper in another plane leaves the subject whole.
    PathPolygon level = Square(store, 50, 50, 100, -1, 300);
    out.clear();
    ZOK::SubtractConvexOnPlane(ramp, level, world, store, out);
    ASSERT_EQ(out.size(), 1u);
    // The level square overlaps the ramp when seen from above, so it is the difference in plane
    // that keeps it from cutting.
    EXPECT_EQ(out[0].m_Outline, ramp.m_Outline);
}

TEST(NavOps, ConvexHullKeepsTheCornersOnly)
{
    VertexStore store;
    // Besides the four corners there are two points inside, (50, 50) and (30, 70), and two on the
    // sides, (50, 0) and (100, 50). The points on the sides are the harder ones to drop, since
    // they lie on the hull's outline.
    PathPolygon points = MakePolygon(store, {{50, 50, 0},
                                             {100, 100, 0},
                                             {0, 0, 0},
                                             {100, 0, 0},
                                             {50, 0, 0},
                                             {0, 100, 0},
                                             {30, 70, 0},
                                             {100, 50, 0}});
    PathPolygon hull;
    ZOK::ConvexHull(store, points, hull);
    EXPECT_EQ(hull.m_Outline.size(), 4u);
    EXPECT_FLOAT_EQ(ZOK::PolygonArea(store, hull), 10000.0f);
    // The hull starts at (0, 0) although that point is third in the input. Looking up a position
    // already in the store gives back its id, so ids can be compared directly.
    EXPECT_EQ(hull.m_Outline[0], store.FindOrAdd({0, 0, 0}));
    PathPolygon line = MakePolygon(store, {{10, 0, 0}, {30, 0, 0}, {0, 0, 0}, {20, 0, 0}});
    ZOK::ConvexHull(store, line, hull);
    // Points on one line have no area, and the hull shrinks to the two ends. Callers can therefore
    // get an outline with fewer than three corners.
    EXPECT_EQ(hull.m_Outline, (std::vector<int32_t>{store.FindOrAdd({0, 0, 0}), store.FindOrAdd({30, 0, 0})}));
}

TEST(NavOps, OffsetOutlineAndWingsLeaveThePolygon)
{
    VertexStore store;
    const PathPolygon square = Square(store, 1000, 1000, 100, 4);
    PathPolygon offset;
    ZOK::OffsetOutline(store, offset, square, 10.0f);
    // Each corner becomes three points: out along the incoming edge's normal, out along the
    // diagonal, and out along the outgoing edge's normal. Four corners give 12.
    ASSERT_EQ(offset.m_Outline.size(), 12u);
    EXPECT_EQ(offset.m_nKind, 4);
    const NavVec3 first = store.Get(offset.m_Outline[0]), corner = store.Get(offset.m_Outline[1]),
                  last = store.Get(offset.m_Outline[2]);
    EXPECT_NEAR(first.x, 990.0f, 1e-3f); // out along the incoming edge's normal (the edge runs down x = 1000)
    EXPECT_NEAR(first.y, 1000.0f, 1e-3f);
    // The diagonal point is also 10 away from the corner, about 7.07 along each axis, so the
    // offset outline cuts the corner instead of running to (990, 990).
    EXPECT_NEAR(corner.x, 1000.0f - 10.0f * std::sqrt(0.5f), 1e-3f);
    EXPECT_NEAR(corner.y, 1000.0f - 10.0f * std::sqrt(0.5f), 1e-3f);
    EXPECT_NEAR(last.y, 990.0f, 1e-3f);
    EXPECT_GT(ZOK::PolygonArea(store, offset), ZOK::PolygonArea(store, square));

    PolygonList list{square, Square(store, 1100, 1000, 100, 4)};
    PolygonList wings;
    ZOK::BuildWings(store, list, 20.0f, wings);
    // Two squares have eight edges, and the common one at x = 1100 counts once in each, which
    // leaves six.
    ASSERT_EQ(wings.size(), 6u); // the shared edge gets none
    for (const PathPolygon& wing : wings) {
        ASSERT_EQ(wing.m_Outline.size(), 4u);
        const NavVec3 a = store.Get(wing.m_Outline[0]), tip = store.Get(wing.m_Outline[1]);
        const NavVec3 out = tip - a;
        // A wing leans at 45 degrees, so its length of 20 splits into about 14.14 outward and
        // 14.14 in height. The absolute value accepts a wing leaning up or down.
        EXPECT_NEAR(std::fabs(out.z), 20.0f * std::sqrt(0.5f), 0.01f);
        EXPECT_NEAR(std::hypot(out.x, out.y), 20.0f * std::sqrt(0.5f), 0.01f);
        // Away from the pair's box.
        const bool bOutside = tip.x < 1000.0f || tip.x > 1200.0f || tip.y < 1000.0f || tip.y > 1100.0f;
        EXPECT_TRUE(bOutside) << tip.x << " " << tip.y;
        EXPECT_EQ(wing.m_nKind, 4);
    }
}

TEST(NavOps, CutByBoxAndGrownBox)
{
    VertexStore store;
    const PathPolygon square = Square(store, 0, 0, 100);
    ZOK::NavBox box;
    box.m_fMinX = 25;
    box.m_fMinY = 25;
    box.m_fMaxX = 75;
    box.m_fMaxY = 75;
    PolygonList inside;
    ZOK::CutByBox(store, inside, box, {square}, true);
    ASSERT_EQ(inside.size(), 1u);
    EXPECT_FLOAT_EQ(ZOK::PolygonArea(store, inside[0]), 2500.0f);
    PolygonList all;
    ZOK::CutByBox(store, all, box, {square}, false);
    // The lines x = 25, x = 75, y = 25 and y = 75 each run across the whole square, giving three
    // columns by three rows and not just the box and a ring around it.
    EXPECT_EQ(all.size(), 9u); // every piece is cut by every side
    EXPECT_NEAR(TotalArea(store, all), 10000.0f, 0.5f);
    ExpectConvexCounterClockwise(store, all);

    // A box touching the subject's edge still cuts it (grown by 20).
    PathPolygon subject = square;
    subject.m_Neighbours[7] = 1;
    ZOK::NavBox touching;
    touching.m_fMinX = 100;
    touching.m_fMinY = 40;
    touching.m_fMaxX = 150;
    touching.m_fMaxY = 60;
    PolygonList pieces;
    ZOK::CutByGrownBox(store, touching, subject, pieces);
    EXPECT_TRUE(subject.m_Neighbours.empty());
    // Grown by 20, the box spans 80 to 170 in x and 20 to 80 in y. The side at 170 misses the
    // square, so there are two columns and three rows.
    EXPECT_EQ(pieces.size(), 6u); // cut at x = 80, y = 80 and y = 20
    EXPECT_NEAR(TotalArea(store, pieces), 10000.0f, 0.5f);
    touching.m_fMinX = 101;
    pieces.clear();
    ZOK::CutByGrownBox(store, touching, subject, pieces);
    // Grown, this box would start at 81 and still reach into the square. It stays whole because
    // the box is tested for contact as given, before it grows.
    EXPECT_EQ(pieces.size(), 1u);
}

TEST(NavOps, IntersectionSegmentOfTwoPlanes)
{
    VertexStore store;
    PathPolygon floor = Square(store, 0, 0, 100);
    // A ramp rising across the floor, crossing height 0 at x = 50.
    PathPolygon ramp = MakePolygon(store, {{20, 10, -30}, {80, 10, 30}, {80, 90, 30}, {20, 90, -30}}, -1);
    // The ramp's height is x - 50, so it meets the floor along x = 50. Its own sides limit that
    // line to y from 10 to 90, shorter than the floor's 0 to 100, hence the length of 80.
    int32_t nEnd1 = -1, nEnd2 = -1;
    ASSERT_TRUE(ZOK::PolygonIntersectionSegment(store, floor, ramp, nEnd1, nEnd2));
    const NavVec3 e1 = store.Get(nEnd1), e2 = store.Get(nEnd2);
    EXPECT_NEAR(e1.x, 50.0f, 0.01f);
    EXPECT_NEAR(e2.x, 50.0f, 0.01f);
    // Which end comes first is left open, so only the distance between them is checked.
    EXPECT_NEAR(std::fabs(e1.y - e2.y), 80.0f, 0.01f);
    PathPolygon high = Square(store, 0, 0, 100, -1, 50);
    // Two level polygons at heights 0 and 50 are parallel and have no common line, though one lies
    // right above the other.
    EXPECT_FALSE(ZOK::PolygonIntersectionSegment(store, floor, high, nEnd1, nEnd2));
}

TEST(NavOps, FlattenTiltAndWorldOutline)
{
    VertexStore store;
    PathPolygon ramp = MakePolygon(store, {{0, 0, 0}, {100, 0, 100}, {100, 100, 100}, {0, 100, 0}}, -2);
    PathPolygon flat;
    ZOK::FlattenPolygonAt(store, ramp, 7.0f, flat);
    // Equal vertex ids mean that no corner was moved or replaced for kind -2, while the kind 1
    // square below is brought to height 7.
    EXPECT_EQ(flat.m_Outline, ramp.m_Outline); // surfaces stay as they are
    PathPolygon terrain = Square(store, 0, 0, 100, 1, 40);
    PathPolygon lowered;
    ZOK::FlattenPolygonAt(store, terrain, 7.0f, lowered);
    ASSERT_EQ(lowered.m_Outline.size(), 4u);
    EXPECT_EQ(store.Get(lowered.m_Outline[2]).z, 7.0f);
    EXPECT_EQ(lowered.m_nKind, 1);

    // Level ground tilted along a line rising 1 in 1 along x.
    PathPolygon level = Square(store, 0, 0, 100);
    PathPolygon tilted;
    ZOK::TiltPolygonAlongLine(store, {0, 50, 0}, {100, 50, 100}, level, tilted);
    ASSERT_EQ(tilted.m_Outline.size(), 4u);
    ZOK::NavPlane plane = tilted.GetPlane(store);
    // Along the line height equals x, so the normal has equal parts in x and z, each about 0.707.
    // Its sign depends on which way the normal points, hence the absolute value.
    EXPECT_NEAR(std::fabs(plane.m_Normal.x), std::sqrt(0.5f), 1e-3f);

    PathPolygon world = Square(store, 0, 0, 1000);
    PathPolygon onRamp;
    // The world's outline is carried onto the ramp's plane z = x, far beyond the ramp itself: the
    // corners at x = 1000 end up near height 1000.
    ZOK::WorldOutlineOnPlane(store, world, ramp, onRamp);
    ASSERT_EQ(onRamp.m_Outline.size(), 4u);
    for (int32_t nId : onRamp.m_Outline)
        EXPECT_LE(std::fabs(ZOK::PlaneDistance(ramp.GetPlane(store), store.Get(nId))), 1.0f);
    PathPolygon onFloor;
    ZOK::WorldOutlineOnPlane(store, world, terrain, onFloor);
    // For the level kind 1 polygon the world's outline comes back with the same vertices, although
    // that polygon lies at height 40 and the world at 0.
    EXPECT_EQ(onFloor.m_Outline, world.m_Outline);
}

} // namespace
