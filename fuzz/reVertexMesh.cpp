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

// A mesh file of n vertices without indices (no index list is set, so a
// mesh with indices is refused), its texture coordinates spread over 0..1.
std::vector<uint8_t> MeshFile(uint32_t nVertices)
{
    std::vector<uint8_t> b;
    auto put = [&b](uint32_t w) {
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(w >> (8 * i)));
    };
    put(ZAD::kVertexMeshMagic);
    put(1);
    put(nVertices);
    put(0);
    for (uint32_t i = 0; i < nVertices * 2; ++i) {
        float f = float(i % 7) / 6.0f;
        uint32_t w;
        std::memcpy(&w, &f, 4);
        put(w);
    }
    return b;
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
    // The animation is played on a mesh the mesh loader accepted, of the
    // animation's own vertex count (the loader takes 1 to 65,536), so that
    // the segment builder runs on accepted animations; counts the loader
    // refuses are tried against the square of the seeds (4 vertices).
    uint32_t nVertices = 0;
    if (nSize >= 16)
        std::memcpy(&nVertices, pData + 12, 4);
    if (nVertices == 0 || nVertices > 65536u)
        nVertices = 4;
    std::vector<uint8_t> meshFile = MeshFile(nVertices);
    ZUB::RCPtr<ZUB::IBlock> pMeshBlock;
    ZUB::RCPtr<ZUB::IReadStream> pMeshStream = StreamOver(pMeshBlock, meshFile);
    ZUB::RCPtr<ZAD::VertexMesh> pTarget(new ZAD::VertexMesh);
    if (!pMeshStream || !pTarget->Load(pMeshStream.Get(), "target.vmsh"))
        __builtin_trap(); // a well-formed mesh file is always taken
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
