/*
 * Reads the sound configuration by evaluating Lua expressions in the shared script state, and
 * builds, ticks and tears down the sound system with its object-sound manager. CreateGameSound
 * installs the configuration first, then creates the system, the world and the manager, which is
 * given the world pointer. DestroyGameSound runs in the opposite order, so the manager goes while
 * its world still exists. The per-tick functions do nothing to object sounds while no manager
 * exists.
 */
#include "ZOK/sound/sndGame.h"

#include <cstring>
#include <functional>

#include "Platform/ptSync.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/lua/luaVars.h"
#include "ZOK/sound/sndGameWorld.h"
#include "ZOK/sound/sndObjectSounds.h"
#include "ZUB/core/crIni.h"

namespace ZOK {

namespace {

ZUB::DebugCategory g_dcSnd(5, "snd");

// Static because SetSoundConfig is given its address, not an object to own.
CLuaSoundConfig s_Config;
CGameSoundWorld* s_pWorld = nullptr;

// Evaluates "return <expression>" and hands the value to read; false when
// it is missing (nil or an error on the way) or read refuses it.
bool Evaluate(const std::string& path, const char* szExpression, const char* szWanted,
              const std::function<bool(lua_State*)>& read)
{
    lua_State* L = g_L;
    if (!L)
        return false;
    Platform::CSLock lock(g_LuaLock);
    // The stack height is taken before anything is pushed, so one lua_settop at the end drops a
    // value, an error message or nothing alike.
    const int nTop = lua_gettop(L);
    const std::string chunk = std::string("return ") + szExpression;
    bool bOk = false;
    // Each step runs only if the one before succeeded. Reading a field of a nil table, say, raises
    // an error inside lua_pcall, so the result is false with no log line; only a value of the
    // wrong type is logged.
    if (luaL_loadbuffer(L, chunk.c_str(), chunk.size(), chunk.c_str()) == 0 && lua_pcall(L, 0, 1, 0) == 0 &&
        !lua_isnil(L, -1)) {
        bOk = read(L);
        if (!bOk)
            ZUB_LOG_ERROR(g_dcSnd, "%s: %s is a %s, not a %s; its default is used", path.c_str(), szExpression,
                          luaL_typename(L, -1), szWanted);
    }
    lua_settop(L, nTop);
    return bOk;
}

} // namespace

bool CLuaSoundConfig::Run(const char* szPath)
{
    // Kept before the state is checked, since later messages from Evaluate name this path.
    m_Path = szPath ? szPath : "";
    if (!g_L)
        return false;
    Platform::CSLock lock(g_LuaLock);
    const int nTop = lua_gettop(g_L);
    const bool bOk = RunLuaFile(szPath, nullptr, true);
    lua_settop(g_L, nTop);
    if (!bOk)
        ZUB_LOG_ERROR(g_dcSnd, "%s is missing or has an error: sound stays off", m_Path.c_str());
    return bOk;
}

bool CLuaSoundConfig::GetInt(const char* szExpression, int& out)
{
    // Read into a local so that a failed read leaves the caller's default in out.
    int n = 0;
    if (!Evaluate(m_Path, szExpression, "number", [&](lua_State* L) { return LuaValueToInt(L, -1, n); }))
        return false;
    out = n;
    return true;
}

bool CLuaSoundConfig::GetFloat(const char* szExpression, float& out)
{
    float f = 0;
    if (!Evaluate(m_Path, szExpression, "number", [&](lua_State* L) { return LuaValueToFloat(L, -1, f); }))
        return false;
    out = f;
    return true;
}

bool CLuaSoundConfig::GetString(const char* szExpression, std::string& out)
{
    return Evaluate(m_Path, szExpression, "string", [&](lua_State* L) {
        // The exact type is tested because lua_isstring also accepts numbers: a value of 5 is
        // refused here, not read as "5".
        if (lua_type(L, -1) != LUA_TSTRING)
            return false;
        out = lua_tostring(L, -1);
        return true;
    });
}

void CreateGameSound(ZUB::IIni* pConfig)
{
    Platform::CSLock lock(g_LuaLock);
    // A repeated call starts afresh, with the old manager and world gone.
    DestroyGameSound();
    ZUB::SetSoundConfig(&s_Config);
    const int nMemory = pConfig ? pConfig->GetInt("Engine", "FmodMemory") : 0;
    ZUB::CSoundSystem::Create(ZUB::CreateOpenALSound(nMemory), nullptr);
    s_pWorld = new CGameSoundWorld();
    g_pObjectSounds = new ObjectSoundManager(s_pWorld);
    g_pObjectSounds->LoadConfig();
    // Without the key the setter is not called, and the manager keeps the period it already has.
    if (pConfig && pConfig->HasKey("Engine", "SoundListenerMinUpdatePeriod"))
        g_pObjectSounds->SetMinUpdatePeriod(pConfig->GetInt("Engine", "SoundListenerMinUpdatePeriod"));
}

void DestroyGameSound()
{
    // Sounds are stopped while both manager and world are alive. With nothing created, the deletes
    // act on null and do no harm.
    if (g_pObjectSounds)
        g_pObjectSounds->StopAll();
    delete g_pObjectSounds;
    g_pObjectSounds = nullptr;
    delete s_pWorld;
    s_pWorld = nullptr;
    ZUB::Sound::Shutdown();
}

void UpdateGameObjectSounds()
{
    if (g_pObjectSounds)
        g_pObjectSounds->Update();
}

bool UpdateGameSoundSystem(uint32_t nRealTime) { return ZUB::Sound::Update(static_cast<int>(nRealTime)); }

void StopAllGameObjectSounds()
{
    if (g_pObjectSounds)
        g_pObjectSounds->StopAll();
}

} // namespace ZOK
