/*
 * Compares the MD5 code with known digests, through the interface that CreateMD5Hash returns and
 * through the MD5Hash class itself. HexOf runs a fresh hash through Update, Final and GetHexDigest
 * in that order, and the first test repeats each text with several piece sizes so that data
 * carried over between Update calls is covered. The other tests check the raw digest bytes, a
 * restart and the hex digits.
 */
#include "ZUB/core/crMd5.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace {

// An nPiece of 0 means one Update call for the whole text. Otherwise the last piece is cut to what
// is left: 64 bytes in pieces of 7 give nine full calls and one of a single byte. An empty text
// with a non-zero piece size goes to Final without any Update call.
std::string HexOf(const std::string& text, size_t nPiece)
{
    std::unique_ptr<ZUB::IHash> hash(ZUB::CreateMD5Hash());
    if (nPiece == 0) {
        hash->Update(text.data(), text.size());
    } else {
        for (size_t i = 0; i < text.size(); i += nPiece)
            hash->Update(text.data() + i, std::min(nPiece, text.size() - i));
    }
    hash->Final();
    return hash->GetHexDigest();
}

// The RFC 1321 test suite, plus lengths around the 56-byte padding edge.
TEST(MD5Hash, KnownDigestsWholeAndInPieces)
{
    struct Case {
        std::string text;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        {std::string(55, 'x'), "04364420e25c512fd958a70738aa8f72"},
        {std::string(56, 'x'), "668a72d5ba17f08e62dabcafad6db14b"},
        {std::string(64, 'x'), "c1bb4f81d892b2d57947682aeb252456"},
    };
    for (const Case& c : cases) {
        for (size_t nPiece : {size_t(0), size_t(1), size_t(7), size_t(63), size_t(64)})
            EXPECT_EQ(HexOf(c.text, nPiece), c.digest) << "length " << c.text.size() << " piece " << nPiece;
    }
}

TEST(MD5Hash, DigestBytesMatchHexTextAndInitRestarts)
{
    ZUB::MD5Hash hash;
    hash.Update("junk", 4);
    // Init must drop the four bytes already fed in, or the digest below would be that of
    // "junkabc".
    hash.Init();
    hash.Update("abc", 3);
    hash.Final();
    ASSERT_EQ(hash.GetDigestSize(), 16u);
    const uint8_t* d = hash.GetDigest();
    EXPECT_EQ(d[0], 0x90);
    EXPECT_EQ(d[15], 0x72);
    EXPECT_STREQ(hash.GetHexDigest(), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(MD5Hash, HexDigitCoversAllNibbles)
{
    std::string s;
    for (unsigned i = 0; i < 16; ++i)
        s += ZUB::HexDigit(i);
    EXPECT_EQ(s, "0123456789abcdef");
}

} // namespace
