#include "ZUB/core/crBitGrid.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace ZUB {

namespace {

struct BitGridRegistration {
    BitGridRegistration()
    {
        HierarchicalBitGrid* pSample = static_cast<HierarchicalBitGrid*>(HierarchicalBitGrid::Create());
        CPersistFactory::Get()->Register(pSample->GetClassTag(), &HierarchicalBitGrid::Create);
        delete pSample;
    }
} s_BitGridRegistration;

// A block row's two 32-bit words read and written as one 64-bit word: on a
// little-endian machine word 0 holds the low half, so bit c of the 64-bit
// word is column c, exactly as the block layout has it.
static_assert(std::endian::native == std::endian::little, "block rows are read as 64-bit words");

inline uint64_t LoadRow(const uint32_t* pWords)
{
    uint64_t n;
    std::memcpy(&n, pWords, sizeof(n));
    return n;
}

inline void StoreRow(uint32_t* pWords, uint64_t n) { std::memcpy(pWords, &n, sizeof(n)); }

// Bits first..last (0..63, inclusive).
inline uint64_t RowMask(uint32_t nFirst, uint32_t nLast)
{
    return (~uint64_t(0) >> (63 - nLast)) & (~uint64_t(0) << nFirst);
}

inline void ApplyMask(uint32_t* pWords, uint64_t nMask, bool bValue)
{
    uint64_t n = LoadRow(pWords);
    StoreRow(pWords, bValue ? (n | nMask) : (n & ~nMask));
}

} // namespace

HierarchicalBitGrid::HierarchicalBitGrid(uint32_t nRows, uint32_t nColumns, bool bValue)
    : m_nColumns(nColumns), m_nRows(nRows), m_nBlockColumns(nColumns / kBlockSize), m_nBlockRows(nRows / kBlockSize),
      m_Cells((size_t)m_nBlockColumns * m_nBlockRows, bValue ? kSet : kClear)
{
}

HierarchicalBitGrid::~HierarchicalBitGrid()
{
    FreeCells(m_Cells);
}

IPersistent* HierarchicalBitGrid::Create()
{
    return new HierarchicalBitGrid();
}

uint32_t* HierarchicalBitGrid::AllocBlock(bool bValue)
{
    uint32_t* pBlock = new uint32_t[kBlockWords];
    std::memset(pBlock, bValue ? 0xFF : 0x00, kBlockBytes);
    return pBlock;
}

void HierarchicalBitGrid::FreeCells(std::vector<uintptr_t>& cells)
{
    for (uintptr_t& nCell : cells) {
        if (!IsUniform(nCell))
            delete[] reinterpret_cast<uint32_t*>(nCell);
        nCell = kClear;
    }
}

bool HierarchicalBitGrid::Get(uint32_t nRow, uint32_t nColumn) const
{
    uintptr_t nCell = m_Cells[GetBlockIndex(nRow, nColumn)];
    if (IsUniform(nCell))
        return nCell == kSet;
    return (LoadRow(RowWords(reinterpret_cast<uint32_t*>(nCell), nRow)) >> (nColumn % kBlockSize)) & 1;
}

void HierarchicalBitGrid::Set(uint32_t nRow, uint32_t nColumn, bool bValue)
{
    uintptr_t nCell = m_Cells[GetBlockIndex(nRow, nColumn)];
    if (nCell == (bValue ? kSet : kClear))
        return;
    uint32_t c = nColumn % kBlockSize;
    ApplyMask(RowWords(GetBlockForWrite(nRow, nColumn), nRow), uint64_t(1) << c, bValue);
}

// The run is cut at block boundaries: each block's part of the row is one
// 64-bit word, masked in the first and last block and written whole in the
// blocks between, and blocks already uniform with the value are passed
// over. The result is the same as setting first..last bit by bit.
void HierarchicalBitGrid::SetRun(uint32_t nRow, uint32_t nFirst, uint32_t nLast, bool bValue)
{
    const uintptr_t nSame = bValue ? kSet : kClear;
    const uint64_t nWhole = bValue ? ~uint64_t(0) : 0;
    const size_t nRowWords = (nRow % kBlockSize) * kWordsPerRow;
    uintptr_t* pCell = &m_Cells[GetBlockIndex(nRow, nFirst)];
    uintptr_t* const pLastCell = pCell + (nLast / kBlockSize - nFirst / kBlockSize);
    auto rowOf = [&](uintptr_t& nCell) {
        if (IsUniform(nCell))
            nCell = reinterpret_cast<uintptr_t>(AllocBlock(nCell == kSet));
        return reinterpret_cast<uint32_t*>(nCell) + nRowWords;
    };
    if (pCell == pLastCell) {
        if (*pCell != nSame)
            ApplyMask(rowOf(*pCell), RowMask(nFirst % kBlockSize, nLast % kBlockSize), bValue);
        return;
    }
    if (*pCell != nSame)
        ApplyMask(rowOf(*pCell), RowMask(nFirst % kBlockSize, kBlockSize - 1), bValue);
    for (++pCell; pCell < pLastCell; ++pCell) {
        uintptr_t nCell = *pCell;
        if (!IsUniform(nCell))
            StoreRow(reinterpret_cast<uint32_t*>(nCell) + nRowWords, nWhole);
        else if (nCell != nSame)
            StoreRow(rowOf(*pCell), nWhole);
    }
    if (*pCell != nSame)
        ApplyMask(rowOf(*pCell), RowMask(0, nLast % kBlockSize), bValue);
}

void HierarchicalBitGrid::Fill(bool bValue)
{
    FreeCells(m_Cells);
    std::fill(m_Cells.begin(), m_Cells.end(), bValue ? kSet : kClear);
}

uint32_t* HierarchicalBitGrid::GetBlockForWrite(uint32_t nRow, uint32_t nColumn)
{
    uintptr_t& nCell = m_Cells[GetBlockIndex(nRow, nColumn)];
    if (IsUniform(nCell))
        nCell = reinterpret_cast<uintptr_t>(AllocBlock(nCell == kSet));
    return reinterpret_cast<uint32_t*>(nCell);
}

uintptr_t HierarchicalBitGrid::CompactBlock(size_t nBlockIndex)
{
    uintptr_t& nCell = m_Cells[nBlockIndex];
    if (IsUniform(nCell))
        return nCell;
    uint32_t* pBlock = reinterpret_cast<uint32_t*>(nCell);
    const uint64_t nFirst = LoadRow(pBlock);
    if (nFirst != 0 && nFirst != ~uint64_t(0))
        return nCell;
    for (uint32_t r = 1; r < kBlockSize; ++r)
        if (LoadRow(pBlock + r * kWordsPerRow) != nFirst)
            return nCell;
    delete[] pBlock;
    nCell = nFirst ? kSet : kClear;
    return nCell;
}

void HierarchicalBitGrid::SetRowBits(uint32_t nRow, uint32_t nFirst, uint32_t nLast, bool bValue)
{
    if (m_Cells[GetBlockIndex(nRow, nFirst)] == (bValue ? kSet : kClear))
        return;
    ApplyMask(RowWords(GetBlockForWrite(nRow, nFirst), nRow), RowMask(nFirst % kBlockSize, nLast % kBlockSize),
              bValue);
}

void HierarchicalBitGrid::SetBlockRow(uint32_t nRow, uint32_t nColumn, bool bValue)
{
    if (m_Cells[GetBlockIndex(nRow, nColumn)] == (bValue ? kSet : kClear))
        return;
    StoreRow(RowWords(GetBlockForWrite(nRow, nColumn), nRow), bValue ? ~uint64_t(0) : 0);
}

ErrorCategory HierarchicalBitGrid::Persist(IPersistStream* pStream)
{
    uint32_t nColumns = m_nColumns, nRows = m_nRows, nBlockColumns = m_nBlockColumns, nBlockRows = m_nBlockRows;
    uint32_t nBlockSize = kBlockSize;
    uint32_t* header[] = {&nColumns, &nRows, &nBlockColumns, &nBlockRows, &nBlockSize};
    for (uint32_t* pValue : header)
        if (ErrorCategory err = pStream->PersistUInt32(*pValue))
            return err;

    uint8_t bytes[kBlockBytes];
    if (pStream->IsWriting()) {
        for (uintptr_t nCell : m_Cells) {
            uint32_t nKind = IsUniform(nCell) ? (uint32_t)nCell : 2;
            if (ErrorCategory err = pStream->PersistUInt32(nKind))
                return err;
            if (nKind != 2)
                continue;
            const uint32_t* pBlock = reinterpret_cast<const uint32_t*>(nCell);
            for (uint32_t i = 0; i < kBlockWords; ++i)
                for (int b = 0; b < 4; ++b)
                    bytes[i * 4 + b] = (uint8_t)(pBlock[i] >> (8 * b));
            if (ErrorCategory err = pStream->PersistBytes(bytes, kBlockBytes))
                return err;
        }
        return nullptr;
    }

    // The block counts must be those of the sizes: they decide how many
    // cells follow, and the accessors index with the sizes.
    if (nBlockColumns != nColumns / kBlockSize || nBlockRows != nRows / kBlockSize)
        return SetError(g_szPersistError, "bit grid of %u x %u cells cannot have %u x %u blocks", nColumns, nRows,
                        nBlockColumns, nBlockRows);
    // Cells are read into a fresh array that grows with what the stream
    // really holds, so a damaged count fails at the stream's end instead of
    // sizing an allocation; the grid keeps its old content until all is read.
    uint64_t nCount = (uint64_t)nBlockColumns * nBlockRows;
    std::vector<uintptr_t> cells;
    cells.reserve((size_t)std::min<uint64_t>(nCount, 4096));
    for (uint64_t i = 0; i < nCount; ++i) {
        uint32_t nKind;
        ErrorCategory err = pStream->PersistUInt32(nKind);
        if (!err && nKind <= kSet) {
            cells.push_back(nKind);
            continue;
        }
        if (!err)
            err = pStream->PersistBytes(bytes, kBlockBytes);
        if (err) {
            FreeCells(cells);
            return err;
        }
        uint32_t* pBlock = AllocBlock(false);
        for (uint32_t w = 0; w < kBlockWords; ++w)
            pBlock[w] = (uint32_t)bytes[w * 4] | ((uint32_t)bytes[w * 4 + 1] << 8) |
                        ((uint32_t)bytes[w * 4 + 2] << 16) | ((uint32_t)bytes[w * 4 + 3] << 24);
        cells.push_back(reinterpret_cast<uintptr_t>(pBlock));
    }
    FreeCells(m_Cells);
    m_Cells.swap(cells);
    m_nColumns = nColumns;
    m_nRows = nRows;
    m_nBlockColumns = nBlockColumns;
    m_nBlockRows = nBlockRows;
    return nullptr;
}

} // namespace ZUB
