// The render device (see gfxSystem.h for the layer's design).
//
// Threads: the thread that made the device is the device thread. It alone
// may set state, draw, clear, copy, present, reset, evict, make programs
// and Default-pool resources, and it is the only thread that reaches the
// backend (and OpenGL). Any thread may make and lock Managed and SystemMem
// textures, surfaces and buffers, and make layouts; their backend copies
// follow on the device thread at the next bind or SyncUploads (which
// BeginFrame calls). A call from the wrong thread returns InvalidCall and
// is reported as misuse.
//
// Rules the device keeps, whichever backend draws:
// - Setting colour target 0 resets the viewport and the scissor rectangle
//   to the whole target.
// - Clear touches the viewport only, and only the scissor rectangle when
//   the scissor test is on; rectangles given to it are cut to both.
// - Drawing from memory unbinds stream 0; the indexed form also unbinds the
//   indices.
// - Pixel centres lie on integer coordinates, clip-space z runs from 0 to
//   1, the target's first row is its top, vectors are rows.
// - Without automatic depth, ZEnable starts false.
// - Reset fails while Default-pool resources (the back buffer included,
//   beyond the device's own references) or state snapshots are alive; it
//   restores every default state and makes the back buffer target 0.
// - Draws need BeginFrame/EndFrame around them; while the device is lost
//   they do nothing and succeed, and Present returns DeviceLost.
// - Memory contents are undefined after a Discard lock and after Present.
//
// Fixed function (no program set): positions XYZ are transformed by World
// x View x Projection, XYZRHW ones are taken as pixels of the target;
// COLOR0 gives the diffuse colour (white without it); stage 0 combines
// texture 0 (TEXCOORD0) and the diffuse colour with Disable, SelectArg1,
// SelectArg2 or Modulate over Texture, Diffuse, Current and TFactor. No
// lighting, fog or further stages.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Gfx/Test/gfxRecorder.h"
#include "Platform/Gfx/gfxMath.h"
#include "Platform/Gfx/gfxResources.h"
#include "Platform/Gfx/gfxSystem.h"
#include "Platform/Gfx/gfxTypes.h"

namespace gfx {

class Backend;
struct DrawPacket;

struct StreamBinding {
    Ref<VertexBuf> m_pBuffer;
    uint32_t m_nOffset = 0;
    uint32_t m_nStride = 0;
    uint32_t m_nFrequency = 1;
};

// Everything a snapshot captures: all state but the targets.
struct DeviceState {
    uint32_t m_RS[kRenderStateCount] = {};
    uint32_t m_SS[kMaxSamplers][kSamplerStateCount] = {};
    uint32_t m_TS[kMaxStages][kStageStateCount] = {};
    Mat4 m_Transforms[kTransformCount];
    Viewport m_Viewport;
    Rect m_Scissor;
    float m_ClipPlanes[kMaxClipPlanes][4] = {};
    Ref<Texture> m_Textures[kMaxSamplers];
    uint32_t m_nTextureMask = 0; // bit i: m_Textures[i] is set (draws look at those only)
    StreamBinding m_Streams[kMaxStreams];
    Ref<IndexBuf> m_pIndices;
    Ref<Layout> m_pLayout;
    Ref<Program> m_pProgram;

    void SetDefaults(bool bAutoDepth);
};

class StateSnapshot : public Resource {
public:
    // Both on the device thread: Apply sets the captured state again,
    // Capture takes the device's current state.
    Result Apply();
    Result Capture();
    const DeviceState& State() const { return m_State; }

private:
    friend class Device;
    StateSnapshot() : Resource(ResourceKind::Snapshot, Pool::Default, 0) {}
    DeviceState m_State;
};

struct Point2 {
    int32_t m_nX = 0;
    int32_t m_nY = 0;
};

class Device {
public:
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    System& GetSystem() { return *m_pSystem; }
    const Caps& GetCaps() const { return m_pSystem->QueryCaps(); }
    const PresentParams& GetPresentParams() const { return m_Params; }
    bool IsDeviceThread() const { return std::this_thread::get_id() == m_DeviceThread; }

    // Loss and reset ---------------------------------------------------------
    Status CheckStatus();
    Result Reset(const PresentParams& pp);
    // Drops the backend copies of Managed resources (remade when used).
    Result EvictManaged();
    // Megabytes left of the video memory budget.
    uint32_t AvailableTextureMemMB() const;
    uint64_t UsedVideoMemory() const { return m_nVramUsed.load(); }
    void SetVideoMemoryBudget(uint64_t nBytes) { m_nVramBudget = nBytes; }

    // Frames -------------------------------------------------------------------
    Result BeginFrame();
    Result EndFrame();
    Result Present();
    uint32_t PresentCount() const { return m_nPresentCount; }
    // Makes the backend copies of resources changed off the device thread
    // and destroys backend objects released there.
    void SyncUploads();
    Result Clear(uint32_t nFlags, Color color, float fZ, uint32_t nStencil, const Rect* pRects = nullptr,
                 uint32_t nRects = 0);

    // Resources ------------------------------------------------------------------
    // nLevels 0 makes the full chain.
    Result CreateTexture(uint32_t nWidth, uint32_t nHeight, uint32_t nLevels, uint32_t nUsage, Format format, Pool pool,
                         Ref<Texture>& out);
    Result CreateCubeTexture(uint32_t nSize, uint32_t nLevels, uint32_t nUsage, Format format, Pool pool,
                             Ref<Texture>& out);
    Result CreateRenderSurface(uint32_t nWidth, uint32_t nHeight, Format format, uint32_t nMultisample,
                               uint32_t nQuality, bool bLockable, Ref<Surface>& out);
    Result CreateDepthSurface(uint32_t nWidth, uint32_t nHeight, Format format, uint32_t nMultisample,
                              uint32_t nQuality, bool bDiscard, Ref<Surface>& out);
    // A SystemMem surface: the destination of ReadTarget, the source of
    // CopyToGpu.
    Result CreateCpuSurface(uint32_t nWidth, uint32_t nHeight, Format format, Ref<Surface>& out);
    Result CreateVertexBuf(uint32_t nSize, uint32_t nUsage, uint32_t nFvf, Pool pool, Ref<VertexBuf>& out);
    Result CreateIndexBuf(uint32_t nSize, uint32_t nUsage, Pool pool, Ref<IndexBuf>& out);
    // Elements up to kDeclEnd (at most kMaxDeclElements).
    Result CreateLayout(const VertexElement* pElements, Ref<Layout>& out);
    // XYZ or XYZRHW, then NORMAL, PSIZE, DIFFUSE, SPECULAR and up to 8 sets
    // of 2-D texture coordinates. Layouts are shared per format.
    Result LayoutFromFvf(uint32_t nFvf, Ref<Layout>& out);
    // Compiles and links on the backend; log receives its messages.
    Result CreateProgram(const ProgramSource& source, Ref<Program>& out, std::string* pLog = nullptr);
    // The driver's identity for program binaries (vendor, renderer, version
    // and binary formats, one a line); empty when the backend keeps none.
    std::string ProgramBinaryIdentity() const;
    // The driver's binary of a program; NotAvailable when it offers none.
    Result GetProgramBinary(Program* pProgram, ProgramBinary& out);
    Result CaptureState(Ref<StateSnapshot>& out);

    // Targets and copies -----------------------------------------------------------
    Result GetBackBuffer(Ref<Surface>& out);
    Result SetColorTarget(uint32_t nIndex, Surface* pSurface);
    Surface* GetColorTarget(uint32_t nIndex = 0) const { return nIndex == 0 ? m_pColor.Get() : nullptr; }
    Result SetDepthTarget(Surface* pSurface);
    Surface* GetDepthTarget() const { return m_pDepth.Get(); }
    // Copies between render targets (or from a Default surface), scaling
    // and converting, resolving multisampled sources; depth surfaces only
    // whole and of one format.
    Result Blit(Surface* pSrc, const Rect* pSrcRect, Surface* pDst, const Rect* pDstRect, Filter filter);
    // Reads a render target (resolved when multisampled) into a SystemMem
    // surface of its size and format.
    Result ReadTarget(Surface* pSrc, Surface* pDst);
    // Reads the backend's copy of a level (and face) of a Default or
    // Managed texture (a Managed one is brought up to date first) into a
    // SystemMem surface of the level's size and format; block-compressed
    // levels come back as their blocks.
    Result ReadTextureLevel(Texture* pSrc, uint32_t nLevel, uint32_t nFace, Surface* pDst);
    // Copies a SystemMem surface's rectangle into a Default surface.
    Result CopyToGpu(Surface* pSrc, const Rect* pSrcRect, Surface* pDst, const Point2* pDstPoint);
    // Copies the dirty parts of a SystemMem texture into a Default one of
    // the same format and type (the source's top levels matching the
    // destination's).
    Result UpdateTexture(Texture* pSrc, Texture* pDst);

    // States ---------------------------------------------------------------------
    Result SetState(RS state, uint32_t nValue);
    uint32_t GetState(RS state) const { return m_State.m_RS[static_cast<uint32_t>(state)]; }
    Result SetStateFloat(RS state, float fValue);
    Result SetSampler(uint32_t nSampler, SS state, uint32_t nValue);
    uint32_t GetSampler(uint32_t nSampler, SS state) const;
    Result SetStage(uint32_t nStage, TS state, uint32_t nValue);
    uint32_t GetStage(uint32_t nStage, TS state) const;
    Result SetTransform(TransformKind kind, const Mat4& m);
    const Mat4& GetTransform(TransformKind kind) const { return m_State.m_Transforms[static_cast<uint32_t>(kind)]; }
    // Must lie inside the colour target.
    Result SetViewport(const Viewport& vp);
    const Viewport& GetViewport() const { return m_State.m_Viewport; }
    Result SetScissor(const Rect& r);
    const Rect& GetScissor() const { return m_State.m_Scissor; }
    // Planes in clip space: points with a x + b y + c z + d w < 0 are cut.
    Result SetClipPlane(uint32_t nIndex, const float plane[4]);
    Result SetTexture(uint32_t nSampler, Texture* pTexture);
    Texture* GetTexture(uint32_t nSampler) const;
    Result SetLayout(Layout* pLayout);
    Result SetFvf(uint32_t nFvf);
    Layout* GetLayout() const { return m_State.m_pLayout.Get(); }
    Result SetStream(uint32_t nStream, VertexBuf* pBuffer, uint32_t nOffset, uint32_t nStride);
    const StreamBinding& GetStream(uint32_t nStream) const { return m_State.m_Streams[nStream % kMaxStreams]; }
    Result SetStreamFrequency(uint32_t nStream, uint32_t nSetting);
    Result SetIndices(IndexBuf* pIndices);
    IndexBuf* GetIndices() const { return m_State.m_pIndices.Get(); }
    // Null selects the fixed function.
    Result SetProgram(Program* pProgram);
    Program* GetProgram() const { return m_State.m_pProgram.Get(); }
    const DeviceState& State() const { return m_State; }

    // Draws ------------------------------------------------------------------------
    Result Draw(Primitive kind, uint32_t nStartVertex, uint32_t nPrimitives);
    Result DrawIndexed(Primitive kind, int32_t nBaseVertex, uint32_t nMinIndex, uint32_t nNumVertices,
                       uint32_t nStartIndex, uint32_t nPrimitives);
    Result DrawFromMemory(Primitive kind, uint32_t nPrimitives, const void* pVertices, uint32_t nStride);
    Result DrawIndexedFromMemory(Primitive kind, uint32_t nMinIndex, uint32_t nNumVertices, uint32_t nPrimitives,
                                 const uint16_t* pIndices, const void* pVertices, uint32_t nStride);

    // Tests and diagnostics -----------------------------------------------------------
    Recorder& recorder() { return m_Recorder; }
    FaultPlan& faults() { return m_Faults; }
    // Called with the text of every misuse (always recorded); strict systems
    // use it to fail tests.
    void SetMisuseHandler(std::function<void(const std::string&)> handler) { m_MisuseHandler = std::move(handler); }
    // Live resources of the kind (diagnostics and tests).
    size_t LiveCount(ResourceKind kind) const;

private:
    friend class System;
    friend class Resource;
    friend class Texture;
    friend class Surface;
    friend class Buffer;
    friend class StateSnapshot;
    friend struct DeviceLink;

    Device(System* pSystem, std::unique_ptr<Backend> pBackend, const PresentParams& pp);
    Result Start(const NativeWindow& window, std::string& error);

    void Misuse(const char* szFormat, ...) __attribute__((format(printf, 2, 3)));
    void ReportMisuse(const std::string& text);
    bool OnDeviceThread(const char* szOperation);
    // Files the resource in the registry, counting nBytes against the budget
    // (failing with OutOfVideoMemory past it).
    Result Register(Resource* p, uint64_t nVramBytes);
    Result CheckCreate(ResourceKind kind, bool bNeedsDeviceThread, const char* szOperation);
    Result CreateTextureObject(ResourceKind kind, const Texture::Desc& desc, uint32_t nUsage, Pool pool,
                               Ref<Texture>& out);
    Result CreateSurfaceObject(ResourceKind kind, int nImageKind, uint32_t nWidth, uint32_t nHeight, Format format,
                               uint32_t nMultisample, uint32_t nQuality, bool bLockable, bool bDiscard,
                               Ref<Surface>& out);
    Result CreateBufferObject(ResourceKind kind, uint32_t nSize, uint32_t nUsage, uint32_t nFvf, Pool pool,
                              Ref<Buffer>& out);
    void DestroyNative(BkObject* p);
    void QueueUpload(Resource* p);
    void UploadTexture(Texture* p);
    void UploadBuffer(Buffer* p);
    void EnsureLayout(Layout* p);
    Result MakeBackBuffer();
    void ResetState();
    void DirtyAll() { m_nDirty = ~0u; }
    // The device's one packet, cleared for a new draw; null (misuse
    // reported) off the device thread.
    DrawPacket* NewPacket(const char* szOperation);
    Result PrepareDraw(DrawPacket& packet, const char* szOperation);
    Result SubmitDraw(DrawPacket& packet);
    void RecordDraw(const DrawPacket& packet, bool bSkipped);
    void UnbindAfterMemoryDraw(bool bIndices);
    void ReadSurface(Surface* p, LevelMemory& mem, const Rect& r);
    void WriteSurface(Surface* p, const LevelMemory& mem, const Rect& r);
    Rect ClearArea() const;
    bool TargetsValid(const char* szOperation);
    uint64_t HashState() const;

    System* m_pSystem;
    std::unique_ptr<Backend> m_pBackend;
    std::shared_ptr<DeviceLink> m_pLink;
    std::thread::id m_DeviceThread;
    PresentParams m_Params;
    Status m_Status = Status::Ok;
    bool m_bInFrame = false;
    uint32_t m_nPresentCount = 0;
    std::atomic<uint64_t> m_nVramUsed{0};
    uint64_t m_nVramBudget;

    DeviceState m_State;
    Ref<Surface> m_pBackBuffer;
    Ref<Surface> m_pColor;
    Ref<Surface> m_pDepth;
    uint32_t m_nDirty = ~0u;
    std::unique_ptr<DrawPacket> m_pPacket; // reused by every draw
    std::vector<Ref<Layout>> m_FvfLayouts;

    std::mutex m_PendingMutex;
    std::vector<Ref<Resource>> m_Pending;

    Recorder m_Recorder;
    FaultPlan m_Faults;
    std::function<void(const std::string&)> m_MisuseHandler;
};

} // namespace gfx
