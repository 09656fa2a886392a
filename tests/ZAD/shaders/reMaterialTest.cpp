// Materials: reading material files, the define record and flags they
// give, sub-materials, and the shader keys they ask for.
#include <gtest/gtest.h>

#include "ZAD/config/reConfigVars.h"
#include "ZAD/device/reTextureSource.h"
#include "ZAD/shaders/reMaterial.h"
#include "ZAD/shaders/reShaderCache.h"
#include "ZUB/fs/fsEnginePath.h"
#include "tests/ZAD/shaders/reShaderTestUtil.h"

namespace {

using namespace ZAD;

// Stands in for the texture system: it logs each request and returns the request's index as the
// handle, so handles start at 0 and stay distinct from the -1 of an empty slot. Clearing m_Loads
// restarts the numbering.
class NamedTextures : public ITextureSource {
public:
    std::vector<std::string> m_Loads; // "kind name"
    int LoadTexture(int nKind, const char* szName) override
    {
        m_Loads.push_back(std::to_string(nKind) + " " + szName);
        return int(m_Loads.size()) - 1;
    }
    void ReleaseTexture(int) override {}
    gfx::Texture* GetD3DTexture(int) override { return nullptr; }
    // Offset 0 and size 1 in both directions, so a texture covers its whole range.
    void GetUVRect(int, float rect[4]) override { rect[0] = rect[1] = 0, rect[2] = rect[3] = 1; }
};

// Records what materials ask the shader cache for.
class RecordingCache : public ZADTest::NullShaderCache {
public:
    std::vector<ShaderDefines> m_Asked;
    // The defines are copied at the moment of the call, because the test later compares what was
    // asked for with what the material holds afterwards. No shader is handed out, so callers must
    // cope with null.
    void GetShader(ZUB::RCPtr<Shader>& out, const char*, const ShaderDefines& d, bool) override
    {
        m_Asked.push_back(d);
        out = nullptr;
    }
};

class MaterialTest : public ZADTest::ShaderFixture {
protected:
    // The base fixture is set up first and torn down last. The two pointers refer to members of
    // this fixture and are cleared in TearDown while those members still exist.
    void SetUp() override
    {
        ShaderFixture::SetUp();
        SetTextureSource(&m_Textures);
        SetShaderCache(&m_Cache);
    }
    void TearDown() override
    {
        SetShaderCache(nullptr);
        SetTextureSource(nullptr);
        ShaderFixture::TearDown();
    }
    // Each call uses a new cache, so a test can rewrite the same path and have it parsed again.
    // The returned reference keeps the material alive after the cache is gone.
    ZUB::RCPtr<Material> Load(const std::string& path, const std::string& xml)
    {
        m_Tmp.Write(path, xml);
        MaterialCache cache;
        return cache.GetMaterial(path.c_str());
    }
    NamedTextures m_Textures;
    RecordingCache m_Cache;
};

TEST_F(MaterialTest, TexturesSetTheirDefinesAndResolveTheirNames)
{
    // The mc values show how the map defines are limited: 5 on the normal map and 1 on the
    // occlusion map both end as 2, which is 0x4 in a field starting at bit 1 and 0x40 in one
    // starting at bit 5. The negative value still leaves CMaskMap with its plain bit, 0x8.
    auto m = Load("Data/Materials/rock.xml", R"(<Materials><Material>
        <DiffuseMap Name="d.dds"/><NormalMap Name="n.dds" mc="5"/><CMaskMap Name="/Textures/x.dds" mc="-3"/>
        <AmbientOcclusionMap Name="ao.dds" mc="1"/><SIMap Name="si.dds"/>
        <Shader Name="shaders/zad/obj.fx"/></Material></Materials>)");
    ASSERT_TRUE(m);
    // A plain name is taken relative to the material file's folder. A leading slash means the name
    // starts at the root, and the slash itself is dropped. Comparing the whole vector also fixes
    // the order of the loads.
    EXPECT_EQ(m_Textures.m_Loads, (std::vector<std::string>{"1 Data/Materials/d.dds", "1 Data/Materials/n.dds",
                                                            "1 Textures/x.dds", "1 Data/Materials/ao.dds",
                                                            "1 Data/Materials/si.dds"}));
    // DIFFUSEMAP, NORMALMAP 2, GLOSSMAP, AO 2, SIMAP.
    EXPECT_EQ(m->GetDefines().m_nA, 0x1u | 0x4u | 0x8u | 0x40u | 0x80u);
    EXPECT_EQ(m->GetTexture(kMtColorization), -1);
    EXPECT_STREQ(m->GetShaderPath().c_str(), "shaders/zad/obj.fx");
    EXPECT_EQ(m->GetFlags(), uint32_t(kMfDepthWrite)); // loading starts the flags from 0
}

TEST_F(MaterialTest, PropertiesSetFlagsDefinesAndValues)
{
    // Depth writing is on unless the file turns it off, so it appears in every row but the first.
    // TwoSided accepts "1" but not "true". Modes 1 and 3 also sit in the top two define bits (1 <<
    // 30 and 3 << 30), while "2pass" gives mode 4 with neither the blended flag nor a define, and
    // an unknown word counts as mode 0.
    struct Case {
        const char* m_szProperty;
        uint32_t m_nFlags;
        uint32_t m_nA;
        int m_nBlendMode;
    } cases[] = {
        {R"(TwoSided="1" AlphaTest="1" DepthWrite="0")", kMfTwoSided | kMfAlphaTest, 0, 0},
        {R"(TwoSided="true")", kMfDepthWrite, 0, 0},
        {R"(AlphaBlend="Blend")", kMfDepthWrite | kMfBlended, 0x40000000u, 1},
        {R"(AlphaBlend="Premultiplied")", kMfDepthWrite | kMfBlended, 0xC0000000u, 3},
        {R"(AlphaBlend="2pass")", kMfDepthWrite, 0, 4},
        {R"(AlphaBlend="other")", kMfDepthWrite, 0, 0},
        {R"(SelfIllum="1" EnvMapped="1" RimLighting="2")", kMfDepthWrite | kMfSelfIllum | kMfEnvMapped | kMfRimLighting,
         0x20000u | 0x200u | 0x2000u, 0},
    };
    for (const Case& c : cases) {
        auto m = Load("m.xml", std::string("<Material><Property ") + c.m_szProperty + "/></Material>");
        ASSERT_TRUE(m) << c.m_szProperty;
        EXPECT_EQ(m->GetFlags(), c.m_nFlags) << c.m_szProperty;
        EXPECT_EQ(m->GetDefines().m_nA, c.m_nA) << c.m_szProperty;
        EXPECT_EQ(m->GetBlendMode(), c.m_nBlendMode) << c.m_szProperty;
    }
    // UOffset is written with a decimal comma and must still read as 0.5.
    auto m = Load("m.xml", R"(<Material><Property UOffset="0,5" VSize="2" Wind="3" MaskedCM="1" Compression="dxt3"/>
        <DiffuseMap Name="d.dds"/></Material>)");
    float u, v, us, vs;
    m->GetUVTransform(u, v, us, vs);
    EXPECT_EQ(u, 0.5f);
    EXPECT_EQ(vs, 2.0f);
    EXPECT_EQ(m->GetDefines().m_nB, 0x40u);
    EXPECT_STREQ(m->GetDefines().m_ExtraFlags.c_str(), "|MASKED_CM");
    EXPECT_TRUE(m->IsNoStreaming());
    // With streaming off the kind is 0, against 1 in the first test. The name has no folder in
    // front because m.xml has none.
    EXPECT_EQ(m_Textures.m_Loads.back(), "0 d.dds"); // loaded whole
}

TEST_F(MaterialTest, LaterMaterialElementsAreSubMaterialsOfTheFirst)
{
    // The shader outside a material element must be ignored. The element for c.fx is nested in the
    // one for b.fx, yet both become direct sub-materials of the first, in document order.
    auto m = Load("m.xml", R"(<Materials><Shader Name="ignored.fx"/><Material><Shader Name="a.fx"/>
        <Material><Shader Name="b.fx"/><Material><Shader Name="c.fx"/></Material></Material></Material></Materials>)");
    ASSERT_TRUE(m);
    EXPECT_STREQ(m->GetShaderPath().c_str(), "a.fx");
    ASSERT_EQ(m->GetSubMaterialCount(), 2);
    EXPECT_STREQ(m->GetSubMaterial(0).GetShaderPath().c_str(), "b.fx");
    EXPECT_STREQ(m->GetSubMaterial(1).GetShaderPath().c_str(), "c.fx");
    Material copy;
    copy = *m;
    EXPECT_EQ(copy.GetSubMaterialCount(), 2);
    // Assignment clones the sub-materials, so changing one in the copy cannot reach the source.
    EXPECT_NE(&copy.GetSubMaterial(0), &m->GetSubMaterial(0));
}

TEST_F(MaterialTest, SubMaterialsAreCountedUpToTheLimit)
{
    // Builds one outer material with nSubs empty ones inside, so the count is the sole difference
    // between the files.
    const auto File = [](size_t nSubs) {
        std::string xml = "<Material><Shader Name=\"a.fx\"/>";
        for (size_t i = 0; i < nSubs; ++i)
            xml += "<Material/>";
        return xml + "</Material>";
    };
    auto m = Load("limit.xml", File(kMaxSubMaterials));
    ASSERT_TRUE(m);
    EXPECT_EQ(size_t(m->GetSubMaterialCount()), kMaxSubMaterials);
    // One element over the limit rejects the whole file instead of dropping the surplus. The large
    // count shows the same result far beyond the limit.
    for (size_t n : {kMaxSubMaterials + 1, size_t(100000)})
        EXPECT_FALSE(Load("over.xml", File(n))) << n;
}

TEST_F(MaterialTest, BrokenFilesGiveNothingAndMissingNamesAreLogged)
{
    // One cache is kept for both requests, unlike in Load, to show that a failed read leaves no
    // entry that would block a later good one.
    MaterialCache cache;
    EXPECT_FALSE(cache.GetMaterial("none.xml"));
    m_Tmp.Write("bad.xml", "<Material><Property");
    EXPECT_FALSE(cache.GetMaterial("bad.xml"));
    EXPECT_EQ(cache.Size(), 0u);
    m_Tmp.Write("bad.xml", "<Material/>");
    EXPECT_TRUE(cache.GetMaterial("bad.xml")); // the next request tries again

    ZADTest::LogCatcher log({&ZUB::g_dcDebug});
    // A missing name costs just that element: the line is logged and the material still loads,
    // without a shader.
    auto m = Load("m.xml", "<Material><Shader/><NormalMap mc=\"1\"/></Material>");
    ASSERT_TRUE(m);
    EXPECT_TRUE(log.Has("Missing 'Name' attribute in the <'Shader'> tag!")) << log.All();
    EXPECT_TRUE(log.Has("Missing 'Name' attribute in the <'NormalMap'> tag!")) << log.All();
    EXPECT_FALSE(m->HasShader());
}

// Texture and shader names of a material file are paths data names: one
// that leads outside the game's folders is refused with the log line and
// leaves its slot empty.
TEST_F(MaterialTest, TextureAndShaderNamesOutsideTheGameAreRefused)
{
    // This name has no dots or separators, so it is refused for its length alone, one character
    // over the limit.
    const std::string longName(ZUB::kMaxEngineNameLength + 1, 'a');
    // m_Refused is the texture path after joining, which is what the log shows. One leading slash
    // is removed before the check, so "//etc/x.dds" is still absolute afterwards. Joined to
    // Data/Materials, "../../x.dds" resolves to a file beside Data, not above the root, and is
    // refused all the same.
    const struct Case {
        std::string m_Name, m_Refused;
    } aCases[] = {
        {"../../x.dds", "Data/Materials/../../x.dds"},
        {"..\\..\\x.dds", "Data/Materials/..\\..\\x.dds"},
        {"sub/../../../x.dds", "Data/Materials/sub/../../../x.dds"},
        {"/write//tmp/x.dds", "write//tmp/x.dds"},
        {"//etc/x.dds", "/etc/x.dds"},
        {"/AppData/../../x.dds", "AppData/../../x.dds"},
        {"/C:/x.dds", "C:/x.dds"},
        {longName, "Data/Materials/" + longName},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.m_Name);
        // The texture double lives for the whole test, so loads from an earlier case must not
        // count here.
        m_Textures.m_Loads.clear();
        ZADTest::LogCatcher log({&ZUB::g_dcDebug});
        auto m = Load("Data/Materials/evil.xml", "<Material><DiffuseMap Name=\"" + c.m_Name +
                                                     "\"/><Shader Name=\"" + c.m_Name + "\"/></Material>");
        ASSERT_TRUE(m);
        // The message, and with it front(), is evaluated only when the check fails, that is, when
        // the vector has an element.
        EXPECT_TRUE(m_Textures.m_Loads.empty()) << m_Textures.m_Loads.front();
        EXPECT_EQ(m->GetTexture(kMtDiffuse), -1);
        EXPECT_FALSE(m->HasShader());
        EXPECT_TRUE(log.Has("Refused path " + c.m_Refused)) << log.All();
        // The shader name is checked as written, without the material's folder, so the same
        // element text gives a second, different log line.
        EXPECT_TRUE(log.Has("Refused path " + c.m_Name)) << log.All();
    }
}

TEST_F(MaterialTest, InstancedAndPlainShaderKeys)
{
    // The cap is a global, so it is saved here and put back at the end. Its change handler is
    // called by hand after each direct write to m_nValue.
    const int nCap = g_MaxInstanceCap.m_nValue;
    // The top byte holds the instance count minus one: 8 gives 7, 2 gives 1 and 1 gives 0. A cap
    // of 1 brings it to 0 as well. The colorization map keeps the byte at 7 but still rules out
    // instanced drawing.
    struct Case {
        int m_nLimit;
        const char* m_szMaps;
        int m_nInstances;
        uint32_t m_nTopByte;
        bool m_bInstanced;
    } cases[] = {{128, "<DiffuseMap Name=\"d.dds\"/>", 8, 7, true},
                 {1, "<DiffuseMap Name=\"d.dds\"/>", 8, 0, false},
                 {128, "<ColorizationMap Name=\"c.dds\"/>", 8, 7, false},
                 // Two instances are the smallest batch.
                 {128, "<DiffuseMap Name=\"d.dds\"/>", 2, 1, true},
                 {128, "<DiffuseMap Name=\"d.dds\"/>", 1, 0, false}};
    for (const Case& c : cases) {
        g_MaxInstanceCap.m_nValue = c.m_nLimit;
        OnMaxInstanceCapChanged(&g_MaxInstanceCap);
        auto m = Load("m.xml", "<Material><Shader Name=\"s.fx\"/><Property NumInstances=\"" +
                                   std::to_string(c.m_nInstances) + "\"/>" + c.m_szMaps + "</Material>");
        ASSERT_TRUE(m);
        EXPECT_EQ(m->GetDefines().m_nB >> 24, c.m_nTopByte) << c.m_nLimit;
        // Drops the requests of earlier steps so that the size check counts the next call alone.
        m_Cache.m_Asked.clear();
        // A plain shader must be asked for with the instance byte cleared, or it would get the key
        // of the instanced one. The material's own defines have to keep the byte for later
        // instanced requests.
        m->GetShader(0x2 | 0x10);
        ASSERT_EQ(m_Cache.m_Asked.size(), 1u);
        EXPECT_EQ(m_Cache.m_Asked[0].m_nB >> 24, 0u);
        EXPECT_EQ(m_Cache.m_Asked[0].m_nC, 0x8 | 0x2);
        EXPECT_EQ(m->GetDefines().m_nB >> 24, c.m_nTopByte); // restored
        Shader* pShader = nullptr;
        // The result says whether the material can be drawn instanced, not whether a shader was
        // found: the recording cache returns null even in the cases that expect true.
        EXPECT_EQ(m->GetInstancedShader(0, pShader), c.m_bInstanced) << c.m_szMaps << c.m_nInstances;
        if (c.m_bInstanced) {
            EXPECT_EQ(m_Cache.m_Asked.back().m_nB >> 24, c.m_nTopByte);
        }
    }
    g_MaxInstanceCap.m_nValue = nCap;
    OnMaxInstanceCapChanged(&g_MaxInstanceCap);
}

} // namespace
