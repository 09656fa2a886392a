// Shaders: loading from source and binary, the known parameters, includes,
// the begin/end sequence and reloads.
#include <gtest/gtest.h>

#include "ZAD/shaders/reShader.h"
#include "ZUB/fs/fsBlockStream.h"
#include "ZUB/fs/fsUtil.h"
#include "tests/ZAD/shaders/reShaderTestUtil.h"
#include "tests/ZUB/fs/fsStubFS.h"

namespace {

using namespace ZAD;
using ZADTest::SmallEffect;

// Compiles and loads small effects through Shader and checks the handles, device state, log lines
// and failures that result. The fixture mounts a temporary folder as the file-system root and
// gives the shader module a null device, so a test writes its effect into m_Tmp and then names it
// by its path under that root. Both the root and the module's device are global, and TearDown
// resets them after tests that swap one. The last test stands apart: it mounts the shipped data
// and uses a real OpenGL device, so it does its own setup and clean-up.
class ShaderTest : public ZADTest::ShaderFixture {};

TEST_F(ShaderTest, InstancesSupportedIsClampedToOneToThirtyTwo)
{
    // The limit is read from the parameter's default value: 0 is raised to 1, 100 is cut to 32, 8
    // passes unchanged, and an effect that lacks the parameter gets 1.
    struct Case {
        const char* m_szParam;
        int m_nMax;
    } cases[] = {{"param int InstancesSupported = 0;", 1},
                 {"param int InstancesSupported = 100;", 32},
                 {"param int InstancesSupported = 8;", 8},
                 {"", 1}};
    for (const Case& c : cases) {
        m_Tmp.Write("s.fx", SmallEffect(c.m_szParam));
        ZUB::RCPtr<Shader> s(new Shader());
        ASSERT_TRUE(s->CompileFromSource("s.fx", 3, ShaderDefines())) << c.m_szParam;
        EXPECT_EQ(s->GetMaxInstances(), c.m_nMax) << c.m_szParam;
        EXPECT_EQ(s->GetPassCount(), 1);
        // The serial is the second argument of the compile call, handed back unchanged.
        EXPECT_EQ(s->GetSerial(), 3);
    }
}

TEST_F(ShaderTest, KnownParametersNeedTheirClassAndType)
{
    // SunColor is declared as a mat3 on purpose, where a vector is expected; the other parameters
    // have the form their tables ask for.
    m_Tmp.Write("s.fx", SmallEffect("param mat3 SunColor; param vec4 FogColor; param float Time; param mat4 World;"
                                    "param vec4 Skeleton[30]; param texture2D DiffuseMap;"));
    ZADTest::LogCatcher log({&g_dcZADShader});
    ZUB::RCPtr<Shader> s(new Shader());
    ASSERT_TRUE(s->CompileFromSource("s.fx", 0, ShaderDefines()));
    // The first pair in the line is the class, which differs between a matrix and a vector; the
    // second is the type, which matches because both hold floats.
    EXPECT_TRUE(log.Has("2 != 1 || 3 != 3")) << log.All();
    EXPECT_EQ(s->VectorHandle(kVecSunColor), 0u);
    EXPECT_NE(s->VectorHandle(kVecFogColor), 0u);
    EXPECT_NE(s->ScalarHandle(kScTime), 0u);
    EXPECT_NE(s->MatrixHandle(kMatWorld), 0u);
    // SmallEffect declares WorldViewProjection itself, so it is found although the text above does
    // not name it. View is declared nowhere and its handle stays 0.
    EXPECT_NE(s->MatrixHandle(kMatWorldViewProjection), 0u);
    EXPECT_EQ(s->MatrixHandle(kMatView), 0u);
    // The capacity is the array length divided by three: 30 vectors give 10.
    EXPECT_EQ(s->GetSkeletonCapacity(), 10);
    int nElements = 0;
    EXPECT_NE(s->GetVectorParam("Skeleton", &nElements), 0u);
    EXPECT_EQ(nElements, 30);
    // Named lookups are cached per interned name, mismatches as none.
    const ZUB::InternedStr time("Time"), color("SunColor");
    EXPECT_EQ(s->GetParamHandle(time, 0), s->ScalarHandle(kScTime));
    EXPECT_EQ(s->GetParamHandle(color, 1), 0u);
    // Time was just found under kind 0, so a 0 here shows that the kind takes part in the lookup
    // and a cached name alone is not enough.
    EXPECT_EQ(s->GetParamHandle(time, 7), 0u);
}

TEST_F(ShaderTest, SourcesOverTheLimitAreRefused)
{
    for (size_t nSize : {size_t(65536), size_t(65537)}) {
        std::string text = SmallEffect();
        // Pads with spaces and a final newline to exactly nSize bytes. The effect stays valid, so
        // its size is the one thing that can make the compile fail.
        text += std::string(nSize - text.size() - 1, ' ') + "\n";
        m_Tmp.Write("big.fx", text);
        ZADTest::LogCatcher log({&g_dcZADShader});
        ZUB::RCPtr<Shader> s(new Shader());
        EXPECT_EQ(s->CompileFromSource("big.fx", 0, ShaderDefines()), nSize == 65536);
        EXPECT_EQ(log.Has("Shader 'big.fx' has too big source!"), nSize > 65536) << log.All();
        if (nSize > 65536) {
            EXPECT_TRUE(log.Has("Cannot compile effect")) << log.All();
        }
    }
}

TEST_F(ShaderTest, IncludesResolveFromTheIncludingFilesFolder)
{
    // The two includes resolve against different folders: "../common.fh" from shaders/zad gives
    // shaders/common.fh, and "inner/defs.fh" from there gives shaders/inner/defs.fh. LEVEL is
    // defined in the innermost file, so Level reads 4 only if both steps worked.
    m_Tmp.Write("shaders/zad/water.fx", "#include \"../common.fh\"\n" + SmallEffect("param float Level = LEVEL;"));
    m_Tmp.Write("shaders/common.fh", "#include \"inner/defs.fh\"\n");
    m_Tmp.Write("shaders/inner/defs.fh", "#define LEVEL 4\n");
    ZUB::RCPtr<Shader> s(new Shader());
    ASSERT_TRUE(s->CompileFromSource("shaders/zad/water.fx", 0, ShaderDefines()));
    float f = 0;
    EXPECT_TRUE(s->GetEffect()->GetFloat(s->GetFloatParam("Level"), f));
    EXPECT_EQ(f, 4.0f);
    // Included files are recorded in the order they are reached, with the ".." already folded out
    // of the path.
    EXPECT_EQ(s->GetEffect()->Data().m_Files[2], "shaders/common.fh");
    EXPECT_EQ(s->GetEffect()->Data().m_Files[3], "shaders/inner/defs.fh");
}

TEST_F(ShaderTest, CompileErrorsAndTooManyMacrosFail)
{
    m_Tmp.Write("bad.fx", "param vec9 X;\n");
    ZADTest::LogCatcher log({&g_dcZADShader});
    ZUB::RCPtr<Shader> s(new Shader());
    ShaderDefines d;
    ASSERT_TRUE(ParseShaderKey("bad.fx|DIFFUSEMAP", d));
    EXPECT_FALSE(s->CompileFromSource("bad.fx", 0, d));
    // The log entry gives the key with its flags first, then the compiler's message with file and
    // line, so a failure can be traced to one variant.
    EXPECT_TRUE(log.Has("Cannot compile effect:\n    bad.fx|DIFFUSEMAP\n    bad.fx(1): error: unknown parameter type 'vec9'"))
        << log.All();
    EXPECT_EQ(s->GetEffect(), nullptr);
    std::vector<uint8_t> broken{1, 2};
    EXPECT_FALSE(s->CompileToBinary("bad.fx", broken, d));

    // This source compiles on its own, so the failures below come from the 32 flags, which each
    // need a macro.
    m_Tmp.Write("s.fx", SmallEffect());
    std::string key = "s.fx";
    for (int i = 0; i < 32; ++i)
        key += "|F" + std::to_string(i);
    ASSERT_TRUE(ParseShaderKey(key.c_str(), d));
    EXPECT_FALSE(s->CompileFromSource("s.fx", 0, d));
    EXPECT_TRUE(log.Has("needs more than 31 macros")) << log.All();
    // Filled beforehand so that the check for emptiness proves a failed compile clears the
    // caller's buffer.
    std::vector<uint8_t> binary{1, 2};
    EXPECT_FALSE(s->CompileToBinary("s.fx", binary, d));
    EXPECT_TRUE(binary.empty());
}

// Without a device (before the module is set up, or after it is shut down)
// no effect is made; the binary compile needs none.
TEST_F(ShaderTest, WithoutADeviceNoEffectIsMade)
{
    m_Tmp.Write("s.fx", SmallEffect());
    ZUB::RCPtr<Shader> s(new Shader());
    std::vector<uint8_t> binary;
    // Takes the device away in the middle of the test; the binary made in this state must load
    // once the device is back.
    Shader::InitModule(nullptr);
    EXPECT_TRUE(s->CompileToBinary("s.fx", binary, ShaderDefines()));
    EXPECT_FALSE(s->CompileFromSource("s.fx", 0, ShaderDefines()));
    EXPECT_EQ(s->GetEffect(), nullptr);
    EXPECT_FALSE(s->LoadCompiled("s.fx", binary.data(), binary.size(), 0, ShaderDefines()));
    EXPECT_EQ(s->GetEffect(), nullptr);
    Shader::InitModule(m_Device.m_pDevice.get());
    EXPECT_TRUE(s->LoadCompiled("s.fx", binary.data(), binary.size(), 0, ShaderDefines()));
}

// A root whose "bad.fx" and "bad.fh" open but cannot be read (an I/O error,
// a file cut while it is read); "good.fx" includes "bad.fh".
class ShaderUnreadableFS : public ZUBTest::StubFS {
public:
    // Reports a size of 10 but fails at Read, so the error arises after the file was opened and
    // found not to be empty.
    class Block : public ZUB::IBlock, public ZUB::CRefCounted {
    public:
        ZUB::ErrorCategory Read(uint32_t, void*, uint32_t) override { return ZUB::g_szFileSystemError; }
        ZUB::ErrorCategory Write(uint32_t, const void*, uint32_t) override { return ZUB::g_szAccessDenied; }
        uint32_t GetSize() override { return 10; }
        ZUB::ErrorCategory SetSize(uint32_t) override { return ZUB::g_szAccessDenied; }
        ZUB::ErrorCategory Flush() override { return nullptr; }
    };
    // A null return means success. The two bad names therefore open normally, "good.fx" is served
    // from memory, and other paths are reported as not found.
    ZUB::ErrorCategory Open(ZUB::RCPtr<ZUB::IBlock>& pOut, const char* szPath, uint32_t) override
    {
        if (std::string(szPath) == "bad.fh" || std::string(szPath) == "bad.fx") {
            pOut = new Block();
            return nullptr;
        }
        if (std::string(szPath) != "good.fx")
            return ZUB::SetError(ZUB::g_szFileNotFound, "%s", szPath);
        const std::string text = "#include \"bad.fh\"\n" + SmallEffect();
        ZUB::CreateMemBlock(pOut, 16);
        pOut->SetSize(uint32_t(text.size()));
        return pOut->Write(0, text.data(), uint32_t(text.size()));
    }
};

TEST_F(ShaderTest, UnreadableSourcesAndIncludesFailWithTheirError)
{
    // Replaces the root the fixture mounted, so m_Tmp is out of reach for the rest of this test.
    ZUB::FS::SetRoot(ZUB::RCPtr<ZUB::IFileSystem>(new ShaderUnreadableFS()));
    std::string source = "old";
    const char* szError = nullptr;
    EXPECT_FALSE(ReadEffectSource("bad.fx", source, &szError));
    // Compares pointers, not text: an error category is identified by its address.
    EXPECT_EQ(szError, ZUB::g_szFileSystemError);
    EXPECT_TRUE(source.empty());
    ZUB::RCPtr<Shader> s(new Shader());
    EXPECT_FALSE(s->CompileFromSource("bad.fx", 0, ShaderDefines()));
    std::vector<uint8_t> binary;
    // "good.fx" itself can be read, so this failure has to come up from the include inside it.
    EXPECT_FALSE(s->CompileToBinary("good.fx", binary, ShaderDefines()));
    EXPECT_FALSE(s->CompileFromSource("good.fx", 0, ShaderDefines()));
    EXPECT_EQ(s->GetEffect(), nullptr);
}

TEST_F(ShaderTest, EndShaderUnbindsOnlyTheFrameAndDiffuseTextures)
{
    const char* const kMaps[] = {"DiffuseMap", "NormalMap", "GlossMap",  "ColorizationMap", "AOMap",
                                 "SIMap",      "ShadowMap", "EnvMap",    "LinearDepthMap"};
    std::string params;
    for (const char* sz : kMaps)
        params += std::string("param texture2D ") + sz + ";";
    m_Tmp.Write("s.fx", SmallEffect(params));
    ZUB::RCPtr<Shader> s(new Shader());
    ASSERT_TRUE(s->CompileFromSource("s.fx", 0, ShaderDefines()));
    gfx::Ref<gfx::Texture> tex;
    ASSERT_EQ(m_Device->CreateTexture(4, 4, 1, 0, gfx::Format::A8R8G8B8, gfx::Pool::Managed, tex), gfx::Result::Ok);
    for (const char* sz : kMaps)
        s->SetTexture(tex.Get(), s->GetTextureParam(sz));
    ASSERT_EQ(s->BeginShader(), gfx::Result::Ok);
    ASSERT_EQ(s->EndShader(), gfx::Result::Ok);
    for (const char* sz : kMaps) {
        // Looks the name up as a substring of the list of kept maps. The other five (DiffuseMap,
        // NormalMap, ShadowMap, EnvMap and LinearDepthMap) must be null after EndShader. A new map
        // whose name is part of a listed one would wrongly count as kept.
        const bool bKept = std::string("GlossMap ColorizationMap AOMap SIMap").find(sz) != std::string::npos;
        EXPECT_EQ(s->GetEffect()->GetTexture(s->GetTextureParam(sz)) != nullptr, bKept) << sz;
    }
}

TEST_F(ShaderTest, HandlesStayStaleAfterAReloadUntilBeginShader)
{
    // The pass sets ZFunc to Always, so the device state shows whether the pass was really
    // entered.
    m_Tmp.Write("s.fx", SmallEffect("param float Time;", "ZFunc = Always;"));
    ZUB::RCPtr<Shader> s(new Shader());
    ASSERT_TRUE(s->CompileFromSource("s.fx", 0, ShaderDefines()));
    // Handles are stale after the first load too; BeginShader is what clears the mark.
    EXPECT_TRUE(s->AreHandlesStale());
    ASSERT_EQ(s->BeginShader(), gfx::Result::Ok);
    EXPECT_FALSE(s->AreHandlesStale());
    // A pass index equal to the count does nothing.
    s->BeginPass(1);
    EXPECT_NE(m_Device->GetState(gfx::RS::ZFunc), uint32_t(gfx::kCmpAlways));
    s->BeginPass(0);
    EXPECT_EQ(m_Device->GetState(gfx::RS::ZFunc), uint32_t(gfx::kCmpAlways));
    s->EndPass();
    s->EndShader();
    const ZUB::InternedStr time("Time");
    const ParamHandle hBefore = s->GetParamHandle(time, 0);
    EXPECT_NE(hBefore, 0u);

    // The generation is static and shared by all shaders, so the test compares the change and not
    // an absolute value.
    const uint32_t nGeneration = Shader::GetGeneration();
    // Other is put before Time so that Time gets a different handle; with the same layout a stale
    // cached handle could go unnoticed.
    m_Tmp.Write("s.fx", SmallEffect("param vec4 Other; param float Time;"));
    ASSERT_TRUE(s->CompileFromSource("s.fx", 0, ShaderDefines()));
    // The first load is not counted, so one reload gives 1.
    EXPECT_EQ(s->GetRecreationCount(), 1);
    EXPECT_EQ(Shader::GetGeneration(), nGeneration + 1);
    EXPECT_TRUE(s->AreHandlesStale());
    EXPECT_NE(s->GetParamHandle(time, 0), hBefore); // resolved again
    ASSERT_EQ(s->BeginShader(), gfx::Result::Ok);
    EXPECT_FALSE(s->AreHandlesStale());
    s->EndShader();
    // A device reset makes them stale too.
    s->OnDeviceLost();
    EXPECT_TRUE(s->OnDeviceReset(2));
    EXPECT_TRUE(s->AreHandlesStale());
}

TEST_F(ShaderTest, BinariesLoadLikeSourceAndDamagedOnesFail)
{
    // The parameter has no value: being declared is enough for HasSelfShadowPasses.
    m_Tmp.Write("s.fx", SmallEffect("param int UseSelfForShadowAndZPass;"));
    ZUB::RCPtr<Shader> s(new Shader());
    std::vector<uint8_t> binary;
    ShaderDefines d;
    ASSERT_TRUE(s->CompileToBinary("s.fx", binary, d));
    EXPECT_EQ(s->GetEffect(), nullptr);
    ASSERT_TRUE(s->LoadCompiled("s.fx", binary.data(), binary.size(), 5, d));
    EXPECT_TRUE(s->HasSelfShadowPasses());
    EXPECT_EQ(s->GetPassIndex("P"), 0);
    EXPECT_EQ(s->GetPassIndex("Q"), -1);
    // Flips one bit and keeps the length, so the load must notice damaged contents and not merely
    // a short buffer.
    binary[binary.size() / 2] ^= 1;
    ZADTest::LogCatcher log({&g_dcZADShader});
    EXPECT_FALSE(s->LoadCompiled("s.fx", binary.data(), binary.size(), 5, d));
    EXPECT_TRUE(log.Has("Cannot load effect")) << log.All();
    // The effect from the successful load above is gone as well: a failed load leaves the shader
    // empty.
    EXPECT_EQ(s->GetEffect(), nullptr);
}

TEST_F(ShaderTest, InstanceVectorCountFollowsTheKey)
{
    // Without MAX_INST there are no instance vectors. With it a plain key needs 4, AO or HFOG
    // raises that to 5, and the RT_SHADOWMAP and TERRAINSHADED|RT_ZBUFFER keys need 3. The source
    // is the same for all rows, so the number can come only from the flags.
    struct Case {
        const char* m_szKey;
        int m_nVectors;
    } cases[] = {{"s.fx|DIFFUSEMAP", 0},
                 {"s.fx|MAX_INST 8|RT_SHADOWMAP", 3},
                 {"s.fx|MAX_INST 8", 4},
                 {"s.fx|MAX_INST 8|AO", 5},
                 {"s.fx|MAX_INST 8|HFOG", 5},
                 {"s.fx|MAX_INST 8|TERRAINSHADED|RT_ZBUFFER", 3}};
    m_Tmp.Write("s.fx", SmallEffect());
    for (const Case& c : cases) {
        ShaderDefines d;
        ParseShaderKey(c.m_szKey, d);
        ZUB::RCPtr<Shader> s(new Shader());
        ASSERT_TRUE(s->CompileFromSource("s.fx", 0, d));
        EXPECT_EQ(s->GetInstanceVectorCount(), c.m_nVectors) << c.m_szKey;
    }
}

// Counts its calls and its destruction through pointers to the test's own integers, which must
// outlive it because the shader decides when it is deleted.
class CountingData : public IShaderData {
public:
    explicit CountingData(int* pApplied, int* pDeleted) : m_pApplied(pApplied), m_pDeleted(pDeleted) {}
    ~CountingData() override { ++*m_pDeleted; }
    void Apply(Shader&) override { ++*m_pApplied; }
    // Hands ownership to the shader, which is why the test never deletes the objects it creates.
    bool IsOwnedByShader() const override { return true; }
    int* m_pApplied;
    int* m_pDeleted;
};

TEST_F(ShaderTest, ShaderDataIsAppliedAtEveryLoadAndOwned)
{
    m_Tmp.Write("s.fx", SmallEffect());
    int nApplied = 0, nDeleted = 0;
    {
        ZUB::RCPtr<Shader> s(new Shader());
        s->SetShaderData(new CountingData(&nApplied, &nDeleted));
        EXPECT_EQ(nApplied, 0); // no effect yet
        ASSERT_TRUE(s->CompileFromSource("s.fx", 0, ShaderDefines()));
        EXPECT_EQ(nApplied, 1);
        s->ReapplyShaderData();
        EXPECT_EQ(nApplied, 2);
        // Replacing the data deletes the old object and, as an effect is loaded by now, applies
        // the new one at once: nApplied goes from 2 to 3.
        s->SetShaderData(new CountingData(&nApplied, &nDeleted));
        EXPECT_EQ(nDeleted, 1);
        EXPECT_EQ(nApplied, 3);
    }
    // The shader's last reference ended with the block, and the second object went with it.
    EXPECT_EQ(nDeleted, 2);
}

} // namespace

namespace {

// Every effect the game ships builds on OpenGL (its listed variants: the
// empty record).
TEST(ShaderGl, EveryShippedEffectBuildsOnOpenGL)
{
    // Skips the test where no OpenGL device can be made, before any global state is touched.
    GFX_GL_DEVICE_OR_SKIP(gl, 32, 32);
    const std::string root = std::string(VELLORA_DATA_DIR) + "/../Src/GameData/";
    ZUB::RCPtr<ZUB::IFileSystem> pNative;
    ZUB::CreateNativeFS(pNative);
    ZUB::RCPtr<ZUB::ITransFS> pTrans;
    ZUB::CreateTransFS(pTrans, root.c_str(), pNative);
    ZUB::FS::SetRoot(pTrans);
    ZAD::Shader::InitModule(gl);
    std::vector<std::string> effects;
    ZUB::FS::ListFilesRecursive("shaders", "*.fx", effects);
    // An empty list would let the loop below pass without testing anything.
    EXPECT_FALSE(effects.empty());
    for (const std::string& path : effects) {
        ZUB::RCPtr<ZAD::Shader> s(new ZAD::Shader());
        EXPECT_TRUE(s->CompileFromSource(path.c_str(), 0, ZAD::ShaderDefines())) << path;
        EXPECT_GE(s->GetPassCount(), 1) << path;
    }
    // There is no fixture to tidy up here, so the test itself detaches the module, shuts the file
    // system down and unbinds the program. The shaders are already released, since each lives for
    // one turn of the loop.
    ZAD::Shader::InitModule(nullptr);
    ZUB::FS::Shutdown();
    gl->SetProgram(nullptr);
}

} // namespace
