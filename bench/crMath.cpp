// The integer numeric core against the <cmath> functions it stands in for.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "ZUB/core/crAngle.h"

namespace {

// A linear congruential sequence that wraps modulo 2^32, so a seed gives the same inputs in every
// run: seed 1 starts with 1664525 + 1013904223 = 1015568748. The loops index with & 4095, which
// relies on the length being 4096.
std::vector<uint32_t> Inputs(uint32_t nSeed)
{
    std::vector<uint32_t> v(4096);
    uint32_t x = nSeed;
    for (uint32_t& n : v) {
        x = x * 1664525u + 1013904223u;
        n = x;
    }
    return v;
}

const std::vector<uint32_t> g_A = Inputs(1), g_B = Inputs(2);

void BM_ISqrt(benchmark::State& state)
{
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(ZUB::ISqrt(g_A[i++ & 4095]));
}
BENCHMARK(BM_ISqrt);

void BM_CmathSqrt(benchmark::State& state)
{
    size_t i = 0;
    // A double holds every 32-bit integer exactly, and the cast drops the fraction, so this yields
    // a whole-number root.
    for (auto _ : state)
        benchmark::DoNotOptimize((uint32_t)std::sqrt((double)g_A[i++ & 4095]));
}
BENCHMARK(BM_CmathSqrt);

void BM_ATan2Int(benchmark::State& state)
{
    size_t i = 0;
    for (auto _ : state) {
        size_t k = i++ & 4095;
        // The cast comes before the shift so that the sign survives: arguments run from -8388608
        // to 8388607 instead of being positive only.
        benchmark::DoNotOptimize(ZUB::ATan2Int((int32_t)g_A[k] >> 8, (int32_t)g_B[k] >> 8));
    }
}
BENCHMARK(BM_ATan2Int);

void BM_CmathATan2(benchmark::State& state)
{
    size_t i = 0;
    for (auto _ : state) {
        size_t k = i++ & 4095;
        // The factor is 10800 / pi, which turns radians into units of 21600 to a full turn; pi
        // becomes about 10800.
        benchmark::DoNotOptimize(
            (int32_t)(std::atan2((double)((int32_t)g_A[k] >> 8), (double)((int32_t)g_B[k] >> 8)) * 3437.7467707849));
    }
}
BENCHMARK(BM_CmathATan2);

void BM_SinCosDeg(benchmark::State& state)
{
    size_t i = 0;
    for (auto _ : state) {
        int32_t s, c;
        // The remainder is taken while the value is unsigned, so the angle stays within -360 to
        // 359: 1015568748 % 720 is 108, giving -252.
        ZUB::SinCosDeg((int32_t)(g_A[i++ & 4095] % 720) - 360, s, c);
        benchmark::DoNotOptimize(s);
        benchmark::DoNotOptimize(c);
    }
}
BENCHMARK(BM_SinCosDeg);

void BM_CmathSinCos(benchmark::State& state)
{
    size_t i = 0;
    for (auto _ : state) {
        double a = ((int32_t)(g_A[i++ & 4095] % 720) - 360) * (3.14159265358979323846 / 180);
        benchmark::DoNotOptimize((int32_t)(4096 * std::sin(a)));
        benchmark::DoNotOptimize((int32_t)(4096 * std::cos(a)));
    }
}
BENCHMARK(BM_CmathSinCos);

void BM_SinDegF(benchmark::State& state)
{
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(ZUB::SinDegF((int32_t)(g_A[i++ & 4095] % 720) - 360));
}
BENCHMARK(BM_SinDegF);

void BM_CmathSinF(benchmark::State& state)
{
    size_t i = 0;
    // The float argument selects the single-precision overload of std::sin.
    for (auto _ : state)
        benchmark::DoNotOptimize(std::sin((float)((int32_t)(g_A[i++ & 4095] % 720) - 360) * 0.017453292f));
}
BENCHMARK(BM_CmathSinF);

// Axis-angle composition against the same composition done with <cmath>
// (exact normalisation and double-precision quaternions).
void BM_ComposeRotations(benchmark::State& state)
{
    size_t i = 0;
    for (auto _ : state) {
        size_t k = i++ & 4095;
        // The fixed 4096 here and 2048 below keep both axes from being zero, whatever the inputs;
        // the <cmath> side divides by their lengths.
        ZUB::Point a1((int32_t)(g_A[k] & 0xFFF), (int32_t)(g_B[k] & 0xFFF), 4096);
        ZUB::Point a2((int32_t)(g_B[k] & 0xFFF), 2048, (int32_t)(g_A[k] & 0xFFF));
        ZUB::Point axis;
        int32_t angle;
        ZUB::ComposeRotations(a1, (int32_t)(g_A[k] % 21600), a2, (int32_t)(g_B[k] % 21600), axis, angle);
        benchmark::DoNotOptimize(axis);
        benchmark::DoNotOptimize(angle);
    }
}
BENCHMARK(BM_ComposeRotations);

void BM_CmathComposeRotations(benchmark::State& state)
{
    size_t i = 0;
    for (auto _ : state) {
        size_t k = i++ & 4095;
        double n1[3] = {(double)(g_A[k] & 0xFFF), (double)(g_B[k] & 0xFFF), 4096};
        double n2[3] = {(double)(g_B[k] & 0xFFF), 2048, (double)(g_A[k] & 0xFFF)};
        double l1 = std::sqrt(n1[0] * n1[0] + n1[1] * n1[1] + n1[2] * n1[2]);
        double l2 = std::sqrt(n2[0] * n2[0] + n2[1] * n2[1] + n2[2] * n2[2]);
        for (int j = 0; j < 3; ++j) {
            n1[j] /= l1;
            n2[j] /= l2;
        }
        // Multiplying by pi / 21600 gives half the angle, as quaternions need: 10800, a half turn,
        // becomes pi / 2.
        double h1 = (g_A[k] % 21600) * (3.14159265358979323846 / 21600);
        double h2 = (g_B[k] % 21600) * (3.14159265358979323846 / 21600);
        double c1 = std::cos(h1), s1 = std::sin(h1), c2 = std::cos(h2), s2 = std::sin(h2);
        // The scalar part of the product of the second quaternion with the first. The order
        // matters: exchanging the two would reverse the cross product in the vector part below.
        double w = c1 * c2 - s1 * s2 * (n1[0] * n2[0] + n1[1] * n2[1] + n1[2] * n2[2]);
        double v[3] = {c2 * s1 * n1[0] + c1 * s2 * n2[0] + s1 * s2 * (n2[1] * n1[2] - n2[2] * n1[1]),
                       c2 * s1 * n1[1] + c1 * s2 * n2[1] + s1 * s2 * (n2[2] * n1[0] - n2[0] * n1[2]),
                       c2 * s1 * n1[2] + c1 * s2 * n2[2] + s1 * s2 * (n2[0] * n1[1] - n2[1] * n1[0])};
        // Rounding can push w slightly past 1 or -1, where acos would return NaN.
        double h = std::acos(std::fmin(1.0, std::fmax(-1.0, w)));
        // Negating the half angle also negates the scale below, so the axis comes out with z not
        // negative while the angle changes sign; both flips together describe the same rotation.
        if (v[2] < 0)
            h = -h;
        // The vector part has length |sin(h)|, so this scale brings the axis to length 4096.
        double sc = 4096 / std::sin(h);
        // The last factor is 21600 / pi and undoes the halving: a half angle of pi / 2 becomes
        // about 10800.
        int32_t out[4] = {(int32_t)(v[0] * sc), (int32_t)(v[1] * sc), (int32_t)(v[2] * sc),
                          (int32_t)(h * 6875.493541569878)};
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_CmathComposeRotations);

} // namespace
