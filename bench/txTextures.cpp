// Texture loading against its references, in the same run:
// - DDS level loading: the DDS reader (synchronous file reader) filling the
//   staging levels of a 2048 x 2048 DXT5 file and copying them into a
//   Managed texture, against plain pread calls of the same level bytes
//   (goal: at least 0.8x its throughput);
// - normal maps: the DXT5 normal-map compressor against libsquish's default
//   DXT5 on the same 1024 x 1024 normal map (goal: at least 5x faster); the
//   mean absolute X (red) and Y (green) errors of both are reported as
//   counters.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <squish.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Platform/Gfx/gfxDevice.h"
#include "Platform/Gfx/gfxFormat.h"
#include "ZAD/textures/reTexture_ll.h"
#include "ZAD/textures/txDDSReader.h"
#include "ZUB/fs/fsNative.h"
#include "bench/benchMemory.h"

namespace {

using namespace gfx;

constexpr uint32_t kDdsSize = 2048;
constexpr uint32_t kNormalSize = 1024;

struct World {
    std::unique_ptr<System> m_pSystem;
    std::unique_ptr<Device> m_pDevice;
    std::string m_Folder;
    std::vector<std::pair<uint64_t, uint32_t>> m_Levels; // offset, bytes
};

World& Get()
{
    static World w;
    if (w.m_pDevice)
        return w;
    std::string error;
    w.m_pSystem = System::Open(BackendKind::Null, SystemConfig(), error);
    PresentParams pp;
    pp.m_nWidth = pp.m_nHeight = 64;
    w.m_pSystem->CreateDevice(pp, NativeWindow(), w.m_pDevice);
    char szFolder[] = "/tmp/txbench-XXXXXX";
    w.m_Folder = mkdtemp(szFolder);
    std::filesystem::current_path(w.m_Folder);
    ZUB::RCPtr<ZUB::IFileSystem> pNative;
    ZUB::CreateNativeFS(pNative);
    ZUB::FS::SetRoot(pNative);
    // A 2048 x 2048 DXT5 file with its 12 levels.
    std::vector<uint8_t> head(128, 0);
    auto put = [&](size_t o, uint32_t v) { std::memcpy(head.data() + o, &v, 4); };
    put(0, 0x20534444), put(4, 124), put(8, 0x21007 | 0x80000), put(12, kDdsSize), put(16, kDdsSize);
    put(20, kDdsSize * kDdsSize), put(28, 12), put(76, 32), put(80, 4), put(84, uint32_t(Format::DXT5));
    std::ofstream out("big.dds", std::ios::binary);
    out.write(reinterpret_cast<const char*>(head.data()), 128);
    uint64_t nOffset = 128;
    std::mt19937 rng(5);
    for (uint32_t i = 0; i < 12; ++i) {
        const uint32_t s = LevelDim(kDdsSize, i);
        std::vector<uint8_t> level(LevelBytes(Format::DXT5, s, s));
        for (auto& b : level)
            b = uint8_t(rng());
        out.write(reinterpret_cast<const char*>(level.data()), std::streamsize(level.size()));
        w.m_Levels.emplace_back(nOffset, uint32_t(level.size()));
        nOffset += level.size();
    }
    return w;
}

void BM_DdsLevelsReader(benchmark::State& state)
{
    World& w = Get();
    ZAD::CAsyncDDSReader reader(w.m_pDevice.get(), false);
    Ref<Texture> target;
    w.m_pDevice->CreateTexture(kDdsSize, kDdsSize, 0, 0, Format::DXT5, Pool::Managed, target);
    uint64_t nBytes = 0;
    for (auto [o, n] : w.m_Levels)
        nBytes += n;
    for (auto _ : state) {
        const int32_t nId = reader.Read(target.Get(), "big.dds");
        int32_t nStatus = 1;
        while (nStatus == 1)
            nStatus = reader.Poll(nId);
        if (nStatus != 2)
            state.SkipWithError("the read failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations() * nBytes));
}
BENCHMARK(BM_DdsLevelsReader)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DdsLevelsPread(benchmark::State& state)
{
    World& w = Get();
    std::vector<std::vector<uint8_t>> levels;
    uint64_t nBytes = 0;
    for (auto [o, n] : w.m_Levels) {
        levels.emplace_back(n);
        nBytes += n;
    }
    for (auto _ : state) {
        const int fd = open((w.m_Folder + "/big.dds").c_str(), O_RDONLY);
        for (size_t i = 0; i < levels.size(); ++i)
            if (pread(fd, levels[i].data(), w.m_Levels[i].second, off_t(w.m_Levels[i].first)) < 0)
                state.SkipWithError("pread failed");
        close(fd);
        benchmark::DoNotOptimize(levels.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * nBytes));
}
BENCHMARK(BM_DdsLevelsPread)->Unit(benchmark::kMillisecond)->UseRealTime();

// A smooth normal map as a top-down 24-bit TGA.
const std::vector<uint8_t>& NormalMapTga()
{
    static std::vector<uint8_t> file;
    if (!file.empty())
        return file;
    file.assign(18, 0);
    file[2] = 2, file[12] = uint8_t(kNormalSize), file[13] = uint8_t(kNormalSize >> 8);
    file[14] = uint8_t(kNormalSize), file[15] = uint8_t(kNormalSize >> 8), file[16] = 24, file[17] = 0x20;
    for (uint32_t y = 0; y < kNormalSize; ++y)
        for (uint32_t x = 0; x < kNormalSize; ++x) {
            const float nx = 0.5f * std::sin(float(x) * 0.05f) * std::cos(float(y) * 0.031f);
            const float ny = 0.5f * std::cos(float(x) * 0.023f + float(y) * 0.04f);
            const float nz = std::sqrt(std::max(0.0f, 1.0f - nx * nx - ny * ny));
            file.push_back(uint8_t((nz + 1) * 127.5f));
            file.push_back(uint8_t((ny + 1) * 127.5f));
            file.push_back(uint8_t((nx + 1) * 127.5f));
        }
    return file;
}

// Mean absolute error of red (X) and green (Y) of decoded DXT5 level-0 blocks.
void Errors(benchmark::State& state, const uint8_t* pBlocks)
{
    std::vector<uint8_t> rgba(size_t(kNormalSize) * kNormalSize * 4);
    squish::DecompressImage(rgba.data(), int(kNormalSize), int(kNormalSize), pBlocks, squish::kDxt5);
    const uint8_t* px = NormalMapTga().data() + 18;
    double fX = 0, fY = 0;
    const bool bOurs = state.counters.count("ours") != 0;
    for (size_t i = 0; i < size_t(kNormalSize) * kNormalSize; ++i) {
        // Ours keeps X in alpha and Y in green; libsquish's keeps X in red.
        fX += std::abs(int(bOurs ? rgba[i * 4 + 3] : rgba[i * 4]) - int(px[i * 3 + 2]));
        fY += std::abs(int(rgba[i * 4 + 1]) - int(px[i * 3 + 1]));
    }
    state.counters["x_err"] = fX / double(kNormalSize * kNormalSize);
    state.counters["y_err"] = fY / double(kNormalSize * kNormalSize);
}

void BM_NormalMapOurs(benchmark::State& state)
{
    World& w = Get();
    const std::vector<uint8_t>& file = NormalMapTga();
    Ref<Texture> t;
    for (auto _ : state) {
        t = ZAD::CompressNormalMapDXT5(*w.m_pDevice, file.data(), file.size(), kNormalSize, kNormalSize);
        benchmark::DoNotOptimize(t.Get());
    }
    state.counters["ours"] = 1;
    LockedRect lr;
    t->Lock(0, lr, nullptr, Lock::ReadOnly);
    Errors(state, static_cast<const uint8_t*>(lr.m_pBits));
    t->Unlock(0);
}
BENCHMARK(BM_NormalMapOurs)->Unit(benchmark::kMillisecond)->UseRealTime();

// Libsquish's default DXT5 (cluster fit) of level 0 and of every smaller
// level, made with a box filter like the layer's mips.
void BM_NormalMapLibsquish(benchmark::State& state)
{
    const uint8_t* px = NormalMapTga().data() + 18;
    std::vector<uint8_t> rgba(size_t(kNormalSize) * kNormalSize * 4);
    for (size_t i = 0; i < size_t(kNormalSize) * kNormalSize; ++i)
        rgba[i * 4] = px[i * 3 + 2], rgba[i * 4 + 1] = px[i * 3 + 1], rgba[i * 4 + 2] = px[i * 3], rgba[i * 4 + 3] = 255;
    std::vector<uint8_t> blocks(LevelBytes(Format::DXT5, kNormalSize, kNormalSize));
    for (auto _ : state) {
        std::vector<uint8_t> level = rgba;
        for (uint32_t s = kNormalSize; s >= 1; s /= 2) {
            squish::CompressImage(level.data(), int(s), int(s), blocks.data(), squish::kDxt5);
            if (s == 1)
                break;
            std::vector<uint8_t> next(size_t(s / 2) * (s / 2) * 4);
            for (uint32_t y = 0; y < s / 2; ++y)
                for (uint32_t x = 0; x < s / 2; ++x)
                    for (int c = 0; c < 4; ++c) {
                        const size_t a = (size_t(2 * y) * s + 2 * x) * 4 + size_t(c);
                        next[(size_t(y) * (s / 2) + x) * 4 + size_t(c)] =
                            uint8_t((level[a] + level[a + 4] + level[a + s * 4] + level[a + s * 4 + 4] + 2) / 4);
                    }
            level.swap(next);
        }
        benchmark::DoNotOptimize(blocks.data());
    }
    squish::CompressImage(rgba.data(), int(kNormalSize), int(kNormalSize), blocks.data(), squish::kDxt5);
    Errors(state, blocks.data());
}
BENCHMARK(BM_NormalMapLibsquish)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace
