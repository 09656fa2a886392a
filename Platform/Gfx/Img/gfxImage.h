// Images for the render device layer: reading image files from memory into
// textures, and converting and filtering pixels between the layer's formats.
//
// Files: DDS is read by our own reader (gfxDds.h): DXT1-5, A8R8G8B8,
// X8R8G8B8, R8G8B8 and A4R4G4B4, with their mip levels and cube faces. TGA,
// PNG, JPG and BMP are decoded by stb_image: files with alpha give A8R8G8B8,
// colour without alpha X8R8G8B8, grey L8. Block compression and its
// decoding go through libsquish.
//
// Work format: every conversion passes through 8-bit B, G, R, A pixels (the
// memory order of A8R8G8B8), which holds every format these images use
// without loss. Mip levels are made with a box filter (the mean of each 2 x 2
// group, or of the pixels there are along an edge of size 1); a texture
// asked for at another size than its file's is resampled bilinearly first.
//
// Nothing here keeps state; every function may run on any thread (textures
// made on other threads than the device's must be Managed or SystemMem, as
// the device's rules say).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Platform/Gfx/gfxDevice.h"

namespace gfx::img {

enum class FileFormat : uint32_t { Unknown, Dds, Tga, Png, Jpg, Bmp };

// Neither side of an image file may exceed this many pixels.
constexpr uint32_t kMaxImageSide = 16384;
// The most memory one image's decoded pixels may take (4 bytes each): an
// 8192 x 8192 image. The loaders refuse larger files from their header,
// before decoding, as they refuse textures beyond the device's sides.
constexpr uint64_t kMaxDecodeBytes = uint64_t(8192) * 8192 * 4;

struct ImageInfo {
    uint32_t m_nWidth = 0;
    uint32_t m_nHeight = 0;
    uint32_t m_nDepth = 1;
    uint32_t m_nLevels = 1;
    Format m_Format = Format::Unknown;
    TextureType m_Type = TextureType::Tex2D;
    FileFormat m_FileFormat = FileFormat::Unknown;
};

// The size, levels, format and kind of an image file in memory, read from
// its header only, and checked against the file's length before anything
// is decoded: an uncompressed body (TGA, BMP, DDS) must be in the file
// whole; a compressed one (run-length TGA, PNG, JPG) may claim no more
// pixels than its bytes can expand to, so what a decoder spends is bounded
// by the file's own size, never raised by what its header claims. Null, or
// why the file is refused (for the caller's line naming the file). Every
// reader of image files calls this before decoding.
const char* CheckImageFile(const void* pData, size_t nSize, ImageInfo& out);
// The same as a result: InvalidCall for data that is no image file this
// layer reads, one larger than kMaxImageSide, or one claiming more than it
// holds.
Result ProbeImage(const void* pData, size_t nSize, ImageInfo& out);

struct LoadOptions {
    // 0 keeps the file's size.
    uint32_t m_nWidth = 0;
    uint32_t m_nHeight = 0;
    // 0 makes the full chain down to 1 x 1.
    uint32_t m_nLevels = 0;
    // Unknown keeps the file's format.
    Format m_Format = Format::Unknown;
    Pool m_Pool = Pool::Managed;
    uint32_t m_nUsage = 0;
};

// A 2-D texture from an image file in memory. A DDS file's levels are
// taken as stored when size and format stay; missing levels are filtered
// from the smallest one present. pInfo receives the file's own description.
// InvalidCall, before anything is decoded, when the texture would exceed the
// device's sides or the file's pixels kMaxDecodeBytes.
Result LoadTexture(Device& device, const void* pData, size_t nSize, const LoadOptions& options, Ref<Texture>& out,
                   ImageInfo* pInfo = nullptr);
// A cube texture from a DDS file holding all six faces (in the order +X,
// -X, +Y, -Y, +Z, -Z, each with its levels), at the file's size and format.
Result LoadCubeTexture(Device& device, const void* pData, size_t nSize, Pool pool, Ref<Texture>& out);

// Pixels of one image in the work format: 4 bytes per pixel, B, G, R, A,
// rows packed.
struct Pixels {
    uint32_t m_nWidth = 0;
    uint32_t m_nHeight = 0;
    std::vector<uint8_t> m_Bytes;
    uint8_t* Row(uint32_t y) { return m_Bytes.data() + size_t(y) * m_nWidth * 4; }
    const uint8_t* Row(uint32_t y) const { return m_Bytes.data() + size_t(y) * m_nWidth * 4; }
};

struct DdsFile;
// One level of one face of a DDS file read by ReadDdsFile (pFile: the whole
// file), red and blue swapped where the file asks; false for a format the
// conversions do not read.
bool DecodeDdsLevel(const DdsFile& dds, const uint8_t* pFile, uint32_t nFace, uint32_t nLevel, Pixels& out);

// Formats the conversions read and write: the 8-bit colour formats, L8,
// R5G6B5 and the block-compressed ones.
bool CanConvert(Format format);
// Reads a level of the format (pitch: bytes per row of pixels or blocks).
bool DecodeLevel(Format format, const uint8_t* pSrc, uint32_t nPitch, uint32_t nWidth, uint32_t nHeight,
                 Pixels& out);
// Writes a level of the format; block formats are compressed by libsquish
// with its cluster fit (alpha below 128 is transparent in DXT1).
bool EncodeLevel(Format format, const Pixels& in, uint8_t* pDst, uint32_t nPitch);
// The next level of a chain: each side halved (at least 1), box filtered.
Pixels HalveBox(const Pixels& in);
// Bilinear resampling to another size (pixel centres matched).
Pixels Resample(const Pixels& in, uint32_t nWidth, uint32_t nHeight);

// Copies a surface's pixels (a level of a texture or a standalone surface
// that locks) into another of the same size, converting between formats;
// block-compressed formats on either side are decoded or encoded.
Result ConvertSurface(Surface* pSrc, Surface* pDst);
// Image files into memory (gfxImageSave.cpp), for the caller to write
// through the program's file system: PNG, BMP, JPG (quality 1-100) and TGA
// (uncompressed) of pixels by stb_image_write, without alpha.
Result EncodeImage(FileFormat fileFormat, const Pixels& in, std::vector<uint8_t>& out, int nJpegQuality = 90);
// The bytes of a texture level, rows packed (a Default texture is read back
// from the backend on the device thread).
Result ReadLevelBytes(Device& device, Texture* pTexture, uint32_t nLevel, std::vector<uint8_t>& out);
// A DDS file of a 2-D texture with every level in its own format (DXT1-5
// and the 8-bit, 565, 4444 and L8 colour formats).
Result SaveDds(Device& device, Texture* pTexture, std::vector<uint8_t>& out);

// Rebuilds every level of a texture (each face of a cube) below level 0
// from level 0 with the box filter.
Result RegenerateMips(Texture* pTexture);

} // namespace gfx::img
