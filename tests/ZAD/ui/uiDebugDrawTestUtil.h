// Debug drawing's tests: a render device (recording or OpenGL) with the
// debug-drawing effect, the fallback effect and a shader cache over a
// temporary root, a camera in the current render state, and the module
// shut down again after each test. DebugDrawSetup is the same world for
// fixtures that derive from another test class (Stop ends it).
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "ZAD/device/reRenderDevice.h"
#include "ZAD/device/reRenderState.h"
#include "ZAD/shaders/reShader.h"
#include "ZAD/shaders/reShaderCache.h"
#include "ZAD/ui/uiDebugDraw.h"
#include "tests/Platform/Gfx/gfxTestUtil.h"
#include "tests/ZAD/device/reTestDevice.h"
#include "tests/ZUB/fs/fsTestUtil.h"

namespace ddtest {

class DebugDrawSetup {
public:
    // false when the device cannot be made (OpenGL missing). More effects
    // of the game's shader folder can be given by file name.
    bool Start(gfx::BackendKind kind = gfx::BackendKind::Null, int w = 128, int h = 128,
               const std::vector<std::string>& effects = {})
    {
        zadtest::ResetOptions();
        m_pDevice = zadtest::MakeDevice(kind, w, h);
        if (!m_pDevice)
            return false;
        zadtest::MountRoot(m_Tmp.Path() + "/");
        const std::string data = std::string(VELLORA_DATA_DIR) + "/../Src/GameData/shaders/ZAD/";
        std::vector<std::string> files = {"gr.fx", "ErrorShader.fx"};
        files.insert(files.end(), effects.begin(), effects.end());
        for (const std::string& sz : files) {
            std::ifstream in(data + sz, std::ios::binary);
            m_Tmp.Write("shaders/ZAD/" + sz,
                        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
        }
        ZAD::Shader::InitModule(&Gfx());
        m_pCache.reset(ZAD::CreateShaderCache());
        ZAD::SetShaderCache(m_pCache.get());
        // A camera at (0, -10, 0) looking along +y with z up.
        m_State.SetMatrix(ZAD::kMatView,
                          gfx::LookAtLH(gfx::Vec3(0, -10, 0), gfx::Vec3(0, 0, 0), gfx::Vec3(0, 0, 1)));
        m_State.SetMatrix(ZAD::kMatProjection, gfx::PerspectiveFovLH(0.9f, float(w) / float(h), 0.1f, 100.0f));
        ZAD::SetCurrentRenderState(&m_State);
        ZAD::DebugDraw::Init(&Gfx());
        return true;
    }
    void Stop()
    {
        ZAD::DebugDraw::Shutdown();
        ZAD::SetCurrentRenderState(nullptr);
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
    // Draw records of the device since the last Clear.
    static std::vector<const gfx::Record*> Draws() { return Gfx().recorder().Draws(); }

    ZUBTest::TempFolder m_Tmp;
    std::unique_ptr<ZAD::RenderDevice> m_pDevice;
    std::unique_ptr<ZAD::IShaderCache> m_pCache;
    ZAD::RenderState m_State;
};

class DebugDrawFixture : public testing::Test, public DebugDrawSetup {
protected:
    void TearDown() override { Stop(); }
};

} // namespace ddtest
