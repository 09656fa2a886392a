/*
 * Binds the names that scripts call to the C++ functions behind them. Static arrays pair each name
 * with its function, and three register functions hand these arrays to RegisterLuaFunctions, with
 * a null table name for the globals or with "Utf8" or "game" for a named table. The second and
 * third also call the registration of the world utilities and entity functions, so one call fills
 * its part of the script tables from several sources. The arrays are constant, and no state is
 * kept here beyond them.
 */
#include "ZOK/app/appLuaTables.h"

#include "ZOK/app/appKeybindings.h"
#include "ZOK/app/appLuaInternal.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/objects/luaEntityExports.h"
#include "ZOK/objects/luaObjectQueries.h"
#include "ZOK/objects/luaWorldUtil.h"

namespace ZOK {

namespace {

// The pair of nulls ends the array, as in every luaL_Reg list here; no length is passed along, so
// a list without it would be read past its end.
const luaL_Reg s_aGeneralGlobals[] = {
    {"IsDeveloper", l_IsDeveloper},
    {"NoMusicForDevs", l_NoMusicForDevs},
    {"StartInSafeMode", l_StartInSafeMode},
    {"ClearSafeModeFlag", l_ClearSafeModeFlag},
    {"GetProcessorDescription", l_GetProcessorDescription},
    {"GetBuildType", l_GetBuildType},
    {"GetUserUpdateString", l_GetUserUpdateString},
    {"ExtractVideoModeEx", l_ExtractVideoModeEx},
    {"AuthenticateFile", l_AuthenticateFile},
    {"GetLanguage", l_GetLanguage},
    {"IsEntangled", l_IsEntangled},
    {"Entangle", l_Entangle},
    {"Disentangle", l_Disentangle},
    {"IsAltLanguage", l_IsAltLanguage},
    {"GetFsStats", l_GetFsStats},
    {"DumpFsLog", l_DumpFsLog},
    {"SaveLoadOrder", l_SaveLoadOrder},
    {"SaveAllocStats", l_SaveAllocStats},
    {"ResetAllocStats", l_ResetAllocStats},
    {"GetClock", l_GetClock},
    {"IsThereInternetConnection", l_IsThereInternetConnection},
    {"FileAgeOlderThanDays", l_FileAgeOlderThanDays},
    {"ObfuscateData", l_ObfuscateData},
    {"UnobfuscateData", l_UnobfuscateData},
    {nullptr, nullptr},
};

// Some entries share a function: ResetMemStats runs the same code as ResetAllocStats of the
// general globals, and two names lead to l_DoNothing. A change to such a function reaches all its
// names.
const luaL_Reg s_aAppGlobals[] = {
    {"Crash", l_Crash},
    {"GetStack", l_GetStack},
    {"DumpStack", l_DumpStack},
    {"ResetMemStats", l_ResetAllocStats},
    {"OpenBrowseDialog", l_OpenBrowseDialog},
    {"SaveBrowseDialog", l_SaveBrowseDialog},
    {"GetExecDirectory", l_GetExecDirectory},
    {"CopyToClipboard", l_CopyToClipboard},
    {"GetFromClipboard", l_GetFromClipboard},
    {"ComposeRotation", l_ComposeRotation},
    {"GetSurfaces", l_GetSurfaces},
    {"BoundSegmentInBox", l_BoundSegmentInBox},
    {"WriteScreenshot", l_WriteScreenshot},
    {"ScreenshotWritten", l_ScreenshotWritten},
    {"OpenAddress", l_OpenAddress},
    {"GetUsername", l_GetUsername},
    {"ReportBugBegin", l_ReportBugBegin},
    {"ReportBugStatus", l_ReportBugStatus},
    {"ReportBugEnd", l_ReportBugEnd},
    {"DownloadBegin", l_DownloadBegin},
    {"DownloadStatus", l_DownloadStatus},
    {"DownloadEnd", l_DownloadEnd},
    {"DownloadSize", l_DownloadSize},
    {"xor", l_xor},
    {"Version", l_Version},
    {"MemCheckpoint", l_DoNothing},
    {"gettablesizes", l_gettablesizes},
    {"GetConfigKey", l_GetConfigKey},
    {"GetConfigStrKey", l_GetConfigStrKey},
    {"dbgMemoryAllocationTest", l_DoNothing},
    {"DebugPrint", l_DebugPrint},
    {"GetAppName", l_GetAppName},
    {"RegistryRead", l_RegistryRead},
    {"RegistryWrite", l_RegistryWrite},
    {nullptr, nullptr},
};

// Lua names are case-sensitive, so scripts must write Utf8.len in lower case but Utf8.Advance with
// a capital.
const luaL_Reg s_aUtf8[] = {
    {"len", l_Utf8Len},
    {"Advance", l_Utf8Advance},
    {"GetCharPos", l_Utf8GetCharPos},
    {"IsAlpha", l_Utf8IsAlpha},
    {nullptr, nullptr},
};

const luaL_Reg s_aFolderQueries[] = {
    {"IsFolderSynched", l_IsFolderSynched},
    {"IsFolderUnpacked", l_IsFolderUnpacked},
    {nullptr, nullptr},
};

// These become fields of "game", called as game.FileSize and so on, and not globals.
const luaL_Reg s_aAppGame[] = {
    {"GetAllEntities", l_GetAllEntities},
    {"CleanDuplicates", l_CleanDuplicates},
    {"GetEntityMaxSurfacesBox", l_GetEntityMaxSurfacesBox},
    {"GetEntityMaxSurfacesRadius", l_GetEntityMaxSurfacesRadius},
    {"ConvertToOSPath", l_ConvertToOSPath},
    {"dbgReportObjectMemory", l_dbgReportObjectMemory},
    {"FileSize", l_FileSize},
    {"GetTerrainTextureFiles", l_GetTerrainTextureFiles},
    {"GetEntityFiles", l_GetEntityFiles},
    {"DoEntityExist", l_DoEntityExist},
    {"IsDemoMode", l_IsDemoMode},
    {"CompTables", l_CompTables},
    {"CompDistances", l_CompDistances},
    {nullptr, nullptr},
};

// A list of its own because it joins "game" after the world utilities, later than s_aAppGame.
const luaL_Reg s_aKeybindings[] = {
    {"AreKeybindingsActive", l_AreKeybindingsActive},
    {"KeybindingsActivate", l_KeybindingsActivate},
    {nullptr, nullptr},
};

// Blend modes of synthetic images and primitive types of the scripts' own
// drawing; the system's own codes, not those of any graphics interface.
const struct {
    const char* m_szName;
    // Each value is written out and does not follow from its place: sibmAdd stands first with 1
    // and sibmMul second with 0. Reordering the entries changes nothing, but a new number changes
    // what the scripts see.
    int m_nValue;
} s_aConstants[] = {
    {"sibmAdd", 1},    {"sibmMul", 0},     {"sibmPremul", 2},  {"ptLineList", 1},  {"ptLineStrip", 2},
    {"ptTriList", 3},  {"ptTriStrip", 4},  {"ptTriFan", 5},    {"ptPointList", 6},
};

} // namespace

void RegisterGeneralGlobalsLua(lua_State* L) { RegisterLuaFunctions(L, nullptr, s_aGeneralGlobals); }

void RegisterAppExportsLua(lua_State* L)
{
    RegisterLuaFunctions(L, nullptr, s_aAppGlobals);
    RegisterWorldUtilGlobalsLua(L);
    RegisterLuaFunctions(L, "Utf8", s_aUtf8);
    RegisterLuaFunctions(L, nullptr, s_aFolderQueries);
    // The constants need no closing null entry, since the loop takes its bounds from the array's
    // type; a new entry is picked up without further change.
    for (const auto& constant : s_aConstants)
        SetConstInt(L, constant.m_szName, constant.m_nValue);
}

void RegisterAppGameLua(lua_State* L)
{
    // "game" is filled in four steps, two from the arrays here and two from other registrations.
    // Each call names the same table, so a function added to either array is found beside the
    // others.
    RegisterLuaFunctions(L, "game", s_aAppGame);
    RegisterWorldUtilGameLua(L);
    RegisterLuaFunctions(L, "game", s_aKeybindings);
    RegisterEntityGameLua(L);
}

} // namespace ZOK
