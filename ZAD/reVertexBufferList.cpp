/*
 * Carves vertex ranges out of a few equally sized managed buffers, so that many small meshes share
 * one device buffer. A request goes to the first chunk with room; when none has it, a new chunk is
 * created until the slots run out. Each chunk keeps only a fill mark that moves forward, and
 * ReleaseAll lets go of the buffers together and logs the unused tails.
 */
#include "ZAD/reVertexBufferList.h"

#include "ZAD/crLog.h"
#include "ZAD/reRenderDevice.h"

namespace ZAD {

VertexBufferChunkedList* CreateVertexBufferChunkedList(uint32_t nChunkSize)
{
    return new VertexBufferChunkedList(nChunkSize);
}

bool VertexBufferChunkedList::AllocateBuffer(VertexBuffer* pRange, uint32_t nCount, uint32_t nStride, int)
{
    // Multiplied in 64 bits so that a huge request cannot wrap to a small size and pass the check
    // below: 65536 x 65536 would be 0 in 32 bits.
    const uint64_t nNeed = uint64_t(nCount) * nStride;
    // A request larger than a whole chunk fits no chunk; attaching it would
    // hand out a range past the buffer's end.
    if (nNeed > m_nChunkSize) {
        ZUB_LOG_ERROR(ZUB::g_dcDebug, "VertexBufferChunkedList: %llu bytes do not fit a chunk of %u bytes",
                      (unsigned long long)nNeed, m_nChunkSize);
        return false;
    }
    Chunk* pChunk = nullptr;
    // The comparison is strict: with 512 of 1024 bytes used, a request for exactly 512 does not
    // match and goes on to another chunk.
    for (uint32_t i = 0; i < m_nChunks && !pChunk; ++i)
        if (m_nChunkSize - m_Chunks[i].m_nUsed > nNeed)
            pChunk = &m_Chunks[i];
    if (!pChunk) {
        if (m_nChunks == kMaxChunks)
            return false;
        gfx::Device* d = RenderDevice::GetGfxDevice();
        gfx::Ref<gfx::VertexBuf> buffer;
        // A missing device is turned into a failed result, so it takes the same logging path as a
        // refused creation.
        const gfx::Result r =
            d ? d->CreateVertexBuf(m_nChunkSize, 0, 0, gfx::Pool::Managed, buffer) : gfx::Result::InvalidCall;
        if (gfx::Failed(r)) {
            LogDXError(r, "%s(%d): Failed to allocate %s %s vertex buffer (%u Kb)", "reVertexBufferList", __LINE__,
                       "MANAGED", "", m_nChunkSize / 1024);
            RenderDevice::SetResourceFailure();
            ZUB_LOG_ERROR(ZUB::g_dcDebug, "VertexBufferChunkedList: unable to allocate vertex buffer no.%d of size %d!\n",
                          int(m_nChunks + 1), int(m_nChunkSize));
            return false;
        }
        // The slot is counted only after the buffer exists, so a failed creation leaves the chunk
        // count as it was.
        pChunk = &m_Chunks[m_nChunks++];
        // Stride 1 makes the chunk's own range count bytes.
        pChunk->m_Range.Init(buffer.Get(), 0, m_nChunkSize, 1);
        pChunk->m_nUsed = 0;
    }
    pRange->Init(pChunk->m_Range.GetBuffer(), int(pChunk->m_nUsed), nCount, nStride);
    // The next range starts on a multiple of 32 bytes: 100 bytes taken from an empty chunk move
    // the mark to (100 + 31) & ~31 = 128.
    pChunk->m_nUsed = uint32_t((pChunk->m_nUsed + nNeed + 31) & ~uint64_t(31));
    return true;
}

void VertexBufferChunkedList::ReleaseAll()
{
    uint64_t nWaste = 0;
    for (uint32_t i = 0; i < m_nChunks; ++i) {
        m_Chunks[i].m_Range.Release();
        // Rounding can carry the mark past the chunk's end (100 used of 100 becomes 128), so such
        // a chunk counts as no waste instead of wrapping below zero.
        nWaste += m_nChunkSize > m_Chunks[i].m_nUsed ? m_nChunkSize - m_Chunks[i].m_nUsed : 0;
    }
    ZUB_LOG_INFO(ZUB::g_dcDebug, "VertexBufferChunkedList stats: %d buffers, %d wasted Kb\n", int(m_nChunks),
                 int(nWaste / 1024));
}

} // namespace ZAD
