/*
 * Places index ranges one after another in shared buffers, opening a new chunk when FindRoom finds
 * none. A request passes the size check first, so a fresh chunk can hold it without a second
 * search.
 */
#include "ZAD/device/reIndexBufferList.h"

#include "ZAD/device/crLog.h"
#include "ZAD/device/reRenderDevice.h"

namespace ZAD {

IndexBufferChunkedList* CreateIndexBufferChunkedList(uint32_t nChunkSize)
{
    return new IndexBufferChunkedList(nChunkSize);
}

bool IndexBufferChunkedList::AllocateBuffer(IndexBuffer* pRange, uint32_t nCount, int)
{
    const uint64_t nNeed = uint64_t(nCount) * 2;
    const uint32_t nBufferSize = m_Store.m_nChunkSize & ~1u; // whole indices
    if (!m_Store.Fits(nNeed, nBufferSize))
        return false;
    // FindRoom wants more room than the request, not equal room: with chunks of 1000 bytes and 900
    // used, 50 indices need 100 and go to another chunk.
    auto* pChunk = m_Store.FindRoom(nNeed);
    if (!pChunk) {
        if (m_Store.IsFull())
            return false;
        gfx::Device* d = RenderDevice::GetGfxDevice();
        gfx::Ref<gfx::IndexBuf> buffer;
        const gfx::Result r =
            d ? d->CreateIndexBuf(nBufferSize, 0, gfx::Pool::Managed, buffer) : gfx::Result::InvalidCall;
        if (gfx::Failed(r)) {
            LogDXError(r, "%s(%d): Failed to allocate %s %s index buffer (%u Kb)", "reIndexBufferList", __LINE__,
                       "MANAGED", "", m_Store.m_nChunkSize / 1024);
            RenderDevice::SetResourceFailure();
            ZUB_LOG_ERROR(ZUB::g_dcDebug, "IndexBufferChunkedList: unable to allocate index buffer no.%d of size %d!\n",
                          int(m_Store.m_nChunks + 1), int(m_Store.m_nChunkSize));
            return false;
        }
        // Added only once the buffer exists, so a failed creation uses up none of the 60 slots.
        pChunk = &m_Store.Add();
        pChunk->m_Range.Init(buffer.Get(), 0, nBufferSize / 2);
    }
    pRange->Init(pChunk->m_Range.GetBuffer(), int(pChunk->m_nUsed), nCount);
    pChunk->m_nUsed += uint32_t(nNeed);
    return true;
}

} // namespace ZAD
