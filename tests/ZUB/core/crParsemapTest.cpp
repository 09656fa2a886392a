/*
 * Parses small linker map files and the test program's own symbol table, then looks addresses up
 * in the result. ParseMapFile and LoadExecutableSymbols fill a symbol table that FindSymbol,
 * GetSymbolCount and FormatSymbol work from without being handed it, so it is shared by the tests
 * and has to be released with FreeMapSymbols. The fixture does that after each of its tests and
 * also removes its temporary folder.
 */
#include "ZUB/core/crParsemap.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

class MapFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so the template has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/zub-map-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_Folder = tmpl;
    }
    void TearDown() override
    {
        ZUB::FreeMapSymbols();
        std::filesystem::remove_all(m_Folder);
    }
    std::string Write(const std::string& text)
    {
        std::string path = m_Folder + "/game.map";
        // Binary mode keeps the mixed line ends as they are. The temporary stream is closed at the
        // end of this statement, so the text is on disk before the path is returned.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::string m_Folder;
};

// Mixed line ends on purpose: CR LF, LF CR and a bare LF are one line end each.
const char kMap[] =
    " game\r\n"
    "\r\n"
    "  Address         Publics by Value              Rva+Base       Lib:Object\r\n"
    "\r\n"
    " 0001:00000000       _main                      00401000 f   main.obj\n\r"
    " 0001:00000100       ?Run@CGame@@QAEXXZ         00401100 f   game.obj\n"
    " 0001:00000200       ?Free@@YAXPAX@Z            00401200 f   mem.obj\r\n"
    " 0002:00000000       _g_Data                    00402000     data.obj\r\n"
    "\r\n"
    " entry point at        0001:00000000\r\n"
    "\r\n"
    " Static symbols\r\n"
    "\r\n"
    " 0001:00000300       _helper                    00401300 f   main.obj\r\n";

TEST_F(MapFile, ParsesBlocksAndFindsTheSymbolHoldingAnAddress)
{
    ASSERT_TRUE(ZUB::ParseMapFile(Write(kMap).c_str()));
    EXPECT_EQ(ZUB::GetSymbolCount(), 5u);
    // A symbol reaches up to the start of the next one: 0x4011ff still belongs to the one at
    // 0x401100 because the next begins at 0x401200. Below the first symbol there is no match, and
    // the last one matches at its exact address only, so 0x402001 finds nothing.
    struct Case {
        uint64_t m_nAddress;
        const char* m_szName;
    } cases[] = {
        {0x400fff, nullptr}, {0x401000, "_main"}, {0x401050, "_main"},  {0x401100, "?Run@CGame@@QAEXXZ"},
        {0x4011ff, "?Run@CGame@@QAEXXZ"}, {0x401350, "_helper"}, {0x402000, "_g_Data"}, {0x402001, nullptr},
    };
    for (const Case& c : cases) {
        const ZUB::TAddress* rec = ZUB::FindSymbol(c.m_nAddress);
        if (!c.m_szName)
            EXPECT_EQ(rec, nullptr) << std::hex << c.m_nAddress;
        else
            ASSERT_NE(rec, nullptr) << std::hex << c.m_nAddress;
        if (rec && c.m_szName) {
            EXPECT_STREQ(rec->m_szName, c.m_szName);
        }
    }
    const ZUB::TAddress* run = ZUB::FindSymbol(0x401100);
    ASSERT_NE(run, nullptr);
    EXPECT_STREQ(run->m_szObject, "game.obj");
    EXPECT_EQ(run->m_nSection, 1u);
}

TEST_F(MapFile, FormatsCodeAddressesInsideSymbolsOnly)
{
    ASSERT_TRUE(ZUB::ParseMapFile(Write(kMap).c_str()));
    char text[256];
    // The offset is the address minus the symbol's start: 0x401123 - 0x401100 = 0x23, printed with
    // four hex digits.
    ASSERT_TRUE(ZUB::FormatSymbol(ZUB::FindSymbol(0x401123), 0x401123, text, sizeof text));
    EXPECT_STREQ(text, "00401123 CGame::Run+0x0023 (game.obj)");
    ASSERT_TRUE(ZUB::FormatSymbol(ZUB::FindSymbol(0x401210), 0x401210, text, sizeof text));
    EXPECT_STREQ(text, "00401210 Free+0x0010 (mem.obj)");
    // The start of a symbol and data symbols give nothing.
    EXPECT_FALSE(ZUB::FormatSymbol(ZUB::FindSymbol(0x401100), 0x401100, text, sizeof text));
    EXPECT_FALSE(ZUB::FormatSymbol(ZUB::FindSymbol(0x402000), 0x402000, text, sizeof text));
    EXPECT_FALSE(ZUB::FormatSymbol(nullptr, 0x1, text, sizeof text));

    // The buffer has room for 256 characters, yet a name of 200 comes back as 127, so the limit is
    // not the buffer size.
    ZUB::GetReadableName(std::string(200, 'x').c_str(), text, sizeof text);
    EXPECT_EQ(std::string(text).size(), 127u);
}

TEST_F(MapFile, MalformedLineOrMissingFileGivesNoSymbols)
{
    std::string bad = "  Address  x\r\n\r\n 0001:00000000 _main 00401000 f main.obj\r\n garbage line\r\n";
    // The first symbol line is well formed, but the bad line after it makes the whole parse fail
    // and leaves none of the symbols behind.
    EXPECT_FALSE(ZUB::ParseMapFile(Write(bad).c_str()));
    EXPECT_EQ(ZUB::GetSymbolCount(), 0u);
    EXPECT_EQ(ZUB::FindSymbol(0x401000), nullptr);
    EXPECT_FALSE(ZUB::ParseMapFile((m_Folder + "/missing.map").c_str()));
    EXPECT_FALSE(ZUB::ParseMapFile(nullptr));
}

void __attribute__((noinline)) KnownFunctionForSymbols()
{
    asm volatile("");
}

TEST(ExecutableSymbols, FindThisTestsOwnFunctionDemangled)
{
    ASSERT_TRUE(ZUB::LoadExecutableSymbols());
    uint64_t addr = reinterpret_cast<uint64_t>(&KnownFunctionForSymbols);
    const ZUB::TAddress* rec = ZUB::FindSymbol(addr);
    ASSERT_NE(rec, nullptr);
    EXPECT_STREQ(rec->m_szName, "(anonymous namespace)::KnownFunctionForSymbols()");
    EXPECT_STREQ(rec->m_szObject, "ZUB_tests");
    // This test does not use the MapFile fixture, so it has to free the symbols itself.
    ZUB::FreeMapSymbols();
}

} // namespace
