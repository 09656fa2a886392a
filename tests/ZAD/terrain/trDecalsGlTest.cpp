// Terrain decals drawn by the engine's frames on OpenGL: a decal on a slope
// seen level from the side, which only its heights make visible.
#include "ZAD/terrain/trDecals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "ZAD/config/reConfigVars.h"
#include "ZAD/device/reRenderDevice.h"
#include "ZAD/device/reRenderState.h"
#include "ZAD/frame/reEngine.h"
#include "ZAD/scene/reFrameHooks.h"
#include "ZAD/scene/reFramePasses.h"
#include "ZAD/scene/reRenderQueue.h"
#include "ZAD/scene/reRenderView.h"
#include "ZAD/shaders/reMaterial.h"
#include "ZOK/world/geTerrain.h"
#include "tests/Platform/Gfx/gfxTestUtil.h"
#include "tests/ZAD/device/reTestDevice.h"
#include "tests/ZAD/frame/reFrameGlFixture.h"
#include "tests/ZAD/frame/reFrameGlTestUtil.h"
#include "tests/ZAD/mesh/reGlGoldenUtil.h"
#include "tests/ZAD/scene/reQueueTestUtil.h"
#include "tests/ZUB/fs/fsTestUtil.h"

namespace {

// A 4 x 4 TGA: the upper two rows orange, the lower two blue.
std::string TwoColourTga()
{
    return zadtest::TgaOf(4, 4, 32, [](int, int y) { return y < 2 ? 0xFFF08020u : 0xFF2060E0u; });
}

// A 4 x 4 opaque white A8R8G8B8 DDS without mipmaps: the clip texture.
std::string WhiteDds()
{
    std::string s(128, '\0');
    const auto put = [&s](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            s[at + size_t(i)] = char(v >> (8 * i));
    };
    put(0, 0x20534444);
    put(4, 124);
    put(8, 0x100F);
    put(12, 4);
    put(16, 4);
    put(20, 16);
    put(76, 32);
    put(80, 0x41);
    put(88, 32);
    put(92, 0xFF0000);
    put(96, 0xFF00);
    put(100, 0xFF);
    put(104, 0xFF000000);
    put(108, 0x1000);
    s += std::string(64, char(0xFF));
    return s;
}

class QueuePass : public ZAD::IFramePass {
public:
    void OnFramePass(int, ZAD::RenderView& view) override
    {
        if (view.IsPlainPass() && m_pObject)
            m_pObject->AddToQueue(view.m_pMainQueue.get());
    }
    ZAD::IRenderObj* m_pObject = nullptr;
};

class DecalGl : public zadtest::FrameGlTest {
protected:
    bool Start()
    {
        m_Tmp.Write("road.tga", TwoColourTga());
        m_Tmp.Write("Common/UI/System/clip.dds", WhiteDds());
        m_Tmp.Write("road.mtl.xml",
                    R"(<Material><DiffuseMap Name="road.tga"/><Shader Name="shaders/ZAD/decal.fx"/></Material>)");
        if (!StartEngine({"decal.fx"}, &m_Pass))
            return false;
        ZAD::RenderState& state = *m_pEngine->GetRenderState();
        // A white sun straight overhead: the decal shows its texture's colours.
        state.SetColor(ZAD::kVecSunColor, 0xFFFFFFFFu);
        state.SetVector(ZAD::kVecSunDirWorld, gfx::Vec4{0, 0, -1, 0});
        // Heights rise by 100 units a row (half a metre a metre, along y):
        // 40 m at y = 60 m, where the eye looks level along +y.
        if (!m_Terrain.Allocate(65, 65))
            return false;
        uint16_t* h = m_Terrain.GetVisibleHeights();
        for (int y = 0; y < 65; ++y)
            for (int x = 0; x < 65; ++x)
                h[x + y * 65] = uint16_t(1000 + y * 100);
        ZAD::SetDecalTerrain(&m_Terrain);
        ZAD::Frame camera = zadtest::CameraAlongY();
        camera.m_Pos = gfx::Vec3{60, 40, 40};
        m_pEngine->SetGameCamera(camera);
        return true;
    }
    void TearDown() override
    {
        StopFrames();
        m_pDecal.reset();
        m_pEngine.reset();
        ZAD::SetDecalTerrain(nullptr);
        FrameGlTest::TearDown();
    }

    ZOK::Terrain m_Terrain;
    QueuePass m_Pass;
    std::unique_ptr<ZAD::TerrainDecalRenderObj> m_pDecal;
};

// A 10 x 10 m decal at (60, 60) m on the slope, 20 m ahead of an eye at its
// centre's height: its centre is the picture's centre, its near half below
// it and its far half above, a trapezoid narrower at the top; a level eye
// would see a flat decal edge on. Straight up and straight down the middle
// column the rays miss it (sky).
TEST_F(DecalGl, ADecalOnASlopeMatchesTheGolden)
{
    if (!Start()) {
        if (gfxtest::GlRequired())
            FAIL() << "OpenGL is required (ZAD_REQUIRE_GL=1) but the engine cannot start";
        GTEST_SKIP() << "no OpenGL through EGL here";
    }
    m_pDecal = std::make_unique<ZAD::TerrainDecalRenderObj>();
    ZUB::RCPtr<ZAD::Material> pMaterial = ZAD::GetMaterialCache()->GetMaterial("road.mtl.xml");
    ASSERT_TRUE(pMaterial);
    m_pDecal->SetMaterial(pMaterial.Get());
    m_pDecal->Build(1000, 1000, 6000, 6000, 4000, 0.0f, 100);
    ASSERT_FALSE(m_pDecal->IsFlatQuad());
    m_Pass.m_pObject = m_pDecal.get();
    m_pEngine->Render();
    m_pEngine->Render();
    ASSERT_EQ(m_Reader.m_Pixels.size(), 64u * 64u);
    const uint32_t sky = 0x202020u;
    EXPECT_NE(At(32, 33), sky) << std::hex << At(32, 33);
    EXPECT_EQ(At(32, 0), sky) << std::hex << At(32, 0);
    EXPECT_EQ(At(32, 63), sky) << std::hex << At(32, 63);
    EXPECT_EQ(At(0, 32), sky) << std::hex << At(0, 32);
    // The near half (v below 0.5: the texture's upper, orange rows) below
    // the centre, the far (blue) half above it.
    const uint32_t far = At(32, 29), near = At(32, 37);
    EXPECT_GT(int(far & 0xFF), int(far >> 16 & 0xFF)) << std::hex << far << " is blue";
    EXPECT_GT(int(near >> 16 & 0xFF), int(near & 0xFF)) << std::hex << near << " is orange (red over blue)";
    // 10 m wide at 15 m and 25 m: the near edge is wider on the screen.
    int nNear = 0, nFar = 0;
    for (int x = 0; x < 64; ++x) {
        nNear += At(x, 38) != sky;
        nFar += At(x, 28) != sky;
    }
    EXPECT_GT(nNear, nFar + 4) << nNear << " " << nFar;
    meshtest::ExpectGolden(m_Reader.m_Pixels, 64, "decal-slope.tga");
}

// The slope rises half a metre a metre along +y: its normal is (0, -1, 2)
// normalised. A grey sun travelling along (0, 0.6, -0.8) meets it at
// cos = 0.98 where it would meet level ground at 0.8: the orange near half
// is lit by the sky plus the sun along the slope's normal.
TEST_F(DecalGl, TheSlopeIsLitAlongItsNormal)
{
    if (!Start()) {
        if (gfxtest::GlRequired())
            FAIL() << "OpenGL is required (ZAD_REQUIRE_GL=1) but the engine cannot start";
        GTEST_SKIP() << "no OpenGL through EGL here";
    }
    ZAD::RenderState& state = *m_pEngine->GetRenderState();
    state.SetColor(ZAD::kVecSunColor, 0xFF808080u);
    state.SetColor(ZAD::kVecSkyColor, 0xFF202020u);
    state.SetVector(ZAD::kVecSunDirWorld, gfx::Vec4{0, 0.6f, -0.8f, 0});
    m_pDecal = std::make_unique<ZAD::TerrainDecalRenderObj>();
    ZUB::RCPtr<ZAD::Material> pMaterial = ZAD::GetMaterialCache()->GetMaterial("road.mtl.xml");
    ASSERT_TRUE(pMaterial);
    m_pDecal->SetMaterial(pMaterial.Get());
    m_pDecal->Build(1000, 1000, 6000, 6000, 4000, 0.0f, 100);
    m_Pass.m_pObject = m_pDecal.get();
    m_pEngine->Render();
    m_pEngine->Render();
    ASSERT_EQ(m_Reader.m_Pixels.size(), 64u * 64u);
    const float fSlope = (0.6f * 1.0f + 0.8f * 2.0f) / std::sqrt(5.0f);
    const float fLight = 32.0f / 255.0f + 128.0f / 255.0f * fSlope;
    const uint32_t near = At(32, 35);
    EXPECT_NEAR(int(near >> 16 & 0xFF), 240.0f * fLight, 4.0f) << std::hex << near;
    EXPECT_NEAR(int(near >> 8 & 0xFF), 128.0f * fLight, 4.0f) << std::hex << near;
    EXPECT_NEAR(int(near & 0xFF), 32.0f * fLight, 4.0f) << std::hex << near;
}

} // namespace
