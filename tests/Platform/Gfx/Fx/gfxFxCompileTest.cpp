// The effect preprocessor and compiler: conditionals and includes, the
// declarations' reflection, error messages and the generated programs.
#include <gtest/gtest.h>

#include "Platform/Gfx/Fx/gfxFx.h"
#include "Platform/Gfx/Fx/gfxFxInternal.h"
#include "tests/Platform/Gfx/Fx/gfxFxTestUtil.h"

namespace {

using namespace gfx::fx;

// Compiles the text and parses the resulting bytes back, so tests that inspect `data` see what the
// binary holds, not the compiler's own state. On a compile error it returns false, leaves `data`
// and `pBinary` untouched and the reason in `messages`. A binary that can't be read back is
// recorded as a test failure, yet the result is still true.
bool CompileText(const std::string& text, const std::vector<Macro>& macros, EffectData& data, std::string& messages,
                 IncludeHandler* pInclude = nullptr, std::vector<uint8_t>* pBinary = nullptr)
{
    std::vector<uint8_t> binary;
    if (!Compile(text.data(), text.size(), "t.fx", macros, pInclude, binary, messages))
        return false;
    std::string error;
    EXPECT_TRUE(ReadBinary(binary.data(), binary.size(), data, error)) << error;
    if (pBinary)
        *pBinary = binary;
    return true;
}

// Compiles one effect text under different macros. RT_SHADOWMAP drops a pass but no parameter;
// MAX_INST keeps both passes and adds a parameter, from 5 to 6.
TEST(gfxFxCompile, TheExampleHasTwoPassesOrOneForShadowMaps)
{
    struct Case {
        std::vector<Macro> m_Macros;
        size_t m_nPasses;
        size_t m_nParams;
    } cases[] = {
        {{}, 2, 5},
        {{{"RT_SHADOWMAP", ""}}, 1, 5},
        {{{"MAX_INST", "8"}}, 2, 6},
    };
    for (const Case& c : cases) {
        // The handler records its calls in a growing list, so each case takes a fresh one; the
        // exact comparison below would otherwise see the earlier cases' opens too.
        auto inc = fxtest::ExampleIncludes();
        EffectData data;
        std::string messages;
        // Fatal, because the checks after it index into `data`, which stays empty when the compile
        // fails.
        ASSERT_TRUE(CompileText(fxtest::kExampleEffect, c.m_Macros, data, messages, &inc)) << messages;
        ASSERT_EQ(data.m_Techniques.size(), 1u);
        EXPECT_EQ(data.m_Techniques[0].m_Passes.size(), c.m_nPasses);
        EXPECT_EQ(data.m_Params.size(), c.m_nParams);
        EXPECT_EQ(inc.m_Calls, (std::vector<std::string>{"open common.fh", "close"}));
    }
    auto inc = fxtest::ExampleIncludes();
    EffectData data;
    std::string messages;
    ASSERT_TRUE(CompileText(fxtest::kExampleEffect, {{"MAX_INST", "8"}}, data, messages, &inc));
    EXPECT_EQ(data.m_Params[1].m_Desc.m_Name, "World");
    // The macro's text "8" ends up as the array length of World, which shows that macros are
    // expanded inside declarations as well as in conditionals.
    EXPECT_EQ(data.m_Params[1].m_Desc.m_nElements, 8u);
    // The fragment program reads the sampler, bound at unit 0; the vertex
    // program declares its inputs at their fixed locations.
    ASSERT_EQ(data.m_Programs.size(), 2u);
    EXPECT_NE(data.m_Programs[1].m_Glsl.find("layout(binding = 0) uniform sampler2D DiffuseSampler;"),
              std::string::npos);
    // These numbers are the input locations written into the GLSL: the 7 here is the `location =
    // 7` of uv checked next.
    EXPECT_EQ(data.m_Programs[0].m_Attributes, (std::vector<uint32_t>{0, 7}));
    EXPECT_NE(data.m_Programs[0].m_Glsl.find("layout(location = 7) in vec2 uv;"), std::string::npos);
    // The author's `main` is kept under another name in the generated program.
    EXPECT_NE(data.m_Programs[0].m_Glsl.find("void zfx_user_main()"), std::string::npos);
}

// One parameter of each kind is declared, and the table lists them in declaration order, since the
// parameters are compared by index. A parameter that is no array reports 0 elements, not 1: `V[2]`
// gives 1 row, 3 columns, 2 elements, while IV gives 1, 2, 0. Both texture kinds share one type
// and have no shape.
TEST(gfxFxCompile, ReflectionGivesClassTypeAndShape)
{
    const std::string text = "param bool B; param int I = 3; param float F = 0.5; param vec3 V[2];\n"
                             "param ivec2 IV; param mat3 M3; param mat4 M4 : WORLD; param texture2D T;\n"
                             "param textureCube C;\n"
                             "glsl vertex VS () { void main() { gl_Position = vec4(F); } }\n"
                             "glsl fragment PS (out vec4 c : COLOR0) { void main() { c = vec4(1); } }\n"
                             "technique A { pass P { VertexProgram = VS; FragmentProgram = PS; } }\n";
    EffectData data;
    std::string messages;
    ASSERT_TRUE(CompileText(text, {}, data, messages)) << messages;
    struct Want {
        ParamClass m_Class;
        ParamType m_Type;
        uint32_t m_nRows, m_nColumns, m_nElements;
    } want[] = {
        {ParamClass::Scalar, ParamType::Bool, 1, 1, 0},      {ParamClass::Scalar, ParamType::Int, 1, 1, 0},
        {ParamClass::Scalar, ParamType::Float, 1, 1, 0},     {ParamClass::Vector, ParamType::Float, 1, 3, 2},
        {ParamClass::Vector, ParamType::Int, 1, 2, 0},       {ParamClass::MatrixRows, ParamType::Float, 3, 3, 0},
        {ParamClass::MatrixRows, ParamType::Float, 4, 4, 0}, {ParamClass::Object, ParamType::Texture, 0, 0, 0},
        {ParamClass::Object, ParamType::Texture, 0, 0, 0},
    };
    // Must stop the test on a mismatch: the loop and the fixed indices below rely on all nine
    // entries being there.
    ASSERT_EQ(data.m_Params.size(), std::size(want));
    for (size_t i = 0; i < std::size(want); ++i) {
        const ParamDesc& d = data.m_Params[i].m_Desc;
        EXPECT_EQ(d.m_Class, want[i].m_Class) << d.m_Name;
        EXPECT_EQ(d.m_Type, want[i].m_Type) << d.m_Name;
        EXPECT_EQ(d.m_nRows, want[i].m_nRows) << d.m_Name;
        EXPECT_EQ(d.m_nColumns, want[i].m_nColumns) << d.m_Name;
        EXPECT_EQ(d.m_nElements, want[i].m_nElements) << d.m_Name;
    }
    EXPECT_EQ(data.m_Params[1].m_Default, (std::vector<uint32_t>{3}));
    // Defaults are kept as raw 32-bit words, so a float appears as its IEEE bits: 0x3F000000 is
    // 0.5. The int 3 above is simply 3.
    EXPECT_EQ(data.m_Params[2].m_Default, (std::vector<uint32_t>{0x3F000000u}));
    EXPECT_EQ(data.m_Params[6].m_Desc.m_Semantic, "WORLD");
    // Only F is used by a program, so only F becomes a uniform.
    EXPECT_EQ(data.m_Programs[0].m_Params, (std::vector<uint32_t>{2}));
    EXPECT_EQ(data.m_Programs[0].m_Glsl.find("uniform mat4 M4"), std::string::npos);
}

// Each case must yield exactly one message in the form file(line), without a trailing newline.
// Several texts have no technique either, yet only their first error is expected.
TEST(gfxFxCompile, ErrorsNameTheFileAndLine)
{
    const std::string tail = "glsl vertex VS () { void main() { gl_Position = vec4(0); } }\n"
                             "glsl fragment PS (out vec4 c : COLOR0) { void main() { c = vec4(1); } }\n";
    const std::string pass = "technique A { pass P { VertexProgram = VS; FragmentProgram = PS; } }\n";
    struct Case {
        std::string m_Text;
        std::string m_Message;
    } cases[] = {
        {"param float4 X;\n" + tail + pass, "t.fx(1): error: unknown parameter type 'float4'"},
        {"\nparam float X = {1, 2};\n" + tail + pass, "t.fx(2): error: 'X' needs 1 initial values, not 2"},
        {tail + "technique A { pass P { VertexProgram = PS; FragmentProgram = PS; } }\n",
         "t.fx(3): error: 'PS' is no vertex program"},
        {tail + "technique A { pass P { VertexProgram = VS; FragmentProgram = PS; ZFunc = Sideways; } }\n",
         "t.fx(3): error: 'Sideways' is no value of ZFunc"},
        {"param vec4 V;\n" + tail + "technique A { pass P { VertexProgram = VS; FragmentProgram = PS; ZFunc = param(V); } }\n",
         "t.fx(4): error: 'V' is no scalar parameter"},
        {tail, "t.fx(1): error: the effect has no technique"},
        {"#if 1\n" + tail, "t.fx(1): error: #if without #endif"},
        {"#error stop here\n", "t.fx(1): error: #error stop here"},
        {"#include \"none.fh\"\n", "t.fx(1): error: cannot open include file \"none.fh\""},
        {"glsl vertex VS () { void main() {\n", "t.fx(1): error: glsl block without its closing '}'"},
        {"sampler S : sampler2D { Texture = Nothing; }\n", "t.fx(1): error: 'Nothing' is no texture parameter"},
        {"param int A; param int A;\n", "t.fx(1): error: 'A' declared twice"},
    };
    for (const Case& c : cases) {
        EffectData data;
        std::string messages;
        // No include handler is passed, so the `none.fh` case also covers an include with nothing
        // to open it.
        EXPECT_FALSE(CompileText(c.m_Text, {}, data, messages)) << c.m_Text;
        EXPECT_EQ(messages, c.m_Message) << c.m_Text;
    }
}

TEST(gfxFxCompile, IncludesNestInOrderAndMayNotLoop)
{
    fxtest::MemoryIncludes inc;
    inc.m_Files["a.fh"] = "#include \"b.fh\"\nparam int A;\n";
    inc.m_Files["b.fh"] = "param int B;\n";
    inc.m_Files["self.fh"] = "\n#include \"self.fh\"\n";
    inc.m_Files["deep.fh"] = "#include \"deep2.fh\"\n";
    Preprocessed out;
    std::string error;
    const std::string text = "#include \"a.fh\"\n";
    ASSERT_TRUE(Preprocess(text.data(), text.size(), "t.fx", {}, &inc, out, error)) << error;
    // b.fh is opened while a.fh is still open and closed first, so opens and closes pair up like
    // brackets.
    EXPECT_EQ(inc.m_Calls, (std::vector<std::string>{"open a.fh", "open b.fh", "close", "close"}));
    // Files are listed in the order they are first entered, after the "<generated>" entry and the
    // main file.
    EXPECT_EQ(out.m_Files, (std::vector<std::string>{"<generated>", "t.fx", "a.fh", "b.fh"}));

    // The same handler serves the next run, so its record has to be emptied before the calls are
    // compared again.
    inc.m_Calls.clear();
    const std::string self = "#include \"self.fh\"\n";
    EXPECT_FALSE(Preprocess(self.data(), self.size(), "t.fx", {}, &inc, out, error));
    // The line is 2 because self.fh begins with an empty line; the error belongs to the file
    // holding the directive, not to t.fx.
    EXPECT_EQ(error, "self.fh(2): error: \"self.fh\" includes itself");
    // The loop is noticed only after the second open, and both opens are still closed on the
    // failing path. A handler that hands out memory on open relies on that.
    EXPECT_EQ(inc.m_Calls, (std::vector<std::string>{"open self.fh", "open self.fh", "close", "close"}));

    // A chain deeper than the cap: every file includes the next.
    for (int i = 0; i <= kMaxIncludeDepth + 1; ++i)
        inc.m_Files["d" + std::to_string(i) + ".fh"] = "#include \"d" + std::to_string(i + 1) + ".fh\"\n";
    // The chain's last file names one that doesn't exist, so the depth error has to come before
    // the missing file is reached.
    const std::string deep = "#include \"d0.fh\"\n";
    EXPECT_FALSE(Preprocess(deep.data(), deep.size(), "t.fx", {}, &inc, out, error));
    EXPECT_NE(error.find("includes nested more than 16 deep"), std::string::npos) << error;
}

// Checks both sides of the size limit: 65536 bytes are accepted, one more is refused.
TEST(gfxFxCompile, SourcesUpTo65536BytesCompile)
{
    const std::string body = "glsl vertex VS () { void main() { gl_Position = vec4(0); } }\n"
                             "glsl fragment PS (out vec4 c : COLOR0) { void main() { c = vec4(1); } }\n"
                             "technique A { pass P { VertexProgram = VS; FragmentProgram = PS; } }\n";
    for (size_t nSize : {size_t(65536), size_t(65537)}) {
        // The padding is spaces plus one newline, hence the `- 1`: body + (nSize - body - 1) + 1
        // gives exactly nSize. Blanks leave the effect itself unchanged, so size alone decides the
        // result.
        std::string text = body + std::string(nSize - body.size() - 1, ' ') + "\n";
        ASSERT_EQ(text.size(), nSize);
        EffectData data;
        std::string messages;
        EXPECT_EQ(CompileText(text, {}, data, messages), nSize == 65536) << messages;
        if (nSize > 65536) {
            EXPECT_EQ(messages, "t.fx(1): error: \"t.fx\" is larger than 65536 bytes");
        }
    }
}

TEST(gfxFxCompile, MacrosTheCodeDoesNotNameLeaveTheBytesAlone)
{
    // Returns the whole binary for a macro set, with a new include handler for each call, so that
    // the comparisons below differ in nothing but the macros.
    auto compile = [](const std::vector<Macro>& macros) {
        auto inc = fxtest::ExampleIncludes();
        EffectData data;
        std::string messages;
        std::vector<uint8_t> binary;
        EXPECT_TRUE(CompileText(fxtest::kExampleEffect, macros, data, messages, &inc, &binary)) << messages;
        return binary;
    };
    const std::vector<uint8_t> plain = compile({});
    // Equal bytes mean that unused macros leave no trace in the binary, not even as a recorded
    // list.
    EXPECT_EQ(compile({{"SM3", ""}, {"DIFFUSEMAP", ""}, {"AO", "2"}}), plain);
    // The two unequal results show that the comparison above can tell binaries apart when a macro
    // does matter.
    EXPECT_NE(compile({{"MAX_INST", "8"}}), plain);
    EXPECT_NE(compile({{"RT_SHADOWMAP", ""}}), plain);
    // A macro the code names reaches the program as a #define.
    auto inc = fxtest::ExampleIncludes();
    const std::string text = "glsl vertex VS () { void main() { gl_Position = vec4(LEVEL); } }\n"
                             "glsl fragment PS (out vec4 c : COLOR0) { void main() { c = vec4(1); } }\n"
                             "technique A { pass P { VertexProgram = VS; FragmentProgram = PS; } }\n";
    EffectData data;
    std::string messages;
    ASSERT_TRUE(CompileText(text, {{"LEVEL", "3"}, {"OTHER", "1"}}, data, messages));
    // Defines are chosen per program: LEVEL appears in the vertex program, which names it, and not
    // in the fragment program, which doesn't. OTHER is named nowhere and is left out.
    EXPECT_NE(data.m_Programs[0].m_Glsl.find("#define LEVEL 3\n"), std::string::npos);
    EXPECT_EQ(data.m_Programs[0].m_Glsl.find("OTHER"), std::string::npos);
    EXPECT_EQ(data.m_Programs[1].m_Glsl.find("LEVEL"), std::string::npos);
}

// With A = 3, `A * 2 == 6` holds, `(A << 2) > 11` is 12 > 11, and `0x10 % 5` is 16 % 5 = 1.
// `defined` works with and without parentheses, and an unknown name counts as false instead of
// being an error.
TEST(gfxFxCompile, PreprocessorArithmeticAndDefined)
{
    struct Case {
        const char* m_szCondition;
        bool m_bTaken;
    } cases[] = {
        {"defined(A) && A * 2 == 6", true}, {"defined B", false},   {"!defined(B)", true},
        {"(A << 2) > 11 ? 1 : 0", true},    {"0x10 % 5 == 1", true}, {"UNKNOWN", false},
    };
    for (const Case& c : cases) {
        const std::string text = std::string("#if ") + c.m_szCondition + "\nparam int Taken;\n#endif\n";
        Preprocessed out;
        std::string error;
        ASSERT_TRUE(Preprocess(text.data(), text.size(), "t.fx", {{"A", "3"}}, nullptr, out, error))
            << c.m_szCondition << ": " << error;
        // The declaration inside the conditional is several tokens long, so more than one token
        // means the branch was kept; a skipped branch may leave at most one.
        EXPECT_EQ(out.m_Tokens.size() > 1, c.m_bTaken) << c.m_szCondition;
    }
    Preprocessed out;
    std::string error;
    const std::string text = "#if 1 / 0\n#endif\n";
    // Dividing by zero has to fail the whole run; treating the condition as false would silently
    // drop the block.
    EXPECT_FALSE(Preprocess(text.data(), text.size(), "t.fx", {}, nullptr, out, error));
    EXPECT_EQ(error, "t.fx(1): error: division by zero in #if");
}

} // namespace
