/*
 * Packs many small ranges of 16-bit indices into a few large managed index buffers of equal size.
 * AllocateBuffer takes space from the first chunk with enough room, creating a chunk when none has
 * it, and points the caller's IndexBuffer at that part. Space within a chunk is handed out in
 * increasing order through m_nUsed, a byte count, and single ranges are not given back; ReleaseAll
 * releases the chunks' buffers together.
 */
#include "ZAD/reIndexBufferList.h"

#include "ZAD/crLog.h"
#include "ZAD/reRenderDevice.h"

namespace ZAD {

IndexBufferChunkedList* CreateIndexBufferChunkedList(uint32_t nChunkSize)
{
    return new IndexBufferChunkedList(nChunkSize);
}

bool IndexBufferChunkedList::AllocateBuffer(IndexBuffer* pRange, uint32_t nCount, int)
{
    // Widened before doubling, since a count of 2^31 or more would wrap in 32 bits and pass the
    // size check.
    const uint64_t nNeed = uint64_t(nCount) * 2;
    const uint32_t nBufferSize = m_nChunkSize & ~1u;
    // A request larger than a whole chunk fits no chunk; attaching it would
    // hand out a range past the buffer's end.
    if (nNeed > nBufferSize) {
        ZUB_LOG_ERROR(ZUB::g_dcDebug, "IndexBufferChunkedList: %llu bytes do not fit a chunk of %u bytes",
                      (unsigned long long)nNeed, nBufferSize);
        return false;
    }
    Chunk* pChunk = nullptr;
    // The comparison is strict: with 6 bytes left, 2 indices (4 bytes) fit, but 3 indices move on
    // to another chunk.
    for (uint32_t i = 0; i < m_nChunks && !pChunk; ++i)
        if (m_nChunkSize - m_Chunks[i].m_nUsed > nNeed)
            pChunk = &m_Chunks[i];
    if (!pChunk) {
        if (m_nChunks == kMaxChunks)
            return false;
        gfx::Device* d = RenderDevice::GetGfxDevice();
        gfx::Ref<gfx::IndexBuf> buffer;
        // A missing device takes the same failure path as a failed creation; m_nChunks is still
        // unchanged there.
        const gfx::Result r =
            d ? d->CreateIndexBuf(nBufferSize, 0, gfx::Pool::Managed, buffer) : gfx::Result::InvalidCall;
        if (gfx::Failed(r)) {
            LogDXError(r, "%s(%d): Failed to allocate %s %s index buffer (%u Kb)", "reIndexBufferList", __LINE__,
                       "MANAGED", "", m_nChunkSize / 1024);
            RenderDevice::SetResourceFailure();
            ZUB_LOG_ERROR(ZUB::g_dcDebug, "IndexBufferChunkedList: unable to allocate index buffer no.%d of size %d!\n",
                          int(m_nChunks + 1), int(m_nChunkSize));
            return false;
        }
        pChunk = &m_Chunks[m_nChunks++];
        pChunk->m_Range.Init(buffer.Get(), 0, nBufferSize / 2);
        pChunk->m_nUsed = 0;
    }
    pRange->Init(pChunk->m_Range.GetBuffer(), int(pChunk->m_nUsed), nCount);
    pChunk->m_nUsed += uint32_t(nNeed);
    return true;
}

void IndexBufferChunkedList::ReleaseAll()
{
    uint64_t nWaste = 0;
    for (uint32_t i = 0; i < m_nChunks; ++i) {
        m_Chunks[i].m_Range.Release();
        nWaste += m_nChunkSize > m_Chunks[i].m_nUsed ? m_nChunkSize - m_Chunks[i].m_nUsed : 0;
    }
    ZUB_LOG_INFO(ZUB::g_dcDebug, "IndexBufferChunkedList stats: %d buffers, %d wasted Kb\n", int(m_nChunks),
                 int(nWaste / 1024));
}

} // namespace ZAD
