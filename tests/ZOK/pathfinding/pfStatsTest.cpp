// The measuring wrapper: it forwards, counts requests by distance and logs
// the histogram when it goes.
#include "ZOK/pathfinding/pfStats.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "pfTestRealm.h"

namespace {

using ZOKTest::Query;
using ZUB::Point;

// Opens a log in a temporary folder for the test.
class PFStatsLog : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the trailing XXXXXX in place, so the template has to be a writable
        // array and not a pointer to a literal.
        char szTemplate[] = "/tmp/pfstats-XXXXXX";
        ASSERT_NE(mkdtemp(szTemplate), nullptr);
        m_Folder = szTemplate;
        ZUB::Debug::OpenLog((m_Folder + "/").c_str(), "", "");
    }
    void TearDown() override
    {
        // The log is finished with before the folder that holds it is deleted.
        ZUB::Debug::Done();
        std::filesystem::remove_all(m_Folder);
    }
    std::string Log()
    {
        // Flushes first, so that lines logged just before are in the file when it is read back.
        ZUB::Debug::FlushLog();
        std::ifstream in(ZUB::Debug::GetLogFileName());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string m_Folder;
};

TEST_F(PFStatsLog, CountsRequestsByDistanceAndLogsThemWhenDestroyed)
{
    ZOKTest::PFRealm world;
    auto* pStats = new ZOK::StatsPathfinder(new ZOK::StraightLinePF(world.m_pRealm));
    EXPECT_EQ(pStats->GetData(), world.m_pRealm);
    // By distance, 0 and 9 fall in [0,10), 10 and 19 in [10,20), 20 in [20,40) and 40 in [40,80).
    for (int32_t d : {0, 9, 10, 19, 20, 40}) {
        std::unique_ptr<ZOK::IPath> pPath(pStats->FindPathToPoint(Point(100, 100), Point(100 + d, 100), Query()));
        EXPECT_NE(pPath, nullptr) << "forwarded";
    }
    // The offset is (0, 40, 30), so the distance is sqrt(1600 + 900) = 50. That adds a second
    // request to [40,80) and makes seven in all.
    const Point dest(100, 140, 30);
    delete pStats->FindPath(Point(100, 100, 0), &dest, &dest + 1, Query());
    EXPECT_EQ(pStats->GetHistogram(), (std::vector<int32_t>{2, 2, 1, 2})) << "3-D: 50 away";
    // From 10 on, each range doubles, so bucket 29 starts at 10 * 2^28 = 2684354560 and its end,
    // 10 * 2^29, lies beyond 32 bits.
    EXPECT_EQ(ZOK::StatsPathfinder::GetBucket(0xFFFFFFFFu), 29u);
    // The histogram is logged on destruction, so the wrapper has to go before the log is read.
    delete pStats;
    const std::string log = Log();
    for (const char* sz : {"2 pathfinding requests in range [0,10)", "2 pathfinding requests in range [10,20)",
                           "1 pathfinding requests in range [20,40)", "2 pathfinding requests in range [40,80)",
                           "TOTAL pathfinding requests: 7"})
        EXPECT_NE(log.find(sz), std::string::npos) << sz << "\n" << log;
}

TEST_F(PFStatsLog, LogsNothingWithoutRequests)
{
    ZOKTest::PFRealm world;
    delete new ZOK::StatsPathfinder(new ZOK::StraightLinePF(world.m_pRealm));
    EXPECT_EQ(Log().find("pathfinding requests"), std::string::npos);
}

} // namespace
