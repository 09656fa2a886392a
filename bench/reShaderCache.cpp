// The shader cache against what it stands on, in the same run:
// - key lookups: 4096 completed shader keys found in the cache's ResCache
//   and in a std::unordered_map over the same keys (goal: within 1.2x);
// - one effect built per iteration on the OpenGL device (EGL; the driver
//   compiles and links its programs, new texts each time so that no cache
//   of the driver's answers): compiled from source, and loaded
//   from the per-user pack by a second cache, with the driver's program
//   binaries stored beside the effect (goal: a hit within 0.2x a compile).
//   The cache is made and ended outside the timing. Both sides include
//   the effect's first draw (one triangle, waited for): llvmpipe generates
//   the programs' machine code only then, so a build without a draw leaves
//   out work either side pays before its first picture;
// - the driver alone: one program compiled and linked, against the same
//   program made from the driver's binary, each with its first draw into a
//   small target (waited for), for the same reason.
//   Without OpenGL these cases report an error.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include <epoxy/gl.h>

#include "Platform/Gfx/Gl/gfxGlInternal.h"
#include "Platform/Gfx/gfxDevice.h"
#include "ZAD/config/reConfigVars.h"
#include "ZAD/device/reResCache.h"
#include "ZAD/shaders/reShaderCache.h"
#include "ZUB/fs/fsNative.h"
#include "ZUB/fs/fsTranslate.h"

namespace {

using namespace ZAD;

constexpr int kKeys = 4096;

std::vector<TShaderKey> MakeKeys()
{
    static const char* const kFlags[] = {"DIFFUSEMAP", "NORMALMAP", "GLOSSMAP", "AO", "SIMAP", "BBLEND",
                                         "WIND", "BONES2", "HFOG", "SHADOW", "MAX_INST 8", "FOO 3"};
    std::mt19937 rng(7);
    std::vector<TShaderKey> keys;
    for (int i = 0; i < kKeys; ++i) {
        std::string key = "shaders/zad/e" + std::to_string(i % 40) + ".fx";
        for (const char* sz : kFlags)
            if (rng() & 1)
                key += std::string("|") + sz;
        ShaderDefines d;
        ParseShaderKey(key.c_str(), d);
        keys.push_back(CompleteShaderKey(key.substr(0, key.find('|')).c_str(), d, kGpuSM3, false));
    }
    return keys;
}

struct Value : ZUB::CRefCounted {};

class KeyCache : public ResCache<TShaderKey, ZUB::RCPtr<Value>> {
public:
    KeyCache() : ResCache(nullptr) {}
    ~KeyCache() { Clear(); }
    bool CreateObject(const TShaderKey&, ZUB::RCPtr<Value>& v, NoCreateArg) override
    {
        v = new Value();
        return true;
    }
};

void BM_KeyLookupResCache(benchmark::State& state)
{
    const std::vector<TShaderKey> keys = MakeKeys();
    KeyCache cache;
    ZUB::RCPtr<Value> v;
    for (const TShaderKey& k : keys)
        cache.Get(k, v, true);
    for (auto _ : state)
        for (const TShaderKey& k : keys)
            benchmark::DoNotOptimize(cache.Find(k));
    state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_KeyLookupResCache);

void BM_KeyLookupUnorderedMap(benchmark::State& state)
{
    const std::vector<TShaderKey> keys = MakeKeys();
    std::unordered_map<TShaderKey, ZUB::RCPtr<Value>> map;
    for (const TShaderKey& k : keys)
        map.emplace(k, ZUB::RCPtr<Value>(new Value()));
    for (auto _ : state)
        for (const TShaderKey& k : keys) {
            auto it = map.find(k);
            benchmark::DoNotOptimize(it == map.end() ? nullptr : &it->second);
        }
    state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_KeyLookupUnorderedMap);

// A folder of its own with one effect and the fallback, a root over it,
// and an OpenGL device for the shaders.
struct Setup {
    std::string m_Folder;
    std::unique_ptr<gfx::System> m_pSystem;
    std::unique_ptr<gfx::Device> m_pDevice;
    std::string m_Error;
    Setup()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "bench-shadercache-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        m_Folder = pattern;
        std::filesystem::create_directories(m_Folder + "/shaders/ZAD");
        std::filesystem::copy_file(std::string(VELLORA_DATA_DIR) + "/../Src/GameData/shaders/ZAD/ErrorShader.fx",
                                   m_Folder + "/shaders/ZAD/ErrorShader.fx");
        WriteEffect(0);
        ZUB::RCPtr<ZUB::IFileSystem> pNative;
        ZUB::CreateNativeFS(pNative);
        ZUB::RCPtr<ZUB::ITransFS> pTrans;
        ZUB::CreateTransFS(pTrans, (m_Folder + "/").c_str(), pNative);
        ZUB::FS::SetRoot(pTrans);
        m_pSystem = gfx::System::Open(gfx::BackendKind::Gl, gfx::SystemConfig(), m_Error);
        gfx::PresentParams pp;
        pp.m_nWidth = pp.m_nHeight = 64;
        if (m_pSystem)
            m_pSystem->CreateDevice(pp, gfx::NativeWindow(), m_pDevice, &m_Error);
        Shader::InitModule(m_pDevice.get());
    }
    // The effect "obj.fx"; its programs' texts differ for every n, so the
    // driver cannot answer a compile from a cache of its own (Mesa keeps
    // one on disk by default).
    void WriteEffect(int n)
    {
        const std::string k = std::to_string(n);
        std::ofstream(m_Folder + "/shaders/ZAD/obj.fx", std::ios::trunc)
            << "param mat4 WorldViewProjection;\n"
               "glsl vertex VS (in vec4 pos : POSITION0) {\n"
               "    void main() { gl_Position = WorldViewProjection * vec4(pos.xyz, 1.0 + 0.0 * float("
            << k
            << ")); }\n"
               "}\n"
               "glsl fragment PS (out vec4 color : COLOR0) {\n"
               "    void main() { color = vec4(1.0, 0.0 * float("
            << k
            << "), 1.0, 1.0); }\n"
               "}\n"
               "technique T { pass P0 { VertexProgram = VS; FragmentProgram = PS; } }\n";
    }
    ~Setup()
    {
        Shader::InitModule(nullptr);
        ZUB::FS::Shutdown();
        std::filesystem::remove_all(m_Folder);
    }
};

// The effect's first draw: one triangle through pass 0 on the device's
// back buffer, waited for, so that the driver's code generation at the first
// draw is part of what is timed; false when the draw fails.
bool FirstDraw(Shader* pShader, gfx::Device& device)
{
    static const float kTriangle[9] = {-0.5f, -0.5f, 0.5f, 0.0f, 0.5f, 0.5f, 0.5f, -0.5f, 0.5f};
    device.BeginFrame();
    device.SetFvf(gfx::Fvf::XYZ);
    bool bDrawn = gfx::Succeeded(pShader->BeginShader());
    if (bDrawn) {
        pShader->BeginPass(0);
        pShader->CommitChanges();
        bDrawn = gfx::Succeeded(device.DrawFromMemory(gfx::Primitive::TriangleList, 1, kTriangle, 12));
        pShader->EndPass();
        pShader->EndShader();
    }
    device.EndFrame();
    glFinish();
    return bDrawn;
}

void BM_EffectCompiledFromSource(benchmark::State& state)
{
    Setup setup;
    if (!setup.m_pDevice) {
        state.SkipWithError(("no OpenGL: " + setup.m_Error).c_str());
        return;
    }
    g_UseShaderCache.m_nValue = 0;
    int n = 0;
    for (auto _ : state) {
        // Only the shader's making is timed, not the cache's opening and
        // closing of its pack; each compile is of new program texts.
        state.PauseTiming();
        setup.WriteEffect(++n);
        std::unique_ptr<IShaderCache> cache(CreateShaderCache());
        ZUB::RCPtr<Shader> s;
        state.ResumeTiming();
        cache->GetShaderByName(s, "shaders/ZAD/obj.fx");
        const bool bDrawn = s && FirstDraw(s.Get(), *setup.m_pDevice);
        state.PauseTiming();
        if (!s || s->IsFallback() || !bDrawn)
            state.SkipWithError("the effect did not build or draw");
        benchmark::DoNotOptimize(s.Get());
        s = nullptr;
        cache.reset();
        state.ResumeTiming();
    }
    g_UseShaderCache.m_nValue = 1;
}
BENCHMARK(BM_EffectCompiledFromSource)->Unit(benchmark::kMicrosecond);

void BM_EffectLoadedFromThePack(benchmark::State& state)
{
    Setup setup;
    if (!setup.m_pDevice) {
        state.SkipWithError(("no OpenGL: " + setup.m_Error).c_str());
        return;
    }
    {
        std::unique_ptr<IShaderCache> cache(CreateShaderCache());
        ZUB::RCPtr<Shader> s;
        cache->GetShaderByName(s, "shaders/ZAD/obj.fx");
    }
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<IShaderCache> cache(CreateShaderCache());
        ZUB::RCPtr<Shader> s;
        state.ResumeTiming();
        cache->GetShaderByName(s, "shaders/ZAD/obj.fx");
        const bool bDrawn = s && FirstDraw(s.Get(), *setup.m_pDevice);
        state.PauseTiming();
        if (cache->GetPackLoadCount() != 1 || !s || s->IsFallback() || !bDrawn)
            state.SkipWithError("not loaded from the pack or not drawn");
        else
            state.counters["driver binary"] = s->MadeFromDriverBinaries() ? 1 : 0;
        benchmark::DoNotOptimize(s.Get());
        s = nullptr;
        cache.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_EffectLoadedFromThePack)->Unit(benchmark::kMicrosecond);

} // namespace

namespace {

// The driver alone, in the device's context: one program compiled and
// linked from its GLSL texts (new ones each time), against the same
// program made from the driver's binary of it; each followed by its first
// draw (one triangle into a 64 x 64 target, waited for).
struct DriverPrograms {
    std::unique_ptr<gfx::System> m_pSystem;
    std::unique_ptr<gfx::Device> m_pDevice;
    std::string m_Error, m_Vertex, m_Fragment;
    gfx::ProgramBinary m_Binary;
    DriverPrograms()
    {
        m_pSystem = gfx::System::Open(gfx::BackendKind::Gl, gfx::SystemConfig(), m_Error);
        gfx::PresentParams pp;
        pp.m_nWidth = pp.m_nHeight = 64;
        if (m_pSystem)
            m_pSystem->CreateDevice(pp, gfx::NativeWindow(), m_pDevice, &m_Error);
        if (!m_pDevice)
            return;
        gfx::FixedFunctionKey key;
        key.m_nColorOp = gfx::kTopModulate;
        key.m_nColorArg1 = gfx::kTaTexture;
        key.m_nColorArg2 = gfx::kTaCurrent;
        key.m_bTexture = true;
        gfx::FixedFunctionSource(key, m_Vertex, m_Fragment);
        gfx::ProgramSource src;
        src.m_Vertex = m_Vertex;
        src.m_Fragment = m_Fragment;
        gfx::Ref<gfx::Program> p;
        m_pDevice->CreateProgram(src, p);
        if (p)
            m_pDevice->GetProgramBinary(p.Get(), m_Binary);
        glCreateTextures(GL_TEXTURE_2D, 1, &m_nTarget);
        glTextureStorage2D(m_nTarget, 1, GL_RGBA8, 64, 64);
        glCreateFramebuffers(1, &m_nFramebuffer);
        glNamedFramebufferTexture(m_nFramebuffer, GL_COLOR_ATTACHMENT0, m_nTarget, 0);
        glCreateVertexArrays(1, &m_nVertexArray);
    }
    ~DriverPrograms()
    {
        if (!m_pDevice)
            return;
        glDeleteVertexArrays(1, &m_nVertexArray);
        glDeleteFramebuffers(1, &m_nFramebuffer);
        glDeleteTextures(1, &m_nTarget);
    }
    // The program's first draw: a triangle from its default attributes.
    void FirstDraw(GLuint nProgram) const
    {
        GLint nFramebuffer = 0, nVertexArray = 0, nProgramBefore = 0;
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &nFramebuffer);
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &nVertexArray);
        glGetIntegerv(GL_CURRENT_PROGRAM, &nProgramBefore);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_nFramebuffer);
        glBindVertexArray(m_nVertexArray);
        glUseProgram(nProgram);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glFinish();
        glUseProgram(GLuint(nProgramBefore));
        glBindVertexArray(GLuint(nVertexArray));
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(nFramebuffer));
    }
    GLuint m_nTarget = 0, m_nFramebuffer = 0, m_nVertexArray = 0;
};

void BM_DriverProgramCompiled(benchmark::State& state)
{
    DriverPrograms d;
    if (!d.m_pDevice) {
        state.SkipWithError(("no OpenGL: " + d.m_Error).c_str());
        return;
    }
    int k = 0;
    for (auto _ : state) {
        // A function of its own each time: the driver's disk cache knows
        // no such texts.
        state.PauseTiming();
        const std::string tag = "float zfxTag() { return " + std::to_string(++k) + ".0; }\n";
        const std::string vertex = d.m_Vertex + tag, fragment = d.m_Fragment + tag;
        state.ResumeTiming();
        std::string log;
        const GLuint n = gfx::BuildProgram(vertex, fragment, log);
        if (!n)
            state.SkipWithError("no program");
        d.FirstDraw(n);
        glDeleteProgram(n);
    }
}
BENCHMARK(BM_DriverProgramCompiled)->Unit(benchmark::kMicrosecond);

void BM_DriverProgramFromBinary(benchmark::State& state)
{
    DriverPrograms d;
    if (!d.m_pDevice || d.m_Binary.m_Bytes.empty()) {
        state.SkipWithError(("no OpenGL program binary: " + d.m_Error).c_str());
        return;
    }
    for (auto _ : state) {
        const GLuint n = gfx::LinkProgramBinary(d.m_Binary);
        if (!n)
            state.SkipWithError("binary refused");
        d.FirstDraw(n);
        glDeleteProgram(n);
    }
    state.counters["binary KB"] = double(d.m_Binary.m_Bytes.size()) / 1024;
}
BENCHMARK(BM_DriverProgramFromBinary)->Unit(benchmark::kMicrosecond);

} // namespace
