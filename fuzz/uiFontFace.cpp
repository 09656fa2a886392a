// Font files from outside: the bytes FreeType opens from memory, then a face
// made over them that measures and renders a short text, grey and 1-bit.
#include <cstdint>
#include <vector>

#include "ZAD/ui/uiFontFace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (ZAD::AddFontMemory(pData, nSize, "fuzz.ttf")) {
        std::vector<uint32_t> px(48 * 24);
        for (const char* szFontDesc : {"Fuzz, 16", "Fuzz, 24, bold italic underline strikeout"}) {
            ZAD::IFontFace* pFace = ZAD::GetOrCreateFontFace(szFontDesc);
            if (!pFace)
                continue;
            ZUB::Box box;
            int32_t nOverhang = 0;
            pFace->MeasureText(box, "Ag \xC3\xA9\xE2\x82\xAC", &nOverhang);
            pFace->RenderText("Ag \xC3\xA9\xE2\x82\xAC", px.data(), 48 * 4, 24);
        }
    }
    ZAD::ReleaseFonts();
    return 0;
}
