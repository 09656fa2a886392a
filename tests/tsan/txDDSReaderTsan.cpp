// The DDS reader under ThreadSanitizer: the asynchronous file reader's
// thread writes the levels of DDS files straight into locked staging levels
// while the device thread polls the requests, makes textures and syncs
// uploads; finished requests copy the staging levels into their targets.
// Any data race ends the run; the checks below fail it on wrong bytes.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Gfx/gfxBackendInternal.h"
#include "Platform/Gfx/gfxDevice.h"
#include "Platform/Gfx/gfxFormat.h"
#include "ZAD/textures/txDDSReader.h"
#include "ZUB/fs/fsBlockStream.h"
#include "ZUB/fs/fsFileSystem.h"
#include "tests/ZUB/fs/fsStubFS.h"

// This program carries the recording backend only.
namespace gfx {
std::unique_ptr<Backend> CreateGlBackend() { return nullptr; }
void StartGlProbe() {}
void WaitForGlProbe() {}
} // namespace gfx

namespace {

using ZUB::ErrorCategory;
using ZUB::IBlock;
using ZUB::RCPtr;

// Files held in memory, made before the reader starts and never changed.
class MemoryFS : public ZUBTest::StubFS {
public:
    std::map<std::string, std::vector<uint8_t>> m_Files;

    ErrorCategory Open(RCPtr<IBlock>& pOut, const char* szPath, uint32_t) override
    {
        auto it = m_Files.find(szPath);
        if (it == m_Files.end())
            return ZUB::SetError(ZUB::g_szFileNotFound, "%s", szPath);
        ZUB::CreateMemBlock(pOut, 4096);
        pOut->SetSize(uint32_t(it->second.size()));
        return pOut->Write(0, it->second.data(), uint32_t(it->second.size()));
    }
    bool Exists(const char* szPath) override { return m_Files.count(szPath) != 0; }
    uint32_t GetSize(const char* szPath) override
    {
        auto it = m_Files.find(szPath);
        return it == m_Files.end() ? 0 : uint32_t(it->second.size());
    }
};

constexpr uint32_t kSize = 256;

// A 256 x 256 DXT1 file with 9 levels whose bytes depend on the seed.
std::vector<uint8_t> MakeDds(uint32_t nSeed)
{
    std::vector<uint8_t> b(128, 0);
    auto put = [&](size_t o, uint32_t v) { std::memcpy(b.data() + o, &v, 4); };
    put(0, 0x20534444), put(4, 124), put(8, 0x21007 | 0x80000), put(12, kSize), put(16, kSize);
    put(20, kSize * kSize / 2), put(28, 9), put(76, 32), put(80, 4), put(84, uint32_t(gfx::Format::DXT1));
    for (uint32_t i = 0; i < gfx::LevelBytes(gfx::Format::DXT1, kSize, kSize) * 4 / 3 + 64; ++i)
        b.push_back(uint8_t(i * 7 + nSeed));
    return b;
}

int Fail(const char* szWhat)
{
    std::fprintf(stderr, "DDS reader threads: %s\n", szWhat);
    return 1;
}

} // namespace

int main()
{
    auto* pFS = new MemoryFS();
    for (uint32_t i = 0; i < 8; ++i)
        pFS->m_Files["t" + std::to_string(i) + ".dds"] = MakeDds(i);
    ZUB::FS::SetRoot(RCPtr<ZUB::IFileSystem>(pFS));
    std::string error;
    auto pSystem = gfx::System::Open(gfx::BackendKind::Null, gfx::SystemConfig(), error);
    std::unique_ptr<gfx::Device> pDevice;
    gfx::PresentParams pp;
    pp.m_nWidth = pp.m_nHeight = 32;
    if (!pSystem || pSystem->CreateDevice(pp, gfx::NativeWindow(), pDevice) != gfx::Result::Ok)
        return Fail("no device");
    int nResult = 0;
    {
        ZAD::CAsyncDDSReader reader(pDevice.get(), true);
        for (int nRound = 0; nRound < 40 && nResult == 0; ++nRound) {
            std::vector<gfx::Ref<gfx::Texture>> targets(8);
            std::vector<int32_t> ids(8);
            for (uint32_t i = 0; i < 8; ++i) {
                pDevice->CreateTexture(kSize, kSize, 0, 0, gfx::Format::DXT1, gfx::Pool::Managed, targets[i]);
                ids[i] = reader.Read(targets[i].Get(), ("t" + std::to_string(i) + ".dds").c_str());
                if (ids[i] < 0)
                    return Fail("a read did not start");
            }
            // A cancelled request in the middle of the others.
            if (nRound % 4 == 3)
                reader.Cancel(ids[3]), ids[3] = -1;
            for (int nPolls = 0; nPolls < 20000; ++nPolls) {
                bool bPending = false;
                for (uint32_t i = 0; i < 8; ++i) {
                    if (ids[i] < 0)
                        continue;
                    const int32_t n = reader.Poll(ids[i]);
                    if (n == 1) {
                        bPending = true;
                        continue;
                    }
                    ids[i] = -1;
                    if (n != 2)
                        nResult = Fail("a read failed");
                    const std::vector<uint8_t> file = MakeDds(i);
                    gfx::LockedRect lr;
                    const size_t nLevel0 = gfx::LevelBytes(gfx::Format::DXT1, kSize, kSize);
                    targets[i]->Lock(1, lr, nullptr, gfx::Lock::ReadOnly);
                    if (std::memcmp(lr.m_pBits, file.data() + 128 + nLevel0, nLevel0 / 4) != 0)
                        nResult = Fail("a level holds the wrong bytes");
                    targets[i]->Unlock(1);
                }
                pDevice->SyncUploads();
                if (!bPending)
                    break;
                std::this_thread::yield();
            }
        }
    }
    ZUB::FS::Shutdown();
    if (nResult == 0)
        std::printf("DDS reader threads: ok\n");
    return nResult;
}
