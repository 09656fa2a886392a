// Float grid operations; the design is described in geFloatGrid.h.
#include "ZOK/world/geFloatGrid.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>

#include "ZOK/world/geTerrain.h"
#include "ZUB/core/crRandom.h"

namespace ZOK {

namespace {

// The diagonal step of GridDistanceTransform, on the same scale as its edge step of 2, so both
// must change together.
constexpr float kSqrt2x2 = 2.828427f;

// The side must already be rounded. The cells start at 0, and callers depend on it: GridResize and
// GridConvolve add into them, and the terrain copies leave uncovered cells untouched.
FloatGridPtr NewGrid(int nSide)
{
    return std::make_unique<FloatGrid>(nSide);
}

bool IsEmpty(const FloatGrid* pGrid)
{
    return !pGrid || pGrid->m_nSide <= 0;
}

// Runs f once per cell into a new grid. An empty operand gives null here, so the operations built
// on this need no check of their own.
template <typename F>
FloatGridPtr MapCells(const FloatGrid* pGrid, F f)
{
    if (IsEmpty(pGrid))
        return nullptr;
    FloatGridPtr pOut = NewGrid(pGrid->m_nSide);
    const float* pIn = pGrid->m_Cells.data();
    float* pDst = pOut->m_Cells.data();
    const size_t n = pGrid->GetCount();
    for (size_t i = 0; i < n; ++i)
        pDst[i] = f(pIn[i]);
    return pOut;
}

// Non-negative remainder of any shift.
int Wrap(int64_t n, int nSide)
{
    const int64_t r = n % nSide;
    return static_cast<int>(r < 0 ? r + nSide : r);
}

// The cubic through four samples at t in 0..1 (between y1 and y2).
float Cubic(float y0, float y1, float y2, float y3, float t)
{
    const float a0 = y3 - y2 - y0 + y1;
    const float a1 = y0 - y1 - a0;
    const float a2 = y2 - y0;
    const float a3 = y1;
    return ((a0 * t + a1) * t + a2) * t + a3;
}

} // namespace

// For example 5 becomes 8, 8 stays, and a negative side becomes 0.
int RoundGridSide(int nSide)
{
    if (nSide <= 0)
        return 0;
    return static_cast<int>(std::bit_ceil(static_cast<unsigned>(nSide)));
}

int GridValueToScript(float fValue)
{
    // The product is formed in double, where it is exact, and range-checked before the cast,
    // because converting NaN or an out-of-range value to int is undefined. Truncation goes toward
    // zero: 0.3 gives 307 and -0.3 gives -307.
    const double d = static_cast<double>(fValue) * kGridScale;
    if (std::isnan(d))
        return 0;
    if (d >= 2147483647.0)
        return INT_MAX;
    if (d <= -2147483648.0)
        return INT_MIN;
    return static_cast<int>(d);
}

// Takes one draw per cell, so the number and order of draws decide which cell gets which value.
// The division by 1024 is exact in a float. nSide must already be rounded.
FloatGridPtr MakeNoiseGrid(int nSide, ZUB::IRandomGenerator& random)
{
    FloatGridPtr pGrid = NewGrid(nSide);
    for (float& c : pGrid->m_Cells)
        c = static_cast<float>(random.Below(kGridScale)) / kGridScale;
    return pGrid;
}

void GridMinMax(const FloatGrid* pGrid, float& fMin, float& fMax)
{
    fMin = fMax = 0.0f;
    if (IsEmpty(pGrid))
        return;
    // Both start at the first cell, so a later cell can lower the minimum or raise the maximum but
    // not both, which is why the loop can use else.
    fMin = fMax = pGrid->m_Cells[0];
    for (float c : pGrid->m_Cells) {
        if (fMin > c)
            fMin = c;
        else if (c > fMax)
            fMax = c;
    }
}

float GridLevel(const FloatGrid* pGrid, float fFraction)
{
    if (IsEmpty(pGrid))
        return 0.0f;
    float fMin, fMax;
    GridMinMax(pGrid, fMin, fMax);
    // One value everywhere has no spread to divide by: it is every level.
    if (!(fMax > fMin))
        return fMin;
    // Computed once for all cells. The check above guarantees that the divisor is greater than
    // zero.
    const float fScale = 1.0f / (fMax - fMin);
    std::vector<int64_t> bins(1024, 0);
    for (float c : pGrid->m_Cells) {
        // The histogram spreads over 1023 steps, the answer over 1024. A
        // cell with no place on it (NaN from 0 / 0, an infinite cell, a
        // spread past the float range) counts in the lowest bin.
        const float fBin = 1023.0f * (c - fMin) * fScale;
        // The range tests come before the cast, so a value that does not fit an int is never
        // converted; the maximum itself lands in bin 1023.
        const int nBin = fBin >= 1023.0f ? 1023 : (fBin > 0.0f ? static_cast<int>(fBin) : 0);
        ++bins[nBin];
    }
    // The walk stops at the first bin whose running count exceeds this. Cells 0, 0.25, 0.5 and 1
    // fall in bins 0, 255, 511 and 1023; fraction 0.5 makes the target 2, the third cell passes
    // it, and the answer is 511 / 1024, about 0.499. With fraction 1 the count never exceeds the
    // target, so the loop runs out and the maximum is returned.
    const float fTarget = static_cast<float>(pGrid->GetCount()) * fFraction;
    int64_t nSum = 0;
    for (int i = 0; i < 1024; ++i) {
        nSum += bins[i];
        // The lowest bin is the minimum also where the spread is infinite.
        if (static_cast<float>(nSum) > fTarget)
            return i == 0 ? fMin : fMin + static_cast<float>(i) * (fMax - fMin) / 1024.0f;
    }
    return fMax;
}

bool GridBounds(const FloatGrid* pGrid, float fThreshold, int& nMinX, int& nMinY, int& nMaxX, int& nMaxY)
{
    nMinX = nMinY = nMaxX = nMaxY = 0;
    if (IsEmpty(pGrid))
        return false;
    const int s = pGrid->m_nSide;
    auto rowHits = [&](int y) {
        for (int x = 0; x < s; ++x)
            if (pGrid->At(x, y) > fThreshold)
                return true;
        return false;
    };
    auto columnHits = [&](int x) {
        for (int y = 0; y < s; ++y)
            if (pGrid->At(x, y) > fThreshold)
                return true;
        return false;
    };
    // This first scan is the only one that can find nothing, so it alone checks its bound. Once a
    // row has hit, the three scans below are sure to meet a hit before leaving the grid; they must
    // stay after this early return.
    int y0 = 0;
    while (y0 < s && !rowHits(y0))
        ++y0;
    if (y0 == s)
        return false;
    int x0 = 0;
    while (!columnHits(x0))
        ++x0;
    int y1 = s - 1;
    while (!rowHits(y1))
        --y1;
    int x1 = s - 1;
    while (!columnHits(x1))
        --x1;
    nMinX = x0;
    nMinY = y0;
    nMaxX = x1;
    nMaxY = y1;
    return true;
}

FloatGridPtr GridApply(const FloatGrid* pGrid, GridUnary op)
{
    switch (op) {
    case GridUnary::kNormalize: {
        float fMin, fMax;
        // An empty grid yields 0 and 0 here, takes the flat branch and comes out of MapCells as
        // null.
        GridMinMax(pGrid, fMin, fMax);
        const float fRange = fMax - fMin;
        // A flat grid has no spread to divide by (0 / 0 would fill it with
        // NaN): every cell is its minimum, 0.
        if (!(fRange > 0.0f))
            return MapCells(pGrid, [](float) { return 0.0f; });
        // The minimum maps to 0 and the maximum to 1: in a grid from -1 to 3, a cell of 1 becomes
        // 0.5.
        return MapCells(pGrid, [=](float c) { return (c - fMin) / fRange; });
    }
    case GridUnary::kAbs: return MapCells(pGrid, [](float c) { return std::fabs(c); });
    case GridUnary::kNegate: return MapCells(pGrid, [](float c) { return c * -1.0f; });
    }
    return nullptr;
}

// The low end is exclusive and the high end inclusive, so adjoining bands such as (0, 1] and (1,
// 2] share no cell. NaN fails the test and becomes 0.
FloatGridPtr GridBand(const FloatGrid* pGrid, float fLow, float fHigh)
{
    return MapCells(pGrid, [=](float c) { return fLow < c && c <= fHigh ? c : 0.0f; });
}

FloatGridPtr GridClamp(const FloatGrid* pGrid, float fLow, float fHigh)
{
    // The low limit is tested first, which also defines the result when the limits are crossed:
    // with low 5 and high 2, a cell of 3 gives 5 and a cell of 6 gives 2.
    return MapCells(pGrid, [=](float c) { return c < fLow ? fLow : (c > fHigh ? fHigh : c); });
}

FloatGridPtr GridPower(const FloatGrid* pGrid, float fExponent)
{
    // std::pow gives NaN for a negative cell with a fractional exponent; such cells stay in the
    // result, where GridValueToScript reads them as 0.
    return MapCells(pGrid, [=](float c) { return std::pow(c, fExponent); });
}

FloatGridPtr GridExp(const FloatGrid* pGrid, float fBase)
{
    return MapCells(pGrid, [=](float c) { return std::pow(fBase, c); });
}

FloatGridPtr GridLog(const FloatGrid* pGrid, float fBase)
{
    // The base's logarithm is the same for every cell, so it is taken once. The floor of 1e-9 on
    // the cell keeps zero and negative cells finite in the numerator; base 2 turns a cell of 8
    // into 3.
    const float fLogBase = std::log(fBase);
    return MapCells(pGrid, [=](float c) { return std::log(std::max(c, 0.000000001f)) / fLogBase; });
}

FloatGridPtr GridWithNumber(const FloatGrid* pGrid, GridArith op, float fValue)
{
    switch (op) {
    case GridArith::kAdd: return MapCells(pGrid, [=](float c) { return c + fValue; });
    case GridArith::kSub: return MapCells(pGrid, [=](float c) { return c - fValue; });
    case GridArith::kMul: return MapCells(pGrid, [=](float c) { return c * fValue; });
    case GridArith::kDiv:
        // A cell of 4 divided by 2 gives 2 / 1024, which GridValueToScript returns as 2.
        return MapCells(pGrid, [=](float c) { return c * (1.0f / kGridScale) / fValue; });
    }
    return nullptr;
}

FloatGridPtr GridWithGrid(const FloatGrid* pGrid, GridArith op, const FloatGrid* pOther)
{
    if (IsEmpty(pGrid) || IsEmpty(pOther) || pGrid->m_nSide != pOther->m_nSide)
        return nullptr;
    FloatGridPtr pOut = NewGrid(pGrid->m_nSide);
    const float* a = pGrid->m_Cells.data();
    const float* b = pOther->m_Cells.data();
    float* d = pOut->m_Cells.data();
    const size_t n = pGrid->GetCount();
    switch (op) {
    case GridArith::kAdd:
        for (size_t i = 0; i < n; ++i)
            d[i] = a[i] + b[i];
        break;
    case GridArith::kSub:
        for (size_t i = 0; i < n; ++i)
            d[i] = a[i] - b[i];
        break;
    case GridArith::kMul:
        for (size_t i = 0; i < n; ++i)
            d[i] = a[i] * b[i];
        break;
    // A zero divisor is not special-cased: the cell becomes infinite, or NaN for 0 / 0. GridLevel
    // and GridToPixels have rules for such cells.
    case GridArith::kDiv:
        for (size_t i = 0; i < n; ++i)
            d[i] = a[i] / b[i];
        break;
    }
    return pOut;
}

FloatGridPtr GridOffset(const FloatGrid* pGrid, int nDx, int nDy)
{
    if (IsEmpty(pGrid))
        return nullptr;
    const int s = pGrid->m_nSide;
    // Reducing both shifts to 0..side-1 first keeps the copies below inside one row. On a side of
    // 8 a shift of -3 becomes 5: columns 0..2 go to 5..7 and columns 3..7 to 0..4.
    const int dx = Wrap(nDx, s);
    const int dy = Wrap(nDy, s);
    FloatGridPtr pOut = NewGrid(s);
    for (int y = 0; y < s; ++y) {
        const float* pRow = &pGrid->m_Cells[size_t(y) * size_t(s)];
        float* pDst = &pOut->At(0, (y + dy) % s);
        // Columns 0..s-dx-1 move right by dx, the rest wrap to the front.
        std::copy(pRow, pRow + (s - dx), pDst + dx);
        std::copy(pRow + (s - dx), pRow + s, pDst);
    }
    return pOut;
}

FloatGridPtr GridExtend(const FloatGrid* pGrid, int nSide, float fFill)
{
    if (IsEmpty(pGrid))
        return nullptr;
    const int s = pGrid->m_nSide;
    // The side is rounded before it is compared, so a grid of side 8 accepts a request for 5 (a
    // plain copy) and refuses one for 4.
    const int n = RoundGridSide(nSide);
    if (n < s)
        return nullptr;
    FloatGridPtr pOut = NewGrid(n);
    std::fill(pOut->m_Cells.begin(), pOut->m_Cells.end(), fFill);
    for (int y = 0; y < s; ++y)
        std::copy_n(&pGrid->m_Cells[size_t(y) * size_t(s)], s, &pOut->At(0, y));
    return pOut;
}

FloatGridPtr GridResize(const FloatGrid* pGrid, int nSide)
{
    const int n = RoundGridSide(nSide);
    if (IsEmpty(pGrid) || n == 0)
        return nullptr;
    const int s = pGrid->m_nSide;
    FloatGridPtr pOut = NewGrid(n);
    if (n == s) {
        pOut->m_Cells = pGrid->m_Cells;
    } else if (n < s) {
        // Both sides are powers of two, so the factor is exact and each output cell collects
        // exactly f x f old cells. From 8 to 2, f is 4 and each old cell adds a sixteenth of its
        // value.
        const int f = s / n;
        const float fWeight = 1.0f / static_cast<float>(f * f);
        for (int y = 0; y < s; ++y) {
            float* pDst = &pOut->At(0, y / f);
            const float* pSrc = &pGrid->m_Cells[size_t(y) * size_t(s)];
            for (int x = 0; x < s; ++x)
                pDst[x / f] += pSrc[x] * fWeight;
        }
    } else {
        // Separable: each output row first interpolates every old column
        // vertically, then each output cell interpolates four of those
        // horizontally; the same arithmetic as taking each cell's 4 x 4
        // neighbourhood, done once per column instead of once per cell.
        const int f = n / s;
        // Three extra entries hold the wrapped neighbours, so the horizontal pass can read four
        // consecutive values for every x without wrapping an index.
        std::vector<float> column(size_t(s) + 3);
        for (int y = 0; y < s; ++y) {
            auto row = [&](int r) { return &pGrid->m_Cells[size_t(r) * size_t(s)]; };
            const float* rows[4] = {row(Wrap(y - 1, s)), row(y), row(Wrap(y + 1, s)), row(Wrap(y + 2, s))};
            for (int v = 0; v < f; ++v) {
                const float t = static_cast<float>(v) / static_cast<float>(f);
                // column[x + 1] holds old column x; one wrapped column
                // before and two after.
                for (int x = 0; x < s; ++x)
                    column[size_t(x) + 1] = Cubic(rows[0][x], rows[1][x], rows[2][x], rows[3][x], t);
                // These copies need the loop above to have filled entries 1..s. They put old
                // column s-1 in front and old columns 0 and 1 behind; Wrap covers a side of 1,
                // where column 1 is column 0 again.
                column[0] = column[size_t(s)];
                column[size_t(s) + 1] = column[1];
                column[size_t(s) + 2] = column[size_t(Wrap(1, s)) + 1];
                float* pDst = &pOut->At(0, y * f + v);
                for (int x = 0; x < s; ++x) {
                    // c[1] is old column x, so u = 0 gives the vertically interpolated value
                    // itself; where v is also 0, that is the old cell.
                    const float* c = &column[size_t(x)];
                    for (int u = 0; u < f; ++u)
                        pDst[x * f + u] =
                            Cubic(c[0], c[1], c[2], c[3], static_cast<float>(u) / static_cast<float>(f));
                }
            }
        }
    }
    return pOut;
}

FloatGridPtr GridConvolve(const FloatGrid* pGrid, const FloatGrid* pKernel)
{
    if (IsEmpty(pGrid) || IsEmpty(pKernel))
        return nullptr;
    const int s = pGrid->m_nSide;
    const int k = pKernel->m_nSide;
    FloatGridPtr pOut = NewGrid(s);
    // Row by row, so the output row stays in the cache while every kernel
    // cell adds its shifted source row to it.
    for (int y = 0; y < s; ++y) {
        float* __restrict pDst = &pOut->At(0, y);
        for (int j = 0; j < k; ++j) {
            const float* __restrict pSrc = &pGrid->m_Cells[size_t((y + j) % s) * size_t(s)];
            for (int i = 0; i < k; ++i) {
                const float w = pKernel->At(i, j);
                // Skipping zero weights saves a row pass for sparse kernels, and also keeps a NaN
                // or infinite source cell from spreading through a weight of 0.
                if (w == 0.0f)
                    continue;
                // Output columns 0..s-di-1 read source columns di..s-1, the
                // rest wrap to the start of the row.
                const int di = i % s;
                const int nRun = s - di;
                for (int x = 0; x < nRun; ++x)
                    pDst[x] += w * pSrc[x + di];
                for (int x = nRun; x < s; ++x)
                    pDst[x] += w * pSrc[x - nRun];
            }
        }
    }
    return pOut;
}

FloatGridPtr GridDistanceTransform(const FloatGrid* pGrid)
{
    if (IsEmpty(pGrid))
        return nullptr;
    const int s = pGrid->m_nSide;
    // Larger than any path of edge steps inside the grid: corner to corner is 2(s - 1) steps of 2,
    // or 4s - 4, which is 28 against 32 for a side of 8.
    const float fBorder = 4.0f * static_cast<float>(s);
    FloatGridPtr pOut = NewGrid(s);
    FloatGrid& d = *pOut;
    // The first pass runs down and to the right, since each cell builds on its finished left,
    // upper and upper-left neighbours. From a non-zero cell at (3, 3), cell (5, 3) gets 4 and (4,
    // 4) gets 2.83.
    for (int y = 0; y < s; ++y)
        for (int x = 0; x < s; ++x) {
            if (y == 0 || x == 0)
                d.At(x, y) = fBorder;
            else if (pGrid->At(x, y) != 0.0f)
                d.At(x, y) = 0.0f;
            else
                d.At(x, y) = std::min({d.At(x - 1, y) + 2.0f, d.At(x, y - 1) + 2.0f, d.At(x - 1, y - 1) + kSqrt2x2});
        }
    // The second pass runs the opposite way and keeps the smaller of the first result and the
    // paths from the right, below and lower right. Non-zero cells are set to 0 again because the
    // first pass gave those in row 0 and column 0 the border value.
    for (int y = s - 2; y >= 0; --y)
        for (int x = s - 2; x >= 0; --x) {
            if (pGrid->At(x, y) != 0.0f)
                d.At(x, y) = 0.0f;
            else
                d.At(x, y) = std::min(
                    {d.At(x, y), d.At(x + 1, y) + 2.0f, d.At(x, y + 1) + 2.0f, d.At(x + 1, y + 1) + kSqrt2x2});
        }
    return pOut;
}

std::vector<uint8_t> GridToPixels(const FloatGrid* pGrid)
{
    std::vector<uint8_t> pixels;
    if (IsEmpty(pGrid))
        return pixels;
    pixels.resize(pGrid->GetCount() * 4);
    uint8_t* p = pixels.data();
    for (float c : pGrid->m_Cells) {
        uint8_t b, g, r;
        // Both tests are strict, so exactly 0 and 1 stay grey: 1.0 gives 255 and 0.5 gives 127.
        if (c < 0.0f) {
            b = 255, g = 0, r = 0;
        } else if (c > 1.0f) {
            b = 0, g = 0, r = 255;
        } else {
            // NaN compares false both ways and shows black.
            const uint8_t v = c >= 0.0f ? static_cast<uint8_t>(c * 255.0f) : 0;
            b = g = r = v;
        }
        p[0] = b;
        p[1] = g;
        p[2] = r;
        p[3] = 255;
        p += 4;
    }
    return pixels;
}

FloatGridPtr GridFromHeights(Terrain& terrain)
{
    const int cx = terrain.GetCellsX(), cy = terrain.GetCellsY(), w = terrain.GetWidth();
    FloatGridPtr pOut = NewGrid(RoundGridSide(std::max(cx, cy)));
    // Height rows are w samples long, not cx, so the index steps by w although only the first cx
    // samples of each row are read. Grid cells beyond the terrain stay 0.
    const uint16_t* pHeights = terrain.GetBaseHeights();
    for (int y = 0; y < cy; ++y)
        for (int x = 0; x < cx; ++x)
            pOut->At(x, y) = static_cast<float>(pHeights[size_t(y) * size_t(w) + size_t(x)]) * 0.01f;
    return pOut;
}

FloatGridPtr GridFromTypes(Terrain& terrain)
{
    const int cx = terrain.GetCellsX(), cy = terrain.GetCellsY();
    FloatGridPtr pOut = NewGrid(RoundGridSide(std::max(cx, cy)));
    // Type rows are cx long, unlike height rows. Dividing by 1024 is exact, so a type survives the
    // way back through GridSetTerrainType unchanged.
    const uint8_t* pTypes = terrain.GetLoadedTypes();
    for (int y = 0; y < cy; ++y)
        for (int x = 0; x < cx; ++x)
            pOut->At(x, y) = static_cast<float>(pTypes[size_t(y) * size_t(cx) + size_t(x)]) / kGridScale;
    return pOut;
}

FloatGridPtr GridFromWaterMask(Terrain& terrain)
{
    // Only the square of the shorter dimension is covered.
    const int m = std::min(terrain.GetWidth(), terrain.GetHeight());
    // Sample counts are usually a power of two plus one: the last sample
    // row and column then fall outside the grid.
    const int n = (m - 1 <= 1 || std::has_single_bit(static_cast<unsigned>(m - 1))) ? m - 1 : m;
    FloatGridPtr pOut = NewGrid(RoundGridSide(std::max(n, 0)));
    const uint16_t* pBase = terrain.GetBaseHeights();
    const int w = terrain.GetWidth();
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // The water is asked for at the sample's world position, so it is compared with the
            // base height of the same sample.
            const int nWater = terrain.GetWaterHeightAt(ZUB::Point(x * Terrain::kHeightSpacing, y * Terrain::kHeightSpacing));
            if (nWater > pBase[size_t(y) * size_t(w) + size_t(x)])
                pOut->At(x, y) = static_cast<float>(kGridScale);
        }
    return pOut;
}

void GridSetTerrainType(const FloatGrid* pGrid, Terrain& terrain, float fThreshold, int nType, const FloatGrid* pTypes)
{
    if (IsEmpty(pGrid))
        return;
    const int cx = terrain.GetCellsX();
    // The area is cut to the overlap of terrain, grid and type grid, which keeps all the indexing
    // below in range.
    int nx = std::min(cx, pGrid->m_nSide);
    int ny = std::min(terrain.GetCellsY(), pGrid->m_nSide);
    if (pTypes) {
        nx = std::min(nx, pTypes->m_nSide);
        ny = std::min(ny, pTypes->m_nSide);
    }
    uint8_t* pLoaded = terrain.GetLoadedTypes();
    uint8_t* pWorking = terrain.GetTypes();
    for (int y = 0; y < ny; ++y)
        for (int x = 0; x < nx; ++x) {
            // Written as a negated test so that NaN cells are skipped as well.
            if (!(pGrid->At(x, y) > fThreshold))
                continue;
            // The cast keeps the low 8 bits: 300 becomes 44 and -1 becomes 255.
            const uint8_t nByte = static_cast<uint8_t>(pTypes ? GridValueToScript(pTypes->At(x, y)) : nType);
            const size_t i = size_t(y) * size_t(cx) + size_t(x);
            // Both maps get the same byte, so the loaded and working types agree on every written
            // cell.
            pLoaded[i] = nByte;
            pWorking[i] = nByte;
        }
    terrain.UnionTypeDirty(terrain.GetBounds());
}

} // namespace ZOK
