// A first-fit list of used ("black") and free ("white") byte ranges over
// one buffer. Items tile [0, total size) without gaps in list order; an
// item's start is the sum of the sizes before it. Every operation holds the
// list's own lock, so any thread may use it. Misuse (a start that begins no
// item, a double release) is logged on the "Core" channel and otherwise
// ignored; Destroy reports leaked items.
#pragma once

#include <cstdint>

#include "Platform/ptSync.h"

namespace ZAD {

class BWList {
public:
    BWList() { Init(); }
    ~BWList();
    BWList(const BWList&) = delete;
    BWList& operator=(const BWList&) = delete;

    void Init();
    // Adds free space at the end.
    void Grow(uint32_t nSize);
    // First fit; false (start -1) for size 0, too little free space or
    // fragmentation.
    bool Allocate(uint32_t nSize, int& nStart);
    void Release(uint32_t nStart);
    // Frees every item; all counts 0.
    void Clear();
    // Frees every item and logs a leak line when anything was still used.
    void Destroy();

    uint32_t GetTotalSize() const { return m_nTotal; }
    uint32_t GetFreeSize() const { return m_nFree; }
    uint32_t GetUsedCount() const { return m_nUsed; }
    // Items in order as (size, used) pairs, for diagnostics and tests.
    template <class Fn>
    void ForEachItem(Fn&& fn)
    {
        Platform::CSLock lock(m_Lock);
        for (Item* p = m_pHead; p; p = p->m_pNext)
            fn(p->m_nSize, p->m_bUsed);
    }

private:
    struct Item {
        uint32_t m_nSize;
        Item* m_pNext;
        bool m_bUsed;
    };
    void FreeItems(uint32_t* pUsed, uint32_t* pFree);

    Item* m_pHead = nullptr;
    Item* m_pTail = nullptr;
    uint32_t m_nTotal = 0;
    uint32_t m_nFree = 0;
    uint32_t m_nUsed = 0;
    Platform::CriticalSection m_Lock;
};

} // namespace ZAD
