/*
 * Runs small Lua scripts against the game-time and game-flow functions and checks both what the
 * scripts see and what arrives in the session and the request globals. A script goes through Run,
 * which takes the game lock, and a failed script reports the console lines collected by the sink.
 * The time tests move the session's clock by hand with SetRealTime and Advance, so their results
 * are exact numbers. The flow tests check that saves, loads, world changes and quitting are
 * recorded as requests; no main loop serves them here, so the flags stay set until a test or
 * TearDown clears them.
 */
#include "ZOK/app/appGameTime.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/ptSystem.h"
#include "ZOK/app/appConsole.h"
#include "ZOK/app/appGameState.h"
#include "ZOK/app/appMainLoop.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geSession.h"
#include "appTestWorld.h"
#include "tests/ZOK/lua/luaScriptAsserts.h"

#include <filesystem>

namespace {

std::vector<std::string> s_Console;

// Keeps the line for Run's failure message and for tests that search the console, and passes it on
// to the watcher for script asserts.
void Capture(const char* szText, bool)
{
    s_Console.push_back(szText);
    ZOKTest::WatchScriptAsserts(szText);
}

// A script state with the game-time and flow functions over a session on a
// small world; each script runs under the game lock.
class GameScripts : public testing::Test {
protected:
    void SetUp() override
    {
        // Installed before the script state exists, so lines written while it is being set up are
        // captured as well.
        ZOK::SetConsoleSink(Capture);
        s_Console.clear();
        ASSERT_NE(ZOK::CreateLuaStateWithHeap(8), nullptr);
        ZOK::RegisterGameTimeLua(ZOK::g_L);
        ZOK::RegisterGameFlowLua(ZOK::g_L);
        g_pGameSession = new ZOK::GameSession();
        g_pGameSession->Init(new ZOK::Realm("missions/w/valley/", ZOK::Realm::kLoad));
    }
    void TearDown() override
    {
        // In the pause test this is the second Done on the same session, so Done has to accept a
        // session that has already dropped its realm.
        g_pGameSession->Done();
        delete g_pGameSession;
        g_pGameSession = nullptr;
        ZOK::CloseLuaState();
        ZOK::SetConsoleSink(nullptr);
        // The requests and flags below are process globals that the scripts set; one left standing
        // would look like a request made by the next test.
        ZOK::g_bQuit = false;
        ZOK::ClearQuitRequest();
        ZOK::g_bSaveRequested = false;
        ZOK::g_bLoadRequested = false;
        ZOK::g_bGameLoading = false;
        ZOK::g_SaveFiles.clear();
        ZOK::g_nSavesBeforeLoad = 0;
        ZOK::g_bChangeWorldRequested = false;
        ZOK::g_bChangingWorld = false;
    }
    // Takes the lock for this one script and releases it on return. A script error fails the test
    // without ending it, and the message shows every line captured since s_Console was last
    // cleared, not just this script's.
    void Run(const char* szScript)
    {
        Platform::CSLock lock(ZOK::g_LuaLock);
        std::string console;
        const bool bOk = ZOK::RunLuaString(ZOK::g_L, szScript);
        for (const std::string& line : s_Console)
            console += line + "\n";
        EXPECT_TRUE(bOk) << console;
    }

    ZOKTest::TempWorld m_World;
};

TEST_F(GameScripts, PauseFamiliesAndReferenceCount)
{
    // The count goes 2, 1 (still paused), 0 (resumed), -1, 0, 1. Pausing happens on reaching 1, so
    // an extra ResumeRef has to be made up for by an extra PauseRef before the game stops again.
    Run(R"(
        game.PauseRef() game.PauseRef() game.ResumeRef()
        assert(game.IsPaused(), "two refs, one resume: still paused")
        game.ResumeRef()
        assert(not game.IsPaused())
        game.ResumeRef()
        assert(not game.IsPaused(), "count -1")
        game.PauseRef()
        assert(not game.IsPaused(), "count back to 0 does not pause")
        game.PauseRef()
        assert(game.IsPaused())
        game.Resume()
        assert(not game.IsPaused(), "a plain Resume ends a counted pause")
        game.ResumeRef()
        game.PauseLocal() game.PauseAnim()
    )");
    // The local and animation pauses are kept apart from the general one; the session confirms
    // what the scripts set.
    EXPECT_TRUE(g_pGameSession->IsPausedLocal());
    EXPECT_TRUE(g_pGameSession->IsAnimPaused());
    Run("game.ResumeLocal() game.ResumeAnim() assert(game.IsShuttingDown() == false)");
    EXPECT_FALSE(g_pGameSession->IsPausedLocal());
    EXPECT_FALSE(g_pGameSession->IsAnimPaused());
    // The scripts' IsShuttingDown follows the teardown mark of the current realm, and answers
    // false when Done below has removed the realm.
    g_pGameSession->GetRealm()->SetTearingDown(true);
    Run("assert(game.IsShuttingDown() == true)");
    g_pGameSession->Done();
    Run("assert(game.IsShuttingDown() == false, 'no realm')");
}

TEST_F(GameScripts, AdvanceCarriesFractionsAndHandsOnTheNewClock)
{
    // The script side of a time step: game.Advance gets the proposed game time and commits it by
    // calling set, and the global Advance records the clock it is handed.
    Run("game.Advance = function(t, set) set(t) end "
        "clocks = {} function Advance(c) clocks[#clocks + 1] = c end");
    // The factor is in thousandths, so 1200 is 1.2 times normal speed.
    g_pGameSession->SetTimeFactor(1200);
    g_pGameSession->SetRealTime(1000);
    {
        // Advance calls into the scripts, so the test holds the game lock itself here, as Run does
        // for its scripts.
        Platform::CSLock lock(ZOK::g_LuaLock);
        // Five steps of 1 ms at 1.2 x: the fifths add up to a sixth ms.
        for (uint32_t nNow = 1001; nNow <= 1005; ++nNow)
            g_pGameSession->Advance(nNow);
    }
    // Five times 1.2 is 6.0. Dropping the fraction at each step would give 5.
    EXPECT_EQ(g_pGameSession->GetGameTime(), 6);
    // The recorded clock is not scaled by the time factor: it ends at 5 while the game time has
    // reached 6.
    Run("assert(#clocks == 5 and clocks[1] == 1 and clocks[5] == 5, 'the clock after each step')");
}

TEST_F(GameScripts, GameTimeFollowsPauseAndSpeed)
{
    // The scripts commit the proposed game time.
    Run("game.Advance = function(t, set) set(t) end");
    // Sets the starting point; at the normal factor of 1000, advancing to 1100 adds 100 ms of game
    // time.
    g_pGameSession->SetRealTime(1000);
    {
        Platform::CSLock lock(ZOK::g_LuaLock);
        g_pGameSession->Advance(1100);
    }
    EXPECT_EQ(g_pGameSession->GetGameTime(), 100);
    // One speed-up takes the factor from 1000 to 1200. The pause then holds for the whole step to
    // 1200 below.
    Run("game.GameSpeedUp() assert(game.GetTimeFactor() == 1200) game.Pause()");
    {
        Platform::CSLock lock(ZOK::g_LuaLock);
        g_pGameSession->Advance(1200);
    }
    EXPECT_EQ(g_pGameSession->GetGameTime(), 100) << "paused";
    EXPECT_EQ(g_pGameSession->GetVisualTime(), 200) << "visual time runs on";
    Run("game.Resume()");
    {
        Platform::CSLock lock(ZOK::g_LuaLock);
        g_pGameSession->Advance(1300);
    }
    // 100 from before the pause plus 100 ms at 1.2, which is 120. The 100 ms spent paused are not
    // made up.
    EXPECT_EQ(g_pGameSession->GetGameTime(), 220);
    // From 1200, ToggleSpeed first returns to 1000 and then goes to 3000; ToggleHighSpeed drops
    // 3000 to 1000, and one speed-down makes it 800.
    Run(R"(
        assert(game.GetRealTime() == 1300)
        game.ToggleSpeed() assert(game.GetTimeFactor() == 1000)
        game.ToggleSpeed() assert(game.GetTimeFactor() == 3000)
        game.ToggleHighSpeed() assert(game.GetTimeFactor() == 1000)
        game.GameSpeedDown() assert(game.GetTimeFactor() == 800)
        assert(game.GetAnimTimeFactor() == 10000)
        SetOverrideTimeStep(50)
    )");
    EXPECT_EQ(g_pGameSession->GetOverrideTimeStep(), 50);
}

TEST_F(GameScripts, PerformanceTimers)
{
    // An entry starts with the greatest possible minimum and a maximum of 0, so the first add
    // replaces both. 2^40 - 1 ns is 1099511.6 ms, cut to whole milliseconds.
    Run(R"(
        local min, max = game.GetPerformanceTimesMinMax(5)
        assert(min == 1099511 and max == 0, "untouched entry: (2^40 - 1) ticks of 1 ns")
    )");
    // The timed adds: each entry's time lies within the time the whole
    // script took as the test's own clock saw it (a busy machine may hold
    // the script up between the marker and an add for many milliseconds).
    const uint64_t nBefore = Platform::GetPerformanceCounter();
    // Entry 5 gets two adds and entry 7 one. The indices -1 and 3000 lie just outside the valid
    // range 0 to 2999 and must change nothing.
    Run(R"(
        game.SetPerformanceTimeMarker()
        game.PerformanceTimeAdd(5)
        game.PerformanceTimeAdd(5, 7)
        game.PerformanceTimeAdd(-1) game.PerformanceTimeAdd(3000)
    )");
    const uint64_t nTicks = Platform::GetPerformanceCounter() - nBefore;
    const uint64_t nFrequency = Platform::GetPerformanceFrequency();
    // Rounded up to whole milliseconds, so a time cut down to milliseconds cannot exceed it:
    // 2,300,000 ticks at 1,000,000,000 per second are 2.3 ms and give a bound of 3.
    const std::string bound = std::to_string((nTicks * 1000 + nFrequency - 1) / nFrequency);
    // The bound is pasted in front of the script as a Lua local. Either add is at most the bound,
    // which is why the total of the two in entry 5 may reach twice that.
    Run(("local bound = " + bound + R"(
        local min5, max5 = game.GetPerformanceTimesMinMax(5)
        assert(0 <= min5 and min5 <= max5 and max5 <= bound, "milliseconds within the script's time")
        local min7, max7 = game.GetPerformanceTimesMinMax("7")
        assert(min7 == max5 and max7 == max5, "a numeric string reads as the index; 7 took the second add only")
        assert(game.GetPerformanceTime(5) >= max5 and game.GetPerformanceTime(5) <= 2 * bound, "the total of both adds")
        assert(game.GetPerformanceTime(12) == 0 and game.GetPerformanceTime(nil) == 0)
        local untouched = game.GetPerformanceTimesMinMax(6)
        assert(untouched == 1099511, "6 was not touched")
        assert(game.GetPerformanceTimesMinMax(0) == 1099511, "a one-index call touches only its entry")
        game.PerformanceTimeAdd(2999)
        local min2999, max2999 = game.GetPerformanceTimesMinMax(2999)
        assert(min2999 == max2999, "the last entry took its one add")
        assert(game.GetPerformanceTimesMinMax(3000) == 1099511 and game.GetPerformanceTime(3000) == 0,
               "one past it reads as untouched")
        game.ResetPerformanceTimes()
        assert(game.GetPerformanceTimesMinMax(5) == 1099511)
    )").c_str());
}

TEST_F(GameScripts, FlowRequestsSetTheirFlags)
{
    // Numbers 3 and 10 make save0011.sav the next name; quick.sav carries no number and does not
    // count.
    ZOKTest::TempWorld::Write("AppData/save0003.sav", "");
    ZOKTest::TempWorld::Write("AppData/save0010.sav", "");
    ZOKTest::TempWorld::Write("AppData/quick.sav", "");
    Run(R"(
        assert(IsQuitInProcess() == false)
        assert(SaveGame("") == "AppData/save0011.sav")
        assert(HasSaveRequest())
        assert(SaveGame("AppData/", "quick.sav") == "AppData/quick.sav")
        LoadGame("AppData/quick.sav")
        assert(IsGameLoading())
        ChangeWorld("missions/w")
        assert(IsChangingWorld())
        assert(GetRealmFilesName() == "valley")
        quit()
        assert(IsQuitInProcess())
    )");
    EXPECT_EQ(ZOK::g_LoadFile, "AppData/quick.sav");
    // Saves are queued in the order of the requests, so a second one does not replace the first.
    EXPECT_EQ(ZOK::g_SaveFiles, (std::deque<std::string>{"AppData/save0011.sav", "AppData/quick.sav"}));
    EXPECT_TRUE(ZOK::g_bLoadRequested.load());
    // The script gave the folder without a slash; it is stored with one. No realm was named, so
    // the realm stays empty.
    EXPECT_EQ(ZOK::g_NewWorldFolder, "missions/w/");
    EXPECT_EQ(ZOK::g_NewWorldRealm, "");
    EXPECT_TRUE(ZOK::IsQuitRequested());
    // Leaves just the lines of the next script for the search below.
    s_Console.clear();
    // Lowered by hand because the first ChangeWorld raised it; now a raised flag could come from
    // the missing world alone.
    ZOK::g_bChangeWorldRequested = false;
    // The calls with odd or absent arguments must not raise a script error, since Run expects the
    // script to finish.
    Run(R"(ChangeWorld("missions/none") SaveGame(1) LoadGame())");
    EXPECT_FALSE(ZOK::g_bChangeWorldRequested.load());
    bool bReported = false;
    for (const std::string& line : s_Console)
        bReported |= line.find("ChangeWorld - can't find world named missions/none") != std::string::npos;
    EXPECT_TRUE(bReported);
}

// A load of a file that is not there is refused at once; a load or save
// that failed when served says so, with the reason, until the next request.
TEST_F(GameScripts, FailedLoadsAndSavesReachTheScripts)
{
    ZOK::g_bLoadRequested = false;
    ZOK::g_bGameLoading = false;
    ZOK::g_bSaveRequested = false;
    Run(R"(
        local ok, reason = LoadGame("AppData/missing.sav")
        assert(ok == nil and reason == "there is no saved game AppData/missing.sav", tostring(reason))
        assert(IsGameLoading() == false)
    )");
    EXPECT_FALSE(ZOK::g_bLoadRequested.load());
    // The texts are set by hand, in place of a main loop that tried to serve the requests and
    // failed.
    ZOK::g_LoadFailure = "the saved game could not be loaded from AppData/cut.sav: Invalid Format";
    ZOK::g_SaveFailure = "the game could not be saved to AppData/save0001.sav: File Sytem Error";
    Run(R"(
        local loading, why = IsGameLoading()
        assert(loading == false and why:find("AppData/cut.sav", 1, true), tostring(why))
        local pending, cause = HasSaveRequest()
        assert(pending == false and cause:find("AppData/save0001.sav", 1, true), tostring(cause))
        assert(SaveGame("AppData/", "again.sav") == "AppData/again.sav")
        local still, none = HasSaveRequest()
        assert(still == true and none == nil, "a new request forgets the old failure")
    )");
    // SaveGame itself clears the old text when it takes the new request.
    EXPECT_TRUE(ZOK::g_SaveFailure.empty());
    ZOK::g_bSaveRequested = false;
    // TearDown does not clear this text, so it would still be reported by IsGameLoading in a later
    // test.
    ZOK::g_LoadFailure.clear();
}

// Saves, loads and worlds the scripts name stay inside the game's folders:
// a refused path requests nothing and comes back as nil and "Path Refused"
// (a world as the usual report).
TEST_F(GameScripts, SaveLoadAndWorldPathsOutsideTheGameAreRefused)
{
    // An existing but empty file, so the mount attempt at the end of the script is turned down for
    // its content, not for a missing file.
    ZOKTest::TempWorld::Write("AppData/x.sav", "");
    // TearDown leaves this name as it is, and an earlier test may have set it.
    ZOK::g_LoadFile.clear();
    // In the raw string \0 reaches Lua as an escape and becomes a NUL inside the Lua string, so
    // the whole length has to be checked and not just the part before the NUL. The over-long name
    // is 256 letters plus ".sav", 260 characters.
    Run(R"(
        local hostile = {"write//tmp/", "write/../", "../", "AppData/../../", "/tmp/", "..\\", "AppData/\0/../../"}
        for i, p in ipairs(hostile) do
          local a, b = SaveGame(p)
          assert(a == nil and b == "Path Refused", "save folder " .. i)
          a, b = SaveGame(p, "x.sav")
          assert(a == nil and b == "Path Refused", "save folder and file " .. i)
          a, b = LoadGame(p .. "x.sav")
          assert(a == nil and b == "Path Refused", "load " .. i)
          ChangeWorld(p .. "w")
          assert(not IsChangingWorld(), "world " .. i)
          assert(OpenAndMountSaveFile(p .. "x.sav") == false, "mount " .. i)
        end
        local a, b = SaveGame("AppData/", "../../x.sav")
        assert(a == nil and b == "Path Refused", "a file name leaving the folder")
        a, b = SaveGame("AppData/", string.rep("n", 256) .. ".sav")
        assert(a == nil and b == "Path Refused", "an over-long name")
        a, b = SaveGame("AppData/", "x.sav\0/../../x.sav")
        assert(a == nil and b == "Path Refused", "a file name cut by a NUL byte")
        assert(OpenAndMountSaveFile("AppData/x.sav") == false, "an empty file is no save to mount")
        assert(HasSaveRequest() == false and IsGameLoading() == false)
    )");
    EXPECT_TRUE(ZOK::g_LoadFile.empty()) << ZOK::g_LoadFile;
    EXPECT_TRUE(ZOK::g_SaveFiles.empty());
    EXPECT_FALSE(ZOK::g_bChangeWorldRequested.load());
}

TEST_F(GameScripts, WorldAndRealmLists)
{
    ZOKTest::TempWorld::Write("Missions/other/realms.xml",
                              "<r><realm name=\"Far\" dir=\"far\" desc=\"d\"/></r>");
    std::filesystem::create_directories("Missions/other/far");
    // A world folder without a realms.xml, which ListWorlds must leave out.
    std::filesystem::create_directories("Missions/empty");
    ZOK::GameState state;
    // The state below is a local object, so the old pointer is kept and put back before it goes
    // out of scope.
    ZOK::GameState* pOld = ZOK::g_pGameState;
    ZOK::g_pGameState = &state;
    ASSERT_EQ(state.Init(), nullptr);
    // Gives ListRealms a current world: listing the realms of "other" must not leave that
    // catalogue in place of this one, which the last assert checks.
    ASSERT_EQ(state.LoadWorld("missions/w/"), nullptr);
    Run(R"(
        local worlds = ListWorlds()
        assert(#worlds == 1 and worlds[1] == "other", tostring(worlds[1]))
        local far = ListRealms("other")
        assert(#far == 1 and far[1] == "Far")
        local here = ListRealms()
        assert(#here == 2 and here[1] == "Valley" and here[2] == "Hills", "the current world is back")
    )");
    ZOK::g_pGameState = pOld;
    ZOK::g_RealmsBrowser.Clear();
}

} // namespace
