// Vertex-animated mesh and animation files from outside: the readers check
// every count and block against the file (and the animation's vertex count
// against its mesh) before the segments are built; no device lists are set,
// so an accepted file stops at the range allocation after its segments.
#include <cstdint>
#include <cstring>
#include <vector>

#include "ZAD/mesh/reVertexMesh.h"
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
    ZUB::RCPtr<ZAD::VertexMesh> pMesh(new ZAD::VertexMesh);
    pMesh->Load(pStream.Get(), "fuzz.vmsh");
    // A mesh of the animation's own vertex count (at most 65,536), so that
    // the segment builder runs on accepted animations.
    uint32_t nVertices = 0;
    if (nSize >= 16)
        std::memcpy(&nVertices, pData + 12, 4);
    ZUB::RCPtr<ZAD::VertexMesh> pTarget(new ZAD::VertexMesh);
    pTarget->m_nVertexCount = int32_t(nVertices <= 65536u ? nVertices : 1u);
    pTarget->m_UVs.assign(size_t(pTarget->m_nVertexCount) * 2, 0.5f);
    ZUB::RCPtr<ZUB::IBlock> pBlock2;
    pStream = StreamOver(pBlock2, bytes);
    ZUB::RCPtr<ZAD::VertexMeshAnim> pAnim(new ZAD::VertexMeshAnim);
    if (pStream)
        pAnim->Load(pStream.Get(), "fuzz.vanm", pTarget.Get());
    for (int32_t nClock : {-7, 0, 625, 0x7FFFFFFF}) {
        int32_t c = nClock;
        ZAD::SelectVertexSegment(c, int32_t(nSize % 5000), int32_t(nSize % 17));
    }
    return 0;
}
