#include "ZAD/terrain/trHorizonAngles.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ZAD {

namespace {

// Samples before a line's first one, so that blocks of four reaching past
// it read padding.
constexpr int kPad = 4;

// Scratch of one line: its samples and scaled heights in scan order (the
// grid's strides gathered once, after kPad padding entries), the runs
// and their reciprocals, and the angles found.
struct LineScratch {
    std::vector<uint16_t> m_Samples;
    std::vector<float> m_Heights;
    std::vector<uint16_t> m_Angles;
    std::vector<float> m_Runs;
    std::vector<float> m_Inverse;

    void Reserve(size_t n, int d)
    {
        if (m_Runs.size() < size_t(d) + kPad) {
            m_Runs.resize(size_t(d) + kPad);
            m_Inverse.resize(size_t(d) + kPad);
        }
        if (m_Samples.size() < n + kPad) {
            m_Samples.resize(n + kPad);
            m_Heights.resize(n + kPad);
            m_Angles.resize(n);
        }
    }
};

LineScratch& Scratch()
{
    thread_local LineScratch s;
    return s;
}

// The rule sample by sample: from the direct neighbour back to lo, the
// steepest rise among the samples higher than the viewer, nearest first.
// run[m] is m steps.
inline void ExactBest(const uint16_t* p, const float* h, const float* run, int k, int lo, float& r, float& t)
{
    const uint16_t pk = p[k];
    const float g = h[k];
    r = h[k - 1] - g;
    t = run[1];
    for (int j = k - 2; j >= lo; --j) {
        const float rr = h[j] - g, s = run[k - j];
        if (p[j] > pk && rr * t > r * s) {
            r = rr;
            t = s;
        }
    }
}

// The largest slope (h[j] - g) x inv[k - j] of the window's blocks of
// four from k - 4 down past lo (inv is 0 beyond the window, so samples
// outside it give slopes of 0), and how many slopes reach fAtLeast, with
// the last such j. rinv[D - m] = inv[m].
#if defined(__SSE2__)
inline float MaxSlope(const float* h, const float* rinv, int nD, int k, int lo, float g)
{
    __m128 best = _mm_set1_ps(-INFINITY);
    const __m128 vg = _mm_set1_ps(g);
    for (int j0 = k - 4; j0 + 3 >= lo; j0 -= 4)
        best = _mm_max_ps(best, _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(h + j0), vg), _mm_loadu_ps(rinv + (nD - k + j0))));
    best = _mm_max_ps(best, _mm_shuffle_ps(best, best, _MM_SHUFFLE(1, 0, 3, 2)));
    best = _mm_max_ps(best, _mm_shuffle_ps(best, best, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtss_f32(best);
}

inline int CountSlopes(const float* h, const float* rinv, int nD, int k, int lo, float g, float fAtLeast, int& nLast)
{
    const __m128 vg = _mm_set1_ps(g), vt = _mm_set1_ps(fAtLeast);
    int nCount = 0;
    for (int j0 = k - 4; j0 + 3 >= lo; j0 -= 4) {
        const __m128 c = _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(h + j0), vg), _mm_loadu_ps(rinv + (nD - k + j0)));
        const unsigned nMask = unsigned(_mm_movemask_ps(_mm_cmpge_ps(c, vt)));
        if (nMask) {
            // The bits of a 4-bit mask (no population-count instruction in
            // the baseline instruction set).
            nCount += int((0x4332322132212110ull >> (nMask * 4)) & 0xF);
            nLast = j0 + std::countr_zero(nMask);
        }
    }
    return nCount;
}
#else
inline float MaxSlope(const float* h, const float* rinv, int nD, int k, int lo, float g)
{
    float best = -INFINITY;
    for (int j0 = k - 4; j0 + 3 >= lo; j0 -= 4)
        for (int u = 0; u < 4; ++u)
            best = std::max(best, (h[j0 + u] - g) * rinv[nD - k + j0 + u]);
    return best;
}

inline int CountSlopes(const float* h, const float* rinv, int nD, int k, int lo, float g, float fAtLeast, int& nLast)
{
    int nCount = 0;
    for (int j0 = k - 4; j0 + 3 >= lo; j0 -= 4)
        for (int u = 3; u >= 0; --u)
            if ((h[j0 + u] - g) * rinv[nD - k + j0 + u] >= fAtLeast) {
                ++nCount;
                nLast = j0 + u;
            }
    return nCount;
}
#endif

// One direction: the angle of every sample k >= 1 looking back over the
// samples before it, into a[k]. p and h have kPad entries before p[0];
// run[m] is m steps for m = 0 .. d, inv[m] = 1 / run[m] for m = 1 .. d and
// 0 up to d + kPad - 1, stored backwards: rinv[d + kPad - 1 - m] = inv[m].
//
// Every rise that beats the best (rr x t > r x s, both products rounded)
// is steeper in exact arithmetic too, so the best only gets steeper and
// the one kept at the end is within a few float roundings (relative
// 2^-22) of the steepest slope S. Slopes taken as rise x inverse run
// round within 2^-23, so only samples whose such slope is within 2^-18
// of the largest can be the one kept. When a single sample is, it is the
// result of the rule; when several are (near ties, such as samples on one
// straight slope), the rule runs sample by sample. A largest slope of at
// most 0 leaves no rise and the angle 0.
void ScanForward(const uint16_t* p, const float* h, const float* run, const float* rinv, int c, int d, bool bFast,
                 uint16_t* a)
{
    const int nD = d + kPad - 1;
    a[0] = 0;
    for (int k = 1; k < c; ++k) {
        const int lo = std::max(0, k - d);
        const float g = h[k];
        float r = 0.0f, t = 1.0f;
        bool bExact = !bFast;
        if (bFast) {
            const float fMax = MaxSlope(h, rinv, nD, k, lo, g);
            if (fMax > 0.0f) {
                int j = -1;
                if (CountSlopes(h, rinv, nD, k, lo, g, fMax * (1.0f - 1.0f / 262144.0f), j) == 1) {
                    r = h[j] - g;
                    t = run[k - j];
                } else {
                    bExact = true;
                }
            }
        }
        if (bExact)
            ExactBest(p, h, run, k, lo, r, t);
        a[k] = r > 0.0f ? uint16_t(int(std::atan(double(r) / double(t)) * kHorizonAngleScale)) : 0;
    }
}

// Both directions of a gathered line (s.m_Samples, s.m_Heights hold c
// samples after the padding); the angles are added to out[i x stride].
void ScanGathered(LineScratch& s, int c, float x, int d, uint16_t* pOut, ptrdiff_t nStride)
{
    uint16_t* p = s.m_Samples.data() + kPad;
    float* h = s.m_Heights.data() + kPad;
    uint16_t* a = s.m_Angles.data();
    float* run = s.m_Runs.data();
    float* rinv = s.m_Inverse.data();
    const int nD = d + kPad - 1;
    for (int m = 0; m < d + kPad; ++m) {
        run[m] = float(m) * x;
        rinv[nD - m] = m >= 1 && m <= d ? 1.0f / run[m] : 0.0f;
    }
    // The slope bounds hold for normal, finite products: heights and runs
    // well inside the float range (the terrain's are); others take the
    // rule sample by sample.
    bool bFast = x >= 1e-6f && x <= 1e6f;
    for (int i = -kPad; i < c && bFast; ++i)
        bFast = std::fabs(h[i]) <= 1e12f && (h[i] == 0.0f || std::fabs(h[i]) >= 1e-12f);
    ScanForward(p, h, run, rinv, c, d, bFast, a);
    for (int i = 0; i < c; ++i)
        pOut[i * nStride] = uint16_t(pOut[i * nStride] + a[i]);
    std::reverse(p, p + c);
    std::reverse(h, h + c);
    ScanForward(p, h, run, rinv, c, d, bFast, a);
    for (int i = 0; i < c; ++i)
        pOut[(c - 1 - i) * nStride] = uint16_t(pOut[(c - 1 - i) * nStride] + a[i]);
}

} // namespace

void ScanHorizonLine(float f, const uint16_t* pFirst, int c, ptrdiff_t nStride, float x, uint16_t* pOut, int d)
{
    if (c < 2 || !pFirst || !pOut)
        return;
    LineScratch& s = Scratch();
    // A window longer than the line looks back to its first sample either
    // way.
    d = std::clamp(d, 1, c);
    s.Reserve(size_t(c), d);
    for (int i = 0; i < kPad; ++i) {
        s.m_Samples[size_t(i)] = 0;
        s.m_Heights[size_t(i)] = 0.0f;
    }
    for (int i = 0; i < c; ++i) {
        s.m_Samples[size_t(i + kPad)] = pFirst[i * nStride];
        s.m_Heights[size_t(i + kPad)] = float(pFirst[i * nStride]) * f;
    }
    ScanGathered(s, c, x, d, pOut, nStride);
}

void ComputeHorizonAngleSums(const HorizonAngleJob& job)
{
    const int n = job.m_nWidth, m = job.m_nHeight;
    if (n <= 0 || m <= 0 || !job.m_pHeights || !job.m_pSums)
        return;
    std::memset(job.m_pSums, 0, size_t(n) * size_t(m) * sizeof(uint16_t));
    const float f = job.m_fHeightScale, e = job.m_fSpacing, ed = e * 1.4142135f;
    const int d = job.m_nScanDistance;
    const uint16_t* H = job.m_pHeights;
    uint16_t* S = job.m_pSums;
    auto line = [&](int nRow, int nColumn, int nCount, ptrdiff_t nStride, float fStep) {
        const size_t o = size_t(nRow) * size_t(n) + size_t(nColumn);
        ScanHorizonLine(f, H + o, nCount, nStride, fStep, S + o, d);
    };
    for (int j = 0; j < n; ++j) {
        line(0, j, m, n, e);
        line(0, j, std::min(n - j, m), n + 1, ed);
        line(0, j, std::min(j + 1, m), n - 1, ed);
    }
    for (int k = 0; k < m; ++k) {
        line(k, 0, n, 1, e);
        if (k > 0) {
            line(k, 0, std::min(n, m - k), n + 1, ed);
            line(k, n - 1, std::min(n, m - k), n - 1, ed);
        }
    }
}

} // namespace ZAD
