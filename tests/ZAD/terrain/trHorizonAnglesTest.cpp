/*
 * Checks the horizon angle sums of a height grid against a slow reference. NaiveSums cuts the grid
 * into columns, rows and both families of diagonals and passes them to NaiveLine, which walks a
 * line both ways and adds up the angles. Sums runs the real job on the same heights. Results are
 * compared without tolerance, so the reference and the job must agree on rounding and on ties.
 */
#include "ZAD/terrain/trHorizonAngles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

using ZAD::HorizonAngleJob;

// The rule written out plainly: every earlier sample up to the distance,
// nearest first, no early stop.
void NaiveLine(float f, const uint16_t* p0, int c, ptrdiff_t nStride, float x, uint16_t* o0, int d)
{
    if (c < 2)
        return;
    // The copy lets the second pass reverse the line and reuse the same backward search. The
    // output index is mapped back: with c = 5, k = 1 of the reversed copy adds to sample 3.
    std::vector<uint16_t> p(size_t(c), 0);
    for (int i = 0; i < c; ++i)
        p[size_t(i)] = p0[i * nStride];
    for (int nPass = 0; nPass < 2; ++nPass) {
        for (int k = 1; k < c; ++k) {
            const float g = float(p[size_t(k)]) * f;
            float r = float(p[size_t(k - 1)]) * f - g, t = x;
            for (int i = k - 2; i >= std::max(0, k - d); --i) {
                const float s = float(k - i) * x;
                const float rr = float(p[size_t(i)]) * f - g;
                // Cross-multiplying compares the slopes r / t and rr / s without a division, which
                // holds because both runs are positive. The test is strict, so of two equal slopes
                // the nearer sample stays.
                if (p[size_t(i)] > p[size_t(k)] && rr * t > r * s) {
                    r = rr;
                    t = s;
                }
            }
            if (r > 0.0f) {
                const int o = nPass == 0 ? k : c - 1 - k;
                // The arctangent stays below a quarter turn, which scales to about 255.008 and is
                // cut to 255, so eight directions add up to 2040 at most.
                o0[o * nStride] = uint16_t(o0[o * nStride] + int(std::atan(double(r) / double(t)) * 162.34283005547945));
            }
        }
        std::reverse(p.begin(), p.end());
    }
}

std::vector<uint16_t> NaiveSums(const std::vector<uint16_t>& h, int n, int m, float e, float f, int d)
{
    std::vector<uint16_t> s(h.size(), 0);
    const float ed = e * 1.4142135f;
    for (int j = 0; j < n; ++j) {
        NaiveLine(f, &h[size_t(j)], m, n, e, &s[size_t(j)], d);
        // Diagonals from the top row: those going down-right run out of columns after n - j
        // samples, those going down-left after j + 1.
        NaiveLine(f, &h[size_t(j)], std::min(n - j, m), n + 1, ed, &s[size_t(j)], d);
        NaiveLine(f, &h[size_t(j)], std::min(j + 1, m), n - 1, ed, &s[size_t(j)], d);
    }
    for (int k = 0; k < m; ++k) {
        const size_t o = size_t(k) * size_t(n);
        NaiveLine(f, &h[o], n, 1, e, &s[o], d);
        // The loop above already walked the diagonals from both top corners; taking row 0 again
        // would count their angles twice.
        if (k > 0) {
            NaiveLine(f, &h[o], std::min(n, m - k), n + 1, ed, &s[o], d);
            NaiveLine(f, &h[o + size_t(n - 1)], std::min(n, m - k), n - 1, ed, &s[o + size_t(n - 1)], d);
        }
    }
    return s;
}

std::vector<uint16_t> Sums(const std::vector<uint16_t>& h, int n, int m, float e = 2.0f, float f = 0.001f,
                           int d = 70)
{
    // Starting from 0xFFFF instead of zero shows that the job overwrites the buffer and does not
    // add to its old contents.
    std::vector<uint16_t> s(h.size(), 0xFFFF);
    HorizonAngleJob job;
    job.m_pHeights = h.data();
    job.m_pSums = s.data();
    job.m_nWidth = n;
    job.m_nHeight = m;
    job.m_fSpacing = e;
    job.m_fHeightScale = f;
    job.m_nScanDistance = d;
    ZAD::ComputeHorizonAngleSums(job);
    return s;
}

TEST(HorizonAnglesTest, AFlatGridGivesZeroEverywhere)
{
    for (uint16_t v : {uint16_t(0), uint16_t(5000), uint16_t(65535)}) {
        const std::vector<uint16_t> h(size_t(37) * 21, v);
        for (uint16_t s : Sums(h, 37, 21))
            ASSERT_EQ(s, 0);
    }
}

TEST(HorizonAnglesTest, ARaisedSampleShadowsItsNeighboursAlongTheEightLines)
{
    const int n = 41;
    std::vector<uint16_t> h(size_t(n) * n, 1000);
    const int c = 20;
    const uint16_t v = 3000;
    h[size_t(c) * n + c] = uint16_t(1000 + v);
    const std::vector<uint16_t> s = Sums(h, n, n);
    auto at = [&](int x, int y) { return int(s[size_t(y) * n + size_t(x)]); };
    // A rise of 3 over a run of 2 gives atan(1.5) = 0.9828, scaled to 159.5 and cut to 159. On the
    // diagonal the run is 2.828 and the result 132.
    const int straight = int(std::atan(double(float(v) * 0.001f) / 2.0) * 162.34283005547945);
    const int diagonal = int(std::atan(double(float(v) * 0.001f) / double(2.0f * 1.4142135f)) * 162.34283005547945);
    EXPECT_EQ(at(c, c), 0);
    for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}})
        EXPECT_EQ(at(c + dx, c + dy), straight) << dx << "," << dy;
    for (auto [dx, dy] : {std::pair{1, 1}, {-1, 1}, {1, -1}, {-1, -1}})
        EXPECT_EQ(at(c + dx, c + dy), diagonal) << dx << "," << dy;
    // Farther along a line: less, and nothing off the eight lines.
    EXPECT_LT(at(c + 5, c), straight);
    EXPECT_GT(at(c + 5, c), 0);
    EXPECT_EQ(at(c + 2, c + 1), 0);
}

TEST(HorizonAnglesTest, TheScanDistanceEndsTheSearch)
{
    // One line: a wall at 0, then flat ground; samples beyond d see nothing.
    std::vector<uint16_t> p(30, 100);
    p[0] = 9000;
    std::vector<uint16_t> out(30, 0);
    ZAD::ScanHorizonLine(0.001f, p.data(), 30, 1, 1.0f, out.data(), 10);
    // Sample 10 is exactly 10 steps from the wall and still sees it, so the limit is inclusive.
    EXPECT_GT(out[10], 0);
    EXPECT_EQ(out[11], 0);
    // Lines of one sample add nothing.
    std::vector<uint16_t> one(1, 0);
    ZAD::ScanHorizonLine(0.001f, p.data(), 1, 1, 1.0f, one.data(), 10);
    EXPECT_EQ(one[0], 0);
}

TEST(HorizonAnglesTest, RandomGridsMatchThePlainRuleAndStayBelow2040)
{
    std::mt19937 rng(7);
    // nRamp: heights rising by that much per sample along rows and columns
    // under the noise, so that many samples of a line lie on one slope (ties).
    const struct {
        int n, m, d;
        float f;
        int nRange, nRamp;
    } cases[] = {{33, 17, 70, 0.001f, 4000, 0}, {17, 40, 5, 0.001f, 60000, 0}, {64, 64, 70, 0.01f, 3000, 0},
                 {1, 9, 70, 0.001f, 100, 0},    {9, 1, 3, 1.0f, 100, 0},       {48, 48, 70, 0.001f, 0, 300}};
    for (const auto& c : cases) {
        std::uniform_int_distribution<int> dist(0, c.nRange);
        std::vector<uint16_t> h(size_t(c.n) * size_t(c.m));
        for (size_t i = 0; i < h.size(); ++i)
            h[i] = uint16_t(dist(rng) + c.nRamp * int(i % size_t(c.n) + i / size_t(c.n)));
        // Smooth half of the rows so plateaus and ties occur too.
        for (size_t i = 0; i + 1 < h.size(); i += 2)
            h[i + 1] = h[i];
        const std::vector<uint16_t> s = Sums(h, c.n, c.m, 2.0f, c.f, c.d);
        EXPECT_EQ(s, NaiveSums(h, c.n, c.m, 2.0f, c.f, c.d)) << c.n << "x" << c.m;
        for (uint16_t v : s)
            ASSERT_LE(v, 2040);
    }
    // A needle between deep pits: every direction near 90 degrees.
    std::vector<uint16_t> pit(size_t(9) * 9, 65535);
    // Index 40 is row 4, column 4: the lowest sample, ringed by the highest value. The lower bound
    // 2032 grants 254 per direction.
    pit[40] = 0;
    const std::vector<uint16_t> s = Sums(pit, 9, 9, 0.001f, 1.0f, 70);
    EXPECT_LE(s[40], 2040);
    EXPECT_GE(s[40], 2032);
}

} // namespace
