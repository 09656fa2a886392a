// Every reader of image files, given files whose header claims a 4096 x
// 4096 image their bytes cannot hold (gfxtest::ClaimingImages: one of each
// kind): each refuses the file quickly, before decoding, with a log line
// naming it.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "ZAD/textures/reTexture.h"
#include "ZAD/textures/txSynthTextures.h"
#include "ZAD/ui/uiCursor.h"
#include "ZAD/ui/zadUIL.h"
#include "tests/ZAD/textures/reTextureTestUtil.h"

namespace {

using ZAD::TextureManager;

class ImageClaims : public zadtest::TextureTest {};

struct Reader {
    const char* m_szName;
    // Whether the reader refused the file.
    std::function<bool(const std::string& file)> m_Refuses;
    // Blend images are read from TGA files only.
    bool m_bTgaOnly = false;
};

TEST_F(ImageClaims, EveryReaderRefusesAHeaderClaimingMoreThanTheFileHoldsAndNamesTheFile)
{
    WriteDds("Common/ui/system/error.dds", 8, 8);
    gfx::Texture* pError = TextureManager::GetD3DTexture(-1);
    const Reader readers[] = {
        {"UIL.GetCenterRectangle",
         [](const std::string& f) {
             return ZAD::UIL::GetCenterRectangle(f.c_str()) == ZUB::Box(ZUB::Point(0, 0), ZUB::Point(-1, -1));
         }},
        {"UIL.MeasureImage", [](const std::string& f) { return ZAD::UIL::GetImageID(f.c_str()) < 0; }},
        {"cursor image",
         [](const std::string& f) {
             std::vector<uint8_t> bgra;
             int w = 0, h = 0;
             return !ZAD::ReadCursorImage(f.c_str(), bgra, w, h);
         }},
        {"LoadBlendImage", [](const std::string& f) { return ZAD::LoadBlendImage(f.c_str()) < 0; }, true},
        {"texture",
         [pError](const std::string& f) {
             return TextureManager::GetD3DTexture(TextureManager::LoadTexture(0, f.c_str())) == pError;
         }},
    };
    for (const auto& [name, bytes] : gfxtest::ClaimingImages(4096, 4096)) {
        Write(name, bytes);
        for (const Reader& reader : readers) {
            if (reader.m_bTgaOnly && name.compare(name.size() - 4, 4, ".tga") != 0)
                continue;
            SCOPED_TRACE(std::string(reader.m_szName) + " reading " + name);
            bool bRefused = false;
            const auto start = std::chrono::steady_clock::now();
            const std::string log = zadtest::LogOf([&] { bRefused = reader.m_Refuses(name); });
            EXPECT_TRUE(bRefused);
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
            EXPECT_NE(log.find(name), std::string::npos) << log;
        }
    }
}

} // namespace
