// Post-processing: descriptions read from a script file into registers and
// stages on the recording device (sizes, formats, names that are no script
// identifiers, predicate ranges, the failure paths), the script functions
// of the predicates, and on OpenGL the stages drawn over a known picture
// (PostProcess.fx of the sample data), also inside the engine's frames.
#include "ZAD/frame/rePostProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "ZAD/device/reMath.h"
#include "ZAD/device/reRenderDevice.h"
#include "ZAD/device/reRenderState.h"
#include "ZAD/config/reConfigVars.h"
#include "ZAD/frame/reEngine.h"
#include "ZAD/scene/reFrameHooks.h"
#include "ZAD/frame/reScriptTable.h"
#include "ZAD/scene/reRenderView.h"
#include "ZAD/shaders/reShader.h"
#include "tests/Platform/Gfx/gfxTestUtil.h"
#include "tests/ZAD/frame/reFrameGlTestUtil.h"
#include "tests/ZAD/device/reTestDevice.h"
#include "tests/ZAD/frame/reScriptTestUtil.h"

namespace {

namespace PP = ZAD::PostProcess;

using zadtest::ReadText;

// A device of the kind at the size, a script state, and a temporary root
// holding the sample's post-processing effect and the descriptions a test
// writes.
class PostProcessTest : public testing::Test {
protected:
    bool Start(gfx::BackendKind kind, int w, int h)
    {
        zadtest::ResetOptions();
        m_pDevice = zadtest::MakeDevice(kind, w, h);
        if (!m_pDevice)
            return false;
        ZAD::RenderDevice::CreateMainRenderTarget();
        ZAD::Shader::InitModule(ZAD::RenderDevice::GetGfxDevice());
        char szFolder[] = "/tmp/zad-post-XXXXXX";
        if (!mkdtemp(szFolder))
            return false;
        m_Folder = std::string(szFolder) + "/";
        std::filesystem::create_directories(m_Folder + "shaders/ZAD");
        Write("shaders/ZAD/PostProcess.fx",
              ReadText(std::string(VELLORA_DATA_DIR) + "/../Src/GameData/shaders/ZAD/PostProcess.fx"));
        zadtest::MountRoot(m_Folder);
        PP::RegisterLua(m_Script.L());
        ZAD::g_EnablePostprocess.m_nValue = 1;
        return true;
    }
    void TearDown() override
    {
        PP::Release();
        ZAD::Shader::InitModule(nullptr);
        m_pDevice.reset();
        ZAD::g_EnablePostprocess.m_nValue = 0;
        ZAD::g_PostProcPhases.m_nValue = 1;
        ZAD::g_TestPostProcAllocationFailure.m_nValue = 0;
        zadtest::ResetOptions();
        if (!m_Folder.empty())
            std::filesystem::remove_all(m_Folder);
    }
    void Write(const std::string& name, const std::string& text)
    {
        std::ofstream(m_Folder + name, std::ios::binary) << text;
    }
    // Writes the description and loads it; the log it wrote.
    std::string Load(const std::string& text)
    {
        Write("pp.lua", text);
        m_LastLog = zadtest::LogOf([] { PP::Load("pp.lua"); });
        return m_LastLog;
    }
    static void TargetSize(int nRegister, int& w, int& h)
    {
        ASSERT_GE(nRegister, 0);
        ZAD::RenderDevice::GetRenderTargetSize(PP::GetRegisters()[size_t(nRegister)].m_nTarget, w, h);
    }

    std::unique_ptr<ZAD::RenderDevice> m_pDevice;
    zadtest::ScriptState m_Script;
    std::string m_Folder;
    std::string m_LastLog;
};

TEST_F(PostProcessTest, RegistersTakeTheirSizeFormatAndNameFromTheDescription)
{
    ASSERT_TRUE(Start(gfx::BackendKind::Null, 1280, 720));
    const std::string log = Load(R"(
        pp_effect = {
          { renderpath = "other", fxfile = "ZAD/PostProcess.fx", stages = { { output = "#screen" } } },
          { renderpath = "", fxfile = "ZAD/PostProcess.fx",
            registers = {
              half = { size = "0.5" }, quarter = { size_div = 4 }, tiny = { size = "0.0001" },
              tinydiv = { size_div = 100000 }, ["glow-1"] = { size = "0.25", format = "R5G6B5" },
              ['x"] = 1 os.exit() --'] = { size_div = 2 }, linear_depth = { size = 1, format = "r32f" },
            },
            stages = {
              { output = "glow-1", inputs = { "#scene" }, pass = "downsample" },
              { output = '#screen', inputs = { 'glow-1', 'x"] = 1 os.exit() --' }, pass = "combine" },
            } },
        })");
    struct Case {
        const char* szName;
        int w, h;
    };
    const Case cases[] = {{"half", 640, 360}, {"quarter", 320, 180}, {"tiny", 1, 1}, {"tinydiv", 1, 1},
                          {"glow-1", 320, 180}, {"x\"] = 1 os.exit() --", 640, 360}, {"linear_depth", 1280, 720}};
    for (const Case& c : cases) {
        int w = 0, h = 0;
        TargetSize(PP::FindRegister(c.szName), w, h);
        EXPECT_EQ(w, c.w) << c.szName;
        EXPECT_EQ(h, c.h) << c.szName;
    }
    const std::vector<PP::Register>& r = PP::GetRegisters();
    ASSERT_EQ(r.size(), 10u);
    EXPECT_EQ(r[PP::kRegScreen].m_Name, "#screen");
    EXPECT_EQ(r[PP::kRegScene].m_Name, "#scene");
    EXPECT_EQ(r[PP::kRegDepth].m_nKind, PP::kKindDepth);
    int w = 0, h = 0;
    TargetSize(PP::kRegScene, w, h);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 720);
    // Format names in capitals are accepted.
    EXPECT_EQ(ZAD::RenderDevice::GetRenderTargetFormat(r[size_t(PP::FindRegister("glow-1"))].m_nTarget),
              gfx::Format::R5G6B5);
    EXPECT_EQ(PP::GetLinearDepthRegister(), PP::FindRegister("linear_depth"));
    // The stages refer to the registers by number, passes by name.
    const std::vector<PP::Stage>& s = PP::GetStages();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].m_nOutput, PP::FindRegister("glow-1"));
    EXPECT_EQ(s[0].m_aInputs[0], PP::kRegScene);
    EXPECT_EQ(s[0].m_nPass, 2);
    EXPECT_EQ(s[1].m_nOutput, PP::kRegScreen);
    EXPECT_EQ(s[1].m_aInputs[1], PP::FindRegister("x\"] = 1 os.exit() --"));
    EXPECT_EQ(s[1].m_aInputs[2], -1);
    EXPECT_EQ(log.find("Unknown post-processing register"), std::string::npos) << log;
    // The description is gone from the script state.
    EXPECT_EQ(m_Script.Eval("pp_effect"), "nil");
}

TEST_F(PostProcessTest, PredicateRangesAndOwnPredicates)
{
    ASSERT_TRUE(Start(gfx::BackendKind::Null, 64, 64));
    Load(R"(
        pp_effect = { { renderpath = "", fxfile = "ZAD/PostProcess.fx", stages = {
          { output = "#screen", pass = "copy", beginPredicate = "x" },
          { output = "#screen", pass = "copy", predicate = "y" },
          { output = "#screen", pass = "copy", beginPredicate = "z" },
          { output = "#screen", pass = "copy", endPredicate = "other" },
          { output = "#screen", pass = "copy", endPredicate = "x" },
          { output = "#screen", pass = "copy", beginPredicate = "" },
          { phase_marker = "solid" },
          { output = "#screen", pass = "copy", beginPredicate = "w", endPredicate = "w" },
          { output = "#screen", pass = "copy" },
          { output = "" },
        } } })");
    const int x = PP::RegisterPredicate("x"), y = PP::RegisterPredicate("y"), w = PP::RegisterPredicate("w");
    const std::vector<PP::Stage>& s = PP::GetStages();
    ASSERT_EQ(s.size(), 8u);
    // x opens a range; y is the stage's own; z inside the range neither
    // opens nor closes; any endPredicate closes it.
    const int expected[] = {x, y, x, x, -1, -1, w, w};
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(s[i].m_nPredicate, expected[i]) << i;
    EXPECT_EQ(PP::GetPhaseMarker(), 6);
    // New predicates start false.
    EXPECT_FALSE(PP::GetPredicate("x"));
    EXPECT_FALSE(PP::GetPredicate("unknown"));
}

TEST_F(PostProcessTest, ScriptFunctionsSetAndReadPredicates)
{
    ASSERT_TRUE(Start(gfx::BackendKind::Null, 64, 64));
    EXPECT_EQ(m_Script.Eval("game.GetPostProcPredicate('a-b')"), "false");
    ASSERT_TRUE(m_Script.Run("game.SetPostProcPredicate('a-b', 2)"));
    EXPECT_EQ(m_Script.Eval("game.GetPostProcPredicate('a-b')"), "true");
    EXPECT_TRUE(PP::GetPredicate("a-b"));
    ASSERT_TRUE(m_Script.Run("game.SetPostProcPredicate('a-b', 0)"));
    EXPECT_FALSE(PP::GetPredicate("a-b"));
    // Bad arguments are reported; the getter answers false.
    zadtest::ScriptConsole().clear();
    EXPECT_EQ(m_Script.Eval("game.GetPostProcPredicate({})"), "false");
    ASSERT_TRUE(m_Script.Run("game.SetPostProcPredicate('a-b')"));
    EXPECT_FALSE(PP::GetPredicate("a-b"));
    EXPECT_GE(zadtest::ScriptConsole().size(), 2u);
}

TEST_F(PostProcessTest, FailuresLeaveNoStages)
{
    ASSERT_TRUE(Start(gfx::BackendKind::Null, 320, 200));
    const std::string one = R"(pp_effect = { { renderpath = "", fxfile = "ZAD/PostProcess.fx",
        stages = { { output = "#screen", inputs = { "#scene" }, pass = "invert" } } } })";
    // The scene copy cannot be made: the message, no stages, the switch
    // back at 0 and the resource failure raised.
    ZAD::g_TestPostProcAllocationFailure.m_nValue = 1;
    std::string log = Load(one);
    EXPECT_NE(log.find("Post processing: allocation of render target for the scene 'pp_scene' failed for resolution "
                       "320 x 200"),
              std::string::npos)
        << log;
    EXPECT_TRUE(PP::GetStages().empty());
    EXPECT_EQ(ZAD::g_TestPostProcAllocationFailure.m_nValue, 0);
    EXPECT_TRUE(ZAD::RenderDevice::HasResourceFailure());
    ZAD::RenderDevice::ClearResourceFailure();
    // The next load works.
    Load(one);
    EXPECT_EQ(PP::GetStages().size(), 1u);
    // Another render path only, a first stage with an empty output, a
    // script that fails, a description that is no table: no stages.
    for (const char* sz : {R"(pp_effect = { { renderpath = "GPU_DX9", stages = { { output = "#screen" } } } })",
                           R"(pp_effect = { { renderpath = "", stages = { { output = "" } } } })",
                           "pp_effect = {", "pp_effect = 7", "pp_effect = { 1, { renderpath = '' } }"}) {
        log = Load(sz);
        EXPECT_TRUE(PP::GetStages().empty()) << sz;
        EXPECT_EQ(m_Script.Eval("pp_effect"), "nil") << sz;
    }
    // Unknown names are logged and give -1.
    log = Load(R"(pp_effect = { { renderpath = "", fxfile = "ZAD/PostProcess.fx", stages = {
        { output = "nowhere", inputs = { "#scene" }, pass = "nopass" },
        { output = "#screen", shader = "ZAD/Missing.fx", phase_marker = "alpha" } } } })");
    ASSERT_EQ(PP::GetStages().size(), 1u);
    EXPECT_EQ(PP::GetStages()[0].m_nOutput, -1);
    EXPECT_EQ(PP::GetStages()[0].m_nPass, -1);
    for (const char* sz : {"Unknown post-processing register nowhere!", "Unknown pass name for post-processing stage 1",
                           "Invalid shader in post processing effect in stage 2 - ZAD/Missing.fx!",
                           "Unsupported phase 'alpha' in post-processing specified!"})
        EXPECT_NE(log.find(sz), std::string::npos) << sz << "\n" << log;
}

TEST_F(PostProcessTest, ReloadFollowsTheSwitchesAndTheChangeFlag)
{
    ASSERT_TRUE(Start(gfx::BackendKind::Null, 64, 64));
    Write("pp.lua", R"(pp_effect = { { renderpath = "", fxfile = "ZAD/PostProcess.fx",
        stages = { { output = "#screen", inputs = { "#scene" }, pass = "invert" } } } })");
    ZAD::g_Postprocess.m_sValue = "pp.lua";
    ZAD::g_EnablePostprocess.m_nValue = 0;
    PP::Reload(false);
    EXPECT_FALSE(PP::IsLoaded());
    ZAD::g_EnablePostprocess.m_nValue = 1;
    PP::Reload(false);
    EXPECT_EQ(PP::GetStages().size(), 1u);
    // Loaded: nothing to do until forced or marked changed.
    EXPECT_EQ(zadtest::LogOf([] { PP::Reload(false); }).find("Post-processing reloaded!"), std::string::npos);
    ZAD::g_Postprocess.Touch();
    EXPECT_NE(zadtest::LogOf([] { PP::Reload(false); }).find("Post-processing reloaded!"), std::string::npos);
    EXPECT_FALSE(ZAD::g_Postprocess.m_bChanged);
    // A device loss takes the targets; the next reload brings them back.
    PP::ReleaseTargets();
    EXPECT_TRUE(PP::GetRegisters().empty());
    PP::Reload(false);
    EXPECT_EQ(PP::GetRegisters().size(), 3u);
    ZAD::g_Postprocess.m_sValue.clear();
}

TEST_F(PostProcessTest, ADeviceResetReleasesTheTargetsAndReloads)
{
    ASSERT_TRUE(Start(gfx::BackendKind::Null, 64, 64));
    PP::Start();
    Write("pp.lua", R"(pp_effect = { { renderpath = "", fxfile = "ZAD/PostProcess.fx",
        registers = { small = { size_div = 2 } },
        stages = { { output = "small", inputs = { "#scene" }, pass = "copy" } } } })");
    ZAD::g_Postprocess.m_sValue = "pp.lua";
    PP::Reload(false);
    ASSERT_EQ(PP::GetRegisters().size(), 4u);
    const int nTargets = ZAD::RenderDevice::GetRenderTargetCount();
    const std::string log = zadtest::LogOf([] { EXPECT_TRUE(ZAD::RenderDevice::Reset()); });
    EXPECT_NE(log.find("Post-processing reloaded!"), std::string::npos) << log;
    ASSERT_EQ(PP::GetRegisters().size(), 4u);
    int w = 0, h = 0;
    TargetSize(PP::FindRegister("small"), w, h);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 32);
    EXPECT_EQ(PP::GetStages().size(), 1u);
    // The targets were given back and made anew, not added to.
    EXPECT_EQ(ZAD::RenderDevice::GetRenderTargetCount(), nTargets);
    PP::Stop();
    EXPECT_TRUE(PP::GetStages().empty());
    ZAD::g_Postprocess.m_sValue.clear();
}

// On OpenGL -------------------------------------------------------------------------------------

class PostProcessGl : public PostProcessTest {
protected:
    bool StartGl()
    {
        if (!Start(gfx::BackendKind::Gl, kSize, kSize)) {
            if (std::getenv("ZAD_REQUIRE_GL"))
                ADD_FAILURE() << "OpenGL is required";
            return false;
        }
        // Draws happen inside a scene.
        ZAD::RenderDevice::BeginScene();
        m_bInScene = true;
        return true;
    }
    void TearDown() override
    {
        if (m_bInScene)
            ZAD::RenderDevice::EndScene();
        PostProcessTest::TearDown();
    }
    // 8 x 8 blocks of distinct colours in the back buffer.
    void DrawPicture()
    {
        gfx::Device& d = *ZAD::RenderDevice::GetGfxDevice();
        ZAD::RenderDevice::SetRenderTarget(0, true);
        for (int by = 0; by < kSize / 8; ++by)
            for (int bx = 0; bx < kSize / 8; ++bx) {
                const gfx::Rect r{bx * 8, by * 8, bx * 8 + 8, by * 8 + 8};
                ASSERT_EQ(d.Clear(1, Picture(bx, by), 1.0f, 0, &r, 1), gfx::Result::Ok);
            }
    }
    static uint32_t Picture(int bx, int by)
    {
        return 0xFF000000u | uint32_t(bx * 36) << 16 | uint32_t(by * 36) << 8 | uint32_t((bx * 7 + by * 13) * 4 % 256);
    }
    // Every pixel is the picture (or its inverse) within 1.
    void ExpectPicture(bool bInverted)
    {
        const std::vector<uint32_t> px = gfxtest::ReadPixels(*ZAD::RenderDevice::GetGfxDevice());
        ASSERT_EQ(px.size(), size_t(kSize * kSize));
        int nBad = 0;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                const uint32_t want = Picture(x / 8, y / 8), got = px[size_t(y * kSize + x)];
                for (int shift : {0, 8, 16}) {
                    const int c = int((want >> shift) & 0xFF);
                    const int e = bInverted ? 255 - c : c;
                    if (std::abs(int((got >> shift) & 0xFF) - e) > 1 && nBad++ < 5)
                        ADD_FAILURE() << "pixel " << x << "," << y << " " << std::hex << got << " wanted "
                                      << (bInverted ? ~want : want);
                }
            }
        EXPECT_EQ(nBad, 0) << m_LastLog;
    }

    static constexpr int kSize = 64;
    ZAD::RenderView m_View;
    bool m_bInScene = false;
};

TEST_F(PostProcessGl, AnInvertingStageInvertsTheSceneExactly)
{
    if (!StartGl())
        GTEST_SKIP() << "no OpenGL";
    Load(R"(pp_effect = { { renderpath = "", fxfile = "ZAD/PostProcess.fx",
        stages = { { output = "#screen", inputs = { "#scene" }, pass = "invert" } } } })");
    ASSERT_EQ(PP::GetStages().size(), 1u) << m_LastLog;
    DrawPicture();
    // One phase only: the scene phase has no stages without a marker.
    PP::Apply(m_View, 0);
    ExpectPicture(false);
    PP::Apply(m_View, 1);
    ExpectPicture(true);
}

TEST_F(PostProcessGl, PredicatesAndPhasesChooseTheStagesThatRun)
{
    if (!StartGl())
        GTEST_SKIP() << "no OpenGL";
    // Scene phase: the inversion and a copy into a register, both in the
    // range of x. Final phase: the register (a 4:1 reduction of the scene)
    // back to the screen, blown up.
    Load(R"(pp_effect = { { renderpath = "", fxfile = "ZAD/PostProcess.fx",
        registers = { small = { size_div = 4 } },
        stages = {
          { output = "#screen", inputs = { "#scene" }, pass = "invert", beginPredicate = "x" },
          { output = "small", inputs = { "#scene" }, pass = "downsample", endPredicate = "x" },
          { phase_marker = "solid" },
          { output = "#screen", inputs = { "small" }, pass = "copy", predicate = "big" },
        } } })");
    ASSERT_EQ(PP::GetStages().size(), 3u);
    DrawPicture();
    PP::Apply(m_View, 0);
    ExpectPicture(false);
    PP::SetPredicate("x", true);
    PP::Apply(m_View, 0);
    ExpectPicture(true);
    // The reduction of the scene (taken before the inversion) holds one
    // pixel per 4 x 4 texels: each 8 x 8 block of the picture comes back
    // whole when the final phase draws it at full size over the inversion.
    PP::SetPredicate("big", true);
    DrawPicture();
    PP::Apply(m_View, 0);
    ExpectPicture(true);
    PP::Apply(m_View, 1);
    ExpectPicture(false);
    // Without the split every stage runs in the final phase: the inversion
    // from the scene, then the register of the last scene phase.
    ZAD::g_PostProcPhases.m_nValue = 0;
    DrawPicture();
    PP::Apply(m_View, 0);
    ExpectPicture(false);
    PP::Apply(m_View, 1);
    ExpectPicture(false);
}

// Inside the engine's frames --------------------------------------------------------------------

using Reader = zadtest::FrameEndReader;

// An engine of 64 x 64 whose scene is the sky colour, with the description
// file named by zad.Postprocess.
class PostProcessFrameGl : public testing::Test {
protected:
    bool Start(const std::string& description)
    {
        zadtest::ResetOptions();
        ZAD::GfxSettings settings;
        settings.m_Kind = gfx::BackendKind::Gl;
        ZAD::SetGfxSettings(settings);
        char szFolder[] = "/tmp/zad-postframe-XXXXXX";
        if (!mkdtemp(szFolder))
            return false;
        m_Folder = std::string(szFolder) + "/";
        std::filesystem::create_directories(m_Folder + "shaders/ZAD");
        std::ofstream(m_Folder + "shaders/ZAD/PostProcess.fx", std::ios::binary)
            << ReadText(std::string(VELLORA_DATA_DIR) + "/../Src/GameData/shaders/ZAD/PostProcess.fx");
        std::ofstream(m_Folder + "pp.lua", std::ios::binary) << description;
        zadtest::MountRoot(m_Folder);
        m_pEngine = zadtest::StartFrameEngine();
        if (!m_pEngine)
            return false;
        m_pEngine->GetRenderState()->SetClearColor(kSky);
        m_pEngine->SetWorld(&m_nMap, &m_nTerrain);
        m_pEngine->SetGameCamera(zadtest::CameraAlongY());
        ZAD::Engine::AddRenderHook(&m_Reader);
        PP::RegisterLua(m_Script.L());
        ZAD::g_Postprocess.m_sValue = "pp.lua";
        ZAD::g_EnablePostprocess.m_nValue = 1;
        return true;
    }
    void TearDown() override
    {
        m_pEngine.reset();
        ZAD::g_EnablePostprocess.m_nValue = 0;
        ZAD::g_Postprocess.m_sValue.clear();
        ZAD::g_Wireframe.m_nValue = 0;
        zadtest::ResetOptions();
        ZAD::SetGfxSettings(ZAD::GfxSettings());
        if (!m_Folder.empty())
            std::filesystem::remove_all(m_Folder);
    }
    void ExpectEverywhere(uint32_t nColor, const char* szWhat)
    {
        ASSERT_EQ(m_Reader.m_Pixels.size(), 64u * 64u) << szWhat;
        for (int i : {0, 63, 64 * 32 + 32, 64 * 64 - 1})
            for (int shift : {0, 8, 16})
                EXPECT_NEAR(int((m_Reader.m_Pixels[size_t(i)] >> shift) & 0xFF), int((nColor >> shift) & 0xFF), 1)
                    << szWhat << " pixel " << i;
    }

    static constexpr uint32_t kSky = 0xFF203040u;
    zadtest::ScriptState m_Script;
    std::unique_ptr<ZAD::Engine> m_pEngine;
    Reader m_Reader;
    std::string m_Folder;
    int m_nMap = 0, m_nTerrain = 0;
};

#define START_OR_SKIP(text)                                                                            \
    if (!Start(text)) {                                                                                \
        if (gfxtest::GlRequired())                                                                     \
            FAIL() << "OpenGL is required (ZAD_REQUIRE_GL=1) but the engine cannot start";            \
        GTEST_SKIP() << "no OpenGL through EGL here";                                                 \
    }

TEST_F(PostProcessFrameGl, TheEnginesFramesRunBothPhases)
{
    // The scene phase inverts the sky; the final phase inverts it back
    // only while "again" is set.
    START_OR_SKIP(R"(pp_effect = { { renderpath = "", fxfile = "ZAD/PostProcess.fx", stages = {
        { output = "#screen", inputs = { "#scene" }, pass = "invert" },
        { phase_marker = "solid" },
        { output = "#screen", inputs = { "#scene" }, pass = "invert", predicate = "again" } } } })");
    m_pEngine->Render();
    EXPECT_TRUE(ZAD::PostProcess::IsLoaded());
    EXPECT_EQ(ZAD::PostProcess::GetStages().size(), 2u);
    ExpectEverywhere(~kSky, "scene phase");
    ASSERT_TRUE(m_Script.Run("game.SetPostProcPredicate('again', 1)"));
    m_pEngine->Render();
    ExpectEverywhere(kSky, "both phases");
    // Switched off, or in wireframe: the scene as it is.
    ZAD::g_Wireframe.m_nValue = 1;
    m_pEngine->Render();
    ExpectEverywhere(kSky, "wireframe");
    ZAD::g_Wireframe.m_nValue = 0;
    ASSERT_TRUE(m_Script.Run("game.SetPostProcPredicate('again', 0)"));
    ZAD::g_EnablePostprocess.m_nValue = 0;
    m_pEngine->Render();
    ExpectEverywhere(kSky, "switched off");
}

// Loading again keeps the screen out of the released targets: the scene's
// copy never becomes the screen itself, and the screen keeps its name.
TEST_F(PostProcessTest, LoadingAgainNeverHandsTheScreenOutAsARegisterTarget)
{
    ASSERT_TRUE(Start(gfx::BackendKind::Null, 320, 240));
    ASSERT_EQ(ZAD::RenderDevice::GetMainRenderTarget(), 0);
    auto nameOf = [](int n) {
        const ZAD::RenderTarget* p = ZAD::RenderDevice::GetRenderTargetEntry(n);
        const char* sz = p ? p->m_Desc.m_Name.c_str() : nullptr;
        return std::string(sz ? sz : "");
    };
    const std::string screenName = nameOf(0);
    for (int i = 0; i < 3; ++i) {
        Load(R"(pp_effect = { { renderpath = "", fxfile = "ZAD/PostProcess.fx",
                 stages = { { output = "#screen", inputs = { "#scene" } } } } })");
        ASSERT_EQ(PP::GetStages().size(), 1u) << m_LastLog;
        EXPECT_EQ(PP::GetRegisters()[PP::kRegScreen].m_nTarget, 0);
        EXPECT_GT(PP::GetRegisters()[PP::kRegScene].m_nTarget, 0) << "load " << i;
        EXPECT_EQ(nameOf(0), screenName) << "load " << i;
    }
}

// Predicates made by setting them keep values of their own, also when a
// description names a further one afterwards.
TEST_F(PostProcessTest, PredicatesMadeBySettingThemKeepTheirOwnValues)
{
    ASSERT_TRUE(Start(gfx::BackendKind::Null, 64, 64));
    PP::SetPredicate("set-first", true);
    PP::SetPredicate("set-second", false);
    PP::SetPredicate("set-third", true);
    const int nNamed = PP::RegisterPredicate("named-fourth");
    EXPECT_EQ(PP::RegisterPredicate("named-fourth"), nNamed);
    EXPECT_TRUE(PP::GetPredicate("set-first"));
    EXPECT_FALSE(PP::GetPredicate("set-second"));
    EXPECT_TRUE(PP::GetPredicate("set-third"));
    EXPECT_FALSE(PP::GetPredicate("named-fourth"));
    PP::SetPredicate("set-second", true);
    PP::SetPredicate("set-first", false);
    EXPECT_FALSE(PP::GetPredicate("set-first"));
    EXPECT_TRUE(PP::GetPredicate("set-second"));
    EXPECT_TRUE(PP::GetPredicate("set-third"));
}

// A released target is taken again only by a register of its size and
// format: a description with a quarter-size register after one with a
// half-size register gets a target of its own size.
TEST_F(PostProcessTest, ReleasedTargetsAreTakenAgainOnlyAtTheirSizeAndFormat)
{
    ASSERT_TRUE(Start(gfx::BackendKind::Null, 320, 240));
    const char* szHalf = R"(pp_effect = { { renderpath = "", fxfile = "ZAD/PostProcess.fx",
        registers = { half = { size = "0.5" } }, stages = { { output = "half", inputs = { "#scene" } } } } })";
    const char* szQuarter = R"(pp_effect = { { renderpath = "", fxfile = "ZAD/PostProcess.fx",
        registers = { quarter = { size_div = 4, format = "r5g6b5" } },
        stages = { { output = "quarter", inputs = { "#scene" } } } } })";
    Load(szHalf);
    const int nHalf = PP::GetRegisters()[size_t(PP::FindRegister("half"))].m_nTarget;
    const int nScene = PP::GetRegisters()[PP::kRegScene].m_nTarget;
    Load(szQuarter);
    int w = 0, h = 0;
    TargetSize(PP::FindRegister("quarter"), w, h);
    EXPECT_EQ(w, 80);
    EXPECT_EQ(h, 60);
    EXPECT_EQ(ZAD::RenderDevice::GetRenderTargetFormat(PP::GetRegisters()[size_t(PP::FindRegister("quarter"))].m_nTarget),
              gfx::Format::R5G6B5);
    EXPECT_EQ(PP::GetRegisters()[PP::kRegScene].m_nTarget, nScene) << "the scene's copy again";
    TargetSize(PP::kRegScene, w, h);
    EXPECT_EQ(w, 320);
    Load(szHalf);
    EXPECT_EQ(PP::GetRegisters()[size_t(PP::FindRegister("half"))].m_nTarget, nHalf) << "the half target again";
    TargetSize(PP::FindRegister("half"), w, h);
    EXPECT_EQ(w, 160);
    EXPECT_EQ(h, 120);
}

} // namespace

// Other test files define a START_OR_SKIP of their own.
#undef START_OR_SKIP
