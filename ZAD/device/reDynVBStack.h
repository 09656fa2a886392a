// A per-frame bump allocator over one write-only vertex buffer (16 bytes
// per vertex of its size), for the particle renderer. Ranges are handed out
// front to back with no alignment and reclaimed all at once, when the last
// one is given back. A device loss empties the stack and releases its
// buffer; the reset makes a buffer of the same shape again.
#pragma once

#include <cstdint>
#include <vector>

#include "ZAD/device/reRenderDevice.h"
#include "ZAD/device/reVertexBuffer.h"

namespace ZAD {

class IDynVbStack : public IVBManager {
public:
    // The whole buffer as one range, to bind the stack as a stream.
    virtual VertexBuffer* GetBuffer() = 0;
    virtual uint32_t GetAllocationCount() = 0;
};

class DynVBStack : public DeviceLostRestorer, public IDynVbStack {
public:
    DynVBStack();
    ~DynVBStack() override;

    void OnDeviceLost() override;
    bool OnDeviceReset(uint32_t nKindBit) override;
    // Bytes of the whole buffer, and of them what is not handed out.
    uint32_t GetCapacity() const;
    uint32_t GetFreeSpace() const { return GetCapacity() - m_nUsed; }

    void FreeBuffer(VertexBuffer* pRange) override;
    bool AllocateBuffer(VertexBuffer* pRange, uint32_t nCount, uint32_t nStride, int nHint = 0) override;
    VertexBuffer* GetBuffer() override { return &m_Whole; }
    uint32_t GetAllocationCount() override { return m_nAllocations; }

private:
    friend IDynVbStack* CreateDynVBStack(uint32_t nVertexCount);
    bool MakeBuffer(uint32_t nCount, uint32_t nStride, int nLine);

    VertexBuffer m_Whole{"DynVBStack"};
    uint32_t m_nAllocations = 0;
    uint32_t m_nUsed = 0;
    uint32_t m_nSavedCount = 0;
    uint32_t m_nSavedStride = 0;
    std::vector<VertexBuffer*> m_Live;
};

// Null when the buffer cannot be made (logged, resource failure set).
IDynVbStack* CreateDynVBStack(uint32_t nVertexCount);

} // namespace ZAD
