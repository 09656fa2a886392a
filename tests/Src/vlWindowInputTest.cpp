// The program in a real window: what a person types and clicks reaches the
// scripts' input handlers.
#include "vlProgramRun.h"

namespace {

using namespace ProgramTest;

using WindowInput = WindowedRun;

TEST_F(WindowInput, KeysAndClicksInTheWindowReachTheScriptHandlers)
{
    SetQuitAfterSeconds("60");
    // The handlers wrap the sample's own, as a mod would.
    std::ofstream(m_Game + "/Data/ZOK/autorun.lua", std::ios::app)
        << "\nlocal sampleKb, sampleMouse = terminal.KbEvent, terminal.MouseEvent\n"
           "function terminal.KbEvent(name, char, key, repeated)\n"
           "  if name == 'KbdKeyDown' then SampleSay('input: ' .. name .. ' ' .. key) end\n"
           "  return sampleKb and sampleKb(name, char, key, repeated) or 'continue'\n"
           "end\n"
           "function terminal.MouseEvent(name, pt)\n"
           "  if name == 'LButtonDown' or name == 'RButtonDown' then SampleSay('input: ' .. name) end\n"
           "  return sampleMouse and sampleMouse(name, pt) or 'continue'\n"
           "end\n";
    ASSERT_TRUE(StartInWindow()) << Log();
    ASSERT_TRUE(WaitForLog("main loop starts")) << Log();
    Key("b");
    Click(100, 100, 1);
    Click(120, 100, 3);
    EXPECT_TRUE(WaitForLog("sample: input: KbdKeyDown 66")) << Log();
    EXPECT_TRUE(WaitForLog("sample: input: LButtonDown")) << Log();
    EXPECT_TRUE(WaitForLog("sample: input: RButtonDown")) << Log();
}

} // namespace
