// The shader cache against what it stands on, in the same run:
// - key lookups: 4096 completed shader keys found in the cache's ResCache
//   and in a std::unordered_map over the same keys (goal: within 1.2x);
// - one effect built per iteration: compiled from source, and loaded from
//   the per-user pack by a second cache (recording device; reported).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "Platform/Gfx/gfxDevice.h"
#include "ZAD/frame/reConfigVars.h"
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

// A folder with one effect and the fallback, a root over it, and a
// recording device for the shaders.
struct Setup {
    std::string m_Folder;
    std::unique_ptr<gfx::System> m_pSystem;
    std::unique_ptr<gfx::Device> m_pDevice;
    Setup()
    {
        m_Folder = (std::filesystem::temp_directory_path() / "bench-shadercache").string();
        std::filesystem::remove_all(m_Folder);
        std::filesystem::create_directories(m_Folder + "/shaders/ZAD");
        std::filesystem::copy_file(std::string(VELLORA_DATA_DIR) + "/../Src/GameData/shaders/ZAD/ErrorShader.fx",
                                   m_Folder + "/shaders/ZAD/ErrorShader.fx");
        std::filesystem::copy_file(m_Folder + "/shaders/ZAD/ErrorShader.fx", m_Folder + "/shaders/ZAD/obj.fx");
        ZUB::RCPtr<ZUB::IFileSystem> pNative;
        ZUB::CreateNativeFS(pNative);
        ZUB::RCPtr<ZUB::ITransFS> pTrans;
        ZUB::CreateTransFS(pTrans, (m_Folder + "/").c_str(), pNative);
        ZUB::FS::SetRoot(pTrans);
        std::string error;
        m_pSystem = gfx::System::Open(gfx::BackendKind::Null, gfx::SystemConfig(), error);
        gfx::PresentParams pp;
        pp.m_nWidth = pp.m_nHeight = 64;
        m_pSystem->CreateDevice(pp, gfx::NativeWindow(), m_pDevice);
        Shader::InitModule(m_pDevice.get());
    }
    ~Setup()
    {
        Shader::InitModule(nullptr);
        ZUB::FS::Shutdown();
        std::filesystem::remove_all(m_Folder);
    }
};

void BM_EffectCompiledFromSource(benchmark::State& state)
{
    Setup setup;
    g_UseShaderCache.m_nValue = 0;
    for (auto _ : state) {
        std::unique_ptr<IShaderCache> cache(CreateShaderCache());
        ZUB::RCPtr<Shader> s;
        cache->GetShaderByName(s, "shaders/ZAD/obj.fx");
        benchmark::DoNotOptimize(s.Get());
    }
    g_UseShaderCache.m_nValue = 1;
}
BENCHMARK(BM_EffectCompiledFromSource)->Unit(benchmark::kMicrosecond);

void BM_EffectLoadedFromThePack(benchmark::State& state)
{
    Setup setup;
    {
        std::unique_ptr<IShaderCache> cache(CreateShaderCache());
        ZUB::RCPtr<Shader> s;
        cache->GetShaderByName(s, "shaders/ZAD/obj.fx");
    }
    for (auto _ : state) {
        std::unique_ptr<IShaderCache> cache(CreateShaderCache());
        ZUB::RCPtr<Shader> s;
        cache->GetShaderByName(s, "shaders/ZAD/obj.fx");
        if (cache->GetPackLoadCount() != 1)
            state.SkipWithError("not loaded from the pack");
        benchmark::DoNotOptimize(s.Get());
    }
}
BENCHMARK(BM_EffectLoadedFromThePack)->Unit(benchmark::kMicrosecond);

} // namespace
