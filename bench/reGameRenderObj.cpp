// Building a frame's queue for 10,000 visible static objects: each game
// render object is placed (transform, world matrices of itself and its
// inner mesh object, world sphere) and adds its operation to a render
// queue, which is then cleared; against the reference, a loop that only
// computes the 10,000 world matrices from the same transforms.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ZAD/device/reIndexBufferList.h"
#include "ZAD/device/reMath.h"
#include "ZAD/device/reRenderDevice.h"
#include "ZAD/device/reVertexBufferList.h"
#include "ZAD/mesh/reStaticMesh.h"
#include "ZAD/objects/reGameRenderObj.h"
#include "ZAD/scene/reRenderQueue.h"
#include "ZUB/fs/fsBlockStream.h"

namespace {

// Times the per-frame cost of 10,000 objects against their bare matrix maths. The fixture, built
// on the first Get() and shared by both benchmarks, holds a device on the Null backend, the vertex
// and index lists, one triangle mesh parsed from memory and the objects that share it. Both loops
// walk the same stored positions with a rotation that advances per iteration: one places and
// queues the objects, the other only fills an array of matrices. Setup stays outside both timed
// loops.
constexpr int kObjects = 10000;

struct Fixture {
    // Members are destroyed in reverse order: the objects go before the mesh reference, then the
    // index and vertex lists, and the device last. Keep it declared first.
    std::unique_ptr<ZAD::RenderDevice> m_pDevice;
    std::unique_ptr<ZAD::VertexBufferChunkedList> m_pVertices;
    std::unique_ptr<ZAD::IndexBufferChunkedList> m_pIndices;
    ZUB::RCPtr<ZAD::IMesh> m_pMesh;
    std::vector<std::unique_ptr<ZAD::GameRenderObj>> m_Objects;
    std::vector<gfx::Vec3> m_Positions;

    Fixture()
    {
        ZAD::GfxSettings settings;
        settings.m_Kind = gfx::BackendKind::Null;
        ZAD::SetGfxSettings(settings);
        m_pDevice = std::make_unique<ZAD::RenderDevice>();
        m_pDevice->Init(256, 256, 0, 0);
        m_pVertices = std::make_unique<ZAD::VertexBufferChunkedList>(1u << 20);
        m_pIndices = std::make_unique<ZAD::IndexBufferChunkedList>(1u << 18);
        ZAD::StaticMeshFactory::Init(ZAD::RenderDevice::GetGfxDevice(), m_pVertices.get(), m_pIndices.get());
        // A triangle in the native layout, read from memory.
        std::string s;
        // Appends a value low byte first whatever the host's byte order: 3 becomes the bytes 3, 0,
        // 0, 0.
        auto put = [&](uint32_t v) {
            for (int i = 0; i < 4; ++i)
                s.push_back(char(v >> (8 * i)));
        };
        auto putf = [&](float f) {
            uint32_t v;
            std::memcpy(&v, &f, 4);
            put(v);
        };
        put(ZAD::kStaticMeshMagic), put(3), put(3), put(3), put(1), put(0);
        for (float f : {0.0f, 0.0f, 0.0f, 2.0f, -1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f})
            putf(f);
        for (float f : {0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 0, 1})
            putf(float(f));
        // Three 16-bit indices, 0, 1 and 2, low byte first. The explicit length is needed because
        // a plain C string would end at the first zero byte.
        s += std::string("\0\0\1\0\2\0", 6);
        ZUB::RCPtr<ZUB::IBlock> pBlock;
        ZUB::RCPtr<ZUB::IReadStream> pStream;
        ZUB::CreateStaticMemBlock(pBlock, s.data(), uint32_t(s.size()));
        ZUB::CreateReadBlockStream(pStream, pBlock);
        ZUB::RCPtr<ZAD::StaticMesh> pMesh(new ZAD::StaticMesh());
        pMesh->Load(pStream.Get(), "triangle.smsh");
        m_pMesh = pMesh;
        for (int i = 0; i < kObjects; ++i) {
            m_Objects.push_back(std::make_unique<ZAD::GameRenderObj>(nullptr, 0));
            m_Objects.back()->SetMesh(m_pMesh);
            // A grid of 100 columns, 3 units apart: object 250 stands at x = 150, y = 6.
            m_Positions.push_back(gfx::Vec3{float(i % 100) * 3.0f, float(i / 100) * 3.0f, 0.0f});
        }
    }
};

Fixture& Get()
{
    static Fixture s_Fixture;
    return s_Fixture;
}

void BM_FrameBuildStaticObjects(benchmark::State& state)
{
    Fixture& f = Get();
    ZAD::RenderQueue q(1);
    q.SetPassIndex(0);
    int nFrame = 0;
    for (auto _ : state) {
        // The angle grows by 0.001 radian per iteration, so the objects turn from one frame to the
        // next.
        const gfx::Mat4 rot = gfx::RotationZ(0.001f * float(++nFrame));
        for (int i = 0; i < kObjects; ++i) {
            ZAD::GameRenderObj& g = *f.m_Objects[size_t(i)];
            g.SetPlacement(f.m_Positions[size_t(i)], rot, 1.0f);
            g.AddToQueue(&q);
        }
        benchmark::DoNotOptimize(q.GetCount());
        // Cleared inside the timed loop, so each iteration fills an empty queue instead of a
        // growing one.
        q.Clear();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kObjects);
}

void BM_WorldMatricesOnly(benchmark::State& state)
{
    Fixture& f = Get();
    // Allocated once, so the loop does not pay for the memory.
    std::vector<gfx::Mat4> out(kObjects);
    int nFrame = 0;
    for (auto _ : state) {
        const gfx::Mat4 rot = gfx::RotationZ(0.001f * float(++nFrame));
        for (int i = 0; i < kObjects; ++i) {
            ZAD::Frame t;
            t.SetPosition(f.m_Positions[size_t(i)]);
            t.SetRotation(rot);
            t.SetScale(1.0f);
            t.ToMatrix(out[size_t(i)]);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kObjects);
}

// One iteration covers all the objects: 1,000 microseconds mean 100 nanoseconds per object.
BENCHMARK(BM_FrameBuildStaticObjects)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WorldMatricesOnly)->Unit(benchmark::kMicrosecond);

} // namespace
