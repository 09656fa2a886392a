/*
 * Checks how window, keyboard, mouse and system events travel through the terminal's target list
 * into Lua handlers and what the handlers' results do to them. The script target stands before a
 * recording target, so an event a script consumes is missing from the recorder's log. One test
 * opens a window and pumps pushed SDL events; the others call the dispatch functions directly and
 * read their result, 0 for consumed and 1 for passed on. Scripts log into a global table that
 * TakeLog reads and empties, so kHandlers must run before the first TakeLog.
 */
#include "ZOK/lua/luaTerminal.h"

#include "luaTestUtil.h"

#include "ZOK/lua/luaPoint.h"
#include "ZOK/lua/luaVars.h"

#include "tests/ZUB/core/crTerminalTestEvents.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

namespace T = ZUB::Terminal;
using namespace TerminalTest;

// Records what the scripts let through.
class After : public T::Target {
public:
    // Returning 1 lets the event go on, so this target never changes a dispatch result; a 0 seen
    // by a test comes from the script target.
    int OnKeyboard(const T::KbEvent& e) override
    {
        m_Log.push_back("kb " + std::to_string(e.m_nKind));
        return 1;
    }
    int OnMouse(const T::Event& e) override
    {
        m_Log.push_back("mouse " + std::to_string(e.m_nKind));
        return 1;
    }
    int OnSystem(int nKind) override
    {
        m_Log.push_back("sys " + std::to_string(nKind));
        return 1;
    }
    std::vector<std::string> m_Log;
};

// Handlers that log every call into the global "log" as one line each; the
// key handler consumes "x", the mouse handler right-button presses.
const char* const kHandlers = R"(
log = {}
function terminal.KbEvent(name, char, code, rep)
    log[#log + 1] = string.format("%s|%s|%d|%s", name, char, code, tostring(rep))
    if char == "x" then return "break" end
    return "on"
end
function terminal.MouseEvent(name, pt)
    log[#log + 1] = string.format("%s|%d|%d|%s", name, pt:x(), pt:y(), tostring(pt:z()))
    if name == "RButtonDown" then return "break" end
    return 1
end
function terminal.SysEvent(name)
    log[#log + 1] = name
    return "Break"
end
)";

class LuaTerminal : public ZOKTest::LuaHostTest {
protected:
    void SetUp() override
    {
        // The base creates L, so it runs before the registrations. Points are registered because
        // the mouse handler receives its position as one.
        LuaHostTest::SetUp();
        ZOK::RegisterPointLua(L);
        ZOK::RegisterTerminalLua(L);
        ZOK::g_ReceiveMouseMove.m_nValue = 0;
        // The order matters: m_Lua must come first for m_After to see just what the scripts let
        // through.
        T::AddTarget(&m_Lua);
        T::AddTarget(&m_After);
    }
    void TearDown() override
    {
        // The targets leave the list before the base closes the Lua state and before the members
        // are destroyed, so no event can reach either too late. The mouse-move switch is a global
        // that a test may have set, so it is put back as well.
        T::RemoveTarget(&m_After);
        T::RemoveTarget(&m_Lua);
        ZOK::g_ReceiveMouseMove.m_nValue = 0;
        LuaHostTest::TearDown();
    }
    // The lines the handlers logged since the last call.
    std::vector<std::string> TakeLog()
    {
        // Held over both the read and the reset, so that a handler run under the same lock cannot
        // add a line between them and have it lost.
        Platform::CSLock lock(ZOK::g_LuaLock);
        std::vector<std::string> lines;
        lua_getglobal(L, "log");
        // The table stays at the top of the stack between rounds, since each round pops the value
        // it pushed. The first entry that is not a string ends the list: with two lines logged,
        // index 3 gives nil.
        for (int i = 1;; ++i) {
            lua_rawgeti(L, -1, i);
            if (!lua_isstring(L, -1)) {
                lua_pop(L, 1);
                break;
            }
            lines.push_back(lua_tostring(L, -1));
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        Run("log = {}");
        return lines;
    }

    ZOK::CLuaTerminalTarget m_Lua;
    After m_After;
};

using Lines = std::vector<std::string>;

TEST_F(LuaTerminal, WindowEventsReachTheScriptHandlers)
{
    ASSERT_TRUE(T::Init(0, "Script terminal test", 320, 200, 0));
    T::PumpMessages();
    // The targets the fixture added before the window opened stay.
    Run(kHandlers);
    // Opening the window may already have sent events, so both logs start empty here.
    TakeLog();
    m_After.m_Log.clear();

    // Input reaches the targets while the window has the focus.
    T::SetActive(false);
    PushWindow(SDL_WINDOWEVENT_FOCUS_GAINED);
    PushKey(true, SDL_SCANCODE_A, SDLK_a);
    PushKey(true, SDL_SCANCODE_A, SDLK_a, true);
    PushKey(false, SDL_SCANCODE_A, SDLK_a);
    PushKey(true, SDL_SCANCODE_F1, SDLK_F1);
    PushKey(false, SDL_SCANCODE_F1, SDLK_F1);
    // One text event with two characters, the second two bytes long in UTF-8, must arrive as two
    // KbdChar lines. Typed characters carry -1 as their code.
    PushText(SDL_TEXTINPUT, "x\xC3\xA9");
    PushText(SDL_TEXTEDITING, "\xE3\x81\x8B");
    PushButton(true, SDL_BUTTON_RIGHT, 1, 11, 21);
    PushButton(true, SDL_BUTTON_LEFT, 1, 10, 20);
    PushButton(false, SDL_BUTTON_LEFT, 1, 10, 20);
    // Pushed last, so that the wheel line can be checked as the last one in the log.
    PushWheel(1, 0, 0);
    T::PumpMessages();

    const Lines lines = TakeLog();
    // F1 has no character, so its name field is empty and just the code 112 is given. The repeated
    // A differs from the first press in its last field alone. The trailing nil is pt:z(), as these
    // points have no third coordinate.
    const Lines expected = {
        "SystemActivate",
        "KbdKeyDown|A|65|false",
        "KbdKeyDown|A|65|true",
        "KbdKeyUp|A|65|false",
        "KbdKeyDown||112|false",
        "KbdKeyUp||112|false",
        "KbdChar|x|-1|false",
        "KbdChar|\xC3\xA9|-1|false",
        "RButtonDown|11|21|nil",
        "LButtonDown|10|20|nil",
        "LButtonUp|10|20|nil",
    };
    std::string dump;
    for (const std::string& line : lines)
        dump += line + "; ";
    // Stops the test on a short log, which also keeps lines.back() below from being called on an
    // empty vector.
    ASSERT_GE(lines.size(), expected.size()) << dump;
    // The window system may add position events between the buttons; the
    // scripts' lines are checked in order with those left out.
    Lines seen;
    // rfind with position 0 tests for a prefix. "MouseWheel" without the bar drops both the
    // forward and the back lines.
    for (const std::string& line : lines)
        if (line.rfind("MousePos|", 0) != 0 && line.rfind("MouseWheel", 0) != 0)
            seen.push_back(line);
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(lines.back().rfind("MouseWheelForward|", 0), 0u) << lines.back();

    // "break" consumed the typed x and the right press; the composition
    // event never reached the scripts and went on.
    int nChars = 0, nRightDowns = 0, nCompositions = 0;
    // Each comparison adds 0 or 1. Two characters were typed and x was consumed, so a single "kb
    // 0" remains.
    for (const std::string& line : m_After.m_Log) {
        nChars += line == "kb 0";
        nRightDowns += line == "mouse 6";
        nCompositions += line == "kb 3" || line == "kb 4";
    }
    EXPECT_EQ(nChars, 1);
    EXPECT_EQ(nRightDowns, 0);
    EXPECT_GE(nCompositions, 1);
    // The focus goes with the window; the game threads read it.
    T::SetActive(false);
    T::Done();
}

// No window is needed here. The first move gives no line because the mouse-move switch is 0, yet
// it passes on; after the switch is set, the move to 7, 8 is logged. Wheel amounts 0 and -120 both
// count as back. Kind 99 has no script event and just goes on. The system handler's "Break" does
// not consume, as the match is case-sensitive.
TEST_F(LuaTerminal, MovesWheelAndSystemEvents)
{
    Run(kHandlers);
    EXPECT_EQ(T::DispatchMouseEvent(T::kMouseMove, 1, 2, 0), 1);
    EXPECT_EQ(T::DispatchMouseEvent(T::kMousePosition, 3, 4, 0), 1);
    EXPECT_EQ(T::DispatchMouseEvent(T::kMouseWheel, 3, 4, 0), 1);
    EXPECT_EQ(T::DispatchMouseEvent(T::kMouseWheel, 3, 4, -120), 1);
    EXPECT_EQ(T::DispatchMouseEvent(T::kMouseRButtonDown, 5, 6, 0), 0);
    ZOK::g_ReceiveMouseMove.m_nValue = 1;
    EXPECT_EQ(T::DispatchMouseEvent(T::kMouseMove, 7, 8, 0), 1);
    EXPECT_EQ(T::DispatchMouseEvent(99, 7, 8, 0), 1);
    EXPECT_EQ(T::DispatchSystemEvent(T::kSysActivate), 1);
    EXPECT_EQ(T::DispatchSystemEvent(T::kSysSize), 1);
    EXPECT_EQ(T::DispatchSystemEvent(T::kSysDeactivate), 1);
    EXPECT_EQ(TakeLog(), (Lines{"MousePos|3|4|nil", "MouseWheelBack|3|4|nil", "MouseWheelBack|3|4|nil",
                                "RButtonDown|5|6|nil", "MouseMove|7|8|nil", "SystemActivate", "SystemSize",
                                "SystemInactivate"}));
    EXPECT_TRUE(ZOKTest::Console().empty());
}

TEST_F(LuaTerminal, HandlerResultsAndFailures)
{
    struct Case {
        const char* m_szHandler;
        int m_nExpected;
        const char* m_szConsole; // the start of the one line shown; null: nothing shown
    };
    // Only the exact string 'break' consumes. Another string or a number passes silently, while a
    // boolean, nil or table passes with a console line. An error passes the event on too, and an
    // error value without text gets a fixed wording.
    const Case cases[] = {
        {"return 'break'", 0, nullptr},
        {"return 'Break'", 1, nullptr},
        {"return 0", 1, nullptr},
        {"return true", 1, "Unexpected result(no value) in function KbEvent"},
        {"return nil", 1, "Unexpected result(no value) in function KbEvent"},
        {"return {}", 1, "Unexpected result(no value) in function KbEvent"},
        {"error('boom')", 1, "Error while handling 'KbdKeyUp' message: "},
        {"error({})", 1, "Error while handling 'KbdKeyUp' message: no error text"},
    };
    for (const Case& c : cases) {
        Run((std::string("function terminal.KbEvent() ") + c.m_szHandler + " end").c_str());
        // Cleared after the handler is defined, so the count below covers the dispatch alone.
        ZOKTest::Console().clear();
        EXPECT_EQ(T::DispatchKeyboardEvent(T::kKbKeyUp, 'q', 'Q', 0), c.m_nExpected) << c.m_szHandler;
        if (c.m_szConsole) {
            // Must be fatal, because the next line indexes the first console line.
            ASSERT_EQ(ZOKTest::Console().size(), 1u) << c.m_szHandler;
            EXPECT_EQ(ZOKTest::Console()[0].rfind(c.m_szConsole, 0), 0u) << ZOKTest::Console()[0];
        } else {
            EXPECT_TRUE(ZOKTest::Console().empty()) << c.m_szHandler;
        }
    }
    // The script's error text is in the line.
    Run("function terminal.KbEvent() error('boom') end");
    ZOKTest::Console().clear();
    T::DispatchKeyboardEvent(T::kKbKeyUp, 'q', 'Q', 0);
    ASSERT_EQ(ZOKTest::Console().size(), 1u);
    EXPECT_NE(ZOKTest::Console()[0].find("boom"), std::string::npos) << ZOKTest::Console()[0];

    // Handlers the scripts leave undefined are optional: the events go on,
    // nothing is shown.
    Run("terminal.KbEvent = nil");
    ZOKTest::Console().clear();
    EXPECT_EQ(T::DispatchSystemEvent(T::kSysSize), 1);
    EXPECT_EQ(T::DispatchMouseEvent(T::kMouseLButtonDown, 1, 2, 0), 1);
    EXPECT_EQ(T::DispatchKeyboardEvent(T::kKbKeyDown, 'q', 'Q', 0), 1);
    // The streamed Console()[0] is evaluated only if the check fails, when there is a line to
    // show.
    EXPECT_TRUE(ZOKTest::Console().empty()) << ZOKTest::Console()[0];

    // No table: nothing is called, nothing shown.
    Run("terminal = 5");
    ZOKTest::Console().clear();
    EXPECT_EQ(T::DispatchKeyboardEvent(T::kKbKeyDown, 'q', 'Q', 0), 1);
    EXPECT_TRUE(ZOKTest::Console().empty());
    {
        Platform::CSLock lock(ZOK::g_LuaLock);
        // After results of the wrong type, errors, undefined handlers and a missing table, nothing
        // may be left on the Lua stack; a leftover would pile up with each event.
        EXPECT_EQ(lua_gettop(L), 0);
    }
}

} // namespace
