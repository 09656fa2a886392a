/*
 * Hands out and takes back byte ranges by walking a singly linked list from the head and adding up
 * sizes to find positions. Allocate splits a free item, Release merges one with its free
 * neighbours and Grow extends a free tail, so two free items never stand side by side. m_nFree and
 * m_nTotal count bytes while m_nUsed counts items, and the three must change together with the
 * list under m_Lock.
 */
#include "ZAD/device/crBWList.h"

#include "ZUB/core/crDebug.h"

namespace ZAD {

BWList::~BWList() { FreeItems(nullptr, nullptr); }

void BWList::Init()
{
    Platform::CSLock lock(m_Lock);
    m_pHead = m_pTail = nullptr;
    m_nTotal = m_nFree = m_nUsed = 0;
}

// Deletes the items and tallies them into whichever counters are not null. The byte totals stay as
// they were, which lets Destroy still compare m_nFree with m_nTotal afterwards.
void BWList::FreeItems(uint32_t* pUsed, uint32_t* pFree)
{
    for (Item* p = m_pHead; p;) {
        Item* pNext = p->m_pNext;
        if (pUsed && p->m_bUsed)
            ++*pUsed;
        if (pFree && !p->m_bUsed)
            ++*pFree;
        delete p;
        p = pNext;
    }
    m_pHead = m_pTail = nullptr;
}

void BWList::Grow(uint32_t nSize)
{
    Platform::CSLock lock(m_Lock);
    m_nTotal += nSize;
    m_nFree += nSize;
    if (!m_pHead) {
        m_pHead = m_pTail = new Item{nSize, nullptr, false};
    } else if (!m_pTail->m_bUsed) {
        m_pTail->m_nSize += nSize;
    } else {
        Item* p = new Item{nSize, nullptr, false};
        m_pTail->m_pNext = p;
        m_pTail = p;
    }
}

bool BWList::Allocate(uint32_t nSize, int& nStart)
{
    Platform::CSLock lock(m_Lock);
    nStart = -1;
    if (nSize == 0 || m_nFree < nSize)
        return false;
    uint32_t nAt = 0;
    for (Item* p = m_pHead; p; nAt += p->m_nSize, p = p->m_pNext) {
        if (p->m_bUsed || p->m_nSize < nSize)
            continue;
        if (p->m_nSize > nSize) {
            Item* pRest = new Item{p->m_nSize - nSize, p->m_pNext, false};
            p->m_nSize = nSize;
            p->m_pNext = pRest;
            // Asking for 30 of a free 100 leaves a used 30 followed by a free 70. That remainder
            // must become the tail, or the next Grow would link its item over it.
            if (m_pTail == p)
                m_pTail = pRest;
        }
        p->m_bUsed = true;
        m_nFree -= nSize;
        ++m_nUsed;
        nStart = int(nAt);
        return true;
    }
    return false;
}

void BWList::Release(uint32_t nStart)
{
    Platform::CSLock lock(m_Lock);
    Item* pPrev = nullptr;
    uint32_t nAt = 0;
    Item* p = m_pHead;
    while (p && nAt != nStart) {
        nAt += p->m_nSize;
        pPrev = p;
        p = p->m_pNext;
        // With items of 64 and 32, start 80 is passed when nAt jumps from 64 to 96, so it begins
        // no item and the search ends.
        if (nAt > nStart)
            p = nullptr;
    }
    if (!p) {
        ZUB_LOG_ERROR(ZUB::g_dcCore, "BWList: can not find the item with start=%u to release!", nStart);
        return;
    }
    if (!p->m_bUsed) {
        ZUB_LOG_ERROR(ZUB::g_dcCore, "BWList: trying to release item that is not allocated (start=%u)!", nStart);
        return;
    }
    p->m_bUsed = false;
    // Counted before merging, as afterwards p may be a larger item whose other bytes are already
    // in m_nFree.
    m_nFree += p->m_nSize;
    if (pPrev && !pPrev->m_bUsed) {
        pPrev->m_nSize += p->m_nSize;
        pPrev->m_pNext = p->m_pNext;
        if (m_pTail == p)
            m_pTail = pPrev;
        delete p;
        p = pPrev;
    }
    if (Item* pNext = p->m_pNext; pNext && !pNext->m_bUsed) {
        p->m_nSize += pNext->m_nSize;
        p->m_pNext = pNext->m_pNext;
        if (m_pTail == pNext)
            m_pTail = p;
        delete pNext;
    }
    if (!p->m_pNext)
        m_pTail = p;
    --m_nUsed;
}

void BWList::Clear()
{
    Platform::CSLock lock(m_Lock);
    FreeItems(nullptr, nullptr);
    m_nTotal = m_nFree = m_nUsed = 0;
}

void BWList::Destroy()
{
    Platform::CSLock lock(m_Lock);
    uint32_t nUsed = 0, nFree = 0;
    FreeItems(&nUsed, &nFree);
    if (m_nFree < m_nTotal || nUsed != 0) {
        // In 64 bits: the product overflows 32 for lists past 42 MB.
        const int nPercent = int(100 - uint64_t(m_nFree) * 100 / m_nTotal);
        ZUB_LOG_ERROR(ZUB::g_dcCore,
                      "BWList: there are items leaked in the Black-White list - (%d used, %d free, %d total, %d%% used "
                      "space)!\r\n",
                      int(nUsed), int(nFree), int(nUsed + nFree), nPercent);
    }
    m_nTotal = m_nFree = m_nUsed = 0;
}

} // namespace ZAD
