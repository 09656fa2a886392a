// Skinned mesh, skeletal animation and mesh stream container files from
// outside: the readers check every count, block and index against the file;
// an accepted mesh is converted into device vertices, and an accepted
// animation is mapped onto the mesh and sampled over its whole duration.
#include <cstdint>
#include <vector>

#include "ZAD/mesh/reSkinMesh.h"
#include "ZUB/fs/fsBlockStream.h"

namespace {

ZUB::RCPtr<ZUB::IReadStream> StreamOver(ZUB::RCPtr<ZUB::IBlock>& pBlock, std::vector<uint8_t>& bytes)
{
    ZUB::RCPtr<ZUB::IReadStream> pStream;
    if (ZUB::CreateStaticMemBlock(pBlock, bytes.data(), uint32_t(bytes.size())) ||
        ZUB::CreateReadBlockStream(pStream, pBlock))
        return nullptr;
    return pStream;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    std::vector<uint8_t> bytes(pData, pData + nSize);
    ZUB::RCPtr<ZUB::IBlock> pBlock;
    ZUB::RCPtr<ZUB::IReadStream> pStream = StreamOver(pBlock, bytes);
    if (!pStream)
        return 0;
    ZAD::SkinMeshSource mesh;
    if (ZAD::ParseSkinMesh(pStream.Get(), "fuzz.skin", mesh)) {
        std::vector<uint8_t> vertices;
        ZAD::BuildSkinVertices(mesh, vertices);
    }
    ZUB::RCPtr<ZUB::IBlock> pBlock2;
    pStream = StreamOver(pBlock2, bytes);
    ZUB::RCPtr<ZAD::SkinMeshAnim> pAnim(new ZAD::SkinMeshAnim);
    if (!pStream || !pAnim->Load(pStream.Get(), "fuzz.anim"))
        return 0;
    // The animation's own tracks as the skeleton (at most 70 of them).
    ZAD::SkinSkeleton skeleton;
    for (size_t i = 0; i < pAnim->m_Tracks.size() && i < size_t(ZAD::kMaxSkinBones); ++i) {
        ZAD::SkinBone b;
        b.m_pName = pAnim->m_Tracks[i].m_pName;
        skeleton.m_Bones.push_back(b);
    }
    ZAD::SkinBoneMap map;
    if (!ZAD::BuildSkinBoneMap(*pAnim, skeleton, "fuzz.skin", map))
        return 0;
    static float s_Palette[ZAD::kMaxSkinBones][12];
    for (int32_t nClock : {-1, 0, pAnim->m_nDuration / 2, pAnim->m_nDuration - 1, pAnim->m_nDuration}) {
        ZAD::SkinAnimClock clock;
        clock.m_nClock = nClock;
        ZAD::SampleSkinPalette(*pAnim, skeleton, map, ZAD::SelectSkinFrame(*pAnim, clock), s_Palette);
    }
    return 0;
}
