// The application's script functions, shared between their files and the
// tables that register them (appLuaTables.cpp).
#pragma once

#include "extern/lua/lua.hpp"

namespace ZOK {

// Application and system queries.
int l_IsDemoMode(lua_State* L);
int l_GetAppName(lua_State* L);
int l_GetUsername(lua_State* L);
int l_GetExecDirectory(lua_State* L);
int l_Version(lua_State* L);
int l_GetLanguage(lua_State* L);
int l_IsAltLanguage(lua_State* L);
int l_IsDeveloper(lua_State* L);
int l_NoMusicForDevs(lua_State* L);
int l_StartInSafeMode(lua_State* L);
int l_ClearSafeModeFlag(lua_State* L);
int l_GetBuildType(lua_State* L);
int l_GetProcessorDescription(lua_State* L);
int l_GetClock(lua_State* L);
int l_IsThereInternetConnection(lua_State* L);
int l_Crash(lua_State* L);
int l_GetConfigKey(lua_State* L);
int l_GetConfigStrKey(lua_State* L);
int l_RegistryRead(lua_State* L);
int l_RegistryWrite(lua_State* L);
int l_CopyToClipboard(lua_State* L);
int l_GetFromClipboard(lua_State* L);
int l_OpenAddress(lua_State* L);
int l_OpenBrowseDialog(lua_State* L);
int l_SaveBrowseDialog(lua_State* L);
int l_DebugPrint(lua_State* L);
int l_ConvertToOSPath(lua_State* L);
int l_IsFolderUnpacked(lua_State* L);
int l_IsFolderSynched(lua_State* L);

// UTF-8 text.
int l_Utf8Len(lua_State* L);
int l_Utf8Advance(lua_State* L);
int l_Utf8GetCharPos(lua_State* L);
int l_Utf8IsAlpha(lua_State* L);

} // namespace ZOK
