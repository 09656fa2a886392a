// Terrain vertex data: the packed words and vertices the terrain and water
// passes draw from, computed from the engine terrain's 16-bit heights and
// 800-unit water heights, and the cache files that keep the slow parts
// (level-of-detail patches and water vertices) in the realm's terrain pack.
//
// Packed full-detail vertex (4 bytes): height high byte, normal y, normal
// x, height low byte. Level-of-detail vertex (16 bytes): x, y (metres from
// the patch origin), z (height in units / 255), packed normal (z, y, x, 0).
// Water vertex (4 bytes): water height high byte, F high byte, F low byte,
// water height low byte, where F carries the depth fading towards the
// world border (plus 0x4000 within 800 units of it). Water slots are
// Morton-ordered inside 4 x 4 blocks of patches.
//
// Cache entries of "terrain.hpk": "version" (int32 3), "lod.ltl.vb" and
// "water.ltl.vb" little-endian, "lod.big.vb" and "water.big.vb" the same
// with every 32-bit word byte-reversed (written for other readers, never
// read). A cache whose version is not 3, or whose entries do not have the
// sizes this realm needs, is not loaded: the data is built from the
// heights instead.
#pragma once

#include <cstdint>
#include <vector>

#include "ZUB/core/crDebug.h"

namespace ZOK {
class Terrain;
}

namespace ZAD {

namespace TerrainVb {

constexpr int kPatchVertices = 289;   // 17 x 17
constexpr int kLodVertices = 361;     // 19 x 19 with the skirt ring
constexpr int kLodVertexBytes = 16;
constexpr int kLodPatchBytes = kLodVertices * kLodVertexBytes; // 5776
constexpr int kWaterVertices = 25;    // 5 x 5 per patch
constexpr int kCacheVersion = 3;

// 16 x ceil(W_p / 4) x (py / 4) + 16 x (px / 4) + T[px mod 4] + 2 T[py mod 4].
int WaterSlotIndex(int px, int py, int nPatchColumns);
// ceil4(W_p) x ceil4(H_p) slots of 25 words.
size_t WaterWordCount(const ZOK::Terrain& terrain);

// 17 rows of 17 packed words.
void BuildPatchVertices(int px, int py, const ZOK::Terrain& terrain, uint32_t* pOut);
// One level-of-detail patch (5776 bytes): samples (C0 + o s, R0 + u s).
void BuildLodPatch(uint8_t* pOut, int nRowBase, int nColumnBase, int nStep, const ZOK::Terrain& terrain,
                   int nSkirtMetres);
// The 25 water words of a patch into its slot of pWords.
void BuildWaterVertices(int px, int py, const ZOK::Terrain& terrain, uint32_t* pWords);
// The water triangles of a patch (vertex indices 0..24 of its slot).
void BuildWaterIndices(int py, int px, const ZOK::Terrain& terrain, std::vector<uint16_t>& out);

// Writes the cache entries into the realm folder's pack.
ZUB::ErrorCategory Save(const char* szFolder, const std::vector<uint8_t>& lod, const std::vector<uint8_t>& water);
// Reads "version" and the two ".ltl" entries; fails (outputs untouched)
// unless the version is 3 and each entry has exactly the expected size.
ZUB::ErrorCategory Load(const char* szFolder, size_t nLodBytes, size_t nWaterBytes, std::vector<uint8_t>& lod,
                        std::vector<uint8_t>& water);

} // namespace TerrainVb

} // namespace ZAD
