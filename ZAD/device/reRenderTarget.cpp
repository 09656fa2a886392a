// Render targets: the restorer that builds a target's colour and depth
// resources, and the device's table of targets. Entry 0 wraps the back
// buffer; released entries are reused by the next creation. Antialiased
// depth textures would need the NVIDIA driver's copy between multisampled
// and readable depth, which this device does not offer: those copies do
// nothing, and no depth texture is reported as usable with antialiasing.
#include <algorithm>

#include "ZAD/device/crLog.h"
#include "ZAD/config/reConfigVars.h"
#include "ZAD/device/reRenderDeviceInternal.h"

namespace ZAD {

namespace {

// Builds render targets and keeps them in the device module's table, where callers know them by
// index. A target allocates from its description, both when constructed from one and after a
// device reset; OnDeviceLost drops the resources while the description stays. InitBackBufferTarget
// has to run before other targets are created, or the first of them would take index 0.
// CreateMainRenderTarget then decides whether the scene draws into entry 0 or into a target of its
// own. SetRenderTarget binds an entry and records the current index that copying and releasing
// rely on.
gfx::Device* TargetDevice() { return Module().m_pDevice.get(); }

// Null for an index out of range, for the -1 of a failed creation and for a slot whose target was
// released, so callers must test the result.
RenderTarget* Entry(int nIndex)
{
    DeviceModule& m = Module();
    return nIndex >= 0 && size_t(nIndex) < m.m_Targets.size() ? m.m_Targets[size_t(nIndex)] : nullptr;
}

// p percent of a size: (p x size - 50) / 100, rounded up to a multiple of 8.
int ScaledSize(int nOption, int nSize)
{
    if (nOption == 0)
        return nSize;
    if (nOption > 0)
        return nOption;
    // Negative options are percentages: -75 of 1080 gives (81000 - 50) / 100 = 809, then 816; -50
    // of 1280 gives 639, then 640.
    const int q = (-nOption * nSize - 50) / 100;
    return (q + 7) / 8 * 8;
}

} // namespace

const char* RenderTargetFormatName(gfx::Format format)
{
    switch (format) {
    case gfx::Format::A8R8G8B8: return "A8R8G8B8";
    case gfx::Format::X8R8G8B8: return "X8R8G8B8";
    case gfx::Format::R5G6B5: return "R5G6B5";
    case gfx::Format::R32F: return "R32F";
    case gfx::Format::D16: return "D16";
    case gfx::Format::D24S8: return "D24S8";
    default: return "unknown";
    }
}

RenderTarget::RenderTarget() : DeviceLostRestorer(1) {}

RenderTarget::RenderTarget(const RenderTargetDesc& desc) : DeviceLostRestorer(1), m_Desc(desc)
{
    // The return value replaces the true that OnDeviceReset writes itself, which is how
    // CreateRenderTarget learns that an allocation failed.
    m_bValid = OnDeviceReset(1);
}

RenderTarget::~RenderTarget() { OnDeviceLost(); }

// Needs a live device. Colour kind 1 makes Activate bind the surface and GetTexture answer null;
// depth mode 0 holds until CreateMainRenderTarget adds depth. m_bBackBuffer keeps OnDeviceReset
// from creating a colour resource for this entry.
void RenderTarget::AdoptBackBuffer()
{
    gfx::Device* d = TargetDevice();
    d->GetBackBuffer(m_pColorSurface);
    m_Desc.m_nWidth = int(m_pColorSurface->Width());
    m_Desc.m_nHeight = int(m_pColorSurface->Height());
    m_Desc.m_ColorFormat = m_pColorSurface->GetFormat();
    m_Desc.m_nColorKind = 1;
    m_Desc.m_nDepthMode = 0;
    m_Desc.m_nAntialiasing = 0;
    m_bBackBuffer = true;
    m_bValid = true;
}

void RenderTarget::Activate()
{
    gfx::Device* d = TargetDevice();
    // Drawing after the bind makes earlier resolves stale, so both flags are lowered each time.
    m_bColorResolved = m_bDepthResolved = false;
    if (m_Desc.m_nColorKind == 0 && m_pColorTexture) {
        if (!m_pColorLevel)
            m_pColorLevel = m_pColorTexture->Level(0);
        d->SetColorTarget(0, m_pColorLevel.Get());
    } else if (m_Desc.m_nColorKind == 1 && m_pColorSurface) {
        d->SetColorTarget(0, m_pColorSurface.Get());
    }
    // Null is passed on purpose when there is no depth; otherwise the previous target's depth
    // would stay bound beside this colour target.
    d->SetDepthTarget(m_Desc.m_nDepthMode != 0 ? m_pDepthSurface.Get() : nullptr);
}

gfx::Texture* RenderTarget::GetTexture()
{
    if (m_Desc.m_nColorKind != 0)
        return nullptr;
    if (m_Desc.m_nAntialiasing && !m_bColorResolved)
        ResolveColor();
    return m_pColorTexture.Get();
}

void RenderTarget::ResolveColor()
{
    // A colour texture target never holds a multisampled surface of its
    // own, so there is nothing to copy.
    m_bColorResolved = true;
}

void RenderTarget::ResolveDepth()
{
    m_bDepthResolved = true;
    if (m_Desc.m_nDepthMode == 1 && m_Desc.m_nAntialiasing) {
        // Binds this target (the device's current index stays); the copy of
        // the multisampled depth into the texture is not available here.
        Activate();
    }
}

// Also run by the destructor. m_Desc is left alone because OnDeviceReset rebuilds from it, and
// HasRenderTargetContent answers false while m_bValid is down.
void RenderTarget::OnDeviceLost()
{
    m_pColorLevel.Reset();
    m_pColorSurface.Reset();
    m_pColorTexture.Reset();
    m_pDepthSurface.Reset();
    m_pDepthTexture.Reset();
    m_bValid = false;
}

bool RenderTarget::OnDeviceReset(uint32_t)
{
    gfx::Device* d = TargetDevice();
    if (!d)
        return false;
    uint32_t nType = 0, nQuality = 0;
    RenderDevice::GetAntialiasingMode(m_Desc.m_nAntialiasing, nType, nQuality);
    if (g_EvictManagedAtCreate.m_nValue)
        d->EvictManaged();
    // Clamped before the cast, as a size of -1 would turn into 4294967295.
    const uint32_t w = uint32_t(std::max(m_Desc.m_nWidth, 0)), h = uint32_t(std::max(m_Desc.m_nHeight, 0));
    gfx::Result r = gfx::Result::Ok;
    switch (m_Desc.m_nDepthMode) {
    // Mode 1 is depth that can be read as a texture. Without antialiasing the depth surface is the
    // texture's own level 0, so drawing fills the texture directly; with it, drawing goes to a
    // separate multisampled D24S8 surface.
    case 1:
        r = d->CreateTexture(w, h, 1, gfx::Usage::DepthStencil, m_Desc.m_DepthFormat, gfx::Pool::Default,
                             m_pDepthTexture);
        if (gfx::Succeeded(r)) {
            if (m_Desc.m_nAntialiasing == 0)
                m_pDepthSurface = m_pDepthTexture->Level(0);
            else
                r = d->CreateDepthSurface(w, h, gfx::Format::D24S8, nType, nQuality, false, m_pDepthSurface);
        }
        break;
    // Mode 2 is a depth surface with no texture behind it, so GetDepthTexture answers null.
    case 2:
        r = d->CreateDepthSurface(w, h, m_Desc.m_DepthFormat, nType, nQuality, true, m_pDepthSurface);
        break;
    default: break;
    }
    // The back buffer's colour comes from the device and is not created here; InitBackBufferTarget
    // fetches it into a new object for entry 0.
    if (m_bBackBuffer)
        return true;
    const gfx::FormatUse use = m_Desc.m_nColorKind == 1 ? gfx::FormatUse::RenderSurface : gfx::FormatUse::RenderTargetTexture;
    // The fallback is written into the description, so GetRenderTargetFormat reports the format
    // really used and the next reset starts from it.
    if (!Module().m_pSystem->SupportsFormat(m_Desc.m_ColorFormat, use))
        m_Desc.m_ColorFormat = gfx::Format::A8R8G8B8;
    // Colour is tried only when depth succeeded, so r keeps the first failure for the log below.
    if (gfx::Succeeded(r)) {
        if (m_Desc.m_nColorKind == 0)
            r = d->CreateTexture(w, h, 1, gfx::Usage::RenderTarget, m_Desc.m_ColorFormat, gfx::Pool::Default,
                                 m_pColorTexture);
        else if (m_Desc.m_nColorKind == 1)
            r = d->CreateRenderSurface(w, h, m_Desc.m_ColorFormat, nType, nQuality, false, m_pColorSurface);
    }
    if (gfx::Failed(r)) {
        char szDetail[128] = "";
        if (m_Desc.m_nDepthMode != 0)
            std::snprintf(szDetail, sizeof(szDetail), "\t%d x %d x %s\n", m_Desc.m_nWidth, m_Desc.m_nHeight,
                          RenderTargetFormatName(m_Desc.m_DepthFormat));
        LogDXError(r, "failed to allocate render target '%s':\n\t%d x %d x %s\n%s", m_Desc.m_Name.c_str(),
                   m_Desc.m_nWidth, m_Desc.m_nHeight, RenderTargetFormatName(m_Desc.m_ColorFormat), szDetail);
    }
    // Fresh resources hold nothing drawn yet; the mark waits for MarkRenderTargetContent.
    m_bContent = false;
    m_bValid = true;
    return gfx::Succeeded(r);
}

// The table ------------------------------------------------------------------------------------

int RenderDevice::CreateRenderTarget(const RenderTargetDesc& desc)
{
    DeviceModule& m = Module();
    ZUB_LOG_INFO(g_dcCreateRT, "** Created RT: %s\n", desc.m_Name.c_str());
    RenderTarget* p = new RenderTarget(desc);
    // Deleting the target also frees any resource that was made before the failure. The caller
    // gets -1, which the other table methods ignore.
    if (!p->m_bValid) {
        delete p;
        m.m_bResourceFailure = true;
        return -1;
    }
    // Takes the first empty slot: with entries 0, null and 2 the new target becomes 1.
    for (size_t i = 0; i < m.m_Targets.size(); ++i)
        if (!m.m_Targets[i]) {
            m.m_Targets[i] = p;
            return int(i);
        }
    m.m_Targets.push_back(p);
    return int(m.m_Targets.size() - 1);
}

void RenderDevice::ReleaseRenderTarget(int nIndex)
{
    DeviceModule& m = Module();
    RenderTarget* p = Entry(nIndex);
    if (nIndex == 0 || !p)
        return;
    // The switch comes before the delete, so the device does not stay bound to the surfaces of a
    // target that is going away. The index is then set by hand because SetRenderTarget returns
    // early when there is no device.
    if (nIndex == m.m_nCurrentTarget) {
        SetRenderTarget(0);
        m.m_nCurrentTarget = 0;
    }
    delete p;
    // The slot is emptied and not erased, which keeps the indices of later targets unchanged.
    m.m_Targets[size_t(nIndex)] = nullptr;
}

void RenderDevice::SetRenderTarget(int nIndex, bool bForce)
{
    DeviceModule& m = Module();
    RenderTarget* p = Entry(nIndex);
    if (!p || !TargetDevice())
        return;
    // Rebinding the current target is skipped unless forced, which also spares its resolved flags,
    // since Activate lowers them.
    if (bForce || nIndex != m.m_nCurrentTarget) {
        p->Activate();
        m.m_nCurrentTarget = nIndex;
    }
}

int RenderDevice::GetCurrentRenderTarget() { return Module().m_nCurrentTarget; }
int RenderDevice::GetMainRenderTarget() { return Module().m_nMainTarget; }
int RenderDevice::GetRenderTargetCount() { return int(Module().m_Targets.size()); }
RenderTarget* RenderDevice::GetRenderTargetEntry(int nIndex) { return Entry(nIndex); }

void RenderDevice::InitBackBufferTarget()
{
    DeviceModule& m = Module();
    RenderTarget* p = new RenderTarget();
    p->AdoptBackBuffer();
    if (m.m_Targets.empty()) {
        m.m_Targets.push_back(p);
    } else {
        delete m.m_Targets[0];
        m.m_Targets[0] = p;
    }
    // The index starts at -1, so the first call binds the back buffer and makes it current.
    if (m.m_nCurrentTarget != 0) {
        p->Activate();
        m.m_nCurrentTarget = 0;
    }
}

void RenderDevice::CreateMainRenderTarget()
{
    DeviceModule& m = Module();
    gfx::Device* d = TargetDevice();
    RenderTarget* pBack = Entry(0);
    if (!d || !pBack)
        return;
    const int nWidth = ScaledSize(g_SceneWidth.m_nValue, pBack->m_Desc.m_nWidth);
    const int nHeight = ScaledSize(g_SceneHeight.m_nValue, pBack->m_Desc.m_nHeight);
    // With all three options at 0 the scene draws straight into the back buffer, which then needs
    // depth of its own.
    if (g_SceneWidth.m_nValue == 0 && g_SceneHeight.m_nValue == 0 && g_Antialiasing.m_nValue == 0) {
        if (m.m_nMainTarget != 0)
            ReleaseRenderTarget(m.m_nMainTarget);
        if (!pBack->m_pDepthSurface) {
            const uint32_t w = uint32_t(pBack->m_Desc.m_nWidth), h = uint32_t(pBack->m_Desc.m_nHeight);
            gfx::Result r;
            // D24S8 gets a plain surface (mode 2); another depth format is made as a texture (mode
            // 1), so GetDepthTexture can hand it out.
            if (m.m_DepthFormat == gfx::Format::D24S8) {
                r = d->CreateDepthSurface(w, h, gfx::Format::D24S8, 0, 0, true, pBack->m_pDepthSurface);
                pBack->m_Desc.m_nDepthMode = 2;
            } else {
                r = d->CreateTexture(w, h, 1, gfx::Usage::DepthStencil, m.m_DepthFormat, gfx::Pool::Default,
                                     pBack->m_pDepthTexture);
                if (gfx::Succeeded(r))
                    pBack->m_pDepthSurface = pBack->m_pDepthTexture->Level(0);
                pBack->m_Desc.m_nDepthMode = 1;
            }
            if (gfx::Failed(r)) {
                LogDXError(r, "failed to allocate the back buffer's depth: %u x %u x %s", w, h,
                           RenderTargetFormatName(m.m_DepthFormat));
                // Back to mode 0, so Activate binds no depth for this entry.
                pBack->m_Desc.m_nDepthMode = 0;
            }
            pBack->m_Desc.m_DepthFormat = m.m_DepthFormat;
            // The back buffer may be current already (it is from the start):
            // its new depth is bound now, or the scene would draw without one.
            if (m.m_nCurrentTarget == 0)
                pBack->Activate();
        }
        m.m_nMainTarget = 0;
        return;
    }
    // The scene is about to get a target with its own depth, so the back buffer's depth is given
    // up.
    if (m.m_nMainTarget == 0) {
        pBack->m_pDepthTexture.Reset();
        pBack->m_pDepthSurface.Reset();
        pBack->m_Desc.m_nDepthMode = 0;
    } else {
        // A failed creation leaves m_nMainTarget at -1. Entry then gives null, the release does
        // nothing and the index returns to 0, so creation is tried again below. A target that
        // matches in size and antialiasing is kept.
        RenderTarget* p = Entry(m.m_nMainTarget);
        if (!p || p->m_Desc.m_nWidth != nWidth || p->m_Desc.m_nHeight != nHeight ||
            p->m_Desc.m_nAntialiasing != g_Antialiasing.m_nValue) {
            ReleaseRenderTarget(m.m_nMainTarget);
            m.m_nMainTarget = 0;
        }
    }
    if (m.m_nMainTarget == 0) {
        RenderTargetDesc desc;
        desc.m_nWidth = nWidth;
        desc.m_nHeight = nHeight;
        desc.m_nColorKind = 1;
        desc.m_nDepthMode = m.m_DepthFormat == gfx::Format::D24S8 ? 2 : 1;
        desc.m_ColorFormat = pBack->m_Desc.m_ColorFormat;
        desc.m_DepthFormat = m.m_DepthFormat;
        desc.m_nAntialiasing = g_Antialiasing.m_nValue;
        desc.m_Name = ZUB::InternedStr("main_render_target");
        m.m_nMainTarget = CreateRenderTarget(desc);
    }
}

void RenderDevice::CopyToRenderTarget(int nIndex)
{
    DeviceModule& m = Module();
    RenderTarget* pDst = Entry(nIndex);
    RenderTarget* pSrc = Entry(m.m_nCurrentTarget);
    gfx::Device* d = TargetDevice();
    if (!d || !pDst || !pSrc || nIndex == m.m_nCurrentTarget)
        return;
    // The source is whatever colour surface the device has bound, not one looked up in the current
    // entry.
    gfx::Surface* pFrom = d->GetColorTarget();
    gfx::Ref<gfx::Surface> to;
    if (pDst->m_Desc.m_nColorKind == 1)
        to = pDst->m_pColorSurface;
    else if (pDst->m_pColorTexture)
        to = pDst->m_pColorTexture->Level(0);
    if (pFrom && to)
        d->Blit(pFrom, nullptr, to.Get(), nullptr, gfx::Filter::Linear);
    // The copy wrote the destination directly, so GetTexture has nothing left to resolve.
    pDst->m_bColorResolved = true;
}

gfx::Texture* RenderDevice::GetRenderTargetTexture(int nIndex)
{
    RenderTarget* p = Entry(nIndex);
    // The main target made by CreateMainRenderTarget is a kind 1 surface, so it has no texture to
    // return; copying it into a kind 0 target gives one that can be read.
    return p && p->m_Desc.m_nColorKind == 0 ? p->GetTexture() : nullptr;
}

gfx::Texture* RenderDevice::GetDepthTexture(int nIndex)
{
    RenderTarget* p = Entry(nIndex);
    if (!p || p->m_Desc.m_nDepthMode != 1)
        return nullptr;
    if (p->m_Desc.m_nAntialiasing && !p->m_bDepthResolved)
        p->ResolveDepth();
    return p->m_pDepthTexture.Get();
}

void RenderDevice::ResolveRenderTarget(int nIndex)
{
    if (RenderTarget* p = Entry(nIndex)) {
        p->ResolveColor();
        p->ResolveDepth();
    }
}

void RenderDevice::MarkRenderTargetContent(int nIndex)
{
    if (RenderTarget* p = Entry(nIndex))
        p->m_bContent = true;
}

bool RenderDevice::HasRenderTargetContent(int nIndex)
{
    RenderTarget* p = Entry(nIndex);
    // Both flags count: a lost device lowers m_bValid, and the rebuild clears m_bContent, so old
    // content is not reported after a reset.
    return p && p->m_bContent && p->m_bValid;
}

gfx::Format RenderDevice::GetRenderTargetFormat(int nIndex)
{
    RenderTarget* p = Entry(nIndex);
    return p ? p->m_Desc.m_ColorFormat : gfx::Format::Unknown;
}

void RenderDevice::GetRenderTargetSize(int nIndex, int& nWidth, int& nHeight)
{
    // A missing entry reads as 0 x 0 instead of being dereferenced.
    RenderTarget* p = Entry(nIndex);
    nWidth = p ? p->m_Desc.m_nWidth : 0;
    nHeight = p ? p->m_Desc.m_nHeight : 0;
}

void RenderDevice::SetRenderTargetName(int nIndex, const char* szName)
{
    // The name is printed when an allocation fails, including one after a device reset. Null is
    // stored as an empty name.
    if (RenderTarget* p = Entry(nIndex))
        p->m_Desc.m_Name = ZUB::InternedStr(szName ? szName : "");
}

} // namespace ZAD
