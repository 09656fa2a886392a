/*
 * Collects the render operations of one pass, orders them, groups equal geometry into instanced
 * runs and issues the draws. Add files an operation by shader serial, or in the blended or
 * depth-only bucket, and raises its queued count. Prepare fills the entries, sorts and groups the
 * buckets and writes the instance stream; the draw methods then follow the prepared order, and
 * Clear gives the counts back. The steps build on one another: m_Order and m_Digests run in
 * parallel, m_nInstanced counts the leading places meant for instancing, and the stream is read in
 * the order it was written.
 */
#include "ZAD/scene/reRenderQueue.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

#include "ZAD/config/reConfigVars.h"
#include "ZAD/device/crLog.h"
#include "ZAD/device/reDeviceInfo.h"
#include "ZAD/shaders/reMaterial.h"
#include "ZAD/textures/reTexture.h"

namespace ZAD {

namespace {

float g_fScreenSizeFactor = 1.0f;

gfx::Device* QueueDevice() { return RenderDevice::GetGfxDevice(); }

int32_t InstancingMethod() { return std::clamp(g_InstancingMethod.m_nValue, 0, 2); }

int32_t InstanceLimit() { return std::max(1, GetMaxInstanceCount()); }

// Squared radius over distance: radius 2 at distance 8 gives about 0.5. The small addend keeps the
// division defined at distance 0.
float ScreenSize(float fSquaredRadius, float fDistance) { return fSquaredRadius / (std::fabs(fDistance) + 0.0001f); }

// Float bits that order as unsigned integers the way the floats order.
uint32_t OrderedBits(float f)
{
    // 1.0f (0x3F800000) becomes 0xBF800000 and -1.0f (0xBF800000) becomes 0x407FFFFF, so the
    // negative value compares lower. Inverting all bits also reverses the order among negatives,
    // whose raw bits grow as the value falls.
    uint32_t n;
    std::memcpy(&n, &f, 4);
    return (n & 0x80000000u) ? ~n : n | 0x80000000u;
}

// Bytes of instance data one entry of the shader takes (method 2).
int32_t InstanceStride(const Shader* pShader)
{
    return std::max(1, pShader ? pShader->GetInstanceVectorCount() : 1) * 16;
}

uint64_t Mix(uint64_t h, uint64_t v)
{
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    return h * 0xBF58476D1CE4E5B9ull;
}

// The digest of an entry: compatibility fields, and the top bit when the
// entry may start an instanced run.
uint64_t DigestOf(const RenderQueueEntry& e, uint32_t nMaxVerts)
{
    // The fields are the ones Compatible compares, and the two lists must stay the same. With a
    // field missing here, Group would count entries as one run that DrawBucket then splits.
    uint64_t h = 0;
    h = Mix(h, uint64_t(reinterpret_cast<uintptr_t>(e.m_pShader)));
    h = Mix(h, uint64_t(reinterpret_cast<uintptr_t>(e.m_pInstancedShader)));
    h = Mix(h, uint64_t(reinterpret_cast<uintptr_t>(e.m_pVertices)));
    h = Mix(h, uint64_t(e.m_nStreamOffset) << 32 | e.m_nStride);
    h = Mix(h, uint64_t(e.m_nVertexCount) << 32 | e.m_nIndexCount);
    h = Mix(h, uint64_t(e.m_nStartIndex) << 32 | e.m_pOp->m_nShaderFlags);
    h = Mix(h, uint64_t(reinterpret_cast<uintptr_t>(e.m_pIndices)));
    h = Mix(h, uint64_t(reinterpret_cast<uintptr_t>(e.m_pStream)));
    h = Mix(h, e.m_pOp->m_nLightMask);
    // Bit 63 is taken out of the hash and serves as the marker Group tests, which leaves 63 bits
    // to tell entries apart.
    h &= ~(1ull << 63);
    if (e.m_pInstancedShader && e.m_nVertexCount <= nMaxVerts)
        h |= 1ull << 63;
    return h;
}

// What the sort moves instead of whole entries. m_nIndex leads back to the entry, and the digest
// travels along so that it need not be computed again in sorted order.
struct KeyRecord {
    uint64_t m_nKey;
    uint64_t m_nTie; // shader flags, then the distance
    uint64_t m_nDigest;
    uint32_t m_nIndex;
};

void RebuildOrder(RenderQueueBucket& b)
{
    // Empty digests no longer match the size of m_Order, which makes Group compute them for the
    // new order.
    b.m_Digests.clear();
    b.m_Order.resize(b.m_Entries.size());
    for (uint32_t i = 0; i < b.m_Order.size(); ++i)
        b.m_Order[i] = i;
}

// Stream state of one bucket draw: only changes reach the device.
struct StreamState {
    gfx::VertexBuf* m_pVertices = nullptr;
    uint32_t m_nOffset = 0;
    uint32_t m_nStride = 0;
    gfx::IndexBuf* m_pIndices = nullptr;
    gfx::VertexBuf* m_pStream = nullptr;
    gfx::Layout* m_pLayout = nullptr;
    bool m_bAny = false;
};

void BindStreams(gfx::Device& d, StreamState& s, const RenderQueueEntry& e, bool bInstanced)
{
    if (!s.m_bAny || s.m_pVertices != e.m_pVertices || s.m_nOffset != e.m_nStreamOffset ||
        s.m_nStride != e.m_nStride) {
        d.SetStream(0, e.m_pVertices, e.m_nStreamOffset, e.m_nStride);
        s.m_pVertices = e.m_pVertices;
        s.m_nOffset = e.m_nStreamOffset;
        s.m_nStride = e.m_nStride;
    }
    if (!s.m_bAny || s.m_pIndices != e.m_pIndices) {
        d.SetIndices(e.m_pIndices);
        s.m_pIndices = e.m_pIndices;
    }
    // An entry without a second stream leaves stream 2 as it is; DrawBucket unbinds it at the end.
    if (s.m_pStream != e.m_pStream && e.m_pStream) {
        const gfx::Result r = d.SetStream(2, e.m_pStream, 0, 1);
        if (gfx::Failed(r))
            LogDXError(r, "VertexBuffer activation failed");
        s.m_pStream = e.m_pStream;
    }
    gfx::Layout* pLayout = bInstanced ? e.m_pInstancedLayout : e.m_pLayout;
    if (!s.m_bAny || s.m_pLayout != pLayout) {
        d.SetLayout(pLayout);
        s.m_pLayout = pLayout;
    }
    s.m_bAny = true;
}

uint32_t PrimitiveCount(const RenderQueueEntry& e)
{
    // A strip of 10 indices has 8 triangles, a list of 36 has 12. The test for 2 keeps the
    // unsigned subtraction from wrapping.
    return e.m_Primitive == gfx::Primitive::TriangleStrip ? (e.m_nIndexCount >= 2 ? e.m_nIndexCount - 2 : 0)
                                                          : e.m_nIndexCount / 3;
}

// Texture streaming priority of the materials a pass-0 bucket draws.
struct PriorityTracker {
    Material* m_pMaterial = nullptr;
    float m_fScale = 1.0f;
    float m_fPriority = 0.0f;
    bool m_bStarted = false;

    void Report()
    {
        if (m_bStarted && m_pMaterial && m_fPriority > 0.0f && TextureManager::Exists()) {
            MaterialTextures t;
            t.m_fPriorityScale = m_pMaterial->GetPriorityScale();
            for (int i = 0; i < kMaterialTextures; ++i)
                t.m_nTextures[i] = m_pMaterial->GetTexture(i);
            TextureManager::SetMaterialPriority(&t, m_fPriority);
        }
    }
    void See(const RenderQueueEntry& e)
    {
        Material* pMaterial = e.m_pOp->m_pMaterial;
        // A change of material closes the previous one with the highest priority seen for it. A
        // material that returns later in the bucket is reported again.
        if (!m_bStarted || pMaterial != m_pMaterial) {
            Report();
            m_bStarted = true;
            m_pMaterial = pMaterial;
            m_fPriority = 0.0f;
            m_fScale = pMaterial ? pMaterial->GetPriorityScale() : 1.0f;
        }
        const float r = std::sqrt(std::max(0.0f, e.m_pOp->m_fSquaredRadius));
        const float d = e.m_fDistance;
        // Radius 2 at distance 8 with factor 1 gives 2 / 10 = 0.2; a negative scale puts 10 in
        // place of the radius and gives 1. The divisor is at least 1, so a tiny distance cannot
        // inflate the value.
        const float p = (m_fScale < 0.0f ? 10.0f : r) / std::max(d + r, 1.0f) * g_fScreenSizeFactor;
        m_fPriority = std::max(m_fPriority, p);
    }
};

} // namespace

// Instance stream ------------------------------------------------------------------------------

InstStreamData::InstStreamData() : DeviceLostRestorer(2) { Create(); }

InstStreamData::~InstStreamData() { Release(); }

void InstStreamData::OnDeviceLost() { Release(); }

bool InstStreamData::OnDeviceReset(uint32_t)
{
    Create();
    return true;
}

void InstStreamData::Release()
{
    m_Buffer.Release();
    m_Staging.clear();
    m_Staging.shrink_to_fit();
    m_nCapacity = 0;
    m_nWritten = 0;
    m_nUploaded = 0;
    m_bFull = false;
}

void InstStreamData::Create()
{
    // Releasing first lets Create run again after a reset. The method is stored even when no
    // buffer follows, since RunLimit and DrawBucket go by it.
    Release();
    m_nMethod = InstancingMethod();
    gfx::Device* d = QueueDevice();
    // Buffers are made on the device thread only; a queue made elsewhere
    // draws its entries singly until the next device reset remakes them.
    if (m_nMethod == 0 || !d || !RenderDevice::IsDeviceThread())
        return;
    gfx::Ref<gfx::VertexBuf> buffer;
    if (m_nMethod == 1) {
        const uint32_t nBytes = uint32_t(InstanceLimit()) * 4;
        gfx::Result r = d->CreateVertexBuf(nBytes, gfx::Usage::WriteOnly, 0, gfx::Pool::Managed, buffer);
        if (gfx::Failed(r)) {
            LogDXError(r, "%s(%d): Failed to allocate %s %s vertex buffer (%u Kb)", "reRenderQueue", __LINE__,
                       "MANAGED", "WRITEONLY", nBytes / 1024);
            RenderDevice::SetResourceFailure();
            return;
        }
        m_Buffer.Init(buffer.Get(), 0, nBytes, 1);
        if (auto* p = static_cast<uint32_t*>(m_Buffer.Lock(0, nBytes, 0))) {
            // Element i holds its own number in the low 16 bits. The content is written once here;
            // the instance values themselves reach the shader through BindInstanceParams.
            for (uint32_t i = 0; i < nBytes / 4; ++i)
                p[i] = i & 0xFFFFu;
            m_Buffer.Unlock();
        }
        m_nCapacity = int32_t(nBytes);
        return;
    }
    // Method 2 rewrites the buffer in WriteInstanceStream, hence the dynamic usage. The staging
    // vector gathers the data of all instances so that one lock is enough.
    const gfx::Result r = d->CreateVertexBuf(kMethod2Capacity, gfx::Usage::Dynamic | gfx::Usage::WriteOnly, 0,
                                             gfx::Pool::Default, buffer);
    if (gfx::Failed(r)) {
        LogDXError(r, "%s(%d): Failed to allocate %s %s vertex buffer (%u Kb)", "reRenderQueue", __LINE__, "DEFAULT",
                   "DYNAMIC", unsigned(kMethod2Capacity / 1024));
        RenderDevice::SetResourceFailure();
        return;
    }
    m_Buffer.Init(buffer.Get(), 0, kMethod2Capacity, 1);
    m_Staging.resize(kMethod2Capacity);
    m_nCapacity = kMethod2Capacity;
}

// Queue ----------------------------------------------------------------------------------------

void RenderQueue::SetScreenSizeFactor(float f) { g_fScreenSizeFactor = f; }

float RenderQueue::GetScreenSizeFactor() { return g_fScreenSizeFactor; }

RenderQueue::RenderQueue(int32_t nId) : m_nId(nId) {}

RenderQueue::~RenderQueue() { Clear(); }

IRenderQueue* CreateRenderQueue(int32_t nId) { return new (std::nothrow) RenderQueue(nId); }

// The caller must hold the render-queue lock, as ReleaseQueueRef requires. The vectors keep their
// capacity for the next filling.
void RenderQueue::EmptyBucket(RenderQueueBucket& b)
{
    for (RenderQueueEntry& e : b.m_Entries)
        e.m_pOp->ReleaseQueueRef();
    b.m_Entries.clear();
    b.m_Order.clear();
    b.m_Digests.clear();
    b.m_nInstanced = 0;
}

void RenderQueue::Clear()
{
    std::lock_guard<Platform::CriticalSection> lock(GetRenderQueueLock());
    m_nCount = 0;
    for (RenderQueueBucket& b : m_Buckets)
        EmptyBucket(b);
    EmptyBucket(m_Blended);
    EmptyBucket(m_ZPass);
}

void RenderQueue::Add(IRenderOp* pOp, bool bFillNow)
{
    if (!pOp || !pOp->m_nEnabled || m_nPass < 0 || m_nPass > 3)
        return;
    Shader* pShader = pOp->GetShader(m_nPass);
    if (!pShader)
        return;
    const float s = ScreenSize(pOp->m_fSquaredRadius, pOp->GetViewerDistance());
    const bool bBlend = pOp->NeedsBlending();
    // Pass 2 has no size threshold, so small objects still reach the shadow map. Pass 3 also turns
    // blended operations away.
    if ((m_nPass == 0 && s < g_SceneThreshold.m_fValue) || (m_nPass == 1 && s < g_ReflectionThreshold.m_fValue) ||
        (m_nPass == 3 && (s < g_ZPassThreshold.m_fValue || bBlend)))
        return;
    {
        // The lock covers the queued count and not the buckets, so only one thread at a time may
        // fill a queue.
        std::lock_guard<Platform::CriticalSection> lock(GetRenderQueueLock());
        pOp->AddQueueRef();
    }
    // A negative serial goes to bucket 0. The vector grows to fit: serial 7 in an empty queue
    // makes eight buckets.
    const size_t nBucket = size_t(std::max(0, pShader->GetSerial()));
    if (nBucket >= m_Buckets.size())
        m_Buckets.resize(nBucket + 1);
    RenderQueueEntry e;
    e.m_pOp = pOp;
    e.m_pShader = pShader;
    // Otherwise FillAll does it in Prepare. Filled or not, the entry keeps a raw pointer to the
    // operation until its bucket is emptied.
    if (bFillNow)
        FillEntry(e);
    RenderQueueBucket& b = bBlend ? m_Blended : m_nPass == 3 ? m_ZPass : m_Buckets[nBucket];
    b.m_Entries.push_back(e);
    ++m_nCount;
    m_bDirty = true;
}

void RenderQueue::FillEntry(RenderQueueEntry& e) const
{
    if (e.m_bFilled)
        return;
    IRenderOp* o = e.m_pOp;
    o->GetSortKey(e.m_nSortKey);
    IndexBuffer* pIndices = nullptr;
    o->GetDrawParams(e.m_nVertexCount, pIndices, e.m_nStartIndex, e.m_nIndexCount, e.m_Primitive);
    e.m_pIndexRecord = pIndices;
    if (pIndices) {
        // The buffer start is in bytes and an index takes two, so a start of 600 bytes adds 300
        // indices. A negative start counts as 0.
        e.m_nStartIndex += uint32_t(std::max(0, pIndices->GetStart())) / 2;
        e.m_pIndices = pIndices->GetBuffer();
    }
    VertexBuffer* pStream = nullptr;
    o->GetInstanceStream(pStream);
    e.m_pStreamRecord = pStream;
    e.m_pStream = pStream ? pStream->GetBuffer() : nullptr;
    VertexBuffer* pVertices = nullptr;
    uint32_t nFrame = 0;
    o->GetBuffers(pVertices, nFrame);
    e.m_pVertexRecord = pVertices;
    if (pVertices) {
        e.m_pVertices = pVertices->GetBuffer();
        e.m_nStride = pVertices->GetStride();
        // Stride 32, frame 3 and start 1024 give 32 x 3 + 1024 = 1120 bytes. A start of -1 counts
        // as 0.
        e.m_nStreamOffset = e.m_nStride * nFrame + (pVertices->GetStart() == -1 ? 0u : uint32_t(pVertices->GetStart()));
    }
    const int nPass = m_nPass & 3;
    e.m_pLayout = o->GetVertexDeclaration(nPass, 0);
    e.m_pInstancedLayout = o->GetVertexDeclaration(nPass, 1);
    // GetViewerDistance picks its copy by the calling thread, so the thread that fills the entry
    // decides which copy is sorted by.
    e.m_fDistance = o->GetViewerDistance();
    e.m_fScreenSize = ScreenSize(o->m_fSquaredRadius, e.m_fDistance);
    // Read again because the shader may have been switched since Add. The entry stays in its
    // bucket; DrawBucket copes with a change of shader inside one.
    e.m_pShader = o->GetShader(nPass);
    e.m_pInstancedShader = o->GetInstancedShader(nPass);
    e.m_bFilled = true;
}

void RenderQueue::FillAll()
{
    for (RenderQueueBucket& b : m_Buckets)
        for (RenderQueueEntry& e : b.m_Entries)
            FillEntry(e);
    for (RenderQueueEntry& e : m_Blended.m_Entries)
        FillEntry(e);
    for (RenderQueueEntry& e : m_ZPass.m_Entries)
        FillEntry(e);
    m_bDirty = false;
}

// Records ordered by key. Small buckets use a comparison sort; larger ones
// an LSD radix sort in 11-bit digits, skipping every digit that holds one
// value throughout (the high bits of keys of shared buffers usually do).
// Ties (equal keys, usually few) are ordered afterwards by shader flags and
// distance.
static const KeyRecord* SortRecords(std::vector<KeyRecord>& a, std::vector<KeyRecord>& scratch)
{
    // The result points into a or scratch, depending on how many digit passes ran, so both must
    // stay untouched while it is read.
    const size_t n = a.size();
    if (n < 256) {
        std::sort(a.begin(), a.end(), [](const KeyRecord& x, const KeyRecord& y) {
            return x.m_nKey != y.m_nKey ? x.m_nKey < y.m_nKey : x.m_nTie < y.m_nTie;
        });
        return a.data();
    }
    constexpr int kDigits = 6, kBits = 11, kRadix = 1 << kBits;
    // Six digits of 11 bits cover 66 bits, so the sixth holds just the top 9 bits of the key. One
    // walk yields all the counts, as reordering the records does not change them.
    static thread_local uint32_t t_Counts[kDigits][kRadix];
    std::memset(t_Counts, 0, sizeof(t_Counts));
    for (const KeyRecord& r : a)
        for (int k = 0; k < kDigits; ++k)
            ++t_Counts[k][(r.m_nKey >> (kBits * k)) & (kRadix - 1)];
    scratch.resize(n);
    KeyRecord* pSrc = a.data();
    KeyRecord* pDst = scratch.data();
    for (int k = 0; k < kDigits; ++k) {
        uint32_t* pCount = t_Counts[k];
        const int nShift = kBits * k;
        if (pCount[(pSrc[0].m_nKey >> nShift) & (kRadix - 1)] == n)
            continue;
        // Counts become start places: 3, 0, 2 turn into 0, 3, 3. The scatter below keeps records
        // with equal digits in their order, which the passes over higher digits rely on.
        uint32_t nSum = 0;
        for (int v = 0; v < kRadix; ++v) {
            const uint32_t c = pCount[v];
            pCount[v] = nSum;
            nSum += c;
        }
        for (size_t i = 0; i < n; ++i)
            pDst[pCount[(pSrc[i].m_nKey >> nShift) & (kRadix - 1)]++] = pSrc[i];
        std::swap(pSrc, pDst);
    }
    for (size_t i = 0; i < n;) {
        size_t j = i + 1;
        while (j < n && pSrc[j].m_nKey == pSrc[i].m_nKey)
            ++j;
        if (j - i > 1)
            std::sort(pSrc + i, pSrc + j, [](const KeyRecord& x, const KeyRecord& y) { return x.m_nTie < y.m_nTie; });
        i = j;
    }
    return pSrc;
}

// Leaves m_Order and m_Digests in step: digest i belongs to entry m_Order[i]. Group depends on
// that.
void RenderQueue::SortByKey(RenderQueueBucket& b)
{
    thread_local std::vector<KeyRecord> t_Records, t_Scratch;
    const uint32_t nMaxVerts = uint32_t(std::max(0, g_MaxRopVertsToInstance.m_nValue));
    const size_t n = b.m_Entries.size();
    t_Records.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
        const RenderQueueEntry& e = b.m_Entries[i];
        // Flags in the high half bring entries with equal flags together, as an instanced run
        // needs; among those the nearer entry comes first.
        t_Records[i] = KeyRecord{e.m_nSortKey, uint64_t(e.m_pOp->m_nShaderFlags) << 32 | OrderedBits(e.m_fDistance),
                                 DigestOf(e, nMaxVerts), i};
    }
    b.m_Order.resize(n);
    b.m_Digests.resize(n);
    if (n == 0)
        return;
    const KeyRecord* pSorted = SortRecords(t_Records, t_Scratch);
    for (size_t i = 0; i < n; ++i) {
        b.m_Order[i] = pSorted[i].m_nIndex;
        b.m_Digests[i] = pSorted[i].m_nDigest;
    }
}

void RenderQueue::ComputeDigests(RenderQueueBucket& b)
{
    const uint32_t nMaxVerts = uint32_t(std::max(0, g_MaxRopVertsToInstance.m_nValue));
    b.m_Digests.resize(b.m_Order.size());
    for (size_t i = 0; i < b.m_Order.size(); ++i)
        b.m_Digests[i] = DigestOf(b.m_Entries[b.m_Order[i]], nMaxVerts);
}

// Higher blend layer first, then far before near: layer 2 at distance 5, then layer 1 at 30 and at
// 10. The stable sort keeps equal entries in the order they were added.
void RenderQueue::SortForBlending(RenderQueueBucket& b)
{
    RebuildOrder(b);
    const std::vector<RenderQueueEntry>& entries = b.m_Entries;
    std::stable_sort(b.m_Order.begin(), b.m_Order.end(), [&](uint32_t x, uint32_t y) {
        const RenderQueueEntry& a = entries[x];
        const RenderQueueEntry& c = entries[y];
        if (a.m_pOp->m_nBlendLayer != c.m_pOp->m_nBlendLayer)
            return a.m_pOp->m_nBlendLayer > c.m_pOp->m_nBlendLayer;
        return a.m_fDistance > c.m_fDistance;
    });
}

// Method 0 draws repeated geometry out of the buffers, so a run cannot exceed the copies they
// hold: a limit of 64 with 16 copies gives 16.
int32_t RenderQueue::RunLimit(const RenderQueueEntry& e) const
{
    int32_t n = InstanceLimit();
    if (m_Stream.m_nMethod == 0)
        n = std::min<int64_t>(n, e.m_pOp->GetInstanceCopyCount());
    return n;
}

// The exact check behind the digests. Different entries can share a digest, and DrawBucket must
// not draw those as one run.
bool RenderQueue::Compatible(const RenderQueueEntry& a, const RenderQueueEntry& b) const
{
    return a.m_pShader == b.m_pShader && a.m_pInstancedShader == b.m_pInstancedShader &&
           a.m_nStreamOffset == b.m_nStreamOffset && a.m_pVertices == b.m_pVertices &&
           a.m_nStride == b.m_nStride && a.m_nVertexCount == b.m_nVertexCount &&
           a.m_nIndexCount == b.m_nIndexCount && a.m_nStartIndex == b.m_nStartIndex &&
           a.m_pIndices == b.m_pIndices && a.m_pStream == b.m_pStream &&
           a.m_pOp->m_nShaderFlags == b.m_pOp->m_nShaderFlags && a.m_pOp->m_nLightMask == b.m_pOp->m_nLightMask;
}

// Moves runs that are long enough to the front of m_Order and counts their entries in
// m_nInstanced; the rest follow in their old order. With a minimum of 3 and a limit of 4, ten
// equal entries give runs of 4 and 4, and the last 2 are drawn singly.
void RenderQueue::Group(RenderQueueBucket& b) const
{
    if (b.m_Digests.size() != b.m_Order.size())
        ComputeDigests(b);
    thread_local std::vector<uint32_t> t_Rest;
    thread_local std::vector<uint64_t> t_RestDigests;
    t_Rest.clear();
    t_RestDigests.clear();
    const uint32_t n = uint32_t(b.m_Order.size());
    const int32_t nMin = g_MinRopsToInstance.m_nValue;
    const bool bCopies = m_Stream.m_nMethod == 0;
    const int64_t nBatch = InstanceLimit();
    uint32_t nFront = 0;
    for (uint32_t i = 0; i < n;) {
        const uint64_t nDigest = b.m_Digests[i];
        if (!(nDigest >> 63)) {
            t_Rest.push_back(b.m_Order[i]);
            t_RestDigests.push_back(nDigest);
            ++i;
            continue;
        }
        // Only method 0 has to look at the entry for its limit; the other methods get by with the
        // digests.
        const int64_t nLimit = bCopies ? RunLimit(b.m_Entries[b.m_Order[i]]) : nBatch;
        uint32_t j = i + 1;
        while (j < n && int64_t(j - i) < nLimit && b.m_Digests[j] == nDigest)
            ++j;
        if (int64_t(j - i) >= nMin) {
            // Runs move to the front in their order; the front never
            // overtakes i, so moving in place is safe.
            for (uint32_t k = i; k < j; ++k) {
                b.m_Order[nFront] = b.m_Order[k];
                b.m_Digests[nFront++] = b.m_Digests[k];
            }
        } else {
            for (uint32_t k = i; k < j; ++k) {
                t_Rest.push_back(b.m_Order[k]);
                t_RestDigests.push_back(b.m_Digests[k]);
            }
        }
        i = j;
    }
    std::copy(t_Rest.begin(), t_Rest.end(), b.m_Order.begin() + nFront);
    std::copy(t_RestDigests.begin(), t_RestDigests.end(), b.m_Digests.begin() + nFront);
    b.m_nInstanced = int32_t(nFront);
}

// Keeps the nKeep largest entries by screen size. nKeep must not be negative, which Prepare sees
// to.
void RenderQueue::SelectZPass(int32_t nKeep)
{
    RebuildOrder(m_ZPass);
    if (int32_t(m_ZPass.m_Entries.size()) <= nKeep)
        return;
    const std::vector<RenderQueueEntry>& entries = m_ZPass.m_Entries;
    std::partial_sort(m_ZPass.m_Order.begin(), m_ZPass.m_Order.begin() + nKeep, m_ZPass.m_Order.end(),
                      [&](uint32_t x, uint32_t y) { return entries[x].m_fScreenSize > entries[y].m_fScreenSize; });
    std::vector<RenderQueueEntry> chosen;
    chosen.reserve(m_ZPass.m_Entries.capacity());
    std::lock_guard<Platform::CriticalSection> lock(GetRenderQueueLock());
    for (int32_t i = 0; i < nKeep; ++i) {
        chosen.push_back(entries[m_ZPass.m_Order[size_t(i)]]);
        // EmptyBucket releases every entry, the chosen ones too. Raising their count first keeps
        // it from reaching zero in between and leaves it unchanged in the end.
        chosen.back().m_pOp->AddQueueRef();
    }
    // With 50 entries and 20 kept, the total goes down by 30.
    m_nCount -= int32_t(m_ZPass.m_Entries.size()) - nKeep;
    EmptyBucket(m_ZPass);
    m_ZPass.m_Entries.swap(chosen);
    RebuildOrder(m_ZPass);
}

void RenderQueue::WriteInstanceStream()
{
    InstStreamData& s = m_Stream;
    s.m_bFull = false;
    s.m_nWritten = 0;
    auto walk = [&](RenderQueueBucket& b) {
        if (s.m_bFull) {
            b.m_nInstanced = 0;
            return;
        }
        for (int32_t i = 0; i < b.m_nInstanced; ++i) {
            RenderQueueEntry& e = b.m_Entries[b.m_Order[size_t(i)]];
            const int32_t nStride = InstanceStride(e.m_pInstancedShader);
            // With 100 bytes of room and a stride of 48, two entries fit (96 bytes); the third
            // would end at 144, so m_nInstanced becomes 2 and the others are drawn singly. An
            // empty staging vector, as after a failed Create, gives 0 the same way.
            if (s.m_Staging.empty() || s.m_nWritten + nStride > s.m_nCapacity) {
                s.m_bFull = true;
                b.m_nInstanced = i;
                return;
            }
            e.m_pOp->WriteInstanceData(reinterpret_cast<float*>(s.m_Staging.data() + s.m_nWritten), nStride / 16);
            s.m_nWritten += nStride;
        }
    };
    // DrawBucket reads the stream from front to back, so the buckets have to be drawn in this
    // order for a run to find its own data.
    for (RenderQueueBucket& b : m_Buckets)
        walk(b);
    walk(m_Blended);
    walk(m_ZPass);
    if (gfx::Device* d = QueueDevice())
        d->SetStream(1, nullptr, 0, 0);
    s.m_nUploaded = 0;
    if (s.m_nWritten > 0 && !s.m_Staging.empty()) {
        // m_nWritten changes its meaning here: until now the end of the written data, from here on
        // the read position that DrawBucket advances towards m_nUploaded.
        s.m_nUploaded = s.m_nWritten;
        s.m_nWritten = 0;
        if (void* p = s.m_Buffer.Lock(0, uint32_t(s.m_nUploaded), 1)) {
            std::memcpy(p, s.m_Staging.data(), size_t(s.m_nUploaded));
            s.m_Buffer.Unlock();
        }
    }
}

// Must run after the last Add and before the draw methods, which follow m_Order and would not see
// an entry added later.
void RenderQueue::Prepare()
{
    // Pass 1 keeps the order of adding in its buckets, so only equal entries that are already
    // neighbours form runs there.
    const bool bKeyOrder = m_nPass == 0 || m_nPass == 2 || m_nPass == 3;
    if (m_nCount != 0) {
        if (m_bDirty)
            FillAll();
        for (RenderQueueBucket& b : m_Buckets) {
            if (b.m_Entries.empty())
                continue;
            if (bKeyOrder)
                SortByKey(b);
            else
                RebuildOrder(b);
            Group(b);
        }
    }
    if (!m_Blended.m_Entries.empty()) {
        if (m_bDirty)
            FillAll();
        if (m_nPass == 0 || m_nPass == 2)
            SortForBlending(m_Blended);
        else if (m_nPass == 3)
            SortByKey(m_Blended);
        else
            RebuildOrder(m_Blended);
        Group(m_Blended);
    }
    if (!m_ZPass.m_Entries.empty() && g_ZPassRenderOps.m_nValue != 0) {
        if (m_bDirty)
            FillAll();
        SelectZPass(std::max(0, g_ZPassRenderOps.m_nValue));
    }
    // Comes last because it needs the final order and m_nInstanced of the buckets.
    if (m_Stream.m_nMethod == 2)
        WriteInstanceStream();
}

void RenderQueue::DrawBucket(RenderQueueBucket& b)
{
    gfx::Device* d = QueueDevice();
    if (!d)
        return;
    // The method the instance stream was made for (a change of the setting
    // takes effect when the stream is remade).
    const int32_t nMethod = m_Stream.m_nMethod;
    StreamState state;
    PriorityTracker priority;
    Shader* pCurrent = nullptr;
    const uint32_t n = uint32_t(b.m_Order.size());
    for (uint32_t i = 0; i < n;) {
        const RenderQueueEntry& e = b.m_Entries[b.m_Order[i]];
        const bool bRun = int64_t(i) < b.m_nInstanced;
        Shader* pShader = bRun ? e.m_pInstancedShader : e.m_pShader;
        if (!pShader) {
            ++i;
            continue;
        }
        IRenderOp* o = e.m_pOp;
        if (m_nPass == 0)
            priority.See(e);
        if (pShader != pCurrent) {
            if (pCurrent)
                pCurrent->EndShader();
            pCurrent = nullptr;
            // On failure pCurrent stays null, so the next entry tries to begin its shader again
            // instead of drawing without one.
            if (gfx::Failed(pShader->BeginShader())) {
                ++i;
                continue;
            }
            pCurrent = pShader;
            pShader->SetSceneParams();
        }
        if (o->m_pMaterial)
            d->SetState(gfx::RS::AlphaTestEnable, (o->m_pMaterial->GetFlags() & kMfAlphaTest) ? 1 : 0);
        if (!bRun) {
            BindStreams(*d, state, e, false);
            for (int p = 0; p < pShader->GetPassCount(); ++p) {
                pShader->BeginPass(p);
                o->BindShaderConstants(pShader, m_nPass);
                // The callback comes after the operation's own binding and before CommitChanges,
                // so it can still replace values for this draw.
                if (o->m_pCallback)
                    o->m_pCallback->OnPreDraw(pShader, o->m_pMaterial);
                pShader->CommitChanges();
                if (m_pHook)
                    m_pHook->OnDraw();
                RenderDevice::DrawIndexedPrimitive(PrimitiveCount(e), e.m_nVertexCount, e.m_Primitive, e.m_nStartIndex);
                pShader->EndPass();
            }
            ++i;
            continue;
        }
        const int64_t nLimit = RunLimit(e);
        uint32_t j = i + 1;
        // Group formed the runs by digest; the field check can end one sooner, so c may be smaller
        // than what Group counted.
        while (int64_t(j) < b.m_nInstanced && int64_t(j - i) < nLimit && Compatible(e, b.m_Entries[b.m_Order[j]]))
            ++j;
        const uint32_t c = j - i;
        const int32_t nStride = nMethod == 2 ? InstanceStride(pShader) : 4;
        // A run is not drawn when part of its instance data would lie past the uploaded bytes.
        if (nMethod == 2 && m_Stream.m_nWritten + nStride * int32_t(c) > m_Stream.m_nUploaded) {
            i = j;
            continue;
        }
        if (nMethod != 0) {
            // Stream 0 repeats the indexed geometry c times, while stream 1 moves on by one
            // element per instance.
            d->SetStreamFrequency(0, gfx::StreamSource::IndexedData | c);
            d->SetStreamFrequency(1, gfx::StreamSource::InstanceData | 1);
            const gfx::Result r =
                d->SetStream(1, m_Stream.m_Buffer.GetBuffer(),
                             uint32_t(m_Stream.m_Buffer.GetStart() + (nMethod == 2 ? m_Stream.m_nWritten : 0)),
                             uint32_t(nStride));
            if (gfx::Failed(r))
                LogDXError(r, "VertexBuffer activation failed");
        }
        // Method 0 draws c copies that lie in the buffers: 12 triangles and 24 vertices with c = 5
        // make 60 and 120. The other methods pass the counts of one copy and the device repeats
        // it.
        const uint32_t nCopies = nMethod == 0 ? c : 1;
        BindStreams(*d, state, e, true);
        for (int p = 0; p < pShader->GetPassCount(); ++p) {
            pShader->BeginPass(p);
            o->BeginPassHook(pShader, m_nPass, 0);
            if (nMethod != 2) {
                for (uint32_t k = i; k < j; ++k)
                    b.m_Entries[b.m_Order[k]].m_pOp->BindInstanceParams(pShader, m_nPass);
                pShader->FlushInstances();
            }
            o->OpHookB(pShader);
            if (o->m_pCallback)
                o->m_pCallback->OnPreDraw(pShader, o->m_pMaterial);
            pShader->CommitChanges();
            RenderDevice::DrawIndexedPrimitive(PrimitiveCount(e) * nCopies, e.m_nVertexCount * nCopies, e.m_Primitive,
                                               e.m_nStartIndex);
            pShader->EndPass();
        }
        // Moved on only after the last pass, so the passes of a run read the same instance data.
        if (nMethod == 2)
            m_Stream.m_nWritten += nStride * int32_t(c);
        if (nMethod != 0) {
            // The frequencies stay set on the device; without this reset the next single draw
            // would still be treated as instanced.
            d->SetStreamFrequency(0, 1);
            d->SetStreamFrequency(1, 1);
        }
        i = j;
    }
    if (pCurrent)
        pCurrent->EndShader();
    priority.Report();
    // StreamState ends with this call, so the next bucket starts with nothing bound and binds what
    // it needs itself.
    d->SetIndices(nullptr);
    for (uint32_t s = 0; s < 3; ++s)
        d->SetStream(s, nullptr, 0, 0);
    d->SetLayout(nullptr);
    d->SetState(gfx::RS::DepthBias, 0);
    d->SetState(gfx::RS::SlopeScaleDepthBias, 0);
}

void RenderQueue::DrawOpaque()
{
    gfx::Device* d = QueueDevice();
    if (m_nCount == 0 || !d)
        return;
    for (RenderQueueBucket& b : m_Buckets) {
        if (b.m_Entries.empty())
            continue;
        d->SetState(gfx::RS::AlphaFunc, gfx::kCmpGreaterEqual);
        d->SetState(gfx::RS::StencilEnable, 0);
        d->SetState(gfx::RS::StencilFunc, gfx::kCmpAlways);
        d->SetState(gfx::RS::StencilPass, 1);
        d->SetState(gfx::RS::ZWriteEnable, 1);
        d->SetState(gfx::RS::AlphaBlendEnable, 0);
        d->SetState(gfx::RS::AlphaRef, 128);
        DrawBucket(b);
    }
    d->SetState(gfx::RS::StencilEnable, 0);
    d->SetState(gfx::RS::StencilFunc, gfx::kCmpAlways);
    d->SetState(gfx::RS::StencilPass, 1);
    d->SetState(gfx::RS::ZWriteEnable, 1);
    d->SetState(gfx::RS::AlphaBlendEnable, 0);
    // DrawBucket switches alpha testing by material, so it is turned off here for whatever is
    // drawn next.
    d->SetState(gfx::RS::AlphaTestEnable, 0);
}

void RenderQueue::DrawZPass()
{
    // The same condition as in Prepare, where SelectZPass makes the order that DrawBucket follows.
    if (!m_ZPass.m_Entries.empty() && g_ZPassRenderOps.m_nValue != 0)
        DrawBucket(m_ZPass);
}

void RenderQueue::DrawAlphaBlended()
{
    gfx::Device* d = QueueDevice();
    if (m_Blended.m_Entries.empty() || !d)
        return;
    // Blending is still enabled when this returns; DrawOpaque switches it off for its own buckets.
    d->SetState(gfx::RS::AlphaBlendEnable, 1);
    DrawBucket(m_Blended);
}

} // namespace ZAD
