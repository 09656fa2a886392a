/*
 * Drives the terminal window with made-up SDL events and checks what its targets are told. The
 * Push helpers queue events, PumpMessages translates them and passes them along the list of
 * targets, and the test targets turn the calls into text lines that are compared with an expected
 * list. Window, key state and target list are shared by the whole process, so the fixture forgets
 * held keys before each test, and targets leave the list by RemoveTarget or by being destroyed.
 * The last cases check placement and key names without a window.
 */
#include "ZUB/core/crTerminal.h"

#include "Platform/ptWindow.h"
#include "crTerminalTestEvents.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

namespace T = ZUB::Terminal;
using namespace TerminalTest;

// Logs every event it sees as text and answers with the configured result.
class Recorder : public T::Target {
public:
    // The name and the log are not copied, so both must outlive the recorder.
    Recorder(const char* szName, std::vector<std::string>& log) : m_szName(szName), m_Log(log) {}

    int OnKeyboard(const T::KbEvent& e) override
    {
        m_Log.push_back(std::string(m_szName) + " kb " + std::to_string(e.m_nKind) + " " +
                        std::to_string(e.m_nVirtualKey) + " " + std::to_string(e.m_nChar) + " " +
                        std::to_string(e.m_nRepeat));
        // Returning 0 consumes the event and keeps it from the targets after this one, while 1
        // passes it on.
        return e.m_nKind == m_nConsumeKbKind ? 0 : 1;
    }
    int OnMouse(const T::Event& e) override
    {
        m_Log.push_back(std::string(m_szName) + " mouse " + std::to_string(e.m_nKind) + " " +
                        std::to_string(e.m_nX) + " " + std::to_string(e.m_nY) + " " + std::to_string(e.m_nValue));
        return m_nMouseResult;
    }
    int OnSystem(int nKind) override
    {
        m_Log.push_back(std::string(m_szName) + " sys " + std::to_string(nKind));
        return 1;
    }

    const char* m_szName;
    std::vector<std::string>& m_Log;
    // Matches none of the event kinds, so by default no key event is consumed.
    int m_nConsumeKbKind = -100;
    int m_nMouseResult = 1;
};

class TerminalWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(T::Init(0, "Terminal test", 320, 200, 0));
        // Whatever the window system reported about the new window. Then
        // a deactivation, which forgets the keys and buttons that earlier
        // tests of this program left held (the key state outlives a window).
        T::PumpMessages();
        // Activating first makes the deactivation a real change, even if the window never received
        // the focus.
        T::SetActive(true);
        T::SetActive(false);
    }
    void TearDown() override
    {
        // Targets declared in a test body are destroyed before this point and have left the list,
        // so closing the window cannot call them.
        T::Done();
        EXPECT_EQ(T::GetWindowHandle(), nullptr);
    }
    std::vector<std::string> m_Log;
};

TEST_F(TerminalWindow, OpensHeadlessOnceAndClosesAgain)
{
    EXPECT_NE(T::GetWindowHandle(), nullptr);
    // A second window is refused while the first is open, and the view keeps the first one's size.
    EXPECT_FALSE(T::Init(0, "second", 640, 480, 0));
    EXPECT_EQ(T::GetViewWidth(), 320);
    EXPECT_EQ(T::GetViewHeight(), 200);
    EXPECT_GT(T::GetScreenWidth(), 0);
    // The driver is checked just where no display server is announced. On a desktop, SDL may pick
    // a real one.
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
        EXPECT_TRUE(Platform::GetVideoDriverName() == "offscreen" || Platform::GetVideoDriverName() == "dummy");
    }
}

TEST_F(TerminalWindow, EventStreamReachesTargetsInOrderUntilConsumed)
{
    Recorder first("first", m_Log), second("second", m_Log);
    T::AddTarget(&first);
    T::AddTarget(&second);
    // The first target swallows the key release, so the expected list has no matching line for the
    // second.
    first.m_nConsumeKbKind = T::kKbKeyUp;

    PushWindow(SDL_WINDOWEVENT_FOCUS_GAINED);
    PushKey(true, SDL_SCANCODE_A, SDLK_a);
    PushKey(true, SDL_SCANCODE_A, SDLK_a, true);
    PushKey(false, SDL_SCANCODE_A, SDLK_a);
    // SDL sends UTF-8 and the targets receive UTF-16 units, one event each: 97, 233, and for the
    // emoji U+1F600 the pair 0xD83D and 0xDE00, which are 55357 and 56832. Character events carry
    // -1 as their virtual key.
    PushText(SDL_TEXTINPUT, "a\xC3\xA9\xF0\x9F\x98\x80"); // a, e acute, an emoji (two UTF-16 units)
    PushText(SDL_TEXTEDITING, "\xE3\x81\x8B");
    PushText(SDL_TEXTEDITING, "");
    PushButton(true, SDL_BUTTON_LEFT, 1, 10, 20);
    PushButton(false, SDL_BUTTON_LEFT, 1, 10, 20);
    PushButton(true, SDL_BUTTON_RIGHT, 2, 11, 21);
    PushButton(true, SDL_BUTTON_MIDDLE, 1, 12, 22);
    // A wheel step counts 120, so two steps back arrive as -240.
    PushWheel(-2, 5, 6);
    PushWindow(SDL_WINDOWEVENT_FOCUS_LOST);
    ASSERT_TRUE(T::PumpMessages());

    // Key lines give kind, virtual key, character and repeat flag; mouse lines give kind, x, y and
    // value. The list compares as a whole, so a missing, extra or swapped call fails the test.
    const std::vector<std::string> expected = {
        "first sys 1", "second sys 1",
        "first kb 2 65 65 0", "second kb 2 65 65 0",
        "first kb 2 65 65 1", "second kb 2 65 65 1",
        "first kb 1 65 65 0", // consumed by the first target
        "first kb 0 -1 97 0", "second kb 0 -1 97 0",
        "first kb 0 -1 233 0", "second kb 0 -1 233 0",
        "first kb 0 -1 55357 0", "second kb 0 -1 55357 0",
        "first kb 0 -1 56832 0", "second kb 0 -1 56832 0",
        // Nobody took the composition start, so it ends at once.
        "first kb 4 -1 0 0", "second kb 4 -1 0 0",
        "first kb 5 -1 0 0", "second kb 5 -1 0 0",
        "first kb 3 -1 0 0", "second kb 3 -1 0 0",
        "first kb 5 -1 0 0", "second kb 5 -1 0 0",
        "first mouse 3 10 20 0", "second mouse 3 10 20 0",
        "first mouse 4 10 20 0", "second mouse 4 10 20 0",
        "first mouse 8 11 21 0", "second mouse 8 11 21 0",
        "first mouse 9 12 22 0", "second mouse 9 12 22 0",
        "first mouse 2 5 6 -240", "second mouse 2 5 6 -240",
        "first sys 2", "second sys 2",
    };
    EXPECT_EQ(m_Log, expected);
    T::RemoveTarget(&first);
    T::RemoveTarget(&second);
}

TEST_F(TerminalWindow, KeysThatMakeCharactersAndKeyState)
{
    Recorder rec("r", m_Log);
    T::AddTarget(&rec);
    // Return and Ctrl+C produce a character event from the key press itself, without any text
    // input: 13 for Return and 3 for Ctrl+C, C being the third letter. Ctrl alone gives a key
    // event with character 0.
    PushKey(true, SDL_SCANCODE_RETURN, SDLK_RETURN);
    PushKey(true, SDL_SCANCODE_LCTRL, SDLK_LCTRL);
    PushKey(true, SDL_SCANCODE_C, SDLK_c, false, KMOD_LCTRL);
    ASSERT_TRUE(T::PumpMessages());
    const std::vector<std::string> expected = {
        "r kb 2 13 13 0", "r kb 0 -1 13 0", "r kb 2 17 0 0", "r kb 2 67 67 0", "r kb 0 -1 3 0",
    };
    EXPECT_EQ(m_Log, expected);
    // Code 17 stands for Ctrl on either side, 162 for the left key and 163 for the right one, so
    // pressing the left key sets the first two.
    EXPECT_TRUE(T::IsKeyDown(17));
    EXPECT_TRUE(T::IsKeyDown(162));
    EXPECT_FALSE(T::IsKeyDown(163));
    PushKey(false, SDL_SCANCODE_LCTRL, SDLK_LCTRL);
    PushButton(true, SDL_BUTTON_LEFT, 1, 1, 1);
    ASSERT_TRUE(T::PumpMessages());
    EXPECT_FALSE(T::IsKeyDown(162));
    // The left mouse button is part of the key state too, under code 1.
    EXPECT_TRUE(T::IsKeyDown(1));
    EXPECT_TRUE(T::IsLButtonDown());
}

// Reads the key state while it handles each event: what a target sees is
// the state of the event it handles, also when later events of the same
// pump change it again.
class StateReader : public T::Target {
public:
    explicit StateReader(std::vector<std::string>& log) : m_Log(log) {}
    int OnKeyboard(const T::KbEvent& e) override
    {
        // Other kinds, such as characters, are left out, since they do not change the key state.
        if (e.m_nKind == T::kKbKeyDown || e.m_nKind == T::kKbKeyUp)
            m_Log.push_back("kb " + std::to_string(e.m_nKind) + " " + std::to_string(e.m_nVirtualKey) + " down " +
                            std::to_string(T::IsKeyDown(e.m_nVirtualKey)) + " shift " +
                            std::to_string(T::IsKeyDown(160)));
        return 1;
    }
    int OnMouse(const T::Event& e) override
    {
        if (e.m_nKind == T::kMouseLButtonDown || e.m_nKind == T::kMouseLButtonUp)
            m_Log.push_back("mouse " + std::to_string(e.m_nKind) + " down " + std::to_string(T::IsKeyDown(1)) +
                            " " + std::to_string(T::IsLButtonDown()));
        return 1;
    }
    int OnSystem(int) override { return 1; }
    std::vector<std::string>& m_Log;
};

TEST_F(TerminalWindow, EachEventIsHandledWithTheKeyStateItLeft)
{
    StateReader reader(m_Log);
    T::AddTarget(&reader);
    // All in one pump: a key pressed and released, shift held across a
    // press, a click.
    PushKey(true, SDL_SCANCODE_A, SDLK_a);
    PushKey(false, SDL_SCANCODE_A, SDLK_a);
    // Shift is reported to the target as code 16, while the reader asks for 160, the code of the
    // left key.
    PushKey(true, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT);
    PushKey(true, SDL_SCANCODE_B, SDLK_b);
    PushKey(false, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT);
    PushKey(false, SDL_SCANCODE_B, SDLK_b);
    PushButton(true, SDL_BUTTON_LEFT, 1, 3, 4);
    PushButton(false, SDL_BUTTON_LEFT, 1, 3, 4);
    // Both halves of the press and release of A are queued before this call. If the state ran
    // ahead of the events, the first line would already read "down 0".
    ASSERT_TRUE(T::PumpMessages());
    const std::vector<std::string> expected = {
        "kb 2 65 down 1 shift 0", "kb 1 65 down 0 shift 0", "kb 2 16 down 1 shift 1", "kb 2 66 down 1 shift 1",
        "kb 1 16 down 0 shift 0", "kb 1 66 down 0 shift 0", "mouse 3 down 1 1",        "mouse 4 down 0 0",
    };
    EXPECT_EQ(m_Log, expected);
    T::RemoveTarget(&reader);
}

TEST_F(TerminalWindow, CaptureTargetTakesMouseAloneButNotKeys)
{
    // The capture target is not in the target list. It receives the click instead of the first
    // target, and the key still goes to the list alone.
    Recorder first("first", m_Log), capture("capture", m_Log);
    T::AddTarget(&first);
    T::SetCaptureTarget(&capture);
    PushButton(true, SDL_BUTTON_LEFT, 1, 3, 4);
    PushKey(true, SDL_SCANCODE_B, SDLK_b);
    ASSERT_TRUE(T::PumpMessages());
    const std::vector<std::string> expected = {"capture mouse 3 3 4 0", "first kb 2 66 66 0"};
    EXPECT_EQ(m_Log, expected);
    // Capture ends before the captured object goes out of scope.
    T::SetCaptureTarget(nullptr);
}

TEST_F(TerminalWindow, MovesBetweenPumpsGiveOnePositionEvent)
{
    Recorder rec("r", m_Log);
    T::AddTarget(&rec);
    // Every move arrives as kind 0, and after the last one the pump adds a single kind 1 event
    // with the final position, 5 and 6.
    PushMotion(1, 2);
    PushMotion(3, 4);
    PushMotion(5, 6);
    ASSERT_TRUE(T::PumpMessages());
    const std::vector<std::string> expected = {"r mouse 0 1 2 0", "r mouse 0 3 4 0", "r mouse 0 5 6 0",
                                               "r mouse 1 5 6 0"};
    EXPECT_EQ(m_Log, expected);
    // The third component is expected to hold the largest signed 32-bit value.
    EXPECT_EQ(T::GetLastMousePos(), ZUB::Point(5, 6, 2147483647));
}

TEST_F(TerminalWindow, DeactivatingForgetsHeldButtons)
{
    PushWindow(SDL_WINDOWEVENT_FOCUS_GAINED);
    PushButton(true, SDL_BUTTON_RIGHT, 1, 7, 8);
    ASSERT_TRUE(T::PumpMessages());
    EXPECT_TRUE(T::IsActive());
    EXPECT_TRUE(T::IsRButtonDown());
    // No button release is queued, so the loss of focus alone has to clear the button, both in its
    // own query and under key code 2.
    PushWindow(SDL_WINDOWEVENT_FOCUS_LOST);
    ASSERT_TRUE(T::PumpMessages());
    EXPECT_FALSE(T::IsActive());
    EXPECT_FALSE(T::IsRButtonDown());
    EXPECT_FALSE(T::IsKeyDown(2));
    EXPECT_TRUE(T::IsCursorHidden());
}

TEST_F(TerminalWindow, CloseEndsThePump)
{
    PushWindow(SDL_WINDOWEVENT_CLOSE);
    // The close request ends one pump. The next call returns true again, so a caller has to act on
    // the first false.
    EXPECT_FALSE(T::PumpMessages());
    EXPECT_TRUE(T::PumpMessages());
}

TEST(TerminalTargets, DestroyedTargetLeavesTheList)
{
    std::vector<std::string> log;
    Recorder keep("keep", log);
    T::AddTarget(&keep);
    {
        Recorder gone("gone", log);
        T::AddTarget(&gone);
        // If this target were still listed after its scope, the dispatch below would call a dead
        // object. The result 1 and the single log line show that it is gone.
        gone.m_nMouseResult = 0;
    }
    EXPECT_EQ(T::DispatchMouseEvent(T::kMouseMove, 1, 1, 0), 1);
    EXPECT_EQ(log, std::vector<std::string>{"keep mouse 0 1 1 0"});
    EXPECT_EQ(T::DispatchSystemEvent(T::kSysSize), 1);
    T::RemoveTarget(&keep);
}

TEST(TerminalTargets, TargetsAddedBeforeTheWindowOpensReceiveItsEventsAlsoAfterAModeChange)
{
    std::vector<std::string> log;
    Recorder early("early", log);
    // Added with no window open: the list has to survive both the opening and the later mode
    // change without being filled again.
    T::AddTarget(&early);
    ASSERT_TRUE(T::Init(0, "Terminal test", 320, 200, 0));
    // Key states outlive a window: B and C start up, whatever cases before
    // pressed, so the presses below are no repeats.
    PushKey(false, SDL_SCANCODE_B, SDLK_b);
    PushKey(false, SDL_SCANCODE_C, SDLK_c);
    T::PumpMessages();
    // Drops what opening the window and the two releases logged, so the lines that follow come
    // from the presses under test.
    log.clear();
    PushKey(true, SDL_SCANCODE_B, SDLK_b);
    PushButton(true, SDL_BUTTON_LEFT, 1, 7, 8);
    ASSERT_TRUE(T::PumpMessages());
    // A mode change keeps them too.
    T::SetVideoMode(640, 360, false, false);
    T::PumpMessages();
    PushKey(true, SDL_SCANCODE_C, SDLK_c);
    ASSERT_TRUE(T::PumpMessages());
    T::Done();
    T::RemoveTarget(&early);
    // The size and pointer-position events the mode change and the window
    // system give aside.
    std::vector<std::string> input;
    // Searching backwards from position 0 tests for a prefix. System lines and mouse kinds 0 and 1
    // vary with the window system, so they are dropped before the comparison.
    for (const std::string& line : log)
        if (line.find(" sys ") == std::string::npos && line.rfind("early mouse 0 ", 0) != 0 &&
            line.rfind("early mouse 1 ", 0) != 0)
            input.push_back(line);
    const std::vector<std::string> expected = {"early kb 2 66 66 0", "early mouse 3 7 8 0", "early kb 2 67 67 0"};
    EXPECT_EQ(input, expected);
}

TEST(TerminalPlacement, FlagsPlaceTheRectangle)
{
    // The area runs from 0, 20 to 1280, 780 and the rectangle is 600 by 400. Without flags it is
    // centred: (1280 - 600) / 2 = 340 and 20 + (760 - 400) / 2 = 200. At the bottom right it
    // starts at 1280 - 600 = 680 and 780 - 400 = 380.
    struct Case {
        uint8_t m_nFlags;
        int m_nLeft, m_nTop;
    } cases[] = {
        {0, 340, 200},
        {T::kPlaceTop | T::kPlaceLeft, 0, 0},
        {T::kPlaceBottom | T::kPlaceRight, 680, 380},
    };
    for (const Case& c : cases) {
        int l, t, r, b;
        T::PlaceRect(c.m_nFlags, 0, 20, 1280, 780, 600, 400, l, t, r, b);
        EXPECT_EQ(l, c.m_nLeft);
        EXPECT_EQ(t, c.m_nTop);
        EXPECT_EQ(r, l + 600);
        EXPECT_EQ(b, t + 400);
    }
    int l, t, r, b;
    // The rectangle is larger than the area. Centring would give (100 - 300) / 2 = -100, so the
    // position is held at 0 and the top left corner stays in view.
    T::PlaceRect(0, 0, 0, 100, 100, 300, 300, l, t, r, b);
    EXPECT_EQ(l, 0);
    EXPECT_EQ(t, 0);
}

TEST(KeyNames, NamesAndCodesMapBothWays)
{
    // A code with several names lists them separated by commas in character order, capitals before
    // small letters. A code without a name gives an empty text.
    EXPECT_EQ(T::GetKeyName(13), "ENTER,RETURN");
    EXPECT_EQ(T::GetKeyName(187), "+,=,EQUALS,PLUS");
    EXPECT_EQ(T::GetKeyName(65), "A,a");
    EXPECT_EQ(T::GetKeyName(220), "BACKSLASH,\\,|");
    EXPECT_EQ(T::GetKeyName(255), "");
    // Lookup ignores case, and both characters of one key, such as the two quote marks, give the
    // same code. Unknown, empty and null names give 0.
    struct Case {
        const char* m_szName;
        int m_nCode;
    } cases[] = {
        {"enter", 13}, {"a", 65}, {"'", 222}, {"\"", 222}, {"numpad+", 107}, {"F24", 135},
        {"f1", 112},   {"9", 57}, {"NUMPAD0", 96}, {" ", 32}, {"nothing", 0}, {"", 0}, {nullptr, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(T::GetKeyCode(c.m_szName), c.m_nCode) << (c.m_szName ? c.m_szName : "(null)");
    for (const auto& entry : T::GetKeyMap()) {
        EXPECT_EQ(T::GetKeyCode(entry.first.c_str()), entry.second) << entry.first;
        // The commas put around both texts make the search match whole names, so "F1" would not be
        // found inside "F10".
        EXPECT_NE(("," + T::GetKeyName(entry.second) + ",").find("," + entry.first + ","), std::string::npos);
    }
}

TEST(KeyNames, EveryNamedCodeIsReachableFromTheKeyboard)
{
    std::set<int> reachable;
    // Collects the codes that the scancodes give without a layout's key code, passed here as 0.
    for (int sc = 0; sc < SDL_NUM_SCANCODES; ++sc)
        reachable.insert(Platform::VirtualKeyFromSdl(sc, 0));
    // Letters also come through the layout's key codes.
    for (int c = 'a'; c <= 'z'; ++c)
        EXPECT_EQ(Platform::VirtualKeyFromSdl(SDL_SCANCODE_UNKNOWN, c), c - 'a' + 'A');
    // Mouse buttons and the side-specific modifiers are reachable through
    // the key state (the terminal tests above press them).
    for (int code : {1, 2, 4, 160, 161, 162, 163, 164, 165})
        reachable.insert(code);
    // A name that no key or button can produce would be useless to whoever asks for its code, so a
    // failure prints the name and the code.
    for (const auto& entry : T::GetKeyMap())
        EXPECT_TRUE(reachable.count(entry.second)) << entry.first << " " << entry.second;
}

} // namespace
