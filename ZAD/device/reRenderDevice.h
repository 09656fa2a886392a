// ZAD/device: the renderer's lowest resources over the render layer
// (Platform/Gfx) - the device and its render targets, vertex and index
// buffers and their shared chunked lists, render states, screenshots, the
// GPU's facts, the effects' math and the texture-source interface the
// texture manager fills. It uses only ZAD/config. Start here, then
// reRenderState.h (what effects read) and reVertexBuffer.h.
//
// The render device: the program's one device of the render layer
// (Platform/Gfx), its device-wide values, begin/end scene, clear, present
// and the two draw calls of the engine with their counters, device loss and
// the reset sequence, video-mode changes, the render-target table, and the
// restorers that rebuild Default-pool resources after a reset.
//
// Most state is module state (one set), reached through static functions,
// so that every renderer module reaches the device, its counters and the
// render-target table without the instance. The instance holds what is
// per object (hardware id, description, mode-change permission) and is the
// statistics reporter (order key 100).
//
// Threads: the thread that constructs the device is the device thread; it
// runs Init, CheckDevice and the frame. Other threads test IsDeviceThread
// and defer their work (DeferredUpload in reVertexBuffer.h). The device lock
// serialises Reset against the screenshot code.
//
// Restorers: every object holding Default-pool resources derives from
// DeviceLostRestorer and is filed in one list in construction order. Each
// try of Reset calls OnDeviceLost on all (again after a failed try, so that
// what was made since goes too), resets the layer's device once, then
// OnDeviceReset(1) on the render targets (kind 1) and OnDeviceReset(2) on
// all others (kind 2), stopping at the first failure. A failed try is
// tried again at the next CheckDevice; after kMaxResetTries failures in a
// row the run ends through LogFatalError. The device's
// constructor and destructor empty the list: restorers are made after the
// device.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Gfx/gfxDevice.h"
#include "Platform/ptSync.h"
#include "ZUB/core/crStats.h"
#include "ZUB/core/crString.h"
#include "ZUB/fs/fsFileSystem.h"

namespace ZAD {

class DeviceLostRestorer {
public:
    // Kind 1 for render targets, 2 for every other restorer.
    explicit DeviceLostRestorer(uint32_t nKind);
    virtual ~DeviceLostRestorer();
    DeviceLostRestorer(const DeviceLostRestorer&) = delete;
    DeviceLostRestorer& operator=(const DeviceLostRestorer&) = delete;

    // Releases every Default-pool resource.
    virtual void OnDeviceLost() = 0;
    // Rebuilds after a reset; nKindBit is the walk's bit (1 or 2).
    virtual bool OnDeviceReset(uint32_t nKindBit) = 0;
    uint32_t GetKind() const { return m_nKind; }
    // Joins the device's list again when the device forgot it (made before
    // the device, as a script's video opened while the game loads); nothing
    // when listed. A restorer calls it before it makes Default-pool
    // resources, so that a reset asks it to release them.
    void JoinDeviceList();

private:
    friend class RenderDevice;
    friend struct DeviceModule;
    uint32_t m_nKind;
    DeviceLostRestorer* m_pPrev = nullptr;
    DeviceLostRestorer* m_pNext = nullptr;
    bool m_bListed = false;
};

// The main render target's description and defaults.
struct RenderTargetDesc {
    int m_nWidth = 0;
    int m_nHeight = 0;
    // 0 a render-target texture (readable), 1 a render-target surface (may
    // be multisampled).
    int m_nColorKind = 0;
    // 0 no depth, 1 a readable depth texture, 2 a depth-stencil surface.
    int m_nDepthMode = 0;
    gfx::Format m_ColorFormat = gfx::Format::A8R8G8B8;
    gfx::Format m_DepthFormat = gfx::Format::D16;
    int m_nAntialiasing = 0;
    int m_nTag = -1;
    ZUB::InternedStr m_Name;
};

// One entry of the render-target table (see reRenderTarget.cpp).
class RenderTarget : public DeviceLostRestorer {
public:
    RenderTarget();
    explicit RenderTarget(const RenderTargetDesc& desc);
    ~RenderTarget() override;

    // Wraps the device's back buffer (target 0).
    void AdoptBackBuffer();
    void Activate();
    gfx::Texture* GetTexture();
    void ResolveColor();
    void ResolveDepth();
    void OnDeviceLost() override;
    bool OnDeviceReset(uint32_t nKindBit) override;

    gfx::Ref<gfx::Texture> m_pColorTexture;
    gfx::Ref<gfx::Surface> m_pColorSurface; // kind 1, or the back buffer
    gfx::Ref<gfx::Texture> m_pDepthTexture;
    gfx::Ref<gfx::Surface> m_pDepthSurface;
    RenderTargetDesc m_Desc;
    bool m_bContent = false;
    bool m_bBackBuffer = false;
    bool m_bColorResolved = false;
    bool m_bDepthResolved = false;
    bool m_bValid = false;

private:
    // Level 0 of the colour texture, kept while the texture lives.
    gfx::Ref<gfx::Surface> m_pColorLevel;
    friend class RenderDevice;
};

using DeviceCallback = void (*)();
using ResetCallback = bool (*)();

// What the reset sequence asks of the engine's frame code; unset hooks do
// nothing (the engine installs them).
struct EngineHooks {
    bool (*m_pfnIsThreaded)() = nullptr;
    void (*m_pfnWaitForRenderView)() = nullptr;
    void (*m_pfnClearFrames)() = nullptr;
    void (*m_pfnReleasePostprocessTargets)() = nullptr;
    bool (*m_pfnIsPostprocessEnabled)() = nullptr;
    void (*m_pfnReloadPostprocess)() = nullptr;
    void (*m_pfnSignalRenderEvent)() = nullptr;
};

// The layer's backend and system settings the device (and the device
// probes of reDeviceInfo) open with. The recording backend until set.
struct GfxSettings {
    gfx::BackendKind m_Kind = gfx::BackendKind::Null;
    gfx::SystemConfig m_Config;
};
void SetGfxSettings(const GfxSettings& settings);
const GfxSettings& GetGfxSettings();

class RenderDevice : public ZUB::StatsSender {
public:
    // Init flags.
    enum : uint32_t { kColor16 = 4, kColor32 = 8, kReference = 0x100, kVSync = 0x200 };
    static constexpr int kAntialiasingModes = 4;
    // Hardware resets that may fail in a row before the run ends through
    // the fatal-error path (LogFatalError).
    static constexpr int kMaxResetTries = 10;

    RenderDevice();
    ~RenderDevice() override;

    bool Init(int nWidth, int nHeight, uint32_t nFlags, int nRefresh);
    bool ChangeMode(bool bVsync, bool bFullscreen, int nWidth, int nHeight, int nColorBits, int nRefresh);
    bool Shutdown();

    uint32_t GetHardwareId() const { return m_nHardwareId; }
    const char* GetDescription() const { return m_szDescription; }
    void AllowModeChange() { m_bModeChange = true; }
    void DisallowModeChange() { m_bModeChange = false; }
    bool IsModeChangeAllowed() const { return m_bModeChange; }

    // The statistics text (GetStatsText).
    int GetStats(float fElapsedSeconds, void* pUnused, int nFrameCount, char* szBuffer, int nBufferSize) override;

    // Device and life cycle ---------------------------------------------------------
    static RenderDevice* GetInstance();
    static bool CheckDevice();
    static bool Reset();
    static void AddLostCallback(DeviceCallback fn);
    static void AddResetCallback(ResetCallback fn);
    static bool IsDeviceThread();
    static gfx::Device* GetGfxDevice();
    static gfx::System* GetGfxSystem();
    static uint32_t GetResetCount();
    static uint32_t GetPresentCount();
    static void SetResourceFailure();
    static void ClearResourceFailure();
    static bool HasResourceFailure();
    static gfx::Format GetDepthFormat();
    // 1 vertex and 2 pixel shader version (major x 10 + minor), 3 streams, 4
    // stream offsets, 5 simultaneous textures; 0 for any other index.
    static int GetCapability(int nIndex);
    static int GetAntialiasingModeCount() { return kAntialiasingModes; }
    static bool IsAntialiasingModeSupported(int nMode);
    // Multisample kind and quality of an antialiasing mode (mode 0 for one
    // out of range).
    static void GetAntialiasingMode(int nMode, uint32_t& nType, uint32_t& nQuality);
    static bool IsVSyncOn();
    static void EvictManagedResources();
    static void SetEngineHooks(const EngineHooks& hooks);
    static const EngineHooks& GetEngineHooks();
    static Platform::CriticalSection& GetDeviceLock();
    static void* GetViewRecord();
    static void SetViewRecord(void* p);

    // Frame --------------------------------------------------------------------------
    static void BeginScene();
    static void EndScene();
    static void Present();
    // Bit 1 colour, bit 2 depth (and stencil when the depth format has it).
    static void Clear(uint32_t nFlags);
    static void DrawTriangleStrip(uint32_t nPrimitives);
    static void DrawIndexedPrimitive(uint32_t nPrimitives, uint32_t nVertices, gfx::Primitive kind,
                                     uint32_t nStartIndex);
    static void SetViewport(const gfx::Viewport& vp);
    static void SetTransform(gfx::TransformKind kind, const gfx::Mat4& m);
    static void SetRenderState(gfx::RS state, uint32_t nValue);
    static void SetPositionOnlyFVF();
    static void DisableTextureTransform(uint32_t nStage);
    static void SetWireframe(bool bOn);
    static uint32_t GetFillMode();
    static void SetClearColor(uint32_t nColor);
    static void SetMipmapLodBias(float fBias);
    static void SetAnisotropy(int nLevel);
    static void ApplyStateBlock();
    static uint32_t GetFrameDrawCalls();
    static uint32_t GetFramePrimitives();
    static uint32_t GetFrameVertices();

    // Render targets (reRenderTarget.cpp) ---------------------------------------------
    static int CreateRenderTarget(const RenderTargetDesc& desc);
    static void ReleaseRenderTarget(int nIndex);
    static void SetRenderTarget(int nIndex, bool bForce = false);
    static int GetCurrentRenderTarget();
    static void InitBackBufferTarget();
    static void CreateMainRenderTarget();
    // The main target's index (0 renders the scene into the back buffer,
    // -1 after a failed creation); kept here for the engine.
    static int GetMainRenderTarget();
    static void CopyToRenderTarget(int nIndex);
    static gfx::Texture* GetRenderTargetTexture(int nIndex);
    static gfx::Texture* GetDepthTexture(int nIndex);
    static void ResolveRenderTarget(int nIndex);
    static void MarkRenderTargetContent(int nIndex);
    static bool HasRenderTargetContent(int nIndex);
    static gfx::Format GetRenderTargetFormat(int nIndex);
    // 0 x 0 for a missing entry.
    static void GetRenderTargetSize(int nIndex, int& nWidth, int& nHeight);
    static void SetRenderTargetName(int nIndex, const char* szName);
    static RenderTarget* GetRenderTargetEntry(int nIndex);
    static int GetRenderTargetCount();

    // Screenshots and statistics (reScreenshot.cpp) -----------------------------------
    // TGA, PNG, BMP or JPG by the last four characters (case ignored); any
    // other name logs the screenshot-name message. True when the file was
    // written; a failure is logged with the path and the reason.
    static bool SaveScreenshot(const char* szPath);
    // The colour texture of a target, by the same extensions; others and
    // targets without a texture are ignored.
    static void SaveRenderTarget(int nIndex, const char* szPath);
    // The back buffer (resolved) in the destination, or in a new SystemMem
    // surface when null; null on failure.
    static gfx::Ref<gfx::Surface> CopyBackBuffer(gfx::Surface* pDestination);
    static uint32_t ReadBackBufferPixel(int nX, int nY);
    // The back buffer in A8R8G8B8 into a new memory block (width x 4 bytes
    // per row), replacing the previous one.
    static void CaptureFrame();
    static ZUB::RCPtr<ZUB::IBlock> GetCapturedFrame(uint32_t& nWidth, uint32_t& nHeight);
    static void BeginUpsampledScreenshot(int nFactor);
    static void AddUpsampledScreenshotSample(int nX, int nY);
    static void EndUpsampledScreenshot(const char* szPath, int nDownsample, int nSampleDivisor);
    static void EndAAMotionBlurScreenshot(const char* szPath, int nDivisor);
    static void CancelUpsampledScreenshot();
    static bool HasScreenshotBuffer();
    static uint64_t GetScreenshotBufferBytes();
    // Off the device thread these only raise requests, which the device
    // thread's next call serves.
    static void BeginAAMotionBlurMovie();
    static void EndAAMotionBlurMovie();
    static int GetMovieRenderTarget();
    static void AccumulateFrameStats();
    static int GetStatsText(float fElapsedSeconds, int nFrameCount, char* szBuffer, int nBufferSize);
    static void GetAverageFrameStats(int& nDraws, int& nPrimitives, int& nVertices);

private:
    static void ApplyFillMode();
    static bool CheckCaps();
    static bool BeginDraw(uint32_t& nPrimitives);

    uint32_t m_nHardwareId = 0;
    uint32_t m_nCreatingThread = 0;
    char m_szDescription[512] = "";
    bool m_bModeChange = false;
};

// The name of a format as the render-target messages print it ("unknown"
// for formats without one there).
const char* RenderTargetFormatName(gfx::Format format);

} // namespace ZAD
