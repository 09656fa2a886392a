#include "ZOK/world/geSession.h"

#include <gtest/gtest.h>

#include "ZOK/world/geRealm.h"

namespace {

using ZOK::GameSession;

// Without a script state nothing commits the game time; the tests commit it
// by hand where they need it.
TEST(GameSession, ClocksFollowPausesAndOverride)
{
    GameSession session;
    ASSERT_TRUE(session.Init(new ZOK::Realm("missions/w/valley/")));
    session.SetRealTime(1000);
    session.Advance(1010);
    EXPECT_EQ(session.GetRealTime(), 1010u);
    EXPECT_EQ(session.GetVisualTime(), 10);
    EXPECT_EQ(session.GetAuxTime(), 10);
    EXPECT_EQ(session.GetLuaClock(), 10);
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
    EXPECT_EQ(session.SpeedUp(), 1200);
    EXPECT_EQ(session.SpeedUp(), 1440);
    session.ToggleSpeed();
    EXPECT_EQ(session.GetTimeFactor(), 1000);
    session.ToggleSpeed();
    EXPECT_EQ(session.GetTimeFactor(), 3000);
    session.ToggleHighSpeed();
    EXPECT_EQ(session.GetTimeFactor(), 1000);
    session.ToggleHighSpeed();
    EXPECT_EQ(session.GetTimeFactor(), 10000);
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
    session.Advance(800);
    session.SetAnimTimeFactor(5000);
    EXPECT_EQ(session.GetVisualTime(), 800);
    session.Advance(1000);
    EXPECT_EQ(session.GetVisualTime(), 900);
    session.SetAnimTimeFactor(10000);
    EXPECT_EQ(session.GetVisualTime(), 1000);
    session.Done();
}

} // namespace
