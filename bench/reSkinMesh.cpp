// Skinned meshes on the processor.
//
// Sampling: the bone palettes of 100 instances of a 60-bone model playing a
// 2-second animation (61 frames) at different clocks, through the
// runtime's frame choice, key lerp and composition after the bone matrix
// (SelectSkinFrame, SampleSkinPalette), against the reference: the same
// maths written as one plain loop over the precomputed key frames (a track
// per bone in mesh order, the frame and fraction computed inline).
//
// Loading: a 60-bone model of 5,000 vertices and its 2-second animation
// read and checked from bytes in memory (ParseSkinMesh, SkinMeshAnim::Load)
// against the reference: copying the same bytes once (memcpy).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ZAD/mesh/reSkinMesh.h"
#include "ZUB/fs/fsBlockStream.h"

namespace {

constexpr int kBones = 60, kFrames = 61, kDuration = 2000, kInstances = 100;
constexpr uint32_t kVertices = 5000;

// Writes the four bytes lowest first whatever the host's byte order: 5000 (0x1388) becomes 88 13
// 00 00.
void Put(std::string& s, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s.push_back(char(v >> (8 * i)));
}

void PutF(std::string& s, float f)
{
    // The float's bits are copied, not converted, so 1.0f goes out as 0x3F800000.
    uint32_t v;
    std::memcpy(&v, &f, 4);
    Put(s, v);
}

// One bone record of 136 bytes: a 64-byte name, an index, 16 matrix floats and one more float.
// MakeMesh and MakeAnim both write their bones through it, so names and bone order agree in the
// two files.
void PutRecord(std::string& s, int b)
{
    std::string name(64, '\0');
    const std::string n = "Bone" + std::to_string(b);
    // Replaces as many zeros as the name has characters, so the field stays 64 bytes long and
    // zero-padded.
    name.replace(0, n.size(), n);
    s += name;
    // The number before the bone's own: bone 5 writes 4, and bone 0 wraps to 0xFFFFFFFF, which is
    // -1 as a signed value.
    Put(s, uint32_t(b - 1));
    // An identity matrix with its offset in the fourth row. The offset is the opposite of the
    // height MakeAnim gives the same bone: for bone 10, -1.0 here and 1.0 in each key.
    for (float f : {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, -0.1f * b, 1.0f})
        PutF(s, f);
    PutF(s, 0.0f);
}

std::string MakeMesh()
{
    std::string s;
    // The counts must match what the loops below write: 60 bones, 5,000 vertices and 5000 / 2 * 3
    // = 7,500 indices, a multiple of three.
    for (uint32_t v : {ZAD::kSkinMeshMagic, 2u, uint32_t(kBones), 0u, kVertices, kVertices / 2 * 3, 1u, 0u})
        Put(s, v);
    for (int b = 0; b < kBones; ++b)
        PutRecord(s, b);
    for (uint32_t i = 0; i < kVertices; ++i) {
        const float z = float(i % kBones) * 0.1f;
        for (float f : {0.1f * float(i % 7), 0.1f * float(i % 5), z, 0.0f, 0.0f, 1.0f, 0.5f, 0.5f})
            PutF(s, f);
        // Each vertex hangs on two neighbouring bones with weights 0.75 and 0.25, which add up to
        // 1. The modulo keeps the second bone in range: vertex 59 uses bones 59 and 0.
        const uint8_t b0 = uint8_t(i % kBones), b1 = uint8_t((i + 1) % kBones);
        s.push_back(char(b0));
        s.push_back(char(b1));
        s.push_back(0);
        s.push_back(0);
        for (float f : {0.75f, 0.25f, 0.0f, 0.0f})
            PutF(s, f);
    }
    for (uint32_t i = 0; i < kVertices / 2 * 3; ++i) {
        // The 7,500 indices run through the 5,000 vertices and start over, so index 5000 names
        // vertex 0. The highest, 4999, fits the 16 bits written.
        const uint16_t v = uint16_t(i % kVertices);
        s.push_back(char(v));
        s.push_back(char(v >> 8));
    }
    return s;
}

std::string MakeAnim()
{
    std::string s;
    for (uint32_t v : {ZAD::kSkinMeshAnimMagic, 3u, 0u, uint32_t(kFrames), uint32_t(kBones), uint32_t(kDuration)})
        Put(s, v);
    for (float f : {0.0f, 0.0f, 3.0f, 4.0f})
        PutF(s, f);
    for (int b = 0; b < kBones; ++b)
        PutRecord(s, b);
    // Frames outside, bones inside: the key of bone b in frame f starts at float (f * 60 + b) *
    // 12. BM_PlainPaletteLoop indexes the loaded keys by the same formula, so a change of order
    // here must be made there too.
    for (int f = 0; f < kFrames; ++f)
        for (int b = 0; b < kBones; ++b) {
            // The angle changes with both frame and bone, so neighbouring keys differ and the lerp
            // has real values to blend.
            const float a = 0.02f * float(f + b), c = std::cos(a), sn = std::sin(a);
            for (float v : {c, -sn, 0.0f, 0.0f, sn, c, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.1f * float(b)})
                PutF(s, v);
        }
    return s;
}

// Runs f on a stream over the bytes and returns its result. Block and stream are released on
// return, and f gets a bare pointer, so it must not keep the stream.
template <class F>
bool WithStream(const std::string& bytes, F f)
{
    ZUB::RCPtr<ZUB::IBlock> pBlock;
    ZUB::RCPtr<ZUB::IReadStream> pStream;
    ZUB::CreateStaticMemBlock(pBlock, const_cast<char*>(bytes.data()), uint32_t(bytes.size()));
    ZUB::CreateReadBlockStream(pStream, pBlock);
    return f(pStream.Get());
}

struct Model {
    std::string m_MeshBytes = MakeMesh(), m_AnimBytes = MakeAnim();
    ZAD::SkinMeshSource m_Mesh;
    ZUB::RCPtr<ZAD::SkinMeshAnim> m_pAnim{new ZAD::SkinMeshAnim()};
    ZAD::SkinBoneMap m_Map{};

    // The bone map is built last because it needs both the parsed mesh and the loaded animation.
    Model()
    {
        WithStream(m_MeshBytes, [&](ZUB::IReadStream* s) { return ZAD::ParseSkinMesh(s, "bench", m_Mesh); });
        WithStream(m_AnimBytes, [&](ZUB::IReadStream* s) { return m_pAnim->Load(s, "bench"); });
        ZAD::BuildSkinBoneMap(*m_pAnim, m_Mesh, "bench", m_Map);
    }
};

// Built at the first call, which each benchmark makes before its timed loop, and shared by them
// afterwards; the benchmarks just read it.
Model& Get()
{
    static Model m;
    return m;
}

void BM_SkinPalettes(benchmark::State& state)
{
    Model& m = Get();
    std::vector<float> palettes(size_t(kInstances) * kBones * 12);
    int32_t t = 0;
    for (auto _ : state) {
        for (int i = 0; i < kInstances; ++i) {
            ZAD::SkinAnimClock clock;
            // Instances are 37 ms apart. Instance 99 runs 3,663 ms ahead, past the 2,000 ms
            // duration, so wrapped clocks are sampled as well.
            clock.m_nClock = t + 37 * i;
            const ZAD::SkinFrameSample s = ZAD::SelectSkinFrame(*m.m_pAnim, clock);
            ZAD::SampleSkinPalette(*m.m_pAnim, m.m_Mesh, m.m_Map, s,
                                   reinterpret_cast<float(*)[12]>(&palettes[size_t(i) * kBones * 12]));
        }
        t += 16;
        benchmark::DoNotOptimize(palettes.data());
        // Makes the compiler treat the palettes as read by someone; otherwise it could drop stores
        // that the next iteration overwrites.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SkinPalettes);

// The reference: keys in frame-major order with tracks in bone order, and
// the bone matrices in row form, sampled and composed in one loop.
void BM_PlainPaletteLoop(benchmark::State& state)
{
    Model& m = Get();
    const std::vector<float>& keys = m.m_pAnim->m_Keys;
    std::vector<float> bones(size_t(kBones) * 12);
    // 48 bytes are 12 floats: three rows of four with the offset in the fourth column, the same
    // layout as a key.
    for (int b = 0; b < kBones; ++b)
        std::memcpy(&bones[size_t(b) * 12], m.m_Mesh.m_Bones[size_t(b)].m_Matrix, 48);
    std::vector<float> palettes(size_t(kInstances) * kBones * 12);
    int32_t t = 0;
    for (auto _ : state) {
        for (int i = 0; i < kInstances; ++i) {
            const int32_t c = (t + 37 * i) % kDuration;
            // 61 frames span 60 intervals. For c = 1663, pos is 60 * 1663 / 2000 = 49.89: frames
            // 49 and 50, fraction 0.89. The largest c, 1999, gives 59.97, so f1 reaches at most
            // 60, the last frame.
            const float pos = float((kFrames - 1) * c) / float(kDuration);
            const int f0 = int(pos), f1 = f0 + 1 < kFrames ? f0 + 1 : f0;
            const float fr = pos - float(f0);
            float* out = &palettes[size_t(i) * kBones * 12];
            for (int b = 0; b < kBones; ++b, out += 12) {
                const float* a = &keys[(size_t(f0) * kBones + size_t(b)) * 12];
                const float* n = &keys[(size_t(f1) * kBones + size_t(b)) * 12];
                const float* bm = &bones[size_t(b) * 12];
                float k[12];
                for (int j = 0; j < 12; ++j)
                    k[j] = a[j] + (n[j] - a[j]) * fr;
                // The product key * bone matrix for 3 x 4 matrices whose missing fourth row counts
                // as 0 0 0 1. That row is why the key's own offset is added in column 3 alone.
                for (int r = 0; r < 3; ++r)
                    for (int col = 0; col < 4; ++col)
                        out[4 * r + col] = k[4 * r] * bm[col] + k[4 * r + 1] * bm[4 + col] +
                                           k[4 * r + 2] * bm[8 + col] + (col == 3 ? k[4 * r + 3] : 0.0f);
            }
        }
        t += 16;
        benchmark::DoNotOptimize(palettes.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PlainPaletteLoop);

void BM_SkinModelLoad(benchmark::State& state)
{
    Model& m = Get();
    for (auto _ : state) {
        // Mesh and animation are new in each iteration, so their allocation and release are timed
        // along with the reading.
        ZAD::SkinMeshSource mesh;
        ZUB::RCPtr<ZAD::SkinMeshAnim> pAnim(new ZAD::SkinMeshAnim());
        // The && skips the animation when the mesh fails to parse.
        const bool bOk =
            WithStream(m.m_MeshBytes, [&](ZUB::IReadStream* s) { return ZAD::ParseSkinMesh(s, "bench", mesh); }) &&
            WithStream(m.m_AnimBytes, [&](ZUB::IReadStream* s) { return pAnim->Load(s, "bench"); });
        benchmark::DoNotOptimize(bOk);
        benchmark::DoNotOptimize(mesh.m_Vertices.data());
    }
    // Both benchmarks count the bytes of the two files together, so their rates compare directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(m.m_MeshBytes.size() + m.m_AnimBytes.size()));
}
BENCHMARK(BM_SkinModelLoad);

void BM_ModelBytesMemcpy(benchmark::State& state)
{
    Model& m = Get();
    for (auto _ : state) {
        // The buffers are made inside the loop, so the reference also pays for allocating them and
        // for the zero fill that vector does before the copy.
        std::vector<char> mesh(m.m_MeshBytes.size()), anim(m.m_AnimBytes.size());
        std::memcpy(mesh.data(), m.m_MeshBytes.data(), mesh.size());
        std::memcpy(anim.data(), m.m_AnimBytes.data(), anim.size());
        benchmark::DoNotOptimize(mesh.data());
        benchmark::DoNotOptimize(anim.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(m.m_MeshBytes.size() + m.m_AnimBytes.size()));
}
BENCHMARK(BM_ModelBytesMemcpy);

} // namespace
