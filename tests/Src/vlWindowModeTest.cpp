// The program in a real window changes its video mode while a video clip
// plays: the window takes the new size, frames keep coming and the input
// still reaches the scripts.
#include <cmath>
#include <cstdio>

#include "vlProgramRun.h"

namespace {

using namespace ProgramTest;

using WindowMode = WindowedRun;

TEST_F(WindowMode, AModeChangeWhileAClipPlaysKeepsTheFramesComing)
{
    SetQuitAfterSeconds("60");
    // A clip of the test's own, drawn by an interface renderer (its textures
    // live in the device's Default pool), and the change on the third frame
    // while it plays; the frames after it are counted in the log.
    std::ofstream(m_Game + "/Data/ZOK/autorun.lua", std::ios::app)
        << "\nlocal modeTest = {frames = 0}\n"
           "function RenderModeTestUIL()\n"
           "  if modeTest.clip then modeTest.clip:Draw(box(0, 0, 160, 120)) end\n"
           "end\n"
           "local sampleRender = terminal.OnRender\n"
           "function terminal.OnRender()\n"
           "  if sampleRender then sampleRender() end\n"
           "  modeTest.frames = modeTest.frames + 1\n"
           "  local f = modeTest.frames\n"
           "  if f == 1 then\n"
           "    modeTest.clip = UIL.OpenBink('Videos/sample.mkv')\n"
           "    UIL.Register('RenderModeTestUIL', 1)\n"
           "    UIL.Invalidate()\n"
           "  elseif f == 3 then\n"
           "    zad.ChangeVideoMode(1280, 720, 32, 0, false, false)\n"
           "    SampleSay('mode: 1280 x 720 requested while the clip plays at its frame ' .. modeTest.clip:GetFrame())\n"
           "    modeTest.at = f\n"
           "  elseif modeTest.at and f == modeTest.at + 5 then\n"
           "    local screen = UIL.GetScreenSize()\n"
           "    SampleSay('mode: the screen is ' .. screen:maxx() .. ' x ' .. screen:maxy() .. ', the clip at its frame '\n"
           "      .. modeTest.clip:GetFrame())\n"
           "  elseif modeTest.at and f == modeTest.at + 40 then\n"
           "    SampleSay('mode: 40 frames after the change')\n"
           "  end\n"
           "end\n"
           "local sampleKb = terminal.KbEvent\n"
           "function terminal.KbEvent(name, char, key, repeated)\n"
           "  if name == 'KbdKeyDown' then SampleSay('input: ' .. name .. ' ' .. key) end\n"
           "  return sampleKb and sampleKb(name, char, key, repeated) or 'continue'\n"
           "end\n";
    ASSERT_TRUE(StartInWindow()) << Log();
    ASSERT_TRUE(WaitForLog("sample: mode: 1280 x 720 requested while the clip plays")) << Log();
    ASSERT_TRUE(WaitForLog("sample: mode: the screen is 1280 x 720")) << Log();
    ASSERT_TRUE(WaitForLog("sample: mode: 40 frames after the change")) << Log();
    // The device came back after the change, once; the clip went on.
    const std::string log = Log();
    EXPECT_NE(log.find("RenderDevice::Reset end."), std::string::npos) << log;
    EXPECT_EQ(log.find("could not be reset"), std::string::npos) << log;
    // The scripts still hear the keyboard.
    Key("b");
    EXPECT_TRUE(WaitForLog("sample: input: KbdKeyDown 66")) << Log();
    EXPECT_TRUE(Running());
}

// A person's run (the sample does not quit by itself) keeps the window the
// configuration asks for, and the player moves the strategy camera: the
// wheel and Page Up/Down change its height, the screen's edge pans it. The
// test's key K has the scripts report the camera's eye.
class PlayerCamera : public WindowedRun {
protected:
    void SetUp() override
    {
        WindowedRun::SetUp();
        std::ofstream(m_Game + "/Data/ZOK/autorun.lua", std::ios::app)
            << "\nlocal cameraKb = terminal.KbEvent\n"
               "function terminal.KbEvent(name, char, key, repeated)\n"
               "  if name == 'KbdKeyDown' and key == 75 then\n"
               "    SampleSay('eye report ' .. (SampleEyeReports or 0) .. ': ' .. tostring(camera.GetEye()))\n"
               "    SampleEyeReports = (SampleEyeReports or 0) + 1\n"
               "  end\n"
               "  return cameraKb and cameraKb(name, char, key, repeated) or 'continue'\n"
               "end\n";
    }
    // The camera's eye (world units) once it has settled: asked twice, a
    // second apart, until two answers agree.
    bool Eye(int& nX, int& nY, int& nZ)
    {
        int aLast[3] = {0, 0, 0};
        for (int nTry = 0; nTry < 20; ++nTry) {
            const std::string tag = "sample: eye report " + std::to_string(m_nReports++) + ": ";
            Key("k");
            if (!WaitForLog(tag))
                return false;
            const std::string log = Log();
            if (std::sscanf(log.c_str() + log.find(tag) + tag.size(), "(%d, %d, %d)", &nX, &nY, &nZ) != 3)
                return false;
            if (nTry > 0 && std::abs(nX - aLast[0]) <= 5 && std::abs(nY - aLast[1]) <= 5 &&
                std::abs(nZ - aLast[2]) <= 5)
                return true;
            aLast[0] = nX, aLast[1] = nY, aLast[2] = nZ;
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        return false;
    }
    int m_nReports = 0;
};

TEST_F(PlayerCamera, TheConfiguredWindowStaysAndTheWheelKeysAndEdgeMoveTheCamera)
{
    SetQuitAfterSeconds("0");
    ASSERT_TRUE(StartInWindow()) << Log();
    // Well past the sample's frame 28, where a run that quits by itself
    // changes the mode (the rounds are slow under the sanitizers).
    const bool bArrived = WaitForLog("sample: play: arrived: Peasant ");
    ASSERT_TRUE(bArrived) << Log();
    EXPECT_EQ(WindowSize(), std::make_pair(1024, 768)) << "config.ini's [Engine] Width and Height";
    EXPECT_EQ(Log().find("ChangeVideoMode begin"), std::string::npos) << Log();

    MoveTo(512, 384);
    int x0 = 0, y0 = 0, z0 = 0;
    ASSERT_TRUE(Eye(x0, y0, z0)) << Log();
    // Three notches back: lower, by 3 m a notch.
    Xdo({"click", "--repeat", "3", "--delay", "80", "5"});
    int x1 = 0, y1 = 0, z1 = 0;
    ASSERT_TRUE(Eye(x1, y1, z1)) << Log();
    EXPECT_LT(z1, z0 - 500) << "the wheel lowers the camera: " << z0 << " -> " << z1;
    // Page Up twice: higher again.
    Key("Prior");
    Key("Prior");
    int x2 = 0, y2 = 0, z2 = 0;
    ASSERT_TRUE(Eye(x2, y2, z2)) << Log();
    EXPECT_GT(z2, z1 + 500) << "Page Up raises it: " << z1 << " -> " << z2;
    // The pointer on the window's left edge for a second and a half pans
    // the view (towards +x, the way with room on the sample's map) by more
    // than ten metres.
    MoveTo(0, 384);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    MoveTo(512, 384);
    int x3 = 0, y3 = 0, z3 = 0;
    ASSERT_TRUE(Eye(x3, y3, z3)) << Log();
    const double fPan = std::hypot(double(x3 - x2), double(y3 - y2));
    EXPECT_GT(fPan, 1000.0) << "the edge pans: (" << x2 << ", " << y2 << ") -> (" << x3 << ", " << y3 << ")";
}

} // namespace
