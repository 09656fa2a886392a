/*
 * Draws the terrain's water in two parts: tiles inside the map, and eight flat quads around it out
 * to the horizon. A frame pass owns one WaterRenderer behind a module lock; the free setter
 * functions only record a terrain, render targets or a texture request, and the pass picks these
 * up on its next run. The renderer uploads changed patch data, turns the visible patches into
 * full-water or shore tiles by querying the patch tree, then draws them with a shader variant
 * chosen from the config variables. Bump frames, sky textures and fade weights are bound through
 * handle tables attached to the shaders.
 */
#include "ZAD/terrain/trWater.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "ZAD/config/reConfigVars.h"
#include "ZAD/device/reRenderDevice.h"
#include "ZAD/device/reRenderState.h"
#include "ZAD/scene/reRenderView.h"
#include "ZAD/shaders/reShader.h"
#include "ZAD/shaders/reShaderCache.h"
#include "ZAD/terrain/trPatchTree.h"
#include "ZAD/terrain/trShore.h"
#include "ZAD/terrain/trTerrain.h"
#include "ZAD/terrain/trTerrainVb.h"
#include "ZAD/textures/reTexture.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/world/geSession.h"
#include "ZOK/world/geTerrain.h"
#include "ZUB/core/crDebug.h"

namespace ZAD {

namespace {

constexpr const char* kWaterEffect = "shaders/ZAD/water.fx";
constexpr const char* kGlobalBumpName = "Textures/water/global-bump.norm.tga";
// Pyramid level of a single patch (800-unit cells, 4 a patch side) and the
// first level that is never searched.
constexpr int kPatchLevelOffset = 2;
// With the offset of 2, a square of 16 patches is level 4 + 2 = 6 and may still be tested, while
// one of 32 patches is level 7 and is split first.
constexpr int kMaxTileLevel = 7;
// Stream 0: positions (x, y metres) of a 2 x 2 square of tiles.
constexpr int kSquareVertices = 4 * TerrainVb::kWaterVertices;
constexpr int kTileTriangles = 32;
// Stream 1 carries one 32-bit word per vertex, which the layout reads as four unsigned bytes.
constexpr uint32_t kWordBytes = 4;
// 25 words of 4 bytes make 100 bytes, so the data of slot n starts at byte n * 100 of the word
// buffer.
constexpr uint32_t kTileBytes = TerrainVb::kWaterVertices * kWordBytes;

// While set, this value replaces both the wave clock (WaterTime) and the fade clock (FadeTime),
// for any renderer, since it is kept at file scope.
bool s_bTimeOverride = false;
int32_t s_nTimeOverride = 0;

// The water effect's parameters, looked up when attached (in this order).
class WaShaderData final : public IShaderData {
public:
    // The order must match kNames, because the enum value indexes both the names and the handles.
    // kWaterEnv2 must also stay directly behind kWaterEnv: BindSkyWater gets a pointer to the
    // first handle and reads the second as its neighbour.
    enum {
        kWaterBump,
        kWaterBump2,
        kWaterBump3,
        kWaterRefl,
        kWaterRefl2,
        kWaterRefr,
        kWaterSpec,
        kWaterEnv,
        kWaterEnv2,
        kWaterBlendFactor,
        kBullOffset,
        kWavePhase,
        kGlobalBump,
        kWaterMaps,
        kCount
    };
    void Apply(Shader& s) override
    {
        for (int i = 0; i < kCount; ++i) {
            const char* sz = kNames[i];
            // Two parameters are looked up as floats, two as vectors and the other ten as
            // textures. A new non-texture parameter has to be added to these tests, or it falls
            // through to the texture lookup.
            m_h[i] = i == kWaterBlendFactor || i == kWavePhase   ? s.GetFloatParam(sz)
                     : i == kBullOffset || i == kWaterMaps       ? s.GetVectorParam(sz)
                                                                 : s.GetTextureParam(sz);
        }
    }
    // GetWaterShader allocates this object with new and the renderer keeps no pointer to it, so
    // its lifetime is left to the shader.
    bool IsOwnedByShader() const override { return true; }

    static constexpr const char* kNames[kCount] = {"WaterBump",  "WaterBump2", "WaterBump3",       "WaterRefl",
                                                   "WaterRefl2", "WaterRefr",  "WaterSpec",        "WaterEnv",
                                                   "WaterEnv2",  "WaterBlendFactor", "BullOffset", "WavePhase",
                                                   "GlobalBump", "WaterMaps"};
    ParamHandle m_h[kCount] = {};
};

// The horizon variant's parameters.
class MyShaderData final : public IShaderData {
public:
    // After the horizon's own parameters, the sky's water textures, so the
    // ring shows the same sky as the water inside the map.
    enum {
        // As in the table above, the order must match kNames and the two WaterEnv entries must
        // stay adjacent for BindSkyWater.
        kHeight,
        kWaterBump,
        kWaterBump2,
        kWaterBump3,
        kWavePhase,
        kWaterRefl,
        kGlobalBump,
        kWaterEnv,
        kWaterEnv2,
        kWaterBlendFactor,
        kWaterMaps,
        kCount
    };
    void Apply(Shader& s) override
    {
        // Height, phase and blend factor are floats and WaterMaps is a vector; the remaining seven
        // are textures.
        for (int i = 0; i < kCount; ++i)
            m_h[i] = i == kHeight || i == kWavePhase || i == kWaterBlendFactor ? s.GetFloatParam(kNames[i])
                     : i == kWaterMaps                                         ? s.GetVectorParam(kNames[i])
                                                                               : s.GetTextureParam(kNames[i]);
    }
    bool IsOwnedByShader() const override { return true; }

    static constexpr const char* kNames[kCount] = {"Height",     "WaterBump",  "WaterBump2", "WaterBump3",
                                                   "WavePhase",  "WaterRefl",  "GlobalBump", "WaterEnv",
                                                   "WaterEnv2",  "WaterBlendFactor", "WaterMaps"};
    ParamHandle m_h[kCount] = {};
};

// The config variable alone is not enough: a pass must also be registered in the shadow map slot,
// otherwise there would be no shadow map to sample.
bool ShadowsOn() { return g_Shadowmap.m_nValue != 0 && HasFramePass(kFrameSlotShadowMap); }

// A variant through the shader cache, or compiled on its own where there
// is no cache (tools and tests).
void LoadVariant(ZUB::RCPtr<Shader>& out, const std::string& defines, int nSerial)
{
    // The key is the effect path followed by its defines, for example
    // "shaders/ZAD/water.fx|HORIZON|FRESNEL", and is split back into a define record for the
    // lookup or compile.
    const std::string key = std::string(kWaterEffect) + defines;
    ShaderDefines record;
    ParseShaderKey(key.c_str(), record);
    // Cleared first, so that a failed compile leaves null rather than the previous variant, which
    // would no longer match the options the caller has just stored.
    out = nullptr;
    if (IShaderCache* pCache = GetShaderCache()) {
        pCache->GetShader(out, kWaterEffect, record, true);
        return;
    }
    ZUB::RCPtr<Shader> p(new Shader());
    if (p->CompileFromSource(kWaterEffect, nSerial, record))
        out = p;
}

// A negative handle means no texture and gives null.
gfx::Texture* WaterTextureOf(int32_t nHandle) { return nHandle >= 0 ? TextureManager::GetD3DTexture(nHandle) : nullptr; }

gfx::Texture* TargetTexture(int nTarget)
{
    // Target numbers of zero and below stand for no target, which covers the -1 the frame pass
    // hands over when no targets are set.
    return nTarget > 0 ? RenderDevice::GetRenderTargetTexture(nTarget) : nullptr;
}

} // namespace

// ---- Tiles ----

void CollectWaterTiles(const TerrainPatchTree& tree, int nColumn, int nRow, int nSize, std::vector<WaterTile>& out)
{
    // Three quarters of a split square are handled by recursion and the fourth by going round this
    // loop. The square must be aligned to its size, which must be a power of two, because the
    // shifts below turn patch coordinates into chunk coordinates.
    for (;;) {
        const int L = FloorLog2((uint32_t)std::max(nSize, 1));
        const int nLevel = L + kPatchLevelOffset;
        // A square above the pyramid's top (a small realm) is split.
        if (nLevel < kMaxTileLevel && nLevel < tree.GetPyramidLevels()) {
            // The first query drops a square without any water; the second, below, tells whether
            // dry ground is mixed in.
            if (!tree.ChunkHasSurface(nRow >> L, nColumn >> L, L, false))
                return;
            const bool bDry = tree.ChunkHasSurface(nRow >> L, nColumn >> L, L, true);
            // Only squares of 1 or 2 patches are emitted whole, since the shared position and
            // index buffers hold at most 2 x 2 tiles. A full-water square of 8 is thus split to 4
            // and then to 2, giving 16 tiles of size 2.
            if (nSize < 4 && !bDry) {
                out.push_back({(uint16_t)nColumn, (uint16_t)nRow, (uint16_t)nSize, 0});
                return;
            }
            // A single patch with dry ground cannot be split further, so it becomes a shore tile,
            // drawn with its own triangles from the index pool instead of the shared grid.
            if (nSize == 1) {
                out.push_back({(uint16_t)nColumn, (uint16_t)nRow, 1, (uint8_t)(bDry ? 1 : 0)});
                return;
            }
        }
        // Reached with size 1 only when the pyramid lacks the patch level; nothing is emitted
        // then.
        if (nSize <= 1)
            return;
        const int h = nSize / 2;
        CollectWaterTiles(tree, nColumn, nRow, h, out);
        CollectWaterTiles(tree, nColumn + h, nRow, h, out);
        CollectWaterTiles(tree, nColumn, nRow + h, h, out);
        // Continue with the quarter at the high column and high row.
        nColumn += h;
        nRow += h;
        nSize = h;
    }
}

// ---- Bumps and variants ----

WaterBumps SelectWaterBumps(int32_t t, int nType, int nDuration, int nFrames, int nListSize)
{
    WaterBumps b;
    // An empty list returns the defaults here, before wrap would take a remainder by zero.
    if (nListSize <= 0)
        return b;
    // The second remainder brings negative numbers into range: with 60 frames, -1 becomes (-1 +
    // 60) % 60 = 59.
    auto wrap = [nListSize](int64_t n) { return (int)(((n % nListSize) + nListSize) % nListSize); };
    int64_t n = 0;
    if (nDuration > 0) {
        const int64_t d = nDuration;
        // Time is folded into one cycle and scaled to a frame number. With a duration of 3000 and
        // 60 frames, t = 1500 gives 1500 * 60 / 3000 = 30, and t = -500 folds to 2500 and gives
        // 50. The product is taken in 64 bits so that long durations do not overflow it.
        n = (((int64_t)t % d) + d) % d * nFrames / d;
    }
    if (nType != 0) {
        b.m_bPhase = true;
        // The factor is 1 / 45000, so the phase runs from 0 to just under 1 and then starts again;
        // t = 22500 gives 0.5.
        b.m_fPhase = (float)((((int64_t)t % 45000) + 45000) % 45000) * 2.2222222e-5f;
    }
    if (nType == 0) {
        b.m_nFrames[0] = wrap(n);
        b.m_nCount = 1;
    } else if (nType == 1) {
        // Here the frames stay fixed and only the phase moves. A list shorter than three repeats:
        // two frames give 0, 1, 0.
        for (int i = 0; i < 3; ++i)
            b.m_nFrames[i] = wrap(i);
        b.m_nCount = 3;
    } else {
        // The three frames follow the time, 17 frames apart as the type-1
        // frames 00, 17 and 34 are.
        for (int i = 0; i < 3; ++i)
            b.m_nFrames[i] = wrap(n + 17 * i);
        b.m_nCount = 3;
    }
    return b;
}

float WaterFadeWeight(int32_t t, int32_t nFadeStart, int32_t nFadeEnd)
{
    // An empty or reversed interval counts as a finished fade. Testing it first also keeps the
    // division below away from a zero or negative length.
    if (nFadeEnd <= nFadeStart || t >= nFadeEnd)
        return 1.0f;
    if (t <= nFadeStart)
        return 0.0f;
    // For a fade from 1000 to 3000, t = 1500 gives 500 / 2000 = 0.25.
    return float(double(t - nFadeStart) / double(nFadeEnd - nFadeStart));
}

std::string WaterShaderDefines(bool bHorizon, bool bShadowsOn)
{
    // The text is a list of "|NAME" entries that LoadVariant appends to the effect path. Any
    // option read here must also be in the option arrays of GetWaterShader and
    // GetHorizonWaterShader, or changing it would not load another variant.
    std::string s = bHorizon ? "|HORIZON" : "";
    if (g_WaterReflection.m_nValue)
        s += "|REFLECTION";
    if (g_WaterFresnel.m_nValue)
        s += "|FRESNEL";
    if (g_WaterSpecular.m_nValue)
        s += "|SPECULAR";
    if (g_WaterAnimType.m_nValue == 1)
        s += "|SHIFTANIM";
    // The horizon ring never takes shadows, so its variant ignores both the option and the
    // argument.
    if (!bHorizon && g_WaterShadow.m_nValue && bShadowsOn)
        s += "|SHADOW";
    return s;
}

// ---- Horizon ----

void ComputeHorizonWaterHeights(const ZOK::Terrain& t, int32_t out[kHorizonQuads])
{
    // Heights are stored row by row, w samples to a row, so the sample at (x, y) is x + y * w.
    const int w = t.GetWidth(), h = t.GetHeight();
    const uint16_t* pHeights = t.GetVisibleHeights();
    // The water over the first sample (from the low end) whose ground lies
    // below it, along samples 1 .. n - 2 of an edge; the water is sampled
    // on its 800-unit grid at the sample's point.
    auto edge = [&](bool bVertical, int nFixed) -> int32_t {
        // nFixed is the column of a vertical edge or the row of a horizontal one, and s walks
        // along the other axis.
        const int n = bVertical ? h : w;
        for (int s = 1; s <= n - 2; ++s) {
            const int x = bVertical ? nFixed : s, y = bVertical ? s : nFixed;
            constexpr int kStep = ZOK::Terrain::kHeightSpacing;
            const int nWater = t.GetWaterHeightAt(ZUB::Point(x * kStep, y * kStep));
            if (pHeights[x + (size_t)y * w] < nWater)
                return nWater;
        }
        // Zero means that no water was found on this edge; RenderWaterPlane skips quads with such
        // a height.
        return 0;
    };
    // Filled before the size check, so that a terrain too small to have an inner edge sample, or
    // one without a water grid, gets a ring with no water.
    std::fill_n(out, kHorizonQuads, 0);
    if (w < 3 || h < 3 || t.GetWaterWidth() <= 0 || t.GetWaterHeight() <= 0)
        return;
    const int32_t left = edge(true, 0), bottom = edge(false, 0), top = edge(false, h - 1), right = edge(true, w - 1);
    out[kHorizonLeft] = left;
    out[kHorizonBottom] = bottom;
    out[kHorizonTop] = top;
    out[kHorizonRight] = right;
    // A corner takes the height of one neighbouring edge and falls back to the other when that is
    // zero. With bottom = 0 and left = 250, the lower left corner becomes 250. The two left
    // corners prefer the bottom and top edges, the two right ones the right edge.
    out[kHorizonLowerLeft] = bottom ? bottom : left;
    out[kHorizonUpperLeft] = top ? top : left;
    out[kHorizonLowerRight] = right ? right : bottom;
    out[kHorizonUpperRight] = right ? right : top;
}

void GetHorizonWaterQuads(float W, float H, float R, float out[kHorizonQuads][4])
{
    // Rows hold x0, y0, x1, y1 in metres, with the map at 0 .. W by 0 .. H. Their order must be
    // that of the kHorizon indices, since RenderWaterPlane pairs row i with height i. With W = H =
    // 512 and R = 100, the second row is the left side: x from -100 to 0, y from 0 to 512.
    const float q[kHorizonQuads][4] = {{-R, -R, 0, 0}, {-R, 0, 0, H}, {-R, H, 0, H + R}, {0, -R, W, 0},
                                       {0, H, W, H + R}, {W, -R, W + R, 0}, {W, 0, W + R, H}, {W, H, W + R, H + R}};
    std::memcpy(out, q, sizeof(q));
}

// ---- The renderer ----

WaterRenderer::WaterRenderer(Terrain& terrain) : m_Terrain(terrain), m_pDevice(RenderDevice::GetGfxDevice())
{
    const ZOK::Terrain& t = terrain.GetEngineTerrain();
    // Integer division: samples beyond the last whole patch do not add a column or row. Both
    // counts must be set before CreateBuffers, which sizes the index pool from them.
    m_nColumns = t.GetWidth() / kPatchSamples;
    m_nRows = t.GetHeight() / kPatchSamples;
    CreateBuffers();
}

namespace {
// The handles of the last loaded bump frames (the handles stay valid: the
// frames are kept while a water renderer lives).
std::vector<int32_t> s_LoadedBumps;
} // namespace

WaterRenderer::~WaterRenderer()
{
    ReleaseShaders();
    s_LoadedBumps.clear();
}

void WaterRenderer::CreateBuffers()
{
    // Without a device the buffers stay null, and the drawing and upload methods return early on
    // that.
    if (!m_pDevice)
        return;
    // Positions of a 2 x 2 square, tiles in Morton order (bit 0 column,
    // bit 1 row), 5 x 5 vertices 8 m apart each.
    float pos[kSquareVertices][2];
    for (int k = 0; k < 4; ++k)
        for (int j = 0; j <= 4; ++j)
            for (int i = 0; i <= 4; ++i) {
                float* p = pos[k * 25 + j * 5 + i];
                // Bit 0 of k moves the tile one patch along x and bit 1 one patch along y, so tile
                // 3 sits at the high corner. A size-2 tile reads four consecutive slots of stream
                // 1, which therefore have to follow the same order.
                p[0] = (k & 1) * kPatchMetres + i * 8.0f;
                p[1] = (k >> 1) * kPatchMetres + j * 8.0f;
            }
    // 4 x 4 quads of two triangles a tile, for one to four tiles.
    uint16_t idx[4 * kTileTriangles * 3];
    uint16_t* q = idx;
    for (int k = 0; k < 4; ++k)
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i) {
                // Tiles do not share vertices; tile k owns 25 * k to 25 * k + 24. For k = 1, j =
                // 0, i = 0 the six indices are 30, 25, 31, 31, 25, 26. Because tile 0 comes first,
                // a single tile draws just the first 96 indices of the buffer.
                const uint16_t J = (uint16_t)(k * 25 + j * 5 + i);
                const uint16_t tri[6] = {(uint16_t)(J + 5), J, (uint16_t)(J + 6), (uint16_t)(J + 6), J,
                                         (uint16_t)(J + 1)};
                std::memcpy(q, tri, sizeof(tri));
                q += 6;
            }
    const gfx::VertexElement layout[] = {{0, 0, gfx::kDeclFloat2, 0, gfx::kUsagePosition, 0},
                                         {1, 0, gfx::kDeclUByte4, 0, gfx::kUsageTexCoord, 0},
                                         gfx::kDeclEnd};
    const gfx::VertexElement horizon[] = {{0, 0, gfx::kDeclFloat2, 0, gfx::kUsagePosition, 0}, gfx::kDeclEnd};
    // At least one word, so that a terrain with no water words does not ask for a buffer of zero
    // bytes.
    const size_t nWords = std::max<size_t>(m_Terrain.GetWaterWords().size(), 1);
    void* p = nullptr;
    if (m_pDevice->CreateLayout(layout, m_pLayout) != gfx::Result::Ok ||
        m_pDevice->CreateLayout(horizon, m_pHorizonLayout) != gfx::Result::Ok ||
        m_pDevice->CreateVertexBuf(sizeof(pos), gfx::Usage::WriteOnly, 0, gfx::Pool::Managed, m_pPositions) !=
            gfx::Result::Ok ||
        m_pDevice->CreateVertexBuf(uint32_t(nWords * kWordBytes), gfx::Usage::WriteOnly, 0, gfx::Pool::Managed,
                                   m_pWords) != gfx::Result::Ok ||
        m_pDevice->CreateVertexBuf(kHorizonQuads * 4 * 8, gfx::Usage::WriteOnly, 0, gfx::Pool::Managed,
                                   m_pHorizonVertices) != gfx::Result::Ok ||
        m_pDevice->CreateIndexBuf(sizeof(idx), gfx::Usage::WriteOnly, gfx::Pool::Managed, m_pGenericIndices) !=
            gfx::Result::Ok) {
        ZUB_LOG_ERROR(ZUB::g_dcDebug, "Failed to allocate the water buffers");
        RenderDevice::SetResourceFailure();
        // A null generic index buffer marks the whole set as unusable: UpdatePatches and
        // RenderWater both test it before touching the other buffers.
        m_pGenericIndices = nullptr;
        return;
    }
    // A new water vertex buffer starts with an empty index pool.
    m_Pool.Reset((size_t)m_nColumns * m_nRows);
    if (m_pPositions->Lock(0, 0, &p, 0) == gfx::Result::Ok) {
        std::memcpy(p, pos, sizeof(pos));
        m_pPositions->Unlock();
    }
    if (m_pGenericIndices->Lock(0, 0, &p, 0) == gfx::Result::Ok) {
        std::memcpy(p, idx, sizeof(idx));
        m_pGenericIndices->Unlock();
    }
}

// Refreshes the vertex words and shore triangles of a rectangle of patches; both end coordinates
// are inclusive.
void WaterRenderer::UpdatePatches(int px0, int py0, int px1, int py1)
{
    const std::vector<uint32_t>& words = m_Terrain.GetWaterWords();
    if (!m_pWords || !m_pGenericIndices)
        return;
    const ZOK::Terrain& t = m_Terrain.GetEngineTerrain();
    std::vector<uint16_t> patch;
    void* p = nullptr;
    for (int r = py0; r <= py1; ++r)
        for (int c = px0; c <= px1; ++c) {
            // The patch's 25 water words, one tile of the vertex buffer.
            const uint32_t nSlot = (uint32_t)TerrainVb::WaterSlotIndex(c, r, m_nColumns);
            // The slot is checked against the terrain's array and against the buffer, whose size
            // was fixed when it was created. A patch outside either is skipped along with its
            // shore triangles.
            const size_t nEnd = size_t(nSlot + 1) * TerrainVb::kWaterVertices;
            if (nEnd > words.size() || nEnd * kWordBytes > m_pWords->Size())
                continue;
            // Just this patch's 100 bytes are locked, so the neighbouring slots keep their
            // contents.
            if (m_pWords->Lock(nSlot * kTileBytes, kTileBytes, &p, 0) == gfx::Result::Ok) {
                std::memcpy(p, &words[(size_t)nSlot * TerrainVb::kWaterVertices], kTileBytes);
                m_pWords->Unlock();
            } else
                ZUB_LOG_ERROR(ZUB::g_dcDebug, "VertexBuffer lock failed");
            // Its shore triangles, a new run of the index pool in place of
            // its old one.
            TerrainVb::BuildWaterIndices(r, c, t, patch);
            // The pool is indexed by plain row order, not by the slot number used for the words.
            // RenderWater must use the same formula to find the run again.
            m_Pool.SetPatch((size_t)c + (size_t)r * m_nColumns, patch.data(), (uint32_t)patch.size());
        }
    // From now on RenderWater refreshes changed boxes only, and may draw.
    m_bUploaded = true;
}

// Turns a changed box in world units into a range of patches, clamped to the map, and refreshes
// those.
void WaterRenderer::OnWaterChanged(const ZUB::Box& box)
{
    if (box.IsEmpty() || m_nColumns <= 0 || m_nRows <= 0)
        return;
    // The low side is widened by one 800-unit cell because neighbouring patches both store the
    // vertices on their common edge. At 3200 units a patch, a change starting at x = 3200 gives
    // 2400 / 3200 = 0, so patch 0 is refreshed as well as patch 1.
    const int px0 = std::max(0, (box.min.x - 800) / kPatchUnits);
    const int py0 = std::max(0, (box.min.y - 800) / kPatchUnits);
    // The high end is exclusive: a box ending at 3200 gives 3199 / 3200 = 0 and does not reach
    // patch 1.
    const int px1 = std::min(m_nColumns - 1, (box.max.x - 1) / kPatchUnits);
    const int py1 = std::min(m_nRows - 1, (box.max.y - 1) / kPatchUnits);
    if (px1 >= px0 && py1 >= py0)
        UpdatePatches(px0, py0, px1, py1);
}

// Fades run on game time whatever clock the waves use, because the frame pass hands SetWater a
// game time as the start of the fade.
int32_t WaterRenderer::FadeTime()
{
    if (s_bTimeOverride)
        return s_nTimeOverride;
    return ::g_pGameSession ? ::g_pGameSession->GetGameTime() : 0;
}

// "WaterEnv" the current texture, "WaterEnv2" the previous one while a
// fade runs, "WaterBlendFactor" the current one's weight, "WaterMaps"
// which of them and the refraction are bound (the effect falls back to a
// plain sky colour for a texture not loaded, and to alpha blending
// without a refraction target).
void WaterRenderer::BindSkyWater(Shader& shader, const uint32_t hEnv[2], uint32_t hBlend, uint32_t hMaps,
                                 gfx::Texture* pRefraction)
{
    // Only textures read from their files: a sky without a water texture
    // (or one still loading) shows the plain sky colour, not the error
    // texture.
    gfx::Texture* pNew = m_nWaterTexture >= 0 ? TextureManager::GetLoadedTexture(m_nWaterTexture) : nullptr;
    gfx::Texture* pOld = m_nPreviousTexture >= 0 ? TextureManager::GetLoadedTexture(m_nPreviousTexture) : nullptr;
    // hEnv points at two adjacent handles, the current and the previous texture. Null is bound as
    // well, so a texture from an earlier call does not linger.
    shader.SetTexture(pNew, hEnv[0]);
    shader.SetTexture(pOld, hEnv[1]);
    gfx::fx::Effect* pFX = shader.GetEffect();
    // With no previous texture the current one has full weight. After a fade ends the old texture
    // stays bound, but the weight remains 1.
    const float fWeight = m_nPreviousTexture >= 0 ? WaterFadeWeight(FadeTime(), m_nFadeStart, m_nFadeEnd) : 1.0f;
    if (hBlend)
        pFX->SetFloat(hBlend, fWeight);
    // For example {1, 0, 1, 0} says that the current texture is loaded, there is no previous one,
    // and a refraction target is bound.
    if (hMaps)
        pFX->SetVector(hMaps, gfx::Vec4{pNew ? 1.0f : 0.0f, pOld ? 1.0f : 0.0f, pRefraction ? 1.0f : 0.0f, 0.0f});
}

int32_t WaterRenderer::WaterTime()
{
    if (s_bTimeOverride)
        return s_nTimeOverride;
    if (!::g_pGameSession)
        return 0;
    // The wave clock is either game time or visual time, depending on a config variable.
    return g_WindGameTime.m_nValue ? ::g_pGameSession->GetGameTime() : ::g_pGameSession->GetVisualTime();
}

void WaterRenderer::OverrideWaterTime(bool bOn, int32_t t)
{
    s_bTimeOverride = bOn;
    s_nTimeOverride = t;
}

// The reference is to the shared list, whose contents change when LoadBumpTextures reloads and
// when a renderer is destroyed.
const std::vector<int32_t>& WaterRenderer::GetLoadedBumpTextures() { return s_LoadedBumps; }

void WaterRenderer::LoadBumpTextures()
{
    // Type 1 has a frame list of its own; the other types share one, so switching among those does
    // not reload.
    const int nType = g_WaterAnimType.m_nValue == 1 ? 1 : 0;
    if (nType == m_nBumpType && m_nBumpFrames == g_WaterAnimFrames.m_nValue &&
        m_BumpName == g_WaterFilename.m_sValue)
        return;
    // The settings are stored before loading, so this runs once per change of type, frame count or
    // file name and not on each bind.
    m_nBumpType = nType;
    m_nBumpFrames = g_WaterAnimFrames.m_nValue;
    m_BumpName = g_WaterFilename.m_sValue;
    Terrain::LoadWaterAnimationFrames();
    m_BumpTextures.clear();
    for (const std::string& name : Terrain::GetWaterAnimationFrames())
        m_BumpTextures.push_back(TextureManager::LoadTexture(kLoadStatic, name.c_str()));
    s_LoadedBumps = m_BumpTextures;
}

void WaterRenderer::BindBumps(Shader& shader, bool bHorizon)
{
    LoadBumpTextures();
    // Loaded on first use and kept, as it does not depend on the animation settings.
    if (m_nGlobalBump < 0)
        m_nGlobalBump = TextureManager::LoadTexture(kLoadStatic, kGlobalBumpName);
    // The number of loaded textures is passed as the list size, so the frames returned are valid
    // indices into m_BumpTextures even if the configured frame count is larger.
    const WaterBumps b = SelectWaterBumps(WaterTime(), g_WaterAnimType.m_nValue, g_WaterAnimDuration.m_nValue,
                                          g_WaterAnimFrames.m_nValue, (int)m_BumpTextures.size());
    gfx::fx::Effect* pFX = shader.GetEffect();
    IShaderData* pData = shader.GetShaderData();
    if (!pFX || !pData)
        return;
    const ParamHandle* h;
    ParamHandle hBump[3], hPhase, hGlobal;
    // bHorizon must agree with the kind of data attached to the shader, because the casts below
    // are unchecked.
    if (bHorizon) {
        h = static_cast<MyShaderData*>(pData)->m_h;
        hBump[0] = h[MyShaderData::kWaterBump];
        hBump[1] = h[MyShaderData::kWaterBump2];
        hBump[2] = h[MyShaderData::kWaterBump3];
        hPhase = h[MyShaderData::kWavePhase];
        hGlobal = h[MyShaderData::kGlobalBump];
    } else {
        h = static_cast<WaShaderData*>(pData)->m_h;
        hBump[0] = h[WaShaderData::kWaterBump];
        hBump[1] = h[WaShaderData::kWaterBump2];
        hBump[2] = h[WaShaderData::kWaterBump3];
        hPhase = h[WaShaderData::kWavePhase];
        hGlobal = h[WaShaderData::kGlobalBump];
    }
    if (b.m_bPhase && hPhase)
        pFX->SetFloat(hPhase, b.m_fPhase);
    // A type 0 animation fills just the first slot; the other types fill all three.
    for (int i = 0; i < b.m_nCount; ++i)
        shader.SetTexture(WaterTextureOf(m_BumpTextures[(size_t)b.m_nFrames[i]]), hBump[i]);
    shader.SetTexture(WaterTextureOf(m_nGlobalBump), hGlobal);
}

Shader* WaterRenderer::GetWaterShader()
{
    // These are the settings that WaterShaderDefines turns into text. The shadow entry is the
    // effective state, so registering or removing the shadow map pass also changes the variant.
    const int options[5] = {g_WaterReflection.m_nValue != 0, g_WaterFresnel.m_nValue != 0,
                            g_WaterSpecular.m_nValue != 0, g_WaterShadow.m_nValue != 0 && ShadowsOn(),
                            g_WaterAnimType.m_nValue == 1};
    if (!m_pWaterShader || std::memcmp(options, m_WaterOptions, sizeof(options)) != 0) {
        std::memcpy(m_WaterOptions, options, sizeof(options));
        LoadVariant(m_pWaterShader, WaterShaderDefines(false, options[3] != 0), 0x500);
    }
    // A shader from the cache may already carry its handle table, so one is attached only where it
    // is missing.
    if (m_pWaterShader && !m_pWaterShader->GetShaderData())
        m_pWaterShader->SetShaderData(new WaShaderData());
    return m_pWaterShader.Get();
}

Shader* WaterRenderer::GetHorizonWaterShader()
{
    // Four entries, because the shadow setting has no influence on the horizon variant.
    const int options[4] = {g_WaterReflection.m_nValue != 0, g_WaterFresnel.m_nValue != 0,
                            g_WaterSpecular.m_nValue != 0, g_WaterAnimType.m_nValue == 1};
    if (!m_pHorizonShader || std::memcmp(options, m_HorizonOptions, sizeof(options)) != 0) {
        std::memcpy(m_HorizonOptions, options, sizeof(options));
        LoadVariant(m_pHorizonShader, WaterShaderDefines(true, false), 0x501);
        if (m_pHorizonShader)
            m_pHorizonShader->SetShaderData(new MyShaderData());
    }
    return m_pHorizonShader.Get();
}

void WaterRenderer::ReleaseWaterShaders()
{
    m_pHorizonShader = nullptr;
    // The options hold 0 or 1, so -1 can never match and the next request loads the variant anew.
    // This function drops the horizon shader; ReleaseShaders drops the other one and then calls
    // this.
    std::fill_n(m_HorizonOptions, 4, -1);
}

void WaterRenderer::ReleaseShaders()
{
    m_pWaterShader = nullptr;
    std::fill_n(m_WaterOptions, 5, -1);
    ReleaseWaterShaders();
}

// Binds the word stream and the index buffer for one tile but draws nothing. On false the caller
// skips the tile and goes on with the next.
bool WaterRenderer::DrawTile(const WaterTile& tile)
{
    const int nSlot = TerrainVb::WaterSlotIndex(tile.m_nColumn, tile.m_nRow, m_nColumns);
    // Offsetting the stream to the tile's slot lets the indices start at vertex 0 for any tile.
    if (m_pDevice->SetStream(1, m_pWords.Get(), uint32_t(nSlot) * kTileBytes, kWordBytes) != gfx::Result::Ok) {
        ZUB_LOG_ERROR(ZUB::g_dcDebug, "VertexBuffer activation failed");
        return false;
    }
    gfx::IndexBuf* pWanted = tile.m_nShore ? m_Pool.GetBuffer() : m_pGenericIndices.Get();
    if (!pWanted)
        return false;
    // Consecutive tiles of the same kind share an index buffer, so it is set only on a change.
    if (pWanted != m_pBoundIndices) {
        if (m_pDevice->SetIndices(pWanted) != gfx::Result::Ok) {
            ZUB_LOG_ERROR(ZUB::g_dcDebug, "IndexBuffer activation failed");
            return false;
        }
        m_pBoundIndices = pWanted;
    }
    return true;
}

void WaterRenderer::RenderWater(RenderView& view)
{
    if (!g_RenderWater.m_nValue || !m_pDevice || !m_pGenericIndices || !view.m_Flags[kRvHasWater])
        return;
    // Terrain edits change the water words and the pyramid on the building
    // thread under the game lock: they are read only while that lock is
    // free, and otherwise the last upload and tile list are drawn again.
    if (ZOK::g_LuaLock.TryEnter()) {
        // Everything once, then the patches of the terrain's changed boxes.
        const ZUB::Box changed = m_Terrain.TakeWaterBox();
        if (!m_bUploaded)
            UpdatePatches(0, 0, m_nColumns - 1, m_nRows - 1);
        else
            OnWaterChanged(changed);
        // The list is rebuilt only under the lock. When the lock is busy it keeps the tiles of the
        // last successful collection.
        m_Tiles.clear();
        for (const VisiblePatch* P : view.m_Patches)
            if (P->m_nFlags & VisiblePatch::kDrawn)
                CollectWaterTiles(m_Terrain.GetPatchTree(), P->m_nColumn, P->m_nRow, P->m_nSize, m_Tiles);
        // The trimming below needs just m_Tiles and the patch counts, so the lock is given back
        // first.
        ZOK::g_LuaLock.Leave();
        // Squares reaching past the last patch (the tree covers a power of
        // two) are drawn patch by patch, and patches past it not at all.
        const size_t nCollected = m_Tiles.size();
        // The bound is the count before any splitting, so the single tiles appended below are not
        // examined again.
        for (size_t n = 0; n < nCollected; ++n) {
            // A copy, not a reference, because push_back may move the vector's storage while the
            // tile is still being read.
            const WaterTile tile = m_Tiles[n];
            const int s = tile.m_nSize;
            if (tile.m_nColumn + s <= m_nColumns && tile.m_nRow + s <= m_nRows)
                continue;
            // Size 0 marks the square for removal after the loop. With 7 columns, a size-2 tile at
            // column 6 is replaced by single tiles for column 6, and column 7 is dropped.
            m_Tiles[n].m_nSize = 0;
            for (int j = 0; j < s; ++j)
                for (int i = 0; i < s; ++i)
                    if (tile.m_nColumn + i < m_nColumns && tile.m_nRow + j < m_nRows)
                        m_Tiles.push_back({uint16_t(tile.m_nColumn + i), uint16_t(tile.m_nRow + j), 1, tile.m_nShore});
        }
        m_Tiles.erase(std::remove_if(m_Tiles.begin(), m_Tiles.end(), [](const WaterTile& t) { return t.m_nSize == 0; }),
                      m_Tiles.end());
    }
    // Nothing has been uploaded if the lock was busy in every frame so far, and the word buffer is
    // still unfilled.
    if (!m_bUploaded)
        return;
    Shader* pShader = GetWaterShader();
    if (!pShader || !pShader->GetEffect())
        return;
    m_pDevice->SetLayout(m_pLayout.Get());
    m_pDevice->SetStream(0, m_pPositions.Get(), 0, 8);
    // Other code may have bound its own index buffer since the last frame, so the first tile must
    // set one again.
    m_pBoundIndices = nullptr;
    pShader->BeginShader();
    pShader->BeginPass(0);
    auto* pData = static_cast<WaShaderData*>(pShader->GetShaderData());
    BindBumps(*pShader, false);
    if (g_WaterReflection.m_nValue)
        pShader->SetTexture(TargetTexture(m_nReflectionTarget), pData->m_h[WaShaderData::kWaterRefl]);
    gfx::Texture* pRefraction = TargetTexture(m_nRefractionTarget);
    pShader->SetTexture(pRefraction, pData->m_h[WaShaderData::kWaterRefr]);
    BindSkyWater(*pShader, &pData->m_h[WaShaderData::kWaterEnv], pData->m_h[WaShaderData::kWaterBlendFactor],
                 pData->m_h[WaShaderData::kWaterMaps], pRefraction);
    if (pData->m_h[WaShaderData::kBullOffset])
        pShader->GetEffect()->SetVector(pData->m_h[WaShaderData::kBullOffset],
                                        gfx::Vec4{view.m_Camera.m_fOffsetX, view.m_Camera.m_fOffsetY, 0.0f, 0.0f});
    pShader->SetSceneParams();

    for (const WaterTile& tile : m_Tiles) {
        const int s = tile.m_nSize;
        if (!DrawTile(tile))
            continue;
        // The shared positions start at the origin, and the translation moves them to the tile's
        // patch.
        pShader->SetObjectParams(gfx::Translation(tile.m_nColumn * kPatchMetres, tile.m_nRow * kPatchMetres, 0.0f),
                                 nullptr, nullptr, 0, 0, 0);
        // The translation changes from tile to tile within one open pass, so it has to be
        // committed before the draw that uses it.
        pShader->CommitChanges();
        if (tile.m_nShore) {
            const TerrainVb::WaterIndexPool::Run& run =
                m_Pool.GetRun((size_t)tile.m_nColumn + (size_t)tile.m_nRow * m_nColumns);
            // A shore patch can have an empty run, in which case there is nothing to draw.
            // Otherwise the run's first index is the start, three indices make a triangle, and the
            // indices refer to the tile's own 25 vertices.
            if (run.m_nCount)
                RenderDevice::DrawIndexedPrimitive(run.m_nCount / 3, TerrainVb::kWaterVertices,
                                                   gfx::Primitive::TriangleList, run.m_nFirst);
        } else
            RenderDevice::DrawIndexedPrimitive(uint32_t(s * s * kTileTriangles),
                                               uint32_t(s * s * TerrainVb::kWaterVertices),
                                               gfx::Primitive::TriangleList, 0);
    }
    pShader->EndPass();
    pShader->EndShader();
    // The effect keeps no render target: a device reset must find them
    // released.
    pShader->SetTexture(nullptr, pData->m_h[WaShaderData::kWaterRefl]);
    pShader->SetTexture(nullptr, pData->m_h[WaShaderData::kWaterRefr]);
    m_pDevice->SetState(gfx::RS::SeparateAlphaBlendEnable, 0);
    // Depth writes are turned on again for whatever is drawn after the water.
    m_pDevice->SetState(gfx::RS::ZWriteEnable, 1);
}

void WaterRenderer::RenderWaterPlane(RenderState* pState)
{
    if (!g_RenderHorizonWater.m_nValue || !m_pDevice || !m_pHorizonVertices)
        return;
    Shader* pShader = GetHorizonWaterShader();
    if (!pShader || !pShader->GetEffect() || !pShader->GetShaderData())
        return;
    const ZOK::Terrain& t = m_Terrain.GetEngineTerrain();
    // The edge scan walks four sides of the height map, so its result is kept and reused as long
    // as the flag is set.
    if (!m_bHorizonComputed) {
        m_bHorizonComputed = true;
        ComputeHorizonWaterHeights(t, m_HorizonHeights);
    }
    // World units are centimetres here, and the factor turns them into metres.
    const float W = t.GetWorldWidth() * 0.01f, H = t.GetWorldHeight() * 0.01f;
    // The range setting is in thousandths of the map's shorter side: 500 on a 512 m side gives a
    // ring 256 m wide.
    const float R = g_HorizonWaterRange.m_nValue * std::min(W, H) * 0.001f;
    float quads[kHorizonQuads][4];
    GetHorizonWaterQuads(W, H, R, quads);
    void* p = nullptr;
    if (m_pHorizonVertices->Lock(0, 0, &p, 0) != gfx::Result::Ok)
        return;
    auto* v = static_cast<float*>(p);
    for (const auto& q : quads) {
        // The corners are ordered for a triangle strip: low, then high x at low y, followed by the
        // same pair at high y. Eight floats make the 32 bytes by which the draw loop steps through
        // the buffer.
        const float strip[8] = {q[0], q[1], q[2], q[1], q[0], q[3], q[2], q[3]};
        std::memcpy(v, strip, sizeof(strip));
        v += 8;
    }
    m_pHorizonVertices->Unlock();

    if (pState)
        SetCurrentRenderState(pState);
    m_pDevice->SetLayout(m_pHorizonLayout.Get());
    pShader->BeginShader();
    pShader->BeginPass(0);
    pShader->SetSceneParams();
    BindBumps(*pShader, true);
    const ParamHandle* h = static_cast<MyShaderData*>(pShader->GetShaderData())->m_h;
    gfx::Texture* pRefl = nullptr;
    if (g_WaterReflection.m_nValue && m_nReflectionTarget > 0) {
        const RenderTarget* pTarget = RenderDevice::GetRenderTargetEntry(m_nReflectionTarget);
        if (pTarget && pTarget->m_Desc.m_nColorKind == 0)
            pRefl = TargetTexture(m_nReflectionTarget);
    }
    // When reflection is off or the target does not qualify, null is bound in place of an older
    // texture.
    pShader->SetTexture(pRefl, h[MyShaderData::kWaterRefl]);
    // The ring is drawn without refraction, so the third WaterMaps flag is 0.
    BindSkyWater(*pShader, &h[MyShaderData::kWaterEnv], h[MyShaderData::kWaterBlendFactor], h[MyShaderData::kWaterMaps],
                 nullptr);
    for (int i = 0; i < kHorizonQuads; ++i) {
        if (m_HorizonHeights[i] <= 0)
            continue;
        // The surface is lowered by 3 units before conversion to metres: a height of 1000 becomes
        // 9.97.
        if (h[MyShaderData::kHeight])
            pShader->GetEffect()->SetFloat(h[MyShaderData::kHeight], (m_HorizonHeights[i] - 3) * 0.01f);
        pShader->CommitChanges();
        if (m_pDevice->SetStream(0, m_pHorizonVertices.Get(), uint32_t(i * 32), 8) != gfx::Result::Ok) {
            ZUB_LOG_ERROR(ZUB::g_dcDebug, "VertexBuffer activation failed");
            continue;
        }
        RenderDevice::DrawTriangleStrip(2);
    }
    pShader->EndPass();
    pShader->EndShader();
    pShader->SetTexture(nullptr, h[MyShaderData::kWaterRefl]);
    m_pDevice->SetState(gfx::RS::ZWriteEnable, 1);
}

void WaterRenderer::SetWater(int nFadeMs, const char* szName, int32_t nGameTime)
{
    // Clearing the old fade first means that a call with no fade time switches at once, as
    // BindSkyWater then uses weight 1.
    m_nPreviousTexture = -1;
    m_nFadeStart = m_nFadeEnd = 0;
    if (nFadeMs > 0) {
        m_nFadeStart = nGameTime;
        m_nFadeEnd = nGameTime + nFadeMs;
        // Must happen before m_nWaterTexture is overwritten. A call during a running fade starts
        // from that fade's target, and the older texture is dropped.
        m_nPreviousTexture = m_nWaterTexture;
    }
    m_nWaterTexture = TextureManager::LoadTexture(kLoadAsync, (std::string(szName ? szName : "") + ".water.tga").c_str());
}

// ---- The frame pass ----

namespace {

// State shared between the setter functions and the frame pass; m_Lock is held for all access to
// the other members.
struct WaterModule {
    std::mutex m_Lock;
    Terrain* m_pTerrain = nullptr;
    std::unique_ptr<WaterRenderer> m_pRenderer;
    // Borrowed, not copied: the array must stay valid until it is replaced or ShutdownWater is
    // called. Entry 0 is the reflection target and entry 2 the refraction target.
    const int* m_pTargets = nullptr;
    // SetWaterTexture can be called before a renderer exists, so the request waits here until the
    // next pass that draws. A later request overwrites one still waiting.
    bool m_bPendingWater = false;
    int m_nPendingFade = 0;
    std::string m_PendingName;
};

WaterModule& Module()
{
    static WaterModule s_Module;
    return s_Module;
}

class WaterPass final : public IFramePass {
public:
    void OnFramePass(int, RenderView& view) override
    {
        WaterModule& m = Module();
        // Held for the whole pass, so a setter called meanwhile waits until the water has been
        // drawn.
        std::lock_guard<std::mutex> lock(m.m_Lock);
        // A renderer keeps a reference to its terrain, so it is dropped when the terrain is gone
        // or replaced. This comes before the plain-pass test and therefore happens in any kind of
        // pass.
        if (m.m_pRenderer && (!m.m_pTerrain || &m.m_pRenderer->GetTerrain() != m.m_pTerrain))
            m.m_pRenderer.reset();
        if (!m.m_pTerrain || !view.IsPlainPass() || !RenderDevice::GetGfxDevice())
            return;
        if (!m.m_pRenderer)
            m.m_pRenderer = std::make_unique<WaterRenderer>(*m.m_pTerrain);
        WaterRenderer& r = *m.m_pRenderer;
        // The fade starts at the game time of this pass, not at that of the request.
        if (m.m_bPendingWater) {
            m.m_bPendingWater = false;
            r.SetWater(m.m_nPendingFade, m.m_PendingName.c_str(),
                       ::g_pGameSession ? ::g_pGameSession->GetGameTime() : 0);
        }
        const int nRefraction = m.m_pTargets ? m.m_pTargets[2] : -1;
        r.SetTargets(m.m_pTargets ? m.m_pTargets[0] : -1, nRefraction);
        // The water sees the ground under it in the frame drawn so far.
        if (g_RenderWater.m_nValue && view.m_Flags[kRvHasWater] && nRefraction > 0)
            RenderDevice::CopyToRenderTarget(nRefraction);
        if (g_RenderTerrain.m_nValue) {
            r.RenderWater(view);
            RenderShoreWaves(view);
        }
        const int nRefl = m.m_pTargets ? m.m_pTargets[0] : -1;
        // With reflection on, the ring waits until its target has been drawn to; with reflection
        // off it needs no target.
        if (!g_WaterReflection.m_nValue || (nRefl > 0 && RenderDevice::HasRenderTargetContent(nRefl)))
            r.RenderWaterPlane(&view.m_State);
    }
};

WaterPass g_WaterPass;

} // namespace

IFramePass& GetWaterPass() { return g_WaterPass; }

void SetWaterTerrain(Terrain* pTerrain)
{
    WaterModule& m = Module();
    std::lock_guard<std::mutex> lock(m.m_Lock);
    // Only the pointer changes here; the next frame pass notices the difference and replaces the
    // renderer.
    m.m_pTerrain = pTerrain;
}

void SetWaterTargets(const int* pTargets)
{
    WaterModule& m = Module();
    std::lock_guard<std::mutex> lock(m.m_Lock);
    m.m_pTargets = pTargets;
}

uint32_t GetWaterIndexBytes(const Terrain* pTerrain)
{
    WaterModule& m = Module();
    std::lock_guard<std::mutex> lock(m.m_Lock);
    // A renderer built for another terrain does not count, so the result is 0 until the pass has
    // made one for this terrain.
    if (!pTerrain || !m.m_pRenderer || &m.m_pRenderer->GetTerrain() != pTerrain)
        return 0;
    return m.m_pRenderer->GetIndexPool().GetBytes();
}

void SetWaterTexture(int nFadeMs, const char* szName)
{
    WaterModule& m = Module();
    std::lock_guard<std::mutex> lock(m.m_Lock);
    m.m_bPendingWater = true;
    m.m_nPendingFade = nFadeMs;
    m.m_PendingName = szName ? szName : "";
}

void ShutdownWater()
{
    WaterModule& m = Module();
    std::lock_guard<std::mutex> lock(m.m_Lock);
    // The terrain pointer is left as it is, so a later frame pass would build a new renderer for
    // it.
    m.m_pRenderer.reset();
    m.m_pTargets = nullptr;
    ReleaseShoreResources();
}

} // namespace ZAD
