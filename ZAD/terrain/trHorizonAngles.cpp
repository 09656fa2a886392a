#include "ZAD/terrain/trHorizonAngles.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace ZAD {

namespace {

// Scratch of one line: its samples and scaled heights in scan order (the
// grid's strides gathered once), the window maximum's queue and the
// angles found.
struct LineScratch {
    std::vector<uint16_t> m_Samples;
    std::vector<float> m_Heights;
    std::vector<int32_t> m_Queue;
    std::vector<uint16_t> m_Angles;

    void Reserve(size_t n)
    {
        if (m_Samples.size() < n) {
            m_Samples.resize(n);
            m_Heights.resize(n);
            m_Queue.resize(n);
            m_Angles.resize(n);
        }
    }
};

LineScratch& Scratch()
{
    thread_local LineScratch s;
    return s;
}

// One direction: the angle of every sample k >= 1 looking back over the
// samples before it, into a[k].
void ScanForward(const uint16_t* p, const float* h, int c, float x, int d, int32_t* q, uint16_t* a)
{
    // q[head .. tail) holds indices of the window [k - d, k - 2] with
    // falling sample values: q[head] is the window's highest sample.
    int nHead = 0, nTail = 0;
    a[0] = 0;
    for (int k = 1; k < c; ++k) {
        if (k >= 2) {
            const uint16_t v = p[k - 2];
            while (nTail > nHead && p[q[nTail - 1]] <= v)
                --nTail;
            q[nTail++] = k - 2;
        }
        const int lo = std::max(0, k - d);
        while (nHead < nTail && q[nHead] < lo)
            ++nHead;
        const uint16_t pk = p[k];
        const float g = h[k];
        float r = h[k - 1] - g, t = x;
        if (nHead < nTail && p[q[nHead]] > pk) {
            // No remaining rise exceeds the window's highest one, and the
            // runs only grow: once that rise cannot beat the best at the
            // nearest remaining run, nothing farther can.
            const float fMaxRise = h[q[nHead]] - g;
            int i = k - 2;
            while (i >= lo) {
                if (fMaxRise * t <= r * (float(k - i) * x))
                    break;
                const int nEnd = std::max(lo, i - 3);
                for (int j = i; j >= nEnd; --j) {
                    if (p[j] <= pk)
                        continue;
                    const float rr = h[j] - g, s = float(k - j) * x;
                    if (rr * t > r * s) {
                        r = rr;
                        t = s;
                    }
                }
                i = nEnd - 1;
            }
        }
        a[k] = r > 0.0f ? uint16_t(int(std::atan(double(r) / double(t)) * kHorizonAngleScale)) : 0;
    }
}

// Both directions of a gathered line (s.m_Samples, s.m_Heights hold c
// samples); the angles are added to out[i x stride].
void ScanGathered(LineScratch& s, int c, float x, int d, uint16_t* pOut, ptrdiff_t nStride)
{
    uint16_t* p = s.m_Samples.data();
    float* h = s.m_Heights.data();
    uint16_t* a = s.m_Angles.data();
    ScanForward(p, h, c, x, d, s.m_Queue.data(), a);
    for (int i = 0; i < c; ++i)
        pOut[i * nStride] = uint16_t(pOut[i * nStride] + a[i]);
    std::reverse(p, p + c);
    std::reverse(h, h + c);
    ScanForward(p, h, c, x, d, s.m_Queue.data(), a);
    for (int i = 0; i < c; ++i)
        pOut[(c - 1 - i) * nStride] = uint16_t(pOut[(c - 1 - i) * nStride] + a[i]);
}

} // namespace

void ScanHorizonLine(float f, const uint16_t* pFirst, int c, ptrdiff_t nStride, float x, uint16_t* pOut, int d)
{
    if (c < 2 || !pFirst || !pOut)
        return;
    LineScratch& s = Scratch();
    s.Reserve(size_t(c));
    for (int i = 0; i < c; ++i) {
        s.m_Samples[size_t(i)] = pFirst[i * nStride];
        s.m_Heights[size_t(i)] = float(s.m_Samples[size_t(i)]) * f;
    }
    ScanGathered(s, c, x, std::max(d, 1), pOut, nStride);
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
