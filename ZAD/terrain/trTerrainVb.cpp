#include "ZAD/terrain/trTerrainVb.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ZAD/terrain/trTerrainPack.h"
#include "ZUB/core/crAngle.h"
#include "ZUB/fs/fsFileSystem.h"
#include "ZOK/world/geTerrain.h"

namespace ZAD {

namespace TerrainVb {

namespace {

const char* const kCacheError = "Terrain Cache Error";

int Height(const ZOK::Terrain& t, int x, int y)
{
    x = std::clamp(x, 0, t.GetWidth() - 1);
    y = std::clamp(y, 0, t.GetHeight() - 1);
    return t.GetVisibleHeights()[x + y * t.GetWidth()];
}

// The engine terrain has no read-only accessor of its water grid.
const uint16_t* WaterOf(const ZOK::Terrain& t) { return const_cast<ZOK::Terrain&>(t).GetWaterHeights(); }

uint8_t PackUnit(float v) { return (uint8_t)std::lround((v + 1.0f) * 127.5f); }

int Ceil4(int n) { return (n + 3) & ~3; }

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
    for (size_t i = 0; i + 3 < in.size(); i += 4) {
        out[i] = in[i + 3];
        out[i + 1] = in[i + 2];
        out[i + 2] = in[i + 1];
        out[i + 3] = in[i];
    }
    return out;
}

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
    if (pEntry->GetSize() != nSize)
        return ZUB::SetError(kCacheError, "%s holds %u bytes, %zu expected", szName, pEntry->GetSize(), nSize);
    out.resize(nSize);
    return nSize ? pEntry->Read(0, out.data(), (uint32_t)nSize) : nullptr;
}

} // namespace

int WaterSlotIndex(int px, int py, int nPatchColumns)
{
    static const int T[4] = {0, 1, 4, 5};
    return 16 * ((nPatchColumns + 3) / 4) * (py / 4) + 16 * (px / 4) + T[px % 4] + 2 * T[py % 4];
}

size_t WaterWordCount(const ZOK::Terrain& t)
{
    return (size_t)Ceil4(t.GetWidth() / 16) * Ceil4(t.GetHeight() / 16) * kWaterVertices;
}

void BuildPatchVertices(int px, int py, const ZOK::Terrain& t, uint32_t* pOut)
{
    const int w = t.GetWidth(), h = t.GetHeight();
    for (int i = 0; i <= 16; ++i)
        for (int j = 0; j <= 16; ++j) {
            const int x = px * 16 + j, y = py * 16 + i;
            const int v = Height(t, x, y);
            const int left = x > 0 ? Height(t, x - 1, y) : v, right = x < w - 1 ? Height(t, x + 1, y) : v;
            const int up = y > 0 ? Height(t, x, y - 1) : v, down = y < h - 1 ? Height(t, x, y + 1) : v;
            const float gx = (left - right) * 0.01f, gy = (up - down) * 0.01f;
            const float r = ZUB::FastInvSqrt(gx * gx + gy * gy + 4.0f);
            const uint32_t b0 = (uint32_t)(v >> 8) & 0xFF, b1 = PackUnit(r * gy), b2 = PackUnit(r * gx),
                           b3 = (uint32_t)v & 0xFF;
            pOut[i * 17 + j] = b0 | b1 << 8 | b2 << 16 | b3 << 24;
        }
}

void BuildLodPatch(uint8_t* pOut, int R0, int C0, int s, const ZOK::Terrain& t, int nSkirtMetres)
{
    const int w = t.GetWidth(), h = t.GetHeight();
    for (int l = -1; l <= 17; ++l)
        for (int j = -1; j <= 17; ++j) {
            const int u = std::clamp(l, 0, 16), o = std::clamp(j, 0, 16);
            const int x = C0 + o * s, y = R0 + u * s;
            int v = Height(t, x, y);
            const int left = Height(t, std::max(0, x - 1), y), right = Height(t, std::min(w - 1, x + 1), y);
            const int up = Height(t, x, std::max(0, y - 1)), down = Height(t, x, std::min(h - 1, y + 1));
            if (l == -1 || l == 17 || j == -1 || j == 17)
                v += (int)(nSkirtMetres * -100.0f);
            const float gx = (left - right) * 0.01f, gy = (up - down) * 0.01f;
            const float r = ZUB::FastInvSqrt(gx * gx + gy * gy + 4.0f);
            uint8_t* p = pOut + ((l + 1) * 19 + (j + 1)) * kLodVertexBytes;
            PutFloat(p, (float)(o * 2 * s));
            PutFloat(p + 4, (float)(u * 2 * s));
            PutFloat(p + 8, v * 0.003921569f);
            p[12] = PackUnit(2.0f * r);
            p[13] = PackUnit(r * gy);
            p[14] = PackUnit(r * gx);
            p[15] = 0;
        }
}

void BuildWaterVertices(int px, int py, const ZOK::Terrain& t, uint32_t* pWords)
{
    const int ww = t.GetWaterWidth(), wh = t.GetWaterHeight();
    const int W = t.GetWorldWidth(), H = t.GetWorldHeight();
    uint32_t* pSlot = pWords + (size_t)WaterSlotIndex(px, py, t.GetWidth() / 16) * kWaterVertices;
    for (int j = 0; j <= 4; ++j)
        for (int i = 0; i <= 4; ++i) {
            const int x = px * 3200 + i * 800, y = py * 3200 + j * 800;
            const int wx = std::min(px * 4 + i, ww - 1), wy = std::min(py * 4 + j, wh - 1);
            const int Wt = WaterOf(t)[wx + (size_t)wy * ww];
            const int depth = std::max(0, Wt - t.GetHeightAt(ZUB::Point(x, y)));
            int m = 100000, e = 0;
            if (x < m) { m = x; e = y; }
            if (y < m) { m = y; e = x; }
            if (W - x < m) { m = W - x; e = y; }
            if (H - y < m) { m = H - y; e = x; }
            m = std::max(m, 0);
            const int q = e / 8192;
            const int a0 = (q * 1549) & 0x1FFF, a1 = (a0 + 1549) & 0x1FFF;
            const int N = a0 + (a1 - a0) * (e % 8192) / 8192 + 2000;
            const int mm = std::min(m, N);
            int F = (depth - 2560) * mm / N + 2560;
            if (mm <= 800)
                F += 0x4000;
            const uint32_t f = (uint32_t)F & 0xFFFF, wt = (uint32_t)Wt & 0xFFFF;
            pSlot[j * 5 + i] = (wt >> 8) | (f >> 8) << 8 | (f & 0xFF) << 16 | (wt & 0xFF) << 24;
        }
}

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
            const int topA = std::max({a, c, d}), topB = std::max({a, b, d});
            bool bA = false, bB = false;
            for (int k = 0; k <= 4; ++k)
                for (int q = 0; q <= 4; ++q) {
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
    pPack = nullptr;
    CloseTerrainPack();
    return e;
}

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
            const uint32_t v = version[0] | version[1] << 8 | version[2] << 16 | (uint32_t)version[3] << 24;
            if (v != kCacheVersion)
                e = ZUB::SetError(kCacheError, "cache version %u, %d expected", v, kCacheVersion);
        }
        if (!e)
            e = ReadEntry(pPack.Get(), "lod.ltl.vb", nLodBytes, newLod);
        if (!e)
            e = ReadEntry(pPack.Get(), "water.ltl.vb", nWaterBytes, newWater);
    }
    pPack = nullptr;
    CloseTerrainPack();
    if (e)
        return e;
    lod.swap(newLod);
    water.swap(newWater);
    return nullptr;
}

} // namespace TerrainVb

} // namespace ZAD
