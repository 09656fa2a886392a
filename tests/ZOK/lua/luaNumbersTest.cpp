/*
 * Runs one Lua script against two generators local to the test, while two twins, seeded alike and
 * stepped in C++, supply the expected numbers, so no drawn value is written into the test.
 */
#include "ZOK/lua/luaNumbers.h"

#include <gtest/gtest.h>

#include "ZOK/app/appConsole.h"
#include "ZOK/lua/luaBase.h"
#include "ZUB/core/crRandom.h"

namespace {

// Both streams against generators of their own: a draw below 1 gives 0 but
// moves the stream on; a draw below 0 or 1 does not.
TEST(LuaNumbers, RandomStreamsDrawFromTheirGenerators)
{
    ZOK::SetConsoleSink([](const char*, bool) {});
    lua_State* L = ZOK::CreateLuaStateWithHeap(8);
    ASSERT_NE(L, nullptr);
    ZOK::RegisterNumbersLua(L);
    ZUB::IRandomGenerator* pPrevious = ZUB::g_pRandom;
    ZUB::RandomGenMercenneTwister async, sync, expectAsync, expectSync;
    ZUB::g_pRandom = &async;
    ZOK::SetSyncRandomGenerator(&sync);
    expectAsync.Seed(5);
    expectSync.Seed(9);
    // Pairs with the script's AsyncRand(1); its draws below 0 and -1 get no step here, since they
    // must leave the stream where it was.
    expectAsync.Below(1);
    const int nAsync = expectAsync.Below(1000);
    expectSync.Below(1);
    const int nSync = expectSync.Below(1000);

    ASSERT_TRUE(ZOK::RunLuaString(L, "AsyncSetSeed(5) SyncSetSeed(9)"
                                     "zeros = AsyncRand(0) == 0 and AsyncRand(-1) == 0 and AsyncRand(1) == 0"
                                     "  and SyncRand(0) == 0 and SyncRand(1) == 0 "
                                     "a, s = AsyncRand(1000), SyncRand(1000)"));
    lua_getglobal(L, "zeros");
    EXPECT_TRUE(lua_toboolean(L, -1));
    lua_getglobal(L, "a");
    lua_getglobal(L, "s");
    // "a" was pushed before "s", so it lies at -2.
    EXPECT_EQ(lua_tointeger(L, -2), nAsync);
    EXPECT_EQ(lua_tointeger(L, -1), nSync);

    // The generators live on this stack frame, so both pointers must let go of them before it
    // ends.
    ZOK::SetSyncRandomGenerator(nullptr);
    ZUB::g_pRandom = pPrevious;
    ZOK::CloseLuaState();
    ZOK::SetConsoleSink(nullptr);
}

} // namespace
