// ZAD/frame: the top of the renderer, where the program enters it - the
// engine object, the frame (its build and draw halves), game objects in
// views, sky, post-processing, billboards, statistics, hot reload, the
// script table "zad", the debug overlays and editor gizmos that wire the
// interface into the frame, and the game backend. It may use every other
// ZAD folder; no other folder includes it. Start here, then reFrame.cpp
// and reGameBackend.h.
//
// The folders of ZAD, lowest first: config, device, textures, shaders
// (the resources), scene, the drawing folders (shadows, mesh, terrain, ui,
// objects, particles), camera, frame. A folder includes only folders below
// it, and a drawing folder another one only where the design asks for it;
// tools/checkLayers.py, run with the tests, keeps it so.
//
// The render engine: the one object through which the program enters the
// renderer (g_pEngine).
//
// Start-up reads the render-window settings from a configuration section
// (ReadRenderWindowSettings), then Init brings the renderer up in a fixed
// order: the game's ApplyOptions script, the main window (when a display
// exists), the render device, an optional video-memory cap (developer mode
// only), the main render target, the window's video mode, the texture
// manager, the render-state block and the shader cache, the system
// textures, the material cache, the shared mesh storage, the GPU class and
// the render-state defaults. Any failure returns false and leaves the engine
// half-built for Done to release. Once the game has loaded, InitFrameObjects
// adds the per-frame objects and restarts the frame clock.
//
// Video-mode changes are requested from any thread (the scripts'
// zad.ChangeVideoMode) into one request record under its own lock, a later
// request overwriting a pending one, and carried out by
// ApplyVideoModeChange on the device thread: the device is reset with the
// new back-buffer size (the GL context stays), the window follows, and the
// request state tells the scripts how it went (0 none or done, 1 pending,
// 2 failed).
//
// The engine is the drawing subsystems' IEngineServices
// (ZAD/scene/reEngineServices.h): they reach it through GetEngineServices
// and never include this header. CreateVertexBuffer / CreateIndexBuffer,
// declared there, make the layer's buffers in a pool with logging; a
// failure raises the device's resource-failure flag, which makes frames
// skip until it is cleared.
//
// Threads: everything but RequestVideoModeChange and the read-only queries
// runs on the device thread (the thread that made the device).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Gfx/gfxDevice.h"
#include "ZAD/scene/reEngineServices.h"
#include "ZAD/scene/reFrameHooks.h"
#include "ZUB/core/crStats.h"

namespace ZAD {

class RenderDevice;
class RenderState;
class IShaderCache;
class MaterialCache;
class VertexBufferChunkedList;
class IndexBufferChunkedList;
class Frame;
class RenderView;
class RenderObjGC;
class IRenderObj;
class CDrawText;
struct FrameState;
struct CameraRecord;
}
namespace ZOK {
class GameObject;
}
namespace ZAD {

struct RenderWindowSettings {
    // Window flags, given to the main window.
    enum : uint32_t {
        kWndFullscreen = 1,
        kWndColor16 = 2, // full screen only
        kWndColor32 = 4, // full screen only
        kWndAlignTop = 8,
        kWndAlignBottom = 16,
        kWndAlignLeft = 32,
        kWndAlignRight = 64,
    };
    // Device flags, given to the render device.
    enum : uint32_t {
        kDevDepth16 = 1,
        kDevDepthOther = 2, // one of the two depth bits is always set
        kDevColor16 = 4,    // full screen only
        kDevColor32 = 8,    // full screen only
        kDevReference = 0x100,
        kDevVSync = 0x200,
        kDevFullscreen = 0x400,
    };
    static constexpr int kCaptionSize = 256;

    char m_szCaption[kCaptionSize] = "";
    int32_t m_nWidth = 0; // 0 when not configured
    int32_t m_nHeight = 0;
    uint32_t m_nWindowFlags = 0;
    uint32_t m_nDeviceFlags = 0;
    int32_t m_nRefresh = 0; // full-screen refresh rate, 0 the display's
    // Bytes. The two total sizes are read and kept, but the shared mesh
    // storage grows by chunks and sizes nothing from them.
    int32_t m_nMeshVertexBufferSize = 0;
    int32_t m_nMeshIndexBufferSize = 0;
    int32_t m_nMeshVertexChunkSize = 0;
    int32_t m_nMeshIndexChunkSize = 0;
    int32_t m_nIconId = 0;    // 0 the standard icon (the script start sets 101)
    int32_t m_nMaxVramMb = 0; // 0 no cap

    RenderWindowSettings() { SetDefaultBufferSizes(); }
    // 26624, 4096, 1024 and 1024 KB, and no video-memory cap.
    void SetDefaultBufferSizes();
    // Copies the text, cut at the buffer's size (always terminated).
    void SetCaption(const char* szCaption);
};

// String lookups in the program's configuration: null when the key (or the
// configuration) is missing.
class IConfigReader {
public:
    virtual ~IConfigReader() = default;
    virtual const char* GetString(const char* szSection, const char* szKey) const = 0;
};
// The game's configuration (config.ini and the scripts' options).
const IConfigReader& GetGameConfigReader();

// Fills the record from the section. Keys: "Caption" (an application name
// in the registry wins), "IsFullscreen" with "ColorBits", "VSync",
// "RefRast", "DepthBits", "Width", "Height", "Frequency", the four
// "Mesh...Kb" sizes (absent or 0 keeps the default), "MaxVramMb" and
// "Align" (the words top, bottom, left, right anywhere in it). A value that
// makes no sense (a negative size, depth bits other than 16, 24 or 32,
// colour bits other than 16, 24 or 32) keeps the default and logs one line.
void ReadRenderWindowSettings(const IConfigReader& reader, RenderWindowSettings& settings, const char* szSection);

// The player-facing line of a render device that cannot be made.
extern const char* const kVideoCardMessage;

// The resource-failure skip: with the flag set the device thread skips a
// frame; with zad.ResumeFailedRender the frame counted at this number logs
// the resume line, clears the flag and is drawn.
constexpr int kFailureResumeFrame = 66;
extern const char* const kResumeFailedRenderLine;

class Engine : public IEngineServices {
public:
    // The request state of a video-mode change.
    enum : int { kVideoModeNone = 0, kVideoModePending = 1, kVideoModeFailed = 2 };
    // The video-memory probe's target count limit (1 MB each).
    static constexpr int kMaxProbeTargets = 4096;

    Engine();
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    bool Init(const RenderWindowSettings& settings);
    void InitFrameObjects();
    void Done();
    // Replaces the renderer-side world; null drops it. The value graphs
    // start over with the new world.
    void SetWorld(void* pMap, void* pTerrain);
    void* GetWorld() const { return m_pWorldMap; }
    bool HasTerrain() const { return m_pWorldTerrain != nullptr; }

    // Video modes ------------------------------------------------------------
    // Any thread: stores the request (replacing a pending one) and marks it
    // pending.
    static void RequestVideoModeChange(int nWidth, int nHeight, int nColorBits, int nRefresh, bool bFullscreen,
                                       bool bVsync);
    // Device thread: carries out a pending request.
    void ApplyVideoModeChange();
    static int GetVideoModeChangeStatus();

    // Frame hooks (reFrameHooks.h) -------------------------------------------
    static void AddRenderHook(IRenderHook* pHook) { ZAD::AddRenderHook(pHook); }
    // Calls every registered hook's OnRender, in registry order.
    static void CallRenderHooks(int nPhase) { ZAD::CallRenderHooks(nPhase); }

    // Services ---------------------------------------------------------------
    RenderDevice* GetDevice() const { return m_pDevice.get(); }
    RenderState* GetRenderState() const override { return m_pRenderState.get(); }
    IShaderCache* GetShaderCache() const { return m_pShaderCache.get(); }
    MaterialCache* GetMaterialCache() const { return m_pMaterialCache.get(); }
    VertexBufferChunkedList* GetMeshVertexStorage() const { return m_pMeshVertices.get(); }
    IndexBufferChunkedList* GetMeshIndexStorage() const { return m_pMeshIndices.get(); }
    const RenderWindowSettings& GetSettings() const { return m_Settings; }
    bool IsInitialised() const { return m_bInitialised; }
    bool AreFrameObjectsReady() const { return m_bFrameObjects; }
    bool HasWindow() const { return m_bWindow; }
    // Why the last Init failed (a translation key or a log text); empty
    // after a successful one.
    const char* GetInitFailure() const { return m_szInitFailure; }
    // The handles of the four system textures (green, red, black, disabled
    // diffuse); -1 before Init.
    int GetSystemTexture(int nIndex) const;
    // The engine's own statistics text at (5, 90), made with the frame
    // objects; null before them and after Done.
    CDrawText* GetStatsText() const { return m_pStatsText.get(); }
    // The video-memory probe's outcome: targets held and targets freed.
    int GetProbeTargetsHeld() const { return int(m_ProbeTargets.size()); }

    // The presented-frame count.
    static uint32_t GetFrameNumber() { return ZAD::GetFrameNumber(); }
    // 2 wireframe, 3 solid.
    static void SetWireframe(bool bOn);
    static void SetClearColor(uint32_t nColor);
    // The main target's width divided by the size (at least 1), times the
    // factor.
    static int GetScaledMainWidth(int nSize, int nFactor);

    // A back-buffer pixel read from any thread: the request is served at the
    // next frame end (ServePixelRequest on the device thread); the result is
    // fetched afterwards. TakePixel is false while the request is pending.
    static void RequestPixel(int nX, int nY);
    static bool TakePixel(uint32_t& nColor);
    static void ServePixelRequest();

    // Frame clock --------------------------------------------------------------
    uint32_t GetStartTime() const { return m_nStartTime; }
    float GetTimeScale() const { return m_fTimeScale; }
    float GetTimeOffset() const { return m_fTimeOffset; }
    int GetFrameBuildCounter() const { return m_nFrameBuildCounter; }

    // The frame without a placed camera (loading screens, start-up): the
    // frame begin's device steps, the main target cleared to the sky colour,
    // the interface, the pixel and screenshot requests, present.
    void PresentFrame();

    // Frames (reFrame.cpp, reFramePasses.h) -----------------------------------
    // The frame entry, called once per frame by the device thread and, with
    // threaded rendering, by the game-update thread (which builds).
    void Render();
    // Device thread: with threaded rendering and frames not cleared, waits
    // until the frame being built is ready, at most kRenderViewWaitMs (the
    // game-update thread builds only while the game runs: unfocused, it
    // waits, and so must not the device thread, which pumps the messages).
    // False when no frame is ready to draw.
    bool WaitForRenderView();
    static constexpr int kRenderViewWaitMs = 100;
    // Device thread: both frames' views cleared, the deferred lists emptied;
    // the next render half stops after its begin step and a rebuild is
    // requested.
    void ClearFrames() override;
    // ClearFrames, then every render object the collector tracks destroyed.
    void Reset();
    // Any thread: the game camera (position x NaN: not placed).
    void SetGameCamera(const Frame& frame);
    bool IsGameCameraPlaced() const;
    // Device thread: whether a game-update thread exists that builds frames
    // (the application's game threads run); threaded rendering needs one.
    void SetBuildThreadAvailable(bool bAvailable);
    bool IsThreaded() const override;
    // The render-thread event (set when the device thread took a frame).
    bool TestRenderEvent() const;
    // The builder's question before a build: a requested rebuild is
    // consumed (true) while frames are not cleared.
    bool TakeRebuildRequest();
    // The frame-presented byte, read and cleared.
    bool TakeFramePresented();
    bool IsInFrame() const;
    float GetScaledTime() const { return m_fScaledTime; }
    float GetRealTime() const { return m_fRealTime; }
    FrameState& GetFrameState() { return *m_pFrame; }
    // The frame state's collection, frames and view, for the drawing
    // subsystems (IEngineServices); the frame type is qualified because
    // RenderFrame is also a method of the engine.
    ViewCollection& GetViewCollection() override;
    ZAD::RenderFrame* GetBuildFrame() override;
    ZAD::RenderFrame* GetRenderFrame() override;
    RenderView* GetRenderingView() override;
    RenderObjGC* GetRenderObjGC();
    // The object counts of the last shadow pass (caster queue, main queue).
    void GetShadowPassCounts(int32_t& nCasters, int32_t& nMain) const;

    // Game objects in views (reObjectViews.cpp, reObjectViews.h) -------------
    // The game time (ms) objects are drawn at, stored by the application
    // with the camera.
    void SetGameTime(int32_t nTimeMs);
    int32_t GetGameTime() const;
    // The visual (real) time (ms) objects with real-time animation are drawn
    // at: they go on while the game pauses.
    void SetVisualTime(int32_t nTimeMs);
    int32_t GetVisualTime() const;
    // Called by the terrain's view preparation for every object to draw in
    // the view being collected; the stamp kNoCollectionStamp adds nothing.
    // True when a queue of the view took the object.
    bool AddObjectToView(ZOK::GameObject* pObject, uint32_t nExtraFlags, uint32_t nStamp);
    // Makes the object's render object when it has none: now on the device
    // thread or for render kinds other than 1, else queued for the device.
    void EnsureRenderObject(ZOK::GameObject* pObject);
    // The object's game render object when it lies near the frustum of the
    // view being collected (none before the first frame or without a
    // camera).
    IRenderObj* CreateGameRenderObj(ZOK::GameObject* pObject);
    void RecreateGameRenderObj(ZOK::GameObject* pObject);
    // Pre-builds what the object shows (a retired object whose picture
    // stays): without a renderer-side world nothing happens. On the device
    // thread an object without a render object gets one. With bMove the
    // inner mesh object is filed in the terrain's patch tree at its place
    // and the object queued for an update; without it the inner object is
    // handed to the patch tree and the collector, and the object loses its
    // render object. With bResetParticles a particle object's system drops
    // its particles and emits again from its first step.
    void UpdateGameObjectRender(ZOK::GameObject* pObject, bool bResetParticles, bool bMove);
    // UpdateGameObjectRender with bMove on the running engine (none: nothing).
    static void OnGameObjectMoved(ZOK::GameObject* pObject, bool bResetParticles);
    // A game object being destroyed: it leaves the deferred lists of game
    // objects; an update it was waiting for is done at once, so the inner
    // object it filed in the patch tree passes to the collector.
    static void ForgetGameObject(ZOK::GameObject* pObject);
    // The counts of what the object shows: its render object's (made when
    // missing, as the views would), else the first mesh of its state's
    // render data; 0 without either.
    int GetObjectVertexCount(ZOK::GameObject* pObject);
    int GetObjectTriangleCount(ZOK::GameObject* pObject);
    // Opacity of the object by its distance from the camera.
    float ComputeDistanceFade(const CameraRecord& camera, ZOK::GameObject* pObject, float fFar, float fFadeStart);

    // Device thread: draws the source target 4:1 smaller into the target
    // (the water's small reflection), each pixel the mean of the 4 x 4
    // source texels under it ("shaders/ZAD/downsample4to1.fx").
    void DownsampleReflection(int nSource, int nTarget);

    // The engine's statistics reporter (order key 201); its text is empty.
    class StatsSender : public ZUB::StatsSender {
    public:
        StatsSender();
        int GetStats(float, void*, int, char* szBuffer, int nBufferSize) override;
    };

private:
    // The halves of a frame (reFrame.cpp).
    void BuildFrame();
    void BuildReflectionView();
    void BuildMainAndShadowViews();
    void CollectView(RenderView& view);
    bool BeginFrame();
    void BeginDeviceSteps();
    void SetupDeviceFrame();
    void UpdateWaterTargets();
    void RenderReflectionPass();
    void RenderShadowPass();
    void RenderScene(RenderView& view);
    void RenderSky(RenderView& view);
    void RenderFrame();
    void EndFrame();
    bool ShadowsOn() const;
    void MakeFrames();
    void DestroyFrames();

    bool CreateWindow();
    bool CreateDevice();
    void CapVideoMemory();
    void ReleaseProbeTargets();
    void LoadSystemTextures();
    void SetRenderStateDefaults();
    void RestartClock();

    RenderWindowSettings m_Settings;

    // Frame clock.
    uint32_t m_nStartTime = 0;
    float m_fScaledTime = 0.0f;
    float m_fScaledDelta = 0.0f;
    float m_fRealTime = 0.0f;
    float m_fRealDelta = 0.0f;
    float m_fLastSample = 0.0f;
    float m_fTimeScale = 1.0f;
    float m_fTimeOffset = 0.0f;

    // Services.
    std::unique_ptr<RenderDevice> m_pDevice;
    std::unique_ptr<MaterialCache> m_pMaterialCache;
    std::unique_ptr<RenderState> m_pRenderState;
    std::unique_ptr<IShaderCache> m_pShaderCache;
    std::unique_ptr<VertexBufferChunkedList> m_pMeshVertices;
    std::unique_ptr<IndexBufferChunkedList> m_pMeshIndices;

    // World.
    void* m_pWorldMap = nullptr;
    void* m_pWorldTerrain = nullptr;

    // Frame values.
    uint32_t m_nCullingClipMask = 0x0FFFFFFF;

    // Render targets (indices into the device's table; -1 none).
    int m_nMainTarget = -1;
    int m_aWaterTargets[3] = {-1, -1, -1};

    int m_aSystemTextures[4] = {-1, -1, -1, -1};
    std::vector<int> m_ProbeTargets;
    std::unique_ptr<CDrawText> m_pStatsText;

    bool m_bInitialised = false;
    bool m_bFrameObjects = false;
    bool m_bWindow = false;
    const char* m_szInitFailure = "";
    int m_nFrameBuildCounter = 1;
    std::unique_ptr<StatsSender> m_pStats;
    std::unique_ptr<FrameState> m_pFrame;
};

extern Engine* g_pEngine;

// The scripts' InitRenderEngine starts the engine through this starter,
// which owns the engine it makes (when none exists yet) until
// ReleaseScriptStartedEngine.
void InstallEngineStarter();
void ReleaseScriptStartedEngine();

} // namespace ZAD
