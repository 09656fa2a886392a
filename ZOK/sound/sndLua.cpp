// The sound functions of the scripts: sounds by name or file, channels and
// types, the ambient attached sounds, the listener marker, and the reverb
// of the current realm. Every function is harmless without a sound system
// (playing gives -1, queries 0 or false) and reads its arguments through
// the shared readers; a bad call is reported on the console and returns
// what the function's comment says.
#include "ZOK/sound/sndLua.h"

#include <map>
#include <optional>
#include <string>

#include "ZOK/lua/luaBase.h"
#include "ZOK/lua/luaPathArg.h"
#include "ZOK/sound/sndGameWorld.h"
#include "ZOK/sound/sndObjectSounds.h"
#include "ZOK/world/geSceneParams.h"
#include "ZUB/snd/sndSystem.h"

namespace ZOK {

namespace {

// Reports a bad call; returns the results pushed (none, or false).
int Bad(lua_State* L, const char* szError, bool bPushFalse = false)
{
    LuaReportError(L, szError);
    return bPushFalse ? PushBool(L, false) : 0;
}

const ZUB::InternedStr& Music()
{
    static const ZUB::InternedStr s("Music");
    return s;
}

// ShowListener(): a marker at the listener, as large as the hearing radius.
int l_ShowListener(lua_State*)
{
    if (g_pObjectSounds)
        g_pObjectSounds->ShowListener();
    return 0;
}

// AttachSound(name, height, range, delay)
int l_AttachSound(lua_State* L)
{
    ZUB::InternedStr name;
    int nHeight = 0, nRange = 0, nDelay = 0;
    if (LuaArgs a = GetArgs(L, name, nHeight, nRange, nDelay); a.error)
        return Bad(L, a.error);
    if (g_pObjectSounds)
        g_pObjectSounds->AttachSound(name, static_cast<float>(nHeight), static_cast<float>(nRange), nDelay);
    return 0;
}

// IsSoundAttached(name) -> boolean
int l_IsSoundAttached(lua_State* L)
{
    ZUB::InternedStr name;
    if (LuaArgs a = GetArgs(L, name); a.error)
        return Bad(L, a.error);
    return PushBool(L, g_pObjectSounds && g_pObjectSounds->IsAttached(name));
}

// PlayAttachedSound(name [, file])
int l_PlayAttachedSound(lua_State* L)
{
    ZUB::InternedStr name;
    const char* szFile = nullptr;
    LuaArgs a = lua_gettop(L) >= 2 ? GetArgs(L, name, szFile) : GetArgs(L, name);
    if (a.error)
        return Bad(L, a.error);
    if ((szFile && CheckScriptPath(L, 2)) || !g_pObjectSounds)
        return 0;
    if (szFile)
        g_pObjectSounds->PlayAttachedFile(name, szFile);
    else
        g_pObjectSounds->PlayAttached(name);
    return 0;
}

// StopAttachedSound(name [, fade time in ms, 5000])
int l_StopAttachedSound(lua_State* L)
{
    ZUB::InternedStr name;
    int nFade = 5000;
    LuaArgs a = lua_gettop(L) >= 2 ? GetArgs(L, name, nFade) : GetArgs(L, name);
    if (a.error)
        return Bad(L, a.error);
    if (g_pObjectSounds)
        g_pObjectSounds->StopAttached(name, nFade);
    return 0;
}

// SetAttachedSoundVolume(name, volume); false on a bad call
int l_SetAttachedSoundVolume(lua_State* L)
{
    ZUB::InternedStr name;
    int nVolume = 0;
    if (LuaArgs a = GetArgs(L, name, nVolume); a.error)
        return Bad(L, a.error, true);
    if (g_pObjectSounds)
        g_pObjectSounds->SetAttachedVolume(name, nVolume);
    return 0;
}

// IsAttachedSoundPlaying(name) -> boolean
int l_IsAttachedSoundPlaying(lua_State* L)
{
    ZUB::InternedStr name;
    if (LuaArgs a = GetArgs(L, name); a.error)
        return Bad(L, a.error);
    return PushBool(L, g_pObjectSounds && g_pObjectSounds->IsAttachedPlaying(name));
}

// PlaySound(name) -> channel, -1 when nothing plays
int l_PlaySound(lua_State* L)
{
    ZUB::InternedStr name;
    if (LuaArgs a = GetArgs(L, name); a.error)
        return Bad(L, a.error);
    int nChannel = -1;
    ZUB::Sound::PlaySound(name, 0, nChannel, -1, -1, -1);
    return PushNumber(L, nChannel);
}

// PlaySample(file, type) -> channel, -1 when nothing plays
int l_PlaySample(lua_State* L)
{
    const char* szFile = nullptr;
    ZUB::InternedStr type;
    if (LuaArgs a = GetArgs(L, szFile, type); a.error)
        return Bad(L, a.error);
    if (CheckScriptPath(L, 1))
        return PushNumber(L, -1);
    int nChannel = -1;
    ZUB::Sound::PlaySample(type, szFile, 0, nChannel, -1, -1);
    if (nChannel >= 0 && g_pObjectSounds)
        g_pObjectSounds->SetChannelPausable(nChannel, ZUB::Sound::IsTypePausable(type));
    return PushNumber(L, nChannel);
}

// GetSoundTypes() -> array of type ids (table order: by interned name)
int l_GetSoundTypes(lua_State* L)
{
    const std::vector<ZUB::InternedStr> ids = ZUB::Sound::GetTypeIds();
    std::vector<const char*> names;
    for (const ZUB::InternedStr& id : ids)
        names.push_back(id.c_str());
    return PushCStringVector(L, names);
}

// GetTypeVolume(type) -> number
int l_GetTypeVolume(lua_State* L)
{
    ZUB::InternedStr type;
    if (LuaArgs a = GetArgs(L, type); a.error)
        return Bad(L, a.error);
    return PushNumber(L, ZUB::Sound::GetTypeVolume(type));
}

// GetTypeDefaultVolume(type) -> number
int l_GetTypeDefaultVolume(lua_State* L)
{
    ZUB::InternedStr type;
    if (LuaArgs a = GetArgs(L, type); a.error)
        return Bad(L, a.error);
    return PushNumber(L, ZUB::Sound::GetTypeDefaultVolume(type));
}

// SetTypeVolume(type, volume)
int l_SetTypeVolume(lua_State* L)
{
    ZUB::InternedStr type;
    int nVolume = 0;
    if (LuaArgs a = GetArgs(L, type, nVolume); a.error)
        return Bad(L, a.error);
    ZUB::Sound::SetTypeVolume(type, nVolume);
    return 0;
}

// SetChannelVolume(channel, volume); false on a bad call
int l_SetChannelVolume(lua_State* L)
{
    int nChannel = 0, nVolume = 0;
    if (LuaArgs a = GetArgs(L, nChannel, nVolume); a.error)
        return Bad(L, a.error, true);
    ZUB::Sound::SetChannelVolume(nChannel, nVolume);
    return 0;
}

// StopChannel(channel); false on a bad call
int l_StopChannel(lua_State* L)
{
    int nChannel = 0;
    if (LuaArgs a = GetArgs(L, nChannel); a.error)
        return Bad(L, a.error, true);
    ZUB::Sound::StopChannel(nChannel);
    return 0;
}

// StopType(type); false on a bad call
int l_StopType(lua_State* L)
{
    ZUB::InternedStr type;
    if (LuaArgs a = GetArgs(L, type); a.error)
        return Bad(L, a.error, true);
    ZUB::Sound::StopType(type);
    return 0;
}

// IsChannelPlaying(channel) -> boolean; false on a bad call
int l_IsChannelPlaying(lua_State* L)
{
    int nChannel = 0;
    if (LuaArgs a = GetArgs(L, nChannel); a.error)
        return Bad(L, a.error, true);
    return PushBool(L, ZUB::Sound::IsChannelPlaying(nChannel));
}

// IsSoundValid(name) -> boolean; false on a bad call
int l_IsSoundValid(lua_State* L)
{
    ZUB::InternedStr name;
    if (LuaArgs a = GetArgs(L, name); a.error)
        return Bad(L, a.error, true);
    return PushBool(L, ZUB::Sound::IsSoundValid(name));
}

// GetSampleLength(file) -> ms: 4 when the file cannot be played, 0 without
// a sound system or for a path outside the game's folders
int l_GetSampleLength(lua_State* L)
{
    const char* szFile = nullptr;
    if (LuaArgs a = GetArgs(L, szFile); a.error)
        return Bad(L, a.error);
    if (CheckScriptPath(L, 1))
        return PushNumber(L, 0);
    return PushNumber(L, ZUB::Sound::GetFileLength(szFile));
}

// game.TestSound(file): the file on the type "Music"
int l_TestSound(lua_State* L)
{
    const char* szFile = nullptr;
    if (LuaArgs a = GetArgs(L, szFile); a.error || CheckScriptPath(L, 1))
        return a.error ? Bad(L, a.error) : 0;
    int nChannel = -1;
    ZUB::Sound::PlaySample(Music(), szFile, 0, nChannel, -1, -1);
    return 0;
}

// game.IsSoundLooping(name) -> boolean; false on a bad call
int l_IsSoundLooping(lua_State* L)
{
    ZUB::InternedStr name;
    if (LuaArgs a = GetArgs(L, name); a.error)
        return Bad(L, a.error, true);
    return PushBool(L, ZUB::Sound::IsSoundLooping(name));
}

// game.ReloadSounds()
int l_ReloadSounds(lua_State*)
{
    ZUB::Sound::Reload();
    if (g_pObjectSounds)
        g_pObjectSounds->LoadConfig();
    return 0;
}

ISoundWorld* RealmWorld(lua_State* L)
{
    ISoundWorld* pWorld = g_pObjectSounds ? g_pObjectSounds->GetWorld() : nullptr;
    int aProbe[ZUB::kReverbPropertyCount];
    if (!pWorld || !pWorld->GetReverbParameters(0, aProbe)) {
        LuaReportError(L, "no realm: the reverb belongs to the current realm");
        return nullptr;
    }
    return pWorld;
}

// game.GetReverbParameters() -> table of the fifteen values now
int l_GetReverbParameters(lua_State* L)
{
    ISoundWorld* pWorld = g_pObjectSounds ? g_pObjectSounds->GetWorld() : nullptr;
    int aValues[ZUB::kReverbPropertyCount];
    if (!pWorld || !pWorld->GetReverbParameters(pWorld->GetGameTime(), aValues)) {
        LuaReportError(L, "no realm: the reverb belongs to the current realm");
        return 0;
    }
    lua_createtable(L, 0, ZUB::kReverbPropertyCount);
    for (int i = 0; i < ZUB::kReverbPropertyCount; ++i) {
        lua_pushinteger(L, aValues[i]);
        lua_setfield(L, -2, g_ReverbParameterNames[i]);
    }
    return 1;
}

// game.SetReverbParameters(table of name = value [, duration in ms]): ramps
// the named values; a table that is not of names and numbers changes
// nothing.
int l_SetReverbParameters(lua_State* L)
{
    ISoundWorld* pWorld = RealmWorld(L);
    if (!pWorld)
        return 0;
    const int nNow = pWorld->GetGameTime();
    int nDuration = 0;
    if (lua_gettop(L) >= 2) {
        GetArg(L, 2, nDuration);
        lua_settop(L, 1);
    }
    std::map<std::string, int> values;
    if (!LuaToStringIntMap(L, 1, values))
        return 0;
    std::optional<int> targets[ZUB::kReverbPropertyCount];
    for (int i = 0; i < ZUB::kReverbPropertyCount; ++i) {
        auto it = values.find(g_ReverbParameterNames[i]);
        if (it != values.end())
            targets[i] = it->second;
    }
    pWorld->SetReverbParameters(nNow, targets, nDuration);
    return 0;
}

const luaL_Reg s_aLuaGlobals[] = {
    {"ShowListener", l_ShowListener},
    {"AttachSound", l_AttachSound},
    {"IsSoundAttached", l_IsSoundAttached},
    {"PlayAttachedSound", l_PlayAttachedSound},
    {"StopAttachedSound", l_StopAttachedSound},
    {"SetAttachedSoundVolume", l_SetAttachedSoundVolume},
    {"IsAttachedSoundPlaying", l_IsAttachedSoundPlaying},
    {"PlaySound", l_PlaySound},
    {"PlaySample", l_PlaySample},
    {"GetSoundTypes", l_GetSoundTypes},
    {"GetTypeVolume", l_GetTypeVolume},
    {"GetTypeDefaultVolume", l_GetTypeDefaultVolume},
    {"SetTypeVolume", l_SetTypeVolume},
    {"SetChannelVolume", l_SetChannelVolume},
    {"StopChannel", l_StopChannel},
    {"StopType", l_StopType},
    {"IsChannelPlaying", l_IsChannelPlaying},
    {"IsSoundValid", l_IsSoundValid},
    {"GetSampleLength", l_GetSampleLength},
    {nullptr, nullptr},
};

const luaL_Reg s_aLuaGame[] = {
    {"TestSound", l_TestSound},
    {"IsSoundLooping", l_IsSoundLooping},
    {"ReloadSounds", l_ReloadSounds},
    {"GetReverbParameters", l_GetReverbParameters},
    {"SetReverbParameters", l_SetReverbParameters},
    {nullptr, nullptr},
};

} // namespace

int RegisterSoundGlobalsLua(lua_State* L)
{
    RegisterLuaFunctions(L, nullptr, s_aLuaGlobals);
    SetConstInt(L, "SoundMaxVolume", 100);
    SetConstInt(L, "MAX_SOUND_MOMENTS", 12);
    return 0;
}

int RegisterSoundGameLua(lua_State* L)
{
    RegisterLuaFunctions(L, "game", s_aLuaGame);
    return 0;
}

} // namespace ZOK
