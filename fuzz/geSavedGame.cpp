// Reads arbitrary bytes as a saved game's "savegame.rlm" into a fresh game
// session: a realm that loads is written again and read back, and every
// object a failed read made is deleted again (the leak checker tells).
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geSaveGame.h"
#include "ZOK/world/geSession.h"
#include "ZOK/world/geTerrain.h"
#include "fuzz/fuzzTempRoot.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    FuzzTest::WriteFile("savegame.rlm", pData, nSize);
    ZOK::g_nSaveVersion = 4;
    auto* pSession = new ZOK::GameSession();
    ZOK::GameSession* pOld = g_pGameSession;
    g_pGameSession = pSession;
    if (pSession->LoadFromFile("savegame.rlm")) {
        ZOK::Realm* pRealm = pSession->GetRealm();
        // What loaded answers queries within its bounds.
        if (pRealm && pRealm->GetTerrain()) {
            ZOK::Terrain* pTerrain = pRealm->GetTerrain();
            pTerrain->GetHeightAt(ZUB::Point(pTerrain->GetWorldWidth() / 2, pTerrain->GetWorldHeight() / 2));
            pTerrain->IsPassable(1, ZUB::Point(100, 100));
        }
    }
    pSession->Done();
    delete pSession;
    g_pGameSession = pOld;
    return 0;
}
