/*
 * Covers two facilities: the global list of statistics senders and the section profiler. Senders
 * enter the list when built and leave it when destroyed, which is tried in order, from several
 * threads and at program exit. The profiler is mostly run on a clock the test sets by hand, so
 * that ticks and milliseconds, and with them each figure in the table and HTML reports, are exact.
 * Only the test of processor pinning uses the real clock.
 */
#include "ZUB/core/crStats.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <sched.h>
#include <string>
#include <thread>
#include <vector>

namespace {

class Sender : public ZUB::StatsSender {
public:
    explicit Sender(int32_t nKey) : StatsSender(nKey) {}
    int GetStats(float, void*, int, char*, int) override { return 0; }
};

TEST(StatsSender, ListIsOrderedByKeyThenRegistration)
{
    // b has the lowest key and comes first; a and c share key 100 and keep the order in which they
    // were built.
    Sender a(100), b(50), c(100);
    std::vector<ZUB::StatsSender*> senders;
    ZUB::GetStatsSenders(senders);
    EXPECT_EQ(senders, (std::vector<ZUB::StatsSender*>{&b, &a, &c}));
    {
        // Key 75 goes between 50 and 100, and the end of this scope takes it out again.
        Sender d(75);
        ZUB::GetStatsSenders(senders);
        EXPECT_EQ(senders, (std::vector<ZUB::StatsSender*>{&b, &d, &a, &c}));
    }
    ZUB::GetStatsSenders(senders);
    EXPECT_EQ(senders, (std::vector<ZUB::StatsSender*>{&b, &a, &c}));
    EXPECT_FALSE(a.GetFlag());
    EXPECT_STREQ(a.GetTitle(), "");
}

TEST(StatsSender, SendersOfManyThreads)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                Sender s(t * 10 + i % 7);
        });
    for (std::thread& t : threads)
        t.join();
    std::vector<ZUB::StatsSender*> senders;
    ZUB::GetStatsSenders(senders);
    // An entry left behind would point to a destroyed sender.
    EXPECT_TRUE(senders.empty());
}

// Built before the library's statics, so destroyed after the senders list.
struct LateSenderHolder {
    Sender* m_pSender = nullptr;
    // Outside the death test the pointer stays null, and deleting null does nothing.
    ~LateSenderHolder() { delete m_pSender; }
};
// Statics are destroyed in reverse order of construction. Priority 101 is the earliest open to
// programs, as the numbers up to 100 are reserved for the implementation.
__attribute__((init_priority(101))) LateSenderHolder g_LateSender;

// A sender destroyed after the list is gone at exit leaves the list alone;
// touching the destroyed list would fail under the address sanitizer.
TEST(StatsSenderDeathTest, DestroyedAfterTheListAtExit)
{
    // In this style the child process runs the test binary anew, so it does not depend on the
    // threads of the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The sender is created in the child only. std::exit runs the static destructors there, and
    // exit code 0 shows that they got through.
    EXPECT_EXIT(
        {
            g_LateSender.m_pSender = new Sender(1);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// A profiler on a clock the test moves by hand.
class FakeProfiler : public ZUB::Profiler {
public:
    // Ticks time the sections; milliseconds give the elapsed time from which a report derives the
    // tick rate. The test must move both itself.
    uint64_t m_nTicks = 0;
    uint64_t m_nMs = 0;

protected:
    uint64_t ReadTicks() override { return m_nTicks; }
    uint64_t ReadMilliseconds() override { return m_nMs; }
};

// Runs a section for nTicks.
void Time(FakeProfiler& p, int nIndex, uint64_t nTicks)
{
    p.BeginSection(nIndex);
    p.m_nTicks += nTicks;
    p.EndSection(nIndex);
}

TEST(Profiler, SectionsCountMinMaxAndTotal)
{
    FakeProfiler p;
    int s = p.AddSection("draw", "Render");
    int never = p.AddSection("idle", "Render");
    p.Start();
    Time(p, s, 30);
    Time(p, s, 10);
    Time(p, s, 20);
    // Left open on purpose, so that Stop has a section to end.
    p.BeginSection(never);
    EXPECT_TRUE(p.IsRunning());
    // The reference is used again after the restart below, which resets the sections in place.
    const ZUB::ProfileSection& sec = p.GetSection(static_cast<size_t>(s));
    EXPECT_EQ(sec.m_nCount, 3);
    EXPECT_EQ(sec.m_nMinTicks, 10u);
    EXPECT_EQ(sec.m_nMaxTicks, 30u);
    EXPECT_EQ(sec.m_nTotalTicks, 60u);
    // Stop ends the open section.
    p.m_nTicks += 5;
    p.m_nMs = 1;
    p.Stop();
    EXPECT_FALSE(p.IsRunning());
    EXPECT_EQ(p.GetSection(static_cast<size_t>(never)).m_nCount, 1);
    EXPECT_EQ(p.GetSection(static_cast<size_t>(never)).m_nTotalTicks, 5u);
    // 60 ticks of the first section and 5 of the one that Stop closed.
    EXPECT_EQ(p.GetCountedTicks(), 65u);
    EXPECT_EQ(p.GetElapsedMs(), 1u);
    // Start again resets every section.
    p.Start();
    EXPECT_EQ(sec.m_nCount, 0);
    // With no measurement yet, the minimum holds a marker instead of 0, which would pass for a
    // real shortest time.
    EXPECT_EQ(sec.m_nMinTicks, ZUB::ProfileSection::kNoMinimum);
    EXPECT_EQ(sec.m_nTotalTicks, 0u);
    p.Stop();
}

TEST(Profiler, StartPinsTheThreadToOneProcessorUntilStop)
{
    cpu_set_t before;
    // Process id 0 means the calling thread, which is the one that Start pins.
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    ZUB::Profiler p;
    p.Start();
    cpu_set_t during;
    ASSERT_EQ(sched_getaffinity(0, sizeof during, &during), 0);
    EXPECT_EQ(CPU_COUNT(&during), 1);
    p.Stop();
    cpu_set_t after;
    ASSERT_EQ(sched_getaffinity(0, sizeof after, &after), 0);
    // The whole earlier set of processors must be back, not just more than one.
    EXPECT_TRUE(CPU_EQUAL(&before, &after));
}

TEST(Profiler, HtmlOrTableByName)
{
    // The ending is compared without regard to case, and at least one character must stand before
    // it, so ".htm" alone counts as a table name.
    struct Case {
        const char* szName;
        bool bHtml;
    } cases[] = {{"p.htm", true}, {"Profile.HTML", true}, {"x.Htm", true}, {"p.csv", false},
                 {"p.h", false},   {".htm", false},        {"", false},      {"htm", false}};
    for (const Case& c : cases)
        EXPECT_EQ(ZUB::Profiler::IsHtmlName(c.szName), c.bHtml) << c.szName;
}

TEST(Profiler, TableReport)
{
    FakeProfiler p;
    // The quotes in the name test the escaping: inside a quoted table field they are doubled.
    int a = p.AddSection("say \"hi\"", "Lua");
    int b = p.AddSection("draw", "Render");
    p.AddSection("unused", "Render");
    p.Start();
    Time(p, a, 3000);
    Time(p, a, 1000);
    Time(p, b, 4000);
    p.m_nTicks = 10000;
    // 10000 ticks in 5000 microseconds give the rate of 2. The first section's 3000 and 1000 ticks
    // become 1500 and 500, with mean 1000 and total 2000, and its share is 4000 / 10000 = 0.4. The
    // section that was never called gets no row.
    p.m_nMs = 5; // 2 ticks per microsecond
    std::string report;
    p.Report("profile.csv", report);
    EXPECT_EQ(report,
              "0.005;(name);(called);(min time);(max time);(mean time);(total time);(total fraction);(percentage)\n"
              "2;;;;;;;;\n"
              "\"Lua\";\"say \"\"hi\"\"\";2;500;1500;1000;2000;0.40000;40.00\n"
              "\"Render\";\"draw\";1;2000;2000;2000;2000;0.40000;40.00\n");
    // The report restarted the running profiler.
    EXPECT_TRUE(p.IsRunning());
    EXPECT_EQ(p.GetSection(static_cast<size_t>(a)).m_nCount, 0);
    p.Stop();
}

TEST(Profiler, TableReportWithoutElapsedTime)
{
    FakeProfiler p;
    int a = p.AddSection("x", "g");
    p.Start();
    Time(p, a, 10);
    p.Stop();
    std::string report;
    p.Report("p.h", report);
    // Everything after the first line is compared. With 0 ms elapsed no rate can be computed, so
    // it is given as 1 and the rows are left out, although x was called.
    EXPECT_EQ(report.substr(report.find('\n') + 1), "1;;;;;;;;\n");
    EXPECT_FALSE(p.IsRunning());
}

// Records a failure that names the missing text, which a bare position comparison would not show.
size_t Find(const std::string& text, const std::string& what)
{
    size_t at = text.find(what);
    EXPECT_NE(at, std::string::npos) << what;
    return at;
}

TEST(Profiler, HtmlReportGroupsAndOrders)
{
    FakeProfiler p;
    int small = p.AddSection("small", "Alpha");
    int big = p.AddSection("big", "Alpha");
    int other = p.AddSection("other", "Zeta");
    p.AddSection("never", "Alpha");
    p.Start();
    Time(p, small, 500);           // 0.5 ms at 1000 ticks per ms
    Time(p, big, 2500000);         // 2.5 s
    // Mean (2500000 + 2000) / 2 = 1251000 us, and total 2502000 of 10000000 ticks, which is
    // 25.02%.
    Time(p, big, 2000);            // max 2.5 s, mean 1.251 s
    Time(p, other, 2);             // 2 us
    p.m_nTicks = 10000000;
    p.m_nMs = 10000;
    p.Stop();
    std::string html;
    p.Report("Report.HTM", html);
    // Searching backwards from position 0 can only match at the very start, so this tests the
    // beginning of the report.
    EXPECT_EQ(html.rfind("\t<head>\n\t\t<style type=\"text/css\">", 0), 0u);
    size_t links = Find(html, "<a href = \"#C\" >C functions  </a>");
    size_t anchor = Find(html, "<a name = \"C\" ></a></br>\n");
    // Groups in descending order: Zeta before Alpha; big before small.
    size_t zeta = Find(html, "Section" "Zeta name</th>\n");
    size_t alpha = Find(html, "SectionAlpha name</th>\n");
    size_t bigRow = Find(html, "\t\t\t<td align =\"left\">\nbig\t\t\t</td>\n");
    size_t smallRow = Find(html, "\t\t\t<td align =\"left\">\nsmall\t\t\t</td>\n");
    EXPECT_LT(links, anchor);
    EXPECT_LT(anchor, zeta);
    EXPECT_LT(zeta, alpha);
    EXPECT_LT(alpha, bigRow);
    EXPECT_LT(bigRow, smallRow);
    EXPECT_EQ(html.find("never"), std::string::npos);
    EXPECT_NE(html.find("\t\t<pr/>\n\t</table>\n<hr/>\n\t<table width=\"100%\""), std::string::npos);
    EXPECT_TRUE(html.ends_with("</td>\n\t\t</tr>\n\t\t<pr/>\n\t</table>\n<br/><hr/>\n"));
    // The big row: share, count and its three time cells.
    std::string row = html.substr(bigRow, smallRow - bigRow);
    EXPECT_NE(row.find("\t\t\t25.02%\n"), std::string::npos) << row;
    EXPECT_NE(row.find("\t\t\t<td align =\"right\">\n\t\t\t2\n\t\t\t</td>\n"), std::string::npos);
    EXPECT_NE(row.find("\t\t\t1.251s\n"), std::string::npos) << row;
    EXPECT_NE(row.find("\t\t\t2.500s\n"), std::string::npos) << row;
    EXPECT_NE(row.find("\t\t\t2.502s\n"), std::string::npos) << row;
    EXPECT_NE(html.find("\t\t\t500us\n"), std::string::npos);
    EXPECT_NE(html.find("\t\t\t2us\n"), std::string::npos);
}

TEST(Profiler, HtmlTimeCellUnits)
{
    FakeProfiler p;
    int ms = p.AddSection("ms", "g");
    int ns = p.AddSection("ns", "g");
    p.Start();
    // 1000000000 ticks in 1000 ms make one tick a nanosecond. The unit follows the size of the
    // value: 1500000 ns is shown as 1.500ms and 250 stays in ns.
    Time(p, ms, 1500000);  // 1.5 ms at 1e6 ticks per ms
    Time(p, ns, 250);      // 250 ns
    p.m_nTicks = 1000000000;
    p.m_nMs = 1000;
    p.Stop();
    std::string html;
    p.Report("x.html", html);
    EXPECT_NE(html.find("\t\t\t1.500ms\n"), std::string::npos);
    EXPECT_NE(html.find("\t\t\t250ns\n"), std::string::npos);
}

TEST(Profiler, HtmlReportWithoutSectionsIsTheHeadOnly)
{
    FakeProfiler p;
    p.AddSection("never", "g");
    std::string html;
    // The profiler was never started and its one section never called, so there is nothing to link
    // to or list.
    p.Report("x.html", html);
    EXPECT_EQ(html.find("<a "), std::string::npos);
    EXPECT_TRUE(html.ends_with("\t</head>\n"));
}

} // namespace
