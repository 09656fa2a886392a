/*
 * Runs the game's three background threads beside the main loop and stops them again. The update
 * thread advances the session's time, runs the per-frame scripts for a threaded backend and drives
 * rendering and sound; the other two keep particle time and animations going. All three poll
 * g_bQuit once per pass, so one flag both ends the program and halts the threads for a while. A
 * second flag remembers a real quit across such a halt.
 */
#include "ZOK/app/appThreads.h"

#include "Platform/ptDebugOutput.h"
#include "Platform/ptSync.h"
#include "Platform/ptSystem.h"
#include "ZOK/app/appBackend.h"
#include "ZOK/app/appGame.h"
#include "ZOK/app/appGameLink.h"
#include "ZOK/app/appMainLoop.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/world/geSession.h"
#include "ZOK/world/geSurfaceCache.h"
#include "ZUB/core/crCrash.h"
#include "ZUB/core/crDebug.h"
#include "ZUB/core/crTerminal.h"

namespace ZOK {

std::atomic<bool> g_bQuit{false};

namespace {
std::atomic<bool> s_bQuitRequested{false};
}

void RequestQuit()
{
    s_bQuitRequested.store(true);
    g_bQuit.store(true);
}

bool IsQuitRequested() { return s_bQuitRequested.load(); }

void ClearQuitRequest() { s_bQuitRequested.store(false); }

namespace {

ZUB::DebugCategory g_dcGameThreads(5, "GameThreads");

constexpr size_t kThreadStackSize = 0x40000;

// Truncated to 32 bits, so the value wraps after about 49.7 days; elapsed times are therefore
// taken as unsigned differences.
uint32_t Tick() { return static_cast<uint32_t>(Platform::GetTickCountMs()); }

bool Quitting() { return g_bQuit.load(std::memory_order_acquire); }

void UpdateThreadBody(void* pArg)
{
    Game* pGame = static_cast<Game*>(pArg);
    IGameBackend* pBackend = GetGameBackend();
    while (!Quitting()) {
        GameSession* pSession = g_pGameSession;
        uint32_t nNow = Tick();
        if (!UpdateThreadShouldWork(pGame, nNow)) {
            Platform::SleepMs(100);
            // Real time keeps following the clock while idle, so the pause is not simulated as a
            // backlog when work resumes.
            if (pSession)
                pSession->SetRealTime(Tick());
            continue;
        }
        if (g_bDeveloper && !ZUB::Terminal::IsActive())
            Platform::SleepMs(50);
        nNow = Tick();
        bool bFrame = false;
        {
            // Covers only the session and script work; rendering and sound run after its release,
            // so they don't hold up the main thread's scripts.
            Platform::CSLock lock(g_LuaLock);
            if (pSession) {
                CatchUpRealTime(pSession, nNow);
                // Unsigned difference: "now is later than the stamp".
                if (static_cast<int32_t>(nNow - pSession->GetRealTime()) > 0)
                    pSession->Advance(nNow);
            }
            bFrame = pBackend->TestFrameEvent();
            if (bFrame)
                pBackend->UpdateObjectSounds();
            if (pBackend->IsThreaded() && (bFrame || !pBackend->IsViewCameraPlaced()))
                RunScriptFrame(pGame->m_Frame);
            PruneSurfaceCache();
        }
        if (bFrame)
            pBackend->RenderOnThread();
        // UpdateSound stands before the flag test so that it still runs every pass after a failure
        // was seen.
        if (pSession && !pBackend->UpdateSound(pSession->GetRealTime()) && !g_bSoundFailureSeen)
            WriteSoundFailureMarker();
        Platform::SleepMs(1);
    }
}

void TimeSyncThreadBody(void*)
{
    IGameBackend* pBackend = GetGameBackend();
    while (!Quitting()) {
        pBackend->SyncParticleTime(g_pGameSession);
        Platform::SleepMs(1);
    }
}

void AnimationThreadBody(void*)
{
    IGameBackend* pBackend = GetGameBackend();
    while (!Quitting()) {
        pBackend->UpdateAnimations();
        Platform::SleepMs(1);
    }
}

// Thread entries: the body inside the crash guard unless a debugger is
// attached.
template <void (*Body)(void*)>
void* ThreadEntry(void* pArg)
{
    if (Platform::IsDebuggerPresent())
        Body(pArg);
    else
        ZUB::Debug::ProtectedCall(Body, pArg);
    return nullptr;
}

// The thread carries its name (at most 15 characters) for profilers and
// for the thread list of /proc, where the crowd benchmark reads its times.
pthread_t StartThread(void* (*pfnEntry)(void*), Game* pGame, const char* szName)
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kThreadStackSize);
    pthread_t hThread{};
    if (pthread_create(&hThread, &attr, pfnEntry, pGame) != 0)
        ZUB_LOG_ERROR(g_dcGameThreads, "a game thread could not be started");
    else
        pthread_setname_np(hThread, szName);
    pthread_attr_destroy(&attr);
    return hThread;
}

void JoinThread(pthread_t& hThread)
{
    // A zero handle means nothing to join; resetting it below makes a repeated call harmless.
    if (hThread != pthread_t{})
        pthread_join(hThread, nullptr);
    hThread = pthread_t{};
}

} // namespace

// The order of tests matters: scene preparation holds the thread back even when a frame event is
// waiting. With the frame placed and no event, work continues until 1000 ms after the last frame:
// last frame at 3000, 4000 still works, 4001 idles.
bool UpdateThreadShouldWork(Game* pGame, uint32_t nNow)
{
    IGameBackend* pBackend = GetGameBackend();
    if (!pGame->m_bRunUnfocused && !ZUB::Terminal::IsActive())
        return false;
    if (pBackend->IsScenePreparationBusy())
        return false;
    if (pBackend->IsThreaded() && pBackend->TestFrameEvent())
        return true;
    if (!pGame->m_Frame.IsPlaced())
        return true;
    return nNow - pGame->m_LastFrameTick.load(std::memory_order_relaxed) <= 1000;
}

void CatchUpRealTime(GameSession* pSession, uint32_t nNow)
{
    // Long gaps are dropped, not simulated: stamp 5000 and now 6500 move the stamp to 6400,
    // leaving 100 ms to advance. A gap of exactly 1000 is kept whole.
    if (nNow - pSession->GetRealTime() > 1000)
        pSession->SetRealTime(nNow - 100);
}

void StartGameThreads(Game* pGame)
{
    pGame->m_bThreadsRunning.store(true);
    pGame->m_hUpdateThread = StartThread(ThreadEntry<UpdateThreadBody>, pGame, "vlGameUpdate");
    pGame->m_hTimeSyncThread = StartThread(ThreadEntry<TimeSyncThreadBody>, pGame, "vlTimeSync");
    pGame->m_hAnimThread = StartThread(ThreadEntry<AnimationThreadBody>, pGame, "vlAnimation");
    ZUB_LOG_INFO(g_dcGameThreads, "game threads started");
}

// The caller must not hold g_LuaLock, since the update thread may be waiting for it and the join
// would never return.
void StopGameThreads(Game* pGame)
{
    // Without this return, a call with no threads running would clear a g_bQuit set by
    // RequestQuit.
    if (!pGame->m_bThreadsRunning.load())
        return;
    g_bQuit.store(true);
    JoinThread(pGame->m_hUpdateThread);
    JoinThread(pGame->m_hTimeSyncThread);
    JoinThread(pGame->m_hAnimThread);
    pGame->m_bThreadsRunning.store(false);
    // Cleared only after the joins, or a sleeping thread could miss the signal and run on. This
    // also wipes a quit posted meanwhile, which IsQuitRequested still reports.
    g_bQuit.store(false);
    ZUB_LOG_INFO(g_dcGameThreads, "game threads stopped");
}

} // namespace ZOK
