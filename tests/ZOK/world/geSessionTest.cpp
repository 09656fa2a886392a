/*
 * Exercises a game session's clocks, speed factors, mission scripts and saved state. Each Advance
 * turns the distance from the last real time into a step that feeds the real, visual, auxiliary
 * and Lua clocks, while the game time is proposed to the script function game.Advance and changes
 * when the script calls the setter it was given. That setter works on g_pGameSession, so tests
 * that depend on the commit point it at their local session first and clear it at the end. Init
 * hands a new realm to the session, and Done lets go of it.
 */
#include "ZOK/world/geSession.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <vector>

#include "../lua/luaTestUtil.h"
#include "ZOK/lua/luaNumbers.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geSurfaceCache.h"
#include "ZUB/core/crRandom.h"
#include "geTestStreams.h"

namespace {

using ZOK::GameSession;

// Without a script state nothing commits the game time; the tests commit it
// by hand where they need it.
TEST(GameSession, ClocksFollowPausesAndOverride)
{
    GameSession session;
    ASSERT_TRUE(session.Init(new ZOK::Realm("missions/w/valley/")));
    // The real time is set before the first Advance, so the step is 1010 - 1000 = 10 ms. The other
    // clocks start from 0 and show just that step.
    session.SetRealTime(1000);
    session.Advance(1010);
    EXPECT_EQ(session.GetRealTime(), 1010u);
    EXPECT_EQ(session.GetVisualTime(), 10);
    EXPECT_EQ(session.GetAuxTime(), 10);
    EXPECT_EQ(session.GetLuaClock(), 10);
    // Two pauses are needed to hold both clocks: the local pause stops the auxiliary time but
    // leaves the visual time running, as the saved 300 and 700 in the persist test show. The real
    // time runs on regardless.
    session.SetAnimPaused(true);
    session.SetPausedLocal(true);
    session.Advance(1020);
    EXPECT_EQ(session.GetVisualTime(), 10);
    EXPECT_EQ(session.GetAuxTime(), 10);
    EXPECT_EQ(session.GetRealTime(), 1020u);
    // A stall is consumed at most 1000 ms at a time.
    session.Advance(6020);
    EXPECT_EQ(session.GetRealTime(), 2020u);
    session.SetOverrideTimeStep(50);
    // The override replaces the measured step: the real time goes from 2020 to 2070, although the
    // argument is just 1 ms ahead.
    session.Advance(2021);
    EXPECT_EQ(session.GetRealTime(), 2070u);
    EXPECT_STREQ(ZOK::GetCurrentRealmPath().c_str(), "");
    EXPECT_TRUE(session.Done());
    EXPECT_EQ(session.GetRealm(), nullptr);
}

TEST(GameSession, SpeedFactors)
{
    GameSession session;
    session.Init(new ZOK::Realm(""));
    // Factors are in thousandths, and each step up multiplies by 1.2: 1000, 1200, 1440.
    EXPECT_EQ(session.SpeedUp(), 1200);
    EXPECT_EQ(session.SpeedUp(), 1440);
    // Either toggle returns to 1000 from another speed, here 1440 and later 3000, and goes to its
    // own fast speed when the factor is already 1000.
    session.ToggleSpeed();
    EXPECT_EQ(session.GetTimeFactor(), 1000);
    session.ToggleSpeed();
    EXPECT_EQ(session.GetTimeFactor(), 3000);
    session.ToggleHighSpeed();
    EXPECT_EQ(session.GetTimeFactor(), 1000);
    session.ToggleHighSpeed();
    EXPECT_EQ(session.GetTimeFactor(), 10000);
    // Thirteen steps of 1.2 already take 10000 past 100000, so 40 are sure to reach the upper
    // limit; the loop below does the same for the lower limit of 100.
    for (int i = 0; i < 40; ++i)
        session.SpeedUp();
    EXPECT_EQ(session.GetTimeFactor(), 100000);
    for (int i = 0; i < 40; ++i)
        session.SlowDown();
    EXPECT_EQ(session.GetTimeFactor(), 100);
    session.SetAnimTimeFactor(0);
    EXPECT_EQ(session.GetAnimTimeFactor(), 1);
    session.Done();
}

TEST(GameSession, AnimationFactorScalesVisualTimeFromItsBase)
{
    GameSession session;
    session.Init(new ZOK::Realm(""));
    session.SetRealTime(0);
    // Eight separate steps are needed because one Advance consumes at most 1000 ms.
    for (uint32_t t = 1000; t <= 8000; t += 1000)
        session.Advance(t);
    // Changing the factor makes the current visual time the base, so the clock doesn't jump here.
    // The next 1000 ms count half: 8000 + 1000 * 5000 / 10000 = 8500.
    session.SetAnimTimeFactor(5000);
    EXPECT_EQ(session.GetVisualTime(), 8000);
    session.Advance(9000);
    EXPECT_EQ(session.GetVisualTime(), 8500);
    // At 10000 the visual time equals the raw one again, so it jumps from 8500 to 9000: the raw
    // time kept running unscaled underneath.
    session.SetAnimTimeFactor(10000);
    EXPECT_EQ(session.GetVisualTime(), 9000);
    session.Done();
}

// A script state whose game.Advance records each proposed game time and
// commits it; the session's mission scripts live in a temporary folder.
class SessionScripts : public ZOKTest::LuaHostTest {
protected:
    void SetUp() override
    {
        LuaHostTest::SetUp();
        ZOK::RegisterNumbersLua(L);
        lua_pushcfunction(L, ProbeSwitch);
        lua_setglobal(L, "ProbeSwitch");
        Run("game = { ProbeSwitch = ProbeSwitch } proposals = {} "
            "function game.Advance(t, set) proposals[#proposals + 1] = t set(t) end");
        std::filesystem::create_directories(m_folder / "data/ZOK");
        Write("data/ZOK/mission_autorun.lua", "ProbeSwitch()");
        Write("data/ZOK/mission_autodone.lua", "ProbeSwitch()");
        // The probes are static because a plain Lua C function has no fixture to write to, so they
        // outlive each test and must be emptied here.
        s_Probes.clear();
    }
    static int ProbeSwitch(lua_State*)
    {
        s_Probes.push_back(ZOK::GetWorldSurfacesUseCache());
        return 0;
    }
    // Reads the proposals from index 1 up to the first nil. The break leaves the table and the nil
    // on the Lua stack, which is why the stack is cleared as a whole afterwards.
    std::vector<int> Proposals()
    {
        std::vector<int> out;
        lua_getglobal(L, "proposals");
        for (int i = 1;; ++i) {
            lua_rawgeti(L, -1, i);
            if (lua_isnil(L, -1))
                break;
            out.push_back(static_cast<int>(lua_tointeger(L, -1)));
            lua_pop(L, 1);
        }
        lua_settop(L, 0);
        return out;
    }

    static inline std::vector<bool> s_Probes;
};

TEST_F(SessionScripts, FactorOf1500ProposesOneAndTwoAlternately)
{
    GameSession session;
    g_pGameSession = &session; // the setter commits to the global session
    ASSERT_TRUE(session.Init(new ZOK::Realm("")));
    EXPECT_EQ(s_Probes, std::vector<bool>{false}) << "mission autorun runs with the surface cache off";
    EXPECT_TRUE(ZOK::GetWorldSurfacesUseCache());
    // Each real millisecond is worth 1.5 ms of game time. The proposals are whole numbers, so the
    // remainder has to be carried over, or every step would be 1 and the game would run too
    // slowly.
    session.SetTimeFactor(1500);
    session.SetRealTime(0);
    for (uint32_t t = 1; t <= 8; ++t)
        session.Advance(t);
    const std::vector<int> proposals = Proposals();
    ASSERT_EQ(proposals.size(), 8u);
    // Compares each pair of neighbouring steps, so either 1 or 2 may come first.
    for (size_t i = 1; i + 1 < proposals.size(); ++i) {
        const int a = proposals[i] - proposals[i - 1], b = proposals[i + 1] - proposals[i];
        EXPECT_TRUE((a == 1 && b == 2) || (a == 2 && b == 1)) << i;
    }
    EXPECT_EQ(session.GetGameTime(), proposals.back());
    session.Done();
    EXPECT_EQ(s_Probes.size(), 2u);
    session.Done();
    EXPECT_EQ(s_Probes.size(), 2u) << "no realm, no autodone";
    // The session is a local variable, so the global pointer must not outlive this scope.
    g_pGameSession = nullptr;
}

// The clocks are millisecond counters that a script can set anywhere (the
// game time through game.Advance's setter, the step through
// SetOverrideTimeStep): near their ends they wrap around as the real time
// does, also the visual time scaled from a base on the other side.
TEST_F(SessionScripts, ClocksNearTheirEndsWrapAroundLikeTheRealTime)
{
    GameSession session;
    g_pGameSession = &session;
    ASSERT_TRUE(session.Init(new ZOK::Realm("")));
    session.SetRealTime(0);
    session.SetGameTime(INT_MAX - 5);
    // Five of the 10 ms reach INT_MAX, the sixth wraps to INT_MIN and the last four give INT_MIN +
    // 4.
    session.Advance(10);
    EXPECT_EQ(Proposals().back(), INT_MIN + 4);
    EXPECT_EQ(session.GetLuaClock(), 10);
    // Brings the visual and Lua clocks from 10 to exactly INT_MAX in one step; the 1000 ms limit
    // on stalls does not apply to an override.
    session.SetOverrideTimeStep(INT_MAX - 10);
    session.Advance(11);
    EXPECT_EQ(session.GetVisualTime(), INT_MAX);
    EXPECT_EQ(session.GetLuaClock(), INT_MAX);
    // Puts the visual base at INT_MAX, so the next step is scaled across the wrap.
    session.SetAnimTimeFactor(5000);
    session.SetOverrideTimeStep(20);
    session.Advance(12);
    EXPECT_EQ(session.GetVisualTime(), INT_MIN + 9) << "half of the 20 ms past the base";
    EXPECT_EQ(session.GetLuaClock(), INT_MIN + 19);
    session.SetOverrideTimeStep(INT_MAX);
    session.SetTimeFactor(100000);
    session.Advance(13);
    // The sum is 18. Evaluated from left to right it never leaves the range of int, and the time
    // factor of 100000 has no part in the Lua clock.
    EXPECT_EQ(session.GetLuaClock(), INT_MIN + 19 + INT_MAX);
    session.Done();
    g_pGameSession = nullptr;
}

int32_t s_nHandleState = 0;

// One function serves saving and loading, as the stream decides whether the value is written or
// read.
ZUB::ErrorCategory PersistHandles(ZUB::IPersistStream* pStream) { return pStream->PersistInt32(s_nHandleState); }

TEST_F(SessionScripts, PersistRoundTripContinuesTheSynchronousSequence)
{
    ZOK::SetHandleTablePersist(PersistHandles);
    ZOKTest::Bytes bytes;
    std::vector<int32_t> next;
    {
        GameSession saved;
        saved.SetGameTime(12345);
        saved.SetTimeFactor(3000);
        saved.SetPaused(true);
        saved.SetAnimTimeFactor(5000);
        saved.SetRealTime(0);
        saved.Advance(300);
        // From here the auxiliary time stays at 300 while the raw visual time goes on to 700, so
        // the two saved fields can be told apart.
        saved.SetPausedLocal(true);
        saved.Advance(700);
        saved.GetSyncRandom()->Seed(99);
        // Moves the generator away from its freshly seeded state; a load that restored just the
        // seed would then draw different numbers.
        for (int i = 0; i < 10; ++i)
            saved.GetSyncRandom()->Next();
        s_nHandleState = 77;
        bytes = ZOKTest::WriteBytes([&](ZUB::IPersistStream* p) { return saved.Persist(p); });
        // The time block: game time, time factor, pause byte, auxiliary
        // time, raw visual time, visual base, animation factor.
        auto at = [&bytes](size_t n) {
            return int32_t(bytes[n] | bytes[n + 1] << 8 | bytes[n + 2] << 16 | uint32_t(bytes[n + 3]) << 24);
        };
        EXPECT_EQ(at(0), 12345);
        EXPECT_EQ(at(4), 3000);
        EXPECT_EQ(bytes[8], 1);
        EXPECT_EQ(at(9), 300);
        EXPECT_EQ(at(13), 700);
        EXPECT_EQ(at(17), 0);
        EXPECT_EQ(at(21), 5000);
        // Drawn after saving, so these are the numbers the loaded session must produce next.
        for (int i = 0; i < 5; ++i)
            next.push_back(saved.GetSyncRandom()->Below(1000000));
    }
    // Cleared so that the 77 checked below can come from nowhere but the stream.
    s_nHandleState = 0;
    GameSession loaded;
    EXPECT_EQ(ZOK::GetSyncRandomGenerator(), loaded.GetSyncRandom());
    ASSERT_EQ(ZOKTest::ReadBytes(bytes, [&](ZUB::IPersistStream* p) { return loaded.Persist(p); }), nullptr);
    EXPECT_EQ(loaded.GetGameTime(), 12345);
    EXPECT_EQ(loaded.GetTimeFactor(), 3000);
    EXPECT_TRUE(loaded.IsPaused());
    EXPECT_EQ(loaded.GetAnimTimeFactor(), 5000);
    EXPECT_EQ(loaded.GetAuxTime(), 300);
    // The scaled time is worked out again from the saved parts: 0 + 700 * 5000 / 10000 = 350.
    EXPECT_EQ(loaded.GetVisualTime(), 350);
    EXPECT_EQ(s_nHandleState, 77);
    EXPECT_EQ(loaded.GetRealm(), nullptr);
    Run("drawn = {} for i = 1, 5 do drawn[i] = SyncRand(1000000) end");
    lua_getglobal(L, "drawn");
    for (int i = 0; i < 5; ++i) {
        lua_rawgeti(L, -1, i + 1);
        EXPECT_EQ(lua_tointeger(L, -1), next[i]) << i;
        lua_pop(L, 1);
    }
    lua_settop(L, 0);
    // A realm's own section is refused until realms can be saved.
    loaded.Init(new ZOK::Realm(""));
    EXPECT_STREQ(ZOKTest::WriteBytesResult([&](ZUB::IPersistStream* p) { return loaded.Persist(p); }), "Persist Error");
    loaded.Done();
    // The hook is global and would otherwise stay in force for later tests.
    ZOK::SetHandleTablePersist(nullptr);
}

} // namespace
