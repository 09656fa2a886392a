// Horizon angles of a height grid: for every sample, the elevation angle of
// the horizon seen from it along the eight grid directions (both ways along
// rows, columns and the two diagonals), added into one 16-bit sum. The
// terrain's ambient-occlusion bake (trTerrainAO.h) turns the sums into
// texel brightness: a sample in a valley sees high horizons and gets a
// large sum, a sample on a flat plain or a hill top gets 0.
//
// One direction of one sample: among the earlier samples of the line up to
// the scan distance back, the one with the steepest rise (rise / run, runs
// in multiples of the step) wins; ties keep the nearer sample; only samples
// higher than the viewer (as unsigned values) are taken, except the direct
// neighbour, which starts the search whatever its height. A positive rise
// adds (int)(atan(rise / run) x 162.34283005547945): a vertical horizon adds
// 255, so a sum never exceeds 2040.
//
// Products are single precision and only the final angle is double, so
// every implementation of the rule gives the same sums. The scan first
// finds the window's steepest slope four samples at a time; the sample the
// rule keeps is within float rounding of it, so where a single sample comes
// that close it is the result, and only near ties (samples on one straight
// slope) take the rule sample by sample. Pure functions, any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ZAD {

struct HorizonAngleJob {
    // width x height samples, row-major.
    const uint16_t* m_pHeights = nullptr;
    // width x height sums, row-major, owned by the caller.
    uint16_t* m_pSums = nullptr;
    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;
    // Distance between two neighbouring samples of a row or column.
    float m_fSpacing = 1.0f;
    // From a sample value to the unit of the spacing.
    float m_fHeightScale = 1.0f;
    // How many samples back a scan looks.
    int32_t m_nScanDistance = 70;
};

// 255 / (pi / 2): the angle in radians to the per-direction sum.
constexpr double kHorizonAngleScale = 162.34283005547945;

// Fills the sums of every sample (all zero first).
void ComputeHorizonAngleSums(const HorizonAngleJob& job);

// One line of nCount samples, nStride apart in the grid, nStep apart in
// space, both directions: adds each sample's two angles to its sum.
// Nothing for fewer than two samples.
void ScanHorizonLine(float fHeightScale, const uint16_t* pFirst, int nCount, ptrdiff_t nStride, float fStep,
                     uint16_t* pFirstOut, int nScanDistance);

} // namespace ZAD
