// The DDS file reader of the image functions: the 128-byte head (the magic
// "DDS " and the 124-byte header) and the place of every level of every
// face in the file.
//
// Layout: the head, then for each face (one, or six for a cube map in the
// order +X, -X, +Y, -Y, +Z, -Z) its levels, largest first, each level's
// bytes right after the previous one's. A level's size follows from its
// width, height and format alone (rows packed; 4 x 4 blocks of 8 or 16
// bytes for DXT); the header's pitch or linear size is not trusted. A file
// too short for the levels it declares, a zero or oversized side, a volume
// texture, a cube map missing faces or an unknown pixel format is refused.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Platform/Gfx/gfxTypes.h"

namespace gfx::img {

constexpr uint32_t kDdsMagic = 0x20534444; // "DDS "
constexpr uint32_t kDdsHeadSize = 128;

struct DdsFile {
    uint32_t m_nWidth = 0;
    uint32_t m_nHeight = 0;
    uint32_t m_nLevels = 1;
    uint32_t m_nFaces = 1;
    Format m_Format = Format::Unknown;
    // 32-bit files whose red is in the low byte: swap red and blue to read
    // them as A8R8G8B8.
    bool m_bSwapRedBlue = false;
    // Bytes of one face (all its levels).
    size_t m_nFaceBytes = 0;
};

// Reads the head and checks that the file holds every level it declares
// (the mip count is cut to a full chain). False for anything else.
bool ReadDdsFile(const void* pData, size_t nSize, DdsFile& out);
// Offset of a level of a face from the start of the file.
size_t DdsLevelOffset(const DdsFile& dds, uint32_t nFace, uint32_t nLevel);

} // namespace gfx::img
