// Frames of the engine on the recording backend: the order of the render
// hooks, the frame passes and the world they need, the frame-rate limiter
// and the frame clock against an injected clock, the resource-failure
// skip, what a frame leaves bound, and threaded frames.
#include "ZAD/scene/reFramePasses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ZAD/config/reConfigVars.h"
#include "ZAD/device/reRenderDevice.h"
#include "ZAD/device/reTargetHook.h"
#include "ZAD/frame/reEngine.h"
#include "ZAD/frame/reEngineStats.h"
#include "ZAD/frame/reFrameState.h"
#include "ZAD/frame/reGameBackend.h"
#include "ZAD/frame/reObjectViews.h"
#include "ZAD/frame/reReloadLua.h"
#include "ZAD/mesh/reGrannyRenderObj.h"
#include "ZAD/scene/reEngineServices.h"
#include "ZAD/scene/reFrameHooks.h"
#include "ZAD/scene/reLights.h"
#include "ZAD/scene/reRenderObjGC.h"
#include "ZAD/scene/reSceneParams.h"
#include "tests/ZAD/scene/reLightsTestUtil.h"
#include "ZAD/scene/reRenderView.h"
#include "ZAD/textures/reTexture.h"
#include "ZAD/textures/txDynamicTextures.h"
#include "ZAD/ui/uiDebugText.h"
#include "ZAD/ui/uiGraphs.h"
#include "ZOK/app/appBackend.h"
#include "ZOK/app/appEntityFiles.h"
#include "ZOK/objects/geEntity.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/objects/geRenderObj.h"
#include "ZOK/world/geSceneParams.h"
#include "ZUB/core/crString.h"
#include "ZUB/core/crSystem.h"
#include "tests/ZAD/device/reTestDevice.h"
#include "tests/ZAD/scene/reQueueTestUtil.h"
#include "tests/ZOK/app/appIdleBackend.h"
#include "tests/ZOK/objects/geEntityTestUtil.h"
#include "tests/ZOK/world/geTestRealm.h"
#include "tests/ZUB/fs/fsTestUtil.h"

namespace {

// Time passes only when the frame code sleeps or the test says so.
class FakeClock : public ZAD::IFrameClock {
public:
    uint32_t NowMs() override { return m_nNow.load(); }
    void SleepMs(uint32_t nMs) override
    {
        if (nMs == 0) {
            std::this_thread::yield();
            return;
        }
        m_nNow += nMs;
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Sleeps.push_back(nMs);
    }
    std::vector<uint32_t> Sleeps()
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_Sleeps;
    }
    std::atomic<uint32_t> m_nNow{100000};

private:
    std::mutex m_Lock;
    std::vector<uint32_t> m_Sleeps;
};

class PhaseRecorder : public ZAD::IRenderHook {
public:
    void OnRender(int nPhase) override { m_Phases.push_back(nPhase); }
    std::vector<int> m_Phases;
};

class SlotRecorder : public ZAD::IFramePass {
public:
    void OnFramePass(int nSlot, ZAD::RenderView&) override { m_Slots.push_back(nSlot); }
    int Count(int nSlot) const { return int(std::count(m_Slots.begin(), m_Slots.end(), nSlot)); }
    std::vector<int> m_Slots;
};

float WaterAtFive(ZAD::RenderView&) { return 5.0f; }

class FrameTest : public testing::Test {
protected:
    void SetUp() override
    {
        zadtest::ResetOptions();
        ZAD::SetGfxSettings(zadtest::NullSettings());
        ZAD::SetFrameClock(&m_Clock);
        StartEngine();
        if (HasFatalFailure())
            return;
        ZAD::RenderDevice::GetGfxDevice()->SetMisuseHandler(
            [](const std::string& text) { ADD_FAILURE() << "device misuse: " << text; });
    }
    void TearDown() override
    {
        for (int i = 0; i < ZAD::kFrameSlotCount; ++i)
            ZAD::RemoveFramePass(i, &m_Slots);
        ZAD::SetFrameWorldHooks(ZAD::FrameWorldHooks());
        m_pEngine.reset();
        ZAD::SetFrameClock(nullptr);
        for (ZOK::LuaInt* p : {&ZAD::g_MaxFps, &ZAD::g_RenderMT, &ZAD::g_WaterReflection, &ZAD::g_Shadowmap,
                               &ZAD::g_PauseRQ})
            p->m_nValue = 0;
        ZAD::RenderDevice::ClearResourceFailure();
        zadtest::ResetOptions();
        ZAD::SetGfxSettings(ZAD::GfxSettings());
    }
    // An engine of 128 x 96 on the recording device with its frame objects.
    void StartEngine()
    {
        m_pEngine = std::make_unique<ZAD::Engine>();
        ZAD::RenderWindowSettings s;
        s.m_nWidth = 128;
        s.m_nHeight = 96;
        s.m_nDeviceFlags = ZAD::RenderWindowSettings::kDevDepthOther;
        ASSERT_TRUE(m_pEngine->Init(s));
        m_pEngine->InitFrameObjects();
    }
    void PlaceCamera()
    {
        ZAD::Frame frame;
        frame.m_Rows[0] = gfx::Vec3{1, 0, 0};
        frame.m_Rows[1] = gfx::Vec3{0, 0, 1};
        frame.m_Rows[2] = gfx::Vec3{0, 1, 0};
        frame.m_Pos = gfx::Vec3{10, 10, 20};
        m_pEngine->SetGameCamera(frame);
    }
    void RegisterAllSlots()
    {
        for (int i = 0; i < ZAD::kFrameSlotCount; ++i)
            ZAD::AddFramePass(i, &m_Slots);
    }
    static uint32_t Presented() { return ZAD::Engine::GetFrameNumber(); }

    FakeClock m_Clock;
    SlotRecorder m_Slots;
    std::unique_ptr<ZAD::Engine> m_pEngine;
    int m_nMap = 0, m_nTerrain = 0;
};

TEST_F(FrameTest, WithoutAPlacedCameraNothingIsDrawn)
{
    RegisterAllSlots();
    const uint32_t n = Presented();
    m_pEngine->Render();
    EXPECT_EQ(Presented(), n);
    EXPECT_TRUE(m_Slots.m_Slots.empty());
}

TEST_F(FrameTest, RenderHooksRunInPhaseOrder)
{
    PhaseRecorder hook;
    ZAD::Engine::AddRenderHook(&hook);
    RegisterAllSlots();
    ZAD::g_WaterReflection.m_nValue = 1;
    ZAD::g_Shadowmap.m_nValue = 1;
    ZAD::FrameWorldHooks world;
    world.m_pfnReflectionWaterLevel = WaterAtFive;
    ZAD::SetFrameWorldHooks(world);
    m_pEngine->SetWorld(&m_nMap, &m_nTerrain);
    PlaceCamera();
    const uint32_t n = Presented();
    m_pEngine->Render();
    EXPECT_EQ(Presented(), n + 1);
    EXPECT_EQ(hook.m_Phases, (std::vector<int>{0, 1, 5, 6, 7, 2, 3, 4, 5, 6, 7, 8, 9}));
}

// The engine camera follows the game camera each frame, unless
// zad.LockCamera holds it; the game camera's own record (the terrain's
// distance factor) follows in any case.
TEST_F(FrameTest, LockCameraHoldsTheEngineCameraWhereItIs)
{
    PlaceCamera();
    m_pEngine->Render();
    ZAD::FrameState& f = m_pEngine->GetFrameState();
    EXPECT_FLOAT_EQ(f.m_EngineCamera.m_Frame.m_Pos.x, 10.0f);
    ZAD::Frame moved;
    moved.m_Rows[0] = gfx::Vec3{1, 0, 0};
    moved.m_Rows[1] = gfx::Vec3{0, 0, 1};
    moved.m_Rows[2] = gfx::Vec3{0, 1, 0};
    moved.m_Pos = gfx::Vec3{50, 10, 20};
    ZAD::g_LockCamera.m_nValue = 1;
    m_pEngine->SetGameCamera(moved);
    m_pEngine->Render();
    ZAD::g_LockCamera.m_nValue = 0;
    EXPECT_FLOAT_EQ(f.m_EngineCamera.m_Frame.m_Pos.x, 10.0f) << "held";
    EXPECT_FLOAT_EQ(f.m_GameCamera.m_Frame.m_Pos.x, 50.0f);
    EXPECT_FLOAT_EQ(f.m_GameCamera.m_fAspect, 128.0f / 96.0f) << "the game camera's record is brought up to date";
    m_pEngine->Render();
    EXPECT_FLOAT_EQ(f.m_EngineCamera.m_Frame.m_Pos.x, 50.0f) << "released";
}

// The engine's start makes its statistics text at (5, 90); a world change
// through the engine empties the value graphs.
TEST_F(FrameTest, StatisticsTextIsMadeAndAWorldChangeEmptiesTheGraphs)
{
    ZAD::CDrawText* pText = m_pEngine->GetStatsText();
    ASSERT_NE(pText, nullptr);
    EXPECT_EQ(pText->GetX(), 5.0f);
    EXPECT_EQ(pText->GetY(), 90.0f);
    {
        std::lock_guard<std::mutex> lock(ZAD::ValueGraphLock());
        ZAD::ValueGraph& g = ZAD::ValueGraphs()["g"];
        g.m_Values = {1.0f, 2.0f, 3.0f};
        g.m_nWritePos = 2;
    }
    m_pEngine->SetWorld(&m_nMap, &m_nTerrain);
    {
        std::lock_guard<std::mutex> lock(ZAD::ValueGraphLock());
        const ZAD::ValueGraph& g = ZAD::ValueGraphs().at("g");
        EXPECT_TRUE(std::isnan(g.m_Values[0]));
        EXPECT_EQ(g.m_nWritePos, 0);
    }
    ZAD::DeleteAllValueGraphs();
}

// Each device frame setup (the frame's begin and its scene) tells the
// device's per-target hook, with the main target's whole viewport set.
TEST_F(FrameTest, DeviceFrameSetupTellsTheTargetHook)
{
    struct Hook : ZAD::ITargetHook {
        void OnTargetChanged() override { m_Viewports.push_back(ZAD::RenderDevice::GetGfxDevice()->GetViewport()); }
        std::vector<gfx::Viewport> m_Viewports;
    } hook;
    ZAD::SetTargetHook(&hook);
    PlaceCamera();
    m_pEngine->Render();
    ZAD::SetTargetHook(nullptr);
    ASSERT_EQ(hook.m_Viewports.size(), 2u);
    for (const gfx::Viewport& vp : hook.m_Viewports) {
        EXPECT_EQ(vp.m_nWidth, 128u);
        EXPECT_EQ(vp.m_nHeight, 96u);
        EXPECT_EQ(vp.m_fMinZ, 0.0f);
        EXPECT_EQ(vp.m_fMaxZ, 1.0f);
    }
}

// A camera placed before a world is set draws the frame without the
// terrain's passes; they join once a world exists.
TEST_F(FrameTest, TerrainPassesWaitForAWorld)
{
    RegisterAllSlots();
    PlaceCamera();
    const uint32_t n = Presented();
    m_pEngine->Render();
    EXPECT_EQ(Presented(), n + 1);
    for (int nSlot : {ZAD::kFrameSlotBegin, ZAD::kFrameSlotCollect, ZAD::kFrameSlotTerrain, ZAD::kFrameSlotWater})
        EXPECT_EQ(m_Slots.Count(nSlot), 0) << nSlot;
    for (int nSlot : {ZAD::kFrameSlotSky, ZAD::kFrameSlotOpaque, ZAD::kFrameSlotPostScene,
                      ZAD::kFrameSlotPostFinal, ZAD::kFrameSlotInterface, ZAD::kFrameSlotInterfaceUpdate})
        EXPECT_EQ(m_Slots.Count(nSlot), 1) << nSlot;

    m_Slots.m_Slots.clear();
    m_pEngine->SetWorld(&m_nMap, &m_nTerrain);
    m_pEngine->Render();
    for (int nSlot : {ZAD::kFrameSlotBegin, ZAD::kFrameSlotTerrain, ZAD::kFrameSlotWater})
        EXPECT_EQ(m_Slots.Count(nSlot), 1) << nSlot;
    // The main view is collected (no shadow view without shadows, no
    // reflection without water).
    EXPECT_EQ(m_Slots.Count(ZAD::kFrameSlotCollect), 1);
}

// Each built frame moves the light tick by 1 and updates every light at the
// frame's game time with the scene's Env colours: a ramp shows its colour
// of the moment, a light of the Env1 colour takes the scene's colour and
// goes dark without it. With zad.UpdateLights off the lights stand still.
TEST_F(FrameTest, EachFrameAdvancesTheLightsAtItsTimeWithTheScenesColours)
{
    lighttest::OwnSources sources;
    const ZAD::LightSource env = lighttest::Light(ZAD::kLightEnv1, 0xFFFFFF, 0xFFFFFF, 500);
    const ZAD::LightSource ramp = lighttest::Light(ZAD::kLightRamp, 0, 0xFFFFFF, 500, 0, 1000);
    const int nEnv = ZAD::Lights::Allocate(&env), nRamp = ZAD::Lights::Allocate(&ramp);
    ZOK::SceneParams params;
    params.m_Env1Color = ZAD::TimedColor(0x40); // each channel 0x40 x 2 / 255
    ZAD::SetScriptSceneParams(&params);
    PlaceCamera();
    m_pEngine->SetGameTime(250);
    const int32_t nTick = ZAD::Lights::GetTick();
    m_pEngine->Render();
    EXPECT_EQ(ZAD::Lights::GetTick(), nTick + 1);
    EXPECT_EQ(ZAD::Lights::GetSlot(nEnv)->m_nDark, 0);
    EXPECT_NEAR(ZAD::Lights::GetSlot(nEnv)->m_Current[1], 128.0f / 255.0f, 1e-4f);
    EXPECT_NEAR(ZAD::Lights::GetSlot(nRamp)->m_Current[0], 0.25f, 1e-4f);
    // Without the scene's colour the Env1 light is dark.
    ZAD::SetScriptSceneParams(nullptr);
    m_pEngine->SetGameTime(750);
    m_pEngine->Render();
    EXPECT_EQ(ZAD::Lights::GetSlot(nEnv)->m_nDark, 1);
    EXPECT_NEAR(ZAD::Lights::GetSlot(nRamp)->m_Current[0], 0.75f, 1e-4f);
    // Switched off: neither the tick nor the colours move.
    ZAD::g_UpdateLights.m_nValue = 0;
    const int32_t nStill = ZAD::Lights::GetTick();
    m_pEngine->SetGameTime(1000);
    m_pEngine->Render();
    ZAD::g_UpdateLights.m_nValue = 1;
    EXPECT_EQ(ZAD::Lights::GetTick(), nStill);
    EXPECT_NEAR(ZAD::Lights::GetSlot(nRamp)->m_Current[0], 0.75f, 1e-4f);
}

// Lights animated in real time run on the session's script clock, not on
// the frame clock.
TEST_F(FrameTest, RealTimeLightsRunOnTheScriptClock)
{
    lighttest::OwnSources sources;
    ZOKTest::RealmSession session(ZUB::Point(6400, 6400));
    const int32_t nClock = g_pGameSession->GetLuaClock();
    ZAD::LightSource ramp = lighttest::Light(ZAD::kLightRamp, 0, 0xFFFFFF, 500, nClock, nClock + 1000);
    ramp.m_bUsesGameTime = false;
    const int nRamp = ZAD::Lights::Allocate(&ramp);
    // The script clock 250 ms on, the frame clock 800.
    const uint32_t nReal = g_pGameSession->GetRealTime();
    while (g_pGameSession->GetLuaClock() - nClock < 250)
        g_pGameSession->Advance(nReal + uint32_t(g_pGameSession->GetLuaClock() - nClock) + 50);
    ASSERT_EQ(g_pGameSession->GetLuaClock() - nClock, 250);
    m_Clock.m_nNow += 800;
    PlaceCamera();
    m_pEngine->Render();
    EXPECT_NEAR(ZAD::Lights::GetSlot(nRamp)->m_Current[0], 0.25f, 1e-4f);
}

// zad.PauseRQ: the first paused frame freezes; the frozen frames keep the
// animation level of detail where it was until the queues run again.
TEST_F(FrameTest, AFrozenPausedFrameKeepsTheAnimationLevelOfDetail)
{
    PlaceCamera();
    ZAD::g_PauseRQ.m_nValue = 1;
    m_pEngine->Render();
    const int nParity = ZAD::Granny::GetParity();
    for (int i = 0; i < 3; ++i) {
        m_pEngine->Render();
        EXPECT_EQ(ZAD::Granny::GetParity(), nParity) << i;
    }
    ZAD::g_PauseRQ.m_nValue = 0;
    m_pEngine->Render();
    EXPECT_NE(ZAD::Granny::GetParity(), nParity);
}

// The frame clears its target to the render state's clear colour (not the
// sky colour).
TEST_F(FrameTest, TheFrameClearsToTheClearColour)
{
    PlaceCamera();
    m_pEngine->GetRenderState()->SetColor(ZAD::kVecSkyColor, 0xFF0000FFu);
    m_pEngine->GetRenderState()->SetClearColor(0x80336699u);
    gfx::Device& d = *ZAD::RenderDevice::GetGfxDevice();
    d.recorder().SetEnabled(true);
    d.recorder().Clear();
    m_pEngine->Render();
    int nClear = 0, nSky = 0;
    for (const gfx::Record& r : d.recorder().Records())
        if (r.m_Kind == gfx::Cmd::Clear && (r.m_nFlags & gfx::Clear::Target)) {
            nClear += r.m_Color == 0x80336699u;
            nSky += r.m_Color == 0xFF0000FFu;
        }
    EXPECT_GT(nClear, 0);
    EXPECT_EQ(nSky, 0);
}

// The realm's scene step the backend installs: the clear colour is the
// fog colour with the bloom's alpha, and the sun pulses on the tick count
// (a game time in another pulse period gives another sun).
TEST_F(FrameTest, TheRealmsSceneClearsToTheFogAndPulsesTheSunOnTheTickCount)
{
    ZAD::g_pEngine = m_pEngine.get();
    ZOK::SceneParams params;
    params.m_FogColor.Set(0, 0x00336699u, 0);
    params.m_SkyColor = ZAD::TimedColor(0xFE); // every channel
    params.m_SunColor = ZAD::TimedColor(0);
    params.m_ppBloom[4] = ZAD::TimedValue(50);
    ZAD::SetScriptSceneParams(&params);
    ZAD::g_SunPulseStrength.m_nValue = 1000;
    constexpr uint32_t kPeriod = 10000000;
    ZAD::g_SunPulsePeriod.m_nValue = int(kPeriod);
    uint32_t nTick = 0, nAfter = 0;
    ZAD::CameraRecord camera;
    camera.Init();
    do {
        nTick = ZUB::GetTickCount();
        // Game time in a later pulse period than the tick count.
        ZAD::SetCameraClocks(true, int32_t((nTick / kPeriod + 7) % 200 * kPeriod), 0);
        ZAD::ApplyRealmSceneParams(camera);
        nAfter = ZUB::GetTickCount();
    } while (nTick / kPeriod != nAfter / kPeriod);
    ZAD::RenderState& state = *m_pEngine->GetRenderState();
    EXPECT_EQ(state.GetClearColor(), 0x7F336699u);
    const uint32_t nHalfSky = 0x007F7F7Fu;
    const uint32_t nSun = ZAD::SunPulseColor(0u, nHalfSky, nTick);
    ASSERT_NE(nSun, ZAD::SunPulseColor(0u, nHalfSky, uint32_t((nTick / kPeriod + 7) % 200 * kPeriod)));
    const gfx::Vec4 sun = state.GetVector(ZAD::kVecSunColor);
    EXPECT_NEAR(sun.x, float((nSun >> 16) & 0xFF) / 255.0f, 1e-4f);
    EXPECT_NEAR(sun.y, float((nSun >> 8) & 0xFF) / 255.0f, 1e-4f);
    EXPECT_NEAR(sun.z, float(nSun & 0xFF) / 255.0f, 1e-4f);
    ZAD::SetCameraClocks(false, 0, 0);
    ZAD::SetScriptSceneParams(nullptr);
    ZAD::g_SunPulseStrength.m_nValue = 0;
    ZAD::g_SunPulsePeriod.m_nValue = 1000;
    ZAD::g_pEngine = nullptr;
}

TEST_F(FrameTest, MaxFpsHoldsFramesAtItsMinimumTime)
{
    PlaceCamera();
    struct Case {
        int m_nMaxFps;
        std::vector<uint32_t> m_Sleeps;
    } cases[] = {{0, {}}, {30, {33, 33, 33}}, {1000, {1, 1, 1}}};
    for (const Case& c : cases) {
        ZAD::g_MaxFps.m_nValue = c.m_nMaxFps;
        m_pEngine->Render(); // the limiter's stamp starts here
        const size_t nBefore = m_Clock.Sleeps().size();
        const uint32_t nStart = m_Clock.NowMs();
        for (int i = 0; i < 3; ++i)
            m_pEngine->Render();
        const std::vector<uint32_t> sleeps = m_Clock.Sleeps();
        EXPECT_EQ(std::vector<uint32_t>(sleeps.begin() + nBefore, sleeps.end()), c.m_Sleeps) << c.m_nMaxFps;
        uint32_t nTotal = 0;
        for (uint32_t n : c.m_Sleeps)
            nTotal += n;
        EXPECT_EQ(m_Clock.NowMs() - nStart, nTotal) << c.m_nMaxFps;
    }
    // Frames slower than the minimum are not held.
    ZAD::g_MaxFps.m_nValue = 30;
    const size_t nBefore = m_Clock.Sleeps().size();
    m_Clock.m_nNow += 50;
    m_pEngine->Render();
    EXPECT_EQ(m_Clock.Sleeps().size(), nBefore);
}

TEST_F(FrameTest, AClockStepOverTwoSecondsLeavesTheScaledTimeUnchanged)
{
    PlaceCamera();
    m_pEngine->Render();
    const float t0 = m_pEngine->GetScaledTime();
    m_Clock.m_nNow += 100;
    m_pEngine->Render();
    const float t1 = m_pEngine->GetScaledTime();
    EXPECT_NEAR(t1 - t0, 0.1f, 0.001f);
    m_Clock.m_nNow += 2500;
    m_pEngine->Render();
    EXPECT_EQ(m_pEngine->GetScaledTime(), t1);
    m_Clock.m_nNow += 2000;
    m_pEngine->Render();
    EXPECT_NEAR(m_pEngine->GetScaledTime() - t1, 2.0f, 0.001f);
}

TEST_F(FrameTest, AResourceFailureSkipsFramesUntilTheSixtySixth)
{
    PlaceCamera();
    for (int nResume : {0, 1}) {
        ZAD::g_ResumeFailedRender.m_nValue = nResume;
        ZAD::RenderDevice::SetResourceFailure();
        const uint32_t n = Presented();
        std::string log = zadtest::LogOf([&] {
            for (int i = 0; i < 65; ++i)
                m_pEngine->Render();
        });
        EXPECT_EQ(Presented(), n) << nResume;
        EXPECT_TRUE(ZAD::RenderDevice::HasResourceFailure());
        EXPECT_EQ(log.find(ZAD::kResumeFailedRenderLine), std::string::npos);
        log = zadtest::LogOf([&] { m_pEngine->Render(); });
        if (nResume) {
            EXPECT_NE(log.find("** IGNORING the resource failure flag and continuing as if nothing has happened!"),
                      std::string::npos)
                << log;
            EXPECT_FALSE(ZAD::RenderDevice::HasResourceFailure());
            EXPECT_EQ(Presented(), n + 1);
        } else {
            EXPECT_EQ(log.find(ZAD::kResumeFailedRenderLine), std::string::npos);
            EXPECT_TRUE(ZAD::RenderDevice::HasResourceFailure());
            EXPECT_EQ(Presented(), n);
            ZAD::RenderDevice::ClearResourceFailure();
            m_pEngine->Render();
            EXPECT_EQ(Presented(), n + 1);
        }
    }
}

// A pass that leaves its buffers bound and a depth bias set.
class CarelessPass : public ZAD::IFramePass {
public:
    void OnFramePass(int, ZAD::RenderView&) override
    {
        gfx::Device* d = ZAD::RenderDevice::GetGfxDevice();
        if (!m_pVertices)
            d->CreateVertexBuf(64, 0, 0, gfx::Pool::Managed, m_pVertices);
        if (!m_pIndices)
            d->CreateIndexBuf(64, 0, gfx::Pool::Managed, m_pIndices);
        d->SetStream(0, m_pVertices.Get(), 0, 16);
        d->SetIndices(m_pIndices.Get());
        d->SetState(gfx::RS::DepthBias, 0x3F800000u);
        d->SetState(gfx::RS::SlopeScaleDepthBias, 0x3F800000u);
    }
    gfx::Ref<gfx::VertexBuf> m_pVertices;
    gfx::Ref<gfx::IndexBuf> m_pIndices;
};

TEST_F(FrameTest, AfterAFrameNothingStaysBoundAndDepthBiasIsZero)
{
    CarelessPass pass;
    ZAD::AddFramePass(ZAD::kFrameSlotSky, &pass);
    PlaceCamera();
    const uint32_t n = Presented();
    m_pEngine->Render();
    ZAD::RemoveFramePass(ZAD::kFrameSlotSky, &pass);
    EXPECT_EQ(Presented(), n + 1);
    gfx::Device* d = ZAD::RenderDevice::GetGfxDevice();
    EXPECT_EQ(d->GetIndices(), nullptr);
    for (uint32_t s = 0; s < 3; ++s)
        EXPECT_EQ(d->GetStream(s).m_pBuffer.Get(), nullptr) << s;
    EXPECT_EQ(d->GetLayout(), nullptr);
    EXPECT_EQ(d->GetState(gfx::RS::DepthBias), 0u);
    EXPECT_EQ(d->GetState(gfx::RS::SlopeScaleDepthBias), 0u);
}

// zad.RenderMT 1: the test's thread is the device thread; a second thread
// builds a frame whenever the render-thread event is set. Each frame drawn
// is the one built last, alternating A and B.
TEST_F(FrameTest, ThreadedFramesAlternateBetweenBuilderAndDeviceThread)
{
    PlaceCamera();
    ZAD::g_RenderMT.m_nValue = 1;
    m_pEngine->SetBuildThreadAvailable(true);
    std::atomic<bool> bStop{false};
    std::atomic<int> nBuilds{0};
    std::thread builder([&] {
        while (!bStop) {
            if (m_pEngine->TestRenderEvent() && m_pEngine->IsThreaded()) {
                m_pEngine->Render();
                ++nBuilds;
            }
            std::this_thread::yield();
        }
    });
    const uint32_t n = Presented();
    std::vector<int> slots;
    // A frame not built within the wait's bound is skipped (a busy machine).
    for (int nCalls = 0; slots.size() < 20 && nCalls < 2000; ++nCalls) {
        const uint32_t nBefore = Presented();
        m_pEngine->Render();
        if (Presented() != nBefore)
            slots.push_back(m_pEngine->GetFrameState().m_nRenderSlot);
    }
    bStop = true;
    builder.join();
    EXPECT_TRUE(m_pEngine->IsThreaded());
    EXPECT_EQ(Presented() - n, 20u);
    EXPECT_GE(nBuilds.load(), 20);
    for (size_t i = 1; i < slots.size(); ++i)
        EXPECT_NE(slots[i], slots[i - 1]) << i;
    // Without the build thread the device thread takes both roles again.
    m_pEngine->SetBuildThreadAvailable(false);
    const uint32_t m = Presented();
    m_pEngine->Render();
    EXPECT_FALSE(m_pEngine->IsThreaded());
    EXPECT_EQ(Presented(), m + 1);
}

// A game-update thread that does not build (the game waits while the
// window is unfocused) holds the device thread no longer than the bound.
TEST_F(FrameTest, TheDeviceThreadDoesNotWaitForeverForABuild)
{
    PlaceCamera();
    ZAD::g_RenderMT.m_nValue = 1;
    m_pEngine->SetBuildThreadAvailable(true);
    const uint32_t n = Presented();
    const auto start = std::chrono::steady_clock::now();
    m_pEngine->Render();
    m_pEngine->Render();
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(m_pEngine->IsThreaded());
    EXPECT_EQ(Presented(), n);
    EXPECT_FALSE(m_pEngine->IsInFrame());
    EXPECT_LT(waited, std::chrono::seconds(5));
    EXPECT_FALSE(m_pEngine->WaitForRenderView());
}

// Objects the terrain's view preparation would find: the collect pass adds
// them to the main view.
class ObjectViewTest : public FrameTest {
protected:
    struct Entry {
        ZOK::GameObject* m_pObject;
        uint32_t m_nExtra;
        bool m_bNoStamp;
        bool m_bAdded = false;
    };
    class AddPass : public ZAD::IFramePass {
    public:
        void OnFramePass(int, ZAD::RenderView& view) override
        {
            if (!view.IsPlainPass())
                return;
            ZAD::Engine* e = ZAD::g_pEngine;
            for (Entry& x : *m_pEntries)
                x.m_bAdded = e->AddObjectToView(
                    x.m_pObject, x.m_nExtra,
                    x.m_bNoStamp ? ZAD::kNoCollectionStamp : e->GetFrameState().m_Collection.m_nStamp);
        }
        std::vector<Entry>* m_pEntries = nullptr;
    };
    // A quad that keeps the time it is drawn at.
    class TimedQuad : public queuetest::QuadObj {
    public:
        using QuadObj::QuadObj;
        void SetTime(int32_t nTime) override { m_nTime = nTime; }
        int32_t m_nTime = -1;
    };
    // A game render object stands where its object is.
    static ZAD::IRenderObj* Create(ZOK::GameObject* pObject)
    {
        ++s_nMade;
        auto* r = new TimedQuad(&s_Geometry, nullptr, nullptr);
        const ZUB::Point& p = pObject->GetPos();
        r->m_Transform.m_Pos = gfx::Vec3{p.x * 0.01f, p.y * 0.01f, 0.0f};
        r->RebuildWorldMatrix();
        return r;
    }
    void SetUp() override
    {
        FrameTest::SetUp();
        ZAD::g_pEngine = m_pEngine.get();
        s_nMade = 0;
        ZAD::GameObjectRenderHooks hooks;
        hooks.m_pfnCreate = Create;
        ZAD::SetGameObjectRenderHooks(hooks);
        m_Pass.m_pEntries = &m_Entries;
        ZAD::AddFramePass(ZAD::kFrameSlotCollect, &m_Pass);
        // The camera at the origin looks along +y.
        ZAD::Frame frame;
        frame.m_Rows[0] = gfx::Vec3{1, 0, 0};
        frame.m_Rows[1] = gfx::Vec3{0, 0, 1};
        frame.m_Rows[2] = gfx::Vec3{0, 1, 0};
        frame.m_Pos = gfx::Vec3{0, 0, 0};
        m_pEngine->SetGameCamera(frame);
    }
    void TearDown() override
    {
        ZAD::RemoveFramePass(ZAD::kFrameSlotCollect, &m_Pass);
        for (auto& p : m_Objects)
            p->SetRenderObj(nullptr);
        ZAD::SetGameObjectRenderHooks(ZAD::GameObjectRenderHooks());
        ZAD::g_pEngine = nullptr;
        ZAD::g_ObjectCull.m_nValue = 0;
        FrameTest::TearDown();
    }
    // Position in world units (centimetres).
    ZOK::GameObject* Make(int x, int y, uint32_t nFlags = 0)
    {
        m_Objects.push_back(std::make_unique<ZOK::GameObject>());
        ZOK::GameObject* g = m_Objects.back().get();
        g->SetPos(ZUB::Point(x, y, 0), 0, 0);
        if (nFlags)
            g->SetFlags(nFlags);
        return g;
    }

    static inline int s_nMade = 0;
    static inline queuetest::QuadGeometry s_Geometry;
    AddPass m_Pass;
    std::vector<Entry> m_Entries;
    std::vector<std::unique_ptr<ZOK::GameObject>> m_Objects;
};

TEST_F(ObjectViewTest, RenderObjectsAreMadeOnlyNearTheFrustum)
{
    ZOK::GameObject* pFront = Make(0, 5000);
    ZOK::GameObject* pBehind = Make(0, -20000);
    ZOK::GameObject* pForced = Make(0, -20000, ZAD::kObjectAlwaysMade);
    ZOK::GameObject* pNoStamp = Make(0, 5000);
    m_Entries = {{pFront, 0, false}, {pBehind, 0, false}, {pForced, 0, false}, {pNoStamp, 0, true}};
    ZAD::g_ObjectCull.m_nValue = 1;
    // Nothing is made before the first presented frame.
    if (ZAD::Engine::GetFrameNumber() == 0) {
        m_pEngine->Render();
        EXPECT_EQ(s_nMade, 0);
    }
    m_pEngine->SetWorld(&m_nMap, &m_nTerrain);
    m_pEngine->Render();
    EXPECT_NE(pFront->GetRenderObj(), nullptr);
    EXPECT_TRUE(m_Entries[0].m_bAdded);
    EXPECT_EQ(pBehind->GetRenderObj(), nullptr);
    EXPECT_FALSE(m_Entries[1].m_bAdded);
    // Made outside the frustum, then culled from the view.
    EXPECT_NE(pForced->GetRenderObj(), nullptr);
    EXPECT_FALSE(m_Entries[2].m_bAdded);
    EXPECT_EQ(pNoStamp->GetRenderObj(), nullptr);
    EXPECT_FALSE(m_Entries[3].m_bAdded);
    EXPECT_EQ(s_nMade, 2);
    // Made once: the next frame adds the same render object again.
    ZOK::IRenderObj* pMade = pFront->GetRenderObj();
    m_pEngine->Render();
    EXPECT_EQ(pFront->GetRenderObj(), pMade);
    EXPECT_TRUE(m_Entries[0].m_bAdded);
    EXPECT_EQ(s_nMade, 2);
}

// The object core's ForceHiResTextures reaches the texture streaming
// through the engine's object renderer; a destroyed object leaves it.
TEST_F(ObjectViewTest, ForcedHighResolutionObjectsReachTheTextureStreaming)
{
    ZOK::GameObject* g = Make(0, 5000);
    ASSERT_EQ(ZOK::g_pObjectRenderer != nullptr, true);
    auto* pDtm = dynamic_cast<ZAD::CDynamicTextureManager*>(ZAD::TextureManager::Dtm());
    ASSERT_NE(pDtm, nullptr);
    ZOK::g_pObjectRenderer->ForceHiResTextures(g, true);
    EXPECT_TRUE(pDtm->HasObject(g));
    ZOK::g_pObjectRenderer->ForceHiResTextures(g, false);
    EXPECT_FALSE(pDtm->HasObject(g));
    ZOK::g_pObjectRenderer->ForceHiResTextures(g, true);
    ZOK::g_pObjectRenderer->ForgetObject(g);
    EXPECT_FALSE(pDtm->HasObject(g));
}

// The scripts' GetEntityFiles lists the texture files of an entity's
// materials through the lister the engine installs over its material cache.
TEST_F(ObjectViewTest, TheEngineNamesTheTextureFilesOfAMaterial)
{
    ZUBTest::TempFolder tmp;
    zadtest::MountRoot(tmp.Path() + "/");
    tmp.Write("M/a.mtl.xml", R"(<Material><DiffuseMap Name="wall.tga"/></Material>)");
    tmp.Write("M/wall.tga", zadtest::SolidTga(4, 4, 32, 0xFF808080u));
    ZOK::MaterialTextureLister pfnList = ZOK::GetMaterialTextureLister();
    ASSERT_NE(pfnList, nullptr);
    std::vector<std::string> files;
    pfnList("M/a.mtl.xml", files);
    pfnList("M/none.mtl.xml", files);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(ZUB::ToLower(files[0]), "m/wall.tga");
    m_pEngine.reset();
    EXPECT_EQ(ZOK::GetMaterialTextureLister(), nullptr);
    ZUB::FS::Shutdown();
}

// Objects with real-time animation are drawn at the visual time, so they go
// on while the game pauses; the others at the game time, which stands.
TEST_F(ObjectViewTest, RealTimeAnimatedObjectsGoOnWhileTheGamePauses)
{
    ZOK::GameObject* pGame = Make(0, 5000);
    ZOK::GameObject* pReal = Make(100, 5000, ZOK::gofRealTimeAnim);
    m_Entries = {{pGame, 0, false}, {pReal, 0, false}};
    m_pEngine->SetWorld(&m_nMap, &m_nTerrain);
    // Render objects are made from the first presented frame on.
    m_pEngine->Render();
    const auto timeOf = [](ZOK::GameObject* p) { return static_cast<TimedQuad*>(p->GetRenderObj())->m_nTime; };
    for (int32_t nVisual : {2000, 2500, 3000}) {
        // Paused: the game time stays at 1000.
        m_pEngine->SetGameTime(1000);
        m_pEngine->SetVisualTime(nVisual);
        m_pEngine->Render();
        ASSERT_NE(pGame->GetRenderObj(), nullptr);
        ASSERT_NE(pReal->GetRenderObj(), nullptr);
        EXPECT_EQ(timeOf(pGame), 1000) << nVisual;
        EXPECT_EQ(timeOf(pReal), nVisual);
    }
}

TEST_F(ObjectViewTest, ObjectsFadeOutTowardsTheirVisibilityDistance)
{
    ZOK::GameObject* g = Make(0, 5000);
    ZAD::CameraRecord camera;
    camera.Init();
    camera.m_Frame.m_Pos = gfx::Vec3{0, 0, 0};
    camera.m_Frame.m_Rows[2] = gfx::Vec3{0, 1, 0};
    camera.UpdateDistanceFactor();
    const float g100 = camera.m_fDistanceFactor * 0.01f * ZAD::g_DistanceModifier.m_fValue;
    // 50 m away: far = 50 / g is exactly at the edge, a fade start there is
    // full opacity, no distance (0) never fades.
    EXPECT_EQ(m_pEngine->ComputeDistanceFade(camera, g, 50.0f / g100, 10.0f), 0.0f);
    EXPECT_NEAR(m_pEngine->ComputeDistanceFade(camera, g, 100.0f / g100, 50.0f / g100), 1.0f, 1e-4f);
    EXPECT_NEAR(m_pEngine->ComputeDistanceFade(camera, g, 0.0f, 0.0f), 1.0f, 1e-4f);
    float fFar = 0.0f, fStart = 0.0f;
    ZAD::GetVisibilityDistances(g, fFar, fStart);
    EXPECT_EQ(fFar, 0.0f);
}

// The program's backend hands a reload's frame requests to the engine.
struct EngineFrames : public ZOKTest::IdleBackend {
    void WaitForRenderView() override { m_pEngine->WaitForRenderView(); }
    void DropQueuedFrames() override { m_pEngine->ClearFrames(); }
    ZAD::Engine* m_pEngine = nullptr;
};

// zad.RenderMT 1: the game-update thread has built a frame holding an
// object's render object when a changed mesh file reloads the entity's
// states. The reload deletes every game render object, so that frame must
// not be drawn any more (under the address sanitizer a draw of it is a use
// after free).
TEST_F(ObjectViewTest, AComponentReloadDropsTheThreadedFrameHoldingItsRenderObjects)
{
    ZUBTest::TempFolder folder;
    folder.Write("Ents/Box.ent.xml", R"(<entity path="M"><mesh_description id="m"><mesh file="box.SMSH"/>)"
                                     R"(<material id="a" file="a.mtl.xml"/></mesh_description>)"
                                     R"(<state id="idle"><mesh_ref ref="m"/></state></entity>)");
    zadtest::MountRoot(folder.Path() + "/");
    ZOKTest::LoadEntityFolders();
    ASSERT_NE(ZOK::FindEntity("Box"), nullptr);
    EngineFrames frames;
    frames.m_pEngine = m_pEngine.get();
    ZOK::IGameBackend* pOld = ZOK::GetGameBackend();
    ZOK::SetGameBackend(&frames);

    ZOK::GameObject* g = Make(0, 5000);
    m_Entries = {{g, 0, false}};
    m_pEngine->SetWorld(&m_nMap, &m_nTerrain);
    ZAD::g_RenderMT.m_nValue = 1;
    m_pEngine->SetBuildThreadAvailable(true);
    const auto build = [&] { std::thread([&] { m_pEngine->Render(); }).join(); };
    // The device thread turns threaded; then frames alternate until one is
    // built with the object's render object in it.
    m_pEngine->Render();
    for (int i = 0; i < 4 && !g->GetRenderObj(); ++i) {
        build();
        m_pEngine->Render();
    }
    ASSERT_NE(g->GetRenderObj(), nullptr);
    // Tracked by the collector, as a game render object registers itself.
    m_pEngine->GetRenderObjGC()->Register(g, static_cast<ZAD::IRenderObj*>(g->GetRenderObj()));
    build();
    ASSERT_TRUE(m_Entries[0].m_bAdded);
    const uint32_t n = Presented();
    // Rewritten with the same bytes: the states using the mesh reload.
    EXPECT_EQ(ZAD::ReloadEntityComponentFiles("M/box.SMSH"), 1);
    EXPECT_EQ(g->GetRenderObj(), nullptr);
    m_pEngine->Render();
    EXPECT_EQ(Presented(), n);
    // The next frame is built anew and drawn.
    build();
    m_pEngine->Render();
    EXPECT_EQ(Presented(), n + 1);

    ZOK::SetGameBackend(pOld);
    m_pEngine->SetBuildThreadAvailable(false);
    ZOK::EntityManager::Done();
    ZUB::FS::Shutdown();
}

// The frame clock counts from the engine's start: the first frame, built
// 300 ms after it, moves the real and the scaled time by 0.3 s.
TEST_F(FrameTest, TheFrameClockCountsFromTheEnginesStart)
{
    PlaceCamera();
    m_Clock.m_nNow += 300;
    m_pEngine->Render();
    EXPECT_NEAR(m_pEngine->GetRealTime(), 0.3f, 0.001f);
    EXPECT_NEAR(m_pEngine->GetScaledTime(), 0.3f, 0.001f);
}

// With a depth texture, zad.ShowDepthBuffer shows it over the whole
// screen: one strip of two triangles through the four corners, never a fan
// (which would leave a corner of the screen out).
TEST_F(FrameTest, TheDepthTextureIsShownAsOneStripOverTheScreen)
{
    m_pEngine.reset();
    ZAD::g_UseCustomDepth.m_nValue = 1;
    StartEngine();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(ZAD::RenderDevice::GetDepthTexture(0), nullptr);
    PlaceCamera();
    gfx::Device& d = *ZAD::RenderDevice::GetGfxDevice();
    d.recorder().SetEnabled(true);
    int nStrips[2] = {};
    for (int nShow : {0, 1}) {
        ZAD::g_ShowDepthBuffer.m_nValue = nShow;
        d.recorder().Clear();
        m_pEngine->Render();
        for (const gfx::Record* p : d.recorder().Draws()) {
            EXPECT_NE(p->m_Primitive, gfx::Primitive::TriangleFan);
            nStrips[nShow] += p->m_bFromMemory && p->m_Primitive == gfx::Primitive::TriangleStrip && p->m_nPrimitives == 2;
        }
    }
    ZAD::g_ShowDepthBuffer.m_nValue = 0;
    EXPECT_EQ(nStrips[1], nStrips[0] + 1);
}

// The water's render targets: the refraction always, the reflection pair
// only while the water reflection is on; each made once, at its size, and
// given back when no longer wanted.
TEST_F(FrameTest, TheReflectionTargetsExistOnlyWhileTheReflectionIsOn)
{
    PlaceCamera();
    auto count = [](const char* szName, int* pWidth) {
        int n = 0;
        for (int i = 0; i < ZAD::RenderDevice::GetRenderTargetCount(); ++i) {
            const ZAD::RenderTarget* p = ZAD::RenderDevice::GetRenderTargetEntry(i);
            if (p && p->m_Desc.m_Name.c_str() && std::string(p->m_Desc.m_Name.c_str()) == szName) {
                ++n;
                *pWidth = p->m_Desc.m_nWidth;
            }
        }
        return n;
    };
    for (int nOn : {0, 1, 1, 0, 0}) {
        ZAD::g_WaterReflection.m_nValue = nOn;
        m_pEngine->Render();
        int w[3] = {};
        EXPECT_EQ(count("reflection", &w[0]), nOn) << "reflection " << nOn;
        EXPECT_EQ(count("reflection_small", &w[1]), nOn) << "reflection " << nOn;
        EXPECT_EQ(count("refraction", &w[2]), 1) << "reflection " << nOn;
        if (nOn) {
            EXPECT_EQ(w[1], w[0] / 4);
        }
    }
}

// Records, per slot and kind of view, whether the device clips by the
// user plane while the slot draws.
class ClipProbe : public ZAD::IFramePass {
public:
    void OnFramePass(int nSlot, ZAD::RenderView& view) override
    {
        m_Seen[{nSlot, bool(view.m_Flags[ZAD::kRvReflection])}] =
            ZAD::RenderDevice::GetGfxDevice()->GetState(gfx::RS::ClipPlaneEnable);
    }
    std::map<std::pair<int, bool>, uint32_t> m_Seen;
};

// The sky is drawn without the reflection's clip plane (the water plane
// would cut it off), and the reflection's scene after it is clipped again;
// the main view clips neither.
TEST_F(FrameTest, TheSkyIsDrawnWithoutTheReflectionsClipPlane)
{
    ClipProbe probe;
    for (int nSlot : {ZAD::kFrameSlotSky, ZAD::kFrameSlotOpaque})
        ZAD::AddFramePass(nSlot, &probe);
    ZAD::g_WaterReflection.m_nValue = 1;
    ZAD::FrameWorldHooks world;
    world.m_pfnReflectionWaterLevel = WaterAtFive;
    ZAD::SetFrameWorldHooks(world);
    m_pEngine->SetWorld(&m_nMap, &m_nTerrain);
    PlaceCamera();
    m_pEngine->Render();
    for (int nSlot : {ZAD::kFrameSlotSky, ZAD::kFrameSlotOpaque})
        ZAD::RemoveFramePass(nSlot, &probe);
    const std::map<std::pair<int, bool>, uint32_t> want = {{{ZAD::kFrameSlotSky, true}, 0u},
                                                           {{ZAD::kFrameSlotOpaque, true}, 1u},
                                                           {{ZAD::kFrameSlotSky, false}, 0u},
                                                           {{ZAD::kFrameSlotOpaque, false}, 0u}};
    EXPECT_EQ(probe.m_Seen, want);
}

} // namespace
