// Debug drawing against what it stands in for, in the same run: one batch
// of 10,000 coloured lines (20,000 vertices appended one by one with a
// colour each, through Begin, SetColor, Vertex and End; the buffer grown by
// the first run is reused as in a frame) against a plain loop writing the
// same 20,000 vertices (x, y, z, colour) into an array of the same size.
// Goal: within 2x. No device is set, so End draws nothing and both sides
// measure building the vertices.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "ZAD/ui/uiDebugDraw.h"

namespace {

constexpr int kLines = 10000;

inline float X(int i) { return float(i % 100) * 0.5f; }
inline float Y(int i) { return float(i / 100) * 0.5f; }

void BM_DebugDrawLines(benchmark::State& state)
{
    ZAD::DebugDraw::Init(nullptr);
    for (auto _ : state) {
        ZAD::DebugDraw::Begin(ZAD::kDDColor, 1, 1);
        for (int i = 0; i < kLines; ++i) {
            ZAD::DebugDraw::SetColor(0xFF000000u | uint32_t(i));
            ZAD::DebugDraw::Vertex(X(i), Y(i), 0.0f);
            ZAD::DebugDraw::Vertex(X(i) + 1.0f, Y(i), 1.0f);
        }
        benchmark::DoNotOptimize(ZAD::DebugDraw::GetVertexWords());
        ZAD::DebugDraw::End();
    }
    state.SetItemsProcessed(state.iterations() * kLines);
    ZAD::DebugDraw::Shutdown();
}
BENCHMARK(BM_DebugDrawLines);

void BM_PlainLineLoop(benchmark::State& state)
{
    std::vector<uint32_t> words(size_t(kLines) * 2 * 4);
    for (auto _ : state) {
        uint32_t* w = words.data();
        for (int i = 0; i < kLines; ++i) {
            const uint32_t c = 0xFF000000u | uint32_t(i);
            const float v[6] = {X(i), Y(i), 0.0f, X(i) + 1.0f, Y(i), 1.0f};
            std::memcpy(w, v, 12);
            w[3] = c;
            std::memcpy(w + 4, v + 3, 12);
            w[7] = c;
            w += 8;
        }
        benchmark::DoNotOptimize(words.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_PlainLineLoop);

} // namespace
