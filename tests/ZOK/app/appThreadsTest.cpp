#include "ZOK/app/appThreads.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ZOK/app/appGame.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geSession.h"
#include "ZUB/core/crSystem.h"
#include "ZUB/core/crTerminal.h"

namespace {

TEST(GameThreads, CatchUpRule)
{
    ZOK::GameSession session;
    struct Case {
        uint32_t nStamp, nNow, nExpected;
    } cases[] = {
        {10000, 11000, 10000},       // exactly 1000 ms behind: unchanged
        {10000, 11001, 10901},       // more: 100 ms before now
        {0xFFFFFF00u, 1000, 900},    // the tick count wrapped: unsigned difference
        {20000, 19000, 18900},       // a stamp ahead of now counts as far behind
        {10000, 15000, 14900},       // a stall of 5 s catches up 100 ms only
    };
    for (const Case& c : cases) {
        session.SetRealTime(c.nStamp);
        ZOK::CatchUpRealTime(&session, c.nNow);
        EXPECT_EQ(session.GetRealTime(), c.nExpected) << c.nStamp << " " << c.nNow;
    }
}

TEST(GameThreads, WorkNeedsARecentFrameOrAnUnplacedCamera)
{
    ZOK::Game game;
    game.m_bRunUnfocused = true;
    const uint32_t nNow = 50000;
    EXPECT_TRUE(ZOK::UpdateThreadShouldWork(&game, nNow)) << "camera not placed yet";
    game.m_Frame.m_Position[0] = 0;
    game.m_LastFrameTick = nNow - 1000;
    EXPECT_TRUE(ZOK::UpdateThreadShouldWork(&game, nNow));
    game.m_LastFrameTick = nNow - 1001;
    EXPECT_FALSE(ZOK::UpdateThreadShouldWork(&game, nNow));
    game.m_LastFrameTick = nNow;
    game.m_bRunUnfocused = false;
    ZUB::Terminal::SetActive(false);
    EXPECT_FALSE(ZOK::UpdateThreadShouldWork(&game, nNow)) << "no window focus";
}

TEST(GameThreads, RunAdvanceAndStopInOrder)
{
    ZOK::GameSession session;
    session.Init(new ZOK::Realm(""));
    g_pGameSession = &session;
    ZOK::Game game;
    // The camera stays unplaced, so the update thread works however late a
    // loaded machine starts it.
    game.m_bRunUnfocused = true;
    const uint32_t nStart = ZUB::GetTickCount();
    session.SetRealTime(nStart - 5000); // a stall before the start
    ZOK::StartGameThreads(&game);
    EXPECT_TRUE(game.m_bThreadsRunning.load());
    // Until the update thread has advanced once (a loaded machine may start
    // it late; the minute's bound only stops a thread that never works).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (session.GetVisualTime() < 100 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ZOK::RequestQuit();
    ZOK::StopGameThreads(&game);
    EXPECT_FALSE(game.m_bThreadsRunning.load());
    EXPECT_FALSE(ZOK::g_bQuit.load()) << "the stop clears the flag";
    EXPECT_TRUE(ZOK::IsQuitRequested()) << "the request itself is kept";
    ZOK::ClearQuitRequest();
    // The stall was cut to 100 ms: the stamp caught up with the tick count
    // by consuming 100 ms plus the running time, never the 5 s (the bound
    // leaves room for a descheduled test thread).
    EXPECT_GE(session.GetVisualTime(), 100);
    EXPECT_LT(session.GetVisualTime(), 4000);
    // Stopping threads that do not run changes nothing, not even a quit
    // flag set meanwhile.
    ZOK::g_bQuit.store(true);
    ZOK::StopGameThreads(&game);
    EXPECT_TRUE(ZOK::g_bQuit.load());
    ZOK::g_bQuit.store(false);
    session.Done();
    g_pGameSession = nullptr;
}

} // namespace
