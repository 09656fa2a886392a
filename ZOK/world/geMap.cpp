// The object map; see geMap.h for the design.
#include "ZOK/world/geMap.h"

#include <algorithm>
#include <climits>
#include <set>
#include <type_traits>
#include <utility>

#include "Platform/ptSync.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/objects/geObjectClass.h"
#include "ZOK/world/geSession.h"
#include "ZOK/world/geSurfaceCache.h"
#include "ZUB/core/crAngle.h"
#include "ZUB/core/crDebug.h"

namespace ZOK {

// Files game objects by position in a grid of slots, with a shared slot for outsiders and
// positions off the map and a separate list for objects in no slot. Each object remembers its
// index in its slot, and each slot keeps the union of its entries' masks, which lets the walks
// skip slots where nothing can match. Placement finds an object's slot from its current position,
// so the map must be told of a move before that position changes. Retired objects leave the grid
// at once but pass through three delete lists, one step per swap, before they are deleted. Saving
// writes the slots and the list, and loading checks every object against its position.
const ZUB::Point g_InvalidPos(INT32_MIN, INT32_MIN, INT32_MIN);
// Read by Init alone, so a change affects maps set up later; a loaded map uses the slot size
// stored with it.
ZUB::Point g_MapSlotSize(1600, 1600, 0);

namespace {

ZUB::DebugCategory g_dcMap(5, "Map");

// Makes a map without slots or objects, the state that CMap::Persist demands before it reads.
ZUB::IPersistent* CreateEmptyMap() { return new CMap(); }

// The static object below enters the factory function under the map's class tag during static
// initialisation, so that a stream can create a map from its tag.
struct MapRegistration {
    MapRegistration() { ZUB::CPersistFactory::Get()->Register(CMap::kClassTag, &CreateEmptyMap); }
} s_MapRegistration;

// Swaps postponed in a row before the swap stops trying the lock, and the
// backlog above which it waits for it.
constexpr int kMaxPostponedSwaps = 10;
constexpr size_t kMaxPendingWithoutWait = 100;

// Bytes of the smallest record of a slot (label, union mask, count, box)
// and of one entry or unplaced pair (mask and a null or back-referenced
// object at least).
constexpr uint32_t kMinSlotRecordBytes = 4 + 4 + 24;
constexpr uint32_t kMinEntryBytes = 4 + 4;

// The number of slots of size nSlot covering nSize units: rounded up, 0 for
// an empty or negative extent.
uint32_t SlotCount(int32_t nSize, int32_t nSlot)
{
    if (nSize <= 0 || nSlot <= 0)
        return 0;
    // The sum is formed in 64 bits because a size near the 32-bit maximum would overflow. 3201
    // units in slots of 1600 give 4800 / 1600 = 3 slots.
    return static_cast<uint32_t>((static_cast<int64_t>(nSize) + nSlot - 1) / nSlot);
}

// Records the message and returns the error category, so that callers can fail in a single
// statement.
ZUB::ErrorCategory MapError(const char* szWhat) { return ZUB::SetError(ZUB::g_szPersistError, "map: %s", szWhat); }

} // namespace

// ---------------------------------------------------------------------------
// Slots

int CMapSlot::Find(const GameObject* pObject) const
{
    // The index stored in the object may be stale or belong to another slot, so it counts only if
    // the entry there points back at the object. This makes the lookup constant in time and lets
    // RemoveAt leave the removed object's index as it was.
    const int nIndex = pObject->m_slotIndex;
    if (nIndex < 0 || static_cast<size_t>(nIndex) >= m_Entries.size() || m_Entries[nIndex].m_pObject != pObject)
        return -1;
    return nIndex;
}

// Refuses when full, because the index kept in the object is a signed 16-bit number. On failure
// neither the slot nor the object has changed, and the caller must find another home for the
// object.
bool CMapSlot::Append(GameObject* pObject, uint32_t nMask, const ZUB::Point& pos)
{
    if (m_Entries.size() >= kMaxEntries)
        return false;
    m_Entries.push_back(CMapEntry{nMask, pos.x, pos.y, pObject});
    pObject->m_slotIndex = static_cast<int16_t>(m_Entries.size() - 1);
    m_nUnionMask |= nMask;
    return true;
}

// Keeps the order of the remaining entries, so each one behind the gap moves down and its object
// must be given the new index, or Find would no longer recognise it. References and pointers to
// entries from the gap onward are stale afterwards.
void CMapSlot::RemoveAt(int nIndex)
{
    m_Entries.erase(m_Entries.begin() + nIndex);
    for (size_t i = static_cast<size_t>(nIndex); i < m_Entries.size(); ++i)
        m_Entries[i].m_pObject->m_slotIndex = static_cast<int16_t>(i);
    RebuildUnionMask();
}

// Makes the union exact again, at the cost of a pass over the slot. Removal needs this because a
// bit may have been held by the removed entry alone.
void CMapSlot::RebuildUnionMask()
{
    m_nUnionMask = 0;
    for (const CMapEntry& entry : m_Entries)
        m_nUnionMask |= entry.m_nMask;
}

// One routine reads and writes, so the order of the calls is the format: label, union mask, count,
// entries, box. The entries' coordinates and the objects' slot indices are not stored;
// CMap::Persist fills them in after reading.
ZUB::ErrorCategory CMapSlot::Persist(ZUB::IPersistStream* pStream)
{
    if (ZUB::ErrorCategory err = pStream->Label("MapSlot"))
        return err;
    if (ZUB::ErrorCategory err = pStream->PersistUInt32(m_nUnionMask))
        return err;
    uint32_t nCount = static_cast<uint32_t>(m_Entries.size());
    if (ZUB::ErrorCategory err = pStream->PersistUInt32(nCount))
        return err;
    if (!pStream->IsWriting()) {
        // The count is checked against the slot limit and the stream before it sizes the vector,
        // so a damaged count can't cause a huge allocation.
        if (nCount > kMaxEntries)
            return MapError("a slot holds more than 32767 entries");
        if (ZUB::ErrorCategory err = ZUB::CheckPersistCount(pStream, nCount, kMinEntryBytes, "map slot entries"))
            return err;
        m_Entries.assign(nCount, CMapEntry{0, 0, 0, nullptr});
    }
    for (CMapEntry& entry : m_Entries) {
        if (ZUB::ErrorCategory err = pStream->PersistUInt32(entry.m_nMask))
            return err;
        ZUB::IPersistent* pObject = entry.m_pObject;
        if (ZUB::ErrorCategory err = pStream->PersistPointer(pObject))
            return err;
        if (!pStream->IsWriting()) {
            // The cast gives null both for a null pointer and for an object of another type, so
            // one test refuses both.
            entry.m_pObject = dynamic_cast<GameObject*>(pObject);
            if (!entry.m_pObject)
                return MapError("a slot entry is not a game object");
        }
    }
    int32_t* const aBox[] = {&m_Box.min.x, &m_Box.min.y, &m_Box.min.z, &m_Box.max.x, &m_Box.max.y, &m_Box.max.z};
    for (int32_t* p : aBox)
        if (ZUB::ErrorCategory err = pStream->PersistInt32(*p))
            return err;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Construction and size

CMap::CMap() = default;

// The map owns its objects: those still placed, unplaced or waiting for deletion are deleted with
// it.
CMap::~CMap() { Clear(); }

// The caller receives a newly allocated map. The z of the size is replaced by the unset height,
// and each slot gets room for four entries.
CMap* CreateMap(const ZUB::Point& size)
{
    CMap* pMap = new CMap();
    pMap->Init(ZUB::Point(size.x, size.y, ZUB::kNoZ), 4);
    return pMap;
}

ZUB::Box CMap::WholeMap() const { return ZUB::Box(ZUB::Point(0, 0, ZUB::kNoZ), m_Size); }

// The products are formed in 64 bits and clamped, since the far edge of the last slot can lie
// beyond the 32-bit range. With slots of 1600, column 2 of row 0 covers x from 3200 to 4800 and y
// from 0 to 1600.
ZUB::Box CMap::SlotBox(uint32_t nColumn, uint32_t nRow) const
{
    return ZUB::Box(ZUB::Point(ZUB::ClampToInt32(int64_t(nColumn) * m_SlotSize.x), ZUB::ClampToInt32(int64_t(nRow) * m_SlotSize.y)),
                    ZUB::Point(ZUB::ClampToInt32(int64_t(nColumn + 1) * m_SlotSize.x), ZUB::ClampToInt32(int64_t(nRow + 1) * m_SlotSize.y)));
}

CMap::Filter CMap::FilterOf(IMapEnum* pEnum)
{
    return FilterOf(pEnum->GetRequiredMask(), pEnum->GetAnyMask());
}

// An any-mask of 0 is replaced by 1, the same bit GetObjectMask reports for an object the map has
// no mask for.
CMap::Filter CMap::FilterOf(uint32_t nRequired, uint32_t nAny) { return Filter{nRequired, nAny ? nAny : 1u}; }

// Marks everything as changed, so the next taker of either box gets the whole map. It uses m_Size,
// which must be set beforehand.
void CMap::ResetDirtyBoxes()
{
    m_ObjectsDirty = WholeMap();
    m_MarkedDirty = WholeMap();
}

// Deletes whatever the map held, then builds an empty grid. The size must be stored before the
// dirty boxes are reset and the slots are counted, as both are derived from it.
void CMap::Init(const ZUB::Point& size, int nReserve)
{
    Clear();
    m_Size = size;
    ResetDirtyBoxes();
    m_SlotSize = g_MapSlotSize;
    // SlotFor and Walk divide by these values, so an unusable global size is replaced here.
    if (m_SlotSize.x <= 0 || m_SlotSize.y <= 0)
        m_SlotSize = ZUB::Point(1600, 1600, 0);
    m_nSlotsX = SlotCount(m_Size.x, m_SlotSize.x);
    m_nSlotsY = SlotCount(m_Size.y, m_SlotSize.y);
    m_Slots.clear();
    // Widened before multiplying, so that the product of two 32-bit counts can't wrap.
    m_Slots.resize(static_cast<size_t>(m_nSlotsX) * m_nSlotsY);
    for (uint32_t r = 0; r < m_nSlotsY; ++r)
        for (uint32_t c = 0; c < m_nSlotsX; ++c) {
            CMapSlot& slot = m_Slots[static_cast<size_t>(r) * m_nSlotsX + c];
            slot.m_Box = SlotBox(c, r);
            if (nReserve > 0)
                slot.m_Entries.reserve(static_cast<size_t>(nReserve));
        }
}

// ---------------------------------------------------------------------------
// Where objects live

CMapSlot* CMap::SlotFor(const ZUB::Point& pos, uint32_t nClassFlags)
{
    // Shares the rule with the const overload below, so that the two can't drift apart; the cast
    // is valid because this map is not const.
    return const_cast<CMapSlot*>(static_cast<const CMap*>(this)->SlotFor(pos, nClassFlags));
}

// Returns null for the invalid position and for nothing else. Outsiders, positions off the map and
// a map without a grid get the shared slot; that last test also keeps the divisions below from
// running before the slot size is set up. With slots of 1600 and 10 columns, (1700, 3300) is
// column 1 of row 2, index 21.
const CMapSlot* CMap::SlotFor(const ZUB::Point& pos, uint32_t nClassFlags) const
{
    if (pos == g_InvalidPos)
        return nullptr;
    if ((nClassFlags & cfOutsider) || pos.x < 0 || pos.x >= m_Size.x || pos.y < 0 || pos.y >= m_Size.y ||
        m_Slots.empty())
        return &m_SharedSlot;
    return &m_Slots[static_cast<size_t>(pos.y / m_SlotSize.y) * m_nSlotsX + pos.x / m_SlotSize.x];
}

// Depends on the object's position still being the one it was filed under. The entry returned is
// valid until the slot's entries are next added to or removed from.
CMapEntry* CMap::FindEntry(const GameObject* pObject, CMapSlot** ppSlot)
{
    CMapSlot* pSlot = SlotFor(pObject->GetPos(), pObject->GetClassFlags());
    const int nIndex = pSlot ? pSlot->Find(pObject) : -1;
    if (nIndex < 0)
        return nullptr;
    if (ppSlot)
        *ppSlot = pSlot;
    return &pSlot->m_Entries[nIndex];
}

const CMapEntry* CMap::FindEntry(const GameObject* pObject) const
{
    return const_cast<CMap*>(this)->FindEntry(pObject);
}

// The mask decides which of two separate boxes grows, and both may. The minimap box takes the
// point as it is, while the billboard point goes through MarkDirtyPoint, which drops points off
// the map.
void CMap::MarkObjectDirty(const ZUB::Point& pos, uint32_t nMask)
{
    if (nMask & efVisibleOnMinimap)
        m_ObjectsDirty.AddPoint(pos);
    if (nMask & efHasBillboard)
        MarkDirtyPoint(pos);
}

// ---------------------------------------------------------------------------
// Walks

namespace {

// The sink of the collecting walks.
struct Appender {
    // The call returns 1, which lets a walk go on; 2 would end it.
    IMap::ObjectVector& out;
    int operator()(GameObject* p) const
    {
        out.push_back(p);
        return 1;
    }
};

} // namespace

// Walks the grid slots row by row; the shared slot and the unplaced list have walks of their own.
// Slots are ruled out first by their union mask and then by their box, and single points are
// tested just in slots the area cuts through. A null area means the whole grid. Returns 2 if the
// visitor stopped the walk, otherwise 1.
template <class Area, class Visit>
int CMap::Walk(const Area* pArea, Filter filter, Visit&& visit)
{
    if (m_Slots.empty())
        return 1;
    int64_t c0 = 0, c1 = m_nSlotsX, r0 = 0, r1 = m_nSlotsY;
    if (pArea) {
        ZUB::Box bbox;
        pArea->GetBBox(bbox);
        // The end slot is taken inclusive: circles and segments contain
        // their rims, so a point on the bounding box's max edge may be in.
        c0 = std::max<int64_t>(0, bbox.min.x / m_SlotSize.x);
        r0 = std::max<int64_t>(0, bbox.min.y / m_SlotSize.y);
        // With slots of 1600, x from 1700 to 3200 gives c0 = 1 and c1 = 3, so columns 1 and 2 are
        // walked. The addition is done in 64 bits.
        c1 = std::min<int64_t>(m_nSlotsX, int64_t(bbox.max.x / m_SlotSize.x) + 1);
        r1 = std::min<int64_t>(m_nSlotsY, int64_t(bbox.max.y / m_SlotSize.y) + 1);
    }
    for (int64_t r = r0; r < r1; ++r)
        for (int64_t c = c0; c < c1; ++c) {
            CMapSlot& slot = m_Slots[static_cast<size_t>(r) * m_nSlotsX + c];
            // The union may hold bits that no entry has any more, but it lacks none that an entry
            // has. A slot may therefore be searched in vain, yet a matching entry is not missed.
            if (!filter.Passes(slot.m_nUnionMask))
                continue;
            bool bTest = false;
            if (pArea) {
                // 0 means the slot lies outside the area and 2 that it lies partly inside, which
                // calls for a test of each point. Any other answer accepts the slot's entries on
                // their masks alone.
                const int nClass = pArea->IntersectsBox(slot.m_Box);
                if (nClass == 0)
                    continue;
                bTest = nClass == 2;
            }
            if constexpr (std::is_same_v<std::decay_t<Visit>, Appender>) {
                // Collecting: every entry is written and the end moves on
                // only for those that pass, without a branch per entry.
                ObjectVector& out = visit.out;
                const size_t nStart = out.size();
                // Grows the output to the worst case first, so the loop can write without checking
                // for space. The write pointer is fetched after this because resizing may move the
                // data.
                out.resize(nStart + slot.m_Entries.size());
                GameObject** pOut = out.data() + nStart;
                for (const CMapEntry& entry : slot.m_Entries) {
                    const bool bInArea = !bTest || pArea->IsPointInside(ZUB::Point(entry.m_nX, entry.m_nY));
                    const bool bPass = filter.Passes(entry.m_nMask) && bInArea;
                    *pOut = entry.m_pObject;
                    // Adds 0 or 1: a rejected object is overwritten by the next one.
                    pOut += bPass;
                }
                // Cuts off the unused tail. With 10 objects already in the output and 2 of 5
                // entries passing, the size goes from 10 to 15 and then to 12.
                out.resize(static_cast<size_t>(pOut - out.data()));
            } else {
                // Uses an index and reads the size anew each time, because the visitor runs
                // foreign code that may change this slot's entries, which would invalidate an
                // iterator.
                for (size_t i = 0; i < slot.m_Entries.size(); ++i) {
                    const CMapEntry& entry = slot.m_Entries[i];
                    if (!filter.Passes(entry.m_nMask))
                        continue;
                    if (bTest && !pArea->IsPointInside(ZUB::Point(entry.m_nX, entry.m_nY)))
                        continue;
                    if (visit(entry.m_pObject) == 2)
                        return 2;
                }
            }
        }
    return 1;
}

// Walks the shared slot with the same return values as Walk. There is no area test, since this
// slot stands for no region of the grid.
template <class Visit>
int CMap::WalkShared(Filter filter, Visit&& visit)
{
    if (!filter.Passes(m_SharedSlot.m_nUnionMask))
        return 1;
    for (size_t i = 0; i < m_SharedSlot.m_Entries.size(); ++i) {
        const CMapEntry& entry = m_SharedSlot.m_Entries[i];
        if (filter.Passes(entry.m_nMask) && visit(entry.m_pObject) == 2)
            return 2;
    }
    return 1;
}

// Steps by key, so an enumerator may place or forget the object it is
// given.
template <class Visit>
int CMap::WalkUnplaced(Filter filter, Visit&& visit)
{
    for (auto it = m_Unplaced.begin(); it != m_Unplaced.end();) {
        GameObject* pObject = it->first;
        // Objects already on their way to deletion are passed over here; the other walks have no
        // such test because retiring takes an object off the map.
        if (filter.Passes(it->second) && !(pObject->GetFlags() & gofWaitingGC) && visit(pObject) == 2)
            return 2;
        // Looks up the next greater address, which works even if the visit erased this entry. The
        // address is compared but the object is not touched, so it may be gone by now.
        it = m_Unplaced.upper_bound(pObject);
    }
    return 1;
}

// A null area visits the whole grid. The enumerator's masks are read once, before the walk, so
// changing them from OnObject has no effect on a walk in progress.
int CMap::EnumArea(const IMapArea* pArea, IMapEnum* pEnum)
{
    return Walk(pArea, FilterOf(pEnum), [pEnum](GameObject* p) { return pEnum->OnObject(p); });
}

int CMap::EnumLine(const ZUB::Point& start, const ZUB::Point& end, int32_t nWidth, IMapEnum* pEnum)
{
    const CMapAreaLine area(start, end, nWidth);
    return Walk(&area, FilterOf(pEnum), [pEnum](GameObject* p) { return pEnum->OnObject(p); });
}

int CMap::EnumCircle(const ZUB::Point& center, int32_t nRadius, IMapEnum* pEnum)
{
    const CMapAreaCircle area(center, nRadius);
    return Walk(&area, FilterOf(pEnum), [pEnum](GameObject* p) { return pEnum->OnObject(p); });
}

int CMap::EnumBox(const ZUB::Box& box, IMapEnum* pEnum)
{
    const CMapAreaBox area(box);
    return Walk(&area, FilterOf(pEnum), [pEnum](GameObject* p) { return pEnum->OnObject(p); });
}

// Covers the grid alone; objects in the shared slot are reached through EnumGlobal and those in no
// slot through EnumUnplaced.
int CMap::EnumAll(IMapEnum* pEnum)
{
    return Walk<IMapArea>(nullptr, FilterOf(pEnum), [pEnum](GameObject* p) { return pEnum->OnObject(p); });
}

int CMap::EnumUnplaced(IMapEnum* pEnum)
{
    return WalkUnplaced(FilterOf(pEnum), [pEnum](GameObject* p) { return pEnum->OnObject(p); });
}

// The box is ignored: every object in the shared slot that passes the masks is reported, wherever
// it stands.
int CMap::EnumGlobalInBox(const ZUB::Box&, IMapEnum* pEnum) { return EnumGlobal(pEnum); }

int CMap::EnumGlobal(IMapEnum* pEnum)
{
    return WalkShared(FilterOf(pEnum), [pEnum](GameObject* p) { return pEnum->OnObject(p); });
}

// Like the other collecting calls, this appends to the output and leaves what it already holds, so
// several calls can fill one list. Use these when objects will be moved or ended while they are
// being handled, as PackGrass does.
void CMap::CollectArea(const IMapArea* pArea, ObjectVector& out, uint32_t nRequired, uint32_t nAny)
{
    Walk(pArea, FilterOf(nRequired, nAny), Appender{out});
}

void CMap::CollectLine(const ZUB::Point& start, const ZUB::Point& end, int32_t nWidth, ObjectVector& out,
                       uint32_t nRequired, uint32_t nAny)
{
    const CMapAreaLine area(start, end, nWidth);
    Walk(&area, FilterOf(nRequired, nAny), Appender{out});
}

void CMap::CollectCircle(const ZUB::Point& center, int32_t nRadius, ObjectVector& out, uint32_t nRequired,
                         uint32_t nAny)
{
    const CMapAreaCircle area(center, nRadius);
    Walk(&area, FilterOf(nRequired, nAny), Appender{out});
}

void CMap::CollectBox(const ZUB::Box& box, ObjectVector& out, uint32_t nRequired, uint32_t nAny)
{
    const CMapAreaBox area(box);
    Walk(&area, FilterOf(nRequired, nAny), Appender{out});
}

void CMap::CollectAll(ObjectVector& out, uint32_t nRequired, uint32_t nAny)
{
    Walk<IMapArea>(nullptr, FilterOf(nRequired, nAny), Appender{out});
}

void CMap::CollectUnplaced(ObjectVector& out, uint32_t nRequired, uint32_t nAny)
{
    WalkUnplaced(FilterOf(nRequired, nAny), Appender{out});
}

void CMap::CollectGlobal(ObjectVector& out, uint32_t nRequired, uint32_t nAny)
{
    WalkShared(FilterOf(nRequired, nAny), Appender{out});
}

// ---------------------------------------------------------------------------
// Placement and masks

void CMap::AddObject(GameObject* pObject, const ZUB::Point& newPos)
{
    // Read first, while an unplaced object still has its listed mask.
    const uint32_t nMask = GetObjectMask(pObject);
    const uint32_t nClassFlags = pObject->GetClassFlags();
    const ZUB::Point oldPos = pObject->GetPos();
    CMapSlot* pOld = nullptr;
    int nOldIndex = -1;
    // The object still reports its old position here, and that is what leads to its old slot.
    // Whoever calls this must therefore set the new position afterwards.
    if (oldPos != g_InvalidPos) {
        if (!(nClassFlags & cfOutsider))
            MarkObjectDirty(oldPos, nMask);
        CMapSlot* pSlot = SlotFor(oldPos, nClassFlags);
        // Can be -1 although the position is valid, as when the slot was full at the last
        // placement and the object went to the unplaced list.
        nOldIndex = pSlot->Find(pObject);
        if (nOldIndex >= 0)
            pOld = pSlot;
    }
    // Found in no slot, so any entry in the unplaced list is taken out before the object is
    // placed; otherwise it would be listed in two places.
    if (!pOld)
        m_Unplaced.erase(pObject);
    CMapSlot* pNew = nullptr;
    if (newPos != g_InvalidPos) {
        if (!(nClassFlags & cfOutsider))
            MarkObjectDirty(newPos, nMask);
        pNew = SlotFor(newPos, nClassFlags);
    }
    // A move within one slot changes just the coordinates; index, mask and union stay valid. With
    // slots of 1600, going from (100, 100) to (900, 1500) takes this short way.
    if (pOld == pNew) {
        if (pOld) {
            pOld->m_Entries[nOldIndex].m_nX = newPos.x;
            pOld->m_Entries[nOldIndex].m_nY = newPos.y;
        }
        return;
    }
    if (pOld)
        pOld->RemoveAt(nOldIndex);
    if (pNew && !pNew->Append(pObject, nMask, newPos)) {
        ZUB_LOG_INFO(g_dcMap, "map slot (%d, %d) is full (32767 objects): the object stays unplaced", newPos.x,
                     newPos.y);
        // The position will name a slot that doesn't hold the object. The index of -1 makes Find
        // fail at once, and the unplaced list preserves the mask for the next attempt.
        pObject->m_slotIndex = -1;
        m_Unplaced[pObject] = nMask;
    }
}

void CMap::RemoveObject(GameObject* pObject)
{
    CMapSlot* pSlot = nullptr;
    // Checks the position first, so that an object that has none goes straight to the unplaced
    // branch.
    CMapEntry* pEntry = pObject->GetPos() == g_InvalidPos ? nullptr : FindEntry(pObject, &pSlot);
    if (!pEntry) {
        // Not in a slot: listed objects stay as they are, others are listed
        // with mask 0.
        m_Unplaced.emplace(pObject, 0u);
        return;
    }
    // Copied before RemoveAt, which shifts the entries and leaves pEntry pointing at something
    // else.
    const uint32_t nMask = pEntry->m_nMask;
    MarkObjectDirty(pObject->GetPos(), nMask);
    pSlot->RemoveAt(static_cast<int>(pEntry - pSlot->m_Entries.data()));
    // The object stays known to the map with its mask, so placing it again restores the mask, and
    // Clear can still find and delete it.
    m_Unplaced[pObject] = nMask;
}

// Makes the map forget an object that is about to be deleted, in the unplaced list and in the
// object list. It does not look into the slots, so the object must have left its slot before.
void CMap::DropUnplaced(GameObject* pObject)
{
    m_Unplaced.erase(pObject);
    m_ObjectList.erase(std::remove(m_ObjectList.begin(), m_ObjectList.end(), pObject), m_ObjectList.end());
}

// Asks the slot first, then the unplaced list, and falls back to 1 for an object found in neither.
uint32_t CMap::GetObjectMask(const GameObject* pObject) const
{
    if (pObject->GetPos() != g_InvalidPos)
        if (const CMapEntry* pEntry = FindEntry(pObject))
            return pEntry->m_nMask;
    auto it = m_Unplaced.find(const_cast<GameObject*>(pObject));
    return it == m_Unplaced.end() ? 1u : it->second;
}

// Only adds to the slot's union, which saves a pass over the slot. Going from mask 3 to mask 1
// leaves bit 2 in the union until the next rebuild; that can cost a needless search but hides no
// object. An object in neither place is ignored.
void CMap::SetObjectMask(GameObject* pObject, uint32_t nMask)
{
    CMapSlot* pSlot = nullptr;
    if (pObject->GetPos() != g_InvalidPos)
        if (CMapEntry* pEntry = FindEntry(pObject, &pSlot)) {
            pEntry->m_nMask = nMask;
            pSlot->m_nUnionMask |= nMask;
            return;
        }
    auto it = m_Unplaced.find(pObject);
    if (it != m_Unplaced.end())
        it->second = nMask;
}

// Differs from SetObjectMask in rebuilding the union, so bits that the object gave up stop
// attracting walks at once.
void CMap::ReplaceObjectMask(GameObject* pObject, uint32_t nMask)
{
    CMapSlot* pSlot = nullptr;
    if (pObject->GetPos() != g_InvalidPos)
        if (CMapEntry* pEntry = FindEntry(pObject, &pSlot)) {
            pEntry->m_nMask = nMask;
            pSlot->RebuildUnionMask();
            return;
        }
    auto it = m_Unplaced.find(pObject);
    if (it != m_Unplaced.end())
        it->second = nMask;
}

// ---------------------------------------------------------------------------
// Deferred deletion

void CMap::RetireObject(GameObject* pObject)
{
    const uint32_t nFlags = pObject->GetFlags();
    // An object already on its way is never retired twice (it would be
    // deleted twice).
    if (nFlags & gofWaitingGC)
        return;
    // Decides where the object waits for the next swap: with a recorded position if it is still to
    // be drawn, otherwise in the plain retired list. It is put in one of the two, so the swap
    // gathers it once.
    const bool bKeepRender = (nFlags & (gofKeepRender | gofKeepRenderAnimated)) != 0;
    ZUB::Point renderPos;
    if (!bKeepRender) {
        m_Retired.push_back(pObject);
    } else {
        int32_t nTime = 0;
        // Objects animated in real time are placed by the visual clock, others by the game clock;
        // without a session the time is 0.
        if (g_pGameSession)
            nTime = (nFlags & gofRealTimeAnim) ? g_pGameSession->GetVisualTime() : g_pGameSession->GetGameTime();
        // Taken while the object is still attached and on the map, since both ties are cut a few
        // lines below.
        renderPos = pObject->GetVisualPos(nTime);
        m_RenderPositions[pObject] = renderPos;
    }
    // An atomic count lets SwapChangeLists judge the backlog before it holds the Lua lock. Relaxed
    // order is enough for a number on which no other data depends.
    m_nPending.store(m_RenderPositions.size() + m_Retired.size(), std::memory_order_relaxed);
    if (GameObject* pParent = pObject->GetParent())
        pParent->Detach(pObject);
    pObject->DetachFromMap();
    if (bKeepRender)
        pObject->PrecacheRender(renderPos);
}

// An object that is not waiting to be drawn gives the origin with an unset height.
ZUB::Point CMap::GetObjectRenderPos(const GameObject* pObject) const
{
    auto it = m_RenderPositions.find(const_cast<GameObject*>(pObject));
    return it == m_RenderPositions.end() ? ZUB::Point(0, 0, ZUB::kNoZ) : it->second;
}

// Moves the retired objects one stage on, under the Lua lock. The first ten attempts that find the
// lock taken just count up. After that the lock isn't tried at all with 100 or fewer pending,
// while 101 makes the call wait for it.
void CMap::SwapChangeLists()
{
    const size_t nPending = GetPendingCount();
    if (m_nPostponedSwaps < kMaxPostponedSwaps) {
        if (!g_LuaLock.TryEnter()) {
            ++m_nPostponedSwaps;
            return;
        }
    } else {
        if (nPending <= kMaxPendingWithoutWait) {
            ++m_nPostponedSwaps;
            return;
        }
        g_LuaLock.Enter();
    }
    // Nothing new has come in and nothing is due for deletion, so the two younger lists just move
    // up one place. This keeps objects retired earlier advancing when no others follow them.
    if (m_RenderPositions.empty() && m_Retired.empty() && m_DeleteLists[0].empty()) {
        if (!m_DeleteLists[1].empty() || !m_DeleteLists[2].empty()) {
            m_DeleteLists[0] = std::move(m_DeleteLists[1]);
            m_DeleteLists[1] = std::move(m_DeleteLists[2]);
            m_DeleteLists[2].clear();
        }
        g_LuaLock.Leave();
        return;
    }
    std::vector<GameObject*> gathered;
    gathered.reserve(m_RenderPositions.size() + m_Retired.size());
    // Detaches once more, which covers an object that was attached or placed again while it waited
    // to be drawn.
    for (auto& [pObject, pos] : m_RenderPositions) {
        if (GameObject* pParent = pObject->GetParent())
            pParent->Detach(pObject);
        pObject->DetachFromMap();
        gathered.push_back(pObject);
    }
    // The plain retired objects join without further steps, as RetireObject has already detached
    // them.
    gathered.insert(gathered.end(), m_Retired.begin(), m_Retired.end());
    AdvanceRetired(std::move(gathered));
    m_Retired.clear();
    m_RenderPositions.clear();
    // Reset together with the two containers it counts, while the lock is still held.
    m_nPending.store(0, std::memory_order_relaxed);
    m_nPostponedSwaps = 0;
    g_LuaLock.Leave();
}

// Deletes the oldest list and shifts the others. An object gathered in swap 1 sits in list 2,
// moves to list 1 in swap 2 and to list 0 in swap 3, and is deleted in swap 4. Owns the objects in
// the list it is given from then on.
void CMap::AdvanceRetired(std::vector<GameObject*>&& newest)
{
    // Moved into a local first, so the loop doesn't depend on the member while destructors run.
    std::vector<GameObject*> oldest = std::move(m_DeleteLists[0]);
    for (GameObject* pObject : oldest) {
        // The object's destructor does this for the current realm's map;
        // done here so any map stays whole.
        DropUnplaced(pObject);
        delete pObject;
    }
    m_DeleteLists[0] = std::move(m_DeleteLists[1]);
    m_DeleteLists[1] = std::move(m_DeleteLists[2]);
    m_DeleteLists[2] = std::move(newest);
}

// Deletes every object the map owns and drops the grid, but leaves the size and slot counts as
// they were; Init sets those anew.
void CMap::Clear()
{
    ClearSurfaceCache();
    // Three rounds with nothing new bring each of the three lists to the front once, which deletes
    // them all.
    for (int i = 0; i < 3; ++i)
        AdvanceRetired({});
    // Objects waiting to be gathered are unplaced and deleted below.
    m_Retired.clear();
    m_RenderPositions.clear();
    m_nPending.store(0, std::memory_order_relaxed);
    // Each entry leaves the map before its object is deleted. Deleting an
    // object can take objects attached to it out of their slots into the
    // unplaced list, so the passes repeat until nothing is left.
    std::vector<GameObject*> deleted;
    // Takes entries from the back, so no other entry has to move or be given a new index. The
    // addresses are kept to clean the object list afterwards; they are compared but not followed.
    auto emptySlot = [&deleted](CMapSlot& slot) {
        while (!slot.m_Entries.empty()) {
            GameObject* pObject = slot.m_Entries.back().m_pObject;
            slot.m_Entries.pop_back();
            deleted.push_back(pObject);
            delete pObject;
        }
        slot.m_nUnionMask = 0;
    };
    for (bool bAny = true; bAny;) {
        while (!m_Unplaced.empty()) {
            GameObject* pObject = m_Unplaced.begin()->first;
            m_Unplaced.erase(m_Unplaced.begin());
            deleted.push_back(pObject);
            delete pObject;
        }
        emptySlot(m_SharedSlot);
        for (auto it = m_Slots.rbegin(); it != m_Slots.rend(); ++it)
            emptySlot(*it);
        // Goes round again if deleting objects has put others into the unplaced list or the shared
        // slot.
        bAny = !m_Unplaced.empty() || !m_SharedSlot.m_Entries.empty();
    }
    m_Slots.clear();
    if (!deleted.empty() && !m_ObjectList.empty()) {
        // Sorting allows a binary search for each listed object, instead of a pass over all
        // deleted ones.
        std::sort(deleted.begin(), deleted.end());
        std::erase_if(m_ObjectList,
                      [&deleted](GameObject* p) { return std::binary_search(deleted.begin(), deleted.end(), p); });
    }
}

// ---------------------------------------------------------------------------
// Other

void CMap::AppendObjectList(GameObject* pObject) { m_ObjectList.push_back(pObject); }

namespace {

// Hands over the box and empties the original, so each change is reported to one taker. When there
// is nothing to report it returns false and leaves the output untouched.
bool TakeBox(ZUB::Box& box, ZUB::Box& out)
{
    if (box.IsEmpty())
        return false;
    out = box;
    box = ZUB::Box();
    return true;
}

} // namespace

bool CMap::TakeObjectsDirtyBox(ZUB::Box& out) { return TakeBox(m_ObjectsDirty, out); }

bool CMap::TakeMarkedDirtyBox(ZUB::Box& out) { return TakeBox(m_MarkedDirty, out); }

// Points off the map are dropped, so they can't stretch the box beyond the area that exists.
void CMap::MarkDirtyPoint(const ZUB::Point& p)
{
    if (p.x >= 0 && p.x < m_Size.x && p.y >= 0 && p.y < m_Size.y)
        m_MarkedDirty.AddPoint(p);
}

// ---------------------------------------------------------------------------
// Persistence

// Sizes, slot size and counts; every grid slot row-major, then the shared
// slot; the unplaced list as a count and (object, mask) pairs. Reading
// checks that the counts are those of the sizes, bounds every count by the
// bytes left, and refuses entries that are no game objects, objects listed
// twice and objects filed in a slot their position does not give; a refused
// map is left empty without deleting what the stream made.
ZUB::ErrorCategory CMap::Persist(ZUB::IPersistStream* pStream)
{
    const bool bReading = !pStream->IsWriting();
    // The read fills the containers directly and would mix with objects already there. This
    // refusal comes before anything is changed, so the map in use stays intact.
    if (bReading && (!m_Slots.empty() || !m_SharedSlot.m_Entries.empty() || !m_Unplaced.empty()))
        return MapError("reading into a map that is in use");
    ZUB::ErrorCategory err = nullptr;
    // Held as pointers, so the same loop writes the members or reads into them.
    int32_t* const aSizes[] = {&m_Size.x, &m_Size.y, &m_Size.z, &m_SlotSize.x, &m_SlotSize.y, &m_SlotSize.z};
    for (int32_t* p : aSizes)
        if ((err = pStream->PersistInt32(*p)))
            break;
    if (!err)
        err = pStream->PersistUInt32(m_nSlotsX);
    if (!err)
        err = pStream->PersistUInt32(m_nSlotsY);
    if (!err && bReading) {
        // The slot sizes are tested before SlotCount results are trusted and before any position
        // is divided by them.
        if (m_SlotSize.x <= 0 || m_SlotSize.y <= 0 || m_Size.x < 0 || m_Size.y < 0 ||
            m_nSlotsX != SlotCount(m_Size.x, m_SlotSize.x) || m_nSlotsY != SlotCount(m_Size.y, m_SlotSize.y))
            err = MapError("slot counts do not match the world size");
        else
            err = ZUB::CheckPersistCount(pStream, uint64_t(m_nSlotsX) * m_nSlotsY, kMinSlotRecordBytes, "map slots");
    }
    if (!err) {
        // Must follow the reading of the size, from which the boxes are made.
        ResetDirtyBoxes();
        if (bReading)
            m_Slots.resize(static_cast<size_t>(m_nSlotsX) * m_nSlotsY);
        for (CMapSlot& slot : m_Slots)
            if ((err = slot.Persist(pStream)))
                break;
    }
    if (!err)
        err = m_SharedSlot.Persist(pStream);
    // Holds the real count when writing; when reading it is replaced by the stored one.
    uint32_t nUnplaced = static_cast<uint32_t>(m_Unplaced.size());
    if (!err)
        err = pStream->PersistUInt32(nUnplaced);
    if (!err && bReading)
        err = ZUB::CheckPersistCount(pStream, nUnplaced, kMinEntryBytes, "unplaced objects");
    if (!err && !bReading) {
        for (auto& [pObject, nMask] : m_Unplaced) {
            ZUB::IPersistent* p = pObject;
            // The mask travels as a signed number; the casts here and in the reading branch keep
            // all 32 bits.
            int32_t nValue = static_cast<int32_t>(nMask);
            if ((err = pStream->PersistPointer(p)) || (err = pStream->PersistInt32(nValue)))
                break;
        }
    } else if (!err) {
        for (uint32_t i = 0; i < nUnplaced && !err; ++i) {
            ZUB::IPersistent* p = nullptr;
            int32_t nValue = 0;
            if ((err = pStream->PersistPointer(p)) || (err = pStream->PersistInt32(nValue)))
                break;
            GameObject* pObject = dynamic_cast<GameObject*>(p);
            // The insertion reports failure if the object is already in the list, which is how a
            // repeated pair is found.
            if (!pObject || !m_Unplaced.emplace(pObject, static_cast<uint32_t>(nValue)).second)
                err = MapError("an unplaced entry is no game object or listed twice");
        }
    }
    if (!err && bReading) {
        // Every object once, in the slot its position gives; the indices
        // follow the entry order.
        std::set<const GameObject*> seen;
        // Starting with the unplaced objects means that one which also turns up in a slot is
        // refused as a duplicate.
        for (const auto& [pObject, nMask] : m_Unplaced)
            seen.insert(pObject);
        // Runs after all slots exist, because SlotFor needs the complete grid. Besides checking,
        // it sets what the stream does not hold: each object's index and each entry's copy of the
        // position.
        auto check = [&](CMapSlot& slot) {
            for (size_t i = 0; i < slot.m_Entries.size(); ++i) {
                GameObject* pObject = slot.m_Entries[i].m_pObject;
                const ZUB::Point& pos = pObject->GetPos();
                // An object at the invalid position yields a null slot here and is refused as
                // well, since it belongs in the unplaced list.
                if (!seen.insert(pObject).second || SlotFor(pos, pObject->GetClassFlags()) != &slot)
                    return false;
                // Fits in 16 bits, because reading a slot has already refused more than 32767
                // entries.
                pObject->m_slotIndex = static_cast<int16_t>(i);
                slot.m_Entries[i].m_nX = pos.x;
                slot.m_Entries[i].m_nY = pos.y;
            }
            return true;
        };
        for (CMapSlot& slot : m_Slots)
            if (!check(slot)) {
                err = MapError("an object is filed twice or not where its position says");
                break;
            }
        if (!err && !check(m_SharedSlot))
            err = MapError("an object is filed twice or not where its position says");
        // Computed from the slot size, replacing the boxes read from the stream, so that the walks
        // rely on boxes that agree with SlotFor.
        if (!err)
            for (size_t r = 0; r < m_nSlotsY; ++r)
                for (size_t c = 0; c < m_nSlotsX; ++c)
                    m_Slots[r * m_nSlotsX + c].m_Box = SlotBox(static_cast<uint32_t>(c), static_cast<uint32_t>(r));
    }
    if (err && bReading)
        ForgetObjects();
    return err;
}

// Empties the map without deleting a single object, unlike Clear. With no slots left, SlotFor and
// Walk return before they divide by the slot size, so that may keep the value that was read.
void CMap::ForgetObjects()
{
    m_Slots.clear();
    m_SharedSlot = CMapSlot();
    m_Unplaced.clear();
    m_ObjectList.clear();
    m_Retired.clear();
    m_RenderPositions.clear();
    for (std::vector<GameObject*>& list : m_DeleteLists)
        list.clear();
    m_nPending.store(0, std::memory_order_relaxed);
    m_Size = ZUB::Point(0, 0, ZUB::kNoZ);
    m_nSlotsX = m_nSlotsY = 0;
    // Comes after the size is set to zero, so the boxes describe the emptied map.
    ResetDirtyBoxes();
}

} // namespace ZOK
