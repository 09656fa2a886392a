// A realm: one playable map. It is made from a folder of terrain files
// (Load, through the loading constructor) or filled from a saved game
// ('city', through the persistence factory's empty realm), and owns the
// world built from them: terrain, object map, scene parameters, the
// pathfinding settings and the three pathfinders, and the diplomacy.
//
// Loading, in order: the folder is listed; ".terrain" (required),
// ".visible.terrain" (else the ".terrain" file), ".type" (required), the
// four ".grid" files (reported when one is missing) and ".water" are found
// by the part of a file's name from its first dot; the terrain loads from
// them, its grids are rebuilt from heights and water (unless [System]
// FastStartup skips passability); then the map for the world's size, the
// scene parameters of a folder realm, and the pathfinders. A realm whose
// required file is missing has no terrain and never starts; its error is
// kept for the game state.
//
// Passability edits can be suspended: callers then collect areas into the
// pending box, and resuming reapplies object surfaces over it.
//
// Deleting the realm deletes, in order, the scene parameters, the
// pathfinders (straight-line, then destination-lock, which deletes the A*
// it wraps), the map (with every object it holds), the pathfinding
// settings, the terrain, then the diplomacy.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "ZOK/objects/geDiplomacy.h"
#include "ZUB/core/crBox.h"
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

    // kLoad loads the folder (Load); kEmpty only stores it (the saved-game
    // factory and realms built by hand).
    enum Mode { kEmpty, kLoad };
    explicit Realm(const char* szFolder, Mode nMode = kEmpty);
    ~Realm() override;
    Realm(const Realm&) = delete;
    Realm& operator=(const Realm&) = delete;

    // The folder path, ending in "/".
    const std::string& GetFolder() const { return m_Folder; }
    // Replaces the folder path (the scripts' game.SetRealmFolder).
    void SetFolder(const std::string& folder) { m_Folder = folder; }
    // The name of the folder's ".terrain" file up to its first dot.
    const std::string& GetFilesName() const { return m_FilesName; }
    // Loads the folder; "Realm Error" with the reason in the thread's error
    // slot (also kept, GetLoadError) when a required file is missing.
    ZUB::ErrorCategory Load(const char* szFolder);
    const std::string& GetLoadError() const { return m_LoadError; }
    // (0, 0) to the world size; the inner bounds are 1000 units inside.
    ZUB::Box GetTerrainBounds() const;
    ZUB::Box GetInnerTerrainBounds() const;

    // Passability edits: while suspended, areas collect in the pending box;
    // resuming reapplies the surfaces over the box (the pending box when it
    // is empty) grown by the largest surface reach. With [System]
    // NoPassability edits stay suspended.
    void SuspendPassEdits();
    void AddToPendingPassBox(const ZUB::Box& box);
    void ResumePassEdits(const ZUB::Box& box);
    bool IsPassEditsSuspended() const { return m_bPassEditsSuspended; }
    const ZUB::Box& GetPendingPassBox() const { return m_PendingPassBox; }
    // After the terrain under objects changed: rebuilds passability over
    // the box (flags with a passability kind), re-stamps the objects' walk
    // surfaces, then the other kinds in ascending stamp order, and tells
    // the pathfinders.
    void ReapplySurfaces(const ZUB::Box& box, uint32_t nFlags, int32_t nMinStamp);
    // Set while the realm is being destroyed; scripts ask through
    // IsShuttingDown.
    bool IsTearingDown() const { return m_bTearingDown.load(std::memory_order_relaxed); }
    void SetTearingDown(bool bOn) { m_bTearingDown.store(bOn, std::memory_order_relaxed); }
    // The relations between the players; owned.
    IDiplomacy* GetDiplomacy() const { return m_pDiplomacy.get(); }

    // The realm's saved-game section: the terrain, the map, the folder, the
    // suspension flag, the three pathfinders, the scene parameters and the
    // diplomacy, then the editor's object groups (none in this build).
    // Reading checks every object before the realm takes any.
    ZUB::ErrorCategory Persist(ZUB::IPersistStream* pStream) override;
    // The editor's group maps, by handle (with the realm).
    ZUB::ErrorCategory PersistEditorGroups(ZUB::IPersistStream* pStream);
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

    // The factory's creator: an empty realm.
    static ZUB::IPersistent* Create();

private:
    void DeletePathfinders();
    // The pathfinding settings from "data/pathfind.lua" over the terrain.
    void MakePathfindConfig();

    std::string m_Folder;
    std::string m_FilesName;
    std::string m_LoadError;
    bool m_bPassEditsSuspended = false;
    ZUB::Box m_PendingPassBox;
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
