/*
 * Tests the error slots kept per thread, the log file and the debug categories through their
 * public functions. Most cases open a log in a fresh temporary folder, write lines, close it and
 * compare the file's text, because lines are buffered and reach the disk late. Hooks, switches,
 * category flags and the slot table belong to the whole process, so a test that changes one puts
 * it back before the next test runs.
 */
#include "ZUB/core/crDebug.h"

#include "Platform/ptDebugOutput.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <latch>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Flag 4 sends a channel's lines to the debugger output and flag 2 echoes them to the console. The
// value 5 holds flag 4 but not 2, so each of these two channels serves as the counterexample for
// the other.
ZUB::DebugCategory g_dcTestInfo(5, "TestInfo");
ZUB::DebugCategory g_dcTestEcho(2, "TestEcho");

// A fresh folder under the system's temporary folder, removed at the end.
class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "crDebugTest-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so pattern holds the real path only after
        // this call. A failure is reported with EXPECT because googletest's fatal assertions
        // cannot be used in a constructor.
        char* made = mkdtemp(pattern.data());
        EXPECT_NE(made, nullptr);
        m_Path = pattern;
    }
    ~TempFolder()
    {
        // The overload taking an error code keeps a failed removal from throwing out of the
        // destructor.
        std::error_code ec;
        fs::remove_all(m_Path, ec);
    }
    // The folder with a trailing separator, as OpenLog takes it.
    std::string Folder() const { return m_Path.string() + "/"; }
    const fs::path& Path() const { return m_Path; }

private:
    fs::path m_Path;
};

// Reads in binary so that newlines are compared exactly as written. A file that cannot be opened
// gives an empty string.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class LogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Platform::SetDebugOutputMode(0);
        // The bare log: without the crash handler's start-up and closing
        // reports, which another test in this program may have installed.
        ZUB::Debug::SetReportHooks(nullptr, nullptr);
    }
    void TearDown() override
    {
        // Closes the log while its folder still exists: m_Temp is destroyed only after TearDown.
        // This also covers tests that leave their log open or stop early at a failed assertion.
        ZUB::Debug::Done();
        Platform::SetDebugOutputMode(-1);
    }
    // Opens the log in the temp folder, runs body, closes it and returns the
    // file's text.
    template <class F>
    std::string LogOf(F body)
    {
        ZUB::Debug::OpenLog(m_Temp.Folder().c_str(), "", "");
        EXPECT_TRUE(ZUB::Debug::IsLogOpen());
        // Copied while this log is the current one, since the next OpenLog changes the name.
        std::string name = ZUB::Debug::GetLogFileName();
        body();
        // Closing writes out what is still buffered, so the file must not be read before this.
        ZUB::Debug::Done();
        return ReadFile(name);
    }

    TempFolder m_Temp;
};

TEST(ErrorSlots, SetErrorWritesCategoryAndDetail)
{
    static const char* const s_szCategory = "File Sytem Error";
    // This compares pointers, not text: SetError hands back the very category pointer it was
    // given, so callers can return it directly as their error.
    EXPECT_EQ(ZUB::SetError(s_szCategory, "can't open %s", "a.txt"), s_szCategory);
    EXPECT_STREQ(ZUB::GetLastErrorText(), "File Sytem Error -> can't open a.txt");

    // The limit covers the whole text. The category and arrow take 20 of the 2047 characters,
    // which leaves 2027 of the 5000 x's.
    std::string longDetail(5000, 'x');
    ZUB::SetError(s_szCategory, "%s", longDetail.c_str());
    std::string text = ZUB::GetLastErrorText();
    EXPECT_EQ(text.size(), 2047u);
    EXPECT_EQ(text.rfind("File Sytem Error -> xxx", 0), 0u);
}

TEST(ErrorSlots, ThirtyThirdThreadGetsNoSlot)
{
    // Slots stay claimed for the run, so threads of earlier tests hold
    // some: start from the cleared table of a program start. This thread
    // takes one slot; 31 more threads hold the rest.
    ZUB::Debug::InitErrorSlots();
    ASSERT_NE(ZUB::GetErrorBuffer(), nullptr);
    const int kOthers = ZUB::kMaxErrorSlots - 1;
    // The first latch opens once every holder has asked for a slot. The second keeps the holders
    // alive until the extra thread has made its attempt.
    std::latch claimed(kOthers);
    std::latch release(1);
    std::vector<std::thread> holders;
    std::atomic<int> nGot{0};
    for (int i = 0; i < kOthers; ++i) {
        holders.emplace_back([&] {
            if (ZUB::GetErrorBuffer())
                ++nGot;
            claimed.count_down();
            release.wait();
        });
    }
    claimed.wait();
    EXPECT_EQ(nGot.load(), kOthers);

    // These start as values other than null, so the nulls expected below can only have been stored
    // by the thread.
    ZUB::ThreadErrorSlot* slot33 = reinterpret_cast<ZUB::ThreadErrorSlot*>(1);
    const char* text33 = "unset";
    const char* category = nullptr;
    std::thread last([&] {
        slot33 = ZUB::GetErrorBuffer();
        category = ZUB::SetError("Pool Error", "lost detail");
        text33 = ZUB::GetLastErrorText();
    });
    // Joining comes before the release so the table is still full during the attempt, and it makes
    // the thread's results visible here. Without a slot the detail is lost, but SetError still
    // returns the category.
    last.join();
    release.count_down();
    for (std::thread& t : holders)
        t.join();
    EXPECT_EQ(slot33, nullptr);
    EXPECT_EQ(text33, nullptr);
    EXPECT_STREQ(category, "Pool Error");
    // The ended threads' slots go back for the tests that follow.
    ZUB::Debug::InitErrorSlots();
}

TEST(ErrorSlots, LastErrorTextDoesNotClaimASlot)
{
    // The new thread has set no error, so asking for its text must give null. The starting text
    // shows that the thread really ran.
    const char* text = "unset";
    std::thread t([&] { text = ZUB::GetLastErrorText(); });
    t.join();
    EXPECT_EQ(text, nullptr);
}

TEST_F(LogTest, LineForms)
{
    // A format that begins with "%s(%d)" is taken as a source position: its first two arguments
    // move ahead of the channel tag, so "a.lua" and 12 give "a.lua(12): [Debug] ". Error lines add
    // the word Error inside the brackets. A newline is appended unless the format itself ends in
    // one.
    std::string text = LogOf([] {
        ZUB::LogInfo(ZUB::g_dcDebug, "%s(%d)loaded %s", "a.lua", 12, "x");
        ZUB::LogError(ZUB::g_dcSystem, "failed %d\n", 3);
        ZUB::LogInfo(ZUB::g_dcSystem, "plain");
        ZUB::LogError(ZUB::g_dcDebug, "%s(%d)bad", "b.lua", 4);
        ZUB::LogInfo(ZUB::g_dcSystem, "%s", "two\n");
        ZUB::LogInfo(ZUB::g_dcSystem, "%d%%", 50);
    });
    EXPECT_EQ(text,
              "a.lua(12): [Debug] loaded x\n"
              "[System Error] failed 3\n"
              "[System] plain\n"
              "b.lua(4): [Debug Error] bad\n"
              // The newline rule looks at the format, not at the text.
              "[System] two\n\n"
              "[System] 50%\n");
}

TEST_F(LogTest, LongLinesAreCutAtTheirBuffers)
{
    std::string big(40000, 'y');
    // Both limits include the tag: 16383 characters for an information line and 2047 for an error
    // line. The second line therefore starts at offset 16383, straight after the first.
    std::string text = LogOf([&] {
        ZUB::LogInfo(ZUB::g_dcSystem, "%s", big.c_str());
        ZUB::LogError(ZUB::g_dcSystem, "%s", big.c_str());
    });
    // Cut lines lose their newline with the rest of the text.
    ASSERT_EQ(text.size(), 16383u + 2047u);
    EXPECT_EQ(text.rfind("[System] yyy", 0), 0u);
    EXPECT_EQ(text.substr(16383, 18), "[System Error] yyy");
}

// Counts how often the argument is evaluated. The macros must test the channel before evaluating
// their arguments, which a plain function call could not do.
int g_nFormatted = 0;
int CountFormat()
{
    return ++g_nFormatted;
}

TEST_F(LogTest, DisabledChannelNeitherWritesNorFormats)
{
    g_nFormatted = 0;
    std::string text = LogOf([] {
        ZUB::Debug::SetCategoryEnabled("TestInfo", false);
        ZUB_LOG_INFO(g_dcTestInfo, "value %d", CountFormat());
        ZUB_LOG_ERROR(g_dcTestInfo, "value %d", CountFormat());
        ZUB::Debug::SetCategoryEnabled("testinfo", true); // names are case-sensitive
        EXPECT_FALSE(g_dcTestInfo.m_bEnabled);
        // Besides letting the last line through, this leaves the channel enabled for later tests
        // that share it.
        ZUB::Debug::SetCategoryEnabled("TestInfo", true);
        ZUB_LOG_INFO(g_dcTestInfo, "value %d", CountFormat());
    });
    EXPECT_EQ(g_nFormatted, 1);
    EXPECT_EQ(text, "[TestInfo] value 1\n");
}

TEST_F(LogTest, MacroRecordsSourcePosition)
{
    LogOf([] {
        ZUB_LOG_INFO(g_dcTestInfo, "here");
        // Refers to the line directly above, so nothing may be put between the two.
        int line = __LINE__ - 1;
        EXPECT_STREQ(ZUB::Debug::GetSourceFile(), __FILE__);
        EXPECT_EQ(ZUB::Debug::GetSourceLine(), line);
    });
}

std::vector<std::pair<std::string, bool>> g_Echoed;

TEST_F(LogTest, ConsoleEchoFollowsFlagTwo)
{
    g_Echoed.clear();
    // The lambda captures nothing and fills the global vector, which is why g_Echoed is cleared
    // first: entries from an earlier run would otherwise remain.
    ZUB::Debug::SetEchoHook([](const char* szText, bool bError) { g_Echoed.emplace_back(szText, bError); });
    LogOf([] {
        ZUB::LogInfo(g_dcTestEcho, "shown");
        ZUB::LogError(g_dcTestEcho, "broken");
        ZUB::LogInfo(g_dcTestInfo, "not shown");
    });
    // Removed before the assertion below, which returns from the test on failure and would leave
    // the hook installed.
    ZUB::Debug::SetEchoHook(nullptr);
    ASSERT_EQ(g_Echoed.size(), 2u);
    EXPECT_EQ(g_Echoed[0], std::make_pair(std::string("[TestEcho] shown\n"), false));
    EXPECT_EQ(g_Echoed[1], std::make_pair(std::string("[TestEcho Error] broken\n"), true));
}

// Lines of a channel with flag 4 also go to the debugger output (when the
// switch for it is on), both information and error lines; lines of other
// channels go only to the log.
TEST_F(LogTest, DebuggerOutputFollowsFlagFour)
{
    Platform::SetDebugOutputMode(1); // as if a debugger were watching
    // Runs the same three lines with the switch on or off and returns what reached stderr. The log
    // is opened inside the capture, and its text is checked too: the switch must not affect what
    // the file receives.
    const auto outputOf = [&](bool bSwitch) {
        ZUB::Debug::SetDebuggerOutput(bSwitch);
        ::testing::internal::CaptureStderr();
        const std::string log = LogOf([] {
            ZUB::LogInfo(g_dcTestInfo, "to the debugger");
            ZUB::LogError(g_dcTestInfo, "broken");
            ZUB::LogInfo(g_dcTestEcho, "log only");
        });
        EXPECT_NE(log.find("[TestEcho] log only\n"), std::string::npos) << log;
        return ::testing::internal::GetCapturedStderr();
    };
    const std::string on = outputOf(true), off = outputOf(false);
    // TearDown restores the output mode but not this switch, so it is turned on again here.
    ZUB::Debug::SetDebuggerOutput(true);
    EXPECT_NE(on.find("[TestInfo] to the debugger\n"), std::string::npos) << on;
    EXPECT_NE(on.find("[TestInfo Error] broken\n"), std::string::npos) << on;
    EXPECT_EQ(on.find("log only"), std::string::npos) << on;
    EXPECT_EQ(off.find("TestInfo"), std::string::npos) << off;
}

TEST_F(LogTest, DebugPrintCallsHookWithSourcePosition)
{
    struct Seen {
        std::string m_Text, m_File;
        int m_nLine = 0;
    };
    // Static, so the hook below can fill it without a capture.
    static Seen s_Seen;
    // Setting a hook returns the one before it. Null here shows that no earlier test left one
    // behind, and the non-null result further down is this lambda.
    ZUB::Debug::PrintHook old = ZUB::Debug::SetPrintHook([](const char* t, const char* f, int l) {
        s_Seen = {t, f, l};
        return 42;
    });
    EXPECT_EQ(old, nullptr);
    int result = 0;
    std::string text = LogOf([&] {
        ZUB::Debug::SetSourcePos("render.cpp", 77);
        // The hook's return value comes back through DebugPrint, so 42 proves the path. With no
        // hook the result is 0. The text goes to the log as it is, without a tag or newline.
        result = ZUB::DebugPrint("cannot load %s", "mesh");
    });
    EXPECT_NE(ZUB::Debug::SetPrintHook(nullptr), nullptr);
    EXPECT_EQ(result, 42);
    EXPECT_EQ(s_Seen.m_Text, "cannot load mesh");
    EXPECT_EQ(s_Seen.m_File, "render.cpp");
    EXPECT_EQ(s_Seen.m_nLine, 77);
    EXPECT_EQ(text, "cannot load mesh");
    EXPECT_EQ(ZUB::DebugPrint("no hook"), 0);
}

TEST_F(LogTest, BufferIsWrittenOnlyWhenTheNextLineWouldOverflow)
{
    ZUB::Debug::OpenLog(m_Temp.Folder().c_str(), "", "");
    std::string name = ZUB::Debug::GetLogFileName();
    std::string chunk(1024, 'a');
    for (int i = 0; i < 63; ++i)
        ZUB::LogWrite(chunk.c_str(), false);
    // The 63 chunks hold 64512 characters, and this string is exactly what is left of the buffer.
    // A full buffer is not yet an overflow, so the file must still be empty.
    std::string rest(ZUB::Debug::kLogBufferSize - 63 * 1024, 'b');
    ZUB::LogWrite(rest.c_str(), false);
    EXPECT_EQ(fs::file_size(name), 0u) << "a line that exactly fills the buffer is kept";
    // One more character does not fit. The full buffer is written first and this character starts
    // the next one, reaching the file only when the log closes.
    ZUB::LogWrite("c", false);
    EXPECT_EQ(fs::file_size(name), ZUB::Debug::kLogBufferSize);
    ZUB::Debug::Done();
    EXPECT_EQ(fs::file_size(name), ZUB::Debug::kLogBufferSize + 1);
    EXPECT_FALSE(ZUB::Debug::IsLogOpen());
    // After Done nothing reaches a file.
    ZUB::LogWrite("late", false);
    EXPECT_EQ(fs::file_size(name), ZUB::Debug::kLogBufferSize + 1);
}

TEST_F(LogTest, NameHoldsDateAndExecutableStamp)
{
    ZUB::Debug::OpenLog(m_Temp.Folder().c_str(), "m.dmp", "crashes/");
    std::string name = ZUB::Debug::GetLogFileName();
    EXPECT_STREQ(ZUB::Debug::GetMinidumpPath(), "m.dmp");
    EXPECT_STREQ(ZUB::Debug::GetCrashFolder(), "crashes/");
    // A fatal check, because substr on the next line throws if the name is shorter than the
    // folder.
    ASSERT_EQ(name.rfind(m_Temp.Folder(), 0), 0u);
    std::string file = name.substr(m_Temp.Folder().size());
    // yyyymmdd-hh.mm.ss-stamp.log
    ASSERT_EQ(file.size(), 8u + 1 + 8 + 1 + 8 + 4);
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, "%08x", ZUB::Debug::GetExecutableTimeStamp());
    EXPECT_NE(ZUB::Debug::GetExecutableTimeStamp(), 0u);
    // The date takes places 0 to 7 and the time 9 to 16, with dashes at 8 and 17, so the stamp's
    // eight hex digits start at 18.
    EXPECT_EQ(file.substr(18, 8), stamp);
    EXPECT_EQ(file.substr(8, 1), "-");
    EXPECT_EQ(file.substr(11, 1), ".");
}

TEST_F(LogTest, SecondStartInTheSameSecondGetsNumberOne)
{
    // Retried when the clock's second turns between the two starts.
    for (int attempt = 0; attempt < 5; ++attempt) {
        ZUB::Debug::OpenLog(m_Temp.Folder().c_str(), "", "");
        std::string first = ZUB::Debug::GetLogFileName();
        ZUB::LogWrite("first\n", false);
        // Opening again without Done must finish the first log, whose line is expected in its own
        // file below.
        ZUB::Debug::OpenLog(m_Temp.Folder().c_str(), "", "");
        std::string second = ZUB::Debug::GetLogFileName();
        ZUB::LogWrite("second\n", false);
        ZUB::Debug::OpenLog(m_Temp.Folder().c_str(), "", "");
        std::string third = ZUB::Debug::GetLogFileName();
        ZUB::Debug::Done();
        // Drops the four characters of ".log", since the number goes between the stamp and the
        // extension.
        std::string stem = first.substr(0, first.size() - 4);
        if (second == stem + "-1.log") {
            EXPECT_EQ(third, stem + "-2.log");
            EXPECT_EQ(ReadFile(first), "first\n");
            EXPECT_EQ(ReadFile(second), "second\n");
            return;
        }
        // The second turned between the starts, so the names did not clash. The folder is emptied
        // before the next attempt.
        for (const auto& e : fs::directory_iterator(m_Temp.Path()))
            fs::remove(e.path());
    }
    FAIL() << "the log name never clashed";
}

TEST_F(LogTest, KeepsTheTwentyNewestLogs)
{
    // Five old logs, then twenty newer ones; the names sort the other way
    // round so that only the creation times can pick the right ones.
    auto touch = [&](const std::string& name) { std::ofstream(m_Temp.Path() / name) << name; };
    for (int i = 0; i < 5; ++i)
        touch("z-old-" + std::to_string(i) + ".log");
    // Separates the creation times of the two groups, so that the newest twenty are clearly the
    // second group.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (int i = 0; i < 20; ++i)
        touch("a-new-" + std::to_string(i) + ".log");
    touch("notes.txt");

    // Opening removes the surplus before adding its own file, so twenty old logs and the current
    // one make 21. Only .log files count, and notes.txt must survive.
    ZUB::Debug::OpenLog(m_Temp.Folder().c_str(), "", "");
    std::string current = fs::path(ZUB::Debug::GetLogFileName()).filename().string();
    ZUB::Debug::Done();

    int nNew = 0, nOld = 0, nLogs = 0;
    bool bNotes = false, bCurrent = false;
    for (const auto& e : fs::directory_iterator(m_Temp.Path())) {
        std::string name = e.path().filename().string();
        nNew += name.rfind("a-new-", 0) == 0;
        nOld += name.rfind("z-old-", 0) == 0;
        nLogs += e.path().extension() == ".log";
        bNotes |= name == "notes.txt";
        bCurrent |= name == current;
    }
    EXPECT_EQ(nOld, 0);
    EXPECT_EQ(nNew, 20);
    EXPECT_EQ(nLogs, 21);
    EXPECT_TRUE(bNotes);
    EXPECT_TRUE(bCurrent);
}

TEST_F(LogTest, ErrorLinesAreWrittenAtOnceAndOtherLinesWithinASecond)
{
    ZUB::Debug::OpenLog(m_Temp.Folder().c_str(), "", "");
    const std::string name = ZUB::Debug::GetLogFileName();
    ZUB::LogInfo(g_dcTestInfo, "an information line");
    // An error line writes out the whole buffer, so the information line before it arrives too and
    // the order is kept.
    ZUB::LogError(g_dcTestInfo, "an error line");
    EXPECT_EQ(ReadFile(name), "[TestInfo] an information line\n[TestInfo Error] an error line\n");
    // Timed from before the line is written, so a test thread held up after
    // writing it cannot shorten the wait seen; the flusher may be held up
    // too, so only a log that never writes the line exceeds the deadline.
    const auto start = std::chrono::steady_clock::now();
    ZUB::LogInfo(g_dcTestInfo, "waits for the flusher");
    while (ReadFile(name).find("waits for the flusher") == std::string::npos &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(60))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_NE(ReadFile(name).find("waits for the flusher"), std::string::npos);
    EXPECT_GE(waited, std::chrono::milliseconds(500)) << "lines are still written in batches";
}

TEST_F(LogTest, ALogThatCannotBeMadeInItsFolderGoesToTheTemporaryFolderSaidOnce)
{
    // A folder below a plain file cannot be made.
    std::ofstream(m_Temp.Path() / "file") << "x";
    const std::string blocked = m_Temp.Folder() + "file/logs/";
    // Stands in for the system's temporary folder, so the fallback log is removed with it.
    TempFolder tmp;
    const char* szOldTmp = std::getenv("TMPDIR");
    // Copied because setenv may invalidate the pointer that getenv returned. The pointer itself is
    // used afterwards only to tell whether the variable was set.
    const std::string oldTmp = szOldTmp ? szOldTmp : "";
    setenv("TMPDIR", tmp.Path().c_str(), 1);
    testing::internal::CaptureStderr();
    ZUB::Debug::OpenLog(blocked.c_str(), "", "");
    const std::string first = ZUB::Debug::GetLogFileName();
    // A second blocked start within the same capture: the message must not appear again.
    ZUB::Debug::OpenLog(blocked.c_str(), "", "");
    const std::string said = testing::internal::GetCapturedStderr();
    ZUB::Debug::Done();
    if (szOldTmp)
        setenv("TMPDIR", oldTmp.c_str(), 1);
    else
        unsetenv("TMPDIR");
    // The blocked folder's whole path is rebuilt below the temporary one. Its leading slash is
    // dropped to join them, so "/a/file/logs/" becomes the temporary folder followed by
    // "/a/file/logs/".
    const std::string expected = tmp.Path().string() + "/" + blocked.substr(1);
    EXPECT_EQ(first.rfind(expected, 0), 0u) << first;
    // Said once for the program: by the first run of this test in the
    // process (no other test blocks a log folder), never again.
    static bool s_bSaidBefore = false;
    EXPECT_EQ(said, s_bSaidBefore ? std::string()
                                  : "the log cannot be written in " + blocked + "; it is written to " + first + "\n");
    s_bSaidBefore = true;
}

TEST_F(LogTest, LogFolderIsCreated)
{
    // Neither user nor logs exists yet, so both levels have to be made.
    std::string folder = m_Temp.Folder() + "user/logs/";
    ZUB::Debug::OpenLog(folder.c_str(), "", "");
    EXPECT_TRUE(ZUB::Debug::IsLogOpen());
    EXPECT_EQ(std::string(ZUB::Debug::GetLogFileName()).rfind(folder, 0), 0u);
}

TEST(DebugCategories, ListHoldsTheBaseChannelsEnabled)
{
    struct Case {
        const char* szName;
        uint32_t nFlags;
    } cases[] = {{"Assert", 5}, {"Debug", 5}, {"System", 5}, {"Version", 5}, {"Core", 1}};
    for (const Case& c : cases) {
        ZUB::DebugCategory* cat = ZUB::Debug::FindCategory(c.szName);
        ASSERT_NE(cat, nullptr) << c.szName;
        EXPECT_EQ(cat->m_nFlags, c.nFlags) << c.szName;
        EXPECT_TRUE(cat->m_bEnabled) << c.szName;
    }
    EXPECT_EQ(ZUB::Debug::FindCategory("NoSuchChannel"), nullptr);
    // An unknown name is ignored, so a setting for a channel that does not exist does no harm.
    ZUB::Debug::SetCategoryEnabled("NoSuchChannel", false);
}

} // namespace
