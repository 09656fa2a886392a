// Reproducible random generators.
//
// Randomness that must repeat (and be saved with a game) comes from
// generator objects behind IRandomGenerator. RandomGenMercenneTwister is the
// program's generator: the game session owns one seeded with 0, and the
// application keeps a global one seeded with the tick count. RandomGen250
// is a combined R250/R521 shift-register generator with the same pattern.
//
// Both seed their words from the 15-bit linear congruential rand() of the
// original C run-time, carried here privately so that a seed gives the same
// sequence on every platform. Their whole state is a read position (a byte
// offset into the words, as saved games store it) and the word tables, so
// it can be written and read back field by field.
#pragma once

#include <cstdint>

#include "ZUB/core/crDebug.h"

namespace ZUB {

class IPersistStream;

class IRandomGenerator {
public:
    virtual ~IRandomGenerator() = default;
    // min + Next() modulo (max - min) when min < max; otherwise min, without
    // drawing.
    virtual int32_t Range(int32_t nMin, int32_t nMax);
    // Range(0, n).
    virtual int32_t Below(int32_t n);
    // The next value, from 0 to 2^31 - 1.
    virtual int32_t Next() = 0;
    // Restarts the sequence; the same seed gives the same sequence.
    virtual void Seed(uint32_t nSeed) = 0;
    // Writes or reads the whole state through a persistent stream (a label
    // with the class name, the position, the words); a damaged state read
    // back is refused and leaves the generator as it was.
    virtual ErrorCategory Persist(IPersistStream* pStream) = 0;
};

// Mersenne-twister state without tempering: the first 624 values after a
// seed are the seeded words themselves.
class RandomGenMercenneTwister : public IRandomGenerator {
public:
    static constexpr int kWords = 624;

    RandomGenMercenneTwister() { Seed(0); }
    int32_t Next() override;
    void Seed(uint32_t nSeed) override;
    ErrorCategory Persist(IPersistStream* pStream) override;

    // Byte offset of the next word to read: 0 to 2,496 in steps of 4.
    int32_t GetReadPos() const { return m_nReadPos; }
    const uint32_t* GetWords() const { return m_Words; }
    // Restores a saved state: the read position and kWords words. A
    // position outside the table makes the next draw regenerate.
    void SetState(int32_t nReadPos, const uint32_t* pWords);

private:
    void Regenerate();

    int32_t m_nReadPos = 0;
    uint32_t m_Words[kWords] = {};
};

// R250 and R521 shift registers combined by exclusive-or.
class RandomGen250 : public IRandomGenerator {
public:
    static constexpr int kWordsA = 250;
    static constexpr int kWordsB = 521;

    RandomGen250() { Seed(0); }
    int32_t Next() override;
    void Seed(uint32_t nSeed) override;
    ErrorCategory Persist(IPersistStream* pStream) override;

    // Byte offsets into the tables: 0 to 996 and 0 to 2,080 in steps of 4.
    int32_t GetPosA() const { return m_nPosA; }
    int32_t GetPosB() const { return m_nPosB; }
    const uint32_t* GetWordsA() const { return m_WordsA; }
    const uint32_t* GetWordsB() const { return m_WordsB; }

private:
    uint32_t m_WordsA[kWordsA] = {};
    uint32_t m_WordsB[kWordsB] = {};
    int32_t m_nPosA = 0;
    int32_t m_nPosB = 0;
};

// A new RandomGenMercenneTwister seeded with 0; the caller deletes it.
IRandomGenerator* CreateRandomGenerator();

// The global generator: the application creates it with
// CreateRandomGenerator and seeds it with the tick count at start-up; null
// before that and after ReleaseGlobalRandom. The functions below draw from
// it; while it is null, Next and Below give 0 and Range its minimum.
extern IRandomGenerator* g_pRandom;
// Deletes the global generator and sets the pointer to null.
void ReleaseGlobalRandom();
void RandomSeed(uint32_t nSeed);
int32_t RandomNext();
int32_t RandomRange(int32_t nMin, int32_t nMax);
int32_t RandomBelow(int32_t n);

} // namespace ZUB
