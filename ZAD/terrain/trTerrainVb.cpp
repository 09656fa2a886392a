/*
 * Turns a terrain's height and water grids into the packed vertices and indices that are drawn,
 * and keeps those on the graphics device and on disk. Free functions compute bytes from the
 * heights; Save, Load and CacheMatchesTerrain store such tables and test them against the terrain.
 * Three classes own the device side: LodBuffers holds one buffer per table record, SlotPool moves
 * a fixed set of full-detail buffers along with the camera, and WaterIndexPool shares one index
 * buffer among the patches. Table sizes and record numbers all come from LodTableBase and
 * WaterSlotIndex, so builders, cache and buffers must keep agreeing on them.
 */
#include "ZAD/terrain/trTerrainVb.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ZAD/device/crLog.h"
#include "ZAD/config/reConfigVars.h"
#include "ZAD/terrain/trTerrainPack.h"
#include "ZUB/core/crAngle.h"
#include "ZUB/fs/fsFileSystem.h"
#include "ZOK/world/geTerrain.h"

namespace ZAD {

namespace TerrainVb {

namespace {

const char* const kCacheError = "Terrain Cache Error";

// Coordinates beyond the grid repeat the border sample. The callers rely on this: the 17th row or
// column of the last patch falls at x = width or y = height, one past the stored samples.
int Height(const ZOK::Terrain& t, int x, int y)
{
    x = std::clamp(x, 0, t.GetWidth() - 1);
    y = std::clamp(y, 0, t.GetHeight() - 1);
    return t.GetVisibleHeights()[x + y * t.GetWidth()];
}

// The engine terrain has no read-only accessor of its water grid.
const uint16_t* WaterOf(const ZOK::Terrain& t) { return const_cast<ZOK::Terrain&>(t).GetWaterHeights(); }

// Maps -1..1 onto 0..255: -1 gives 0, 0 gives 128 (127.5 rounds away from zero) and 1 gives 255.
// The argument must stay in that range, since the cast to a byte would wrap a larger result.
uint8_t PackUnit(float v) { return (uint8_t)std::lround((v + 1.0f) * 127.5f); }

// Rounds up to a multiple of four: 5 becomes 8, 8 stays 8.
int Ceil4(int n) { return (n + 3) & ~3; }

// Writes the float low byte first whatever the byte order of the host, so the records in memory
// equal those in the cache and can be compared byte by byte.
void PutFloat(uint8_t* p, float f)
{
    uint32_t n;
    std::memcpy(&n, &f, 4);
    p[0] = (uint8_t)n;
    p[1] = (uint8_t)(n >> 8);
    p[2] = (uint8_t)(n >> 16);
    p[3] = (uint8_t)(n >> 24);
}

std::vector<uint8_t> WordReversed(const std::vector<uint8_t>& in)
{
    std::vector<uint8_t> out(in.size());
    // Only whole words are reversed; one to three bytes left at the end would stay zero. The test
    // adds to i rather than subtracting from the size, which would wrap around for an empty input.
    for (size_t i = 0; i + 3 < in.size(); i += 4) {
        out[i] = in[i + 3];
        out[i + 1] = in[i + 2];
        out[i + 2] = in[i + 1];
        out[i + 3] = in[i];
    }
    return out;
}

// A null result means success. Empty data still creates the entry, with size 0, and skips the
// write.
ZUB::ErrorCategory WriteEntry(ZUB::IFileSystem* pPack, const char* szName, const std::vector<uint8_t>& data)
{
    ZUB::RCPtr<ZUB::IBlock> pEntry;
    if (ZUB::ErrorCategory e =
            pPack->Open(pEntry, szName, ZUB::FS::ofWrite | ZUB::FS::ofCreate | ZUB::FS::ofTruncate))
        return e;
    if (ZUB::ErrorCategory e = pEntry->SetSize((uint32_t)data.size()))
        return e;
    return data.empty() ? nullptr : pEntry->Write(0, data.data(), (uint32_t)data.size());
}

// The entry's bytes when it has exactly nSize of them.
ZUB::ErrorCategory ReadEntry(ZUB::IFileSystem* pPack, const char* szName, size_t nSize, std::vector<uint8_t>& out)
{
    ZUB::RCPtr<ZUB::IBlock> pEntry;
    if (ZUB::ErrorCategory e = pPack->Open(pEntry, szName, ZUB::FS::ofRead | ZUB::FS::ofShareRead))
        return e;
    // The size is compared before the output is resized, so a wrong entry leaves the vector as it
    // was.
    if (pEntry->GetSize() != nSize)
        return ZUB::SetError(kCacheError, "%s holds %u bytes, %zu expected", szName, pEntry->GetSize(), nSize);
    out.resize(nSize);
    return nSize ? pEntry->Read(0, out.data(), (uint32_t)nSize) : nullptr;
}

} // namespace

// Blocks of 4 x 4 patches follow each other row by row, 16 slots each, with the last partial block
// counted whole. T spreads the two bits of 0..3 apart (2 becomes 4, 3 becomes 5) and doubling it
// for y fills the gaps. With 10 patch columns there are 3 blocks across, so patch (5, 2) gets 16 x
// 1 + T[1] + 2 x T[2] = 16 + 1 + 8 = 25. Negative patch coordinates are not handled.
int WaterSlotIndex(int px, int py, int nPatchColumns)
{
    static const int T[4] = {0, 1, 4, 5};
    return 16 * ((nPatchColumns + 3) / 4) * (py / 4) + 16 * (px / 4) + T[px % 4] + 2 * T[py % 4];
}

// Both sides are rounded up to whole blocks to match WaterSlotIndex: 10 x 6 patches need 12 x 8
// slots, 2400 words. The cast comes first so that the product is formed in size_t.
size_t WaterWordCount(const ZOK::Terrain& t)
{
    return (size_t)Ceil4(t.GetWidth() / 16) * Ceil4(t.GetHeight() / 16) * kWaterVertices;
}

// Neighbouring patches both compute their shared border row or column from the same samples, which
// gives equal words on both sides and no seam.
void BuildPatchVertices(int px, int py, const ZOK::Terrain& t, uint32_t* pOut)
{
    const int w = t.GetWidth(), h = t.GetHeight();
    for (int i = 0; i <= 16; ++i)
        for (int j = 0; j <= 16; ++j) {
            const int x = px * 16 + j, y = py * 16 + i;
            const int v = Height(t, x, y);
            // A neighbour outside the grid is replaced by the sample itself, so the slope on a
            // border comes from one side only. At x = w the clamped sample and its left neighbour
            // are the same one, and the x slope is 0.
            const int left = x > 0 ? Height(t, x - 1, y) : v, right = x < w - 1 ? Height(t, x + 1, y) : v;
            const int up = y > 0 ? Height(t, x, y - 1) : v, down = y < h - 1 ? Height(t, x, y + 1) : v;
            const float gx = (left - right) * 0.01f, gy = (up - down) * 0.01f;
            // Scales the vector (gx, gy, 2) to unit length; 4.0f is the square of its fixed z.
            // With left - right = 200 and gy = 0, gx is 2, r about 0.354 and r * gx about 0.707,
            // packed as about 218. The z is not stored; being positive, it follows from the other
            // two.
            const float r = ZUB::FastInvSqrt(gx * gx + gy * gy + 4.0f);
            // The height is split over the two outer bytes: 0x1234 puts 0x12 in the lowest byte
            // and 0x34 in the highest.
            const uint32_t b0 = (uint32_t)(v >> 8) & 0xFF, b1 = PackUnit(r * gy), b2 = PackUnit(r * gx),
                           b3 = (uint32_t)v & 0xFF;
            pOut[i * 17 + j] = b0 | b1 << 8 | b2 << 16 | b3 << 24;
        }
}

// Fills 19 x 19 vertices: the 17 x 17 grid plus a ring around it. CacheMatchesTerrain repeats the
// position and height arithmetic and compares bytes, so a change to either one must be made in
// both.
void BuildLodPatch(uint8_t* pOut, int R0, int C0, int s, const ZOK::Terrain& t, int nSkirtMetres)
{
    const int w = t.GetWidth(), h = t.GetHeight();
    for (int l = -1; l <= 17; ++l)
        for (int j = -1; j <= 17; ++j) {
            // Ring vertices take the position of the nearest edge vertex. Only their height
            // differs, which makes the skirt a vertical wall below the patch border.
            const int u = std::clamp(l, 0, 16), o = std::clamp(j, 0, 16);
            const int x = C0 + o * s, y = R0 + u * s;
            int v = Height(t, x, y);
            // The slope is taken from the directly adjacent samples, not from those s apart, so a
            // coarse patch has the same normals as the full-detail one at the samples they share.
            const int left = Height(t, std::max(0, x - 1), y), right = Height(t, std::min(w - 1, x + 1), y);
            const int up = Height(t, x, std::max(0, y - 1)), down = Height(t, x, std::min(h - 1, y + 1));
            // Lowers the ring by 100 height units per metre, 500 for a skirt of 5. The neighbours
            // are read separately, so the ring keeps the normals of the edge above it. The result
            // may fall below zero, which the float z can hold.
            if (l == -1 || l == 17 || j == -1 || j == 17)
                v += (int)(nSkirtMetres * -100.0f);
            const float gx = (left - right) * 0.01f, gy = (up - down) * 0.01f;
            const float r = ZUB::FastInvSqrt(gx * gx + gy * gy + 4.0f);
            uint8_t* p = pOut + ((l + 1) * 19 + (j + 1)) * kLodVertexBytes;
            // Samples lie 2 metres apart, so the last vertex of a step 4 patch is at 16 x 2 x 4 =
            // 128 metres from the patch origin.
            PutFloat(p, (float)(o * 2 * s));
            PutFloat(p + 4, (float)(u * 2 * s));
            PutFloat(p + 8, v * 0.003921569f);
            p[12] = PackUnit(2.0f * r);
            p[13] = PackUnit(r * gy);
            p[14] = PackUnit(r * gx);
            p[15] = 0;
        }
}

// Writes only this patch's own slot; pWords must hold WaterWordCount words. Padding slots are left
// untouched, and since CacheMatchesTerrain wants them zero the caller has to clear the array
// beforehand.
void BuildWaterVertices(int px, int py, const ZOK::Terrain& t, uint32_t* pWords)
{
    const int ww = t.GetWaterWidth(), wh = t.GetWaterHeight();
    const int W = t.GetWorldWidth(), H = t.GetWorldHeight();
    uint32_t* pSlot = pWords + (size_t)WaterSlotIndex(px, py, t.GetWidth() / 16) * kWaterVertices;
    for (int j = 0; j <= 4; ++j)
        for (int i = 0; i <= 4; ++i) {
            const int x = px * 3200 + i * 800, y = py * 3200 + j * 800;
            // The last patches ask for a fifth water sample that may lie past the grid; the last
            // stored one is used again.
            const int wx = std::min(px * 4 + i, ww - 1), wy = std::min(py * 4 + j, wh - 1);
            const int Wt = WaterOf(t)[wx + (size_t)wy * ww];
            const int depth = std::max(0, Wt - t.GetHeightAt(ZUB::Point(x, y)));
            // m becomes the distance to the nearest world border and e the position along that
            // border. The comparisons are strict, so a tie keeps the border tested first, in the
            // order x = 0, y = 0, far x, far y. A point 100000 units or more from all four keeps m
            // = 100000 and e = 0.
            int m = 100000, e = 0;
            if (x < m) { m = x; e = y; }
            if (y < m) { m = y; e = x; }
            if (W - x < m) { m = W - x; e = y; }
            if (H - y < m) { m = H - y; e = x; }
            m = std::max(m, 0);
            // N is the width of the border fade, varied along the border so that it does not run
            // as a straight line. Each stretch of 8192 units blends from a0 to a1, and a1 equals
            // the a0 of the next stretch, so the width has no jumps. For e = 12288, q is 1, a0
            // 1549, a1 3098, and N = 1549 + 774 + 2000 = 4323. N is at least 2000, so the division
            // below cannot be by zero.
            const int q = e / 8192;
            const int a0 = (q * 1549) & 0x1FFF, a1 = (a0 + 1549) & 0x1FFF;
            const int N = a0 + (a1 - a0) * (e % 8192) / 8192 + 2000;
            const int mm = std::min(m, N);
            // Blends from 2560 on the border to the real depth at distance N and beyond. A depth
            // of 560 with mm = 1000 and N = 4000 gives -2000 x 1000 / 4000 + 2560 = 2060.
            int F = (depth - 2560) * mm / N + 2560;
            if (mm <= 800)
                F += 0x4000;
            const uint32_t f = (uint32_t)F & 0xFFFF, wt = (uint32_t)Wt & 0xFFFF;
            pSlot[j * 5 + i] = (wt >> 8) | (f >> 8) << 8 | (f & 0xFF) << 16 | (wt & 0xFF) << 24;
        }
}

// Takes the row before the column, the reverse of BuildWaterVertices. Each of the 16 water cells
// gives up to two triangles, so a patch has at most 96 indices, and a patch with no water above
// its ground leaves out empty.
void BuildWaterIndices(int py, int px, const ZOK::Terrain& t, std::vector<uint16_t>& out)
{
    out.clear();
    const int ww = t.GetWaterWidth(), wh = t.GetWaterHeight();
    auto W = [&](int i, int j) {
        return (int)WaterOf(t)[std::min(px * 4 + i, ww - 1) + (size_t)std::min(py * 4 + j, wh - 1) * ww];
    };
    for (int wj = 0; wj < 4; ++wj)
        for (int wi = 0; wi < 4; ++wi) {
            const int a = W(wi, wj), b = W(wi + 1, wj), c = W(wi, wj + 1), d = W(wi + 1, wj + 1);
            const int J = wj * 5 + wi;
            // Both triangles share the diagonal from a to d. A triangle is compared with its
            // highest water corner, so it is dropped only when none of its ground samples lies
            // below that level; ground exactly at the level counts as dry.
            const int topA = std::max({a, c, d}), topB = std::max({a, b, d});
            bool bA = false, bB = false;
            for (int k = 0; k <= 4; ++k)
                for (int q = 0; q <= 4; ++q) {
                    // A water cell spans four terrain samples. Those with q <= k belong to the
                    // triangle with corner c, those with q >= k to the one with corner b, and the
                    // diagonal ones to both.
                    const int v = Height(t, px * 16 + wi * 4 + q, py * 16 + wj * 4 + k);
                    if (q <= k && v < topA)
                        bA = true;
                    if (q >= k && v < topB)
                        bB = true;
                }
            if (bA)
                out.insert(out.end(), {(uint16_t)(J + 5), (uint16_t)J, (uint16_t)(J + 6)});
            if (bB)
                out.insert(out.end(), {(uint16_t)(J + 6), (uint16_t)J, (uint16_t)(J + 1)});
        }
}

// Adds up the blocks of all coarser steps. For 32 x 32 patches the bases are 0, 4, 20 and 84 for
// steps 16, 8, 4 and 2. Blocks that do not fit whole are left out by the integer division, so a
// small terrain may have no records for the large steps.
int LodTableBase(int nStep, int nPatchColumns, int nPatchRows)
{
    int nBase = 0;
    for (int s = 16; s > nStep; s /= 2)
        nBase += (nPatchColumns / s) * (nPatchRows / s);
    return nBase;
}

// Step 1 is not in the table, so its base is the end of the step 2 records: 84 + 256 = 340 for 32
// x 32 patches.
int LodTableCount(int nPatchColumns, int nPatchRows) { return LodTableBase(1, nPatchColumns, nPatchRows); }

// Sizes the table first because RebuildLodInBox refuses one of the wrong size, then rebuilds
// everything by passing the terrain's own bounds.
void BuildLodTable(const ZOK::Terrain& t, int nSkirtMetres, std::vector<uint8_t>& out)
{
    const int nColumns = t.GetWidth() / 16, nRows = t.GetHeight() / 16;
    out.assign((size_t)LodTableCount(nColumns, nRows) * kLodPatchBytes, 0);
    RebuildLodInBox(t, t.GetBounds(), nSkirtMetres, out);
}

void RebuildLodInBox(const ZOK::Terrain& t, const ZUB::Box& box, int nSkirtMetres, std::vector<uint8_t>& out)
{
    const int nColumns = t.GetWidth() / 16, nRows = t.GetHeight() / 16;
    // A table of another size, such as an empty one, is left alone; the record offsets below would
    // otherwise run past its end.
    if (out.size() != (size_t)LodTableCount(nColumns, nRows) * kLodPatchBytes)
        return;
    ForEachLodBlockInBox(nColumns, nRows, box, [&](int nRecord, int R0, int C0, int s) {
        BuildLodPatch(out.data() + (size_t)nRecord * kLodPatchBytes, R0, C0, s, t, nSkirtMetres);
    });
}

// pOut must have room for kLodIndices values. The first quad gives 0, 1, 19 and 19, 1, 20; the
// last has e = 359 and so ends with index 360, the last of the 361 vertices.
void BuildLodIndices(uint16_t* pOut)
{
    for (int r = 1; r <= 18; ++r)
        for (int c = 0; c <= 17; ++c) {
            const int e = r * 19 + c;
            const uint16_t tri[6] = {(uint16_t)(e - 19), (uint16_t)(e - 18), (uint16_t)e,
                                     (uint16_t)e,        (uint16_t)(e - 18), (uint16_t)(e + 1)};
            std::memcpy(pOut, tri, sizeof tri);
            pOut += 6;
        }
}

// Without the index buffer nothing could be drawn, so a failure there returns 0 before any vertex
// buffer is made. A single failed vertex buffer does not stop the others.
uint64_t LodBuffers::CreateLodBuffers(int n)
{
    // Old buffers go first, so every early return below leaves the object empty with a byte count
    // of 0.
    ReleaseLodBuffers();
    gfx::Device* d = RenderDevice::GetGfxDevice();
    if (!d || n <= 0)
        return 0;
    const gfx::Result ri = d->CreateIndexBuf(kLodIndices * 2, gfx::Usage::WriteOnly, gfx::Pool::Managed, m_pIndices);
    if (gfx::Failed(ri)) {
        LogDXError(ri, "%s(%d): Failed to allocate %s %s index buffer (%u Kb)", "ZAD/trTerrainVb", __LINE__,
                   "MANAGED", "WRITEONLY", unsigned(kLodIndices * 2 / 1024));
        RenderDevice::SetResourceFailure();
        m_pIndices = nullptr;
        return 0;
    }
    void* p = nullptr;
    if (gfx::Failed(m_pIndices->Lock(0, 0, &p, 0)) || !p) {
        ZUB_LOG_ERROR(g_dcZAD, "IndexBuffer lock failed");
        m_pIndices = nullptr;
        return 0;
    }
    BuildLodIndices(static_cast<uint16_t*>(p));
    if (gfx::Failed(m_pIndices->Unlock())) {
        ZUB_LOG_ERROR(g_dcZAD, "IndexBuffer unlock failed");
        m_pIndices = nullptr;
        return 0;
    }
    m_nBytes = kLodIndices * 2;
    m_Vertices.resize((size_t)n);
    for (gfx::Ref<gfx::VertexBuf>& vb : m_Vertices) {
        const gfx::Result r = d->CreateVertexBuf(kLodPatchBytes, gfx::Usage::WriteOnly, 0, gfx::Pool::Managed, vb);
        if (gfx::Failed(r)) {
            LogDXError(r, "%s(%d): Failed to allocate %s %s vertex buffer (%u Kb)", "ZAD/trTerrainVb", __LINE__,
                       "MANAGED", "WRITEONLY", unsigned(kLodPatchBytes / 1024));
            RenderDevice::SetResourceFailure();
            // The empty entry stays in the vector, because a record number is used directly as an
            // index into it.
            vb = nullptr;
            continue;
        }
        m_nBytes += kLodPatchBytes;
    }
    return m_nBytes;
}

void LodBuffers::ReleaseLodBuffers()
{
    m_Vertices.clear();
    m_pIndices = nullptr;
    m_nBytes = 0;
}

namespace {

// The record's buffer locked whole, or null (logged).
uint8_t* LockLod(const std::vector<gfx::Ref<gfx::VertexBuf>>& buffers, int nRecord)
{
    // Only a failed lock is logged; a record out of range or without a buffer returns null
    // silently.
    if (nRecord < 0 || nRecord >= (int)buffers.size() || !buffers[(size_t)nRecord])
        return nullptr;
    void* p = nullptr;
    if (gfx::Failed(buffers[(size_t)nRecord]->Lock(0, 0, &p, 0)) || !p) {
        ZUB_LOG_ERROR(g_dcZAD, "VertexBuffer lock failed");
        return nullptr;
    }
    return static_cast<uint8_t*>(p);
}

// Call only after LockLod has returned a pointer for the same record: the index and the buffer are
// not checked again here.
bool UnlockLod(const std::vector<gfx::Ref<gfx::VertexBuf>>& buffers, int nRecord)
{
    if (gfx::Failed(buffers[(size_t)nRecord]->Unlock())) {
        ZUB_LOG_ERROR(g_dcZAD, "VertexBuffer unlock failed");
        return false;
    }
    return true;
}

} // namespace

bool LodBuffers::BuildLodPatch(int nRecord, int R0, int C0, int s, const ZOK::Terrain& t)
{
    uint8_t* p = LockLod(m_Vertices, nRecord);
    if (!p)
        return false;
    // The qualified name is needed, as the member of the same name hides the free function. The
    // vertices are written straight into the locked buffer.
    TerrainVb::BuildLodPatch(p, R0, C0, s, t, g_LODSkirts.m_nValue);
    return UnlockLod(m_Vertices, nRecord);
}

// The cache record and the buffer have the same layout, so the bytes are copied unchanged. pRecord
// must point at kLodPatchBytes readable bytes.
bool LodBuffers::UploadLodPatch(int nRecord, const uint8_t* pRecord)
{
    uint8_t* p = LockLod(m_Vertices, nRecord);
    if (!p)
        return false;
    std::memcpy(p, pRecord, kLodPatchBytes);
    return UnlockLod(m_Vertices, nRecord);
}

// The stream is set before the indices, so after a false result the device may already have the
// new vertex buffer bound; the patch must not be drawn then.
bool LodBuffers::ActivateLodPatch(int nRecord)
{
    gfx::Device* d = RenderDevice::GetGfxDevice();
    gfx::VertexBuf* pVb = GetBuffer(nRecord);
    if (!d || !pVb || gfx::Failed(d->SetStream(0, pVb, 0, kLodVertexBytes))) {
        ZUB_LOG_ERROR(g_dcZAD, "VertexBuffer activation failed");
        return false;
    }
    if (!m_pIndices || gfx::Failed(d->SetIndices(m_pIndices.Get()))) {
        ZUB_LOG_ERROR(g_dcZAD, "IndexBuffer activation failed");
        return false;
    }
    return true;
}

// Recomputes what the builders would write and stops at the first difference. Normals and the
// water fade are not compared. The skirt depth enters the ring heights, so a cache saved with
// another depth is rejected too.
bool CacheMatchesTerrain(const ZOK::Terrain& t, int nSkirtMetres, const std::vector<uint8_t>& lod,
                         const std::vector<uint8_t>& water)
{
    const int nColumns = t.GetWidth() / 16, nRows = t.GetHeight() / 16;
    if (!lod.empty()) {
        // The size is settled before any record is addressed; the offsets below depend on it.
        if (lod.size() != (size_t)LodTableCount(nColumns, nRows) * kLodPatchBytes)
            return false;
        uint8_t expected[12];
        for (int s = 16; s >= 2; s /= 2) {
            const int nAcross = nColumns / s, nDown = nRows / s, nBase = LodTableBase(s, nColumns, nRows);
            for (int r = 0; r < nDown; ++r)
                for (int c = 0; c < nAcross; ++c) {
                    const uint8_t* pRecord = lod.data() + (size_t)(nBase + nAcross * r + c) * kLodPatchBytes;
                    for (int l = -1; l <= 17; ++l)
                        for (int j = -1; j <= 17; ++j) {
                            const int u = std::clamp(l, 0, 16), o = std::clamp(j, 0, 16);
                            int v = Height(t, c * s * 16 + o * s, r * s * 16 + u * s);
                            if (l == -1 || l == 17 || j == -1 || j == 17)
                                v += (int)(nSkirtMetres * -100.0f);
                            PutFloat(expected, (float)(o * 2 * s));
                            PutFloat(expected + 4, (float)(u * 2 * s));
                            PutFloat(expected + 8, v * 0.003921569f);
                            // The first 12 bytes are x, y and z. They can be compared exactly
                            // because they come from the same float expressions as in
                            // BuildLodPatch, not from a tolerance.
                            if (std::memcmp(pRecord + ((l + 1) * 19 + (j + 1)) * kLodVertexBytes, expected, 12) != 0)
                                return false;
                        }
                }
        }
    }
    if (water.size() != WaterWordCount(t) * 4)
        return false;
    // Slots of the patches carry their water heights; the padding slots of
    // the last partial blocks stay zero.
    std::vector<uint8_t> used(water.size() / (kWaterVertices * 4), 0);
    const int ww = t.GetWaterWidth(), wh = t.GetWaterHeight();
    for (int py = 0; py < nRows; ++py)
        for (int px = 0; px < nColumns; ++px) {
            const size_t nSlot = (size_t)WaterSlotIndex(px, py, nColumns);
            used[nSlot] = 1;
            const uint8_t* p = water.data() + nSlot * kWaterVertices * 4;
            for (int j = 0; j <= 4; ++j)
                for (int i = 0; i <= 4; ++i, p += 4) {
                    const int wx = std::min(px * 4 + i, ww - 1), wy = std::min(py * 4 + j, wh - 1);
                    const int Wt = WaterOf(t)[wx + (size_t)wy * ww];
                    // Bytes 0 and 3 are the high and low halves of the water height, as packed by
                    // BuildWaterVertices.
                    if (p[0] != ((Wt >> 8) & 0xFF) || p[3] != (Wt & 0xFF))
                        return false;
                }
        }
    // Checks the slots no patch claimed. With 10 x 6 patches there are 96 slots, 60 of them used,
    // and the other 36 must be all zero.
    for (size_t n = 0; n < used.size(); ++n)
        if (!used[n]) {
            const uint8_t* p = water.data() + n * kWaterVertices * 4;
            if (std::any_of(p, p + kWaterVertices * 4, [](uint8_t b) { return b != 0; }))
                return false;
        }
    return true;
}

int SlotPool::StreamRadius()
{
    return (int)(g_LODToleranceTerrain.m_fValue + g_LOD2Distance.m_fValue + 32.0f);
}

int SlotPool::SlotCountFor(int G)
{
    const int I = 2 * ((G + 31) / 32) - 1;
    return I * I * 3 / 2;
}

void SlotPool::Init(int nPatchColumns, int nPatchRows)
{
    m_nColumns = nPatchColumns;
    m_nRows = nPatchRows;
    // The radius is kept with the pool, so the slot count and the distance tests of StreamAround
    // stay matched even if the settings change later; a new radius takes effect at the next Init.
    m_nRadius = StreamRadius();
    m_Slots.clear();
    m_Slots.resize((size_t)std::max(0, SlotCountFor(m_nRadius)));
    CreateSlotBuffers();
}

// Empties the whole pool, since new buffers have no contents: each patch must be streamed in
// again. Without a device the slots remain, but without buffers.
void SlotPool::CreateSlotBuffers()
{
    m_Map.clear();
    gfx::Device* d = RenderDevice::GetGfxDevice();
    for (VBSlot& s : m_Slots) {
        s.m_nKey = -1;
        s.m_bFilled = 0;
        s.m_pVb = nullptr;
        if (!d)
            continue;
        if (g_ReportDefaultPool.m_nValue && g_dcZAD.m_bEnabled)
            ZUB_LOG_INFO(g_dcZAD, "%s(%d): creating DEFAULT vertex buffer", "ZAD/trTerrainVb", __LINE__);
        if (g_EvictManagedAtCreate.m_nValue)
            RenderDevice::EvictManagedResources();
        const gfx::Result r = d->CreateVertexBuf(kPatchVertices * 4, gfx::Usage::Dynamic | gfx::Usage::WriteOnly, 0,
                                                 gfx::Pool::Default, s.m_pVb);
        if (gfx::Failed(r)) {
            LogDXError(r, "%s(%d): Failed to allocate %s %s vertex buffer (%u Kb)", "ZAD/trTerrainVb", __LINE__,
                       "DEFAULT", "DYNAMIC+WRITEONLY", unsigned(kPatchVertices * 4 / 1024));
            RenderDevice::SetResourceFailure();
            // The slot stays in the pool and can still be given to a patch; Fill then does nothing
            // and GetPatchSlot returns null for it.
            s.m_pVb = nullptr;
        }
    }
}

void SlotPool::ReleaseSlotBuffers()
{
    m_Map.clear();
    for (VBSlot& s : m_Slots) {
        s.m_nKey = -1;
        s.m_bFilled = 0;
        s.m_pVb = nullptr;
    }
}

// Clearing the lowest bit finds the first patch of the pair, and the distance to the 64 metre
// square is 0 inside it. For px = 3 the group spans 64 to 128, so a camera at x = 50 gives dx =
// 14. All four patches of a group get the same distance and so enter and leave the radius
// together.
float SlotPool::GroupDistanceSq(int px, int py, float fX, float fY)
{
    const float x0 = (float)((px & ~1) * 32), y0 = (float)((py & ~1) * 32);
    const float dx = std::max({x0 - fX, 0.0f, fX - (x0 + 64.0f)});
    const float dy = std::max({y0 - fY, 0.0f, fY - (y0 + 64.0f)});
    return dx * dx + dy * dy;
}

void SlotPool::Fill(VBSlot& s, int px, int py, const ZOK::Terrain& t)
{
    // Cleared first, so that a failed lock or unlock leaves the slot marked as not current;
    // StreamAround then tries it again while the patch is in range.
    s.m_bFilled = 0;
    if (!s.m_pVb)
        return;
    void* p = nullptr;
    // Discard gives up the old contents, so the device need not wait for draws still using them.
    // In return the whole buffer has to be written, which BuildPatchVertices does with its 289
    // words.
    if (gfx::Failed(s.m_pVb->Lock(0, 0, &p, gfx::Lock::Discard)) || !p) {
        ZUB_LOG_ERROR(g_dcZAD, "VertexBuffer lock failed");
        return;
    }
    BuildPatchVertices(px, py, t, static_cast<uint32_t*>(p));
    if (gfx::Failed(s.m_pVb->Unlock())) {
        ZUB_LOG_ERROR(g_dcZAD, "VertexBuffer unlock failed");
        return;
    }
    s.m_bFilled = 1;
}

// Patches that already have a slot keep it and are refilled only when not current. The list of
// replaceable slots is built at the first patch without one, so a frame in which the camera needs
// nothing new costs no sort.
void SlotPool::StreamAround(float fX, float fY, const ZOK::Terrain& t)
{
    const float G = (float)m_nRadius, G2 = G * G;
    // One extra patch on each side covers groups that reach into the radius while this patch of
    // the pair lies just outside it. With fX = 500 and G = 100 the columns are 11 to 19; the exact
    // test follows in the loop.
    const int x0 = fX - G > 0.0f ? std::max(0, (int)((fX - G) / 32.0f) - 1) : 0;
    const int y0 = fY - G > 0.0f ? std::max(0, (int)((fY - G) / 32.0f) - 1) : 0;
    const int x1 = std::min(m_nColumns - 1, (int)((fX + G) / 32.0f) + 1);
    const int y1 = std::min(m_nRows - 1, (int)((fY + G) / 32.0f) + 1);
    bool bCollected = false;
    for (int py = y0; py <= y1; ++py)
        for (int px = x0; px <= x1; ++px) {
            if (GroupDistanceSq(px, py, fX, fY) > G2)
                continue;
            const int32_t nKey = px + m_nColumns * py;
            const auto it = m_Map.find(nKey);
            if (it != m_Map.end()) {
                VBSlot& s = m_Slots[(size_t)it->second];
                if (!s.m_bFilled)
                    Fill(s, px, py, t);
                continue;
            }
            if (!bCollected) {
                // Free slots first (as the farthest), then those whose own
                // group left the radius, nearest first: taken from the end.
                bCollected = true;
                m_Candidates.clear();
                for (size_t i = 0; i < m_Slots.size(); ++i) {
                    const int32_t k = m_Slots[i].m_nKey;
                    if (k < 0) {
                        m_Candidates.emplace_back(1e10f, (int)i);
                        continue;
                    }
                    const float d = GroupDistanceSq(k % m_nColumns, k / m_nColumns, fX, fY);
                    // Slots whose group is still in range are not listed, so streaming one visible
                    // patch cannot take the slot of another.
                    if (d > G2)
                        m_Candidates.emplace_back(d, (int)i);
                }
                // Ascending order puts the farthest at the back, where it is popped cheaply. Among
                // equal distances the stable sort keeps slot order, so free slots are handed out
                // from the highest index down.
                std::stable_sort(m_Candidates.begin(), m_Candidates.end(),
                                 [](const auto& a, const auto& b) { return a.first < b.first; });
            }
            // Every slot is taken by a patch in range; the patches not yet visited wait for a
            // later call.
            if (m_Candidates.empty())
                return;
            const int nSlot = m_Candidates.back().second;
            m_Candidates.pop_back();
            VBSlot& s = m_Slots[(size_t)nSlot];
            // The old patch must leave the map before the slot changes hands, or it would find the
            // new patch's vertices under its own key.
            if (s.m_nKey >= 0)
                m_Map.erase(s.m_nKey);
            s.m_nKey = nKey;
            m_Map[nKey] = nSlot;
            Fill(s, px, py, t);
        }
}

gfx::VertexBuf* SlotPool::GetPatchSlot(int px, int py) const
{
    // The range test also protects the key: with 10 columns, (-1, 1) would give 9, the key of
    // patch (9, 0).
    if (px < 0 || py < 0 || px >= m_nColumns || py >= m_nRows)
        return nullptr;
    const auto it = m_Map.find(px + m_nColumns * py);
    if (it == m_Map.end())
        return nullptr;
    const VBSlot& s = m_Slots[(size_t)it->second];
    return s.m_bFilled ? s.m_pVb.Get() : nullptr;
}

// Only marks the words as out of date; the slot stays with the patch. GetPatchSlot returns null
// until StreamAround has filled it again.
void SlotPool::InvalidatePatchSlot(int px, int py)
{
    if (px < 0 || py < 0 || px >= m_nColumns || py >= m_nRows)
        return;
    const auto it = m_Map.find(px + m_nColumns * py);
    if (it != m_Map.end())
        m_Slots[(size_t)it->second].m_bFilled = 0;
}

// A failed entry does not stop the later ones; the first error is the one returned. Load looks at
// the version and sizes, and CacheMatchesTerrain at the contents, before such a cache is used.
ZUB::ErrorCategory Save(const char* szFolder, const std::vector<uint8_t>& lod, const std::vector<uint8_t>& water)
{
    ZUB::RCPtr<ZUB::IFileSystem> pPack;
    if (ZUB::ErrorCategory e = OpenTerrainPack(szFolder, pPack))
        return e;
    ZUB::ErrorCategory e = nullptr;
    {
        ZUB::FS::CFSLock lock;
        const uint32_t v = kCacheVersion;
        const std::vector<uint8_t> version = {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
        const struct {
            const char* szName;
            std::vector<uint8_t> data;
        } entries[] = {{"version", version},
                       {"lod.ltl.vb", lod},
                       {"lod.big.vb", WordReversed(lod)},
                       {"water.ltl.vb", water},
                       {"water.big.vb", WordReversed(water)}};
        for (const auto& entry : entries) {
            ZUB::ErrorCategory r = WriteEntry(pPack.Get(), entry.szName, entry.data);
            if (r && !e)
                e = r;
        }
    }
    // Our reference is dropped before the pack is closed, and the lock above has already ended
    // with its block.
    pPack = nullptr;
    CloseTerrainPack();
    return e;
}

// Reads into local vectors and swaps them in only after every step has succeeded. With nLodBytes
// 0, success leaves lod empty, which CacheMatchesTerrain accepts as having no records to compare.
ZUB::ErrorCategory Load(const char* szFolder, size_t nLodBytes, size_t nWaterBytes, std::vector<uint8_t>& lod,
                        std::vector<uint8_t>& water)
{
    if (!TerrainPackExists(szFolder))
        return ZUB::SetError(kCacheError, "no terrain pack in %s", szFolder);
    ZUB::RCPtr<ZUB::IFileSystem> pPack;
    if (ZUB::ErrorCategory e = OpenTerrainPack(szFolder, pPack))
        return e;
    ZUB::ErrorCategory e = nullptr;
    std::vector<uint8_t> version, newLod, newWater;
    {
        ZUB::FS::CFSLock lock;
        e = ReadEntry(pPack.Get(), "version", 4, version);
        if (!e) {
            // The bytes are joined low byte first, as Save wrote them. The top one is widened to
            // unsigned before the shift, so it cannot move into the sign bit of an int.
            const uint32_t v = version[0] | version[1] << 8 | version[2] << 16 | (uint32_t)version[3] << 24;
            if (v != kCacheVersion)
                e = ZUB::SetError(kCacheError, "cache version %u, %d expected", v, kCacheVersion);
        }
        // Without level-of-detail records nothing is read of their entry.
        if (!e && nLodBytes)
            e = ReadEntry(pPack.Get(), "lod.ltl.vb", nLodBytes, newLod);
        if (!e)
            e = ReadEntry(pPack.Get(), "water.ltl.vb", nWaterBytes, newWater);
    }
    // Runs after a failed read as well, so the pack is closed on both paths before the error is
    // returned.
    pPack = nullptr;
    CloseTerrainPack();
    if (e)
        return e;
    lod.swap(newLod);
    water.swap(newWater);
    return nullptr;
}

// ---- Water index pool ----

void WaterIndexPool::Reset(size_t nPatches)
{
    m_List.Clear();
    m_Runs.assign(nPatches, Run());
    m_Copy.clear();
    m_pBuffer = nullptr;
    m_nUsed = 0;
}

// m_Copy must already hold as many indices as the list's capacity, because that many bytes are
// copied from it.
bool WaterIndexPool::MakeBuffer()
{
    m_pBuffer = nullptr;
    gfx::Device* d = RenderDevice::GetGfxDevice();
    const uint32_t nBytes = GetBytes();
    if (!d || nBytes == 0)
        return false;
    const gfx::Result r = d->CreateIndexBuf(nBytes, gfx::Usage::WriteOnly, gfx::Pool::Managed, m_pBuffer);
    if (gfx::Failed(r)) {
        LogDXError(r, "%s(%d): Failed to allocate %s %s index buffer (%u Kb)", "ZAD/trTerrainVb", __LINE__, "MANAGED",
                   "WRITEONLY", unsigned(nBytes / 1024));
        RenderDevice::SetResourceFailure();
        m_pBuffer = nullptr;
        return false;
    }
    void* p = nullptr;
    if (m_pBuffer->Lock(0, nBytes, &p, 0) != gfx::Result::Ok) {
        ZUB_LOG_ERROR(ZUB::g_dcDebug, "IndexBuffer lock failed");
        return false;
    }
    std::memcpy(p, m_Copy.data(), nBytes);
    if (m_pBuffer->Unlock() != gfx::Result::Ok)
        ZUB_LOG_ERROR(ZUB::g_dcDebug, "IndexBuffer unlock failed");
    return true;
}

// The memory copy is the master and the device buffer follows it: a run is accepted even when
// there is no buffer or its lock fails. pIndices is not read for a count of 0.
bool WaterIndexPool::SetPatch(size_t nPatch, const uint16_t* pIndices, uint32_t nCount)
{
    if (nPatch >= m_Runs.size())
        return false;
    Run& run = m_Runs[nPatch];
    // The old run is released before a new one is sought, so its space can serve the same patch
    // again. The entry is then cleared, which leaves the patch without indices if the allocation
    // fails.
    if (run.m_nCount) {
        m_List.Release(run.m_nFirst);
        m_nUsed -= run.m_nCount;
    }
    run = Run();
    if (nCount == 0)
        return true;
    int nStart = -1;
    if (!m_List.Allocate(nCount, nStart)) {
        // Room at the end, the buffer made anew at the new size from the
        // copy (whose indices the old buffer held).
        m_List.Grow(std::max(nCount, kGrowth));
        // Must come before MakeBuffer, which reads the copy up to the new capacity.
        m_Copy.resize(m_List.GetTotalSize(), 0);
        // A failure is not passed on, because the indices still go into the copy and a later
        // buffer can be filled from it.
        MakeBuffer();
        if (!m_List.Allocate(nCount, nStart))
            return false;
    }
    run.m_nFirst = uint32_t(nStart);
    run.m_nCount = nCount;
    m_nUsed += nCount;
    std::memcpy(&m_Copy[run.m_nFirst], pIndices, size_t(nCount) * 2);
    void* p = nullptr;
    if (!m_pBuffer)
        return true;
    // Offsets are in bytes, two per index: a run of 96 starting at 300 locks 192 bytes from 600.
    // The rest of the buffer keeps its contents.
    if (m_pBuffer->Lock(run.m_nFirst * 2, nCount * 2, &p, 0) != gfx::Result::Ok) {
        ZUB_LOG_ERROR(ZUB::g_dcDebug, "IndexBuffer lock failed");
        return true;
    }
    std::memcpy(p, pIndices, size_t(nCount) * 2);
    if (m_pBuffer->Unlock() != gfx::Result::Ok)
        ZUB_LOG_ERROR(ZUB::g_dcDebug, "IndexBuffer unlock failed");
    return true;
}

// Reports success even if the buffer cannot be created; the pool then stays without one, and the
// next reset or growth tries again.
bool WaterIndexPool::OnDeviceReset(uint32_t)
{
    // The managed buffer outlives a reset; one that could not be made
    // before is made now from the copy.
    if (!m_pBuffer && GetCapacity() > 0)
        MakeBuffer();
    return true;
}

} // namespace TerrainVb

} // namespace ZAD
