// Run-length DXT5 layer files from outside: the reader checks the whole
// file, and an accepted one is then expanded row by row as a blend's
// bottom and top layer.
#include <cstdint>
#include <vector>

#include "ZAD/textures/txSynthTextures.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    ZAD::BlendImage image;
    if (!ZAD::ReadRleDxt5(pData, nSize, image))
        return 0;
    const uint32_t w = image.m_nBlocksPerRow, h = image.m_nBlockRows;
    if (w == 0 || h == 0 || uint64_t(w) * h > 4096)
        return 0;
    std::vector<uint8_t> blocks(size_t(w) * h * 16);
    ZAD::BlendImage top = image;
    ZAD::BlendLayers({&image, &top}, w, h, blocks.data(), w * 16, 0);
    return 0;
}
