#include "ZOK/world/geSaveGame.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <vector>

#include "ZOK/app/appGame.h"
#include "ZOK/objects/geDiplomacy.h"
#include "ZOK/pathfinding/pfPath.h"
#include "ZOK/world/geMap.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geSceneParams.h"
#include "ZUB/core/crBitGrid.h"
#include "ZUB/core/crIni.h"
#include "ZUB/core/crPersist.h"
#include "ZUB/core/crPersistStream.h"
#include "ZUB/fs/fsFileSystem.h"
#include "ZUB/fs/fsUtil.h"

namespace ZOK {

int g_nSaveVersion = 0;

namespace {

SaveFileOpener s_pfnOpener = nullptr;
SaveFileCloser s_pfnCloser = nullptr;

const char* const kInfoFiles[] = {"AppData/Save/info/realm.txt", "AppData/Save/info/mission.txt",
                                  "AppData/Save/info/description.txt", "AppData/Save/info/comment.txt"};

std::string Text(ZUB::IIni* pIni, const char* szSection, const char* szKey)
{
    const char* sz = pIni->GetString(szSection, szKey);
    return sz ? sz : "";
}

ZUB::ErrorCategory PersistFrame(ZUB::IPersistStream* pStream, CameraFrame& frame)
{
    for (float& f : frame.m_Rotation)
        if (ZUB::ErrorCategory err = pStream->PersistFloat(f))
            return err;
    for (float& f : frame.m_Position)
        if (ZUB::ErrorCategory err = pStream->PersistFloat(f))
            return err;
    return pStream->PersistFloat(frame.m_fScale);
}

} // namespace

namespace {
thread_local std::set<const void*>* t_pClaims = nullptr;
}

LoadClaimScope::LoadClaimScope() { t_pClaims = new std::set<const void*>(); }

LoadClaimScope::~LoadClaimScope()
{
    delete t_pClaims;
    t_pClaims = nullptr;
}

bool ClaimOnLoad(const void* pObject) { return !t_pClaims || t_pClaims->insert(pObject).second; }

bool IsClaimedOnLoad(const void* pObject) { return t_pClaims && t_pClaims->count(pObject) != 0; }

void DeleteUnclaimedLoaded(ZUB::IPersistStream* pReader)
{
    auto* pStream = dynamic_cast<ZUB::CStreamPSRead*>(pReader);
    if (!pStream)
        return;
    std::vector<ZUB::IPersistent*> roots;
    for (ZUB::IPersistent* p : pStream->GetPlainObjects()) {
        if (IsClaimedOnLoad(p))
            continue;
        auto* pPathfinder = dynamic_cast<IPathfinder*>(p);
        auto* pPath = dynamic_cast<IPath*>(p);
        if (dynamic_cast<Realm*>(p) || dynamic_cast<ZUB::HierarchicalBitGrid*>(p) || dynamic_cast<IMap*>(p) ||
            dynamic_cast<SceneParams*>(p) || dynamic_cast<Diplomacy*>(p) ||
            (pPathfinder && !pPathfinder->IsClaimed()) || (pPath && !pPath->IsClaimed()))
            roots.push_back(p);
    }
    // Realms first: a realm tears down what it holds while the objects it
    // points at still exist.
    std::stable_partition(roots.begin(), roots.end(), [](ZUB::IPersistent* p) { return dynamic_cast<Realm*>(p); });
    for (ZUB::IPersistent* p : roots)
        delete p;
}

void SetSaveFileOpener(SaveFileOpener pfnOpener) { s_pfnOpener = pfnOpener; }

void SetSaveFileCloser(SaveFileCloser pfnCloser) { s_pfnCloser = pfnCloser; }

ZUB::ErrorCategory OpenAndMountSaveFile(const char* szFile, int nMode)
{
    if (!s_pfnOpener)
        return ZUB::SetError(ZUB::g_szFileSystemError, "no saved-game pack support to open %s", szFile);
    return s_pfnOpener(szFile, nMode);
}

bool UnmountSaveFile() { return s_pfnCloser && s_pfnCloser(); }

bool ReadSavegameInfo(SavegameInfo& info)
{
    ZUB::RCPtr<ZUB::IIni> pIni;
    ZUB::CreateIni(pIni);
    if (!pIni->LoadFile("AppData/Save/savegame.ini"))
        return false;
    info.Reset();
    info.m_Game = ZUB::InternedStr(Text(pIni.Get(), "Control", "game").c_str());
    info.m_Version = Text(pIni.Get(), "Control", "version");
    info.m_nSgVersion = pIni->GetInt("Control", "sg_version");
    info.m_Type = ZUB::InternedStr(Text(pIni.Get(), "Game", "type").c_str());
    info.m_Realm = ZUB::InternedStr(Text(pIni.Get(), "Game", "realm").c_str());
    info.m_World = Text(pIni.Get(), "Game", "world");
    info.m_nAutosave = pIni->GetInt("Game", "autosave");
    info.m_nGameTime = pIni->GetInt("Info", "gtime");
    info.m_User = Text(pIni.Get(), "Info", "user");
    std::string* aTexts[] = {&info.m_RealmText, &info.m_MissionText, &info.m_Description, &info.m_Comment};
    for (int i = 0; i < 4; ++i)
        ZUB::FS::ReadFileToString(kInfoFiles[i], *aTexts[i]);
    return true;
}

bool WriteSavegameInfo(const SavegameInfo& info)
{
    ZUB::RCPtr<ZUB::IIni> pIni;
    ZUB::CreateIni(pIni);
    pIni->SetString("Control", "game", info.m_Game);
    pIni->SetString("Control", "version", info.m_Version.c_str());
    pIni->SetInt("Control", "sg_version", info.m_nSgVersion);
    pIni->SetString("Game", "type", info.m_Type);
    pIni->SetString("Game", "realm", info.m_Realm);
    pIni->SetString("Game", "world", info.m_World.c_str());
    pIni->SetInt("Game", "autosave", info.m_nAutosave);
    pIni->SetInt("Info", "gtime", info.m_nGameTime);
    pIni->SetString("Info", "user", info.m_User.c_str());
    if (!pIni->SaveFile("AppData/Save/savegame.ini"))
        return false;
    ZUB::FS::CreateFolder("AppData/Save/info");
    const std::string* aTexts[] = {&info.m_RealmText, &info.m_MissionText, &info.m_Description, &info.m_Comment};
    for (int i = 0; i < 4; ++i)
        if (!ZUB::FS::WriteStringToFile(kInfoFiles[i], *aTexts[i]))
            return false;
    return true;
}

bool SaveCamera(const char* szPath, const CameraFrame& frame)
{
    ZUB::RCPtr<ZUB::IBlock> pFile;
    if (ZUB::FS::Open(pFile, szPath,
                      ZUB::FS::ofRead | ZUB::FS::ofWrite | ZUB::FS::ofCreate | ZUB::FS::ofTruncate |
                          ZUB::FS::ofShareRead | ZUB::FS::ofShareWrite))
        return false;
    ZUB::RCPtr<ZUB::IPersistStream> pStream;
    if (ZUB::CreatePersistStream(1, pFile, pStream))
        return false;
    CameraFrame copy = frame;
    ZUB::IPersistent* pController = nullptr;
    return !PersistFrame(pStream.Get(), copy) && !pStream->PersistPointer(pController);
}

bool LoadCamera(const char* szPath, CameraFrame& frame)
{
    ZUB::RCPtr<ZUB::IBlock> pFile;
    if (ZUB::FS::Open(pFile, szPath,
                      ZUB::FS::ofRead | ZUB::FS::ofWrite | ZUB::FS::ofShareRead | ZUB::FS::ofShareWrite))
        return false;
    ZUB::RCPtr<ZUB::IPersistStream> pStream;
    if (ZUB::CreatePersistStream(0, pFile, pStream))
        return false;
    CameraFrame read;
    ZUB::IPersistent* pController = nullptr;
    ZUB::ErrorCategory err = PersistFrame(pStream.Get(), read);
    if (!err)
        err = pStream->PersistPointer(pController);
    // This build knows no camera controller class, so a stored controller
    // is dropped, as is one whose reading failed half-way.
    delete pController;
    if (err)
        return false;
    read.m_Position[0] = NAN;
    read.m_Position[1] = 0;
    read.m_Position[2] = 0;
    frame = read;
    return true;
}

ZUB::ErrorCategory MakeNextSaveName(std::string& out, const char* szFolder)
{
    std::vector<std::string> files;
    if (ZUB::ErrorCategory err = ZUB::FS::ListFiles(szFolder, "*.sav", files))
        return err;
    std::string greatest;
    for (const std::string& path : files) {
        const char* szName = ZUB::GetFileName(path.c_str());
        if (greatest < szName)
            greatest = szName;
    }
    int nNext = 0;
    if (!greatest.empty())
        nNext = std::atoi(greatest.substr(greatest.size() > 4 ? 4 : greatest.size(), 4).c_str()) + 1;
    char szName[32];
    std::snprintf(szName, sizeof szName, "save%04d.sav", nNext);
    out = std::string(szFolder) + szName;
    return nullptr;
}

} // namespace ZOK
