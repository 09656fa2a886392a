/*
 * Checks the script functions that report file access: a file is opened and read through a root
 * that records what passes through it, and then the load order and the log must name it. The
 * fixture stacks that layer on the native file system and makes it the root before the functions
 * are registered. A failed dump comes back as nil and an error text, a call without its argument
 * as no result.
 */
#include "ZOK/app/appLuaTables.h"

#include <fstream>
#include <sstream>

#include "ZUB/fs/fsStats.h"
#include "tests/ZOK/lua/luaTestUtil.h"

namespace {

// A statistics layer over the native file system as the root.
class StatDiagnostics : public ZOKTest::LuaHostTest {
protected:
    void SetUp() override
    {
        LuaHostTest::SetUp();
        ZUB::RCPtr<ZUB::IFileSystem> pNative;
        ASSERT_EQ(ZUB::CreateNativeFS(pNative), nullptr);
        ASSERT_EQ(ZUB::CreateStatFS(m_pStats, pNative), nullptr);
        ZUB::FS::SetRoot(ZUB::RCPtr<ZUB::IFileSystem>(m_pStats.Get()));
        ZOK::RegisterGeneralGlobalsLua(L);
    }
    std::string Read(const char* szName)
    {
        std::ifstream in(m_folder / szName, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    ZUB::RCPtr<ZUB::IStatFS> m_pStats;
};

TEST_F(StatDiagnostics, ReportLogAndLoadOrderComeFromTheStatisticsLayer)
{
    Write("read.txt", "some bytes");
    ZUB::RCPtr<ZUB::IBlock> pFile;
    // Read through the root, not with a plain stream, or the layer would have nothing to report.
    ASSERT_EQ(ZUB::FS::Open(pFile, "read.txt", ZUB::FS::ofRead), nullptr);
    char buffer[4];
    ASSERT_EQ(pFile->Read(0, buffer, sizeof buffer), nullptr);
    pFile = nullptr;
    Run("assert(GetFsStats() ~= \"can't find StatsFS!\" and GetFsStats() ~= '')\n"
                "assert(select('#', SaveLoadOrder('order.txt')) == 0)\n"
                "assert(select('#', DumpFsLog('log.txt')) == 0)\n"
                "local none, err = DumpFsLog('no/such/folder/log.txt')\n"
                "assert(none == nil and type(err) == 'string' and err ~= '')\n"
                "assert(select('#', DumpFsLog()) == 0, 'a bad call returns nothing')");
    EXPECT_NE(Read("order.txt").find("read.txt"), std::string::npos) << Read("order.txt");
    EXPECT_NE(Read("log.txt").find("read.txt"), std::string::npos) << Read("log.txt");
}

} // namespace
