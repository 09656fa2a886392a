// The renderer's OpenGL frame tests: a file's bytes, an engine started on
// a small window, and the back buffer read at the frame's end.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "ZAD/device/reMath.h"
#include "ZAD/device/reRenderDevice.h"
#include "ZAD/frame/reEngine.h"
#include "ZAD/scene/reFrameHooks.h"
#include "tests/Platform/Gfx/gfxTestUtil.h"

namespace zadtest {

// The whole file (empty when it cannot be read).
inline std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An engine on a window (64 x 64 unless given) with its frame objects, or null when the
// device cannot be made.
inline std::unique_ptr<ZAD::Engine> StartFrameEngine(int nWidth = 64, int nHeight = 64)
{
    auto pEngine = std::make_unique<ZAD::Engine>();
    ZAD::RenderWindowSettings s;
    s.m_nWidth = nWidth;
    s.m_nHeight = nHeight;
    s.m_nDeviceFlags = ZAD::RenderWindowSettings::kDevDepthOther;
    if (!pEngine->Init(s))
        return nullptr;
    pEngine->InitFrameObjects();
    return pEngine;
}

// A camera at the origin looking along +y, +z up.
inline ZAD::Frame CameraAlongY()
{
    ZAD::Frame camera;
    camera.m_Rows[0] = gfx::Vec3{1, 0, 0};
    camera.m_Rows[1] = gfx::Vec3{0, 0, 1};
    camera.m_Rows[2] = gfx::Vec3{0, 1, 0};
    camera.m_Pos = gfx::Vec3{0, 0, 0};
    return camera;
}

// Reads the back buffer at the frame's end, before it is presented.
class FrameEndReader : public ZAD::IRenderHook {
public:
    void OnRender(int nPhase) override
    {
        if (nPhase == ZAD::kHookFrameEnd)
            m_Pixels = gfxtest::ReadPixels(*ZAD::RenderDevice::GetGfxDevice());
    }
    std::vector<uint32_t> m_Pixels;
};

} // namespace zadtest
