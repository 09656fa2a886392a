#include "ZUB/core/crAlloc.h"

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
      m_pFreeHead(pMemory)
{
    std::strncpy(m_szName, szName ? szName : "", kNameSize - 1);
    m_szName[kNameSize - 1] = '\0';
    // Each free item holds the link to the next one: a pool whose items
    // cannot hold a pointer would write past its memory, so it stays empty.
    if (!m_pMemory || nItemCount <= 0 || nItemSize < static_cast<int>(sizeof(void*))) {
        m_pMemory = nullptr;
        m_pFreeHead = nullptr;
        m_nFreeCount = m_nLowestFreeCount = 0;
        return;
    }
    for (int i = 0; i < nItemCount; ++i) {
        char* item = m_pMemory + static_cast<size_t>(i) * nItemSize;
        void* next = (i + 1 < nItemCount) ? item + nItemSize : nullptr;
        std::memcpy(item, &next, sizeof next);
    }
}

void* FixedSizeAllocator::Alloc(size_t)
{
    if (!m_pFreeHead)
        return nullptr;
    void* item = m_pFreeHead;
    std::memcpy(&m_pFreeHead, item, sizeof m_pFreeHead);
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

namespace {

void ReportLeaksAtExit()
{
    if (g_pAllocator && !g_bCrashed) {
        g_pAllocator->Checkpoint();
        g_pAllocator->ReportLeaks();
    }
}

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
