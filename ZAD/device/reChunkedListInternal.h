// The chunk records shared by the chunked vertex and index lists: the
// search for a chunk with room, the refusal of requests no chunk can hold,
// and the waste report when all chunks go.
#pragma once

#include <cstdint>

#include "ZUB/core/crDebug.h"

namespace ZAD {

template <class Range>
class ChunkStore {
public:
    static constexpr uint32_t kMaxChunks = 60;

    struct Chunk {
        Range m_Range;
        uint32_t m_nUsed = 0;
    };

    ChunkStore(const char* szName, uint32_t nChunkSize) : m_szName(szName), m_nChunkSize(nChunkSize) {}

    // A request larger than a whole chunk fits no chunk (attaching it would
    // hand out a range past the buffer's end): refused with a log line.
    bool Fits(uint64_t nNeed, uint32_t nBufferSize) const
    {
        if (nNeed <= nBufferSize)
            return true;
        ZUB_LOG_ERROR(ZUB::g_dcDebug, "%s: %llu bytes do not fit a chunk of %u bytes", m_szName,
                      (unsigned long long)nNeed, nBufferSize);
        return false;
    }
    // The first chunk, in creation order, with more room than nNeed.
    Chunk* FindRoom(uint64_t nNeed)
    {
        for (uint32_t i = 0; i < m_nChunks; ++i)
            if (m_nChunkSize - m_Chunks[i].m_nUsed > nNeed)
                return &m_Chunks[i];
        return nullptr;
    }
    bool IsFull() const { return m_nChunks == kMaxChunks; }
    Chunk& Add()
    {
        Chunk& c = m_Chunks[m_nChunks++];
        c.m_nUsed = 0;
        return c;
    }
    // Releases every chunk and logs their count and the bytes never used.
    void ReleaseAll()
    {
        uint64_t nWaste = 0;
        for (uint32_t i = 0; i < m_nChunks; ++i) {
            m_Chunks[i].m_Range.Release();
            nWaste += m_nChunkSize > m_Chunks[i].m_nUsed ? m_nChunkSize - m_Chunks[i].m_nUsed : 0;
        }
        ZUB_LOG_INFO(ZUB::g_dcDebug, "%s stats: %d buffers, %d wasted Kb\n", m_szName, int(m_nChunks),
                     int(nWaste / 1024));
    }

    const char* m_szName;
    Chunk m_Chunks[kMaxChunks];
    uint32_t m_nChunks = 0;
    uint32_t m_nChunkSize;
};

} // namespace ZAD
