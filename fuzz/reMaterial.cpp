// Reads arbitrary bytes as a material file: texture names, properties,
// shaders and sub-materials. Reading ends in a material or a refusal, with
// no more sub-materials than the limit, never in a crash.
#include "ZAD/shaders/reMaterial.h"
#include "fuzz/fuzzTempRoot.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    static bool s_bQuiet = (ZUB::Debug::SetCategoryEnabled("Debug", false), true);
    (void)s_bQuiet;
    FuzzTest::WriteFile("Models/in.xml", pData, nSize);
    ZAD::MaterialPersist persist;
    persist.m_BaseFolder = "Models/";
    if (ZAD::LoadMaterialFile("Models/in.xml", persist) && persist.m_Subs.size() > ZAD::kMaxSubMaterials)
        std::abort();
    return 0;
}
