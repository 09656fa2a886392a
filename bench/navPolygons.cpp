// The navigation mesh's polygon code beside outside references, on the same
// random inputs in one run: SubtractConvex against Clipper's difference,
// MergePolygons against Clipper's union (convex polygons of up to 16
// vertices), and the convex decomposition against CGAL's
// approx_convex_partition_2 (Epick kernel), with piece counts.
#include <benchmark/benchmark.h>
#include <clipper.hpp>

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Partition_traits_2.h>
#include <CGAL/partition_2.h>

#include <cmath>
#include <list>
#include <random>

#include "ZOK/pathfinding/navDecompose.h"
#include "ZOK/pathfinding/navOps.h"

namespace {

using ZOK::PathPolygon;
using ZOK::VertexStore;

// The inputs the six benchmarks share. Outlines hold vertex ids, not coordinates, so a polygon has
// a meaning only together with this store or a copy of it. Each benchmark brings the shapes into
// the form its library takes outside the timed part, and the two sides of a comparison work on the
// same shapes.
struct Inputs {
    VertexStore store;
    std::vector<std::pair<PathPolygon, PathPolygon>> pairs; // subject, clipper
    std::vector<std::vector<PathPolygon>> tiles;            // pieces sharing edges
    std::vector<PathPolygon> stars;                          // simple outlines
};

// Takes the convex hull of 16 random points in a square of side 1000, so the result has at most 16
// vertices and often fewer. Points inside the hull were added to the store as well, though no
// returned outline refers to them.
PathPolygon RandomConvex(VertexStore& store, std::mt19937& random)
{
    std::uniform_real_distribution<float> coordinate(0.0f, 1000.0f);
    // Serves only as a list of ids for ConvexHull; in this order the points form no usable
    // outline.
    PathPolygon points;
    for (int i = 0; i < 16; ++i)
        points.m_Outline.push_back(store.FindOrAdd({coordinate(random), coordinate(random), 0.0f}));
    PathPolygon hull;
    ZOK::ConvexHull(store, points, hull);
    return hull;
}

const Inputs& GetInputs()
{
    // Built on the first call and kept. The benchmarks ask for it before their loops, so the
    // building is not timed.
    static Inputs s_Inputs = [] {
        Inputs inputs;
        // One generator feeds the three loops in turn: an extra draw in one of them changes every
        // shape made after it.
        std::mt19937 random(7);
        for (int i = 0; i < 200; ++i)
            inputs.pairs.emplace_back(RandomConvex(inputs.store, random), RandomConvex(inputs.store, random));
        // The lower corner lies between 100 and 900 and the sides are 100 long, so a box stays
        // within the square the hulls come from: a draw of 250 gives 250 to 350. It may still miss
        // its hull.
        std::uniform_real_distribution<float> cut(100.0f, 900.0f);
        for (int i = 0; i < 200; ++i) {
            ZOK::NavBox box;
            box.m_fMinX = cut(random);
            box.m_fMaxX = box.m_fMinX + 100.0f;
            box.m_fMinY = cut(random);
            box.m_fMaxY = box.m_fMinY + 100.0f;
            std::vector<PathPolygon> tiles;
            ZOK::CutByBox(inputs.store, tiles, box, {RandomConvex(inputs.store, random)}, false);
            inputs.tiles.push_back(std::move(tiles));
        }
        std::uniform_real_distribution<float> radius(200.0f, 1000.0f);
        for (int i = 0; i < 200; ++i) {
            PathPolygon star;
            // Runs from 8 to 32 vertices: i = 0 gives 8, i = 24 gives 32 and i = 25 starts at 8
            // again.
            const int n = 8 + i % 25;
            for (int k = 0; k < n; ++k) {
                // Only the radius is random. The angle rises in equal steps of at most 45 degrees,
                // so the outline goes counterclockwise round (5000, 5000) and cannot cross itself.
                const float fAngle = float(k) * 6.2831853f / float(n), r = radius(random);
                star.m_Outline.push_back(
                    inputs.store.FindOrAdd({5000.0f + r * std::cos(fAngle), 5000.0f + r * std::sin(fAngle), 0.0f}));
            }
            inputs.stars.push_back(std::move(star));
        }
        return inputs;
    }();
    return s_Inputs;
}

// Clipper works on integers, so coordinates are scaled by 1000 and rounded: 12.3456 becomes 12346.
// The height is dropped and the vertex order kept.
ClipperLib::Path ToClipper(const VertexStore& store, const PathPolygon& polygon)
{
    ClipperLib::Path path;
    for (int32_t nId : polygon.m_Outline)
        path.emplace_back(ClipperLib::cInt(std::llround(store.Get(nId).x * 1000.0)),
                          ClipperLib::cInt(std::llround(store.Get(nId).y * 1000.0)));
    return path;
}

void BM_SubtractConvex(benchmark::State& state)
{
    const Inputs& inputs = GetInputs();
    // Work on a copy of the store so repeated runs start alike.
    VertexStore store = inputs.store;
    std::vector<std::pair<PathPolygon, PathPolygon>> pairs = inputs.pairs;
    size_t nPieces = 0;
    // The store is copied once, not per pass, so vertices added in the first pass are still there
    // in later ones.
    for (auto _ : state)
        for (auto& [subject, clipper] : pairs) {
            std::vector<PathPolygon> out;
            ZOK::SubtractConvex(subject, clipper, store, out);
            nPieces += out.size();
            benchmark::DoNotOptimize(out.data());
        }
    // One item is one pair, as in BM_ClipperDifference, so the two rates compare directly.
    state.SetItemsProcessed(int64_t(state.iterations() * pairs.size()));
}
BENCHMARK(BM_SubtractConvex);

void BM_ClipperDifference(benchmark::State& state)
{
    const Inputs& inputs = GetInputs();
    std::vector<std::pair<ClipperLib::Path, ClipperLib::Path>> paths;
    for (const auto& [subject, clipper] : inputs.pairs)
        paths.emplace_back(ToClipper(inputs.store, subject), ToClipper(inputs.store, clipper));
    for (auto _ : state)
        for (const auto& [subject, clipper] : paths) {
            // A Clipper object gathers the paths added to it, so each pair needs a new one; its
            // set-up is part of the time.
            ClipperLib::Clipper c;
            c.AddPath(subject, ClipperLib::ptSubject, true);
            c.AddPath(clipper, ClipperLib::ptClip, true);
            ClipperLib::Paths solution;
            // The default fill rule is even-odd, which for a single convex outline on each side
            // selects the same area as non-zero.
            c.Execute(ClipperLib::ctDifference, solution);
            benchmark::DoNotOptimize(solution.data());
        }
    state.SetItemsProcessed(int64_t(state.iterations() * paths.size()));
}
BENCHMARK(BM_ClipperDifference);

void BM_MergePolygons(benchmark::State& state)
{
    const Inputs& inputs = GetInputs();
    // The merge gets the store as const and cannot add vertices through it, so no copy is needed
    // here.
    const VertexStore& store = inputs.store;
    std::vector<std::vector<PathPolygon>> lists(inputs.tiles.size());
    for (auto _ : state) {
        // The merge consumes its input while Clipper only reads its paths:
        // the fresh copies are made outside the timed part.
        state.PauseTiming();
        for (size_t i = 0; i < lists.size(); ++i)
            lists[i] = inputs.tiles[i];
        state.ResumeTiming();
        for (std::vector<PathPolygon>& input : lists) {
            std::vector<PathPolygon> output;
            ZOK::MergePolygons(store, input, output);
            benchmark::DoNotOptimize(output.data());
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations() * inputs.tiles.size()));
}
BENCHMARK(BM_MergePolygons);

void BM_ClipperUnion(benchmark::State& state)
{
    const Inputs& inputs = GetInputs();
    std::vector<ClipperLib::Paths> sets;
    for (const std::vector<PathPolygon>& tiles : inputs.tiles) {
        ClipperLib::Paths paths;
        for (const PathPolygon& tile : tiles)
            paths.push_back(ToClipper(inputs.store, tile));
        sets.push_back(std::move(paths));
    }
    for (auto _ : state)
        for (const ClipperLib::Paths& paths : sets) {
            ClipperLib::Clipper c;
            c.AddPaths(paths, ClipperLib::ptSubject, true);
            ClipperLib::Paths solution;
            // Under the even-odd rule an area covered by two tiles would count as outside;
            // non-zero keeps it in the union.
            c.Execute(ClipperLib::ctUnion, solution, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
            benchmark::DoNotOptimize(solution.data());
        }
    state.SetItemsProcessed(int64_t(state.iterations() * sets.size()));
}
BENCHMARK(BM_ClipperUnion);

void BM_DecomposeConvex(benchmark::State& state)
{
    const Inputs& inputs = GetInputs();
    ZOK::TriangulationWork work;
    size_t nPieces = 0;
    for (auto _ : state) {
        // Reset on each pass, so the counter shows the pieces of one pass over the stars, however
        // many iterations ran.
        nPieces = 0;
        for (const PathPolygon& star : inputs.stars) {
            std::vector<PathPolygon> pieces;
            ZOK::DecomposeConvex(inputs.store, star, pieces, work);
            nPieces += pieces.size();
        }
    }
    state.counters["pieces"] = double(nPieces);
    state.SetItemsProcessed(int64_t(state.iterations() * inputs.stars.size()));
}
BENCHMARK(BM_DecomposeConvex);

void BM_CgalApproxConvexPartition(benchmark::State& state)
{
    using Traits = CGAL::Partition_traits_2<CGAL::Exact_predicates_inexact_constructions_kernel>;
    const Inputs& inputs = GetInputs();
    std::vector<std::vector<Traits::Point_2>> outlines;
    for (const PathPolygon& star : inputs.stars) {
        std::vector<Traits::Point_2> points;
        // CGAL expects a simple counterclockwise outline, which the rising angles in GetInputs
        // provide. The float coordinates convert to the kernel's doubles without loss.
        for (int32_t nId : star.m_Outline)
            points.emplace_back(inputs.store.Get(nId).x, inputs.store.Get(nId).y);
        outlines.push_back(std::move(points));
    }
    size_t nPieces = 0;
    for (auto _ : state) {
        nPieces = 0;
        for (const auto& points : outlines) {
            std::list<Traits::Polygon_2> parts;
            CGAL::approx_convex_partition_2(points.begin(), points.end(), std::back_inserter(parts));
            nPieces += parts.size();
        }
    }
    state.counters["pieces"] = double(nPieces);
    state.SetItemsProcessed(int64_t(state.iterations() * outlines.size()));
}
BENCHMARK(BM_CgalApproxConvexPartition);

} // namespace
