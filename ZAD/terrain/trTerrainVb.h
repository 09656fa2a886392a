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
// heights instead. Neither is one whose positions, heights or water
// heights disagree with the terrain's (edited since it was saved).
//
// Level-of-detail table: one record per block, blocks of step 16 first,
// then 8, 4 and 2; a block of step s covers s x s patches, its 17 x 17
// grid takes every s-th sample, and the block at block column c, row r
// has the index base(s) + (patch columns / s) x r + c.
#pragma once

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "Platform/Gfx/gfxResources.h"
#include "ZAD/device/crBWList.h"
#include "ZAD/device/reRenderDevice.h"
#include "ZUB/core/crBox.h"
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

// First table index of the blocks of step s (16, 8, 4 or 2), and the
// number of records of the whole table.
int LodTableBase(int nStep, int nPatchColumns, int nPatchRows);
int LodTableCount(int nPatchColumns, int nPatchRows);
// Every record of the table (LodTableCount x 5776 bytes).
void BuildLodTable(const ZOK::Terrain& terrain, int nSkirtMetres, std::vector<uint8_t>& out);
// The records of the blocks meeting the box (units), widened by one sample
// each side for the normals; out holds the whole table.
void RebuildLodInBox(const ZOK::Terrain& terrain, const ZUB::Box& box, int nSkirtMetres, std::vector<uint8_t>& out);
// Calls fn(record, row base, column base, step) for every block of the
// table meeting the box widened as above (all blocks for the terrain's
// bounds), steps 16, 8, 4, 2 in turn, rows outer.
template <class F>
void ForEachLodBlockInBox(int nPatchColumns, int nPatchRows, const ZUB::Box& box, F fn)
{
    for (int s = 16; s >= 2; s /= 2) {
        const int nAcross = nPatchColumns / s, nDown = nPatchRows / s, nBlock = s * 3200;
        const int c0 = box.min.x - 200 > 0 ? (box.min.x - 200) / nBlock : 0;
        const int r0 = box.min.y - 200 > 0 ? (box.min.y - 200) / nBlock : 0;
        const int c1 = std::min(nAcross - 1, (box.max.x + 200) / nBlock);
        const int r1 = std::min(nDown - 1, (box.max.y + 200) / nBlock);
        const int nBase = LodTableBase(s, nPatchColumns, nPatchRows);
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c)
                fn(nBase + nAcross * r + c, r * s * 16, c * s * 16, s);
    }
}

// The 1944 indices shared by every level-of-detail patch: for each quad
// (row r = 1 .. 18, column c = 0 .. 17, e = 19 r + c) the triangles
// (e - 19, e - 18, e) and (e, e - 18, e + 1).
constexpr int kLodIndices = 1944;
constexpr int kLodTriangles = kLodIndices / 3;
void BuildLodIndices(uint16_t* pOut);

// The level-of-detail patch buffers of one terrain renderer: a managed
// write-only vertex buffer of 361 vertices per table record and one index
// buffer that serves them all. Managed buffers outlive device resets, so
// they live from CreateLodBuffers to ReleaseLodBuffers (the renderer's
// teardown). Device thread only.
class LodBuffers {
public:
    LodBuffers() = default;
    LodBuffers(const LodBuffers&) = delete;
    LodBuffers& operator=(const LodBuffers&) = delete;
    ~LodBuffers() { ReleaseLodBuffers(); }

    // n vertex buffers and the index buffer (filled); the bytes allocated.
    // A buffer that cannot be made is logged, sets the device's
    // resource-failure flag and stays empty: its record is not drawn.
    uint64_t CreateLodBuffers(int n);
    // Releases them; the count and bytes drop to 0.
    void ReleaseLodBuffers();
    // The record's vertices from the heights: step s samples from row R0,
    // column C0 with a skirt ring zad.LODSkirts metres deep. False when the
    // record has no buffer or the lock fails.
    bool BuildLodPatch(int nRecord, int nRowBase, int nColumnBase, int nStep, const ZOK::Terrain& terrain);
    // The record's vertices from a record built elsewhere (kLodPatchBytes).
    bool UploadLodPatch(int nRecord, const uint8_t* pRecord);
    // Stream 0 = the record's buffer (stride 16), indices = the shared index
    // buffer; false (logged) when either is missing or the device refuses.
    bool ActivateLodPatch(int nRecord);

    // Buffers allocated (records that may be drawn) and their bytes.
    int GetCount() const { return (int)m_Vertices.size(); }
    uint64_t GetBytes() const { return m_nBytes; }
    gfx::VertexBuf* GetBuffer(int nRecord) const
    {
        return nRecord >= 0 && nRecord < GetCount() ? m_Vertices[(size_t)nRecord].Get() : nullptr;
    }

private:
    std::vector<gfx::Ref<gfx::VertexBuf>> m_Vertices;
    gfx::Ref<gfx::IndexBuf> m_pIndices;
    uint64_t m_nBytes = 0;
};
// Whether cached records agree with the terrain: every level-of-detail
// vertex's position and height (records in table order, none when lod is
// empty) and every water vertex's water height.
bool CacheMatchesTerrain(const ZOK::Terrain& terrain, int nSkirtMetres, const std::vector<uint8_t>& lod,
                         const std::vector<uint8_t>& water);

// Writes the cache entries into the realm folder's pack.
ZUB::ErrorCategory Save(const char* szFolder, const std::vector<uint8_t>& lod, const std::vector<uint8_t>& water);
// Reads "version" and the two ".ltl" entries; fails (outputs untouched)
// unless the version is 3 and each entry has exactly the expected size.
// With nLodBytes 0 the level-of-detail entry is not read.
ZUB::ErrorCategory Load(const char* szFolder, size_t nLodBytes, size_t nWaterBytes, std::vector<uint8_t>& lod,
                        std::vector<uint8_t>& water);

// One streamed full-detail slot: the patch it holds (column + patch columns
// x row, -1 = none), whether its words are current, its buffer of 289
// packed words ("VBSlot's vb (terrain)", default pool, dynamic).
struct VBSlot {
    int32_t m_nKey = -1;
    uint8_t m_bFilled = 0;
    gfx::Ref<gfx::VertexBuf> m_pVb;
};

// The pool of streamed full-detail slots around the camera. Its size comes
// from the streaming radius G = (int)(zad.LODToleranceTerrain +
// zad.LOD2Distance + 32) metres: I = 2 x ((G + 31) / 32) - 1 and
// I x I x 3 / 2 slots. Once per frame StreamAround fills the slots of the
// patches whose 2 x 2 patch group lies within G of the camera, taking for
// a patch without a slot the farthest free or out-of-range slot; when none
// is left streaming stops for the frame. The buffers are made at every
// device reset (slots emptied) and released at a loss. Device thread only.
class SlotPool final : public DeviceLostRestorer {
public:
    SlotPool() : DeviceLostRestorer(2) {}
    static int StreamRadius();
    static int SlotCountFor(int nRadius);
    // Sizes the pool from the current radius and makes its buffers.
    void Init(int nPatchColumns, int nPatchRows);
    void StreamAround(float fX, float fY, const ZOK::Terrain& terrain);
    // The patch's buffer when its slot holds current words, else null.
    gfx::VertexBuf* GetPatchSlot(int px, int py) const;
    void InvalidatePatchSlot(int px, int py);
    void CreateSlotBuffers();
    void ReleaseSlotBuffers();
    void OnDeviceLost() override { ReleaseSlotBuffers(); }
    bool OnDeviceReset(uint32_t) override
    {
        CreateSlotBuffers();
        return true;
    }
    const std::vector<VBSlot>& GetSlots() const { return m_Slots; }
    int GetRadius() const { return m_nRadius; }

private:
    // Squared distance (m^2) from the camera to the 2 x 2 group of the patch.
    static float GroupDistanceSq(int px, int py, float fX, float fY);
    void Fill(VBSlot& slot, int px, int py, const ZOK::Terrain& terrain);

    int m_nColumns = 0, m_nRows = 0, m_nRadius = 0;
    std::vector<VBSlot> m_Slots;
    std::unordered_map<int32_t, int> m_Map;
    std::vector<std::pair<float, int>> m_Candidates;
};


// The water index pool: one 16-bit index buffer (managed, write-only)
// shared by all patches. Each patch keeps a run {first index, index count}
// given out first-fit by a block list; a memory copy of every index lets
// the buffer be made again from it. When no run of the count is free the
// pool grows by max(count, 10240) indices (the buffer is made anew at the
// new size and filled from the copy) and the allocation is tried again;
// when it still fails the patch keeps no water indices. Setting a patch's
// indices frees its previous run and writes only the new one. A device
// reset makes a buffer that could not be made before. Device thread only.
class WaterIndexPool final : public DeviceLostRestorer {
public:
    static constexpr uint32_t kGrowth = 10240;
    struct Run {
        uint32_t m_nFirst = 0;
        uint32_t m_nCount = 0;
    };

    WaterIndexPool() : DeviceLostRestorer(2) {}
    // Empties the pool (runs, list, copy and buffer) for nPatches patches.
    void Reset(size_t nPatches);
    // Replaces the patch's run by these indices (none for a count of 0);
    // false when no run could be had (the patch then keeps none).
    bool SetPatch(size_t nPatch, const uint16_t* pIndices, uint32_t nCount);
    const Run& GetRun(size_t nPatch) const { return m_Runs[nPatch]; }
    size_t GetPatchCount() const { return m_Runs.size(); }
    gfx::IndexBuf* GetBuffer() const { return m_pBuffer.Get(); }
    // Indices the buffer holds (used or free), and its bytes.
    uint32_t GetCapacity() const { return m_List.GetTotalSize(); }
    uint32_t GetBytes() const { return GetCapacity() * 2; }
    // Indices in the patches' runs.
    uint32_t GetUsedIndices() const { return m_nUsed; }
    const std::vector<uint16_t>& GetCopy() const { return m_Copy; }

    void OnDeviceLost() override {}
    bool OnDeviceReset(uint32_t) override;

private:
    // Makes the buffer at the current capacity and fills it from the copy.
    bool MakeBuffer();

    BWList m_List;
    std::vector<Run> m_Runs;
    std::vector<uint16_t> m_Copy;
    gfx::Ref<gfx::IndexBuf> m_pBuffer;
    uint32_t m_nUsed = 0;
};

} // namespace TerrainVb

} // namespace ZAD
