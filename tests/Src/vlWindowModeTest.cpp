// The program in a real window changes its video mode while a video clip
// plays: the window takes the new size, frames keep coming and the input
// still reaches the scripts.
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

} // namespace
