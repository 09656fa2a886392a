// Devices for the render layer's tests: a recording device per test, and
// one OpenGL device per test program (a context costs a noticeable part of
// a second on llvmpipe), reset to its defaults before each use. Without
// EGL the OpenGL tests are skipped with a message, unless ZAD_REQUIRE_GL=1
// (set by CI) makes that a failure.
#pragma once

#include <epoxy/egl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Gfx/gfxDevice.h"
#include "Platform/Gfx/gfxFormat.h"

namespace gfxtest {

struct TestDevice {
    std::unique_ptr<gfx::System> m_pSystem;
    std::unique_ptr<gfx::Device> m_pDevice;
    gfx::Device* operator->() const { return m_pDevice.get(); }
    gfx::Device& operator*() const { return *m_pDevice; }
    explicit operator bool() const { return m_pDevice != nullptr; }
};

inline gfx::PresentParams Params(uint32_t w = 64, uint32_t h = 64)
{
    gfx::PresentParams pp;
    pp.m_nWidth = w;
    pp.m_nHeight = h;
    return pp;
}

// A recording device whose misuse fails the test (strict) unless told
// otherwise.
inline TestDevice MakeNullDevice(uint32_t w = 64, uint32_t h = 64, bool bStrict = true,
                                 gfx::SystemConfig config = gfx::SystemConfig())
{
    TestDevice d;
    std::string error;
    config.m_bStrict = bStrict;
    d.m_pSystem = gfx::System::Open(gfx::BackendKind::Null, config, error);
    EXPECT_TRUE(d.m_pSystem) << error;
    if (!d.m_pSystem)
        return d;
    EXPECT_EQ(d.m_pSystem->CreateDevice(Params(w, h), gfx::NativeWindow(), d.m_pDevice), gfx::Result::Ok);
    if (d.m_pDevice && bStrict)
        d.m_pDevice->SetMisuseHandler([](const std::string& text) { ADD_FAILURE() << "device misuse: " << text; });
    return d;
}

inline bool GlRequired()
{
    const char* sz = std::getenv("ZAD_REQUIRE_GL");
    return sz && std::strcmp(sz, "1") == 0;
}

// The program's OpenGL device at 64 x 64 (or the size given), reset to its
// defaults; null when there is none (the caller skips). A test that made
// and ended a device of its own left no context current on this thread:
// the shared device's context is made current again first.
inline gfx::Device* SharedGlDevice(std::string& why, uint32_t w = 64, uint32_t h = 64)
{
    static TestDevice s_Device;
    static std::string s_Error;
    static bool s_bTried = false;
    static EGLDisplay s_Display = EGL_NO_DISPLAY;
    static EGLContext s_Context = EGL_NO_CONTEXT;
    if (!s_bTried) {
        s_bTried = true;
        gfx::SystemConfig config;
        config.m_bStrict = true;
        s_Device.m_pSystem = gfx::System::Open(gfx::BackendKind::Gl, config, s_Error);
        if (s_Device.m_pSystem &&
            s_Device.m_pSystem->CreateDevice(Params(w, h), gfx::NativeWindow(), s_Device.m_pDevice, &s_Error) !=
                gfx::Result::Ok)
            s_Device.m_pDevice.reset();
        if (s_Device.m_pDevice) {
            s_Display = eglGetCurrentDisplay();
            s_Context = eglGetCurrentContext();
        }
    }
    why = s_Error;
    if (!s_Device.m_pDevice)
        return nullptr;
    if (s_Context != EGL_NO_CONTEXT && eglGetCurrentContext() != s_Context) {
        EXPECT_TRUE(eglMakeCurrent(s_Display, EGL_NO_SURFACE, EGL_NO_SURFACE, s_Context));
    }
    s_Device->SetMisuseHandler([](const std::string& text) { ADD_FAILURE() << "device misuse: " << text; });
    EXPECT_EQ(s_Device->Reset(Params(w, h)), gfx::Result::Ok);
    return s_Device.m_pDevice.get();
}

#define GFX_GL_DEVICE_OR_SKIP(var, ...)                                                             \
    std::string var##_why;                                                                          \
    gfx::Device* var = ::gfxtest::SharedGlDevice(var##_why, ##__VA_ARGS__);                        \
    if (!var) {                                                                                     \
        if (::gfxtest::GlRequired())                                                                \
            FAIL() << "OpenGL is required (ZAD_REQUIRE_GL=1) but unavailable: " << var##_why        \
                   << " (VELLORA_ALLOW_NO_GL=1 bash tools/test.sh skips the OpenGL tests)";         \
        GTEST_SKIP() << "no OpenGL through EGL here (" << var##_why << ")";                        \
    }

// Reads a render target into bytes (rows packed).
inline std::vector<uint8_t> ReadBytes(gfx::Device& d, gfx::Surface* pTarget)
{
    gfx::Ref<gfx::Surface> cpu;
    EXPECT_EQ(d.CreateCpuSurface(pTarget->Width(), pTarget->Height(), pTarget->GetFormat(), cpu), gfx::Result::Ok);
    EXPECT_EQ(d.ReadTarget(pTarget, cpu.Get()), gfx::Result::Ok);
    gfx::LockedRect lr;
    EXPECT_EQ(cpu->Lock(lr, nullptr, gfx::Lock::ReadOnly), gfx::Result::Ok);
    const uint32_t nRow = gfx::RowPitch(pTarget->GetFormat(), pTarget->Width());
    const uint32_t nRows = gfx::RowCount(pTarget->GetFormat(), pTarget->Height());
    std::vector<uint8_t> out(size_t(nRow) * nRows);
    for (uint32_t y = 0; y < nRows; ++y)
        std::memcpy(out.data() + size_t(y) * nRow, static_cast<uint8_t*>(lr.m_pBits) + size_t(y) * lr.m_nPitch, nRow);
    cpu->Unlock();
    return out;
}

// The back buffer's pixels as 0xAARRGGBB (A8R8G8B8 back buffers).
inline std::vector<uint32_t> ReadPixels(gfx::Device& d, gfx::Surface* pTarget = nullptr)
{
    gfx::Ref<gfx::Surface> bb;
    if (!pTarget) {
        d.GetBackBuffer(bb);
        pTarget = bb.Get();
    }
    const std::vector<uint8_t> bytes = ReadBytes(d, pTarget);
    std::vector<uint32_t> out(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
}

} // namespace gfxtest
