// The interface in pixels on OpenGL: a layer drawn by a script renderer
// (an image, a solid rectangle, an image half cut by its clip rectangle and
// a rectangle half way through a fade-in) over a dark frame of 256 x 128,
// compared with the stored picture tests/data/ui/uil_layer.png.
// VELLORA_UPDATE_GOLDEN=1 writes the picture instead.
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <cstdlib>
#include <fstream>

#include "ZAD/ui/uiScriptUIL.h"
#include "ZOK/lua/luaPoint.h"
#include "tests/Platform/Gfx/gfxTestUtil.h"
#include "tests/ZAD/frame/reScriptTestUtil.h"
#include "tests/ZAD/ui/uiTestUtil.h"

namespace {

using namespace ZAD;

class UILPixels : public uitest::UILFixture {};

// A w x h image: left half a, right half b (0xAARRGGBB).
std::string TwoColourPng(uint32_t w = 16, uint32_t h = 16, uint32_t a = 0xFFFF0000, uint32_t b = 0xFF0000FF)
{
    gfx::img::Pixels px;
    px.m_nWidth = w;
    px.m_nHeight = h;
    px.m_Bytes.resize(size_t(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t c = x < w / 2 ? a : b;
            uint8_t* p = px.Row(y) + x * 4;
            p[0] = uint8_t(c);
            p[1] = uint8_t(c >> 8);
            p[2] = uint8_t(c >> 16);
            p[3] = uint8_t(c >> 24);
        }
    std::vector<uint8_t> out;
    EXPECT_EQ(gfx::img::EncodeImage(gfx::img::FileFormat::Png, px, out), gfx::Result::Ok);
    return std::string(out.begin(), out.end());
}

TEST_F(UILPixels, AScriptedLayerMatchesItsPicture)
{
    if (!Start(gfx::BackendKind::Gl, 256, 128, true)) {
        if (gfxtest::GlRequired())
            FAIL() << "OpenGL is required (ZAD_REQUIRE_GL=1) but the device cannot be made";
        GTEST_SKIP() << "no OpenGL through EGL here";
    }
    m_Tmp.Write("ui/icon.png", TwoColourPng());
    // Wider than the decoding stage: drawn from a texture of its own.
    m_Tmp.Write("ui/wide.png", TwoColourPng(600, 8, 0xFF00FF00, 0xFFFFFFFF));
    zadtest::ScriptState script;
    ASSERT_TRUE(script.Ok());
    ZOK::RegisterPointLua(script.L());
    ZOK::RegisterBoxLua(script.L());
    ZOK::RegisterUILLua(script.L());
    ASSERT_TRUE(script.Run(R"(
        fade = UIL.CreateTransition({fadeIn = true, delay = 1000})
        function RenderUIL()
          UIL.DrawImage("ui/icon.png", box(8, 8, 40, 40))
          UIL.SetColor(-13408564) -- 0xFF3366CC
          UIL.DrawSolidRect(box(48, 8, 96, 40))
          UIL.SetClipRect(box(112, 8, 200, 40))
          UIL.DrawImage("ui/icon.png", box(104, 8, 136, 40))
          UIL.SetClipRect(box(0, 0, -1, -1))
          UIL.SetTransition(fade)
          UIL.DrawSolidRect(box(144, 8, 208, 40), -1)
          UIL.SetTransition()
          UIL.DrawSolidTriangle(point(8, 120), point(72, 56), point(72, 120), -16711936)
          UIL.DrawLine(point(96, 64), point(240, 120), -256)
          UIL.SetClipRect(box(110, 0, 200, 128))
          UIL.DrawImage("ui/wide.png", box(100, 96, 160, 104))
          UIL.SetClipRect(box(0, 0, -1, -1))
        end
        UIL.Invalidate()
    )"));
    uitest::g_nNow = 1500; // half way through the fade
    NextFrame();
    UIL::Update();
    ASSERT_FALSE(UIL::Commands().empty());

    RenderDevice::SetClearColor(0xFF202020u);
    RenderDevice::BeginScene();
    RenderDevice::SetRenderTarget(0);
    RenderDevice::Clear(1);
    UIL::Render();
    RenderDevice::EndScene();
    const std::vector<uint32_t> px = gfxtest::ReadPixels(Gfx());
    ASSERT_EQ(px.size(), 256u * 128u);
    auto at = [&](int x, int y) { return px[size_t(y) * 256 + size_t(x)] & 0x00FFFFFFu; };
    EXPECT_EQ(at(12, 20), 0xFF0000u);  // image, left half
    EXPECT_EQ(at(36, 20), 0x0000FFu);  // image, right half
    EXPECT_EQ(at(70, 20), 0x3366CCu);  // solid rectangle
    EXPECT_EQ(at(110, 20), 0x202020u); // clipped away
    EXPECT_EQ(at(116, 20), 0xFF0000u); // the kept part keeps its texels
    EXPECT_EQ(at(130, 20), 0x0000FFu);
    EXPECT_EQ(at(7, 7), 0x202020u);
    // The image of its own texture, cut at x 110 with its texture.
    EXPECT_EQ(at(105, 100), 0x202020u);
    EXPECT_EQ(at(120, 100), 0x00FF00u);
    EXPECT_EQ(at(150, 100), 0xFFFFFFu);
    // White at alpha 126 over 0x20: 0x20 + (0xFF - 0x20) x 126 / 255.
    const uint32_t f = at(170, 20);
    EXPECT_NEAR(int(f & 0xFF), 0x20 + (0xFF - 0x20) * 126 / 255, 2);

    // The whole picture against the stored one.
    const std::string golden = std::string(VELLORA_TEST_DATA_DIR) + "/ui/uil_layer.png";
    gfx::img::Pixels shot;
    shot.m_nWidth = 256;
    shot.m_nHeight = 128;
    shot.m_Bytes.resize(px.size() * 4);
    std::memcpy(shot.m_Bytes.data(), px.data(), shot.m_Bytes.size());
    for (size_t i = 3; i < shot.m_Bytes.size(); i += 4)
        shot.m_Bytes[i] = 255;
    if (const char* sz = std::getenv("VELLORA_UPDATE_GOLDEN"); sz && std::string(sz) == "1") {
        std::vector<uint8_t> png;
        ASSERT_EQ(gfx::img::EncodeImage(gfx::img::FileFormat::Png, shot, png), gfx::Result::Ok);
        std::ofstream(golden, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
    }
    int w = 0, h = 0, n = 0;
    stbi_uc* pStored = stbi_load(golden.c_str(), &w, &h, &n, 4);
    ASSERT_NE(pStored, nullptr) << golden;
    ASSERT_EQ(w, 256);
    ASSERT_EQ(h, 128);
    int nDiffer = 0;
    for (size_t i = 0; i < px.size(); ++i) {
        // Stored as R, G, B, A; the read-back as B, G, R, A.
        const uint8_t* s = pStored + i * 4;
        const uint8_t* o = shot.m_Bytes.data() + i * 4;
        if (std::abs(int(s[0]) - int(o[2])) > 2 || std::abs(int(s[1]) - int(o[1])) > 2 ||
            std::abs(int(s[2]) - int(o[0])) > 2)
            ++nDiffer;
    }
    stbi_image_free(pStored);
    EXPECT_EQ(nDiffer, 0);
}

} // namespace
