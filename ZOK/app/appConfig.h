// Start-up configuration and the layering of the virtual file system.
//
// Before the engine reads a single data file the application assembles the
// file system: a decompressing layer (LZSS, LZIS and ZLIB pages) is the
// root; below it a mount table whose empty prefix is an overlay of the pack
// archives with the loose files of the working folder on top, and whose
// "write" prefix is the native file system for writing. Per-user folders
// join the mount table as translating mounts ("AppData", "MyDocuments",
// "Data/ZOK", "Shaders/ZAD"). A plain path is therefore searched in: loose
// files, the "-packs:" folders (last given first), "Patches/", "Local/"
// (packs whose name starts with the language), "Packs/"; within one folder
// the pack whose name sorts last wins.
//
// The configuration is "config.ini" with the scripts' "userconfig.Options",
// "developer.ini" (unless "user.ini" switches System/Developer off),
// "user.ini" and the first "-ini=" file merged over it in that order, key by
// key. It is rebuilt during start-up and whenever a script asks for a key,
// so readers take g_pConfig afresh on every use; it is null when
// "config.ini" could not be loaded, which readers treat like a
// configuration in which every key is missing.
//
// Everything here runs on the main thread during start-up and shutdown, or
// on the script thread under the game lock.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ZOK/lua/luaVars.h"
#include "ZUB/core/crDebug.h"
#include "ZUB/core/crIni.h"
#include "ZUB/core/crRefCounted.h"
#include "ZUB/core/crVersion.h"
#include "ZUB/fs/fsFileSystem.h"

namespace ZUB {
class IMultiFS;
}

namespace ZOK {

// The merged configuration; null when "config.ini" could not be loaded.
extern ZUB::RCPtr<ZUB::IIni> g_pConfig;
// Native folder of the per-user data, ending in a separator.
extern std::string g_AppDataPath;
// Native folder for pictures (screenshots).
extern std::string g_PicturesPath;
// The "-packs:" folders in command-line order.
extern std::vector<std::string> g_ExtraPackFolders;
// In-memory copies of the preloaded packs, alive until the end.
extern std::vector<ZUB::RCPtr<ZUB::IBlock>> g_PreloadedPacks;
// Native folder -> mount prefix of every translating mount; read by the
// directory-change notifications.
extern std::map<std::string, std::string> g_MountFolders;

// "userconfig.VideoModeExOptions", set by the scripts.
extern LuaInt g_VideoModeExOptions;

// The "System" switches.
extern bool g_bDeveloper;
extern bool g_bNoMusicForDevs;
enum : uint32_t {
    kFastStartupNoTerrainTypes = 1,
    kFastStartupNoPassability = 2,
};
extern uint32_t g_FastStartupFlags;

// A switch is on when its text is "yes", "1" or "true" in any case.
bool IsSwitchOn(const char* szText);
// The configuration's text, null when the key or the configuration is
// missing; the integer, 0 then.
const char* GetConfigString(const char* szSection, const char* szKey);
int GetConfigInt(const char* szSection, const char* szKey);
bool HasConfigKey(const char* szSection, const char* szKey);

// Rebuilds g_pConfig from the files (and the scripts' options once the
// script state exists).
void LoadConfigFiles();
// The first "-ini=" argument's file name with ".ini" added when missing;
// empty when there is none.
std::string GetIniFileArgument();
// Reads the switches and sets up the per-user folders; the latter's result.
bool ReadSystemSwitches();
// The per-user folders and their mounts; false when a mount fails (later
// mounts of the call are not attempted).
bool SetupUserFolders(bool bBesideExecutable);
// Mounts a native folder (created when missing) at the prefix of the mount
// table and records it in g_MountFolders.
bool MountTransFS(const std::string& nativeFolder, const char* szPrefix);
// Unmounts "AppData", "MyDocuments", "Data/ZOK", "write" and "Shaders/ZAD",
// those of them that were mounted, in this order.
void UnmountAllTransFS();
// Mounts the scripts' source folder of a development layout at "Data/ZOK"
// when the file system has no "Data/ZOK".
void MountDeveloperScripts();
// Builds the layered file system and makes it the root.
ZUB::ErrorCategory MountFileSystems(const std::vector<std::string>& extraPackFolders);
// Adds the packs "<folder>/<prefix>*.hpk" to the overlay in ascending name
// order; a pack that cannot be mounted is logged ("could not mount pack
// file:" with its name and the reason) and skipped. Fails only when the
// folder cannot be listed.
ZUB::ErrorCategory MountPacks(const char* szNamePrefix, ZUB::IMultiFS& overlay, const char* szFolder);
void ReleasePreloadedPacks();
// Appends '/' to a non-empty text ending neither in '/' nor in '\'.
void AddTrailingSlash(std::string& text);
// "Version" and "Path" under SOFTWARE\Corvanth Games\<key>, "LastRun" and
// "LastRunPath" under SOFTWARE\Corvanth Games\; failures are ignored.
void WriteRegistryInfo(const char* szAppKey, const ZUB::IVersion* pVersion, const char* szConfigFile);
// Opens the script libraries in their fixed order and runs the start-up
// scripts; the result of "Data/ZOK/Global/autorun.lua".
bool RegisterLuaLibraries();

// The native folder two levels above the executable's folder, ending in '/'.
std::string GetDevelopmentRoot();

} // namespace ZOK
