// The game's camera controller as the world and the game loop see it.
//
// The controllers themselves belong to the renderer, which the world does
// not link; the renderer installs these hooks at start-up. Without them the
// saved camera state keeps only the frame (a stored controller is dropped)
// and the per-frame camera step does nothing.
#pragma once

namespace ZUB {
class IPersistent;
}

namespace ZOK {

struct CameraFrame;

struct CameraControllerHooks {
    // The active controller, or null.
    ZUB::IPersistent* (*pfnGetActive)() = nullptr;
    // Takes over a controller read from a saved camera state (owned from
    // then on; an object that is not a controller is deleted).
    void (*pfnActivateLoaded)(ZUB::IPersistent* pController) = nullptr;
    // Once per frame between the scripts' "OnPreRender" and "OnRender".
    void (*pfnFrameStep)(CameraFrame& frame) = nullptr;
    // Locks (true) or unlocks the active controller, if any: a locked
    // controller ignores the user's input.
    void (*pfnSetLocked)(bool bLocked) = nullptr;
};

void SetCameraControllerHooks(const CameraControllerHooks& hooks);
ZUB::IPersistent* GetActiveCameraController();
void ActivateLoadedCameraController(ZUB::IPersistent* pController);
void RunCameraFrameStep(CameraFrame& frame);
// The editor's hold on the camera during a brush drag: activating locks
// the active controller against user input, deactivating frees it again;
// nothing without a controller.
void ActivateFrameController();
void DeactivateFrameController();

} // namespace ZOK
