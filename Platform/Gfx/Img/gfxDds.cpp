/*
 * Checks the head of a DDS file held in memory and works out where its levels lie. ReadDdsFile
 * fills a DdsFile step by step and returns true only if the levels of all faces fit in the bytes
 * after the head. DdsLevelOffset then works from that description alone and checks neither index,
 * so call it only after a successful read, with face and level below the counts found.
 */
#include "Platform/Gfx/Img/gfxDds.h"

#include "Platform/Gfx/Img/gfxImage.h"
#include "Platform/Gfx/gfxFormat.h"

namespace gfx::img {

namespace {

// Joining single bytes gives the little-endian value on any host and needs no alignment; the
// caller must ensure four bytes exist at the offset.
uint32_t U32(const uint8_t* p, size_t nOffset)
{
    p += nOffset;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Header fields by their offset in the file.
enum : size_t {
    kSize = 4,
    kFlags = 8,
    kHeight = 12,
    kWidth = 16,
    kMipCount = 28,
    kPfFlags = 80,
    kFourCC = 84,
    kBitCount = 88,
    kRedMask = 92,
    kGreenMask = 96,
    kBlueMask = 100,
    kAlphaMask = 104,
    kCaps2 = 112,
};

constexpr uint32_t kFlagMipCount = 0x20000;
constexpr uint32_t kFlagDepth = 0x800000;
constexpr uint32_t kPfAlphaPixels = 0x1;
constexpr uint32_t kPfFourCC = 0x4;
constexpr uint32_t kPfRgb = 0x40;
constexpr uint32_t kCaps2Cube = 0x200;
constexpr uint32_t kCaps2AllFaces = 0xFC00;
constexpr uint32_t kCaps2Volume = 0x200000;

Format PixelFormat(const uint8_t* p, bool& bSwap)
{
    bSwap = false;
    const uint32_t nFlags = U32(p, kPfFlags);
    if (nFlags & kPfFourCC) {
        const uint32_t nCode = U32(p, kFourCC);
        for (Format f : {Format::DXT1, Format::DXT2, Format::DXT3, Format::DXT4, Format::DXT5})
            if (nCode == static_cast<uint32_t>(f))
                return f;
        return Format::Unknown;
    }
    if (!(nFlags & kPfRgb))
        return Format::Unknown;
    const uint32_t nRed = U32(p, kRedMask), nGreen = U32(p, kGreenMask), nBlue = U32(p, kBlueMask);
    // The alpha mask counts only when its flag is set, so a leftover mask cannot turn an X8R8G8B8
    // file into A8R8G8B8.
    const uint32_t nAlpha = (nFlags & kPfAlphaPixels) ? U32(p, kAlphaMask) : 0;
    switch (U32(p, kBitCount)) {
    case 32:
        if (nGreen != 0xFF00 || (nAlpha != 0 && nAlpha != 0xFF000000))
            return Format::Unknown;
        // Red mask 0xFF puts red in byte 0, where A8R8G8B8 keeps blue, hence the swap.
        if (nRed == 0xFF && nBlue == 0xFF0000)
            bSwap = true;
        else if (nRed != 0xFF0000 || nBlue != 0xFF)
            return Format::Unknown;
        return nAlpha ? Format::A8R8G8B8 : Format::X8R8G8B8;
    case 24:
        return nRed == 0xFF0000 && nGreen == 0xFF00 && nBlue == 0xFF ? Format::R8G8B8 : Format::Unknown;
    case 16:
        return nRed == 0xF00 && nGreen == 0xF0 && nBlue == 0xF && (nAlpha == 0 || nAlpha == 0xF000)
                   ? Format::A4R4G4B4
                   : Format::Unknown;
    default:
        return Format::Unknown;
    }
}

} // namespace

bool ReadDdsFile(const void* pData, size_t nSize, DdsFile& out)
{
    // The reset also zeroes m_nFaceBytes, which the loop below adds to. After a false return, out
    // may be partly filled.
    out = DdsFile();
    const auto* p = static_cast<const uint8_t*>(pData);
    // The size test must precede the reads, and it keeps the final subtraction from wrapping.
    if (!p || nSize < kDdsHeadSize || U32(p, 0) != kDdsMagic || U32(p, kSize) != 124)
        return false;
    const uint32_t nFlags = U32(p, kFlags), nCaps2 = U32(p, kCaps2);
    if ((nFlags & kFlagDepth) || (nCaps2 & kCaps2Volume))
        return false;
    out.m_nWidth = U32(p, kWidth);
    out.m_nHeight = U32(p, kHeight);
    if (out.m_nWidth == 0 || out.m_nHeight == 0 || out.m_nWidth > kMaxImageSide || out.m_nHeight > kMaxImageSide)
        return false;
    out.m_Format = PixelFormat(p, out.m_bSwapRedBlue);
    if (out.m_Format == Format::Unknown)
        return false;
    if (nCaps2 & kCaps2Cube) {
        if ((nCaps2 & kCaps2AllFaces) != kCaps2AllFaces || out.m_nWidth != out.m_nHeight)
            return false;
        out.m_nFaces = 6;
    }
    const uint32_t nFull = FullMipCount(out.m_nWidth, out.m_nHeight);
    out.m_nLevels = (nFlags & kFlagMipCount) ? U32(p, kMipCount) : 1;
    if (out.m_nLevels == 0)
        out.m_nLevels = 1;
    // Bounds the loop below whatever the file claims: a 4 x 4 image stating 10 levels gets 3.
    if (out.m_nLevels > nFull)
        out.m_nLevels = nFull;
    for (uint32_t i = 0; i < out.m_nLevels; ++i)
        out.m_nFaceBytes += LevelBytes(out.m_Format, LevelDim(out.m_nWidth, i), LevelDim(out.m_nHeight, i));
    // Sides are at most 16384, so the sum cannot overflow 64 bits.
    return out.m_nFaceBytes * out.m_nFaces <= nSize - kDdsHeadSize;
}

size_t DdsLevelOffset(const DdsFile& dds, uint32_t nFace, uint32_t nLevel)
{
    // For a 4 x 4 DXT1 cube with 3 levels of 8 bytes, a face takes 24, so face 2, level 1 starts
    // at 128 + 48 + 8 = 184.
    size_t n = kDdsHeadSize + dds.m_nFaceBytes * nFace;
    for (uint32_t i = 0; i < nLevel; ++i)
        n += LevelBytes(dds.m_Format, LevelDim(dds.m_nWidth, i), LevelDim(dds.m_nHeight, i));
    return n;
}

} // namespace gfx::img
