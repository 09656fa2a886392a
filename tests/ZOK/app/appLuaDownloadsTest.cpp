/*
 * Drives the script functions for downloads and bug reports through a Lua state, with a test web
 * server as the source and a folder on disk as the target. A test begins a transfer, polls until
 * it no longer runs, then ends it, which either delivers the file or drops it. A finished or
 * failed transfer still counts as the current one until DownloadEnd takes it, so each begin has to
 * be paired with an end. C++ and the scripts share the globals `base` and `running`.
 */
#include "ZOK/app/appLuaTables.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/ZOK/lua/luaTestUtil.h"
#include "tests/ZUB/core/webTestServer.h"

namespace {

class Downloads : public ZOKTest::LuaHostTest {
protected:
    void SetUp() override
    {
        LuaHostTest::SetUp();
        // Needed before any download: the temporary file is kept here, and DownloadEnd refuses a
        // destination whose folder does not exist.
        std::filesystem::create_directories(m_folder / "AppData");
        ZOK::RegisterAppExportsLua(L);
        // A global rather than a local, so that every later chunk can build its addresses from it.
        Run(("base = '" + m_Server.Url("") + "'").c_str());
    }
    void TearDown() override
    {
        // Leaves no download behind for the next test.
        ZOK::RunLuaString(L, "DownloadEnd()");
        LuaHostTest::TearDown();
    }
    // Waits until the current download has stopped running.
    void WaitForDownload()
    {
        // At 2 ms a round, this gives up after at least 20 seconds.
        for (int i = 0; i < 10000; ++i) {
            Run("running = DownloadStatus()");
            lua_getglobal(L, "running");
            // With no current download the call returns nothing, so `running` is nil, which also
            // reads as false and ends the wait.
            const bool bRunning = lua_toboolean(L, -1);
            lua_pop(L, 1);
            if (!bRunning)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // FAIL returns from this helper only; the calling test carries on with its next line.
        FAIL() << "the download did not end";
    }
    std::string Read(const char* szName)
    {
        // Binary mode keeps the bytes as they are for the comparison; a file that cannot be opened
        // reads as an empty string.
        std::ifstream in(m_folder / szName, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool Exists(const char* szName) { return std::filesystem::exists(m_folder / szName); }

    TestServer m_Server;
};

TEST_F(Downloads, FinishedDownloadIsCopiedOnlyUnderAppData)
{
    // select('#') counts the results, which tells a call that returns nothing from one that
    // returns nil.
    Run("assert(select('#', DownloadStatus()) == 0 and select('#', DownloadSize()) == 0)\n"
        "assert(select('#', DownloadEnd('AppData/x')) == 0, 'nothing to end')\n"
        "assert(DownloadBegin(base .. '/big', 300000) == true)");
    Run("assert(select('#', DownloadBegin(base .. '/big', 300000)) == 0, 'one at a time')");
    EXPECT_EQ(ZOKTest::Console().back(),
              "Only one download can be executed at the same time! Stop or wait for the finish previous one.");
    WaitForDownload();
    Run("local running, failed = DownloadStatus()\n"
        "assert(running == false and failed == false and DownloadSize() == 300000)");
    // Outside "AppData/", through "..", or into a folder that does not exist:
    // nil and a text, and the download stays for the next try.
    Run("for _, bad in ipairs({ 'big.bin', 'AppData/../big.bin', 'AppData\\\\..\\\\big.bin', 'AppData/', 'AppData/none/big.bin' }) do\n"
        "  local ok, err = DownloadEnd(bad)\n"
        "  assert(ok == nil and type(err) == 'string' and err ~= '', bad)\n"
        "end\n"
        "assert(DownloadEnd('AppData/./big.bin') == true)\n"
        "assert(select('#', DownloadStatus()) == 0, 'the download is gone')");
    EXPECT_EQ(Read("AppData/big.bin"), TestServer::BigBody());
    EXPECT_FALSE(Exists("big.bin"));
    EXPECT_FALSE(Exists("AppData/download.tmp"));
}

TEST_F(Downloads, FailedOrAbandonedDownloadsGiveFalse)
{
    // A missing file, a longer body and a shorter one all fail.
    for (const char* szCall : {"DownloadBegin(base .. '/missing', 12)", "DownloadBegin(base .. '/big', 1000)",
                               "DownloadBegin(base .. '/stream', 300001)"}) {
        // Begin gives true even for these; the failure shows only in the status. For example, /big
        // sends 300000 bytes where 1000 were announced.
        Run((std::string("assert(") + szCall + " == true)").c_str());
        WaitForDownload();
        Run("local running, failed = DownloadStatus()\n"
            "assert(running == false and failed == true)\n"
            "assert(DownloadEnd('AppData/got.bin') == false)");
        // The DownloadEnd above also released the failed transfer, so the next round can begin.
        EXPECT_FALSE(Exists("AppData/got.bin")) << szCall;
    }
    // Abandoned without a destination: false, and the temporary file goes.
    Run("assert(DownloadBegin(base .. '/empty', 0) == nil)");
    // Beginning here also shows that the refused zero-size call left no download behind.
    Run("assert(DownloadBegin(base .. '/big', 300000) == true)");
    WaitForDownload();
    EXPECT_TRUE(Exists("AppData/download.tmp"));
    Run("assert(DownloadEnd() == false)");
    EXPECT_FALSE(Exists("AppData/download.tmp"));
    // Still running: false, and the transfer is cancelled.
    Run("assert(DownloadBegin(base .. '/slow', 1000000) == true)\n"
        "assert(DownloadEnd('AppData/slow.bin') == false)\n"
        "assert(select('#', DownloadStatus()) == 0)");
    EXPECT_FALSE(Exists("AppData/slow.bin"));
    // Only web addresses; bad calls return nothing.
    Run("local ok, err = DownloadBegin('file:///etc/passwd', 10)\n"
        "assert(ok == nil and type(err) == 'string')\n"
        "assert(select('#', DownloadBegin(base)) == 0 and select('#', DownloadBegin('', 10)) == 0)");
}

TEST_F(Downloads, BugReportsNeverStart)
{
    // The call succeeds yet nothing runs or fails afterwards. Four and five arguments are
    // accepted, while three return nothing.
    Run("assert(ReportBugBegin('http://127.0.0.1/', 'subject', 'text', 'user') == true)\n"
        "local running, failed = ReportBugStatus()\n"
        "assert(running == false and failed == false)\n"
        "assert(ReportBugBegin('a', 'b', 'c', 'd', 'e') == true, 'no report exists, so a second begins')\n"
        "assert(select('#', ReportBugBegin('a', 'b', 'c')) == 0)\n"
        "ReportBugEnd()");
}

} // namespace
