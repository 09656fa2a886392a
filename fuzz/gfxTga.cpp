// TGA files from outside, through both of their paths: the decoder behind
// the plain texture loads and the normal-map compressor, which reads the
// file's own header.
#include <cstdint>

#include "Platform/Gfx/Img/gfxImage.h"
#include "ZAD/textures/reTexture_ll.h"
#include "fuzz/gfxImgDevice.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    // The compressor reads the header's size itself; it is asked for a small
    // texture so that large claims cost nothing.
    ZAD::CompressNormalMapDXT5(fuzzimg::Device(), pData, nSize, 8, 4);
    if (nSize >= 16) {
        const uint32_t w = uint32_t(pData[12]) | uint32_t(pData[13]) << 8;
        const uint32_t h = uint32_t(pData[14]) | uint32_t(pData[15]) << 8;
        if (uint64_t(w) * h <= fuzzimg::kMaxDecodedPixels)
            ZAD::CompressNormalMapDXT5(fuzzimg::Device(), pData, nSize, w ? w : 1, h ? h : 1);
    }
    gfx::img::ImageInfo info;
    if (Failed(gfx::img::ProbeImage(pData, nSize, info)) ||
        uint64_t(info.m_nWidth) * info.m_nHeight > fuzzimg::kMaxDecodedPixels)
        return 0;
    gfx::Ref<gfx::Texture> t;
    gfx::img::LoadTexture(fuzzimg::Device(), pData, nSize, gfx::img::LoadOptions(), t);
    return 0;
}
