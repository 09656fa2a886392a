// Terrain ambient occlusion: the "AOMap" of the terrain effect, one
// 2048 x 2048 grey DXT1 texture over the whole map (12 levels, Default
// pool) in which dark texels are occluded ground.
//
// The picture is computed offline (the editor's save, SaveAOTexture) from
// two sources and stored as "ao.dds" in the realm folder:
//   - the horizon-angle sums (trHorizonAngles.h) of the height field at
//     half resolution (spacing 2.0, height scale 0.001, 70 samples), blurred
//     over 5 samples along rows then columns and box-resampled to 2048; a
//     sum of zad.MapAOContrast counts as full occlusion, scaled to at most
//     255 - zad.MapMinAO;
//   - a radial darkening around every game object of the map that casts
//     occlusion (not cfNoAmbientOcclusion), up to 255 - zad.ObjMinAO at its
//     centre and fading to nothing at its radius, in three dimensions.
// The stronger of the two wins, v = (255 - a)^2 / 255 is the texel's grey.
// Mips average the grey 2 x 2; every level is compressed to DXT1 by
// libsquish (range fit) and written by the device layer's DDS writer.
//
// Loading reads the file whole through the file system into a SystemMem
// texture and copies it into the Default texture; only a 2048 x 2048 DXT1
// file with 12 levels is taken. Until a load succeeds GetTexture gives a
// white default texture (no occlusion). The Default texture is released on
// device loss and made again (and the last file loaded again) on reset.
//
// The folders named by scripts follow the engine's path rule
// (ZUB::CheckEnginePath) before anything is read or written.
//
// Threads: the device thread (device calls); Save runs its computation on
// the calling thread, which must be the device thread too.
#pragma once

#include <cstdint>
#include <vector>

#include "Platform/Gfx/gfxResources.h"
#include "ZUB/core/crBox.h"
#include "ZUB/core/crDebug.h"

namespace ZOK {
class IMap;
class Terrain;
} // namespace ZOK

namespace ZAD {

namespace TerrainAO {

constexpr int kSize = 2048;
constexpr int kLevels = 12;

// One occluding object: its sphere centre and radius and its visual z
// (units).
struct Occluder {
    int32_t x = 0, y = 0, z = 0;
    int32_t nRadius = 0;
};

// The texture and the device-loss hooks; false when the texture could not
// be made (AO forced off: true, nothing made).
bool Init(gfx::Device* pDevice);
void Release();
// "ao.dds" of the folder into the texture; null on success (and with AO
// forced off), else the error. A failure keeps the previous texture.
ZUB::ErrorCategory Load(const char* szFolder);
// Computes the picture of the terrain and the map's objects, writes
// "ao.dds" in the folder and loads it.
ZUB::ErrorCategory Save(const ZOK::Terrain& terrain, ZOK::IMap* pMap, const char* szFolder);
// The same with the occluders collected already (under the game lock).
ZUB::ErrorCategory Save(const ZOK::Terrain& terrain, const std::vector<Occluder>& occluders, const char* szFolder);
// The texture to bind as "AOMap": null with AO forced off; the loaded one;
// otherwise the white default.
gfx::Texture* GetTexture();
bool IsMissing();

// Steps of the computation, public for tests -----------------------------------------------
// The 16-bit heights averaged 2 x 2 into (w / 2) x (h / 2).
std::vector<uint16_t> HalveHeights(const uint16_t* pHeights, int nWidth, int nHeight, int& nOutWidth,
                                   int& nOutHeight);
// Each row, then each column: the mean of the 5 samples centred on each
// (the window clipped at the ends, the mean over the samples present).
void BlurRowsColumns(std::vector<uint16_t>& grid, int nWidth, int nHeight);
// Box resampling of rows then columns to 2048 x 2048.
std::vector<uint16_t> ResampleTo2048(const std::vector<uint16_t>& grid, int nWidth, int nHeight);
// The grey of a texel from its horizon occlusion s and object occlusion o.
uint8_t ComposeTexel(int s, int o);
// Blur, resample and compose: 2048 x 2048 texels of B, G, R, 0 bytes.
std::vector<uint8_t> Compose(std::vector<uint16_t>& grid, int nWidth, int nHeight,
                             const std::vector<uint8_t>& objects);
// The object image (2048 x 2048 bytes) over the box: each texel the largest
// darkening of the occluders around it.
void ComputeObjectAO(std::vector<uint8_t>& image, const ZUB::Box& box, const std::vector<Occluder>& occluders,
                     const ZOK::Terrain& terrain);
// The occluders of the map inside the box (objects with map mask 8 whose
// class casts occlusion), at their own clocks.
std::vector<Occluder> CollectOccluders(ZOK::IMap* pMap, const ZUB::Box& box);
// Levels 2048 .. 1 of the composed image; each texel of a level the mean
// (sum / 4) of the first byte of its 2 x 2 parents, in B, G, R.
std::vector<std::vector<uint8_t>> BuildMipChain(const std::vector<uint8_t>& image);
// The DDS file of the levels, every level DXT1.
ZUB::ErrorCategory EncodeDds(gfx::Device& device, const std::vector<std::vector<uint8_t>>& levels,
                             std::vector<uint8_t>& out);

} // namespace TerrainAO

} // namespace ZAD
