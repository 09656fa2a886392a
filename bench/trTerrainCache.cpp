// Loading a 513 x 513 realm's terrain cache (340 level-of-detail patches
// and the water vertices, from the pack, page-compressed with zlib in
// 32 KB pages) against the same work done plainly: the same bytes, stored
// as zlib pages of the same size and level in a file of their own with a
// page table, read through the file system and inflated page by page into
// the same buffers. (Reading the bytes alone, as this compared before, is
// kept as the floor of the read: it leaves out the inflating.)
#include <benchmark/benchmark.h>

#include <zlib.h>

#include <algorithm>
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

// Times three ways of getting the same amount of terrain cache data into memory: the engine's own
// Load, a single plain read, and a read followed by zlib inflation page by page. A shared Setting
// builds the patch and water bytes once and writes the files that the three benchmarks read,
// keeping the original buffers for their sizes and for checking the inflated result. All three
// report throughput in uncompressed bytes, so their figures can be compared directly. File calls
// here return nonzero on failure.
constexpr int kLodPatches = 256 + 64 + 16 + 4;

struct Setting {
    Setting()
    {
        folder = std::filesystem::temp_directory_path() / "bench-terrain-cache";
        // Starts from an empty folder, as nothing removes it at the end of a run.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder / "realm");
        // The files are opened by relative names such as "raw.bin", so the whole process moves
        // into the folder.
        std::filesystem::current_path(folder);
        ZUB::RCPtr<ZUB::IFileSystem> pNative;
        ZUB::CreateNativeFS(pNative);
        ZUB::FS::SetRoot(pNative);
        ZOK::Terrain t;
        t.Allocate(513, 513);
        uint16_t* h = t.GetVisibleHeights();
        // The fixed seed gives the same heights, and so the same data to compress, in each run.
        // The noise on the slope keeps neighbouring samples from being too regular, and the
        // largest height, 2000 + 1536 + 39 = 3575, fits 16 bits.
        std::mt19937 rng(5);
        for (int i = 0; i < 513 * 513; ++i)
            h[i] = (uint16_t)(2000 + (i % 513) * 3 + (rng() % 40));
        lod.resize((size_t)kLodPatches * Vb::kLodPatchBytes);
        // The corners run over a 16 x 16 grid, 32 samples apart, and start again from patch 256,
        // while the next argument cycles through 2, 4 and 8. Patch 17 has its corner at (32, 32)
        // and gets 8.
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
        // The same bytes as zlib pages: the page count, then each page's
        // compressed size and bytes.
        std::vector<uint8_t> plain(lod);
        // Patches first, then water, with no padding between them, so one page can hold the end of
        // the first and the start of the second.
        plain.insert(plain.end(), water.begin(), water.end());
        std::vector<uint8_t> pages(4);
        // Rounds up, so a partly filled last page counts: 40000 bytes make 2 pages.
        const uint32_t nPages = uint32_t((plain.size() + kPageSize - 1) / kPageSize);
        std::memcpy(pages.data(), &nPages, 4);
        // compressBound gives the largest size a page can compress to, so the output always has
        // room.
        std::vector<uint8_t> packed(compressBound(kPageSize));
        for (size_t nAt = 0; nAt < plain.size(); nAt += kPageSize) {
            // compress2 takes the capacity in nOut and returns the compressed size there, so it is
            // set again for each page.
            uLongf nOut = packed.size();
            compress2(packed.data(), &nOut, plain.data() + nAt, uLong(std::min<size_t>(kPageSize, plain.size() - nAt)),
                      Z_DEFAULT_COMPRESSION);
            // Stored as exactly four bytes, because uLongf is wider on some platforms and the
            // reader steps over a four-byte size.
            const uint32_t nSize = uint32_t(nOut);
            pages.insert(pages.end(), reinterpret_cast<const uint8_t*>(&nSize),
                         reinterpret_cast<const uint8_t*>(&nSize) + 4);
            pages.insert(pages.end(), packed.begin(), packed.begin() + nOut);
        }
        ZUB::FS::Open(p, "pages.bin", ZUB::FS::ofWrite | ZUB::FS::ofCreate | ZUB::FS::ofTruncate);
        p->SetSize((uint32_t)pages.size());
        p->Write(0, pages.data(), (uint32_t)pages.size());
        p->Flush();
    }

    static constexpr uint32_t kPageSize = 32768;

    std::filesystem::path folder;
    std::vector<uint8_t> lod, water;
};

Setting& Get()
{
    // Built on first use and never destroyed, so its buffers stay valid for each benchmark that
    // runs.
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

// The file is opened anew in each iteration, as a load would do, but the output buffer is
// allocated once, outside the timing.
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

void BM_ReadAndInflateSamePages(benchmark::State& state)
{
    Setting& s = Get();
    // The two outputs have their final sizes from the start, so the timed loop only copies into
    // them.
    std::vector<uint8_t> lod(s.lod.size()), water(s.water.size()), file, page(Setting::kPageSize);
    for (auto _ : state) {
        ZUB::RCPtr<ZUB::IBlock> p;
        if (ZUB::FS::Open(p, "pages.bin", ZUB::FS::ofRead | ZUB::FS::ofShareRead)) {
            state.SkipWithError("open failed");
            break;
        }
        // The compressed size is known only from the file itself. After the first iteration the
        // vector already has this size and does not allocate again.
        file.resize(p->GetSize());
        if (p->Read(0, file.data(), (uint32_t)file.size())) {
            state.SkipWithError("read failed");
            break;
        }
        uint32_t nPages = 0;
        std::memcpy(&nPages, file.data(), 4);
        // nAt walks the compressed file, starting after the page count. nOut counts the inflated
        // bytes so far and decides which buffer comes next.
        size_t nAt = 4, nOut = 0;
        for (uint32_t i = 0; i < nPages; ++i) {
            uint32_t nSize = 0;
            std::memcpy(&nSize, file.data() + nAt, 4);
            // Capacity going in, inflated size coming out. The last page may return less than
            // 32768.
            uLongf nPage = page.size();
            if (uncompress(page.data(), &nPage, file.data() + nAt + 4, nSize) != Z_OK) {
                state.SkipWithError("inflate failed");
                break;
            }
            // Skips the size field and the page: a first page of 20000 bytes moves nAt from 4 to
            // 20008.
            nAt += 4 + nSize;
            // Into the two buffers the load fills.
            const size_t nToLod = nOut < lod.size() ? std::min<size_t>(nPage, lod.size() - nOut) : 0;
            // A page across the boundary is split. If lod held 50000 bytes, the second page would
            // start at 32768, give its first 17232 bytes to lod and the other 15536 to the start
            // of water.
            std::memcpy(lod.data() + nOut, page.data(), nToLod);
            std::memcpy(water.data() + (nOut + nToLod - lod.size()), page.data() + nToLod, nPage - nToLod);
            nOut += nPage;
        }
        benchmark::DoNotOptimize(lod.data());
        benchmark::DoNotOptimize(water.data());
    }
    // Compared once after the loop, outside the timing, using what the last iteration left in the
    // buffers.
    if (lod != s.lod || water != s.water)
        state.SkipWithError("the inflated bytes differ");
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)(s.lod.size() + s.water.size()));
}
BENCHMARK(BM_ReadAndInflateSamePages)->Unit(benchmark::kMicrosecond);

} // namespace
