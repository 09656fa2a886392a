/*
 * Runs small Lua programs under the script profiler and checks the HTML report, the behaviour of
 * the coroutine functions, and the formatting of times and rows. A script calls profiler.start and
 * profiler.stop, then Report reads the file back as text for the tests to search. The last test
 * calls the formatting functions directly, without a Lua state.
 */
#include "ZOK/lua/luaProfiler.h"

#include "luaTestUtil.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

class LuaProfiler : public ZOKTest::LuaHostTest {
protected:
    void SetUp() override
    {
        LuaHostTest::SetUp();
        for (lua_CFunction pfnOpen : {luaopen_base, luaopen_string, ZOK::OpenProfilerLib}) {
            lua_pushcfunction(L, pfnOpen);
            lua_call(L, 0, 0);
        }
        // The folder has to be there when the report is written, since opening a file does not
        // create its folders.
        std::filesystem::create_directories(m_folder / "Write");
    }
    std::string Report()
    {
        // Without a report the stream fails to open and the result is an empty string.
        std::ifstream in(m_folder / "Write" / "profile.html");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    size_t Count(const std::string& text, const std::string& what)
    {
        size_t n = 0;
        // The search resumes one character after the last match, so overlapping matches count too.
        for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1))
            ++n;
        return n;
    }
};

// The call counts are known: leaf runs twice through middle and once in the coroutine, and fact(5)
// enters fact five times. The first resume yields leaf(10), which is 55; the second passes 4 in as
// b and gets 5.
const char* const kWork = R"(
function leaf(n) local s = 0 for i = 1, n do s = s + i end return s end
function middle() return leaf(200) + leaf(300) end
function fact(n) if n <= 1 then return 1 end return n * fact(n - 1) end
function run()
    middle()
    fact(5)
    local co = coroutine.create(function(a)
        local b = coroutine.yield(leaf(a))
        return b + 1
    end)
    local ok, v = coroutine.resume(co, 10)
    assert(ok and v == 55)
    local ok2, w = coroutine.resume(co, 4)
    assert(ok2 and w == 5)
    assert(coroutine.status(co) == "dead")
end
)";

TEST_F(LuaProfiler, ReportListsEveryFunctionInBothTables)
{
    // Defining the functions before start keeps this chunk out of the measurement.
    Run(kWork);
    Run("assert(profiler.start() == true) run() profiler.stop()");
    const std::string report = Report();
    ASSERT_FALSE(report.empty());
    // A backward search from position 0 can match only there, so this tests how the report begins.
    EXPECT_EQ(report.rfind("\t<head>\n\t\t<style type=\"text/css\">", 0), 0u);
    EXPECT_NE(report.find("Total profiled time :\t\t\t<td align = \"right\">"), std::string::npos);
    EXPECT_EQ(Count(report, "<a name = \"lua_local\"></a><br/>"), 1u);
    EXPECT_EQ(Count(report, "<a name = \"lua_total\"></a><br/>"), 1u);
    EXPECT_EQ(Count(report, "<th colspan=\"4\">Local time"), 1u);
    EXPECT_EQ(Count(report, "<th colspan=\"4\">Total time"), 1u);
    // The expected count is two because the local and the total table each have a row for the
    // function.
    for (const char* szLabel : {"leaf - ", "middle - ", "fact - ", "run - ", "start - C/C++ export\n",
                                "resume - C/C++ export\n"})
        EXPECT_EQ(Count(report, "<td align = \"left\">\n" + std::string(szLabel)), 2u) << szLabel;
    // leaf ran twice from middle and once in the coroutine; fact five
    // times, recursively.
    const size_t nLeaf = report.find("<td align = \"left\">\nleaf - ");
    ASSERT_NE(nLeaf, std::string::npos);
    EXPECT_NE(report.find("<td align = \"right\">\n3\t\t\t</td>", nLeaf), std::string::npos);
    EXPECT_TRUE(ZOKTest::Console().empty());
}

TEST_F(LuaProfiler, SecondStartKeepsTheRunningMeasurement)
{
    Run(kWork);
    // leaf runs twice before the second start and once after it. A count of 3 shows that this
    // start kept the measurement; a reset would leave 1 and no row for middle.
    Run(R"(
profiler.start()
middle()
assert(profiler.start() == true)
leaf(5)
assert(profiler.stop() == nil)
local r, message = profiler.stop()
assert(r == nil and message == "the profiler is stopped already")
)");
    const std::string report = Report();
    EXPECT_EQ(Count(report, "<td align = \"left\">\nmiddle - "), 2u);
    const size_t nLeaf = report.find("<td align = \"left\">\nleaf - ");
    ASSERT_NE(nLeaf, std::string::npos);
    EXPECT_NE(report.find("<td align = \"right\">\n3\t\t\t</td>", nLeaf), std::string::npos);
}

TEST_F(LuaProfiler, CoroutineReplacementsKeepTheStandardBehaviour)
{
    // print is a C function, which create must refuse. The text from error carries a position
    // prefix, so it is searched for, while the dead coroutine message is compared whole.
    Run(R"(
profiler.start()
profiler.stop()
assert(not pcall(coroutine.create, print))
local ok, message = pcall(coroutine.create, print)
assert(string.find(message, "Lua function expected", 1, true), message)
ok, message = pcall(coroutine.resume, 5)
assert(string.find(message, "coroutine expected", 1, true), message)
local co = coroutine.create(function() error("inside") end)
local r, e = coroutine.resume(co)
assert(r == false and string.find(e, "inside"))
r, e = coroutine.resume(co)
assert(r == false and e == "cannot resume dead coroutine", e)
local co2 = coroutine.create(function(...) return select("#", ...), ... end)
local okay, n, a, b = coroutine.resume(co2, "x", "y")
assert(okay and n == 2 and a == "x" and b == "y")
)");
}

TEST(ProfilerReport, TimesAndRows)
{
    struct Case {
        uint64_t m_nTicks;
        const char* m_szValue;
    };
    // At 1000000000 ticks a second one tick is a nanosecond. The unit changes at exactly 1000 of
    // the smaller one, so 999999000 ticks remain 999.999ms.
    const Case cases[] = {
        {2500000000ull, "2.500s"}, {1000000000ull, "1.000s"}, {999999000ull, "999.999ms"},
        {1500000ull, "1.500ms"},   {2000ull, "2.000us"},      {999ull, "999.000ns"},
        {0, "0.000ns"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZOK::ProfilerFormatTime(c.m_nTicks, 1000000000ull),
                  std::string("\t\t\t<td align = \"right\">\n\t\t\t") + c.m_szValue + "\n\t\t\t</td>\n");

    ZOK::ProfilerReportEntry entry{"f - =[C]", 10, 40, 30, 80, 0};
    // A whole time of 0 must give 0% and not divide by it.
    const std::string row = ZOK::ProfilerTableRow(entry, true, 0, 1000000000ull);
    EXPECT_NE(row.find("<td align = \"left\">\nf - C/C++ export\n"), std::string::npos) << row;
    EXPECT_NE(row.find("\t\t\t 0%\n"), std::string::npos) << row;
    EXPECT_NE(row.find("\n\t\t\tNA\n"), std::string::npos) << row;

    entry.m_nCalls = 2;
    // 80 of 160 ticks make 50%.
    const std::string total = ZOK::ProfilerTableRow(entry, false, 160, 1000000000ull);
    EXPECT_NE(total.find("\t\t\t50%\n"), std::string::npos) << total;
    EXPECT_NE(total.find("40.000ns"), std::string::npos) << total;
    EXPECT_NE(total.find("80.000ns"), std::string::npos) << total;
}

} // namespace
