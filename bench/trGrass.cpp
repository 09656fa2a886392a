// Grass cell building for a 100 m square of dense grass (a tuft of five
// blades every half metre: 40,000 tufts, 600,000 vertices in 16 cells on a
// rolling terrain): GrassRenderer::BuildCell for every cell (thinning,
// decoding, transforming, quantising, slot and object bookkeeping and the
// uploads into the recording device's buffers), each cell released again,
// against a plain loop that decodes the same words and writes the same
// 24-byte vertices and indices into one array. The setup checks that both
// give the same vertices for a cell.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "ZAD/config/reConfigVars.h"
#include "ZAD/device/reRenderDevice.h"
#include "ZAD/scene/reDeferredLists.h"
#include "ZAD/shaders/reMaterial.h"
#include "ZAD/terrain/trGrass.h"
#include "ZOK/world/geTerrain.h"

namespace {

// 65 samples a side bound 64 intervals, 16 to a cell.
constexpr int kSamples = 65;     // 4 x 4 cells of 32 m
constexpr int kCells = 4;
// The four cells span 12,800 units, so the last row and column are partly filled: 9,600 + x <
// 10,000 leaves 8 tufts across. A side has 3 * 64 + 8 = 200 tufts, hence 40,000 in all.
constexpr int32_t kSquare = 10000; // units: 100 m
constexpr int32_t kStep = 50;      // a tuft every half metre

// Five thin blades round the axis, 0.8 m tall (15 vertices, 15 indices).
ZAD::GrassMeshData Tuft()
{
    ZAD::GrassMeshData m;
    for (int i = 0; i < 5; ++i) {
        const float a = 2.0f * 3.14159265f * float(i) / 5.0f, c = std::cos(a), s = std::sin(a);
        // Two base points lie 0.08 either side of the axis and the tip leans 0.25 outwards. Blade
        // 0 has its base at (0, 0.08, 0) and (0, -0.08, 0) and its tip at (0.25, 0, 0.8).
        const float pts[3][3] = {{-s * 0.08f, c * 0.08f, 0.0f}, {s * 0.08f, -c * 0.08f, 0.0f}, {c * 0.25f, s * 0.25f, 0.8f}};
        for (int k = 0; k < 3; ++k) {
            // A vertex is 15 floats: Reference reads the position from 0 to 2, the normal from 3
            // to 5 and the texture coordinates from 13 and 14. The rest stay zero.
            float v[15] = {};
            std::copy(pts[k], pts[k] + 3, v);
            v[3] = -s, v[4] = c, v[5] = 0.2f;
            v[13] = float(k) * 0.5f, v[14] = k == 2 ? 0.0f : 1.0f;
            m.m_Vertices.insert(m.m_Vertices.end(), v, v + 15);
            m.m_Indices.push_back(uint16_t(i * 3 + k));
        }
    }
    m.m_nVertexCount = 15;
    m.m_nIndexCount = 15;
    // The tip is the farthest point, sqrt(0.25² + 0.8²) or about 0.84 from the root, so 0.85
    // encloses the tuft. Reference repeats this number as a literal, so the two must change
    // together.
    m.m_fRadius = 0.85f;
    return m;
}

struct World {
    World()
    {
        ZAD::GfxSettings s;
        s.m_Kind = gfx::BackendKind::Null;
        ZAD::SetGfxSettings(s);
        pDevice = std::make_unique<ZAD::RenderDevice>();
        pDevice->Init(64, 64, 0, 0);
        terrain.Allocate(kSamples, kSamples);
        uint16_t* h = terrain.GetVisibleHeights();
        for (int y = 0; y < kSamples; ++y)
            for (int x = 0; x < kSamples; ++x)
                h[x + y * kSamples] = uint16_t(3000 + 400 * std::sin(x * 0.2) * std::cos(y * 0.15));
        std::copy_n(h, kSamples * kSamples, terrain.GetBaseHeights());
        for (int cy = 0; cy < kCells; ++cy)
            for (int cx = 0; cx < kCells; ++cx) {
                std::vector<uint32_t> words;
                for (int32_t y = 0; y < 3200; y += kStep)
                    for (int32_t x = 0; x < 3200; x += kStep) {
                        if (cx * 3200 + x >= kSquare || cy * 3200 + y >= kSquare)
                            continue;
                        // The position is stored in 256ths of a cell. A step of 50 units is
                        // exactly 4 of them, so nothing is rounded, and the last tuft, at 3150,
                        // gives 252, which fits in 8 bits.
                        const uint32_t bx = uint32_t(x * 256 / 3200), by = uint32_t(y * 256 / 3200);
                        const uint32_t n = uint32_t(x * 7 + y * 13);
                        // The value at bit 6 runs from 8 to 23. For x = 50, y = 0, n is 350: bx is
                        // 4, that value is 22, bit 5 is set and the low five bits are 30, which
                        // makes 0x040005BE.
                        words.push_back((bx << 24) | (by << 16) | ((8 + n % 16) << 6) | ((n % 3 != 0) << 5) | (n % 32));
                    }
                terrain.SetChunkGrass(cx, cy, std::move(words));
            }
        // These are set before the renderer is constructed. There are 20 slots for 16 cells, and a
        // whole cell needs 64 * 64 * 15 = 61,440 vertices, which is below the 65,536 that 16-bit
        // indices can address.
        ZAD::g_MaxGrassSlots.m_nValue = 20;
        ZAD::g_GrassVertexBufferSize.m_nValue = 1536; // 65,536 vertices
        ZAD::g_GrassIndexBufferSize.m_nValue = 128;
        ZAD::g_GrassDensity.m_nValue = 100;
        pMaterial = new ZAD::Material();
        pGrass = std::make_unique<ZAD::GrassRenderer>(terrain, nullptr, false);
        pGrass->SetClass(0, Tuft(), pMaterial.Get());
        cls.m_Mesh = Tuft();
        cls.m_nBatch = 0;
        cls.m_FlatNormals.assign(15, 0);
    }
    ~World()
    {
        // The renderer goes first, while the device still exists, then the deferred lists are
        // emptied, and the device goes last.
        pGrass.reset();
        ZAD::ClearDeferred();
        pDevice.reset();
    }

    // The plain loop: every kept word of a cell decoded and its tuft
    // written, vertices and indices appended.
    size_t Reference(int cx, int cy)
    {
        terrain.GetChunkGrass(cx, cy, words);
        insts.clear();
        // The bounds start inverted so that the first kept instance sets both ends.
        int32_t lo[3] = {INT32_MAX, INT32_MAX, INT32_MAX}, hi[3] = {INT32_MIN, INT32_MIN, INT32_MIN};
        int32_t nScale = 0;
        for (uint32_t w : words) {
            // The 100 has to equal g_GrassDensity, or the two sides would keep different tufts.
            if (!ZAD::GrassKeepsInstance(w, 100))
                continue;
            const ZOK::GrassInstance g = terrain.DecodeGrassInstance(w, cx, cy);
            ZAD::GrassInstanceRecord r;
            r.x = g.m_Pos.x, r.y = g.m_Pos.y, r.z = g.m_Pos.z, r.nScale = g.m_nScale;
            r.ax = g.m_Axis.x, r.ay = g.m_Axis.y, r.az = g.m_Axis.z, r.nAngle = g.m_nAngle;
            insts.push_back(r);
            const int32_t p[3] = {r.x, r.y, r.z};
            for (int k = 0; k < 3; ++k)
                lo[k] = std::min(lo[k], p[k]), hi[k] = std::max(hi[k], p[k]);
            nScale = std::max(nScale, r.nScale);
        }
        // Leaves before the still inverted bounds are used; vertices and indices then keep the
        // previous cell's contents.
        if (insts.empty())
            return 0;
        // The margin is the radius of the largest tuft in units, rounded up. As 0.85f is slightly
        // more than 0.85, a scale of 100 gives 86 rather than 85.
        const ZAD::GrassQuantisation q =
            ZAD::ComputeGrassQuantisation(lo, hi, int32_t(std::ceil(double(0.85f) * 100.0 * double(nScale) * 0.01)));
        vertices.resize(insts.size() * 15);
        indices.resize(insts.size() * 15);
        const float k = 300.0f * q.m_fScale;
        for (size_t i = 0; i < insts.size(); ++i) {
            const ZAD::GrassInstanceRecord& r = insts[i];
            // Rotation about the axis by the angle (Rodrigues).
            float x = r.ax / 4096.0f, y = r.ay / 4096.0f, z = r.az / 4096.0f;
            const float l = std::sqrt(x * x + y * y + z * z);
            x /= l, y /= l, z /= l;
            const float a = r.nAngle * 3.14159265f / 180.0f, c = std::cos(a), s = std::sin(a), t = 1 - c;
            const float m[3][3] = {{t * x * x + c, t * x * y - s * z, t * x * z + s * y},
                                   {t * x * y + s * z, t * y * y + c, t * y * z - s * x},
                                   {t * x * z - s * y, t * y * z + s * x, t * z * z + c}};
            // The scale is a percentage and positions go from units to metres, so 3000 becomes 30.
            const float f = r.nScale * 0.01f, px = r.x * 0.01f, py = r.y * 0.01f, pz = r.z * 0.01f;
            for (int j = 0; j < 15; ++j) {
                const float* v = &cls.m_Mesh.m_Vertices[size_t(j) * 15];
                ZAD::GrassVertex& o = vertices[i * 15 + size_t(j)];
                const auto rot = [&](const float* u, int row) { return m[row][0] * u[0] + m[row][1] * u[1] + m[row][2] * u[2]; };
                // Rounds to nearest and saturates, so 40,000 becomes 32,767 instead of wrapping to
                // a negative value.
                const auto q16 = [](float g) { return int16_t(std::clamp(std::lround(g), -32768L, 32767L)); };
                o.x = q16(k * (px + rot(v, 0) * f - q.m_Centre[0]));
                o.y = q16(k * (py + rot(v, 1) * f - q.m_Centre[1]));
                o.z = q16(k * (pz + rot(v, 2) * f - q.m_Centre[2]));
                o.w = 1;
                // The phase has 512 steps and repeats about every 12.57 m along x + y. The mask
                // also wraps negative values: a sum of -1 rounds to -41 and becomes 471.
                const int ph = int(std::lround((px + py + v[0] + v[1]) * 40.743664f)) & 511;
                const float w = 2.0f * 3.14159265358979f * float(ph) / 512.0f;
                // Scaling by the height in the mesh keeps the base vertices, at height 0, from
                // moving; the tip at 0.8 reaches at most 1638.
                o.nWindSin = q16(std::sin(w) * v[2] * 2048.0f);
                o.nWindCos = q16(std::cos(w) * v[2] * 2048.0f);
                o.nNormal = ZAD::PackGrassNormal(rot(v + 3, 0), rot(v + 3, 1), rot(v + 3, 2));
                o.nBinormal = 0;
                o.u = q16(v[13] * 5000.0f);
                o.v = q16(v[14] * 5000.0f);
                indices[i * 15 + size_t(j)] = uint16_t(i * 15 + size_t(j));
            }
        }
        return vertices.size();
    }

    std::unique_ptr<ZAD::RenderDevice> pDevice;
    ZOK::Terrain terrain;
    ZUB::RCPtr<ZAD::Material> pMaterial;
    std::unique_ptr<ZAD::GrassRenderer> pGrass;
    ZAD::GrassClass cls;
    std::vector<uint32_t> words;
    std::vector<ZAD::GrassInstanceRecord> insts;
    std::vector<ZAD::GrassVertex> vertices;
    std::vector<uint16_t> indices;
};

// Both benchmarks share this one world. It is built and checked on the first call, which they make
// ahead of their timed loops.
World& Get()
{
    static World w;
    static bool bChecked = false;
    if (!bChecked) {
        bChecked = true;
        // Cell (1, 1) is whole (64 x 64 tufts) and fits one slot: its staging
        // vertices are the reference's, but for wind rounding of a phase
        // table entry against the direct sine (a unit at most).
        w.pGrass->BuildCell(1, 1, 10.0f);
        const size_t n = w.Reference(1, 1);
        const std::vector<ZAD::GrassVertex>& got = w.pGrass->GetStagingVertices();
        size_t nDiff = 0;
        for (size_t i = 0; i < n; ++i) {
            const ZAD::GrassVertex &a = got[i], &b = w.vertices[i];
            if (a.x != b.x || a.y != b.y || a.z != b.z || a.nNormal != b.nNormal || a.u != b.u || a.v != b.v ||
                std::abs(a.nWindSin - b.nWindSin) > 1 || std::abs(a.nWindCos - b.nWindCos) > 1)
                ++nDiff;
        }
        std::printf("grass check: %zu vertices in cell (1, 1), %zu differ\n", n, nDiff);
        // The count is tested too, so a tuft lost to thinning also stops the run before any timing
        // is reported.
        if (n != 64 * 64 * 15 || nDiff != 0)
            std::abort();
        // Gives the cell back so that the timed loop starts with none built.
        w.pGrass->ReleaseCell(1, 1, false);
    }
    return w;
}

void BM_GrassBuildCells(benchmark::State& state)
{
    World& w = Get();
    int64_t nVertices = 0;
    for (auto _ : state) {
        for (int cy = 0; cy < kCells; ++cy)
            for (int cx = 0; cx < kCells; ++cx)
                w.pGrass->BuildCell(cx, cy, 10.0f);
        nVertices = 0;
        // Counted before the release below, while the slots still hold their cells.
        for (const auto& s : w.pGrass->GetSlots())
            nVertices += s->m_bFree ? 0 : s->m_nVertexCount;
        // Releasing is part of the timed work, and lets the next pass build all 16 cells afresh.
        for (int cy = 0; cy < kCells; ++cy)
            for (int cx = 0; cx < kCells; ++cx)
                w.pGrass->ReleaseCell(cx, cy, false);
    }
    state.counters["vertices"] = double(nVertices);
}
BENCHMARK(BM_GrassBuildCells)->Unit(benchmark::kMillisecond);

void BM_GrassPlainLoop(benchmark::State& state)
{
    World& w = Get();
    int64_t nVertices = 0;
    for (auto _ : state) {
        nVertices = 0;
        for (int cy = 0; cy < kCells; ++cy)
            for (int cx = 0; cx < kCells; ++cx) {
                nVertices += int64_t(w.Reference(cx, cy));
                benchmark::DoNotOptimize(w.vertices.data());
            }
    }
    // Should match the counter of BM_GrassBuildCells, 600,000 with every tuft kept, which shows
    // that both loops produced the same amount.
    state.counters["vertices"] = double(nVertices);
}
BENCHMARK(BM_GrassPlainLoop)->Unit(benchmark::kMillisecond);

} // namespace
