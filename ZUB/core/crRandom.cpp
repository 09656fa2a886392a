#include "ZUB/core/crRandom.h"

namespace ZUB {

namespace {

// The C run-time generator of the original platform: a 32-bit linear
// congruential state with 15-bit results. Seeding uses it rather than the
// host's rand() so that a seed means the same sequence everywhere.
class CrtRand {
public:
    explicit CrtRand(uint32_t nSeed) : m_nState(nSeed) {}
    uint32_t Next()
    {
        m_nState = m_nState * 214013u + 2531011u;
        return (m_nState >> 16) & 0x7FFF;
    }
    // (rand() << 16) + rand(): below 0x80000000, bit 15 clear.
    uint32_t NextWord()
    {
        uint32_t hi = Next();
        return (hi << 16) + Next();
    }

private:
    uint32_t m_nState;
};

constexpr uint32_t kMatrix = 0x9908B0DFu;
constexpr uint32_t kUpperMask = 0x80000000u;
constexpr uint32_t kLowerMask = 0x7FFFFFFFu;
constexpr int kMiddle = 397;

inline uint32_t Twist(uint32_t a, uint32_t b, uint32_t far)
{
    uint32_t y = (a & kUpperMask) | (b & kLowerMask);
    return far ^ (y >> 1) ^ ((y & 1u) ? kMatrix : 0u);
}

} // namespace

IRandomGenerator* g_pRandom = nullptr;

int32_t IRandomGenerator::Range(int32_t nMin, int32_t nMax)
{
    if (nMin >= nMax)
        return nMin;
    // The span is taken in 64 bits: ranges wider than 2^31 - 1 stay inside
    // [min, max) instead of overflowing.
    int64_t span = static_cast<int64_t>(nMax) - nMin;
    return static_cast<int32_t>(nMin + Next() % span);
}

int32_t IRandomGenerator::Below(int32_t n)
{
    return Range(0, n);
}

void RandomGenMercenneTwister::Seed(uint32_t nSeed)
{
    CrtRand rand(nSeed);
    for (uint32_t& word : m_Words)
        word = rand.NextWord();
    m_nReadPos = 0;
}

void RandomGenMercenneTwister::Regenerate()
{
    int i = 0;
    for (; i < kWords - kMiddle; ++i)
        m_Words[i] = Twist(m_Words[i], m_Words[i + 1], m_Words[i + kMiddle]);
    for (; i < kWords - 1; ++i)
        m_Words[i] = Twist(m_Words[i], m_Words[i + 1], m_Words[i + kMiddle - kWords]);
    m_Words[kWords - 1] = Twist(m_Words[kWords - 1], m_Words[0], m_Words[kMiddle - 1]);
}

void RandomGenMercenneTwister::SetState(int32_t nReadPos, const uint32_t* pWords)
{
    m_nReadPos = nReadPos;
    for (int i = 0; i < kWords; ++i)
        m_Words[i] = pWords[i];
}

int32_t RandomGenMercenneTwister::Next()
{
    // A position outside the table (only a damaged restored state can hold
    // one) counts as exhausted.
    if (m_nReadPos < 0 || m_nReadPos >= kWords * 4 || (m_nReadPos & 3)) {
        Regenerate();
        m_nReadPos = 0;
    }
    int32_t value = static_cast<int32_t>(m_Words[m_nReadPos / 4]);
    m_nReadPos += 4;
    // The word is made positive; 0x80000000 has no positive counterpart in
    // 32 bits and becomes the largest value instead of staying negative.
    if (value == INT32_MIN)
        return INT32_MAX;
    return value < 0 ? -value : value;
}

void RandomGen250::Seed(uint32_t nSeed)
{
    CrtRand rand(nSeed);
    for (uint32_t& word : m_WordsA)
        word = rand.NextWord();
    for (uint32_t& word : m_WordsB)
        word = rand.NextWord();
    // Shift-register generators need linearly independent start words: word
    // i of each table, for i from 29 down to 0, gets bit i set and every bit
    // above it cleared, which makes the 30 low words a triangular basis of
    // bits 0 to 29.
    uint32_t setMask = 1u << 29;
    uint32_t keepMask = (1u << 30) - 1;
    for (int i = 29; i >= 0; --i) {
        m_WordsA[i] = (m_WordsA[i] | setMask) & keepMask;
        m_WordsB[i] = (m_WordsB[i] | setMask) & keepMask;
        keepMask ^= setMask;
        setMask >>= 1;
    }
    m_nPosA = 0;
    m_nPosB = 0;
}

int32_t RandomGen250::Next()
{
    // The positions stay inside their tables: Seed starts them at 0, a
    // restored state is checked before it is taken, and they wrap below.
    int i = m_nPosA / 4;
    int j = m_nPosB / 4;
    uint32_t a = m_WordsA[i] ^ m_WordsA[(i + 103) % kWordsA];
    m_WordsA[i] = a;
    uint32_t b = m_WordsB[j] ^ m_WordsB[(j + 168) % kWordsB];
    m_WordsB[j] = b;
    m_nPosA = (i + 1 == kWordsA) ? 0 : m_nPosA + 4;
    m_nPosB = (j + 1 == kWordsB) ? 0 : m_nPosB + 4;
    return static_cast<int32_t>((a ^ b) >> 1);
}

IRandomGenerator* CreateRandomGenerator()
{
    // Constructed seeded with 0.
    return new RandomGenMercenneTwister;
}

void ReleaseGlobalRandom()
{
    delete g_pRandom;
    g_pRandom = nullptr;
}

void RandomSeed(uint32_t nSeed)
{
    if (g_pRandom)
        g_pRandom->Seed(nSeed);
}

int32_t RandomNext()
{
    return g_pRandom ? g_pRandom->Next() : 0;
}

int32_t RandomRange(int32_t nMin, int32_t nMax)
{
    return g_pRandom ? g_pRandom->Range(nMin, nMax) : nMin;
}

int32_t RandomBelow(int32_t n)
{
    return g_pRandom ? g_pRandom->Below(n) : 0;
}

} // namespace ZUB
