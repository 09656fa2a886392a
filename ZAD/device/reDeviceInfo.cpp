/*
 * Answers questions about the graphics hardware from two cached records: s_Info, filled by
 * DeviceInfo::Init, and s_Probe, filled by GPUProbe::Probe. Both ask through SystemForQuery, and
 * the version getters trigger the query on first use. The GPU class follows from the probed pixel
 * shader version and a requested name, and GetMaxInstances builds on that class. The callbacks at
 * the end store the class and limit that GetCurrentGPUClass and GetMaxInstanceCount return.
 */
#include "ZAD/device/reDeviceInfo.h"

#include <cstring>
#include <memory>
#include <string>

#include "ZAD/config/reConfigVars.h"
#include "ZAD/device/reRenderDevice.h"
#include "ZOK/app/appGameApp.h"

namespace ZAD {

namespace {

struct InfoState {
    bool m_bInitialised = false;
    bool m_bDepthTexture = false;
    bool m_bPermitsAA = false;
    gfx::AdapterInfo m_Adapter;
    gfx::Caps m_Caps;
    bool m_bVideoMeasured = false;
    uint32_t m_nVideoMB = 0;
};

struct ProbeState {
    int m_nPixelShader = -13; // not probed yet
    bool m_bOldAti = false;
    bool m_bClassSet = false;
    ZUB::InternedStr m_Current;
    int m_nMaxInstances = 1;
};

InfoState s_Info;
ProbeState s_Probe;

// The running device's system, or one opened for the question.
class SystemForQuery {
public:
    // A system opened here belongs to this object and is destroyed with it, while the running
    // device's is only borrowed. If opening fails, the error text is dropped and operator bool
    // gives false.
    SystemForQuery()
    {
        m_p = RenderDevice::GetGfxSystem();
        if (!m_p) {
            std::string error;
            m_pOwned = gfx::System::Open(GetGfxSettings().m_Kind, GetGfxSettings().m_Config, error);
            m_p = m_pOwned.get();
        }
    }
    gfx::System* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    gfx::System* m_p = nullptr;
    std::unique_ptr<gfx::System> m_pOwned;
};

const ZUB::InternedStr& ClassDx7()
{
    static const ZUB::InternedStr s("GPU_DX7");
    return s;
}
const ZUB::InternedStr& ClassDx81()
{
    static const ZUB::InternedStr s("GPU_DX81");
    return s;
}
const ZUB::InternedStr& ClassDx9()
{
    static const ZUB::InternedStr s("GPU_DX9");
    return s;
}

void EnsureProbed()
{
    if (s_Probe.m_nPixelShader == -13)
        GPUProbe::Probe();
}

} // namespace

bool DeviceInfo::Init()
{
    if (s_Info.m_bInitialised)
        return true;
    SystemForQuery sys;
    if (!sys)
        return false;
    s_Info.m_Adapter = sys->Adapter();
    s_Info.m_Caps = sys->QueryCaps();
    s_Info.m_bDepthTexture = sys->SupportsFormat(gfx::Format::INTZ, gfx::FormatUse::DepthTexture) ||
                             sys->SupportsFormat(gfx::Format::DF24, gfx::FormatUse::DepthTexture);
    // Only NVIDIA's driver interface (vendor 0x10DE) copies antialiased
    // depth into textures; our vendor id is never that.
    s_Info.m_bPermitsAA = false;
    s_Info.m_bInitialised = true;
    return true;
}

uint32_t DeviceInfo::GetVertexShaderVersion() { return Init() ? s_Info.m_Caps.m_nVertexShaderVersion & 0xFFFF : 0; }
uint32_t DeviceInfo::GetPixelShaderVersion() { return Init() ? s_Info.m_Caps.m_nPixelShaderVersion & 0xFFFF : 0; }
// The pointer leads into s_Info, so it must not be kept across Forget.
const char* DeviceInfo::GetDescription() { return Init() ? s_Info.m_Adapter.m_Description.c_str() : ""; }
bool DeviceInfo::HasDepthTexture() { return Init() && s_Info.m_bDepthTexture; }
bool DeviceInfo::DepthTexturePermitsAA() { return Init() && s_Info.m_bPermitsAA; }

int DeviceInfo::GetHardwareID()
{
    if (!Init())
        return -1;
    const gfx::AdapterInfo& a = s_Info.m_Adapter;
    uint32_t h = a.m_nVendorId << 16;
    for (uint32_t w : a.m_Guid)
        h ^= w;
    h ^= a.m_nDeviceId;
    // Without a version object its numbers are left out; with one, the id also depends on the
    // program version.
    if (const ZUB::IVersion* v = ZOK::g_pVersion.Get())
        h ^= uint32_t(v->GetMajor()) ^ uint32_t(v->GetMinor()) ^ uint32_t(v->GetRevision()) ^ uint32_t(v->GetNumber());
    return int(h);
}

void DeviceInfo::Forget()
{
    s_Info = InfoState();
    s_Probe = ProbeState();
}

// The shift turns bytes into whole megabytes, so a budget below 1 MB reads 0 and GetVideoMemoryMB
// goes on to the second source.
uint32_t GetVideoMemoryWMI() { return uint32_t(GetGfxSettings().m_Config.m_nVramBudget >> 20); }

uint32_t GetVideoMemoryDDraw()
{
    SystemForQuery sys;
    return sys ? sys->BackendVideoMemoryMB() : 0;
}

uint32_t GetVideoMemoryMB()
{
    // A separate flag, rather than a test for 0, keeps a measured 0 from being asked for again.
    if (!s_Info.m_bVideoMeasured) {
        s_Info.m_nVideoMB = GetVideoMemoryWMI();
        if (s_Info.m_nVideoMB == 0)
            s_Info.m_nVideoMB = GetVideoMemoryDDraw();
        s_Info.m_bVideoMeasured = true;
    }
    return s_Info.m_nVideoMB;
}

void GPUProbe::Probe()
{
    SystemForQuery sys;
    if (!sys) {
        // Replacing the -13 marker with 0 stops EnsureProbed from trying again, unlike
        // DeviceInfo::Init, and makes GetGPUClass answer GPU_DX7.
        s_Probe.m_nPixelShader = 0;
        return;
    }
    s_Probe.m_nPixelShader = int(sys->QueryCaps().m_nPixelShaderVersion & 0xFFFF);
    const gfx::AdapterInfo& a = sys->Adapter();
    const std::string& d = a.m_Description;
    s_Probe.m_bOldAti = a.m_nVendorId == 0x1002 && (d.find("9250") != std::string::npos ||
                                                     d.find("9200") != std::string::npos ||
                                                     d.find("9000") != std::string::npos);
}

int GPUProbe::GetPixelShaderVersion()
{
    EnsureProbed();
    return s_Probe.m_nPixelShader;
}

bool GPUProbe::IsOldATI()
{
    EnsureProbed();
    return s_Probe.m_bOldAti;
}

ZUB::InternedStr GetGPUClass(const char* szRequested)
{
    EnsureProbed();
    const ZUB::InternedStr requested(szRequested ? szRequested : "");
    // A request can lower the class but not raise it: version 0x0300 with GPU_DX81 gives GPU_DX81,
    // while 0x0104 with GPU_DX9 still gives GPU_DX81.
    if (s_Probe.m_nPixelShader == 0 || requested == ClassDx7())
        return ClassDx7();
    if (s_Probe.m_nPixelShader >= 0x0200 && requested != ClassDx81())
        return ClassDx9();
    return ClassDx81();
}

ZUB::InternedStr GetCurrentGPUClass()
{
    if (!s_Probe.m_bClassSet) {
        s_Probe.m_Current = GetGPUClass("GPU_DX9");
        s_Probe.m_bClassSet = true;
    }
    return s_Probe.m_Current;
}

int GetMaxInstances(int nRequested)
{
    EnsureProbed();
    if (s_Probe.m_bOldAti)
        return 1;
    // A request of 0 becomes 10000; outside GPU_DX81, instancing method 1 then cuts it to 32,
    // while method 3 leaves it at 10000.
    int n = nRequested < 1 ? 10000 : nRequested;
    if (GetCurrentGPUClass() == ClassDx81())
        return std::min(n, 7);
    switch (g_InstancingMethod.m_nValue) {
    case 0: return std::min(n, 16);
    case 1: return std::min(n, 32);
    case 2: return std::min(n, 128);
    default: return n;
    }
}

int GetMaxInstanceCount() { return s_Probe.m_nMaxInstances; }

int ShaderVersionNumber(uint32_t nVersion) { return int((nVersion >> 8) & 0xFF) * 10 + int(nVersion & 0xFF); }

void OnRenderPathChanged(ZOK::LuaVar*)
{
    s_Probe.m_Current = GetGPUClass(g_RenderPath.m_sValue.c_str());
    s_Probe.m_bClassSet = true;
}

// A snapshot: the limit reflects the class and instancing method in force at this call, and it is
// 1 until the first one.
void OnMaxInstanceCapChanged(ZOK::LuaVar*) { s_Probe.m_nMaxInstances = GetMaxInstances(g_MaxInstanceCap.m_nValue); }

void OnInstancingMethodChanged(ZOK::LuaVar* pVar)
{
    // Instancing needs pixel shader 3.0.
    EnsureProbed();
    // Probing first matters because the unprobed -13 would pass this test. The value becomes 0
    // before Touch, so if Touch runs this callback again, the condition is false and it stops
    // there.
    if (s_Probe.m_nPixelShader < 0x0300 && g_InstancingMethod.m_nValue != 0) {
        g_InstancingMethod.m_nValue = 0;
        pVar->Touch();
    }
}

} // namespace ZAD
