// The text functions of the script table "UIL", called from script code:
// fonts by index or font description, the commands the drawing functions add,
// and bad calls reported on the console without results.
#include <fstream>
#include <sstream>
#include <string>

#include "ZAD/ui/uiScriptUIL.h"
#include "ZAD/ui/uiTextDraw.h"
#include "ZOK/lua/luaPoint.h"
#include "tests/ZAD/frame/reScriptTestUtil.h"
#include "tests/ZAD/ui/uiFontTestUtil.h"
#include "tests/ZAD/ui/uiTestUtil.h"

namespace {

using namespace ZAD;

// The scripts run against a real font and a started interface. The script state is a member, so
// each test begins with fresh globals and tables.
class UILText : public uitest::UILFixture {
protected:
    void SetUp() override
    {
        // The font's bytes sit in a member, so they outlive the faces, which TearDown releases
        // before the fixture is destroyed.
        m_DejaVu = zadtest::ReadBytes(zadtest::kDejaVuSansPath);
        ASSERT_TRUE(AddFontMemory(m_DejaVu.data(), m_DejaVu.size(), "DejaVuSans.ttf"));
        ASSERT_TRUE(Start());
        UIL::InstallTextHooks();
        ASSERT_TRUE(m_State.Ok());
        ZOK::RegisterUILLua(m_State.L());
        RegisterUILTextLua(m_State.L());
        ZOK::RegisterPointLua(m_State.L());
        ZOK::RegisterBoxLua(m_State.L());
    }
    void TearDown() override
    {
        // The interface stops first, while its commands can still refer to text entries. The
        // entries name fonts by index, so the fonts are released last.
        uitest::UILFixture::TearDown();
        UIL::ClearTextEntries();
        ReleaseFonts();
    }
    bool Console(const std::string& text)
    {
        // Matches any part of any line since the console was last cleared. A message from an
        // earlier call in the same test would also count, so a test that expects the same message
        // twice has to clear the console in between.
        for (const std::string& l : zadtest::ScriptConsole())
            if (l.find(text) != std::string::npos)
                return true;
        return false;
    }
    std::vector<uint8_t> m_DejaVu;
    zadtest::ScriptState m_State;
};

TEST_F(UILText, TheTextFunctionsFromAScript)
{
    std::ifstream in(std::string(VELLORA_DATA_DIR) + "/../tests/lua/zad/uiltext.lua", std::ios::binary);
    std::stringstream script;
    script << in.rdbuf();
    // A file that cannot be opened leaves the stream empty, and an empty script would run without
    // checking anything.
    ASSERT_FALSE(script.str().empty());
    {
        Platform::CSLock lock(UIL::Lock());
        ASSERT_TRUE(m_State.Run(script.str()));
    }
    // With position 0, rfind tests just the start of the line, so a result of 0 means that the
    // script's own check failed.
    for (const std::string& line : zadtest::ScriptConsole())
        EXPECT_NE(line.rfind("Assert failed", 0), 0u) << line;
    EXPECT_TRUE(Console("'string' expected"));
    // "a b": 3 commands; outlined "a b": 5; the shadowed "q": 2.
    const auto& cmds = UIL::Commands();
    // Plain text takes commands 0 to 2, the outlined text 3 to 7 and the shadowed "q" 8 and 9. An
    // effect comes before its word, so 8 is the shadow and 9 the word on top of it.
    ASSERT_EQ(cmds.size(), 10u);
    const UIL::TextEntry* pShadow = UIL::GetTextEntry(cmds[8].m_nIndex);
    EXPECT_EQ(pShadow->m_nKind, UIL::kTextShadow);
    EXPECT_EQ(pShadow->m_nDx, 1);
    EXPECT_EQ(pShadow->m_nDy, -1);
    EXPECT_EQ(cmds[9].m_nColor, 0xFFFFFFFFu) << "the current colour";
}

TEST_F(UILText, FontIdsAreIndicesOrNewFaces)
{
    EXPECT_EQ(m_State.Eval("UIL.GetFontID(3)"), "3");
    // Faces are appended to the font table, so the count before the call is the index the new face
    // gets. The repeated call must find that face and not add a second one.
    const int nNext = GetFontCount();
    EXPECT_EQ(m_State.Eval("UIL.GetFontID('DejaVu Sans, 11')"), std::to_string(nNext));
    EXPECT_EQ(m_State.Eval("UIL.GetFontID('DejaVu Sans, 11')"), std::to_string(nNext));
    EXPECT_EQ(m_State.Eval("UIL.GetFontID('2')"), "2");
    m_State.Run("UIL.SetFont('DejaVu Sans, 11')");
    EXPECT_EQ(UIL::GetCurrentFont(), nNext);
}

// GetFont answers the current font's description, GetFontDescription the
// description at an index of the font table; an index outside the table is
// reported and answers nothing.
TEST_F(UILText, FontDescriptionsByIndexAndOfTheCurrentFont)
{
    const int nFont = CreateFontFace("DejaVu Sans, 13");
    m_State.Run("UIL.SetFont('DejaVu Sans, 13')");
    EXPECT_EQ(m_State.Eval("UIL.GetFont()"), "DejaVu Sans, 13");
    EXPECT_EQ(m_State.Eval("UIL.GetFontDescription(" + std::to_string(nFont) + ")"), "DejaVu Sans, 13");
    // The count is the first index past the end and -1 lies before the start, so both edges of the
    // range are tested.
    for (const std::string& index : {std::to_string(GetFontCount()), std::string("-1")}) {
        // Without this the message left by the first index would satisfy the check for the second.
        zadtest::ScriptConsole().clear();
        // select('#') counts results, which tells no result at all (0) from a returned nil (1).
        EXPECT_EQ(m_State.Eval("select('#', UIL.GetFontDescription(" + index + "))"), "0") << index;
        EXPECT_TRUE(Console("no font at that index")) << index;
    }
    EXPECT_EQ(m_State.Eval("select('#', UIL.GetFontDescription('x'))"), "0");
}

TEST_F(UILText, MeasureTextAnswersTheBoxAndTheOverhang)
{
    // b and o are globals on purpose: the later Eval calls read them from the same state.
    ASSERT_TRUE(m_State.Run("b, o = UIL.MeasureText('Hello', 'DejaVu Sans, 16')"));
    ZUB::Box box;
    int32_t nOverhang = 0;
    GetOrCreateFontFace("DejaVu Sans, 16")->MeasureText(box, "Hello", &nOverhang);
    EXPECT_EQ(m_State.Eval("b:maxx()"), std::to_string(box.max.x));
    EXPECT_EQ(m_State.Eval("b:maxy()"), std::to_string(box.max.y));
    EXPECT_EQ(m_State.Eval("o"), std::to_string(nOverhang));
    EXPECT_EQ(m_State.Eval("select('#', UIL.MeasureText({}))"), "0");
    EXPECT_TRUE(Console("'string' expected"));
}

TEST_F(UILText, DrawingFunctionsAddOneCommandPerWordEffectAndSpace)
{
    struct Case {
        const char* szCall;
        size_t nCommands;
    };
    // Font and text colour can be left out, and the font may be a description or an index. An
    // outlined 'a b' gives 5 commands: two outlines, two words and one space.
    const Case cases[] = {
        {"UIL.DrawText('a b', point(10, 10))", 3},
        {"UIL.DrawText('a b', point(10, 10), 'DejaVu Sans, 20', 0xFF00FF00)", 3},
        {"UIL.StretchText('word', box(0, 0, 100, 20))", 1},
        {"UIL.StretchTextOutline('a b', box(0, 0, 100, 20), 0xFF000000, 2)", 5},
        {"UIL.StretchTextOutline('a b', box(0, 0, 100, 20), 'DejaVu Sans, 12', 0xFF000000, 2)", 5},
        {"UIL.StretchTextOutline('a b', box(0, 0, 100, 20), 'DejaVu Sans, 12', 0xFFFFFFFF, 0xFF000000, 2)", 5},
        {"UIL.StretchTextShadow('a', box(0, 0, 100, 20), 0xFF000000, 1, point(5, -7))", 2},
        {"UIL.StretchTextShadow('a', box(0, 0, 100, 20), 1, 0xFFFFFFFF, 0xFF000000, 1, point(1, 1))", 2},
        // Bad calls add nothing.
        {"UIL.DrawText('a')", 0},
        {"UIL.StretchTextOutline('a', box(0, 0, 1, 1), 2)", 0},
        {"UIL.DrawText('a', point(1, 1), {})", 0},
    };
    // Rebuilding first empties the command list, so the count belongs to this call alone.
    for (const Case& c : cases) {
        UIL::Invalidate();
        NextFrame();
        UIL::Update();
        {
            Platform::CSLock lock(UIL::Lock());
            // Run must succeed for the bad calls too, as they are reported on the console and do
            // not stop the script.
            ASSERT_TRUE(m_State.Run(c.szCall)) << c.szCall;
        }
        EXPECT_EQ(UIL::Commands().size(), c.nCommands) << c.szCall;
    }
    // The shadow direction counts by its signs.
    UIL::Invalidate();
    NextFrame();
    UIL::Update();
    m_State.Run("UIL.StretchTextShadow('q', box(0, 0, 100, 20), 0xFF000000, 2, point(5, -7))");
    // The shadow is the first command. Its direction (5, -7) is stored as (1, -1), since the
    // distance comes from the size argument.
    const UIL::TextEntry* p = UIL::GetTextEntry(UIL::Commands().at(0).m_nIndex);
    EXPECT_EQ(p->m_nDx, 1);
    EXPECT_EQ(p->m_nDy, -1);
}

TEST_F(UILText, MeasureImageWithTwoArgumentsIsABadCall)
{
    // Both arguments are strings, so the count is what gets the call refused.
    EXPECT_EQ(m_State.Eval("select('#', UIL.MeasureImage('a.png', 'b.png'))"), "0");
    EXPECT_TRUE(Console("Invalid number of arguments - 1 expected, got 2"));
}

} // namespace
