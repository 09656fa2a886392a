// Loading a 513 x 513 realm's terrain cache (340 level-of-detail patches
// and the water vertices, from the zlib-compressed pack) against reading
// the same number of bytes from a plain file through the file system.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <random>

#include "ZAD/terrain/trTerrainPack.h"
#include "ZAD/terrain/trTerrainVb.h"
#include "ZOK/world/geTerrain.h"
#include "ZUB/fs/fsFileSystem.h"
#include "ZUB/fs/fsNative.h"

namespace {

namespace Vb = ZAD::TerrainVb;

constexpr int kLodPatches = 256 + 64 + 16 + 4;

struct Setting {
    Setting()
    {
        folder = std::filesystem::temp_directory_path() / "bench-terrain-cache";
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder / "realm");
        std::filesystem::current_path(folder);
        ZUB::RCPtr<ZUB::IFileSystem> pNative;
        ZUB::CreateNativeFS(pNative);
        ZUB::FS::SetRoot(pNative);
        ZOK::Terrain t;
        t.Allocate(513, 513);
        uint16_t* h = t.GetVisibleHeights();
        std::mt19937 rng(5);
        for (int i = 0; i < 513 * 513; ++i)
            h[i] = (uint16_t)(2000 + (i % 513) * 3 + (rng() % 40));
        lod.resize((size_t)kLodPatches * Vb::kLodPatchBytes);
        for (int i = 0; i < kLodPatches; ++i)
            Vb::BuildLodPatch(lod.data() + (size_t)i * Vb::kLodPatchBytes, (i % 16) * 32, (i / 16 % 16) * 32,
                              1 << (i % 3 + 1), t, 0);
        std::vector<uint32_t> words(Vb::WaterWordCount(t));
        for (int py = 0; py < 32; ++py)
            for (int px = 0; px < 32; ++px)
                Vb::BuildWaterVertices(px, py, t, words.data());
        water.resize(words.size() * 4);
        std::memcpy(water.data(), words.data(), water.size());
        Vb::Save("realm/", lod, water);
        std::vector<uint8_t> raw(lod.size() + water.size());
        ZUB::RCPtr<ZUB::IBlock> p;
        ZUB::FS::Open(p, "raw.bin", ZUB::FS::ofWrite | ZUB::FS::ofCreate | ZUB::FS::ofTruncate);
        p->SetSize((uint32_t)raw.size());
        p->Write(0, raw.data(), (uint32_t)raw.size());
        p->Flush();
    }

    std::filesystem::path folder;
    std::vector<uint8_t> lod, water;
};

Setting& Get()
{
    static Setting* s_p = new Setting;
    return *s_p;
}

void BM_LoadTerrainCache(benchmark::State& state)
{
    Setting& s = Get();
    std::vector<uint8_t> lod, water;
    for (auto _ : state) {
        if (Vb::Load("realm/", s.lod.size(), s.water.size(), lod, water))
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(lod.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)(s.lod.size() + s.water.size()));
}
BENCHMARK(BM_LoadTerrainCache)->Unit(benchmark::kMicrosecond);

void BM_ReadSameBytes(benchmark::State& state)
{
    Setting& s = Get();
    std::vector<uint8_t> out(s.lod.size() + s.water.size());
    for (auto _ : state) {
        ZUB::RCPtr<ZUB::IBlock> p;
        if (ZUB::FS::Open(p, "raw.bin", ZUB::FS::ofRead | ZUB::FS::ofShareRead) ||
            p->Read(0, out.data(), (uint32_t)out.size()))
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)out.size());
}
BENCHMARK(BM_ReadSameBytes)->Unit(benchmark::kMicrosecond);

} // namespace
