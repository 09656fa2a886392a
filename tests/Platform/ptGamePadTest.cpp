#include "Platform/ptGamePad.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <memory>

namespace {

// The pad source over SDL's game controllers, fed by one of SDL's virtual
// pads: its buttons and axes arrive in the original's layout (up and right
// positive, triggers as bytes), the packet number moves only when the state
// does, and a pad that goes away frees its slot for the next.
TEST(ptGamePad, AVirtualPadIsReadInTheOriginalLayoutAndGivesUpItsSlot)
{
    std::unique_ptr<Platform::IPadSource> pPads(Platform::CreateSdlPadSource());
    ASSERT_TRUE(pPads->Open());
    Platform::PadState state{};
    EXPECT_FALSE(pPads->GetState(0, state));

    const int nIndex =
        SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0);
    ASSERT_GE(nIndex, 0) << SDL_GetError();
    SDL_Joystick* pStick = SDL_JoystickOpen(nIndex);
    ASSERT_NE(pStick, nullptr) << SDL_GetError();
    // Plugged in at rest, then held.
    ASSERT_TRUE(pPads->GetState(0, state));
    EXPECT_EQ(state.m_nButtons, 0);
    EXPECT_EQ(state.m_nPacket, 1u) << "a new pad's first state is news";
    SDL_JoystickSetVirtualButton(pStick, SDL_CONTROLLER_BUTTON_A, 1);
    SDL_JoystickSetVirtualButton(pStick, SDL_CONTROLLER_BUTTON_DPAD_UP, 1);
    SDL_JoystickSetVirtualButton(pStick, SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 1);
    SDL_JoystickSetVirtualAxis(pStick, SDL_CONTROLLER_AXIS_LEFTX, 12345);
    SDL_JoystickSetVirtualAxis(pStick, SDL_CONTROLLER_AXIS_LEFTY, 1000);
    SDL_JoystickSetVirtualAxis(pStick, SDL_CONTROLLER_AXIS_RIGHTY, -32768);
    SDL_JoystickSetVirtualAxis(pStick, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    SDL_JoystickSetVirtualAxis(pStick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);

    ASSERT_TRUE(pPads->GetState(0, state));
    EXPECT_EQ(state.m_nButtons, Platform::kPadA | Platform::kPadDPadUp | Platform::kPadLeftShoulder);
    EXPECT_EQ(state.m_nLeftX, 12345);
    EXPECT_EQ(state.m_nLeftY, -1000);
    EXPECT_EQ(state.m_nRightX, 0);
    EXPECT_EQ(state.m_nRightY, 32767);
    EXPECT_EQ(state.m_nLeftTrigger, 255);
    EXPECT_EQ(state.m_nRightTrigger, 0);
    Platform::PadState other{};
    EXPECT_FALSE(pPads->GetState(1, other));

    const uint32_t nPacket = state.m_nPacket;
    ASSERT_TRUE(pPads->GetState(0, state));
    EXPECT_EQ(state.m_nPacket, nPacket) << "nothing changed";
    SDL_JoystickSetVirtualButton(pStick, SDL_CONTROLLER_BUTTON_A, 0);
    ASSERT_TRUE(pPads->GetState(0, state));
    EXPECT_EQ(state.m_nButtons, Platform::kPadDPadUp | Platform::kPadLeftShoulder);
    EXPECT_EQ(state.m_nPacket, nPacket + 1);

    // A second pad takes the second slot; when the first goes away the
    // second keeps its slot and the next pad takes the free first one.
    const int nSecond = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                                  SDL_CONTROLLER_BUTTON_MAX, 0);
    ASSERT_GE(nSecond, 0) << SDL_GetError();
    ASSERT_TRUE(pPads->GetState(0, state));
    EXPECT_EQ(state.m_nButtons, Platform::kPadDPadUp | Platform::kPadLeftShoulder);
    ASSERT_TRUE(pPads->GetState(1, other));
    EXPECT_EQ(other.m_nButtons, 0);
    SDL_JoystickClose(pStick);
    ASSERT_EQ(SDL_JoystickDetachVirtual(nIndex), 0) << SDL_GetError();
    EXPECT_FALSE(pPads->GetState(0, state));
    EXPECT_TRUE(pPads->GetState(1, other));
    const int nThird = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                                 SDL_CONTROLLER_BUTTON_MAX, 0);
    ASSERT_GE(nThird, 0) << SDL_GetError();
    ASSERT_TRUE(pPads->GetState(0, state));
    EXPECT_EQ(state.m_nButtons, 0);
    EXPECT_TRUE(pPads->GetState(1, other));
    EXPECT_FALSE(pPads->GetState(2, other));
    pPads->Close();
}

} // namespace
