// Interface image files from outside: the size read from an image file's
// head (stb_image's header, else a DDS header) must refuse what it cannot
// read, never answer a size outside 1..16384 and never read past the file.
#include <cstdint>

#include "ZAD/ui/zadUIL.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    int w = 0, h = 0;
    if (ZAD::UIL::ImageInfoFromBytes("fuzz", pData, nSize, &w, &h) && (w <= 0 || h <= 0 || w > 16384 || h > 16384))
        __builtin_trap();
    return 0;
}
