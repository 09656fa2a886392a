// The water's reflection on OpenGL: the 4:1 downsample of a target of known
// texels gives the means of their 4 x 4 blocks, and a frame with the
// reflection on draws the sky into the reflection target mirrored and whole
// (the water's clip plane is off around the sky), then the small reflection
// from it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ZAD/config/reConfigVars.h"
#include "ZAD/device/reRenderDevice.h"
#include "ZAD/frame/reEngine.h"
#include "ZAD/frame/reSky.h"
#include "ZAD/scene/reFrameHooks.h"
#include "ZAD/scene/reFramePasses.h"
#include "ZAD/textures/reTexture.h"
#include "ZAD/textures/reTexture_ll.h"
#include "tests/ZAD/frame/reFrameGlFixture.h"

namespace {

class NoObjects : public ZAD::IFramePass {
public:
    void OnFramePass(int, ZAD::RenderView&) override {}
};

// The pixels of a render target's colour texture, top row first.
std::vector<uint32_t> TargetPixels(int nTarget)
{
    gfx::Texture* pTexture = ZAD::RenderDevice::GetRenderTargetTexture(nTarget);
    if (!pTexture)
        return {};
    return gfxtest::ReadPixels(*ZAD::RenderDevice::GetGfxDevice(), pTexture->Level(0).Get());
}

int TargetNamed(const char* szName)
{
    for (int i = 1; i < ZAD::RenderDevice::GetRenderTargetCount(); ++i) {
        const ZAD::RenderTarget* p = ZAD::RenderDevice::GetRenderTargetEntry(i);
        if (p && p->m_Desc.m_Name == ZUB::InternedStr(szName))
            return i;
    }
    return -1;
}

bool Near(uint32_t a, uint32_t b, int nTolerance)
{
    for (int s = 0; s < 24; s += 8)
        if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > nTolerance)
            return false;
    return true;
}

// The mean of each 4 x 4 block of a w x h picture, per channel, rounded.
std::vector<uint32_t> BlockMeans(const std::vector<uint32_t>& px, int w, int h)
{
    std::vector<uint32_t> out;
    for (int by = 0; by < h / 4; ++by)
        for (int bx = 0; bx < w / 4; ++bx) {
            uint32_t c = 0;
            for (int s = 0; s < 24; s += 8) {
                int nSum = 0;
                for (int y = 0; y < 4; ++y)
                    for (int x = 0; x < 4; ++x)
                        nSum += int((px[size_t(by * 4 + y) * size_t(w) + size_t(bx * 4 + x)] >> s) & 0xFF);
                c |= uint32_t((nSum + 8) / 16) << s;
            }
            out.push_back(c);
        }
    return out;
}

// Reads the reflection target after its scene, before it is downsampled.
class ReflectionReader : public ZAD::IRenderHook {
public:
    void OnRender(int nPhase) override
    {
        if (nPhase == ZAD::kHookReflectionAfter)
            m_Pixels = TargetPixels(ZAD::RenderDevice::GetCurrentRenderTarget());
    }
    std::vector<uint32_t> m_Pixels;
};

float WaterBelow(ZAD::RenderView&) { return -10.0f; }

constexpr uint32_t kUpper = 0xFFC04010u, kLower = 0xFF2090E0u, kTop = 0xFFF0F040u;

class ReflectionGl : public zadtest::FrameGlTest {
protected:
    bool Start()
    {
        // The sky: upper half of the band kUpper (10 to 30 degrees), lower
        // half kLower, the top cap kTop.
        m_Tmp.Write("sky/split.tga",
                    zadtest::TgaOf(16, 16, 24, [](int, int y) { return y < 8 ? kUpper : kLower; }));
        m_Tmp.Write("sky/split.top.tga", zadtest::SolidTga(4, 4, 24, kTop));
        ZAD::g_bUseAsyncReader = false;
        ZAD::g_WaterReflection.m_nValue = 1;
        ZAD::g_ReflectionRenderTargetSize.m_nValue = 100;
        ZAD::FrameWorldHooks hooks;
        hooks.m_pfnReflectionWaterLevel = WaterBelow;
        ZAD::SetFrameWorldHooks(hooks);
        ZAD::OverrideSkyTime(true, 0);
        return StartEngine({"Skybox.fx", "downsample4to1.fx"}, &m_Pass);
    }
    void TearDown() override
    {
        FrameGlTest::TearDown();
        ZAD::OverrideSkyTime(false, 0);
        ZAD::SetFrameWorldHooks(ZAD::FrameWorldHooks());
        ZAD::g_WaterReflection.m_nValue = 0;
        ZAD::g_ReflectionRenderTargetSize.m_nValue = 30;
        ZAD::g_bUseAsyncReader = true;
    }

    NoObjects m_Pass;
    ReflectionReader m_Reflection;
};

#define REFLECTION_START_GL()                                                                   \
    if (!Start()) {                                                                             \
        if (gfxtest::GlRequired())                                                              \
            FAIL() << "OpenGL is required (ZAD_REQUIRE_GL=1) but the engine cannot start";      \
        GTEST_SKIP() << "no OpenGL through EGL here";                                           \
    }

// A 16 x 8 target whose texels all differ goes to 4 x 2: each pixel the
// mean of the 4 x 4 texels under it.
TEST_F(ReflectionGl, TheDownsampleAveragesEachFourByFourBlock)
{
    REFLECTION_START_GL();
    const auto make = [](int w, int h, const char* szName) {
        ZAD::RenderTargetDesc desc;
        desc.m_nWidth = w;
        desc.m_nHeight = h;
        desc.m_Name = ZUB::InternedStr(szName);
        return ZAD::RenderDevice::CreateRenderTarget(desc);
    };
    const int nSource = make(16, 8, "test_source"), nSmall = make(4, 2, "test_small");
    ASSERT_GT(nSource, 0);
    ASSERT_GT(nSmall, 0);
    const auto texel = [](int x, int y) {
        return 0xFF000000u | uint32_t(14 * x + 4 * y) << 16 | uint32_t(255 - 9 * x - 11 * y) << 8 |
               uint32_t((37 * x + 91 * y) % 256);
    };
    gfx::Device& d = *ZAD::RenderDevice::GetGfxDevice();
    ZAD::RenderDevice::BeginScene();
    ZAD::RenderDevice::SetRenderTarget(nSource);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            const gfx::Rect r{x, y, x + 1, y + 1};
            d.Clear(gfx::Clear::Target, texel(x, y), 1.0f, 0, &r, 1);
        }
    m_pEngine->DownsampleReflection(nSource, nSmall);
    ZAD::RenderDevice::EndScene();
    std::vector<uint32_t> source;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            source.push_back(texel(x, y));
    ASSERT_EQ(TargetPixels(nSource), source) << "the source as written";
    const std::vector<uint32_t> expected = BlockMeans(source, 16, 8), small = TargetPixels(nSmall);
    ASSERT_EQ(small.size(), expected.size());
    for (size_t i = 0; i < small.size(); ++i)
        EXPECT_TRUE(Near(small[i], expected[i], 1)) << i << ": " << std::hex << small[i] << " " << expected[i];
    ZAD::RenderDevice::ReleaseRenderTarget(nSmall);
    ZAD::RenderDevice::ReleaseRenderTarget(nSource);
}

// The camera at the origin looks level along +y over water at -10 m: the
// reflection camera is mirrored about z = -9.5, so the sky is upside down
// in the reflection target (the top cap at the bottom row, the band's
// upper half below the middle, its lower half just above it). The water's
// plane would cut most of the sky away; the sky is drawn with it off, so
// no pixel keeps the clear colour. The small reflection holds the 4 x 4
// means of the reflection.
TEST_F(ReflectionGl, TheSkyIsMirroredWholeIntoTheReflectionAndItsSmallCopy)
{
    REFLECTION_START_GL();
    ZAD::Engine::AddRenderHook(&m_Reflection);
    ZAD::SkyCylinder* pSky = ZAD::GetSky();
    ASSERT_NE(pSky, nullptr);
    pSky->LoadAt("sky/split", 0, 255, 0);
    for (int i = 0; i < 50; ++i) {
        ZAD::TextureManager::Tick();
        const ZAD::SkyCylinder::State s = pSky->GetState();
        if (ZAD::TextureManager::GetLoadedTexture(s.m_Current.m_nSide) &&
            ZAD::TextureManager::GetLoadedTexture(s.m_Current.m_nTop))
            break;
    }
    m_pEngine->Render();
    m_pEngine->Render();
    const std::vector<uint32_t>& px = m_Reflection.m_Pixels;
    ASSERT_EQ(px.size(), 64u * 64u);
    // Row j's centre is at elevation -atan(0.75 (1 - (j + 0.5) / 32)) (the
    // vertical field of 73.7 degrees, turned over).
    const auto at = [&](int x, int y) { return px[size_t(y) * 64 + size_t(x)] & 0xFFFFFFu; };
    EXPECT_TRUE(Near(at(32, 63), kTop & 0xFFFFFF, 2)) << std::hex << at(32, 63);    // +36 degrees
    EXPECT_TRUE(Near(at(32, 47), kUpper & 0xFFFFFF, 2)) << std::hex << at(32, 47);  // +20 degrees
    EXPECT_TRUE(Near(at(32, 28), kLower & 0xFFFFFF, 2)) << std::hex << at(32, 28);  // -5 degrees
    int nClear = 0;
    for (uint32_t c : px)
        nClear += (c & 0xFFFFFFu) == 0x202020u;
    EXPECT_EQ(nClear, 0);

    const int nSmall = TargetNamed("reflection_small");
    ASSERT_GT(nSmall, 0);
    const std::vector<uint32_t> small = TargetPixels(nSmall), expected = BlockMeans(px, 64, 64);
    ASSERT_EQ(small.size(), expected.size());
    for (size_t i = 0; i < small.size(); ++i)
        EXPECT_TRUE(Near(small[i], expected[i], 2)) << i << ": " << std::hex << small[i] << " " << expected[i];
}

} // namespace
