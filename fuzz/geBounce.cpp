// Reads arbitrary bytes as a bounce controller's 56-byte persistence string
// (shorter inputs are padded with zeros, longer ones cut) and runs a few
// steps over a hilly 33 x 33 terrain and an empty object map: every value
// may be NaN, infinite or huge, and no step may crash or misbehave.
#include "ZOK/objects/geBounceController.h"
#include "ZOK/world/geMap.h"
#include "ZOK/world/geTerrain.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    static ZOK::Terrain* s_pTerrain = [] {
        auto* p = new ZOK::Terrain();
        p->Allocate(33, 33);
        uint16_t* pHeights = p->GetVisibleHeights();
        for (int y = 0; y < 33; ++y)
            for (int x = 0; x < 33; ++x)
                pHeights[x + y * 33] = static_cast<uint16_t>(((x * 37) ^ (y * 91)) % 2000);
        return p;
    }();
    static ZOK::CMap* s_pMap = ZOK::CreateMap(ZUB::Point(6400, 6400));

    std::string bytes(ZOK::BounceController::kPersistSize, '\0');
    std::memcpy(bytes.data(), pData, nSize < bytes.size() ? nSize : bytes.size());
    ZOK::BounceController c;
    if (!c.FromPersistString(bytes.data(), bytes.size()))
        std::abort();
    for (int i = 0; i < 4; ++i)
        ZOK::SimulateBounceStep(c, s_pTerrain, s_pMap);
    if (c.ToPersistString().size() != ZOK::BounceController::kPersistSize)
        std::abort();
    return 0;
}
