// Application and system queries for scripts: names, version, language,
// switches, safe mode, machine facts, the configuration, the program's
// registry key, the clipboard, the file dialogs, the desktop's "open",
// native paths and log output. Each is a thin binding over one service.
#include <strings.h>

#include <cstring>
#include <string>

#include "Platform/ptShell.h"
#include "ZOK/app/appConfig.h"
#include "ZOK/app/appGameApp.h"
#include "ZOK/app/appLuaInternal.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/lua/luaPathArg.h"
#include "ZUB/core/crSystem.h"
#include "ZUB/core/crUtf8.h"
#include "ZUB/core/loc.h"
#include "ZUB/fs/fsUtil.h"

namespace ZOK {

namespace {

// Size in UTF-16 units of the stack buffer l_OpenAddress converts into; an address whose
// conversion does not fit is not opened.
constexpr size_t kMaxAddressUnits = 4096;
constexpr size_t kDialogNameChars = 2048;

// Reports a bad call and gives the function's fixed failure result count.
std::string ProgramKey() { return "Software\\Corvanth Games\\" + GetAppKey(); }

constexpr size_t kMaxValueNameChars = 255;

// A value name of the program's key: 1 to 255 characters, no '\\' (a key
// separator) and no control character.
bool IsValueName(const char* szName)
{
    // The limit is counted in bytes, not letters: 127 two-byte UTF-8 letters make 254 and pass,
    // 128 make 256 and are refused.
    const size_t nLength = strlen(szName);
    if (nLength == 0 || nLength > kMaxValueNameChars)
        return false;
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there,
    // fall below 0x20 and be refused as a control character.
    for (const char* p = szName; *p; ++p)
        if (*p == '\\' || static_cast<unsigned char>(*p) < 0x20 || *p == 0x7F)
            return false;
    return true;
}

// Holds a function at all times: SetAddressOpener puts the desktop's handler in place of null, so
// l_OpenAddress calls through it without a check.
AddressOpener s_pfnOpenAddress = Platform::OpenAddress;

// The filter list of a dialog: pairs of description and patterns separated
// by zero bytes, ending at a double zero (or the string's end).
void ParseFilters(const char* pFilter, size_t nLength, Platform::FileDialog& dialog)
{
    // Strings are gathered here and copied to the dialog only when a pair is complete, so a last
    // description without patterns is dropped. For the 11 bytes "Text\0*.txt\0", i goes from 0 to
    // 5 to 11 and one pair results.
    std::string parts[2];
    int nPart = 0;
    size_t i = 0;
    // An empty string ends the list, which is how the double zero is noticed. A list of more than
    // 16 pairs is cut there without an error.
    while (i < nLength && pFilter[i] && dialog.m_nFilterCount < 16) {
        const size_t nLen = strnlen(pFilter + i, nLength - i);
        parts[nPart] = std::string(pFilter + i, nLen);
        // When the last string has no zero after it, i lands one past nLength, so the loop must
        // test for less-than and not for inequality.
        i += nLen + 1;
        if (++nPart == 2) {
            dialog.m_Filters[dialog.m_nFilterCount][0] = parts[0];
            dialog.m_Filters[dialog.m_nFilterCount][1] = parts[1];
            ++dialog.m_nFilterCount;
            nPart = 0;
        }
    }
}

// The shared work of the open and save dialogs.
int BrowseDialog(lua_State* L, bool bSave)
{
    // These defaults stand for what the script leaves out. With an argument count other than 2 or
    // 3 nothing is read from the stack and the dialog opens with all of them.
    const char* szFolder = "";
    const char* szFilter = "";
    size_t nFilterLength = 0;
    bool bMustExist = true;
    const char* szFileName = "";
    const int nArgs = lua_gettop(L);
    LuaArgs args{nullptr, L};
    // The third argument depends on the dialog: whether the file must exist when opening, the
    // proposed file name when saving.
    if (nArgs == 3 && !bSave)
        args = GetArgs(L, szFolder, szFilter, bMustExist);
    else if (nArgs == 3)
        args = GetArgs(L, szFolder, szFilter, szFileName);
    else if (nArgs == 2)
        args = GetArgs(L, szFolder, szFilter);
    if (args.error)
        return LuaReportArgs(args);
    // The filter has zero bytes inside it, so strlen would stop after the first description; Lua's
    // own length covers the whole list. Without a filter argument the length stays 0 and
    // ParseFilters adds nothing.
    if (nArgs == 2 || nArgs == 3)
        lua_tolstring(L, 2, &nFilterLength);

    Platform::FileDialog dialog;
    dialog.m_bSave = bSave;
    // An empty folder is not converted and leaves m_Folder as the dialog was built. A nonzero
    // result of ToOSPath is a failure, which the script gets as nil and the error text before any
    // dialog opens.
    if (*szFolder) {
        if (ZUB::FS::ToOSPath(szFolder, dialog.m_Folder)) {
            lua_pushnil(L);
            lua_pushstring(L, ZUB::GetLastErrorText() ? ZUB::GetLastErrorText() : "");
            return 2;
        }
    }
    ParseFilters(szFilter, nFilterLength, dialog);
    // A proposed name is cut to 2047 bytes, one less than kDialogNameChars.
    if (bSave)
        dialog.m_FileName = std::string(szFileName).substr(0, kDialogNameChars - 1);
    else
        dialog.m_bMustExist = bMustExist;

    std::string chosen;
    // When the dialog yields no file the script gets no result at all, unlike the nil and text of
    // a folder that cannot be converted.
    if (!Platform::ShowFileDialog(dialog, chosen))
        return 0;
    std::string enginePath;
    ZUB::FS::FromOSPath(chosen.c_str(), enginePath);
    lua_pushstring(L, enginePath.c_str());
    return 1;
}

} // namespace

int l_IsDemoMode(lua_State* L) { return PushBool(L, true); }

int l_GetAppName(lua_State* L) { return PushString(L, ZUB::GetApplicationName().c_str()); }

int l_GetUsername(lua_State* L) { return PushString(L, ZUB::GetUserName().c_str()); }

int l_GetExecDirectory(lua_State* L) { return PushString(L, ZUB::GetExecDirectory().c_str()); }

// Gives two results in every case: without a version object the text is empty and the number is 0.
int l_Version(lua_State* L)
{
    lua_pushstring(L, g_pVersion ? g_pVersion->GetLongText() : "");
    lua_pushinteger(L, g_pVersion ? g_pVersion->GetNumber() : 0);
    return 2;
}

int l_GetLanguage(lua_State* L) { return PushString(L, ZUB::GetLanguage().c_str()); }

int l_IsAltLanguage(lua_State* L) { return PushBool(L, ZUB::GetAltLanguage()); }

int l_IsDeveloper(lua_State* L) { return PushBool(L, g_bDeveloper); }

int l_NoMusicForDevs(lua_State* L) { return PushBool(L, g_bNoMusicForDevs); }

int l_StartInSafeMode(lua_State* L) { return PushBool(L, g_bSafeMode); }

// Clears the flag that l_StartInSafeMode reads, so that function answers false from then on unless
// the flag is set again.
int l_ClearSafeModeFlag(lua_State*)
{
    g_bSafeMode = false;
    return 0;
}

int l_GetBuildType(lua_State* L) { return PushString(L, "goldmaster"); }

int l_GetProcessorDescription(lua_State* L)
{
    // The processor facts are queried on the first call and kept in statics for later ones; only
    // the name is built anew each time.
    static ZUB::CPUInfo s_Info;
    static bool s_bRead = false;
    if (!s_bRead) {
        ZUB::GetCPUInfo(s_Info);
        s_bRead = true;
    }
    return PushString(L, ZUB::GetCPUName(s_Info).c_str());
}

int l_GetClock(lua_State* L)
{
    // The tick count is cut to 32 bits and read as signed, so 2147483647 is followed by
    // -2147483648; a script that compares two clock values must reckon with that jump.
    lua_pushinteger(L, static_cast<lua_Integer>(static_cast<int32_t>(ZUB::GetTickCount())));
    return 1;
}

int l_IsThereInternetConnection(lua_State* L) { return PushBool(L, Platform::IsInternetConnected()); }

int l_Crash(lua_State*)
{
    // A write through a null pointer, to exercise the crash guard.
    volatile int* pNull = nullptr;
    *pNull = 0;
    return 0;
}

int l_GetConfigKey(lua_State* L)
{
    const char* szSection = nullptr;
    const char* szKey;
    LuaArgs args = GetArgs(L, szSection, szKey);
    if (args.error)
        return LuaReportArgs(args);
    // Loading comes before the lookup, so the answer does not depend on some earlier call having
    // loaded the configuration.
    LoadConfigFiles();
    return PushNumber(L, GetConfigInt(szSection, szKey));
}

int l_GetConfigStrKey(lua_State* L)
{
    const char* szSection = nullptr;
    const char* szKey;
    LuaArgs args = GetArgs(L, szSection, szKey);
    if (args.error)
        return LuaReportArgs(args);
    LoadConfigFiles();
    const char* szValue = GetConfigString(szSection, szKey);
    // A null value becomes nil, which lets a script tell it from a key whose text is empty.
    if (!szValue) {
        lua_pushnil(L);
        return 1;
    }
    return PushString(L, szValue);
}

int l_RegistryRead(lua_State* L)
{
    const char* szName;
    LuaArgs args = GetArgs(L, szName);
    if (args.error)
        return LuaReportArgs(args);
    ZUB::RegKey key;
    std::string value;
    // Open returns nonzero on failure. The value then stays empty and the script gets "" without
    // an error text.
    if (!key.Open(ZUB::RegKey::LocalMachine(), ProgramKey().c_str(), ZUB::RegKey::kRead))
        value = key.GetString(szName);
    key.Close();
    return PushString(L, value.c_str());
}

int l_RegistryWrite(lua_State* L)
{
    const char* szName = nullptr;
    const char* szValue;
    LuaArgs args = GetArgs(L, szName, szValue);
    if (args.error)
        return LuaReportArgs(args);
    // The name is checked before the configuration switch, so a bad name is reported even where
    // writing is turned off.
    if (!IsValueName(szName)) {
        LuaReportError(L, "RegistryWrite: a value name has 1 to 255 characters, no '\\' and no control character");
        return 0;
    }
    // A nonzero switch drops the write silently: the script gets no result, just as after a write
    // that was carried out.
    if (GetConfigInt("Engine", "DontWriteToRegistry") != 0)
        return 0;
    ZUB::RegKey key;
    if (!key.Open(ZUB::RegKey::LocalMachine(), ProgramKey().c_str(), ZUB::RegKey::kRead | ZUB::RegKey::kWrite))
        key.SetString(szName, szValue);
    key.Close();
    return 0;
}

int l_CopyToClipboard(lua_State* L)
{
    const char* szText;
    LuaArgs args = GetArgs(L, szText);
    if (args.error)
        return LuaReportArgs(args);
    ZUB::SetClipboardText(szText);
    return 0;
}

int l_GetFromClipboard(lua_State* L)
{
    const char* szText = ZUB::GetClipboardText();
    if (!szText)
        return 0;
    return PushString(L, szText);
}

int l_OpenAddress(lua_State* L)
{
    const char* szAddress;
    LuaArgs args = GetArgs(L, szAddress);
    if (args.error)
        return LuaReportArgs(args);
    // The text must be valid UTF-8 and fit the shell's buffer.
    char16_t wide[kMaxAddressUnits];
    // Only the success of the conversion counts. The wide copy is not used afterwards, and the
    // opener receives the original UTF-8 text.
    if (ZUB::Utf8ToWide(szAddress, wide, wide + kMaxAddressUnits, -1))
        return 0;
    // Only web addresses: a file, a program's own scheme or an option-like
    // text would make the desktop's handler do something else.
    if (strncasecmp(szAddress, "http://", 7) != 0 && strncasecmp(szAddress, "https://", 8) != 0) {
        ZUB_LOG_ERROR(ZUB::g_dcDebug, "OpenAddress refuses an address that is not http or https: %s", szAddress);
        return 0;
    }
    s_pfnOpenAddress(szAddress);
    return 0;
}

AddressOpener SetAddressOpener(AddressOpener pfnOpener)
{
    AddressOpener pfnOld = s_pfnOpenAddress;
    s_pfnOpenAddress = pfnOpener ? pfnOpener : Platform::OpenAddress;
    return pfnOld;
}

int l_OpenBrowseDialog(lua_State* L) { return BrowseDialog(L, false); }

int l_SaveBrowseDialog(lua_State* L) { return BrowseDialog(L, true); }

int l_DebugPrint(lua_State* L)
{
    const char* szText;
    LuaArgs args = GetArgs(L, szText);
    if (args.error)
        return LuaReportArgs(args);
    // The text goes in as an argument of "%s", so a percent sign in it is printed and not taken
    // for a format.
    ZUB_LOG_INFO(ZUB::g_dcDebug, "%s", szText);
    return 0;
}

int l_ConvertToOSPath(lua_State* L)
{
    const char* szPath;
    LuaArgs args = GetArgs(L, szPath);
    if (args.error)
        return LuaReportArgs(args);
    std::string osPath;
    // The path check must come first: when it refuses, the short circuit keeps the file system
    // from being asked. Both failures end in nil and the thread's error text.
    if (CheckScriptPath(L, 1) || ZUB::FS::GetMetadataString(szPath, ZUB::FS::KeyOSPath(), osPath)) {
        lua_pushnil(L);
        lua_pushstring(L, ZUB::GetLastErrorText() ? ZUB::GetLastErrorText() : "");
        return 2;
    }
    return PushString(L, osPath.c_str());
}

int l_IsFolderUnpacked(lua_State* L)
{
    const char* szPath;
    LuaArgs args = GetArgs(L, szPath);
    // A bad call is reported and still answers false, so the script has a boolean in either case.
    if (args.error) {
        LuaReportError(L, args.error);
        return PushBool(L, false);
    }
    return PushBool(L, !CheckScriptPath(L, 1) && ZUB::FS::IsNativeFolder(szPath));
}

int l_IsFolderSynched(lua_State* L)
{
    const char* szPath;
    LuaArgs args = GetArgs(L, szPath);
    if (args.error) {
        LuaReportError(L, args.error);
        return PushBool(L, false);
    }
    if (CheckScriptPath(L, 1) || !ZUB::FS::IsNativeFolder(szPath))
        return PushBool(L, false);
    uint32_t nAttributes = 0;
    const std::string svn = std::string(szPath) + "/.svn";
    // The attributes mean something only when GetAttributes returned zero, hence the order of the
    // two tests. For "Data/Maps" the entry asked for is "Data/Maps/.svn", and a plain file of that
    // name does not count.
    const bool bSynched = !ZUB::FS::GetAttributes(nAttributes, svn.c_str()) && (nAttributes & ZUB::FS::faDirectory);
    return PushBool(L, bSynched);
}

} // namespace ZOK
