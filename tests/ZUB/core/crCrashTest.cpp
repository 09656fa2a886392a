#include "ZUB/core/crCrash.h"

#include "ZUB/core/crSystem.h"
#include "ZUB/fs/fsFileSystem.h"
#include "ZUB/fs/fsNative.h"

#include "crTestUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

using ZUBTest::ReadText;

__attribute__((noinline, no_sanitize("address", "undefined"))) void CrashHere()
{
    // Not the function's first instruction: a fault at a symbol's start
    // is reported without an offset.
    asm volatile("nop");
    *reinterpret_cast<volatile int*>(16) = 1;
}

__attribute__((no_sanitize("address", "undefined"))) void FaultingHook()
{
    // A fault while the hook runs must not start a second report.
    *reinterpret_cast<volatile int*>(32) = 2;
}

// Runs only as the child of CrashGuard.FaultInChildWritesSymbolisedReport.
TEST(CrashChild, DISABLED_Faults)
{
    const char* folder = std::getenv("ZUB_CRASH_FOLDER");
    ASSERT_NE(folder, nullptr);
    ASSERT_EQ(chdir(folder), 0);
    ZUB::Debug::InstallCrashHandler();
    ZUB::Debug::OpenLog("logs/", "", "crashes/");
    // The handler ends the process without exit handlers or static
    // destructors: they would run on the state the fault broke.
    std::atexit([] { std::ofstream("exit-handlers-ran") << "ran"; });
    ZUB::Debug::ProtectedCallNoArg(CrashHere, FaultingHook);
}

TEST(CrashGuard, FaultInChildWritesSymbolisedReport)
{
    char tmpl[] = "/tmp/zub-crash-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string folder = tmpl;
    setenv("ZUB_CRASH_FOLDER", tmpl, 1);
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    std::string out, err;
    ASSERT_EQ(ZUB::RunProcess(nullptr,
                              std::vector<std::string>{"/proc/self/exe", "--gtest_filter=CrashChild.DISABLED_Faults",
                                                       "--gtest_also_run_disabled_tests"},
                              nullptr, 0, &out, &err),
              nullptr);

    // The report was moved to its ".crash" name; a copy sits in a folder
    // named after the function (':' made '_') and in crash.log.
    std::string report = ReadText(folder + "/crash.log");
    ASSERT_FALSE(report.empty()) << out << err;
    EXPECT_FALSE(std::filesystem::exists(folder + "/exit-handlers-ran"));
    std::string crashName;
    for (const auto& e : std::filesystem::directory_iterator(folder + "/logs"))
        crashName = e.path().filename().string();
    EXPECT_NE(crashName.find(".crash"), std::string::npos);
    EXPECT_EQ(ReadText(folder + "/logs/" + crashName), report);
    EXPECT_TRUE(std::filesystem::exists(folder + "/crashes/(anonymous namespace)__CrashHere()/" + crashName));
    // The terminal gets one line naming the kept copy of the report.
    const std::string line =
        "the program crashed; the crash report is crashes/(anonymous namespace)__CrashHere()/" + crashName + "\n";
    const size_t nLine = err.find(line);
    EXPECT_NE(nLine, std::string::npos) << err;
    EXPECT_EQ(err.find("the program crashed", nLine + 1), std::string::npos) << err;

    const char* expected[] = {
        "[Debug] *** executable info\r\n",
        "[Debug] -- PrintErrorInfo() start --\r\n",
        "[Debug] \t\tParseMap Done\r\n",
        "[Debug] Module:        \tZUB_tests\r\n",
        "[Debug] Function:      \t(anonymous namespace)::CrashHere()\r\n",
        "[Debug] Error:         \tAccess violation\r\n",
        "[Debug] Remarks:       \tWrite to location 00000010\r\n",
        "[Debug] CS:RIP:\r\n",
        "[Debug] RAX=",
        "[Debug] Stack:\r\n",
        " (anonymous namespace)::CrashHere()+0x",
        " --> exception fired here.\r\n",
        "ZUB::Debug::ProtectedCallNoArg(",
        "CrashChild_DISABLED_Faults_Test::TestBody()",
        "[Debug] Modules:\r\n",
        "ZUB_tests, loaded at 0x",
        "\r\nLast lua lines:\r\n",
        "[Debug] -- PrintErrorInfo() end --\r\n",
        "[Debug] *** Debug::Done()\r\n",
    };
    size_t pos = 0;
    for (const char* text : expected) {
        size_t found = report.find(text, pos);
        EXPECT_NE(found, std::string::npos) << "missing in order: " << text;
        if (found != std::string::npos)
            pos = found;
    }
    EXPECT_EQ(report.find("PrintErrorInfo() start", report.find("PrintErrorInfo() start") + 1), std::string::npos);
    std::filesystem::remove_all(folder);
}

TEST(CrashGuard, StartupReportAndClosingLines)
{
    char tmpl[] = "/tmp/zub-report-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    ZUB::Debug::InstallCrashHandler();
    ZUB::Debug::OpenLog((std::string(tmpl) + "/").c_str(), "", "");
    std::string name = ZUB::Debug::GetLogFileName();
    bool ran = false;
    static bool* s_pRan;
    s_pRan = &ran;
    ZUB::Debug::ProtectedCallNoArg([] { *s_pRan = true; }, nullptr);
    EXPECT_TRUE(ran);
    ZUB::Debug::Done();
    std::string log = ReadText(name);
    for (const char* text : {"[Debug] *** hardware info\r\n", "[Debug] CPU            \t", "[Debug] CPU count      \t",
                             "[Debug] *** OS info\r\n", "[Debug] OS             \tLinux\r\n",
                             "[Debug] *** Debug::Init()\r\n", "[Debug] Time (ms)\t"})
        EXPECT_NE(log.find(text), std::string::npos) << text;
    std::filesystem::remove_all(tmpl);
}

TEST(CrashGuard, SettingsComeFromTheDebugSectionOfConfigIni)
{
    char tmpl[] = "/tmp/zub-settings-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(tmpl), 0);
    std::ofstream("config.ini") << "[Debug]\nMap folder=maps\nOutputDebugString=0\n"
                                   "[Debug Categories]\nSystem=0\n";
    ZUB::RCPtr<ZUB::IFileSystem> native;
    ASSERT_EQ(ZUB::CreateNativeFS(native), nullptr);
    ZUB::FS::SetRoot(native);
    ZUB::Debug::ReadSettings();
    ZUB::FS::Shutdown();
    ASSERT_EQ(chdir(cwd), 0);

    char expected[64];
    std::snprintf(expected, sizeof expected, "maps/%08x.map", ZUB::Debug::GetExecutableTimeStamp());
    EXPECT_STREQ(ZUB::Debug::GetMapFilePath(), expected);
    EXPECT_FALSE(ZUB::Debug::GetDebuggerOutput());
    EXPECT_FALSE(ZUB::g_dcSystem.m_bEnabled);
    ZUB::Debug::SetDebuggerOutput(true);
    ZUB::g_dcSystem.m_bEnabled = 1;
    std::filesystem::remove_all(tmpl);
}

TEST(CrashGuard, ExceptionNames)
{
    EXPECT_STREQ(ZUB::Debug::GetExceptionName(0xC0000005), "Access violation");
    EXPECT_STREQ(ZUB::Debug::GetExceptionName(0xC00000FD), "Stack overflow");
    EXPECT_STREQ(ZUB::Debug::GetExceptionName(0x80000002), "Datatype misalignment");
    EXPECT_STREQ(ZUB::Debug::GetExceptionName(0x12345678), "Unknown exception");
}

} // namespace
