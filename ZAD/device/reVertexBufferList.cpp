/*
 * Packs many vertex ranges into a few large buffers: a request takes the next free bytes of a
 * chunk with room, and a device buffer is created only when no chunk has room and the store is not
 * full.
 */
#include "ZAD/device/reVertexBufferList.h"

#include "ZAD/device/crLog.h"
#include "ZAD/device/reRenderDevice.h"

namespace ZAD {

VertexBufferChunkedList* CreateVertexBufferChunkedList(uint32_t nChunkSize)
{
    return new VertexBufferChunkedList(nChunkSize);
}

bool VertexBufferChunkedList::AllocateBuffer(VertexBuffer* pRange, uint32_t nCount, uint32_t nStride, int)
{
    // Multiplied in 64 bits, since 70000 vertices of 65536 bytes would wrap in 32 bits and seem to
    // fit.
    const uint64_t nNeed = uint64_t(nCount) * nStride;
    const uint32_t nSize = m_Store.m_nChunkSize;
    if (!m_Store.Fits(nNeed, nSize))
        return false;
    auto* pChunk = m_Store.FindRoom(nNeed);
    if (!pChunk) {
        if (m_Store.IsFull())
            return false;
        gfx::Device* d = RenderDevice::GetGfxDevice();
        gfx::Ref<gfx::VertexBuf> buffer;
        const gfx::Result r = d ? d->CreateVertexBuf(nSize, 0, 0, gfx::Pool::Managed, buffer) : gfx::Result::InvalidCall;
        if (gfx::Failed(r)) {
            LogDXError(r, "%s(%d): Failed to allocate %s %s vertex buffer (%u Kb)", "reVertexBufferList", __LINE__,
                       "MANAGED", "", nSize / 1024);
            RenderDevice::SetResourceFailure();
            ZUB_LOG_ERROR(ZUB::g_dcDebug, "VertexBufferChunkedList: unable to allocate vertex buffer no.%d of size %d!\n",
                          int(m_Store.m_nChunks + 1), int(nSize));
            return false;
        }
        pChunk = &m_Store.Add();
        // Stride 1 makes the chunk's own range count bytes; it holds the buffer after the local
        // reference ends.
        pChunk->m_Range.Init(buffer.Get(), 0, nSize, 1);
    }
    pRange->Init(pChunk->m_Range.GetBuffer(), int(pChunk->m_nUsed), nCount, nStride);
    // Rounded up to 32 bytes: 100 bytes in an empty chunk move the next start to 128.
    pChunk->m_nUsed = uint32_t((pChunk->m_nUsed + nNeed + 31) & ~uint64_t(31));
    return true;
}

} // namespace ZAD
