/*
 * Serves each debug allocation from a parent allocator as one larger block, with a header before
 * the payload and a guard word on each side of it, and links the header into a list. Alloc and
 * Free change that list and the usage counters under one lock, so reports and heap checks can walk
 * the live blocks. Init and Checkpoint set the range of serial numbers that count as leaks. A
 * second allocator forwards its calls to an inner one and counts the requests, which the functions
 * at the end turn into text or a file.
 */
#include "ZUB/core/memDbgAlloc.h"

#include "ZUB/fs/fsFileSystem.h"

#include <cstdio>
#include <cstring>

namespace ZUB {

DebugCategory g_dcMemDbgAlloc(5, "memDbgAlloc");
CStatsAllocator* g_pStatsAllocator = nullptr;

struct CDbgAllocator::Header {
    Header* m_pNext;
    Header* m_pPrev;
    uint32_t m_nSize;
    const char* m_szFile;
    int32_t m_nLine;
    const char* m_szFunction;
    uint64_t m_nSerial;
    // Moves the front guard from offset 56 to 60, so that it touches the payload and a write just
    // before the payload hits it first.
    uint32_t m_nPad;
    uint32_t m_nFrontGuard;
};


namespace {

unsigned char* Payload(void* pHeader)
{
    return static_cast<unsigned char*>(pHeader) + CDbgAllocator::kHeaderSize;
}

// Copies the guard out because it follows the payload directly and may be unaligned: a 5-byte
// payload puts it at payload + 5.
uint32_t ReadBackGuard(const unsigned char* pPayload, uint32_t nSize)
{
    uint32_t guard;
    std::memcpy(&guard, pPayload + nSize, sizeof guard);
    return guard;
}

} // namespace

CDbgAllocator::CDbgAllocator(IAllocator* pParent) : m_pParent(pParent)
{
    static_assert(sizeof(Header) == kHeaderSize, "the payload starts at offset 64");
}

// Hands blocks that are still live back to the parent. The link and the size are read first, since
// the fill wipes the header that holds them.
CDbgAllocator::~CDbgAllocator()
{
    while (m_pHead) {
        Header* next = m_pHead->m_pNext;
        size_t total = m_pHead->m_nSize + kOverhead;
        std::memset(m_pHead, 0xDD, total);
        m_pParent->Free(m_pHead);
        m_pHead = next;
    }
}

void* CDbgAllocator::Alloc(size_t nSize)
{
    return Alloc(nSize, nullptr, 0, nullptr);
}

// Returns null, with no counter or serial changed, when the size does not fit or the parent fails.
// A zero size still gives a block, whose two guards are adjacent.
void* CDbgAllocator::Alloc(size_t nSize, const char* szFile, int nLine, const char* szFunction)
{
    // The header records the size in 32 bits.
    if (nSize > UINT32_MAX - kOverhead)
        return nullptr;
    Platform::CSLock lock(m_Lock);
    void* raw = m_pParent->Alloc(nSize + kOverhead);
    if (!raw)
        return nullptr;
    Header* h = static_cast<Header*>(raw);
    // New blocks go to the head, so the leak report lists the newest first.
    h->m_pNext = m_pHead;
    h->m_pPrev = nullptr;
    if (m_pHead)
        m_pHead->m_pPrev = h;
    m_pHead = h;
    h->m_nSize = static_cast<uint32_t>(nSize);
    h->m_szFile = szFile;
    h->m_nLine = nLine;
    h->m_szFunction = szFunction;
    h->m_nSerial = m_nSerial++;
    h->m_nPad = 0;
    h->m_nFrontGuard = kGuard;
    unsigned char* payload = Payload(h);
    std::memcpy(payload + nSize, &kGuard, sizeof kGuard);
    // Fills exactly nSize bytes, which leaves the back guard just written untouched.
    std::memset(payload, 0xCE, nSize);
    ++m_nCurBlocks;
    m_nCurBytes += nSize;
    if (m_nCurBlocks > m_nPeakBlocks)
        m_nPeakBlocks = m_nCurBlocks;
    if (m_nCurBytes > m_nPeakBytes)
        m_nPeakBytes = m_nCurBytes;
    if (nSize > m_nLargestBlock)
        m_nLargestBlock = nSize;
    return payload;
}

// Needs a pointer returned by this allocator's Alloc, because the header is found by stepping back
// 64 bytes. Null is ignored.
void CDbgAllocator::Free(void* p)
{
    if (!p)
        return;
    Platform::CSLock lock(m_Lock);
    Header* h = reinterpret_cast<Header*>(static_cast<unsigned char*>(p) - kHeaderSize);
    if (h->m_pPrev)
        h->m_pPrev->m_pNext = h->m_pNext;
    else
        m_pHead = h->m_pNext;
    if (h->m_pNext)
        h->m_pNext->m_pPrev = h->m_pPrev;
    // Kept in a local because the fill below destroys the header, and the byte count is still to
    // be lowered.
    uint32_t size = h->m_nSize;
    std::memset(h, 0xDD, size + kOverhead);
    m_pParent->Free(h);
    --m_nCurBlocks;
    m_nCurBytes -= size;
}

bool CDbgAllocator::GuardsIntact(const Header* pHeader) const
{
    const unsigned char* payload = reinterpret_cast<const unsigned char*>(pHeader) + kHeaderSize;
    return pHeader->m_nFrontGuard == kGuard && ReadBackGuard(payload, pHeader->m_nSize) == kGuard;
}

// Walks the live blocks and reports those whose serial lies in the half-open range from the lower
// to the upper mark. With Init at serial 10 and Checkpoint at 25, blocks 10 to 24 count and block
// 25 does not.
void CDbgAllocator::ReportLeaks()
{
    Platform::CSLock lock(m_Lock);
    if (m_bQuiet)
        return;
    uint32_t leaks = 0;
    for (Header* h = m_pHead; h; h = h->m_pNext) {
        if (h->m_nSerial < m_nLowerMark || h->m_nSerial >= m_nUpperMark)
            continue;
        ++leaks;
        char serial[32];
        std::snprintf(serial, sizeof serial, "%llu", static_cast<unsigned long long>(h->m_nSerial));
        if (h->m_szFile) {
            char resolved[1024];
            const char* file = Debug::ResolveSourcePath(h->m_szFile, resolved, sizeof resolved);
            LogError(g_dcMemDbgAlloc, "%s(%d): %s allocation leak, size %d bytes, serial allocation %s", file,
                     h->m_nLine, h->m_szFunction ? h->m_szFunction : "Unknown function", static_cast<int>(h->m_nSize),
                     serial);
        } else {
            LogError(g_dcMemDbgAlloc, "<unknown>: allocation leak, size %d bytes, serial allocation %s",
                     static_cast<int>(h->m_nSize), serial);
        }
        if (!GuardsIntact(h))
            LogError(g_dcMemDbgAlloc, "      (block damaged)\n");
        const unsigned char* payload = Payload(h);
        // Dumps at most two rows of 16 bytes. A 20-byte block gives a full row, then one with 4
        // payload characters and 12 dots.
        uint32_t shown = h->m_nSize < 32 ? h->m_nSize : 32;
        for (uint32_t row = 0; row < shown; row += 16) {
            // Sixteen characters, the gap after the eighth and the terminator.
            char text[18];
            int n = 0;
            for (uint32_t i = 0; i < 16; ++i) {
                uint32_t at = row + i;
                char c = (at < h->m_nSize && payload[at] >= 32) ? static_cast<char>(payload[at]) : '.';
                text[n++] = c;
                if (i == 7)
                    text[n++] = ' ';
            }
            text[n] = '\0';
            LogError(g_dcMemDbgAlloc, "%p: %s\n", static_cast<const void*>(payload + row), text);
        }
    }
    char all[32];
    std::snprintf(all, sizeof all, "%llu", static_cast<unsigned long long>(m_nSerial - 1));
    // The marks narrow just the leak count; the peaks and the largest block cover the allocator's
    // whole life.
    LogInfo(g_dcMemDbgAlloc,
            "\r\n\tMaxNumBlocks allocated : %u, MaxMem used : %llu, MaxMemBlock allocated : %llu\r\n\tAll "
            "allocations : %s, Allocation leaks : %u\r\n",
            m_nPeakBlocks, static_cast<unsigned long long>(m_nPeakBytes),
            static_cast<unsigned long long>(m_nLargestBlock), all, leaks);
}

void CDbgAllocator::ReportStats()
{
    Platform::CSLock lock(m_Lock);
    if (m_bQuiet)
        return;
    LogInfo(g_dcMemDbgAlloc, "\r\n\tCurrent memory: %llu", static_cast<unsigned long long>(m_nCurBytes));
    LogInfo(g_dcMemDbgAlloc, "\r\n\tMaxNumBlocks allocated : %u, MaxMem used : %llu, MaxMemBlock allocated : %llu\r\n",
            m_nPeakBlocks, static_cast<unsigned long long>(m_nPeakBytes),
            static_cast<unsigned long long>(m_nLargestBlock));
}

size_t CDbgAllocator::GetUsedMemory()
{
    return static_cast<size_t>(m_nCurBytes);
}

// Starts a new leak range at the next serial and reopens its upper end, so an earlier Checkpoint
// no longer applies.
void CDbgAllocator::Init()
{
    Platform::CSLock lock(m_Lock);
    m_nLowerMark = m_nSerial;
    m_nUpperMark = UINT64_MAX;
}

uint64_t CDbgAllocator::Checkpoint()
{
    Platform::CSLock lock(m_Lock);
    m_nUpperMark = m_nSerial;
    return m_nUpperMark;
}

// Silences both reports for good, as nothing in the class clears the flag; counting and guard
// checks go on.
void CDbgAllocator::SetFlag()
{
    m_bQuiet = 1;
}

bool CDbgAllocator::IsValidBlock(void* p)
{
    if (!p)
        return false;
    return GuardsIntact(reinterpret_cast<const Header*>(static_cast<unsigned char*>(p) - kHeaderSize));
}

bool CDbgAllocator::CheckHeap()
{
    Platform::CSLock lock(m_Lock);
    for (Header* h = m_pHead; h; h = h->m_pNext)
        if (!GuardsIntact(h))
            return false;
    return true;
}

// Statistics ---------------------------------------------------------------

int GetAllocBucket(size_t nSize)
{
    // Also keeps zero away from __builtin_clzll, whose result is undefined for it.
    if (nSize < 8)
        return 0;
    size_t units = nSize / 8;
    int log2 = 63 - __builtin_clzll(static_cast<unsigned long long>(units));
    return log2 + 1 < 23 ? log2 + 1 : 23;
}

CStatsAllocator::CStatsAllocator(IAllocator* pInner) : m_pInner(pInner), m_Stats()
{
}

void* CStatsAllocator::Alloc(size_t nSize)
{
    // The inner call runs outside this lock. The request is counted even if it returns null.
    void* p = m_pInner->Alloc(nSize);
    Platform::CSLock lock(m_Lock);
    int bucket = GetAllocBucket(nSize);
    ++m_Stats.m_nIntervalAllocs;
    ++m_Stats.m_nTotalAllocs;
    m_Stats.m_nTotalBytes += static_cast<uint32_t>(nSize);
    ++m_Stats.m_IntervalHistogram[bucket];
    ++m_Stats.m_TotalHistogram[bucket];
    return p;
}

// Frees change no counter: the statistics describe requests, not live memory.
void CStatsAllocator::Free(void* p)
{
    m_pInner->Free(p);
}

void CStatsAllocator::ReportLeaks()
{
    m_pInner->ReportLeaks();
}

void CStatsAllocator::ReportStats()
{
    m_pInner->ReportStats();
}

size_t CStatsAllocator::GetUsedMemory()
{
    return m_pInner->GetUsedMemory();
}

void CStatsAllocator::Init()
{
    m_pInner->Init();
}

uint64_t CStatsAllocator::Checkpoint()
{
    return m_pInner->Checkpoint();
}

void CStatsAllocator::SetFlag()
{
    m_pInner->SetFlag();
}

bool CStatsAllocator::IsValidBlock(void* p)
{
    return m_pInner->IsValidBlock(p);
}

bool CStatsAllocator::CheckHeap()
{
    return m_pInner->CheckHeap();
}

AllocStats CStatsAllocator::GetStats()
{
    Platform::CSLock lock(m_Lock);
    return m_Stats;
}

void CStatsAllocator::ResetStats()
{
    Platform::CSLock lock(m_Lock);
    std::memset(&m_Stats, 0, sizeof m_Stats);
}

void CStatsAllocator::FormatRate(std::string& out, float fSeconds, int nFrame)
{
    out.clear();
    // Leaves the interval counters as they are, so the requests carry over to the next call that
    // does print.
    if (nFrame == 0 || fSeconds <= 0.0f)
        return;
    Platform::CSLock lock(m_Lock);
    char text[128];
    std::snprintf(text, sizeof text, "%0.2f (%d) allocations per second\n   ", m_Stats.m_nIntervalAllocs / fSeconds,
                  static_cast<int>(m_Stats.m_nSecondCounter / fSeconds));
    out += text;
    for (int i = 0; i < 23; ++i) {
        std::snprintf(text, sizeof text, "<%d:%d>", 8 << i, static_cast<int>(m_Stats.m_IntervalHistogram[i] / fSeconds));
        out += text;
        if (i == 11)
            out += "\n    ";
    }
    std::snprintf(text, sizeof text, "<larger:%d>\n", static_cast<int>(m_Stats.m_IntervalHistogram[23]));
    out += text;
    // Zeroed under the same lock that covered the reading, so no request falls between two
    // intervals.
    m_Stats.m_nIntervalAllocs = 0;
    m_Stats.m_nSecondCounter = 0;
    std::memset(m_Stats.m_IntervalHistogram, 0, sizeof m_Stats.m_IntervalHistogram);
}

void FormatAllocStats(const AllocStats& stats, std::string& out)
{
    char text[128];
    out.clear();
    std::snprintf(text, sizeof text, "Total number of allocations: %d\n", static_cast<int>(stats.m_nTotalAllocs));
    out += text;
    // Whole kilobytes, rounded down: 2047 bytes print as 1KB.
    std::snprintf(text, sizeof text, "Total size of memory allocated: %dKB\n", static_cast<int>(stats.m_nTotalBytes / 1024));
    out += text;
    out += "Distribution:\n";
    for (int i = 0; i < 23; ++i) {
        std::snprintf(text, sizeof text, "size under %d bytes : %d allocations\n", 8 << i,
                      static_cast<int>(stats.m_TotalHistogram[i]));
        out += text;
    }
    std::snprintf(text, sizeof text, "larger sizes : %d allocations\n", static_cast<int>(stats.m_TotalHistogram[23]));
    out += text;
}

// Works on a copy of the statistics, so their lock is not held during file access. The first
// failing step ends the function and its error is returned.
ErrorCategory SaveAllocStats(const char* szFileName)
{
    if (!g_pStatsAllocator)
        return nullptr;
    std::string text;
    FormatAllocStats(g_pStatsAllocator->GetStats(), text);
    RCPtr<IBlock> file;
    if (ErrorCategory err = FS::Open(file, szFileName, FS::ofWrite | FS::ofCreate | FS::ofTruncate))
        return err;
    if (ErrorCategory err = file->SetSize(static_cast<uint32_t>(text.size())))
        return err;
    return file->Write(0, text.data(), static_cast<uint32_t>(text.size()));
}

void ResetAllocStats()
{
    if (g_pStatsAllocator)
        g_pStatsAllocator->ResetStats();
}

} // namespace ZUB
