// The shader cache on the OpenGL device: the driver's program binaries are
// kept beside the compiled effect and used on the next run instead of a
// driver compile; binaries the driver refuses are compiled from the texts
// and replaced.
#include <gtest/gtest.h>

#include <map>

#include "ZAD/shaders/reShaderCache.h"
#include "ZUB/core/crMd5.h"
#include "ZUB/fs/fsPack.h"
#include "ZUB/fs/fsPool.h"
#include "ZUB/fs/fsUtil.h"
#include "tests/ZAD/shaders/reShaderPackTestUtil.h"
#include "tests/ZAD/shaders/reShaderTestUtil.h"
#include "tests/ZAD/device/reTestDevice.h"

namespace {

using namespace ZAD;
using ZADTest::PackEntries;
using ZADTest::WriteEntry;
using ZUB::RCPtr;

class ShaderCacheGlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        zadtest::MountRoot(m_Tmp.Path() + "/");
        m_Tmp.Write("shaders/ZAD/ErrorShader.fx", ZADTest::kErrorShaderText);
        m_Tmp.Write("shaders/zad/obj.fx", ZADTest::SmallEffect("param float Time;"));
    }
    void TearDown() override
    {
        Shader::InitModule(nullptr);
        ZUB::FS::Shutdown();
    }
    // Builds obj.fx through a new cache; its counts of compiles and pack
    // loads, and whether its programs came from driver binaries.
    struct Run {
        int m_nCompiles = -1;
        int m_nPackLoads = -1;
        bool m_bFromBinaries = false;
        std::string m_Pack;
    };
    Run Build()
    {
        Run r;
        std::unique_ptr<IShaderCache> cache(CreateShaderCache());
        RCPtr<Shader> s;
        cache->GetShaderByName(s, "shaders/zad/obj.fx");
        EXPECT_TRUE(s && !s->IsFallback());
        r.m_nCompiles = cache->GetCompileCount();
        r.m_nPackLoads = cache->GetPackLoadCount();
        r.m_bFromBinaries = s && s->MadeFromDriverBinaries();
        r.m_Pack = cache->GetPackName();
        return r;
    }
    static std::string Md5(const std::string& bytes)
    {
        std::unique_ptr<ZUB::IHash> h(ZUB::CreateMD5Hash());
        h->Init();
        h->Update(bytes.data(), bytes.size());
        h->Final();
        return h->GetHexDigest();
    }

    ZUBTest::TempFolder m_Tmp;
};

TEST_F(ShaderCacheGlTest, ASecondRunTakesTheDriversBinariesAndRefusedOnesAreReplaced)
{
    GFX_GL_DEVICE_OR_SKIP(pDevice);
    Shader::InitModule(pDevice);
    ASSERT_FALSE(pDevice->ProgramBinaryIdentity().empty()) << "the driver offers no program binary format";

    const Run first = Build();
    EXPECT_EQ(first.m_nCompiles, 1);
    EXPECT_FALSE(first.m_bFromBinaries);
    // The effect's entry, and its driver binaries under the same digest and
    // the driver's.
    const std::string driver = Md5(pDevice->ProgramBinaryIdentity());
    std::map<std::string, std::string> entries = PackEntries(first.m_Pack);
    std::string compiled;
    for (const auto& [name, bytes] : entries)
        if (name.size() == 32)
            compiled = name;
    ASSERT_EQ(compiled.size(), 32u);
    ASSERT_EQ(entries.count(compiled + "." + driver), 1u);
    EXPECT_EQ(entries.size(), 4u);
    const std::string stored = entries[compiled + "." + driver];
    ASSERT_GT(stored.size(), 40u);
    EXPECT_EQ(stored.substr(0, 4), "ZPGB");
    EXPECT_EQ(Md5(stored.substr(0, stored.size() - 32)), stored.substr(stored.size() - 32));

    const Run second = Build();
    EXPECT_EQ(second.m_nCompiles, 0);
    EXPECT_EQ(second.m_nPackLoads, 1);
    EXPECT_TRUE(second.m_bFromBinaries);

    // Cases of a driver entry that must not be used: the programs are
    // compiled from the effect's texts and the entry written again whole.
    std::string badFormat = stored.substr(0, stored.size() - 32);
    // The first program's format word: after magic, count, name length and name.
    const uint32_t nName = uint8_t(badFormat[8]) | uint8_t(badFormat[9]) << 8;
    badFormat[12 + nName] ^= 0x5A;
    std::string cut = stored.substr(0, stored.size() - 32 - 7);
    const std::string cases[] = {
        badFormat + Md5(badFormat),                              // a format the driver refuses
        cut + Md5(cut),                                          // lengths running past the end
        stored.substr(0, stored.size() - 1) + (stored.back() == '0' ? "1" : "0"), // digest not matching
        "ZPGB",                                                  // too short
    };
    for (const std::string& bad : cases) {
        WriteEntry(first.m_Pack, compiled + "." + driver, bad);
        const Run refused = Build();
        EXPECT_EQ(refused.m_nCompiles, 0);
        EXPECT_EQ(refused.m_nPackLoads, 1);
        EXPECT_FALSE(refused.m_bFromBinaries);
        const std::string replaced = PackEntries(first.m_Pack)[compiled + "." + driver];
        EXPECT_TRUE(replaced != bad) << "the entry was not written again";
        EXPECT_EQ(Md5(replaced.substr(0, replaced.size() - 32)), replaced.substr(replaced.size() - 32));
        EXPECT_TRUE(Build().m_bFromBinaries);
    }
}

// Drawing with an effect made from the driver's binaries gives the same
// pixels as with the compiled one.
TEST_F(ShaderCacheGlTest, AnEffectFromDriverBinariesDraws)
{
    GFX_GL_DEVICE_OR_SKIP(pDevice);
    Shader::InitModule(pDevice);
    m_Tmp.Write("shaders/zad/obj.fx",
                "glsl vertex VS (in vec4 pos : POSITION0) { void main() { gl_Position = pos; } }\n"
                "glsl fragment PS (out vec4 c : COLOR0) { void main() { c = vec4(0.0, 1.0, 0.0, 1.0); } }\n"
                "technique T { pass P { VertexProgram = VS; FragmentProgram = PS; } }\n");
    for (int nRun = 0; nRun < 2; ++nRun) {
        std::unique_ptr<IShaderCache> cache(CreateShaderCache());
        RCPtr<Shader> s;
        cache->GetShaderByName(s, "shaders/zad/obj.fx");
        ASSERT_TRUE(s && s->GetEffect());
        EXPECT_EQ(s->MadeFromDriverBinaries(), nRun == 1);
        // Past the edges, so the pixel-centre offset leaves no row uncovered.
        const float quad[4][3] = {{-2, -2, 0.5f}, {2, -2, 0.5f}, {-2, 2, 0.5f}, {2, 2, 0.5f}};
        ASSERT_EQ(pDevice->SetFvf(gfx::Fvf::XYZ), gfx::Result::Ok);
        pDevice->SetState(gfx::RS::ZEnable, 0);
        pDevice->SetState(gfx::RS::CullMode, gfx::kCullNone);
        ASSERT_EQ(pDevice->BeginFrame(), gfx::Result::Ok);
        pDevice->Clear(gfx::Clear::Target, 0xFF000000, 1.0f, 0);
        gfx::fx::Effect* fx = s->GetEffect();
        uint32_t nPasses = 0;
        ASSERT_EQ(fx->Begin(&nPasses, 0), gfx::Result::Ok);
        ASSERT_EQ(fx->BeginPass(0), gfx::Result::Ok);
        EXPECT_EQ(pDevice->DrawFromMemory(gfx::Primitive::TriangleStrip, 2, quad, 12), gfx::Result::Ok);
        fx->EndPass();
        fx->End();
        pDevice->EndFrame();
        const std::vector<uint32_t> pixels = gfxtest::ReadPixels(*pDevice);
        ASSERT_FALSE(pixels.empty());
        size_t nGreen = 0;
        for (uint32_t p : pixels)
            nGreen += (p & 0x00FFFFFF) == 0x0000FF00;
        EXPECT_EQ(nGreen, pixels.size()) << "run " << nRun;
    }
}

} // namespace
