// Reads arbitrary bytes as a realm's terrain pack ("terrain.hpk") into the
// vertex cache of a 49 x 49 terrain (3 x 3 patches: one level-of-detail
// block, water slots with padding): a cache that loads must have passed
// every check against the terrain, one that does not changes nothing, and
// the pack is closed either way.
#include "ZAD/config/reConfigVars.h"
#include "ZAD/terrain/trTerrain.h"
#include "ZAD/terrain/trTerrainPack.h"
#include "ZAD/terrain/trTerrainVb.h"
#include "ZOK/world/geTerrain.h"
#include "fuzz/fuzzTempRoot.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    FuzzTest::WriteFile("realm/terrain.hpk", pData, nSize);
    static ZOK::Terrain* s_pTerrain = [] {
        auto* p = new ZOK::Terrain();
        if (!p->Allocate(49, 49))
            std::abort();
        for (int y = 0; y < 49; ++y)
            for (int x = 0; x < 49; ++x)
                p->GetVisibleHeights()[x + y * 49] = uint16_t(1000 + 37 * x + 11 * y);
        uint16_t* w = p->GetWaterHeights();
        for (int i = 0; i < p->GetWaterWidth() * p->GetWaterHeight(); ++i)
            w[i] = uint16_t(1200 + 50 * (i % 7));
        return p;
    }();
    static ZAD::Terrain* s_pRender = [] {
        ZAD::g_BuildTerrainLOD.m_nValue = 1;
        return new ZAD::Terrain(*s_pTerrain, nullptr);
    }();
    const std::vector<uint8_t> lod = s_pRender->GetLodRecords();
    const std::vector<uint32_t> water = s_pRender->GetWaterWords();
    if (s_pRender->LoadVertexCache("realm/")) {
        if (s_pRender->GetLodRecords() != lod || s_pRender->GetWaterWords() != water)
            std::abort();
    } else {
        std::vector<uint8_t> bytes(water.size() * 4);
        for (size_t i = 0; i < water.size(); ++i)
            for (int b = 0; b < 4; ++b)
                bytes[i * 4 + b] = uint8_t(s_pRender->GetWaterWords()[i] >> (8 * b));
        if (s_pRender->GetLodRecords().size() != lod.size() ||
            !ZAD::TerrainVb::CacheMatchesTerrain(*s_pTerrain, ZAD::g_LODSkirts.m_nValue,
                                                 s_pRender->GetLodRecords(), bytes))
            std::abort();
    }
    if (ZAD::GetTerrainPackOpenCount() != 0)
        std::abort();
    return 0;
}
