// The object map: the spatial index of one realm's game objects.
//
// The world rectangle is cut into square slots of g_MapSlotSize (1600 x
// 1600 units). A placed object is filed in the slot of its position, with
// its map mask (its enum flags, ef*); an object of a cfOutsider class, or
// one standing outside [0, width) x [0, height), lives in the one shared
// slot; an object at g_InvalidPos (not placed) lives in no slot, and the
// map may list it as unplaced with its mask. Each object keeps the index of
// its entry in its slot (GameObject::m_slotIndex, 16 bits), so removal is a
// vector erase in one slot; a slot therefore holds at most 32767 entries
// (more are refused with a log line and the object stays listed as
// unplaced). The map never trusts that index blindly: an entry counts only
// when it holds the object, so an object that is not where its position
// says is treated as unplaced.
//
// Queries walk the slots the area's bounding box covers, rows outer: a slot
// whose union mask (a superset of its entries' masks) fails the filter is
// skipped unread; a slot wholly inside the area is handed over without point
// tests; a slot the area cuts tests each object's position. The entries keep
// a copy of their objects' x and y for these tests, so a query touches no
// object it does not return: objects change their position only through
// AddObject (the position setter calls it before storing the new place). A filter is a
// required mask (every bit set) and an any mask (at least one bit; 0 counts
// as 1). An enumerator answering 2 stops the walk.
//
// Deferred deletion: objects whose life ends are retired into a pipeline of
// three generations and deleted by the third change-list swap after the swap
// that collected them. The main loop swaps after each rendered frame; the
// render side, which prepares frames under the game lock, never meets an
// object freed during the frame it draws. The swap only tries the game lock
// and postpones itself while it is busy, for at most ten frames in a row and
// after that as long as no more than 100 objects wait.
//
// The map also keeps two dirty boxes (where minimap objects and billboard
// objects changed) and the list of always-rendered objects.
//
// Threads: everything but SwapChangeLists runs under the game lock;
// SwapChangeLists runs on the main loop thread and takes the lock itself.
//
// Saved games: class tag '_map'; sizes, every slot ("MapSlot" records: union
// mask, entries as mask and object pointer, the slot box), then the unplaced
// list. Reading checks the sizes and bounds every count by the bytes left.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

#include "ZOK/world/geMapArea.h"
#include "ZUB/core/crBox.h"
#include "ZUB/core/crPersist.h"

namespace ZOK {

class GameObject;

// The position of an object that is not placed: INT_MIN in x, y and z.
extern const ZUB::Point g_InvalidPos;
// The slot size of new maps: (1600, 1600, 0).
extern ZUB::Point g_MapSlotSize;

// The callback of enumerations. An object (or a slot, by its union mask)
// passes when mask & required == required and mask & any != 0.
class IMapEnum {
public:
    virtual ~IMapEnum() = default;
    // 2 stops the enumeration; anything else goes on.
    virtual int OnObject(GameObject* pObject) = 0;
    virtual uint32_t GetRequiredMask() { return 0; }
    // 0 counts as 1.
    virtual uint32_t GetAnyMask() { return 0xFFFFFFFFu; }
};

// A slot entry: the object's mask and, for the point tests of queries, a
// copy of its x and y as of its last AddObject (objects move only through
// it), so a query reads no object.
struct CMapEntry {
    uint32_t m_nMask;
    int32_t m_nX;
    int32_t m_nY;
    GameObject* m_pObject;
};

// One slot of the grid (or the shared slot).
class CMapSlot {
public:
    static constexpr size_t kMaxEntries = 32767;

    CMapSlot() = default;
    virtual ~CMapSlot() = default;
    CMapSlot(CMapSlot&&) = default;
    CMapSlot& operator=(CMapSlot&&) = default;

    // "MapSlot": union mask, entry count, per entry mask and object pointer
    // (a GameObject; null is refused), the 24-byte box.
    virtual ZUB::ErrorCategory Persist(ZUB::IPersistStream* pStream);

    // The entry index of the object, or -1 when the slot does not hold it
    // at the index the object keeps.
    int Find(const GameObject* pObject) const;
    // Appends (mask, object at pos) and sets the object's index; false
    // (nothing changed) when the slot is full.
    bool Append(GameObject* pObject, uint32_t nMask, const ZUB::Point& pos);
    // Erases the entry keeping the order, renumbers the objects after it
    // and rebuilds the union mask.
    void RemoveAt(int nIndex);
    void RebuildUnionMask();

    ZUB::Box m_Box;
    uint32_t m_nUnionMask = 0;
    std::vector<CMapEntry> m_Entries;
};

class IMap : public ZUB::IPersistent {
public:
    virtual void Init(const ZUB::Point& size, int nReserve) = 0;
    virtual ZUB::Point GetSize() const = 0;

    // Each returns 2 when the enumerator stopped the walk.
    virtual int EnumArea(const IMapArea* pArea, IMapEnum* pEnum) = 0;
    virtual int EnumLine(const ZUB::Point& start, const ZUB::Point& end, int32_t nWidth, IMapEnum* pEnum) = 0;
    virtual int EnumCircle(const ZUB::Point& center, int32_t nRadius, IMapEnum* pEnum) = 0;
    virtual int EnumBox(const ZUB::Box& box, IMapEnum* pEnum) = 0;
    virtual int EnumAll(IMapEnum* pEnum) = 0;
    virtual int EnumUnplaced(IMapEnum* pEnum) = 0;
    virtual int EnumGlobalInBox(const ZUB::Box& box, IMapEnum* pEnum) = 0;
    virtual int EnumGlobal(IMapEnum* pEnum) = 0;

    using ObjectVector = std::vector<GameObject*>;
    virtual void CollectArea(const IMapArea* pArea, ObjectVector& out, uint32_t nRequired, uint32_t nAny) = 0;
    virtual void CollectLine(const ZUB::Point& start, const ZUB::Point& end, int32_t nWidth, ObjectVector& out,
                             uint32_t nRequired, uint32_t nAny) = 0;
    virtual void CollectCircle(const ZUB::Point& center, int32_t nRadius, ObjectVector& out, uint32_t nRequired,
                               uint32_t nAny) = 0;
    virtual void CollectBox(const ZUB::Box& box, ObjectVector& out, uint32_t nRequired, uint32_t nAny) = 0;
    virtual void CollectAll(ObjectVector& out, uint32_t nRequired, uint32_t nAny) = 0;
    virtual void CollectUnplaced(ObjectVector& out, uint32_t nRequired, uint32_t nAny) = 0;
    virtual void CollectGlobal(ObjectVector& out, uint32_t nRequired, uint32_t nAny) = 0;

    virtual void AddObject(GameObject* pObject, const ZUB::Point& newPos) = 0;
    virtual void RemoveObject(GameObject* pObject) = 0;
    virtual void DropUnplaced(GameObject* pObject) = 0;
    virtual void SetObjectMask(GameObject* pObject, uint32_t nMask) = 0;
    virtual uint32_t GetObjectMask(const GameObject* pObject) const = 0;
    virtual void ReplaceObjectMask(GameObject* pObject, uint32_t nMask) = 0;
    virtual void RetireObject(GameObject* pObject) = 0;
    virtual ZUB::Point GetObjectRenderPos(const GameObject* pObject) const = 0;
    virtual void SwapChangeLists() = 0;
    virtual void AppendObjectList(GameObject* pObject) = 0;
    virtual const ObjectVector& GetObjectList() const = 0;
    // Empties the list once the renderer has taken it.
    virtual void ClearObjectList() = 0;
    virtual bool TakeObjectsDirtyBox(ZUB::Box& out) = 0;
    virtual bool TakeMarkedDirtyBox(ZUB::Box& out) = 0;
    virtual void MarkDirtyPoint(const ZUB::Point& p) = 0;
};

class CMap final : public IMap {
public:
    static constexpr uint32_t kClassTag = ZUB::MakePersistTag("_map");

    // Empty: no size and no grid (the persistence factory's map).
    CMap();
    // Clear: every object the map holds or waits to delete is deleted.
    ~CMap() override;
    CMap(const CMap&) = delete;
    CMap& operator=(const CMap&) = delete;

    ZUB::ErrorCategory Persist(ZUB::IPersistStream* pStream) override;
    uint32_t GetClassTag() override { return kClassTag; }

    // Clears the map, then sizes it: slot counts rounded up, every slot
    // with its box and room for nReserve entries, both dirty boxes the whole
    // map.
    void Init(const ZUB::Point& size, int nReserve) override;
    ZUB::Point GetSize() const override { return m_Size; }

    int EnumArea(const IMapArea* pArea, IMapEnum* pEnum) override;
    int EnumLine(const ZUB::Point& start, const ZUB::Point& end, int32_t nWidth, IMapEnum* pEnum) override;
    int EnumCircle(const ZUB::Point& center, int32_t nRadius, IMapEnum* pEnum) override;
    int EnumBox(const ZUB::Box& box, IMapEnum* pEnum) override;
    // The whole grid without point tests; not the shared slot.
    int EnumAll(IMapEnum* pEnum) override;
    // Unplaced objects in address order, skipping gofWaitingGC ones.
    int EnumUnplaced(IMapEnum* pEnum) override;
    // The shared slot; the box is not applied.
    int EnumGlobalInBox(const ZUB::Box& box, IMapEnum* pEnum) override;
    int EnumGlobal(IMapEnum* pEnum) override;

    void CollectArea(const IMapArea* pArea, ObjectVector& out, uint32_t nRequired, uint32_t nAny) override;
    void CollectLine(const ZUB::Point& start, const ZUB::Point& end, int32_t nWidth, ObjectVector& out,
                     uint32_t nRequired, uint32_t nAny) override;
    void CollectCircle(const ZUB::Point& center, int32_t nRadius, ObjectVector& out, uint32_t nRequired,
                       uint32_t nAny) override;
    void CollectBox(const ZUB::Box& box, ObjectVector& out, uint32_t nRequired, uint32_t nAny) override;
    void CollectAll(ObjectVector& out, uint32_t nRequired, uint32_t nAny) override;
    void CollectUnplaced(ObjectVector& out, uint32_t nRequired, uint32_t nAny) override;
    void CollectGlobal(ObjectVector& out, uint32_t nRequired, uint32_t nAny) override;

    // Moves the object from where its current position files it to where
    // newPos files it (the object's position still holds the old place);
    // objects with efVisibleOnMinimap or efHasBillboard grow the dirty
    // boxes at both places. Within one slot nothing moves.
    void AddObject(GameObject* pObject, const ZUB::Point& newPos) override;
    // A placed object leaves its slot for the unplaced list with its mask;
    // an unplaced one not yet listed is listed with mask 0.
    void RemoveObject(GameObject* pObject) override;
    // Forgets the object: its unplaced entry and its always-rendered
    // entries (the object's destructor calls it).
    void DropUnplaced(GameObject* pObject) override;
    // Placed: the entry's mask, ORed into the slot's union; unplaced and
    // listed: the listed mask; otherwise nothing is stored.
    void SetObjectMask(GameObject* pObject, uint32_t nMask) override;
    // The entry's or listed mask; 1 for an object the map does not know.
    uint32_t GetObjectMask(const GameObject* pObject) const override;
    // As SetObjectMask, then the slot rebuilds its union mask.
    void ReplaceObjectMask(GameObject* pObject, uint32_t nMask) override;
    // Takes a dying object out of the map into the retire pipeline; objects
    // that keep rendering (gofKeepRender, gofKeepRenderAnimated) keep their
    // last visible position in the render-position table until the swap.
    void RetireObject(GameObject* pObject) override;
    // The stored position of a retired object; (0, 0, INT_MAX) for others.
    ZUB::Point GetObjectRenderPos(const GameObject* pObject) const override;
    void SwapChangeLists() override;
    // No duplicate check.
    void AppendObjectList(GameObject* pObject) override;
    const ObjectVector& GetObjectList() const override { return m_ObjectList; }
    void ClearObjectList() override { m_ObjectList.clear(); }
    // False when the box is empty; else copies it out and empties it.
    bool TakeObjectsDirtyBox(ZUB::Box& out) override;
    bool TakeMarkedDirtyBox(ZUB::Box& out) override;
    // Grows the marked box by a point inside the world rectangle.
    void MarkDirtyPoint(const ZUB::Point& p) override;

    // A map read from a saved game whose load failed: lets go of every
    // object it lists without deleting any (the load's clean-up deletes
    // the objects it read, once each) and is left empty, without a size.
    void ForgetObjects();

    // Objects waiting for deletion: render positions plus the pending
    // retire list (read by the swap without the lock).
    size_t GetPendingCount() const { return m_nPending.load(std::memory_order_relaxed); }
    int GetPostponedSwaps() const { return m_nPostponedSwaps; }
    uint32_t GetSlotCountX() const { return m_nSlotsX; }
    uint32_t GetSlotCountY() const { return m_nSlotsY; }

private:
    struct Filter {
        uint32_t nRequired;
        uint32_t nAny;
        bool Passes(uint32_t nMask) const { return (nMask & nRequired) == nRequired && (nMask & nAny) != 0; }
    };
    // The enumerator's masks, read once; an any mask of 0 counts as 1.
    static Filter FilterOf(IMapEnum* pEnum);
    static Filter FilterOf(uint32_t nRequired, uint32_t nAny);
    template <class Area, class Visit>
    int Walk(const Area* pArea, Filter filter, Visit&& visit);
    template <class Visit>
    int WalkShared(Filter filter, Visit&& visit);
    template <class Visit>
    int WalkUnplaced(Filter filter, Visit&& visit);

    void Clear();
    // Deletes the oldest generation, moves the others on, and makes the new
    // list the newest.
    void AdvanceRetired(std::vector<GameObject*>&& newest);
    // The slot the position files an object of these class flags in: the
    // shared slot for outsiders and positions outside the world; null for
    // the invalid position.
    CMapSlot* SlotFor(const ZUB::Point& pos, uint32_t nClassFlags);
    const CMapSlot* SlotFor(const ZUB::Point& pos, uint32_t nClassFlags) const;
    // The object's entry where its position files it, or null.
    CMapEntry* FindEntry(const GameObject* pObject, CMapSlot** ppSlot = nullptr);
    const CMapEntry* FindEntry(const GameObject* pObject) const;
    void MarkObjectDirty(const ZUB::Point& pos, uint32_t nMask);
    void ResetDirtyBoxes();
    ZUB::Box WholeMap() const;
    ZUB::Box SlotBox(uint32_t nColumn, uint32_t nRow) const;

    ZUB::Point m_Size{0, 0, ZUB::kNoZ};
    ZUB::Point m_SlotSize{0, 0, 0};
    uint32_t m_nSlotsX = 0;
    uint32_t m_nSlotsY = 0;
    std::map<GameObject*, ZUB::Point> m_RenderPositions;
    std::vector<GameObject*> m_Retired;
    // Oldest, middle, newest.
    std::vector<GameObject*> m_DeleteLists[3];
    std::map<GameObject*, uint32_t> m_Unplaced;
    std::vector<CMapSlot> m_Slots;
    CMapSlot m_SharedSlot;
    ZUB::Box m_ObjectsDirty;
    ZUB::Box m_MarkedDirty;
    int m_nPostponedSwaps = 0;
    std::atomic<size_t> m_nPending{0};
    ObjectVector m_ObjectList;
};

// A new map of that world size (z INT_MAX), with room for 4 entries per
// slot.
CMap* CreateMap(const ZUB::Point& size);

} // namespace ZOK
