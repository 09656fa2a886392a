// Loading ".gr2" containers.
//
// A 60-bone model (one skinned mesh of 5,000 vertices in the 40-byte
// skinned float layout) and its 2-second animation (61 keys on every
// position, orientation and scale/shear curve of each bone) read from
// memory blocks through the calling thread's reader and checked
// (ReadGrannyFile), against the reference: reading the same bytes from
// the same blocks into buffers and copying them once (memcpy).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "ZAD/mesh/reGrannyReader.h"
#include "ZUB/fs/fsBlockStream.h"

namespace {

// Measures how much parsing a container costs over merely moving its bytes. The shared Files
// object builds a model and an animation in memory, serialises each with WriteGrannyFile and wraps
// the two byte vectors in memory blocks. One benchmark turns both blocks back into GrannyFileInfo
// structures, the other reads the same blocks into buffers and copies those. Both report the same
// byte count per iteration, so their throughput figures compare directly.
constexpr int kBones = 60, kKeys = 61;
constexpr uint32_t kVertices = 5000;

ZAD::GrannyCurve Curve(int nComponents, float fBase)
{
    ZAD::GrannyCurve c;
    for (int k = 0; k < kKeys; ++k) {
        // 61 keys make 60 equal intervals, so key 30 falls at 1.0 second and the last one exactly
        // at 2.0.
        c.m_Times.push_back(2.0f * float(k) / float(kKeys - 1));
        // Values are stored key by key: with three components and base 0, key 2 adds 0.02, 0.03
        // and 0.04.
        for (int i = 0; i < nComponents; ++i)
            c.m_Values.push_back(fBase + 0.01f * float(k + i));
    }
    return c;
}

struct Files {
    std::vector<uint8_t> m_Mesh, m_Anim;
    // Declared after the byte vectors, so the blocks are released before the bytes they were made
    // from.
    ZUB::RCPtr<ZUB::IBlock> m_pMesh, m_pAnim;

    Files()
    {
        ZAD::GrannyFileInfo mesh, anim;
        ZAD::GrannySkeleton skeleton;
        ZAD::GrannyMesh16 m;
        m.m_Name = "Body";
        // The members add up to 12 + 4 + 4 + 12 + 8 = 40 bytes, the stride used for the vertex
        // fill below. Change both together.
        m.m_VertexType = {{"Position", ZAD::GrannyMemberType::Real32, 3},
                          {"BoneWeights", ZAD::GrannyMemberType::NormalUInt8, 4},
                          {"BoneIndices", ZAD::GrannyMemberType::UInt8, 4},
                          {"Normal", ZAD::GrannyMemberType::Real32, 3},
                          {"TextureCoordinates0", ZAD::GrannyMemberType::Real32, 2}};
        m.m_nVertexCount = kVertices;
        for (uint32_t i = 0; i < kVertices * 40; ++i)
            m.m_Vertices.push_back(uint8_t(i * 13));
        // 7,500 indices, or 2,500 triangles; the modulo keeps each index below the vertex count.
        for (uint32_t i = 0; i < kVertices / 2 * 3; ++i)
            m.m_Indices.push_back(uint16_t(i % kVertices));
        m.m_MaterialBindings = {0};
        ZAD::GrannyTrackGroup group;
        group.m_Name = "Unit";
        for (int b = 0; b < kBones; ++b) {
            ZAD::GrannyBone bone;
            bone.m_Name = "Bone" + std::to_string(b);
            // Bone 0 gets parent -1 and is the root; the others form a single chain.
            bone.m_nParent = b - 1;
            bone.m_Local.m_Position[2] = 0.1f;
            skeleton.m_Bones.push_back(bone);
            // The mesh binds only the first 58 of the 60 bones, by name, while the skeleton and
            // the track group hold them all.
            if (b < 58)
                m.m_BoneBindings.push_back(bone.m_Name);
            ZAD::GrannyTransformTrack track;
            track.m_Name = bone.m_Name;
            track.m_Position = Curve(3, 0.0f);
            track.m_Orientation = Curve(4, 0.5f);
            track.m_ScaleShear = Curve(9, 1.0f);
            group.m_Tracks.push_back(track);
        }
        ZAD::GrannyMaterial material;
        material.m_Name = "Skin";
        material.m_Ext.m_bPresent = true;
        for (const char* szName : {"Material index", "Wind", "MaxBonesPerVertex"}) {
            ZAD::GrannyExtMember member;
            member.m_Name = szName;
            member.m_Ints = {std::strcmp(szName, "MaxBonesPerVertex") == 0 ? 4 : 0};
            material.m_Ext.m_Members.push_back(member);
        }
        // The lists take copies, so the skeleton, material and mesh must be complete by now. Each
        // list gets one entry, which is why the bindings and the skeleton number are 0.
        mesh.m_Skeletons.push_back(skeleton);
        mesh.m_Materials.push_back(material);
        mesh.m_Meshes.push_back(m);
        ZAD::GrannyModel model;
        model.m_Name = "Unit";
        model.m_nSkeleton = 0;
        model.m_MeshBindings = {0};
        mesh.m_Models.push_back(model);
        ZAD::GrannyAnimation a;
        a.m_Name = "walk";
        a.m_Duration = 2.0f;
        a.m_TimeStep = 2.0f / float(kKeys - 1);
        a.m_TrackGroups.push_back(group);
        anim.m_Animations.push_back(a);
        ZAD::WriteGrannyFile(mesh, m_Mesh);
        ZAD::WriteGrannyFile(anim, m_Anim);
        ZUB::CreateStaticMemBlock(m_pMesh, m_Mesh.data(), uint32_t(m_Mesh.size()));
        ZUB::CreateStaticMemBlock(m_pAnim, m_Anim.data(), uint32_t(m_Anim.size()));
    }
};

Files& Get()
{
    static Files s_Files;
    return s_Files;
}

void BM_GrannyContainerLoad(benchmark::State& state)
{
    Files& f = Get();
    for (auto _ : state) {
        // The results live inside the loop body, so freeing the parsed structures is timed as
        // well.
        std::unique_ptr<ZAD::GrannyFileInfo> pMesh = ZAD::ReadGrannyFile(f.m_pMesh.Get(), "ZAD/reGrannyMesh");
        std::unique_ptr<ZAD::GrannyFileInfo> pAnim = ZAD::ReadGrannyFile(f.m_pAnim.Get(), "ZAD/reGrannyAnim");
        if (!pMesh || !pAnim)
            state.SkipWithError("the container was refused");
        benchmark::DoNotOptimize(pMesh.get());
        benchmark::DoNotOptimize(pAnim.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.m_Mesh.size() + f.m_Anim.size()));
}
BENCHMARK(BM_GrannyContainerLoad);

void BM_GrannyBytesReadAndMemcpy(benchmark::State& state)
{
    Files& f = Get();
    // The buffers are made once: the reference pays for the bytes alone,
    // not for the allocator handing out and taking back large blocks.
    std::vector<uint8_t> mesh(f.m_Mesh.size()), anim(f.m_Anim.size()), meshCopy(mesh.size()), animCopy(anim.size());
    for (auto _ : state) {
        f.m_pMesh->Read(0, mesh.data(), f.m_pMesh->GetSize());
        f.m_pAnim->Read(0, anim.data(), f.m_pAnim->GetSize());
        std::memcpy(meshCopy.data(), mesh.data(), mesh.size());
        std::memcpy(animCopy.data(), anim.data(), anim.size());
        benchmark::DoNotOptimize(meshCopy.data());
        benchmark::DoNotOptimize(animCopy.data());
    }
    // The bytes are counted once although they are moved twice, which keeps the figure comparable
    // with the container load.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.m_Mesh.size() + f.m_Anim.size()));
}
BENCHMARK(BM_GrannyBytesReadAndMemcpy);

} // namespace
