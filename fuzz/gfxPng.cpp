// PNG (and other stb_image) files from outside: probing and loading whole
// textures with their mip chains, at the file's size and resized.
#include <cstdint>

#include "Platform/Gfx/Img/gfxImage.h"
#include "fuzz/gfxImgDevice.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    gfx::img::ImageInfo info;
    if (Failed(gfx::img::ProbeImage(pData, nSize, info)) ||
        uint64_t(info.m_nWidth) * info.m_nHeight > fuzzimg::kMaxDecodedPixels)
        return 0;
    gfx::Ref<gfx::Texture> t;
    gfx::img::LoadOptions options;
    gfx::img::LoadTexture(fuzzimg::Device(), pData, nSize, options, t);
    options.m_nWidth = 7;
    options.m_nHeight = 9;
    options.m_Format = gfx::Format::DXT5;
    gfx::img::LoadTexture(fuzzimg::Device(), pData, nSize, options, t);
    return 0;
}
