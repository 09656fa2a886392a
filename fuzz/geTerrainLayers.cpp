// Reads arbitrary bytes as each terrain layer file of a 33 x 33 terrain,
// stored raw or inside an "LZIS" page-compressed block (the first byte of
// the input picks): both height layers, with and without XOR, the water
// heights (resampled when their size differs) and the type map. A file that
// loads is saved again; nothing may crash, and the terrain keeps its size.
//
// VELLORA_FUZZ_WRITE_SEEDS=<folder> writes the seed corpus there (each
// layer as the engine saves it, raw and "LZIS", behind its picking byte)
// and exits.
#include "ZOK/world/geTerrain.h"
#include "ZUB/fs/fsLzis.h"
#include "fuzz/fuzzTempRoot.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

void WriteSeeds(const std::string& folder)
{
    ZOK::Terrain terrain;
    terrain.Allocate(33, 33);
    const struct {
        const char* szName;
        uint8_t nPick;
        bool (*save)(const ZOK::Terrain&, const char*);
    } aSeeds[] = {
        {"visible_lzis", 0, [](const ZOK::Terrain& t, const char* sz) { return t.SaveHeightMap(sz, false); }},
        {"xor_lzis", 1, [](const ZOK::Terrain& t, const char* sz) { return t.SaveHeightMap(sz, true); }},
        {"visible_raw", 0, [](const ZOK::Terrain& t, const char* sz) { return t.SaveHeightMapRaw(sz, true); }},
        {"base_raw", 2, [](const ZOK::Terrain& t, const char* sz) { return t.SaveHeightMapRaw(sz, false); }},
        {"water", 3, [](const ZOK::Terrain& t, const char* sz) { return t.SaveWaterMap(sz); }},
        {"type", 4, [](const ZOK::Terrain& t, const char* sz) { return t.SaveTypeMap(sz); }},
    };
    for (const auto& seed : aSeeds) {
        FuzzTest::TempRoot();
        if (!seed.save(terrain, "seed.out"))
            std::abort();
        std::ifstream in(FuzzTest::NativePath("seed.out"), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream out(folder + "/" + seed.szName, std::ios::binary);
        out.put(char(seed.nPick));
        out << bytes;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* szFolder = std::getenv("VELLORA_FUZZ_WRITE_SEEDS")) {
        WriteSeeds(szFolder);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    static ZOK::Terrain* s_pTerrain = [] {
        auto* p = new ZOK::Terrain();
        p->Allocate(33, 33);
        return p;
    }();
    if (nSize == 0)
        return 0;
    const uint8_t nPick = pData[0];
    FuzzTest::WriteFile("in.layer", pData + 1, nSize - 1);
    switch (nPick % 5) {
    case 0:
        s_pTerrain->LoadHeightMap("in.layer", false, true);
        break;
    case 1:
        s_pTerrain->LoadHeightMap("in.layer", true, true);
        break;
    case 2:
        s_pTerrain->LoadHeightMap("in.layer", false, false);
        break;
    case 3:
        s_pTerrain->LoadWaterMap("in.layer");
        s_pTerrain->SaveWaterMap("out.water");
        break;
    default:
        s_pTerrain->LoadTypeMap("in.layer");
        s_pTerrain->SaveTypeMap("out.type");
        break;
    }
    s_pTerrain->SaveHeightMap("out.terrain", false);
    if (s_pTerrain->GetWidth() != 33 || s_pTerrain->GetHeight() != 33)
        std::abort();
    return 0;
}
