/*
 * Pins the number sequences of the two generators and the helpers around them. The Mersenne
 * Twister is compared with known seed words and with the standard library's engine, and the
 * two-register generator with a model kept in the test. Other tests cover ranges, reseeding and
 * the global generator. Read positions are byte offsets, four per word, so tests that look at them
 * multiply word counts by 4.
 */
#include "ZUB/core/crRandom.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <random>
#include <sstream>
#include <vector>

namespace {

using ZUB::RandomGen250;
using ZUB::RandomGenMercenneTwister;

// The original C run-time's rand() sequences for seeds 1 and 0.
TEST(RandomGenMercenneTwister, SeedWordsComeFromTheOriginalRunTimeGenerator)
{
    RandomGenMercenneTwister mt;
    mt.Seed(1);
    // Two 15-bit draws make one word, the first in the high half: 41 and 18467 give 41 * 65536 +
    // 18467 = 2705443.
    EXPECT_EQ(mt.GetWords()[0], (41u << 16) + 18467u);
    EXPECT_EQ(mt.GetWords()[1], (6334u << 16) + 26500u);
    EXPECT_EQ(mt.GetWords()[2], (19169u << 16) + 15724u);
    mt.Seed(0);
    EXPECT_EQ(mt.GetWords()[0], (38u << 16) + 7719u);
    EXPECT_EQ(mt.GetReadPos(), 0);
    for (int i = 0; i < RandomGenMercenneTwister::kWords; ++i) {
        // Since each half holds only 15 bits, bits 31 and 15 are clear in every seeded word.
        EXPECT_LT(mt.GetWords()[i], 0x80000000u);
        EXPECT_EQ(mt.GetWords()[i] & 0x8000u, 0u);
    }
}

TEST(RandomGenMercenneTwister, FirstValuesAreTheSeededWords)
{
    RandomGenMercenneTwister a, b;
    a.Seed(12345);
    b.Seed(12345);
    std::vector<uint32_t> words(a.GetWords(), a.GetWords() + RandomGenMercenneTwister::kWords);
    for (int i = 0; i < RandomGenMercenneTwister::kWords; ++i) {
        int32_t v = a.Next();
        // A seeded word has its top bit clear, so it comes out unchanged as a non-negative number.
        EXPECT_EQ(static_cast<uint32_t>(v), words[i]);
        EXPECT_EQ(b.Next(), v);
    }
    // All 624 words are read at offset 2496; the next draw regenerates them and reads the first,
    // which leaves offset 4.
    EXPECT_EQ(a.GetReadPos(), 2496);
    EXPECT_EQ(a.Next(), b.Next());
    EXPECT_EQ(a.GetReadPos(), 4);
}

// Undoes the MT19937 tempering, taking its four steps in reverse order, to get back the raw state
// word.
uint32_t Untemper(uint32_t y)
{
    y ^= y >> 18;
    // One pass is enough here because the low 17 bits of the mask are clear, so a changed bit
    // never feeds another one.
    y ^= (y << 15) & 0xEFC60000u;
    uint32_t x = y;
    // The low 7 bits are right at the start and each pass settles 7 more, so five passes cover all
    // 32.
    for (int i = 0; i < 5; ++i)
        x = y ^ ((x << 7) & 0x9D2C5680u);
    y = x;
    x = y;
    // The top 11 bits are right at the start and each pass settles 11 more.
    for (int i = 0; i < 3; ++i)
        x = y ^ (x >> 11);
    return x;
}

int32_t PositiveOf(uint32_t word)
{
    int32_t v = static_cast<int32_t>(word);
    // INT32_MIN has no positive counterpart and negating it would overflow, so it maps to the
    // largest value.
    if (v == INT32_MIN)
        return INT32_MAX;
    return v < 0 ? -v : v;
}

// After the seeded words the sequence follows the MT19937 recurrence: the
// standard engine, loaded with the same words and untempered, agrees.
TEST(RandomGenMercenneTwister, RegenerationFollowsMt19937)
{
    RandomGenMercenneTwister mt;
    mt.Seed(777);
    std::stringstream state;
    for (int i = 0; i < RandomGenMercenneTwister::kWords; ++i)
        state << mt.GetWords()[i] << ' ';
    // The engine's text form here is its words followed by the read position; 624 marks them as
    // used up, so the first reference draw regenerates.
    state << RandomGenMercenneTwister::kWords;
    std::mt19937 reference;
    state >> reference;
    ASSERT_FALSE(state.fail());
    // Skips the seeded words, so that both generators stand just before their first regeneration.
    for (int i = 0; i < RandomGenMercenneTwister::kWords; ++i)
        mt.Next();
    bool bSawHighBit = false;
    for (int i = 0; i < 3 * RandomGenMercenneTwister::kWords; ++i) {
        uint32_t word = Untemper(static_cast<uint32_t>(reference()));
        bSawHighBit |= (word & 0x80000000u) != 0;
        ASSERT_EQ(mt.Next(), PositiveOf(word)) << "draw " << i;
    }
    // Without a word that has the top bit set, the loop would not have tried the sign handling at
    // all.
    EXPECT_TRUE(bSawHighBit);
}

TEST(RandomGenMercenneTwister, WordWithOnlyTheTopBitGivesAPositiveValue)
{
    std::vector<uint32_t> words(RandomGenMercenneTwister::kWords, 5u);
    words[0] = 0x80000000u;
    // As a signed number this is -1, which is returned as 1.
    words[1] = 0xFFFFFFFFu;
    RandomGenMercenneTwister mt;
    mt.SetState(0, words.data());
    EXPECT_EQ(mt.Next(), INT32_MAX);
    EXPECT_EQ(mt.Next(), 1);
    mt.SetState(0, words.data());
    // INT32_MAX % 10 is 7, so the result is 17.
    EXPECT_EQ(mt.Range(10, 20), 10 + INT32_MAX % 10);
    EXPECT_GE(mt.Range(-5, 5), -5);
}

TEST(RandomGenMercenneTwister, DamagedPositionRegeneratesInsteadOfReadingOutside)
{
    RandomGenMercenneTwister a, b;
    a.Seed(3);
    b.Seed(3);
    a.SetState(99999, a.GetWords());
    // Reading all 624 words brings b to the point where it must regenerate from the same words
    // that a holds.
    for (int i = 0; i < RandomGenMercenneTwister::kWords; ++i)
        b.Next();
    EXPECT_EQ(a.Next(), b.Next());
}

TEST(IRandomGenerator, RangeAndBelow)
{
    RandomGenMercenneTwister a, b;
    a.Seed(9);
    b.Seed(9);
    // Empty and reversed ranges return the minimum without drawing.
    EXPECT_EQ(a.Range(5, 5), 5);
    EXPECT_EQ(a.Range(7, 3), 7);
    EXPECT_EQ(a.Below(0), 0);
    EXPECT_EQ(a.Below(-4), 0);
    // Both generators still agree, which shows that the four calls above drew nothing from a.
    EXPECT_EQ(a.Next(), b.Next());
    for (int i = 0; i < 1000; ++i) {
        int32_t v = a.Range(-3, 4);
        EXPECT_GE(v, -3);
        EXPECT_LT(v, 4);
        int32_t w = a.Below(10);
        EXPECT_GE(w, 0);
        EXPECT_LT(w, 10);
        // The span is 4294967295, which does not fit into int32_t.
        int32_t x = a.Range(INT32_MIN, INT32_MAX);
        EXPECT_LT(x, INT32_MAX);
    }
    // This is the second value for seed 9; c skips the first one so that its Range draws the same
    // value.
    int32_t next = b.Next();
    RandomGenMercenneTwister c;
    c.Seed(9);
    c.Next();
    EXPECT_EQ(c.Range(100, 200), 100 + next % 100);
}

TEST(RandomGenMercenneTwister, ReseedingRestartsTheSequence)
{
    std::unique_ptr<ZUB::IRandomGenerator> g(ZUB::CreateRandomGenerator());
    RandomGenMercenneTwister zero;
    std::vector<int32_t> first;
    // 700 draws go past the 624 seeded words, so regenerated ones are compared too.
    for (int i = 0; i < 700; ++i) {
        first.push_back(g->Next());
        EXPECT_EQ(first.back(), zero.Next());
    }
    g->Seed(0);
    for (int i = 0; i < 700; ++i)
        EXPECT_EQ(g->Next(), first[i]);
    g->Seed(1);
    EXPECT_NE(g->Next(), first[0]);
}

TEST(RandomGen250, SeedingMakesTheLowWordsIndependent)
{
    RandomGen250 r;
    r.Seed(4242);
    // Word i has bit i as its highest set bit, for example word 3 lies between 8 and 15. No such
    // word can be an XOR of lower ones, which keeps them linearly independent.
    for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(r.GetWordsA()[i] >> i, 1u) << i;
        EXPECT_EQ(r.GetWordsB()[i] >> i, 1u) << i;
    }
    EXPECT_EQ(r.GetPosA(), 0);
    EXPECT_EQ(r.GetPosB(), 0);
}

TEST(RandomGen250, SequenceCombinesBothRegisters)
{
    RandomGen250 r;
    r.Seed(17);
    // Copied before the first draw, because the model below replays the updates from the seeded
    // state.
    std::vector<uint32_t> a(r.GetWordsA(), r.GetWordsA() + RandomGen250::kWordsA);
    std::vector<uint32_t> b(r.GetWordsB(), r.GetWordsB() + RandomGen250::kWordsB);
    // Follow both registers independently for more than one lap of the
    // longer one.
    for (int n = 0; n < 1200; ++n) {
        int i = n % RandomGen250::kWordsA;
        int j = n % RandomGen250::kWordsB;
        // Near the end of a lap the partner wraps round to a word already updated in that lap: i =
        // 200 takes word 303 - 250 = 53.
        a[i] ^= a[(i + 103) % RandomGen250::kWordsA];
        b[j] ^= b[(j + 168) % RandomGen250::kWordsB];
        int32_t v = r.Next();
        // The shift drops the lowest bit and clears the sign bit, so no draw is negative.
        ASSERT_EQ(v, static_cast<int32_t>((a[i] ^ b[j]) >> 1)) << "draw " << n;
        ASSERT_GE(v, 0);
        EXPECT_EQ(r.GetPosA(), ((n + 1) % RandomGen250::kWordsA) * 4);
        EXPECT_EQ(r.GetPosB(), ((n + 1) % RandomGen250::kWordsB) * 4);
    }
    RandomGen250 again;
    again.Seed(17);
    RandomGen250 other;
    other.Seed(18);
    int nSame = 0;
    for (int n = 0; n < 100; ++n)
        nSame += again.Next() == other.Next();
    // Different sequences may still share a value by chance, so a few matches are allowed.
    EXPECT_LT(nSame, 5);
}

TEST(GlobalRandom, DrawsFromTheGlobalGeneratorWhileItExists)
{
    // Without a global generator, RandomRange falls back to its minimum and RandomNext to 0.
    EXPECT_EQ(ZUB::g_pRandom, nullptr);
    EXPECT_EQ(ZUB::RandomRange(3, 9), 3);
    EXPECT_EQ(ZUB::RandomNext(), 0);
    ZUB::g_pRandom = ZUB::CreateRandomGenerator();
    ZUB::RandomSeed(1);
    EXPECT_EQ(ZUB::RandomNext(), static_cast<int32_t>((41u << 16) + 18467u));
    int32_t v = ZUB::RandomBelow(6);
    EXPECT_GE(v, 0);
    EXPECT_LT(v, 6);
    ZUB::ReleaseGlobalRandom();
    EXPECT_EQ(ZUB::g_pRandom, nullptr);
}

} // namespace
