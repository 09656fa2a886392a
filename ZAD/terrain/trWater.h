// Water: the water inside the map, drawn in square tiles over the visible
// patches, and the horizon water, eight flat quads that carry the sea on
// beyond the four map edges. Both use "shaders/ZAD/water.fx" and animate
// the surface with bump-map frames chosen by time.
//
// Tiles. For every drawn visible patch the water-and-land pyramid of the
// patch tree is walked (CollectWaterTiles): a square without water gives
// nothing; a square of 1 or 2 patches wholly under water becomes one open
// tile drawn from the generic index buffer; a single patch with shoreline
// becomes a shore tile drawn with its own water triangles; anything else
// is split in four. The water vertices keep a 5 x 5 tile per patch, tiles
// Morton-ordered inside blocks of 4 x 4 patches, so an aligned 2 x 2 square
// of patches is 100 consecutive vertices and one draw. Stream 0 holds the
// positions shared by every tile (x, y metres inside a 2 x 2 square, the
// same Morton order); stream 1 the tile's water words (height, depth).
//
// Bump animation (SelectWaterBumps), t the water time in ms:
//   zad.WaterAnimType 0: one frame, frame[((t mod D) x F) / D];
//   1: "WavePhase" = (t mod 45000) / 45000 and the three frames 00, 17, 34;
//   any other: "WavePhase" as for 1 and the three frames n, n + 17, n + 34
//   (mod F), n the type-0 frame of the time. (Choosing them from the loop
//   index instead of the time would show frame 0 three times and never
//   move.)
//
// Variants: the water shader is rebuilt when reflection, fresnel,
// specular, shadow wanted or the type-1 state changes; its defines are
// "|REFLECTION", "|FRESNEL", "|SPECULAR", "|SHIFTANIM" in this order and
// the SHADOW pass flag. The horizon variant starts with "|HORIZON" and has
// no shadow.
//
// Threads: a WaterRenderer lives on the device thread. The frame pass
// (GetWaterPass) draws with the renderer-side terrain set by
// SetWaterTerrain, which any thread may call: the module lock keeps the
// terrain from being replaced while a pass draws it, and a renderer made
// for an earlier terrain is dropped by the next pass on the device thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Gfx/gfxDevice.h"
#include "ZAD/scene/reFramePasses.h"
#include "ZUB/core/crBox.h"
#include "ZUB/core/crRefCounted.h"
#include "ZAD/terrain/trTerrainVb.h"

namespace ZOK {
class Terrain;
}

namespace ZAD {

class RenderState;
class RenderView;
class Shader;
class Terrain;
class TerrainPatchTree;

struct WaterTile {
    uint16_t m_nColumn = 0;
    uint16_t m_nRow = 0;
    uint16_t m_nSize = 1; // patches: 1 or 2
    uint8_t m_nShore = 0;
};

// The tiles of the square (column, row, size patches) over the tree's
// water-and-land pyramid, appended to out (see the file comment). A square
// larger than the pyramid's top level is split.
void CollectWaterTiles(const TerrainPatchTree& tree, int nColumn, int nRow, int nSize, std::vector<WaterTile>& out);

struct WaterBumps {
    // Indices into the frame list; m_nCount of them are used.
    int m_nFrames[3] = {-1, -1, -1};
    int m_nCount = 0;
    bool m_bPhase = false;
    float m_fPhase = 0.0f;
};
// The bump frames at time t (ms) for an animation type, a cycle of
// nDuration ms and nFrames frames, from a list of nListSize textures;
// frame 0 for a duration of 0 or less; none for an empty list.
WaterBumps SelectWaterBumps(int32_t t, int nType, int nDuration, int nFrames, int nListSize);

// The weight of the current water texture in the cross-fade from the
// previous one at game time t (ms): 0 at the fade's start rising to 1 at
// its end, 1 after it and without a fade (end not after start).
float WaterFadeWeight(int32_t t, int32_t nFadeStart, int32_t nFadeEnd);

// The define text of the water variant ("|REFLECTION|FRESNEL|...") from
// the current options; the horizon variant's starts with "|HORIZON" and
// never has SHADOW. bShadowsOn: shadows are on this frame.
std::string WaterShaderDefines(bool bHorizon, bool bShadowsOn);

// Horizon quads, in drawing order.
enum : int {
    kHorizonLowerLeft,
    kHorizonLeft,
    kHorizonUpperLeft,
    kHorizonBottom,
    kHorizonTop,
    kHorizonLowerRight,
    kHorizonRight,
    kHorizonUpperRight,
    kHorizonQuads
};
// The water height (units, 0 none) of each horizon quad: per edge the
// water at the first sample (1 .. n - 2, from the low end) whose ground
// lies below it; corners take the side values as described at the quads.
void ComputeHorizonWaterHeights(const ZOK::Terrain& terrain, int32_t out[kHorizonQuads]);
// The quads' rectangles (x0, y0, x1, y1 metres) for a world of W x H
// metres and a ring R metres wide.
void GetHorizonWaterQuads(float fWidth, float fHeight, float fRange, float out[kHorizonQuads][4]);

class WaterRenderer {
public:
    explicit WaterRenderer(Terrain& terrain);
    ~WaterRenderer();
    WaterRenderer(const WaterRenderer&) = delete;
    WaterRenderer& operator=(const WaterRenderer&) = delete;

    // The water of the view's drawn patches (an ordinary view with water).
    void RenderWater(RenderView& view);
    // The horizon water with the render state given.
    void RenderWaterPlane(RenderState* pState);
    // The water texture: name + ".water.tga", cross-faded from the
    // previous one over nFadeMs from nGameTime (no previous for 0).
    void SetWater(int nFadeMs, const char* szName, int32_t nGameTime);
    // Water geometry of the patches in the unit box grown by 800 units
    // toward lower coordinates: their water words are uploaded and their
    // runs of shore triangles in the index pool rebuilt, nothing else. Reads the terrain's water
    // words: call it where they do not change (the game lock).
    void OnWaterChanged(const ZUB::Box& box);

    Shader* GetWaterShader();
    Shader* GetHorizonWaterShader();
    void ReleaseWaterShaders();
    void ReleaseShaders();
    void ResetHorizonWaterHeights() { m_bHorizonComputed = false; }

    // Reflection and refraction targets of the engine (-1 none).
    void SetTargets(int nReflection, int nRefraction)
    {
        m_nReflectionTarget = nReflection;
        m_nRefractionTarget = nRefraction;
    }
    // The water time: game time with zad.WindGameTime, else visual time.
    static int32_t WaterTime();
    // The clock of the water texture's cross-fade: the game time.
    static int32_t FadeTime();
    // Tests: the clock the next draws read, for the bumps and the fade
    // alike (false: the session's).
    static void OverrideWaterTime(bool bOn, int32_t t);
    // The bump frames the last water drawn loaded (texture handles, in
    // frame order); empty before. Device thread, as the drawing.
    static const std::vector<int32_t>& GetLoadedBumpTextures();

    Terrain& GetTerrain() const { return m_Terrain; }
    const std::vector<WaterTile>& GetTiles() const { return m_Tiles; }
    const int32_t* GetHorizonHeights() const { return m_HorizonHeights; }
    int GetWaterTexture() const { return m_nWaterTexture; }
    int GetPreviousWaterTexture() const { return m_nPreviousTexture; }
    int32_t GetFadeStart() const { return m_nFadeStart; }
    int32_t GetFadeEnd() const { return m_nFadeEnd; }
    // Shore indices in use, summed over the patches.
    uint32_t GetShoreIndexCount() const { return m_Pool.GetUsedIndices(); }
    // The shore triangles: one run per patch (column + patches across x row).
    const TerrainVb::WaterIndexPool& GetIndexPool() const { return m_Pool; }

private:
    void CreateBuffers();
    // Uploads the water words and rebuilds the shore triangles of the
    // patches px0..px1 x py0..py1 (inclusive).
    void UpdatePatches(int px0, int py0, int px1, int py1);
    void LoadBumpTextures();
    void BindBumps(Shader& shader, bool bHorizon);
    bool DrawTile(const WaterTile& tile);
    // The sky's water textures, their fade weight and which of them and
    // the refraction target are bound, into the shader's parameters.
    void BindSkyWater(Shader& shader, const uint32_t hEnv[2], uint32_t hBlend, uint32_t hMaps,
                      gfx::Texture* pRefraction);

    Terrain& m_Terrain;
    gfx::Device* m_pDevice = nullptr;
    int m_nColumns = 0;
    int m_nRows = 0;
    gfx::Ref<gfx::Layout> m_pLayout;
    gfx::Ref<gfx::Layout> m_pHorizonLayout;
    gfx::Ref<gfx::VertexBuf> m_pPositions;
    gfx::Ref<gfx::VertexBuf> m_pWords;
    gfx::Ref<gfx::VertexBuf> m_pHorizonVertices;
    gfx::Ref<gfx::IndexBuf> m_pGenericIndices;
    TerrainVb::WaterIndexPool m_Pool;
    bool m_bUploaded = false;
    std::vector<WaterTile> m_Tiles;
    gfx::IndexBuf* m_pBoundIndices = nullptr;

    ZUB::RCPtr<Shader> m_pWaterShader;
    ZUB::RCPtr<Shader> m_pHorizonShader;
    int m_WaterOptions[5] = {-1, -1, -1, -1, -1};
    int m_HorizonOptions[4] = {-1, -1, -1, -1};

    std::vector<int32_t> m_BumpTextures;
    int m_nBumpType = -1;
    int m_nBumpFrames = -1;
    std::string m_BumpName;
    int32_t m_nGlobalBump = -1;

    int32_t m_nWaterTexture = -1;
    int32_t m_nPreviousTexture = -1;
    int32_t m_nFadeStart = 0;
    int32_t m_nFadeEnd = 0;

    int32_t m_HorizonHeights[kHorizonQuads] = {};
    bool m_bHorizonComputed = false;
    int m_nReflectionTarget = -1;
    int m_nRefractionTarget = -1;
};

// The frame pass at kFrameSlotWater: the water, the shore waves
// (trShore.h) and the horizon water of an ordinary view of a realm with
// water.
IFramePass& GetWaterPass();
// The renderer-side terrain the pass draws (null: none).
void SetWaterTerrain(Terrain* pTerrain);
// Engine's reflection and refraction target indices, read at every pass.
void SetWaterTargets(const int* pTargets);
// Bytes of the water index pool of the renderer drawing this terrain (0
// when none does).
uint32_t GetWaterIndexBytes(const Terrain* pTerrain);
// SetWater on the current (or the next) water renderer.
void SetWaterTexture(int nFadeMs, const char* szName);
// Drops the renderer and the shore waves' resources (device thread;
// engine shutdown).
void ShutdownWater();

} // namespace ZAD
