/*
 * Records Lua source lines and checks how their texts come back out: through a callback, as the
 * result of LuaBacktraceDump and on stderr. Entries get in by a direct RecordLuaLine call or from
 * a running script through LuaLineDebugHook. The record is reached without a Lua state and is
 * shared by the tests, so the fixture empties it on both sides of each one.
 */
#include "ZOK/lua/luaBacktrace.h"

#include <gtest/gtest.h>

#include "tests/ZOK/lua/luaTestUtil.h"

#include <string>
#include <vector>

#include "Platform/ptDebugOutput.h"
#include "ZOK/lua/luaBase.h"

namespace {

using LuaHostTest = ZOKTest::LuaHostTest;

// Lives outside the fixture because the print callback captures nothing and so can reach only
// static storage.
std::vector<std::string>& Printed()
{
    static std::vector<std::string> s_aLines;
    return s_aLines;
}

// Returns a copy, so a result held by a test survives the clear() of the next call.
std::vector<std::string> PrintLines(int n)
{
    Printed().clear();
    ZOK::PrintLuaLines(n, [](const char* sz) { Printed().push_back(sz); });
    return Printed();
}

class LuaLineTraceTest : public LuaHostTest {
protected:
    void SetUp() override
    {
        LuaHostTest::SetUp();
        ZOK::ClearLuaLines();
    }
    void TearDown() override
    {
        ZOK::ClearLuaLines();
        LuaHostTest::TearDown();
    }
    // The native path the printer names a file of the temporary folder by.
    std::string Native(const char* szName) { return (m_folder / szName).string(); }
};

TEST_F(LuaLineTraceTest, RingKeepsTheLastThousandLines)
{
    EXPECT_TRUE(PrintLines(5).empty());
    // Five lines more than the ring holds: 1005 - 1000 = 5, so s1 to s5 are pushed out and s6
    // becomes the oldest.
    for (int i = 1; i <= 1005; ++i)
        ZOK::RecordLuaLine(("s" + std::to_string(i)).c_str(), i);
    const std::vector<std::string> all = PrintLines(5000);
    ASSERT_EQ(all.size(), 1000u);
    EXPECT_EQ(all.front(), "[Inline source] s6");
    EXPECT_EQ(all.back(), "[Inline source] s1005");
    EXPECT_EQ(PrintLines(0), std::vector<std::string>{"[Inline source] s1005"}) << "n is clamped to 1";
    EXPECT_EQ(PrintLines(2), (std::vector<std::string>{"[Inline source] s1004", "[Inline source] s1005"}));
}

TEST_F(LuaLineTraceTest, FileLinesAreReadThroughTheFileSystem)
{
    Write("data/crlf.lua", "first\r\nsecond\r\n\r\nfourth");
    std::string big;
    for (int i = 1; i <= 20000; ++i)
        big += "line number " + std::to_string(i) + "\n";
    ASSERT_GT(big.size(), 128u * 1024);
    Write("data/big.lua", big);

    struct Case {
        const char* szSource;
        int nLine;
        std::string expected; // empty: the entry is skipped
    } cases[] = {
        {"@data/crlf.lua", 2, Native("data/crlf.lua") + "(2): second"},
        {"@data/crlf.lua", 3, Native("data/crlf.lua") + "(3): "},
        {"@data/crlf.lua", 4, Native("data/crlf.lua") + "(4): fourth"},
        {"@data/crlf.lua", 5, Native("data/crlf.lua") + "(5): [Line number outside of file range]"},
        {"@data/crlf.lua", 0, Native("data/crlf.lua") + "(0): [Line number outside of file range]"},
        {"@data/big.lua", 1, Native("data/big.lua") + "(1): line number 1"},
        {"@data/big.lua", 19999, Native("data/big.lua") + "(19999): line number 19999"},
        {"@data/crlf.lua", 1, Native("data/crlf.lua") + "(1): first"},
        {"@data/missing.lua", 3, Native("data/missing.lua") + ": [File open error]"},
        {"@data/global/lualib.lua", 1, ""},
        {"@data/network/network.lua", 1, ""},
        {"@data/Global/LuaThread.lua", 1, Native("data/Global/LuaThread.lua") + ": [File open error]"},
        {"x = 1\ny = 2", 2, "[Inline source] x = 1\ny = 2"},
    };
    std::vector<std::string> expected;
    // Of the 13 recorded entries the two with an empty expectation print nothing at all, not even
    // a blank line, so 11 texts must come back in recording order.
    for (const Case& c : cases) {
        ZOK::RecordLuaLine(c.szSource, c.nLine);
        if (!c.expected.empty())
            expected.push_back(c.expected);
    }
    EXPECT_EQ(PrintLines(1000), expected);

    // Texts are made once and kept: a later change of the file does not show.
    Write("data/crlf.lua", "changed\nchanged\n");
    EXPECT_EQ(PrintLines(1000), expected);
    ZOK::RecordLuaLine("@data/crlf.lua", 2);
    EXPECT_EQ(PrintLines(1).front(), Native("data/crlf.lua") + "(2): changed");
}

TEST_F(LuaLineTraceTest, ScriptLineHookRecordsTheRunningLines)
{
    ZOK::RegisterBacktraceLua(L);
    const std::string text = "local a = 1\nlocal b = a + 1\nreturn b\n";
    Write("data/traced.lua", text);
    // The chunk is compiled with the file marker so that its lines name the
    // file, as scripts loaded by the engine's module loader do.
    ASSERT_EQ(luaL_loadbuffer(L, text.data(), text.size(), "@data/traced.lua"), 0);
    lua_setglobal(L, "traced");
    const char* szHookedRun = "debug.sethook(function(e, l) LuaLineDebugHook(nil, e, l, 'l') end, 'l')\n"
                              "traced()\n"
                              "debug.sethook()";
    Run(szHookedRun);
    // The newest line is the one of the outer chunk that removes the hook.
    Run("result = LuaBacktraceDump(4)");
    lua_getglobal(L, "result");
    const std::string native = Native("data/traced.lua");
    const std::string lines =
        native + "(1): local a = 1\n" + native + "(2): local b = a + 1\n" + native + "(3): return b\n";
    const std::string result = lua_tostring(L, -1);
    lua_pop(L, 1);
    EXPECT_EQ(result.substr(0, lines.size()), lines);
    // An inline entry prints the whole chunk text instead of one line of it, hence the complete
    // szHookedRun here.
    EXPECT_EQ(result.substr(lines.size()), "[Inline source] " + std::string(szHookedRun) + "\n");

    // The debugger output gets the same lines, each ending in a line break.
    Platform::SetDebugOutputMode(1);
    testing::internal::CaptureStderr();
    Run("LuaBacktrace(2)");
    const std::string output = testing::internal::GetCapturedStderr();
    Platform::SetDebugOutputMode(-1);
    EXPECT_EQ(output, native + "(3): return b\n[Inline source] " + szHookedRun + "\n");
}

TEST_F(LuaLineTraceTest, LineHookForwardsEventsByMask)
{
    ZOK::RegisterBacktraceLua(L);
    // The last argument lists the wanted events by letter: l for line, c for call, r for both
    // kinds of return. 'call' with 'lr' is dropped, 'tail return' with 'r' passes, and 'count' has
    // no letter in 'lcr' to let it through.
    Run("got = {}\n"
        "local function real(event, line) got[#got + 1] = event .. ':' .. line end\n"
        "local function hook(...) LuaLineDebugHook(...) end\n"
        "hook(real, 'count', 1, 'lcr')\n"
        "hook(real, 'call', 2, 'lr')\n"
        "hook(real, 'tail return', 3, 'r')\n"
        "hook(real, 'return', 4, 'c')\n"
        "hook(real, 'line', 5, 'l')\n"
        "hook(real, 'line', 6, 7)\n"
        "hook(real, 'call', 7, 'c')\n"
        "assert(table.concat(got, ' ') == 'tail return:3 line:5 call:7', table.concat(got, ' '))");
    // Only the "line" events were recorded (the one with a bad mask reads as
    // no mask and records nothing).
    EXPECT_EQ(PrintLines(1000).size(), 1u);
}

} // namespace
