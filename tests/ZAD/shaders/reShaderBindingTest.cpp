// Binding values to shaders: scene and object values, material textures
// and remaps, point lights, bones and the instance batch.
#include <gtest/gtest.h>

#include <cstring>

#include "ZAD/device/reTextureSource.h"
#include "ZAD/shaders/reMaterial.h"
#include "ZAD/shaders/reShader.h"
#include "tests/ZAD/shaders/reShaderTestUtil.h"

namespace {

using namespace ZAD;
using gfx::Mat4;
using gfx::Vec4;
using ZADTest::SmallEffect;

// Handles 100+ have textures of their own; the rectangle is per handle.
class FakeTextures : public ITextureSource {
public:
    // Plain pointers: the fixture's m_Tex holds the references and must keep the textures alive.
    gfx::Texture* m_pTextures[4] = {};
    int LoadTexture(int, const char*) override { return 0; }
    void ReleaseTexture(int) override {}
    gfx::Texture* GetD3DTexture(int n) override { return n >= 100 && n < 104 ? m_pTextures[n - 100] : nullptr; }
    // The rectangle is an offset followed by a size. Handle 103 covers a quarter of the width
    // starting at the middle; the others cover everything.
    void GetUVRect(int n, float r[4]) override
    {
        r[0] = n == 103 ? 0.5f : 0.0f;
        r[1] = 0.0f;
        r[2] = n == 103 ? 0.25f : 1.0f;
        r[3] = 1.0f;
    }
};

class BindingTest : public ZADTest::ShaderFixture {
protected:
    // The base fixture comes first because the textures are created on its device. The state and
    // texture source are then installed as globals, and TearDown removes them before the base
    // fixture ends.
    void SetUp() override
    {
        ShaderFixture::SetUp();
        SetCurrentRenderState(&m_State);
        SetTextureSource(&m_Textures);
        for (auto& t : m_Tex)
            m_Device->CreateTexture(4, 4, 1, 0, gfx::Format::A8R8G8B8, gfx::Pool::Managed, t);
        for (int i = 0; i < 4; ++i)
            m_Textures.m_pTextures[i] = m_Tex[i].Get();
    }
    void TearDown() override
    {
        SetTextureSource(nullptr);
        SetCurrentRenderState(nullptr);
        // Global texture handles belong to the Shader class, not to one object, so they would
        // carry over into the next test.
        Shader::SetGlobalTextures(-1, -1, -1, -1);
        ShaderFixture::TearDown();
    }
    ZUB::RCPtr<Shader> Make(const std::string& params)
    {
        m_Tmp.Write("b.fx", SmallEffect(params));
        ZUB::RCPtr<Shader> s(new Shader());
        // EXPECT is used because ASSERT returns without a value and cannot stand in a function
        // that returns one. A failed compile therefore still hands back the shader.
        EXPECT_TRUE(s->CompileFromSource("b.fx", 0, ShaderDefines()));
        return s;
    }
    // The result is indexed in floats: element i of a vec4 array starts at 4 * i, and element i of
    // a mat4 array at 16 * i.
    const float* Values(Shader& s, const char* szName) { return reinterpret_cast<const float*>(s.GetEffect()->Values(s.GetEffect()->FindParam(szName))); }

    RenderState m_State;
    FakeTextures m_Textures;
    gfx::Ref<gfx::Texture> m_Tex[4];
};

TEST_F(BindingTest, ObjectParamsRecomputeTheProductAndSetUniformScale)
{
    auto s = Make("param float UniformScale = 5; param mat4 WorldView; param vec4 EyePosModel; param float FogEnd;"
                  "param vec4 FogCoef; param float Extra; param vec4 ExtraV[3];");
    m_State.SetMatrix(kMatView, gfx::Translation(0, 0, 10));
    m_State.SetMatrix(kMatProjection, gfx::Scaling(2, 2, 1));
    // Start and end are equal, so the fog range is 0. The coefficient must still come out as a
    // finite number, -9.
    m_State.SetScalar(kScFogStart, 10);
    m_State.SetScalar(kScFogEnd, 10);
    EXPECT_EQ(s->SetSceneParams(), gfx::Result::Ok);
    EXPECT_EQ(Values(*s, "FogEnd")[0], 10.0f);
    EXPECT_EQ(Values(*s, "FogCoef")[1], -9.0f);
    const float fExtra = 2.5f;
    const Vec4 extraV[3] = {Vec4(1, 2, 3, 4), Vec4(5, 6, 7, 8), Vec4(9, 9, 9, 9)};
    const ParamHandle hExtra[1] = {s->GetEffect()->FindParam("Extra")};
    const ParamHandle hExtraV[1] = {s->GetEffect()->FindParam("ExtraV")};
    NamedShaderParam params[2];
    // The second field is 0 for float data and 1 for vec4 data, and the third is the number of
    // elements. The entries hold addresses of locals, which must outlive the calls that use them.
    params[0] = {&fExtra, 0, 1, hExtra, 1};
    params[1] = {extraV, 1, 3, hExtraV, 1};
    // Two different positions show that the product is rebuilt for each object and not kept from
    // the first.
    for (float x : {1.0f, 3.0f}) {
        EXPECT_EQ(s->SetObjectParams(gfx::Translation(x, 0, 0), nullptr, params, 2, 0, 0), gfx::Result::Ok);
        const Mat4 want = gfx::Multiply(gfx::Translation(x, 0, 10), gfx::Scaling(2, 2, 1));
        // This parameter is not in the list given to Make, so it comes from SmallEffect. The
        // comparison is bit for bit over 16 floats, so the expected matrix is built from values
        // that multiply exactly.
        EXPECT_EQ(std::memcmp(Values(*s, "WorldViewProjection"), &want, 64), 0) << x;
    }
    // The effect declares 5 as the default, so reading 1 proves that the call wrote it.
    EXPECT_EQ(Values(*s, "UniformScale")[0], 1.0f);
    EXPECT_EQ(Values(*s, "Extra")[0], 2.5f);
    EXPECT_EQ(Values(*s, "ExtraV")[8], 9.0f);
    // Element 12 is the x translation, here from the last object drawn.
    EXPECT_EQ(Values(*s, "WorldView")[12], 3.0f);
    EXPECT_FALSE(m_State.MatrixDirtyBits() & (1u << kMatWorldViewProjection));
}

// The frame's shadow map and linear depth map go to the effects that
// declare them; the environment map is the state's (none here).
TEST_F(BindingTest, SceneParamsBindTheFrameTextures)
{
    auto s = Make("param texture2D ShadowMap; param texture2D LinearDepthMap; param texture2D EnvMap;");
    gfx::fx::Effect& fx = *s->GetEffect();
    // A texture is bound beforehand so that the null expected below shows the slot was cleared,
    // not merely never set.
    s->SetTexture(m_Tex[3].Get(), s->GetTextureParam("EnvMap"));
    m_State.SetShadowMap(m_Tex[0].Get(), 1024);
    m_State.SetLinearDepthMap(m_Tex[1].Get());
    EXPECT_EQ(s->SetSceneParams(), gfx::Result::Ok);
    EXPECT_EQ(fx.GetTexture(fx.FindParam("ShadowMap")), m_Tex[0].Get());
    EXPECT_EQ(fx.GetTexture(fx.FindParam("LinearDepthMap")), m_Tex[1].Get());
    EXPECT_EQ(fx.GetTexture(fx.FindParam("EnvMap")), nullptr);
    // A changed shadow map reaches the effect at the next SetSceneParams call, so the binding must
    // not be skipped as already done.
    m_State.SetShadowMap(m_Tex[2].Get(), 512);
    s->SetSceneParams();
    EXPECT_EQ(fx.GetTexture(fx.FindParam("ShadowMap")), m_Tex[2].Get());
    // An effect without them is left alone.
    auto plain = Make("param float Time;");
    EXPECT_EQ(plain->SetSceneParams(), gfx::Result::Ok);
}

TEST_F(BindingTest, DiffuseVariantsAndRemapVectors)
{
    auto s = Make("param texture2D DiffuseMap; param vec4 DiffuseRemap; param texture2D NormalMap;"
                  "param vec4 NormalRemap; param vec4 InstanceData;");
    // Variants 1, 2 and 3 pick handles 100, 102 and 103 from this set. Variant 0 uses the
    // material's own diffuse handle, set to 101 below.
    Shader::SetGlobalTextures(100, 101, 102, 103);
    m_Tmp.Write("m.xml", R"(<Material><Property UOffset="0.5" VOffset="0.25" USize="2" VSize="3"/></Material>)");
    MaterialCache cache;
    auto m = cache.GetMaterial("m.xml");
    ASSERT_TRUE(m);
    m->SetDiffuseTexture(101);
    gfx::fx::Effect& fx = *s->GetEffect();
    const ParamHandle hDiffuse = fx.FindParam("DiffuseMap");
    // For variant 3 the u offset is 0.5 * 0.25 + 0.5 = 0.625 and the u size is 2 * 0.25 = 0.5. The
    // v values keep their 0.25 and 3 because the rectangle spans the full height. The other
    // rectangles are whole, so the material's transform passes through.
    struct Case {
        int m_nVariant;
        gfx::Texture* m_pWant;
        Vec4 m_Remap;
    } cases[] = {{0, m_Tex[1].Get(), Vec4(0.5f, 0.25f, 2, 3)},
                 {1, m_Tex[0].Get(), Vec4(0.5f, 0.25f, 2, 3)},
                 {2, m_Tex[2].Get(), Vec4(0.5f, 0.25f, 2, 3)},
                 // The rectangle (0.5, 0, 0.25, 1) scales by r2, r3.
                 {3, m_Tex[3].Get(), Vec4(0.5f * 0.25f + 0.5f, 0.25f, 0.5f, 3)}};
    for (const Case& c : cases) {
        s->SetMaterialParams(c.m_nVariant, m.Get(), 7);
        EXPECT_EQ(fx.GetTexture(hDiffuse), c.m_pWant) << c.m_nVariant;
        const float* pRemap = Values(*s, "DiffuseRemap");
        const Vec4 remap(pRemap[0], pRemap[1], pRemap[2], pRemap[3]);
        EXPECT_EQ(remap, c.m_Remap) << c.m_nVariant;
    }
    // The last argument of SetMaterialParams arrives here as the first component.
    EXPECT_EQ(Values(*s, "InstanceData")[0], 7.0f);
    EXPECT_EQ(fx.GetTexture(fx.FindParam("NormalMap")), nullptr);
}

TEST_F(BindingTest, PointLightsAsArraysAndStructuresOfArrays)
{
    auto s = Make("param vec4 LightPos[8]; param vec4 LightParams[8]; param vec4 LPos[6]; param vec4 LColor[8];"
                  "param vec4 LPar[4];");
    // Nine lights are one more than the arrays hold. Each position component has its own number
    // range, so a value read back tells which light and component it came from.
    Vec4 pos[9], par[9];
    for (int i = 0; i < 9; ++i) {
        pos[i] = Vec4(float(i + 1), float(10 + i), float(20 + i), float(30 + i));
        par[i] = Vec4(0.5f, 0.5f, 0.5f, -float(i + 1));
    }
    for (int nCount : {4, 5, 9}) {
        // The effect keeps its values between rounds, so these arrays are zeroed to tell data
        // uploaded now from leftovers.
        const float zeros[24] = {};
        s->GetEffect()->SetFloatArray(s->GetEffect()->FindParam("LPos"), zeros, 24);
        s->GetEffect()->SetFloatArray(s->GetEffect()->FindParam("LPar"), zeros, 16);
        s->SetPointLights(pos, par, nCount);
        // LPos stores lights in groups of four: one vector of x values, one of y and one of z, so
        // light 4 starts the second group at float 12. LPar uses two vectors per group, so its
        // second group starts at float 8 with the params w values, followed by the position w
        // values. The last float, 15, is position w of light 7: 30 + 7 = 37.
        const float* lpos = Values(*s, "LPos");
        const float* lpar = Values(*s, "LPar");
        EXPECT_EQ(lpos[0], 1.0f);   // x of light 0
        EXPECT_EQ(lpos[4 + 3], 13.0f); // y of light 3
        EXPECT_EQ(lpar[4 + 2], 32.0f);  // position w of light 2
        if (nCount == 4) {
            EXPECT_EQ(lpos[12], 0.0f); // only 3 values uploaded
            EXPECT_EQ(lpar[8], 0.0f);  // only 2
        } else {
            EXPECT_EQ(lpos[12], 5.0f);  // x of light 4
            EXPECT_EQ(lpar[8], -5.0f);  // params w of light 4
            // Lanes of absent lights are 0; more than 8 are cut.
            EXPECT_EQ(lpos[13], nCount > 5 ? 6.0f : 0.0f);
            EXPECT_EQ(lpar[15], nCount > 5 ? 37.0f : 0.0f);
        }
        // LightPos keeps one vector per light. With nine lights the last one kept is index 7,
        // whose x is 8.
        EXPECT_EQ(Values(*s, "LightPos")[4 * (std::min(nCount, 8) - 1)], float(std::min(nCount, 8)));
    }
}

TEST_F(BindingTest, SkeletonIsCutAtItsCapacity)
{
    auto s = Make("param vec4 Skeleton[6]; param vec4 Tail;");
    // A bone takes three vectors, so six vectors hold two bones.
    ASSERT_EQ(s->GetSkeletonCapacity(), 2);
    Vec4 bones[9];
    for (int i = 0; i < 9; ++i)
        bones[i] = Vec4(float(i), 0, 0, 0);
    s->SetSkeleton(bones, 3);
    // Float 20 is the x of vector 5, the last one that fits. Tail is declared right after the
    // array and would show a write that went past its end.
    EXPECT_EQ(Values(*s, "Skeleton")[20], 5.0f);
    EXPECT_EQ(Values(*s, "Tail")[0], 0.0f);
}

TEST_F(BindingTest, TheInstanceBatchHoldsThirtyTwoAndFourRecordsOfAKind)
{
    auto s = Make("param mat4 World[32]; param vec4 V0[32]; param vec4 V1[32]; param vec4 V2[32]; param vec4 V3[32];"
                  "param vec4 V4[32]; param float F0[32];");
    gfx::fx::Effect& fx = *s->GetEffect();
    const char* const kNames[] = {"V0", "V1", "V2", "V3", "V4"};
    ParamHandle h[6];
    Vec4 v[5];
    NamedShaderParam params[6];
    // Five vector records are one more than a kind may have. The float record added after them is
    // counted separately and must still be accepted.
    for (int i = 0; i < 5; ++i) {
        h[i] = fx.FindParam(kNames[i]);
        v[i] = Vec4(float(i + 1), 0, 0, 0);
        params[i] = {&v[i], 1, 1, &h[i], 1};
    }
    h[5] = fx.FindParam("F0");
    const float f = 4.5f;
    params[5] = {&f, 0, 1, &h[5], 1};
    ZADTest::LogCatcher log({&g_dcZADShader});
    // The batch has 32 slots, so the last pass, with i = 32, must be ignored without disturbing
    // the records already stored.
    for (int i = 0; i < 33; ++i)
        s->AddInstance(gfx::Translation(float(i), 0, 0), params, 6, 0);
    // The overflow is logged once for the program: by the first run of this
    // test in the process (no other test overfills the batch), never again.
    static bool s_bLoggedBefore = false;
    EXPECT_EQ(log.Has("more than 4 per-instance parameters"), !s_bLoggedBefore) << log.All();
    s_bLoggedBefore = true;
    // The effect's arrays are read after this call, because flushing is what hands the collected
    // batch over.
    s->FlushInstances();
    const float* worlds = Values(*s, "World");
    // Slot 31 is the last one: 31 * 16 skips the earlier matrices and 12 is the x translation.
    EXPECT_EQ(worlds[31 * 16 + 12], 31.0f); // the 33rd was ignored
    EXPECT_EQ(Values(*s, "V3")[31 * 4], 4.0f);
    EXPECT_EQ(Values(*s, "V4")[0], 0.0f); // the fifth vector record is dropped
    EXPECT_EQ(Values(*s, "F0")[31], 4.5f);
    // After a flush the batch starts again.
    s->AddInstance(gfx::Translation(99, 0, 0), nullptr, 0, 0);
    s->FlushInstances();
    // The new instance lands in slot 0, which shows that flushing reset the count. It also shows
    // that an instance may come without extra parameters.
    EXPECT_EQ(Values(*s, "World")[12], 99.0f);
}

} // namespace
