// realmgen <folder> [name]: writes a small realm into the folder: a 65 x 65
// terrain of rolling hills ("<name>.terrain", base layer), its visible layer
// with ridges stored XORed against the base (".visible.terrain"), a pond
// (".water"), terrain types by height (".type"), the passability grids
// computed from all of it (".grid.land", ".grid.watr", ".grid.gate",
// ".grid.road" and the sailable ".deepwatr") and "mapdata.lua".
//
// Files are written into a private folder inside the target and renamed
// into place one by one, so concurrent builds never see half-written files.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "ZOK/world/geTerrain.h"
#include "ZUB/fs/fsFileSystem.h"
#include "ZUB/fs/fsNative.h"

namespace {

constexpr int kSamples = 65;

int Fail(const char* szWhat)
{
    std::fprintf(stderr, "realmgen: %s\n", szWhat);
    return 1;
}

void Fill(ZOK::Terrain& terrain)
{
    const int w = terrain.GetWidth(), h = terrain.GetHeight();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double fx = x / 8.0, fy = y / 8.0;
            const int base = static_cast<int>(900 + 400 * std::sin(fx) * std::cos(fy * 0.7));
            const int ridge = (x + y) % 16 == 0 ? 40 : 0;
            terrain.GetBaseHeights()[y * w + x] = static_cast<uint16_t>(base);
            terrain.GetVisibleHeights()[y * w + x] = static_cast<uint16_t>(base + ridge);
        }
    // A pond in the low ground around (3000, 6000).
    for (int y = 0; y < terrain.GetWaterHeight(); ++y)
        for (int x = 0; x < terrain.GetWaterWidth(); ++x) {
            const int dx = x * 800 - 3000, dy = y * 800 - 6000;
            if (dx * dx + dy * dy < 2400 * 2400)
                terrain.GetWaterHeights()[y * terrain.GetWaterWidth() + x] = 1000;
        }
    // Grass, sand near the water's level, rock on the heights.
    for (int y = 0; y < terrain.GetCellsY(); ++y)
        for (int x = 0; x < terrain.GetCellsX(); ++x) {
            const int height = terrain.GetBaseHeights()[y * w + x];
            const uint8_t type = height > 1200 ? 2 : (height < 650 ? 1 : 0);
            terrain.GetLoadedTypes()[y * terrain.GetCellsX() + x] = type;
            terrain.GetTypes()[y * terrain.GetCellsX() + x] = type;
        }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return Fail("usage: realmgen <folder> [name]");
    const std::string name = argc > 2 ? argv[2] : "meadow";
    namespace fs = std::filesystem;
    const fs::path target = fs::absolute(argv[1]);
    const fs::path stage = target / (".realmgen-" + std::to_string(getpid()));
    std::error_code ec;
    fs::create_directories(stage, ec);
    if (ec || chdir(stage.c_str()) != 0)
        return Fail("cannot make the staging folder");

    ZUB::RCPtr<ZUB::IFileSystem> pNative;
    if (ZUB::CreateNativeFS(pNative))
        return Fail("no native file system");
    ZUB::FS::SetRoot(pNative);

    ZOK::Terrain terrain;
    terrain.Allocate(kSamples, kSamples);
    Fill(terrain);
    terrain.ResetPassGrids();
    terrain.RebuildPassability(terrain.GetBounds(), false);
    terrain.ComputeSailableWater(4);
    terrain.RebuildPassability(terrain.GetBounds(), false);

    bool bOk = terrain.SaveHeightMap((name + ".terrain").c_str(), false) &&
               terrain.SaveHeightMap((name + ".visible.terrain").c_str(), true) &&
               terrain.SaveWaterMap((name + ".water").c_str()) && terrain.SaveTypeMap((name + ".type").c_str());
    const struct {
        int nGrid;
        const char* szExt;
    } grids[] = {{0, ".grid.land"}, {2, ".grid.watr"}, {4, ".grid.gate"}, {5, ".grid.road"}};
    for (const auto& g : grids)
        bOk = bOk && !terrain.SaveBitGrid(g.nGrid, (name + g.szExt).c_str());
    bOk = bOk && !terrain.SaveSailableGrid(name.c_str());
    std::ofstream("mapdata.lua") << "-- The realm's size, its XORed visible layer and base terrain type.\n"
                                 << "game.mapdata = {Width = " << kSamples << ", Height = " << kSamples
                                 << ", XORed = 1, BaseLayer = \"grass\"}\n";
    ZUB::FS::Shutdown();
    if (!bOk)
        return Fail("a file could not be written");
    for (const auto& entry : fs::directory_iterator(stage)) {
        fs::rename(entry.path(), target / entry.path().filename(), ec);
        if (ec)
            return Fail("cannot move a file into place");
    }
    fs::remove(stage, ec);
    return 0;
}
