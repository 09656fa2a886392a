// A game backend that renders nothing: every frame call returns at once,
// the renderer can render and its view camera is placed. Tests derive from
// it to record the calls they look at.
#pragma once

#include <cstdint>

#include "ZOK/app/appBackend.h"

namespace ZOKTest {

struct IdleBackend : public ZOK::IGameBackend {
    bool Init(const char*) override { return true; }
    void FinishStartup() override {}
    void Shutdown() override {}
    bool IsThreaded() override { return false; }
    void WaitForRenderView() override {}
    bool CanRender() override { return true; }
    void ApplySettings() override {}
    bool IsScenePreparationBusy() override { return false; }
    bool TestFrameEvent() override { return false; }
    bool IsViewCameraPlaced() override { return true; }
    void RenderOnThread() override {}
    void RenderWorldFrame() override {}
    void RenderInterfaceFrame() override {}
    void ClearFrameDrawn() override {}
    bool WasFrameDrawn() override { return false; }
    bool IsSkippingFrame() override { return false; }
    void DropQueuedFrames() override {}
    void UpdateCodeRenderables() override {}
    float GetLastFrameTime() override { return 0.0f; }
    void TakeView(const ZOK::CameraFrame&, int) override {}
    void SetWorld(ZOK::Realm*) override {}
    void SyncParticleTime(ZOK::GameSession*) override {}
    void ResetParticleTime() override {}
    void UpdateAnimations() override {}
    void UpdateObjectSounds() override {}
    void StopAllObjectSounds() override {}
    bool UpdateSound(uint32_t) override { return true; }
};

} // namespace ZOKTest
