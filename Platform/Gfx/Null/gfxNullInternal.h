// The recording backend's objects: images and buffers held in memory.
#pragma once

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

// Carries out a fixed-function draw of triangles into the packet's targets;
// false when the draw needs what the software path does not do (programs,
// lines, points, wireframe, stencil).
bool RasterizeFixedFunction(const DrawPacket& packet);

} // namespace gfx
