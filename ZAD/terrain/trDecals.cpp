/*
 * Turns flat decals into small terrain meshes and draws them all from one shared vertex buffer and
 * one shared index buffer. Build cuts the mesh out of the height samples without the lock, then
 * stores it and reserves a block in each buffer under it. The draw getters first re-lay any buffer
 * marked dirty, then upload blocks still pending. The decals keep their own copies of vertices and
 * indices, so a device reset or a full buffer is answered by refilling from those copies. The
 * terrain must be set before a Build, or the decal comes out empty.
 */
#include "ZAD/terrain/trDecals.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

#include "ZAD/config/reConfigVars.h"
#include "ZAD/device/crBWList.h"
#include "ZAD/device/crLog.h"
#include "ZAD/device/reRenderDevice.h"
#include "ZAD/device/reVertexBuffer.h"
#include "ZAD/scene/reDeferredLists.h"
#include "ZAD/scene/reEngineServices.h"
#include "ZAD/scene/reRenderQueue.h"
#include "ZAD/shaders/reMaterial.h"
#include "ZAD/terrain/trTerrain.h"
#include "ZAD/textures/reTexture.h"
#include "ZOK/objects/geEntity.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/world/geMap.h"
#include "ZOK/world/geTerrain.h"

namespace ZAD {

ZUB::DebugCategory g_dcDecalsVerbose(5, "DecalsVerbose");

namespace {

// The file the buffer-failure lines name.
constexpr const char* kDecalLogFile = "ZAD/reTerrainDecal";
constexpr const char* kClipTexture = "Common/UI/System/clip.dds";
// The second sort-key word of every decal.
constexpr uint32_t kDecalSortWord = 0x31415925u;
// Positions are int16 units relative to the origin sample: a decal may
// span this many samples (32,000 units) each way.
constexpr float kMaxSpanSamples = 160.0f;
// Decals within this many units of a height edit are rebuilt.
constexpr int32_t kEditMargin = 1000;

} // namespace

// The module's shared state; one lock guards all of it.
struct DecalModule {
    // Not recursive: DropPlacement, Place, Upload and the two Rebuild methods expect it held, so a
    // method that already holds it must not call RebuildDecalBuffers or OnDecalDeviceReset, which
    // lock it themselves.
    std::mutex m_Lock;
    TerrainDecalRenderObj* m_pHead = nullptr;
    int m_nCount = 0;
    VertexBuffer m_Vertices{"TerrainDecals"};
    IndexBuffer m_Indices;
    bool m_bHaveVertices = false, m_bHaveIndices = false;
    // Counted in vertices and indices, not bytes, like the ranges below.
    uint32_t m_nVertexCapacity = 0, m_nIndexCapacity = 0;
    BWList m_VertexRanges, m_IndexRanges;
    // While a flag is set, Place reserves nothing in that buffer, because the coming rebuild hands
    // out every block anew.
    bool m_bVertexDirty = false, m_bIndexDirty = false;
    gfx::Ref<gfx::Layout> m_pLayout;
    const ZOK::Terrain* m_pTerrain = nullptr;
    // -2 means not yet asked for; the first BindShaderConstants loads it. Another negative value
    // binds no texture and is not tried again until Init or Done sets -2.
    int32_t m_nClipTexture = -2;

    static DecalModule& Get()
    {
        static DecalModule s;
        return s;
    }

    // Lock held: every decal to -1, both lists empty, both buffers dirty.
    void DropPlacement()
    {
        // The pending flags may stay set here; Upload also tests the block number, so a decal at
        // -1 writes nothing.
        for (TerrainDecalRenderObj* p = m_pHead; p; p = p->m_pNext)
            p->m_nVertexBlock = p->m_nIndexBlock = -1;
        m_VertexRanges.Clear();
        m_IndexRanges.Clear();
        m_bVertexDirty = m_bIndexDirty = true;
    }
    void RebuildVertices();
    void RebuildIndices();
};

namespace {

DecalModule& M() { return DecalModule::Get(); }

// Estimates 1 / sqrt(x) by halving the exponent in the float's bits, then refines it with one
// Newton step. x must be above 0; the caller's sum is at least 4. For x = 4 the estimate is about
// 0.4831 and the step brings it to about 0.4992.
float FastInvSqrt(float x)
{
    const float h = x * 0.5f;
    uint32_t i;
    // The bits are copied rather than read through a cast pointer, which the aliasing rules
    // forbid.
    std::memcpy(&i, &x, 4);
    i = 0x5F3759DFu - (i >> 1);
    float y;
    std::memcpy(&y, &i, 4);
    return y * (1.5f - h * y * y);
}

gfx::Vec3 Normalise(float x, float y, float z)
{
    const float l = std::sqrt(x * x + y * y + z * z);
    // A zero vector stays zero instead of dividing by zero.
    return l > 0.0f ? gfx::Vec3{x / l, y / l, z / l} : gfx::Vec3{0.0f, 0.0f, 0.0f};
}

// A position in terrain samples, 200 units apart, with fractions.
struct Point2 {
    float x, y;
};

// The tangent frame and colours of one vertex from its slopes (height
// differences across two samples).
void PackFrame(DecalVertex& v, int nHeight, float dX, float dY, float C, float S)
{
    // A sample step is 200 units, so dX spans 400 and m is twice the slope; the matching z of the
    // normal is 2, hence the 4 under the root. With dX = 400, a 45 degree fall towards +x, m is 2
    // and nx about 0.707.
    const float m = 0.005f * dX, l = 0.005f * dY;
    const float g = FastInvSqrt(m * m + l * l + 4.0f);
    const float nx = m * g, ny = l * g;
    // On flat ground nx and ny are 0 and this is the decal's own u direction, (C, S, 0).
    const gfx::Vec3 a = Normalise(C * g, S * g, -(C * nx + S * ny));
    const gfx::Vec3 b = Normalise(S * nx - C * ny, C * g, -S * g);
    // The position holds only x and y, so the height travels in the first colour, low byte in bits
    // 16 to 23 and high byte in bits 8 to 15. Height 1003 (0x03EB) puts 0xEB and 0x03 there.
    const uint32_t h = uint32_t(std::clamp(nHeight, 0, 65535));
    v.m_nColor0 = uint32_t(PackDecalComponent(b.x)) << 24 | (h & 0xFFu) << 16 | (h >> 8 & 0xFFu) << 8 |
                  PackDecalComponent(a.z);
    v.m_nColor1 = uint32_t(PackDecalComponent(b.y)) << 24 | uint32_t(PackDecalComponent(a.x)) << 16 |
                  uint32_t(PackDecalComponent(a.y)) << 8 | PackDecalComponent(b.z);
}

// Clamped before the cast, since converting an out-of-range float to int16 is undefined.
int16_t ToShort(float f) { return int16_t(std::clamp(std::trunc(f), -32768.0f, 32767.0f)); }

} // namespace

// Maps -1 to 0, 0 to 127 (127.5 cut off) and 1 to 255.
uint8_t PackDecalComponent(float c) { return uint8_t(std::clamp(std::trunc((1.0f + c) * 127.5f), 0.0f, 255.0f)); }

// Geometry -----------------------------------------------------------------------------------

namespace {

// A row without columns is still stored with count 0, so neighbours in the list are always
// neighbouring terrain rows.
struct DecalRow {
    int32_t m_nFirst;  // first column
    int32_t m_nCount;  // vertices
    int32_t m_nStart;  // index of its first vertex
};

// The indices the strip over the rows emits: per pair of neighbouring rows
// overlapping by L > 1 columns, 2L pairs' worth plus the repeated last
// index, plus the doubled first index of every strip but the first.
size_t StripIndexCount(const std::vector<DecalRow>& rows)
{
    // Three rows sharing 3 columns give 2 + 6 for each of the two pairs, 16, less the doubled
    // index the first strip lacks: 15. An overlap of one column holds no triangle and adds
    // nothing.
    size_t n = 0;
    for (size_t r = 0; r + 1 < rows.size(); ++r) {
        const DecalRow &a = rows[r], &b = rows[r + 1];
        const int32_t L = std::min(a.m_nFirst + a.m_nCount, b.m_nFirst + b.m_nCount) - std::max(a.m_nFirst, b.m_nFirst);
        if (L > 1)
            n += 2 + 2 * size_t(L);
    }
    return n ? n - 1 : 0;
}

// Filled without the lock and moved into the decal afterwards. No vertices means nothing to draw;
// the heights include the 3-unit lift.
struct Geometry {
    std::vector<DecalVertex> m_Vertices;
    std::vector<uint16_t> m_Indices;
    int32_t m_nOriginColumn = 0, m_nOriginRow = 0;
    int m_nMinHeight = 0, m_nMaxHeight = 0;
};

// Works in sample units: world x, y and the size are divided by 200 first. Each early return
// leaves out without vertices, which Build takes as an empty decal.
void BuildGeometry(const ZOK::Terrain& t, int32_t nWidth, int32_t nHeight, int32_t x, int32_t y, float fAngle,
                   int32_t nScale, Geometry& out)
{
    const int W = t.GetWidth(), H = t.GetHeight();
    const uint16_t* pHeights = t.GetVisibleHeights();
    // The slopes at the border read the sample next to it, so at least two samples each way are
    // needed.
    if (W < 2 || H < 2 || !pHeights)
        return;
    const float a = fAngle * 0.017453292f;
    const float C = std::cos(a), S = std::sin(a);
    const float cx = float(x) * 0.005f, cy = float(y) * 0.005f;
    // Half the size in samples, with the scale in percent: 0.000025 is 0.5 / 200 / 100. A width of
    // 400 at scale 100 gives 1 sample to either side of the centre.
    float hw = float(nWidth) * float(nScale) * 0.000025f, hh = float(nHeight) * float(nScale) * 0.000025f;
    // Written as a negated test so that NaN is turned away along with zero and negative sizes,
    // before the division below.
    if (!(hw > 0.0f) || !(hh > 0.0f))
        return;
    const float iw = 1.0f / hw, ih = 1.0f / hh;
    // The mesh grows by about the square root of 2 only after the inverses are taken, so texture
    // coordinates 0 to 1 still cover the true size. The enlarged edges lie at about -0.207 and
    // 1.207, stored as -212 and 1236.
    hw *= 1.4142f;
    hh *= 1.4142f;
    // Turns the point back by the decal's angle and scales it so that the centre is 512 and one
    // texture width is 1024.
    const auto uv = [&](float px, float py, int16_t& u, int16_t& v) {
        const float dx = px - cx, dy = py - cy;
        u = ToShort(((dx * C + dy * S) * iw * 0.5f + 0.5f) * 1024.0f);
        v = ToShort(((dy * C - dx * S) * ih * 0.5f + 0.5f) * 1024.0f);
    };
    Point2 corners[4];
    const float lx[4] = {-hw, hw, hw, -hw}, ly[4] = {-hh, -hh, hh, hh};
    for (int i = 0; i < 4; ++i)
        corners[i] = {cx + lx[i] * C - ly[i] * S, cy + lx[i] * S + ly[i] * C};
    // Top corner, the two side corners, bottom corner.
    Point2 sorted[4] = {corners[0], corners[1], corners[2], corners[3]};
    // Equal y is settled by x so that the first and last are opposite corners even for an
    // unrotated rectangle. There top is the upper left, bottom the lower right, and the middle two
    // are the remaining pair.
    std::sort(sorted, sorted + 4, [](const Point2& p, const Point2& q) { return p.y < q.y || (p.y == q.y && p.x < q.x); });
    const Point2 top = sorted[0], bottom = sorted[3];
    const Point2 right = sorted[1].x >= sorted[2].x ? sorted[1] : sorted[2];
    const Point2 left = sorted[1].x >= sorted[2].x ? sorted[2] : sorted[1];
    // At 160 samples the offsets reach 32,000 and, with the fraction cut from the origin, at most
    // 32,200, which still fits int16.
    if (bottom.y - top.y > kMaxSpanSamples || right.x - left.x > kMaxSpanSamples)
        return;
    // Vertices are stored relative to this sample, and those left of the top corner have negative
    // x. GetDecalWorld adds the origin back.
    out.m_nOriginColumn = int32_t(std::trunc(top.x));
    out.m_nOriginRow = int32_t(std::trunc(top.y));

    // The rows of the convex quad: in each the columns between its edges.
    const Point2 ring[4] = {top, right, bottom, left};
    std::vector<DecalRow> rows;
    // Rows are cut to the map here and columns below, so sample never reads outside the height
    // array.
    const int r0 = std::max(0, int(std::ceil(top.y))), r1 = std::min(H - 1, int(std::floor(bottom.y)));
    int nMin = 65535, nMax = 0;
    const auto sample = [&](int c, int r) { return int(pHeights[size_t(c) + size_t(r) * size_t(W)]); };
    for (int r = r0; r <= r1; ++r) {
        float xl = 1e30f, xr = -1e30f;
        for (int e = 0; e < 4; ++e) {
            const Point2 p = ring[e], q = ring[(e + 1) & 3];
            // Level edges are skipped because the crossing would divide by zero; their end points
            // are found through the edges that join them.
            if (p.y == q.y || float(r) < std::min(p.y, q.y) || float(r) > std::max(p.y, q.y))
                continue;
            // The edge from (2, 1) to (6, 3) crosses row 2 at 2 + 1 * 4 / 2 = 4.
            const float xe = p.x + (float(r) - p.y) * (q.x - p.x) / (q.y - p.y);
            xl = std::min(xl, xe);
            xr = std::max(xr, xe);
        }
        DecalRow row{0, 0, int32_t(out.m_Vertices.size())};
        if (xl <= xr) {
            // Only samples inside the edges count: a span from 3.2 to 7.8 keeps columns 4 to 7,
            // four vertices.
            const int c0 = std::max(0, int(std::ceil(xl))), c1 = std::min(W - 1, int(std::floor(xr)));
            row.m_nFirst = c0;
            row.m_nCount = std::max(0, c1 - c0 + 1);
        }
        for (int c = row.m_nFirst; c < row.m_nFirst + row.m_nCount; ++c) {
            DecalVertex v{};
            v.x = int16_t((c - out.m_nOriginColumn) * 200);
            v.y = int16_t((r - out.m_nOriginRow) * 200);
            uv(float(c), float(r), v.u, v.v);
            // Lifted 3 units so that the decal does not lie in the same plane as the ground.
            const int h = sample(c, r) + 3;
            // At the border there is a neighbour on one side only, so its difference is doubled to
            // span two samples like the inner ones. Heights 100, 110, 120 give 2 * (100 - 110) =
            // -20 at column 0 and 100 - 120 = -20 at column 1.
            const float dX = c == 0 ? 2.0f * float(sample(0, r) - sample(1, r))
                             : c == W - 1 ? 2.0f * float(sample(W - 2, r) - sample(W - 1, r))
                                          : float(sample(c - 1, r) - sample(c + 1, r));
            const float dY = r == 0 ? 2.0f * float(sample(c, 0) - sample(c, 1))
                             : r == H - 1 ? 2.0f * float(sample(c, H - 2) - sample(c, H - 1))
                                          : float(sample(c, r - 1) - sample(c, r + 1));
            PackFrame(v, h, dX, dY, C, S);
            nMin = std::min(nMin, h);
            nMax = std::max(nMax, h);
            out.m_Vertices.push_back(v);
        }
        rows.push_back(row);
    }
    // The indices are 16 bits wide and can reach no further than vertex 65535.
    if (out.m_Vertices.empty() || out.m_Vertices.size() > 65536) {
        out.m_Vertices.clear();
        return;
    }
    out.m_nMinHeight = nMin;
    out.m_nMaxHeight = nMax;
    // Also taken when the decal covers a single sample, as one height is both lowest and highest.
    if (nMax == nMin) {
        // Flat ground: the enlarged rectangle's corners in strip order.
        out.m_Vertices.clear();
        // The corners keep their fractions and are not cut to the map: one lying 1.5 samples right
        // of the origin is stored as 300.
        for (const Point2& p : {top, right, left, bottom}) {
            DecalVertex v{};
            v.x = ToShort((p.x - float(out.m_nOriginColumn)) * 200.0f);
            v.y = ToShort((p.y - float(out.m_nOriginRow)) * 200.0f);
            uv(p.x, p.y, v.u, v.v);
            PackFrame(v, nMin, 0.0f, 0.0f, C, S);
            out.m_Vertices.push_back(v);
        }
        out.m_Indices = {0, 1, 2, 3};
        return;
    }
    // One strip over all rows; its length is what the loop below emits.
    out.m_Indices.resize(StripIndexCount(rows));
    // Written through a bare pointer, so the overlap test and the indices emitted here must stay
    // in step with StripIndexCount, or the writes run past the end.
    uint16_t* pOut = out.m_Indices.data();
    bool bFirst = true;
    for (size_t r = 0; r + 1 < rows.size(); ++r) {
        const DecalRow &ra = rows[r], &rb = rows[r + 1];
        const int32_t s = std::max(ra.m_nFirst, rb.m_nFirst);
        const int32_t L = std::min(ra.m_nFirst + ra.m_nCount, rb.m_nFirst + rb.m_nCount) - s;
        if (L <= 1)
            continue;
        // Both indices point at the first shared column: a row starting at column 4 with vertex 10
        // reaches shared column 6 at vertex 12.
        const int32_t ia = ra.m_nStart + s - ra.m_nFirst, ib = rb.m_nStart + s - rb.m_nFirst;
        // The repeated last index of the previous pair and this doubled first one form triangles
        // without area, which join the strips. They also make every pair's real start fall on an
        // even position, so the triangles keep the same winding.
        if (!bFirst)
            *pOut++ = uint16_t(ib);
        for (int32_t k = 0; k < L; ++k) {
            *pOut++ = uint16_t(ib + k);
            *pOut++ = uint16_t(ia + k);
        }
        *pOut++ = uint16_t(ia + L - 1);
        bFirst = false;
    }
}

} // namespace

// The decal -----------------------------------------------------------------------------------

TerrainDecalRenderObj::TerrainDecalRenderObj()
{
    // Linked at the head under the lock, because the rebuilds walk this list on the device thread.
    DecalModule& m = M();
    std::lock_guard<std::mutex> lock(m.m_Lock);
    m_pNext = m.m_pHead;
    if (m.m_pHead)
        m.m_pHead->m_pPrev = this;
    m.m_pHead = this;
    ++m.m_nCount;
}

TerrainDecalRenderObj::~TerrainDecalRenderObj()
{
    DecalModule& m = M();
    std::lock_guard<std::mutex> lock(m.m_Lock);
    if (m_pPrev)
        m_pPrev->m_pNext = m_pNext;
    else
        m.m_pHead = m_pNext;
    if (m_pNext)
        m_pNext->m_pPrev = m_pPrev;
    --m.m_nCount;
    // Only the range is given back; the buffer's contents stay until another decal takes the room.
    // A decal at -1 owns nothing.
    if (m_nVertexBlock >= 0)
        m.m_VertexRanges.Release(uint32_t(m_nVertexBlock));
    if (m_nIndexBlock >= 0)
        m.m_IndexRanges.Release(uint32_t(m_nIndexBlock));
}

void TerrainDecalRenderObj::Build(int32_t nWidth, int32_t nHeight, int32_t x, int32_t y, int32_t, float fAngleDegrees,
                                  int32_t nScale)
{
    DecalModule& m = M();
    // The mesh is made before the lock is taken, so other decals and the device thread wait only
    // for the moves and Place. The height parameter is unnamed and unused, since heights come from
    // the terrain.
    Geometry g;
    const ZOK::Terrain* pTerrain = m.m_pTerrain;
    if (pTerrain)
        BuildGeometry(*pTerrain, nWidth, nHeight, x, y, fAngleDegrees, nScale, g);
    // Bounds in the object's unscaled local space (metres).
    const float s = float(std::max(nScale, 1));
    const float wi = std::trunc(float(nWidth) * 0.005f), hi = std::trunc(float(nHeight) * 0.005f);
    float box[6] = {}, sphere[4] = {};
    if (!g.m_Vertices.empty()) {
        const float hmin = std::trunc(float(g.m_nMinHeight) * 0.01f), hmax = std::trunc(float(g.m_nMaxHeight) * 0.01f);
        // The terrain height under the centre, in metres; the vertical bounds are relative to it.
        // pTerrain cannot be null here, because without it there would be no vertices.
        const float c = float(ZOK::SampleHeightGrid(ZUB::Point(x, y), 200, pTerrain->GetVisibleHeights(),
                                                     pTerrain->GetWidth(), pTerrain->GetHeight())) *
                        0.01f;
        // Takes the percent scale back out and leaves 0.1 m of slack below, as the upper bound
        // does above. With hmin 10, c 11 and scale 200 this is -1.1 * 100 / 200 = -0.55.
        box[0] = -wi, box[1] = -hi, box[2] = (hmin - c - 0.1f) * 100.0f / s;
        box[3] = wi, box[4] = hi, box[5] = (hmax - c + 0.1f) * 100.0f / s;
        sphere[2] = ((hmin + hmax) * 0.5f - c) * 100.0f / s;
        const float dz = (hmax - hmin) * 50.0f / s;
        sphere[3] = std::sqrt(dz * dz + hi * hi + wi * wi);
    }
    std::lock_guard<std::mutex> lock(m.m_Lock);
    m_Vertices = std::move(g.m_Vertices);
    m_Indices = std::move(g.m_Indices);
    m_nOriginColumn = g.m_nOriginColumn;
    m_nOriginRow = g.m_nOriginRow;
    std::copy(box, box + 6, m_Box);
    std::copy(sphere, sphere + 4, m_Sphere);
    Place();
}

// Lock held: a block of each buffer, first fit; a decal that finds no room
// marks the buffer dirty for the next draw's rebuild. The device thread
// writes the blocks at once; a build elsewhere leaves them to the device
// thread's next GetDrawParams or GetBuffers of the decal (a queued upload
// could land after a rebuild had moved the blocks, into another decal's).
void TerrainDecalRenderObj::Place()
{
    DecalModule& m = M();
    // The old blocks are given back first, so a decal built again can reuse its own room.
    if (m_nVertexBlock >= 0)
        m.m_VertexRanges.Release(uint32_t(m_nVertexBlock));
    if (m_nIndexBlock >= 0)
        m.m_IndexRanges.Release(uint32_t(m_nIndexBlock));
    m_nVertexBlock = m_nIndexBlock = -1;
    if (!m.m_bVertexDirty && !m_Vertices.empty()) {
        int nStart = -1;
        if (!m.m_VertexRanges.Allocate(uint32_t(m_Vertices.size()), nStart))
            m.m_bVertexDirty = true;
        else
            m_nVertexBlock = nStart;
    }
    if (!m.m_bIndexDirty && !m_Indices.empty()) {
        int nStart = -1;
        if (!m.m_IndexRanges.Allocate(uint32_t(m_Indices.size()), nStart))
            m.m_bIndexDirty = true;
        else
            m_nIndexBlock = nStart;
    }
    // Set only for a block just reserved; a rebuild clears them because it writes the data itself.
    m_bVertexPending = m_nVertexBlock >= 0;
    m_bIndexPending = m_nIndexBlock >= 0;
    if (RenderDevice::IsDeviceThread())
        Upload();
}

// Lock held, device thread: the pending blocks into the shared buffers.
void TerrainDecalRenderObj::Upload()
{
    DecalModule& m = M();
    if (m_bVertexPending && m_nVertexBlock >= 0)
        QueueVertexUpload(&m.m_Vertices, uint32_t(m_nVertexBlock), uint32_t(m_Vertices.size()), m_Vertices.data(), 0,
                          0, true);
    if (m_bIndexPending && m_nIndexBlock >= 0)
        QueueIndexUpload(&m.m_Indices, uint32_t(m_nIndexBlock), uint32_t(m_Indices.size()), m_Indices.data(), 0, 0,
                         true);
    // GetDrawParams and GetBuffers both come here for one draw; clearing the flags keeps the
    // second from uploading again.
    m_bVertexPending = m_bIndexPending = false;
}

bool TerrainDecalRenderObj::GetBoundingBox(ZUB::Box& out) const
{
    // Metres to whole units. The 0.1 keeps a product such as 28.99999 from being cut to 28.
    const auto u = [](float f) { return int32_t(f * 100.0f + 0.1f); };
    out = ZUB::Box(ZUB::Point(u(m_Box[0]), u(m_Box[1]), u(m_Box[2])), ZUB::Point(u(m_Box[3]), u(m_Box[4]), u(m_Box[5])));
    return true;
}

gfx::Mat4 TerrainDecalRenderObj::GetDecalWorld() const
{
    gfx::Mat4 w = gfx::Mat4::Identity();
    // Units to metres; a sample is 2 m wide. A vertex at x = 200 with origin column 10 lands at 2
    // + 20 = 22 m. Angle and scale are already in the vertices, so no rotation is needed.
    w.m[0][0] = w.m[1][1] = w.m[2][2] = 0.01f;
    w.m[3][0] = float(m_nOriginColumn) * 2.0f;
    w.m[3][1] = float(m_nOriginRow) * 2.0f;
    return w;
}

void TerrainDecalRenderObj::SetMaterial(Material* pMaterial)
{
    m_pMaterialRef = pMaterial;
    IRenderOp::SetMaterial(pMaterial, this, pMaterial);
}

bool TerrainDecalRenderObj::AddToQueue(IRenderQueue* pQueue)
{
    // A decal over no samples (or no two rows overlapping) has no indices
    // and is kept out of drawing.
    if (!g_RenderDecals.m_nValue || !pQueue || !m_pMaterial)
        return false;
    {
        // Held just for this test, since a Build on another thread may be replacing the indices,
        // and released before Add so that the queue can call the getters, which take the same
        // lock.
        std::lock_guard<std::mutex> lock(M().m_Lock);
        if (m_Indices.empty())
            return false;
    }
    pQueue->Add(this, false);
    return true;
}

void TerrainDecalRenderObj::BindShaderConstants(Shader* pShader, int nPass)
{
    if (!pShader)
        return;
    DecalModule& m = M();
    if (m.m_nClipTexture == -2)
        m.m_nClipTexture = TextureManager::LoadTexture(0, kClipTexture);
    NamedShaderParam params[kMaxOpParams];
    const int n = GetNamedParams(params, false);
    pShader->SetObjectParams(GetDecalWorld(), m_pMaterial, params, n, 0, nPass & 3);
    if (const ParamHandle h = pShader->GetTextureParam("ClipTexture"))
        pShader->SetTexture(m.m_nClipTexture >= 0 ? TextureManager::GetD3DTexture(m.m_nClipTexture) : nullptr, h);
    if (!IsFlatQuad())
        if (gfx::Device* d = Shader::GetModuleDevice())
            d->SetState(gfx::RS::AlphaTestEnable, 1);
}

void TerrainDecalRenderObj::GetDrawParams(uint32_t& nVertices, IndexBuffer*& pIndices, uint32_t& nStartIndex,
                                          uint32_t& nIndexCount, gfx::Primitive& kind)
{
    // Must come before the lock below, which it takes itself, and before Upload, as it may move
    // the blocks.
    RebuildDecalBuffers();
    DecalModule& m = M();
    std::lock_guard<std::mutex> lock(m.m_Lock);
    if (RenderDevice::IsDeviceThread())
        Upload();
    // Both blocks are needed; with either missing the counts are 0, so the draw covers nothing.
    const bool bPlaced = m_nVertexBlock >= 0 && m_nIndexBlock >= 0;
    nVertices = bPlaced ? uint32_t(m_Vertices.size()) : 0;
    pIndices = &m.m_Indices;
    nStartIndex = bPlaced ? uint32_t(m_nIndexBlock) : 0;
    nIndexCount = bPlaced ? uint32_t(m_Indices.size()) : 0;
    kind = gfx::Primitive::TriangleStrip;
}

void TerrainDecalRenderObj::GetBuffers(VertexBuffer*& pVertices, uint32_t& nFrame)
{
    RebuildDecalBuffers();
    DecalModule& m = M();
    std::lock_guard<std::mutex> lock(m.m_Lock);
    if (RenderDevice::IsDeviceThread())
        Upload();
    pVertices = &m.m_Vertices;
    // The decal's indices start from 0, so the draw needs its first vertex as the base. An
    // unplaced decal gives 0 instead of a wrapped -1, and GetDrawParams reports no indices for it.
    nFrame = uint32_t(std::max(m_nVertexBlock, 0));
}

gfx::Layout* TerrainDecalRenderObj::GetVertexDeclaration(int, int) { return M().m_pLayout.Get(); }

void TerrainDecalRenderObj::GetSortKey(uint64_t& nKey)
{
    // The decal key fills the upper half, so its layer bits decide the order first and its object
    // bits next.
    m_nSortKey = uint64_t(uint32_t(m_nDecalKey)) << 32 | kDecalSortWord;
    nKey = m_nSortKey;
}

// Shared buffers -------------------------------------------------------------------------------

void DecalModule::RebuildVertices()
{
    uint32_t nTotal = 0;
    for (TerrainDecalRenderObj* p = m_pHead; p; p = p->m_pNext)
        nTotal += uint32_t(p->m_Vertices.size());
    const uint32_t nOld = m_bHaveVertices ? m_nVertexCapacity : 0;
    // After the first creation the size never shrinks. With capacity 1000 and step 500, a total of
    // 700 asks for 1200, while a total of 300 asks for 800 and keeps 1000, so the blocks are
    // merely packed again.
    const uint32_t nCapacity = m_bHaveVertices
                                   ? std::max(m_nVertexCapacity, uint32_t(std::max(0, int(g_DecalVBGrowStep.m_nValue))) + nTotal)
                                   : uint32_t(std::max(0, int(g_DecalVBStartSize.m_nValue)));
    ZUB_LOG_INFO(g_dcDecalsVerbose, "Resizing decal vertex buffer: %d (+%d)", int(nCapacity), int(nCapacity - nOld));
    if (!m_bHaveVertices || nCapacity > m_nVertexCapacity) {
        // A failed creation keeps the old buffer (the failure is logged and
        // raises the device's resource-failure flag).
        if (CreateVertexBuffer(gfx::Pool::Managed, m_Vertices, nCapacity, sizeof(DecalVertex), gfx::Usage::WriteOnly,
                               kDecalLogFile, __LINE__)) {
            m_bHaveVertices = true;
            m_nVertexCapacity = nCapacity;
        }
    }
    // All old placements are forgotten and the whole buffer is offered as one free range, which
    // removes the gaps left by deleted decals.
    m_VertexRanges.Clear();
    m_VertexRanges.Grow(m_bHaveVertices ? m_nVertexCapacity : 0);
    // The end of the highest block in use; only that much is locked and none when nothing was
    // placed.
    uint32_t nEnd = 0;
    for (TerrainDecalRenderObj* p = m_pHead; p; p = p->m_pNext) {
        int nStart = -1;
        if (!p->m_Vertices.empty() && m_VertexRanges.Allocate(uint32_t(p->m_Vertices.size()), nStart))
            nEnd = std::max(nEnd, uint32_t(nStart) + uint32_t(p->m_Vertices.size()));
        p->m_nVertexBlock = nStart;
        p->m_bVertexPending = false;
    }
    if (nEnd) {
        auto* pDest = static_cast<uint8_t*>(m_Vertices.Lock(0, nEnd, 0));
        if (!pDest)
            ZUB_LOG_ERROR(g_dcZAD, "VertexBuffer lock failed");
        else {
            for (TerrainDecalRenderObj* p = m_pHead; p; p = p->m_pNext)
                if (p->m_nVertexBlock >= 0)
                    std::memcpy(pDest + size_t(p->m_nVertexBlock) * sizeof(DecalVertex), p->m_Vertices.data(),
                                p->m_Vertices.size() * sizeof(DecalVertex));
            m_Vertices.Unlock();
        }
    }
    m_bVertexDirty = false;
}

// Follows the same steps as RebuildVertices. The index values need no change when vertices move,
// because they count from the decal's own first vertex.
void DecalModule::RebuildIndices()
{
    uint32_t nTotal = 0;
    for (TerrainDecalRenderObj* p = m_pHead; p; p = p->m_pNext)
        nTotal += uint32_t(p->m_Indices.size());
    const uint32_t nOld = m_bHaveIndices ? m_nIndexCapacity : 0;
    const uint32_t nCapacity = m_bHaveIndices
                                   ? std::max(m_nIndexCapacity, uint32_t(std::max(0, int(g_DecalIBGrowStep.m_nValue))) + nTotal)
                                   : uint32_t(std::max(0, int(g_DecalIBStartSize.m_nValue)));
    ZUB_LOG_INFO(g_dcDecalsVerbose, "Resizing decal index buffer: %d (+%d)", int(nCapacity), int(nCapacity - nOld));
    if (!m_bHaveIndices || nCapacity > m_nIndexCapacity) {
        if (CreateIndexBuffer(gfx::Pool::Managed, m_Indices, nCapacity, gfx::Usage::WriteOnly, kDecalLogFile, __LINE__)) {
            m_bHaveIndices = true;
            m_nIndexCapacity = nCapacity;
        }
    }
    m_IndexRanges.Clear();
    m_IndexRanges.Grow(m_bHaveIndices ? m_nIndexCapacity : 0);
    uint32_t nEnd = 0;
    for (TerrainDecalRenderObj* p = m_pHead; p; p = p->m_pNext) {
        int nStart = -1;
        if (!p->m_Indices.empty() && m_IndexRanges.Allocate(uint32_t(p->m_Indices.size()), nStart))
            nEnd = std::max(nEnd, uint32_t(nStart) + uint32_t(p->m_Indices.size()));
        p->m_nIndexBlock = nStart;
        p->m_bIndexPending = false;
    }
    if (nEnd) {
        auto* pDest = static_cast<uint16_t*>(m_Indices.Lock(0, nEnd, 0));
        if (!pDest)
            ZUB_LOG_ERROR(g_dcZAD, "IndexBuffer lock failed");
        else {
            for (TerrainDecalRenderObj* p = m_pHead; p; p = p->m_pNext)
                if (p->m_nIndexBlock >= 0)
                    std::memcpy(pDest + p->m_nIndexBlock, p->m_Indices.data(), p->m_Indices.size() * 2);
            m_Indices.Unlock();
        }
    }
    m_bIndexDirty = false;
}

void RebuildDecalBuffers()
{
    // Elsewhere, or without a device, the dirty flags are left set for a later draw on the device
    // thread.
    if (!RenderDevice::IsDeviceThread() || !RenderDevice::GetGfxDevice())
        return;
    DecalModule& m = M();
    std::lock_guard<std::mutex> lock(m.m_Lock);
    if (m.m_bVertexDirty)
        m.RebuildVertices();
    if (m.m_bIndexDirty)
        m.RebuildIndices();
}

bool OnDecalDeviceReset()
{
    DecalModule& m = M();
    std::lock_guard<std::mutex> lock(m.m_Lock);
    m.m_Vertices.Release();
    m.m_Indices.Release();
    // With these cleared the next rebuild creates the buffers again from the configured start
    // sizes.
    m.m_bHaveVertices = m.m_bHaveIndices = false;
    m.m_nVertexCapacity = m.m_nIndexCapacity = 0;
    m.DropPlacement();
    return true;
}

void InitTerrainDecals()
{
    gfx::Device* pDevice = RenderDevice::GetGfxDevice();
    if (!pDevice)
        return;
    // Four fields of 4 bytes each: position, texture coordinates and the two packed colours. The
    // offsets must follow DecalVertex if it changes.
    const gfx::VertexElement layout[] = {{0, 0, gfx::kDeclShort2, 0, gfx::kUsagePosition, 0},
                                         {0, 4, gfx::kDeclShort2, 0, gfx::kUsageTexCoord, 0},
                                         {0, 8, gfx::kDeclColor, 0, gfx::kUsageColor, 0},
                                         {0, 12, gfx::kDeclColor, 0, gfx::kUsageColor, 1},
                                         gfx::kDeclEnd};
    gfx::Ref<gfx::Layout> pLayout;
    if (gfx::Failed(pDevice->CreateLayout(layout, pLayout)))
        ZUB_LOG_ERROR(g_dcZAD, "the terrain decals' vertex declaration cannot be made");
    RenderDevice::AddResetCallback(OnDecalDeviceReset);
    DecalModule& m = M();
    std::lock_guard<std::mutex> lock(m.m_Lock);
    m.m_pLayout = pLayout;
    m.m_nClipTexture = -2;
}

void DoneTerrainDecals()
{
    // Called before the lock is taken, as it locks the same mutex. Decals still alive stay in the
    // list with their own copies, just without blocks.
    OnDecalDeviceReset();
    DecalModule& m = M();
    std::lock_guard<std::mutex> lock(m.m_Lock);
    m.m_pLayout = nullptr;
    m.m_nClipTexture = -2;
}

uint32_t GetDecalVertexCapacity() { return M().m_bHaveVertices ? M().m_nVertexCapacity : 0; }
uint32_t GetDecalIndexCapacity() { return M().m_bHaveIndices ? M().m_nIndexCapacity : 0; }
bool AreDecalBuffersDirty()
{
    std::lock_guard<std::mutex> lock(M().m_Lock);
    return M().m_bVertexDirty || M().m_bIndexDirty;
}
int GetDecalCount()
{
    std::lock_guard<std::mutex> lock(M().m_Lock);
    return M().m_nCount;
}

// Only the pointer is kept, so the terrain must outlive its use by Build. Decals already built
// keep their old mesh until they are built again.
void SetDecalTerrain(const ZOK::Terrain* pTerrain) { M().m_pTerrain = pTerrain; }
const ZOK::Terrain* GetDecalTerrain() { return M().m_pTerrain; }

// Terrain edits and the game render object ---------------------------------------------------

namespace {

// The visible objects of a box whose current state is a decal: their render
// objects are made anew (from the new heights) when next drawn.
class TerrainDecalEnum final : public ZOK::IMapEnum {
public:
    int OnObject(ZOK::GameObject* pObject) override
    {
        ZOK::Entity* pEntity = pObject->GetEntity();
        // An object without a render object needs no mark, since the one made later reads the new
        // heights.
        if (pEntity && pEntity->IsStateTerrainDecal(pObject->GetState()) && pObject->GetRenderObj()) {
            pObject->SetFlags(ZOK::kGofRebuildRenderObj);
            ++m_nMarked;
        }
        return 0;
    }
    uint32_t GetRequiredMask() override { return ZOK::efVisible; }
    int m_nMarked = 0;
};

} // namespace

void UpdateTerrainDecals(const ZUB::Box& heightBox, ZOK::IMap* pMap)
{
    if (heightBox.IsEmpty() || !pMap)
        return;
    ZUB::Box box = heightBox;
    // A decal standing outside the edited area can still reach into it, so the search goes 5
    // samples further: an edit from 2000 to 4000 looks from 1000 to 5000.
    box.Inflate(kEditMargin, kEditMargin);
    TerrainDecalEnum e;
    pMap->EnumBox(box, &e);
}

void UpdateTerrainWithDecals(Terrain& terrain) { UpdateTerrainDecals(terrain.Update(), terrain.GetMap()); }

TerrainDecalRenderObj* CreateTerrainDecal(ZOK::GameObject* pObject, ZOK::Entity& entity, int nState)
{
    // The caller receives the new object, which has no mesh until BuildTerrainDecal runs.
    auto* p = new TerrainDecalRenderObj();
    // A nonzero user value on the object overrides the state's sort key; 0 counts as not set.
    int32_t nLayer = pObject ? pObject->GetUserData() : 0;
    if (!nLayer)
        nLayer = entity.GetStateSortKey(nState);
    // Mixes the object's address into 16 bits, giving decals on one layer an order that holds
    // while the object lives, though two may share a value. For 0x12345678 this is 0x68AC, and
    // with layer 3 the key is 0x000368AC.
    const uintptr_t a = reinterpret_cast<uintptr_t>(pObject);
    p->SetDecalKey(int32_t(uint32_t(nLayer) << 16 | uint32_t((a + (a >> 16)) & 0xFFFFu)));
    const ZOK::Entity::State* pState = entity.GetState(nState, false);
    if (pState && !pState->m_Components.empty())
        if (MaterialCache* pCache = GetMaterialCache())
            if (ZUB::RCPtr<Material> pMaterial = pCache->GetMaterial(pState->m_Components[0].m_MeshFile.c_str()))
                p->SetMaterial(pMaterial.Get());
    return p;
}

void BuildTerrainDecal(TerrainDecalRenderObj& decal, ZOK::GameObject& object, ZOK::Entity& entity, int nState,
                       int32_t t)
{
    int nWidth = 0, nHeight = 0;
    entity.GetStateSize(nState, nWidth, nHeight);
    // Position and angle are those at time t, so a moved object needs another call to shift its
    // mesh.
    const ZUB::Point p = object.GetVisualPos(t);
    decal.Build(nWidth, nHeight, p.x, p.y, p.z, float(object.GetVisualAngleDeg(t)), object.GetScale());
}

} // namespace ZAD
