// Runs arbitrary bytes as a realm's "mapdata.lua" in its sandbox: the run
// must end (instruction and heap limits) and give sizes the terrain takes
// or the defaults, never touch the game's own script state, never crash.
#include "ZOK/world/geTerrain.h"
#include "fuzz/fuzzTempRoot.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    FuzzTest::WriteFile("mapdata.lua", pData, nSize);
    const ZOK::Terrain::MapData data = ZOK::Terrain::ReadMapData("mapdata.lua");
    if (data.m_nWidth < 0 || data.m_nHeight < 0)
        std::abort();
    // Whatever size it asks for, the terrain either takes it or refuses it
    // at once; only small sizes are actually allocated here.
    if (ZOK::Terrain::EstimateBytes(data.m_nWidth, data.m_nHeight) <= (8u << 20)) {
        static ZOK::Terrain* s_pTerrain = new ZOK::Terrain();
        s_pTerrain->Allocate(data.m_nWidth, data.m_nHeight);
    }
    return 0;
}
