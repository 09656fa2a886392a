#include "ZOK/world/geRealm.h"

#include "ZOK/world/geMap.h"
#include "ZOK/world/geSceneParams.h"
#include "ZOK/world/geTerrain.h"

namespace ZOK {

// The map stays reachable through the realm while it deletes its objects:
// their destructors take themselves out of the current realm's map.
Realm::~Realm()
{
    SetTearingDown(true);
    delete m_pSceneParams;
    m_pSceneParams = nullptr;
    delete m_pMap;
    m_pMap = nullptr;
    delete m_pTerrain;
    m_pTerrain = nullptr;
}

ZUB::ErrorCategory Realm::Persist(ZUB::IPersistStream*)
{
    return ZUB::SetError(ZUB::g_szPersistError, "realm: the realm's world cannot be saved or loaded yet");
}

void Realm::SetTerrain(Terrain* pTerrain)
{
    if (pTerrain != m_pTerrain)
        delete m_pTerrain;
    m_pTerrain = pTerrain;
}

void Realm::SetMap(CMap* pMap)
{
    if (pMap != m_pMap)
        delete m_pMap;
    m_pMap = pMap;
}

void Realm::SetSceneParams(SceneParams* pSceneParams)
{
    if (pSceneParams != m_pSceneParams)
        delete m_pSceneParams;
    m_pSceneParams = pSceneParams;
}

} // namespace ZOK
