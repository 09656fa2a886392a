/*
 * Turns the terrain's type map into two things for each patch and type: a coverage mask in a
 * shared atlas texture and a short index list in a pooled GPU buffer. Init sizes all storage and
 * has to run first. BuildPatch then sets the presence and wanted bits, StreamAround turns wanted
 * bits near a point into queue entries with reserved slots, and BuildPending copies those into
 * buffers and enters them in the key map, where FindIB looks them up. The queue offset doubles as
 * a gate: it is negative while there are no buffers, which stops both streaming steps until
 * OnDeviceReset.
 */
#include "ZAD/terrain/trTerrainSplat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "ZAD/config/reConfigVars.h"
#include "ZAD/device/crLog.h"
#include "ZAD/device/reRenderDevice.h"
#include "ZAD/device/reVertexBuffer.h"
#include "ZOK/world/geTerrain.h"
#include "ZOK/world/geTerrainTextures.h"
#include "ZUB/core/crDebug.h"

namespace ZAD {

namespace TerrainSplat {

namespace {

// A patch of 16 x 16 cells has 17 vertices a side, numbered row by row, so the vertex below v is v
// + 17.
constexpr int kPatchVertexSide = 17;
constexpr uint32_t kMaxSlots = kNoSlot; // slots 0 .. 0xFFFE

// One pooled buffer and the key it serves, -1 when free. A freed slot keeps its old m_nCount, so a
// slot's contents count only while the key map points to it.
struct IBSlot {
    int32_t m_nKey = -1;
    int32_t m_nCount = 0;
    // Reserved by a queue entry BuildPending has not assigned yet.
    bool m_bPending = false;
    int m_nClass = 0;
    IndexBuffer m_Buffer;
};

// The slots of a class are contiguous in m_Slots, from m_nFirst for m_nCount entries. m_Candidates
// is a stack of slots that may be taken, with m_nTop as its top and -1 when none is left.
struct ClassState {
    int m_nSize = 0;
    int m_nCount = 0;
    int m_nFirst = 0; // first slot index of the class
    std::vector<int> m_Candidates;
    std::vector<float> m_Distances;
    int m_nTop = -1;
};

struct Module {
    const ZOK::Terrain* m_pTerrain = nullptr;
    int m_nPatchColumns = 0, m_nPatchRows = 0, m_nTypes = 0, m_nBaseType = 0;
    int m_n = 16;          // samples per patch
    int m_nSlotSize = 20;  // atlas texels per slot side
    int m_nSlotsPerRow = 51;
    int m_nSlotsPerAtlas = 2601;
    int m_nTypeMapWidth = 0, m_nTypeMapHeight = 0;
    float m_fStreamRange = 282.0f;
    uint32_t m_nSlotCounter = 0;
    bool m_bAtlasFullLogged = false;
    // Slot per key, kNoSlot until one is asked for. A key keeps its slot until Destroy, so
    // rebuilding a patch overwrites the same texels.
    std::vector<uint16_t> m_AtlasSlots;
    std::vector<gfx::Ref<gfx::Texture>> m_Atlases;
    uint32_t m_nAtlasBytes = 0;
    ClassState m_Classes[kClasses];
    std::vector<std::unique_ptr<IBSlot>> m_Slots;
    // Key to slot index, the inverse of IBSlot::m_nKey. Whoever changes one side has to change the
    // other under the same lock.
    std::map<int, int> m_KeyMap;
    std::vector<uint8_t> m_Present, m_Wanted; // one byte a key (bit sets)
    std::vector<uint8_t> m_Mask;
    // Packed entries: three 32-bit values (key, slot, index count), then the 16-bit indices.
    // Counts are multiples of 6, so an entry's length, 12 + 2 x count, keeps the next header
    // 4-byte aligned.
    std::vector<uint8_t> m_Queue;
    // Bytes of m_Queue in use: 0 is an empty queue, -1 a closed one.
    int m_nQueueOffset = -1;
    bool m_bInitialised = false;
    // The pool's entry on the device's restore list (null without a device).
    std::unique_ptr<DeviceLostRestorer> m_pRestorer;
};

// The pooled buffers live in the DEFAULT pool, which a device reset needs
// empty: the pool releases them when the device is lost and remakes them
// after the reset. The entry is made with the pool and unlisted with it; a
// new device starts with an empty list, so every device lists a pool made
// after it exactly once, whatever address the device has.
class PoolRestorer final : public DeviceLostRestorer {
public:
    PoolRestorer() : DeviceLostRestorer(2) {}
    void OnDeviceLost() override { TerrainSplat::OnDeviceLost(); }
    bool OnDeviceReset(uint32_t) override
    {
        TerrainSplat::OnDeviceReset();
        return true;
    }
};

Module g_Module;
// Init calls OnDeviceReset while holding this lock and OnDeviceReset takes it again, so it has to
// be re-entrant within a thread.
Platform::CriticalSection g_QueueLock;
Platform::CriticalSection g_RenderLock;

// Room for eight of the longest lists. Class 0 holds 1228 indices, which gives 19696 bytes; the
// longest list is 204 cells x 6 = 1224 indices, an entry of 2460 bytes, and eight of those take
// 19680.
int QueueCapacity() { return 8 * g_Module.m_Classes[0].m_nSize * 2 + 48; }

bool IsVertical(int nType)
{
    // A type beyond the texture table counts as not vertical; the bound is tested before the
    // lookup.
    return nType < ZOK::GetTerrainTypeCount() && ZOK::GetTerrainTexture(nType).m_bVertical != 0;
}

// The type of a type-map cell; bytes past the type count read type 0.
int TypeOfCell(int x, int y)
{
    const Module& m = g_Module;
    // The coordinates are not checked here: BuildPatch and BuildMask keep them inside the type
    // map.
    const int t = m.m_pTerrain->GetTypes()[size_t(y) * size_t(m.m_nTypeMapWidth) + size_t(x)];
    return t < m.m_nTypes ? t : 0;
}

// Works in place without depending on scan order: a sample it fills gets 128, which is not above
// 128 and so does not count as a neighbour for later samples. In the row 255 0 255 0 0, with zeros
// above and below, the second sample becomes 128 and the fourth, with one 255 beside it, stays 0.
// The outer ring is read but not written.
template <class T>
void DilateGrid(T* p, int w, int h)
{
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x) {
            T& v = p[y * w + x];
            if (v != 0)
                continue;
            const int n = (p[(y - 1) * w + x] > 128) + (p[(y + 1) * w + x] > 128) + (p[y * w + x - 1] > 128) +
                          (p[y * w + x + 1] > 128);
            if (n >= 2)
                v = 128;
        }
}

gfx::Texture* AtlasOf(uint16_t nSlot)
{
    const Module& m = g_Module;
    const size_t i = nSlot / uint32_t(m.m_nSlotsPerAtlas);
    // The test for kNoSlot is needed: 65535 / 2601 is 25, a valid index once all 26 atlases exist.
    // The result is also null for an atlas whose texture could not be created.
    return nSlot != kNoSlot && i < m.m_Atlases.size() ? m.m_Atlases[i].Get() : nullptr;
}

// Top left texel of the slot within its own atlas. With 51 slots a row of 20 texels each, slot
// 2653 is number 52 of the second atlas: column 1, row 1, texel (20, 20).
void SlotTexel(uint16_t nSlot, int& x, int& y)
{
    const Module& m = g_Module;
    const int s = nSlot % m.m_nSlotsPerAtlas;
    x = s % m.m_nSlotsPerRow * m.m_nSlotSize;
    y = s / m.m_nSlotsPerRow * m.m_nSlotSize;
}

// Frees the key's pooled buffer, if any (queue lock held).
void DropKey(int nKey)
{
    Module& m = g_Module;
    const auto it = m.m_KeyMap.find(nKey);
    if (it == m.m_KeyMap.end())
        return;
    // The slot is marked free but keeps its GPU buffer for the next key.
    m.m_Slots[size_t(it->second)]->m_nKey = -1;
    m.m_KeyMap.erase(it);
}

// Walks the packed entries by their own lengths. A closed queue, offset -1, ends the loop at once.
bool KeyQueued(int nKey)
{
    const Module& m = g_Module;
    for (int o = 0; o + 12 <= m.m_nQueueOffset;) {
        int32_t head[3];
        std::memcpy(head, m.m_Queue.data() + o, 12);
        if (head[0] == nKey)
            return true;
        o += 12 + 2 * head[2];
    }
    return false;
}

// Rebuilds each class's stack of slots that may be taken: free ones, and those whose chunk lies
// outside the range. Nearer slots are left out, so streaming does not take a buffer from a chunk
// that is still in range.
void CollectFreeSlots(float x, float y, float fRangeSq)
{
    Module& m = g_Module;
    for (ClassState& c : m.m_Classes) {
        std::vector<std::pair<float, int>> list;
        for (int i = 0; i < c.m_nCount; ++i) {
            const IBSlot& s = *m.m_Slots[size_t(c.m_nFirst + i)];
            // A queue entry already names this slot; offering it again would let a second entry
            // overwrite the first in BuildPending.
            if (s.m_bPending)
                continue;
            if (s.m_nKey < 0) {
                // Larger than the squared distances expected of real chunks, so free slots sort to
                // the top and are used before an occupied one is taken over.
                list.push_back({1e10f, c.m_nFirst + i});
                continue;
            }
            // Undoes SplatKey. With 8 types and 64 columns, key 1053 gives chunk 131, which is
            // column 3, row 2.
            const int nChunk = s.m_nKey / m.m_nTypes;
            const int col = nChunk % m.m_nPatchColumns, row = nChunk / m.m_nPatchColumns;
            // Distance to the nearest edge of the 32 m chunk, 0 inside it. Column 2 spans 64 to
            // 96: x = 50 gives 14, x = 70 gives 0, x = 100 gives 4.
            const float dx = std::max({col * 32.0f - x, 0.0f, x - (col + 1) * 32.0f});
            const float dy = std::max({row * 32.0f - y, 0.0f, y - (row + 1) * 32.0f});
            const float d = dx * dx + dy * dy;
            // The exact complement of the test in StreamAround, so a chunk on the boundary is
            // streamed and not evicted.
            if (d > fRangeSq)
                list.push_back({d, c.m_nFirst + i});
        }
        // Ascending, because the stack is popped from its end: free slots first, then the farthest
        // chunks.
        std::stable_sort(list.begin(), list.end(), [](auto& a, auto& b) { return a.first < b.first; });
        c.m_Candidates.clear();
        c.m_Distances.clear();
        for (auto& [d, i] : list) {
            c.m_Candidates.push_back(i);
            c.m_Distances.push_back(d);
        }
        c.m_nTop = int(c.m_Candidates.size()) - 1;
    }
}

} // namespace

// The type varies fastest, so a patch's types have adjacent keys. Nothing is range checked: a
// column equal to the patch count gives the key of the next row's first patch.
int SplatKey(int nColumn, int nRow, int nType)
{
    const Module& m = g_Module;
    return nType + m.m_nTypes * (nColumn + m.m_nPatchColumns * nRow);
}

// Area of the circle divided by the 1024 square metres of a chunk, rounded down. A blend end of
// 250 gives a radius of 282 and 243 chunks.
int ChunkCountForRange(float fBlendEnd)
{
    const double r = double(fBlendEnd) + 32.0;
    return int(r * r * 3.1416 * (1.0 / 1024.0));
}

int GetClassSize(int i) { return i >= 0 && i < kClasses ? g_Module.m_Classes[i].m_nSize : 0; }
int GetClassSlotCount(int i) { return i >= 0 && i < kClasses ? g_Module.m_Classes[i].m_nCount : 0; }
int GetSlotTotal() { return int(g_Module.m_Slots.size()); }
int GetSlotKey(int n) { return n >= 0 && size_t(n) < g_Module.m_Slots.size() ? g_Module.m_Slots[size_t(n)]->m_nKey : -1; }
bool IsInitialised() { return g_Module.m_bInitialised; }
Platform::CriticalSection& RenderLock() { return g_RenderLock; }
int GetAtlasCount() { return int(g_Module.m_Atlases.size()); }
uint32_t GetAtlasBytes() { return g_Module.m_nAtlasBytes; }

void Dilate(uint16_t* p, int w, int h) { DilateGrid(p, w, h); }
void Dilate(uint8_t* p, int w, int h) { DilateGrid(p, w, h); }

void Init(const ZOK::Terrain& terrain, int nTypes, int nBaseType)
{
    // Has to come before the queue lock is taken, since Destroy takes the render lock first and
    // the lock order is render, then queue.
    Destroy();
    std::lock_guard<Platform::CriticalSection> lock(g_QueueLock);
    Module& m = g_Module;
    // Held by pointer, so the terrain has to outlive the module's use of it, up to Destroy.
    m.m_pTerrain = &terrain;
    m.m_nPatchColumns = terrain.GetWidth() / 16;
    m.m_nPatchRows = terrain.GetHeight() / 16;
    // At least one type, because keys are divided by this count to get back to the chunk.
    m.m_nTypes = std::max(1, nTypes);
    m.m_nBaseType = std::clamp(nBaseType, 0, m.m_nTypes - 1);
    m.m_nTypeMapWidth = terrain.GetCellsX();
    m.m_nTypeMapHeight = terrain.GetCellsY();
    m.m_n = m.m_nPatchColumns > 0 ? m.m_nTypeMapWidth / m.m_nPatchColumns : 16;
    // Rounds the n + 1 vertices up to a multiple of 4, as DXT1 stores and locks whole 4 x 4
    // blocks: 16 cells give 17 vertices and 20 texels.
    m.m_nSlotSize = (m.m_n + 4) / 4 * 4;
    m.m_nSlotsPerRow = kAtlasSize / m.m_nSlotSize;
    m.m_nSlotsPerAtlas = m.m_nSlotsPerRow * m.m_nSlotsPerRow;
    m.m_nSlotCounter = 0;
    m.m_bAtlasFullLogged = false;
    const size_t nKeys = size_t(m.m_nPatchColumns) * size_t(m.m_nPatchRows) * size_t(m.m_nTypes);
    m.m_AtlasSlots.assign(nKeys, kNoSlot);
    m.m_fStreamRange = g_BakedBlendEnd.m_fValue + 32.0f;
    // The pool is sized from the blend end as it is now. StreamAround reads the variable afresh,
    // so a later change moves the radius but leaves the slot counts as they are.
    const int C = ChunkCountForRange(g_BakedBlendEnd.m_fValue);
    int nFirst = 0;
    for (int i = 0; i < kClasses; ++i) {
        ClassState& c = m.m_Classes[i];
        // Integer division gives sizes of 1228, 952, 721, 522, 368, 245 and 153 indices.
        c.m_nSize = kClassPercent[i] * kFullPatchIndices / 100;
        c.m_nCount = std::max(0, C * kClassSlotPercent[i] / 100);
        // For 243 chunks, class 0 gets 170 slots and class 6 gets 607. The running m_nFirst relies
        // on m_Slots being filled in the same class order below.
        c.m_nFirst = nFirst;
        nFirst += c.m_nCount;
        c.m_Candidates.reserve(size_t(c.m_nCount));
        c.m_Distances.reserve(size_t(c.m_nCount));
        c.m_nTop = -1;
    }
    m.m_Slots.clear();
    for (int i = 0; i < kClasses; ++i)
        for (int j = 0; j < m.m_Classes[i].m_nCount; ++j) {
            auto p = std::make_unique<IBSlot>();
            p->m_nClass = i;
            m.m_Slots.push_back(std::move(p));
        }
    m.m_Mask.assign(size_t(m.m_n + 2) * size_t(m.m_n + 2), 0);
    m.m_Present.assign(nKeys, 0);
    m.m_Wanted.assign(nKeys, 0);
    m.m_Queue.assign(size_t(QueueCapacity()), 0);
    m.m_nQueueOffset = -1;
    m.m_nAtlasBytes = 0;
    m.m_Atlases.clear();
    // Set before OnDeviceReset, which does nothing on an uninitialised module.
    m.m_bInitialised = true;
    if (RenderDevice::GetGfxDevice())
        m.m_pRestorer = std::make_unique<PoolRestorer>();
    // Creates the buffers and opens the queue. Without a device it opens the queue all the same,
    // but FindIB then finds no buffers.
    OnDeviceReset();
}

void Destroy()
{
    if (!g_Module.m_bInitialised)
        return;
    // Closes the queue and gives up the buffers. It takes and releases both locks itself, ahead of
    // the two taken here.
    OnDeviceLost();
    std::lock_guard<Platform::CriticalSection> render(g_RenderLock);
    std::lock_guard<Platform::CriticalSection> lock(g_QueueLock);
    Module& m = g_Module;
    m.m_Atlases.clear();
    m.m_nAtlasBytes = 0;
    m.m_Slots.clear();
    m.m_AtlasSlots.clear();
    m.m_Present.clear();
    m.m_Wanted.clear();
    m.m_Mask.clear();
    m.m_Queue.clear();
    m.m_KeyMap.clear();
    for (ClassState& c : m.m_Classes)
        c = ClassState();
    m.m_pTerrain = nullptr;
    m.m_pRestorer.reset();
    m.m_bInitialised = false;
}

void SetAtlasSlotCounter(uint32_t n)
{
    std::lock_guard<Platform::CriticalSection> lock(g_QueueLock);
    // Clamped so that any larger value simply reads as a full atlas.
    g_Module.m_nSlotCounter = std::min(n, kMaxSlots);
}

uint16_t AllocAtlasSlot(int nKey)
{
    std::lock_guard<Platform::CriticalSection> lock(g_QueueLock);
    Module& m = g_Module;
    // Also covers calls before Init or after Destroy, when the table is empty.
    if (nKey < 0 || size_t(nKey) >= m.m_AtlasSlots.size())
        return kNoSlot;
    uint16_t& slot = m.m_AtlasSlots[size_t(nKey)];
    if (slot != kNoSlot)
        return slot;
    if (m.m_nSlotCounter >= kMaxSlots) {
        if (!m.m_bAtlasFullLogged)
            ZUB_LOG_ERROR(g_dcZAD, "Splat atlas is full: %u masks in %d textures; further terrain types are drawn "
                                   "without a mask", unsigned(kMaxSlots), int(m.m_Atlases.size()));
        m.m_bAtlasFullLogged = true;
        return kNoSlot;
    }
    const uint32_t n = m.m_nSlotCounter++;
    if (n % uint32_t(m.m_nSlotsPerAtlas) == 0 || n / uint32_t(m.m_nSlotsPerAtlas) >= m.m_Atlases.size()) {
        // Stays null without a device or when creation fails. The null is stored like a texture,
        // so creation is not retried for the other slots of that atlas.
        gfx::Ref<gfx::Texture> pAtlas;
        if (gfx::Device* d = RenderDevice::GetGfxDevice())
            if (d->CreateTexture(kAtlasSize, kAtlasSize, 1, 0, gfx::Format::DXT1, gfx::Pool::Managed, pAtlas) !=
                gfx::Result::Ok)
                pAtlas = nullptr;
        // Normally adds one entry. If the counter was moved ahead, the skipped atlases get the
        // same texture: with none yet and n = 5202, three entries are added.
        while (m.m_Atlases.size() <= n / uint32_t(m.m_nSlotsPerAtlas)) {
            m.m_Atlases.push_back(pAtlas);
            m.m_nAtlasBytes += kAtlasTextureBytes;
        }
    }
    slot = uint16_t(n);
    return slot;
}

// Stores the block's largest and smallest value as its two end colours, then a 2-bit code per
// sample. Values above 255 count as 255.
void EncodeBlock(const uint16_t v[16], uint8_t out[8])
{
    int N = 0, O = 255;
    for (int i = 0; i < 16; ++i) {
        N = std::max<int>(N, std::min<int>(v[i], 255));
        O = std::min<int>(O, std::min<int>(v[i], 255));
    }
    // Moves the value's top six bits into the green field, bits 5 to 10 of a 5:6:5 colour: 255
    // becomes 0x7E0. The larger colour goes first, which selects DXT1's four-colour mode when the
    // two differ.
    const uint16_t c0 = uint16_t((N * 8) & 0x7E0), c1 = uint16_t((O * 8) & 0x7E0);
    out[0] = uint8_t(c0), out[1] = uint8_t(c0 >> 8), out[2] = uint8_t(c1), out[3] = uint8_t(c1 >> 8);
    // A uniform block keeps code 0 throughout, which also avoids dividing by zero below.
    uint32_t codes = 0;
    if (O < N) {
        const int k = 10000 / (N - O);
        for (int i = 0; i < 16; ++i) {
            const int f = (std::min<int>(v[i], 255) - O) * k;
            // f is the position between smallest and largest in ten-thousandths, and the limits
            // lie near 1/6, 1/2 and 5/6. Codes 1, 3, 2, 0 stand for the smallest, one third, two
            // thirds and the largest. For a range of 0 to 255, k is 39, so 128 gives 4992 and code
            // 3, and 255 gives 9945 and code 0.
            const uint32_t code = f < 1700 ? 1 : f < 5000 ? 3 : f < 8300 ? 2 : 0;
            codes |= code << (2 * i);
        }
    }
    for (int i = 0; i < 4; ++i)
        out[4 + i] = uint8_t(codes >> (8 * i));
}

void BuildPatch(int nColumn, int nRow, bool bUpload)
{
    Module& m = g_Module;
    if (!m.m_bInitialised || nColumn < 0 || nRow < 0 || nColumn >= m.m_nPatchColumns || nRow >= m.m_nPatchRows)
        return;
    const int n = m.m_n;
    // The window starts one cell before the patch, except at the map's edge. With n = 16, column 1
    // spans cells 15 to 33, 19 samples; column 0 spans 0 to 17, 18 samples.
    const int x0 = n * nColumn - (nColumn > 0 ? 1 : 0), y0 = n * nRow - (nRow > 0 ? 1 : 0);
    const int x1 = std::min(nColumn == m.m_nPatchColumns - 1 ? n * (nColumn + 1) - 1 : n * (nColumn + 1) + 1,
                            m.m_nTypeMapWidth - 1);
    const int y1 = std::min(nRow == m.m_nPatchRows - 1 ? n * (nRow + 1) - 1 : n * (nRow + 1) + 1,
                            m.m_nTypeMapHeight - 1);
    const int w = x1 - x0 + 1, h = y1 - y0 + 1;
    if (w <= 0 || h <= 0)
        return;
    // One grid per type, filled from the type map; presence from the
    // window's interior.
    std::vector<uint16_t> grids(size_t(m.m_nTypes) * size_t(w) * size_t(h), 0);
    std::vector<uint8_t> present(size_t(m.m_nTypes), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int t = TypeOfCell(x0 + x, y0 + y);
            grids[(size_t(t) * size_t(h) + size_t(y)) * size_t(w) + size_t(x)] = 255;
            if (x > 0 && y > 0 && x < w - 1 && y < h - 1)
                present[size_t(t)] = 1;
        }
    // Vertical types are left undilated, so their atlas masks keep a hard edge of 0 and 255.
    for (int t = 0; t < m.m_nTypes; ++t)
        if (!IsVertical(t))
            DilateGrid(grids.data() + size_t(t) * size_t(w) * size_t(h), w, h);
    {
        // Held just for the bits and the key map; AllocAtlasSlot takes the lock for itself in the
        // upload below.
        std::lock_guard<Platform::CriticalSection> lock(g_QueueLock);
        for (int t = 0; t < m.m_nTypes; ++t) {
            const int nKey = SplatKey(nColumn, nRow, t);
            m.m_Present[size_t(nKey)] = present[size_t(t)];
            // The base type's wanted bit stays 0 from Init, which keeps StreamAround from building
            // a list for it.
            if (t == m.m_nBaseType)
                continue;
            // Set even for types that do not occur here: StreamAround finds out and clears the
            // bit. Dropping the key makes it build a new list from the current type map.
            m.m_Wanted[size_t(nKey)] = 1;
            DropKey(nKey);
        }
    }
    if (!bUpload)
        return;
    // Skips the extra leading sample, so the slot's first texel is the patch's own first vertex.
    const int ox = nColumn > 0 ? 1 : 0, oy = nRow > 0 ? 1 : 0;
    for (int t = 0; t < m.m_nTypes; ++t) {
        if (t == m.m_nBaseType || !present[size_t(t)])
            continue;
        const uint16_t nSlot = AllocAtlasSlot(SplatKey(nColumn, nRow, t));
        gfx::Texture* pAtlas = AtlasOf(nSlot);
        if (!pAtlas)
            continue;
        int tx = 0, ty = 0;
        SlotTexel(nSlot, tx, ty);
        const gfx::Rect rect{tx, ty, tx + m.m_nSlotSize, ty + m.m_nSlotSize};
        gfx::LockedRect locked;
        if (pAtlas->Lock(0, locked, &rect, 0) != gfx::Result::Ok || !locked.m_pBits) {
            ZUB_LOG_ERROR(g_dcZAD, "Splat atlas lock failed");
            continue;
        }
        const uint16_t* pGrid = grids.data() + size_t(t) * size_t(w) * size_t(h);
        const int nBlocks = m.m_nSlotSize / 4;
        for (int by = 0; by < nBlocks; ++by)
            for (int bx = 0; bx < nBlocks; ++bx) {
                uint16_t v[16];
                for (int j = 0; j < 4; ++j)
                    for (int i = 0; i < 4; ++i) {
                        const int gx = ox + 4 * bx + i, gy = oy + 4 * by + j;
                        // The slot is wider than the window, and texels past it are 0. A middle
                        // patch has w = 19 and reads gx from 1 to 20, so its last two columns are
                        // 0.
                        v[j * 4 + i] = gx < w && gy < h ? pGrid[gy * w + gx] : 0;
                    }
                // For DXT1 the pitch spans one row of blocks, and each block takes 8 bytes.
                EncodeBlock(v, static_cast<uint8_t*>(locked.m_pBits) + by * locked.m_nPitch + bx * 8);
            }
        pAtlas->Unlock(0);
    }
}

void BuildMask(int nColumn, int nRow, int nType, std::vector<uint8_t>& mask)
{
    const Module& m = g_Module;
    const int n = m.m_n, s = n + 2;
    mask.assign(size_t(s) * size_t(s), 0);
    for (int y = 0; y < s; ++y)
        for (int x = 0; x < s; ++x) {
            // The mask starts one cell before the patch, so index 1 is the patch's first cell. At
            // the map's edge the border cell is repeated, which keeps the size at n + 2 where
            // BuildPatch would shrink its window.
            const int cx = std::clamp(n * nColumn - 1 + x, 0, m.m_nTypeMapWidth - 1);
            const int cy = std::clamp(n * nRow - 1 + y, 0, m.m_nTypeMapHeight - 1);
            if (TypeOfCell(cx, cy) == nType)
                mask[size_t(y) * size_t(s) + size_t(x)] = 255;
        }
    // The inner n x n samples.
    DilateGrid(mask.data(), s, s);
}

int BuildIndices(const uint8_t* pMask, uint16_t* pOut)
{
    const int nMax = kClassPercent[0] * kFullPatchIndices / 100;
    const int s = 18; // the mask of a 16-cell patch
    int F = 0;
    for (int cy = 0; cy < 16; ++cy)
        for (int cx = 0; cx < 16; ++cx) {
            // Skips the mask's leading row and column; p[0], p[1], p[s] and p[s + 1] are then the
            // cell's four corners.
            const uint8_t* p = pMask + (cy + 1) * s + cx + 1;
            if (!(p[0] | p[1] | p[s] | p[s + 1]))
                continue;
            // Tested before writing, so pOut needs room for no more than nMax indices. The 0 is
            // also what an empty mask returns; the caller treats both alike.
            if (F + 6 > nMax)
                return 0;
            const uint16_t v = uint16_t(cy * kPatchVertexSide + cx);
            // Both triangles share the diagonal from v to v + 18. Cell (3, 2) has v = 37 and gives
            // 54, 37, 55 and 55, 37, 38.
            const uint16_t tri[6] = {uint16_t(v + 17), v, uint16_t(v + 18), uint16_t(v + 18), v, uint16_t(v + 1)};
            std::memcpy(pOut + F, tri, sizeof tri);
            F += 6;
        }
    return F;
}

void StreamAround(float fX, float fY)
{
    Module& m = g_Module;
    // BuildIndices assumes an 18 x 18 mask, so other patch resolutions get no pooled buffers.
    if (!m.m_bInitialised || m.m_n != 16)
        return;
    const float R = g_BakedBlendEnd.m_fValue + 32.0f, R2 = R * R;
    // A rough box of chunks, one wider than needed on each side; the distance test in the loop
    // decides.
    const int cx0 = std::max(0, int(std::floor((fX - R) / 32.0f)) - 1);
    const int cx1 = std::min(m.m_nPatchColumns - 1, int(std::floor((fX + R) / 32.0f)) + 1);
    const int cy0 = std::max(0, int(std::floor((fY - R) / 32.0f)) - 1);
    const int cy1 = std::min(m.m_nPatchRows - 1, int(std::floor((fY + R) / 32.0f)) + 1);
    if (cx0 > cx1 || cy0 > cy1)
        return;
    std::lock_guard<Platform::CriticalSection> lock(g_QueueLock);
    const int nEntryMax = 2 * m.m_Classes[0].m_nSize + 12;
    const int nCapacity = int(m.m_Queue.size());
    // BuildIndices writes straight into the queue, so space for the longest possible entry has to
    // be there beforehand. The loop repeats this test after each entry.
    if (m.m_nQueueOffset < 0 || nCapacity - m.m_nQueueOffset < nEntryMax)
        return;
    bool bCollected = false;
    std::vector<uint8_t> mask;
    for (int row = cy0; row <= cy1; ++row)
        for (int col = cx0; col <= cx1; ++col) {
            const float dx = std::max({col * 32.0f - fX, 0.0f, fX - (col + 1) * 32.0f});
            const float dy = std::max({row * 32.0f - fY, 0.0f, fY - (row + 1) * 32.0f});
            if (dx * dx + dy * dy > R2)
                continue;
            for (int t = 0; t < m.m_nTypes; ++t) {
                const int nKey = SplatKey(col, row, t);
                if (!m.m_Wanted[size_t(nKey)] || m.m_KeyMap.count(nKey) || KeyQueued(nKey))
                    continue;
                BuildMask(col, row, t, mask);
                uint8_t* pEntry = m.m_Queue.data() + m.m_nQueueOffset;
                // The indices go behind the space for the header. Nothing counts as queued until
                // the offset moves, so giving up leaves the queue as it was.
                const int F = BuildIndices(mask.data(), reinterpret_cast<uint16_t*>(pEntry + 12));
                if (F == 0) {
                    // Stops the same mask being rebuilt on every call; BuildPatch sets the bit
                    // again.
                    m.m_Wanted[size_t(nKey)] = 0;
                    continue;
                }
                // Done once a call, and only if there is a list to place. Slots taken later in the
                // call are popped off the stacks.
                if (!bCollected) {
                    CollectFreeSlots(fX, fY, R2);
                    bCollected = true;
                }
                int nClass = -1;
                // From the smallest class upwards: 200 indices do not fit 153, so they take a slot
                // of 245 or, if none is left, one of 368.
                for (int c = kClasses - 1; c >= 0; --c)
                    if (m.m_Classes[c].m_nSize >= F && m.m_Classes[c].m_nTop >= 0) {
                        nClass = c;
                        break;
                    }
                // The wanted bits stay set, so a later call tries again.
                if (nClass < 0)
                    return;
                ClassState& c = m.m_Classes[nClass];
                const int nSlot = c.m_Candidates[size_t(c.m_nTop--)];
                // The slot's old key stays usable until BuildPending replaces it.
                m.m_Slots[size_t(nSlot)]->m_bPending = true;
                const int32_t head[3] = {nKey, nSlot, F};
                std::memcpy(pEntry, head, 12);
                m.m_nQueueOffset += 12 + 2 * F;
                if (nCapacity - m.m_nQueueOffset < nEntryMax)
                    return;
            }
        }
}

void BuildPending()
{
    std::lock_guard<Platform::CriticalSection> lock(g_QueueLock);
    Module& m = g_Module;
    if (m.m_nQueueOffset <= 0)
        return;
    for (int o = 0; o + 12 <= m.m_nQueueOffset;) {
        int32_t head[3];
        std::memcpy(head, m.m_Queue.data() + o, 12);
        const int nKey = head[0], nSlot = head[1], F = head[2];
        const uint8_t* pIndices = m.m_Queue.data() + o + 12;
        o += 12 + 2 * F;
        if (nSlot < 0 || size_t(nSlot) >= m.m_Slots.size())
            continue;
        IBSlot& s = *m.m_Slots[size_t(nSlot)];
        s.m_bPending = false;
        // The previous owner loses its buffer but keeps its wanted bit, so it is queued again once
        // its chunk is back in range.
        if (s.m_nKey >= 0)
            m.m_KeyMap.erase(s.m_nKey);
        m.m_KeyMap[nKey] = nSlot;
        s.m_nKey = nKey;
        s.m_nCount = F;
        gfx::IndexBuf* pBuf = s.m_Buffer.GetBuffer();
        void* p = nullptr;
        // Discard hands out fresh memory for a dynamic buffer, so the copy does not wait for draws
        // still reading the old contents.
        if (!pBuf || pBuf->Lock(0, uint32_t(F) * 2, &p, s.m_Buffer.IsDynamic() ? gfx::Lock::Discard : 0) !=
                         gfx::Result::Ok ||
            !p) {
            ZUB_LOG_ERROR(g_dcZAD, "IndexBuffer lock failed");
            continue;
        }
        std::memcpy(p, pIndices, size_t(F) * 2);
        if (pBuf->Unlock() != gfx::Result::Ok)
            ZUB_LOG_ERROR(g_dcZAD, "IndexBuffer unlock failed");
    }
    // Emptied under the same lock as the walk, so no entry added in between can be lost.
    m.m_nQueueOffset = 0;
}

bool IsTypePresent(int c, int r, int t)
{
    std::lock_guard<Platform::CriticalSection> lock(g_QueueLock);
    const Module& m = g_Module;
    // A negative key turns into a huge unsigned value and fails the bound test below.
    const size_t k = size_t(SplatKey(c, r, t));
    return m.m_bInitialised && k < m.m_Present.size() && m.m_Present[k];
}

bool IsSplatWanted(int c, int r, int t)
{
    std::lock_guard<Platform::CriticalSection> lock(g_QueueLock);
    const Module& m = g_Module;
    const size_t k = size_t(SplatKey(c, r, t));
    return m.m_bInitialised && k < m.m_Wanted.size() && m.m_Wanted[k];
}

// On null, nCount is left untouched. The pointer is used after the queue lock is released, so the
// caller has to hold RenderLock while drawing with it.
IndexBuffer* FindIB(int c, int r, int t, uint32_t& nCount)
{
    std::lock_guard<Platform::CriticalSection> lock(g_QueueLock);
    Module& m = g_Module;
    const auto it = m.m_KeyMap.find(SplatKey(c, r, t));
    if (it == m.m_KeyMap.end())
        return nullptr;
    IBSlot& s = *m.m_Slots[size_t(it->second)];
    if (!s.m_Buffer.GetBuffer() || s.m_nCount <= 0)
        return nullptr;
    nCount = uint32_t(s.m_nCount);
    return &s.m_Buffer;
}

bool HasSplatIB(int c, int r, int t)
{
    uint32_t n = 0;
    return FindIB(c, r, t, n) != nullptr;
}

gfx::Texture* GetSplatRemap(int c, int r, int t, gfx::Vec4& remap)
{
    const uint16_t nSlot = AllocAtlasSlot(SplatKey(c, r, t));
    const Module& m = g_Module;
    int x = 0, y = 0;
    if (nSlot != kNoSlot)
        SlotTexel(nSlot, x, y);
    // Offset and scale for patch coordinates from 0 to 1. The half texel puts 0 on the centre of
    // the slot's first texel and 1 on the centre of texel 16, the last vertex of a 16-cell patch.
    const float s = float(m.m_n) / kAtlasSize;
    remap = gfx::Vec4{(x + 0.5f) / kAtlasSize, (y + 0.5f) / kAtlasSize, s, s};
    return AtlasOf(nSlot);
}

void OnDeviceReset()
{
    Module& m = g_Module;
    if (!m.m_bInitialised)
        return;
    gfx::Device* d = RenderDevice::GetGfxDevice();
    for (auto& pSlot : m.m_Slots) {
        IBSlot& s = *pSlot;
        s.m_nKey = -1;
        s.m_bPending = false;
        if (!d)
            continue;
        const int nSize = m.m_Classes[s.m_nClass].m_nSize;
        if (g_ReportDefaultPool.m_nValue)
            ZUB_LOG_INFO(g_dcZAD, "%s(%d): creating DEFAULT index buffer", __FILE__, __LINE__);
        if (g_EvictManagedAtCreate.m_nValue)
            RenderDevice::EvictManagedResources();
        gfx::Ref<gfx::IndexBuf> pBuf;
        if (d->CreateIndexBuf(uint32_t(nSize) * 2, gfx::Usage::Dynamic | gfx::Usage::WriteOnly, gfx::Pool::Default,
                              pBuf) != gfx::Result::Ok) {
            ZUB_LOG_ERROR(g_dcZAD, "%s(%d): Failed to allocate %s %s index buffer (%u Kb)", __FILE__, __LINE__,
                          "DEFAULT", "DYNAMIC+WRITEONLY", unsigned(nSize * 2 / 1024));
            RenderDevice::SetResourceFailure();
            // The slot stays in the pool without a buffer, and FindIB returns null for it.
            continue;
        }
        s.m_Buffer.Init(pBuf.Get(), 0, uint32_t(nSize));
    }
    std::lock_guard<Platform::CriticalSection> lock(g_QueueLock);
    m.m_KeyMap.clear();
    // Reopens the queue and drops old entries, whose reservations were cleared above. The wanted
    // bits survive, so StreamAround refills the pool without another BuildPatch.
    m.m_nQueueOffset = 0;
}

void OnDeviceLost()
{
    std::lock_guard<Platform::CriticalSection> render(g_RenderLock);
    std::lock_guard<Platform::CriticalSection> lock(g_QueueLock);
    Module& m = g_Module;
    // Closes the queue, so neither StreamAround nor BuildPending touches the pool until
    // OnDeviceReset.
    m.m_nQueueOffset = -1;
    for (auto& pSlot : m.m_Slots) {
        pSlot->m_Buffer.Init(nullptr, 0, 0);
        pSlot->m_nCount = 0;
        pSlot->m_nKey = -1;
        pSlot->m_bPending = false;
    }
    m.m_KeyMap.clear();
}

std::string FormatStats(float fX, float fY)
{
    std::lock_guard<Platform::CriticalSection> lock(g_QueueLock);
    const Module& m = g_Module;
    const float R = g_BakedBlendEnd.m_fValue + 32.0f;
    double fBytes = 0;
    // Counted from the class sizes at 2 bytes an index, whether or not each buffer exists.
    for (const ClassState& c : m.m_Classes)
        fBytes += double(c.m_nCount) * c.m_nSize * 2;
    char sz[256];
    std::snprintf(sz, sizeof sz, "allocated %.3f megabytes in %i index buffers", fBytes / 1048576.0,
                  int(m.m_Slots.size()));
    std::string text = sz;
    for (const ClassState& c : m.m_Classes) {
        int nUsed = 0;
        for (int i = 0; i < c.m_nCount; ++i) {
            const int nKey = m.m_Slots[size_t(c.m_nFirst + i)]->m_nKey;
            if (nKey < 0)
                continue;
            const int nChunk = nKey / m.m_nTypes;
            // Measured to the chunk's centre, while StreamAround uses its nearest edge: with a
            // radius of 282, a chunk straight ahead whose edge is at 275 m is streamed but, with
            // its centre at 291 m, not counted.
            const float cx = (nChunk % m.m_nPatchColumns) * 32.0f + 16.0f - fX;
            const float cy = (nChunk / m.m_nPatchColumns) * 32.0f + 16.0f - fY;
            nUsed += cx * cx + cy * cy <= R * R;
        }
        std::snprintf(sz, sizeof sz, "\n       slots of size %i: used %i of %i", c.m_nSize, nUsed, c.m_nCount);
        text += sz;
    }
    return text;
}

} // namespace TerrainSplat

} // namespace ZAD
