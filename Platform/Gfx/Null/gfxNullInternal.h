// The recording backend's objects: images and buffers held in memory.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "Platform/Gfx/gfxBackendInternal.h"

namespace gfx {

struct NullImage : BkObject {
    ImageInfo m_Info;
    // Face-major levels, rows packed (no padding).
    std::vector<std::vector<uint8_t>> m_Levels;

    uint32_t Faces() const { return m_Info.m_Kind == ImageInfo::TextureCube ? 6 : 1; }
    std::vector<uint8_t>& Level(uint32_t nLevel, uint32_t nFace) { return m_Levels[nFace * m_Info.m_nLevels + nLevel]; }
    const std::vector<uint8_t>& Level(uint32_t nLevel, uint32_t nFace) const
    {
        return m_Levels[nFace * m_Info.m_nLevels + nLevel];
    }
};

struct NullBuffer : BkObject {
    std::vector<uint8_t> m_Bytes;
};

struct NullObject : BkObject {};

// Filters at (fx, fy) in texel units (texel centres at +0.5): the nearest
// texel, or the bilinear blend of the four around the point. texel(x, y,
// rgba) reads one texel (it wraps or clamps the integer coordinates).
template <class Texel>
void SampleTexels(float fx, float fy, bool bLinear, Texel&& texel, float out[4])
{
    if (!bLinear) {
        texel(int32_t(std::floor(fx)), int32_t(std::floor(fy)), out);
        return;
    }
    const float u = fx - 0.5f, v = fy - 0.5f;
    const int32_t x0 = int32_t(std::floor(u)), y0 = int32_t(std::floor(v));
    const float a = u - float(x0), b = v - float(y0);
    float c00[4], c10[4], c01[4], c11[4];
    texel(x0, y0, c00);
    texel(x0 + 1, y0, c10);
    texel(x0, y0 + 1, c01);
    texel(x0 + 1, y0 + 1, c11);
    for (int i = 0; i < 4; ++i)
        out[i] = (c00[i] * (1 - a) + c10[i] * a) * (1 - b) + (c01[i] * (1 - a) + c11[i] * a) * b;
}

// Carries out a fixed-function draw of triangles into the packet's targets;
// false when the draw needs what the software path does not do (programs,
// lines, points, wireframe, stencil).
bool RasterizeFixedFunction(const DrawPacket& packet);

} // namespace gfx
