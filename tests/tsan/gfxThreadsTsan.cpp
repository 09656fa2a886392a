// The render device under ThreadSanitizer: while the device thread draws
// frames from a Managed vertex buffer, a loader thread locks and fills that
// buffer, and makes, fills and drops Managed textures. The device thread
// takes the changes at its next bind or frame. Any data race ends the run;
// the checks below fail it on wrong results.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "Platform/Gfx/gfxBackendInternal.h"
#include "Platform/Gfx/gfxDevice.h"

// This program carries the recording backend only.
namespace gfx {
std::unique_ptr<Backend> CreateGlBackend() { return nullptr; }
void StartGlProbe() {}
void WaitForGlProbe() {}
} // namespace gfx

namespace {

constexpr int kLoads = 200;
constexpr int kMinFrames = 50;

int Fail(const char* szWhat)
{
    std::fprintf(stderr, "gfx threads: %s\n", szWhat);
    return 1;
}

} // namespace

int main()
{
    using namespace gfx;
    std::string error;
    SystemConfig config;
    auto system = System::Open(BackendKind::Null, config, error);
    if (!system)
        return Fail(error.c_str());
    PresentParams pp;
    pp.m_nWidth = pp.m_nHeight = 32;
    std::unique_ptr<Device> device;
    if (system->CreateDevice(pp, NativeWindow(), device) != Result::Ok)
        return Fail("no device");
    Ref<VertexBuf> vb;
    if (device->CreateVertexBuf(3 * 12, 0, 0, Pool::Managed, vb) != Result::Ok)
        return Fail("no vertex buffer");
    device->SetFvf(Fvf::XYZ);
    device->SetStream(0, vb.Get(), 0, 12);
    device->SetState(RS::CullMode, kCullNone);

    std::atomic<int> nLoads{0};
    std::thread loader([&] {
        float fStep = 0.0f;
        for (int i = 0; i < kLoads; ++i) {
            float* p = nullptr;
            if (vb->Lock(0, 0, reinterpret_cast<void**>(&p), 0) == Result::Ok) {
                const float tri[9] = {-1, -1, 0, 1, -1, 0, -1, 1 - fStep, 0};
                std::memcpy(p, tri, sizeof(tri));
                vb->Unlock();
            }
            fStep = fStep > 1.0f ? 0.0f : fStep + 0.01f;
            Ref<Texture> tex;
            if (device->CreateTexture(16, 16, 0, 0, Format::A8R8G8B8, Pool::Managed, tex) == Result::Ok) {
                LockedRect lr;
                if (tex->Lock(0, lr, nullptr, 0) == Result::Ok) {
                    std::memset(lr.m_pBits, 0x40, 16 * 4);
                    tex->Unlock(0);
                }
            }
            nLoads.fetch_add(1);
            std::this_thread::yield();
        }
    });
    int nFrames = 0;
    for (; nFrames < kMinFrames || nLoads.load() < kLoads; ++nFrames) {
        device->BeginFrame();
        device->Clear(Clear::Target, 0xFF000000, 1.0f, 0);
        if (device->Draw(Primitive::TriangleList, 0, 1) != Result::Ok)
            return Fail("draw refused");
        device->EndFrame();
        device->Present();
    }
    loader.join();
    device->SyncUploads();
    if (device->recorder().m_nDraws != uint64_t(nFrames))
        return Fail("draws lost");
    return 0;
}
