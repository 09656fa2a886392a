/*
 * Takes one game from start to finish: setup, loading steps, pools and sound, world and realm,
 * main loop, ending screen and teardown. RunGame fixes that order, and a stage that fails skips
 * the later ones but not the shutdown. Setup obtains the entity loader that RunLoadingSteps drives
 * later, and the scripts' class tree is built there too, before the session starts a world. The
 * engine calls tested directly in an if report failure by a non-zero result, while the bool
 * functions here return true on success.
 */
#include "ZOK/app/appGame.h"

#include <strings.h>

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "Platform/ptSync.h"
#include "Platform/ptSystem.h"
#include "ZOK/app/appBackend.h"
#include "ZOK/app/appConfig.h"
#include "ZOK/app/appConsole.h"
#include "ZOK/app/appGameLink.h"
#include "ZOK/app/appGameState.h"
#include "ZOK/app/appKeybindings.h"
#include "ZOK/app/appLuaInternal.h"
#include "ZOK/app/appMainLoop.h"
#include "ZOK/app/appThreads.h"
#include "ZOK/editor/edEditor.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/lua/luaChangeMonitor.h"
#include "ZOK/lua/luaClasses.h"
#include "ZOK/lua/luaTable.h"
#include "ZOK/lua/luaTerminal.h"
#include "ZOK/lua/luaVars.h"
#include "ZOK/lua/luaWatchdog.h"
#include "ZOK/objects/geEntity.h"
#include "ZOK/objects/geHandle.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/objects/geObjectClass.h"
#include "ZOK/sound/sndGame.h"
#include "ZOK/world/geCameraHooks.h"
#include "ZOK/world/geSession.h"
#include "ZOK/world/geTerrainTextures.h"
#include "ZUB/core/crIni.h"
#include "ZUB/core/crProgressiveLoad.h"
#include "ZUB/core/crRandom.h"
#include "ZUB/core/crSystem.h"
#include "ZUB/core/crTerminal.h"
#include "ZUB/fs/fsFileSystem.h"

namespace ZOK {

// Set by RunGame before Setup and null again after Shutdown. While it is null the console counts
// as not up, so its lines stay queued.
Game* g_pGame = nullptr;

namespace {

ZUB::DebugCategory g_dcGame(5, "Game");

// Reads as 0 without a configuration, so a flag is then off and a pool size fails the check for
// values below 1.
int ConfigInt(const char* szSection, const char* szKey)
{
    ZUB::IIni* pConfig = GetGameConfig();
    return pConfig ? pConfig->GetInt(szSection, szKey) : 0;
}

// Null without a configuration, which lets StartAndRun fall through to its next choice.
const char* ConfigString(const char* szSection, const char* szKey)
{
    ZUB::IIni* pConfig = GetGameConfig();
    return pConfig ? pConfig->GetString(szSection, szKey) : nullptr;
}

// Calls globals[szTable][szName]() in protected mode; the error text, or
// null on success or when the function is missing.
bool CallNoArgs(const char* szTable, const char* szName, std::string* pError)
{
    lua_State* L = g_L;
    // Without a Lua state there is nothing to call, which counts as success just as a missing
    // function does.
    if (!L)
        return true;
    // The lookup leaves a value on the stack even when it is no function, and a failed call leaves
    // its error there. Restoring this top removes either.
    const int nTop = lua_gettop(L);
    PushGlobalFunction(L, szTable, szName);
    bool bOk = true;
    if (lua_isfunction(L, -1)) {
        const std::string callback = std::string(szTable) + "." + szName;
        ScriptCallWatch watch(L, callback.c_str());
        if (lua_pcall(L, 0, 0, 0) != 0) {
            bOk = false;
            if (pError) {
                // lua_tostring gives null for an error object that is neither string nor number,
                // and a std::string cannot be assigned null. The text is copied here because the
                // stack is cut back below.
                const char* sz = lua_tostring(L, -1);
                *pError = sz ? sz : "";
            }
        }
    }
    lua_settop(L, nTop);
    return bOk;
}

// Ends game, realm, world and state in that order; the first step that fails keeps the rest from
// running and is logged. It uses the state unchecked, so the caller tests for a session first and
// holds g_LuaLock.
void EndGame()
{
    GameState* pState = g_pGameState;
    if (pState->StopGame() || pState->DoneRealm() || pState->DoneWorld() || pState->Done())
        ZUB_LOG_ERROR(g_dcGame, "error while ending game (%s)", ZUB::GetLastErrorText() ? ZUB::GetLastErrorText() : "");
}

// Scans the folders the scripts' table "entities" names (string or number
// values) and starts the entity manager; false when there is no such table.
bool ScanEntityFolders(ZUB::IProgressiveLoad*& pLoad)
{
    Platform::CSLock lock(g_LuaLock);
    ZUB::RCPtr<CValueEnum> pFolders;
    if (OpenValueEnum(pFolders, "entities")) {
        ReportRunFailure("the scripts define no table \"entities\" naming the entity folders");
        return false;
    }
    EntityList list;
    for (; pFolders->IsValid(); pFolders->Next()) {
        std::string folder;
        pFolders->ReadString(folder);
        EntityManager::ScanFolder(list, folder.c_str());
    }
    ZUB_LOG_INFO(g_dcGame, "entities: %d files found", static_cast<int>(list.size()));
    // This only obtains the loader; its steps run later in RunLoadingSteps.
    pLoad = EntityManager::Init(list);
    return true;
}

// The game state's reason for the last failure, for the run's failure line.
const char* StateDetail()
{
    const char* szDetail = ZUB::GetLastErrorText();
    return szDetail && *szDetail ? szDetail : "no detail";
}

// Deleting null does nothing, so RunGame can call this again after a failed start has already
// dropped the session. The pointer is cleared because other code tests it to see whether a session
// exists.
void DeleteSession()
{
    delete g_pGameSession;
    g_pGameSession = nullptr;
}

} // namespace

// Runs the whole autorun script as a single loading step. False makes RunLoadingSteps give up, so
// no game is started with an incomplete class tree.
bool LuaGameAutorun::Step()
{
    Platform::CSLock lock(g_LuaLock);
    const int nTop = lua_gettop(g_L);
    if (RunLuaFile("data/ZOK/autorun.lua", nullptr, false)) {
        lua_settop(g_L, nTop);
        // The class tree as the scripts just built it, for the engine's
        // class questions from now on.
        delete g_pStaticClassManager;
        g_pStaticClassManager = CreateStaticClassManager();
        m_bDone = true;
        return true;
    }
    // A file that could not be read leaves no message on the stack.
    const char* szError = lua_gettop(g_L) > nTop ? lua_tostring(g_L, -1) : "the file could not be read";
    const std::string text =
        std::string("Critical error - a base engine Lua class didn't compile: ") + (szError ? szError : "");
    // The stack may be cut only now: szError can point into a string that Lua keeps alive through
    // the stack, and text holds a copy of it.
    lua_settop(g_L, nTop);
    ShowFailureBox("Problem in classes!", text.c_str());
    ZUB_LOG_ERROR(g_dcGame, "%s", text.c_str());
    ReportRunFailure("Problem in classes! %s", text.c_str());
    return false;
}

// Takes no lock itself, unlike CallUIFunction. A script error goes to the console as an
// information line, and a missing function passes silently.
void CallTerminalFunction(const char* szName)
{
    std::string error;
    if (!CallNoArgs("terminal", szName, &error))
        ConsoleLogInfo(error.c_str());
}

// Takes the lock itself and drops script errors, so the loading and ending screens cannot stop the
// run.
void CallUIFunction(const char* szName)
{
    Platform::CSLock lock(g_LuaLock);
    CallNoArgs("UI", szName, nullptr);
}

// The chain of "and" tests lets any level of userconfig be missing. Both strings are written even
// when the result is false, for example with a world but no realm, so callers must go by the
// result.
bool GetEditorStartWorld(std::string& world, std::string& realm)
{
    world = LuaEvalString("", "return userconfig and userconfig.editor and userconfig.editor.world or ''");
    realm = LuaEvalString("", "return userconfig and userconfig.editor and userconfig.editor.realm or ''");
    return !world.empty() && !realm.empty();
}

// The view is taken after OnPreRender and the camera step have run, and OnRender follows once the
// backend has it. Without a session the game time passed is 0.
void RunScriptFrame(CameraFrame& frame)
{
    IGameBackend* pBackend = GetGameBackend();
    CallTerminalFunction("OnPreRender");
    RunCameraFrameStep(frame);
    pBackend->TakeView(frame, g_pGameSession ? g_pGameSession->GetGameTime() : 0);
    CallTerminalFunction("OnRender");
}

void Game::ReadCommandLine()
{
    const int nArgs = ZUB::GetArgCount();
    // The first option that yields a name ends the loop. "-world Foo -test" gives Foo, while in
    // "-world -test" the word after -world starts with a dash, so -world is skipped and the next
    // pass takes -test.
    for (int i = 0; i < nArgs && m_WorldName.empty(); ++i) {
        const char* szArg = ZUB::GetArg(i);
        if (strcasecmp(szArg, "-world") == 0 && i + 1 < nArgs && ZUB::GetArg(i + 1)[0] != '-') {
            m_WorldName = ZUB::GetArg(++i);
        } else if (strcasecmp(szArg, "-test") == 0) {
            m_WorldName = "__ExportedForTest";
        }
    }
}

bool Game::Setup()
{
    // Without a configuration nothing below is set up, yet the result is true. The pool sizes then
    // read as 0 and CreateObjectPools ends the run.
    if (!GetGameConfig())
        return true;
    // Read first so that a world named on the command line is already in place when StartAndRun
    // looks for one; the configuration only fills an empty name.
    ReadCommandLine();
    // Milliseconds a script callback may run before the watchdog stops it
    // (0: never); a few seconds without the key.
    if (HasConfigKey("Engine", "ScriptTimeLimitMs"))
        SetScriptTimeLimit(static_cast<uint32_t>(std::max(0, ConfigInt("Engine", "ScriptTimeLimitMs"))));
    m_pKeyboard = new GameKeyboard();
    ZUB::Terminal::AddTarget(m_pKeyboard);
    if (HandleManager::Create(ConfigInt("HandleManager", "AsyncHandles"), ConfigInt("HandleManager", "PoolSize"))) {
        ReportRunFailure("no handle table: %s", ZUB::GetLastErrorText());
        return false;
    }
    LoadTerrainTextures();
    if (!ScanEntityFolders(m_pEntityLoad))
        return false;
    // The map editor: it keeps the object groups and, while the scripts
    // switch editing on, takes the mouse before the scripts' handlers.
    m_pEditor = EDIT::CreateEditor();
    // There may be no editor; Shutdown makes the same test before leaving it.
    if (m_pEditor) {
        m_pEditor->Enter();
        ZUB::Terminal::AddTarget(m_pEditor->GetTarget());
    }
    m_pTerminalTarget = new CLuaTerminalTarget();
    ZUB::Terminal::AddTarget(m_pTerminalTarget);
    std::string caption = ZUB::GetApplicationName() + " " + GetProgramVersionText();
    // A backend that cannot start has reported why; the run ends.
    return GetGameBackend()->Init(caption.c_str());
}

// Works through the loading steps while keeping the window alive: each pass pumps messages, draws
// an interface frame if one is due, calls the scripts' Advance and then does one step.
bool RunLoadingSteps()
{
    // The list works on pointers to this object and to the vector, so both are declared before it
    // and outlive it.
    LuaGameAutorun autorun;
    std::vector<ZUB::IProgressiveLoad*> steps;
    if (g_pGame && g_pGame->m_pEntityLoad)
        steps.push_back(g_pGame->m_pEntityLoad);
    GetGameBackend()->AddLoadingSteps(steps);
    steps.push_back(&autorun);
    ZUB::CProgressiveLoadVector list(&steps);
    list.Init();
    const uint32_t nStart = ZUB::GetTickCount();
    // Backdated so that the first pass draws at once: with a start at 5000 this is 4000, and the
    // difference of at least 1000 exceeds the 20 ms between frames.
    uint32_t nLastFrame = nStart - 1000;
    // A list that is already done after Init skips the loop and counts as success.
    bool bResult = list.IsDone();
    while (!list.IsDone()) {
        if (!ZUB::Terminal::PumpMessages()) {
            bResult = false;
            break;
        }
        if (ZUB::GetTickCount() - nLastFrame > 20) {
            GetGameBackend()->RenderInterfaceFrame();
            nLastFrame = ZUB::GetTickCount();
        }
        {
            // The lock covers only the Advance call and is released before the step, since the
            // autorun step takes it for itself.
            Platform::CSLock lock(g_LuaLock);
            const int nTop = lua_gettop(g_L);
            PushGlobalFunction(g_L, nullptr, "Advance");
            // The scripts receive the milliseconds since loading began, not since the last call.
            lua_pushinteger(g_L, static_cast<lua_Integer>(ZUB::GetTickCount() - nStart));
            ScriptCallWatch watch(g_L, "Advance");
            // The result is ignored: an error in Advance, or no such function, must not stop the
            // loading, and the message left behind goes with the stack reset.
            lua_pcall(g_L, 1, 0, 0);
            lua_settop(g_L, nTop);
        }
        if (!list.Step()) {
            bResult = false;
            break;
        }
        if (list.IsDone())
            bResult = true;
    }
    // Reached after success, a failed step and a quit alike, because the loop is left by break and
    // not by return.
    list.Done();
    ZUB_LOG_INFO(g_dcGame, "loading steps %s", bResult ? "done" : "failed");
    return bResult;
}

// Reserves both pools: (count + 2) object records and count extension
// records plus 128 bytes, each pool starting at the first multiple of 128
// above its block's start.
static bool CreateObjectPools(Game* pGame)
{
    const int nObjects = ConfigInt("Engine", "MaxGameObjectCount");
    const int nExtensions = ConfigInt("Engine", "MaxGameObjectExCount");
    if (nObjects < 1 || nExtensions < 1) {
        ReportRunFailure("no object pools: [Engine] MaxGameObjectCount (%d) and MaxGameObjectExCount (%d) must be "
                         "above 0",
                         nObjects, nExtensions);
        return false;
    }
    // The nothrow form returns null when memory runs out, which the test below turns into a
    // reported failure. The game object owns both blocks, so they outlast the allocators, which
    // Shutdown destroys before RunGame deletes the game.
    pGame->m_pObjectPoolBlock.reset(new (std::nothrow) uint8_t[GameObject::GetObjectBlockSize(nObjects)]);
    pGame->m_pObjectExPoolBlock.reset(new (std::nothrow) uint8_t[GameObject::GetExtensionBlockSize(nExtensions)]);
    if (!pGame->m_pObjectPoolBlock || !pGame->m_pObjectExPoolBlock) {
        ReportRunFailure("no object pools: no memory for %d game objects and %d extensions", nObjects, nExtensions);
        return false;
    }
    GameObject::CreateAllocators(nObjects, nExtensions, GameObject::GetPoolStart(pGame->m_pObjectPoolBlock.get()),
                                 GameObject::GetPoolStart(pGame->m_pObjectExPoolBlock.get()));
    return true;
}

// Runs after the loading steps have succeeded. Only the object pools can make it fail.
bool InitGameSystems()
{
    GetGameBackend()->FinishStartup();
    if (!CreateObjectPools(g_pGame))
        return false;
    CreateGameSound(GetGameConfig());
    {
        // ShowConsoleLog calls the scripts without locking, so the lock is taken here.
        Platform::CSLock lock(g_LuaLock);
        ShowConsoleLog();
    }
    if (g_pGame) {
        g_pGame->m_pChangeMonitor = new CLuaChangeNotificationsMonitor();
        ZUB::CChangeNotifications::RegisterMonitor(g_pGame->m_pChangeMonitor);
    }
    // Keybindings that already exist are kept and not registered a second time.
    if (!g_pKeybindings) {
        g_pKeybindings = new CKeybindings();
        ZUB::Terminal::AddTarget(g_pKeybindings);
    }
    return true;
}

// Returns nothing: a failed start is reported through ReportRunFailure, the session is deleted,
// and RunGame goes on to the shutdown. The steps build on one another, from state to world to
// realm to game.
void Game::StartAndRun()
{
    GameState* pState = g_pGameState;
    if (pState->Init()) {
        ZUB_LOG_ERROR(g_dcGame, "Can not initialize the game");
        ReportRunFailure("Can not initialize the game (%s)", StateDetail());
        DeleteSession();
        return;
    }
    const bool bEditorStart = g_bDeveloper && ConfigInt("Game", "StartInEditorMode") != 0;
    std::string editorWorld, editorRealm;
    const bool bEditorWorld = GetEditorStartWorld(editorWorld, editorRealm);
    // The command line wins, then the editor's world when starting in the editor, then the
    // configured one.
    if (m_WorldName.empty() && GetGameConfig()) {
        if (bEditorStart && bEditorWorld)
            m_WorldName = editorWorld;
        else if (const char* szWorld = ConfigString("Game", "World"))
            m_WorldName = szWorld;
    }
    g_bChangingWorld.store(true);
    // A world named Foo gives "missions/Foo/", and its catalogue is then looked for at
    // "missions/Foo/realms.xml".
    const std::string worldFolder = "missions/" + m_WorldName + "/";
    std::string realmName;
    bool bHasRealm = false;
    if (bEditorStart && bEditorWorld) {
        realmName = editorRealm;
        bHasRealm = true;
    } else if (const char* szRealm = ConfigString("Game", "Realm")) {
        realmName = szRealm;
        bHasRealm = true;
    }
    ZUB_LOG_INFO(g_dcGame, "loading world %s", worldFolder.c_str());
    if (pState->LoadWorld(worldFolder.c_str())) {
        ShowFailureBox("Critical Error", ("Can't load world " + worldFolder).c_str());
        // The usual cause is a mistyped name: then the world's catalogue is
        // not there, and the line says which file was looked for.
        const std::string catalogue = worldFolder + "realms.xml";
        if (!ZUB::FS::Exists(catalogue.c_str()))
            ReportRunFailure("Can't load world %s: there is no world \"%s\", %s not found (%s)",
                             worldFolder.c_str(), m_WorldName.c_str(), catalogue.c_str(), StateDetail());
        else
            ReportRunFailure("Can't load world %s: %s could not be read (%s)", worldFolder.c_str(),
                             catalogue.c_str(), StateDetail());
        DeleteSession();
        return;
    }
    // Both calls return non-zero on failure. bHasRealm picks the call and later the wording of the
    // failure.
    if (bHasRealm ? pState->StartRealmCaseInsensitive(realmName.c_str()) : pState->StartDefaultRealm()) {
        if (bHasRealm) {
            ShowFailureBox("Critical Error", ("Can't load realm " + realmName).c_str());
            ReportRunFailure("Can't load realm %s (%s)", realmName.c_str(), StateDetail());
        } else {
            ShowFailureBox("Critical Error", "Can't load default realm");
            ReportRunFailure("Can't load default realm of %s (%s)", worldFolder.c_str(), StateDetail());
        }
        DeleteSession();
        return;
    }
    ZUB_LOG_INFO(g_dcGame, "realm %s started", pState->GetCurrentRealm()->m_Name.c_str());
    if (pState->StartGame()) {
        ZUB_LOG_ERROR(g_dcGame, "Can not start the game");
        ReportRunFailure("Can not start the game (%s)", StateDetail());
        DeleteSession();
        return;
    }
    {
        // Hands over lines written before the scripts' console was up. The flush locks only the
        // queue, so the game lock must be held here.
        Platform::CSLock lock(g_LuaLock);
        FlushConsoleQueue();
    }
    // Headless there is no window to have focus: the loop runs as if it had.
    m_bRunUnfocused = ConfigInt("System", "RunUnfocused") != 0 || IsHeadless();
    ZUB::IIni* pConfig = GetGameConfig();
    // Clipping is on unless the key exists and is 0; ConfigInt alone could not tell a missing key
    // from a 0.
    ZUB::Terminal::SetCursorClipping(pConfig && pConfig->HasKey("System", "CursorClipping")
                                         ? pConfig->GetInt("System", "CursorClipping") != 0
                                         : true);
    if (ZUB::Terminal::IsActive())
        ZUB::Terminal::ApplyCursorClip();
    CallUIFunction("HideLoadingScreen");
    // Backdated by a second and stored before the threads start, so none of them finds an unset
    // tick.
    m_LastFrameTick.store(ZUB::GetTickCount() - 1000);
    StartGameThreads(this);
    g_bChangingWorld.store(false);
    ZUB_LOG_INFO(g_dcGame, "main loop starts");
    MainLoop(this);
    ZUB_LOG_INFO(g_dcGame, "main loop ended");
    StopGameThreads(this);
    // The flag is reused: left set by the quit that ended the main loop, it would end the closing
    // screen below before its first frame.
    g_bQuit.store(false);
    ClearQuitRequest();
    CallUIFunction("ShowSplashEnding");
    // Keeps the ending screen running on this thread, the game threads being stopped, until quit
    // is requested again, the message pump ends or CallAppOnFrame returns false.
    while (!g_bQuit.load()) {
        GetGameBackend()->RenderWorldFrame();
        if (!ZUB::Terminal::PumpMessages())
            break;
        if (g_pGameSession) {
            Platform::CSLock lock(g_LuaLock);
            g_pGameSession->Advance(ZUB::GetTickCount());
        }
        if (!CallAppOnFrame())
            break;
        Platform::SleepMs(1);
    }
    // Frames still queued are dropped before the realm and world they were made from are ended.
    GetGameBackend()->DropQueuedFrames();
    if (g_pGameSession) {
        Platform::CSLock lock(g_LuaLock);
        EndGame();
    }
    ZUB_LOG_INFO(g_dcGame, "game ended");
}

// Also runs after a failed setup or start, so parts may never have been created. The script
// console goes first, while the scripts can still be called, and the handle table and object
// allocators go last.
void Game::Shutdown()
{
    CallUIFunction("DestroyConsole");
    GetGameBackend()->Shutdown();
    delete m_pKeyboard;
    m_pKeyboard = nullptr;
    {
        Platform::CSLock lock(g_LuaLock);
        DestroyGameSound();
    }
    delete m_pTerminalTarget;
    m_pTerminalTarget = nullptr;
    if (m_pEditor) {
        Platform::CSLock lock(g_LuaLock);
        m_pEditor->Leave();
        delete m_pEditor;
        m_pEditor = nullptr;
    }
    delete g_pKeybindings;
    g_pKeybindings = nullptr;
    {
        Platform::CSLock lock(g_LuaLock);
        EndDownload();
    }
    // The notifications are polled only by the main loop, which has ended.
    delete m_pChangeMonitor;
    m_pChangeMonitor = nullptr;
    ZUB::ReleaseGlobalRandom();
    EntityManager::Done();
    // Only the pointer is cleared; the loader came from EntityManager::Init and is not deleted
    // here.
    m_pEntityLoad = nullptr;
    // Clears the class records and frees the class snapshot.
    ClearClasses();
    HandleManager::Destroy();
    GameObject::DestroyAllocators();
}

void RunGame()
{
    g_pGame = new Game();
    // The result is kept rather than acted on at once, because the session is created and the
    // shutdown runs either way.
    const bool bSetUp = g_pGame->Setup();
    g_pGameSession = CreateSessionForGame();
    CallUIFunction("ShowLoadingScreen");
    if (bSetUp && RunLoadingSteps() && InitGameSystems())
        g_pGame->StartAndRun();
    // The session goes before Shutdown takes away the entity manager, handles and object pools.
    DeleteSession();
    g_pGame->Shutdown();
    delete g_pGame;
    g_pGame = nullptr;
}

} // namespace ZOK
