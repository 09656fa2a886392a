// The debug allocator and the allocation statistics.
//
// CDbgAllocator stands in front of a parent allocator and wraps every block
// in a header (list links, size, allocation site, serial number) and two
// guard words, keeps the live blocks in a list, and reports leaks, damaged
// guards and peak usage to the log channel "memDbgAlloc". CStatsAllocator
// counts requests by size into a histogram and forwards them.
//
// Nothing installs either: the global allocator stays the standard one and
// g_pStatsAllocator stays null unless a build sets them. Both take a lock of
// their own, so an installed one may be called from every thread.
//
// Block layout (64-bit): next (8), previous (8), payload size (4, then 4 of
// padding), source file (8), source line (4, then 4), function (8), serial
// (8), 4 bytes of padding, front guard 0xCDCDCDCD (4), the payload at offset
// 64 (16-byte aligned like the parent's blocks), then the back guard. The
// payload is filled with 0xCE when allocated; a freed block is filled with
// 0xDD before it goes back to the parent.
#pragma once

#include "ZUB/core/crAlloc.h"
#include "ZUB/core/crDebug.h"

#include "Platform/ptSync.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace ZUB {

class CDbgAllocator : public virtual IAllocator {
public:
    static constexpr size_t kHeaderSize = 64;
    static constexpr size_t kOverhead = kHeaderSize + 4;
    static constexpr uint32_t kGuard = 0xCDCDCDCDu;

    explicit CDbgAllocator(IAllocator* pParent);
    ~CDbgAllocator() override;

    void* Alloc(size_t nSize) override;
    // An allocation that records its source position for the leak report.
    void* Alloc(size_t nSize, const char* szFile, int nLine, const char* szFunction);
    void Free(void* p) override;
    void ReportLeaks() override;
    void ReportStats() override;
    size_t GetUsedMemory() override;
    void Init() override;
    uint64_t Checkpoint() override;
    void SetFlag() override;
    // Both guards of the block are intact.
    bool IsValidBlock(void* p) override;
    bool CheckHeap() override;

    uint32_t GetBlockCount() const { return m_nCurBlocks; }
    uint32_t GetPeakBlockCount() const { return m_nPeakBlocks; }
    uint64_t GetPeakBytes() const { return m_nPeakBytes; }
    uint64_t GetLargestBlock() const { return m_nLargestBlock; }
    uint64_t GetSerial() const { return m_nSerial; }

private:
    struct Header;

    bool GuardsIntact(const Header* pHeader) const;

    IAllocator* m_pParent;
    Header* m_pHead = nullptr;
    uint64_t m_nCurBytes = 0;
    uint64_t m_nPeakBytes = 0;
    uint32_t m_nCurBlocks = 0;
    uint32_t m_nPeakBlocks = 0;
    uint64_t m_nLargestBlock = 0;
    uint64_t m_nSerial = 0;
    uint64_t m_nLowerMark = 0;
    uint64_t m_nUpperMark = UINT64_MAX;
    uint8_t m_bQuiet = 0;
    Platform::CriticalSection m_Lock;
};

struct AllocStats {
    static constexpr int kBuckets = 24;
    uint32_t m_nIntervalAllocs;
    uint32_t m_nSecondCounter; // reported, never incremented
    uint32_t m_nTotalAllocs;
    uint32_t m_nTotalBytes;
    uint32_t m_IntervalHistogram[kBuckets];
    uint32_t m_TotalHistogram[kBuckets];
};

// The histogram bucket of a request: 0 below 8 bytes, else
// min(floor(log2(size / 8)) + 1, 23).
int GetAllocBucket(size_t nSize);

class CStatsAllocator : public virtual IAllocator {
public:
    explicit CStatsAllocator(IAllocator* pInner);

    void* Alloc(size_t nSize) override;
    void Free(void* p) override;
    void ReportLeaks() override;
    void ReportStats() override;
    size_t GetUsedMemory() override;
    void Init() override;
    uint64_t Checkpoint() override;
    void SetFlag() override;
    bool IsValidBlock(void* p) override;
    bool CheckHeap() override;

    // A copy taken under the lock.
    AllocStats GetStats();
    void ResetStats();
    // The per-second line over t seconds (nothing when nFrame is 0); the
    // interval counters are zeroed afterwards.
    void FormatRate(std::string& out, float fSeconds, int nFrame);

private:
    IAllocator* m_pInner;
    AllocStats m_Stats;
    Platform::CriticalSection m_Lock;
};

// Null unless a build installs a statistics allocator.
extern CStatsAllocator* g_pStatsAllocator;

void FormatAllocStats(const AllocStats& stats, std::string& out);
// Writes the statistics text of g_pStatsAllocator to the file (created or
// replaced through the file system); nothing without statistics.
ErrorCategory SaveAllocStats(const char* szFileName);
void ResetAllocStats();

} // namespace ZUB
