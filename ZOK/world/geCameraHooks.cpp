/*
 * Keeps one shared copy of the camera hooks and forwards each call to it. An unset hook makes its
 * call do nothing, except that the query yields null and a loaded controller is deleted.
 */
#include "ZOK/world/geCameraHooks.h"

#include "ZUB/core/crPersist.h"

namespace ZOK {

namespace {
CameraControllerHooks s_Hooks;
}

void SetCameraControllerHooks(const CameraControllerHooks& hooks) { s_Hooks = hooks; }

ZUB::IPersistent* GetActiveCameraController() { return s_Hooks.pfnGetActive ? s_Hooks.pfnGetActive() : nullptr; }

void ActivateLoadedCameraController(ZUB::IPersistent* pController)
{
    // The caller gives up pController on both paths and must not use it afterwards.
    if (s_Hooks.pfnActivateLoaded)
        s_Hooks.pfnActivateLoaded(pController);
    else
        delete pController;
}

void RunCameraFrameStep(CameraFrame& frame)
{
    if (s_Hooks.pfnFrameStep)
        s_Hooks.pfnFrameStep(frame);
}

void ActivateFrameController()
{
    if (s_Hooks.pfnSetLocked)
        s_Hooks.pfnSetLocked(true);
}

void DeactivateFrameController()
{
    if (s_Hooks.pfnSetLocked)
        s_Hooks.pfnSetLocked(false);
}

} // namespace ZOK
