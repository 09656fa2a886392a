/*
 * Saves random generators to a memory block through a persist stream, restores them, and then
 * loads damaged copies. RoundTrip yields the saved bytes, the tests patch a position field or cut
 * the end off, and LoadBytes feeds the result back. Persist reports success as a null error, so a
 * damaged copy must give a non-null one.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "ZUB/core/crPersistStream.h"
#include "ZUB/core/crRandom.h"
#include "ZUB/fs/fsBlockStream.h"

using namespace ZUB;

namespace {

RCPtr<IPersistStream> Stream(int nMode, const RCPtr<IBlock>& pBlock)
{
    RCPtr<IPersistStream> p;
    EXPECT_EQ(CreatePersistStream(nMode, pBlock, p), nullptr);
    return p;
}

// Saves a generator after some draws, restores it into a fresh one and
// checks that both continue alike; returns the saved bytes.
template <class Gen>
std::vector<uint8_t> RoundTrip(size_t nExpectedSize)
{
    // The 1000 draws leave the generator in mid-sequence, and the 2000 compared draws run on past
    // further state updates.
    Gen a;
    a.Seed(1234);
    for (int i = 0; i < 1000; ++i)
        a.Next();
    RCPtr<IBlock> pBlock;
    EXPECT_EQ(CreateMemBlock(pBlock, 256), nullptr);
    // The temporary stream lives until the end of the full expression, so the raw pointer from Get
    // stays valid during Persist.
    EXPECT_EQ(a.Persist(Stream(kPersistWrite, pBlock).Get()), nullptr);
    EXPECT_EQ(pBlock->GetSize(), nExpectedSize);
    Gen b;
    EXPECT_EQ(b.Persist(Stream(kPersistRead, pBlock).Get()), nullptr);
    for (int i = 0; i < 2000; ++i)
        EXPECT_EQ(a.Next(), b.Next()) << i;
    std::vector<uint8_t> bytes(pBlock->GetSize());
    pBlock->Read(0, bytes.data(), (uint32_t)bytes.size());
    return bytes;
}

ErrorCategory LoadBytes(IRandomGenerator& gen, const std::vector<uint8_t>& bytes)
{
    RCPtr<IBlock> pBlock;
    CreateMemBlock(pBlock, 256);
    pBlock->SetSize((uint32_t)bytes.size());
    pBlock->Write(0, bytes.data(), (uint32_t)bytes.size());
    return gen.Persist(Stream(kPersistRead, pBlock).Get());
}

void PutI32(std::vector<uint8_t>& v, size_t nAt, int32_t n)
{
    // Writes the lowest byte first; the cast to unsigned gives a negative position its two's
    // complement bytes.
    for (int i = 0; i < 4; ++i)
        v[nAt + i] = (uint8_t)((uint32_t)n >> (8 * i));
}

} // namespace

TEST(crRandomPersist, MersenneTwisterRoundTripAndDamage)
{
    std::vector<uint8_t> bytes = RoundTrip<RandomGenMercenneTwister>(4 + 624 * 4);
    // 1000 draws: one regeneration, then 376 words read.
    EXPECT_EQ(bytes[0] | (bytes[1] << 8), 376 * 4);

    RandomGenMercenneTwister fresh, g;
    // Positions are byte offsets: -4 is negative, 2497 and 2500 lie past 624 * 4 = 2496, and 6 is
    // not a multiple of 4.
    for (int32_t nPos : {-4, 2497, 2500, 6}) {
        std::vector<uint8_t> bad = bytes;
        PutI32(bad, 0, nPos);
        EXPECT_EQ(LoadBytes(g, bad), g_szPersistError) << nPos;
    }
    EXPECT_NE(LoadBytes(g, std::vector<uint8_t>(bytes.begin(), bytes.end() - 1)), nullptr);
    // Failed loads left the generator untouched.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(g.Next(), fresh.Next());
    std::vector<uint8_t> exhausted = bytes;
    // 2496 means that every word has been read, which is a legal state.
    PutI32(exhausted, 0, 2496);
    EXPECT_EQ(LoadBytes(g, exhausted), nullptr);
}

TEST(crRandomPersist, R250RoundTripAndDamage)
{
    std::vector<uint8_t> bytes = RoundTrip<RandomGen250>(8 + (250 + 521) * 4);
    // 1000 draws: positions 1000 mod 250 and 1000 mod 521 words.
    EXPECT_EQ(bytes[0] | (bytes[1] << 8), 0);
    // 1000 - 521 = 479 words, stored as the byte offset 1916.
    EXPECT_EQ(bytes[4] | (bytes[5] << 8), 479 * 4);
    RandomGen250 g;
    for (size_t nAt : {0u, 4u}) {
        std::vector<uint8_t> bad = bytes;
        // 1000 = 250 * 4 and 2084 = 521 * 4 are the first offsets past the end of each register.
        PutI32(bad, nAt, nAt == 0 ? 1000 : 2084);
        EXPECT_EQ(LoadBytes(g, bad), g_szPersistError) << nAt;
    }
    EXPECT_NE(LoadBytes(g, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 100)), nullptr);
}
