// The script table "UIL", driven by tests/lua/zad/uil.lua over a started
// interface; what the script added is checked here.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "ZAD/ui/uiScriptUIL.h"
#include "ZAD/ui/uiFontFace.h"
#include "ZAD/ui/uiText.h"
#include "ZAD/ui/uiTextDraw.h"
#include "ZOK/lua/luaPoint.h"
#include "tests/ZAD/frame/reScriptTestUtil.h"
#include "tests/ZAD/ui/uiTestUtil.h"

namespace {

using namespace ZAD;

// Reads the script in binary, so its bytes reach Lua unchanged. A file that can't be opened gives
// an empty string, not an error, so only the caller's later checks can reveal it.
std::string ReadScript(const char* szName)
{
    std::ifstream in(std::string(VELLORA_DATA_DIR) + "/../tests/lua/zad/" + szName, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Pairs a started interface with a Lua state in which the point, box and UIL functions are
// registered. GoogleTest builds a new fixture for each test, so script globals don't carry over
// from one test to the next.
class UILScript : public uitest::UILFixture {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp skips the test body, but TearDown still runs.
        ASSERT_TRUE(Start());
        ASSERT_TRUE(m_Script.Ok());
        ZOK::RegisterPointLua(m_Script.L());
        ZOK::RegisterBoxLua(m_Script.L());
        ZOK::RegisterUILLua(m_Script.L());
        m_Tmp.Write("ui/icon.png", uitest::Png(16, 16, 0xFF00FF00));
    }
    // The HUD's words and fonts stay out of the next test's text cache.
    void TearDown() override
    {
        UIL::ClearTextEntries();
        ZAD::ReleaseFonts();
        uitest::UILFixture::TearDown();
    }
    // Destroyed with the fixture, after TearDown, so the Lua state outlives the cleanup there.
    zadtest::ScriptState m_Script;
};

TEST_F(UILScript, TheTableDrivesTheInterface)
{
    ASSERT_TRUE(m_Script.Run(ReadScript("uil.lua")));
    // The host's assert reports on the console instead of raising.
    for (const std::string& line : zadtest::ScriptConsole())
        EXPECT_NE(line.rfind("Assert failed", 0), 0u) << line;
    // Read straight after the script, with no Update in between. The size must be asserted first
    // because the checks below index up to 4.
    const auto& cmds = UIL::Commands();
    ASSERT_EQ(cmds.size(), 5u);
    // DrawImage draws in white whatever the colour; the others take the
    // current colour unless given one.
    EXPECT_EQ(cmds[0].m_nKind, UIL::kCmdImage);
    EXPECT_EQ(cmds[0].m_nColor, 0xFFFFFFFFu);
    EXPECT_EQ(cmds[0].m_Source, uitest::B(0, 0, 16, 16));
    EXPECT_EQ(cmds[1].m_nColor, 0xFF00FF00u);
    EXPECT_EQ(cmds[2].m_nColor, 7u);
    EXPECT_EQ(cmds[3].m_nKind, UIL::kCmdSolidTriangle);
    ASSERT_NE(cmds[4].m_pAnimation, nullptr);
    EXPECT_EQ(cmds[4].m_pAnimation->Rows(), 1);
    EXPECT_EQ(cmds[4].m_pAnimation->Columns(), 2);
    EXPECT_TRUE(m_Script.ConsoleHas("Invalid number of arguments - 1 expected, got 2"));
    EXPECT_TRUE(m_Script.ConsoleHas("'table' expected"));
}

TEST_F(UILScript, TheScriptRendererRunsAtTheNextRebuildAndReportsErrors)
{
    // RenderUIL runs without being registered here, while Broken is registered by its name. The
    // single command expected below shows that Broken's error doesn't cost RenderUIL its
    // rectangle.
    ASSERT_TRUE(m_Script.Run("function RenderUIL() UIL.DrawSolidRect(box(0, 0, 2, 2), 5) end "
                             "function Broken() error('broken renderer') end "
                             "UIL.Register('Broken', 3) UIL.Invalidate()"));
    NextFrame();
    UIL::Update();
    ASSERT_EQ(UIL::Commands().size(), 1u);
    EXPECT_EQ(UIL::Commands()[0].m_nColor, 5u);
    EXPECT_TRUE(m_Script.ConsoleHas("broken renderer"));
}

// Record a asks for both fades and ends up running from 255 to 0, so fadeOut wins. Record b is
// created with delay 40 and colour 7; the change gives only a colour, which puts the duration back
// to 500 yet keeps the keeprender flag.
TEST_F(UILScript, DescriptionsSetTheRecordsFlagsAndAChangeWithoutDelayTakes500)
{
    ASSERT_TRUE(m_Script.Run("a = UIL.CreateTransition({fadeIn = true, fadeOut = true}) "
                             "b = UIL.CreateTransition({fadeIn = 1, delay = 40, keeprender = true, color = 7}) "
                             "UIL.ChangeTransition(b, {color = 9})"));
    // The handles count from 1 in order of creation. Drawing one rectangle under each exposes its
    // record through the command's m_pTransition.
    UIL::SetCurrentTransition(1);
    UIL::DrawSolidRect(uitest::B(0, 0, 1, 1), 0);
    UIL::SetCurrentTransition(2);
    UIL::DrawSolidRect(uitest::B(0, 0, 1, 1), 0);
    const UIL::Transition* a = UIL::Commands()[0].m_pTransition;
    const UIL::Transition* b = UIL::Commands()[1].m_pTransition;
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->m_nFlags, UIL::kTrAlpha);
    EXPECT_EQ(a->m_nAlphaFrom, 255);
    EXPECT_EQ(a->m_nAlphaTo, 0);
    EXPECT_EQ(a->m_nDuration, 500u);
    EXPECT_EQ(a->m_nStart, uitest::g_nNow);
    EXPECT_EQ(b->m_nFlags, UIL::kTrKeep | UIL::kTrColor);
    EXPECT_EQ(b->m_nDuration, 500u);
    EXPECT_EQ(b->m_nToColor, 9u);
}

} // namespace

namespace {

// The sample's HUD script (data/Data/ZOK/Global/hud.lua) over the sample's
// data: a framed panel (nine frame parts), an icon, a progress bar, then
// the title and the frame counter.
TEST_F(UILScript, TheSampleHudDrawsAFramedPanelWithAnIconAndAProgressBar)
{
    ZAD::RegisterUILTextLua(m_Script.L());
    // The data directory becomes the file system root, so Data/ZOK/Global/hud.lua is looked up
    // beneath it. This has to be in place before the script is run.
    ZUB::RCPtr<ZUB::IFileSystem> pNative;
    ZUB::CreateNativeFS(pNative);
    ZUB::RCPtr<ZUB::ITransFS> pTrans;
    ZUB::CreateTransFS(pTrans, (std::string(VELLORA_DATA_DIR) + "/").c_str(), pNative);
    ZUB::FS::SetRoot(pTrans);
    // Globals for the HUD script, defined before it is loaded: SampleSay prints with a prefix and
    // SetVar does nothing.
    ASSERT_TRUE(m_Script.Run("SampleSay = function(t) print('[sample] ' .. t) end SetVar = function() end"));
    ASSERT_TRUE(m_Script.Run("dofile('Data/ZOK/Global/hud.lua')"));
    NextFrame();
    UIL::Update();
    // A failing renderer reports on the console instead of stopping the test, so the console is
    // checked before the commands.
    EXPECT_FALSE(m_Script.ConsoleHas("[error]"));
    const auto& cmds = UIL::Commands();
    ASSERT_GE(cmds.size(), 9u + 1u + 2u + 1u + 2u);
    for (size_t i = 0; i < 10; ++i)
        EXPECT_EQ(cmds[i].m_nKind, UIL::kCmdImage);
    EXPECT_EQ(cmds[9].m_Dest, uitest::B(28, 32, 60, 64));
    // The bar takes two commands, this one and the filled part after it. The fill's width uses
    // integer division: 202 * 60 / 100 is 121, so it ends at x 195.
    EXPECT_EQ(cmds[10].m_nKind, UIL::kCmdSolidRect);
    // 60 percent of the bar's inside.
    EXPECT_EQ(cmds[11].m_Dest, uitest::B(74, 42, 74 + 202 * 60 / 100, 54));
    EXPECT_EQ(cmds[12].m_nKind, UIL::kCmdLine);
    // Stops one short of the end because the last command is the minimap, not text.
    for (size_t i = 13; i + 1 < cmds.size(); ++i)
        EXPECT_EQ(cmds[i].m_nKind, UIL::kCmdText) << i;
    // The minimap in the back buffer's bottom-right corner, last: 144 pixels
    // wide, 16 from the edges.
    EXPECT_EQ(cmds.back().m_nKind, UIL::kCmdMinimap);
    // The sizes are stored in globals because a local would be gone once this chunk ends, before
    // Eval reads them.
    ASSERT_TRUE(m_Script.Run("local s = UIL.GetScreenSize() screenW, screenH = s:maxx(), s:maxy()"));
    const int nW = std::stoi(m_Script.Eval("screenW")), nH = std::stoi(m_Script.Eval("screenH"));
    ASSERT_GT(nW, 160);
    EXPECT_EQ(cmds.back().m_Dest, uitest::B(nW - 160, nH - 160, nW - 16, nH - 16));
    // 150 is held to 100 percent, so the fill ends at 74 + 202 = 276. No Invalidate is needed here
    // for the next Update to show the new value.
    ASSERT_TRUE(m_Script.Run("SampleHUD.SetProgress(150)"));
    NextFrame();
    UIL::Update();
    EXPECT_EQ(UIL::Commands()[11].m_Dest, uitest::B(74, 42, 276, 54));
    UIL::Render();
    // Ten image commands lead to just two placed images, so parts drawn from the same image share
    // one placement.
    EXPECT_EQ(UIL::PlacedImageCount(), 2);
}

} // namespace
