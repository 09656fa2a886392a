// The rendering game backend: what the game loop asks of the renderer,
// carried out by the render engine (reEngine.h). At start-up it chooses the
// render layer's backend (OpenGL, in a window when a display exists, else
// offscreen), reads the [Engine] settings and starts the engine, whose
// global it owns until shutdown; each frame it checks the device
// (resetting it when needed), skips frames while a resource is missing, and
// lets the engine draw and present. Game objects get their game render
// objects through the views' hooks, and the realm's terrain collects them
// into each view. What is not drawing (sound, the
// particle clock, animation) it hands to the backend it replaces.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "ZOK/app/appBackend.h"

namespace ZAD {

class Engine;
class ProgressivePrecache;
struct CameraRecord;

// The frame's scene-parameter step the backend installs: the running
// realm's scene parameters into the engine's render state (with the clear
// colour and the pulsing sun) and the lens into the camera.
void ApplyRealmSceneParams(CameraRecord& camera);

class CRenderBackend : public ZOK::IGameBackend {
public:
    // pOthers serves the steps that are not drawing (not owned; the
    // backend installed when the renderer's is made, when null).
    explicit CRenderBackend(ZOK::IGameBackend* pOthers = nullptr);
    ~CRenderBackend() override;

    static constexpr int kDefaultWidth = 1024;
    static constexpr int kDefaultHeight = 768;

    // Starts the engine; false (after its log line) when the window or the
    // device cannot be made. The caption is the configuration's "Caption"
    // when it has one.
    bool Init(const char* szCaption) override;
    // The engine's frame objects, once the game has loaded.
    void FinishStartup() override;
    void Shutdown() override;

    // With zad.RenderMT the game-update thread builds the frames.
    bool IsThreaded() override;
    void WaitForRenderView() override;
    // Checks the device once per pass of the loop (a reset runs here).
    bool CanRender() override;
    bool HasRenderEngine() override { return true; }
    void ApplySettings() override {}
    bool IsScenePreparationBusy() override { return false; }
    // Threaded: the render-thread event (the device thread took a frame
    // over); otherwise a frame presented since the last test. The object
    // sounds follow it.
    bool TestFrameEvent() override;
    bool IsViewCameraPlaced() override;
    // The game-update thread's build of the next frame (threaded only),
    // unless a rebuild was requested.
    void RenderOnThread() override;
    void RenderWorldFrame() override { Frame(); }
    void RenderInterfaceFrame() override { Frame(); }
    void ClearFrameDrawn() override { m_bFrameDrawn = false; }
    bool WasFrameDrawn() override { return m_bFrameDrawn; }
    bool IsSkippingFrame() override { return m_bSkipping; }
    void DropQueuedFrames() override;
    void UpdateCodeRenderables() override;
    float GetLastFrameTime() override { return m_fLastFrameTime; }
    // The camera frame becomes the engine's game camera, the game time
    // the time objects are drawn at.
    void TakeView(const ZOK::CameraFrame& frame, int nGameTime) override;
    // The realm's terrain becomes the engine's renderer-side world: its
    // view preparation collects the objects every view draws.
    void SetWorld(ZOK::Realm* pRealm) override;
    // The particle files (always), then the precache: every entity's
    // render data, in small quants, then what "data/precache.ini" lists,
    // then the shader cache's recorded shaders; no precache with
    // "System"/"Developer" on.
    void AddLoadingSteps(std::vector<ZUB::IProgressiveLoad*>& steps) override;
    // Baked-texture, AO and terrain-image loads and saves go to the device
    // thread's queue; the terrain pack opens and closes at once. Requests
    // that need a world fail without one.
    const char* RequestTerrainRender(ZOK::TerrainRenderRequest n, const char* szPath) override;
    void SyncParticleTime(ZOK::GameSession* pSession) override { m_pOthers->SyncParticleTime(pSession); }
    void ResetParticleTime() override { m_pOthers->ResetParticleTime(); }
    // The pending bone updates of ".gr2" objects, then the others' step.
    void UpdateAnimations() override;
    void UpdateObjectSounds() override { m_pOthers->UpdateObjectSounds(); }
    void StopAllObjectSounds() override { m_pOthers->StopAllObjectSounds(); }
    bool UpdateSound(uint32_t nRealTime) override { return m_pOthers->UpdateSound(nRealTime); }

private:
    void Frame();
    void Pace();
    static void ChooseGfxSettings();

    ZOK::IGameBackend* m_pOthers;
    std::unique_ptr<Engine> m_pEngine;
    std::unique_ptr<ProgressivePrecache> m_pPrecache;
    std::unique_ptr<ZUB::IProgressiveLoad> m_pShaderPrecache;
    std::unique_ptr<ZUB::IProgressiveLoad> m_pParticleLoad;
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
