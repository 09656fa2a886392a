// The horizon-angle scan of the terrain's ambient-occlusion bake over a
// 1025 x 1025 height grid (rolling hills with ridges and noise, the AO
// bake's spacing 2.0, height scale 0.001 and scan distance 70).
//
// BM_HorizonAngleSums: ZAD::ComputeHorizonAngleSums, eight directions.
// BM_StackHorizonSweep (the reference): the classic stack-based sweep of
// every row, column and diagonal both ways: the upper convex hull of the
// samples behind is kept on a stack, popped where the new sample sees past
// a point, and the hull's top gives the horizon (points farther than the
// scan distance leave at the bottom). Same lines, same angle per sample.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <vector>

#include "ZAD/terrain/trHorizonAngles.h"

namespace {

constexpr int kSide = 1025;
constexpr float kSpacing = 2.0f;
constexpr float kScale = 0.001f;
constexpr int kDistance = 70;

const std::vector<uint16_t>& Heights()
{
    static const std::vector<uint16_t> s_Heights = [] {
        std::vector<uint16_t> h(size_t(kSide) * kSide);
        uint32_t nSeed = 12345;
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                nSeed = nSeed * 1664525u + 1013904223u;
                const double v = 6000.0 + 2500.0 * std::sin(x * 0.013) * std::cos(y * 0.011) +
                                 900.0 * std::sin((x + 2 * y) * 0.047) + 1500.0 * std::fabs(std::sin(x * 0.031 - y * 0.007)) +
                                 double(nSeed >> 24);
                h[size_t(y) * kSide + size_t(x)] = uint16_t(v);
            }
        return h;
    }();
    return s_Heights;
}

// One direction of a gathered line with the hull stack.
void StackSweep(const float* h, int c, float x, int d, uint16_t* a, std::deque<int>& hull)
{
    hull.clear();
    for (int k = 0; k < c; ++k) {
        while (!hull.empty() && hull.front() < k - d)
            hull.pop_front();
        // Pop the top while the point below it is seen at least as steeply.
        while (hull.size() >= 2) {
            const int t = hull.back(), b = hull[hull.size() - 2];
            if ((h[b] - h[k]) * float(k - t) < (h[t] - h[k]) * float(k - b))
                break;
            hull.pop_back();
        }
        if (!hull.empty()) {
            const int t = hull.back();
            const float r = h[t] - h[k];
            if (r > 0.0f)
                a[k] = uint16_t(a[k] + int(std::atan(double(r) / double(float(k - t) * x)) * ZAD::kHorizonAngleScale));
        }
        hull.push_back(k);
    }
}

void StackSums(const uint16_t* H, uint16_t* S, int n, int m)
{
    std::fill(S, S + size_t(n) * m, uint16_t(0));
    std::vector<float> line(size_t(std::max(n, m)));
    std::vector<uint16_t> acc(line.size());
    std::deque<int> hull;
    auto scan = [&](int nRow, int nColumn, int c, ptrdiff_t nStride, float x) {
        if (c < 2)
            return;
        const size_t o = size_t(nRow) * n + size_t(nColumn);
        for (int i = 0; i < c; ++i)
            line[size_t(i)] = float(H[o + i * nStride]) * kScale;
        std::fill(acc.begin(), acc.begin() + c, uint16_t(0));
        StackSweep(line.data(), c, x, kDistance, acc.data(), hull);
        std::reverse(line.begin(), line.begin() + c);
        std::reverse(acc.begin(), acc.begin() + c);
        StackSweep(line.data(), c, x, kDistance, acc.data(), hull);
        for (int i = 0; i < c; ++i)
            S[o + i * nStride] = uint16_t(S[o + i * nStride] + acc[size_t(c - 1 - i)]);
    };
    const float e = kSpacing, ed = kSpacing * 1.4142135f;
    for (int j = 0; j < n; ++j) {
        scan(0, j, m, n, e);
        scan(0, j, std::min(n - j, m), n + 1, ed);
        scan(0, j, std::min(j + 1, m), n - 1, ed);
    }
    for (int k = 0; k < m; ++k) {
        scan(k, 0, n, 1, e);
        if (k > 0) {
            scan(k, 0, std::min(n, m - k), n + 1, ed);
            scan(k, n - 1, std::min(n, m - k), n - 1, ed);
        }
    }
}

void BM_HorizonAngleSums(benchmark::State& state)
{
    const std::vector<uint16_t>& h = Heights();
    std::vector<uint16_t> s(h.size());
    ZAD::HorizonAngleJob job;
    job.m_pHeights = h.data();
    job.m_pSums = s.data();
    job.m_nWidth = job.m_nHeight = kSide;
    job.m_fSpacing = kSpacing;
    job.m_fHeightScale = kScale;
    job.m_nScanDistance = kDistance;
    for (auto _ : state) {
        ZAD::ComputeHorizonAngleSums(job);
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK(BM_HorizonAngleSums)->Unit(benchmark::kMillisecond);

void BM_StackHorizonSweep(benchmark::State& state)
{
    const std::vector<uint16_t>& h = Heights();
    std::vector<uint16_t> s(h.size());
    for (auto _ : state) {
        StackSums(h.data(), s.data(), kSide, kSide);
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK(BM_StackHorizonSweep)->Unit(benchmark::kMillisecond);

} // namespace
