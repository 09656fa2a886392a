/*
 * Opens a graphics system on a chosen backend, answers which formats and multisample levels it can
 * use, and creates its device. Format queries pass fixed rules first and then go to the backend
 * made in Open, whose Probe also receives the capability, adapter and display mode fields.
 * CreateDevice tests the present parameters against these answers before it starts a device, which
 * gets a second backend of its own.
 */
#include "Platform/Gfx/gfxSystem.h"

#include "Platform/Gfx/gfxBackendInternal.h"
#include "Platform/Gfx/gfxDevice.h"
#include "Platform/Gfx/gfxFormat.h"

namespace gfx {

namespace {

bool IsRenderableColor(Format f)
{
    switch (f) {
    case Format::A8R8G8B8:
    case Format::X8R8G8B8:
    case Format::R5G6B5:
    case Format::A4R4G4B4:
    case Format::A16B16G16R16:
    case Format::R16F:
    case Format::R32F:
    case Format::A16B16G16R16F:
    case Format::A32B32G32R32F: return true;
    default: return false;
    }
}

std::unique_ptr<Backend> MakeBackend(BackendKind kind)
{
    return kind == BackendKind::Gl ? CreateGlBackend() : CreateNullBackend();
}

} // namespace

// Depth formats suit only the depth uses, and the colour targets are limited to the list above, so
// DXT1 may be a texture but not a render target.
bool FormatAllowsUse(Format format, FormatUse use)
{
    const FormatInfo* p = GetFormatInfo(format);
    if (!p || format == Format::RAWZ || format == Format::Index16)
        return false;
    switch (use) {
    case FormatUse::Texture:
    case FormatUse::CubeTexture: return !p->m_bDepth;
    case FormatUse::RenderTargetTexture:
    case FormatUse::RenderSurface: return IsRenderableColor(format);
    case FormatUse::DepthTexture:
    case FormatUse::DepthSurface: return p->m_bDepth;
    }
    return false;
}

std::unique_ptr<System> System::Open(BackendKind kind, const SystemConfig& config, std::string& error)
{
    std::unique_ptr<System> p(new System());
    p->m_Kind = kind;
    p->m_Config = config;
    p->m_pBackend = MakeBackend(kind);
    if (!p->m_pBackend->Probe(config, p->m_Caps, p->m_Adapter, p->m_DisplayMode, error))
        return nullptr;
    return p;
}

void System::StartProbe(BackendKind kind)
{
    if (kind == BackendKind::Gl)
        StartGlProbe();
}

void System::WaitForProbe() { WaitForGlProbe(); }

// Defined here because the header only forward-declares Backend, and unique_ptr needs the complete
// type to delete it.
System::~System() = default;

bool System::SupportsFormat(Format format, FormatUse use) const
{
    return FormatAllowsUse(format, use) && m_pBackend->SupportsFormat(format, use);
}

uint32_t System::MultisampleLevels(Format format, uint32_t nMultisample) const
{
    if (nMultisample == 0)
        return 1;
    const bool bColor = SupportsFormat(format, FormatUse::RenderSurface);
    const bool bDepth = SupportsFormat(format, FormatUse::DepthSurface);
    if (!bColor && !bDepth)
        return 0;
    // Counts the powers of two from 2 up to the limit: with a maximum of 4 samples, 2 and 4 give
    // two levels.
    if (nMultisample == kMultisampleNonMaskable) {
        uint32_t n = 0;
        for (uint32_t s = 2; s <= m_Caps.m_nMaxSamples && s <= 16; s *= 2)
            ++n;
        return n;
    }
    const bool bPowerOfTwo = (nMultisample & (nMultisample - 1)) == 0;
    return bPowerOfTwo && nMultisample <= m_Caps.m_nMaxSamples && nMultisample <= 16 ? 1 : 0;
}

uint32_t System::BackendVideoMemoryMB() const { return m_pBackend->VideoMemoryMB(); }

Result System::CreateDevice(const PresentParams& pp, const NativeWindow& window, std::unique_ptr<Device>& out,
                            std::string* pError)
{
    out.reset();
    if (m_pDevice || pp.m_nWidth == 0 || pp.m_nHeight == 0 || pp.m_nWidth > 16384 || pp.m_nHeight > 16384)
        return Result::InvalidCall;
    if (pp.m_Format != Format::A8R8G8B8 && pp.m_Format != Format::X8R8G8B8 && pp.m_Format != Format::R5G6B5)
        return Result::NotAvailable;
    // Quality is an index below the level count: where the non-maskable kind has two levels, 0 and
    // 1 pass and 2 is refused.
    if (pp.m_nMultisample != 0 && MultisampleLevels(pp.m_Format, pp.m_nMultisample) <= pp.m_nMultisampleQuality)
        return Result::NotAvailable;
    std::unique_ptr<Device> p(new Device(this, MakeBackend(m_Kind), pp));
    std::string error;
    if (Result r = p->Start(window, error); Failed(r)) {
        if (pError)
            *pError = error;
        return r;
    }
    // A plain pointer, since the caller owns the device. It is set only after Start succeeds, so a
    // failed start does not block another attempt.
    m_pDevice = p.get();
    out = std::move(p);
    return Result::Ok;
}

} // namespace gfx
