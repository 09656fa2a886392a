// Pixel formats: sizes and memory layout of levels, names, and conversions
// of single pixels to and from floating-point RGBA (used by the software
// copies and the recording backend's rasteriser).
#pragma once

#include <cstddef>
#include <cstdint>

#include "Platform/Gfx/gfxTypes.h"

namespace gfx {

struct FormatInfo {
    Format m_Format;
    const char* m_szName;
    // Bytes per pixel, or per 4 x 4 block for the block-compressed formats.
    uint8_t m_nBytes;
    bool m_bBlock;
    bool m_bDepth;
    bool m_bStencil;
};

// Null for a format the layer does not know.
const FormatInfo* GetFormatInfo(Format format);
inline bool IsBlockFormat(Format f)
{
    const FormatInfo* p = GetFormatInfo(f);
    return p && p->m_bBlock;
}
inline bool IsDepthFormat(Format f)
{
    const FormatInfo* p = GetFormatInfo(f);
    return p && p->m_bDepth;
}

inline uint32_t LevelDim(uint32_t nSize, uint32_t nLevel)
{
    const uint32_t n = nLevel < 32 ? nSize >> nLevel : 0;
    return n ? n : 1;
}
// Levels of a full chain down to 1 x 1.
uint32_t FullMipCount(uint32_t nWidth, uint32_t nHeight);
// Bytes of one row of pixels (or of blocks) of the width.
uint32_t RowPitch(Format format, uint32_t nWidth);
// Rows of pixels (or of blocks) of the height.
uint32_t RowCount(Format format, uint32_t nHeight);
size_t LevelBytes(Format format, uint32_t nWidth, uint32_t nHeight);

// Colour conversions. X8 formats read alpha as 1, R16F and R32F read
// (r, 1, 1, 1), L8 reads (l, l, l, 1); values are clamped to [0, 1] before
// they are stored in normalised formats and rounded to the nearest step.
// Block and depth formats are not converted (black is read).
void DecodePixel(Format format, const uint8_t* pSrc, float rgba[4]);
void EncodePixel(Format format, const float rgba[4], uint8_t* pDst);
void ColorToFloat(Color color, float rgba[4]);
// Stores a depth in [0, 1] and a stencil value in a depth format's pixel,
// and reads the depth back.
void EncodeDepth(Format format, float fDepth, uint32_t nStencil, uint8_t* pDst, bool bDepth, bool bStencil);
float DecodeDepth(Format format, const uint8_t* pSrc);

float HalfToFloat(uint16_t h);
uint16_t FloatToHalf(float f);

} // namespace gfx
