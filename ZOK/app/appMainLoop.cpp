#include "ZOK/app/appMainLoop.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "Platform/ptSync.h"
#include "Platform/ptSystem.h"
#include "ZOK/app/appBackend.h"
#include "ZOK/app/appConsole.h"
#include "ZOK/app/appGame.h"
#include "ZOK/app/appGameLink.h"
#include "ZOK/app/appGameState.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/lua/luaWatchdog.h"
#include "ZOK/world/geMap.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geSession.h"
#include "ZOK/world/geTerrain.h"
#include "ZUB/core/crSystem.h"
#include "ZUB/core/crTerminal.h"
#include "ZUB/fs/fsChangeNotify.h"
#include "ZUB/fs/fsFileSystem.h"

namespace ZOK {

std::atomic<bool> g_bLoadRequested{false};
std::atomic<bool> g_bGameLoading{false};
std::atomic<bool> g_bSaveRequested{false};
std::atomic<bool> g_bChangeWorldRequested{false};
std::atomic<bool> g_bChangingWorld{false};
std::atomic<bool> g_bChangeRealmRequested{false};
std::atomic<bool> g_bChangingRealm{false};
std::atomic<bool> g_bSettingNewTerrain{false};
std::string g_LoadFile;
std::deque<std::string> g_SaveFiles;
size_t g_nSavesBeforeLoad = 0;
std::string g_NewWorldFolder;
std::string g_NewWorldRealm;
ZUB::InternedStr g_NewRealmName;
std::string g_LoadFailure;
std::string g_SaveFailure;
NewRealmTerrainRequest g_NewRealmTerrain;

namespace {

ZUB::DebugCategory g_dcMainLoop(5, "MainLoop");

void SetWaitCursor(bool bOn)
{
    SetAppWaitCursor(bOn);
}

// A copy of a request parameter, taken under the game lock because the
// scripts that write it may run on the game update thread.
template <typename T>
T Snapshot(const T& value)
{
    Platform::CSLock lock(g_LuaLock);
    return value;
}

// Ends the game after a failed request: the session goes, the loop returns
// without restarting the threads, and the run ends as a failed one.
void DropPendingSaves(const char* szWhy);

void FailurePath(const char* szWhat)
{
    const char* szDetail = ZUB::GetLastErrorText();
    ReportRunFailure("%s (%s)", szWhat, szDetail ? szDetail : "");
    delete g_pGameSession;
    g_pGameSession = nullptr;
    SetWaitCursor(false);
    g_bGameLoading.store(false);
    DropPendingSaves("the game ended before it could be saved");
}

// The threads were stopped for a request; a quit asked for meanwhile is
// put back so the loop still ends.
void RestoreQuit()
{
    if (IsQuitRequested())
        g_bQuit.store(true);
}

bool HasRealm() { return g_pGameSession && g_pGameSession->GetRealm(); }

void LogError(const char* szText)
{
    const char* szDetail = ZUB::GetLastErrorText();
    ZUB_LOG_ERROR(g_dcMainLoop, "%s (%s)", szText, szDetail ? szDetail : "");
}

// A load or save that failed: one line on standard error naming the file
// and the reason (the system's own text), kept for the scripts.
void ReportRequestFailure(std::string& slot, const char* szWhat, const std::string& file, const char* szReason)
{
    std::string text = std::string(szWhat) + " " + file + ": " + (szReason && *szReason ? szReason : "no detail");
    ZUB_LOG_ERROR(g_dcMainLoop, "%s", text.c_str());
    std::fprintf(stderr, "%s: %s\n", GetApplicationKey(), text.c_str());
    Platform::CSLock lock(g_LuaLock);
    slot = std::move(text);
}

void ReportLoadFailure(const std::string& file, const char* szReason)
{
    ReportRequestFailure(g_LoadFailure, "the saved game could not be loaded from", file, szReason);
}

void ReportSaveFailure(const std::string& file, const char* szReason)
{
    ReportRequestFailure(g_SaveFailure, "the game could not be saved to", file, szReason);
}

// Saves that will never be served are reported one by one, each with its
// file, so the scripts do not wait for them.
void DropPendingSaves(const char* szWhy)
{
    std::deque<std::string> dropped;
    {
        Platform::CSLock lock(g_LuaLock);
        dropped.swap(g_SaveFiles);
        g_nSavesBeforeLoad = 0;
        g_bSaveRequested.store(false);
    }
    for (const std::string& file : dropped)
        ReportSaveFailure(file, szWhy);
}

std::string LastErrorText()
{
    const char* szDetail = ZUB::GetLastErrorText();
    return szDetail ? szDetail : "";
}

// Restarts the world and realm that ran before a load whose saved game
// could not be read after the running game was taken down.
bool RestartWorld(const std::string& world, ZUB::InternedStr realm)
{
    GameState* pState = g_pGameState;
    if (pState->GetState() == GameState::kWorldLoaded)
        pState->DoneWorld();
    if (pState->GetState() != GameState::kSessionReady)
        return false;
    return !pState->LoadWorld(world.c_str()) && !pState->StartRealm(realm) && !pState->StartGame();
}

bool ServeLoad(Game* pGame)
{
    g_bLoadRequested.store(false);
    const std::string file = Snapshot(g_LoadFile);
    GameState* pState = g_pGameState;
    bool bOk = true;
    if (!ZUB::FS::Exists(file.c_str())) {
        ReportLoadFailure(file, "there is no such file");
    } else {
        ZUB_LOG_INFO(g_dcMainLoop, "serving load request: %s", file.c_str());
        // Checked whole before anything of the running game is taken down:
        // a saved game that cannot be read leaves the game running. The
        // check reads beside the running world, so the threads stop first.
        SetWaitCursor(true);
        StopGameThreads(pGame);
        if (pState->ProbeSavedGame(file.c_str())) {
            LogError("Loading of file failed");
            ReportLoadFailure(file, (LastErrorText() + "; the game goes on").c_str());
        } else {
            const std::string world = pState->GetWorldFolder();
            const ZUB::InternedStr realm =
                pState->GetCurrentRealm() ? pState->GetCurrentRealm()->m_Name : ZUB::InternedStr();
            GetGameBackend()->DropQueuedFrames();
            if (pState->StopGame() || pState->DoneRealm() || pState->DoneWorld() ||
                pState->LoadGame(file.c_str())) {
                LogError("Loading of file failed");
                const std::string reason = LastErrorText();
                if (!RestartWorld(world, realm)) {
                    // The run ends: its failure line names the file.
                    FailurePath(("Loading of file failed: " + file + " (" + reason +
                                 "), and the previous world could not be restarted")
                                    .c_str());
                    return false;
                }
                ZUB_LOG_INFO(g_dcMainLoop, "the previous world and realm were restarted");
                ReportLoadFailure(file, (reason + "; the previous world and realm were restarted").c_str());
            }
        }
        StartGameThreads(pGame);
        RestoreQuit();
        SetWaitCursor(false);
    }
    g_bGameLoading.store(false);
    return bOk;
}

void ServeSave()
{
    Platform::CSLock lock(g_LuaLock);
    if (g_SaveFiles.empty()) {
        g_bSaveRequested.store(false);
        return;
    }
    SetWaitCursor(true);
    const std::string file = g_SaveFiles.front();
    g_SaveFiles.pop_front();
    if (g_nSavesBeforeLoad > 0)
        --g_nSavesBeforeLoad;
    g_bSaveRequested.store(!g_SaveFiles.empty());
    ZUB_LOG_INFO(g_dcMainLoop, "serving save request: %s", file.c_str());
    // The scripts learn of a failed save on their console and through the
    // save request's result; the save they asked to replace is still there.
    if (g_pGameState->SaveGame(file.c_str())) {
        LogError("Failed saving game");
        const std::string detail = LastErrorText();
        ConsoleLogError(("Failed saving game: " + detail).c_str());
        ReportSaveFailure(file, detail.c_str());
    }
    SetWaitCursor(false);
}

bool ServeChangeWorld(Game* pGame)
{
    SetWaitCursor(true);
    g_bChangeWorldRequested.store(false);
    ZUB_LOG_INFO(g_dcMainLoop, "serving world change request");
    StopGameThreads(pGame);
    GetGameBackend()->DropQueuedFrames();
    ZUB::ErrorCategory err = nullptr;
    if (!ChangeWorld(err))
        return false;
    StartGameThreads(pGame);
    RestoreQuit();
    SetWaitCursor(false);
    g_bChangingWorld.store(false);
    return true;
}

bool ServeChangeRealm(Game* pGame)
{
    SetWaitCursor(true);
    g_bChangeRealmRequested.store(false);
    const ZUB::InternedStr realm = Snapshot(g_NewRealmName);
    ZUB_LOG_INFO(g_dcMainLoop, "serving realm switch request: %s", realm.c_str());
    StopGameThreads(pGame);
    GetGameBackend()->DropQueuedFrames();
    GameState* pState = g_pGameState;
    if (pState->StopGame() || pState->DoneRealm() || pState->StartRealm(realm) || pState->StartGame()) {
        LogError("Error switching realms");
        FailurePath("Error switching realms");
        return false;
    }
    GetGameBackend()->ResetParticleTime();
    StartGameThreads(pGame);
    RestoreQuit();
    SetWaitCursor(false);
    g_bChangingRealm.store(false);
    return true;
}

bool ServeNewTerrain(Game* pGame)
{
    SetWaitCursor(true);
    if (HasRealm()) {
        ZUB_LOG_INFO(g_dcMainLoop, "serving new terrain request");
        StopGameThreads(pGame);
        GetGameBackend()->DropQueuedFrames();
        ApplyNewRealmTerrain(g_pGameSession->GetRealm());
        if (g_pGameState) {
            Platform::CSLock lock(g_LuaLock);
            g_pGameState->OnNewRealmTerrain();
        }
        ZUB::ErrorCategory err = nullptr;
        if (!ChangeWorld(err))
            return false;
        StartGameThreads(pGame);
        RestoreQuit();
    }
    SetWaitCursor(false);
    g_bSettingNewTerrain.store(false);
    return true;
}

} // namespace

std::string PostSaveRequest(const std::string& file)
{
    if (g_SaveFiles.size() >= kMaxPendingSaves) {
        std::string reason = "too many saves are waiting (" + std::to_string(kMaxPendingSaves) + "); " + file +
                             " is not saved";
        ZUB_LOG_ERROR(g_dcMainLoop, "save request refused: %s", reason.c_str());
        return reason;
    }
    g_SaveFiles.push_back(file);
    g_SaveFailure.clear();
    g_bSaveRequested.store(true);
    return "";
}

std::string PostLoadRequest(const std::string& file)
{
    // A second load would throw away the game the first one brings: the
    // first keeps its turn and the second is refused.
    if (g_bLoadRequested.load()) {
        std::string reason = "a load of " + g_LoadFile + " is already waiting; " + file + " is not loaded";
        ZUB_LOG_ERROR(g_dcMainLoop, "load request refused: %s", reason.c_str());
        return reason;
    }
    g_LoadFile = file;
    g_nSavesBeforeLoad = g_SaveFiles.size();
    g_LoadFailure.clear();
    g_bLoadRequested.store(true);
    g_bGameLoading.store(true);
    return "";
}

void RequestWorld(const char* szWorldFolder, const char* szRealm)
{
    std::string folder = szWorldFolder ? szWorldFolder : "";
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    g_NewWorldFolder = folder;
    g_NewWorldRealm = szRealm ? szRealm : "";
}

void RequestNewRealm(const char* szWorldFolder, const char* szRealm, const char* szSaveName,
                     const char* szRealmFolder, const ZUB::Point& size, int nHeight, int nTerrainType)
{
    g_NewRealmTerrain.m_Size = size;
    g_NewRealmTerrain.m_nHeight = nHeight;
    g_NewRealmTerrain.m_nTerrainType = nTerrainType;
    g_NewRealmTerrain.m_SaveName = szSaveName ? szSaveName : "";
    g_NewRealmTerrain.m_RealmFolder = szRealmFolder ? szRealmFolder : "";
    g_bSettingNewTerrain.store(true);
    RequestWorld(szWorldFolder, szRealm);
}

void ApplyNewRealmTerrain(Realm* pRealm)
{
    if (!pRealm || !pRealm->GetTerrain() || !pRealm->GetMap())
        return;
    const NewRealmTerrainRequest& request = g_NewRealmTerrain;
    // A size the terrain cannot take is refused before the map is sized by
    // it: the script's size may be any integer, and the map's slots for one
    // far beyond any terrain would not fit in memory.
    const int w = NewTerrainSamples(request.m_Size.x), h = NewTerrainSamples(request.m_Size.y);
    if (w < 2 || h < 2 || w > Terrain::kMaxSamples || h > Terrain::kMaxSamples) {
        ZUB_LOG_ERROR(g_dcMainLoop, "new terrain of %d x %d samples refused", w, h);
        return;
    }
    pRealm->SuspendPassEdits();
    pRealm->GetMap()->Init(request.m_Size, 8);
    pRealm->ResumePassEdits(ZUB::Box());
    RunMissionAutodone();
    Terrain* pTerrain = pRealm->GetTerrain();
    if (!pTerrain->Allocate(w, h)) {
        ZUB_LOG_ERROR(g_dcMainLoop, "new terrain of %d x %d samples refused", w, h);
        return;
    }
    pTerrain->ResetPassGrids();
    // The script's height in metres as hundredths, held to what a sample holds.
    const uint16_t nHeight = static_cast<uint16_t>(std::clamp<int64_t>(int64_t{request.m_nHeight} * 100, 0, 65535));
    std::fill_n(pTerrain->GetWaterHeights(), static_cast<size_t>(pTerrain->GetWaterWidth()) * pTerrain->GetWaterHeight(), 0);
    std::fill_n(pTerrain->GetBaseHeights(), static_cast<size_t>(w) * h, nHeight);
    std::fill_n(pTerrain->GetVisibleHeights(), static_cast<size_t>(w) * h, nHeight);
    const size_t nCells = static_cast<size_t>(pTerrain->GetCellsX()) * pTerrain->GetCellsY();
    std::fill_n(pTerrain->GetLoadedTypes(), nCells, static_cast<uint8_t>(request.m_nTerrainType));
    std::fill_n(pTerrain->GetTypes(), nCells, static_cast<uint8_t>(request.m_nTerrainType));
    pTerrain->UnionHeightDirty(pTerrain->GetBounds());
    pTerrain->UnionTypeDirty(pTerrain->GetBounds());
    GetGameBackend()->SetWorld(pRealm);
    // The names go to the scripts as string arguments, never as code text.
    if (!g_L)
        return;
    Platform::CSLock lock(g_LuaLock);
    const int nTop = lua_gettop(g_L);
    lua_getglobal(g_L, "game");
    if (lua_istable(g_L, -1)) {
        lua_getfield(g_L, -1, "SaveRealm");
        lua_pushstring(g_L, g_NewWorldRealm.c_str());
        lua_pushstring(g_L, request.m_SaveName.c_str());
        {
            ScriptCallWatch watch(g_L, "game.SaveRealm");
            if (lua_pcall(g_L, 2, 0, 0) != 0)
                lua_pop(g_L, 1);
        }
        lua_getfield(g_L, -1, "SetRealmFolder");
        lua_pushstring(g_L, request.m_RealmFolder.c_str());
        ScriptCallWatch watch(g_L, "game.SetRealmFolder");
        if (lua_pcall(g_L, 1, 0, 0) != 0)
            lua_pop(g_L, 1);
    }
    lua_settop(g_L, nTop);
}

int NewTerrainSamples(int nCoordinate)
{
    // In 64 bits: a script's size may be any integer, and its product or the
    // samples it asks for would not fit in an int.
    const int64_t n = -static_cast<int64_t>(nCoordinate) * 100;
    const int64_t q = n / 200;
    return static_cast<int>(std::clamp<int64_t>(((15 - q) / 16) * 16 + 1, INT_MIN, INT_MAX));
}

bool ChangeWorld(ZUB::ErrorCategory& err)
{
    GameState* pState = g_pGameState;
    auto fail = [&err](ZUB::ErrorCategory e) {
        err = e;
        LogError("Can't change world");
        FailurePath("Can't change world");
        return false;
    };
    if (pState->GetState() == GameState::kGameRunning) {
        if (ZUB::ErrorCategory e = pState->StopGame())
            return fail(e);
        if (ZUB::ErrorCategory e = pState->DoneRealm())
            return fail(e);
        if (ZUB::ErrorCategory e = pState->DoneWorld())
            return fail(e);
    }
    const std::string world = Snapshot(g_NewWorldFolder);
    const std::string realm = Snapshot(g_NewWorldRealm);
    if (world.empty())
        return true;
    if (ZUB::ErrorCategory e = pState->LoadWorld(world.c_str()))
        return fail(e);
    ZUB::ErrorCategory e =
        realm.empty() ? pState->StartDefaultRealm() : pState->StartRealm(ZUB::InternedStr(realm.c_str()));
    if (e)
        return fail(e);
    if (ZUB::ErrorCategory e2 = pState->StartGame())
        return fail(e2);
    GetGameBackend()->ResetParticleTime();
    err = nullptr;
    return true;
}

bool ServeRequests(Game* pGame)
{
    // A save asked before the pending load goes first.
    const bool bSaveFirst = g_bSaveRequested.load() && Snapshot(g_nSavesBeforeLoad) > 0;
    if (g_bLoadRequested.load() && !bSaveFirst) {
        if (!ServeLoad(pGame))
            return false;
    } else if (g_bSaveRequested.load()) {
        ServeSave();
    } else if (g_bChangeWorldRequested.load()) {
        if (!ServeChangeWorld(pGame))
            return false;
    } else if (g_bChangeRealmRequested.load()) {
        if (!ServeChangeRealm(pGame))
            return false;
    }
    if (g_bSettingNewTerrain.load())
        return ServeNewTerrain(pGame);
    return true;
}

bool MainLoopPass(Game* pGame)
{
    IGameBackend* pBackend = GetGameBackend();
    if (!ZUB::Terminal::PumpMessages()) {
        RequestQuit();
        return false;
    }
    if (pBackend->IsThreaded())
        pBackend->WaitForRenderView();
    const bool bFocused = ZUB::Terminal::IsActive();
    if (!pGame->m_bRunUnfocused && (!bFocused || !pBackend->CanRender())) {
        Platform::SleepMs(100);
        return true;
    }
    if (g_bDeveloper && (!bFocused || !pBackend->CanRender()))
        Platform::SleepMs(50);
    Platform::SleepMs(0);
    pBackend->ApplySettings();
    if (!CallAppOnFrame()) {
        RequestQuit();
        return false;
    }
    const bool bRealm = HasRealm();
    if (bRealm) {
        Platform::CSLock lock(g_LuaLock);
        ZUB::CChangeNotifications::Poll();
        pBackend->UpdateCodeRenderables();
        if (!pBackend->IsThreaded())
            RunScriptFrame(pGame->m_Frame);
    }
    pBackend->ClearFrameDrawn();
    if (bRealm)
        pBackend->RenderWorldFrame();
    else
        pBackend->RenderInterfaceFrame();
    pGame->m_LastFrameTick.store(ZUB::GetTickCount(), std::memory_order_relaxed);
    if (bRealm && pBackend->WasFrameDrawn() && !pBackend->IsScenePreparationBusy())
        if (CMap* pMap = g_pGameSession->GetRealm()->GetMap())
            pMap->SwapChangeLists();
    if (pBackend->IsSkippingFrame())
        return true;
    return ServeRequests(pGame);
}

void MainLoop(Game* pGame)
{
    while (!g_bQuit.load())
        if (!MainLoopPass(pGame))
            break;
}

} // namespace ZOK
