// Image files for tests, made in memory: DDS files with chosen header
// fields and levels, and uncompressed TGA files either way up.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Gfx/gfxFormat.h"

namespace gfxtest {

struct DdsSpec {
    uint32_t m_nWidth = 4;
    uint32_t m_nHeight = 4;
    gfx::Format m_Format = gfx::Format::A8R8G8B8;
    // Levels stored per face; the mip-count flag is set when bMipFlag.
    uint32_t m_nLevels = 1;
    bool m_bMipFlag = true;
    int64_t m_nMipCountField = -1; // -1: m_nLevels
    // -1: as a writer would store it (DXT: level 0's bytes; other formats:
    // one row's bytes with the pitch flag).
    int64_t m_nLinearSize = -1;
    bool m_bPitchFlag = false;
    bool m_bCube = false;
    // Bytes dropped from the end (or added when negative).
    int m_nCut = 0;
};

inline void PutU32(std::vector<uint8_t>& b, size_t nOffset, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[nOffset + i] = uint8_t(v >> (8 * i));
}

// Level bytes are filled with (level * 16 + face + byte index) & 0xFF.
inline std::vector<uint8_t> MakeDds(const DdsSpec& s)
{
    std::vector<uint8_t> b(128, 0);
    const bool bBlocks = gfx::IsBlockFormat(s.m_Format);
    const bool bPitch = s.m_bPitchFlag || (s.m_nLinearSize < 0 && !bBlocks);
    const uint32_t nLinear = s.m_nLinearSize >= 0 ? uint32_t(s.m_nLinearSize)
                             : bBlocks            ? uint32_t(gfx::LevelBytes(s.m_Format, s.m_nWidth, s.m_nHeight))
                                                  : gfx::RowPitch(s.m_Format, s.m_nWidth);
    PutU32(b, 0, 0x20534444);
    PutU32(b, 4, 124);
    PutU32(b, 8, 0x1007 | (s.m_bMipFlag ? 0x20000u : 0u) | (bPitch ? 0x8u : 0x80000u));
    PutU32(b, 12, s.m_nHeight);
    PutU32(b, 16, s.m_nWidth);
    PutU32(b, 20, nLinear);
    PutU32(b, 28, s.m_nMipCountField >= 0 ? uint32_t(s.m_nMipCountField) : s.m_nLevels);
    PutU32(b, 76, 32);
    if (bBlocks) {
        PutU32(b, 80, 0x4);
        PutU32(b, 84, static_cast<uint32_t>(s.m_Format));
    } else {
        const bool bAlpha = s.m_Format == gfx::Format::A8R8G8B8 || s.m_Format == gfx::Format::A4R4G4B4;
        PutU32(b, 80, 0x40 | (bAlpha ? 0x1u : 0u));
        switch (s.m_Format) {
        case gfx::Format::A4R4G4B4:
            PutU32(b, 88, 16), PutU32(b, 92, 0xF00), PutU32(b, 96, 0xF0), PutU32(b, 100, 0xF), PutU32(b, 104, 0xF000);
            break;
        case gfx::Format::R8G8B8:
            PutU32(b, 88, 24), PutU32(b, 92, 0xFF0000), PutU32(b, 96, 0xFF00), PutU32(b, 100, 0xFF);
            break;
        default:
            PutU32(b, 88, 32), PutU32(b, 92, 0xFF0000), PutU32(b, 96, 0xFF00), PutU32(b, 100, 0xFF);
            PutU32(b, 104, bAlpha ? 0xFF000000u : 0u);
            break;
        }
    }
    PutU32(b, 108, 0x1000 | (s.m_nLevels > 1 ? 0x400008u : 0u));
    if (s.m_bCube)
        PutU32(b, 112, 0x200 | 0xFC00);
    for (uint32_t face = 0; face < (s.m_bCube ? 6u : 1u); ++face)
        for (uint32_t i = 0; i < s.m_nLevels; ++i) {
            const size_t n = gfx::LevelBytes(s.m_Format, gfx::LevelDim(s.m_nWidth, i), gfx::LevelDim(s.m_nHeight, i));
            for (size_t k = 0; k < n; ++k)
                b.push_back(uint8_t(i * 16 + face + k));
        }
    if (s.m_nCut > 0)
        b.erase(b.end() - std::ptrdiff_t(std::min(b.size(), size_t(s.m_nCut))), b.end());
    else
        for (int i = s.m_nCut; i < 0; ++i)
            b.push_back(0);
    return b;
}

// An uncompressed true-colour TGA (type 2) of pixels given top row first as
// B, G, R[, A] bytes; stored bottom-up unless bTopDown.
inline std::vector<uint8_t> MakeTga(uint32_t w, uint32_t h, uint32_t nBpp, bool bTopDown,
                                    const std::vector<uint8_t>& pixels, uint8_t nType = 2)
{
    std::vector<uint8_t> b(18, 0);
    b[2] = nType;
    b[12] = uint8_t(w), b[13] = uint8_t(w >> 8), b[14] = uint8_t(h), b[15] = uint8_t(h >> 8);
    b[16] = uint8_t(nBpp);
    b[17] = uint8_t((bTopDown ? 0x20 : 0) | (nBpp == 32 ? 8 : 0));
    const size_t nRow = size_t(w) * nBpp / 8;
    for (uint32_t r = 0; r < h; ++r) {
        const uint32_t y = bTopDown ? r : h - 1 - r;
        b.insert(b.end(), pixels.begin() + y * nRow, pixels.begin() + (y + 1) * nRow);
    }
    return b;
}

// Headers that claim large images with hardly any data behind them (the
// 118-byte TGA, a 200-byte PNG, a 118-byte BMP, a 23-byte JPEG).
inline void PutU16(std::vector<uint8_t>& b, size_t at, uint32_t v) { b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8); }

// nType 2: uncompressed, 10: run-length; 24 bits.
inline std::vector<uint8_t> ClaimTga(uint32_t w, uint32_t h, uint8_t nType)
{
    std::vector<uint8_t> b(118, 0);
    b[2] = nType, b[16] = 24;
    PutU16(b, 12, w), PutU16(b, 14, h);
    return b;
}

inline std::vector<uint8_t> ClaimPng(uint32_t w, uint32_t h)
{
    std::vector<uint8_t> b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (uint32_t v : {w, h})
        for (int s = 24; s >= 0; s -= 8)
            b.push_back(uint8_t(v >> s));
    b.insert(b.end(), {8, 6, 0, 0, 0, 0, 0, 0, 0});
    b.resize(200, 0);
    return b;
}

inline std::vector<uint8_t> ClaimBmp(uint32_t w, uint32_t h)
{
    std::vector<uint8_t> b(54 + 64, 0);
    b[0] = 'B', b[1] = 'M';
    PutU32(b, 10, 54), PutU32(b, 14, 40), PutU32(b, 18, w), PutU32(b, 22, h);
    PutU16(b, 26, 1), PutU16(b, 28, 24);
    return b;
}

inline std::vector<uint8_t> ClaimJpg(uint32_t w, uint32_t h)
{
    return {0xFF, 0xD8, 0xFF, 0xC0, 0, 17, 8, uint8_t(h >> 8), uint8_t(h), uint8_t(w >> 8), uint8_t(w), 3,
            1, 0x11, 0, 2, 0x11, 0, 3, 0x11, 0, 0xFF, 0xD9};
}

// One file of each kind a reader may meet, each claiming a w x h image
// (within every reader's sides) that its bytes cannot hold, named with its
// kind's extension.
inline std::vector<std::pair<std::string, std::vector<uint8_t>>> ClaimingImages(uint32_t w, uint32_t h)
{
    DdsSpec dds;
    dds.m_nWidth = w;
    dds.m_nHeight = h;
    std::vector<uint8_t> cutDds = MakeDds(dds);
    cutDds.resize(200);
    return {{"claim.tga", ClaimTga(w, h, 2)}, {"claim-rle.tga", ClaimTga(w, h, 10)}, {"claim.png", ClaimPng(w, h)},
            {"claim.bmp", ClaimBmp(w, h)},    {"claim.jpg", ClaimJpg(w, h)},         {"claim.dds", cutDds}};
}

} // namespace gfxtest
