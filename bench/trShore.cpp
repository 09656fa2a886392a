// The shoreline trace of a 513 x 513 realm: rolling hills under a water
// level that leaves dozens of lakes and islands, with water only in part of
// the 800-unit water grid (so shorelines also run along its edges).
//
// BM_ShoreTrace: ZAD::TraceShoreContours (crossings, then each chain
// walked to its far end and back).
// BM_MarchingSquares (the reference): plain marching squares over the
// same wet/dry corners (saddles skipped, as the trace does), one segment a
// cell from its entry edge to its exit edge at the same interpolated
// points, then the segments linked into polylines through an array indexed
// by edge. Both sample the water at every grid point the same way. The
// contours are checked equal (each polyline's points as a set) once before
// timing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "ZAD/terrain/trShore.h"
#include "ZOK/world/geTerrain.h"

namespace {

constexpr int kSide = 513;

ZOK::Terrain& Realm()
{
    static ZOK::Terrain* s_pTerrain = [] {
        auto* t = new ZOK::Terrain();
        if (!t->Allocate(kSide, kSide))
            std::abort();
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                const double v = 1000.0 + 400.0 * std::sin(x * 0.09) * std::cos(y * 0.07) +
                                 150.0 * std::sin((x + 2 * y) * 0.21);
                t->GetVisibleHeights()[x + y * kSide] = t->GetBaseHeights()[x + y * kSide] = uint16_t(v);
            }
        const int ww = t->GetWaterWidth(), wh = t->GetWaterHeight();
        for (int y = 0; y < wh; ++y)
            for (int x = 0; x < ww; ++x)
                t->GetWaterHeights()[x + y * ww] = x < ww * 3 / 4 ? 1000 : 0;
        return t;
    }();
    return *s_pTerrain;
}

// ---- The reference ----

struct Segment {
    ZAD::ShorePoint m_From, m_To;
    int m_nFromEdge, m_nToEdge;
    bool m_bUsed;
};

// Edge ids: horizontal edges (x, y)-(x + 1, y) first, then vertical ones
// (x, y)-(x, y + 1).
void MarchingSquares(const ZOK::Terrain& t, std::vector<ZAD::ShorePoint>& out, std::vector<uint16_t>& water,
                     std::vector<Segment>& segments, std::vector<int>& byFrom, std::vector<int>& byTo)
{
    out.clear();
    segments.clear();
    const int w = t.GetWidth(), h = t.GetHeight();
    const uint16_t* pGround = t.GetVisibleHeights();
    const uint16_t* pWater = const_cast<ZOK::Terrain&>(t).GetWaterHeights();
    water.resize(size_t(w) * h);
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
            water[size_t(i) + size_t(j) * w] = uint16_t(ZOK::SampleHeightGrid(
                ZUB::Point(i * 200, j * 200), ZOK::Terrain::kWaterSpacing, pWater, t.GetWaterWidth(), t.GetWaterHeight()));
    const int nHorizontal = (w - 1) * h;
    byFrom.assign(size_t(nHorizontal) + size_t(w) * (h - 1), -1);
    byTo.assign(byFrom.size(), -1);
    auto d = [&](int i, int j) { return int64_t(pGround[i + j * w]) - water[size_t(i) + size_t(j) * w]; };
    for (int j = 0; j + 1 < h; ++j)
        for (int i = 0; i + 1 < w; ++i) {
            // Corners 0 (i, j), 1 (i + 1, j), 2 (i + 1, j + 1), 3 (i, j + 1).
            const int64_t dc[4] = {d(i, j), d(i + 1, j), d(i + 1, j + 1), d(i, j + 1)};
            const int nCase = (dc[0] < 0) | (dc[1] < 0) << 1 | (dc[2] < 0) << 2 | (dc[3] < 0) << 3;
            if (nCase == 0 || nCase == 15 || nCase == 5 || nCase == 10)
                continue;
            // The edge from corner k to k + 1 that goes dry to wet, and the
            // one that goes wet to dry.
            int a = -1, b = -1;
            for (int k = 0; k < 4; ++k) {
                const bool wk = nCase >> k & 1, wn = nCase >> ((k + 1) & 3) & 1;
                if (!wk && wn)
                    a = k;
                if (wk && !wn)
                    b = k;
            }
            const int cx[4] = {i, i + 1, i + 1, i}, cy[4] = {j, j, j + 1, j + 1};
            const int32_t z = std::max<int32_t>(water[size_t(i) + size_t(j) * w], water[size_t(i + 1) + size_t(j + 1) * w]);
            auto point = [&](int k, int& nEdge) {
                const int p = k, q = (k + 1) & 3;
                const int n = cx[p] + cy[p] < cx[q] + cy[q] ? p : q, f = n == p ? q : p;
                const int64_t o = dc[n] * 200 / (dc[n] - dc[f]);
                nEdge = cy[n] == cy[f] ? cx[n] + cy[n] * (w - 1) : nHorizontal + cx[n] + cy[n] * w;
                return ZAD::ShorePoint{cx[n] * 200 + (cx[f] != cx[n] ? int32_t(o) : 0),
                                       cy[n] * 200 + (cy[f] != cy[n] ? int32_t(o) : 0), z, 0};
            };
            Segment s;
            s.m_From = point(a, s.m_nFromEdge);
            s.m_To = point(b, s.m_nToEdge);
            s.m_bUsed = false;
            byFrom[size_t(s.m_nFromEdge)] = int(segments.size());
            byTo[size_t(s.m_nToEdge)] = int(segments.size());
            segments.push_back(s);
        }
    // Link: back from each segment to the chain's first, then forward.
    for (size_t n = 0; n < segments.size(); ++n) {
        if (segments[n].m_bUsed)
            continue;
        int first = int(n);
        for (size_t k = 0; k < segments.size(); ++k) {
            const int prev = byTo[size_t(segments[size_t(first)].m_nFromEdge)];
            if (prev < 0 || prev == int(n))
                break;
            first = prev;
        }
        out.push_back(segments[size_t(first)].m_From);
        for (int s = first; s >= 0 && !segments[size_t(s)].m_bUsed;) {
            segments[size_t(s)].m_bUsed = true;
            out.push_back(segments[size_t(s)].m_To);
            s = byFrom[size_t(segments[size_t(s)].m_nToEdge)];
        }
        out.back().m_bEnd = 1;
    }
}

// Each polyline as its sorted points, all polylines sorted.
std::vector<std::vector<int64_t>> Canonical(const std::vector<ZAD::ShorePoint>& points)
{
    std::vector<std::vector<int64_t>> lines(1);
    for (const ZAD::ShorePoint& p : points) {
        lines.back().push_back(int64_t(p.x) << 32 | uint32_t(p.y));
        if (p.m_bEnd)
            lines.emplace_back();
    }
    lines.pop_back();
    for (auto& l : lines) {
        std::sort(l.begin(), l.end());
        l.erase(std::unique(l.begin(), l.end()), l.end());
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

void CheckSameContours()
{
    static bool s_bChecked = false;
    if (s_bChecked)
        return;
    s_bChecked = true;
    std::vector<ZAD::ShorePoint> ours, reference;
    std::vector<uint16_t> water;
    std::vector<Segment> segments;
    std::vector<int> byFrom, byTo;
    ZAD::TraceShoreContours(Realm(), ours);
    MarchingSquares(Realm(), reference, water, segments, byFrom, byTo);
    const auto a = Canonical(ours), b = Canonical(reference);
    if (a != b || a.empty()) {
        std::fprintf(stderr, "the contours differ: %zu polylines (%zu points) against %zu (%zu points)\n", a.size(),
                     ours.size(), b.size(), reference.size());
        std::abort();
    }
    std::fprintf(stderr, "same contours: %zu polylines, %zu points\n", a.size(), ours.size());
}

void BM_ShoreTrace(benchmark::State& state)
{
    CheckSameContours();
    std::vector<ZAD::ShorePoint> out;
    for (auto _ : state) {
        ZAD::TraceShoreContours(Realm(), out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["points"] = double(out.size());
}
BENCHMARK(BM_ShoreTrace)->Unit(benchmark::kMillisecond);

void BM_MarchingSquares(benchmark::State& state)
{
    CheckSameContours();
    std::vector<ZAD::ShorePoint> out;
    std::vector<uint16_t> water;
    std::vector<Segment> segments;
    std::vector<int> byFrom, byTo;
    for (auto _ : state) {
        MarchingSquares(Realm(), out, water, segments, byFrom, byTo);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["points"] = double(out.size());
}
BENCHMARK(BM_MarchingSquares)->Unit(benchmark::kMillisecond);

} // namespace
