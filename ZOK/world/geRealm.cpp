#include "ZOK/world/geRealm.h"

#include "ZOK/pathfinding/pfConfig.h"
#include "ZOK/pathfinding/pfPath.h"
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
    DeletePathfinders();
    delete m_pMap;
    m_pMap = nullptr;
    delete m_pPathfindConfig;
    m_pPathfindConfig = nullptr;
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

void Realm::SetPathfindConfig(PathfindConfig* pConfig)
{
    if (pConfig != m_pPathfindConfig)
        delete m_pPathfindConfig;
    m_pPathfindConfig = pConfig;
}

void Realm::DeletePathfinders()
{
    delete m_pStraightLinePF;
    delete m_pDestlockPF;
    if (!m_pDestlockPF)
        delete m_pAStarPF;
    m_pStraightLinePF = m_pAStarPF = m_pDestlockPF = nullptr;
}

void Realm::SetPathfinders(IPathfinder* pStraightLine, IPathfinder* pAStar, IPathfinder* pDestlock)
{
    if (pStraightLine == m_pStraightLinePF && pAStar == m_pAStarPF && pDestlock == m_pDestlockPF)
        return;
    DeletePathfinders();
    m_pStraightLinePF = pStraightLine;
    m_pAStarPF = pAStar;
    m_pDestlockPF = pDestlock;
}

void Realm::SetSceneParams(SceneParams* pSceneParams)
{
    if (pSceneParams != m_pSceneParams)
        delete m_pSceneParams;
    m_pSceneParams = pSceneParams;
}

} // namespace ZOK
