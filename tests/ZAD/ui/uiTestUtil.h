// The interface layer's tests: a render device (recording or OpenGL) at a
// chosen size, a file system over a temporary folder where image files are
// written, the interface started with clocks the test sets, and stopped
// again after each test.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Gfx/Img/gfxImage.h"
#include "ZAD/config/reConfigVars.h"
#include "ZAD/device/reRenderDevice.h"
#include "ZAD/shaders/reShaderCache.h"
#include "ZAD/ui/uiRectPacker.h"
#include "ZAD/ui/zadUIL.h"
#include "ZUB/fs/fsNative.h"
#include "ZUB/fs/fsTranslate.h"
#include "tests/ZAD/device/reTestDevice.h"
#include "tests/ZUB/fs/fsTestUtil.h"

namespace uitest {

inline uint32_t g_nNow = 0;
inline uint32_t Now() { return g_nNow; }

// w x h pixels of one colour (0xAARRGGBB) as a PNG file.
inline std::string Png(int w, int h, uint32_t nArgb)
{
    gfx::img::Pixels px;
    px.m_nWidth = uint32_t(w);
    px.m_nHeight = uint32_t(h);
    px.m_Bytes.resize(size_t(w) * size_t(h) * 4);
    for (size_t i = 0; i < px.m_Bytes.size(); i += 4) {
        px.m_Bytes[i] = uint8_t(nArgb);
        px.m_Bytes[i + 1] = uint8_t(nArgb >> 8);
        px.m_Bytes[i + 2] = uint8_t(nArgb >> 16);
        px.m_Bytes[i + 3] = uint8_t(nArgb >> 24);
    }
    std::vector<uint8_t> out;
    EXPECT_EQ(gfx::img::EncodeImage(gfx::img::FileFormat::Png, px, out), gfx::Result::Ok);
    return std::string(out.begin(), out.end());
}

inline ZUB::Box B(int x0, int y0, int x1, int y1) { return ZUB::Box(ZUB::Point(x0, y0), ZUB::Point(x1, y1)); }

class UILFixture : public testing::Test {
protected:
    // false when the device cannot be made (OpenGL missing).
    bool Start(gfx::BackendKind kind = gfx::BackendKind::Null, int w = 1024, int h = 768, bool bShader = false)
    {
        // Renderers and records another test's script state may have left.
        ZAD::UIL::Shutdown();
        zadtest::ResetOptions();
        m_pDevice = zadtest::MakeDevice(kind, w, h);
        if (!m_pDevice)
            return false;
        zadtest::MountRoot(m_Tmp.Path() + "/");
        if (bShader) {
            const std::string data = std::string(VELLORA_DATA_DIR) + "/../Src/GameData/shaders/ZAD/";
            for (const char* sz : {"UIL.fx", "ErrorShader.fx"}) {
                std::ifstream in(data + sz, std::ios::binary);
                m_Tmp.Write(std::string("shaders/ZAD/") + sz,
                            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
            }
            ZAD::Shader::InitModule(&Gfx());
            m_pCache.reset(ZAD::CreateShaderCache());
            ZAD::SetShaderCache(m_pCache.get());
        }
        g_nNow = 1000;
        ZAD::UIL::Clocks clocks;
        clocks.m_pfnScriptNow = Now;
        clocks.m_pfnSessionClock = Now;
        clocks.m_pfnRealTime = Now;
        ZAD::UIL::SetClocks(clocks);
        return ZAD::UIL::Init();
    }
    void TearDown() override
    {
        ZAD::UIL::Shutdown();
        ZAD::UIL::SetClocks(ZAD::UIL::Clocks());
        if (m_pCache) {
            ZAD::SetShaderCache(nullptr);
            m_pCache.reset();
            ZAD::Shader::InitModule(nullptr);
        }
        ZUB::FS::Shutdown();
        m_pDevice.reset();
        zadtest::ResetOptions();
        ZAD::SetGfxSettings(ZAD::GfxSettings());
    }
    static gfx::Device& Gfx() { return *ZAD::RenderDevice::GetGfxDevice(); }
    // A frame: the engine's frame number moves on.
    static void NextFrame()
    {
        ZAD::RenderDevice::BeginScene();
        ZAD::RenderDevice::EndScene();
        ZAD::RenderDevice::Present();
    }

    ZUBTest::TempFolder m_Tmp;
    std::unique_ptr<ZAD::RenderDevice> m_pDevice;
    std::unique_ptr<ZAD::IShaderCache> m_pCache;
};

} // namespace uitest
