// Splat masks and the splat index-buffer pool: what lets the near terrain
// pass paint every terrain type of a patch on its own.
//
// Per (patch, type), under the key SplatKey = type + types x (column +
// patches across x row), the module keeps:
// - a presence bit: the type occurs on an interior sample of the patch's
//   window of type-map cells (the patch's 17 vertices plus one neighbour
//   cell each side);
// - a splat mask: the type's coverage of the 17 x 17 vertices (255 where
//   the type lies, softened by one dilation step: a 0 with at least two of
//   its four neighbours above 128 becomes 128), written as 5 x 5 DXT1
//   blocks (the value's top six bits in the green field) into a 20 x 20
//   slot of a shared 1024 x 1024 atlas texture (2601 slots a texture);
// - a wanted bit and, near the camera, a pooled 16-bit index buffer holding
//   only the triangles of the cells the type touches. The pool has seven
//   size classes (80 % down to 10 % of a full patch's 1536 indices) with
//   slot counts from the number of 32 m chunks within zad.BakedBlendEnd +
//   32 m, taken at Init. A type needing more than 1228 indices (more than
//   204 of the 256 cells) never gets one: the full patch is drawn instead.
//
// The base type is drawn everywhere and has neither mask nor buffer.
//
// Index lists are computed by StreamAround (the thread that runs the
// engine's render entry) into a small queue; BuildPending (device thread)
// copies them into DISCARD-locked dynamic buffers and assigns the slots.
//
// Locks: the queue lock guards the queue, the bit sets, the key map and the
// slot keys (BuildPatch, StreamAround, BuildPending and every query take
// it); the render lock is held by the near pass for its whole run and by
// OnDeviceLost, so buffers and atlas slots cannot go away under a draw.
// Order: render lock, then queue lock.
//
// Atlas slots are 16-bit with 0xFFFF meaning none: once 65535 slots are
// handed out the atlas is full, logged once, and further types are drawn
// without a mask.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Gfx/gfxMath.h"
#include "Platform/Gfx/gfxResources.h"
#include "Platform/ptSync.h"

namespace ZOK {
class Terrain;
}

namespace ZAD {

class IndexBuffer;

namespace TerrainSplat {

constexpr int kClasses = 7;
constexpr int kAtlasSize = 1024;
constexpr uint32_t kAtlasTextureBytes = 524288;
constexpr int kFullPatchIndices = 1536; // 16 x 16 quads x 6
constexpr uint16_t kNoSlot = 0xFFFF;
// Percent of a full patch and percent of the chunk count, per class.
constexpr int kClassPercent[kClasses] = {80, 62, 47, 34, 24, 16, 10};
constexpr int kClassSlotPercent[kClasses] = {70, 80, 90, 110, 130, 135, 250};

// Sizes and setup. nBaseType: the type drawn under all others.
void Init(const ZOK::Terrain& terrain, int nTypes, int nBaseType);
bool IsInitialised();
void Destroy();

// Presence and wanted bits of the patch, its masks uploaded to the atlas
// with bUpload; a pooled buffer the patch's types had is given up.
void BuildPatch(int nColumn, int nRow, bool bUpload);
// Queues index lists for wanted types of chunks within zad.BakedBlendEnd +
// 32 m of the camera (metres).
void StreamAround(float fX, float fY);
// Device thread: copies the queued lists into their buffers.
void BuildPending();

bool IsTypePresent(int nColumn, int nRow, int nType);
bool IsSplatWanted(int nColumn, int nRow, int nType);
bool HasSplatIB(int nColumn, int nRow, int nType);
// The pooled buffer and its index count; null when none is assigned.
IndexBuffer* FindIB(int nColumn, int nRow, int nType, uint32_t& nCount);
// The atlas slot (allocated when missing): "SplatRemap" and its texture;
// null texture when the atlas is full or has no texture.
gfx::Texture* GetSplatRemap(int nColumn, int nRow, int nType, gfx::Vec4& remap);

void OnDeviceReset();
void OnDeviceLost();

Platform::CriticalSection& RenderLock();

// "allocated %.3f megabytes in %i index buffers" and one line per class;
// in use = slots whose chunk lies within the streaming radius of (x, y).
std::string FormatStats(float fCameraX, float fCameraY);
int GetAtlasCount();
uint32_t GetAtlasBytes();

// Parts, public for tests and the benchmark --------------------------------------
int SplatKey(int nColumn, int nRow, int nType);
int GetClassSize(int nClass);
int GetClassSlotCount(int nClass);
// Squared metres of streaming radius and the chunk count it gives.
int ChunkCountForRange(float fBlendEnd);
// The next atlas slot, or the key's existing one; kNoSlot when full.
uint16_t AllocAtlasSlot(int nKey);
// Sets the slot counter (tests: reaching the atlas limits quickly).
void SetAtlasSlotCounter(uint32_t n);
// One in-place dilation step over the inner samples of a w x h grid.
void Dilate(uint16_t* pGrid, int w, int h);
void Dilate(uint8_t* pGrid, int w, int h);
// The byte mask of the cells around the patch (n + 2 a side, dilated).
void BuildMask(int nColumn, int nRow, int nType, std::vector<uint8_t>& mask);
// Two triangles per cell with a non-zero corner; 0 when more than the
// largest class takes.
int BuildIndices(const uint8_t* pMask, uint16_t* pOut);
// One DXT1 block of 16 values (row by row).
void EncodeBlock(const uint16_t values[16], uint8_t out[8]);
// Pool state (tests).
int GetSlotKey(int nSlot);
int GetSlotTotal();

} // namespace TerrainSplat

} // namespace ZAD
