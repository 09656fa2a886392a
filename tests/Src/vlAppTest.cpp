// End-to-end runs of the program on a temporary copy of the sample game,
// headless, with a temporary home: start-up order, registry values, the
// running marker, safe mode, the command-line options, the single instance,
// bad input, the sample's sound, the exit status with its line on standard
// error, the log of a killed run, the program on a terminal and its window on
// a virtual X display.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Platform/ptProcess.h"
#include "Platform/ptRegistry.h"
#include "Platform/ptShell.h"
#include "Platform/ptSystem.h"
#include "vlProgramRun.h"

namespace {

namespace fs = std::filesystem;
using namespace ProgramTest;

TEST_F(ProgramRun, StartsInOrderWritesTheRegistryAndEndsCleanly)
{
    ASSERT_EQ(Run(), 0) << m_Error;
    const std::string log = Log();
    ExpectInOrder(log, {
                           "start: game state",
                           "start: file systems",
                           "mounted pack file Packs/sample.hpk",
                           "start: configuration files",
                           "start: version",
                           "[Version] 1.03.007",
                           "start: system switches and user folders",
                           "start: script state",
                           "start: safe mode",
                           "start: configuration files with the script options",
                           "start: translation table",
                           "start: fatal-error hook",
                           "start: random generator",
                           "start: registry values",
                           "start: crash and debug settings",
                           "start: script libraries",
                           "sample: pre_autorun: Vellora3 Demo 1.03.007 (103), language English",
                           "sample: pre_autorun: demo true, developer false, safe mode false",
                           // The sample's interface script (data/Data/ZOK/Global/hud.lua).
                           "sample: hud: interface renderer ready",
                           // The overlays' script (data/Data/ZOK/Global/overlays.lua).
                           "sample: overlays: cursor Data/UI/cursor.tga",
                           "sample: overlays: frame counter mode 1, developer false",
                           // The post-processing chain (data/Data/ZOK/Global/postprocess.lua).
                           "sample: postprocess: chain Data/ZOK/Global/postprocess_chain.lua, enabled 1",
                           "sample: autorun: loaded from the pack",
                           "start: directory-change notifications",
                           "start: done",
                           "no display: the game runs headless until a quit request",
                           "*** Engine info",
                           "no display: rendering offscreen",
                           "Video hardware: 0000,",
                           "fallback effect \"shaders/ZAD/ErrorShader.fx\" ready (1 pass)",
                           // The sample's clip (data/Data/ZOK/Global/video.lua, Videos/sample.mkv),
                           // opened once the loading screen has shown its first frame.
                           "sample: video: playing Videos/sample.mkv, 320 x 240, 75 frames",
                           "sample: classes: set up during loading",
                           // The counts and places depend on the realm's map.
                           "sample: objects: placed two trees and a house; the map counts ",
                           // The house's walls block the land grid.
                           "sample: surfaces: a walk east from (1000, 1500) reached x = 3000 before the house, "
                           "stops at x = 1500 at its walls",
                           "sample: objects: the scripts made a herald at ",
                           "sample: objects: the herald moved to ",
                           "sample: objects: the herald attacks for ",
                           // The placement functions are in "game".
                           "sample: placement: ",
                           "sample: objects: the map dump holds ",
                           "sample: objects: the herald is destroyed; heralds left 0",
                           // The editor, entered, used and left through script.
                           "sample: editor: entered, Select objects, paused true",
                           "sample: editor: selected ", " tree(s), deleted them (0 left), undone: ",
                           "sample: editor: left, paused ",
                           "sample: editor: the move gizmo moved ", " tree(s) by 300, undone by -300",
                           "sample: editor: a prefab of 6x4 samples pasted over ",
                           ", the copy equals its source true, undone true",
                           // The vertex push brush raises the map's corner and takes it back.
                           "sample: editor: the vertex push raised the map's corner: true, undone: true",
                           "sample: autodone: shutting down",
                       });
    EXPECT_EQ(log.find("Safe mode"), std::string::npos);
    for (const char* sz : {"Post processing:", "post-processing register", "Invalid shader in post processing",
                           "Unknown pass name for post-processing"})
        EXPECT_EQ(log.find(sz), std::string::npos) << "the sample's post-processing chain loads cleanly: " << sz;
    EXPECT_NE(log.find("sample: video: closed at its frame "), std::string::npos) << "a headless run closes the clip";
    const std::string windmill = "Object of invalid class 'Windmill' present on map";
    const size_t nWindmill = log.find(windmill);
    EXPECT_NE(nWindmill, std::string::npos);
    EXPECT_EQ(log.find(windmill, nWindmill + 1), std::string::npos) << "two placements in a row, one report";
    EXPECT_EQ(log.find("start: game pads"), std::string::npos) << "the sample's XInput = 0 keeps them off";
    EXPECT_NE(m_Output.find("[sample] autorun: running marker present"), std::string::npos) << m_Output;
    EXPECT_FALSE(fs::exists(m_UserFolder + "write/vldata._cl")) << "the marker goes with a clean end";
    EXPECT_TRUE(fs::is_directory(m_UserFolder + "crashes"));

    const std::string company = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvanth Games";
    EXPECT_EQ(RegistryValue(company + "\\Vellora3 Demo", "Version"), "1.03.007");
    EXPECT_EQ(RegistryValue(company + "\\Vellora3 Demo", "Path"), m_Game + "/");
    EXPECT_EQ(RegistryValue(company, "LastRunPath"), m_Game + "/");
    EXPECT_EQ(RegistryValue(company, "LastRun"), fs::canonical(VELLORA_PROGRAM).string());
    EXPECT_EQ(RegistryValue(company + "\\Vellora3 Demo", "SampleRuns"), "1");

    ASSERT_EQ(Run(), 0);
    EXPECT_EQ(RegistryValue(company + "\\Vellora3 Demo", "SampleRuns"), "2");
}

// The sample opens its clip (and with it loads the video decoder) only after
// the loading screen has presented its first frame; the clip is still open
// when the game starts and is closed by the game's frames.
TEST_F(ProgramRun, TheSampleOpensItsClipAfterItsFirstPresentedFrame)
{
    // The loading screen's loop calls "Advance" right after each frame it
    // presents; this one notes the first and then runs the sample's.
    std::ofstream(m_Game + "/Data/ZOK/Global/pre_autorun.lua", std::ios::app)
        << "\nlocal presented\n"
           "local sampleAdvance = Advance\n"
           "function Advance(ms)\n"
           "  if not presented then\n"
           "    presented = true\n"
           "    SampleSay('loading: first frame presented, clip open ' .. tostring(SampleVideo.clip ~= nil))\n"
           "  end\n"
           "  if sampleAdvance then return sampleAdvance(ms) end\n"
           "end\n";
    ASSERT_EQ(Run(), 0) << m_Error;
    const std::string log = Log();
    ExpectInOrder(log, {
                           "sample: loading: first frame presented, clip open false",
                           "sample: video: playing Videos/sample.mkv, 320 x 240, 75 frames",
                           "sample: UI: loading screen hidden",
                           "sample: video: closed at its frame ",
                       });
    EXPECT_EQ(log.find("video: the clip does not play"), std::string::npos) << log;
}

TEST_F(ProgramRun, SafeModeAfterAnUncleanEndOrWithTheSafeArgument)
{
    struct Case {
        const char* m_szName;
        bool m_bMarker;
        std::vector<std::string> m_Args;
        const char* m_szUserIni;
        bool m_bSafe;
    };
    const Case cases[] = {
        {"marker left by a killed run", true, {}, nullptr, true},
        {"-safe in any case", false, {"-SAFE"}, nullptr, true},
        {"no marker, no argument", false, {}, nullptr, false},
        {"developer mode never starts safe", true, {"-safe"}, "[System]\nDeveloper = yes\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szName);
        fs::remove_all(m_Root + "/home");
        fs::remove(m_Game + "/user.ini");
        const std::string cache = m_UserFolder + "write/ShaderCache/";
        Write(cache + "a.hpk", "x");
        Write(cache + "B.HPK", "x");
        Write(cache + "keep.txt", "x");
        if (c.m_bMarker)
            Write(m_UserFolder + "write/vldata._cl", std::string(1024, '\0'));
        if (c.m_szUserIni)
            Write(m_Game + "/user.ini", c.m_szUserIni);

        ASSERT_EQ(Run(c.m_Args), 0) << m_Error;
        const std::string log = Log();
        const bool bDeveloper = c.m_szUserIni != nullptr;
        EXPECT_EQ(log.find("--- Start in Safe mode, deleting the shader cache") != std::string::npos, c.m_bSafe);
        EXPECT_NE(log.find(std::string("safe mode ") + (c.m_bSafe ? "true" : "false")), std::string::npos) << log;
        EXPECT_EQ(fs::exists(cache + "a.hpk"), !c.m_bSafe);
        EXPECT_EQ(fs::exists(cache + "B.HPK"), !c.m_bSafe);
        EXPECT_TRUE(fs::exists(cache + "keep.txt"));
        const bool bMarkerDuringRun = !bDeveloper || c.m_bMarker;
        EXPECT_NE(m_Output.find(bMarkerDuringRun ? "running marker present" : "running marker absent"),
                  std::string::npos)
            << m_Output;
        // A developer run neither writes nor removes the marker.
        EXPECT_EQ(fs::exists(m_UserFolder + "write/vldata._cl"), bDeveloper && c.m_bMarker);
    }
}

TEST_F(ProgramRun, ExtraPackFoldersAndAnIniFileFromTheCommandLine)
{
    // The extra pack's start-up script replaces the sample's; it names the
    // entity folders as the sample's does.
    Write(m_Root + "/more/Data/ZOK/Global/autorun.lua",
          "SampleSay('autorun: from the extra pack')\nentities = {'Data/Entities'}\n");
    fs::create_directories(m_Game + "/More");
    Platform::ProcessOutput made;
    ASSERT_EQ(Platform::RunProcess(nullptr, {VELLORA_HPK, "create", m_Game + "/More/more.hpk", m_Root + "/more"},
                                   std::string(), made),
              0);
    ASSERT_EQ(made.m_nExitCode, 0) << made.m_Error;
    Write(m_Game + "/test.ini", "[Sample]\nGreeting = hello from test.ini\n[Engine]\nXInput = 1\n");

    ASSERT_EQ(Run({"-packs:More", "-ini=test"}), 0) << m_Error;
    const std::string log = Log();
    ExpectInOrder(log, {"mounted pack file Packs/sample.hpk", "mounted pack file More/more.hpk"});
    EXPECT_NE(log.find("sample: pre_autorun: LuaMemory 32 MB, greeting hello from test.ini"), std::string::npos) << log;
    EXPECT_NE(log.find("sample: autorun: from the extra pack"), std::string::npos) << log;
    EXPECT_NE(log.find("start: game pads"), std::string::npos) << "the -ini= file switches the game pads on";
    EXPECT_EQ(log.find("sample: autorun: loaded from the pack"), std::string::npos);
}

TEST_F(ProgramRun, ASecondInstanceOfTheUserExitsAtOnce)
{
    const int nLock = Platform::AcquireInstanceLock(Platform::GetUserName() + "Vellora3Mutex");
    ASSERT_GE(nLock, 0);
    EXPECT_LT(Platform::AcquireInstanceLock(Platform::GetUserName() + "Vellora3Mutex"), 0);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(m_Output, "");
    EXPECT_EQ(m_Error, "Vellora3 Demo: another instance holds the lock " +
                           Platform::GetInstanceLockPath(Platform::GetUserName() + "Vellora3Mutex") + "\n");
    EXPECT_FALSE(fs::exists(m_UserFolder)) << "nothing starts";
    Platform::ReleaseInstanceLock(nLock);
    EXPECT_EQ(Run(), 0);
    EXPECT_NE(Log().find("start: done"), std::string::npos);
}

TEST_F(ProgramRun, HeadlessSessionRunsTheMainLoopUntilTheScriptsQuit)
{
    ASSERT_EQ(Run(), 0) << m_Error;
    const std::string log = Log();
    ExpectInOrder(log, {
                           "start: done",
                           "no display: the game runs headless until a quit request",
                           "entities: 9 files found", // the grass tuft's, the road decal's, the lantern's and the sea's among them
                           "sample: UI: loading screen shown",
                           "entities: 9 loaded",
                           "sample: classes: set up during loading",
                           "sample: classes: Peasant shows idle, walk, attack; its attack lasts 1400 ms with moments "
                           "resABM@0, hit@600",
                           "loading steps done",
                           "realm Meadow started",
                           "sample: UI: loading screen hidden",
                           "game threads started",
                           "main loop starts",
                           "sample: session: first frame, OnPreRender called 1 time(s)",
                           "sample: session: players 0 and 1 made enemies, enemies of 0 0x02000000",
                           "sample: session: mission started 1 time(s), synchronous draws after seed 7: ",
                           "sample: camera: the strategy camera moves over the meadow, locked true",
                           "sample: session: pause requested, paused true",
                           "sample: session: resume requested, paused false",
                           "sample: save: requested AppData/sample.sav",
                           "sample: save: writing the game at frame 22",
                           "sample: camera: the orbit camera takes over until the reload, active true",
                           "sample: save: loading AppData/sample.sav",
                           "sample: save: reloaded the game saved at frame 22, mission started 1 time(s)",
                           // The map's objects and the script object's twin came back.
                           "sample: save: the reloaded map counts 2 trees and 1 house(s); the herald came back at "
                           "(2504, 1500), saying hear ye",
                           "sample: objects: the herald is destroyed; heralds left 0",
                           // The camera came back with the saved game.
                           "sample: camera: after the reload the strategy camera is active true, locked true",
                           // The sky and its cloud (data/Data/ZOK/Global/sky.lua).
                           "sample: sky: Textures/Sky/meadow with cloud sprite ",
                           "sample: video mode: 800 x 600 requested, status 1",
                           "ChangeVideoMode begin: 800 x 600 (windowed) vsync: off",
                           "ChangeVideoMode end.",
                           "sample: session: speed up requested, time factor",
                           "sample: video mode: status 0",
                           "sample: screenshot: requested AppData/sample-shot.tga",
                           // The render engine wrote the next frame.
                           "sample: screenshot: written true",
                           "sample: session: speed down requested, time factor",
                           "sample: session: quit requested after",
                           "main loop ended",
                           "game threads stopped",
                           "sample: UI: end splash, quit",
                           "game ended",
                           "sample: autodone: shutting down",
                       });
    EXPECT_EQ(log.find("time limit passed"), std::string::npos) << "the scripts end the run";
    EXPECT_NE(log.find("3 terrain types"), std::string::npos) << "the sample's TerrainTextures";
    EXPECT_EQ(log.find("Invalid terrain name"), std::string::npos) << "the house's yard paints a known type";
    EXPECT_NE(log.find("sample: objects: a peasant walks past the house; peasants on the map 1"), std::string::npos);
    // The minimap keeps to the back buffer's bottom-right corner, placed
    // again after the mode change.
    ExpectInOrder(log, {"sample: hud: placed for 1024 x 768, minimap at (864, 608)-(1008, 752)",
                        "sample: hud: placed for 800 x 600, minimap at (640, 440)-(784, 584)"});
    // The peasant's first errand: a path found and walked from its first step.
    ExpectInOrder(log, {"sample: play: order: Peasant (2900, 1900) walks to (2900, 2700)"});
    // The unit's ".gr2" model and its animations load: no error line names
    // their folders.
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("Error]") == std::string::npos)
            continue;
        for (const char* szFolder : {"Meshes/Units/", "Animations/Human/"})
            EXPECT_EQ(line.find(szFolder), std::string::npos) << line;
    }
    EXPECT_NE(log.find("sample: trails: a ribbon follows the peasant's hand true"), std::string::npos);
    // The meadow's grass (data/Data/ZOK/Global/grass.lua): planted, and the
    // renderer's slots made from the sample's configuration with its class.
    EXPECT_NE(log.find("sample: grass: "), std::string::npos);
    EXPECT_EQ(log.find("sample: grass: 0 tufts"), std::string::npos);
    EXPECT_NE(log.find("Grass: 12 slots of 768 KB vertices and 64 KB indices, 1 classes in 1 batches"),
              std::string::npos);
    EXPECT_NE(log.find("sample: decals: a road of 800 x 2000 units lies at "), std::string::npos);
    EXPECT_NE(log.find("Resizing decal vertex buffer: 50000 (+50000)"), std::string::npos) << "the road was drawn";
    EXPECT_EQ(log.find("Failed to allocate"), std::string::npos) << "the trails' buffers";
    EXPECT_NE(log.find("sample: shadows: map 1024 texels, depth texture 1"), std::string::npos);
    // The far grove (data/Data/ZOK/Global/billboards.lua): its class's atlas
    // is generated, and the reloaded game draws the oaks as billboards.
    EXPECT_NE(log.find("sample: billboards: 24 oaks planted beyond the pond"), std::string::npos);
    EXPECT_NE(log.find("billboards generated: 1 classes"), std::string::npos);
    EXPECT_NE(log.find("\tNV 16-bit depth texture"), std::string::npos) << "the shadow map samples a depth texture";
    // The number logged right after a text.
    const auto numberAfter = [&log](const std::string& text) {
        const size_t nPos = log.find(text);
        return nPos == std::string::npos ? -1 : std::atoi(log.c_str() + nPos + text.size());
    };
    // The pond's shore waves: its marker is placed, and a shoreline traced
    // after that (the reloaded realm's at the latest) is sized by it.
    EXPECT_NE(log.find("sample: shore: markers at the pond 1"), std::string::npos);
    EXPECT_GE(numberAfter("Shore waves: "), 1) << "the pond has a shoreline";
    EXPECT_NE(log.find("point(s), 1 marker(s)", log.find("sample: shore: markers at the pond")), std::string::npos);
    // The speed changes are served between frames: up, then back down.
    EXPECT_GT(numberAfter("speed up requested, time factor "), numberAfter("speed down requested, time factor "));
    // The quit comes after about the configured second, at a paced frame rate.
    const int nFrames = numberAfter("quit requested after ");
    EXPECT_GE(nFrames, 40) << "every session step ran first";
    EXPECT_LT(nFrames, 200) << "frames are paced, not spun";
    EXPECT_GE(numberAfter(" frames and "), 1000);
    // The screenshot is an uncompressed true-colour TGA of the window.
    std::string shot;
    for (const auto& entry : fs::recursive_directory_iterator(m_Root))
        if (entry.path().filename() == "sample-shot.tga")
            shot = entry.path().string();
    ASSERT_FALSE(shot.empty()) << "the requested screenshot was written";
    RgbImage picture;
    ASSERT_TRUE(ReadTga(shot, picture)) << "uncompressed true colour";
    // The pond mirrors the sky in waves that follow the water's clock, which
    // the paced frames reach at slightly different times from run to run:
    // up to about 2 % of the picture, all in the pond, may differ.
    ExpectMatchesGolden(picture, "sample-shot.png", 2, 0.98);
    // The peasant, some 40 m away, is drawn by its entity's lighter level of
    // detail: its red tunic shows above the point its feet stand on (a level
    // that drew nothing would leave grass and road there: no red pixel). The
    // tunic covers 19-26 pixels, as far as the walk has gone by the
    // screenshot's frame.
    int nFeetX = 0, nFeetY = 0, nLod = -1;
    const size_t nPeasant = log.find("sample: screenshot: the peasant stands at ");
    ASSERT_NE(nPeasant, std::string::npos);
    ASSERT_EQ(std::sscanf(log.c_str() + nPeasant, "sample: screenshot: the peasant stands at (%d, %d), level of detail %d",
                          &nFeetX, &nFeetY, &nLod),
              3);
    EXPECT_EQ(nLod, 1);
    int nTunic = 0;
    for (int y = std::max(0, nFeetY - 60); y < std::min(picture.m_nHeight, nFeetY + 5); ++y)
        for (int x = std::max(0, nFeetX - 25); x < std::min(picture.m_nWidth, nFeetX + 25); ++x) {
            const uint8_t* p = &picture.m_Pixels[3 * (size_t(y) * picture.m_nWidth + x)];
            nTunic += p[0] > 110 && p[1] < 90 && p[2] < 90;
        }
    EXPECT_GE(nTunic, 10) << "the distant peasant is drawn at (" << nFeetX << ", " << nFeetY << ")";
}

// In developer mode the frame counter the sample switches on is drawn in
// the screenshot's top-left corner, in one of its four speed colours.
TEST_F(ProgramRun, InDeveloperModeTheSampleShowsTheFrameCounter)
{
    Write(m_Game + "/user.ini", "[System]\nDeveloper = yes\n");
    ASSERT_EQ(Run(), 0) << m_Error;
    RgbImage picture;
    ASSERT_TRUE(ReadTga(SampleShot(), picture)) << "the requested screenshot was written";
    const uint32_t colours[] = {0xFF0000u, 0xF0F000u, 0x00F000u, 0x4040FFu};
    int nLit = 0;
    for (int y = 0; y < std::min(40, picture.m_nHeight); ++y)
        for (int x = 0; x < std::min(120, picture.m_nWidth); ++x) {
            const uint8_t* p = &picture.m_Pixels[3 * (size_t(y) * picture.m_nWidth + x)];
            for (uint32_t c : colours)
                if (std::abs(p[0] - int(c >> 16)) <= 2 && std::abs(p[1] - int(c >> 8 & 0xFF)) <= 2 &&
                    std::abs(p[2] - int(c & 0xFF)) <= 2)
                    ++nLit;
        }
    // One lit segment of one digit alone covers 2 x 3 pixels.
    EXPECT_GE(nLit, 12) << "the counter's segments";
}

// Loading runs the precache tasks, the shader cache's last, before the main
// loop; a developer ("System"/"Developer" on) starts without them.
TEST_F(ProgramRun, LoadingPrecachesTheShadersUnlessTheUserIsADeveloper)
{
    for (const bool bDeveloper : {false, true}) {
        SCOPED_TRACE(bDeveloper);
        Write(m_Game + "/user.ini", bDeveloper ? "[System]\nDeveloper = yes\n" : "");
        ASSERT_EQ(Run(), 0) << m_Error;
        const std::string log = Log();
        if (bDeveloper)
            EXPECT_EQ(log.find("shader precache done"), std::string::npos) << log;
        else
            ExpectInOrder(log, {"start: done", "shader precache done", "main loop starts"});
    }
}

// A broken entity state shows the error render data: the house whose mesh
// file is gone (a loose entity file wins over the pack's) stands in the
// sample's screenshot as the error mesh in the error texture's magenta.
TEST_F(ProgramRun, ABrokenEntityStateDrawsTheErrorMesh)
{
    std::string house =
        ReadText(std::string(VELLORA_EXAMPLES_DIR) + "/../Src/GameData/Data/Entities/Buildings/House.ent.xml");
    const size_t nMesh = house.find("house.smsh");
    ASSERT_NE(nMesh, std::string::npos);
    house.replace(nMesh, 10, "gone.smsh");
    fs::create_directories(m_Game + "/Data/Entities/Buildings");
    Write(m_Game + "/Data/Entities/Buildings/House.ent.xml", house);
    ASSERT_EQ(Run(), 0) << m_Error;
    RgbImage picture;
    ASSERT_TRUE(ReadTga(SampleShot(), picture)) << "the requested screenshot was written";
    int nMagenta = 0;
    for (size_t i = 0; i + 2 < picture.m_Pixels.size(); i += 3) {
        const int r = picture.m_Pixels[i], g = picture.m_Pixels[i + 1], b = picture.m_Pixels[i + 2];
        nMagenta += r > 2 * g + 40 && b > 2 * g + 20;
    }
    EXPECT_GE(nMagenta, 200) << "pixels of the error texture on the error mesh";
}

// The sample played in a window: a run without a display ends a minute after
// its QuitAfterSeconds whether or not the scripts have taken their last
// step, which a machine busy with other work reaches later than that; in a
// window the run ends when the sample quits after its last step.
using SampleInAWindow = WindowedRun;

TEST_F(SampleInAWindow, TheSampleIsHeardThroughTheSoundDevice)
{
    // OpenAL Soft's "wave" device writes what the game mixes to a file.
    const std::string conf = m_Root + "/alsoft.conf", wave = m_Root + "/out.wav";
    Write(conf, "[general]\ndrivers=wave\n[wave]\nfile=" + wave + "\n");
    setenv("ALSOFT_CONF", conf.c_str(), 1);
    SetQuitAfterSeconds("3");
    m_Pid = Start();
    unsetenv("ALSOFT_CONF");
    ASSERT_GT(m_Pid, 0);
    ASSERT_EQ(WaitForExit(240), 0) << Log();
    const std::string log = Log();
    // The type list follows the type table, whose order is not defined:
    // compared as a set.
    const std::string typesAt = "sample: sound: types ";
    const size_t nTypes = log.find(typesAt);
    ASSERT_NE(nTypes, std::string::npos) << log;
    const size_t nTypesEnd = log.find(';', nTypes);
    ASSERT_NE(nTypesEnd, std::string::npos) << log;
    std::vector<std::string> types;
    std::istringstream typeList(log.substr(nTypes + typesAt.size(), nTypesEnd - nTypes - typesAt.size()));
    for (std::string type; std::getline(typeList, type, ',');)
        types.push_back(type.substr(type.find_first_not_of(' ')));
    std::sort(types.begin(), types.end());
    EXPECT_EQ(types, (std::vector<std::string>{"Ambient", "UI", "World"}));
    ExpectInOrder(log, {"sound device \"", "; tone 300 ms, plays on channel 0",
                        "sample: sound: the hum is attached and playing true",
                        "sample: sound: the realm's reverb turns to a small hall, room now -1000",
                        "sample: sound: the hum fades out, playing false"});
    SF_INFO info{};
    SNDFILE* pFile = sf_open(wave.c_str(), SFM_READ, &info);
    ASSERT_NE(pFile, nullptr);
    std::vector<float> samples(static_cast<size_t>(info.frames) * info.channels);
    sf_readf_float(pFile, samples.data(), info.frames);
    sf_close(pFile);
    // The tone starts the mix; once its 300 ms are over, the attached hum
    // sounds without a break, through the pause and the camera's moves,
    // until it fades out near the end. An ambient sound placed in the world
    // instead of at the listener fell silent as soon as the camera moved
    // away. The realm's unload for the reload stops every sound: the hum may
    // break off from the load until the reloaded realm's first frames (the
    // scripts say when that was), which takes long on a busy machine.
    const std::string reloadAt = "sample: sound: the reload stopped the sounds from ";
    const size_t nReload = log.find(reloadAt);
    ASSERT_NE(nReload, std::string::npos) << log;
    double fReloadFrom = 0, fReloadTo = 0;
    ASSERT_EQ(std::sscanf(log.c_str() + nReload + reloadAt.size(), "%lf to at most %lf", &fReloadFrom, &fReloadTo), 2);
    // The hum starts with the first frame after its attachment, which a busy
    // machine gives late; the scripts say by when it had started.
    const std::string humAt = "sample: sound: the hum has started by ";
    const size_t nHum = log.find(humAt);
    ASSERT_NE(nHum, std::string::npos) << log;
    const double fHumBy = std::atof(log.c_str() + nHum + humAt.size());
    size_t nOnset = 0;
    while (nOnset < samples.size() && std::fabs(samples[nOnset]) < 0.01f)
        ++nOnset;
    ASSERT_LT(nOnset, samples.size()) << "the tone is in the mix";
    // Half-second windows a quarter second apart, from half a second after
    // the tone's onset or from when the hum had started if that is later;
    // those overlapping the reload are not judged.
    const size_t nHalf = static_cast<size_t>(info.samplerate) * info.channels / 2;
    std::vector<bool> before, after;
    double fStartMs = 500.0;
    for (size_t nFrom = nOnset + nHalf; nFrom + nHalf <= samples.size(); nFrom += nHalf / 2, fStartMs += 250.0) {
        const bool bBefore = fStartMs + 500.0 <= fReloadFrom;
        if (fStartMs < fHumBy || (!bBefore && fStartMs < fReloadTo + 250.0))
            continue;
        double fSum = 0;
        for (size_t i = nFrom; i < nFrom + nHalf; ++i)
            fSum += double(samples[i]) * samples[i];
        (bBefore ? before : after).push_back(std::sqrt(fSum / nHalf) > 0.02);
    }
    EXPECT_EQ(std::find(before.begin(), before.end(), false), before.end()) << "the hum breaks off before the reload";
    // After the reload: loud up to the fade, for at least 1.5 s.
    const auto last = std::find(after.rbegin(), after.rend(), true).base();
    EXPECT_EQ(std::find(after.begin(), last, false), last) << "the hum breaks off after the reload";
    EXPECT_GE(last - after.begin(), 6) << "the hum sounds again after the reload and lasts";
}

TEST_F(ProgramRun, HeadlessRunEndsAfterItsTimeLimitWithoutAQuitRequest)
{
    Write(m_Game + "/Data/ZOK/autorun.lua",
          "frames = 0\n"
          "terminal = terminal or {}\n"
          "function terminal.OnRender() frames = frames + 1 end\n"
          "UI = UI or {}\n"
          "function UI.ShowSplashEnding() SampleSay('no quit after ' .. frames .. ' frames') end\n");
    ASSERT_EQ(Run(), 0) << m_Error;
    ExpectInOrder(Log(), {
                             "main loop starts",
                             "no display: the time limit passed without a quit request, the run ends",
                             "main loop ended",
                             "game threads stopped",
                             "sample: no quit after",
                             "game ended",
                             "sample: autodone: shutting down",
                         });
}

TEST_F(ProgramRun, TheGameRegistersTheSrpModuleAndTheBoidsFunctions)
{
    Write(m_Game + "/Data/ZOK/autorun.lua",
          "SampleSay('registered: srp ' .. type(srp) .. ' ' .. type(srp and srp.init_client) .. ', boids ' ..\n"
          "  type(game.CalculateOtherBoidsAverage) .. ' ' .. type(game.CalcBestTarget))\n");
    ASSERT_EQ(Run(), 0) << m_Error;
    ExpectInOrder(Log(), {"sample: registered: srp table function, boids function function", "main loop ended"});
}

TEST_F(ProgramRun, WithoutTheEntitiesTableTheRunEndsAfterItsSetUp)
{
    // A loose start-up script hides the pack's, which names the folders.
    Write(m_Game + "/Data/ZOK/Global/autorun.lua", "SampleSay('autorun: no entities')\n");
    EXPECT_EQ(Run(), 1);
    EXPECT_NE(m_Error.find("the scripts define no table \"entities\""), std::string::npos) << m_Error;
    const std::string log = Log();
    ExpectInOrder(log, {"sample: autorun: no entities", "the scripts define no table \"entities\"",
                        "sample: autodone: shutting down"});
    EXPECT_EQ(log.find("loading steps"), std::string::npos) << log;
    EXPECT_EQ(log.find("main loop starts"), std::string::npos);
}

TEST_F(ProgramRun, BadInputIsReportedAndTheStartGoesOn)
{
    // A damaged pack is logged with its name and the reason, and skipped.
    Write(m_Game + "/Packs/0_damaged.hpk", "not a pack");
    // A script error shows on the console; the next script still runs.
    Write(m_Game + "/Data/ZOK/Global/pre_autorun.lua",
          "function SampleSay(t) print('[sample] ' .. t) DebugPrint('sample: ' .. t) end\n"
          "error('the sample script fails here')\n");
    ASSERT_EQ(Run(), 0) << m_Error;
    const std::string log = Log();
    EXPECT_NE(log.find("[Debug Error] could not mount pack file:\n Packs/0_damaged.hpk: Invalid Format"),
              std::string::npos)
        << log;
    EXPECT_NE(m_Output.find("the sample script fails here"), std::string::npos) << m_Output;
    EXPECT_NE(log.find("sample: autorun: loaded from the pack"), std::string::npos) << log;
    EXPECT_EQ(m_Error, "") << "a run that ends normally says nothing on standard error";
    EXPECT_EQ(log.find("Can't unregister TransFS"), std::string::npos) << "only what was mounted is unmounted";
}

TEST_F(ProgramRun, APackWhoseFoldersAreDamagedIsNamedInTheLog)
{
    // Bytes flipped in the pack's folder records: the pack is refused with
    // its name and the reason instead of hiding its start-up script.
    std::string pack = ReadText(m_Game + "/Packs/sample.hpk");
    const size_t nFolder = pack.find("autorun.lua");
    ASSERT_NE(nFolder, std::string::npos);
    for (size_t i = nFolder + 16; i < nFolder + 24 && i < pack.size(); ++i)
        pack[i] = static_cast<char>(pack[i] ^ 0xFF);
    Write(m_Game + "/Packs/sample.hpk", pack);
    // Without the pack no script names the entity folders: the set-up fails.
    EXPECT_EQ(Run(), 1) << m_Error;
    const std::string log = Log();
    EXPECT_NE(log.find("could not mount pack file:\n Packs/sample.hpk: "), std::string::npos) << log;
    EXPECT_EQ(log.find("sample: autorun: loaded from the pack"), std::string::npos);
}

TEST_F(ProgramRun, AFailedStartOrGameEndsWithStatusOneAndSaysWhyAndWhereTheLogIs)
{
    const std::string config = ReadText(m_Game + "/config.ini");
    const std::string classes = ReadText(m_Game + "/Data/ZOK/autorun.lua");
    const auto replace = [](std::string text, const std::string& from, const std::string& to) {
        const size_t nPos = text.find(from);
        return nPos == std::string::npos ? text : text.replace(nPos, from.size(), to);
    };
    struct Case {
        const char* m_szName;
        std::string m_Config; // empty: no config.ini
        std::string m_Classes;
        std::vector<std::string> m_Args;
        const char* m_szReason;
        const char* m_szMessageBox; // the box's title and text, when one shows
    };
    const Case cases[] = {
        {"no config.ini", "", classes, {}, "config.ini not found in ",
         "Wrong Folder: config.ini not found, are you running in the wrong folder?\n"},
        {"no [Engine] section", replace(config, "[Engine]", "[Engine2]"), classes, {},
         "config.ini has no usable [Engine] section", nullptr},
        {"LuaMemory out of range", replace(config, "LuaMemory = 32", "LuaMemory = 2000"), classes, {},
         "no script state: [Engine] LuaMemory must be 1 to 1024 megabytes, found 2000", nullptr},
        {"-world names no world", config, classes, {"-world", "nowhere"},
         "Can't load world missions/nowhere/: there is no world \"nowhere\", missions/nowhere/realms.xml not found",
         "Critical Error: Can't load world missions/nowhere/\n"},
        {"the world has no realm", config, classes, {"-world", "empty"}, "Can't load default realm of missions/empty/",
         "Critical Error: Can't load default realm\n"},
        {"the classes do not compile", config, "this is not Lua", {}, "Problem in classes! Critical error",
         "Problem in classes!: Critical error - a base engine Lua class didn't compile: "},
        {"no async handles", replace(config, "AsyncHandles = 49152", "AsyncHandles = 65536"), classes, {},
         "[HandleManager] AsyncHandles (65536) must be above 0 and below PoolSize (65536)", nullptr},
        {"an empty object pool", replace(config, "MaxGameObjectCount = 32768", "MaxGameObjectCount = 0"), classes, {},
         "no object pools: [Engine] MaxGameObjectCount (0) and MaxGameObjectExCount (16384) must be above 0",
         nullptr},
    };
    Write(m_Game + "/missions/empty/realms.xml", "<realms></realms>");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szName);
        fs::remove(m_Game + "/config.ini");
        if (!c.m_Config.empty())
            Write(m_Game + "/config.ini", c.m_Config);
        Write(m_Game + "/Data/ZOK/autorun.lua", c.m_Classes);
        EXPECT_EQ(Run(c.m_Args), 1);
        // The last line of standard error names the problem and the log.
        const size_t nLast = m_Error.rfind('\n', m_Error.size() - 2);
        const std::string line = m_Error.substr(nLast == std::string::npos ? 0 : nLast + 1);
        EXPECT_EQ(line.rfind("Vellora3 Demo: ", 0), 0u) << m_Error;
        EXPECT_NE(line.find(c.m_szReason), std::string::npos) << m_Error;
        const size_t nLog = line.find("; the log is ");
        ASSERT_NE(nLog, std::string::npos) << line;
        const std::string logPath = line.substr(nLog + 13, line.size() - nLog - 14);
        const std::string log = ReadText(logPath);
        EXPECT_NE(log.find(c.m_szReason), std::string::npos) << logPath;
        EXPECT_EQ(log.find("main loop starts"), std::string::npos) << "the game does not run";
        // Exactly one line on standard error: without a display the
        // message box, which says the same, goes to the log only.
        EXPECT_EQ(std::count(m_Error.begin(), m_Error.end(), '\n'), 1) << m_Error;
        if (c.m_szMessageBox) {
            EXPECT_NE(log.find(std::string("message box: ") + c.m_szMessageBox), std::string::npos) << log;
        }
    }
}

// Each failure names its real cause on standard error in one line: the
// start-up script's file and line first when one failed, the command that
// makes the sample's generated files when a copy of data/ lacks them.
TEST_F(ProgramRun, AFailedStartUpScriptIsNamedWithItsFileAndLine)
{
    const std::string pre = ReadText(m_Game + "/Data/ZOK/Global/pre_autorun.lua");
    struct Case {
        const char* m_szName;
        std::string m_PreAutorun;
        bool m_bWithoutPack;
        const char* m_szLineStart; // after "Vellora3 Demo: "
        const char* m_szThen;
    };
    const Case cases[] = {
        {"a syntax error", "x = = 1\n", true,
         "start-up script error: [string \"Data/ZOK/Global/pre_autorun.lua\"]:1: unexpected symbol near '='",
         "; then: the scripts define no table \"entities\""},
        {"a copy of data/ without the pack", pre, true,
         "start-up script error: [string \"Data/ZOK/Global/pre_autorun.lua\"]:",
         "the sample's generated file Packs/sample.hpk is missing: build it in the source tree with \"cmake --build "
         "build/release --target sample_pack sample_realm\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szName);
        Write(m_Game + "/Data/ZOK/Global/pre_autorun.lua", c.m_PreAutorun);
        if (c.m_bWithoutPack)
            fs::remove_all(m_Game + "/Packs");
        EXPECT_EQ(Run(), 1);
        EXPECT_EQ(m_Error.rfind(std::string("Vellora3 Demo: ") + c.m_szLineStart, 0), 0u) << m_Error;
        EXPECT_NE(m_Error.find(c.m_szThen), std::string::npos) << m_Error;
        EXPECT_EQ(std::count(m_Error.begin(), m_Error.end(), '\n'), 1) << m_Error;
    }
}

// A mistyped option, -ini= file or -packs: folder is named in a warning
// line each, and the run goes on.
TEST_F(ProgramRun, ArgumentsTheStartCannotFollowAreNamedInWarnings)
{
    ASSERT_EQ(Run({"-ini=nothere", "-packs:nofolder", "-bogus", "-ini=second", "-world"}), 0) << m_Error;
    const std::string game = fs::canonical(m_Game).string();
    EXPECT_EQ(m_Error,
              "Vellora3 Demo: warning: -ini=nothere: there is no file \"nothere.ini\" in " + game +
                  ", it is not read\n"
                  "Vellora3 Demo: warning: -packs:nofolder: there is no folder \"nofolder\" in " +
                  game +
                  ", no packs are mounted from it\n"
                  "Vellora3 Demo: warning: unknown option \"-bogus\" ignored (the options are -safe, "
                  "-packs:<folder>, -ini=<file>, -world <name> and -test)\n"
                  "Vellora3 Demo: warning: -ini=second: only the first -ini= file is read, this one is ignored\n"
                  "Vellora3 Demo: warning: -world needs a world name after it, it is ignored\n");
    EXPECT_NE(Log().find("warning: unknown option \"-bogus\""), std::string::npos);
}

// Without a sound device the terminal gets one plain line instead of the
// audio libraries' own.
TEST_F(ProgramRun, WithoutASoundDeviceOneLineSaysSoundIsSilent)
{
    Write(m_Root + "/nodevice.conf", "[general]\ndrivers=nosuchdriver\n");
    setenv("ALSOFT_CONF", (m_Root + "/nodevice.conf").c_str(), 1);
    ASSERT_EQ(Run(), 0) << m_Error;
    EXPECT_EQ(m_Error, "Vellora3 Demo: no sound device: playing silently\n");
}

// A save that cannot be written and a load of what is not a saved game
// are failures on standard error, one line each naming the file, and the
// run goes on.
TEST_F(ProgramRun, AFailedSaveAndLoadAreSaidOnStandardError)
{
    // A folder where the sample's save should go: the save cannot replace it.
    fs::create_directories(m_UserFolder + "write/sample.sav/inside");
    ASSERT_EQ(Run(), 0) << m_Error;
    std::istringstream lines(m_Error);
    std::string save, load, rest;
    std::getline(lines, save);
    std::getline(lines, load);
    std::getline(lines, rest, '\0');
    EXPECT_EQ(save.rfind("Vellora3 Demo: the game could not be saved to AppData/sample.sav: ", 0), 0u) << m_Error;
    EXPECT_EQ(load.rfind("Vellora3 Demo: the saved game could not be loaded from AppData/sample.sav: ", 0), 0u)
        << m_Error;
    EXPECT_NE(load.find("; the game goes on"), std::string::npos) << m_Error;
    EXPECT_EQ(rest, "") << m_Error;
    EXPECT_TRUE(fs::exists(m_UserFolder + "write/sample.sav/inside"));
}

// The sample saved at every frame of its run, besides its own save and
// reload: no save fails, whatever the scripts hold at that moment (points
// in a trail's history, a walking unit, particles).
TEST_F(ProgramRun, TheSampleSavesAtEveryFrame)
{
    // A save a frame slows the run: the headless time limit (these seconds
    // and a minute) leaves room for the sample's last step at frame 120.
    SetQuitAfterSeconds("40");
    std::ofstream(m_Game + "/Data/ZOK/autorun.lua", std::ios::app) << R"(
local sampleOnRender = terminal.OnRender
local everyFrame = 0
function terminal.OnRender()
  sampleOnRender()
  everyFrame = everyFrame + 1
  local pending, failure = HasSaveRequest()
  if failure then print("[every] a save failed before frame " .. everyFrame .. ": " .. failure) end
  if not pending and not IsGameLoading() then SaveGame("AppData/", "every.sav") end
end
)";
    ASSERT_EQ(Run(), 0) << m_Error;
    EXPECT_EQ(m_Output.find("[every] a save failed"), std::string::npos) << m_Output;
    EXPECT_EQ(m_Output.find("[sample] save: failed"), std::string::npos) << m_Output;
    EXPECT_EQ(m_Error.find("could not be saved"), std::string::npos) << m_Error;
    // The sample's last step comes at frame 120.
    EXPECT_NE(m_Output.find("[sample] sound: the hum fades out"), std::string::npos) << m_Output;
    EXPECT_TRUE(fs::exists(m_UserFolder + "write/every.sav"));
}

// The README's example game: its files as they are in examples/tinygame,
// its realm written by realmgen as the README says, run headless to its
// own quit.
TEST_F(ProgramRun, TheExampleGameOfTheReadmeRuns)
{
    UseExampleGame("tinygame", "tiny");
    ASSERT_EQ(Run(), 0) << m_Error;
    EXPECT_EQ(m_Error, "");
    ExpectInOrder(m_Output, {
                                "[tiny] numbers: 7 / 2 = 3, -7 / 2 = -3, 7 % 3 = 1, sqrt(200) = 14, sin(30) = 2048 "
                                "(of 4096), atan(1, 1) = 45 degrees, Max(3, 9, 4) = 9, Clamp(15, 0, 10) = 10\n",
                                "[tiny] loading\n",
                                "[tiny] loaded\n",
                                "[tiny] placed 3 stones\n",
                                "[tiny] quit after ",
                                "[tiny] bye\n",
                            });
}

// The README's walk-through game: its files as they are in
// examples/firstgame, with the realm realmgen writes and the sample's pack,
// meshes, animations, error meshes, font and terrain textures copied in as
// the README says;
// headless, the script clicks the ground through its own mouse handler,
// the unit walks there by the pathfinder's steps on the game clock and the
// game is saved.
TEST_F(ProgramRun, TheFirstGameOfTheReadmeWalksItsUnitWhereClickedAndSaves)
{
    const std::string sample = m_Game;
    UseExampleGame("firstgame", "first");
    for (const char* szFolder : {"Packs", "Meshes", "Animations", "Common", "Fonts", "terrain"})
        fs::copy(sample + "/" + szFolder, m_Game + "/" + szFolder, fs::copy_options::recursive);
    // A picture of the fourth frame, before the walk, to look at the ground.
    std::ofstream(m_Game + "/Data/ZOK/autorun.lua", std::ios::app) << R"(
local firstOnRender, shotFrame = terminal.OnRender, 0
function terminal.OnRender()
  firstOnRender()
  shotFrame = shotFrame + 1
  if shotFrame == 4 then WriteScreenshot("AppData/ground.tga") end
end
)";
    ASSERT_EQ(Run({"-ini=headless"}), 0) << m_Error;
    EXPECT_EQ(m_Error, "");
    // The clicked ground point, where the unit then stands.
    const std::string walking = "[first] walking to ";
    const size_t nAt = m_Output.find(walking);
    ASSERT_NE(nAt, std::string::npos) << m_Output;
    const std::string target = m_Output.substr(nAt + walking.size(), m_Output.find('\n', nAt) - nAt - walking.size());
    EXPECT_NE(target, "3000, 3000") << "the click is off the walker's own place";
    ExpectInOrder(m_Output, {
                                "[first] loaded\n",
                                "[first] placed the walker at 3000, 3000\n",
                                walking + target + "\n",
                                "[first] arrived at " + target + "\n",
                                "[first] saving AppData/first.sav\n",
                                "[first] saved\n",
                                "[first] bye\n",
                            });
    EXPECT_TRUE(fs::exists(m_UserFolder + "write/first.sav"));
    // The ground is drawn with the game's terrain textures: the lower half
    // of the picture, the field in front of the walker, is mostly grass
    // green (without the types no ground is drawn and the sky shows there).
    EXPECT_NE(Log().find("[TerrainTextures] 3 terrain types"), std::string::npos);
    RgbImage picture;
    ASSERT_TRUE(ReadTga(m_UserFolder + "write/ground.tga", picture)) << "the requested screenshot was written";
    size_t nGreen = 0, nLower = 0;
    for (int y = picture.m_nHeight / 2; y < picture.m_nHeight; ++y)
        for (int x = 0; x < picture.m_nWidth; ++x, ++nLower) {
            const uint8_t* p = &picture.m_Pixels[3 * (size_t(y) * picture.m_nWidth + x)];
            nGreen += p[1] > p[0] + 20 && p[1] > p[2] + 20;
        }
    EXPECT_GT(nGreen, nLower / 2) << nGreen << " of " << nLower << " pixels are grass green";
}

TEST_F(ProgramRun, AHomeFolderNamedWithSpacesAndDotsHoldsTheUserData)
{
    // The per-user folder's own names are the machine's: only what the
    // engine puts below it follows the data's path rules.
    const std::string data = m_Root + "/ home./ data.";
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    m_UserFolder = data + "/Vellora3 Demo/";
    ASSERT_EQ(Run(), 0) << m_Error;
    EXPECT_NE(Log().find("start: done"), std::string::npos);
    EXPECT_EQ(Log().find("user folders could not be mounted"), std::string::npos);
    EXPECT_NE(m_Output.find("[sample] autorun: running marker present"), std::string::npos) << m_Output;
    EXPECT_TRUE(fs::is_directory(m_UserFolder + "write"));
}

TEST_F(ProgramRun, ALogSurvivesAKillUpToItsLastSecond)
{
    SetQuitAfterSeconds("30");
    const pid_t pid = Start();
    ASSERT_GE(pid, 0);
    // Lines reach the file while the program runs, without an overflowing
    // buffer or a clean end: the kill comes once the file holds the first
    // frame's line, however late a loaded machine gets there.
    EXPECT_TRUE(WaitForLog("main loop starts"));
    EXPECT_TRUE(WaitForLog("sample: session: first frame"));
    kill(pid, SIGKILL);
    int nStatus = 0;
    waitpid(pid, &nStatus, 0);
    const std::string log = Log();
    ExpectInOrder(log, {"*** executable info", "start: done", "main loop starts", "sample: session: first frame"});
    EXPECT_EQ(log.find("*** Debug::Done()"), std::string::npos) << "the run did not end";
}

TEST_F(ProgramRun, AFileChangedDuringTheRunReachesTheScripts)
{
    SetQuitAfterSeconds("6");
    const pid_t pid = Start();
    ASSERT_GE(pid, 0);
    EXPECT_TRUE(WaitForLog("main loop starts"));
    Write(m_Game + "/missions/sample/meadow/notes.txt", "changed while the game runs");
    int nStatus = 0;
    waitpid(pid, &nStatus, 0);
    EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0);
    ExpectInOrder(Log(), {"main loop starts", "sample: file Created: missions\\sample\\meadow\\notes.txt",
                          "main loop ended"});
}

TEST_F(ProgramRun, WorldAndTestArgumentsSelectTheWorld)
{
    Write(m_Game + "/missions/other/realms.xml", "<realms><realm name=\"Dunes\" dir=\"dunes\" desc=\"Sand\"/></realms>");
    Write(m_Game + "/missions/__ExportedForTest/realms.xml", "<realms><realm name=\"Probe\" dir=\"probe\" desc=\"Tests\"/></realms>");
    // Each realm folder holds the sample realm's terrain files.
    fs::copy(m_Game + "/missions/sample/meadow", m_Game + "/missions/other/dunes", fs::copy_options::recursive);
    fs::copy(m_Game + "/missions/sample/meadow", m_Game + "/missions/__ExportedForTest/probe",
             fs::copy_options::recursive);
    struct Case {
        std::vector<std::string> m_Args;
        const char* m_szWorld;
        const char* m_szRealm;
    };
    const Case cases[] = {
        {{"-world", "other"}, "loading world missions/other/", "realm Dunes started"},
        {{"-TEST"}, "loading world missions/__ExportedForTest/", "realm Probe started"},
        {{"-world", "-test"}, "loading world missions/__ExportedForTest/", "realm Probe started"},
        {{"-world"}, "loading world missions/sample/", "realm Meadow started"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Args[0] + (c.m_Args.size() > 1 ? " " + c.m_Args[1] : ""));
        ASSERT_EQ(Run(c.m_Args), 0) << m_Error;
        ExpectInOrder(Log(), {c.m_szWorld, c.m_szRealm, "main loop starts"});
    }
}

TEST_F(ProgramRun, OnATerminalEachLineAppearsOnceAndTheReportHasTheRealTimeStamp)
{
    std::string terminal;
    int nMaster = -1;
    const pid_t pid = forkpty(&nMaster, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (chdir(m_Game.c_str()) == 0)
            execl(VELLORA_PROGRAM, VELLORA_PROGRAM, static_cast<char*>(nullptr));
        _exit(127);
    }
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(nMaster, buffer, sizeof buffer);
        if (n <= 0)
            break;
        terminal.append(buffer, static_cast<size_t>(n));
    }
    close(nMaster);
    int nStatus = 0;
    waitpid(pid, &nStatus, 0);
    ASSERT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) << terminal;
    const auto count = [&terminal](const std::string& text) {
        size_t n = 0;
        for (size_t nPos = terminal.find(text); nPos != std::string::npos; nPos = terminal.find(text, nPos + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("autorun: loaded from the pack"), 1u) << terminal;
    EXPECT_EQ(count("Timestamp"), 0u) << "the log's report stays in the log";

    // The log's start-up report carries the executable's own time.
    struct stat st;
    ASSERT_EQ(stat(VELLORA_PROGRAM, &st), 0);
    char szStamp[64];
    std::snprintf(szStamp, sizeof szStamp, "Timestamp:     \t%x", static_cast<unsigned>(st.st_mtime));
    const std::string log = Log();
    EXPECT_NE(log.find(szStamp), std::string::npos) << log.substr(0, 400);
    EXPECT_EQ(log.find("1970"), std::string::npos);
}

TEST_F(ProgramRun, ARenderDeviceThatCannotBeMadeEndsTheProgram)
{
    // No device makes a back buffer this wide.
    std::string config = ReadText(m_Game + "/config.ini");
    const size_t nWidth = config.find("Width = 1024");
    ASSERT_NE(nWidth, std::string::npos);
    config.replace(nWidth, 12, "Width = 1000000");
    Write(m_Game + "/config.ini", config);
    EXPECT_EQ(Run(), 1);
    EXPECT_NE(m_Error.find("You need a supported DX9-compatible video card"), std::string::npos) << m_Error;
    const std::string log = Log();
    EXPECT_NE(log.find("[[ZOK_1651]"), std::string::npos) << log;
    EXPECT_EQ(log.find("sample: classes: set up during loading"), std::string::npos);
}

TEST_F(ProgramRun, AbsurdEngineSettingsStartWithTheDefaults)
{
    std::string config = ReadText(m_Game + "/config.ini");
    const size_t nWidth = config.find("Width = 1024");
    ASSERT_NE(nWidth, std::string::npos);
    config.replace(nWidth, 12, "Width = 0\nDepthBits = 0\nMeshVertexBufferSizeKb = -5");
    Write(m_Game + "/config.ini", config);
    EXPECT_EQ(Run(), 0) << m_Error;
    const std::string log = Log();
    for (const char* szLine : {"[Engine] Width = 0 makes no sense", "[Engine] DepthBits = 0 makes no sense",
                               "[Engine] MeshVertexBufferSizeKb = -5 makes no sense"})
        EXPECT_NE(log.find(szLine), std::string::npos) << szLine << "\n" << log;
}

TEST_F(ProgramRun, InAWindowTheDisplayShowsWhatTheScreenshotHolds)
{
    XDisplay display;
    ASSERT_FALSE(display.Name().empty()) << "Xvfb (the xvfb package) makes a virtual display";
    setenv("DISPLAY", display.Name().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    // The X and D-Bus client libraries keep a few allocations to the end.
    Write(m_Root + "/lsan.supp", "leak:libdbus\nleak:libX11\nleak:libxcb\n");
    setenv("LSAN_OPTIONS", ("suppressions=" + m_Root + "/lsan.supp").c_str(), 1);
    SetQuitAfterSeconds("6");
    const pid_t pid = Start();
    ASSERT_GT(pid, 0);
    const bool bShot = WaitForLog("sample: screenshot: written true");
    // The program's window (of class "vellora3") as the display shows it,
    // once the frame of the screenshot has been presented.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Platform::ProcessOutput tree, grab, info;
    Platform::RunProcess(m_Root.c_str(), {"xwininfo", "-root", "-tree"}, std::string(), tree);
    std::string id;
    std::istringstream lines(tree.m_Output);
    for (std::string line; std::getline(lines, line);)
        if (line.find("(\"vellora3\"") != std::string::npos)
            id = line.substr(line.find_first_not_of(' '), line.find(' ', line.find_first_not_of(' ')) -
                                                                line.find_first_not_of(' '));
    const std::string dump = m_Root + "/window.xwd";
    Platform::RunProcess(m_Root.c_str(), {"xwd", "-silent", "-id", id, "-out", dump}, std::string(), grab);
    Platform::RunProcess(m_Root.c_str(), {"xwininfo", "-id", id}, std::string(), info);
    int nStatus = -1;
    waitpid(pid, &nStatus, 0);
    unsetenv("LSAN_OPTIONS");
    ASSERT_TRUE(bShot) << Log();
    ASSERT_FALSE(id.empty()) << tree.m_Output;
    EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) << Log();
    // The sample asks for 800 x 600 in a window: the window follows.
    EXPECT_NE(info.m_Output.find("Width: 800"), std::string::npos) << info.m_Output << info.m_Error;
    EXPECT_NE(info.m_Output.find("Height: 600"), std::string::npos) << info.m_Output;
    std::string shot;
    for (const auto& entry : fs::recursive_directory_iterator(m_Root))
        if (entry.path().filename() == "sample-shot.tga")
            shot = entry.path().string();
    RgbImage screen, window;
    ASSERT_TRUE(ReadTga(shot, screen)) << shot;
    ASSERT_TRUE(ReadXwd(dump, window)) << grab.m_Error;
    ASSERT_EQ(window.m_nWidth, screen.m_nWidth);
    ASSERT_EQ(window.m_nHeight, screen.m_nHeight);
    // Pixels may only differ where the picture moved between the two.
    size_t nSame = 0;
    for (size_t i = 0; i < screen.m_Pixels.size(); i += 3)
        nSame += std::abs(screen.m_Pixels[i] - window.m_Pixels[i]) <= 2 &&
                 std::abs(screen.m_Pixels[i + 1] - window.m_Pixels[i + 1]) <= 2 &&
                 std::abs(screen.m_Pixels[i + 2] - window.m_Pixels[i + 2]) <= 2;
    EXPECT_GE(nSame * 100, screen.m_Pixels.size() / 3 * 95) << nSame << " of " << screen.m_Pixels.size() / 3;
}

// A benchmark's crowd: with [Bench] Crowd the sample times the empty scene,
// places walking peasants up to each count, times again and quits.
TEST_F(ProgramRun, ACrowdRunTimesTheSceneWithEachCountOfWalkingPeasants)
{
    Write(m_Game + "/crowd.ini",
          "[Game]\nQuitAfterSeconds = 120\n[Bench]\nCrowd = 3,7\nFrames = 2\nSettleFrames = 1\n");
    ASSERT_EQ(Run({"-ini=crowd"}), 0) << m_Error;
    const std::string log = Log();
    ExpectInOrder(log, {"sample: crowd: measure 0 begin", "sample: crowd: measure 0 end 2 frames",
                        "sample: crowd: 3 peasants walk", "sample: crowd: measure 3 begin",
                        "sample: crowd: measure 3 end 2 frames", "sample: crowd: 7 peasants walk",
                        "sample: crowd: measure 7 end 2 frames", "sample: crowd: done", "main loop ended"});
    EXPECT_EQ(log.find("crowd.lua:"), std::string::npos) << "no script error in the crowd\n" << log;
}

// The game threads carry their names, by which profilers and the crowd
// benchmark tell them apart.
TEST_F(ProgramRun, TheGameThreadsCarryTheirNames)
{
    SetQuitAfterSeconds("30");
    const pid_t pid = Start();
    ASSERT_GE(pid, 0);
    EXPECT_TRUE(WaitForLog("main loop starts"));
    std::set<std::string> names;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!names.count("vlAnimation") && std::chrono::steady_clock::now() < deadline) {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
            std::string name;
            std::getline(std::ifstream(entry.path() / "comm"), name);
            names.insert(name);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    for (const char* szName : {"vlGameUpdate", "vlTimeSync", "vlAnimation"})
        EXPECT_TRUE(names.count(szName)) << szName;
}

} // namespace
