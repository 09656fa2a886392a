/*
 * Checks the string helpers: interning, which gives equal texts one shared pointer, and then the
 * path, comparison, splitting, formatting, hashing, colour and file-and-line functions. The
 * interning cases compare addresses rather than contents, because one shared copy per text is the
 * property they pin down. The table of copies belongs to the whole process, so other tests may
 * already have put names in it. The other cases feed fixed inputs to a function and compare its
 * results, edge cases such as null and empty text among them.
 */
#include "ZUB/core/crString.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(InternString, SameTextSamePointer)
{
    // Two arrays with equal contents have different addresses. Two equal literals might be merged
    // by the compiler, and then equal results would prove nothing.
    char a[] = "ClassName";
    char b[] = "ClassName";
    const char* pa = nullptr;
    const char* pb = nullptr;
    ZUB::InternString(&pa, a);
    ZUB::InternString(&pb, b);
    EXPECT_EQ(pa, pb);
    // The result has to be the table's own copy, since the caller's buffer ends with its scope.
    EXPECT_NE(pa, a);
    EXPECT_STREQ(pa, "ClassName");

    const char* other = nullptr;
    // The text differs in case alone, so interning compares case exactly.
    ZUB::InternString(&other, "classname");
    EXPECT_NE(other, pa);

    const char* empty = nullptr;
    ZUB::InternString(&empty, "");
    EXPECT_EQ(empty, ZUB::InternedStr().c_str());
    EXPECT_EQ(ZUB::InternedStr("OSPath"), ZUB::InternedStr("OSPath"));
    EXPECT_STREQ(ZUB::g_NullString(), "___null_string___");
}

TEST(InternString, ThreadsAgreeOnPointers)
{
    // Sized before the threads start, so no growth moves the elements. Each thread writes its own
    // slot, and the slots are read after the joins, so no lock is needed.
    std::vector<const char*> seen(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&seen, i] {
            // The threads race to intern the same 200 texts. "name42" is among them, so the last
            // call in each thread asks for a text that all eight have interned.
            for (int n = 0; n < 200; ++n) {
                std::string name = "name" + std::to_string(n);
                const char* p;
                ZUB::InternString(&p, name.c_str());
            }
            ZUB::InternString(&seen[i], "name42");
        });
    for (std::thread& t : threads)
        t.join();
    for (const char* p : seen)
        EXPECT_EQ(p, seen[0]);
}

// Many names repeated in turn, more than a thread remembers at once: each
// text keeps its one copy, and no text is handed another's.
TEST(InternString, RepeatedNamesKeepTheirCopies)
{
    std::vector<std::string> names;
    for (int n = 0; n < 1000; ++n)
        names.push_back("repeat" + std::to_string(n));
    std::vector<const char*> first(names.size());
    for (size_t i = 0; i < names.size(); ++i)
        ZUB::InternString(&first[i], names[i].c_str());
    // The step grows with the pass: first all 1000 names, then every second, then every third, so
    // the lookups come in a different order each time.
    for (int nPass = 0; nPass < 3; ++nPass)
        for (size_t i = 0; i < names.size(); i += 1 + nPass) {
            const char* p = nullptr;
            ZUB::InternString(&p, names[i].c_str());
            ASSERT_EQ(p, first[i]) << names[i];
            ASSERT_STREQ(p, names[i].c_str());
        }
}

// After the table is freed, a name is interned anew in the new table, never
// handed the freed copy a thread remembered. Run in a child process: the
// shutdown frees copies the rest of the tests still hold.
TEST(InternStringDeathTest, ShutdownForgetsRememberedCopies)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit code carries the verdict. A new thread remembers nothing, so its pointer comes from
    // the new table, and the main thread's must equal it. pOld is not compared, because the
    // allocator may hand out the same address again.
    EXPECT_EXIT(
        {
            const char* pOld = nullptr;
            ZUB::InternString(&pOld, "remembered");
            ZUB::ShutdownInternTable();
            const char* pNew = nullptr;
            ZUB::InternString(&pNew, "remembered");
            const char* pOther = nullptr;
            std::thread([&pOther] { ZUB::InternString(&pOther, "remembered"); }).join();
            std::exit(pNew == pOther && std::strcmp(pNew, "remembered") == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(TextFunctions, FileNameAndExtension)
{
    EXPECT_STREQ(ZUB::GetFileName("a/b\\c.txt"), "c.txt");
    EXPECT_STREQ(ZUB::GetFileName("plain"), "plain");
    // A trailing separator gives an empty name, while an empty path gives null, so callers have to
    // handle both.
    EXPECT_STREQ(ZUB::GetFileName("dir/"), "");
    EXPECT_EQ(ZUB::GetFileName(""), nullptr);
    EXPECT_STREQ(ZUB::GetExtension("archive.tar.gz"), "gz");
    EXPECT_EQ(ZUB::GetExtension("Makefile"), nullptr);
    EXPECT_STREQ(ZUB::GetExtension("name."), "");
}

TEST(TextFunctions, JoinPath)
{
    // A slash is added unless the folder already ends in either kind of separator. An empty or
    // null folder gets one too, so "b.txt" becomes "/b.txt".
    struct Case {
        const char* szFolder;
        const char* szExpected;
    } cases[] = {{"a\\", "a\\b.txt"}, {"a", "a/b.txt"}, {"a/", "a/b.txt"}, {"", "/b.txt"}, {nullptr, "/b.txt"}};
    for (const Case& c : cases) {
        char out[64];
        ZUB::JoinPath("b.txt", out, c.szFolder);
        EXPECT_STREQ(out, c.szExpected) << (c.szFolder ? c.szFolder : "(null)");
    }
    char inPlace[64] = "dir";
    // The output may be the same buffer as the folder.
    ZUB::JoinPath("f", inPlace, inPlace);
    EXPECT_STREQ(inPlace, "dir/f");
}

TEST(TextFunctions, PathSeparators)
{
    // The text is a\b\\c\d. Single backslashes turn into slashes, and the doubled pair stays as it
    // is.
    char engine[] = "a\\b\\\\c\\d";
    ZUB::ToEnginePath(engine);
    EXPECT_STREQ(engine, "a/b\\\\c/d");
    char native[] = "a/b/c";
    ZUB::ToNativePath(native);
    EXPECT_STREQ(native, "a\\b\\c");
}

TEST(TextFunctions, CaseInsensitiveComparison)
{
    EXPECT_EQ(ZUB::StrNICmp("Hello", "hELLO", 5), 0);
    EXPECT_EQ(ZUB::StrNICmp("abcX", "ABCy", 3), 0);
    EXPECT_EQ(ZUB::StrNICmp("abc", "abd", 3), -1);
    EXPECT_EQ(ZUB::StrNICmp("abd", "ABC", 3), 1);
    // The shorter text sorts first, and the comparison stops at its end although the count allows
    // ten characters.
    EXPECT_EQ(ZUB::StrNICmp("ab", "abc", 10), -1);
    EXPECT_EQ(ZUB::StrNICmp("ab", "ab", 10), 0);
    EXPECT_TRUE(ZUB::CharEqualNoCase('q', 'Q'));
    // These two characters differ by 32, just as the two cases of a letter do, so folding by that
    // bit alone would call them equal.
    EXPECT_FALSE(ZUB::CharEqualNoCase('[', '{'));
}

TEST(TextFunctions, SplitAndTokenize)
{
    std::vector<std::string> list{"keep"};
    // The second argument is a set of separator characters, and runs of them give no empty pieces.
    // The pieces are appended, so "keep" stays, whereas Tokenize replaces the list's contents.
    ZUB::SplitString(",,a, b,,c,", ", ", list);
    EXPECT_EQ(list, (std::vector<std::string>{"keep", "a", "b", "c"}));
    ZUB::Tokenize("x;y", ";", list);
    EXPECT_EQ(list, (std::vector<std::string>{"x", "y"}));
    ZUB::Tokenize(";;;", ";", list);
    EXPECT_TRUE(list.empty());
}

TEST(TextFunctions, DupFormatLower)
{
    char* copy = ZUB::StrDup("text");
    EXPECT_STREQ(copy, "text");
    // The copy belongs to the caller and is released with delete[].
    delete[] copy;
    std::string out;
    ZUB::FormatString(out, "%d-%s", 5, "x");
    EXPECT_EQ(out, "5-x");
    // Longer than the formatter's limit: the result is cut to 16383 characters.
    std::string big(20000, 'q');
    ZUB::FormatString(out, "%s", big.c_str());
    EXPECT_EQ(out.size(), 16383u);
    EXPECT_EQ(ZUB::ToLower("MiXeD 1"), "mixed 1");
}

TEST(TextFunctions, Hashes)
{
    EXPECT_EQ(ZUB::SuperFastHash(nullptr, 4), 0u);
    EXPECT_EQ(ZUB::StringHash(nullptr), 0u);
    EXPECT_EQ(ZUB::StringHash("abc"), ZUB::SuperFastHash("abc", 3));
    // Every tail length takes its own branch; the hash depends on the bytes.
    const char* texts[] = {"abcd", "abcde", "abcdef", "abcdefg"};
    for (const char* t : texts) {
        std::string changed(t);
        // Flips the lowest bit of the last byte, so "abcd" becomes "abce".
        changed.back() ^= 1;
        EXPECT_NE(ZUB::StringHash(t), ZUB::StringHash(changed.c_str())) << t;
    }
}

TEST(TextFunctions, Colours)
{
    EXPECT_EQ(ZUB::LerpColor(0xFF00FF00, 0x00FF00FF, 1.0f), 0xFF00FF00u);
    EXPECT_EQ(ZUB::LerpColor(0xFF00FF00, 0x00FF00FF, 0.0f), 0x00FF00FFu);
    // The alpha bytes are 200 and 100, and halfway lies 150, which is 0x96.
    EXPECT_EQ(ZUB::LerpColor(0xC8000000, 0x64000000, 0.5f), 0x96000000u);
    // Saturation 0, brightness 1023: white.
    EXPECT_EQ(ZUB::HSBToRGB(1023), 0x00FFFFFFu);
    // Hue 0, full saturation and brightness: red.
    EXPECT_EQ(ZUB::HSBToRGB(1023 | (1024u - 1) << 10), 0x00FF0000u);
    // Hue sector 6 is black.
    EXPECT_EQ(ZUB::HSBToRGB(1023 | (512u << 10) | (1020u << 20)), 0u);
}

TEST(TextFunctions, ParseFileAndLine)
{
    struct Case {
        const char* szText;
        const char* szName; // null: no match
        int nLine;
    } cases[] = {
        {"error in Data/ZOK/Global/autorun.lua:12", "Data/ZOK/Global/autorun.lua", 12},
        {"error in autorun.lua(12)", "autorun.lua", 12},
        {"at C:\\game\\x_y.lua ( 7 ) here", "C:\\game\\x_y.lua", 7},
        {"autorun.lua(12", nullptr, 0},
        {"autorun.txt:12", nullptr, 0},
        {"a.lua:12345678901", nullptr, 0},
        {"no numbers", nullptr, 0},
        {"first.lua:1 then second.lua:2", "second.lua", 2},
    };
    // A closing bracket, the wanted extension and a line number that fits are all required. With
    // two matches in a text, the last one wins.
    for (const Case& c : cases) {
        std::string name;
        int line = 0;
        const char* end = nullptr;
        const char* start = ZUB::ParseFileAndLine("lua", c.szText, name, line, &end);
        if (!c.szName) {
            EXPECT_EQ(start, nullptr) << c.szText;
            continue;
        }
        ASSERT_NE(start, nullptr) << c.szText;
        EXPECT_EQ(name, c.szName);
        EXPECT_EQ(line, c.nLine);
        // The returned pointer points into the searched text, at the start of the name.
        EXPECT_EQ(std::string(start, std::strlen(c.szName)), c.szName);
        EXPECT_GT(end, start);
    }
}

} // namespace
