// Scene parameters: the scripts' "game" functions that ramp a realm's fog,
// sun, colours, sky, environment map and post-processing values over game
// time, and the renderer's once-per-frame reading of them into its render
// state (fog, colours, sun direction, effect vectors), the camera's far
// plane and fields of view, the clear colour and the pending sky and
// environment-map changes.
//
// Every ramp is read and written under the scene parameters' own lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

struct lua_State;

namespace ZOK {
class SceneParams;
}

namespace ZAD {

struct CameraRecord;
class RenderState;

// The scene parameters the script functions change: the current realm's,
// or those a test gives (null goes back to the realm's).
ZOK::SceneParams* GetScriptSceneParams();
void SetScriptSceneParams(ZOK::SceneParams* pParams);

void RegisterSceneParamsLua(lua_State* L);

// (w x target + 1000 x base - w x base) / 1000, clamped to 0..255.
uint8_t BlendChannel(int nWeight, int nTarget, int nBase);
// The sun colour drawn towards the target by the pulse of
// zad.SunPulseStrength over zad.SunPulsePeriod; alpha 255.
uint32_t SunPulseColor(uint32_t nSun, uint32_t nTarget, uint32_t nTick);

struct SceneApply {
    // In.
    int32_t m_nGameTime = 0;
    uint32_t m_nVisualTime = 0;
    uint32_t m_nTick = 0;
    int m_nTargetWidth = 1024;
    int m_nTargetHeight = 768;
    CameraRecord* m_pCamera = nullptr;
    // Called for a pending sky change (name, fade ms, opacity) and a water
    // change (name, fade ms); may be empty.
    std::function<void(const char*, int, int)> m_LoadSky;
    std::function<void(const char*, int)> m_SetWater;
    // Out.
    bool m_bHeightFogChanged = false;
};

// Set by the terrain's water-level update (on the device thread): the next
// ApplySceneParams (on the building thread) marks the height fog changed,
// so the objects' height fog follows a water edit.
extern std::atomic<bool> g_bForceHeightFogChanged;

// Evaluates the parameters at the game time into the render state.
void ApplySceneParams(ZOK::SceneParams& params, RenderState& state, SceneApply& apply);

} // namespace ZAD
