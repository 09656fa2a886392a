#include "Platform/ptGamePad.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace {

// The motor speeds each rumble request of a virtual pad asked for.
int Rumble(void* pUser, Uint16 nLow, Uint16 nHigh)
{
    static_cast<std::vector<std::pair<int, int>>*>(pUser)->emplace_back(nLow, nHigh);
    return 0;
}

int AttachPad(std::vector<std::pair<int, int>>* pRumbles = nullptr)
{
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.userdata = pRumbles;
    desc.Rumble = pRumbles ? Rumble : nullptr;
    return SDL_JoystickAttachVirtualEx(&desc);
}

// The pad source over SDL's game controllers, fed by SDL's virtual pads:
// buttons and axes arrive in the original's layout (up and right positive,
// triggers as bytes), the packet number moves only when the state does,
// rumble reaches the pad in its slot, pads fill the four slots in turn and
// a closed source reads nothing.
TEST(ptGamePad, VirtualPadsAreReadInTheOriginalLayoutInTheirSlots)
{
    std::unique_ptr<Platform::IPadSource> pPads(Platform::CreateSdlPadSource());
    Platform::PadState state{}, other{};
    EXPECT_FALSE(pPads->GetState(0, state)) << "not open yet";
    ASSERT_TRUE(pPads->Open());
    ASSERT_TRUE(pPads->Open()) << "a second open is no failure";
    EXPECT_FALSE(pPads->GetState(0, state));

    std::vector<std::pair<int, int>> rumbles;
    const int nIndex = AttachPad(&rumbles);
    ASSERT_GE(nIndex, 0) << SDL_GetError();
    SDL_Joystick* pStick = SDL_JoystickOpen(nIndex);
    ASSERT_NE(pStick, nullptr) << SDL_GetError();
    // Plugged in at rest, then held.
    ASSERT_TRUE(pPads->GetState(0, state));
    EXPECT_EQ(state.m_nButtons, 0);
    EXPECT_EQ(state.m_nPacket, 1u) << "a new pad's first state is news";
    for (int nPad : {-1, 1, 4})
        EXPECT_FALSE(pPads->GetState(nPad, other)) << nPad;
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
    const uint32_t nPacket = state.m_nPacket;
    EXPECT_EQ(nPacket, 2u);
    ASSERT_TRUE(pPads->GetState(0, state));
    EXPECT_EQ(state.m_nPacket, nPacket) << "nothing changed";
    SDL_JoystickSetVirtualButton(pStick, SDL_CONTROLLER_BUTTON_A, 0);
    ASSERT_TRUE(pPads->GetState(0, state));
    EXPECT_EQ(state.m_nButtons, Platform::kPadDPadUp | Platform::kPadLeftShoulder);
    EXPECT_EQ(state.m_nPacket, nPacket + 1);

    // Rumble goes to the pad of the slot; slots without a pad, or outside
    // the four, take none.
    pPads->SetVibration(0, 1000, 40000);
    for (int nPad : {-1, 1, 4})
        pPads->SetVibration(nPad, 7, 7);
    EXPECT_EQ(rumbles, (std::vector<std::pair<int, int>>{{1000, 40000}}));

    // A second pad takes the second slot; when the first goes away the
    // second keeps its slot and the next pad takes the free first one.
    const int nSecond = AttachPad();
    ASSERT_GE(nSecond, 0) << SDL_GetError();
    ASSERT_TRUE(pPads->GetState(0, state));
    EXPECT_EQ(state.m_nButtons, Platform::kPadDPadUp | Platform::kPadLeftShoulder);
    ASSERT_TRUE(pPads->GetState(1, other));
    EXPECT_EQ(other.m_nButtons, 0);
    SDL_JoystickClose(pStick);
    ASSERT_EQ(SDL_JoystickDetachVirtual(nIndex), 0) << SDL_GetError();
    EXPECT_FALSE(pPads->GetState(0, state));
    EXPECT_TRUE(pPads->GetState(1, other));
    ASSERT_GE(AttachPad(), 0) << SDL_GetError();
    ASSERT_TRUE(pPads->GetState(0, state));
    EXPECT_EQ(state.m_nButtons, 0);
    EXPECT_TRUE(pPads->GetState(1, other));
    EXPECT_FALSE(pPads->GetState(2, other));
    // Four slots: a fifth pad waits for one.
    for (int i = 0; i < 3; ++i)
        ASSERT_GE(AttachPad(), 0) << SDL_GetError();
    ASSERT_TRUE(pPads->GetState(0, state));
    EXPECT_TRUE(pPads->GetState(3, other));
    EXPECT_FALSE(pPads->GetState(4, other));

    pPads->Close();
    EXPECT_FALSE(pPads->GetState(0, state)) << "closed";
    EXPECT_FALSE(pPads->GetState(1, other)) << "closed";
    pPads->Close();
}

} // namespace
