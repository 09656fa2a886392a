// DDS files from outside: the head parsers, the level layout and the
// loading of 2-D and cube textures must refuse what they cannot read and
// never read outside the file.
#include <cstdint>

#include "Platform/Gfx/Img/gfxDds.h"
#include "Platform/Gfx/Img/gfxImage.h"
#include "ZAD/textures/txDDSReader.h"
#include "fuzz/gfxImgDevice.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize >= ZAD::kDdsHeadBytes) {
        ZAD::DDSDesc desc;
        if (ZAD::ParseDDSHeader(pData, desc))
            ZAD::ValidateDDSDesc(desc);
    }
    gfx::img::DdsFile dds;
    if (!gfx::img::ReadDdsFile(pData, nSize, dds) || uint64_t(dds.m_nWidth) * dds.m_nHeight > fuzzimg::kMaxDecodedPixels)
        return 0;
    gfx::Ref<gfx::Texture> t;
    if (dds.m_nFaces == 6) {
        gfx::img::LoadCubeTexture(fuzzimg::Device(), pData, nSize, gfx::Pool::Managed, t);
        return 0;
    }
    gfx::img::LoadOptions options;
    gfx::img::LoadTexture(fuzzimg::Device(), pData, nSize, options, t);
    options.m_Format = gfx::Format::A8R8G8B8;
    options.m_nWidth = 5;
    options.m_nHeight = 3;
    gfx::img::LoadTexture(fuzzimg::Device(), pData, nSize, options, t);
    return 0;
}
