/*
 * Connects script calls to the renderer through one shared object, the scene parameters that
 * GetScriptSceneParams finds. Script setters check their arguments, take that object's lock and
 * start ramps at the current game time, and getters evaluate the same ramps without changing them.
 * ApplySceneParams later samples the ramps at the caller's game time, scales the stored integers
 * to shader units and fills the render state and, if given, the camera. Sky and environment-map
 * changes are not ramps: setters leave a pending mark which ApplySceneParams acts on and then
 * clears, so a change reaches the renderer only when it next runs.
 */
#include "ZAD/scene/reSceneParams.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "ZAD/config/reConfigVars.h"
#include "ZAD/device/reMath.h"
#include "ZAD/device/reRenderState.h"
#include "ZAD/scene/reEngineServices.h"
#include "ZAD/scene/reRenderView.h"
#include "ZAD/textures/reTexture.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/lua/luaPathArg.h"
#include "ZOK/world/geSceneParams.h"
#include "ZOK/world/geSession.h"

namespace ZAD {

std::atomic<bool> g_bForceHeightFogChanged{false};

namespace {

// Not owned here. While set, it takes precedence over the realm's parameters, so it must outlive
// its use or be reset to null.
ZOK::SceneParams* s_pTestParams = nullptr;

using ZOK::GetArgs;
using Lock = Platform::CSLock;

// Ramps run on the game clock; the real clock is fetched only because the call returns both.
// Getters and setters must share this clock, or a ramp would be evaluated at a time unrelated to
// its start.
int32_t Now()
{
    int32_t nGame = 0, nReal = 0;
    GetCameraClocks(nGame, nReal);
    return nGame;
}

// True means the error has already been reported to Lua, so the caller just returns 0, giving the
// script no results.
bool Failed(lua_State* L, const ZOK::LuaArgs& args)
{
    if (!args.error)
        return false;
    ZOK::LuaReportError(L, args.error);
    return true;
}

// TimedValue members and the colour members reached by the plain functions.
template <TimedValue ZOK::SceneParams::*pValue>
int l_GetValue(lua_State* L)
{
    // The member pointer is a template argument, so each table entry gets a plain Lua C function
    // bound to one field. With no parameters to read, the script gets no value rather than 0.
    ZOK::SceneParams* p = GetScriptSceneParams();
    if (!p)
        return 0;
    Lock lock(p->GetLock());
    return ZOK::PushNumber(L, (p->*pValue).Get(Now()));
}

template <TimedValue ZOK::SceneParams::*pValue>
int l_SetValue(lua_State* L)
{
    int nValue = 0, nTime = 0;
    if (Failed(L, GetArgs(L, nValue, nTime)))
        return 0;
    // Arguments are checked first, so a bad call is reported even when there are no parameters to
    // change; a good call is then ignored.
    if (ZOK::SceneParams* p = GetScriptSceneParams()) {
        Lock lock(p->GetLock());
        (p->*pValue).Set(Now(), nValue, nTime);
    }
    return 0;
}

template <TimedValue ZOK::SceneParams::*pA, TimedValue ZOK::SceneParams::*pB>
int l_SetRange(lua_State* L)
{
    int a = 0, b = 0, nTime = 0;
    if (Failed(L, GetArgs(L, a, b, nTime)))
        return 0;
    if (ZOK::SceneParams* p = GetScriptSceneParams()) {
        Lock lock(p->GetLock());
        // One clock reading and one lock serve both ends, so the two ramps start at the same
        // moment and a reader under the lock cannot see a new start with an old end.
        const int32_t now = Now();
        (p->*pA).Set(now, a, nTime);
        (p->*pB).Set(now, b, nTime);
    }
    return 0;
}

template <TimedColor ZOK::SceneParams::*pColor>
int l_GetColor(lua_State* L)
{
    ZOK::SceneParams* p = GetScriptSceneParams();
    if (!p)
        return 0;
    Lock lock(p->GetLock());
    // The packed colour passes through a signed int, so one with alpha 128 or more reaches the
    // script as a negative number: 0xFF000000 becomes -16777216. The cast in l_SetColor restores
    // the same bits.
    return ZOK::PushNumber(L, static_cast<int>((p->*pColor).Get(Now())));
}

template <TimedColor ZOK::SceneParams::*pColor>
int l_SetColor(lua_State* L)
{
    int nColor = 0, nTime = 0;
    if (Failed(L, GetArgs(L, nColor, nTime)))
        return 0;
    if (ZOK::SceneParams* p = GetScriptSceneParams()) {
        Lock lock(p->GetLock());
        (p->*pColor).Set(Now(), static_cast<uint32_t>(nColor), nTime);
    }
    return 0;
}

// The sun's position is kept in thousandths.
template <TimedValue ZOK::SceneParams::*pValue>
int l_GetThousandths(lua_State* L)
{
    ZOK::SceneParams* p = GetScriptSceneParams();
    if (!p)
        return 0;
    Lock lock(p->GetLock());
    // Integer division drops the fraction: a ramp standing at 45999 reads as 45, though the
    // renderer uses 45.999.
    return ZOK::PushNumber(L, (p->*pValue).Get(Now()) / 1000);
}

int l_SetSunPos(lua_State* L)
{
    int nWidth = 0, nHeight = 0, nTime = 0;
    if (Failed(L, GetArgs(L, nWidth, nHeight, nTime)))
        return 0;
    ZOK::SceneParams* p = GetScriptSceneParams();
    if (!p)
        return 0;
    const int32_t now = Now();
    {
        Lock lock(p->GetLock());
        // Stored times 1000 so that the integer ramp can move in fine steps: 45 is kept as 45000,
        // and ApplySceneParams multiplies by 0.001 to get 45 back.
        p->m_SunWidth.Set(now, static_cast<int32_t>(static_cast<int64_t>(nWidth) * 1000), nTime);
    }
    Lock lock(p->GetLock());
    p->m_SunHeight.Set(now, static_cast<int32_t>(static_cast<int64_t>(nHeight) * 1000), nTime);
    return 0;
}

int l_GetDiffuseDesat(lua_State* L)
{
    ZOK::SceneParams* p = GetScriptSceneParams();
    if (!p)
        return 0;
    Lock lock(p->GetLock());
    return ZOK::PushNumber(L, static_cast<int>(p->m_DiffuseDesat.Get(Now())));
}

int l_SetDiffuseDesat(lua_State* L)
{
    int nPacked = 0, nTime = 0;
    if (Failed(L, GetArgs(L, nPacked, nTime)))
        return 0;
    ZOK::SceneParams* p = GetScriptSceneParams();
    if (!p)
        return 0;
    const uint32_t c = static_cast<uint32_t>(nPacked);
    TimedValue* aChannels[4] = {&p->m_DiffuseDesat.r, &p->m_DiffuseDesat.g, &p->m_DiffuseDesat.b,
                                &p->m_DiffuseDesat.a};
    // Shifts in the order of aChannels (r, g, b, a) for a colour packed as 0xAARRGGBB. The two
    // arrays must stay in step.
    const int aShifts[4] = {16, 8, 0, 24};
    for (int i = 0; i < 4; ++i) {
        Lock lock(p->GetLock());
        aChannels[i]->Set(Now(), static_cast<int32_t>((c >> aShifts[i]) & 0xFF), nTime);
    }
    return 0;
}

// The indexed ramps: the array, its size and the index message.
struct Indexed {
    // Points into the scene parameters it was made from, so it is valid only as long as they are.
    TimedValue* pValues;
    // Exclusive upper bound of the index; it must match the array's real length, since it is the
    // sole check before pValues is indexed.
    int nCount;
    const char* szMessage;
};

Indexed PostProcessing(ZOK::SceneParams& p) { return {p.m_ppParams, 4, "nParam>=0 && nParam<=3"}; }
Indexed Ssao(ZOK::SceneParams& p)
{
    return {p.m_ppSSAO, 4, "nParam>=0 && nParam<ArrSize(GetSceneParams()->m_ppSSAO)"};
}
Indexed Bloom(ZOK::SceneParams& p)
{
    return {p.m_ppBloom, 12, "nParam>=0 && nParam<ArrSize(GetSceneParams()->m_ppBloom)"};
}
Indexed DebugConsts(ZOK::SceneParams& p) { return {p.m_ShaderDebugConsts, 4, "nParam>=0 && nParam<=3"}; }

// The accessor function is the template argument, so one body serves every indexed array and takes
// the bound and the error text from it.
template <Indexed (*pfnArray)(ZOK::SceneParams&)>
int l_GetIndexed(lua_State* L)
{
    int n = 0;
    if (Failed(L, GetArgs(L, n)))
        return 0;
    ZOK::SceneParams* p = GetScriptSceneParams();
    if (!p)
        return 0;
    const Indexed a = pfnArray(*p);
    if (n < 0 || n >= a.nCount) {
        ZOK::LuaReportError(L, a.szMessage);
        return 0;
    }
    Lock lock(p->GetLock());
    return ZOK::PushNumber(L, a.pValues[n].Get(Now()));
}

template <Indexed (*pfnArray)(ZOK::SceneParams&)>
int l_SetIndexed(lua_State* L)
{
    int n = 0, nValue = 0, nTime = 0;
    // The time may be left out: with two arguments nTime stays 0.
    const ZOK::LuaArgs args = lua_gettop(L) == 2 ? GetArgs(L, n, nValue) : GetArgs(L, n, nValue, nTime);
    if (Failed(L, args))
        return 0;
    ZOK::SceneParams* p = GetScriptSceneParams();
    if (!p)
        return 0;
    const Indexed a = pfnArray(*p);
    if (n < 0 || n >= a.nCount) {
        ZOK::LuaReportError(L, a.szMessage);
        return 0;
    }
    Lock lock(p->GetLock());
    a.pValues[n].Set(Now(), nValue, nTime);
    return 0;
}

int l_SetSkybox(lua_State* L)
{
    const char* szName = nullptr;
    int nFade = 0, nOpacity = 255;
    const int nArgs = lua_gettop(L);
    // Arguments left out keep the defaults set above, a fade of 0 and an opacity of 255. Any count
    // other than one or two goes to the three-argument form.
    const ZOK::LuaArgs args = nArgs == 1   ? GetArgs(L, szName)
                              : nArgs == 2 ? GetArgs(L, szName, nFade)
                                           : GetArgs(L, szName, nFade, nOpacity);
    // The sky box's textures are loaded by this name ("" is none).
    if (Failed(L, args) || ZOK::CheckOptionalScriptPath(L, 1))
        return 0;
    ZOK::SceneParams* p = GetScriptSceneParams();
    if (!p)
        return 0;
    Lock lock(p->GetLock());
    p->m_Skybox = szName;
    p->m_SkyboxParam1 = nFade;
    p->m_SkyboxParam2 = nOpacity;
    // Raised under the same lock as the name and its two values, so ApplySceneParams sees either
    // the whole change or none of it.
    p->m_bSkyboxChanged = 1;
    return 0;
}

int l_GetSkybox(lua_State* L)
{
    ZOK::SceneParams* p = GetScriptSceneParams();
    if (!p)
        return 0;
    Lock lock(p->GetLock());
    return ZOK::PushString(L, p->m_Skybox.c_str());
}

// Works on the texture manager alone, so it needs neither a realm nor the parameters' lock and
// leaves the current sky as it is.
int l_PrefetchSkybox(lua_State* L)
{
    const char* szName = nullptr;
    if (Failed(L, GetArgs(L, szName)) || ZOK::CheckOptionalScriptPath(L, 1))
        return 0;
    TextureManager::PrefetchSkybox(szName);
    return 0;
}

int l_IsSkyboxFetched(lua_State* L) { return ZOK::PushBool(L, TextureManager::IsSkyboxFetched()); }

int l_SetCubemap(lua_State* L)
{
    const char* szName = nullptr;
    int nDelay = 0;
    const bool bOne = lua_gettop(L) == 1;
    if (Failed(L, bOne ? GetArgs(L, szName) : GetArgs(L, szName, nDelay)) || ZOK::CheckOptionalScriptPath(L, 1))
        return 0;
    ZOK::SceneParams* p = GetScriptSceneParams();
    if (!p)
        return 0;
    Lock lock(p->GetLock());
    p->m_Cubemap = szName;
    // Holds the game time at which the map is switched, 0 meaning nothing is pending. Without a
    // delay it is 1, which is due as soon as the game time is at least 1. With one, the switch
    // comes halfway through: at time 10000 a delay of 3000 gives 11500.
    p->m_CubemapParam = bOne ? 1 : static_cast<int32_t>(Now() + nDelay / 2);
    return 0;
}

int l_GetCubemap(lua_State* L)
{
    ZOK::SceneParams* p = GetScriptSceneParams();
    if (!p)
        return 0;
    Lock lock(p->GetLock());
    return ZOK::PushString(L, p->m_Cubemap.c_str());
}

int l_GetNearZInGameUnits(lua_State* L) { return ZOK::PushNumber(L, static_cast<int>(g_NearZ.m_fValue * 100.0f)); }

using SP = ZOK::SceneParams;

// The strings are the names scripts call, so renaming one breaks scripts. The null pair ends the
// list and must stay last.
const luaL_Reg s_aSceneParamsGame[] = {
    {"GetFogStart", l_GetValue<&SP::m_FogStart>},
    {"GetFogEnd", l_GetValue<&SP::m_FogEnd>},
    {"SetFogRange", l_SetRange<&SP::m_FogStart, &SP::m_FogEnd>},
    {"GetFogColor", l_GetColor<&SP::m_FogColor>},
    {"SetFogColor", l_SetColor<&SP::m_FogColor>},
    {"GetHeightFogStart", l_GetValue<&SP::m_HeightFogStart>},
    {"GetHeightFogEnd", l_GetValue<&SP::m_HeightFogEnd>},
    {"GetHeightFogDensity", l_GetValue<&SP::m_HeightFogDensity>},
    {"SetHeightFogRange", l_SetRange<&SP::m_HeightFogStart, &SP::m_HeightFogEnd>},
    {"SetHeightFogDensity", l_SetValue<&SP::m_HeightFogDensity>},
    {"GetHeightFogColor", l_GetColor<&SP::m_HeightFogColor>},
    {"SetHeightFogColor", l_SetColor<&SP::m_HeightFogColor>},
    {"GetSunColor", l_GetColor<&SP::m_SunColor>},
    {"SetSunColor", l_SetColor<&SP::m_SunColor>},
    {"GetSunBackColor", l_GetColor<&SP::m_SunBackColor>},
    {"SetSunBackColor", l_SetColor<&SP::m_SunBackColor>},
    {"GetSkyColor", l_GetColor<&SP::m_SkyColor>},
    {"SetSkyColor", l_SetColor<&SP::m_SkyColor>},
    {"GetEnv1Color", l_GetColor<&SP::m_Env1Color>},
    {"SetEnv1Color", l_SetColor<&SP::m_Env1Color>},
    {"GetEnv2Color", l_GetColor<&SP::m_Env2Color>},
    {"SetEnv2Color", l_SetColor<&SP::m_Env2Color>},
    {"GetSunWidth", l_GetThousandths<&ZOK::SceneParams::m_SunWidth>},
    {"GetSunHeight", l_GetThousandths<&ZOK::SceneParams::m_SunHeight>},
    {"SetSunPos", l_SetSunPos},
    {"GetShadowDarkness", l_GetValue<&SP::m_ShadowDarkness>},
    {"SetShadowDarkness", l_SetValue<&SP::m_ShadowDarkness>},
    {"GetFarZ", l_GetValue<&SP::m_FarZ>},
    {"SetFarZ", l_SetValue<&SP::m_FarZ>},
    {"GetDiffuseDesat", l_GetDiffuseDesat},
    {"SetDiffuseDesat", l_SetDiffuseDesat},
    {"GetPostProcessingParam", l_GetIndexed<PostProcessing>},
    {"SetPostProcessingParam", l_SetIndexed<PostProcessing>},
    {"GetPostProcSSAOParam", l_GetIndexed<Ssao>},
    {"SetPostProcSSAOParam", l_SetIndexed<Ssao>},
    {"GetPostProcBloomParam", l_GetIndexed<Bloom>},
    {"SetPostProcBloomParam", l_SetIndexed<Bloom>},
    {"SetShaderDebugConst", l_SetIndexed<DebugConsts>},
    {"SetSkybox", l_SetSkybox},
    {"GetSkybox", l_GetSkybox},
    {"PrefetchSkybox", l_PrefetchSkybox},
    {"IsSkyboxFetched", l_IsSkyboxFetched},
    {"SetCubemap", l_SetCubemap},
    {"GetCubemap", l_GetCubemap},
    {"GetNearZInGameUnits", l_GetNearZInGameUnits},
    {nullptr, nullptr},
};

// Unpacks 0xAARRGGBB into x red, y green, z blue and w alpha, each 0 to 1: 0xFF804000 gives about
// (0.502, 0.251, 0, 1).
gfx::Vec4 ColorVector(uint32_t c)
{
    return {((c >> 16) & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, (c & 0xFF) / 255.0f, ((c >> 24) & 0xFF) / 255.0f};
}

} // namespace

// Null when there is no session, no realm or no parameters in the realm; callers must test for it.
ZOK::SceneParams* GetScriptSceneParams()
{
    if (s_pTestParams)
        return s_pTestParams;
    ZOK::Realm* pRealm = g_pGameSession ? g_pGameSession->GetRealm() : nullptr;
    return pRealm ? pRealm->GetSceneParams() : nullptr;
}

void SetScriptSceneParams(ZOK::SceneParams* pParams) { s_pTestParams = pParams; }

void RegisterSceneParamsLua(lua_State* L) { ZOK::RegisterLuaFunctions(L, "game", s_aSceneParamsGame); }

uint8_t BlendChannel(int nWeight, int nTarget, int nBase)
{
    // The weight is in thousandths: 0 gives the base, 1000 the target. With weight 250, target 100
    // and base 200 the sum is 25000 + 200000 - 50000, giving 175.
    const int v = (nWeight * nTarget + 1000 * nBase - nWeight * nBase) / 1000;
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

uint32_t SunPulseColor(uint32_t nSun, uint32_t nTarget, uint32_t nTick)
{
    // The floor of 10 keeps a zero or negative setting from reaching the division below.
    const uint32_t nPeriod = static_cast<uint32_t>(std::max(g_SunPulsePeriod.m_nValue, 10));
    // The integer division makes the phase advance in whole periods, so the colour holds still
    // within one. The sines take 11, 17 and 6 periods per cycle, so their sum repeats only after
    // 1122.
    const float x = static_cast<float>(nTick / nPeriod) * 2.0f * std::numbers::pi_v<float>;
    const float e = (std::sin(x / 11.0f) + std::sin(x / 17.0f) + std::sin(x / 6.0f)) / 3.0f;
    // Squaring keeps the weight from changing sign, so a positive strength pulls only towards the
    // target and is the upper limit of the weight. At tick 0 the sines are 0 and the sun's own
    // colour results.
    const int w = static_cast<int>(e * e * g_SunPulseStrength.m_nValue);
    uint32_t out = 0xFF000000u;
    for (int nShift : {16, 8, 0}) {
        const int t = static_cast<int>((nTarget >> nShift) & 0xFF), s = static_cast<int>((nSun >> nShift) & 0xFF);
        out |= static_cast<uint32_t>(BlendChannel(w, t, s)) << nShift;
    }
    return out;
}

void ApplySceneParams(ZOK::SceneParams& p, RenderState& state, SceneApply& apply)
{
    // Held to the end of the function, so all values come from one consistent set; the sky and
    // water callbacks also run under it.
    Lock lock(p.GetLock());
    const int32_t t = apply.m_nGameTime;

    const float fHfStart = p.m_HeightFogStart.Get(t) * 0.01f, fHfEnd = p.m_HeightFogEnd.Get(t) * 0.01f;
    const float fHfDensity = p.m_HeightFogDensity.Get(t) * 0.01f;
    const float aNew[3] = {fHfStart, fHfEnd, fHfDensity};
    // The previous values must be read before the SetScalar calls below overwrite them, or no
    // change would ever be found.
    const float aOld[3] = {state.GetScalar(kScHeightFogStart), state.GetScalar(kScHeightFogEnd),
                           state.GetScalar(kScHeightFogDensity)};
    // Reads and clears the request in one step, so one raised by the other thread after this point
    // is kept for the next call.
    bool bChanged = g_bForceHeightFogChanged.exchange(false);
    // A change counts when it exceeds 1% of the new value: going to 50 from 49.6 differs by 0.4,
    // under the limit of 0.5, and is not flagged. When the new value is 0, any other old value
    // counts.
    for (int i = 0; i < 3; ++i)
        if (std::fabs(aNew[i] - aOld[i]) > std::fabs(aNew[i]) * 0.01f)
            bChanged = true;
    apply.m_bHeightFogChanged = bChanged;

    state.SetScalar(kScFogStart, p.m_FogStart.Get(t) * 0.01f);
    state.SetScalar(kScFogEnd, p.m_FogEnd.Get(t) * 0.01f);
    // A far distance of 0 is one the realm never set: the camera keeps the
    // default far distance (a far plane at the eye would cull the world).
    const int32_t nFar = p.m_FarZ.Get(t);
    const float fFar = nFar != 0 ? nFar * 0.01f : CameraRecord::kDefaultFar;
    state.SetScalar(kScFarZ, fFar);
    // Fraction of an 8192-unit cycle: 10240 leaves 2048, giving 0.25. As 8192 is a power of two,
    // the cycle also runs on evenly when the 32-bit time wraps.
    state.SetScalar(kScTime, static_cast<float>(apply.m_nVisualTime % 8192) / 8192.0f);
    state.SetScalar(kScShadowDarkness, p.m_ShadowDarkness.Get(t) * 0.01f);
    state.SetScalar(kScShadowmapRange, g_ShadowRange.m_fValue);
    const uint32_t nFog = p.m_FogColor.Get(t);
    state.SetColor(kVecFogColor, nFog);
    state.SetScalar(kScHeightFogStart, fHfStart);
    state.SetScalar(kScHeightFogEnd, fHfEnd);
    state.SetScalar(kScHeightFogDensity, fHfDensity);
    gfx::Vec4 hf = ColorVector(p.m_HeightFogColor.Get(t));
    // The density replaces the colour's own alpha, rounded down to a step of 1/255: 0.5 becomes
    // 127/255.
    hf.w = static_cast<float>(static_cast<int>(fHfDensity * 255.0f)) / 255.0f;
    state.SetVector(kVecHeightFogColor, hf);

    gfx::Vec4 v;
    v = {p.m_ShaderDebugConsts[0].Get(t) * 0.001f, p.m_ShaderDebugConsts[1].Get(t) * 0.001f,
         p.m_ShaderDebugConsts[2].Get(t) * 0.001f, p.m_ShaderDebugConsts[3].Get(t) * 0.001f};
    state.SetVector(kVecDebugConst, v);
    // The first eight values are percentages, the last four colour channels of 0 to 255, hence the
    // two scales.
    float aBloom[12];
    for (int i = 0; i < 12; ++i)
        aBloom[i] = i < 8 ? p.m_ppBloom[i].Get(t) * 0.01f : p.m_ppBloom[i].Get(t) / 255.0f;
    state.SetVector(kVecPostProcBloom, {aBloom[0], aBloom[1], aBloom[2], aBloom[3]});
    state.SetVector(kVecPostProcBloomScene, {aBloom[4], aBloom[5], aBloom[6], aBloom[7]});
    state.SetVector(kVecPostProcBloomColor, {aBloom[8], aBloom[9], aBloom[10], aBloom[11]});
    state.SetVector(kVecPostProcSSAOParams, {p.m_ppSSAO[0].Get(t) * 0.001f, p.m_ppSSAO[1].Get(t) * 0.001f,
                                             p.m_ppSSAO[2].Get(t) * 0.01f, p.m_ppSSAO[3].Get(t) * 0.001f});
    state.SetVector(kVecDiffuseDesat, {p.m_DiffuseDesat.r.Get(t) * 0.01f, p.m_DiffuseDesat.g.Get(t) * 0.01f,
                                       p.m_DiffuseDesat.b.Get(t) * 0.01f, p.m_DiffuseDesat.a.Get(t) / 255.0f});

    const uint32_t nSky = p.m_SkyColor.Get(t);
    // Halves all four channels at once. The mask clears each byte's top bit, where the shift has
    // put the lowest bit of the byte above: 0xFF becomes 0x7F.
    const uint32_t nHalfSky = (nSky >> 1) & 0x7F7F7F7Fu;
    const gfx::Vec4 sun =
        g_DisableSunColor.m_nValue ? gfx::Vec4() : ColorVector(SunPulseColor(p.m_SunColor.Get(t), nHalfSky, apply.m_nTick));
    const gfx::Vec4 back = g_DisableBackColor.m_nValue ? gfx::Vec4() : ColorVector(p.m_SunBackColor.Get(t));
    const gfx::Vec4 sky = g_DisableSkyColor.m_nValue ? gfx::Vec4() : ColorVector(nSky);
    state.SetVector(kVecSunColor, sun);
    state.SetVector(kVecSunBackColor, back);
    state.SetVector(kVecSkyColor, sky);
    // Computed per component and not clamped, so values can leave 0 to 1: a sun of 0.2 under a sky
    // of 0.9 gives -0.5.
    state.SetVector(kVecSunRealColor,
                    {2 * sun.x - sky.x, 2 * sun.y - sky.y, 2 * sun.z - sky.z, 2 * sun.w - sky.w});
    state.SetVector(kVecSunRealBackColor, {back.x - sky.x, back.y - sky.y, back.z - sky.z, back.w - sky.w});

    gfx::Vec4 dir;
    DirectionFromAngles(dir, p.m_SunWidth.Get(t) * 0.001f, p.m_SunHeight.Get(t) * 0.001f);
    state.SetVector(kVecSunDirWorld, dir);

    // Turns a percentage into the clear colour's alpha: 50 gives 127 and 100 gives 255. The fog
    // colour supplies only the red, green and blue.
    const uint32_t nAlpha = static_cast<uint32_t>(p.m_ppBloom[4].Get(t) * 255 / 100) & 0xFF;
    state.SetClearColor((nFog & 0x00FFFFFFu) | (nAlpha << 24));

    if (CameraRecord* pCamera = apply.m_pCamera) {
        pCamera->m_fFar = fFar;
        pCamera->m_fNear = g_NearZ.m_fValue;
        pCamera->m_fFovX = g_FovAngle.m_fValue * std::numbers::pi_v<float> / 180.0f;
        const float fAspect = apply.m_nTargetHeight > 0
                                  ? static_cast<float>(apply.m_nTargetWidth) / static_cast<float>(apply.m_nTargetHeight)
                                  : 1.0f;
        pCamera->m_fAspect = fAspect;
        // Derives the vertical angle from the horizontal one through the aspect ratio. For 90
        // degrees at 1024 x 768, tan 45 is 1, divided by 1.333 is 0.75, and twice its arctangent
        // is 1.287 radians, the default in CameraRecord.
        pCamera->m_fFovY = 2.0f * std::atan(std::tan(pCamera->m_fFovX / 2.0f) / fAspect);
        // Comes after the lens values are assigned, so that the update works from the new ones.
        pCamera->Update();
    }

    if (p.m_bSkyboxChanged) {
        if (apply.m_LoadSky)
            apply.m_LoadSky(p.m_Skybox.c_str(), p.m_SkyboxParam1, p.m_SkyboxParam2);
        if (apply.m_SetWater)
            apply.m_SetWater(p.m_Skybox.c_str(), p.m_SkyboxParam1);
        // Cleared even when both callbacks are empty, so a caller that supplies none still uses up
        // the change.
        p.m_bSkyboxChanged = 0;
    }
    // The switch waits for its game time, then clears the mark so that the map is set once per
    // request.
    if (p.m_CubemapParam != 0 && t >= p.m_CubemapParam) {
        state.SetEnvMap(p.m_Cubemap.c_str());
        p.m_CubemapParam = 0;
    }
}

} // namespace ZAD
