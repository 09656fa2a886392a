// Loading a static mesh of 50,000 vertices (kind 1, 25,000 triangles) from
// a pack archive through the static-mesh cache (read, check, quantise into
// 24-byte vertices, upload into the shared chunked lists of a recording
// device), against the reference: reading the same file's bytes from the
// pack and copying them once (memcpy). Each load starts with the mesh out
// of the cache; the chunked lists and their first chunks are made afresh
// outside the timing.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ZAD/device/reIndexBufferList.h"
#include "ZAD/device/reRenderDevice.h"
#include "ZAD/device/reVertexBufferList.h"
#include "ZAD/mesh/reStaticMesh.h"
#include "ZUB/fs/fsNative.h"
#include "ZUB/fs/fsPack.h"
#include "ZUB/fs/fsPool.h"

namespace {

using ZUB::IBlock;
using ZUB::RCPtr;
namespace FS = ZUB::FS;

// Must stay at or below 65,536, since MakeMesh writes 16-bit indices.
constexpr uint32_t kVertices = 50000;
constexpr char kName[] = "meshes/big.smsh";

void Put(std::string& s, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s.push_back(char(v >> (8 * i)));
}

void PutF(std::string& s, float f)
{
    uint32_t v;
    std::memcpy(&v, &f, 4);
    Put(s, v);
}

// A grid of 250 x 200 vertices, two triangles per cell.
std::string MakeMesh()
{
    const uint32_t w = 250, h = kVertices / w;
    std::vector<uint16_t> idx;
    // The full grid has 249 x 199 cells, but the size test stops at 75,000 indices, which is
    // 12,500 cells or 25,000 triangles. Those lie in the first 51 rows of cells; the vertices
    // further on are in the file but in no triangle.
    for (uint32_t y = 0; y + 1 < h; ++y)
        for (uint32_t x = 0; x + 1 < w && idx.size() < 75000; ++x) {
            // The first cell has a = 0, b = 1, c = 250, d = 251 and gives triangles 0 1 250 and
            // 250 1 251, both wound the same way.
            const uint16_t a = uint16_t(y * w + x), b = uint16_t(a + 1), c = uint16_t(a + w), d = uint16_t(c + 1);
            idx.insert(idx.end(), {a, b, c, c, b, d});
        }
    std::string s;
    Put(s, ZAD::kStaticMeshMagic);
    Put(s, 3);
    Put(s, kVertices);
    Put(s, uint32_t(idx.size()));
    Put(s, 1);
    Put(s, 0);
    for (float f : {12.5f, 10.0f, 0.0f, 16.0f, 0.0f, 0.0f, 0.0f, 25.0f, 20.0f, 1.0f})
        PutF(s, f);
    // Eight floats, so 32 bytes per vertex in the file. The factors 0.04 and 0.05 keep the last
    // two below 1: the largest x, 24.9, gives 0.996 and the largest y, 19.9, gives 0.995.
    for (uint32_t i = 0; i < kVertices; ++i) {
        const float x = float(i % w) * 0.1f, y = float(i / w) * 0.1f;
        for (float f : {x, y, 0.5f + 0.01f * float(i % 7), 0.0f, 0.0f, 1.0f, x * 0.04f, y * 0.05f})
            PutF(s, f);
    }
    for (uint16_t i : idx) {
        s.push_back(char(i));
        s.push_back(char(i >> 8));
    }
    return s;
}

// Holds the pack with the one mesh, set as the file system root, and the device. The constructor
// writes the mesh through the same pack file system that the benchmarks later read from.
struct Fixture {
    std::string m_Root;
    std::unique_ptr<ZAD::RenderDevice> m_pDevice;
    size_t m_nFileSize = 0;

    Fixture()
    {
        // A writable array, because mkdtemp puts the folder's final name into it.
        char tmpl[] = "/tmp/vellora-bench-mesh-XXXXXX";
        m_Root = mkdtemp(tmpl);
        RCPtr<ZUB::IFileSystem> pNative, pPack;
        ZUB::CreateNativeFS(pNative);
        RCPtr<IBlock> pFile;
        const std::string packPath = m_Root + "/bench.hpk";
        pNative->Open(pFile, packPath.c_str(), FS::ofRead | FS::ofWrite | FS::ofCreate | FS::ofTruncate);
        RCPtr<ZUB::IPool> pPool;
        ZUB::CreateBlockPool(pPool, pFile);
        ZUB::CreatePackFS(pPack, pPool);
        pPack->CreateFolder("meshes");
        const std::string mesh = MakeMesh();
        m_nFileSize = mesh.size();
        RCPtr<IBlock> b;
        pPack->Open(b, kName, FS::ofWrite | FS::ofCreate | FS::ofTruncate);
        b->SetSize(uint32_t(mesh.size()));
        b->Write(0, mesh.data(), uint32_t(mesh.size()));
        // The writing handle is let go before the pack is flushed and becomes the root, so the
        // fixture holds no write access to the mesh when the benchmarks open it.
        b = nullptr;
        pPack->Flush();
        FS::SetRoot(pPack);
        ZAD::GfxSettings settings;
        settings.m_Kind = gfx::BackendKind::Null;
        ZAD::SetGfxSettings(settings);
        m_pDevice = std::make_unique<ZAD::RenderDevice>();
        m_pDevice->Init(256, 256, 0, 0);
    }
    ~Fixture()
    {
        // The device is reset by hand because a member would otherwise outlive this body and end
        // after the file system's shutdown. The folder goes last, once the root over the pack file
        // in it is shut down.
        m_pDevice.reset();
        FS::Shutdown();
        std::filesystem::remove_all(m_Root);
    }
};

Fixture& Get()
{
    static Fixture s_Fixture;
    return s_Fixture;
}

void BM_StaticMeshLoadFromPack(benchmark::State& state)
{
    Fixture& f = Get();
    // The lists live outside the loop because the factory holds plain pointers to them from Init
    // until Done.
    std::unique_ptr<ZAD::VertexBufferChunkedList> pVertices;
    std::unique_ptr<ZAD::IndexBufferChunkedList> pIndices;
    for (auto _ : state) {
        state.PauseTiming();
        // Done comes before the assignments below, which destroy the previous iteration's lists.
        // The mesh and the warm buffers of that iteration have already ended with its loop body.
        ZAD::StaticMeshFactory::Done();
        pVertices = std::make_unique<ZAD::VertexBufferChunkedList>(2u << 20);
        pIndices = std::make_unique<ZAD::IndexBufferChunkedList>(1u << 20);
        ZAD::StaticMeshFactory::Init(ZAD::RenderDevice::GetGfxDevice(), pVertices.get(), pIndices.get());
        // The chunks exist before the load, as in a running game where
        // earlier meshes made them.
        ZAD::VertexBuffer warmVertices;
        ZAD::IndexBuffer warmIndices;
        // One vertex of 24 bytes, the size the loaded mesh uses. The warm buffers last until the
        // end of the loop body, so their chunks stay in use during the load.
        pVertices->AllocateBuffer(&warmVertices, 1, 24);
        pIndices->AllocateBuffer(&warmIndices, 1);
        state.ResumeTiming();
        // p is released at the end of the body with the timer running, so letting go of this
        // reference is timed too.
        ZUB::RCPtr<ZAD::IMesh> p = ZAD::StaticMeshFactory::GetMesh(kName);
        if (!p || p->GetVertexCount() != int(kVertices)) {
            state.SkipWithError("the mesh did not load");
            break;
        }
        benchmark::DoNotOptimize(p.Get());
    }
    // Also reached after the break above; the factory must be ended before the two lists are
    // destroyed on return.
    ZAD::StaticMeshFactory::Done();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.m_nFileSize));
}

void BM_ReadBytesAndCopyFromPack(benchmark::State& state)
{
    Fixture& f = Get();
    std::vector<uint8_t> copy(f.m_nFileSize);
    for (auto _ : state) {
        std::vector<uint8_t> bytes;
        RCPtr<IBlock> b;
        // A non-zero result means failure here.
        if (FS::Open(b, kName, FS::ofRead | FS::ofShareRead)) {
            state.SkipWithError("open failed");
            break;
        }
        // A new buffer each time, so its allocation and zero fill are timed; copy is made once and
        // has the size of the same file, so the memcpy fits.
        bytes.resize(b->GetSize());
        b->Read(0, bytes.data(), uint32_t(bytes.size()));
        std::memcpy(copy.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.m_nFileSize));
}

BENCHMARK(BM_StaticMeshLoadFromPack)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadBytesAndCopyFromPack)->Unit(benchmark::kMicrosecond);

} // namespace
