// Memory: the allocator interface, the global allocator pointer and the
// fixed-size pools.
//
// Every allocation of the program, the standard containers' included, goes
// through ZUB::g_pAllocator: the global operator new and delete, their
// aligned forms included, are replaced to call it. The pointer is null until the first allocation (or the base
// library's static initialiser, whichever runs first) installs the default
// allocator, one static CStdAllocator over the C heap, which then stays for
// the whole run. FixedSizeAllocator carves equal items out of memory its
// owner provides (game objects, their extensions, render objects) and is not
// thread-safe: its owners call it under their own locks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ZUB {

class IAllocator {
public:
    // A block of at least nSize bytes, or null when out of memory.
    virtual void* Alloc(size_t nSize) = 0;
    // Returns a block; null is ignored.
    virtual void Free(void* p) = 0;
    // Writes the blocks still allocated to the log (debug allocator only).
    virtual void ReportLeaks() {}
    // Writes current and peak usage to the log (debug allocator only).
    virtual void ReportStats() {}
    // Bytes currently allocated; 0 where the allocator does not count.
    virtual size_t GetUsedMemory() { return 0; }
    // Called once right after the allocator becomes the global allocator.
    virtual void Init() {}
    // An allocation serial that ends the range ReportLeaks covers.
    virtual uint64_t Checkpoint() { return 0; }
    // Switches the reports off for the rest of the run.
    virtual void SetFlag() {}
    // True when p is a live block of this allocator.
    virtual bool IsValidBlock(void* p) = 0;
    // True when no block is damaged.
    virtual bool CheckHeap() { return true; }
    virtual ~IAllocator() = default;
};

// The default allocator: malloc and free, nothing counted.
class CStdAllocator : public virtual IAllocator {
public:
    void* Alloc(size_t nSize) override;
    void Free(void* p) override;
    bool IsValidBlock(void*) override { return true; }
};

// Equal-sized items threaded on a free list through caller-owned memory.
class FixedSizeAllocator : public IAllocator {
public:
    static constexpr int kNameSize = 128;

    // pMemory must hold nItemCount items of nItemSize bytes, each at least
    // pointer-sized and pointer-aligned; the allocator does not own it.
    // Items smaller than a pointer, a null memory or a count below 1 give a
    // pool that hands out nothing. The name is cut to 127 characters.
    FixedSizeAllocator(const char* szName, void* pMemory, int nItemSize, int nItemCount);

    void* Alloc(size_t nSize = 0) override;
    void Free(void* p) override;
    bool IsValidBlock(void* p) override;

    int GetItemSize() const { return m_nItemSize; }
    int GetItemCount() const { return m_nItemCount; }
    int GetFreeCount() const { return m_nFreeCount; }
    int GetLowestFreeCount() const { return m_nLowestFreeCount; }
    const char* GetName() const { return m_szName; }

private:
    int m_nItemSize;
    int m_nItemCount;
    int m_nFreeCount;
    int m_nLowestFreeCount;
    char* m_pMemory;
    void* m_pFreeHead;  // items given back, most recent first
    int m_nFresh = 0;   // items below this index have been handed out once
    char m_szName[kNameSize];
};

extern IAllocator* g_pAllocator;

// The static default allocator, constructed on first call; does not install
// it or call Init.
IAllocator* GetDefaultAllocator();

// Installs the default allocator (and calls its Init) when the global
// pointer is still null.
void InstallDefaultAllocator();

inline IAllocator* EnsureAllocator()
{
    if (!g_pAllocator)
        InstallDefaultAllocator();
    return g_pAllocator;
}

// Set by the crash handler: no leak report at exit after a crash.
extern bool g_bCrashed;

// Run at program exit: Checkpoint and ReportLeaks of the global allocator,
// unless g_bCrashed.
void ReportLeaksAtExit();

// Blocks aligned beyond the allocator's own alignment, taken from and given
// back to the global allocator (the aligned forms of new and delete); null
// when out of memory. A power of two is expected.
void* AllocAligned(size_t nSize, size_t nAlignment);
void FreeAligned(void* p);

} // namespace ZUB
