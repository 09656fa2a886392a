// The images a script names by file outside the texture path: the centre
// rectangle of a frame image (UIL.GetCenterRectangle: the marked pixels of
// its top row and left column) and the blend images of synthesised
// textures (LoadBlendImage: a ".tga", else a ".rledxt5" of the same
// stem). Odd inputs are blend images written as ".tga", even ones as
// ".rledxt5". A centre rectangle lies inside its image or is the invalid
// box; a blend image has sides of at most the texture code's limit, and a
// ".tga" one sides that are multiples of 4 (a run-length file keeps its
// whole 4 x 4 blocks of any size).
#include <cstdint>
#include <cstdio>

#include "Platform/Gfx/Img/gfxImage.h"
#include "ZAD/textures/txSynthTextures.h"
#include "ZAD/ui/zadUIL.h"
#include "fuzz/fuzzTempRoot.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    FuzzTest::WriteFile("frame.tga", pData, nSize);
    const ZUB::Box box = ZAD::UIL::GetCenterRectangle("frame.tga");
    if (box.max.x >= 0 && (box.min.x < 0 || box.min.y < 0 || box.min.x > box.max.x || box.min.y > box.max.y))
        __builtin_trap();
    ZAD::UIL::Shutdown(); // forgets the rectangle, so the next input is read

    const char* szBlend = nSize % 2 ? "blend.tga" : "blend.rledxt5";
    FuzzTest::WriteFile(szBlend, pData, nSize);
    const int32_t nId = ZAD::LoadBlendImage(szBlend);
    uint32_t w = 0, h = 0;
    if (nId >= 0) {
        if (!ZAD::MeasureBlendImage(nId, w, h) || w == 0 || h == 0 || w > gfx::img::kMaxImageSide ||
            h > gfx::img::kMaxImageSide || (nSize % 2 && (w % 4 || h % 4)))
            __builtin_trap();
        ZAD::FreeBlendImage(nId);
    }
    std::remove(FuzzTest::NativePath(szBlend).c_str());
    return 0;
}
