/*
 * Drives the game-pad reader with a fake pad source in place of real hardware. A test pushes a pad
 * state, waits until the background poller shows it in the live values, then calls Update to end a
 * frame and checks the latched values. Other tests cover a source that cannot open, pad numbers
 * out of range and the setting that turns rumble off.
 */
#include "ZUB/core/xInput.h"

#include "ZUB/core/crIni.h"
#include "xInputTestPads.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

namespace {

using namespace XInputTest;

TEST(XInput, WithoutPadSystemEverythingAnswersNothing)
{
    ZUB::RCPtr<ZUB::IXInput> pads;
    // The false makes the source's Open fail, so Start answers 0 and the calls below run on a
    // reader that never started.
    ZUB::CreateXInput(pads, nullptr, new FakePads(false));
    EXPECT_EQ(pads->Start(), 0);
    EXPECT_EQ(pads->GetPadCount(), 0);
    EXPECT_FALSE(pads->IsConnected(0));
    EXPECT_FALSE(pads->IsButtonPressed(0, 0xFFFF));
    EXPECT_EQ(pads->GetLeftTrigger(0), 0);
    EXPECT_EQ(pads->GetLeftStick(0), ZUB::Point(0, 0));
    EXPECT_EQ(pads->GetState(0), nullptr);
    pads->Update(0);
    pads->SetVibration(0, 1, 1);
    pads->Stop();
}

TEST(XInput, OutOfRangePadsAnswerZero)
{
    ZUB::RCPtr<ZUB::IXInput> pads;
    ZUB::CreateXInput(pads, nullptr, new FakePads);
    ASSERT_NE(pads->Start(), 0);
    EXPECT_EQ(pads->GetPadCount(), 4);
    EXPECT_TRUE(pads->IsConnected(0));
    // Pad 1 is within the count of 4 but absent, since the fake source answers only for pad 0.
    EXPECT_FALSE(pads->IsConnected(1));
    // One below the first pad, one just past the last and one far outside.
    for (int pad : {-1, 4, 100}) {
        EXPECT_FALSE(pads->IsConnected(pad));
        EXPECT_FALSE(pads->IsButtonPressedLive(pad, 0xFFFF));
        EXPECT_EQ(pads->GetRightTrigger(pad), 0);
        EXPECT_EQ(pads->GetRightStickLive(pad), ZUB::Point(0, 0));
        EXPECT_EQ(pads->GetStateLive(pad), nullptr);
        pads->Update(pad);
    }
    pads->Stop();
    EXPECT_EQ(pads->GetPadCount(), 0);
}

TEST(XInput, DeadZonesAndLatchingOfTapsBetweenFrames)
{
    auto* fake = new FakePads;
    ZUB::RCPtr<ZUB::IXInput> pads;
    ZUB::CreateXInput(pads, nullptr, fake);
    ASSERT_NE(pads->Start(), 0);

    // Values on both sides of the dead zones. Trigger 29 and stick values 7000 and 8688 become 0,
    // while 20000 and -8689 pass unscaled, each axis judged by itself.
    fake->Push(Pad(0, 29, 7000, 20000, 8688, -8689));
    ASSERT_TRUE(WaitFor([&] { return pads->GetLeftStickLive(0).y == 20000; }));
    EXPECT_EQ(pads->GetLeftStickLive(0), ZUB::Point(0, 20000));
    EXPECT_EQ(pads->GetRightStickLive(0), ZUB::Point(0, -8689));
    EXPECT_EQ(pads->GetLeftTriggerLive(0), 0);
    // Ends this frame, so the 20000 does not carry over into the next one, which expects 9000.
    pads->Update(0);

    // A tap between two frames: pressed, then released.
    fake->Push(Pad(Platform::kPadA, 200, 0, 9000));
    // Each push replaces the one before, so the poller must have seen the press before the release
    // is pushed.
    ASSERT_TRUE(WaitFor([&] { return pads->IsButtonPressedLive(0, Platform::kPadA); }));
    fake->Push(Pad(0, 40, 0, 0));
    ASSERT_TRUE(WaitFor([&] { return !pads->IsButtonPressedLive(0, Platform::kPadA); }));
    pads->Update(0);
    // The pad is already released, yet the frame still reports the press and the largest values
    // since the last Update: 200 and not 40, 9000 and not 0.
    EXPECT_TRUE(pads->IsButtonPressed(0, Platform::kPadA));
    EXPECT_EQ(pads->GetLeftTrigger(0), 200);
    EXPECT_EQ(pads->GetLeftStick(0), ZUB::Point(0, 9000));
    // No new packet since: the latched state is the live one.
    pads->Update(0);
    EXPECT_FALSE(pads->IsButtonPressed(0, Platform::kPadA));
    EXPECT_EQ(pads->GetLeftTrigger(0), 40);
    EXPECT_EQ(pads->GetLeftStick(0), ZUB::Point(0, 0));
    pads->Stop();
}

TEST(XInput, NoVibrationSettingSuppressesRumble)
{
    ZUB::RCPtr<ZUB::IIni> config;
    ZUB::CreateIni(config);
    auto* fake = new FakePads;
    ZUB::RCPtr<ZUB::IXInput> pads;
    ZUB::CreateXInput(pads, config.Get(), fake);
    ASSERT_NE(pads->Start(), 0);
    pads->SetVibration(0, 1000, 2000);
    EXPECT_EQ(fake->Vibrations(), 1);
    EXPECT_EQ(fake->m_nRight, 2000);
    // Set after Start and still obeyed, so the setting is looked up at the time of the call.
    config->SetInt("Game", "NoVibration", 1);
    pads->SetVibration(0, 1, 1);
    pads->SetVibration(5, 1, 1);
    EXPECT_EQ(fake->Vibrations(), 1);
    pads->Stop();
}

} // namespace
