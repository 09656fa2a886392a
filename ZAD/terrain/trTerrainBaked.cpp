/*
 * Draws the terrain's blended ground types into one flat picture and into a small minimap.
 * OnFrameBegin drives it: it calls Init for a new owner, works off the requests queued by
 * PostRequest, asks the refresh rule what is due and then calls Update or RenderMinimap. Update
 * draws tile by tile, reads each tile back into the RGB565 image of level 0, and BuildMips and
 * UploadMips carry the changed rectangle into the smaller levels and the DXT1 texture. Save and
 * Load move level 0 to and from the terrain pack. Only the request queue has a lock; the other
 * state is used without one.
 */
#include "ZAD/terrain/trTerrainBaked.h"

#include <squish.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "Platform/Gfx/Img/gfxImage.h"
#include "ZAD/device/crLog.h"
#include "ZAD/device/reRenderDevice.h"
#include "ZAD/device/reScreenshot.h"
#include "ZAD/config/reConfigVars.h"
#include "ZAD/shaders/reShader.h"
#include "ZAD/shaders/reShaderCache.h"
#include "ZAD/shaders/reShaderKey.h"
#include "ZAD/terrain/trTerrain.h"
#include "ZAD/terrain/trPatchTree.h"
#include "ZAD/terrain/trTerrainPack.h"
#include "ZAD/terrain/trTerrainRenderer.h"
#include "ZAD/terrain/trTerrainSplat.h"
#include "ZAD/terrain/trTerrainVb.h"
#include "ZAD/textures/reTexture.h"
#include "ZOK/world/geSession.h"
#include "ZOK/world/geTerrain.h"
#include "ZUB/core/crSystem.h"
#include "ZUB/fs/fsEnginePath.h"

namespace ZAD {

namespace TerrainBaked {

namespace {

constexpr const char* kBakeEffect = "shaders/ZAD/TerrainBake.fx";
const char* const kBakedError = "Baked Terrain";

// "DiffuseMap", "SplatMap", "PatchMapping", "SplatMapping", "DiffTransX",
// "DiffTransY".
class BakingShaderData final : public IShaderData {
public:
    // The enumerators index both kNames and m_h, so the names must stay in this order; kCount
    // sizes both arrays.
    enum { kDiffuseMap, kSplatMap, kPatchMapping, kSplatMapping, kDiffTransX, kDiffTransY, kCount };
    void Apply(Shader& shader) override
    {
        static const char* const kNames[kCount] = {"DiffuseMap", "SplatMap",   "PatchMapping",
                                                   "SplatMapping", "DiffTransX", "DiffTransY"};
        // Without an effect the handles become 0, and SetVec and SetTex skip a handle of 0.
        gfx::fx::Effect* pFX = shader.GetEffect();
        for (int i = 0; i < kCount; ++i)
            m_h[i] = pFX ? pFX->FindParam(kNames[i]) : 0;
    }
    // DataOf creates the object with new and keeps no pointer to it, so its deletion has to lie
    // with the shader.
    bool IsOwnedByShader() const override { return true; }
    ParamHandle m_h[kCount] = {};
};

// Everything that belongs to one initialised terrain. Release resets it by assigning a fresh
// State, so a new field needs a default that means "nothing there".
struct State {
    bool m_bInit = false;
    int m_nWidth = 0, m_nHeight = 0;
    // Negative means no target; Update then draws nothing.
    int m_nTarget = -1;
    // RGB565 images in system memory, full size first. They are the source for both the texture
    // and the saved file.
    std::vector<std::vector<uint16_t>> m_Levels;
    gfx::Ref<gfx::Texture> m_pTexture;
    // Set by a successful load and used up by the next Update, which then leaves the file's
    // picture alone instead of baking over it.
    bool m_bLoaded = false;
    bool m_bBaked = false; // the level-0 image holds a bake or a file
    // Not empty means a save is waiting. Save clears it only after the file is written, so a
    // failed save is tried again by a later Update.
    std::string m_SavePath;
    gfx::Ref<gfx::Layout> m_pLayout;
    ZUB::RCPtr<Shader> m_pShader;
    // Only compared with the current owner to notice a change, not followed, so it may outlast the
    // terrain it points to.
    const Terrain* m_pOwner = nullptr;
    // True from Init until a file is loaded or an Update has drawn; OnFrameBegin treats it as a
    // lost texture while the baked terrain is in use.
    bool m_bFullPending = false;
    int m_nMinimapTarget = -1;
    bool m_bMinimapBaked = false;
};

// One object for the whole run, reset in place. A State& taken before Init or Release therefore
// stays valid, which OnFrameBegin relies on.
State& S()
{
    static State s;
    return s;
}

// The refresh times outlive a realm's module state.
RefreshRule s_Rule;

uint32_t SessionTime() { return ::g_pGameSession ? ::g_pGameSession->GetRealTime() : ZUB::GetTickCount(); }
// Time source for the refresh rule; SetClock can replace it.
ClockFn s_pfnClock = SessionTime;

// Owns copies of the folder and the occluders, so whoever posts the request need not keep them
// alive.
struct Posted {
    Request m_Kind;
    std::string m_Folder;
    std::vector<TerrainAO::Occluder> m_Occluders;
};
// Guards s_Requests and nothing else.
std::mutex s_RequestLock;
std::vector<Posted> s_Requests;

// Attaches the data on first use. The cast holds only as long as nobody else attaches a different
// data type to this shader.
BakingShaderData* DataOf(Shader& s)
{
    if (!s.GetShaderData())
        s.SetShaderData(new BakingShaderData());
    return static_cast<BakingShaderData*>(s.GetShaderData());
}

// n is one of the BakingShaderData enumerators. A parameter the effect does not have is silently
// left out.
void SetVec(Shader& s, int n, const gfx::Vec4& v)
{
    if (const ParamHandle h = DataOf(s)->m_h[n])
        s.GetEffect()->SetVector(h, v);
}

void SetTex(Shader& s, int n, gfx::Texture* p)
{
    if (const ParamHandle h = DataOf(s)->m_h[n])
        s.SetTexture(p, h);
}

// Keeps the shader in State, so Release drops it. After a failed compile m_pShader stays empty:
// the caller gets null and the next call tries again.
Shader* BakingShader()
{
    State& s = S();
    if (s.m_pShader)
        return s.m_pShader.Get();
    ShaderDefines defines;
    ParseShaderKey(kBakeEffect, defines);
    if (IShaderCache* pCache = GetShaderCache()) {
        pCache->GetShader(s.m_pShader, kBakeEffect, defines, true);
    } else {
        ZUB::RCPtr<Shader> p(new Shader());
        if (p->CompileFromSource(kBakeEffect, 0x510, defines))
            s.m_pShader = p;
    }
    if (s.m_pShader)
        DataOf(*s.m_pShader);
    return s.m_pShader.Get();
}

// Counts the levels whose sides are both at least 4, so each has at least one full DXT1 block each
// way. 2048 x 2048 gives 10 levels, the last 4 x 4; 2048 x 512 gives 8.
int LevelCount(int w, int h)
{
    int n = 0;
    while ((w >> n) > 3 && (h >> n) > 3)
        ++n;
    return n;
}

// The folder with a closing separator, as the pack functions take it.
std::string WithSeparator(const char* szFolder)
{
    std::string f = szFolder ? szFolder : "";
    // An empty folder stays empty and does not turn into a path starting at the root.
    if (!f.empty() && f.back() != '/' && f.back() != '\\')
        f += '/';
    return f;
}

// Put together byte by byte, so it reads little-endian values at any alignment and on any host.
uint32_t Get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// One patch: the base type, then every other type present, blended.
void BakePatch(int c, int r, const gfx::Vec4& mapping, ZOK::Terrain& terrain, TerrainRenderer& renderer, Shader& sh)
{
    // Corners of a unit square in fan order, as x, y pairs of shorts. PatchMapping scales and
    // moves the square to the patch's place in the target.
    static const int16_t kQuad[8] = {0, 0, 0, 1, 1, 1, 1, 0};
    gfx::Device* d = RenderDevice::GetGfxDevice();
    SetVec(sh, BakingShaderData::kPatchMapping, mapping);
    const int nTypes = renderer.GetTypeCount(), nBase = renderer.GetBaseType();
    sh.BeginPass(0);
    bool bSplatPass = false;
    for (int k = 0; k < nTypes; ++k) {
        // Puts the base type first and the rest in rising order. With four types and nBase = 2, k
        // = 0, 1, 2, 3 gives 2, 0, 1, 3.
        const int t = k == 0 ? nBase : (k <= nBase ? k - 1 : k);
        if (k > 0) {
            // The base is drawn with pass 0; pass 1 is opened once, at the first other type, and
            // stays open for the rest of the patch.
            if (!bSplatPass) {
                sh.EndPass();
                // An effect with a single pass can draw the base only. Pass 0 is already closed
                // here, so returning leaves no pass open.
                if (sh.GetPassCount() < 2)
                    return;
                sh.BeginPass(1);
                bSplatPass = true;
            }
            if (!TerrainSplat::IsTypePresent(c, r, t))
                continue;
            gfx::Vec4 remap;
            gfx::Texture* pAtlas = TerrainSplat::GetSplatRemap(c, r, t, remap);
            // A type without a splat texture has no weights to blend with and is left out.
            if (!pAtlas)
                continue;
            SetTex(sh, BakingShaderData::kSplatMap, pAtlas);
            SetVec(sh, BakingShaderData::kSplatMapping, remap);
        }
        const TerrainTypeTextures& tt = renderer.GetTypeTextures(t);
        float lx = std::clamp(tt.m_fTiles, 0.0f, 40.0f), ly = lx;
        // A pre-drawn type is stretched over the terrain instead of tiled. With a width of 256 lx
        // is 16 / 256 = 1/16, so the offset c * lx reaches 1 at column 16. The angle below still
        // applies.
        if (tt.m_bPreDrawn) {
            lx = 16.0f / float(std::max(1, terrain.GetWidth()));
            ly = 16.0f / float(std::max(1, terrain.GetHeight()));
        }
        // Degrees to radians, the factor being pi / 180.
        const float a = float(std::clamp(tt.m_nAngle, 0, 360)) * 0.017453292f;
        // The last component is where the patch starts in the tiling, so the pattern runs on
        // across patch borders. At angle 0 with lx = 2.5, column 2 covers 5 to 7.5 and column 3
        // starts at 7.5.
        SetVec(sh, BakingShaderData::kDiffTransX,
               gfx::Vec4{std::cos(a) * lx, -std::sin(a) * lx, 0.0f, float(c) * lx});
        SetVec(sh, BakingShaderData::kDiffTransY, gfx::Vec4{std::sin(a) * ly, std::cos(a) * ly, 0.0f, float(r) * ly});
        SetTex(sh, BakingShaderData::kDiffuseMap,
               tt.m_nDiffuse >= 0 && TextureManager::Exists() ? TextureManager::GetD3DTexture(tt.m_nDiffuse) : nullptr);
        // The parameters were changed inside an open pass, so they must be committed before the
        // draw can see them. A failure is logged and the draw still goes ahead.
        if (gfx::Failed(sh.CommitChanges()))
            ZUB_LOG_ERROR(g_dcZAD, "Shader::CommitChanges() failed");
        d->DrawFromMemory(gfx::Primitive::TriangleFan, 2, kQuad, 4);
    }
    // Closes whichever pass is open: pass 0 if there was only the base type, otherwise pass 1.
    sh.EndPass();
}

// One tile of the target: every patch meeting it.
void BakeTile(int tx, int ty, ZOK::Terrain& terrain, TerrainRenderer& renderer)
{
    // tx and ty are the tile's origin in texels of level 0. If the shader or device is missing,
    // the function returns before it touches the target.
    State& s = S();
    Shader* pShader = BakingShader();
    gfx::Device* d = RenderDevice::GetGfxDevice();
    if (!pShader || !d)
        return;
    d->SetLayout(s.m_pLayout.Get());
    pShader->BeginShader();
    d->Clear(gfx::Clear::Target, gfx::Color(0xFF00FFFFu), 1.0f, 0, nullptr, 0);
    // At least one patch each way, so the divisions below hold on a terrain smaller than a patch.
    const int pa = std::max(1, terrain.GetWidth() / kPatchSamples), pd = std::max(1, terrain.GetHeight() / kPatchSamples);
    const float T = float(kTileSize), W = float(s.m_nWidth), H = float(s.m_nHeight);
    // Size of one patch in the tile's clip space, which is 2 wide. With W = 2048, a tile of 512
    // and 64 patches it is 2 * 4 / 64 = 0.125. sy is negative because clip y grows upwards while
    // rows grow downwards.
    const float sx = 2.0f * W / T / float(pa), sy = -2.0f * H / T / float(pd);
    // First and last patch touching the tile, both inclusive. With 64 patches over 2048 texels and
    // a 512 tile at tx = 512, c0 is 16 and c1 is (1024 * 64 - 1) / 2048 = 31; without the - 1 the
    // neighbouring patch 32 would be drawn as well.
    const int c0 = tx * pa / s.m_nWidth, c1 = std::min(pa - 1, ((tx + kTileSize) * pa - 1) / s.m_nWidth);
    const int r0 = ty * pd / s.m_nHeight, r1 = std::min(pd - 1, ((ty + kTileSize) * pd - 1) / s.m_nHeight);
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c) {
            // The patch's texel rectangle relative to the tile origin,
            // moved by half a texel: the device keeps Direct3D 9's pixel
            // centres, which lie on whole coordinates.
            const float left = -1.0f - 1.0f / T + (float(c) * W / float(pa) - float(tx)) * 2.0f / T;
            const float top = 1.0f + 1.0f / T - (float(r) * H / float(pd) - float(ty)) * 2.0f / T;
            BakePatch(c, r, gfx::Vec4{left, top, sx, sy}, terrain, renderer, *pShader);
        }
    pShader->EndShader();
    // Update reads the tile through the target's texture, so the drawing has to be resolved into
    // it first.
    RenderDevice::ResolveRenderTarget(s.m_nTarget);
}

ZUB::ErrorCategory WriteBaked(const std::string& folder, const std::vector<uint8_t>& bytes)
{
    ZUB::RCPtr<ZUB::IFileSystem> pPack;
    if (ZUB::ErrorCategory e = OpenTerrainPack(folder.c_str(), pPack))
        return e;
    // From here on errors are carried in e instead of returned at once, so the pack is closed on
    // every way out.
    ZUB::ErrorCategory e = nullptr;
    ZUB::RCPtr<ZUB::IBlock> pEntry;
    e = pPack->Open(pEntry, kBakedFile, ZUB::FS::ofWrite | ZUB::FS::ofCreate | ZUB::FS::ofTruncate);
    if (!e)
        e = pEntry->SetSize(uint32_t(bytes.size()));
    if (!e)
        e = pEntry->Write(0, bytes.data(), uint32_t(bytes.size()));
    // The entry is released before the pack it came from, and both before CloseTerrainPack.
    pEntry = nullptr;
    pPack = nullptr;
    CloseTerrainPack();
    return e;
}

} // namespace

uint16_t Average565(uint16_t a, uint16_t b, uint16_t c, uint16_t d)
{
    // The + 2 rounds to the nearest value: 31, 31, 30, 30 give 124 / 4 = 31. Each channel is
    // averaged alone, because a sum of packed values would carry into its neighbour.
    const uint32_t r = ((a >> 11) + (b >> 11) + (c >> 11) + (d >> 11) + 2) / 4;
    const uint32_t g = (((a >> 5) & 63) + ((b >> 5) & 63) + ((c >> 5) & 63) + ((d >> 5) & 63) + 2) / 4;
    const uint32_t bl = ((a & 31) + (b & 31) + (c & 31) + (d & 31) + 2) / 4;
    return uint16_t(r << 11 | g << 5 | bl);
}

uint16_t To565(uint8_t b, uint8_t g, uint8_t r)
{
    // Takes blue first, matching the byte order of the tiles read back. The + 127 rounds to
    // nearest: 255 becomes 31 and 128 becomes 4095 / 255 = 16.
    return uint16_t(((r * 31 + 127) / 255) << 11 | ((g * 63 + 127) / 255) << 5 | ((b * 31 + 127) / 255));
}

bool Init(int nWidth, int nHeight, ZOK::Terrain& terrain, const char* szRealmFolder)
{
    // Drops the targets, images and any waiting save of the previous terrain before new ones are
    // made.
    Release();
    State& s = S();
    gfx::Device* d = RenderDevice::GetGfxDevice();
    // A side below 4 would give no levels at all, and later code indexes m_Levels[0] without
    // asking.
    if (!d || nWidth < 4 || nHeight < 4)
        return false;
    s.m_nWidth = nWidth;
    s.m_nHeight = nHeight;
    RenderTargetDesc desc;
    desc.m_nWidth = desc.m_nHeight = kTileSize;
    desc.m_nColorKind = 0;
    desc.m_nDepthMode = 0;
    desc.m_ColorFormat = gfx::Format::A8R8G8B8;
    desc.m_Name = ZUB::InternedStr("baked");
    // A failed target does not fail Init; Update checks the index and returns, while loading a
    // file still works.
    s.m_nTarget = RenderDevice::CreateRenderTarget(desc);
    RenderTargetDesc minimap;
    minimap.m_nWidth = minimap.m_nHeight = kMinimapSize;
    minimap.m_nColorKind = 0;
    minimap.m_nDepthMode = 0;
    minimap.m_ColorFormat = gfx::Format::R5G6B5;
    minimap.m_Name = ZUB::InternedStr("terrain_minimap");
    s.m_nMinimapTarget = RenderDevice::CreateRenderTarget(minimap);
    if (s.m_nMinimapTarget < 0)
        ZUB_LOG_ERROR(g_dcZAD, "the terrain minimap target cannot be created");
    // A new realm's minimap is drawn again.
    s_Rule.MarkMinimapDirty();
    const int nLevels = LevelCount(nWidth, nHeight);
    s.m_Levels.resize(size_t(nLevels));
    for (int i = 0; i < nLevels; ++i)
        s.m_Levels[size_t(i)].assign(size_t(nWidth >> i) * size_t(nHeight >> i), 0);
    // A texture that cannot be made is tolerated too: the images are kept and saved as usual, and
    // UploadMips returns at once.
    if (d->CreateTexture(uint32_t(nWidth), uint32_t(nHeight), 0, 0, gfx::Format::DXT1, gfx::Pool::Managed,
                         s.m_pTexture) != gfx::Result::Ok)
        s.m_pTexture = nullptr;
    // One pair of shorts per vertex, which has to match kQuad in BakePatch.
    const gfx::VertexElement decl[] = {{0, 0, gfx::kDeclShort2, 0, gfx::kUsagePosition, 0}, gfx::kDeclEnd};
    d->CreateLayout(decl, s.m_pLayout);
    // Set before the Load below, which refuses to run on an uninitialised state.
    s.m_bInit = true;
    s.m_bFullPending = true;
    const std::string folder = WithSeparator(szRealmFolder);
    // A pack that is absent or unreadable is no failure of Init. m_bFullPending then stays set, so
    // the picture is baked instead.
    if (szRealmFolder && *szRealmFolder && TerrainPackExists(folder.c_str()))
        s.m_bLoaded = Load(szRealmFolder) == nullptr;
    return true;
}

void Release()
{
    State& s = S();
    if (s.m_nTarget >= 0)
        RenderDevice::ReleaseRenderTarget(s.m_nTarget);
    if (s.m_nMinimapTarget >= 0)
        RenderDevice::ReleaseRenderTarget(s.m_nMinimapTarget);
    // Lets go of the texture, shader, layout and images and forgets the owner. The queued requests
    // and the refresh rule are not part of State and live on.
    s = State();
}

bool IsInitialised() { return S().m_bInit; }
// Null until level 0 holds a bake or a loaded file, so the zeroed images made by Init are not
// shown.
gfx::Texture* GetTexture() { return S().m_bBaked ? S().m_pTexture.Get() : nullptr; }
int GetLevelCount() { return int(S().m_Levels.size()); }
// The index is not checked and must lie in 0 .. GetLevelCount() - 1. Init and Release end the life
// of the returned reference.
const std::vector<uint16_t>& GetLevel(int i) { return S().m_Levels[size_t(i)]; }
bool IsLoaded() { return S().m_bLoaded; }
const std::string& GetSavePath() { return S().m_SavePath; }
int GetTargetIndex() { return S().m_nTarget; }
int GetWidth() { return S().m_nWidth; }
int GetHeight() { return S().m_nHeight; }

bool ReadBakedDds(const uint8_t* p, size_t n, int w, int h, std::vector<uint16_t>& out)
{
    const size_t nPixels = size_t(w) * size_t(h);
    // The signature of 4 bytes and the header of 124 make 128, where the texels begin. The length
    // is tested first so the reads stay inside the buffer.
    if (n < 128 || Get32(p) != 0x20534444u || Get32(p + 4) != 124) {
        ZUB::SetError(kBakedError, "not a DDS file");
        return false;
    }
    // The size must match exactly, as nothing is rescaled. Comparing in 64 bits keeps a huge
    // unsigned value from turning negative.
    if (int64_t(Get32(p + 12)) != h || int64_t(Get32(p + 16)) != w) {
        ZUB::SetError(kBakedError, "%u x %u texels, %d x %d expected", Get32(p + 16), Get32(p + 12), w, h);
        return false;
    }
    // Pixel format: uncompressed RGB, 16 bits, the 5-6-5 masks.
    const uint8_t* pf = p + 76;
    if (Get32(pf) != 32 || !(Get32(pf + 4) & 0x40) || (Get32(pf + 4) & 0x4) || Get32(pf + 12) != 16 ||
        Get32(pf + 16) != 0xF800 || Get32(pf + 20) != 0x07E0 || Get32(pf + 24) != 0x001F) {
        ZUB::SetError(kBakedError, "not an RGB565 DDS file");
        return false;
    }
    // n is at least 128 here, so the subtraction cannot wrap. Longer files pass and what follows
    // the first image is ignored; rows are taken as packed, 2 bytes a texel.
    if (n - 128 < nPixels * 2) {
        ZUB::SetError(kBakedError, "%zu bytes of texels, %zu expected", n - 128, nPixels * 2);
        return false;
    }
    // out is touched only after all checks have passed, so a refused file leaves it unchanged.
    out.resize(nPixels);
    for (size_t i = 0; i < nPixels; ++i)
        out[i] = uint16_t(p[128 + i * 2] | p[129 + i * 2] << 8);
    return true;
}

ZUB::ErrorCategory Load(const char* szFolder)
{
    State& s = S();
    if (!s.m_bInit)
        return ZUB::SetError(kBakedError, "no baked terrain");
    const std::string folder = WithSeparator(szFolder);
    ZUB::RCPtr<ZUB::IFileSystem> pPack;
    if (ZUB::ErrorCategory e = OpenTerrainPack(folder.c_str(), pPack))
        return e;
    std::vector<uint8_t> bytes;
    ZUB::RCPtr<ZUB::IBlock> pEntry;
    ZUB::ErrorCategory e = pPack->Open(pEntry, kBakedFile, ZUB::FS::ofRead | ZUB::FS::ofShareRead);
    // A failed open or read is reported further down, once the pack has been closed.
    if (!e) {
        bytes.resize(pEntry->GetSize());
        e = bytes.empty() ? nullptr : pEntry->Read(0, bytes.data(), uint32_t(bytes.size()));
    }
    pEntry = nullptr;
    pPack = nullptr;
    CloseTerrainPack();
    if (e)
        return e;
    std::vector<uint16_t> image;
    if (!ReadBakedDds(bytes.data(), bytes.size(), s.m_nWidth, s.m_nHeight, image)) {
        // The images keep what they held; the first Update bakes.
        ZUB_LOG_ERROR(g_dcZAD, "failed to load baked terrain texture! %s", ZUB::GetLastErrorText());
        // ReadBakedDds has already set the error text, so only the category is passed on.
        return kBakedError;
    }
    s.m_Levels[0] = std::move(image);
    // Levels first, upload second: UploadMips compresses whatever the images hold at that moment.
    BuildMips(0, 0, s.m_nWidth, s.m_nHeight);
    UploadMips(0, 0, s.m_nWidth, s.m_nHeight);
    s.m_bBaked = true;
    // Makes the next Update keep this picture instead of drawing over it.
    s.m_bLoaded = true;
    s.m_bFullPending = false;
    return nullptr;
}

void BuildMips(int x0, int y0, int x1, int y1)
{
    State& s = S();
    // Runs from large to small because each level is averaged from the one just finished.
    for (int i = 1; i < int(s.m_Levels.size()); ++i) {
        const int w = s.m_nWidth >> i, wu = s.m_nWidth >> (i - 1);
        const int lx0 = x0 >> i, ly0 = y0 >> i;
        // The start is rounded down and the end up, so each texel with a changed parent is redone.
        // For 5 .. 9 (end excluded) level 1 redoes 2 .. 4 and level 2 redoes 1 and 2.
        const int lx1 = std::min(w, (x1 + (1 << i) - 1) >> i), ly1 = std::min(s.m_nHeight >> i, (y1 + (1 << i) - 1) >> i);
        const std::vector<uint16_t>& up = s.m_Levels[size_t(i - 1)];
        std::vector<uint16_t>& l = s.m_Levels[size_t(i)];
        for (int y = ly0; y < ly1; ++y)
            for (int x = lx0; x < lx1; ++x) {
                // Indexed with the parent's width. x < w and w = wu / 2 keep the right neighbour 2
                // * x + 1 inside the row, also when wu is odd.
                const size_t u = size_t(2 * y) * size_t(wu) + size_t(2 * x);
                l[size_t(y) * size_t(w) + size_t(x)] = Average565(up[u], up[u + 1], up[u + size_t(wu)], up[u + size_t(wu) + 1]);
            }
    }
}

void UploadMips(int x0, int y0, int x1, int y1)
{
    State& s = S();
    if (!s.m_pTexture)
        return;
    std::vector<uint8_t> rgba, blocks;
    for (int i = 0; i < int(s.m_Levels.size()); ++i) {
        const int w = s.m_nWidth >> i, h = s.m_nHeight >> i;
        // DXT1 can only be replaced in whole 4 x 4 blocks, so the rectangle grows to block
        // borders: 5 .. 9 becomes 4 .. 12. The extra texels come from the image and keep their
        // colour.
        const int lx0 = (x0 >> i) & ~3, ly0 = (y0 >> i) & ~3;
        const int lx1 = std::min(w, (((x1 + (1 << i) - 1) >> i) + 3) & ~3);
        const int ly1 = std::min(h, (((y1 + (1 << i) - 1) >> i) + 3) & ~3);
        if (lx1 <= lx0 || ly1 <= ly0)
            continue;
        const int rw = lx1 - lx0, rh = ly1 - ly0;
        rgba.resize(size_t(rw) * size_t(rh) * 4);
        const std::vector<uint16_t>& l = s.m_Levels[size_t(i)];
        for (int y = 0; y < rh; ++y)
            for (int x = 0; x < rw; ++x) {
                const uint16_t v = l[size_t(ly0 + y) * size_t(w) + size_t(lx0 + x)];
                uint8_t bgr[3];
                Terrain::ExpandRGB565(v, bgr);
                uint8_t* t = &rgba[(size_t(y) * size_t(rw) + size_t(x)) * 4];
                // ExpandRGB565 gives blue first while squish reads red first, so the two are
                // swapped; alpha is opaque to avoid DXT1's transparent texels.
                t[0] = bgr[2], t[1] = bgr[1], t[2] = bgr[0], t[3] = 255;
            }
        blocks.resize(size_t(rw / 4) * size_t(rh / 4) * 8);
        squish::CompressImage(rgba.data(), rw, rh, blocks.data(), squish::kDxt1 | squish::kColourRangeFit);
        gfx::LockedRect lr;
        // A level that cannot be locked is skipped and keeps its old blocks; the other levels are
        // still uploaded.
        if (s.m_pTexture->Lock(uint32_t(i), lr, nullptr, 0) != gfx::Result::Ok || !lr.m_pBits)
            continue;
        // The whole level is locked, so the target address is worked out by hand: the pitch counts
        // one row of blocks and each block takes 8 bytes. lx0 = 8 starts 16 bytes into the row.
        for (int by = 0; by < rh / 4; ++by)
            std::memcpy(static_cast<uint8_t*>(lr.m_pBits) + size_t(ly0 / 4 + by) * size_t(lr.m_nPitch) + size_t(lx0 / 4) * 8,
                        blocks.data() + size_t(by) * size_t(rw / 4) * 8, size_t(rw / 4) * 8);
        s.m_pTexture->Unlock(uint32_t(i));
    }
}

void Update(const ZUB::Box& box, ZOK::Terrain& terrain, TerrainRenderer& renderer)
{
    State& s = S();
    if (!s.m_bInit)
        return;
    // Happens once per load: the flag is cleared, so the following call bakes normally.
    if (s.m_bLoaded) {
        // The file's texture stays; a save asked for meanwhile writes it.
        s.m_bLoaded = false;
        if (!s.m_SavePath.empty())
            if (Save())
                ZUB_LOG_ERROR(g_dcZAD, "saving the baked terrain failed: %s", ZUB::GetLastErrorText());
        return;
    }
    // At least 1, since both are divisors. They are 64-bit because a coordinate of 2000000 times
    // 2048 no longer fits in 32 bits.
    const int64_t ww = std::max(1, terrain.GetWorldWidth()), wh = std::max(1, terrain.GetWorldHeight());
    const int x0 = int(std::clamp<int64_t>(int64_t(box.min.x) * s.m_nWidth / ww, 0, s.m_nWidth));
    const int y0 = int(std::clamp<int64_t>(int64_t(box.min.y) * s.m_nHeight / wh, 0, s.m_nHeight));
    // Rounded up where the start is rounded down, so partly covered texels are included. With 100
    // units to a texel, a box from 150 to 250 gives x0 = 1 and x1 = 3, that is texels 1 and 2.
    const int x1 = int(std::clamp<int64_t>((int64_t(box.max.x) * s.m_nWidth + ww - 1) / ww, 0, s.m_nWidth));
    const int y1 = int(std::clamp<int64_t>((int64_t(box.max.y) * s.m_nHeight + wh - 1) / wh, 0, s.m_nHeight));
    if (x1 <= x0 || y1 <= y0)
        return;
    gfx::Device* d = RenderDevice::GetGfxDevice();
    if (!d || s.m_nTarget < 0)
        return;
    // Remembered so the caller's target can be put back; if none was set, the main target is used.
    const int nPrevious = RenderDevice::GetCurrentRenderTarget();
    RenderDevice::SetRenderTarget(s.m_nTarget);
    // Before the frame's scene (frame begin): the bake is a scene of its own.
    RenderDevice::BeginScene();
    d->SetState(gfx::RS::ZEnable, 0);
    std::vector<uint8_t> bytes;
    // Starts at the tile border at or before the rectangle. A tile is always drawn whole, but only
    // its part inside the rectangle is copied to level 0.
    for (int ty = y0 / kTileSize * kTileSize; ty < y1; ty += kTileSize)
        for (int tx = x0 / kTileSize * kTileSize; tx < x1; tx += kTileSize) {
            BakeTile(tx, ty, terrain, renderer);
            // If a tile cannot be read back its texels keep their former values and the next tile
            // goes on.
            if (gfx::Failed(gfx::img::ReadLevelBytes(*d, RenderDevice::GetRenderTargetTexture(s.m_nTarget), 0, bytes)) ||
                bytes.size() < size_t(kTileSize) * kTileSize * 4)
                continue;
            const int cx0 = std::max(x0, tx), cx1 = std::min(x1, tx + kTileSize);
            const int cy0 = std::max(y0, ty), cy1 = std::min(y1, ty + kTileSize);
            std::vector<uint16_t>& l0 = s.m_Levels[0];
            for (int y = cy0; y < cy1; ++y)
                for (int x = cx0; x < cx1; ++x) {
                    // Tile-relative position, 4 bytes a texel in the order blue, green, red,
                    // alpha.
                    const uint8_t* p = &bytes[(size_t(y - ty) * kTileSize + size_t(x - tx)) * 4];
                    l0[size_t(y) * size_t(s.m_nWidth) + size_t(x)] = To565(p[0], p[1], p[2]);
                }
        }
    d->SetState(gfx::RS::ZEnable, 1);
    RenderDevice::EndScene();
    RenderDevice::MarkRenderTargetContent(s.m_nTarget);
    RenderDevice::SetRenderTarget(nPrevious >= 0 ? nPrevious : RenderDevice::GetMainRenderTarget());
    s.m_bFullPending = false;
    // Save writes level 0 alone, which is complete at this point, so it does not need the smaller
    // levels.
    if (!s.m_SavePath.empty()) {
        if (Save())
            ZUB_LOG_ERROR(g_dcZAD, "saving the baked terrain failed: %s", ZUB::GetLastErrorText());
        if (s.m_bBaked)
            return;
    }
    BuildMips(x0, y0, x1, y1);
    UploadMips(x0, y0, x1, y1);
    s.m_bBaked = true;
}

ZUB::ErrorCategory RequestSave(const char* szFolder)
{
    // Nothing is written yet: the folder is only noted, and a later Update calls Save. A second
    // request replaces the folder of a waiting one, and an empty folder means no save is waiting.
    const std::string folder = szFolder ? szFolder : "";
    const std::string file = WithSeparator(szFolder) + kTerrainPackName;
    // The check covers the full path of the pack file; a refused path leaves an earlier request in
    // place.
    if (ZUB::ErrorCategory e = ZUB::CheckEnginePath(std::string_view(file)))
        return e;
    S().m_SavePath = folder;
    return nullptr;
}

ZUB::ErrorCategory Save()
{
    State& s = S();
    gfx::Device* d = RenderDevice::GetGfxDevice();
    if (s.m_SavePath.empty() || !d || s.m_Levels.empty())
        return ZUB::SetError(kBakedError, "nothing to save");
    gfx::Ref<gfx::Texture> pImage;
    // Same texel format as the images, so rows are copied without conversion, one at a time
    // because the pitch may be wider than a row.
    if (d->CreateTexture(uint32_t(s.m_nWidth), uint32_t(s.m_nHeight), 1, 0, gfx::Format::R5G6B5, gfx::Pool::SystemMem,
                         pImage) != gfx::Result::Ok)
        return ZUB::SetError(kBakedError, "no image to write");
    gfx::LockedRect lr;
    if (pImage->Lock(0, lr, nullptr, 0) != gfx::Result::Ok || !lr.m_pBits)
        return ZUB::SetError(kBakedError, "the image cannot be locked");
    for (int y = 0; y < s.m_nHeight; ++y)
        std::memcpy(static_cast<uint8_t*>(lr.m_pBits) + size_t(y) * size_t(lr.m_nPitch),
                    s.m_Levels[0].data() + size_t(y) * size_t(s.m_nWidth), size_t(s.m_nWidth) * 2);
    pImage->Unlock(0);
    std::vector<uint8_t> bytes;
    if (gfx::Failed(gfx::img::SaveDds(*d, pImage.Get(), bytes)))
        return ZUB::SetError(kBakedError, "the DDS file cannot be made");
    if (ZUB::ErrorCategory e = WriteBaked(WithSeparator(s.m_SavePath.c_str()), bytes))
        return e;
    // Cleared only after a successful write; any earlier return keeps the request waiting.
    s.m_SavePath.clear();
    return nullptr;
}

void ExpandRGB565(uint16_t b, uint8_t out[3])
{
    // Output is blue, green, red. Blue and red repeat their own top three bits in the empty low
    // ones, so 31 becomes 248 | 7 = 255 and full brightness is kept.
    out[0] = uint8_t((b << 3) | ((b >> 2) & 7));
    out[1] = uint8_t(((b >> 3) & 0xFC) | ((b >> 8) & 7));
    out[2] = uint8_t((b >> 13) | ((b >> 8) & 0xF8));
}

ZUB::ErrorCategory SaveLevelImage(const char* szPath)
{
    State& s = S();
    // Before Init there is no level 0. After Init the image exists but may still be all zero,
    // which is why OnFrameBegin bakes before asking for this file.
    if (s.m_Levels.empty() || s.m_Levels[0].empty())
        return ZUB::SetError(kBakedError, "no baked terrain image to write to %s", szPath);
    const std::vector<uint16_t>& level = s.m_Levels[0];
    std::vector<uint8_t> pixels(level.size() * 3);
    for (size_t i = 0; i < level.size(); ++i)
        ExpandRGB565(level[i], &pixels[i * 3]);
    return SaveTGAFile(pixels.data(), szPath, uint32_t(s.m_nWidth), uint32_t(s.m_nHeight));
}

// The terrain minimap -------------------------------------------------------------------------

void RenderMinimap(const ZUB::Box& box, ZOK::Terrain& terrain, TerrainRenderer& renderer)
{
    State& s = S();
    gfx::Device* d = RenderDevice::GetGfxDevice();
    const int nColumns = terrain.GetWidth() / kPatchSamples, nRows = terrain.GetHeight() / kPatchSamples;
    // Besides the missing pieces this rules out zero columns, rows and world width, which are used
    // as divisors below.
    if (!s.m_bInit || !d || s.m_nMinimapTarget < 0 || nColumns <= 0 || nRows <= 0 || terrain.GetWorldWidth() <= 0)
        return;
    // Patches are square: one patch size in units for both axes.
    const int nUnits = std::max(1, terrain.GetWorldWidth() / nColumns);
    // Clipping to the terrain comes before the patch numbers are worked out, so only patches that
    // exist are drawn.
    const ZUB::Box b = ZUB::Box::Intersect(box, terrain.GetBounds());
    if (b.max.x <= b.min.x || b.max.y <= b.min.y)
        return;
    // The box's upper edge is excluded, hence the - 1: with 3200 units to a patch, an edge at 6400
    // gives 6399 / 3200 = 1 and patch 2 is not drawn.
    const int px0 = std::max(0, b.min.x / nUnits), px1 = std::min(nColumns - 1, (b.max.x - 1) / nUnits);
    const int py0 = std::max(0, b.min.y / nUnits), py1 = std::min(nRows - 1, (b.max.y - 1) / nUnits);
    // Fetched before the target is switched, so a missing shader leaves no device state to put
    // back.
    Shader* pShader = BakingShader();
    if (!pShader)
        return;
    const int nPrevious = RenderDevice::GetCurrentRenderTarget();
    // Switching targets sets the viewport to the target's size.
    const gfx::Viewport saved = d->GetViewport();
    RenderDevice::SetRenderTarget(s.m_nMinimapTarget);
    RenderDevice::BeginScene();
    d->SetState(gfx::RS::ZEnable, 0);
    d->SetLayout(s.m_pLayout.Get());
    // Nothing is cleared here: patches outside the box keep their picture, which lets a small
    // change redraw just its own patches.
    pShader->BeginShader();
    // World (0, 0) in the first texel, as the baked texture; moved by half
    // a texel like its tiles.
    const float T = float(kMinimapSize);
    const float sx = 2.0f / float(nColumns), sy = -2.0f / float(nRows);
    for (int py = py0; py <= py1; ++py)
        for (int px = px0; px <= px1; ++px)
            BakePatch(px, py, gfx::Vec4{-1.0f - 1.0f / T + float(px) * sx, 1.0f + 1.0f / T + float(py) * sy, sx, sy},
                      terrain, renderer, *pShader);
    pShader->EndShader();
    d->SetState(gfx::RS::ZEnable, 1);
    RenderDevice::EndScene();
    RenderDevice::ResolveRenderTarget(s.m_nMinimapTarget);
    RenderDevice::MarkRenderTargetContent(s.m_nMinimapTarget);
    RenderDevice::SetRenderTarget(nPrevious >= 0 ? nPrevious : RenderDevice::GetMainRenderTarget());
    // Comes after the target is restored, because that switch sets a viewport of its own.
    d->SetViewport(saved);
    s.m_bMinimapBaked = true;
}

gfx::Texture* GetMinimapTexture()
{
    const State& s = S();
    // Null until RenderMinimap has run once since Init, so an undrawn target is not handed out.
    return s.m_bMinimapBaked && s.m_nMinimapTarget >= 0 ? RenderDevice::GetRenderTargetTexture(s.m_nMinimapTarget)
                                                        : nullptr;
}

int GetMinimapTarget() { return S().m_nMinimapTarget; }

RefreshRule::Due RefreshRule::Step(uint32_t nNow, bool bMinimapLost, bool bBakedLost)
{
    Due due;
    // Lost content is redrawn at once. Otherwise a change waits until more than 1000 has passed
    // since the last minimap and more than 500 since the last bake. The unsigned differences stay
    // right when the clock wraps.
    if (bMinimapLost || (m_bMinimapDirty && nNow - m_nLastMinimap > 1000 && nNow - m_nLastBaked > 500)) {
        due.m_bMinimap = true;
        m_bMinimapDirty = false;
        // Also holds back the bake tested next, which spreads the work over frames. If both are
        // dirty and long idle at 5000, the minimap is due then and the bake at the first step
        // after 5500.
        m_nLastMinimap = nNow;
    }
    // Against the minimap time just set.
    if (bBakedLost || (m_bBakedDirty && nNow - m_nLastBaked > 1000 && nNow - m_nLastMinimap > 500)) {
        due.m_bBaked = true;
        m_bBakedDirty = false;
        m_nLastBaked = nNow;
    }
    return due;
}

RefreshRule& GetRefreshRule() { return s_Rule; }

// Null puts the session clock back.
void SetClock(ClockFn pfn) { s_pfnClock = pfn ? pfn : SessionTime; }

// Requests ------------------------------------------------------------------------------------

void PostRequest(Request kind, const std::string& folder, std::vector<TerrainAO::Occluder> occluders)
{
    // Nothing is carried out here; the request waits for the next OnFrameBegin, which takes
    // requests in the order posted.
    std::lock_guard<std::mutex> lock(s_RequestLock);
    s_Requests.push_back(Posted{kind, folder, std::move(occluders)});
}

void OnFrameBegin(Terrain& owner, TerrainRenderer& renderer, const ZUB::Box& types)
{
    State& s = S();
    ZOK::Terrain& terrain = owner.GetEngineTerrain();
    // If Init fails, the frame ends here and the queued requests stay for the next one, which
    // tries again.
    if (!s.m_bInit || s.m_pOwner != &owner) {
        if (!Init(2048, 2048, terrain, owner.GetRealmFolder().c_str()))
            return;
        // Must follow Init, whose Release clears the owner.
        S().m_pOwner = &owner;
        // Gives the AO module its device and texture, which the Load below needs. A failed load is
        // ignored because the AO then falls back to its white default.
        TerrainAO::Init(RenderDevice::GetGfxDevice());
        if (!owner.GetRealmFolder().empty())
            (void)TerrainAO::Load(owner.GetRealmFolder().c_str());
    }
    std::vector<Posted> requests;
    {
        std::lock_guard<std::mutex> lock(s_RequestLock);
        // Swapped out under the lock and handled without it, so slow bakes and saves do not hold
        // up a thread posting requests.
        requests.swap(s_Requests);
    }
    for (Posted& r : requests) {
        ZUB::ErrorCategory e = nullptr;
        switch (r.m_Kind) {
        // Only marks the picture; the refresh rule decides below in which frame it is drawn.
        case Request::kBake: s_Rule.MarkBakedDirty(); break;
        case Request::kSaveBaked:
            e = RequestSave(r.m_Folder.c_str());
            // The waiting save is written from Update, so a bake has to be made due for the file
            // to appear.
            s_Rule.MarkBakedDirty();
            break;
        case Request::kLoadBaked: e = Load(r.m_Folder.c_str()); break;
        case Request::kSaveBakedImage:
        case Request::kSaveTerrainTextures: {
            // An image never baked is baked first, so the file shows the
            // terrain.
            if (!s.m_bBaked)
                Update(terrain.GetBounds(), terrain, renderer);
            const bool bBoth = r.m_Kind == Request::kSaveTerrainTextures;
            e = SaveLevelImage(bBoth ? kTerrainDiffuseFile : r.m_Folder.c_str());
            // The normal map is written only if the diffuse picture was, so the first error is the
            // one reported.
            if (!e && bBoth)
                e = owner.SaveNormalMap();
            break;
        }
        case Request::kLoadAO: e = TerrainAO::Load(r.m_Folder.c_str()); break;
        case Request::kSaveAO: {
            // Uses the occluders that came with the request, so the map's objects are not needed
            // on this thread.
            e = TerrainAO::Save(terrain, r.m_Occluders, r.m_Folder.c_str());
            break;
        }
        }
        // A failed request is logged and the ones after it still run.
        if (e)
            ZUB_LOG_ERROR(g_dcZAD, "terrain request for %s failed: %s", r.m_Folder.c_str(), ZUB::GetLastErrorText());
    }
    const bool bUse = g_UseBakedTerrain.m_nValue != 0;
    // The minimap's texels live in its target; the baked texture's in the
    // images, which a device reset keeps, so only a texture never made is
    // lost (and only matters while it is used).
    const bool bMinimapLost = s.m_nMinimapTarget >= 0 &&
                              (!s.m_bMinimapBaked || !RenderDevice::HasRenderTargetContent(s.m_nMinimapTarget));
    // The rule is asked once per frame for both pictures. Whatever is due is redrawn over the full
    // terrain, which covers the changed box types as well; only otherwise is that box drawn on its
    // own.
    const RefreshRule::Due due = s_Rule.Step(s_pfnClock(), bMinimapLost, bUse && s.m_bFullPending);
    if (due.m_bMinimap)
        RenderMinimap(terrain.GetBounds(), terrain, renderer);
    else if (!types.IsEmpty())
        RenderMinimap(types, terrain, renderer);
    // A save is carried out whatever zad.UseBakedTerrain says.
    if (due.m_bBaked && (bUse || !s.m_SavePath.empty()))
        Update(terrain.GetBounds(), terrain, renderer);
    else if (bUse && !types.IsEmpty())
        Update(types, terrain, renderer);
}

} // namespace TerrainBaked

} // namespace ZAD
