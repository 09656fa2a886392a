// The baked terrain texture on OpenGL (llvmpipe in the test machines; the
// recording device when no OpenGL exists, which the label says).
//
// BM_BakeOneTile: one 256 x 256 tile of the 2048 x 2048 texture over a
// 513 x 513 realm of four terrain types in bands (about four patches of
// two or three types each drawn into the tile), read back, rounded to
// RGB565, its mips averaged and every level's rectangle compressed to DXT1.
// BM_BakeWholeTexture: all 64 tiles, as after a realm loads without
// "baked.dds" (with zad.UseBakedTerrain set) or for SaveBakedTexture.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "ZAD/device/reRenderDevice.h"
#include "ZAD/shaders/reShader.h"
#include "ZAD/terrain/trTerrainBaked.h"
#include "ZAD/terrain/trTerrainRenderer.h"
#include "ZAD/textures/reTexture.h"
#include "ZAD/textures/reTexture_ll.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/world/geTerrain.h"
#include "ZOK/world/geTerrainTextures.h"
#include "ZUB/fs/fsFileSystem.h"
#include "ZUB/fs/fsNative.h"
#include "ZUB/fs/fsTranslate.h"

namespace {

// Times the re-baking of world rectangles of the baked terrain texture, one tile at a time or the
// whole world at once. Both benchmarks share one Setup, built on first use, which fills a
// temporary folder, opens a render device and then brings up the file system, shaders, textures,
// Lua table, terrain and renderer in the order they need each other. Each timed iteration is a
// single TerrainBaked::Update over terrain that stays the same between iterations, and the
// result's label names the kind of device used.
constexpr int kSamples = 513;

std::string TgaOf(uint8_t r, uint8_t g, uint8_t b)
{
    // An 18-byte TGA header: uncompressed true colour, 64 x 64, 32 bits a pixel, with 8 alpha bits
    // and the first row at the top. The sizes fit in the low bytes, so the high bytes stay zero.
    std::string s(18, '\0');
    s[2] = 2, s[12] = 64, s[14] = 64, s[16] = 32, s[17] = 0x28;
    for (int i = 0; i < 64 * 64; ++i) {
        // Darkens all three channels by the same 0 to 22, so the texture is not one flat colour.
        // 7919 leaves 7 when divided by 23, so pixels 0, 1 and 4 are darkened by 0, 7 and 5.
        const int k = (i * 7919) % 23;
        // TGA stores blue, green, red, alpha. The first pixel of colour (70, 170, 60) is therefore
        // 60, 170, 70, 255.
        s += char(std::max(0, b - k)), s += char(std::max(0, g - k)), s += char(std::max(0, r - k)), s += '\xFF';
    }
    return s;
}

struct Setup {
    Setup()
    {
        // The folder becomes the root of the file system below, so the shader must be copied into
        // it. Files left from an earlier run are overwritten.
        m_Root = std::filesystem::temp_directory_path() / "bench_trTerrainBaked";
        std::filesystem::create_directories(m_Root / "shaders/ZAD");
        std::filesystem::copy_file(std::string(VELLORA_DATA_DIR) + "/../Src/GameData/shaders/ZAD/TerrainBake.fx",
                                   m_Root / "shaders/ZAD/TerrainBake.fx",
                                   std::filesystem::copy_options::overwrite_existing);
        const uint8_t colours[4][3] = {{70, 170, 60}, {210, 180, 120}, {120, 100, 80}, {150, 150, 150}};
        // Writes t0.tga to t3.tga, the names the Lua table below refers to. Each stream is a
        // temporary that closes at the end of its statement, so the files are complete before the
        // texture folders are scanned.
        for (int i = 0; i < 4; ++i)
            std::ofstream(m_Root / std::string(1, 't').append(std::to_string(i)).append(".tga"), std::ios::binary)
                << TgaOf(colours[i][0], colours[i][1], colours[i][2]);
        // The first kind that initialises is kept. When OpenGL fails, its device is destroyed
        // before the next one is made, and the label changes to "null".
        for (gfx::BackendKind kind : {gfx::BackendKind::Gl, gfx::BackendKind::Null}) {
            ZAD::GfxSettings s;
            s.m_Kind = kind;
            ZAD::SetGfxSettings(s);
            m_pDevice = std::make_unique<ZAD::RenderDevice>();
            if (m_pDevice->Init(64, 64, 0, 0))
                break;
            m_pDevice.reset();
            m_szKind = "null";
        }
        ZUB::RCPtr<ZUB::IFileSystem> pNative;
        ZUB::CreateNativeFS(pNative);
        ZUB::RCPtr<ZUB::ITransFS> pTrans;
        ZUB::CreateTransFS(pTrans, (m_Root.string() + "/").c_str(), pNative);
        ZUB::FS::SetRoot(pTrans);
        gfx::Device& d = *ZAD::RenderDevice::GetGfxDevice();
        ZAD::Shader::InitModule(&d);
        ZAD::g_bUseAsyncReader = false;
        ZAD::TextureManager::Create(false);
        ZAD::TextureManager::ScanFolders();
        ZAD::TextureManager::SetDevice(&d);
        ZOK::CreateLuaStateWithHeap(8);
        // The keys 0 to 3 are the values the terrain's type grid takes below. The table must exist
        // before LoadTerrainTextures runs.
        ZOK::RunLuaString(ZOK::g_L, R"(
            TerrainTextures = { terrains = {
                [0] = { name = "A", diffuse = "t0.tga", tiles = 8 },
                [1] = { name = "B", diffuse = "t1.tga", tiles = 6, angle = 30 },
                [2] = { name = "C", diffuse = "t2.tga", tiles = 10 },
                [3] = { name = "D", diffuse = "t3.tga", tiles = 4 },
            } }
        )");
        ZOK::LoadTerrainTextures();
        m_Terrain.Allocate(kSamples, kSamples);
        uint16_t* h = m_Terrain.GetVisibleHeights();
        for (int i = 0; i < kSamples * kSamples; ++i)
            h[i] = 3000;
        uint8_t* t = m_Terrain.GetTypes();
        const int w = m_Terrain.GetCellsX();
        // The sum lies between 0 and 6, so the remainder is never negative and gives a type from 0
        // to 3. Cell (0, 0) gives 4.5, cut to 4, which is type 0.
        for (int y = 0; y < m_Terrain.GetCellsY(); ++y)
            for (int x = 0; x < w; ++x)
                t[x + y * w] = uint8_t(int(std::sin(x * 0.05) * 1.5 + std::cos(y * 0.04) * 1.5 + 3.0) % 4);
        m_pRenderer = std::make_unique<ZAD::TerrainRenderer>(m_Terrain, nullptr);
        m_pRenderer->UpdateChangedTextures();
        ZAD::TerrainBaked::Init(2048, 2048, m_Terrain, nullptr);
    }
    ~Setup()
    {
        // Tears down in reverse order. The shader module and the texture manager were given the
        // device, so both let go of it before it is destroyed. The device is reset by hand because
        // members are otherwise destroyed only after this body, when the file system is already
        // shut down.
        ZAD::TerrainBaked::Release();
        m_pRenderer.reset();
        ZOK::ClearTerrainTextures();
        ZOK::CloseLuaState();
        ZAD::TextureManager::Destroy();
        ZAD::Shader::InitModule(nullptr);
        m_pDevice.reset();
        ZUB::FS::Shutdown();
        std::filesystem::remove_all(m_Root);
    }
    std::filesystem::path m_Root;
    std::unique_ptr<ZAD::RenderDevice> m_pDevice;
    const char* m_szKind = "gl";
    ZOK::Terrain m_Terrain;
    std::unique_ptr<ZAD::TerrainRenderer> m_pRenderer;
};

Setup& S()
{
    // Destroyed at program exit, which also removes the temporary folder.
    static Setup s;
    return s;
}

void BM_BakeOneTile(benchmark::State& state)
{
    // Fetched before the loop, so building the setup is not timed.
    Setup& s = S();
    // Tile (3, 2) of 8 x 8: an eighth of the world a side.
    const int ww = s.m_Terrain.GetWorldWidth() / 8, wh = s.m_Terrain.GetWorldHeight() / 8;
    const ZUB::Box box(ZUB::Point(3 * ww, 2 * wh), ZUB::Point(4 * ww, 3 * wh));
    for (auto _ : state)
        ZAD::TerrainBaked::Update(box, s.m_Terrain, *s.m_pRenderer);
    state.SetLabel(s.m_szKind);
}
BENCHMARK(BM_BakeOneTile)->Unit(benchmark::kMillisecond);

void BM_BakeWholeTexture(benchmark::State& state)
{
    Setup& s = S();
    for (auto _ : state)
        ZAD::TerrainBaked::Update(s.m_Terrain.GetBounds(), s.m_Terrain, *s.m_pRenderer);
    state.SetLabel(s.m_szKind);
}
// The fixed count of two keeps the library from repeating this long bake until its usual minimum
// time is reached.
BENCHMARK(BM_BakeWholeTexture)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
