// Reading whole files from a pack archive against reading the same files
// from a native folder, both through the engine's file systems and both
// from the page cache: 1,000 files of 4 KiB and 20 files of 4 MiB. The pack
// is opened once, as the engine mounts it; each file is opened, read whole
// and closed per iteration.
//
// PackFolder*: the cost per file in one folder of 1k, 10k or 100k files
// (opening and reading every 16-byte file in stored order, Exists of a
// missing name, creating every file of the folder from scratch), each pack
// in memory with room reserved and opened afresh from its bytes; it should
// not grow with the size of the folder.
// PackFolders/n: every file of n folders (8,192 files in all) opened round
// robin, past the folder cache's 512 entries from n = 1024 on.
#include "bench/benchMemory.h"
#include "ZUB/fs/fsBlockStream.h"
#include "ZUB/fs/fsNative.h"
#include "ZUB/fs/fsPack.h"
#include "ZUB/fs/fsPool.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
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

// A pack in memory holding nFolders folders "d<i>" (or one folder "big"
// when nFolders is 0) of 16-byte files "f<j>".
struct MemPack {
    RCPtr<IBlock> m_pMem;
    RCPtr<ZUB::IFileSystem> m_pPack;

    MemPack(int nFiles, int nFolders)
    {
        // Room for the whole pack up front, so that growing the memory does
        // not copy it again and again.
        ZUB::CreateMemBlock(m_pMem, 1 << 20);
        m_pMem->SetSize(uint32_t(nFiles) * 160 + (1u << 20));
        RCPtr<ZUB::IPool> pPool;
        ZUB::CreateBlockPool(pPool, m_pMem);
        ZUB::CreatePackFS(m_pPack, pPool);
        char data[16] = "sixteen bytes..";
        for (int i = 0; i < nFiles; ++i) {
            RCPtr<IBlock> b;
            m_pPack->Open(b, Path(i, nFolders).c_str(), FS::ofWrite | FS::ofCreate | FS::ofTruncate);
            if (!b) {
                std::string folder = Path(i, nFolders);
                m_pPack->CreateFolder(folder.substr(0, folder.rfind('/')).c_str());
                m_pPack->Open(b, Path(i, nFolders).c_str(), FS::ofWrite | FS::ofCreate | FS::ofTruncate);
            }
            b->SetSize(sizeof(data));
            b->Write(0, data, sizeof(data));
        }
        m_pPack->Flush();
        // Opened again, so that folders are read from the stored bytes.
        m_pPack.Reset();
        pPool.Reset();
        ZUB::OpenBlockPool(pPool, m_pMem);
        ZUB::CreatePackFS(m_pPack, pPool);
    }

    static std::string Path(int i, int nFolders)
    {
        if (nFolders == 0)
            return std::string("big/f").append(std::to_string(i));
        return std::string(1, 'd').append(std::to_string(i % nFolders)).append("/f").append(std::to_string(i / nFolders));
    }
};

MemPack& GetMemPack(int nFiles, int nFolders)
{
    static std::map<std::pair<int, int>, std::unique_ptr<MemPack>> s_Packs;
    std::unique_ptr<MemPack>& p = s_Packs[{nFiles, nFolders}];
    if (!p)
        p = std::make_unique<MemPack>(nFiles, nFolders);
    return *p;
}

// Opens and reads every file of the pack once per iteration, in order.
void ReadEvery(benchmark::State& state, int nFiles, int nFolders)
{
    MemPack& p = GetMemPack(nFiles, nFolders);
    std::vector<std::string> paths;
    for (int i = 0; i < nFiles; ++i)
        paths.push_back(MemPack::Path(i, nFolders));
    char buffer[16];
    for (auto _ : state) {
        for (const std::string& path : paths) {
            RCPtr<IBlock> b;
            if (p.m_pPack->Open(b, path.c_str(), FS::ofRead | FS::ofShareRead) || b->Read(0, buffer, sizeof(buffer))) {
                state.SkipWithError("read failed");
                return;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * nFiles);
}

void BM_PackFolderOpenRead(benchmark::State& state) { ReadEvery(state, int(state.range(0)), 0); }

void BM_PackFolderMiss(benchmark::State& state)
{
    MemPack& p = GetMemPack(int(state.range(0)), 0);
    int i = 0;
    for (auto _ : state) {
        std::string path = "big/missing" + std::to_string(i++ & 1023);
        if (p.m_pPack->Exists(path.c_str())) {
            state.SkipWithError("found a missing file");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

// A new pack per iteration; the counter is per file created. One pack is
// made untimed first, so that the memory it needs has been touched.
void BM_PackFolderCreate(benchmark::State& state)
{
    int nFiles = int(state.range(0));
    { MemPack warm(nFiles, 0); }
    for (auto _ : state)
        MemPack p(nFiles, 0);
    state.SetItemsProcessed(state.iterations() * nFiles);
}

void BM_PackFolders(benchmark::State& state) { ReadEvery(state, 8192, int(state.range(0))); }

void FolderSizes(benchmark::internal::Benchmark* b) { b->Arg(1000)->Arg(10000)->Arg(100000); }

BENCHMARK(BM_PackFolderOpenRead)->Apply(FolderSizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackFolderMiss)->Apply(FolderSizes);
BENCHMARK(BM_PackFolderCreate)->Apply(FolderSizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackFolders)->Arg(256)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_Native_Small)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pack_Small)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Native_Large)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pack_Large)->Unit(benchmark::kMillisecond);

} // namespace
