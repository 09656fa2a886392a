/*
 * Draws the terrain of a view and keeps its GPU data in step with changed heights and texture
 * types. TerrainFramePass drives one TerrainRenderer through the frame slots: the begin slot takes
 * the changed boxes, invalidates or rebuilds what they cover, streams buffers and sets the view's
 * ranges, the shadow slot writes depth, and the terrain slot draws. Drawing splits the view's
 * patch list by size and distance: near patches get a pass per texture type, farther ones the
 * single baked texture, and blocks of several patches coarser LOD buffers. Full-detail patches
 * share one grid and one strip and differ in a small per-patch stream. Shader variants sit in
 * tables indexed by their features. SetupViewRanges has to run before Render, which draws the view
 * stored there.
 */
#include "ZAD/terrain/trTerrainRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

#include "ZAD/device/crLog.h"
#include "ZAD/device/reRenderDevice.h"
#include "ZAD/device/reRenderState.h"
#include "ZAD/config/reConfigVars.h"
#include "ZAD/scene/reLights.h"
#include "ZAD/scene/reRenderView.h"
#include "ZAD/shaders/reShader.h"
#include "ZAD/shaders/reShaderCache.h"
#include "ZAD/shaders/reShaderKey.h"
#include "ZAD/terrain/trPatchTree.h"
#include "ZAD/terrain/trTerrain.h"
#include "ZAD/terrain/trTerrainPack.h"
#include "ZAD/terrain/trTerrainAO.h"
#include "ZAD/terrain/trTerrainBaked.h"
#include "ZAD/terrain/trTerrainSplat.h"
#include "ZAD/shadows/reShadowBias.h"
#include "ZAD/shadows/reShadowmap.h"
#include "ZAD/terrain/trTerrainVb.h"
#include "ZAD/terrain/trWater.h"
#include "ZAD/textures/reTexture.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/world/geTerrain.h"
#include "ZOK/world/geTerrainTextures.h"
#include "ZUB/core/crBitGrid.h"
#include "ZUB/core/crStats.h"

namespace ZAD {

namespace {

constexpr const char* kTerrainEffect = "shaders/ZAD/terrain.fx";
constexpr const char* kMiscEffect = "shaders/ZAD/terrainMisc.fx";
constexpr const char* kErrorEffect = "shaders/ZAD/TerrainError.fx";
// Edge of a patch in world units: 16 cells of 2 units, the spacing CreateSharedGeometry gives the
// grid.
constexpr float kPatchSize = 32.0f;

// The terrain effect's own parameters, looked up once per (re)load.
class TeShaderData final : public IShaderData {
public:
    // These values index both kNames and m_h, so a new entry goes into the enum and the name list
    // at the same place. kCount stays last because it sizes both arrays.
    enum {
        kDiffuseMap,
        kSplatMap,
        kNormalMap,
        kGlossMap,
        kIsoMap,
        kPatchInfo,
        kAngleInfo,
        kSplatCoef,
        kBakedData,
        kInvWorldSize,
        kDebugInfo,
        kTHeightFogCoef,
        kSplatRemap,
        kAOMap,
        kEnvMap,
        kCount
    };
    // Handle 0 stands for a parameter this variant does not have; the setters below skip it.
    // Without an effect, every handle becomes 0, so none survives from an earlier effect.
    void Apply(Shader& shader) override
    {
        static const char* const kNames[kCount] = {"DiffuseMap", "SplatMap",     "NormalMap",  "GlossMap",
                                                   "IsoMap",     "PatchInfo",    "AngleInfo",  "SplatCoef",
                                                   "BakedData",  "InvWorldSize", "DebugInfo",  "THeightFogCoef",
                                                   "SplatRemap", "AOMap",        "EnvMap"};
        gfx::fx::Effect* pFX = shader.GetEffect();
        for (int i = 0; i < kCount; ++i)
            m_h[i] = pFX ? pFX->FindParam(kNames[i]) : 0;
    }
    // The data objects are created with new and handed to the shader; no code here deletes them.
    bool IsOwnedByShader() const override { return true; }
    ParamHandle m_h[kCount] = {};
};

// Creates the data on first use. The cast is unchecked, so shaders passed here must not carry
// another kind of IShaderData.
TeShaderData* DataOf(Shader& s)
{
    if (!s.GetShaderData())
        s.SetShaderData(new TeShaderData());
    return static_cast<TeShaderData*>(s.GetShaderData());
}

// Like the two setters after it, does nothing when the variant lacks the parameter, so callers
// need not know which features were compiled in.
void SetVec(Shader& s, int nParam, const gfx::Vec4& v)
{
    if (const ParamHandle h = DataOf(s)->m_h[nParam])
        s.GetEffect()->SetVector(h, v);
}

void SetFloat(Shader& s, int nParam, float f)
{
    if (const ParamHandle h = DataOf(s)->m_h[nParam])
        s.GetEffect()->SetFloat(h, f);
}

void SetTex(Shader& s, int nParam, gfx::Texture* p)
{
    if (const ParamHandle h = DataOf(s)->m_h[nParam])
        s.SetTexture(p, h);
}

// A negative handle, the mark of an empty slot, gives a null texture, as does a missing texture
// manager.
gfx::Texture* TextureOf(int32_t nHandle)
{
    return nHandle >= 0 && TextureManager::Exists() ? TextureManager::GetD3DTexture(nHandle) : nullptr;
}

// Returns -1 for an empty name or without a manager. A handle of 0 or more has to be given back
// with ReleaseTexture.
int32_t LoadTex(const std::string& name)
{
    if (name.empty() || !TextureManager::Exists())
        return -1;
    return TextureManager::LoadTexture(1, name.c_str());
}

// Parameters changed inside a begun pass reach the device with the commit, so the draw loops call
// this after their last setter and before the draw.
void Commit(Shader& s)
{
    if (gfx::Failed(s.CommitChanges()))
        ZUB_LOG_ERROR(g_dcZAD, "Shader::CommitChanges() failed");
}

const ZOK::TerrainTexture& Definition(int nType) { return ZOK::GetTerrainTexture(nType); }

// Statistics report (key 500) of the running renderer.
class RendererStats final : public ZUB::StatsSender {
public:
    explicit RendererStats(TerrainRenderer* p) : ZUB::StatsSender(500), m_p(p) {}
    int GetStats(float, void*, int nFrames, char* sz, int n) override
    {
        return n > 0 ? m_p->FormatStats(nFrames, true, sz, size_t(n)) : 0;
    }
    const char* GetTitle() override { return "Terrain"; }

private:
    TerrainRenderer* m_p;
};

// Finds or adds the reporter slot of a renderer. The reference points into a vector that a later
// call may grow, so it must be used at once and not kept. The destructor empties the slot but
// leaves the entry, which a renderer at the same address takes over.
std::unique_ptr<RendererStats>& StatsOf(const TerrainRenderer* p)
{
    static std::vector<std::pair<const TerrainRenderer*, std::unique_ptr<RendererStats>>> s_List;
    for (auto& [k, v] : s_List)
        if (k == p)
            return v;
    s_List.emplace_back(p, nullptr);
    return s_List.back().second;
}

} // namespace

// Works in steps of 1024, and plain bytes get no unit: 1023 gives "1023", 1536 gives "1.50 Kb" and
// 1048576 gives "1.00 Mb".
std::string FormatByteSize(uint64_t n)
{
    char sz[64];
    if (n >= 0x100000)
        std::snprintf(sz, sizeof sz, "%0.2f Mb", double(n) / 1048576.0);
    else if (n < 1024)
        std::snprintf(sz, sizeof sz, "%d", int(n));
    else
        std::snprintf(sz, sizeof sz, "%0.2f Kb", double(n) / 1024.0);
    return sz;
}

// Returns how many handles were given back, for the caller to take off its texture count. The
// slots become -1, so a second call returns 0.
int TerrainTypeTextures::Release()
{
    int n = 0;
    for (int32_t* p : {&m_nDiffuse, &m_nNormal, &m_nGloss, &m_nEnv}) {
        if (*p >= 0 && TextureManager::Exists()) {
            TextureManager::ReleaseTexture(*p);
            ++n;
        }
        *p = -1;
    }
    m_bLoaded = 0;
    return n;
}

// Returns how many slots got a texture. The count of the Release inside is dropped, so a caller
// that keeps a total releases first and subtracts that result, as UpdateChangedTextures does.
int TerrainTypeTextures::Load(const ZOK::TerrainTexture& def)
{
    Release();
    int n = 0;
    auto load = [&n](int32_t& slot, const std::string& name) {
        slot = LoadTex(name);
        n += slot >= 0;
    };
    load(m_nDiffuse, def.m_Diffuse);
    // With normal maps disabled the slot keeps the -1 that Release left.
    if (g_DisableTerrainNormalmaps.m_nValue == 0)
        load(m_nNormal, def.m_Normal);
    load(m_nGloss, def.m_Specular);
    load(m_nEnv, def.m_Envmap);
    m_fTiles = std::clamp(def.m_fTiles, 0.0f, 40.0f);
    m_nAngle = std::clamp(def.m_nAngle, 0, 360);
    m_bPreDrawn = def.m_bPreDrawnTerrain;
    // Set even when textures failed to load, so a missing file is not tried again each frame; a
    // change of the definition triggers the next attempt.
    m_bLoaded = 1;
    return n;
}

// Swaps the diffuse, normal and gloss textures for the pictures in the realm's folder; the
// environment map from Load stays. The result is the net change in loaded textures and can be
// negative: three loaded slots of which one gets no replacement give -1.
int TerrainTypeTextures::LoadPreDrawn(const std::string& realmFolder)
{
    // Either kind of slash at the end is accepted, and an empty folder adds none, so the bare file
    // name is used.
    const bool bSlash = !realmFolder.empty() && (realmFolder.back() == '/' || realmFolder.back() == '\\');
    const std::string prefix = realmFolder.empty() || bSlash ? realmFolder : realmFolder + "/";
    int n = 0;
    const auto replace = [&](int32_t& slot, const char* szName) {
        if (slot >= 0 && TextureManager::Exists()) {
            TextureManager::ReleaseTexture(slot);
            --n;
        }
        slot = LoadTex(prefix + szName);
        n += slot >= 0;
    };
    replace(m_nDiffuse, "terrain.diff.tga");
    if (g_DisableTerrainNormalmaps.m_nValue == 0)
        replace(m_nNormal, "terrain.norm.tga");
    replace(m_nGloss, "terrain.gloss.tga");
    return n;
}

// Construction -------------------------------------------------------------------------

TerrainRenderer::TerrainRenderer(ZOK::Terrain& terrain, Terrain* pOwner) : m_Terrain(terrain), m_pOwner(pOwner)
{
    // At least one type, so that the clamp of the base type below has a valid range and the base
    // pass has an entry in m_TypeTextures.
    m_nTypeCount = std::max(1, ZOK::GetTerrainTypeCount());
    m_nPatchColumns = terrain.GetWidth() / kPatchSamples;
    m_nPatchRows = terrain.GetHeight() / kPatchSamples;
    m_nBaseType = std::clamp(terrain.GetBaseLayer(), 0, m_nTypeCount - 1);
    // The splat data has to be initialised before the BuildPatch calls at the end, and it needs
    // the type count and base type worked out above.
    TerrainSplat::Init(terrain, m_nTypeCount, m_nBaseType);
    CreateSharedGeometry();
    m_Slots.Init(m_nPatchColumns, m_nPatchRows);
    AllocTypeTextures();
    m_TypeTable.resize(kTypeVariants);
    m_BakedTable.resize(kBakedVariants);
    const size_t nPatches = size_t(m_nPatchColumns) * size_t(m_nPatchRows);
    m_PatchVertices.resize(nPatches);
    // Starting stale makes BindPatchVertices fill a patch's own buffer the first time it is
    // needed.
    m_PatchStale.assign(nPatches, 1);
    if (g_BuildTerrainLOD.m_nValue) {
        m_nLodBytes = m_Lod.CreateLodBuffers(TerrainVb::LodTableCount(m_nPatchColumns, m_nPatchRows));
        // Marked before the call because UpdateLodBuffers gives up when the game lock is busy. The
        // flag then stays set and OnFrameBegin tries again.
        m_bLodWhole = true;
        UpdateLodBuffers();
    }
    for (int r = 0; r < m_nPatchRows; ++r)
        for (int c = 0; c < m_nPatchColumns; ++c)
            TerrainSplat::BuildPatch(c, r, true);
    // The full splat build above has covered the changes up to here, so the marks are dropped.
    terrain.ClearHeightDirty();
    terrain.ClearTypeDirty();
    // Vertex heights are stored divided by 2.55 and this scale brings them back to world units.
    // ComputeHeightFog uses the inverse factor, 0.39215687, so the two have to change together.
    m_PatchScale = gfx::Scaling(1.0f, 1.0f, 2.55f);
    StatsOf(this) = std::make_unique<RendererStats>(this);
}

// The statistics reporter goes first because it holds a raw pointer to this renderer and would
// otherwise call into a half-destroyed object.
TerrainRenderer::~TerrainRenderer()
{
    StatsOf(this).reset();
    m_Lod.ReleaseLodBuffers();
    m_nLodBytes = 0;
    for (TerrainTypeTextures& t : m_TypeTextures)
        t.Release();
    TerrainSplat::Destroy();
    ReleaseShaders();
    // The ambient occlusion texture is shared, so it is released only by a renderer that started
    // its creation in AOTexture.
    if (m_bOwnsAO)
        TerrainAO::Release();
}

// Creates the shared texture on first need and remembers that this renderer did so. Returns null
// when it is forced off and none exists; after a failed creation the next call tries again.
gfx::Texture* TerrainRenderer::AOTexture()
{
    gfx::Texture* t = TerrainAO::GetTexture();
    if (!t && g_ForceTerrainAmbientOcclusionOff.m_nValue == 0 && RenderDevice::GetGfxDevice()) {
        m_bOwnsAO = true;
        TerrainAO::Init(RenderDevice::GetGfxDevice());
        t = TerrainAO::GetTexture();
    }
    return t;
}

// Builds what the full-detail patches share: a 17 x 17 grid of x and y in stream 0 and one index
// strip. Without a device the buffers stay null, and the passes that draw with them test for that.
void TerrainRenderer::CreateSharedGeometry()
{
    gfx::Device* d = RenderDevice::GetGfxDevice();
    if (!d)
        return;
    const gfx::VertexElement nearDecl[] = {{0, 0, gfx::kDeclFloat2, 0, gfx::kUsagePosition, 0},
                                           {1, 0, gfx::kDeclColor, 0, gfx::kUsageColor, 0},
                                           gfx::kDeclEnd};
    // LOD vertices come from a single stream: 12 bytes of position followed by 4 bytes of colour,
    // 16 in all.
    const gfx::VertexElement lodDecl[] = {{0, 0, gfx::kDeclFloat3, 0, gfx::kUsagePosition, 0},
                                          {0, 12, gfx::kDeclColor, 0, gfx::kUsageColor, 0},
                                          gfx::kDeclEnd};
    for (auto [pDecl, pLayout] : {std::pair{nearDecl, &m_pNearLayout}, std::pair{lodDecl, &m_pLodLayout}})
        if (gfx::Failed(d->CreateLayout(pDecl, *pLayout)))
            ZUB_LOG_ERROR(g_dcZAD, "Terrain failed to create vertex declaration");
    // Row by row, with j along x and i along y, so vertex (j, i) has index i * 17 + j. Coordinates
    // run from 0 to 32 in steps of 2. The strip below and the per-patch stream rely on this order.
    float grid[TerrainVb::kPatchVertices][2];
    for (int i = 0; i <= 16; ++i)
        for (int j = 0; j <= 16; ++j) {
            grid[i * 17 + j][0] = float(j * 2);
            grid[i * 17 + j][1] = float(i * 2);
        }
    if (d->CreateVertexBuf(sizeof grid, gfx::Usage::WriteOnly, 0, gfx::Pool::Managed, m_pGrid) == gfx::Result::Ok) {
        void* p = nullptr;
        if (m_pGrid->Lock(0, 0, &p, 0) == gfx::Result::Ok && p) {
            std::memcpy(p, grid, sizeof grid);
            m_pGrid->Unlock();
        }
    }
    // One strip over the 16 rows, joined by two repeated indices a row.
    std::vector<uint16_t> strip;
    for (int r = 0; r < 16; ++r) {
        // Row 0 ends with index 16 and row 1 starts with 34, so 16 and 34 are each repeated. This
        // gives triangles of no area between the rows, and the even number of added indices keeps
        // the winding of the next row.
        if (r > 0) {
            strip.push_back(uint16_t(strip.back()));
            strip.push_back(uint16_t((r + 1) * 17));
        }
        for (int c = 0; c <= 16; ++c) {
            strip.push_back(uint16_t((r + 1) * 17 + c));
            strip.push_back(uint16_t(r * 17 + c));
        }
    }
    // 16 rows of 34 indices and 15 joins of 2 make 574. A strip of n indices has n - 2 triangles,
    // hence the 572 primitives in the draw calls.
    m_nStripIndices = uint32_t(strip.size());
    if (d->CreateIndexBuf(uint32_t(strip.size() * 2), gfx::Usage::WriteOnly, gfx::Pool::Managed, m_pStrip) ==
        gfx::Result::Ok) {
        void* p = nullptr;
        if (m_pStrip->Lock(0, 0, &p, 0) == gfx::Result::Ok && p) {
            std::memcpy(p, strip.data(), strip.size() * 2);
            m_pStrip->Unlock();
        }
    }
}

// Puts the patch's own vertex data, 4 bytes a vertex, into stream 1; the grid in stream 0 is the
// caller's job. On false, nothing usable is bound and the caller has to skip the patch.
bool TerrainRenderer::BindPatchVertices(int c, int r)
{
    if (c < 0 || r < 0 || c >= m_nPatchColumns || r >= m_nPatchRows)
        return false;
    gfx::Device* d = RenderDevice::GetGfxDevice();
    const size_t i = size_t(r) * size_t(m_nPatchColumns) + size_t(c);
    gfx::Ref<gfx::VertexBuf>& vb = m_PatchVertices[i];
    if (!d)
        return false;
    // A streamed slot takes precedence over the patch's own buffer. That buffer and its stale mark
    // are left alone, so it is refreshed if the slot is later gone.
    if (gfx::VertexBuf* pSlot = m_Slots.GetPatchSlot(c, r)) {
        if (gfx::Failed(d->SetStream(1, pSlot, 0, 4))) {
            ZUB_LOG_ERROR(g_dcZAD, "VertexBuffer activation failed");
            return false;
        }
        return true;
    }
    // Allocated at the first draw without a slot and then kept for the renderer's lifetime;
    // m_nPatchBytes counts it for the statistics.
    if (!vb) {
        if (d->CreateVertexBuf(TerrainVb::kPatchVertices * 4, gfx::Usage::WriteOnly, 0, gfx::Pool::Managed, vb) !=
            gfx::Result::Ok)
            return false;
        m_nPatchBytes += TerrainVb::kPatchVertices * 4;
        m_PatchStale[i] = 1;
    }
    // The mark is cleared only after the vertices were written, so a failed lock leaves the patch
    // stale for the next draw.
    if (m_PatchStale[i]) {
        void* p = nullptr;
        if (vb->Lock(0, 0, &p, 0) != gfx::Result::Ok || !p)
            return false;
        TerrainVb::BuildPatchVertices(c, r, m_Terrain, static_cast<uint32_t*>(p));
        vb->Unlock();
        m_PatchStale[i] = 0;
    }
    if (gfx::Failed(d->SetStream(1, vb.Get(), 0, 4))) {
        ZUB_LOG_ERROR(g_dcZAD, "VertexBuffer activation failed");
        return false;
    }
    return true;
}

// Converts the owner's level from hundredths to world units. The draw code reads 0 as "no height
// fog", which is also the answer without an owner.
float TerrainRenderer::PatchWaterLevel(int c, int r) const
{
    return m_pOwner ? m_pOwner->GetWaterLevel(c, r) * 0.01f : 0.0f;
}

// Textures ---------------------------------------------------------------------------

void TerrainRenderer::AllocTypeTextures()
{
    // The handles go back to the texture manager before the entries are replaced, which keeps
    // m_nTypeTextureCount correct.
    for (TerrainTypeTextures& t : m_TypeTextures)
        m_nTypeTextureCount -= t.Release();
    m_TypeTextures.assign(size_t(m_nTypeCount), TerrainTypeTextures());
}

// Reloads a type when its definition changed or it has not been loaded yet. The running total is
// corrected in three steps: minus what was released, plus what was loaded, plus the net change
// from the pre-drawn pictures.
void TerrainRenderer::UpdateChangedTextures()
{
    for (int t = 0; t < m_nTypeCount; ++t) {
        const bool bChanged = ZOK::TakeTerrainChanged(t);
        if (!bChanged && m_TypeTextures[size_t(t)].m_bLoaded)
            continue;
        TerrainTypeTextures& tt = m_TypeTextures[size_t(t)];
        m_nTypeTextureCount -= tt.Release();
        m_nTypeTextureCount += tt.Load(Definition(t));
        // The near pass and the baker both take the pre-drawn pictures.
        if (tt.m_bPreDrawn)
            m_nTypeTextureCount += tt.LoadPreDrawn(m_pOwner ? m_pOwner->GetRealmFolder() : std::string());
    }
}

// Raises the priority of the textures the near patches need. It compares with m_fDetailRangeSq, so
// SetupViewRanges has to run before it in the frame.
void TerrainRenderer::UpdatePatchTextures(RenderView& view)
{
    int w = 0, h = 0;
    RenderDevice::GetRenderTargetSize(RenderDevice::GetMainRenderTarget(), w, h);
    for (VisiblePatch* p : view.m_Patches) {
        if (p->m_fDistanceSq > m_fDetailRangeSq)
            continue;
        for (int t = 0; t < m_nTypeCount; ++t) {
            // The base type lies under the whole terrain and needs no presence test.
            if (t != m_nBaseType && !TerrainSplat::IsTypePresent(p->m_nColumn, p->m_nRow, t))
                continue;
            TerrainTypeTextures& tt = m_TypeTextures[size_t(t)];
            // Load lets the tile count go down to 0, which would divide by zero in the next line.
            const float fTiles = std::max(tt.m_fTiles, 0.001f);
            // The priority grows with the target's width and falls with distance and tiling. With
            // 2 tiles, distance 100 and a width of 1920 it is sqrt(1600) * 0.5 / 100 * 1920 = 384.
            // Distances under 1 count as 1, and the result stops at 10000.
            const float fPriority = std::min(10000.0f, std::sqrt(3200.0f / fTiles) * 0.5f /
                                                           std::max(1.0f, std::sqrt(p->m_fDistanceSq)) * float(w));
            if (!TextureManager::Exists())
                continue;
            std::lock_guard<Platform::CriticalSection> lock(TextureManager::Lock());
            for (int32_t nHandle : {tt.m_nDiffuse, tt.m_nNormal})
                if (nHandle >= 0)
                    TextureManager::SetTexturePriority(nHandle, fPriority);
            if (tt.m_nGloss >= 0)
                TextureManager::SetTexturePriority(tt.m_nGloss, fPriority * 0.5f);
        }
    }
}

// Variants ----------------------------------------------------------------------------

int TerrainRenderer::TypeVariantIndex(bool s, bool v, bool n, bool g, bool si, bool f, bool e, bool ao, int l)
{
    // Each flag is one binary digit, from bSplat = 1 up to ao = 128, and the light count has
    // weight 256. Splat, normal map and fog with 2 lights give 1 + 4 + 32 + 512 = 549. With up to
    // 7 lights the highest index is 2047.
    return int(s) + 2 * (int(v) + 2 * (int(n) + 2 * (int(g) + 2 * (int(si) + 2 * (int(f) + 2 * (int(e) + 2 * (int(ao) +
                                                                                                      2 * l)))))));
}

// The weights are 1 for LOD, 4 for fog, 8 for shadow and 16 for each light. LOD, fog and shadow
// with 3 lights give 1 + 4 + 8 + 48 = 61; the highest index with 7 lights is 125.
int TerrainRenderer::BakedVariantIndex(bool bLod, bool bFog, bool bShadow, int nLights)
{
    return int(bLod) + 4 * (int(bFog) + 2 * (int(bShadow) + 2 * nLights));
}

bool TerrainRenderer::ShadowsOn() const
{
    return g_Shadowmap.m_nValue != 0 && (ComputeGPUClass() & kGpuDX81) == 0;
}

// Builds the effect path followed by its defines, separated by bars. A splat layer with a normal
// map, ambient occlusion, fog, shadows and two lights gives
// "shaders/ZAD/terrain.fx|SPLAT|NORMALMAP|AO|HFOG|SHADOW|POINTLIGHTS 2".
std::string TerrainRenderer::TypeVariantKey(const ZOK::TerrainTexture& def, bool bSplat, bool bFog, int nLights)
{
    std::string key = kTerrainEffect;
    if (bSplat)
        key += "|SPLAT";
    if (def.m_bVertical)
        key += "|VERTICAL";
    if (g_DisableTerrainNormalmaps.m_nValue == 0 && !def.m_Normal.empty())
        key += "|NORMALMAP";
    if (!def.m_Specular.empty())
        key += "|GLOSSMAP";
    if (!def.m_Envmap.empty())
        key += "|ENVMAP";
    if (def.m_bSelfIllum)
        key += "|SELFILLUM";
    if (!def.m_bNoAO && g_ForceTerrainAmbientOcclusionOff.m_nValue == 0)
        key += "|AO";
    if (bFog)
        key += "|HFOG";
    if (g_Shadowmap.m_nValue != 0 && (ComputeGPUClass() & kGpuDX81) == 0)
        key += "|SHADOW";
    if (nLights > 0)
        key += "|POINTLIGHTS " + std::to_string(nLights);
    return key;
}

// LOD blocks add the normal map define together with LOD. bShadow is a request and counts only
// while shadow maps are on and the GPU class allows them.
std::string TerrainRenderer::BakedVariantKey(bool bLod, bool bFog, bool bShadow, int nLights)
{
    std::string key = std::string(kTerrainEffect) + "|BAKED";
    if (bLod)
        key += "|LOD|NORMALMAP";
    if (g_ForceTerrainAmbientOcclusionOff.m_nValue == 0)
        key += "|AO";
    if (bFog)
        key += "|HFOG";
    if (bShadow && g_Shadowmap.m_nValue != 0 && (ComputeGPUClass() & kGpuDX81) == 0)
        key += "|SHADOW";
    if (nLights > 0)
        key += "|POINTLIGHTS " + std::to_string(nLights);
    return key;
}

// Returns the entry's shader while its shadow stamp and the shader generation still match, else
// fetches it anew by key. An entry left without a shader is tried again at the next call.
Shader* TerrainRenderer::LookUp(VariantEntry& e, const std::string& key, bool bErrorDefault)
{
    // Built under shadows on or off and, with shadows, the map's depth mode
    // (each mode change counted by the map).
    const int nStamp = ShadowsOn() ? 1 + 2 * int(GetShadowModeChangeCount() & 0x3FFFFFFFu) : 0;
    // The stamp is 0 without shadows and odd with them, so the two cannot be confused: after 3
    // mode changes it is 1 + 2 * 3 = 7. The mask keeps the largest stamp at 0x7FFFFFFF, within an
    // int.
    if (e.m_pShader && e.m_nShadowStamp == nStamp && e.m_nGeneration == Shader::GetGeneration())
        return e.m_pShader.Get();
    ShaderDefines defines;
    ParseShaderKey(key.c_str(), defines);
    e.m_pShader = nullptr;
    if (IShaderCache* pCache = GetShaderCache()) {
        ZUB::InternedStr previous;
        // The default shader is a setting of the whole cache, so it is swapped for this one
        // request and put back right after it.
        if (bErrorDefault) {
            pCache->GetDefaultShader(previous);
            pCache->SetDefaultShader(ZUB::InternedStr(kErrorEffect));
        }
        pCache->GetShader(e.m_pShader, kTerrainEffect, defines, true);
        if (bErrorDefault)
            pCache->SetDefaultShader(previous);
    } else {
        // No cache (tests): compiled here, the error effect when that fails.
        ZUB::RCPtr<Shader> p(new Shader());
        if (p->CompileFromSource(kTerrainEffect, 0x500, defines) ||
            (bErrorDefault && p->CompileFromSource(kErrorEffect, 0x501, ShaderDefines())))
            e.m_pShader = p;
    }
    if (e.m_pShader && !e.m_pShader->GetShaderData())
        e.m_pShader->SetShaderData(new TeShaderData());
    e.m_nShadowStamp = nStamp;
    e.m_nGeneration = Shader::GetGeneration();
    return e.m_pShader.Get();
}

// Uses the terrain error effect as the default when the variant cannot be had. BindTypeShader
// detects this through IsFallback.
Shader* TerrainRenderer::GetTypeShader(int nLights, const ZOK::TerrainTexture& def, bool bSplat, bool bFog)
{
    // The table has room for 0 to 7 lights; a higher count would index past the intended entry.
    nLights = std::clamp(nLights, 0, 7);
    const bool bNormal = g_DisableTerrainNormalmaps.m_nValue == 0 && !def.m_Normal.empty();
    // The index takes m_bNoAO while the key adds AO when it is not set. Both tell the same two
    // cases apart, so the opposite sense does no harm.
    const int i = TypeVariantIndex(bSplat, def.m_bVertical, bNormal, !def.m_Specular.empty(), def.m_bSelfIllum, bFog,
                                   !def.m_Envmap.empty(), def.m_bNoAO, nLights);
    return LookUp(m_TypeTable[size_t(i)], TypeVariantKey(def, bSplat, bFog, nLights), true);
}

// Does not set the terrain error effect as default, so callers have to expect null and skip the
// draw.
Shader* TerrainRenderer::GetBakedShader(int nLights, bool bLod, bool bFog, bool bShadow)
{
    nLights = std::clamp(nLights, 0, 7);
    const int i = BakedVariantIndex(bLod, bFog, bShadow, nLights);
    return LookUp(m_BakedTable[size_t(i)], BakedVariantKey(bLod, bFog, bShadow, nLights), false);
}

// Fetches a shader of the miscellaneous effect once and keeps it in the slot until ReleaseShaders
// empties it. szDefine has to begin with the bar that separates it from the effect path.
Shader* TerrainRenderer::MiscShader(ZUB::RCPtr<Shader>& slot, const char* szDefine)
{
    if (slot)
        return slot.Get();
    ShaderDefines defines;
    ParseShaderKey((std::string(kMiscEffect) + szDefine).c_str(), defines);
    if (IShaderCache* pCache = GetShaderCache()) {
        pCache->GetShader(slot, kMiscEffect, defines, true);
    } else {
        ZUB::RCPtr<Shader> p(new Shader());
        if (p->CompileFromSource(kMiscEffect, 0x502, defines))
            slot = p;
    }
    if (slot && !slot->GetShaderData())
        slot->SetShaderData(new TeShaderData());
    return slot.Get();
}

// Empties the entries but keeps the tables' size, since the lookups index them without a range
// check.
void TerrainRenderer::ReleaseShaderCaches()
{
    for (auto* table : {&m_TypeTable, &m_BakedTable})
        for (VariantEntry& e : *table)
            e = VariantEntry();
}

void TerrainRenderer::ReleaseShaders()
{
    ReleaseShaderCaches();
    m_pIsoShader = m_pDebugShader = m_pDepthShader = nullptr;
}

// Makes the shader for this type, fog state and light count current, ending the previous one if it
// differs. pCurrent is updated in place, and the caller ends whatever is still open after its
// loop.
void TerrainRenderer::BindTypeShader(int nType, Shader*& pCurrent, bool bFirst, bool bFog, int nLights)
{
    // The iso view replaces the type shaders altogether. When its shader is not available the
    // function still returns, pCurrent stays as it was, and RenderNear draws nothing if that is
    // null.
    if (g_TerrainIsoRender.m_nValue) {
        Shader* p = MiscShader(m_pIsoShader, "|RENDER_ISO");
        if (p && p != pCurrent) {
            if (pCurrent) {
                pCurrent->EndPass();
                pCurrent->EndShader();
            }
            pCurrent = p;
            p->BeginShader();
            p->BeginPass(0);
            p->SetSceneParams();
            if (TextureManager::Exists())
                SetTex(*p, TeShaderData::kIsoMap, TextureOf(TextureManager::LoadTexture(1, "common/UI/system/iso.tga")));
        }
        return;
    }
    const ZOK::TerrainTexture& def = Definition(nType);
    Shader* p = GetTypeShader(nLights, def, !bFirst, bFog);
    // With 6 or 7 lights a fallback shader may mean that just this light count failed, so the same
    // variant is tried with 5 before the fallback is accepted.
    if (p && p->IsFallback() && nLights > 5)
        p = GetTypeShader(5, def, !bFirst, bFog);
    if (!p)
        return;
    // An unchanged shader keeps its textures. This holds because RenderNear starts each type with
    // a null shader; two types can share a variant, and the second would otherwise be drawn with
    // the first one's textures.
    if (p == pCurrent)
        return;
    if (pCurrent) {
        pCurrent->EndPass();
        pCurrent->EndShader();
    }
    pCurrent = p;
    p->BeginShader();
    p->BeginPass(0);
    // Frame-wide values and the type's textures stay for every patch the
    // shader draws (each type's run begins its shader anew).
    p->SetSceneParams();
    const TerrainTypeTextures& tt = m_TypeTextures[size_t(nType)];
    SetTex(*p, TeShaderData::kDiffuseMap, TextureOf(tt.m_nDiffuse));
    if (g_DisableTerrainNormalmaps.m_nValue == 0 && !def.m_Normal.empty())
        SetTex(*p, TeShaderData::kNormalMap, TextureOf(tt.m_nNormal));
    if (!def.m_Specular.empty())
        SetTex(*p, TeShaderData::kGlossMap, TextureOf(tt.m_nGloss));
    SetTex(*p, TeShaderData::kAOMap, AOTexture());
    if (!def.m_Envmap.empty())
        SetTex(*p, TeShaderData::kEnvMap, TextureOf(tt.m_nEnv));
}

// Per view ----------------------------------------------------------------------------

gfx::Vec4 TerrainRenderer::ComputeHeightFog(float L, float fStart, float fEnd, float fDensity)
{
    // Gives x and y so that h * x + y is 1 at height A and 0 at height B, in the patch's unscaled
    // heights. With L = 51, start 0 and end 25.5, A is 20 and B is 10, so x = 0.1 and y = -1.
    const float A = (L - fStart) * 0.39215687f;
    float B = (L - fEnd) * 0.39215687f;
    // Equal start and end would divide by zero; moving B down by one makes a ramp one unit high.
    if (A == B)
        B -= 1.0f;
    return gfx::Vec4{1.0f / (A - B), B / (B - A), fDensity, fDensity};
}

// Packs the eye position with a ramp over distance d: d * z + w. In reflections the ramp is the
// constant 1, since no near pass is drawn there to blend with.
gfx::Vec4 TerrainRenderer::ComputeBakedData(float x, float y, bool bReflection)
{
    if (bReflection)
        return gfx::Vec4{x, y, 0.0f, 1.0f};
    const float M = g_DistanceModifier.m_fValue, S = g_BakedBlendStart.m_fValue, E = g_BakedBlendEnd.m_fValue;
    // An empty band (E = S) or no distance modifier blends in at once.
    if (M == 0.0f || E == S)
        return gfx::Vec4{x, y, 0.0f, 1.0f};
    // The ramp is 0 at distance M * S / 100 and 1 at M * E / 100. With M = 200, S = 50 and E = 75,
    // H is 0.02 and the last value is -2: distance 100 gives 0 and distance 150 gives 1.
    const float H = 1.0f / M / (E - S) * 100.0f;
    return gfx::Vec4{x, y, H, -M * S * H * 0.01f};
}

// Stores the view and its squared ranges for the passes that follow. The view is kept as a plain
// pointer, so it has to outlive them. Ranges are squared to compare with m_fDistanceSq without a
// root.
void TerrainRenderer::SetupViewRanges(RenderView& view)
{
    m_pView = &view;
    const float M = g_DistanceModifier.m_fValue;
    // Blend start and end are percentages of the distance modifier: 75 of 200 gives a detail range
    // of 150.
    const float fDetail = M * g_BakedBlendEnd.m_fValue * 0.01f;
    m_fDetailRangeSq = fDetail * fDetail;
    // A patch diagonal, about 45.25, is taken off so that patches start in the baked pass before
    // the blend band reaches them. A start at 100 gives 54.75. The floor of 0 keeps a short range
    // from turning positive when squared.
    const float fBaked = std::max(0.0f, g_BakedBlendStart.m_fValue * M * 0.01f - kPatchSize * 1.4142f);
    m_fBakedRangeSq = fBaked * fBaked;
    const float fFog = view.m_State.GetScalar(kScFogEnd) + kPatchSize * 1.414f;
    m_fFogRangeSq = fFog * fFog;
    SetCurrentRenderState(&view.m_State);
}

// Gives each patch its list of point lights, at most 7 because the shader tables hold no more.
void TerrainRenderer::PreparePatches(RenderView& view)
{
    const int nMax = std::min<int>(g_MaxTerrainLights.m_nValue, 7);
    for (VisiblePatch* p : view.m_Patches) {
        // Cleared before the test, so that switching terrain lights off also removes the lists of
        // an earlier frame.
        p->m_Lights.clear();
        if (nMax <= 0)
            continue;
        // The collector's box is in hundredths of a world unit, hence the factor 100 on the
        // heights. Multiplying by m_nSize makes it cover a whole LOD block.
        const int32_t box[6] = {p->m_nColumn * kPatchUnits,
                                p->m_nRow * kPatchUnits,
                                int32_t(p->m_fLowest * 100.0f),
                                (p->m_nColumn + p->m_nSize) * kPatchUnits,
                                (p->m_nRow + p->m_nSize) * kPatchUnits,
                                int32_t(p->m_fHighest * 100.0f)};
        Lights::CollectForBox(box, nMax, p->m_Lights);
    }
}

// Adds to a running sum over frames; FormatStats divides by the frame count and resets it.
void TerrainRenderer::CountVisiblePatches()
{
    if (!m_pView)
        return;
    for (const VisiblePatch* p : m_pView->m_Patches)
        if (p->m_nFlags & VisiblePatch::kDrawn)
            ++m_Counters.m_nVisible;
}

// The height scale is applied before the move to the patch's corner. LOD blocks use the same
// transform with the column and row of their first patch.
void TerrainRenderer::SetPatchTransform(Shader& shader, int c, int r)
{
    const gfx::Mat4 world = gfx::Multiply(m_PatchScale, gfx::Translation(c * kPatchSize, r * kPatchSize, 0.0f));
    shader.SetObjectParams(world, nullptr, nullptr, 0, 0, 0);
}

// Lights beyond the array size are dropped. Entries from n on are not filled, so n has to go along
// with the arrays.
void TerrainRenderer::UploadPatchLights(Shader& shader, const VisiblePatch& p)
{
    gfx::Vec4 pos[kMaxPointLights], col[kMaxPointLights];
    const int n = std::min<int>(int(p.m_Lights.size()), kMaxPointLights);
    for (int i = 0; i < n; ++i)
        Lights::GetShaderParams(p.m_Lights[size_t(i)], pos[i], col[i]);
    shader.SetPointLights(pos, col, n);
}

// Single patches only; larger blocks belong to RenderLOD. With bNoBaked the distance does not
// matter, because no other pass would cover the far patches.
bool TerrainRenderer::NearDraws(const VisiblePatch& p, bool bNoBaked) const
{
    if (!(p.m_nFlags & VisiblePatch::kDrawn) || p.m_nSize != 1)
        return false;
    return bNoBaked || p.m_fDistanceSq < m_fDetailRangeSq;
}

// The range starts before the detail range ends, so patches in between are drawn by both passes.
// With a detail range of 150 and a baked range of 54.75, a patch at 30 is near only, at 120 both,
// and at 200 baked only. Reflections take every drawn single patch.
bool TerrainRenderer::BakedDraws(const VisiblePatch& p) const
{
    const bool bReflection = m_pView && m_pView->m_Flags[kRvReflection];
    return (p.m_nFlags & VisiblePatch::kDrawn) && p.m_nSize == 1 && (bReflection || p.m_fDistanceSq >= m_fBakedRangeSq);
}

// The counterpart of BakedDraws for blocks of 2 or more patches, with the same distance rule.
bool TerrainRenderer::LodDraws(const VisiblePatch& p) const
{
    const bool bReflection = m_pView && m_pView->m_Flags[kRvReflection];
    return (p.m_nFlags & VisiblePatch::kDrawn) && p.m_nSize >= 2 &&
           (bReflection || p.m_fDistanceSq >= m_fBakedRangeSq);
}

// Draws the stored view. The near pass goes before the baked ones, which blend over it, and the
// debug overlay comes last.
void TerrainRenderer::Render()
{
    m_nDrawnLastRender = 0;
    if (!g_RenderTerrain.m_nValue || !m_pView)
        return;
    RenderView& view = *m_pView;
    // The terrain receives with the terrain set's receiver bias.
    if (const IShadowBias* pBias = GetShadowBias())
        view.m_State.SetScalar(kScShadowBias, pBias->GetValues(1, false).m_fReceiver);
    // Nearest first, so that nearer ground can hide farther pixels early. This reorders the view's
    // own list, which later users of the view then see.
    if (g_SortPatches.m_nValue)
        std::stable_sort(view.m_Patches.begin(), view.m_Patches.end(),
                         [](const VisiblePatch* a, const VisiblePatch* b) { return a->m_fDistanceSq < b->m_fDistanceSq; });
    CountVisiblePatches();
    const bool bBaked = g_UseBakedTerrain.m_nValue != 0;
    // Without baked terrain the near pass has to cover every distance. Reflections do the reverse
    // and use just the baked and LOD passes.
    if (!bBaked) {
        RenderNear(true);
    } else if (view.m_Flags[kRvReflection]) {
        RenderBaked();
        RenderLOD();
    } else {
        RenderNear(false);
        RenderBaked();
        RenderLOD();
    }
    RenderDebug();
}

// Draws the base type for all near patches, then each further type through its mask on the patches
// where it occurs. Patches are the inner loop, so a type's textures are bound once per shader
// change and not once per patch.
void TerrainRenderer::RenderNear(bool bNoBaked)
{
    if (!g_TerrainTexture.m_nValue || m_fDetailRangeSq == 0.0f || !g_RenderTerrainNear.m_nValue)
        return;
    gfx::Device* d = RenderDevice::GetGfxDevice();
    if (!d || !m_pStrip || !m_pGrid)
        return;
    d->SetLayout(m_pNearLayout.Get());
    // Stride 8 is the two floats of a grid vertex; stream 1 is set for each patch by
    // BindPatchVertices.
    d->SetStream(0, m_pGrid.Get(), 0, 8);
    d->SetIndices(m_pStrip.Get());
    // Held for the whole pass, because the mask textures and index buffers obtained below have to
    // stay in place until they are drawn.
    std::lock_guard<Platform::CriticalSection> lock(TerrainSplat::RenderLock());
    // One over the terrain's width in world units: samples lie 2 units apart, so 257 samples give
    // 1 / 512.
    const float fInvWorld = 1.0f / (float(std::max(1, m_Terrain.GetWidth() - 1)) * 2.0f);
    const int nMapW = NextPowerOfTwo(uint32_t(m_Terrain.GetCellsX())), nMapH = NextPowerOfTwo(uint32_t(m_Terrain.GetCellsY()));
    for (int k = 0; k < m_nTypeCount; ++k) {
        // Puts the base type first and keeps the others in order. With base type 2 of 5 the order
        // is 2, 0, 1, 3, 4.
        const int nType = k == 0 ? m_nBaseType : (k <= m_nBaseType ? k - 1 : k);
        // Leaving the loop after the base type means that no splat layers are drawn.
        if (k > 0 && (g_TerrainIsoRender.m_nValue || !g_RenderTerrainSplats.m_nValue))
            break;
        const bool bFirst = k == 0;
        const TerrainTypeTextures& tt = m_TypeTextures[size_t(nType)];
        Shader* pShader = nullptr;
        for (VisiblePatch* p : m_pView->m_Patches) {
            if (!NearDraws(*p, bNoBaked))
                continue;
            if (!bFirst && !TerrainSplat::IsTypePresent(p->m_nColumn, p->m_nRow, nType))
                continue;
            gfx::Vec4 remap;
            gfx::Texture* pAtlas = nullptr;
            if (!bFirst) {
                pAtlas = TerrainSplat::GetSplatRemap(p->m_nColumn, p->m_nRow, nType, remap);
                if (!pAtlas)
                    continue; // no mask: nothing to blend with
            }
            // Tested before the shader is bound, so a patch without vertices costs no shader
            // change.
            if (!BindPatchVertices(p->m_nColumn, p->m_nRow))
                continue;
            const float L = PatchWaterLevel(p->m_nColumn, p->m_nRow);
            const bool bFog = L != 0.0f;
            BindTypeShader(nType, pShader, bFirst, bFog, int(p->m_Lights.size()));
            if (!pShader)
                continue;
            SetPatchTransform(*pShader, p->m_nColumn, p->m_nRow);
            float sx = tt.m_fTiles, sy = tt.m_fTiles;
            // A pre-drawn picture spans the terrain once instead of tiling. For 257 samples sx is
            // 16 / 256 and, divided by 32 below, 1 / 512, which is one over the world width.
            if (tt.m_bPreDrawn) {
                sx = 16.0f / float(std::max(1, m_Terrain.GetWidth() - 1));
                sy = 16.0f / float(std::max(1, m_Terrain.GetHeight() - 1));
            }
            // The first two values place the patch in a map with power-of-two sides, moved by half
            // a texel to hit texel centres. In a map 512 wide, column 2 starts at 32.5 / 512.
            SetVec(*pShader, TeShaderData::kPatchInfo,
                   gfx::Vec4{(p->m_nColumn * 16 + 0.5f) / float(nMapW), (p->m_nRow * 16 + 0.5f) / float(nMapH),
                             sx / 32.0f, sy / 32.0f});
            SetFloat(*pShader, TeShaderData::kInvWorldSize, fInvWorld);
            const float a = float(tt.m_nAngle) * 0.017453292f;
            SetVec(*pShader, TeShaderData::kAngleInfo,
                   gfx::Vec4{p->m_nColumn * 32.0f, p->m_nRow * 32.0f, std::cos(a), std::sin(a)});
            if (!bFirst) {
                SetTex(*pShader, TeShaderData::kSplatMap, pAtlas);
                SetVec(*pShader, TeShaderData::kSplatRemap, remap);
            }
            if (bFog) {
                RenderState& rs = m_pView->m_State;
                SetVec(*pShader, TeShaderData::kTHeightFogCoef,
                       ComputeHeightFog(L, rs.GetScalar(kScHeightFogStart), rs.GetScalar(kScHeightFogEnd),
                                        rs.GetScalar(kScHeightFogDensity)));
            }
            UploadPatchLights(*pShader, *p);
            Commit(*pShader);
            uint32_t nCount = 0;
            // A splat layer may have an index buffer with just the triangles it touches. The base
            // type, and layers without such a buffer, draw the full strip.
            IndexBuffer* pIB = bFirst || !TerrainSplat::IsSplatWanted(p->m_nColumn, p->m_nRow, nType)
                                   ? nullptr
                                   : TerrainSplat::FindIB(p->m_nColumn, p->m_nRow, nType, nCount);
            if (pIB) {
                pIB->Activate();
                RenderDevice::DrawIndexedPrimitive(nCount / 3, TerrainVb::kPatchVertices, gfx::Primitive::TriangleList,
                                                   0);
                // The layer's own buffer replaced the strip on the device, and the next patch may
                // need the strip again.
                d->SetIndices(m_pStrip.Get());
            } else {
                RenderDevice::DrawIndexedPrimitive(m_nStripIndices - 2, TerrainVb::kPatchVertices,
                                                   gfx::Primitive::TriangleStrip, 0);
            }
            ++m_nDrawnLastRender;
        }
        if (pShader) {
            pShader->EndPass();
            pShader->EndShader();
        }
    }
}

// Expects BindBakedStreams to have succeeded. Frame-wide values are set when the shader changes,
// which here happens when neighbouring patches differ in fog; fog and transform are set for each
// patch.
void TerrainRenderer::DrawBakedPatch(int c, int r, bool bReflection, Shader*& pCurrent)
{
    if (!BindPatchVertices(c, r))
        return;
    const float L = PatchWaterLevel(c, r);
    Shader* p = GetBakedShader(0, false, L != 0.0f, true);
    if (!p)
        return;
    if (p != pCurrent) {
        if (pCurrent) {
            pCurrent->EndPass();
            pCurrent->EndShader();
        }
        pCurrent = p;
        p->BeginShader();
        p->BeginPass(0);
        p->SetSceneParams();
        SetTex(*p, TeShaderData::kDiffuseMap, TerrainBaked::GetTexture());
        SetTex(*p, TeShaderData::kAOMap, AOTexture());
        SetFloat(*p, TeShaderData::kInvWorldSize, 1.0f / (float(std::max(1, m_Terrain.GetWidth() - 1)) * 2.0f));
        SetVec(*p, TeShaderData::kBakedData, ComputeBakedData(m_pView->m_Eye.x, m_pView->m_Eye.y, bReflection));
    }
    if (L != 0.0f) {
        RenderState& rs = m_pView->m_State;
        SetVec(*p, TeShaderData::kTHeightFogCoef,
               ComputeHeightFog(L, rs.GetScalar(kScHeightFogStart), rs.GetScalar(kScHeightFogEnd),
                                rs.GetScalar(kScHeightFogDensity)));
    }
    SetPatchTransform(*p, c, r);
    Commit(*p);
    RenderDevice::DrawIndexedPrimitive(m_nStripIndices - 2, TerrainVb::kPatchVertices, gfx::Primitive::TriangleStrip, 0);
    ++m_nDrawnLastRender;
}

// Fails until the baked texture exists, and RenderBaked then counts its patches without drawing
// them.
bool TerrainRenderer::BindBakedStreams()
{
    gfx::Device* d = RenderDevice::GetGfxDevice();
    if (!d || !m_pStrip || !m_pGrid || !TerrainBaked::GetTexture())
        return false;
    d->SetLayout(m_pNearLayout.Get());
    d->SetStream(0, m_pGrid.Get(), 0, 8);
    d->SetIndices(m_pStrip.Get());
    return true;
}

void TerrainRenderer::RenderBaked()
{
    if (!g_RenderTerrainBaked.m_nValue)
        return;
    // Full-detail patches beyond the baked range from the baked texture
    // (nothing before it is made).
    const bool bDraw = BindBakedStreams();
    const bool bReflection = m_pView->m_Flags[kRvReflection];
    Shader* pShader = nullptr;
    for (VisiblePatch* p : m_pView->m_Patches)
        if (BakedDraws(*p)) {
            // Counted even when nothing can be drawn, so the statistics show how many patches fall
            // into this range.
            ++m_Counters.m_nBaked;
            if (bDraw)
                DrawBakedPatch(p->m_nColumn, p->m_nRow, bReflection, pShader);
        }
    if (pShader) {
        pShader->EndPass();
        pShader->EndShader();
    }
}

// Records are stored by block size, then row by row. On a 16 x 16 grid, size 4 at column 8, row 4
// is the base for size 4 plus 4 * 1 + 2 = 6. Division rounds down, so 18 columns hold four such
// blocks and column 16 has no record.
int TerrainRenderer::LodRecordIndex(int s, int c, int r) const
{
    // Only aligned blocks inside the grid have a record.
    if (s < 2 || c < 0 || r < 0 || c % s || r % s || c / s >= m_nPatchColumns / s || r / s >= m_nPatchRows / s)
        return -1;
    return TerrainVb::LodTableBase(s, m_nPatchColumns, m_nPatchRows) + (m_nPatchColumns / s) * (r / s) + c / s;
}

// Draws blocks of several patches from the baked texture with the coarser buffers, each block with
// its own lights. Blocks are counted by size whether or not they can be drawn.
void TerrainRenderer::RenderLOD()
{
    if (!g_RenderTerrainBaked.m_nValue)
        return;
    gfx::Device* d = RenderDevice::GetGfxDevice();
    const bool bDraw = d && m_pLodLayout && TerrainBaked::GetTexture();
    if (bDraw)
        d->SetLayout(m_pLodLayout.Get());
    const bool bReflection = m_pView->m_Flags[kRvReflection];
    Shader* pShader = nullptr;
    int nBlend = -1; // the alpha blending set for the last block, -1 as the pass left it
    for (VisiblePatch* p : m_pView->m_Patches) {
        if (!LodDraws(*p))
            continue;
        const int s = p->m_nSize;
        // Sizes 2, 4, 8 and 16 become levels 0 to 3, the slots of the LOD counters.
        const int l = s == 2 ? 0 : s == 4 ? 1 : s == 8 ? 2 : 3;
        ++m_Counters.m_nLod[l];
        const int nRecord = LodRecordIndex(s, p->m_nColumn, p->m_nRow);
        if (!bDraw || nRecord < 0 || nRecord >= m_Lod.GetCount())
            continue;
        const float L = m_pOwner ? m_pOwner->GetMeanWaterLevel(p->m_nRow, p->m_nColumn, l + 1) : 0.0f;
        Shader* pNext = GetBakedShader(int(p->m_Lights.size()), true, L != 0.0f, true);
        if (!pNext)
            continue;
        if (pNext != pShader) {
            if (pShader) {
                pShader->EndPass();
                pShader->EndShader();
            }
            pShader = pNext;
            pShader->BeginShader();
            pShader->BeginPass(0);
            pShader->SetSceneParams();
            SetTex(*pShader, TeShaderData::kDiffuseMap, TerrainBaked::GetTexture());
            SetTex(*pShader, TeShaderData::kAOMap, AOTexture());
            SetFloat(*pShader, TeShaderData::kInvWorldSize,
                     1.0f / (float(std::max(1, m_Terrain.GetWidth() - 1)) * 2.0f));
            SetVec(*pShader, TeShaderData::kBakedData,
                   ComputeBakedData(m_pView->m_Eye.x, m_pView->m_Eye.y, bReflection));
            // Beginning another pass may change the blend state, so the remembered value no longer
            // counts and the next block sets it again.
            nBlend = -1;
        }
        // Blocks within the detail range blend over the near pass.
        const int nWant = !bReflection && p->m_fDistanceSq < m_fDetailRangeSq ? 1 : 0;
        if (nWant != nBlend) {
            RenderDevice::SetRenderState(gfx::RS::AlphaBlendEnable, uint32_t(nWant));
            nBlend = nWant;
        }
        SetPatchTransform(*pShader, p->m_nColumn, p->m_nRow);
        if (L != 0.0f) {
            RenderState& rs = m_pView->m_State;
            SetVec(*pShader, TeShaderData::kTHeightFogCoef,
                   ComputeHeightFog(L, rs.GetScalar(kScHeightFogStart), rs.GetScalar(kScHeightFogEnd),
                                    rs.GetScalar(kScHeightFogDensity)));
        }
        UploadPatchLights(*pShader, *p);
        if (!m_Lod.ActivateLodPatch(nRecord))
            continue;
        Commit(*pShader);
        RenderDevice::DrawIndexedPrimitive(TerrainVb::kLodTriangles, TerrainVb::kLodVertices,
                                           gfx::Primitive::TriangleList, 0);
        ++m_nDrawnLastRender;
    }
    if (pShader) {
        pShader->EndPass();
        pShader->EndShader();
    }
}

// Refreshes the LOD buffers for the pending box, or all of them when m_bLodWhole is set or the
// owner's records have a new generation. A busy game lock leaves the request standing for the next
// call.
void TerrainRenderer::UpdateLodBuffers()
{
    if (m_Lod.GetCount() == 0)
        return;
    if (m_pOwner && m_pOwner->GetLodGeneration() != m_nLodGeneration)
        m_bLodWhole = true;
    if (!m_bLodWhole && m_LodPending.IsEmpty())
        return;
    // The records and heights change on the game thread under the game lock.
    if (!ZOK::g_LuaLock.TryEnter())
        return;
    // Read again under the lock, so that the stored generation belongs to the records copied
    // below.
    if (m_pOwner)
        m_nLodGeneration = m_pOwner->GetLodGeneration();
    const std::vector<uint8_t>* pRecords = m_pOwner ? &m_pOwner->GetLodRecords() : nullptr;
    // The owner's records are copied only when their size matches the buffer count exactly;
    // otherwise the offsets below could run past their end, and the blocks are built from the
    // heights instead.
    const bool bCopy = pRecords && pRecords->size() == size_t(m_Lod.GetCount()) * TerrainVb::kLodPatchBytes;
    const ZUB::Box box = m_bLodWhole ? m_Terrain.GetBounds() : m_LodPending;
    TerrainVb::ForEachLodBlockInBox(m_nPatchColumns, m_nPatchRows, box, [&](int nRecord, int R0, int C0, int s) {
        if (bCopy)
            m_Lod.UploadLodPatch(nRecord, pRecords->data() + size_t(nRecord) * TerrainVb::kLodPatchBytes);
        else
            m_Lod.BuildLodPatch(nRecord, R0, C0, s, m_Terrain);
    });
    ZOK::g_LuaLock.Leave();
    // Cleared only after the work is done, so the early returns above lose no request.
    m_bLodWhole = false;
    m_LodPending = ZUB::Box();
}

// Asks for a full refresh. The buffers are created in the constructor; if it made none,
// UpdateLodBuffers returns at its count test.
void TerrainRenderer::RecreateLOD()
{
    if (!g_BuildTerrainLOD.m_nValue)
        return;
    m_bLodWhole = true;
    UpdateLodBuffers();
}

// Draws the debug texture over the single patches of the view; it reuses the shared grid and
// therefore skips LOD blocks.
void TerrainRenderer::RenderDebug()
{
    if (!g_TerrainDebugDraw.m_nValue || !m_pDebugTexture)
        return;
    gfx::Device* d = RenderDevice::GetGfxDevice();
    Shader* p = MiscShader(m_pDebugShader, "|RENDER_DEBUG");
    if (!d || !p || !m_pStrip)
        return;
    d->SetLayout(m_pNearLayout.Get());
    d->SetStream(0, m_pGrid.Get(), 0, 8);
    d->SetIndices(m_pStrip.Get());
    p->BeginShader();
    p->BeginPass(0);
    p->SetSceneParams();
    SetTex(*p, TeShaderData::kDiffuseMap, m_pDebugTexture.Get());
    for (VisiblePatch* v : m_pView->m_Patches) {
        if (v->m_nSize >= 2 || !BindPatchVertices(v->m_nColumn, v->m_nRow))
            continue;
        // The patch's place as a fraction of the grid, followed by the terrain's size in world
        // units at 2 units a sample.
        SetVec(*p, TeShaderData::kDebugInfo,
               gfx::Vec4{float(v->m_nColumn) / float(m_nPatchColumns), float(v->m_nRow) / float(m_nPatchRows),
                         float(m_Terrain.GetWidth()) * 2.0f, float(m_Terrain.GetHeight()) * 2.0f});
        SetPatchTransform(*p, v->m_nColumn, v->m_nRow);
        Commit(*p);
        RenderDevice::DrawIndexedPrimitive(m_nStripIndices - 2, TerrainVb::kPatchVertices,
                                           gfx::Primitive::TriangleStrip, 0);
    }
    p->EndPass();
    p->EndShader();
}

// Colours are alpha, red, green, blue. With pass layer 0 set, layer 5 gives green, else layer 2 or
// 4 gives yellow, else the cell stays transparent. Without layer 0, layer 2 gives blue and the
// rest red.
uint32_t TerrainRenderer::DebugTexel(const ZOK::Terrain& t, int x, int y)
{
    if (t.GetPassCell(0, x, y)) {
        if (t.GetPassCell(5, x, y))
            return 0xFF00FF00u;
        if (t.GetPassCell(2, x, y) || t.GetPassCell(4, x, y))
            return 0xFFFFFF00u;
        return 0;
    }
    return t.GetPassCell(2, x, y) ? 0xFF0000FFu : 0xFFFF0000u;
}

// Rewrites the cells under a box, widened by one cell on each side and cut to the grid. The caller
// has to hold the game lock, as the cells are read here.
void TerrainRenderer::FillDebugTexture(const ZUB::Box& box)
{
    if (!m_pDebugTexture)
        return;
    const int nCell = ZOK::Terrain::kPassCell;
    const int w = m_Terrain.GetPassWidth(), h = m_Terrain.GetPassHeight();
    // The left edge is also rounded down to an even cell: a box starting in cell 8 gives 7 and
    // then 6.
    const int x0 = std::max(0, box.min.x / nCell - 1) & ~1, y0 = std::max(0, box.min.y / nCell - 1);
    const int x1 = std::min(w - 1, box.max.x / nCell + 1), y1 = std::min(h - 1, box.max.y / nCell + 1);
    if (x1 < x0 || y1 < y0)
        return;
    // The right and bottom edges of the rectangle are exclusive, hence the + 1.
    const gfx::Rect rect{x0, y0, x1 + 1, y1 + 1};
    gfx::LockedRect locked;
    if (m_pDebugTexture->Lock(0, locked, &rect, 0) != gfx::Result::Ok) {
        ZUB_LOG_ERROR(g_dcZAD, "Terrain debug texture lock failed");
        return;
    }
    for (int y = y0; y <= y1; ++y) {
        // The locked memory starts at the rectangle's corner, so rows and columns count from y0
        // and x0. The pitch is in bytes, which is why the row is found before the cast.
        auto* pRow =
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.m_pBits) + size_t(y - y0) * locked.m_nPitch);
        for (int x = x0; x <= x1; ++x)
            pRow[x - x0] = DebugTexel(m_Terrain, x, y);
    }
    m_pDebugTexture->Unlock(0);
}

// Creates, refreshes or drops the debug texture as the setting demands. Changes collect in
// m_DebugPending until the game lock can be had.
void TerrainRenderer::UpdateDebugTexture(const ZUB::Box& passChanged)
{
    gfx::Device* d = RenderDevice::GetGfxDevice();
    if (!g_TerrainDebugDraw.m_nValue || !d) {
        m_pDebugTexture = nullptr;
        m_DebugPending = ZUB::Box();
        return;
    }
    const int w = m_Terrain.GetPassWidth(), h = m_Terrain.GetPassHeight();
    if (!m_pDebugTexture) {
        const uint32_t nMax = d->GetCaps().m_nMaxTextureWidth;
        if (w <= 0 || h <= 0 || uint32_t(w) > nMax || uint32_t(h) > nMax) {
            // Logged once, since the same failure would come back every frame.
            if (!m_bDebugTooLarge)
                ZUB_LOG_ERROR(g_dcZAD, "Terrain debug texture: %d x %d passability cells do not fit a texture", w, h);
            m_bDebugTooLarge = true;
            return;
        }
        if (d->CreateTexture(uint32_t(w), uint32_t(h), 1, 0, gfx::Format::A8R8G8B8, gfx::Pool::Managed,
                             m_pDebugTexture) != gfx::Result::Ok) {
            m_pDebugTexture = nullptr;
            return;
        }
        // A new texture is filled completely, so changes that arrived while there was none need
        // not be remembered.
        m_bDebugWhole = true;
    }
    if (!passChanged.IsEmpty()) {
        if (m_DebugPending.IsEmpty())
            m_DebugPending = passChanged;
        else
            m_DebugPending.Add(passChanged);
    }
    if (!m_bDebugWhole && m_DebugPending.IsEmpty())
        return;
    // The grids change on the game thread under the game lock; a busy lock
    // leaves the work for a later frame.
    if (!ZOK::g_LuaLock.TryEnter())
        return;
    FillDebugTexture(m_bDebugWhole ? m_Terrain.GetBounds() : m_DebugPending);
    ZOK::g_LuaLock.Leave();
    m_bDebugWhole = false;
    m_DebugPending = ZUB::Box();
}

// Draws the single patches into the shadow map with the depth shader; LOD blocks are left out.
void TerrainRenderer::RenderDepth(RenderView& view, uint32_t nCullMode)
{
    if (!g_RenderTerrain.m_nValue || !g_TerrainTexture.m_nValue)
        return;
    gfx::Device* d = RenderDevice::GetGfxDevice();
    Shader* p = MiscShader(m_pDepthShader, "|RT_SHADOWMAP");
    if (!d || !p || !m_pStrip)
        return;
    d->SetLayout(m_pNearLayout.Get());
    d->SetStream(0, m_pGrid.Get(), 0, 8);
    d->SetIndices(m_pStrip.Get());
    // The terrain set's (set 1) one-sided depth offset.
    const ShadowBiasValues bias = GetShadowBias() ? GetShadowBias()->GetValues(1, false) : ShadowBiasValues{};
    // Render states take 32-bit integers, so the floats go over bit by bit. A plain conversion
    // would turn 0.5 into 0, while its bits are 0x3F000000.
    uint32_t nSlope = 0, nDepth = 0;
    std::memcpy(&nSlope, &bias.m_fSlope, 4);
    std::memcpy(&nDepth, &bias.m_fDepth, 4);
    RenderDevice::SetRenderState(gfx::RS::DepthBias, nDepth);
    RenderDevice::SetRenderState(gfx::RS::SlopeScaleDepthBias, nSlope);
    p->BeginShader();
    p->BeginPass(0);
    p->SetSceneParams();
    // Chooses which patches cast: those drawn in the view, or those marked near whatever the view
    // shows.
    const uint8_t nFlag = g_ShadowUseFrustum.m_nValue ? VisiblePatch::kDrawn : VisiblePatch::kNear;
    for (VisiblePatch* v : view.m_Patches) {
        if (v->m_nSize > 1 || !(v->m_nFlags & nFlag) || !BindPatchVertices(v->m_nColumn, v->m_nRow))
            continue;
        SetPatchTransform(*p, v->m_nColumn, v->m_nRow);
        Commit(*p);
        // Set after the pass has begun and its values are committed, so that the caller's cull
        // mode is the one in force at the draw.
        RenderDevice::SetRenderState(gfx::RS::CullMode, nCullMode);
        RenderDevice::DrawIndexedPrimitive(m_nStripIndices - 2, TerrainVb::kPatchVertices,
                                           gfx::Primitive::TriangleStrip, 0);
        ++m_Counters.m_nShadow;
    }
    // The offset is a device state and would otherwise shift the depth of whatever is drawn next.
    RenderDevice::SetRenderState(gfx::RS::DepthBias, 0);
    RenderDevice::SetRenderState(gfx::RS::SlopeScaleDepthBias, 0);
    p->EndPass();
    p->EndShader();
}

// Frame and changes ---------------------------------------------------------------------

void TerrainRenderer::OnFrameBegin(float fX, float fY)
{
    // Streams the vertex slots around the eye, then retries LOD work left by a busy lock, then
    // brings splat data and type textures up to date. TerrainFramePass calls this after passing on
    // the frame's changes, so the streaming sees them.
    m_Slots.StreamAround(fX, fY, m_Terrain);
    UpdateLodBuffers();
    TerrainSplat::StreamAround(fX, fY);
    TerrainSplat::BuildPending();
    UpdateChangedTextures();
}

// Marks the full-detail patches under the box stale and adds the box to the pending LOD work. The
// box must not be empty; OnFramePass tests that.
void TerrainRenderer::OnHeightsChanged(const ZUB::Box& box)
{
    // Neighbouring patches share their edge vertices, so a change at a patch's first samples also
    // belongs to the patch before it. Widening the box by 200, one cell in hundredths, catches
    // that patch.
    const int c0 = std::max(0, (box.min.x - 200) / kPatchUnits), r0 = std::max(0, (box.min.y - 200) / kPatchUnits);
    const int c1 = std::min(m_nPatchColumns - 1, box.max.x / kPatchUnits);
    const int r1 = std::min(m_nPatchRows - 1, box.max.y / kPatchUnits);
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c) {
            // Both sources are marked, because BindPatchVertices may take the streamed slot now
            // and the patch's own buffer later.
            m_PatchStale[size_t(r) * size_t(m_nPatchColumns) + size_t(c)] = 1;
            m_Slots.InvalidatePatchSlot(c, r);
        }
    if (m_Lod.GetCount() > 0) {
        if (m_LodPending.IsEmpty())
            m_LodPending = box;
        else
            m_LodPending.Add(box);
        UpdateLodBuffers();
    }
}

// Covers the same patches as OnHeightsChanged, including the neighbour at the low edge, but
// rebuilds them at once.
void TerrainRenderer::RebuildSplatInBox(const ZUB::Box& box)
{
    const int c0 = std::max(0, (box.min.x - 200) / kPatchUnits), r0 = std::max(0, (box.min.y - 200) / kPatchUnits);
    const int c1 = std::min(m_nPatchColumns - 1, box.max.x / kPatchUnits);
    const int r1 = std::min(m_nPatchRows - 1, box.max.y / kPatchUnits);
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c)
            TerrainSplat::BuildPatch(c, r, true);
}

// Writes the report as averages per frame and then resets the counters, so each call covers the
// time since the one before. Returns 0 when disabled or without a buffer, and the counters then
// run on.
int TerrainRenderer::FormatStats(int nFrames, bool bEnabled, char* sz, size_t nSize)
{
    if (!bEnabled || !sz || nSize == 0)
        return 0;
    auto per = [nFrames](int n) { return nFrames > 0 ? n / nFrames : 0; };
    const int nVisible = per(m_Counters.m_nVisible), nBaked = per(m_Counters.m_nBaked);
    const int nShadow = per(m_Counters.m_nShadow);
    const int l2 = per(m_Counters.m_nLod[0]), l4 = per(m_Counters.m_nLod[1]), l8 = per(m_Counters.m_nLod[2]),
              l16 = per(m_Counters.m_nLod[3]);
    // With nothing visible this is 100, which avoids a division by zero; 30 baked of 120 visible
    // gives 25.
    const int nPercent = nVisible == 0 ? 100 : nBaked * 100 / nVisible;
    // A block of size s replaces s * s patches with one draw and so saves s * s - 1: 3, 15, 63 or
    // 255. Two blocks of size 4 save 30.
    const int nSaved = l2 * 3 + l4 * 15 + l8 * 63 + l16 * 255;
    // The shared grid takes 8 bytes a vertex and the strip 2 bytes an index.
    const uint64_t nShared = uint64_t(TerrainVb::kPatchVertices) * 8 + uint64_t(m_nStripIndices) * 2;
    const uint64_t nOwn = m_nPatchBytes + m_nLodBytes;
    const uint64_t nMemory = uint64_t(TerrainSplat::GetAtlasBytes()) + nShared + nOwn;
    const uint64_t nWaterVb = m_pOwner ? m_pOwner->GetWaterWords().size() * 4 : 0;
    const int n = std::snprintf(
        sz, nSize,
        "Terrain: %d patches visible, %d shadow patches, %d(%d%%) baked patches, %s memory\n"
        "    LOD patches 2:%d 4:%d 8:%d 16:%d, %d saved, %d vb+ib allocated, %.2fMB memory used\n"
        "    Type tex: %d  Splat tex: %d(%s)\n"
        "    Splat IB: %s\n"
        "    Water vb: %d Kb, Water ib: %d Kb\n",
        nVisible, nShadow, nBaked, nPercent, FormatByteSize(nMemory).c_str(), l2, l4, l8, l16, nSaved,
        m_Lod.GetCount(), double(nOwn) / 1048576.0, m_nTypeTextureCount, TerrainSplat::GetAtlasCount(),
        FormatByteSize(TerrainSplat::GetAtlasBytes()).c_str(),
        TerrainSplat::FormatStats(m_pView ? m_pView->m_Eye.x : 0.0f, m_pView ? m_pView->m_Eye.y : 0.0f).c_str(),
        int(nWaterVb / 1024), int(GetWaterIndexBytes(m_pOwner) / 1024));
    m_Counters = Counters();
    if (n < 0)
        return 0;
    // snprintf reports the length the full text would have had, so a cut text returns the buffer
    // size instead.
    return size_t(n) >= nSize ? int(nSize) : n;
}

// The frame passes ---------------------------------------------------------------------

void TerrainFramePass::SetTerrain(Terrain* pTerrain)
{
    // The baked and ambient occlusion textures belong to one terrain, so a switch drops them
    // before the next one can draw with them.
    if (pTerrain != m_pTerrain) {
        TerrainBaked::Release();
        TerrainAO::Release();
    }
    m_pTerrain = pTerrain;
    // Removing first keeps a repeated call from registering the pass twice. A null terrain is just
    // removed from its slots.
    for (int nSlot : {kFrameSlotBegin, kFrameSlotShadowMap, kFrameSlotTerrain}) {
        RemoveFramePass(nSlot, this);
        if (pTerrain)
            AddFramePass(nSlot, this);
    }
}

// The begin slot prepares, the other two draw. Begin has to come first in the frame, since the
// buffers and ranges are brought up to date there.
void TerrainFramePass::OnFramePass(int nSlot, RenderView& view)
{
    // No game lock here: the device thread draws, and the realm's terrain is
    // replaced by the main loop on that same thread (taking the game lock
    // inside the frame would invert the lock order against the game thread).
    if (!m_pTerrain)
        return;
    TerrainRenderer* r = m_pTerrain->EnsureRenderer();
    if (!r)
        return;
    switch (nSlot) {
    case kFrameSlotBegin: {
        ZUB::Box heights, types;
        // Taken once and used for the rest of the slot: the heights and types boxes go to the
        // splat rebuild, and the types box also to the baker.
        m_pTerrain->TakeRendererBoxes(heights, types);
        r->UpdateDebugTexture(m_pTerrain->TakePassBox());
        // Changed heights invalidate the vertices and also rebuild the splat data of the patches
        // they touch.
        if (!heights.IsEmpty()) {
            r->OnHeightsChanged(heights);
            r->RebuildSplatInBox(heights);
        }
        if (!types.IsEmpty())
            r->RebuildSplatInBox(types);
        r->OnFrameBegin(view.m_Eye.x, view.m_Eye.y);
        TerrainBaked::OnFrameBegin(*m_pTerrain, *r, types);
        // Has to precede UpdatePatchTextures, which compares patch distances with the detail range
        // set here.
        r->SetupViewRanges(view);
        r->UpdatePatchTextures(view);
        break;
    }
    case kFrameSlotShadowMap:
        // Into the map only, and only when the terrain casts shadows, with
        // the terrain set's cull mode and depth bias.
        if (IsShadowPassDrawing() && g_ShadowFromTerrain.m_nValue && !g_ShadowNoTerrain.m_nValue)
            r->RenderDepth(view, GetShadowBias() ? uint32_t(GetShadowBias()->GetValues(1, false).m_nCullMode)
                                                 : gfx::kCullCCW);
        break;
    case kFrameSlotTerrain:
        // Set again because Render draws whatever view was stored last, and this slot's view and
        // its render state have to be the current ones.
        r->SetupViewRanges(view);
        r->Render();
        break;
    default: break;
    }
}

} // namespace ZAD
