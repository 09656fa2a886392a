/*
 * Exercises the layer between the engine and Lua: creating and closing the state, its bounded
 * heap, running files and strings, and converting values in both directions. Most tests use the
 * fixture's state L and the lines collected in Console(), running a short script and then looking
 * at the stack, the console or the converted C++ value. Many also compare the stack height before
 * and after, since a helper that leaves a value behind would shift the indices of later reads.
 * Small C functions registered in Lua show how argument readers report errors to a script.
 */
#include "ZOK/lua/luaBase.h"

#include <gtest/gtest.h>

#include "tests/ZOK/lua/luaTestUtil.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "ZOK/lua/luaTable.h"
#include "ZOK/lua/luaVars.h"
#include "ZOK/objects/geObject.h"
#include "ZUB/core/crDebug.h"
#include "ZUB/core/crIni.h"
#include "ZOK/lua/luaPoint.h"
#include "ZUB/core/crBox.h"
#include "ZUB/core/crPoint.h"

namespace {

using LuaHostTest = ZOKTest::LuaHostTest;
using ZOKTest::Console;

// Uses no fixture, so a failed creation can be seen to leave no stats sender behind. 1025 is the
// first size above the range, 0 the first below it.
TEST(LuaHeap, SizeOutsideOneTo1024MegabytesFails)
{
    for (int nMB : {0, -1, 1025}) {
        EXPECT_EQ(ZOK::CreateLuaStateWithHeap(nMB), nullptr);
        EXPECT_NE(std::strstr(ZUB::GetLastErrorText(), "Lua State Error -> [Engine] LuaMemory"), nullptr);
    }
    EXPECT_EQ(ZOK::GetLuaStatsSender(), nullptr);
}

TEST_F(LuaHostTest, StatsSenderLivesWithTheStateAndReports)
{
    ZOK::CLuaStatsSender* pStats = ZOK::GetLuaStatsSender();
    ASSERT_NE(pStats, nullptr);
    std::vector<ZUB::StatsSender*> senders;
    ZUB::GetStatsSenders(senders);
    EXPECT_EQ(std::count(senders.begin(), senders.end(), pStats), 1) << "filed in the senders' list";

    // The third argument of GetStats is the frame count. With 0 the call writes no report and
    // returns 0, which leaves the allocations counted so far for the next real report.
    char szText[200];
    EXPECT_EQ(pStats->GetStats(1.0f, nullptr, 0, szText, sizeof szText), 0);
    EXPECT_GT(pStats->m_nAllocations, 0) << "a report with frame count 0 keeps the counter";
    Run("local t = {} for i = 1, 100 do t[i] = {} end");
    // Taken before the report because a report with a nonzero frame count resets the counter; the
    // next one, with no Lua work in between, shows 0.00.
    const int nAllocations = pStats->m_nAllocations;
    ASSERT_GT(pStats->m_nBytesInUse, 1024);
    char szExpected[200];
    // The rate is allocations divided by the elapsed seconds passed as the first argument, here
    // 4.0. The 8192K is the fixture's heap size of 8 MB.
    std::snprintf(szExpected, sizeof szExpected, "Lua memory: %dK of 8192K (%dK peak), %0.2f allocations per second\n",
                  pStats->m_nBytesInUse / 1024, pStats->m_nPeakBytes / 1024, nAllocations / 4.0);
    int n = pStats->GetStats(4.0f, nullptr, 1, szText, sizeof szText);
    EXPECT_STREQ(szText, szExpected);
    EXPECT_EQ(n, static_cast<int>(std::strlen(szText)));
    pStats->GetStats(1.0f, nullptr, 1, szText, sizeof szText);
    EXPECT_NE(std::strstr(szText, " 0.00 allocations per second"), nullptr) << szText;
    // With a buffer too small for the report the return value is the buffer's size, not the length
    // the full text would have had.
    EXPECT_EQ(pStats->GetStats(1.0f, nullptr, 1, szText, 10), 10);
    ZOK::CloseLuaState();
    EXPECT_EQ(ZOK::GetLuaStatsSender(), nullptr);
    // The call must replace the vector's content, as the earlier list held pStats. After the close
    // the pointer serves only as an address to compare and must not be followed.
    ZUB::GetStatsSenders(senders);
    EXPECT_EQ(std::count(senders.begin(), senders.end(), pStats), 0);
}

// A failed assert prints its dump and the script goes on with the
// arguments; the fixtures' assert watch reads exactly these lines.
TEST_F(LuaHostTest, FailedAssertPrintsAStackDumpAndGoesOn)
{
    ZOK::SetConsoleSink([](const char* sz, bool) { Console().push_back(sz); });
    Run("local function f() assert(false, 'the message') end\n"
        "f()\n"
        "n = select('#', assert(nil))");
    // Lua names a string chunk by its first line, cut to a fixed length and ended with dots, so
    // rewording the script above changes this text too.
    const char* const szChunk = "[string \"local function f() assert(false, 'the messa...\"]";
    // Frame (1) is the line inside f and (2) its caller. The second failure, assert(nil), has no
    // message and prints an empty one. Only the start of the console is compared, because that
    // second dump goes on after these lines.
    const std::vector<std::string> expected = {
        "Assert failed",
        "the message",
        "......... Dumping stack .........",
        std::string(szChunk) + "(1)   <--- Assertion failed here",
        std::string(szChunk) + "(2)",
        "........ End of stack dump .......",
        "Assert failed",
        "",
    };
    ASSERT_GE(Console().size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(Console().begin(), Console().begin() + expected.size()), expected);
    lua_getglobal(L, "n");
    EXPECT_EQ(lua_tointeger(L, -1), 1) << "the script went on with assert's arguments";
    lua_pop(L, 1);
    EXPECT_FALSE(ZOK::RunLuaString(L, "assert()")) << "no value is an error";
}

TEST_F(LuaHostTest, AllocatorNeverShrinksBlocks)
{
    // The arguments follow lua_Alloc: user data, block, old size, new size. A shrink hands back
    // the same pointer, which suits Lua's rule that shrinking a block must not fail.
    void* p = ZOK::LuaAlloc(nullptr, nullptr, 0, 100);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(ZOK::LuaAlloc(nullptr, p, 100, 10), p);
    // After the growth p may no longer be used, only q. A new size of 0 then frees the block and
    // returns null.
    void* q = ZOK::LuaAlloc(nullptr, p, 10, 5000);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(ZOK::LuaAlloc(nullptr, q, 5000, 0), nullptr);
    EXPECT_EQ(ZOK::LuaAlloc(nullptr, nullptr, 0, size_t(64) << 20), nullptr) << "more than the heap";
}

TEST_F(LuaHostTest, HeapExhaustionIsAScriptError)
{
    // Ten million strings cannot fit into the 8 MB heap, so the allocator's null has to surface as
    // an ordinary script error that RunLuaString reports by returning false.
    EXPECT_FALSE(ZOK::RunLuaString(L, "local t = {} for i = 1, 10000000 do t[i] = tostring(i) .. 'xxxxxxxx' end"));
    ASSERT_FALSE(Console().empty());
    EXPECT_NE(Console().back().find("not enough memory"), std::string::npos) << Console().back();
}

TEST_F(LuaHostTest, RunLuaFile)
{
    const int nTop = lua_gettop(L);
    // With true as the last argument a failure leaves the stack as it was and, here, prints
    // nothing. With false, further down, the message is printed once and also stays on the stack
    // for the caller to pop.
    EXPECT_FALSE(ZOK::RunLuaFile("data/missing.lua", nullptr, true));
    EXPECT_TRUE(Console().empty());
    EXPECT_EQ(lua_gettop(L), nTop);

    Write("data/ok.lua", "x = 1 return 7, 8");
    // On success the file's return values stay on the stack even with the last argument true: 7
    // and 8 raise the height by two.
    ASSERT_TRUE(ZOK::RunLuaFile("Data/OK.lua", nullptr, true)) << "mixed case opens the lower-case file";
    EXPECT_EQ(lua_gettop(L), nTop + 2);
    lua_settop(L, nTop);

    Write("data/bad.lua", "x = = 1");
    EXPECT_FALSE(ZOK::RunLuaFile("Data/Bad.lua", nullptr, false));
    ASSERT_EQ(Console().size(), 1u);
    EXPECT_NE(Console()[0].find("Data/Bad.lua"), std::string::npos) << "messages show the path as given";
    EXPECT_EQ(lua_gettop(L), nTop + 1);
    EXPECT_STREQ(lua_tostring(L, -1), Console()[0].c_str());
    lua_settop(L, nTop);
    EXPECT_FALSE(ZOK::RunLuaFile("data/bad.lua", nullptr, true));
    EXPECT_EQ(lua_gettop(L), nTop);

    Run("game = {}");
    Write("data/mission.lua", "y = 5");
    // The second argument names the table that receives the file's globals, so y ends up in game
    // and the real global y stays nil.
    ASSERT_TRUE(ZOK::RunLuaFile("data/mission.lua", "game", true));
    lua_getglobal(L, "y");
    EXPECT_TRUE(lua_isnil(L, -1));
    Run("assert(game.y == 5)");
    lua_settop(L, nTop);
}

TEST_F(LuaHostTest, CallLuaIntFunction)
{
    int n = -1;
    Run("function now() return 42 end  T = { s = function() return 'x' end }");
    // The function's result comes back both as the return value and through n. A string that is no
    // number and a missing table both give 0, which a caller cannot tell from a function that
    // returned 0.
    EXPECT_EQ(ZOK::CallLuaIntFunction("_G", "now", n), 42);
    EXPECT_EQ(n, 42);
    EXPECT_EQ(ZOK::CallLuaIntFunction("T", "s", n), 0);
    EXPECT_EQ(ZOK::CallLuaIntFunction("NoTable", "f", n), 0) << "a missing table is no crash";
    EXPECT_EQ(lua_gettop(L), 0);
}

// The type of n selects the reader, and the count is checked as well. On an error it is reported
// and no result is returned, so the script gets nil and goes on.
int ReadOneNumber(lua_State* L)
{
    int n = 0;
    ZOK::LuaArgs args = ZOK::GetArgs(L, n);
    if (args.error) {
        ZOK::LuaReportError(L, args.error);
        return 0;
    }
    return ZOK::PushNumber(L, n * 2);
}

// The presets make visible what the reader writes: a failed number turns from -1 into 0 and a
// missing string from "preset" into null.
int ReadThree(lua_State* L)
{
    int a = -1, b = -1;
    const char* c = "preset";
    ZOK::LuaArgs args = ZOK::ReadArgs(L, a, b, c);
    lua_pushstring(L, args.error ? args.error : "");
    lua_pushinteger(L, a);
    lua_pushinteger(L, b);
    lua_pushboolean(L, c == nullptr);
    return 4;
}

// (number, string [, number [, number]]): the error or "", then the values.
int ReadOptional(lua_State* L)
{
    int a = -1, c = -1, d = -1;
    const char* b = nullptr;
    // std::tie passes references, so the values land in the locals. The first group is required,
    // the second may be missing from its end; an absent optional keeps its preset -1.
    const ZOK::LuaArgs args = ZOK::GetArgsWithOptional(L, std::tie(a, b), std::tie(c, d));
    lua_pushstring(L, args.error ? args.error : "");
    lua_pushinteger(L, a);
    lua_pushinteger(L, c);
    lua_pushinteger(L, d);
    return 4;
}

TEST_F(LuaHostTest, OptionalTrailingArguments)
{
    lua_register(L, "Opt", ReadOptional);
    // Each case holds the arguments, the expected error and, when there is none, the three values
    // read. The count message names the maximum of 4 even for too few arguments. The string "3" is
    // refused where a number is expected, with no conversion.
    Run(R"(
        local cases = {
          {{1, "x"}, "", 1, -1, -1},
          {{1, "x", 3}, "", 1, 3, -1},
          {{1, "x", 3, 4}, "", 1, 3, 4},
          {{1}, "Invalid number of arguments - 4 expected, got 1"},
          {{1, "x", 3, 4, 5}, "Invalid number of arguments - 4 expected, got 5"},
          {{1, "x", "3"}, "\narg 3 - 'number' expected, got 'string'."},
          -- A bad required argument stays the error, whatever follows it.
          {{"1", "x", 3}, "\narg 1 - 'number' expected, got 'string'."},
          {{1, 2, 3, 4}, "\narg 2 - 'string' expected, got 'number'."},
        }
        for i, c in ipairs(cases) do
          local e, a, x, y = Opt(unpack(c[1]))
          assert(e == c[2], i .. ": " .. e)
          if c[3] then assert(a == c[3] and x == c[4] and y == c[5], i) end
        end
    )");
}

TEST_F(LuaHostTest, ArgumentReaders)
{
    lua_register(L, "Double", ReadOneNumber);
    lua_register(L, "Three", ReadThree);
    Run("assert(Double(4) == 8)");
    Console().clear();
    // The numeric string is refused although Lua's own arithmetic would convert it. The line break
    // makes the chunk name end in dots, as the expected text shows.
    Run("r = Double('5')\nassert(r == nil)");
    ASSERT_GE(Console().size(), 2u);
    EXPECT_EQ(Console()[0], "[string \"r = Double('5')...\"]:1: function 'Double' - \narg 1 - 'number' expected, got 'string'.");
    EXPECT_EQ(Console()[1], "--- Called from : ---");
    Console().clear();
    Run("assert(Double() == nil)");
    EXPECT_NE(Console()[0].find("Invalid number of arguments - 1 expected, got 0"), std::string::npos);
    // pcall returning true shows that a bad argument is reported and not raised as a Lua error.
    Run("local ok, v = pcall(Double, true) assert(ok and v == nil)");
    Run("local e, a, b, cnull = Three(1, 2)\n"
        "assert(e == \"\\narg 3 - 'string' expected, got 'no value'.\" and a == 1 and b == 2 and cnull)");
    Run("local e, a, b = Three(1, 'x') assert(a == 1 and b == 0)");
}

TEST_F(LuaHostTest, ContainerConversions)
{
    struct Case {
        const char* szValue;
        // Elements of a number vector are converted leniently: '2' gives 2, '0x10' is read as
        // hexadecimal 16, and 'x' becomes 0 without an error.
        std::vector<int> expected;
    } cases[] = {{"{1, '2', 'x', '0x10'}", {1, 2, 0, 16}}, {"{}", {}}};
    for (const Case& c : cases) {
        Run((std::string("v = ") + c.szValue).c_str());
        lua_getglobal(L, "v");
        // Starts with a 9 so that a reader which appended instead of replacing would be caught.
        std::vector<int> out = {9};
        EXPECT_EQ(ZOK::GetArg(L, -1, out), nullptr);
        EXPECT_EQ(out, c.expected);
        lua_pop(L, 1);
    }
    std::vector<int> out;
    lua_pushinteger(L, 3);
    EXPECT_NE(std::strstr(ZOK::GetArg(L, -1, out), "'vector<number>' expected"), nullptr);
    lua_pop(L, 1);

    Run("v = { {1, 2}, 3, 'a' }");
    lua_getglobal(L, "v");
    std::vector<std::vector<int>> vv;
    EXPECT_EQ(ZOK::GetArg(L, -1, vv), nullptr);
    // A plain number where a row is expected becomes a row of one, and a string that is no number
    // becomes an empty row; neither is an error.
    EXPECT_EQ(vv, (std::vector<std::vector<int>>{{1, 2}, {3}, {}}));
    lua_pop(L, 1);

    Run("v = { [1] = 5, a = '7' }  w = { a = true }");
    std::map<std::string, int> sm;
    lua_getglobal(L, "v");
    EXPECT_EQ(ZOK::GetArg(L, -1, sm), nullptr);
    // The number key 1 turns into the text "1", and the value '7' is converted. A boolean value,
    // as in w, makes the whole read fail.
    EXPECT_EQ(sm, (std::map<std::string, int>{{"1", 5}, {"a", 7}}));
    lua_getglobal(L, "w");
    EXPECT_NE(ZOK::GetArg(L, -1, sm), nullptr);
    lua_pop(L, 2);
    // Maps refuse keys of other kinds: {table, error expected}.
    const std::pair<const char*, bool> intMaps[] = {
        {"{ [1] = 2, ['3'] = '4' }", false}, {"{ a = 1 }", true}, {"{ [1] = 'x' }", true}, {"{ [true] = 1 }", true}};
    for (const auto& [szTable, bError] : intMaps) {
        Run((std::string("v = ") + szTable).c_str());
        lua_getglobal(L, "v");
        // Numeric strings pass as keys and as values, but 'x' as a value is an error here, unlike
        // in the vector above, where it reads as 0.
        std::map<int, int> im;
        EXPECT_EQ(ZOK::GetArg(L, -1, im) != nullptr, bError) << szTable;
        if (!bError) {
            EXPECT_EQ(im, (std::map<int, int>{{1, 2}, {3, 4}}));
        }
        lua_pop(L, 1);
    }
    Run("v = { [true] = 1 }");
    lua_getglobal(L, "v");
    EXPECT_NE(ZOK::GetArg(L, -1, sm), nullptr) << "a boolean key";
    lua_pop(L, 1);

    // Names are strings only, not numbers.
    ZUB::InternedStr name;
    lua_pushstring(L, "abc");
    lua_pushinteger(L, 5);
    EXPECT_EQ(ZOK::GetArg(L, -2, name), nullptr);
    EXPECT_STREQ(name.c_str(), "abc");
    EXPECT_NE(std::strstr(ZOK::GetArg(L, -1, name), "'string (strid)' expected, got 'number'"), nullptr);
    lua_pop(L, 2);

    // Object arguments must name live object records (with handles).
    ASSERT_EQ(ZOK::HandleManager::Create(8, 32), nullptr);
    // The objects are created after the handle manager and deleted before it is destroyed; keep
    // that order when adding cases.
    ZOK::GameObject* s_aObjects[2] = {new ZOK::GameObject(), new ZOK::GameObject()};
    lua_pushlightuserdata(L, s_aObjects[0]);
    lua_setglobal(L, "o1");
    lua_pushlightuserdata(L, s_aObjects[1]);
    lua_setglobal(L, "o2");
    // The empty table and the 5 are skipped, so two objects remain in their order. The tag must
    // match exactly: 'objlist ' with a trailing space is refused.
    Run("l = { userdatatype__ = 'objlist', { __cobject = o1 }, {}, 5, { __cobject = o2 } }"
        "m = { userdatatype__ = 'objlist ', { __cobject = o1 } }");
    std::vector<ZOK::GameObject*> objects;
    lua_getglobal(L, "l");
    EXPECT_EQ(ZOK::GetArg(L, -1, objects), nullptr);
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[1], s_aObjects[1]);
    lua_getglobal(L, "m");
    EXPECT_NE(ZOK::GetArg(L, -1, objects), nullptr);
    lua_pop(L, 2);
    // One object: the table's raw __cobject, never a null one.
    lua_pushlightuserdata(L, nullptr);
    lua_setglobal(L, "null");
    // The setmetatable case finds __cobject only through __index, which a raw lookup does not
    // follow, so it fails like a table without the field.
    const std::pair<const char*, void*> objectCases[] = {
        {"{ __cobject = o1 }", s_aObjects[0]}, {"{ __cobject = null }", nullptr}, {"{}", nullptr},
        {"setmetatable({}, { __index = { __cobject = o1 } })", nullptr}, {"5", nullptr}};
    for (const auto& [szValue, pExpected] : objectCases) {
        Run((std::string("v = ") + szValue).c_str());
        lua_getglobal(L, "v");
        ZOK::GameObject* pObject = nullptr;
        EXPECT_EQ(ZOK::GetArg(L, -1, pObject) == nullptr, pExpected != nullptr) << szValue;
        EXPECT_EQ(static_cast<void*>(pObject), pExpected) << szValue;
        lua_pop(L, 1);
    }
    delete s_aObjects[0];
    delete s_aObjects[1];
    ZOK::HandleManager::Destroy();

    // Point vectors: point values are copied, other entries stay (0, 0).
    ZOK::RegisterPointLua(L);
    ZOK::RegisterBoxLua(L);
    ZOK::PushPointVectorVector(L, {{ZUB::Point(1, 2, 3), ZUB::Point(4, 5)}, {}});
    lua_setglobal(L, "pv");
    // newproxy() makes a userdata that is no point, so the reader has to check more than the Lua
    // type before copying coordinates. It yields (0, 0) like the string 'x', keeping the positions
    // of the other entries.
    Run("assert(#pv == 2 and #pv[2] == 0 and pv[1][2]:x() == 4)\n"
        "v = { pv[1][1], 'x', newproxy(), pv[1][2] }");
    lua_getglobal(L, "v");
    std::vector<ZUB::Point> points = {ZUB::Point(9, 9)};
    EXPECT_EQ(ZOK::GetArg(L, -1, points), nullptr);
    EXPECT_EQ(points, (std::vector<ZUB::Point>{{1, 2, 3}, {0, 0}, {0, 0}, {4, 5}}));
    // A value that is no table is an error and also empties the vector, so the four points read
    // before do not linger.
    lua_pushinteger(L, 1);
    EXPECT_NE(std::strstr(ZOK::GetArg(L, -1, points), "'vector<ZUB::Point>' expected, got 'number'"), nullptr);
    EXPECT_TRUE(points.empty());
    lua_pop(L, 2);
    // The two pushed values stand in for a function's arguments 1 and 2, so nothing else may lie
    // below them on the stack. They are popped after the pointers have been used.
    ZOK::PushPointCoords(L, 1, 2, 3);
    ZOK::PushBoxCoords(L, 0, 0, 0, 10, 20, 30);
    ZUB::Point* pPoint = nullptr;
    ZUB::Box* pBox = nullptr;
    ASSERT_EQ(ZOK::ReadArgs(L, pPoint, pBox).error, nullptr);
    EXPECT_EQ(*pPoint, ZUB::Point(1, 2, 3));
    EXPECT_EQ(pBox->max, ZUB::Point(10, 20, 30));
    lua_pop(L, 2);

    // The second call must add to the const table, not replace it, which is why both names are
    // checked together.
    ZOK::SetConstInt(L, "A", 1);
    ZOK::SetConstInt(L, "B", 2);
    Run("assert(const.A == 1 and const.B == 2)");
}

// At namespace scope because the variable's callback captures nothing; the test resets it before
// the first SetVar.
int s_nCallbacks = 0;

TEST_F(LuaHostTest, ConfigurationVariables)
{
    // Declared here, not as statics: the application's shutdown frees the
    // registry that statics are filed in at start-up, and another test of
    // this program may have shut an application down.
    ZOK::LuaInt testInt("test.Int", 5, [](ZOK::LuaVar*) { ++s_nCallbacks; });
    ZOK::LuaFloat testFloat("test.Float", 0.5f);
    ZOK::LuaStr testStr("test.Str", "abc");
    ZOK::RegisterLuaVarsLua(L);
    s_nCallbacks = 0;
    // Setting the value a variable already has succeeds but neither marks it changed nor runs the
    // callback. Touch, below, runs the callback without a change of value.
    Run("assert(SetVar('test.Int', 5))");
    EXPECT_FALSE(testInt.m_bChanged);
    EXPECT_EQ(s_nCallbacks, 0);
    Run("assert(SetVar('test.Int', '0x10'))");
    EXPECT_EQ(testInt.m_nValue, 16);
    EXPECT_EQ(s_nCallbacks, 1);
    Run("assert(Touch('test.Int'))");
    EXPECT_EQ(s_nCallbacks, 2);
    EXPECT_EQ(testInt.m_nValue, 16);
    Console().clear();
    Run("assert(SetVar('test.Int', {}) == nil)");
    EXPECT_NE(Console()[0].find("SetVar(VarID, Value): Invalid Value for VarID test.Int"), std::string::npos);
    Run("local v, t = GetVar('test.Float') assert(v == '0.50000' and t == 'float')");
    Run("assert(SetVar('test.Float', '2.25') and SetVar('test.Str', 'x') and GetVar('test.Str') == 'x')");
    EXPECT_FLOAT_EQ(testFloat.m_fValue, 2.25f);
    // The keys of the returned table lack the prefix asked for: test.Int is found as t.Int.
    Run("local t = EnumVars('test.') assert(t.Int == 16 and t.Str == 'x')");
    {
        // A later variable of the same name takes over the entry. When it goes out of scope the
        // name is gone, although testInt still exists; the lookup does not fall back to it.
        ZOK::LuaInt shadow("test.Int", 1);
        EXPECT_EQ(ZOK::FindLuaVar("test.Int"), &shadow);
    }
    EXPECT_EQ(ZOK::FindLuaVar("test.Int"), nullptr) << "the later variable replaced the first";

    // The evaluators return their first argument when the script fails or returns nothing. '12ab'
    // is read up to the first character that is no digit, giving 12, while LuaEvalString does not
    // accept the number 5 as text.
    Run("function Num() return '12ab' end");
    EXPECT_EQ(ZOK::LuaEvalInt(3, "return Num()"), 12);
    EXPECT_EQ(ZOK::LuaEvalInt(3, "error('x')"), 3);
    EXPECT_EQ(ZOK::LuaEvalInt(3, "if false then return 1 end"), 3);
    EXPECT_EQ(ZOK::LuaEvalString("d", "return 5"), "d");
    EXPECT_EQ(ZOK::LuaEvalString("d", "return '%s'", "s"), "s");
    EXPECT_FLOAT_EQ(ZOK::LuaEvalFloat(1.0f, "return '0.5'"), 0.5f);
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaHostTest, TableReaders)
{
    Run("cfg = { [2] = { a = 1, b = {}, c = 'x' }, s = 'str', n = { h = '0x1F', d = '12', bad = 'abc' } }");
    const int nTop = lua_gettop(L);
    // The three paths fail in different ways: an absent table, a string where a table is needed,
    // and a key that does not exist. Each must leave the pointer null and the stack level.
    for (const char* szPath : {"missing.Options", "cfg.s", "cfg.9"}) {
        ZUB::RCPtr<ZOK::CValueEnum> p;
        EXPECT_EQ(ZOK::OpenValueEnum(p, "%s", szPath), ZOK::g_szLuaTableReaderError) << szPath;
        EXPECT_FALSE(p);
        EXPECT_EQ(lua_gettop(L), nTop);
    }
    {
        ZUB::RCPtr<ZOK::CValueEnum> pValues;
        ASSERT_EQ(ZOK::OpenValueEnum(pValues, "cfg.%d", 2), nullptr) << "an integer key";
        // A set, because Lua gives no order for the keys of a table. The nested table b is passed
        // over here and found by the table enumerator instead.
        std::set<std::string> keys;
        for (; pValues->IsValid(); pValues->Next())
            keys.insert(pValues->GetKey());
        EXPECT_EQ(keys, (std::set<std::string>{"a", "c"}));
        ZUB::RCPtr<ZOK::CTableEnum> pTables;
        ASSERT_EQ(ZOK::OpenTableEnum(pTables, "cfg.2"), nullptr);
        EXPECT_EQ(pTables->GetKey(), "b");
        EXPECT_FALSE(pTables->Next());
    }
    // Checked after the block because the height counts once both enumerators have been released.
    EXPECT_EQ(lua_gettop(L), nTop);
    {
        ZUB::RCPtr<ZOK::CValueEnum> p;
        ASSERT_EQ(ZOK::OpenValueEnum(p, "cfg.n"), nullptr);
        std::map<std::string, int> read;
        for (; p->IsValid(); p->Next()) {
            int n = -1;
            const int nTopNow = lua_gettop(L);
            // Pushes a copy of the current value, with nTopNow being the height from before. The
            // test does not pop the copy itself, yet the loop must still reach each key and the
            // height be back at nTop after the block.
            lua_pushvalue(L, -1);
            ZUB::ErrorCategory err = p->ReadInt(n, nTopNow);
            // Folds the error and the value into one number: 'bad' gives -100 - 0 = -100, which
            // shows that n was set to 0. Left at its preset -1 it would give -99.
            read[p->GetKey()] = err ? -100 - n : n;
        }
        EXPECT_EQ(read, (std::map<std::string, int>{{"h", 31}, {"d", 12}, {"bad", -100}}));
    }
    EXPECT_EQ(lua_gettop(L), nTop);
}

TEST_F(LuaHostTest, UserConfigOptionsIntoIni)
{
    ZUB::RCPtr<ZUB::IIni> pIni;
    ZUB::CreateIni(pIni);
    // Neither a missing userconfig nor an Options that is a string may pass as an empty
    // configuration; both are errors and leave the stack empty.
    for (const char* szSetup : {"userconfig = nil", "userconfig = { Options = 'text' }"}) {
        Run(szSetup);
        EXPECT_EQ(ZOK::ReadUserConfigOptions(pIni.Get()), ZOK::g_szLuaTableReaderError) << szSetup;
        EXPECT_EQ(lua_gettop(L), 0);
    }
    // Width shows a number stored as text, and Skip a table nested too deep to become a key. Top
    // and Name stand directly in Options, outside any section.
    Run("userconfig = { Options = { Video = { Width = 1024, Full = 'yes', Skip = {} }, Top = 5, Name = 'n' } }");
    EXPECT_EQ(ZOK::ReadUserConfigOptions(pIni.Get()), nullptr);
    EXPECT_EQ(lua_gettop(L), 0);
    EXPECT_STREQ(pIni->GetString("Video", "Width"), "1024");
    EXPECT_STREQ(pIni->GetString("Video", "Full"), "yes");
    EXPECT_FALSE(pIni->HasKey("Video", "Skip"));
    std::vector<std::string> sections;
    // This enumerator starts before the first section, so Next() comes before GetName(), whereas
    // the table readers above already stand on their first entry when opened.
    for (ZUB::RCPtr<ZUB::IIni::IEnum> pEnum = pIni->EnumSections(); pEnum->Next();)
        sections.push_back(pEnum->GetName());
    EXPECT_EQ(sections, std::vector<std::string>{"Video"}) << "entries of Options that are no tables are ignored";
}

} // namespace
