// The renderer's start-up to the first presented frame, headless on
// OpenGL, against the bare path it replaced, in the same run:
// - engine: Engine::Init at 1024 x 768 (device, main target, texture
//   manager, render state, shader and material caches with the fallback
//   effect, system textures, mesh storage), InitFrameObjects, one frame
//   presented, teardown;
// - bare device: the render device made and its main target, one cleared
//   frame presented, teardown (goal: the engine within 1.3x).
// The GL driver is loaded before either is measured; the engine's one GPU
// probe per process (the option script runs before the device exists) falls
// into its first iteration.
// Without OpenGL (no EGL) both report an error.
#include <benchmark/benchmark.h>

#include <memory>

#include "ZAD/device/crLog.h"
#include "ZAD/device/reRenderDevice.h"
#include "ZAD/frame/reEngine.h"
#include "ZUB/core/crDebug.h"

namespace {

void UseGl()
{
    ZAD::GfxSettings settings;
    settings.m_Kind = gfx::BackendKind::Gl;
    ZAD::SetGfxSettings(settings);
    // The start-up lines are not what is measured.
    for (ZUB::DebugCategory* p : {&ZAD::g_dcZAD, &ZAD::g_dcDX9, &ZAD::g_dcCreateRT})
        p->m_bEnabled = false;
    // Loading the GL driver happens once per process for either path; a
    // device made and dropped first keeps it out of both figures.
    static const bool s_bWarm = [] {
        ZAD::RenderDevice device;
        return device.Init(64, 64, 0, 0);
    }();
    (void)s_bWarm;
}

void BM_StartEngineToFirstFrame(benchmark::State& state)
{
    UseGl();
    ZAD::RenderWindowSettings settings;
    settings.m_nWidth = 1024;
    settings.m_nHeight = 768;
    settings.m_nDeviceFlags = ZAD::RenderWindowSettings::kDevDepthOther;
    for (auto _ : state) {
        ZAD::Engine engine;
        if (!engine.Init(settings)) {
            state.SkipWithError("the engine cannot start (no OpenGL?)");
            return;
        }
        engine.InitFrameObjects();
        engine.PresentFrame();
        engine.Done();
    }
}
BENCHMARK(BM_StartEngineToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(8);

void BM_StartBareDeviceToFirstFrame(benchmark::State& state)
{
    UseGl();
    for (auto _ : state) {
        auto pDevice = std::make_unique<ZAD::RenderDevice>();
        if (!pDevice->Init(1024, 768, 0, 0)) {
            state.SkipWithError("the device cannot be made (no OpenGL?)");
            return;
        }
        ZAD::RenderDevice::CreateMainRenderTarget();
        ZAD::RenderDevice::BeginScene();
        ZAD::RenderDevice::SetRenderTarget(0);
        ZAD::RenderDevice::Clear(1 | 2);
        ZAD::RenderDevice::EndScene();
        ZAD::RenderDevice::Present();
        pDevice.reset();
    }
}
BENCHMARK(BM_StartBareDeviceToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(8);

} // namespace
