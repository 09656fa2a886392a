/*
 * Compares SHA-1 digests with published examples. Each text is hashed once in a single call and
 * once piece by piece, and both results must match the same digest.
 */
#include "ZUB/core/crSha1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

std::string Hex(const uint8_t* p, size_t n)
{
    static const char d[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

// FIPS 180 examples and padding edges, whole and fed in odd pieces.
TEST(Sha1, KnownDigests)
{
    struct Case {
        std::string text;
        const char* digest;
    } cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const Case& c : cases) {
        uint8_t d[20];
        ZUB::Sha1::Digest(c.text.data(), c.text.size(), d);
        EXPECT_EQ(Hex(d, 20), c.digest);
        ZUB::Sha1 h;
        // 61 does not divide the 64-byte block of SHA-1, so pieces straddle block borders at
        // changing offsets. The empty text gets no Update at all, only Final.
        for (size_t i = 0; i < c.text.size(); i += 61)
            h.Update(c.text.data() + i, std::min<size_t>(61, c.text.size() - i));
        h.Final(d);
        EXPECT_EQ(Hex(d, 20), c.digest);
    }
}

} // namespace
