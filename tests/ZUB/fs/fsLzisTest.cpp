#include "ZUB/fs/fsLzis.h"

#include "tests/ZUB/fs/fsCodecTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace {

using ZUBTest::Bits;

std::vector<uint8_t> Encode(const std::vector<uint8_t>& src, uint32_t nMethod)
{
    ZUB::LZIS::Params params;
    EXPECT_TRUE(ZUB::LZIS::GetMethodParams(nMethod, params));
    std::vector<uint8_t> out(src.size() * 4 / 3 + 218);
    uint32_t n = uint32_t(out.size());
    EXPECT_TRUE(ZUB::LZIS::Encode(src.data(), uint32_t(src.size()), out.data(), n, params));
    out.resize(n);
    return out;
}

bool Decode(const std::vector<uint8_t>& src, std::vector<uint8_t>& out, uint32_t nCapacity)
{
    out.assign(nCapacity, 0);
    uint32_t n = nCapacity;
    bool bOk = ZUB::LZIS::Decode(src.data(), uint32_t(src.size()), out.data(), n);
    out.resize(bOk ? n : 0);
    return bOk;
}

// The symbols with a code in each table of a stream.
void UsedSymbols(const std::vector<uint8_t>& stream, std::set<int>& lit, std::set<int>& dist)
{
    ZUBTest::BitCursor in(stream);
    uint32_t w = in.Get(2) + 2;
    for (int s = 0; s < 286; ++s)
        if (in.Get(w))
            lit.insert(s);
    w = in.Get(2) + 2;
    for (int s = 0; s < 60; ++s)
        if (in.Get(w))
            dist.insert(s);
}

// Stream header with every literal/length symbol in `lit` and every
// distance symbol in `dist` given the same code length.
Bits Tables(const std::set<int>& lit, uint32_t nLitLen, const std::set<int>& dist, uint32_t nDistLen)
{
    Bits b;
    b.Put(1, 2); // width 3
    for (int s = 0; s < 286; ++s)
        b.Put(lit.count(s) ? nLitLen : 0, 3);
    b.Put(1, 2);
    for (int s = 0; s < 60; ++s)
        b.Put(dist.count(s) ? nDistLen : 0, 3);
    return b;
}

TEST(LZIS, EmptyPageAndShortSources)
{
    std::vector<uint8_t> dec;
    EXPECT_TRUE(Encode({}, 2).empty());
    EXPECT_TRUE(Decode({}, dec, 10));
    EXPECT_TRUE(dec.empty());
    EXPECT_FALSE(Decode({1, 2, 3, 4, 5}, dec, 10));
}

TEST(LZIS, ThreeHundredEqualBytesAreLiteralAndTwoMatchesWithEveryMethod)
{
    std::vector<uint8_t> src(300, 'k');
    for (uint32_t m = 1; m <= 3; ++m) {
        std::vector<uint8_t> enc = Encode(src, m);
        std::set<int> lit, dist;
        UsedSymbols(enc, lit, dist);
        // 'k', length 258 (symbol 284), length 41 (base 35: symbol 272), end.
        EXPECT_EQ(lit, (std::set<int>{'k', 272, 284, 285})) << m;
        // Distance 1 is symbol 0; the lone symbol is paired with symbol 1.
        EXPECT_EQ(dist, (std::set<int>{0, 1})) << m;
        std::vector<uint8_t> dec;
        ASSERT_TRUE(Decode(enc, dec, 300));
        EXPECT_EQ(dec, src);
    }
}

// Eight literal/length symbols of 3 bits, coded in symbol order:
// a=0 b=1 c=2 d=3 e=4 f=5 256 (length 3)=6 285 (end)=7.
const std::set<int> kLit8 = {'a', 'b', 'c', 'd', 'e', 'f', 256, 285};

TEST(LZIS, DistanceSymbolsCarryTheLowExtraBit)
{
    struct Case {
        int nSym1, nSym2;
        const char* szExpected;
    };
    for (Case c : {Case{1, 2, "ababa"}, Case{3, 4, "abcabc"}}) {
        for (int nSym : {c.nSym1, c.nSym2}) {
            Bits b = Tables(kLit8, 3, {c.nSym1, c.nSym2}, 1);
            b.Put(0, 3).Put(1, 3);
            if (c.nSym1 == 3)
                b.Put(2, 3);
            b.Put(6, 3).Put(nSym == c.nSym1 ? 0 : 1, 1).Put(7, 3);
            std::vector<uint8_t> dec;
            ASSERT_TRUE(Decode(b.Bytes(), dec, 100)) << nSym;
            EXPECT_EQ(std::string(dec.begin(), dec.end()), c.szExpected) << nSym;
        }
    }
    // The encoder sends distance 2 as symbol 2 and distance 3 as symbol 4.
    std::string ab = "abababababababababab", abc = "abcabcabcabcabcabcabc";
    std::set<int> l1, d1, l2, d2;
    UsedSymbols(Encode(std::vector<uint8_t>(ab.begin(), ab.end()), 2), l1, d1);
    UsedSymbols(Encode(std::vector<uint8_t>(abc.begin(), abc.end()), 2), l2, d2);
    EXPECT_EQ(d1, (std::set<int>{0, 2}));
    EXPECT_EQ(d2, (std::set<int>{0, 4}));
}

TEST(LZIS, EveryMethodRoundTrips)
{
    std::vector<std::vector<uint8_t>> inputs = {ZUBTest::TextBytes(32768, 11), ZUBTest::RandomBytes(4000, 12),
                                                std::vector<uint8_t>(70000, 0), ZUBTest::TextBytes(1, 13),
                                                ZUBTest::TextBytes(2, 14), ZUBTest::TextBytes(100000, 15)};
    for (uint32_t m = 1; m <= 3; ++m) {
        for (const auto& src : inputs) {
            std::vector<uint8_t> dec;
            ASSERT_TRUE(Decode(Encode(src, m), dec, uint32_t(src.size()))) << m << " " << src.size();
            EXPECT_EQ(dec, src);
        }
    }
    std::vector<uint8_t> text = ZUBTest::TextBytes(32768, 16);
    EXPECT_LT(Encode(text, 2).size(), text.size() / 2);
}

TEST(LZIS, EncoderRefusesBadParameters)
{
    uint8_t in[4] = {1, 2, 3, 4}, out[64];
    for (ZUB::LZIS::Params p : {ZUB::LZIS::Params{0, 0, 0}, ZUB::LZIS::Params{9, 0, 0}, ZUB::LZIS::Params{2, 4, 5}}) {
        uint32_t n = sizeof(out);
        EXPECT_FALSE(ZUB::LZIS::Encode(in, 4, out, n, p));
    }
    ZUB::LZIS::Params p;
    EXPECT_FALSE(ZUB::LZIS::GetMethodParams(4, p));
    ASSERT_TRUE(ZUB::LZIS::GetMethodParams(2, p));
    uint32_t n = 5;
    EXPECT_FALSE(ZUB::LZIS::Encode(in, 4, out, n, p));
    n = 40; // the tables alone need more
    EXPECT_FALSE(ZUB::LZIS::Encode(in, 4, out, n, p));
}

TEST(LZIS, DamagedStreamsAreRefused)
{
    std::vector<uint8_t> dec;
    // The end symbol first.
    EXPECT_FALSE(Decode(Tables(kLit8, 3, {0, 1}, 1).Put(7, 3).Bytes(), dec, 100));
    // A match reaching before the output: 'a', then length 3 at distance 2.
    EXPECT_FALSE(Decode(Tables(kLit8, 3, {1, 2}, 1).Put(0, 3).Put(6, 3).Put(0, 1).Put(7, 3).Bytes(), dec, 100));
    // More output than the capacity.
    Bits ok = Tables(kLit8, 3, {0, 1}, 1).Put(0, 3).Put(6, 3).Put(0, 1).Put(7, 3);
    EXPECT_TRUE(Decode(ok.Bytes(), dec, 4));
    EXPECT_EQ(std::string(dec.begin(), dec.end()), "aaaa");
    EXPECT_FALSE(Decode(ok.Bytes(), dec, 3));
    // A match of distance 8 ending exactly at the capacity: "abcdefab" and
    // "abc" again; distance 8 is symbol 11 with no extra bits.
    Bits far = Tables(kLit8, 3, {10, 11}, 1);
    for (uint32_t c : {0, 1, 2, 3, 4, 5, 0, 1})
        far.Put(c, 3);
    far.Put(6, 3).Put(1, 1).Put(7, 3);
    EXPECT_TRUE(Decode(far.Bytes(), dec, 11));
    EXPECT_EQ(std::string(dec.begin(), dec.end()), "abcdefababc");
    EXPECT_FALSE(Decode(far.Bytes(), dec, 10));
    // A literal exactly at the capacity, not one past it.
    Bits two = Tables(kLit8, 3, {0, 1}, 1).Put(0, 3).Put(1, 3).Put(7, 3);
    EXPECT_TRUE(Decode(two.Bytes(), dec, 2));
    EXPECT_FALSE(Decode(two.Bytes(), dec, 1));
    // A whole byte after the end symbol.
    std::vector<uint8_t> trailing = Encode(ZUBTest::TextBytes(1000, 21), 2);
    trailing.push_back(0);
    EXPECT_FALSE(Decode(trailing, dec, 1000));
    // Cut short.
    std::vector<uint8_t> cut = Encode(ZUBTest::TextBytes(1000, 21), 2);
    cut.resize(cut.size() - 3);
    EXPECT_FALSE(Decode(cut, dec, 1000));
    // Over-full table: eight literal codes of 2 bits.
    EXPECT_FALSE(Decode(Tables({'a', 'b', 'c', 'd', 'e', 'f', 'g', 285}, 2, {}, 0).Put(0, 16).Bytes(), dec, 100));
    // Over-full but with a power-of-two counter: four codes of 1 bit.
    EXPECT_FALSE(Decode(Tables({'a', 'b', 'c', 285}, 1, {}, 0).Put(0, 16).Bytes(), dec, 100));
    // A pattern that is no code of an incomplete table: 'a' = 00, end = 01.
    EXPECT_FALSE(Decode(Tables({'a', 285}, 2, {}, 0).Put(0, 2).Put(3, 2).Put(1, 2).Bytes(), dec, 100));
    EXPECT_TRUE(Decode(Tables({'a', 285}, 2, {}, 0).Put(0, 2).Put(0, 2).Put(1, 2).Bytes(), dec, 100));
    EXPECT_EQ(dec.size(), 2u);
}

// Long runs of copies and literals are decoded without a check per symbol
// while the output has room for the longest match; near the capacity and
// the stream's end every symbol is checked. Whatever the capacity, nothing
// lands past it, and a stream cut short is refused.
TEST(LZIS, NothingIsWrittenPastTheCapacityAndCutStreamsAreRefused)
{
    std::vector<uint8_t> skewed(20000);
    // Literals from a steep distribution (codes longer than the lookup
    // tables), copies of short distances and long ones.
    std::vector<uint8_t> noise = ZUBTest::RandomBytes(skewed.size(), 5);
    for (size_t i = 0; i < skewed.size(); ++i)
        skewed[i] = uint8_t(__builtin_ctz(noise[i] | 0x100) * 31 + (i % 997 < 40 ? i % 7 : 0));
    std::vector<uint8_t> runs;
    for (uint32_t i = 0; runs.size() < 20000; ++i)
        runs.insert(runs.end(), 5 + i % 300, uint8_t(i % 5 ? i : 0));
    const std::vector<uint8_t> sources[] = {ZUBTest::TextBytes(20000, 3), skewed, runs};
    constexpr uint32_t kSlack = 64;
    for (const std::vector<uint8_t>& src : sources) {
        const std::vector<uint8_t> enc = Encode(src, 2);
        const uint32_t nSize = uint32_t(src.size());
        for (uint32_t nShort : {0u, 1u, 2u, 7u, 8u, 9u, 100u, 257u, 258u, 259u, 265u, 266u, 267u, 1000u}) {
            const uint32_t nCapacity = nSize - nShort;
            std::vector<uint8_t> out(nCapacity + kSlack, 0xA5);
            uint32_t n = nCapacity;
            const bool bOk = ZUB::LZIS::Decode(enc.data(), uint32_t(enc.size()), out.data(), n);
            EXPECT_EQ(bOk, nShort == 0) << nShort;
            EXPECT_EQ(std::vector<uint8_t>(out.begin() + nCapacity, out.end()), std::vector<uint8_t>(kSlack, 0xA5))
                << "short by " << nShort;
            if (bOk) {
                EXPECT_TRUE(n == nSize && std::equal(src.begin(), src.end(), out.begin()));
            }
        }
        std::vector<uint8_t> dec;
        for (size_t nCut = 1; nCut <= 12; ++nCut)
            EXPECT_FALSE(Decode(std::vector<uint8_t>(enc.begin(), enc.end() - nCut), dec, nSize)) << nCut;
    }
}

// Choices of the encoder, seen in the symbols a small page uses.
TEST(LZIS, EncoderChoices)
{
    struct Case {
        const char* m_szWhat;
        std::string m_Page;
        uint32_t m_nMethod;
        std::set<int> m_Lengths; // length symbols used (256 = 3 bytes, 257 = 4); empty: not checked
        std::set<int> m_Distances;
    };
    const std::string zeros(32765, '\0');
    const Case cases[] = {
        // 32768 back is still in the window (symbol 59); 32769 is not.
        {"window edge", "QRS" + zeros + "QRS", 1, {}, {0, 59}},
        {"past the window", "QRS" + zeros + '\0' + "QRS", 1, {}, {0, 1}},
        // Equal lengths: the nearer copy (distance 4, symbol 6), not the
        // one 8 back (symbol 11).
        {"nearest of equal matches", "abc1abc2abc", 1, {256}, {0, 6}},
        // "abc" at the last a, but "bcde" one later: a literal, then 4.
        {"lazy step", "abcX1bcde2abcde", 2, {257}, {0, 9}},
        // Now "deYZ" follows the 3-byte match: T = 3 + 4 - 2 = 5 > 4, so
        // the match at the a stays.
        {"lazy threshold", "abcX1bcde2deYZ3abcdeYZ", 2, {256, 257}, {11, 14}},
    };
    for (const Case& c : cases) {
        std::set<int> lit, dist, lengths;
        UsedSymbols(Encode(std::vector<uint8_t>(c.m_Page.begin(), c.m_Page.end()), c.m_nMethod), lit, dist);
        for (int nSym : lit)
            if (nSym >= 256 && nSym < 285)
                lengths.insert(nSym);
        if (!c.m_Lengths.empty()) {
            EXPECT_EQ(lengths, c.m_Lengths) << c.m_szWhat;
        }
        EXPECT_EQ(dist, c.m_Distances) << c.m_szWhat;
    }
}

} // namespace
