// Cursor images and their ".hotspot" images from outside. The input holds
// the cursor image, then "#HOTSPOT" and the hotspot image (without the
// marker both are the input). An image is taken only with sides of 1 to
// 4096 and exactly its pixels; the hotspot lies inside the cursor; the
// mask and the quad are built from what was read.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ZAD/ui/uiCursor.h"
#include "fuzz/fuzzTempRoot.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    static const char kMarker[] = "#HOTSPOT";
    const uint8_t* pEnd = pData + nSize;
    const uint8_t* pMarker = std::search(pData, pEnd, kMarker, kMarker + 8);
    const uint8_t* pHot = pMarker == pEnd ? pData : pMarker + 8;
    FuzzTest::WriteFile("cur.tga", pData, size_t(pMarker - pData));
    FuzzTest::WriteFile("cur.hotspot", pHot, size_t(pEnd - pHot));
    std::vector<uint8_t> bgra;
    int w = 0, h = 0;
    const bool bImage = ZAD::ReadCursorImage("cur.tga", bgra, w, h);
    if (bImage && (w < 1 || h < 1 || w > 4096 || h > 4096 || bgra.size() != size_t(w) * size_t(h) * 4))
        __builtin_trap();
    uint32_t x = 0, y = 0;
    ZAD::ReadCursorHotspot("cur.tga", x, y, bImage ? w : 0, bImage ? h : 0);
    if (!bImage)
        return 0;
    if (x >= uint32_t(w) || y >= uint32_t(h))
        __builtin_trap();
    const std::vector<uint8_t> mask = ZAD::CreateCursorMask(bgra.data(), w, h);
    if (mask.size() > 1024 + size_t(h) * 2)
        __builtin_trap();
    ZAD::ConvertRGBAToRGB(w, bgra.data(), h);
    float quad[6][6];
    ZAD::BuildCursorQuad(100, 100, x, y, w, h, quad);
    return 0;
}
