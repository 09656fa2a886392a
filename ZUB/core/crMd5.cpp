// MD5 as RFC 1321 describes it. The original platform could hand this to a
// system library; here the built-in code always serves, and it gives the
// same digests.
#include "ZUB/core/crMd5.h"

#include "ZUB/core/crHashBlocksInternal.h"

#include <cstring>
#include <utility>

namespace ZUB {

namespace {

const uint8_t s_aPadding[64] = {0x80};

inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline uint32_t ReadLE32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void WriteLE32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// Per-round shift amounts and the sine-derived constants of the algorithm.
constexpr int s_aShift[64] = {
    7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
    5, 9, 14, 20, 5, 9, 14, 20, 5, 9, 14, 20, 5, 9, 14, 20,
    4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
    6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

constexpr uint32_t s_aSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// Step I of the 64: the working words rotate one place per step, so step I
// updates v[-I mod 4] from the three after it. With I a constant every
// index, shift and constant is fixed and the words stay in registers.
template <int I>
inline void Step(uint32_t (&v)[4], const uint32_t (&x)[16])
{
    uint32_t& a = v[(4 - I % 4) % 4];
    const uint32_t b = v[(5 - I % 4) % 4], c = v[(6 - I % 4) % 4], d = v[(7 - I % 4) % 4];
    uint32_t f;
    int g;
    if constexpr (I < 16) {
        f = d ^ (b & (c ^ d)); // (b & c) | (~b & d)
        g = I;
    } else if constexpr (I < 32) {
        f = c ^ (d & (b ^ c)); // (b & d) | (c & ~d)
        g = (5 * I + 1) & 15;
    } else if constexpr (I < 48) {
        f = b ^ c ^ d;
        g = (3 * I + 5) & 15;
    } else {
        f = c ^ (b | ~d);
        g = (7 * I) & 15;
    }
    a = b + Rotl(a + f + s_aSine[I] + x[g], s_aShift[I]);
}

template <int... I>
inline void AllSteps(uint32_t (&v)[4], const uint32_t (&x)[16], std::integer_sequence<int, I...>)
{
    (Step<I>(v, x), ...);
}

} // namespace

char HexDigit(unsigned nValue)
{
    return "0123456789abcdef"[nValue & 15];
}

void MD5Hash::Init()
{
    m_aCount[0] = m_aCount[1] = 0;
    m_aState[0] = 0x67452301;
    m_aState[1] = 0xEFCDAB89;
    m_aState[2] = 0x98BADCFE;
    m_aState[3] = 0x10325476;
    std::memset(m_aDigest, 0, sizeof m_aDigest);
    std::memset(m_szHexDigest, 0, sizeof m_szHexDigest);
}

void MD5Hash::Transform(const uint8_t* pBlock)
{
    uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = ReadLE32(pBlock + 4 * i);
    uint32_t v[4] = {m_aState[0], m_aState[1], m_aState[2], m_aState[3]};
    // Unrolled: the 64 steps as straight code.
    AllSteps(v, x, std::make_integer_sequence<int, 64>{});
    // After 64 steps (a multiple of four) each word is back in its place.
    for (int i = 0; i < 4; ++i)
        m_aState[i] += v[i];
}

void MD5Hash::Update(const void* pData, size_t nLength)
{
    const uint8_t* p = static_cast<const uint8_t*>(pData);
    size_t nUsed = (m_aCount[0] >> 3) & 63;
    uint64_t nBits = (uint64_t(m_aCount[1]) << 32 | m_aCount[0]) + uint64_t(nLength) * 8;
    m_aCount[0] = uint32_t(nBits);
    m_aCount[1] = uint32_t(nBits >> 32);

    FeedHashBlocks(m_aBuffer, nUsed, p, nLength, [this](const uint8_t* pBlock) { Transform(pBlock); });
}

void MD5Hash::Final()
{
    uint8_t aBits[8];
    WriteLE32(aBits, m_aCount[0]);
    WriteLE32(aBits + 4, m_aCount[1]);
    size_t nUsed = (m_aCount[0] >> 3) & 63;
    size_t nPad = nUsed < 56 ? 56 - nUsed : 120 - nUsed;
    Update(s_aPadding, nPad);
    Update(aBits, 8);
    for (int i = 0; i < 4; ++i)
        WriteLE32(m_aDigest + 4 * i, m_aState[i]);
    for (int i = 0; i < 16; ++i) {
        m_szHexDigest[2 * i] = HexDigit(m_aDigest[i] >> 4);
        m_szHexDigest[2 * i + 1] = HexDigit(m_aDigest[i]);
    }
    m_szHexDigest[32] = 0;
}

IHash* CreateMD5Hash()
{
    return new MD5Hash;
}

} // namespace ZUB
