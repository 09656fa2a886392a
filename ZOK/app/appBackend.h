// What the game loop and the game threads use of the renderer, the sound
// system and the particle and animation systems, gathered in one interface
// so the loop runs the same with or without them. The headless backend,
// installed by default, draws nothing: it creates the main window when a
// display exists (so the window can be focused and closed), reports a frame
// as drawn (and as a new frame to the update thread) on every render call,
// keeps the particle clock that the time-sync thread feeds, and hands the
// sound steps to the game's sound (ZOK/sound/sndGame.h), as every backend
// does.
//
// Threads: the main loop calls the frame, view and world operations on the
// main thread; the game update thread calls IsScenePreparationBusy,
// TestFrameEvent, IsViewCameraPlaced, RenderOnThread, UpdateObjectSounds and
// UpdateSound; the time-sync thread SyncParticleTime; the animation thread
// UpdateAnimations. An implementation keeps what these share consistent.
#pragma once

#include <cstdint>
#include <vector>

namespace ZUB {
class IProgressiveLoad;
}

namespace ZOK {

// What the scripts ask of the terrain renderer (the "terrain" table): the
// path is the file or folder the request names, empty for those without.
enum class TerrainRenderRequest {
    kResetTerrainTextures, // the type records or their display remap changed
    kLoadBakedTexture,
    kLoadAOTexture,
    kSaveAOTexture,
    kLoadTerrainVb,
    kSaveTerrainVb,
    kSaveBakedTerrainToFile, // the terrain texture read back as a TGA file
    kSaveTerrainTextures,    // "AppData/terrain.diff.tga" and "AppData/terrain.norm.tga"
    kRecreateLOD,
    kOpenStaticDataPack, // the path of the pack "terrain.hpk"
    kCloseStaticDataPack,
};

class GameSession;
class Realm;
struct CameraFrame;

class IGameBackend {
public:
    virtual ~IGameBackend() = default;

    // Window, device and default buffers; false when they cannot be made.
    virtual bool Init(const char* szCaption) = 0;
    // Finishes start-up once the loading steps are done.
    virtual void FinishStartup() = 0;
    virtual void Shutdown() = 0;

    // The renderer runs its frames on the game update thread.
    virtual bool IsThreaded() = 0;
    // Waits until the current render view exists and is ready.
    virtual void WaitForRenderView() = 0;
    // The device can render (not lost).
    virtual bool CanRender() = 0;
    // A render engine draws the frames (and so serves screenshot requests).
    virtual bool HasRenderEngine() { return false; }
    // Applies changed settings and lets the texture manager place its slots.
    virtual void ApplySettings() = 0;
    // Both scene-preparation flags are set: the scene is being prepared.
    virtual bool IsScenePreparationBusy() = 0;
    // Tests the render-thread event without waiting: a new frame was handed
    // over.
    virtual bool TestFrameEvent() = 0;
    // The view's copy of the camera position is placed (not NaN).
    virtual bool IsViewCameraPlaced() = 0;
    // Renders the frame on the game update thread unless the renderer asked
    // to skip it.
    virtual void RenderOnThread() = 0;
    // The world frame (with a realm) and the interface-only frame.
    virtual void RenderWorldFrame() = 0;
    virtual void RenderInterfaceFrame() = 0;
    virtual void ClearFrameDrawn() = 0;
    virtual bool WasFrameDrawn() = 0;
    // The renderer skips its frame or has no current render view.
    virtual bool IsSkippingFrame() = 0;
    virtual void DropQueuedFrames() = 0;
    // Updates the code renderables (under the game lock).
    virtual void UpdateCodeRenderables() = 0;
    // The last frame's duration in seconds.
    virtual float GetLastFrameTime() = 0;
    // Takes the frame copied into the view and the session's game time.
    virtual void TakeView(const CameraFrame& frame, int nGameTime) = 0;
    // Makes the realm the world that is drawn; null drops it.
    virtual void SetWorld(Realm* pRealm) = 0;

    // The time-sync step: hands the session's particle time to the particle
    // manager.
    virtual void SyncParticleTime(GameSession* pSession) = 0;
    virtual void ResetParticleTime() = 0;
    // The animation step: bone transforms of the queued animated meshes.
    virtual void UpdateAnimations() = 0;

    // Sounds attached to objects, after a new frame.
    virtual void UpdateObjectSounds() = 0;
    virtual void StopAllObjectSounds() = 0;
    // The sound system's update; false when it failed. True without one.
    virtual bool UpdateSound(uint32_t nRealTime) = 0;

    // A request of the scripts to the terrain renderer, made on the thread
    // that runs scripts under the game lock. Null when it was carried out
    // or queued (a queued request that fails later is logged), else the
    // error category with the detail in the thread's error slot. A backend
    // without a terrain renderer accepts and ignores it.
    virtual const char* RequestTerrainRender(TerrainRenderRequest, const char* /*szPath*/) { return nullptr; }

    // Loading steps of the backend's own (the renderer's precache), run
    // after the entities load and before the autorun script; the backend
    // owns them.
    virtual void AddLoadingSteps(std::vector<ZUB::IProgressiveLoad*>& /*steps*/) {}
};

// The backend in use (the headless one unless another was installed).
IGameBackend* GetGameBackend();
// Installs a backend (not owned); null restores the headless one.
void SetGameBackend(IGameBackend* pBackend);

} // namespace ZOK
