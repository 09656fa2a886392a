// The renderer's OpenGL frame tests: a file's bytes, and the back buffer
// read at the frame's end.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ZAD/device/reRenderDevice.h"
#include "ZAD/frame/reFrameHooks.h"
#include "tests/Platform/Gfx/gfxTestUtil.h"

namespace zadtest {

// The whole file (empty when it cannot be read).
inline std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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
