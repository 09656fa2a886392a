// The sky: choosing and cross-fading skies, sprite states and bands, the
// sprite list and its script functions, the draws on the recording device,
// and a striped sky seen from a fixed camera on OpenGL.
#include "ZAD/frame/reSky.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "ZAD/config/reConfigVars.h"
#include "ZAD/device/reRenderState.h"
#include "ZAD/device/reTargetHook.h"
#include "ZAD/frame/reEngine.h"
#include "ZAD/scene/reRenderView.h"
#include "ZAD/shaders/reShader.h"
#include "ZAD/textures/reTexture.h"
#include "ZOK/lua/luaPoint.h"
#include "tests/Platform/Gfx/gfxTestUtil.h"
#include "tests/ZAD/device/reTestDevice.h"
#include "tests/ZAD/frame/reScriptTestUtil.h"
#include "tests/ZAD/mesh/reGlGoldenUtil.h"
#include "tests/ZUB/fs/fsTestUtil.h"

namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}


std::string SolidTga(uint32_t rgb)
{
    return zadtest::SolidTga(16, 2, 24, rgb);
}

// The striped side texture: 16 stripes of 8 texels (22.5 degrees of the
// band each), the upper 8 rows light, the lower 8 dark.
uint32_t StripeColor(int nStripe, bool bUpper)
{
    return uint32_t(nStripe * 16 + 8) << 16 | uint32_t(bUpper ? 220 : 40) << 8 | uint32_t(255 - nStripe * 16);
}

class SkyTest : public testing::Test {
protected:
    bool Start(gfx::BackendKind kind, int nSize)
    {
        zadtest::ResetOptions();
        m_pDevice = zadtest::MakeDevice(kind, nSize, nSize);
        if (!m_pDevice)
            return false;
        zadtest::MountRoot(m_Tmp.Path() + "/");
        m_Tmp.Write("shaders/ZAD/Skybox.fx",
                    ReadFile(std::string(VELLORA_DATA_DIR) + "/../Src/GameData/shaders/ZAD/Skybox.fx"));
        m_Tmp.Write("sky/a.tga", SolidTga(0xFF0000));
        m_Tmp.Write("sky/b.tga", SolidTga(0x0000FF));
        m_Tmp.Write("sky/c.tga", SolidTga(0x00FF00));
        m_Tmp.Write("sky/d.tga", SolidTga(0xFFFFFF));
        m_Tmp.Write("sky/stripes.tga", zadtest::TgaOf(128, 16, 24, [](int x, int y) { return StripeColor(x / 8, y < 8); }));
        m_Tmp.Write("sky/stripes.top.tga", SolidTga(0xFF00FF));
        m_Tmp.Write("sky/white.tga", SolidTga(0xFFFFFF));
        ZAD::Shader::InitModule(&Gfx());
        ZAD::g_bUseAsyncReader = false;
        ZAD::TextureManager::Create(false);
        ZAD::TextureManager::ScanFolders();
        ZAD::TextureManager::SetDevice(&Gfx());
        ZAD::SetCurrentRenderState(&m_View.m_State);
        m_pSky = std::make_unique<ZAD::SkyCylinder>();
        m_pSky->CreateGeometry();
        return true;
    }
    void TearDown() override
    {
        m_pSky.reset();
        ZAD::SetCurrentRenderState(nullptr);
        if (ZAD::TextureManager::Exists())
            ZAD::TextureManager::Destroy();
        ZAD::g_bUseAsyncReader = true;
        ZAD::Shader::InitModule(nullptr);
        ZUB::FS::Shutdown();
        m_pDevice.reset();
        ZAD::g_SkyboxZRange.m_nValue = 1;
        ZAD::g_DisableSkySprites.m_nValue = 0;
        zadtest::ResetOptions();
        ZAD::SetGfxSettings(ZAD::GfxSettings());
    }
    static gfx::Device& Gfx() { return *ZAD::RenderDevice::GetGfxDevice(); }
    static int32_t Side(const char* szName) { return ZAD::TextureManager::FindTexture(szName); }
    ZAD::SkyCylinder::State State() const { return m_pSky->GetState(); }
    // Sky textures load asynchronously: until the shown ones are in (the
    // minute's bound only stops a load that never ends).
    void LoadTextures()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            ZAD::TextureManager::Tick();
            const ZAD::SkyCylinder::State s = State();
            bool bDone = true;
            for (int32_t n : {s.m_Current.m_nSide, s.m_Current.m_nTop, s.m_Target.m_nSide, s.m_Target.m_nTop})
                bDone = bDone && (n < 0 || ZAD::TextureManager::GetLoadedTexture(n));
            if (bDone)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ADD_FAILURE() << "the sky textures did not load";
    }
    // A camera at (100, 200, 50) m looking along the direction, z up, a
    // 90-degree square view.
    void LookAlong(const gfx::Vec3& dir)
    {
        const gfx::Vec3 eye{100.0f, 200.0f, 50.0f};
        m_View.m_State.SetMatrix(ZAD::kMatView, gfx::LookAtLH(eye, eye + dir, gfx::Vec3{0.0f, 0.0f, 1.0f}));
        m_View.m_State.SetMatrix(ZAD::kMatProjection, gfx::PerspectiveFovLH(3.14159265f / 2.0f, 1.0f, 1.0f, 100.0f));
    }

    ZUBTest::TempFolder m_Tmp;
    std::unique_ptr<ZAD::RenderDevice> m_pDevice;
    std::unique_ptr<ZAD::SkyCylinder> m_pSky;
    ZAD::RenderView m_View;
};

// ---- Choosing and fading ----

// Fade 0 at opacity 255 switches at once and drops the target and the
// pending sky (their textures too); a sky without a top has -1 there.
TEST_F(SkyTest, AnImmediateSwitchDropsTargetAndPending)
{
    ASSERT_TRUE(Start(gfx::BackendKind::Null, 16));
    ASSERT_TRUE(m_pSky->LoadAt("sky/a", 0, 255, 100));
    EXPECT_EQ(State().m_Current.m_nSide, Side("sky/a.tga"));
    EXPECT_EQ(State().m_Current.m_nTop, -1);
    EXPECT_FALSE(State().m_bFading);
    m_pSky->LoadAt("sky/b", 1000, 255, 100);
    m_pSky->LoadAt("sky/c", 1000, 255, 600);
    ASSERT_NE(State().m_Pending.m_nSide, -1);
    LoadTextures();
    ASSERT_NE(ZAD::TextureManager::GetLoadedTexture(Side("sky/b.tga")), nullptr);
    m_pSky->LoadAt("sky/stripes", 0, 255, 700);
    const ZAD::SkyCylinder::State s = State();
    EXPECT_EQ(s.m_Current.m_nSide, Side("sky/stripes.tga"));
    EXPECT_EQ(s.m_Current.m_nTop, Side("sky/stripes.top.tga"));
    EXPECT_FALSE(s.m_Target.IsSet());
    EXPECT_FALSE(s.m_Pending.IsSet());
    EXPECT_FALSE(s.m_bFading);
    EXPECT_EQ(s.m_nFromOpacity, 0);
    EXPECT_EQ(ZAD::TextureManager::GetLoadedTexture(Side("sky/b.tga")), nullptr);
    EXPECT_EQ(m_pSky->GetName(), "sky/stripes");
}

// A third sky during a fade first finishes the running fade: upwards from
// opacity 200 (the target becomes current), downwards from 50 (the target
// is dropped), in the share of the new time the rest takes; the third
// sky then fades in over what is left.
TEST_F(SkyTest, AThirdSkyDuringAFadeFinishesTheRunningFadeFirst)
{
    ASSERT_TRUE(Start(gfx::BackendKind::Null, 16));
    struct Case {
        int32_t nAt;          // B's opacity there: 200 or 50
        int32_t nTo;          // the running fade's new end
        int32_t nShare;       // its time
        const char* szAfter;  // current once it ended
    } cases[] = {{1785, 255, 177, "sky/b.tga"}, {1197, 0, 163, "sky/a.tga"}};
    for (const Case& c : cases) {
        m_pSky->LoadAt("sky/a", 0, 255, 0);
        m_pSky->LoadAt("sky/b", 1000, 255, 1000);
        const int32_t g = m_pSky->TargetOpacity(c.nAt);
        m_pSky->LoadAt("sky/c", 1000, 255, c.nAt);
        ZAD::SkyCylinder::State s = State();
        EXPECT_EQ(s.m_nFromOpacity, g) << c.nAt;
        EXPECT_EQ(s.m_nToOpacity, c.nTo) << c.nAt;
        EXPECT_EQ(s.m_nFadeEnd, c.nAt + c.nShare) << c.nAt;
        EXPECT_EQ(s.m_nPendingTime, 1000 - c.nShare) << c.nAt;
        EXPECT_EQ(s.m_Pending.m_nSide, Side("sky/c.tga")) << c.nAt;
        // Not over at its end, over just after it.
        m_pSky->UpdateFade(c.nAt + c.nShare);
        EXPECT_EQ(State().m_Target.m_nSide, Side("sky/b.tga")) << c.nAt;
        const int32_t t = c.nAt + c.nShare + 1;
        m_pSky->UpdateFade(t);
        s = State();
        EXPECT_EQ(s.m_Current.m_nSide, Side(c.szAfter)) << c.nAt;
        EXPECT_EQ(s.m_Target.m_nSide, Side("sky/c.tga")) << c.nAt;
        EXPECT_FALSE(s.m_Pending.IsSet()) << c.nAt;
        EXPECT_EQ(s.m_nFromOpacity, 0);
        EXPECT_EQ(s.m_nToOpacity, 255);
        EXPECT_EQ(s.m_nFadeEnd, t + 1000 - c.nShare) << c.nAt;
        m_pSky->UpdateFade(s.m_nFadeEnd + 1);
        EXPECT_EQ(State().m_Current.m_nSide, Side("sky/c.tga")) << c.nAt;
        EXPECT_FALSE(State().m_bFading);
    }
    // The two opacities the cases stand for.
    m_pSky->LoadAt("sky/a", 0, 255, 0);
    m_pSky->LoadAt("sky/b", 1000, 255, 1000);
    EXPECT_EQ(m_pSky->TargetOpacity(1785), 200);
    EXPECT_EQ(m_pSky->TargetOpacity(1197), 50);
}

// A fade asked for at game time 0 runs (a running fade is a flag, not a
// start time); a fade to 128 leaves the target drawn at 128; loading the
// current sky again turns the target's fade round.
TEST_F(SkyTest, FadesStartAtTimeZeroHoldTheirOpacityAndTurnRound)
{
    ASSERT_TRUE(Start(gfx::BackendKind::Null, 16));
    m_pSky->LoadAt("sky/a", 0, 255, 0);
    m_pSky->LoadAt("sky/b", 1000, 128, 0);
    EXPECT_TRUE(State().m_bFading);
    EXPECT_EQ(m_pSky->TargetOpacity(500), 64);
    m_pSky->UpdateFade(1001);
    EXPECT_FALSE(State().m_bFading);
    EXPECT_EQ(m_pSky->TargetOpacity(5000), 128);
    EXPECT_EQ(State().m_Target.m_nSide, Side("sky/b.tga"));
    // The current sky at 255 again: B fades from 128 towards 0.
    m_pSky->LoadAt("sky/a", 400, 255, 6000);
    EXPECT_EQ(State().m_Target.m_nSide, Side("sky/b.tga"));
    EXPECT_EQ(m_pSky->TargetOpacity(6200), 64);
    m_pSky->UpdateFade(6401);
    EXPECT_FALSE(State().m_Target.IsSet());
    EXPECT_EQ(State().m_Current.m_nSide, Side("sky/a.tga"));
}

// A change queued while the running fade stands at 0 towards 0 has nothing
// left to finish: the running fade ends at once (no division by zero) and
// the queued sky gets the whole time.
TEST_F(SkyTest, NothingLeftToFadeFinishesTheRunningFadeAtOnce)
{
    ASSERT_TRUE(Start(gfx::BackendKind::Null, 16));
    m_pSky->LoadAt("sky/a", 0, 255, 0);
    m_pSky->LoadAt("sky/b", 1000, 255, 1000);
    m_pSky->LoadAt("sky/c", 1000, 0, 1000);
    const ZAD::SkyCylinder::State s = State();
    EXPECT_TRUE(s.m_bFading);
    EXPECT_EQ(s.m_nFadeEnd, 1000);
    EXPECT_EQ(s.m_nPendingTime, 1000);
    m_pSky->UpdateFade(1001);
    EXPECT_EQ(State().m_Target.m_nSide, Side("sky/c.tga"));
    EXPECT_EQ(State().m_Current.m_nSide, Side("sky/a.tga"));
}

// No name is no sky: nothing is drawn over the clear colour.
TEST_F(SkyTest, AnEmptyNameRemovesTheSky)
{
    ASSERT_TRUE(Start(gfx::BackendKind::Null, 16));
    m_pSky->LoadAt("sky/a", 0, 255, 0);
    m_pSky->LoadAt("", 0, 255, 10);
    EXPECT_FALSE(State().m_Current.IsSet());
    Gfx().recorder().SetEnabled(true);
    Gfx().recorder().Clear();
    ZAD::RenderDevice::BeginScene();
    m_pSky->RenderAt(m_View, 20);
    ZAD::RenderDevice::EndScene();
    EXPECT_TRUE(Gfx().recorder().Draws().empty());
}

// ---- Sprites ----

// Corners and colour fraction over time; equal times keep the start
// state; a corner without height keeps none.
TEST(SkySprites, StatesFollowTheTimeAndEqualTimesKeepTheStart)
{
    ZAD::SkySprite s;
    s.m_Start = ZUB::Box(ZUB::Point(0, 0), ZUB::Point(100, 200, 10));
    s.m_End = ZUB::Box(ZUB::Point(1000, 512), ZUB::Point(2000, 400, 30));
    s.m_nStartTime = 1000;
    s.m_nEndTime = 3000;
    struct Case {
        int32_t nStart, nEnd, nNow;
        ZUB::Point min, max;
        float fColor;
    } cases[] = {
        {1000, 3000, 0, {0, 0}, {100, 200, 10}, 0.0f},
        {1000, 3000, 2000, {500, 256}, {1050, 300, 20}, 0.5f},
        {1000, 3000, 9000, {1000, 512}, {2000, 400, 30}, 1.0f},
        {2000, 2000, 2000, {0, 0}, {100, 200, 10}, 0.0f},
        {2000, 2000, 5000, {0, 0}, {100, 200, 10}, 0.0f},
    };
    for (const Case& c : cases) {
        s.m_nStartTime = c.nStart;
        s.m_nEndTime = c.nEnd;
        const ZAD::SpriteState st = ZAD::EvaluateSprite(s, c.nNow);
        EXPECT_EQ(st.m_Min, c.min) << c.nStart << " " << c.nNow;
        EXPECT_EQ(st.m_Max, c.max) << c.nStart << " " << c.nNow;
        EXPECT_FLOAT_EQ(st.m_fColor, c.fColor) << c.nStart << " " << c.nNow;
        EXPECT_FALSE(std::isnan(st.m_fColor));
    }
    EXPECT_FALSE(ZAD::LerpPoint(ZUB::Point(0, 0), ZUB::Point(10, 10, 5), 1, 2).HasZ());
}

// A 1024-unit sprite (90 degrees) is 10 segments, one unit more 11, a
// sliver 1; x2 <= x1 gives nothing.
TEST_F(SkyTest, SpriteBandsHaveOneSegmentPerNineDegrees)
{
    ASSERT_TRUE(Start(gfx::BackendKind::Null, 16));
    struct Case {
        int32_t x1, x2;
        int nTriangles;
    } cases[] = {{0, 1024, 20}, {100, 1125, 22}, {5, 6, 2}, {300, 300, 0}, {300, 200, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(m_pSky->BuildSpriteGeometry(ZUB::Point(c.x1, 0), ZUB::Point(c.x2, 512)), c.nTriangles) << c.x1;
    // Past a whole turn the band stops at one turn.
    EXPECT_EQ(m_pSky->BuildSpriteGeometry(ZUB::Point(0, 0), ZUB::Point(2000000000, 512)), 80);
}

// Ids run on and are not reused; removal keeps the order of the rest; an
// unknown id does nothing; clearing empties the list.
TEST_F(SkyTest, TheSpriteListKeepsOrderAndIds)
{
    ASSERT_TRUE(Start(gfx::BackendKind::Null, 16));
    const ZUB::Box box(ZUB::Point(0, 0), ZUB::Point(100, 100));
    const int32_t a = m_pSky->AddSprite("sky/white.tga", box, box, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0, 0);
    const int32_t b = m_pSky->AddSprite("sky/white.tga", box, box, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0, 1);
    const int32_t c = m_pSky->AddSprite("sky/a.tga", box, box, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0, 2);
    ASSERT_NE(ZAD::TextureManager::GetD3DTexture(Side("sky/white.tga")), nullptr);
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(c, b + 1);
    m_pSky->RemoveSprite(b);
    m_pSky->RemoveSprite(12345);
    std::vector<ZAD::SkySprite> list = m_pSky->GetSprites();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].m_nId, a);
    EXPECT_EQ(list[1].m_nId, c);
    // The white texture is still shown by sprite a.
    EXPECT_NE(ZAD::TextureManager::GetLoadedTexture(Side("sky/white.tga")), nullptr);
    ZAD::SkySprite found;
    EXPECT_TRUE(m_pSky->FindSprite(c, found));
    EXPECT_EQ(found.m_nBlend, 2);
    EXPECT_FALSE(m_pSky->FindSprite(b, found));
    m_pSky->ClearSprites();
    EXPECT_TRUE(m_pSky->GetSprites().empty());
    EXPECT_EQ(m_pSky->AddSprite("sky/a.tga", box, box, 0, 0, 0, 0, 0), c + 1);
}

// The script functions reach the engine's sky; a bad call is reported and
// adds nothing.
TEST_F(SkyTest, ScriptsAddRemoveAndClearSprites)
{
    ASSERT_TRUE(Start(gfx::BackendKind::Null, 16));
    m_pSky.reset();
    ZAD::CreateSky();
    zadtest::ScriptState script;
    ASSERT_TRUE(script.Ok());
    ZOK::RegisterPointLua(script.L());
    ZOK::RegisterBoxLua(script.L());
    ZAD::RegisterSkyLua(script.L());
    ASSERT_TRUE(script.Run("a = AddSkySprite('sky/white.tga', box(0, 0, 512, 256), box(100, 0, 612, 256), "
                           "0xFFFFFFFF, 0x80FF0000, 0, 1000, 1)"));
    ASSERT_TRUE(script.Run("b = AddSkySprite('sky/a.tga', box(0, 0, 1, 1), box(0, 0, 1, 1), 0, 0, 0, 0, 0)"));
    EXPECT_EQ(script.Eval("b - a"), "1");
    std::vector<ZAD::SkySprite> list = ZAD::GetSky()->GetSprites();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].m_nColorB, 0x80FF0000u);
    EXPECT_EQ(list[0].m_End.min, ZUB::Point(100, 0));
    EXPECT_EQ(list[0].m_nEndTime, 1000);
    EXPECT_EQ(list[0].m_nBlend, 1);
    ASSERT_TRUE(script.Run("RemoveSkySprite(a)"));
    ASSERT_EQ(ZAD::GetSky()->GetSprites().size(), 1u);
    ASSERT_TRUE(script.Run("AddSkySprite('sky/a.tga', box(0, 0, 1, 1))"));
    EXPECT_EQ(ZAD::GetSky()->GetSprites().size(), 1u);
    ASSERT_TRUE(script.Run("ClearSkySprites()"));
    EXPECT_TRUE(ZAD::GetSky()->GetSprites().empty());
    ZAD::DestroySky();
    ASSERT_TRUE(script.Run("c = AddSkySprite('sky/a.tga', box(0, 0, 1, 1), box(0, 0, 1, 1), 0, 0, 0, 0, 0)"));
    EXPECT_EQ(script.Eval("c"), "-1");
}

// ---- Draws ----

// The current sky: the two caps (from memory) and the band's four
// quarters of 20 triangles; with a target fading the same again; sprites
// after them. The viewport's depth range and the render states are
// restored after drawing.
TEST_F(SkyTest, DrawsCapsThenQuartersForEachShownSky)
{
    ASSERT_TRUE(Start(gfx::BackendKind::Null, 16));
    LookAlong(gfx::Vec3{1.0f, 0.0f, 0.0f});
    auto draws = [&](int32_t t) {
        Gfx().recorder().SetEnabled(true);
        Gfx().recorder().Clear();
        ZAD::RenderDevice::BeginScene();
        // What the sky's passes change is put back after it.
        Gfx().SetState(gfx::RS::CullMode, gfx::kCullCCW);
        Gfx().SetState(gfx::RS::ZWriteEnable, 1);
        m_pSky->RenderAt(m_View, t);
        ZAD::RenderDevice::EndScene();
        std::vector<uint32_t> out;
        for (const gfx::Record* r : Gfx().recorder().Draws())
            out.push_back(r->m_nPrimitives * (r->m_bFromMemory ? 100 : 1));
        return out;
    };
    m_pSky->LoadAt("sky/a", 0, 255, 0);
    EXPECT_EQ(draws(10), (std::vector<uint32_t>{200, 200, 20, 20, 20, 20}));
    EXPECT_EQ(Gfx().GetState(gfx::RS::CullMode), uint32_t(gfx::kCullCCW));
    EXPECT_EQ(Gfx().GetState(gfx::RS::ZWriteEnable), 1u);
    m_pSky->LoadAt("sky/b", 1000, 255, 100);
    EXPECT_EQ(draws(600), (std::vector<uint32_t>{200, 200, 200, 200, 20, 20, 20, 20, 20, 20, 20, 20}));
    // At the fade's start the target is at 0 and not drawn.
    EXPECT_EQ(draws(100).size(), 6u);
    m_pSky->AddSprite("sky/white.tga", ZUB::Box(ZUB::Point(0, 0), ZUB::Point(1024, 256)),
                      ZUB::Box(ZUB::Point(0, 0), ZUB::Point(1024, 256)), 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0, 0);
    EXPECT_EQ(draws(2000), (std::vector<uint32_t>{200, 200, 20, 20, 20, 20, 20}));
    // A device reset drops the sprite buffer; the next frame makes it again.
    ASSERT_TRUE(ZAD::RenderDevice::Reset());
    EXPECT_EQ(draws(2000).size(), 7u);
    ZAD::g_DisableSkySprites.m_nValue = 1;
    EXPECT_EQ(draws(2000).size(), 6u);
    EXPECT_EQ(Gfx().GetViewport().m_fMinZ, 0.0f);
    EXPECT_EQ(Gfx().GetViewport().m_fMaxZ, 1.0f);
    EXPECT_EQ(Gfx().GetState(gfx::RS::AlphaBlendEnable), 0u);
}

// The device's per-target hook hears of the pinned depth range and of the
// saved viewport put back; the sky drawn first leaves the viewport alone.
TEST_F(SkyTest, ThePinnedSkyTellsTheTargetHook)
{
    ASSERT_TRUE(Start(gfx::BackendKind::Null, 16));
    LookAlong(gfx::Vec3{1.0f, 0.0f, 0.0f});
    m_pSky->LoadAt("sky/a", 0, 255, 0);
    struct Hook : ZAD::ITargetHook {
        void OnTargetChanged() override
        {
            const gfx::Viewport vp = ZAD::RenderDevice::GetGfxDevice()->GetViewport();
            m_Ranges.push_back({vp.m_fMinZ, vp.m_fMaxZ});
        }
        std::vector<std::pair<float, float>> m_Ranges;
    } hook;
    ZAD::SetTargetHook(&hook);
    const struct {
        int m_nZRange;
        std::vector<std::pair<float, float>> m_Calls;
    } cases[] = {{1, {{1.0f, 1.0f}, {0.0f, 1.0f}}}, {0, {}}};
    for (const auto& c : cases) {
        ZAD::g_SkyboxZRange.m_nValue = c.m_nZRange;
        hook.m_Ranges.clear();
        ZAD::RenderDevice::BeginScene();
        m_pSky->RenderAt(m_View, 10);
        ZAD::RenderDevice::EndScene();
        EXPECT_EQ(hook.m_Ranges, c.m_Calls) << c.m_nZRange;
    }
    ZAD::SetTargetHook(nullptr);
}

// Sky and sprite changes from another thread (the build and script
// threads) while the device thread draws: the sky's lock keeps the sprite
// list and the shown textures whole under the drawing.
TEST_F(SkyTest, ChangesFromAnotherThreadWhileDrawing)
{
    ASSERT_TRUE(Start(gfx::BackendKind::Null, 16));
    LookAlong(gfx::Vec3{1.0f, 0.0f, 0.0f});
    m_pSky->LoadAt("sky/a", 0, 255, 0);
    std::atomic<bool> bStop{false};
    std::thread changer([&] {
        const ZUB::Box box(ZUB::Point(0, 0), ZUB::Point(300, 200));
        for (int i = 0; !bStop; ++i) {
            const int32_t id = m_pSky->AddSprite("sky/white.tga", box, box, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0, i % 3);
            if (i % 3 == 0)
                m_pSky->RemoveSprite(id - 1);
            if (i % 500 == 499) {
                m_pSky->ClearSprites();
                m_pSky->LoadAt(i % 1000 == 499 ? "sky/b" : "sky/c", 50, 255, i);
            }
        }
    });
    for (int i = 0; i < 100; ++i) {
        ZAD::RenderDevice::BeginScene();
        m_pSky->RenderAt(m_View, i);
        ZAD::RenderDevice::EndScene();
    }
    bStop = true;
    changer.join();
    EXPECT_TRUE(State().m_Current.IsSet());
}

// A ring buffer that cannot be made is logged with the sky's source and
// raises the resource-failure flag; the sky then draws what it has.
TEST_F(SkyTest, AFailedRingBufferIsLoggedAndRaisesTheFailureFlag)
{
    ASSERT_TRUE(Start(gfx::BackendKind::Null, 16));
    m_pSky = std::make_unique<ZAD::SkyCylinder>();
    Gfx().faults().FailCreate(gfx::ResourceKind::VertexBuf, 1);
    const std::string log = zadtest::LogOf([&] { m_pSky->CreateGeometry(); });
    EXPECT_NE(log.find("ZAD/reSkybox("), std::string::npos) << log;
    EXPECT_NE(log.find("): Failed to allocate MANAGED WRITEONLY vertex buffer (0 Kb)"), std::string::npos) << log;
    EXPECT_TRUE(ZAD::RenderDevice::HasResourceFailure());
    ZAD::RenderDevice::ClearResourceFailure();
    LookAlong(gfx::Vec3{1.0f, 0.0f, 0.0f});
    m_pSky->LoadAt("sky/a", 0, 255, 0);
    Gfx().recorder().SetEnabled(true);
    Gfx().recorder().Clear();
    ZAD::RenderDevice::BeginScene();
    m_pSky->RenderAt(m_View, 10);
    ZAD::RenderDevice::EndScene();
    EXPECT_EQ(Gfx().recorder().Draws().size(), 2u) << "the caps only";
}

// The engine makes the sky and its frame pass at start and ends both.
TEST(SkyEngine, TheEngineMakesTheSkyAndItsPassAndEndsThem)
{
    zadtest::ResetOptions();
    ZAD::SetGfxSettings(zadtest::NullSettings());
    {
        ZAD::Engine engine;
        ZAD::RenderWindowSettings s;
        s.m_nWidth = 64;
        s.m_nHeight = 64;
        s.m_nDeviceFlags = ZAD::RenderWindowSettings::kDevDepthOther;
        ASSERT_TRUE(engine.Init(s));
        EXPECT_NE(ZAD::GetSky(), nullptr);
        EXPECT_TRUE(ZAD::HasFramePass(ZAD::kFrameSlotSky));
        engine.Done();
        EXPECT_EQ(ZAD::GetSky(), nullptr);
        EXPECT_FALSE(ZAD::HasFramePass(ZAD::kFrameSlotSky));
    }
    zadtest::ResetOptions();
    ZAD::SetGfxSettings(ZAD::GfxSettings());
}

// ---- Pixels ----

class SkyGl : public SkyTest {
protected:
    static constexpr int kSize = 64;
    static constexpr uint32_t kClear = 0xFF102030u;

    std::vector<uint32_t> Draw(int32_t t, float fLeftDepth = 1.0f)
    {
        ZAD::RenderDevice::SetClearColor(kClear);
        ZAD::RenderDevice::BeginScene();
        ZAD::RenderDevice::SetRenderTarget(0);
        if (!Gfx().GetDepthTarget()) {
            gfx::Ref<gfx::Surface> depth;
            EXPECT_EQ(Gfx().CreateDepthSurface(kSize, kSize, gfx::Format::D24S8, 0, 0, false, depth), gfx::Result::Ok);
            Gfx().SetDepthTarget(depth.Get());
        }
        ZAD::RenderDevice::Clear(1 | 2);
        if (fLeftDepth < 1.0f) {
            const gfx::Rect left{0, 0, kSize / 2, kSize};
            Gfx().Clear(gfx::Clear::ZBuffer, 0, fLeftDepth, 0, &left, 1);
        }
        m_pSky->RenderAt(m_View, t);
        ZAD::RenderDevice::EndScene();
        return gfxtest::ReadPixels(Gfx());
    }
    // Direction of the centre of pixel (i, j) for the camera of LookAlong
    // level at the azimuth given: screen right is 90 degrees further on
    // (counter-clockwise), up is +z.
    static void Angles(int i, int j, float fLook, float& fAzimuth, float& fElevation)
    {
        const float x = (float(i) + 0.5f) / (kSize / 2.0f) - 1.0f, y = 1.0f - (float(j) + 0.5f) / (kSize / 2.0f);
        fAzimuth = fLook + std::atan2(x, 1.0f) * 180.0f / 3.14159265f;
        fElevation = std::atan2(y, std::sqrt(1.0f + x * x)) * 180.0f / 3.14159265f;
    }
    static bool Near(uint32_t a, uint32_t b, int nTolerance = 3)
    {
        for (int s = 0; s < 24; s += 8)
            if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > nTolerance)
                return false;
        return true;
    }
};

#define SKY_START_GL()                                                                        \
    if (!Start(gfx::BackendKind::Gl, kSize)) {                                                \
        if (gfxtest::GlRequired())                                                            \
            FAIL() << "OpenGL is required (ZAD_REQUIRE_GL=1) but the device cannot be made"; \
        GTEST_SKIP() << "no OpenGL through EGL here";                                         \
    }

// The striped sky seen level towards azimuth 45 degrees from off the
// origin (the sky stays about the eye), across two quarters of the band:
// the stripes where their azimuths say (a quarter of the band is a quarter
// of the texture, u = (azimuth + 45) / 360), the light upper rows above 11 degrees,
// the top texture above 30 degrees; a green sprite from 10 to 30 degrees
// of azimuth and 0 to 20 of elevation over it; the whole against the
// golden.
TEST_F(SkyGl, AStripedSkyFromAFixedCamera)
{
    SKY_START_GL();
    LookAlong(gfx::Vec3{1.0f, 1.0f, 0.0f});
    m_pSky->LoadAt("sky/stripes", 0, 255, 0);
    m_pSky->AddSprite("sky/white.tga", ZUB::Box(ZUB::Point(114, 128), ZUB::Point(341, 384)),
                      ZUB::Box(ZUB::Point(114, 128), ZUB::Point(341, 384)), 0xFF00FF00u, 0xFF00FF00u, 0, 0, 0);
    LoadTextures();
    const std::vector<uint32_t> px = Draw(10);
    ASSERT_EQ(px.size(), size_t(kSize * kSize));
    int nBand = 0, nTop = 0, nSprite = 0;
    for (int j = 0; j < kSize; ++j)
        for (int i = 0; i < kSize; ++i) {
            float az, el;
            Angles(i, j, 45.0f, az, el);
            const uint32_t c = px[size_t(j) * kSize + i] & 0xFFFFFFu;
            if (az > 12.0f && az < 28.0f && el > 2.0f && el < 18.0f) {
                EXPECT_TRUE(Near(c, 0x00FF00)) << i << "," << j << " " << std::hex << c;
                ++nSprite;
                continue;
            }
            if (az > 7.0f && az < 33.0f && el > -3.0f && el < 23.0f)
                continue;
            if (el > 32.0f) {
                EXPECT_TRUE(Near(c, 0xFF00FF)) << i << "," << j << " " << std::hex << c;
                ++nTop;
                continue;
            }
            // u = (azimuth + 45) / 360; 16 stripes of 22.5 degrees.
            const float fStripe = (az + 45.0f) / 22.5f;
            const float fEdge = std::fabs(fStripe - std::round(fStripe)) * 22.5f;
            const bool bUpper = el > 14.0f && el < 28.0f, bLower = el > -8.0f && el < 9.0f;
            if (fEdge < 3.0f || !(bUpper || bLower))
                continue;
            EXPECT_TRUE(Near(c, StripeColor(int(fStripe), bUpper)))
                << i << "," << j << " " << std::hex << c << " " << StripeColor(int(fStripe), bUpper);
            ++nBand;
        }
    EXPECT_GT(nBand, 500) << nBand;
    EXPECT_GT(nTop, 300);
    EXPECT_GT(nSprite, 50);
    meshtest::ExpectGolden(px, kSize, "sky_stripes.tga");
}

// A fade half way draws the target over the current sky at its opacity
// (red under blue at 127); with the depth range pinned the sky fills only
// what is still at the far plane (the left half is a little nearer, yet
// farther than the sky's own geometry), drawn first
// it covers everything.
TEST_F(SkyGl, AFadeBlendsAndThePinnedSkyStaysBehind)
{
    SKY_START_GL();
    LookAlong(gfx::Vec3{1.0f, 0.0f, 0.0f});
    m_pSky->LoadAt("sky/a", 0, 255, 0);
    m_pSky->LoadAt("sky/b", 1000, 255, 1000);
    LoadTextures();
    const size_t nLeft = size_t(kSize / 2) * kSize + 8, nRight = size_t(kSize / 2) * kSize + kSize - 8;
    const uint32_t nMix = uint32_t(std::lround(255.0 * 128.0 / 255.0)) << 16 | uint32_t(std::lround(255.0 * 127.0 / 255.0));
    std::vector<uint32_t> px = Draw(1500);
    EXPECT_TRUE(Near(px[nRight] & 0xFFFFFFu, nMix)) << std::hex << px[nRight];
    px = Draw(1500, 0.999f);
    EXPECT_EQ(px[nLeft], kClear);
    EXPECT_TRUE(Near(px[nRight] & 0xFFFFFFu, nMix)) << std::hex << px[nRight];
    ZAD::g_SkyboxZRange.m_nValue = 0;
    px = Draw(1500, 0.999f);
    EXPECT_TRUE(Near(px[nLeft] & 0xFFFFFFu, nMix)) << std::hex << px[nLeft];
}

} // namespace
