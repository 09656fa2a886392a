#include "ZOK/app/appGameState.h"

#include <algorithm>

#include "ZOK/app/appBackend.h"
#include "ZOK/app/appGame.h"
#include "ZOK/app/appGameLink.h"
#include "ZOK/app/appKeybindings.h"
#include "ZOK/editor/edEditor.h"
#include "ZOK/world/geCameraHooks.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geSession.h"
#include "ZUB/core/crSystem.h"
#include "ZUB/fs/fsFileSystem.h"

namespace ZOK {

const char* const g_szGameStateError = "GameState Error";
int& g_SavegameVersion = g_nSaveVersion;
GameState* g_pGameState = nullptr;

namespace {

ZUB::DebugCategory g_dcGameState(5, "GameState");

ZUB::ErrorCategory Fail(const char* szDetail) { return ZUB::SetError(g_szGameStateError, "%s", szDetail); }

// Gives the editor the session's realm, or, when there is none, makes it let
// go of the old one. Undo history never crosses realms.
void HandRealmToEditor()
{
    EDIT::Editor* pEditor = EDIT::Editor::s_pEditor;
    if (!pEditor)
        return;
    if (Realm* pRealm = g_pGameSession ? g_pGameSession->GetRealm() : nullptr)
        pEditor->SetRealm(pRealm);
    else
        pEditor->DropRealm();
}

// Ends the session's realm: its object sounds stop and the editor lets go
// of it before it is freed.
bool EndSessionRealm()
{
    GetGameBackend()->StopAllObjectSounds();
    if (EDIT::Editor::s_pEditor)
        EDIT::Editor::s_pEditor->DropRealm();
    return g_pGameSession && g_pGameSession->Done();
}

// Empties the thread's error text, so that a step which fails without
// setting one is not blamed on an older error.
void ClearErrorText()
{
    if (ZUB::ThreadErrorSlot* pSlot = ZUB::GetErrorBuffer())
        pSlot->m_szText[0] = '\0';
}

} // namespace

ZUB::ErrorCategory GameState::Init()
{
    if (m_nState != kNothing)
        return Fail("<>");
    if (!g_pGameSession)
        return Fail("g_pGameSession is a nil");
    if (!g_pGameSession->IsReady())
        return Fail("g_pGameSession->Init <>");
    m_nState = kSessionReady;
    return nullptr;
}

ZUB::ErrorCategory GameState::Done()
{
    if (m_nState != kSessionReady)
        return Fail("<>");
    if (!g_pGameSession || !g_pGameSession->Shutdown())
        return Fail("g_pGameSession->Done <>");
    return nullptr;
}

ZUB::ErrorCategory GameState::LoadWorld(const char* szWorldFolder)
{
    if (m_nState != kSessionReady)
        return Fail("<>");
    const std::string path = std::string(szWorldFolder) + "realms.xml";
    if (!g_RealmsBrowser.Load(path.c_str()))
        return Fail("RealmsBrowser::LoadFile <>");
    m_WorldFolder = szWorldFolder;
    m_nState = kWorldLoaded;
    return nullptr;
}

ZUB::ErrorCategory GameState::DoneWorld()
{
    if (m_nState != kWorldLoaded)
        return Fail("<>");
    g_RealmsBrowser.Clear();
    m_WorldFolder.clear();
    m_nState = kSessionReady;
    return nullptr;
}

ZUB::ErrorCategory GameState::StartRealmRecord(const RealmInfo* pInfo)
{
    m_pCurrentRealm = pInfo;
    Realm* pRealm = CreateRealmForFolder(pInfo->m_Folder.c_str());
    // A realm whose folder did not load has no terrain and never starts;
    // its reason goes with the error.
    if (pRealm && !pRealm->GetTerrain()) {
        const std::string reason = pRealm->GetLoadError();
        delete pRealm;
        return ZUB::SetError(g_szGameStateError, "g_pApp->CreateRealm <> Realm Error -> %s", reason.c_str());
    }
    if (!pRealm || !g_pGameSession || !g_pGameSession->Init(pRealm))
        return Fail("g_pApp->CreateRealm <>");
    HandRealmToEditor();
    m_nState = kRealmLoaded;
    return nullptr;
}

ZUB::ErrorCategory GameState::StartRealm(ZUB::InternedStr name)
{
    if (m_nState != kWorldLoaded)
        return Fail("<>");
    const RealmInfo* pInfo = g_RealmsBrowser.FindRealm(name);
    if (!pInfo)
        return Fail("RealmsBrowser::FindRealm <>");
    return StartRealmRecord(pInfo);
}

ZUB::ErrorCategory GameState::StartRealmCaseInsensitive(const char* szName)
{
    if (m_nState != kWorldLoaded)
        return Fail("<>");
    const RealmInfo* pInfo = g_RealmsBrowser.FindRealmCaseInsensitive(szName);
    if (!pInfo)
        return ZUB::SetError(g_szGameStateError, "RealmsBrowser::FindRealmCaseInsensitive <> %s", szName);
    return StartRealmRecord(pInfo);
}

ZUB::ErrorCategory GameState::LoadSession(const char* szPath)
{
    if (m_nState != kWorldLoaded)
        return Fail("<>");
    if (!g_pGameSession)
        return ZUB::SetError(g_szGameStateError, "g_pGameSession->Load <> %s (no game session)", szPath);
    // A load replaces the realm, also one that fails half-way.
    const bool bLoaded = g_pGameSession->LoadFromFile(szPath);
    const std::string reason = !bLoaded && ZUB::GetLastErrorText() ? ZUB::GetLastErrorText() : "";
    HandRealmToEditor();
    if (!bLoaded)
        return ZUB::SetError(g_szGameStateError, "g_pGameSession->Load <> %s (%s)", szPath, reason.c_str());
    const std::string folder = GetCurrentRealmPath();
    for (const RealmInfo& info : g_RealmsBrowser.GetRealms())
        if (info.m_Folder == folder) {
            m_pCurrentRealm = &info;
            m_nState = kRealmLoaded;
            return nullptr;
        }
    // A realm that is not in the world's catalogue is not kept: the state
    // stays "world loaded", which holds no realm, so a realm started next
    // does not take the place of one never freed.
    EndSessionRealm();
    return Fail("<>");
}

ZUB::ErrorCategory GameState::StartDefaultRealm()
{
    const RealmInfo* pInfo = g_RealmsBrowser.GetDefaultRealm();
    if (!pInfo)
        return Fail("Default realm not found");
    if (ZUB::ErrorCategory err = StartRealm(pInfo->m_Name))
        return err;
    return m_nState == kRealmLoaded ? nullptr : Fail("<>");
}

ZUB::ErrorCategory GameState::DoneRealm()
{
    if (m_nState != kRealmLoaded)
        return Fail("<>");
    if (!EndSessionRealm())
        return Fail("g_pGameSession->DoneRealm()");
    m_pCurrentRealm = nullptr;
    m_nState = kWorldLoaded;
    return nullptr;
}

ZUB::ErrorCategory GameState::StartGame()
{
    if (m_nState != kRealmLoaded)
        return Fail("<>");
    GetGameBackend()->SetWorld(g_pGameSession ? g_pGameSession->GetRealm() : nullptr);
    if (g_pGameSession)
        g_pGameSession->SetRealTime(ZUB::GetTickCount());
    m_nState = kGameRunning;
    Keybindings::SetActive(true);
    return nullptr;
}

ZUB::ErrorCategory GameState::StopGame()
{
    if (m_nState != kGameRunning)
        return Fail("<>");
    GetGameBackend()->SetWorld(nullptr);
    Keybindings::SetActive(false);
    m_nState = kRealmLoaded;
    return nullptr;
}

ZUB::ErrorCategory GameState::CheckMountedSave()
{
    SavegameInfo info;
    RealmsBrowser realms;
    if (ZUB::ErrorCategory err = CheckSaveDigest())
        return err;
    if (!ReadSavegameInfo(info))
        return Fail("ReadSavegameInfo");
    if (!CheckVersion(info))
        return Fail("IsValidSavegame");
    if (!realms.Load((info.m_World + "realms.xml").c_str()))
        return Fail("RealmsBrowser::LoadFile <>");
    // The whole state is read as the load will read it, into a world of its
    // own.
    const int nVersion = g_SavegameVersion;
    g_SavegameVersion = info.m_nSgVersion;
    std::string folder;
    const bool bRead = g_pGameSession && !g_pGameSession->CheckFile("AppData/Save/savegame.rlm", &folder);
    g_SavegameVersion = nVersion;
    if (!bRead) {
        const std::string reason = ZUB::GetLastErrorText() ? ZUB::GetLastErrorText() : "";
        return ZUB::SetError(g_szGameStateError, "g_pGameSession->Load <> %s (%s)", "AppData/Save/savegame.rlm",
                             reason.c_str());
    }
    if (std::none_of(realms.GetRealms().begin(), realms.GetRealms().end(),
                     [&](const RealmInfo& realm) { return realm.m_Folder == folder; }))
        return Fail("<>");
    CameraFrame frame;
    if (!LoadCamera("AppData/Save/camera.bin", frame))
        return Fail("LoadCamera");
    return nullptr;
}

ZUB::ErrorCategory GameState::ProbeSavedGame(const char* szFile)
{
    if (ZUB::ErrorCategory err = OpenAndMountSaveFile(szFile, 0))
        return err;
    ZUB::ErrorCategory err = CheckMountedSave();
    UnmountSaveFile();
    return err;
}

ZUB::ErrorCategory GameState::LoadGame(const char* szFile)
{
    if (m_nState != kSessionReady)
        return Fail("<>");
    if (ZUB::ErrorCategory err = OpenAndMountSaveFile(szFile, 0))
        return err;
    // A damaged save is refused before the load touches anything.
    if (ZUB::ErrorCategory err = CheckSaveDigest())
        return err;
    SavegameInfo info;
    if (!ReadSavegameInfo(info))
        return Fail("ReadSavegameInfo");
    g_SavegameVersion = info.m_nSgVersion;
    if (!CheckVersion(info))
        return Fail("IsValidSavegame");
    if (ZUB::ErrorCategory err = LoadWorld(info.m_World.c_str()))
        return err;
    if (m_nState != kWorldLoaded)
        return Fail("<>");
    if (ZUB::ErrorCategory err = LoadSession("AppData/Save/savegame.rlm"))
        return err;
    if (m_nState != kRealmLoaded)
        return Fail("<>");
    ZUB::IPersistent* pController = nullptr;
    if (!g_pGame || !LoadCamera("AppData/Save/camera.bin", g_pGame->m_Frame, &pController))
        return Fail("LoadCamera");
    if (pController)
        ActivateLoadedCameraController(pController);
    if (ZUB::ErrorCategory err = StartGame())
        return err;
    if (g_pGameSession)
        g_pGameSession->SetPaused(false);
    return m_nState == kGameRunning ? nullptr : Fail("<>");
}

ZUB::ErrorCategory GameState::SaveGame(const char* szFile)
{
    SavegameInfo info;
    FillSavegameInfo(info);
    // The save is built in a temporary file and replaces the file of its name
    // only when whole; a failure leaves an older save as it was.
    if (ZUB::ErrorCategory err = OpenAndMountSaveFile(szFile, 1))
        return err;
    // A failed step names itself and its cause (taken before the temporary
    // file is deleted, which may set an error of its own).
    const auto abandon = [szFile](const char* szStep, const char* szCause) {
        const char* szSlot = ZUB::GetLastErrorText();
        const std::string cause = szCause ? szCause : szSlot && *szSlot ? szSlot : "no cause given";
        AbandonSaveFile();
        return ZUB::SetError(g_szGameStateError, "%s <> %s (%s)", szStep, szFile, cause.c_str());
    };
    if (!g_pGameSession)
        return abandon("g_pGameSession->Save", "no game session");
    ClearErrorText();
    if (!g_pGameSession->SaveToFile())
        return abandon("g_pGameSession->Save", nullptr);
    if (!g_pGame)
        return abandon("SaveCamera", "no game");
    ClearErrorText();
    if (!SaveCamera("AppData/Save/camera.bin", g_pGame->m_Frame, GetActiveCameraController()))
        return abandon("SaveCamera", nullptr);
    ClearErrorText();
    if (!WriteSavegameInfo(info))
        return abandon("WriteSavegameInfo", nullptr);
    // Last: the digest of everything written before it.
    if (WriteSaveDigest())
        return abandon("WriteSaveDigest", nullptr);
    // The new save replaces the old one only once it reads back whole.
    if (ZUB::ErrorCategory err = CommitSaveFile([this] { return CheckMountedSave(); }))
        return err;
    if (g_pGameSession)
        g_pGameSession->SetRealTime(ZUB::GetTickCount());
    return nullptr;
}

void GameState::OnNewRealmTerrain()
{
    // The terrain's grids were made anew: the brushes start over on them and
    // the undo history, which holds grids of the old size, goes.
    HandRealmToEditor();
    if (EDIT::Editor::s_pEditor)
        EDIT::Editor::s_pEditor->Reload(true);
}

void GameState::FillSavegameInfo(SavegameInfo& info)
{
    info.Reset();
    info.m_Game = ZUB::InternedStr(GetApplicationKey());
    info.m_Version = GetProgramVersionText();
    info.m_nSgVersion = 4;
    if (m_pCurrentRealm) {
        info.m_Realm = m_pCurrentRealm->m_Name;
        info.m_RealmText = m_pCurrentRealm->m_Description;
    }
    info.m_World = m_WorldFolder;
    g_SavegameVersion = 4;
}

bool GameState::CheckVersion(const SavegameInfo& info)
{
    if (info.m_Game != ZUB::InternedStr(GetApplicationKey()) || info.m_Realm == ZUB::InternedStr() ||
        info.m_World.empty())
        return false;
    if (info.m_Version != GetProgramVersionText())
        ZUB_LOG_INFO(g_dcGameState, "Checking game from different game version: %s", info.m_Version.c_str());
    return true;
}

} // namespace ZOK
