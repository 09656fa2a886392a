/*
 * Exercises the table that turns 32-bit handles into object pointers. A handle is the slot number
 * times 256 plus the slot's check byte; freeing a slot raises that byte, so a handle kept from
 * before stops matching and becomes 0 when resolved. Async slots are negative and sync slots
 * positive, with a free list for either kind, and slot 0 is refused on both. The fixture creates 8
 * slots, 4 of them async, and the tests reach them through g_pHandleManager. Create and Persist
 * return null on success and an error text otherwise.
 */
#include "ZOK/objects/geHandle.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "../world/geTestStreams.h"
#include "geObjectTestUtil.h"

namespace {

using ZOK::g_pHandleManager;
using ZOK::GameObject;
using ZOK::Handle;
using ZOK::HandleManager;
using ZOKTest::FakeObject;

class Handles : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(HandleManager::Create(4, 8), nullptr); }
    void TearDown() override { HandleManager::Destroy(); }

    Handle Alloc(GameObject* pObject)
    {
        return g_pHandleManager->MakeHandle(g_pHandleManager->AllocAsync(pObject));
    }
};

TEST_F(Handles, SlotsComeInOrderAndFreedSlotsComeBackLast)
{
    HandleManager& table = *g_pHandleManager;
    EXPECT_EQ(table.GetMinIndex(), -4);
    EXPECT_EQ(table.GetMaxIndex(), 3);
    std::vector<int32_t> slots;
    for (int i = 0; i < 3; ++i)
        slots.push_back(table.AllocAsync(FakeObject(i)));
    EXPECT_EQ(slots, (std::vector<int32_t>{-1, -2, -3}));
    // Three of the four async slots are taken, so the free list holds just -4; freeing -1 puts it
    // behind, giving -4, -1.
    table.FreeAsync(-1);
    EXPECT_EQ(table.AllocAsync(FakeObject(3)), -4) << "the freed slot waits behind every other free slot";
    EXPECT_EQ(table.AllocAsync(FakeObject(4)), -1);
    // -1 * 256 is 0xFFFFFF00, and the one free so far has raised the check byte from 0 to 1.
    EXPECT_EQ(table.MakeHandle(-1), Handle(static_cast<int32_t>(0xFFFFFF01u))) << "check byte one higher";
    EXPECT_EQ(table.GetAllocatedAsync(), 4u);
    EXPECT_EQ(table.GetAllocations(), 5u);
    table.FreeAsync(-1);
    table.FreeAsync(-1);
    EXPECT_EQ(table.GetAllocatedAsync(), 3u) << "a slot already free is not freed twice";
}

TEST_F(Handles, ResolutionClearsStaleHandlesOnly)
{
    HandleManager& table = *g_pHandleManager;
    Handle live = Alloc(FakeObject(1));
    Handle dead = Alloc(FakeObject(2));
    // GetSlot runs while the handle still resolves, so dead keeps its value, -512, after the slot
    // is freed.
    table.FreeAsync(dead.GetSlot());
    // live is -256. dead is slot -2 with check byte 0, while the slot itself is now at 1. Slots
    // run from -4 to 3, so -5 * 256 and 4 * 256 miss the table by one at either end. Values from 0
    // to 255 would name slot 0; they are no handles and are left as they are.
    struct Case {
        int32_t nValue;
        bool bObject;
        int32_t nAfter;
    } cases[] = {
        {live, true, live},
        {0, false, 0},
        {255, false, 255},
        {7, false, 7}, // no handle, though slot 0's check byte differs
        {dead, false, 0},
        {static_cast<int32_t>(-5 * 256), false, 0}, // below the table
        {4 * 256, false, 0},                        // above it
        {INT32_MIN, false, 0},
        {INT32_MAX, false, 0},
        {1 * 256, false, 1 * 256},                  // a free sync slot: nothing there, not stale
    };
    for (const Case& c : cases) {
        Handle h(c.nValue);
        EXPECT_EQ(ZOK::ResolveHandle(h) != nullptr, c.bObject) << c.nValue;
        EXPECT_EQ(h, Handle(c.nAfter)) << c.nValue;
    }
    Handle stale = dead;
    // GetSlot resolves the handle as a side effect, so this call turns stale into 0 and the next
    // check depends on it.
    EXPECT_EQ(stale.GetSlot(), -2) << "the slot number of a stale handle is still returned";
    EXPECT_EQ(stale, Handle(0));
    EXPECT_EQ(live.GetObject(), FakeObject(1));
}

TEST_F(Handles, StaleHandleMatchingAFreeSlotsCheckByteResolvesToNothing)
{
    HandleManager::Create(2, 4);
    // The reference has to be taken after Create, which has just replaced the fixture's table.
    HandleManager& table = *g_pHandleManager;
    const Handle old = Alloc(FakeObject(1));
    table.FreeAsync(-1); // free list -2, -1
    // Each round frees -1 before -2, so -1 ends as a free slot with a
    // successor, its check byte one higher per round: 255 rounds bring it
    // back to the old handle's byte.
    for (int i = 0; i < 255; ++i) {
        // Both slots are taken and freed once per round and swap places on the list each time, so
        // after an odd number of rounds -1 is in front with -2 behind it. Its check byte was 1
        // after the first free, and 1 + 255 = 256 wraps to 0, the byte in old.
        const int32_t a = table.AllocAsync(FakeObject(2));
        const int32_t b = table.AllocAsync(FakeObject(3));
        table.FreeAsync(b);
        table.FreeAsync(a);
    }
    ASSERT_TRUE(table.IsFreeSlot(-1));
    ASSERT_EQ(table.GetCheckByte(-1), static_cast<uint8_t>(old));
    Handle h = old;
    EXPECT_EQ(ZOK::ResolveHandle(h), nullptr);
}

TEST_F(Handles, BadSizesAreRefused)
{
    HandleManager* pBefore = g_pHandleManager;
    // The first number is the async count: it must be at least 1, below the total and no more than
    // kMaxSlots. A refused call leaves the current table in place.
    const int32_t sizes[][2] = {{0, 8}, {-1, 8}, {8, 8}, {9, 8}, {HandleManager::kMaxSlots + 1, HandleManager::kMaxSlots + 8}};
    for (const auto& s : sizes) {
        EXPECT_EQ(HandleManager::Create(s[0], s[1]), ZOK::g_szHandleError) << s[0] << " of " << s[1];
        EXPECT_EQ(g_pHandleManager, pBefore);
    }
    EXPECT_EQ(HandleManager::Create(3, 4), nullptr) << "no sync slot at all is a valid table";
    EXPECT_FALSE(g_pHandleManager->IsFreeSlot(1));
}

TEST_F(Handles, FreeListsRoundTripAndDamagedListsAreRefused)
{
    HandleManager& table = *g_pHandleManager;
    const Handle a = Alloc(FakeObject(1));
    Alloc(FakeObject(2));
    table.FreeAsync(a >> 8); // async list -3, -4, -1
    const ZOKTest::Bytes bytes = ZOKTest::WriteBytes([&](ZUB::IPersistStream* p) { return table.Persist(p); });
    // Eight leading bytes, then 5 bytes per free slot for its number and check byte. The async
    // entries start at offsets 8, 13 and 18 and the sync ones at 23, which is where the damage
    // cases below write.
    ASSERT_EQ(bytes.size(), 8u + 3 * 5 + 3 * 5);

    table.Reset();
    ASSERT_EQ(ZOKTest::ReadBytes(bytes, [&](ZUB::IPersistStream* p) { return table.Persist(p); }), nullptr);
    EXPECT_EQ(table.GetAllocatedAsync(), 1u);
    EXPECT_EQ(table.GetCheckByte(-1), 1);
    EXPECT_EQ(table.AllocAsync(FakeObject(3)), -3);
    EXPECT_EQ(table.AllocAsync(FakeObject(4)), -4);
    EXPECT_EQ(table.AllocAsync(FakeObject(5)), -1);
    EXPECT_FALSE(table.IsFreeSlot(-2)) << "a slot on no saved list stays allocated";

    struct Case {
        const char* szWhat;
        size_t nAt;
        int32_t nSlot;
        const char* szError;
    } cases[] = {
        {"beyond max", 8, 4, ZOK::g_szHandleRangeError},
        {"below min", 8 + 5, -5, ZOK::g_szHandleRangeError},
        {"listed twice", 8 + 5, -3, ZOK::g_szHandleError},
        {"sync slot on the async list", 8, 2, ZOK::g_szHandleError},
        {"slot 0", 8 + 15, 0, ZOK::g_szHandleError},
    };
    for (const Case& c : cases) {
        // A reset table hands out -1 first while the saved list starts with -3, so the allocation
        // below shows whether anything of the damaged list was taken over.
        table.Reset();
        ZOKTest::Bytes damaged = bytes;
        ZOKTest::PutU32(damaged, c.nAt, static_cast<uint32_t>(c.nSlot));
        EXPECT_EQ(ZOKTest::ReadBytes(damaged, [&](ZUB::IPersistStream* p) { return table.Persist(p); }), c.szError)
            << c.szWhat;
        EXPECT_EQ(table.AllocAsync(FakeObject(6)), -1) << c.szWhat << ": the table is unchanged";
    }
    // The text is that of the latest failure, so this check needs the slot 0 case to stay last in
    // the table.
    EXPECT_STREQ(ZUB::GetLastErrorText(), "Handle Error -> free slot 0 listed twice or in the wrong range");
    table.Reset();
    ZOKTest::Bytes damaged = bytes;
    ZOKTest::PutU32(damaged, 8, 4);
    ZOKTest::ReadBytes(damaged, [&](ZUB::IPersistStream* p) { return table.Persist(p); });
    EXPECT_STREQ(ZUB::GetLastErrorText(), "n > m_nMaxIndex || n < m_nMinIndex -> no other information available");
    ZOKTest::Bytes tooMany = bytes;
    ZOKTest::PutU32(tooMany, 0, 5);
    EXPECT_EQ(ZOKTest::ReadBytes(tooMany, [&](ZUB::IPersistStream* p) { return table.Persist(p); }),
              ZOK::g_szHandleError);
}

TEST_F(Handles, SavedHandlesSetCheckBytesAndStaleOnesAreWrittenAsZero)
{
    HandleManager& table = *g_pHandleManager;
    Handle dead = Alloc(FakeObject(1));
    table.FreeAsync(dead.GetSlot());
    const ZOKTest::Bytes bytes = ZOKTest::WriteBytes([&](ZUB::IPersistStream* p) { return ZOK::PersistHandle(dead, p); });
    EXPECT_EQ(bytes, ZOKTest::Bytes(4, 0));

    Handle read;
    // The bytes are little-endian: 0xFFFFFE07 is -2 * 256 + 7. Reading gives the slot the same
    // check byte, without which the new handle would be stale at once.
    const ZOKTest::Bytes saved = {0x07, 0xFE, 0xFF, 0xFF}; // slot -2, check byte 7
    ASSERT_EQ(ZOKTest::ReadBytes(saved, [&](ZUB::IPersistStream* p) { return ZOK::PersistHandle(read, p); }), nullptr);
    EXPECT_EQ(table.GetCheckByte(-2), 7);
    EXPECT_EQ(read, Handle(static_cast<int32_t>(0xFFFFFE07u)));
    ZOK::SetHandleObject(read, FakeObject(2));
    EXPECT_EQ(read.GetObject(), FakeObject(2));

    // This reads as 0x7F000007, whose slot 0x7F0000 is far above the highest one, 3.
    const ZOKTest::Bytes outside = {0x07, 0x00, 0x00, 0x7F};
    EXPECT_EQ(ZOKTest::ReadBytes(outside, [&](ZUB::IPersistStream* p) { return ZOK::PersistHandle(read, p); }),
              ZOK::g_szHandleRangeError);
}

// The fatal-error handler of the program ends the run; here it reports the
// text and exits.
int ExitWithText(const char* szText, const char*, int)
{
    std::fputs(szText, stderr);
    // _exit skips atexit handlers and static destructors in the child process; stderr is
    // unbuffered, so the text is already out.
    _exit(3);
}

TEST_F(Handles, AnEmptyAsyncListIsFatal)
{
    HandleManager& table = *g_pHandleManager;
    for (int i = 0; i < 4; ++i)
        table.AllocAsync(FakeObject(i));
    // The statement runs in a child process, so the hook set there does not reach the tests that
    // follow. The hook is also what produces the expected exit code 3.
    EXPECT_EXIT(
        {
            ZUB::Debug::SetPrintHook(&ExitWithText);
            table.AllocAsync(FakeObject(9));
        },
        ::testing::ExitedWithCode(3), "\\[HandleManager\\] AsyncHandles");
}

TEST_F(Handles, AnAddressThatDoesNotFitASlotIsFatal)
{
    HandleManager& table = *g_pHandleManager;
    EXPECT_EXIT(
        {
            ZUB::Debug::SetPrintHook(&ExitWithText);
            table.AllocAsync(reinterpret_cast<GameObject*>(uintptr_t(1) << 56));
        },
        ::testing::ExitedWithCode(3), "does not fit a handle slot");
}

} // namespace
