// The effect runtime on the recording device (parameters, passes, saved
// state) and on OpenGL (drawing, driver messages).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "Platform/Gfx/Fx/gfxFx.h"
#include "tests/Platform/Gfx/Fx/gfxFxTestUtil.h"
#include "tests/Platform/Gfx/gfxTestUtil.h"

namespace {

using namespace gfx;
using namespace gfx::fx;

// An effect made from the text given; null (and the test failed with the
// compiler's messages) when it does not build.
std::unique_ptr<Effect> MakeEffectFromText(Device& d, const std::string& text, const char* szName,
                                           const std::vector<Macro>& macros = {}, IncludeHandler* pIncludes = nullptr)
{
    // The function returns a value, which gtest's ASSERT macros do not allow, so a failed creation
    // is recorded with EXPECT and execution goes on. A caller therefore has to check the pointer
    // before using it.
    std::unique_ptr<Effect> effect;
    std::string messages;
    EXPECT_EQ(CreateEffect(d, text.data(), text.size(), szName, macros, pIncludes, effect, messages), Result::Ok)
        << messages;
    return effect;
}

std::unique_ptr<Effect> MakeExample(Device& d, const std::vector<Macro>& macros = {})
{
    // The handler is a local that dies on return, so the include has to be read while CreateEffect
    // runs.
    auto inc = fxtest::ExampleIncludes();
    return MakeEffectFromText(d, fxtest::kExampleEffect, "example.fx", macros, &inc);
}

// Copies the bit pattern so that a stored word can be compared exactly: 3.0f gives 0x40400000.
// Reading the float through a uint32_t pointer would break the aliasing rules.
uint32_t Bits(float f)
{
    uint32_t n;
    std::memcpy(&n, &f, 4);
    return n;
}

// Runs the same pass under Begin flags 0 and 7. With 0, End puts back the device's own values;
// with 7, what the pass wrote stays.
TEST(gfxFxEffect, PassStatesPersistUnlessBeginSavedTheState)
{
    auto d = gfxtest::MakeNullDevice();
    auto effect = MakeExample(*d);
    ASSERT_TRUE(effect);
    const Handle hZFunc = effect->FindParam("ZFunc");
    // This differs from the kCmpLess the device is given below, so finding it after BeginPass
    // shows that the pass wrote it.
    ASSERT_EQ(effect->SetInt(hZFunc, kCmpAlways), Result::Ok);
    for (uint32_t nFlags : {0u, 7u}) {
        // Each round starts from values the pass does not use; otherwise a restored state and a
        // persisting one would look alike.
        d->SetState(RS::ZFunc, kCmpLess);
        d->SetState(RS::CullMode, kCullNone);
        uint32_t nPasses = 0;
        ASSERT_EQ(effect->Begin(&nPasses, nFlags), Result::Ok);
        EXPECT_EQ(nPasses, 2u);
        ASSERT_EQ(effect->BeginPass(0), Result::Ok);
        EXPECT_EQ(d->GetState(RS::ZFunc), uint32_t(kCmpAlways)); // read from the parameter
        EXPECT_EQ(d->GetState(RS::CullMode), uint32_t(kCullCCW));
        EXPECT_EQ(d->GetProgram(), effect->PassProgram(0));
        effect->EndPass();
        ASSERT_EQ(effect->End(), Result::Ok);
        EXPECT_EQ(d->GetState(RS::ZFunc), nFlags == 0 ? uint32_t(kCmpLess) : uint32_t(kCmpAlways)) << nFlags;
        EXPECT_EQ(d->GetState(RS::CullMode), nFlags == 0 ? uint32_t(kCullNone) : uint32_t(kCullCCW)) << nFlags;
    }
    // RT_SHADOWMAP compiles the Glow pass out of the technique, so one pass is left and the name
    // is not found, whereas the plain effect has Glow at index 1.
    auto shadow = MakeExample(*d, {{"RT_SHADOWMAP", ""}});
    uint32_t nPasses = 0;
    ASSERT_EQ(shadow->Begin(&nPasses, 7), Result::Ok);
    EXPECT_EQ(nPasses, 1u);
    EXPECT_EQ(shadow->FindPass("Glow"), -1);
    EXPECT_EQ(effect->FindPass("Glow"), 1);
    shadow->End();
}

// Follows one vec4 from the effect's copy to the program's. A value set before BeginPass arrives
// with the pass; one set inside the pass waits in the effect until CommitChanges.
TEST(gfxFxEffect, ParametersReachTheProgramWhenThePassBeginsOrCommits)
{
    auto d = gfxtest::MakeNullDevice();
    auto effect = MakeExample(*d);
    ASSERT_TRUE(effect);
    const Handle hRemap = effect->FindParam("DiffuseRemap");
    Program* pProgram = effect->PassProgram(0);
    ASSERT_TRUE(pProgram);
    const int32_t nSlot = pProgram->FindUniform("DiffuseRemap");
    ASSERT_GE(nSlot, 0);
    // Reads the program's own storage anew at each call, not the effect's copy, which would show
    // the new value before any commit. The 16 bytes are the four floats of the vec4.
    auto programValue = [&] {
        Vec4 v;
        std::memcpy(&v, pProgram->UniformData(nSlot), 16);
        return v;
    };
    effect->Begin(nullptr, 7);
    effect->SetVector(hRemap, Vec4(1, 2, 3, 4));
    effect->BeginPass(0);
    EXPECT_EQ(programValue(), Vec4(1, 2, 3, 4));
    effect->SetVector(hRemap, Vec4(5, 6, 7, 8));
    EXPECT_EQ(programValue(), Vec4(1, 2, 3, 4)); // not yet committed
    effect->CommitChanges();
    EXPECT_EQ(programValue(), Vec4(5, 6, 7, 8));
    effect->EndPass();
    effect->End();
    // The two passes share their programs.
    EXPECT_EQ(effect->PassProgram(1), pProgram);
}

TEST(gfxFxEffect, SettersConvertCutAndRefuseOtherClasses)
{
    auto d = gfxtest::MakeNullDevice();
    // M3 is declared right before W, whose first word is read below to see whether a matrix write
    // ran past M3. The shaders need not use the parameters, as the checks read the effect's own
    // values.
    const std::string text = "param int I; param float F; param mat3 M3; param mat4 W[2]; param vec4 V;\n"
                             "param texture2D T; param vec3 V3;\n"
                             "glsl vertex VS () { void main() { gl_Position = vec4(F); } }\n"
                             "glsl fragment PS (out vec4 c : COLOR0) { void main() { c = vec4(1); } }\n"
                             "technique A { pass P { VertexProgram = VS; FragmentProgram = PS; } }\n";
    const std::unique_ptr<Effect> e = MakeEffectFromText(*d, text, "s.fx");
    ASSERT_TRUE(e);
    const Handle hI = e->FindParam("I"), hF = e->FindParam("F"), hM3 = e->FindParam("M3"), hW = e->FindParam("W"),
                 hV = e->FindParam("V"), hT = e->FindParam("T");
    // The float is cut towards zero on its way into an int parameter: 2.75 becomes 2, not 3.
    EXPECT_EQ(e->SetFloat(hI, 2.75f), Result::Ok);
    int32_t n = 0;
    EXPECT_TRUE(e->GetInt(hI, n));
    EXPECT_EQ(n, 2);
    // The conversion goes the other way here: the parameter must hold the bits of 3.0f, not the
    // integer 3.
    EXPECT_EQ(e->SetInt(hF, 3), Result::Ok);
    EXPECT_EQ(e->Values(hF)[0], Bits(3.0f));
    Mat4 m;
    // Element [r][c] gets 4r + c, so all sixteen differ and a wrongly chosen one can be told by
    // its value.
    for (int i = 0; i < 16; ++i)
        m.m[i / 4][i % 4] = float(i);
    EXPECT_EQ(e->SetMatrix(hM3, m), Result::Ok);
    // The upper left 3 x 3 part, packed without gaps: column 3 (values 3, 7, 11) and row 3 (12 to
    // 15) are left out. Nine floats make the 36 bytes compared.
    const float want3[9] = {0, 1, 2, 4, 5, 6, 8, 9, 10};
    EXPECT_EQ(std::memcmp(e->Values(hM3), want3, 36), 0);
    EXPECT_EQ(e->Values(hW)[0], 0u) << "the 3 x 3 cut writes nothing past its nine words";
    const Handle hV3 = e->FindParam("V3");
    // A vec3 takes the first three components and drops the 4, and the call still succeeds.
    EXPECT_EQ(e->SetVector(hV3, Vec4(1, 2, 3, 4)), Result::Ok);
    const float wantV3[3] = {1, 2, 3};
    EXPECT_EQ(std::memcmp(e->Values(hV3), wantV3, 12), 0);
    const Mat4 three[3] = {m, m, Mat4::Identity()};
    // Values are counted in 32-bit words, so adding 16 steps over W[0] and the 64 bytes compared
    // are W[1].
    EXPECT_EQ(e->SetMatrixArray(hW, three, 3), Result::Ok); // cut at 2
    EXPECT_EQ(std::memcmp(e->Values(hW) + 16, &m, 64), 0);
    // The calls run while this table is being filled, and the loop after it only compares the
    // stored results. Most rows pair a setter with a parameter of another class; the last two pass
    // handles that name no parameter.
    struct Refused {
        const char* m_szWhat;
        Result m_Result;
    } refused[] = {
        {"matrix into a vector", e->SetMatrix(hV, m)},
        {"vector into a matrix", e->SetVector(hM3, Vec4())},
        {"number into a texture", e->SetFloat(hT, 1.0f)},
        {"texture into a number", e->SetTexture(hF, nullptr)},
        {"no handle", e->SetFloat(0, 1.0f)},
        {"handle past the end", e->SetFloat(99, 1.0f)},
    };
    for (const Refused& r : refused)
        EXPECT_EQ(r.m_Result, Result::InvalidCall) << r.m_szWhat;
    // The same null texture was refused for the float above, so it is the parameter's class that
    // decides, not the null.
    EXPECT_EQ(e->SetTexture(hT, nullptr), Result::Ok);
    EXPECT_EQ(e->Describe(99), nullptr);
}

// Every setter's path (converted, cut to 3 x 3, a flat array, a whole
// block) marks what it changed: a value set between BeginPass and
// CommitChanges, or between passes, reaches the program; one set to what
// the program holds leaves it clean.
TEST(gfxFxEffect, EverySetterReachesTheProgramOnlyWhenItChangesAValue)
{
    auto d = gfxtest::MakeNullDevice();
    // The vertex shader reads all six parameters, because the loop below requires a uniform slot
    // for each of them.
    const std::string text = "param int I; param float F; param mat3 M3; param mat4 W[2]; param vec4 V;\n"
                             "param float A[3];\n"
                             "glsl vertex VS () { void main() { gl_Position = vec4(F + float(I) + A[1]) + W[1] * V"
                             " + vec4(M3[0], 1.0); } }\n"
                             "glsl fragment PS (out vec4 c : COLOR0) { void main() { c = vec4(1); } }\n"
                             "technique T { pass P0 { VertexProgram = VS; FragmentProgram = PS; }\n"
                             "              pass P1 { VertexProgram = VS; FragmentProgram = PS; } }\n";
    const std::unique_ptr<Effect> e = MakeEffectFromText(*d, text, "u.fx");
    ASSERT_TRUE(e);
    Program* pProgram = e->PassProgram(0);
    ASSERT_TRUE(pProgram);
    // With one program behind both passes, the checks through pProgram hold for either pass, and
    // what one pass uploads is what the other finds.
    ASSERT_EQ(e->PassProgram(1), pProgram);
    // Counting from 1 leaves no element at zero, so every element changes when the factor does.
    auto matrix = [](float f) {
        Mat4 m;
        for (int i = 0; i < 16; ++i)
            m.m[i / 4][i % 4] = float(i + 1) * f;
        return m;
    };
    struct Setter {
        const char* m_szName;
        std::function<void(Effect&, float)> m_Set; // sets the value times the factor
    } setters[] = {
        {"I", [](Effect& x, float f) { x.SetFloat(x.FindParam("I"), 2.0f * f); }},
        {"F", [](Effect& x, float f) { x.SetInt(x.FindParam("F"), int32_t(3.0f * f)); }},
        {"M3", [&](Effect& x, float f) { x.SetMatrix(x.FindParam("M3"), matrix(f)); }},
        {"W", [&](Effect& x, float f) {
             // W[0] stays the identity whatever the factor, so a change confined to the second
             // element has to be noticed.
             const Mat4 w[2] = {Mat4::Identity(), matrix(f)};
             x.SetMatrixArray(x.FindParam("W"), w, 2);
         }},
        {"V", [](Effect& x, float f) { x.SetVector(x.FindParam("V"), Vec4(1, 2, 3, 4 * f)); }},
        {"A", [](Effect& x, float f) {
             // Only the middle element depends on the factor; comparing just the first or the last
             // one would miss the change.
             const float a[3] = {1.5f, 2.5f * f, 3.5f};
             x.SetFloatArray(x.FindParam("A"), a, 3);
         }},
    };
    // Compares the program's bytes with the effect's over the whole uniform. A count of 0 is taken
    // as one element; W, with two mat4, comes to 2 * 64 = 128 bytes. The slot is used unchecked,
    // so the loop asserts it first.
    auto holds = [&](const char* szName) {
        const int32_t nSlot = pProgram->FindUniform(szName);
        const uint32_t n = UniformTypeSize(pProgram->Uniforms()[size_t(nSlot)].m_Type) *
                           std::max<uint32_t>(1, pProgram->Uniforms()[size_t(nSlot)].m_nCount);
        return std::memcmp(pProgram->UniformData(nSlot), e->Values(e->FindParam(szName)), n) == 0;
    };
    for (const Setter& s : setters) {
        const int32_t nSlot = pProgram->FindUniform(s.m_szName);
        ASSERT_GE(nSlot, 0) << s.m_szName;
        ASSERT_EQ(e->Begin(nullptr, 7), Result::Ok);
        s.m_Set(*e, 1.0f);
        ASSERT_EQ(e->BeginPass(0), Result::Ok);
        EXPECT_TRUE(holds(s.m_szName)) << s.m_szName << " at BeginPass";
        // Clears the mark left by BeginPass. Without this, the check after the next CommitChanges
        // would see the old mark and fail although nothing had changed.
        pProgram->TakeUniformDirty(nSlot);
        s.m_Set(*e, 1.0f); // the same value again
        e->CommitChanges();
        EXPECT_FALSE(pProgram->TakeUniformDirty(nSlot)) << s.m_szName << " unchanged";
        s.m_Set(*e, 2.0f);
        e->CommitChanges();
        EXPECT_TRUE(holds(s.m_szName)) << s.m_szName << " at CommitChanges";
        // Taking the mark also clears it, so this has to be the only reading after the commit.
        EXPECT_TRUE(pProgram->TakeUniformDirty(nSlot)) << s.m_szName;
        e->EndPass();
        // Set between the passes, the value reaches the program the other
        // pass shares, and the first pass finds it there.
        s.m_Set(*e, 3.0f);
        ASSERT_EQ(e->BeginPass(1), Result::Ok);
        EXPECT_TRUE(holds(s.m_szName)) << s.m_szName << " at the second pass";
        e->EndPass();
        ASSERT_EQ(e->BeginPass(0), Result::Ok);
        EXPECT_TRUE(holds(s.m_szName)) << s.m_szName << " back at the first pass";
        e->EndPass();
        e->End();
    }
}

// Both kinds of input are refused with InvalidCall, a null effect and a message that starts with
// the name given to CreateEffect.
TEST(gfxFxEffect, DamagedBinariesAndBadSourceCreateNothing)
{
    auto d = gfxtest::MakeNullDevice();
    std::unique_ptr<Effect> e;
    std::string messages;
    // The leading ZFXB makes CreateEffect treat the bytes as a binary instead of source text, as
    // the expected message shows.
    const char bad[] = "ZFXB and then nothing sensible at all";
    EXPECT_EQ(CreateEffect(*d, bad, sizeof bad, "b.fxb", {}, nullptr, e, messages), Result::InvalidCall);
    EXPECT_FALSE(e);
    EXPECT_EQ(messages, "b.fxb: effect binary of another version");
    const char source[] = "param nonsense;";
    // The size leaves out the literal's closing zero, which is not part of the text. The string of
    // messages is reused, and the exact comparison below also shows that the earlier message is
    // gone.
    EXPECT_EQ(CreateEffect(*d, source, sizeof source - 1, "b.fx", {}, nullptr, e, messages), Result::InvalidCall);
    EXPECT_EQ(messages, "b.fx(1): error: unknown parameter type 'nonsense'");
}

TEST(gfxFxEffect, GlslMessagesNameTheEffectsFiles)
{
    // The number before the colon indexes this list: in 2:14(7) it picks ../common.fh, 14 is the
    // line, and the column 7 is dropped. A line without such a prefix, like the link failure,
    // passes through unchanged.
    const std::vector<std::string> files = {"<generated>", "water.fx", "../common.fh"};
    EXPECT_EQ(RewriteGlslMessages("2:14(7): error: `x' undeclared\n0:3(1): warning: w\nlink failed\n", files),
              "../common.fh(14): error: `x' undeclared\n<generated>(3): warning: w\nlink failed\n");
    // Index 9 lies beyond the three names, so the line is kept as it came, column included.
    EXPECT_EQ(RewriteGlslMessages("9:1(1): error: e\n", files), "9:1(1): error: e\n");
}

// OpenGL ----------------------------------------------------------------------------------

struct QuadVertex {
    // Four floats take 16 bytes, which is the offset the vertex declarations below give for the
    // texture coordinates. The size of the struct is the stride of the draws, so fields and
    // declarations have to change together.
    float x, y, z, w;
    float u, v;
};

TEST(gfxFxEffectGl, TheExampleDrawsATexturedQuad)
{
    GFX_GL_DEVICE_OR_SKIP(gl, 32, 32);
    auto effect = MakeExample(*gl);
    ASSERT_TRUE(effect);
    Ref<Texture> tex;
    ASSERT_EQ(gl->CreateTexture(2, 2, 1, 0, Format::A8R8G8B8, Pool::Managed, tex), Result::Ok);
    LockedRect lr;
    ASSERT_EQ(tex->Lock(0, lr, nullptr, 0), Result::Ok);
    // Red and green form the first row, blue and white the second. Four different colours reveal a
    // swapped row, column or colour channel.
    const uint32_t texels[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    // Rows are copied one at a time because the pitch of the locked level may be larger than the 8
    // bytes of a row.
    for (int y = 0; y < 2; ++y)
        std::memcpy(static_cast<uint8_t*>(lr.m_pBits) + y * lr.m_nPitch, texels + 2 * y, 8);
    tex->Unlock(0);
    const VertexElement decl[] = {{0, 0, kDeclFloat4, 0, kUsagePosition, 0},
                                  {0, 16, kDeclFloat2, 0, kUsageTexCoord, 0},
                                  kDeclEnd};
    Ref<Layout> layout;
    ASSERT_EQ(gl->CreateLayout(decl, layout), Result::Ok);
    gl->SetLayout(layout.Get());
    // The vertices are already in clip space, so the identity leaves them alone. DiffuseRemap
    // keeps its default of 0, 0, 1, 1, which leaves the texture coordinates unchanged too.
    effect->SetMatrix(effect->FindParam("WorldViewProjection"), Mat4::Identity());
    effect->SetTexture(effect->FindParam("DiffuseMap"), tex.Get());
    // The Solid pass turns the depth test on and takes its function from this parameter, so the
    // quad passes whatever the depth buffer holds.
    effect->SetInt(effect->FindParam("ZFunc"), kCmpAlways);
    // Point sampling at the texel centres: each quarter of the target shows
    // one texel.
    const QuadVertex quad[4] = {{-1, 1, 0.5f, 1, 0, 0}, {1, 1, 0.5f, 1, 1, 0}, {-1, -1, 0.5f, 1, 0, 1}, {1, -1, 0.5f, 1, 1, 1}};
    gl->BeginFrame();
    gl->Clear(1, 0xFF000000u, 1.0f, 0);
    uint32_t nPasses = 0;
    ASSERT_EQ(effect->Begin(&nPasses, 0), Result::Ok);
    ASSERT_EQ(effect->BeginPass(0), Result::Ok);
    // The effect's sampler asks for linear filtering, which would mix neighbouring texels at the
    // pixels read below. Point filtering is therefore set after BeginPass, as the last word before
    // the draw.
    gl->SetSampler(0, SS::MinFilter, uint32_t(Filter::Point));
    gl->SetSampler(0, SS::MagFilter, uint32_t(Filter::Point));
    // The pass itself sets CCW culling in BeginPass and would overwrite this if it came earlier.
    gl->SetState(RS::CullMode, kCullNone);
    EXPECT_EQ(gl->DrawFromMemory(Primitive::TriangleStrip, 2, quad, sizeof(QuadVertex)), Result::Ok);
    effect->EndPass();
    effect->End();
    gl->EndFrame();
    const std::vector<uint32_t> px = gfxtest::ReadPixels(*gl);
    // Pixel 8 has its centre at 8.5 / 32 = 0.27 of the width, within the first texel; pixel 24 is
    // at 0.77, within the second. Rows work the same way, with row 0 at the top.
    EXPECT_EQ(px[8 * 32 + 8], texels[0]);
    EXPECT_EQ(px[8 * 32 + 24], texels[1]);
    EXPECT_EQ(px[24 * 32 + 8], texels[2]);
    EXPECT_EQ(px[24 * 32 + 24], texels[3]);
    // Takes the texture and the program off the device before the local objects that own them go
    // out of scope.
    gl->SetTexture(0, nullptr);
    gl->SetProgram(nullptr);
}

TEST(gfxFxEffectGl, PassStatesDriveTheAlphaTestAndClipPlanes)
{
    GFX_GL_DEVICE_OR_SKIP(gl, 32, 32);
    // Alpha runs from 0 at the left edge to 1 at the right, so a reference of 128 out of 255
    // splits the target near its middle. ClipPlaneEnable is a bit mask, and 1 turns on plane 0.
    const std::string text =
        "glsl vertex VS (in vec4 pos : POSITION0, in vec2 uv : TEXCOORD0) { out vec2 vUV;\n"
        "  void main() { gl_Position = pos; vUV = uv; } }\n"
        "glsl fragment PS (out vec4 color : COLOR0) { in vec2 vUV; void main() { color = vec4(1.0, 1.0, 1.0, vUV.x); } }\n"
        "technique T { pass P { VertexProgram = VS; FragmentProgram = PS; CullMode = None; ZEnable = false;\n"
        "  AlphaTestEnable = true; AlphaFunc = Greater; AlphaRef = 128; ClipPlaneEnable = 1; } }\n";
    std::unique_ptr<Effect> effect;
    std::string messages;
    ASSERT_EQ(CreateEffect(*gl, text.data(), text.size(), "alpha.fx", {}, nullptr, effect, messages), Result::Ok)
        << messages;
    const VertexElement decl[] = {{0, 0, kDeclFloat4, 0, kUsagePosition, 0}, {0, 16, kDeclFloat2, 0, kUsageTexCoord, 0},
                                  kDeclEnd};
    Ref<Layout> layout;
    ASSERT_EQ(gl->CreateLayout(decl, layout), Result::Ok);
    gl->SetLayout(layout.Get());
    // Keeps clip-space y >= 0: the top half of the target.
    const float plane[4] = {0, 1, 0, 0};
    // The pass only enables the plane; its equation belongs to the device and has to be set by the
    // caller before the draw.
    gl->SetClipPlane(0, plane);
    const QuadVertex quad[4] = {{-1, 1, 0.5f, 1, 0, 0}, {1, 1, 0.5f, 1, 1, 0}, {-1, -1, 0.5f, 1, 0, 1}, {1, -1, 0.5f, 1, 1, 1}};
    gl->BeginFrame();
    gl->Clear(1, 0xFF000000u, 1.0f, 0);
    ASSERT_EQ(effect->Begin(nullptr, 0), Result::Ok);
    ASSERT_EQ(effect->BeginPass(0), Result::Ok);
    EXPECT_EQ(gl->DrawFromMemory(Primitive::TriangleStrip, 2, quad, sizeof(QuadVertex)), Result::Ok);
    effect->EndPass();
    effect->End();
    gl->EndFrame();
    const std::vector<uint32_t> px = gfxtest::ReadPixels(*gl);
    // Alpha is masked out because the shader writes about 0.77 there, not 1. The rejected pixels
    // below are compared whole, since they must still hold the clear colour.
    EXPECT_EQ(px[8 * 32 + 24] & 0x00FFFFFFu, 0x00FFFFFFu); // top right: drawn
    EXPECT_EQ(px[8 * 32 + 8], 0xFF000000u);                // alpha below the reference
    EXPECT_EQ(px[24 * 32 + 24], 0xFF000000u);              // below the clip plane
    EXPECT_EQ(gl->GetState(RS::AlphaTestEnable), 0u);      // Begin(0) restored the state
    gl->SetProgram(nullptr);
}

TEST(gfxFxEffectGl, AGlslErrorFailsWithTheEffectsFileAndLine)
{
    GFX_GL_DEVICE_OR_SKIP(gl, 32, 32);
    fxtest::MemoryIncludes inc;
    // Broken stands on the third line of the header, which is where the 3 in the expected message
    // comes from.
    inc.m_Files["common.fh"] = "glsl common {\n  float Helper() { return 1.0; }\n  float Broken() { return nope; }\n}\n";
    const std::string text = "#include \"common.fh\"\n"
                             "glsl vertex VS () { void main() { gl_Position = vec4(Helper()); } }\n"
                             "glsl fragment PS (out vec4 c : COLOR0) {\n void main() {\n c = undefinedThing;\n } }\n"
                             "technique A { pass P { VertexProgram = VS; FragmentProgram = PS; } }\n";
    std::unique_ptr<Effect> e;
    std::string messages;
    // The effect's own syntax is sound and the failure comes from the driver's GLSL compiler,
    // hence NotAvailable and not the InvalidCall that bad effect source gives.
    EXPECT_EQ(CreateEffect(*gl, text.data(), text.size(), "broken.fx", {}, &inc, e, messages), Result::NotAvailable);
    EXPECT_FALSE(e);
    // Only the file, line and severity are matched, because the wording after them differs between
    // drivers.
    EXPECT_NE(messages.find("common.fh(3): error:"), std::string::npos) << messages;
}

} // namespace
