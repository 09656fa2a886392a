// The baked terrain: one DXT1 texture of the whole map (2048 x 2048 with
// its mip chain, Managed) with every terrain type already painted in. The
// terrain renderer's baked pass draws distant patches (and the reflection
// view) from it with one texture fetch instead of one pass per type.
//
// Baking: the changed rectangle is drawn on the GPU tile by tile (256 x 256
// texels, effect "shaders/ZAD/TerrainBake.fx": the base type, then every
// other type present in a patch blended through its splat mask), each tile
// read back into the level-0 image (RGB565, kept on the processor), the
// levels below are averaged 2 x 2 per channel, and the rectangle of every
// level down to 4 x 4 is compressed by libsquish (range fit) into the
// texture; the 2 x 2 and 1 x 1 levels are never rewritten. The bake target
// is A8R8G8B8 (read back by the device layer) and rounded to RGB565 here.
//
// "baked.dds" in the realm's terrain pack holds the level-0 image: a DDS of
// width x height RGB565 texels, one level, written by the device layer's
// DDS writer and read by a checked reader of that one layout. A realm that
// loads it keeps the file's texture until its first change: the first
// Update after a load only clears the loaded flag. A file that cannot be
// read fails the load with a logged error and leaves the images as they
// were, so the first Update bakes.
//
// Saving: RequestSave stores the realm folder (under the engine's path
// rule); the next Update saves the level-0 image instead of uploading, or,
// right after a load, saves the loaded image at once. Requests reach the
// device thread through the request queue below whatever
// zad.UseBakedTerrain says, so a save is carried out with the default 0
// too (the renderer then bakes the whole texture once for it).
//
// The terrain minimap: the render target "terrain_minimap" (256 x 256,
// RGB565) with every patch baked into its place by the same effect, world
// (0, 0) in its first texel; the interface's minimap lights it with the
// normal map. Type edits re-bake their patches in it at once.
//
// Whole refreshes of the minimap and of the baked texture are spaced out:
// a dirty one waits until its own last whole refresh is more than 1000 ms
// old and the other's more than 500 ms, so the two expensive passes never
// fall on frames close together. A target that lost its texels (new,
// device reset) is refreshed on the next frame whatever the times. The
// time is the game session's real time; tests install their own clock.
//
// Threads: the device thread, except PostRequest (any thread).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Gfx/gfxResources.h"
#include "ZAD/terrain/trTerrainAO.h"
#include "ZUB/core/crBox.h"
#include "ZUB/core/crDebug.h"

namespace ZOK {
class Terrain;
}

namespace ZAD {

class Terrain;
class TerrainRenderer;

namespace TerrainBaked {

constexpr int kTileSize = 256;
constexpr const char* kBakedFile = "baked.dds";

// Resources for a width x height texture; then, unless the realm has no
// terrain pack, tries "baked.dds" of the folder. False without a device.
bool Init(int nWidth, int nHeight, ZOK::Terrain& terrain, const char* szRealmFolder);
void Release();
bool IsInitialised();
// Reads "baked.dds" from the terrain pack of the folder and uploads it;
// null on success, else the error (logged; the images stay as they were).
ZUB::ErrorCategory Load(const char* szFolder);
// Bakes the texels of the box (units) and uploads them, or saves (see the
// file comment). The renderer gives the type textures.
void Update(const ZUB::Box& box, ZOK::Terrain& terrain, TerrainRenderer& renderer);
// Stores the folder as the pending save path; the path rule's error when
// refused.
ZUB::ErrorCategory RequestSave(const char* szFolder);
// Writes "baked.dds" into the terrain pack of the pending save path, which
// is cleared on success.
ZUB::ErrorCategory Save();

gfx::Texture* GetTexture();
// Level i of the RGB565 image, width >> i texels a row.
const std::vector<uint16_t>& GetLevel(int i);
int GetLevelCount();
bool IsLoaded();
const std::string& GetSavePath();
int GetTargetIndex();
int GetWidth();
int GetHeight();

// The level-0 image as a 24-bit blue-green-red TGA file at a relative
// engine path; null on success, else the error.
ZUB::ErrorCategory SaveLevelImage(const char* szPath);

// Pure parts, public for tests ----------------------------------------------------------
// One RGB565 texel as blue, green, red bytes, each channel's top bits
// repeated into its low bits.
void ExpandRGB565(uint16_t b, uint8_t out[3]);
// The 2 x 2 mean of RGB565 texels per channel, rounded ((sum + 2) / 4).
uint16_t Average565(uint16_t a, uint16_t b, uint16_t c, uint16_t d);
// B, G, R bytes to RGB565, rounded.
uint16_t To565(uint8_t b, uint8_t g, uint8_t r);
// Levels below 0 from level 0 over the texel rectangle [x0, x1) x [y0, y1).
void BuildMips(int x0, int y0, int x1, int y1);
// The rectangle of every level with both sides above 3, widened to 4 x 4
// blocks, into the DXT1 texture.
void UploadMips(int x0, int y0, int x1, int y1);
// "baked.dds" bytes of a w x h RGB565 image, and back (false, with the
// reason in the error slot, for anything but that layout).
bool ReadBakedDds(const uint8_t* pData, size_t nSize, int nWidth, int nHeight, std::vector<uint16_t>& out);

// The terrain minimap -----------------------------------------------------------------------
constexpr int kMinimapSize = 256;
// Bakes every patch meeting the box (units) into the minimap target.
void RenderMinimap(const ZUB::Box& box, ZOK::Terrain& terrain, TerrainRenderer& renderer);
// The minimap target's texture once it holds a bake; null before.
gfx::Texture* GetMinimapTexture();
int GetMinimapTarget();

// Whole refreshes: due when dirty and the times allow, or forced when the
// target lost its texels (see the file comment).
class RefreshRule {
public:
    struct Due {
        bool m_bMinimap = false;
        bool m_bBaked = false;
    };
    void MarkMinimapDirty() { m_bMinimapDirty = true; }
    void MarkBakedDirty() { m_bBakedDirty = true; }
    bool IsMinimapDirty() const { return m_bMinimapDirty; }
    bool IsBakedDirty() const { return m_bBakedDirty; }
    // Milliseconds; unsigned differences, so a clock that starts again
    // (a new session) lets a dirty refresh through instead of holding it.
    Due Step(uint32_t nNow, bool bMinimapLost, bool bBakedLost);

private:
    bool m_bMinimapDirty = true;
    bool m_bBakedDirty = false;
    uint32_t m_nLastMinimap = 0;
    uint32_t m_nLastBaked = 0;
};
RefreshRule& GetRefreshRule();

// Milliseconds; null restores the game session's real time.
using ClockFn = uint32_t (*)();
void SetClock(ClockFn pfn);

// Requests of the scripts, served on the device thread at frame begin ---------------------
enum class Request {
    kBake,
    kSaveBaked,
    kLoadBaked,
    kLoadAO,
    kSaveAO,
    kSaveBakedImage,     // the level-0 image as a TGA file at the path
    kSaveTerrainTextures // kTerrainDiffuseFile, then the normal map's file
};
// The image file the map tools take as the terrain's pre-drawn diffuse, in
// the engine's write folder (the per-user application folder).
constexpr const char* kTerrainDiffuseFile = "AppData/terrain.diff.tga";
// Queues a request with its folder (and the occluders an AO save uses,
// collected by the caller under the game lock).
void PostRequest(Request kind, const std::string& folder, std::vector<TerrainAO::Occluder> occluders = {});
// Frame begin on the device thread: serves the queued requests, the
// minimap's bake (whole after Init or a lost target, else the type-edit
// box) and the baked refresh (whole after Init and after a bake request,
// the type-edit box while zad.UseBakedTerrain is set), whole refreshes
// spaced by the rule above. Makes the module on first use for the terrain.
void OnFrameBegin(Terrain& terrain, TerrainRenderer& renderer, const ZUB::Box& types);

} // namespace TerrainBaked

} // namespace ZAD
