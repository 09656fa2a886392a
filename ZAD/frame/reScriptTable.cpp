/*
 * Connects scripts to the renderer's settings, display modes and hardware data. Script calls
 * either answer at once or leave something for later: a flag, a changed option or a higher shader
 * generation. Reload's flag is taken by the next ApplyRendererOptions, which turns changed options
 * into effective values, terrain work, a new shader generation and the wireframe state. The
 * precompile flag waits for ServePrecompileRequest, which has to run on the device thread.
 * InstallRendererScripts adds the registration steps that fill the script tables, including those
 * of other renderer parts.
 */
#include "ZAD/frame/reScriptTable.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "ZAD/config/reConfigVars.h"
#include "ZAD/device/crLog.h"
#include "ZAD/frame/reEngine.h"
#include "ZAD/frame/reEngineStats.h"
#include "ZAD/frame/reSky.h"
#include "ZAD/scene/reFramePasses.h"
#include "ZAD/frame/reBillboardGen.h"
#include "ZAD/camera/reCameraScript.h"
#include "ZAD/frame/rePostProcess.h"
#include "ZAD/frame/reReloadLua.h"
#include "ZAD/shadows/reShadowBias.h"
#include "ZAD/device/reDeviceInfo.h"
#include "ZAD/device/reRenderDevice.h"
#include "ZAD/shaders/reShaderCache.h"
#include "ZAD/terrain/trTerrainPack.h"
#include "ZAD/textures/txDynamicTextures.h"
#include "ZAD/textures/txSynthTextures.h"
#include "ZAD/ui/uiCursor.h"
#include "ZAD/ui/uiScriptUIL.h"
#include "ZAD/ui/uiVideo.h"
#include "ZAD/ui/uiTextDraw.h"
#include "ZOK/app/appGameApp.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/lua/luaVars.h"
#include "ZUB/core/crSystem.h"

namespace ZAD {

ZOK::LuaInt g_Wireframe("zad.Wireframe", 0);

namespace {

// While set, this replaces the platform as the source of display modes, including the desktop mode
// asked for with index -1.
DisplayModeSource s_DisplayModes;
// Steps up by one for a render path change, a ReloadShaders call or BumpShaderGeneration, and is
// never set back.
std::atomic<uint32_t> s_nShaderGeneration{0};
// Several Reload calls before the next ApplyRendererOptions count as one, since it is a flag and
// not a counter.
std::atomic<bool> s_bReload{false};
std::atomic<bool> s_bPrecompileRequested{false};
// The value in effect can differ from the option: on the GPU_DX81 class it is 0 while
// zad.Shadowmap keeps what the user chose.
int s_nEffectiveShadowmap = 0;
int s_nEffectiveWaterReflection = 0;
int s_nMaxInstances = 0;
int s_nInitialDesktopWidth = 0;
int s_nInitialDesktopHeight = 0;
bool s_bInitialDesktopKnown = false;

// A negative index means the current desktop mode, and 0 and up walk the list of modes. False
// means there is no such mode, which is how EnumVideoModes finds the end of the list.
bool ReadDisplayMode(int nIndex, Platform::DisplayMode& mode)
{
    if (s_DisplayModes)
        return s_DisplayModes(nIndex, mode);
    return nIndex < 0 ? Platform::GetDesktopDisplayMode(mode) : Platform::GetDisplayMode(nIndex, mode);
}

// The first successful reading is kept for good, so later mode changes don't alter it. After a
// failed reading the flag stays false and the next call tries again.
void RecordInitialDesktop()
{
    if (s_bInitialDesktopKnown)
        return;
    s_bInitialDesktopKnown = Platform::GetDesktopSize(s_nInitialDesktopWidth, s_nInitialDesktopHeight);
}

// Takes an option's changed flag (or the reload flag) and clears it.
bool Changed(ZOK::LuaVar* pVar, bool bReload)
{
    // An option that isn't found counts as unchanged even during a reload.
    if (!pVar)
        return false;
    const bool b = pVar->m_bChanged || bReload;
    // Cleared even when only the reload flag gave the true result, so one change is acted on once.
    // A caller that must leave the change pending has to avoid the call altogether.
    pVar->m_bChanged = false;
    return b;
}

int OptionValue(const char* szName)
{
    // The cast gives null both for an unknown name and for an option that isn't an integer; either
    // way the value is 0.
    auto* p = dynamic_cast<ZOK::LuaInt*>(ZOK::FindLuaVar(szName));
    return p ? p->m_nValue : 0;
}

} // namespace

void SetDisplayModeSource(DisplayModeSource source) { s_DisplayModes = std::move(source); }

// Modes that differ only in refresh rate become one entry. For example, 1920x1080 at 32 bits with
// 60 and 144 Hz gives a single VideoMode with the rates {60, 144}. An empty depth list matches
// nothing, so the result is empty.
std::vector<VideoMode> EnumVideoModes(int nMinWidth, int nMinHeight, const std::vector<int>& depths)
{
    std::vector<VideoMode> modes;
    auto take = [&](const Platform::DisplayMode& m) {
        if (m.m_nWidth < nMinWidth || m.m_nHeight < nMinHeight ||
            std::find(depths.begin(), depths.end(), m.m_nBitsPerPixel) == depths.end())
            return;
        auto it = std::find_if(modes.begin(), modes.end(), [&](const VideoMode& v) {
            return v.m_nWidth == m.m_nWidth && v.m_nHeight == m.m_nHeight && v.m_nColorBits == m.m_nBitsPerPixel;
        });
        if (it == modes.end()) {
            modes.push_back(VideoMode{m.m_nWidth, m.m_nHeight, m.m_nBitsPerPixel, {}});
            // push_back may move the vector's storage, which makes the old iterator invalid, so it
            // is taken again from the new end.
            it = modes.end() - 1;
        }
        // The desktop mode is taken first and can turn up again in the list, so a rate already
        // present is skipped.
        if (std::find(it->m_RefreshRates.begin(), it->m_RefreshRates.end(), m.m_nRefreshRate) ==
            it->m_RefreshRates.end())
            it->m_RefreshRates.push_back(m.m_nRefreshRate);
    };
    Platform::DisplayMode mode{};
    if (ReadDisplayMode(-1, mode))
        take(mode);
    for (int i = 0; ReadDisplayMode(i, mode); ++i)
        take(mode);
    // Depth comes first, then width, then height: 1280x720 at 16 bits sorts before 800x600 at 32
    // bits. No two entries share all three values, so the order is fully determined.
    std::sort(modes.begin(), modes.end(), [](const VideoMode& a, const VideoMode& b) {
        if (a.m_nColorBits != b.m_nColorBits)
            return a.m_nColorBits < b.m_nColorBits;
        if (a.m_nWidth != b.m_nWidth)
            return a.m_nWidth < b.m_nWidth;
        return a.m_nHeight < b.m_nHeight;
    });
    for (VideoMode& m : modes)
        std::sort(m.m_RefreshRates.begin(), m.m_RefreshRates.end());
    return modes;
}

uint32_t GetShaderGeneration() { return s_nShaderGeneration.load(); }

void BumpShaderGeneration() { ++s_nShaderGeneration; }
// This and the next two getters return 0 until ApplyRendererOptions has run, the only place that
// sets their values.
int GetEffectiveShadowmap() { return s_nEffectiveShadowmap; }
int GetEffectiveWaterReflection() { return s_nEffectiveWaterReflection; }
int GetFrameMaxInstances() { return s_nMaxInstances; }

// The script's ApplyOptions runs first because it may set the instancing method; the check after
// it then has the last word.
void CallApplyOptions()
{
    lua_State* L = ZOK::g_L;
    if (L) {
        lua_getglobal(L, "ApplyOptions");
        if (lua_isfunction(L, -1)) {
            // The call asks for no results, so only a failure leaves something on the stack, the
            // error message. Popping it keeps the stack level, and the error goes no further.
            if (lua_pcall(L, 0, 0, 0) != 0)
                lua_pop(L, 1);
        } else {
            // lua_getglobal pushes a value even when the global doesn't exist (nil), so it must be
            // popped here as well.
            lua_pop(L, 1);
        }
    }
    // Pixel shader versions below 0x0300 get no instancing, whatever the script chose. The value
    // is written directly, so Touch has to mark the option as changed.
    if (GPUProbe::GetPixelShaderVersion() < 0x0300 && g_InstancingMethod.m_nValue != 0) {
        g_InstancingMethod.m_nValue = 0;
        g_InstancingMethod.Touch();
    }
}

void ApplyRendererOptions()
{
    // Reading and clearing happen in one atomic step, so a Reload that arrives while this function
    // runs is kept for the next call.
    const bool bReload = s_bReload.exchange(false);
    ZOK::LuaVar* pShadowmap = ZOK::FindLuaVar("zad.Shadowmap");
    ZOK::LuaVar* pWater = ZOK::FindLuaVar("zad.WaterReflection");
    // The results are ignored on purpose: both calls only clear the flags, as the effective values
    // below are read afresh every time.
    Changed(pShadowmap, bReload);
    Changed(pWater, bReload);
    const bool bDx81 = std::strcmp(GetCurrentGPUClass().c_str(), "GPU_DX81") == 0;
    s_nEffectiveShadowmap = bDx81 ? 0 : OptionValue("zad.Shadowmap");
    s_nEffectiveWaterReflection = OptionValue("zad.WaterReflection");
    s_nMaxInstances = GetMaxInstances(g_MaxInstanceCap.m_nValue);
    // The terrain options rebuild what depends on them in the world's
    // terrain. Both grass flags are taken (no short cut).
    int nTerrainWork = 0;
    if (Changed(ZOK::FindLuaVar("zad.UseBakedTerrain"), bReload))
        nTerrainWork |= kTerrainWorkRebake;
    if (int(Changed(ZOK::FindLuaVar("zad.SinglePassGrass"), bReload)) |
        int(Changed(ZOK::FindLuaVar("zad.GrassDensity"), bReload)))
        nTerrainWork |= kTerrainWorkRegrow;
    // The terrain's levels of detail are remade only while a renderer-side
    // terrain exists; until then the change waits.
    if (g_pEngine && g_pEngine->HasTerrain() && Changed(ZOK::FindLuaVar("zad.UseTerrainLOD"), bReload))
        nTerrainWork |= kTerrainWorkRecreateLod;
    // The work bits are joined into one call, so a rebake and a regrow that fall together reach
    // the world as a single request.
    if (nTerrainWork && GetFrameWorldHooks().m_pfnTerrainWork)
        GetFrameWorldHooks().m_pfnTerrainWork(nTerrainWork);
    // The post-processing entry is chosen by render path, so a new path also marks zad.Postprocess
    // as changed to have its description loaded again.
    if (Changed(&g_RenderPath, bReload)) {
        ++s_nShaderGeneration;
        if (ZOK::LuaVar* pPost = ZOK::FindLuaVar("zad.Postprocess"))
            pPost->Touch();
    }
    // Any non-zero value turns wireframe on. The device is told only after a change or a reload.
    if (Changed(&g_Wireframe, bReload))
        RenderDevice::SetWireframe(g_Wireframe.m_nValue != 0);
}

// ---------------------------------------------------------------------------
// The script table

namespace {

// Returning 0 tells Lua that the function has no results, so the script gets nothing back after
// bad arguments.
int BadTableCall(lua_State* L, const char* szError)
{
    ZOK::LuaReportError(L, szError);
    return 0;
}

// The table must be on top of the stack. Pushing the value moves it to -2, and lua_setfield pops
// the value, so the table is on top again for the next field.
void SetField(lua_State* L, const char* szKey, int nValue)
{
    lua_pushinteger(L, nValue);
    lua_setfield(L, -2, szKey);
}

int l_Reload(lua_State*)
{
    s_bReload = true;
    return 0;
}

// Scans the shader headers at once through the cache, and does nothing while there is no cache.
// Unlike ReloadShaders, it leaves the shader generation alone.
int l_RecalcShaderVersion(lua_State*)
{
    if (IShaderCache* p = GetShaderCache())
        p->ScanShaderHeaders();
    return 0;
}

int l_ReloadShaders(lua_State*)
{
    ++s_nShaderGeneration;
    return 0;
}

// Marks the texture option as changed without altering its value.
int l_ReloadTextures(lua_State*)
{
    g_TextureSet.Touch();
    return 0;
}

// Returns an array of tables with Width, Height, ColorBits and refresh_rates, in the order
// EnumVideoModes gives.
int l_GetVideoModes(lua_State* L)
{
    int nMinWidth = 0, nMinHeight = 0;
    std::vector<int> depths;
    if (ZOK::LuaArgs a = ZOK::GetArgs(L, nMinWidth, nMinHeight, depths); a.error)
        return BadTableCall(L, a.error);
    const std::vector<VideoMode> modes = EnumVideoModes(nMinWidth, nMinHeight, depths);
    lua_createtable(L, int(modes.size()), 0);
    for (size_t i = 0; i < modes.size(); ++i) {
        lua_createtable(L, 0, 4);
        SetField(L, "Width", modes[i].m_nWidth);
        SetField(L, "Height", modes[i].m_nHeight);
        SetField(L, "ColorBits", modes[i].m_nColorBits);
        ZOK::PushIntVector(L, modes[i].m_RefreshRates);
        lua_setfield(L, -2, "refresh_rates");
        // Lua arrays start at 1, so modes[0] goes to index 1. The finished entry is on top and the
        // outer array below it at -2; storing pops the entry.
        lua_rawseti(L, -2, int(i + 1));
    }
    return 1;
}

// Only files the request and returns no result; scripts follow its progress with
// VideoModeChangeStatus.
int l_ChangeVideoMode(lua_State* L)
{
    int nWidth = 0, nHeight = 0, nColorBits = 0, nRefresh = 0;
    bool bFullscreen = false, bVsync = false;
    if (ZOK::LuaArgs a = ZOK::GetArgs(L, nWidth, nHeight, nColorBits, nRefresh, bFullscreen, bVsync); a.error)
        return BadTableCall(L, a.error);
    Engine::RequestVideoModeChange(nWidth, nHeight, nColorBits, nRefresh, bFullscreen, bVsync);
    return 0;
}

int l_VideoModeChangeStatus(lua_State* L) { return ZOK::PushNumber(L, Engine::GetVideoModeChangeStatus()); }
int l_IsSafeMode(lua_State* L) { return ZOK::PushBool(L, ZOK::g_bSafeMode); }
int l_GetHardwareDeviceID(lua_State* L) { return ZOK::PushNumber(L, DeviceInfo::GetHardwareID()); }

int l_GetHardwareInfo(lua_State* L)
{
    bool bVideoMemory = false;
    if (ZOK::LuaArgs a = ZOK::GetArgs(L, bVideoMemory); a.error)
        return BadTableCall(L, a.error);
    // Room for the ten fields set below. The number is only a size hint, so a further field would
    // still fit.
    lua_createtable(L, 0, 10);
    const char* szGpu = DeviceInfo::GetDescription();
    // lua_pushstring turns a null pointer into nil, which would leave the field out of the table,
    // so an empty string is used instead.
    lua_pushstring(L, szGpu ? szGpu : "");
    lua_setfield(L, -2, "gpu");
    SetField(L, "ID", DeviceInfo::GetHardwareID());
    // The amount of video memory is asked for only when the script passes true; otherwise the
    // field is 0.
    SetField(L, "videomem", bVideoMemory ? int(GetVideoMemoryMB()) : 0);
    SetField(L, "vertexshader", int(DeviceInfo::GetVertexShaderVersion()));
    SetField(L, "pixelshader", int(DeviceInfo::GetPixelShaderVersion()));
    Platform::DisplayMode mode{};
    // Without a desktop mode the three desktop fields are still present, as 0.
    if (!ReadDisplayMode(-1, mode))
        mode = Platform::DisplayMode{0, 0, 0, 0};
    SetField(L, "desktop_x", mode.m_nWidth);
    SetField(L, "desktop_y", mode.m_nHeight);
    SetField(L, "desktop_hz", mode.m_nRefreshRate);
    ZUB::CPUInfo cpu;
    ZUB::GetCPUInfo(cpu);
    lua_pushstring(L, ZUB::GetCPUName(cpu).c_str());
    lua_setfield(L, -2, "cpuName");
    SetField(L, "cpuMhz", int(cpu.m_nMHz));
    return 1;
}

// Returns width, height, bits per pixel and refresh rate as four separate results, or none at all
// when the desktop mode can't be read.
int l_GetMode(lua_State* L)
{
    Platform::DisplayMode mode{};
    if (!ReadDisplayMode(-1, mode))
        return 0;
    ZOK::PushNumber(L, mode.m_nWidth);
    ZOK::PushNumber(L, mode.m_nHeight);
    ZOK::PushNumber(L, mode.m_nBitsPerPixel);
    ZOK::PushNumber(L, mode.m_nRefreshRate);
    return 4;
}

int l_GetDesktopSize(lua_State* L)
{
    int w = 0, h = 0;
    Platform::GetDesktopSize(w, h);
    ZOK::PushNumber(L, w);
    ZOK::PushNumber(L, h);
    return 2;
}

int l_GetInitialDesktopSize(lua_State* L)
{
    // Has an effect only if no earlier reading succeeded; otherwise the recorded size is returned
    // unchanged.
    RecordInitialDesktop();
    ZOK::PushNumber(L, s_nInitialDesktopWidth);
    ZOK::PushNumber(L, s_nInitialDesktopHeight);
    return 2;
}

// game.PrecompileShaders: the next frame's device steps build every
// recorded shader key (shaders may only be made on the device thread).
int l_PrecompileShaders(lua_State*)
{
    s_bPrecompileRequested = true;
    return 0;
}

const luaL_Reg s_aGameRenderFunctions[] = {
    {"PrecompileShaders", l_PrecompileShaders},
    {nullptr, nullptr},
};

void RegisterGameRenderLua(lua_State* L) { ZOK::RegisterLuaFunctions(L, "game", s_aGameRenderFunctions); }

const luaL_Reg s_aZadFunctions[] = {
    {"Reload", l_Reload},
    {"RecalcShaderVersion", l_RecalcShaderVersion},
    {"ReloadShaders", l_ReloadShaders},
    {"ReloadTextures", l_ReloadTextures},
    {"GetVideoModes", l_GetVideoModes},
    {"ChangeVideoMode", l_ChangeVideoMode},
    {"VideoModeChangeStatus", l_VideoModeChangeStatus},
    {"IsSafeMode", l_IsSafeMode},
    {"GetHardwareDeviceID", l_GetHardwareDeviceID},
    {"GetHardwareInfo", l_GetHardwareInfo},
    {"GetMode", l_GetMode},
    {"GetDesktopSize", l_GetDesktopSize},
    {"GetInitialDesktopSize", l_GetInitialDesktopSize},
    {nullptr, nullptr},
};

} // namespace

// True means that a request was taken, not that it succeeded: it is also returned without a shader
// cache and after a failed Precompile, which is only logged. The flag is cleared first, so a
// failed request isn't tried again by itself.
bool ServePrecompileRequest()
{
    if (!s_bPrecompileRequested.exchange(false))
        return false;
    if (IShaderCache* p = GetShaderCache())
        if (ZUB::ErrorCategory e = p->Precompile(kShaderSettingsFile))
            ZUB_LOG_ERROR(g_dcZAD, "Precompiling shaders from %s: %s: %s", kShaderSettingsFile, e,
                          ZUB::GetLastErrorText());
    return true;
}

void RegisterZadLua(lua_State* L)
{
    // Recorded before the table is filled, so that no script can have changed the video mode
    // through this table's ChangeVideoMode first.
    RecordInitialDesktop();
    ZOK::RegisterLuaFunctions(L, "zad", s_aZadFunctions);
}

void InstallRendererScripts()
{
    InstallEngineStarter();
    InstallCameraScripts();
    // Each step pairs a name with a function that takes the Lua state. Several steps share a name,
    // so a name stands for a group of exports and not for one function.
    ZOK::AddRegistrationStep("globals: screenshot and render statistics, DSG",
                             ZOK::RegistrationStep<RegisterRendererGlobalsLua>);
    ZOK::AddRegistrationStep("UIL and the script interface renderer", ZOK::RegistrationStep<ZOK::RegisterUILLua>);
    ZOK::AddRegistrationStep("UIL and the script interface renderer", ZOK::RegistrationStep<ZAD::RegisterUILTextLua>);
    ZOK::AddRegistrationStep("UIL and the script interface renderer", ZOK::RegistrationStep<ZAD::RegisterVideoLua>);
    ZOK::AddRegistrationStep("DTM", ZOK::RegistrationStep<RegisterDtmLua>);
    ZOK::AddRegistrationStep("globals: screenshot and render statistics, DSG",
                             ZOK::RegistrationStep<RegisterCursorLua>);
    // RegisterZadLua also records the initial desktop size, so that happens when this step runs
    // and not when it is added.
    ZOK::AddRegistrationStep("zad", ZOK::RegistrationStep<RegisterZadLua>);
    // "GenerateBillboards" lives in the "game" table.
    ZOK::AddRegistrationStep("game: application exports", ZOK::RegistrationStep<RegisterBillboardLua>);
    ZOK::AddRegistrationStep("game: application exports", ZOK::RegistrationStep<RegisterGameRenderLua>);
    ZOK::AddRegistrationStep("camera tables", ZOK::RegistrationStep<PostProcess::RegisterLua>);
    ZOK::AddRegistrationStep("camera tables", ZOK::RegistrationStep<RegisterShadowBiasLua>);
    ZOK::AddRegistrationStep("globals: application general functions",
                             ZOK::RegistrationStep<RegisterTerrainPackLua>);
    ZOK::AddRegistrationStep("globals: application general functions",
                             ZOK::RegistrationStep<RegisterSynthTexturesLua>);
    ZOK::AddRegistrationStep("globals: hot-reload functions", ZOK::RegistrationStep<RegisterMeshReloadLua>);
    ZOK::AddRegistrationStep("globals: application general functions", ZOK::RegistrationStep<RegisterSkyLua>);
}

} // namespace ZAD
