// The script watchdog ends a script call that does not return, names the
// callback, and the next call runs.
#include "ZOK/lua/luaWatchdog.h"

#include "ZOK/app/appConsole.h"
#include "ZOK/app/appGame.h"
#include "ZOK/app/appKeybindings.h"
#include "ZOK/editor/edEditor.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/lua/luaChangeMonitor.h"
#include "ZOK/lua/luaLoc.h"
#include "ZOK/lua/luaPersist.h"
#include "ZOK/lua/luaPoint.h"
#include "ZOK/lua/luaProfiler.h"
#include "ZOK/lua/luaTerminal.h"
#include "ZOK/objects/luaGameObject.h"
#include "ZOK/world/geSession.h"
#include "ZOK/world/luaFloatGrid.h"
#include "ZUB/core/crPersistStream.h"
#include "ZUB/core/loc.h"
#include "ZUB/fs/fsBlockStream.h"
#include "extern/lua/lua.hpp"
#include "tests/ZOK/app/appTestLog.h"
#include "tests/ZOK/lua/luaTestState.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<std::string> s_Console;

class ScriptWatchdog : public testing::Test {
protected:
    void SetUp() override
    {
        L = ZOKTest::NewBareState();
        ZOK::SetScriptTimeLimit(100);
        s_Console.clear();
    }
    void TearDown() override
    {
        ZOK::SetScriptTimeLimit(ZOK::kDefaultScriptTimeLimitMs);
        lua_close(L);
    }
    // Calls the global function szName under a watch; the error text, ""
    // when it returned.
    std::string Call(const char* szName)
    {
        ZOK::ScriptCallWatch watch(L, szName);
        lua_getglobal(L, szName);
        std::string error;
        if (lua_pcall(L, 0, 0, 0) != 0) {
            error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(no text)";
            lua_pop(L, 1);
        }
        return error;
    }
    lua_State* L = nullptr;
};

// Each loop that never ends, also one that catches the watchdog's error
// and one inside a coroutine, is stopped; the next call runs.
TEST_F(ScriptWatchdog, LoopsThatNeverEndAreStoppedAndTheNextCallRuns)
{
    const char* const aLoops[] = {
        "while true do end",
        "local n = 0 repeat n = n + 1 until n < 0",
        "while true do pcall(function() while true do end end) end",
        "local co = coroutine.wrap(function() while true do end end) co()",
        "local function f(n) for i = 1, 10 do end return f(n + 1) end f(0)",
    };
    for (const char* szLoop : aLoops) {
        ASSERT_EQ(ZOKTest::TryLua(L, (std::string("function OnRender() frames = (frames or 0) + 1 if frames == 1 then ") +
                                      szLoop + " end end")
                                         .c_str()),
                  "");
        ZOKTest::TryLua(L, "frames = 0");
        const std::string error = Call("OnRender");
        EXPECT_NE(error.find("the script watchdog stopped OnRender: it ran longer than 100 ms"), std::string::npos)
            << szLoop << ": " << error;
        EXPECT_EQ(Call("OnRender"), "") << szLoop;
        EXPECT_EQ(ZOKTest::TryLua(L, "assert(frames == 2)"), "") << szLoop;
        EXPECT_EQ(lua_gethook(L), nullptr) << "the hook goes with the watch";
    }
}

// A call within the limit, and any call with the watchdog off, runs whole.
// The limit is far above the loop's time, so a loaded machine cannot make
// the call overrun it; the loop is long enough for the hook to fire often.
TEST_F(ScriptWatchdog, CallsWithinTheLimitRunWhole)
{
    ZOK::SetScriptTimeLimit(60000);
    ASSERT_EQ(ZOKTest::TryLua(L, "function Count() n = 0 for i = 1, 200000 do n = n + 1 end end"), "");
    EXPECT_EQ(Call("Count"), "");
    EXPECT_EQ(ZOKTest::TryLua(L, "assert(n == 200000)"), "");
    ZOK::SetScriptTimeLimit(0);
    EXPECT_EQ(Call("Count"), "");
    EXPECT_EQ(lua_gethook(L), nullptr) << "no hook without a limit";
}

// Every other way a script can run code under a watch: a finaliser, a
// cleared or replaced hook, a message handler (for an error of its own and
// for the watchdog's), a hook on a coroutine and a single long library call
// (backtracking patterns through each pattern function, a long plain
// search, the library's function reached through debug.getupvalue). Each
// is stopped or refused within the limit, and the next call runs. The
// loops end by themselves after seconds, so that a way left open shows as
// a call that ran far past the limit rather than as a test that hangs.
TEST_F(ScriptWatchdog, EveryWayAScriptRunsCodeIsStoppedWithinTheLimit)
{
    for (lua_CFunction pfnOpen : {luaopen_debug, ZOK::OpenWatchedCoroutines, ZOK::OpenWatchdogGuards}) {
        lua_pushcfunction(L, pfnOpen);
        lua_call(L, 0, 0);
    }
    // An engine value whose metatable holds the engine's finaliser, and one
    // whose metatable has none (Lua looks for a finaliser when it collects
    // the value, so one put in later would run).
    ZOK::RegisterFloatGridLua(L);
    ZOK::RegisterPointLua(L);
    const std::string kLong = " for i = 1, 1000000000 do end ";
    const std::string aBodies[] = {
        // Finalisers, which Lua runs with the hooks off.
        "local p = newproxy(true) getmetatable(p).__gc = function()" + kLong + "end p = nil collectgarbage()",
        "local p = newproxy(true) rawset(getmetatable(p), '__gc', function()" + kLong +
            "end) p = nil collectgarbage()",
        "local p = newproxy(true) debug.setmetatable(p, {__gc = function()" + kLong +
            "end}) p = nil collectgarbage()",
        "local p = newproxy(true) debug.setmetatable(getmetatable(p), nil) getmetatable(p).__gc = function()" + kLong +
            "end p = nil collectgarbage()",
        "local g = grid(4) getmetatable(g).__gc = function()" + kLong + "end g = nil collectgarbage()",
        "debug.getregistry()['ZOK.grid'].__gc = function()" + kLong + "end local g = grid(4) g = nil collectgarbage()",
        "local g = grid(4) debug.getmetatable(g).__gc = function()" + kLong + "end g = nil collectgarbage()",
        "local p = point(0, 0) getmetatable(p).__gc = function()" + kLong + "end p = nil collectgarbage()",
        "local p = point(0, 0) rawset(debug.getmetatable(p), '__gc', function()" + kLong +
            "end) p = nil collectgarbage()",
        "local p = point(0, 0) setmetatable(getmetatable(p), nil) getmetatable(p).__gc = function()" + kLong +
            "end p = nil collectgarbage()",
        "debug.getregistry()[" + std::to_string(ZOK::kLuaPointMetatableKey) + "].__gc = function()" + kLong +
            "end local p = point(0, 0) p = nil collectgarbage()",
        // The hook cleared or replaced.
        "debug.sethook()" + kLong,
        "debug.sethook(function() end, '', 1000000000)" + kLong,
        "debug.sethook(function()" + kLong + "end, 'l')",
        "local co = coroutine.create(function()" + kLong + "end) debug.sethook(co, function() end, 'r') "
                                                            "coroutine.resume(co)",
        // Message handlers.
        "xpcall(function() error('x') end, function(m)" + kLong + "return m end)",
        "xpcall(function() while true do end end, function(m)" + kLong + "return m end)",
        // Long library calls.
        "string.find(('a'):rep(100000), '.-b')",
        "string.match(('a'):rep(100000), '(.-)b')",
        "string.gsub(('a'):rep(100000), 'a*b', '')",
        "for w in string.gmatch(('a'):rep(100000), '.-b') do end",
        "for w in string.gfind(('a'):rep(100000), '.-b') do end",
        "string.find(('a'):rep(28), ('a?'):rep(28) .. ('a'):rep(28))",
        "string.find(('a'):rep(2000000), ('a'):rep(1000000) .. 'b', 1, true)",
        "local _, find = debug.getupvalue(string.find, 1) (find or string.find)(('a'):rep(100000), '.-b')",
        "string.rep('x', 200000000)",
        "table.sort(big)",
        "loadstring(source)",
        // Library calls that use a function or table many times in one C
        // call: a C function runs no instruction the hook counts, and large
        // results fill the heap between two looks of the hook.
        "local n = 0 load(function() n = n + 1 if n == 1 then return '--' elseif n < 3000 then return piece end end)",
        "table.sort(big, rawequal)",
        "table.foreach(big, loadstring)",
        "table.foreachi(big, loadstring)",
        "string.gsub(('x'):rep(200), 'x', piece)",
        "string.gsub(('x'):rep(200), 'x', {x = piece})",
        "string.gsub(('x'):rep(200), 'x', function() return piece end)",
        "table.concat(pieces)",
        "string.format(('%s'):rep(200), unpack(pieces))",
    };
    // Made before the watches: a table and a chunk that take the library
    // seconds to sort and to compile, and 200 references to one string of
    // 1 MB.
    ASSERT_EQ(ZOKTest::TryLua(L, "big = {} for i = 1, 3000000 do big[i] = (i * 7919) % 3000017 end "
                                 "source = ('x = 1 '):rep(3000000) "
                                 "piece = ('x'):rep(1000000) pieces = {} for i = 1, 200 do pieces[i] = piece end"),
              "");
    for (const std::string& body : aBodies) {
        ASSERT_EQ(ZOKTest::TryLua(L, ("function OnRender() frames = (frames or 0) + 1 if frames == 1 then " + body +
                                      " end end")
                                         .c_str()),
                  "");
        ZOKTest::TryLua(L, "frames = 0");
        const auto start = std::chrono::steady_clock::now();
        const std::string error = Call("OnRender");
        const auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_NE(error, "") << body;
        EXPECT_LT(elapsed, std::chrono::milliseconds(1000)) << body << ": " << error;
        EXPECT_EQ(Call("OnRender"), "") << body;
        EXPECT_EQ(ZOKTest::TryLua(L, "collectgarbage() assert(frames == 2)"), "") << body;
        EXPECT_EQ(lua_gethook(L), nullptr) << body << ": the hook goes with the watch";
    }
}

// The scripts' own message handler, which the engine's calls into the
// scripts use (here for a terminal event), runs under the watch: a looping one is ended within the
// limit and the next frame runs. With the profiler running (its hook on
// the state and on a coroutine made before the call, resumed through the
// profiler's resume) a looping callback and a looping coroutine are ended
// too, and the profiler's hook is back after the call.
TEST_F(ScriptWatchdog, TheScriptsMessageHandlerAndTheProfilerStayUnderTheWatch)
{
    ASSERT_EQ(ZOKTest::TryLua(L, "terminal = {} frames = 0 "
                                 "function terminal.SysEvent() frames = frames + 1 if frames == 1 then error('x') end end "
                                 "function __pcall_error_handler(m) for i = 1, 1000000000 do end return m end"),
              "");
    lua_State* pRunning = ZOK::g_L;
    ZOK::g_L = L;
    ZOK::SetConsoleSink([](const char* sz, bool) { s_Console.emplace_back(sz); });
    ZOK::CLuaTerminalTarget target;
    auto start = std::chrono::steady_clock::now();
    target.OnSystem(0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    target.OnSystem(0);
    ZOK::SetConsoleSink(nullptr);
    ZOK::g_L = pRunning;
    EXPECT_EQ(ZOKTest::TryLua(L, "assert(frames == 2)"), "");
    ASSERT_FALSE(s_Console.empty());
    EXPECT_NE(s_Console[0].find("the script watchdog stopped terminal.SysEvent"), std::string::npos) << s_Console[0];

    for (lua_CFunction pfnOpen : {ZOK::OpenWatchedCoroutines, ZOK::OpenProfilerLib}) {
        lua_pushcfunction(L, pfnOpen);
        lua_call(L, 0, 0);
    }
    ASSERT_EQ(ZOKTest::TryLua(L, "assert(profiler.start()) co = coroutine.create(function() while true do end end)"), "");
    ASSERT_NE(lua_gethook(L), nullptr);
    const lua_Hook pProfilerHook = lua_gethook(L);
    for (const char* szBody : {"while true do end", "coroutine.resume(co)"}) {
        ASSERT_EQ(ZOKTest::TryLua(L, (std::string("function Loop() ") + szBody + " end").c_str()), "");
        start = std::chrono::steady_clock::now();
        const std::string error = Call("Loop");
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000)) << szBody;
        EXPECT_NE(error.find("the script watchdog stopped Loop"), std::string::npos) << szBody << ": " << error;
        EXPECT_EQ(lua_gethook(L), pProfilerHook) << szBody << ": the profiler's hook is back";
    }
    // No file system is set up: the report is not written, the hooks go.
    EXPECT_EQ(ZOKTest::TryLua(L, "profiler.stop()"), "");
    EXPECT_EQ(lua_gethook(L), nullptr);
}

// What the guards leave alone runs whole under a watch: patterns of
// ordinary cost, proxies with their other metamethods, a message handler
// that returns, hooks outside a watch.
TEST_F(ScriptWatchdog, OrdinaryUsesOfTheGuardedFunctionsRunUnderAWatch)
{
    for (lua_CFunction pfnOpen : {luaopen_debug, ZOK::OpenWatchedCoroutines, ZOK::OpenWatchdogGuards}) {
        lua_pushcfunction(L, pfnOpen);
        lua_call(L, 0, 0);
    }
    ZOK::SetScriptTimeLimit(60000);
    const char* const szOrdinary = R"lua(function Ordinary()
        assert(select(2, ("key = value"):match("^(%w+)%s*=%s*(%w+)$")) == "value")
        assert(("a,b,,c"):gsub(",", ";") == "a;b;;c")
        assert(select(2, ("x"):rep(1000):gsub("x", "y", 10)) == 10)
        local words = {} for w in ("one two three"):gmatch("%a+") do words[#words + 1] = w end
        assert(table.concat(words, "|") == "one|two|three")
        assert(("%b()"):len() == 4 and ("f(a(b)c)d"):find("%b()") == 2)
        assert(("THE (quick) fox"):find("%f[%a]%a+", 5) == 6)
        assert(("hello hello"):find("(l+)o %w-%1") == 3)
        assert(("a.b"):find(".", 1, true) == 2 and ("abc"):find("b", -2) == 2)
        assert(("ab"):rep(3) == "ababab" and ("ab"):rep(0) == "" and loadstring("return 5")() == 5)
        local s = {3, 1, 2} table.sort(s) assert(s[1] == 1 and s[3] == 3)
        table.sort(s, function(a, b) return a > b end) assert(s[1] == 3)
        local many = {} for i = 1, 40000 do many[i] = (i * 7919) % 40009 end table.sort(many)
        for i = 2, #many do assert(many[i - 1] <= many[i]) end
        local parts, k = {"return ", "1 + ", "41"}, 0
        assert(load(function() k = k + 1 return parts[k] end)() == 42)
        assert(load(string.gmatch("return 7", ".."))() == 7)
        assert(table.foreachi({"a", "b"}, select) == "a")
        assert(table.foreach({x = 1}, rawequal) == false)
        assert(table.concat({1, "b", 3}, ", ", 2) == "b, 3" and table.concat({}, "x") == "")
        assert(string.format("%s=%3d %q", "k", 2, "a\n") == 'k=  2 "a\\\n"')
        assert(("a-b"):gsub("%w", {a = "A"}) == "A-b" and ("a-b"):gsub("(%w)", "<%1%0>") == "<aa>-<bb>")
        assert(("a b"):gsub("%w", function(w) return w:upper() end) == "A B")
        local p = newproxy(true) getmetatable(p).__index = function(_, k) return k .. "!" end
        assert(p.x == "x!" and getmetatable(getmetatable(p)) == false)
        local t = {} rawset(t, "__gc", 1) assert(t.__gc == 1)
        local ok, m = xpcall(function() error("e", 0) end, function(m) return "handled " .. m end)
        assert(not ok and m == "handled e")
        local _, n = debug.getupvalue(function() return words end, 1) assert(n == words)
        assert(debug.gethook() == nil)
        assert(debug.getregistry()._LOADED.string == string)
        done = true
    end)lua";
    ASSERT_EQ(ZOKTest::TryLua(L, szOrdinary), "");
    EXPECT_EQ(Call("Ordinary"), "");
    EXPECT_EQ(ZOKTest::TryLua(L, "assert(done)"), "");
    // Outside a watch a script's hook is set and cleared as the library does.
    EXPECT_EQ(ZOKTest::TryLua(L, "local n = 0 debug.sethook(function() n = n + 1 end, '', 1) local x = 1 "
                                 "debug.sethook() assert(n > 0 and debug.gethook() == nil)"),
              "");
}

// Patterns whose matching takes the library a few steps per character of
// a long text (a class with a range, balanced groups) run whole under a
// watch: the count made before the call follows the library's matcher, so
// it finds them as cheap as they are and does not refuse them.
TEST_F(ScriptWatchdog, PatternsOfLinearCostOverLongTextsRunUnderAWatch)
{
    lua_pushcfunction(L, ZOK::OpenWatchdogGuards);
    lua_call(L, 0, 0);
    ZOK::SetScriptTimeLimit(5000);
    ASSERT_EQ(ZOKTest::TryLua(L, "words = ('ab '):rep(70000) .. 'id 42;' groups = ('(x) '):rep(50000)"), "");
    const char* const aCases[] = {
        "assert(words:find('[0-9]+;') == #words - 2)",
        "assert(words:find('[0-9]+px') == nil)",
        "assert(words:find('%f[0-9]') == #words - 2)",
        "assert(select(2, groups:gsub('%b()', '')) == 50000)",
        "assert(groups:find('%b()x') == nil)",
    };
    for (const char* szCase : aCases) {
        ASSERT_EQ(ZOKTest::TryLua(L, (std::string("function Match() ") + szCase + " end").c_str()), "");
        EXPECT_EQ(Call("Match"), "") << szCase;
    }
}

// A call whose time is spent inside one long C call (a wait, a large
// library call) is ended by the next guarded library call, however little
// it would build or match: nothing fits in no time left.
TEST_F(ScriptWatchdog, OnceACallsTimeIsSpentTheNextGuardedCallEndsIt)
{
    lua_pushcfunction(L, ZOK::OpenWatchdogGuards);
    lua_call(L, 0, 0);
    lua_register(L, "SpendTheTime", [](lua_State*) {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        return 0;
    });
    const char* const aCalls[] = {
        "string.rep('x', 10)",
        "string.format('%s', 'a')",
        "table.concat({'a', 'b'})",
        "string.find('abc', 'b')",
        "string.find('abc', 'b', 1, true)",
        "string.match('abc', 'b')",
        "string.gsub('abc', 'b', 'c')",
        "for w in string.gmatch('abc', 'b') do end",
        "table.sort({2, 1})",
        "loadstring('return 1')",
    };
    for (const char* szCall : aCalls) {
        ASSERT_EQ(ZOKTest::TryLua(L, (std::string("function Late() SpendTheTime() ") + szCall +
                                      " finished = true end finished = false")
                                         .c_str()),
                  "");
        const std::string error = Call("Late");
        EXPECT_NE(error.find("the script watchdog stopped Late"), std::string::npos) << szCall << ": " << error;
        EXPECT_EQ(ZOKTest::TryLua(L, "assert(not finished)"), "") << szCall;
    }
}

// The game's frame callback: the looping frame is ended with a console line
// naming terminal.OnRender, and the next frame runs.
TEST_F(ScriptWatchdog, ALoopingFrameCallbackIsEndedAndTheNextFrameRuns)
{
    ASSERT_EQ(ZOKTest::TryLua(L, "terminal = {} frames = 0 "
                                 "function terminal.OnRender() frames = frames + 1 if frames == 1 then while true do end end end"),
              "");
    lua_State* pRunning = ZOK::g_L;
    ZOK::g_L = L;
    ZOK::SetConsoleSink([](const char* sz, bool) { s_Console.emplace_back(sz); });
    ZOK::CallTerminalFunction("OnRender");
    ZOK::CallTerminalFunction("OnRender");
    ZOK::SetConsoleSink(nullptr);
    ZOK::g_L = pRunning;
    EXPECT_EQ(ZOKTest::TryLua(L, "assert(frames == 2)"), "");
    ASSERT_EQ(s_Console.size(), 1u);
    EXPECT_NE(s_Console[0].find("the script watchdog stopped terminal.OnRender"), std::string::npos) << s_Console[0];
}

// An object's thread made before the call (at start-up, outside any watch)
// and resumed in it, through coroutine.resume or coroutine.wrap, is
// stopped as well; a coroutine's own error keeps its caller's position.
TEST_F(ScriptWatchdog, ACoroutineMadeBeforeTheCallIsStoppedInIt)
{
    ZOK::OpenWatchedCoroutines(L);
    const char* const aResumes[] = {"coroutine.resume(co)", "w()"};
    for (const char* szResume : aResumes) {
        ASSERT_EQ(ZOKTest::TryLua(L, (std::string("frames = 0 f = function() while true do end end co = coroutine.create(f) "
                                                  "w = coroutine.wrap(f) "
                                                  "function OnRender() frames = frames + 1 if frames == 1 then ") +
                                      szResume + " error('the loop ended') end end")
                                         .c_str()),
                  "");
        const std::string error = Call("OnRender");
        EXPECT_NE(error.find("the script watchdog stopped OnRender"), std::string::npos) << szResume << ": " << error;
        EXPECT_EQ(Call("OnRender"), "") << szResume;
        EXPECT_EQ(ZOKTest::TryLua(L, "assert(frames == 2)"), "") << szResume;
    }
    EXPECT_EQ(ZOKTest::TryLua(L, "local w = coroutine.wrap(function() error('inner') end) "
                                 "local ok, e = pcall(function() return w() end) local _, n = e:gsub(':1: ', '') "
                                 "assert(not ok and n == 2 and e:find('inner$'), e)"),
              "");
}

// A coroutine resumed outside any watch, or under a watch with the
// watchdog off, keeps no hook: the watch's hook is only lent while one runs.
TEST_F(ScriptWatchdog, ACoroutineResumedWithoutARunningWatchKeepsNoHook)
{
    ZOK::OpenWatchedCoroutines(L);
    ASSERT_EQ(ZOKTest::TryLua(L, "f = function() coroutine.yield() end "
                                 "outside = coroutine.create(f) coroutine.resume(outside) "
                                 "off = coroutine.create(f) function ResumeOff() coroutine.resume(off) end"),
              "");
    ZOK::SetScriptTimeLimit(0);
    EXPECT_EQ(Call("ResumeOff"), "");
    for (const char* szName : {"outside", "off"}) {
        lua_getglobal(L, szName);
        lua_State* co = lua_tothread(L, -1);
        ASSERT_NE(co, nullptr) << szName;
        EXPECT_EQ(lua_gethook(co), nullptr) << szName;
        lua_pop(L, 1);
    }
}

// The engine's other calls into the scripts: an object callback, the game
// clock's callback and the save and load hooks. Each looping callback is
// ended with the watchdog's error naming it (on the console or in the log),
// and the next call runs: the second call completes and counts.
TEST_F(ScriptWatchdog, LoopingObjectCallbacksAndSaveHooksAreEndedAndTheGameGoesOn)
{
    char szFolder[] = "/tmp/vellora-watchdog-XXXXXX";
    ASSERT_NE(mkdtemp(szFolder), nullptr);
    ZUB::Debug::OpenLog((std::string(szFolder) + "/").c_str(), "", "");
    ZUB::RCPtr<ZUB::IBlock> pBlock;
    ASSERT_EQ(ZUB::CreateMemBlock(pBlock, 4096), nullptr);
    auto save = [&] {
        ZUB::RCPtr<ZUB::IPersistStream> pStream;
        ASSERT_EQ(ZUB::CreatePersistStream(ZUB::kPersistWrite, pBlock, pStream), nullptr);
        EXPECT_EQ(ZOK::LuaSaveStateOf(L, pStream.Get()), nullptr) << "the save goes on";
    };
    auto load = [&] {
        ZUB::RCPtr<ZUB::IPersistStream> pStream;
        ASSERT_EQ(ZUB::CreatePersistStream(ZUB::kPersistRead, pBlock, pStream), nullptr);
        EXPECT_EQ(ZOK::LuaLoadStateOf(L, pStream.Get()), nullptr) << "the load goes on";
    };
    const struct {
        const char* m_szCallback;
        const char* m_szDefinition;
        std::function<void()> m_Call;
        bool m_bReported = true; // the translator answers "no text" and logs nothing
    } cases[] = {
        {"game.Advance", "function game.Advance(time, commit) %s end", [] { ZOK::CallGameAdvance(nullptr, 10); }},
        {"Advance", "function Advance(clock) %s end", [] { ZOK::CallGlobalAdvance(10); }},
        {"game.CopyObj", "function game.CopyObj(to, from) %s end", [] { ZOK::CopyLuaObject(nullptr, nullptr); }},
        {"game.OnSave", "function game.OnSave() %s end", save},
        {"PrepareForLoadGame", "function PrepareForLoadGame(perms) %s end", load},
        {"game.OnLoad", "function game.OnLoad() %s end", load},
        {"FileSystemChanged", "function FileSystemChanged(changes) %s end",
         [] { ZOK::CLuaChangeNotificationsMonitor().OnChange({{"Data/x.lua", ZUB::FileChange::kModified}}); }},
        {"editor.OnStopDrawing", "editor = {} function editor.OnStopDrawing() %s end",
         [] { EDIT::CallScriptHook("editor", "OnStopDrawing"); }},
        {"keybindings.Probe", "keybindings = {} function keybindings.Probe() %s end",
         [] { ZOK::CallKeybinding("Probe"); }},
        {"TranslateText", "function TranslateText(text) %s return text end",
         [] {
             // The base library's table asks the scripts through the hook.
             ZOK::InstallScriptTranslator();
             ZUB::CTranslationTable table;
             std::string out;
             table.TranslateCStr(out, "x");
             ZUB::SetTranslateTextHook(nullptr);
         },
         false},
    };
    lua_State* pRunning = ZOK::g_L;
    ZOK::g_L = L;
    ZOK::SetConsoleSink([](const char* sz, bool) { s_Console.emplace_back(sz); });
    ASSERT_EQ(ZOKTest::TryLua(L, "game = {g_Classes = {}, NonPersistable = {}} ZOK_PERMANENTS_BUILT = true"), "");
    ZOK::InitPlutoPermanents(L);
    save();
    for (const auto& c : cases) {
        // The first call loops for ever; the second returns.
        std::string definition(c.m_szDefinition);
        definition.replace(definition.find("%s"), 2, "calls = calls + 1 if calls == 1 then while true do end end");
        ASSERT_EQ(ZOKTest::TryLua(L, ("game.Advance, Advance, game.CopyObj, game.OnSave, PrepareForLoadGame, "
                                      "game.OnLoad, FileSystemChanged, TranslateText = nil calls = 0 " + definition)
                                         .c_str()),
                  "");
        s_Console.clear();
        c.m_Call();
        c.m_Call();
        EXPECT_EQ(ZOKTest::TryLua(L, "assert(calls == 2, calls)"), "") << c.m_szCallback;
        std::string reported = ZOKTest::CurrentLogText();
        for (const std::string& line : s_Console)
            reported += line + "\n";
        EXPECT_EQ(reported.find(std::string("the script watchdog stopped ") + c.m_szCallback + ": it ran longer than 100 ms") !=
                      std::string::npos,
                  c.m_bReported)
            << c.m_szCallback;
        EXPECT_EQ(lua_gethook(L), nullptr) << c.m_szCallback << ": the hook goes with the watch";
    }
    ZOK::SetConsoleSink(nullptr);
    ZOK::g_L = pRunning;
    ZUB::Debug::Done();
    std::filesystem::remove_all(szFolder);
}

} // namespace
