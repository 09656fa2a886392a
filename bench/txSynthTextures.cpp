// Synthesised textures and the TGA writer against their references, in the
// same run:
// - blending three layers into a 1024 x 1024 DXT5 target (a run-length
//   ground layer, a run-length layer over half the blocks and a TGA-like
//   pixel layer with opaque, soft-edged and empty parts), against
//   libsquish's CompressImage of the same final image with the same flags
//   (goal: no slower; both use every core);
// - the 24-bit TGA writer on 1024 x 768 against stb_image_write's TGA with
//   run-length coding off (goal: at least 0.8x its throughput).
#include <benchmark/benchmark.h>
#include <squish.h>
#include <stb/stb_image_write.h>

#include <cstring>
#include <random>
#include <vector>

#include "ZAD/device/reScreenshot.h"
#include "ZAD/textures/txSynthTextures.h"
#include "ZUB/fs/fsBlockStream.h"

namespace {

constexpr uint32_t kSize = 1024, kBlocks = kSize / 4;
constexpr int kQuality = 80;

void Put32(std::vector<uint8_t>& v, uint32_t n)
{
    for (int i = 0; i < 4; ++i)
        v.push_back(uint8_t(n >> (8 * i)));
}

struct Layers {
    ZAD::BlendImage m_Ground, m_Patches, m_Top;
    std::vector<uint8_t> m_Final; // R, G, B, A of the composite

    Layers()
    {
        std::mt19937 rng(7);
        std::vector<uint8_t> rgba(size_t(kSize) * kSize * 4);
        // Ground: noisy opaque texels, compressed once as the file would be.
        for (size_t i = 0; i < rgba.size(); i += 4) {
            rgba[i] = uint8_t(90 + rng() % 40);
            rgba[i + 1] = uint8_t(120 + rng() % 40);
            rgba[i + 2] = uint8_t(40 + rng() % 30);
            rgba[i + 3] = 255;
        }
        m_Ground = RunLength(rgba, [](uint32_t, uint32_t) { return true; });
        // Patches: opaque stone on every other block column band.
        for (size_t i = 0; i < rgba.size(); i += 4) {
            rgba[i] = uint8_t(150 + rng() % 30);
            rgba[i + 1] = rgba[i];
            rgba[i + 2] = rgba[i];
        }
        m_Patches = RunLength(rgba, [](uint32_t c, uint32_t r) { return (c / 8 + r / 8) % 2 == 0; });
        // Top: a road across the middle, opaque with soft edges.
        m_Top.m_nWidth = m_Top.m_nHeight = kSize;
        m_Top.m_nBlocksPerRow = m_Top.m_nBlockRows = kBlocks;
        m_Top.m_Pixels.assign(size_t(kSize) * kSize * 4, 0);
        for (uint32_t y = 0; y < kSize; ++y)
            for (uint32_t x = 0; x < kSize; ++x) {
                const int d = std::abs(int(y) - int(kSize / 2));
                uint8_t* p = &m_Top.m_Pixels[(size_t(y) * kSize + x) * 4];
                p[0] = 60;
                p[1] = 50;
                p[2] = uint8_t(40 + x % 7);
                p[3] = d < 96 ? 255 : d < 128 ? uint8_t(255 - (d - 96) * 8) : 0;
            }
        // The composite, decoded and blended as the blend sees it.
        std::vector<uint8_t> blocks(size_t(kBlocks) * kBlocks * 16);
        ZAD::BlendLayers({&m_Ground, &m_Patches, &m_Top}, kBlocks, kBlocks, blocks.data(), kBlocks * 16, kQuality);
        m_Final.resize(size_t(kSize) * kSize * 4);
        squish::DecompressImage(m_Final.data(), kSize, kSize, blocks.data(), squish::kDxt5);
    }

    template <class Keep>
    static ZAD::BlendImage RunLength(const std::vector<uint8_t>& rgba, Keep keep)
    {
        const int flags = ZAD::ToSquishFlags(ZAD::BlendCompressionFlags(kQuality)) | squish::kDxt5;
        std::vector<uint8_t> file;
        Put32(file, ZAD::kRleDxt5Magic);
        Put32(file, 0);
        Put32(file, kSize);
        Put32(file, kSize);
        for (uint32_t r = 0; r < kBlocks; ++r) {
            // Records of up to 255 transparent then 255 literal blocks.
            uint32_t c = 0;
            while (c < kBlocks) {
                uint32_t t = 0, l = 0;
                while (c + t < kBlocks && t < 255 && !keep(c + t, r))
                    ++t;
                while (c + t + l < kBlocks && l < 255 && keep(c + t + l, r))
                    ++l;
                Put32(file, t << 24 | l << 16);
                for (uint32_t i = 0; i < l; ++i) {
                    uint8_t texels[64], block[16];
                    const uint32_t bx = c + t + i;
                    for (uint32_t y = 0; y < 4; ++y)
                        std::memcpy(texels + y * 16, &rgba[((size_t(r) * 4 + y) * kSize + bx * 4) * 4], 16);
                    squish::Compress(texels, block, flags);
                    file.insert(file.end(), block, block + 16);
                }
                c += t + l;
            }
        }
        ZAD::BlendImage image;
        ZAD::ReadRleDxt5(file.data(), file.size(), image);
        return image;
    }
};

Layers& TheLayers()
{
    static Layers s_Layers;
    return s_Layers;
}

void BM_BlendThreeLayers(benchmark::State& state)
{
    Layers& l = TheLayers();
    std::vector<uint8_t> blocks(size_t(kBlocks) * kBlocks * 16);
    for (auto _ : state) {
        ZAD::BlendLayers({&l.m_Ground, &l.m_Patches, &l.m_Top}, kBlocks, kBlocks, blocks.data(), kBlocks * 16,
                         kQuality, unsigned(state.range(0)));
        benchmark::DoNotOptimize(blocks.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSize * kSize * 4);
}
// Argument: the blend's thread count (0: one per core, as the engine runs
// it; 1: the work of a single thread).
BENCHMARK(BM_BlendThreeLayers)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SquishCompressImage(benchmark::State& state)
{
    Layers& l = TheLayers();
    std::vector<uint8_t> blocks(size_t(kBlocks) * kBlocks * 16);
    const int flags = ZAD::ToSquishFlags(ZAD::BlendCompressionFlags(kQuality)) | squish::kDxt5;
    for (auto _ : state) {
        squish::CompressImage(l.m_Final.data(), kSize, kSize, blocks.data(), flags);
        benchmark::DoNotOptimize(blocks.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSize * kSize * 4);
}
BENCHMARK(BM_SquishCompressImage)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr uint32_t kTgaWidth = 1024, kTgaHeight = 768;

std::vector<uint8_t>& TgaPixels()
{
    static std::vector<uint8_t> s_Pixels = [] {
        std::vector<uint8_t> p(size_t(kTgaWidth) * kTgaHeight * 3);
        for (size_t i = 0; i < p.size(); ++i)
            p[i] = uint8_t(i * 31 + i / 4096);
        return p;
    }();
    return s_Pixels;
}

void BM_TgaWriter(benchmark::State& state)
{
    ZUB::RCPtr<ZUB::IBlock> pBlock;
    ZUB::CreateMemBlock(pBlock, 1u << 20);
    for (auto _ : state) {
        ZAD::WriteTGA(TgaPixels().data(), pBlock.Get(), kTgaWidth, kTgaHeight, 24);
        benchmark::DoNotOptimize(pBlock->GetSize());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(TgaPixels().size()));
}
BENCHMARK(BM_TgaWriter)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_StbTgaWriter(benchmark::State& state)
{
    std::vector<uint8_t> out;
    out.reserve(TgaPixels().size() + 64);
    stbi_write_tga_with_rle = 0;
    for (auto _ : state) {
        out.clear();
        stbi_write_tga_to_func(
            [](void* c, void* d, int n) {
                auto* v = static_cast<std::vector<uint8_t>*>(c);
                v->insert(v->end(), static_cast<uint8_t*>(d), static_cast<uint8_t*>(d) + n);
            },
            &out, int(kTgaWidth), int(kTgaHeight), 3, TgaPixels().data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(TgaPixels().size()));
}
BENCHMARK(BM_StbTgaWriter)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
