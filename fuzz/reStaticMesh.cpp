// Static mesh and mesh stream container files from outside: the reader
// checks every block, count and index against the file, and an accepted
// file is converted into device vertices (one and two copies) and indices
// as a load does.
#include <cstdint>
#include <string>
#include <vector>

#include "ZAD/mesh/reMesh.h"
#include "ZAD/mesh/reStaticMesh.h"
#include "ZUB/fs/fsBlockStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    std::vector<uint8_t> bytes(pData, pData + nSize);
    ZUB::RCPtr<ZUB::IBlock> pBlock;
    ZUB::RCPtr<ZUB::IReadStream> pStream;
    if (ZUB::CreateStaticMemBlock(pBlock, bytes.data(), uint32_t(bytes.size())) ||
        ZUB::CreateReadBlockStream(pStream, pBlock))
        return 0;
    ZAD::StaticMeshSource src;
    if (!ZAD::ParseStaticMesh(pStream.Get(), "fuzz.smsh", src))
        return 0;
    for (int32_t nCopies : {1, 2}) {
        std::vector<uint8_t> vertices;
        std::vector<uint16_t> indices;
        if (ZAD::BuildStaticVertices(src, nCopies, vertices))
            ZAD::BuildStaticIndices(src, nCopies, indices);
    }
    return 0;
}
