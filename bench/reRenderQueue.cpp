// The render queue against what it stands in for, in the same run:
// - sorting and grouping a bucket of 10,000 and 60,000 operations (key,
//   shader flags, distance; runs of instance-compatible entries moved to
//   the front) against std::sort of the same 64-bit keys plus a linear pass
//   that finds the runs of equal keys (goal: at most 1.0x);
// - submission of 10,000 queued operations (two shaders, so shader changes
//   included) through the queue and the device layer (OpenGL when there is
//   one, else the recording backend), against the same effect and draw
//   calls made on the layer directly (goal: within 1.5x). The layer's own
//   cost over raw OpenGL calls is measured by bench_gfxDevice.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "ZAD/config/reConfigVars.h"
#include "ZAD/device/reDeviceInfo.h"
#include "ZAD/device/reRenderDevice.h"
#include "ZAD/scene/reRenderQueue.h"
#include "ZUB/fs/fsNative.h"
#include "ZUB/fs/fsTranslate.h"

namespace {

// An operation with fixed geometry, the fields the queue reads and nothing
// else.
class BenchOp : public ZAD::IRenderOp {
public:
    void BindShaderConstants(ZAD::Shader*, int) override {}
    void GetDrawParams(uint32_t& nVertices, ZAD::IndexBuffer*& pIndices, uint32_t& nStart, uint32_t& nCount,
                       gfx::Primitive& kind) override
    {
        nVertices = 3;
        pIndices = m_pIndices;
        nStart = 0;
        nCount = 3;
        kind = gfx::Primitive::TriangleList;
    }
    void GetBuffers(ZAD::VertexBuffer*& pVertices, uint32_t& nFrame) override
    {
        pVertices = m_pVertices;
        nFrame = 0;
    }
    gfx::Layout* GetVertexDeclaration(int, int) override { return m_pLayout; }
    void GetSortKey(uint64_t& nKey) override { nKey = m_nSortKey; }
    uint32_t GetInstanceCopyCount() override { return 1; }
    void AddQueueRef() override {}
    void ReleaseQueueRef() override {}
    bool NeedsBlending() override { return false; }

    ZAD::VertexBuffer* m_pVertices = nullptr;
    ZAD::IndexBuffer* m_pIndices = nullptr;
    gfx::Layout* m_pLayout = nullptr;
};

// A bucket of n filled entries whose keys come from n / 4 distinct meshes
// (so runs exist), in random order.
struct SortData {
    std::vector<BenchOp> m_Ops;
    ZAD::RenderQueueBucket m_Bucket;
    std::vector<uint64_t> m_Keys;

    explicit SortData(size_t n) : m_Ops(n)
    {
        std::mt19937_64 rng(42);
        std::vector<uint64_t> meshes(std::max<size_t>(1, n / 4));
        for (uint64_t& k : meshes)
            k = rng();
        m_Bucket.m_Entries.resize(n);
        m_Keys.resize(n);
        for (size_t i = 0; i < n; ++i) {
            ZAD::RenderQueueEntry& e = m_Bucket.m_Entries[i];
            e.m_pOp = &m_Ops[i];
            e.m_nSortKey = meshes[rng() % meshes.size()];
            e.m_fDistance = float(rng() % 10000) * 0.1f;
            e.m_nVertexCount = 3;
            e.m_nIndexCount = 3;
            e.m_pShader = reinterpret_cast<ZAD::Shader*>(uintptr_t(0x1000));
            e.m_pInstancedShader = reinterpret_cast<ZAD::Shader*>(uintptr_t(0x2000));
            // Equal keys stand for equal geometry here.
            e.m_pVertices = reinterpret_cast<gfx::VertexBuf*>(uintptr_t(e.m_nSortKey >> 32));
            e.m_nStreamOffset = uint32_t(e.m_nSortKey);
            e.m_bFilled = true;
            m_Keys[i] = e.m_nSortKey;
        }
    }
};

void BM_QueueSortAndGroup(benchmark::State& state)
{
    ZAD::g_MaxInstanceCap.m_nValue = 32;
    ZAD::OnMaxInstanceCapChanged(&ZAD::g_MaxInstanceCap);
    SortData data(size_t(state.range(0)));
    ZAD::RenderQueue q(0);
    for (auto _ : state) {
        ZAD::RenderQueue::SortByKey(data.m_Bucket);
        q.Group(data.m_Bucket);
        benchmark::DoNotOptimize(data.m_Bucket.m_nInstanced);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_StdSortAndLinearGroup(benchmark::State& state)
{
    SortData data(size_t(state.range(0)));
    std::vector<uint64_t> keys;
    for (auto _ : state) {
        keys = data.m_Keys;
        std::sort(keys.begin(), keys.end());
        size_t nRuns = 0;
        for (size_t i = 0; i < keys.size();) {
            size_t j = i + 1;
            while (j < keys.size() && keys[j] == keys[i] && j - i < 32)
                ++j;
            nRuns += j - i >= 3;
            i = j;
        }
        benchmark::DoNotOptimize(nRuns);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Submission ------------------------------------------------------------------------------------

const char* const kEffect = "param vec4 Color = {1, 1, 1, 1};\n"
                            "glsl vertex VS (in vec4 pos : POSITION0) { void main() { gl_Position = pos; } }\n"
                            "glsl fragment PS (out vec4 c : COLOR0) { void main() { c = Color; } }\n"
                            "technique T { pass P { VertexProgram = VS; FragmentProgram = PS; } }\n";

struct Scene {
    std::unique_ptr<ZAD::RenderDevice> m_pDevice;
    ZUB::RCPtr<ZAD::Shader> m_pShaders[2];
    ZAD::VertexBuffer m_Vertices{"bench"};
    ZAD::IndexBuffer m_Indices;
    gfx::Ref<gfx::Layout> m_pLayout;
    std::vector<BenchOp> m_Ops;
    std::string m_Folder;

    bool Make()
    {
        // OpenGL when there is one, else the recording backend.
        for (gfx::BackendKind kind : {gfx::BackendKind::Gl, gfx::BackendKind::Null}) {
            ZAD::GfxSettings settings;
            settings.m_Kind = kind;
            ZAD::SetGfxSettings(settings);
            m_pDevice = std::make_unique<ZAD::RenderDevice>();
            if (m_pDevice->Init(64, 64, 0, 0))
                break;
            m_pDevice.reset();
        }
        if (!m_pDevice)
            return false;
        char szFolder[] = "/tmp/zadbench-XXXXXX";
        if (!mkdtemp(szFolder))
            return false;
        m_Folder = szFolder;
        FILE* f = fopen((m_Folder + "/q.fx").c_str(), "wb");
        fputs(kEffect, f);
        fclose(f);
        ZUB::RCPtr<ZUB::IFileSystem> pNative;
        ZUB::CreateNativeFS(pNative);
        ZUB::RCPtr<ZUB::ITransFS> pTrans;
        ZUB::CreateTransFS(pTrans, (m_Folder + "/").c_str(), pNative);
        ZUB::FS::SetRoot(pTrans);
        gfx::Device& d = *ZAD::RenderDevice::GetGfxDevice();
        ZAD::Shader::InitModule(&d);
        for (int i = 0; i < 2; ++i) {
            m_pShaders[i] = new ZAD::Shader();
            if (!m_pShaders[i]->CompileFromSource("q.fx", i, ZAD::ShaderDefines()))
                return false;
        }
        const float v[9] = {-0.5f, -0.5f, 0.5f, 0.0f, 0.5f, 0.5f, 0.5f, -0.5f, 0.5f};
        const uint16_t idx[3] = {0, 1, 2};
        gfx::Ref<gfx::VertexBuf> vb;
        gfx::Ref<gfx::IndexBuf> ib;
        d.CreateVertexBuf(sizeof(v), 0, 0, gfx::Pool::Managed, vb);
        d.CreateIndexBuf(sizeof(idx), 0, gfx::Pool::Managed, ib);
        m_Vertices.Init(vb.Get(), 0, 3, 12);
        m_Indices.Init(ib.Get(), 0, 3);
        std::memcpy(m_Vertices.Lock(0, 3, 0), v, sizeof(v));
        m_Vertices.Unlock();
        std::memcpy(m_Indices.Lock(0, 3, 0), idx, sizeof(idx));
        m_Indices.Unlock();
        const gfx::VertexElement el[] = {{0, 0, gfx::kDeclFloat3, 0, gfx::kUsagePosition, 0}, gfx::kDeclEnd};
        d.CreateLayout(el, m_pLayout);
        m_Ops = std::vector<BenchOp>(10000);
        for (size_t i = 0; i < m_Ops.size(); ++i) {
            BenchOp& o = m_Ops[i];
            o.m_pVertices = &m_Vertices;
            o.m_pIndices = &m_Indices;
            o.m_pLayout = m_pLayout.Get();
            for (int p = 0; p < 4; ++p)
                o.m_pShaders[p] = m_pShaders[i & 1].Get();
            o.ComputeSortKey(&m_Vertices, &m_Indices, 0, uint32_t(i % 64));
            o.m_nShaderFlags = uint32_t(i % 7);
        }
        return true;
    }
};

Scene& GetScene()
{
    static Scene s;
    static bool s_bMade = false, s_bOk = false;
    if (!s_bMade) {
        s_bMade = true;
        s_bOk = s.Make();
    }
    return s;
}

void BM_SubmissionThroughQueue(benchmark::State& state)
{
    Scene& s = GetScene();
    ZAD::RenderQueue q(0);
    for (auto _ : state) {
        q.Clear();
        q.SetPassIndex(0);
        for (BenchOp& o : s.m_Ops)
            q.Add(&o, false);
        ZAD::RenderDevice::BeginScene();
        q.Prepare();
        q.DrawOpaque();
        ZAD::RenderDevice::EndScene();
        ZAD::RenderDevice::Present();
    }
    q.Clear();
    state.SetItemsProcessed(state.iterations() * int64_t(s.m_Ops.size()));
}

// The same draws made on the layer directly, in the order the queue draws
// them: one shader change per shader, stream and layout set once, a render
// state per draw.
void BM_SubmissionDirect(benchmark::State& state)
{
    Scene& s = GetScene();
    gfx::Device& d = *ZAD::RenderDevice::GetGfxDevice();
    for (auto _ : state) {
        ZAD::RenderDevice::BeginScene();
        for (int nShader = 0; nShader < 2; ++nShader) {
            ZAD::Shader& sh = *s.m_pShaders[nShader];
            sh.BeginShader();
            sh.SetSceneParams();
            d.SetStream(0, s.m_Vertices.GetBuffer(), 0, 12);
            d.SetIndices(s.m_Indices.GetBuffer());
            d.SetLayout(s.m_pLayout.Get());
            for (size_t i = size_t(nShader); i < s.m_Ops.size(); i += 2) {
                sh.BeginPass(0);
                sh.CommitChanges();
                ZAD::RenderDevice::DrawIndexedPrimitive(1, 3, gfx::Primitive::TriangleList, 0);
                sh.EndPass();
            }
            sh.EndShader();
        }
        d.SetIndices(nullptr);
        d.SetStream(0, nullptr, 0, 0);
        d.SetLayout(nullptr);
        ZAD::RenderDevice::EndScene();
        ZAD::RenderDevice::Present();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(s.m_Ops.size()));
}

} // namespace

BENCHMARK(BM_QueueSortAndGroup)->Arg(10000)->Arg(60000);
BENCHMARK(BM_StdSortAndLinearGroup)->Arg(10000)->Arg(60000);
BENCHMARK(BM_SubmissionThroughQueue);
BENCHMARK(BM_SubmissionDirect);
