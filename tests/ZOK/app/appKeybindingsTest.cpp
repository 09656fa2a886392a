/*
 * Checks how keyboard and mouse events turn into names looked up in the Lua table keybindings, and
 * how the bound function's result decides whether an event is consumed (0) or passed on (1). The
 * fixture swaps in a key state reader fed from a set of held keys, and a table that answers to
 * every name and records it. A test sets held keys and results, sends events, then reads the
 * record, which also empties it for the next case.
 */
#include "ZOK/app/appKeybindings.h"

#include <set>

#include "ZOK/app/appLuaTables.h"
#include "tests/ZOK/lua/luaTestUtil.h"

namespace {

std::set<int> s_Held;

bool FakeKeyDown(int nVirtualKey) { return s_Held.count(nVirtualKey) != 0; }

// Every name looked up is recorded in "tried"; "results" says what the bound
// function returns: the string "none" returns nothing, a missing entry false.
const char* kRecorder = R"(
tried = {}
results = {}
keybindings = setmetatable({}, { __index = function(_, name)
  return function()
    tried[#tried + 1] = name
    local r = results[name]
    if r == "none" then return end
    if r == "error" then error("bound function failed") end
    if r == nil then return false end
    return r
  end
end })
)";

class Keybindings : public ZOKTest::LuaHostTest {
protected:
    void SetUp() override
    {
        LuaHostTest::SetUp();
        m_pfnOld = ZOK::SetKeyStateReader(FakeKeyDown);
        s_Held.clear();
        Run(kRecorder);
        m_Bindings.m_bActive = true;
    }
    void TearDown() override
    {
        ZOK::SetKeyStateReader(m_pfnOld);
        LuaHostTest::TearDown();
    }
    // The names tried, joined by " ", after resetting the record.
    std::string Tried()
    {
        // The text is built before tried is replaced; the bound functions look the global up at
        // each call, so they fill the new table.
        Run("local t = table.concat(tried, ' ') tried = {} triedText = t");
        lua_getglobal(L, "triedText");
        std::string text = lua_tostring(L, -1);
        lua_pop(L, 1);
        return text;
    }
    // Each of the key's names behind the prefix, joined by " ".
    static std::string Names(const std::string& prefix, int nCode)
    {
        std::string names = ZUB::Terminal::GetKeyName(nCode), out;
        // GetKeyName gives names split by commas: with the prefix "alt-", "A,B" becomes "alt-A
        // alt-B". At the last name nEnd is the size, so nAt passes it and the loop ends.
        for (size_t nAt = 0; nAt <= names.size();) {
            size_t nEnd = names.find(',', nAt);
            if (nEnd == std::string::npos)
                nEnd = names.size();
            out += (out.empty() ? "" : " ") + prefix + names.substr(nAt, nEnd - nAt);
            nAt = nEnd + 1;
        }
        return out;
    }
    int Key(int nKind, int nCode, uint16_t nChar) { return m_Bindings.OnKeyboard({nKind, nCode, nChar, 0}); }

    ZOK::CKeybindings m_Bindings;
    ZOK::KeyStateReader m_pfnOld = nullptr;
};

constexpr int kShift = 16, kCtrl = 17, kAlt = 18, kPrint = 44, kA = 'A', kX = 'X';
constexpr int kUp = ZUB::Terminal::kKbKeyUp, kDown = ZUB::Terminal::kKbKeyDown;

TEST_F(Keybindings, NamesTriedFollowTheModifiers)
{
    // The results stay empty here, so each bound function returns false and the record holds every
    // name in the order tried. A release puts "-" in front, except for the print key. Alt adds
    // nothing once ctrl and shift are held, and ctrl pressed alone is not its own prefix. 0x141
    // has the low byte 0x41, which is "A".
    struct Case {
        std::set<int> held;
        int nKind, nCode;
        uint16_t nChar;
        std::string expected;
    } cases[] = {
        {{kShift}, kDown, kA, 'A', Names("shift-", kA) + " shift-A"},
        {{kShift}, kUp, kA, 0, Names("-shift-", kA)},
        {{kCtrl, kShift}, kDown, kX, 0, Names("ctrl-shift-", kX) + " " + Names("shift-ctrl-", kX)},
        {{kCtrl, kShift, kAlt}, kDown, kX, 0, Names("ctrl-shift-", kX) + " " + Names("shift-ctrl-", kX)},
        {{kCtrl, kAlt}, kDown, kX, 0, Names("ctrl-alt-", kX) + " " + Names("alt-ctrl-", kX)},
        {{kAlt, kShift}, kDown, kX, 0, Names("alt-shift-", kX) + " " + Names("shift-alt-", kX)},
        {{kAlt}, kDown, kX, 0, Names("alt-", kX)},
        {{kCtrl}, kDown, kCtrl, 0, Names("", kCtrl)},
        {{}, kUp, kPrint, 0, Names("", kPrint)},
        // A typed character is looked up by its low byte.
        {{}, kDown, kA, 0x141, Names("", kA) + " A"},
    };
    for (const Case& c : cases) {
        s_Held = c.held;
        EXPECT_EQ(Key(c.nKind, c.nCode, c.nChar), 1) << c.expected;
        EXPECT_EQ(Tried(), c.expected);
    }
    // The wheel is a key press with the prefix of the moment.
    s_Held = {kCtrl};
    EXPECT_EQ(m_Bindings.OnMouse({ZUB::Terminal::kMouseWheel, 0, 0, 120}), 1);
    EXPECT_EQ(m_Bindings.OnMouse({ZUB::Terminal::kMouseWheel, 0, 0, -120}), 1);
    // A button press looks up no name, so the record below holds the two wheel names alone.
    EXPECT_EQ(m_Bindings.OnMouse({ZUB::Terminal::kMouseLButtonDown, 0, 0, 0}), 1);
    EXPECT_EQ(Tried(), "ctrl-MouseWheelUp ctrl-MouseWheelDown");
}

TEST_F(Keybindings, ResultsDecideWhetherTheEventIsConsumed)
{
    // A key may have several names; only the first gets a result, so the others return false and
    // cannot change the outcome.
    const std::string first = Names("", kA).substr(0, Names("", kA).find(' '));
    struct Case {
        const char* result;
        int expected;
    } cases[] = {{"none", 0}, {"true", 0}, {"1", 0}, {"false", 1}, {"error", 1}};
    for (const Case& c : cases) {
        // The recorder compares with the words none and error, so those two are quoted as strings,
        // while true, 1 and false go in as Lua values.
        Run(("results = { ['" + first + "'] = " + (c.result == std::string("none") || c.result == std::string("error")
                                                         ? "'" + std::string(c.result) + "'"
                                                         : std::string(c.result)) + " }")
                .c_str());
        EXPECT_EQ(Key(kDown, kA, 0), c.expected) << c.result;
        Tried();
    }
    // Both functions of a two-prefix combination run.
    s_Held = {kCtrl, kShift};
    // The first function already consumes the event by returning nothing, yet the second must be
    // called as well.
    Run("results = { ['ctrl-shift-X'] = 'none', ['shift-ctrl-X'] = true }");
    EXPECT_EQ(Key(kDown, kX, 0), 0);
    const std::string tried = Tried();
    EXPECT_NE(tried.find("ctrl-shift-X"), std::string::npos);
    EXPECT_NE(tried.find("shift-ctrl-X"), std::string::npos);
    // Inactive, or without a table: every event passes untouched.
    m_Bindings.m_bActive = false;
    EXPECT_EQ(Key(kDown, kX, 'x'), 1);
    EXPECT_EQ(Tried(), "");
    m_Bindings.m_bActive = true;
    Run("keybindings = 5");
    EXPECT_EQ(Key(kDown, kX, 'x'), 1);
    EXPECT_FALSE(ZOK::CallKeybinding("x"));
}

TEST_F(Keybindings, ScriptsSwitchTheGlobalBindings)
{
    ZOK::RegisterAppGameLua(L);
    // The global points into the fixture while the script runs and is put back before m_Bindings
    // is destroyed, or it would dangle.
    ZOK::CKeybindings* pOld = ZOK::g_pKeybindings;
    ZOK::g_pKeybindings = &m_Bindings;
    Run("game.KeybindingsActivate(false) assert(game.AreKeybindingsActive() == false)\n"
        "game.KeybindingsActivate('yes') assert(game.AreKeybindingsActive() == false, 'a bad call changes nothing')\n"
        "game.KeybindingsActivate(true) assert(game.AreKeybindingsActive() == true)");
    ZOK::g_pKeybindings = pOld;
}

} // namespace
