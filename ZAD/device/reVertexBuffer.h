// Vertex and index ranges: geometry is handed around as runs of vertices
// (or 16-bit indices) inside shared buffers of the render layer. A range
// usually comes from an allocator (IVBManager, IIBManager; reBWList,
// chunked lists, dynamic stacks) and goes back to it when released.
//
// Releasing differs on purpose: VertexBuffer::Release keeps the range with
// its manager (Free or the destructor give it back), IndexBuffer::Release
// always gives it back.
//
// Locks map modes to flags: in a dynamic buffer mode 0 locks without
// overwriting what draws use and mode 1 discards; a static buffer always
// locks plainly. Locking, unlocking and activating run on the device
// thread; other threads queue a DeferredUpload, which the frame drains.
#pragma once

#include <cstdint>

#include "Platform/Gfx/gfxDevice.h"

namespace ZAD {

class VertexBuffer;
class IndexBuffer;

class IVBManager {
public:
    virtual void FreeBuffer(VertexBuffer* pRange) = 0;
    virtual ~IVBManager() = default;
    // Attaches the range to room for count x stride bytes; false when none.
    // The hint is ignored (the mesh loaders pass 2).
    virtual bool AllocateBuffer(VertexBuffer* pRange, uint32_t nCount, uint32_t nStride, int nHint = 0) = 0;
};

class IIBManager {
public:
    virtual void FreeBuffer(IndexBuffer* pRange) = 0;
    virtual ~IIBManager() = default;
    virtual bool AllocateBuffer(IndexBuffer* pRange, uint32_t nCount, int nHint = 0) = 0;
};

class VertexBuffer {
public:
    explicit VertexBuffer(const char* szName = "");
    // Gives the range back to its manager.
    virtual ~VertexBuffer();
    VertexBuffer(const VertexBuffer&) = delete;
    VertexBuffer& operator=(const VertexBuffer&) = delete;

    // nStart is the byte offset of the first vertex in the buffer.
    void Init(gfx::VertexBuf* pBuffer, int nStart, uint32_t nCount, uint32_t nStride);
    void Release();
    void Free();
    void SetManager(IVBManager* pManager) { m_pManager = pManager; }
    // Bytes [start + first x stride, + count x stride); null on failure.
    virtual void* Lock(uint32_t nFirst, uint32_t nCount, int nMode);
    void Unlock();
    void Activate(uint32_t nStream, uint32_t nFirst, bool bUseOffset, uint32_t nStrideOverride);

    IVBManager* GetManager() const { return m_pManager; }
    gfx::VertexBuf* GetBuffer() const { return m_pBuffer.Get(); }
    int GetStart() const { return m_nStart; }
    uint32_t GetCount() const { return m_nCount; }
    uint32_t GetStride() const { return m_nStride; }
    bool IsDynamic() const { return m_bDynamic; }
    const char* GetName() const { return m_szName; }

private:
    IVBManager* m_pManager = nullptr;
    gfx::Ref<gfx::VertexBuf> m_pBuffer;
    int m_nStart = -1;
    uint32_t m_nCount = 0;
    uint32_t m_nStride = 0;
    bool m_bDynamic = false;
    const char* m_szName;
};

class IndexBuffer {
public:
    IndexBuffer();
    virtual ~IndexBuffer();
    IndexBuffer(const IndexBuffer&) = delete;
    IndexBuffer& operator=(const IndexBuffer&) = delete;

    void Init(gfx::IndexBuf* pBuffer, int nStart, uint32_t nCount);
    void Release();
    void SetManager(IIBManager* pManager) { m_pManager = pManager; }
    // Bytes [start + 2 x first, + 2 x count); null on failure.
    void* Lock(uint32_t nFirst, uint32_t nCount, int nMode);
    void Unlock();
    void Activate();

    IIBManager* GetManager() const { return m_pManager; }
    gfx::IndexBuf* GetBuffer() const { return m_pBuffer.Get(); }
    int GetStart() const { return m_nStart; }
    uint32_t GetCount() const { return m_nCount; }
    bool IsDynamic() const { return m_bDynamic; }

private:
    IIBManager* m_pManager = nullptr;
    gfx::Ref<gfx::IndexBuf> m_pBuffer;
    int m_nStart = -1;
    uint32_t m_nCount = 0;
    bool m_bDynamic = false;
};

// A write into a range queued by code off the device thread.
struct DeferredUpload {
    VertexBuffer* m_pVertices = nullptr;
    IndexBuffer* m_pIndices = nullptr; // used when m_pVertices is null
    int m_nLockMode = 0;               // vertex writes only
    const void* m_pSource = nullptr;
    bool m_bOwnsSource = false;        // freed (operator delete[]) after the upload
    uint32_t m_nFirst = 0;
    uint32_t m_nCount = 0;

    // Device thread: copies the elements into the range; a failed lock skips
    // the copy. Always true.
    bool Execute();
};

// Runs the record now on the device thread, else queues it for the next
// RunDeferredUploads.
void SubmitDeferredUpload(const DeferredUpload& record);
// Device thread, once per frame: runs the queued records in order.
void RunDeferredUploads();

// The lock flags of a range lock (dynamic buffers: mode 0 NoOverwrite, 1
// Discard).
uint32_t RangeLockFlags(bool bDynamic, int nMode);

} // namespace ZAD
