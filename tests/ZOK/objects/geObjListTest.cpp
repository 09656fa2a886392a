/*
 * Covers lists of handles as they are walked and saved. Iteration resolves entries on the way,
 * passes over those without an object and writes 0 over stale ones, so a plain walk can change the
 * list. A saved list is a reserved word, a count and 4 bytes per handle. Reading one also sets
 * check bytes in the handle table, so that table must exist first.
 */
#include "ZOK/objects/geObjList.h"

#include <gtest/gtest.h>

#include <vector>

#include "../world/geTestStreams.h"
#include "geObjectTestUtil.h"

namespace {

using ZOK::g_pHandleManager;
using ZOK::GameObject;
using ZOK::Handle;
using ZOK::ObjList;
using ZOKTest::Bytes;
using ZOKTest::FakeObject;

class ObjLists : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(ZOK::HandleManager::Create(8, 12), nullptr); }
    void TearDown() override { ZOK::HandleManager::Destroy(); }

    Handle Alloc(int n) { return g_pHandleManager->MakeHandle(g_pHandleManager->AllocAsync(FakeObject(n))); }
    // The shift drops the check byte and keeps the sign: -512 gives slot -2.
    void Kill(Handle h) { g_pHandleManager->FreeAsync(h >> 8); }

    static std::vector<GameObject*> Walk(ObjList& list)
    {
        std::vector<GameObject*> seen;
        for (GameObject* pObject : list)
            seen.push_back(pObject);
        return seen;
    }
};

TEST_F(ObjLists, WalksSkipDeadEntriesAndClearOnlyStaleOnes)
{
    // These take slots -1, -2 and -3 in that order, so dead is the handle of slot -2 and goes
    // stale with the next line.
    const Handle a = Alloc(1), dead = Alloc(2), b = Alloc(3);
    Kill(dead);
    ObjList list;
    for (Handle h : {Handle(0), dead, Handle(17), a, b, a})
        list.push_back(h);
    EXPECT_EQ(Walk(list), (std::vector<GameObject*>{FakeObject(1), FakeObject(3), FakeObject(1)}))
        << "an object listed twice is visited twice";
    EXPECT_EQ(list.size(), 6u);
    EXPECT_EQ(list[1], Handle(0)) << "the stale entry is cleared in place";
    EXPECT_EQ(list[2], Handle(17)) << "a value below 256 is skipped, not cleared";

    ObjList tail;
    // The first list cleared its own copy, so dead itself still has its stale value here.
    for (Handle h : {dead, dead, b})
        tail.push_back(h);
    ObjList::iterator it = tail.MakeIterator(0);
    EXPECT_EQ(it.GetIndex(), 2u) << "live entries at the end only: the walk starts on the first of them";
    EXPECT_EQ(it.GetObject(), FakeObject(3));
    it.Next();
    EXPECT_TRUE(it.IsEnd());
    EXPECT_EQ(it.GetObject(), nullptr);
}

TEST_F(ObjLists, SavedListsHoldLiveHandlesAndZeros)
{
    ObjList empty;
    empty.m_nReserved = 9;
    EXPECT_EQ(ZOKTest::WriteBytes([&](ZUB::IPersistStream* p) { return empty.Persist(p); }),
              (Bytes{9, 0, 0, 0, 0, 0, 0, 0}));

    const Handle a = Alloc(1), dead = Alloc(2);
    Kill(dead);
    ObjList list;
    list.push_back(a);
    list.push_back(dead);
    const Bytes bytes = ZOKTest::WriteBytes([&](ZUB::IPersistStream* p) { return list.Persist(p); });
    // Two header words of 4 bytes and two handles of 4; the dead one starts at offset 12.
    ASSERT_EQ(bytes.size(), 16u);
    EXPECT_EQ(Bytes(bytes.begin() + 12, bytes.end()), Bytes(4, 0)) << "the dead entry is saved as 0";

    g_pHandleManager->Reset();
    ObjList read;
    ASSERT_EQ(ZOKTest::ReadBytes(bytes, [&](ZUB::IPersistStream* p) { return read.Persist(p); }), nullptr);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0], a);
    EXPECT_EQ(g_pHandleManager->GetCheckByte(a >> 8), static_cast<uint8_t>(a)) << "reading restores the check byte";

    Bytes longer = bytes;
    // Offset 4 holds the count, so the stream now promises 1000 entries but carries two.
    ZOKTest::PutU32(longer, 4, 1000);
    EXPECT_EQ(ZOKTest::ReadBytes(longer, [&](ZUB::IPersistStream* p) { return read.Persist(p); }),
              ZUB::g_szPersistError);
    EXPECT_EQ(read.size(), 2u) << "a failed read keeps the list";
}

} // namespace
