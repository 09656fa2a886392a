// Reading whole files from a pack archive against reading the same files
// from a native folder, both through the engine's file systems and both
// from the page cache: 1,000 files of 4 KiB and 20 files of 4 MiB. The pack
// is opened once, as the engine mounts it; each file is opened, read whole
// and closed per iteration.
#include "ZUB/fs/fsNative.h"
#include "ZUB/fs/fsPack.h"
#include "ZUB/fs/fsPool.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using ZUB::IBlock;
using ZUB::RCPtr;
namespace FS = ZUB::FS;
namespace fs = std::filesystem;

struct FileSet {
    const char* szFolder;
    int nCount;
    uint32_t nSize;
};

constexpr FileSet kSmall{"small", 1000, 4096};
constexpr FileSet kLarge{"large", 20, 4u << 20};

// The files on disk and in one pack, made once per process.
struct Fixture {
    std::string m_Root;
    RCPtr<ZUB::IFileSystem> m_pNative;
    RCPtr<ZUB::IFileSystem> m_pPack;

    Fixture()
    {
        char tmpl[] = "/tmp/vellora-bench-pack-XXXXXX";
        m_Root = mkdtemp(tmpl);
        ZUB::CreateNativeFS(m_pNative);
        RCPtr<IBlock> pFile;
        std::string packPath = m_Root + "/bench.hpk";
        m_pNative->Open(pFile, packPath.c_str(), FS::ofRead | FS::ofWrite | FS::ofCreate | FS::ofTruncate);
        RCPtr<ZUB::IPool> pPool;
        ZUB::CreateBlockPool(pPool, pFile);
        ZUB::CreatePackFS(m_pPack, pPool);
        std::mt19937 rng(1);
        for (const FileSet& set : {kSmall, kLarge}) {
            fs::create_directories(m_Root + "/" + set.szFolder);
            m_pPack->CreateFolder(set.szFolder);
            std::vector<char> data(set.nSize);
            for (int i = 0; i < set.nCount; ++i) {
                for (char& c : data)
                    c = char(rng());
                std::string rel = std::string(set.szFolder) + "/f" + std::to_string(i);
                std::ofstream(m_Root + "/" + rel, std::ios::binary).write(data.data(), std::streamsize(data.size()));
                RCPtr<IBlock> b;
                m_pPack->Open(b, rel.c_str(), FS::ofWrite | FS::ofCreate | FS::ofTruncate);
                b->SetSize(set.nSize);
                b->Write(0, data.data(), set.nSize);
            }
        }
        m_pPack->Flush();
    }

    ~Fixture() { fs::remove_all(m_Root); }
};

Fixture& Get()
{
    static Fixture s_Fixture;
    return s_Fixture;
}

void ReadAll(benchmark::State& state, ZUB::IFileSystem* pFS, const std::string& prefix, const FileSet& set)
{
    std::vector<char> buffer(set.nSize);
    std::vector<std::string> paths;
    for (int i = 0; i < set.nCount; ++i)
        paths.push_back(prefix + set.szFolder + "/f" + std::to_string(i));
    for (auto _ : state) {
        for (const std::string& p : paths) {
            RCPtr<IBlock> b;
            if (pFS->Open(b, p.c_str(), FS::ofRead | FS::ofShareRead) || b->Read(0, buffer.data(), set.nSize)) {
                state.SkipWithError("read failed");
                return;
            }
            benchmark::DoNotOptimize(buffer.data());
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * set.nCount * set.nSize);
    state.SetItemsProcessed(int64_t(state.iterations()) * set.nCount);
}

void BM_Native_Small(benchmark::State& state) { ReadAll(state, Get().m_pNative.Get(), Get().m_Root + "/", kSmall); }
void BM_Pack_Small(benchmark::State& state) { ReadAll(state, Get().m_pPack.Get(), "", kSmall); }
void BM_Native_Large(benchmark::State& state) { ReadAll(state, Get().m_pNative.Get(), Get().m_Root + "/", kLarge); }
void BM_Pack_Large(benchmark::State& state) { ReadAll(state, Get().m_pPack.Get(), "", kLarge); }

BENCHMARK(BM_Native_Small)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pack_Small)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Native_Large)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pack_Large)->Unit(benchmark::kMillisecond);

} // namespace
