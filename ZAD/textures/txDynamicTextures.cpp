// The dynamic texture manager and its script table "DTM"; the design is
// described in txDynamicTextures.h.
#include "ZAD/textures/txDynamicTextures.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

#include "ZAD/device/crLog.h"
#include "ZAD/config/reConfigVars.h"
#include "ZAD/device/reDeviceInfo.h"
#include "ZAD/textures/reTexture.h"
#include "ZAD/textures/txSynthTextures.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/lua/luaPathArg.h"
#include "ZOK/lua/luaVars.h"
#include "ZUB/core/crString.h"
#include "ZUB/core/crSystem.h"

namespace ZAD {

float g_fDtmPriorityBoost = 1.7f;
bool g_bDtmAccurate = true;
bool g_bDtmClampError = false;
bool g_bDtmReallocRequest = false;

namespace {

// The half of the smallest slot size, set by AllocateSlots.
int s_nHalfMinSize = 32;
DtmObjectMaterials s_pfnObjectMaterials = nullptr;

// Change callback of the slot variables. It only raises the flag, so a script may set several
// variables in a row and HonourDtmReallocRequest rebuilds the slots once, under the texture lock.
void RequestRealloc(ZOK::LuaVar*) { g_bDtmReallocRequest = true; }

ZOK::LuaInt g_DtmMaxSize("DTM.max_size", 1024, RequestRealloc);
ZOK::LuaInt g_DtmMinSize("DTM.min_size", 64, RequestRealloc);
ZOK::LuaInt g_DtmMaxVidmemUsage("DTM.max_vidmem_usage", 50, RequestRealloc);
ZOK::LuaInt g_DtmDxt1("DTM.dxt1", 50, RequestRealloc);
ZOK::LuaInt g_DtmDxt3("DTM.dxt3", 50, RequestRealloc);
ZOK::LuaInt g_DtmUseManagedPool("DTM.UseManagedPool", 1);

// Sizes 4096 down to 4, one variable each.
constexpr int kSizeClasses = 11;
// Slots wanted per size, before the split between the two formats. The order must match SizeIndex,
// which also serves the two tables below.
ZOK::LuaInt g_DtmNum[kSizeClasses] = {
    {"DTM.num_4096", 2, RequestRealloc}, {"DTM.num_2048", 2, RequestRealloc}, {"DTM.num_1024", 2, RequestRealloc},
    {"DTM.num_512", 2, RequestRealloc},  {"DTM.num_256", 2, RequestRealloc},  {"DTM.num_128", 2, RequestRealloc},
    {"DTM.num_64", 2, RequestRealloc},   {"DTM.num_32", 2, RequestRealloc},   {"DTM.num_16", 2, RequestRealloc},
    {"DTM.num_8", 2, RequestRealloc},    {"DTM.num_4", 2, RequestRealloc},
};
// When either forced count of a size is above 0, both replace the split count: forced_dxt1 3 with
// forced_dxt3 0 gives three DXT1 slots and no other. The dxt3 variables end up as DXT5 slots in
// AllocateSlots.
ZOK::LuaInt g_DtmForcedDxt1[kSizeClasses] = {
    {"DTM.forced_dxt1_4096", 0, RequestRealloc}, {"DTM.forced_dxt1_2048", 0, RequestRealloc},
    {"DTM.forced_dxt1_1024", 0, RequestRealloc}, {"DTM.forced_dxt1_512", 0, RequestRealloc},
    {"DTM.forced_dxt1_256", 0, RequestRealloc},  {"DTM.forced_dxt1_128", 0, RequestRealloc},
    {"DTM.forced_dxt1_64", 0, RequestRealloc},   {"DTM.forced_dxt1_32", 0, RequestRealloc},
    {"DTM.forced_dxt1_16", 0, RequestRealloc},   {"DTM.forced_dxt1_8", 0, RequestRealloc},
    {"DTM.forced_dxt1_4", 0, RequestRealloc},
};
ZOK::LuaInt g_DtmForcedDxt3[kSizeClasses] = {
    {"DTM.forced_dxt3_4096", 0, RequestRealloc}, {"DTM.forced_dxt3_2048", 0, RequestRealloc},
    {"DTM.forced_dxt3_1024", 0, RequestRealloc}, {"DTM.forced_dxt3_512", 0, RequestRealloc},
    {"DTM.forced_dxt3_256", 0, RequestRealloc},  {"DTM.forced_dxt3_128", 0, RequestRealloc},
    {"DTM.forced_dxt3_64", 0, RequestRealloc},   {"DTM.forced_dxt3_32", 0, RequestRealloc},
    {"DTM.forced_dxt3_16", 0, RequestRealloc},   {"DTM.forced_dxt3_8", 0, RequestRealloc},
    {"DTM.forced_dxt3_4", 0, RequestRealloc},
};

// Index of a size in the tables above (4096 is 0).
int SizeIndex(int nSize)
{
    // 1024 passes 4096 and 2048 and gives 2, the place of DTM.num_1024. The size has to be a power
    // of two from 4 to 4096, as FloorPowerOfTwo makes it; a size below 4 would index past the
    // tables.
    int i = 0;
    for (int d = 4096; d > nSize; d /= 2)
        ++i;
    return i;
}

int FloorPowerOfTwo(int n)
{
    n = std::clamp(n, 4, 4096);
    int p = 4;
    while (p * 2 <= n)
        p *= 2;
    return p;
}

// The two shares, never negative; a zero sum counts as 50/50.
void Shares(int& p1, int& p3)
{
    p1 = std::max(0, g_DtmDxt1.m_nValue);
    p3 = std::max(0, g_DtmDxt3.m_nValue);
    if (p1 + p3 == 0)
        p1 = p3 = 50;
}

// Estimates the memory of a full mip chain without rounding small levels up to whole blocks;
// AllocateSlots counts this against its budget. A 64 DXT1 chain comes to 2048 + 512 + 128 + 32 + 8
// + 2 + 0 = 2730 bytes. The loop ends because 1 / 2 is 0.
uint64_t ChainBytes(int nSize, gfx::Format format)
{
    uint64_t n = 0;
    for (uint64_t s = uint64_t(nSize); s >= 1; s /= 2) {
        const uint64_t nTexels = s * s;
        switch (format) {
        case gfx::Format::A8R8G8B8: n += nTexels * 4; break;
        case gfx::Format::DXT1: n += nTexels / 2; break;
        default: n += nTexels; break;
        }
    }
    return n;
}

const float kFullRect[4] = {0.0f, 0.0f, 1.0f, 1.0f};

std::unique_ptr<IDynamicTextureManager> MakeManager(CTextureLowLevel* pLoader)
{
    return std::make_unique<CDynamicTextureManager>(pLoader);
}

} // namespace

void SetDtmObjectMaterials(DtmObjectMaterials pfn) { s_pfnObjectMaterials = pfn; }

void GetDtmSlotSizes(int& nMin, int& nMax)
{
    nMax = FloorPowerOfTwo(g_DtmMaxSize.m_nValue);
    nMin = std::min(FloorPowerOfTwo(g_DtmMinSize.m_nValue), nMax);
}

// c = boost x p, cut to the int range before the conversion; the size is
// halved while it exceeds 2c, and once more when not accurate and above c.
int DtmWantedSize(int nWidth, float fPriority)
{
    const double fProduct = double(g_fDtmPriorityBoost) * double(fPriority);
    // NaN is caught first because converting it to an integer is undefined. With width 1024, boost
    // 1.7 and priority 200, c is 340: 1024 exceeds 680 and is halved to 512, the accurate answer,
    // while the inaccurate mode halves again to 256. A c of 0 takes the size down to 0.
    const int64_t c = std::isnan(fProduct) ? 0 : int64_t(std::clamp(fProduct, 0.0, double(INT_MAX / 2)));
    int64_t a = std::max(0, nWidth);
    while (a > 2 * c)
        a /= 2;
    if (!g_bDtmAccurate && a > c)
        a /= 2;
    return int(a);
}

// Shares n between the two formats without losing one: each division rounds down, so together they
// can fall short by at most 1, which goes to the smaller count, or to nDxt5 on a tie. An n of 5 at
// 50/50 gives 2 and 2, then 2 and 3.
void DtmSplitCount(int n, int p1, int p3, int& nDxt1, int& nDxt5)
{
    p1 = std::max(0, p1);
    p3 = std::max(0, p3);
    if (p1 + p3 == 0)
        p1 = p3 = 50;
    n = std::max(0, n);
    const int64_t nSum = int64_t(p1) + p3;
    int64_t a = int64_t(n) * p1 / nSum, b = int64_t(n) * p3 / nSum;
    if (a + b < n) {
        if (a < b)
            ++a;
        else
            ++b;
    }
    nDxt1 = int(a);
    nDxt5 = int(b);
}

// ---------------------------------------------------------------------------

CDynamicTextureManager::CDynamicTextureManager(CTextureLowLevel* pLoader)
    : DeviceLostRestorer(2), ZUB::StatsSender(kStatsOrderKey), m_pLoader(pLoader)
{
    if (m_pLoader)
        m_nErrorHandle = m_pLoader->GetOrCreate(kErrorTextureName, kLoadStatic);
}

CDynamicTextureManager::~CDynamicTextureManager()
{
    for (Slot& slot : m_Slots)
        CancelRead(slot);
}

// Grows the table on demand; -1 means the handle has no slot. Negative handles are ignored, so a
// slot's empty handle may be passed.
void CDynamicTextureManager::SetAt(std::vector<int32_t>& v, int32_t nHandle, int32_t nValue)
{
    if (nHandle < 0)
        return;
    if (size_t(nHandle) >= v.size())
        v.resize(size_t(nHandle) + 1, -1);
    v[size_t(nHandle)] = nValue;
}

float CDynamicTextureManager::Priority(int32_t nHandle) const
{
    return nHandle >= 0 && size_t(nHandle) < m_Priorities.size() ? m_Priorities[size_t(nHandle)] : -1.0f;
}

// Turns the boost around: roughly the priority at which c in DtmWantedSize reaches half the
// smallest slot, the least that still keeps a texture at that size. With a smallest slot of 64 and
// boost 1.7 it is 32 / 1.7 = 18.8, cut to 18.
int CDynamicTextureManager::GetBoostedMinSize() const
{
    return int(float(s_nHalfMinSize) / g_fDtmPriorityBoost);
}

// The order of the tests is the order of precedence: error texture, forced fallbacks, debug
// texture, the handle's own slot, then the fallback atlas. GetUVRect has to agree on the last two,
// since a slot holds a whole texture while an atlas image has its own rectangle.
gfx::Texture* CDynamicTextureManager::GetTexture(int32_t nHandle)
{
    if (m_bForceErrorTexture)
        return m_nErrorHandle >= 0 ? m_pLoader->GetTexture(m_nErrorHandle) : nullptr;
    if (!m_bForceFallbacks) {
        if (m_bDebugTextures) {
            if (m_nWhiteHandle < 0)
                m_nWhiteHandle = m_pLoader->GetOrCreate("common/ui/system/white.dds", kLoadStatic);
            return m_nWhiteHandle >= 0 ? m_pLoader->GetTexture(m_nWhiteHandle) : nullptr;
        }
        const int32_t nSlot = CurrentSlot(nHandle);
        if (nSlot >= 0)
            return m_Slots[size_t(nSlot)].m_pTexture.Get();
    }
    TextureAtlasList* pFallback = TextureManager::FallbackAtlas();
    return pFallback ? pFallback->GetImageTexture(nHandle) : nullptr;
}

const float* CDynamicTextureManager::GetUVRect(int32_t nHandle)
{
    if (!m_bForceFallbacks && CurrentSlot(nHandle) >= 0)
        return kFullRect;
    TextureAtlasList* pFallback = TextureManager::FallbackAtlas();
    return pFallback ? pFallback->GetRect(nHandle) : kFullRect;
}

// Several uses in one round keep the highest priority. ResetPriorities puts the values back to -1,
// which marks a texture that was not asked for.
void CDynamicTextureManager::SetPriority(int32_t nHandle, float fPriority)
{
    if (nHandle < 0)
        return;
    if (size_t(nHandle) >= m_Priorities.size())
        m_Priorities.resize(size_t(nHandle) + 1, 0.0f);
    float& stored = m_Priorities[size_t(nHandle)];
    stored = std::max(stored, fPriority);
}

void CDynamicTextureManager::Uncache(int32_t nHandle)
{
    if (nHandle >= 0)
        m_Uncache.push_back(nHandle);
}

void CDynamicTextureManager::AddObject(DtmObject pObject)
{
    std::lock_guard<std::mutex> lock(m_ObjectLock);
    m_Objects.insert(pObject);
}

void CDynamicTextureManager::RemoveObject(DtmObject pObject)
{
    std::lock_guard<std::mutex> lock(m_ObjectLock);
    m_Objects.erase(pObject);
}

bool CDynamicTextureManager::HasObject(DtmObject pObject)
{
    std::lock_guard<std::mutex> lock(m_ObjectLock);
    return m_Objects.count(pObject) != 0;
}

// Starts a new round: all priorities go to -1, then the registered objects' materials get 10000,
// which at boost 1.7 makes c 17000, far above any slot size. The callback runs with m_ObjectLock
// held, and as std::mutex is not recursive it must not call AddObject, RemoveObject or HasObject.
void CDynamicTextureManager::ResetPriorities()
{
    std::fill(m_Priorities.begin(), m_Priorities.end(), -1.0f);
    std::lock_guard<std::mutex> lock(m_ObjectLock);
    if (!s_pfnObjectMaterials)
        return;
    std::vector<const MaterialTextures*> materials;
    for (DtmObject pObject : m_Objects) {
        materials.clear();
        s_pfnObjectMaterials(pObject, materials);
        for (const MaterialTextures* pMaterial : materials)
            TextureManager::SetMaterialPriority(pMaterial, 10000.0f);
    }
}

// An id means something only to the reader that issued it, so the slot remembers that reader and
// both are forgotten together.
void CDynamicTextureManager::CancelRead(Slot& slot)
{
    if (slot.m_nRequest >= 0 && slot.m_pReader)
        slot.m_pReader->Cancel(slot.m_nRequest);
    slot.m_nRequest = -1;
    slot.m_pReader = nullptr;
}

// Makes the slot free: idle, no handle, no request, its texture object kept for the next load. The
// two tables are cleared only where they point at this very slot, because the same texture may by
// now be shown from, or loading into, another one.
void CDynamicTextureManager::ResetSlot(int32_t nSlot)
{
    Slot& slot = m_Slots[size_t(nSlot)];
    if (slot.m_nHandle >= 0) {
        if (CurrentSlot(slot.m_nHandle) == nSlot)
            SetAt(m_CurrentSlot, slot.m_nHandle, -1);
        if (LoadingSlot(slot.m_nHandle) == nSlot)
            SetAt(m_LoadingSlot, slot.m_nHandle, -1);
    }
    CancelRead(slot);
    slot.m_nState = kIdle;
    slot.m_nHandle = -1;
    slot.m_fPriority = 0.0f;
}

// Unlike ResetSlot this keeps the handle: the texture still holds that image, so AssignSlots can
// bring the slot back without a read. There an idle slot with a handle counts as cached, one
// without as free.
void CDynamicTextureManager::FreeSlot(int32_t nSlot)
{
    Slot& slot = m_Slots[size_t(nSlot)];
    if (slot.m_nHandle >= 0 && CurrentSlot(slot.m_nHandle) == nSlot)
        SetAt(m_CurrentSlot, slot.m_nHandle, -1);
    slot.m_nState = kIdle;
    slot.m_nIdleFrame = m_nFrame;
}

// Resetting first means a read that cannot start leaves a free slot behind. nHandle must be a
// copy: OnDeviceReset passes slot.m_nHandle, which ResetSlot sets to -1. Another slot already
// showing the texture goes on serving it until PollSlot sees the read done.
void CDynamicTextureManager::LoadSlot(int32_t nSlot, int32_t nHandle, uint32_t nNow)
{
    ResetSlot(nSlot);
    Slot& slot = m_Slots[size_t(nSlot)];
    if (!m_pLoader->IsValid(nHandle) || !slot.m_pTexture)
        return;
    CAsyncDDSReader& reader = m_pLoader->DDSReader();
    const int32_t nRequest = reader.Read(slot.m_pTexture.Get(), m_pLoader->Record(nHandle).m_sFileName.c_str());
    if (nRequest < 0)
        return;
    slot.m_nRequest = nRequest;
    slot.m_pReader = &reader;
    slot.m_nHandle = nHandle;
    slot.m_nReloadTime = nNow + uint32_t(m_nReloadDelay);
    slot.m_nState = kLoading;
    SetAt(m_LoadingSlot, nHandle, nSlot);
}

// Status 1 leaves the slot loading, 2 makes it the texture's current slot and turns the previous
// one into a cached slot, and any other value, a missing reader included, frees it.
void CDynamicTextureManager::PollSlot(int32_t nSlot)
{
    Slot& slot = m_Slots[size_t(nSlot)];
    const int32_t nStatus = slot.m_pReader ? slot.m_pReader->Poll(slot.m_nRequest) : -1;
    if (nStatus == 1)
        return;
    slot.m_nRequest = -1;
    slot.m_pReader = nullptr;
    if (nStatus == 2) {
        slot.m_nState = kLoaded;
        const int32_t nPrevious = CurrentSlot(slot.m_nHandle);
        if (nPrevious >= 0 && nPrevious != nSlot)
            FreeSlot(nPrevious);
        SetAt(m_LoadingSlot, slot.m_nHandle, -1);
        SetAt(m_CurrentSlot, slot.m_nHandle, nSlot);
        return;
    }
    SetAt(m_LoadingSlot, slot.m_nHandle, -1);
    ResetSlot(nSlot);
}

int32_t CDynamicTextureManager::RecordWidth(int32_t nHandle)
{
    if (!m_pLoader->IsValid(nHandle))
        return 0;
    return int32_t(std::min<uint32_t>(m_pLoader->GetRecord(nHandle).m_nWidth, INT_MAX));
}

gfx::Format CDynamicTextureManager::RecordFormat(int32_t nHandle)
{
    return m_pLoader->IsValid(nHandle) ? gfx::Format(m_pLoader->GetRecord(nHandle).m_nFormat) : gfx::Format::Unknown;
}

// ---------------------------------------------------------------------------
// Slots

gfx::Ref<gfx::Texture> CDynamicTextureManager::CreateSlotTexture(int32_t nSize, gfx::Format format)
{
    gfx::Ref<gfx::Texture> pTexture;
    if (!m_pDevice)
        return pTexture;
    if (g_EvictManagedAtCreate.m_nValue)
        m_pDevice->EvictManaged();
    // Exactly 1 selects the managed pool. The choice also decides how a finished read gets in:
    // CopyLevel locks a managed texture, but lets the device copy into one of the default pool.
    const bool bManaged = g_DtmUseManagedPool.m_nValue == 1;
    const gfx::Result r =
        m_pDevice->CreateTexture(uint32_t(nSize), uint32_t(nSize), 0, bManaged ? 0u : gfx::Usage::Dynamic,
                                 format, bManaged ? gfx::Pool::Managed : gfx::Pool::Default, pTexture);
    if (gfx::Failed(r)) {
        LogDXError(r, "Creation of texture (%d x %d) for low level texture manager failed!", nSize, nSize);
        RenderDevice::SetResourceFailure();
        pTexture.Reset();
    }
    return pTexture;
}

// The index is the size of m_Slots before the push_back. The tables hold such indices and not
// pointers, as the vector may move its slots when it grows.
bool CDynamicTextureManager::CreateSlot(int32_t nSize, gfx::Format format)
{
    gfx::Ref<gfx::Texture> pTexture = CreateSlotTexture(nSize, format);
    if (!pTexture)
        return false;
    Slot slot;
    slot.m_nSize = nSize;
    slot.m_Format = format;
    slot.m_pTexture = std::move(pTexture);
    m_SizeClasses[nSize].push_back(int32_t(m_Slots.size()));
    m_Slots.push_back(std::move(slot));
    m_nAllocatedBytes += ChainBytes(nSize, format);
    return true;
}

// Rebuilds all slots from the script variables. Reads are cancelled, textures released and the
// tables emptied before anything new is made; then come the counts per size, and slots are created
// in passes until the budget or the counts run out. The new slots start empty.
void CDynamicTextureManager::AllocateSlots(gfx::Device* pDevice)
{
    if (pDevice)
        m_pDevice = pDevice;
    g_bDtmReallocRequest = false;
    for (Slot& slot : m_Slots)
        if (slot.m_nState == kLoading)
            CancelRead(slot);
    if (!m_bVideoKnown) {
        m_nVideoMB = GetVideoMemoryMB();
        m_bVideoKnown = true;
    }
    OnDeviceLost();
    m_Slots.clear();
    m_CurrentSlot.clear();
    m_LoadingSlot.clear();
    int nMin = 0, nMax = 0;
    GetDtmSlotSizes(nMin, nMax);
    s_nHalfMinSize = nMin / 2;
    m_nAllocatedBytes = 0;
    int p1 = 0, p3 = 0;
    Shares(p1, p3);

    struct Counts {
        int m_nSize;
        int64_t m_nDxt1;
        int64_t m_nDxt5;
    };
    std::vector<Counts> counts;
    for (int d = nMax; d >= nMin; d /= 2) {
        const int i = SizeIndex(d);
        Counts c{d, 0, 0};
        if (g_DtmForcedDxt1[i].m_nValue > 0 || g_DtmForcedDxt3[i].m_nValue > 0) {
            c.m_nDxt1 = std::max(0, g_DtmForcedDxt1[i].m_nValue);
            c.m_nDxt5 = std::max(0, g_DtmForcedDxt3[i].m_nValue);
        } else {
            int a = 0, b = 0;
            DtmSplitCount(g_DtmNum[i].m_nValue, p1, p3, a, b);
            c.m_nDxt1 = a;
            c.m_nDxt5 = b;
        }
        counts.push_back(c);
    }

    // The budget in 64 bits, so that large video memories do not wrap.
    const uint64_t nBudget = uint64_t(std::max(0, g_DtmMaxVidmemUsage.m_nValue)) * m_nVideoMB / 100 << 20;
    // For the budget, 50 percent of 256 MB is 128, shifted to 134217728 bytes. It is tested
    // between passes, so the last pass may go past it. A count falls even when CreateSlot fails,
    // so the loop ends in any case.
    while (m_nAllocatedBytes < nBudget) {
        bool bAllExhausted = true;
        // k grows by 4 with each halving of the size, as a slot half as wide takes a quarter of
        // the memory; while the counts last, a pass thus gives the sizes roughly similar bytes. At
        // a share of 50 the numbers are 1, 2, 8, 32 from the largest size down.
        int64_t k = 1;
        for (Counts& c : counts) {
            // Compares r1 : r3 with p1 : p3 by cross products: the format with more left than its
            // share goes first, and both go when level. The copies keep the test unaffected by the
            // loops below.
            const int64_t r1 = c.m_nDxt1, r3 = c.m_nDxt5;
            const bool bDxt1Turn = r1 * p3 >= r3 * p1, bDxt5Turn = r1 * p3 <= r3 * p1;
            if (bDxt1Turn && c.m_nDxt1 > 0)
                for (int64_t n = std::max<int64_t>(1, k * p1 / 100); n > 0 && c.m_nDxt1 > 0; --n, --c.m_nDxt1)
                    CreateSlot(c.m_nSize, gfx::Format::DXT1);
            if (bDxt5Turn && c.m_nDxt5 > 0)
                for (int64_t n = std::max<int64_t>(1, k * p3 / 100); n > 0 && c.m_nDxt5 > 0; --n, --c.m_nDxt5)
                    CreateSlot(c.m_nSize, gfx::Format::DXT5);
            if (r1 > 0 || r3 > 0)
                bAllExhausted = false;
            k *= 4;
        }
        if (bAllExhausted)
            break;
    }
    // operator[] adds the sizes that got no slot as empty classes. AssignSlots limits its steps by
    // the size of this map, so with 512 missing between 1024 and 64 it would take four steps and
    // never reach 64.
    for (int d = nMax; d >= nMin; d /= 2)
        m_SizeClasses[d];
}

// Forgets the images but keeps the slot textures. Both tables are cleared whole at the end, so the
// per-slot checks of ResetSlot are not needed.
void CDynamicTextureManager::Flush()
{
    for (int32_t i = 0; i < int32_t(m_Slots.size()); ++i) {
        Slot& slot = m_Slots[size_t(i)];
        CancelRead(slot);
        slot.m_nState = kIdle;
        slot.m_nHandle = -1;
        slot.m_fPriority = 0.0f;
    }
    m_CurrentSlot.clear();
    m_LoadingSlot.clear();
}

// Releases the textures but keeps each slot's size, format and, if loaded or loading, its handle,
// from which OnDeviceReset starts over. Idle slots lose their handle, since the image they cached
// goes with the texture.
void CDynamicTextureManager::OnDeviceLost()
{
    for (Slot& slot : m_Slots) {
        slot.m_pTexture.Reset();
        // The request holds its own reference to the target, so the texture is not let go until
        // the read is cancelled. Marking the slot loaded makes OnDeviceReset load it again.
        if (slot.m_nState == kLoading) {
            CancelRead(slot);
            slot.m_nState = kLoaded;
            SetAt(m_LoadingSlot, slot.m_nHandle, -1);
        } else if (slot.m_nState == kIdle) {
            slot.m_nHandle = -1;
        }
    }
    m_CurrentSlot.clear();
    m_SizeClasses.clear();
}

bool CDynamicTextureManager::OnDeviceReset(uint32_t)
{
    const uint32_t nNow = ZUB::GetTickCount();
    for (int32_t i = 0; i < int32_t(m_Slots.size()); ++i) {
        Slot& slot = m_Slots[size_t(i)];
        slot.m_pTexture = CreateSlotTexture(slot.m_nSize, slot.m_Format);
        // A slot without a texture is left out of m_SizeClasses, so AssignSlots cannot hand it
        // out.
        if (!slot.m_pTexture) {
            slot.m_nState = kIdle;
            slot.m_nHandle = -1;
            continue;
        }
        m_SizeClasses[slot.m_nSize].push_back(i);
        if (slot.m_nState == kLoaded)
            LoadSlot(i, slot.m_nHandle, nNow);
    }
    int nMin = 0, nMax = 0;
    GetDtmSlotSizes(nMin, nMax);
    for (int d = nMax; d >= nMin; d /= 2)
        m_SizeClasses[d];
    return true;
}

// ---------------------------------------------------------------------------
// The frame

void CDynamicTextureManager::Update()
{
    // One frame's work, in an order that matters: reads are polled first, so the later steps see
    // the slots' true state, and the candidates for AssignSlots are gathered last. The frame count
    // goes on even with forced fallbacks, but reads are then left unpolled.
    ++m_nFrame;
    if (m_bForceFallbacks)
        return;
    for (int32_t i = 0; i < int32_t(m_Slots.size()); ++i)
        if (m_Slots[size_t(i)].m_nState == kLoading)
            PollSlot(i);
    const uint32_t nNow = ZUB::GetTickCount();

    for (auto it = m_Uncache.begin(); it != m_Uncache.end();) {
        const int32_t nHandle = *it;
        // A read in flight still needs its slot, so the entry waits in the queue for a later
        // frame.
        if (LoadingSlot(nHandle) >= 0) {
            ++it;
            continue;
        }
        it = m_Uncache.erase(it);
        // A texture asked for in this round keeps its slots, and its entry is dropped all the
        // same. Otherwise every slot with the handle is reset, cached ones included, so the next
        // use reads the file anew.
        if (size_t(nHandle) < m_Priorities.size() && m_Priorities[size_t(nHandle)] < 0.0f)
            for (int32_t i = 0; i < int32_t(m_Slots.size()); ++i)
                if (m_Slots[size_t(i)].m_nHandle == nHandle)
                    ResetSlot(i);
    }

    // A slot's priority is a fading maximum: with a decay of 0.9 a priority of 100 goes to 90 and
    // then 81 in frames without use, and the loop below lifts it again to the value asked for.
    for (Slot& slot : m_Slots)
        slot.m_fPriority *= m_fDecay;
    for (int32_t h = 0; h < int32_t(m_Priorities.size()); ++h) {
        const int32_t nSlot = CurrentSlot(h);
        if (m_Priorities[size_t(h)] >= 0.0f && nSlot >= 0)
            m_Slots[size_t(nSlot)].m_fPriority = std::max(m_Slots[size_t(nSlot)].m_fPriority, m_Priorities[size_t(h)]);
    }

    for (int32_t i = 0; i < int32_t(m_Slots.size()); ++i) {
        Slot& slot = m_Slots[size_t(i)];
        if (slot.m_nState != kLoaded || slot.m_nReloadTime < nNow)
            continue;
        if (CurrentSlot(slot.m_nHandle) != i || DtmWantedSize(slot.m_nSize, slot.m_fPriority) != slot.m_nSize)
            FreeSlot(i);
    }

    int nMin = 0, nMax = 0;
    GetDtmSlotSizes(nMin, nMax);
    std::vector<std::pair<int32_t, float>> candidates;
    for (int32_t h = 0; h < int32_t(m_Priorities.size()); ++h) {
        const float p = m_Priorities[size_t(h)];
        if (p < 0.0f || LoadingSlot(h) >= 0 || !m_pLoader->IsValid(h))
            continue;
        const int w = DtmWantedSize(RecordWidth(h), p);
        if (w < nMin)
            continue;
        const int32_t nSlot = CurrentSlot(h);
        // The reload delay holds off a change of size just after a load, so a priority wavering
        // around a limit does not cause a read every frame. A texture without a slot does not
        // wait.
        if (nSlot < 0 || (nNow >= m_Slots[size_t(nSlot)].m_nReloadTime && w != m_Slots[size_t(nSlot)].m_nSize))
            candidates.emplace_back(h, p);
    }
    if (candidates.empty())
        return;
    // AssignSlots serves in this order, so the highest priority comes first; the stable sort keeps
    // equal priorities in handle order.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    AssignSlots(candidates, nNow);
}

// Goes through the sizes from the largest down and, within each, through the candidates by
// priority. One wanting 512 skips 1024, and if nothing is to be had at 512 it tries 256 next, so a
// texture may get a smaller slot than it wants.
void CDynamicTextureManager::AssignSlots(std::vector<std::pair<int32_t, float>>& candidates, uint32_t nNow)
{
    int nMin = 0, nMax = 0;
    GetDtmSlotSizes(nMin, nMax);
    std::vector<bool> served(candidates.size(), false);
    size_t nUnserved = candidates.size();
    int d = nMax;
    for (size_t nClass = 0; nClass < m_SizeClasses.size() && nUnserved > 0 && d >= 1; ++nClass, d /= 2) {
        auto itClass = m_SizeClasses.find(d);
        if (itClass == m_SizeClasses.end())
            continue;
        // Sorted afresh for each size, so slots freed or loaded while serving a larger size are
        // seen in their new state. Loading slots go into none of the lists and cannot be taken.
        std::vector<int32_t> loaded, free, cached;
        for (int32_t i : itClass->second) {
            const Slot& s = m_Slots[size_t(i)];
            if (s.m_nState == kLoaded)
                loaded.push_back(i);
            else if (s.m_nState == kIdle)
                (s.m_nHandle < 0 ? free : cached).push_back(i);
        }
        for (size_t c = 0; c < candidates.size(); ++c) {
            if (served[c])
                continue;
            const int32_t h = candidates[c].first;
            const int w = DtmWantedSize(RecordWidth(h), candidates[c].second);
            if (w < d)
                continue;
            // A slot must have the file's format, as the reader refuses any other. Slots are
            // created as DXT1 and DXT5 alone, so textures of other formats find none to load into.
            const gfx::Format format = RecordFormat(h);
            auto take = [&](std::vector<int32_t>& list, size_t n) {
                const int32_t nSlot = list[n];
                list.erase(list.begin() + std::ptrdiff_t(n));
                return nSlot;
            };
            auto find = [&](const std::vector<int32_t>& list, auto pred) -> size_t {
                for (size_t n = 0; n < list.size(); ++n)
                    if (pred(m_Slots[size_t(list[n])]))
                        return n;
                return list.size();
            };
            bool bServed = false;
            // Already held in this size: nothing is read. A texture wanting 2048 with slots up to
            // 1024 comes here again and again, since its wanted size never equals the slot's and
            // it stays a candidate.
            if (size_t n = find(loaded, [&](const Slot& s) { return s.m_nHandle == h; }); n < loaded.size()) {
                SetAt(m_CurrentSlot, h, loaded[n]);
                bServed = true;
            } else if (size_t n = find(cached, [&](const Slot& s) { return s.m_nHandle == h; }); n < cached.size()) {
                // The cached image is still in the texture, so changing state and table is enough.
                // The previous slot becomes cached in turn.
                const int32_t nSlot = take(cached, n);
                const int32_t nPrevious = CurrentSlot(h);
                if (nPrevious >= 0)
                    FreeSlot(nPrevious);
                m_Slots[size_t(nSlot)].m_nState = kLoaded;
                SetAt(m_CurrentSlot, h, nSlot);
                loaded.push_back(nSlot);
                bServed = true;
            } else if (size_t n = find(free, [&](const Slot& s) { return s.m_Format == format; }); n < free.size()) {
                LoadSlot(take(free, n), h, nNow);
                bServed = true;
            } else {
                // The cached slot idle the longest, else the loaded slot of
                // the lowest priority whose texture wants less than it.
                size_t nBest = cached.size();
                for (size_t n = 0; n < cached.size(); ++n) {
                    const Slot& s = m_Slots[size_t(cached[n])];
                    if (s.m_Format == format &&
                        (nBest == cached.size() || s.m_nIdleFrame < m_Slots[size_t(cached[nBest])].m_nIdleFrame))
                        nBest = n;
                }
                if (nBest < cached.size()) {
                    LoadSlot(take(cached, nBest), h, nNow);
                    bServed = true;
                } else {
                    nBest = loaded.size();
                    for (size_t n = 0; n < loaded.size(); ++n) {
                        const Slot& s = m_Slots[size_t(loaded[n])];
                        // Only a slot larger than its texture now wants can be taken. In accurate
                        // mode at boost 1.7, a 512 slot whose priority faded to 100 has c = 170,
                        // its 512 wide texture wants 256, and so it may go; at 200 it wants 512
                        // and stays.
                        if (s.m_Format != format || DtmWantedSize(RecordWidth(s.m_nHandle), s.m_fPriority) >= s.m_nSize)
                            continue;
                        if (nBest == loaded.size() || s.m_fPriority < m_Slots[size_t(loaded[nBest])].m_fPriority)
                            nBest = n;
                    }
                    if (nBest < loaded.size()) {
                        LoadSlot(take(loaded, nBest), h, nNow);
                        bServed = true;
                    }
                }
            }
            if (bServed) {
                served[c] = true;
                --nUnserved;
            }
        }
    }
}

// ---------------------------------------------------------------------------

void InstallDynamicTextureManager() { SetDynamicTextureFactory(MakeManager); }

// Slots are only made while streaming is on: a request made with streaming
// off (a script changing a slot variable) waits for streaming to start.
void HonourDtmReallocRequest(gfx::Device* pDevice)
{
    std::lock_guard<Platform::CriticalSection> lock(TextureManager::Lock());
    if (!g_bDtmReallocRequest || !TextureManager::IsStreaming())
        return;
    if (IDynamicTextureManager* pDtm = TextureManager::Dtm())
        pDtm->AllocateSlots(pDevice);
    // AllocateSlots clears the flag itself; this line serves the case without a manager.
    g_bDtmReallocRequest = false;
}

// Null when there is no manager or it is of another class, so callers test the result.
CDynamicTextureManager* GetDynamicTextureManager()
{
    return dynamic_cast<CDynamicTextureManager*>(TextureManager::Dtm());
}

// ---------------------------------------------------------------------------
// The script table "DTM"

namespace {

#define DTM_LOCK() std::lock_guard<Platform::CriticalSection> dtmLock_(TextureManager::Lock())

int Bad(lua_State* L, const char* szError)
{
    ZOK::LuaReportError(L, szError);
    return 0;
}

// Runs a function on the manager with one boolean argument.
template <class F>
int WithBool(lua_State* L, F f)
{
    // Arguments are read, and errors reported, before the lock is taken; f itself runs under it.
    bool b = false;
    if (ZOK::LuaArgs a = ZOK::GetArgs(L, b); a.error)
        return Bad(L, a.error);
    DTM_LOCK();
    f(b);
    return 0;
}

template <class F>
int WithInt(lua_State* L, F f)
{
    int n = 0;
    if (ZOK::LuaArgs a = ZOK::GetArgs(L, n); a.error)
        return Bad(L, a.error);
    DTM_LOCK();
    f(n);
    return 0;
}

template <class F>
int WithManager(lua_State* L, bool b, F f)
{
    DTM_LOCK();
    if (CDynamicTextureManager* p = GetDynamicTextureManager())
        f(*p, b);
    return 0;
}

int l_EnableStatsRecord(lua_State* L)
{
    return WithBool(L, [](bool b) {
        if (auto* p = GetDynamicTextureManager())
            p->m_bStatsRecord = b;
    });
}

int l_ForceFallbacks(lua_State* L)
{
    return WithBool(L, [](bool b) {
        if (auto* p = GetDynamicTextureManager())
            p->m_bForceFallbacks = b;
    });
}

int l_ForceErrTex(lua_State* L)
{
    return WithBool(L, [](bool b) {
        if (auto* p = GetDynamicTextureManager())
            p->m_bForceErrorTexture = b;
    });
}

int l_Flush(lua_State* L)
{
    return WithManager(L, false, [](CDynamicTextureManager& m, bool) { m.Flush(); });
}

int l_Reset(lua_State*)
{
    g_bDtmReallocRequest = true;
    return 0;
}

// The delay is added to the tick count when a load starts, so a change affects later loads only.
int l_SetReloadDelay(lua_State* L)
{
    return WithInt(L, [](int n) {
        if (auto* p = GetDynamicTextureManager())
            p->m_nReloadDelay = n;
    });
}

// Given in percent: 90 makes the factor 0.9 by which Update multiplies the slot priorities each
// frame.
int l_SetDecay(lua_State* L)
{
    return WithInt(L, [](int n) {
        if (auto* p = GetDynamicTextureManager())
            p->m_fDecay = float(n) * 0.01f;
    });
}

int l_SetAccurate(lua_State* L)
{
    return WithBool(L, [](bool b) { g_bDtmAccurate = b; });
}

int l_SetClampError(lua_State* L)
{
    return WithBool(L, [](bool b) { g_bDtmClampError = b; });
}

int l_SetDebugTextures(lua_State* L)
{
    const char* sz = nullptr;
    if (ZOK::LuaArgs a = ZOK::GetArgs(L, sz); a.error)
        return Bad(L, a.error);
    DTM_LOCK();
    if (CDynamicTextureManager* p = GetDynamicTextureManager()) {
        const std::string mode = sz;
        // Any word but "off" turns the debug texture on; "acc" also selects mode 1.
        p->m_bDebugTextures = mode != "off";
        p->m_nDebugMode = mode == "acc" ? 1 : 0;
    }
    return 0;
}

int l_Uncache(lua_State* L)
{
    const char* sz = nullptr;
    if (ZOK::LuaArgs a = ZOK::GetArgs(L, sz); a.error)
        return Bad(L, a.error);
    // The name is looked up, or loaded, as a texture file.
    if (ZOK::CheckScriptPath(L, 1))
        return 0;
    DTM_LOCK();
    CTextureLowLevel* pLoader = TextureManager::LowLevel();
    IDynamicTextureManager* pDtm = TextureManager::Dtm();
    if (!pLoader || !pDtm)
        return 0;
    // The slots are not reset here: the handle is queued, and Update deals with it once no read
    // for it is in flight.
    const int32_t nHandle = pLoader->GetOrCreate(sz, kLoadStreamed);
    if (nHandle >= 0)
        pDtm->Uncache(nHandle);
    return 0;
}

int l_UseAsyncReader(lua_State* L)
{
    return WithBool(L, [](bool b) { g_bUseAsyncReader = b; });
}

int l_SetPriorityBoost(lua_State* L)
{
    return WithInt(L, [](int n) { g_fDtmPriorityBoost = float(n) * 0.01f; });
}

int l_GetPriorityBoost(lua_State* L)
{
    return ZOK::PushNumber(L, int(g_fDtmPriorityBoost * 100.0f));
}

// Prints through the script's own "print" with the text pushed as a value,
// so names from data can never become code.
void ScriptPrint(lua_State* L, const std::string& text)
{
    lua_getglobal(L, "print");
    // Each path leaves the stack as it was: a value that is not a function is popped, and a failed
    // lua_pcall leaves one error message, popped below.
    if (!lua_isfunction(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    lua_pushlstring(L, text.data(), text.size());
    if (lua_pcall(L, 1, 0, 0) != 0)
        lua_pop(L, 1);
}

int l_TexName(lua_State* L)
{
    int nHandle = 0;
    if (ZOK::LuaArgs a = ZOK::GetArgs(L, nHandle); a.error)
        return Bad(L, a.error);
    std::string name, file;
    {
        // The strings are copied under the lock and printed after it, because "print" may be
        // replaced by a script function that runs any code. An unknown handle prints empty names.
        DTM_LOCK();
        CTextureLowLevel* pLoader = TextureManager::LowLevel();
        if (pLoader && pLoader->IsValid(nHandle)) {
            name = pLoader->Record(nHandle).m_sName;
            file = pLoader->Record(nHandle).m_sFileName;
        }
    }
    std::string text;
    ZUB::FormatString(text, "texid %d: %s (%s)", nHandle, name.c_str(), file.c_str());
    ScriptPrint(L, text);
    return 0;
}

int l_GetSlotLevels(lua_State* L)
{
    int nMin = 0, nMax = 0;
    GetDtmSlotSizes(nMin, nMax);
    // Counts the sizes from nMin to nMax, both included: 64 to 1024 gives 5.
    int n = 1;
    for (int d = nMin; d < nMax; d *= 2)
        ++n;
    return ZOK::PushNumber(L, n);
}

int l_Enable(lua_State* L)
{
    return WithBool(L, [](bool b) { TextureManager::EnableDTM(b); });
}

// The synthesised textures' names, and DXT2 and DXT4 besides.
const char* DtmFormatName(uint32_t nFormat)
{
    if (gfx::Format(nFormat) == gfx::Format::DXT2)
        return "dxt2";
    if (gfx::Format(nFormat) == gfx::Format::DXT4)
        return "dxt4";
    return TextureFormatName(nFormat);
}

int l_CountFormats(lua_State* L)
{
    // Counted under the lock and printed without it, as in l_TexName. The ordered map makes the
    // output follow the format values.
    std::map<uint32_t, int> counts;
    {
        DTM_LOCK();
        CTextureLowLevel* pLoader = TextureManager::LowLevel();
        for (int32_t h = 0; pLoader && h < pLoader->Count(); ++h)
            ++counts[pLoader->GetRecord(h).m_nFormat];
    }
    for (const auto& [nFormat, nCount] : counts) {
        std::string text;
        ZUB::FormatString(text, "%s = %d", DtmFormatName(nFormat), nCount);
        ScriptPrint(L, text);
    }
    return 0;
}

// The null pair ends the list, as luaL_Reg tables require; new functions go before it.
const luaL_Reg s_aDtmFunctions[] = {
    {"EnableStatsRecord", l_EnableStatsRecord},
    {"ForceFallbacks", l_ForceFallbacks},
    {"ForceErrTex", l_ForceErrTex},
    {"Flush", l_Flush},
    {"Reset", l_Reset},
    {"SetReloadDelay", l_SetReloadDelay},
    {"SetDecay", l_SetDecay},
    {"SetAccurate", l_SetAccurate},
    {"SetClampError", l_SetClampError},
    {"SetDebugTextures", l_SetDebugTextures},
    {"Uncache", l_Uncache},
    {"UseAsyncReader", l_UseAsyncReader},
    {"SetPriorityBoost", l_SetPriorityBoost},
    {"GetPriorityBoost", l_GetPriorityBoost},
    {"TexName", l_TexName},
    {"GetSlotLevels", l_GetSlotLevels},
    {"Enable", l_Enable},
    {"CountFormats", l_CountFormats},
    {nullptr, nullptr},
};

} // namespace

void RegisterDtmLua(lua_State* L) { ZOK::RegisterLuaFunctions(L, "DTM", s_aDtmFunctions); }

} // namespace ZAD
