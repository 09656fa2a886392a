// The application's script functions, shared between their files and the
// tables that register them (appLuaTables.cpp).
#pragma once

#include <tuple>
#include <cstdint>
#include <string>

#include "ZUB/core/crDebug.h"
#include "extern/lua/lua.hpp"

namespace ZOK {

class CMap;
class GameObject;

// nil and the thread's error text: the failure result of the file functions.
inline int PushNilAndError(lua_State* L)
{
    const char* szError = ZUB::GetLastErrorText();
    lua_pushnil(L);
    lua_pushstring(L, szError ? szError : "");
    return 2;
}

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
int l_WriteScreenshot(lua_State* L);
int l_ScreenshotWritten(lua_State* L);
// The function OpenAddress hands web addresses to (the desktop's handler by
// default; null restores it); returns the previous one. For tests.
using AddressOpener = void (*)(const std::string& address);
AddressOpener SetAddressOpener(AddressOpener pfnOpener);
int l_OpenBrowseDialog(lua_State* L);
int l_SaveBrowseDialog(lua_State* L);
int l_DebugPrint(lua_State* L);
int l_ConvertToOSPath(lua_State* L);
int l_IsFolderUnpacked(lua_State* L);
int l_IsFolderSynched(lua_State* L);

// Digests, compressed copies and identification strings.
// The trailer that marks a file digest as this program's, hashed after the
// file's bytes (little-endian).
constexpr uint32_t kFileDigestMark = 0x3356A11Eu;
// The file's MD5 with the trailer, in lower-case hexadecimal; "" when the
// file cannot be opened or read.
std::string AuthenticateFile(const char* szPath);
int l_ObfuscateData(lua_State* L);
int l_UnobfuscateData(lua_State* L);
int l_Entangle(lua_State* L);
int l_Disentangle(lua_State* L);
int l_IsEntangled(lua_State* L);
int l_AuthenticateFile(lua_State* L);
int l_GetUserUpdateString(lua_State* L);
int l_ExtractVideoModeEx(lua_State* L);

// Downloads and bug reports.
int l_DownloadBegin(lua_State* L);
int l_DownloadStatus(lua_State* L);
int l_DownloadSize(lua_State* L);
int l_DownloadEnd(lua_State* L);
int l_ReportBugBegin(lua_State* L);
int l_ReportBugStatus(lua_State* L);
int l_ReportBugEnd(lua_State* L);
// Stops and drops the current download and its temporary file (shutdown).
void EndDownload();

// Diagnostics.
int l_GetFsStats(lua_State* L);
int l_DumpFsLog(lua_State* L);
int l_SaveLoadOrder(lua_State* L);
int l_ResetAllocStats(lua_State* L);
int l_SaveAllocStats(lua_State* L);
// MemCheckpoint and dbgMemoryAllocationTest: kept for the scripts, no effect.
int l_DoNothing(lua_State* L);
int l_gettablesizes(lua_State* L);
int l_GetStack(lua_State* L);
int l_DumpStack(lua_State* L);

// Data utilities and entity-file queries.
int l_xor(lua_State* L);
int l_BoundSegmentInBox(lua_State* L);
int l_ComposeRotation(lua_State* L);
int l_CompDistances(lua_State* L);
int l_CompTables(lua_State* L);
int l_CleanDuplicates(lua_State* L);
int l_GetSurfaces(lua_State* L);

// What makes two permanent objects duplicates: position x, y, z, the class
// (its interned name's address), scale, axis x, y, z and the angle in whole
// degrees, compared in this order.
struct DuplicateKey {
    int32_t m_nX, m_nY, m_nZ;
    int32_t m_nScale;
    int32_t m_nAxisX, m_nAxisY, m_nAxisZ;
    int32_t m_nAngle;
    const char* m_pClass;
    GameObject* m_pObject;

    bool operator<(const DuplicateKey& o) const
    {
        return std::tie(m_nX, m_nY, m_nZ, m_pClass, m_nScale, m_nAxisX, m_nAxisY, m_nAxisZ, m_nAngle) <
               std::tie(o.m_nX, o.m_nY, o.m_nZ, o.m_pClass, o.m_nScale, o.m_nAxisX, o.m_nAxisY, o.m_nAxisZ, o.m_nAngle);
    }
    bool SameAs(const DuplicateKey& o) const { return !(*this < o) && !(o < *this); }
};
DuplicateKey MakeDuplicateKey(GameObject* pObject);
// Deletes every permanent object of the map whose key equals that of one
// met before it; returns how many it deleted (children deleted with a
// deleted parent not counted).
int CleanDuplicates(CMap& map);
int l_FileSize(lua_State* L);
int l_FileAgeOlderThanDays(lua_State* L);
int l_GetAllEntities(lua_State* L);
int l_DoEntityExist(lua_State* L);
int l_GetEntityFiles(lua_State* L);
int l_GetEntityMaxSurfacesBox(lua_State* L);
int l_GetEntityMaxSurfacesRadius(lua_State* L);
int l_GetTerrainTextureFiles(lua_State* L);

// UTF-8 text.
int l_Utf8Len(lua_State* L);
int l_Utf8Advance(lua_State* L);
int l_Utf8GetCharPos(lua_State* L);
int l_Utf8IsAlpha(lua_State* L);

} // namespace ZOK
