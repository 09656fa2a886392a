// The program's end-to-end test fixture, shared by the program test files:
// a temporary copy of the sample game with a temporary home, runs of the real
// executable with its log, images read back from screenshots and window
// dumps, golden comparison, and a private virtual X display on which the
// program opens a real window that tests drive with real key and mouse
// events (xdotool's XTEST input, as a person's keyboard and mouse arrive).
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Platform/ptProcess.h"
#include "Platform/ptRegistry.h"

namespace ProgramTest {

namespace fs = std::filesystem;

// An image as 8-bit red, green and blue rows, top row first.
struct RgbImage {
    int m_nWidth = 0;
    int m_nHeight = 0;
    std::vector<uint8_t> m_Pixels;
};

// An uncompressed true-colour TGA as the screenshot code writes it.
inline bool ReadTga(const std::string& path, RgbImage& image)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 18 || bytes[2] != 2 || (bytes[16] != 24 && bytes[16] != 32))
        return false;
    image.m_nWidth = bytes[12] | bytes[13] << 8;
    image.m_nHeight = bytes[14] | bytes[15] << 8;
    const size_t nPixelBytes = bytes[16] / 8, nStart = 18 + bytes[0];
    const bool bTopFirst = (bytes[17] & 0x20) != 0;
    if (bytes.size() < nStart + nPixelBytes * image.m_nWidth * image.m_nHeight)
        return false;
    image.m_Pixels.resize(size_t(3) * image.m_nWidth * image.m_nHeight);
    for (int y = 0; y < image.m_nHeight; ++y)
        for (int x = 0; x < image.m_nWidth; ++x) {
            const int nRow = bTopFirst ? y : image.m_nHeight - 1 - y;
            const uint8_t* p = &bytes[nStart + nPixelBytes * (size_t(nRow) * image.m_nWidth + x)];
            uint8_t* q = &image.m_Pixels[3 * (size_t(y) * image.m_nWidth + x)];
            q[0] = p[2], q[1] = p[1], q[2] = p[0];
        }
    return true;
}

// A window dump of xwd: a big-endian header of 25 words, the window's name,
// the colour table and a 32-bit true-colour pixmap.
inline bool ReadXwd(const std::string& path, RgbImage& image)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 100)
        return false;
    const auto word = [&bytes](size_t nIndex) {
        const uint8_t* p = &bytes[4 * nIndex];
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    };
    const uint32_t nHeaderSize = word(0), nFormat = word(2), nWidth = word(4), nHeight = word(5);
    const uint32_t nByteOrder = word(7), nBitsPerPixel = word(11), nBytesPerLine = word(12);
    const uint32_t nRedMask = word(14), nGreenMask = word(15), nBlueMask = word(16), nColours = word(19);
    if (nFormat != 2 || nBitsPerPixel != 32 || nWidth == 0 || nHeight == 0 || nWidth > 8192 || nHeight > 8192)
        return false;
    const size_t nStart = size_t(nHeaderSize) + size_t(nColours) * 12;
    if (bytes.size() < nStart + size_t(nBytesPerLine) * nHeight)
        return false;
    const auto channel = [](uint32_t nPixel, uint32_t nMask) {
        return uint8_t((nPixel & nMask) >> __builtin_ctz(nMask));
    };
    image.m_nWidth = int(nWidth);
    image.m_nHeight = int(nHeight);
    image.m_Pixels.resize(size_t(3) * nWidth * nHeight);
    for (uint32_t y = 0; y < nHeight; ++y)
        for (uint32_t x = 0; x < nWidth; ++x) {
            const uint8_t* p = &bytes[nStart + size_t(y) * nBytesPerLine + 4 * x];
            const uint32_t nPixel = nByteOrder == 0 ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
                                                    : uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24;
            uint8_t* q = &image.m_Pixels[3 * (size_t(y) * nWidth + x)];
            q[0] = channel(nPixel, nRedMask), q[1] = channel(nPixel, nGreenMask), q[2] = channel(nPixel, nBlueMask);
        }
    return true;
}

// A virtual X display of its own (Xvfb picks a free number and says which).
class XDisplay {
public:
    XDisplay()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        m_Pid = fork();
        if (m_Pid == 0) {
            const int nNull = open("/dev/null", O_RDWR);
            dup2(nNull, 1);
            dup2(nNull, 2);
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        char szNumber[16] = {};
        size_t nRead = 0;
        for (ssize_t n; nRead < sizeof(szNumber) - 1 && (n = read(fds[0], szNumber + nRead, 1)) == 1;) {
            if (szNumber[nRead] == '\n')
                break;
            ++nRead;
        }
        close(fds[0]);
        if (nRead > 0)
            m_Name = ":" + std::string(szNumber, nRead);
    }
    ~XDisplay()
    {
        if (m_Pid > 0) {
            kill(m_Pid, SIGTERM);
            waitpid(m_Pid, nullptr, 0);
        }
    }
    const std::string& Name() const { return m_Name; }

private:
    pid_t m_Pid = -1;
    std::string m_Name;
};

// Compares the picture with a PNG golden in tests/data/golden/: each channel
// within nTolerance on at least fMinShare of the pixels. With
// VELLORA_UPDATE_GOLDEN=1 in the environment the golden is written instead.
inline void ExpectMatchesGolden(const RgbImage& image, const std::string& name, int nTolerance, double fMinShare)
{
    const std::string path = std::string(VELLORA_GOLDEN_DIR) + "/" + name;
    if (const char* szUpdate = getenv("VELLORA_UPDATE_GOLDEN"); szUpdate && std::string(szUpdate) == "1") {
        ASSERT_NE(stbi_write_png(path.c_str(), image.m_nWidth, image.m_nHeight, 3, image.m_Pixels.data(),
                                 image.m_nWidth * 3),
                  0)
            << path;
        return;
    }
    int nWidth = 0, nHeight = 0, nChannels = 0;
    std::unique_ptr<uint8_t, void (*)(void*)> pGolden(stbi_load(path.c_str(), &nWidth, &nHeight, &nChannels, 3),
                                                      stbi_image_free);
    ASSERT_TRUE(pGolden) << path << " is missing: VELLORA_UPDATE_GOLDEN=1 writes it";
    ASSERT_EQ(nWidth, image.m_nWidth);
    ASSERT_EQ(nHeight, image.m_nHeight);
    size_t nSame = 0;
    const size_t nPixels = size_t(nWidth) * nHeight;
    for (size_t i = 0; i < 3 * nPixels; i += 3)
        nSame += std::abs(pGolden.get()[i] - image.m_Pixels[i]) <= nTolerance &&
                 std::abs(pGolden.get()[i + 1] - image.m_Pixels[i + 1]) <= nTolerance &&
                 std::abs(pGolden.get()[i + 2] - image.m_Pixels[i + 2]) <= nTolerance;
    EXPECT_GE(double(nSame), fMinShare * double(nPixels)) << nSame << " of " << nPixels << " pixels match " << path;
}

class ProgramRun : public testing::Test {
protected:
    void SetUp() override
    {
        char szPattern[] = "/tmp/vellora3-run-XXXXXX";
        ASSERT_NE(mkdtemp(szPattern), nullptr);
        m_Root = szPattern;
        m_Game = m_Root + "/game";
        fs::copy(VELLORA_DATA_DIR, m_Game, fs::copy_options::recursive);
        ASSERT_TRUE(fs::exists(m_Game + "/Packs/sample.hpk"));
        fs::create_directories(m_Root + "/run");
        setenv("HOME", (m_Root + "/home").c_str(), 1);
        setenv("XDG_DATA_HOME", (m_Root + "/home/data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (m_Root + "/home/config").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (m_Root + "/run").c_str(), 1);
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        // No sound device here: the sound library's silent output, without
        // the device probing's complaints on standard error.
        Write(m_Root + "/silent.conf", "[general]\ndrivers=null\n");
        setenv("ALSOFT_CONF", (m_Root + "/silent.conf").c_str(), 1);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        m_UserFolder = m_Root + "/home/data/Vellora3 Demo/";
        SetQuitAfterSeconds("1");
    }

    // Rewrites the sample's "Game"/"QuitAfterSeconds" in the copy; an empty
    // value removes the key. One second keeps each headless run short.
    void SetQuitAfterSeconds(const std::string& value)
    {
        std::string config = ReadText(m_Game + "/config.ini");
        const size_t nKey = config.find("QuitAfterSeconds = ");
        ASSERT_NE(nKey, std::string::npos);
        const size_t nEnd = config.find('\n', nKey);
        config.replace(nKey, nEnd - nKey, value.empty() ? std::string() : "QuitAfterSeconds = " + value);
        Write(m_Game + "/config.ini", config);
    }

    void TearDown() override { fs::remove_all(m_Root); }

    // Runs the program in the game folder; the exit code.
    int Run(const std::vector<std::string>& args = {})
    {
        // Each run's log is then the only one.
        fs::remove_all(m_UserFolder + "logs");
        std::vector<std::string> command = {VELLORA_PROGRAM};
        command.insert(command.end(), args.begin(), args.end());
        Platform::ProcessOutput result;
        EXPECT_EQ(Platform::RunProcess(m_Game.c_str(), command, std::string(), result), 0);
        m_Output = result.m_Output;
        m_Error = result.m_Error;
        return result.m_nExitCode;
    }

    // Copies the example game examples/<name> beside the sample, writes its
    // realm "field" into missions/<world>/field with realmgen, as the README
    // says, and makes it the game the runs start in.
    void UseExampleGame(const std::string& name, const std::string& world)
    {
        const std::string game = m_Root + "/" + name;
        fs::copy(std::string(VELLORA_EXAMPLES_DIR) + "/" + name, game, fs::copy_options::recursive);
        Platform::ProcessOutput made;
        ASSERT_EQ(Platform::RunProcess(game.c_str(), {VELLORA_REALMGEN, "missions/" + world + "/field", "field"},
                                       std::string(), made),
                  0);
        ASSERT_EQ(made.m_nExitCode, 0) << made.m_Error;
        m_Game = game;
    }

    // Starts the program in the game folder without waiting for it; its
    // output goes nowhere.
    pid_t Start(const std::vector<std::string>& args = {})
    {
        fs::remove_all(m_UserFolder + "logs");
        std::vector<std::string> command = {VELLORA_PROGRAM};
        command.insert(command.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& arg : command)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            const int nNull = open("/dev/null", O_RDWR);
            dup2(nNull, 1);
            dup2(nNull, 2);
            if (chdir(m_Game.c_str()) == 0)
                execv(VELLORA_PROGRAM, argv.data());
            _exit(127);
        }
        return pid;
    }

    // The sample's screenshot "sample-shot.tga" wherever the run wrote it
    // (empty when it wrote none).
    std::string SampleShot() const
    {
        std::string shot;
        for (const auto& entry : fs::recursive_directory_iterator(m_Root))
            if (entry.path().filename() == "sample-shot.tga")
                shot = entry.path().string();
        return shot;
    }

    // Waits up to 200 seconds until the running program's log holds the text
    // (under the sanitizers on a busy machine the program may take several
    // times its usual time to get there: a windowed sample run took more
    // than 60 s to its 40th frame on a machine loaded by other test runs).
    // Only a case that fails waits that long.
    bool WaitForLog(const std::string& text) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(200);
        while (Log().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }

    // The log file's text.
    std::string Log() const
    {
        std::string newest;
        const fs::path folder = m_UserFolder + "logs";
        if (fs::exists(folder))
            for (const auto& entry : fs::directory_iterator(folder))
                if (entry.path().extension() == ".log" && entry.path().string() > newest)
                    newest = entry.path().string();
        return newest.empty() ? std::string() : ReadText(newest);
    }

    static std::string ReadText(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    void Write(const std::string& path, const std::string& text)
    {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    // Each text occurs in the log, in this order.
    static void ExpectInOrder(const std::string& log, const std::vector<std::string>& texts)
    {
        size_t nPos = 0;
        for (const std::string& text : texts) {
            const size_t nFound = log.find(text, nPos);
            ASSERT_NE(nFound, std::string::npos) << "missing or out of order: " << text << "\n" << log;
            nPos = nFound + text.size();
        }
    }

    std::string RegistryValue(const std::string& key, const std::string& name)
    {
        Platform::Registry::ValueList values;
        if (Platform::Registry::GetValues(key, values))
            for (const auto& [valueName, value] : values)
                if (valueName == name)
                    return value;
        return "<none>";
    }

    std::string m_Root;
    std::string m_Game;
    std::string m_UserFolder;
    std::string m_Output;
    std::string m_Error;
};

// The program in a real window on a private virtual X display, driven with
// real key and mouse events: xdotool sends them through the XTEST extension,
// so they reach the program through the window system as a person's do. The
// scripts report what happened as lines in the log (WaitForLog).
class WindowedRun : public ProgramRun {
protected:
    void SetUp() override
    {
        ProgramRun::SetUp();
        ASSERT_FALSE(m_Display.Name().empty()) << "Xvfb (the xvfb package) makes a virtual display";
        setenv("DISPLAY", m_Display.Name().c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        // The virtual display has no session bus, and the window library
        // must not start one: D-Bus would fork its launcher from the
        // program while the program's other threads run, and the child
        // would stop on the address sanitizer's allocator locks held by
        // them at the fork (a desktop session gives the bus's address).
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + m_Root + "/run/no-session-bus").c_str(), 1);
        // The X and D-Bus client libraries keep a few allocations to the end.
        Write(m_Root + "/lsan.supp", "leak:libdbus\nleak:libX11\nleak:libxcb\n");
        setenv("LSAN_OPTIONS", ("suppressions=" + m_Root + "/lsan.supp").c_str(), 1);
    }

    void TearDown() override
    {
        if (m_Pid > 0) {
            kill(m_Pid, SIGKILL);
            waitpid(m_Pid, nullptr, 0);
        }
        unsetenv("LSAN_OPTIONS");
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        ProgramRun::TearDown();
    }

    // Starts the program and waits up to 60 seconds for its window, which
    // then has the keyboard focus; false when no window appears.
    bool StartInWindow(const std::vector<std::string>& args = {})
    {
        m_Pid = Start(args);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (m_WindowId.empty()) {
            if (std::chrono::steady_clock::now() > deadline || !Running())
                return false;
            Platform::ProcessOutput found;
            Platform::RunProcess(m_Root.c_str(), {"xdotool", "search", "--classname", "^vellora3$"}, std::string(),
                                 found);
            m_WindowId = found.m_Output.substr(0, found.m_Output.find('\n'));
            if (m_WindowId.empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        Xdo({"windowfocus", m_WindowId});
        return true;
    }

    // True while the started program has not ended.
    bool Running()
    {
        if (m_Pid <= 0)
            return false;
        if (waitpid(m_Pid, &m_nStatus, WNOHANG) == m_Pid) {
            m_Pid = -1;
            return false;
        }
        return true;
    }

    // Waits up to the given seconds for the program to end; its exit code,
    // or -1 when it was still running (it is then killed) or did not exit.
    int WaitForExit(int nSeconds = 60)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(nSeconds);
        while (Running())
            if (std::chrono::steady_clock::now() > deadline) {
                kill(m_Pid, SIGKILL);
                waitpid(m_Pid, nullptr, 0);
                m_Pid = -1;
                return -1;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        return WIFEXITED(m_nStatus) ? WEXITSTATUS(m_nStatus) : -1;
    }

    // Runs xdotool with these arguments; its output.
    std::string Xdo(const std::vector<std::string>& args)
    {
        std::vector<std::string> command = {"xdotool"};
        command.insert(command.end(), args.begin(), args.end());
        Platform::ProcessOutput result;
        Platform::RunProcess(m_Root.c_str(), command, std::string(), result);
        EXPECT_EQ(result.m_nExitCode, 0) << "xdotool failed: " << result.m_Error;
        return result.m_Output;
    }

    // Presses and releases keys named as xdotool names them ("Escape", "F9",
    // "ctrl+z", "a").
    void Key(const std::string& keys) { Xdo({"key", "--delay", "60", keys}); }

    // Moves the pointer to a point of the window's client area.
    void MoveTo(int nX, int nY) { Xdo({"mousemove", "--window", m_WindowId, std::to_string(nX), std::to_string(nY)}); }

    // A click of a button (1 left, 2 middle, 3 right) at a point of the window.
    void Click(int nX, int nY, int nButton = 1)
    {
        MoveTo(nX, nY);
        Xdo({"sleep", "0.1", "click", std::to_string(nButton)});
    }

    // Presses a button at one point, moves in steps to the other and
    // releases it there, as a hand drags.
    void Drag(int nX0, int nY0, int nX1, int nY1, int nButton = 1)
    {
        MoveTo(nX0, nY0);
        Xdo({"sleep", "0.1", "mousedown", std::to_string(nButton)});
        for (int i = 1; i <= 8; ++i) {
            MoveTo(nX0 + (nX1 - nX0) * i / 8, nY0 + (nY1 - nY0) * i / 8);
            Xdo({"sleep", "0.05"});
        }
        Xdo({"sleep", "0.1", "mouseup", std::to_string(nButton)});
    }

    // The window as the display shows it now.
    bool Grab(RgbImage& image)
    {
        const std::string dump = m_Root + "/window.xwd";
        Platform::ProcessOutput grab;
        Platform::RunProcess(m_Root.c_str(), {"xwd", "-silent", "-id", m_WindowId, "-out", dump}, std::string(),
                             grab);
        return ReadXwd(dump, image);
    }

    // The window's size as the window system has it.
    std::pair<int, int> WindowSize()
    {
        std::istringstream geometry(Xdo({"getwindowgeometry", "--shell", m_WindowId}));
        int nWidth = 0, nHeight = 0;
        for (std::string line; std::getline(geometry, line);) {
            if (line.rfind("WIDTH=", 0) == 0)
                nWidth = std::atoi(line.c_str() + 6);
            if (line.rfind("HEIGHT=", 0) == 0)
                nHeight = std::atoi(line.c_str() + 7);
        }
        return {nWidth, nHeight};
    }

    XDisplay m_Display;
    pid_t m_Pid = -1;
    int m_nStatus = 0;
    std::string m_WindowId;
};

} // namespace ProgramTest
