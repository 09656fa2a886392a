// Open-read-close of many small files: through the facade over the native
// file system, through the native file system directly, and with plain
// POSIX calls; and exact-case against mixed-case engine paths once the
// folder listings are cached.
//
// Folder*: creating new files, overwriting existing ones and asking for a
// missing name in one folder of 500, 5,000 or 50,000 files, through the
// native file system and with the same POSIX calls; the cost of an engine
// call should not grow with the size of its folder. FolderOutsideCreate: a
// file made by another program and then opened, which the cached listing
// must learn of.
#include "ZUB/fs/fsFileSystem.h"
#include "ZUB/fs/fsNative.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

using namespace ZUB;

namespace {

// Times file system calls on real files in temporary folders, using two fixtures that are built on
// first use and deleted at exit. Tree serves the open-read-close runs: ReadAllThrough walks its
// path lists through the facade or the native file system, and BM_Posix walks the exact list.
// Folders serves the Folder* runs, which take the folder size from state.range(0) and share one
// folder per size, so each run removes the files it adds. This constant is also the item count per
// iteration of the Tree runs.
constexpr int kFileCount = 10000;

// A tree of 100 folders with 100 small files each, made once per run.
struct Tree {
    Tree()
    {
        // mkdtemp replaces the six X characters in place, which is why the pattern is a modifiable
        // string and not a literal.
        std::string pattern = (std::filesystem::temp_directory_path() / "zubfs-bench-XXXXXX").string();
        m_Root = mkdtemp(pattern.data());
        for (int i = 0; i < kFileCount; ++i) {
            std::string folder = m_Root + "/Data/Folder" + std::to_string(i / 100);
            // True for the first file of each hundred, so a folder exists before anything is
            // written to it. File 257, for example, goes to Data/Folder2/File257.Txt.
            if (i % 100 == 0)
                std::filesystem::create_directories(folder);
            std::string name = folder + "/File" + std::to_string(i) + ".Txt";
            // The temporary stream is destroyed at the end of the statement, which closes the file
            // before the next one is made.
            std::ofstream(name) << "small file contents " << i;
            m_Exact.push_back(name);
            // Names the same file as the entry just added to m_Exact, with other case below the
            // root: data/FOLDER2/file257.TXT for file 257. The root itself keeps its exact case.
            m_Mixed.push_back(m_Root + "/data/FOLDER" + std::to_string(i / 100) + "/file" + std::to_string(i) + ".TXT");
        }
        CreateNativeFS(m_pNative);
        // The facade gets the same object that m_pNative holds, so BM_Facade and BM_NativeFS
        // differ in the route of the call and not in the file system behind it.
        FS::SetRoot(m_pNative);
    }
    // Undoes the setup in reverse: the facade is shut down and the file system reference dropped
    // before the files are deleted.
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

// The first call writes all 10,000 files, so callers fetch the tree before their timed loop. As a
// local static, it is destroyed at normal exit, which removes the folder.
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
            // Declared inside the loop so that the reference is dropped before the next file is
            // opened, which puts the release within the timing, as close() is in BM_Posix.
            RCPtr<IBlock> pBlock;
            ErrorCategory e = bFacade ? FS::Open(pBlock, path.c_str(), FS::ofRead | FS::ofShareRead)
                                      : tree.m_pNative->Open(pBlock, path.c_str(), FS::ofRead | FS::ofShareRead);
            if (e) {
                state.SkipWithError(e);
                return;
            }
            uint32_t nSize = pBlock->GetSize();
            // The read is capped at the 256-byte buffer. The files hold at most 24 bytes (20 of
            // text and up to 4 digits), so each is read whole.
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
            // Matches the size query in ReadAllThrough. The result isn't needed for the read,
            // since pread stops at the end of the file.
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

// One folder per size, filled with empty files f0, f1, ...; made on first use.
struct Folders {
    Folders()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "zubfs-folders-XXXXXX").string();
        m_Root = mkdtemp(pattern.data());
        // A separate file system object that isn't installed in the facade, so the Folder* runs
        // share no object with Tree.
        CreateNativeFS(m_pNative);
    }
    ~Folders()
    {
        m_pNative.Reset();
        std::filesystem::remove_all(m_Root);
    }

    // Returns the folder holding nFiles files, making it on the first request for that size.
    // Callers may keep the reference while other sizes are added, because std::map doesn't move
    // its elements.
    const std::string& Get(int nFiles)
    {
        // operator[] inserts an empty string for a new size, and an empty path is what marks the
        // folder as not made yet.
        std::string& folder = m_Made[nFiles];
        if (folder.empty()) {
            folder = m_Root + "/Folder" + std::to_string(nFiles);
            std::filesystem::create_directories(folder);
            // Made with plain POSIX calls, so filling the folder doesn't pass through m_pNative. A
            // size of 500 gives f0 to f499, the names the overwrite runs cycle through.
            for (int i = 0; i < nFiles; ++i)
                close(open((folder + "/f" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
        }
        return folder;
    }

    std::string m_Root;
    std::map<int, std::string> m_Made;
    RCPtr<IFileSystem> m_pNative;
};

Folders& GetFolders()
{
    static Folders s_Folders;
    return s_Folders;
}

// Timing a batch spreads the cost of reading the clock over 64 files, and the folder grows only
// slightly while it runs, from 500 to at most 564 in the smallest case.
constexpr int kCreateBatch = 64;

// Each iteration times kCreateBatch new files and removes them untimed.
void BM_FolderCreate_Engine(benchmark::State& state)
{
    Folders& f = GetFolders();
    const std::string& folder = f.Get(int(state.range(0)));
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kCreateBatch; ++i) {
            // Released at the end of each pass, so letting go of the new file is timed, like
            // close() in the POSIX version.
            RCPtr<IBlock> pBlock;
            std::string path = folder + "/new" + std::to_string(i);
            if (f.m_pNative->Open(pBlock, path.c_str(), FS::ofWrite | FS::ofCreate)) {
                state.SkipWithError("create failed");
                return;
            }
        }
        // Takes seconds, and counts only because the benchmark is registered with UseManualTime.
        // The deletions below come after the clock has been read.
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        // Without this the next iteration would open existing files instead of creating them, and
        // the folder would no longer have its nominal size. The deletion goes through the same
        // file system object that created the files.
        for (int i = 0; i < kCreateBatch; ++i)
            f.m_pNative->Delete((folder + "/new" + std::to_string(i)).c_str());
    }
    state.SetItemsProcessed(state.iterations() * kCreateBatch);
}

void BM_FolderCreate_Posix(benchmark::State& state)
{
    const std::string& folder = GetFolders().Get(int(state.range(0)));
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kCreateBatch; ++i) {
            std::string path = folder + "/new" + std::to_string(i);
            // O_EXCL makes the call fail if the name is already there, so a leftover file shows up
            // as an error and isn't timed as a creation.
            int nFile = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (nFile < 0) {
                state.SkipWithError("create failed");
                return;
            }
            close(nFile);
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        for (int i = 0; i < kCreateBatch; ++i)
            unlink((folder + "/new" + std::to_string(i)).c_str());
    }
    state.SetItemsProcessed(state.iterations() * kCreateBatch);
}

// Create-or-truncate of an existing file.
void BM_FolderOverwrite_Engine(benchmark::State& state)
{
    Folders& f = GetFolders();
    int nFiles = int(state.range(0));
    const std::string& folder = f.Get(nFiles);
    int i = 0;
    for (auto _ : state) {
        RCPtr<IBlock> pBlock;
        // Wraps around the names made by Folders::Get: with 500 files, f499 is followed by f0. The
        // file therefore exists already, and the create flag adds nothing to the folder.
        std::string path = folder + "/f" + std::to_string(i++ % nFiles);
        if (f.m_pNative->Open(pBlock, path.c_str(), FS::ofWrite | FS::ofCreate | FS::ofTruncate)) {
            state.SkipWithError("overwrite failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_FolderOverwrite_Posix(benchmark::State& state)
{
    int nFiles = int(state.range(0));
    const std::string& folder = GetFolders().Get(nFiles);
    int i = 0;
    for (auto _ : state) {
        std::string path = folder + "/f" + std::to_string(i++ % nFiles);
        // There is no O_EXCL here, since the file is meant to exist. Nothing is written
        // afterwards, so the files stay empty for the other runs.
        int nFile = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (nFile < 0) {
            state.SkipWithError("overwrite failed");
            return;
        }
        close(nFile);
    }
    state.SetItemsProcessed(state.iterations());
}

// Exists of a name the folder does not hold.
void BM_FolderMiss_Engine(benchmark::State& state)
{
    Folders& f = GetFolders();
    const std::string& folder = f.Get(int(state.range(0)));
    int i = 0;
    for (auto _ : state) {
        // Cycles through missing0 to missing1023, then starts again. No run creates such names.
        // Building the string is timed here and in the POSIX version alike.
        std::string path = folder + "/missing" + std::to_string(i++ & 1023);
        if (f.m_pNative->Exists(path.c_str())) {
            state.SkipWithError("found a missing file");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_FolderMiss_Posix(benchmark::State& state)
{
    const std::string& folder = GetFolders().Get(int(state.range(0)));
    int i = 0;
    for (auto _ : state) {
        std::string path = folder + "/missing" + std::to_string(i++ & 1023);
        struct stat st;
        // stat returns 0 when the name exists, which is the unexpected case here.
        if (stat(path.c_str(), &st) == 0) {
            state.SkipWithError("found a missing file");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

// A file made by another program, then opened for reading: through the
// native file system, whose listing of the folder is cached, and with the
// same POSIX calls. Each iteration times one outside create and one open;
// the file is removed untimed.
void OutsideCreateThenOpen(benchmark::State& state, bool bEngine)
{
    Folders& f = GetFolders();
    const std::string& folder = f.Get(int(state.range(0)));
    // An untimed lookup that makes the engine consult the folder before the loop, so the first
    // timed open doesn't carry the cost of the first look at a large folder.
    if (bEngine && f.m_pNative->Exists((folder + "/Missing").c_str())) {
        state.SkipWithError("found a missing file");
        return;
    }
    int i = 0;
    for (auto _ : state) {
        // The number keeps rising, so no name comes back within one run of the loop and the engine
        // can't answer from an earlier iteration's file.
        std::string path = folder + "/out" + std::to_string(i++);
        auto start = std::chrono::steady_clock::now();
        // Bypasses m_pNative to play the part of the other program. The cost is in both variants,
        // so the difference between them comes from the open that follows.
        close(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (bEngine) {
            // The inner scope ends before the clock is read, so releasing the block is timed, as
            // close() is in the other branch.
            RCPtr<IBlock> pBlock;
            if (f.m_pNative->Open(pBlock, path.c_str(), FS::ofRead | FS::ofShareRead)) {
                state.SkipWithError("open failed");
                return;
            }
        } else {
            int nFile = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (nFile < 0) {
                state.SkipWithError("open failed");
                return;
            }
            struct stat st;
            fstat(nFile, &st);
            close(nFile);
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        // Also done behind the engine's back, and after the time was taken. It keeps the folder at
        // its nominal size.
        unlink(path.c_str());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_FolderOutsideCreate_Engine(benchmark::State& state) { OutsideCreateThenOpen(state, true); }
void BM_FolderOutsideCreate_Posix(benchmark::State& state) { OutsideCreateThenOpen(state, false); }

} // namespace

BENCHMARK(BM_Posix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NativeFS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Facade)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FacadeMixedCase)->Unit(benchmark::kMillisecond);

// Each Arg registers a separate run, and its value arrives as state.range(0), the number of files
// in the folder.
static void FolderSizes(benchmark::internal::Benchmark* b) { b->Arg(500)->Arg(5000)->Arg(50000); }
// UseManualTime makes the library report the values given to SetIterationTime. Without it the
// loop's own clock would be used, and the untimed clean-up would be counted.
BENCHMARK(BM_FolderCreate_Posix)->Apply(FolderSizes)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FolderCreate_Engine)->Apply(FolderSizes)->UseManualTime()->Unit(benchmark::kMicrosecond);
// The overwrite and miss runs have nothing to leave out of the measurement, so they use the
// library's own timing of the loop.
BENCHMARK(BM_FolderOverwrite_Posix)->Apply(FolderSizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FolderOverwrite_Engine)->Apply(FolderSizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FolderMiss_Posix)->Apply(FolderSizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FolderMiss_Engine)->Apply(FolderSizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FolderOutsideCreate_Posix)->Apply(FolderSizes)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FolderOutsideCreate_Engine)->Apply(FolderSizes)->UseManualTime()->Unit(benchmark::kMicrosecond);
