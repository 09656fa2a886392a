/*
 * Turns element numbers within a range into byte offsets of a shared buffer, for writing to it and
 * for binding it. An allocator fills a range through Init, and the device thread then locks,
 * unlocks and activates it. Code on other threads hands over DeferredUpload records, which wait in
 * one list guarded by a mutex until RunDeferredUploads empties it. Device failures are logged; of
 * the range calls only Lock reports them, by returning null.
 */
#include "ZAD/device/reVertexBuffer.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "ZAD/device/crLog.h"
#include "ZAD/device/reRenderDevice.h"

namespace ZAD {

namespace {

std::mutex s_DeferredMutex;
std::vector<DeferredUpload> s_Deferred;

} // namespace

uint32_t RangeLockFlags(bool bDynamic, int nMode)
{
    if (!bDynamic)
        return 0;
    // Modes other than 0 and 1 lock plainly even in a dynamic buffer.
    return nMode == 0 ? gfx::Lock::NoOverwrite : (nMode == 1 ? gfx::Lock::Discard : 0);
}

VertexBuffer::VertexBuffer(const char* szName) : m_szName(szName ? szName : "") {}

VertexBuffer::~VertexBuffer() { Free(); }

void VertexBuffer::Init(gfx::VertexBuf* pBuffer, int nStart, uint32_t nCount, uint32_t nStride)
{
    // The old reference goes before the new one is taken, so the caller must hold pBuffer by a
    // reference of its own. The manager is kept and not told.
    Release();
    m_pBuffer = pBuffer;
    m_nStart = nStart;
    m_nCount = nCount;
    m_nStride = nStride;
    m_bDynamic = pBuffer && (pBuffer->GetDesc().m_nUsage & gfx::Usage::Dynamic) != 0;
}

void VertexBuffer::Release()
{
    // The reference goes whenever one is held (an empty count included).
    m_pBuffer.Reset();
    m_nStart = -1;
    m_nStride = 0;
    m_nCount = 0;
}

void VertexBuffer::Free()
{
    // The range is emptied first, so the manager gets it back with start -1 and count 0. The
    // pointer is cleared before the call, so a nested Free does not report the range twice.
    Release();
    if (IVBManager* p = m_pManager) {
        m_pManager = nullptr;
        p->FreeBuffer(this);
    }
}

void* VertexBuffer::Lock(uint32_t nFirst, uint32_t nCount, int nMode)
{
    void* p = nullptr;
    // With start 64, stride 32, first 10 and count 4 this locks 128 bytes at offset 64 + 320 =
    // 384.
    const gfx::Result r =
        m_pBuffer ? m_pBuffer->Lock(uint32_t(m_nStart) + nFirst * m_nStride, nCount * m_nStride, &p,
                                    RangeLockFlags(m_bDynamic, nMode))
                  : gfx::Result::InvalidCall;
    if (gfx::Failed(r)) {
        LogDXError(r, "VertexBuffer lock failed");
        return nullptr;
    }
    return p;
}

void VertexBuffer::Unlock()
{
    const gfx::Result r = m_pBuffer ? m_pBuffer->Unlock() : gfx::Result::InvalidCall;
    if (gfx::Failed(r))
        LogDXError(r, "VertexBuffer unlock failed");
}

void VertexBuffer::Activate(uint32_t nStream, uint32_t nFirst, bool bUseOffset, uint32_t nStrideOverride)
{
    gfx::Device* d = RenderDevice::GetGfxDevice();
    // Without bUseOffset the stream begins at byte 0 of the shared buffer and nFirst is ignored,
    // so the draw call has to account for the range's start. A stride override of 0 means the
    // range's own stride.
    const uint32_t nOffset = bUseOffset ? uint32_t(m_nStart) + nFirst * m_nStride : 0;
    const gfx::Result r = d ? d->SetStream(nStream, m_pBuffer.Get(), nOffset, nStrideOverride ? nStrideOverride : m_nStride)
                            : gfx::Result::InvalidCall;
    if (gfx::Failed(r))
        LogDXError(r, "VertexBuffer activation failed");
}

IndexBuffer::IndexBuffer() = default;

IndexBuffer::~IndexBuffer() { Release(); }

void IndexBuffer::Init(gfx::IndexBuf* pBuffer, int nStart, uint32_t nCount)
{
    m_pBuffer = pBuffer;
    m_nStart = nStart;
    m_nCount = nCount;
    m_bDynamic = pBuffer && (pBuffer->GetDesc().m_nUsage & gfx::Usage::Dynamic) != 0;
}

void IndexBuffer::Release()
{
    // Unlike VertexBuffer::Free, the manager is called while buffer, start and count are still
    // set, so it can read which range comes back.
    if (IIBManager* p = m_pManager) {
        m_pManager = nullptr;
        p->FreeBuffer(this);
    }
    m_pBuffer.Reset();
    m_nCount = 0;
    m_nStart = -1;
}

void* IndexBuffer::Lock(uint32_t nFirst, uint32_t nCount, int nMode)
{
    void* p = nullptr;
    // Indices take 2 bytes each: start 100, first 6 and count 3 lock 6 bytes at offset 112.
    const gfx::Result r = m_pBuffer ? m_pBuffer->Lock(uint32_t(m_nStart) + 2 * nFirst, 2 * nCount, &p,
                                                      RangeLockFlags(m_bDynamic, nMode))
                                    : gfx::Result::InvalidCall;
    if (gfx::Failed(r)) {
        LogDXError(r, "IndexBuffer lock failed");
        return nullptr;
    }
    return p;
}

void IndexBuffer::Unlock()
{
    const gfx::Result r = m_pBuffer ? m_pBuffer->Unlock() : gfx::Result::InvalidCall;
    if (gfx::Failed(r))
        LogDXError(r, "IndexBuffer unlock failed");
}

void IndexBuffer::Activate()
{
    gfx::Device* d = RenderDevice::GetGfxDevice();
    const gfx::Result r = d ? d->SetIndices(m_pBuffer.Get()) : gfx::Result::InvalidCall;
    if (gfx::Failed(r))
        LogDXError(r, "IndexBuffer activation failed");
}

bool DeferredUpload::Execute()
{
    if (m_pVertices) {
        if (void* p = m_pVertices->Lock(m_nFirst, m_nCount, m_nLockMode)) {
            // The stride is read when the record runs, not when it was queued, so the range must
            // still be set up as the source data expects.
            std::memcpy(p, m_pSource, size_t(m_nCount) * m_pVertices->GetStride());
            const gfx::Result r = m_pVertices->GetBuffer()->Unlock();
            if (gfx::Failed(r))
                LogDXError(r, "VertexBuffer unlock failed");
        }
    } else if (m_pIndices && m_pIndices->GetBuffer()) {
        // Index writes never discard: the record's mode is not used.
        gfx::IndexBuf* pBuf = m_pIndices->GetBuffer();
        void* p = nullptr;
        gfx::Result r = pBuf->Lock(uint32_t(m_pIndices->GetStart()) + 2 * m_nFirst, 2 * m_nCount, &p,
                                   m_pIndices->IsDynamic() ? gfx::Lock::NoOverwrite : 0);
        if (gfx::Failed(r)) {
            LogDXError(r, "IndexBuffer lock failed");
        } else {
            std::memcpy(p, m_pSource, size_t(m_nCount) * 2);
            if (gfx::Failed(r = pBuf->Unlock()))
                LogDXError(r, "IndexBuffer unlock failed");
        }
    }
    // An owned source is freed even when the lock failed, since the upload is not tried again.
    // With the range pointers cleared too, a second Execute does nothing.
    if (m_bOwnsSource) {
        delete[] static_cast<const uint8_t*>(m_pSource);
        m_pSource = nullptr;
        m_bOwnsSource = false;
    }
    m_pVertices = nullptr;
    m_pIndices = nullptr;
    return true;
}

void SubmitDeferredUpload(const DeferredUpload& record)
{
    if (RenderDevice::IsDeviceThread()) {
        // Execute clears fields, so it works on a copy. The caller's record still points at an
        // owned source that is now freed and must not be submitted again.
        DeferredUpload copy = record;
        copy.Execute();
        return;
    }
    std::lock_guard<std::mutex> lock(s_DeferredMutex);
    // Only the record is copied: its range and its source must live until the queue is drained.
    s_Deferred.push_back(record);
}

void RunDeferredUploads()
{
    std::vector<DeferredUpload> records;
    {
        std::lock_guard<std::mutex> lock(s_DeferredMutex);
        // Swapping the list out keeps the mutex free during the uploads; records queued meanwhile
        // wait for the next call.
        records.swap(s_Deferred);
    }
    for (DeferredUpload& r : records)
        r.Execute();
}

} // namespace ZAD
