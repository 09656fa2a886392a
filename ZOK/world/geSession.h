// The game session: the clocks of a running game and the realm being
// played. One instance, g_pGameSession, created by the run sequence.
//
// Clocks (milliseconds): the game time runs at the adjustable speed and
// stops while the game is paused, and moves only when the scripts commit it
// (each advance offers the proposed time to "game.Advance" with a setter);
// the visual time runs in real time and stops while animation is paused;
// the auxiliary time stops for a local pause; the real-time stamp (tick
// count up to which real time has been consumed) and the script clock always
// run. An advance consumes at most const.MaxGameTimeDelta (1000) ms of real
// time, or exactly the override step when one is set.
//
// The session owns the synchronous random generator: the one the scripts'
// SyncRand and SyncSetSeed draw from, whose state travels in saved games
// (the engine-wide generator behind AsyncRand does not). It is seeded with
// 0 when the session is made.
//
// Saved games: Persist writes, or reads back, the time block (game time,
// time factor, pause, auxiliary time, raw visual time, visual base,
// animation factor), the generator, the object handle table, the
// application's own data and the realm (PersistRealm).
//
// Threads: the game update thread advances the session under the game lock;
// other threads read the clocks and flags as single words, so every field of
// the time block is an atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "ZUB/core/crDebug.h"

namespace ZUB {
class CStreamPSRead;
class IPersistStream;
class IRandomGenerator;
} // namespace ZUB

namespace ZOK {

class Realm;

// True on a thread inside GameSession::CheckFile: objects read there come
// from the heap, see no realm and take handles from a table of their own.
bool IsCheckingSavedGame();
class CheckingReadScope {
public:
    CheckingReadScope();
    ~CheckingReadScope();
    CheckingReadScope(const CheckingReadScope&) = delete;
    CheckingReadScope& operator=(const CheckingReadScope&) = delete;

private:
    bool m_bOuter;
};

class GameSession {
public:
    // Clocks and factors 0, no realm, the generator seeded with 0 and
    // installed as the scripts' synchronous stream.
    GameSession();
    virtual ~GameSession();
    GameSession(const GameSession&) = delete;
    GameSession& operator=(const GameSession&) = delete;

    // Always ready.
    virtual bool IsReady() { return true; }
    // As Done.
    virtual bool Shutdown() { return Done(); }
    // Starts the session on a new realm (owned from now on): clocks reset,
    // "now" read for the script clock, "data/ZOK/mission_autorun.lua" run in
    // the table "game" with the world-surface cache switched off.
    virtual bool Init(Realm* pRealm);
    // Runs "data/ZOK/mission_autodone.lua" and deletes the realm, when there
    // is one.
    virtual bool Done();
    // Consumes real time up to the tick count nNow (see the file comment).
    virtual void Advance(uint32_t nNow);
    // The saved-game part of the session: the session and the script state
    // serialised into memory, then written to "AppData/Save/savegame.rlm";
    // and read back from a file (opened read-only), the realm still loaded
    // deleted with its objects and the handle table and clocks reset first;
    // the objects read must pass CheckReadObjects. A load that fails deletes
    // what it read and leaves the session without a realm.
    virtual bool SaveToFile();
    virtual bool LoadFromFile(const char* szPath);
    // Reads a saved game's state stream in full the way LoadFromFile does
    // (every section and object record, the link checks, the script
    // state's image) into a world of its own that is then deleted: the
    // running session, its realm, handles, clocks, generator and script
    // state stay as they were. Null when the stream would load, else the
    // error (the detail in the thread's error slot); pRealmFolder, when
    // given, receives the folder of the realm read. Needs the game lock or
    // the game threads stopped, like a save.
    ZUB::ErrorCategory CheckFile(const char* szPath, std::string* pRealmFolder = nullptr);

    // The session's state for saved games; the first error of the stream.
    virtual ZUB::ErrorCategory Persist(ZUB::IPersistStream* pStream);
    // The realm as a plain object pointer; a realm read back becomes the
    // current one (replacing and deleting any other).
    virtual ZUB::ErrorCategory PersistRealm(ZUB::IPersistStream* pStream);

    // None on a thread that checks a saved game: what it reads must not
    // reach the running world.
    Realm* GetRealm() const { return IsCheckingSavedGame() ? nullptr : m_pRealm; }
    ZUB::IRandomGenerator* GetSyncRandom() const { return m_pSyncRandom; }

    void SetRealTime(uint32_t nTime) { m_nRealTime.store(nTime, std::memory_order_relaxed); }
    uint32_t GetRealTime() const { return m_nRealTime.load(std::memory_order_relaxed); }
    int GetGameTime() const { return m_nGameTime.load(std::memory_order_relaxed); }
    void SetGameTime(int nTime) { m_nGameTime.store(nTime, std::memory_order_relaxed); }
    int GetAuxTime() const { return m_nAuxTime.load(std::memory_order_relaxed); }
    int GetLuaClock() const { return m_nLuaClock.load(std::memory_order_relaxed); }
    // base + factor x (raw - base) / 10000 while the animation factor is
    // not 10000, else the raw visual time.
    int GetVisualTime() const;
    void ResetGameTime() { SetGameTime(0); }
    void ResetAuxTime() { m_nAuxTime.store(0, std::memory_order_relaxed); }
    void ResetVisualTime() { m_nVisualTime.store(0, std::memory_order_relaxed); }

    // Factor x 1200 / 1000 and x 800 / 1000, kept within 100..100000; the
    // new factor.
    int SpeedUp();
    int SlowDown();
    // 10000 when the factor is at most 1000, else 1000.
    void ToggleHighSpeed();
    // 3000 when the factor is exactly 1000, else 1000.
    void ToggleSpeed();
    int GetTimeFactor() const { return m_nTimeFactor.load(std::memory_order_relaxed); }
    int GetAnimTimeFactor() const { return m_nAnimTimeFactor.load(std::memory_order_relaxed); }
    // Below 100 gives 100, above 100000 gives 100000.
    void SetTimeFactor(int nFactor);
    // 1..1000000000; a value other than 10000 first moves the visual base
    // to the raw visual time.
    void SetAnimTimeFactor(int nFactor);
    int GetOverrideTimeStep() const { return m_nOverrideStep.load(std::memory_order_relaxed); }
    void SetOverrideTimeStep(int nStep) { m_nOverrideStep.store(nStep, std::memory_order_relaxed); }

    void SetPaused(bool b) { m_bPaused.store(b, std::memory_order_relaxed); }
    bool IsPaused() const { return m_bPaused.load(std::memory_order_relaxed); }
    void SetPausedLocal(bool b) { m_bPausedLocal.store(b, std::memory_order_relaxed); }
    bool IsPausedLocal() const { return m_bPausedLocal.load(std::memory_order_relaxed); }
    void SetAnimPaused(bool b) { m_bAnimPaused.store(b, std::memory_order_relaxed); }
    bool IsAnimPaused() const { return m_bAnimPaused.load(std::memory_order_relaxed); }

private:
    // After a failed read: deletes everything the reader made, the objects
    // once each, and leaves the session without a realm (a checking read
    // never had it).
    void DiscardRead(ZUB::CStreamPSRead* pStream);
    // Reads the session's state, checks the objects' links and repairs what
    // the objects need once all are read; the first error.
    ZUB::ErrorCategory ReadWorld(ZUB::IPersistStream* pReader);
    // The read of a checking load: the session's own fields into copies.
    ZUB::ErrorCategory PersistCopy(ZUB::IPersistStream* pStream);

    Realm* m_pRealm = nullptr;
    ZUB::IRandomGenerator* m_pSyncRandom = nullptr;
    std::atomic<int> m_nGameTime{0};
    std::atomic<uint32_t> m_nRealTime{0};
    std::atomic<int> m_nLuaClock{0};
    std::atomic<int> m_nVisualTime{0};
    std::atomic<int> m_nAuxTime{0};
    std::atomic<int> m_nTimeFactor{0};
    std::atomic<int> m_nAnimTimeFactor{0};
    std::atomic<int> m_nVisualBase{0};
    std::atomic<bool> m_bPaused{false};
    std::atomic<bool> m_bPausedLocal{false};
    std::atomic<bool> m_bAnimPaused{false};
    std::atomic<int> m_nOverrideStep{0};
};

// The folder of the session's realm; empty without one.
std::string GetCurrentRealmPath();

// The session's calls into the scripts (geSessionScripts.cpp), made under
// the game lock: "game.Advance" with the proposed game time and the setter
// that commits it, the global "Advance" with the script clock, "now" for the
// starting script clock (0 on failure), and a mission script run in the
// table "game".
void CallGameAdvance(GameSession* pSession, int nProposedGameTime);
void CallGlobalAdvance(int nLuaClock);
int CallNow();
void RunMissionScript(const char* szPath);
// "data/ZOK/mission_autorun.lua" with the world-surface cache switched off
// while it runs; "data/ZOK/mission_autodone.lua".
void RunMissionAutorun();
void RunMissionAutodone();

// Saved-game parts that belong to other subsystems: the object handle
// table (installed by the object code) and the application's own data.
using SessionPersistPart = ZUB::ErrorCategory (*)(ZUB::IPersistStream* pStream);
void SetHandleTablePersist(SessionPersistPart pfnPersist);
// The configuration variable const.MaxGameTimeDelta (1000).
int GetMaxGameTimeDelta();

} // namespace ZOK

extern ZOK::GameSession* g_pGameSession;
