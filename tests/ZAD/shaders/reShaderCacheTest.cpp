// The shader cache: reuse across runs through the per-user pack, the
// fallback effect, variants, and damaged pack contents.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <filesystem>

#include "ZAD/config/reConfigVars.h"
#include "ZAD/shaders/reShaderCache.h"
#include "ZOK/app/appConfig.h"
#include "ZOK/app/appGameLink.h"
#include "ZUB/core/crMd5.h"
#include "ZUB/core/crSystem.h"
#include "ZUB/fs/fsPack.h"
#include "ZUB/fs/fsPool.h"
#include "ZUB/fs/fsUtil.h"
#include "tests/ZAD/shaders/reShaderPackTestUtil.h"
#include "tests/ZAD/shaders/reShaderTestUtil.h"

namespace {

using namespace ZAD;
using ZADTest::SmallEffect;
using ZADTest::PackEntries;
using ZADTest::WriteEntry;
using ZUB::RCPtr;

class ShaderCacheTest : public ZADTest::ShaderFixture {
protected:
    void SetUp() override
    {
        ShaderFixture::SetUp();
        m_Tmp.Write("shaders/ZAD/ErrorShader.fx", ZADTest::kErrorShaderText);
        m_Tmp.Write("shaders/common.fh", "#define COMMON 1\n");
        m_Tmp.Write("shaders/zad/obj.fx", "#include \"../common.fh\"\n" + SmallEffect("param float Time;"));
    }
    void TearDown() override
    {
        g_UseShaderCache.m_nValue = 1;
        ShaderFixture::TearDown();
    }
    RCPtr<Shader> Get(IShaderCache& cache, const char* szKey, bool bMayCreate = true)
    {
        ShaderDefines d;
        ParseShaderKey(szKey, d);
        const std::string path = std::string(szKey).substr(0, std::string(szKey).find('|'));
        RCPtr<Shader> s;
        cache.GetShader(s, path.c_str(), d, bMayCreate);
        return s;
    }
};

TEST_F(ShaderCacheTest, ASecondRunCompilesNothing)
{
    std::string pack;
    {
        std::unique_ptr<IShaderCache> cache(CreateShaderCache());
        pack = cache->GetPackName();
        EXPECT_EQ(pack.rfind("AppData/ShaderCache/", 0), 0u) << pack;
        RCPtr<Shader> a = Get(*cache, "shaders/zad/obj.fx|DIFFUSEMAP");
        RCPtr<Shader> b = Get(*cache, "shaders/zad/obj.fx|DIFFUSEMAP");
        ASSERT_TRUE(a);
        EXPECT_EQ(a.Get(), b.Get());
        // Flags the effect never names compile to the same binary (shared
        // from the next run on, through the index).
        ASSERT_TRUE(Get(*cache, "shaders/zad/obj.fx|NORMALMAP"));
        EXPECT_EQ(cache->GetCompileCount(), 2);
        EXPECT_FALSE(a->IsFallback());
        EXPECT_STREQ(a->GetRequestedName().c_str(), "shaders/zad/obj.fx");
    }
    const auto entries = PackEntries(pack);
    ASSERT_EQ(entries.count("binary.idx"), 1u);
    ASSERT_EQ(entries.count("source.idx"), 1u);
    EXPECT_NE(entries.at("source.idx").find("shaders/zad/obj.fx|DIFFUSEMAP"), std::string::npos);
    EXPECT_EQ(entries.size(), 3u); // both keys share one binary
    {
        std::unique_ptr<IShaderCache> cache(CreateShaderCache());
        EXPECT_EQ(cache->GetPackName(), pack);
        RCPtr<Shader> a = Get(*cache, "shaders/zad/obj.fx|DIFFUSEMAP");
        RCPtr<Shader> c = Get(*cache, "shaders/zad/obj.fx|NORMALMAP");
        ASSERT_TRUE(a);
        EXPECT_EQ(a.Get(), c.Get());
        EXPECT_EQ(cache->GetCompileCount(), 0);
        EXPECT_EQ(cache->GetPackLoadCount(), 1);
    }
}

TEST_F(ShaderCacheTest, AHeaderEditSelectsAnotherPack)
{
    std::string first;
    {
        std::unique_ptr<IShaderCache> cache(CreateShaderCache());
        first = cache->GetPackName();
        ASSERT_TRUE(Get(*cache, "shaders/zad/obj.fx"));
    }
    m_Tmp.Write("shaders/zad/more.fh", "#define MORE 2\n");
    std::unique_ptr<IShaderCache> cache(CreateShaderCache());
    EXPECT_NE(cache->GetPackName(), first);
    ASSERT_TRUE(Get(*cache, "shaders/zad/obj.fx"));
    EXPECT_EQ(cache->GetCompileCount(), 1);
    EXPECT_TRUE(std::filesystem::exists(m_Tmp / first));
}

TEST_F(ShaderCacheTest, BrokenEffectsDrawWithTheFallback)
{
    m_Tmp.Write("shaders/zad/broken.fx", "param nonsense;\n");
    m_Tmp.Write("shaders/zad/old.fxo", SmallEffect());
    m_Tmp.Write("shaders/zad/none", SmallEffect());
    std::unique_ptr<IShaderCache> cache(CreateShaderCache());
    ZADTest::LogCatcher log({&ZUB::g_dcDebug, &g_dcZADShader});
    struct Case {
        const char* m_szKey;
        const char* m_szLog;
    } cases[] = {{"shaders/zad/broken.fx", "Cannot compile effect"},
                 {"shaders/zad/old.fxo", "Unknown shader extension '.fxo'"},
                 {"shaders/zad/none", "Missing shader extension (.fx)"},
                 {"shaders/zad/missing.fx", "unable to load object"}};
    for (const Case& c : cases) {
        RCPtr<Shader> s = Get(*cache, c.m_szKey);
        ASSERT_TRUE(s) << c.m_szKey;
        EXPECT_TRUE(s->IsFallback()) << c.m_szKey;
        EXPECT_STREQ(s->GetRequestedName().c_str(), c.m_szKey);
        EXPECT_EQ(s->GetPassIndex("P0"), 0);
        EXPECT_TRUE(log.Has(c.m_szLog)) << c.m_szKey << ": " << log.All();
    }
    // A fallback that fails too gives nothing.
    cache->SetDefaultShader(ZUB::InternedStr("shaders/zad/broken.fx"));
    EXPECT_FALSE(Get(*cache, "shaders/zad/broken.fx|AO"));
    cache->SetDefaultShader(ZUB::InternedStr(kDefaultFallbackShader));
}

TEST_F(ShaderCacheTest, OffTheDeviceThreadNothingIsCreated)
{
    std::unique_ptr<IShaderCache> cache(CreateShaderCache());
    EXPECT_FALSE(Get(*cache, "shaders/zad/obj.fx", false));
    EXPECT_EQ(cache->GetCompileCount(), 0);
    ASSERT_TRUE(Get(*cache, "shaders/zad/obj.fx", true));
    EXPECT_TRUE(Get(*cache, "shaders/zad/obj.fx", false));
}

TEST_F(ShaderCacheTest, WithoutTheCacheEveryEffectCompilesAndNothingIsStored)
{
    g_UseShaderCache.m_nValue = 0;
    std::string pack;
    {
        std::unique_ptr<IShaderCache> cache(CreateShaderCache());
        pack = cache->GetPackName();
        ASSERT_TRUE(Get(*cache, "shaders/zad/obj.fx|DIFFUSEMAP"));
        ASSERT_TRUE(Get(*cache, "shaders/zad/obj.fx|NORMALMAP"));
        EXPECT_EQ(cache->GetCompileCount(), 2);
    }
    const auto entries = PackEntries(pack);
    EXPECT_EQ(entries.at("binary.idx"), "");
    EXPECT_EQ(entries.at("source.idx"), "");
    EXPECT_EQ(entries.size(), 2u);
}

// The pack cannot grow (the file-size limit of a full disk): storing the
// index fails, and that comes back from the header rescan that closes the
// pack, and is logged when the cache goes; it is never success.
TEST_F(ShaderCacheTest, AnIndexThatCannotBeStoredIsReported)
{
    std::unique_ptr<IShaderCache> cache(CreateShaderCache());
    ASSERT_TRUE(Get(*cache, "shaders/zad/obj.fx|DIFFUSEMAP"));
    const std::string pack = m_Tmp / cache->GetPackName();
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit full = old;
    full.rlim_cur = std::filesystem::file_size(pack);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
    ZUB::ErrorCategory e = cache->ScanShaderHeaders();
    {
        ZADTest::LogCatcher log({&ZUB::g_dcDebug});
        cache.reset();
        EXPECT_TRUE(log.Has("cannot be stored")) << log.All();
    }
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldSignal);
    EXPECT_NE(e, nullptr);
}

TEST_F(ShaderCacheTest, SelfShadowingEffectsGetShadowAndDepthVariants)
{
    m_Tmp.Write("shaders/zad/self.fx", SmallEffect("param int UseSelfForShadowAndZPass;"));
    std::unique_ptr<IShaderCache> cache(CreateShaderCache());
    RCPtr<Shader> s = Get(*cache, "shaders/zad/self.fx|DIFFUSEMAP|NORMALMAP|SIMAP|BBLEND|HFOG|COLORIZATION");
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->GetShadowVariant());
    ASSERT_TRUE(s->GetDepthVariant());
    const ShaderDefines& shadow = s->GetShadowVariant()->GetDefines();
    const ShaderDefines& depth = s->GetDepthVariant()->GetDefines();
    // DIFFUSEMAP (0x1) and BBLEND survive the 0xF0004001 mask.
    EXPECT_EQ(shadow.m_nA & ~uint32_t(kKeySoftShadows), 0x50000001u);
    EXPECT_EQ(depth.m_nA & ~uint32_t(kKeySoftShadows), 0x60000001u);
    EXPECT_EQ(shadow.m_nC, 0);
    EXPECT_EQ(depth.m_nC, 0);
    EXPECT_FALSE(s->GetShadowVariant()->GetShadowVariant());
    // An effect without the parameter gets none.
    RCPtr<Shader> plain = Get(*cache, "shaders/zad/obj.fx");
    EXPECT_FALSE(plain->GetShadowVariant());
}

TEST_F(ShaderCacheTest, DamagedPackContentsAreCompiledAgain)
{
    std::string pack;
    {
        std::unique_ptr<IShaderCache> cache(CreateShaderCache());
        pack = cache->GetPackName();
        ASSERT_TRUE(Get(*cache, "shaders/zad/obj.fx"));
    }
    auto entries = PackEntries(pack);
    std::string entry;
    for (const auto& [name, bytes] : entries)
        if (name.find(".idx") == std::string::npos)
            entry = name;
    ASSERT_EQ(entry.size(), 32u);
    // One flipped byte: the digest no longer matches, the entry is compiled
    // again and overwritten.
    std::string bytes = entries[entry];
    bytes[bytes.size() / 2] ^= 0x04;
    WriteEntry(pack, entry, bytes);
    {
        std::unique_ptr<IShaderCache> cache(CreateShaderCache());
        ASSERT_TRUE(Get(*cache, "shaders/zad/obj.fx"));
        EXPECT_EQ(cache->GetPackLoadCount(), 0);
        EXPECT_EQ(cache->GetCompileCount(), 1);
    }
    EXPECT_EQ(PackEntries(pack)[entry], entries[entry]);
    // Index lines that are not two digests are dropped, also those with
    // one digest on either side, or a digest one character short or long.
    const std::string digest(32, 'a');
    WriteEntry(pack, "binary.idx",
               "garbage\nx=y\n" + digest + "=zz\nzz=" + digest + "\n" + digest + "=" + digest.substr(1) + "\n" +
                   digest + "0=" + digest + "\n" + digest + "=" + digest + "G\n" + entries["binary.idx"]);
    {
        std::unique_ptr<IShaderCache> cache(CreateShaderCache());
        ASSERT_TRUE(Get(*cache, "shaders/zad/obj.fx"));
        EXPECT_EQ(cache->GetPackLoadCount(), 1);
    }
    EXPECT_EQ(PackEntries(pack)["binary.idx"], entries["binary.idx"]);
}

TEST_F(ShaderCacheTest, AValidEntryUnderAnotherNameIsNotLoaded)
{
    m_Tmp.Write("shaders/zad/other.fx", SmallEffect("param float Other;"));
    std::string pack;
    {
        std::unique_ptr<IShaderCache> cache(CreateShaderCache());
        pack = cache->GetPackName();
        ASSERT_TRUE(Get(*cache, "shaders/zad/obj.fx"));
        ASSERT_TRUE(Get(*cache, "shaders/zad/other.fx"));
        EXPECT_EQ(cache->GetCompileCount(), 2);
    }
    const auto entries = PackEntries(pack);
    std::vector<std::string> names;
    for (const auto& [name, bytes] : entries)
        if (name.find(".idx") == std::string::npos)
            names.push_back(name);
    ASSERT_EQ(names.size(), 2u);
    // Each entry holds the other's bytes: both are whole binaries, but
    // neither is the one its name promises, so both are compiled again.
    WriteEntry(pack, names[0], entries.at(names[1]));
    WriteEntry(pack, names[1], entries.at(names[0]));
    {
        std::unique_ptr<IShaderCache> cache(CreateShaderCache());
        RCPtr<Shader> obj = Get(*cache, "shaders/zad/obj.fx");
        RCPtr<Shader> other = Get(*cache, "shaders/zad/other.fx");
        ASSERT_TRUE(obj && other);
        EXPECT_EQ(cache->GetPackLoadCount(), 0);
        EXPECT_EQ(cache->GetCompileCount(), 2);
        EXPECT_FALSE(obj->IsFallback());
        EXPECT_NE(obj.Get(), other.Get());
    }
    // The compiles put the right bytes back under each name.
    auto after = PackEntries(pack);
    for (const std::string& name : names)
        EXPECT_EQ(after[name], entries.at(name)) << name;
}

TEST_F(ShaderCacheTest, KeysAreCompletedWithTheMachinesClass)
{
    g_ForceGlossMapsOff.m_nValue = 1;
    ShaderDefines d;
    ParseShaderKey("x.fx|GLOSSMAP|GLOSSMAP 2|AO|GPU_DX81", d);
    const TShaderKey key = CompleteShaderKey("x.fx", d, kGpuSM3, true);
    EXPECT_TRUE(key == CompleteShaderKey("x.fx", d, kGpuSM3, true));
    g_ForceGlossMapsOff.m_nValue = 0;
    EXPECT_EQ(key.m_Defines.m_nA, 0x20u | kKeySoftShadows);
    EXPECT_EQ(key.m_Defines.m_nB, 2u << 16);
    EXPECT_EQ(key.m_Defines.m_nD, kGpuSM3);
    EXPECT_STREQ(key.m_Path.c_str(), "x.fx");
    EXPECT_FALSE(key == CompleteShaderKey("x.fx", d, kGpuSM3, false));
}

// Without a pack (its file cannot be opened) a reload compiles every effect
// again; one removed meanwhile is found missing before any compile and
// reloads as the fallback.
TEST_F(ShaderCacheTest, AnEffectRemovedWhileRunningReloadsAsTheFallback)
{
    std::string pack;
    {
        std::unique_ptr<IShaderCache> cache(CreateShaderCache());
        pack = cache->GetPackName();
    }
    std::filesystem::remove(m_Tmp / pack);
    std::filesystem::create_directory(m_Tmp / pack);
    std::unique_ptr<IShaderCache> cache(CreateShaderCache());
    EXPECT_EQ(cache->GetPackName(), "");
    RCPtr<Shader> s = Get(*cache, "shaders/zad/obj.fx");
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->IsFallback());
    std::filesystem::remove(m_Tmp / "shaders/zad/obj.fx");
    ZADTest::LogCatcher log({&ZUB::g_dcDebug});
    cache->ReloadAll();
    EXPECT_TRUE(log.Has("file not found 'shaders/zad/obj.fx'")) << log.All();
    EXPECT_TRUE(s->IsFallback());
    EXPECT_EQ(s->GetPassIndex("P0"), 0);
    // The effect and then the fallback: the missing file is not compiled.
    EXPECT_EQ(cache->GetCompileCount(), 2);
}

// The engine resets when the evaluation reports a change: a class that
// differs from an earlier non-zero one, or a turned soft-shadow switch (which
// the keys of later lookups then carry).
TEST_F(ShaderCacheTest, TheClassEvaluationReportsChangedClassesAndSoftShadows)
{
    const int nSoft = g_SoftShadows.m_nValue;
    g_SoftShadows.m_nValue = 0;
    SetShadowMapTechnique(0);
    std::unique_ptr<IShaderCache> cache(CreateShaderCache());
    const struct {
        int m_nTechnique, m_nSoft;
        bool m_bChanged;
    } steps[] = {{0, 0, false}, // the first class follows class 0
                 {0, 0, false}, {1, 0, true}, {1, 0, false}, {1, 1, true}, {1, 1, false}, {2, 0, true}};
    for (const auto& step : steps) {
        SetShadowMapTechnique(step.m_nTechnique);
        g_SoftShadows.m_nValue = step.m_nSoft;
        EXPECT_EQ(cache->UpdateGPUClass(), step.m_bChanged) << step.m_nTechnique << " " << step.m_nSoft;
        RCPtr<Shader> s = Get(*cache, "shaders/zad/obj.fx");
        ASSERT_TRUE(s);
        EXPECT_EQ((s->GetDefines().m_nA & kKeySoftShadows) != 0, step.m_nSoft != 0);
        const uint32_t nShadowBits[] = {kGpuShadowNV, kGpuShadowFP, kGpuShadowATI};
        EXPECT_EQ(s->GetDefines().m_nD & 0x38u, nShadowBits[step.m_nTechnique]);
    }
    SetShadowMapTechnique(-1);
    g_SoftShadows.m_nValue = nSoft;
}

TEST_F(ShaderCacheTest, ReloadRebuildsInPlaceAndThePrecacheWalksTheKeys)
{
    std::unique_ptr<IShaderCache> cache(CreateShaderCache());
    RCPtr<Shader> s = Get(*cache, "shaders/zad/obj.fx");
    ASSERT_TRUE(s);
    m_Tmp.Write("shaders/zad/obj.fx", SmallEffect("param float Time; param vec4 FogColor;"));
    cache->Clear();
    cache->ReloadAll();
    EXPECT_NE(s->VectorHandle(kVecFogColor), 0u);
    EXPECT_EQ(s->GetRecreationCount(), 1);
    std::unique_ptr<ZUB::IProgressiveLoad> pl(cache->CreatePrecacheLoader());
    pl->Init();
    int nSteps = 0;
    while (pl->Step())
        ++nSteps;
    EXPECT_TRUE(pl->IsDone());
    EXPECT_EQ(nSteps, 1);
    pl->Done();
}

// The precache draws one zero-filled triangle with every shader whose key
// names a vertex format the format table knows, into a 1 x 1 viewport.
TEST_F(ShaderCacheTest, ThePrecacheDrawsAWarmUpTriangleForKeysWithAVertexFormat)
{
    std::unique_ptr<IShaderCache> cache(CreateShaderCache());
    ShaderDefines plain, formatted;
    formatted.m_nB = 3u << 7;
    RCPtr<Shader> a, b;
    cache->GetShader(a, "shaders/zad/obj.fx", plain, true);
    cache->GetShader(b, "shaders/zad/obj.fx", formatted, true);
    ASSERT_TRUE(a && b);
    auto precache = [&] {
        m_Device->recorder().SetEnabled(true);
        m_Device->recorder().Clear();
        std::unique_ptr<ZUB::IProgressiveLoad> pl(cache->CreatePrecacheLoader());
        pl->Init();
        while (pl->Step()) {
        }
        return m_Device->recorder().Draws();
    };
    EXPECT_TRUE(precache().empty()); // no format table yet
    SetVertexFormatLayouts([](uint32_t nFormat, std::vector<gfx::VertexElement>& out, uint32_t& nStride) {
        if (nFormat != 3)
            return false;
        out = {{0, 0, gfx::kDeclFloat3, 0, gfx::kUsagePosition, 0}, {0, 12, gfx::kDeclColor, 0, gfx::kUsageColor, 0}};
        nStride = 16;
        return true;
    });
    const std::vector<const gfx::Record*> draws = precache();
    SetVertexFormatLayouts(nullptr);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_TRUE(draws[0]->m_bFromMemory);
    EXPECT_EQ(draws[0]->m_nPrimitives, 1u);
    EXPECT_EQ(draws[0]->m_Primitive, gfx::Primitive::TriangleList);
    EXPECT_EQ(draws[0]->m_nBytes, 48u);
    EXPECT_EQ(m_Device->GetViewport().m_nWidth, 1u);
    EXPECT_EQ(m_Device->GetViewport().m_nHeight, 1u);
}

// Developer tools: the statistics file of the keys a run built and the batch
// compile of such files.
class ShaderDeveloperTest : public ShaderCacheTest {
protected:
    void SetUp() override
    {
        ShaderCacheTest::SetUp();
        ZUB::CreateIni(ZOK::g_pConfig);
    }
    void TearDown() override
    {
        ZOK::g_pConfig = nullptr;
        ZOK::g_bDeveloper = false;
        ShaderCacheTest::TearDown();
    }
    // The statistics files below the folder, by name.
    std::map<std::string, std::string> StatsFiles(const std::string& folder)
    {
        std::map<std::string, std::string> out;
        if (std::filesystem::is_directory(m_Tmp / folder))
            for (const auto& entry : std::filesystem::directory_iterator(m_Tmp / folder)) {
                std::string text;
                ZUB::FS::ReadFileToString((folder + "/" + entry.path().filename().string()).c_str(), text);
                out[entry.path().filename().string()] = text;
            }
        return out;
    }
};

TEST_F(ShaderDeveloperTest, DeveloperRunsWriteTheKeysTheyBuilt)
{
    ZOK::g_pConfig->SetString("Debug", "ShaderStatsTarget", "stats");
    ZOK::g_bDeveloper = true;
    {
        std::unique_ptr<IShaderCache> cache(CreateShaderCache());
        ASSERT_TRUE(Get(*cache, "shaders/zad/obj.fx|NORMALMAP"));
        ASSERT_TRUE(Get(*cache, "shaders/zad/obj.fx|DIFFUSEMAP"));
        ASSERT_TRUE(Get(*cache, "shaders/zad/obj.fx|DIFFUSEMAP"));
    }
    const auto files = StatsFiles("AppData/stats");
    ASSERT_EQ(files.size(), 1u);
    const std::string& name = files.begin()->first;
    const std::string prefix = std::string(ZOK::GetProgramVersionText()) + ".";
    ASSERT_EQ(name.rfind(prefix, 0), 0u) << name;
    ASSERT_EQ(name.size(), prefix.size() + 32 + 4) << name;
    EXPECT_EQ(name.find_first_not_of("0123456789abcdef", prefix.size()), prefix.size() + 32) << name;
    EXPECT_EQ(name.substr(name.size() - 4), ".txt");
    // Completed keys (with the machine's class words), each once, in the
    // set's order.
    ShaderDefines normal, diffuse;
    ParseShaderKey("|NORMALMAP", normal);
    ParseShaderKey("|DIFFUSEMAP", diffuse);
    const std::string a = ShaderKeyToText("shaders/zad/obj.fx", CompleteShaderKey("", diffuse, 0, false).m_Defines);
    const std::string b = ShaderKeyToText("shaders/zad/obj.fx", CompleteShaderKey("", normal, 0, false).m_Defines);
    EXPECT_EQ(files.begin()->second, "version=1\n" + std::min(a, b) + "\n" + std::max(a, b) + "\n");

    // Another run writes a file of its own.
    {
        std::unique_ptr<IShaderCache> cache(CreateShaderCache());
        ASSERT_TRUE(Get(*cache, "shaders/zad/obj.fx"));
    }
    EXPECT_EQ(StatsFiles("AppData/stats").size(), 2u);
}

TEST_F(ShaderDeveloperTest, NoStatisticsOutsideDeveloperModeOrForATargetOutsideTheFolder)
{
    struct Case {
        bool bDeveloper;
        const char* szTarget;
    };
    for (const Case& c : {Case{false, "stats"}, Case{true, nullptr}, Case{true, "../escape"}, Case{true, "a/../../b"},
                          Case{true, "/abs"}, Case{true, "c:x"}, Case{true, ""}}) {
        SCOPED_TRACE(c.szTarget ? c.szTarget : "(none)");
        ZUB::CreateIni(ZOK::g_pConfig);
        if (c.szTarget)
            ZOK::g_pConfig->SetString("Debug", "ShaderStatsTarget", c.szTarget);
        ZOK::g_bDeveloper = c.bDeveloper;
        {
            std::unique_ptr<IShaderCache> cache(CreateShaderCache());
            ASSERT_TRUE(Get(*cache, "shaders/zad/obj.fx"));
        }
        std::error_code ec;
        size_t nFiles = 0;
        for (auto it = std::filesystem::recursive_directory_iterator(m_Tmp.Path(), ec);
             it != std::filesystem::recursive_directory_iterator(); ++it)
            nFiles += it->path().extension() == ".txt";
        EXPECT_EQ(nFiles, 0u);
    }
}

TEST_F(ShaderDeveloperTest, PrecompileBuildsEveryCollectedKeyOnce)
{
    m_Tmp.Write("write/stats/one.txt", "version=1\nshaders/zad/obj.fx|DIFFUSEMAP\r\nshaders/zad/obj.fx|SM3\n\n");
    m_Tmp.Write("write/stats/two.txt", "version=1\r\nshaders/zad/obj.fx|DIFFUSEMAP\nshaders/zad/obj.fx");
    m_Tmp.Write("write/stats/notes.md", "shaders/zad/missing.fx\n");
    m_Tmp.Write("shaders.ini", "[Precompile]\npath_1=|SM3\npath_2=|GPU_DX9\npath_4=|GPU_DX81\n");
    std::unique_ptr<IShaderCache> cache(CreateShaderCache());

    // Without a target nothing happens.
    EXPECT_EQ(cache->Precompile("shaders.ini"), nullptr);
    EXPECT_EQ(cache->GetCompileCount(), 0);

    ZOK::g_pConfig->SetString("Debug", "ShaderStatsTarget", "stats");
    ZADTest::LogCatcher log({&ZUB::g_dcDebug});
    const uint32_t nBefore = ZUB::GetTickCount();
    EXPECT_EQ(cache->Precompile("shaders.ini"), nullptr);
    const uint32_t nTookMs = ZUB::GetTickCount() - nBefore;
    // Three distinct keys, each built once over both classes; the header
    // lines are no keys, and "notes.md" is not read.
    EXPECT_EQ(cache->GetCompileCount(), 3);
    // The whole seconds the build took, at most those seen around the call
    // (a loaded machine may stretch them past the first second).
    int nSeconds = -1;
    const std::string finished = "shader compilation finished in ";
    for (const std::string& line : log.m_Lines)
        if (line.find(finished) != std::string::npos)
            std::sscanf(line.c_str() + line.find(finished) + finished.size(), "%d seconds", &nSeconds);
    EXPECT_GE(nSeconds, 0) << log.All();
    EXPECT_LE(nSeconds, static_cast<int>(nTookMs / 1000)) << log.All();
    EXPECT_FALSE(log.Has("Missing shader extension")) << log.All();
    EXPECT_FALSE(log.Has("missing.fx")) << log.All();
    // The keys were built exactly as written: the cache's own lookups,
    // completed with this machine's class, are other keys.
    const std::string pack = cache->GetPackName();
    cache.reset();
    const auto entries = PackEntries(pack);
    ASSERT_EQ(entries.count("source.idx"), 1u);
    EXPECT_NE(entries.at("source.idx").find("shaders/zad/obj.fx|SM3="), std::string::npos) << entries.at("source.idx");
    EXPECT_NE(entries.at("source.idx").find("shaders/zad/obj.fx|DIFFUSEMAP="), std::string::npos);
    EXPECT_NE(entries.at("source.idx").find("shaders/zad/obj.fx="), std::string::npos);

    // A folder that cannot be listed is an error.
    cache.reset(CreateShaderCache());
    ZOK::g_pConfig->SetString("Debug", "ShaderStatsTarget", "nothere");
    EXPECT_NE(cache->Precompile("shaders.ini"), nullptr);
    EXPECT_EQ(cache->GetCompileCount(), 0);
}

// Driver-binary entries come from the per-user pack: what is written reads
// back the same, and an entry damaged in any way is refused with nothing
// handed on, also when its digest was made to match.
TEST(DriverBinaryEntries, WrittenEntriesReadBackAndDamagedOnesAreRefused)
{
    gfx::fx::ProgramBinaries programs(2);
    programs[0].m_Name = "Default/P0";
    programs[0].m_Binary.m_nFormat = 0x8740;
    programs[0].m_Binary.m_Bytes = {1, 2, 3, 4, 5};
    programs[1].m_Name = "Default/P1";
    programs[1].m_Binary.m_nFormat = 7;
    const std::vector<uint8_t> written = EncodeDriverBinaries(programs);
    const std::string entry(written.begin(), written.end());
    gfx::fx::ProgramBinaries back;
    ASSERT_TRUE(DecodeDriverBinaries(entry, back));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].m_Name, "Default/P0");
    EXPECT_EQ(back[0].m_Binary.m_nFormat, 0x8740u);
    EXPECT_EQ(back[0].m_Binary.m_Bytes, programs[0].m_Binary.m_Bytes);
    EXPECT_EQ(back[1].m_Name, "Default/P1");
    EXPECT_TRUE(back[1].m_Binary.m_Bytes.empty());

    // Records with their digest made to match.
    const std::string body = entry.substr(0, entry.size() - 32);
    auto sealed = [](std::string b) {
        ZUB::MD5Hash md5;
        md5.Update(b.data(), b.size());
        md5.Final();
        return b + md5.GetHexDigest();
    };
    std::string moreCounted = body;
    moreCounted[4] = 3; // three programs counted, two stored
    std::string longName = body;
    longName[8] = char(0xF0); // the first name runs past the end
    const struct {
        std::string bytes;
        const char* szWhy;
    } cases[] = {
        {entry.substr(0, entry.size() - 1) + (entry.back() == '0' ? "1" : "0"), "digest not matching"},
        {"ZPGB", "too short"},
        {sealed("ZPGX" + body.substr(4)), "magic"},
        {sealed(moreCounted), "a program counted but missing"},
        {sealed(longName), "a name past the end"},
        {sealed(body.substr(0, body.size() - 2)), "bytes past the end"},
        {sealed(body + "x"), "bytes after the programs"},
    };
    for (const auto& c : cases) {
        gfx::fx::ProgramBinaries out(1);
        EXPECT_FALSE(DecodeDriverBinaries(c.bytes, out)) << c.szWhy;
        EXPECT_TRUE(out.empty()) << c.szWhy;
    }
}

} // namespace
