// The console bridge over a script console of the test's own ("UI" in a
// real script state) and the game's keyboard target on a headless window.
#include "ZOK/app/appConsole.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/ptSync.h"
#include "ZOK/app/appGame.h"
#include "ZOK/lua/luaBase.h"
#include "ZUB/core/crDebug.h"
#include "ZUB/core/crTerminal.h"
#include "appTestLog.h"
#include "appTestWorld.h"
#include "tests/ZUB/core/crTerminalTestEvents.h"

namespace {

// The scripts' console: UI.IsInited answers UI.inited, UI.AddConsoleLog
// collects the lines.
constexpr const char* kConsoleScript = R"(
UI = { inited = false, lines = {} }
function UI.IsInited() return UI.inited end
function UI.AddConsoleLog(text, flag) table.insert(UI.lines, text) end
)";

class ConsoleBridge : public testing::Test {
protected:
    void SetUp() override
    {
        ZUB::Debug::OpenLog("logs/", "", "");
        ZOK::SetConsoleSink([](const char*, bool) {});
        ASSERT_NE(ZOK::CreateLuaStateWithHeap(8), nullptr);
        Platform::CSLock lock(ZOK::g_LuaLock);
        ASSERT_TRUE(ZOK::RunLuaString(ZOK::g_L, kConsoleScript));
        ZOK::g_pGame = new ZOK::Game();
        // Lines other tests of the program wrote while no console was up
        // still wait in the queue: they are shown here, then forgotten.
        SetInited(true);
        ZOK::FlushConsoleQueue();
        ASSERT_TRUE(ZOK::RunLuaString(ZOK::g_L, "UI.inited = false UI.lines = {}"));
    }
    void TearDown() override
    {
        delete ZOK::g_pGame;
        ZOK::g_pGame = nullptr;
        ZOK::CloseLuaState();
        ZOK::SetConsoleSink(nullptr);
        ZUB::Debug::Done();
    }

    static void SetInited(bool bUp)
    {
        ZOK::RunLuaString(ZOK::g_L, bUp ? "UI.inited = true" : "UI.inited = false");
    }
    static std::vector<std::string> ConsoleLines()
    {
        std::vector<std::string> lines;
        lua_State* L = ZOK::g_L;
        lua_getglobal(L, "UI");
        lua_getfield(L, -1, "lines");
        for (int i = 1; lua_rawgeti(L, -1, i), !lua_isnil(L, -1); ++i) {
            lines.push_back(lua_tostring(L, -1));
            lua_pop(L, 1);
        }
        lua_pop(L, 3);
        return lines;
    }
    static std::string Log() { return ZOKTest::CurrentLogText(); }
    static size_t Count(const std::string& text, const std::string& part)
    {
        size_t n = 0;
        for (size_t nPos = text.find(part); nPos != std::string::npos; nPos = text.find(part, nPos + 1))
            ++n;
        return n;
    }

    ZOKTest::TempWorld m_World;
};

TEST_F(ConsoleBridge, LinesWrittenBeforeTheConsoleExistsComeOutInOrderWithTheirKinds)
{
    Platform::CSLock lock(ZOK::g_LuaLock);
    ZOK::ConsoleLogInfo("one: information");
    ZOK::ConsoleLogError("two: error");
    ZOK::ConsoleEcho("three: echo");
    ZOK::ConsoleEchoError("four: echoed error");
    EXPECT_EQ(ZOK::GetConsoleQueueSize(), 4u);
    EXPECT_TRUE(ConsoleLines().empty());
    SetInited(true);
    ZOK::FlushConsoleQueue();
    EXPECT_EQ(ZOK::GetConsoleQueueSize(), 0u);
    const std::vector<std::string> expected = {"one: information", "two: error", "three: echo",
                                               "four: echoed error"};
    EXPECT_EQ(ConsoleLines(), expected);
    // The two log writers log when they queue and again when the line is
    // shown; shown, an error line is an information line of the console.
    const std::string log = Log();
    EXPECT_EQ(Count(log, "[Console] one: information\n"), 2u) << log;
    EXPECT_EQ(Count(log, "[Console Error] two: error\n"), 1u) << log;
    EXPECT_EQ(Count(log, "[Console] two: error\n"), 1u) << log;
    EXPECT_EQ(Count(log, "echo"), 0u) << "echoes are not logged";
}

TEST_F(ConsoleBridge, AScriptReferenceMovesToTheFrontOfTheLogLine)
{
    Platform::CSLock lock(ZOK::g_LuaLock);
    SetInited(true);
    ZOK::ConsoleLogError("attempt to call a nil value at scripts/unit.lua(27)");
    ZOK::ConsoleLogInfo("scripts/unit.lua:9: loaded");
    const std::vector<std::string> expected = {"attempt to call a nil value at scripts/unit.lua(27)",
                                               "scripts/unit.lua:9: loaded"};
    EXPECT_EQ(ConsoleLines(), expected) << "the console shows the text unchanged";
    const std::string log = Log();
    EXPECT_NE(log.find("scripts/unit.lua(27): [Console] attempt to call a nil value at \n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("scripts/unit.lua(9): [Console] : loaded\n"), std::string::npos) << log;
}

class Recorder : public ZUB::Terminal::Target {
public:
    int OnKeyboard(const ZUB::Terminal::KbEvent& e) override
    {
        if (e.m_nKind == ZUB::Terminal::kKbKeyDown)
            m_Keys.push_back(e.m_nVirtualKey);
        return 1;
    }
    std::vector<int> m_Keys;
};

TEST(GameKeyboard, AltF4PostsTheQuitAndIsNotPassedOn)
{
    namespace T = ZUB::Terminal;
    ASSERT_TRUE(T::Init(0, "Keyboard test", 320, 200, 0));
    T::PumpMessages();
    ZOK::GameKeyboard keyboard;
    Recorder after;
    T::AddTarget(&keyboard);
    T::AddTarget(&after);
    constexpr int kVkF4 = 115;
    // F4 alone is passed on.
    TerminalTest::PushKey(true, SDL_SCANCODE_F4, SDLK_F4);
    TerminalTest::PushKey(false, SDL_SCANCODE_F4, SDLK_F4);
    EXPECT_TRUE(T::PumpMessages());
    EXPECT_EQ(after.m_Keys, std::vector<int>{kVkF4});
    // With Alt held it ends the program.
    TerminalTest::PushKey(true, SDL_SCANCODE_LALT, SDLK_LALT);
    TerminalTest::PushKey(true, SDL_SCANCODE_F4, SDLK_F4, false, KMOD_LALT);
    const bool bFirst = T::PumpMessages();
    const bool bSecond = T::PumpMessages();
    EXPECT_FALSE(bFirst && bSecond) << "the quit message arrives";
    EXPECT_EQ(after.m_Keys.size(), 2u) << "Alt is passed on, F4 is not";
    EXPECT_NE(after.m_Keys.back(), kVkF4);
    // Alt goes up again: the key state outlives the window, and a held Alt
    // would turn the next F4 of this program into a quit.
    TerminalTest::PushKey(false, SDL_SCANCODE_LALT, SDLK_LALT);
    EXPECT_TRUE(T::PumpMessages());
    EXPECT_FALSE(T::IsKeyDown(0x12));
    T::RemoveTarget(&after);
    T::RemoveTarget(&keyboard);
    T::Done();
}

} // namespace
