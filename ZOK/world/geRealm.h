// The realm as the game loop sees it: the folder it was created from, the
// diplomacy between its players, the flag it raises while it is being torn
// down, and the world it owns: its terrain, object map, scene parameters,
// pathfinding settings and pathfinders (each null until the realm loader
// makes it). Deleting the realm deletes them in the order scene parameters,
// pathfinders (straight-line, then destination-lock, which deletes the A*
// it wraps), map (with every object it holds), pathfinding settings,
// terrain, then the diplomacy.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "ZOK/objects/geDiplomacy.h"
#include "ZUB/core/crPersist.h"

namespace ZOK {

class CMap;
class IPathfinder;
class SceneParams;
class Terrain;
struct PathfindConfig;

class Realm : public ZUB::IPersistent {
public:
    static constexpr uint32_t kClassTag = ZUB::MakePersistTag("city");

    explicit Realm(const char* szFolder) : m_Folder(szFolder ? szFolder : ""), m_pDiplomacy(CreateDiplomacy()) {}
    ~Realm() override;
    Realm(const Realm&) = delete;
    Realm& operator=(const Realm&) = delete;

    // The folder path, ending in "/".
    const std::string& GetFolder() const { return m_Folder; }
    // The base name of the realm's data files.
    const char* GetFilesName() const { return "realm"; }
    // Set while the realm is being destroyed; scripts ask through
    // IsShuttingDown.
    bool IsTearingDown() const { return m_bTearingDown.load(std::memory_order_relaxed); }
    void SetTearingDown(bool bOn) { m_bTearingDown.store(bOn, std::memory_order_relaxed); }
    // The relations between the players; owned.
    IDiplomacy* GetDiplomacy() const { return m_pDiplomacy.get(); }

    // The realm's saved-game section. Saving the realm's world (terrain,
    // map, scene parameters) comes with the realm loader; until then the
    // section is refused with "Persist Error".
    ZUB::ErrorCategory Persist(ZUB::IPersistStream* pStream) override;
    uint32_t GetClassTag() override { return kClassTag; }

    Terrain* GetTerrain() const { return m_pTerrain; }
    CMap* GetMap() const { return m_pMap; }
    SceneParams* GetSceneParams() const { return m_pSceneParams; }
    // Each takes ownership and deletes what it replaces.
    void SetTerrain(Terrain* pTerrain);
    void SetMap(CMap* pMap);
    void SetSceneParams(SceneParams* pSceneParams);

    PathfindConfig* GetPathfindConfig() const { return m_pPathfindConfig; }
    void SetPathfindConfig(PathfindConfig* pConfig);
    IPathfinder* GetStraightLinePF() const { return m_pStraightLinePF; }
    IPathfinder* GetAStarPF() const { return m_pAStarPF; }
    IPathfinder* GetDestlockPF() const { return m_pDestlockPF; }
    // Replaces the three pathfinders, deleting those held before unless the
    // same three are given. The realm owns the straight-line and the
    // destination-lock pathfinder, which owns the A* it wraps (given here
    // too); without a destination-lock pathfinder the realm owns the A*.
    void SetPathfinders(IPathfinder* pStraightLine, IPathfinder* pAStar, IPathfinder* pDestlock);

private:
    void DeletePathfinders();

    std::string m_Folder;
    std::atomic<bool> m_bTearingDown{false};
    std::unique_ptr<Diplomacy> m_pDiplomacy;
    Terrain* m_pTerrain = nullptr;
    CMap* m_pMap = nullptr;
    SceneParams* m_pSceneParams = nullptr;
    PathfindConfig* m_pPathfindConfig = nullptr;
    IPathfinder* m_pStraightLinePF = nullptr;
    IPathfinder* m_pAStarPF = nullptr;
    IPathfinder* m_pDestlockPF = nullptr;
};

} // namespace ZOK
