// The map editor's frames in a real window log nothing wrong: F9 enters the
// editor, whose debug drawing (the brush, the terrain cursor) runs every
// frame; then the depth-buffer view and the terrain's boxes are switched on
// too (the test's key K). No error line may follow.
#include <sstream>

#include "vlProgramRun.h"

namespace {

using namespace ProgramTest;

using EditorFrames = WindowedRun;

// The log's error lines after the offset: their count and the first three.
std::string ErrorLinesAfter(const std::string& log, size_t nFrom)
{
    std::istringstream lines(log.substr(std::min(nFrom, log.size())));
    std::string first;
    int nErrors = 0;
    for (std::string line; std::getline(lines, line);)
        if (line.find("Error]") != std::string::npos && ++nErrors <= 3)
            first += line + "\n";
    return nErrors ? std::to_string(nErrors) + " error line(s), the first:\n" + first : std::string();
}

TEST_F(EditorFrames, TheEditorAndTheDebugViewsDrawWithoutAnErrorLine)
{
    SetQuitAfterSeconds("0");
    std::ofstream(m_Game + "/Data/ZOK/autorun.lua", std::ios::app)
        << "\nlocal debugKb = terminal.KbEvent\n"
           "function terminal.KbEvent(name, char, key, repeated)\n"
           "  if name == 'KbdKeyDown' and key == 75 then\n"
           "    SetVar('zad.ShowDepthBuffer', 1)\n"
           "    SetVar('zad.TerrainAABB', 1)\n"
           "    SampleSay('debug views on at frame ' .. GetFrameNo())\n"
           "  end\n"
           "  return debugKb and debugKb(name, char, key, repeated) or 'continue'\n"
           "end\n";
    ASSERT_TRUE(StartInWindow()) << Log();
    // The sample's scripted rounds (its own editor visits among them) end
    // with the peasant's arrival; slow under the sanitizers.
    const bool bArrived = WaitForLog("sample: play: arrived: Peasant ");
    ASSERT_TRUE(bArrived) << Log();
    MoveTo(512, 384);
    Key("F9");
    ASSERT_TRUE(WaitForLog("sample: editor: entered")) << Log();
    const size_t nEntered = Log().find("sample: editor: entered");
    // Frames of the editor with the pointer over the ground.
    MoveTo(500, 400);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_EQ(ErrorLinesAfter(Log(), nEntered), "");
    Key("k");
    ASSERT_TRUE(WaitForLog("sample: debug views on")) << Log();
    const size_t nOn = Log().find("sample: debug views on");
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_EQ(ErrorLinesAfter(Log(), nOn), "");
    EXPECT_TRUE(Running());
}

} // namespace
