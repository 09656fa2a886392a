// Shader keys: parsing, macros, the canonical text and variants.
#include <gtest/gtest.h>

#include "ZAD/shaders/reShaderKey.h"

namespace {

using namespace ZAD;

// Runs shader key strings through parsing, macro building and canonical text, and checks that the
// results agree. Text and MacroText flatten a parsed ShaderDefines into strings, so a table row
// can state what it expects as literals. The canonical text is then parsed again and must give an
// equal record. The later tests cover the macro limit and the mapping of render flags to variant
// bits.
std::string Text(const ShaderDefines& d)
{
    std::string s;
    ShaderDefinesToText(d, s);
    return s;
}

std::string MacroText(const ShaderDefines& d)
{
    std::vector<gfx::fx::Macro> macros;
    BuildShaderMacros(d, macros);
    std::string s;
    for (const auto& m : macros)
        s += (s.empty() ? "" : " ") + m.m_Name + "=" + m.m_Value;
    return s;
}

TEST(reShaderKey, FlagsBecomeWordsMacrosAndCanonicalText)
{
    // Numbers are packed into bit fields. MAX_INST is stored less one in the top byte of m_nB, so
    // 8 gives 0x07000000 and 256 gives 0xFF000000; POINTLIGHTS starts at bit 4 of m_nC, so 3 gives
    // 0x30. Unknown flags set no bits here but still become macros, after the known ones and in
    // the order given.
    struct Case {
        const char* m_szKey;
        uint32_t m_nA, m_nB;
        uint16_t m_nC, m_nD;
        const char* m_szMacros;
        const char* m_szText;
    } cases[] = {
        {"shaders/zad/obj.fx|DIFFUSEMAP|AO 2|MAX_INST 8|POINTLIGHTS 3", 0x41, 0x07000000, 0x30, 0,
         "DIFFUSEMAP=1 AO=2 MAX_INST=8 POINTLIGHTS=3", "|DIFFUSEMAP|AO 2|MAX_INST 8|POINTLIGHTS 3"},
        {"x.fx|AO", 0x20, 0, 0, 0, "AO=1", "|AO"},
        {"x.fx|INST_METHOD", 0, 0x10000, 0, 0, "INST_METHOD=1", "|INST_METHOD 1"},
        {"x.fx|INST_METHOD 2", 0, 0x20000, 0, 0, "INST_METHOD=2", "|INST_METHOD 2"},
        {"x.fx|BBLEND|BADD", 0xC0000000, 0, 0, 0, "BPREMUL=1", "|BPREMUL"},
        {"x.fx|VNUV", 0, 1 << 7, 0, 0, "VNUV=1", "|VNUV"},
        {"x.fx|VNU", 0, 1 << 7, 0, 0, "VNUV=1", "|VNUV"},
        {"x.fx|VSKINNUV", 0, 8 << 7, 0, 0, "VSKINNUVS=1", "|VSKINNUVS"},
        {"x.fx|MAX_INST 1", 0, 0, 0, 0, "", ""},
        {"x.fx|FOO 7|SM3|BAR|RED", 0, 0, 0x8, 0x1, "SM3=1 RED=1 FOO=7 BAR=1", "|SM3|RED|FOO 7|BAR"},
        {"x.fx|Vfoo", 0, 0, 0, 0, "Vfoo=1", "|Vfoo"},
        {"x.fx|BONES3|WIND|SHADOWFP|GPU_DX9", 0, 0x3040, 0, 0x1C, "GPU_DX9=1 SHADOWFP=1 WIND=1 BONES3=1",
         "|GPU_DX9|SHADOWFP|WIND|BONES3"},
        // 0 to 9 are the digits of a number; a flag whose number holds any
        // other character ('/' and ':' are the neighbours of the digits) is
        // dropped.
        {"x.fx|MAX_INST 19|POINTLIGHTS 9|MAX_INST 20/|POINTLIGHTS 1:", 0, 18u << 24, 0x90, 0,
         "MAX_INST=19 POINTLIGHTS=9", "|MAX_INST 19|POINTLIGHTS 9"},
        {"x.fx|MAX_INST 10|POINTLIGHTS 0", 0, 9u << 24, 0, 0, "MAX_INST=10", "|MAX_INST 10"},
        // A later count replaces an earlier one, and 1 is no count.
        {"x.fx|MAX_INST 8|MAX_INST 1", 0, 0, 0, 0, "", ""},
        // Numbers outside their fields are dropped (and logged).
        {"x.fx|MAX_INST 300|POINTLIGHTS 16|MAX_INST 0|MAX_INST 256", 0, 0xFF000000u, 0, 0, "MAX_INST=256",
         "|MAX_INST 256"},
    };
    for (const Case& c : cases) {
        ShaderDefines d;
        // True means the key has a flag part, not that a flag was kept: "x.fx|MAX_INST 1" gives
        // true with an empty record.
        ASSERT_TRUE(ParseShaderKey(c.m_szKey, d)) << c.m_szKey;
        EXPECT_EQ(d.m_nA, c.m_nA) << c.m_szKey;
        EXPECT_EQ(d.m_nB, c.m_nB) << c.m_szKey;
        EXPECT_EQ(d.m_nC, c.m_nC) << c.m_szKey;
        EXPECT_EQ(d.m_nD, c.m_nD) << c.m_szKey;
        EXPECT_EQ(MacroText(d), c.m_szMacros) << c.m_szKey;
        EXPECT_EQ(Text(d), c.m_szText) << c.m_szKey;
        // The text parses back to the same record.
        ShaderDefines again;
        // The result is not checked, because an empty text leaves plain "x.fx", for which parsing
        // returns false.
        ParseShaderKey(("x.fx" + Text(d)).c_str(), again);
        EXPECT_TRUE(again == d) << c.m_szKey;
    }
    ShaderDefines d;
    // A leftover value proves that a key without flags clears the record.
    d.m_nA = 5;
    EXPECT_FALSE(ParseShaderKey("shaders/zad/obj.fx", d));
    EXPECT_TRUE(d == ShaderDefines());
    EXPECT_EQ(ShaderKeyToText("a.fx", d), "a.fx");
}

TEST(reShaderKey, ThirtyOneMacrosFitAndThirtyTwoAreRefused)
{
    for (int nMacros : {31, 32}) {
        std::string key = "x.fx";
        for (int i = 0; i < nMacros; ++i)
            key += "|F" + std::to_string(i);
        ShaderDefines d;
        ASSERT_TRUE(ParseShaderKey(key.c_str(), d));
        std::vector<gfx::fx::Macro> macros;
        // Parsing accepts both counts; the limit applies here. Success returns one more than the
        // list holds (32 for 31 macros), refusal returns 0 and an empty list.
        EXPECT_EQ(BuildShaderMacros(d, macros), nMacros == 31 ? 32 : 0);
        EXPECT_EQ(macros.size(), nMacros == 31 ? 31u : 0u);
    }
    // A long unknown text is kept whole.
    std::string key = "x.fx|" + std::string(5000, 'Q');
    ShaderDefines d;
    ParseShaderKey(key.c_str(), d);
    EXPECT_EQ(Text(d).size(), 5001u);
}

TEST(reShaderKey, RenderFlagsSelectVariants)
{
    // Flag bits map independently: 0x3D2 is 0x200, 0x100, 0x80, 0x40, 0x10 and 0x2 together and
    // sets all six variant bits, while 0x2C holds none that count.
    struct Case {
        uint32_t m_nFlags;
        uint16_t m_nVariant;
    } cases[] = {
        {0x0, 0},     {0x1, 0},     {0x2, 0x8},     {0x10, 0x2},     {0x40, 0x1},
        {0x80, 0x4},  {0x300, 0x30}, {0x100, 0x10}, {0x3D2, 0x3F}, {0x2C, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RenderFlagsToVariant(c.m_nFlags), c.m_nVariant) << std::hex << c.m_nFlags;
}

} // namespace
