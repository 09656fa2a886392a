/*
 * Computes SHA-1 digests piece by piece: Init loads the starting state, Update hands input to
 * Transform as 64-byte blocks, and Final pads the message and writes the state out big-endian.
 * m_nBytes carries the message length between calls, and its low six bits double as the fill of
 * m_aBuffer. Digest runs the whole sequence on a local object.
 */
#include "ZUB/core/crSha1.h"

#include "ZUB/core/crHashBlocksInternal.h"

#include <cstring>

namespace ZUB {

namespace {

// n must stay within 1 to 31, since a shift by 32 is undefined; the callers use 1, 5 and 30.
inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline uint32_t ReadBE32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

} // namespace

void Sha1::Init()
{
    m_aState[0] = 0x67452301;
    m_aState[1] = 0xEFCDAB89;
    m_aState[2] = 0x98BADCFE;
    m_aState[3] = 0x10325476;
    m_aState[4] = 0xC3D2E1F0;
    m_nBytes = 0;
}

void Sha1::Transform(const uint8_t* pBlock)
{
    uint32_t w[80];
    for (int i = 0; i < 16; ++i)
        w[i] = ReadBE32(pBlock + 4 * i);
    for (int i = 16; i < 80; ++i)
        w[i] = Rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = m_aState[0], b = m_aState[1], c = m_aState[2], d = m_aState[3], e = m_aState[4];
    for (int i = 0; i < 80; ++i) {
        uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        uint32_t t = Rotl(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = Rotl(b, 30);
        b = a;
        a = t;
    }
    m_aState[0] += a;
    m_aState[1] += b;
    m_aState[2] += c;
    m_aState[3] += d;
    m_aState[4] += e;
}

void Sha1::Update(const void* pData, size_t nLength)
{
    const uint8_t* p = static_cast<const uint8_t*>(pData);
    size_t nUsed = size_t(m_nBytes & 63);
    m_nBytes += nLength;
    FeedHashBlocks(m_aBuffer, nUsed, p, nLength, [this](const uint8_t* pBlock) { Transform(pBlock); });
}

void Sha1::Final(uint8_t* pDigest)
{
    // Taken before the padding goes in, because Update adds the padding to m_nBytes too.
    uint64_t nBits = m_nBytes * 8;
    static const uint8_t s_aPad[64] = {0x80};
    size_t nUsed = size_t(m_nBytes & 63);
    // Pads to 56 bytes modulo 64, leaving room for the length: 3 used bytes take 53, while 60 take
    // 60 and spill into another block. The longest pad, at 56 used, is exactly the 64 bytes of
    // s_aPad.
    Update(s_aPad, nUsed < 56 ? 56 - nUsed : 120 - nUsed);
    uint8_t aLength[8];
    for (int i = 0; i < 8; ++i)
        aLength[i] = uint8_t(nBits >> (56 - 8 * i));
    Update(aLength, 8);
    for (int i = 0; i < 5; ++i) {
        pDigest[4 * i] = uint8_t(m_aState[i] >> 24);
        pDigest[4 * i + 1] = uint8_t(m_aState[i] >> 16);
        pDigest[4 * i + 2] = uint8_t(m_aState[i] >> 8);
        pDigest[4 * i + 3] = uint8_t(m_aState[i]);
    }
}

void Sha1::Digest(const void* pData, size_t nLength, uint8_t* pDigest)
{
    Sha1 h;
    h.Update(pData, nLength);
    h.Final(pDigest);
}

} // namespace ZUB
