/*
 * Checks text translation, from recognising bracketed texts to filling parameters into translated
 * formats, with a table of strings in place of the real translator. The fixture installs the fake
 * translator through a hook and creates the global translation table that the free functions use,
 * then removes both. The table and call counter are file-wide and are cleared before each test, so
 * a test fills in just the entries it needs.
 */
#include "ZUB/core/loc.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// A translator over a fixed table that counts its calls; unknown texts fail.
std::map<std::string, std::string> s_Table;
// Lets a test prove that a text was handled without asking the translator.
int s_nCalls = 0;

// On an unknown text it returns false and leaves out as it was, so the caller must supply the
// result for a failure.
bool FakeTranslate(const char* szText, std::string& out)
{
    ++s_nCalls;
    const auto it = s_Table.find(szText);
    if (it == s_Table.end())
        return false;
    out = it->second;
    return true;
}

class Loc : public testing::Test {
protected:
    void SetUp() override
    {
        s_Table.clear();
        s_nCalls = 0;
        ZUB::SetTranslateTextHook(FakeTranslate);
        ZUB::CreateTranslationTable();
    }
    void TearDown() override
    {
        ZUB::DestroyTranslationTable();
        ZUB::SetTranslateTextHook(nullptr);
    }
};

TEST_F(Loc, BracketedTextNeedsFourMarksInOrder)
{
    // The marks are "[[", "][", "][" and "]]", searched in that order, and text around them is
    // allowed. Empty text counts as bracketed.
    EXPECT_TRUE(ZUB::IsBracketedText(""));
    EXPECT_TRUE(ZUB::IsBracketedText("[[ZUB_1537][am][datetime_am]]"));
    EXPECT_TRUE(ZUB::IsBracketedText("x [[a][b][c]] y"));
    EXPECT_FALSE(ZUB::IsBracketedText("[[a][b]]"));
    EXPECT_FALSE(ZUB::IsBracketedText("plain"));
    EXPECT_FALSE(ZUB::IsBracketedText("]][[a][b]["));
}

TEST_F(Loc, EmptyTextIsNotSentToTheScripts)
{
    std::string out = "x";
    ZUB::g_pTranslationTable->TranslateCStr(out, "");
    EXPECT_EQ(out, "");
    EXPECT_EQ(s_nCalls, 0);
    ZUB::g_pTranslationTable->TranslateCStr(out, "[[a][unknown][c]]");
    EXPECT_EQ(out, "") << "a failing translator gives the empty text";
    EXPECT_EQ(s_nCalls, 1);
}

TEST_F(Loc, ParametersAreSubstitutedInTranslatedOrder)
{
    s_Table["[[G][Gold: %d1][]]"] = "Gold: %d1";
    s_Table["[[P][%r1 %s2][]]"] = "%s2 and %r1";
    s_Table["B"] = "Bee";
    // The literal is split so that the d and the 1 don't become part of the hex escapes. Markers
    // inside the parameter are dropped along with the one before it, but the one after it stays.
    s_Table["[[M][\x7F%d1\x7F!][]]"] = "<\x7F%\x7F" "d\x7F" "1\x7F>";
    s_Table["[[Q][100%%][]]"] = "100%% %\x7F%";
    EXPECT_EQ(ZUB::TranslateFormatV("[[G][Gold: %d1][]]", 25), "Gold: 25");
    // The letter in the translated format decides the treatment: %s2 translates its parameter, B
    // to Bee, while %r1 inserts A as it is.
    EXPECT_EQ(ZUB::TranslateFormatParams("[[P][%r1 %s2][]]", {"A", "B"}), "Bee and A");
    EXPECT_EQ(ZUB::TranslateFormatV("[[M][\x7F%d1\x7F!][]]", 7), "<7\x7F>") << "one marker before a parameter goes";
    EXPECT_EQ(ZUB::TranslateFormatParams("[[Q][100%%][]]", {}), "100% %");
    std::string out;
    ZUB::g_pTranslationTable->TranslateFormat(out, "[[P][%r1 %s2][]]", "A", "B");
    EXPECT_EQ(out, "Bee and A");
}

TEST_F(Loc, MalformedAndUnbracketedFormats)
{
    s_Table["[[W][x][]]"] = "ab%x1";
    s_Table["[[N][x][]]"] = "ab%d1";
    s_Table["[[Z][x][]]"] = "ab%d0";
    s_Table["[[E][x][]]"] = "abc%";
    EXPECT_EQ(ZUB::TranslateFormatParams("[[W][x][]]", {"p"}), "Wrong formatting of text 'ab%x1' at pos 2!!!");
    EXPECT_EQ(ZUB::TranslateFormatParams("[[N][x][]]", {}), "ab") << "a missing parameter inserts nothing";
    // Parameters are numbered from 1, so %d0 is malformed, whereas %d1 without a parameter is
    // valid and inserts nothing.
    EXPECT_EQ(ZUB::TranslateFormatParams("[[Z][x][]]", {"p"}), "Wrong formatting of text 'ab%d0' at pos 2!!!");
    EXPECT_EQ(ZUB::TranslateFormatParams("[[E][x][]]", {}), "Wrong formatting of text 'abc%' at pos 2!!!");
    const int nCalls = s_nCalls;
    EXPECT_EQ(ZUB::TranslateFormatParams("no brackets %d1", {"1"}), "[[NOT_IN_BRACKETS][no brackets %d1][]]");
    EXPECT_EQ(s_nCalls, nCalls) << "an unbracketed text is not sent to the scripts";
}

TEST_F(Loc, CollectedParametersFollowTheirLastLetter)
{
    s_Table["[[C][%d1 %s2 %r3][]]"] = "%r1|%r2|%r3";
    // The source format tells how to read the variable arguments: an int for d, a string for s and
    // r. The translation then uses %r to show the stored texts untranslated.
    EXPECT_EQ(ZUB::TranslateFormatV("[[C][%d1 %s2 %r3][]]", -4, "two", "three"), "-4|two|three");
    s_Table["[[B][%d1 %q2][]]"] = "[%r1]";
    // No arguments are passed, so the bad %q2 must keep even the valid %d1 before it from being
    // read.
    EXPECT_EQ(ZUB::TranslateFormatV("[[B][%d1 %q2][]]"), "[]") << "a malformed source format reads no parameters";
}

TEST_F(Loc, TuplesCarryTheirParametersAsText)
{
    s_Table["[[T][%s1 has %r2][]]"] = "%s1 has %r2";
    s_Table["[[n][Anna][]]"] = "Hanna";
    s_Table["[[one][x][]]"] = "One";
    // "@@@" separates the format from its parameters. %s1 translates the bracketed name to Hanna,
    // and %r2 inserts 7 unchanged.
    EXPECT_EQ(ZUB::TranslateTupleText("[[T][%s1 has %d2][]]@@@[[n][Anna][]]@@@7"), "Hanna has 7");
    EXPECT_EQ(ZUB::TranslateTupleText("[[one][x][]]"), "One");
    EXPECT_EQ(ZUB::TranslateTupleText(""), "");
    std::string many = "[[T][%s1 has %d2][]]";
    for (int i = 0; i < 12; ++i)
        many += "@@@p";
    s_Table["p"] = "P";
    // Twelve parameters are given and the format uses two; the others have no effect on the
    // result.
    EXPECT_EQ(ZUB::TranslateTupleText(many.c_str()), "P has p");
}

TEST_F(Loc, AltLanguageReachesTheTable)
{
    EXPECT_FALSE(ZUB::GetAltLanguage());
    ZUB::SetAltLanguage(true);
    EXPECT_TRUE(ZUB::GetAltLanguage());
    // The cast relies on the fixture's CreateTranslationTable having made a CTranslationTable, as
    // GetOption is reached through that class.
    EXPECT_EQ(static_cast<ZUB::CTranslationTable*>(ZUB::g_pTranslationTable)->GetOption(), 1);
    ZUB::SetAltLanguage(false);
    EXPECT_EQ(static_cast<ZUB::CTranslationTable*>(ZUB::g_pTranslationTable)->GetOption(), 0);
}

} // namespace
