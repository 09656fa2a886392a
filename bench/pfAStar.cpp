// The grid pathfinder against Boost Graph's astar_search on the same
// 4-connected grids, in the same run: 512 x 512 and 2048 x 2048 cells with
// 20 % and 35 % of the cells blocked at random, and a 512 x 512 maze of
// one-cell corridors. Costs are uniform (every step costs the same in both),
// so both sides are given the same problem.
//
// Boost runs on a compressed-sparse-row graph of the passable cells with a
// Manhattan heuristic, stopping at the goal; its property maps are reset
// only where a query touched them, so neither side pays for the grid size
// per query. Expansions are the cells taken from the open list (Boost:
// examine_vertex).
//
// Our search weighs its Manhattan heuristic four times (h = 4 x Manhattan
// x cell cost), so it is not the optimal search Boost's plain A* is: its
// paths are longer and it expands far fewer cells. The nearest figures are
// therefore ours against "BoostWeighted", Boost's A* with the same
// four-fold heuristic, each with its path length against the optimum;
// plain "Boost" stays as the optimal search's time and the source of the
// optimum. The two weighted searches are not the same search: ours labels
// a cell once, when it is first reached, and stops as soon as the goal is
// reached, while Boost's A* lowers a reached cell's cost again whenever a
// cheaper way to it turns up (with a heuristic weighed four times that
// happens often) and stops when the goal leaves its open list. On the open
// 20 % grids the two stay close; on the dense 35 % grids they part: ours
// expands fewer cells and finds longer paths than BoostWeighted. Each
// row's "expansions" and "found/optimal" counters show how far apart they
// are; where they differ, compare the time per expansion, not per query.
//
// Reported per grid:
// - reachable goals: time per query and expansions per query. Ours is a
//   whole query (search, back-tracking, smoothing and the path object),
//   Boost's the search alone (the smoothing is ours only); "OursSearch"
//   is our query without the smoothing, the part of it BoostWeighted's
//   search does (on the 35 % grids by a different search, see above),
//   and Ours minus OursSearch the smoothing's cost;
// - "found/optimal": the length of the path each search found (ours: the
//   back-tracked cell path) against Boost's optimal cost, next to its time;
// - path cost: our back-tracked cell path and our smoothed path (the
//   Euclidean length of its corners, in cells) and the weighted Boost
//   search's path against Boost's optimal cost, as ratios, computed once
//   per grid outside the timing;
// - unreachable goals (a goal walled in): our query stops at the class's
//   budget (OursUnreachable, a class of 20,000) or at the search budget no
//   class can exceed (OursUnreachableUnbounded, a class without a depth),
//   Boost explores the start's whole component;
// - GetNextPoint stepping and InvalidateBox over 1,000 live paths.
//
// Every grid is built once and kept, so the benchmarks may run in any
// order (random interleaving included) without building grids again.
#include <benchmark/benchmark.h>

#include <boost/graph/astar_search.hpp>
#include <boost/graph/compressed_sparse_row_graph.hpp>
#include <boost/property_map/property_map.hpp>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ZOK/pathfinding/pfAStar.h"
#include "ZOK/pathfinding/pfConfig.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geTerrain.h"
#include "ZUB/core/crBitGrid.h"

namespace {

using ZUB::Point;
// 32-bit vertex and edge indices keep the 2048 x 2048 graphs small enough
// to keep every grid at once.
using Graph = boost::compressed_sparse_row_graph<boost::directedS, boost::no_property, boost::no_property,
                                                 boost::no_property, uint32_t, uint32_t>;
using Vertex = boost::graph_traits<Graph>::vertex_descriptor;

constexpr int kQueries = 32;
// Unreachable goals on the large grids: Boost explores millions of cells
// for each.
constexpr int kLargeUnreachableQueries = 4;
// The budget of the bounded class (class 1); class 0 is unbounded.
constexpr int32_t kBoundedDepth = 20000;
// The weight our search gives its Manhattan heuristic.
constexpr int kHeuristicWeight = 4;

enum GridKind { kRandom20, kRandom35, kMaze };

struct FoundGoal {};

// A grid, its realm and pathfinder, its Boost graph and the query pairs.
struct World {
    World(int nCells, GridKind kind)
        : nSide(nCells), open(static_cast<size_t>(nCells) * nCells, 1)
    {
        std::mt19937 rng(static_cast<uint32_t>(nCells * 7 + kind));
        if (kind == kMaze)
            CarveMaze(rng);
        else
            for (uint8_t& c : open)
                c = (rng() % 100) >= (kind == kRandom20 ? 20u : 35u);

        pRealm = std::make_unique<ZOK::Realm>("");
        auto* pTerrain = new ZOK::Terrain();
        pTerrain->Allocate(nCells / 4 + 1, nCells / 4 + 1);
        for (int y = 0; y < nSide; ++y)
            for (int x = 0; x < nSide; ++x)
                if (!open[Index(x, y)])
                    pTerrain->GetPassGrid(0)->Set(static_cast<uint32_t>(y), static_cast<uint32_t>(x), false);
        pRealm->SetTerrain(pTerrain);
        auto* pConfig = new ZOK::PathfindConfig();
        pConfig->hor = 1;
        for (ZOK::PFClassSettings& c : pConfig->classes) {
            c.depth = -1; // compared unsigned: no bound
            c.road0 = c.road1 = c.terrain = 1;
            c.passMode = 9;
        }
        pConfig->classes[1].depth = kBoundedDepth;
        pConfig->pqInitSize = 4096;
        pRealm->SetPathfindConfig(pConfig);
        pAStar = ZOK::CreateAStarPathfinder(pRealm.get());
        pRealm->SetPathfinders(nullptr, pAStar, nullptr);

        BuildGraph();
        PickQueries(rng);
    }

    size_t Index(int x, int y) const { return static_cast<size_t>(y) * nSide + x; }

    // A perfect maze: cells of even coordinates are rooms joined through
    // the odd cells between them by a depth-first walk.
    void CarveMaze(std::mt19937& rng)
    {
        std::fill(open.begin(), open.end(), 0);
        const int nRooms = nSide / 2;
        std::vector<uint8_t> seen(static_cast<size_t>(nRooms) * nRooms, 0);
        std::vector<std::pair<int, int>> stack{{0, 0}};
        seen[0] = 1;
        open[0] = 1;
        static const int kDir[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
        while (!stack.empty()) {
            auto [rx, ry] = stack.back();
            int options[4], n = 0;
            for (int d = 0; d < 4; ++d) {
                const int nx = rx + kDir[d][0], ny = ry + kDir[d][1];
                if (nx >= 0 && ny >= 0 && nx < nRooms && ny < nRooms && !seen[static_cast<size_t>(ny) * nRooms + nx])
                    options[n++] = d;
            }
            if (n == 0) {
                stack.pop_back();
                continue;
            }
            const int d = options[rng() % n];
            const int nx = rx + kDir[d][0], ny = ry + kDir[d][1];
            seen[static_cast<size_t>(ny) * nRooms + nx] = 1;
            open[Index(2 * rx + kDir[d][0], 2 * ry + kDir[d][1])] = 1;
            open[Index(2 * nx, 2 * ny)] = 1;
            stack.emplace_back(nx, ny);
        }
    }

    void BuildGraph()
    {
        std::vector<std::pair<Vertex, Vertex>> edges;
        edges.reserve(open.size() * 3);
        for (int y = 0; y < nSide; ++y)
            for (int x = 0; x < nSide; ++x) {
                if (!open[Index(x, y)])
                    continue;
                // The order our search opens neighbours in.
                const int n[4][2] = {{x, y - 1}, {x + 1, y}, {x, y + 1}, {x - 1, y}};
                for (const auto& c : n)
                    if (c[0] >= 0 && c[1] >= 0 && c[0] < nSide && c[1] < nSide && open[Index(c[0], c[1])])
                        edges.emplace_back(static_cast<Vertex>(Index(x, y)), static_cast<Vertex>(Index(c[0], c[1])));
            }
        graph = Graph(boost::edges_are_sorted, edges.begin(), edges.end(), open.size());
        const size_t nEdges = boost::num_edges(graph);
        weights.assign(nEdges, 1);
        const size_t nVertices = open.size();
        distance.assign(nVertices, std::numeric_limits<int>::max());
        cost.assign(nVertices, std::numeric_limits<int>::max());
        predecessor.resize(nVertices);
        color.assign(nVertices, boost::default_color_type::white_color);
    }

    // The component of each open cell (4-connected).
    std::vector<int> Components() const
    {
        std::vector<int> comp(open.size(), -1);
        int nNext = 0;
        std::vector<size_t> queue;
        for (size_t s = 0; s < open.size(); ++s) {
            if (!open[s] || comp[s] != -1)
                continue;
            comp[s] = nNext;
            queue.assign(1, s);
            for (size_t i = 0; i < queue.size(); ++i) {
                const int x = static_cast<int>(queue[i] % nSide), y = static_cast<int>(queue[i] / nSide);
                const int n[4][2] = {{x, y - 1}, {x + 1, y}, {x, y + 1}, {x - 1, y}};
                for (const auto& c : n)
                    if (c[0] >= 0 && c[1] >= 0 && c[0] < nSide && c[1] < nSide && open[Index(c[0], c[1])] &&
                        comp[Index(c[0], c[1])] == -1) {
                        comp[Index(c[0], c[1])] = nNext;
                        queue.push_back(Index(c[0], c[1]));
                    }
            }
            ++nNext;
        }
        return comp;
    }

    // Reachable pairs in the largest component, and for the unreachable
    // case a start in it with a goal in a small other component.
    void PickQueries(std::mt19937& rng)
    {
        const std::vector<int> comp = Components();
        std::vector<size_t> sizes;
        for (int c : comp)
            if (c >= 0) {
                if (static_cast<size_t>(c) >= sizes.size())
                    sizes.resize(c + 1, 0);
                ++sizes[c];
            }
        const int nLargest = static_cast<int>(std::max_element(sizes.begin(), sizes.end()) - sizes.begin());
        std::vector<size_t> inLargest, outside;
        for (size_t i = 0; i < comp.size(); ++i) {
            if (comp[i] == nLargest)
                inLargest.push_back(i);
            else if (comp[i] >= 0)
                outside.push_back(i);
        }
        for (int i = 0; i < kQueries; ++i) {
            reachable.emplace_back(inLargest[rng() % inLargest.size()], inLargest[rng() % inLargest.size()]);
            if (!outside.empty())
                unreachable.emplace_back(inLargest[rng() % inLargest.size()], outside[rng() % outside.size()]);
        }
        if (nSide > 512 && unreachable.size() > static_cast<size_t>(kLargeUnreachableQueries))
            unreachable.resize(kLargeUnreachableQueries);
    }

    Point CentreOf(size_t i) const
    {
        return Point(static_cast<int32_t>(i % nSide) * 50 + 25, static_cast<int32_t>(i / nSide) * 50 + 25);
    }

    // Boost's A* from s to g with the Manhattan heuristic times nWeight:
    // the cost of the path found (with weight 1 the optimal cost; -1 when g
    // is not reached) and the vertices it examined.
    int BoostSearch(size_t s, size_t g, uint64_t& nExamined, int nWeight = 1)
    {
        const int gx = static_cast<int>(g % nSide), gy = static_cast<int>(g / nSide);
        auto heuristic = [&](Vertex v) {
            return nWeight *
                   (std::abs(static_cast<int>(v % nSide) - gx) + std::abs(static_cast<int>(v / nSide) - gy));
        };
        struct Heuristic : boost::astar_heuristic<Graph, int> {
            decltype(heuristic)* pH;
            int operator()(Vertex v) const { return (*pH)(v); }
        } h;
        h.pH = &heuristic;
        struct Visitor : boost::default_astar_visitor {
            Vertex goal;
            uint64_t* pExamined;
            std::vector<Vertex>* pTouched;
            void discover_vertex(Vertex v, const Graph&) const { pTouched->push_back(v); }
            void examine_vertex(Vertex v, const Graph&) const
            {
                ++*pExamined;
                if (v == goal)
                    throw FoundGoal();
            }
        } vis;
        vis.goal = static_cast<Vertex>(g);
        vis.pExamined = &nExamined;
        vis.pTouched = &touched;
        touched.clear();
        const Vertex start = static_cast<Vertex>(s);
        touched.push_back(start);
        distance[start] = 0;
        cost[start] = heuristic(start);
        predecessor[start] = start;
        int nResult = -1;
        try {
            boost::astar_search_no_init(
                graph, start, h, boost::visitor(vis)
                                     .predecessor_map(predecessor.data())
                                     .distance_map(distance.data())
                                     .rank_map(cost.data())
                                     .color_map(color.data())
                                     .weight_map(boost::make_iterator_property_map(
                                         weights.begin(), boost::get(boost::edge_index, graph)))
                                     .vertex_index_map(boost::get(boost::vertex_index, graph))
                                     .distance_compare(std::less<int>())
                                     .distance_combine(std::plus<int>())
                                     .distance_inf(std::numeric_limits<int>::max())
                                     .distance_zero(0));
        } catch (const FoundGoal&) {
            nResult = distance[g];
        }
        for (Vertex v : touched) {
            distance[v] = cost[v] = std::numeric_limits<int>::max();
            color[v] = boost::default_color_type::white_color;
        }
        return nResult;
    }

    int nSide;
    std::vector<uint8_t> open;
    std::unique_ptr<ZOK::Realm> pRealm;
    ZOK::AStarPathfinder* pAStar = nullptr;
    Graph graph;
    std::vector<int> weights, distance, cost;
    std::vector<Vertex> predecessor, touched;
    std::vector<boost::default_color_type> color;
    std::vector<std::pair<size_t, size_t>> reachable, unreachable;
    // The path-cost ratios, once computed.
    bool bCosts = false;
    double fRawRatio = 0, fSmoothedRatio = 0, fWeightedRatio = 0;
};

// Each grid is built on first use and kept.
World& GetWorld(int nCells, GridKind kind)
{
    static std::map<std::pair<int, int>, std::unique_ptr<World>> s_Worlds;
    std::unique_ptr<World>& pWorld = s_Worlds[{nCells, static_cast<int>(kind)}];
    if (!pWorld)
        pWorld = std::make_unique<World>(nCells, kind);
    return *pWorld;
}

ZOK::PathQuery MakeQuery(int32_t nClass)
{
    ZOK::PathQuery q;
    q.m_nStepLength = 100;
    q.m_nStepTime = 500;
    q.m_nPFClass = nClass;
    return q;
}

// The Euclidean length of the smoothed corners, in cells.
double SmoothedLength(const std::vector<ZOK::PFCell>& cells)
{
    double d = 0;
    for (size_t i = 1; i < cells.size(); ++i)
        d += std::hypot(cells[i].x - cells[i - 1].x, cells[i].y - cells[i - 1].y);
    return d;
}

// Expansions per query and the time per query.
void SetQueryCounters(benchmark::State& state, uint64_t nExpansions, uint64_t nQueries)
{
    state.counters["expansions/query"] = static_cast<double>(nExpansions) / static_cast<double>(nQueries);
    state.counters["query_us"] =
        benchmark::Counter(static_cast<double>(nQueries) * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Our cell paths against Boost's optimal costs, once per grid.
void ComputePathCosts(World& w)
{
    if (w.bCosts)
        return;
    double fRaw = 0, fSmoothed = 0, fOptimal = 0, fWeighted = 0;
    for (auto [s, g] : w.reachable) {
        uint64_t n = 0;
        const int nOptimal = w.BoostSearch(s, g, n);
        const int nWeighted = w.BoostSearch(s, g, n, kHeuristicWeight);
        std::unique_ptr<ZOK::IPath> pPath(w.pAStar->FindPathToPoint(w.CentreOf(s), w.CentreOf(g), MakeQuery(0)));
        if (!pPath || nOptimal < 0 || nWeighted < 0)
            continue;
        fRaw += static_cast<double>(w.pAStar->GetLastRawCellCount() - 1);
        fSmoothed += SmoothedLength(w.pAStar->GetLastCellPath());
        fOptimal += nOptimal;
        fWeighted += nWeighted;
    }
    w.fRawRatio = fOptimal > 0 ? fRaw / fOptimal : 0;
    w.fSmoothedRatio = fOptimal > 0 ? fSmoothed / fOptimal : 0;
    w.fWeightedRatio = fOptimal > 0 ? fWeighted / fOptimal : 0;
    w.bCosts = true;
}

// bSmooth false: the search alone (back-tracking and the path object
// included, the smoothing left out), the part of the query BoostWeighted
// also does (by a search that differs on dense grids, see the header); the
// smoothing's cost is the difference between the two.
void BM_Ours(benchmark::State& state, int nCells, GridKind kind, bool bSmooth)
{
    World& w = GetWorld(nCells, kind);
    ComputePathCosts(w);
    w.pAStar->SetSmoothing(bSmooth);
    uint64_t nExpansions = 0, nQueries = 0;
    for (auto _ : state) {
        for (auto [s, g] : w.reachable) {
            std::unique_ptr<ZOK::IPath> pPath(w.pAStar->FindPathToPoint(w.CentreOf(s), w.CentreOf(g), MakeQuery(0)));
            nExpansions += w.pAStar->GetLastExpansions();
            ++nQueries;
        }
    }
    w.pAStar->SetSmoothing(true);
    SetQueryCounters(state, nExpansions, nQueries);
    state.counters["found/optimal"] = w.fRawRatio;
    if (bSmooth)
        state.counters["smoothed/optimal"] = w.fSmoothedRatio;
}

void BM_Boost(benchmark::State& state, int nCells, GridKind kind, int nWeight)
{
    World& w = GetWorld(nCells, kind);
    ComputePathCosts(w);
    uint64_t nExpansions = 0, nQueries = 0;
    for (auto _ : state)
        for (auto [s, g] : w.reachable) {
            benchmark::DoNotOptimize(w.BoostSearch(s, g, nExpansions, nWeight));
            ++nQueries;
        }
    SetQueryCounters(state, nExpansions, nQueries);
    state.counters["found/optimal"] = nWeight == 1 ? 1.0 : w.fWeightedRatio;
}

// Unreachable goals: ours stops at the class's budget (class 1: 20,000;
// class 0 has no depth of its own and stops at the search budget every
// class is held to), Boost explores the start's whole component.
void BM_Unreachable(benchmark::State& state, int nCells, GridKind kind, bool bBoost, int nClass)
{
    World& w = GetWorld(nCells, kind);
    if (w.unreachable.empty()) {
        state.SkipWithError("no second component");
        return;
    }
    uint64_t nExpansions = 0, nQueries = 0;
    for (auto _ : state)
        for (auto [s, g] : w.unreachable) {
            if (bBoost) {
                benchmark::DoNotOptimize(w.BoostSearch(s, g, nExpansions));
            } else {
                delete w.pAStar->FindPathToPoint(w.CentreOf(s), w.CentreOf(g), MakeQuery(nClass));
                nExpansions += w.pAStar->GetLastExpansions();
            }
            ++nQueries;
        }
    SetQueryCounters(state, nExpansions, nQueries);
}

// Each grid's benchmarks.
const bool s_bRegistered = [] {
    const std::pair<int, GridKind> grids[] = {
        {512, kRandom20}, {512, kRandom35}, {512, kMaze}, {2048, kRandom20}, {2048, kRandom35}};
    const char* const szKinds[] = {"random20", "random35", "maze"};
    for (auto [nCells, kind] : grids) {
        const std::string suffix = std::string(1, '/').append(std::to_string(nCells)).append(1, '/').append(szKinds[kind]);
        benchmark::RegisterBenchmark(("Ours" + suffix).c_str(), BM_Ours, nCells, kind, true)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("OursSearch" + suffix).c_str(), BM_Ours, nCells, kind, false)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BoostWeighted" + suffix).c_str(), BM_Boost, nCells, kind, kHeuristicWeight)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Boost" + suffix).c_str(), BM_Boost, nCells, kind, 1)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("OursUnreachable" + suffix).c_str(), BM_Unreachable, nCells, kind, false, 1)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("OursUnreachableUnbounded" + suffix).c_str(), BM_Unreachable, nCells, kind, false,
                                     0)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BoostUnreachable" + suffix).c_str(), BM_Unreachable, nCells, kind, true, 1)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

// 1,000 live paths on the 512 x 512 grid with 20 % blocked.
struct LivePaths {
    LivePaths() : w(GetWorld(512, kRandom20)) { Refill(); }
    void Refill()
    {
        std::mt19937 rng(99);
        paths.clear();
        for (int i = 0; i < 1000; ++i) {
            auto [s, g] = w.reachable[rng() % w.reachable.size()];
            paths.emplace_back(w.pAStar->FindPathToPoint(w.CentreOf(s), w.CentreOf(g), MakeQuery(0)));
        }
    }
    World& w;
    std::vector<std::unique_ptr<ZOK::IPath>> paths;
};

// Walks each path to its end; the 1,000 are made again (outside the timing)
// once all have been walked.
void BM_StepLivePaths(benchmark::State& state)
{
    LivePaths live;
    Point out;
    int32_t nTime = 0;
    uint64_t nSteps = 0;
    size_t nNext = 0;
    for (auto _ : state) {
        if (nNext == live.paths.size()) {
            state.PauseTiming();
            live.Refill();
            nNext = 0;
            state.ResumeTiming();
        }
        ZOK::IPath& path = *live.paths[nNext++];
        while (path.GetNextPoint(out, nTime) == ZOK::kPFInProgress)
            ++nSteps;
    }
    state.counters["steps/s"] = benchmark::Counter(static_cast<double>(nSteps), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StepLivePaths)->Unit(benchmark::kMicrosecond);

void BM_InvalidateBoxLivePaths(benchmark::State& state)
{
    LivePaths live;
    std::mt19937 rng(5);
    const int32_t nWorld = 512 * 50;
    for (auto _ : state) {
        const int32_t x = static_cast<int32_t>(rng() % (nWorld - 400)), y = static_cast<int32_t>(rng() % (nWorld - 400));
        live.w.pAStar->InvalidateBox(ZUB::Box(Point(x, y), Point(x + 400, y + 400)));
    }
    state.counters["paths"] = static_cast<double>(live.w.pAStar->GetLivePaths().size());
}
BENCHMARK(BM_InvalidateBoxLivePaths)->Unit(benchmark::kMicrosecond);

} // namespace
