// The device's front end: life cycle, loss and reset, frames, clears,
// states, snapshots and draws. Resources and copies are in
// gfxDeviceResources.cpp; the backends carry out what is resolved here.
#include "Platform/Gfx/gfxDevice.h"

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Platform/Gfx/gfxDeviceInternal.h"
#include "Platform/Gfx/gfxFormat.h"

namespace gfx {

// Besides setting values, this drops the references held by the texture, stream, index, layout and
// program bindings. The destructor and Reset call it for that effect. The viewport and scissor are
// left blank, so ResetState fills them in afterwards from the back buffer size.
void DeviceState::SetDefaults(bool bAutoDepth)
{
    for (uint32_t i = 0; i < kRenderStateCount; ++i)
        m_RS[i] = DefaultRenderState(static_cast<RS>(i), bAutoDepth);
    for (uint32_t s = 0; s < kMaxSamplers; ++s)
        for (uint32_t i = 0; i < kSamplerStateCount; ++i)
            m_SS[s][i] = DefaultSamplerState(static_cast<SS>(i));
    for (uint32_t s = 0; s < kMaxStages; ++s)
        for (uint32_t i = 0; i < kStageStateCount; ++i)
            m_TS[s][i] = DefaultStageState(s, static_cast<TS>(i));
    for (Mat4& m : m_Transforms)
        m = Mat4::Identity();
    m_Viewport = Viewport();
    m_Scissor = Rect();
    std::memset(m_ClipPlanes, 0, sizeof(m_ClipPlanes));
    for (Ref<Texture>& t : m_Textures)
        t.Reset();
    // The mask has bit n set when m_Textures[n] is bound. PrepareDraw visits only the set bits, so
    // the two must change together.
    m_nTextureMask = 0;
    for (StreamBinding& s : m_Streams)
        s = StreamBinding();
    m_pIndices.Reset();
    m_pLayout.Reset();
    m_pProgram.Reset();
}

// Life cycle ------------------------------------------------------------------------

Device::Device(System* pSystem, std::unique_ptr<Backend> pBackend, const PresentParams& pp)
    : m_pSystem(pSystem), m_pBackend(std::move(pBackend)), m_Params(pp), m_nVramBudget(pSystem->Config().m_nVramBudget)
{
    // Whichever thread constructs the device becomes the device thread for its whole life. The
    // link gets the same id so that resources can make the check without going through the device.
    m_DeviceThread = std::this_thread::get_id();
    m_pPacket = std::make_unique<DrawPacket>();
    // The link is shared because resources can outlive the device. They keep the link, and the
    // destructor clears its m_pDevice so that they can tell the device is gone.
    m_pLink = std::make_shared<DeviceLink>();
    m_pLink->m_pDevice = this;
    m_pLink->m_DeviceThread = m_DeviceThread;
    if (pSystem->Kind() == BackendKind::Null) {
        m_pLink->m_bPadPitch = pSystem->Config().m_Null.m_bPadPitch;
        m_pLink->m_bGarbage = pSystem->Config().m_Null.m_bGarbageOnDiscard;
    }
}

// The order matters: the backend has to be running before the back buffer can be created in it,
// and ResetState binds that back buffer as the colour target and takes the viewport from the
// parameters.
Result Device::Start(const NativeWindow& window, std::string& error)
{
    if (!m_pBackend->Start(m_Params, window, error))
        return Result::NotAvailable;
    if (Result r = MakeBackBuffer(); Failed(r)) {
        error = "the back buffer cannot be made";
        return r;
    }
    ResetState();
    return Result::Ok;
}

// Teardown runs from the device's own references outwards: first its bindings and targets, then
// the native objects of resources that others still hold, then the parked backend objects, and
// last the backend itself. The backend has to stay alive until the final Destroy call has been
// made.
Device::~Device()
{
    m_State.SetDefaults(false);
    m_pColor.Reset();
    m_pDepth.Reset();
    m_pBackBuffer.Reset();
    m_FvfLayouts.clear();
    {
        std::lock_guard<std::mutex> lock(m_PendingMutex);
        m_Pending.clear();
    }
    {
        // Resources that outlive the device keep their memory copies only.
        std::lock_guard<std::mutex> lock(m_pLink->m_Mutex);
        // The loop ends because Unlink takes p off the list and so moves the head on. The exchange
        // clears m_pNative before the native object is destroyed, so a surviving resource is not
        // left with a dangling pointer.
        while (Resource* p = m_pLink->m_pHead) {
            if (BkObject* pNative = std::exchange(p->m_pNative, nullptr))
                m_pBackend->Destroy(pNative);
            m_pLink->Unlink(p);
        }
        for (BkObject* p : m_pLink->m_Graveyard)
            m_pBackend->Destroy(p);
        m_pLink->m_Graveyard.clear();
        // Cleared while the link's mutex is still held, so a thread that takes the same mutex sees
        // either a live device or none, not one that is half torn down.
        m_pLink->m_pDevice = nullptr;
    }
    m_pBackend.reset();
    m_pSystem->m_pDevice = nullptr;
}

// The formatted text is cut at 511 characters plus the terminator; a longer message is shortened,
// not refused.
void Device::Misuse(const char* szFormat, ...)
{
    char szText[512];
    va_list args;
    va_start(args, szFormat);
    std::vsnprintf(szText, sizeof(szText), szFormat, args);
    va_end(args);
    ReportMisuse(szText);
}

// The text is recorded in every mode, but the handler runs only when the configuration is strict
// and a handler is set. This can run on any thread, since OnDeviceThread reports calls from the
// wrong one, so a handler must cope with that.
void Device::ReportMisuse(const std::string& text)
{
    m_Recorder.AddMisuse(text);
    if (m_pSystem->Config().m_bStrict && m_MisuseHandler)
        m_MisuseHandler(text);
}

bool Device::OnDeviceThread(const char* szOperation)
{
    if (IsDeviceThread())
        return true;
    Misuse("%s called off the device thread", szOperation);
    return false;
}

// SetDefaults has to come first, because it blanks the viewport and scissor that are set below. No
// depth target is bound here, even when m_bAutoDepth is set; that flag only selects the render
// state defaults. Everything is marked dirty, as no comparison with the earlier state is made.
void Device::ResetState()
{
    m_State.SetDefaults(m_Params.m_bAutoDepth);
    m_pColor = m_pBackBuffer;
    m_pDepth.Reset();
    m_State.m_Viewport = Viewport{0, 0, m_Params.m_nWidth, m_Params.m_nHeight, 0.0f, 1.0f};
    m_State.m_Scissor = FullRect(m_Params.m_nWidth, m_Params.m_nHeight);
    DirtyAll();
}

// Loss and reset ----------------------------------------------------------------------

Status Device::CheckStatus()
{
    Status s;
    // Without a scripted status the current one is returned unchanged. With Lost and NeedsReset
    // scripted, the first call returns Lost, and Reset then answers DeviceLost; after the second
    // call returns NeedsReset, Reset can go ahead.
    if (m_Faults.NextStatus(s))
        m_Status = s;
    return m_Status;
}

Result Device::Reset(const PresentParams& pp)
{
    if (!OnDeviceThread("Reset"))
        return Result::InvalidCall;
    // A frame has to be closed first. This is refused before any binding is touched, so the open
    // frame can carry on with its state intact.
    if (m_bInFrame) {
        Misuse("Reset inside BeginFrame/EndFrame");
        return Result::InvalidCall;
    }
    // Only Ok and NeedsReset get past this point. A device that reads as Lost has to be polled
    // through CheckStatus until its status changes.
    if (m_Status == Status::Lost || m_Status == Status::DriverError)
        return Result::DeviceLost;
    if (pp.m_nWidth == 0 || pp.m_nHeight == 0 || pp.m_nWidth > 16384 || pp.m_nHeight > 16384 ||
        (pp.m_Format != Format::A8R8G8B8 && pp.m_Format != Format::X8R8G8B8 && pp.m_Format != Format::R5G6B5))
        return Result::InvalidCall;
    // The device's own bindings go first; what the caller still holds blocks
    // the reset.
    m_State.SetDefaults(m_Params.m_bAutoDepth);
    // From here on the old bindings are gone, and a reset that is refused further down does not
    // put them back.
    m_pDepth.Reset();
    // Pointing target 0 at the back buffer gives the device exactly two references to it, which is
    // the number the reference count test below relies on.
    m_pColor = m_pBackBuffer;
    // Counts what the caller still holds. The back buffer is left out of the list walk, as the
    // device holds it itself, and is judged by its reference count instead: a third reference
    // belongs to someone else and adds one to the total.
    size_t nHeld = 0;
    {
        std::lock_guard<std::mutex> lock(m_pLink->m_Mutex);
        for (Resource* p = m_pLink->m_pHead; p; p = p->m_pNext)
            if (p->GetPool() == Pool::Default && p != m_pBackBuffer.Get())
                ++nHeld;
    }
    // The back buffer is held by the device twice (as itself and as target 0).
    if (m_pBackBuffer && m_pBackBuffer->RefCount() > 2)
        ++nHeld;
    if (nHeld) {
        Misuse("Reset with %zu Default-pool resources or snapshots alive", nHeld);
        m_Status = Status::NeedsReset;
        return Result::InvalidCall;
    }
    // Planned failures are consumed only after the checks above, so a reset refused for held
    // resources or bad parameters does not use one up.
    if (Result r = m_Faults.ConsumeReset(); Failed(r)) {
        m_Status = Status::NeedsReset;
        return r;
    }
    m_Params = pp;
    // Both of the device's references must go, or the old back buffer would still be alive while
    // the backend changes the presentation and the new one is made.
    m_pColor.Reset();
    m_pBackBuffer.Reset();
    m_pBackend->Reconfigure(pp);
    // On failure the status stays at NeedsReset, which lets the caller try Reset again.
    if (Result r = MakeBackBuffer(); Failed(r)) {
        m_Status = Status::NeedsReset;
        return r;
    }
    ResetState();
    m_Status = Status::Ok;
    Record rec;
    rec.m_Kind = Cmd::Reset;
    rec.m_nFrame = m_nPresentCount;
    m_Recorder.Add(std::move(rec));
    return Result::Ok;
}

uint32_t Device::AvailableTextureMemMB() const
{
    const uint64_t nUsed = m_nVramUsed.load();
    // The comparison comes before the subtraction because the values are unsigned and would wrap
    // once more is used than budgeted. The shift rounds down to whole megabytes: a budget of 256
    // MB with 100.5 MB used gives 155.
    return nUsed >= m_nVramBudget ? 0 : uint32_t((m_nVramBudget - nUsed) >> 20);
}

// Frames -------------------------------------------------------------------------------

Result Device::BeginFrame()
{
    if (!OnDeviceThread("BeginFrame"))
        return Result::InvalidCall;
    if (m_bInFrame) {
        Misuse("BeginFrame twice");
        return Result::InvalidCall;
    }
    m_bInFrame = true;
    // Done once as the frame opens. Buffers and textures that go stale later in the frame are
    // still caught, because PrepareDraw tests the m_bStale flag of each one it uses.
    SyncUploads();
    return Result::Ok;
}

Result Device::EndFrame()
{
    if (!OnDeviceThread("EndFrame"))
        return Result::InvalidCall;
    if (!m_bInFrame) {
        Misuse("EndFrame without BeginFrame");
        return Result::InvalidCall;
    }
    // The frame is just a flag that gates draws, Reset and Present. Ending it works in any device
    // status, so a loss in the middle of a frame does not leave it open.
    m_bInFrame = false;
    return Result::Ok;
}

Result Device::Present()
{
    if (!OnDeviceThread("Present"))
        return Result::InvalidCall;
    if (m_bInFrame) {
        Misuse("Present inside BeginFrame/EndFrame");
        return Result::InvalidCall;
    }
    // Present is where a caller notices a loss: Clear and the draws return Ok and do nothing when
    // the status is not Ok, but this returns DeviceLost.
    if (m_Status != Status::Ok)
        return Result::DeviceLost;
    m_pBackend->Present(ImageOf(m_pBackBuffer.Get()), m_Params);
    // The count goes up before the record is made, so the first Present is recorded with frame 1,
    // while the commands leading up to it carry frame 0.
    ++m_nPresentCount;
    // Fills the back buffer with a fixed pattern after presenting, so that code relying on the
    // previous frame's pixels shows up. The flag is set only for the Null backend, from its
    // garbage-on-discard setting.
    if (m_pLink->m_bGarbage) {
        TargetSet t;
        t.m_Color = ImageOf(m_pBackBuffer.Get());
        m_pBackend->Clear(t, FullRect(m_Params.m_nWidth, m_Params.m_nHeight), Clear::Target, 0xCDCDCDCD, 0.0f, 0);
    }
    Record rec;
    rec.m_Kind = Cmd::Present;
    rec.m_nFrame = m_nPresentCount;
    m_Recorder.Add(std::move(rec));
    return Result::Ok;
}

// The area is the viewport, cut by the scissor if that test is enabled, and then by the colour
// target. An 800x600 viewport with an enabled scissor from 100,100 to 200,200 leaves just the
// scissor rectangle. The result can be empty, and Clear has to allow for that.
Rect Device::ClearArea() const
{
    const Viewport& vp = m_State.m_Viewport;
    Rect r{int32_t(vp.m_nX), int32_t(vp.m_nY), int32_t(vp.m_nX + vp.m_nWidth), int32_t(vp.m_nY + vp.m_nHeight)};
    if (m_State.m_RS[uint32_t(RS::ScissorTestEnable)])
        r = Intersect(r, m_State.m_Scissor);
    return Intersect(r, FullRect(m_pColor->Width(), m_pColor->Height()));
}

// The depth target may be larger than the colour target but not smaller in either direction. A
// 1024x1024 depth surface goes with an 800x600 colour target, but not with a 1280x720 one.
// Multisampling has to match exactly.
bool Device::TargetsValid(const char* szOperation)
{
    if (!m_pDepth)
        return true;
    if (m_pDepth->Width() < m_pColor->Width() || m_pDepth->Height() < m_pColor->Height() ||
        m_pDepth->GetDesc().m_nMultisample != m_pColor->GetDesc().m_nMultisample) {
        Misuse("%s: the depth target is smaller than the colour target or differs in multisampling", szOperation);
        return false;
    }
    return true;
}

Result Device::Clear(uint32_t nFlags, Color color, float fZ, uint32_t nStencil, const Rect* pRects, uint32_t nRects)
{
    if (!OnDeviceThread("Clear"))
        return Result::InvalidCall;
    // Refuses a clear of nothing as well as any unknown flag bit.
    if (nFlags == 0 || (nFlags & ~(Clear::Target | Clear::ZBuffer | Clear::Stencil)))
        return Result::InvalidCall;
    if ((nFlags & (Clear::ZBuffer | Clear::Stencil)) && !m_pDepth) {
        Misuse("Clear of depth or stencil without a depth target");
        return Result::InvalidCall;
    }
    // Safe to dereference m_pDepth here, since the test above has already refused a stencil clear
    // without a depth target.
    if ((nFlags & Clear::Stencil) && !GetFormatInfo(m_pDepth->GetFormat())->m_bStencil) {
        Misuse("Clear of stencil on a depth format without stencil");
        return Result::InvalidCall;
    }
    if (!TargetsValid("Clear"))
        return Result::InvalidCall;
    // The arguments are checked before this, so misuse is reported even while the device is lost.
    // After that the clear succeeds without reaching the backend or the recorder.
    if (m_Status != Status::Ok)
        return Result::Ok;
    TargetSet targets;
    targets.m_Color = ImageOf(m_pColor.Get());
    targets.m_Depth = ImageOf(m_pDepth.Get());
    const Rect area = ClearArea();
    // Each rectangle becomes its own backend call and its own record. One that was cut down to
    // nothing makes neither.
    auto clear = [&](const Rect& r) {
        if (r.IsEmpty())
            return;
        m_pBackend->Clear(targets, r, nFlags, color, fZ, nStencil);
        Record rec;
        rec.m_Kind = Cmd::Clear;
        rec.m_nFrame = m_nPresentCount;
        rec.m_nFlags = nFlags;
        rec.m_Color = color;
        rec.m_fZ = fZ;
        rec.m_nStencil = nStencil;
        rec.m_Rect = r;
        rec.m_nTarget = m_pColor->Id();
        m_Recorder.Add(std::move(rec));
    };
    // A null list or a zero count means the whole area, not nothing. Given rectangles are cut to
    // the area, so they cannot reach outside the viewport, an enabled scissor or the target.
    if (!pRects || nRects == 0)
        clear(area);
    else
        for (uint32_t i = 0; i < nRects; ++i)
            clear(Intersect(pRects[i], area));
    return Result::Ok;
}

// Targets --------------------------------------------------------------------------------

Result Device::SetColorTarget(uint32_t nIndex, Surface* pSurface)
{
    if (!OnDeviceThread("SetColorTarget"))
        return Result::InvalidCall;
    // Only index 0 exists, and null is refused, so this call cannot leave the device without a
    // colour target. ClearArea, TargetsValid and SetViewport dereference m_pColor on that basis.
    if (nIndex != 0 || !pSurface || !(pSurface->GetUsage() & Usage::RenderTarget) ||
        pSurface->GetPool() != Pool::Default) {
        Misuse("SetColorTarget %u needs a render target surface", nIndex);
        return Result::InvalidCall;
    }
    // The fit with the depth target is not tested here but by TargetsValid at the next clear or
    // draw, so a caller can change the two targets in either order.
    m_pColor = pSurface;
    // A new colour target resets the viewport and scissor to its full size. A caller that wants a
    // smaller viewport has to set it after this call, not before.
    m_State.m_Viewport = Viewport{0, 0, pSurface->Width(), pSurface->Height(), 0.0f, 1.0f};
    m_State.m_Scissor = FullRect(pSurface->Width(), pSurface->Height());
    m_nDirty |= Dirty::Targets | Dirty::Viewport;
    Record rec;
    rec.m_Kind = Cmd::SetTargets;
    // In a SetTargets record the target id is the colour surface and the source id is the depth
    // surface, with 0 for no depth. SetDepthTarget fills them the same way, so each record shows
    // the full pair.
    rec.m_nTarget = pSurface->Id();
    rec.m_nSource = m_pDepth ? m_pDepth->Id() : 0;
    m_Recorder.Add(std::move(rec));
    return Result::Ok;
}

Result Device::SetDepthTarget(Surface* pSurface)
{
    if (!OnDeviceThread("SetDepthTarget"))
        return Result::InvalidCall;
    // Null is allowed and unbinds the depth target; depth and stencil clears are then refused.
    if (pSurface && (!(pSurface->GetUsage() & Usage::DepthStencil) || pSurface->GetPool() != Pool::Default)) {
        Misuse("SetDepthTarget needs a depth surface");
        return Result::InvalidCall;
    }
    m_pDepth = pSurface;
    m_nDirty |= Dirty::Targets;
    Record rec;
    rec.m_Kind = Cmd::SetTargets;
    rec.m_nTarget = m_pColor ? m_pColor->Id() : 0;
    rec.m_nSource = pSurface ? pSurface->Id() : 0;
    m_Recorder.Add(std::move(rec));
    return Result::Ok;
}

// States -----------------------------------------------------------------------------------

Result Device::SetState(RS state, uint32_t nValue)
{
    if (!OnDeviceThread("SetState"))
        return Result::InvalidCall;
    const uint32_t i = static_cast<uint32_t>(state);
    if (i >= kRenderStateCount)
        return Result::InvalidCall;
    // Writing the value that is already there leaves the dirty bits alone, so repeated settings
    // cost the backend nothing. The sampler and stage setters do the same.
    if (m_State.m_RS[i] != nValue) {
        m_State.m_RS[i] = nValue;
        m_nDirty |= Dirty::RenderStates;
    }
    return Result::Ok;
}

Result Device::SetStateFloat(RS state, float fValue)
{
    uint32_t n;
    // Copies the bits of the float instead of converting its value: 1.0f is stored as 0x3F800000,
    // not as 1. The state reads back as that same pattern.
    std::memcpy(&n, &fValue, 4);
    return SetState(state, n);
}

Result Device::SetSampler(uint32_t nSampler, SS state, uint32_t nValue)
{
    if (!OnDeviceThread("SetSampler"))
        return Result::InvalidCall;
    const uint32_t i = static_cast<uint32_t>(state);
    if (nSampler >= kMaxSamplers || i >= kSamplerStateCount)
        return Result::InvalidCall;
    if (m_State.m_SS[nSampler][i] != nValue) {
        m_State.m_SS[nSampler][i] = nValue;
        m_nDirty |= Dirty::Samplers;
    }
    return Result::Ok;
}

uint32_t Device::GetSampler(uint32_t nSampler, SS state) const
{
    const uint32_t i = static_cast<uint32_t>(state);
    // An index out of range gives 0, which can also be a real value, so the caller cannot tell the
    // two apart. The range tests come first to keep the array access in bounds.
    return nSampler < kMaxSamplers && i < kSamplerStateCount ? m_State.m_SS[nSampler][i] : 0;
}

Result Device::SetStage(uint32_t nStage, TS state, uint32_t nValue)
{
    if (!OnDeviceThread("SetStage"))
        return Result::InvalidCall;
    const uint32_t i = static_cast<uint32_t>(state);
    if (nStage >= kMaxStages || i >= kStageStateCount)
        return Result::InvalidCall;
    if (m_State.m_TS[nStage][i] != nValue) {
        m_State.m_TS[nStage][i] = nValue;
        m_nDirty |= Dirty::Stages;
    }
    return Result::Ok;
}

uint32_t Device::GetStage(uint32_t nStage, TS state) const
{
    const uint32_t i = static_cast<uint32_t>(state);
    return nStage < kMaxStages && i < kStageStateCount ? m_State.m_TS[nStage][i] : 0;
}

Result Device::SetTransform(TransformKind kind, const Mat4& m)
{
    if (!OnDeviceThread("SetTransform"))
        return Result::InvalidCall;
    const uint32_t i = static_cast<uint32_t>(kind);
    if (i >= kTransformCount)
        return Result::InvalidCall;
    m_State.m_Transforms[i] = m;
    // Matrices are not compared with the old ones, so setting the same transform again still marks
    // the group dirty.
    m_nDirty |= Dirty::Transforms;
    return Result::Ok;
}

Result Device::SetViewport(const Viewport& vp)
{
    if (!OnDeviceThread("SetViewport"))
        return Result::InvalidCall;
    // The depth tests are written as negated ranges so that NaN is refused too, since every
    // comparison with it is false. A viewport at x 700 with width 200 ends at 900 and is refused
    // on an 800-wide target. A minimum above the maximum is accepted.
    if (vp.m_nWidth == 0 || vp.m_nHeight == 0 || vp.m_nX + vp.m_nWidth > m_pColor->Width() ||
        vp.m_nY + vp.m_nHeight > m_pColor->Height() || !(vp.m_fMinZ >= 0.0f && vp.m_fMinZ <= 1.0f) ||
        !(vp.m_fMaxZ >= 0.0f && vp.m_fMaxZ <= 1.0f)) {
        Misuse("SetViewport (%u,%u %ux%u) outside the %ux%u target", vp.m_nX, vp.m_nY, vp.m_nWidth, vp.m_nHeight,
               m_pColor->Width(), m_pColor->Height());
        return Result::InvalidCall;
    }
    m_State.m_Viewport = vp;
    m_nDirty |= Dirty::Viewport;
    return Result::Ok;
}

Result Device::SetScissor(const Rect& r)
{
    if (!OnDeviceThread("SetScissor"))
        return Result::InvalidCall;
    // Any rectangle is accepted, even one outside the target; ClearArea does the cutting for
    // clears. The change is reported under the Viewport dirty bit, as there is none for the
    // scissor alone.
    m_State.m_Scissor = r;
    m_nDirty |= Dirty::Viewport;
    return Result::Ok;
}

Result Device::SetClipPlane(uint32_t nIndex, const float plane[4])
{
    if (!OnDeviceThread("SetClipPlane"))
        return Result::InvalidCall;
    if (nIndex >= kMaxClipPlanes || !plane)
        return Result::InvalidCall;
    // The parameter is really a pointer despite its array form, which is why it can be null and
    // why the size is spelt out instead of taken with sizeof(plane).
    std::memcpy(m_State.m_ClipPlanes[nIndex], plane, sizeof(float) * 4);
    m_nDirty |= Dirty::Clip;
    return Result::Ok;
}

Result Device::SetTexture(uint32_t nSampler, Texture* pTexture)
{
    if (!OnDeviceThread("SetTexture"))
        return Result::InvalidCall;
    if (nSampler >= kMaxSamplers || (pTexture && pTexture->GetPool() == Pool::SystemMem)) {
        Misuse("SetTexture %u: sampler out of range or a SystemMem texture", nSampler);
        return Result::InvalidCall;
    }
    // Binding the same texture again changes nothing. Otherwise the reference and its mask bit are
    // updated together, with null clearing the bit.
    if (m_State.m_Textures[nSampler].Get() != pTexture) {
        m_State.m_Textures[nSampler] = pTexture;
        if (pTexture)
            m_State.m_nTextureMask |= 1u << nSampler;
        else
            m_State.m_nTextureMask &= ~(1u << nSampler);
        m_nDirty |= Dirty::Textures;
    }
    return Result::Ok;
}

Texture* Device::GetTexture(uint32_t nSampler) const
{
    return nSampler < kMaxSamplers ? m_State.m_Textures[nSampler].Get() : nullptr;
}

Result Device::SetLayout(Layout* pLayout)
{
    if (!OnDeviceThread("SetLayout"))
        return Result::InvalidCall;
    if (m_State.m_pLayout.Get() != pLayout) {
        m_State.m_pLayout = pLayout;
        m_nDirty |= Dirty::Layout;
    }
    return Result::Ok;
}

Result Device::SetFvf(uint32_t nFvf)
{
    if (!OnDeviceThread("SetFvf"))
        return Result::InvalidCall;
    // This local reference keeps the layout alive until SetLayout has stored its own.
    Ref<Layout> l;
    if (Result r = LayoutFromFvf(nFvf, l); Failed(r))
        return r;
    return SetLayout(l.Get());
}

Result Device::SetStream(uint32_t nStream, VertexBuf* pBuffer, uint32_t nOffset, uint32_t nStride)
{
    if (!OnDeviceThread("SetStream"))
        return Result::InvalidCall;
    // An offset equal to the buffer size passes, because only a draw knows how many vertices it
    // reads; PrepareDraw tests the full range. The stream limit is the one in the caps.
    if (nStream >= GetCaps().m_nMaxStreams || (pBuffer && nOffset > pBuffer->Size())) {
        Misuse("SetStream %u: stream or offset %u out of range", nStream, nOffset);
        return Result::InvalidCall;
    }
    // Stride 0 is reported but still bound. PrepareDraw leaves out the range test for such a
    // stream.
    if (pBuffer && nStride == 0)
        Misuse("SetStream %u with stride 0", nStream);
    StreamBinding& s = m_State.m_Streams[nStream];
    s.m_pBuffer = pBuffer;
    // Unbinding also zeroes the offset and stride. The stream's frequency is left as it is and
    // applies to the next buffer bound there.
    s.m_nOffset = pBuffer ? nOffset : 0;
    s.m_nStride = pBuffer ? nStride : 0;
    m_nDirty |= Dirty::Streams;
    return Result::Ok;
}

Result Device::SetStreamFrequency(uint32_t nStream, uint32_t nSetting)
{
    if (!OnDeviceThread("SetStreamFrequency"))
        return Result::InvalidCall;
    // A setting packs a kind flag and a count into one value. IndexedData with 100 on stream 0
    // asks for 100 instances, and InstanceData with 1 on stream 1 moves that stream on once per
    // instance.
    const uint32_t nKind = nSetting & (StreamSource::IndexedData | StreamSource::InstanceData);
    const uint32_t nCount = nSetting & ~(StreamSource::IndexedData | StreamSource::InstanceData);
    // A zero count is refused because PrepareDraw divides by it for instance data. Stream 0 cannot
    // carry instance data, as its setting is where the number of instances is read from.
    if (nStream >= GetCaps().m_nMaxStreams || nCount == 0 ||
        nKind == (StreamSource::IndexedData | StreamSource::InstanceData) ||
        (nStream == 0 && nKind == StreamSource::InstanceData)) {
        Misuse("SetStreamFrequency %u: setting 0x%x is invalid", nStream, nSetting);
        return Result::InvalidCall;
    }
    m_State.m_Streams[nStream].m_nFrequency = nSetting;
    m_nDirty |= Dirty::Streams;
    return Result::Ok;
}

Result Device::SetIndices(IndexBuf* pIndices)
{
    if (!OnDeviceThread("SetIndices"))
        return Result::InvalidCall;
    if (m_State.m_pIndices.Get() != pIndices) {
        m_State.m_pIndices = pIndices;
        m_nDirty |= Dirty::Indices;
    }
    return Result::Ok;
}

Result Device::SetProgram(Program* pProgram)
{
    if (!OnDeviceThread("SetProgram"))
        return Result::InvalidCall;
    if (m_State.m_pProgram.Get() != pProgram) {
        m_State.m_pProgram = pProgram;
        m_nDirty |= Dirty::Program;
    }
    return Result::Ok;
}

// Snapshots -------------------------------------------------------------------------------------

Result Device::CaptureState(Ref<StateSnapshot>& out)
{
    // Emptied first, so after a failure the caller holds no snapshot instead of an old one.
    out.Reset();
    if (Result r = CheckCreate(ResourceKind::Snapshot, true, "CaptureState"); Failed(r))
        return r;
    Ref<StateSnapshot> p(new StateSnapshot());
    // The copy takes its own references to the bound textures, buffers, layout and program, which
    // keeps them alive as long as the snapshot. The colour and depth targets are members of the
    // device, not of this state, so they are not captured.
    p->m_State = m_State;
    if (Result r = Register(p.Get(), 0); Failed(r))
        return r;
    out = std::move(p);
    return Result::Ok;
}

Result StateSnapshot::Apply()
{
    Device* pDevice = m_pLink ? m_pLink->OnDeviceThread() : nullptr;
    if (!pDevice) {
        if (m_pLink)
            m_pLink->Misuse("StateSnapshot::Apply off the device thread");
        return Result::InvalidCall;
    }
    // Replaces the whole state in one go, so anything set since the capture is lost, and
    // everything is marked dirty because nothing is compared. The targets stay as they are now,
    // while the viewport and scissor come from the snapshot.
    pDevice->m_State = m_State;
    pDevice->DirtyAll();
    return Result::Ok;
}

Result StateSnapshot::Capture()
{
    Device* pDevice = m_pLink ? m_pLink->OnDeviceThread() : nullptr;
    if (!pDevice) {
        if (m_pLink)
            m_pLink->Misuse("StateSnapshot::Capture off the device thread");
        return Result::InvalidCall;
    }
    // Overwrites this snapshot with the current state and drops the references it held before.
    m_State = pDevice->m_State;
    return Result::Ok;
}

// Draws ----------------------------------------------------------------------------------------------

DrawPacket* Device::NewPacket(const char* szOperation)
{
    if (!OnDeviceThread(szOperation))
        return nullptr;
    // One packet is reused for all draws, so the pointer is good only until the next call, and two
    // draws cannot be prepared side by side.
    m_pPacket->Clear();
    return m_pPacket.get();
}

// The packet comes from NewPacket (on the device thread).
Result Device::PrepareDraw(DrawPacket& pk, const char* szOperation)
{
    // Turns the bound state into a packet of resolved work, checking as it goes. Uploads may
    // already have happened when a later check fails, but no draw reaches the backend then, since
    // the callers submit only after success.
    if (!m_bInFrame) {
        Misuse("%s outside BeginFrame/EndFrame", szOperation);
        return Result::InvalidCall;
    }
    Layout* pLayout = m_State.m_pLayout.Get();
    if (!pLayout) {
        Misuse("%s without a vertex layout", szOperation);
        return Result::InvalidCall;
    }
    if (!TargetsValid(szOperation))
        return Result::InvalidCall;
    // Drawing nothing is valid and stops before any upload. SubmitDraw makes the same test, so the
    // half-filled packet is not used.
    if (pk.m_nPrimitives == 0)
        return Result::Ok;
    EnsureLayout(pLayout);
    // The packet points at the live state instead of copying it, so it describes this draw only
    // until the state next changes.
    pk.m_pState = &m_State;
    pk.m_Targets.m_Color = ImageOf(m_pColor.Get());
    pk.m_Targets.m_Depth = ImageOf(m_pDepth.Get());
    pk.m_pLayout = pLayout->m_pNative;
    pk.m_pLayoutObj = pLayout;
    pk.m_nVertices = VertexCountFor(pk.m_Primitive, pk.m_nPrimitives);

    // Instancing is switched on by stream 0 alone: IndexedData with 100 there gives 100 instances.
    // Without that flag the packet keeps its default of one.
    const uint32_t nFreq0 = m_State.m_Streams[0].m_nFrequency;
    if (nFreq0 & StreamSource::IndexedData) {
        if (!pk.m_bIndexed) {
            Misuse("%s: instancing needs indexed draws", szOperation);
            return Result::InvalidCall;
        }
        pk.m_nInstances = nFreq0 & ~StreamSource::IndexedData;
    }

    // Streams the layout reads, their ranges and their backend copies.
    const bool bMemory = pk.m_pMemVertices != nullptr;
    // For an indexed draw the lowest vertex is base plus minimum index: base 100 and minimum 20
    // give 120. The sum is signed and 64-bit, as the base can be negative; the clamp only keeps
    // the cast in range, and a negative sum is refused below.
    const uint32_t nFirstVertex =
        pk.m_bIndexed ? uint32_t(std::max<int64_t>(0, int64_t(pk.m_nBaseVertex) + pk.m_nMinIndex)) : pk.m_nStartVertex;
    const uint32_t nVertexSpan = pk.m_bIndexed ? pk.m_nNumVertices : pk.m_nVertices;
    if (pk.m_bIndexed && int64_t(pk.m_nBaseVertex) + pk.m_nMinIndex < 0) {
        Misuse("%s: base vertex %d below vertex 0", szOperation, pk.m_nBaseVertex);
        return Result::InvalidCall;
    }
    // The streams the layout reads, lowest first.
    for (uint32_t nMask = pLayout->m_nStreamMask & ((1u << kMaxStreams) - 1); nMask; nMask &= nMask - 1) {
        const uint32_t s = uint32_t(std::countr_zero(nMask));
        // Streams come lowest first, so this ends at the highest one plus 1. A mask of binary 101
        // visits streams 0 and 2 and leaves 3, with entry 1 still empty. It is set before the
        // entry is written, so DrawPacket::Clear covers the entry even after an early return.
        pk.m_nStreams = s + 1;
        if (bMemory) {
            if (s != 0) {
                Misuse("%s: drawing from memory reads stream 0 only", szOperation);
                return Result::InvalidCall;
            }
            // Only the stride goes into the stream entry; the data itself is in m_pMemVertices.
            // The buffer bound to stream 0 is ignored.
            pk.m_Streams[0].m_nStride = pk.m_nMemStride;
            continue;
        }
        const StreamBinding& b = m_State.m_Streams[s];
        if (!b.m_pBuffer) {
            Misuse("%s: stream %u has no buffer", szOperation, s);
            return Result::InvalidCall;
        }
        const bool bInstanced = (b.m_nFrequency & StreamSource::InstanceData) != 0;
        // The count bits of the setting say how many instances share one element. They cannot be
        // zero, as SetStreamFrequency refuses that.
        const uint32_t nDivisor = bInstanced ? b.m_nFrequency & ~StreamSource::InstanceData : 0;
        // Instance data rounds up: 100 instances with a divisor of 3 need (100 + 2) / 3 = 34
        // elements. Other streams are measured from vertex 0, so a first vertex of 120 and a span
        // of 50 need 170.
        const uint64_t nElements =
            bInstanced ? (uint64_t(pk.m_nInstances) + nDivisor - 1) / nDivisor : uint64_t(nFirstVertex) + nVertexSpan;
        // Worked out in 64 bits so that large counts cannot wrap and pass. With offset 64, 170
        // vertices and stride 32, the buffer needs at least 5504 bytes.
        if (b.m_nStride && uint64_t(b.m_nOffset) + nElements * b.m_nStride > b.m_pBuffer->Size()) {
            Misuse("%s: stream %u range (%llu vertices of %u bytes from %u) is past the end of %u", szOperation, s,
                   (unsigned long long)nElements, b.m_nStride, b.m_nOffset, b.m_pBuffer->Size());
            return Result::InvalidCall;
        }
        VertexBuf* pBuf = b.m_pBuffer.Get();
        // Uploads a buffer that is marked stale or has no backend copy yet. The acquire load keeps
        // the reads made by the upload from moving ahead of the flag test.
        if (pBuf->m_bStale.load(std::memory_order_acquire) || !pBuf->Native())
            UploadBuffer(pBuf);
        if (!pBuf->Native()) {
            Misuse("%s: stream %u buffer is not on the device (SystemMem)", szOperation, s);
            return Result::InvalidCall;
        }
        // The frequency is passed on as set, flag bits included, so the backend has to separate
        // the kind from the count itself.
        pk.m_Streams[s] = DrawStream{pBuf->Native(), b.m_nOffset, b.m_nStride, b.m_nFrequency};
    }

    if (pk.m_bIndexed && !pk.m_pMemIndices) {
        IndexBuf* pIb = m_State.m_pIndices.Get();
        if (!pIb) {
            Misuse("%s without indices", szOperation);
            return Result::InvalidCall;
        }
        // Indices are 16 bits, hence the factor of 2: starting at 300 and using 600 needs 1800
        // bytes. The index values are not read, so the minimum index and vertex count given by the
        // caller are taken at their word.
        if ((uint64_t(pk.m_nStartIndex) + pk.m_nVertices) * 2 > pIb->Size()) {
            Misuse("%s: indices %u..%u past the end of %u bytes", szOperation, pk.m_nStartIndex,
                   pk.m_nStartIndex + pk.m_nVertices, pIb->Size());
            return Result::InvalidCall;
        }
        if (pIb->m_bStale.load(std::memory_order_acquire) || !pIb->Native())
            UploadBuffer(pIb);
        pk.m_pIndices = pIb->Native();
    }

    for (uint32_t nMask = m_State.m_nTextureMask; nMask; nMask &= nMask - 1) {
        const uint32_t i = uint32_t(std::countr_zero(nMask));
        Texture* t = m_State.m_Textures[i].Get();
        if (!t)
            continue;
        if (t->m_bStale.load(std::memory_order_acquire) || !t->Native())
            UploadTexture(t);
        const Texture::Desc& d = t->GetDesc();
        pk.m_Textures[i] = DrawTexture{t->Native(), d.m_Type, d.m_Format, d.m_nWidth, d.m_nHeight, d.m_nLevels, t};
        // Samplers are visited in rising order, so this ends at the highest bound one plus 1. Gaps
        // below it keep their empty entries.
        pk.m_nTextures = i + 1;
    }
    if (Program* p = m_State.m_pProgram.Get()) {
        pk.m_pProgram = p->Native();
        pk.m_pProgramObj = p;
    }
    // The bits are copied, not cleared. If the draw does not reach the backend, they stay pending
    // for the next one.
    pk.m_nDirty = m_nDirty;
    return Result::Ok;
}

Result Device::SubmitDraw(DrawPacket& pk)
{
    // While the device is not Ok a draw succeeds without effect: it is neither counted nor
    // recorded, and the dirty bits are kept.
    if (pk.m_nPrimitives == 0 || m_Status != Status::Ok)
        return Result::Ok;
    const bool bDone = m_pBackend->Draw(pk);
    // Cleared even when the backend reports that it could not carry the draw out, so a backend
    // must take in the changes before it gives up on a draw.
    m_nDirty = 0;
    ++m_Recorder.m_nDraws;
    m_Recorder.m_nPrimitives += pk.m_nPrimitives;
    if (!bDone)
        ++m_Recorder.m_nSkippedDraws;
    // Recorder::Add would drop the record anyway; testing here saves the hashing of states and
    // memory data.
    if (m_Recorder.IsEnabled())
        RecordDraw(pk, !bDone);
    return Result::Ok;
}

uint64_t Device::HashState() const
{
    // Each step seeds the next, so the result depends on all parts and their order. It covers the
    // render states, the first four samplers, the first two stages and the ids of the first four
    // textures. Two draws that differ only in transforms, viewport or a later sampler hash the
    // same.
    uint64_t h = HashBytes(m_State.m_RS, sizeof(m_State.m_RS));
    h = HashBytes(m_State.m_SS, sizeof(m_State.m_SS[0]) * 4, h);
    h = HashBytes(m_State.m_TS, sizeof(m_State.m_TS[0]) * 2, h);
    for (uint32_t i = 0; i < 4; ++i) {
        // An empty sampler adds an id of 0 instead of being left out, so the same texture on
        // sampler 0 or on sampler 1 gives different hashes.
        const uint64_t nId = m_State.m_Textures[i] ? m_State.m_Textures[i]->Id() : 0;
        h = HashBytes(&nId, sizeof(nId), h);
    }
    return h;
}

void Device::RecordDraw(const DrawPacket& pk, bool bSkipped)
{
    Record r;
    r.m_Kind = Cmd::Draw;
    r.m_nFrame = m_nPresentCount;
    r.m_Primitive = pk.m_Primitive;
    r.m_nPrimitives = pk.m_nPrimitives;
    r.m_nVertices = pk.m_nVertices;
    r.m_nInstances = pk.m_nInstances;
    r.m_bIndexed = pk.m_bIndexed;
    r.m_bFromMemory = pk.m_pMemVertices != nullptr;
    r.m_bSkipped = bSkipped;
    r.m_nBaseVertex = pk.m_nBaseVertex;
    r.m_nStartVertex = pk.m_nStartVertex;
    r.m_nStartIndex = pk.m_nStartIndex;
    r.m_nMinIndex = pk.m_nMinIndex;
    r.m_nNumVertices = pk.m_nNumVertices;
    r.m_nLayout = pk.m_pLayoutObj ? pk.m_pLayoutObj->Id() : 0;
    r.m_nProgram = pk.m_pProgramObj ? pk.m_pProgramObj->Id() : 0;
    // Recorded as 0 for draws that are not indexed and for indices from memory, even if an index
    // buffer happens to be bound.
    r.m_nIndices = pk.m_bIndexed && !pk.m_pMemIndices && m_State.m_pIndices ? m_State.m_pIndices->Id() : 0;
    for (uint32_t s = 0; s < 3; ++s) {
        // Read from the bound state, not from the packet, so streams that the layout does not use
        // show up too. For a draw from memory this is what was bound before UnbindAfterMemoryDraw
        // runs.
        const StreamBinding& b = m_State.m_Streams[s];
        r.m_Streams[s] = b.m_pBuffer ? b.m_pBuffer->Id() : 0;
        r.m_StreamOffsets[s] = b.m_nOffset;
        r.m_StreamStrides[s] = b.m_nStride;
        r.m_StreamFrequencies[s] = b.m_nFrequency;
    }
    r.m_nStateHash = HashState();
    if (pk.m_pMemVertices) {
        r.m_nBytes = pk.m_nMemVertexBytes;
        // The vertex hash seeds the index hash, which gives one value for both. The byte count
        // covers the vertices alone.
        r.m_nHash = HashBytes(pk.m_pMemVertices, pk.m_nMemVertexBytes);
        if (pk.m_pMemIndices)
            r.m_nHash = HashBytes(pk.m_pMemIndices, size_t(pk.m_nVertices) * 2, r.m_nHash);
    }
    m_Recorder.Add(std::move(r));
}

// A draw from memory leaves stream 0 (and for the indexed form the
// indices) unbound, as its callers expect.
void Device::UnbindAfterMemoryDraw(bool bIndices)
{
    if (!IsDeviceThread())
        return;
    // The frequency of stream 0 is kept, so an instance count set there still applies to later
    // indexed draws.
    m_State.m_Streams[0].m_pBuffer.Reset();
    m_State.m_Streams[0].m_nOffset = 0;
    m_State.m_Streams[0].m_nStride = 0;
    m_nDirty |= Dirty::Streams;
    if (bIndices) {
        m_State.m_pIndices.Reset();
        m_nDirty |= Dirty::Indices;
    }
}

Result Device::Draw(Primitive kind, uint32_t nStartVertex, uint32_t nPrimitives)
{
    DrawPacket* pPacket = NewPacket("Draw");
    if (!pPacket)
        return Result::InvalidCall;
    DrawPacket& pk = *pPacket;
    pk.m_Primitive = kind;
    pk.m_nPrimitives = nPrimitives;
    pk.m_nStartVertex = nStartVertex;
    // All four draw calls share this path: take the cleared packet, fill in the arguments, resolve
    // them in PrepareDraw and hand the result to SubmitDraw. A failure while preparing ends the
    // call before the backend or the counters are touched.
    if (Result r = PrepareDraw(pk, "Draw"); Failed(r))
        return r;
    return SubmitDraw(pk);
}

Result Device::DrawIndexed(Primitive kind, int32_t nBaseVertex, uint32_t nMinIndex, uint32_t nNumVertices,
                           uint32_t nStartIndex, uint32_t nPrimitives)
{
    DrawPacket* pPacket = NewPacket("DrawIndexed");
    if (!pPacket)
        return Result::InvalidCall;
    DrawPacket& pk = *pPacket;
    pk.m_Primitive = kind;
    pk.m_nPrimitives = nPrimitives;
    pk.m_bIndexed = true;
    // The base vertex shifts where the indices point, while nMinIndex and nNumVertices describe
    // the range of index values before that shift. PrepareDraw uses all three to find which part
    // of the streams is read.
    pk.m_nBaseVertex = nBaseVertex;
    pk.m_nMinIndex = nMinIndex;
    pk.m_nNumVertices = nNumVertices;
    pk.m_nStartIndex = nStartIndex;
    if (Result r = PrepareDraw(pk, "DrawIndexed"); Failed(r))
        return r;
    return SubmitDraw(pk);
}

Result Device::DrawFromMemory(Primitive kind, uint32_t nPrimitives, const void* pVertices, uint32_t nStride)
{
    // Tested before a packet is taken, so a call refused here leaves the bindings alone, unlike
    // one that fails in PrepareDraw.
    if (!pVertices || nStride == 0) {
        Misuse("DrawFromMemory without vertices or with stride 0");
        return Result::InvalidCall;
    }
    DrawPacket* pPacket = NewPacket("DrawFromMemory");
    if (!pPacket)
        return Result::InvalidCall;
    DrawPacket& pk = *pPacket;
    pk.m_Primitive = kind;
    pk.m_nPrimitives = nPrimitives;
    pk.m_pMemVertices = static_cast<const uint8_t*>(pVertices);
    pk.m_nMemStride = nStride;
    pk.m_nMemVertexBytes = VertexCountFor(kind, nPrimitives) * nStride;
    Result r = PrepareDraw(pk, "DrawFromMemory");
    if (Succeeded(r))
        r = SubmitDraw(pk);
    // Runs whether the draw succeeded or not, so after this point the caller can count on stream 0
    // being unbound.
    UnbindAfterMemoryDraw(false);
    return r;
}

Result Device::DrawIndexedFromMemory(Primitive kind, uint32_t nMinIndex, uint32_t nNumVertices, uint32_t nPrimitives,
                                     const uint16_t* pIndices, const void* pVertices, uint32_t nStride)
{
    if (!pVertices || !pIndices || nStride == 0) {
        Misuse("DrawIndexedFromMemory without data or with stride 0");
        return Result::InvalidCall;
    }
    DrawPacket* pPacket = NewPacket("DrawIndexedFromMemory");
    if (!pPacket)
        return Result::InvalidCall;
    DrawPacket& pk = *pPacket;
    pk.m_Primitive = kind;
    pk.m_nPrimitives = nPrimitives;
    pk.m_bIndexed = true;
    pk.m_nMinIndex = nMinIndex;
    pk.m_nNumVertices = nNumVertices;
    pk.m_pMemVertices = static_cast<const uint8_t*>(pVertices);
    pk.m_pMemIndices = pIndices;
    pk.m_nMemStride = nStride;
    // Counted from vertex 0, not from the minimum index, because the indices refer to the start of
    // the memory. A minimum of 10 with 20 vertices of 16 bytes gives 480 bytes, including the 10
    // vertices that are skipped.
    pk.m_nMemVertexBytes = (nMinIndex + nNumVertices) * nStride;
    Result r = PrepareDraw(pk, "DrawIndexedFromMemory");
    if (Succeeded(r))
        r = SubmitDraw(pk);
    UnbindAfterMemoryDraw(true);
    return r;
}

} // namespace gfx
