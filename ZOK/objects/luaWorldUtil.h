// World, picking, particle and utility functions of the scripts: realm
// switching, clearing and lowering the world, walkable heights, ray tests
// against obstacles, free summoning points, turning towards a point,
// picking under the mouse, particle effects, cursors and the script error
// helpers.
//
// Picking and particles belong to the renderer, which reaches them through
// the two interfaces below. Until it installs its own, no pick hits
// anything and the particle manager is a stand-in that knows the names it
// is given (none at the start).
//
// Everything here runs where scripts run, under the game lock.
#pragma once

#include <string>
#include <vector>

#include "ZUB/core/crPoint.h"
#include "extern/lua/lua.hpp"

namespace ZOK {

class GameObject;

// What the renderer's picking found at a screen position.
struct PickResult {
    GameObject* m_pObject = nullptr; // the nearest object hit
    GameObject* m_pSecond = nullptr; // the second object the picking reports
    bool m_bHit = false;             // anything (an object or the ground) was hit
    ZUB::Point m_Hit{0, 0, ZUB::kNoZ};
};

class IWorldPicker {
public:
    virtual ~IWorldPicker() = default;
    // Picks at the screen position: with bSelection only selectable, visible
    // objects count; with bWalkable the walkable surfaces are looked for.
    virtual void PickAtScreen(int nX, int nY, bool bSelection, bool bWalkable, PickResult& out) = 0;
    // The ground point under the screen position; false when there is none.
    virtual bool ScreenToTerrain(int nX, int nY, ZUB::Point& out) = 0;
};
// Null: no pick hits anything.
void SetWorldPicker(IWorldPicker* pPicker);
IWorldPicker* GetWorldPicker();

class IParticleManager {
public:
    virtual ~IParticleManager() = default;
    // Creates a particle system of that name at the position (renderer
    // units); false for a name the manager does not know.
    virtual bool CreateSystem(const char* szName, const ZUB::Vec3F& pos) = 0;
    virtual void SetDetail(int nLevel) = 0;
};
// The manager in use: the renderer's, or the stand-in.
IParticleManager* GetParticleManager();
void SetParticleManager(IParticleManager* pManager);

// STAND-IN for the renderer's particle manager: knows the names it is
// given, records the systems made and the detail level.
class StandInParticleManager final : public IParticleManager {
public:
    bool CreateSystem(const char* szName, const ZUB::Vec3F& pos) override;
    void SetDetail(int nLevel) override { m_nDetail = nLevel; }

    std::vector<std::string> m_KnownNames;
    std::vector<std::pair<std::string, ZUB::Vec3F>> m_Created;
    int m_nDetail = 0;
};
StandInParticleManager& GetStandInParticleManager();

// The functions of "game" and the globals.
void RegisterWorldUtilGameLua(lua_State* L);
void RegisterWorldUtilGlobalsLua(lua_State* L);

} // namespace ZOK
