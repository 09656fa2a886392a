// Object handles and the handle table.
//
// Scripts, saved games, editor selections and object lists keep objects as
// handles, never as pointers: a handle is a 32-bit value (slot << 8) | check
// byte that names one slot of the global table g_pHandleManager. When an
// object dies its slot's check byte moves on by one, so every old handle to
// it becomes stale and resolves to nothing; resolving (or writing) a stale
// handle clears the variable that held it to 0. Values 0..255 are no handle
// at all (0 is the usual "no object") and are never cleared.
//
// Slot numbers are signed. The async range -1 .. -AsyncHandles serves every
// object the engine creates; the sync range 1 .. PoolSize - AsyncHandles - 1
// is only filled from saved games. Slot 0 is never used. Each range keeps
// its free slots in a FIFO list: allocation takes the head, freeing appends
// at the tail, so a freed slot comes back only after every other free slot
// of its range has been used, and a check byte needs 256 full cycles of the
// range before an old handle could match again.
//
// Each slot's entry is one 64-bit word: the object's address in the low 56
// bits (user-space addresses never reach the top byte) and the check byte
// in the top byte, so resolving a handle reads a single word, in an array
// no larger than a plain array of object pointers. The free-list links live
// in an array of their own, never in the entries: a free slot's object is
// always null, so even a stale handle whose check byte has come round again
// resolves to nothing.
//
// Saved games carry the two counters and both free lists (slot and check
// byte per entry, in list order); the check bytes of allocated slots come
// back with each saved handle (PersistHandle) and their objects with each
// saved object (SetHandleObject). The range sizes come from the
// configuration and must be those the game was saved with.
//
// Threads: no lock. Allocation, freeing and resolution happen on the game
// thread under the game lock.
#pragma once

#include <cstdint>
#include <memory>

#include "ZUB/core/crDebug.h"
#include "ZUB/core/crStats.h"

namespace ZUB {
class IPersistStream;
}

namespace ZOK {

class GameObject;

// The category of handle-table failures: bad sizes and damaged saved lists.
extern const char* const g_szHandleError; // "Handle Error"
// The category of a saved slot outside the table.
extern const char* const g_szHandleRangeError; // "n > m_nMaxIndex || n < m_nMinIndex"

struct Handle {
    int32_t m_nValue = 0;

    constexpr Handle() = default;
    constexpr Handle(int32_t nValue) : m_nValue(nValue) {}
    constexpr operator int32_t() const { return m_nValue; }

    // True for 0..255, which name no object.
    constexpr bool IsNone() const { return static_cast<uint32_t>(m_nValue) <= 255; }
    // The object, or null; a stale handle is cleared (ResolveHandle).
    inline GameObject* GetObject();
    // The slot number (value >> 8); a stale handle is cleared first and its
    // slot number still returned.
    int32_t GetSlot();
};
static_assert(sizeof(Handle) == 4, "handles are stored as 32-bit values");

class HandleManager : public ZUB::StatsSender {
public:
    static constexpr int32_t kStatsKey = 1000;
    // Slot numbers must fit 24 bits so that slot << 8 fits a handle.
    static constexpr int32_t kMaxSlots = 1 << 23;

    // Makes the table with nAsyncCount async slots out of nTotal, stores it
    // in g_pHandleManager (replacing and deleting any earlier table), resets
    // it and hands its Persist to the game session's save order. Refused
    // with g_szHandleError, nothing made, unless 0 < nAsyncCount < nTotal
    // and both ranges fit 24-bit slot numbers.
    static ZUB::ErrorCategory Create(int32_t nAsyncCount, int32_t nTotal);
    // FreeTables, deletes the table and clears g_pHandleManager.
    static void Destroy();

    ~HandleManager() override;
    // An empty table of the same size as this one, installed nowhere: a
    // saved game read only to check it takes its handles from it.
    std::unique_ptr<HandleManager> CreateEmptyCopy() const
    {
        return std::unique_ptr<HandleManager>(new HandleManager(m_nAsyncCount, m_nTotal));
    }

    int GetStats(float, void*, int, char*, int) override { return 0; }

    // Every slot free and null, every check byte and counter 0, both lists
    // in slot order (async from -1 downwards, sync from 1 upwards).
    void Reset();
    // Frees the arrays; the table then holds no slot at all.
    void FreeTables();

    // Takes the head of the async list for the object and returns its slot
    // number. An empty list is a fatal error naming
    // "[HandleManager] AsyncHandles": the configured count is the limit of
    // live engine objects.
    int32_t AllocAsync(GameObject* pObject);
    // The slot's entry becomes null and goes to the tail of its range's
    // list; its check byte grows by one. A slot outside the range or already
    // free is left alone (logged).
    void FreeAsync(int32_t nSlot);
    void FreeSync(int32_t nSlot);

    // The handle of an allocated slot: (slot << 8) | its check byte.
    Handle MakeHandle(int32_t nSlot) const
    {
        return Handle(static_cast<int32_t>((static_cast<uint32_t>(nSlot) << 8) | GetCheckByte(nSlot)));
    }

    // Saves or loads the counters and both free lists. Reading checks every
    // entry: a slot outside [min, max] fails with g_szHandleRangeError, a
    // counter beyond its range, a slot in the other range's list or listed
    // twice with g_szHandleError; a failed read leaves the table unchanged.
    ZUB::ErrorCategory Persist(ZUB::IPersistStream* pStream);
    // Logs the counters on the "Handle" category.
    void PrintStats();

    // The entry of a slot in [min, max] (null for a free slot).
    GameObject* GetSlotObject(int32_t nSlot) const { return EntryObject(m_pEntries[nSlot]); }
    void SetSlotObject(int32_t nSlot, GameObject* pObject)
    {
        m_pEntries[nSlot] = MakeEntry(pObject, GetCheckByte(nSlot));
    }
    uint8_t GetCheckByte(int32_t nSlot) const { return static_cast<uint8_t>(m_pEntries[nSlot] >> kCheckShift); }
    void SetCheckByte(int32_t nSlot, uint8_t n) { m_pEntries[nSlot] = MakeEntry(GetSlotObject(nSlot), n); }
    // One unsigned compare: slots below the minimum wrap to large offsets.
    bool IsInRange(int32_t nSlot) const
    {
        return static_cast<uint64_t>(static_cast<int64_t>(nSlot)) + m_nStorageBias < m_nStorageSize;
    }
    // The slot lies on a free list.
    bool IsFreeSlot(int32_t nSlot) const { return IsInRange(nSlot) && m_pLinks[nSlot] != kAllocated; }

    int32_t GetTotal() const { return m_nTotal; }
    int32_t GetAsyncCount() const { return m_nAsyncCount; }
    int32_t GetMinIndex() const { return m_nMinIndex; }
    int32_t GetMaxIndex() const { return m_nMaxIndex; }
    uint32_t GetAllocatedAsync() const { return m_nAllocatedAsync; }
    uint32_t GetAllocatedSync() const { return m_nAllocatedSync; }
    uint32_t GetAllocations() const { return m_nAllocations; }

    // True, with the slot's object, when the value names a slot of the
    // table and carries its check byte. Slot 0 is never allocated and keeps
    // null with check byte 0, so 0 passes with null and 1..255 fail like
    // stale handles: callers tell those apart only on failure.
    bool Lookup(int32_t nValue, GameObject*& pObject) const
    {
        // The storage index; slots below the minimum wrap to huge values.
        const uint64_t nIndex = static_cast<uint64_t>(static_cast<int64_t>(nValue >> 8)) + m_nStorageBias;
        if (nIndex >= m_nStorageSize)
            return false;
        // With the value's check byte xored into the top byte, a matching
        // entry leaves the bare address.
        const uint64_t nEntry =
            m_pEntryStorage[nIndex] ^ (static_cast<uint64_t>(static_cast<uint32_t>(nValue)) << kCheckShift);
        pObject = reinterpret_cast<GameObject*>(static_cast<uintptr_t>(nEntry));
        return nEntry <= kAddressMask;
    }

private:
    // The link of a slot that is not on a free list.
    static constexpr int32_t kAllocated = INT32_MIN;
    static constexpr int kCheckShift = 56;
    static constexpr uint64_t kAddressMask = (uint64_t(1) << kCheckShift) - 1;

    static GameObject* EntryObject(uint64_t nEntry)
    {
        return reinterpret_cast<GameObject*>(static_cast<uintptr_t>(nEntry & kAddressMask));
    }
    static uint64_t MakeEntry(GameObject* pObject, uint8_t nCheck);

    struct FreeList {
        int32_t m_nHead = 0; // 0: empty
        int32_t m_nTail = 0;
    };

    HandleManager(int32_t nAsyncCount, int32_t nTotal);
    void Append(FreeList& list, int32_t nSlot);
    void Free(FreeList& list, int32_t nSlot, int32_t nFirst, int32_t nLast, uint32_t& nAllocated);

    std::unique_ptr<uint64_t[]> m_pEntryStorage;
    std::unique_ptr<int32_t[]> m_pLinkStorage;
    // Each points nAsyncCount entries into its storage, so [0] is slot 0.
    uint64_t* m_pEntries = nullptr;
    // Next free slot of the same list (0 at the end), or kAllocated.
    int32_t* m_pLinks = nullptr;
    // The storage index of a slot is slot + bias (-min); the storage holds
    // max - min + 1 entries, none once the tables are freed. Both are 64-bit
    // so that stores through 32-bit handles cannot alias them, which lets a
    // loop of resolutions keep them in registers.
    uint64_t m_nStorageBias = 0;
    uint64_t m_nStorageSize = 0;
    FreeList m_Async;
    FreeList m_Sync;
    int32_t m_nTotal;
    int32_t m_nAsyncCount;
    int32_t m_nMinIndex;
    int32_t m_nMaxIndex;
    uint32_t m_nAllocatedAsync = 0;
    uint32_t m_nAllocatedSync = 0;
    uint32_t m_nAllocations = 0;
    uint32_t m_nReserved = 0;
};

extern HandleManager* g_pHandleManager;

// The object of the handle, or null. 0..255 give null and stay; a stale
// handle gives null and is set to 0. Without a table nothing resolves.
inline GameObject* ResolveHandle(Handle& handle)
{
    const HandleManager* pManager = g_pHandleManager;
    if (!pManager)
        return nullptr;
    // Live handles take the one test; values 0..255 and stale handles are
    // told apart afterwards.
    GameObject* pObject;
    if (pManager->Lookup(handle.m_nValue, pObject)) [[likely]]
        return pObject;
    if (!handle.IsNone())
        handle.m_nValue = 0;
    return nullptr;
}

inline GameObject* Handle::GetObject() { return ResolveHandle(*this); }

// Stores the object in the handle's slot (used when saved objects are read
// back). 0..255 store nothing; a stale handle is set to 0 instead.
void SetHandleObject(Handle& handle, GameObject* pObject);

// Writing: a stale handle is set to 0, then the value goes out as int32.
// Reading: the value is read and, when it names a slot, that slot's check
// byte becomes the value's low byte; a slot outside the table fails the
// read with g_szHandleRangeError.
ZUB::ErrorCategory PersistHandle(Handle& handle, ZUB::IPersistStream* pStream);

} // namespace ZOK
