// Terrain drawing on the processor, 513 x 513 realm (32 x 32 patches).
//
// BM_SplatMaskBuild: the splat module's build of every patch with 8 terrain
// types (presence bits, per-type grids, one dilation step, wanted bits;
// no atlas upload), against BM_PlainPresenceAndDilation, a plain loop that
// computes the same presence bits and dilated grids per patch and type.
//
// BM_TerrainFrameBuild: what a frame of the terrain costs before any draw
// call, from the default camera (the one bench_trPrepareView uses): the
// patch walk into the view, the renderer's per-patch light collection and
// the splat index lists streamed around the camera. Run it beside
// bench_reGameRenderObj's frame build of 10,000 objects.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "ZAD/scene/reRenderView.h"
#include "ZAD/terrain/trPatchTree.h"
#include "ZAD/terrain/trTerrain.h"
#include "ZAD/terrain/trTerrainRenderer.h"
#include "ZAD/terrain/trTerrainSplat.h"
#include "ZOK/world/geTerrain.h"

namespace {

constexpr int kSamples = 513;
constexpr int kTypes = 8;

struct Realm {
    Realm()
    {
        terrain.Allocate(kSamples, kSamples);
        uint16_t* h = terrain.GetVisibleHeights();
        for (int y = 0; y < kSamples; ++y)
            for (int x = 0; x < kSamples; ++x)
                h[x + y * kSamples] = (uint16_t)(3000 + 2500 * std::sin(x * 0.03) * std::cos(y * 0.025));
        // Eight types in bands and blobs, so most patches hold two or three.
        uint8_t* t = terrain.GetTypes();
        const int w = terrain.GetCellsX();
        for (int y = 0; y < terrain.GetCellsY(); ++y)
            for (int x = 0; x < w; ++x) {
                const double v = std::sin(x * 0.045) + std::cos(y * 0.037) + 0.5 * std::sin((x + y) * 0.11);
                t[x + y * w] = uint8_t(std::min(kTypes - 1, std::max(0, int((v + 2.5) * kTypes / 5.0))));
            }
    }
    ZOK::Terrain terrain;
};

Realm& GetRealm()
{
    static Realm* s_p = new Realm;
    return *s_p;
}

void BM_SplatMaskBuild(benchmark::State& state)
{
    Realm& r = GetRealm();
    ZAD::TerrainSplat::Init(r.terrain, kTypes, 0);
    const int n = kSamples / 16;
    for (auto _ : state)
        for (int py = 0; py < n; ++py)
            for (int px = 0; px < n; ++px)
                ZAD::TerrainSplat::BuildPatch(px, py, false);
    int nPresent = 0;
    for (int py = 0; py < n; ++py)
        for (int px = 0; px < n; ++px)
            for (int t = 0; t < kTypes; ++t)
                nPresent += ZAD::TerrainSplat::IsTypePresent(px, py, t);
    state.counters["present"] = nPresent;
    ZAD::TerrainSplat::Destroy();
}
BENCHMARK(BM_SplatMaskBuild)->Unit(benchmark::kMillisecond);

// The same windows, presence rule and dilation, one type at a time, into
// plain arrays.
void BM_PlainPresenceAndDilation(benchmark::State& state)
{
    Realm& r = GetRealm();
    const int n = kSamples / 16, cells = r.terrain.GetCellsX();
    const uint8_t* types = r.terrain.GetTypes();
    std::vector<uint8_t> present(size_t(n) * n * kTypes);
    std::vector<uint16_t> grid(19 * 19);
    for (auto _ : state)
        for (int py = 0; py < n; ++py)
            for (int px = 0; px < n; ++px) {
                const int x0 = px * 16 - (px > 0), y0 = py * 16 - (py > 0);
                const int x1 = std::min(px == n - 1 ? px * 16 + 15 : px * 16 + 17, cells - 1);
                const int y1 = std::min(py == n - 1 ? py * 16 + 15 : py * 16 + 17, cells - 1);
                const int w = x1 - x0 + 1, h = y1 - y0 + 1;
                for (int t = 0; t < kTypes; ++t) {
                    bool bPresent = false;
                    for (int y = 0; y < h; ++y)
                        for (int x = 0; x < w; ++x) {
                            const bool b = types[(y0 + y) * cells + x0 + x] == t;
                            grid[y * w + x] = b ? 255 : 0;
                            bPresent |= b && x > 0 && y > 0 && x < w - 1 && y < h - 1;
                        }
                    for (int y = 1; y < h - 1; ++y)
                        for (int x = 1; x < w - 1; ++x)
                            if (!grid[y * w + x] && (grid[(y - 1) * w + x] > 128) + (grid[(y + 1) * w + x] > 128) +
                                                            (grid[y * w + x - 1] > 128) + (grid[y * w + x + 1] > 128) >=
                                                        2)
                                grid[y * w + x] = 128;
                    present[size_t(t + kTypes * (px + n * py))] = bPresent;
                    benchmark::DoNotOptimize(grid.data());
                }
            }
    int nPresent = 0;
    for (uint8_t b : present)
        nPresent += b;
    state.counters["present"] = nPresent;
}
BENCHMARK(BM_PlainPresenceAndDilation)->Unit(benchmark::kMillisecond);

void BM_TerrainFrameBuild(benchmark::State& state)
{
    Realm& r = GetRealm();
    ZAD::Terrain terrain(r.terrain, nullptr);
    ZAD::TerrainRenderer renderer(r.terrain, &terrain);
    // The renderer's own type count comes from the scripts' table, which a
    // benchmark has not loaded: the splat module is rebuilt with 8 types.
    ZAD::TerrainSplat::Init(r.terrain, kTypes, 0);
    for (int py = 0; py < kSamples / 16; ++py)
        for (int px = 0; px < kSamples / 16; ++px)
            ZAD::TerrainSplat::BuildPatch(px, py, false);
    ZAD::RenderView view;
    view.m_Camera.Init();
    view.m_Camera.m_fFar = 1000.0f;
    const gfx::Vec3 eye(256.0f, 60.0f, 70.0f);
    ZAD::Frame::LookAt(gfx::Vec3(256.0f, 400.0f, 20.0f), view.m_Camera.m_Frame, eye, gfx::Vec3(0, 0, 1));
    view.m_Camera.Update();
    view.m_Camera.UpdateDistanceFactor();
    ZAD::ComputeFrustum(view.m_Camera, view.m_Frustum);
    view.m_Eye = view.m_RealEye = eye;
    for (auto _ : state) {
        terrain.CollectVisiblePatches(view);
        renderer.SetupViewRanges(view);
        renderer.PreparePatches(view);
        ZAD::TerrainSplat::StreamAround(eye.x, eye.y);
        ZAD::TerrainSplat::BuildPending();
    }
    state.counters["patches"] = double(view.m_Patches.size());
    ZAD::SetCurrentRenderState(nullptr);
}
BENCHMARK(BM_TerrainFrameBuild)->Unit(benchmark::kMicrosecond);

} // namespace
