/*
 * Exercises loading, lookup, editing, enumeration and saving of INI text, mostly in memory.
 * BlockOf puts a text in a block, IniOf loads it, and Saved writes it out again for exact
 * comparison, so layout and comments are checked along with values. The error text outlives the
 * call that set it, so a test that must tell a new error from an old one plants its own first. The
 * later tests cover the name hash, a hash table linked through its records, and a file round trip
 * that needs a root file system set before loading.
 */
#include "ZUB/core/crIni.h"

#include "ZUB/fs/fsBlockStream.h"
#include "ZUB/fs/fsNative.h"
#include "tests/ZUB/fs/fsTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using ZUB::IIni;
using ZUB::RCPtr;

// Builds a block of exactly the text's size, NUL bytes included. gtest's ASSERT macros cannot be
// used in a function that returns a value, so the helpers use EXPECT and carry on after a failure.
RCPtr<ZUB::IBlock> BlockOf(const std::string& text)
{
    RCPtr<ZUB::IBlock> pBlock;
    EXPECT_EQ(ZUB::CreateMemBlock(pBlock, 256), nullptr);
    EXPECT_EQ(pBlock->SetSize(static_cast<uint32_t>(text.size())), nullptr);
    // An empty text leaves a block of size 0 without depending on what a zero-byte write returns.
    if (!text.empty()) {
        EXPECT_EQ(pBlock->Write(0, text.data(), static_cast<uint32_t>(text.size())), nullptr);
    }
    return pBlock;
}

// The caller's reference to the block ends with the Load statement, so the returned INI must work
// without the caller keeping the block alive.
RCPtr<IIni> IniOf(const std::string& text)
{
    RCPtr<IIni> pIni;
    ZUB::CreateIni(pIni);
    EXPECT_TRUE(pIni->Load(BlockOf(text).Get()));
    return pIni;
}

// Starts from an empty block because Save grows the block by the text's length; with old content
// the size would no longer equal the saved text.
std::string Saved(IIni& ini)
{
    RCPtr<ZUB::IBlock> pBlock = BlockOf("");
    EXPECT_TRUE(ini.Save(pBlock.Get()));
    std::string text(pBlock->GetSize(), '\0');
    if (!text.empty()) {
        EXPECT_EQ(pBlock->Read(0, text.data(), pBlock->GetSize()), nullptr);
    }
    return text;
}

// Drains the enumerator, which stands before the first entry until Next is called. Once Next has
// returned false, GetName must give null.
std::vector<std::string> Names(RCPtr<IIni::IEnum> pEnum)
{
    std::vector<std::string> names;
    while (pEnum->Next())
        names.push_back(pEnum->GetName());
    EXPECT_EQ(pEnum->GetName(), nullptr);
    return names;
}

// Maps null to "", since building a std::string from a null pointer is undefined.
std::string LastError()
{
    const char* sz = ZUB::GetLastErrorText();
    return sz ? sz : "";
}

TEST(Ini, LinesRoundTripWithTheirComments)
{
    // Mixes LF and CRLF endings, a line with no key, blank lines and a last line without a break.
    RCPtr<IIni> pIni = IniOf("; before any section: ignored\n"
                             "stray=1\n"
                             "[Engine] ;engine settings\r\n"
                             "  Key  =  some value  ;note\n"
                             ";kept comment\n"
                             " = 5\n"
                             "   \t\n"
                             "key2 = a ; b = c\n"
                             "Bare\n"
                             "\r\n\r\n"
                             "[Video] = x\n"
                             "Width=1024");
    EXPECT_STREQ(pIni->GetString("Engine", "Key"), "some value");
    // The first ';' ends the value, so "b = c" belongs to the comment and is not a second entry.
    EXPECT_STREQ(pIni->GetString("Engine", "key2"), "a");
    // A key without '=' exists with an empty value, while an entry before the first header is not
    // found at all and gives null.
    EXPECT_STREQ(pIni->GetString("Engine", "Bare"), "");
    EXPECT_EQ(pIni->GetString("Engine", "stray"), nullptr);
    EXPECT_STREQ(pIni->GetString("ENGINE", "KEY"), "some value");
    EXPECT_EQ(pIni->GetInt("Video", "Width"), 1024);

    // Saving normalises the layout: no blanks round '=', one space before a comment, CRLF endings
    // and an empty line after each section. The line with no key and the text behind [Video] are
    // gone, and Bare gains its '='.
    EXPECT_EQ(Saved(*pIni), "[Engine] ;engine settings\r\n"
                            "Key=some value ;note\r\n"
                            ";kept comment\r\n"
                            "key2=a ; b = c\r\n"
                            "Bare=\r\n"
                            "\r\n"
                            "[Video]\r\n"
                            "Width=1024\r\n"
                            "\r\n");
}

TEST(Ini, SectionsWithoutHeaderOrWithInnerBlanksAndRepeats)
{
    // Entries alone do not create a section.
    EXPECT_TRUE(Names(IniOf("a=1\nb=2\n")->EnumSections()).empty());
    // A header without its closing bracket is an entry of the section before.
    RCPtr<IIni> pOpen = IniOf("[A]\n[Sec\nx=1\n");
    EXPECT_EQ(Names(pOpen->EnumSections()), (std::vector<std::string>{"A"}));
    EXPECT_EQ(Names(pOpen->EnumKeys("A")), (std::vector<std::string>{"[Sec", "x"}));
    EXPECT_TRUE(Names(IniOf("")->EnumSections()).empty());

    // Blanks inside the brackets are part of the name, so the first section is found only as "
    // Padded ".
    RCPtr<IIni> pIni = IniOf("[ Padded ]\nx=1\n[Once]\nk=first\nk=second\n[Dup]\nk=1\n[dup]\nother=1\n");
    EXPECT_FALSE(pIni->HasSection("Padded"));
    EXPECT_TRUE(pIni->HasKey(" Padded ", "x"));
    // The last entry of a key and the last section of a name win: entries of
    // an earlier section of that name are reached only by enumeration.
    EXPECT_STREQ(pIni->GetString("once", "K"), "second");
    EXPECT_EQ(pIni->GetString("Dup", "k"), nullptr);
    EXPECT_STREQ(pIni->GetString("Dup", "other"), "1");
    EXPECT_EQ(Names(pIni->EnumSections()), (std::vector<std::string>{" Padded ", "Once", "Dup", "dup"}));
}

TEST(Ini, LongLinesAreReadWholeAndLargeFilesAcrossChunks)
{
    std::string text = "[S]\n" + std::string(40000, 'k') + "=v\nnext=1\n";
    for (int i = 0; i < 4000; ++i)
        text += "key" + std::to_string(i) + "=value" + std::to_string(i) + "\n";
    // Guards the premise of the test: the numbered lines add 69780 bytes to the 40000-character
    // key. If the loop were cut too short, this would fail instead of the test quietly losing its
    // point.
    ASSERT_GT(text.size(), 65536u);
    RCPtr<IIni> pIni = IniOf(text);
    EXPECT_STREQ(pIni->GetString("S", std::string(40000, 'k').c_str()), "v");
    EXPECT_STREQ(pIni->GetString("S", "next"), "1");
    EXPECT_STREQ(pIni->GetString("S", "key3999"), "value3999");
    // The long key, next and the 4000 numbered ones.
    EXPECT_EQ(Names(pIni->EnumKeys("S")).size(), 4002u);
}

TEST(Ini, WhatIsSavedReadsBackTheSame)
{
    // Values past any line buffer, ending in text that would be a key or a
    // section header if it started a line of its own.
    const std::string key = std::string(4090, 'u') + "sg_version = 999";
    const std::string header = std::string(5000, 'w') + "[Info]";
    RCPtr<IIni> pIni;
    ZUB::CreateIni(pIni);
    pIni->SetString("Control", "user", key.c_str());
    pIni->SetString("Control", "world", header.c_str());
    pIni->SetString("Control", "sg_version", "4");
    pIni->SetString("Info", "gtime", "7");
    // The long values must come back as single entries: their tails add neither a second
    // sg_version nor a second Info section.
    RCPtr<IIni> pBack = IniOf(Saved(*pIni));
    EXPECT_EQ(pBack->GetString("Control", "user"), key);
    EXPECT_EQ(pBack->GetString("Control", "world"), header);
    EXPECT_EQ(pBack->GetInt("Control", "sg_version"), 4);
    EXPECT_EQ(Names(pBack->EnumSections()), (std::vector<std::string>{"Control", "Info"}));
    EXPECT_EQ(Names(pBack->EnumKeys("Control")), (std::vector<std::string>{"user", "world", "sg_version"}));

    // A line break cannot be written as part of a text.
    for (const char* szBad : {"a\r\n[Info]", "a\nsg_version=999", "b\r"}) {
        // The same bad text is tried as value, key and section name. The error is read after all
        // three, so it speaks for the last attempt.
        pIni->SetString("Control", "user", szBad);
        pIni->SetString("Control", szBad, "x");
        pIni->SetString(szBad, "k", "x");
        EXPECT_EQ(LastError().find("INI error"), 0u) << LastError();
    }
    // A refused call leaves the old value in place, and the equal saved texts show that no stray
    // key or section was added.
    EXPECT_EQ(pIni->GetString("Control", "user"), key);
    EXPECT_EQ(Saved(*pIni), Saved(*pBack));
}

TEST(Ini, LinesHoldingANulByteAreIgnoredAndReported)
{
    // The length 73 is passed because the literal holds NUL bytes; built from the pointer alone,
    // the string would end at the first one.
    const std::string text("[S]\nk=v\0junk;x\nk\0ey=1\nc=3 ;no\0te\nnext=2\n"
                           "[Hid\0den]\nsg_version=999\n[T]\nt=1\n", 73);
    RCPtr<IIni> pIni = IniOf(text);
    // sg_version follows the ignored header and is dropped with it instead of falling into [S].
    EXPECT_EQ(Saved(*pIni), "[S]\r\nnext=2\r\n\r\n[T]\r\nt=1\r\n\r\n");
    // Byte 40 is where the bad header line starts: 4 + 11 + 7 + 11 + 7 bytes come before it. Of
    // several bad lines, the last is the one still reported.
    EXPECT_NE(LastError().find("Invalid Format -> the INI line at byte 40 holds a NUL byte"), std::string::npos)
        << LastError();
}

TEST(Ini, GetIntReadsDecimalAndLowerCaseHexOnly)
{
    // An empty value and a malformed one both give 0, so the error text is what tells them apart.
    // Leading blanks are accepted, trailing ones are not, and 0xffffffff wraps to -1.
    struct Case {
        const char* value;
        int expected;
        bool malformed;
    } cases[] = {
        {"0x1F", 31, false},  {"-12", -12, false},  {" \t+7", 7, false}, {"", 0, false},
        {"0xffffffff", -1, false}, {"-0x10", -16, false}, {"0X1F", 0, true}, {"12 ", 0, true},
        {"1.5", 0, true},     {"0xg", 0, true},
    };
    RCPtr<IIni> pIni;
    ZUB::CreateIni(pIni);
    for (const Case& c : cases) {
        pIni->SetString("N", "v", c.value);
        // Plants a neutral error, so that one left by the row before is not taken for a new one.
        ZUB::SetError("none", "x");
        EXPECT_EQ(pIni->GetInt("N", "v"), c.expected) << c.value;
        // Searching backwards from position 0 makes this a test for the prefix.
        EXPECT_EQ(LastError().rfind("Invalid Format -> ", 0) == 0, c.malformed) << c.value;
    }
    EXPECT_EQ(pIni->GetInt("N", "missing"), 0);
    EXPECT_EQ(LastError(), "INI error -> key not found N - missing");
}

TEST(Ini, ColoursAndFloats)
{
    RCPtr<IIni> pIni = IniOf("[C]\nrgba=255, 128, 0, 77\nred=200\nhex=0x10\npair=1.5, 2\nwide=300, -1, 256\n");
    // Packed as alpha, red, green, blue. Alpha is FF whatever the fourth number says: 77 is
    // ignored.
    EXPECT_EQ(pIni->GetColor("C", "rgba"), 0xFFFF8000u);
    // 300 is 0x12C and keeps 2C, -1 keeps FF, and 256 is 0x100 and keeps 00.
    EXPECT_EQ(pIni->GetColor("C", "wide"), 0xFF2CFF00u) << "each channel keeps its low 8 bits";
    // A single number sets red, 200 = C8, and leaves green and blue at 0.
    EXPECT_EQ(pIni->GetColor("C", "red"), 0xFFC80000u);
    // A missing key gives 0 with alpha 0 as well, which differs from opaque black, 0xFF000000.
    EXPECT_EQ(pIni->GetColor("C", "missing"), 0u);
    EXPECT_EQ(pIni->GetInt("C", "hex"), 16);

    float f[3] = {9, 9, 9};
    // Too few numbers returns false, yet the two that were read are stored and the third slot
    // keeps its 9.
    EXPECT_FALSE(pIni->GetFloats("C", "pair", f, 3));
    EXPECT_EQ(f[0], 1.5f);
    EXPECT_EQ(f[1], 2.0f);
    EXPECT_EQ(f[2], 9.0f);
    EXPECT_TRUE(pIni->GetFloats("C", "pair", f, 2));
    f[0] = 9;
    EXPECT_FALSE(pIni->GetFloats("C", "missing", f, 1));
    EXPECT_EQ(f[0], 9.0f);
    EXPECT_EQ(pIni->GetFloatValue("C", "pair"), 1.5f);
    EXPECT_EQ(pIni->GetFloatValue("C", "missing"), 0.0f);

    const float values[] = {0.1f, -2.0f};
    pIni->SetFloats("C", "out", values, 2);
    // The full decimal expansion of the float nearest to 0.1 is written, so reading it back gives
    // the identical value.
    EXPECT_STREQ(pIni->GetString("C", "out"), "0.100000001490116119384765625, -2");
    EXPECT_TRUE(pIni->GetFloats("C", "out", f, 2));
    EXPECT_EQ(f[0], 0.1f);
    EXPECT_EQ(f[1], -2.0f);
}

TEST(Ini, SetKeepsPlaceAndCommentAndAppendsWhatIsNew)
{
    RCPtr<IIni> pIni = IniOf("[A] ;sec\nx=1 ;keep me\ny=2\n");
    // Section and key match without regard to case. The section header keeps its own spelling, the
    // entry keeps its position and comment, and new keys and sections go to the end.
    pIni->SetString("a", "X", "10");
    pIni->SetInt("A", "z", -3);
    pIni->SetString("B", "w", "new");
    // The replacing entry takes the caller's spelling of the key.
    EXPECT_EQ(Saved(*pIni), "[A] ;sec\r\nX=10 ;keep me\r\ny=2\r\nz=-3\r\n\r\n[B]\r\nw=new\r\n\r\n");

    EXPECT_TRUE(pIni->DeleteKey("A", "y"));
    EXPECT_TRUE(pIni->DeleteSection("b"));
    EXPECT_EQ(Saved(*pIni), "[A] ;sec\r\nX=10 ;keep me\r\nz=-3\r\n\r\n");

    // The deleted last section is not linked to again.
    pIni->SetString("C", "q", "1");
    EXPECT_EQ(Saved(*pIni), "[A] ;sec\r\nX=10 ;keep me\r\nz=-3\r\n\r\n[C]\r\nq=1\r\n\r\n");
    // Nor a deleted middle one, by the section after it.
    pIni->SetString("D", "r", "2");
    EXPECT_TRUE(pIni->DeleteSection("C"));
    EXPECT_TRUE(pIni->DeleteSection("D"));
    pIni->SetString("E", "s", "3");
    EXPECT_EQ(Saved(*pIni), "[A] ;sec\r\nX=10 ;keep me\r\nz=-3\r\n\r\n[E]\r\ns=3\r\n\r\n");

    // B is already gone, so a second delete returns false and sets an error.
    EXPECT_FALSE(pIni->DeleteSection("B"));
    EXPECT_EQ(LastError(), "INI error -> section not found");
    EXPECT_FALSE(pIni->DeleteKey("A", "y"));
    EXPECT_EQ(LastError(), "INI error -> key not found A - y");
}

TEST(Ini, EnumeratorsWalkFileOrderAndSkipCommentLines)
{
    // Comment lines are kept for saving but are not keys, so T enumerates as empty. A missing
    // section also gives a usable, empty enumerator, not null.
    RCPtr<IIni> pIni = IniOf("[S]\n;c1\nb=1\n;c2\na=2\n[T]\n;only a comment\n");
    EXPECT_EQ(Names(pIni->EnumSections()), (std::vector<std::string>{"S", "T"}));
    EXPECT_EQ(Names(pIni->EnumKeys("s")), (std::vector<std::string>{"b", "a"}));
    EXPECT_TRUE(Names(pIni->EnumKeys("T")).empty());
    EXPECT_TRUE(Names(pIni->EnumKeys("missing")).empty());
}

TEST(Ini, MergeSetsSourceOverTargetKeepingTargetLayout)
{
    RCPtr<IIni> pConfig = IniOf("[Engine] ;base\nA=1 ;first\nB=2\n[Game]\nWorld=One\n");
    RCPtr<IIni> pDeveloper = IniOf("[Game]\nRealm=Two\n[engine]\nb=20\nC=3 ;dropped comment\n");
    // Matching keys are replaced where they stand, in the source's spelling, so B=2 becomes b=20.
    // New keys such as C and Realm go to the end of their section, the target's comments stay and
    // the source's are dropped.
    ZUB::MergeIni(*pConfig, *pDeveloper);
    EXPECT_EQ(Saved(*pConfig), "[Engine] ;base\r\nA=1 ;first\r\nb=20\r\nC=3\r\n\r\n"
                               "[Game]\r\nWorld=One\r\nRealm=Two\r\n\r\n");
}

TEST(Ini, LoadReplacesContentAndSaveFailsOnAFixedBlock)
{
    RCPtr<IIni> pIni = IniOf("[Old]\na=1\n");
    // Loading into an INI already in use drops its old sections first instead of merging.
    ASSERT_TRUE(pIni->Load(BlockOf("[New]\nb=2\n").Get()));
    EXPECT_FALSE(pIni->HasSection("Old"));
    EXPECT_TRUE(pIni->HasKey("New", "b"));

    char memory[4];
    RCPtr<ZUB::IBlock> pFixed;
    // A block of size 0 over the caller's memory; Save needs to grow it, cannot, and returns
    // false.
    ASSERT_EQ(ZUB::CreateStaticMemBlock(pFixed, memory, 0), nullptr);
    EXPECT_FALSE(pIni->Save(pFixed.Get()));
    EXPECT_FALSE(pIni->Load(nullptr));

    // Saving grows the block by the text's length and writes from its start.
    RCPtr<ZUB::IBlock> pUsed = BlockOf("0123456789");
    ASSERT_TRUE(IniOf("[New]\nb=2\n")->Save(pUsed.Get()));
    const std::string text = "[New]\r\nb=2\r\n\r\n";
    // The text is 14 bytes, so the block grows from 10 to 24 and the text fills the first 14. A
    // caller who wants just the text must start with an empty block.
    ASSERT_EQ(pUsed->GetSize(), 10u + text.size());
    std::string head(text.size(), '\0');
    ASSERT_EQ(pUsed->Read(0, head.data(), uint32_t(head.size())), nullptr);
    EXPECT_EQ(head, text);
}

TEST(IniHash, FoldsCaseAndShiftsEveryByteOut)
{
    // 'a' is folded to 'A', 0x41, and that byte then shows up in all four bytes of the hash.
    EXPECT_EQ(ZUB::IniHash("a"), 0x41414141u);
    EXPECT_EQ(ZUB::IniHash("Engine"), ZUB::IniHash("ENGINE"));
    EXPECT_EQ(ZUB::IniHash(""), 0u);
}

// The link lives in the record itself. The table is told the offsets of pNext and nKey, and the
// caller keeps the records alive while they are linked.
struct Record {
    Record* pNext;
    int nKey;
};

// The cast to unsigned comes before the remainder, so a negative key still gives an index below
// nBuckets.
uint32_t HashInt(const void* pKey, uint32_t nBuckets)
{
    return static_cast<uint32_t>(*static_cast<const int*>(pKey)) % nBuckets;
}

// Zero means equal. The subtraction could overflow for keys far apart, so keys must stay small, as
// 0 to 20 are here.
int CompareInt(const void* a, const void* b)
{
    return *static_cast<const int*>(a) - *static_cast<const int*>(b);
}

TEST(HashTable, FindsRemovesAndSurvivesRelocation)
{
    Record records[6];
    ZUB::CHashTable table(4, HashInt, CompareInt, nullptr, offsetof(Record, pNext), offsetof(Record, nKey));
    for (int i = 0; i < 6; ++i) {
        records[i].nKey = i * 4;  // every record in bucket 0
        table.Insert(&records[i]);
    }
    int nKey = 8;
    EXPECT_EQ(table.Find(&nKey), &records[2]);
    // Success is a null pointer, and a failure returns the address of the shared error text.
    // Record 2 is neither the first nor the last inserted, so the chain must be joined again
    // around it.
    EXPECT_EQ(table.Remove(&records[2]), nullptr);
    EXPECT_EQ(table.Find(&nKey), nullptr);
    EXPECT_EQ(table.Remove(&records[2]), ZUB::g_szIniError);
    EXPECT_EQ(LastError(), "INI error -> hash key not found");

    Record moved[6];
    // A byte copy leaves each pNext pointing into the old array. Relocate gets the distance
    // between the arrays in bytes and moves the table's pointers and the links by it.
    std::memcpy(moved, records, sizeof(records));
    table.Relocate(reinterpret_cast<char*>(moved) - reinterpret_cast<char*>(records));
    // Keys 20 and 0 were inserted last and first, so finding both shows that the links between
    // them were moved too.
    nKey = 20;
    EXPECT_EQ(table.Find(&nKey), &moved[5]);
    nKey = 0;
    EXPECT_EQ(table.Find(&nKey), &moved[0]);
    EXPECT_EQ(table.GetCount(), 5u);
    table.Clear();
    EXPECT_EQ(table.Find(&nKey), nullptr);
}

} // namespace

namespace {

TEST(IniFile, SavedFileLoadsBackThroughTheFileSystem)
{
    ZUBTest::TempFolder folder;
    ZUB::RCPtr<ZUB::IFileSystem> pNative;
    ASSERT_EQ(ZUB::CreateNativeFS(pNative), nullptr);
    // Loading and saving by path go through this root, so it must be set before the first LoadIni.
    ZUB::FS::SetRoot(pNative);

    folder.Write("config.ini", "[Engine] ;limits\r\nMaxGameObjectCount = 0x100 ;hex\r\n");
    ZUB::RCPtr<ZUB::IIni> pIni;
    ZUB::LoadIni(pIni, (folder / "config.ini").c_str());
    // LoadIni reports through the pointer, so it is checked before use.
    ASSERT_TRUE(pIni);
    EXPECT_EQ(pIni->GetInt("engine", "maxgameobjectcount"), 256);

    pIni->SetInt("Engine", "MaxGameObjectCount", 512);
    ASSERT_TRUE(pIni->SaveFile((folder / "user.ini").c_str()));
    // The number is written in decimal although it was read as hex; the comment stays.
    EXPECT_EQ(folder.Read("user.ini"), "[Engine] ;limits\r\nMaxGameObjectCount=512 ;hex\r\n\r\n");
    // Saving over a longer file leaves nothing of it behind.
    folder.Write("long.ini", std::string(500, 'x'));
    ASSERT_TRUE(pIni->SaveFile((folder / "long.ini").c_str()));
    EXPECT_EQ(folder.Read("long.ini"), folder.Read("user.ini"));

    // A failed load clears the pointer, even though it held a good INI before the call.
    ZUB::LoadIni(pIni, (folder / "missing.ini").c_str());
    EXPECT_FALSE(pIni);
    ZUB::FS::Shutdown();
}

} // namespace
