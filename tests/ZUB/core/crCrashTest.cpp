#include "ZUB/core/crCrash.h"
#include "ZUB/core/crCrashInternal.h"

#include "ZUB/core/crAlloc.h"
#include "ZUB/core/crParsemap.h"
#include "ZUB/core/crSystem.h"
#include "ZUB/fs/fsFileSystem.h"
#include "ZUB/fs/fsNative.h"

#include "crTestUtil.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <exception>
#include <execinfo.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <unistd.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define ZUB_TEST_ALLOCATION_HOOKS 1
#endif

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

// Faults under two functions of the C++ run-time library: the report names
// them from that library's own symbols, demangled.
void CrashThroughTheRunTime()
{
    std::set_terminate(CrashHere);
    std::terminate();
}

// A child case starts in the folder its parent made, with the crash
// handler and a log as a game has them; false when there is no folder.
bool StartCrashChild()
{
    const char* folder = std::getenv("ZUB_CRASH_FOLDER");
    if (!folder || chdir(folder) != 0)
        return false;
    ZUB::Debug::InstallCrashHandler();
    ZUB::Debug::OpenLog("logs/", "", "crashes/");
    return true;
}

// Runs only as the child of CrashGuard.FaultInChildWritesSymbolisedReport.
TEST(CrashChild, DISABLED_Faults)
{
    ASSERT_TRUE(StartCrashChild());
    // The handler ends the process without exit handlers or static
    // destructors: they would run on the state the fault broke.
    std::atexit([] { std::ofstream("exit-handlers-ran") << "ran"; });
    ZUB::Debug::ProtectedCallNoArg(CrashHere, FaultingHook);
}

// Runs only as the child of CrashGuard.RunTimeFramesAreNamedFromTheLibrarysSymbols.
TEST(CrashChild, DISABLED_FaultsThroughTheRunTime)
{
    ASSERT_TRUE(StartCrashChild());
    ZUB::Debug::ProtectedCallNoArg(CrashThroughTheRunTime, nullptr);
}

#if ZUB_TEST_ALLOCATION_HOOKS
// Set in the watching child: every allocation after the fault on the
// faulting thread appends its call stack to this file. Other threads are not
// the handler's: the log's flusher thread, started with the log, may still
// be starting (the sanitizer's own set-up of a new thread allocates).
char s_szAllocations[4096];
pid_t s_nFaultingThread = 0;

} // namespace

// The address sanitizer's allocator calls this on every allocation.
extern "C" void __sanitizer_malloc_hook(const volatile void*, size_t)
{
    static bool s_bInside = false;
    if (!s_szAllocations[0] || !ZUB::g_bCrashed || s_bInside || gettid() != s_nFaultingThread)
        return;
    s_bInside = true;
    void* frames[32];
    const int nFrames = backtrace(frames, 32);
    // The sanitizer's own bookkeeping before a jump or an _exit (it reads
    // the thread's stack bounds) is not the handler's.
    for (int i = 0; i < nFrames; ++i) {
        Dl_info info;
        if (dladdr(frames[i], &info) && info.dli_sname && std::strcmp(info.dli_sname, "__asan_handle_no_return") == 0) {
            s_bInside = false;
            return;
        }
    }
    const int fd = ::open(s_szAllocations, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        backtrace_symbols_fd(frames, nFrames, fd);
        [[maybe_unused]] const ssize_t n = ::write(fd, "--\n", 3);
        ::close(fd);
    }
    s_bInside = false;
}

namespace {

// Runs only as the child of CrashGuard.TheHandlerAllocatesNothing.
TEST(CrashChild, DISABLED_FaultsWatchingTheAllocator)
{
    ASSERT_TRUE(StartCrashChild());
    ZUB::Debug::SetScriptReportText("Realm folder: the script host's ready text");
    std::snprintf(s_szAllocations, sizeof s_szAllocations, "%s/allocations-after-fault", std::getenv("ZUB_CRASH_FOLDER"));
    s_nFaultingThread = gettid();
    ZUB::Debug::ProtectedCallNoArg(CrashThroughTheRunTime, nullptr);
}
#endif

// Runs one of the CrashChild cases in a child process, in a new folder.
std::string RunCrashChild(const char* szCase, std::string& out, std::string& err)
{
    char tmpl[] = "/tmp/zub-crash-XXXXXX";
    if (!mkdtemp(tmpl))
        return "";
    setenv("ZUB_CRASH_FOLDER", tmpl, 1);
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    const std::string filter = std::string("--gtest_filter=CrashChild.") + szCase;
    EXPECT_EQ(ZUB::RunProcess(nullptr,
                              std::vector<std::string>{"/proc/self/exe", filter, "--gtest_also_run_disabled_tests"},
                              nullptr, 0, &out, &err),
              nullptr);
    return tmpl;
}

TEST(CrashGuard, TheHandlerAllocatesNothing)
{
#if ZUB_TEST_ALLOCATION_HOOKS
    std::string out, err;
    const std::string folder = RunCrashChild("DISABLED_FaultsWatchingTheAllocator", out, err);
    ASSERT_FALSE(folder.empty());
    const std::string report = ReadText(folder + "/crash.log");
    ASSERT_FALSE(report.empty()) << out << err;
    // The whole report, with the frames of shared libraries (the C++
    // run-time's, demangled, named by the file behind the library's link;
    // the C library's start of main) and the script host's text.
    for (const char* text : {"[Debug] Function:      \t(anonymous namespace)::CrashHere()\r\n",
                             " std::terminate()+0x", "(libstdc++.so.6.", "(libc.so.6)\r\n",
                             "[Debug] Modules:\r\n", "[Debug] Realm folder: the script host's ready text",
                             "[Debug] -- PrintErrorInfo() end --\r\n"})
        EXPECT_NE(report.find(text), std::string::npos) << text;
    // The offset is from the start of std::terminate, not of its library.
    const size_t nTerminate = report.find(" std::terminate()+0x");
    if (nTerminate != std::string::npos) {
        EXPECT_LT(std::stoul(report.substr(nTerminate + 20, 8), nullptr, 16), 0x100u) << report.substr(nTerminate, 60);
    }
    EXPECT_FALSE(std::filesystem::exists(folder + "/allocations-after-fault"))
        << ReadText(folder + "/allocations-after-fault");
    std::filesystem::remove_all(folder);
#else
    GTEST_SKIP() << "needs the address sanitizer's allocation hooks";
#endif
}

TEST(CrashGuard, FaultInChildWritesSymbolisedReport)
{
    std::string out, err;
    const std::string folder = RunCrashChild("DISABLED_Faults", out, err);
    ASSERT_FALSE(folder.empty());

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

// Frames in a shared library that the executable's symbols do not hold are
// named from the library's dynamic symbols: the nearest symbol whose sized
// range holds the address, with the offset into it and the library's file.
TEST(CrashGuard, RunTimeFramesAreNamedFromTheLibrarysSymbols)
{
    std::string out, err;
    const std::string folder = RunCrashChild("DISABLED_FaultsThroughTheRunTime", out, err);
    ASSERT_FALSE(folder.empty());
    const std::string report = ReadText(folder + "/crash.log");
    ASSERT_FALSE(report.empty()) << out << err;
    const struct {
        const char* function;
        const char* library;
    } frames[] = {{" std::terminate()+0x", " (libstdc++.so"}, {" __libc_start_main+0x", " (libc.so"}};
    for (const auto& f : frames) {
        const size_t nAt = report.find(f.function);
        ASSERT_NE(nAt, std::string::npos) << f.function << "\n" << report;
        const std::string line = report.substr(nAt, report.find("\r\n", nAt) - nAt);
        EXPECT_LT(std::stoul(line.substr(std::strlen(f.function), 8), nullptr, 16), 0x100u) << line;
        EXPECT_NE(line.find(f.library), std::string::npos) << line;
    }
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

// Without a map file the executable's symbols, once read, serve every new
// map path: a path change reads and demangles them again no more (the
// start-up changes the path twice). The mark put on one record survives.
TEST(CrashGuard, AMapPathWithoutAFileKeepsTheExecutablesSymbols)
{
    ZUB::Debug::InstallCrashHandler();
    ASSERT_TRUE(ZUB::LoadExecutableSymbols());
    const uint64_t nAddress = reinterpret_cast<uint64_t>(&CrashHere) + 1;
    ZUB::TAddress* pRecord = const_cast<ZUB::TAddress*>(ZUB::FindSymbol(nAddress));
    ASSERT_NE(pRecord, nullptr);
    const std::string name = pRecord->m_szName;
    std::snprintf(pRecord->m_szName, sizeof pRecord->m_szName, "%s", "marked");
    static int s_nCall = 0;
    const std::string folder = "/nonexistent-map-folder-" + std::to_string(getpid()) + "-" + std::to_string(++s_nCall);
    ZUB::Debug::SetCrashSettings(nullptr, folder.c_str(), nullptr);
    EXPECT_EQ(std::string(ZUB::Debug::GetMapFilePath()).rfind(folder + "/", 0), 0u) << "the path changed";
    const ZUB::TAddress* pAfter = ZUB::FindSymbol(nAddress);
    ASSERT_NE(pAfter, nullptr);
    EXPECT_STREQ(pAfter->m_szName, "marked");
    EXPECT_TRUE(ZUB::HasExecutableSymbols());
    std::snprintf(const_cast<ZUB::TAddress*>(pAfter)->m_szName, sizeof pAfter->m_szName, "%s", name.c_str());
}

// The report's module list reads /proc/self/maps, whose length nobody knows
// before it is read, into a fixed buffer: a longer file is cut to the
// buffer and stays NUL-terminated inside it. The buffers are heap blocks of
// exactly their size, so the address sanitizer sees a byte written past one.
TEST(CrashGuard, TheMemoryMapIsReadIntoItsBufferAndNoFurther)
{
    char tmpl[] = "/tmp/zub-maps-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string path = std::string(tmpl) + "/maps";
    std::string text;
    for (int i = 0; text.size() < 20000; ++i)
        text += std::to_string(i) + "-ffff r-xp 00000000 08:01 42 /usr/lib/libexample.so\n";
    std::ofstream(path, std::ios::binary) << text;
    const struct {
        size_t nBuffer;
        long nRead;
    } cases[] = {{1, 0}, {2, 1}, {4096, 4095}, {text.size(), long(text.size()) - 1},
                 {text.size() + 1, long(text.size())}, {text.size() + 100, long(text.size())}};
    for (const auto& c : cases) {
        std::unique_ptr<char[]> buffer(new char[c.nBuffer]);
        std::memset(buffer.get(), 'x', c.nBuffer);
        EXPECT_EQ(ZUB::Debug::ReadTextForReport(path.c_str(), buffer.get(), c.nBuffer), c.nRead) << c.nBuffer;
        EXPECT_EQ(std::string(buffer.get()), text.substr(0, size_t(c.nRead))) << c.nBuffer;
    }
    char one[8];
    EXPECT_EQ(ZUB::Debug::ReadTextForReport((path + "-missing").c_str(), one, sizeof one), -1);
    EXPECT_EQ(ZUB::Debug::ReadTextForReport(path.c_str(), one, 0), -1);
    // The process's own map, longer than a small buffer.
    std::unique_ptr<char[]> small(new char[256]);
    EXPECT_EQ(ZUB::Debug::ReadTextForReport("/proc/self/maps", small.get(), 256), 255);
    EXPECT_EQ(std::strlen(small.get()), 255u);
    std::filesystem::remove_all(tmpl);
}

// The report shows the code at the fault and the stack above it as the
// faulting thread had them: two rows of the 32 bytes from the faulting
// instruction on (the same bytes this process has at the same place in
// the same function), and 1 KB of stack from the stack pointer, in 64 rows
// of 16 bytes, each row's address 16 above the last.
TEST(CrashGuard, TheReportShowsTheCodeAtTheFaultAndTheStackAboveIt)
{
    std::string out, err;
    const std::string folder = RunCrashChild("DISABLED_Faults", out, err);
    ASSERT_FALSE(folder.empty());
    const std::string report = ReadText(folder + "/crash.log");
    std::filesystem::remove_all(folder);
    std::vector<std::string> lines;
    std::istringstream in(report);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line.substr(0, line.find('\r')));
    const auto find = [&](const std::string& text) {
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].find(text) != std::string::npos)
                return i;
        return lines.size();
    };
    const auto hexRow = [](const unsigned char* p, size_t n) {
        std::string row;
        char cell[4];
        for (size_t i = 0; i < n; ++i) {
            std::snprintf(cell, sizeof cell, "%02x ", p[i]);
            row += cell;
        }
        return row;
    };
    const std::string prefix = "[Debug] ";
    // The faulting instruction's offset in CrashHere, and the bytes there.
    const size_t nFired = find("CrashHere()+0x");
    ASSERT_LT(nFired, lines.size()) << report;
    const std::string& fired = lines[nFired];
    const size_t nOffset = std::stoul(fired.substr(fired.find("CrashHere()+0x") + 14), nullptr, 16);
    const auto* pCode = reinterpret_cast<const unsigned char*>(&CrashHere) + nOffset;
    // The calls go on with the caller of the faulting function: none of the
    // handler's own frames come between.
    ASSERT_LT(nFired + 1, lines.size());
    EXPECT_NE(lines[nFired + 1].find("ZUB::Debug::ProtectedCallNoArg("), std::string::npos) << lines[nFired + 1];
    // The module list gives the executable's load address: the faulting
    // address less CrashHere's distance from the start of the executable.
    Dl_info self{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&CrashHere), &self), 0);
    const unsigned long long nFault = std::stoull(fired.substr(prefix.size()), nullptr, 16);
    const unsigned long long nDistance =
        reinterpret_cast<uintptr_t>(&CrashHere) - reinterpret_cast<uintptr_t>(self.dli_fbase);
    char loaded[64];
    std::snprintf(loaded, sizeof loaded, "ZUB_tests, loaded at 0x%llx, size ", nFault - nOffset - nDistance);
    EXPECT_NE(report.find(loaded), std::string::npos) << loaded << "\n" << report;
    const size_t nCode = find("CS:RIP:");
    ASSERT_LT(nCode + 2, lines.size()) << report;
    EXPECT_EQ(lines[nCode + 1], prefix + hexRow(pCode, 16));
    EXPECT_EQ(lines[nCode + 2], prefix + hexRow(pCode + 16, 16));
    // The stack rows from the stack pointer up.
    const size_t nRegisters = find(" RSP=");
    ASSERT_LT(nRegisters, lines.size()) << report;
    const std::string& registers = lines[nRegisters];
    const unsigned long long nSp = std::stoull(registers.substr(registers.find(" RSP=") + 5), nullptr, 16);
    const size_t nStack = find("[Debug] Stack:");
    ASSERT_LT(nStack, lines.size()) << report;
    size_t nRows = 0;
    for (size_t i = nStack + 1; i < lines.size() && lines[i] != prefix; ++i, ++nRows) {
        char address[32];
        std::snprintf(address, sizeof address, "%llx: ", nSp + 16 * nRows);
        ASSERT_EQ(lines[i].rfind(prefix + address, 0), 0u) << lines[i];
        const std::string bytes = lines[i].substr(prefix.size() + std::strlen(address), 48);
        for (size_t b = 0; b < 16; ++b)
            EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(bytes[3 * b])) && bytes[3 * b + 2] == ' ')
                << "byte " << b << " of " << lines[i];
    }
    EXPECT_EQ(nRows, 64u);
}

TEST(CrashGuard, ExceptionNames)
{
    EXPECT_STREQ(ZUB::Debug::GetExceptionName(0xC0000005), "Access violation");
    EXPECT_STREQ(ZUB::Debug::GetExceptionName(0xC00000FD), "Stack overflow");
    EXPECT_STREQ(ZUB::Debug::GetExceptionName(0x80000002), "Datatype misalignment");
    EXPECT_STREQ(ZUB::Debug::GetExceptionName(0x12345678), "Unknown exception");
}

} // namespace
