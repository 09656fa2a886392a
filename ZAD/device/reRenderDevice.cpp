/*
 * Creates the single rendering device, drives its frames and brings it back after a loss. All
 * state sits in one module record that the static functions share, so they can be called without
 * an instance, and those that touch the device first test that it exists. Init opens the graphics
 * system, then the device, and publishes the instance last; Shutdown undoes this in reverse.
 * Within a frame the order is BeginScene, draws, EndScene, Present. CheckDevice decides whether
 * drawing may go on and calls Reset when the device can be revived; Reset uses the restorer list
 * and the callbacks to release and rebuild resources.
 */
#include "ZAD/device/reRenderDevice.h"

#include <cstring>

#include "Platform/Gfx/gfxFormat.h"
#include "ZAD/device/crLog.h"
#include "ZAD/config/reConfigVars.h"
#include "ZAD/device/reDeviceInfo.h"
#include "ZAD/device/reRenderDeviceInternal.h"
#include "ZUB/core/crTerminal.h"

namespace ZAD {

namespace {

DeviceModule s_Module;
GfxSettings s_GfxSettings;

// The antialiasing modes: multisample kind and quality.
const uint32_t s_AntialiasingTable[RenderDevice::kAntialiasingModes][2] = {{0, 0}, {2, 0}, {4, 0}, {4, 4}};

// Null before Init has created the device and again after Shutdown. The pointer is borrowed: the
// module keeps ownership, so it must not be kept across a Shutdown.
gfx::Device* Dev() { return s_Module.m_pDevice.get(); }

} // namespace

DeviceModule& Module() { return s_Module; }

// Init reads these settings when it opens the system, so they must be set before it; a later
// change has no effect on the device already running.
void SetGfxSettings(const GfxSettings& settings) { s_GfxSettings = settings; }
const GfxSettings& GetGfxSettings() { return s_GfxSettings; }

// Puts the per-device values back to their start state; the constructor, Init and Shutdown share
// it. It leaves the device, the present parameters, the target table, the callbacks and the engine
// hooks alone. Clearing m_bInitialised here is what lets Init run again after Shutdown.
void DeviceModule::ResetValues()
{
    m_DepthFormat = gfx::Format::D24S8;
    for (int i = 0; i < RenderDevice::kAntialiasingModes; ++i)
        m_AntialiasingSupported[i] = i == 0;
    m_nNonMaskableQuality = 0;
    std::memset(m_Caps, 0, sizeof(m_Caps));
    m_nFillMode = gfx::kFillSolid;
    m_nClearColor = 0;
    m_fClearZ = 1.0f;
    m_nClearStencil = 0;
    m_bResourceFailure = false;
    m_bInitialised = false;
    m_bResourcesReleased = false;
    m_LastStatus = gfx::Status::Ok;
    // With 0 as the remembered value, a g_ForceReset that is already nonzero causes one reset at
    // the first CheckDevice.
    m_nLastForceReset = 0;
    m_nFrameDraws = m_nFramePrimitives = m_nFrameVertices = 0;
    m_nResetCount = 0;
    m_nFailedResets = 0;
    m_nPresentCount = 0;
}

// Detaches every restorer without destroying it, since the objects belong to others. The next
// pointer is read before the links are cleared, or the walk would stop after one entry.
void DeviceModule::ForgetRestorers()
{
    for (DeviceLostRestorer* p = m_pFirstRestorer; p;) {
        DeviceLostRestorer* pNext = p->m_pNext;
        p->m_pPrev = p->m_pNext = nullptr;
        // The flag keeps a forgotten restorer from unlinking itself later: with both links null,
        // its destructor would set the list's first and last to null and drop all restorers that
        // joined since.
        p->m_bListed = false;
        p = pNext;
    }
    m_pFirstRestorer = m_pLastRestorer = nullptr;
}

// Restorers -----------------------------------------------------------------------------

DeviceLostRestorer::DeviceLostRestorer(uint32_t nKind) : m_nKind(nKind) { JoinDeviceList(); }

// Appends at the tail, which keeps the walk in joining order. With A and B listed, joining C sets
// C's previous to B, B's next to C and the last to C. The early return stops a second call from
// linking an entry to itself.
void DeviceLostRestorer::JoinDeviceList()
{
    if (m_bListed)
        return;
    DeviceModule& m = s_Module;
    m_pNext = nullptr;
    m_pPrev = m.m_pLastRestorer;
    if (m.m_pLastRestorer)
        m.m_pLastRestorer->m_pNext = this;
    else
        m.m_pFirstRestorer = this;
    m.m_pLastRestorer = this;
    m_bListed = true;
}

DeviceLostRestorer::~DeviceLostRestorer()
{
    // A restorer the device forgot (made before it) is no longer listed.
    if (!m_bListed)
        return;
    DeviceModule& m = s_Module;
    if (m_pPrev)
        m_pPrev->m_pNext = m_pNext;
    else
        m.m_pFirstRestorer = m_pNext;
    if (m_pNext)
        m_pNext->m_pPrev = m_pPrev;
    else
        m.m_pLastRestorer = m_pPrev;
}

// Life cycle ---------------------------------------------------------------------------

RenderDevice::RenderDevice() : ZUB::StatsSender(100)
{
    // The constructing thread becomes the device thread. Restorers and callbacks registered before
    // this point are dropped, so callbacks must be added afterwards and an earlier restorer must
    // call JoinDeviceList again.
    DeviceModule& m = s_Module;
    m.m_DeviceThread = std::this_thread::get_id();
    m_nCreatingThread = uint32_t(std::hash<std::thread::id>()(m.m_DeviceThread));
    m.ResetValues();
    m.ForgetRestorers();
    m.m_LostCallbacks.clear();
    m.m_ResetCallbacks.clear();
    ResetFrameStats();
}

RenderDevice::~RenderDevice()
{
    DeviceModule& m = s_Module;
    // Shutdown comes first so that the targets have released their resources before the device
    // goes; the table entries themselves are deleted only here. Each deleted target unlinks itself
    // from the restorer list, and ForgetRestorers then detaches those that outlive the device.
    Shutdown();
    for (RenderTarget* p : m.m_Targets)
        delete p;
    m.m_Targets.clear();
    m.m_nCurrentTarget = -1;
    m.ForgetRestorers();
    m.m_LostCallbacks.clear();
    m.m_ResetCallbacks.clear();
    if (m.m_pInstance == this)
        m.m_pInstance = nullptr;
}

// Returns false while a device is already initialised; Shutdown must run first. m_pInstance and
// m_bInitialised are set only at the end, so a failure on the way leaves Shutdown with nothing to
// do.
bool RenderDevice::Init(int nWidth, int nHeight, uint32_t nFlags, int nRefresh)
{
    DeviceModule& m = s_Module;
    if (m.m_bInitialised)
        return false;
    m.ResetValues();
    std::string error;
    m.m_pSystem = gfx::System::Open(s_GfxSettings.m_Kind, s_GfxSettings.m_Config, error);
    if (!m.m_pSystem) {
        if (g_dcZAD.m_bEnabled) {
            ZUB_LOG_ERROR(g_dcZAD, "%s", error.c_str());
            ZUB::DebugPrint("[[ZOK_D3D_FAILED][Failed to initialize graphics subsystem.\nPlease install DirectX 9.0c "
                            "from the game CD.][]]");
        }
        return false;
    }
    if (!CheckCaps())
        return false;

    gfx::PresentParams& pp = m.m_Params;
    // Starts from fresh parameters because the module's copy survives Shutdown and could still
    // hold the last device's mode.
    pp = gfx::PresentParams();
    // Negative sizes become 0; converted directly to unsigned they would turn into huge values.
    pp.m_nWidth = uint32_t(std::max(nWidth, 0));
    pp.m_nHeight = uint32_t(std::max(nHeight, 0));
    pp.m_bWindowed = false;
    pp.m_bAutoDepth = false;
    pp.m_Interval = gfx::SwapInterval::Immediate;
    m.m_DisplayMode = m.m_pSystem->CurrentDisplayMode();
    // A refresh rate is passed only for full screen; Direct3D 9 requires 0 for a windowed device.
    if (ZUB::Terminal::IsFullScreen())
        pp.m_nRefreshRate = uint32_t(std::max(nRefresh, 0));
    else
        pp.m_bWindowed = true;
    // The desktop format is the default, with alpha added when it is X8R8G8B8. The colour flags
    // override it, and kColor16 wins if both are given: flags 0x204 mean R5G6B5 with vertical
    // sync.
    pp.m_Format = m.m_DisplayMode.m_Format == gfx::Format::X8R8G8B8 ? gfx::Format::A8R8G8B8 : m.m_DisplayMode.m_Format;
    if (nFlags & kColor16)
        pp.m_Format = gfx::Format::R5G6B5;
    else if (nFlags & kColor32)
        pp.m_Format = gfx::Format::A8R8G8B8;
    if (nFlags & kVSync)
        pp.m_Interval = gfx::SwapInterval::Default;
    pp.m_Kind = (nFlags & kReference) ? gfx::DeviceKind::Ref : gfx::DeviceKind::Hal;
    m.m_nNonMaskableQuality = m.m_pSystem->MultisampleLevels(gfx::Format::A8R8G8B8, gfx::kMultisampleNonMaskable);

    const gfx::AdapterInfo& adapter = m.m_pSystem->Adapter();
    // Packs the vendor into the high 16 bits and the device into the low 16: vendor 0x1234 and
    // device 0x5678 give 0x12345678.
    m_nHardwareId = (adapter.m_nVendorId & 0xFFFF) << 16 | (adapter.m_nDeviceId & 0xFFFF);
    std::snprintf(m_szDescription, sizeof(m_szDescription), "%s", adapter.m_Description.c_str());
    ZUB_LOG_INFO(g_dcZAD, "Video hardware: %04x,%04x (%s)", adapter.m_nVendorId, adapter.m_nDeviceId, m_szDescription);

    gfx::NativeWindow window;
    window.m_pSdlWindow = ZUB::Terminal::GetWindowHandle();
    const gfx::Result r = m.m_pSystem->CreateDevice(pp, window, m.m_pDevice, &error);
    if (gfx::Failed(r)) {
        if (!error.empty())
            ZUB_LOG_ERROR(g_dcZAD, "%s", error.c_str());
        m.m_pSystem.reset();
        LogFatalError("RenderDevice::Init(): can not create D3D9 device in %d x %d", nWidth, nHeight);
        return false;
    }
    ZUB_LOG_INFO(g_dcZAD, "Approx texture mem: %d", int(m.m_pDevice->AvailableTextureMemMB()));

    m.m_DepthFormat = gfx::Format::D24S8;
    // Tries INTZ first, then DF24, and takes the first one the adapter supports as a depth
    // texture. If neither is, or the option is off, D24S8 stays.
    if (g_UseCustomDepth.m_nValue) {
        for (gfx::Format f : {gfx::Format::INTZ, gfx::Format::DF24})
            if (m.m_pSystem->SupportsFormat(f, gfx::FormatUse::DepthTexture)) {
                m.m_DepthFormat = f;
                break;
            }
    }
    // A mode counts as supported only if its quality lies below the number of levels reported for
    // its kind. With 3 levels for kind 4, mode 2 (quality 0) passes and mode 3 (quality 4) does
    // not. Mode 0 was already marked by ResetValues.
    for (int i = 1; i < kAntialiasingModes; ++i) {
        const uint32_t nLevels = m.m_pSystem->MultisampleLevels(gfx::Format::A8R8G8B8, s_AntialiasingTable[i][0]);
        m.m_AntialiasingSupported[i] = nLevels > 0 && s_AntialiasingTable[i][1] < nLevels;
    }

    gfx::Device* d = Dev();
    d->SetTransform(gfx::TransformKind::World, gfx::Mat4::Identity());
    d->SetTransform(gfx::TransformKind::View, gfx::Mat4::Identity());
    d->SetState(gfx::RS::Lighting, 0);
    d->SetState(gfx::RS::DitherEnable, 1);
    d->SetState(gfx::RS::CullMode, gfx::kCullCCW);
    d->SetState(gfx::RS::ZEnable, 1);
    // The back buffer becomes target 0 before the state is captured, so the block records the
    // device as it is set up here. Reset repeats this order.
    InitBackBufferTarget();
    d->CaptureState(m.m_pStateBlock);
    m.m_pInstance = this;
    m.m_bInitialised = true;
    return true;
}

// Copies the limits into the small table GetCapability reads. The system must be open already;
// slot 0 is unused and stays 0.
bool RenderDevice::CheckCaps()
{
    DeviceModule& m = s_Module;
    const gfx::Caps& caps = m.m_pSystem->QueryCaps();
    m.m_Caps[0] = 0;
    m.m_Caps[1] = ShaderVersionNumber(caps.m_nVertexShaderVersion);
    m.m_Caps[2] = ShaderVersionNumber(caps.m_nPixelShaderVersion);
    m.m_Caps[3] = int(caps.m_nMaxStreams);
    m.m_Caps[4] = caps.m_bStreamOffset ? 1 : 0;
    m.m_Caps[5] = int(caps.m_nMaxSimultaneousTextures);
    return true;
}

// Does nothing and returns false unless Init succeeded, so a second call is harmless. The target
// objects stay in the table, without their resources, until the destructor deletes them.
bool RenderDevice::Shutdown()
{
    DeviceModule& m = s_Module;
    if (!m.m_bInitialised)
        return false;
    if (g_SceneWidth.m_nValue != 0)
        ReleaseRenderTarget(m.m_nMainTarget);
    // The next device starts drawing into its back buffer, not into a
    // target of this one's table.
    m.m_nMainTarget = 0;
    m.m_pStateBlock.Reset();
    // Targets let go of the device's resources before it goes.
    for (RenderTarget* p : m.m_Targets)
        if (p)
            p->OnDeviceLost();
    // The device goes before the system that created it. ResetValues comes last because it clears
    // the flag tested at the top.
    m.m_pDevice.reset();
    m.m_pSystem.reset();
    m.ResetValues();
    return true;
}

// Null until an Init has succeeded. Shutdown alone does not clear it; the destructor does.
RenderDevice* RenderDevice::GetInstance() { return s_Module.m_pInstance; }
void RenderDevice::AddLostCallback(DeviceCallback fn) { s_Module.m_LostCallbacks.push_back(fn); }
void RenderDevice::AddResetCallback(ResetCallback fn) { s_Module.m_ResetCallbacks.push_back(fn); }
bool RenderDevice::IsDeviceThread() { return std::this_thread::get_id() == s_Module.m_DeviceThread; }
gfx::Device* RenderDevice::GetGfxDevice() { return s_Module.m_pDevice.get(); }
gfx::System* RenderDevice::GetGfxSystem() { return s_Module.m_pSystem.get(); }
uint32_t RenderDevice::GetResetCount() { return s_Module.m_nResetCount; }
uint32_t RenderDevice::GetPresentCount() { return s_Module.m_nPresentCount; }
// While this flag is set BeginDraw refuses every draw. Reset raises it too when a resource could
// not be rebuilt.
void RenderDevice::SetResourceFailure() { s_Module.m_bResourceFailure = true; }
void RenderDevice::ClearResourceFailure() { s_Module.m_bResourceFailure = false; }
bool RenderDevice::HasResourceFailure() { return s_Module.m_bResourceFailure; }
gfx::Format RenderDevice::GetDepthFormat() { return s_Module.m_DepthFormat; }
void RenderDevice::SetEngineHooks(const EngineHooks& hooks) { s_Module.m_Hooks = hooks; }
const EngineHooks& RenderDevice::GetEngineHooks() { return s_Module.m_Hooks; }
Platform::CriticalSection& RenderDevice::GetDeviceLock() { return s_Module.m_Lock; }
void* RenderDevice::GetViewRecord() { return s_Module.m_pViewRecord; }
void RenderDevice::SetViewRecord(void* p) { s_Module.m_pViewRecord = p; }
void SetTargetHook(ITargetHook* pHook) { s_Module.m_pTargetHook = pHook; }
ITargetHook* GetTargetHook() { return s_Module.m_pTargetHook; }

void CallTargetHook()
{
    if (ITargetHook* p = s_Module.m_pTargetHook)
        p->OnTargetChanged();
}
// The three frame counters start again at BeginScene, so they hold a whole frame's totals between
// EndScene and the next BeginScene.
uint32_t RenderDevice::GetFrameDrawCalls() { return s_Module.m_nFrameDraws; }
uint32_t RenderDevice::GetFramePrimitives() { return s_Module.m_nFramePrimitives; }
uint32_t RenderDevice::GetFrameVertices() { return s_Module.m_nFrameVertices; }

int RenderDevice::GetCapability(int nIndex)
{
    // Indices outside the summary read as 0 rather than beyond it.
    return nIndex >= 0 && nIndex < 6 ? s_Module.m_Caps[nIndex] : 0;
}

bool RenderDevice::IsAntialiasingModeSupported(int nMode)
{
    // A negative mode would read before the table.
    return nMode >= 0 && nMode < kAntialiasingModes && s_Module.m_AntialiasingSupported[nMode];
}

// Only the range is checked, not the support: mode 3 yields kind 4 and quality 4 even on an
// adapter without it, so ask IsAntialiasingModeSupported first.
void RenderDevice::GetAntialiasingMode(int nMode, uint32_t& nType, uint32_t& nQuality)
{
    if (nMode < 0 || nMode >= kAntialiasingModes)
        nMode = 0;
    nType = s_AntialiasingTable[nMode][0];
    nQuality = s_AntialiasingTable[nMode][1];
}

// Reads the requested parameters, not the device, so it already shows the new value once
// ChangeMode has stored it.
bool RenderDevice::IsVSyncOn() { return s_Module.m_Params.m_Interval == gfx::SwapInterval::Default; }

void RenderDevice::EvictManagedResources()
{
    if (gfx::Device* d = Dev())
        d->EvictManaged();
}

// Loss and reset --------------------------------------------------------------------------

bool RenderDevice::CheckDevice()
{
    DeviceModule& m = s_Module;
    gfx::Device* d = Dev();
    if (!d)
        return false;
    // The new value is stored before the reset, so each change of the variable causes one reset:
    // going from 0 to 1 resets once, and staying at 1 does nothing more.
    if (g_ForceReset.m_nValue != m.m_nLastForceReset) {
        m.m_nLastForceReset = g_ForceReset.m_nValue;
        return Reset();
    }
    // A back buffer with no width or height cannot be drawn to. The status is set to Ok so that
    // this false can be told from a lost device.
    if (!m.m_Targets.empty() && m.m_Targets[0] &&
        (m.m_Targets[0]->m_Desc.m_nWidth == 0 || m.m_Targets[0]->m_Desc.m_nHeight == 0)) {
        m.m_LastStatus = gfx::Status::Ok;
        return false;
    }
    m.m_LastStatus = d->CheckStatus();
    // A lost device cannot be reset yet, so the caller gets false and asks again later. The
    // default case covers the state in which a reset is possible, and the result is then that of
    // Reset.
    switch (m.m_LastStatus) {
    case gfx::Status::Ok: return true;
    case gfx::Status::Lost:
    case gfx::Status::DriverError: return false;
    default: return Reset();
    }
}

// Releases everything that lives in the Default pool, resets the device with the stored parameters
// and rebuilds. Direct3D 9 refuses a reset while such a resource or a state block is still held,
// so all releases must come before the hardware call. False means either that the device was not
// reset or that it was reset but something could not be rebuilt; only the second case raises the
// resource-failure flag and counts in m_nResetCount.
bool RenderDevice::Reset()
{
    DeviceModule& m = s_Module;
    gfx::Device* d = Dev();
    if (!d)
        return false;
    ZUB_LOG_INFO(g_dcZAD, "RenderDevice::Reset begin\n");
    const EngineHooks& hooks = m.m_Hooks;
    // With threaded rendering the render view must finish and its queued frames be dropped before
    // resources go. This happens before the lock is taken, so the wait does not hold up anyone who
    // needs the lock.
    if (hooks.m_pfnIsThreaded && hooks.m_pfnIsThreaded()) {
        if (hooks.m_pfnWaitForRenderView)
            hooks.m_pfnWaitForRenderView();
        ZUB_LOG_INFO(g_dcZAD, "  > RenderDevice::Reset - clearing frames...");
        if (hooks.m_pfnClearFrames)
            hooks.m_pfnClearFrames();
    }
    ZUB_LOG_INFO(g_dcZAD, "  > RenderDevice::Reset - clearing DEFAULT resources...");
    Platform::CSLock lock(m.m_Lock);
    // A reset that failed for good already ended the run (or, without the
    // shell's fatal-error hook, leaves the device as it is): no more tries.
    if (m.m_nFailedResets >= kMaxResetTries)
        return false;
    // Static so that the values outlive a failed try. If a level of 8 is read on the first try and
    // that try fails, a second read could return 1 and the 8 would be lost.
    static uint32_t s_SavedAnisotropy[4] = {1, 1, 1, 1};
    // The sampler states are read once: after a failed try they may be the
    // layer's defaults.
    if (!m.m_bResourcesReleased)
        for (uint32_t i = 0; i < 4; ++i)
            s_SavedAnisotropy[i] = d->GetSampler(i, gfx::SS::MaxAnisotropy);
    // Every try releases afresh: what was made again between two tries (a
    // video's textures on the next frame) would keep the device refusing.
    // Releasing is harmless for what is gone already.
    if (hooks.m_pfnReleasePostprocessTargets)
        hooks.m_pfnReleasePostprocessTargets();
    // The next link is read after the call, so OnDeviceLost must not destroy its own restorer or
    // take it off the list.
    for (DeviceLostRestorer* p = m.m_pFirstRestorer; p; p = p->m_pNext)
        p->OnDeviceLost();
    for (DeviceCallback fn : m.m_LostCallbacks)
        fn();
    m.m_pStateBlock.Reset();
    if (g_EvictManagedAtReset.m_nValue)
        d->EvictManaged();
    // Unbinds the depth surface, since the device's own reference to it would otherwise keep it
    // alive through the reset.
    d->SetDepthTarget(nullptr);
    m.m_bResourcesReleased = true;

    ZUB_LOG_INFO(g_dcZAD, "  > RenderDevice::Reset - HW reset...");
    if (gfx::Failed(d->Reset(m.m_Params))) {
        ZUB_LOG_INFO(g_dcZAD, "failed.\n");
        // Only hardware failures in a row count. The first nine just return false and leave
        // m_bResourcesReleased set; the tenth ends in the fatal error. One success sets the count
        // back to 0.
        if (++m.m_nFailedResets >= kMaxResetTries) {
            ZUB_LOG_ERROR(g_dcZAD, "RenderDevice::Reset(): the device could not be reset in %d tries", kMaxResetTries);
            LogFatalError("RenderDevice::Reset(): the device could not be reset in %d tries", kMaxResetTries);
        }
        return false;
    }
    m.m_nFailedResets = 0;
    ZUB_LOG_INFO(g_dcZAD, "  > RenderDevice::Reset - restoring DEFAULT resources...");
    for (uint32_t i = 0; i < 4; ++i)
        d->SetSampler(i, gfx::SS::MaxAnisotropy, s_SavedAnisotropy[i]);
    // A reset puts device states back to their defaults and replaces the back buffer, so target 0,
    // the two render states and the state block are all made anew before any restorer runs.
    InitBackBufferTarget();
    d->SetState(gfx::RS::Lighting, 0);
    d->SetState(gfx::RS::DitherEnable, 1);
    bool bResult = gfx::Succeeded(d->CaptureState(m.m_pStateBlock));
    d->EvictManaged();
    // Two passes over the list: bit 1 first, so that render targets exist again before the
    // restorers of bit 2 rebuild. For a list with kinds 2, 1, 2 the order is second, first, third.
    // The first failure ends both passes and also skips the reset callbacks.
    for (uint32_t nBit : {1u, 2u})
        for (DeviceLostRestorer* p = m.m_pFirstRestorer; p && bResult; p = p->m_pNext)
            if (p->GetKind() & nBit)
                bResult = p->OnDeviceReset(nBit) && bResult;
    for (ResetCallback fn : m.m_ResetCallbacks)
        if (bResult)
            bResult = fn();
    if (hooks.m_pfnIsPostprocessEnabled && hooks.m_pfnIsPostprocessEnabled() && hooks.m_pfnReloadPostprocess)
        hooks.m_pfnReloadPostprocess();
    // The device itself works at this point, so the reset still counts; the flag only keeps draws
    // from using what is missing.
    if (!bResult)
        m.m_bResourceFailure = true;
    ++m.m_nResetCount;
    m.m_bResourcesReleased = false;
    ZUB_LOG_INFO(g_dcZAD, "RenderDevice::Reset end.\n");
    if (hooks.m_pfnSignalRenderEvent)
        hooks.m_pfnSignalRenderEvent();
    return bResult;
}

// Refuses, with nothing changed, unless AllowModeChange was called and both sizes are positive.
// The mode is written to the module's parameters, so later resets use it as well. Any colour depth
// other than 16 selects A8R8G8B8.
bool RenderDevice::ChangeMode(bool bVsync, bool bFullscreen, int nWidth, int nHeight, int nColorBits, int nRefresh)
{
    if (!m_bModeChange || nWidth <= 0 || nHeight <= 0)
        return false;
    gfx::PresentParams& pp = s_Module.m_Params;
    pp.m_nWidth = uint32_t(nWidth);
    pp.m_nHeight = uint32_t(nHeight);
    pp.m_nRefreshRate = 0;
    pp.m_bWindowed = !bFullscreen;
    pp.m_Format = nColorBits == 16 ? gfx::Format::R5G6B5 : gfx::Format::A8R8G8B8;
    if (bFullscreen)
        pp.m_nRefreshRate = uint32_t(std::max(nRefresh, 0));
    pp.m_Interval = bVsync ? gfx::SwapInterval::Default : gfx::SwapInterval::Immediate;
    // The window follows the new mode; the device keeps its context and
    // makes a back buffer of the new size.
    if (ZUB::Terminal::GetWindowHandle())
        ZUB::Terminal::SetVideoMode(nWidth, nHeight, bFullscreen, false);
    return Reset();
}

// Frame -----------------------------------------------------------------------------------------

void RenderDevice::BeginScene()
{
    DeviceModule& m = s_Module;
    gfx::Device* d = Dev();
    if (!d)
        return;
    d->BeginFrame();
    // Replaces the culling set in Init: each scene starts with culling off, depth writes on and a
    // less-or-equal depth test, whatever the last frame left behind.
    d->SetState(gfx::RS::CullMode, gfx::kCullNone);
    d->SetState(gfx::RS::ZWriteEnable, 1);
    d->SetState(gfx::RS::ZFunc, gfx::kCmpLessEqual);
    m.m_nFrameDraws = m.m_nFramePrimitives = m.m_nFrameVertices = 0;
}

void RenderDevice::EndScene()
{
    if (gfx::Device* d = Dev())
        d->EndFrame();
}

void RenderDevice::Present()
{
    if (gfx::Device* d = Dev())
        d->Present();
    // Counted even without a device. The statistics must be gathered here, before the next
    // BeginScene clears the frame counters.
    ++s_Module.m_nPresentCount;
    // Every presented frame adds its counters to the statistics text.
    AccumulateFrameStats();
}

void RenderDevice::Clear(uint32_t nFlags)
{
    DeviceModule& m = s_Module;
    gfx::Device* d = Dev();
    if (!d)
        return;
    uint32_t nClear = 0;
    // Wireframe and the single-triangle option leave most pixels undrawn, so colour is cleared
    // even when not asked for, or old frames would show through. Flags of 2 clear only depth and
    // stencil in solid mode, but colour too in wireframe.
    if ((nFlags & 1) || m.m_nFillMode == gfx::kFillWireframe || g_RenderSingleTriangle.m_nValue)
        nClear |= gfx::Clear::Target;
    if (nFlags & 2) {
        if (gfx::Surface* pDepth = d->GetDepthTarget()) {
            nClear |= gfx::Clear::ZBuffer;
            // Stencil only where the depth format holds one (D24S8, INTZ);
            // asking for it elsewhere would refuse the whole clear.
            const gfx::FormatInfo* pInfo = gfx::GetFormatInfo(pDepth->GetFormat());
            if (pInfo && pInfo->m_bStencil)
                nClear |= gfx::Clear::Stencil;
        }
    }
    if (nClear)
        d->Clear(nClear, m.m_nClearColor, m.m_fClearZ, m.m_nClearStencil);
}

// Needs a device; BeginDraw tests for one before calling. Comparing with the device's current
// state also brings wireframe back after a reset has restored the default fill mode.
void RenderDevice::ApplyFillMode()
{
    gfx::Device* d = Dev();
    if (d->GetState(gfx::RS::FillMode) != s_Module.m_nFillMode)
        d->SetState(gfx::RS::FillMode, s_Module.m_nFillMode);
}

// The count is changed through the reference, so the draw and the counters of the caller both use
// the reduced number.
bool RenderDevice::BeginDraw(uint32_t& nPrimitives)
{
    // Nothing is drawn while a resource is missing; the option keeps one
    // primitive per draw.
    if (!Dev() || s_Module.m_bResourceFailure)
        return false;
    if (g_RenderSingleTriangle.m_nValue && nPrimitives > 1)
        nPrimitives = 1;
    ApplyFillMode();
    return true;
}

void RenderDevice::DrawTriangleStrip(uint32_t nPrimitives)
{
    DeviceModule& m = s_Module;
    if (!BeginDraw(nPrimitives))
        return;
    Dev()->Draw(gfx::Primitive::TriangleStrip, 0, nPrimitives);
    m.m_nFrameDraws += 1;
    m.m_nFramePrimitives += nPrimitives;
    m.m_nFrameVertices += 2 * nPrimitives + 2;
}

void RenderDevice::DrawIndexedPrimitive(uint32_t nPrimitives, uint32_t nVertices, gfx::Primitive kind,
                                        uint32_t nStartIndex)
{
    DeviceModule& m = s_Module;
    if (!BeginDraw(nPrimitives))
        return;
    Dev()->DrawIndexed(kind, 0, 0, nVertices, nStartIndex, nPrimitives);
    m.m_nFrameDraws += 1;
    m.m_nFramePrimitives += nPrimitives;
    // The vertex range is counted as given: with the single-triangle option, a call for 500
    // primitives over 300 vertices adds 1 primitive but 300 vertices.
    m.m_nFrameVertices += nVertices;
}

void RenderDevice::SetViewport(const gfx::Viewport& vp)
{
    if (gfx::Device* d = Dev())
        d->SetViewport(vp);
}

void RenderDevice::SetTransform(gfx::TransformKind kind, const gfx::Mat4& m)
{
    if (gfx::Device* d = Dev())
        d->SetTransform(kind, m);
}

void RenderDevice::SetRenderState(gfx::RS state, uint32_t nValue)
{
    if (gfx::Device* d = Dev())
        d->SetState(state, nValue);
}

void RenderDevice::SetPositionOnlyFVF()
{
    if (gfx::Device* d = Dev())
        d->SetFvf(gfx::Fvf::XYZ);
}

void RenderDevice::DisableTextureTransform(uint32_t nStage)
{
    if (gfx::Device* d = Dev())
        d->SetStage(nStage, gfx::TS::TextureTransformFlags, 0);
}

// Only stores the mode; it reaches the device at the next draw through ApplyFillMode, and Clear
// looks at it as well.
void RenderDevice::SetWireframe(bool bOn) { s_Module.m_nFillMode = bOn ? gfx::kFillWireframe : gfx::kFillSolid; }
uint32_t RenderDevice::GetFillMode() { return s_Module.m_nFillMode; }
void RenderDevice::SetClearColor(uint32_t nColor) { s_Module.m_nClearColor = nColor; }

void RenderDevice::SetMipmapLodBias(float fBias)
{
    gfx::Device* d = Dev();
    if (!d)
        return;
    // Sampler states are 32-bit integers, so the float's bits are passed unchanged: -0.5 goes in
    // as 0xBF000000, where a cast would lose the value.
    uint32_t nBits;
    std::memcpy(&nBits, &fBias, 4);
    for (uint32_t i = 0; i < 4; ++i)
        d->SetSampler(i, gfx::SS::MipLodBias, nBits);
}

void RenderDevice::SetAnisotropy(int nLevel)
{
    gfx::Device* d = Dev();
    if (!d)
        return;
    // Level 1 means 2 samples, level 2 the most the device offers, and any other level 1, which
    // turns the filter off.
    const uint32_t nValue = nLevel == 1 ? 2 : (nLevel == 2 ? d->GetCaps().m_nMaxAnisotropy : 1);
    for (uint32_t i = 0; i < 4; ++i)
        d->SetSampler(i, gfx::SS::MaxAnisotropy, nValue);
}

void RenderDevice::ApplyStateBlock()
{
    if (s_Module.m_pStateBlock)
        s_Module.m_pStateBlock->Apply();
    // Set after the block, so that the configured level wins over whatever the block brought back.
    SetAnisotropy(g_Anisotropy.m_nValue);
}

} // namespace ZAD
