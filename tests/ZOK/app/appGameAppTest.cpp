// The application object's own rules: the cursor choice, the fatal-error
// text and the conversion for the dialog.
#include "ZOK/app/appGameApp.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "ZOK/app/appGame.h"
#include "ZOK/app/appGameLink.h"
#include "ZUB/core/crString.h"
#include "ZUB/core/crSystem.h"

namespace {

TEST(GameApp, CursorFileFollowsWaitThenInterfaceThenNormal)
{
    // Destroying the application shuts the engine down for the whole
    // process (the file system, the log, the interned strings that static
    // keys point into), so this one is never destroyed: the tests that run
    // after it in the same program keep a working engine.
    static ZOK::CGameApp* s_pApp = new ZOK::CGameApp;
    ZOK::CGameApp& app = *s_pApp;
    EXPECT_STREQ(app.GetCurrentCursorFile(), "Common/UI/cursor.tga");
    app.SetUICursorFile("ui.tga");
    EXPECT_STREQ(app.GetCurrentCursorFile(), "ui.tga");
    app.SetWaitCursor(true);
    EXPECT_STREQ(app.GetCurrentCursorFile(), "Common/UI/waitcursor.tga");
    app.SetWaitCursorFile("busy.tga");
    EXPECT_STREQ(app.GetCurrentCursorFile(), "busy.tga");
    app.SetWaitCursor(false);
    app.SetUICursorFile("");
    EXPECT_STREQ(app.GetCurrentCursorFile(), "Common/UI/cursor.tga");
    app.SetAppCursorFile("arrow.tga");
    EXPECT_STREQ(app.GetCurrentCursorFile(), "arrow.tga");
    // The application outlives the test: its cursors go back to the ones it
    // was made with, so a later run of this test starts from them again.
    app.SetWaitCursorFile("Common/UI/waitcursor.tga");
    app.SetAppCursorFile("Common/UI/cursor.tga");
}

// Headless, a game ends once its time limit has passed; a host that plays
// several games in one process gives every game a limit of its own.
TEST(GameApp, EachGameHasItsOwnHeadlessTimeLimit)
{
    if (!ZOK::IsHeadless())
        GTEST_SKIP() << "with a display there is no time limit";
    ZOK::Game* const pOuter = ZOK::g_pGame;
    ZOK::Game first;
    ZOK::g_pGame = &first;
    EXPECT_FALSE(ZOK::HeadlessTimeUp());
    ASSERT_NE(first.m_nHeadlessDeadline, 0u) << "the first frame starts the limit";
    first.m_nHeadlessDeadline = (ZUB::GetTickCount() - 1000) | 1;
    // A machine so busy that the time passed first: the run still gets its
    // first 400 frames, which the scripts' frame-counted steps need.
    int nFrame = 2;
    while (!ZOK::HeadlessTimeUp() && nFrame < 1000)
        ++nFrame;
    EXPECT_EQ(nFrame, 400) << "the frame that ends the run";
    EXPECT_TRUE(ZOK::HeadlessTimeUp());
    ZOK::Game second;
    ZOK::g_pGame = &second;
    EXPECT_FALSE(ZOK::HeadlessTimeUp()) << "the next game starts a limit of its own";
    ZOK::g_pGame = pOuter;
}

TEST(GameApp, FatalErrorTextTranslatesKeysOrNamesTheSourceLine)
{
    EXPECT_EQ(ZOK::FatalErrorText("[[ZOK_NO_DISK][The disk is full][Error Message]]", "a.cpp", 3), "The disk is full");

    const std::string name = "gameobject.cpp";
    char szCode[64];
    std::snprintf(szCode, sizeof(szCode), "%08X:%04X",
                  ZUB::SuperFastHash(name.data(), static_cast<int>(name.size())), 0x1F4);
    const std::string expected =
        std::string("Unspecified error occured (code ") + szCode + "). Game will now close.";
    EXPECT_EQ(ZOK::FatalErrorText("out of handles", "/src/ZOK/World/GameObject.cpp", 500), expected);
    EXPECT_EQ(ZOK::FatalErrorText("out of handles", "C:\\src\\ZOK\\GameObject.CPP", 500), expected);
}

TEST(GameApp, TranslationKeysAndWideConversion)
{
    struct Case {
        const char* m_szText;
        bool m_bKey;
        const char* m_szTranslated;
    };
    const Case cases[] = {
        {"[[K][Default][Comment]]", true, "Default"},
        {"[[K][][]]", true, ""},
        {"[[K][Default]]", false, "[[K][Default]]"},
        {"plain", false, "plain"},
        {"[[K][a][b]] tail", false, "[[K][a][b]] tail"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZOK::IsTranslationKey(c.m_szText), c.m_bKey) << c.m_szText;
        EXPECT_EQ(ZOK::Translate(c.m_szText), c.m_szTranslated) << c.m_szText;
    }
    EXPECT_EQ(ZOK::FormatTranslation("code %s1 here", "42"), "code 42 here");

    EXPECT_EQ(ZOK::Utf8ToWide("Gr\xC3\xBC\xC3\x9F" "e"), u"Grüße");
    EXPECT_EQ(ZOK::Utf8ToWide(std::string(2047, 'a').c_str()).size(), 2047u);
    EXPECT_TRUE(ZOK::Utf8ToWide(std::string(2048, 'a').c_str()).empty()) << "no room for the terminator";
    EXPECT_TRUE(ZOK::Utf8ToWide(nullptr).empty());
}

} // namespace
