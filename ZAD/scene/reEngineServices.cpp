// The drawing subsystems' engine services (see reEngineServices.h).
// GetEngineServices is the engine's (reEngine.cpp).
#include "ZAD/scene/reEngineServices.h"

#include "ZAD/config/reConfigVars.h"
#include "ZAD/device/crLog.h"
#include "ZAD/device/reRenderDevice.h"
#include "ZAD/device/reVertexBuffer.h"
#include "ZOK/world/geSession.h"

namespace ZAD {

uint32_t GetFrameNumber() { return RenderDevice::GetPresentCount(); }

// Clocks ---------------------------------------------------------------------

namespace {

// Selects the source of both clocks together, so a caller never gets one set value and one session
// value.
bool s_bClockOverride = false;
int32_t s_nGameTime = 0;
int32_t s_nRealTime = 0;

} // namespace

void GetCameraClocks(int32_t& nGameTime, int32_t& nRealTime)
{
    if (s_bClockOverride) {
        nGameTime = s_nGameTime;
        nRealTime = s_nRealTime;
        return;
    }
    // Without a session both clocks read 0.
    nGameTime = g_pGameSession ? g_pGameSession->GetGameTime() : 0;
    nRealTime = g_pGameSession ? static_cast<int32_t>(g_pGameSession->GetRealTime()) : 0;
}

// The times are stored even when bOverride is false, but are not read until an override is
// switched on.
void SetCameraClocks(bool bOverride, int32_t nGameTime, int32_t nRealTime)
{
    s_bClockOverride = bOverride;
    s_nGameTime = nGameTime;
    s_nRealTime = nRealTime;
}

// Buffers --------------------------------------------------------------------

const char* UsageName(uint32_t nUsage)
{
    // Matches whole values, not single bits: 520 is 512 + 8, while a value such as 9 gives the
    // empty string even though it contains 8.
    switch (nUsage) {
    case 8: return "WRITEONLY";
    case 512: return "DYNAMIC";
    case 520: return "DYNAMIC+WRITEONLY";
    default: return "";
    }
}

const char* PoolName(gfx::Pool pool)
{
    switch (pool) {
    case gfx::Pool::Default: return "DEFAULT";
    case gfx::Pool::Managed: return "MANAGED";
    case gfx::Pool::SystemMem: return "SYSTEMMEM";
    default: return "UNKNOWN POOL";
    }
}

namespace {

// Logging and eviction before a creation in the pool.
void BeforeBufferCreation(gfx::Pool pool, const char* szKind, const char* szFile, int nLine)
{
    // Only the default pool is reported and evicted for; other pools return with nothing done.
    if (pool != gfx::Pool::Default)
        return;
    if (g_ReportDefaultPool.m_nValue && g_dcZAD.m_bEnabled)
        ZUB_LOG_INFO(g_dcZAD, "%s(%d): creating DEFAULT %s buffer", szFile ? szFile : "", nLine, szKind);
    // Happens before the caller asks the device for memory, so the managed resources are already
    // evicted when the new buffer is allocated.
    if (g_EvictManagedAtCreate.m_nValue)
        RenderDevice::EvictManagedResources();
}

} // namespace

bool CreateVertexBuffer(gfx::Pool pool, VertexBuffer& buffer, uint32_t nCount, uint32_t nStride, uint32_t nUsage,
                        const char* szFile, int nLine)
{
    BeforeBufferCreation(pool, "vertex", szFile, nLine);
    gfx::Device* pDevice = RenderDevice::GetGfxDevice();
    // Computed in 64 bits so that an oversized request is seen instead of wrapping: 70000 x 65536
    // is 4587520000, above UINT32_MAX, and never reaches the device.
    const uint64_t nBytes = uint64_t(nCount) * nStride;
    gfx::Ref<gfx::VertexBuf> pBuffer;
    // No device and a size that does not fit 32 bits both count as out of video memory, which
    // sends them through the same log and failure flag as a refusal by the device.
    const gfx::Result r = pDevice && nBytes <= UINT32_MAX
                              ? pDevice->CreateVertexBuf(uint32_t(nBytes), nUsage, 0, pool, pBuffer)
                              : gfx::Result::OutOfVideoMemory;
    // A result that claims success but delivers no buffer is treated as a failure too.
    if (gfx::Failed(r) || !pBuffer) {
        LogDXError(r, "%s(%d): Failed to allocate %s %s vertex buffer (%u Kb)", szFile ? szFile : "", nLine,
                   PoolName(pool), UsageName(nUsage), unsigned(nBytes / 1024));
        RenderDevice::SetResourceFailure();
        return false;
    }
    // Reached only on success; after a failure the caller's buffer object is left as it was.
    buffer.Init(pBuffer.Get(), 0, nCount, nStride);
    return true;
}

bool CreateIndexBuffer(gfx::Pool pool, IndexBuffer& buffer, uint32_t nCount, uint32_t nUsage, const char* szFile,
                       int nLine)
{
    BeforeBufferCreation(pool, "index", szFile, nLine);
    gfx::Device* pDevice = RenderDevice::GetGfxDevice();
    // Indices are 16-bit, so 36 of them take 72 bytes. The size limit and the failure path work as
    // in CreateVertexBuffer.
    const uint64_t nBytes = uint64_t(nCount) * 2;
    gfx::Ref<gfx::IndexBuf> pBuffer;
    const gfx::Result r = pDevice && nBytes <= UINT32_MAX
                              ? pDevice->CreateIndexBuf(uint32_t(nBytes), nUsage, pool, pBuffer)
                              : gfx::Result::OutOfVideoMemory;
    if (gfx::Failed(r) || !pBuffer) {
        LogDXError(r, "%s(%d): Failed to allocate %s %s index buffer (%u Kb)", szFile ? szFile : "", nLine,
                   PoolName(pool), UsageName(nUsage), unsigned(nBytes / 1024));
        RenderDevice::SetResourceFailure();
        return false;
    }
    // Takes no stride, unlike the vertex version, since the index size is fixed.
    buffer.Init(pBuffer.Get(), 0, nCount);
    return true;
}

} // namespace ZAD
