/*
 * Checks the system layer: command line, timers, screen size, folders, registry keys, child
 * processes, processor names, date texts and the game lock. Much of it is state of the whole
 * process, such as environment variables, the stored arguments, the log, the translation hook and
 * the lock, so the order of set-up and clean-up inside a case matters. The process cases start
 * real programs such as sed and sh and so need a POSIX system. Functions that can fail return null
 * on success and an error text otherwise, which is why many checks compare with nullptr.
 */
#include "ZUB/core/crSystem.h"
#include "ZUB/core/loc.h"

#include "ZUB/fs/fsBlockStream.h"

#include "Platform/ptWindow.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

// Points XDG_CONFIG_HOME at a new folder for each test, so that the registry cases start without
// stored keys and leave nothing behind.
class TempHome : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the folder's final name over the X characters, so this has to be a
        // writable array and not a pointer to a literal.
        char tmpl[] = "/tmp/zub-sys-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_Folder = tmpl;
        setenv("XDG_CONFIG_HOME", m_Folder.c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("XDG_CONFIG_HOME");
        std::filesystem::remove_all(m_Folder);
    }
    std::string m_Folder;
};

// Quotes have no meaning to the splitter: "-ini=a b" in quotes becomes two words that keep their
// quote marks. Leading, trailing and repeated blanks give no empty words.
TEST(CommandLine, SplitsOnBlanksOnly)
{
    struct Case {
        const char* m_szLine;
        std::vector<std::string> m_Words;
    } cases[] = {
        {"  a  b ", {"a", "b"}},
        {"", {}},
        {"   ", {}},
        {"-packs:x \"-ini=a b\"", {"-packs:x", "\"-ini=a", "b\""}},
    };
    for (const Case& c : cases) {
        ZUB::SplitCommandLine(c.m_szLine);
        ASSERT_EQ(ZUB::GetArgCount(), static_cast<int>(c.m_Words.size())) << c.m_szLine;
        for (size_t i = 0; i < c.m_Words.size(); ++i)
            EXPECT_STREQ(ZUB::GetArg(static_cast<int>(i)), c.m_Words[i].c_str());
    }
    // The last case above left three words, so the line is split anew. With two words, index 2 is
    // the first one past the end.
    ZUB::SplitCommandLine("  a  b ");
    EXPECT_EQ(ZUB::GetArg(2), nullptr);
    EXPECT_EQ(ZUB::GetArg(-1), nullptr);

    // Arguments handed over as an array are not split, so the blank in the file name survives. The
    // array starts with the first real argument, not with the program's name.
    const char* argv[] = {"-ini=my file.ini", "-safe"};
    ZUB::SetCommandLineArgs(2, argv);
    ASSERT_EQ(ZUB::GetArgCount(), 2);
    EXPECT_STREQ(ZUB::GetArg(0), "-ini=my file.ini");
    ZUB::FreeCommandLine();
    EXPECT_EQ(ZUB::GetArgCount(), 0);
}

TEST(Timers, AdvanceTogetherAndStartBeforeNow)
{
    // Both come from one counter: the 10-us value lies between 100 times the
    // milliseconds read before it and 100 times those read after it (plus the
    // last millisecond's 99 units), however long a loaded machine holds the
    // thread between the reads. The 10-us value wraps after about 12 hours
    // and the millisecond one after 49 days, so compare them modulo 2^32 in
    // 10-us units.
    const uint32_t msBefore = ZUB::GetTimeMs();
    const uint32_t us10 = ZUB::GetTime10us();
    const uint32_t msAfter = ZUB::GetTimeMs();
    // With 5 ms read before, 523 units and 6 ms read after, the left side is 23 and the right side
    // is 100 + 99 = 199. The unsigned subtraction keeps this true across a wrap.
    EXPECT_LE(static_cast<uint32_t>(us10 - msBefore * 100u), (msAfter - msBefore) * 100u + 99u);
    // The signed difference still has the right sign when the tick counter wraps between the two
    // values, as long as they lie less than 2^31 ticks apart.
    EXPECT_LE(static_cast<int32_t>(ZUB::GetStartTick() - ZUB::GetTickCount()), 0);
}

// The screen's size is the desktop's (here the offscreen video's), read on
// the first question rather than by the timers' start.
TEST(Screen, TheSizeIsTheDesktopsOnceAskedFor)
{
    ZUB::InitTimersAndScreen();
    int nWidth = 0, nHeight = 0;
    ASSERT_TRUE(Platform::GetDesktopSize(nWidth, nHeight));
    EXPECT_GT(nWidth, 0);
    EXPECT_EQ(ZUB::GetScreenWidth(), nWidth);
    EXPECT_EQ(ZUB::GetScreenHeight(), nHeight);
}

TEST(Folders, FollowXdgVariables)
{
    // The trailing slash is dropped from the answer.
    setenv("XDG_DATA_HOME", "/data/home/", 1);
    setenv("XDG_DOCUMENTS_DIR", "/docs", 1);
    setenv("HOME", "/home/tester", 1);
    EXPECT_EQ(ZUB::GetAppDataFolder(), "/data/home");
    EXPECT_EQ(ZUB::GetDocumentsFolder(), "/docs");
    EXPECT_EQ(ZUB::GetPicturesFolder(), "/home/tester/Pictures");
    // Without the variables the folders come from HOME. The changed answers also show that the
    // environment is read again after the first question.
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_DOCUMENTS_DIR");
    EXPECT_EQ(ZUB::GetAppDataFolder(), "/home/tester/.local/share");
    EXPECT_EQ(ZUB::GetDocumentsFolder(), "/home/tester/Documents");

    // The expected name ties this case to the test program's file name, so renaming the program
    // means changing it here and below.
    EXPECT_EQ(ZUB::GetExecFilename(), "ZUB_tests");
    const std::string& dir = ZUB::GetExecDirectory();
    ASSERT_FALSE(dir.empty());
    // The folder ends in a slash, so a file name can be appended directly, as the next check does.
    EXPECT_EQ(dir.back(), '/');
    EXPECT_TRUE(std::filesystem::exists(dir + "ZUB_tests"));
    EXPECT_FALSE(ZUB::GetUserName().empty());
}

TEST_F(TempHome, RegistryKeysCreateAndReadValuesByExactName)
{
    ZUB::RegKey software, company, app;
    // Each key is opened below its parent, so the order is fixed. Opening for writing creates the
    // keys that the new folder does not have yet.
    ASSERT_EQ(software.Open(ZUB::RegKey::LocalMachine(), "Software", ZUB::RegKey::kWrite), nullptr);
    ASSERT_EQ(company.Open(software, "Corvanth Games", ZUB::RegKey::kWrite), nullptr);
    ASSERT_EQ(app.Open(company, "TestApp", ZUB::RegKey::kWrite), nullptr);
    // Both names are stored in the wrong case on purpose, to show which spellings the lookups
    // accept.
    app.SetString("appname", "Lower Name");
    app.SetString("LANGUAGE", "German");

    ZUB::SetApplicationName("TestApp");
    std::string value;
    // "appname" is found by the second lookup; "LANGUAGE" by neither.
    EXPECT_EQ(ZUB::ReadRegistryAppName(value), nullptr);
    EXPECT_EQ(value, "Lower Name");
    // A missing language is no error. The call succeeds and empties the text, which still held
    // "Lower Name".
    EXPECT_EQ(ZUB::ReadRegistryLanguage(value), nullptr);
    EXPECT_EQ(value, "");
    EXPECT_EQ(ZUB::GetApplicationName(), "Lower Name");
    EXPECT_EQ(ZUB::GetLanguage(), "English");

    // The value "appname" is still stored, so this also shows that the exact spelling "AppName" is
    // preferred.
    app.SetString("AppName", "Proper");
    app.SetString("Language", "French");
    ZUB::SetApplicationName("TestApp");
    EXPECT_EQ(ZUB::GetApplicationName(), "Proper");
    EXPECT_EQ(ZUB::GetLanguage(), "French");

    // No key exists for this application, so the given name itself is the answer.
    ZUB::SetApplicationName("Unknown App");
    EXPECT_EQ(ZUB::GetApplicationName(), "Unknown App");

    app.Close();
    EXPECT_EQ(app.GetString("AppName"), "");
}

TEST_F(TempHome, RegistryKeyThatCannotBeCreatedReportsTheSystemText)
{
    ZUB::RegKey key;
    // The line break in the name makes the creation fail.
    EXPECT_EQ(key.Open(ZUB::RegKey::CurrentUser(), "bad\nname", ZUB::RegKey::kRead), ZUB::g_szRegistryKeyError);
    EXPECT_STREQ(ZUB::GetLastErrorText(), "Registry Key Error -> Erorr creating key bad\nname");
    EXPECT_FALSE(key.IsOpen());
    // A child of a key that failed to open reports the same error.
    ZUB::RegKey child;
    EXPECT_EQ(child.Open(key, "x", ZUB::RegKey::kRead), ZUB::g_szRegistryKeyError);
}

TEST(Processes, OutputIsCapturedAndEmptyOutputStaysEmpty)
{
    // The old contents must be replaced, even when the program writes nothing.
    std::string out = "stale", err = "stale";
    const char input[] = "line one\nline two\n";
    // The size leaves out the literal's terminating zero, which would otherwise reach sed as extra
    // input.
    ASSERT_EQ(ZUB::RunProcess(".", "sed -n 2p", input, sizeof input - 1, &out, &err), nullptr);
    EXPECT_EQ(out, "line two\n");
    EXPECT_EQ(err, "");
    ASSERT_EQ(ZUB::RunProcess(nullptr, std::vector<std::string>{"true"}, nullptr, 0, &out, &err), nullptr);
    EXPECT_EQ(out.size(), 0u);
}

TEST(Processes, BlocksCarryInputOutputAndError)
{
    ZUB::RCPtr<ZUB::IBlock> in, out, err;
    ASSERT_EQ(ZUB::CreateMemBlock(in, 256), nullptr);
    ASSERT_EQ(ZUB::CreateMemBlock(out, 256), nullptr);
    ASSERT_EQ(ZUB::CreateMemBlock(err, 256), nullptr);
    // The block gets its size before the write, and that size is the length of the input: exactly
    // the six bytes of the line.
    ASSERT_EQ(in->SetSize(6), nullptr);
    ASSERT_EQ(in->Write(0, "hello\n", 6), nullptr);
    // Here quotes do group words, unlike in SplitCommandLine, so sh receives the whole script as
    // one argument. cat sends the input to the output and echo writes to the error stream, which
    // shows that the two are kept apart.
    ASSERT_EQ(ZUB::RunProcess(nullptr, "sh -c \"cat; echo oops >&2\"", in.Get(), out.Get(), err.Get()), nullptr);
    std::string text(out->GetSize(), '\0');
    ASSERT_EQ(out->Read(0, text.data(), out->GetSize()), nullptr);
    EXPECT_EQ(text, "hello\n");
    EXPECT_EQ(err->GetSize(), 5u);
    // The same blocks are used again, so their sizes have to fall from 6 and 5 bytes to 0.
    ASSERT_EQ(ZUB::RunProcess(nullptr, "true", nullptr, out.Get(), err.Get()), nullptr);
    EXPECT_EQ(out->GetSize(), 0u);
    EXPECT_EQ(err->GetSize(), 0u);
}

TEST(Processes, FailedStartNamesTheWorkingFolderInTheLog)
{
    char tmpl[] = "/tmp/zub-log-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string folder = std::string(tmpl) + "/";
    ZUB::Debug::OpenLog(folder.c_str(), "", "");
    ASSERT_TRUE(ZUB::Debug::IsLogOpen());
    // Fetched while the log is open, because the file is read back after the log has been closed.
    std::string logName = ZUB::Debug::GetLogFileName();

    std::string out;
    EXPECT_EQ(ZUB::RunProcess("/work/folder", "no-such-program-zub --flag", nullptr, 0, &out, nullptr),
              ZUB::g_szRunProcessError);
    // The last error holds the system's reason alone, while the log line checked below also names
    // the folder and the command.
    EXPECT_STREQ(ZUB::GetLastErrorText(), "Error running proccess -> No such file or directory");
    ZUB::Debug::Done();

    std::ifstream f(logName);
    std::stringstream text;
    text << f.rdbuf();
    EXPECT_NE(text.str().find("Failed to run process /work/folder no-such-program-zub --flag: No such file or directory"),
              std::string::npos)
        << text.str();
    std::filesystem::remove_all(tmpl);
}

TEST(Processes, TempFilesAreOpenAndNamelessInTheTempFolder)
{
    char tmpl[] = "/tmp/zub-tmp-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const char* szOldTmp = std::getenv("TMPDIR");
    // Copied at once, because the pointer from getenv may become invalid when setenv changes the
    // variable.
    const std::string oldTmp = szOldTmp ? szOldTmp : "";
    setenv("TMPDIR", tmpl, 1);
    int fd = -1;
    ASSERT_EQ(ZUB::CreateTempFile(&fd), nullptr);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(write(fd, "abc", 3), 3);
    // The descriptor is open and written to, yet the folder shows no entry, so there is no file to
    // delete later.
    EXPECT_TRUE(std::filesystem::is_empty(tmpl));
    close(fd);

    setenv("TMPDIR", "/no/such/folder/zub", 1);
    EXPECT_EQ(ZUB::CreateTempFile(&fd), ZUB::g_szTempFileError);
    // A failure also resets the descriptor, which still held the number of the closed file.
    EXPECT_EQ(fd, -1);
    // The folder of the program's environment comes back for later tests.
    if (szOldTmp)
        setenv("TMPDIR", oldTmp.c_str(), 1);
    else
        unsetenv("TMPDIR");
    std::filesystem::remove_all(tmpl);
}

TEST(Processor, NameFallsBackToVendorText)
{
    // A processor name that is not empty wins over the vendor. The vendor text decides the answer
    // when the name is empty.
    struct Case {
        const char* m_szVendor;
        const char* m_szName;
        const char* m_szExpected;
    } cases[] = {
        {"GenuineIntel", "", "Intel unknown family and model"},
        {"AuthenticAMD", "", "AMD unknown family and model"},
        {"CyrixInstead", "", "Cyrix unknown family and model"},
        {"Other", "", "Unknown processor "},
        {"GenuineIntel", "Some CPU @ 3GHz", "Some CPU @ 3GHz"},
    };
    for (const Case& c : cases) {
        ZUB::CPUInfo info;
        // Zeroing first keeps both texts terminated, since strncpy copies at most one byte less
        // than each field holds.
        std::memset(&info, 0, sizeof info);
        std::strncpy(info.m_szVendor, c.m_szVendor, sizeof info.m_szVendor - 1);
        std::strncpy(info.m_szName, c.m_szName, sizeof info.m_szName - 1);
        EXPECT_EQ(ZUB::GetCPUName(info), c.m_szExpected);
    }
    ZUB::CPUInfo info;
    // The real processor differs from machine to machine, so the check asks just for some name.
    ZUB::GetCPUInfo(info);
    EXPECT_FALSE(ZUB::GetCPUName(info).empty());
}

// The ids run on from one group to the next: day 1 has 1539 and day 31 has 1569, March is 1569 + 3
// = 1572, the year 2010 is 1582 + 10 = 1592, and hour 23 is 1623 + 23 = 1646. Day 0 gives an empty
// text, whereas a year past 2040 gives null.
TEST(DateTime, KeysCoverTheirRanges)
{
    EXPECT_STREQ(ZUB::GetDayKey(0), "");
    EXPECT_STREQ(ZUB::GetDayKey(1), "[[ZUB_1539][01][datetime_day]]");
    EXPECT_STREQ(ZUB::GetDayKey(31), "[[ZUB_1569][31][datetime_day]]");
    EXPECT_STREQ(ZUB::GetMonthKey(3), "[[ZUB_1572][Mar][datetime_month]]");
    EXPECT_STREQ(ZUB::GetMonthKey(12), "[[ZUB_1581][Dec][datetime_month]]");
    EXPECT_STREQ(ZUB::GetYearKey(10), "[[ZUB_1592][2010][datetime_year]]");
    EXPECT_STREQ(ZUB::GetYearKey(40), "[[ZUB_1622][2040][datetime_year]]");
    EXPECT_EQ(ZUB::GetYearKey(41), nullptr);
    EXPECT_STREQ(ZUB::GetHourKey(0), "[[ZUB_1623][00][datetime_hour]]");
    EXPECT_STREQ(ZUB::GetHourKey(23), "[[ZUB_1646][23][datetime_hour]]");

    ZUB::DateTime now, copy;
    ZUB::GetLocalDateTime(now);
    EXPECT_GE(now.m_nYear, 2020);
    EXPECT_TRUE(now.m_nMonth >= 1 && now.m_nMonth <= 12);
    ZUB::CopyDateTime(copy, now);
    EXPECT_EQ(std::memcmp(&copy, &now, sizeof now), 0);
    ZUB::ClearDateTime(copy);
    EXPECT_EQ(copy.m_nYear, 0);
    EXPECT_EQ(sizeof(ZUB::DateTime), 16u);
}

// Answers a key "[[id][text][context]]" with its text, the language the keys
// are written in.
bool EnglishText(const char* szKey, std::string& out)
{
    const std::string key = szKey;
    // In "[[ZUB_1572][Mar][datetime_month]]" the first "][" is at 10 and the last at 15, so the
    // text is the 15 - 10 - 2 = 3 characters from 12 on: "Mar". A key with a single "][" finds the
    // same place twice and is refused.
    const size_t nFirst = key.find("][");
    const size_t nLast = key.rfind("][");
    if (nFirst == std::string::npos || nLast <= nFirst)
        return false;
    out = key.substr(nFirst + 2, nLast - nFirst - 2);
    return true;
}

TEST(DateTime, FormatsWithTheTranslatedTexts)
{
    // The hook is set before the table is created and removed after the table is destroyed, so the
    // table does not outlast or precede it.
    ZUB::SetTranslateTextHook(EnglishText);
    ZUB::CreateTranslationTable();
    struct Case {
        ZUB::DateTime m_Date;
        const char* m_szExpected;
    };
    // The hours stay on the 24-hour clock and the am or pm mark is added to them: 12:00:00 is
    // already pm, and 00:00:00 is am. The third number of each date does not show in the text.
    const Case cases[] = {
        {{2010, 3, 2, 9, 14, 5, 7, 0}, "09-Mar-2010 14:05:07 pm"},
        {{2000, 12, 0, 31, 0, 0, 0, 0}, "31-Dec-2000 00:00:00 am"},
        {{2040, 1, 0, 1, 11, 59, 59, 0}, "01-Jan-2040 11:59:59 am"},
        {{2040, 1, 0, 1, 12, 0, 0, 0}, "01-Jan-2040 12:00:00 pm"},
    };
    for (const Case& c : cases) {
        std::string text;
        ZUB::FormatDateTime(c.m_Date, text);
        EXPECT_EQ(text, c.m_szExpected);
    }
    ZUB::DestroyTranslationTable();
    ZUB::SetTranslateTextHook(nullptr);
}

TEST(GameLock, TryLockFailsWhileAnotherThreadHoldsIt)
{
    ZUB::GetGameLock().Enter();
    // Starts as true, so the check fails if the thread does not store a refusal. The attempt comes
    // from a second thread because the question is whether others are kept out, not the owner.
    bool got = true;
    std::thread t([&] { got = ZUB::TryLockGame(); });
    t.join();
    EXPECT_FALSE(got);
    ZUB::GetGameLock().Leave();
    // A successful attempt leaves the lock held, so it has to be left again below.
    ASSERT_TRUE(ZUB::TryLockGame());
    ZUB::GetGameLock().Leave();

    Platform::CriticalSection hostLock;
    ZUB::SetGameLock(&hostLock);
    EXPECT_EQ(&ZUB::GetGameLock(), &hostLock);
    // The host's lock is a local object, so it is taken out before it goes out of scope; otherwise
    // the next GetGameLock would refer to a dead object.
    ZUB::SetGameLock(nullptr);
}

} // namespace
