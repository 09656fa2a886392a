// Where the mesh drawing tests look in a square read-back: the pixel a
// world point lands on through a view and a projection, and its colour.
#pragma once

#include <cstdint>
#include <vector>

#include "Platform/Gfx/gfxMath.h"

namespace meshtest {

// Column x and row y (row 0 at the top) of the pixel under the world point
// in a size x size picture.
inline void PixelOf(const gfx::Vec3& p, const gfx::Mat4& view, const gfx::Mat4& projection, int nSize, int& x, int& y)
{
    const gfx::Vec3 c = gfx::TransformCoord(p, gfx::Multiply(view, projection));
    x = int((c.x + 1.0f) * 0.5f * float(nSize));
    y = int((1.0f - c.y) * 0.5f * float(nSize));
}

// The pixel's RGB; 0xDEAD outside the picture.
inline uint32_t RgbAt(const std::vector<uint32_t>& px, int nSize, int x, int y)
{
    return x >= 0 && y >= 0 && x < nSize && y < nSize && px.size() >= size_t(nSize) * size_t(nSize)
               ? px[size_t(y) * size_t(nSize) + size_t(x)] & 0xFFFFFFu
               : 0xDEADu;
}

} // namespace meshtest
