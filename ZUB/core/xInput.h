// Game-pad polling.
//
// A thread of its own reads up to four pads every 16 ms from a pad source
// (SDL's game controllers, Platform/ptGamePad.h) and keeps per pad the live
// state and an accumulation of everything since the game last looked:
// buttons ORed, the larger trigger values and the longer stick vectors.
// Update latches the accumulation once per frame into the state the game
// reads, so a button tapped between two frames is still seen pressed. Dead
// zones (triggers below 30, left stick 7849, right stick 8689, each axis on
// its own) apply to every new state.
//
// Without a pad system the poller reports no pads: every getter answers 0,
// false or the zero vector. Pad indices outside 0 .. GetPadCount() - 1
// answer the same.
#pragma once

#include "ZUB/core/crPoint.h"
#include "ZUB/core/crRefCounted.h"

#include "Platform/ptGamePad.h"

#include <cstdint>

namespace ZUB {

class IIni;

using PadState = Platform::PadState;

class IXInput : public virtual IRefCounted {
public:
    // Opens the pad system and starts the polling thread; 0 when there is
    // no pad system.
    virtual int Start() = 0;
    // Stops and joins the thread and closes the pad system.
    virtual void Stop() = 0;
    // 4 while the pad system is open, else 0.
    virtual int GetPadCount() = 0;
    virtual bool IsConnected(int nPad) = 0;
    // Nothing when the configuration's [Game] NoVibration is non-zero.
    virtual void SetVibration(int nPad, uint16_t nLeft, uint16_t nRight) = 0;
    // Latches what accumulated since the last call (or the live state when
    // nothing new arrived).
    virtual void Update(int nPad) = 0;
    virtual bool IsButtonPressedLive(int nPad, uint16_t nMask) = 0;
    virtual bool IsButtonPressed(int nPad, uint16_t nMask) = 0;
    virtual int GetLeftTriggerLive(int nPad) = 0;
    virtual int GetLeftTrigger(int nPad) = 0;
    virtual int GetRightTriggerLive(int nPad) = 0;
    virtual int GetRightTrigger(int nPad) = 0;
    virtual Point GetLeftStickLive(int nPad) = 0;
    virtual Point GetLeftStick(int nPad) = 0;
    virtual Point GetRightStickLive(int nPad) = 0;
    virtual Point GetRightStick(int nPad) = 0;
    // The latched record; null without a pad system or for a bad index.
    virtual const PadState* GetState(int nPad) = 0;
    virtual const PadState* GetStateLive(int nPad) = 0;
};

// A new poller, not yet started. pConfig (may be null) is the application's
// configuration, read for [Game] NoVibration; pSource (may be null for
// SDL's pads) is owned by the poller.
void CreateXInput(RCPtr<IXInput>& out, IIni* pConfig = nullptr, Platform::IPadSource* pSource = nullptr);

} // namespace ZUB
