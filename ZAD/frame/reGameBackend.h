// The rendering game backend: what the game loop asks of the renderer,
// carried out with the render device until the engine's frame code exists.
// At start-up it opens the main window when a display exists (an OpenGL
// capable one) and the render device in it, or renders offscreen without a
// display; each frame it checks the device (resetting it when needed),
// clears the main target and presents. It owns the render-state block and
// the shader and material caches from start-up to shutdown. What is not
// drawing (sound, the particle clock, animation) it hands to the backend it
// replaces.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "ZAD/shaders/reMaterial.h"
#include "ZAD/device/reRenderDevice.h"
#include "ZAD/device/reRenderState.h"
#include "ZAD/shaders/reShaderCache.h"
#include "ZOK/app/appBackend.h"

namespace ZAD {

class CRenderBackend : public ZOK::IGameBackend {
public:
    // pOthers serves the steps that are not drawing (not owned; the
    // backend installed when the renderer's is made, when null).
    explicit CRenderBackend(ZOK::IGameBackend* pOthers = nullptr);
    ~CRenderBackend() override;

    // The window and the device; false (after the fatal-error line) when
    // the device cannot be made.
    bool Init(const char* szCaption) override;
    void FinishStartup() override {}
    void Shutdown() override;

    bool IsThreaded() override { return false; }
    void WaitForRenderView() override {}
    // Checks the device once per pass of the loop (a reset runs here).
    bool CanRender() override;
    bool HasRenderEngine() override { return true; }
    void ApplySettings() override {}
    bool IsScenePreparationBusy() override { return false; }
    // A frame presented since the last test (the object sounds follow it).
    bool TestFrameEvent() override { return m_bFramePresented.exchange(false); }
    bool IsViewCameraPlaced() override { return true; }
    void RenderOnThread() override {}
    void RenderWorldFrame() override { Frame(); }
    void RenderInterfaceFrame() override { Frame(); }
    void ClearFrameDrawn() override { m_bFrameDrawn = false; }
    bool WasFrameDrawn() override { return m_bFrameDrawn; }
    bool IsSkippingFrame() override { return m_bSkipping; }
    void DropQueuedFrames() override {}
    void UpdateCodeRenderables() override {}
    float GetLastFrameTime() override { return m_fLastFrameTime; }
    void TakeView(const ZOK::CameraFrame&, int) override {}
    void SetWorld(ZOK::Realm*) override {}
    void SyncParticleTime(ZOK::GameSession* pSession) override { m_pOthers->SyncParticleTime(pSession); }
    void ResetParticleTime() override { m_pOthers->ResetParticleTime(); }
    void UpdateAnimations() override { m_pOthers->UpdateAnimations(); }
    void UpdateObjectSounds() override { m_pOthers->UpdateObjectSounds(); }
    void StopAllObjectSounds() override { m_pOthers->StopAllObjectSounds(); }
    bool UpdateSound(uint32_t nRealTime) override { return m_pOthers->UpdateSound(nRealTime); }

private:
    void Frame();
    void Pace();
    void ApplyVideoModeRequest();

    void InitShaders();
    void ShutdownShaders();

    ZOK::IGameBackend* m_pOthers;
    std::unique_ptr<RenderDevice> m_pDevice;
    std::unique_ptr<RenderState> m_pRenderState;
    std::unique_ptr<IShaderCache> m_pShaderCache;
    std::unique_ptr<MaterialCache> m_pMaterialCache;
    bool m_bWindow = false;
    bool m_bChecked = false;
    bool m_bCanRender = true;
    bool m_bFrameDrawn = false;
    bool m_bSkipping = false;
    int m_nSkippedFrames = 0;
    uint32_t m_nLastPresent = 0;
    float m_fLastFrameTime = 0.0f;
    std::atomic<bool> m_bFramePresented{false};
};

} // namespace ZAD
