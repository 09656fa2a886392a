// Open-read-close of many small files: through the facade over the native
// file system, through the native file system directly, and with plain
// POSIX calls; and exact-case against mixed-case engine paths once the
// folder listings are cached.
#include "ZUB/fs/fsFileSystem.h"
#include "ZUB/fs/fsNative.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace ZUB;

namespace {

constexpr int kFileCount = 10000;

// A tree of 100 folders with 100 small files each, made once per run.
struct Tree {
    Tree()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "zubfs-bench-XXXXXX").string();
        m_Root = mkdtemp(pattern.data());
        for (int i = 0; i < kFileCount; ++i) {
            std::string folder = m_Root + "/Data/Folder" + std::to_string(i / 100);
            if (i % 100 == 0)
                std::filesystem::create_directories(folder);
            std::string name = folder + "/File" + std::to_string(i) + ".Txt";
            std::ofstream(name) << "small file contents " << i;
            m_Exact.push_back(name);
            m_Mixed.push_back(m_Root + "/data/FOLDER" + std::to_string(i / 100) + "/file" + std::to_string(i) + ".TXT");
        }
        CreateNativeFS(m_pNative);
        FS::SetRoot(m_pNative);
    }
    ~Tree()
    {
        FS::Shutdown();
        m_pNative.Reset();
        std::filesystem::remove_all(m_Root);
    }

    std::string m_Root;
    std::vector<std::string> m_Exact;
    std::vector<std::string> m_Mixed;
    RCPtr<IFileSystem> m_pNative;
};

Tree& GetTree()
{
    static Tree s_Tree;
    return s_Tree;
}

void ReadAllThrough(benchmark::State& state, bool bFacade, bool bMixed)
{
    Tree& tree = GetTree();
    const std::vector<std::string>& paths = bMixed ? tree.m_Mixed : tree.m_Exact;
    char aBuffer[256];
    for (auto _ : state) {
        for (const std::string& path : paths) {
            RCPtr<IBlock> pBlock;
            ErrorCategory e = bFacade ? FS::Open(pBlock, path.c_str(), FS::ofRead | FS::ofShareRead)
                                      : tree.m_pNative->Open(pBlock, path.c_str(), FS::ofRead | FS::ofShareRead);
            if (e) {
                state.SkipWithError(e);
                return;
            }
            uint32_t nSize = pBlock->GetSize();
            pBlock->Read(0, aBuffer, nSize < sizeof(aBuffer) ? nSize : sizeof(aBuffer));
        }
    }
    state.SetItemsProcessed(state.iterations() * kFileCount);
}

void BM_Posix(benchmark::State& state)
{
    Tree& tree = GetTree();
    char aBuffer[256];
    for (auto _ : state) {
        for (const std::string& path : tree.m_Exact) {
            int nFile = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            struct stat st;
            fstat(nFile, &st);
            benchmark::DoNotOptimize(pread(nFile, aBuffer, sizeof(aBuffer), 0));
            close(nFile);
        }
    }
    state.SetItemsProcessed(state.iterations() * kFileCount);
}

void BM_NativeFS(benchmark::State& state) { ReadAllThrough(state, false, false); }
void BM_Facade(benchmark::State& state) { ReadAllThrough(state, true, false); }
void BM_FacadeMixedCase(benchmark::State& state) { ReadAllThrough(state, true, true); }

} // namespace

BENCHMARK(BM_Posix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NativeFS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Facade)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FacadeMixedCase)->Unit(benchmark::kMillisecond);
