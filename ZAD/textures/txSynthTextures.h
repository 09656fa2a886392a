// Textures built at run time: scripts create an empty synthesised texture,
// load image layers ("blend images") from TGA files or from run-length
// coded DXT5 files, and composite a list of layers into the texture, which
// is compressed to DXT5 on the CPU with libsquish.
//
// A synthesised texture is an ordinary texture record named ":synth_%d"
// without a file; its size, format and level count are known at once, its
// GPU texture only after the next frame ran the queued create command. GPU
// work (create, destroy, blend) is queued by the script thread and run by
// RunSynthCommands at the start of a render frame.
//
// Blending works one block row at a time. Layers fully opaque over a block
// give their ready DXT5 block (a run-length layer's literal block is taken
// as it is), fully transparent ones are skipped, and only blocks of mixed
// coverage are blended texel by texel and compressed again. A literal
// block is classed by its alpha half and decoded only when a mixed layer
// lands on it. Block rows are independent once each run-length row's start
// is known, so they are shared out over threads.
//
// Run-length DXT5 files ("rledxt5", little-endian): the magic 0x52445835,
// a zero word, width and height in texels, then the block rows, top first.
// A row is a run of records until its width / 4 blocks are covered: a u32
// control word whose bytes, from the highest, count transparent blocks,
// literal blocks, transparent blocks and literal blocks, each literal run's
// 16-byte blocks following it. A file is checked whole when it is loaded.
//
// Locks: the synthesised-texture lock guards the command queue and the
// image table; a blend holds it from start to end, so an image freed by a
// script cannot vanish under it. Nested locks are taken texture lock first.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Platform/Gfx/gfxDevice.h"
#include "ZUB/core/crDebug.h"
#include "extern/lua/lua.hpp"

namespace ZAD {

constexpr uint32_t kRleDxt5Magic = 0x52445835;

struct BlendImage {
    uint32_t m_nWidth = 0;
    uint32_t m_nHeight = 0;
    uint32_t m_nBlocksPerRow = 0;
    uint32_t m_nBlockRows = 0;
    // R, G, B, A per texel, rows top to bottom; empty for a run-length image.
    std::vector<uint8_t> m_Pixels;
    // The whole run-length file.
    std::vector<uint8_t> m_File;

    bool IsRunLength() const { return m_Pixels.empty(); }
};

// Reads a run-length DXT5 file: header, then every row checked against its
// block count and the data. False for anything damaged.
bool ReadRleDxt5(const uint8_t* pData, size_t nSize, BlendImage& out);

// The compression flags of a blend quality, in the classic libsquish
// numbering (cluster fit 8, range fit 16, weight by alpha 128, iterative
// cluster fit 256): above 80 iterative cluster fit, 51-80 cluster fit, else
// range fit; colour always weighted by alpha. ToSquishFlags gives the
// installed libsquish's values of the same choices.
enum : int { kFitCluster = 8, kFitRange = 16, kWeightByAlpha = 128, kFitIterativeCluster = 256 };
int BlendCompressionFlags(int nQuality);
int ToSquishFlags(int nFlags);

// Blends the layers (bottom first) into nBlocksPerRow x nBlockRows DXT5
// blocks at pDst (nPitch bytes per block row). Every layer must cover the
// area and every run-length row must be sound, else nothing is written;
// null on success, else "BlendImage error" with the detail in the thread's
// error slot. The block rows are shared out over nThreads threads (0: one
// per core; fewer for small targets); the blocks do not depend on the
// count. The layers are only read.
ZUB::ErrorCategory BlendLayers(const std::vector<const BlendImage*>& layers, uint32_t nBlocksPerRow,
                               uint32_t nBlockRows, uint8_t* pDst, uint32_t nPitch, int nQuality,
                               unsigned nThreads = 0);

// Script-side operations.
// The script name of a texture format: "argb32", "dxt1", "dxt3", "dxt5", or
// "unknown" for any other.
const char* TextureFormatName(uint32_t nFormat);

int32_t CreateSynthTexture(uint32_t nWidth, uint32_t nHeight, gfx::Format format, bool bMipMaps);
void DestroySynthTexture(int32_t nHandle);
void QueueBlendImages(int32_t nTarget, int nQuality, const std::vector<int>& ids);
int32_t LoadBlendImage(const char* szName);
void FreeBlendImage(int32_t nId);
// Width and height of an image; false for an unknown id.
bool MeasureBlendImage(int32_t nId, uint32_t& nWidth, uint32_t& nHeight);
void ClearImageCache();

// Runs the queued commands in order (the render frame, on the device
// thread) and empties the queue.
void RunSynthCommands(gfx::Device* pDevice);
// Blends images into a synthesised texture now; null or "BlendImage error".
ZUB::ErrorCategory BlendImages(int32_t nTarget, int nQuality, const std::vector<int>& ids);

// The texture globals: GetTextureId, CreateSynthTex, DestroySynthTex,
// GetTextureSize, GetTextureFormat, SaveTextureToFile, LoadBlendImage,
// FreeBlendImage, BlendImages and MeasureBlendImage.
void RegisterSynthTexturesLua(lua_State* L);

} // namespace ZAD
