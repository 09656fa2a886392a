// The hierarchical bit grid against std::vector<bool> on a 4096 x 4096 grid:
// single-bit reads over a mostly uniform grid and row runs. The runs are
// also measured on a 2048 x 2048 grid (512 KB: both sides fit the core's
// second-level cache) and
// against the bare stores a run makes into 512-byte blocks, which is what
// the block layout costs by itself: a row of 2,000 bits is one 8-byte word
// in each of 32 blocks, against 250 contiguous bytes in a flat bit vector.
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

// Runs of the given length at scattered rows and columns of a grid of the
// given side (a power of two), alternately set and cleared.
void BM_BitGridSetRun(benchmark::State& state)
{
    const uint32_t nSide = state.range(1) ? (uint32_t)state.range(1) : kSide;
    ZUB::HierarchicalBitGrid g(nSide, nSide, false);
    uint32_t nLength = (uint32_t)state.range(0);
    size_t i = 0;
    for (auto _ : state) {
        uint32_t k = g_Coords[i & 0xFFFF];
        uint32_t first = ((k >> 8) & 0xFFF) % (nSide - nLength);
        g.SetRun((k >> 20) & (nSide - 1), first, first + nLength - 1, (i & 1) == 0);
        ++i;
    }
    state.SetItemsProcessed(state.iterations() * nLength);
}
BENCHMARK(BM_BitGridSetRun)->Args({8, 0})->Args({200, 0})->Args({2000, 0})->Args({2000, 2048});

void BM_VectorBoolSetRun(benchmark::State& state)
{
    const uint32_t nSide = state.range(1) ? (uint32_t)state.range(1) : kSide;
    std::vector<bool> v((size_t)nSide * nSide, false);
    uint32_t nLength = (uint32_t)state.range(0);
    size_t i = 0;
    for (auto _ : state) {
        uint32_t k = g_Coords[i & 0xFFFF];
        uint32_t first = ((k >> 8) & 0xFFF) % (nSide - nLength);
        auto it = v.begin() + (ptrdiff_t)((size_t)((k >> 20) & (nSide - 1)) * nSide + first);
        std::fill(it, it + nLength, (i & 1) == 0);
        ++i;
    }
    state.SetItemsProcessed(state.iterations() * nLength);
}
BENCHMARK(BM_VectorBoolSetRun)->Args({8, 0})->Args({200, 0})->Args({2000, 0})->Args({2000, 2048});

// The stores alone of a run of 2,000 bits in the block layout: one 8-byte
// word in each block the run crosses, 512 bytes apart, in the blocks of a
// grid of the given side once all of them are mixed (4096: 4,096 blocks, 2
// MB). No cell lookups, no masks: the floor of SetRun with this layout.
void BM_BlockRowStores(benchmark::State& state)
{
    const uint32_t nSide = (uint32_t)state.range(0);
    const uint32_t nBlocks = nSide / 64;
    std::vector<uint64_t> blocks((size_t)nBlocks * nBlocks * 64, 0);
    const uint32_t nLength = 2000;
    size_t i = 0;
    for (auto _ : state) {
        uint32_t k = g_Coords[i & 0xFFFF];
        uint32_t first = ((k >> 8) & 0xFFF) % (nSide - nLength);
        uint32_t nRow = (k >> 20) & (nSide - 1);
        uint64_t* pRow = blocks.data() + (size_t)(nRow / 64) * nBlocks * 64 + nRow % 64;
        const uint64_t nValue = (i & 1) ? 0 : ~uint64_t(0);
        for (uint32_t b = first / 64; b <= (first + nLength - 1) / 64; ++b)
            pRow[(size_t)b * 64] = nValue;
        benchmark::ClobberMemory();
        ++i;
    }
    state.SetItemsProcessed(state.iterations() * nLength);
}
BENCHMARK(BM_BlockRowStores)->Arg(4096)->Arg(2048);

} // namespace
