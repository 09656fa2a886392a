// The renderer's tests: a render device on the recording backend whose
// misuse of the device fails the test, the renderer's options back at their
// defaults around each test, and the log a block of code writes.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "ZAD/config/reConfigVars.h"
#include "ZAD/device/reDeviceInfo.h"
#include "ZAD/device/reRenderDevice.h"
#include "ZUB/core/crDebug.h"
#include "ZUB/fs/fsNative.h"
#include "ZUB/fs/fsTranslate.h"

namespace zadtest {

inline void ResetOptions()
{
    for (ZOK::LuaInt* p : {&ZAD::g_ForceReset, &ZAD::g_EvictManagedAtReset, &ZAD::g_EvictManagedAtCreate,
                           &ZAD::g_RenderSingleTriangle, &ZAD::g_Anisotropy, &ZAD::g_UseCustomDepth,
                           &ZAD::g_SceneWidth, &ZAD::g_SceneHeight, &ZAD::g_Antialiasing, &ZAD::g_ResumeFailedRender})
        p->m_nValue = 0;
    ZAD::g_MaxInstanceCap.m_nValue = 1;
    ZAD::g_InstancingMethod.m_nValue = 2;
    ZAD::g_RenderPath.m_sValue.clear();
    ZAD::DeviceInfo::Forget();
}

// Settings for the recording backend (strict, discarded memory filled
// with 0xCD), with the given caps.
inline ZAD::GfxSettings NullSettings(const gfx::Caps& caps = gfx::Caps())
{
    ZAD::GfxSettings s;
    s.m_Kind = gfx::BackendKind::Null;
    s.m_Config.m_bStrict = true;
    s.m_Config.m_Null.m_bGarbageOnDiscard = true;
    s.m_Config.m_Caps = caps;
    return s;
}

// A render device of the kind (the null one with the strict test settings)
// whose misuse fails the running test; null when it cannot be made
// (OpenGL missing).
inline std::unique_ptr<ZAD::RenderDevice> MakeDevice(gfx::BackendKind kind, int w, int h)
{
    ZAD::GfxSettings settings = kind == gfx::BackendKind::Null ? NullSettings() : ZAD::GfxSettings();
    settings.m_Kind = kind;
    ZAD::SetGfxSettings(settings);
    auto pDevice = std::make_unique<ZAD::RenderDevice>();
    if (!pDevice->Init(w, h, 0, 0))
        return nullptr;
    ZAD::RenderDevice::GetGfxDevice()->SetMisuseHandler(
        [](const std::string& text) { ADD_FAILURE() << "device misuse: " << text; });
    return pDevice;
}

// The native folder (a path ending in '/') as the root of the file system.
inline void MountRoot(const std::string& folder)
{
    ZUB::RCPtr<ZUB::IFileSystem> pNative;
    ZUB::CreateNativeFS(pNative);
    ZUB::RCPtr<ZUB::ITransFS> pTrans;
    ZUB::CreateTransFS(pTrans, folder.c_str(), pNative);
    ZUB::FS::SetRoot(pTrans);
}

// An uncompressed TGA of w x h texels, top row first, each coloured by
// f(x, y) as 0xAARRGGBB: 32 bits with alpha, or 24 bits without.
template <class F>
std::string TgaOf(int w, int h, int nBits, F f)
{
    std::string s(18, '\0');
    s[2] = 2;
    s[12] = char(w), s[13] = char(w >> 8), s[14] = char(h), s[15] = char(h >> 8);
    s[16] = char(nBits);
    s[17] = char(nBits == 32 ? 0x28 : 0x20);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t c = f(x, y);
            s += char(c), s += char(c >> 8), s += char(c >> 16);
            if (nBits == 32)
                s += char(c >> 24);
        }
    return s;
}

// A TGA of one colour (0xAARRGGBB).
inline std::string SolidTga(int w, int h, int nBits, uint32_t argb)
{
    return TgaOf(w, h, nBits, [argb](int, int) { return argb; });
}

class RenderDeviceTest : public testing::Test {
protected:
    void SetUp() override
    {
        ResetOptions();
        ZAD::SetGfxSettings(NullSettings());
        m_pDevice = std::make_unique<ZAD::RenderDevice>();
        ASSERT_TRUE(m_pDevice->Init(1024, 768, 0, 0));
        Gfx().SetMisuseHandler([](const std::string& text) { ADD_FAILURE() << "device misuse: " << text; });
        Gfx().recorder().SetEnabled(true);
    }
    void TearDown() override
    {
        m_pDevice.reset();
        ResetOptions();
        ZAD::SetGfxSettings(ZAD::GfxSettings());
    }
    static gfx::Device& Gfx() { return *ZAD::RenderDevice::GetGfxDevice(); }

    std::unique_ptr<ZAD::RenderDevice> m_pDevice;
};

// What the body writes to the log.
template <class F>
std::string LogOf(F body)
{
    char szFolder[] = "/tmp/zad-log-XXXXXX";
    if (!mkdtemp(szFolder))
        return std::string();
    const std::string folder = std::string(szFolder) + "/";
    ZUB::Debug::OpenLog(folder.c_str(), "", "");
    const std::string name = ZUB::Debug::GetLogFileName();
    body();
    ZUB::Debug::Done();
    std::ifstream in(name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::filesystem::remove_all(szFolder);
    return text.str();
}

} // namespace zadtest
