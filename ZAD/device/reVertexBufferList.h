// Chunked vertex storage: the shared storage of all mesh geometry. Up to 60
// Managed buffers of one chunk size, each filled front to back; a request
// goes to the first chunk with more room than it needs, else to a new
// chunk. Ranges are never freed one by one (vertex ranges are padded to 32
// bytes); ReleaseAll drops every chunk and reports the waste. No lock: the
// callers serialise.
#pragma once

#include <cstdint>

#include "ZAD/device/reChunkedListInternal.h"
#include "ZAD/device/reVertexBuffer.h"

namespace ZAD {

class VertexBufferList : public IVBManager {
public:
    virtual void ReleaseAll() = 0;
};

class VertexBufferChunkedList : public VertexBufferList {
public:
    static constexpr uint32_t kMaxChunks = ChunkStore<VertexBuffer>::kMaxChunks;

    explicit VertexBufferChunkedList(uint32_t nChunkSize) : m_Store("VertexBufferChunkedList", nChunkSize) {}

    void FreeBuffer(VertexBuffer*) override {}
    bool AllocateBuffer(VertexBuffer* pRange, uint32_t nCount, uint32_t nStride, int nHint = 0) override;
    void ReleaseAll() override { m_Store.ReleaseAll(); }

    uint32_t GetChunkCount() const { return m_Store.m_nChunks; }
    uint32_t GetChunkUsed(uint32_t i) const { return i < kMaxChunks ? m_Store.m_Chunks[i].m_nUsed : 0; }
    uint32_t GetChunkSize() const { return m_Store.m_nChunkSize; }

private:
    ChunkStore<VertexBuffer> m_Store;
};

VertexBufferChunkedList* CreateVertexBufferChunkedList(uint32_t nChunkSize);

} // namespace ZAD
