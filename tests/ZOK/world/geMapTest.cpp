/*
 * Checks the map that files objects in a grid of 1600-unit slots, with a shared slot for those
 * outside the grid and a list for unplaced ones. Tests place objects, then ask for them by area
 * and mask, retire them, or read the dirty boxes that moves leave behind. Retired objects are
 * deleted only after several SwapChangeLists calls, and swaps can be put off while g_LuaLock is
 * held. The later tests write the map to bytes and read it back, and feed it damaged or handmade
 * records that must be refused.
 */
#include "ZOK/world/geMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "ZOK/lua/luaBase.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geSceneParams.h"
#include "ZOK/world/geSession.h"
#include "../objects/geObjectTestUtil.h"
#include "geTestRealm.h"
#include "geTestStreams.h"

namespace {

using ZOK::CMap;
using ZOK::GameObject;
using ZUB::Box;
using ZUB::Point;

// An object that reports its deletion.
class Probe : public GameObject {
public:
    // The counter is borrowed and must outlive the probe. A test that may end with probes still
    // waiting for deletion counts into the fixture's m_nDeleted, not into a local.
    explicit Probe(int* pDeleted) : m_pDeleted(pDeleted) {}
    ~Probe() override { ++*m_pDeleted; }

private:
    int* m_pDeleted;
};

// A session whose realm holds a 16000 x 16000 map (10 x 10 slots), so that
// objects file themselves in it when they move.
class MapTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The classes are defined before any object is created from them, and cleared only after
        // the session is gone.
        ZOKTest::DefineClass("Tree");
        ZOKTest::DefineClass("Cloud", ZOK::cfOutsider);
        m_pSession = std::make_unique<ZOKTest::RealmSession>(Point(16000, 16000));
        m_pMap = m_pSession->GetMap();
    }
    void TearDown() override
    {
        m_pSession.reset();
        ZOK::ClearClasses();
    }

    GameObject* Place(const Point& p, uint32_t nMask = 1, const char* szClass = "Tree")
    {
        GameObject* pObject = GameObject::Create(ZUB::InternedStr(szClass), p);
        m_pMap->SetObjectMask(pObject, nMask);
        return pObject;
    }
    // Flags are set before the move, and the move is what files the probe in the session's map. No
    // mask is set here.
    Probe* PlaceProbe(const Point& p, int* pDeleted, uint32_t nFlags = 0)
    {
        Probe* pProbe = new Probe(pDeleted);
        pProbe->SetFlags(nFlags);
        pProbe->SetPosNow(p);
        return pProbe;
    }
    // An object must have every bit of nRequired and at least one bit of nAny. Objects in the
    // shared slot and unplaced ones are not part of the result.
    CMap::ObjectVector All(uint32_t nRequired = 0, uint32_t nAny = 0xFFFFFFFFu)
    {
        CMap::ObjectVector out;
        m_pMap->CollectAll(out, nRequired, nAny);
        return out;
    }
    CMap::ObjectVector Shared()
    {
        CMap::ObjectVector out;
        m_pMap->CollectGlobal(out, 0, 0xFFFFFFFFu);
        return out;
    }
    static bool Has(const CMap::ObjectVector& v, const GameObject* p) { return std::find(v.begin(), v.end(), p) != v.end(); }

    std::unique_ptr<ZOKTest::RealmSession> m_pSession;
    CMap* m_pMap = nullptr;
    // Deletions of probes that the map deletes when the fixture ends.
    int m_nDeleted = 0;
};

TEST_F(MapTest, SlotsAndTheSharedSlot)
{
    // 16000 / 1600 = 10 columns, so x 15999 is the last one in column 9 and 16000 is already
    // outside.
    EXPECT_EQ(m_pMap->GetSlotCountX(), 10u);
    GameObject* pLast = Place(Point(15999, 100));
    GameObject* pEdge = Place(Point(16000, 100));
    // Integer division takes -1 / 1600 to 0, so a negative place needs a check of its own or it
    // would land in column 0.
    GameObject* pBefore = Place(Point(-1, 100));
    // This one stands inside the grid; its class flag cfOutsider alone sends it to the shared
    // slot.
    GameObject* pOutsider = Place(Point(500, 500), 1, "Cloud");
    EXPECT_TRUE(Has(All(), pLast));
    CMap::ObjectVector lastColumn;
    // The box is exactly the slot in column 9, row 0.
    m_pMap->CollectBox(Box(Point(14400, 0), Point(16000, 1600)), lastColumn, 0, 0);
    EXPECT_EQ(lastColumn, CMap::ObjectVector{pLast});
    for (GameObject* p : {pEdge, pBefore, pOutsider}) {
        EXPECT_FALSE(Has(All(), p));
        EXPECT_TRUE(Has(Shared(), p));
    }
    // A box with a negative minimum starts at column 0; one larger than the
    // map is clipped to the grid.
    GameObject* pCorner = Place(Point(100, 100));
    CMap::ObjectVector found;
    m_pMap->CollectBox(Box(Point(-5000, -5000), Point(800, 800)), found, 0, 0);
    EXPECT_EQ(found, CMap::ObjectVector{pCorner});
    found.clear();
    m_pMap->CollectBox(Box(Point(-99999, -99999), Point(99999, 99999)), found, 0, 0);
    // pLast and pCorner; even a box around everything does not bring in the shared slot.
    EXPECT_EQ(found.size(), 2u);
}

TEST_F(MapTest, MasksFiltersAndUnplacedObjects)
{
    // 0x48 is 0x40 and 0x8 together, so this object passes a filter that requires 0x8 and accepts
    // 0x40, while 0x02 fails it.
    GameObject* pA = Place(Point(100, 100), 0x48);
    GameObject* pB = Place(Point(200, 100), 0x02);
    EXPECT_EQ(m_pMap->GetObjectMask(pA), 0x48u);
    EXPECT_EQ(All(0x8, 0x40).size(), 1u);
    EXPECT_EQ(All(0, 0x2), CMap::ObjectVector{pB});
    // An any mask of 0 counts as 1: neither object has bit 0.
    EXPECT_TRUE(All(0, 0).empty());
    // The whole mask is replaced, not merged: only bit 0 is left, and the default filter now finds
    // the object.
    m_pMap->ReplaceObjectMask(pA, 0x1);
    EXPECT_EQ(All(0, 0).size(), 1u);

    // Removed objects keep their mask in the unplaced list and bring it back.
    m_pMap->ReplaceObjectMask(pA, 0x48);
    m_pMap->RemoveObject(pA);
    EXPECT_FALSE(Has(All(), pA));
    CMap::ObjectVector unplaced;
    m_pMap->CollectUnplaced(unplaced, 0x8, 0xFFFFFFFFu);
    EXPECT_EQ(unplaced, CMap::ObjectVector{pA});
    // Adding it again takes it off the unplaced list and gives it the mask kept there.
    m_pMap->AddObject(pA, Point(300, 300));
    EXPECT_EQ(m_pMap->GetObjectMask(pA), 0x48u);
    unplaced.clear();
    m_pMap->CollectUnplaced(unplaced, 0, 0xFFFFFFFFu);
    EXPECT_TRUE(unplaced.empty());

    // Objects the map never saw: mask 1; an unplaced one that is not listed
    // stores no mask; removing it lists it with mask 0.
    GameObject stranger;
    EXPECT_EQ(m_pMap->GetObjectMask(&stranger), 1u);
    m_pMap->SetObjectMask(&stranger, 0x40);
    EXPECT_EQ(m_pMap->GetObjectMask(&stranger), 1u);
    m_pMap->RemoveObject(&stranger);
    EXPECT_EQ(m_pMap->GetObjectMask(&stranger), 0u);
    m_pMap->SetObjectMask(&stranger, 0x40);
    EXPECT_EQ(m_pMap->GetObjectMask(&stranger), 0x40u);
    // The stranger lives on the stack, so it is taken off the list before it goes out of scope.
    // Without a list entry its mask reads 1 again.
    m_pMap->DropUnplaced(&stranger);
    EXPECT_EQ(m_pMap->GetObjectMask(&stranger), 1u);
}

// Counts the slots an area classifies.
class CountingBox : public ZOK::IMapArea {
public:
    // The box spans the whole map, so a walk that did not stop would have 100 slots to classify.
    void GetBBox(Box& out) const override { out = Box(Point(0, 0), Point(16000, 16000)); }
    bool IsPointInside(const Point&) const override { return true; }
    // Answers 1, covered whole. The counter is mutable because the interface's method is const.
    int IntersectsBox(const Box&) const override { return ++m_nClassified, 1; }
    mutable int m_nClassified = 0;
};

// Returns 2 from the first object; a walk must end there and hand the 2 back to its caller.
class StopAtFirst : public ZOK::IMapEnum {
public:
    int OnObject(GameObject*) override { return ++m_nCalls, 2; }
    int m_nCalls = 0;
};

TEST_F(MapTest, AnEnumeratorStopsTheWalk)
{
    Place(Point(100, 100));
    Place(Point(150, 100));
    // This object is in slot (5, 5), away from the two in slot (0, 0). One call and one classified
    // slot show that the walk left both the slot's remaining object and the remaining slots
    // untouched.
    Place(Point(9000, 9000));
    CountingBox area;
    StopAtFirst stop;
    EXPECT_EQ(m_pMap->EnumArea(&area, &stop), 2);
    EXPECT_EQ(stop.m_nCalls, 1);
    EXPECT_EQ(area.m_nClassified, 1);
}

TEST_F(MapTest, ThinLinesAndRimsFindObjectsOnSlotBorders)
{
    // On a line that only crosses the slot (1, 1): every corner and side
    // of it lies far from the line's ends.
    GameObject* pOnLine = Place(Point(2400, 2400));
    CMap::ObjectVector found;
    m_pMap->CollectLine(Point(-100, 2400), Point(16100, 2400), 1, found, 0, 0xFFFFFFFFu);
    EXPECT_EQ(found, CMap::ObjectVector{pOnLine});
    // On a circle's rim, exactly at the first x of the next column.
    GameObject* pOnRim = Place(Point(1600, 800));
    found.clear();
    m_pMap->CollectCircle(Point(800, 800), 800, found, 0, 0xFFFFFFFFu);
    EXPECT_EQ(found, CMap::ObjectVector{pOnRim});
}

// Four swaps in all: the first collects the retired objects, the next two must not delete them,
// and the fourth, the third after collection, does.
TEST_F(MapTest, RetiredObjectsAreDeletedAtTheThirdSwapAfterCollection)
{
    int nDeleted = 0, nKeptDeleted = 0;
    Probe* pProbe = PlaceProbe(Point(100, 100), &nDeleted);
    Probe* pKept = PlaceProbe(Point(5000, 5000), &nKeptDeleted, ZOK::gofKeepRender);
    // Done retires the probe without deleting it: its position becomes invalid and it counts as
    // pending until a swap collects it.
    pProbe->Done();
    pKept->Done();
    EXPECT_EQ(pProbe->GetPos(), ZOK::g_InvalidPos);
    // Where it was last seen: on the ground, flat at 0 in a realm without terrain.
    EXPECT_EQ(m_pMap->GetObjectRenderPos(pKept), Point(5000, 5000, 0));
    // Without gofKeepRender the last place is not kept, so the answer is the empty position.
    EXPECT_EQ(m_pMap->GetObjectRenderPos(pProbe), Point(0, 0, ZUB::kNoZ));
    EXPECT_EQ(m_pMap->GetPendingCount(), 2u);
    CMap::ObjectVector unplaced;
    m_pMap->CollectUnplaced(unplaced, 0, 0xFFFFFFFFu);
    EXPECT_TRUE(unplaced.empty()) << "objects waiting for deletion are hidden";

    m_pMap->SwapChangeLists(); // collects both
    EXPECT_EQ(m_pMap->GetPendingCount(), 0u);
    // Collection also ends what gofKeepRender preserved.
    EXPECT_EQ(m_pMap->GetObjectRenderPos(pKept), Point(0, 0, ZUB::kNoZ));
    m_pMap->SwapChangeLists();
    m_pMap->SwapChangeLists();
    EXPECT_EQ(nDeleted + nKeptDeleted, 0);
    m_pMap->SwapChangeLists();
    EXPECT_EQ(nDeleted, 1);
    EXPECT_EQ(nKeptDeleted, 1);
}

TEST_F(MapTest, SwapsPostponeWhileTheLockIsBusy)
{
    std::atomic<bool> bHeld{false}, bRelease{false}, bReleased{false};
    // Another thread holds the lock, so swaps on this one find it busy. bReleased is set while the
    // lock is still held, so whoever gets the lock next must see it as true.
    std::thread holder([&] {
        Platform::CSLock lock(ZOK::g_LuaLock);
        bHeld = true;
        while (!bRelease)
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        bReleased = true;
    });
    // Without this wait the first swaps could run before the lock is taken.
    while (!bHeld)
        std::this_thread::yield();
    // With nothing pending, a busy lock only puts the swap off and counts it.
    for (int i = 0; i < 10; ++i)
        m_pMap->SwapChangeLists();
    EXPECT_EQ(m_pMap->GetPostponedSwaps(), 10);
    // At 100 pending objects swaps are still put off, which brings the count to 12.
    for (int i = 0; i < 100; ++i)
        PlaceProbe(Point(100 + i, 100), &m_nDeleted)->Done();
    m_pMap->SwapChangeLists();
    m_pMap->SwapChangeLists();
    EXPECT_EQ(m_pMap->GetPostponedSwaps(), 12);
    EXPECT_EQ(m_pMap->GetPendingCount(), 100u);
    // The 101st pending object makes the next swap wait for the lock instead of putting it off
    // again.
    PlaceProbe(Point(50, 50), &m_nDeleted)->Done();
    // Set before the swap, which would otherwise wait forever. The holder then keeps the lock 50
    // ms more, so a swap that did not wait would find bReleased false.
    bRelease = true;
    m_pMap->SwapChangeLists(); // waits for the lock
    EXPECT_TRUE(bReleased);
    // A swap that goes through resets the count and collects all 101 objects.
    EXPECT_EQ(m_pMap->GetPostponedSwaps(), 0);
    EXPECT_EQ(m_pMap->GetPendingCount(), 0u);
    holder.join();
}

TEST_F(MapTest, DirtyBoxes)
{
    Box box;
    // A new map starts dirty as a whole. Taking a box also clears it, so the second call finds
    // nothing.
    EXPECT_TRUE(m_pMap->TakeObjectsDirtyBox(box));
    EXPECT_EQ(box, Box(Point(0, 0), Point(16000, 16000)));
    EXPECT_FALSE(m_pMap->TakeObjectsDirtyBox(box));
    EXPECT_TRUE(m_pMap->TakeMarkedDirtyBox(box));
    EXPECT_FALSE(m_pMap->TakeMarkedDirtyBox(box));

    GameObject* pObject = Place(Point(100, 100), ZOK::efVisibleOnMinimap | ZOK::efHasBillboard);
    // Placing the object made the boxes dirty; they are taken here so that the next ones come from
    // the move alone.
    m_pMap->TakeObjectsDirtyBox(box);
    m_pMap->TakeMarkedDirtyBox(box);
    pObject->SetPosNow(Point(120, 130)); // within one slot
    EXPECT_TRUE(m_pMap->TakeObjectsDirtyBox(box));
    // The box covers the old place and the new one. Its maximum is exclusive, hence 120 + 1 and
    // 130 + 1.
    EXPECT_EQ(box, Box(Point(100, 100), Point(121, 131)));
    EXPECT_TRUE(m_pMap->TakeMarkedDirtyBox(box));
    // x 16000 is just past the map, so the point marks nothing.
    m_pMap->MarkDirtyPoint(Point(16000, 5));
    EXPECT_FALSE(m_pMap->TakeMarkedDirtyBox(box));
}

TEST_F(MapTest, AFullSlotLeavesTheNextObjectUnplaced)
{
    std::vector<GameObject*> objects;
    for (size_t i = 0; i < ZOK::CMapSlot::kMaxEntries; ++i)
        objects.push_back(Place(Point(10, 10)));
    // The slot is full, so this object goes to the unplaced list, which still keeps its mask.
    GameObject* pExtra = Place(Point(20, 20), 0x40);
    EXPECT_EQ(m_pMap->GetObjectMask(pExtra), 0x40u);
    // Indices start at 0, so the last of 32767 entries has 32766.
    EXPECT_EQ(objects.back()->m_slotIndex, 32766);
    CMap::ObjectVector unplaced;
    m_pMap->CollectUnplaced(unplaced, 0, 0xFFFFFFFFu);
    EXPECT_EQ(unplaced, CMap::ObjectVector{pExtra});
    // It joins the grid once there is room where it moves.
    pExtra->SetPosNow(Point(5000, 5000));
    EXPECT_EQ(m_pMap->GetObjectMask(pExtra), 0x40u);
    EXPECT_TRUE(Has(All(), pExtra));
}

TEST_F(MapTest, AlwaysRenderedListForgetsDeletedObjects)
{
    int nDeleted = 0;
    Probe* pProbe = PlaceProbe(Point(100, 100), &nDeleted);
    m_pMap->AppendObjectList(pProbe);
    // The list takes the same object twice, and deleting the object must remove both entries.
    m_pMap->AppendObjectList(pProbe);
    EXPECT_EQ(m_pMap->GetObjectList().size(), 2u);
    delete pProbe;
    EXPECT_TRUE(m_pMap->GetObjectList().empty());
}

// An object whose record is its position alone: the map's records nest
// object records, and these tests need only where each object stands.
class SavedProbe : public GameObject {
public:
    static constexpr uint32_t kTag = ZUB::MakePersistTag("tgob");

    uint32_t GetClassTag() override { return kTag; }
    // One method for both directions: writing stores the position, reading fills pos and then
    // moves the object there. An invalid position is left alone, so an object saved without a
    // place comes back without one. A null result means success.
    ZUB::ErrorCategory Persist(ZUB::IPersistStream* pStream) override
    {
        Point pos = GetPos();
        if (ZUB::ErrorCategory err = ZUB::PersistPoint(pStream, pos))
            return err;
        if (!pStream->IsWriting() && pos != ZOK::g_InvalidPos)
            SetPosNow(pos);
        return nullptr;
    }
};

// Registers the maker during static initialization, before any test runs, so that a reading stream
// can create a SavedProbe from its tag.
struct SavedProbeRegistration {
    SavedProbeRegistration()
    {
        ZUB::CPersistFactory::Get()->Register(SavedProbe::kTag, []() -> ZUB::IPersistent* { return new SavedProbe; });
    }
} s_SavedProbeRegistration;

class MapBytes : public MapTest {
protected:
    // Hides the fixture's Place, because objects in these tests need a record that the stream can
    // write and read back.
    GameObject* Place(const Point& p, uint32_t nMask = 1)
    {
        GameObject* pObject = new SavedProbe();
        pObject->SetPosNow(p);
        m_pMap->SetObjectMask(pObject, nMask);
        return pObject;
    }
    ZOKTest::Bytes SaveMap(CMap* pMap)
    {
        return ZOKTest::WriteBytes([pMap](ZUB::IPersistStream* p) {
            // PersistPointer takes its pointer by reference and as IPersistent, so a local copy is
            // passed.
            ZUB::IPersistent* pObject = pMap;
            return p->PersistPointer(pObject);
        });
    }
    // Reads a map record; every object the stream made is deleted when the
    // read failed (nobody else owns them then).
    // The objects read back are not filed in the session's map: the map
    // being read is not the session's.
    ZUB::ErrorCategory LoadMap(const ZOKTest::Bytes& bytes, CMap*& pOut)
    {
        pOut = nullptr;
        ZOK::GameSession* pSession = g_pGameSession;
        // With no session, SetPosNow in SavedProbe::Persist has no map to file the object in. The
        // lambda's result is kept in err so that the session is restored on failure too.
        g_pGameSession = nullptr;
        ZUB::ErrorCategory err = ZOKTest::ReadBytes(bytes, [&](ZUB::IPersistStream* p) {
            ZUB::IPersistent* pObject = nullptr;
            ZUB::ErrorCategory e = p->PersistPointer(pObject);
            auto* pReader = static_cast<ZUB::CStreamPSRead*>(p);
            if (e) {
                for (ZUB::IPersistent* pMade : pReader->GetPlainObjects())
                    delete pMade;
            } else {
                // Null when the record held something other than a map. On success the caller owns
                // the map and deletes it.
                pOut = dynamic_cast<CMap*>(pObject);
            }
            return e;
        });
        g_pGameSession = pSession;
        return err;
    }
};

TEST_F(MapBytes, RoundTrip)
{
    Place(Point(100, 100), 0x48);
    Place(Point(200, 100), 0x2);
    Place(Point(9000, 15000), 0x100);
    // A negative x puts this one in the shared slot, so the saved map has grid, shared and
    // unplaced objects.
    Place(Point(-5, 5), 0x4);
    GameObject* pGone = Place(Point(300, 300), 0x80);
    m_pMap->RemoveObject(pGone);
    const ZOKTest::Bytes bytes = SaveMap(m_pMap);
    CMap* pBack = nullptr;
    ASSERT_EQ(LoadMap(bytes, pBack), nullptr);
    ASSERT_NE(pBack, nullptr);
    // Writing the copy again must give the same bytes, which also covers fields that the checks
    // below do not look at.
    EXPECT_EQ(SaveMap(pBack), bytes);
    CMap::ObjectVector all, shared, unplaced;
    pBack->CollectAll(all, 0, 0xFFFFFFFFu);
    pBack->CollectGlobal(shared, 0, 0xFFFFFFFFu);
    pBack->CollectUnplaced(unplaced, 0x80, 0xFFFFFFFFu);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(pBack->GetObjectMask(all[0]), 0x48u);
    // The order within a slot survives: (200, 100) was placed second in its slot and keeps index
    // 1.
    EXPECT_EQ(all[1]->m_slotIndex, 1);
    EXPECT_EQ(shared.size(), 1u);
    EXPECT_EQ(unplaced.size(), 1u);
    Box box;
    // A map just read is dirty as a whole, like a new one.
    EXPECT_TRUE(pBack->TakeMarkedDirtyBox(box));
    EXPECT_EQ(box, Box(Point(0, 0), Point(16000, 16000)));
    delete pBack;
}

TEST_F(MapBytes, DamagedRecordsAreRefused)
{
    Place(Point(100, 100), 0x48);
    const ZOKTest::Bytes good = SaveMap(m_pMap);
    // After the tag: six int32 sizes, then the slot counts; the first slot
    // record (union mask, count) follows.
    const size_t nCountX = 4 + 24, nFirstEntries = nCountX + 8 + 4;
    struct Case {
        size_t nAt;
        uint32_t nValue;
        const char* szDetail;
    } cases[] = {
        {nCountX, 9, "slot counts"},
        {4 + 12, 0, "slot counts"},
        {nFirstEntries, 0x7FFFu, "map slot entries"},
        {nFirstEntries, 0x10000u, "more than 32767"},
    };
    for (const Case& c : cases) {
        ZOKTest::Bytes bad = good;
        ZOKTest::PutU32(bad, c.nAt, c.nValue);
        CMap* pBack = nullptr;
        EXPECT_STREQ(LoadMap(bad, pBack), "Persist Error") << c.nAt;
        EXPECT_NE(std::string(ZUB::GetLastErrorText()).find(c.szDetail), std::string::npos)
            << ZUB::GetLastErrorText();
        EXPECT_EQ(pBack, nullptr);
    }
    // Cut at half its length, the record ends before its fields do, and the read must fail.
    ZOKTest::Bytes cut(good.begin(), good.begin() + good.size() / 2);
    CMap* pBack = nullptr;
    EXPECT_NE(LoadMap(cut, pBack), nullptr);
    // The unplaced count is the last field before the end.
    ZOKTest::Bytes bad = good;
    // The test leaves no object unplaced, so no entries follow this count and it fills the last 4
    // bytes.
    ZOKTest::PutU32(bad, bad.size() - 4, 0xFFFFFFFFu);
    EXPECT_STREQ(LoadMap(bad, pBack), "Persist Error");
    EXPECT_NE(std::string(ZUB::GetLastErrorText()).find("unplaced objects"), std::string::npos);
}

// A one-slot map (1600 x 1600) whose slot holds the given entries.
ZOKTest::Bytes OneSlotMap(const std::vector<ZUB::IPersistent*>& entries)
{
    return ZOKTest::WriteBytes([&entries](ZUB::IPersistStream* p) {
        // Written field by field, not through a CMap, so that a test can store entries a real map
        // would not hold. The order must match what CMap reads, starting with the class tag that
        // PersistPointer looks up.
        uint32_t nTag = CMap::kClassTag, nOne = 1, nZero = 0, nCount = static_cast<uint32_t>(entries.size());
        int32_t aSizes[] = {1600, 1600, ZUB::kNoZ, 1600, 1600, 0};
        int32_t aBox[] = {0, 0, ZUB::kNoZ, 1600, 1600, ZUB::kNoZ};
        p->PersistUInt32(nTag);
        for (int32_t& n : aSizes)
            p->PersistInt32(n);
        // One column, one row, and a union mask of 1 that agrees with the entries' masks below.
        p->PersistUInt32(nOne);
        p->PersistUInt32(nOne);
        p->PersistUInt32(nOne);
        p->PersistUInt32(nCount);
        for (ZUB::IPersistent* pEntry : entries) {
            p->PersistUInt32(nOne);
            p->PersistPointer(pEntry);
        }
        for (int32_t& n : aBox)
            p->PersistInt32(n);
        p->PersistUInt32(nZero); // shared slot: union, count, box
        p->PersistUInt32(nZero);
        for (int32_t& n : aBox)
            p->PersistInt32(n);
        return p->PersistUInt32(nZero); // unplaced
    });
}

TEST_F(MapBytes, EntriesMustBeGameObjectsOnceAndWhereTheyStand)
{
    GameObject* pObject = Place(Point(100, 100));
    CMap* pBack = nullptr;
    // The handmade record is accepted with a proper entry, so the refusals below come from the
    // entries and not from the layout.
    ASSERT_EQ(LoadMap(OneSlotMap({pObject}), pBack), nullptr);
    delete pBack;
    // SceneParams can be written to a stream but is not a GameObject, so it may not be a slot
    // entry.
    ZOK::SceneParams scene;
    EXPECT_STREQ(LoadMap(OneSlotMap({&scene}), pBack), "Persist Error");
    EXPECT_STREQ(LoadMap(OneSlotMap({pObject, pObject}), pBack), "Persist Error");
    // At x 5000 the object stands outside the only slot, which ends at 1600, yet the record files
    // it there.
    pObject->SetPosNow(Point(5000, 100));
    EXPECT_STREQ(LoadMap(OneSlotMap({pObject}), pBack), "Persist Error");
}

} // namespace
