/*
 * Checks the text conversions between UTF-8 and 16-bit units, the Base64 coder and the clipboard
 * calls against exact bytes, including broken input and buffers that are too small. The
 * conversions report success as a null error category, and a full buffer as one particular
 * category that the tests compare by pointer. The clipboard tests share process-wide state, so a
 * replacement clipboard has to be taken out again before its test ends.
 */
#include "ZUB/core/crUtf8.h"

#include "Platform/ptClipboard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Each 16-bit unit is encoded by itself, so a surrogate pair becomes two three-byte sequences
// instead of one four-byte character. 0xD83D gives ED A0 BD and 0xDE00 gives ED B8 80.
TEST(Utf8, WideToUtf8EncodesOneTwoAndThreeByteUnitsAndSurrogateHalvesAlone)
{
    const char16_t text[] = {u'A', 0x00E9, 0x20AC, 0xD83D, 0xDE00, 0};
    char buffer[32];
    // The end of the buffer comes first and the destination last; Utf8ToWide takes the text first
    // and then the buffer's start and end.
    ASSERT_EQ(ZUB::WideToUtf8(buffer + sizeof(buffer), text, buffer), nullptr);
    EXPECT_STREQ(buffer, "A\xC3\xA9\xE2\x82\xAC\xED\xA0\xBD\xED\xB8\x80");
    EXPECT_EQ(ZUB::WideToUtf8String(text), buffer);
}

TEST(Utf8, WideToUtf8ChecksEveryByteAgainstTheBufferEnd)
{
    struct Case {
        const char16_t* text;
        size_t room;
        bool ok;
    } cases[] = {
        {u"\u20AC", 3, false},  // the three-byte character does not fit
        {u"\u20AC", 4, true},   // character and NUL
        {u"ab", 2, false},      // single bytes fit but the NUL does not
        {u"ab", 3, true},
        {u"", 0, false},
    };
    // The real buffer is 8 bytes, but the converter is told it ends after c.room. The 'x' fill
    // beyond that point shows any write past the given end without touching memory outside the
    // array.
    for (const Case& c : cases) {
        char buffer[8];
        std::memset(buffer, 'x', sizeof(buffer));
        ZUB::ErrorCategory err = ZUB::WideToUtf8(buffer + c.room, c.text, buffer);
        EXPECT_EQ(err == nullptr, c.ok) << "room " << c.room;
        if (!c.ok) {
            EXPECT_EQ(err, ZUB::g_szUtf8BufferOverflow);
        }
        for (size_t i = c.room; i < sizeof(buffer); ++i)
            EXPECT_EQ(buffer[i], 'x') << "wrote past the end at " << i;
    }
}

TEST(Utf8, Utf8ToWideDecodesAndReplacesBrokenSequences)
{
    // Some literals are split because a hex escape takes in every hex digit that follows: "\xC3A"
    // would be one escape, not a byte and the letter A. In the last case U+1F600 keeps only its
    // low 16 bits, 0xF600.
    struct Case {
        const char* utf8;
        std::u16string wide;
    } cases[] = {
        {"A\xC3\xA9\xE2\x82\xAC", u"A\u00E9\u20AC"},
        {"\xC3" "A", u"\uFFFDA"},             // missing continuation: the A is kept
        {"\xE2\x82", u"\uFFFD"},              // cut short by the NUL: nothing read past it
        {"\x80\xBF" "b", u"\uFFFDb"},         // stray continuation bytes
        {"\xFF\x80" "c", u"\uFFFDc"},         // impossible lead byte
        {"\xF0\x9F\x98\x80", u"\xF600"},       // above 16 bits: the low 16 bits
    };
    for (const Case& c : cases) {
        char16_t buffer[16];
        // A count of -1 converts up to the text's NUL and writes a terminator, which the string
        // built from the buffer below relies on.
        ASSERT_EQ(ZUB::Utf8ToWide(c.utf8, buffer, buffer + 16, -1), nullptr);
        EXPECT_EQ(std::u16string(buffer), c.wide) << c.utf8;
        EXPECT_EQ(ZUB::Utf8ToWide(c.utf8), c.wide);
    }
}

TEST(Utf8, Utf8ToWideStopsAtCountOrTextEndAndReportsAFullRange)
{
    // The 9s mark units that were not written, so a missing terminator can be told from a written
    // one.
    char16_t buffer[4] = {9, 9, 9, 9};
    EXPECT_EQ(ZUB::Utf8ToWide("abc", buffer, buffer + 4, 2), nullptr);
    EXPECT_EQ(buffer[0], u'a');
    EXPECT_EQ(buffer[1], u'b');
    EXPECT_EQ(buffer[2], 9);  // no NUL after a counted run

    EXPECT_EQ(ZUB::Utf8ToWide("a", buffer, buffer + 4, 3), nullptr);
    EXPECT_EQ(buffer[1], 0);  // the text ended first

    // With a count of -1 the terminator needs room too: "abcd" takes five units and fails in four,
    // while "abc" fills the four exactly.
    EXPECT_EQ(ZUB::Utf8ToWide("abcd", buffer, buffer + 4, -1), ZUB::g_szUtf8BufferOverflow);
    EXPECT_EQ(ZUB::Utf8ToWide("abc", buffer, buffer + 4, -1), nullptr);
}

// The overload that returns a string gives no error for long text; the caller just gets the first
// 2048 units.
TEST(Utf8, Utf8ToWideStringIsCutAt2048Units)
{
    std::string text(3000, 'x');
    EXPECT_EQ(ZUB::Utf8ToWide(text.c_str()).size(), 2048u);
}

// A whole ill-formed sequence gives a single U+FFFD: two bytes for the overlong form, three for
// the surrogate half. A null pointer gives the empty string.
TEST(Utf8, AnsiToUtf8CopiesWellFormedTextAndReplacesTheRest)
{
    EXPECT_EQ(ZUB::AnsiToUtf8("caf\xC3\xA9 \xF0\x9F\x98\x80"), "caf\xC3\xA9 \xF0\x9F\x98\x80");
    EXPECT_EQ(ZUB::AnsiToUtf8("a\xE9z"), "a\xEF\xBF\xBDz");         // a Latin-1 byte
    EXPECT_EQ(ZUB::AnsiToUtf8("\xC0\xAF"), "\xEF\xBF\xBD");          // overlong '/'
    EXPECT_EQ(ZUB::AnsiToUtf8("\xED\xA0\x80"), "\xEF\xBF\xBD");      // surrogate half
    EXPECT_EQ(ZUB::AnsiToUtf8(nullptr), "");
}

TEST(Utf8, LengthAndAdvanceStepOverWholeCharacters)
{
    const char* text = "a\xC3\xA9" "b";
    EXPECT_EQ(ZUB::Utf8Length(text), 3);
    EXPECT_EQ(ZUB::Utf8Length(""), 0);

    // The text's offsets are a at 0, the two-byte character at 1, b at 3 and the NUL at 4. One
    // step forward from 1 therefore lands on 3, and one step back from 3 lands on 1.
    const char* e = text + 1;
    EXPECT_EQ(ZUB::Utf8Advance(e, 1), text + 3);
    EXPECT_EQ(ZUB::Utf8Advance(text + 3, -1), e);
    EXPECT_EQ(ZUB::Utf8Advance(text, 10), text + 4);  // stops on the NUL
    EXPECT_EQ(ZUB::Utf8Advance(text + 4, -10, text), text);

    // Stepping back passes over continuation bytes in search of a lead byte. There is none here,
    // so the third argument, the start of the text, is what stops the search.
    const char* stray = "\x80\x80" "x";
    EXPECT_EQ(ZUB::Utf8Advance(stray + 2, -1, stray), stray);  // never before the start
}

TEST(Base64, EncodesGroupsPaddingAndLineBreaks)
{
    EXPECT_EQ(ZUB::Base64Encode("Man", 3), "TWFu");
    EXPECT_EQ(ZUB::Base64Encode("M", 1), "TQ==");
    EXPECT_EQ(ZUB::Base64Encode("Ma", 2), "TWE=");
    EXPECT_EQ(ZUB::Base64Encode("", 0), "");

    // 57 bytes are 19 groups of three, or 76 characters. The break of a backslash and a newline
    // follows even though no data comes after it, which makes 78.
    std::string data(57, 'z');
    std::string encoded = ZUB::Base64Encode(data.data(), data.size());
    ASSERT_EQ(encoded.size(), 78u);
    EXPECT_EQ(encoded.substr(76), "\\\n");

    // The second line holds 74 characters; padding goes before a break that
    // follows the last group.
    std::string longer(112, 'z');
    // 112 bytes are 37 whole groups and one byte over, hence the two padding characters at the
    // end.
    encoded = ZUB::Base64Encode(longer.data(), longer.size());
    EXPECT_EQ(encoded.find("\\\n", 78), 152u);
    EXPECT_EQ(encoded.substr(encoded.size() - 2), "==");
}

TEST(Base64, DecodesSkippingForeignCharactersAndCountsBeyondTheBuffer)
{
    unsigned char buffer[3] = {0, 0, 0};
    EXPECT_EQ(ZUB::Base64Decode("TQ==", buffer, 3), 1);
    EXPECT_EQ(buffer[0], 'M');

    char text[128];
    EXPECT_EQ(ZUB::Base64Decode("TWFu\\\nTWE=", text, sizeof(text)), 5);
    EXPECT_EQ(std::string(text, 5), "ManMa");

    // A null buffer of size 0 only counts. The space, the non-ASCII bytes and the '!' are skipped
    // without ending the group, so TWFu still gives 3.
    EXPECT_EQ(ZUB::Base64Decode("TW Fu\xC3\xA9\x80!", nullptr, 0), 3);
    EXPECT_EQ(ZUB::Base64Decode("====", text, sizeof(text)), 0);

    unsigned char one[1] = {0};
    // The result is the full decoded length, so a caller must compare it with the buffer size
    // before using that many bytes.
    EXPECT_EQ(ZUB::Base64Decode("TWFuTWFu", one, 1), 6);  // counted, not written
    EXPECT_EQ(one[0], 'M');

    // Covers every byte value, NUL included. The 344 characters of output are longer than one
    // line, so the decoder must also skip the breaks that the encoder put in.
    std::string data;
    for (int i = 0; i < 256; ++i)
        data += static_cast<char>(i);
    std::string round(data.size(), '\0');
    std::string encoded = ZUB::Base64Encode(data.data(), data.size());
    EXPECT_EQ(ZUB::Base64Decode(encoded.c_str(), round.data(), static_cast<int>(round.size())), 256);
    EXPECT_EQ(round, data);
}

TEST(Base64, IndexRejectsEveryByteOutsideTheAlphabet)
{
    int nKnown = 0;
    // Where char is signed, the cast makes the upper half negative, so the lookup has to cope with
    // negative characters. The 65 accepted ones are the 64 digits, with values 0 to 63, and '='
    // with 64.
    for (int c = 0; c < 256; ++c) {
        int v = ZUB::Base64Index(static_cast<char>(c));
        if (v >= 0)
            ++nKnown;
        EXPECT_LE(v, 64);
    }
    EXPECT_EQ(nKnown, 65);
    EXPECT_EQ(ZUB::Base64Index('/'), 63);
    EXPECT_EQ(ZUB::Base64Index('='), 64);
}

TEST(Clipboard, TextSetIsReadBackAndEmptyTextClearsIt)
{
    EXPECT_EQ(ZUB::SetClipboardText("h\xC3\xA9llo"), 1);
    EXPECT_TRUE(ZUB::ClipboardHasText());
    ASSERT_NE(ZUB::GetClipboardText(), nullptr);
    EXPECT_STREQ(ZUB::GetClipboardText(), "h\xC3\xA9llo");

    // Setting empty text counts as success, and afterwards reading gives null, not an empty
    // string.
    EXPECT_EQ(ZUB::SetClipboardText(""), 1);
    EXPECT_FALSE(ZUB::ClipboardHasText());
    EXPECT_EQ(ZUB::GetClipboardText(), nullptr);
}

TEST(Clipboard, AnInstalledClipboardReplacesTheInProcessOne)
{
    struct Refusing : Platform::IClipboard {
        bool HasText() override { return false; }
        bool SetText(const char*) override { return false; }
        bool GetText(std::string&) override { return false; }
    } refusing;
    // The clipboard is installed by address, so it must be removed before the local object goes
    // out of scope. Passing null brings the in-process one back, and the EXPECT checks don't leave
    // the function early, so that line is reached.
    Platform::SetClipboard(&refusing);
    EXPECT_EQ(ZUB::SetClipboardText("x"), 0);
    EXPECT_EQ(ZUB::GetClipboardText(), nullptr);
    Platform::SetClipboard(nullptr);
    EXPECT_EQ(ZUB::SetClipboardText("x"), 1);
}

} // namespace
