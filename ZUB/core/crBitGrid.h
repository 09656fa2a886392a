// A grid of one bit per cell stored as 64x64-bit blocks (the passability
// grids of the world: land, water, gates, roads).
//
// Most of such a grid is uniform, so each block is one pointer-sized cell:
// 0 when the whole block is clear, 1 when it is all set, and otherwise the
// address of a 512-byte block of 64 rows of two 32-bit words (bit c % 32 of
// word (c % 64) / 32 holds column c). Reads cost one test for uniform
// blocks; writes allocate a block only when they break a uniform one. The
// owner compacts blocks back to the uniform form after a batch of changes;
// the grid never does it by itself.
//
// The grid covers whole blocks only: a remainder of fewer than 64 columns or
// rows is not covered. Coordinates are not checked: rows and columns must lie
// below the counts rounded down to a multiple of 64.
//
// Persistent (class tag 'trgr'): the counts, then one kind per block in
// row-major order (0 clear, 1 set, 2 mixed followed by its 512 bytes, each
// row's two words little-endian).
#pragma once

#include <cstdint>
#include <vector>

#include "ZUB/core/crPersist.h"

namespace ZUB {

class HierarchicalBitGrid : public IPersistent {
public:
    static constexpr uint32_t kBlockSize = 64;
    static constexpr uint32_t kWordsPerRow = kBlockSize / 32;
    static constexpr uint32_t kBlockWords = kBlockSize * kWordsPerRow;
    static constexpr uint32_t kBlockBytes = kBlockWords * 4;
    static constexpr uint32_t kTag = MakePersistTag("trgr");
    // Cell values of uniform blocks.
    static constexpr uintptr_t kClear = 0;
    static constexpr uintptr_t kSet = 1;

    // Every block clear or set.
    HierarchicalBitGrid(uint32_t nRows, uint32_t nColumns, bool bValue);
    ~HierarchicalBitGrid() override;
    HierarchicalBitGrid(const HierarchicalBitGrid&) = delete;
    HierarchicalBitGrid& operator=(const HierarchicalBitGrid&) = delete;

    // The factory's creator: a grid without cells, filled by Persist.
    static IPersistent* Create();

    ErrorCategory Persist(IPersistStream* pStream) override;
    uint32_t GetClassTag() override { return kTag; }

    bool Get(uint32_t nRow, uint32_t nColumn) const;
    void Set(uint32_t nRow, uint32_t nColumn, bool bValue);
    // The inclusive run first..last of one row (first <= last).
    void SetRun(uint32_t nRow, uint32_t nFirst, uint32_t nLast, bool bValue);
    // Frees every block and makes every cell uniform.
    void Fill(bool bValue);
    // The block holding the cell, allocated (filled with the uniform value)
    // when the cell was uniform.
    uint32_t* GetBlockForWrite(uint32_t nRow, uint32_t nColumn);
    // Turns a block whose words are all 0 or all 0xFFFFFFFF back into a
    // uniform cell. Returns the cell's value: kClear, kSet, or the block's
    // address when it stays.
    uintptr_t CompactBlock(size_t nBlockIndex);
    // Within one block: the bits first..last (inclusive) of one row.
    void SetRowBits(uint32_t nRow, uint32_t nFirst, uint32_t nLast, bool bValue);
    // All 64 bits of one row of the block holding the column.
    void SetBlockRow(uint32_t nRow, uint32_t nColumn, bool bValue);

    uint32_t GetRowCount() const { return m_nRows; }
    uint32_t GetColumnCount() const { return m_nColumns; }
    uint32_t GetBlockColumns() const { return m_nBlockColumns; }
    uint32_t GetBlockRows() const { return m_nBlockRows; }
    // The cell of a block: kClear, kSet or a block address.
    uintptr_t GetCell(size_t nBlockIndex) const { return m_Cells[nBlockIndex]; }
    size_t GetCellCount() const { return m_Cells.size(); }
    size_t GetBlockIndex(uint32_t nRow, uint32_t nColumn) const
    {
        return (size_t)(nRow / kBlockSize) * m_nBlockColumns + nColumn / kBlockSize;
    }

private:
    HierarchicalBitGrid() = default;
    static bool IsUniform(uintptr_t nCell) { return nCell <= kSet; }
    static uint32_t* AllocBlock(bool bValue);
    static void FreeCells(std::vector<uintptr_t>& cells);
    // The words of one row of a block.
    static uint32_t* RowWords(uint32_t* pBlock, uint32_t nRow) { return pBlock + (nRow % kBlockSize) * kWordsPerRow; }

    uint32_t m_nColumns = 0;
    uint32_t m_nRows = 0;
    uint32_t m_nBlockColumns = 0;
    uint32_t m_nBlockRows = 0;
    // Row-major, one per block.
    std::vector<uintptr_t> m_Cells;
};

} // namespace ZUB
