// The hierarchical bit grid against std::vector<bool> on a 4096 x 4096 grid:
// single-bit reads over a mostly uniform grid and row runs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "ZUB/core/crBitGrid.h"

namespace {

constexpr uint32_t kSide = 4096;

// A grid that is mostly clear with a set square and a few scattered bits,
// like a passability grid.
template <class SetFn>
void Paint(SetFn set)
{
    for (uint32_t r = 1000; r < 1600; ++r)
        for (uint32_t c = 2000; c < 2600; ++c)
            set(r, c);
    for (uint32_t i = 0; i < 4096; ++i)
        set((i * 2654435761u) % kSide, (i * 40503u) % kSide);
}

std::vector<uint32_t> Coordinates()
{
    std::vector<uint32_t> v(1 << 16);
    uint32_t x = 7;
    for (uint32_t& n : v) {
        x = x * 1664525u + 1013904223u;
        n = x;
    }
    return v;
}
const std::vector<uint32_t> g_Coords = Coordinates();

void BM_BitGridGet(benchmark::State& state)
{
    ZUB::HierarchicalBitGrid g(kSide, kSide, false);
    Paint([&](uint32_t r, uint32_t c) { g.Set(r, c, true); });
    size_t i = 0;
    for (auto _ : state) {
        uint32_t k = g_Coords[i++ & 0xFFFF];
        benchmark::DoNotOptimize(g.Get(k >> 20, (k >> 8) & 0xFFF));
    }
}
BENCHMARK(BM_BitGridGet);

void BM_VectorBoolGet(benchmark::State& state)
{
    std::vector<bool> v((size_t)kSide * kSide, false);
    Paint([&](uint32_t r, uint32_t c) { v[(size_t)r * kSide + c] = true; });
    size_t i = 0;
    for (auto _ : state) {
        uint32_t k = g_Coords[i++ & 0xFFFF];
        benchmark::DoNotOptimize((bool)v[(size_t)(k >> 20) * kSide + ((k >> 8) & 0xFFF)]);
    }
}
BENCHMARK(BM_VectorBoolGet);

// Runs of the given length at scattered rows and columns, alternately set
// and cleared.
void BM_BitGridSetRun(benchmark::State& state)
{
    ZUB::HierarchicalBitGrid g(kSide, kSide, false);
    uint32_t nLength = (uint32_t)state.range(0);
    size_t i = 0;
    for (auto _ : state) {
        uint32_t k = g_Coords[i & 0xFFFF];
        uint32_t first = ((k >> 8) & 0xFFF) % (kSide - nLength);
        g.SetRun(k >> 20, first, first + nLength - 1, (i & 1) == 0);
        ++i;
    }
    state.SetItemsProcessed(state.iterations() * nLength);
}
BENCHMARK(BM_BitGridSetRun)->Arg(8)->Arg(200)->Arg(2000);

void BM_VectorBoolSetRun(benchmark::State& state)
{
    std::vector<bool> v((size_t)kSide * kSide, false);
    uint32_t nLength = (uint32_t)state.range(0);
    size_t i = 0;
    for (auto _ : state) {
        uint32_t k = g_Coords[i & 0xFFFF];
        uint32_t first = ((k >> 8) & 0xFFF) % (kSide - nLength);
        auto it = v.begin() + (ptrdiff_t)((size_t)(k >> 20) * kSide + first);
        std::fill(it, it + nLength, (i & 1) == 0);
        ++i;
    }
    state.SetItemsProcessed(state.iterations() * nLength);
}
BENCHMARK(BM_VectorBoolSetRun)->Arg(8)->Arg(200)->Arg(2000);

} // namespace
