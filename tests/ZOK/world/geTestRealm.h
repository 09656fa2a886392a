// A game session, made the global one, whose realm holds a map of the given
// world size (and a terrain when one is given), with the walkable surfaces
// bound to it: objects file themselves in that map when they move. The session, realm, map and their objects go at
// the end of the scope.
#pragma once

#include "ZOK/world/geMap.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geSession.h"
#include "ZOK/world/geTerrain.h"
#include "ZOK/world/geWalkable.h"

namespace ZOKTest {

class RealmSession {
public:
    explicit RealmSession(const ZUB::Point& size, ZOK::Terrain* pTerrain = nullptr)
    {
        g_pGameSession = new ZOK::GameSession();
        ZOK::Realm* pRealm = new ZOK::Realm("");
        pRealm->SetTerrain(pTerrain);
        pRealm->SetMap(ZOK::CreateMap(size));
        g_pGameSession->Init(pRealm);
        m_pMap = pRealm->GetMap();
        ZOK::WalkableSurfaces::Init(pRealm);
    }
    ~RealmSession()
    {
        ZOK::WalkableSurfaces::Shutdown();
        g_pGameSession->Done();
        delete g_pGameSession;
        g_pGameSession = nullptr;
    }
    RealmSession(const RealmSession&) = delete;
    RealmSession& operator=(const RealmSession&) = delete;

    ZOK::CMap* GetMap() const { return m_pMap; }

private:
    ZOK::CMap* m_pMap = nullptr;
};

} // namespace ZOKTest
