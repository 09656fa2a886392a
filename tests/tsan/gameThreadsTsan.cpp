// Drives the game threads the way the main loop does, with a threaded
// backend so the per-frame script step runs on the update thread too, while
// the main thread takes the game lock, pauses, changes the speed, reads the
// clocks, runs scripts, posts frames and stops and restarts the threads, and
// an input thread delivers events to the scripts under the game lock as the
// terminal does. The session's script calls run real Lua on one shared
// state, so every script step made without the game lock is a data race
// that ThreadSanitizer reports; the checks below fail the run on wrong
// results.
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "Platform/ptSync.h"
#include "Platform/ptSystem.h"
#include "ZOK/app/appBackend.h"
#include "ZOK/app/appGame.h"
#include "ZOK/app/appGameLink.h"
#include "ZOK/app/appThreads.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geSession.h"
#include "ZUB/core/crCrash.h"
#include "ZUB/core/crTerminal.h"
#include "extern/lua/lua.hpp"

// The outside services the thread code calls, as the engine provides them.
namespace ZOK {

Platform::CriticalSection& GameLock()
{
    static Platform::CriticalSection s_Lock;
    return s_Lock;
}
Platform::CriticalSection& g_LuaLock = GameLock();
bool g_bDeveloper = false;
bool g_bSoundFailureSeen = false;
std::atomic<int> g_nScriptFrames{0};
std::atomic<int> g_nMarkers{0};

// The scripts every thread reaches, only under the game lock.
lua_State* g_pScripts = nullptr;

const char* const kScripts = R"(
frames, advances, clock, events = 0, 0, 0, 0
world = {}
game = {}
function game.Advance(time, set) advances = advances + 1 set(time) end
function Advance(c) clock = c end
function OnRender() frames = frames + 1 world[frames % 64 + 1] = {frame = frames} end
function OnInput(n) events = events + 1 world[n % 64 + 1] = nil end
)";

int SetGameTime(lua_State* L)
{
    if (g_pGameSession)
        g_pGameSession->SetGameTime(static_cast<int>(lua_tointeger(L, 1)));
    return 0;
}

// Calls the global function (in the table when given) with integer
// arguments; a script error aborts the run.
void CallScript(const char* szTable, const char* szName, std::initializer_list<int> args, bool bSetter = false)
{
    lua_State* L = g_pScripts;
    if (szTable) {
        lua_getglobal(L, szTable);
        lua_getfield(L, -1, szName);
        lua_remove(L, -2);
    } else {
        lua_getglobal(L, szName);
    }
    for (int n : args)
        lua_pushinteger(L, n);
    if (bSetter)
        lua_pushcfunction(L, SetGameTime);
    if (lua_pcall(L, static_cast<int>(args.size()) + (bSetter ? 1 : 0), 0, 0) != 0) {
        std::fprintf(stderr, "script error: %s\n", lua_tostring(L, -1));
        std::abort();
    }
}

ZUB::ErrorCategory WriteSoundFailureMarker()
{
    g_nMarkers.fetch_add(1);
    return nullptr;
}

void RunScriptFrame(CameraFrame&)
{
    CallScript(nullptr, "OnRender", {});
    g_nScriptFrames.fetch_add(1);
}

// The update thread prunes the object-surface cache once per working pass,
// under the game lock (the count is read under it too, so a prune outside
// the lock is a reported race).
int g_nPrunes = 0;
void PruneSurfaceCache() { ++g_nPrunes; }

void CallGameAdvance(GameSession*, int nProposed) { CallScript("game", "Advance", {nProposed}, true); }
void CallGlobalAdvance(int nClock) { CallScript(nullptr, "Advance", {nClock}); }
int CallNow() { return 0; }
void RunMissionScript(const char*) {}
void RunMissionAutorun() {}
void RunMissionAutodone() {}
int GetMaxGameTimeDelta() { return 1000; }
ZUB::IRandomGenerator* g_pSyncRandom = nullptr;
void SetSyncRandomGenerator(ZUB::IRandomGenerator* p) { g_pSyncRandom = p; }
ZUB::IRandomGenerator* GetSyncRandomGenerator() { return g_pSyncRandom; }
ZUB::ErrorCategory PersistAppDataForGame(ZUB::IPersistStream*) { return nullptr; }
// The realms here own no world, and no saved game is written.
Realm::Realm(const char* szFolder, Mode) : m_Folder(szFolder ? szFolder : "") {}
Realm::~Realm() {}
ZUB::ErrorCategory Realm::Persist(ZUB::IPersistStream*) { return nullptr; }
bool GameSession::SaveToFile() { return false; }
bool GameSession::LoadFromFile(const char*) { return false; }

class ThreadedBackend : public IGameBackend {
public:
    bool Init(const char*) override { return true; }
    void FinishStartup() override {}
    void Shutdown() override {}
    bool IsThreaded() override { return true; }
    void WaitForRenderView() override {}
    bool CanRender() override { return true; }
    void ApplySettings() override {}
    bool IsScenePreparationBusy() override { return m_bBusy.load(); }
    bool TestFrameEvent() override { return m_bFrame.exchange(false); }
    bool IsViewCameraPlaced() override { return true; }
    void RenderOnThread() override { m_nRendered.fetch_add(1); }
    void RenderWorldFrame() override {}
    void RenderInterfaceFrame() override {}
    void ClearFrameDrawn() override {}
    bool WasFrameDrawn() override { return true; }
    bool IsSkippingFrame() override { return false; }
    void DropQueuedFrames() override {}
    void UpdateCodeRenderables() override {}
    float GetLastFrameTime() override { return 0; }
    void TakeView(const CameraFrame&, int) override {}
    void SetWorld(Realm*) override {}
    void SyncParticleTime(GameSession* pSession) override
    {
        if (pSession)
            m_nParticleTime.store(pSession->GetVisualTime());
    }
    void ResetParticleTime() override { m_nParticleTime.store(0); }
    void UpdateAnimations() override { m_nAnimPasses.fetch_add(1); }
    void UpdateObjectSounds() override {}
    void StopAllObjectSounds() override {}
    bool UpdateSound(uint32_t) override { return m_nRendered.load() % 2 == 0; }

    std::atomic<bool> m_bBusy{false};
    std::atomic<bool> m_bFrame{false};
    std::atomic<int> m_nRendered{0};
    std::atomic<int> m_nParticleTime{0};
    std::atomic<int> m_nAnimPasses{0};
};

ThreadedBackend s_Backend;
IGameBackend* GetGameBackend() { return &s_Backend; }

} // namespace ZOK

namespace ZUB {
namespace Terminal {
bool IsActive() { return false; }
} // namespace Terminal
namespace Debug {
void ProtectedCall(GuardedFunc fn, void* arg) { fn(arg); }
} // namespace Debug
} // namespace ZUB


namespace {

int s_nFailures = 0;

void Check(bool bOk, const char* szWhat)
{
    if (!bOk) {
        std::fprintf(stderr, "check failed: %s\n", szWhat);
        ++s_nFailures;
    }
}

void SleepMs(int n)
{
    timespec ts{0, n * 1000000L};
    nanosleep(&ts, nullptr);
}

uint32_t Tick() { return static_cast<uint32_t>(Platform::GetTickCountMs()); }

} // namespace

// Delivers input events to the scripts under the game lock until stopped.
std::atomic<bool> s_bInputRunning{false};
std::atomic<int> s_nInputEvents{0};

void* InputThread(void*)
{
    for (int n = 0; s_bInputRunning.load(); ++n) {
        {
            Platform::CSLock lock(ZOK::g_LuaLock);
            ZOK::CallScript(nullptr, "OnInput", {n});
        }
        s_nInputEvents.fetch_add(1);
        SleepMs(1);
    }
    return nullptr;
}

// Reads a global number of the scripts; the caller holds the game lock.
int ScriptNumber(const char* szName)
{
    lua_getglobal(ZOK::g_pScripts, szName);
    const int n = static_cast<int>(lua_tointeger(ZOK::g_pScripts, -1));
    lua_pop(ZOK::g_pScripts, 1);
    return n;
}

int main()
{
    using namespace ZOK;
    g_pScripts = luaL_newstate();
    lua_pushcfunction(g_pScripts, luaopen_base);
    lua_call(g_pScripts, 0, 0);
    if (luaL_dostring(g_pScripts, kScripts) != 0) {
        std::fprintf(stderr, "%s\n", lua_tostring(g_pScripts, -1));
        return 1;
    }
    s_bInputRunning.store(true);
    pthread_t hInput;
    pthread_create(&hInput, nullptr, InputThread, nullptr);
    GameSession session;
    session.Init(nullptr);
    g_pGameSession = &session;
    Game game;
    game.m_bRunUnfocused = true;
    game.m_Frame.m_Position[0] = 0; // placed: work depends on recent frames

    for (int nRound = 0; nRound < 3; ++nRound) {
        game.m_LastFrameTick.store(Tick());
        StartGameThreads(&game);
        // The first round goes on until every thread has done its work at
        // least once, so a slow start on a loaded machine cannot fail it.
        uint32_t nRoundStart = Tick();
        auto allThreadsWorked = [] {
            return g_nScriptFrames.load() > 0 && s_Backend.m_nRendered.load() > 0 &&
                   s_Backend.m_nAnimPasses.load() > 0 && g_nMarkers.load() > 0;
        };
        for (int i = 0; i < 40 || (nRound == 0 && !allThreadsWorked() && Tick() - nRoundStart < 60000); ++i) {
            s_Backend.m_bFrame.store(true);
            game.m_LastFrameTick.store(Tick());
            {
                Platform::CSLock lock(g_LuaLock);
                session.SetPaused(i % 10 == 5);
                if (i % 7 == 0)
                    session.SpeedUp();
                (void)session.GetGameTime();
                (void)g_nPrunes;
                luaL_dostring(g_pScripts, "for k, v in pairs(world) do v.seen = frames end");
            }
            (void)session.GetRealTime();
            (void)session.GetVisualTime();
            if (nRound == 1 && i == 20)
                RequestQuit(); // a quit in the middle of the work
            SleepMs(2);
        }
        StopGameThreads(&game);
        Check(!g_bQuit.load(), "the quit flag is clear after the stop");
        Check(!game.m_bThreadsRunning.load(), "threads marked stopped");
    }
    Check(IsQuitRequested(), "the quit request is latched across the stop");
    ClearQuitRequest();

    // Stopping while the flag is already set joins and clears it.
    StartGameThreads(&game);
    g_bQuit.store(true);
    SleepMs(5);
    StopGameThreads(&game);
    Check(!g_bQuit.load(), "stop with the flag already set leaves it clear");
    StopGameThreads(&game); // not running: nothing happens

    // Idle without recent frames: the stamp follows the tick count.
    game.m_LastFrameTick.store(Tick() - 5000);
    Check(!UpdateThreadShouldWork(&game, Tick()), "no frame for 5 s: the thread idles");
    game.m_LastFrameTick.store(Tick());
    Check(UpdateThreadShouldWork(&game, Tick()), "a recent frame: the thread works");
    // While the renderer prepares a scene the thread idles, even with a
    // frame waiting.
    s_Backend.m_bBusy.store(true);
    s_Backend.m_bFrame.store(true);
    Check(!UpdateThreadShouldWork(&game, Tick()), "scene preparation busy: the thread idles");
    s_Backend.m_bBusy.store(false);

    s_bInputRunning.store(false);
    pthread_join(hInput, nullptr);
    {
        Platform::CSLock lock(g_LuaLock);
        Check(ScriptNumber("frames") == g_nScriptFrames.load(), "every script step reached the scripts");
        Check(ScriptNumber("advances") > 0, "game.Advance was called");
        Check(g_nPrunes > 0, "the update thread pruned the surface cache");
        Check(ScriptNumber("events") == s_nInputEvents.load(), "every input event reached the scripts");
    }
    lua_close(g_pScripts);
    Check(g_nScriptFrames.load() > 0, "the threaded script step ran");
    Check(s_Backend.m_nRendered.load() > 0, "frames were rendered on the update thread");
    Check(s_Backend.m_nAnimPasses.load() > 0, "the animation thread ran");
    Check(g_nMarkers.load() > 0, "failing sound updates wrote the marker");
    Check(session.GetGameTime() > 0, "game time advanced");
    g_pGameSession = nullptr;
    std::printf("%d script frames, %d rendered, %d failures\n", g_nScriptFrames.load(), s_Backend.m_nRendered.load(),
                s_nFailures);
    return s_nFailures == 0 ? 0 : 1;
}
