// Float grids: square grids of 32-bit float cells that the scripts use to
// generate and analyse maps (the "ZOK.grid" values of luaFloatGrid.cpp).
//
// A grid's side is 0 or a power of two (RoundGridSide rounds every asked
// side up) and at most kMaxGridSide; its cells lie in rows, cell (x, y) at
// y x side + x. Every operation makes a new grid and leaves its operands
// alone; an operation that refuses its operands (an empty operand, sides
// that differ) gives null, the empty grid. Operations that wrap (offset,
// resize's bicubic neighbourhood, convolve) index modulo the side.
//
// The operations are plain loops over contiguous rows: convolve adds one
// shifted copy of the grid per kernel cell (each a straight multiply-add
// over two runs of a row), so small kernels stay cheaper than a transform.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ZUB/core/crBox.h"

namespace ZUB {
class IRandomGenerator;
}

namespace ZOK {

class Terrain;

// The fixed-point scale of cell values in scripts.
constexpr int kGridScale = 1024;
// Asked sides above this are refused: 8192 x 8192 floats are 256 MB.
constexpr int kMaxGridSide = 8192;

// 0 and powers of two stay; anything else becomes the next power of two.
// The side must be 0..kMaxGridSide.
int RoundGridSide(int nSide);
// A cell value as a script value: truncated c x 1024, NaN as 0, saturated
// to the 32-bit range.
int GridValueToScript(float fValue);

struct FloatGrid {
    // All cells 0; nSide must already be rounded.
    explicit FloatGrid(int nSide) : m_nSide(nSide), m_Cells(size_t(nSide) * size_t(nSide), 0.0f) {}

    float& At(int x, int y) { return m_Cells[size_t(y) * size_t(m_nSide) + size_t(x)]; }
    float At(int x, int y) const { return m_Cells[size_t(y) * size_t(m_nSide) + size_t(x)]; }
    size_t GetCount() const { return m_Cells.size(); }

    int m_nSide = 0;
    std::vector<float> m_Cells;
};
using FloatGridPtr = std::unique_ptr<FloatGrid>;

// Every cell Below(1024) / 1024 from the generator, in index order.
FloatGridPtr MakeNoiseGrid(int nSide, ZUB::IRandomGenerator& random);

// The least and greatest cell (both 0 for an empty grid).
void GridMinMax(const FloatGrid* pGrid, float& fMin, float& fMax);
// The level below which fraction p of the cells lies, from a histogram of
// 1024 bins; the maximum when p reaches 1; the value itself when every cell
// is equal; 0 for an empty grid.
float GridLevel(const FloatGrid* pGrid, float fFraction);
// The cells above the threshold: first and last row and column holding one,
// the maximum inclusive; false (and a zero box) when none does.
bool GridBounds(const FloatGrid* pGrid, float fThreshold, int& nMinX, int& nMinY, int& nMaxX, int& nMaxY);

// One grid, cell by cell. Null for an empty operand.
enum class GridUnary { kNormalize, kAbs, kNegate };
FloatGridPtr GridApply(const FloatGrid* pGrid, GridUnary op);
// Cells outside (low, high] become 0.
FloatGridPtr GridBand(const FloatGrid* pGrid, float fLow, float fHigh);
FloatGridPtr GridClamp(const FloatGrid* pGrid, float fLow, float fHigh);
// c ^ e; b ^ c; ln(max(c, 1e-9)) / ln(b).
FloatGridPtr GridPower(const FloatGrid* pGrid, float fExponent);
FloatGridPtr GridExp(const FloatGrid* pGrid, float fBase);
FloatGridPtr GridLog(const FloatGrid* pGrid, float fBase);
// With a number: c + v, c - v, c x v, and for the division c / 1024 / v
// (the scripts divide by the scale once more).
enum class GridArith { kAdd, kSub, kMul, kDiv };
FloatGridPtr GridWithNumber(const FloatGrid* pGrid, GridArith op, float fValue);
// Cell by cell; null when either is empty or the sides differ.
FloatGridPtr GridWithGrid(const FloatGrid* pGrid, GridArith op, const FloatGrid* pOther);

// Cyclic shift: new ((x + dx) mod side, (y + dy) mod side) = c(x, y), for
// shifts of any sign and size.
FloatGridPtr GridOffset(const FloatGrid* pGrid, int nDx, int nDy);
// A grid of the (rounded, not smaller) side with the old cells in place and
// the fill elsewhere; null for a smaller side.
FloatGridPtr GridExtend(const FloatGrid* pGrid, int nSide, float fFill);
// Box average down, copy, or bicubic enlargement with wrap-around; null for
// side 0.
FloatGridPtr GridResize(const FloatGrid* pGrid, int nSide);
// new (x, y) = sum over kernel cells (i, j) of c((x + i) mod S, (y + j)
// mod S) x k(i, j): cyclic correlation, kernel cell (0, 0) on the output
// cell itself.
FloatGridPtr GridConvolve(const FloatGrid* pGrid, const FloatGrid* pKernel);
// Two-pass chamfer distance (2 per edge step, 2 sqrt 2 per diagonal) to
// the nearest non-zero cell; the first row and column start at 4 x side.
FloatGridPtr GridDistanceTransform(const FloatGrid* pGrid);

// The grid as blue-green-red-alpha pixels: below 0 blue, above 1 red, else
// grey c x 255; all opaque.
std::vector<uint8_t> GridToPixels(const FloatGrid* pGrid);

// Copies of a terrain: the base heights x 0.01 over the rounded larger cell
// count; the loaded types / 1024; 1024.0 where the water stands above the
// base height sample.
FloatGridPtr GridFromHeights(Terrain& terrain);
FloatGridPtr GridFromTypes(Terrain& terrain);
FloatGridPtr GridFromWaterMask(Terrain& terrain);
// Writes a type into both type maps of every terrain cell whose grid cell
// exceeds the threshold: nType, or with a type grid its cell x 1024 cut to
// 8 bits. Cells outside either grid are left alone. The type box grows by
// the whole terrain.
void GridSetTerrainType(const FloatGrid* pGrid, Terrain& terrain, float fThreshold, int nType,
                        const FloatGrid* pTypes);

} // namespace ZOK
