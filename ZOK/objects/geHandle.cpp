/*
 * Keeps a table from slot numbers to game objects, so that a handle can name an object by a slot
 * number above a low check byte. Async slots are negative, sync slots are positive, and each range
 * has its own free list threaded through m_pLinks. AllocAsync takes the head of its list; freeing
 * appends at the tail and steps the check byte. Create sets up the one table and hooks its saving
 * into the session, and Destroy undoes both. A save holds the free slots only, and PersistHandle
 * puts back the check byte of each slot that a loaded handle names.
 */
#include "ZOK/objects/geHandle.h"

#include <cstdlib>
#include <vector>

#include "ZOK/world/geSession.h"
#include "ZUB/core/crPersist.h"

namespace ZOK {

const char* const g_szHandleError = "Handle Error";
const char* const g_szHandleRangeError = "n > m_nMaxIndex || n < m_nMinIndex";

HandleManager* g_pHandleManager = nullptr;

namespace {

ZUB::DebugCategory g_dcHandle(0, "Handle");

// The session saves the table right after its clocks.
ZUB::ErrorCategory PersistHandleTable(ZUB::IPersistStream* pStream)
{
    // With no table this reports success and leaves the stream untouched.
    return g_pHandleManager ? g_pHandleManager->Persist(pStream) : nullptr;
}

} // namespace

int32_t Handle::GetSlot()
{
    // The slot is read before the resolve, so the result is the one held on entry even if
    // resolving changes the handle. The shift drops the check byte and keeps the sign: 261 gives
    // slot 1, and -251 gives slot -1, both with check byte 5.
    const int32_t nSlot = m_nValue >> 8;
    ResolveHandle(*this);
    return nSlot;
}

ZUB::ErrorCategory HandleManager::Create(int32_t nAsyncCount, int32_t nTotal)
{
    // The sync range holds nTotal - nAsyncCount - 1 slots (slot 0 is
    // unused); both ranges must fit slot numbers of 24 bits.
    if (nAsyncCount <= 0 || nTotal <= nAsyncCount || nAsyncCount > kMaxSlots ||
        nTotal - nAsyncCount - 1 > kMaxSlots - 1)
        return ZUB::SetError(g_szHandleError,
                             "[HandleManager] AsyncHandles (%d) must be above 0 and below PoolSize (%d), each range "
                             "at most %d slots",
                             nAsyncCount, nTotal, kMaxSlots);
    // The old table goes only after the new sizes have passed, so a refused call leaves it in use.
    Destroy();
    g_pHandleManager = new HandleManager(nAsyncCount, nTotal);
    SetHandleTablePersist(&PersistHandleTable);
    return nullptr;
}

void HandleManager::Destroy()
{
    if (!g_pHandleManager)
        return;
    g_pHandleManager->FreeTables();
    delete g_pHandleManager;
    g_pHandleManager = nullptr;
    SetHandleTablePersist(nullptr);
}

HandleManager::HandleManager(int32_t nAsyncCount, int32_t nTotal)
    : ZUB::StatsSender(kStatsKey),
      m_nTotal(nTotal),
      m_nAsyncCount(nAsyncCount),
      m_nMinIndex(-nAsyncCount),
      m_nMaxIndex(nTotal - nAsyncCount - 1)
{
    m_pEntryStorage.reset(new uint64_t[static_cast<size_t>(nTotal)]);
    m_pLinkStorage.reset(new int32_t[static_cast<size_t>(nTotal)]);
    // The pointers are moved into the storage so that negative slots index directly. With 4 async
    // slots of 7 in total, slots run from -4 to 2, and slot -4 is the first element of the
    // storage.
    m_pEntries = m_pEntryStorage.get() + nAsyncCount;
    m_pLinks = m_pLinkStorage.get() + nAsyncCount;
    m_nStorageBias = static_cast<uint64_t>(nAsyncCount);
    m_nStorageSize = static_cast<uint64_t>(nTotal);
    Reset();
}

HandleManager::~HandleManager() = default;

// Packs the address and the check byte above it into one 64-bit word. A null object gives an entry
// that still carries its check byte, which is how a free slot remembers it.
uint64_t HandleManager::MakeEntry(GameObject* pObject, uint8_t nCheck)
{
    const uint64_t nAddress = reinterpret_cast<uintptr_t>(pObject);
    if (nAddress & ~kAddressMask) {
        // Cannot happen for user-space addresses; storing it would lose the
        // object.
        ZUB::Debug::SetSourcePos(__FILE__, __LINE__);
        ZUB::DebugPrint("Object address %p does not fit a handle slot\n", static_cast<void*>(pObject));
        std::abort();
    }
    return nAddress | (static_cast<uint64_t>(nCheck) << kCheckShift);
}

void HandleManager::Reset()
{
    if (!m_pEntries)
        return;
    for (int32_t i = m_nMinIndex; i <= m_nMaxIndex; ++i)
        m_pEntries[i] = 0;
    // Async: -1, -2, ..., min.
    for (int32_t i = -1; i > m_nMinIndex; --i)
        m_pLinks[i] = i - 1;
    // A link of 0 ends a list, which works because slot 0 is never handed out. With 4 async slots
    // the chain is -1, -2, -3, -4, 0; with one slot the loop is skipped and -1 is both head and
    // tail.
    m_pLinks[m_nMinIndex] = 0;
    m_Async = {-1, m_nMinIndex};
    m_pLinks[0] = kAllocated;
    // Sync: 1, 2, ..., max (none when max is 0).
    for (int32_t j = 1; j < m_nMaxIndex; ++j)
        m_pLinks[j] = j + 1;
    if (m_nMaxIndex >= 1) {
        m_pLinks[m_nMaxIndex] = 0;
        m_Sync = {1, m_nMaxIndex};
    } else {
        m_Sync = {};
    }
    m_nAllocatedAsync = m_nAllocatedSync = m_nAllocations = m_nReserved = 0;
}

void HandleManager::FreeTables()
{
    m_pEntryStorage.reset();
    m_pLinkStorage.reset();
    // These point into the storage just released. Free and Persist test them for null to refuse
    // work on a freed table.
    m_pEntries = nullptr;
    m_pLinks = nullptr;
    m_nStorageSize = 0;
    m_Async = {};
    m_Sync = {};
    m_nAllocatedAsync = m_nAllocatedSync = m_nAllocations = m_nReserved = 0;
    // An empty range: nothing resolves any more.
    m_nMinIndex = 1;
    m_nMaxIndex = 0;
}

// Adding at the tail makes a freed slot wait behind all the other free ones, so its check byte is
// slow to come round again. An empty list is known by its head alone.
void HandleManager::Append(FreeList& list, int32_t nSlot)
{
    m_pLinks[nSlot] = 0;
    if (list.m_nHead == 0)
        list.m_nHead = nSlot;
    else
        m_pLinks[list.m_nTail] = nSlot;
    list.m_nTail = nSlot;
}

int32_t HandleManager::AllocAsync(GameObject* pObject)
{
    const int32_t nSlot = m_Async.m_nHead;
    if (nSlot == 0) {
        ZUB::Debug::SetSourcePos(__FILE__, __LINE__);
        ZUB::DebugPrint("Out of object handles: all %d slots of [HandleManager] AsyncHandles are in use\n",
                        m_nAsyncCount);
        // The fatal-error handler does not return; without one the run ends
        // here rather than hand out a handle twice.
        std::abort();
    }
    m_Async.m_nHead = m_pLinks[nSlot];
    if (m_Async.m_nHead == 0)
        m_Async.m_nTail = 0;
    // The mark replaces the link to the next free slot, so the head must have moved on before
    // this. Free accepts only slots that carry the mark, which stops a slot from entering a list
    // twice.
    m_pLinks[nSlot] = kAllocated;
    SetSlotObject(nSlot, pObject);
    ++m_nAllocatedAsync;
    ++m_nAllocations;
    return nSlot;
}

void HandleManager::Free(FreeList& list, int32_t nSlot, int32_t nFirst, int32_t nLast, uint32_t& nAllocated)
{
    if (!m_pLinks || nSlot < nFirst || nSlot > nLast || m_pLinks[nSlot] != kAllocated) {
        ZUB_LOG_ERROR(g_dcHandle, "slot %d is not an allocated slot of its range; not freed", nSlot);
        return;
    }
    Append(list, nSlot);
    // The object is dropped and the check byte moves on by one, 255 wrapping to 0, so a handle
    // kept from before no longer carries the slot's byte.
    m_pEntries[nSlot] = MakeEntry(nullptr, static_cast<uint8_t>(GetCheckByte(nSlot) + 1));
    // The count is unsigned, so a step below zero would wrap to a huge number.
    if (nAllocated)
        --nAllocated;
}

void HandleManager::FreeAsync(int32_t nSlot) { Free(m_Async, nSlot, m_nMinIndex, -1, m_nAllocatedAsync); }

void HandleManager::FreeSync(int32_t nSlot) { Free(m_Sync, nSlot, 1, m_nMaxIndex, m_nAllocatedSync); }

ZUB::ErrorCategory HandleManager::Persist(ZUB::IPersistStream* pStream)
{
    if (!m_pEntries)
        return ZUB::SetError(g_szHandleError, "the handle table has been freed");
    // The stream calls write or fill these copies, so a load that fails later leaves the table's
    // own counts as they were.
    uint32_t nAllocatedAsync = m_nAllocatedAsync;
    uint32_t nAllocatedSync = m_nAllocatedSync;
    if (ZUB::ErrorCategory err = pStream->PersistUInt32(nAllocatedAsync))
        return err;
    if (ZUB::ErrorCategory err = pStream->PersistUInt32(nAllocatedSync))
        return err;
    // Sync slots start at 1, so the highest index is also their number.
    const uint32_t nSyncSlots = static_cast<uint32_t>(m_nMaxIndex);
    if (nAllocatedAsync > static_cast<uint32_t>(m_nAsyncCount) || nAllocatedSync > nSyncSlots)
        return ZUB::SetError(g_szHandleError, "%u async and %u sync slots in use do not fit %d and %u slots",
                             nAllocatedAsync, nAllocatedSync, m_nAsyncCount, nSyncSlots);
    const uint32_t nAsyncFree = static_cast<uint32_t>(m_nAsyncCount) - nAllocatedAsync;
    const uint32_t nSyncFree = nSyncSlots - nAllocatedSync;

    if (pStream->IsWriting()) {
        // Walking from head to tail saves the order of reuse as well, async slots first. The
        // reader relies on that order to tell the ranges apart.
        for (const FreeList* pList : {&m_Async, &m_Sync})
            for (int32_t nSlot = pList->m_nHead; nSlot != 0; nSlot = m_pLinks[nSlot]) {
                int32_t n = nSlot;
                uint8_t nCheck = GetCheckByte(nSlot);
                if (ZUB::ErrorCategory err = pStream->PersistInt32(n))
                    return err;
                if (ZUB::ErrorCategory err = pStream->PersistUInt8(nCheck))
                    return err;
            }
        return nullptr;
    }

    // Reading: every entry is checked before the table changes.
    if (ZUB::ErrorCategory err =
            ZUB::CheckPersistCount(pStream, static_cast<uint64_t>(nAsyncFree) + nSyncFree, 5, "free handle slots"))
        return err;
    struct Entry {
        int32_t m_nSlot;
        uint8_t m_nCheck;
    };
    std::vector<Entry> entries(static_cast<size_t>(nAsyncFree) + nSyncFree);
    std::vector<bool> listed(static_cast<size_t>(m_nTotal), false);
    for (size_t i = 0; i < entries.size(); ++i) {
        Entry& e = entries[i];
        if (ZUB::ErrorCategory err = pStream->PersistInt32(e.m_nSlot))
            return err;
        if (ZUB::ErrorCategory err = pStream->PersistUInt8(e.m_nCheck))
            return err;
        if (!IsInRange(e.m_nSlot))
            return ZUB::SetError(g_szHandleRangeError, "no other information available");
        const bool bAsync = i < nAsyncFree;
        // Shifts the slot to start from 0: with a lowest slot of -4, slot 2 becomes 6. The range
        // test above must come first, or this could index outside the vector.
        const size_t nIndex = static_cast<size_t>(e.m_nSlot - m_nMinIndex);
        if (e.m_nSlot == 0 || (e.m_nSlot < 0) != bAsync || listed[nIndex])
            return ZUB::SetError(g_szHandleError, "free slot %d listed twice or in the wrong range", e.m_nSlot);
        listed[nIndex] = true;
    }
    // Slots that are not in the saved lists stay marked as allocated. Append then overwrites the
    // mark for each free slot, in saved order.
    for (int32_t i = m_nMinIndex; i <= m_nMaxIndex; ++i)
        m_pLinks[i] = kAllocated;
    m_Async = {};
    m_Sync = {};
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        m_pEntries[e.m_nSlot] = MakeEntry(nullptr, e.m_nCheck);
        Append(i < nAsyncFree ? m_Async : m_Sync, e.m_nSlot);
    }
    m_nAllocatedAsync = nAllocatedAsync;
    m_nAllocatedSync = nAllocatedSync;
    return nullptr;
}

void HandleManager::PrintStats()
{
    ZUB_LOG_INFO(g_dcHandle, "Allocated sync: %u (out of %u), Allocated async %u (out of %u)\n", m_nAllocatedSync,
                 static_cast<uint32_t>(m_nTotal - m_nAsyncCount - 1), m_nAllocatedAsync,
                 static_cast<uint32_t>(m_nAsyncCount));
}

void SetHandleObject(Handle& handle, GameObject* pObject)
{
    HandleManager* pManager = g_pHandleManager;
    if (handle.IsNone() || !pManager)
        return;
    GameObject* pOld;
    // A handle that fails the lookup is cleared to none and its slot left alone, since the slot
    // may by now belong to another object.
    if (pManager->Lookup(handle.m_nValue, pOld))
        pManager->SetSlotObject(handle.m_nValue >> 8, pObject);
    else
        handle.m_nValue = 0;
}

ZUB::ErrorCategory PersistHandle(Handle& handle, ZUB::IPersistStream* pStream)
{
    if (pStream->IsWriting()) {
        // Resolving comes first, so the value written is the one the handle has afterwards.
        ResolveHandle(handle);
        return pStream->PersistInt32(handle.m_nValue);
    }
    int32_t nValue = 0;
    if (ZUB::ErrorCategory err = pStream->PersistInt32(nValue))
        return err;
    HandleManager* pManager = g_pHandleManager;
    if (!Handle(nValue).IsNone() && pManager) {
        const int32_t nSlot = nValue >> 8;
        if (!pManager->IsInRange(nSlot))
            return ZUB::SetError(g_szHandleRangeError, "saved handle %d names slot %d outside the table", nValue,
                                 nSlot);
        // The saved table lists check bytes for free slots only, so a slot in use gets its byte
        // from the handles that name it. A value of 261 sets the byte of slot 1 to 5.
        pManager->SetCheckByte(nSlot, static_cast<uint8_t>(nValue));
    }
    // Reached only when the read and the range test succeed; on an error the caller's handle keeps
    // its old value.
    handle.m_nValue = nValue;
    return nullptr;
}

} // namespace ZOK
