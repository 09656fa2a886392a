/*
 * Runs a game session: its clocks, its speed and pause settings, its realm and its part of a saved
 * game. Init resets the clocks, takes the realm and starts the mission scripts; Advance then moves
 * the clocks on by the time passed, and Done ends the scripts and deletes the realm. Persist
 * writes or reads the live session, but during a checking read it goes through PersistCopy, which
 * must follow the same field order. The clocks and factors are atomics used with relaxed order, so
 * each is consistent alone, not as a group.
 */
#include "ZOK/world/geSession.h"

#include "Platform/ptSystem.h"
#include "ZOK/app/appGameLink.h"
#include "ZOK/lua/luaNumbers.h"
#include "ZOK/world/geRealm.h"
#include "ZUB/core/crPersist.h"
#include "ZUB/core/crRandom.h"
#include "ZUB/core/crWrap.h"

#include <memory>

// May be null; GetCurrentRealmPath tests for that before using it.
ZOK::GameSession* g_pGameSession = nullptr;

namespace ZOK {

namespace {

// Thousandths of a game millisecond not yet turned into game time; used only
// by the advance, on the game update thread.
int s_nScaleCarry = 0;

// Optional section of the session record, set through SetHandleTablePersist. Null skips it, so it
// must be set alike for writing and reading.
SessionPersistPart s_pfnPersistHandles = nullptr;

// Per thread, so a checking read on one thread does not divert a Persist running on another.
thread_local bool t_bCheckingSavedGame = false;

// The time factor is in thousandths: 1000 is normal speed, and the range is a tenth to a hundred
// times that.
int ClampTimeFactor(int n) { return n < 100 ? 100 : (n > 100000 ? 100000 : n); }
// The animation factor is in ten-thousandths, 10000 being normal speed; it stays above zero.
int ClampAnimTimeFactor(int n) { return n <= 0 ? 1 : (n > 1000000000 ? 1000000000 : n); }

// The stream works on a plain local, and the atomic changes only after a successful read. The
// clamp applies to values read, so a damaged save cannot bring in a factor the setters would
// refuse.
ZUB::ErrorCategory PersistAtomic(ZUB::IPersistStream* pStream, std::atomic<int>& value, int (*pfnClamp)(int) = nullptr)
{
    int32_t n = value.load(std::memory_order_relaxed);
    if (ZUB::ErrorCategory err = pStream->PersistInt32(n))
        return err;
    if (!pStream->IsWriting())
        value.store(pfnClamp ? pfnClamp(n) : n, std::memory_order_relaxed);
    return nullptr;
}

} // namespace

void SetHandleTablePersist(SessionPersistPart pfnPersist) { s_pfnPersistHandles = pfnPersist; }

bool IsCheckingSavedGame() { return t_bCheckingSavedGame; }

// Remembers the outer state so that scopes can nest: an inner one ending does not switch off the
// outer check.
CheckingReadScope::CheckingReadScope() : m_bOuter(t_bCheckingSavedGame) { t_bCheckingSavedGame = true; }

CheckingReadScope::~CheckingReadScope() { t_bCheckingSavedGame = m_bOuter; }

GameSession::GameSession() : m_pSyncRandom(ZUB::CreateRandomGenerator()) { SetSyncRandomGenerator(m_pSyncRandom); }

// A realm still held (a session deleted on a failure path) goes with it.
GameSession::~GameSession()
{
    delete m_pRealm;
    // Clears the global generator only if it is still this session's, so one installed since by
    // another session stays. It has to happen before the delete, or the global would dangle.
    if (GetSyncRandomGenerator() == m_pSyncRandom)
        SetSyncRandomGenerator(nullptr);
    delete m_pSyncRandom;
}

// Does not delete a realm already held, so Done has to come first. The mission autorun is last
// because its scripts may use the realm and the clocks set up here.
bool GameSession::Init(Realm* pRealm)
{
    ResetGameTime();
    ResetAuxTime();
    ResetVisualTime();
    const int nClock = CallNow();
    m_nRealTime.store(static_cast<uint32_t>(Platform::GetTickCountMs()), std::memory_order_relaxed);
    m_nLuaClock.store(nClock, std::memory_order_relaxed);
    m_nTimeFactor.store(1000, std::memory_order_relaxed);
    m_nAnimTimeFactor.store(10000, std::memory_order_relaxed);
    m_bPaused.store(false, std::memory_order_relaxed);
    m_nOverrideStep.store(0, std::memory_order_relaxed);
    m_pRealm = pRealm;
    RunMissionAutorun();
    return true;
}

// The autodone scripts run while the realm is still attached, and the realm is told of the
// teardown before its destructor starts. With no realm it does nothing, so a second call is
// harmless.
bool GameSession::Done()
{
    if (!m_pRealm)
        return true;
    RunMissionAutodone();
    m_pRealm->SetTearingDown(true);
    delete m_pRealm;
    m_pRealm = nullptr;
    return true;
}

void GameSession::Advance(uint32_t nNow)
{
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10
    // gives 32.
    int nDelta = static_cast<int>(nNow - GetRealTime());
    if (nDelta > GetMaxGameTimeDelta())
        nDelta = GetMaxGameTimeDelta();
    // A nonzero override replaces the measured step and is not capped.
    if (const int nOverride = GetOverrideTimeStep())
        nDelta = nOverride;
    if (!IsPaused()) {
        // The carry keeps the fractions that division drops. At factor 1200 a 16 ms step gives
        // 19200: 19 ms and 200 carried; the fifth such step reaches 20000 and gives 20 ms. The
        // product is 64-bit because a large factor could overflow an int.
        const int64_t nScaled = static_cast<int64_t>(GetTimeFactor()) * nDelta + s_nScaleCarry;
        const int64_t nWhole = nScaled / 1000;
        s_nScaleCarry = static_cast<int>(nScaled - nWhole * 1000);
        // The clocks are millisecond counters that a script can set anywhere:
        // a step past an end wraps around, as the real time's counter does.
        CallGameAdvance(this, ZUB::WrapAdd(GetGameTime(), static_cast<int32_t>(nWhole)));
    }
    // This clock and the visual one take the unscaled step and have their own pause tests, so they
    // can run while game time stands still.
    if (!IsPausedLocal())
        m_nAuxTime.fetch_add(nDelta, std::memory_order_relaxed);
    if (!IsAnimPaused())
        m_nVisualTime.fetch_add(nDelta, std::memory_order_relaxed);
    CallGlobalAdvance(ZUB::WrapAdd(GetLuaClock(), nDelta));
    // Adds the step instead of storing nNow, so time cut off by the cap is left for later calls:
    // with a cap of 100, a gap of 250 leaves 150.
    m_nRealTime.fetch_add(static_cast<uint32_t>(nDelta), std::memory_order_relaxed);
    m_nLuaClock.fetch_add(nDelta, std::memory_order_relaxed);
}

// The call order is the record format. After an error the remaining fields are skipped, but those
// already read stay replaced.
ZUB::ErrorCategory GameSession::Persist(ZUB::IPersistStream* pStream)
{
    if (!pStream->IsWriting() && IsCheckingSavedGame())
        return PersistCopy(pStream);
    bool bPaused = IsPaused();
    ZUB::ErrorCategory err = PersistAtomic(pStream, m_nGameTime);
    if (!err)
        err = PersistAtomic(pStream, m_nTimeFactor, ClampTimeFactor);
    if (!err && !(err = pStream->PersistBool(bPaused)) && !pStream->IsWriting())
        SetPaused(bPaused);
    if (!err)
        err = PersistAtomic(pStream, m_nAuxTime);
    if (!err)
        err = PersistAtomic(pStream, m_nVisualTime);
    // The base is restored directly; going through SetAnimTimeFactor would move it to the current
    // raw time.
    if (!err)
        err = PersistAtomic(pStream, m_nVisualBase);
    if (!err)
        err = PersistAtomic(pStream, m_nAnimTimeFactor, ClampAnimTimeFactor);
    if (!err)
        err = m_pSyncRandom->Persist(pStream);
    if (!err && s_pfnPersistHandles)
        err = s_pfnPersistHandles(pStream);
    if (!err)
        err = PersistAppDataForGame(pStream);
    if (!err)
        err = PersistRealm(pStream);
    return err;
}

ZUB::ErrorCategory GameSession::PersistCopy(ZUB::IPersistStream* pStream)
{
    // The same fields in the same order as Persist; the realm read stays
    // unclaimed, for the checking load to delete.
    int32_t n = 0;
    bool b = false;
    ZUB::ErrorCategory err = pStream->PersistInt32(n);
    if (!err)
        err = pStream->PersistInt32(n);
    if (!err)
        err = pStream->PersistBool(b);
    // Stands for the aux time, visual time, visual base and animation factor.
    for (int i = 0; i < 4 && !err; ++i)
        err = pStream->PersistInt32(n);
    // A throwaway generator takes the saved state, so the live random sequence is not disturbed.
    std::unique_ptr<ZUB::IRandomGenerator> pRandom(ZUB::CreateRandomGenerator());
    if (!err)
        err = pRandom->Persist(pStream);
    if (!err && s_pfnPersistHandles)
        err = s_pfnPersistHandles(pStream);
    if (!err)
        err = PersistAppDataForGame(pStream);
    ZUB::IPersistent* pObject = nullptr;
    if (!err)
        err = pStream->PersistPointer(pObject);
    if (!err && pObject && !dynamic_cast<Realm*>(pObject))
        err = ZUB::SetError(ZUB::g_szPersistError, "session: the realm record is not a realm");
    return err;
}

// On reading, the old realm is deleted only once the new object has proved to be a realm. A null
// record leaves the held realm in place.
ZUB::ErrorCategory GameSession::PersistRealm(ZUB::IPersistStream* pStream)
{
    ZUB::IPersistent* pObject = m_pRealm;
    if (ZUB::ErrorCategory err = pStream->PersistPointer(pObject))
        return err;
    if (pStream->IsWriting() || !pObject)
        return nullptr;
    Realm* pRealm = dynamic_cast<Realm*>(pObject);
    if (!pRealm)
        return ZUB::SetError(ZUB::g_szPersistError, "session: the realm record is not a realm");
    if (pRealm != m_pRealm)
        delete m_pRealm;
    m_pRealm = pRealm;
    return nullptr;
}

// Scales only the time since the base: with base 2000, raw 3000 and factor 5000 the result is
// 2500. At 10000 the raw counter is returned and the base is ignored.
int GameSession::GetVisualTime() const
{
    const int nRaw = m_nVisualTime.load(std::memory_order_relaxed);
    const int nFactor = GetAnimTimeFactor();
    if (nFactor == 10000)
        return nRaw;
    const int nBase = m_nVisualBase.load(std::memory_order_relaxed);
    const int nSinceBase = ZUB::WrapSub(nRaw, nBase);
    return ZUB::WrapAdd(nBase, static_cast<int32_t>(static_cast<int64_t>(nFactor) * nSinceBase / 10000));
}

void GameSession::SetTimeFactor(int nFactor)
{
    m_nTimeFactor.store(nFactor < 100 ? 100 : (nFactor > 100000 ? 100000 : nFactor), std::memory_order_relaxed);
}

void GameSession::SetAnimTimeFactor(int nFactor)
{
    // Rebasing makes the new factor count from now on instead of rescaling all the time before it.
    if (nFactor != 10000)
        m_nVisualBase.store(m_nVisualTime.load(std::memory_order_relaxed), std::memory_order_relaxed);
    m_nAnimTimeFactor.store(nFactor <= 0 ? 1 : (nFactor > 1000000000 ? 1000000000 : nFactor),
                            std::memory_order_relaxed);
}

int GameSession::SpeedUp()
{
    SetTimeFactor(static_cast<int>(static_cast<int64_t>(GetTimeFactor()) * 1200 / 1000));
    return GetTimeFactor();
}

// Not the exact reverse of SpeedUp: 1000 goes up to 1200 and back down to 960. The result is the
// clamped factor, so it never falls below 100.
int GameSession::SlowDown()
{
    SetTimeFactor(static_cast<int>(static_cast<int64_t>(GetTimeFactor()) * 800 / 1000));
    return GetTimeFactor();
}

// Any factor above 1000 returns to normal, so 3000 gives 1000, not 10000.
void GameSession::ToggleHighSpeed() { m_nTimeFactor.store(GetTimeFactor() <= 1000 ? 10000 : 1000); }

// Only exactly 1000 goes to 3000; a slowed game at 500 returns to 1000 first.
void GameSession::ToggleSpeed() { m_nTimeFactor.store(GetTimeFactor() == 1000 ? 3000 : 1000); }

std::string GetCurrentRealmPath()
{
    if (!g_pGameSession || !g_pGameSession->GetRealm())
        return std::string();
    return g_pGameSession->GetRealm()->GetFolder();
}

} // namespace ZOK
