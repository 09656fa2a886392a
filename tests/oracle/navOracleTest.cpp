// The navigation mesh's subtraction, merging and convex decomposition
// against outside references on the same random inputs: Clipper's
// difference and union (areas) and CGAL's convex partitions (piece counts).
//
// Areas may differ by what the 3-unit vertex merge and the 1-unit plane band
// move: every corner the mesh code makes or keeps lies within 3 units of the
// exact one, so the area can change by at most 3 units along every edge of
// both inputs. The bound is 3 x (perimeter of subject + perimeter of
// clipper); the largest difference seen is printed.
#include <clipper.hpp>

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Partition_traits_2.h>
#include <CGAL/partition_2.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <list>
#include <random>

#include "ZOK/pathfinding/navClip.h"
#include "ZOK/pathfinding/navDecompose.h"
#include "ZOK/pathfinding/navOps.h"
#include "navTestUtil.h"

namespace {

using ZOK::PathPolygon;
using ZOK::VertexStore;

constexpr double kClipperScale = 1000.0;

// Drops z, so areas are compared in plan. The corners keep the outline's order, and with it the
// sign of its area.
ClipperLib::Path ToClipper(const VertexStore& store, const PathPolygon& polygon)
{
    ClipperLib::Path path;
    for (int32_t nId : polygon.m_Outline) {
        const ZOK::NavVec3 v = store.Get(nId);
        path.emplace_back(ClipperLib::cInt(std::llround(v.x * kClipperScale)),
                          ClipperLib::cInt(std::llround(v.y * kClipperScale)));
    }
    return path;
}

// Passing null for pClipper leaves the subjects alone, which is how the merging test asks for a
// plain union. Coordinates carry the scale once and areas carry it twice, hence the division by
// its square.
double ClipperArea(const VertexStore& store, const std::vector<PathPolygon>& subjects, const PathPolygon* pClipper,
                   ClipperLib::ClipType type)
{
    ClipperLib::Clipper clipper;
    for (const PathPolygon& subject : subjects)
        clipper.AddPath(ToClipper(store, subject), ClipperLib::ptSubject, true);
    if (pClipper)
        clipper.AddPath(ToClipper(store, *pClipper), ClipperLib::ptClip, true);
    ClipperLib::Paths solution;
    // Under the non-zero rule a spot covered by several subjects of the same winding counts as
    // covered once, so tiles that touch or overlap slightly do not add area twice.
    clipper.Execute(type, solution, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    double fArea = 0.0;
    // Clipper returns holes wound against outer contours, and Area is signed, so a clipper lying
    // wholly inside the subject is taken off by this plain sum.
    for (const ClipperLib::Path& path : solution)
        fArea += ClipperLib::Area(path);
    return fArea / (kClipperScale * kClipperScale);
}

// The index taken modulo n adds the closing edge from the last corner back to the first. An empty
// outline gives 0, because the loop does not run.
float Perimeter(const VertexStore& store, const PathPolygon& polygon)
{
    float fLength = 0.0f;
    const size_t n = polygon.m_Outline.size();
    for (size_t i = 0; i < n; ++i)
        fLength += ZOK::Length(store.Get(polygon.m_Outline[(i + 1) % n]) - store.Get(polygon.m_Outline[i]));
    return fLength;
}

// The hull of random points: a random convex counter-clockwise polygon.
PathPolygon RandomConvex(VertexStore& store, std::mt19937& random, int nPoints, float fSize)
{
    // The hull usually keeps fewer corners than nPoints, since inner points drop out and FindOrAdd
    // can give near points one id. The result can therefore have under three corners, which the
    // callers check before using it.
    std::uniform_real_distribution<float> coordinate(0.0f, fSize);
    PathPolygon points;
    for (int i = 0; i < nPoints; ++i)
        points.m_Outline.push_back(store.FindOrAdd({coordinate(random), coordinate(random), 0.0f}));
    PathPolygon hull;
    ZOK::ConvexHull(store, points, hull);
    return hull;
}

// A star-shaped simple outline round a centre.
PathPolygon RandomStar(VertexStore& store, std::mt19937& random, int n)
{
    // Angles rise evenly, so the outline runs counter-clockwise and cannot cross itself whatever
    // radii are drawn. With the 5 to 24 corners used below, neighbours are at least about 52 units
    // apart (radius 200, 15 degrees), well clear of the 3-unit vertex merge.
    std::uniform_real_distribution<float> radius(200.0f, 1000.0f);
    PathPolygon outline;
    for (int i = 0; i < n; ++i) {
        const float fAngle = float(i) * 6.2831853f / float(n);
        const float r = radius(random);
        outline.m_Outline.push_back(
            store.FindOrAdd({5000.0f + r * std::cos(fAngle), 5000.0f + r * std::sin(fAngle), 0.0f}));
    }
    return outline;
}

TEST(NavOracle, SubtractionMatchesClipperDifference)
{
    // The fixed seed repeats the same inputs on each run, so the case number in a failure's trace
    // is enough to find its polygons again.
    std::mt19937 random(141);
    float fLargestConvex = 0.0f, fLargestWalk = 0.0f;
    int nCompared = 0;
    for (int nCase = 0; nCase < 300; ++nCase) {
        VertexStore store;
        // The subject's point count cycles through 4 to 16, and the clipper's moves on by one
        // every 13 cases. The first 169 cases thus cover each pairing of the two counts, and the
        // rest begin a second round.
        PathPolygon subject = RandomConvex(store, random, 4 + nCase % 13, 1000.0f);
        PathPolygon clipper = RandomConvex(store, random, 4 + (nCase / 13) % 13, 1000.0f);
        if (subject.m_Outline.size() < 3 || clipper.m_Outline.size() < 3)
            continue;
        SCOPED_TRACE(nCase);
        // The reference is built from the corners as the store holds them, so whatever FindOrAdd
        // did to the random points is in both results and does not count as a difference.
        const double fReference = ClipperArea(store, {subject}, &clipper, ClipperLib::ctDifference);
        const float fBound = 3.0f * (Perimeter(store, subject) + Perimeter(store, clipper));

        std::vector<PathPolygon> convexPieces, walkPieces;
        // Both subtractions get the same input and are judged separately, so an error in one
        // cannot hide behind the other. The convexity checks are needed beside the area check, as
        // a wrong split can still add up to the right area.
        ZOK::SubtractConvex(subject, clipper, store, convexPieces);
        ZOK::SubtractPolygon(store, subject, clipper, walkPieces);
        ZOKTest::ExpectConvexCounterClockwise(store, convexPieces);
        ZOKTest::ExpectConvexCounterClockwise(store, walkPieces);
        const float fConvex = std::fabs(ZOKTest::TotalArea(store, convexPieces) - float(fReference));
        const float fWalk = std::fabs(ZOKTest::TotalArea(store, walkPieces) - float(fReference));
        EXPECT_LE(fConvex, fBound);
        EXPECT_LE(fWalk, fBound);
        fLargestConvex = std::max(fLargestConvex, fConvex);
        fLargestWalk = std::max(fLargestWalk, fWalk);
        ++nCompared;
    }
    std::printf("difference: %d cases; largest area difference %.2f (convex cuts), %.2f (boundary walk)\n", nCompared,
                double(fLargestConvex), double(fLargestWalk));
}

TEST(NavOracle, MergingMatchesClipperUnion)
{
    std::mt19937 random(144);
    std::uniform_real_distribution<float> cut(100.0f, 900.0f);
    float fLargest = 0.0f;
    for (int nCase = 0; nCase < 100; ++nCase) {
        VertexStore store;
        const PathPolygon subject = RandomConvex(store, random, 12, 1000.0f);
        if (subject.m_Outline.size() < 3)
            continue;
        SCOPED_TRACE(nCase);
        // Tiles sharing edges: the subject cut along a random box's sides.
        ZOK::NavBox box;
        // The box is 100 units square and stays within the 0 to 1000 range the points are drawn
        // from. It can still miss the hull near a corner of that range.
        box.m_fMinX = cut(random);
        box.m_fMaxX = box.m_fMinX + 100.0f;
        box.m_fMinY = cut(random);
        box.m_fMaxY = box.m_fMinY + 100.0f;
        std::vector<PathPolygon> tiles;
        ZOK::CutByBox(store, tiles, box, {subject}, false);
        // The reference is the union of the tiles, not the area of the subject, so what the
        // cutting moved is not charged to the merging.
        const double fReference = ClipperArea(store, tiles, nullptr, ClipperLib::ctUnion);
        const size_t nTiles = tiles.size();
        std::vector<PathPolygon> merged;
        ZOK::MergePolygons(store, tiles, merged);
        ZOKTest::ExpectConvexCounterClockwise(store, merged);
        // Merging may leave the count as it is but must not raise it. A tile that got lost would
        // pass here and is caught by the area comparison below.
        EXPECT_LE(merged.size(), nTiles);
        const float fDifference = std::fabs(ZOKTest::TotalArea(store, merged) - float(fReference));
        EXPECT_LE(fDifference, 3.0f * Perimeter(store, subject));
        fLargest = std::max(fLargest, fDifference);
    }
    std::printf("union: largest area difference %.2f\n", double(fLargest));
}

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using Traits = CGAL::Partition_traits_2<Kernel>;

// CGAL expects a simple counter-clockwise outline for both partitions, which RandomStar provides.
std::list<Traits::Polygon_2> CgalPartition(const VertexStore& store, const PathPolygon& outline, bool bOptimal)
{
    std::vector<Traits::Point_2> points;
    for (int32_t nId : outline.m_Outline)
        points.emplace_back(store.Get(nId).x, store.Get(nId).y);
    std::list<Traits::Polygon_2> parts;
    if (bOptimal)
        CGAL::optimal_convex_partition_2(points.begin(), points.end(), std::back_inserter(parts));
    else
        CGAL::approx_convex_partition_2(points.begin(), points.end(), std::back_inserter(parts));
    return parts;
}

TEST(NavOracle, DecompositionAgainstCgalPartitions)
{
    std::mt19937 random(143);
    // The largest ratio is kept as a fraction that starts at 0/1, so the first case measured
    // replaces it.
    size_t nOurs = 0, nApprox = 0, nOptimal = 0, nMaxRatioOurs = 0, nMaxRatioOptimal = 1;
    for (int nCase = 0; nCase < 150; ++nCase) {
        VertexStore store;
        const int n = 5 + nCase % 20;
        const PathPolygon outline = RandomStar(store, random, n);
        SCOPED_TRACE(nCase);
        std::vector<PathPolygon> pieces;
        ZOK::DecomposeConvex(store, outline, pieces);
        for (const PathPolygon& piece : pieces)
            EXPECT_TRUE(ZOK::IsConvex(store, piece));
        // The tolerance is one square unit, not the per-edge bound, because nothing is clipped
        // here. Outlines can reach about 3 million square units, where neighbouring floats are
        // 0.25 apart, so 1.0 leaves room for a few rounding steps.
        EXPECT_NEAR(ZOKTest::TotalArea(store, pieces), ZOK::PolygonArea(store, outline), 1.0f);
        nOurs += pieces.size();
        nApprox += CgalPartition(store, outline, false).size();
        // The optimal partition's cost climbs steeply with the corner count, so it is computed for
        // the outlines of 5 to 10 corners alone.
        if (n <= 10) {
            const size_t nBest = CgalPartition(store, outline, true).size();
            // Four times the optimum is the classical guarantee for convex pieces made by joining
            // triangles, so a larger count means pieces were left unjoined.
            EXPECT_LE(pieces.size(), 4 * nBest);
            nOptimal += nBest;
            // The fractions are compared by cross-multiplying, which stays exact. With 3/2 stored,
            // 4 pieces against 3 gives 4 x 2 = 8, not above 3 x 3 = 9, and 3/2 stays.
            if (pieces.size() * nMaxRatioOptimal > nMaxRatioOurs * nBest) {
                nMaxRatioOurs = pieces.size();
                nMaxRatioOptimal = nBest;
            }
        }
    }
    std::printf("partition: %zu pieces ours, %zu CGAL approximate; largest ratio to the optimum %zu/%zu\n", nOurs,
                nApprox, nMaxRatioOurs, nMaxRatioOptimal);
}

} // namespace
