// Start-up configuration and the file-system layering; the design is
// described in appConfig.h.
#include "ZOK/app/appConfig.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <strings.h>

#include "ZOK/lua/luaBase.h"
#include "ZOK/lua/luaTable.h"
#include "ZOK/lua/luaVars.h"
#include "ZUB/core/crSystem.h"
#include "ZUB/fs/fsBlockStream.h"
#include "ZUB/fs/fsDecompress.h"
#include "ZUB/fs/fsEnginePath.h"
#include "ZUB/fs/fsMount.h"
#include "ZUB/fs/fsNative.h"
#include "ZUB/fs/fsOverlay.h"
#include "ZUB/fs/fsPack.h"
#include "ZUB/fs/fsPageCompress.h"
#include "ZUB/fs/fsPool.h"
#include "ZUB/fs/fsTranslate.h"
#include "ZUB/fs/fsUtil.h"

namespace ZOK {

ZUB::RCPtr<ZUB::IIni> g_pConfig;
std::string g_AppDataPath;
std::string g_PicturesPath;
std::vector<std::string> g_ExtraPackFolders;
std::vector<ZUB::RCPtr<ZUB::IBlock>> g_PreloadedPacks;
std::map<std::string, std::string> g_MountFolders;
bool g_bDeveloper = false;
bool g_bNoMusicForDevs = false;
uint32_t g_FastStartupFlags = 0;

// Read by the scripts' video-mode functions.
LuaInt g_VideoModeExOptions("userconfig.VideoModeExOptions", 0);

namespace {

constexpr uint32_t kOpenPackFlags = ZUB::FS::ofRead | ZUB::FS::ofShareRead | ZUB::FS::ofShareWrite; // 49
constexpr uint32_t kPreloadGranularity = 256;

// The prefixes this module mounted in the mount table: a prefix that was
// never mounted (no development layout) is not unmounted at the end.
std::set<std::string> s_MountedPrefixes;

// Works on the global configuration, so g_pConfig must already be set. A file that could not be
// loaded leaves pIni null and changes nothing.
void LoadAndMerge(const char* szPath)
{
    ZUB::RCPtr<ZUB::IIni> pIni;
    ZUB::LoadIni(pIni, szPath);
    if (pIni && g_pConfig)
        ZUB::MergeIni(*g_pConfig, *pIni);
}

// The first "-ini=" argument's file name, ".ini" appended when missing;
// empty when there is none.
std::string GetIniArgument()
{
    for (int i = 0; i < ZUB::GetArgCount(); ++i) {
        const char* szArg = ZUB::GetArg(i);
        if (strncasecmp(szArg, "-ini=", 5) != 0)
            continue;
        std::string name = szArg + 5;
        // The length test comes first so that the pointer to the last four characters stays inside
        // the text. "-ini=test" gives "test.ini", "-ini=test.INI" is kept as it is, and a bare
        // "-ini=" gives ".ini".
        if (name.size() < 4 || strcasecmp(name.c_str() + name.size() - 4, ".ini") != 0)
            name += ".ini";
        return name;
    }
    return std::string();
}

// The mount table under the root: the first layer, following each
// wrapper's base, that is one.
ZUB::IDispatchFS* FindDispatchFS(ZUB::RCPtr<ZUB::IFileSystem>& pHolder)
{
    // The returned pointer is not counted; it stays valid through the reference in pHolder, so the
    // caller must keep pHolder as long as it uses the mount table.
    ZUB::FS::GetRoot(pHolder);
    while (pHolder) {
        if (auto* pDispatch = dynamic_cast<ZUB::IDispatchFS*>(pHolder.Get()))
            return pDispatch;
        // The base gets a reference of its own before pHolder lets go of the layer above it, which
        // may be all that keeps the base alive.
        ZUB::RCPtr<ZUB::IFileSystem> pBase = pHolder->GetBaseFS();
        pHolder = pBase;
    }
    return nullptr;
}

// Reads the pack's folders, so that a pack whose folder records are
// damaged is refused when it is mounted rather than hiding its files one by
// one later. The walk is bounded: a damaged record may make a folder its
// own descendant.
constexpr int kMaxCheckedPackFolders = 65536;
// The pack's root is depth 0, so folders at depths 0 to 64 are read and deeper ones are left
// unchecked.
constexpr int kMaxPackFolderDepth = 64;

// Walks depth first and returns the first error met. nBudget is passed by reference, so its limit
// holds for the whole pack and not for each branch. Reaching either bound ends that part of the
// walk without an error, so a very large pack is judged on the folders read until then.
ZUB::ErrorCategory CheckPackFolders(ZUB::IFileSystem& pack, const std::string& folder, int nDepth, int& nBudget)
{
    if (nDepth > kMaxPackFolderDepth || --nBudget < 0)
        return nullptr;
    ZUB::RCPtr<ZUB::FS::IEnum> pEnum;
    if (ZUB::ErrorCategory err = pack.CreateEnum(pEnum, folder.c_str()))
        return err;
    // The subfolder paths are collected first and the enumerator is released before the recursion,
    // so a deep walk does not keep one enumerator open per level.
    std::vector<std::string> subfolders;
    for (; pEnum && pEnum->IsValid(); pEnum->Next())
        if (pEnum->GetAttributes() & ZUB::FS::faDirectory)
            subfolders.push_back(pEnum->GetPath());
    pEnum.Reset();
    for (const std::string& sub : subfolders)
        if (ZUB::ErrorCategory err = CheckPackFolders(pack, sub, nDepth + 1, nBudget))
            return err;
    return nullptr;
}

// Looks only at the part after the last '/', with case respected: for "preload",
// "Packs/preload_ui.hpk" matches but "preload/ui.hpk" does not.
bool NameContains(const std::string& path, const char* szPart)
{
    const size_t nSlash = path.find_last_of('/');
    const std::string name = nSlash == std::string::npos ? path : path.substr(nSlash + 1);
    return name.find(szPart) != std::string::npos;
}

} // namespace

bool IsSwitchOn(const char* szText)
{
    // Null counts as off, so the result of GetConfigString can be passed in directly when the key
    // is missing. Other words, "on" among them, are off too.
    return szText && (strcasecmp(szText, "yes") == 0 || strcasecmp(szText, "1") == 0 || strcasecmp(szText, "true") == 0);
}

const char* GetConfigString(const char* szSection, const char* szKey)
{
    // The local reference keeps the configuration alive during the query even if the global is
    // replaced meanwhile.
    ZUB::RCPtr<ZUB::IIni> pConfig = g_pConfig;
    return pConfig ? pConfig->GetString(szSection, szKey) : nullptr;
}

int GetConfigInt(const char* szSection, const char* szKey)
{
    ZUB::RCPtr<ZUB::IIni> pConfig = g_pConfig;
    return pConfig ? pConfig->GetInt(szSection, szKey) : 0;
}

bool HasConfigKey(const char* szSection, const char* szKey)
{
    ZUB::RCPtr<ZUB::IIni> pConfig = g_pConfig;
    return pConfig && pConfig->HasKey(szSection, szKey);
}

std::string GetIniFileArgument() { return GetIniArgument(); }

void LoadConfigFiles()
{
    ZUB::RCPtr<ZUB::IIni> pConfig;
    ZUB::LoadIni(pConfig, "config.ini");
    // The global is set before the merging starts, because LoadAndMerge merges into g_pConfig and
    // not into a local object.
    g_pConfig = pConfig;

    // Loaded here but merged only further down: its Developer switch decides whether
    // "developer.ini" is read at all, while its other keys must still win over that file. With no
    // "user.ini" or no such key, "developer.ini" is used.
    ZUB::RCPtr<ZUB::IIni> pUser;
    if (ZUB::FS::Exists("user.ini"))
        ZUB::LoadIni(pUser, "user.ini");
    bool bDeveloperIni = true;
    if (pUser && pUser->HasKey("System", "Developer"))
        bDeveloperIni = IsSwitchOn(pUser->GetString("System", "Developer"));

    // Without "config.ini" there is nothing to merge into: the configuration
    // stays null, which every reader treats as all keys missing.
    if (!g_pConfig)
        return;
    if (g_L)
        ReadUserConfigOptions(g_pConfig.Get());
    if (bDeveloperIni && ZUB::FS::Exists("developer.ini"))
        LoadAndMerge("developer.ini");
    // A key that is 1 in "developer.ini" and 2 in "user.ini" ends up as 2, unless the "-ini=" file
    // merged next sets it again.
    if (pUser)
        ZUB::MergeIni(*g_pConfig, *pUser);
    const std::string iniArg = GetIniArgument();
    if (!iniArg.empty() && ZUB::FS::Exists(iniArg.c_str()))
        LoadAndMerge(iniArg.c_str());
}

bool ReadSystemSwitches()
{
    // Must be set before SetupUserFolders runs at the end, since that picks the pictures folder by
    // g_bDeveloper.
    g_bDeveloper = IsSwitchOn(GetConfigString("System", "Developer"));
    g_bNoMusicForDevs = IsSwitchOn(GetConfigString("System", "NoMusicForDevs"));
    // The names are searched as substrings, so any separator will do:
    // "NoTerrainTypes,NoPassability" gives 1 | 2 = 3. Bits are only added here; a repeated call
    // does not clear earlier ones.
    if (const char* szFast = GetConfigString("System", "FastStartup")) {
        if (std::strstr(szFast, "NoTerrainTypes"))
            g_FastStartupFlags |= kFastStartupNoTerrainTypes;
        if (std::strstr(szFast, "NoPassability"))
            g_FastStartupFlags |= kFastStartupNoPassability;
    }
    return SetupUserFolders(IsSwitchOn(GetConfigString("System", "AppDataToExeFolder")));
}

void AddTrailingSlash(std::string& text)
{
    if (!text.empty() && text.back() != '/' && text.back() != '\\')
        text += '/';
}

std::string GetDevelopmentRoot()
{
    std::string folder = ZUB::GetExecDirectory();
    AddTrailingSlash(folder);
    // The "../../" stays in the text for the file system to resolve: an executable folder
    // "/g/bin/rel" gives "/g/bin/rel/../../", which is "/g/".
    return folder + "../../";
}

bool SetupUserFolders(bool bBesideExecutable)
{
    const bool bDeveloper = g_bDeveloper;
    // With the executable in "/g/bin" the first branch gives "/g/bin/AppData/", and the folder
    // mounted as "AppData" is "/g/bin/AppData/write/". g_AppDataPath itself stays one level above
    // the mount.
    if (bBesideExecutable) {
        g_AppDataPath = ZUB::GetExecDirectory();
        AddTrailingSlash(g_AppDataPath);
        g_AppDataPath += "AppData";
    } else {
        g_AppDataPath = ZUB::GetAppDataFolder() + "/" + ZUB::GetApplicationName();
    }
    AddTrailingSlash(g_AppDataPath);
    if (!MountTransFS(g_AppDataPath + "write/", "AppData"))
        return false;
    // Scripts and data may name "write" paths only below the user folders.
    ZUB::AddUserWriteRoot(g_AppDataPath + "write/");

    if (bDeveloper) {
        // A relative path, so it lies below the working folder. Here the pictures folder itself is
        // mounted, without the extra "write/" level of the other branch.
        g_PicturesPath = "Write/Pictures/";
        if (!MountTransFS(g_PicturesPath, "MyDocuments"))
            return false;
        ZUB::AddUserWriteRoot(g_PicturesPath);
    } else {
        g_PicturesPath = ZUB::GetPicturesFolder();
        // The documents folder stands in when the system names no pictures folder; the mount
        // prefix is "MyDocuments" in both cases.
        if (g_PicturesPath.empty())
            g_PicturesPath = ZUB::GetDocumentsFolder();
        AddTrailingSlash(g_PicturesPath);
        g_PicturesPath += ZUB::GetApplicationName() + "/";
        if (!MountTransFS(g_PicturesPath + "write/", "MyDocuments"))
            return false;
        ZUB::AddUserWriteRoot(g_PicturesPath + "write/");
    }

    const std::string shaders = GetDevelopmentRoot() + "ZAD/Shaders/";
    // The folder test must come first, because MountTransFS creates a missing folder and would
    // otherwise leave an empty shader folder on machines without the development layout.
    if (ZUB::FS::IsNativeFolder(shaders.c_str()) && !MountTransFS(shaders, "Shaders/ZAD"))
        return false;
    return true;
}

// Needs the root and the "write" mount made by MountFileSystems, since the folder is checked,
// created and translated through that prefix. A failure at any step returns before the mount table
// is changed.
bool MountTransFS(const std::string& nativeFolder, const char* szPrefix)
{
    // The folder is reached through the "write" mount, where the native file
    // system takes relative paths from the working folder and absolute ones
    // as they are.
    std::string root = nativeFolder;
    AddTrailingSlash(root);
    // The folder's own names are the machine's (a home folder may begin
    // with a space); the path rules apply to what the engine puts below it.
    ZUB::FS::AddNativeRoot(root.c_str());
    const std::string writePath = "write/" + root;
    // writePath ends in '/' even for an empty nativeFolder, so exactly one separator is cut. For
    // "/home/u/App/write" it is "write//home/u/App/write/", and what follows the "write/" prefix
    // is the absolute path.
    std::string folder = writePath.substr(0, writePath.size() - 1);
    if (!ZUB::FS::Exists(folder.c_str())) {
        // These calls return an error category that is null on success, so a true condition means
        // failure.
        if (ZUB::FS::CreateFolder(folder.c_str())) {
            ZUB_LOG_ERROR(ZUB::g_dcDebug, "Can't create path: %s", nativeFolder.c_str());
            return false;
        }
    }

    ZUB::RCPtr<ZUB::IFileSystem> pHolder;
    ZUB::IDispatchFS* pDispatch = FindDispatchFS(pHolder);
    if (!pDispatch)
        return false;
    ZUB::RCPtr<ZUB::ITransFS> pTrans;
    // pHolder now refers to the mount table itself, so the translated "write/..." path is looked
    // up there again and reaches the native file system.
    if (ZUB::CreateTransFS(pTrans, writePath.c_str(), pHolder))
        return false;
    {
        ZUB::FS::CFSLock lock;
        pDispatch->Mount(pTrans, szPrefix);
    }
    // Recorded only after the mount, so UnmountAllTransFS does not try prefixes whose set-up
    // failed before this point.
    s_MountedPrefixes.insert(szPrefix);

    std::string osPath;
    // The reverse entry needs the folder's native path. Without one the mount still counts as
    // done, but g_MountFolders does not learn of it.
    if (!ZUB::FS::GetMetadataString(folder.c_str(), ZUB::FS::KeyOSPath(), osPath) && !osPath.empty())
        g_MountFolders[osPath] = szPrefix;
    return true;
}

void UnmountAllTransFS()
{
    ZUB::RCPtr<ZUB::IFileSystem> pHolder;
    ZUB::IDispatchFS* pDispatch = FindDispatchFS(pHolder);
    if (!pDispatch)
        return;
    ZUB::FS::CFSLock lock;
    for (const char* szPrefix : {"AppData", "MyDocuments", "Data/ZOK", "write", "Shaders/ZAD"}) {
        if (!s_MountedPrefixes.count(szPrefix))
            continue;
        if (pDispatch->Unmount(szPrefix))
            ZUB_LOG_ERROR(ZUB::g_dcDebug, "Can't unregister TransFS: %s (not mounted?)", szPrefix);
    }
    // With the set empty, another call finds no prefix to unmount and logs nothing.
    s_MountedPrefixes.clear();
}

void MountDeveloperScripts()
{
    // Scripts already supplied by a pack or as loose files win, and the source folder is then not
    // mounted.
    if (!ZUB::FS::Exists("Data/ZOK"))
        MountTransFS(GetDevelopmentRoot() + "ZOK/Scripts/", "Data/ZOK");
}

ZUB::ErrorCategory MountPacks(const char* szNamePrefix, ZUB::IMultiFS& overlay, const char* szFolder)
{
    std::vector<std::string> packs;
    const std::string pattern = std::string(szNamePrefix) + "*.hpk";
    if (ZUB::ErrorCategory err = ZUB::FS::ListFiles(szFolder, pattern.c_str(), packs))
        return err;
    // Registration order decides which pack wins, so the listing's order must not matter. The sort
    // compares characters, not numbers: "p10.hpk" comes before "p2.hpk", so a file in both is
    // taken from "p2.hpk".
    std::sort(packs.begin(), packs.end());

    for (const std::string& path : packs) {
        // The pack's name and the reason, in one log line.
        const auto logFailure = [&path] {
            // The reason is fetched first, before other calls could replace the last error text.
            // The fallback covers failures that set no text, such as a null pack returned without
            // an error.
            const char* szReason = ZUB::GetLastErrorText();
            const std::string what = path + ": " + (szReason && *szReason ? szReason : "unknown error");
            ZUB_LOG_ERROR(ZUB::g_dcDebug, "could not mount pack file:\n %s", what.c_str());
        };
        ZUB::RCPtr<ZUB::IBlock> pFile;
        if (ZUB::FS::Open(pFile, path.c_str(), kOpenPackFlags)) {
            logFailure();
            continue;
        }
        ZUB::RCPtr<ZUB::IBlock> pPoolBlock = pFile;
        // A pack with "preload" in its name is copied whole into memory and served from the copy;
        // for other packs pPoolBlock remains the open file.
        const bool bPreload = NameContains(path, "preload");
        if (bPreload) {
            ZUB::RCPtr<ZUB::IBlock> pCopy;
            if (ZUB::CreateMemBlock(pCopy, kPreloadGranularity) || ZUB::CopyBlock(pFile.Get(), pCopy.Get())) {
                logFailure();
                continue;
            }
            pPoolBlock = pCopy;
        }
        ZUB::RCPtr<ZUB::IPool> pPool;
        ZUB::RCPtr<ZUB::IFileSystem> pPack;
        int nBudget = kMaxCheckedPackFolders;
        // Each step needs the result of the one before, and || stops at the first failure. The
        // folder check comes last but still ahead of Register, so a damaged pack does not enter
        // the overlay. The folder budget starts afresh for each pack.
        if (ZUB::OpenBlockPool(pPool, pPoolBlock) || ZUB::CreatePackFS(pPack, pPool) || !pPack ||
            CheckPackFolders(*pPack, "", 0, nBudget)) {
            logFailure();
            continue;
        }
        {
            // Only the change to the overlay is made under the lock; opening, copying and checking
            // the pack happen before it is taken.
            ZUB::FS::CFSLock lock;
            overlay.Register(pPack);
        }
        // Reached only for mounted packs, so the copy of a refused pack is freed at the end of its
        // loop pass.
        if (bPreload)
            g_PreloadedPacks.push_back(pPoolBlock);
        ZUB_LOG_INFO(ZUB::g_dcDebug, "mounted pack file %s", path.c_str());
    }
    return nullptr;
}

void ReleasePreloadedPacks() { g_PreloadedPacks.clear(); }

ZUB::ErrorCategory MountFileSystems(const std::vector<std::string>& extraPackFolders)
{
    g_ExtraPackFolders = extraPackFolders;

    ZUB::RCPtr<ZUB::IDispatchFS> pDispatch;
    ZUB::RCPtr<ZUB::IMultiFS> pOverlay;
    ZUB::RCPtr<ZUB::IFileSystem> pNative;
    ZUB::CreateDispatchFS(pDispatch);
    ZUB::CreateMultiFS(pOverlay);
    if (ZUB::ErrorCategory err = ZUB::CreateNativeFS(pNative))
        return err;

    ZUB::RCPtr<ZUB::IBlockDecompressFS> pDecompress;
    if (ZUB::ErrorCategory err = ZUB::CreateBlockDecompressFS(pDecompress, pDispatch))
        return err;
    // The decoders are registered before this layer becomes the root, so compressed pages can be
    // unpacked from the first read on.
    ZUB::RegisterPageDecoders(*pDecompress);

    // The packs are found through the native file system mounted for the
    // time being at the empty prefix.
    pDispatch->Mount(pNative, "");
    ZUB::FS::SetRoot(pDecompress);

    std::string language = ZUB::GetLanguage();
    if (language.empty())
        language = "English";
    // These calls go from lowest to highest precedence, because later registrations win. Their
    // results are ignored on purpose of optional folders: one that cannot be listed adds no packs
    // and does not stop start-up. A language of "French" picks "Local/French*.hpk".
    MountPacks("", *pOverlay, "Packs");
    MountPacks(language.c_str(), *pOverlay, "Local");
    MountPacks("", *pOverlay, "Patches");
    for (const std::string& folder : g_ExtraPackFolders)
        MountPacks("", *pOverlay, folder.c_str());

    // Held until the return, so code that takes the same lock does not meet the table while its
    // empty prefix is unmounted.
    ZUB::FS::CFSLock lock;
    pDispatch->Unmount("");
    // Registered after all the packs, so that loose files win over packed ones.
    pOverlay->Register(pNative);
    pDispatch->Mount(pOverlay, "");
    pDispatch->Mount(pNative, "write");
    // Entered by hand because this mount does not go through MountTransFS; without the entry
    // UnmountAllTransFS would leave it in place.
    s_MountedPrefixes.insert("write");
    return nullptr;
}

void WriteRegistryInfo(const char* szAppKey, const ZUB::IVersion* pVersion, const char* szConfigFile)
{
    std::string programFolder;
    ZUB::FS::GetMetadataString(szConfigFile, ZUB::FS::KeyOSPath(), programFolder);
    // Cuts the file name and keeps the separator: "/g/config.ini" becomes "/g/". A path without
    // any separator, an empty one included, gives an empty folder.
    const size_t nSlash = programFolder.find_last_of("/\\");
    programFolder = nSlash == std::string::npos ? std::string() : programFolder.substr(0, nSlash + 1);

    const std::string root = "SOFTWARE\\Corvanth Games\\";
    // The four values reach the store in one write.
    ZUB::RegistryBatch batch;
    // Both keys are declared after the batch and so are destroyed before it. Open returns an
    // error, hence the negated tests, and one key failing to open does not keep the other from
    // being written.
    ZUB::RegKey app;
    if (!app.Open(ZUB::RegKey::LocalMachine(), (root + szAppKey).c_str(), ZUB::RegKey::kRead | ZUB::RegKey::kWrite)) {
        app.SetString("Version", pVersion ? pVersion->GetLongText() : "");
        app.SetString("Path", programFolder.c_str());
    }
    ZUB::RegKey company;
    if (!company.Open(ZUB::RegKey::LocalMachine(), "SOFTWARE\\Corvanth Games", ZUB::RegKey::kRead | ZUB::RegKey::kWrite)) {
        company.SetString("LastRun", (ZUB::GetExecDirectory() + ZUB::GetExecFilename()).c_str());
        company.SetString("LastRunPath", programFolder.c_str());
    }
}

bool RegisterLuaLibraries()
{
    // Must come first, as RegisterEngineLua runs start-up scripts that are looked up under
    // "Data/ZOK".
    MountDeveloperScripts();
    return RegisterEngineLua();
}

} // namespace ZOK
