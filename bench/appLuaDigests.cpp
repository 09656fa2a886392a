// The scripts' file digest (MD5 of a 64 MB file plus the program's trailer,
// read in 64 KB pieces through the file system) against OpenSSL's MD5 of the
// same file read in the same pieces with POSIX calls.
#include "ZOK/app/appLuaInternal.h"
#include "ZUB/fs/fsFileSystem.h"
#include "ZUB/fs/fsNative.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr size_t kFileSize = 64u << 20;
constexpr size_t kPiece = 65536;

// One 64 MB file in a temporary folder, which becomes the working folder
// under the native file system.
struct DigestFile {
    DigestFile()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "digest-bench-XXXXXX").string();
        m_Folder = mkdtemp(pattern.data());
        std::filesystem::current_path(m_Folder);
        std::vector<char> bytes(kFileSize);
        uint32_t x = 12345;
        for (char& c : bytes) {
            x = x * 1664525u + 1013904223u;
            c = char(x >> 24);
        }
        std::ofstream(m_Folder + "/big.bin", std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        ZUB::RCPtr<ZUB::IFileSystem> pNative;
        ZUB::CreateNativeFS(pNative);
        ZUB::FS::SetRoot(pNative);
    }
    ~DigestFile()
    {
        ZUB::FS::Shutdown();
        std::filesystem::remove_all(m_Folder);
    }
    std::string m_Folder;
};

DigestFile& File()
{
    static DigestFile s_File;
    return s_File;
}

void BM_AuthenticateFile(benchmark::State& state)
{
    File();
    for (auto _ : state) {
        std::string digest = ZOK::AuthenticateFile("big.bin");
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileSize));
}
BENCHMARK(BM_AuthenticateFile)->Unit(benchmark::kMillisecond);

void BM_OpenSslMd5(benchmark::State& state)
{
    const std::string path = File().m_Folder + "/big.bin";
    std::vector<unsigned char> buffer(kPiece);
    for (auto _ : state) {
        const int fd = open(path.c_str(), O_RDONLY);
        EVP_MD_CTX* pContext = EVP_MD_CTX_new();
        EVP_DigestInit_ex(pContext, EVP_md5(), nullptr);
        ssize_t n;
        while ((n = read(fd, buffer.data(), buffer.size())) > 0)
            EVP_DigestUpdate(pContext, buffer.data(), size_t(n));
        const uint32_t nMark = ZOK::kFileDigestMark;
        const unsigned char mark[4] = {uint8_t(nMark), uint8_t(nMark >> 8), uint8_t(nMark >> 16), uint8_t(nMark >> 24)};
        EVP_DigestUpdate(pContext, mark, sizeof mark);
        unsigned char digest[16];
        unsigned int nLength = 0;
        EVP_DigestFinal_ex(pContext, digest, &nLength);
        EVP_MD_CTX_free(pContext);
        close(fd);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileSize));
}
BENCHMARK(BM_OpenSslMd5)->Unit(benchmark::kMillisecond);

} // namespace
