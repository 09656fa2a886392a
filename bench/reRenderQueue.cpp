// The render queue against what it stands in for, in the same run:
// - sorting and grouping a bucket of 10,000 and 60,000 operations (key,
//   shader flags, distance; runs of instance-compatible entries moved to
//   the front) against the same work done plainly: the same 32-byte records
//   (key, shader flags and distance, a digest of the fields instancing
//   compares, index) built from the same entries, sorted by std::sort on
//   the same order, and the same grouping pass over the sorted digests
//   (runs of at most 32, at least the queue's minimum, moved to the front);
//   both sides give the same order (goal: at most 1.0x);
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
    uint32_t GetInstanceCopyCount() override { return m_nCopies; }
    void AddQueueRef() override {}
    void ReleaseQueueRef() override {}
    bool NeedsBlending() override { return false; }

    ZAD::VertexBuffer* m_pVertices = nullptr;
    ZAD::IndexBuffer* m_pIndices = nullptr;
    gfx::Layout* m_pLayout = nullptr;
    uint32_t m_nCopies = 1;
};

// A bucket of n filled entries whose keys come from n / 4 distinct meshes
// (so runs exist), in random order; each operation allows runs of 32.
struct SortData {
    std::vector<BenchOp> m_Ops;
    ZAD::RenderQueueBucket m_Bucket;

    explicit SortData(size_t n) : m_Ops(n)
    {
        std::mt19937_64 rng(42);
        std::vector<uint64_t> meshes(std::max<size_t>(1, n / 4));
        for (uint64_t& k : meshes)
            k = rng();
        m_Bucket.m_Entries.resize(n);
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
            m_Ops[i].m_nCopies = 32;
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

// The digest of the fields two entries must share to be drawn as one
// instanced run, top bit set when the entry may start a run.
uint64_t PlainDigest(const ZAD::RenderQueueEntry& e, uint32_t nMaxVerts)
{
    const auto mix = [](uint64_t h, uint64_t v) {
        h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
        return h * 0xBF58476D1CE4E5B9ull;
    };
    uint64_t h = 0;
    h = mix(h, uint64_t(reinterpret_cast<uintptr_t>(e.m_pShader)));
    h = mix(h, uint64_t(reinterpret_cast<uintptr_t>(e.m_pInstancedShader)));
    h = mix(h, uint64_t(reinterpret_cast<uintptr_t>(e.m_pVertices)));
    h = mix(h, uint64_t(e.m_nStreamOffset) << 32 | e.m_nStride);
    h = mix(h, uint64_t(e.m_nVertexCount) << 32 | e.m_nIndexCount);
    h = mix(h, uint64_t(e.m_nStartIndex) << 32 | e.m_pOp->m_nShaderFlags);
    h = mix(h, uint64_t(reinterpret_cast<uintptr_t>(e.m_pIndices)));
    h = mix(h, uint64_t(reinterpret_cast<uintptr_t>(e.m_pStream)));
    h = mix(h, e.m_pOp->m_nLightMask);
    h &= ~(1ull << 63);
    if (e.m_pInstancedShader && e.m_nVertexCount <= nMaxVerts)
        h |= 1ull << 63;
    return h;
}

uint32_t PlainOrderedBits(float f)
{
    uint32_t n;
    std::memcpy(&n, &f, 4);
    return (n & 0x80000000u) ? ~n : n | 0x80000000u;
}

struct PlainRecord {
    uint64_t m_nKey;
    uint64_t m_nTie;
    uint64_t m_nDigest;
    uint32_t m_nIndex;
};
static_assert(sizeof(PlainRecord) == 32);

// The plain sort and grouping of the bucket's entries into order.
struct PlainQueue {
    std::vector<PlainRecord> m_Records;
    std::vector<uint32_t> m_Order, m_Rest;
    std::vector<uint64_t> m_Digests, m_RestDigests;

    void SortAndGroup(const std::vector<ZAD::RenderQueueEntry>& entries)
    {
        const size_t n = entries.size();
        const uint32_t nMaxVerts = uint32_t(std::max(0, ZAD::g_MaxRopVertsToInstance.m_nValue));
        const size_t nMin = size_t(std::max(1, ZAD::g_MinRopsToInstance.m_nValue));
        const size_t nLimit = size_t(std::max(1, ZAD::g_MaxInstanceCap.m_nValue));
        m_Records.resize(n);
        m_Order.resize(n);
        m_Digests.resize(n);
        for (uint32_t i = 0; i < n; ++i) {
            const ZAD::RenderQueueEntry& e = entries[i];
            m_Records[i] = PlainRecord{e.m_nSortKey,
                                       uint64_t(e.m_pOp->m_nShaderFlags) << 32 | PlainOrderedBits(e.m_fDistance),
                                       PlainDigest(e, nMaxVerts), i};
        }
        std::sort(m_Records.begin(), m_Records.end(), [](const PlainRecord& x, const PlainRecord& y) {
            return x.m_nKey != y.m_nKey ? x.m_nKey < y.m_nKey : x.m_nTie < y.m_nTie;
        });
        for (size_t i = 0; i < n; ++i) {
            m_Order[i] = m_Records[i].m_nIndex;
            m_Digests[i] = m_Records[i].m_nDigest;
        }
        m_Rest.clear();
        m_RestDigests.clear();
        size_t nFront = 0;
        for (size_t i = 0; i < n;) {
            const uint64_t nDigest = m_Digests[i];
            size_t j = i + 1;
            if (nDigest >> 63)
                while (j < n && j - i < std::min<size_t>(nLimit, entries[m_Order[i]].m_pOp->GetInstanceCopyCount()) &&
                       m_Digests[j] == nDigest)
                    ++j;
            if ((nDigest >> 63) && j - i >= nMin) {
                for (size_t k = i; k < j; ++k) {
                    m_Order[nFront] = m_Order[k];
                    m_Digests[nFront++] = m_Digests[k];
                }
            } else {
                m_Rest.insert(m_Rest.end(), m_Order.begin() + i, m_Order.begin() + j);
                m_RestDigests.insert(m_RestDigests.end(), m_Digests.begin() + i, m_Digests.begin() + j);
            }
            i = j;
        }
        std::copy(m_Rest.begin(), m_Rest.end(), m_Order.begin() + nFront);
        std::copy(m_RestDigests.begin(), m_RestDigests.end(), m_Digests.begin() + nFront);
    }
};

void BM_StdSortSameRecordsAndGroup(benchmark::State& state)
{
    ZAD::g_MaxInstanceCap.m_nValue = 32;
    ZAD::OnMaxInstanceCapChanged(&ZAD::g_MaxInstanceCap);
    SortData data(size_t(state.range(0)));
    PlainQueue plain;
    // Both sides must give the same order, or they do different work.
    {
        SortData queued(size_t(state.range(0)));
        ZAD::RenderQueue q(0);
        ZAD::RenderQueue::SortByKey(queued.m_Bucket);
        q.Group(queued.m_Bucket);
        plain.SortAndGroup(data.m_Bucket.m_Entries);
        // (Entries of equal key and distance may swap places.)
        const auto same = [&](uint32_t a, uint32_t b) {
            const ZAD::RenderQueueEntry& x = data.m_Bucket.m_Entries[a];
            const ZAD::RenderQueueEntry& y = queued.m_Bucket.m_Entries[b];
            return x.m_nSortKey == y.m_nSortKey && x.m_fDistance == y.m_fDistance;
        };
        if (!std::equal(plain.m_Order.begin(), plain.m_Order.end(), queued.m_Bucket.m_Order.begin(),
                        queued.m_Bucket.m_Order.end(), same)) {
            state.SkipWithError("the plain sort and grouping give another order than the queue");
            return;
        }
        state.counters["instanced_entries"] = double(queued.m_Bucket.m_nInstanced);
    }
    for (auto _ : state) {
        plain.SortAndGroup(data.m_Bucket.m_Entries);
        benchmark::DoNotOptimize(plain.m_Order.data());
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

// The scene, made once; null when no device could be made (the benchmarks
// then skip instead of drawing through a missing device).
Scene* GetScene()
{
    static Scene s;
    static const bool s_bOk = s.Make();
    return s_bOk ? &s : nullptr;
}

void BM_SubmissionThroughQueue(benchmark::State& state)
{
    Scene* pScene = GetScene();
    if (!pScene) {
        state.SkipWithError("no render device");
        return;
    }
    Scene& s = *pScene;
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
    Scene* pScene = GetScene();
    if (!pScene) {
        state.SkipWithError("no render device");
        return;
    }
    Scene& s = *pScene;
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
BENCHMARK(BM_StdSortSameRecordsAndGroup)->Arg(10000)->Arg(60000);
BENCHMARK(BM_SubmissionThroughQueue);
BENCHMARK(BM_SubmissionDirect);
