/*
 * Describes pixel formats and converts single pixels between their stored bytes and floats. A
 * static table gives the byte size and kind of a format, and the pitch, row and level size
 * functions build on it. The pixel and depth codecs instead switch on the format themselves, so a
 * new format needs both a table row and codec cases. Integer channels pass through shared
 * clamp-and-round and little-endian helpers, while 16-bit float channels go through the half
 * conversions at the end. The only shared state is the constant table, so calls need no particular
 * order.
 */
#include "Platform/Gfx/gfxFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace gfx {

namespace {

// The number is bytes per pixel, or bytes per 4x4 block where the first flag is set. The other two
// flags mark depth and stencil content.
const FormatInfo s_Formats[] = {
    {Format::R8G8B8, "R8G8B8", 3, false, false, false},
    {Format::A8R8G8B8, "A8R8G8B8", 4, false, false, false},
    {Format::X8R8G8B8, "X8R8G8B8", 4, false, false, false},
    {Format::R5G6B5, "R5G6B5", 2, false, false, false},
    {Format::A4R4G4B4, "A4R4G4B4", 2, false, false, false},
    {Format::A16B16G16R16, "A16B16G16R16", 8, false, false, false},
    {Format::L8, "L8", 1, false, false, false},
    {Format::R16F, "R16F", 2, false, false, false},
    {Format::A16B16G16R16F, "A16B16G16R16F", 8, false, false, false},
    {Format::R32F, "R32F", 4, false, false, false},
    {Format::A32B32G32R32F, "A32B32G32R32F", 16, false, false, false},
    {Format::DXT1, "DXT1", 8, true, false, false},
    {Format::DXT2, "DXT2", 16, true, false, false},
    {Format::DXT3, "DXT3", 16, true, false, false},
    {Format::DXT4, "DXT4", 16, true, false, false},
    {Format::DXT5, "DXT5", 16, true, false, false},
    {Format::D16, "D16", 2, false, true, false},
    {Format::D24S8, "D24S8", 4, false, true, true},
    {Format::INTZ, "INTZ", 4, false, true, true},
    {Format::DF24, "DF24", 4, false, true, false},
    {Format::DF16, "DF16", 2, false, true, false},
    {Format::RAWZ, "RAWZ", 4, false, true, true},
    {Format::Index16, "INDEX16", 2, false, false, false},
};

float Clamp01(float f) { return f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f); }
// The cast truncates, so adding 0.5 first rounds to the nearest step: 0.5 with a maximum of 31
// gives 15.5, then 16.
uint32_t ToUnorm(float f, uint32_t nMax) { return static_cast<uint32_t>(Clamp01(f) * float(nMax) + 0.5f); }

uint16_t Read16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
// Bytes are assembled low first whatever the host order. Each is widened before shifting so the
// top byte cannot land in the sign bit of an int.
uint32_t Read32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void Write16(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void Write32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
// The copy avoids alignment and aliasing trouble on raw texel memory, but unlike the integer
// helpers it uses host byte order.
float ReadFloat(const uint8_t* p)
{
    float f;
    std::memcpy(&f, p, 4);
    return f;
}
void WriteFloat(uint8_t* p, float f) { std::memcpy(p, &f, 4); }

} // namespace

// Linear search that returns a pointer into the static table, so callers must not free it. A
// format without a row gives null.
const FormatInfo* GetFormatInfo(Format format)
{
    for (const FormatInfo& info : s_Formats)
        if (info.m_Format == format)
            return &info;
    return nullptr;
}

// Halves the larger side, rounding down, until it reaches 1. 256x64 gives 9 levels, 5x5 gives 3
// (5, 2, 1), and a zero size still counts as 1.
uint32_t FullMipCount(uint32_t nWidth, uint32_t nHeight)
{
    uint32_t n = 1;
    for (uint32_t s = std::max(nWidth, nHeight); s > 1; s >>= 1)
        ++n;
    return n;
}

uint32_t RowPitch(Format format, uint32_t nWidth)
{
    const FormatInfo* p = GetFormatInfo(format);
    if (!p)
        return 0;
    // Partial blocks take a full block: DXT1 at width 5 has 2 blocks of 8 bytes, so 16.
    return p->m_bBlock ? ((nWidth + 3) / 4) * p->m_nBytes : nWidth * p->m_nBytes;
}

uint32_t RowCount(Format format, uint32_t nHeight) { return IsBlockFormat(format) ? (nHeight + 3) / 4 : nHeight; }

size_t LevelBytes(Format format, uint32_t nWidth, uint32_t nHeight)
{
    // Widened before multiplying so that pitch times rows is computed in size_t. An unknown format
    // has pitch 0 and therefore size 0.
    return size_t(RowPitch(format, nWidth)) * RowCount(format, nHeight);
}

// Alpha sits in the top byte, then red, green and blue: 0xFF800000 yields red 128/255 and alpha 1.
void ColorToFloat(Color c, float rgba[4])
{
    rgba[0] = float((c >> 16) & 0xFF) / 255.0f;
    rgba[1] = float((c >> 8) & 0xFF) / 255.0f;
    rgba[2] = float(c & 0xFF) / 255.0f;
    rgba[3] = float(c >> 24) / 255.0f;
}

void DecodePixel(Format format, const uint8_t* p, float rgba[4])
{
    // Opaque black is the default, so formats without a case, such as block-compressed and depth
    // ones, return it, and cases without alpha keep 1.
    rgba[0] = rgba[1] = rgba[2] = 0.0f;
    rgba[3] = 1.0f;
    switch (format) {
    case Format::A8R8G8B8:
    case Format::X8R8G8B8:
        // Stored low byte first, so blue comes at offset 0 and red at offset 2.
        rgba[0] = p[2] / 255.0f;
        rgba[1] = p[1] / 255.0f;
        rgba[2] = p[0] / 255.0f;
        rgba[3] = format == Format::A8R8G8B8 ? p[3] / 255.0f : 1.0f;
        break;
    case Format::R8G8B8:
        rgba[0] = p[2] / 255.0f;
        rgba[1] = p[1] / 255.0f;
        rgba[2] = p[0] / 255.0f;
        break;
    case Format::R5G6B5: {
        const uint16_t v = Read16(p);
        rgba[0] = float(v >> 11) / 31.0f;
        rgba[1] = float((v >> 5) & 63) / 63.0f;
        rgba[2] = float(v & 31) / 31.0f;
        break;
    }
    case Format::A4R4G4B4: {
        const uint16_t v = Read16(p);
        rgba[3] = float(v >> 12) / 15.0f;
        rgba[0] = float((v >> 8) & 15) / 15.0f;
        rgba[1] = float((v >> 4) & 15) / 15.0f;
        rgba[2] = float(v & 15) / 15.0f;
        break;
    }
    case Format::A16B16G16R16:
        for (int i = 0; i < 4; ++i)
            rgba[i] = float(Read16(p + 2 * i)) / 65535.0f;
        break;
    case Format::L8: rgba[0] = rgba[1] = rgba[2] = p[0] / 255.0f; break;
    case Format::R16F:
        rgba[0] = HalfToFloat(Read16(p));
        rgba[1] = rgba[2] = 1.0f;
        break;
    case Format::R32F:
        rgba[0] = ReadFloat(p);
        // Channels missing from single-channel float formats read as 1, not 0.
        rgba[1] = rgba[2] = 1.0f;
        break;
    case Format::A16B16G16R16F:
        for (int i = 0; i < 4; ++i)
            rgba[i] = HalfToFloat(Read16(p + 2 * i));
        break;
    case Format::A32B32G32R32F:
        for (int i = 0; i < 4; ++i)
            rgba[i] = ReadFloat(p + 4 * i);
        break;
    default: break;
    }
}

// Inverse of DecodePixel for the same formats. Integer formats clamp to 0..1 and round, while
// float formats keep values outside that range. Formats without a case leave the destination bytes
// untouched.
void EncodePixel(Format format, const float rgba[4], uint8_t* p)
{
    switch (format) {
    case Format::A8R8G8B8:
    case Format::X8R8G8B8:
        p[0] = uint8_t(ToUnorm(rgba[2], 255));
        p[1] = uint8_t(ToUnorm(rgba[1], 255));
        p[2] = uint8_t(ToUnorm(rgba[0], 255));
        // The unused byte of X8 formats reads as opaque on every backend.
        p[3] = format == Format::A8R8G8B8 ? uint8_t(ToUnorm(rgba[3], 255)) : 0xFF;
        break;
    case Format::R8G8B8:
        p[0] = uint8_t(ToUnorm(rgba[2], 255));
        p[1] = uint8_t(ToUnorm(rgba[1], 255));
        p[2] = uint8_t(ToUnorm(rgba[0], 255));
        break;
    case Format::R5G6B5:
        Write16(p, ToUnorm(rgba[0], 31) << 11 | ToUnorm(rgba[1], 63) << 5 | ToUnorm(rgba[2], 31));
        break;
    case Format::A4R4G4B4:
        Write16(p, ToUnorm(rgba[3], 15) << 12 | ToUnorm(rgba[0], 15) << 8 | ToUnorm(rgba[1], 15) << 4 |
                       ToUnorm(rgba[2], 15));
        break;
    case Format::A16B16G16R16:
        for (int i = 0; i < 4; ++i)
            Write16(p + 2 * i, ToUnorm(rgba[i], 65535));
        break;
    // Only red is stored, with no luminance weighting of green and blue.
    case Format::L8: p[0] = uint8_t(ToUnorm(rgba[0], 255)); break;
    case Format::R16F: Write16(p, FloatToHalf(rgba[0])); break;
    case Format::R32F: WriteFloat(p, rgba[0]); break;
    case Format::A16B16G16R16F:
        for (int i = 0; i < 4; ++i)
            Write16(p + 2 * i, FloatToHalf(rgba[i]));
        break;
    case Format::A32B32G32R32F:
        for (int i = 0; i < 4; ++i)
            WriteFloat(p + 4 * i, rgba[i]);
        break;
    default: break;
    }
}

// The two flags choose which parts are written, so depth and stencil can be cleared separately.
// 16-bit formats ignore stencil.
void EncodeDepth(Format format, float fDepth, uint32_t nStencil, uint8_t* p, bool bDepth, bool bStencil)
{
    switch (format) {
    case Format::D16:
    case Format::DF16:
        if (bDepth)
            Write16(p, ToUnorm(fDepth, 0xFFFF));
        break;
    case Format::D24S8:
    case Format::INTZ:
    case Format::DF24:
    case Format::RAWZ: {
        // Depth in the high 24 bits, stencil in the low byte.
        uint32_t v = Read32(p);
        if (bDepth)
            v = (v & 0xFF) | ToUnorm(fDepth, 0xFFFFFF) << 8;
        // The existing word was read first so the unselected part survives: stencil 1 written
        // alone over 0x12345680 gives 0x12345601. DF24 keeps its low byte as it was.
        if (bStencil && format != Format::DF24)
            v = (v & ~0xFFu) | (nStencil & 0xFF);
        Write32(p, v);
        break;
    }
    default: break;
    }
}

float DecodeDepth(Format format, const uint8_t* p)
{
    switch (format) {
    case Format::D16:
    case Format::DF16: return float(Read16(p)) / 65535.0f;
    case Format::D24S8:
    case Format::INTZ:
    case Format::DF24:
    // The shift drops the stencil byte, and the remaining 24 bits fit a float exactly.
    case Format::RAWZ: return float(Read32(p) >> 8) / 16777215.0f;
    default: return 1.0f;
    }
}

float HalfToFloat(uint16_t h)
{
    const uint32_t nSign = uint32_t(h >> 15) << 31;
    const int nExp = (h >> 10) & 0x1F;
    const uint32_t nMant = h & 0x3FF;
    float f;
    // Exponent 0 covers zero and subnormals, which count steps of 2^-24. Normal values add the
    // implicit leading bit: 0x3C00 becomes 1024 * 2^(15-25) = 1.
    if (nExp == 0)
        f = std::ldexp(float(nMant), -24);
    else if (nExp == 31)
        f = nMant ? NAN : INFINITY;
    else
        f = std::ldexp(float(nMant | 0x400), nExp - 25);
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    // The sign is merged as a bit so that negative zero keeps it too.
    bits |= nSign;
    std::memcpy(&f, &bits, 4);
    return f;
}

uint16_t FloatToHalf(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    const uint16_t nSign = uint16_t((bits >> 16) & 0x8000);
    const float a = std::fabs(f);
    if (std::isnan(f))
        return uint16_t(nSign | 0x7E00);
    // The largest finite half is 65504 and the next step would be 65536. From their midpoint,
    // 65520, values round to infinity.
    if (a >= 65520.0f)
        return uint16_t(nSign | 0x7C00);
    // Below half of the smallest subnormal step, the result is zero with its sign kept.
    if (a < std::ldexp(1.0f, -24) * 0.5f)
        return nSign;
    int nExp;
    const float fMant = std::frexp(a, &nExp); // a = fMant * 2^nExp, fMant in [0.5, 1)
    if (nExp < -13) {
        // Subnormal: steps of 2^-24, rounded to nearest even.
        return uint16_t(nSign | uint16_t(std::nearbyint(std::ldexp(a, 24))));
    }
    uint32_t n = uint32_t(std::nearbyint(std::ldexp(fMant, 11))); // 1024..2048
    // frexp yields a fraction from 0.5, so the exponent is one above the usual 1.x form; 15 is the
    // half bias. For 1.0, nExp is 1, e is 15 and the result 0x3C00.
    int e = nExp - 1 + 15;
    // Rounding can carry into the next power of two: 1.99999 gives n = 2048, which becomes 1024
    // with e raised to 16, encoding 2.0.
    if (n == 2048) {
        n = 1024;
        ++e;
    }
    if (e >= 31)
        return uint16_t(nSign | 0x7C00);
    return uint16_t(nSign | uint16_t(e << 10) | uint16_t(n & 0x3FF));
}

} // namespace gfx
