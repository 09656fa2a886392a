/*
 * Checks what the renderer offers to scripts and how it reports on itself. The first group
 * registers the renderer's Lua functions on a script state, calls them as a script would, and
 * compares the results with the C++ state behind them: statistics, value graphs and configuration
 * variables. The plain tests after it cover the text of timers and counters and the order and
 * lifetime of the render and frame hooks. Much of that state is global to the process, so tests
 * put back what they change.
 */
#include "ZAD/frame/reEngineStats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ZAD/config/reConfigVars.h"
#include "ZAD/device/reDeviceInfo.h"
#include "ZAD/frame/reEngine.h"
#include "ZAD/frame/reScriptTable.h"
#include "ZAD/scene/reFrameHooks.h"
#include "tests/ZAD/device/reTestDevice.h"
#include "tests/ZAD/frame/reScriptTestUtil.h"

namespace {

// Joins a render device with a Lua state. The device is set up first, and the functions are
// registered only once the script state is known to work.
class RendererGlobalsTest : public zadtest::RenderDeviceTest {
protected:
    void SetUp() override
    {
        RenderDeviceTest::SetUp();
        ASSERT_TRUE(m_Script.Ok());
        ZAD::RegisterRendererGlobalsLua(m_Script.L());
        ZAD::RegisterZadLua(m_Script.L());
        ZOK::RegisterLuaVarsLua(m_Script.L());
    }
    void TearDown() override
    {
        // The graphs live in a global map. One left behind would make DSG.Create return false for
        // the same name in a later test.
        ZAD::DeleteAllValueGraphs();
        RenderDeviceTest::TearDown();
    }
    // Returns a copy taken under the lock, so it can be examined without holding the lock but goes
    // stale: fetch it again after each script call that changes the graph. An unknown name throws
    // from at().
    ZAD::ValueGraph Graph(const char* szName)
    {
        std::lock_guard<std::mutex> lock(ZAD::ValueGraphLock());
        return ZAD::ValueGraphs().at(szName);
    }

    zadtest::ScriptState m_Script;
};

TEST_F(RendererGlobalsTest, AntialiasingModesAndResourceFailures)
{
    zadtest::ScriptState& s = m_Script;
    EXPECT_EQ(s.Eval("GetNumAntialiasingModes()"), "4");
    EXPECT_EQ(s.Eval("IsAntialiasingModeSupported(0)"), "true");
    // The four modes are numbered 0 to 3, so 4 is the first number past the end.
    EXPECT_EQ(s.Eval("IsAntialiasingModeSupported(4)"), "false");
    EXPECT_EQ(s.Eval("IsAntialiasingModeSupported(-1)"), "false");
    EXPECT_EQ(s.Eval("DoResourceFailed()"), "false");
    // The failure is a flag that stays set after it has been read, until a script clears it.
    ZAD::RenderDevice::SetResourceFailure();
    EXPECT_EQ(s.Eval("DoResourceFailed()"), "true");
    ASSERT_TRUE(s.Run("ClearResourceFailureStatus()"));
    EXPECT_FALSE(ZAD::RenderDevice::HasResourceFailure());
    // select('#', ...) counts the returned values, so this checks how many there are and not what
    // they hold.
    EXPECT_EQ(s.Eval("select('#', GetRenderStatistics())"), "3");
    EXPECT_EQ(s.Eval("DepthTexturePresent()"), "true");
    EXPECT_EQ(s.Eval("DepthTexturePermitsAA()"), "false");
}

// The averages per accumulated frame: draw calls, then vertices and
// primitives in units of 1024.
TEST_F(RendererGlobalsTest, RenderStatisticsAreTheAveragesPerFrame)
{
    char sz[512];
    ZAD::RenderDevice::GetStatsText(1.0f, 0, sz, sizeof(sz)); // starts the accumulation afresh
    gfx::Ref<gfx::VertexBuf> vb;
    // A strip of 1023 primitives needs 1023 + 2 = 1025 vertices, here of 12 bytes each.
    ASSERT_EQ(Gfx().CreateVertexBuf(1025 * 12, 0, 0, gfx::Pool::Managed, vb), gfx::Result::Ok);
    Gfx().SetStream(0, vb.Get(), 0, 12);
    ZAD::RenderDevice::SetPositionOnlyFVF();
    for (int nFrame = 0; nFrame < 2; ++nFrame) {
        ZAD::RenderDevice::BeginScene();
        // 3 x 1023 primitives (2.99 x 1024); the device counts a strip of n
        // as 2 n + 2 vertices: 3 x 2048 (6 x 1024).
        for (int i = 0; i < 3; ++i)
            ZAD::RenderDevice::DrawTriangleStrip(1023);
        ZAD::RenderDevice::EndScene();
        ZAD::RenderDevice::AccumulateFrameStats();
    }
    // Six draw calls over two frames give 3 per frame. The 3069 primitives per frame are 2.99
    // units, which is cut to 2 and not rounded to 3.
    EXPECT_EQ(m_Script.Eval("table.concat({GetRenderStatistics()}, ' ')"), "3 6 2");
}

TEST_F(RendererGlobalsTest, FrameCountersAndPixelReadBack)
{
    zadtest::ScriptState& s = m_Script;
    const uint32_t nFrames = ZAD::RenderDevice::GetPresentCount();
    EXPECT_EQ(s.Eval("GetFrameNo()"), std::to_string(nFrames));
    EXPECT_EQ(s.Eval("IsVSync()"), "false");
    EXPECT_EQ(s.Eval("IsFullScreen()"), "false");
    ZAD::RenderDevice::SetClearColor(0xFF336699);
    ZAD::RenderDevice::BeginScene();
    ZAD::RenderDevice::SetRenderTarget(0);
    // The clear covers the whole target, so the pixel requested below has a known colour.
    ZAD::RenderDevice::Clear(1);
    ZAD::RenderDevice::EndScene();
    ASSERT_TRUE(s.Run("RequestPixel(5, 6)"));
    // Nothing until the frame serves the request.
    EXPECT_EQ(s.Eval("select('#', ReturnPixel())"), "0");
    ZAD::Engine::ServePixelRequest();
    // Compared inside Lua, so the check does not depend on how Lua prints a number this large.
    EXPECT_EQ(s.Eval("ReturnPixel() == 0xFF336699"), "true");
}

TEST_F(RendererGlobalsTest, GraphsAreCreatedBelowEachOtherAndKeepTheirValues)
{
    zadtest::ScriptState& s = m_Script;
    EXPECT_EQ(s.Eval("DSG.Create('fps')"), "true");
    EXPECT_EQ(s.Eval("DSG.Create('mem')"), "true");
    ZAD::ValueGraph g = Graph("fps");
    EXPECT_EQ(g.m_nX, 50);
    EXPECT_EQ(g.m_nY, 150);
    EXPECT_EQ(g.m_nWidth, 600);
    EXPECT_EQ(g.m_nHeight, 150);
    EXPECT_EQ(g.m_nBackground, 0x80282828u);
    EXPECT_EQ(g.m_fMin, -100.0f);
    // A slot that was never written holds NaN, which sets it apart from a pushed 0.
    EXPECT_TRUE(std::isnan(g.m_Values[0]));
    g = Graph("mem");
    // The second graph starts below the first: its top at 150, its height of 150 and a gap of 10.
    EXPECT_EQ(g.m_nY, 150 + 150 + 10);
    // An existing name: false, nothing changes.
    ASSERT_TRUE(s.Run("DSG.SetWindow('fps', 10, 20, 13, 70)"));
    EXPECT_EQ(s.Eval("DSG.Create('fps')"), "false");
    g = Graph("fps");
    // The window's size includes a border: 13 - 10 = 3 columns and 70 - 20 = 50 rows remain for
    // the values.
    EXPECT_EQ(g.m_nWidth, 3);
    EXPECT_EQ(g.m_nHeight, 50);
    ASSERT_TRUE(s.Run("for i = 1, 4 do DSG.PushValue('fps', i) end"));
    g = Graph("fps");
    // The values form a ring with one slot per column. 1, 2 and 3 fill it, 4 overwrites slot 0,
    // and the next write goes to slot 1.
    EXPECT_EQ(g.m_Values, (std::vector<float>{4, 2, 3}));
    EXPECT_EQ(g.m_nWritePos, 1);
    // Pushing to a name that does not exist is ignored, and the script still runs to its end.
    ASSERT_TRUE(s.Run("DSG.SetValueRange('fps', 0, 60) DSG.SetColors('fps', 1, 2, 3) DSG.PushValue('none', 1)"));
    g = Graph("fps");
    EXPECT_EQ(g.m_fMax, 60.0f);
    EXPECT_EQ(g.m_nFrame, 3u);
    // A window without width stores nothing.
    ASSERT_TRUE(s.Run("DSG.SetWindow('fps', 10, 20, 5, 10) DSG.PushValue('fps', 1)"));
    EXPECT_TRUE(Graph("fps").m_Values.empty());
    ASSERT_TRUE(s.Run("DSG.Delete('fps')"));
    // Looks at the map directly, because Graph() would throw for the deleted name. It would also
    // lock the same non-recursive mutex a second time.
    std::lock_guard<std::mutex> lock(ZAD::ValueGraphLock());
    EXPECT_EQ(ZAD::ValueGraphs().count("fps"), 0u);
}

TEST_F(RendererGlobalsTest, ArgumentCountErrorsOfDsgAreReportedAndLoggedWithoutAScriptError)
{
    zadtest::ScriptState& s = m_Script;
    // Emptied first, so the message found below can only come from this test.
    zadtest::ScriptConsole().clear();
    std::string log;
    // The assignment after the faulty call shows that the chunk went on: the call returned nothing
    // and raised no error.
    log = zadtest::LogOf([&] { EXPECT_TRUE(s.Run("r = DSG.Create('a', 'b') after = true")); });
    EXPECT_EQ(s.Eval("after"), "true");
    EXPECT_EQ(s.Eval("r"), "nil");
    EXPECT_TRUE(s.ConsoleHas("Invalid number of arguments - 1 expected, got 2"));
    EXPECT_NE(log.find("DSG: Invalid number of arguments - 1 expected, got 2"), std::string::npos) << log;
    std::lock_guard<std::mutex> lock(ZAD::ValueGraphLock());
    EXPECT_TRUE(ZAD::ValueGraphs().empty());
}

TEST_F(RendererGlobalsTest, ConfigurationVariablesAreReadAndWrittenByNameWithTheirCallbacks)
{
    zadtest::ScriptState& s = m_Script;
    EXPECT_EQ(s.Eval("GetVar('zad.MaxTerrainLights')"), "7");
    EXPECT_EQ(s.Eval("GetVar('zad.WaterFilename')"), "Textures/Water/Waves/water_00");
    EXPECT_EQ(s.Eval("GetVar('const.FadeCullRadius')"), "90");
    ASSERT_TRUE(s.Run("SetVar('zad.GrassDensity', 50)"));
    EXPECT_EQ(ZAD::g_GrassDensity.m_nValue, 50);
    EXPECT_TRUE(ZAD::g_GrassDensity.m_bChanged);
    // Puts the global variable and its change flag back for the tests that follow.
    ZAD::g_GrassDensity.m_nValue = 100;
    ZAD::g_GrassDensity.m_bChanged = false;
    // The instance cap's callback runs once per change.
    ZAD::g_InstancingMethod.m_nValue = 0;
    ASSERT_TRUE(s.Run("SetVar('zad.MaxInstanceCap', 100)"));
    EXPECT_EQ(ZAD::GetMaxInstanceCount(), 16);
    ASSERT_TRUE(s.Run("SetVar('zad.MaxInstanceCap', 0)"));
    EXPECT_EQ(ZAD::GetMaxInstanceCount(), 16);
    ZAD::g_InstancingMethod.m_nValue = 3;
    // The new method counts only once the cap's callback runs again. Touch triggers it without
    // changing the cap, which is still 0, and the count rises to 10000.
    ASSERT_TRUE(s.Run("Touch('zad.MaxInstanceCap')"));
    EXPECT_EQ(ZAD::GetMaxInstanceCount(), 10000);
}

TEST_F(RendererGlobalsTest, TheSettingsCheckConsumesChangesEvenOfTheSameValue)
{
    zadtest::ScriptState& s = m_Script;
    // Uses up changes left pending by earlier tests, so the flag seen below comes from Touch
    // alone.
    ZAD::ApplyRendererOptions();
    // The same value through Touch still counts as a change.
    ASSERT_TRUE(s.Run("Touch('zad.Wireframe')"));
    EXPECT_TRUE(ZAD::g_Wireframe.m_bChanged);
    ZAD::ApplyRendererOptions();
    EXPECT_FALSE(ZAD::g_Wireframe.m_bChanged);
    ASSERT_TRUE(s.Run("SetVar('zad.Wireframe', 1)"));
    ZAD::ApplyRendererOptions();
    EXPECT_EQ(ZAD::RenderDevice::GetFillMode(), gfx::kFillWireframe);
    // Tests the way back and also leaves the global option switched off for other tests.
    ASSERT_TRUE(s.Run("SetVar('zad.Wireframe', 0)"));
    ZAD::ApplyRendererOptions();
    EXPECT_EQ(ZAD::RenderDevice::GetFillMode(), gfx::kFillSolid);
}

TEST(RendererText, TimerLinesFollowTheBitsAndReset)
{
    ZAD::g_MaxTimers.m_nValue = 0;
    ZAD::RendererTimer t;
    t.m_szName = "scene";
    t.m_nCurrent = 250;
    t.m_nSum = 700;
    t.m_nCount = 3;
    char sz[256];
    // With no bit set nothing is written and the timer is not reset either: the next call still
    // finds its 250 and 700.
    EXPECT_EQ(ZAD::FormatTimerText(t, sz, sizeof sz), 0);
    ZAD::g_MaxTimers.m_nValue = 1 | 2 | 4 | 8;
    const int n = ZAD::FormatTimerText(t, sz, sizeof sz);
    ZAD::g_MaxTimers.m_nValue = 0;
    const std::string line(sz, size_t(n));
    EXPECT_EQ(line.substr(0, 30), "scene" + std::string(25, ' '));
    // Times are stored in hundredths of the printed unit, so 250 prints as 2.500. The maximum has
    // already taken in the current value, while the minimum keeps its initial 0.
    EXPECT_EQ(line.substr(30, 30), " max: 2.500, min: 0.000       ");
    EXPECT_EQ(line.substr(60, 15), " curr: 2.500   ");
    // The average is 700 / 3 / 100 = 2.33333. The sum on the same line is printed unscaled.
    EXPECT_EQ(line.substr(75, 25), " avg: 2.33333 (3)        ");
    EXPECT_EQ(line.substr(100), " sum: 700      \n");
    EXPECT_EQ(t.m_nCurrent, 0);
    EXPECT_EQ(t.m_nSum, 0);
    EXPECT_EQ(t.m_nCount, 0);
    // The maximum outlives the reset that clears the current value, the sum and the count.
    EXPECT_EQ(t.m_nMax, 250);
    // A small buffer is cut, never overrun.
    ZAD::g_MaxTimers.m_nValue = 15;
    char szSmall[8];
    // The result counts the characters written without the terminator, so 8 bytes hold 7: the name
    // and two spaces of its padding.
    EXPECT_EQ(ZAD::FormatTimerText(t, szSmall, sizeof szSmall), 7);
    ZAD::g_MaxTimers.m_nValue = 0;
    EXPECT_EQ(std::string(szSmall), "scene  ");
}

TEST(RendererText, CounterLinesPerFramePerSecondAndPlain)
{
    char sz[128];
    ZAD::RendererCounter c{30.0f, "draws", true, false};
    // Counters are switched off and the fourth argument does not force them, so nothing is written
    // and the value keeps its 30.
    EXPECT_EQ(ZAD::FormatCounterText(c, 10, 1.0f, false, sz, sizeof sz), 0);
    // Forced output with a frame count of 0: the count must not be used as a divisor, and 30 is
    // printed whole. Printing then resets the per-frame value.
    ZAD::FormatCounterText(c, 0, 1.0f, true, sz, sizeof sz);
    EXPECT_STREQ(sz, "draws: 30.00 per frame\n");
    EXPECT_EQ(c.m_fValue, 0.0f);
    ZAD::RendererCounter perSecond{10.0f, "loads", false, true};
    ZAD::g_RCounters.m_nValue = 1;
    // 10 over 4 seconds gives 2.50. The frame count of 5 plays no part.
    ZAD::FormatCounterText(perSecond, 5, 4.0f, false, sz, sizeof sz);
    EXPECT_STREQ(sz, "loads: 2.50 per sec\n");
    ZAD::RendererCounter plain{12.0f, "objects", false, false};
    ZAD::FormatCounterText(plain, 5, 4.0f, false, sz, sizeof sz);
    ZAD::g_RCounters.m_nValue = 0;
    EXPECT_STREQ(sz, "objects: 12\n");
    // A plain counter is a level and not a sum, so printing leaves it as it was.
    EXPECT_EQ(plain.m_fValue, 12.0f);
}

// Notes which hook was called for which phase. The list belongs to the test and must outlive the
// hook.
struct PhaseLog : ZAD::IRenderHook {
    explicit PhaseLog(std::vector<std::pair<const void*, int>>* p) : m_pCalls(p) {}
    void OnRender(int nPhase) override { m_pCalls->emplace_back(this, nPhase); }
    std::vector<std::pair<const void*, int>>* m_pCalls;
};

TEST(FrameHooks, RenderHooksRunInRegistryOrderAndLeaveWhenDestroyed)
{
    std::vector<std::pair<const void*, int>> calls;
    PhaseLog hooks[2] = {PhaseLog(&calls), PhaseLog(&calls)};
    // Added in reverse order, and one of them twice, so that neither insertion order nor
    // duplicates can give the expected result by chance.
    ZAD::Engine::AddRenderHook(&hooks[1]);
    ZAD::Engine::AddRenderHook(&hooks[0]);
    ZAD::Engine::AddRenderHook(&hooks[0]);
    for (int nPhase = ZAD::kHookFrameBegin; nPhase <= ZAD::kHookFrameEnd; ++nPhase)
        ZAD::Engine::CallRenderHooks(nPhase);
    // Ten phases times two hooks; the double registration adds no calls.
    ASSERT_EQ(calls.size(), 20u);
    // Ordered by address: the first array element first, once each.
    for (int nPhase = 0; nPhase < 10; ++nPhase) {
        EXPECT_EQ(calls[size_t(2 * nPhase)], std::make_pair(static_cast<const void*>(&hooks[0]), nPhase));
        EXPECT_EQ(calls[size_t(2 * nPhase + 1)], std::make_pair(static_cast<const void*>(&hooks[1]), nPhase));
    }
    calls.clear();
    {
        // Never removed explicitly: its destructor has to take it out of the registry, or the call
        // after this block would go through a dangling pointer.
        PhaseLog late(&calls);
        ZAD::Engine::AddRenderHook(&late);
        ZAD::Engine::CallRenderHooks(3);
        EXPECT_EQ(calls.size(), 3u);
    }
    calls.clear();
    ZAD::Engine::CallRenderHooks(3);
    EXPECT_EQ(calls.size(), 2u);
}

TEST(FrameHooks, FrameHooksBracketTheCollection)
{
    // The hooks register themselves on construction, as nothing here adds them, and they leave
    // when destroyed.
    struct Counting : ZAD::IFrameHooks {
        void BeforeFrame() override { m_Calls += "B"; }
        void AfterFrame() override { m_Calls += "A"; }
        std::string m_Calls;
    };
    Counting a;
    {
        Counting b;
        ZAD::CallBeforeFrameHooks();
        ZAD::CallAfterFrameHooks();
        EXPECT_EQ(b.m_Calls, "BA");
    }
    ZAD::CallBeforeFrameHooks();
    // The first hook saw both rounds: B and A while the second one lived, then another B.
    EXPECT_EQ(a.m_Calls, "BAB");
}

} // namespace
