// The editor's terrain brushes:
// - FloodWater over a water grid of 1025 x 1025 nodes (a 4097-sample
//   realm) whose noisy bowl floods nearly everywhere, beside a scanline
//   flood fill written here that sets the same nodes (the 4-connected
//   nodes below the level, their orthogonal neighbours at it and the
//   8-connected ring above it); both results are compared before timing.
// - A smoothing stroke of radius 50 m (5000 units) across a 513-sample
//   realm in 20 mouse moves, from the button going down to the operation
//   the release returns, with the bytes the brush keeps (its whole-terrain
//   snapshots, mask and smoothed table) and the bytes of the operation.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "ZOK/editor/edEditor.h"
#include "ZOK/editor/edHeightBrush.h"
#include "ZOK/editor/edTerrainEditOps.h"
#include "ZOK/editor/edWaterBrush.h"
#include "ZOK/world/geTerrain.h"
#include "benchMemory.h"
#include "benchWorld.h"

namespace {

constexpr int kFloodSamples = 4097;
constexpr int kLevel = 3000;

// A bowl around the centre with noise: the ground lies below the level
// except for scattered peaks and the outer corners.
std::unique_ptr<ZOK::Terrain> MakeFloodTerrain()
{
    auto pTerrain = std::make_unique<ZOK::Terrain>();
    if (!pTerrain->Allocate(kFloodSamples, kFloodSamples))
        std::abort();
    uint32_t nSeed = 99;
    uint16_t* pHeights = pTerrain->GetVisibleHeights();
    for (int y = 0; y < kFloodSamples; ++y)
        for (int x = 0; x < kFloodSamples; ++x) {
            nSeed = nSeed * 1103515245u + 12345u;
            const int64_t dx = x - kFloodSamples / 2, dy = y - kFloodSamples / 2;
            const int nNoise = static_cast<int>((nSeed >> 16) % 2000);
            pHeights[x + static_cast<size_t>(y) * kFloodSamples] =
                static_cast<uint16_t>(std::min<int64_t>(60000, 500 + (dx * dx + dy * dy) / 2000 + nNoise));
        }
    return pTerrain;
}

// The reference (given zeroed marks): spans filled left to right, the rows above and below
// scanned for new spans, then the shore rule over the filled nodes.
int ScanlineFlood(ZOK::Terrain& terrain, int si, int sj, int nLevel, std::vector<uint8_t>& in,
                  std::vector<int32_t>& stack)
{
    const int w2 = terrain.GetWaterWidth(), h2 = terrain.GetWaterHeight();
    const int w = terrain.GetWidth(), h = terrain.GetHeight();
    const uint16_t* pGround = terrain.GetVisibleHeights();
    // A node stands on sample (4 i, 4 j); the far edges are interpolated.
    const auto ground = [&](int i, int j) {
        return 4 * i < w - 1 && 4 * j < h - 1 ? pGround[4 * i + static_cast<size_t>(4 * j) * w]
                                              : ZOK::SampleHeightGrid(ZUB::Point(i * 800, j * 800), 200, pGround, w, h);
    };
    uint16_t* pWater = terrain.GetWaterHeights();
    const auto nL = static_cast<uint16_t>(nLevel);
    stack.clear();
    int nCount = 0;
    if (ground(si, sj) < nLevel)
        stack.push_back(si + sj * w2);
    while (!stack.empty()) {
        const int32_t n = stack.back();
        stack.pop_back();
        int x = n % w2;
        const int y = n / w2;
        if (in[static_cast<size_t>(n)])
            continue;
        while (x > 0 && !in[x - 1 + static_cast<size_t>(y) * w2] && ground(x - 1, y) < nLevel)
            --x;
        bool bUp = false, bDown = false;
        for (; x < w2 && !in[x + static_cast<size_t>(y) * w2] && ground(x, y) < nLevel; ++x) {
            in[x + static_cast<size_t>(y) * w2] = 1;
            pWater[x + static_cast<size_t>(y) * w2] = nL;
            ++nCount;
            for (int dy = -1; dy <= 1; dy += 2) {
                const int ny = y + dy;
                bool& bSpan = dy < 0 ? bUp : bDown;
                const bool bOpen = ny >= 0 && ny < h2 && !in[x + static_cast<size_t>(ny) * w2] && ground(x, ny) < nLevel;
                if (bOpen && !bSpan)
                    stack.push_back(x + ny * w2);
                bSpan = bOpen;
            }
        }
    }
    // The shore: neighbours above the level all round, at the level only
    // beside a filled node.
    for (int j = 0; j < h2; ++j)
        for (int i = 0; i < w2; ++i) {
            if (in[i + static_cast<size_t>(j) * w2] != 1)
                continue;
            for (int dj = -1; dj <= 1; ++dj)
                for (int di = -1; di <= 1; ++di) {
                    const int ni = i + di, nj = j + dj;
                    if (ni < 0 || nj < 0 || ni >= w2 || nj >= h2 || in[ni + static_cast<size_t>(nj) * w2])
                        continue;
                    const int g = ground(ni, nj);
                    if (g > nLevel || (g == nLevel && (di == 0 || dj == 0))) {
                        in[ni + static_cast<size_t>(nj) * w2] = 2;
                        pWater[ni + static_cast<size_t>(nj) * w2] = nL;
                        ++nCount;
                    }
                }
        }
    return nCount;
}

ZOK::Terrain& FloodTerrain()
{
    static std::unique_ptr<ZOK::Terrain> s_pTerrain = MakeFloodTerrain();
    return *s_pTerrain;
}

void ClearWater(ZOK::Terrain& terrain)
{
    std::fill_n(terrain.GetWaterHeights(), static_cast<size_t>(terrain.GetWaterWidth()) * terrain.GetWaterHeight(),
                uint16_t{0});
}

const ZUB::Point kFloodStart((kFloodSamples - 1) * 100, (kFloodSamples - 1) * 100);

void BM_FloodWater(benchmark::State& state)
{
    ZOK::Terrain& terrain = FloodTerrain();
    const int nNodes = terrain.GetWaterWidth() * terrain.GetWaterHeight();
    // Both sides must set the same nodes.
    {
        ClearWater(terrain);
        ZUB::Box box;
        const int nFlood = EDIT::FloodWater(kFloodStart, &terrain, nNodes, kLevel, box);
        const std::vector<uint16_t> flooded(terrain.GetWaterHeights(), terrain.GetWaterHeights() + nNodes);
        ClearWater(terrain);
        std::vector<uint8_t> in(static_cast<size_t>(nNodes));
        std::vector<int32_t> stack;
        const int nScan = ScanlineFlood(terrain, kFloodStart.x / 800, kFloodStart.y / 800, kLevel, in, stack);
        if (nFlood != nScan || !std::equal(flooded.begin(), flooded.end(), terrain.GetWaterHeights())) {
            std::fprintf(stderr, "flood %d != scanline %d\n", nFlood, nScan);
            std::abort();
        }
        state.counters["nodes_set"] = nFlood;
    }
    for (auto _ : state) {
        state.PauseTiming();
        ClearWater(terrain);
        state.ResumeTiming();
        ZUB::Box box;
        benchmark::DoNotOptimize(EDIT::FloodWater(kFloodStart, &terrain, nNodes, kLevel, box));
    }
}
BENCHMARK(BM_FloodWater)->Unit(benchmark::kMillisecond);

void BM_ScanlineFloodReference(benchmark::State& state)
{
    ZOK::Terrain& terrain = FloodTerrain();
    const int nNodes = terrain.GetWaterWidth() * terrain.GetWaterHeight();
    std::vector<int32_t> stack;
    for (auto _ : state) {
        state.PauseTiming();
        ClearWater(terrain);
        state.ResumeTiming();
        // The reference keeps its marks and stack between runs; it is given
        // them cleared, as FloodWater allocates its own.
        std::vector<uint8_t> marks(static_cast<size_t>(nNodes));
        benchmark::DoNotOptimize(
            ScanlineFlood(terrain, kFloodStart.x / 800, kFloodStart.y / 800, kLevel, marks, stack));
    }
}
BENCHMARK(BM_ScanlineFloodReference)->Unit(benchmark::kMillisecond);

// A smoothing stroke of 20 moves across a 513-sample realm with rolling
// ground, in a session whose realm holds it.
void BM_SmoothStroke(benchmark::State& state)
{
    constexpr int kSamples = 513;
    ZOK::GameSession* pSession = bench::StartSession((kSamples - 1) * 200);
    auto* pTerrain = new ZOK::Terrain();
    if (!pTerrain->Allocate(kSamples, kSamples))
        std::abort();
    g_pGameSession->GetRealm()->SetTerrain(pTerrain);
    uint32_t nSeed = 7;
    for (int i = 0; i < kSamples * kSamples; ++i) {
        nSeed = nSeed * 1103515245u + 12345u;
        const auto h = static_cast<uint16_t>(2000 + (nSeed >> 16) % 1500);
        pTerrain->GetBaseHeights()[i] = pTerrain->GetVisibleHeights()[i] = h;
    }
    EDIT::Editor editor;
    editor.Enter();
    editor.GetState()->BrushSize = 5000;
    editor.GetState()->Strength = 100;
    ZUB::RCPtr<EDIT::IEditBrush> pBrush(EDIT::CreateSmoothHeightBrush());
    pBrush->Init(pTerrain);
    const std::vector<uint16_t> heights(pTerrain->GetBaseHeights(), pTerrain->GetBaseHeights() + kSamples * kSamples);
    size_t nOpBytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::copy(heights.begin(), heights.end(), pTerrain->GetBaseHeights());
        std::copy(heights.begin(), heights.end(), pTerrain->GetVisibleHeights());
        state.ResumeTiming();
        pBrush->BeginDrag(ZUB::Point(20000, 40000));
        for (int i = 1; i <= 20; ++i)
            pBrush->Drag(ZUB::Point(20000 + i * 3000, 40000 + i * 1000));
        ZUB::RCPtr<EDIT::IEditOp> pOp;
        pBrush->EndDrag(ZUB::Point(80000, 60000), pOp);
        if (auto* pHeightOp = dynamic_cast<EDIT::HeightEditOp*>(pOp.Get())) {
            const ZUB::Box& b = pHeightOp->GetBox();
            const size_t nSamples = static_cast<size_t>(b.max.x / 200 - b.min.x / 200 + 1) * (b.max.y / 200 - b.min.y / 200 + 1);
            const size_t nNodes = static_cast<size_t>(b.max.x / 800 - b.min.x / 800 + 1) * (b.max.y / 800 - b.min.y / 800 + 1);
            nOpBytes = 2 * (2 * nSamples + nNodes) * sizeof(uint16_t);
        }
        benchmark::DoNotOptimize(pOp.Get());
    }
    const size_t n = static_cast<size_t>(kSamples) * kSamples;
    const size_t nWater = static_cast<size_t>(pTerrain->GetWaterWidth()) * pTerrain->GetWaterHeight();
    // Logic and visible snapshots, the smoothed table (16 bits each), the
    // mask (float), the water snapshot.
    state.counters["brush_bytes"] = static_cast<double>(n * (3 * sizeof(uint16_t) + sizeof(float)) + nWater * 2);
    state.counters["op_bytes"] = static_cast<double>(nOpBytes);
    pBrush->Done();
    editor.Leave();
    bench::EndSession(pSession);
}
BENCHMARK(BM_SmoothStroke)->Unit(benchmark::kMillisecond);

} // namespace
