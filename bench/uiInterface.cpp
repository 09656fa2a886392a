// The interface layer against what it stands in for, in the same run:
// - packing 500 images of mixed sizes (16..256 texels a side, one seeded
//   set) into as many 1023 x 1023 page areas as needed, smallest first
//   through the guillotine packer, against stb_rect_pack (its skyline
//   packer, its own order) on the same set; the counters give the pages
//   used and the packed area ratio (image area / page area used), the goal
//   being at least stb's ratio, time within 2x; the same packer fed largest
//   first is measured beside it, to tell the order's share from the cuts';
// - building and clipping 10,000 page quads a frame (half of them cut by
//   their clip rectangles) into the vertex array and the vertex buffer,
//   against a plain loop writing the same vertices without clipping and
//   copying them into a buffer of the same size (goal: within 2x).
#include <benchmark/benchmark.h>

#define STB_RECT_PACK_STATIC
#define STB_RECT_PACK_IMPLEMENTATION
#include <stb/stb_rect_pack.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

#include "ZAD/device/reRenderDevice.h"
#include "ZAD/ui/uiRectPacker.h"
#include "ZAD/ui/zadUIL.h"

namespace {

constexpr int kImages = 500;
constexpr int kSide = 1023;

struct Size {
    int w, h;
};

std::vector<Size> MixedSizes()
{
    std::mt19937 rng(52);
    std::uniform_int_distribution<int> side(16, 256);
    std::vector<Size> s(kImages);
    for (Size& z : s)
        z = {side(rng), side(rng)};
    return s;
}

int64_t TotalArea(const std::vector<Size>& s)
{
    int64_t n = 0;
    for (const Size& z : s)
        n += int64_t(z.w) * z.h;
    return n;
}

void BM_PackGuillotine(benchmark::State& state)
{
    const std::vector<Size> sizes = MixedSizes();
    std::vector<int> order(sizes.size());
    int nPages = 0;
    for (auto _ : state) {
        // Smallest first, as the interface places its images (argument 0);
        // largest first (argument 1) shows what the order costs.
        std::iota(order.begin(), order.end(), 0);
        const bool bLargestFirst = state.range(0) != 0;
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            const int na = sizes[size_t(a)].w * sizes[size_t(a)].h, nb = sizes[size_t(b)].w * sizes[size_t(b)].h;
            return bLargestFirst ? na > nb : na < nb;
        });
        std::vector<int> left = order, next;
        nPages = 0;
        while (!left.empty()) {
            ZAD::RectPacker p(ZUB::Box(ZUB::Point(0, 0), ZUB::Point(kSide + 1, kSide + 1)));
            ++nPages;
            next.clear();
            for (int i : left)
                if (p.Allocate(sizes[size_t(i)].w, sizes[size_t(i)].h, i) < 0)
                    next.push_back(i);
            left.swap(next);
        }
        benchmark::DoNotOptimize(nPages);
    }
    state.counters["pages"] = nPages;
    state.counters["area_ratio"] = double(TotalArea(sizes)) / (double(nPages) * kSide * kSide);
}
BENCHMARK(BM_PackGuillotine)->Arg(0)->Arg(1);

void BM_PackStbRectPack(benchmark::State& state)
{
    const std::vector<Size> sizes = MixedSizes();
    std::vector<stbrp_node> nodes(kSide);
    int nPages = 0;
    for (auto _ : state) {
        std::vector<stbrp_rect> left(sizes.size());
        for (size_t i = 0; i < sizes.size(); ++i)
            left[i] = stbrp_rect{int(i), sizes[i].w, sizes[i].h, 0, 0, 0};
        nPages = 0;
        while (!left.empty()) {
            stbrp_context c;
            stbrp_init_target(&c, kSide, kSide, nodes.data(), int(nodes.size()));
            stbrp_pack_rects(&c, left.data(), int(left.size()));
            ++nPages;
            left.erase(std::remove_if(left.begin(), left.end(), [](const stbrp_rect& r) { return r.was_packed; }),
                       left.end());
        }
        benchmark::DoNotOptimize(nPages);
    }
    state.counters["pages"] = nPages;
    state.counters["area_ratio"] = double(TotalArea(sizes)) / (double(nPages) * kSide * kSide);
}
BENCHMARK(BM_PackStbRectPack);

// The interface started on the recording device with 10,000 solid
// rectangles, every second one half outside its clip rectangle.
struct Interface {
    std::unique_ptr<ZAD::RenderDevice> m_pDevice;
    Interface()
    {
        ZAD::GfxSettings s;
        s.m_Kind = gfx::BackendKind::Null;
        ZAD::SetGfxSettings(s);
        m_pDevice = std::make_unique<ZAD::RenderDevice>();
        m_pDevice->Init(1024, 768, 0, 0);
        ZAD::UIL::Init();
        for (int i = 0; i < 10000; ++i) {
            const int x = (i * 37) % 960, y = (i * 53) % 700;
            ZAD::UIL::SetClipRect(i % 2 ? ZUB::Box(ZUB::Point(x + 16, 0), ZUB::Point(1024, 768))
                                        : ZUB::Box(ZUB::Point(0, 0), ZUB::Point(1024, 768)));
            ZAD::UIL::DrawSolidRect(ZUB::Box(ZUB::Point(x, y), ZUB::Point(x + 32, y + 32)), 0xFF808080u);
        }
    }
    ~Interface()
    {
        ZAD::UIL::Shutdown();
        m_pDevice.reset();
        ZAD::SetGfxSettings(ZAD::GfxSettings());
    }
};

void BM_BuildAndClipQuads(benchmark::State& state)
{
    Interface ui;
    for (auto _ : state) {
        ZAD::UIL::MarkChanged();
        ZAD::UIL::BuildBatches();
        benchmark::DoNotOptimize(ZAD::UIL::BuiltVertexCount());
    }
    state.counters["vertices"] = ZAD::UIL::BuiltVertexCount();
}
BENCHMARK(BM_BuildAndClipQuads);

void BM_PlainVertexLoop(benchmark::State& state)
{
    std::vector<ZAD::UIL::Vertex> v;
    std::vector<ZAD::UIL::Vertex> buffer(60000 + 1024);
    const float sx = 2.0f / 1024.0f, sy = 2.0f / 768.0f, su = 1.0f / 2048.0f, sv = 1.0f / 1024.0f;
    for (auto _ : state) {
        v.clear();
        for (int i = 0; i < 10000; ++i) {
            const int x = (i * 37) % 960, y = (i * 53) % 700;
            const float x0 = (float(x) - 0.5f) * sx - 1.0f, x1 = (float(x + 32) - 0.5f) * sx - 1.0f;
            const float y0 = (float(y) - 0.5f) * sy - 1.0f, y1 = (float(y + 32) - 0.5f) * sy - 1.0f;
            const float u = su, w = sv;
            v.push_back({x0, y1, u, w, 0xFF808080u, 0});
            v.push_back({x1, y1, u, w, 0xFF808080u, 0});
            v.push_back({x1, y0, u, w, 0xFF808080u, 0});
            v.push_back({x0, y1, u, w, 0xFF808080u, 0});
            v.push_back({x1, y0, u, w, 0xFF808080u, 0});
            v.push_back({x0, y0, u, w, 0xFF808080u, 0});
        }
        std::memcpy(buffer.data(), v.data(), v.size() * sizeof(ZAD::UIL::Vertex));
        benchmark::DoNotOptimize(buffer.data());
    }
    state.counters["vertices"] = double(v.size());
}
BENCHMARK(BM_PlainVertexLoop);

} // namespace
