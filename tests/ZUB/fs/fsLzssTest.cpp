#include "ZUB/fs/fsLzss.h"

#include "tests/ZUB/fs/fsCodecTestUtil.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using ZUBTest::Bits;

std::vector<uint8_t> LzssEncode(const std::vector<uint8_t>& src, uint8_t nMethod)
{
    std::vector<uint8_t> out(src.size() * 9 / 8 + 2);
    uint32_t n = uint32_t(out.size());
    EXPECT_TRUE(ZUB::LZSS::Encode(src.data(), uint32_t(src.size()), out.data(), n, nMethod));
    out.resize(n);
    return out;
}

bool LzssDecode(const std::vector<uint8_t>& src, std::vector<uint8_t>& out, uint32_t nCapacity, uint8_t nMethod)
{
    out.assign(nCapacity, 0);
    uint32_t n = nCapacity;
    bool bOk = ZUB::LZSS::Decode(src.data(), uint32_t(src.size()), out.data(), n, nMethod);
    out.resize(bOk ? n : 0);
    return bOk;
}

TEST(LZSS, OneByteIsOneLiteralInTwoBytes)
{
    for (uint8_t b : {uint8_t(0), uint8_t(0x41), uint8_t(0xFF), uint8_t(0x80)}) {
        std::vector<uint8_t> enc = LzssEncode({b}, 0xC4);
        ASSERT_EQ(enc.size(), 2u);
        EXPECT_EQ(enc[0], 0x80 | (b >> 1));
        EXPECT_EQ(enc[1], uint8_t(b << 7));
        std::vector<uint8_t> dec;
        ASSERT_TRUE(LzssDecode(enc, dec, 100, 0xC4));
        EXPECT_EQ(dec, std::vector<uint8_t>{b});
    }
}

TEST(LZSS, ThousandEqualBytesAreOneLiteralAndDistanceOneMatches)
{
    std::vector<uint8_t> src(1000, 'x');
    Bits expected;
    expected.Put(0x100 | 'x', 9);
    for (int i = 0; i < 58; ++i)
        expected.Put(0, 1).Put(4095, 12).Put(15, 4);
    expected.Put(0, 1).Put(4095, 12).Put(13 - 2, 4);
    EXPECT_EQ(LzssEncode(src, 0xC4), expected.Bytes());
    std::vector<uint8_t> dec;
    ASSERT_TRUE(LzssDecode(expected.Bytes(), dec, 1000, 0xC4));
    EXPECT_EQ(dec, src);
}

TEST(LZSS, UnknownMethodsAreRefused)
{
    std::vector<uint8_t> enc = LzssEncode({1, 2, 3}, 0xA1);
    std::vector<uint8_t> dec;
    for (uint8_t m : {uint8_t(0xA6), uint8_t(0xC0), uint8_t(0x91), uint8_t(0xD1), uint8_t(0)})
        EXPECT_FALSE(LzssDecode(enc, dec, 100, m)) << int(m);
    uint8_t out[16];
    uint32_t n = sizeof(out);
    uint8_t in[1] = {7};
    EXPECT_FALSE(ZUB::LZSS::Encode(in, 1, out, n, 0xA6));
}

TEST(LZSS, EveryMethodRoundTrips)
{
    std::vector<std::vector<uint8_t>> inputs = {ZUBTest::TextBytes(32768, 1), ZUBTest::RandomBytes(5000, 2),
                                                std::vector<uint8_t>(70000, 0), ZUBTest::TextBytes(3, 3)};
    for (uint8_t o : {0xA0, 0xB0, 0xC0}) {
        for (uint8_t y = 1; y <= 5; ++y) {
            uint8_t m = uint8_t(o | y);
            for (const auto& src : inputs) {
                std::vector<uint8_t> dec;
                ASSERT_TRUE(LzssDecode(LzssEncode(src, m), dec, uint32_t(src.size()), m)) << int(m);
                EXPECT_EQ(dec, src) << int(m);
            }
        }
    }
}

TEST(LZSS, TextCompressesRandomDoesNot)
{
    std::vector<uint8_t> text = ZUBTest::TextBytes(32768, 5);
    EXPECT_LT(LzssEncode(text, 0xC4).size(), text.size() / 2);
    std::vector<uint8_t> noise = ZUBTest::RandomBytes(32768, 6);
    EXPECT_GT(LzssEncode(noise, 0xC4).size(), noise.size());
}

TEST(LZSS, EncoderFailsWhenTheStreamDoesNotFit)
{
    std::vector<uint8_t> noise = ZUBTest::RandomBytes(1000, 7);
    std::vector<uint8_t> out(1000);
    uint32_t n = 1000;
    EXPECT_FALSE(ZUB::LZSS::Encode(noise.data(), 1000, out.data(), n, 0xC4));
}

TEST(LZSS, DamagedStreamsAreRefused)
{
    std::vector<uint8_t> dec;
    // A match as the very first token reaches before the output.
    EXPECT_FALSE(LzssDecode(Bits().Put(0, 1).Put(4095, 12).Put(0, 4).Put(0, 7).Bytes(), dec, 100, 0xC4));
    // Distance 2 after one byte.
    EXPECT_FALSE(
        LzssDecode(Bits().Put(0x141, 9).Put(0, 1).Put(4094, 12).Put(0, 4).Put(0, 6).Bytes(), dec, 100, 0xC4));
    // More output than the capacity.
    std::vector<uint8_t> enc = LzssEncode(std::vector<uint8_t>(100, 'q'), 0xC4);
    EXPECT_FALSE(LzssDecode(enc, dec, 99, 0xC4));
    EXPECT_TRUE(LzssDecode(enc, dec, 100, 0xC4));
    // Literals up to the capacity, not one past it.
    std::vector<uint8_t> ab = Bits().Put(0x141, 9).Put(0x142, 9).Bytes();
    EXPECT_TRUE(LzssDecode(ab, dec, 2, 0xC4));
    EXPECT_FALSE(LzssDecode(ab, dec, 1, 0xC4));
    // A match whose length field lies past the end: A, A, then distance 1
    // with only the padding bit of its four length bits.
    EXPECT_FALSE(LzssDecode(Bits().Put(0x141, 9).Put(0x141, 9).Put(0, 1).Put(4095, 12).Bytes(), dec, 100, 0xC4));
    // A last byte of padding alone holds no token: eight literals end on a
    // byte boundary and the zero byte after them is not read as a match.
    Bits eight;
    for (int i = 0; i < 8; ++i)
        eight.Put(0x141, 9);
    std::vector<uint8_t> padded = eight.Bytes();
    padded.push_back(0);
    ASSERT_TRUE(LzssDecode(padded, dec, 100, 0xC4));
    EXPECT_EQ(dec, std::vector<uint8_t>(8, 'A'));
    // A token running past the end of the stream.
    EXPECT_FALSE(LzssDecode(Bits().Put(0x141, 9).Put(0x141, 9).Put(0, 1).Put(4095, 6).Bytes(), dec, 100, 0xC4));
    EXPECT_FALSE(LzssDecode({0x80}, dec, 100, 0xC4));
}

TEST(LZSS, ZeroOffsetSkipsOutputAndEmptyInputDecodesToNothing)
{
    std::vector<uint8_t> dec;
    // Literal 'A', skip 3 bytes, literal 'B'.
    std::vector<uint8_t> s = Bits().Put(0x141, 9).Put(0, 1).Put(0, 12).Put(1, 4).Put(0x142, 9).Bytes();
    std::vector<uint8_t> out(10, '.');
    uint32_t n = 10;
    ASSERT_TRUE(ZUB::LZSS::Decode(s.data(), uint32_t(s.size()), out.data(), n, 0xC4));
    EXPECT_EQ(n, 5u);
    EXPECT_EQ(out[0], 'A');
    EXPECT_EQ(out[1], '.');
    EXPECT_EQ(out[4], 'B');
    n = 10;
    EXPECT_TRUE(ZUB::LZSS::Decode(nullptr, 0, out.data(), n, 0xC4));
    EXPECT_EQ(n, 0u);
}

// The encoder's choices, pinned by the exact streams of small pages.
TEST(LZSS, EncoderChoices)
{
    const auto lit = [](Bits& b, char c) -> Bits& { return b.Put(0x100u | uint8_t(c), 9); };
    // Two bytes already make a match: "abab" is a, b and 2 bytes from 2 back.
    Bits abab;
    lit(lit(abab, 'a'), 'b').Put(0, 1).Put(4096 - 2, 12).Put(0, 4);
    // Equal candidates: the last "ab" matches "abc" 8 back and "aba" 4 back
    // for two bytes; the one ordered below the source ("aba") is taken.
    Bits tie;
    for (char c : {'a', 'b', 'c', 'X'})
        lit(tie, c);
    tie.Put(0, 1).Put(4096 - 4, 12).Put(0, 4);
    lit(lit(tie, 'a'), 'Y').Put(0, 1).Put(4096 - 4, 12).Put(0, 4);
    lit(tie, 'b');
    // Method 0xA1 (1024-byte window, lengths 2 and 3): "ab" 1023 bytes back
    // is reached (offset field 1); 1024 bytes back it is not.
    const auto window = [&](size_t nRun, bool bReached) {
        Bits b;
        lit(lit(lit(b, 'a'), 'b'), 'z');
        for (size_t i = 0; i < (nRun - 1) / 3; ++i)
            b.Put(0, 1).Put(1024 - 1, 10).Put(1, 1);
        if (bReached)
            return b.Put(0, 1).Put(1, 10).Put(0, 1);
        return lit(lit(lit(b, 'z'), 'a'), 'b');
    };
    struct Case {
        std::string m_Page;
        uint8_t m_nMethod;
        Bits m_Expected;
    } cases[] = {
        {"abab", 0xC4, abab},
        {"abcXabaYabb", 0xC4, tie},
        {"ab" + std::string(1021, 'z') + "ab", 0xA1, window(1021, true)},
        {"ab" + std::string(1022, 'z') + "ab", 0xA1, window(1022, false)},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> page(c.m_Page.begin(), c.m_Page.end());
        EXPECT_EQ(LzssEncode(page, c.m_nMethod), c.m_Expected.Bytes()) << c.m_Page.substr(0, 12);
        std::vector<uint8_t> dec;
        ASSERT_TRUE(LzssDecode(c.m_Expected.Bytes(), dec, uint32_t(page.size()), c.m_nMethod));
        EXPECT_EQ(dec, page);
    }
}

} // namespace
