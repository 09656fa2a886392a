// World, picking, particle and utility functions of the scripts: realm
// switching, clearing and lowering the world, walkable heights, ray tests
// against obstacles, free summoning points, turning towards a point,
// picking under the mouse, particle effects, cursors and the script error
// helpers.
//
// Picking, particles, the camera offset and the renderer's start belong to
// the renderer, which reaches them through the interfaces below. Until it
// installs its own, no pick hits anything, the camera offset goes nowhere,
// the particle manager is a stand-in that knows the names it is given (none
// at the start) and the engine start is a stand-in that records the
// settings it was given.
//
// Everything here runs where scripts run, under the game lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ZUB/core/crPoint.h"
#include "extern/lua/lua.hpp"

namespace ZUB {
class Profiler;
}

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
    // The level SetDetail stored (the manager may clamp it).
    virtual int GetDetail() const = 0;
    // Reads every particle system description again; live systems take
    // the new descriptions.
    virtual void ReloadAll() = 0;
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
    int GetDetail() const override { return m_nDetail; }
    void ReloadAll() override { ++m_nReloads; }

    std::vector<std::string> m_KnownNames;
    std::vector<std::pair<std::string, ZUB::Vec3F>> m_Created;
    int m_nDetail = 0;
    int m_nReloads = 0;
};
StandInParticleManager& GetStandInParticleManager();

// The renderer's current camera, as far as the scripts move it.
class IRenderCamera {
public:
    virtual ~IRenderCamera() = default;
    // The screen-space offset of the view, in fractions of the view size.
    virtual void SetScreenOffset(float fX, float fY) = 0;
};
// Null: SetCameraOffset does nothing.
void SetRenderCamera(IRenderCamera* pCamera);
IRenderCamera* GetRenderCamera();

// The profiler the program runs; null when there is none (ResetProfile then
// does nothing).
void SetEngineProfiler(ZUB::Profiler* pProfiler);
ZUB::Profiler* GetEngineProfiler();

// What the renderer's start decides of its window settings.
struct RenderStartSettings {
    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;
    // Mesh vertex and index buffers, then their chunks, in bytes.
    int32_t m_aBufferSizes[4] = {};
    // The window icon's resource id.
    int32_t m_nIconId = 0;
};

class IRenderEngineStarter {
public:
    virtual ~IRenderEngineStarter() = default;
    // Creates the renderer's engine and makes it the global one.
    virtual void CreateEngine() = 0;
    // Fills the settings from the configuration's "Engine" section; the
    // buffer sizes hold the defaults on entry and a key absent or 0 keeps
    // them; the icon id is cleared.
    virtual void ReadSettings(RenderStartSettings& settings) = 0;
    // Starts the engine with the settings; false when it cannot.
    virtual bool Start(const RenderStartSettings& settings) = 0;
};

// STAND-IN for the renderer's start: reads "Width" and "Height" of the
// "Engine" section (when present), keeps the buffer sizes, and records the
// engines created and the settings started with.
class StandInRenderEngineStarter final : public IRenderEngineStarter {
public:
    void CreateEngine() override { ++m_nEnginesCreated; }
    void ReadSettings(RenderStartSettings& settings) override;
    bool Start(const RenderStartSettings& settings) override;

    int m_nEnginesCreated = 0;
    std::vector<RenderStartSettings> m_Started;
};
StandInRenderEngineStarter& GetStandInRenderEngineStarter();
// The starter in use: the renderer's, or the stand-in.
IRenderEngineStarter* GetRenderEngineStarter();
void SetRenderEngineStarter(IRenderEngineStarter* pStarter);

// The functions of "game" and the globals.
void RegisterWorldUtilGameLua(lua_State* L);
void RegisterWorldUtilGlobalsLua(lua_State* L);

} // namespace ZOK
