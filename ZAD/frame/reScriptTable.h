// The renderer's script table "zad" and the option handling beside it.
//
// Scripts read the display modes, the desktop size and hardware facts, ask
// for video-mode changes (the engine's request, applied by the frame on the
// device thread, which reports the outcome through the change status) and ask for shaders,
// textures or every renderer option to be reloaded. The table's functions
// only read cached values, set flags and counters, or hand requests over,
// so they may run on the script thread.
//
// ApplyRendererOptions runs once a frame on the main thread: each renderer
// option whose changed flag is set (or every option after zad.Reload) is
// applied, and the flags are cleared. CallApplyOptions runs the game's
// script function ApplyOptions at engine start.
//
// InstallRendererScripts files the renderer's registration functions
// ("DTM", "zad" and the texture globals) into the script host's
// registration steps; the render backend does it when it is made.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "Platform/ptWindow.h"
#include "extern/lua/lua.hpp"

namespace ZOK {
class LuaInt;
}

namespace ZAD {

extern ZOK::LuaInt g_Wireframe; // "zad.Wireframe": the fill mode, applied each frame

struct VideoMode {
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nColorBits = 0;
    std::vector<int> m_RefreshRates; // ascending, no duplicates
};

// The display's modes: index -1 is the current setting, 0, 1, ... the
// modes; false past the last. The primary display (SDL) unless replaced.
using DisplayModeSource = std::function<bool(int nIndex, Platform::DisplayMode& mode)>;
// An empty source restores the display's.
void SetDisplayModeSource(DisplayModeSource source);

// The modes at least min width x min height in one of the allowed colour
// depths, one record per size and depth with its refresh rates, sorted by
// depth, width, height.
std::vector<VideoMode> EnumVideoModes(int nMinWidth, int nMinHeight, const std::vector<int>& depths);

// Bumped by zad.ReloadShaders and by a change of zad.RenderPath: renderers
// that keep shaders fetch them again when it moved.
uint32_t GetShaderGeneration();
void BumpShaderGeneration();
// The values the frame derived from the options at the last apply.
int GetEffectiveShadowmap();
int GetEffectiveWaterReflection();
int GetFrameMaxInstances();

void CallApplyOptions();
void ApplyRendererOptions();

// The settings file whose "Precompile" section lists the classes that
// game.PrecompileShaders builds shaders for.
constexpr const char* kShaderSettingsFile = "shaders.ini";
// On the device thread, once a frame: when game.PrecompileShaders asked
// since the last call, builds every recorded shader key (failures logged)
// and returns true.
bool ServePrecompileRequest();

// Registers the table "zad".
void RegisterZadLua(lua_State* L);
void InstallRendererScripts();

} // namespace ZAD
