/*
 * Exercises the game object from pool to destruction: allocation, flags, map mask, fade distances,
 * the lazily made extension, path ownership, attached children and the render snapshot. Apart from
 * the pool arithmetic, the tests run in the ObjectTest fixture, which supplies the handle table,
 * the realm's map and a terrain whose slope sets ground heights. A test files its class record
 * with DefineClass before Make can create from it. Objects left alive go with the session's map,
 * so a test that supplies its own pool memory must get rid of its objects before that memory goes.
 */
#include "ZOK/objects/geObject.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <vector>

#include "ZOK/objects/geRenderObj.h"
#include "ZOK/pathfinding/pfPath.h"
#include "ZOK/world/geMap.h"
#include "ZOK/world/geSurfaceCache.h"
#include "ZUB/core/crAlloc.h"
#include "geObjectTestUtil.h"

namespace {

using ZOK::GameObject;
using ZOK::Handle;
using ZUB::kNoZ;
using ZUB::Point;

using Objects = ZOKTest::ObjectTest;

// Stands in where a test needs only the presence of a render object; its spot transform is the
// origin for whatever spot is asked.
class NullRenderObj : public ZOK::IRenderObj {
public:
    void GetSpotTransform(int, Point& out, int) override { out = Point(0, 0, 0); }
};

// Pool memory comes from the caller and may start at any address, so the block sizes include room
// to move the start up to a 128-byte boundary.
TEST(ObjectPools, BlocksAreSizedAndAlignedByTheRecordSizes)
{
    EXPECT_EQ(GameObject::GetObjectBlockSize(1000), 1002 * sizeof(GameObject));
    EXPECT_EQ(GameObject::GetExtensionBlockSize(10), 10 * sizeof(ZOK::GameObjectEx) + 128);
    static_assert(2 * sizeof(GameObject) >= 128, "the two spare records cover the alignment");
    // The buffer is itself aligned to 128, so s_Block + 128 is the next boundary for offsets 0, 1
    // and 127 alike. The start moves by 128, 127 and 1 bytes, never by 0.
    alignas(128) static uint8_t s_Block[512];
    EXPECT_EQ(GameObject::GetPoolStart(s_Block), s_Block + 128) << "an aligned start moves a whole 128 bytes";
    EXPECT_EQ(GameObject::GetPoolStart(s_Block + 1), s_Block + 128);
    EXPECT_EQ(GameObject::GetPoolStart(s_Block + 127), s_Block + 128);
}

TEST_F(Objects, AnEmptyObjectPoolFailsCreateAndIsLoggedOnce)
{
    ZOKTest::DefineClass("Rock");
    // These vectors are the storage of the records. They are freed when the test body ends, before
    // TearDown, so the objects must be deleted and the allocators destroyed by then.
    std::vector<uint8_t> objects(GameObject::GetObjectBlockSize(2)), extensions(GameObject::GetExtensionBlockSize(2));
    GameObject::CreateAllocators(2, 2, GameObject::GetPoolStart(objects.data()), GameObject::GetPoolStart(extensions.data()));
    GameObject* a = Make("Rock");
    GameObject* b = Make("Rock");
    EXPECT_TRUE(GameObject::GetObjectAllocator()->IsValidBlock(a));
    EXPECT_EQ(GameObject::Create(ZUB::InternedStr("Rock"), ZOK::g_InvalidPos), nullptr);
    // The second failure is there for the log count: two refused creations, one message.
    EXPECT_EQ(GameObject::Create(ZUB::InternedStr("Rock"), ZOK::g_InvalidPos), nullptr);
    EXPECT_EQ(LogCount("[Engine] MaxGameObjectCount"), 1);
    delete a;
    // With b still alive, the record a gave back is the only free one, so the new object must land
    // at the same address.
    GameObject* c = Make("Rock");
    EXPECT_EQ(c, a) << "the record went back to the pool";
    EXPECT_EQ(GameObject::Create(ZUB::InternedStr("Nothing"), ZOK::g_InvalidPos), nullptr) << "no class record";
    delete b;
    delete c;
    GameObject::DestroyAllocators();
}

// The fatal-error handler of the program ends the run; here it reports the
// text and exits.
int ExitWithText(const char* szText, const char*, int)
{
    std::fputs(szText, stderr);
    // _exit skips static destructors and exit handlers in the forked child; stderr is unbuffered,
    // so the text is already out. Code 3 is what the EXPECT_EXIT below looks for.
    _exit(3);
}

TEST_F(Objects, AnEmptyExtensionPoolIsFatal)
{
    ZOKTest::DefineClass("Rock");
    std::vector<uint8_t> objects(GameObject::GetObjectBlockSize(4)), extensions(GameObject::GetExtensionBlockSize(1));
    GameObject::CreateAllocators(4, 1, GameObject::GetPoolStart(objects.data()), GameObject::GetPoolStart(extensions.data()));
    // Takes the single extension record; the object pool still has room, so only the extension
    // pool can run out.
    Make("Rock")->MakeExtension();
    GameObject* pSecond = Make("Rock");
    // The statement runs in a child process, so neither the print hook nor the failed extension
    // reaches this process, and pSecond stays as it was.
    EXPECT_EXIT(
        {
            ZUB::Debug::SetPrintHook(&ExitWithText);
            pSecond->MakeExtension();
        },
        ::testing::ExitedWithCode(3), "\\[Engine\\] MaxGameObjectExCount");
    // Both objects live in the local vectors, so the session and its map must delete them while
    // the allocators and the memory still exist. TearDown's own reset then finds nothing to do.
    m_pSession.reset();
    GameObject::DestroyAllocators();
}

TEST_F(Objects, FlagChangesAndTheirSideEffects)
{
    WriteEntity("Pole", R"(<entity><state id="idle"><attach name="top" spot_pos="0,0,100"/></state></entity>)");
    LoadFolders();
    ZOKTest::DefineClass("Pole", 0, ZOK::FindEntity("Pole"));
    ZOKTest::DefineClass("Rock");
    // The ground at x = 1000 is 1000 x 10 / 200 = 50; with the later slope of 20 it is 100. A
    // reading of 50 after that change therefore proves the cached value was used.
    SetSlope(10);
    GameObject* pObject = Make("Rock", Point(1000, 1000));
    EXPECT_EQ(pObject->GetVisualPos(0).z, 50) << "on the ground: the cached ground height";

    // The cached ground z survives a transform flag but not a changed bit.
    SetSlope(20);
    // Cleared first, so that finding the bits afterwards shows SetFlags raised them itself.
    pObject->ClearFlags(ZOK::kGofChangedBits);
    pObject->SetFlags(ZOK::gofOnGround);
    EXPECT_EQ(pObject->GetFlags() & ZOK::kGofChangedBits, ZOK::kGofChangedBits);
    EXPECT_EQ(pObject->GetVisualPos(0).z, 50);
    pObject->SetFlags(ZOK::kGofPosChanged);
    EXPECT_EQ(pObject->GetVisualPos(0).z, 100);

    pObject->SetFlags(ZOK::kGofWantsRenderObj);
    EXPECT_FALSE(pObject->GetFlags() & ZOK::kGofWantsRenderObj) << "only while a render object exists";
    pObject->SetRenderObj(new NullRenderObj());
    pObject->SetFlags(ZOK::kGofWantsRenderObj);
    EXPECT_TRUE(pObject->GetFlags() & ZOK::kGofWantsRenderObj);

    GameObject* pPole = Make("Pole", Point(2000, 2000));
    GameObject* pChild = Make("Pole");
    GameObject* pGrandChild = Make("Rock");
    pPole->Attach(pChild, 0);
    pChild->Attach(pGrandChild, 0);
    // The real-time flag goes down through both levels of attached objects, while the sync flag
    // stays on the object it was set on.
    pPole->SetFlags(ZOK::gofRealTimeAnim | ZOK::gofSyncState);
    for (GameObject* p : {pChild, pGrandChild}) {
        EXPECT_TRUE(p->GetFlags() & ZOK::gofRealTimeAnim);
        EXPECT_FALSE(p->GetFlags() & ZOK::gofSyncState);
    }
    pPole->ClearFlags(ZOK::gofRealTimeAnim);
    EXPECT_FALSE(pGrandChild->GetFlags() & ZOK::gofRealTimeAnim);

    std::vector<GameObject*>& always = GameObject::GetAlwaysRenderableList();
    pObject->SetFlags(ZOK::gofAlwaysRenderable);
    // Setting the flag again must not enter the object a second time; the list compared below also
    // keeps the order in which the flags were set.
    pObject->SetFlags(ZOK::gofAlwaysRenderable);
    pGrandChild->SetFlags(ZOK::gofAlwaysRenderable);
    EXPECT_EQ(always, (std::vector<GameObject*>{pObject, pGrandChild}));
    pObject->ClearFlags(ZOK::gofAlwaysRenderable);
    EXPECT_EQ(always, (std::vector<GameObject*>{pGrandChild}));
    delete pGrandChild;
    EXPECT_TRUE(always.empty()) << "a destroyed object leaves the list";
}

TEST_F(Objects, EnumFlagsAreTheMapMask)
{
    ZOKTest::DefineClass("Rock");
    GameObject* pObject = Make("Rock", Point(100, 100));
    // Written through the map and read back through the object: both work on the same mask.
    m_pMap->SetObjectMask(pObject, ZOK::efVisible);
    pObject->SetEnumFlags(ZOK::efUnit);
    EXPECT_EQ(pObject->GetEnumFlags(), ZOK::efVisible | ZOK::efUnit) << "SetEnumFlags only adds";
    pObject->ClearEnumFlags(ZOK::efVisible);
    EXPECT_EQ(pObject->GetEnumFlags(), ZOK::efUnit);
    ZOK::SetSurfaceCacheFrame(1);
    uint32_t nFrame = 0;
    for (uint32_t nFlag : {ZOK::efNoSurfaces, ZOK::efNoGeometricSurf}) {
        // Set comes before clear so that the second pass has a bit to remove; a change in either
        // direction must drop the cached surfaces.
        for (bool bSet : {true, false}) {
            ZOK::StoreObjectSurfaces(pObject, ZOK::kSurfWalk, {});
            // Proves the entry exists, so its absence below can only come from the flag change.
            ASSERT_TRUE(ZOK::GetSurfaceCacheEntryFrame(pObject, nFrame));
            if (bSet)
                pObject->SetEnumFlags(nFlag);
            else
                pObject->ClearEnumFlags(nFlag);
            EXPECT_FALSE(ZOK::GetSurfaceCacheEntryFrame(pObject, nFrame)) << nFlag << bSet << ": forgotten";
        }
    }
    ZOK::StoreObjectSurfaces(pObject, ZOK::kSurfWalk, {});
    pObject->ClearEnumFlags(ZOK::efUnit);
    EXPECT_TRUE(ZOK::GetSurfaceCacheEntryFrame(pObject, nFrame)) << "other bits keep the entry";
    // The cache outlives the test and its objects, so the entry and the frame number are put back.
    ZOK::ClearSurfaceCache();
    ZOK::SetSurfaceCacheFrame(0);
    pObject->SetPlayer(3);
    // A new player replaces the old one's bit: after 3 and then 5 only the flag of player 5 is
    // left.
    pObject->SetPlayer(5);
    EXPECT_EQ(pObject->GetPlayer(), 5);
    EXPECT_EQ(pObject->GetEnumFlags() & ZOK::efPlayerFlags, ZOK::PlayerFlag(5));

    // Takes the map away and deletes pObject with it, so only the stack object may be used from
    // here on.
    m_pSession.reset();
    GameObject stray;
    stray.SetEnumFlags(ZOK::efUnit);
    EXPECT_EQ(stray.GetEnumFlags(), 1u) << "without a map";
}

// The word packs the far distance above the low six bits, which hold the width of the fade, at
// most 63. For 300, 300, 20 it is 310 x 64 + 20 = 19860. A class without fade distances gives 0.
TEST_F(Objects, TheVisibilityWordComesFromTheFadeDistances)
{
    ZOK::ObjectClass* pClass = ZOKTest::DefineClass("Rock");
    GameObject* pPlain = Make("Rock", Point(100, 100));
    EXPECT_EQ(pPlain->GetVisibilityWord(), 0);
    EXPECT_TRUE(pPlain->GetEnumFlags() & ZOK::efVisibleAfterFCR);

    struct Case {
        int n, f, w;
        int nFar, nWidth;
    } cases[] = {
        {300, 300, 20, 310, 20}, // d = n: far = d + w/2, near = d - w/2
        {10, 300, -1, 0, 63},    // near far below far: the full 63
        {500, 500, 2000, 1023, 63},
    };
    for (const Case& c : cases) {
        pClass->m_nFadeDistanceMin = c.n;
        pClass->m_nFadeDistanceMax = c.f;
        pClass->m_nFadeDistanceRange = c.w;
        GameObject* pObject = Make("Rock", Point(200, 100));
        const int nWord = pObject->GetVisibilityWord();
        // A zero marks a far distance that depends on the object's handle and so can't be given in
        // the table.
        if (c.nFar) {
            EXPECT_EQ(nWord >> 6, c.nFar) << c.n << "," << c.f;
        }
        EXPECT_EQ(nWord & 63, c.nWidth) << c.n << "," << c.f;
        EXPECT_EQ((pObject->GetEnumFlags() & ZOK::efVisibleAfterFCR) != 0, (nWord >> 6) > 90) << c.n;
    }
    // The spread is a number of the handle's slot, not of the address.
    pClass->m_nFadeDistanceMin = 100;
    pClass->m_nFadeDistanceMax = 900;
    pClass->m_nFadeDistanceRange = -1;
    GameObject* pFirst = Make("Rock");
    const Handle handle = pFirst->GetHandle();
    const int nWord = pFirst->GetVisibilityWord();
    // The product wraps at 32 bits. The distance is 100 plus a remainder of 0 to 799, and the far
    // end lies 400 beyond it, half of 900 - 100, as a range of -1 uses the whole span. A remainder
    // of 200 gives 100 + 200 + 400 = 700; from 523 up the cap of 1023 applies.
    const uint32_t k = static_cast<uint32_t>(handle >> 8) * 1534524522u;
    EXPECT_EQ(nWord >> 6, std::min(1023, 100 + static_cast<int>((k >> 8) % 800) + 400));
}

TEST_F(Objects, TheDefaultExtensionIsSharedUntilAChangeNeedsOne)
{
    ZOKTest::DefineClass("Rock");
    GameObject* pObject = Make("Rock", Point(100, 100));
    EXPECT_FALSE(pObject->HasExtension());
    EXPECT_EQ(pObject->GetAnimSpeedModifier(), 100);
    EXPECT_EQ(pObject->GetColor(), 0xFFFFFFFFu);
    EXPECT_EQ(pObject->GetAttachSpot(), -1);
    // Zero is what the shared default already holds, so storing it changes nothing.
    pObject->SetUserDataEx(3, 0);
    EXPECT_FALSE(pObject->HasExtension()) << "a zero user word needs no extension";
    pObject->SetUserDataEx16(3, 7, 9);
    EXPECT_TRUE(pObject->HasExtension());
    int nUpper, nLower;
    pObject->GetUserDataEx16(3, nUpper, nLower);
    EXPECT_EQ(nUpper, 7);
    EXPECT_EQ(nLower, 9);
    EXPECT_EQ(pObject->GetUserDataEx(8), 0);

    EXPECT_FALSE(ZOK::GameObjectEx::CheckDefaultComparison());
    // The time is set before Make so that the birth time differs from the default's and shows up
    // as a second differing member beside the colour.
    SetTime(1234);
    GameObject* pOther = Make("Rock");
    pOther->SetColor(5);
    EXPECT_TRUE(ZOK::GameObjectEx::DiffersFromDefault(pOther->GetEx()));
    EXPECT_EQ(LogCount("\tm_color member is different"), 1);
    EXPECT_EQ(LogCount("\tm_tBorn member is different"), 1) << "born at the session's game time";
    EXPECT_EQ(pOther->GetBornTime(), 1234);
}

// Leak checking catches a path that is neither kept nor destroyed.
TEST_F(Objects, AnObjectOwnsItsPath)
{
    ZOKTest::DefineClass("Rock");
    GameObject* pObject = Make("Rock", Point(100, 100));
    pObject->SetPath(new ZOK::CPath());
    ZOK::IPath* pSecond = new ZOK::CPath();
    // Replacing a path destroys the one held before.
    pObject->SetPath(pSecond);
    pObject->SetFlags(ZOK::gofWaitingGC);
    // While the object waits for collection, a new path is refused and destroyed at once, and the
    // held one stays.
    pObject->SetPath(new ZOK::CPath());
    // Passing the path already held must not destroy it, even in this state.
    pObject->SetPath(pSecond);
    EXPECT_EQ(pObject->GetPath(), pSecond) << "an ended object keeps its path";
    pObject->ClearFlags(ZOK::gofWaitingGC);
    pObject->SetPath(nullptr);
    EXPECT_EQ(pObject->GetPath(), nullptr);
}

TEST_F(Objects, DestroyingAnObjectReleasesItsHandleAndItsChildren)
{
    WriteEntity("Pole", R"(<entity><state id="idle"><attach name="top" spot_pos="0,0,100"/></state></entity>)");
    LoadFolders();
    ZOKTest::DefineClass("Pole", 0, ZOK::FindEntity("Pole"));
    GameObject* pParent = Make("Pole", Point(100, 100));
    Handle children[3];
    for (Handle& h : children) {
        GameObject* pChild = Make("Pole");
        pParent->Attach(pChild, 0);
        h = pChild->GetHandle();
    }
    Handle parent = pParent->GetHandle();
    // Counted while the whole tree is alive: the parent and three children make the four handles
    // that must be given back.
    const uint32_t nLive = ZOK::g_pHandleManager->GetAllocatedAsync();
    delete pParent;
    // ResolveHandle takes the variable by reference and zeroes it when the handle is stale, which
    // the next check relies on.
    EXPECT_EQ(ZOK::ResolveHandle(parent), nullptr);
    EXPECT_EQ(parent, Handle(0)) << "stale: cleared";
    for (Handle& h : children)
        EXPECT_EQ(ZOK::ResolveHandle(h), nullptr);
    EXPECT_EQ(ZOK::g_pHandleManager->GetAllocatedAsync(), nLive - 4);
    ZOK::CMap::ObjectVector all;
    m_pMap->CollectAll(all, 0, 0xFFFFFFFFu);
    EXPECT_TRUE(all.empty()) << "nothing of the tree is left in the map";
}

TEST_F(Objects, ARenderSnapshotTakesTheChangedBits)
{
    ZOKTest::DefineClass("Rock");
    GameObject* pObject = Make("Rock", Point(100, 200, 30));
    pObject->SetAngle(600, 0, 0);
    ZOK::ObjectRenderSnapshot snapshot;
    // Taking the snapshot moves the changed bits: they are copied into it and cleared on the
    // object, so a second snapshot would not report the same change again.
    pObject->MakeRenderSnapshot(0, snapshot);
    EXPECT_EQ(snapshot.m_Pos, Point(100, 200, 30));
    EXPECT_EQ(snapshot.m_nAngle, 600);
    EXPECT_EQ(snapshot.m_nFlags & ZOK::kGofChangedBits, ZOK::kGofChangedBits);
    EXPECT_EQ(snapshot.m_nColorModifier, 0x64646464u);
    EXPECT_FALSE(pObject->GetFlags() & ZOK::kGofChangedBits);
    EXPECT_FALSE(pObject->IsPosChanged());
}

} // namespace
