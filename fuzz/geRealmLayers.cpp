// Reads arbitrary bytes as the layer files of a realm folder, loaded the
// way a realm loads them (Terrain::Load with the folder's files): the
// height, visible-height, water and type files of a 33 x 33 terrain whose
// mapdata.lua is fixed (the first input byte picks whether the visible
// layer is stored through XOR). The rest of the input is cut into the four
// files, each behind a 16-bit little-endian length; the last takes what
// remains. Nothing may crash, the terrain keeps the size mapdata.lua gives
// it, and a refused layer is left empty. The seeds hold layers as the
// engine saves them, page-compressed and raw.
#include "ZOK/world/geTerrain.h"
#include "fuzz/fuzzTempRoot.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize == 0)
        return 0;
    const bool bXOR = (pData[0] & 1) != 0;
    ++pData;
    --nSize;
    FuzzTest::TempRoot();
    const std::string mapdata =
        std::string("game.mapdata = {Width = 33, Height = 33, XORed = ") + (bXOR ? "1" : "0") + "}";
    FuzzTest::WriteFile("r/mapdata.lua", reinterpret_cast<const uint8_t*>(mapdata.data()), mapdata.size());
    const char* const aNames[] = {"r/x.terrain", "r/x.visible.terrain", "r/x.water", "r/x.type"};
    for (size_t i = 0; i < 4; ++i) {
        size_t nPart = nSize;
        if (i < 3) {
            if (nSize < 2) {
                nPart = 0;
            } else {
                nPart = std::min<size_t>(nSize - 2, size_t(pData[0]) | size_t(pData[1]) << 8);
                pData += 2;
                nSize -= 2;
            }
        }
        FuzzTest::WriteFile(aNames[i], pData, nPart);
        pData += nPart;
        nSize -= nPart;
    }
    ZOK::TerrainFiles files;
    files.m_Terrain = aNames[0];
    files.m_Visible = aNames[1];
    files.m_Water = aNames[2];
    files.m_Type = aNames[3];
    ZOK::Terrain terrain;
    terrain.Load(files);
    if (terrain.GetWidth() != 33 || terrain.GetHeight() != 33)
        std::abort();
    return 0;
}
