// The LZIS streams of generated sources, pinned by digest: the encoder must
// keep producing exactly these bytes (stored pages and saves written before
// stay as they were), however it finds its matches. The decoder's answers to
// damaged copies of those streams (refused or not, and the bytes produced)
// are pinned the same way.
#include "ZUB/fs/fsLzis.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A small generator of its own, so that the sources are the same bytes on
// every platform and library.
class Rng {
public:
    explicit Rng(uint64_t nSeed) : m_n(nSeed * 0x9E3779B97F4A7C15ull + 1) {}
    uint32_t Next()
    {
        m_n ^= m_n << 13;
        m_n ^= m_n >> 7;
        m_n ^= m_n << 17;
        return uint32_t(m_n >> 16);
    }
    uint32_t Below(uint32_t n) { return Next() % n; }

private:
    uint64_t m_n;
};

uint64_t Fnv(const uint8_t* p, size_t n, uint64_t h = 0xCBF29CE484222325ull)
{
    for (size_t i = 0; i < n; ++i)
        h = (h ^ p[i]) * 0x100000001B3ull;
    return h;
}

enum Kind { kRandom, kFewSymbols, kRecords, kWords, kRuns, kMixed, kWindowApart };

// Sources of the kinds a page meets: noise, a small alphabet, records of
// counters and flags, text, runs, and a mixture with copies from far back
// (some beyond the window), and noise that repeats exactly a window apart.
std::vector<uint8_t> Source(Kind kind, uint32_t nSize, uint64_t nSeed)
{
    Rng rng(nSeed);
    std::vector<uint8_t> v;
    v.reserve(nSize);
    if (kind == kWindowApart) {
        for (uint32_t i = 0; i < nSize; ++i)
            v.push_back(i < 32768 || rng.Below(64) == 0 ? uint8_t(rng.Next()) : v[i - 32768]);
        return v;
    }
    static const char* const kWordList[] = {"the ", "realm ", "object ", "stone ", "a ", "of ", "Rock", "\n",
                                            "water ", "height ", "save ", "x", "123 ", "tree", ", ", "path "};
    while (v.size() < nSize) {
        Kind k = kind;
        if (kind == kMixed)
            k = Kind(rng.Below(6));
        switch (k) {
        case kRandom:
            v.push_back(uint8_t(rng.Next()));
            break;
        case kFewSymbols:
            v.push_back(uint8_t('a' + rng.Below(4)));
            break;
        case kRecords: {
            uint32_t nId = uint32_t(v.size() / 16);
            uint8_t rec[16] = {};
            memcpy(rec, &nId, 4);
            rec[4] = uint8_t(rng.Below(3));
            rec[8] = uint8_t(nId * 7);
            rec[12] = 0x80;
            v.insert(v.end(), rec, rec + 16);
            break;
        }
        case kWords: {
            const char* w = kWordList[rng.Below(16)];
            v.insert(v.end(), w, w + strlen(w));
            break;
        }
        case kRuns:
            v.insert(v.end(), 1 + rng.Below(300), uint8_t(rng.Below(3) ? 0 : rng.Next()));
            break;
        case kMixed:
        case kWindowApart:
            break;
        }
        if (kind == kMixed && v.size() > 64 && rng.Below(8) == 0) {
            // A copy of earlier bytes, up to 40000 back.
            uint32_t nBack = 1 + rng.Below(uint32_t(std::min<size_t>(v.size(), 40000)));
            uint32_t nLen = 1 + rng.Below(400);
            size_t nFrom = v.size() - nBack;
            for (uint32_t i = 0; i < nLen; ++i)
                v.push_back(v[nFrom + i]);
        }
    }
    v.resize(nSize);
    return v;
}

struct Golden {
    Kind kind;
    uint32_t nSize;
    uint64_t nSeed;
    // Per method 1 to 3: the stream's length and digest.
    uint32_t nLength[3];
    uint64_t nDigest[3];
};

// Today's streams (regenerate only for a deliberate change of the encoder's
// output, which would change every stored page written from then on).
const Golden kGolden[] = {
#include "fsLzisGolden.inc"
};

const Kind kKinds[] = {kRandom, kFewSymbols, kRecords, kWords, kRuns, kMixed, kWindowApart};
const uint32_t kSizes[] = {1, 2, 3, 4, 7, 64, 259, 1000, 4096, 32767, 32768, 70000};

std::vector<uint8_t> EncodeWith(const std::vector<uint8_t>& src, uint32_t nMethod, uint32_t nCapacity, bool& bOk)
{
    ZUB::LZIS::Params params;
    ZUB::LZIS::GetMethodParams(nMethod, params);
    std::vector<uint8_t> out(nCapacity + 16, 0xEE);
    uint32_t n = nCapacity;
    bOk = ZUB::LZIS::Encode(src.data(), uint32_t(src.size()), out.data(), n, params);
    out.resize(bOk ? n : 0);
    return out;
}

TEST(LZISGolden, EncoderOutputIsUnchanged)
{
    if (getenv("VELLORA_LZIS_GOLDEN")) {
        // Prints the table's rows from the encoder as it is.
        for (Kind k : kKinds)
            for (uint32_t nSize : kSizes) {
                uint64_t nSeed = uint64_t(k) * 1000 + nSize;
                std::vector<uint8_t> src = Source(k, nSize, nSeed);
                std::string row = "{Kind(" + std::to_string(int(k)) + "), " + std::to_string(nSize) + ", " +
                                  std::to_string(nSeed) + ", {";
                std::string digests;
                for (uint32_t m = 1; m <= 3; ++m) {
                    bool bOk;
                    std::vector<uint8_t> enc = EncodeWith(src, m, nSize * 4 / 3 + 218, bOk);
                    char sz[40];
                    snprintf(sz, sizeof(sz), "0x%016llXull", (unsigned long long)Fnv(enc.data(), enc.size()));
                    row += std::to_string(enc.size()) + (m < 3 ? ", " : "}, {");
                    digests += std::string(sz) + (m < 3 ? ", " : "}},");
                }
                printf("    %s%s\n", row.c_str(), digests.c_str());
            }
        return;
    }
    ASSERT_EQ(std::size(kGolden), std::size(kKinds) * std::size(kSizes));
    for (const Golden& g : kGolden) {
        std::vector<uint8_t> src = Source(g.kind, g.nSize, g.nSeed);
        for (uint32_t m = 1; m <= 3; ++m) {
            bool bOk;
            std::vector<uint8_t> enc = EncodeWith(src, m, g.nSize * 4 / 3 + 218, bOk);
            ASSERT_TRUE(bOk) << g.kind << " " << g.nSize << " method " << m;
            EXPECT_EQ(enc.size(), g.nLength[m - 1]) << g.kind << " " << g.nSize << " method " << m;
            EXPECT_EQ(Fnv(enc.data(), enc.size()), g.nDigest[m - 1]) << g.kind << " " << g.nSize << " method " << m;
            // One byte less room than the stream needs is refused.
            if (m == 2 && enc.size() > 6) {
                bool bShort;
                EncodeWith(src, m, uint32_t(enc.size()) - 1, bShort);
                EXPECT_FALSE(bShort) << g.kind << " " << g.nSize;
            }
        }
    }
}

// Decodes damaged copies of the golden sources' streams: bits flipped,
// bytes changed, streams cut short or lengthened, and capacities too small.
// The digest covers whether each was refused and the bytes produced.
uint64_t DamagedDecodeDigest()
{
    uint64_t h = 0xCBF29CE484222325ull;
    Rng rng(77);
    for (Kind k : kKinds)
        for (uint32_t nSize : {259u, 4096u, 32768u}) {
            std::vector<uint8_t> src = Source(k, nSize, uint64_t(k) * 1000 + nSize);
            bool bOk;
            std::vector<uint8_t> enc = EncodeWith(src, 2, nSize * 4 / 3 + 218, bOk);
            std::vector<uint8_t> out(nSize + 64);
            for (int t = 0; t < 120; ++t) {
                std::vector<uint8_t> bad = enc;
                uint32_t nCapacity = nSize;
                switch (t % 6) {
                case 0: bad[rng.Below(uint32_t(bad.size()))] ^= uint8_t(1u << rng.Below(8)); break;
                case 1: bad[rng.Below(uint32_t(bad.size()))] = uint8_t(rng.Next()); break;
                case 2: bad.resize(rng.Below(uint32_t(bad.size()))); break;
                case 3: bad.push_back(uint8_t(rng.Below(2) ? 0 : rng.Next())); break;
                case 4: nCapacity = rng.Below(nSize + 1); break;
                case 5:
                    // Flips in the symbols only, past the tables.
                    if (bad.size() > 200)
                        bad[200 + rng.Below(uint32_t(bad.size()) - 200)] ^= uint8_t(1u << rng.Below(8));
                    break;
                }
                uint32_t n = nCapacity;
                std::fill(out.begin(), out.end(), 0);
                bool bDecoded = ZUB::LZIS::Decode(bad.data(), uint32_t(bad.size()), out.data(), n);
                uint8_t nFlag = bDecoded ? 1 : 0;
                h = Fnv(&nFlag, 1, h);
                if (bDecoded) {
                    h = Fnv(reinterpret_cast<const uint8_t*>(&n), 4, h);
                    h = Fnv(out.data(), n, h);
                }
            }
        }
    return h;
}

TEST(LZISGolden, DecoderAnswersToDamagedStreamsAreUnchanged)
{
    if (getenv("VELLORA_LZIS_GOLDEN")) {
        printf("damaged: 0x%016llXull\n", (unsigned long long)DamagedDecodeDigest());
        return;
    }
    EXPECT_EQ(DamagedDecodeDigest(), 0x393385896CF32525ull);
}

TEST(LZISGolden, EveryGoldenSourceRoundTrips)
{
    for (const Golden& g : kGolden) {
        std::vector<uint8_t> src = Source(g.kind, g.nSize, g.nSeed);
        for (uint32_t m = 1; m <= 3; ++m) {
            bool bOk;
            std::vector<uint8_t> enc = EncodeWith(src, m, g.nSize * 4 / 3 + 218, bOk);
            std::vector<uint8_t> dec(g.nSize);
            uint32_t n = g.nSize;
            ASSERT_TRUE(ZUB::LZIS::Decode(enc.data(), uint32_t(enc.size()), dec.data(), n));
            ASSERT_EQ(n, g.nSize);
            EXPECT_EQ(dec, src) << g.kind << " " << g.nSize << " method " << m;
        }
    }
}

} // namespace
