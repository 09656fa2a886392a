/*
 * Hands out pieces of one vertex buffer by moving m_nUsed forward, and records each borrower in
 * m_Live so that a device loss can empty them. m_nAllocations matches the size of m_Live; when
 * FreeBuffer brings it to 0, the offset returns to the start. OnDeviceLost saves the buffer's
 * shape, which OnDeviceReset needs to build it again.
 */
#include "ZAD/device/reDynVBStack.h"

#include <algorithm>

#include "ZAD/device/crLog.h"

namespace ZAD {

DynVBStack::DynVBStack() : DeviceLostRestorer(2) { m_Live.reserve(1024); }

DynVBStack::~DynVBStack() { m_Whole.Free(); }

uint32_t DynVBStack::GetCapacity() const { return m_Whole.GetCount() * m_Whole.GetStride(); }

bool DynVBStack::MakeBuffer(uint32_t nCount, uint32_t nStride, int nLine)
{
    const uint32_t nBytes = nCount * nStride;
    gfx::Device* d = RenderDevice::GetGfxDevice();
    gfx::Ref<gfx::VertexBuf> buffer;
    const gfx::Result r = d ? d->CreateVertexBuf(nBytes, gfx::Usage::WriteOnly, 0, gfx::Pool::Managed, buffer)
                            : gfx::Result::InvalidCall;
    if (gfx::Failed(r)) {
        LogDXError(r, "%s(%d): Failed to allocate %s %s vertex buffer (%u Kb)", "reDynVBStack", nLine, "MANAGED",
                   "WRITEONLY", nBytes / 1024);
        RenderDevice::SetResourceFailure();
        return false;
    }
    m_Whole.Init(buffer.Get(), 0, nCount, nStride);
    return true;
}

IDynVbStack* CreateDynVBStack(uint32_t nVertexCount)
{
    DynVBStack* p = new DynVBStack();
    if (!p->MakeBuffer(nVertexCount, 16, __LINE__)) {
        delete p;
        return nullptr;
    }
    return p;
}

bool DynVBStack::AllocateBuffer(VertexBuffer* pRange, uint32_t nCount, uint32_t nStride, int)
{
    pRange->Free();
    // The 64-bit product cannot wrap round and slip past the check. Strides may differ from the
    // buffer's own: 16000 bytes hold 1000 vertices of 16 or 500 of 32.
    const uint64_t nBytes = uint64_t(nCount) * nStride;
    if (GetFreeSpace() < nBytes)
        return false;
    pRange->Init(m_Whole.GetBuffer(), int(m_nUsed), nCount, nStride);
    pRange->SetManager(this);
    ++m_nAllocations;
    m_nUsed += uint32_t(nBytes);
    m_Live.push_back(pRange);
    return true;
}

void DynVBStack::FreeBuffer(VertexBuffer* pRange)
{
    auto it = std::find(m_Live.begin(), m_Live.end(), pRange);
    // A range not in the list is ignored, which keeps m_nAllocations from being lowered twice for
    // one range.
    if (it == m_Live.end())
        return;
    *it = m_Live.back();
    m_Live.pop_back();
    if (--m_nAllocations == 0)
        m_nUsed = 0;
}

void DynVBStack::OnDeviceLost()
{
    // Skipped when the buffer is already gone, so a second loss before a reset keeps the saved
    // shape.
    if (m_Whole.GetBuffer()) {
        m_nSavedCount = m_Whole.GetCount();
        m_nSavedStride = m_Whole.GetStride();
    }
    // The front is read afresh each time because FreeBuffer moves the last entry into the freed
    // slot.
    while (!m_Live.empty()) {
        VertexBuffer* p = m_Live.front();
        p->Release();
        IVBManager* pManager = p->GetManager();
        p->SetManager(nullptr);
        if (pManager)
            pManager->FreeBuffer(p);
        // A range that another manager claimed leaves the list all the same.
        if (!m_Live.empty() && m_Live.front() == p)
            FreeBuffer(p);
    }
    m_Live.clear();
    m_Whole.Release();
}

bool DynVBStack::OnDeviceReset(uint32_t)
{
    const bool bMade = MakeBuffer(m_nSavedCount, m_nSavedStride, __LINE__);
    m_nUsed = 0;
    m_nAllocations = 0;
    return bMade;
}

} // namespace ZAD
