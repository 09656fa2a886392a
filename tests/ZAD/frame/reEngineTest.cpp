/*
 * Tests the engine from its settings to its shutdown. The settings tests feed key-value pairs
 * through a map-backed reader and check the flags, sizes and log lines that result. The engine
 * tests start real engine objects on a recording backend that needs no display, then check what
 * start, mode change, failure and shutdown leave in the global device, hooks and log. Backend
 * settings must be in place before an engine starts, and global state is put back afterwards.
 */
#include "ZAD/frame/reEngine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "ZAD/camera/reCameraRTS.h"
#include "ZAD/config/reConfigVars.h"
#include "ZAD/device/crLog.h"
#include "ZAD/device/reRenderDevice.h"
#include "ZAD/device/reVertexBuffer.h"
#include "ZAD/frame/uiDebugFrame.h"
#include "ZAD/objects/reGameRenderObj.h"
#include "ZAD/terrain/trPatchTree.h"
#include "ZAD/ui/uiFontFace.h"
#include "ZOK/app/appConfig.h"
#include "ZOK/app/appGame.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/objects/luaObjectQueries.h"
#include "ZOK/objects/luaWorldUtil.h"
#include "ZUB/core/crSystem.h"
#include "ZUB/fs/fsFileSystem.h"
#include "ZUB/fs/fsNative.h"
#include "tests/ZAD/device/reTestDevice.h"
#include "tests/ZAD/ui/uiFontTestUtil.h"

namespace {

using ZAD::RenderWindowSettings;

// A configuration section held in a map.
class MapConfig : public ZAD::IConfigReader {
public:
    explicit MapConfig(std::map<std::string, std::string> keys) : m_Keys(std::move(keys)) {}
    // Ignores the section name, so one map serves any section. A missing key gives null, which
    // tells the reader to keep its default. The returned pointer is good only as long as the map
    // is.
    const char* GetString(const char*, const char* szKey) const override
    {
        auto it = m_Keys.find(szKey);
        return it == m_Keys.end() ? nullptr : it->second.c_str();
    }

private:
    std::map<std::string, std::string> m_Keys;
};

// Starts from default settings every time, so whatever differs from a default comes from the given
// keys.
RenderWindowSettings Read(std::map<std::string, std::string> keys)
{
    RenderWindowSettings s;
    ZAD::ReadRenderWindowSettings(MapConfig(std::move(keys)), s, "Engine");
    return s;
}

// Moves on by one character after each hit, so overlapping matches count too.
size_t CountOf(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t i = text.find(what); i != std::string::npos; i = text.find(what, i + 1))
        ++n;
    return n;
}

TEST(EngineSettings, KeysSetTheWindowAndDeviceFlags)
{
    // One set of keys with the exact flags it must give, so a stray extra bit fails as well. For
    // example, full screen with 16-bit colour gives window flags 1 | 2 = 3 and device flags 0x400
    // | 4 | 2 = 0x406. Colour depth has no effect in a window, a missing depth key equals 24 bits,
    // and the alignment words ignore case and may be separated by a hyphen or a space.
    struct Case {
        std::map<std::string, std::string> m_Keys;
        uint32_t m_nWindowFlags;
        uint32_t m_nDeviceFlags;
    } cases[] = {
        {{}, 0, 2},
        {{{"Align", "Bottom-Right"}}, 16 | 64, 2},
        {{{"Align", "TOP left"}}, 8 | 32, 2},
        {{{"DepthBits", "16"}}, 0, 1},
        {{{"DepthBits", "24"}}, 0, 2},
        {{{"IsFullscreen", "0"}, {"ColorBits", "16"}}, 0, 2},
        {{{"IsFullscreen", "1"}, {"ColorBits", "16"}}, 1 | 2, 0x400 | 4 | 2},
        {{{"IsFullscreen", "1"}}, 1 | 4, 0x400 | 8 | 2},
        {{{"VSync", "1"}, {"RefRast", "1"}}, 0, 0x200 | 0x100 | 2},
    };
    for (const Case& c : cases) {
        const RenderWindowSettings s = Read(c.m_Keys);
        // The keys are printed on failure, since the cases have no names of their own.
        EXPECT_EQ(s.m_nWindowFlags, c.m_nWindowFlags) << testing::PrintToString(c.m_Keys);
        EXPECT_EQ(s.m_nDeviceFlags, c.m_nDeviceFlags) << testing::PrintToString(c.m_Keys);
    }
}

TEST(EngineSettings, BufferSizesDefaultAndSizesAreReadWhenPresent)
{
    RenderWindowSettings s = Read({});
    // The keys are in kilobytes and the fields in bytes, so every size is multiplied by 1024.
    EXPECT_EQ(s.m_nMeshVertexBufferSize, 26624 * 1024);
    EXPECT_EQ(s.m_nMeshIndexBufferSize, 4096 * 1024);
    EXPECT_EQ(s.m_nMeshVertexChunkSize, 1024 * 1024);
    EXPECT_EQ(s.m_nMeshIndexChunkSize, 1024 * 1024);
    EXPECT_EQ(s.m_nWidth, 0);
    EXPECT_EQ(s.m_nMaxVramMb, 0);
    s = Read({{"MeshVertexBufferSizeKb", "0"},
              {"MeshIndexBufferSizeKb", "8"},
              {"MeshVertexBufferChunkSizeKb", "64"},
              {"Width", "800"},
              {"Height", "600"},
              {"Frequency", "75"},
              {"MaxVramMb", "128"}});
    // A size of 0 counts as no size and leaves the default, whereas 8 gives 8 * 1024 = 8192 bytes.
    EXPECT_EQ(s.m_nMeshVertexBufferSize, 26624 * 1024);
    EXPECT_EQ(s.m_nMeshIndexBufferSize, 8 * 1024);
    EXPECT_EQ(s.m_nMeshVertexChunkSize, 64 * 1024);
    EXPECT_EQ(s.m_nWidth, 800);
    EXPECT_EQ(s.m_nHeight, 600);
    EXPECT_EQ(s.m_nRefresh, 75);
    EXPECT_EQ(s.m_nMaxVramMb, 128);
    EXPECT_EQ(s.m_nIconId, 0);
}

TEST(EngineSettings, AbsurdValuesKeepTheDefaultsWithOneLineEach)
{
    RenderWindowSettings s;
    // The settings are assigned inside the capture because the messages are written while the keys
    // are read.
    const std::string log = zadtest::LogOf([&] {
        s = Read({{"Width", "-5"},
                  {"Height", "0"},
                  {"DepthBits", "0"},
                  {"IsFullscreen", "1"},
                  {"ColorBits", "20"},
                  {"MeshIndexBufferSizeKb", "-1"},
                  {"MeshVertexBufferChunkSizeKb", "99999999"},
                  {"MaxVramMb", "-3"}});
    });
    EXPECT_EQ(s.m_nWidth, 0);
    EXPECT_EQ(s.m_nHeight, 0);
    // The same flags as full screen without any depth keys: a rejected colour or depth value must
    // not leave bits of its own behind.
    EXPECT_EQ(s.m_nDeviceFlags, 0x400u | 8 | 2);
    EXPECT_EQ(s.m_nMeshIndexBufferSize, 4096 * 1024);
    // 99999999 KB would be over 102 billion bytes, too many for a 32-bit size, so it has to be
    // rejected before it is multiplied.
    EXPECT_EQ(s.m_nMeshVertexChunkSize, 1024 * 1024);
    EXPECT_EQ(s.m_nMaxVramMb, 0);
    for (const char* szKey : {"Width = -5", "Height = 0", "DepthBits = 0", "ColorBits = 20",
                              "MeshIndexBufferSizeKb = -1", "MeshVertexBufferChunkSizeKb = 99999999", "MaxVramMb = -3"})
        EXPECT_EQ(CountOf(log, szKey), 1u) << szKey << "\n" << log;
    // Seven bad keys give seven lines. The eighth key, IsFullscreen, is valid and must add none.
    EXPECT_EQ(CountOf(log, "makes no sense"), 7u) << log;
}

TEST(EngineSettings, ALongCaptionIsCutToTheBuffer)
{
    const std::string caption(400, 'c');
    const RenderWindowSettings s = Read({{"Caption", caption}});
    // One character less than the buffer, as the last place belongs to the terminator.
    EXPECT_EQ(std::string(s.m_szCaption), caption.substr(0, RenderWindowSettings::kCaptionSize - 1));
    RenderWindowSettings t;
    // Null is accepted and gives an empty caption.
    t.SetCaption(nullptr);
    EXPECT_STREQ(t.m_szCaption, "");
}

// The engine started on the recording backend, without a display.
class EngineTest : public testing::Test {
protected:
    void SetUp() override
    {
        zadtest::ResetOptions();
        // Global and read when an engine starts, so it must be set before any test calls Init.
        ZAD::SetGfxSettings(zadtest::NullSettings());
    }
    void TearDown() override
    {
        // Undone here and not in the tests, so that it also happens when a fatal assertion ends a
        // test early.
        ZOK::g_bDeveloper = false;
        zadtest::ResetOptions();
        ZAD::SetGfxSettings(ZAD::GfxSettings());
    }
    // A small window with an explicit size. The failing start below passes 0 x 0 instead.
    static RenderWindowSettings Settings(int nWidth = 320, int nHeight = 240)
    {
        RenderWindowSettings s;
        s.m_nWidth = nWidth;
        s.m_nHeight = nHeight;
        s.m_nDeviceFlags = RenderWindowSettings::kDevDepthOther;
        s.SetCaption("engine test");
        return s;
    }
};

TEST_F(EngineTest, StartsInOrderAndTearsDown)
{
    // Declared outside the block, so the log can still be examined once the engine is gone.
    std::string log;
    {
        ZAD::Engine engine;
        log = zadtest::LogOf([&] { ASSERT_TRUE(engine.Init(Settings())); });
        EXPECT_TRUE(engine.IsInitialised());
        EXPECT_STREQ(engine.GetInitFailure(), "");
        ASSERT_NE(engine.GetDevice(), nullptr);
        EXPECT_NE(engine.GetShaderCache(), nullptr);
        EXPECT_NE(engine.GetMaterialCache(), nullptr);
        EXPECT_NE(engine.GetRenderState(), nullptr);
        EXPECT_NE(engine.GetMeshVertexStorage(), nullptr);
        EXPECT_NE(engine.GetMeshIndexStorage(), nullptr);
        EXPECT_GE(ZAD::RenderDevice::GetMainRenderTarget(), 0);
        int nWidth = 0, nHeight = 0;
        ZAD::RenderDevice::GetRenderTargetSize(0, nWidth, nHeight);
        EXPECT_EQ(nWidth, 320);
        EXPECT_EQ(nHeight, 240);
        // A second step after Init: the frame objects are built separately and report their own
        // readiness.
        engine.InitFrameObjects();
        EXPECT_TRUE(engine.AreFrameObjectsReady());
        EXPECT_EQ(engine.GetTimeScale(), 1.0f);
        EXPECT_EQ(engine.GetFrameBuildCounter(), 1);
        // Stands in for a world. Only its address is handed over and compared.
        int nMap = 0;
        engine.SetWorld(&nMap, nullptr);
        EXPECT_EQ(engine.GetWorld(), &nMap);
        const uint32_t nFrames = ZAD::Engine::GetFrameNumber();
        engine.PresentFrame();
        // Presenting is what advances the frame number, by exactly one.
        EXPECT_EQ(ZAD::Engine::GetFrameNumber(), nFrames + 1);
        // Shut down explicitly while the object still lives, so its state can be checked
        // afterwards. The destructor then meets an engine that is already finished.
        engine.Done();
        EXPECT_FALSE(engine.IsInitialised());
        EXPECT_EQ(engine.GetWorld(), nullptr);
        EXPECT_EQ(ZAD::RenderDevice::GetInstance(), nullptr);
    }
    // The probe is only for developers with a cap.
    EXPECT_EQ(log.find("Maximal VRAM"), std::string::npos);
}

// The engine's start points the terrain walk's debug boxes (zad.TerrainAABB)
// at its debug drawing; its end takes them away.
TEST_F(EngineTest, TheTerrainWalksBoxesGoToTheDebugDrawing)
{
    {
        ZAD::Engine engine;
        ASSERT_TRUE(engine.Init(Settings()));
        EXPECT_EQ(ZAD::GetPatchTreeBoxHook(), &ZAD::DrawTerrainNodeBox);
    }
    // There was no call to Done here: the destructor alone has to remove the hook.
    EXPECT_EQ(ZAD::GetPatchTreeBoxHook(), nullptr);
}

// The drag selection (game.GetObjectsFromDragRect) turns by the heading of
// the strategy camera while it is the game's active controller.
TEST_F(EngineTest, TheDragSelectionTurnsWithTheStrategyCamera)
{
    // Declared before the engine, so it outlives both the engine and the camera that works on it.
    ZOK::CameraFrame frame;
    {
        ZAD::Engine engine;
        ASSERT_TRUE(engine.Init(Settings()));
        // Not deleted in this test: the camera is handed over to the frame controller, which is
        // emptied again with null below.
        auto* pCam = new ZAD::RtsCam();
        ZAD::SetFrameController(pCam, frame);
        const struct {
            gfx::Vec3 lookAt;
            // The heading is measured from +y towards +x in degrees. From an eye above the origin,
            // looking at (10, 10) gives 45 and looking at (-10, 0) gives -90.
            int32_t nYaw;
        } aCases[] = {{{0.0f, 10.0f, 0.0f}, 0}, {{10.0f, 10.0f, 0.0f}, 45}, {{-10.0f, 0.0f, 0.0f}, -90}};
        for (const auto& c : aCases) {
            pCam->m_Eye = gfx::Vec3{0.0f, 0.0f, 10.0f};
            pCam->m_LookAt = c.lookAt;
            EXPECT_EQ(ZOK::GetRtsCameraYaw(), c.nYaw) << c.lookAt.x << "," << c.lookAt.y;
        }
        ZAD::SetFrameController(nullptr, frame);
    }
    // The last case left -90, so 0 cannot be a remembered value.
    EXPECT_EQ(ZOK::GetRtsCameraYaw(), 0) << "no camera without the engine";
}

TEST_F(EngineTest, TheEngineInfoLinesNameTheObjectSizes)
{
    // The lines are written by the constructor, so Init is not needed.
    const std::string log = zadtest::LogOf([] { ZAD::Engine engine; });
    EXPECT_NE(log.find("*** Engine info"), std::string::npos) << log;
    // Each of the five sizes, none of them 0.
    const struct {
        const char* szName;
        size_t nSize;
    } aSizes[] = {{"GameObject", sizeof(ZOK::GameObject)},
                  {"GameObjectEx", sizeof(ZOK::GameObjectEx)},
                  {"IRenderObj", sizeof(ZAD::IRenderObj)},
                  {"IRenderOp", sizeof(ZAD::IRenderOp)},
                  {"GameRenderObj", sizeof(ZAD::GameRenderObj)}};
    // The tabs before the name and the line break after the size make the match exact. Otherwise a
    // longer name ending the same way, or a size with further digits, would pass too.
    for (const auto& c : aSizes)
        EXPECT_NE(log.find(std::string("\t\t") + c.szName + ": " + std::to_string(c.nSize) + "\n"), std::string::npos)
            << c.szName << "\n" << log;
}

TEST_F(EngineTest, ADeviceThatCannotBeMadeEndsInitWithTheVideoCardMessage)
{
    // A font file for the start to read: a failed start gives it back.
    const auto root = std::filesystem::temp_directory_path() / ("enginefonts-" + std::to_string(getpid()));
    std::filesystem::create_directories(root / "Fonts");
    std::filesystem::copy_file(zadtest::kDejaVuSansPath, root / "Fonts/DejaVuSans.ttf");
    const auto old = std::filesystem::current_path();
    // Changed before the file system is created, so that the start finds Fonts under this
    // directory.
    std::filesystem::current_path(root);
    ZUB::RCPtr<ZUB::IFileSystem> pNative;
    ZUB::CreateNativeFS(pNative);
    ZUB::FS::SetRoot(pNative);
    ZAD::Engine engine;
    // Starts as true, so a false afterwards can only have come from Init.
    bool bDone = true;
    // A back buffer of 0 x 0 is what makes the device creation fail.
    const std::string log = zadtest::LogOf([&] { bDone = engine.Init(Settings(0, 0)); });
    ZUB::FS::Shutdown();
    // The directory has to be left before it is deleted. All of this cleanup comes before the
    // checks, so it happens whatever they find.
    std::filesystem::current_path(old);
    std::filesystem::remove_all(root);
    // The font was loaded before the device failed, so the failed start has to release it again.
    EXPECT_EQ(ZAD::GetFontFileCount(), 0);
    EXPECT_FALSE(bDone);
    EXPECT_FALSE(engine.IsInitialised());
    EXPECT_NE(std::string(engine.GetInitFailure()).find("You need a supported DX9-compatible video card"),
              std::string::npos);
    EXPECT_NE(log.find("[[ZOK_1651][You need a supported DX9-compatible video card with a recent driver"),
              std::string::npos)
        << log;
    // After a failed start the engine must not hand out a half-made device.
    EXPECT_EQ(engine.GetDevice(), nullptr);
}

TEST_F(EngineTest, TheVideoMemoryProbeStopsAtTheBudgetAndFreesTheCap)
{
    ZAD::GfxSettings settings = zadtest::NullSettings();
    // 64 << 20 is 64 MB. Each probe target takes 1 MB, so the number of targets reads directly as
    // megabytes.
    settings.m_Config.m_nVramBudget = 64ull << 20;
    ZAD::SetGfxSettings(settings);
    // The probe needs both this flag and a cap in the settings. With either one missing the start
    // skips it.
    ZOK::g_bDeveloper = true;
    RenderWindowSettings s = Settings(64, 64);
    // The cap says how much the probe gives back at the end: ten targets of 1 MB.
    s.m_nMaxVramMb = 10;
    ZAD::Engine engine;
    const std::string log = zadtest::LogOf([&] { ASSERT_TRUE(engine.Init(s)); });
    const int nHeld = engine.GetProbeTargetsHeld();
    // The lower bound shows that the probe really filled the memory. What is missing from 64 went
    // to the engine's own resources.
    EXPECT_GT(nHeld, 40);
    EXPECT_LE(nHeld + 10, 64);
    char szLine[160];
    std::snprintf(szLine, sizeof szLine, "** Maximal VRAM succeded: %d RT-s allocated, 10 RT-s freed (1 RT - 1mb)",
                  nHeld);
    EXPECT_NE(log.find(szLine), std::string::npos) << log;
    // The failed creation that ended the probe is forgotten; the device
    // has room for what was freed and no more than the budget is used.
    EXPECT_FALSE(ZAD::RenderDevice::HasResourceFailure());
    EXPECT_LE(ZAD::RenderDevice::GetGfxDevice()->UsedVideoMemory(), 64ull << 20);
    // One megabyte of slack: ten were freed, and at least nine must still be available.
    EXPECT_GE((64ull << 20) - ZAD::RenderDevice::GetGfxDevice()->UsedVideoMemory(), 9ull << 20);
}

TEST_F(EngineTest, AModeChangeIsLoggedAndResizesTheBackBuffer)
{
    ZAD::Engine engine;
    ASSERT_TRUE(engine.Init(Settings()));
    ZAD::Engine::RequestVideoModeChange(800, 600, 32, 0, false, true);
    // Replaces the request before it. Only one can be pending, and the last one wins.
    ZAD::Engine::RequestVideoModeChange(400, 300, 16, 0, false, false);
    EXPECT_EQ(ZAD::Engine::GetVideoModeChangeStatus(), ZAD::Engine::kVideoModePending);
    gfx::Device* pBefore = ZAD::RenderDevice::GetGfxDevice();
    // A request is only stored; the change itself happens here. The status therefore goes from
    // pending to none across this call.
    const std::string log = zadtest::LogOf([&] { engine.ApplyVideoModeChange(); });
    EXPECT_EQ(ZAD::Engine::GetVideoModeChangeStatus(), ZAD::Engine::kVideoModeNone);
    EXPECT_NE(log.find("ChangeVideoMode begin: 400 x 300 (windowed) vsync: off"), std::string::npos) << log;
    EXPECT_NE(log.find("ChangeVideoMode end."), std::string::npos) << log;
    // The replaced request must not be carried out on the way to the second one.
    EXPECT_EQ(log.find("800 x 600"), std::string::npos) << log;
    // The same device (and context) with a back buffer of the new size.
    EXPECT_EQ(ZAD::RenderDevice::GetGfxDevice(), pBefore);
    int nWidth = 0, nHeight = 0;
    ZAD::RenderDevice::GetRenderTargetSize(0, nWidth, nHeight);
    EXPECT_EQ(nWidth, 400);
    EXPECT_EQ(nHeight, 300);
    // The stored settings follow the change too, and not just the back buffer.
    EXPECT_EQ(engine.GetSettings().m_nWidth, 400);
    // Nothing pending: nothing happens.
    EXPECT_EQ(zadtest::LogOf([&] { engine.ApplyVideoModeChange(); }).find("ChangeVideoMode"), std::string::npos);
}

// 0 is a value of its own for these keys (the display's refresh rate, no
// video-memory limit): taken without a line; below 0 keeps the default
// with one.
TEST(EngineSettings, ZeroFrequencyAndVideoMemoryAreTakenWithoutALine)
{
    const struct {
        const char* szKey;
        const char* szValue;
        int nWant;
        size_t nLines;
    } kCases[] = {
        {"Frequency", "0", 0, 0},  {"Frequency", "60", 60, 0}, {"Frequency", "-1", 0, 1},
        {"MaxVramMb", "0", 0, 0},  {"MaxVramMb", "-1", 0, 1},
    };
    for (const auto& c : kCases) {
        RenderWindowSettings s;
        s.m_nRefresh = s.m_nMaxVramMb = 99;
        const std::string log = zadtest::LogOf([&] { s = Read({{c.szKey, c.szValue}}); });
        // The key decides which of the two fields the case is about.
        EXPECT_EQ(std::string(c.szKey) == "Frequency" ? s.m_nRefresh : s.m_nMaxVramMb, c.nWant)
            << c.szKey << " = " << c.szValue;
        EXPECT_EQ(CountOf(log, "makes no sense"), c.nLines) << c.szKey << " = " << c.szValue << "\n" << log;
    }
}

// The window caption is the application name of the registry when it has
// one; an empty one leaves the "Caption" key in charge.
TEST(EngineSettings, TheCaptionIsTheRegistrysApplicationNameWhenItHasOne)
{
    // Must be a writable array, because mkdtemp replaces the X characters in place.
    char szHome[] = "/tmp/zad-caption-XXXXXX";
    ASSERT_NE(mkdtemp(szHome), nullptr);
    const char* szHomeBefore = std::getenv("XDG_CONFIG_HOME");
    // Copied at once, since setenv may invalidate the pointer that getenv returned. Later the
    // pointer is only tested for null.
    const std::string homeBefore = szHomeBefore ? szHomeBefore : "";
    // Set before any key is opened, so the test writes its registry entries under the temporary
    // directory and not into the user's own settings.
    setenv("XDG_CONFIG_HOME", szHome, 1);
    const std::string appKey = ZUB::GetApplicationKey();
    {
        ZUB::RegKey software, company, app;
        // Open returns null on success. Each key is opened under the one before it, so a failure
        // has to stop the test here.
        ASSERT_EQ(software.Open(ZUB::RegKey::LocalMachine(), "Software", ZUB::RegKey::kWrite), nullptr);
        ASSERT_EQ(company.Open(software, "Corvanth Games", ZUB::RegKey::kWrite), nullptr);
        ASSERT_EQ(app.Open(company, "CaptionTest", ZUB::RegKey::kWrite), nullptr);
        ZUB::SetApplicationName("CaptionTest");
        const struct {
            const char* szAppName;
            const char* szCaption;
        } kCases[] = {{"", "From the settings"}, {"Registry Name", "Registry Name"}};
        for (const auto& c : kCases) {
            // Written before the settings are read, since the name is looked up during the read.
            // The empty value comes first and must count as having no name.
            app.SetString("AppName", c.szAppName);
            const RenderWindowSettings s = Read({{"Caption", "From the settings"}});
            EXPECT_STREQ(s.m_szCaption, c.szCaption) << "registry name \"" << c.szAppName << "\"";
        }
    }
    ZUB::SetApplicationName(appKey.c_str());
    // A variable that was not set has to be removed again, as an empty value is not the same as
    // none.
    if (szHomeBefore)
        setenv("XDG_CONFIG_HOME", homeBefore.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(szHome);
}

// The scripts' engine start (InitRenderEngine) makes one engine, starts it
// once with the size it is given, and gives it up again.
TEST_F(EngineTest, TheScriptsEngineStartMakesOneEngineAndStartsItOnce)
{
    ZOK::IRenderEngineStarter* pBefore = ZOK::GetRenderEngineStarter();
    // The test relies on starting without an engine, or the first CreateEngine would prove
    // nothing.
    ASSERT_EQ(ZAD::g_pEngine, nullptr);
    ZAD::InstallEngineStarter();
    ZOK::IRenderEngineStarter* p = ZOK::GetRenderEngineStarter();
    p->CreateEngine();
    ZAD::Engine* pEngine = ZAD::g_pEngine;
    ASSERT_NE(pEngine, nullptr);
    p->CreateEngine();
    EXPECT_EQ(ZAD::g_pEngine, pEngine) << "one engine";
    ZOK::RenderStartSettings in;
    p->ReadSettings(in);
    // Set after ReadSettings, which fills the same structure and could overwrite the size.
    in.m_nWidth = 320;
    in.m_nHeight = 240;
    EXPECT_TRUE(p->Start(in));
    EXPECT_TRUE(pEngine->IsInitialised());
    ZAD::RenderDevice* pDevice = ZAD::RenderDevice::GetInstance();
    ASSERT_NE(pDevice, nullptr);
    int nWidth = 0, nHeight = 0;
    ZAD::RenderDevice::GetRenderTargetSize(0, nWidth, nHeight);
    EXPECT_EQ(nWidth, 320);
    EXPECT_EQ(nHeight, 240);
    in.m_nWidth = 640;
    // A second start succeeds without doing anything: the device stays the same and the width
    // remains 320 although 640 was asked for.
    EXPECT_TRUE(p->Start(in)) << "started already";
    EXPECT_EQ(ZAD::RenderDevice::GetInstance(), pDevice);
    ZAD::RenderDevice::GetRenderTargetSize(0, nWidth, nHeight);
    EXPECT_EQ(nWidth, 320);
    // The engine is shut down first and then released, which also clears the global pointer.
    pEngine->Done();
    ZAD::ReleaseScriptStartedEngine();
    EXPECT_EQ(ZAD::g_pEngine, nullptr);
    // The starter is global as well, so the one found at the beginning is put back.
    ZOK::SetRenderEngineStarter(pBefore);
}

} // namespace
