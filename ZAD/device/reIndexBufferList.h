// Chunked index storage: the index counterpart of VertexBufferChunkedList
// (16-bit indices, ranges not padded).
#pragma once

#include <cstdint>

#include "ZAD/device/reChunkedListInternal.h"
#include "ZAD/device/reVertexBuffer.h"

namespace ZAD {

// An index range manager whose storage can also be released as a whole.
class IndexBufferList : public IIBManager {
public:
    virtual void ReleaseAll() = 0;
};

class IndexBufferChunkedList : public IndexBufferList {
public:
    static constexpr uint32_t kMaxChunks = ChunkStore<IndexBuffer>::kMaxChunks;

    explicit IndexBufferChunkedList(uint32_t nChunkSize) : m_Store("IndexBufferChunkedList", nChunkSize) {}

    // Does nothing because a chunk records only how far it is filled, not which ranges lie in it.
    void FreeBuffer(IndexBuffer*) override {}
    bool AllocateBuffer(IndexBuffer* pRange, uint32_t nCount, int nHint = 0) override;
    void ReleaseAll() override { m_Store.ReleaseAll(); }

    uint32_t GetChunkCount() const { return m_Store.m_nChunks; }
    // Past the array this gives 0 instead of reading out of bounds; slots not yet filled also give
    // 0.
    uint32_t GetChunkUsed(uint32_t i) const { return i < kMaxChunks ? m_Store.m_Chunks[i].m_nUsed : 0; }

private:
    ChunkStore<IndexBuffer> m_Store;
};

IndexBufferChunkedList* CreateIndexBufferChunkedList(uint32_t nChunkSize);

} // namespace ZAD
