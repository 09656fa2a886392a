// The terrain renderer: draws the ground of the current realm for every
// render view from the visible-patch records the patch tree put into it.
//
// Passes of Render:
// - near pass (the splat pass): full-detail patches, once per terrain type:
//   the base type opaque everywhere, then every other type present in the
//   patch blended through its splat mask (trTerrainSplat.h), with the
//   type's pooled index buffer when one is assigned; with
//   zad.UseBakedTerrain 0 every full-detail patch is drawn and coarser
//   patches are drawn by no pass;
// - with zad.UseBakedTerrain: the near pass within the detail range, then
//   the baked pass (full-detail patches beyond the baked range, blended in
//   across the band between zad.BakedBlendStart and zad.BakedBlendEnd) and
//   the LOD pass (coarse blocks); a reflection view draws only those two;
// - the debug overlay (zad.TerrainDebugDraw with a debug texture).
// RenderDepth draws the full-detail patches into the current shadow target.
//
// Effects: "shaders/ZAD/terrain.fx" in two fixed variant tables (a
// 2048-entry table for one type in the near pass, a 128-entry table for
// baked and LOD patches), so no pass searches the shader cache per patch;
// an entry is rebuilt when the shadow setting or the shader generation it
// was made under changes. "shaders/ZAD/terrainMisc.fx" gives the iso,
// debug and shadow-depth shaders; "shaders/ZAD/TerrainError.fx" is drawn
// for a type variant that cannot be built.
//
// Geometry: a shared grid of the 17 x 17 patch vertices (stream 0), the
// patch's packed words (stream 1), a full-patch triangle strip. The words
// of the patches around the camera are streamed into the slot pool at
// every frame begin (TerrainVb::SlotPool); a patch drawn without a filled
// slot (beyond the streaming radius, or before the pool has room) takes
// its words from a chunk of its own, made from the heights on first use
// and again after height edits, so no drawn patch is left out. Positions are
// metres through the patch transform: scaling (1, 1, 2.55) then the patch
// corner.
//
// Level of detail (zad.BuildTerrainLOD at construction): one buffer per
// record of the level-of-detail table (blocks of step 16, 8, 4, 2; the
// block of step s at block column c, row r is record base(s) + (patch
// columns / s) r + c), drawn by the LOD pass as 648 triangles over its
// 19 x 19 vertices, the skirt ring hanging zad.LODSkirts metres below the
// block's edges to hide the cracks against finer neighbours. The buffers
// copy the renderer-side terrain's records (which the cache fills) over
// the blocks that height edits, cache loads and RecreateLod change, read
// under the game lock (a busy lock keeps the work for a later frame);
// without that terrain they are built from the heights.
//
// Threads: everything runs on the device thread; the near pass holds the
// splat render lock for its whole run.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Gfx/gfxMath.h"
#include "Platform/Gfx/gfxResources.h"
#include "ZAD/device/reVertexBuffer.h"
#include "ZAD/scene/reFramePasses.h"
#include "ZAD/terrain/trTerrainVb.h"
#include "ZUB/core/crBox.h"
#include "ZUB/core/crRefCounted.h"

namespace ZOK {
class Terrain;
struct TerrainTexture;
} // namespace ZOK

namespace ZAD {

class RenderView;
class Shader;
class Terrain;
struct VisiblePatch;

// Texture handles of one terrain type (-1 = none).
struct TerrainTypeTextures {
    int32_t m_nDiffuse = -1;
    int32_t m_nNormal = -1;
    int32_t m_nGloss = -1;
    int32_t m_nEnv = -1;
    float m_fTiles = 0.0f;
    int32_t m_nAngle = 0;
    uint8_t m_bLoaded = 0;
    uint8_t m_bPreDrawn = 0;

    // Releases the handles, then loads the definition's textures (kind 1);
    // returns how many were loaded.
    int Load(const ZOK::TerrainTexture& definition);
    // A pre-drawn type shows the realm's own pictures: its diffuse, normal
    // and gloss become "terrain.diff.tga", "terrain.norm.tga" and
    // "terrain.gloss.tga" of the realm folder. Returns the change in the
    // number of loaded textures.
    int LoadPreDrawn(const std::string& realmFolder);
    int Release();
};

// "%0.2f Mb" from 1 MB, "%d" below 1024 bytes, else "%0.2f Kb".
std::string FormatByteSize(uint64_t nBytes);

class TerrainRenderer {
public:
    static constexpr int kTypeVariants = 2048;
    static constexpr int kBakedVariants = 128;

    // owner: the renderer-side terrain (water levels, normal map); may be
    // null in tests, then patches have no water.
    TerrainRenderer(ZOK::Terrain& terrain, Terrain* pOwner);
    ~TerrainRenderer();
    TerrainRenderer(const TerrainRenderer&) = delete;
    TerrainRenderer& operator=(const TerrainRenderer&) = delete;

    // Per view ------------------------------------------------------------------------
    void SetupViewRanges(RenderView& view);
    // The lights of every visible patch (at most zad.MaxTerrainLights, 7);
    // run where the frame is built, with the view's other preparation.
    static void PreparePatches(RenderView& view);
    void CountVisiblePatches();
    void Render();
    void RenderDepth(RenderView& view, uint32_t nCullMode);
    // Once per frame on the device thread: splat queue, changed textures.
    void OnFrameBegin(float fCameraX, float fCameraY);

    // Changes -------------------------------------------------------------------------
    void OnHeightsChanged(const ZUB::Box& box);
    // Every level-of-detail buffer again (nothing without them).
    void RecreateLOD();
    void RebuildSplatInBox(const ZUB::Box& box);
    // The passability overlay of zad.TerrainDebugDraw, once per frame on the
    // device thread with the box of the passability edits since the last
    // call: made and filled whole when the overlay turns on, refilled over
    // the boxes while it is on (kept pending while the game lock is busy),
    // dropped when it is off. A grid larger than the device's textures gets
    // no overlay (logged once).
    void UpdateDebugTexture(const ZUB::Box& passChanged);
    // The texels of the passability cells of a unit box, grown by one cell
    // each side, the low x made even, clamped to the grid; read the grids
    // under the game lock.
    void FillDebugTexture(const ZUB::Box& box);
    // The overlay colour of a 50-unit cell (0xAARRGGBB, 0 none): land cells
    // (grid 0) green with grid 5, yellow with grid 2 or 4, else none; other
    // cells blue with grid 2, else red.
    static uint32_t DebugTexel(const ZOK::Terrain& terrain, int x, int y);
    gfx::Texture* GetDebugTexture() const { return m_pDebugTexture.Get(); }

    // Textures and variants -----------------------------------------------------------
    void AllocTypeTextures();
    void UpdateChangedTextures();
    void UpdatePatchTextures(RenderView& view);
    Shader* GetTypeShader(int nLights, const ZOK::TerrainTexture& def, bool bSplat, bool bFog);
    Shader* GetBakedShader(int nLights, bool bLod, bool bFog, bool bShadow);
    void ReleaseShaderCaches();
    void ReleaseShaders();

    // "Terrain: ..." (see the .cpp); the characters written, or nSize when
    // the text did not fit; 0 when not enabled.
    int FormatStats(int nFrames, bool bEnabled, char* szBuffer, size_t nSize);

    // Pure parts, public for tests ----------------------------------------------------
    static int TypeVariantIndex(bool bSplat, bool bVertical, bool bNormal, bool bGloss, bool bSelfIllum, bool bFog,
                                bool bEnv, bool bNoAO, int nLights);
    static int BakedVariantIndex(bool bLod, bool bFog, bool bShadow, int nLights);
    // The effect key ("shaders/ZAD/terrain.fx|SPLAT|...").
    static std::string TypeVariantKey(const ZOK::TerrainTexture& def, bool bSplat, bool bFog, int nLights);
    static std::string BakedVariantKey(bool bLod, bool bFog, bool bShadow, int nLights);
    // "THeightFogCoef" of water level L (metres).
    static gfx::Vec4 ComputeHeightFog(float fLevel, float fStart, float fEnd, float fDensity);
    // "BakedData" (camera x, y, H, fourth), guarding an empty band.
    static gfx::Vec4 ComputeBakedData(float fCamX, float fCamY, bool bReflection);
    // Whether the near / baked / LOD passes draw the record in this view.
    bool NearDraws(const VisiblePatch& p, bool bNoBaked) const;
    bool BakedDraws(const VisiblePatch& p) const;
    bool LodDraws(const VisiblePatch& p) const;
    bool ShadowsOn() const;

    // Statistics counters (tests).
    struct Counters {
        int m_nVisible = 0, m_nBaked = 0, m_nShadow = 0, m_nLod[4] = {};
    };
    Counters& GetCounters() { return m_Counters; }
    const TerrainTypeTextures& GetTypeTextures(int n) const { return m_TypeTextures[size_t(n)]; }
    int GetTypeCount() const { return m_nTypeCount; }
    int GetBaseType() const { return m_nBaseType; }
    float GetDetailRangeSq() const { return m_fDetailRangeSq; }
    float GetBakedRangeSq() const { return m_fBakedRangeSq; }
    int GetPatchesDrawnLastRender() const { return m_nDrawnLastRender; }
    // Patch geometry for other terrain passes (water, shores).
    void SetPatchTransform(Shader& shader, int nColumn, int nRow);
    int GetTypeTextureCount() const { return m_nTypeTextureCount; }
    // Whether a variant table entry holds a shader (tests).
    const TerrainVb::SlotPool& GetSlotPool() const { return m_Slots; }
    TerrainVb::LodBuffers& GetLodBuffers() { return m_Lod; }
    // The table record of the block of step s (2, 4, 8, 16) at the patch; -1
    // unless the block is aligned to its step and inside the grid.
    int LodRecordIndex(int nStep, int nColumn, int nRow) const;
    bool HasTypeVariant(int i) const { return i >= 0 && i < kTypeVariants && m_TypeTable[size_t(i)].m_pShader; }

private:
    struct VariantEntry {
        ZUB::RCPtr<Shader> m_pShader;
        int m_nShadowStamp = -1;
        uint32_t m_nGeneration = 0;
    };

    void CreateSharedGeometry();
    bool BindPatchVertices(int nColumn, int nRow);
    float PatchWaterLevel(int nColumn, int nRow) const;
    Shader* LookUp(VariantEntry& e, const std::string& key, bool bErrorDefault);
    void BindTypeShader(int nType, Shader*& pCurrent, bool bFirst, bool bFog, int nLights);
    // The "AOMap" to bind; made here (and released with the renderer) when
    // nothing made it before, so the AO variants never sample no texture.
    gfx::Texture* AOTexture();
    void UploadPatchLights(Shader& shader, const VisiblePatch& p);
    void RenderNear(bool bNoBaked);
    // The shared patch grid and strip for drawing from the baked texture;
    // false (nothing bound) without a device, the buffers or the texture.
    bool BindBakedStreams();
    void RenderBaked();
    void DrawBakedPatch(int nColumn, int nRow, bool bReflection, Shader*& pCurrent);
    void RenderLOD();
    // The pending level-of-detail blocks into their buffers (see above).
    void UpdateLodBuffers();
    void RenderDebug();
    Shader* MiscShader(ZUB::RCPtr<Shader>& slot, const char* szDefine);

    ZOK::Terrain& m_Terrain;
    Terrain* m_pOwner = nullptr;
    RenderView* m_pView = nullptr;
    int m_nPatchColumns = 0, m_nPatchRows = 0;
    int m_nTypeCount = 0;
    int m_nBaseType = 0;
    std::vector<TerrainTypeTextures> m_TypeTextures;
    int m_nTypeTextureCount = 0;
    Counters m_Counters;
    int m_nDrawnLastRender = 0;
    bool m_bOwnsAO = false;
    float m_fDetailRangeSq = 0.0f, m_fBakedRangeSq = 0.0f, m_fFogRangeSq = 0.0f;
    gfx::Mat4 m_PatchScale;
    std::vector<VariantEntry> m_TypeTable, m_BakedTable;
    ZUB::RCPtr<Shader> m_pIsoShader, m_pDebugShader, m_pDepthShader;
    // Geometry.
    gfx::Ref<gfx::Layout> m_pNearLayout, m_pLodLayout;
    gfx::Ref<gfx::VertexBuf> m_pGrid;
    gfx::Ref<gfx::IndexBuf> m_pStrip;
    uint32_t m_nStripIndices = 0;
    std::vector<gfx::Ref<gfx::VertexBuf>> m_PatchVertices;
    std::vector<uint8_t> m_PatchStale;
    TerrainVb::SlotPool m_Slots;
    uint64_t m_nPatchBytes = 0;
    TerrainVb::LodBuffers m_Lod;
    uint64_t m_nLodBytes = 0;
    ZUB::Box m_LodPending;
    bool m_bLodWhole = false;
    uint32_t m_nLodGeneration = 0;
    gfx::Ref<gfx::Texture> m_pDebugTexture;
    ZUB::Box m_DebugPending;
    bool m_bDebugWhole = false;
    bool m_bDebugTooLarge = false;
};

// The frame passes of the terrain drawing for the running realm: frame
// begin (renderer made on first use, splat queue, height edits), shadow
// depth, and the terrain pass of every scene view.
class TerrainFramePass final : public IFramePass {
public:
    // Registers (or, with null, removes) the passes.
    void SetTerrain(Terrain* pTerrain);
    void OnFramePass(int nSlot, RenderView& view) override;
    TerrainRenderer* GetRenderer() const { return m_pRenderer.get(); }

private:
    Terrain* m_pTerrain = nullptr;
    std::unique_ptr<TerrainRenderer> m_pRenderer;
};

} // namespace ZAD
