#include "ZUB/core/crAlloc.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace ZUB {

IAllocator* g_pAllocator = nullptr;
bool g_bCrashed = false;

void* CStdAllocator::Alloc(size_t nSize)
{
    return std::malloc(nSize);
}

void CStdAllocator::Free(void* p)
{
    std::free(p);
}

IAllocator* GetDefaultAllocator()
{
    // Built in static storage and never destroyed: objects destroyed late
    // at exit still free their memory through it.
    alignas(CStdAllocator) static unsigned char s_Storage[sizeof(CStdAllocator)];
    static CStdAllocator* s_pDefault = ::new (static_cast<void*>(s_Storage)) CStdAllocator;
    return s_pDefault;
}

void InstallDefaultAllocator()
{
    if (g_pAllocator)
        return;
    g_pAllocator = GetDefaultAllocator();
    if (g_pAllocator)
        g_pAllocator->Init();
}

FixedSizeAllocator::FixedSizeAllocator(const char* szName, void* pMemory, int nItemSize, int nItemCount)
    : m_nItemSize(nItemSize),
      m_nItemCount(nItemCount),
      m_nFreeCount(nItemCount),
      m_nLowestFreeCount(nItemCount),
      m_pMemory(static_cast<char*>(pMemory)),
      m_pFreeHead(nullptr)
{
    std::strncpy(m_szName, szName ? szName : "", kNameSize - 1);
    m_szName[kNameSize - 1] = '\0';
    // Each free item holds the link to the next one: a pool whose items
    // cannot hold a pointer would write past its memory, so it stays empty.
    if (!m_pMemory || nItemCount <= 0 || nItemSize < static_cast<int>(sizeof(void*))) {
        m_pMemory = nullptr;
        m_pFreeHead = nullptr;
        m_nFreeCount = m_nLowestFreeCount = 0;
        m_nFresh = m_nItemCount;
        return;
    }
    // Items never handed out are not linked: they are taken in address
    // order once the list of freed items is empty, which hands items out in
    // the same order as a list threaded through the whole pool would, without
    // touching every page of a large pool at start.
}

void* FixedSizeAllocator::Alloc(size_t)
{
    void* item = m_pFreeHead;
    if (item)
        std::memcpy(&m_pFreeHead, item, sizeof m_pFreeHead);
    else if (m_nFresh < m_nItemCount)
        item = m_pMemory + static_cast<size_t>(m_nFresh++) * m_nItemSize;
    else
        return nullptr;
    --m_nFreeCount;
    if (m_nFreeCount < m_nLowestFreeCount)
        m_nLowestFreeCount = m_nFreeCount;
    return item;
}

void FixedSizeAllocator::Free(void* p)
{
    if (!p)
        return;
    std::memcpy(p, &m_pFreeHead, sizeof m_pFreeHead);
    m_pFreeHead = p;
    ++m_nFreeCount;
}

bool FixedSizeAllocator::IsValidBlock(void* p)
{
    char* c = static_cast<char*>(p);
    if (!m_pMemory || c < m_pMemory)
        return false;
    size_t offset = static_cast<size_t>(c - m_pMemory);
    if (offset >= static_cast<size_t>(m_nItemSize) * m_nItemCount)
        return false;
    return offset % m_nItemSize == 0;
}

void ReportLeaksAtExit()
{
    if (g_pAllocator && !g_bCrashed) {
        g_pAllocator->Checkpoint();
        g_pAllocator->ReportLeaks();
    }
}

void* AllocAligned(size_t nSize, size_t nAlignment)
{
    // The allocator's blocks are aligned for every fundamental type; a
    // larger alignment takes a block with room to move the start up to it
    // and keeps the block's own address in the word just before.
    if (nAlignment < sizeof(void*))
        nAlignment = sizeof(void*);
    const size_t nExtra = nAlignment - 1 + sizeof(void*);
    if (nSize > SIZE_MAX - nExtra)
        return nullptr;
    void* pBlock = EnsureAllocator()->Alloc(nSize + nExtra);
    if (!pBlock)
        return nullptr;
    const uintptr_t nStart = reinterpret_cast<uintptr_t>(pBlock) + sizeof(void*);
    void* p = reinterpret_cast<void*>((nStart + nAlignment - 1) & ~static_cast<uintptr_t>(nAlignment - 1));
    static_cast<void**>(p)[-1] = pBlock;
    return p;
}

void FreeAligned(void* p)
{
    if (p)
        g_pAllocator->Free(static_cast<void**>(p)[-1]);
}

namespace {

// The base library's static initialiser: the default allocator is in place
// before the program's entry point, and leaks are reported at exit.
struct AllocatorInit {
    AllocatorInit()
    {
        InstallDefaultAllocator();
        std::atexit(ReportLeaksAtExit);
    }
} s_AllocatorInit;

} // namespace
} // namespace ZUB

// The global operators route every allocation through the global allocator.
// A failed throwing allocation raises std::bad_alloc instead of handing the
// compiler a null it assumes cannot happen; the nothrow forms return null.
void* operator new(size_t nSize)
{
    void* p = ZUB::EnsureAllocator()->Alloc(nSize ? nSize : 1);
    if (!p)
        throw std::bad_alloc();
    return p;
}

void* operator new[](size_t nSize)
{
    return operator new(nSize);
}

void* operator new(size_t nSize, const std::nothrow_t&) noexcept
{
    return ZUB::EnsureAllocator()->Alloc(nSize ? nSize : 1);
}

void* operator new[](size_t nSize, const std::nothrow_t&) noexcept
{
    return ZUB::EnsureAllocator()->Alloc(nSize ? nSize : 1);
}

void operator delete(void* p) noexcept
{
    if (p)
        ZUB::g_pAllocator->Free(p);
}

void operator delete[](void* p) noexcept
{
    operator delete(p);
}

void operator delete(void* p, size_t) noexcept
{
    operator delete(p);
}

void operator delete[](void* p, size_t) noexcept
{
    operator delete(p);
}

void operator delete(void* p, const std::nothrow_t&) noexcept
{
    operator delete(p);
}

void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    operator delete(p);
}

// The aligned forms (types aligned beyond the allocator's blocks) take
// their memory from the global allocator too.
void* operator new(size_t nSize, std::align_val_t nAlign)
{
    void* p = ZUB::AllocAligned(nSize ? nSize : 1, static_cast<size_t>(nAlign));
    if (!p)
        throw std::bad_alloc();
    return p;
}

void* operator new[](size_t nSize, std::align_val_t nAlign)
{
    return operator new(nSize, nAlign);
}

void* operator new(size_t nSize, std::align_val_t nAlign, const std::nothrow_t&) noexcept
{
    return ZUB::AllocAligned(nSize ? nSize : 1, static_cast<size_t>(nAlign));
}

void* operator new[](size_t nSize, std::align_val_t nAlign, const std::nothrow_t&) noexcept
{
    return ZUB::AllocAligned(nSize ? nSize : 1, static_cast<size_t>(nAlign));
}

void operator delete(void* p, std::align_val_t) noexcept
{
    ZUB::FreeAligned(p);
}

void operator delete[](void* p, std::align_val_t) noexcept
{
    ZUB::FreeAligned(p);
}

void operator delete(void* p, size_t, std::align_val_t) noexcept
{
    ZUB::FreeAligned(p);
}

void operator delete[](void* p, size_t, std::align_val_t) noexcept
{
    ZUB::FreeAligned(p);
}

void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    ZUB::FreeAligned(p);
}

void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    ZUB::FreeAligned(p);
}
