// Chunked index storage: the index counterpart of VertexBufferChunkedList
// (16-bit indices, ranges not padded).
#pragma once

#include <cstdint>

#include "ZAD/reVertexBuffer.h"

namespace ZAD {

class IndexBufferList : public IIBManager {
public:
    virtual void ReleaseAll() = 0;
};

// Hands out index ranges from at most kMaxChunks buffers, each created for the same chunk size.
class IndexBufferChunkedList : public IndexBufferList {
public:
    static constexpr uint32_t kMaxChunks = 60;

    explicit IndexBufferChunkedList(uint32_t nChunkSize) : m_nChunkSize(nChunkSize) {}

    // Does nothing: a range cannot be given back on its own, so its space stays taken within the
    // chunk.
    void FreeBuffer(IndexBuffer*) override {}
    bool AllocateBuffer(IndexBuffer* pRange, uint32_t nCount, int nHint = 0) override;
    void ReleaseAll() override;

    uint32_t GetChunkCount() const { return m_nChunks; }
    // The bound is the array size, not m_nChunks: an unfilled slot below 60 reads its stored
    // count, and an index of 60 or more gives 0.
    uint32_t GetChunkUsed(uint32_t i) const { return i < kMaxChunks ? m_Chunks[i].m_nUsed : 0; }

private:
    struct Chunk {
        IndexBuffer m_Range;
        uint32_t m_nUsed = 0;
    };
    Chunk m_Chunks[kMaxChunks];
    uint32_t m_nChunks = 0;
    uint32_t m_nChunkSize;
};

IndexBufferChunkedList* CreateIndexBufferChunkedList(uint32_t nChunkSize);

} // namespace ZAD
