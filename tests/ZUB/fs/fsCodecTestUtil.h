// Helpers of the file-system tests: memory blocks, hand-built bit streams
// and sample data.
#pragma once

#include "ZUB/fs/fsBlockStream.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ZUBTest {

inline ZUB::RCPtr<ZUB::IBlock> NewMem()
{
    ZUB::RCPtr<ZUB::IBlock> p;
    ZUB::CreateMemBlock(p, 256);
    return p;
}

inline ZUB::RCPtr<ZUB::IBlock> MemOf(const std::vector<uint8_t>& bytes)
{
    ZUB::RCPtr<ZUB::IBlock> p = NewMem();
    p->SetSize(uint32_t(bytes.size()));
    if (!bytes.empty())
        p->Write(0, bytes.data(), uint32_t(bytes.size()));
    return p;
}

// The whole content of a block.
inline std::vector<uint8_t> Bytes(ZUB::IBlock* p)
{
    std::vector<uint8_t> v(p->GetSize());
    if (!v.empty()) {
        EXPECT_EQ(p->Read(0, v.data(), uint32_t(v.size())), nullptr);
    }
    return v;
}

inline std::string LastError() { return ZUB::GetLastErrorText() ? ZUB::GetLastErrorText() : ""; }

// Appends values most significant bit first, as the page codecs store them.
class Bits {
public:
    Bits& Put(uint32_t nValue, uint32_t nBits)
    {
        for (uint32_t i = nBits; i-- > 0;) {
            if ((m_nBit & 7) == 0)
                m_Bytes.push_back(0);
            if ((nValue >> i) & 1)
                m_Bytes.back() |= uint8_t(0x80u >> (m_nBit & 7));
            ++m_nBit;
        }
        return *this;
    }
    const std::vector<uint8_t>& Bytes() const { return m_Bytes; }
    uint64_t BitCount() const { return m_nBit; }

private:
    std::vector<uint8_t> m_Bytes;
    uint64_t m_nBit = 0;
};

// Reads values most significant bit first.
class BitCursor {
public:
    explicit BitCursor(const std::vector<uint8_t>& bytes) : m_Bytes(bytes) {}
    uint32_t Get(uint32_t nBits)
    {
        uint32_t v = 0;
        for (uint32_t i = 0; i < nBits; ++i, ++m_nBit)
            v = (v << 1) | ((m_Bytes[m_nBit >> 3] >> (7 - (m_nBit & 7))) & 1);
        return v;
    }

private:
    const std::vector<uint8_t>& m_Bytes;
    uint64_t m_nBit = 0;
};

// Random bytes (incompressible).
inline std::vector<uint8_t> RandomBytes(size_t n, uint32_t nSeed)
{
    std::mt19937 rng(nSeed);
    std::vector<uint8_t> v(n);
    for (auto& b : v)
        b = uint8_t(rng());
    return v;
}

// Text-like bytes: words from a small vocabulary with random spacing, so
// that matches of many lengths and distances occur.
inline std::vector<uint8_t> TextBytes(size_t n, uint32_t nSeed)
{
    static const char* const kWords[] = {"terrain", "object", "pack", "folder", "the ", "map ", "water",
                                         "entity", "0123456789", "\n", "\t", "script", "zz", "a"};
    std::mt19937 rng(nSeed);
    std::vector<uint8_t> v;
    v.reserve(n);
    while (v.size() < n) {
        const char* w = kWords[rng() % (sizeof(kWords) / sizeof(kWords[0]))];
        for (const char* c = w; *c && v.size() < n; ++c)
            v.push_back(uint8_t(*c));
        if (rng() % 7 == 0 && v.size() < n)
            v.push_back(uint8_t(rng()));
    }
    return v;
}

} // namespace ZUBTest
