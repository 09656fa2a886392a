// Reads arbitrary bytes as a texture folder's atlas "index.xml": texture
// names, atlas images and remap rectangles. Each run reads into a fresh
// loader and list; every entry read must give a rectangle, and handles
// outside the list the shared default.
#include "ZAD/textures/reTextureAtlas.h"
#include "ZAD/textures/reTexture_ll.h"
#include "fuzz/fuzzTempRoot.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    static bool s_bQuiet = (ZUB::Debug::SetCategoryEnabled("Debug", false), true);
    (void)s_bQuiet;
    FuzzTest::WriteFile("Atlas/index.xml", pData, nSize);
    ZAD::CTextureLowLevel loader;
    ZAD::TextureAtlasList list(&loader);
    ZAD::LoadAtlasIndex(list, "Atlas/", 0);
    for (int32_t n = -1; n <= int32_t(list.Size()); ++n)
        if (!list.GetRect(n))
            std::abort();
    return 0;
}
