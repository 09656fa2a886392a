// Float grids beside outside references, in the same run:
// - convolve: the cyclic correlation of a 512-side grid with kernels of
//   side 2 to 32, against the same correlation through FFTW (forward
//   transforms of the grid and the zero-padded kernel, the product with the
//   kernel's conjugate, the inverse transform), plans made once. Before the
//   timing, both results are compared cell by cell (equal within 1e-3).
// - resize: 512 to 1024 (bicubic) and 512 to 256 (box average) against
//   stb_image_resize with wrapping edges (Catmull-Rom up, box down).
#include <benchmark/benchmark.h>

#include <fftw3.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

#include "ZOK/world/geFloatGrid.h"
#include "ZUB/core/crRandom.h"

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
#include <stb/stb_image_resize.h>

namespace {

constexpr int kSide = 512;

ZOK::FloatGridPtr Noise(int nSide, uint32_t nSeed, float fScale)
{
    ZUB::RandomGenMercenneTwister random;
    random.Seed(nSeed);
    ZOK::FloatGridPtr p = ZOK::MakeNoiseGrid(nSide, random);
    for (float& c : p->m_Cells)
        c *= fScale;
    return p;
}

// The correlation through FFTW over a grid of side S: plans for S x S real
// data, made once.
class FftCorrelation {
public:
    explicit FftCorrelation(int nSide)
        : m_nSide(nSide), m_nComplex(size_t(nSide) * (nSide / 2 + 1)),
          m_pReal(fftwf_alloc_real(size_t(nSide) * nSide)), m_pKernel(fftwf_alloc_real(size_t(nSide) * nSide)),
          m_pSpectrum(fftwf_alloc_complex(m_nComplex)), m_pKernelSpectrum(fftwf_alloc_complex(m_nComplex))
    {
        m_Forward = fftwf_plan_dft_r2c_2d(nSide, nSide, m_pReal, m_pSpectrum, FFTW_MEASURE);
        m_KernelForward = fftwf_plan_dft_r2c_2d(nSide, nSide, m_pKernel, m_pKernelSpectrum, FFTW_MEASURE);
        m_Inverse = fftwf_plan_dft_c2r_2d(nSide, nSide, m_pSpectrum, m_pReal, FFTW_MEASURE);
    }
    ~FftCorrelation()
    {
        fftwf_destroy_plan(m_Forward);
        fftwf_destroy_plan(m_KernelForward);
        fftwf_destroy_plan(m_Inverse);
        fftwf_free(m_pReal);
        fftwf_free(m_pKernel);
        fftwf_free(m_pSpectrum);
        fftwf_free(m_pKernelSpectrum);
    }

    // out = the grid correlated with the kernel, cyclically.
    void Run(const ZOK::FloatGrid& grid, const ZOK::FloatGrid& kernel, std::vector<float>& out)
    {
        const size_t n = size_t(m_nSide) * m_nSide;
        std::memcpy(m_pReal, grid.m_Cells.data(), n * sizeof(float));
        std::memset(m_pKernel, 0, n * sizeof(float));
        for (int y = 0; y < kernel.m_nSide; ++y)
            std::memcpy(m_pKernel + size_t(y) * m_nSide, &kernel.m_Cells[size_t(y) * kernel.m_nSide],
                        size_t(kernel.m_nSide) * sizeof(float));
        fftwf_execute(m_Forward);
        fftwf_execute(m_KernelForward);
        const float fNorm = 1.0f / static_cast<float>(n);
        for (size_t i = 0; i < m_nComplex; ++i) {
            const float a = m_pSpectrum[i][0], b = m_pSpectrum[i][1];
            const float c = m_pKernelSpectrum[i][0], d = m_pKernelSpectrum[i][1];
            // (a + bi)(c - di), normalised.
            m_pSpectrum[i][0] = (a * c + b * d) * fNorm;
            m_pSpectrum[i][1] = (b * c - a * d) * fNorm;
        }
        fftwf_execute(m_Inverse);
        out.assign(m_pReal, m_pReal + n);
    }

private:
    int m_nSide;
    size_t m_nComplex;
    float* m_pReal;
    float* m_pKernel;
    fftwf_complex* m_pSpectrum;
    fftwf_complex* m_pKernelSpectrum;
    fftwf_plan m_Forward, m_KernelForward, m_Inverse;
};

FftCorrelation& Fft()
{
    static FftCorrelation s_Fft(kSide);
    return s_Fft;
}

// Both results equal within 1e-3, else the benchmark reports an error.
bool SameResults(benchmark::State& state, const ZOK::FloatGrid& grid, const ZOK::FloatGrid& kernel)
{
    std::vector<float> fft;
    Fft().Run(grid, kernel, fft);
    const ZOK::FloatGridPtr pOwn = ZOK::GridConvolve(&grid, &kernel);
    for (size_t i = 0; i < fft.size(); ++i)
        if (std::fabs(fft[i] - pOwn->m_Cells[i]) > 1e-3f) {
            state.SkipWithError("the correlations differ");
            return false;
        }
    return true;
}

void BM_ConvolveGrid(benchmark::State& state)
{
    const ZOK::FloatGridPtr pGrid = Noise(kSide, 1, 1.0f);
    const int k = static_cast<int>(state.range(0));
    const ZOK::FloatGridPtr pKernel = Noise(k, 2, 1.0f / float(k * k));
    if (!SameResults(state, *pGrid, *pKernel))
        return;
    for (auto _ : state) {
        ZOK::FloatGridPtr pOut = ZOK::GridConvolve(pGrid.get(), pKernel.get());
        benchmark::DoNotOptimize(pOut->m_Cells.data());
    }
}
BENCHMARK(BM_ConvolveGrid)->Arg(2)->Arg(4)->Arg(8)->Arg(16)->Arg(32)->Unit(benchmark::kMicrosecond);

void BM_ConvolveFftw(benchmark::State& state)
{
    const ZOK::FloatGridPtr pGrid = Noise(kSide, 1, 1.0f);
    const int k = static_cast<int>(state.range(0));
    const ZOK::FloatGridPtr pKernel = Noise(k, 2, 1.0f / float(k * k));
    if (!SameResults(state, *pGrid, *pKernel))
        return;
    std::vector<float> out;
    for (auto _ : state) {
        Fft().Run(*pGrid, *pKernel, out);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_ConvolveFftw)->Arg(2)->Arg(4)->Arg(8)->Arg(16)->Arg(32)->Unit(benchmark::kMicrosecond);

void BM_ResizeGrid(benchmark::State& state)
{
    const ZOK::FloatGridPtr pGrid = Noise(kSide, 3, 1.0f);
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        ZOK::FloatGridPtr pOut = ZOK::GridResize(pGrid.get(), n);
        benchmark::DoNotOptimize(pOut->m_Cells.data());
    }
}
BENCHMARK(BM_ResizeGrid)->Arg(1024)->Arg(256)->Unit(benchmark::kMicrosecond);

void BM_ResizeStb(benchmark::State& state)
{
    const ZOK::FloatGridPtr pGrid = Noise(kSide, 3, 1.0f);
    const int n = static_cast<int>(state.range(0));
    std::vector<float> out(size_t(n) * n);
    const stbir_filter filter = n > kSide ? STBIR_FILTER_CATMULLROM : STBIR_FILTER_BOX;
    for (auto _ : state) {
        stbir_resize_float_generic(pGrid->m_Cells.data(), kSide, kSide, 0, out.data(), n, n, 0, 1,
                                   STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_WRAP, filter, STBIR_COLORSPACE_LINEAR,
                                   nullptr);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_ResizeStb)->Arg(1024)->Arg(256)->Unit(benchmark::kMicrosecond);

} // namespace
