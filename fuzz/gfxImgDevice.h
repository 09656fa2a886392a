// The recording render device the image fuzz targets load textures on, and
// the size above which an image is only probed (a valid header may claim
// 16384 x 16384 pixels; decoding that much memory tells nothing new).
#pragma once

#include <memory>
#include <string>

#include "Platform/Gfx/gfxDevice.h"

namespace fuzzimg {

constexpr uint64_t kMaxDecodedPixels = 512 * 512;

inline gfx::Device& Device()
{
    static std::unique_ptr<gfx::System> s_pSystem;
    static std::unique_ptr<gfx::Device> s_pDevice;
    if (!s_pDevice) {
        std::string error;
        s_pSystem = gfx::System::Open(gfx::BackendKind::Null, gfx::SystemConfig(), error);
        gfx::PresentParams pp;
        pp.m_nWidth = pp.m_nHeight = 16;
        s_pSystem->CreateDevice(pp, gfx::NativeWindow(), s_pDevice);
    }
    return *s_pDevice;
}

} // namespace fuzzimg
