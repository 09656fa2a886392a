// The program's messages, as a game developer meets them: each names what
// went wrong (the class, the entity and state, the reason), optional parts a
// game leaves out stay quiet, and a healthy run of the sample logs no error
// besides the one it makes on purpose.
#include "vlProgramRun.h"

namespace {

using ProgramTest::ProgramRun;
namespace fs = std::filesystem;

// The log's lines of an error channel ("[<channel> Error] ...").
std::vector<std::string> ErrorLines(const std::string& log)
{
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        const size_t nEnd = line.find("] ");
        if (!line.empty() && line[0] == '[' && nEnd != std::string::npos && nEnd >= 6 &&
            line.compare(nEnd - 6, 6, " Error") == 0)
            lines.push_back(line);
    }
    return lines;
}

size_t Count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// Replaces the first occurrence of a text in a file of the game copy.
void ReplaceInFile(const std::string& path, const std::string& from, const std::string& to)
{
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from << " in " << path;
    text.replace(at, from.size(), to);
    std::ofstream(path) << text;
}

TEST_F(ProgramRun, TheSampleRunLogsNoErrorButTheOneItMakesOnPurpose)
{
    ASSERT_EQ(Run(), 0) << m_Error;
    EXPECT_EQ(m_Error, "");
    // The sample places objects of a class it does not define, to show how
    // a bad argument is reported: that report and its stack dump only.
    const std::string windmill = "function 'PlaceAndInit2' - Object of invalid class 'Windmill' present on map";
    const std::vector<std::string> dump = {"[Console Error] --- Called from : ---",
                                           "[Console Error] --- End of stack dump ---", "[Console Error] "};
    const std::string log = Log();
    ASSERT_NE(log.find("start: done"), std::string::npos);
    for (const std::string& line : ErrorLines(log)) {
        const bool bWindmill = line.rfind("[Console Error] [string \"data/ZOK/autorun.lua\"]:", 0) == 0 &&
                               line.size() > windmill.size() &&
                               line.compare(line.size() - windmill.size(), windmill.size(), windmill) == 0;
        EXPECT_TRUE(bWindmill || std::find(dump.begin(), dump.end(), line) != dump.end()) << line;
    }
}

TEST_F(ProgramRun, AClassNamingAnEntityThatIsNotLoadedSaysSoOnce)
{
    ReplaceInFile(m_Game + "/Data/ZOK/autorun.lua", "entity = \"Oak\"", "entity = \"Oka\"");
    ASSERT_EQ(Run(), 0) << m_Error;
    const std::string message =
        "class 'Tree' names the entity 'Oka', which is not loaded: its objects show the error entity";
    // The sample builds its classes again after its reload: still one line.
    EXPECT_EQ(m_Error, "Vellora3 Demo: " + message + "\n");
    EXPECT_EQ(Count(Log(), message), 1u) << Log();
}

// A file of an entity that cannot be loaded: the line names the file, the
// entity and the state.
TEST_F(ProgramRun, AFileOfAnEntityThatCannotBeLoadedNamesItsEntityAndState)
{
    const struct {
        const char* szEntity;
        const char* szFrom;
        const char* szTo;
        const char* szMessage;
    } cases[] = {
        {"Props/Lantern", "lantern.smsh", "lantern_gone.smsh",
         "Entity 'Lantern': mesh file 'Meshes/Props/lantern_gone.smsh' for state 'idle' could not be loaded"},
        {"Props/Lantern", "lantern.mtl.xml", "lantern_gone.mtl.xml",
         "Entity 'Lantern': material file 'lantern_gone.mtl.xml' for state 'idle' could not be loaded"},
        {"Units/Human", "walk.gr2", "walk_gone.gr2",
         "Entity 'Human': animation file 'Animations/Human/walk_gone.gr2' for state 'walk' could not be loaded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szMessage);
        // A loose entity file wins over the pack's.
        const std::string file = m_Game + "/Data/Entities/" + c.szEntity + ".ent.xml";
        fs::create_directories(fs::path(file).parent_path());
        fs::copy_file(std::string(VELLORA_GAMEDATA_DIR) + "/Data/Entities/" + c.szEntity + ".ent.xml",
                      file, fs::copy_options::overwrite_existing);
        ReplaceInFile(file, c.szFrom, c.szTo);
        ASSERT_EQ(Run(), 0) << m_Error;
        EXPECT_NE(Log().find(c.szMessage), std::string::npos) << Log();
        fs::remove(file);
    }
}

TEST_F(ProgramRun, AnUndefinedFileChangeHandlerIsSkippedQuietly)
{
    SetQuitAfterSeconds("6");
    // The sample's handler goes; the game defines no other.
    ReplaceInFile(m_Game + "/Data/ZOK/autorun.lua", "function FileSystemChanged(changes)",
                  "local function Unused(changes)");
    const pid_t pid = Start();
    ASSERT_GE(pid, 0);
    EXPECT_TRUE(WaitForLog("main loop starts"));
    Write(m_Game + "/missions/sample/meadow/notes.txt", "changed while the game runs");
    int nStatus = 0;
    waitpid(pid, &nStatus, 0);
    EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0);
    const std::string log = Log();
    EXPECT_NE(log.find("main loop ended"), std::string::npos);
    EXPECT_EQ(log.find("FileSystemChanged"), std::string::npos) << log;
}

// The README's example game with one more line in its loop: a save to a
// folder outside the game's is refused at once, and HasSaveRequest then
// answers false and the same reason.
TEST_F(ProgramRun, HasSaveRequestGivesTheReasonOfARefusedSave)
{
    UseExampleGame("tinygame", "tiny");
    ReplaceInFile(m_Game + "/Data/ZOK/autorun.lua", "    Say(\"placed \"",
                  "    local file, refusal = SaveGame(\"/tmp/\", \"outside.sav\")\n"
                  "    local pending, reason = HasSaveRequest()\n"
                  "    Say(\"save: \" .. tostring(file) .. \", \" .. tostring(refusal) .. \"; pending \" .. "
                  "tostring(pending) .. \", \" .. tostring(reason))\n"
                  "    Say(\"placed \"");
    ASSERT_EQ(Run(), 0) << m_Error;
    const std::string head = "[tiny] save: nil, ", middle = "; pending false, ";
    const size_t nHead = m_Output.find(head);
    ASSERT_NE(nHead, std::string::npos) << m_Output;
    const size_t nMiddle = m_Output.find(middle, nHead), nEnd = m_Output.find('\n', nHead);
    ASSERT_LT(nMiddle, nEnd) << m_Output;
    const std::string refusal = m_Output.substr(nHead + head.size(), nMiddle - nHead - head.size());
    EXPECT_NE(refusal, "nil");
    EXPECT_EQ(m_Output.substr(nMiddle + middle.size(), nEnd - nMiddle - middle.size()), refusal);
    EXPECT_FALSE(fs::exists("/tmp/outside.sav"));
}

TEST_F(ProgramRun, HelpPrintsTheOptionsAndStartsNothing)
{
    ASSERT_EQ(Run({"--help"}), 0) << m_Error;
    EXPECT_EQ(m_Output.rfind("Usage: vellora3 [options]\n", 0), 0u) << m_Output;
    for (const char* szOption : {"-safe", "-packs:<folder>", "-ini=<file>", "-world <name>", "-test", "--help"})
        EXPECT_NE(m_Output.find(std::string("\n  ") + szOption + " "), std::string::npos) << szOption;
    EXPECT_EQ(m_Error, "");
    EXPECT_EQ(Log(), "") << "the game did not start";
}

// A start that fails in a window shows its reason in a box that waits for
// its OK; SIGTERM or SIGINT while the box shows still ends the program at
// once, with the failed start's status.
using FailureBox = ProgramTest::WindowedRun;

TEST_F(FailureBox, ASignalWhileTheBoxShowsEndsTheProgramWithTheFailedStartsStatus)
{
    const std::string classes = ReadText(m_Game + "/Data/ZOK/autorun.lua");
    struct Case {
        const char* m_szName;
        int m_nSignal;
        std::string m_Classes;
        std::vector<std::string> m_Args;
        const char* m_szTitle;
    };
    const Case cases[] = {
        {"classes that do not compile, SIGTERM", SIGTERM, "this is not Lua", {}, "Problem in classes!"},
        {"an unknown world, SIGINT", SIGINT, classes, {"-world", "nowhere"}, "Critical Error"},
    };
    for (const Case& c : cases) {
        Write(m_Game + "/Data/ZOK/autorun.lua", c.m_Classes);
        m_Pid = Start(c.m_Args);
        // The box shows right after its line in the log, and then waits.
        ASSERT_TRUE(WaitForLog(std::string("message box: ") + c.m_szTitle)) << c.m_szName << "\n" << Log();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        if (!Running())
            GTEST_SKIP() << "the window system showed no message box (SDL's box needs the X core fonts, xfonts-base)";
        const auto sent = std::chrono::steady_clock::now();
        kill(m_Pid, c.m_nSignal);
        EXPECT_EQ(WaitForExit(20), 1) << c.m_szName;
        EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(10)) << c.m_szName;
    }
}

} // namespace
