// Feeds bytes to a 64-byte-block digest: tops up the partial block kept in
// aBuffer (nUsed bytes), hands every whole block to transform,
// and keeps the remainder. MD5 and SHA-1 share this buffering.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ZUB {

template <class Transform>
void FeedHashBlocks(uint8_t (&aBuffer)[64], size_t nUsed, const uint8_t* p, size_t nLength, Transform transform)
{
    if (nUsed) {
        size_t nTake = 64 - nUsed;
        if (nLength < nTake) {
            std::memcpy(aBuffer + nUsed, p, nLength);
            return;
        }
        std::memcpy(aBuffer + nUsed, p, nTake);
        transform(aBuffer);
        p += nTake;
        nLength -= nTake;
    }
    for (; nLength >= 64; p += 64, nLength -= 64)
        transform(p);
    if (nLength)
        std::memcpy(aBuffer, p, nLength);
}

} // namespace ZUB
