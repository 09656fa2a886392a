// The script watchdog ends a script call that does not return, names the
// callback, and the next call runs.
#include "ZOK/lua/luaWatchdog.h"

#include "ZOK/app/appConsole.h"
#include "ZOK/app/appGame.h"
#include "ZOK/lua/luaBase.h"
#include "extern/lua/lua.hpp"
#include "tests/ZOK/lua/luaTestState.h"

#include <gtest/gtest.h>

#include <string>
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

} // namespace
